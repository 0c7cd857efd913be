// Tests of the resource table: handle order, growth by 64, reuse of the last released handle, and lookups that ignore bad handles.
#include "Gx/Device/gxResourceTable.h"

#include <gtest/gtest.h>

#include "Gx/Device/gxRenderDevice.h"

namespace {

// Checks how the resource table hands out handles and finds objects by them. Add takes the head of
// a free list, Remove puts the entry back at the head, and an empty free list makes the table grow
// by 64 entries. Only the addresses of these integers matter: the tests compare the stored
// pointers and never read the values.
int g_Objects[200];

TEST(gxResourceTable, HandlesGrowByChainedBlocksOf64)
{
    GX::ResourceTable table;
    EXPECT_EQ(table.Size(), 0);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(table.Add(GX::kResTexture, &g_Objects[i]), i);
    // Size counts entries, used or free. It stays at 64 until the 65th object needs another block.
    EXPECT_EQ(table.Size(), 64);
    EXPECT_EQ(table.Add(GX::kResVertexBuffer, &g_Objects[64]), 64);
    EXPECT_EQ(table.Size(), 128);
    // The new block is chained in index order.
    EXPECT_EQ(table.Add(GX::kResVertexBuffer, &g_Objects[65]), 65);
    // Growing must keep old handles valid: both the new block and the first one still answer.
    EXPECT_EQ(table.Get(64), &g_Objects[64]);
    EXPECT_EQ(table.Get(3), &g_Objects[3]);
}

TEST(gxResourceTable, LastReleasedIsFirstReused)
{
    GX::ResourceTable table;
    for (int32_t i = 0; i < 5; ++i)
        table.Add(GX::kResTexture, &g_Objects[i]);
    EXPECT_TRUE(table.Remove(1));
    EXPECT_TRUE(table.Remove(3));
    EXPECT_EQ(table.GetType(3), GX::kResFree);
    EXPECT_EQ(table.Get(3), nullptr);
    // After the two releases the free list runs 3, 1, 5, and the three additions take it in that
    // order.
    EXPECT_EQ(table.Add(GX::kResIndexBuffer, &g_Objects[10]), 3);
    EXPECT_EQ(table.Add(GX::kResIndexBuffer, &g_Objects[11]), 1);
    EXPECT_EQ(table.Add(GX::kResIndexBuffer, &g_Objects[12]), 5);
    EXPECT_EQ(table.Size(), 64);
}

TEST(gxResourceTable, ReleasingTwiceKeepsTheFreeListSound)
{
    GX::ResourceTable table;
    table.Add(GX::kResTexture, &g_Objects[0]);
    table.Add(GX::kResTexture, &g_Objects[1]);
    EXPECT_TRUE(table.Remove(0));
    // A second release would otherwise chain entry 0 to itself and hand it out twice.
    EXPECT_FALSE(table.Remove(0));
    // Entry 0 comes back once and the next free handle is 2, so the refused release left the chain
    // unchanged.
    EXPECT_EQ(table.Add(GX::kResTexture, &g_Objects[2]), 0);
    EXPECT_EQ(table.Add(GX::kResTexture, &g_Objects[3]), 2);
}

TEST(gxResourceTable, LookupsIgnoreBadHandles)
{
    GX::ResourceTable table;
    table.Add(GX::kResRenderTarget, &g_Objects[0]);
    table.Add(GX::kResTexture, &g_Objects[1]);
    table.Remove(1);
    struct Case {
        int32_t nHandle;
        int32_t nType;
        int32_t nExpectType;
        void* pExpectTyped;
    };
    const Case cases[] = {
        {0, GX::kResRenderTarget, GX::kResRenderTarget, &g_Objects[0]},
        {0, GX::kResTexture, GX::kResRenderTarget, nullptr},  // wrong type
        {1, GX::kResTexture, GX::kResFree, nullptr},          // released
        {64, GX::kResTexture, 0, nullptr},                    // beyond the table
        {-1, GX::kResTexture, 0, nullptr},
        {INT32_MIN, GX::kResTexture, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nHandle);
        EXPECT_EQ(table.GetType(c.nHandle), c.nExpectType);
        // The typed lookup returns null when the type differs, even though the entry is in use;
        // GetType still reports what it really holds.
        EXPECT_EQ(table.Get(c.nHandle, c.nType), c.pExpectTyped);
    }
    // One block has handles 0 to 63, so 64 is the first one outside.
    EXPECT_FALSE(table.Remove(64));
    EXPECT_FALSE(table.Remove(-1));
    // A released entry takes no object. For a live one only the pointer is exchanged, while handle
    // and type stay.
    EXPECT_FALSE(table.SetObject(1, &g_Objects[5]));
    EXPECT_TRUE(table.SetObject(0, &g_Objects[5]));
    EXPECT_EQ(table.Get(0, GX::kResRenderTarget), &g_Objects[5]);
    EXPECT_EQ(table.Count(GX::kResRenderTarget), 1);
    // The released texture no longer counts.
    EXPECT_EQ(table.Count(GX::kResTexture), 0);
}

}  // namespace
