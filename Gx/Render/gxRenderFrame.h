// The clock and frame slots of the frame the scene prepares and of the frame it draws.
#pragma once

#include <cstdint>

namespace GX {

// Render objects keep two copies of their per-frame data: preparation tasks write the prepare
// slot while the render thread reads the draw slot. The scene sets all three before it prepares
// a frame; nothing else writes them.
struct RenderFrame {
    int64_t m_nTime = 0;       // ms, the render clock of the frame being prepared
    int32_t m_nPrepareSlot = 0;  // 0 or 1
    int32_t m_nDrawSlot = 1;     // 0 or 1
};

extern RenderFrame g_RenderFrame;

inline int64_t GetRenderFrameTime() { return g_RenderFrame.m_nTime; }

}  // namespace GX
