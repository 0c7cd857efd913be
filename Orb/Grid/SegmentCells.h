// The first set cell of a bit mask along a segment, for reachability sampling.
#pragma once

#include "Tav/Core/crBitMask.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {

// Walks the 75-unit cells of the segment from start to end over a mask indexed by cell. Returns
// start itself when its cell is set, else the centre of the first set cell (2-D), else end.
// Cells outside the mask read as its outside value.
TAV::Point FirstSetCellOnSegment(const TAV::Point& ptStart, const TAV::Point& ptEnd,
                                 const TAV::BitMask2D& mask);

}  // namespace ORB
