// The kernels of the grid brushes and searches: the four radial circle operations, the white-noise fill, the hill climb of the local extremum searches and the range collectors of random positions.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRandom.h"

namespace ORB {

// The operation a circle brush applies to a cell c with the brush value v.
enum class EGridCircleOp {
    Set,    // v
    Clamp,  // 0 when c < 0, else the smaller of c and v
    Max,    // the larger of c and v, clamped to lo..hi
    Add,    // c + v (int32 wrap), clamped to lo..hi
};

// Applies a radial brush in world units (cell (x, y) stands for the point (x·step, y·step))
// to the grid in place: the full value within inner, a linear falloff to outer (outer below
// inner counts as inner), nothing beyond. pAniso, when given, holds percentages that stretch
// the brush on one side per axis. step > 0 and, for Float32, scale > 0 (the value and the
// bounds are divided by it). On return lo and hi hold the smallest and largest value written
// (the int32 value before narrowing; Float32 scaled back and truncated); without a written cell
// 2147483647 and −2147483648 (Float32: −2147483648 twice).
void GridCircleOp(EGridCircleOp op, BaseGrid& grid, int32_t nValue, int32_t cx, int32_t cy, int32_t nInner,
                  int32_t nStep, int32_t& nLo, int32_t& nHi, int32_t nOuter, const TAV::Point* pAniso,
                  int32_t nScale);

// White noise: cells in index order (four per step, padding cells of the last group included)
// become Random(0, entropy) × ((range ÷ scale) ÷ entropy) of a Mersenne Twister seeded with
// the seed. Float32 grids only; entropy > 0 and scale ≠ 0.
struct GridNoiseFunctor {
    float m_fFactor;
    TAV::RandomGenMercenneTwister* m_pGenerator;  // owned
    int32_t m_nRange;
    int32_t m_nEntropy;

    GridNoiseFunctor(int32_t nSeed, int32_t nRange, int32_t nScale, int32_t nEntropy);
    ~GridNoiseFunctor();
    GridNoiseFunctor(const GridNoiseFunctor&) = delete;
    GridNoiseFunctor& operator=(const GridNoiseFunctor&) = delete;
};
void GridFillNoise(GridNoiseFunctor& functor, BaseGrid& grid);

// Climbs from (x, y), inside the grid, to the neighbour (left, up, right, down; the last of
// equal winners) whose value (GetFloat) passes compare(candidate, best), until none does.
// On a plateau the climb ends at the first cell it would enter a second time. The result is a
// 2-D point.
TAV::Point GridHillClimb(const BaseGrid& grid, int32_t x, int32_t y, bool (*compare)(float, float));

// Appends, in index order, the cells of the grid that the mask (when given, of the grid's
// side) selects and whose value lies in lower < v ≤ upper. An integer grid with no or an
// integer mask compares the raw integers (a mask cell selects when not 0); with a Float32 side
// the values are compared as floats with lower ÷ scale and upper ÷ scale and a mask cell
// selects above 2^-23. Indices past the last cell are never collected.
void GridCollectRange(const BaseGrid& grid, const BaseGrid* pMask, int32_t nLower, int32_t nUpper, int32_t nScale,
                      std::vector<int32_t>& candidates);

}  // namespace ORB
