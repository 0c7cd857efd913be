// The road system: reading road courses, connecting road ends and crossroad arms, crossroad corners, the roads' surfaces, and the end-point search over the map's road objects.
#pragma once

#include "Orb/World/GameObject.h"
#include "Orb/World/RoadSystem.h"

#include <vector>

namespace GX {

class RenderObj;

// The realm's road system. It holds no state of its own: every road's data lives in its road
// block. Made by the realm through the road services; the last one made is the current one.
class RoadSystem final : public IRoadSystem {
public:
    ~RoadSystem() override;
    // A new road system, made current.
    static RoadSystem* Create();

    void UpdateShape(ORB::GameObject* pObject) override;
    void Update() override;
    bool IsCrossroad(ORB::GameObject* pObject) override;
    int GetNeighbours(ORB::GameObject* pObject, ORB::GameObject* pOut[4]) override;
    void GetEndNeighbours(ORB::GameObject* pObject, ORB::GameObject*& pStart, ORB::GameObject*& pEnd) override;
    int32_t GetLength(ORB::GameObject* pObject) override;
    bool GetSpline(ORB::GameObject* pObject, TAV::Point pOut[4]) override;
    bool GetSplineOnTerrain(ORB::GameObject* pObject, TAV::Point pOut[4]) override;
    TAV::Point GetClosestPoint(ORB::GameObject* pObject, const TAV::Point& pt, int32_t* pT, int32_t nPrecision) override;
    TAV::Point GetPosAt(ORB::GameObject* pObject, int32_t t) override;
    const TAV::BS3Spline* GetSplinePtr(ORB::GameObject* pObject) override;
    uint32_t FilterSurfaceMask(uint32_t uMask) override;
    uint32_t GetSurfacesBBox(ORB::GameObject* pObject, TAV::Box& box, uint32_t uMask) override;
    void GetSurfaces(ORB::GameObject* pObject, int nKind, ORB::SurfaceList& out) override;

    // Update finding road ends through the map pass of GetRoads for every query instead of an
    // index built once per call: the reference the indexed form must agree with.
    static void UpdateByMapPasses();

    // Length and both ends of a plain road (road lock held).
    static void ConnectRoad(ORB::GameObject* pObject);
    // The collision and build band (or quad) of a road block; the two edge bands of a plain
    // road (road width w), or the four inner bands of a crossroad.
    static void BuildCollisionSurfaces(const ORB::ComponentRoad& road, ORB::SurfaceList& out);
    static void BuildRoadSurfaces(const ORB::ComponentRoad& road, int32_t nRoadWidth, ORB::SurfaceList& out);
    // A crossroad's arms, their parameters, its corners and its angle (road lock held).
    static void BuildCrossroad(ORB::GameObject* pObject, ORB::ComponentRoad& road);
    // Orders the found roads (the crossroad scratch list) clockwise around pt; at most four.
    static void SortCrossroadArms(const TAV::Point& pt, std::vector<ORB::GameObject*>& roads);
    // Refines the corners from the arms' edges; p the crossroad's position, w its road width.
    static void FitCrossroadCorners(ORB::ComponentRoad& road, const TAV::Point& p, int32_t w);

    // The road renderer's shared device objects (gxRoadRenderObj.cpp): the vertex declaration, the
    // strip and grid index buffers, the pool of 1200-byte vertex buffers with its free-slot stack
    // and the "RoadSpline" materials. InitDevice is false when an index buffer cannot be filled;
    // no road render object is made until it succeeded.
    static bool InitDevice();
    static void ReleaseDevice();
    // A free pool slot (the highest first), a new buffer while the pool is below
    // gx.MaxRoadElements, else -1. Road lock held.
    static int AllocVertexSlot();
    // The road render object of a road object; null before InitDevice or with the pool full.
    static RenderObj* CreateRenderObj(ORB::GameObject* pObject);
    // The materials of the "RoadSpline" states "transition" and "idle", once.
    static void LoadMaterials();

private:
    RoadSystem() = default;
};

// The current road system; null when none was made or the last one was deleted.
RoadSystem* GetCurrentRoadSystem();

// The road width and road texture length of the object's current entity state (1200 each without
// an entity, 0 when the state is missing).
void GetRoadMetrics(ORB::GameObject* pObject, int32_t& nWidth, int32_t& nTextureLength);

// The road objects of the current realm's map with an end at pt (x and y), and the crossroad
// standing at pt (the last one visited) when pCrossroad is given. Skips pExclude, objects
// lacking every bit of uRequired (when non-zero), objects with a bit of uExcluded, and road
// blocks without the "RoadBase" bit. out is cleared first.
void GetRoads(const TAV::Point& pt, ORB::GameObject** pCrossroad, std::vector<ORB::GameObject*>& out,
              const ORB::GameObject* pExclude, uint32_t uExcluded, uint32_t uRequired);

// GetRoads, answered from the end-point index of the running Update when there is one (road
// lock held); the connection routines search through it.
void FindRoadsAt(const TAV::Point& pt, ORB::GameObject** pCrossroad, std::vector<ORB::GameObject*>& out,
                 const ORB::GameObject* pExclude, uint32_t uExcluded, uint32_t uRequired);

// Points moved sideways by nDist (negative: the other way) along the chords of their neighbours;
// side 0 moves to the right of the direction of travel, side 1 to the left.
void OffsetSideways(std::vector<TAV::Point>& pts, int32_t nDist, int nSide);

// The inward tangent of a plain road at its end nearest pt.
TAV::Point GetInwardTangent(const TAV::BS3Spline& s, const TAV::Point& pt);

}  // namespace GX
