// Grid-level value mapping: conversion between packings with an optional ratio, repacking into a new grid, and the extremes scans of a grid and of the cells a mask selects.
#pragma once
#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridValueKernels.h"

namespace ORB {

// Every cell of src into dst (same side, any packings): integers keep their low bits, a bit is
// set for a non-zero integer or a float above 0, floats go into integer cells through the
// four-cell store. The scaled form multiplies by nMul ÷ nDiv first (integers: x × nMul ÷ nDiv
// with wrap-around and truncation; with a float on either side: x × ((float)nMul ÷
// (float)nDiv)); nDiv ≠ 0.
void ConvertGrid(BaseGrid& dst, const BaseGrid& src);
void ConvertGridScaled(BaseGrid& dst, const BaseGrid& src, int32_t nMul, int32_t nDiv);
// A new grid of packing nPacking (0..3) and src's side holding src converted (plainly when
// nMul equals nDiv); null when memory runs out.
BaseGrid* RepackGrid(const BaseGrid& src, int32_t nPacking, int32_t nMul, int32_t nDiv);

// Folds every cell of the grid into a reset tracker: integer packings into the int32 extremes,
// Float32 into the lanes. Cells past n × n never take part.
void GridScanMinMax(GridMinMaxTracker& tracker, const BaseGrid& grid);
// Only the cells the mask (same side) selects: with two integer packings a non-zero mask cell
// and the int32 extremes; with a Float32 grid or mask a mask value above 2^-23 and the lanes.
void GridScanMinMaxMasked(const BaseGrid& grid, const BaseGrid& mask, GridMinMaxTracker& tracker);

}  // namespace ORB
