// The movement collisions of moving circles: Collide with sliding and a float start, unit collision, teleport points and the pass-grid segment walk.
#pragma once

#include "Orb/Movement/CollisionObstacles.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;

// What Collide found: the end point (z invalid) and, when the first contact had an object, that
// object and whether the contact was a surface rather than a unit circle.
struct CollideResult {
    TAV::Point m_pt;
    GameObject* m_pObject = nullptr;
    bool m_bSurface = false;
    bool m_bHit = false;  // any contact, terrain included
};

// Fills the two lists for Collide from the current realm: the objects along start / scale ->
// (start + vector) / scale and the terrain around it. unitClass empty: no units; pFilter: a
// state whose stack top holds the filter function, or null.
void CollectCollideObstacles(int32_t nScale, const TAV::Point& start, const TAV::Point& vector, int32_t nRadius,
                             CollisionTriangleList& triangles, CollisionCircleList& circles, TAV::StrID unitClass,
                             lua_State* pFilter);

// Moves a circle from P by V (plane units: world times 10 when nScale is 10) with the sweep radius
// nScale * nRadius, stopping or sliding at the first obstacle. pRealPos (x, y, z floats, may be
// null) is the exact start when it lies within 3 * nScale of P, and receives the exact end.
// nScale must not be 0.
CollideResult Collide(const TAV::Point& P, int32_t nRadius, const TAV::Point& V, int32_t nScale,
                      TAV::StrID unitClass, bool bSlide, float* pRealPos, lua_State* pFilter);
// The same over lists already gathered (the lists' circles may be shrunk).
CollideResult CollideWith(const TAV::Point& P, int32_t nRadius, const TAV::Point& V, int32_t nScale, bool bSlide,
                          float* pRealPos, const CollisionTriangleList& triangles, CollisionCircleList& circles);

// The listed units as circles around a mover at pos (all in plane units), and the vector it can
// move by, sliding along the first unit it meets when bSlide.
TAV::Point CollideUnits(const std::vector<GameObject*>& units, const TAV::Point& pos, int32_t nRadius,
                        const TAV::Point& vec, bool bSlide);

// The farthest point along vec, in steps of 500 back from its end, where a circle of the radius
// is clear of the obstacles and inside the map; returned as the vector from pos.
TAV::Point GetTeleportPoint(const TAV::Point& pos, int32_t nRadius, const TAV::Point& vec, TAV::StrID unitClass,
                            lua_State* pFilter);

// Walks pos -> pos + vec over the land pass grid; the last sample before a blocked cell, or the
// end (pos when the end's cell is blocked).
TAV::Point CollidePF(const TAV::Point& pos, const TAV::Point& vec);

}  // namespace ORB
