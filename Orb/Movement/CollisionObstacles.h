// Obstacles of the moving-circle collisions: triangles and circles in the collision plane gathered from object surfaces, steep or flooded terrain and units, and the circle sweeps over them.
#pragma once

#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;
class Terrain;

// The collision plane: world x and y times 10 (one plane unit is a tenth of a world unit). Every
// producer below writes its records in it.
constexpr float kCollisionPlaneScale = 10.0f;

// One obstacle triangle; the object is null for terrain triangles.
struct CollisionTriangle {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GameObject* m_pObject = nullptr;
};
// One unit obstacle.
struct CollisionCircle {
    float x = 0, y = 0, r = 0;
    GameObject* m_pObject = nullptr;
};
using CollisionTriangleList = std::vector<CollisionTriangle>;
using CollisionCircleList = std::vector<CollisionCircle>;

// A 2-D point of the collision plane.
struct PlanePoint {
    float x = 0, y = 0;
};

// The ground-level obstacles of the objects in a query box: each object's Collision surfaces cut
// to the band from 5 below to 200 above the terrain, and (with a unit class) the circles of the
// units of that class. Required enum flags efCollision | efVisible, any live object otherwise.
// The filter function is called for units only after the map walk (the walk must not run
// script code that could change the map); Finish does that and must follow the query.
class EnumCollectObstacles final : public IMapEnum {
public:
    // box: the 2-D query box in world units; mover: the mover's position, which no unit circle
    // is taken at; unitClass: empty for no units; L: a state whose stack top holds the filter
    // function, or null. The terrain may be null (no heights: the band is measured from 0).
    EnumCollectObstacles(const TAV::Box& box, CollisionTriangleList& triangles, CollisionCircleList& circles,
                         const TAV::Point& mover, TAV::StrID unitClass, lua_State* L, const Terrain* pTerrain);

    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetRequiredMask() override;
    uint32_t GetAnyOfMask() override { return 0; }
    // Filters the units seen by the walk, in visiting order, and appends their circles.
    void Finish();

    int32_t m_nSurfaceList = 0;
    TAV::Box m_box;
    CollisionTriangleList& m_triangles;
    CollisionCircleList& m_circles;
    TAV::Point m_mover;
    TAV::StrID m_unitClass;
    lua_State* m_pFilterState = nullptr;
    const Terrain* m_pTerrain = nullptr;

private:
    std::vector<GameObject*> m_units;
};

// Appends the part of one world-space surface triangle that lies within [lower, upper] above the
// terrain, halving triangles longer than 150 on their longest edge up to depth 6.
void ClipSurfaceTriangle(GameObject* pObject, CollisionTriangleList& out, const TAV::Point tri[3],
                         const Terrain* pTerrain, float fLower = -5.0f, float fUpper = 200.0f, int nDepth = 0);
// Appends the terrain cells of the 2-D box (world units) that are too steep (300 per vertex
// step, 424.2 on the diagonal) or flooded more than 60 over the ground.
void CollectTerrainObstacles(const TAV::Box& box, CollisionTriangleList& out, const Terrain& terrain);
CollisionCircle MakeCollisionCircle(GameObject* pObject);
// Every circle that overlaps the circle (pt, radius) shrinks to just touch it, so a mover that
// starts inside a unit can leave.
void ShrinkOverlappingCircles(CollisionCircleList& circles, const PlanePoint& pt, float fRadius);
// False when an edge of a triangle is nearer than the radius or the point lies inside one.
bool IsCircleClear(const CollisionTriangleList& triangles, const PlanePoint& pt, float fRadius);

// Moves a circle of the radius from S towards E and shortens E at the first contact, the
// nearest contact over all obstacles winning. tangent receives the direction along the hit
// obstacle; the indices are -1 for no hit of that kind.
bool SweepCircle(const PlanePoint& S, float fRadius, PlanePoint& E, PlanePoint& tangent, int32_t& nTriangle,
                 int32_t& nCircle, const CollisionTriangleList& triangles, const CollisionCircleList& circles);
// The same against circles only, stopping at the first circle of the list that is hit.
bool SweepCircleUnits(const PlanePoint& S, float fRadius, PlanePoint& E, PlanePoint& tangent, int32_t& nCircle,
                      const CollisionCircleList& circles);

}  // namespace ORB
