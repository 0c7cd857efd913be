// The neighbourhood filters of grids: the weighted 3 × 3 filter, box blurs, erosion and dilation, slope and curvature magnitudes, the steepest walk and the local line orientation.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {

// out = the 3 × 3 filter of the Float32 grid src with coefficients c0..c8 in row order (row above
// first); border cells copied. With a Float32 mask (src's side) an interior cell becomes
// (F − s)·m + s. out is a Float32 grid of src's side other than src. Four cells at a time, with
// the results of the cell-by-cell sum c0·s00 + c1·s10 + ... + c8·s22 taken left to right.
void GridFilter(BaseGrid& out, const BaseGrid& src, const float (&c)[9], const BaseGrid* pMask);

// Toroidal (2r + 1)² box mean of a Float32 grid, 0 ≤ r ≤ n − 1; out may be src. The running
// sums slide by subtracting the leaving and adding the entering cell.
void GridBoxBlur(BaseGrid& out, const BaseGrid& src, int32_t r);
// The same over the cells whose Float32 mask value is above 2^-23; a cell outside the mask
// keeps its value. mask has src's side.
void GridBoxBlurMasked(BaseGrid& out, const BaseGrid& src, const BaseGrid& mask, int32_t r);

// Interior cells: 1 where all nine (erode) or any (dilate) of the 3 × 3 block are set. Border
// cells: integer packings copy the source, Float32 writes 1.0 where set, else 0.0. out has
// src's packing and side and is not src.
void GridErode(BaseGrid& out, const BaseGrid& src);
void GridDilate(BaseGrid& out, const BaseGrid& src);

// Float32 src into a zero-filled Float32 out: √Q × fFactor over every cell, Q the sum of squared
// neighbour differences (slope) or of squared deviations from the neighbour means (extrem) in
// the interior, 0 on the border.
void GridSlope(BaseGrid& out, const BaseGrid& src, float fFactor);
void GridExtrem(BaseGrid& out, const BaseGrid& src, float fFactor);

// The steepest walk of a Float32 or Int16 grid from (x, y): each step moves to the strictly
// lowest (bDescend) or highest of the eight neighbours whose value is not nIgnore, the first in
// row order among equals. Stops without a candidate or after nMaxPoints points (−1: no limit).
// Empty for a start outside the grid.
void GridGradientWalk(const BaseGrid& grid, int32_t x, int32_t y, bool bDescend, int32_t nMaxPoints, int32_t nIgnore,
                      std::vector<TAV::Point>& out);

// A new zero-filled Float32 grid of src's side holding, for every cell whose value is above 0,
// the mean direction (degrees, 0..180) to the cells above 0 in its toroidal (2r + 1)² window.
// The caller clamps r to n − 1. Null when memory runs out.
BaseGrid* GridOrientation(const BaseGrid& src, int32_t r);

}  // namespace ORB
