// The first set cell of a bit mask along a segment.
#include "Orb/Grid/SegmentCells.h"

#include "Tav/Core/crPoint.h"

namespace ORB {

TAV::Point FirstSetCellOnSegment(const TAV::Point& ptStart, const TAV::Point& ptEnd,
                                 const TAV::BitMask2D& mask)
{
    constexpr int32_t nCell = TAV::CellLineIterator::nCellSize;
    if (mask.Get(ptStart.x / nCell, ptStart.y / nCell))
        return ptStart;
    TAV::CellLineIterator walk(ptStart, ptEnd);
    TAV::Point cell;
    while (walk.Next(cell)) {
        if (mask.Get(cell.x, cell.y))
            return {cell.x * nCell + nCell / 2, cell.y * nCell + nCell / 2, TAV::nInvalidZ};
    }
    return ptEnd;
}

}  // namespace ORB
