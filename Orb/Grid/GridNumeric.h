// The numeric maps of grids (rounding, square root, reciprocal, sine) and the shape and distribution measures outline, offset, level and fraction.
#pragma once
#include <cstdint>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLanes.h"

namespace ORB {

// The accurate four-lane sine: one range reduction by 2π (the quotient rounded to even below
// 2^23), then the Taylor series through degree 23, each term added as it is formed.
GridLanes GridSin4(GridLanes g);
// Lanes below 2^23 in magnitude (tested on the bits) to the nearest integer, ties to even,
// through an integer, so −0.4 gives +0.0; larger lanes, infinities and NaN unchanged.
GridLanes GridRoundThroughInt(GridLanes a);

// The cell maps. Float32 grids are processed in groups of four over every cell (the padding of
// an odd side included); Int16 grids cell by cell. out may be src; both have src's packing and
// side. The callers check the packings each map accepts.
// Float32 only: nPrecision ≥ 1; the cells rounded to multiples of 1 ÷ nPrecision.
void GridRound(BaseGrid& out, const BaseGrid& src, int32_t nPrecision);
// Float32: IEEE square roots; Int16: the integer root of the cell read as unsigned 32 bits.
void GridSqrt(BaseGrid& out, const BaseGrid& src);
// Float32: num ÷ den × 1 ÷ x (the processor's estimate when bApprox); Int16: num ÷ x truncated,
// where a 0 cell stays 0 and −2147483648 ÷ −1 wraps.
void GridReciproc(BaseGrid& out, const BaseGrid& src, int32_t nNum, int32_t nDen, bool bApprox);
// nUnity stands for a quarter turn and nScale for 1.0; both > 0. Float32: the plain sine of
// x × nScale ÷ nUnity quarter turns (bFast: the short polynomial without range reduction);
// Int16: the table sine times nScale.
void GridSin(BaseGrid& out, const BaseGrid& src, int32_t nUnity, int32_t nScale, bool bFast);

// A new grid of src's packing and side marking, with 4-connectivity, the inner cells just outside
// the set region (Float32: cells ≤ num ÷ den next to a cell above it). Null when memory runs out.
BaseGrid* GridOutline(const BaseGrid& src, int32_t nNum, int32_t nDen);
// A new Float32 grid with src's cell (x, y) at ((x + dx) mod n, (y + dy) mod n) for any dx, dy.
BaseGrid* GridOffset(const BaseGrid& src, int32_t dx, int32_t dy);
// The value (Float32: in units of 1 ÷ nDen) below which nPct ÷ nDen of the counted cells lie,
// from a histogram of nBins ≥ 2 bins; cells outside lo..hi are not counted when lo < hi. Int16 and
// Float32 only; nDen > 0. Float32 NaN and infinite cells are skipped, and so is the padding.
int32_t GridLevel(const BaseGrid& src, int32_t nPct, int32_t nLo, int32_t nHi, int32_t nDen, int32_t nBins);
// The share, in units of 1 ÷ nScale, of the cells of an even-side Float32 grid that lie in
// lo..hi (÷ nScale), or equal lo when lo ≥ hi. nScale > 0.
int32_t GridFraction(const BaseGrid& src, int32_t nLo, int32_t nHi, int32_t nScale);

}  // namespace ORB
