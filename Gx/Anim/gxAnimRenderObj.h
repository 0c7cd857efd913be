// Animated render objects: channels of crossfading controls, the blended pose, look-at bones, ground conforming, model matrices and the skinning palette.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Gx/Anim/gxAnimBlender.h"
#include "Gx/Anim/gxAnimTimer.h"
#include "Gx/Render/gxRenderObj.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/Lookat.h"

namespace GX {

class GXAnim;

// Spherical-looking blend of two look-at rotations at x in 0..1: the logistic step, or a plain
// lerp with gx.LookatLerpLinear; normalised.
TAV::Quat LookatBlend(const TAV::Quat& a, const TAV::Quat& b, float x);
// The rotation that turns the forward axis toward p (object space, metres) within the target's
// yaw and pitch limits.
TAV::Quat ComputeLookatQuat(const ORB::LookatTarget& target, const TAV::Vec3f& p);

// The render object of a skinned mesh. Render-thread data: the preparing thread updates it, the
// render thread reads the palette of the frame it draws.
class GXAnimRenderObj : public GXRenderObj {
public:
    static constexpr int32_t kExtraChannels = 8;

    // Plays one animation on the timer chain object clock -> speed -> loop.
    class Control : public GXAnimSource {
    public:
        // Identity without timer or without tracks for the bone.
        BoneTransform SampleBone(int32_t nBone) override;

        GXAnimScaleTimer m_Scale;
        GXAnimLoopTimer m_Loop;
        const GXAnim* m_pAnim = nullptr;  // not owned
    };

    // Two controls so that one animation fades into the next.
    struct Channel {
        Control m_Controls[2];
        int32_t m_nPrevious = -1;  // control fading out
        int32_t m_nCurrent = -1;
        const void* m_pMask = nullptr;  // the ORB::Entity::AnimMask applied
        std::vector<int32_t> m_MaskWeights;  // that mask's percentage per skeleton bone
        GXAnimBlender m_Blender;  // over the two controls
        int32_t m_nIndex = -1;    // in the object's blender; -1: never reaches the pose
        ORB::AnimChannel m_State;  // the last state received
        int32_t m_tCrossfadeStart = 0;
        int32_t m_nCrossfadeDuration = 0;  // ms; 0 none
    };

    // One per bone once any look-at was added.
    struct Lookat {
        int32_t m_nDuration = -1;  // ms
        int32_t m_tStart = -1;     // ms; -1 inactive
        TAV::Quat m_qStart{{0, 0, 0, 1}};
        TAV::Quat m_qTarget{{0, 0, 0, 1}};
        TAV::Quat m_qResult{{0, 0, 0, 1}};
        std::unique_ptr<ORB::LookatTarget> m_pTarget;  // a copy; null while fading back
    };

    explicit GXAnimRenderObj(ORB::GameObject* pOwner);
    ~GXAnimRenderObj() override;

    void SetMesh(GXMesh* pMesh) override;
    // Sets the clock, takes the owner's channel changes (unless uFlags has 2) and animates.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    int32_t FindBone(TAV::StrID name) override;
    const TAV::Matrix44* GetBoneMatrix(int32_t nBone) override;
    const float* GetPalette() const override { return m_pPalette.get(); }

    // Starts the animations of the owner's changed channels.
    void ApplyChannelStates(int64_t nTime);
    // Channels, blend, look-at, model matrices, ground and palette for the frame at nTime.
    void UpdateAnimation(int64_t nTime);
    void ConformBonesToGround();

    // Channel operations.
    void ResetChannel(Channel& ch);
    // The control a new animation goes to, registering it with the channel blender; -1 when both
    // are busy.
    int32_t PickControl(Channel& ch);
    // Whether the channel took a new mask from the state.
    bool SetChannelMask(Channel& ch, const ORB::AnimChannel& state);
    // Channel 0 or 1 to 8. Without an animation the channel stops.
    void PlayAnimation(int32_t nChannel, const ORB::AnimChannel& state, const GXAnim* pAnim, int64_t nTime,
                       int32_t nFade, bool bReplace);
    void UpdateChannel(Channel& ch, int64_t nTime);
    bool CreateExtraChannels();

    // Look-at.
    void ApplyLookatChanges(int64_t nTime);
    void AddLookat(ORB::LookatTarget& target);
    void RemoveLookat(int32_t nBone, int64_t nTime);
    // The target rotation of a bone; r (its animated rotation) when the target gives no point.
    TAV::Quat ComputeLookatRotation(int32_t nBone, const TAV::Quat& r, const TAV::Matrix44& world, int64_t nTime);
    void ComputeModelMatricesWithLookat(const TAV::Matrix44& root, const TAV::Matrix44& world, int64_t nTime);

    int32_t GetBoneCount() const { return m_nBones; }
    Channel& GetChannel(int32_t i) { return i == 0 ? m_Channel0 : m_pExtraChannels[i - 1]; }
    bool HasExtraChannels() const { return m_pExtraChannels != nullptr; }
    GXAnimConstTimer& GetClock() { return m_Clock; }
    GXAnimBlender& GetBlender() { return m_Blender; }
    const BoneMatrices& GetBoneMatrices() const { return m_Matrices; }
    int32_t GetActiveLookats() const { return m_nActiveLookats; }
    const Lookat* GetLookat(int32_t nBone) const { return m_pLookats ? &m_pLookats[nBone] : nullptr; }
    const GXAnim* GetCurrentAnim() const { return m_pCurrentAnim; }

private:
    const Skeleton* GetSkeleton() const;
    // The owner's animation speed modifier times its state's speed, in percent.
    int32_t GetBaseSpeed() const;
    TAV::Matrix44 GetPrepareWorld() const;
    void ResolveMask(Channel& ch);

    int32_t m_nBones = 0;
    Channel m_Channel0;
    GXAnimConstTimer m_Clock;  // the frame time; every channel timer descends from it
    std::unique_ptr<Channel[]> m_pExtraChannels;
    GXAnimBlender m_Blender;  // over the channels; its pose is the object's pose
    BoneMatrices m_Matrices;
    int32_t m_nActiveLookats = 0;
    std::unique_ptr<float[]> m_pPalette;
    std::unique_ptr<Lookat[]> m_pLookats;
    const GXAnim* m_pCurrentAnim = nullptr;  // channel 0's
    int32_t m_tChannel0Start = 0;
    const GXMesh* m_pChannelMesh = nullptr;  // the mesh the channels were set up for
};

}  // namespace GX
