// Tests of the first set cell along a segment.
#include <gtest/gtest.h>

#include "Orb/Grid/SegmentCells.h"

using namespace TAV;

TEST(SegmentCells, Cases)
{
    constexpr int32_t Z = nInvalidZ;
    struct Case { std::vector<Point> set; bool bOutside; Point a, b, r; };
    const Case aCases[] = {
        {{}, false, {10, 10, 5}, {700, 10, 5}, {700, 10, 5}},           // nothing set: the end
        {{{0, 0}}, false, {10, 10, 5}, {700, 10, 5}, {10, 10, 5}},      // start cell set: the start
        {{{4, 0}, {6, 0}}, false, {10, 10, 5}, {700, 10, 5}, {337, 37, Z}},
        {{{4, 0}, {6, 0}}, false, {700, 10, 5}, {10, 10, 5}, {487, 37, Z}},  // from the other side
        {{{2, 2}}, false, {10, 10}, {300, 300}, {187, 187, Z}},         // diagonal
        {{{3, 1}}, false, {10, 10}, {300, 300}, {300, 300}},            // off the line
        {{}, true, {10, 10}, {2000, 10}, {1237, 37, Z}},                // outside the mask reads set
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        BitMask2D mask(Point{16, 16}, c.bOutside);
        for (const Point& p : c.set)
            mask.Set(p.x, p.y, true);
        EXPECT_EQ(ORB::FirstSetCellOnSegment(c.a, c.b, mask), c.r);
    }
}
