// The particle behaviour base: its operations, the base parameters and time window, and the factory by script class name.
#pragma once

#include "Gx/Particles/gxParScript.h"
#include "Gx/Particles/gxParticle.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <new>

namespace GX {

class ParRenderObj;
class ParticleSystemDef;

namespace Particles {

struct EmitterRenderSettings;

// Kind bits: in which phases of the simulation a behaviour takes part.
enum : uint32_t {
    kKindWorldSpace = 1u << 0,
    kKindEmitter = 1u << 1,
    kKindBirth = 1u << 2,
    kKindLastStep = 1u << 3,
    kKindEveryStep = 1u << 4,
};

class Behavior : public TAV::MemObject {
public:
    explicit Behavior(uint32_t uKind) : m_kind(uKind) {}
    virtual ~Behavior() = default;
    Behavior(const Behavior&) = delete;

    // A new behaviour of the same class and settings; null when memory runs out.
    virtual Behavior* Clone() const = 0;
    // CopyBase, then the class's own fields when the source is of the same class.
    virtual void CopyFrom(const Behavior& source) = 0;
    // Reads the base parameters of behaviour nBehavior (1-based) of the system.
    virtual void ReadParams(TAV::StrID system, int32_t nBehavior);
    virtual void Initialize() {}
    virtual int32_t GetEmitCount(int32_t /*nTime*/) { return 0; }
    // p is a free record (zero-filled when new); fIndex counts the particles of this step's batch.
    virtual void EmitParticle(Particle& /*p*/, int32_t /*nTime*/, float /*fIndex*/) {}
    virtual void OnParticleDied() {}
    virtual void BeginUpdate(ParRenderObj* /*pObject*/, const TAV::Matrix44& /*objectToWorld*/,
                             const TAV::Matrix44& /*worldToObject*/, const TAV::Matrix44& /*view*/)
    {
    }
    // Sets each dynamic time parameter from its word.
    virtual void ApplyDynamicParams(DynamicValues values);
    virtual void Link(ParticleSystemDef& /*def*/) {}
    virtual void UpdateRun(Particle* /*pFirst*/, int32_t /*nCount*/, int32_t /*nTime*/, ParRenderObj* /*pObject*/) {}
    virtual void BirthRun(Particle* /*pFirst*/, int32_t /*nCount*/, int32_t /*nTime*/, ParRenderObj* /*pObject*/) {}
    virtual const EmitterRenderSettings* GetRenderSettings() const { return nullptr; }
    virtual void SetRenderSettings(const EmitterRenderSettings& /*settings*/) {}
    virtual void GetEmitterPosition(TAV::Vec3f& vOut) const { vOut = {0.0f, 0.0f, 0.0f}; }
    virtual void GetLastEmitPosition(TAV::Vec3f& vOut) const { vOut = {0.0f, 0.0f, 0.0f}; }
    virtual bool IsUsed() const { return m_bins != 0; }
    virtual void SetSimulationFps(int32_t /*nFps*/) {}
    virtual void SetTimeStep(float /*fSeconds*/) {}

    // Copies the parameters, bins, index, render group, kind and probability; not the period
    // state and not the index bit.
    void CopyBase(const Behavior& source);
    // The time window at tick nTime; advances the repeating period (at most one per call).
    bool IsActiveAt(int32_t nTime);
    // A repeating period, or a stop time of exactly -1000.
    bool MakesEternal() const;
    void SetIndex(int32_t nIndex);
    void SetRenderGroup(int32_t nGroup) { m_renderGroup = nGroup; }
    bool IsEmitter() const { return (m_kind & kKindEmitter) != 0; }
    bool IsWorldSpace() const { return (m_kind & kKindWorldSpace) != 0; }
    // A particle the behaviour acts on: bins and behaviour mask both match.
    bool Selects(const Particle& p) const { return (p.bins & m_bins) != 0 && (p.behaviorMask & m_indexBit) != 0; }
    // The same test with the bins and index bit copied out, for a run's loop: stores into the
    // particles' 32-bit words would otherwise make it read the members again for every particle.
    struct Selection {
        uint32_t m_bins;
        uint32_t m_indexBit;
        bool operator()(const Particle& p) const { return (p.bins & m_bins) != 0 && (p.behaviorMask & m_indexBit) != 0; }
    };
    Selection Selecting() const { return {m_bins, m_indexBit}; }

    int32_t m_periodStart = 0;
    int32_t m_periodJitter = 0;
    DynamicInt m_timeStart{0, -1};
    DynamicInt m_timeStop{-1, -1};
    DynamicInt m_timePeriod{0, -1};
    DynamicInt m_randomizePeriod{0, -1};
    uint32_t m_bins = 0;
    uint32_t m_kind;
    int32_t m_probability = 100;
    int32_t m_index = 0;
    int32_t m_renderGroup = -1;
    uint32_t m_indexBit = 1;

protected:
    // What CopyBase copies: a class's own assignment copies its fields after it.
    Behavior& operator=(const Behavior& source)
    {
        CopyBase(source);
        return *this;
    }
};

// Clone and CopyFrom of a behaviour class T (final, default-constructible) whose fields are all
// settings: the copy of a T is its assignment, CopyBase and then every field; a source of another
// class gives the base fields only. A class with state that is not copied overrides CopyFrom.
template <class T>
class BehaviorOf : public Behavior {
public:
    using Behavior::Behavior;

    Behavior* Clone() const override
    {
        try {
            auto* p = new T();
            p->CopyFrom(*this);
            return p;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void CopyFrom(const Behavior& source) override
    {
        if (const auto* p = dynamic_cast<const T*>(&source))
            static_cast<T&>(*this) = *p;
        else
            CopyBase(source);
    }

protected:
    BehaviorOf& operator=(const BehaviorOf&) = default;
};

// n / d truncated toward zero, as the 64-bit division gives it, through double precision while n
// and d stay below 2^52 in size: there the exact quotient lies at least 1 / |d| from the next
// integer, above the rounding error, and a division of doubles costs a fraction of one of 64-bit
// integers. d must not be 0.
inline int64_t Quotient(int64_t n, int64_t d)
{
    constexpr int64_t kExact = int64_t(1) << 52;
    if (n > -kExact && n < kExact && d > -kExact && d < kExact)
        return int64_t(double(n) / double(d));
    return n / d;
}

// n / d for many n over one divisor d > 0, as the 64-bit division truncates them: a product with
// the reciprocal, then one correction (its error stays below a quarter while |n| < 2^50; a
// negative n is the negated quotient of -n). Other n take Quotient.
class InvariantQuotient {
public:
    explicit InvariantQuotient(int64_t d) : m_d(d), m_fInverse(1.0 / double(d)) {}
    int64_t operator()(int64_t n) const
    {
        constexpr int64_t kExact = int64_t(1) << 50;
        if (n <= -kExact || n >= kExact || m_d >= kExact)
            return Quotient(n, m_d);
        if (n < 0)
            return -(*this)(-n);
        int64_t q = int64_t(double(n) * m_fInverse);
        const int64_t r = n - q * m_d;
        if (r < 0)
            --q;
        else if (r >= m_d)
            ++q;
        return q;
    }

private:
    int64_t m_d;
    double m_fInverse;
};

using CreateBehaviorFn = Behavior* (*)();
// Stores the create function under the exact class name (a later registration replaces it).
void RegisterBehaviorClass(const char* szName, CreateBehaviorFn fnCreate);
// A new behaviour of the named class; null for an unknown name (nothing reported).
Behavior* CreateBehavior(const char* szName);

// Registers T under szName at static initialisation: one line in the class's own unit.
template <class T>
struct BehaviorRegistration {
    explicit BehaviorRegistration(const char* szName)
    {
        RegisterBehaviorClass(szName, []() -> Behavior* { return new T(); });
    }
};

}  // namespace Particles
}  // namespace GX
