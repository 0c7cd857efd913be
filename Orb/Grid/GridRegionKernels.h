// The kernels of the grid distance fields and regions: distance waves from seed cells, the scanline flood fill and the two-pass chamfer distance transform.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {

// Path distances over the passable cells of src (Int16: not 0; Float32: neither +0.0 nor
// −0.0) from the seeds inside the grid on passable cells, into dst (every other cell −1).
// Int16 with n ≤ 1024: eight neighbours at costs 8 and 11, the result in eighths rounded down;
// n > 1024: four neighbours at cost 1. Float32: eight neighbours at 1 and 1.4142135. Weighted:
// each step costs the entered cell's value (Int16 as unsigned 16 bits) times the step.
// Diagonals do not look at the cells beside them. Int16 sums keep 16 bits and compare signed,
// so distances beyond 32767 wrap; the waves run at most n × n rounds, which ends them even
// then, and over negative Float32 weights. Frontiers are explicit vectors holding each cell at
// most once per round.
void GridDistanceWaveInt16(const int16_t* pSrc, int16_t* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
                           bool bWeighted);
void GridDistanceWaveFloat32(const float* pSrc, float* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
                             bool bWeighted);

// Scanline fills of the 4-connected region of cells equal to the start cell (Float32: the same
// bit pattern) with a new value; return the number of cells changed. The start must lie in the
// grid (callers check). The integer forms return 0 without touching the stack when the start
// already holds the value; the Float32 form expects old ≠ new. The stack is the caller's, so
// several fills of one call share its storage.
int32_t GridFloodFillInt8(std::vector<uint32_t>& stack, int8_t* pCells, int32_t n, int32_t x, int32_t y,
                          int8_t nNew);
int32_t GridFloodFillInt16(std::vector<uint32_t>& stack, int16_t* pCells, int32_t n, int32_t x, int32_t y,
                           int16_t nNew);
int32_t GridFloodFillFloat32(std::vector<uint32_t>& stack, uint32_t* pCells, int32_t n, int32_t x, int32_t y,
                             uint32_t uNew, uint32_t uOld);

// The chamfer distance transform from the nonzero cells of src: into src itself (bInPlace;
// Int16 and Float32 only) or into a new grid (Float32 for a Float32 source, Int16 otherwise),
// which the caller owns. Null when nTile or nScale is below 1, in place on UInt1 or Int8, or
// when memory runs out. The forward pass uses left, up and up-left, the backward pass down,
// down-right and right; row-0 and column-0 features read 0 but spread nothing, and the last
// row and column repeat their neighbours: scripts rely on these values. A side-1 grid gives 0
// for a feature, else the start value 4·n·tile.
BaseGrid* GridDistanceTransform(BaseGrid& src, bool bInPlace, int32_t nTile, int32_t nScale);

}  // namespace ORB
