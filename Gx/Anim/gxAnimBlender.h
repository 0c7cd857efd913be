// Animation sources and the blender that mixes up to two of them per bone by weight and bone mask.
#pragma once

#include <cstdint>

#include "Gx/Assets/gxSkeleton.h"

namespace GX {

class GXAnimTimer;

// Something that answers a local transform per bone. Every source owns a pose (bound by whoever
// sets the source up) and follows a timer it does not own.
class GXAnimSource {
public:
    GXAnimSource() = default;
    GXAnimSource(const GXAnimSource&) = delete;
    GXAnimSource& operator=(const GXAnimSource&) = delete;
    virtual ~GXAnimSource() = default;

    // Advances the source's inputs before sampling.
    virtual void Update() {}
    virtual BoneTransform SampleBone(int32_t nBone) = 0;
    // Writes the source's result into its own pose; false when the source has no pose of its own
    // to fill.
    virtual bool Evaluate() { return false; }
    virtual bool SetTimer(GXAnimTimer* pTimer)
    {
        m_pTimer = pTimer;
        return true;
    }
    virtual GXPose& GetPose() { return m_Pose; }
    GXAnimTimer* GetTimer() const { return m_pTimer; }

protected:
    GXPose m_Pose;
    GXAnimTimer* m_pTimer = nullptr;
};

// Mixes two sources. A bone mask is one percentage per bone of the skeleton the sources play on
// (not owned, null for none); it scales the entry's weight for that bone.
class GXAnimBlender : public GXAnimSource {
public:
    static constexpr int32_t kMaxSources = 2;

    void Update() override;
    // The weighted sum of the entries' transforms. Weights are used as they are: a bone that
    // only some entries reach by their masks is not renormalised, so it shrinks toward zero.
    // Rotations are summed on the first entry's hemisphere and normalised after each addition.
    BoneTransform SampleBone(int32_t nBone) override;
    // Normalises the weights, then, with sources, fills every bone of the pose. Always true.
    bool Evaluate() override;

    // The new entry's index (no mask), -1 when the blender is full.
    int32_t AddSource(GXAnimSource* pSource, float fWeight);
    bool SetSource(int32_t i, GXAnimSource* pSource, float fWeight);
    // The old weight, -1 for a bad index.
    float SetWeight(int32_t i, float fWeight);
    float GetWeight(int32_t i) const;
    bool SetMask(int32_t i, const int32_t* pMask);
    int32_t GetCount() const { return m_nCount; }

private:
    struct Entry {
        GXAnimSource* m_pSource = nullptr;
        const int32_t* m_pMask = nullptr;
        float m_fWeight = 0.0f;
    };
    Entry m_Entries[kMaxSources];
    int32_t m_nCount = 0;
};

}  // namespace GX
