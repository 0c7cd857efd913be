// Animated render objects: the channels, their controls and the owner's channel changes.
#include <algorithm>
#include <new>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Render/gxSceneVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"

namespace GX {

// Plays the owner's animation channels. ApplyChannelStates finds which channels changed and hands
// each to PlayAnimation, which picks one of the channel's two controls, starts a crossfade if
// allowed and sets the loop timer to the right phase. UpdateChannel then sets speed and weights
// every frame, and the object's blender samples the controls through the channel's own blender.
// The control indices double as entry indices in that channel blender, so the two must stay in
// step.
BoneTransform GXAnimRenderObj::Control::SampleBone(int32_t nBone)
{
    // A bone has three tracks, so 30 tracks serve bones 0 to 9: bone 9 needs more than 27, bone 10
    // would need more than 30.
    if (m_pTimer && m_pAnim && int64_t(m_pAnim->m_uTrackCount) > 3 * int64_t(nBone))
        return m_pAnim->SampleBone(nBone, float(m_pTimer->GetSeconds()));
    return BoneTransform();
}

// Chains the timers clock, speed, loop by pointers into the channel itself, so a channel must not
// move in memory afterwards. Each call adds another entry to the object's blender, so it must run
// once per channel.
void GXAnimRenderObj::ResetChannel(Channel& ch)
{
    for (Control& c : ch.m_Controls) {
        c.m_Scale.SetSource(&m_Clock);
        c.m_Loop.SetSource(&c.m_Scale);
        c.SetTimer(&c.m_Loop);
        c.m_pAnim = nullptr;
    }
    ch.m_Blender.SetTimer(&m_Clock);
    ch.m_nIndex = m_Blender.AddSource(&ch.m_Blender, 1.0f);
}

bool GXAnimRenderObj::CreateExtraChannels()
{
    if (m_pExtraChannels)
        return true;
    m_pExtraChannels.reset(new (std::nothrow) Channel[kExtraChannels]);
    if (!m_pExtraChannels)
        return false;
    // Channel 0 already holds an entry in the object's two-entry blender, so channel 1 takes the
    // last one and channels 2 to 8 get index -1.
    for (int32_t i = 0; i < kExtraChannels; ++i)
        ResetChannel(m_pExtraChannels[i]);
    return true;
}

int32_t GXAnimRenderObj::PickControl(Channel& ch)
{
    if (ch.m_nPrevious != -1 && ch.m_nCurrent != -1)
        return -1;
    // Both controls are free, so control 0 is used. It is registered the first time only, which
    // gives it entry 0.
    if (ch.m_nPrevious == -1 && ch.m_nCurrent == -1) {
        if (ch.m_Blender.GetCount() == 0)
            ch.m_Blender.AddSource(&ch.m_Controls[0], 1.0f);
        return 0;
    }
    // One control is busy, either playing or fading out; the other one is returned.
    const int32_t nBusy = ch.m_nCurrent != -1 ? ch.m_nCurrent : ch.m_nPrevious;
    if (nBusy == 0) {
        if (ch.m_Blender.GetCount() < 2)
            ch.m_Blender.AddSource(&ch.m_Controls[1], 0.0f);
        return 1;
    }
    if (ch.m_Blender.GetCount() == 0)
        ch.m_Blender.AddSource(&ch.m_Controls[0], 1.0f);
    return 0;
}

void GXAnimRenderObj::ResolveMask(Channel& ch)
{
    // The entity names the bones it weights; bones it does not name take nothing from the channel.
    ch.m_MaskWeights.assign(size_t(m_nBones), 0);
    const auto* pMask = static_cast<const ORB::Entity::AnimMask*>(ch.m_pMask);
    const Skeleton* pSkeleton = GetSkeleton();
    if (!pMask || !pSkeleton)
        return;
    for (const ORB::Entity::AnimMask::Bone& bone : pMask->m_Bones) {
        // A name the skeleton does not have is skipped.
        const int32_t nBone = pSkeleton->FindBone(bone.m_Name);
        if (nBone >= 0 && nBone < m_nBones)
            ch.m_MaskWeights[size_t(nBone)] = bone.m_nWeight;
    }
}

// Compares against the channel's previous state, so it must run before PlayAnimation overwrites
// that state. Clearing a mask returns false; PlayAnimation notices that case by comparing the mask
// pointers.
bool GXAnimRenderObj::SetChannelMask(Channel& ch, const ORB::AnimChannel& state)
{
    if (!state.mask) {
        ch.m_pMask = nullptr;
        m_Blender.SetMask(ch.m_nIndex, nullptr);
        return false;
    }
    // Only the mask flag decides: a different mask under the same flag is not taken.
    if (ch.m_pMask && ((ch.m_State.flags ^ state.flags) & ORB::eMaskFlag) == 0)
        return false;
    ch.m_pMask = state.mask;
    ResolveMask(ch);
    // Filling the weights may have reallocated the vector, so the blender needs the pointer again.
    m_Blender.SetMask(ch.m_nIndex, ch.m_MaskWeights.data());
    return true;
}

// A modifier of 150 and a state speed of 200 give 300; fractions are cut, so 50 and 75 give 37.
// Without an entity the speed is 0, and a missing state counts as 100.
int32_t GXAnimRenderObj::GetBaseSpeed() const
{
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    if (!pEntity)
        return 0;
    const ORB::Entity::State* pState = pEntity->GetState(m_nState);
    const int32_t nStateSpeed = pState ? pState->m_nSpeed : 100;
    return int32_t(m_pOwner->m_pEx->m_animSpeedModifier) * nStateSpeed / 100;
}

void GXAnimRenderObj::PlayAnimation(int32_t nChannel, const ORB::AnimChannel& state, const GXAnim* pAnim,
                                    int64_t nTime, int32_t nFade, bool bReplace)
{
    const Skeleton* pSkeleton = GetSkeleton();
    if (!m_pOwner || nChannel < 0 || nChannel > kExtraChannels)
        return;
    if (pAnim) {
        // Identities are compared only when both are non-zero.
        if (pSkeleton && pSkeleton->m_uIdentity && pAnim->m_uSkeletonIdentity &&
            pSkeleton->m_uIdentity != pAnim->m_uSkeletonIdentity)
            return;
        // The track count must match the skeleton exactly, three per bone: 10 bones take 30 tracks
        // and nothing else.
        if (int64_t(3) * m_nBones != int64_t(pAnim->m_uTrackCount))
            return;
    }
    if (nChannel == 0) {
        m_pCurrentAnim = pAnim;
        m_tChannel0Start = state.start;
    }
    // Channel 0 has to register before the extra channels, or they would use up the blender's
    // entries.
    if (m_Channel0.m_nIndex == -1)
        ResetChannel(m_Channel0);
    if (nChannel > 0 && !CreateExtraChannels())
        return;
    Channel& ch = GetChannel(nChannel);
    const bool bSharedEx = !m_pOwner->HasOwnEx();

    if (!pAnim) {
        // Nothing to play: the channel goes quiet instead of holding a stale animation.
        for (int32_t i = 0; i < 2; ++i)
            ch.m_Blender.SetWeight(i, 0.0f);
        ch.m_nPrevious = ch.m_nCurrent = -1;
        ch.m_nCrossfadeDuration = 0;
        ch.m_State = state;
        // State -1 makes UpdateAnimation pass over an extra channel.
        ch.m_State.state = -1;
        return;
    }

    const bool bMaskChanged = SetChannelMask(ch, state);
    // The new state can refuse the fade for itself, and the old state can refuse it for whatever
    // follows.
    const bool bFadeAllowed =
        !(state.flags & ORB::eDontCrossfade) && !(ch.m_State.flags & ORB::eDontCrossfadeNext);
    // Without a restart the running control goes on and only its loop timer is set again below.
    const bool bRestart = bMaskChanged || state.mask != ch.m_State.mask ||
                          (bReplace && (state.state != ch.m_State.state || bFadeAllowed));
    const int32_t nSpeed0 = GetBaseSpeed();

    ch.m_State = state;
    // On a shared record the owner's own state is stored, because ApplyChannelStates compares with
    // it; otherwise the channel would look changed on every update.
    if (bSharedEx)
        ch.m_State.state = m_pOwner->m_state;

    if (bRestart) {
        // There are only two controls, so a fade still under way is cut short to free one for the
        // new animation.
        if (ch.m_nPrevious != -1) {
            ch.m_Blender.SetWeight(ch.m_nPrevious, 0.0f);
            ch.m_nPrevious = -1;
        }
        // The stored index: for an owner on the shared record it is the owner's own state.
        if (bFadeAllowed && nFade > 0 && !bMaskChanged && ch.m_nCurrent != -1 && ch.m_State.state != -1) {
            ch.m_nPrevious = ch.m_nCurrent;
            ch.m_tCrossfadeStart = int32_t(nTime);
            ch.m_nCrossfadeDuration = nFade;
        } else {
            if (ch.m_nCurrent != -1)
                ch.m_Blender.SetWeight(ch.m_nCurrent, 0.0f);
            ch.m_nPrevious = -1;
            ch.m_nCrossfadeDuration = 0;
        }
        // Marks the slot as free so that PickControl can choose a control.
        ch.m_nCurrent = -1;
    }

    const int32_t nDuration = pAnim->m_nDuration;
    int32_t nPhase = ORB::GetChannelPhase(state, int32_t(nTime), nDuration, nSpeed0);
    // Reverse playback starts mirrored: a phase of 200 in a duration of 1000 becomes 800, and
    // UpdateChannel's negative speed runs it backwards.
    if (state.flags & ORB::eReverse)
        nPhase = nDuration - nPhase;

    if (bRestart) {
        ch.m_nCurrent = PickControl(ch);
        if (ch.m_nCurrent != -1) {
            Control& c = ch.m_Controls[ch.m_nCurrent];
            c.m_pAnim = pAnim;
            c.SetTimer(&c.m_Loop);
            // The control starts silent; UpdateChannel gives it its weight.
            ch.m_Blender.SetWeight(ch.m_nCurrent, 0.0f);
            m_pChannelMesh = m_pMesh;
        }
    }
    if (ch.m_nCurrent == -1) {
        ch.m_State.state = -1;
        return;
    }
    GXAnimLoopTimer& loop = ch.m_Controls[ch.m_nCurrent].m_Loop;
    const bool bOnce = (state.flags & ORB::ePlayOnce) != 0;
    // The loop starts at the present source time with the phase as offset, so the clock must
    // already stand at nTime.
    loop.SetStart(loop.GetSourceTime());
    loop.SetOffset(nPhase);
    loop.SetPeriod(nDuration);
    loop.SetMaxLoops(bOnce ? 1 : 0);
    // A play-once animation whose first sample already lies past its end shows its last frame.
    if (bOnce)
        loop.SetLastResult(nDuration > 0 ? nDuration - 1 : 0);
}

void GXAnimRenderObj::UpdateChannel(Channel& ch, int64_t nTime)
{
    if ((ch.m_nPrevious == -1 && ch.m_nCurrent == -1) || !m_pOwner || !m_pOwner->m_pEntity)
        return;
    const int32_t t = int32_t(nTime);
    const float fChannelSpeed = float(ORB::GetChannelSpeed(ch.m_State, t));
    const float s = (ch.m_State.flags & ORB::eReverse) ? -1.0f : 1.0f;
    const int32_t nSpeed = int32_t(s * float(GetBaseSpeed()) * 0.01f * fChannelSpeed);
    // The control fading out takes the new state's speed too.
    for (int32_t i : {ch.m_nCurrent, ch.m_nPrevious})
        if (i != -1)
            ch.m_Controls[i].m_Scale.SetSpeed(nSpeed);
    const float fWeight = float(ORB::GetChannelWeight(ch.m_State, t));

    if (const int32_t nLength = ch.m_nCrossfadeDuration) {
        // With a fade of 200 ms, 50 ms elapsed and a channel weight of 80, f is 0.25: the current
        // control gets 0.2 and the previous 0.6, together still 0.8. A time before the start
        // counts as 0.
        const int64_t u = std::clamp<int64_t>(nTime - ch.m_tCrossfadeStart, 0, std::max(nLength, 0));
        if (u < nLength) {
            const float f = float(u) / float(nLength);
            if (ch.m_nCurrent != -1)
                ch.m_Blender.SetWeight(ch.m_nCurrent, f * fWeight * 0.01f);
            if (ch.m_nPrevious != -1)
                ch.m_Blender.SetWeight(ch.m_nPrevious, (1.0f - f) * fWeight * 0.01f);
            return;
        }
        ch.m_nCrossfadeDuration = 0;
        if (ch.m_nPrevious != -1)
            ch.m_Blender.SetWeight(ch.m_nPrevious, 0.0f);
        // Frees the fading control for PickControl; the current one then takes the full channel
        // weight below.
        ch.m_nPrevious = -1;
    }
    if (ch.m_nCurrent != -1)
        ch.m_Blender.SetWeight(ch.m_nCurrent, fWeight * 0.01f);
}

void GXAnimRenderObj::ApplyChannelStates(int64_t nTime)
{
    if (!m_pOwner || !m_pOwner->m_pEntity)
        return;
    ORB::GameObjectEx* pEx = m_pOwner->m_pEx;
    const bool bSharedEx = !m_pOwner->HasOwnEx();
    uint32_t m = pEx->m_ChannelMask;
    // The shared default record is never written: its mask is always 0.
    if (m)
        pEx->m_ChannelMask = 0;
    // Bits 0 to 8 mark changed channels and bits 16 to 24 those to be replaced. Folding down makes
    // a replacement count as a change: 0x40000 also sets bit 2.
    m |= m >> 16;
    m_Clock.SetTime(nTime);
    const int32_t nBaseState = bSharedEx ? m_pOwner->m_state : pEx->m_BaseChannel.state;
    // A base state that differs from the one playing forces a replacement on channel 0 even when
    // no bit was set.
    if (nBaseState != m_Channel0.m_State.state)
        m |= 0x10001;
    if (!m)
        return;
    const int32_t nFade = std::max<int32_t>(g_nObjAnimDefaultCrossfadeTime.m_nValue, 0);
    ORB::Entity* pEntity = m_pOwner->m_pEntity;
    auto AnimOf = [&](int32_t nState) -> const GXAnim* {
        if (nState == -1 || !pEntity->GetState(nState))
            return nullptr;
        const StateRenderData* pData = GetStateRenderData(pEntity, nState, true);
        return pData ? pData->m_pAnim : nullptr;
    };
    if (m & 1) {
        // Without an animation channel 0 keeps what it plays, and the comparison above asks again
        // on the next update. Extra channels differ: they pass null on and stop.
        if (const GXAnim* pAnim = AnimOf(nBaseState))
            PlayAnimation(0, pEx->m_BaseChannel, pAnim, nTime, nFade, (m & 0x10000) != 0);
    }
    if (pEx->m_pChannels) {
        for (int32_t i = 1; i <= kExtraChannels; ++i) {
            if (!(m & (1u << i)))
                continue;
            const ORB::AnimChannel& state = pEx->m_pChannels[i - 1];
            PlayAnimation(i, state, AnimOf(state.state), nTime, nFade, (m & (0x10000u << i)) != 0);
        }
    }
}

}  // namespace GX
