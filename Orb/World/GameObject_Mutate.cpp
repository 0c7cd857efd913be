// Object mutations: position, rotation, scale, mirroring, enum flags, entity, attachment and leaving the map, with their surface reports, transition records and script hash reports.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Core/crVecMath.h"

#include <cmath>

namespace ORB {

namespace {

// Changes an object's place, rotation, scale, flags, entity and attachment while keeping the map,
// surfaces, transition record and attached children in agreement. The transform setters share one
// path: leave early when nothing changes, report to the script hash, open a RealmDeferral, report
// the surfaces, write the new state, and report the surfaces again. SetPos, SetAngle and SetAxis
// also keep the start values and times of running transitions, and Rotate, SetOrientation, Face3D
// and SetRotationQuat are built on the last two. The hierarchy walks need an attach tree without
// cycles, which Attach upholds.
bool ReportsHash(const GameObject* pObject)
{
    return g_bORBUpdateHash && (pObject->m_classFlags & cfSyncObject);
}

IMap* MutateCurrentMap()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

void RaiseTransformChanged(GameObject* pObject)
{
    // The whole subtree is flagged, because the children's places depend on this object's.
    pObject->SetHierarchyGameFlags(gofTransformChanged);
}

void UpdateMoving(GameObject* pObject)
{
    // Depends on the transition times, so the setters call it after those have been written or
    // cleared.
    pObject->UpdateMovingFlag(pObject->GetTransitionsEnd() != 0);
}

// Gives the object its own extension record with the current logical state as the start.
GameObjectEx* StartTransition(GameObject* pObject)
{
    GameObjectEx* pEx = pObject->GetExForWrite();
    // Only a record without a start is filled, so a running transition keeps the starts of the
    // channels the caller does not touch. Position and orientation are filled together: a pure
    // turn gets a start position equal to m_ptPos, which SetAngle and SetAxis later compare
    // against.
    if (pEx && pEx->m_ptPrevPos == TAV::ptInvalidPos) {
        pEx->m_ptPrevPos = pObject->m_ptPos;
        for (int i = 0; i < 3; ++i)
            pEx->m_PrevOrientation[i] = pObject->m_axis[i];
        pEx->m_PrevOrientation[3] = pObject->m_angle;
        pEx->m_prevPhase = pEx->m_BaseChannel.phase;
    }
    // Can be null, as pool records are when the pool is exhausted; callers test it before writing
    // a start.
    return pEx;
}

bool OrientationUnchanged(const GameObject* pObject)
{
    // Compares the transition's start with the logical rotation; equal values mean no turn would
    // be lost by clearing the record.
    const int16_t* p = pObject->m_pEx->m_PrevOrientation;
    return p[0] == pObject->m_axis[0] && p[1] == pObject->m_axis[1] && p[2] == pObject->m_axis[2] &&
           p[3] == pObject->m_angle;
}

void AddBillboardDirty(GameObject* pObject)
{
    if (IMap* pMap = MutateCurrentMap(); pMap && (pObject->m_enumFlags & efHasBillboard))
        pMap->AddBillboardDirtyPoint(pObject->m_ptPos);
}

// efRoot follows the attachment; the map keeps its copy of the flags.
void ChangeRootFlag(GameObject* pObject, bool bRoot)
{
    const uint32_t uFlags = bRoot ? pObject->m_enumFlags | efRoot : pObject->m_enumFlags & ~efRoot;
    if (uFlags == pObject->m_enumFlags)
        return;
    // The map is told while m_enumFlags still holds the old flags; the other flag changes here
    // keep the same order.
    if (IMap* pMap = MutateCurrentMap(); pMap && pObject->IsLive())
        pMap->UpdateObjectFlags(pObject, uFlags);
    pObject->m_enumFlags = uFlags;
}

// The attached children follow the object's logical place and rotation.
void ChildrenFollow(GameObject* pObject, int32_t nTime)
{
    ComponentAttach* pAttach = pObject->GetComponentAttach();
    if (!pAttach || !pAttach->m_pFirstChild)
        return;
    int32_t nAngle = pObject->m_angle;
    TAV::Point axis(pObject->m_axis[0], pObject->m_axis[1], pObject->m_axis[2]);
    // For an attached object m_angle and m_axis are relative to its parent, so the resolved
    // rotation is refreshed and handed down instead. A locked orientation does not follow the
    // parent, and its own values serve directly.
    if (pAttach->m_pParent && !(pObject->m_gameFlags & gofLockedOrientation)) {
        pObject->UpdateAttachTransform(nTime, true);
        nAngle = pAttach->m_nResolvedAngle;
        axis = TAV::Point(pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1], pAttach->m_ResolvedAxis[2]);
    }
    pObject->MoveAttachedChildren(nTime, pObject->m_ptPos, nAngle, axis);
}

// Flags that decide whether and how the object's surfaces count; setting or clearing one makes the
// flag setters rework the surfaces.
constexpr uint32_t kSurfaceFlags = efVisible | efWalkable | efBlockPass;

// {w, x, y, z} of the integer bridges to and from {x, y, z, w} of the float family.
TAV::Quat ToXYZW(const TAV::Quat& q)
{
    // Moves w from the front to the back: the identity {1, 0, 0, 0} becomes {0, 0, 0, 1}.
    return TAV::Quat{{q.v[1], q.v[2], q.v[3], q.v[0]}};
}
TAV::Quat ToWXYZ(const TAV::Quat& q)
{
    return TAV::Quat{{q.v[3], q.v[0], q.v[1], q.v[2]}};
}

// Scratch triangles of SetSurfacesTerrainType; used under the script lock.
SurfaceTriangleLists& TerrainTypeScratch()
{
    static SurfaceTriangleLists s_lists;
    return s_lists;
}

}  // namespace

void GameObject::ClearTransitionData()
{
    // Without a record of its own the object points at the shared default, which must not be
    // written.
    if (!HasOwnEx())
        return;
    GameObjectEx* pEx = m_pEx;
    // The invalid start position is what StartTransition takes as "no start yet". Colour and
    // opacity fades in the same record are left running.
    pEx->m_ptPrevPos = TAV::ptInvalidPos;
    pEx->m_PrevOrientation[0] = 0;
    pEx->m_PrevOrientation[1] = 0;
    pEx->m_PrevOrientation[2] = 4096;
    pEx->m_PrevOrientation[3] = 0;
    pEx->m_timePos = pEx->m_timePosDelta = 0;
    pEx->m_timeAngle = pEx->m_timeAngleDelta = 0;
    pEx->m_timeAxis = pEx->m_timeAxisDelta = 0;
    pEx->m_prevPhase = 0;
}

// Moves the object to ptNew, gliding from nStart over nDuration ms or jumping when that is 0 or
// less. The logical position changes at once in both cases; only the shown position lags behind,
// through the extension record.
void GameObject::SetPos(const TAV::Point& ptNew, int32_t nStart, int32_t nDuration)
{
    int32_t d = nDuration < 0 ? 0 : nDuration;
    // The same position still has work to do while a transition runs, since a call with no
    // duration must end the movement.
    if (ptNew == m_ptPos && d == 0 && !HasTransitionData())
        return;
    // There is no path to glide along to a place off the map.
    if (ptNew == TAV::ptInvalidPos)
        d = 0;
    if (ReportsHash(this))
        NetUpdateHash("setpos", this, {ptNew.x, ptNew.y, ptNew.z, d});
    RealmDeferral deferral;
    // Reports the surfaces at the old place; the call at the end reports them at the new one. Both
    // are needed, or one of the two places would keep stale surfaces.
    InvalidateSurfaces();
    bool bClear = false;
    if (d > 0) {
        const bool bHad = HasTransitionData();
        GameObjectEx* pEx = StartTransition(this);
        if (pEx) {
            // A redirected move starts from where the object is seen at nStart, so it does not
            // jump. Without ease, a move from x 0 to 100 over 1000 ms that is redirected after 400
            // ms starts again at 40.
            if (bHad) {
                TAV::Point start = GetVisualPosAt(nStart);
                // With a target of unset z the start is made unset too, so both ends are treated
                // alike.
                if (ptNew.z == TAV::nInvalidZ)
                    start.z = TAV::nInvalidZ;
                pEx->m_ptPrevPos = start;
            }
            pEx->m_prevPhase = pEx->m_BaseChannel.phase;
            // Only eased moves need their length. Unset heights are replaced by the ground's on
            // copies, so the stored start and target stay unset.
            if (pEx->m_ease != 0) {
                TAV::Point a = pEx->m_ptPrevPos, b = ptNew;
                if (a.z == TAV::nInvalidZ)
                    a.z = ComputeGroundZ(a);
                if (b.z == TAV::nInvalidZ)
                    b.z = ComputeGroundZ(b);
                pEx->m_moveLength = int32_t(TAV::Point::Dist(a, b));
            }
        }
    } else if (HasTransitionData()) {
        // A jump with no turn in progress needs no record any more. Otherwise the start is set to
        // the new place, so the position rests there while the turn runs on.
        if (OrientationUnchanged(this)) {
            bClear = true;
        } else {
            m_pEx->m_ptPrevPos = ptNew;
            m_pEx->m_prevPhase = m_pEx->m_BaseChannel.phase;
        }
    }
    // MoveObject must run while m_ptPos still holds the old place, which is overwritten next.
    if (IMap* pMap = MutateCurrentMap(); pMap && IsLive())
        pMap->MoveObject(this, ptNew);
    m_ptPos = ptNew;
    // The remembered ground height belonged to the old place.
    m_zGround = TAV::nInvalidZ;
    SetGameFlags(gofTransformChanged);
    if (bClear)
        ClearTransitionData();
    // Tested afresh, because the record may have been created or cleared above.
    if (HasTransitionData()) {
        m_pEx->m_timePos = nStart;
        m_pEx->m_timePosDelta = d;
    }
    UpdateMoving(this);
    RaiseTransformChanged(this);
    // Comes after the times are stored, as MoveAttachedChildren derives the children's duration
    // from the end of this object's transitions.
    ChildrenFollow(this, nStart);
    InvalidateSurfaces();
}

void GameObject::SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration)
{
    const int32_t d = nDuration < 0 ? 0 : nDuration;
    // Brings the angle into 0..21599 arc-minutes, which fits the 16-bit field: 27000 becomes 5400,
    // and -5400 becomes 16200.
    int32_t nNorm = nAngle % 21600;
    if (nNorm < 0)
        nNorm += 21600;
    if (nNorm == m_angle && !HasTransitionData())
        return;
    if (ReportsHash(this))
        NetUpdateHash("setangle", this, {nAngle});
    RealmDeferral deferral;
    InvalidateSurfaces();
    bool bClear = false;
    if (d > 0) {
        const ComponentAttach* pAttach = GetComponentAttach();
        // A child that is not a root stores its angle relative to the parent, so the start is
        // taken from its own interpolated angle; the visual one would mix in the parent's turn.
        const bool bNonRoot = pAttach && pAttach->m_pParent && !(m_enumFlags & efRoot);
        const int32_t nAtStart = bNonRoot ? GetInterpolatedAngle(nStart) : GetVisualAngle(nStart);
        if (GameObjectEx* pEx = StartTransition(this))
            pEx->m_PrevOrientation[3] = int16_t(nAtStart);
    } else if (HasTransitionData()) {
        const int16_t* p = m_pEx->m_PrevOrientation;
        // The record goes only when neither the position nor the axis is still under way.
        // Otherwise the start angle is set to the target, which holds the angle still while the
        // others finish.
        if (m_pEx->m_ptPrevPos == m_ptPos && p[0] == m_axis[0] && p[1] == m_axis[1] && p[2] == m_axis[2])
            bClear = true;
        else
            m_pEx->m_PrevOrientation[3] = int16_t(nNorm);
    }
    m_angle = int16_t(nNorm);
    RaiseTransformChanged(this);
    AddBillboardDirty(this);
    if (bClear)
        ClearTransitionData();
    if (HasTransitionData()) {
        m_pEx->m_timeAngle = nStart;
        m_pEx->m_timeAngleDelta = d;
    }
    UpdateMoving(this);
    ChildrenFollow(this, nStart);
    InvalidateSurfaces();
}

void GameObject::SetAxis(const TAV::Point& axisIn, int32_t nStart, int32_t nDuration)
{
    const int32_t d = nDuration < 0 ? 0 : nDuration;
    // Compares the axis as passed in, before its length is set, so a parallel axis of another
    // length does not leave here.
    if (axisIn == TAV::Point(m_axis[0], m_axis[1], m_axis[2]) && !HasTransitionData())
        return;
    if (ReportsHash(this))
        NetUpdateHash("setaxis", this, {axisIn.x, axisIn.y, axisIn.z});
    TAV::Point axis = axisIn;
    // A zero axis has no direction and becomes the vertical. Others are brought to the fixed-point
    // length, so (10, 0, 0) becomes (4096, 0, 0).
    if (axis == TAV::Point(0, 0, 0))
        axis = TAV::Point(0, 0, 4096);
    else if (axis != TAV::Point(0, 0, 4096))
        axis.SetLen(4096);
    RealmDeferral deferral;
    InvalidateSurfaces();
    bool bClear = false;
    if (d > 0) {
        // Read before StartTransition and before m_axis changes, so that it still describes the
        // rotation being replaced.
        const TAV::Point atStart = GetVisualAxis(nStart);
        if (GameObjectEx* pEx = StartTransition(this)) {
            pEx->m_PrevOrientation[0] = int16_t(atStart.x);
            pEx->m_PrevOrientation[1] = int16_t(atStart.y);
            pEx->m_PrevOrientation[2] = int16_t(atStart.z);
        }
    } else if (HasTransitionData()) {
        // As in SetAngle, clearing is allowed only when the other two channels, here position and
        // angle, have nothing left to run.
        if (m_pEx->m_ptPrevPos == m_ptPos && m_pEx->m_PrevOrientation[3] == m_angle)
            bClear = true;
        else
            for (int i = 0; i < 3; ++i)
                m_pEx->m_PrevOrientation[i] = int16_t(i == 0 ? axis.x : i == 1 ? axis.y : axis.z);
    }
    m_axis[0] = int16_t(axis.x);
    m_axis[1] = int16_t(axis.y);
    m_axis[2] = int16_t(axis.z);
    RaiseTransformChanged(this);
    AddBillboardDirty(this);
    if (bClear)
        ClearTransitionData();
    if (HasTransitionData()) {
        m_pEx->m_timeAxis = nStart;
        m_pEx->m_timeAxisDelta = d;
    }
    UpdateMoving(this);
    ChildrenFollow(this, nStart);
    InvalidateSurfaces();
}

void GameObject::SetScale(int32_t nScale)
{
    if (nScale == m_scale)
        return;
    if (ReportsHash(this))
        NetUpdateHash("set scale", this, {nScale});
    RealmDeferral deferral;
    InvalidateSurfaces();
    RaiseTransformChanged(this);
    // Written between the two surface reports, so the first sees the old size and the second the
    // new.
    m_scale = uint16_t(nScale);
    AddBillboardDirty(this);
    InvalidateSurfaces();
    // The resolved scale is brought up to date before the fade distances, which depend on scale;
    // Attach keeps this order too.
    UpdateResolvedScale();
    GenerateFadeDistances();
    if (GetComponentPath())
        GetEngineServices().Movement().RescaleMovement(this);
}

void GameObject::SetMirrored(bool bMirrored)
{
    if (((m_gameFlags & gofMirrored) != 0) == bMirrored)
        return;
    if (ReportsHash(this))
        NetUpdateHashFlag("setmirrored", this, bMirrored);
    RealmDeferral deferral;
    InvalidateSurfaces();
    if (bMirrored)
        SetGameFlags(gofMirrored);
    else
        ClearGameFlags(gofMirrored);
    RaiseTransformChanged(this);
    InvalidateSurfaces();
    // The children's spots flip in y with the parent, so they must be placed again although the
    // parent has not moved.
    ChildrenFollow(this, GetTime());
}

// Hangs pChild on spot nSpot of pParent and returns null on success or an error text. Both objects
// need the attach block. A child that already has a parent is detached from it first, and a call
// that names the present parent and spot changes nothing.
const char* GameObject::Attach(GameObject* pChild, GameObject* pParent, int32_t nSpot)
{
    if (!pChild)
        return TAV::g_szErrInvalidParameter;
    ComponentAttach* pChildAttach = pChild->GetComponentAttach();
    ComponentAttach* pParentAttach = pParent ? pParent->GetComponentAttach() : nullptr;
    if (!pChildAttach || !pParentAttach)
        return TAV::g_szErrFailed;
    if (pChildAttach->m_pParent == pParent && pChildAttach->m_nSpot == nSpot)
        return nullptr;
    // A parent inside the child's own subtree would close a loop that every hierarchy walk
    // follows for ever.
    for (GameObject* p = pParent; p; p = p->GetComponentAttach() ? p->GetComponentAttach()->m_pParent : nullptr)
        if (p == pChild)
            return TAV::g_szErrFailed;
    RealmDeferral deferral;
    pChild->InvalidateSurfaces();
    // Must come before the links are rewritten: Detach unlinks the child from the old parent's
    // list through m_pNextSibling.
    if (pChildAttach->m_pParent)
        pChild->Detach(pChildAttach->m_pParent);
    if (ReportsHash(pParent) && ReportsHash(pChild))
        NetUpdateHash("attach", pParent, {}, pChild->m_pClass ? pChild->m_pClass->m_Name.c_str() : "");
    pChildAttach->m_pParent = pParent;
    pChildAttach->m_nSpot = nSpot;
    if (pParent->m_pEntity && !pParent->m_pEntity->GetAttachBone(nSpot).IsEmpty())
        pChild->SetGameFlags(gofBoneSpot);
    else
        pChild->ClearGameFlags(gofBoneSpot);
    pChild->SetGameFlags(gofOnSpot);
    ChangeRootFlag(pChild, false);
    RaiseTransformChanged(pChild);
    // Needs m_pParent in place, since the resolved scale takes in the parent's.
    pChild->UpdateResolvedScale();
    pChild->GenerateFadeDistances();
    // The child goes to the head of the list, so walks meet the newest child first.
    pChildAttach->m_pNextSibling = pParentAttach->m_pFirstChild;
    pParentAttach->m_pFirstChild = pChild;
    // With the parent off the map there is no spot to stand on, and the child keeps its position
    // and rotation for now.
    if (pParent->m_ptPos != TAV::ptInvalidPos) {
        TAV::Point pos = pParent->GetSpotVisualPos(nSpot);
        if (pChild->m_gameFlags & gofOnGround)
            pos.z = TAV::nInvalidZ;
        pChild->SetPosImmediate(pos);
        const int32_t nTime = pParent->GetTime();
        // Clears the child's own turn, leaving it with the rotation of the parent and spot. An
        // angle it had before attaching is lost.
        pChild->SetAxis(TAV::Point(0, 0, 4096), nTime, 0);
        pChild->SetAngle(0, nTime, 0);
    }
    return nullptr;
}

void GameObject::Detach(GameObject* pParent)
{
    ComponentAttach* pAttach = GetComponentAttach();
    ComponentAttach* pParentAttach = pParent ? pParent->GetComponentAttach() : nullptr;
    if (!pAttach || !pParentAttach)
        return;
    // Walks the links rather than the objects, so the head of the list and a later sibling are
    // unlinked in the same way. If pParent does not hold this object, nothing is changed.
    GameObject** pp = &pParentAttach->m_pFirstChild;
    while (*pp && *pp != this)
        pp = &(*pp)->GetComponentAttach()->m_pNextSibling;
    if (!*pp)
        return;
    // Where the object stands now, before it loses its parent.
    TAV::Point pos, axis;
    int32_t nAngle = 0;
    const int32_t nTime = GetTime();
    // The world place and rotation depend on the parent link, so they are read before it is cut
    // and written back as the object's own below.
    if (IsLive()) {
        UpdateAttachTransform(nTime, true);
        pos = GetVisualPosAt(nTime);
        nAngle = GetVisualAngle(nTime);
        axis = GetVisualAxis(nTime);
    }
    *pp = pAttach->m_pNextSibling;
    pAttach->m_pParent = nullptr;
    pAttach->m_pNextSibling = nullptr;
    pAttach->m_nSpot = -1;
    ClearGameFlags(gofBoneSpot);
    SetGameFlags(gofOnSpot);
    ChangeRootFlag(this, true);
    RaiseTransformChanged(this);
    // The offset belongs to the attachment and returns to the pool with it.
    delete pAttach->m_pOffset;
    pAttach->m_pOffset = nullptr;
    // An object that is no longer live is only unlinked; its position and rotation are not
    // restored.
    if (!IsLive())
        return;
    GenerateFadeDistances();
    RealmDeferral deferral;
    if (m_gameFlags & gofOnGround)
        pos.z = TAV::nInvalidZ;
    // Position, axis and angle now hold world values, so the object stays where it was seen; one
    // standing on the ground gives up its height.
    SetPosImmediate(pos);
    SetAxis(axis, nTime, 0);
    SetAngle(nAngle, nTime, 0);
}

void GameObject::DetachFromParent()
{
    if (GameObject* pParent = AttachParentOf(this))
        Detach(pParent);
}

void GameObject::Rotate(const TAV::Point& axis, int32_t nAngle, int32_t nTime, int32_t nDuration)
{
    const ComponentAttach* pAttach = GetComponentAttach();
    // An attached object turns from its resolved axis, since its own m_axis is only relative to
    // the parent.
    const TAV::Point current = pAttach && pAttach->m_pParent
                                   ? TAV::Point(pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1],
                                                pAttach->m_ResolvedAxis[2])
                                   : TAV::Point(m_axis[0], m_axis[1], m_axis[2]);
    int32_t nOutAngle = 0;
    TAV::Point outAxis;
    TAV::ComposeRotation(axis, GetAngle(), nOutAngle, outAxis, current, nAngle);
    // One deferral spans both setters, so the surfaces are rebuilt after axis and angle agree and
    // not for the state in between.
    RealmDeferral deferral;
    SetAxis(outAxis, nTime, nDuration);
    SetAngle(nOutAngle, nTime, nDuration);
}

void GameObject::SetOrientation(const TAV::Point& normalIn, int32_t nAngle, int32_t nDuration)
{
    TAV::Point n = normalIn;
    // A normal without z is taken as lying flat, and its length is set in x and y alone.
    if (n.z == TAV::nInvalidZ)
        n.SetLen2D(4096);
    else
        n.SetLen(4096);
    // The bisector of the normal and straight up: half a turn about it stands up on the normal.
    TAV::Point half(n.x / 2, n.y / 2, n.z == TAV::nInvalidZ ? TAV::nInvalidZ : (n.z + 4096) / 2);
    // A normal pointing straight down, (0, 0, -4096), gives a zero bisector. Any horizontal axis
    // then turns the object upside down, and y is taken.
    if (half.x == 0 && half.y == 0 && (half.z == 0 || half.z == TAV::nInvalidZ))
        half = TAV::Point(0, 4096, 0);
    int32_t nOutAngle = 0;
    TAV::Point outAxis;
    // Combines two half turns, 10800 arc-minutes each, with nAngle added. For a normal pointing
    // straight up both are about the vertical and sum to 21600 + nAngle, a full turn plus nAngle.
    TAV::ComposeRotation(half, nAngle + 10800, nOutAngle, outAxis, TAV::Point(0, 0, 4096), 10800);
    const int32_t nTime = GetTime();
    RealmDeferral deferral;
    SetAxis(outAxis, nTime, nDuration);
    SetAngle(nOutAngle, nTime, nDuration);
}

void GameObject::Face3D(const TAV::Point& target, int32_t nDuration)
{
    const TAV::Point here = GetVisualPos();
    TAV::Point d(target.x - here.x, target.y - here.y,
                 target.z == TAV::nInvalidZ || here.z == TAV::nInvalidZ ? TAV::nInvalidZ : target.z - here.z);
    // The target is where the object stands, so there is no direction to face and the rotation
    // stays.
    if (d.x == 0 && d.y == 0 && (d.z == 0 || d.z == TAV::nInvalidZ))
        return;
    // The fixed length of 1000 lets d.z serve as the sine of the elevation in thousandths.
    d.SetLen(1000);
    int32_t nYaw = TAV::Atan2(d.y, d.x) % 21600;
    if (nYaw < 0)
        nYaw += 21600;
    const int32_t nTime = GetTime();
    RealmDeferral deferral;
    // The yaw is set at once on an upright axis, because the side axis below is taken from the
    // object as it then stands.
    SetAxis(TAV::Point(0, 0, 4096), nTime, 0);
    SetAngle(nYaw, nTime, 0);
    // Rescales the sine to 4096 for one: d.z 500 gives 2048, a half. An unset height counts as
    // level.
    const int32_t nSine = d.z == TAV::nInvalidZ ? 0 : int32_t(int64_t(d.z) * 4096 / 1000);
    int32_t nPitch = -TAV::Asin(nSine) % 21600;
    if (nPitch < 0)
        nPitch += 21600;
    // A point 1000 units along the local y axis, less the object's place, gives the sideways axis
    // to pitch about.
    const TAV::Point side = LocalToWorld(TAV::Point(0, 1000, 0));
    const TAV::Point sideAxis(side.x - here.x, side.y - here.y,
                              side.z == TAV::nInvalidZ || here.z == TAV::nInvalidZ ? 0 : side.z - here.z);
    // Only this last turn takes nDuration.
    Rotate(sideAxis, nPitch, nTime, nDuration);
}

void GameObject::SetRotationQuat(const TAV::Quat& q, int32_t nTime)
{
    TAV::Point axis;
    int32_t nAngle = 0;
    TAV::QuatToAxisAngle(q, axis, nAngle);
    RealmDeferral deferral;
    SetAxis(axis, nTime, 0);
    SetAngle(nAngle, nTime, 0);
}

void GameObject::SetEnumFlags(uint32_t uFlags)
{
    // Only bits that are not yet set count, so repeating a call does no work.
    const uint32_t uNew = uFlags & ~m_enumFlags;
    if (uNew == 0)
        return;
    if (g_bORBUpdateHash && (uNew & (efResting | efDestlock)))
        NetUpdateHash("SetEnumFlags", nullptr, {int32_t(uNew), int32_t(uNew & (efResting | efDestlock))});
    if (IMap* pMap = MutateCurrentMap(); pMap && IsLive())
        pMap->UpdateObjectFlags(this, m_enumFlags | uNew);
    m_enumFlags |= uNew;
    // Runs after the flags are stored, because ApplySurfaces drops the pass and walk kinds of an
    // object whose flags lack them.
    if (uNew & kSurfaceFlags) {
        InvalidateSurfaces();
        ApplySurfaces(kSurfAll);
    }
    if (IMap* pMap = MutateCurrentMap(); pMap && (uNew & efVisibleOnMinimap) && m_ptPos != TAV::ptInvalidPos)
        pMap->AddMinimapDirtyPoint(m_ptPos);
}

void GameObject::ClearEnumFlags(uint32_t uFlags)
{
    const uint32_t uCleared = uFlags & m_enumFlags;
    if (uCleared == 0)
        return;
    IMap* pMap = MutateCurrentMap();
    // Clearing needs the opposite order from SetEnumFlags: surfaces are handled first and the
    // flags go afterwards.
    if ((uCleared & kSurfaceFlags) && m_ptPos != TAV::ptInvalidPos) {
        RealmDeferral deferral;
        // Reported while the flags still let the surfaces through; the rebuild at the end of
        // the deferral sees them gone.
        InvalidateSurfaces();
        ApplySurfaces(kSurfAll);
        if (pMap && IsLive())
            pMap->UpdateObjectFlags(this, m_enumFlags & ~uCleared);
        m_enumFlags &= ~uCleared;
    } else {
        if (pMap && IsLive())
            pMap->UpdateObjectFlags(this, m_enumFlags & ~uCleared);
        m_enumFlags &= ~uCleared;
        // Off the map there is no place to report, so the cached surfaces are simply dropped and
        // cannot outlive the flags.
        if (uCleared & kSurfaceFlags)
            if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Remove(this);
    }
    if (pMap && (uCleared & efVisibleOnMinimap) && m_ptPos != TAV::ptInvalidPos)
        pMap->AddMinimapDirtyPoint(m_ptPos);
}

void GameObject::SetHierarchyEnumFlags(uint32_t uFlags)
{
    // The deferral opened here spans the whole subtree, so the flags of all children are set
    // before it ends.
    RealmDeferral deferral;
    SetEnumFlags(uFlags);
    if (ComponentAttach* pAttach = GetComponentAttach()) {
        AttachWalkGuard guard;
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->SetHierarchyEnumFlags(uFlags);
    }
}

void GameObject::ClearHierarchyEnumFlags(uint32_t uFlags)
{
    RealmDeferral deferral;
    ClearEnumFlags(uFlags);
    if (ComponentAttach* pAttach = GetComponentAttach()) {
        AttachWalkGuard guard;
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->ClearHierarchyEnumFlags(uFlags);
    }
}

void GameObject::SetEntity(Entity* pEntity)
{
    // Only an exchange of one entity for another is reported; giving a first entity or taking the
    // last away is not.
    const bool bReport = GameSession::GetRealm() && m_pEntity && pEntity;
    RealmDeferral deferral;
    if (bReport)
        InvalidateSurfaces();
    // Another entity has other surfaces, whether or not the change is reported.
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Remove(this);
    Entity* pOld = m_pEntity;
    m_pEntity = pEntity;
    // Needs the old entity as well, because the children's spots are matched by their old names.
    ReassignAttachSpots(m_state, pEntity, pOld);
    if (bReport)
        InvalidateSurfaces();
}

void GameObject::ChangeEntity(TAV::StrID name)
{
    if (name.IsEmpty()) {
        SetEntity(nullptr);
        return;
    }
    Entity* pEntity = FindEntity(name);
    // An unknown name gives the error entity; only an empty name leaves the object without one.
    SetEntity(pEntity ? pEntity : GetErrorEntity());
}

void GameObject::DetachFromMap()
{
    if (ReportsHash(this))
        NetUpdateHash("detach from map", this, {});
    // The children leave the map too but stay attached, so the tree can be placed again as a
    // whole.
    if (ComponentAttach* pAttach = GetComponentAttach()) {
        AttachWalkGuard guard;
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->DetachFromMap();
    }
    if (IMap* pMap = MutateCurrentMap(); pMap && IsLive())
        pMap->MoveObject(this, TAV::ptInvalidPos);
    m_ptPos = TAV::ptInvalidPos;
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Remove(this);
    // A running move would have no end point any more, so the transition is dropped and the moving
    // flag with it.
    ClearTransitionData();
    ClearGameFlags(gofMoving);
}

// Gives the terrain under the object's surfaces one type and returns the box of the triangles for
// the caller to report; without a realm the box is empty. Unlike ApplySurfaces, it passes the mask
// on to the collection.
TAV::Box GameObject::SetSurfacesTerrainType(uint32_t uMask, int32_t nTerrainType)
{
    TAV::Box box = Realm::EmptyBox();
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return box;
    SurfaceTriangleLists& lists = TerrainTypeScratch();
    lists.Clear();
    uint8_t uCounter = 0;
    CollectSurfaceTriangles(box, lists, uMask, uCounter, false);
    // A negative type becomes -1; others keep their low byte, so 300 is applied as 44.
    const int32_t nType = nTerrainType < 0 ? -1 : nTerrainType & 0xFF;
    for (int nKind = 0; nKind < kSurfaceListCount; ++nKind)
        if (lists.m_Counts[nKind] > 0)
            pRealm->GetTerrain()->ApplyTypeSurfaces(lists.m_Points[nKind].data(), lists.m_Counts[nKind], nType);
    return box;
}

void RotateObjectsAroundCenter(const TAV::Quat& q, const std::vector<GameObject*>& objects, const TAV::Point& centreIn)
{
    // The first component is w, the cosine of half the angle, so a value within 0.000001 of 1 is
    // no turn.
    if (objects.empty() || std::fabs(q.v[0] - 1.0f) <= 0.000001f)
        return;
    Realm* pRealm = GameSession::GetRealm();
    RealmDeferral deferral;
    TAV::Point centre = centreIn;
    // A centre without z is put on the terrain, since the turn may tilt and needs a real height.
    if (centre.z == TAV::nInvalidZ && pRealm)
        centre.z = pRealm->GetTerrain()->GetHeight(centre);
    TAV::Box dirty = Realm::EmptyBox();
    for (GameObject* pObject : objects) {
        const int32_t nTime = pObject->GetTime();
        const TAV::Point p = pObject->GetVisualPosAt(nTime);
        if (p == TAV::ptInvalidPos)
            continue;
        // Resets the type under the object's old place; this must precede the turn and the move,
        // after which the triangles lie elsewhere.
        dirty.AddBox(pObject->SetSurfacesTerrainType(kSurfTerrain, -1));
        TAV::Quat turned =
            ToWXYZ(TAV::NormalizeQuat(TAV::QuatMultiply(ToXYZW(pObject->GetRotationQuat()), ToXYZW(q))));
        pObject->SetRotationQuat(turned, nTime);
        // Turns the offset from the centre, not the position: half a turn about a vertical axis at
        // (100, 100) takes (150, 100) to (50, 100).
        const TAV::Point rel(p.x - centre.x, p.y - centre.y, p.z == TAV::nInvalidZ ? 0 : p.z - centre.z);
        TAV::Point r;
        TAV::RotatePointByQuat(r, rel, q);
        // An object with unset z stays that way; it moves in x and y and does not take the
        // computed height.
        const bool bOwnZ = pObject->m_ptPos.z != TAV::nInvalidZ;
        pObject->SetPos(TAV::Point(r.x + centre.x, r.y + centre.y, bOwnZ ? r.z + centre.z : TAV::nInvalidZ), nTime, 0);
    }
    // One report covers the old places of all objects, gathered in the box as the loop went.
    if (pRealm)
        pRealm->OnTerrainChanged(dirty, kSurfAll);
}

}  // namespace ORB
