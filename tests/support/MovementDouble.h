// A movement slot for tests: the services record's defaults unless a test sets an entry, the realm's releases and its path finder's persisted form always through the movement code, installed for the double's lifetime.
#pragma once

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/MovementServices.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/World/EngineServices.h"

#include <cstdint>
#include <functional>

namespace TEST {

// Takes the engine's movement slot on construction and empties it on destruction, so engine code
// that asks the slot reaches the test's functions. A call whose entry is set goes to that entry.
// Without one, the calls that create things or read a pass mask fall back to the base class, the
// waits and notifications return at once, and the idle query answers true. Releasing and
// persisting have no entry and go to the movement code whatever a test sets.
class MovementDouble final : public ORB::IMovementServices {
public:
    MovementDouble() { ORB::GetEngineServices().SetMovement(this); }
    // Leaves the slot empty instead of restoring an earlier occupant, so the lifetimes of two
    // doubles must not overlap.
    ~MovementDouble() override { ORB::GetEngineServices().SetMovement(nullptr); }
    // The slot holds this object's address, and a copy's destructor would empty it while the
    // original still lives.
    MovementDouble(const MovementDouble&) = delete;
    MovementDouble& operator=(const MovementDouble&) = delete;

    // Each entry a test sets replaces the default answer.
    std::function<ORB::PathfindConfig*(ORB::ITerrain*)> createPathfindConfig;
    std::function<uint8_t(const ORB::PathfindConfig*, int32_t)> getPassMask;
    std::function<ORB::AStarPathfinder*(ORB::Realm*)> createPathfinder;
    std::function<void()> waitPathTask;
    std::function<void(const TAV::Box&)> invalidatePathsInBox;
    std::function<void(ORB::GameObject*)> rescaleMovement;
    std::function<void(ORB::GameObject*)> waitPathSearch;
    std::function<void(ORB::GameObject*)> releaseDestinationLock;
    std::function<void(ORB::GameObject*)> takeDestinationLock;
    std::function<bool()> isPathSearchIdle;

    // Sets the entries that make and bind a realm's settings and path finder to the movement code.
    void UseRealPathfinding()
    {
        // Overwrites these three entries and leaves the others alone; a test that wants its own
        // version of one sets it after this call.
        createPathfindConfig = ORB::CreatePathfindConfig;
        getPassMask = ORB::GetPathfindPassMask;
        createPathfinder = ORB::CreatePathfinder;
    }

    ORB::PathfindConfig* CreatePathfindConfig(ORB::ITerrain* pTerrain) override
    {
        // The qualified name calls the base body directly; an unqualified call would come back to
        // this override without end.
        return createPathfindConfig ? createPathfindConfig(pTerrain) : IMovementServices::CreatePathfindConfig(pTerrain);
    }
    // A test's own createPathfindConfig must therefore return something that
    // ORB::DestroyPathfindConfig can release.
    void DestroyPathfindConfig(ORB::PathfindConfig* pConfig) override { ORB::DestroyPathfindConfig(pConfig); }
    uint8_t GetPassMask(const ORB::PathfindConfig* pConfig, int32_t nClass) override
    {
        return getPassMask ? getPassMask(pConfig, nClass) : IMovementServices::GetPassMask(pConfig, nClass);
    }
    ORB::AStarPathfinder* CreatePathfinder(ORB::Realm* pRealm) override
    {
        return createPathfinder ? createPathfinder(pRealm) : IMovementServices::CreatePathfinder(pRealm);
    }
    void DestroyPathfinder(ORB::AStarPathfinder* pFinder) override { ORB::GetMovementServices().DestroyPathfinder(pFinder); }
    const char* PersistPathfinder(TAV::IPersistStream* pStream, ORB::AStarPathfinder*& pFinder) override
    {
        // pFinder is a reference to the caller's pointer, so the call can replace it.
        return ORB::GetMovementServices().PersistPathfinder(pStream, pFinder);
    }
    void WaitPathTask() override
    {
        // Calling an empty std::function throws, hence the check here and in the overrides below.
        if (waitPathTask)
            waitPathTask();
    }
    void InvalidatePathsInBox(const TAV::Box& box) override
    {
        if (invalidatePathsInBox)
            invalidatePathsInBox(box);
    }
    void RescaleMovement(ORB::GameObject* pObject) override
    {
        if (rescaleMovement)
            rescaleMovement(pObject);
    }
    void WaitPathSearch(ORB::GameObject* pObject) override
    {
        if (waitPathSearch)
            waitPathSearch(pObject);
    }
    void ReleaseDestinationLock(ORB::GameObject* pObject) override
    {
        if (releaseDestinationLock)
            releaseDestinationLock(pObject);
    }
    void TakeDestinationLock(ORB::GameObject* pObject) override
    {
        if (takeDestinationLock)
            takeDestinationLock(pObject);
    }
    bool IsPathSearchIdle() override { return isPathSearchIdle ? isPathSearchIdle() : true; }
};

}  // namespace TEST
