// The exploration mask and its upload, the fog height, and the horizon-water patch.
#include "Gx/Shader/gxWaterSettings.h"

#include <algorithm>
#include <cmath>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Grid/Grid.h"
#include "Tav/Core/crAlloc.h"

namespace GX {

// The horizon water's reach (world units, cm).
static ORB::LuaInt g_nHorizonWaterRange("gx.HorizonWaterRange", nullptr, 500000, false);

// Publish, Upload and the getters each take it for themselves. Computing a new mask and copying
// one to the device both happen outside it, so it is held only for copies and short reads.
std::recursive_mutex g_csExploration;

namespace {

constexpr int32_t kExplorationTextureFlags = 0x800;
constexpr float kInv255 = 0.003921569f;
// The variable is script-set; a mask larger than any device texture would only exhaust memory.
constexpr int32_t kMaxExplorationSize = 8192;
}  // namespace

ExplorationMask& GetExplorationMask()
{
    // Constructed on the first call, so the order in which units initialise their globals does not
    // matter.
    static ExplorationMask s_Mask;
    return s_Mask;
}

// The device texture is not released here; ReleaseTexture has to run earlier, while
// g_pRenderDevice still exists.
ExplorationMask::~ExplorationMask() = default;

// Shared first step of Rebuild, RebuildRect and Build. It follows the size variable before it
// judges the grid, so even a refused grid can leave a cleared m_Build of the new size. That mask
// is not handed over until a later build succeeds.
bool ExplorationMask::BeginBuild(const ORB::BaseGrid& grid)
{
    const int32_t n = std::clamp<int32_t>(g_nExplorationTextureSize, 0, kMaxExplorationSize);
    if (n != m_nBuildSize) {
        m_Build.assign(size_t(n) * size_t(n), 0);
        m_nBuildSize = n;
        m_bBuildFog = false;
        // Stays set until Build completes, so a box passed before then is ignored and no cell is
        // left at the cleared value by mistake.
        m_bBuildWhole = true;
    }
    // The side is compared in 64 bits, so a very large one cannot turn negative and pass. A grid
    // smaller than the mask is accepted.
    return grid.GetBitsPerCell() == 1 && grid.m_pData && int64_t(grid.GetSize()) <= int64_t(n);
}

void ExplorationMask::Publish(bool bWhole)
{
    // A partial build sees only part of the change, so it keeps the flag of the last whole one.
    // After a size change the flag is false until a whole build sets it.
    if (bWhole)
        m_bBuildFog = std::any_of(m_Build.begin(), m_Build.end(), [](uint8_t u) { return u != 0; });
    std::lock_guard<std::recursive_mutex> lock(g_csExploration);
    // A copy and not a swap: partial builds write over what m_Build already holds, so it must keep
    // the full mask.
    m_Shared = m_Build;
    m_nSharedSize = m_nBuildSize;
    m_bSharedFog = m_bBuildFog;
    m_bChanged = true;
}

// A set bit becomes 255 here, while Build reads a set bit as explored and writes 0 for it. The two
// expect grids of opposite meaning.
bool ExplorationMask::Rebuild(const ORB::BaseGrid& grid)
{
    if (!BeginBuild(grid))
        return false;
    const int32_t n = m_nBuildSize, nSide = int32_t(grid.GetSize());
    std::fill(m_Build.begin(), m_Build.end(), 0);
    // The mask and the grid have different row lengths. With n = 230 and nSide = 200, cell (3, 2)
    // is mask byte 2 x 230 + 3 = 463 but grid cell 2 x 200 + 3 = 403.
    for (int32_t y = 0; y < nSide; ++y)
        for (int32_t x = 0; x < nSide; ++x)
            m_Build[size_t(y) * size_t(n) + size_t(x)] = grid.GetInt(uint32_t(y) * uint32_t(nSide) + uint32_t(x)) ? 255 : 0;
    Publish(true);
    return true;
}

bool ExplorationMask::RebuildRect(const ORB::BaseGrid& grid, int32_t nX0, int32_t nY0, int32_t nX1, int32_t nY1)
{
    if (!BeginBuild(grid))
        return false;
    const int32_t n = m_nBuildSize, nSide = int32_t(grid.GetSize());
    // A rectangle that is inverted or wholly outside the grid leaves the loops empty; the
    // unchanged mask is still published and the result is true.
    nX0 = std::max(nX0, 0);
    nY0 = std::max(nY0, 0);
    nX1 = std::min(nX1, nSide);
    nY1 = std::min(nY1, nSide);
    for (int32_t y = nY0; y < nY1; ++y)
        for (int32_t x = nX0; x < nX1; ++x)
            m_Build[size_t(y) * size_t(n) + size_t(x)] = grid.GetInt(uint32_t(y) * uint32_t(nSide) + uint32_t(x)) ? 255 : 0;
    Publish(false);
    return true;
}

namespace {

// The fog amount by squared distance to the nearest explored cell, 0 .. 18; 255 beyond.
struct FogTable {
    uint8_t m_a[19];
    FogTable()
    {
        // Distance 0 gives 0, 1 gives 78, 2 gives 132 and 18 gives 254, so even the farthest cell
        // in reach stays below the 255 of a cell with none. 18 is 3 x 3 + 3 x 3, the corner of the
        // search square.
        for (int32_t d2 = 0; d2 <= 18; ++d2)
            m_a[d2] = uint8_t(int32_t((1.0f - std::exp(-0.36734697f * float(d2))) * 255.0f));
    }
};
const FogTable s_FogTable;
constexpr uint8_t kFar = 4;  // no explored cell within 3 columns

}  // namespace

// Works in three passes: copy the explored bits to m_Scratch, turn each row into distances in
// m_RowDistance, then combine up to seven rows for each output cell. Reading the copy and not
// m_Build matters, because m_Build is overwritten as the last pass goes.
bool ExplorationMask::Build(const ORB::BaseGrid& grid, const Box* pBox)
{
    if (!BeginBuild(grid))
        return false;
    const int32_t s = m_nBuildSize, n = int32_t(grid.GetSize());
    const bool bBox = pBox && pBox->m_nX1 > pBox->m_nX0 && !m_bBuildWhole;
    const auto Region = [&](int32_t nMargin, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
        if (!bBox) {
            x0 = y0 = 0;
            x1 = y1 = n;
            return;
        }
        x0 = std::clamp(pBox->m_nX0 - nMargin, 0, n);
        y0 = std::clamp(pBox->m_nY0 - nMargin, 0, n);
        x1 = std::clamp(pBox->m_nX1 + nMargin, 0, n);
        y1 = std::clamp(pBox->m_nY1 + nMargin, 0, n);
    };
    int32_t cx0, cy0, cx1, cy1, fx0, fy0, fx1, fy1;
    // The copy needs 6 cells more than the output on each side: 3 for the search and 3 for the
    // sweeps that feed it. For a box over columns 50 to 60 the output covers 44 to 66, the
    // distances 41 to 69 and the copy 38 to 72, ends excluded.
    Region(12, cx0, cy0, cx1, cy1);
    Region(6, fx0, fy0, fx1, fy1);
    const size_t uStride = size_t(s);
    // resize leaves old bytes in place, so outside the regions filled below both buffers hold
    // stale data and must not be read.
    m_Scratch.resize(uStride * uStride);
    m_RowDistance.resize(uStride * uStride);
    // Explored copy of the region the fog search can reach.
    for (int32_t y = cy0; y < cy1; ++y) {
        uint8_t* pOut = m_Scratch.data() + size_t(y) * uStride;
        const uint32_t uRow = uint32_t(y) * uint32_t(n);
        for (int32_t x = cx0; x < cx1; ++x)
            pOut[x] = grid.GetInt(uRow + uint32_t(x)) > 0 ? 0xFF : 0;
    }
    // Per row, the distance to the nearest explored cell in the same row (capped at kFar): the
    // 7 x 7 search then needs only one look per row, min over dy of dx^2 + dy^2.
    const int32_t ry0 = std::max(fy0 - 3, 0), ry1 = std::min(fy1 + 3, n);
    const int32_t rx0 = std::max(fx0 - 3, cx0), rx1 = std::min(fx1 + 3, cx1);
    for (int32_t y = ry0; y < ry1; ++y) {
        const uint8_t* pIn = m_Scratch.data() + size_t(y) * uStride;
        uint8_t* pDist = m_RowDistance.data() + size_t(y) * uStride;
        uint8_t d = kFar;
        // Starts 3 columns early, so an explored cell just left of the range still counts: one at
        // rx0 - 3 gives distance 3 at rx0. Going right from an explored cell, d runs 0, 1, 2, 3, 4
        // and stays at 4.
        for (int32_t x = std::max(rx0 - 3, 0); x < rx1; ++x) {
            d = pIn[x] ? 0 : uint8_t(std::min<int32_t>(d + 1, kFar));
            if (x >= rx0)
                pDist[x] = d;
        }
        d = kFar;
        // The second sweep finds explored cells to the right and keeps the smaller of the two
        // distances.
        for (int32_t x = std::min(rx1 + 3, n) - 1; x >= rx0; --x) {
            d = pIn[x] ? 0 : uint8_t(std::min<int32_t>(d + 1, kFar));
            if (x < rx1 && d < pDist[x])
                pDist[x] = d;
        }
    }
    for (int32_t y = fy0; y < fy1; ++y) {
        const uint8_t* pIn = m_Scratch.data() + size_t(y) * uStride;
        uint8_t* pOut = m_Build.data() + size_t(y) * uStride;
        // Keeps y + dy inside the grid: in row 1 the search begins at dy = -1, in the last row it
        // ends at 0.
        const int32_t dy0 = std::max(-3, -y), dy1 = std::min(3, n - 1 - y);
        for (int32_t x = fx0; x < fx1; ++x) {
            if (pIn[x]) {
                pOut[x] = 0;
                continue;
            }
            // One more than the largest reachable distance, so it means that nothing was found and
            // never indexes the table.
            int32_t nBest = 19;
            for (int32_t dy = dy0; dy <= dy1; ++dy) {
                // A row one below with its nearest explored cell 2 columns away gives 4 + 1 = 5,
                // which the table turns into 214.
                const int32_t dx = m_RowDistance[size_t(y + dy) * uStride + size_t(x)];
                if (dx < kFar)
                    nBest = std::min(nBest, dx * dx + dy * dy);
            }
            pOut[x] = nBest <= 18 ? s_FogTable.m_a[nBest] : 255;
        }
    }
    // Cells beyond the grid's side (a grid smaller than an earlier one) carry no fog.
    for (int32_t y = 0; y < s; ++y) {
        uint8_t* pRow = m_Build.data() + size_t(y) * uStride;
        std::fill(pRow + (y < n ? n : 0), pRow + s, 0);
    }
    // From here on Build honours a box, until BeginBuild sees another size.
    m_bBuildWhole = false;
    Publish(!bBox);
    return true;
}

float ExplorationMask::SampleFogHeight(float fX, float fY, int32_t nVertexWidth, int32_t nVertexHeight) const
{
    int32_t s = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_csExploration);
        s = m_nSharedSize;
    }
    // Fewer than two vertices along a side would make the divisors below zero.
    if (s <= 0 || nVertexWidth < 2 || nVertexHeight < 2)
        return 0.0f;
    // With 101 vertices the terrain is 30000 units wide, so at s = 230 a point at 15000 lands on
    // 15000 x 229 / 30000 = 114.5.
    const float u = fX * float(s - 1) / (float(nVertexWidth - 1) * 300.0f);
    const float v = fY * float(s - 1) / (float(nVertexHeight - 1) * 300.0f);
    // GetFogHeight takes the lock again and clamps to the size it finds then, so a mask handed
    // over in between cannot lead to a read outside it.
    return GetFogHeight(u, v);
}

uint8_t ExplorationMask::GetValue(int32_t nX, int32_t nY) const
{
    std::lock_guard<std::recursive_mutex> lock(g_csExploration);
    if (nX < 0 || nY < 0 || nX >= m_nSharedSize || nY >= m_nSharedSize)
        return 0;
    return m_Shared[size_t(nY) * size_t(m_nSharedSize) + size_t(nX)];
}

bool ExplorationMask::HasFog() const
{
    std::lock_guard<std::recursive_mutex> lock(g_csExploration);
    return m_bSharedFog;
}

int32_t ExplorationMask::GetSize() const
{
    std::lock_guard<std::recursive_mutex> lock(g_csExploration);
    return m_nSharedSize;
}

void ExplorationMask::Upload()
{
    int32_t n = 0;
    bool bFog = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_csExploration);
        if (!m_bChanged)
            return;
        // Cleared under the same lock as the copy: a mask published after this block sets it again
        // and goes out with the next upload.
        m_bChanged = false;
        m_Upload = m_Shared;
        n = m_nSharedSize;
        bFog = m_bSharedFog;
    }
    // Must come before the test for size 0, so that a mask shrunk to nothing also gives up its
    // texture.
    if (m_nTexture != -1 && m_nTextureSize != n)
        ReleaseTexture();
    if (n == 0)
        return;
    if (m_nTexture == -1) {
        m_nTexture = g_pRenderDevice->CreateTexture(n, n, 1, kFormatR8, kExplorationTextureFlags);
        m_nTextureSize = m_nTexture == -1 ? 0 : n;
    }
    if (bFog && m_nTexture != -1)
        g_pRenderDevice->UpdateTexture(m_nTexture, 0, 0, 0, 0, n, n, n, m_Upload.data());
}

void ExplorationMask::ReleaseTexture()
{
    if (m_nTexture != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(m_nTexture);
    // The handle is forgotten even when the device is already gone, so a later Upload creates a
    // new texture.
    m_nTexture = -1;
    m_nTextureSize = 0;
}

float ExplorationMask::GetFogHeight(float fX, float fY) const
{
    const float fH = float(int32_t(g_nExplorationFogHeight)) * 0.01f;
    std::lock_guard<std::recursive_mutex> lock(g_csExploration);
    const int32_t n = m_nSharedSize;
    // A NaN would pass through clamp unchanged, and converting it to an integer below is
    // undefined. Infinities are clamped like other values.
    if (n <= 0 || !(fX == fX) || !(fY == fY))
        return 0.0f;
    const float fMax = float(n - 1);
    fX = std::clamp(fX, 0.0f, fMax);
    fY = std::clamp(fY, 0.0f, fMax);
    const int32_t x0 = int32_t(fX), y0 = int32_t(fY);
    // On the last column or row the neighbour is the cell itself, so the interpolation does not
    // read past the mask.
    const int32_t x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
    const float tx = fX - float(x0), ty = fY - float(y0);
    const auto At = [&](int32_t x, int32_t y) { return float(m_Shared[size_t(y) * size_t(n) + size_t(x)]); };
    const float fTop = At(x0, y0) + (At(x1, y0) - At(x0, y0)) * tx;
    const float fBottom = At(x0, y1) + (At(x1, y1) - At(x0, y1)) * tx;
    const float fValue = fTop + (fBottom - fTop) * ty;
    // At the default height fH is 20, so full fog gives 40; a point a quarter of the way from a 0
    // cell to a 255 cell gives 10.
    return fValue * kInv255 * 2.0f * fH;
}

// Each of the ten columns takes 1 + 11 x 2 + 1 = 24 vertices, which makes the 240 of
// kHorizonPatchVertices. The allocation relies on that constant, so a change to the loops must
// change it too.
void BuildHorizonWaterPatch(int32_t* pnCount, float** ppVertices)
{
    const float s = 0.1f;
    float* p = static_cast<float*>(TAV::MemAlloc(size_t(kHorizonPatchVertices) * 2 * sizeof(float)));
    float* q = p;
    const auto Put = [&](int32_t i, int32_t j) {
        *q++ = float(i) * s;
        *q++ = float(j) * s;
    };
    // Each column is a strip of its ten cells; a repeated vertex at each end joins the columns
    // through triangles of zero area, and the even count keeps the winding of every column.
    for (int32_t i = 0; i < 10; ++i) {
        Put(i, 0);
        for (int32_t j = 0; j <= 10; ++j) {
            Put(i, j);
            Put(i + 1, j);
        }
        Put(i + 1, 10);
    }
    *pnCount = kHorizonPatchVertices;
    *ppVertices = p;
}

void GetHorizonWaterSquares(float fMapWidth, float fMapDepth, HorizonSquare aOut[8])
{
    static const int32_t s_Dirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    const float fR = float(int32_t(g_nHorizonWaterRange)) * 0.01f;
    for (int i = 0; i < 8; ++i) {
        const int32_t dx = s_Dirs[i][0], dy = s_Dirs[i][1];
        HorizonSquare& sq = aOut[i];
        sq.m_nDX = dx;
        sq.m_nDY = dy;
        // With R = 5000 and a map 1200 wide, dx = -1 gives size -5000 from origin 0, dx = 0 gives
        // 1200 from 0, and dx = 1 gives 5000 from 1200.
        sq.m_aWorldOffset[0] = dx ? float(dx) * fR : fMapWidth;
        sq.m_aWorldOffset[1] = dy ? float(dy) * fR : fMapDepth;
        sq.m_aWorldOffset[2] = float(std::max(dx, 0)) * fMapWidth;
        sq.m_aWorldOffset[3] = float(std::max(dy, 0)) * fMapDepth;
    }
}

void HorizonWaterPass::Create()
{
    // The buffer handle marks the objects as made; Release resets it, after which Create makes
    // them again.
    if (m_nBuffer != -1)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    constexpr int32_t kBytes = kHorizonPatchVertices * 2 * int32_t(sizeof(float));
    const VertexElement element{kUsagePosition, 0, kElemFloat2, 0, 0};
    m_nDeclaration = dev.CreateVertexDeclaration(1, &element);
    m_nBuffer = dev.CreateVertexBuffer(kBytes, 0);
    int32_t nCount = 0;
    float* pVertices = nullptr;
    BuildHorizonWaterPatch(&nCount, &pVertices);
    if (m_nBuffer != -1)
        dev.UpdateBuffer(m_nBuffer, 0, kBytes, 0, pVertices);
    // Freed whether or not there was a buffer to fill.
    TAV::MemFree(pVertices);
}

void HorizonWaterPass::BindDeclaration() const
{
    g_pRenderDevice->SetVertexDeclaration(m_nDeclaration);
}

void HorizonWaterPass::BindBuffer() const
{
    // The stride of 8 is the two floats of one vertex and has to agree with the declaration made
    // in Create.
    g_pRenderDevice->SetVertexBuffer(0, m_nBuffer, 0, 8);
}

void HorizonWaterPass::DrawPatch() const
{
    g_pRenderDevice->Draw(kPrimTriangleStrip, kHorizonPatchVertices, 0);
}

void HorizonWaterPass::Release()
{
    if (g_pRenderDevice) {
        if (m_nBuffer != -1)
            g_pRenderDevice->ReleaseResource(m_nBuffer);
        if (m_nDeclaration != -1)
            g_pRenderDevice->ReleaseResource(m_nDeclaration);
    }
    m_nBuffer = m_nDeclaration = -1;
}

}  // namespace GX
