// The render queue as render objects fill it: one entry per op pushed, with the bucket kind and pass list it goes to.
#pragma once

#include <cstdint>
#include <vector>

namespace GX {

class IRenderOp;
class Shader;

// The view a render object is queued for.
struct ViewContext {
    int32_t m_nPass = 0;      // 0 forward, 1 deferred, 2 deferred shading, 3 shadow
    bool m_bShadow = false;   // a shadow-map view
    int32_t m_nPassList = 0;  // the pass list ops of this view go to
};

// One op to draw: its pass flags, opacity, the shader to draw with and the back-to-front key.
struct RenderQueueItem {
    uint32_t m_uPassFlags = 0;
    float m_fOpacity = 1.0f;
    Shader* m_pShader = nullptr;
    IRenderOp* m_pOp = nullptr;
    uint32_t m_uDepthKey = 0;  // |camera distance in mm|
};

// Bucket kinds: 0 to 4 shadow-map buckets; 3 opaque, 5 own-blend, 6 and 7 transparent, 8 own bucket.
struct RenderQueueEntry {
    RenderQueueItem m_Item;
    int32_t m_nKind = 0;
    int32_t m_nPassList = 0;
};

// Filled by the preparation tasks; sorting and drawing the buckets is the scene's.
class RenderQueue {
public:
    virtual ~RenderQueue() = default;
    virtual void PushOp(const RenderQueueItem& item, const ViewContext& context, int32_t nKind, int32_t nPassList);
    virtual void PushOps(const RenderQueueItem* pItems, int32_t nCount, const ViewContext& context, int32_t nKind,
                         int32_t nPassList);

    std::vector<RenderQueueEntry> m_Entries;  // in push order
};

}  // namespace GX
