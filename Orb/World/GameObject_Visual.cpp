// Game objects seen over time: the clock, transitions of angle, axis, colour and opacity, velocity, ground height, visual position and object-space transforms.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// Works out how an object looks at a given time by blending the previous values kept in its m_pEx
// record with its current fields, which already hold the target of a transition. Once a transition
// has ended or when none exists, the current field is the answer. Times are compared with start
// times on the object's own clock, so a time passed in should come from that object's GetTime.
// Attached objects take their position from the parent instead, and the object-space transforms at
// the end build on the resulting position, angle and axis.
const TAV::Point kZero(0, 0, 0);

// Falls back to the empty terrain when there is no realm or the realm has none, so callers use the
// result without a null check.
const ITerrain* GetCurrentTerrain()
{
    const Realm* pRealm = GameSession::GetRealm();
    const ITerrain* p = pRealm ? pRealm->GetTerrain() : nullptr;
    return p ? p : GetEmptyTerrain();
}

// Climbs until an object has no parent or carries efRoot. An efRoot object ends the climb even
// though it is attached itself.
GameObject* AttachRoot(GameObject* p)
{
    while (GameObject* pParent = AttachParentOf(p)) {
        if (p->m_enumFlags & efRoot)
            break;
        AttachWalkGuard guard;
        p = pParent;
    }
    return p;
}

// Remaining time of one of the root's transitions.
int32_t TimeToEnd(GameObject* pObject, int32_t GameObjectEx::*pStart, int32_t GameObjectEx::*pDuration)
{
    GameObject* pRoot = AttachRoot(pObject);
    if (!pRoot->HasTransitionData())
        return 0;
    // The end is summed in 64 bits so that a late start plus a long duration cannot overflow. With
    // start 1000, duration 500 and the root's clock at 1200, the result is 300.
    const int64_t nEnd = int64_t(pRoot->m_pEx->*pStart) + (pRoot->m_pEx->*pDuration);
    const int32_t nClock = pRoot->GetTime();
    return pRoot->m_pEx->*pDuration > 0 && nClock < nEnd ? int32_t(nEnd - nClock) : 0;
}

// Reads the first three entries only. In m_PrevOrientation the fourth entry is the previous angle,
// which GetInterpolatedAngle reads.
TAV::Point AxisOf(const int16_t* a)
{
    return TAV::Point(a[0], a[1], a[2]);
}

int64_t Length2D(int64_t x, int64_t y)
{
    return TAV::Sqrt64(uint64_t(x * x + y * y));
}

}  // namespace

// value[1] is the change over the ramp, not its end value, and time holds the start and the
// duration. With value {100, 50} and time {1000, 200}, time 1100 gives 100 + 50 * 100 / 200 = 125.
// The duration must not be negative, because it is the upper bound of the clamp.
int32_t ChannelRampAt(const int16_t value[2], const int32_t time[2], int32_t nTime)
{
    if (time[1] == 0)
        return value[0];
    const int64_t nElapsed = std::clamp<int64_t>(int64_t(nTime) - time[0], 0, time[1]);
    return int32_t(value[0] + value[1] * nElapsed / time[1]);
}

int32_t GetChannelSpeed(const AnimChannel& c, int32_t nTime)
{
    return ChannelRampAt(c.speed, c.tSpeed, nTime);
}

int32_t GameObject::GetTime() const
{
    if (!g_pGameSession)
        return 0;
    return (m_gameFlags & gofRealTimeAnim) ? g_pGameSession->GetRealTime() : g_pGameSession->GetGameTime();
}

// Opacity is the top byte of m_color and m_prevColor; the lower three bytes belong to the colour
// modifier, which has its own start and duration. Fading from 100 to 0 over 1000 ms gives 100 +
// 250 * (0 - 100) / 1000 = 75 after 250 ms.
int32_t GameObject::GetOpacity(int32_t nTime) const
{
    const int32_t nCurrent = int32_t(m_color >> 24);
    const GameObjectEx* e = m_pEx;
    if (!e || e->m_timeOpacityDelta <= 0)
        return nCurrent;
    const int64_t nElapsed = int64_t(nTime) - e->m_timeOpacity;
    if (nElapsed <= 0 || nElapsed >= e->m_timeOpacityDelta)
        return nCurrent;
    const int32_t nPrevious = int32_t(e->m_prevColor >> 24);
    return int32_t(nPrevious + nElapsed * (nCurrent - nPrevious) / e->m_timeOpacityDelta);
}

// Blends the three low bytes separately. The top byte of the result is 0xFF while the transition
// has not ended and 0 for a settled colour, so mask it off before comparing colours.
uint32_t GameObject::GetColorModifier(int32_t nTime) const
{
    const GameObjectEx* e = m_pEx;
    if (!e || e->m_timeColorModifierDelta <= 0 ||
        int64_t(nTime) >= int64_t(e->m_timeColorModifier) + e->m_timeColorModifierDelta)
        return m_color & 0xFFFFFF;
    const int64_t nDuration = e->m_timeColorModifierDelta;
    const int64_t nElapsed = std::clamp<int64_t>(int64_t(nTime) - e->m_timeColorModifier, 0, nDuration);
    uint32_t uOut = 0xFF000000;
    for (int nShift = 0; nShift < 24; nShift += 8) {
        const int64_t nPrevious = (e->m_prevColor >> nShift) & 0xFF, nCurrent = (m_color >> nShift) & 0xFF;
        uOut |= (uint32_t(nPrevious + nElapsed * (nCurrent - nPrevious) / nDuration) & 0xFF) << nShift;
    }
    return uOut;
}

int32_t GameObject::GetVisualOpacity(int nIndex, int32_t nTime)
{
    auto percent = [nIndex](const GameObject* p) { return nIndex < 0 ? 100 : int64_t(p->m_extra[nIndex & 1]); };
    // Each ancestor contributes two percentages, its opacity and its extra value, hence the
    // division by 10000 in the loop. An own result of 80 under a parent with opacity 50 and extra
    // 100 becomes 50 * 100 * 80 / 10000 = 40.
    int64_t nOpacity = GetOpacity(nTime) * percent(this) / 100;
    for (GameObject* p = this; !(p->m_enumFlags & efRoot);) {
        GameObject* pParent = AttachParentOf(p);
        if (!pParent)
            break;
        AttachWalkGuard guard;
        nOpacity = pParent->GetOpacity(nTime) * percent(pParent) * nOpacity / 10000;
        p = pParent;
    }
    // Only the final product is capped, so a factor above 100 can make up for a lower one along
    // the chain.
    return int32_t(std::min<int64_t>(nOpacity, 100));
}

int32_t GameObject::GetInterpolatedAngle(int32_t nTime) const
{
    if (!HasTransitionData() || m_pEx->m_timeAngleDelta == 0)
        return m_angle;
    const int64_t nDuration = m_pEx->m_timeAngleDelta;
    const int64_t nElapsed = std::clamp<int64_t>(int64_t(nTime) - m_pEx->m_timeAngle, 0, nDuration);
    const int32_t nPrevious = m_pEx->m_PrevOrientation[3];
    // Turns the short way round a full circle of 21600. From 21000 to 600 the raw difference is
    // -20400, which becomes +1200, so halfway the angle is 21600, returned as 0. Turning down
    // through zero can give a negative angle, since % keeps the sign.
    int32_t d = (m_angle - nPrevious) % 21600;
    if (d > 10800)
        d -= 21600;
    else if (d < -10800)
        d += 21600;
    return int32_t((nPrevious + nElapsed * d / nDuration) % 21600);
}

TAV::Point GameObject::GetInterpolatedAxis(int32_t nTime) const
{
    if (!HasTransitionData() || m_pEx->m_timeAxisDelta == 0)
        return AxisOf(m_axis);
    const int64_t nDuration = m_pEx->m_timeAxisDelta;
    const int64_t nElapsed = std::clamp<int64_t>(int64_t(nTime) - m_pEx->m_timeAxis, 0, nDuration);
    TAV::Point out;
    // Progress is passed in 4096ths: 250 of 1000 ms gives 1024.
    TAV::SlerpDir(AxisOf(m_axis), AxisOf(m_pEx->m_PrevOrientation), out, int32_t(nElapsed * 4096 / nDuration));
    return out;
}

int32_t GameObject::TimeToPosInterpolationEnd()
{
    return TimeToEnd(this, &GameObjectEx::m_timePos, &GameObjectEx::m_timePosDelta);
}

int32_t GameObject::TimeToAngleInterpolationEnd()
{
    return TimeToEnd(this, &GameObjectEx::m_timeAngle, &GameObjectEx::m_timeAngleDelta);
}

int32_t GameObject::TimeToAxisInterpolationEnd()
{
    return TimeToEnd(this, &GameObjectEx::m_timeAxis, &GameObjectEx::m_timeAxisDelta);
}

// Returns a point in time, not a remaining duration. An object without transition data answers 0
// at once, even while its parent is moving.
int32_t GameObject::GetTransitionsEnd()
{
    if (!HasTransitionData())
        return 0;
    int64_t nEnd = 0;
    if (GameObject* pParent = AttachParentOf(this); pParent && !(m_enumFlags & efRoot)) {
        AttachWalkGuard guard;
        nEnd = pParent->GetTransitionsEnd();
    }
    const int64_t nClock = GetTime();
    const std::pair<int32_t, int32_t> transitions[] = {{m_pEx->m_timePos, m_pEx->m_timePosDelta},
                                                       {m_pEx->m_timeAngle, m_pEx->m_timeAngleDelta},
                                                       {m_pEx->m_timeAxis, m_pEx->m_timeAxisDelta}};
    for (const auto& [nStart, nDuration] : transitions) {
        const int64_t nThisEnd = int64_t(nStart) + nDuration;
        // Transitions that have already ended are ignored, so the result is either 0 or an end
        // still ahead on the clock of the object it came from.
        if (nDuration > 0 && nThisEnd > nClock && nThisEnd > nEnd)
            nEnd = nThisEnd;
    }
    return int32_t(nEnd);
}

// Starts from the average speed, scaled from ms to seconds (300 units in 1500 ms give 200), then
// adds the derivatives of the arc and easing terms that GetVisualPosAt uses. A change to either
// formula there needs the matching change here.
TAV::Point GameObject::GetVelocityVector(int32_t nTime, bool bAfterEnd)
{
    if (!HasTransitionData() || m_pEx->m_timePosDelta == 0)
        return kZero;
    const GameObjectEx& e = *m_pEx;
    const int64_t nDuration = e.m_timePosDelta;
    if (!bAfterEnd && int64_t(nTime) > int64_t(e.m_timePos) + nDuration)
        return kZero;
    TAV::Point from = e.m_ptPrevPos, to = m_ptPos;
    // Must be noted before the unset heights are filled in below. A move with both heights unset
    // follows the ground, so arc and easing add nothing to its z.
    const bool bBothUnset = from.z == TAV::nInvalidZ && to.z == TAV::nInvalidZ;
    if (from.z == TAV::nInvalidZ)
        from.z = ComputeGroundZ(from);
    if (to.z == TAV::nInvalidZ)
        to.z = ComputeGroundZ(to);
    const bool bZ = from.z != TAV::nInvalidZ && to.z != TAV::nInvalidZ;
    TAV::Point v(int32_t((int64_t(to.x) - from.x) * 1000 / nDuration), int32_t((int64_t(to.y) - from.y) * 1000 / nDuration),
                 bZ ? int32_t((int64_t(to.z) - from.z) * 1000 / nDuration) : TAV::nInvalidZ);
    // Time relative to the middle of the move, where both the arc and the easing term have zero
    // slope. With m_arcHeight 2000 and a 1000 ms move, 250 ms in this is -250 and the arc adds 500
    // units per second upwards.
    const int32_t nFromMiddle = int32_t(int64_t(nTime) - e.m_timePos - nDuration / 2);
    if (e.m_arcHeight != 0 && !bBothUnset && bZ)
        v.z -= TAV::MulDiv(e.m_arcHeight, nFromMiddle, 1000);
    if (e.m_ease != 0 && e.m_moveLength != 0) {
        // Negative in the first half and positive in the second for a positive m_ease, so the
        // object starts slower and ends faster than average. The term is spread over the axes by
        // their share of m_moveLength, which must not be 0.
        const int32_t k = TAV::MulDiv(e.m_ease, nFromMiddle, 1000);
        v.x += TAV::MulDiv(k, to.x - from.x, e.m_moveLength);
        v.y += TAV::MulDiv(k, to.y - from.y, e.m_moveLength);
        if (!bBothUnset && bZ)
            v.z += TAV::MulDiv(k, to.z - from.z, e.m_moveLength);
    }
    return v;
}

// The order of the tests is the priority: cfBakeInGrass beats gofOnSurface, which beats
// gofOnWater. With none of them set, the object stands on the higher of the terrain and the
// walkable surface found at pt.
int32_t GameObject::ComputeGroundZ(const TAV::Point& pt) const
{
    if (!g_pGameSession || !GameSession::GetRealm())
        return INT_MAX;
    const ITerrain* pTerrain = GetCurrentTerrain();
    if (m_classFlags & cfBakeInGrass)
        return pTerrain->GetHeight(pt);
    if (m_gameFlags & gofOnSurface)
        return pTerrain->GetSurfaceHeight(pt);
    if (m_gameFlags & gofOnWater)
        return pTerrain->GetWaterHeight(pt);
    return std::max(pTerrain->GetHeight(pt), WalkableSurfaces::GetWalkableZ(pt.x, pt.y, pt.z, nullptr, false, -1));
}

int32_t GameObject::GetGroundZ()
{
    // The stored value is used until m_zGround is nInvalidZ again, so a changed position or ground
    // flag has no effect here before that.
    if (m_zGround == TAV::nInvalidZ)
        m_zGround = m_ptPos.z != TAV::nInvalidZ ? m_ptPos.z : ComputeGroundZ(m_ptPos);
    return m_zGround;
}

// A positive class radius wins over the sphere of the current state. It is scaled by the object's
// own m_scale, so 250 at 80 percent gives 200, while GetBSphere uses the effective scale.
int32_t GameObject::GetRadius()
{
    int32_t nRadius = m_pClass ? m_pClass->m_nRadius : 0;
    if (nRadius <= 0) {
        TAV::Point centre;
        nRadius = 0;
        if (m_pEntity)
            m_pEntity->GetStateBSphere(m_state, centre, nRadius);
    }
    return int32_t(int64_t(std::max(nRadius, 0)) * m_scale / 100);
}

// The top of the state's bounding sphere above the object's origin: a centre at 100 with radius
// 150 at scale 200 gives 500.
int32_t GameObject::GetHeight()
{
    TAV::Point centre;
    int32_t nRadius = 0;
    if (!m_pEntity || !m_pEntity->GetStateBSphere(m_state, centre, nRadius))
        return 0;
    return int32_t((int64_t(centre.z) + nRadius) * m_scale / 100);
}

// A mirrored object on a mirrored parent is still mirrored; the two flags do not cancel out.
bool GameObject::IsMirrored()
{
    if (m_gameFlags & gofMirrored)
        return true;
    if (m_enumFlags & efRoot)
        return false;
    const GameObject* pParent = AttachParentOf(this);
    return pParent && (pParent->m_gameFlags & gofMirrored);
}

int32_t GameObject::GetAttachParentScale()
{
    return GetEffectiveScale();
}

TAV::Point GameObject::MirrorLocal(const TAV::Point& pt)
{
    return IsMirrored() ? TAV::Point(pt.x, -pt.y, pt.z) : pt;
}

TAV::Point GameObject::GetStepVector(int nState, int32_t nPhase, int32_t nSpan, int32_t nPercent)
{
    if (!m_pEntity)
        return kZero;
    return m_pEntity->GetStepVector(nState, 0, nPhase, nSpan, int32_t(int64_t(m_scale) * nPercent / 100), IsMirrored());
}

bool GameObject::IsInsideMap(int32_t nBorder, const TAV::Point& pt)
{
    return GetCurrentTerrain()->IsInBounds(nBorder, pt);
}

// Takes one of three ways: attached objects are placed from their parent, objects without a
// running move stand at their target, and the rest are interpolated. bUnclamped matters only for
// the last and is not passed on to a parent.
TAV::Point GameObject::GetVisualPosAt(int32_t nTime, bool bUnclamped)
{
    if (IsInvalidPos(m_ptPos))
        return m_ptPos;
    if (ComponentAttach* pAttach = GetComponentAttach(); pAttach && pAttach->m_pParent) {
        GameObject* pParent = pAttach->m_pParent;
        AttachWalkGuard guard;
        if (IsInvalidPos(pParent->m_ptPos))
            return TAV::ptInvalidPos;
        const int32_t nSpot = (m_enumFlags & efRoot) ? -1 : pAttach->m_nSpot;
        const AttachOffset* pOffset = pAttach->m_pOffset;
        const TAV::Point offset = pOffset ? TAV::Point(pOffset->m_values[0], pOffset->m_values[1], pOffset->m_values[2])
                                          : kZero;
        TAV::Point pos;
        // With gofBoneSpot the position and rotation come from the parent's spot, and nTime is not
        // used for them. Otherwise the spot's attach position is carried by the parent's visual
        // position, axis and angle at nTime.
        if (m_gameFlags & gofBoneSpot) {
            pos = pParent->GetSpotVisualPos(nSpot);
            if (offset != kZero) {
                int32_t nAngle = 0;
                TAV::Point axis;
                pParent->GetSpotTransform(nSpot, nAngle, axis);
                const TAV::Point r = RotatePoint(axis, nAngle, offset);
                pos = TAV::Point(pos.x + r.x, pos.y + r.y, pos.z == TAV::nInvalidZ ? pos.z : pos.z + r.z);
            }
        } else {
            const TAV::Point parentPos = pParent->GetVisualPosAt(nTime);
            TAV::Point local = pParent->m_pEntity ? pParent->m_pEntity->GetAttachPos(nSpot) : kZero;
            // Only the spot position is mirrored. The attach offset is added afterwards and keeps
            // its sign.
            local = pParent->MirrorLocal(local);
            // An unset z is a marker, not a height, and must become 0 before it is added to the
            // offset and rotated.
            if (local.z == TAV::nInvalidZ)
                local.z = 0;
            local = TAV::Point(local.x + offset.x, local.y + offset.y, local.z + offset.z);
            const TAV::Point r = RotatePoint(pParent->GetVisualAxis(nTime), pParent->GetVisualAngle(nTime), local);
            pos = TAV::Point(parentPos.x + r.x, parentPos.y + r.y,
                             parentPos.z == TAV::nInvalidZ ? TAV::nInvalidZ : parentPos.z + r.z);
        }
        // For an attached object on the ground, m_ptPos.z acts as a height above the ground rather
        // than a world height.
        if (m_gameFlags & gofOnGround)
            pos.z = ComputeGroundZ(pos) + (m_ptPos.z != TAV::nInvalidZ ? m_ptPos.z : 0);
        else if (pos.z == TAV::nInvalidZ)
            pos.z = pParent->GetVisualPosAt(nTime).z;
        return pos;
    }
    const GameObjectEx* e = m_pEx;
    auto target = [this] { return TAV::Point(m_ptPos.x, m_ptPos.y, GetGroundZ()); };
    // Equal start and end positions still count as a move when there is an arc, so a jump on the
    // spot is animated.
    if (!HasTransitionData() || e->m_timePosDelta == 0 || (m_ptPos == e->m_ptPrevPos && e->m_arcHeight == 0))
        return target();
    int64_t nElapsed = int64_t(nTime) - e->m_timePos;
    const int64_t u = e->m_timePosDelta;
    // Unclamped times extrapolate the move before its start and past its end; clamped ones stop at
    // the start position and the target.
    if (!bUnclamped) {
        if (nElapsed < 0)
            nElapsed = 0;
        if (nElapsed > u)
            return target();
    }
    if (nElapsed == u)
        return target();
    const TAV::Point A = e->m_ptPrevPos, B = m_ptPos;
    const bool bBothUnset = A.z == TAV::nInvalidZ && B.z == TAV::nInvalidZ;
    const int64_t zA = A.z != TAV::nInvalidZ ? A.z : ComputeGroundZ(A);
    const int64_t zB = B.z != TAV::nInvalidZ ? B.z : ComputeGroundZ(B);
    const int64_t dx = int64_t(B.x) - A.x, dy = int64_t(B.y) - A.y;
    TAV::Point r;
    // In step mode 2 the object follows the path of its animation instead of a straight line. Q is
    // the step over the whole move and P the step up to now: speed 100 with modifier 150 gives s =
    // 150, so 400 of 1000 ms means phase spans of 1500 for Q and 600 for P.
    if (e->m_arcHeight == 0 && m_pEntity && m_pEntity->GetStepMode(m_state) == 2) {
        const int64_t s = int64_t(GetChannelSpeed(e->m_BaseChannel, nTime)) * e->m_animSpeedModifier / 100;
        const TAV::Point Q = GetStepVector(m_state, e->m_prevPhase, int32_t(s * u / 100), 100);
        const TAV::Point P = GetStepVector(m_state, e->m_prevPhase, int32_t(nElapsed * s / 100), 100);
        const int64_t nLengthQ = Length2D(Q.x, Q.y);
        int64_t ox, oy;
        // A step this short gives no usable direction and could divide by zero below, so the move
        // falls back to a straight line.
        if (nLengthQ < 10) {
            ox = dx * nElapsed / u;
            oy = dy * nElapsed / u;
        } else {
            const int64_t nLengthD = Length2D(dx, dy);
            // Stretches the step so that its full length matches the distance to cover, then turns
            // it from the direction of Q to that of the move. If Q is 200 long and the move 300,
            // 80 units of step become 120.
            const TAV::Point scaled(int32_t(P.x * nLengthD / nLengthQ), int32_t(P.y * nLengthD / nLengthQ), 0);
            int32_t nSin = 0, nCos = 0;
            TAV::SinCos(TAV::AngleDiff2D(TAV::Point(Q.x, Q.y), TAV::Point(int32_t(dx), int32_t(dy))), nSin, nCos);
            TAV::Point turned;
            TAV::RotateXYSinCos(turned, scaled, nSin, nCos);
            ox = turned.x;
            oy = turned.y;
        }
        int64_t z = zA;
        const bool bDzSet = A.z != TAV::nInvalidZ && B.z != TAV::nInvalidZ;
        // With both heights set, the animation's rise is scaled to end at B.z: Q.z 50, P.z 20 and
        // a climb of 100 give 40. Otherwise the factor cancels out and P.z is added unscaled.
        if (Q.z != 0)
            z += int64_t(P.z) * (bDzSet ? int64_t(B.z) - A.z : Q.z) / Q.z;
        else
            z += (zB - zA) * nElapsed / u;
        r = TAV::Point(int32_t(A.x + ox), int32_t(A.y + oy), int32_t(z));
    } else {
        r = TAV::Point(int32_t(A.x + dx * nElapsed / u), int32_t(A.y + dy * nElapsed / u),
                       int32_t(zA + (zB - zA) * nElapsed / u));
        if (nElapsed != 0 && e->m_ease != 0 && e->m_moveLength != 0) {
            // Zero at both ends, so easing never shifts the start or the target. For 500 of 1000
            // ms and m_ease 1000 it is -125; on a move of length 1000 the object is then at 375
            // instead of 500.
            const int64_t h = nElapsed * e->m_ease * (nElapsed - u) / 2000000;
            r.x += int32_t(dx * h / e->m_moveLength);
            r.y += int32_t(dy * h / e->m_moveLength);
            if (!bBothUnset)
                r.z += int32_t((zB - zA) * h / e->m_moveLength);
        }
    }
    // The arc is a parabola that is zero at both ends: m_arcHeight 2000 over 1000 ms peaks at 250,
    // so the field is not itself the peak height. Without an arc, a move with both heights unset
    // takes the ground height at the point reached, replacing the z computed above.
    if (e->m_arcHeight != 0)
        r.z += int32_t(int64_t(e->m_arcHeight) * (u - nElapsed) * nElapsed / 2000000);
    else if (bBothUnset)
        r.z = ComputeGroundZ(r);
    return r;
}

// Repeats the straight-line branch of GetVisualPosAt in floats, which avoids the rounding to whole
// units. The conditions for bRunning and the easing and arc formulas have to stay in step with
// that method.
int32_t GameObject::GetVisualPosPrecise(int32_t nTime, float afOut[3])
{
    const GameObjectEx* e = m_pEx;
    const bool bRunning = !IsInvalidPos(m_ptPos) && !AttachParentOf(this) && HasTransitionData() &&
                          e->m_timePosDelta != 0 && !(m_ptPos == e->m_ptPrevPos && e->m_arcHeight == 0);
    const int64_t u = bRunning ? e->m_timePosDelta : 0;
    const int64_t nElapsed = bRunning ? std::max<int64_t>(0, int64_t(nTime) - e->m_timePos) : 0;
    const bool bStepMode = bRunning && e->m_arcHeight == 0 && m_pEntity && m_pEntity->GetStepMode(m_state) == 2;
    // Step-mode moves take the whole-unit position too, but still report their remaining time.
    if (!bRunning || nElapsed >= u || bStepMode) {
        const TAV::Point p = GetVisualPosAt(nTime);
        afOut[0] = float(p.x) * 0.01f;
        afOut[1] = float(p.y) * 0.01f;
        afOut[2] = float(p.z) * 0.01f;
        return bRunning && nElapsed < u ? int32_t(u - nElapsed) : 0;
    }
    const TAV::Point A = e->m_ptPrevPos, B = m_ptPos;
    const bool bBothUnset = A.z == TAV::nInvalidZ && B.z == TAV::nInvalidZ;
    const float zA = float(A.z != TAV::nInvalidZ ? A.z : ComputeGroundZ(A));
    const float zB = float(B.z != TAV::nInvalidZ ? B.z : ComputeGroundZ(B));
    const float w0 = float(u - nElapsed) / float(u), w1 = float(nElapsed) / float(u);
    float x = (float(A.x) * w0 + float(B.x) * w1) * 0.01f;
    float y = (float(A.y) * w0 + float(B.y) * w1) * 0.01f;
    float z = (zA * w0 + zB * w1) * 0.01f;
    if (e->m_ease != 0 && e->m_moveLength != 0) {
        // The constant joins the division by 2000000 with the factor 0.01 to metres, so the
        // differences multiplied by it stay in whole units.
        const float f = float(nElapsed - u) * float(nElapsed) * 5.0000004e-9f * float(e->m_ease) / float(e->m_moveLength);
        x += float(int64_t(B.x) - A.x) * f;
        y += float(int64_t(B.y) - A.y) * f;
        if (!bBothUnset)
            z += (zB - zA) * f;
    }
    if (e->m_arcHeight != 0)
        z += float(u - nElapsed) * float(nElapsed) * 5.0000004e-9f * float(e->m_arcHeight);
    else if (bBothUnset)
        z = float(ComputeGroundZ(TAV::Point(int32_t(x * 100.0f), int32_t(y * 100.0f)))) * 0.01f;
    afOut[0] = x;
    afOut[1] = y;
    afOut[2] = z;
    // Before the start nElapsed is held at 0, so this is the full duration without the wait until
    // the move begins.
    return int32_t(u - nElapsed);
}

// The order is fixed: mirror, scale, rotate, then move. Mirroring after the rotation would flip
// the wrong axis, and scaling after the move would scale the world position.
TAV::Point GameObject::LocalToWorld(const TAV::Point& ptLocal)
{
    const int32_t nTime = GetTime();
    const int32_t nAngle = this->GetVisualAngle(nTime);
    const TAV::Point axis = this->GetVisualAxis(nTime);
    TAV::Point p = MirrorLocal(ptLocal);
    // A point with unset z is transformed as if its z were 0 to get x and y, and the result is
    // given an unset z again.
    const bool bLocalZ = p.z != TAV::nInvalidZ;
    const int64_t nScale = GetEffectiveScale();
    p = TAV::Point(int32_t(p.x * nScale / 100), int32_t(p.y * nScale / 100), bLocalZ ? int32_t(p.z * nScale / 100) : 0);
    const TAV::Point r = RotatePoint(axis, nAngle, p);
    const TAV::Point v = GetVisualPosAt(nTime);
    return TAV::Point(v.x + r.x, v.y + r.y, v.z == TAV::nInvalidZ || !bLocalZ ? TAV::nInvalidZ : v.z + r.z);
}

TAV::Box GameObject::LocalBoxToWorld(const TAV::Box& box)
{
    // Starts inside out so that the first corner sets both ends of each range.
    TAV::Box out(TAV::Point(INT32_MAX, INT32_MAX, INT32_MAX), TAV::Point(INT32_MIN, INT32_MIN, INT32_MIN));
    bool bZ = true;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i pick max or min for x, y and z; i = 5 is max x, min y, max z.
        // All eight corners are needed because a rotation can make any of them the outermost.
        const TAV::Point corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                (i & 4) ? box.max.z : box.min.z);
        const TAV::Point w = LocalToWorld(corner);
        out.min.x = std::min(out.min.x, w.x);
        out.min.y = std::min(out.min.y, w.y);
        out.max.x = std::max(out.max.x, w.x);
        out.max.y = std::max(out.max.y, w.y);
        if (w.z == TAV::nInvalidZ)
            bZ = false;
        else {
            out.min.z = std::min(out.min.z, w.z);
            out.max.z = std::max(out.max.z, w.z);
        }
    }
    // One corner without a height leaves the vertical range unknown, so both ends are marked
    // unset.
    if (!bZ)
        out.min.z = out.max.z = TAV::nInvalidZ;
    return out;
}

void GameObject::GetBSphere(TAV::Point& centre, int32_t& nRadius)
{
    if (!m_pEntity) {
        centre = GetVisualPos();
        nRadius = 0;
        return;
    }
    TAV::Point local(0, 0, 0);
    int32_t nStateRadius = 0;
    if (!m_pEntity->GetStateBSphere(m_state, local, nStateRadius)) {
        centre = LocalToWorld(kZero);
        nRadius = 0;
        return;
    }
    // LocalToWorld scales the centre by the effective scale, so the radius uses the same scale to
    // keep the sphere in proportion.
    centre = LocalToWorld(local);
    nRadius = int32_t(int64_t(nStateRadius) * GetEffectiveScale() / 100);
}

}  // namespace ORB
