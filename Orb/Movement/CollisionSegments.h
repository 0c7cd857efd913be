// Segment queries against the terrain and object surfaces in six kinds, the nearest surface point around a point, the distance to an object's box and the camera collision.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

struct GameObject;

// Segment kinds: what a hit does and what the result means.
enum ESegmentKind : int32_t {
    skAny = 0,         // the first hit anywhere ends the query (one result)
    skAnyPassing = 1,  // blocked segments are dropped; true while one is left (one result)
    skAll = 2,         // each segment's first hit; true when every segment is blocked
    skObjs = 3,        // each segment's nearest hit and its object
    skNearest = 4,     // each segment's nearest hit
    skCamera = 5,      // as skNearest, against the camera-repulsing objects and the bare terrain
};

// Tests segment i (points 2i, 2i + 1) against the terrain, then against the surfaces of the
// objects around them. results (and, for skObjs, objects) are sized afresh, unset entries being
// ptInvalidPos (null). skAnyPassing removes blocked segments from the list. Any thread may call
// it: each thread has its own scratch list.
bool CollideSegments(std::vector<TAV::Point>& segments, int32_t nKind, int32_t& nHits,
                     std::vector<TAV::Point>& results, std::vector<GameObject*>& objects);

// The nearest point of a Collision surface of the objects within the radius of pos and the unit
// normal there (times 4096, facing pos); false when none lies within the radius.
bool NearestCollisionToPoint(const TAV::Point& pos, int32_t nRadius, TAV::Point& nearest, TAV::Point& normal);

// The distance from pt to the object's box (its surfaces, else its state's box) with the object
// at pObjectPos (null: its visual position) and the box widened by pMove (may be null). INT_MAX
// for an object that is not on the map or a distance that does not fit.
int32_t DistanceToObjectBox(GameObject* pObject, const TAV::Point* pObjectPos, const TAV::Point& pt,
                            const TAV::Point* pMove);

// Keeps a camera at P looking at the target out of the ground (clearance above the terrain) and
// out of obstacles on the way to it, moving it towards the target but not closer than the
// minimum distance; the margin is kept from the nearest hit. True when P changed. One caller at
// a time is served (its ray lists are shared under a lock).
bool CollideCamera(TAV::Point& P, const TAV::Point& target, int32_t nMinDistance, int32_t nMargin,
                   int32_t nClearance);

}  // namespace ORB
