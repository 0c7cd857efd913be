// Immediate debug shapes drawn through the immediate drawer on the render thread: the flat circle, the wire sphere and the point marker.
#include "Gx/Render/gxDebugDraw.h"

#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxDebugShapes.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxSettings.h"

namespace GX {

// Turns circles, spheres and pixel rectangles into vertices and feeds them to the shared ImmDraw
// batch in the order Begin, SetColor, Vertex, Flush. Circle and sphere points come from the append
// helpers, and those draws leave the drawer's remaining state alone. Rectangles go through
// ScreenBatch instead, which converts pixels to clip coordinates, resets the drawer and draws
// nothing when no target size is available.
void DbgDrawCircle(const TAV::Vec3f& centre, float radius, uint32_t color)
{
    std::vector<TAV::Vec3f> points;
    AppendDebugCircle(centre, radius, points);
    ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineStrip);
    ImmDraw::SetColor(color);
    for (const TAV::Vec3f& p : points)
        ImmDraw::Vertex(p.x, p.y, p.z);
    ImmDraw::Flush();
}

void DbgDrawSphere(const TAV::Spheref& sphere, uint32_t color, int32_t flags)
{
    // The two flags let several spheres share one batch: pass 2 for the first (Begin, no Flush), 3
    // for those between (neither), 1 for the last (Flush only).
    if (!(flags & kDbgSphereBatchOpen))
        ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineList);
    ImmDraw::SetColor(color);
    std::vector<TAV::Vec3f> points;
    AppendDebugWireSphere(sphere, int32_t(g_nBSphereVSeg.m_nValue), int32_t(g_nBSphereHSeg.m_nValue),
                          int32_t(g_nBSphereVSegFreq.m_nValue), int32_t(g_nBSphereHSegFreq.m_nValue), points);
    for (const TAV::Vec3f& p : points)
        ImmDraw::Vertex(p.x, p.y, p.z);
    if (!(flags & kDbgSphereNoFlush))
        ImmDraw::Flush();
}

void DbgDrawPointMarker(const TAV::Vec3f& worldPoint)
{
    TAV::Spheref sphere;
    // Only the centre is scaled, so 250 becomes 2.5; the radius is already in renderer units.
    sphere.vCentre = {worldPoint.x * 0.01f, worldPoint.y * 0.01f, worldPoint.z * 0.01f};
    sphere.fRadius = 0.15f;
    DbgDrawSphere(sphere, 0xFFFFFFFFu, 0);
}

namespace {

// The rectangle's corners in post-projection space: left-top, right-top, right-bottom, left-bottom.
bool ScreenCorners(const TAV::Box& rect, float (&x)[4], float (&y)[4])
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return false;
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &w, &h);
    // Both sizes are divisors below.
    if (w <= 0 || h <= 0)
        return false;
    // In a target 1920 wide, x = 480 gives 2 * 480 / 1920 - 1 = -0.5. Pixel y grows downward, so
    // its formula is mirrored: y = 270 of 1080 gives +0.5.
    const float x0 = 2.0f * float(rect.min.x) / float(w) - 1.0f, x1 = 2.0f * float(rect.max.x) / float(w) - 1.0f;
    const float y0 = 1.0f - 2.0f * float(rect.min.y) / float(h), y1 = 1.0f - 2.0f * float(rect.max.y) / float(h);
    const float ax[4] = {x0, x1, x1, x0}, ay[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i)
        x[i] = ax[i], y[i] = ay[i];
    return true;
}

void ScreenBatch(const TAV::Box& rect, uint32_t color, int32_t nKind, const int* order, int nCount)
{
    float x[4], y[4];
    if (!ScreenCorners(rect, x, y))
        return;
    ImmDraw::ResetState();
    ImmDraw::SetBlend(true);
    ImmDraw::Begin(ImmDraw::kFormatColor, ImmDraw::kSpacePostProjection | ImmDraw::kSpaceNeverWireframe, nKind);
    ImmDraw::SetColor(color);
    for (int i = 0; i < nCount; ++i)
        ImmDraw::Vertex(x[order[i]], y[order[i]], 0.0f);
    ImmDraw::Flush();
}

}  // namespace

void DbgFillScreenRect(const TAV::Box& rect, uint32_t color)
{
    // A strip in this order makes triangles 0-1-3 and 1-3-2, which cover the rectangle. Perimeter
    // order 0, 1, 2, 3 would overlap them and leave the left part empty.
    static const int kOrder[] = {0, 1, 3, 2};
    ScreenBatch(rect, color, kPrimTriangleStrip, kOrder, 4);
}

void DbgFrameScreenRect(const TAV::Box& rect, uint32_t color)
{
    // The fifth index returns to corner 0; without it the left edge would be missing.
    static const int kOrder[] = {0, 1, 2, 3, 0};
    ScreenBatch(rect, color, kPrimLineStrip, kOrder, 5);
}

}  // namespace GX
