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
    // The camera of the frame being prepared (metres) and its viewing direction; render objects
    // measure their distance and turn towards it.
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};
    float m_afCameraDir[3] = {0.0f, 1.0f, 0.0f};
    // The view being collected and the view count of the layout (level-of-detail far masks).
    int32_t m_nView = 0;
    int32_t m_nViewCount = 1;
};

extern RenderFrame g_RenderFrame;

inline int64_t GetRenderFrameTime() { return g_RenderFrame.m_nTime; }

}  // namespace GX
