// Tests of the billboards' slot allocator, quad indices, vertex packing and effect defines.
#include "Gx/Sky/gxBillboards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Tav/Core/crTrig.h"

namespace {

TEST(gxBillboardSlots, BestFitTakesTheFreedGap)
{
    GX::BillboardCellTable t(4);
    EXPECT_EQ(t.Alloc(0, 100), 0);
    EXPECT_EQ(t.Alloc(1, 50), 100);
    EXPECT_EQ(t.Alloc(2, 100), 150);
    t.Free(1);
    EXPECT_EQ(t.Alloc(3, 40), 100) << "the freed gap, not after the last range";
    // The list stays sorted by first slot.
    std::vector<int32_t> order;
    for (int32_t i = t.Head(); i != -1; i = t.Cell(i).m_nNext)
        order.push_back(i);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 2}));
}

TEST(gxBillboardSlots, EqualGapsEarliestFirstThenSmallest)
{
    GX::BillboardCellTable t(5);
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(t.Alloc(i, 10), 10 * i);
    t.Free(1);
    t.Free(3);
    EXPECT_EQ(t.Alloc(1, 10), 10) << "the earlier of two equal gaps";
    t.Free(1);
    t.Free(0);
    // Gaps: 0-20 at the front, 30-40, then the tail. The smallest that fits wins.
    EXPECT_EQ(t.Alloc(3, 10), 30);
    EXPECT_EQ(t.Alloc(0, 5), 0) << "the front gap";
    EXPECT_EQ(t.Head(), 0);
    EXPECT_EQ(t.Alloc(1, 15), 5) << "exactly the rest of the front gap";
    t.Free(1);
    EXPECT_EQ(t.Alloc(1, 16), 50) << "no gap of 16 before the tail";
}

TEST(gxBillboardSlots, FullBufferLeavesTheFifthCellEmpty)
{
    GX::BillboardCellTable t(5);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.Alloc(i, 7680), 7680 * i);
    EXPECT_EQ(t.Alloc(4, 1), -1);
    EXPECT_EQ(t.Cell(4).m_nCount, 0);
    EXPECT_EQ(t.Cell(4).m_nNext, -1);
    // Freeing the head opens the front gap.
    t.Free(0);
    EXPECT_EQ(t.Head(), 1);
    EXPECT_EQ(t.Alloc(4, 1), 0);
    EXPECT_EQ(t.Head(), 4);
    t.Free(4);
    t.Free(4);  // a second free changes nothing
    EXPECT_EQ(t.Head(), 1);
    EXPECT_EQ(t.Alloc(0, 8193), -1) << "more than one draw of quads";
}

// Long random runs of frees and allocations (the buffer filling up and emptying again, a cell
// allocated while it holds a range) place every range where a plain best fit over the sorted
// ranges does: the smallest gap that fits, the earliest of equal ones, else none.
TEST(gxBillboardSlots, RandomRebuildsPlaceRangesAsAPlainBestFit)
{
    struct Range {
        int32_t nFirst, nCount;
    };
    // The plain best fit: the cells' ranges by first slot, every gap looked at.
    auto bestFit = [](const std::vector<Range>& cells, int32_t nCount) {
        std::vector<Range> used;
        for (const Range& r : cells)
            if (r.nCount > 0)
                used.push_back(r);
        std::sort(used.begin(), used.end(), [](const Range& a, const Range& b) { return a.nFirst < b.nFirst; });
        int32_t nBest = -1, nBestSize = INT32_MAX, nAt = 0;
        for (size_t i = 0; i <= used.size(); ++i) {
            const int32_t nEnd = i < used.size() ? used[i].nFirst : GX::kBillboardSlots;
            if (nEnd - nAt >= nCount && nEnd - nAt < nBestSize)
                nBest = nAt, nBestSize = nEnd - nAt;
            if (i < used.size())
                nAt = used[i].nFirst + used[i].nCount;
        }
        return nBest;
    };
    constexpr int32_t kCells = 40;
    GX::BillboardCellTable t(kCells);
    std::vector<Range> cells(kCells, Range{0, 0});
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        const int32_t nCell = int32_t(rng() % kCells);
        // Mostly small ranges, some large enough to fill the buffer, now and then an odd size.
        const uint32_t uKind = rng() % 8;
        const int32_t nCount = uKind < 5 ? 1 + int32_t(rng() % 300) : uKind < 7 ? 1 + int32_t(rng() % 8192) : int32_t(rng() % 3) - 1;
        if (rng() % 4 != 0)
            t.Free(nCell);  // else Alloc gives the cell's range up itself
        cells[size_t(nCell)] = {0, 0};
        const int32_t nExpected = nCount > 0 ? bestFit(cells, nCount) : -1;
        const int32_t nGot = t.Alloc(nCell, nCount);
        ASSERT_EQ(nGot, nExpected) << "step " << step << ", " << nCount << " slots for cell " << nCell;
        if (nGot >= 0)
            cells[size_t(nCell)] = {nGot, nCount};
        ASSERT_EQ(t.Cell(nCell).m_nCount, nGot >= 0 ? nCount : 0);
    }
    // The list holds exactly the cells with ranges, by first slot.
    std::vector<int32_t> order, expected;
    for (int32_t i = t.Head(); i != -1; i = t.Cell(i).m_nNext)
        order.push_back(i);
    for (int32_t i = 0; i < kCells; ++i)
        if (cells[size_t(i)].nCount > 0)
            expected.push_back(i);
    std::sort(expected.begin(), expected.end(),
              [&](int32_t a, int32_t b) { return cells[size_t(a)].nFirst < cells[size_t(b)].nFirst; });
    EXPECT_EQ(order, expected);
}

TEST(gxBillboardQuads, IndexPattern)
{
    std::vector<uint16_t> idx(6 * GX::kBillboardQuads);
    GX::FillBillboardQuadIndices(idx.data(), GX::kBillboardQuads);
    for (int32_t q : {0, 1, 8191}) {
        const uint16_t v = uint16_t(4 * q);
        const std::array<uint16_t, 6> expect = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3),
                                                uint16_t(v + 2)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(idx[size_t(6 * q + i)], expect[size_t(i)]) << q;
    }
}

TEST(gxBillboardVertex, ByteForByte)
{
    GX::BillboardInstance b;
    b.m_nX = 10000 + 1234, b.m_nY = 20000 + 505, b.m_nZ = 1500;
    b.m_nHalfSize = 300;
    b.m_nAngle = 1800;  // 30 degrees
    const uint16_t uFade = uint16_t((2000 << 5) | 10);
    b.m_nFadeStart = GX::BillboardFadeStart(uFade);
    b.m_nFadeLength = GX::BillboardFadeLength(uFade);
    b.m_nSprite = 0x1C2;
    b.m_uRed = 0x11, b.m_uGreen = 0x22, b.m_uBlue = 0x33;
    EXPECT_EQ(b.m_nFadeStart, 1980);
    EXPECT_EQ(b.m_nFadeLength, 20);
    std::vector<uint8_t> out(96, 0xEE);
    GX::WriteBillboardVertices(b, 10000, 20000, out.data());
    const int32_t s = TAV::Sin(1800), c = TAV::Sin(7200);
    EXPECT_EQ(s, 2048);
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        const uint8_t* p = &out[size_t(24 * corner)];
        auto i16 = [&](int at) { return int16_t(uint16_t(p[at] | (p[at + 1] << 8))); };
        EXPECT_EQ(i16(0), 246);  // 1234 / 5
        EXPECT_EQ(i16(2), 101);
        EXPECT_EQ(i16(4), 300);
        EXPECT_EQ(i16(6), 1980);
        EXPECT_EQ(i16(8), (corner & 1) ? 300 : -300);
        EXPECT_EQ(i16(10), (corner & 2) ? 300 : -300);
        EXPECT_EQ(i16(12), s);
        EXPECT_EQ(i16(14), c);
        EXPECT_EQ(p[16], 0xC2);
        EXPECT_EQ(p[17], corner);
        EXPECT_EQ(p[18], 20);
        EXPECT_EQ(p[19], 0);
        EXPECT_EQ(p[20], 0x11);
        EXPECT_EQ(p[21], 0x22);
        EXPECT_EQ(p[22], 0x33);
        EXPECT_EQ(p[23], 0xEE) << "not written";
    }
    // Without a height the z field is the low half of INT_MAX.
    b.m_bHasZ = false;
    GX::WriteBillboardVertices(b, 10000, 20000, out.data());
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0xFF);
}

TEST(gxBillboardDefines, Defaults)
{
    char sz[128];
    GX::Billboards::ComposeDefines(sz, sizeof(sz));
    EXPECT_STREQ(sz, "|BB_ATLAS_WIDTH 2048|BB_SPRITE_WIDTH 128|BB_PITCH_STEPS 8|BB_YAW_STEPS 8");
}

}  // namespace
