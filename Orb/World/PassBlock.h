// Blocking the land and wide-land pass maps under an object's pass-blocking surface triangles.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

namespace ORB {

struct GameObject;

// pPoints holds three world-space points per triangle; uKind is the surface kind being applied
// (BlockPass or Collision). Clears the pass bit of every land cell (75-unit cells, radius 75) or
// wide-land cell (radius 300) whose centre, lifted 700 above the walkable ground, lies within
// the radius of a triangle; distances in z count 150 / 1500 (land) or 600 / 1500 (wide land).
// A BlockPass triangle skips the cells whose walkable height is the object's own surface.
void BlockLandPass(GameObject* pObject, const TAV::Point* pPoints, int nTriangles, uint32_t uKind);
void BlockWideLandPass(GameObject* pObject, const TAV::Point* pPoints, int nTriangles, uint32_t uKind);

}  // namespace ORB
