// The render queue as render objects fill it: one entry per op pushed, with the bucket kind and pass list it goes to.
#include "Gx/Render/gxRenderQueue.h"

namespace GX {

void RenderQueue::PushOp(const RenderQueueItem& item, const ViewContext& /*context*/, int32_t nKind, int32_t nPassList)
{
    m_Entries.push_back({item, nKind, nPassList});
}

void RenderQueue::PushOps(const RenderQueueItem* pItems, int32_t nCount, const ViewContext& context, int32_t nKind,
                          int32_t nPassList)
{
    for (int32_t i = 0; i < nCount; ++i)
        PushOp(pItems[i], context, nKind, nPassList);
}

}  // namespace GX
