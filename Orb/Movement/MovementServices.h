// The movement code's answers to the world model: path-finding settings and path finder of each realm, the path task, the path registry and its destination locks.
#pragma once

#include "Orb/World/EngineServices.h"

namespace ORB {

// What the shell's installer puts in the movement slot of the services record; tests that run
// the real movement code install it too.
class MovementServices : public IMovementServices {
public:
    PathfindConfig* CreatePathfindConfig(ITerrain* pTerrain) override;
    void DestroyPathfindConfig(PathfindConfig* pConfig) override;
    uint8_t GetPassMask(const PathfindConfig* pConfig, int32_t nClass) override;
    AStarPathfinder* CreatePathfinder(Realm* pRealm) override;
    void DestroyPathfinder(AStarPathfinder* pFinder) override;
    const char* PersistPathfinder(TAV::IPersistStream* pStream, AStarPathfinder*& pFinder) override;
    void WaitPathTask() override;
    void InvalidatePathsInBox(const TAV::Box& box) override;
    void RescaleMovement(GameObject* pObject) override;
    void WaitPathSearch(GameObject* pObject) override;
    void ReleaseDestinationLock(GameObject* pObject) override;
    void TakeDestinationLock(GameObject* pObject) override;
    bool IsPathSearchIdle() override;
    void ClearDestlocks() override;
};

// The process's one instance.
MovementServices& GetMovementServices();

}  // namespace ORB
