// The movement services: each answer forwards to the movement code that does the work.
#include "Orb/Movement/MovementServices.h"

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Movement/PathRegistry.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Tav/Persist/crPersist.h"

namespace ORB {

// Adapts the movement slot of the world model's services to the free functions of the movement
// code; calls are passed straight on and the object keeps no state of its own. Where a member and
// a free function share a name, the ORB:: qualifier is what reaches the free one: without it the
// call would find the member again and recurse without end.
PathfindConfig* MovementServices::CreatePathfindConfig(ITerrain* pTerrain)
{
    return ORB::CreatePathfindConfig(pTerrain);
}

void MovementServices::DestroyPathfindConfig(PathfindConfig* pConfig)
{
    ORB::DestroyPathfindConfig(pConfig);
}

uint8_t MovementServices::GetPassMask(const PathfindConfig* pConfig, int32_t nClass)
{
    return GetPathfindPassMask(pConfig, nClass);
}

AStarPathfinder* MovementServices::CreatePathfinder(Realm* pRealm)
{
    return ORB::CreatePathfinder(pRealm);
}

void MovementServices::DestroyPathfinder(AStarPathfinder* pFinder)
{
    // The delete needs the full AStarPathfinder type, which is included here, so that the
    // destructor runs; a null pointer does nothing.
    delete pFinder;
}

const char* MovementServices::PersistPathfinder(TAV::IPersistStream* pStream, AStarPathfinder*& pFinder)
{
    return TAV::PersistOwnedObject(pStream, pFinder);
}

void MovementServices::WaitPathTask()
{
    ORB::WaitPathTask();
}

void MovementServices::InvalidatePathsInBox(const TAV::Box& box)
{
    ORB::InvalidatePathsInBox(box);
}

void MovementServices::RescaleMovement(GameObject* pObject)
{
    ORB::RescaleMovement(pObject);
}

void MovementServices::WaitPathSearch(GameObject* pObject)
{
    ORB::WaitPathSearch(pObject);
}

void MovementServices::ReleaseDestinationLock(GameObject* pObject)
{
    ORB::ReleaseDestinationLock(pObject);
}

void MovementServices::TakeDestinationLock(GameObject* pObject)
{
    ORB::TakeDestinationLock(pObject);
}

bool MovementServices::IsPathSearchIdle()
{
    return ORB::IsPathSearchIdle();
}

void MovementServices::ClearDestlocks()
{
    ORB::ClearDestlocks();
}

MovementServices& GetMovementServices()
{
    // A function-local static is built on the first call, and once even when several threads
    // arrive together.
    static MovementServices s_movement;
    return s_movement;
}

}  // namespace ORB
