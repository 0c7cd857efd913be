// Behaviours that change particle velocities every step: gravity along a direction, a gravity well, friction, a tornado and the wind field.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

#include <span>

namespace GX::Particles {

// Keeps the force units in a statically linked program (their registrations fill the factory).
const void* ForceBehaviorsAnchor();

// Constant acceleration along a direction up to a speed limit along it; an optional start speed.
class Gravity final : public BehaviorOf<Gravity> {
public:
    Gravity() : BehaviorOf(kKindBirth | kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // The unit direction and acceleration of the behaviour's own slot; a negative acceleration
    // makes the limit negative.
    void Initialize() override;
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // The world slot only for a world-space particle under a world-space gravity.
    int Slot(const Particle& p) const { return p.worldSpace && IsWorldSpace() ? 1 : 0; }

    DynamicPoint m_direction{{0.0f, 0.0f, 0.0f}, -1};
    DynamicFloat m_startVel{0.0f, -1, 1000.0f};
    DynamicFloat m_acceleration{0.0f, -1, 1000.0f};
    DynamicFloat m_maxVel{0.0f, -1, 1000.0f};
    TAV::Vec3f m_unitDir[2] = {};  // local, world
    TAV::Vec3f m_accelVec[2] = {};
};

// Acceleration toward a point (away from it with a negative acceleration).
class GravityWell final : public BehaviorOf<GravityWell> {
public:
    GravityWell() : BehaviorOf(kKindBirth | kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    // A start speed replaces the particle's velocity with one toward the well.
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    TAV::Vec3f m_well[2] = {};  // local, world
    float m_startVel = 0.0f;
    float m_acceleration = 0.0f;
    float m_maxVel = 0.0f;
};

// The velocity times a factor once per step.
class Friction final : public BehaviorOf<Friction> {
public:
    Friction() : BehaviorOf(kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_friction = 0.0f;
};

// A swirl about an axis whose turning speed follows the particle's age, with an outward push.
class Tornado final : public BehaviorOf<Tornado> {
public:
    static constexpr int kSteps = 21;  // age fractions 0, 0.05 … 1
    Tornado() : BehaviorOf(kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // Clamps the mid point, normalises the axis and rebuilds the step matrices.
    void Initialize() override;
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // The step matrices for steps of fSeconds: scale out, then turn by one step's angle.
    void SetTimeStep(float fSeconds) override;
    // Revolutions per minute at an age fraction.
    float RpmAt(float fFraction) const;
    // The step matrix of a particle's age: (age × 20) / lifetime, 0 … 20.
    static int StepIndex(const Particle& p);

    TAV::Vec3f m_centre[2] = {};  // local, world
    TAV::Vec3f m_axis{0.0f, 0.0f, 0.0f};
    float m_startRpm = 0.0f;
    float m_midRpm = 0.0f;
    float m_endRpm = 0.0f;
    float m_midPoint = 0.0f;
    float m_centrifugal = 0.0f;
    float m_stepSeconds = 0.0f;
    TAV::Matrix44 m_steps[kSteps] = {};
};

// The wind field at the object's place, taken in part, added to world-space particles each step.
class Wind final : public BehaviorOf<Wind> {
public:
    Wind() : BehaviorOf(kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    // The field at the session's real-time clock and the object's position.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_friction = 1.0f;
    TAV::Vec3f m_wind{0.0f, 0.0f, 0.0f};
};

struct ClippedSine {
    float m_weight;
    float m_frequency;
};
// Σ max(0, weight × sin(frequency × v)).
float SumClippedSines(std::span<const ClippedSine> table, float v);
// The wind (x, y, 0) at nTime ms over the world point (x, y) metres; it repeats every 20 s and
// every 409.6 m.
TAV::Vec3f WindField(int32_t nTime, float x, float y);

}  // namespace GX::Particles
