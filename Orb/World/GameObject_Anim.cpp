// Object animation: channel arithmetic, starting and changing channel animations with state-sync propagation, channel queries, moments and the debug line.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectPersist.h"
#include "Orb/World/Realm.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace ORB {

namespace {

// Channel 0 lives in the extension record itself and channels 1 to 8 in an array at index n - 1,
// so this bounds both the valid numbers and the loops that start at 1.
constexpr int kChannels = 9;
// Result for a rate of zero, kept apart from -1, which the time queries use when there is nothing
// to reach.
constexpr int32_t kNever = 999999999;

bool ValidChannel(int n)
{
    return n >= 0 && n < kChannels;
}

int IdleState()
{
    static const TAV::StrID s_idle("idle");
    return Entity::GetStateIdx(s_idle);
}

// Unknown states are remembered once per class and state; the warning itself is not shown.
void RememberReportedState(const GameObject* p, int nState)
{
    static std::mutex s_lock;
    // The set is shared by every object, hence the lock. Inserting a pair that is already present
    // changes nothing.
    static std::set<std::pair<const void*, int>> s_reported;
    std::lock_guard<std::mutex> lock(s_lock);
    s_reported.insert({p->m_pClass, nState});
}

// C++ gives the remainder the sign of the dividend, so -3 % 10 is -3; adding d turns it into 7.
// The divisor must be positive.
int64_t PositiveMod(int64_t v, int64_t d)
{
    const int64_t r = v % d;
    return r < 0 ? r + d : r;
}

// The attached children with gofSyncState, for the calls that pass on to them.
template <class Fn>
void ForEachSyncChild(GameObject* p, Fn fn)
{
    ComponentAttach* a = p->GetComponentAttach();
    if (!a)
        return;
    // The guard stays alive for the whole walk, callbacks included. The next link is read after fn
    // returns, so fn must leave c in the sibling list.
    AttachWalkGuard guard;
    for (GameObject* c = a->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
        if (c->m_gameFlags & gofSyncState)
            fn(c);
}

// Reports the object's surfaces of the kinds as changed to the current realm.
void ReportSurfaceKinds(GameObject* p, uint32_t uKinds)
{
    // The box is taken for the object's current m_state, so a caller that changes state has to
    // report once before and once after the change to cover both shapes.
    Realm* pRealm = GameSession::GetRealm();
    if (!uKinds || !pRealm || !p->m_pEntity || p->m_ptPos == TAV::ptInvalidPos)
        return;
    TAV::Box local;
    const uint32_t uHas = p->m_pEntity->GetSurfacesBBox(p->m_state, uKinds, local);
    if (uHas && !local.IsEmpty())
        pRealm->OnTerrainChanged(p->LocalBoxToWorld(local), uHas & uKinds);
}

}  // namespace

int32_t GetChannelWeight(const AnimChannel& c, int32_t nTime)
{
    return ChannelRampAt(c.weight, c.tWeight, nTime);
}

// Integrates speed over the time since tSpeed[0]. speed[0] is the starting percent, speed[1] the
// change, tSpeed[1] the ramp's duration. Inside the ramp the mean of first and current speed is
// used; afterwards the whole ramp counts at its mean and the rest at the final speed. With 100
// rising by 100 over 1000 ms, 1500 ms give (150 * 1000 + 500 * 200) / 100 = 2500 units before the
// modifier.
int32_t GetChannelPhase(const AnimChannel& c, int32_t nTime, int32_t nLength, int32_t nModifier)
{
    if (nLength <= 0)
        return 0;
    const int64_t e = int64_t(nTime) - c.tSpeed[0];
    const int64_t after = e - c.tSpeed[1];
    int64_t progress;
    if (after < 0)
        progress = e * (int64_t(GetChannelSpeed(c, nTime)) + c.speed[0]) / 200;
    else
        progress = ((int64_t(c.speed[0]) + c.speed[1] / 2) * c.tSpeed[1] + after * (int64_t(c.speed[0]) + c.speed[1])) /
                   100;
    const int64_t n = progress * nModifier / 100;
    const int64_t total = int64_t(c.phase) + n;
    // Comparing whole lengths before and after shows whether the end was crossed: from phase 900
    // by 200 units with length 1000, 0 becomes 1 and the result holds at 999 instead of wrapping
    // to 100.
    if ((c.flags & ePlayOnce) && int64_t(c.phase) / nLength < total / nLength)
        return nLength - 1;
    return int32_t(PositiveMod(total, nLength));
}

// Gives the address of the channel inside the object's extension record, creating the layered
// array the first time one of channels 1 to 8 is written. Null means a bad channel number, no
// entity, an entity without states, or no record or array to be had, so callers test it before
// touching anything.
AnimChannel* GameObject::GetChannelForWrite(int nChannel)
{
    if (!ValidChannel(nChannel) || !m_pEntity || m_pEntity->m_States.empty())
        return nullptr;
    GameObjectEx* pEx = GetExForWrite();
    if (!pEx)
        return nullptr;
    if (nChannel == 0)
        return &pEx->m_BaseChannel;
    if (!pEx->m_pChannels)
        pEx->m_pChannels = NewAnimChannels();
    return pEx->m_pChannels ? &pEx->m_pChannels[nChannel - 1] : nullptr;
}

// Starts a state on a channel. The order matters: the state is validated, children are informed,
// the old phase and speed are read from the channel, and then its fields are overwritten. A
// negative speed or weight stands for 100 here.
void GameObject::SetAnim(int nChannel, int nState, int32_t nFlags, int32_t nSpeed, int32_t nWeight)
{
    if (!ValidChannel(nChannel))
        return;
    if (nSpeed < 0)
        nSpeed = 100;
    if (nWeight < 0)
        nWeight = 100;
    if (m_pEntity) {
        if (nState < 0 || !m_pEntity->HasState(nState)) {
            RememberReportedState(this, nState);
            return;
        }
        if (m_pEntity->GetStepMode(nState) == 2 && m_pEx->m_arcHeight == 0) {
            // The visual position continues from where it is under the new step rule.
            const int32_t now = GetTime();
            // Time still left of the current move: begun at 1000 for 500 ms, at 1200 there are 300
            // left. A finished move gives a negative number, which is raised to 0.
            const int32_t nLeft = m_pEx->m_timePos + m_pEx->m_timePosDelta - now;
            SetPos(m_ptPos, now, std::max(nLeft, 0));
        }
    }
    if (nChannel == 0) {
        m_state = int16_t(nState);
        // The shared record must not be written through one object, so the reset is limited to an
        // object with its own record.
        if (HasOwnEx())
            m_pEx->m_prevPhase = 0;
    }
    // This precedes the entity test below, so an object without an entity still passes the start
    // on. A child whose entity lacks the state gets idle instead.
    if ((m_gameFlags & gofSyncState) && !(nFlags & eIgnoreSyncState))
        ForEachSyncChild(this, [&](GameObject* c) {
            const int s = c->m_pEntity && c->m_pEntity->HasState(nState) ? nState : IdleState();
            c->SetAnim(nChannel, s, nFlags, nSpeed, nWeight);
        });
    if (!m_pEntity)
        return;
    if (nChannel == 0)
        ReassignAttachSpots(nState, m_pEntity, m_pEntity);
    const bool bLooping = m_pEntity->IsAnimLooping(nState);
    // A plain looping start on the base channel is fully described by m_state, so the object can
    // stay on the shared record and no record of its own is created.
    if (nChannel == 0 && nFlags == 0 && nSpeed == 100 && nWeight == 100 && bLooping && !HasOwnEx())
        return;
    AnimChannel* ch = GetChannelForWrite(nChannel);
    if (!ch)
        return;
    const int32_t now = GetTime();
    ch->start = now;
    const int32_t nNew = m_pEntity->GetAnimDuration(nState);
    int32_t nPhase = 0;
    // Carries the relative position over to the new state: phase 250 of 1000 becomes 100 of 400.
    // It has to run before the speed, state and flags below are replaced, because GetChannelPhase
    // and the reverse test need the old ones.
    if ((nFlags & eKeepPhase) && ch->state >= 0) {
        const int32_t nOld = m_pEntity->GetAnimDuration(ch->state);
        const int32_t p = GetChannelPhase(*ch, now, nOld, m_pEx->m_animSpeedModifier);
        int64_t r = nOld > 0 ? int64_t(nNew) * p / nOld : 0;
        if ((nFlags & ePlayOnce) && r >= nNew)
            r = nNew - 1;
        // A change of direction mirrors the stored phase so that the shown position stays put: 100
        // of 400 becomes 299.
        if ((nFlags ^ ch->flags) & eReverse)
            r = nNew - r - 1;
        nPhase = int32_t(r);
    }
    ch->phase = nPhase;
    if (nFlags & eKeepSpeed) {
        // The remaining ramp is restated from now. If a ramp from 100 to 200 over 1000 ms stands
        // at 140 after 400 ms, it becomes 140 plus 60 over 600 ms, with the same target and end
        // time.
        const int32_t s0 = GetChannelSpeed(*ch, now);
        const int32_t nTarget = ch->speed[0] + ch->speed[1];
        // A change that has already ended leaves no duration to run.
        const int64_t nEnd = int64_t(ch->tSpeed[0]) + ch->tSpeed[1] - now;
        ch->speed[0] = int16_t(s0);
        ch->speed[1] = int16_t(nTarget - s0);
        ch->tSpeed[1] = int32_t(std::max<int64_t>(nEnd, 0));
    } else {
        ch->speed[0] = int16_t(nSpeed);
        ch->speed[1] = 0;
        ch->tSpeed[1] = 0;
    }
    // Phase and this time form a pair: GetChannelPhase adds to ch->phase what was played since
    // tSpeed[0], so both must refer to the same moment.
    ch->tSpeed[0] = now;
    // With eKeepWeight the weight ramp and its own start time stay untouched, so a running fade
    // carries on across the change of state.
    if (!(nFlags & eKeepWeight)) {
        ch->weight[0] = int16_t(nWeight);
        ch->tWeight[1] = 0;
    }
    ch->state = int16_t(nState);
    // The mask bit belongs to SetAnimMask and is taken from the channel, not from the caller. A
    // state that does not loop gets ePlayOnce even if it was not asked for, which makes later
    // phase reads stop on the last unit.
    ch->flags = int16_t((nFlags & 0x7FF & ~eMaskFlag) | (ch->flags & eMaskFlag) | (bLooping ? 0 : ePlayOnce));
    // Bits 16 and up record that a channel was started or stopped; the setters for speed, phase,
    // start time and mask use the low bits 0 to 8.
    m_pEx->m_ChannelMask |= 1u << (16 + nChannel);
    const char* szAnim = m_pEntity->GetAnimFile(nState);
    if (szAnim && *szAnim)
        SetGameFlags(gofAnimated);
    else
        UpdateAnimatedFlag();
}

void GameObject::SetState(int nState, int32_t nFlags, int32_t nSpeed)
{
    // A state the entity lacks is replaced by the first index with a non-zero entry in the state
    // map, or by idle when the map is empty. If neither exists, nState becomes -1.
    if (m_pEntity && (nState < 0 || !m_pEntity->HasState(nState))) {
        RememberReportedState(this, nState);
        int nFirst = -1;
        if (!m_pEntity->m_StateMap.empty()) {
            for (size_t i = 0; i < m_pEntity->m_StateMap.size() && nFirst < 0; ++i)
                if (m_pEntity->m_StateMap[i] != 0)
                    nFirst = int(i);
        } else if (IdleState() >= 0) {
            nFirst = IdleState();
        }
        nState = nFirst;
    }
    // Without an entity just the number is stored; children, surfaces and channels are not
    // touched.
    if (!m_pEntity) {
        m_state = int16_t(nState);
        return;
    }
    RealmDeferral deferral;
    // Children change state with flags 0 and speed 100, even under eIgnoreSyncState. The SetAnim
    // call further down then hands them the real flags and speed, unless that flag is set.
    if (m_gameFlags & gofSyncState)
        ForEachSyncChild(this, [&](GameObject* c) {
            c->SetState(c->m_pEntity && c->m_pEntity->HasState(nState) ? nState : IdleState(), 0, 100);
        });
    // The same state again restarts the animation; its surfaces are unchanged, so nothing is
    // reported.
    if (nState == m_state) {
        SetAnim(0, nState, nFlags, nSpeed, 100);
        return;
    }
    // One bit per surface kind whose hash or count differs between the two states: differences in
    // kinds 0 and 3 give 1 + 8 = 9.
    uint32_t uKinds = 0;
    for (int t = 0; t < 10; ++t)
        if (m_pEntity->GetSurfacesHash(m_state, t) != m_pEntity->GetSurfacesHash(nState, t) ||
            m_pEntity->GetSurfacesCount(m_state, t) != m_pEntity->GetSurfacesCount(nState, t))
            uKinds |= 1u << t;
    // This report must come while m_state is still the old state, since it covers the area being
    // left. The one at the end covers the area of the new state.
    ReportSurfaceKinds(this, uKinds);
    SetAnim(0, nState, nFlags, nSpeed, 100);
    // SetAnim stores the state itself when it accepts it; this also covers the case where it
    // returned early.
    m_state = int16_t(nState);
    ReassignAttachSpots(nState, m_pEntity, m_pEntity);
    ReportSurfaceKinds(this, uKinds);
}

// Changes the speed without a jump in the picture by first folding the time played so far into the
// phase. A duration above 0 ramps from the current speed to the new one; 0 switches at once.
void GameObject::SetAnimSpeed(int nChannel, int32_t nSpeed, int32_t nDuration)
{
    if (nChannel == 0 && !HasOwnEx() && nSpeed == 100)
        return;
    if (nSpeed < 0 || nDuration < 0 || !ValidChannel(nChannel))
        return;
    AnimChannel* ch = GetChannelForWrite(nChannel);
    if (!ch)
        return;
    const int32_t now = GetTime();
    const int32_t nLength = m_pEntity ? m_pEntity->GetAnimDuration(ch->state) : 10;
    // Must come before the speed fields change. After 300 ms at speed 100 the phase advances by
    // 300; computed after a switch to 200, the same 300 ms would count as 600.
    ch->phase = GetChannelPhase(*ch, now, nLength, m_pEx->m_animSpeedModifier);
    const int32_t nCurrent = GetChannelSpeed(*ch, now);
    if (nDuration > 0) {
        ch->speed[0] = int16_t(nCurrent);
        // The second entry is a difference, not a target: going from 100 to 40 stores 100 and -60.
        ch->speed[1] = int16_t(nSpeed - nCurrent);
    } else {
        ch->speed[0] = int16_t(nSpeed);
        ch->speed[1] = 0;
    }
    ch->tSpeed[0] = now;
    ch->tSpeed[1] = nDuration;
    m_pEx->m_ChannelMask |= 1u << nChannel;
    // The flags stored on the channel when it was started decide here, as this call has none of
    // its own. Each child ramps from its own current speed.
    if ((m_gameFlags & gofSyncState) && !(ch->flags & eIgnoreSyncState))
        ForEachSyncChild(this, [&](GameObject* c) { c->SetAnimSpeed(nChannel, nSpeed, nDuration); });
}

// Ramps from the weight in force now, so a fade can be turned round midway: at 40 with target 0 it
// stores 40 and -40. Phase does not depend on weight, so nothing is re-based.
void GameObject::SetAnimWeight(int nChannel, int32_t nWeight, int32_t nDuration)
{
    if (nChannel == 0 && !HasOwnEx() && nWeight == 100)
        return;
    if (nWeight < 0 || nDuration < 0 || !ValidChannel(nChannel))
        return;
    AnimChannel* ch = GetChannelForWrite(nChannel);
    if (!ch)
        return;
    const int32_t now = GetTime();
    const int32_t nCurrent = GetChannelWeight(*ch, now);
    if (nDuration > 0) {
        ch->weight[0] = int16_t(nCurrent);
        ch->weight[1] = int16_t(nWeight - nCurrent);
    } else {
        ch->weight[0] = int16_t(nWeight);
        ch->weight[1] = 0;
    }
    ch->tWeight[0] = now;
    ch->tWeight[1] = nDuration;
    if ((m_gameFlags & gofSyncState) && !(ch->flags & eIgnoreSyncState))
        ForEachSyncChild(this, [&](GameObject* c) { c->SetAnimWeight(nChannel, nWeight, nDuration); });
}

void GameObject::SetAnimPhase(int nChannel, int32_t nPhase)
{
    if ((nChannel == 0 && !HasOwnEx() && nPhase == 0) || !ValidChannel(nChannel))
        return;
    AnimChannel* ch = GetChannelForWrite(nChannel);
    if (!ch)
        return;
    // A non-null channel implies an entity with states, so m_pEntity needs no test from here on.
    const int32_t nLength = m_pEntity->GetAnimDuration(ch->state);
    // Re-basing makes now the phase origin.
    SetAnimSpeed(nChannel, GetChannelSpeed(*ch, GetTime()), 0);
    const int32_t nStateSpeed = std::max(m_pEntity->GetAnimSpeed(ch->state), 1);
    // For a state speed of 100 and length 1000, a request for 1300 becomes 300 when the state
    // loops and 999 when it does not. In reverse, 300 is stored as 699, because stored phases run
    // forward and ReadPhase mirrors them.
    int64_t p = int64_t(nPhase) * 100 / nStateSpeed;
    if (nLength <= 0) {
        p = 0;
    } else {
        if (m_pEntity->IsAnimLooping(ch->state))
            p = PositiveMod(p, nLength);
        else
            p = std::clamp<int64_t>(p, 0, nLength - 1);
        if (ch->flags & eReverse)
            p = nLength - p - 1;
    }
    ch->phase = int32_t(int64_t(nStateSpeed) * p / 100);
    m_pEx->m_ChannelMask |= 1u << nChannel;
    if ((m_gameFlags & gofSyncState) && !(ch->flags & eIgnoreSyncState))
        ForEachSyncChild(this, [&](GameObject* c) { c->SetAnimPhase(nChannel, nPhase); });
}

// Changes the recorded start alone. Playback is unaffected, since GetChannelPhase measures from
// tSpeed[0] and not from start.
void GameObject::SetAnimStartTime(int nChannel, int32_t nTime)
{
    if ((nChannel == 0 && !HasOwnEx() && nTime == 0) || !ValidChannel(nChannel))
        return;
    AnimChannel* ch = GetChannelForWrite(nChannel);
    if (!ch)
        return;
    ch->start = nTime;
    m_pEx->m_ChannelMask |= 1u << nChannel;
    if ((m_gameFlags & gofSyncState) && !(ch->flags & eIgnoreSyncState))
        ForEachSyncChild(this, [&](GameObject* c) { c->SetAnimStartTime(nChannel, nTime); });
}

void GameObject::SetAnimMask(int nChannel, int nMask, bool bMaskFlag)
{
    AnimChannel* ch = ValidChannel(nChannel) ? GetChannelForWrite(nChannel) : nullptr;
    if (!ch)
        return;
    // An index out of range, such as -1, removes the mask. The channel keeps a pointer and no
    // copy, so the entity's mask has to outlive its use here.
    void* pMask = nMask >= 0 && size_t(nMask) < m_pEntity->m_AnimMasks.size()
                      ? const_cast<Entity::AnimMask*>(m_pEntity->GetAnimMask(nMask))
                      : nullptr;
    const int32_t nBit = bMaskFlag ? eMaskFlag : 0;
    // An unchanged mask and flag leave the change bit unset. Unlike the speed and phase setters,
    // this one does not pass on to children.
    if (ch->mask == pMask && (ch->flags & eMaskFlag) == nBit)
        return;
    ch->mask = pMask;
    ch->flags = int16_t((ch->flags & ~eMaskFlag) | nBit);
    m_pEx->m_ChannelMask |= 1u << nChannel;
}

// Sets the percentage that scales all channels of the object, clamped to 0..255 to fit its byte.
// At 0 the animation stands still and the time queries report kNever.
void GameObject::SetAnimSpeedModifier(int32_t nValue)
{
    GameObjectEx* pEx = GetExForWrite();
    if (!pEx)
        return;
    nValue = std::clamp(nValue, 0, 255);
    if (nValue == pEx->m_animSpeedModifier)
        return;
    const int32_t now = GetTime();
    uint32_t uBits = 0;
    // Re-issuing a channel's speed re-bases its phase with the modifier still in force.
    auto reissue = [&](int n, const AnimChannel& c) {
        // Passing the ramp's target and its remaining time keeps a running speed change on course.
        // Both are computed before SetAnimSpeed rewrites the channel that c refers to.
        const int64_t nLeft = int64_t(c.tSpeed[0]) + c.tSpeed[1] - now;
        SetAnimSpeed(n, c.speed[0] + c.speed[1], int32_t(std::max<int64_t>(nLeft, 0)));
        uBits |= 1u << n;
    };
    if (pEx->m_BaseChannel.state >= 0 && m_pEntity && !m_pEntity->m_States.empty())
        reissue(0, pEx->m_BaseChannel);
    if (pEx->m_pChannels)
        for (int n = 1; n < kChannels; ++n)
            if (pEx->m_pChannels[n - 1].state >= 0)
                reissue(n, pEx->m_pChannels[n - 1]);
    if (m_gameFlags & gofSyncState)
        ForEachSyncChild(this, [&](GameObject* c) { c->SetAnimSpeedModifier(nValue); });
    // Stored last, because SetAnimSpeed above reads the field to settle the time already played.
    // With 200 stored first, 300 ms played at 100 would count as 600 units.
    pEx->m_animSpeedModifier = uint8_t(nValue);
    if (pEx->m_BaseChannel.state >= 0)
        uBits |= 1;
    pEx->m_ChannelMask |= uBits;
}

// ---- Queries ----

namespace {

// Channel n of the object: the base channel (the shared record's for objects without their own),
// or 1..8 when the object has its own record and the channel array; null otherwise.
const AnimChannel* ChannelOf(const GameObject* p, int n)
{
    if (n == 0)
        return p->m_pEx ? &p->m_pEx->m_BaseChannel : nullptr;
    if (n > 0 && n < kChannels && p->HasOwnEx() && p->m_pEx->m_pChannels)
        return &p->m_pEx->m_pChannels[n - 1];
    return nullptr;
}

// The state channel n plays: the object's own state for channel 0 on the shared record.
int ChannelState(const GameObject* p, int n)
{
    if (n == 0 && !p->HasOwnEx())
        return p->m_state;
    const AnimChannel* c = ChannelOf(p, n);
    return c ? c->state : -1;
}

int32_t LengthOf(const GameObject* p, int nState)
{
    return p->m_pEntity && nState >= 0 ? p->m_pEntity->GetAnimDuration(nState) : 0;
}

bool Loops(const GameObject* p, int nState)
{
    return p->m_pEntity && nState >= 0 && p->m_pEntity->IsAnimLooping(nState);
}

int32_t Modifier(const GameObject* p)
{
    return p->m_pEx ? p->m_pEx->m_animSpeedModifier : 100;
}

// Phase of a channel for a length, reverse applied.
int32_t ReadPhase(const GameObject* p, const AnimChannel& c, int32_t nLength)
{
    if (nLength <= 0)
        return 0;
    int32_t v = GetChannelPhase(c, p->GetTime(), nLength, Modifier(p));
    // For looping playback the result runs from nLength down to 1, as a forward phase of 0 gives
    // nLength. The extra step for ePlayOnce shifts this to nLength - 1 down to 0, so it ends on 0.
    if (c.flags & eReverse) {
        v = nLength - v;
        if (c.flags & ePlayOnce)
            --v;
    }
    return v;
}

// ms for a distance in phase units at the channel's rate; kNever when it does not move.
int32_t DistanceToTime(const GameObject* p, int n, int64_t nDistance, int nState)
{
    // Speed and modifier are both percentages, hence the factor 10000: a distance of 500 at speed
    // 200 and modifier 100 takes 500 * 10000 / 20000 = 250 ms.
    const int64_t rate = int64_t(p->GetAnimSpeed(n)) * Modifier(p);
    if (rate == 0)
        return kNever;
    int64_t t = nDistance * 10000 / rate;
    // A short distance can round down to 0, which would read as already reached; looping states
    // report at least 1 ms.
    if (t == 0 && nDistance != 0 && Loops(p, nState))
        t = 1;
    return int32_t(t);
}

// The moment search of TimeToMoment and TypeOfMoment: {type, distance}, distance -1 for none.
std::pair<TAV::StrID, int32_t> FindMoment(const GameObject* p, int n, int nIndex, TAV::StrID type)
{
    const AnimChannel* c = ChannelOf(p, n);
    // A missing channel is treated as reversed. A negative index flips the direction and counts
    // from the other side: -1 becomes index 0 and -2 becomes index 1.
    bool bReverse = !c || (c->flags & eReverse);
    if (nIndex < 0) {
        bReverse = !bReverse;
        nIndex = -1 - nIndex;
    }
    const int nState = ChannelState(p, n);
    if (!p->m_pEntity || nState < 0)
        return {TAV::StrID(), -1};
    return p->m_pEntity->GetAnimMoment(nState, p->GetAnimPhase(n), bReverse, nIndex, type);
}

}  // namespace

int GameObject::FindAnimChannel(int nState) const
{
    // Stopped channels carry state -1, so without this test a search for -1 would find one of
    // them. Otherwise the lowest matching channel wins.
    if (nState == -1)
        return -1;
    if (!HasOwnEx())
        return nState == m_state ? 0 : -1;
    if (m_pEx->m_BaseChannel.state == nState)
        return 0;
    if (m_pEx->m_pChannels)
        for (int n = 1; n < kChannels; ++n)
            if (m_pEx->m_pChannels[n - 1].state == nState)
                return n;
    return -1;
}

int GameObject::GetAnimState(int nChannel) const
{
    return ChannelState(this, nChannel);
}

// Returns -1 for a missing channel, which would look like every flag being set if used as a bit
// set without a test.
int32_t GameObject::GetAnimFlags(int nChannel) const
{
    const AnimChannel* c = ChannelOf(this, nChannel);
    return c ? c->flags : -1;
}

int32_t GameObject::GetAnimStartTime(int nChannel) const
{
    const AnimChannel* c = ChannelOf(this, nChannel);
    return c ? c->start : 0;
}

int32_t GameObject::GetAnimSpeed(int nChannel) const
{
    const AnimChannel* c = ChannelOf(this, nChannel);
    return c ? GetChannelSpeed(*c, GetTime()) : 0;
}

int32_t GameObject::GetAnimWeight(int nChannel) const
{
    const AnimChannel* c = ChannelOf(this, nChannel);
    return c ? GetChannelWeight(*c, GetTime()) : 0;
}

int32_t GameObject::GetAnimPhase(int nChannel) const
{
    const AnimChannel* c = ChannelOf(this, nChannel);
    if (!c)
        return 0;
    // The base channel's length is always the object's state's.
    const int nState = nChannel == 0 ? m_state : c->state;
    return ReadPhase(this, *c, LengthOf(this, nState));
}

// Takes the length of any state but the speed of channel 0: length 1000 at speed 200 and modifier
// 100 gives 500 ms.
int32_t GameObject::GetAnimDuration(int nState, bool bWithSpeed) const
{
    const int64_t nLength = LengthOf(this, nState);
    if (!bWithSpeed)
        return int32_t(nLength);
    const int64_t rate = int64_t(GetAnimSpeed(0)) * Modifier(this);
    return rate == 0 ? kNever : int32_t(nLength * 10000 / rate);
}

int32_t GameObject::TimeToAnimEnd(int nChannel) const
{
    const int32_t p = GetAnimPhase(nChannel);
    const AnimChannel* c = ChannelOf(this, nChannel);
    const int nState = ChannelState(this, nChannel);
    int64_t nDistance;
    // Reversed playback ends at 0, so the phase itself is the distance left; forward it is the
    // length minus the phase. A missing channel has speed 0 and therefore yields kNever.
    if (!c || (c->flags & eReverse))
        nDistance = p;
    else if (m_pEntity && nState >= 0)
        nDistance = int64_t(LengthOf(this, nState)) - p;
    else
        nDistance = -p;
    return DistanceToTime(this, nChannel, nDistance, nChannel == 0 ? m_state : nState);
}

int32_t GameObject::TimeToPhase(int nChannel, int32_t nPhase) const
{
    int64_t p = GetAnimPhase(nChannel);
    const int nState = nChannel == 0 ? m_state : ChannelState(this, nChannel);
    // A phase already passed can be reached again by looping. At 800 of 1000 with target 100, p
    // becomes -200 and the distance 300. A state that does not loop returns -1.
    if (nPhase < p) {
        if (!Loops(this, nState))
            return -1;
        p -= LengthOf(this, nState);
    }
    const int64_t rate = int64_t(GetAnimSpeed(nChannel)) * Modifier(this);
    // Tested before equality, so a halted channel reports kNever even when it stands on the
    // requested phase.
    if (rate == 0)
        return kNever;
    if (nPhase == p)
        return 0;
    return int32_t(std::max<int64_t>((nPhase - p) * 10000 / rate, 1));
}

int32_t GameObject::TimeToMoment(int nChannel, int nIndex, TAV::StrID type) const
{
    const int32_t nDistance = FindMoment(this, nChannel, nIndex, type).second;
    // -1 is the search's mark for no moment and must not be turned into a time.
    if (nDistance == -1)
        return -1;
    return DistanceToTime(this, nChannel, nDistance, ChannelState(this, nChannel));
}

TAV::StrID GameObject::TypeOfMoment(int nChannel, int nIndex) const
{
    return FindMoment(this, nChannel, nIndex, TAV::StrID()).first;
}

// Marks the channel as stopped by state -1 and keeps the array allocated. Channel 0 is refused,
// since it carries the object's state. Children are told even when this object has no layered
// channels.
void GameObject::ClearAnim(int nChannel)
{
    if (nChannel <= 0 || nChannel >= kChannels)
        return;
    if (HasOwnEx() && m_pEx->m_pChannels) {
        m_pEx->m_pChannels[nChannel - 1].state = -1;
        m_pEx->m_ChannelMask |= 1u << (16 + nChannel);
        UpdateAnimatedFlag();
    }
    if (m_gameFlags & gofSyncState)
        ForEachSyncChild(this, [&](GameObject* c) { c->ClearAnim(nChannel); });
}

bool GameObject::GetAnimDebugString(int nChannel, std::string& out) const
{
    const AnimChannel* c = HasOwnEx() ? ChannelOf(this, nChannel) : nullptr;
    if (!c)
        return false;
    const int nState = c->state;
    const char* szState = nState >= 0 && size_t(nState) < g_StateNames.size() ? g_StateNames[size_t(nState)].c_str()
                                                                              : g_szInvalidStateName;
    const char* szMask = c->mask ? static_cast<const Entity::AnimMask*>(c->mask)->m_Name.c_str() : "";
    const int32_t now = GetTime();
    const int32_t nLength = LengthOf(this, nState);
    char f[10];
    static const char kLetters[] = "RCMYPSWIN";
    // One letter for each of the nine lowest flag bits, an underscore where the bit is clear:
    // flags 5 print as R_M______. Higher bits are not shown.
    for (int i = 0; i < 9; ++i)
        f[i] = (c->flags & (1 << i)) ? kLetters[i] : '_';
    f[9] = 0;
    char buf[256];
    std::snprintf(buf, sizeof(buf), "s(%d,%s) m(%s) v(%d) w(%d) b(%d) d(%d) p(%d) f(%s)", nState, szState, szMask,
                  GetChannelSpeed(*c, now), GetChannelWeight(*c, now), c->start, nLength, ReadPhase(this, *c, nLength),
                  f);
    out = buf;
    return true;
}

}  // namespace ORB
