// The road services the world model reaches the road system through: the realm's road system, the road block's life and persisted form, the roads' surfaces and the rebuild after loading.
#pragma once

#include "Orb/World/EngineServices.h"

namespace GX {

class RoadServices final : public ORB::IRoadServices {
public:
    GX::IRoadSystem* CreateRoadSystem(ORB::Realm* pRealm) override;
    void DestroyRoadSystem(GX::IRoadSystem* pRoads) override;
    void ConstructRoad(ORB::GameObject* pObject) override;
    void DestroyRoad(ORB::GameObject* pObject) override;
    const char* PersistRoad(TAV::IPersistStream* pStream, ORB::GameObject* pObject, ORB::ComponentRoad& road) override;
    bool HasSurfaces(GX::IRoadSystem* pRoads, ORB::GameObject* pObject, uint32_t uMask) override;
    uint32_t GetSurfacesBBox(GX::IRoadSystem* pRoads, ORB::GameObject* pObject, TAV::Box& box, uint32_t uMask) override;
    void GetSurfaces(GX::IRoadSystem* pRoads, ORB::GameObject* pObject, int nKind, ORB::SurfaceList& out) override;
    bool HaveSurfaces(GX::IRoadSystem* pRoads, uint32_t uMask) override;
    void RebuildFromMap(ORB::Realm* pRealm) override;
};

// The one instance the shell installs.
RoadServices& GetRoadServices();

}  // namespace GX
