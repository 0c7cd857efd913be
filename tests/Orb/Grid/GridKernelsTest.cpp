// Tests of the whole-grid kernels: sums, bit counts, rounded division, neighbour differences, distance trackers and scans, resampling and the single-cell routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Orb/Grid/GridKernels.h"
#include "Tav/Core/crDebug.h"
#include "support/FloatBits.h"

namespace {
using TEST::kNaN;
}

TEST(GridKernels, DivRoundAndPacking)
{
    // Halves round away from zero on both sides: 5 / 2 = 2.5 gives 3 and -1 / 2 = -0.5 gives -1,
    // while 1 / 3 falls to 0.
    const struct { int32_t v, d, r; } cases[] = {{5, 2, 3}, {-5, 2, -3}, {6, 4, 2}, {1, 3, 0}, {2, 3, 1}, {3, 2, 2}, {-1, 2, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ORB::DivRound(c.v, c.d), c.r) << c.v << " / " << c.d;
    // Only the widths 1, 8, 16 and 32 have a packing; any other width tested gives -1, which must
    // not be used as a table index.
    const struct { int32_t bits, packing; } packings[] = {{1, 0}, {8, 1}, {16, 2}, {32, 3}, {4, -1}, {0, -1}, {64, -1}};
    for (const auto& c : packings)
        EXPECT_EQ(ORB::PackingForBits(c.bits), c.packing) << c.bits;
    int32_t x = 0, y = 0;
    // PackCell takes y before x, and UnpackCell returns x before y. x comes back unsigned, so
    // 65535 does not turn into -1, while y keeps its sign.
    ORB::UnpackCell(ORB::PackCell(-2, 65535), x, y);
    EXPECT_EQ(x, 65535);
    EXPECT_EQ(y, -2);
    // A NaN on either side makes the comparison false, so FloatAtLeast cannot be replaced by the
    // negation of a less-than test.
    EXPECT_FALSE(ORB::FloatAtLeast(kNaN, 1.0f));
    EXPECT_FALSE(ORB::FloatAtLeast(1.0f, kNaN));
    EXPECT_TRUE(ORB::FloatAtMost(1.0f, 1.0f));
    // The call returns false and also records a source location; the next two checks read that
    // stored state, so they must follow it.
    EXPECT_FALSE(ORB::SetGridErrorLocation());
    EXPECT_STREQ(TAV::Debug::GetSourceFile(), "luaXMGrid");
    EXPECT_EQ(TAV::Debug::GetSourceLine(), 7616);
}

TEST(GridKernels, SingleCells)
{
    alignas(16) uint8_t aBits[4] = {};
    // Cell 9 is bit 1 of byte 1, hence 0x02. A bit takes the truth of the value and not its low
    // bits, so 256 and -1 both set it.
    ORB::GridCellSet(TAV::UInt1, aBits, 9, 256);
    EXPECT_EQ(aBits[1], 0x02);
    ORB::GridCellAdd(TAV::UInt1, aBits, 9, 0);
    EXPECT_EQ(ORB::GridCellGet(TAV::UInt1, aBits, 9), 1);
    ORB::GridCellSet(TAV::UInt1, aBits, 9, -1);
    EXPECT_EQ(ORB::GridCellGet(TAV::UInt1, aBits, 9), 1);
    ORB::GridCellSet(TAV::UInt1, aBits, 9, 0);
    EXPECT_EQ(aBits[1], 0);

    int8_t aInt8[2] = {};
    // Int8 and Int16 cells keep the low bits of the value: 200 - 256 = -56, and further down 40000
    // - 65536 = -25536.
    ORB::GridCellSet(TAV::Int8, aInt8, 1, 200);
    EXPECT_EQ(ORB::GridCellGet(TAV::Int8, aInt8, 1), -56);
    int16_t aInt16[2] = {32767, 0};
    ORB::GridCellAdd(TAV::Int16, aInt16, 0, 1);
    EXPECT_EQ(aInt16[0], -32768);
    ORB::GridCellSet(TAV::Int16, aInt16, 1, 40000);
    EXPECT_EQ(aInt16[1], -25536);
    float aFloat[3] = {2.75f, -2.75f, kNaN};
    // Reading a float cell truncates toward zero, so 2.75 and -2.75 give 2 and -2. NaN and values
    // outside int32, such as 3e9, give INT32_MIN.
    EXPECT_EQ(ORB::GridCellGet(TAV::Float32, aFloat, 0), 2);
    EXPECT_EQ(ORB::GridCellGet(TAV::Float32, aFloat, 1), -2);
    EXPECT_EQ(ORB::GridCellGet(TAV::Float32, aFloat, 2), INT32_MIN);
    EXPECT_EQ(ORB::GridTruncate(3e9f), INT32_MIN);
    // The addition is done in float, so the fraction survives: 2.75 + 1 = 3.75.
    ORB::GridCellAdd(TAV::Float32, aFloat, 0, 1);
    EXPECT_EQ(aFloat[0], 3.75f);
}

TEST(GridKernels, ExportRange)
{
    const float aFloat[3] = {2.75f, -2.75f, kNaN};
    int32_t aOut[3] = {};
    // The scale is applied before truncation; the other order would give 2000 instead of 2750. NaN
    // still becomes INT32_MIN, unscaled.
    ORB::GridExportRange(TAV::Float32, aFloat, 0, 3, 1000, aOut);
    EXPECT_EQ(std::vector<int32_t>(aOut, aOut + 3), (std::vector<int32_t>{2750, -2750, INT32_MIN}));
    ORB::GridExportRange(TAV::Float32, aFloat, 0, 2, 1, aOut);
    EXPECT_EQ(std::vector<int32_t>(aOut, aOut + 2), (std::vector<int32_t>{2, -2}));
    const uint8_t aBits[2] = {0x02, 0x01};
    int32_t aBitOut[8] = {};
    // The end of the range is exclusive and output starts at index 0: cells 1 to 8 fill eight
    // slots, and the set cells 1 and 8 land in the first and last.
    ORB::GridExportRange(TAV::UInt1, aBits, 1, 9, 1000, aBitOut);
    EXPECT_EQ(std::vector<int32_t>(aBitOut, aBitOut + 8), (std::vector<int32_t>{1000, 0, 0, 0, 0, 0, 0, 1000}));
    const int16_t aInt16[2] = {-3, 30000};
    int32_t aOut16[2] = {};
    ORB::GridExportRange(TAV::Int16, aInt16, 0, 2, 100000, aOut16);
    EXPECT_EQ(aOut16[0], -300000);
    // 30000 × 100000 = 3000000000 wraps to -1294967296. The expected value is multiplied as
    // uint32_t because signed overflow is undefined.
    EXPECT_EQ(aOut16[1], int32_t(uint32_t(30000) * 100000u));
}

TEST(GridKernels, MaskedSums)
{
    const int16_t aValues[3] = {10, -3, 7};
    const int8_t aMask[3] = {1, 0, -1};
    ORB::GridSums sums{};
    // The index is the value type times 2 plus the mask type, with 0 for Int16 and 1 for Int8. Any
    // nonzero mask cell selects, -1 included, so 10 + 7 = 17 from two cells.
    ORB::g_GridMaskedSums.m_MaskedSum[0 * 2 + 1](aValues, aMask, 3, sums);
    EXPECT_EQ(sums.m_nSum, 17);
    EXPECT_EQ(sums.m_nCount, 2);
    EXPECT_EQ(sums.m_nSquares, 0);
    sums = {};
    ORB::g_GridMaskedSums.m_MaskedSumSquares[0 * 2 + 1](aValues, aMask, 3, sums);
    EXPECT_EQ(sums.m_nSquares, 149);
    // Unmasked, with stddev's use: 2,4,4,4,5,5,7,9 → root 16 / 8 = 2, mean 5.
    const int8_t aEight[8] = {2, 4, 4, 4, 5, 5, 7, 9};
    sums = {};
    // The root is that of 8 × 232 - 40 × 40 = 256. The count stays 0 without a mask, so a caller
    // has to supply the number of cells itself.
    ORB::g_GridMaskedSums.m_SumSquares[1](aEight, 8, sums);
    EXPECT_EQ(sums.m_nSum, 40);
    EXPECT_EQ(sums.m_nSquares, 232);
    EXPECT_EQ(sums.m_nCount, 0);
    // The int32 sum wraps.
    std::vector<int16_t> full(257 * 257, 32767);
    sums = {};
    // 257 × 257 × 32767 = 2164227583 passes the int32 limit and wraps to -2130739713. A side of
    // 256 would still fit, with 2147418112.
    ORB::g_GridMaskedSums.m_Sum[0](full.data(), int32_t(full.size()), sums);
    EXPECT_EQ(sums.m_nSum, int32_t(uint32_t(int64_t(32767) * 257 * 257)));
}

TEST(GridKernels, NeighbourDifferences)
{
    int16_t aInt16[4] = {1, 2, 3, 4};
    // Each inner cell becomes itself minus left minus upper plus upper-left: 4 - 3 - 2 + 1 = 0.
    // The first row and column subtract their single neighbour. The work is in place but uses the
    // original neighbours; reading ones already replaced would give 4 - 2 - 1 + 1 = 2. The flag
    // false rebuilds the cells.
    ORB::GridNeighbourDiffInt16(aInt16, 2, true);
    EXPECT_EQ(std::vector<int16_t>(aInt16, aInt16 + 4), (std::vector<int16_t>{1, 1, 2, 0}));
    ORB::GridNeighbourDiffInt16(aInt16, 2, false);
    EXPECT_EQ(std::vector<int16_t>(aInt16, aInt16 + 4), (std::vector<int16_t>{1, 2, 3, 4}));
    int8_t aInt8[4] = {100, -100, 0, 0};
    // Differences wrap in the cell type: -100 - 100 = -200 is stored as 56, and 0 - 0 + 100 + 100
    // = 200 as -56.
    ORB::GridNeighbourDiffInt8(aInt8, 2, true);
    EXPECT_EQ(std::vector<int8_t>(aInt8, aInt8 + 4), (std::vector<int8_t>{100, 56, -100, -56}));
    // Exact inverses on a larger grid with wrapping values.
    std::vector<int16_t> grid(25), original;
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = int16_t(i * 7919 - 30000);
    original = grid;
    ORB::GridNeighbourDiffInt16(grid.data(), 5, true);
    ORB::GridNeighbourDiffInt16(grid.data(), 5, false);
    EXPECT_EQ(grid, original);
    float aFloat[4] = {1.0f, 2.5f, 3.0f, 4.0f};
    ORB::GridNeighbourDiffFloat32(aFloat, 2, true);
    EXPECT_EQ(std::vector<float>(aFloat, aFloat + 4), (std::vector<float>{1.0f, 1.5f, 2.0f, -0.5f}));
    float aOne[1] = {5.0f};
    ORB::GridNeighbourDiffFloat32(aOne, 1, true);
    EXPECT_EQ(aOne[0], 5.0f);
}

TEST(GridKernels, DistanceTracker)
{
    ORB::GridDistTracker t;
    // The tie limits start at opposite extremes, so the first tied candidate replaces the holder
    // whatever its second distance is. Below, cell 11 with second distance 2 displaces cell 10,
    // whose own was 1.
    t.Reset();
    EXPECT_EQ(t.m_nNearX, -1);
    EXPECT_EQ(t.m_nNearTie, INT32_MAX);
    EXPECT_EQ(t.m_nFarTie, INT32_MIN);
    // Distance 5 (1, 2) with second distance 1, then 3, then 2.
    t.Update(1, 2, 1, 0, 10, 10);
    EXPECT_EQ(t.m_nNearX, 10);
    EXPECT_EQ(t.m_nNearTie, INT32_MAX);  // a strict new distance leaves the tie distance
    t.Update(2, 1, 1, 1, 11, 11);        // second distance 2 < INT_MAX: replaces
    EXPECT_EQ(t.m_nNearX, 11);
    EXPECT_EQ(t.m_nNearTie, 2);
    t.Update(1, 2, 1, 0, 12, 12);  // second distance 1 < 2
    EXPECT_EQ(t.m_nNearX, 12);
    EXPECT_EQ(t.m_nNearTie, 1);
}

TEST(GridKernels, MinMaxDistScan)
{
    ORB::GridDistTracker t;
    const int8_t aEmpty[9] = {};
    // The tracker is passed on without a Reset between scans, so each scan has to start afresh.
    // The last one shows it: its only cell lies at squared distance 8, yet it replaces nearer
    // results from before.
    ORB::GridMinMaxDistScan(TAV::Int8, aEmpty, 3, 1, 1, t);
    EXPECT_EQ(t.m_nNearX, -1);
    EXPECT_EQ(t.m_nFarY, -1);
    // All candidates at distance 1 from the centre: the first in row order wins both.
    const int8_t aRing[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
    ORB::GridMinMaxDistScan(TAV::Int8, aRing, 3, 1, 1, t);
    EXPECT_EQ(t.m_nNearX, 1);
    EXPECT_EQ(t.m_nNearY, 0);
    EXPECT_EQ(t.m_nFarX, 1);
    EXPECT_EQ(t.m_nFarY, 0);
    // −0.0 is no candidate; NaN is.
    const float aFloat[4] = {-0.0f, 0.0f, kNaN, 0.0f};
    // Candidates are found by float comparison with zero and not by bit pattern, since -0.0 has
    // its sign bit set but equals zero.
    ORB::GridMinMaxDistScan(TAV::Float32, aFloat, 2, 0, 0, t);
    EXPECT_EQ(t.m_nNearX, 0);
    EXPECT_EQ(t.m_nNearY, 1);
    // Two points: ties at the first broken by the second.
    ORB::GridMinMaxDistScan(TAV::Int8, aRing, 3, 1, 1, 2, 2, t);
    EXPECT_EQ(t.m_nNearX, 2);
    EXPECT_EQ(t.m_nNearY, 1);
    EXPECT_EQ(t.m_nFarX, 0);
    EXPECT_EQ(t.m_nFarY, 1);
    const uint8_t aBits[2] = {0x00, 0x01};  // cell 8 of a side-3 bit grid
    ORB::GridMinMaxDistScan(TAV::UInt1, aBits, 3, 0, 0, t);
    EXPECT_EQ(t.m_nNearX, 2);
    EXPECT_EQ(t.m_nNearY, 2);
}

TEST(GridKernels, Resampling)
{
    const int16_t aUp[4] = {0, 4, 8, 12};
    int16_t aUpOut[9] = {};
    // The last column averages like every other column.
    ORB::GridUpsample2xInt16(aUpOut, aUp, 2);
    EXPECT_EQ(std::vector<int16_t>(aUpOut, aUpOut + 9), (std::vector<int16_t>{0, 2, 4, 4, 6, 8, 8, 10, 12}));
    const float aUpF[4] = {0.0f, 4.0f, 8.0f, 12.0f};
    float aUpFOut[9] = {};
    ORB::GridUpsample2xFloat32(aUpFOut, aUpF, 2);
    EXPECT_EQ(std::vector<float>(aUpFOut, aUpFOut + 9), (std::vector<float>{0, 2, 4, 4, 6, 8, 8, 10, 12}));

    const int16_t aGrow[4] = {1, 3, 5, 7};
    int16_t aGrowOut[9] = {};
    ORB::GridGrowByOneInt16(aGrowOut, aGrow, 2);
    EXPECT_EQ(std::vector<int16_t>(aGrowOut, aGrowOut + 9), (std::vector<int16_t>{1, 2, 3, 3, 4, 5, 5, 6, 7}));
    const float aSeven[1] = {7.0f};
    float aSevens[4] = {};
    // With a single source cell there is nothing to average against, so it fills all four output
    // cells.
    ORB::GridGrowByOneFloat32(aSevens, aSeven, 1);
    EXPECT_EQ(std::vector<float>(aSevens, aSevens + 4), (std::vector<float>(4, 7.0f)));

    const int16_t aShrink[4] = {-1, -2, -2, -2};
    int16_t nShrunk = 0;
    // Four cells average to one with truncation toward zero: -7 / 4 gives -1, where an arithmetic
    // shift would give -2.
    ORB::GridShrinkByOneInt16(&nShrunk, aShrink, 2);
    EXPECT_EQ(nShrunk, -1);
    const float aShrinkF[4] = {1.0f, 2.0f, 3.0f, 5.0f};
    float fShrunk = 0;
    ORB::GridShrinkByOneFloat32(&fShrunk, aShrinkF, 2);
    EXPECT_EQ(fShrunk, 2.75f);
}

// Set cells counted 128 at a time, then the rest: random buffers whose counts fall on and beside
// the block size, and the byte counts of a long run of full blocks (past 31 blocks).
TEST(GridKernels, CountBitsMatchesCellByCell)
{
    std::mt19937 rng(9);
    for (uint32_t n : {0u, 1u, 7u, 127u, 128u, 129u, 1000u, 3968u, 3969u, 4225u, 100000u}) {
        SCOPED_TRACE(n);
        // The 16 spare bytes also receive random bits, so counting past cell n would disturb the
        // result.
        std::vector<uint8_t> bits((n + 7) / 8 + 16);
        for (uint8_t& b : bits)
            b = uint8_t(rng());
        uint32_t uExpected = 0;
        for (uint32_t i = 0; i < n; ++i)
            uExpected += (bits[i / 8] >> (i % 8)) & 1;
        EXPECT_EQ(ORB::GridCountBits(bits.data(), n), uExpected);
        // Full bytes add 8 per block to a byte counter: 31 blocks reach 248, and a 32nd would
        // reach 256 and overflow it. 3968 is exactly 31 blocks of 128.
        std::vector<uint8_t> ones(bits.size(), 0xFF);
        EXPECT_EQ(ORB::GridCountBits(ones.data(), n), n);
    }
}
