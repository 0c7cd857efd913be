// Tests of the water cells' device data: the first-fit index allocator, the Z-order slots, the packed vertex values and the per-cell index ranges with their growth.
#include "Gx/Terrain/gxWaterCells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gx/Terrain/gxVideoMemoryList.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Three blocks of 10 fill a list of 30, then they are freed out of order, so that a free run meets
// first a used neighbour, then a free one, then the last used one.
TEST(gxVideoMemoryList, ExactFitSplitAndMerge)
{
    GX::VideoMemoryList list;
    list.Grow(30);
    GX::VideoMemoryRange a, b, c, none;
    // A request for 0 entries is refused although 30 are free, and the range keeps the offset -1
    // that stands for no range.
    EXPECT_FALSE(list.Allocate(none, 0));
    EXPECT_EQ(none.m_nOffset, -1);
    ASSERT_TRUE(list.Allocate(a, 10));
    ASSERT_TRUE(list.Allocate(b, 10));
    EXPECT_EQ(list.GetRunCount(), 3) << "two used runs and the free rest";
    // The rest, 20 to 29, is exactly the size asked for, so the free run turns into a used one and
    // the count stays at 3.
    ASSERT_TRUE(list.Allocate(c, 10));
    EXPECT_EQ(list.GetRunCount(), 3) << "an exact fit does not split";
    EXPECT_EQ((std::vector<int32_t>{a.m_nOffset, b.m_nOffset, c.m_nOffset}), (std::vector<int32_t>{0, 10, 20}));
    EXPECT_FALSE(list.Allocate(none, 1));
    EXPECT_EQ(list.GetFreeTotal(), 0);

    // Freeing takes the offset at which a used run starts; 5 lies inside the run 0 to 9, which
    // stays used.
    list.Free(5);  // no run starts there
    EXPECT_EQ(list.GetUsedRuns(), 3);
    list.Free(10);
    // A second free of the same offset must neither release another run nor count the 10 entries
    // twice.
    list.Free(10);  // already free
    EXPECT_EQ(list.GetUsedRuns(), 2);
    EXPECT_EQ(list.GetFreeTotal(), 10);
    // The run 0 to 9 joins the free run 10 to 19, which leaves one free run of 20 and the used run
    // at 20.
    list.Free(0);
    EXPECT_EQ(list.GetRunCount(), 2);
    list.Free(20);
    EXPECT_EQ(list.GetRunCount(), 1) << "the middle and both neighbours merge into one free run";
    EXPECT_EQ(list.GetFreeTotal(), 30);
    EXPECT_EQ(list.GetUsedRuns(), 0);

    // The freed run is reused first-fit, and growth after a used tail appends a run.
    ASSERT_TRUE(list.Allocate(a, 30));
    // With all 30 entries used, growth has no free tail to extend and adds a free run 30 to 34.
    // The next growth stretches it to 30 to 39, which is why a request for 10 then fits at offset
    // 30.
    list.Grow(5);
    EXPECT_EQ(list.GetRunCount(), 2);
    list.Grow(5);
    EXPECT_EQ(list.GetRunCount(), 2) << "a free tail grows in place";
    ASSERT_TRUE(list.Allocate(b, 10));
    EXPECT_EQ(b.m_nOffset, 30);
    // Clearing drops the two runs still in use as well, without a free for either.
    list.Clear();
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.GetRunCount(), 0);
}

// A request one entry larger than the growth step of 10240 must succeed after a single growth.
TEST(gxVideoMemoryList, GrowthCoversARequestLargerThanTheStep)
{
    GX::VideoMemoryList list;
    list.Grow(GX::kWaterIndexGrowth);
    GX::VideoMemoryRange r;
    EXPECT_FALSE(list.Allocate(r, 10241));
    // The growth is the request itself where that exceeds the step, and the step otherwise: 10241
    // gives 10241, while 384 gives 10240. The capacity ends at 10240 + 10241 = 20481.
    EXPECT_EQ(GX::GetWaterIndexGrowth(10241), 10241);
    EXPECT_EQ(GX::GetWaterIndexGrowth(384), GX::kWaterIndexGrowth);
    list.Grow(GX::GetWaterIndexGrowth(10241));
    ASSERT_TRUE(list.Allocate(r, 10241));
    EXPECT_EQ(r.m_nOffset, 0) << "the grown tail merges with the free run before it";
    EXPECT_EQ(list.GetCapacity(), 20481);
}

// Cells are grouped in blocks of 4 x 4 with 16 slots each, and inside a block the bits of column
// and row alternate, the column's bit lowest. A width of 33 is rounded up to 36, so a row of
// blocks takes 9 x 16 = 144 slots.
TEST(gxWaterCells, SlotsFollowZOrderInBlocksOfFour)
{
    // Traced for row 5, column 33: the second row of blocks starts at 144, the ninth block adds
    // 128, and row 1, column 1 inside it adds 2 + 1, together 275. Column 33 already lies in the
    // padding.
    struct Case {
        int32_t nRow, nColumn, nSlot;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 2, 4}, {2, 0, 8}, {3, 3, 15},
        {0, 4, 16}, {0, 32, 128},  // 33 cells across span 36 slot columns
        {4, 0, 144}, {5, 33, 144 + 128 + 2 + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GX::GetWaterCellSlot(33, c.nRow, c.nColumn), c.nSlot) << c.nRow << ", " << c.nColumn;
}

// The cell buffers are shared state outside the fixture, so they are released after each test
// while the recording device is still current; the members are destroyed only after TearDown.
class gxWaterCellBuffers : public ::testing::Test {
protected:
    void TearDown() override { GX::ReleaseWaterCellBuffers(); }
    // The handle is looked up on each call because growth replaces the index buffer; bytes fetched
    // before a growth would not be those of the new buffer.
    std::vector<uint8_t>& Indices() { return *m_Device.BufferBytes(GX::GetWaterCellBuffers().m_nIndexBuffer); }

    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

TEST_F(gxWaterCellBuffers, VertexSlotsHoldPackedHeightAndDepth)
{
    TEST::GridTerrain terrain(129, 129, 0x0102);
    GX::CreateWaterCellBuffers(terrain.Get(), 33, 5);
    const int32_t nBuffer = GX::GetWaterCellBuffers().m_nVertexBuffer;
    // The 33 x 5 cells are padded to 36 x 8, and a cell holds 9 x 9 vertices of 4 bytes, which
    // makes 324 bytes.
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"),
              std::vector<std::string>{"CreateVertexBuffer(" + std::to_string(36 * 8 * 324) + ", 0)"});
    // This replaces the 33 x 5 layout with one that matches the terrain: 128 quads across at 16
    // per cell are 8 cells.
    GX::CreateWaterCellBuffers(terrain.Get(), 8, 8);
    // An extent of 4801 takes in the vertices at 4800, the far edge of the first cell, whose last
    // vertex is checked below at byte 80 x 4 = 320.
    terrain.SetWater(0, 0, 4801, 4801, 0x1234);
    GX::FillWaterCell(0, 0);
    // Valid indices run from 0 to 7, so -1 and 8 are the nearest ones outside on either side.
    GX::FillWaterCell(-1, 0);
    GX::FillWaterCell(0, 8);
    const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(GX::GetWaterCellBuffers().m_nVertexBuffer);
    // From the lowest byte: water high, depth high, depth low, water low (depth 0x1132).
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x12, 0x11, 0x32, 0x34}));
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 320, bytes.begin() + 324)),
              (std::vector<uint8_t>{0x12, 0x11, 0x32, 0x34}));
    EXPECT_EQ(m_Device.CallsTo("UpdateBuffer").size(), 1u) << "cells outside the map are ignored";
    EXPECT_NE(nBuffer, -1);
    // The value 0x0010 has only a low byte, which lands in the highest byte of the packed result.
    EXPECT_EQ(GX::PackWaterCellValue(0x0010, 0), 0x10000000u) << "dry: depth 0";
}

// The same builder is run over a fully flooded cell, over cells with a single flooded vertex, and
// over a cell that turns dry, because the range it is given is allocated, rewritten or freed
// depending on the new count.
TEST_F(gxWaterCellBuffers, RangesListUnderwaterTrianglesAndFreeWhenDry)
{
    TEST::GridTerrain terrain(129, 129, 1000);
    GX::CreateWaterCellBuffers(terrain.Get(), 8, 8);
    terrain.SetWater(0, 0, 4801, 4801, 2000);
    GX::VideoMemoryRange range;
    GX::BuildWaterCellIndices(0, 0, range);
    ASSERT_EQ(range.m_nCount, 384) << "8 x 8 quads, two triangles each";
    EXPECT_EQ(range.m_nOffset, 0);
    const GX::WaterCellBuffers& b = GX::GetWaterCellBuffers();
    EXPECT_EQ(b.m_List.GetCapacity(), GX::kWaterIndexGrowth);
    uint16_t aFirst[6];
    std::memcpy(aFirst, Indices().data(), sizeof(aFirst));
    // A cell has 9 vertices to a row, so index 9 lies just below index 0. The quad's triangles are
    // 9, 0, 10 and 10, 0, 1, which share the diagonal from 0 to 10.
    EXPECT_EQ((std::vector<uint16_t>(aFirst, aFirst + 6)), (std::vector<uint16_t>{9, 0, 10, 10, 0, 1}));

    // One terrain vertex below the water in otherwise dry land: under a quad the lower triangle
    // holds the vertices with j <= i, the upper those with j >= i, the diagonal counts for both;
    // a vertex on a quad's edge also lies under the neighbouring quad.
    struct Case {
        int32_t x, y;
        std::vector<uint16_t> expected;
    } cases[] = {
        {1, 1, {9, 0, 10, 10, 0, 1}},
        {0, 2, {9, 0, 10, 18, 9, 19, 19, 9, 10}},
        {2, 0, {10, 0, 1, 10, 1, 11, 11, 1, 2}},
    };
    for (const Case& c : cases) {
        // Ground at 3000 stands above both water levels, 500 and 2000, so just the vertex lowered
        // to 100 can bring triangles into the list. For the vertex 0, 2 that is the lower triangle
        // of the first quad and both triangles of the quad below, where it is a corner on the
        // diagonal.
        TEST::GridTerrain t(129, 129, 3000);
        t.SetWater(0, 0, 4801, 4801, 500);
        t.W(0, 0) = t.W(1, 0) = t.W(0, 1) = t.W(1, 1) = 2000;
        t.H(c.x, c.y) = 100;
        GX::CreateWaterCellBuffers(t.Get(), 8, 8);
        GX::VideoMemoryRange r;
        GX::BuildWaterCellIndices(0, 0, r);
        ASSERT_EQ(size_t(r.m_nCount), c.expected.size()) << c.x << ", " << c.y;
        std::vector<uint16_t> got(c.expected.size());
        // Offsets count 16-bit indices, hence the factor 2 to reach bytes.
        std::memcpy(got.data(), Indices().data() + r.m_nOffset * 2, got.size() * 2);
        EXPECT_EQ(got, c.expected) << c.x << ", " << c.y;
    }

    // Terrain everywhere above the water: count 0 and the old range is freed.
    GX::CreateWaterCellBuffers(terrain.Get(), 8, 8);
    terrain.SetWater(0, 0, 4801, 4801, 2000);
    GX::VideoMemoryRange wet;
    GX::BuildWaterCellIndices(0, 0, wet);
    ASSERT_EQ(wet.m_nCount, 384);
    const int32_t nOffset = wet.m_nOffset;
    GX::BuildWaterCellIndices(0, 0, wet);
    EXPECT_EQ(wet.m_nOffset, nOffset) << "the same count rewrites the range in place";
    // Water at 500 now lies below the ground at 1000, so the rebuild finds no triangle and gives
    // the 384 indices back.
    terrain.SetWater(0, 0, 4801, 4801, 500);
    GX::BuildWaterCellIndices(0, 0, wet);
    EXPECT_EQ(wet.m_nCount, 0);
    EXPECT_EQ(wet.m_nOffset, -1);
    // The reference b from the start still serves because creation refills the same object. The
    // very first range was not freed by hand, so this equality also needs creation to begin with
    // an empty list.
    EXPECT_EQ(b.m_List.GetFreeTotal(), b.m_List.GetCapacity());
    GX::VideoMemoryRange outside;
    GX::BuildWaterCellIndices(8, 0, outside);
    EXPECT_EQ(outside.m_nCount, 0);
}

// Cells are built until the first 10240 indices run out: 26 cells take 9984, and the 27th needs
// 384 where 256 are left.
TEST_F(gxWaterCellBuffers, GrowthRecreatesTheBufferFromTheMemoryCopy)
{
    TEST::GridTerrain terrain(129, 129, 1000);
    terrain.SetWater(0, 0, 129 * 300, 129 * 300, 2000);
    GX::CreateWaterCellBuffers(terrain.Get(), 8, 8);
    std::vector<GX::VideoMemoryRange> ranges(64);
    for (int32_t i = 0; i < 27; ++i)  // 27 x 384 > 10240
        GX::BuildWaterCellIndices(i % 8, i / 8, ranges[size_t(i)]);
    const GX::WaterCellBuffers& b = GX::GetWaterCellBuffers();
    EXPECT_EQ(b.m_List.GetCapacity(), 2 * GX::kWaterIndexGrowth);
    EXPECT_EQ(m_Device.CallsTo("CreateIndexBuffer"),
              (std::vector<std::string>{"CreateIndexBuffer(20480, 0)", "CreateIndexBuffer(40960, 0)"}));
    // Fetched after the loop, so these are the bytes of the second, larger buffer.
    const std::vector<uint8_t>& device = Indices();
    ASSERT_EQ(device.size(), b.m_Indices.size() * 2);
    EXPECT_EQ(std::memcmp(device.data(), b.m_Indices.data(), 27 * 384 * 2), 0)
        << "the new buffer holds the ranges written before the growth";
    // The last range starts at 9984 and ends at 10368, across the old end at 10240: the free tail
    // and the new part were joined before it was allocated.
    EXPECT_EQ(ranges[26].m_nOffset, 26 * 384);
}

}  // namespace
