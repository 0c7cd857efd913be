// Immediate debug shapes drawn through the immediate drawer on the render thread: the flat circle, the wire sphere and the point marker.
#include "Gx/Debug/gxDebugDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/Debug/gxDebugGraph.h"
#include "Gx/Debug/gxDebugShapes.h"
#include "Gx/Debug/gxFpsCounter.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"

namespace GX {

// Draws debug shapes, screen rectangles and graphs through the immediate drawer, whose state is
// shared by the whole file. The basic pattern is to set state, begin a batch, set a colour, send
// vertices and flush. World shapes come from the script lists and the delayed queue and are drawn
// by DrawDebugShapes, while rectangles and graphs are turned from pixels into post-projection
// coordinates using the size of colour target 0. InstallDebugAids hands the same functions to the
// renderer services behind one interface.
static ORB::LuaInt g_nBSphereVSeg("gx.BSphereVSeg", nullptr, 16, false);
static ORB::LuaInt g_nBSphereHSeg("gx.BSphereHSeg", nullptr, 32, false);
static ORB::LuaInt g_nBSphereVSegFreq("gx.BSphereVSegFreq", nullptr, 6, false);
static ORB::LuaInt g_nBSphereHSegFreq("gx.BSphereHSegFreq", nullptr, 4, false);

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

// The two flags let a caller put several spheres in one batch: with both set, this neither begins
// nor flushes, and the caller must do both. With flags 0 the sphere is a complete batch of its
// own. The points are sent as a line list, so they are read in pairs.
void DbgDrawSphere(const TAV::Spheref& sphere, uint32_t color, int32_t flags)
{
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
    // World units are a hundredth of a renderer unit, so x = 250 becomes 2.5. The radius is
    // already in renderer units and equals 15 world units.
    sphere.vCentre = {worldPoint.x * 0.01f, worldPoint.y * 0.01f, worldPoint.z * 0.01f};
    sphere.fRadius = 0.15f;
    DbgDrawSphere(sphere, 0xFFFFFFFFu, 0);
}

void DebugDrawBox(const float (&box)[6], uint32_t color)
{
    // The corners are already in renderer units, so the identity matrix leaves them where they
    // are. Nothing is drawn until DrawDebugShapes takes the queue of that parity.
    DelayedRenderer::Get().AddBox({box[0], box[1], box[2]}, {box[3], box[4], box[5]}, TAV::Matrix44::Identity(), color,
                                  true);
}

namespace {

// The rectangle's corners in post-projection space: left-top, right-top, right-bottom, left-bottom.
bool ScreenCorners(const TAV::Box& rect, float (&x)[4], float (&y)[4])
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return false;
    int32_t w = 0, h = 0;
    // The size comes from the target bound at the time of the call, so the same rectangle lands
    // elsewhere if another target is bound. On failure x and y are left unset and the caller must
    // not read them.
    pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    const float x0 = 2.0f * float(rect.min.x) / float(w) - 1.0f, x1 = 2.0f * float(rect.max.x) / float(w) - 1.0f;
    // Pixel rows grow downwards but post-projection y grows upwards, hence the flip. On a target
    // of 1920 by 1080, pixel (480, 270) becomes (-0.5, 0.5).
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
    // The reset drops whatever state the previous batch left, so blending has to be switched on
    // after it.
    ImmDraw::ResetState();
    ImmDraw::SetBlend(true);
    ImmDraw::Begin(ImmDraw::kFormatColor, ImmDraw::kSpacePostProjection | ImmDraw::kSpaceNeverWireframe, nKind);
    ImmDraw::SetColor(color);
    // The order array holds indices into the four corners, which lets one routine serve both the
    // filled strip and the outline.
    for (int i = 0; i < nCount; ++i)
        ImmDraw::Vertex(x[order[i]], y[order[i]], 0.0f);
    ImmDraw::Flush();
}

}  // namespace

void DbgFillScreenRect(const TAV::Box& rect, uint32_t color)
{
    // A strip needs the corners in a zigzag: left-top, right-top, left-bottom, right-bottom. Going
    // round the rectangle as 0, 1, 2, 3 would give two overlapping triangles and leave part of it
    // empty.
    static const int kOrder[] = {0, 1, 3, 2};
    ScreenBatch(rect, color, kPrimTriangleStrip, kOrder, 4);
}

void DbgFrameScreenRect(const TAV::Box& rect, uint32_t color)
{
    // The first corner is repeated because a line strip does not close itself.
    static const int kOrder[] = {0, 1, 2, 3, 0};
    ScreenBatch(rect, color, kPrimLineStrip, kOrder, 5);
}

namespace {

// A stored world coordinate in renderer units; INT_MAX (no height) draws at 0.
float RendererUnits(int32_t n)
{
    return n == INT_MAX ? 0.0f : float(n) * 0.01f;
}

TAV::Vec3f Transformed(const TAV::Matrix44& m, float x, float y, float z)
{
    // The point is a row vector multiplied from the left, with the translation in row 3. There is
    // no division by w, so only affine matrices give a correct result.
    return {x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0), x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1),
            x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)};
}

void LineVertex(const TAV::Vec3f& v)
{
    ImmDraw::Vertex(v.x, v.y, v.z);
}

void DrawScriptVectors()
{
    ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineList);
    // The list's lock is held while the callback runs, so the callback must not add to or clear
    // the same list, and a script adding a vector meanwhile waits.
    DbgVectorsRenderable::Get().ForEach([](const DbgVector& v) {
        ImmDraw::SetColor(v.color);
        const float z = RendererUnits(v.start.z);
        ImmDraw::Vertex(float(v.start.x) * 0.01f, float(v.start.y) * 0.01f, z);
        // The end is summed in 64 bits so that a start near the int32 limit can't overflow. Its
        // height builds on the converted z, so a start without height draws from 0 up to the
        // vector's own z.
        ImmDraw::Vertex(float(int64_t(v.start.x) + v.vector.x) * 0.01f, float(int64_t(v.start.y) + v.vector.y) * 0.01f,
                        z + float(v.vector.z) * 0.01f);
    });
    ImmDraw::Flush();
}

void DrawPolylines(const DbgPolylineList& list, bool bClosed)
{
    list.ForEach([bClosed](const DbgPolyline& line) {
        // A single point makes no line. The splines and polygons lists can hold such entries, and
        // they are skipped here.
        if (line.points.size() < 2)
            return;
        ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineStrip);
        ImmDraw::SetColor(line.color);
        for (const TAV::Vec3f& p : line.points)
            LineVertex(p);
        if (bClosed)
            LineVertex(line.points.front());
        ImmDraw::Flush();
    });
}

void DrawDelayedBox(const DelayedShape& s)
{
    const float* a = s.data;
    const float* b = s.data + 3;
    TAV::Vec3f c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = Transformed(s.matrix, (i & 1) ? b[0] : a[0], (i & 2) ? b[1] : a[1], (i & 4) ? b[2] : a[2]);
    // The two corners of an edge differ in one bit: the first four edges run along x, the next
    // four along y and the last four along z. A change to the corner numbering must be matched
    // here.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        LineVertex(c[e[0]]);
        LineVertex(c[e[1]]);
    }
}

void DrawDelayedShape(const DelayedShape& s)
{
    // State is set afresh for each record because each carries its own depth test; without the
    // reset, a setting would carry over to the next shape.
    ImmDraw::ResetState();
    ImmDraw::SetBlend(true);
    ImmDraw::SetDepthTest(s.depthTest != 0);
    switch (s.kind) {
    // Lines and spheres use their data as stored; the record's matrix is applied only to boxes and
    // axis crosses.
    case DelayedShape::Line:
        ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineList);
        ImmDraw::SetColor(s.color);
        ImmDraw::Vertex(s.data[0], s.data[1], s.data[2]);
        ImmDraw::Vertex(s.data[3], s.data[4], s.data[5]);
        ImmDraw::Flush();
        break;
    // The first three values are the centre and the fourth is the radius. Flags 0 makes the sphere
    // begin and flush its own batch under the depth test set above.
    case DelayedShape::Sphere: DbgDrawSphere({{s.data[0], s.data[1], s.data[2]}, s.data[3]}, s.color, 0); break;
    case DelayedShape::Box:
        ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineList);
        ImmDraw::SetColor(s.color);
        DrawDelayedBox(s);
        ImmDraw::Flush();
        break;
    case DelayedShape::Axes: {
        // Kind 5 has no colour of its own: x red, y green, z blue.
        const float f = s.data[0];
        // The origin and the three tips all go through the matrix, so any scale in it also changes
        // the drawn length of the axes.
        const TAV::Vec3f o = Transformed(s.matrix, 0, 0, 0);
        const TAV::Vec3f ends[3] = {Transformed(s.matrix, f, 0, 0), Transformed(s.matrix, 0, f, 0),
                                    Transformed(s.matrix, 0, 0, f)};
        const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimLineList);
        for (int i = 0; i < 3; ++i) {
            ImmDraw::SetColor(colours[i]);
            LineVertex(o);
            LineVertex(ends[i]);
        }
        ImmDraw::Flush();
        break;
    }
    default: break;
    }
}

}  // namespace

void DrawDebugShapes(int32_t nParity)
{
    ImmDraw::ResetState();
    ImmDraw::SetBlend(true);
    // This state serves all the script lists below, which set none of their own; the delayed
    // shapes then replace it one by one.
    ImmDraw::SetDepthTest(true);
    DrawScriptVectors();
    DrawPolylines(DbgSplinesRenderable::Get(), false);
    DrawPolylines(DbgPolygonesRenderable::Get(), true);
    // The rectangle list is drawn open because its points already end with a copy of the first.
    // The circle list stores no such copy, so it is closed here like the polygons.
    DrawPolylines(DbgTerrainRectRenderable::Get(), false);
    DrawPolylines(DbgTerrainCircleRenderable::Get(), true);
    for (const DelayedShape& s : DelayedRenderer::Get().Snapshot(nParity))
        DrawDelayedShape(s);
    // The last delayed shape may have turned the depth test off, so the drawer is put back to its
    // default state for whoever draws next.
    ImmDraw::ResetState();
}

void DrawDebugShapes(const TFrameDescr& frame)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice || !frame.m_pMainScene)
        return;
    // Index -1 is the depth slot. The depth-tested shapes need the main scene's depth to be hidden
    // by its geometry; a negative handle leaves the current binding alone.
    if (g_pEngine && g_pEngine->m_hMainDepth >= 0)
        pDevice->SetRenderTarget(-1, g_pEngine->m_hMainDepth);
    // The lowest bit picks one of the two delayed queues, and parity 0 is used when there is no
    // engine.
    DrawDebugShapes(g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0);
}

std::vector<TAV::Vec3f> DebugGraphCurve(const DebugGraphRecord& g)
{
    std::vector<TAV::Vec3f> out;
    const int32_t n = int32_t(g.values.size());
    if (n < 2)
        return out;
    const float fExtent = g.maximum - g.minimum;
    auto placed = [&](int32_t k, float v) {
        // The top of the window is the maximum, hence 1 - f. With range 0 to 100, y = 10 and
        // height 40, a value of 75 lands at 10 + 40 * 0.25 = 20. An empty range uses 0.5, which
        // also avoids dividing by zero.
        const float f = fExtent > 0.0f ? std::clamp((v - g.minimum) / fExtent, 0.0f, 1.0f) : 0.5f;
        return TAV::Vec3f{float(g.x + k), float(g.y) + float(g.height) * (1.0f - f), 0.0f};
    };
    // The values form a ring whose next write position holds the oldest one. With four values and
    // writeIndex 2 they are read as 2, 3, 0, 1. The clamp keeps an index outside the ring from
    // reading past it.
    const int32_t nStart = std::clamp(g.writeIndex, 0, n - 1);
    for (int32_t k = 1; k < n; ++k) {
        const float a = g.values[size_t((nStart + k - 1) % n)];
        const float b = g.values[size_t((nStart + k) % n)];
        // NaN marks a slot without a value. Both segments touching it are dropped, so one such
        // slot leaves a gap two pixels wide.
        if (std::isnan(a) || std::isnan(b))
            continue;
        out.push_back(placed(k - 1, a));
        out.push_back(placed(k, b));
    }
    return out;
}

void DrawDebugGraphs()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    // The records are copied out once, so the loop works on one fixed set of graphs.
    const std::vector<DebugGraphRecord> graphs = DebugGraph::All();
    if (graphs.empty())
        return;
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &w, &h);
    if (w <= 0 || h <= 0)
        return;
    for (const DebugGraphRecord& g : graphs) {
        // The window is one pixel wide for each value slot, matching the spacing DebugGraphCurve
        // uses.
        const TAV::Box window(TAV::Point(g.x, g.y), TAV::Point(g.x + g.count, g.y + g.height));
        // The order of drawing decides what stays visible: the fill goes down first, the curve
        // over it, and the frame last on top of both.
        DbgFillScreenRect(window, g.colors[0]);
        const std::vector<TAV::Vec3f> curve = DebugGraphCurve(g);
        if (!curve.empty()) {
            ImmDraw::ResetState();
            ImmDraw::SetBlend(true);
            ImmDraw::Begin(ImmDraw::kFormatColor, ImmDraw::kSpacePostProjection | ImmDraw::kSpaceNeverWireframe,
                           kPrimLineList);
            ImmDraw::SetColor(g.colors[1]);
            // The curve is in pixels and gets the same mapping and vertical flip as ScreenCorners,
            // so it lines up with the window.
            for (const TAV::Vec3f& p : curve)
                ImmDraw::Vertex(2.0f * p.x / float(w) - 1.0f, 1.0f - 2.0f * p.y / float(h), 0.0f);
            ImmDraw::Flush();
        }
        DbgFrameScreenRect(window, g.colors[2]);
    }
    ImmDraw::ResetState();
}

namespace {

// The shapes, graphs and frame counters, as the render engine and its render objects reach them.
class EngineDebugAidRenderer final : public IDebugAidRenderer {
public:
    // The overrides hold no state and only forward, so calling through the interface is the same
    // as calling the free functions.
    void FillScreenRect(const TAV::Box& rect, uint32_t uColor) override { DbgFillScreenRect(rect, uColor); }
    void FrameScreenRect(const TAV::Box& rect, uint32_t uColor) override { DbgFrameScreenRect(rect, uColor); }
    void DrawSphere(const TAV::Spheref& sphere, uint32_t uColor, int32_t nFlags) override
    {
        DbgDrawSphere(sphere, uColor, nFlags);
    }
    void DrawCircle(const TAV::Vec3f& centre, float fRadius, uint32_t uColor) override
    {
        DbgDrawCircle(centre, fRadius, uColor);
    }
    void DrawShapes(const TFrameDescr& frame) override { DrawDebugShapes(frame); }
    void DrawGraphs() override { DrawDebugGraphs(); }
    void DrawCounters() override { DrawFrameCounters(); }
    void ClearGraphs() override { DebugGraph::ClearValues(); }
    void DeleteGraphs() override { DebugGraph::DeleteAll(); }
    void ReleaseCounters() override { ReleaseFpsCounter(); }
};

}  // namespace

void InstallDebugAids()
{
    // The services are given a bare pointer, so the object is static to outlive this call.
    // Installing again passes the same object.
    static EngineDebugAidRenderer s_debugAids;
    GetRendererServices().SetDebugAids(&s_debugAids);
}

}  // namespace GX
