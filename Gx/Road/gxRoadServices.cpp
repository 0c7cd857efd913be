// The road services: the realm's road system, the road block's life and persisted form, the roads' surfaces and the rebuild after loading.
#include "Gx/Road/gxRoadServices.h"

#include "Gx/Road/gxRoadSystem.h"
#include "Orb/World/GameObject.h"

#include <new>

namespace GX {

// Forwards the world model's road calls to the road system or to the object's road block. Surface
// queries go to the system passed in, while the rebuild fetches the realm's own system and does
// nothing when there is none. Construction and destruction skip objects without a road block.
IRoadSystem* RoadServices::CreateRoadSystem(ORB::Realm*)
{
    return RoadSystem::Create();
}

void RoadServices::DestroyRoadSystem(IRoadSystem* pRoads)
{
    delete pRoads;
}

void RoadServices::ConstructRoad(ORB::GameObject* pObject)
{
    // Placement new runs the constructor in storage the object already provides, so nothing is
    // allocated here and the block must never be deleted through this pointer; DestroyRoad ends
    // its life through Destroy instead.
    if (ORB::ComponentRoad* pRoad = pObject->GetComponentRoad())
        new (pRoad) ORB::ComponentRoad(pObject);
}

void RoadServices::DestroyRoad(ORB::GameObject* pObject)
{
    if (ORB::ComponentRoad* pRoad = pObject->GetComponentRoad())
        pRoad->Destroy(pObject);
}

const char* RoadServices::PersistRoad(TAV::IPersistStream* pStream, ORB::GameObject*, ORB::ComponentRoad& road)
{
    return road.Persist(pStream);
}

bool RoadServices::HasSurfaces(IRoadSystem* pRoads, ORB::GameObject* pObject, uint32_t uMask)
{
    return pObject->GetComponentRoad() && pRoads->FilterSurfaceMask(uMask) != 0;
}

uint32_t RoadServices::GetSurfacesBBox(IRoadSystem* pRoads, ORB::GameObject* pObject, TAV::Box& box, uint32_t uMask)
{
    return pRoads->GetSurfacesBBox(pObject, box, uMask);
}

void RoadServices::GetSurfaces(IRoadSystem* pRoads, ORB::GameObject* pObject, int nKind, ORB::SurfaceList& out)
{
    pRoads->GetSurfaces(pObject, nKind, out);
}

bool RoadServices::HaveSurfaces(IRoadSystem* pRoads, uint32_t uMask)
{
    return pRoads->FilterSurfaceMask(uMask) != 0;
}

void RoadServices::RebuildFromMap(ORB::Realm* pRealm)
{
    if (IRoadSystem* pRoads = GetRoadSystem(pRealm))
        pRoads->Update();
}

RoadServices& GetRoadServices()
{
    static RoadServices s_services;
    return s_services;
}

}  // namespace GX
