// Tests of the vertex and index chunk lists: offsets, strict fit, new chunks, the 60-chunk limit, oversized requests, device refusals and Reset.
#include "Gx/Device/gxBufferLists.h"

#include <gtest/gtest.h>

#include "support/RecordingRenderDevice.h"

namespace {

// Checks how the chunked lists carve vertex and index ranges out of large device buffers. An
// allocation goes to the first chunk with strictly more free bytes than it needs; failing that,
// the list asks the device for a new chunk, up to 60. The lists are handed no device, so they
// reach the recording one through m_Current, which is declared after m_Device because it takes its
// address. The recorded calls show when buffers are really created or released, while offsets and
// handles show which chunk served a range.
class gxBufferLists : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

TEST_F(gxBufferLists, VertexRangesStartOn32ByteBoundaries)
{
    GX::VertexBufferChunkedList list;
    GX::VertexBuffer a, b;
    ASSERT_TRUE(list.Allocate(&a, 10, 12, 0));
    ASSERT_TRUE(list.Allocate(&b, 10, 12, 0));
    EXPECT_EQ(a.m_nOffset, 0);
    // 10 vertices of 12 bytes take 120 bytes, rounded up to 128, the next multiple of 32. Two such
    // ranges therefore use 256 bytes.
    EXPECT_EQ(b.m_nOffset, 128);
    EXPECT_EQ(a.m_nHandle, b.m_nHandle);
    EXPECT_EQ(b.m_nCount, 10);
    EXPECT_EQ(b.m_nStride, 12);
    EXPECT_EQ(b.m_pManager, nullptr);
    EXPECT_EQ(list.GetUsedBytes(), 256);
    EXPECT_EQ(list.GetCapacity(), 0x200000);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer(2097152, 0)"}));
}

TEST_F(gxBufferLists, IndexRangesArePacked)
{
    GX::IndexBufferChunkedList list;
    GX::IndexBuffer a, b;
    ASSERT_TRUE(list.Allocate(&a, 60, 0));
    ASSERT_TRUE(list.Allocate(&b, 60, 0));
    EXPECT_EQ(a.m_nOffset, 0);
    // 60 indices of 2 bytes end at 120, and the next range starts right there with no rounding.
    EXPECT_EQ(b.m_nOffset, 120);
    EXPECT_EQ(b.m_nCount, 60);
    EXPECT_EQ(list.GetUsedBytes(), 240);
    EXPECT_EQ(list.GetCapacity(), 0x100000);
    EXPECT_EQ(m_Device.CallsTo("CreateIndexBuffer"), (std::vector<std::string>{"CreateIndexBuffer(1048576, 0)"}));
}

TEST_F(gxBufferLists, ExactFreeSpaceGoesToTheNextChunk)
{
    GX::VertexBufferChunkedList list;
    GX::VertexBuffer first, exact, small;
    ASSERT_TRUE(list.Allocate(&first, 1, 64, 0));
    // This needs exactly the bytes left in the first chunk. The fit is strict, so a second chunk
    // is opened and the 64 bytes before the gap stay the only ones used in the first.
    ASSERT_TRUE(list.Allocate(&exact, 1, GX::VertexBufferChunkedList::kChunkSize - 64, 0));
    EXPECT_NE(exact.m_nHandle, first.m_nHandle);
    EXPECT_EQ(exact.m_nOffset, 0);
    EXPECT_EQ(list.GetChunkCount(), 2);
    // The first chunk with room wins.
    ASSERT_TRUE(list.Allocate(&small, 2, 16, 0));
    EXPECT_EQ(small.m_nHandle, first.m_nHandle);
    EXPECT_EQ(small.m_nOffset, 64);

    GX::IndexBufferChunkedList indices;
    GX::IndexBuffer a, b;
    ASSERT_TRUE(indices.Allocate(&a, 10, 0));
    // The first range took 20 bytes, so this count again asks for exactly what is left: 1048576 -
    // 20 bytes.
    ASSERT_TRUE(indices.Allocate(&b, (GX::IndexBufferChunkedList::kChunkSize - 20) / 2, 0));
    EXPECT_NE(b.m_nHandle, a.m_nHandle);
    EXPECT_EQ(indices.GetChunkCount(), 2);
}

TEST_F(gxBufferLists, RequestsAsLargeAsAChunkAreRefused)
{
    struct Case {
        const char* szWhat;
        int32_t nCount, nStride;
        bool bFits;
    };
    // The first case needs 2097151 bytes, one less than a chunk. Rounded up to 32 it would equal
    // the chunk and fail a strict test, so the fit must be judged on the unrounded size. 0x10000
    // times 0x10000 is 2 to the power 32, which would wrap to 0 in 32 bits and pass for an empty
    // range.
    const Case vertexCases[] = {
        {"just below a chunk", 1, 0x200000 - 1, true},
        {"a whole chunk", 1, 0x200000, false},
        {"more than a chunk", 0x20000, 17, false},
        {"count times stride beyond 32 bits", 0x10000, 0x10000, false},
        {"negative", -1, 12, false},
    };
    for (const Case& c : vertexCases) {
        SCOPED_TRACE(c.szWhat);
        // A new device for each case starts its handles at 0, which the handle check below relies
        // on; a refused range keeps -1.
        TEST::RecordingRenderDevice device;
        TEST::CurrentRenderDevice current(&device);
        GX::VertexBufferChunkedList list;
        GX::VertexBuffer vb;
        EXPECT_EQ(list.Allocate(&vb, c.nCount, c.nStride, 0), c.bFits);
        EXPECT_EQ(list.GetChunkCount(), c.bFits ? 1 : 0);
        EXPECT_EQ(vb.m_nHandle, c.bFits ? 0 : -1);
    }
    // 0x7FFFF indices take 1048574 bytes and fit; 0x80000 take 1048576, a whole chunk, and do not.
    // Doubling INT32_MAX would overflow 32 bits.
    const std::pair<int32_t, bool> indexCases[] = {{0x7FFFF, true}, {0x80000, false}, {INT32_MAX, false}};
    for (const auto& [nCount, bFits] : indexCases) {
        SCOPED_TRACE(nCount);
        TEST::RecordingRenderDevice device;
        TEST::CurrentRenderDevice current(&device);
        GX::IndexBufferChunkedList list;
        GX::IndexBuffer ib;
        EXPECT_EQ(list.Allocate(&ib, nCount, 0), bFits);
        EXPECT_EQ(list.GetChunkCount(), bFits ? 1 : 0);
    }
}

TEST_F(gxBufferLists, SixtyChunksAtMost)
{
    GX::IndexBufferChunkedList list;
    // 524287 indices take 1048574 bytes, so a chunk holds one such range and the next request
    // needs a new chunk.
    const int32_t nAlmostAChunk = GX::IndexBufferChunkedList::kChunkSize / 2 - 1;
    std::vector<GX::IndexBuffer> ranges(61);
    for (int32_t i = 0; i < GX::kMaxBufferChunks; ++i)
        ASSERT_TRUE(list.Allocate(&ranges[size_t(i)], nAlmostAChunk, 0)) << i;
    EXPECT_FALSE(list.Allocate(&ranges[60], nAlmostAChunk, 0));
    EXPECT_EQ(list.GetChunkCount(), 60);
    EXPECT_EQ(list.GetCapacity(), 60 * 0x100000);
    // Every chunk has two bytes left: one index needs strictly more, an empty range does not.
    EXPECT_FALSE(list.Allocate(&ranges[60], 1, 0));
    EXPECT_TRUE(list.Allocate(&ranges[60], 0, 0));
}

TEST_F(gxBufferLists, DeviceRefusalAddsNoChunk)
{
    GX::VertexBufferChunkedList list;
    GX::VertexBuffer vb;
    m_Device.m_bFailCreate = true;
    EXPECT_FALSE(list.Allocate(&vb, 4, 16, 0));
    EXPECT_EQ(list.GetChunkCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    m_Device.m_bFailCreate = false;
    // A refusal is not remembered: the same list succeeds once the device creates buffers again.
    EXPECT_TRUE(list.Allocate(&vb, 4, 16, 0));
    EXPECT_EQ(list.GetChunkCount(), 1);

    GX::IndexBufferChunkedList indices;
    GX::IndexBuffer ib;
    m_Device.m_bFailCreate = true;
    EXPECT_FALSE(indices.Allocate(&ib, 4, 0));
    EXPECT_EQ(indices.GetChunkCount(), 0);
}

TEST_F(gxBufferLists, ResetKeepsTheChunks)
{
    GX::VertexBufferChunkedList list;
    GX::VertexBuffer a, b, again;
    ASSERT_TRUE(list.Allocate(&a, 100, 32, 0));
    // The first range took 3200 bytes, so this one does not fit beside it and forces a second
    // chunk. Reset then has two chunks to keep.
    ASSERT_TRUE(list.Allocate(&b, 1, GX::VertexBufferChunkedList::kChunkSize - 32, 0));
    list.Reset();
    EXPECT_EQ(list.GetUsedBytes(), 0);
    EXPECT_EQ(list.GetCapacity(), 2 * 0x200000);
    ASSERT_TRUE(list.Allocate(&again, 3, 12, 0));
    // The new range starts on the same bytes that a still names, so ranges handed out before a
    // Reset must not be used after it.
    EXPECT_EQ(again.m_nOffset, 0);
    EXPECT_EQ(again.m_nHandle, a.m_nHandle);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 2u);

    GX::IndexBufferChunkedList indices;
    GX::IndexBuffer ia, ib;
    ASSERT_TRUE(indices.Allocate(&ia, 30, 0));
    indices.Reset();
    ASSERT_TRUE(indices.Allocate(&ib, 30, 0));
    EXPECT_EQ(ib.m_nOffset, 0);
    EXPECT_EQ(ib.m_nHandle, ia.m_nHandle);
}

TEST_F(gxBufferLists, AllocationTellsTheRangesPreviousManager)
{
    struct Manager : GX::IVBManager {
        void Free(GX::VertexBuffer*) override { ++m_nFreed; }
        int m_nFreed = 0;
    } manager;
    GX::VertexBufferChunkedList list;
    GX::VertexBuffer vb;
    vb.m_pManager = &manager;
    ASSERT_TRUE(list.Allocate(&vb, 1, 16, 0));
    // Taking over a range that another manager owns frees it there first, then clears the manager,
    // so that one is not told again when vb goes.
    EXPECT_EQ(manager.m_nFreed, 1);
    EXPECT_EQ(vb.m_pManager, nullptr);
}

TEST_F(gxBufferLists, DestructionReleasesEveryChunk)
{
    {
        GX::VertexBufferChunkedList list;
        GX::IndexBufferChunkedList indices;
        GX::VertexBuffer a, b;
        GX::IndexBuffer i;
        list.Allocate(&a, 1, 0x100000, 0);
        // Half of the first chunk is left, too little for 0x180000 bytes, so this opens a second
        // one.
        list.Allocate(&b, 1, 0x180000, 0);
        indices.Allocate(&i, 4, 0);
        m_Device.ClearCalls();
    }
    // Handles are numbered across both kinds: vertex chunks 0 and 1, index chunk 2. Locals are
    // destroyed in reverse order, so the index list releases 2 before the vertex list releases its
    // chunks in creation order.
    EXPECT_EQ(m_Device.Calls(),
              (std::vector<std::string>{"ReleaseResource(2)", "ReleaseResource(0)", "ReleaseResource(1)"}));
    EXPECT_EQ(m_Device.Table().Count(GX::kResVertexBuffer) + m_Device.Table().Count(GX::kResIndexBuffer), 0);
}

}  // namespace
