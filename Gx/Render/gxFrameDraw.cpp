// Frame drawing utilities: the per-frame ring of dynamic vertex and index buffers, draws of memory-held geometry through it, the cached viewport-aligned screen quads and the depth pick.
#include "Gx/Render/gxFrameDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crDebug.h"

namespace GX {

namespace {

// Gives short-lived geometry a place in device buffers and draws it. A dynamic draw asks
// DynamicVBAlloc for a range, uploads with the lock mode it gets back and binds the buffer there;
// the parity of the presented-frame count picks which of two buffers is written. Screen quads go
// through a small cache instead, uploaded only on a miss. CreateDynamicRing must run before any
// dynamic draw succeeds, and ReleaseDynamicRing drops the quad cache too. Shaders and render
// states are left to the caller, and the depth pick is plain arithmetic that shares none of this
// state.
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
DynamicRingRecord g_aRing[2];
ScreenQuadCache g_QuadCache;
std::atomic<bool> g_bOversizeLogged{false};

}  // namespace

// Can be called again to change the size, since old buffers are released before new ones are made.
// Where a handle comes back negative, DynamicVBAlloc refuses the frames of that parity.
void CreateDynamicRing(RenderDevice& device, int32_t nBytes)
{
    // Re-arms the refusal message, so each new ring can log it once.
    g_bOversizeLogged = false;
    for (int32_t r = 0; r < 2; ++r) {
        DynamicRingRecord& rec = g_aRing[r];
        for (int32_t i = 0; i < 2; ++i) {
            if (rec.m_hBuffer[i] >= 0)
                device.ReleaseResource(rec.m_hBuffer[i]);
            rec.m_hBuffer[i] = r == kRingVertices ? device.CreateVertexBuffer(nBytes, kBufferDynamic)
                                                  : device.CreateIndexBuffer(nBytes, kBufferDynamic);
        }
        rec.m_nLastFrame = kNoFrame;  // the first range of a new ring discards
        rec.m_nUsed = 0;
        rec.m_nSize = nBytes;
    }
}

void ReleaseDynamicRing()
{
    for (DynamicRingRecord& rec : g_aRing) {
        ReleaseDeviceHandle(rec.m_hBuffer[0]);
        ReleaseDeviceHandle(rec.m_hBuffer[1]);
        // Size 0 and handles of -1 make DynamicVBAlloc refuse later draws instead of handing out a
        // released buffer.
        rec = DynamicRingRecord();
    }
    g_QuadCache.Release(g_pRenderDevice);
}

const DynamicRingRecord& GetDynamicRingRecord(int32_t nRecord)
{
    return g_aRing[nRecord & 1];
}

// Appended ranges never overlap earlier ones of the frame, which is what a no-overwrite lock
// promises the driver. A discard lock gets fresh storage, so draws already issued keep their old
// contents even when the buffer starts over in mid-frame. The record is updated without a lock, so
// calls for the same record must not overlap.
DynamicAlloc DynamicVBAlloc(int32_t nBytes, uint32_t nFrame, int32_t nRecord)
{
    DynamicRingRecord& rec = g_aRing[nRecord & 1];
    DynamicAlloc out;
    if (nBytes < 0 || nBytes > rec.m_nSize || rec.m_hBuffer[nFrame & 1] < 0) {
        // No path for a range the buffer cannot hold: the draw is skipped.
        if (!g_bOversizeLogged.exchange(true))
            g_LogGX.Printf("Dynamic draw of %d bytes refused: gx.ImmediateDrawBuffer holds %d\n", nBytes, rec.m_nSize);
        return out;
    }
    out.m_hBuffer = rec.m_hBuffer[nFrame & 1];
    // The comparison is strict, so a range that would end exactly at the buffer's end starts over.
    // With a size of 1000 and 600 used, 300 bytes go to offset 600, while 400 bytes discard and go
    // to offset 0.
    if (rec.m_nLastFrame == nFrame && rec.m_nUsed + nBytes < rec.m_nSize) {
        out.m_nOffset = rec.m_nUsed;
        out.m_nLockMode = kLockNoOverwrite;
        rec.m_nUsed += nBytes;
    } else {
        rec.m_nLastFrame = nFrame;
        out.m_nOffset = 0;
        out.m_nLockMode = kLockDiscard;
        rec.m_nUsed = nBytes;
    }
    return out;
}

uint32_t DynamicRingFrame()
{
    // With no engine the count stays 0, so one buffer serves every draw and, after its first
    // range, starts over only for lack of space.
    return g_pEngine ? g_pEngine->m_nFramesPresented.load(std::memory_order_relaxed) : 0u;
}

bool DrawDynamicPrimitives(int32_t nPrimitive, int32_t nCount, const void* pVertices, int32_t nStride)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice || nCount <= 0 || nStride <= 0)
        return false;
    // Taken in 64 bits because the product can pass INT32_MAX; such a size is handed on as -1,
    // which DynamicVBAlloc refuses.
    const int64_t nBytes = int64_t(nCount) * nStride;
    const DynamicAlloc a = DynamicVBAlloc(nBytes > INT32_MAX ? -1 : int32_t(nBytes), DynamicRingFrame(), kRingVertices);
    if (a.m_hBuffer < 0)
        return false;
    pDevice->UpdateBuffer(a.m_hBuffer, a.m_nOffset, int32_t(nBytes), a.m_nLockMode, pVertices);
    // The byte offset goes into the binding, so the draw starts at vertex 0 and ranges of
    // different strides can follow each other without padding.
    pDevice->SetVertexBuffer(0, a.m_hBuffer, a.m_nOffset, nStride);
    pDevice->Draw(nPrimitive, nCount, 0);
    pDevice->SetVertexBuffer(0, -1, 0, 0);
    return true;
}

bool DrawDynamicShape(const void* pVertices, const void* pIndices)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return false;
    constexpr int32_t kVertexBytes = 12 * 24, kIndexBytes = 42 * 2;
    const uint32_t nFrame = DynamicRingFrame();
    const DynamicAlloc v = DynamicVBAlloc(kVertexBytes, nFrame, kRingVertices);
    const DynamicAlloc i = DynamicVBAlloc(kIndexBytes, nFrame, kRingIndices);
    if (v.m_hBuffer < 0 || i.m_hBuffer < 0)
        return false;
    pDevice->UpdateBuffer(v.m_hBuffer, v.m_nOffset, kVertexBytes, v.m_nLockMode, pVertices);
    pDevice->UpdateBuffer(i.m_hBuffer, i.m_nOffset, kIndexBytes, i.m_nLockMode, pIndices);
    pDevice->SetVertexBuffer(0, v.m_hBuffer, v.m_nOffset, 24);
    pDevice->SetIndexBuffer(i.m_hBuffer, kIndex16);
    // The index buffer is bound without an offset, so the start is given in indices: the second
    // shape of a frame lies at byte 84, index 42. This needs every request on the index record to
    // be an even number of bytes.
    pDevice->DrawIndexed(kPrimTriangleList, 42, i.m_nOffset / 2, 0, 1);
    pDevice->SetVertexBuffer(0, -1, 0, 0);
    pDevice->SetIndexBuffer(-1, kIndex16);
    return true;
}

void ScreenQuadVertices(const TAV::Box& rect, int32_t nWidth, int32_t nHeight, bool bHalfPixel, int32_t nBoundWidth,
                        int32_t nBoundHeight, float (&out)[16])
{
    // Clip space is 2 wide, so half a pixel of the bound target is 1 / width. An unknown size of 0
    // gives no shift.
    const float hx = bHalfPixel && nBoundWidth > 0 ? 1.0f / float(nBoundWidth) : 0.0f;
    const float hy = bHalfPixel && nBoundHeight > 0 ? 1.0f / float(nBoundHeight) : 0.0f;
    const float s = float(rect.min.x) / float(nWidth), t = float(rect.max.x) / float(nWidth);
    const float p = float(rect.min.y) / float(nHeight), q = float(rect.max.y) / float(nHeight);
    const float u[4] = {s, t, s, t}, v[4] = {p, p, q, q};
    // Pixel y runs down and clip y runs up, hence the opposite signs. A rect from x 0 to 960 in a
    // 1920 wide target gives u 0 and 0.5, and x -1 and 0 before the shift.
    for (int k = 0; k < 4; ++k) {
        out[4 * k + 0] = 2.0f * u[k] - 1.0f - hx;
        out[4 * k + 1] = 1.0f - 2.0f * v[k] + hy;
        out[4 * k + 2] = u[k];
        out[4 * k + 3] = v[k];
    }
}

void ScreenQuadCache::Draw(RenderDevice& device, const TAV::Box& rect, int32_t nWidth, int32_t nHeight)
{
    if (nWidth <= 0 || nHeight <= 0)
        return;
    if (m_hDecl < 0) {
        const VertexElement aElements[2] = {{kUsagePosition, 0, kElemFloat2, 0, 0},
                                            {kUsageTexCoord0, 0, kElemFloat2, 8, 0}};
        m_hDecl = device.CreateVertexDeclaration(2, aElements);
    }
    // The shift is baked into the vertices, so the bound target's size is part of the cache key.
    // On other devices it stays 0 and does not split the entries.
    const bool bHalfPixel = device.GetDeviceType() == kDeviceD3D9;
    int32_t nBoundWidth = 0, nBoundHeight = 0;
    if (bHalfPixel)
        device.GetRenderTargetSize(device.GetRenderTarget(0), &nBoundWidth, &nBoundHeight);
    int32_t nIndex = -1;
    for (int32_t i = 0; i < m_nCount && nIndex < 0; ++i) {
        const Entry& e = m_aEntries[i];
        if (e.m_Rect == rect && e.m_nWidth == nWidth && e.m_nHeight == nHeight && e.m_nBoundWidth == nBoundWidth &&
            e.m_nBoundHeight == nBoundHeight)
            nIndex = i;
    }
    if (nIndex < 0) {
        if (m_hVB < 0)
            m_hVB = device.CreateVertexBuffer(kEntries * 64, 0);
        // Leaving before the entry is written keeps the cache from listing a quad that was never
        // uploaded; the next call tries to make the buffer again.
        if (m_hVB < 0)
            return;
        nIndex = m_nCount % kEntries;
        ++m_nMisses;
        m_nCount = std::min(m_nCount + 1, kEntries);
        m_aEntries[nIndex] = Entry{rect, nBoundWidth, nBoundHeight, nWidth, nHeight};
        float aVertices[16];
        ScreenQuadVertices(rect, nWidth, nHeight, bHalfPixel, nBoundWidth, nBoundHeight, aVertices);
        // An earlier Draw leaves this buffer bound to stream 0, so it is unbound before it is
        // written.
        device.SetVertexBuffer(0, -1, 0, 0);
        device.UpdateBuffer(m_hVB, nIndex * 64, 64, 0, aVertices);
    }
    device.SetVertexDeclaration(m_hDecl);
    device.SetVertexBuffer(0, m_hVB, 0, 16);
    // Each quad takes 64 bytes, four vertices of 16: entry 5 lies at byte 320, vertex 20.
    device.Draw(kPrimTriangleStrip, 4, nIndex * 4);
}

void ScreenQuadCache::Release(RenderDevice* pDevice)
{
    // Without a device the handles are only forgotten. The reset afterwards makes the next Draw
    // create both objects anew.
    if (pDevice) {
        if (m_hDecl >= 0)
            pDevice->ReleaseResource(m_hDecl);
        if (m_hVB >= 0)
            pDevice->ReleaseResource(m_hVB);
    }
    *this = ScreenQuadCache();
}

ScreenQuadCache& GetScreenQuadCache()
{
    return g_QuadCache;
}

TAV::Vec3f ComputeDepthPick(int32_t x, int32_t y, int32_t nBackWidth, int32_t nBackHeight, int32_t nWidth,
                            int32_t nHeight, const std::vector<DepthPickView>& views,
                            float (*pfnReadDepth)(int32_t px, int32_t py, void* pContext), void* pContext)
{
    TAV::Vec3f out{0.0f, 0.0f, 0.0f};
    if (nBackWidth <= 0 || nBackHeight <= 0)
        return out;
    // Rounds to the nearest pixel, in 64 bits against overflow: x 100 of 1920 in a 1280 wide
    // target is (128000 + 960) / 1920 = 67.
    const int32_t px = int32_t((int64_t(x) * nWidth + nBackWidth / 2) / nBackWidth);
    const int32_t py = int32_t((int64_t(y) * nHeight + nBackHeight / 2) / nBackHeight);
    const DepthPickView* pFound = nullptr;
    // Walks backwards so that the last matching view wins. The max edges are exclusive, so a match
    // has a width and height of at least 1 and the divisions by them below are sound.
    for (size_t i = views.size(); i-- > 0 && !pFound;) {
        const TAV::Box& r = views[i].m_Rect;
        if (views[i].m_pView && px >= r.min.x && px < r.max.x && py >= r.min.y && py < r.max.y)
            pFound = &views[i];
    }
    if (!pFound)
        return out;
    const View& v = *pFound->m_pView;
    const float d = pfnReadDepth ? pfnReadDepth(px, py, pContext) : 1.0f;
    const float n = v.m_fNear, f = v.m_fFar;
    // Undoes the perspective depth: d 0 gives the near distance and d 1 the far one. With near 1
    // and far 100, d 0.5 gives 1 / (1 - 0.495), about 1.98. Without a reader d is 1, so the point
    // lies on the far plane.
    const float z = 1.0f / (1.0f / n - d * (f - n) / (f * n));
    const TAV::Box& r = pFound->m_Rect;
    const float sx = 2.0f * float(px - r.min.x) / float(r.max.x - r.min.x) - 1.0f;
    const float sy = 2.0f * float(py - r.min.y) / float(r.max.y - r.min.y) - 1.0f;
    const float* R = v.m_Camera.m_Rotation;
    const float tx = std::tan(v.m_fFovX * 0.5f), ty = std::tan(v.m_fFovY * 0.5f);
    float res[3];
    // The third rotation row is added unscaled, so z measures depth along the view axis and not
    // the length of the slanted ray. The second row is subtracted because sy grows downwards.
    for (int i = 0; i < 3; ++i)
        res[i] = v.m_Camera.m_Translation[i] + z * (R[6 + i] + sx * tx * R[i] - sy * ty * R[3 + i]);
    return {res[0], res[1], res[2]};
}

}  // namespace GX
