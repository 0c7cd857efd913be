// The water renderer's cells, edge levels, blocks, wave frames and textures.
#include "Gx/Terrain/gxWaterRenderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxTerrainPatch.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Gx/Terrain/gxWaterCells.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/Sky.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

// Draws the map's water and the squares of water and seabed beyond its edges. The constructor
// loads the textures, fills the cell buffers and measures the water along the map's border;
// UpdateArea repeats the cell and border work after the terrain changes. For a frame, Render turns
// the selected terrain patches into blocks and DrawSurface draws them, while RenderHorizon draws
// from the border levels alone. Shaders, foam and sky are checked on each draw, so a changed
// setting takes effect without rebuilding the renderer. The cell buffers are shared by the whole
// process, and the renderer keeps one index range per cell into them.
ORB::LuaInt g_nWaterAnimDuration("gx.WaterAnimDuration", nullptr, 3000, false);
ORB::LuaInt g_nWaterAnimFrames("gx.WaterAnimFrames", nullptr, 64, false);

// GetWaterPermutation reads these on every Render, so a change selects another shader on the next
// one.
ORB::LuaInt g_nWaterUseDepth("gx.WaterUseDepth", nullptr, 1, false);
ORB::LuaInt g_nWaterFresnel("gx.WaterFresnel", nullptr, 1, false);
ORB::LuaInt g_nWaterSpecular("gx.WaterSpecular", nullptr, 1, false);
ORB::LuaInt g_nWaterFoam("gx.WaterFoam", nullptr, 1, false);
ORB::LuaInt g_nWaterShadow("gx.WaterShadow", nullptr, 1, false);
ORB::LuaInt g_nWaterBreakingWaves("gx.WaterBreakingWaves", nullptr, 0, false);
ORB::LuaInt g_nAMDGraphicsHacks("gx.AMDGraphicsHacks", nullptr, 1, false);
ORB::LuaStr g_sWaterFoamTexture("Textures/Water/Foam.dds", "gx.WaterFoamTexture", nullptr);

// Each switch turns off one pass of RenderHorizon: water is mode 0, seabed is mode 1.
static ORB::LuaInt g_nRenderHorizonWater("gx.RenderHorizonWater", nullptr, 1, false);
static ORB::LuaInt g_nRenderHorizonSeabed("gx.RenderHorizonSeabed", nullptr, 1, false);
// A prefix rather than a file name: frame 0 loads water_0.dds for colour and water_norm_0.dds for
// normals.
static ORB::LuaStr g_sWaterFilename("Textures/Water/Waves/water_", "gx.WaterFilename", nullptr);

namespace {

// One cell is 16 terrain steps of 300 units, or 8 water steps of 600.
constexpr int32_t kCellUnits = 4800;
constexpr uint8_t kResidentMode = 1;
// The frame count is script-set; a count beyond any wave sequence would only exhaust memory.
constexpr int32_t kMaxWaveFrames = 4096;

// Returns an id the caller has to give back through ReleaseTexture, or -1 without a manager or a
// name.
int32_t LoadTexture(const std::string& sName)
{
    if (!g_pTextureManager || sName.empty())
        return -1;
    const int32_t nId = g_pTextureManager->GetTexture(sName.c_str(), kResidentMode);
    if (nId != -1)
        g_pTextureManager->GetDeviceTexture(nId);
    return nId;
}

void ReleaseTexture(int32_t& nId)
{
    if (nId != -1 && g_pTextureManager)
        g_pTextureManager->ReleaseTexture(nId);
    // Resetting the caller's id makes a second release harmless.
    nId = -1;
}

}  // namespace

// Maps a time onto the looping wave sequence. With 3000 ms and 64 frames, 1500 gives frame 32, and
// -1 wraps to 2999 and gives frame 63.
int32_t GetWaterAnimationFrameIndex(int64_t nTimeMs)
{
    const int64_t nDuration = g_nWaterAnimDuration.m_nValue, nFrames = g_nWaterAnimFrames.m_nValue;
    if (nDuration <= 0 || nFrames <= 0)
        return 0;
    int64_t t = nTimeMs % nDuration;
    if (t < 0)
        t += nDuration;
    // t is below the duration, so the result stays below the frame count; the product is 64-bit
    // and does not overflow for 32-bit settings.
    return int32_t(t * nFrames / nDuration);
}

void GetWavesTime(int64_t nTimeMs, bool bHorizon, float aOut[4])
{
    // The phases repeat within 16384 ms: the clock is taken modulo that before it is narrowed.
    ComputeWavesTime(int32_t(nTimeMs % 16384), aOut);
    if (bHorizon)
        aOut[2] *= 0.5f;
}

// Splits a square of s x s cells into blocks to draw, skipping those without water. The halving
// covers the square exactly only when s is a power of two; a size of 0 or less emits nothing.
void EmitWaterBlocks(const TerrainQuadTree& tree, int32_t x, int32_t y, int32_t s, std::vector<WaterBlock>& out)
{
    while (s > 0) {
        // The level is the base-2 logarithm of the size, so 4 cells ask the tree at level 2.
        // Squares at or above the level limit are split without asking.
        const int32_t k = int32_t(std::bit_width(uint32_t(s))) - 1;
        if (k < kWaterBlockLevelLimit) {
            if (!tree.HasWaterInSlotBlock(y, x, k, false))
                return;
            const bool bDry = tree.HasWaterInSlotBlock(y, x, k, true);
            // An undivided block is at most 2 x 2 cells, and one flagged m_bDry is always a single
            // cell, because DrawSurface draws those from the cell's own index range. An 8 x 8
            // square with water is therefore split to 4 and then to 2 before anything is emitted.
            if ((s < 4 && !bDry) || s == 1) {
                out.push_back(WaterBlock{uint16_t(x), uint16_t(y), uint16_t(s), uint8_t(bDry)});
                return;
            }
        }
        s /= 2;
        // Three quarters recurse and the loop carries on with the fourth, diagonal one. This
        // visits cells in the same Z order as GetWaterCellSlot, in which an aligned 2 x 2 block
        // fills four consecutive slots.
        EmitWaterBlocks(tree, x, y, s, out);
        EmitWaterBlocks(tree, x + s, y, s, out);
        EmitWaterBlocks(tree, x, y + s, s, out);
        x += s;
        y += s;
    }
}

// The map path must end in a separator, because the file name is appended directly.
std::string GetWaterCurrentPath(const char* szMapPath)
{
    std::string s = szMapPath ? szMapPath : "";
    // The first five characters go, whatever they are: Data/Maps/RandomMap1/ becomes
    // Maps/RandomMap1/water-current.tga.
    if (s.find("Maps/RandomMap") != std::string::npos)
        s.erase(0, std::min<size_t>(5, s.size()));
    return s + "water-current.tga";
}

// The horizon's look: reflection, Fresnel, specular and foam.
static void AppendSurfaceDefines(std::string& s)
{
    if (GetRenderSwitches().m_bWaterReflection)
        s += "|REFLECTION";
    if (g_nWaterFresnel.m_nValue)
        s += "|FRESNEL";
    if (g_nWaterSpecular.m_nValue)
        s += "|SPECULAR";
    if (g_nWaterFoam.m_nValue)
        s += "|FOAM";
}

// Gathers the settings that decide which water shader is used, so that two frames can be compared
// by value before any shader is looked up.
WaterPermutation GetWaterPermutation(float fShadowDistance, bool bWaterCurrent)
{
    WaterPermutation p;
    // Refraction needs its switch on and is left out on devices that report the vendor flag.
    p.m_bRefraction = GetRenderSwitches().m_bWaterRefraction && !(g_pRenderDevice && g_pRenderDevice->QueryVendorFlag());
    p.m_bFresnel = g_nWaterFresnel.m_nValue != 0;
    p.m_bSpecular = g_nWaterSpecular.m_nValue != 0;
    // Shadows are read in the water shader only when there is a shadow distance and the deferred
    // shadow setting is off.
    p.m_bShadow = g_nWaterShadow.m_nValue != 0 && fShadowDistance > 0.0f && g_nEnableDeferredShadow.m_nValue == 0;
    p.m_bFoam = g_nWaterFoam.m_nValue != 0;
    p.m_bUseDepth = g_nWaterUseDepth.m_nValue != 0;
    // Breaking waves follow the flow map, so a map without one goes without them whatever the
    // setting says.
    p.m_bBreakingWaves = g_nWaterBreakingWaves.m_nValue != 0 && bWaterCurrent;
    p.m_bClouds = g_nEnableCloudsShadow.m_nValue != 0;
    p.m_bAMDHacks = g_nAMDGraphicsHacks.m_nValue != 0;
    return p;
}

// Builds the define list, each name led by a bar: refraction and Fresnel with depth in use give
// |REFRACTION|FRESNEL. Depth is the inverted case, which adds a name when it is off. Shadow is
// absent here because GetWaterShaderKey sets it as a bit of the key.
std::string GetWaterDefines(const WaterPermutation& p, const char* szAdapter)
{
    std::string s;
    if (p.m_bRefraction)
        s += "|REFRACTION";
    if (p.m_bFresnel)
        s += "|FRESNEL";
    if (p.m_bSpecular)
        s += "|SPECULAR";
    if (p.m_bFoam)
        s += "|FOAM";
    if (!p.m_bUseDepth)
        s += "|NODEPTH";
    if (p.m_bBreakingWaves) {
        s += "|BREAKING_WAVES";
        const std::string_view adapter = szAdapter ? szAdapter : "";
        // The adapter's name matters only together with breaking waves; without them the
        // workaround setting changes nothing.
        if (p.m_bAMDHacks && (adapter.find("AMD") != std::string_view::npos || adapter.find("ATI") != std::string_view::npos))
            s += "|AMD_SAMPLING";
    }
    if (p.m_bClouds)
        s += "|CLOUDS";
    return s;
}

ShaderKey GetWaterShaderKey(const WaterPermutation& p, const char* szAdapter, bool bGBuffer)
{
    std::string s = GetWaterDefines(p, szAdapter);
    if (bGBuffer)
        s += "|GBUFFER";
    ShaderKey key;
    // With no defines the default key is used as it stands.
    if (!s.empty())
        ShaderKey::Parse(s.c_str(), key);
    if (p.m_bShadow)
        key.m_uOpDefines |= kOpShadow;
    return key;
}

// The list is never empty, since the horizon name comes first. UpdateHorizonEffects compares the
// water variant's text to notice a changed setting.
std::string GetHorizonDefines(bool bSeabed)
{
    std::string s = "|HORIZON";
    AppendSurfaceDefines(s);
    if (bSeabed)
        s += "|SEABED";
    return s;
}

namespace {

Shader* GetWaterShader(const std::string& sDefines)
{
    return GetEffectShader(g_idWaterEffect, sDefines.c_str());
}

Shader* GetWaterShader(const ShaderKey& key)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    return pCache ? pCache->GetShader(g_idWaterEffect, &key, true) : nullptr;
}

// The mirror image the frame drawn now made of its water, -1 when it made none.
int32_t GetDrawnReflection()
{
    const Engine* pEngine = g_pEngine;
    const TFrameDescr* pFrame = pEngine ? pEngine->m_pFrameToRender : nullptr;
    // The reflection flag is kept per parity, so one half of the frame pair may have an image
    // while the other has none.
    if (!pFrame || !pFrame->m_abReflection[pEngine->m_nRenderParity & 1])
        return -1;
    return pEngine->m_hReflection;
}

}  // namespace

WaterRenderer::WaterRenderer(TerrainQuadTree* pTree, const ORB::Terrain* pTerrain, const char* szMapPath)
    : m_pTree(pTree), m_pTerrain(pTerrain), m_sMapPath(szMapPath ? szMapPath : "")
{
    // Elements 12 and 13, the position, are filled in per block by DrawSurface on a copy of this
    // matrix.
    m_afTransform[0] = m_afTransform[5] = m_afTransform[15] = 1.0f;
    m_afTransform[10] = 2.55f;
    if (pTerrain) {
        // A grid of 257 vertices holds 16 cells; the division drops the closing vertex row.
        m_nColumns = std::max(pTerrain->m_nHMapWidth / 16, 0);
        m_nRows = std::max(pTerrain->m_nHMapHeight / 16, 0);
    }
    const int32_t nFrames = std::clamp<int32_t>(g_nWaterAnimFrames.m_nValue, 0, kMaxWaveFrames);
    if (g_pTextureManager && nFrames > 0) {
        const std::string sPrefix = g_sWaterFilename.Get();
        // The two lists have equal length, and GetAnimationFrame relies on that when it uses one
        // index for both.
        m_ColourFrames.resize(size_t(nFrames));
        m_NormalFrames.resize(size_t(nFrames));
        for (int32_t i = 0; i < nFrames; ++i) {
            m_ColourFrames[size_t(i)] = LoadTexture(sPrefix + std::to_string(i) + ".dds");
            m_NormalFrames[size_t(i)] = LoadTexture(sPrefix + "norm_" + std::to_string(i) + ".dds");
        }
    }
    m_nPerlin = LoadTexture("Textures/Water/perlin-noise.norm.dds");
    m_sFoam = g_sWaterFoamTexture.Get();
    m_nFoam = LoadTexture(m_sFoam);
    LoadWaterCurrent();
    // Every range starts as offset -1 with count 0, which BuildWaterCellIndices takes as holding
    // nothing to free.
    m_Ranges.assign(size_t(m_nColumns) * size_t(m_nRows), VideoMemoryRange{-1, 0});
    // Must precede the loop: it records the terrain and sizes that filling and building check
    // against, and it empties the allocator to match the fresh ranges.
    CreateWaterCellBuffers(pTerrain, m_nColumns, m_nRows);
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c) {
            FillWaterCell(r, c);
            BuildWaterCellIndices(c, r, m_Ranges[size_t(r) * size_t(m_nColumns) + size_t(c)]);
        }
    UpdateEdgeLevels();
}

// Gives the ranges back while the allocator still knows them, then drops the shared buffers and
// the textures. Since those buffers belong to the process, destroying this renderer also empties
// them for any other one alive.
WaterRenderer::~WaterRenderer()
{
    if (g_pRenderDevice)
        m_Horizon.Release();
    for (const VideoMemoryRange& r : m_Ranges)
        if (r.m_nCount > 0 && r.m_nOffset >= 0)
            GetWaterCellBuffers().m_List.Free(r.m_nOffset);
    ReleaseWaterCellBuffers();
    for (int32_t& n : m_ColourFrames)
        ReleaseTexture(n);
    for (int32_t& n : m_NormalFrames)
        ReleaseTexture(n);
    ReleaseTexture(m_nPerlin);
    ReleaseTexture(m_nFoam);
    ReleaseTexture(m_nSky);
    ReleaseTexture(m_nWaterCurrent);
}

// Looks for the flow map under the path given to the constructor, falling back on the current
// realm's map path when that was empty.
void WaterRenderer::LoadWaterCurrent()
{
    // Released before anything else, so that each early exit below leaves -1, the value that
    // stands for no flow map.
    ReleaseTexture(m_nWaterCurrent);
    std::string sMap = m_sMapPath;
    if (sMap.empty())
        if (const ORB::Realm* pRealm = ORB::GameSession::GetRealm())
            sMap = pRealm->m_mapPath;
    if (sMap.empty())
        return;
    const std::string sPath = GetWaterCurrentPath(sMap.c_str());
    // A missing file is a normal case: the id stays -1, which switches off breaking waves and
    // leaves the texture unbound in DrawSurface.
    if (TAV::FS::Exists(sPath.c_str()))
        m_nWaterCurrent = LoadTexture(sPath);
}

// Looks up the shaders again only when the permutation differs from the last one. While the main
// shader is missing the lookup is repeated on each call.
void WaterRenderer::UpdateWaterEffects(int32_t nParity)
{
    const WaterPermutation p = GetWaterPermutation(GetBuildShadowRange(nParity), m_nWaterCurrent != -1);
    if (m_pWater && p == m_Permutation)
        return;
    m_Permutation = p;
    const char* szAdapter = g_pRenderDevice ? g_pRenderDevice->GetAdapterName() : "";
    m_pWater = GetWaterShader(GetWaterShaderKey(p, szAdapter, false));
    m_pWaterGBuffer = GetWaterShader(GetWaterShaderKey(p, szAdapter, true));
}

void WaterRenderer::FollowFoamTexture()
{
    if (!g_sWaterFoamTexture.m_bChanged)
        return;
    // The flag is cleared before the names are compared, so setting the same name again costs one
    // comparison and keeps the texture.
    g_sWaterFoamTexture.m_bChanged = 0;
    const std::string sName = g_sWaterFoamTexture.Get();
    if (sName == m_sFoam)
        return;
    ReleaseTexture(m_nFoam);
    m_sFoam = sName;
    m_nFoam = LoadTexture(m_sFoam);
}

// Draws the water of one parity. nRealTimeMs drives the wave phases, whereas the animation frame
// may run on the game clock instead.
void WaterRenderer::Render(const TSceneDescr& scene, int32_t nParity, int64_t nRealTimeMs, int64_t nGameTimeMs)
{
    const WaterCellBuffers& cells = GetWaterCellBuffers();
    const PatchGeometry& g = GetPatchGeometry();
    // The shared index buffer is first created when some cell needs room, so on a map with no
    // underwater triangles it is still -1 and nothing is drawn.
    if (!g_nRenderWater.m_nValue || !g_pRenderDevice || !m_pTree || cells.m_nIndexBuffer == -1 || g.m_hWaterGrid == -1)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    FollowSky();
    UpdateWaterEffects(nParity);
    if (!m_pWater)
        return;
    m_Blocks.clear();
    for (const TerrainPatch& p : scene.m_Patches[nParity & 1])
        if ((p.m_uFlags & kPatchSelected) && p.m_nSize > 0)
            EmitWaterBlocks(*m_pTree, p.m_nCol, p.m_nRow, p.m_nSize, m_Blocks);
    // Leaving here, before any device state is touched, means there is nothing to restore.
    if (m_Blocks.empty())
        return;
    // The objects drawn before may leave face culling on: the surface is seen from either side.
    dev.SetCullMode(0);
    dev.SetDepthBias(0.000003f, 0.0f);
    dev.SetVertexDeclaration(g.m_hDeclWater);
    // Stream 0 holds the grid common to all cells; stream 1, the packed heights, is bound per
    // block in DrawSurface.
    dev.SetVertexBuffer(0, g.m_hWaterGrid, 0, 16);
    // Chooses the clock for the wave frames alone; the phases from GetWavesTime stay on real time.
    m_nWaterTime = g_nWindGameTime.m_nValue ? nGameTimeMs : nRealTimeMs;
    DrawSurface(*m_pWater, nParity, nRealTimeMs);
    // Undoes the bias set above so that later draws do not inherit it.
    dev.SetDepthBias(0.0f, 0.0f);
    dev.SetIndexBuffer(-1, kIndex16);
    dev.SetVertexBuffer(1, -1, 0, 0);
    dev.SetVertexBuffer(0, -1, 0, 0);
}

void WaterRenderer::DrawSurface(Shader& shader, int32_t nParity, int64_t nRealTimeMs)
{
    RenderDevice& dev = *g_pRenderDevice;
    // The binder is attached before loading, and the handles read below come out of it.
    if (!shader.GetShaderData())
        shader.SetShaderData(new WaShaderData);
    if (!shader.EnsureLoaded())
        return;
    // Only this renderer gives the water effect a binder.
    const int32_t* h = static_cast<WaShaderData*>(shader.GetShaderData())->m_aHandles;
    Shader* pShader = &shader;
    int32_t nColour = -1, nNormal = -1;
    GetAnimationFrame(m_nWaterTime, &nColour, &nNormal);
    SetTerrainTexture(pShader, h[WaShaderData::kWaterDispMap], nColour);
    SetTerrainTexture(pShader, h[WaShaderData::kWaterNormalMap], nNormal);
    const Engine* pEngine = g_pEngine;
    SetTerrainTexture(pShader, h[WaShaderData::kSeabed], pEngine ? pEngine->m_hSceneCopy : -1);
    // Without a flow map the effect keeps whatever it has.
    if (m_nWaterCurrent != -1)
        SetTerrainTexture(pShader, h[WaShaderData::kWaterCurrent], DeviceTextureOf(m_nWaterCurrent));
    SetTerrainTexture(pShader, h[WaShaderData::kPerlinNMap], DeviceTextureOf(m_nPerlin));
    SetTerrainTexture(pShader, h[WaShaderData::kSky], DeviceTextureOf(m_nSky));
    FollowFoamTexture();
    SetTerrainTexture(pShader, h[WaShaderData::kFoamMap], DeviceTextureOf(m_nFoam));
    IShaderEngineHooks& hooks = GetShaderEngineHooks();
    SetTerrainTexture(pShader, h[WaShaderData::kGBufferNormal], hooks.GetEngineTexture(kEngineGBufferNormal));
    SetTerrainTexture(pShader, h[WaShaderData::kDepthMap], pEngine ? pEngine->m_hMainDepth : -1);
    if (pEngine && pEngine->m_pFrameToRender) {
        int32_t w = 0, hgt = 0;
        dev.GetRenderTargetSize(pEngine->m_hMainTarget, &w, &hgt);
        if (w > 0 && hgt > 0) {
            // The viewport is passed as fractions of the main target: the right half of a target
            // 1920 wide gives a start of 0.5 and a width of 0.5.
            const TAV::Box& r = pEngine->m_pFrameToRender->m_aViewport[nParity & 1];
            SetTerrainVector(pShader, h[WaShaderData::kViewport], float(r.min.x) / float(w), float(r.min.y) / float(hgt),
                             float(r.max.x - r.min.x) / float(w), float(r.max.y - r.min.y) / float(hgt));
        }
    }
    // Drawn positions are hundredths of map units, so a terrain step of 300 becomes 3 and the
    // scale is one over the map's drawn size: 257 vertices give 1/771. The lower bound of 1
    // prevents a division by zero.
    SetTerrainVector(pShader, h[WaShaderData::kTexRemap], 0.0f, 0.0f,
                     1.0f / float(std::max(m_pTerrain->m_nHMapWidth * 3, 1)),
                     1.0f / float(std::max(m_pTerrain->m_nHMapHeight * 3, 1)));
    SetTerrainTexture(pShader, h[WaShaderData::kWhitebuffer],
                      hooks.GetEngineTexture(g_nEnableIndoorMasks.m_nValue == 1 ? kEngineWhitebuffer : kEngineShadowSelected));
    float aTime[4];
    GetWavesTime(nRealTimeMs, false, aTime);
    SetTerrainVector(pShader, h[WaShaderData::kWavesTime], aTime[0], aTime[1], aTime[2], aTime[3]);
    // The mirror image of the scene above the water, where the frame drew one.
    shader.SetNamedTexture("Reflection", GetDrawnReflection());
    shader.BindFrameParameters();
    dev.SetRasterState(kRasterFillMode, g_nWireframe.m_nValue ? 1 : 0);
    const WaterCellBuffers& cells = GetWaterCellBuffers();
    const PatchGeometry& g = GetPatchGeometry();
    // Remembers the bound index buffer, because blocks switch between two of them and a repeated
    // bind can be skipped.
    int32_t nBoundIndices = -1;
    for (const WaterBlock& b : m_Blocks) {
        const int32_t nSlot = GetWaterCellSlot(m_nColumns, b.m_uRow, b.m_uColumn);
        // Moving the stream to the block's first slot lets the cell-relative indices start at 0
        // for every block.
        dev.SetVertexBuffer(1, cells.m_nVertexBuffer, nSlot * kWaterCellSlotBytes, 4);
        float afWorld[16];
        std::copy(m_afTransform, m_afTransform + 16, afWorld);
        // A cell is 4800 units, which is 48 in drawn coordinates, so column 3 starts at 144.
        afWorld[12] = float(b.m_uColumn) * 48.0f;
        afWorld[13] = float(b.m_uRow) * 48.0f;
        shader.BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
        shader.Apply();
        if (!b.m_bDry) {
            if (nBoundIndices != g.m_hWaterIndices)
                dev.SetIndexBuffer(nBoundIndices = g.m_hWaterIndices, kIndex16);
            // The shared template is laid out cell after cell, so its first size x size cells
            // suffice: a 2 x 2 block draws four cells' worth of indices.
            dev.DrawIndexed(kPrimTriangleList, int32_t(b.m_uSize) * int32_t(b.m_uSize) * kWaterTemplateIndicesPerCell, 0, 0, 1);
            continue;
        }
        const VideoMemoryRange& r = GetRange(b.m_uColumn, b.m_uRow);
        // A cell whose triangles all lie above the ground test has count 0 and is passed over.
        if (r.m_nCount <= 0 || r.m_nOffset < 0)
            continue;
        if (nBoundIndices != cells.m_nIndexBuffer)
            dev.SetIndexBuffer(nBoundIndices = cells.m_nIndexBuffer, kIndex16);
        dev.DrawIndexed(kPrimTriangleList, r.m_nCount, r.m_nOffset, 0, 1);
    }
    dev.SetRasterState(kRasterFillMode, 0);
    // Nothing the water read stays bound: the scene copy and the depth become targets again.
    for (const int i : {WaShaderData::kWaterDispMap, WaShaderData::kWaterNormalMap, WaShaderData::kWhitebuffer,
                        WaShaderData::kSeabed, WaShaderData::kWaterCurrent, WaShaderData::kFoamMap,
                        WaShaderData::kGBufferNormal, WaShaderData::kDepthMap, WaShaderData::kSky,
                        WaShaderData::kPerlinNMap})
        SetTerrainTexture(pShader, h[i], -1);
    shader.SetNamedTexture("Reflection", -1);
    shader.UnbindTextures();
}

// Lists what one horizon pass draws, at most one square for each direction around the map. In mode
// 0 the square lies at the water level; otherwise it lies at the seabed level and carries the
// water level separately.
void GetHorizonDraws(int32_t nMode, const int32_t anWater[kHorizonDirections], const int32_t anSeabed[kHorizonDirections],
                     float fMapWidth, float fMapHeight, std::vector<HorizonDraw>& out)
{
    out.clear();
    HorizonSquare aSquares[kHorizonDirections];
    GetHorizonWaterSquares(fMapWidth, fMapHeight, aSquares);
    for (int32_t i = 0; i < kHorizonDirections; ++i) {
        // A side without water has level 0 and fails the first test. Its seabed remains at the
        // huge starting value, above its water, and so fails the second.
        if (nMode == 0 ? anWater[i] == 0 : nMode == 1 && anSeabed[i] > anWater[i])
            continue;
        HorizonDraw d;
        d.m_nDirection = i;
        std::copy(aSquares[i].m_aWorldOffset, aSquares[i].m_aWorldOffset + 4, d.m_aWorldOffset);
        // Heights are scaled to drawn units: water 1200 and seabed 700 give 12 in mode 0, and 7
        // with a water level of 12 in mode 1.
        d.m_aWaterParams[2] = float(nMode == 0 ? anWater[i] : anSeabed[i]) * 0.01f;
        if (nMode != 0) {
            d.m_aSeabedParams[0] = fMapWidth;
            d.m_aSeabedParams[1] = fMapHeight;
            d.m_aSeabedParams[2] = float(anWater[i]) * 0.01f;
        }
        out.push_back(d);
    }
}

// Without reflection there is nothing to wait for. With it, the reflection target must exist and
// have been resolved before the horizon may read it.
bool IsHorizonWaterReady(bool bWaterReflection)
{
    if (!bWaterReflection)
        return true;
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return false;
    const int32_t hTarget = pDev->FindRenderTarget("reflection");
    return hTarget != -1 && pDev->IsRenderTargetResolved(hTarget);
}

void WaterRenderer::UpdateHorizonEffects()
{
    const std::string sDefines = GetHorizonDefines(false);
    // Both shaders must be present to skip the lookup, so a missing one is asked for again on each
    // call.
    if (m_apHorizon[0] && m_apHorizon[1] && sDefines == m_sHorizonDefines)
        return;
    m_sHorizonDefines = sDefines;
    m_apHorizon[0] = GetWaterShader(sDefines);
    m_apHorizon[1] = GetWaterShader(GetHorizonDefines(true));
    for (Shader* pShader : m_apHorizon)
        if (pShader)
            pShader->SetShaderData(new WaShaderData());
}

// Draws the water (mode 0) or the seabed (mode 1) beyond the map as one patch per direction, using
// the levels that UpdateEdgeLevels measured.
void WaterRenderer::RenderHorizon(int32_t nMode, int64_t nTimeMs)
{
    if (!g_pRenderDevice || !m_pTerrain || (nMode == 0 && !g_nRenderHorizonWater.m_nValue) ||
        (nMode == 1 && !g_nRenderHorizonSeabed.m_nValue))
        return;
    RenderDevice& dev = *g_pRenderDevice;
    FollowSky();
    UpdateHorizonEffects();
    m_Horizon.Create();
    // Map units to drawn units, the same scale that places the cells.
    const float fW = float(m_pTerrain->m_nMapWidth) * 0.01f, fH = float(m_pTerrain->m_nMapHeight) * 0.01f;
    m_Horizon.BindDeclaration();
    dev.SetSRGBWrite(true);
    // The squares beyond the left and top edges lie mirrored: seen from above they turn the
    // other way round, and earlier passes may leave face culling on.
    dev.SetCullMode(0);
    Shader* pShader = m_apHorizon[nMode == 0 ? 0 : 1];
    if (!pShader || !pShader->EnsureLoaded())
        return;
    // A reloaded program comes without the binder; it gets a new one.
    auto* pData = dynamic_cast<WaShaderData*>(pShader->GetShaderData());
    if (!pData) {
        pData = new WaShaderData();
        pShader->SetShaderData(pData);
    }
    const int32_t* h = pData->m_aHandles;
    ShaderProgram& program = *pShader->m_pProgram;
    // A handle of 0 means the program lacks that parameter, so the value is skipped. Water and
    // seabed variants can then share the code below.
    const auto Vector = [&](int32_t nParam, const float* pValue) {
        if (h[nParam])
            program.SetConstants(h[nParam], pValue, 1);
    };
    const auto Texture = [&](int32_t nParam, int32_t hTexture) {
        if (h[nParam])
            program.SetTexture(h[nParam], hTexture);
    };
    pShader->BindFrameParameters();
    // The view and the sun as plain parameters, where no frame block carries them.
    if (const FrameConstants* pFrame = CurrentFrameConstants()) {
        if (const int32_t hView = pShader->GetParameter("ViewProjection"))
            program.SetConstants(hView, pFrame->m_aMatrices[kMxViewProjection], 4);
        if (const int32_t hEye = pShader->GetParameter("EyePosWorld"))
            program.SetConstants(hEye, pFrame->m_vEyePosWorld, 1);
        if (const int32_t hSun = pShader->GetParameter("SunDirWorld"))
            program.SetConstants(hSun, pFrame->m_aScene[kSvSunDirWorld], 1);
    }
    // The seabed takes none of the wave inputs; it needs just the per-square values set in the
    // loop.
    if (nMode == 0) {
        int32_t hColour = -1, hNormal = -1;
        GetAnimationFrame(nTimeMs, &hColour, &hNormal);
        Texture(WaShaderData::kWaterDispMap, hColour);
        Texture(WaShaderData::kWaterNormalMap, hNormal);
        Texture(WaShaderData::kPerlinNMap, DeviceTextureOf(m_nPerlin));
        Texture(WaShaderData::kSky, DeviceTextureOf(m_nSky));
        Texture(WaShaderData::kWaterCurrent, DeviceTextureOf(m_nWaterCurrent));
        const float aRemap[4] = {0.0f, 0.0f, 1.0f / float(std::max(m_pTerrain->m_nHMapWidth * 3, 1)),
                                 1.0f / float(std::max(m_pTerrain->m_nHMapHeight * 3, 1))};
        Vector(WaShaderData::kTexRemap, aRemap);
        float aTime[4];
        // Unlike DrawSurface, this asks for the horizon variant, in which the third phase is
        // halved.
        GetWavesTime(nTimeMs, true, aTime);
        Vector(WaShaderData::kWavesTime, aTime);
    }
    m_Horizon.BindBuffer();
    std::vector<HorizonDraw> draws;
    GetHorizonDraws(nMode, m_anEdgeWater, m_anEdgeSeabed, fW, fH, draws);
    for (const HorizonDraw& d : draws) {
        Vector(WaShaderData::kWorldOffset, d.m_aWorldOffset);
        Vector(WaShaderData::kWaterParams, d.m_aWaterParams);
        if (nMode != 0)
            Vector(WaShaderData::kSeabedParams, d.m_aSeabedParams);
        // The constants differ from square to square, so they have to be applied again before each
        // patch is drawn.
        pShader->Apply();
        m_Horizon.DrawPatch();
    }
    // Clears the textures set for the water pass; the seabed pass set none of them.
    if (nMode == 0)
        for (int32_t nParam : {WaShaderData::kWaterDispMap, WaShaderData::kWaterNormalMap, WaShaderData::kPerlinNMap,
                               WaShaderData::kSky, WaShaderData::kWaterCurrent})
            Texture(nParam, -1);
    pShader->UnbindTextures();
    dev.SetVertexBuffer(0, -1, 0, 0);
}

// Refreshes the cells a changed box touches, in map units, together with the border levels.
void WaterRenderer::UpdateArea(const TAV::Box& box)
{
    if (!m_pTerrain || m_nColumns <= 0 || m_nRows <= 0)
        return;
    const int32_t nMapW = m_pTerrain->m_nMapWidth, nMapH = m_pTerrain->m_nMapHeight;
    // The 1 taken off the minimum brings in the cell before a shared border: a box starting at
    // 4800 begins at 4799 / 4800 = 0, so both neighbours are refreshed. The maximum is held inside
    // the map and the last cell.
    const int32_t r0 = std::max((box.min.y - 1) / kCellUnits, 0), r1 = std::min(std::min(box.max.y, nMapH - 1) / kCellUnits, m_nRows - 1);
    const int32_t c0 = std::max((box.min.x - 1) / kCellUnits, 0), c1 = std::min(std::min(box.max.x, nMapW - 1) / kCellUnits, m_nColumns - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            FillWaterCell(r, c);
    UpdateEdgeLevels();
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            BuildWaterCellIndices(c, r, m_Ranges[size_t(r) * size_t(m_nColumns) + size_t(c)]);
    // A box as large as the map, with no Z, marks a whole-map update, and just then is the flow
    // map loaded again.
    if (box.max.x - box.min.x == nMapW && box.max.y - box.min.y == nMapH && !box.min.HasZ())
        LoadWaterCurrent();
}

// Finds a water and a seabed level for each of the eight directions around the map, first from the
// four borders and then for the corners between them.
void WaterRenderer::UpdateEdgeLevels()
{
    const ORB::Terrain& t = *m_pTerrain;
    for (int32_t i = 0; i < kHorizonDirections; ++i) {
        m_anEdgeWater[i] = 0;
        // Heights are 16-bit, so this start value is above any of them; a direction that keeps it
        // counts as having no seabed to draw.
        m_anEdgeSeabed[i] = 9000000;
    }
    m_nMaxEdgeWater = 0;
    const int32_t w = t.m_nHMapWidth, h = t.m_nHMapHeight;
    if (!t.m_pHeightMap || !t.m_pWaterHeightMap || w < 2 || h < 2 || t.m_nWMapWidth < 2 || t.m_nWMapHeight < 2)
        return;
    // Edge slots of the four sides: left (-1, 0) = 1, top (0, -1) = 3, bottom (0, 1) = 4,
    // right (1, 0) = 6.
    const auto Visit = [&](int32_t nSlot, int32_t x, int32_t y) {
        const int32_t th = t.m_pHeightMap[size_t(y) * size_t(w) + size_t(x)];
        // Water vertices lie 600 units apart and terrain vertices 300, so every second terrain
        // vertex is sampled between two water vertices.
        const int32_t u = ORB::SampleHeightMap(TAV::Point(x * 300, y * 300), 600, t.m_pWaterHeightMap, t.m_nWMapWidth,
                                               t.m_nWMapHeight);
        // Dry vertices are ignored. Among the wet ones the last visited sets the water level,
        // while the seabed keeps the lowest ground.
        if (th < u) {
            m_anEdgeWater[nSlot] = u;
            m_anEdgeSeabed[nSlot] = std::min(m_anEdgeSeabed[nSlot], th);
        }
    };
    // The left and top walks leave out the map's corner vertices, which the bottom and right walks
    // include.
    for (int32_t y = 1; y <= h - 2; ++y)
        Visit(1, 0, y);
    for (int32_t x = 1; x <= w - 2; ++x)
        Visit(3, x, 0);
    for (int32_t x = 0; x < w; ++x)
        Visit(4, x, h - 1);
    for (int32_t y = 0; y < h; ++y)
        Visit(6, w - 1, y);
    // A corner joins its two adjoining sides, taking the higher water and the lower seabed. With
    // one side dry, the start values lose and the wet side's levels pass through, so all four
    // sides must be done first.
    const auto Corner = [&](int32_t nSlot, int32_t a, int32_t b) {
        m_anEdgeWater[nSlot] = std::max(m_anEdgeWater[a], m_anEdgeWater[b]);
        m_anEdgeSeabed[nSlot] = std::min(m_anEdgeSeabed[a], m_anEdgeSeabed[b]);
    };
    Corner(0, 1, 3);
    Corner(2, 1, 4);
    Corner(5, 6, 3);
    Corner(7, 6, 4);
    for (int32_t i = 0; i < kHorizonDirections; ++i)
        m_nMaxEdgeWater = std::max(m_nMaxEdgeWater, m_anEdgeWater[i]);
}

bool WaterRenderer::HasWater() const
{
    // Counts are set even when no device exists, so the answer depends on the terrain and not on
    // the buffers.
    return std::any_of(m_Ranges.begin(), m_Ranges.end(), [](const VideoMemoryRange& r) { return r.m_nCount > 0; });
}

void WaterRenderer::GetAnimationFrame(int64_t nTimeMs, int32_t* pColour, int32_t* pNormal) const
{
    *pColour = *pNormal = -1;
    if (!g_pTextureManager || m_ColourFrames.empty())
        return;
    const size_t i = size_t(GetWaterAnimationFrameIndex(nTimeMs));
    // The frames were loaded by the constructor, but the count is read anew on each call; if a
    // script has raised it since, indices past the loaded frames give -1 for both textures.
    if (i >= m_ColourFrames.size())
        return;
    *pColour = g_pTextureManager->GetDeviceTexture(m_ColourFrames[i]);
    *pNormal = g_pTextureManager->GetDeviceTexture(m_NormalFrames[i]);
}

void WaterRenderer::FollowSky()
{
    // The sky set last (SetSkybox) names the cube map the water reflects.
    const ORB::EngineServices& services = ORB::GetEngineServices();
    GX::ISky* pSky = services.HasSceneRenderer() ? services.SceneRenderer().GetSky() : nullptr;
    const std::string sName = pSky ? pSky->GetName() : std::string();
    // The stored name includes the suffix, so it is added here before comparing.
    if (!sName.empty() && sName + ".cube.dds" != m_sSky)
        SetSkyCubemap(sName.c_str());
}

void WaterRenderer::SetSkyCubemap(const char* szPath)
{
    const std::string sName = std::string(szPath ? szPath : "") + ".cube.dds";
    const int32_t nOld = m_nSky;
    // Loaded before the old one is given up, so the two ids can be compared; if both names lead to
    // the same id, it is kept.
    const int32_t nNew = LoadTexture(sName);
    if (nOld != -1 && nOld != nNew)
        ReleaseTexture(m_nSky);
    m_nSky = nNew;
    // The name is stored even when the load gave -1, so FollowSky does not try a missing cube map
    // again on every frame.
    m_sSky = sName;
}

}  // namespace GX
