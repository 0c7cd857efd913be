// The 88 named scene parameters of a view (fog, sun, water, grading, fading, reverb...), each moving linearly to a target over a time span.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ORB {

// One table per view and per frame description. Times are int32 ms on one clock that the
// caller passes to both Set and Get. Indices are the renderer's interface, names the scripts'.
class SceneParams {
public:
    static constexpr int kCount = 88;
    // Indices the world model itself reads.
    static constexpr int kFirstReverb = 72;
    static constexpr int kReverbCount = 16;

    // A value moving from m_nStart (at m_tStart) to m_nTarget (at m_tEnd).
    struct Interpolation {
        int32_t m_nStart = 0;
        int32_t m_nTarget = 0;
        int32_t m_tStart = 0;
        int32_t m_tEnd = 0;

        // The value at t, clamped into the span; the product is formed in 64 bits.
        int32_t Get(int32_t t) const;
        // The same blend formed in 32-bit arithmetic (wrapping), as colour channels read.
        int32_t Get32(int32_t t) const;
        float GetFloat(int32_t t) const;
        // Starts moving to v from the value at t (from v at once when nDuration is 0).
        void Set(int32_t v, int32_t t, int32_t nDuration);
    };

    class SceneParam {
    public:
        explicit SceneParam(const char* szName) : m_szName(szName) {}
        virtual ~SceneParam() = default;
        // Scalar and colour parameters ignore nComponent; a colour value is packed A R G B.
        virtual void Set(int nComponent, int32_t v, int32_t t, int32_t nDuration) = 0;
        virtual int32_t Get(int nComponent, int32_t t) const = 0;
        // Colours only: red, green, blue, alpha in 0..1, raised to 2.2 when bLinear.
        virtual void GetColor(int32_t t, float out[4], bool bLinear) const;
        // Copies other's state when it is of the same kind; nothing otherwise.
        virtual void CopyFrom(const SceneParam& other) = 0;
        const char* GetName() const { return m_szName; }

    private:
        const char* m_szName;
    };

    class SceneValueParam : public SceneParam {
    public:
        SceneValueParam(const char* szName, int32_t nDefault);
        void Set(int nComponent, int32_t v, int32_t t, int32_t nDuration) override;
        int32_t Get(int nComponent, int32_t t) const override;
        void CopyFrom(const SceneParam& other) override;

    private:
        Interpolation m_Value;
    };

    class SceneColorParam : public SceneParam {
    public:
        SceneColorParam(const char* szName, uint32_t uDefault);
        void Set(int nComponent, int32_t v, int32_t t, int32_t nDuration) override;
        int32_t Get(int nComponent, int32_t t) const override;
        void GetColor(int32_t t, float out[4], bool bLinear) const override;
        void CopyFrom(const SceneParam& other) override;

    private:
        Interpolation m_Channels[4];  // red, green, blue, alpha
    };

    class SceneVectorParam : public SceneParam {
    public:
        SceneVectorParam(const char* szName, int nComponents);
        // A component index outside the list is ignored (Set) or reads 0 (Get).
        void Set(int nComponent, int32_t v, int32_t t, int32_t nDuration) override;
        int32_t Get(int nComponent, int32_t t) const override;
        void CopyFrom(const SceneParam& other) override;

    private:
        std::vector<Interpolation> m_Components;
    };

    SceneParams();
    ~SceneParams();
    SceneParams(const SceneParams&) = delete;
    SceneParams& operator=(const SceneParams&) = delete;

    // No lock: callers hold the table's lock (ViewsLayout::LockView). Unknown names are ignored.
    void SetParam(TAV::StrID name, int nComponent, int32_t v, int32_t t, int32_t nDuration);
    // 0 for an unknown name.
    int32_t GetParam(TAV::StrID name, int nComponent, int32_t t) const;
    // Index 0..kCount-1 of the name; -1 when unknown.
    int IndexOf(TAV::StrID name) const;
    // The renderer's way; nIndex in 0..kCount-1.
    SceneParam& GetByIndex(int nIndex) { return *m_Params[size_t(nIndex)]; }
    const SceneParam& GetByIndex(int nIndex) const { return *m_Params[size_t(nIndex)]; }

    // Copies every parameter of source into target under target's lock, then source's.
    static void CopyFrom(SceneParams& target, SceneParams& source);
    // The sixteen reverb settings at t, scaled and clamped for the sound listener. No lock.
    void GetReverbParams(int32_t t, float out[kReverbCount]) const;

    std::recursive_mutex& GetLock() { return m_Lock; }

    // The view's environment cube map and the game time (ms) at which it switches to it. Lock
    // held.
    std::string m_strCubemap;
    int32_t m_nCubemapTime = 0;

private:
    std::recursive_mutex m_Lock;
    std::unordered_map<TAV::StrID, int> m_Names;
    std::unique_ptr<SceneParam> m_Params[kCount];
};

}  // namespace ORB
