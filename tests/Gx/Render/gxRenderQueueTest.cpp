// Tests of the render queue's recording: entries keep push order, kind and pass list.
#include "Gx/Render/gxRenderQueue.h"

#include <gtest/gtest.h>

TEST(gxRenderQueue, PushOpsKeepsOrderKindAndPassList)
{
    GX::RenderQueue queue;
    GX::ViewContext context;
    GX::RenderQueueItem items[2];
    items[0].m_uDepthKey = 10;
    items[1].m_uDepthKey = 20;
    queue.PushOp(items[1], context, 3, 0);
    queue.PushOps(items, 2, context, 6, 2);
    ASSERT_EQ(queue.m_Entries.size(), 3u);
    const uint32_t keys[] = {20, 10, 20};
    const int32_t kinds[] = {3, 6, 6};
    const int32_t lists[] = {0, 2, 2};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue.m_Entries[i].m_Item.m_uDepthKey, keys[i]);
        EXPECT_EQ(queue.m_Entries[i].m_nKind, kinds[i]);
        EXPECT_EQ(queue.m_Entries[i].m_nPassList, lists[i]);
    }
}
