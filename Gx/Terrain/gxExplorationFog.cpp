// The exploration fog: filtered fog heights, the fog surface's normal map and mesh built on a CPU worker, the thickness target and the two fog passes.
#include "Gx/Terrain/gxExplorationFog.h"

#include <algorithm>
#include <cmath>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/Terrain/Terrain.h"

namespace GX {

// A terrain change starts in Recreate, which makes the device buffers at their final sizes, copies
// the heights into the one shared task and queues it. On a worker the task filters the heights,
// then derives both the normal map and the mesh from the filtered result. Render does nothing
// while the task is busy; once it is idle it takes the results a single time and uploads them if
// their sizes still match the buffers. It then draws the mesh twice, first into the thickness
// target and then over the colour target with that thickness as a texture. Whoever touches the
// task's input must wait for it first.
ORB::LuaInt g_nShowExplorationFog("gx.ShowExplorationFog", nullptr, 1, false);

namespace {

constexpr int32_t kFogVertexType = 9;  // four unsigned 16-bit values
constexpr int32_t kFogNormalFlags = 2048;
constexpr int32_t kFilterRadius = 5;

RecreateExplorationTask s_Task;

// Rounds the cell count up so that a partial last cell still counts: 10 vertices with d = 4 give
// (9 + 3) / 4 = 3 cells, starting at 0, 4 and 8. Fewer than two vertices span no cell.
int32_t CellsAlong(int32_t nVertices, int32_t d)
{
    return nVertices > 1 ? (nVertices - 1 + d - 1) / d : 0;
}

// Shader data is attached only when the shader has none, so asking again for the same shader keeps
// the existing data. Null is returned when the effect gives no shader.
Shader* GetMiscShader(const char* szDefines)
{
    Shader* pShader = GetEffectShader(g_idTerrainMiscEffect, szDefines);
    if (pShader && !pShader->GetShaderData())
        pShader->SetShaderData(new ExpFogShaderData());
    return pShader;
}

}  // namespace

int32_t GetExplorationFogDownsampling()
{
    return std::max<int32_t>(g_nExplorationFogDownsampling.m_nValue, 1);
}

int32_t GetExplorationRTDownsampling()
{
    return std::max<int32_t>(g_nExplorationRTDownsampling.m_nValue, 1);
}

// Must agree with the loops of BuildExplorationFogMesh, because the buffer is sized from this
// count and Run drops a mesh of another size. For 10 x 10 vertices and d = 4 there are 3 x 3
// cells, so 6 x 9 + 6 = 60 vertices. The product is taken in 64 bits and capped at INT32_MAX.
int32_t GetExplorationFogVertexCount(int32_t nWidth, int32_t nHeight, int32_t nDownsampling)
{
    const int32_t d = std::max(nDownsampling, 1);
    const int64_t nCells = int64_t(CellsAlong(nWidth, d)) * int64_t(CellsAlong(nHeight, d));
    return int32_t(std::min<int64_t>(6 * nCells + 6, INT32_MAX));
}

void FilterExplorationHeights(const uint16_t* pHeights, int32_t nWidth, int32_t nHeight, std::vector<FogVertex>& out)
{
    out.assign(size_t(std::max(nWidth, 0)) * size_t(std::max(nHeight, 0)), FogVertex());
    for (int32_t y = 0; y < nHeight; ++y)
        for (int32_t x = 0; x < nWidth; ++x) {
            FogVertex& v = out[size_t(y) * size_t(nWidth) + size_t(x)];
            v.m_uX = uint16_t(x);
            v.m_uY = uint16_t(y);
            // Border vertices keep the default height 0, which brings the surface down to the base
            // plane at the map's edge. An inner vertex exists only when both sides have at least 3
            // vertices, so the clamps below always get a valid range.
            if (x == 0 || y == 0 || x == nWidth - 1 || y == nHeight - 1)
                continue;
            uint32_t uMax = 0;
            for (int32_t j = -kFilterRadius; j <= kFilterRadius; ++j)
                for (int32_t i = -kFilterRadius; i <= kFilterRadius; ++i) {
                    // The comparison is strict, so along an axis the reach is 4 vertices: offset
                    // (4, 2) gives 20 and counts, while (5, 0) and (3, 4) give 25 and do not.
                    if (i * i + j * j >= kFilterRadius * kFilterRadius)
                        continue;
                    // Clamping to the inner vertices keeps the terrain's own border heights out of
                    // the maximum.
                    const int32_t sx = std::clamp(x + i, 1, nWidth - 2), sy = std::clamp(y + j, 1, nHeight - 2);
                    uMax = std::max<uint32_t>(uMax, pHeights[size_t(sy) * size_t(nWidth) + size_t(sx)]);
                }
            v.m_uHeight = uMax;
        }
}

void BuildExplorationNormalMap(const std::vector<FogVertex>& filtered, int32_t nWidth, int32_t nHeight,
                               std::vector<uint8_t>& out)
{
    out.assign(size_t(std::max(nWidth, 0)) * size_t(std::max(nHeight, 0)) * 4, 0);
    const auto H = [&](int32_t x, int32_t y) {
        return float(filtered[size_t(y) * size_t(nWidth) + size_t(x)].m_uHeight);
    };
    // Maps -1..1 to 0..255, cutting off the fraction: 0 becomes 127 and 1 becomes 255.
    const auto Byte = [](float n) { return uint8_t(int32_t((n + 1.0f) * 0.5f * 255.0f)); };
    for (int32_t y = 0; y < nHeight; ++y)
        for (int32_t x = 0; x < nWidth; ++x) {
            // On the first and last column both neighbours collapse to x itself, so no read leaves
            // the map; the rows are treated the same way.
            const int32_t l = x > 0 && x < nWidth - 1 ? x - 1 : x, r = x > 0 && x < nWidth - 1 ? x + 1 : x;
            const int32_t u = y > 0 && y < nHeight - 1 ? y - 1 : y, d = y > 0 && y < nHeight - 1 ? y + 1 : y;
            float a = 2.0f * (H(x, d) - H(x, u)) - H(r, u) - H(l, u) + H(l, y) + H(l, d);
            float b = 2.0f * (H(r, y) - H(l, y)) - H(l, d) - H(l, u) + H(l, y) + H(r, u);
            a *= 0.01f * 0.25f;
            b *= 0.01f * 0.25f;
            // The unscaled normal has a z of 6, hence the 36 under the root, which also keeps the
            // divisor at 6 or more. Flat ground gives a = b = 0 and the bytes 255, 127, 127; a = 8
            // with b = 0 gives a length of 10 and the bytes 204, 229, 127.
            const float fInv = 1.0f / std::sqrt(a * a + b * b + 36.0f);
            uint8_t* p = &out[(size_t(y) * size_t(nWidth) + size_t(x)) * 4];
            p[0] = Byte(6.0f * fInv);
            p[1] = Byte(a * fInv);
            p[2] = Byte(b * fInv);
            p[3] = 0;
        }
}

void BuildExplorationFogMesh(const std::vector<FogVertex>& filtered, int32_t nWidth, int32_t nHeight,
                             int32_t nDownsampling, std::vector<FogVertex>& out)
{
    const int32_t d = std::max(nDownsampling, 1);
    out.clear();
    out.reserve(size_t(GetExplorationFogVertexCount(nWidth, nHeight, d)));
    const auto At = [&](int32_t x, int32_t y) { return filtered[size_t(y) * size_t(nWidth) + size_t(x)]; };
    for (int32_t y = 0; y < nHeight - 1; y += d) {
        const int32_t y1 = std::min(y + d, nHeight - 1);
        for (int32_t x = 0; x < nWidth - 1; x += d) {
            const int32_t x1 = std::min(x + d, nWidth - 1);
            // Both triangles share the diagonal from (x, y) to (x1, y1) and wind the same way.
            for (const FogVertex& v : {At(x, y), At(x1, y), At(x1, y1), At(x, y), At(x1, y1), At(x, y1)})
                out.push_back(v);
        }
    }
    // The base plane winds opposite to the cells above. It has to stay last, since the fog pass
    // leaves it out by drawing six vertices fewer.
    const uint16_t w = uint16_t(std::max(nWidth - 1, 0)), h = uint16_t(std::max(nHeight - 1, 0));
    const FogVertex a{0, 0, 0}, b{w, h, 0}, c{w, 0, 0}, e{0, h, 0};
    for (const FogVertex& v : {a, b, c, a, e, b})
        out.push_back(v);
}

void RecreateExplorationTask::SetTerrain(const ORB::Terrain* pTerrain)
{
    m_Heights.clear();
    m_nTerrainWidth = m_nTerrainHeight = 0;
    // A rejected terrain leaves the copy empty and the sizes 0, which makes Run return at once.
    if (!pTerrain || !pTerrain->m_pHeightMap || pTerrain->m_nHMapWidth < 2 || pTerrain->m_nHMapHeight < 2)
        return;
    m_nTerrainWidth = pTerrain->m_nHMapWidth;
    m_nTerrainHeight = pTerrain->m_nHMapHeight;
    m_Heights.assign(pTerrain->m_pHeightMap,
                     pTerrain->m_pHeightMap + size_t(m_nTerrainWidth) * size_t(m_nTerrainHeight));
}

void RecreateExplorationTask::Run()
{
    const int32_t w = m_nTerrainWidth, h = m_nTerrainHeight;
    if (w < 2 || h < 2 || m_Heights.size() != size_t(w) * size_t(h))
        return;
    std::vector<FogVertex> filtered;
    FilterExplorationHeights(m_Heights.data(), w, h, filtered);
    BuildExplorationNormalMap(filtered, w, h, m_NormalMap);
    BuildExplorationFogMesh(filtered, w, h, m_nDownsampling, m_Mesh);
    // The buffer was sized for the count asked for; a mesh of another size is not uploaded.
    m_bResults = int32_t(m_Mesh.size()) == m_nVertexCount;
    m_nWidth = w;
    m_nHeight = h;
}

bool RecreateExplorationTask::TakeResults(std::vector<uint8_t>& normalMap, std::vector<FogVertex>& mesh,
                                          int32_t* pnWidth, int32_t* pnHeight)
{
    // The flag is cleared on taking, so one run's results are handed out at most once. The swaps
    // pass the buffers over without copying, and the clears then discard whatever the caller's
    // vectors held before.
    if (!m_bResults)
        return false;
    m_bResults = false;
    normalMap.swap(m_NormalMap);
    mesh.swap(m_Mesh);
    m_NormalMap.clear();
    m_Mesh.clear();
    *pnWidth = m_nWidth;
    *pnHeight = m_nHeight;
    return true;
}

RecreateExplorationTask& GetExplorationTask()
{
    return s_Task;
}

int32_t EnsureExplorationVolumeTarget(int32_t* phTarget)
{
    if (!g_pRenderDevice)
        return -1;
    RenderDevice& dev = *g_pRenderDevice;
    int32_t nBw = 0, nBh = 0;
    dev.GetRenderTargetSize(dev.GetBackBuffer(), &nBw, &nBh);
    const int32_t d = GetExplorationRTDownsampling();
    // Integer division, kept at 1 or more so that a large divisor still gives a valid target: 1921
    // / 2 is 960.
    const int32_t w = std::max(nBw / d, 1), h = std::max(nBh / d, 1);
    if (*phTarget >= 0) {
        int32_t cw = -1, ch = -1;
        dev.GetRenderTargetSize(*phTarget, &cw, &ch);
        if (cw == w && ch == h)
            return *phTarget;
        dev.ReleaseResource(*phTarget);
        *phTarget = -1;
    }
    *phTarget = CreateDeviceTarget(TAV::StrID("volume_rt"), w, h, 0, kFormatRG16F);
    return *phTarget;
}

ExplorationFog::~ExplorationFog()
{
    Release();
}

void ExplorationFog::Release()
{
    // Waits so that no build is still running when the resources go. Results left in the task
    // cannot be uploaded afterwards, because the vertex count is 0 by then.
    TAV::WaitForTask(&s_Task);
    if (g_pRenderDevice)
        for (int32_t* p : {&m_hDeclaration, &m_hVertexBuffer, &m_hNormalTexture, &m_hVolumeTarget})
            if (*p >= 0)
                g_pRenderDevice->ReleaseResource(*p);
    m_hDeclaration = m_hVertexBuffer = m_hNormalTexture = m_hVolumeTarget = -1;
    m_nVertexCount = 0;
    if (g_pTextureManager) {
        g_pTextureManager->ReleaseAndReset(m_nNoise);
        g_pTextureManager->ReleaseAndReset(m_nNoiseNormal);
    }
    m_nNoise = m_nNoiseNormal = -1;
}

void ExplorationFog::Recreate(const ORB::Terrain* pTerrain)
{
    if (!g_nShowExplorationFog.m_nValue || !g_pRenderDevice || !pTerrain)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    // The vertex layout does not depend on the terrain, so the declaration is made once and kept
    // until Release.
    if (m_hDeclaration < 0) {
        const VertexElement element{0, 0, kFogVertexType, 0, 0};
        m_hDeclaration = dev.CreateVertexDeclaration(1, &element);
    }
    const int32_t w = pTerrain->m_nHMapWidth, h = pTerrain->m_nHMapHeight;
    const int32_t d = GetExplorationFogDownsampling();
    m_nVertexCount = GetExplorationFogVertexCount(w, h, d);
    m_nWidth = w;
    m_nHeight = h;
    if (m_hVertexBuffer >= 0)
        dev.ReleaseResource(m_hVertexBuffer);
    if (m_hNormalTexture >= 0)
        dev.ReleaseResource(m_hNormalTexture);
    // Eight bytes a vertex, multiplied in 64 bits because the product can exceed 32 bits before
    // the count does. 60 vertices take 480 bytes.
    m_hVertexBuffer = dev.CreateVertexBuffer(int32_t(std::min<int64_t>(int64_t(m_nVertexCount) * 8, INT32_MAX)), 0);
    m_hNormalTexture = w > 0 && h > 0 ? dev.CreateTexture(w, h, 1, kFormatBGRA8, kFogNormalFlags) : -1;
    // The worker reads the heights, the count and the cell size without a lock, so all three may
    // change only after this wait and before the push.
    TAV::WaitForTask(&s_Task);
    s_Task.SetTerrain(pTerrain);
    s_Task.m_nVertexCount = m_nVertexCount;
    s_Task.m_nDownsampling = d;
    TAV::g_CPUTaskQueue.Push(&s_Task);
    if (g_pTextureManager) {
        if (m_nNoiseNormal == -1)
            m_nNoiseNormal = g_pTextureManager->GetTexture("Textures/Overlays/NoiseNormalmap.dds", 1);
        if (m_nNoise == -1)
            m_nNoise = g_pTextureManager->GetTexture("Textures/Overlays/Noise.dds", 1);
    }
}

void ExplorationFog::Render(float fWaterLevel)
{
    // Leaving while the task is busy also keeps the newly made, still unfilled buffers from being
    // drawn.
    if (!g_nShowExplorationFog.m_nValue || !g_pRenderDevice || s_Task.IsBusy())
        return;
    RenderDevice& dev = *g_pRenderDevice;
    {
        std::vector<uint8_t> normals;
        std::vector<FogVertex> mesh;
        int32_t w = 0, h = 0;
        // Taking comes first, so results for an outdated size are consumed and dropped rather than
        // tested again each frame.
        if (s_Task.TakeResults(normals, mesh, &w, &h) && w == m_nWidth && h == m_nHeight &&
            int32_t(mesh.size()) == m_nVertexCount) {
            if (m_hNormalTexture >= 0)
                dev.UpdateTexture(m_hNormalTexture, 0, 0, 0, 0, w, h, w * 4, normals.data());
            if (m_hVertexBuffer >= 0)
                dev.UpdateBuffer(m_hVertexBuffer, 0, m_nVertexCount * 8, 0, mesh.data());
        }
    }
    dev.SetDepthBias(0.0f, kKeepFloat);
    ExplorationMask& mask = GetExplorationMask();
    const int32_t hMask = mask.GetTexture();
    // Six vertices or fewer means there is only the base plane and no fog surface.
    if (!mask.HasFog() || hMask < 0 || m_hVertexBuffer < 0 || m_nVertexCount <= 6)
        return;
    if (!m_pVolume)
        m_pVolume = GetMiscShader("|RENDER_EXPLORATION|PASS_VOLUME");
    if (!m_pFog)
        m_pFog = GetMiscShader("|RENDER_EXPLORATION|PASS_FOG");
    EnsureExplorationVolumeTarget(&m_hVolumeTarget);
    dev.SetVertexDeclaration(m_hDeclaration);
    dev.SetVertexBuffer(0, m_hVertexBuffer, 0, 8);
    const float F = float(int32_t(g_nExplorationFogHeight)) * 0.01f;
    // The third value is the reciprocal of the fog height, or 0 for height 0 to avoid the
    // division. A setting of 250 gives 2.5 and 0.4.
    const float aParams[4] = {fWaterLevel * 0.01f, F, F != 0.0f ? 1.0f / F : 0.0f, 0.0f};
    const float aRemap[4] = {196605.0f, 655.35f, 65535.0f / float(std::max(m_nWidth, 1)),
                             65535.0f / float(std::max(m_nHeight, 1))};
    static const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    if (m_hVolumeTarget >= 0 && m_pVolume && m_pVolume->EnsureLoaded()) {
        // The colour target and the viewport are saved before the switch, because the fog pass
        // needs both back.
        const int32_t hColour = dev.GetRenderTarget(0);
        TAV::Box view;
        dev.GetViewport(&view);
        dev.SetRenderTarget(0, m_hVolumeTarget);
        int32_t vw = 0, vh = 0;
        dev.GetRenderTargetSize(m_hVolumeTarget, &vw, &vh);
        const TAV::Box full(TAV::Point(0, 0, 0), TAV::Point(vw, vh, 0));
        dev.SetViewport(&full);
        dev.ClearColor(-1, 0);
        Shader& s = *m_pVolume;
        s.SetNamedTexture("GridTexture", hMask);
        s.BindFrameParameters();
        s.BindObjectParameters(nullptr, s_afIdentity, nullptr, nullptr, 0, 1.0f);
        s.SetNamedVector("TexRemap", aRemap);
        s.SetNamedVector("ExplorationParams", aParams);
        s.Apply();
        dev.Draw(kPrimTriangleList, m_nVertexCount, 0);
        s.UnbindTextures();
        // The resolve has to come before the fog pass samples this target as FogThickness.
        dev.ResolveRenderTarget(m_hVolumeTarget, nullptr);
        dev.SetRenderTarget(0, hColour);
        // Restored after the target, since on Direct3D 9 setting a render target resets the
        // viewport.
        dev.SetViewport(&view);
    }
    if (m_pFog && m_pFog->EnsureLoaded()) {
        Shader& s = *m_pFog;
        s.BindFrameParameters();
        s.BindObjectParameters(nullptr, s_afIdentity, nullptr, nullptr, 0, 1.0f);
        s.SetNamedTexture("FogThickness", m_hVolumeTarget);
        // Turns a texture id into its device handle, or -1 when the id is unset or there is no
        // texture manager.
        const auto Device = [](int32_t nId) {
            return nId != -1 && g_pTextureManager ? g_pTextureManager->GetDeviceTexture(nId) : -1;
        };
        s.SetNamedTexture("NoiseMap", Device(m_nNoise));
        s.SetNamedTexture("GridTexture", hMask);
        s.SetNamedTexture("NoiseNormalMap", Device(m_nNoiseNormal));
        s.SetNamedTexture("NormalMap", m_hNormalTexture);
        if (dev.GetDeviceType() == kDeviceD3D9 && CurrentFrameConstants())
            s.SetNamedVector("FogOfWarColor", CurrentFrameConstants()->m_aScene[kSvFogOfWarColor]);
        s.SetNamedVector("ExplorationParams", aParams);
        s.SetNamedVector("TexRemap", aRemap);
        s.Apply();
        dev.Draw(kPrimTriangleList, m_nVertexCount - 6, 0);
        s.UnbindTextures();
    }
    // Empties the stream so that the fog buffer, which Recreate or Release may free later, does
    // not stay bound.
    dev.SetVertexBuffer(0, -1, 0, 0);
}

}  // namespace GX
