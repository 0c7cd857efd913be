// The mini FPS meter: frame-time windows, the seven-segment glyphs, the meter's line layout and its drawing with the glyph mesh and its own effect.
#include "Gx/Debug/gxFpsCounter.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crTime.h"

#include <cmath>

namespace GX {

// Measures frame times and draws them as seven-segment digits, with optional counter lines
// underneath. DrawFrameCounters is the entry: DrawFpsCounter updates the window statistics, turns
// them into two MeterLine records and passes each to DrawMeterLine, which lays out glyphs and
// draws them from one shared mesh. The counters take the same path through DrawCounterValue. The
// statistics, the mesh and the current counter row are globals without a lock, so the drawing
// calls belong on one thread, and the meter must come before the counters because it restarts
// their rows.
ORB::LuaInt g_nVerticesCounter("gx.VerticesCounter", nullptr, 0, false);
ORB::LuaInt g_nFpsCounter("gx.FpsCounter", nullptr, 1, false);
ORB::LuaInt g_nFpsCounterPos("gx.FpsCounterPos", nullptr, 1, false);

static ORB::LuaInt g_nObjectCounter("gx.ObjectCounter", nullptr, 0, false);

namespace {

// Frame-time units a second.
constexpr int64_t kUnitsPerSecond = 100000;
// A window closes once it spans more than this (0.3 s).
constexpr int64_t kWindow = 30000;

// Pixel size of a glyph cell and a row; the meter's offsets from the viewport's corner.
constexpr float kColumnWidth = 17.0f;
constexpr float kRowHeight = 30.0f;
constexpr float kLeft = 0.5f - 51.0f;
constexpr float kTop = 2.5f;
constexpr float kRightEdge = 70.0f;
constexpr float kBottomEdge = 30.0f;

// The segments as quads over the fill set's vertices, in GlyphSegment's bit order.
const uint16_t kSegmentQuads[9][4] = {
    {0, 4, 7, 3},      // top
    {0, 12, 13, 1},    // upper left
    {8, 20, 21, 9},    // lower left
    {2, 14, 15, 3},    // upper right
    {10, 22, 23, 11},  // lower right
    {8, 12, 15, 11},   // middle
    {16, 20, 23, 19},  // bottom
    {24, 26, 25, 27},  // centre bar
    {17, 21, 22, 18},  // point
};

constexpr uint32_t kSevenSegments =
    kSegTop | kSegUpperLeft | kSegLowerLeft | kSegUpperRight | kSegLowerRight | kSegMiddle | kSegBottom;

// Indexed by glyph number. The digits must stay at 0 to 9, because LayoutMeterLine uses a decimal
// digit directly as its glyph.
const uint32_t kGlyphs[kGlyphCount] = {
    kSegTop | kSegUpperLeft | kSegLowerLeft | kSegUpperRight | kSegLowerRight | kSegBottom,  // 0
    kSegUpperRight | kSegLowerRight,                                                         // 1
    kSegTop | kSegUpperRight | kSegMiddle | kSegLowerLeft | kSegBottom,                      // 2
    kSegTop | kSegUpperRight | kSegMiddle | kSegLowerRight | kSegBottom,                     // 3
    kSegUpperLeft | kSegUpperRight | kSegMiddle | kSegLowerRight,                            // 4
    kSegTop | kSegUpperLeft | kSegMiddle | kSegLowerRight | kSegBottom,                      // 5
    kSegTop | kSegUpperLeft | kSegLowerLeft | kSegMiddle | kSegLowerRight | kSegBottom,      // 6
    kSegTop | kSegUpperLeft | kSegUpperRight | kSegLowerRight,                               // 7
    kSevenSegments,                                                                          // 8
    kSegTop | kSegUpperLeft | kSegMiddle | kSegUpperRight | kSegLowerRight | kSegBottom,     // 9
    kSegMiddle | kSegBottom | kSegCentreBar,                                                 // plus-minus
    kSegPoint,                                                                               // point
};

FrameTimeStats g_FrameTimeStats;
// Rows of further counter lines below the meter; restarted by each meter.
int32_t g_nCounterRow = 0;

// The glyph mesh: the fill set's 28 vertices and then the outline set's, two signed 16-bit
// coordinates each, and the twelve glyphs' triangle lists over one set, one after another.
struct GlyphMesh {
    Shader* m_pShader = nullptr;
    int32_t m_hVertices = kNoResource;
    int32_t m_hIndices = kNoResource;
    int32_t m_hDecl = kNoResource;
    // Start and length of each glyph's run in the shared index buffer, both counted in indices.
    int32_t m_anFirst[kGlyphCount] = {};
    int32_t m_anCount[kGlyphCount] = {};
    int32_t m_hWorldViewProjection = 0;
    int32_t m_hColor = 0;
    // Set before the first build attempt, so a failed build is not repeated for every line drawn;
    // ReleaseFpsCounter clears it.
    bool m_bTried = false;
};
GlyphMesh g_Mesh;

// 24 grid points, four columns by six rows, followed by the four corners of the centre bar.
constexpr int32_t kSetVertices = 28;
constexpr int32_t kVertexBytes = 4;

// On first use: the effect through the shader cache and the mesh. False while either is missing.
bool EnsureGlyphMesh(RenderDevice& dev)
{
    GlyphMesh& m = g_Mesh;
    if (!m.m_bTried) {
        m.m_bTried = true;
        if (IShaderCache* pCache = dev.GetShaderCache())
            m.m_pShader = pCache->GetShaderForName(TAV::StrID("MiniFPSCounter.fx"));
        std::vector<int16_t> vertices;
        // The fill set must go first: DrawMeterLine reaches the outline by skipping 28 * 4 = 112
        // bytes.
        for (bool bOutline : {false, true})
            for (int n = 0; n < kSetVertices; ++n) {
                int16_t x = 0, y = 0;
                GetGlyphVertex(bOutline, n, x, y);
                vertices.insert(vertices.end(), {x, y});
            }
        std::vector<uint16_t> indices;
        // The indices run from 0 to 27 for either set, so one list per glyph serves both passes,
        // and only the vertex buffer offset changes.
        for (int g = 0; g < kGlyphCount; ++g) {
            const std::vector<uint16_t> glyph = GetGlyphIndices(g);
            m.m_anFirst[g] = int32_t(indices.size());
            m.m_anCount[g] = int32_t(glyph.size());
            indices.insert(indices.end(), glyph.begin(), glyph.end());
        }
        const int32_t nVertexBytes = int32_t(vertices.size() * sizeof(int16_t));
        const int32_t nIndexBytes = int32_t(indices.size() * sizeof(uint16_t));
        m.m_hVertices = dev.CreateVertexBuffer(nVertexBytes, 0);
        if (m.m_hVertices >= 0)
            dev.UpdateBuffer(m.m_hVertices, 0, nVertexBytes, 2, vertices.data());
        m.m_hIndices = dev.CreateIndexBuffer(nIndexBytes, 0);
        if (m.m_hIndices >= 0)
            dev.UpdateBuffer(m.m_hIndices, 0, nIndexBytes, 2, indices.data());
        const VertexElement position{kUsagePosition, 0, kElemShort2N, 0, 0};
        m.m_hDecl = dev.CreateVertexDeclaration(1, &position);
    }
    // Checked on every call, not just after the build, since the effect has to be loaded and have
    // a program at the moment of drawing.
    if (!m.m_pShader || m.m_hVertices < 0 || m.m_hIndices < 0 || m.m_hDecl < 0 || !m.m_pShader->EnsureLoaded() ||
        !m.m_pShader->m_pProgram)
        return false;
    // Looked up again on each successful call; DrawMeterLine skips a constant whose handle is 0.
    m.m_hWorldViewProjection = m.m_pShader->GetParameter("WorldViewProjection");
    m.m_hColor = m.m_pShader->GetParameter("color_param");
    return true;
}

// One line in two passes, a dark outline (the larger set) and then the fill in the line's colour;
// each glyph placed by an orthographic transform from glyph units (pixels) to clip space.
void DrawMeterLine(const MeterLine& line)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev || !EnsureGlyphMesh(*pDev))
        return;
    TAV::Box vp;
    pDev->GetViewport(&vp);
    // An empty viewport is rejected below because both sizes are divisors in the transform.
    const float fWidth = float(vp.max.x - vp.min.x), fHeight = float(vp.max.y - vp.min.y);
    if (fWidth <= 0 || fHeight <= 0)
        return;
    float fLeft = kLeft, fTop = kTop + kRowHeight * float(line.m_nRow);
    // Bit 0 adds the viewport's width less 70 pixels and bit 1 its height less 30. With the
    // default 1 and a width of 1280, fLeft becomes -50.5 + 1210 = 1159.5 and fTop is unchanged.
    if (g_nFpsCounterPos.m_nValue & 1)
        fLeft += fWidth - kRightEdge;
    if (g_nFpsCounterPos.m_nValue & 2)
        fTop += fHeight - kBottomEdge;
    const GlyphMesh& m = g_Mesh;
    Shader& shader = *m.m_pShader;
    pDev->SetBlendState(0, -1, -1, -1, 0);
    pDev->SetDepthState(0, -1, 0);
    pDev->SetCullMode(0);
    pDev->SetIndexBuffer(m.m_hIndices, kIndex16);
    pDev->SetVertexDeclaration(m.m_hDecl);
    const auto glyphs = LayoutMeterLine(line);
    for (bool bOutline : {true, false}) {
        pDev->SetVertexBuffer(0, m.m_hVertices, bOutline ? kSetVertices * kVertexBytes : 0, kVertexBytes);
        // The colour is split from ARGB into floats in RGB order, so kMeterRed becomes 1, 0, 0.
        // Its alpha byte is not used; the fourth component is 0 in both passes.
        const float color[4] = {bOutline ? 0.0f : float((line.m_uColour >> 16) & 0xFF) / 255.0f,
                                bOutline ? 0.0f : float((line.m_uColour >> 8) & 0xFF) / 255.0f,
                                bOutline ? 0.0f : float(line.m_uColour & 0xFF) / 255.0f, 0.0f};
        if (m.m_hColor)
            shader.m_pProgram->SetConstants(m.m_hColor, color, 1);
        for (const auto& [nGlyph, nColumn] : glyphs) {
            const float x0 = fLeft + kColumnWidth * float(nColumn), y0 = fTop;
            // Scales pixels to clip space and moves the glyph's origin to (x0, y0), with the
            // translation in the last row. Y is negated because glyph rows count downwards. At
            // width 1280, x0 = 1159.5 maps to 2319 / 1280 - 1, about 0.81.
            const float wvp[16] = {2.0f / fWidth, 0, 0, 0, 0, -2.0f / fHeight, 0, 0, 0, 0, 1, 0,
                                   2.0f * x0 / fWidth - 1.0f, 1.0f - 2.0f * y0 / fHeight, 0, 1};
            if (m.m_hWorldViewProjection)
                shader.m_pProgram->SetConstants(m.m_hWorldViewProjection, wvp, 4);
            // The transform differs for each glyph, so the shader is applied again before each
            // draw.
            shader.Apply();
            pDev->DrawIndexed(kPrimTriangleList, m.m_anCount[nGlyph], m.m_anFirst[nGlyph], 0, 1);
        }
    }
    shader.UnbindTextures();
    pDev->SetIndexBuffer(-1, kIndex16);
}

}  // namespace

void FrameTimeStats::Update(int64_t nNow, int32_t& nMean, int32_t& nDeviation)
{
    // The first call has no previous frame; starting both times at nNow makes its dt 0 instead of
    // the whole clock value.
    if (!m_bStarted) {
        m_bStarted = true;
        m_nWindowStart = m_nLast = nNow;
    }
    const int64_t dt = nNow - m_nLast;
    m_uSumSquares += uint64_t(dt * dt);
    ++m_nCount;
    m_nLast = nNow;
    if (nNow - m_nWindowStart > kWindow) {
        // The intervals of a window add up to its length, so no separate sum is needed, and the
        // count is at least 1 after the increment above. Eighteen intervals of 1667 span 30006,
        // just over the limit, and give a mean of 1667.
        const int64_t nMeanNow = (nNow - m_nWindowStart) / m_nCount;
        // Variance as the mean of the squares less the square of the mean. Intervals of 1000 and
        // 3000 have mean 2000 and mean square 5000000, so the variance is 1000000 and the
        // deviation 1000.
        const int64_t nVariance = int64_t(m_uSumSquares / uint64_t(m_nCount)) - nMeanNow * nMeanNow;
        m_nMean = int32_t(nMeanNow);
        m_nDeviation = nVariance > 0 ? int32_t(std::sqrt(double(nVariance))) : 0;
        // The next window starts where this one ended, so no interval is lost or counted twice.
        m_nWindowStart = nNow;
        m_uSumSquares = 0;
        m_nCount = 0;
    }
    nMean = m_nMean;
    nDeviation = m_nDeviation;
}

void UpdateFrameTimeStats(int32_t& nMean, int32_t& nDeviation)
{
    g_FrameTimeStats.Update(int64_t(TAV::GetTime(uint32_t(kUnitsPerSecond))), nMean, nDeviation);
}

uint32_t GetGlyphSegments(int nGlyph)
{
    // An unknown glyph has no segments, which makes GetGlyphIndices return an empty list.
    return nGlyph >= 0 && nGlyph < kGlyphCount ? kGlyphs[nGlyph] : 0;
}

std::vector<uint16_t> GetGlyphIndices(int nGlyph)
{
    std::vector<uint16_t> indices;
    const uint32_t uSegments = GetGlyphSegments(nGlyph);
    for (int s = 0; s < 9; ++s) {
        if (!(uSegments & (1u << s)))
            continue;
        const uint16_t* q = kSegmentQuads[s];
        // Both triangles share the diagonal from q[0] to q[2]: the top segment 0, 4, 7, 3 becomes
        // 0, 4, 7 and 0, 7, 3. The digit 1, with two segments, yields 12 indices.
        indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
    return indices;
}

void GetGlyphVertex(bool bOutline, int n, int16_t& x, int16_t& y)
{
    static const int16_t kFillX[4] = {1, 4, 10, 13}, kFillY[6] = {1, 4, 10, 13, 19, 22};
    static const int16_t kOutlineX[4] = {0, 5, 9, 14}, kOutlineY[6] = {0, 5, 9, 14, 18, 23};
    static const int16_t kFillBar[4][2] = {{6, 3}, {8, 3}, {6, 20}, {8, 20}};
    static const int16_t kOutlineBar[4][2] = {{5, 2}, {9, 2}, {5, 21}, {9, 21}};
    if (n < 0 || n >= 28) {
        x = y = 0;
        return;
    }
    // Grid vertices run row by row. Vertex 13 is column 1 of row 3: (4, 13) in the fill set and
    // (5, 14) in the outline, which reaches one unit further out on each side of a segment.
    if (n < 24) {
        x = (bOutline ? kOutlineX : kFillX)[n % 4];
        y = (bOutline ? kOutlineY : kFillY)[n / 4];
        return;
    }
    const int16_t(&bar)[4][2] = bOutline ? kOutlineBar : kFillBar;
    x = bar[n - 24][0];
    y = bar[n - 24][1];
}

uint32_t GetFpsColour(int32_t nMean)
{
    // In units of 10 µs the limits are about 15, 30 and 60 frames a second. A mean equal to a
    // limit takes the better colour, so 1667 is already blue.
    if (nMean > 6667)
        return kMeterRed;
    if (nMean > 3333)
        return kMeterYellow;
    if (nMean > 1667)
        return kMeterGreen;
    return kMeterBlue;
}

uint32_t GetCounterColour(int32_t nValue, int32_t t1, int32_t t2, int32_t t3)
{
    // The first test that passes decides, so the limits must ascend. With 2000, 4000 and 6000, a
    // value of 4000 is green.
    if (nValue < t1)
        return kMeterRed;
    if (nValue < t2)
        return kMeterYellow;
    if (nValue < t3)
        return kMeterGreen;
    return kMeterBlue;
}

void GetFpsCounterLines(int32_t nMean, int32_t nDeviation, int32_t nMode, MeterLine (&lines)[2])
{
    const uint32_t uColour = GetFpsColour(nMean);
    lines[0] = MeterLine{};
    lines[1] = MeterLine{};
    lines[0].m_nColumn = -4;
    lines[1].m_nColumn = 1;
    lines[0].m_uColour = lines[1].m_uColour = uColour;
    lines[1].m_bPlusMinus = true;
    if (nMode == 1) {
        // A mean of 0 (before the first window closes) has no rate: 999, and no spread.
        lines[0].m_nValue = nMean > 0 ? int32_t(kUnitsPerSecond / nMean) : 999;
        // The spread is the rate lost when a frame takes one deviation longer than the mean. Mean
        // 1667 and deviation 200 give 100000 / 1667 = 59 and 100000 / 1867 = 53, so the lines show
        // 59 and 6.
        const int64_t nSlow = int64_t(nMean) + nDeviation;
        lines[1].m_nValue = nMean > 0 && nSlow > 0 ? int32_t(kUnitsPerSecond / nMean - kUnitsPerSecond / nSlow) : 0;
        return;
    }
    for (MeterLine& line : lines)
        line.m_nDigits = 4, line.m_bPoint = true;
    // Dividing by 10 turns 10 µs units into tenths of a millisecond: a mean of 1667 becomes 166,
    // drawn as 0166 with the point in the last digit's cell, for 16.6 ms.
    lines[0].m_nValue = nMean / 10;
    lines[1].m_nValue = nDeviation / 10;
}

std::vector<std::pair<int, int32_t>> LayoutMeterLine(const MeterLine& line)
{
    std::vector<std::pair<int, int32_t>> digits;
    // Negative values are drawn as 0, as there is no minus glyph.
    uint32_t v = line.m_nValue < 0 ? 0u : uint32_t(line.m_nValue);
    int32_t nColumn = line.m_nColumn;
    // The body runs once before the test, so 0 still shows a digit. A fixed count pads with zeros
    // and drops higher digits: with four digits, 59 becomes 0059 and 12345 becomes 2345.
    do {
        digits.emplace_back(int(v % 10), nColumn--);
        v /= 10;
    } while (line.m_nDigits > 0 ? int32_t(digits.size()) < line.m_nDigits : v != 0);
    std::vector<std::pair<int, int32_t>> glyphs;
    // nColumn has already moved past the leading digit, so the sign lands directly to its left: a
    // single digit at column 1 puts it at column 0.
    if (line.m_bPlusMinus)
        glyphs.emplace_back(kGlyphPlusMinus, nColumn);
    if (line.m_bPoint)
        glyphs.emplace_back(kGlyphPoint, line.m_nColumn);
    glyphs.insert(glyphs.end(), digits.begin(), digits.end());
    return glyphs;
}

void DrawFpsCounter()
{
    int32_t nMean = 0, nDeviation = 0;
    UpdateFrameTimeStats(nMean, nDeviation);
    MeterLine lines[2];
    GetFpsCounterLines(nMean, nDeviation, g_nFpsCounter.m_nValue, lines);
    for (const MeterLine& line : lines)
        DrawMeterLine(line);
    // The meter itself occupies row 0. DrawCounterValue increments before use, so the first
    // counter after this goes to row 1.
    g_nCounterRow = 0;
}

void DrawCounterValue(int32_t nValue, int32_t t1, int32_t t2, int32_t t3)
{
    MeterLine line;
    line.m_nValue = nValue;
    line.m_nRow = ++g_nCounterRow;
    line.m_uColour = GetCounterColour(nValue, t1, t2, t3);
    DrawMeterLine(line);
}

void ReleaseFpsCounter()
{
    GlyphMesh& m = g_Mesh;
    // Without a device the handles are simply forgotten.
    for (int32_t* pHandle : {&m.m_hVertices, &m.m_hIndices, &m.m_hDecl})
        if (*pHandle >= 0 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(*pHandle);
    // Resetting the whole record also clears m_bTried, which lets the next meter build the mesh
    // again.
    m = GlyphMesh();
}

void DrawFrameCounters()
{
    // A gx.FpsCounter of 0 switches off the object and vertex counters too, whatever their own
    // variables say.
    if (!g_nFpsCounter.m_nValue || !ORB::g_bDeveloperMode)
        return;
    DrawFpsCounter();
    if (g_nObjectCounter.m_nValue)
        DrawCounterValue(GXRenderObj::GetLiveCount(), 2000, 4000, 6000);
    // Shown in units of 1024 vertices, rounded down: 2000000 vertices read as 1953, which is green
    // with these limits.
    if (g_nVerticesCounter.m_nValue && g_pRenderDevice)
        DrawCounterValue(g_pRenderDevice->GetLastFrameVertices() / 1024, 1000, 1500, 3000);
}

}  // namespace GX
