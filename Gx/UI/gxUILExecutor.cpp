// The interface layer's executor: the draw items turned into vertices and batches with their clipping, the draw pass over "UIL.fx", the palette upload and the effect's parameter binder.
#include "Gx/UI/gxUILExecutor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/UI/gxUILInterpolation.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// The least capacity, in vertices, of a newly made vertex buffer. UploadVertices takes the larger
// of this and the frame's count plus 1024.
ORB::LuaInt g_nUIL_NumVertices("gx.UIL_NumVertices", nullptr, 1024, false);
// At 0, a buffer that exists is kept even when a frame needs more vertices, unless the platform
// developer setting is on. The frame is then drawn as far as the buffer reaches.
ORB::LuaInt g_nUIL_DoGrow("gx.UIL_DoGrow", nullptr, 1, false);

// The offsets follow from the element sizes: 16 bytes of position, 8 of first coordinates (16 + 8
// = 24), 12 of second coordinates (24 + 12 = 36), then the colour. They must match the layout of
// UILVertex, whose size is used as the stride.
const VertexElement kUILVertexElements[4] = {
    {kUsagePosition, 0, kElemFloat4, 0, 0},
    {kUsageTexCoord0, 0, kElemFloat2, 16, 0},
    {kUsageTexCoord0 + 1, 0, kElemFloat3, 24, 0},
    {kUsageColor0, 0, kElemColor, 36, 0},
};

void UILShaderData::LookUpParameters(Shader& shader)
{
    // The order of the names is the order of the parameter indices passed to SetShaderTexture, so
    // the two must change together. A handle of 0 is treated there as a parameter the shader
    // lacks.
    static const char* const kNames[kParamCount] = {"tex", "tex2wrap", "tex2clamp", "tex_indexed", "tex_palette"};
    for (int i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(kNames[i]);
}

int32_t UILAtlasPage()
{
    const UILState& s = GetUILState();
    // The mask keeps the page index at 0 or 1, whatever else the counter holds.
    return s.m_ahAtlas[s.m_nAtlasPage & 1];
}

namespace {

constexpr size_t kReservedVertices = 8192;
constexpr int32_t kBufferUploadFlags = 6;  // write with discard
// Positions are kept in 1/256 pixel from here until Frame::Position turns them into clip space.
constexpr float kFixed = 256.0f;

// The frame's conversion from 1/256 pixel to clip space.
struct Frame {
    // The scales are clip units per 1/256 pixel, and o is a shift in whole pixels.
    float sx = 0, sy = 0, o = 0;
    float texelU = 0, texelV = 0;  // one atlas texel: the white corner solid shapes sample
    float atlasAspect = 1.0f;

    void Position(float X, float Y, UILVertex& v) const
    {
        // The back buffer's width maps to -1..1. On a width of 1920 without an offset, pixel 960
        // is X = 245760, times 2 / 491520 gives 1, less 1 gives 0. Y is not flipped here, so row 0
        // lands at -1.
        v.x = (X - kFixed * o) * sx - 1.0f;
        v.y = (Y - kFixed * o) * sy - 1.0f;
    }
};

// The back buffer's conversion, the atlas texel and the Direct3D 9 half-pixel offset.
Frame MakeFrame(const UILState& s)
{
    const TAV::Point back = UILGetBackBufferSize();
    Frame f;
    // A back buffer without a size gives a scale of 0 instead of a division by zero. The atlas
    // sizes below have no such test, so they must be set before a frame is built or drawn.
    f.sx = back.x > 0 ? 2.0f / (float(back.x) * kFixed) : 0.0f;
    f.sy = back.y > 0 ? 2.0f / (float(back.y) * kFixed) : 0.0f;
    f.texelU = 1.0f / float(s.m_nAtlasWidth);
    f.texelV = 1.0f / float(s.m_nAtlasHeight);
    f.atlasAspect = float(s.m_nAtlasWidth) / float(s.m_nAtlasHeight);
    // Direct3D 9 puts pixel centres on whole coordinates, so positions move by half a pixel there
    // to line texels up with pixels.
    f.o = (g_pRenderDevice && g_pRenderDevice->GetDeviceType() == kDeviceD3D9) ? 0.5f : 0.0f;
    return f;
}

// Edges in 1/256 pixel, the same unit as the quads and lines cut against them.
struct ClipBox {
    float x0, y0, x1, y1;
};

// An axis-aligned quad with its main and second coordinates.
struct Quad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float su0, sv0, su1, sv1;
};

// Cuts one axis of a quad, the positions p0..p1, to lo..hi, moving its main (t0..t1) and second
// (s0..s1) coordinates in proportion: the low end first, the high end from the cut low end.
void ClipQuadAxis(float& p0, float& p1, float& t0, float& t1, float& s0, float& s1, float lo, float hi)
{
    // A span of 0..100 with coordinates 0..1 cut to 25..75 first gives t = 0.25, so p0 = 25 and t0
    // = 0.25.
    if (p0 < lo) {
        const float t = (lo - p0) / (p1 - p0);
        t0 += (t1 - t0) * t, s0 += (s1 - s0) * t, p0 = lo;
    }
    if (p1 > hi) {
        // The share is taken from the already cut span. In the same example it is 25 / 75, and t1
        // = 1 - 0.75 / 3 = 0.75. Measuring from the old low end would give a wrong coordinate.
        const float t = (p1 - hi) / (p1 - p0);
        t1 -= (t1 - t0) * t, s1 -= (s1 - s0) * t, p1 = hi;
    }
}

// Cuts the quad to the clip box, moving the coordinates in proportion; false when nothing is left.
bool ClipQuad(Quad& q, const ClipBox& c)
{
    // This test also protects the divisions in ClipQuadAxis. Past it, the high end lies above the
    // box's low edge and the low end below its high edge, so an axis that needs a cut has p1 > p0.
    // Quads that merely touch the box are dropped.
    if (c.x1 <= c.x0 || c.y1 <= c.y0 || q.x1 <= c.x0 || q.x0 >= c.x1 || q.y1 <= c.y0 || q.y0 >= c.y1)
        return false;
    ClipQuadAxis(q.x0, q.x1, q.u0, q.u1, q.su0, q.su1, c.x0, c.x1);
    ClipQuadAxis(q.y0, q.y1, q.v0, q.v1, q.sv0, q.sv1, c.y0, c.y1);
    return true;
}

UILVertex Vertex(const Frame& f, const UILVertex& base, float X, float Y, float u, float v, float su, float sv)
{
    // The copied template carries what the corners share: colour, desaturation, and the second
    // texture's angle and aspect. Just position and coordinates are replaced.
    UILVertex out = base;
    f.Position(X, Y, out);
    out.u = u, out.v = v, out.secondU = su, out.secondV = sv;
    return out;
}

void AppendQuad(UILVertexArray& out, const Frame& f, const UILVertex& base, const Quad& q)
{
    // The two triangles share the diagonal from left-bottom to right-top but wind in opposite
    // directions, so these quads need culling off, as UILDrawBatches sets it.
    UILVertex* p = out.Append(6);
    p[0] = Vertex(f, base, q.x0, q.y1, q.u0, q.v1, q.su0, q.sv1);
    p[1] = Vertex(f, base, q.x1, q.y0, q.u1, q.v0, q.su1, q.sv0);
    p[2] = Vertex(f, base, q.x1, q.y1, q.u1, q.v1, q.su1, q.sv1);
    p[3] = p[0];
    p[4] = p[1];
    p[5] = Vertex(f, base, q.x0, q.y0, q.u0, q.v0, q.su0, q.sv0);
}

TAV::Box Scaled(const TAV::Point& a, const TAV::Point& b)
{
    // Whole pixels become 1/256 pixel in 32 bits, so coordinates must stay below 8388608 in
    // magnitude.
    return TAV::Box(TAV::Point(a.x * 256, a.y * 256), TAV::Point(b.x * 256, b.y * 256));
}

// Index 0 counts as no record, so a parent of 0 ends a chain walk and an item with index 0 is not
// animated.
bool InRange(int32_t nIndex, size_t uSize) { return nIndex > 0 && size_t(nIndex) < uSize; }

// n / d truncated toward zero, as the integer division gives it (d not 0). Below 2^53 the
// floating-point divider gives it sooner: its quotient is within |n / d| 2^-53 of the true one,
// less than the 1 / |d| by which a quotient that is not whole misses every integer, so the
// truncation cannot cross one.
int64_t DivideTruncated(int64_t n, int32_t d)
{
    constexpr int64_t kExact = int64_t(1) << 53;
    if (n > -kExact && n < kExact)
        return int64_t(double(n) / double(d));
    return n / d;
}

// Maps points through every rectangle record of the chain, up to the root, all in one walk.
void MapThroughRects(const std::vector<UILInterpolation>& recs, int32_t nIndex, TAV::Point* pPoints, int nPoints)
{
    for (int32_t i = nIndex; InRange(i, recs.size());) {
        const UILInterpolation& r = recs[size_t(i)];
        // A start rectangle without width or height has no scale to derive, so the record is
        // passed over and the walk goes on with its parent.
        if (r.type == kIntRect && r.start[2] != 0 && r.start[3] != 0) {
            for (TAV::Point* p = pPoints; p != pPoints + nPoints; ++p) {
                // A point keeps its relative place in the rectangle. With a start of 100 pixels at
                // 0 and a current state of 200 pixels at 10, a point at 50 pixels goes to 50 x 200
                // / 100 + 10 = 110 pixels. The product is taken in 64 bits because two 1/256 pixel
                // values overflow 32.
                p->x = int32_t(DivideTruncated((int64_t(p->x) - r.start[0]) * r.current[2], r.start[2]) + r.current[0]);
                p->y = int32_t(DivideTruncated((int64_t(p->y) - r.start[1]) * r.current[3], r.start[3]) + r.current[1]);
            }
        }
        // Parents come before their children; anything else ends the walk.
        i = r.parent < i ? r.parent : 0;
    }
}

void ApplyColorChain(const std::vector<UILInterpolation>& recs, int32_t nIndex, uint32_t& uColor, uint8_t& uDesat)
{
    // A factor of 255 x 256 = 65280 leaves the channel as it is. A channel of 200 with a factor of
    // 32640 becomes 100. The clamp keeps factors beyond that range from spilling into the
    // neighbouring channel when the colour is packed again.
    auto scale = [](uint32_t uChannel, int32_t a) {
        return uint32_t(std::clamp<int64_t>(int64_t(uChannel) * a / (255 * 256), 0, 255));
    };
    for (int32_t i = nIndex; InRange(i, recs.size());) {
        const UILInterpolation& r = recs[size_t(i)];
        uint32_t a = uColor >> 24, red = (uColor >> 16) & 0xFF, g = (uColor >> 8) & 0xFF, b = uColor & 0xFF;
        if (r.type == kIntAlpha) {
            a = scale(a, r.current[0]);
        } else if (r.type == kIntColor) {
            red = scale(red, r.current[0]), g = scale(g, r.current[1]), b = scale(b, r.current[2]);
            a = scale(a, r.current[3]);
        } else if (r.type == kIntDesaturation) {
            // What is left of the saturation is multiplied, so nested records add up without
            // passing 255. From 0, a record of 32640 gives 255 - 127 = 128, and a second one of
            // 32640 gives 255 - 63 = 192.
            const int64_t d = 255 - (int64_t(0xFF00) - r.current[0]) * (255 - uDesat) / 255 / 256;
            uDesat = uint8_t(std::clamp<int64_t>(d, 0, 255));
        }
        uColor = (a << 24) | (red << 16) | (g << 8) | b;
        // The flag is tested after the record has been applied, so it cuts off the ancestors but
        // not the record itself. The rectangle and pivot walks do not look at it.
        if (r.flags & kIntfIgnoreParent)
            break;
        i = r.parent < i ? r.parent : 0;
    }
}

void ApplyPivotChain(const std::vector<UILInterpolation>& recs, int32_t nIndex, TAV::Point& pivot, float& fAngle)
{
    for (int32_t i = nIndex; InRange(i, recs.size());) {
        const UILInterpolation& r = recs[size_t(i)];
        // The pivot moves with the rectangles just as the item's corners do in MapThroughRects,
        // otherwise a moved item would turn about its old place.
        if (r.type == kIntRect && r.start[2] != 0 && r.start[3] != 0) {
            pivot.x = int32_t((int64_t(pivot.x) - r.start[0]) * r.current[2] / r.start[2] + r.current[0]);
            pivot.y = int32_t((int64_t(pivot.y) - r.start[1]) * r.current[3] / r.start[3] + r.current[1]);
        } else if (r.type == kIntRotate) {
            // A rotation replaces both the pivot and the angle found so far, so of several in one
            // chain the outermost counts. Rectangles further up still move the new pivot.
            pivot.x = r.current[0], pivot.y = r.current[1];
            // The record holds the angle in 1/256 of a sixtieth of a degree, 15360 units to the
            // degree. A value of 1382400 is 90 degrees, or pi / 2 here.
            fAngle = float(double(r.current[2]) * std::numbers::pi / 180.0 / 60.0 / 256.0);
        }
        i = r.parent < i ? r.parent : 0;
    }
}

// The state of the open shared run.
struct Run {
    int32_t kind = 0;  // 0 none, else 8, 9 or 10
    // Index in the vertex array at which the run began. Its length is worked out when the run is
    // closed.
    int32_t first = 0;
    int32_t blend = 1;
};

// Turns the vertices appended since OpenRun into one batch. A run whose shapes were all clipped
// away leaves no batch, and closing again without an open run does nothing, so callers need not
// check first.
void CloseRun(UILState& s, Run& run)
{
    if (run.kind) {
        const int32_t nCount = int32_t(s.m_Vertices.Size()) - run.first;
        if (nCount > 0) {
            UILBatch& b = s.m_Batches.emplace_back();
            b.kind = run.kind;
            b.first = run.first;
            b.count = nCount;
            b.blendMode = run.blend;
        }
    }
    run.kind = 0;
}

void OpenRun(UILState& s, Run& run, int32_t nKind, int32_t nBlend)
{
    // Just the kind is compared here. UILBuildVertices has already closed a run with a different
    // blend mode by the time an item reaches this point, and without that step the item would be
    // drawn with the run's blending.
    if (run.kind == nKind)
        return;
    CloseRun(s, run);
    run.kind = nKind;
    run.first = int32_t(s.m_Vertices.Size());
    run.blend = nBlend;
}

void AppendTriangle(UILState& s, const Frame& f, const UILVertex& base, const TAV::Point* pCorners, const ClipBox& c)
{
    // Room for seven points: a triangle has three corners, and cutting it by each of the four box
    // edges can add one.
    float xy[14];
    bool bInside = true;
    for (int i = 0; i < 3; ++i) {
        xy[2 * i] = float(pCorners[i].x), xy[2 * i + 1] = float(pCorners[i].y);
        bInside = bInside && xy[2 * i] >= c.x0 && xy[2 * i] <= c.x1 && xy[2 * i + 1] >= c.y0 && xy[2 * i + 1] <= c.y1;
    }
    // A triangle inside the box is what every half-plane pass would give back.
    const int32_t n = bInside ? 3 : UILClipPolygon(xy, 3, c.x0, c.y0, c.x1, c.y1);
    if (n < 3)
        return;
    // The clipped polygon is convex, so it is drawn as a fan around corner 0. Five corners give
    // the triangles 0-1-2, 0-2-3 and 0-3-4, which are 3 x (5 - 2) = 9 vertices.
    UILVertex* p = s.m_Vertices.Append(size_t(3 * (n - 2)));
    for (int32_t k = 1; k + 1 < n; ++k)
        for (int32_t j : {0, k, k + 1})
            *p++ = Vertex(f, base, xy[2 * j], xy[2 * j + 1], f.texelU, f.texelV, f.texelU, f.texelV);
}

void AppendLine(UILState& s, const Frame& f, const UILVertex& base, const UILDrawItem& item, const ClipBox& c)
{
    float x0 = float(item.P[0].x) * kFixed, y0 = float(item.P[0].y) * kFixed;
    float x1 = float(item.P[1].x) * kFixed, y1 = float(item.P[1].y) * kFixed;
    // The line is cut first and widened afterwards, so the length measured below is that of the
    // visible part.
    if (!UILClipSegment(x0, y0, x1, y1, c.x0, c.y0, c.x1, c.y1))
        return;
    // Without antialiasing the two end points go into a line list, and the item's width plays no
    // part.
    if (!(item.flags & kUILFlagAntialiased)) {
        UILVertex* p = s.m_Vertices.Append(2);
        p[0] = Vertex(f, base, x0, y0, f.texelU, f.texelV, f.texelU, f.texelV);
        p[1] = Vertex(f, base, x1, y1, f.texelU, f.texelV, f.texelU, f.texelV);
        return;
    }
    const float dx = x1 - x0, dy = y1 - y0;
    const float fLength = std::sqrt(dx * dx + dy * dy);
    if (fLength <= 0.0f)
        return;  // no direction to widen along
    // The width sits in z of the first point. The added 4 gives the antialiasing pass room around
    // the line, and a negative width counts as 0. Widths of 0, 2 and 6 give half-widths of 2, 3
    // and 5.
    const int32_t nHalf = (std::max(0, item.P[0].z) + 4) / 2;
    const float fHalf = float(nHalf) * kFixed;
    // The direction scaled to the half-width extends the line at both ends. Turned by a quarter,
    // it gives the offset to either side.
    const float fx = dx * fHalf / fLength, fy = dy * fHalf / fLength;  // along
    const float px = -fy, py = fx;                                      // across
    // The antialiasing pass reads the half-width and the half-length plus the half-width from
    // the magnitudes, and where the pixel lies from the signs.
    const float fU = float(nHalf), fV = fLength / kFixed + float(nHalf);
    const UILVertex a = Vertex(f, base, x0 - fx + px, y0 - fy + py, fU, -fV, f.texelU, f.texelV);
    const UILVertex b = Vertex(f, base, x0 - fx - px, y0 - fy - py, -fU, -fV, f.texelU, f.texelV);
    const UILVertex cc = Vertex(f, base, x1 + fx + px, y1 + fy + py, fU, fV, f.texelU, f.texelV);
    const UILVertex d = Vertex(f, base, x1 + fx - px, y1 + fy - py, -fU, fV, f.texelU, f.texelV);
    UILVertex* p = s.m_Vertices.Append(6);
    // Two triangles, a-b-cc and cc-b-d, share the edge between b and cc.
    p[0] = a, p[1] = b, p[2] = cc, p[3] = cc, p[4] = b, p[5] = d;
}

// Uploads the vertices, growing the buffer when the frame needs more room.
void UploadVertices(UILState& s)
{
    RenderDevice* pDevice = g_pRenderDevice;
    const int32_t nCount = int32_t(s.m_Vertices.Size());
    if (!pDevice || nCount == 0)
        return;
    if (nCount > s.m_nVertexCapacity) {
        // An undersized buffer is kept when three things hold together: it exists, the platform
        // developer setting is off and gx.UIL_DoGrow is 0. Otherwise it is released and made anew.
        const bool bKeep = s.m_hVertexBuffer >= 0 && !ORB::g_bPlatformDeveloper.m_bValue && g_nUIL_DoGrow.m_nValue == 0;
        if (!bKeep) {
            if (s.m_hVertexBuffer >= 0)
                pDevice->ReleaseResource(s.m_hVertexBuffer);
            // The spare 1024 vertices keep small increases in later frames from making a new
            // buffer again. A frame of 3000 vertices gets room for 4024 with the default setting.
            const int32_t nCapacity = std::max<int32_t>(nCount + 1024, g_nUIL_NumVertices.m_nValue);
            s.m_hVertexBuffer = pDevice->CreateVertexBuffer(nCapacity * int32_t(sizeof(UILVertex)), kBufferDynamic);
            // A failed creation leaves a capacity of 0, so UILDrawBatches skips the shared runs
            // and the next upload that has vertices tries again.
            s.m_nVertexCapacity = s.m_hVertexBuffer >= 0 ? nCapacity : 0;
        }
    }
    // A kept smaller buffer receives the first vertices that fit. UILDrawBatches cuts its draw
    // counts by the same capacity.
    const int32_t nUpload = std::min(nCount, s.m_nVertexCapacity);
    if (s.m_hVertexBuffer >= 0 && nUpload > 0)
        pDevice->UpdateBuffer(s.m_hVertexBuffer, 0, nUpload * int32_t(sizeof(UILVertex)), kBufferUploadFlags,
                              s.m_Vertices.Data());
}

}  // namespace

// Cohen-Sutherland clipping: each end gets a bit for each box side it lies beyond, and an outside
// end is moved to one of those sides until the segment is accepted or rejected. The ends are
// changed in place even when the result is false, so a caller must not use them after a rejection.
bool UILClipSegment(float& x0, float& y0, float& x1, float& y1, float cx0, float cy0, float cx1, float cy1)
{
    enum { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
    auto code = [&](float x, float y) {
        return (x < cx0 ? kLeft : x > cx1 ? kRight : 0) | (y < cy0 ? kTop : y > cy1 ? kBottom : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    for (;;) {
        if (!(c0 | c1))
            return true;
        // A bit common to both ends means the whole segment lies beyond that side.
        if (c0 & c1)
            return false;
        const int c = c0 ? c0 : c1;
        float x = 0, y = 0;
        // The divisors cannot be zero: the chosen bit is set for one end but not for the other, so
        // the ends differ on that axis. In a box of 0..20, a line from (-10, 5) to (30, 5) is
        // moved to x = 0 at its first end, then to x = 20 at its second.
        if (c & kBottom)
            x = x0 + (x1 - x0) * (cy1 - y0) / (y1 - y0), y = cy1;
        else if (c & kTop)
            x = x0 + (x1 - x0) * (cy0 - y0) / (y1 - y0), y = cy0;
        else if (c & kRight)
            y = y0 + (y1 - y0) * (cx1 - x0) / (x1 - x0), x = cx1;
        else
            y = y0 + (y1 - y0) * (cx0 - x0) / (x1 - x0), x = cx0;
        // The moved coordinate is set to the limit itself, which clears its bit. The new code is
        // then worked out from both coordinates, since the other one may still be outside.
        if (c == c0)
            x0 = x, y0 = y, c0 = code(x0, y0);
        else
            x1 = x, y1 = y, c1 = code(x1, y1);
    }
}

namespace {

// One half-plane pass: the signed distance of a point is p[kAxis] - limit (kBelow false) or
// limit - p[kAxis] (kBelow true); vertices at distance >= 0 stay, and an edge whose ends differ in
// sign adds its crossing.
template <int kAxis, bool kBelow>
int32_t ClipPass(const float* pIn, int32_t nCount, float fLimit, float* pOut)
{
    int32_t n = 0;
    // Starting from the last vertex makes the closing edge of the polygon part of the loop. The
    // count must therefore be at least 1.
    const float* a = pIn + 2 * (nCount - 1);
    float da = kBelow ? fLimit - a[kAxis] : a[kAxis] - fLimit;
    for (int32_t i = 0; i < nCount; ++i) {
        const float* b = pIn + 2 * i;
        const float db = kBelow ? fLimit - b[kAxis] : b[kAxis] - fLimit;
        // The ends have different signs here, so da - db is not zero. Distances of -2 and 6 give t
        // = -2 / -8 = 0.25. The limit of 7 keeps the output within the 14 floats the buffers hold.
        if ((da < 0) != (db < 0) && n < 7) {
            const float t = da / (da - db);
            pOut[2 * n] = a[0] + (b[0] - a[0]) * t, pOut[2 * n + 1] = a[1] + (b[1] - a[1]) * t, ++n;
        }
        if (db >= 0 && n < 7)
            pOut[2 * n] = b[0], pOut[2 * n + 1] = b[1], ++n;
        a = b, da = db;
    }
    return n;
}

}  // namespace

// The four passes write to tmp and pXY in turn, and the even number of passes leaves the result in
// pXY. The caller's array must hold 14 floats even for a triangle, because clipping can grow it to
// seven points. Fewer than three points after a pass means nothing is left, and 0 is returned.
int32_t UILClipPolygon(float* pXY, int32_t nCount, float cx0, float cy0, float cx1, float cy1)
{
    float tmp[14];
    if ((nCount = ClipPass<0, false>(pXY, nCount, cx0, tmp)) < 3)
        return 0;
    if ((nCount = ClipPass<1, false>(tmp, nCount, cy0, pXY)) < 3)
        return 0;
    if ((nCount = ClipPass<0, true>(pXY, nCount, cx1, tmp)) < 3)
        return 0;
    if ((nCount = ClipPass<1, true>(tmp, nCount, cy1, pXY)) < 3)
        return 0;
    return nCount;
}

namespace {

// A quad in 1/256 pixel turned about the pivot, appended as six vertices without clipping.
void AppendTurnedQuad(UILVertexArray& out, const Frame& f, const UILVertex& base, const Quad& q, const TAV::Point& pivot,
                      float fAngle)
{
    const float cs = std::cos(fAngle), sn = std::sin(fAngle), px = float(pivot.x), py = float(pivot.y);
    auto turned = [&](float x, float y, float u, float v, float su, float sv) {
        // The turn happens in 1/256 pixel, before the conversion to clip space, so a back buffer
        // that is not square does not skew the quad. A quarter turn takes an offset of (10, 0) to
        // (0, 10).
        const float dx = x - px, dy = y - py;
        return Vertex(f, base, px + dx * cs - dy * sn, py + dx * sn + dy * cs, u, v, su, sv);
    };
    UILVertex* p = out.Append(6);
    p[0] = turned(q.x0, q.y1, q.u0, q.v1, q.su0, q.sv1);
    p[1] = turned(q.x1, q.y0, q.u1, q.v0, q.su1, q.sv0);
    p[2] = turned(q.x1, q.y1, q.u1, q.v1, q.su1, q.sv1);
    p[3] = turned(q.x0, q.y1, q.u0, q.v1, q.su0, q.sv1);
    p[4] = turned(q.x0, q.y0, q.u0, q.v0, q.su0, q.sv0);
    p[5] = turned(q.x1, q.y0, q.u1, q.v0, q.su1, q.sv0);
}

// The device texture a batch binds as the second texture; -1 for the atlas page.
int32_t SecondDeviceTexture(const UILState& s, const UILSecondTexture* pSecond)
{
    if (!pSecond)
        return -1;
    // Kind 1 names a texture of the texture manager. Other kinds name an image entry, whose own
    // texture is -1 when it lies in the atlas.
    if (pSecond->kind == 1)
        return g_pTextureManager ? g_pTextureManager->GetDeviceTexture(pSecond->texture) : -1;
    if (pSecond->entry >= 0 && size_t(pSecond->entry) < s.m_ImageEntries.size())
        return s.m_ImageEntries[size_t(pSecond->entry)].ownTexture;
    return -1;
}

// Appends one item's vertices or batches, from where the item loop placed it: its vertex
// template, its destination and clip box, its pivot and angle, whether it needs batches of its
// own, and its second texture; own(kind) opens a batch of the item's own.
template <class Own>
struct ItemWriter {
    // Most members refer to locals of one pass of the loop in UILBuildVertices, so a writer must
    // not outlive the pass it was made in.
    UILState& s;
    const Frame& f;
    Run& run;
    const UILVertex& base;
    const UILDrawItem& item;
    // Stored in the item's own batches, so that the draw pass can find the item again.
    int32_t nItem;
    const TAV::Box& dest;
    const ClipBox& c;
    const TAV::Point& pivot;
    float fAngle;
    bool bSeparate;
    const UILSecondTexture* pSecond;
    Own& own;

    // The quad turned about the pivot when the item is turned, else clipped.
    void AppendPlaced(Quad& q)
    {
        if (fAngle != 0.0f)
            AppendTurnedQuad(s.m_Vertices, f, base, q, pivot, fAngle);
        else if (ClipQuad(q, c))
            AppendQuad(s.m_Vertices, f, base, q);
    }

    // The destination filled in the item's colour, in the open triangle run.
    void SolidRect()
    {
        OpenRun(s, run, kUILBatchTriangles, item.blendMode);
        Quad q{float(dest.min.x), float(dest.min.y), float(dest.max.x), float(dest.max.y),
               f.texelU, f.texelV, f.texelU, f.texelV, f.texelU, f.texelV, f.texelU, f.texelV};
        if (ClipQuad(q, c))
            AppendQuad(s.m_Vertices, f, base, q);
    }

    void Image()
    {
        if (item.entry < 0 || size_t(item.entry) >= s.m_ImageEntries.size())
            return;
        const UILImageEntry& e = s.m_ImageEntries[size_t(item.entry)];
        const bool bAtlas = e.atlasNode >= 0 && s.m_pPacker && size_t(e.atlasNode) < s.m_pPacker->Nodes().size();
        // An image that is neither in the atlas nor in a texture of its own has nothing to sample
        // and adds nothing.
        if (!bAtlas && e.ownTexture < 0)
            return;
        TAV::Box src(item.P[2], item.P[3]);
        // An empty source box stands for the whole image.
        if (src.IsEmpty())
            src = TAV::Box(TAV::Point(0, 0), TAV::Point(e.width, e.height));
        const TAV::Point node = bAtlas ? s.m_pPacker->GetPos(e.atlasNode) : TAV::Point(0, 0);
        // The cheap path: images in the atlas share one run, with the node's position added to the
        // source box. For a node at x = 64 in an atlas 1024 wide, source columns 0..32 become u =
        // 0.0625..0.09375. The second coordinates rest on the white texel.
        if (bAtlas && !bSeparate) {
            OpenRun(s, run, kUILBatchTriangles, item.blendMode);
            Quad q{float(dest.min.x), float(dest.min.y), float(dest.max.x), float(dest.max.y),
                   float(node.x + src.min.x) * f.texelU, float(node.y + src.min.y) * f.texelV,
                   float(node.x + src.max.x) * f.texelU, float(node.y + src.max.y) * f.texelV,
                   f.texelU, f.texelV, f.texelU, f.texelV};
            AppendPlaced(q);
            return;
        }
        // The open run has to end before the item's own batch is added, so that the batches keep
        // the order of the items and later items cover earlier ones.
        CloseRun(s, run);
        UILBatch& b = own(kUILBatchQuad);
        if (bAtlas) {
            b.texture = UILAtlasPage();
            b.textureSize = TAV::Point(s.m_nAtlasWidth, s.m_nAtlasHeight);
            b.source = TAV::Box(TAV::Point(node.x + src.min.x, node.y + src.min.y), TAV::Point(node.x + src.max.x, node.y + src.max.y));
        } else {
            b.texture = e.ownTexture;
            b.textureSize = TAV::Point(e.width, e.height);
            b.source = src;
        }
        b.indexed = e.indexed;
        // In batches of an item's own, first is the item's index and count is the second device
        // texture, or -1 for the atlas page. Just in shared runs are they a vertex range.
        b.first = nItem;
        b.count = SecondDeviceTexture(s, pSecond);
    }

    void Text()
    {
        if (item.entry < 0 || size_t(item.entry) >= s.m_TextEntries.size())
            return;
        const UILTextEntry& e = s.m_TextEntries[size_t(item.entry)];
        if (e.atlasNodes.empty() && e.ownTexture < 0) {
            // Nowhere to sample the run from: a solid rectangle in its colour.
            if (bSeparate)
                CloseRun(s, run);
            SolidRect();
            return;
        }
        if (!bSeparate && !e.atlasNodes.empty()) {
            OpenRun(s, run, kUILBatchTriangles, item.blendMode);
            const float fWidth = float(dest.max.x - dest.min.x);
            float x = float(dest.min.x);
            for (int32_t nNode : e.atlasNodes) {
                const AtlasPacker::Node& n = s.m_pPacker->GetNode(nNode);
                // The last column and row of a node are left out of the sampled area. Nodes 1153
                // and 349 wide hold 1152 + 348 = 1500 texels of text, so a destination of 750
                // pixels is shared out as 576 and 174.
                const float w = e.width > 0 ? float(n.width - 1) * fWidth / float(e.width) : 0.0f;
                Quad q{x, float(dest.min.y), x + w, float(dest.max.y),
                       float(n.x) * f.texelU, float(n.y) * f.texelV, float(n.x + n.width - 1) * f.texelU,
                       float(n.y + n.height - 1) * f.texelV, f.texelU, f.texelV, f.texelU, f.texelV};
                AppendPlaced(q);
                x += w;
            }
            return;
        }
        CloseRun(s, run);
        const int32_t nSecond = SecondDeviceTexture(s, pSecond);
        if (e.atlasNodes.empty()) {
            UILBatch& b = own(kUILBatchQuad);
            b.texture = e.ownTexture;
            // The texture is no wider than kUILMaxTextureSide even when the text is, so size and
            // source are cut alike. The lower limit of 1 keeps the size usable as a divisor.
            b.textureSize = TAV::Point(std::max(1, std::min(e.width, kUILMaxTextureSide)), std::max(1, e.height));
            b.source = TAV::Box(TAV::Point(0, 0), TAV::Point(std::min(e.width, kUILMaxTextureSide), e.height));
            b.first = nItem;
            b.count = nSecond;
            return;
        }
        const int32_t nWidth = dest.max.x - dest.min.x;
        int32_t x = dest.min.x;
        for (int32_t nNode : e.atlasNodes) {
            const AtlasPacker::Node& n = s.m_pPacker->GetNode(nNode);
            // The product is taken in 64 bits and the result truncated to a whole 1/256 pixel. The
            // next slice starts where this one ends, so rounding leaves no gap between slices.
            const int32_t w = e.width > 0 ? int32_t(int64_t(n.width - 1) * nWidth / e.width) : 0;
            UILBatch& b = own(kUILBatchQuad);
            // Replaces the whole item's destination, which own() filled in, with this slice's
            // share. The clip box and pivot remain those of the item, so turned slices stay
            // together.
            b.destination = TAV::Box(TAV::Point(x, dest.min.y), TAV::Point(x + w, dest.max.y));
            b.texture = UILAtlasPage();
            b.textureSize = TAV::Point(s.m_nAtlasWidth, s.m_nAtlasHeight);
            b.source = TAV::Box(TAV::Point(n.x, n.y), TAV::Point(n.x + n.width - 1, n.y + n.height - 1));
            if (fAngle != 0.0f)
                b.pivotX = pivot.x, b.pivotY = pivot.y;
            b.first = nItem;
            b.count = nSecond;
            x += w;
        }
    }
};

}  // namespace

// Turns the draw items into vertices and batches, in item order. It works when the rebuild flag is
// set and clears the flag at the end; without it, the batches and vertex buffer of the last build
// stay in use. UILUpdateCaches looks at the same flag and decides the atlas places read here, so
// it has to run first.
void UILBuildVertices()
{
    UILState& s = GetUILState();
    if (!s.m_bRebuild)
        return;
    s.m_Batches.clear();
    s.m_Vertices.Reserve(kReservedVertices);
    s.m_Vertices.Clear();
    const Frame f = MakeFrame(s);
    Run run;
    const std::vector<UILInterpolation>& recs = s.m_Interpolations;
    for (size_t i = 0; i < s.m_Items.size(); ++i) {
        const UILDrawItem& item = s.m_Items[i];
        TAV::Box dest = Scaled(item.P[0], item.P[1]);
        TAV::Box clip = Scaled(item.P[4], item.P[5]);
        TAV::Point pivot(item.pivot.x * 256, item.pivot.y * 256);
        const UILSecondTexture* pSecond =
            item.secondTexture >= 0 && size_t(item.secondTexture) < s.m_SecondTextures.size()
                ? &s.m_SecondTextures[size_t(item.secondTexture)]
                : nullptr;
        const UILAnimParams* pAnim = item.animation >= 0 && size_t(item.animation) < s.m_Animations.size()
                                         ? &s.m_Animations[size_t(item.animation)]
                                         : nullptr;
        // An item tied to one animation frame is left out unless that frame is current. An
        // activeFrame of -1 shows it in every frame.
        if (pAnim && pAnim->activeFrame != -1 && pAnim->activeFrame != pAnim->currentFrame)
            continue;
        uint32_t uColor = item.color;
        uint8_t uDesat = item.desaturation;
        float fAngle = item.angle;
        // The corners of the destination and of the clip box; an item usually shares its chain
        // with its clip box, when one walk maps all four.
        TAV::Point corners[4] = {dest.min, dest.max, clip.min, clip.max};
        const bool bMapDest = InRange(item.interpolation, recs.size());
        const bool bMapClip = InRange(item.clipInterpolation, recs.size());
        // Items with the same chain for destination and clip box have their four corners mapped in
        // one walk. Otherwise each pair goes through its own chain, and a pair without a chain
        // stays as recorded.
        const bool bShared = bMapDest && bMapClip && item.clipInterpolation == item.interpolation;
        if (bMapDest) {
            ApplyColorChain(recs, item.interpolation, uColor, uDesat);
            MapThroughRects(recs, item.interpolation, corners, bShared ? 4 : 2);
            // Shapes and lines are never turned: only the other types read pivot and angle.
            if (item.type != kUILSolidRect && item.type != kUILSolidTriangle && item.type != kUILLine)
                ApplyPivotChain(recs, item.interpolation, pivot, fAngle);
        }
        // The clip box's chain moves its corners but does not touch the item's colour, which comes
        // from the item's own chain.
        if (bMapClip && !bShared)
            MapThroughRects(recs, item.clipInterpolation, corners + 2, 2);
        if (bMapDest || bMapClip) {
            dest.min = corners[0], dest.max = corners[1];
            clip.min = corners[2], clip.max = corners[3];
        }
        UILVertex base{};
        base.desaturation = float(uDesat) / 255.0f;
        base.secondAspect = 1.0f;
        base.color = uColor;
        // This relies on the three mask types having consecutive values.
        const bool bMask = item.type >= kUILBeginMask && item.type <= kUILDisableMask;
        const bool bSecondInAtlas = pSecond && pSecond->kind == 0 && pSecond->entry >= 0 &&
                                    size_t(pSecond->entry) < s.m_ImageEntries.size() &&
                                    s.m_ImageEntries[size_t(pSecond->entry)].atlasNode >= 0;
        // A shared run binds the atlas for both textures and fixes its coordinates at build time.
        // Items whose frame is chosen at draw time, whose second texture needs coordinates of its
        // own, or that are turned text therefore get their own batches, as do the mask commands.
        const bool bSeparate = pAnim || (pSecond && (pSecond->animation >= 0 || pSecond->kind == 1)) || bSecondInAtlas ||
                               (item.type == kUILText && fAngle != 0.0f) || bMask;
        const int32_t nRunKind = item.type == kUILLine ? ((item.flags & kUILFlagAntialiased) ? kUILBatchAALines
                                                                                            : kUILBatchLines)
                                                       : kUILBatchTriangles;
        // Ends the open run before anything that cannot join it: a type with its own batch, a
        // separate item, or a change of primitive kind or blend mode. OpenRun depends on the blend
        // mode having been checked here.
        if (item.type == kUILTexture || item.type == kUILMinimap || item.type == kUILVideo || bSeparate ||
            (run.kind && (run.kind != nRunKind || run.blend != item.blendMode)))
            CloseRun(s, run);
        const ClipBox c{float(clip.min.x), float(clip.min.y), float(clip.max.x), float(clip.max.y)};
        // A batch of the item's own, for the types that need one.
        auto own = [&](int32_t nKind) -> UILBatch& {
            UILBatch& b = s.m_Batches.emplace_back();
            b.kind = nKind;
            b.destination = dest;
            b.clip = clip;
            b.color = uColor;
            b.desaturation = uDesat;
            b.angle = fAngle;
            if (fAngle != 0.0f)
                b.pivotX = pivot.x, b.pivotY = pivot.y;
            b.blendMode = item.blendMode;
            return b;
        };
        ItemWriter<decltype(own)> writer{s, f, run, base, item, int32_t(i), dest, c, pivot, fAngle, bSeparate, pSecond, own};
        switch (item.type) {
        case kUILSolidRect:
            writer.SolidRect();
            break;
        case kUILSolidTriangle: {
            OpenRun(s, run, kUILBatchTriangles, item.blendMode);
            const TAV::Point corners[3] = {item.P[0] * 256, item.P[1] * 256, item.P[2] * 256};
            AppendTriangle(s, f, base, corners, c);
            break;
        }
        case kUILLine:
            OpenRun(s, run, nRunKind, item.blendMode);
            AppendLine(s, f, base, item, c);
            break;
        case kUILTexture: {
            UILBatch& b = own(kUILBatchQuad);
            b.source = TAV::Box(item.P[2], item.P[3]);
            b.textureSize = g_pTextureManager ? g_pTextureManager->GetTextureSize(item.texture) : TAV::Point(0, 0);
            // A texture of the texture manager leaves -1 here, and DrawQuadBatch asks for its
            // device texture at draw time. An item without one brings its device texture directly.
            b.texture = item.texture == -1 ? item.deviceTexture : -1;
            // The texture is looked up when drawn, so one still reading shows once it is read.
            b.first = int32_t(i);
            b.count = pSecond ? (g_pTextureManager ? g_pTextureManager->GetDeviceTexture(pSecond->texture) : -1) : -1;
            break;
        }
        case kUILVideo: {
            UILBatch& b = own(kUILBatchVideo);
            b.source = TAV::Box(item.P[2], item.P[3]);
            b.video = item.video;
            // A turned video rotates about the middle of its mapped destination, replacing the
            // pivot that own() stored.
            if (fAngle != 0.0f)
                b.pivotX = (dest.min.x + dest.max.x) / 2, b.pivotY = (dest.min.y + dest.max.y) / 2;
            b.first = int32_t(i);
            b.count = pSecond ? (g_pTextureManager ? g_pTextureManager->GetDeviceTexture(pSecond->texture) : -1) : -1;
            break;
        }
        case kUILMinimap:
            // Here the texture field carries the item's value through to the minimap's SetView and
            // is not bound as a texture by this layer.
            own(kUILBatchMinimap).texture = item.texture;
            break;
        case kUILBeginMask:
        case kUILEndMask:
        case kUILDisableMask:
            // Mask batches use the item type as their kind, so the mask types and the batch kinds
            // share one range of numbers and must not overlap.
            own(item.type);
            break;
        case kUILImage:
            writer.Image();
            break;
        case kUILText:
            writer.Text();
            break;
        default:
            break;
        }
    }
    // The last run has no following item to close it, so without this call its shapes would get no
    // batch.
    CloseRun(s, run);
    s.m_bRebuild = false;
    UploadVertices(s);
}

namespace {

Shader* PassShader(UILState& s, TAV::StrID defines)
{
    // Shaders are kept by their define string. The outcome is stored even when it is null, so a
    // pass that could not be had is not asked for again while the entry remains.
    auto it = s.m_Shaders.find(defines.c_str());
    if (it != s.m_Shaders.end())
        return it->second;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    Shader* pShader = pCache ? pCache->GetShaderForDefines(s.m_Effect.m_File, defines) : nullptr;
    // "UIL.fx" is drawn by this layer alone: a shader of it has our binder or none yet.
    if (pShader && !pShader->GetShaderData())
        pShader->SetShaderData(new UILShaderData());
    s.m_Shaders.emplace(defines.c_str(), pShader);
    return pShader;
}

void SetShaderTexture(Shader* pShader, int32_t nParam, int32_t nTexture)
{
    const auto* pData = static_cast<const UILShaderData*>(pShader->GetShaderData());
    // Parameters with a handle of 0 are passed over, so callers can set a texture without knowing
    // whether the loaded pass uses it. A texture of -1 unbinds.
    if (pData && pShader->m_pProgram && pData->m_aHandles[nParam] != 0)
        pShader->m_pProgram->SetTexture(pData->m_aHandles[nParam], nTexture);
}

void UnbindShaderTextures(Shader* pShader)
{
    for (int i = 0; i < UILShaderData::kParamCount; ++i)
        SetShaderTexture(pShader, i, -1);
}

// The item a batch was made for; null when it names none.
const UILDrawItem* BatchItem(const UILState& s, const UILBatch& b)
{
    // This fits quad and video batches, whose first is an item index. In a shared run the same
    // field is a vertex index and would name an unrelated item.
    return b.first >= 0 && size_t(b.first) < s.m_Items.size() ? &s.m_Items[size_t(b.first)] : nullptr;
}

// The four corners of a single quad as a strip (left-top, right-top, left-bottom,
// right-bottom): rotated about the pivot, else clipped; false when clipped away.
bool StripQuad(const Frame& f, const UILBatch& b, const UILVertex& base, Quad q, UILVertex (&out)[4])
{
    const ClipBox c{float(b.clip.min.x), float(b.clip.min.y), float(b.clip.max.x), float(b.clip.max.y)};
    float xs[4] = {q.x0, q.x1, q.x0, q.x1}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
    // Clipping works on upright quads, so it is done only when the angle is exactly 0. A turned
    // quad keeps its full area and coordinates.
    if (b.angle == 0.0f) {
        if (!ClipQuad(q, c))
            return false;
        xs[0] = xs[2] = q.x0, xs[1] = xs[3] = q.x1, ys[0] = ys[1] = q.y0, ys[2] = ys[3] = q.y1;
    } else {
        const float cs = std::cos(b.angle), sn = std::sin(b.angle), px = float(b.pivotX), py = float(b.pivotY);
        for (int k = 0; k < 4; ++k) {
            const float x = xs[k] - px, y = ys[k] - py;
            xs[k] = px + x * cs - y * sn, ys[k] = py + x * sn + y * cs;
        }
    }
    const float us[4] = {q.u0, q.u1, q.u0, q.u1}, vs[4] = {q.v0, q.v0, q.v1, q.v1};
    const float sus[4] = {q.su0, q.su1, q.su0, q.su1}, svs[4] = {q.sv0, q.sv0, q.sv1, q.sv1};
    for (int k = 0; k < 4; ++k)
        out[k] = Vertex(f, base, xs[k], ys[k], us[k], vs[k], sus[k], svs[k]);
    return true;
}


// The second-texture coordinates, angle and aspect of an item's record; the white texel without one.
void SecondCoordinates(const UILState& s, const Frame& f, const UILDrawItem* pItem, Quad& q, UILVertex& base,
                       bool& bWrap)
{
    // The defaults point both corners at the atlas's white texel. They fit the atlas page that is
    // bound when a batch has no second texture, and the early returns below leave them in place.
    q.su0 = q.su1 = f.texelU, q.sv0 = q.sv1 = f.texelV;
    base.secondAngle = 0.0f;
    base.secondAspect = f.atlasAspect;
    bWrap = false;
    if (!pItem || pItem->secondTexture < 0 || size_t(pItem->secondTexture) >= s.m_SecondTextures.size())
        return;
    const UILSecondTexture& r = s.m_SecondTextures[size_t(pItem->secondTexture)];
    base.secondAngle = r.angle;
    bWrap = r.clamp == 0;
    if (r.kind == 0) {
        if (r.entry < 0 || size_t(r.entry) >= s.m_ImageEntries.size())
            return;
        const UILImageEntry& e = s.m_ImageEntries[size_t(r.entry)];
        TAV::Box src = r.source;
        if (src.max.x <= src.min.x || src.max.y <= src.min.y)
            src = TAV::Box(TAV::Point(0, 0), TAV::Point(e.width, e.height));
        // In the atlas the coordinates are relative to the whole page, so the atlas's aspect from
        // the defaults stays right. An image with its own texture is measured against its own
        // size, and its own aspect is set.
        if (e.atlasNode >= 0 && s.m_pPacker) {
            const TAV::Point node = s.m_pPacker->GetPos(e.atlasNode);
            q.su0 = float(node.x + src.min.x) * f.texelU, q.su1 = float(node.x + src.max.x) * f.texelU;
            q.sv0 = float(node.y + src.min.y) * f.texelV, q.sv1 = float(node.y + src.max.y) * f.texelV;
        } else if (e.ownTexture >= 0 && e.width > 0 && e.height > 0) {
            q.su0 = float(src.min.x) / float(e.width), q.su1 = float(src.max.x) / float(e.width);
            q.sv0 = float(src.min.y) / float(e.height), q.sv1 = float(src.max.y) / float(e.height);
            base.secondAspect = float(e.width) / float(e.height);
        }
        return;
    }
    // A second texture without a texture manager index is stretched whole over the quad, with a
    // square aspect.
    if (r.texture == -1) {
        q.su0 = q.sv0 = 0.0f, q.su1 = q.sv1 = 1.0f;
        base.secondAspect = 1.0f;
        return;
    }
    const TAV::Point size = g_pTextureManager ? g_pTextureManager->GetTextureSize(r.texture) : TAV::Point(0, 0);
    // Without a known size the source box cannot be turned into coordinates, so the white texel is
    // kept.
    if (size.x <= 0 || size.y <= 0)
        return;
    TAV::Box src = r.source;
    if (src.IsEmpty() || src.max.x <= src.min.x || src.max.y <= src.min.y)
        src = TAV::Box(TAV::Point(0, 0), TAV::Point(size.x, size.y));
    q.su0 = float(src.min.x) / float(size.x), q.su1 = float(src.max.x) / float(size.x);
    q.sv0 = float(src.min.y) / float(size.y), q.sv1 = float(src.max.y) / float(size.y);
    base.secondAspect = float(size.x) / float(size.y);
}

// The batch's quad as a strip in the batch's colour and desaturation, with the item's second
// texture coordinates; bWrap tells whether the second texture wraps. False when clipped away.
bool BatchStrip(const UILState& s, const Frame& f, const UILBatch& b, const UILDrawItem* pItem, Quad& q, bool& bWrap,
                UILVertex (&v)[4])
{
    UILVertex base{};
    base.desaturation = float(b.desaturation) / 255.0f;
    base.color = b.color;
    // The second coordinates must be in the quad before StripQuad cuts it, because clipping moves
    // them in proportion along with the main ones.
    SecondCoordinates(s, f, pItem, q, base, bWrap);
    return StripQuad(f, b, base, q, v);
}

}  // namespace

// The source box is worked out at draw time, so an animation can step through its frames without
// the vertices being built again. An empty box stands for the whole texture, and a negative
// current frame counts as frame 0.
TAV::Box UILBatchSourceRect(const UILBatch& b)
{
    const UILState& s = GetUILState();
    const UILDrawItem* pItem = BatchItem(s, b);
    TAV::Box src = b.source;
    if (src.IsEmpty())
        src = TAV::Box(TAV::Point(0, 0), TAV::Point(b.textureSize.x, b.textureSize.y));
    if (pItem && pItem->animation >= 0 && size_t(pItem->animation) < s.m_Animations.size()) {
        const UILAnimParams& anim = s.m_Animations[size_t(pItem->animation)];
        src = UILFrameRect(src, b.textureSize.x, b.textureSize.y, anim, std::max<int32_t>(0, anim.currentFrame));
    }
    return src;
}

namespace {

void DrawQuadBatch(UILState& s, const Frame& f, RenderDevice& dev, const UILBatch& b)
{
    const UILDrawItem* pItem = BatchItem(s, b);
    // The manager's texture takes precedence over the one stored in the batch, and is looked up
    // afresh at each draw.
    int32_t nTexture = b.texture;
    if (pItem && pItem->texture != -1 && g_pTextureManager)
        nTexture = g_pTextureManager->GetDeviceTexture(pItem->texture);
    const TAV::Box src = UILBatchSourceRect(b);
    // A texture of unknown size counts as 1 x 1, which keeps the divisions below finite.
    const float tw = float(std::max(1, b.textureSize.x)), th = float(std::max(1, b.textureSize.y));
    Quad q{float(b.destination.min.x), float(b.destination.min.y), float(b.destination.max.x), float(b.destination.max.y),
           float(src.min.x) / tw, float(src.min.y) / th, float(src.max.x) / tw, float(src.max.y) / th, 0, 0, 0, 0};
    bool bWrap = false;
    UILVertex v[4];
    if (!BatchStrip(s, f, b, pItem, q, bWrap, v))
        return;
    const bool bIndexed = b.indexed != 0;
    // The palette pass wins over wrapping and clamping. It binds the indexed image and the
    // palette, and no second texture.
    Shader* pShader = PassShader(s, bIndexed ? g_idUILPassIndex : bWrap ? g_idUILPassWrap : g_idUILPassClamp);
    if (!pShader)
        return;
    pShader->EnsureLoaded();
    dev.SetVertexDeclaration(s.m_hDeclaration);
    const int32_t nSecond = b.count >= 0 ? b.count : UILAtlasPage();
    if (bIndexed) {
        SetShaderTexture(pShader, UILShaderData::kTexIndexed, nTexture);
        SetShaderTexture(pShader, UILShaderData::kTexPalette, s.m_hPalette);
    } else {
        SetShaderTexture(pShader, UILShaderData::kTex, nTexture);
        SetShaderTexture(pShader, bWrap ? UILShaderData::kTex2Wrap : UILShaderData::kTex2Clamp, nSecond);
    }
    pShader->Apply();
    DrawDynamicPrimitives(kPrimTriangleStrip, 4, v, int32_t(sizeof(UILVertex)));
    UnbindShaderTextures(pShader);
}

void DrawVideoBatch(UILState& s, const Frame& f, RenderDevice& dev, const UILBatch& b)
{
    if (!b.video)
        return;
    const TAV::Point size = b.video->GetSize();
    Quad q{float(b.destination.min.x), float(b.destination.min.y), float(b.destination.max.x), float(b.destination.max.y),
           0, 0, 1, 1, 0, 0, 0, 0};
    // Without a source box or a known video size, the whole picture is shown through the
    // coordinates 0..1 set above.
    if (!b.source.IsEmpty() && size.x > 0 && size.y > 0) {
        q.u0 = float(b.source.min.x) / float(size.x), q.u1 = float(b.source.max.x) / float(size.x);
        q.v0 = float(b.source.min.y) / float(size.y), q.v1 = float(b.source.max.y) / float(size.y);
    }
    const UILDrawItem* pItem = BatchItem(s, b);
    bool bWrap = false;
    UILVertex v[4];
    if (!BatchStrip(s, f, b, pItem, q, bWrap, v))
        return;
    dev.SetVertexDeclaration(s.m_hDeclaration);
    static const TAV::StrID s_idYuv = TAV::InternString("|PASS_YUV|PASS_UI_CLAMP");
    Shader* pShader = PassShader(s, s_idYuv);
    // A video with no textures ready is left out of this frame. From SetVideoDrawShader onward
    // there is no early return, so the draw shader is reset and the textures are unbound.
    if (!pShader || !b.video->PrepareTextures())
        return;
    pShader->EnsureLoaded();
    // The player's textures are bound through its own device interface by parameter name.
    const int32_t nVideoShader = SetVideoDrawShader(pShader);
    b.video->BindTextures(nVideoShader, true);
    // The video pass is built with PASS_UI_CLAMP, so the second texture goes to the clamped
    // parameter even when its record asks for wrapping.
    SetShaderTexture(pShader, UILShaderData::kTex2Clamp, b.count >= 0 ? b.count : UILAtlasPage());
    pShader->Apply();
    DrawDynamicPrimitives(kPrimTriangleStrip, 4, v, int32_t(sizeof(UILVertex)));
    b.video->BindTextures(nVideoShader, false);
    SetVideoDrawShader(nullptr);
    UnbindShaderTextures(pShader);
}

}  // namespace

// Draws the batches in list order, which is the painting order of the items. It does not use up
// the batches, so the same list can be drawn again until the next build.
void UILDrawBatches()
{
    UILState& s = GetUILState();
    RenderDevice* pDevice = g_pRenderDevice;
    if (s.m_Batches.empty() || !pDevice)
        return;
    RenderDevice& dev = *pDevice;
    dev.SetRasterState(kRasterFillMode, 0);
    dev.SetMultisample(false);
    // "UIL.fx" carries no render states: blending and culling are set here, as its passes would.
    dev.SetCullMode(kCullNone);
    dev.SetBlendState(1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, kBlendColorAndAlpha);
    const Frame f = MakeFrame(s);
    for (const UILBatch& b : s.m_Batches) {
        // Mode 1 blends over what is there by alpha, and mode 2 adds to it. Only the destination
        // factor changes and the rest keeps the state set before the loop. A batch with another
        // mode is drawn with the factor already in effect.
        if (b.blendMode == 1)
            dev.SetBlendState(kKeep, kKeep, kBlendInvSrcAlpha, kKeep, kBlendColorAndAlpha);
        else if (b.blendMode == 2)
            dev.SetBlendState(kKeep, kKeep, kBlendOne, kKeep, kBlendColorAndAlpha);
        switch (b.kind) {
        case kUILBatchTriangles:
        case kUILBatchLines:
        case kUILBatchAALines: {
            // A buffer kept small on a release setup draws only what it holds.
            const int32_t nCount = std::min(b.count, s.m_nVertexCapacity - b.first);
            if (nCount <= 0)
                break;
            Shader* pShader = PassShader(s, b.kind == kUILBatchAALines ? g_idUILPassClampAA : g_idUILPassClamp);
            if (!pShader)
                break;
            pShader->EnsureLoaded();
            dev.SetVertexBuffer(0, s.m_hVertexBuffer, 0, int32_t(sizeof(UILVertex)));
            dev.SetVertexDeclaration(s.m_hDeclaration);
            // Both parameters get the atlas page: the first for images and text, the second for
            // the white texel that shared vertices point to.
            SetShaderTexture(pShader, UILShaderData::kTex, UILAtlasPage());
            SetShaderTexture(pShader, UILShaderData::kTex2Clamp, UILAtlasPage());
            pShader->Apply();
            dev.Draw(b.kind == kUILBatchLines ? kPrimLineList : kPrimTriangleList, nCount, b.first);
            break;
        }
        case kUILBatchQuad:
            DrawQuadBatch(s, f, dev, b);
            break;
        case kUILBatchMinimap: {
            IMinimapRenderer& minimap = GetRendererServices().Minimap();
            // The minimap takes whole pixels, so the 1/256 pixel units are divided out again.
            const TAV::Box dest(b.destination.min / 256, b.destination.max / 256);
            const TAV::Box clip(b.clip.min / 256, b.clip.max / 256);
            minimap.SetView(dest, clip, b.texture, b.angle);
            minimap.DrawTerrain();
            minimap.Draw();
            break;
        }
        case kUILBatchVideo:
            DrawVideoBatch(s, f, dev, b);
            break;
        case kUILBeginMask:
            // The stencil is cleared to 0 first. What is drawn up to the end-mask batch then
            // writes 1 to the stencil, with colour writes off, so it shapes the mask without being
            // seen.
            dev.SetStencilState(0, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0);
            dev.ClearDepthStencil(kKeepFloat, 0);
            dev.SetStencilState(1, kCmpAlways, 1, kKeep, 1, kKeep, kKeep, kStencilReplace, 0);
            dev.SetColorWriteMask(0, 0);
            break;
        case kUILEndMask:
            // From here on drawing passes where the stencil equals 1, and the stencil is left
            // unchanged. Colour writes come back so that the masked items show.
            dev.SetStencilState(1, kCmpEqual, 1, kKeep, kKeep, kStencilKeep, kStencilKeep, kStencilKeep, 0);
            dev.SetColorWriteMask(0, 0xF);
            break;
        case kUILDisableMask:
            dev.SetStencilState(0, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0);
            dev.SetColorWriteMask(0, 0xF);
            break;
        default:
            break;
        }
    }
    // What follows the interface (the next frame's scene) expects no blending.
    dev.SetBlendState(0, kKeep, kKeep, kKeep, kBlendColorAndAlpha);
}

// Copies the colours and leaves the upload to UILUploadPalette, so the caller's array is free
// again on return. A second call before the upload replaces the first, and a negative count gives
// an empty palette.
void UILSetPalette(const uint32_t* pArgb, int32_t nCount)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    s.m_PendingPalette.assign(pArgb, pArgb + std::max(0, nCount));
    s.m_bPalettePending = true;
}

void UILUploadPalette()
{
    // No lock is taken here although UILSetPalette writes the same fields under the UI lock, so
    // the caller has to hold it.
    UILState& s = GetUILState();
    if (!s.m_bPalettePending)
        return;
    // At most 256 colours are uploaded, as one row of 4-byte texels. A shorter palette replaces
    // the first n texels and leaves the others as they were.
    const int32_t n = std::min<int32_t>(int32_t(s.m_PendingPalette.size()), 256);
    if (g_pRenderDevice && s.m_hPalette >= 0 && n > 0)
        g_pRenderDevice->UpdateTexture(s.m_hPalette, 0, 0, 0, 0, n, 1, n * 4, s.m_PendingPalette.data());
    s.m_PendingPalette.clear();
    s.m_bPalettePending = false;
}

}  // namespace GX
