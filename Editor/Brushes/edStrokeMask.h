// The stroke rasteriser: a capsule between two brush positions, solid within the inner radius and falling off linearly to the outer, combined into a float grid.
#pragma once

#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Combines the stroke weight w (0..1) at a cell into the cell's value; the rasteriser clamps the
// value to 0..1 afterwards.
using StrokeCombineFn = void (*)(float w, float& v);

// Rasterises the segment A-B (x and y only) into a row-major grid of nW x nH cells, cell (cx, cy)
// standing for the world point (cx, cy) * nCell. Weight 1 within nInner of the segment, falling
// linearly to 0 at nOuter; cells farther than nOuter are not touched. Only the cells of the
// segment's bounding box on the grid are visited.
void StrokeMask(float* pGrid, int32_t nW, int32_t nH, int32_t nCell, const TAV::Point& A, const TAV::Point& B,
                int32_t nInner, int32_t nOuter, StrokeCombineFn pfnCombine);

// The box a stroke segment A-B of outer radius R touches: both ends grown by R on x and y.
TAV::Box StrokeSegmentBox(const TAV::Point& A, const TAV::Point& B, int32_t R);

// The object brushes' combine: a cell becomes 1 where the solid core reaches it, else keeps its value.
void MaskFull(float w, float& v);

}  // namespace EDIT
