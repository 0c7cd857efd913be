// Step and Stop of a walking unit: arrival, path reuse, smart destination locks, searches and direct paths, and the step planning with its animation upkeep.
#include "Orb/Movement/Stepping.h"

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/Avoidance.h"
#include "Orb/Movement/Destlock.h"
#include "Orb/Movement/PathAdvance.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Movement/PathRegistry.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// Walks a unit one timed step per call. StepUnit takes the visual position, absorbs a finished
// background path, tests arrival, then keeps the stored path or has NewPath build another, and
// hands over to StepAlongPath, which starts the next move and returns the wait in ms.
// ComponentPath carries the state between calls. Its points are stored backwards, the end at
// front() and the next point at back(). Changes to the path are followed by
// UpdateRegistrationAndMarker, so that the registry and the lock marker match it.
bool SameXY(const TAV::Point& a, const TAV::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// A class without a record counts as radius 0.
int32_t ClassMaxRadius(const ComponentPath& path)
{
    const PfClass* pClass = GetRealmPfClass(int32_t(path.m_uFlags & nPathClassMask));
    return pClass ? pClass->max_radius : 0;
}

void UpdateRegistrationAndMarker(ComponentPath& path, GameObject* pUnit)
{
    UpdatePathRegistration(path, pUnit);
    UpdateDestlockMarker(path, pUnit);
}

// With both ranges 0 the unit must stand exactly on a destination in x and y. Otherwise it must be
// inside a closed ring around one: for ranges 100 to 200, a distance of 150 gives 10000 <= 22500
// <= 40000. An empty list never counts as arrived.
bool HasArrived(const TAV::Point& pos, const StepRequest& req)
{
    // The product is formed in 64 bits, as the square of a large range would overflow 32.
    const uint64_t uMin2 = uint64_t(int64_t(req.m_nMinRange) * req.m_nMinRange);
    const uint64_t uMax2 = uint64_t(int64_t(req.m_nMaxRange) * req.m_nMaxRange);
    for (const TAV::Point& d : req.m_Dests) {
        if (req.m_nMaxRange == 0 && req.m_nMinRange == 0) {
            if (SameXY(pos, d))
                return true;
            continue;
        }
        const uint64_t d2 = TAV::Point::Dist2D2(pos, d);
        if (uMin2 <= d2 && d2 <= uMax2)
            return true;
    }
    return false;
}

bool CanReusePath(const ComponentPath& path, const StepRequest& req, const TAV::Point& pos)
{
    // An invalid path is also kept when it was requested from this very position. The same search
    // is then not repeated, and StepUnit returns pfFailed at once.
    if (!(path.IsValidPath() || path.m_ptRequestPos == pos))
        return false;
    if (((path.m_uFlags & nPathDirect) != 0) != req.m_bDirect)
        return false;
    if (path.m_vDests.size() != req.m_Dests.size() || path.m_nMinRange != req.m_nMinRange ||
        path.m_nMaxRange != req.m_nMaxRange)
        return false;
    // A lock marker without a position no longer holds the end point, so the path leading there is
    // given up.
    if (path.m_pDestlockObj && path.m_pDestlockObj->m_ptPos == TAV::ptInvalidPos)
        return false;
    // A partial path stops short of the destination. Once fewer than two points are left, a new
    // search has to carry on from here.
    if ((path.m_uFlags & nPathPartial) && path.m_vPath.size() < 2)
        return false;
    if (req.m_bTarget && !req.m_Dests.empty()) {
        // A target that moved by a fifth of its remaining distance beyond the range keeps the path.
        const TAV::Point& d = req.m_Dests[0];
        const int64_t nMoved = TAV::Point::Dist2D(d, path.m_vDests[0]);
        // With the target 1100 away and a maximum range of 100 the slack is 1000, so a shift of up
        // to 200 keeps the path. The shift is measured from the destination the path was requested
        // with, so small moves add up over the calls.
        const int64_t nSlack = std::max<int64_t>(0, int64_t(TAV::Point::Dist2D(d, pos)) - req.m_nMaxRange);
        return 5 * nMoved <= nSlack;
    }
    for (size_t i = 0; i < req.m_Dests.size(); ++i)
        if (!SameXY(req.m_Dests[i], path.m_vDests[i]))
            return false;
    return true;
}

// With pfmDestlockSmart, a unit near the end of its searched path locks the end point; false when
// the point is taken and the path must be searched again.
bool LockNearEnd(GameObject* pUnit, ComponentPath& path)
{
    // True here means there is nothing to lock: another lock mode, a marker already held, a direct
    // or partial path, or no points.
    if (!(path.m_uFlags & pfmDestlockSmart) || path.m_pDestlockObj || (path.m_uFlags & (nPathDirect | nPathPartial)) ||
        path.m_vPath.empty())
        return true;
    const TAV::Point end = path.m_vPath.front();
    if (TAV::Point::Dist2D2(pUnit->m_ptPos, end) >= kSmartLockDist2)
        return true;
    if (!TestDestlock(end, pUnit, path.m_nDestlockRadius, ClassMaxRadius(path), nullptr, true))
        return false;
    // Without a marker the path is still kept. As m_pDestlockObj then stays null, the next call
    // tries again.
    GameObject* pMarker = PlaceDestlockMarker(end, path.m_nDestlockRadius);
    path.m_pDestlockObj = pMarker;
    if (pMarker)
        pMarker->GetComponentCustomData()->m_custom[kDestlockWordDistance] =
            int32_t(TAV::Point::Dist2D(end, pUnit->m_ptPos));
    return true;
}

void NewPath(GameObject* pUnit, ComponentPath& path, const StepRequest& req, TAV::Point pos)
{
    ResetPath(path);
    // CanReusePath compares this position later, which is how a failed search is recognised and
    // not run again from the same spot.
    path.m_ptRequestPos = pos;
    path.m_vDests = req.m_Dests;
    path.m_nMaxRange = req.m_nMaxRange;
    path.m_nMinRange = req.m_nMinRange;
    if (req.m_bDirect) {
        // Direct requests need at least one destination, as the first is read unchecked.
        const TAV::Point& d = req.m_Dests[0];
        // A destination without height takes the height from the start as well, so that both ends
        // of the path are of the same kind.
        if (!d.HasZ())
            pos.z = TAV::nInvalidZ;
        path.m_vPath = {d, pos};
        path.m_uFlags |= nPathValid | nPathChanged | nPathDirect;
        UpdateRegistrationAndMarker(path, pUnit);
        return;
    }
    if ((pUnit->m_classFlags & cfSyncObject) && g_bORBUpdateHash) {
        NetHashFindPath(pUnit, pos, req.m_Dests[0], req.m_nMinRange, req.m_nMaxRange);
        for (size_t i = 1; i < req.m_Dests.size(); ++i)
            NetHashPoint("additional dest", req.m_Dests[i].x, req.m_Dests[i].y);
    }
    // The report may have run a Step of this unit: the request is this call's own.
    AStarPathfinder* pFinder = GetRealmPathfinder(GameSession::GetRealm());
    // Without a pathfinder the result stays kPathNone with no points, and StepUnit then tests the
    // path's validity.
    int32_t nFound = kPathNone;
    std::vector<TAV::Point> result;
    if (pFinder)
        nFound = pFinder->FindPath(pos, req.m_Dests, int32_t(path.m_uFlags & nPathClassMask), req.m_nMaxRange,
                                   req.m_nMinRange, path.m_nZTolerance, pUnit, result);
    path.m_vPath = std::move(result);
    path.m_uFlags |= uint32_t(nFound);
    UpdateRegistrationAndMarker(path, pUnit);
}

// The base channel's speed now, to tell whether the move animation needs a new one.
int32_t BaseChannelSpeed(GameObject* pUnit, int32_t now)
{
    return GetChannelSpeed(pUnit->m_pEx->m_BaseChannel, now);
}

}  // namespace

int32_t StepAlongPath(GameObject* pUnit, ComponentPath& path, TAV::Point pos)
{
    const int32_t now = pUnit->GetTime();
    // Added without sign, so a time near the 32-bit limit wraps instead of overflowing.
    int32_t t = int32_t(uint32_t(now) + uint32_t(pUnit->TimeToPosInterpolationEnd()));
    const bool bAtSidestep = !path.m_vPath.empty() && SameXY(pUnit->m_ptPos, path.m_vPath.back()) &&
                             SameXY(pUnit->m_ptPos, path.m_ptSidestep);
    // A new step is planned when the path changed, the running move ended, its end time is not the
    // one stored in the path (something else moved the unit), or the unit stands on its sidestep
    // point. Otherwise the move runs on, and just the animation and the wait are handled.
    if ((path.m_uFlags & nPathChanged) || t != path.m_nStepEndTime || t <= now || bAtSidestep) {
        path.m_uFlags &= ~nPathChanged;
        pUnit->SetAxis(TAV::Point(0, 0, 4096), now, 0);
        if (g_bORBUpdateHash)
            NetHashVisualPos(now, pos.x, pos.y);
        TAV::Point target;
        const int32_t r = NextPathStep(path, pos, target);
        if (!target.HasZ())
            pos.z = TAV::nInvalidZ;
        if (r < 0) {
            path.m_uFlags &= ~nPathValid;
            // Forgetting the request position makes the next StepUnit search again, even if the
            // unit has not moved.
            path.m_ptRequestPos = TAV::ptInvalidPos;
            pUnit->SetEnumFlags(efResting);
            return r;
        }
        pUnit->ClearEnumFlags(efResting);
        t = MoveUnitTo(pUnit, path, target, pos, std::nullopt);
        if ((path.m_uFlags & pfmCollisionAvoidance) && !(path.m_uFlags & nPathDirect))
            AvoidCollisions(pUnit, path);
        // Keeps the marker's distance word, first set by LockNearEnd, in line with the unit's new
        // position.
        if (GameObject* pMarker = path.m_pDestlockObj)
            if (ComponentCustomData* pData = pMarker->GetComponentCustomData())
                pData->m_custom[kDestlockWordDistance] = int32_t(TAV::Point::Dist2D(pUnit->m_ptPos, pMarker->m_ptPos));
    }

    // Setting the state just on a difference keeps a running move animation from being started
    // over. -1 stands for no move animation.
    if (path.m_nMoveAnim != -1 && path.m_nMoveAnim != pUnit->m_state)
        pUnit->SetState(path.m_nMoveAnim, 0, 100);
    const int32_t nWanted = path.m_nMoveSpeed / 10;
    if (BaseChannelSpeed(pUnit, now) != nWanted)
        pUnit->SetAnimSpeed(0, nWanted, 0);

    // Waits are at least 1, because negative results are codes. With 1000 ms left and a maximum
    // sleep of 300 the caller waits 300, then calls again while the same move runs on.
    const int64_t nWait = std::min<int64_t>(int64_t(t) - now, path.m_nMaxSleepTime);
    return int32_t(std::clamp<int64_t>(nWait, 1, INT_MAX));
}

int32_t StepUnit(GameObject* pUnit, const StepRequest& req, const char** pszReason)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath) {
        *pszReason = "pPath";
        return pfFailed;
    }
    ComponentPath& path = *pPath;
    const TAV::Point pos = pUnit->GetVisualPosAt(pUnit->GetTime());
    if (pos.x == INT_MIN || pos.y == INT_MIN || pos.z == INT_MIN) {
        *pszReason = "ptPos.IsValid()";
        return pfFailed;
    }
    // Direct walks skip the map test, since no search has to start from the position.
    if (!req.m_bDirect) {
        const Terrain* pTerrain = GetCurrentTerrain();
        if (!pTerrain || pos.x < 0 || pos.y < 0 || pos.x >= pTerrain->GetMapWidth() ||
            pos.y >= pTerrain->GetMapHeight())
            return pfFailed;
    }

    // The stored path may still be in work in the background, so it is awaited before anything
    // below reads or resets it.
    WaitPathDone(path);
    if (path.m_uFlags & nPathDone) {
        path.m_uFlags &= ~(nPathPending | nPathDone);
        UpdateRegistrationAndMarker(path, pUnit);
    }

    if (HasArrived(pos, req)) {
        const bool bLocks = !req.m_bDirect && (path.m_uFlags & (pfmDestlock | pfmDestlockSmart));
        // Being in range is not enough when the spot is locked by another: the unit then goes on
        // to keep or search a path. Its own marker is passed along with the test.
        if (!bLocks || TestDestlock(pos, pUnit, path.m_nDestlockRadius, ClassMaxRadius(path), path.m_pDestlockObj, true)) {
            ResetPath(path);
            UpdateRegistrationAndMarker(path, pUnit);
            pUnit->SetEnumFlags(efResting);
            return pfFinished;
        }
    }

    bool bKeep = CanReusePath(path, req, pos);
    // The lock is tried just on a valid path that would be kept. If its end is taken, bKeep turns
    // false and NewPath searches again.
    if (bKeep && path.IsValidPath())
        bKeep = LockNearEnd(pUnit, path);
    if (!bKeep)
        NewPath(pUnit, path, req, pos);

    if (!path.IsValidPath())
        return pfFailed;
    return StepAlongPath(pUnit, path, pos);
}

void StopUnit(GameObject* pUnit, ComponentPath& path)
{
    // Waits first, so that background work cannot write into the path after the reset.
    WaitPathDone(path);
    pUnit->SetEnumFlags(efResting);
    ResetPath(path);
    UpdateRegistrationAndMarker(path, pUnit);
    // A later Step from the same place must not take the reset path for an earlier failed search.
    path.m_ptRequestPos = TAV::ptInvalidPos;
}

}  // namespace ORB
