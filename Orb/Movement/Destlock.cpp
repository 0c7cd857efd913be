// The destination-lock test over the map, placing and updating the "Destlock" markers, and lock radii.
#include "Orb/Movement/Destlock.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"

#include <climits>

namespace ORB {

namespace {

// Decides whether a unit may claim a point as its destination, and keeps a marker object at the
// end of a unit's path so that other claims can see it. TestDestlock runs a DLEnumer over the
// circle around the point. Its Visit compares markers by the two words in their custom data and
// resting units by their path component. PlaceDestlockMarker writes the radius word once, while
// UpdateDestlockMarker rewrites the distance word on each call that keeps a lock, so the markers
// themselves are the shared state between units.
TAV::LogCategory g_LogDestlock("ORB_Destlock", 0xFFFFFFF);

// A usable marker carries its words in the custom-data block; an efDestlock object without one
// has no radius or owner distance to compare and is passed over.
const int32_t* MarkerWords(GameObject* pObject)
{
    ComponentCustomData* pData = pObject->GetComponentCustomData();
    return pData ? pData->m_custom : nullptr;
}

}  // namespace

EEnumerationStatus DLEnumer::Visit(GameObject* pObject)
{
    if (pObject->m_enumFlags & efDestlock) {
        const int32_t* pWords = MarkerWords(pObject);
        if (pObject == m_pIgnored || !pWords)
            return esContinue;
        const int64_t d = TAV::Point::Dist2D(m_ptPoint, pObject->m_ptPos);
        // Touching counts as a conflict: with radii 300 and 200 a marker 500 away is in conflict,
        // one 501 away is not. The sum is taken in 64 bits so that large radii cannot overflow.
        if (d > int64_t(m_nRadius) + pWords[kDestlockWordRadius])
            return esContinue;
        // On equal distances the owner keeps its lock: against a stored 900, a requester at 899
        // may take over and one at 900 is refused.
        if (m_nRequesterDist < pWords[kDestlockWordDistance]) {
            // Only noted here, because an object visited later may still refuse the claim.
            m_Collected.push_back(pObject);
            return esContinue;
        }
        m_bOk = false;
        return esStop;
    }
    ComponentPath* pPath = pObject->GetComponentPath();
    if (pObject == m_pRequester || !pPath)
        return esContinue;
    if (int64_t(TAV::Point::Dist2D(m_ptPoint, pObject->m_ptPos)) <= int64_t(m_nRadius) + pPath->m_nDestlockRadius) {
        m_bOk = false;
        return esStop;
    }
    return esContinue;
}

uint32_t DLEnumer::GetAnyOfMask()
{
    return efResting | efDestlock;
}

bool TestDestlock(const TAV::Point& pt, GameObject* pRequester, int32_t nRadius, int32_t nMaxRadius,
                  GameObject* pIgnored, bool bTakeOver)
{
    DLEnumer e;
    e.m_pRequester = pRequester;
    e.m_ptPoint = pt;
    e.m_pIgnored = pIgnored;
    e.m_nRadius = nRadius;
    // Without a requester the distance is INT_MAX, which is never below a stored one, so a marker
    // in range then always refuses.
    e.m_nRequesterDist = pRequester ? int32_t(TAV::Point::Dist2D(pRequester->m_ptPos, pt)) : INT_MAX;
    Realm* pRealm = GameSession::GetRealm();
    if (pRealm && pRealm->m_pMap)
        pRealm->m_pMap->EnumCircle(pt, int32_t(uint32_t(nRadius) + uint32_t(nMaxRadius)), e);
    // A refused claim leaves all markers where they are.
    if (bTakeOver && e.m_bOk)
        for (GameObject* pMarker : e.m_Collected)
            pMarker->SetPos(TAV::ptInvalidPos, pMarker->GetTime(), 0);
    return e.m_bOk;
}

GameObject* PlaceDestlockMarker(const TAV::Point& pt, int32_t nRadius)
{
    static const TAV::StrID s_name("Destlock");
    const ClassRecord* pClass = FindClassRecord(s_name);
    if (!pClass || !(pClass->m_uClassFlags & cfComponentCustomData) || !(pClass->m_uEnumFlags & efDestlock)) {
        // Walking goes on without locks; one line per realm says why.
        static const Realm* s_pReported = nullptr;
        if (s_pReported != GameSession::GetRealm()) {
            s_pReported = GameSession::GetRealm();
            g_LogDestlock.Printf("No destination locks: the class Destlock %s", pClass ? "needs cfComponentCustomData and efDestlock" : "is missing");
        }
        return nullptr;
    }
    GameObject* pMarker = GameObject::CreateNoTemplate(s_name, pt);
    if (pMarker)
        pMarker->GetComponentCustomData()->m_custom[kDestlockWordRadius] = nRadius;
    return pMarker;
}

void UpdateDestlockMarker(ComponentPath& path, GameObject* pUnit)
{
    const uint32_t uFlags = path.m_uFlags;
    // The path is stored end first, so front() is the destination; the empty test has to come
    // before it is read.
    bool bLocks = (uFlags & nPathValid) && !(uFlags & nPathDirect) && !path.m_vPath.empty();
    if (bLocks && !(uFlags & pfmDestlock))
        bLocks = (uFlags & pfmDestlockSmart) && TAV::Point::Dist2D2(pUnit->m_ptPos, path.m_vPath.front()) < kSmartLockDist2;
    if (!bLocks) {
        if (GameObject* pMarker = path.m_pDestlockObj) {
            // Cleared before Destroy, so that anything run by the destruction finds the path
            // already without a marker.
            path.m_pDestlockObj = nullptr;
            pMarker->Destroy(true, nullptr);
        }
        return;
    }
    const TAV::Point& end = path.m_vPath.front();
    // An existing marker is moved and keeps the radius word it was created with.
    if (!path.m_pDestlockObj)
        path.m_pDestlockObj = PlaceDestlockMarker(end, path.m_nDestlockRadius);
    else
        path.m_pDestlockObj->SetPosImmediate(end);
    // Tested again because placing a marker can fail.
    if (GameObject* pMarker = path.m_pDestlockObj)
        if (ComponentCustomData* pData = pMarker->GetComponentCustomData())
            pData->m_custom[kDestlockWordDistance] = int32_t(TAV::Point::Dist2D(pUnit->m_ptPos, end));
}

int32_t GetDestlockRadius(GameObject* pObject)
{
    if (pObject->m_enumFlags & efDestlock) {
        const int32_t* pWords = MarkerWords(pObject);
        return pWords ? pWords[kDestlockWordRadius] : 0;
    }
    if (ComponentPath* pPath = pObject->GetComponentPath())
        return pPath->m_nDestlockRadius;
    return pObject->GetRadius();
}

}  // namespace ORB
