// Tests of the bit mask and the bit scans.
#include <gtest/gtest.h>

#include "Tav/Core/crBitMask.h"
#include "support/InvalidZ.h"

using namespace TAV;

namespace {
using TEST::Z;
}

// Checks a two-dimensional bit mask that is addressed in outer coordinates through an origin,
// together with two bit scan helpers. Reads outside the mask return a value chosen at
// construction, and writes there are refused and leave the mask unchanged. The bounding box of the
// set cells is reported relative to the origin, so it stays independent of where the mask lies.
TEST(crBitMask, CellsAndOutside)
{
    struct Case { Point origin, size; bool bOutside; int32_t x, y; bool bInside; };
    const Case aCases[] = {
        {{0, 0}, {8, 4}, false, 0, 0, true},   {{0, 0}, {8, 4}, false, 7, 3, true},
        {{0, 0}, {8, 4}, true, 8, 0, false},   {{0, 0}, {8, 4}, true, 0, 4, false},
        {{10, 20}, {5, 5}, true, 9, 20, false}, {{10, 20}, {5, 5}, false, 10, 20, true},
        {{10, 20}, {5, 5}, true, 12, 19, false}, {{-5, -5}, {3, 3}, false, -3, -5, true},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        BitMask2D mask(c.origin, c.size, c.bOutside);
        EXPECT_EQ(mask.Get(c.x, c.y), c.bInside ? false : c.bOutside);
        EXPECT_EQ(mask.Set(c.x, c.y, true), c.bInside);
        EXPECT_EQ(mask.Get(c.x, c.y), c.bInside ? true : c.bOutside);
        EXPECT_EQ(mask.GetBounds().IsEmpty(), !c.bInside);  // a refused Set changes nothing
        if (c.bInside) {
            EXPECT_TRUE(mask.Set(c.x, c.y, false));
            EXPECT_FALSE(mask.Get(c.x, c.y));
        }
    }
    // The expected bytes per row are w / 8 + 1, so a multiple of 8 gets a spare byte: 16 gives 3.
    // The division cuts -4 / 8 to 0, which leaves a pitch of 1.
    struct PitchCase { int32_t w, nPitch; };
    for (PitchCase c : {PitchCase{0, 1}, {7, 1}, {8, 2}, {9, 2}, {16, 3}, {-4, 1}})
        EXPECT_EQ(BitMask2D(Point{c.w, 2, 7}, false).GetPitch(), c.nPitch) << c.w;
    BitMask2D m({3, 4, 5}, false);
    // Without an origin argument the mask starts at 0, 0 with an invalid z, while the size keeps
    // the z it was given.
    EXPECT_EQ(m.GetOrigin(), Point(0, 0, Z));
    EXPECT_EQ(m.GetSize(), Point(3, 4, 5));
}

TEST(crBitMask, Bounds)
{
    // The box excludes its upper corner: the single cell 3, 2 gives 3, 2 to 4, 3. A mask with no
    // set cell gives an empty box at 0, 0.
    struct Case { std::vector<Point> cells; Box r; };
    const Case aCases[] = {
        {{}, {{0, 0, Z}, {0, 0, Z}}},
        {{{3, 2}}, {{3, 2, Z}, {4, 3, Z}}},
        {{{15, 9}, {0, 0}}, {{0, 0, Z}, {16, 10, Z}}},      // the last byte of the data
        {{{9, 4}, {12, 6}, {5, 5}}, {{5, 4, Z}, {13, 7, Z}}},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        BitMask2D mask({100, 200, Z}, {16, 10, Z}, true);
        for (const Point& c : aCases[i].cells)
            ASSERT_TRUE(mask.Set(100 + c.x, 200 + c.y, true));
        EXPECT_EQ(mask.GetBounds(), aCases[i].r);
    }
}

TEST(crBitMask, BitScanLowestAndHighest)
{
    // For 0 the scans return 31 and 0, the same as for real bits, so a caller has to test for 0
    // beforehand.
    struct Case { uint32_t v; int nLow, nHigh; };
    const Case aCases[] = {
        {0, 31, 0}, {1, 0, 0}, {2, 1, 1}, {0x80000000u, 31, 31}, {0x00F0F000u, 12, 23}, {0xFFFFFFFFu, 0, 31},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(LowestSetBit(c.v), c.nLow) << c.v;
        EXPECT_EQ(HighestSetBit(c.v), c.nHigh) << c.v;
    }
}
