// The influence overlay: the reveal circle's steps, the grid's line mesh and its device buffer, and the overlay pass over the terrain.
#include "Gx/Terrain/gxInfluenceOverlay.h"

#include <algorithm>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Terrain/gxInfluence.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/Terrain/Terrain.h"

namespace GX {

namespace {

// Draws the influence grid's lines over the terrain, with a circle that grows from a centre point.
// Each Render call advances the circle, fetches the texture and options of the last consumed
// request, makes sure the line mesh is in a device buffer, picks one of four shader variants and
// issues a single draw. The mesh holds grid coordinates and terrain heights; spacing, offsets,
// water and circle go to the shader as named vectors. The variants are shared by all overlays
// through file-level state, while the circle and the device handles belong to each
// InfluenceOverlay.
constexpr int32_t kLineVertexType = 7;  // four signed 16-bit values
// Index = animation + 2 x colour blind.
const char* const kInfluenceDefines[4] = {
    "|RENDER_NEW_INFLUENCE",
    "|RENDER_NEW_INFLUENCE|ANIM_VISIBILITY",
    "|RENDER_NEW_INFLUENCE|COLOR_BLIND",
    "|RENDER_NEW_INFLUENCE|ANIM_VISIBILITY|COLOR_BLIND",
};
Shader* s_apInfluence[4] = {};
bool s_bInfluenceRequested = false;
// The cache the effects came from: another cache (a new engine) asks again.
const IShaderCache* s_pInfluenceCache = nullptr;

// Samples are 300 units apart in the ground map and 600 in the water map. A map with fewer than
// two samples on a side is skipped, and a missing ground map counts as height 0. Ground 1000 under
// water 1500 gives max(1000, 1200) = 1200.
int32_t GroundHeight(const ORB::Terrain& t, int32_t x, int32_t y)
{
    const TAV::Point p(x, y, 0);
    int32_t h = t.m_pHeightMap && t.m_nHMapWidth >= 2 && t.m_nHMapHeight >= 2
                    ? ORB::SampleHeightMap(p, 300, t.m_pHeightMap, t.m_nHMapWidth, t.m_nHMapHeight)
                    : 0;
    if (t.m_pWaterHeightMap && t.m_nWMapWidth >= 2 && t.m_nWMapHeight >= 2)
        h = std::max(h, ORB::SampleHeightMap(p, 600, t.m_pWaterHeightMap, t.m_nWMapWidth, t.m_nWMapHeight) - 300);
    return h;
}

// Shifts heights so that -1 to 65534 fit a signed 16-bit value: 0 becomes -32767 and 65534 becomes
// 32767. Heights beyond that range stick at its ends instead of wrapping.
int16_t Packed(int32_t nHeight)
{
    return int16_t(std::clamp(nHeight - 32767, -32768, 32767));
}

}  // namespace

void ResetVisibilityTransition(VisibilityTransition& t, const float* pTarget)
{
    if (pTarget) {
        t.m_fX = pTarget[0];
        t.m_fY = pTarget[1];
        t.m_fZ = pTarget[2];
    }
    t.m_fRadius = 0.0f;
    // Zero marks the circle as not running, so the next step only records its tick and the time
    // spent hidden adds no growth.
    t.m_uLastMs = 0;
    t.m_fSpeed = float(g_nGridVisibilityTransitionSpeed.m_nValue);
}

bool StepVisibilityTransition(VisibilityTransition& t, uint32_t uNowMs, float fExtentX, float fExtentY)
{
    const float A = float(g_nGridVisibilityTransitionArea.m_nValue);
    // Each axis stays unfinished while either of its two sides is short of the margin. With an
    // extent of 100, a margin of 10 and the centre at 50, that lasts until the radius reaches 60.
    const bool bX = t.m_fRadius < t.m_fX + A || t.m_fX + t.m_fRadius < fExtentX + A;
    const bool bY = t.m_fRadius < t.m_fY + A || t.m_fY + t.m_fRadius < fExtentY + A;
    bool bAnimating = false;
    if (bX && bY) {
        if (t.m_uLastMs != 0) {
            const int32_t nX = g_nGridInfluenceSelectorX.m_nValue, nY = g_nGridInfluenceSelectorY.m_nValue;
            if (nX != 0 || nY != 0) {
                // Both coordinates are taken as soon as one selector is set: 5000 and 0 put the
                // centre at (50, 0).
                t.m_fX = float(nX) * 0.01f;
                t.m_fY = float(nY) * 0.01f;
                // As a script would, so the change is seen by whoever watches the variables.
                if (nX != 0)
                    g_nGridInfluenceSelectorX.Set(0);
                if (nY != 0)
                    g_nGridInfluenceSelectorY.Set(0);
            }
            // The unsigned difference stays right when the millisecond counter wraps.
            const float dt = float(uNowMs - t.m_uLastMs) * 0.001f;
            // Speed is raised before the radius uses it. From speed 10 with acceleration 20, a
            // step of 0.5 s gives speed 20 and 10 metres of growth.
            t.m_fSpeed += float(g_nGridVisibilityTransitionAcceleration.m_nValue) * dt;
            t.m_fRadius += t.m_fSpeed * dt;
        }
        bAnimating = true;
    }
    // Stored even when the circle has finished, so if it resumes, for instance after the margin is
    // raised, the idle time is not counted as one huge step.
    t.m_uLastMs = uNowMs;
    return bAnimating;
}

void BuildInfluenceLineMesh(const ORB::Terrain* pTerrain, int32_t n, int32_t d, int32_t k,
                            std::vector<InfluenceLineVertex>& out)
{
    out.clear();
    // The upper bound keeps the doubled coordinates within 16 bits: at 8000 the largest is 2 x
    // 8000 + 1 = 16001.
    if (n <= 0 || n > 8000)
        return;
    // There are 2 n (n + 1) segments of six vertices each; n = 2 gives 72 vertices.
    out.reserve(size_t(n) * size_t(n + 1) * 12);
    const auto Ground = [&](int32_t i, int32_t j) {
        return pTerrain ? GroundHeight(*pTerrain, (i - k) * d, (j - k) * d) : 0;
    };
    // A segment from grid corner (i0, j0) to (i1, j1); bAlongX: the line runs along x, its sides
    // lie in y.
    const auto Segment = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1, bool bAlongX) {
        const int32_t h0 = Ground(i0, j0), h1 = Ground(i1, j1);
        // Adding 32767 cancels the shift inside Packed, so the rise is stored as a plain signed
        // difference, clamped to 16 bits.
        const int16_t nRise = Packed(h1 - h0 + 32767);
        const auto V = [&](bool bEnd, bool bFar) {
            const int32_t i = bEnd ? i1 : i0, j = bEnd ? j1 : j0;
            InfluenceLineVertex v;
            // Doubling the grid index frees the lowest bit for the side. On a line along y, column
            // 5 is stored as 10 on the near side and 11 on the far side, so the strip gets its
            // real width only later, from the shader.
            v.m_nX = int16_t(2 * i + (!bAlongX && bFar ? 1 : 0));
            v.m_nY = int16_t(2 * j + (bAlongX && bFar ? 1 : 0));
            v.m_nHeight = Packed(bEnd ? h1 : h0);
            v.m_nRise = nRise;
            return v;
        };
        for (const InfluenceLineVertex& v :
             {V(false, false), V(true, false), V(true, true), V(false, false), V(true, true), V(false, true)})
            out.push_back(v);
    };
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i < n; ++i)
            Segment(i, j, i + 1, j, true);
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j < n; ++j)
            Segment(i, j, i, j + 1, false);
}

InfluenceOverlay::~InfluenceOverlay()
{
    Release();
}

void InfluenceOverlay::Release()
{
    if (g_pRenderDevice)
        for (int32_t* p : {&m_hDeclaration, &m_hVertexBuffer})
            if (*p >= 0)
                g_pRenderDevice->ReleaseResource(*p);
    // Handles are reset even when the device is already gone, which makes repeated calls harmless,
    // including the one from the destructor.
    m_hDeclaration = m_hVertexBuffer = -1;
    m_nVertexCount = 0;
}

void InfluenceOverlay::BuildInfluenceGridMesh(const ORB::Terrain* pTerrain, int32_t nExtent)
{
    if (!g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    if (g_nGridOffset.m_nValue != m_nBuiltOffset) {
        if (m_hVertexBuffer >= 0)
            dev.ReleaseResource(m_hVertexBuffer);
        m_hVertexBuffer = -1;
        m_nBuiltOffset = g_nGridOffset.m_nValue;
    }
    // An existing buffer is reused from frame to frame; the costly height sampling below runs only
    // after the handle was cleared.
    if (m_hVertexBuffer >= 0)
        return;
    // The vertex layout does not depend on the grid, so the declaration outlives buffer rebuilds.
    if (m_hDeclaration < 0) {
        const VertexElement element{0, 0, kLineVertexType, 0, 0};
        m_hDeclaration = dev.CreateVertexDeclaration(1, &element);
    }
    std::vector<InfluenceLineVertex> mesh;
    BuildInfluenceLineMesh(pTerrain, g_nTerrainInfluenceTextureSize.m_nValue, g_nGridSpacing.m_nValue, nExtent, mesh);
    // A texture size outside the builder's range yields no vertices. No buffer is created then,
    // and Render returns before drawing.
    if (mesh.empty())
        return;
    const int32_t nBytes = int32_t(mesh.size() * sizeof(InfluenceLineVertex));
    m_hVertexBuffer = dev.CreateVertexBuffer(nBytes, 0);
    if (m_hVertexBuffer < 0)
        return;
    dev.UpdateBuffer(m_hVertexBuffer, 0, nBytes, 0, mesh.data());
    m_nVertexCount = int32_t(mesh.size());
}

void InfluenceOverlay::Render(const ORB::Terrain* pTerrain, const float* afWorld, float fWaterLevel, uint32_t uNowMs,
                              const float* pTarget)
{
    if (!g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetDepthState(1, kKeep, kKeep);
    if (!g_nShowInfluenceGrid.m_nValue || !(g_nGridMode.m_nValue & 2)) {
        // Resetting on every hidden frame makes the circle start from radius 0 when the grid is
        // shown again. The target moves the centre only once the shaders have been requested.
        ResetVisibilityTransition(m_Transition, s_bInfluenceRequested ? pTarget : nullptr);
        return;
    }
    // Height map samples are 300 units apart and a unit is 0.01 metre, so 256 samples span 768
    // metres.
    const float W = float(pTerrain ? pTerrain->m_nHMapWidth : 0) * 300.0f * 0.01f;
    const float fEx = afWorld ? W * afWorld[0] + W * afWorld[4] + afWorld[12] : W;
    const float fEy = afWorld ? W * afWorld[1] + W * afWorld[5] + afWorld[13] : W;
    // A tick of 0 would read as "not running" in the transition, so it is passed as 1. The step
    // comes before the texture test, so the circle also advances on frames that draw nothing.
    const bool bAnimating = StepVisibilityTransition(m_Transition, uNowMs == 0 ? 1 : uNowMs, fEx, fEy);

    int32_t hGrid = -1, hRamp = -1, nValue = 0;
    bool abFlags[3] = {};
    GetInfluenceTexture(&hGrid, &hRamp, &abFlags[0], &abFlags[1], &abFlags[2], &nValue);
    if (hGrid < 0)
        return;
    // The request's value is the number of cells by which the grid's corner lies before the
    // origin; the offset vector below uses the same number.
    BuildInfluenceGridMesh(pTerrain, nValue);
    if (m_hVertexBuffer < 0 || m_nVertexCount <= 0)
        return;
    if (!s_bInfluenceRequested || s_pInfluenceCache != dev.GetShaderCache()) {
        s_bInfluenceRequested = true;
        s_pInfluenceCache = dev.GetShaderCache();
        // Pointers from the earlier cache are dropped first, so if the device has no cache now,
        // the null test below stops the draw.
        std::fill(s_apInfluence, s_apInfluence + 4, nullptr);
        if (IShaderCache* pCache = dev.GetShaderCache())
            for (int32_t i = 0; i < 4; ++i) {
                ShaderKey key;
                ShaderKey::Parse(kInfluenceDefines[i], key);
                s_apInfluence[i] = pCache->GetShader(g_idTerrainMiscEffect, &key, true);
                // Data the shader already carries is kept; a second object is not attached over
                // it.
                if (s_apInfluence[i] && !s_apInfluence[i]->GetShaderData())
                    s_apInfluence[i]->SetShaderData(new NewInfShaderData());
            }
    }
    // A still circle with the third flag set gives 0 + 2, the COLOR_BLIND variant without
    // animation. While the chosen variant cannot be loaded nothing is drawn, as no other one
    // stands in.
    Shader* pShader = s_apInfluence[(bAnimating ? 1 : 0) + (abFlags[2] ? 2 : 0)];
    if (!pShader || !pShader->EnsureLoaded())
        return;
    Shader& s = *pShader;
    dev.SetVertexDeclaration(m_hDeclaration);
    dev.SetVertexBuffer(0, m_hVertexBuffer, 0, 8);
    s.SetNamedTexture("GridTexture", hGrid);
    s.SetNamedTexture("PaletteTexture", hRamp);
    s.BindFrameParameters();
    s.BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
    const float sp = float(g_nGridSpacing.m_nValue) * 0.01f;
    // An intensity of 50 makes the first term zero and leaves only the water level in metres; 100
    // adds 0.255.
    float fWater = (float(g_nWaterMotionIntensity.m_nValue) * 0.002f - 0.1f) * 255.0f * 0.01f + fWaterLevel * 0.01f;
    if (abFlags[1])
        fWater = -fWater;
    // At least 1, so the reciprocals in aRemap never divide by zero.
    const float fTexSize = float(std::max<int32_t>(g_nTerrainInfluenceTextureSize.m_nValue, 1));
    const float aLine[4] = {float(g_nGridOffset.m_nValue) + fWater - 1.0f, float(g_nGridLineThickness.m_nValue) * 0.001f,
                            sp, sp};
    const float aRemap[4] = {0.0f, 0.0f, 1.0f / fTexSize, 1.0f / fTexSize};
    const float aUnpack[4] = {sp * 32767.0f, sp * 32767.0f, 655.35f, 0.0f};
    // Must match the shift used when the mesh sampled its heights. With spacing 300 and value 10,
    // the corner is at -30 metres here and at -3000 units there.
    const float aOffset[4] = {-float(nValue) * sp, -float(nValue) * sp, float(int16_t(g_nGridOffset.m_nValue)), 0.0f};
    const float aVisibility[4] = {m_Transition.m_fX, m_Transition.m_fY, m_Transition.m_fZ, m_Transition.m_fRadius};
    s.SetNamedVector("LineParams", aLine);
    s.SetNamedVector("TexRemap", aRemap);
    s.SetNamedVector("UnpackCoef", aUnpack);
    s.SetNamedVector("OffsetCoef", aOffset);
    s.SetNamedVector("Visibility", aVisibility);
    s.Apply();
    dev.Draw(kPrimTriangleList, m_nVertexCount, 0);
    // Textures and vertex buffer are unbound after the draw, so this pass does not leave its
    // resources bound for the next one.
    s.UnbindTextures();
    dev.SetVertexBuffer(0, -1, 0, 0);
}

}  // namespace GX
