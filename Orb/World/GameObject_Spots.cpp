// Game objects' spots and attaches: spot queries and their posed forms, attach resolution, rotations, resolved scale and the attach setters.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <cmath>

namespace ORB {

namespace {

// Answers where an object's spots are and how attached objects are turned and scaled by their
// parents. Queries come in two forms: one computed from the entity's data, and a posed one that
// asks the render object first and falls back to the former. Rotation is resolved lazily:
// UpdateAttachTransform climbs the parent chain and stores angle and axis in the attach component,
// stamped with the time, and the getters read them back. The axis is therefore read after the
// angle. Scale instead is pushed down from parent to children, and the attach setters write a
// shared offset record and mark the parent's hierarchy as changed.
const TAV::Point kUp(0, 0, 4096);

// {w, x, y, z} quaternions, the order of the integer bridges.
TAV::Quat ToQuat(int32_t nAngle, const TAV::Point& axis)
{
    // Starts as the identity, which is kept for whole turns: 21600 units are one turn, so 0, 21600
    // and -43200 never use the axis.
    TAV::Quat q{{1.0f, 0.0f, 0.0f, 0.0f}};
    if (nAngle % 21600 != 0)
        TAV::AxisAngleToQuat(nAngle, q, axis);
    return q;
}

AttachOffset* OffsetForWrite(ComponentAttach* pAttach)
{
    // The record is created on the first write, so readers must treat a null offset as no offset
    // at all.
    if (!pAttach->m_pOffset)
        pAttach->m_pOffset = new AttachOffset();
    return pAttach->m_pOffset;
}

// Raises the transform bit on the parent and everything attached to it.
void TouchParentHierarchy(GameObject* pObject)
{
    if (pObject->m_enumFlags & efRoot)
        return;
    if (GameObject* pParent = AttachParentOf(pObject))
        pParent->SetHierarchyGameFlags(gofTransformChanged);
}

}  // namespace

void GameObject::GetSpotRange(int nState, int32_t nType, int& nFirst, int& nEnd)
{
    nFirst = nEnd = -1;
    if (!m_pEntity)
        return;
    // The entity's answer goes into locals first, so callers see either a non-empty range or -1 in
    // both outputs, and testing nFirst is enough.
    int f = 0, e = 0;
    m_pEntity->GetSpotRange(nState, nType, f, e);
    if (f >= 0 && f < e) {
        nFirst = f;
        nEnd = e;
    }
}

namespace {

// The range of the type, else of "origin"; false when both are empty.
bool RangeOrOrigin(GameObject* pObject, int nState, int32_t nType, int& nFirst, int& nEnd)
{
    pObject->GetSpotRange(nState, nType, nFirst, nEnd);
    // The type comparison avoids repeating the same lookup when the origin itself was asked for.
    if (nFirst < 0 && nType != GetOriginSpotType())
        pObject->GetSpotRange(nState, GetOriginSpotType(), nFirst, nEnd);
    return nFirst >= 0;
}

}  // namespace

int32_t GameObject::GetRandomSpot(int nState, int32_t nType)
{
    int nFirst = 0, nEnd = 0;
    if (!RangeOrOrigin(this, nState, nType, nFirst, nEnd))
        return -1;
    // The end is exclusive: for a range of 5 to 8 the generator is asked with 3, and the result is
    // counted from 5.
    return nFirst + TAV::g_pRandom->Random(nEnd - nFirst);
}

int32_t GameObject::GetRandomSpotSync(int nState, int32_t nType)
{
    int nFirst = 0, nEnd = 0;
    if (!RangeOrOrigin(this, nState, nType, nFirst, nEnd))
        return -1;
    // Draws from the session's generator while a session exists, unlike GetRandomSpot, which uses
    // the global one; swapping the two would change which random sequence advances.
    TAV::IRandomGenerator* pRandom = g_pGameSession ? &g_pGameSession->GetRandom() : TAV::g_pRandom;
    return nFirst + pRandom->Random(nEnd - nFirst);
}

int32_t GameObject::GetNearestSpot(int nState, int32_t nType, const TAV::Point& pt)
{
    int nFirst = 0, nEnd = 0;
    if (!m_pEntity || !RangeOrOrigin(this, nState, nType, nFirst, nEnd))
        return -1;
    // Rather than moving every spot into the world, the point is moved into the object's space:
    // position subtracted, angle undone, scale divided out. With a scale of 200, a rotated offset
    // of 300 becomes 150. Height plays no part, and a zero scale collapses the point to the origin
    // instead of dividing by zero.
    const TAV::Point d(pt.x - m_ptPos.x, pt.y - m_ptPos.y);
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(-GetAngle(), nSin, nCos);
    TAV::Point local;
    TAV::RotateXYSinCos(local, d, nSin, nCos);
    const int64_t x = m_scale ? int64_t(local.x) * 100 / m_scale : 0;
    const int64_t y = m_scale ? int64_t(local.y) * 100 / m_scale : 0;
    const bool bMirrored = IsMirrored();
    int32_t nBest = -1;
    int64_t nBestDistance = 0;
    for (int i = nFirst; i < nEnd; ++i) {
        TAV::Point spot = m_pEntity->GetAttachPos(i);
        if (bMirrored)
            spot.y = -spot.y;
        const int64_t dx = spot.x - x, dy = spot.y - y;
        const int64_t nDistance = dx * dx + dy * dy;
        // The strict comparison keeps the lowest index when two spots are equally near.
        if (nBest < 0 || nDistance < nBestDistance) {
            nBest = i;
            nBestDistance = nDistance;
        }
    }
    return nBest;
}

TAV::Point GameObject::GetSpotPos(int32_t nSpot)
{
    if (nSpot == -1 || !m_pEntity)
        return GetVisualPos();
    return LocalToWorld(m_pEntity->GetAttachPos(nSpot));
}

void GameObject::GetSpotRotation(int32_t nSpot, int32_t& nAngle, TAV::Point& axis)
{
    // The angle comes first because GetAngle brings the attach component up to date, while GetAxis
    // only reads what is stored there.
    nAngle = GetAngle();
    axis = GetAxis();
    if (!m_pEntity || nSpot < 0)
        return;
    int32_t nSpotAngle = m_pEntity->GetAttachAngle(nSpot);
    if (IsMirrored()) {
        nAngle = -nAngle;
        nSpotAngle = -nSpotAngle;
    }
    const TAV::Rotation16 r = Compose(Rot16(axis, nAngle), Rot16(m_pEntity->GetAttachAxis(nSpot), nSpotAngle));
    nAngle = r.angle;
    axis = TAV::Point(r.x, r.y, r.z);
}

int32_t GameObject::GetSpotScale(int32_t nSpot)
{
    const int64_t nScale = GetEffectiveScale();
    if (nSpot == -1)
        return int32_t(nScale);
    // Both scales are percentages, so an object at 150 with a spot at 50 gives 75; without an
    // entity the spot counts as 100.
    return int32_t(nScale * (m_pEntity ? m_pEntity->GetAttachScale(nSpot) : 100) / 100);
}

int32_t GameObject::GetSpotVisualScale(int32_t nSpot)
{
    int32_t scale[3] = {};
    GX::RenderObj* pRender = m_pRenderObj.load();
    // The first of the three axes' scales.
    if ((m_gameFlags & gofBoneTransform) && pRender && pRender->GetSpotScale(nSpot, scale))
        return scale[0];
    return GetSpotScale(nSpot);
}

void GameObject::GetSpotTransform(int32_t nSpot, int32_t& nAngle, TAV::Point& axis)
{
    GX::RenderObj* pRender = m_pRenderObj.load();
    int32_t a[3] = {};
    // The render object is asked only while the bone flag is set; when it is absent or reports
    // failure, the entity-based rotation is used.
    if ((m_gameFlags & gofBoneTransform) && pRender && pRender->GetSpotRotation(nSpot, a, nAngle)) {
        axis = TAV::Point(a[0], a[1], a[2]);
        return;
    }
    GetSpotRotation(nSpot, nAngle, axis);
}

TAV::Point GameObject::GetSpotVisualPos(int32_t nSpot)
{
    int32_t p[3] = {};
    GX::RenderObj* pRender = m_pRenderObj.load();
    if ((m_gameFlags & gofBoneTransform) && pRender && pRender->GetSpotPos(nSpot, p))
        return TAV::Point(p[0], p[1], p[2]);
    return GetSpotPos(nSpot);
}

void GameObject::UpdateAttachTransform(int32_t nTime, bool bForce)
{
    ComponentAttach* pAttach = GetComponentAttach();
    // One resolution per time value is enough, so a repeated call with the same time returns at
    // once. bForce gets past this when the offset has changed within that time.
    if (!pAttach || !pAttach->m_pParent || (nTime == pAttach->m_tResolved && !bForce))
        return;
    if (!(m_gameFlags & gofLockedOrientation)) {
        GameObject* pParent = pAttach->m_pParent;
        AttachWalkGuard guard;
        // A root object follows its parent as a whole, so the spot is replaced by -1.
        const int32_t nSpot = (m_enumFlags & efRoot) ? -1 : pAttach->m_nSpot;
        TAV::Rotation16 r;
        if (m_gameFlags & gofBoneSpot) {
            int32_t nAngle = 0;
            TAV::Point axis;
            // The parent's posed spot rotation is taken alone here; the object's own rotation is
            // not composed in, as it is on the other path.
            pParent->GetSpotTransform(nSpot, nAngle, axis);
            r = Rot16(axis, nAngle);
        } else {
            const TAV::Rotation16 parent = Rot16(pParent->GetVisualAxis(nTime), pParent->GetVisualAngle(nTime));
            const TAV::Rotation16 spot = pParent->m_pEntity ? Rot16(pParent->m_pEntity->GetAttachAxis(nSpot),
                                                                    pParent->m_pEntity->GetAttachAngle(nSpot))
                                                            : Rot16(kUp, 0);
            const TAV::Rotation16 own = Rot16(GetInterpolatedAxis(nTime), GetInterpolatedAngle(nTime));
            // The order matters, since rotations do not commute: parent first, then the parent's
            // spot, then the object's own turn.
            r = Compose(Compose(parent, spot), own);
        }
        int32_t nAngle = r.angle;
        TAV::Point axis(r.x, r.y, r.z);
        // In the offset record, values 0 to 2 are the position, 3 to 5 the axis and 6 the angle. A
        // zero axis means there is no extra rotation, whatever the angle says.
        if (const AttachOffset* pOffset = pAttach->m_pOffset) {
            const TAV::Point offsetAxis(pOffset->m_values[3], pOffset->m_values[4], pOffset->m_values[5]);
            if (offsetAxis != TAV::Point(0, 0, 0)) {
                // The input axis is copied because the call writes its result into the same
                // variable.
                const TAV::Point resolved = axis;
                TAV::ComposeRotation(resolved, pOffset->m_values[6], nAngle, axis, offsetAxis, r.angle);
            }
        }
        pAttach->m_nResolvedAngle = int16_t(nAngle);
        pAttach->m_ResolvedAxis[0] = int16_t(axis.x);
        pAttach->m_ResolvedAxis[1] = int16_t(axis.y);
        pAttach->m_ResolvedAxis[2] = int16_t(axis.z);
    }
    // The time is stamped for a locked orientation too, although its stored angle and axis were
    // left untouched.
    pAttach->m_tResolved = nTime;
}

int32_t GameObject::GetAngle()
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach || !pAttach->m_pParent || (m_gameFlags & gofLockedOrientation))
        return m_angle;
    // Reads the stored angle only after this refresh, which also updates the axis.
    UpdateAttachTransform(GetTime(), false);
    return pAttach->m_nResolvedAngle;
}

TAV::Point GameObject::GetAxis()
{
    const ComponentAttach* pAttach = GetComponentAttach();
    if (pAttach && pAttach->m_pParent)
        return TAV::Point(pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1], pAttach->m_ResolvedAxis[2]);
    return TAV::Point(m_axis[0], m_axis[1], m_axis[2]);
}

int32_t GameObject::GetVisualAngle(int32_t nTime)
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach || !pAttach->m_pParent || (m_gameFlags & gofLockedOrientation))
        return GetInterpolatedAngle(nTime);
    UpdateAttachTransform(nTime, false);
    return pAttach->m_nResolvedAngle;
}

TAV::Point GameObject::GetVisualAxis(int32_t nTime)
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach || !pAttach->m_pParent || (m_gameFlags & gofLockedOrientation))
        return GetInterpolatedAxis(nTime);
    UpdateAttachTransform(nTime, false);
    return TAV::Point(pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1], pAttach->m_ResolvedAxis[2]);
}

TAV::Quat GameObject::GetRotationQuat()
{
    // The angle needs its own statement: C++ leaves the evaluation order of arguments open, and
    // GetAxis must run after GetAngle has refreshed the stored axis.
    const int32_t nAngle = GetAngle();
    return ToQuat(nAngle, GetAxis());
}

TAV::Quat GameObject::GetVisualRotationQuat(int32_t nTime)
{
    // Kept apart from the axis call so that the angle and axis are fetched in a fixed order.
    const int32_t nAngle = GetVisualAngle(nTime);
    return ToQuat(nAngle, GetVisualAxis(nTime));
}

TAV::Quat GameObject::GetRotationBetween(GameObject* a, GameObject* b)
{
    TAV::Quat qa = a->GetVisualRotationQuat(a->GetTime());
    const TAV::Quat qb = b->GetVisualRotationQuat(b->GetTime());
    // Negating x, y and z inverts a unit quaternion, so the product below is the turn that leads
    // from a's rotation to b's; equal rotations give the identity.
    for (int i = 1; i < 4; ++i)
        qa.v[i] = -qa.v[i];
    TAV::Quat r = TAV::QuatProduct(qb, qa);
    // Rounding is corrected only when the squared length is off by more than about one millionth,
    // which spares the square root otherwise.
    const float fSquared = r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2] + r.v[3] * r.v[3];
    if (fSquared < 0.999999f || fSquared > 1.000001f) {
        const float k = 1.0f / std::sqrt(fSquared);
        for (float& f : r.v)
            f *= k;
    }
    return r;
}

void GameObject::UpdateResolvedScale()
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach)
        return;
    if (GameObject* pParent = pAttach->m_pParent) {
        const int64_t nParentScale = pParent->GetEffectiveScale();
        const int64_t nSpotScale = pParent->m_pEntity ? pParent->m_pEntity->GetAttachScale(pAttach->m_nSpot) : 100;
        // Three percentages are multiplied, so two factors of 100 are divided out: 50 under a
        // parent at 200 with a spot at 100 gives 100.
        pAttach->m_nResolvedScale = int32_t(int64_t(m_scale) * nParentScale * nSpotScale / 10000);
    } else
        pAttach->m_nResolvedScale = m_scale;
    // Children come after this object's own value is stored, because their scale is computed from
    // their parent's effective scale.
    for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling) {
        AttachWalkGuard guard;
        p->UpdateResolvedScale();
    }
}

void GameObject::SetAttachAngle(int32_t nAngle)
{
    ComponentAttach* pAttach = GetComponentAttach();
    AttachOffset* pOffset = pAttach ? OffsetForWrite(pAttach) : nullptr;
    if (!pOffset)
        return;
    // The remainder keeps its sign, so 21700 becomes 100 and -21700 becomes -100.
    pOffset->m_values[6] = nAngle % 21600;
    // An all-zero axis would make the resolution skip the angle, so the up axis is filled in.
    if (pOffset->m_values[3] == 0 && pOffset->m_values[4] == 0 && pOffset->m_values[5] == 0)
        pOffset->m_values[5] = 4096;
    // Forced, as the rotation may already have been resolved for this time and would otherwise
    // keep the old offset.
    UpdateAttachTransform(GetTime(), true);
    TouchParentHierarchy(this);
}

void GameObject::SetAttachAxis(const TAV::Point& axis)
{
    ComponentAttach* pAttach = GetComponentAttach();
    AttachOffset* pOffset = pAttach ? OffsetForWrite(pAttach) : nullptr;
    if (!pOffset)
        return;
    pOffset->m_values[3] = axis.x;
    pOffset->m_values[4] = axis.y;
    pOffset->m_values[5] = axis.z;
    UpdateAttachTransform(GetTime(), true);
    TouchParentHierarchy(this);
}

void GameObject::SetAttachOffset(const TAV::Point& pt)
{
    ComponentAttach* pAttach = GetComponentAttach();
    AttachOffset* pOffset = pAttach ? OffsetForWrite(pAttach) : nullptr;
    if (!pOffset)
        return;
    // The position part does not enter the resolved rotation, so nothing is resolved again; only
    // the hierarchy is marked.
    pOffset->m_values[0] = pt.x;
    pOffset->m_values[1] = pt.y;
    pOffset->m_values[2] = pt.z;
    TouchParentHierarchy(this);
}

void GameObject::SetAttachBoneMode(bool bOn)
{
    ComponentAttach* pAttach = GetComponentAttach();
    // The call is there for its effect too: it makes sure an offset record exists in either mode.
    if (!pAttach || !OffsetForWrite(pAttach))
        return;
    if (bOn)
        SetGameFlags(gofBoneSpot | gofOnSpot);
    else {
        // Both modes keep the object on its spot and differ only in the bone flag.
        ClearGameFlags(gofBoneSpot);
        SetGameFlags(gofOnSpot);
    }
}

void GameObject::GetSpotLoc(int32_t nSpot, TAV::Point& pos, int32_t& nAngle, TAV::Point& axis)
{
    const int32_t nTime = GetTime();
    ComponentAttach* pAttach = GetComponentAttach();
    if (pAttach && pAttach->m_pParent) {
        AttachWalkGuard guard;
        int32_t nParentAngle = 0;
        TAV::Point parentAxis;
        // Recursion delivers the parent's spot already placed and turned in the world, so the
        // steps below add only this object's part.
        pAttach->m_pParent->GetSpotLoc((m_enumFlags & efRoot) ? -1 : pAttach->m_nSpot, pos, nParentAngle, parentAxis);
        const AttachOffset* pOffset = pAttach->m_pOffset;
        if (pOffset && (pOffset->m_values[0] || pOffset->m_values[1] || pOffset->m_values[2])) {
            // The offset is given in the frame of the parent's spot and must be turned with it
            // before being added.
            const TAV::Point r = RotatePoint(parentAxis, nParentAngle,
                                        TAV::Point(pOffset->m_values[0], pOffset->m_values[1], pOffset->m_values[2]));
            // An invalid height is a marker, not a number; adding to it would turn it into an
            // ordinary height.
            pos = TAV::Point(pos.x + r.x, pos.y + r.y, pos.z == TAV::nInvalidZ ? pos.z : pos.z + r.z);
        }
        if (m_gameFlags & gofLockedOrientation) {
            nAngle = m_angle;
            axis = TAV::Point(m_axis[0], m_axis[1], m_axis[2]);
        } else {
            // The spot's rotation is already contained in the parent's result, so only the
            // object's own turn is composed.
            const TAV::Rotation16 r =
                Compose(Rot16(parentAxis, nParentAngle), Rot16(GetInterpolatedAxis(nTime), GetInterpolatedAngle(nTime)));
            nAngle = r.angle;
            axis = TAV::Point(r.x, r.y, r.z);
            if (pOffset && (pOffset->m_values[3] || pOffset->m_values[4] || pOffset->m_values[5])) {
                const TAV::Point resolved = axis;
                TAV::ComposeRotation(resolved, pOffset->m_values[6], nAngle, axis,
                                     TAV::Point(pOffset->m_values[3], pOffset->m_values[4], pOffset->m_values[5]),
                                     r.angle);
            }
        }
        // On the ground the inherited height is dropped, and the object's own z, if valid, counts
        // as height above the terrain.
        if (m_gameFlags & gofOnGround)
            pos.z = ComputeGroundZ(pos) + (m_ptPos.z != TAV::nInvalidZ ? m_ptPos.z : 0);
    } else {
        pos = GetVisualPos();
        if (IsInvalidPos(pos))
            pos = TAV::Point(0, 0, 0);
        nAngle = GetVisualAngle(nTime);
        axis = GetVisualAxis(nTime);
    }
    if (nSpot < 0 || !m_pEntity)
        return;
    // Up to here the outputs describe the object itself. Its spot is now mirrored, scaled in
    // percent and turned by that rotation; an invalid local height counts as 0.
    TAV::Point local = MirrorLocal(m_pEntity->GetAttachPos(nSpot));
    const int64_t nScale = GetEffectiveScale();
    local = TAV::Point(int32_t(local.x * nScale / 100), int32_t(local.y * nScale / 100),
                       local.z == TAV::nInvalidZ ? 0 : int32_t(local.z * nScale / 100));
    const TAV::Point r = RotatePoint(axis, nAngle, local);
    pos = TAV::Point(pos.x + r.x, pos.y + r.y, pos.z == TAV::nInvalidZ ? pos.z : pos.z + r.z);
    // Composed after the position is done, since the spot's offset turns with the object and not
    // with the spot's own rotation.
    const TAV::Rotation16 turned =
        Compose(Rot16(axis, nAngle), Rot16(m_pEntity->GetAttachAxis(nSpot), m_pEntity->GetAttachAngle(nSpot)));
    nAngle = turned.angle;
    axis = TAV::Point(turned.x, turned.y, turned.z);
}

int32_t GameObject::GetAttachSpot()
{
    if ((m_enumFlags & efRoot) || !(m_classFlags & cfComponentAttach))
        return 0;
    const ComponentAttach* pAttach = GetComponentAttach();
    return pAttach ? pAttach->m_nSpot : 0;
}

}  // namespace ORB
