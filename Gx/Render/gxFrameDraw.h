// Frame drawing utilities: the per-frame ring of dynamic vertex and index buffers, draws of memory-held geometry through it, the cached viewport-aligned screen quads and the depth pick.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

class RenderDevice;
struct View;

// One record of the ring: record 0 holds vertices, record 1 indices. Buffer i serves the frames
// whose presented-frame count has parity i.
struct DynamicRingRecord {
    int32_t m_hBuffer[2] = {-1, -1};
    uint32_t m_nLastFrame = 0;
    int32_t m_nUsed = 0;
    int32_t m_nSize = 0;  // bytes of each buffer
};
enum DynamicRingRecordId : int32_t { kRingVertices = 0, kRingIndices = 1 };

// A range of a ring buffer: where to write and how to lock it (4 discard, 8 no-overwrite).
struct DynamicAlloc {
    int32_t m_hBuffer = -1;  // -1: refused
    int32_t m_nOffset = 0;
    int32_t m_nLockMode = 0;
};

// Makes both buffers of both records with nBytes each (at the engine's device start).
void CreateDynamicRing(RenderDevice& device, int32_t nBytes);
// Releases the four buffers and forgets them (engine shut-down).
void ReleaseDynamicRing();
const DynamicRingRecord& GetDynamicRingRecord(int32_t nRecord);
// A range of nBytes for the frame: appended while the frame and the space last, else the
// buffer starts over. A request larger than a buffer (or a ring that was not made) is refused
// with one log line per run.
DynamicAlloc DynamicVBAlloc(int32_t nBytes, uint32_t nFrame, int32_t nRecord);
// The presented-frame count the ring follows: the engine's, 0 without one.
uint32_t DynamicRingFrame();
// Copies nCount vertices of nStride bytes through the ring and draws them; false when refused.
bool DrawDynamicPrimitives(int32_t nPrimitive, int32_t nCount, const void* pVertices, int32_t nStride);
// The minimap's fixed shape: 12 vertices of 24 bytes and 42 16-bit indices.
bool DrawDynamicShape(const void* pVertices, const void* pIndices);

// The four vertices of a screen quad over rect of a W x H main target, each position xy then
// texture coordinate uv, in the order left-top, right-top, left-bottom, right-bottom. With a
// half-pixel shift (Direct3D 9) positions move by 1 / bw left and 1 / bh up.
void ScreenQuadVertices(const TAV::Box& rect, int32_t nWidth, int32_t nHeight, bool bHalfPixel, int32_t nBoundWidth,
                        int32_t nBoundHeight, float (&out)[16]);
// The cache of 24 quads the engine draws its screen quads from; its device objects are made on
// first use and released with the ring.
struct ScreenQuadCache {
    static constexpr int32_t kEntries = 24;
    struct Entry {
        TAV::Box m_Rect;
        int32_t m_nBoundWidth = 0, m_nBoundHeight = 0;
        int32_t m_nWidth = 0, m_nHeight = 0;
    };
    int32_t m_hDecl = -1;
    int32_t m_hVB = -1;
    int32_t m_nCount = 0;
    Entry m_aEntries[kEntries];
    int32_t m_nMisses = 0;  // uploads since made, for tests

    // Draws the quad over rect of a W x H main target on device (a miss uploads it first).
    void Draw(RenderDevice& device, const TAV::Box& rect, int32_t nWidth, int32_t nHeight);
    void Release(RenderDevice* pDevice);
};
ScreenQuadCache& GetScreenQuadCache();

// A depth-pick view: its viewport in main-target pixels and its camera.
struct DepthPickView {
    TAV::Box m_Rect;
    const View* m_pView = nullptr;
};
// The render-space point under back-buffer pixel (x, y): the pixel scaled to the main target,
// the last view containing it, the depth read there (0 near ... 1 far) turned into a distance
// along the camera's ray. (0, 0, 0) when no view contains the pixel.
TAV::Vec3f ComputeDepthPick(int32_t x, int32_t y, int32_t nBackWidth, int32_t nBackHeight, int32_t nWidth,
                            int32_t nHeight, const std::vector<DepthPickView>& views,
                            float (*pfnReadDepth)(int32_t px, int32_t py, void* pContext), void* pContext);

}  // namespace GX
