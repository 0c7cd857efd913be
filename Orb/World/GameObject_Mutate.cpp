// Object mutations: position, angle, axis, scale, mirroring and attachment, with their surface reports, transition records and script hash reports.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/crError.h"

namespace ORB {

namespace {

bool ReportsHash(const GameObject* pObject)
{
    return g_bORBUpdateHash && (pObject->m_classFlags & cfSyncObject);
}

IMap* CurrentMap()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

void RaiseTransformChanged(GameObject* pObject)
{
    pObject->SetHierarchyGameFlags(gofTransformChanged);
}

void UpdateMoving(GameObject* pObject)
{
    pObject->UpdateMovingFlag(pObject->GetTransitionsEnd() != 0);
}

// Gives the object its own extension record with the current logical state as the start.
GameObjectEx* StartTransition(GameObject* pObject)
{
    GameObjectEx* pEx = pObject->GetExForWrite();
    if (pEx && pEx->m_ptPrevPos == TAV::ptInvalidPos) {
        pEx->m_ptPrevPos = pObject->m_ptPos;
        for (int i = 0; i < 3; ++i)
            pEx->m_PrevOrientation[i] = pObject->m_axis[i];
        pEx->m_PrevOrientation[3] = pObject->m_angle;
        pEx->m_prevPhase = pEx->m_BaseChannel.phase;
    }
    return pEx;
}

bool OrientationUnchanged(const GameObject* pObject)
{
    const int16_t* p = pObject->m_pEx->m_PrevOrientation;
    return p[0] == pObject->m_axis[0] && p[1] == pObject->m_axis[1] && p[2] == pObject->m_axis[2] &&
           p[3] == pObject->m_angle;
}

void AddBillboardDirty(GameObject* pObject)
{
    if (IMap* pMap = CurrentMap(); pMap && (pObject->m_enumFlags & efHasBillboard))
        pMap->AddBillboardDirtyPoint(pObject->m_ptPos);
}

// efRoot follows the attachment; the map keeps its copy of the flags.
void ChangeRootFlag(GameObject* pObject, bool bRoot)
{
    const uint32_t uFlags = bRoot ? pObject->m_enumFlags | efRoot : pObject->m_enumFlags & ~efRoot;
    if (uFlags == pObject->m_enumFlags)
        return;
    if (IMap* pMap = CurrentMap(); pMap && pObject->IsLive())
        pMap->UpdateObjectFlags(pObject, uFlags);
    pObject->m_enumFlags = uFlags;
}

}  // namespace

void GameObject::InvalidateSurfaces()
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !m_pEntity || m_ptPos == TAV::ptInvalidPos)
        return;
    TAV::Box local;
    const uint32_t uKinds = m_pEntity->GetSurfacesBBox(m_state, 0xFFFFFFFF, local);
    if (uKinds == 0 || local.IsEmpty())
        return;
    pRealm->OnTerrainChanged(LocalBoxToWorld(local), uKinds);
}

void GameObject::ClearTransitionData()
{
    if (!HasOwnEx())
        return;
    GameObjectEx* pEx = m_pEx;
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

void GameObject::SetPos(const TAV::Point& ptNew, int32_t nStart, int32_t nDuration)
{
    int32_t d = nDuration < 0 ? 0 : nDuration;
    if (ptNew == m_ptPos && d == 0 && !HasTransitionData())
        return;
    if (ptNew == TAV::ptInvalidPos)
        d = 0;
    if (ReportsHash(this))
        NetUpdateHash("setpos", this, {ptNew.x, ptNew.y, ptNew.z, d});
    RealmDeferral deferral;
    InvalidateSurfaces();
    bool bClear = false;
    if (d > 0) {
        const bool bHad = HasTransitionData();
        GameObjectEx* pEx = StartTransition(this);
        if (pEx) {
            if (bHad) {
                TAV::Point start = GetVisualPosAt(nStart);
                if (ptNew.z == TAV::nInvalidZ)
                    start.z = TAV::nInvalidZ;
                pEx->m_ptPrevPos = start;
            }
            pEx->m_prevPhase = pEx->m_BaseChannel.phase;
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
        if (OrientationUnchanged(this)) {
            bClear = true;
        } else {
            m_pEx->m_ptPrevPos = ptNew;
            m_pEx->m_prevPhase = m_pEx->m_BaseChannel.phase;
        }
    }
    if (IMap* pMap = CurrentMap(); pMap && IsLive())
        pMap->MoveObject(this, ptNew);
    m_ptPos = ptNew;
    m_zGround = TAV::nInvalidZ;
    SetGameFlags(gofTransformChanged);
    if (bClear)
        ClearTransitionData();
    if (HasTransitionData()) {
        m_pEx->m_timePos = nStart;
        m_pEx->m_timePosDelta = d;
    }
    UpdateMoving(this);
    RaiseTransformChanged(this);
    InvalidateSurfaces();
}

void GameObject::SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration)
{
    const int32_t d = nDuration < 0 ? 0 : nDuration;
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
        const bool bNonRoot = pAttach && pAttach->m_pParent && !(m_enumFlags & efRoot);
        const int32_t nAtStart = bNonRoot ? GetInterpolatedAngle(nStart) : GetVisualAngle(nStart);
        if (GameObjectEx* pEx = StartTransition(this))
            pEx->m_PrevOrientation[3] = int16_t(nAtStart);
    } else if (HasTransitionData()) {
        const int16_t* p = m_pEx->m_PrevOrientation;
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
    InvalidateSurfaces();
}

void GameObject::SetAxis(const TAV::Point& axisIn, int32_t nStart, int32_t nDuration)
{
    const int32_t d = nDuration < 0 ? 0 : nDuration;
    if (axisIn == TAV::Point(m_axis[0], m_axis[1], m_axis[2]) && !HasTransitionData())
        return;
    if (ReportsHash(this))
        NetUpdateHash("setaxis", this, {axisIn.x, axisIn.y, axisIn.z});
    TAV::Point axis = axisIn;
    if (axis == TAV::Point(0, 0, 0))
        axis = TAV::Point(0, 0, 4096);
    else if (axis != TAV::Point(0, 0, 4096))
        axis.SetLen(4096);
    RealmDeferral deferral;
    InvalidateSurfaces();
    bool bClear = false;
    if (d > 0) {
        const TAV::Point atStart = GetVisualAxis(nStart);
        if (GameObjectEx* pEx = StartTransition(this)) {
            pEx->m_PrevOrientation[0] = int16_t(atStart.x);
            pEx->m_PrevOrientation[1] = int16_t(atStart.y);
            pEx->m_PrevOrientation[2] = int16_t(atStart.z);
        }
    } else if (HasTransitionData()) {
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
    m_scale = uint16_t(nScale);
    AddBillboardDirty(this);
    InvalidateSurfaces();
    UpdateResolvedScale();
}

void GameObject::SetMirrored(bool bMirrored)
{
    if (((m_gameFlags & gofMirrored) != 0) == bMirrored)
        return;
    if (ReportsHash(this))
        NetUpdateHash("setmirrored", this, {int32_t(bMirrored)});
    RealmDeferral deferral;
    InvalidateSurfaces();
    if (bMirrored)
        SetGameFlags(gofMirrored);
    else
        ClearGameFlags(gofMirrored);
    RaiseTransformChanged(this);
    InvalidateSurfaces();
}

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
    pChild->UpdateResolvedScale();
    pChildAttach->m_pNextSibling = pParentAttach->m_pFirstChild;
    pParentAttach->m_pFirstChild = pChild;
    if (pParent->m_ptPos != TAV::ptInvalidPos) {
        TAV::Point pos = pParent->GetSpotVisualPos(nSpot);
        if (pChild->m_gameFlags & gofOnGround)
            pos.z = TAV::nInvalidZ;
        pChild->SetPosImmediate(pos);
        const int32_t nTime = pParent->GetTime();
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
    GameObject** pp = &pParentAttach->m_pFirstChild;
    while (*pp && *pp != this)
        pp = &(*pp)->GetComponentAttach()->m_pNextSibling;
    if (!*pp)
        return;
    // Where the object stands now, before it loses its parent.
    TAV::Point pos, axis;
    int32_t nAngle = 0;
    const int32_t nTime = GetTime();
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
    delete pAttach->m_pOffset;
    pAttach->m_pOffset = nullptr;
    if (!IsLive())
        return;
    RealmDeferral deferral;
    if (m_gameFlags & gofOnGround)
        pos.z = TAV::nInvalidZ;
    SetPosImmediate(pos);
    SetAxis(axis, nTime, 0);
    SetAngle(nAngle, nTime, 0);
}

}  // namespace ORB
