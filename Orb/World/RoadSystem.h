// The road-system interface the world model, the terrain shaping and the road queries reach the road network through, the road lock, and how a realm's road system is reached.
#pragma once

#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "Tav/Core/crGeomTypes.h"

#include <mutex>

namespace ORB {
struct GameObject;

// The one lock of the road network: held while roads are connected, persisted or destroyed and
// while road render objects come and go.
std::recursive_mutex& GetRoadLock();
}  // namespace ORB

namespace GX {

// The realm's road network. A road object keeps its spline (four control points, parameter
// 0..4096) in its road block; a crossroad keeps its four corner points there and up to four
// arms. Every operation taking an object answers neutrally for an object without a road block.
// The read operations (IsCrossroad onwards) take no lock.
class IRoadSystem {
public:
    virtual ~IRoadSystem() = default;
    // Reads a plain road's course from the "spline" member of its script table and marks its
    // mesh stale; nothing for a crossroad or an object without a position.
    virtual void UpdateShape(ORB::GameObject* pObject) = 0;
    // Refreshes every road whose shape or connections are stale; under the road lock.
    virtual void Update() = 0;
    // The road block is flagged as a crossroad.
    virtual bool IsCrossroad(ORB::GameObject* pObject) = 0;
    // The non-null neighbours in slot order, copied when pOut is given; their count.
    virtual int GetNeighbours(ORB::GameObject* pObject, ORB::GameObject* pOut[4]) = 0;
    // A plain road's objects at its start and end; both null otherwise.
    virtual void GetEndNeighbours(ORB::GameObject* pObject, ORB::GameObject*& pStart, ORB::GameObject*& pEnd) = 0;
    // 2-D length of a plain road's spline as last connected.
    virtual int32_t GetLength(ORB::GameObject* pObject) = 0;
    // Copies the four control points (a crossroad's four corners); false, pOut untouched, without
    // a road block.
    virtual bool GetSpline(ORB::GameObject* pObject, TAV::Point pOut[4]) = 0;
    // GetSpline with each z set to the terrain height under the point; false when there is no
    // session, realm, terrain or road block.
    virtual bool GetSplineOnTerrain(ORB::GameObject* pObject, TAV::Point pOut[4]) = 0;
    // The spline's point closest to pt in 2-D, with its parameter in *pT when given.
    virtual TAV::Point GetClosestPoint(ORB::GameObject* pObject, const TAV::Point& pt, int32_t* pT,
                                       int32_t nPrecision) = 0;
    // The spline's 2-D position at parameter t (0..4096); ptInvalidPos without a road block.
    virtual TAV::Point GetPosAt(ORB::GameObject* pObject, int32_t t) = 0;
    virtual const TAV::BS3Spline* GetSplinePtr(ORB::GameObject* pObject) = 0;
    // The surface kinds of the mask roads provide (collision, build, road).
    virtual uint32_t FilterSurfaceMask(uint32_t uMask) = 0;
    // The object-space box of the object's road surfaces of the mask's kinds; the kinds found.
    virtual uint32_t GetSurfacesBBox(ORB::GameObject* pObject, TAV::Box& box, uint32_t uMask) = 0;
    // Appends the world-space triangles of surface kind nKind.
    virtual void GetSurfaces(ORB::GameObject* pObject, int nKind, ORB::SurfaceList& out) = 0;
};

// The realm's road system (made by the road services), null when it has none.
inline IRoadSystem* GetRoadSystem(const ORB::Realm* pRealm)
{
    return pRealm ? pRealm->m_pRoads : nullptr;
}

}  // namespace GX
