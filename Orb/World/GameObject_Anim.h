// Object animation: the channels, their changes and queries, moments and the debug line.
#pragma once

#include "Orb/World/GameObject_Mutate.h"
#include <string>

namespace ORB {

struct GameObjectAnim : GameObjectMutate {
    // Animation channels: 0 is the base channel (the object's state), 1..8 layered channels.
    // Times are the object's clock; speeds, weights and the modifier percent; phases in the
    // state's animation length L (its duration x 100 / its speed percent). Out-of-range
    // channels, negative speeds, weights or durations are ignored. Objects with gofSyncState pass
    // starts and changes on to attached children with gofSyncState.
    AnimChannel* GetChannelForWrite(int nChannel);
    void SetAnim(int nChannel, int nState, int32_t nFlags, int32_t nSpeed, int32_t nWeight);
    // Changes the state on channel 0, reporting the surface kinds that differ between the states.
    void SetState(int nState, int32_t nFlags, int32_t nSpeed);
    void SetAnimSpeed(int nChannel, int32_t nSpeed, int32_t nDuration);
    void SetAnimWeight(int nChannel, int32_t nWeight, int32_t nDuration);
    void SetAnimPhase(int nChannel, int32_t nPhase);
    void SetAnimStartTime(int nChannel, int32_t nTime);
    void SetAnimMask(int nChannel, int nMask, bool bMaskFlag);
    void SetAnimSpeedModifier(int32_t nValue);
    // -1 when no channel plays the state.
    int FindAnimChannel(int nState) const;
    int GetAnimState(int nChannel) const;
    int32_t GetAnimFlags(int nChannel) const;
    int32_t GetAnimStartTime(int nChannel) const;
    int32_t GetAnimSpeed(int nChannel) const;
    int32_t GetAnimWeight(int nChannel) const;
    int32_t GetAnimPhase(int nChannel) const;
    // L of the state; with bWithSpeed in ms at the base channel's rate (999999999: never).
    int32_t GetAnimDuration(int nState, bool bWithSpeed) const;
    // ms until the end, a phase or the index-th moment (of the type; any type when empty; a
    // negative index counts against the play direction). -1 when there is none, 999999999 when
    // the channel does not move.
    int32_t TimeToAnimEnd(int nChannel) const;
    int32_t TimeToPhase(int nChannel, int32_t nPhase) const;
    int32_t TimeToMoment(int nChannel, int nIndex, TAV::StrID type) const;
    // The type of the index-th upcoming moment; empty when none.
    TAV::StrID TypeOfMoment(int nChannel, int nIndex) const;
    // Stops channel 1..8 (and the same channel of synchronised children).
    void ClearAnim(int nChannel);
    // "s(state,name) m(mask) v(speed) w(weight) b(start) d(length) p(phase) f(flags)", at most 255
    // characters; false for the shared extension record or a missing channel.
    bool GetAnimDebugString(int nChannel, std::string& out) const;
};

}  // namespace ORB
