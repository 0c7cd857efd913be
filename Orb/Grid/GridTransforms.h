// The geometry changes of grids: resampling to another side, rotation, extension, toroidal crops, border frames and displacement, with the cubic sampler they use.
#pragma once
#include <cstdint>

#include "Orb/Grid/Grid.h"

namespace ORB {

// Every function here leaves its source unchanged; a returned grid is new (current allocator),
// zero-filled before it is written, and owned by the caller. Null means the request is refused
// or memory ran out.

// Catmull-Rom through p0..p3 at t in single precision:
// p1 + m1·t + (3(p2 − p1) − 2·m1 − m2)·t² + (2(p1 − p2) + m1 + m2)·t³, m1 = (p2 − p0)/2, m2 = (p3 − p1)/2.
float GridHermite(float p0, float p1, float p2, float p3, float t);
// Bicubic sample of a Float32 grid at (x, y) in cells; 0 outside, bilinear below side 4.
float GridSampleCubic(const BaseGrid& grid, float x, float y);

// A grid of side nSize resampled from grid (interpolated or not). Refused (null): a UInt1 or
// Int8 grid to another side; an Int16 grid uninterpolated or to a side other than n − 1, n + 1
// or 2n − 1; a Float32 box downsampling whose sides are not both powers of two; a side that
// CreateGrid refuses.
BaseGrid* GridResize(const BaseGrid& grid, int32_t nSize, bool bInterpolate);
// The grid turned by nAngle arc-minutes about its centre into a grid of side nSize (below 0:
// the side that holds the whole turn), cells from outside the source taking nDefault (÷ nScale
// for Float32). Null when nScale is 0.
BaseGrid* GridRotate(const BaseGrid& grid, int32_t nAngle, int32_t nSize, int32_t nDefault, int32_t nScale);
// Sets the outer nWidth rows and columns to nValue (Float32: nValue ÷ nScale; UInt1: nValue ≠ 0).
void GridFrame(BaseGrid& grid, int32_t nWidth, int32_t nValue, int32_t nScale);
// A grid of side nSize holding the source's top-left (or, centred, middle) block; cells outside
// the copied block take nValue as GridFrame writes it when nValue is not 0.
BaseGrid* GridExtend(const BaseGrid& grid, int32_t nSize, int32_t nValue, int32_t nScale, bool bCentred);
// d(i, j) = s((x + i) mod n, (y + j) mod n) for a window of side nSize ≥ 1 over a source of side
// n ≥ 1 (the caller checks both), read as a torus.
BaseGrid* GridCrop(const BaseGrid& grid, int32_t x, int32_t y, int32_t nSize);

enum class EGridPerturb { Mirror, Clamp, Smooth };
// out(x, y) = src(X, Y) with (X, Y) displaced by the Float32 grids dx and dy (values 0..1 move a
// cell by −F..+F cells, F = n × fAmount). All four grids are Float32 of one side; out is not src.
// Whatever the displacement values, the sampled cell lies inside the grid.
void GridPerturb(BaseGrid& out, const BaseGrid& src, const BaseGrid& dx, const BaseGrid& dy, float fAmount,
                 EGridPerturb mode);

}  // namespace ORB
