// The narrow road-system interface the terrain shaping reads road splines and crossroad connections through, and how a realm's road system is reached.
#pragma once

#include "Orb/World/Realm.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
struct GameObject;
}

namespace GX {

// The realm's road network. Runs on the game thread under the script lock. A road object keeps
// its spline (four control points, parameter 0..4096) in its road block; a crossroad keeps its
// four corner points there and up to four connected road objects.
class IRoadSystem {
public:
    virtual ~IRoadSystem() = default;
    // Copies the non-null connections of the object's road block in slot order; the count.
    // 0 without a road block.
    virtual int GetConnections(ORB::GameObject* pObject, ORB::GameObject* pOut[4]) = 0;
    // Copies the four control points (a crossroad's four corners); false without a road block,
    // leaving pOut as it was.
    virtual bool GetSpline(ORB::GameObject* pObject, TAV::Point pOut[4]) = 0;
    // GetSpline with each z set to the terrain height under the point; false when there is no
    // session, realm, terrain or road block.
    virtual bool GetSplineOnTerrain(ORB::GameObject* pObject, TAV::Point pOut[4]) = 0;
    // The object has a road block flagged as a crossroad.
    virtual bool IsCrossroad(ORB::GameObject* pObject) = 0;
};

// The realm's road system (made by the road services), null when it has none.
inline IRoadSystem* GetRoadSystem(const ORB::Realm* pRealm)
{
    return pRealm ? pRealm->m_pRoads : nullptr;
}

}  // namespace GX
