// Picking an object along a segment.
#pragma once

#include "Orb/World/GameObject_Surfaces.h"

namespace ORB {

struct GameObjectRay : GameObjectSurfaces {
    // Picks the object along the segment from -> to (world units). A non-negative fLimit2 is the
    // squared distance from `from` beyond which nothing counts; a negative one takes the ground
    // crossing of the ray from `from` towards `to` (1e21 when it meets no ground). bWalkOnly tests
    // the walk triangles alone; otherwise the collision spheres, boxes and triangles, the nearest
    // hit before the limit winning, and an object without any of them is hit at its box. hit gets
    // the point (also the box entry on a miss past the box).
    bool IntersectRay(const TAV::Point& from, const TAV::Point& to, TAV::Point& hit, bool bWalkOnly,
                      float fLimit2 = -1.0f);
};

}  // namespace ORB
