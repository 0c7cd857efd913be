// The terrain renderer: the splat, baked and baked-LOD passes over a view's patch list, the shadow-depth pass, the per-type textures of the TerrainTextures table, the coarse LOD tables and the terrain statistics.
#include "Gx/Terrain/gxTerrainRenderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxInfluence.h"
#include "Gx/Terrain/gxTerrainBaking.h"
#include "Gx/Terrain/gxTerrainLayers.h"
#include "Gx/Terrain/gxTerrainOcclusion.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

// Draws the terrain of a view from its patch list: blended type layers near the camera, one baked
// texture farther out, and pool blocks for patches larger than one. BeginView stores the view and
// its distance limits, Render and the influence passes then read them, and AccumulateStats counts
// the list and clears the view, after which CurrentList gives null. Patch lists and cameras are
// kept in two copies, and the low bit of the draw slot picks the one to draw. Types are layered by
// z order: the first is opaque and fills each patch, the later ones blend over it through masks.
// Shadow depth uses the scene it is handed, while water and baking go to helper objects.
ORB::LuaFloat g_fBakedBlendStart("gx.BakedBlendStart", nullptr, 200.0f, false);
ORB::LuaInt g_nRenderTerrainSplats("gx.RenderTerrainSplats", nullptr, 1, false);
// Nonzero stops the splat pass after its first layer, the same effect as setting
// "gx.RenderTerrainSplats" to 0.
ORB::LuaInt g_nTerrainIsoRender("gx.TerrainIsoRender", nullptr, 0, false);

static ORB::LuaInt g_nRenderTerrainBaked("gx.RenderTerrainBaked", nullptr, 1, false);
static ORB::LuaInt g_nRenderTerrainBakedLOD("gx.RenderTerrainBakedLOD", nullptr, 1, false);
static ORB::LuaInt g_nTerrainTexture("gx.TerrainTexture", nullptr, 1, false);
// A type's normal map has its streaming priority raised when the type's own importance is at least
// this value; the specular variable below works the same way. With 0, a type of importance 0 still
// qualifies.
static ORB::LuaInt g_nTerrainNormalmapImportance("gx.TerrainNormalmapImportance", nullptr, 0, false);
static ORB::LuaInt g_nTerrainSpecularmapImportance("gx.TerrainSpecularmapImportance", nullptr, 0, false);
// Upper limit of the priority UpdateTexturePriorities computes, so a patch right at the camera
// cannot ask for an unbounded size.
static ORB::LuaInt g_nTerrainTexturePriority("gx.TerrainTexturePriority", nullptr, 2048, false);
static ORB::LuaInt g_nSortPatches("gx.SortPatches", nullptr, 1, false);

namespace {

constexpr int32_t kTexDiffuse = 0, kTexNormal = 1, kTexSpecular = 2, kTexEnv = 3, kTexSelfIllum = 4;
constexpr const char* kErrorPlaceholder = "CommonAssets/System/error.tga";
// Counts the type texture ids held by all renderers together. Each valid id taken adds one and
// each id given back subtracts one, so a new place that fills m_anIds must keep the two in step.
std::atomic<int32_t> g_nTypeTextures{0};

// Comparing with the combined mask demands both bits; a plain nonzero test would also let through
// patches that carry just one of them.
bool Drawable(const TerrainPatch& p)
{
    return (p.m_uFlags & (kPatchSelected | kPatchFromTree)) == (kPatchSelected | kPatchFromTree);
}

// Rounds up to a power of two: 1024 stays 1024, 1025 becomes 2048, and 0 is first lifted to 1. The
// input must not exceed 2^31, beyond which std::bit_ceil has no result that fits.
uint32_t NextPow2(uint32_t v)
{
    return std::bit_ceil(std::max(v, 1u));
}

const ORB::TerrainTypeDef* TypeDef(int32_t nType)
{
    return &ORB::GetTerrainTypeDef(nType);
}

void UnbindShader(Shader* pShader)
{
    if (pShader)
        pShader->UnbindTextures();
}

// Draws one patch with the shader: the LOD pool block nEntry (with its skirts when bSkirted), or,
// for nEntry -1, the single patch's near buffer hNear as stream 1 over the strip indices, which
// are bound here when hStrip is not -1.
void DrawTerrainPatch(Shader* pShader, int32_t nEntry, bool bSkirted, int32_t hNear, int32_t hStrip)
{
    RenderDevice& dev = *g_pRenderDevice;
    if (nEntry != -1) {
        // The pool path binds and unbinds its own streams around the draw, so the caller has to
        // set just the vertex declaration. The index count must match the skirt choice given to
        // BindLodBlock.
        BindLodBlock(nEntry, bSkirted);
        pShader->Apply();
        dev.DrawIndexed(kPrimTriangleList, bSkirted ? kLodSkirtedIndices : kLodInnerIndices, 0, 0, 1);
        UnbindPatchStreams();
        return;
    }
    // Stream 1 holds 4 bytes per vertex for this one patch. Stream 0, the grid shared by the
    // patches, must already have been bound by the calling pass.
    dev.SetVertexBuffer(1, hNear, 0, 4);
    if (hStrip != -1)
        dev.SetIndexBuffer(hStrip, kIndex16);
    pShader->Apply();
    dev.DrawIndexed(kPrimTriangleStrip, kPatchStripIndices, 0, 0, 1);
}

}  // namespace

// Builds in dependency order: masks and patch geometry first, then the type tables, the pool and
// its contents, and last the baker, which receives this renderer. A null terrain gives zero
// columns and rows, so the patch loops do nothing.
TerrainRenderer::TerrainRenderer(ORB::Terrain* pTerrain, TerrainQuadTree* pTree)
    : StatsSender(500), m_pTerrain(pTerrain), m_pTree(pTree)
{
    m_nGridOffset = g_nGridOffset.m_nValue;
    m_nTypes = ORB::GetTerrainTypeCount();
    // A patch covers 16 tiles, and the integer division drops the closing vertex: 1025 vertices
    // give 64 patches.
    m_nColumns = pTerrain ? pTerrain->GetHMapWidth() / 16 : 0;
    m_nRows = pTerrain ? pTerrain->GetHMapHeight() / 16 : 0;

    CreateLayerMasks(pTerrain, m_nTypes);
    if (pTerrain && pTerrain->m_pHeightMap && pTerrain->GetHMapWidth() >= 2) {
        CreatePatchGeometry(pTerrain);
        m_bGeometry = true;
    }

    m_Types.assign(size_t(m_nTypes), TerrainTypeTextures{});
    // Layer k draws the type of draw rank k; the rank of a type is its record's z order.
    m_LayerOrder.assign(size_t(m_nTypes), 0);
    std::vector<std::pair<int32_t, int32_t>> ranks;
    for (int32_t t = 0; t < m_nTypes; ++t)
        ranks.emplace_back(ORB::GetTerrainTypeDef(t).z_order, t);
    // The sort must be stable so that types of equal z order keep their table order. Z orders 5,
    // 1, 5 for types 0, 1, 2 give the layer order 1, 0, 2.
    std::stable_sort(ranks.begin(), ranks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int32_t k = 0; k < m_nTypes; ++k)
        m_LayerOrder[size_t(k)] = ranks[size_t(k)].second;

    // The pool holds the blocks of size 16 first, then 8, 4 and 2. For 64 x 64 patches that is 16,
    // 64, 256 and 1024 blocks, so the bases are 0, 16, 80 and 336 and the pool has 1360 entries.
    // GetLodPoolEntry and FillLodTables both rely on this layout.
    const int32_t n16 = (m_nColumns / 16) * (m_nRows / 16), n8 = (m_nColumns / 8) * (m_nRows / 8);
    const int32_t n4 = (m_nColumns / 4) * (m_nRows / 4), n2 = (m_nColumns / 2) * (m_nRows / 2);
    m_anLodBase[0] = 0;
    m_anLodBase[1] = n16;
    m_anLodBase[2] = n16 + n8;
    m_anLodBase[3] = n16 + n8 + n4;
    if (g_nBuildTerrainLOD.m_nValue && g_pRenderDevice && GetPatchGeometry().m_nRefs > 0)
        m_nLodBytes += CreateLodPool(n16 + n8 + n4 + n2);

    // Each patch gets its layer data, and its near buffer is marked stale, before the coarse
    // blocks are filled.
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c) {
            RebuildPatchLayers(c, r);
            InvalidateNearPatch(c, r);
        }
    if (g_nBuildTerrainLOD.m_nValue)
        FillLodTables();

    // Heights are scaled by 2.55 while x and y keep their scale. PatchWorld copies this matrix and
    // replaces the translation, so the scale set here reaches each patch drawn.
    m_afTransform[0] = 1.0f;
    m_afTransform[5] = 1.0f;
    m_afTransform[10] = 2.55f;
    m_afTransform[15] = 1.0f;
    if (g_pTextureManager) {
        m_nNoise = g_pTextureManager->GetTexture("Textures/Misc/noise64.dds", kResidencyAsync);
        m_nPattern = g_pTextureManager->GetTexture("Textures/Overlays/pattern.dds", kResidencyAsync);
        g_pTextureManager->GetDeviceTexture(m_nNoise);
        g_pTextureManager->GetDeviceTexture(m_nPattern);
    }
    m_pBaker = std::make_unique<TerrainBaker>(pTerrain, this);
    RecreateExplorationFog();
}

// Gives back what the constructor took, along with the water renderer that is made on first use.
// Patch geometry is released on the m_bGeometry mark alone, so a renderer built without a height
// map does not undo a creation it never made.
TerrainRenderer::~TerrainRenderer()
{
    m_Fog.Release();
    m_Influence.Release();
    ReleaseInfluenceTexture();
    GetExplorationMask()->ReleaseTexture();
    m_pWater.reset();
    ReleaseTypeTextures();
    m_Types.clear();
    m_pBaker.reset();
    ReleaseOcclusionMap();
    ReleaseLayerMasks();
    ReleaseLodPool();
    m_nLodBytes = 0;
    // The terrain may be gone already (a realm is deleted before its scene): only what the
    // renderer holds is released.
    if (m_bGeometry)
        ReleasePatchGeometry();
    if (g_pTextureManager) {
        g_pTextureManager->ReleaseAndReset(m_nNoise);
        g_pTextureManager->ReleaseAndReset(m_nPattern);
    }
    ClearTerrainShaderCache();
}

int32_t TerrainRenderer::GetTypeTextureCount()
{
    return g_nTypeTextures.load();
}

// Each id becomes -1 once it is returned, so a second call, such as the destructor after a reload,
// finds nothing left to release. The count falls even when the texture manager is already gone.
void TerrainRenderer::ReleaseTypeTextures()
{
    // Every id held goes back, environment and self-illumination included.
    for (TerrainTypeTextures& t : m_Types)
        for (int32_t& nId : t.m_anIds)
            if (nId != -1) {
                if (g_pTextureManager)
                    g_pTextureManager->ReleaseTexture(nId);
                nId = -1;
                g_nTypeTextures.fetch_sub(1);
            }
}

// Returns the old ids first and then refills each record from its type definition. The constructor
// leaves the records empty, so types have no textures until this has run.
void TerrainRenderer::ReloadTypeTextures()
{
    ReleaseTypeTextures();
    for (int32_t i = 0; i < m_nTypes; ++i) {
        ORB::TakeTerrainRemapChanged(i);
        TerrainTypeTextures& t = m_Types[size_t(i)];
        // Starting from a fresh record also clears the map-picture mark, so a pre-drawn type
        // fetches its map pictures again at the next priority update.
        t = TerrainTypeTextures{};
        const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(i);
        const std::string* apNames[5] = {&def.diffuse, &def.normal, &def.specular, &def.envmap, &def.selfillum};
        for (int32_t k = 0; k < 5 && g_pTextureManager; ++k) {
            if (apNames[k]->empty())
                continue;
            const char* szName = apNames[k]->c_str();
            if (!TAV::FS::Exists(szName)) {
                g_LogGX.PrintfOnce("Terrain type \"%s\": texture \"%s\" is missing; the error placeholder stands in\n",
                                   def.name.c_str(), szName);
                szName = kErrorPlaceholder;
            }
            // Only a valid id is counted, because ReleaseTypeTextures subtracts one just for ids
            // other than -1.
            t.m_anIds[k] = g_pTextureManager->GetTexture(szName, kResidencyDynamic);
            if (t.m_anIds[k] != -1)
                g_nTypeTextures.fetch_add(1);
        }
        // Tiling is held between 0 and 40. A value of 0 is legal and makes UpdateTexturePriorities
        // pass over the type unless it is pre-drawn.
        t.m_fTiling = std::clamp(def.tiles, 0.0f, 40.0f);
        t.m_bPreDrawn = def.PreDrawnTerrain;
        // The packed colour has alpha in the top byte, then red, green and blue, and is stored as
        // red, green, blue, alpha. 0x80FF4000 becomes about 1.0, 0.251, 0.0, 0.502.
        const uint32_t c = uint32_t(def.specular_color);
        t.m_afSpecular[0] = float((c >> 16) & 0xFF) / 255.0f;
        t.m_afSpecular[1] = float((c >> 8) & 0xFF) / 255.0f;
        t.m_afSpecular[2] = float(c & 0xFF) / 255.0f;
        t.m_afSpecular[3] = float((c >> 24) & 0xFF) / 255.0f;
        t.m_bLoaded = 1;
    }
    // The baker is told last, when the records already hold their new ids.
    if (m_pBaker)
        m_pBaker->ReloadDiffuseTable();
}

void TerrainRenderer::ApplyLayerMaskBox(const TAV::Box& box)
{
    RebuildLayersInBox(box);
}

void TerrainRenderer::DropPatchGeometry(const TAV::Box& box)
{
    if (GetPatchGeometry().m_nRefs <= 0)
        return;
    // The layout is handed on only while the pool has entries; without a pool a null pointer goes
    // in its place.
    LodPoolLayout layout(m_pTerrain);
    InvalidateNearPatches(LodPoolSize() ? &layout : nullptr, box);
}

// Blocks of one size are numbered row by row, and any patch inside a block leads to the same
// entry. With 64 x 64 patches, size 4 at column 8, row 12 gives 80 + 3 * 16 + 2 = 130. A size
// without a pool level returns -1, which callers must check before using the entry.
int32_t TerrainRenderer::GetLodPoolEntry(int32_t nSize, int32_t nCol, int32_t nRow) const
{
    const int32_t l = LodPoolLayout::Level(nSize);
    if (l < 0)
        return -1;
    return m_anLodBase[l] + (nRow / nSize) * (m_nColumns / nSize) + nCol / nSize;
}

// Visits the patches row by row and fills a block for each size that starts there. The running
// count per size yields the same numbers as GetLodPoolEntry, so a change to the visiting order
// would separate the two.
void TerrainRenderer::FillLodTables()
{
    int32_t an[4] = {0, 0, 0, 0};  // sizes 16, 8, 4, 2
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c) {
            // Sizes are tried from 2 up to 16. If a block does not start here or does not fit the
            // map, no larger one can, so the loop may stop. Column 4, row 0 starts blocks of 2 and
            // 4 but not of 8.
            for (int32_t l = 3; l >= 0; --l) {
                const int32_t s = 16 >> l;
                if (r % s || c % s || r + s > m_nRows || c + s > m_nColumns)
                    break;
                FillLodBlock(m_pTerrain, r, m_anLodBase[l] + an[l]++, c, s);
            }
        }
}

// Covers the case where coarse blocks were switched off at construction: the pool is created now,
// with the same entry count the constructor would have used, and then filled. An existing pool is
// kept and just refilled.
void TerrainRenderer::RecreateLOD()
{
    RecreateExplorationFog();
    if (!g_nBuildTerrainLOD.m_nValue)
        return;
    if (LodPoolSize() == 0 && g_pRenderDevice && GetPatchGeometry().m_nRefs > 0) {
        const int32_t n = m_anLodBase[3] + (m_nColumns / 2) * (m_nRows / 2);
        m_nLodBytes += CreateLodPool(n);
    }
    FillLodTables();
}

void TerrainRenderer::RecreateExplorationFog()
{
    m_Fog.Recreate(m_pTerrain);
}

// Takes the level of the first patch in the current list as the level for the whole view, or 0
// when there is no view, patch or scene. The value is in the units of GetPatchWaterLevel, which
// LegacyInfluencePass multiplies by 0.01 to get metres.
float TerrainRenderer::FirstPatchWaterLevel() const
{
    const std::vector<TerrainPatch>* pList = CurrentList();
    if (!pList || pList->empty() || !g_pTerrainScene)
        return 0.0f;
    const TerrainPatch& p = pList->front();
    return float(static_cast<TerrainScene*>(g_pTerrainScene)->GetPatchWaterLevel(p.m_nCol, p.m_nRow));
}

void TerrainRenderer::RenderExplorationFog()
{
    m_Fog.Render(FirstPatchWaterLevel());
}

void TerrainRenderer::RenderLegacyInfluence()
{
    if (!g_nRenderTerrain.m_nValue || !g_pRenderDevice || !m_pTree || GetPatchGeometry().m_nRefs <= 0 || !CurrentList())
        return;
    RenderDevice& dev = *g_pRenderDevice;
    // The overlay repeats the terrain's own surface, so a tiny negative bias pulls it in front to
    // keep the two from flickering. The bias must go back to 0 afterwards or later draws would
    // inherit it.
    dev.SetDepthBias(-0.000001f, kKeepFloat);
    LegacyInfluencePass(false);
    LegacyInfluencePass(true);
    dev.SetDepthBias(0.0f, kKeepFloat);
}

// Draws the influence overlay over single patches, or over pool blocks when bLod is set. Both
// variants share the parameters and differ in shader, vertex streams and the source of the water
// level.
void TerrainRenderer::LegacyInfluencePass(bool bLod)
{
    int32_t hGrid = -1, hRamp = -1, nValue = 0;
    bool abFlags[3] = {};
    GetInfluenceTexture(&hGrid, &hRamp, &abFlags[0], &abFlags[1], &abFlags[2], &nValue);
    if (!g_nShowInfluenceGrid.m_nValue || !(g_nGridMode.m_nValue & 1) || hGrid < 0)
        return;
    // Requested once per shader cache and kept.
    static Shader* s_apLegacy[2] = {};
    static const IShaderCache* s_apCache[2] = {};
    static bool s_abRequested[2] = {};
    // The request is repeated when the device has a different shader cache, since the kept pointer
    // belongs to the old one. A failed request is remembered too, so a missing shader is not asked
    // for on each frame.
    if (!s_abRequested[bLod ? 1 : 0] || s_apCache[bLod ? 1 : 0] != g_pRenderDevice->GetShaderCache()) {
        s_abRequested[bLod ? 1 : 0] = true;
        s_apCache[bLod ? 1 : 0] = g_pRenderDevice->GetShaderCache();
        s_apLegacy[bLod ? 1 : 0] = nullptr;
        if (IShaderCache* pCache = g_pRenderDevice->GetShaderCache()) {
            ShaderKey key;
            ShaderKey::Parse(bLod ? "|LOD|RENDER_INFLUENCE" : "|BAKED|RENDER_INFLUENCE", key);
            Shader* pShader = pCache->GetShader(g_idTerrainMiscEffect, &key, true);
            if (pShader && !pShader->GetShaderData())
                pShader->SetShaderData(new InfShaderData());
            s_apLegacy[bLod ? 1 : 0] = pShader;
        }
    }
    Shader* pShader = s_apLegacy[bLod ? 1 : 0];
    if (!pShader || !pShader->EnsureLoaded())
        return;
    auto* pData = dynamic_cast<InfShaderData*>(pShader->GetShaderData());
    if (!pData)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const PatchGeometry& g = GetPatchGeometry();
    const int32_t* h = pData->m_aHandles;
    SetTerrainTexture(pShader, h[InfShaderData::kGridTexture], hGrid);
    SetTerrainTexture(pShader, h[InfShaderData::kPaletteTexture], hRamp);
    dev.SetSamplerFilter(0, abFlags[0] ? 0 : 5);
    if (g_pTextureManager && m_nPattern != -1 && g_pTextureManager->GetTextureFormat(m_nPattern) != -1)
        SetTerrainTexture(pShader, h[InfShaderData::kPatternTexture], g_pTextureManager->GetDeviceTexture(m_nPattern));
    pShader->BindFrameParameters();
    // Raises or lowers the waterline with the motion intensity: 0 gives -0.255, 50 gives 0 and 100
    // gives 0.255. The factor 255 * 0.01 is the same 2.55 that scales the terrain heights.
    const float fWaterRaise = (float(g_nWaterMotionIntensity.m_nValue) * 0.002f - 0.1f) * 255.0f * 0.01f;
    // The influence grid is addressed in steps of a third of a height-map vertex: a width of 1025
    // gives 1 / 3075. The lower limit of 1 avoids a division by zero.
    const float fInvW = 1.0f / float(std::max(m_pTerrain->GetHMapWidth() * 3, 1));
    const float fInvH = 1.0f / float(std::max(m_pTerrain->GetHMapHeight() * 3, 1));
    const auto* pScene = static_cast<TerrainScene*>(g_pTerrainScene);
    if (bLod) {
        dev.SetVertexDeclaration(g.m_hDeclPool);
    } else {
        dev.SetVertexDeclaration(g.m_hDeclPlain);
        dev.SetVertexBuffer(0, g.m_hGrid, 0, 8);
        dev.SetIndexBuffer(g.m_hStrip, kIndex16);
    }
    for (const TerrainPatch& p : *CurrentList()) {
        if ((p.m_uFlags & (kPatchSelected | kPatchFromTree)) != (kPatchSelected | kPatchFromTree))
            continue;
        // The conditional covers the whole test: the block variant skips sizes of 1 and below, the
        // near variant skips sizes above 1. No patch is therefore drawn by both.
        if (bLod ? p.m_nSize == 1 || p.m_nSize <= 0 : p.m_nSize > 1)
            continue;
        int32_t nEntry = -1, hNear = -1;
        if (bLod) {
            nEntry = GetLodPoolEntry(p.m_nSize, p.m_nCol, p.m_nRow);
            if (nEntry < 0)
                continue;
            ++m_Stats.m_anLod[p.m_nSize == 2 ? 0 : p.m_nSize == 4 ? 1 : p.m_nSize == 8 ? 2 : 3];
            if (!IsLodPoolIndex(nEntry))
                continue;
        } else if ((hNear = GetNearPatchBuffer(p.m_nCol, p.m_nRow)) == -1) {
            continue;
        }
        // Patches wholly under water show no influence unless the request asks for them.
        const int32_t nExponent = bLod ? std::countr_zero(uint32_t(p.m_nSize)) : 0;
        // The exponent is the block size as a power of two, 8 giving 3. The last argument asks for
        // the dry bit, so a block without a single dry cell is skipped.
        if (!abFlags[1] && !m_pTree->HasWaterInSlotBlock(p.m_nRow, p.m_nCol, nExponent, true))
            continue;
        float afWorld[16];
        PatchWorld(p.m_nCol, p.m_nRow, afWorld);
        // PatchWorld leaves the height translation at 0; the grid offset lifts the overlay by the
        // current setting.
        afWorld[14] = float(g_nGridOffset.m_nValue);
        pShader->BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
        SetTerrainVector(pShader, h[InfShaderData::kTexRemap], float(p.m_nCol) / float(std::max(m_nColumns, 1)),
                         float(p.m_nRow) / float(std::max(m_nRows, 1)), fInvW, fInvH);
        // A block uses the highest water level found within it, already in metres, while a single
        // patch converts its own level with the factor 0.01.
        float fLevel = 0.0f;  // metres
        if (pScene)
            fLevel = bLod ? pScene->GetMaxWaterLevel(p.m_nRow, p.m_nCol, nExponent)
                          : float(pScene->GetPatchWaterLevel(p.m_nCol, p.m_nRow)) * 0.01f;
        float fWater = fLevel + fWaterRaise;
        if (abFlags[1])
            fWater = -fWater;
        SetTerrainVector(pShader, h[InfShaderData::kWaterHeight], fWater, fWater, fWater, fWater);
        DrawTerrainPatch(pShader, nEntry, false, hNear, -1);
    }
    dev.SetSamplerFilter(0, 4);
    pShader->UnbindTextures();
    dev.SetIndexBuffer(-1, kIndex16);
    dev.SetVertexBuffer(0, -1, 0, 0);
    dev.SetVertexBuffer(1, -1, 0, 0);
}

void TerrainRenderer::RenderInfluence()
{
    const FrameConstants* pCurrent = CurrentFrameConstants();
    const float* pTarget = pCurrent ? pCurrent->m_vEyeAt : nullptr;
    m_Influence.Render(m_pTerrain, m_afTransform, FirstPatchWaterLevel(), PLAT::GetTickCount(), pTarget);
}

// Estimates how large each type's textures appear on screen and raises their priorities to match.
// It reads the splat distance that BeginView stores, so that must have been set before this runs.
void TerrainRenderer::UpdateTexturePriorities(TSceneDescr& scene)
{
    if (!g_pTextureManager || !g_pRenderDevice)
        return;
    const int32_t nParity = g_RenderFrame.m_nDrawSlot & 1;
    int32_t w = 0, h = 0;
    // The engine's main colour target: the frame's preparation may have any target bound.
    const int32_t hMain =
        g_pEngine && g_pEngine->m_hMainTarget >= 0 ? g_pEngine->m_hMainTarget : g_pRenderDevice->GetRenderTarget(0);
    g_pRenderDevice->GetRenderTargetSize(hMain, &w, &h);
    const float fCap = float(g_nTerrainTexturePriority.m_nValue);
    const int32_t nBase = m_pTerrain ? m_pTerrain->GetBaseLayer() : 0;
    // Held across the whole loop because priorities are raised and textures exchanged inside it.
    // The mutex is recursive, so a call made in the loop may take it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    for (const TerrainPatch& p : scene.m_Patches[nParity]) {
        // Unlike Drawable, this asks for the tree bit alone, so a patch without the selected bit
        // still raises priorities. Patches beyond the splat distance show no type textures and are
        // passed over.
        if (!(p.m_uFlags & kPatchFromTree) || p.m_fDist2 > m_fSplatDist2)
            continue;
        for (int32_t t = 0; t < m_nTypes; ++t) {
            // The base layer lies under every patch and is counted without looking for a mask.
            if (t != nBase && !HasLayerMask(p.m_nCol, p.m_nRow, t))
                continue;
            TerrainTypeTextures& tt = m_Types[size_t(t)];
            if (tt.m_bPreDrawn && !tt.m_bMapPictures)
                TakeMapPictures(tt);
            // A tiling of 0 asks for no size at all.
            if (tt.m_fTiling <= 0.0f && !tt.m_bPreDrawn)
                continue;
            // A pre-drawn type stretches one picture across the map, so a patch shows 16 tiles'
            // worth of it: 1 / 64 at 1025 vertices.
            const float fTiling = tt.m_bPreDrawn ? 16.0f / float(std::max(m_pTerrain->GetHMapWidth() - 1, 1)) : tt.m_fTiling;
            // Size falls with distance and with the root of the tiling. Tiling 1 at distance 100
            // on a target 1920 wide gives 34.64 / 100 * 1920, about 665; at distance 20 the result
            // of about 3325 is cut to the cap of 2048. Distances below 1 count as 1, which also
            // prevents a division by zero.
            const float p0 = std::min(std::sqrt(4800.0f / fTiling) * 0.5f / std::max(1.0f, std::sqrt(p.m_fDist2)) * float(w), fCap);
            const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(t);
            g_pTextureManager->RaiseSlotPriority(tt.m_anIds[kTexDiffuse], p0, 0);
            if (def.normalmap_importance >= g_nTerrainNormalmapImportance.m_nValue)
                g_pTextureManager->RaiseSlotPriority(tt.m_anIds[kTexNormal], p0 * 0.75f, 1);
            if (def.specularmap_importance >= g_nTerrainSpecularmapImportance.m_nValue)
                g_pTextureManager->RaiseSlotPriority(tt.m_anIds[kTexSpecular], p0 * 0.5f, 2);
        }
    }
}

// Replaces the diffuse, normal and specular ids of a pre-drawn type with the pictures in the
// realm's map folder. The mark is set even if a picture fails to load, so the attempt is not
// repeated until the type textures are reloaded.
void TerrainRenderer::TakeMapPictures(TerrainTypeTextures& tt)
{
    static const char* const s_aszNames[3] = {"terrain.diff.tga", "terrain.norm.tga", "terrain.gloss.tga"};
    const ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    const std::string sFolder = pRealm ? pRealm->m_mapPath : std::string();
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t nOld = tt.m_anIds[k];
        tt.m_anIds[k] = g_pTextureManager->GetTexture((sFolder + s_aszNames[k]).c_str(), kResidencyWhole);
        if (tt.m_anIds[k] != -1)
            g_nTypeTextures.fetch_add(1);
        // The old id goes back only after the new one is taken, so a texture that happens to be
        // both keeps a holder throughout.
        if (nOld != -1) {
            g_pTextureManager->ReleaseTexture(nOld);
            g_nTypeTextures.fetch_sub(1);
        }
    }
    tt.m_bMapPictures = 1;
}

void TerrainRenderer::BeginView(TSceneDescr& scene)
{
    m_pView = &scene;
    m_fSplatDist2 = g_fBakedBlendEnd.m_fValue * g_fBakedBlendEnd.m_fValue;
    // The baked pass has to begin one patch diagonal before the blend starts, so that a patch
    // reaching into the blend zone with just a corner is still covered. Start 200 and patch size
    // 48 give about 132. The limit at 0 matters because squaring a negative distance would turn it
    // into a positive one.
    const float fNear = std::max(0.0f, g_fBakedBlendStart.m_fValue - m_fPatchSize * 1.4142f);
    m_fBakedNearDist2 = fNear * fNear;
}

bool TerrainRenderer::IsReflection() const
{
    return m_pView && (m_pView->m_nFlags & kSceneReflection) != 0;
}

// Null outside a view, so callers test the pointer first. The list is the one belonging to the
// draw slot's parity, not the copy that may be in preparation.
std::vector<TerrainPatch>* TerrainRenderer::CurrentList() const
{
    return m_pView ? &m_pView->m_Patches[g_RenderFrame.m_nDrawSlot & 1] : nullptr;
}

// Writes 16 floats. A patch is 48 metres wide, so column 2, row 3 is placed at 96, 144 with height
// 0.
void TerrainRenderer::PatchWorld(int32_t nCol, int32_t nRow, float* pOut) const
{
    std::copy(m_afTransform, m_afTransform + 16, pOut);
    pOut[12] = float(nCol) * 48.0f;
    pOut[13] = float(nRow) * 48.0f;
    pOut[14] = 0.0f;
}

// Fills in the camera position, then a scale and an offset, so that distance * scale + offset runs
// from 0 at the blend start to 1 at its end. Start 200 and end 300 give 0.01 and -2, hence 0.5 at
// distance 250.
void TerrainRenderer::BakedBlend(float* pOut, bool bLodPass) const
{
    const int32_t nParity = g_RenderFrame.m_nDrawSlot & 1;
    pOut[0] = m_pView ? m_pView->m_afCameraParity[nParity][0] : 0.0f;
    pOut[1] = m_pView ? m_pView->m_afCameraParity[nParity][1] : 0.0f;
    const float fStart = g_fBakedBlendStart.m_fValue, fEnd = g_fBakedBlendEnd.m_fValue;
    // Scale 0 and offset 1 make the weight 1 at any distance. Reflections need this because they
    // draw no splats that the baked texture could fade into.
    if ((bLodPass && IsReflection()) || (!bLodPass && fEnd == 0.0f)) {
        pOut[2] = 0.0f;
        pOut[3] = 1.0f;
        return;
    }
    pOut[2] = fEnd != fStart ? 1.0f / (fEnd - fStart) : 0.0f;
    pOut[3] = -fStart * pOut[2];
}

void TerrainRenderer::Render(int32_t nPass)
{
    std::vector<TerrainPatch>* pList = CurrentList();
    if (!g_nRenderTerrain.m_nValue || !pList || !g_pRenderDevice || GetPatchGeometry().m_nRefs <= 0)
        return;
    // With the nearest patches drawn first, the depth test can reject hidden pixels of those
    // behind. The sort changes the view's own list, so later readers such as FirstPatchWaterLevel
    // see the new order.
    if (g_nSortPatches.m_nValue)
        std::sort(pList->begin(), pList->end(),
                  [](const TerrainPatch& a, const TerrainPatch& b) { return a.m_fDist2 < b.m_fDist2; });
    if (g_nUseBakedTerrain.m_nValue && IsReflection()) {
        BakedPass(nPass, false);
        BakedPass(nPass, true);
        return;
    }
    // Without baked terrain the splats must cover all distances, since nothing else would draw the
    // far patches. Otherwise they end at the splat distance and the baked passes follow, blending
    // over the near ground.
    SplatPass(g_nUseBakedTerrain.m_nValue == 0, nPass);
    if (g_nUseBakedTerrain.m_nValue) {
        BakedPass(nPass, false);
        BakedPass(nPass, true);
    }
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, kCmpLessEqual, 1);
}

// Selects the type's shader and sets its textures. ppCurrent carries the bound shader from patch
// to patch so that it is exchanged only on a change, and it becomes null when no shader exists,
// which the caller must check before drawing.
void TerrainRenderer::BindTypeShader(int32_t nType, Shader** ppCurrent, bool bFirstLayer, int32_t nPass)
{
    Shader* pShader = GetTerrainShader(TypeDef(nType), bFirstLayer ? 0 : kTerrainSplat, nPass);
    if (pShader != *ppCurrent) {
        UnbindShader(*ppCurrent);
        if (pShader)
            pShader->EnsureLoaded();
        *ppCurrent = pShader;
    }
    if (!pShader)
        return;
    pShader->BindFrameParameters();
    auto* pData = dynamic_cast<TeShaderData*>(pShader->GetShaderData());
    if (!pData || !g_pTextureManager)
        return;
    const int32_t* h = pData->m_aHandles;
    const TerrainTypeTextures& t = m_Types[size_t(nType)];
    auto tex = [&](int32_t nHandle, int32_t nId) {
        if (nHandle)
            SetTerrainTexture(pShader, nHandle, g_pTextureManager->GetDeviceTexture(nId));
    };
    tex(h[TeShaderData::kDiffuseMap], t.m_anIds[kTexDiffuse]);
    tex(h[TeShaderData::kNormalMap], t.m_anIds[kTexNormal]);
    // A shader that has a gloss map slot reads the specular texture; one without it gets the
    // type's constant specular colour instead.
    if (h[TeShaderData::kGlossMap])
        tex(h[TeShaderData::kGlossMap], t.m_anIds[kTexSpecular]);
    else
        SetTerrainVector(pShader, h[TeShaderData::kSpecularColor], t.m_afSpecular[0], t.m_afSpecular[1],
                         t.m_afSpecular[2], t.m_afSpecular[3]);
    if (h[TeShaderData::kAOMap] && GetTerrainAOTexture() != -1)
        SetTerrainTexture(pShader, h[TeShaderData::kAOMap], GetTerrainAOTexture());
    tex(h[TeShaderData::kEnvMap], t.m_anIds[kTexEnv]);
    tex(h[TeShaderData::kSIMap], t.m_anIds[kTexSelfIllum]);
}

// Draws layer by layer with the patches in the inner loop, since each layer blends over the result
// of those below it. Swapping the loops would keep the order within a patch but change shader and
// blend state far more often.
void TerrainRenderer::SplatPass(bool bAllDistances, int32_t nPass)
{
    if (!g_nTerrainTexture.m_nValue || !g_nRenderTerrainNear.m_nValue || m_fSplatDist2 == 0.0f || m_nTypes <= 0)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const PatchGeometry& g = GetPatchGeometry();
    std::vector<TerrainPatch>& list = *CurrentList();
    dev.SetVertexDeclaration(g.m_hDeclTextured);
    dev.SetVertexBuffer(0, g.m_hGridUV, 0, 16);
    dev.SetIndexBuffer(g.m_hStrip, kIndex16);
    // Masks and layer index lists are looked up throughout the pass, so the lock stays held until
    // it ends to keep them from changing between lookup and draw.
    std::lock_guard<std::mutex> lock(GetLayerMaskLock());
    float afBlend[4];
    BakedBlend(afBlend, false);
    const float fInvWorld = 1.0f / (float(std::max(m_pTerrain->GetMapWidth(), 1)) * 0.01f);
    const float fPw = float(NextPow2(uint32_t(std::max(m_pTerrain->GetTMapWidth(), 1))));
    const float fPh = float(NextPow2(uint32_t(std::max(m_pTerrain->GetTMapHeight(), 1))));
    // Remembers the bound index buffer, because some layers use their own list. The shared strip
    // is then bound again only where a list has replaced it.
    int32_t hBoundIndices = g.m_hStrip;
    for (int32_t k = 0; k < m_nTypes; ++k) {
        const int32_t t = m_LayerOrder[size_t(k)];
        const bool bFirst = k == 0;
        Shader* pCurrent = nullptr;
        // An unnamed type (an unused table entry) draws nothing.
        if (!ORB::GetTerrainTypeDef(t).name.empty()) {
            if (bFirst)
                dev.SetBlendState(0, -1, -1, -1, 0);
            else
                dev.SetBlendState(1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 0);
            // Only the first layer writes depth. Later layers draw the same surface again and pass
            // because the compare accepts equal depth.
            dev.SetDepthState(1, kCmpLessEqual, bFirst ? 1 : 0);
            const TerrainTypeTextures& tt = m_Types[size_t(t)];
            const float sx = tt.m_bPreDrawn ? 16.0f / float(std::max(m_pTerrain->GetHMapWidth() - 1, 1)) : tt.m_fTiling;
            const float sy = tt.m_bPreDrawn ? 16.0f / float(std::max(m_pTerrain->GetHMapHeight() - 1, 1)) : tt.m_fTiling;
            const float fAngle = float(tt.m_nRotation) * 3.14159265f / 180.0f;
            for (const TerrainPatch& p : list) {
                if (!Drawable(p) || p.m_nSize > 1 || !(bAllDistances || p.m_fDist2 < m_fSplatDist2))
                    continue;
                // The first layer needs no mask: it is the opaque ground that the others blend
                // onto.
                if (!bFirst && !HasLayerMask(p.m_nCol, p.m_nRow, t))
                    continue;
                const int32_t hNear = GetNearPatchBuffer(p.m_nCol, p.m_nRow);
                if (hNear == -1)
                    continue;
                dev.SetVertexBuffer(1, hNear, 0, 4);
                BindTypeShader(t, &pCurrent, bFirst, nPass);
                if (!pCurrent)
                    continue;
                float afWorld[16];
                PatchWorld(p.m_nCol, p.m_nRow, afWorld);
                pCurrent->BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
                auto* pData = dynamic_cast<TeShaderData*>(pCurrent->GetShaderData());
                if (pData) {
                    const int32_t* h = pData->m_aHandles;
                    // The half added to the position points at the centre of a mask texel rather
                    // than its edge. Column 2 on a 1024-wide layout gives 32.5 / 1024, about
                    // 0.0317. Dividing the tiling by 48 turns repeats per patch into repeats per
                    // metre.
                    SetTerrainVector(pCurrent, h[TeShaderData::kPatchInfo], (float(p.m_nCol * 16) + 0.5f) / fPw,
                                     (float(p.m_nRow * 16) + 0.5f) / fPh, sx / 48.0f, sy / 48.0f);
                    SetTerrainVector(pCurrent, h[TeShaderData::kInvWorldSize], fInvWorld, fInvWorld, 0.0f, 0.0f);
                    SetTerrainVector(pCurrent, h[TeShaderData::kAngleInfo], float(p.m_nCol) * 48.0f,
                                     float(p.m_nRow) * 48.0f, std::cos(fAngle), std::sin(fAngle));
                    SetTerrainVector(pCurrent, h[TeShaderData::kBakedData], afBlend[0], afBlend[1], afBlend[2], afBlend[3]);
                    if (h[TeShaderData::kNoiseMap] && g_pTextureManager)
                        SetTerrainTexture(pCurrent, h[TeShaderData::kNoiseMap], g_pTextureManager->GetDeviceTexture(m_nNoise));
                    if (!bFirst) {
                        TextureRemap remap;
                        const int32_t hAtlas = GetLayerMaskRemap(p.m_nCol, p.m_nRow, t, &remap);
                        SetTerrainTexture(pCurrent, h[TeShaderData::kSplatMap], hAtlas);
                        SetTerrainVector(pCurrent, h[TeShaderData::kSplatRemap], remap.m_fUOffset, remap.m_fVOffset,
                                         remap.m_fUScale, remap.m_fVScale);
                    }
                }
                pCurrent->Apply();
                int32_t hList = -1, nCount = 0;
                // When a list exists for this type and patch, it is drawn in place of the full
                // strip. The first layer, and any layer without a list, falls back to the strip.
                if (!bFirst && GetLayerIndices(p.m_nCol, p.m_nRow, t, &hList, &nCount)) {
                    dev.SetIndexBuffer(hList, kIndex16);
                    hBoundIndices = hList;
                    dev.DrawIndexed(kPrimTriangleList, nCount, 0, 0, 1);
                } else {
                    if (hBoundIndices != g.m_hStrip) {
                        dev.SetIndexBuffer(g.m_hStrip, kIndex16);
                        hBoundIndices = g.m_hStrip;
                    }
                    dev.DrawIndexed(kPrimTriangleStrip, kPatchStripIndices, 0, 0, 1);
                }
            }
        }
        UnbindShader(pCurrent);
        if (g_nTerrainIsoRender.m_nValue || !g_nRenderTerrainSplats.m_nValue)
            break;
    }
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, kCmpLessEqual, 1);
    dev.SetVertexBuffer(0, -1, 0, 0);
}

// Draws the baked texture over single patches, or over pool blocks when bLod is set. Without a
// baked texture it draws nothing. Render calls it once for each form.
void TerrainRenderer::BakedPass(int32_t nPass, bool bLod)
{
    // The near pass draws the single patches from their own vertex buffers, the LOD pass the
    // larger patches from the LOD pool.
    const int32_t hBaked = GetBakedTexture();
    if (!(bLod ? g_nRenderTerrainBakedLOD : g_nRenderTerrainBaked).m_nValue || hBaked == -1)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const PatchGeometry& g = GetPatchGeometry();
    if (bLod) {
        dev.SetVertexDeclaration(g.m_hDeclPool);
    } else {
        dev.SetVertexDeclaration(g.m_hDeclPlain);
        dev.SetVertexBuffer(0, g.m_hGrid, 0, 8);
        dev.SetBlendState(-1, kBlendSrcAlpha, kBlendInvSrcAlpha, -1, 0);
    }
    const bool bReflection = IsReflection();
    float afBlend[4];
    BakedBlend(afBlend, bLod);
    const float fInvWorld = 1.0f / (float(std::max(m_pTerrain->GetMapWidth(), 1)) * 0.01f);
    // The constants of a newly bound shader, each pass in its own order.
    auto bindConstants = [&](Shader* pShader, const int32_t* h) {
        auto blend = [&] { SetTerrainVector(pShader, h[TeShaderData::kBakedData], afBlend[0], afBlend[1], afBlend[2], afBlend[3]); };
        auto noise = [&] {
            if (h[TeShaderData::kNoiseMap] && g_pTextureManager)
                SetTerrainTexture(pShader, h[TeShaderData::kNoiseMap], g_pTextureManager->GetDeviceTexture(m_nNoise));
        };
        if (bLod)
            blend();
        SetTerrainVector(pShader, h[TeShaderData::kInvWorldSize], fInvWorld, fInvWorld, 0.0f, 0.0f);
        if (!bLod)
            blend();
        // The baked picture takes the place of a type's diffuse map, so one texture serves the
        // whole map.
        SetTerrainTexture(pShader, h[TeShaderData::kDiffuseMap], hBaked);
        if (!bLod)
            noise();
        else if (g_pTerrainScene)
            SetTerrainTexture(pShader, h[TeShaderData::kNormalMap], static_cast<TerrainScene*>(g_pTerrainScene)->GetNormalMap());
        if (GetTerrainAOTexture() != -1)
            SetTerrainTexture(pShader, h[TeShaderData::kAOMap], GetTerrainAOTexture());
        if (bLod)
            noise();
    };
    Shader* pCurrent = nullptr;
    for (const TerrainPatch& p : *CurrentList()) {
        if (bLod ? (p.m_uFlags & (kPatchSelected | kPatchFromTree)) != (kPatchSelected | kPatchFromTree)
                 : !(p.m_uFlags & kPatchSelected))
            continue;
        // Patches entirely within the splat range are left to the splat pass. A reflection has no
        // splat pass, so there the near patches must be drawn here too.
        if (p.m_fDist2 < m_fBakedNearDist2 && !bReflection)
            continue;
        if (bLod ? p.m_nSize == 1 : p.m_nSize > 1 || !(p.m_uFlags & kPatchFromTree))
            continue;
        int32_t nEntry = -1;
        if (bLod) {
            nEntry = GetLodPoolEntry(p.m_nSize, p.m_nCol, p.m_nRow);
            if (nEntry < 0)
                continue;
            // Statistics count sizes 2, 4, 8 and 16 at indices 0 to 3, the reverse of the pool
            // levels, which start at 16. Report relies on this order.
            const int32_t l = p.m_nSize == 2 ? 0 : p.m_nSize == 4 ? 1 : p.m_nSize == 8 ? 2 : 3;
            ++m_Stats.m_anLod[l];
            if (!IsLodPoolIndex(nEntry))
                continue;
        }
        Shader* pShader = GetTerrainShader(nullptr, bLod ? kTerrainLOD | kTerrainBaked : kTerrainBaked, nPass);
        if (!pShader)
            continue;
        // These constants do not depend on the patch, so they are set once per shader change; the
        // world matrix below follows for each patch.
        if (pShader != pCurrent) {
            UnbindShader(pCurrent);
            pShader->EnsureLoaded();
            pCurrent = pShader;
            if (auto* pData = dynamic_cast<TeShaderData*>(pShader->GetShaderData()))
                bindConstants(pShader, pData->m_aHandles);
            pShader->BindFrameParameters();
        }
        float afWorld[16];
        PatchWorld(p.m_nCol, p.m_nRow, afWorld);
        pCurrent->BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
        const int32_t hNear = bLod ? -1 : GetNearPatchBuffer(p.m_nCol, p.m_nRow);
        if (!bLod && hNear == -1)
            continue;
        // Skirts hang from a block's edges and hide the gaps that open beside a neighbour of
        // another detail level. For a near patch the entry is -1, so the strip and the patch's own
        // buffer are used instead.
        DrawTerrainPatch(pCurrent, nEntry, true, hNear, g.m_hStrip);
        ++m_Stats.m_nBaked;
    }
    UnbindShader(pCurrent);
    // The pool path has already unbound its streams after each draw, so only the near path has
    // bindings to clear.
    if (!bLod) {
        dev.SetIndexBuffer(-1, kIndex16);
        dev.SetVertexBuffer(0, -1, 0, 0);
    }
}

// Writes the depth of the single patches as seen from the light. It works on the scene it is given
// rather than on the view from BeginView, so it does not need one to be active.
void TerrainRenderer::RenderShadowDepth(TSceneDescr& scene, int32_t nCullMode)
{
    if (!g_nRenderTerrain.m_nValue || !g_nTerrainTexture.m_nValue || !g_pRenderDevice || GetPatchGeometry().m_nRefs <= 0)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    if (IShadowBias* pBias = GetShadowBias()) {
        const ShadowBiasClass& c = pBias->GetClass(1);
        dev.SetDepthBias(c.m_fSSDB, c.m_fSSSB);
    }
    // The map's depth is written whatever the pass before left set (a mask pass reads depth only).
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, kCmpLessEqual, 1);
    const PatchGeometry& g = GetPatchGeometry();
    dev.SetVertexDeclaration(g.m_hDeclTextured);
    dev.SetVertexBuffer(0, g.m_hGridUV, 0, 16);
    dev.SetIndexBuffer(g.m_hStrip, kIndex16);
    Shader* pShader = GetTerrainShadowShader();
    if (pShader) {
        pShader->EnsureLoaded();
        pShader->BindFrameParameters();
        // The shadow scene's light camera, as the casters of its queue get it: devices whose
        // frame parameters live in a constant buffer bind no per-program copy of them.
        const int32_t nParity = g_RenderFrame.m_nDrawSlot & 1;
        // GetParameter gives 0 for a name the shader does not have, and such a matrix is not set.
        if (pShader->m_pProgram) {
            if (const int32_t h = pShader->GetParameter("LightView"))
                pShader->m_pProgram->SetConstants(h, scene.m_mPassA[nParity].m, 4);
            if (const int32_t h = pShader->GetParameter("LightProjection"))
                pShader->m_pProgram->SetConstants(h, scene.m_mPassB[nParity].m, 4);
        }
        for (const TerrainPatch& p : scene.m_Patches[nParity]) {
            if (!Drawable(p) || p.m_nSize > 1)
                continue;
            const int32_t hNear = GetNearPatchBuffer(p.m_nCol, p.m_nRow);
            if (hNear == -1)
                continue;
            dev.SetVertexBuffer(1, hNear, 0, 4);
            float afWorld[16];
            PatchWorld(p.m_nCol, p.m_nRow, afWorld);
            pShader->BindObjectParameters(nullptr, afWorld, nullptr, nullptr, 0, 1.0f);
            pShader->Apply();
            // Set after Apply and for each patch, so the caller's cull mode is the one in force at
            // the draw.
            dev.SetCullMode(nCullMode);
            dev.DrawIndexed(kPrimTriangleStrip, kPatchStripIndices, 0, 0, 1);
        }
        pShader->UnbindTextures();
    }
    dev.SetDepthBias(0.0f, 0.0f);
    dev.SetIndexBuffer(-1, kIndex16);
    dev.SetVertexBuffer(0, -1, 0, 0);
}

// Does nothing until water has been drawn once, since the water renderer is created on first use.
void TerrainRenderer::RebuildWaterGeometry(const TAV::Box& box)
{
    if (m_pWater)
        m_pWater->UpdateArea(box);
}

void TerrainRenderer::RenderWater()
{
    if (!m_pView || !m_pTree || !m_pTerrain || !m_pTerrain->m_pHeightMap || !g_nRenderWater.m_nValue)
        return;
    if (!m_pWater)
        m_pWater = std::make_unique<WaterRenderer>(m_pTree, m_pTerrain);
    // The clocks of the frame drawn; the build may already run the next one's.
    const int32_t nParity = g_RenderFrame.m_nDrawSlot & 1;
    const Engine* pEngine = g_pEngine;
    // Without an engine, the render frame time stands in for both the real and the game clock.
    const int64_t nReal = pEngine ? pEngine->m_nRealTime[nParity] : GetRenderFrameTime();
    m_pWater->Render(*m_pView, nParity, nReal, pEngine ? pEngine->m_nGameTime[nParity] : nReal);
}

// Needs neither an active view nor the water setting, unlike RenderWater, but creates the same
// water renderer if none exists yet.
void TerrainRenderer::RenderHorizon(int32_t nMode)
{
    if (!m_pTree || !m_pTerrain || !m_pTerrain->m_pHeightMap)
        return;
    // The sea beyond the edges shows whether or not the map's own water is in view.
    if (!m_pWater)
        m_pWater = std::make_unique<WaterRenderer>(m_pTree, m_pTerrain);
    m_pWater->RenderHorizon(nMode, GetRenderFrameTime());
}

void TerrainRenderer::SetSkyCubemap(const char* szPath)
{
    if (m_pWater)
        m_pWater->SetSkyCubemap(szPath);
}

// Must come after the view's passes: it clears the view, so CurrentList is null from then on and
// the passes return early.
void TerrainRenderer::AccumulateStats()
{
    if (std::vector<TerrainPatch>* pList = CurrentList()) {
        m_Stats.m_nVisible += int32_t(pList->size());
        for (const TerrainPatch& p : *pList)
            if ((p.m_uFlags & (kPatchFromTree | kPatchNear)) == (kPatchFromTree | kPatchNear))
                ++m_Stats.m_nShadow;
    }
    m_pView = nullptr;
}

// Writes averages per frame, in whole numbers, and resets the counters it consumed. Level 0
// reports and clears the visible count alone, so the other counters go on adding up until a higher
// level is asked for.
uint32_t TerrainRenderer::Report(float /*fElapsed*/, uint32_t uFrames, int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    const int32_t nFrames = int32_t(uFrames);
    auto avg = [nFrames](int32_t n) { return nFrames > 0 ? n / nFrames : 0; };
    int nWritten = 0;
    if (nLevel <= 0) {
        if (g_nStatsTerrain.m_nValue)
            nWritten = std::snprintf(szBuffer, uSize, "Terrain: %d patches visible\n", avg(m_Stats.m_nVisible));
        m_Stats.m_nVisible = 0;
        // snprintf returns the length the full text would need, so a result of uSize or more means
        // it was cut; the buffer size is then reported as written.
        if (nWritten < 0 || uint32_t(nWritten) >= uSize)
            return uSize;
        return uint32_t(nWritten);
    }
    const int32_t nVisible = avg(m_Stats.m_nVisible), nBaked = avg(m_Stats.m_nBaked), nShadow = avg(m_Stats.m_nShadow);
    // With no visible patches the share is given as 100 percent, which avoids a division by zero.
    const int32_t nShare = nVisible ? nBaked * 100 / nVisible : 100;
    const int32_t l2 = avg(m_Stats.m_anLod[0]), l4 = avg(m_Stats.m_anLod[1]), l8 = avg(m_Stats.m_anLod[2]),
                  l16 = avg(m_Stats.m_anLod[3]);
    const LayerMaskState s = GetLayerMaskState();
    const std::string sMemory = FormatByteSize(m_nLodBytes + s.m_nAtlasBytes + s.m_nPoolBytes);
    nWritten = std::snprintf(szBuffer, uSize, "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n",
                             nVisible, nShadow, nBaked, nShare, sMemory.c_str());
    if (nWritten >= 0 && uint32_t(nWritten) < uSize && nLevel >= 2) {
        // A block of size s replaces s * s patches with one draw, saving s * s - 1: 3, 15, 63 and
        // 255. Two blocks of 4 and one of 16 save 30 + 255 = 285.
        const int32_t nSaved = 3 * l2 + 15 * l4 + 63 * l8 + 255 * l16;
        const float fCam[2] = {m_pView ? m_pView->m_afCamera[0] : 0.0f, m_pView ? m_pView->m_afCamera[1] : 0.0f};
        const int n = std::snprintf(
            szBuffer + nWritten, uSize - uint32_t(nWritten),
            "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
            "    Type tex: %d  Splat tex: %d(%s)\n    Splat IB: %s\n    Water vb: %d Kb, Water ib: %d Kb\n",
            l2, l4, l8, l16, nSaved, LodPoolSize(), double(m_nLodBytes) / 1048576.0, GetTypeTextureCount(), s.m_nAtlases,
            FormatByteSize(s.m_nAtlasBytes).c_str(), FormatLayerIndexStats(fCam[0], fCam[1]).c_str(), 0, 0);
        nWritten = n < 0 ? -1 : nWritten + n;
    }
    m_Stats = TerrainFrameStats{};
    if (nWritten < 0 || uint32_t(nWritten) >= uSize)
        return uSize;
    return uint32_t(nWritten);
}

// Band patches lie outside the patch grid and carry their own box. For others the box follows from
// the grid at 4800 units per patch: column 2, row 1, size 2 spans 9600, 4800 to 19200, 14400. Both
// heights are nInvalidZ, so callers must not read a height range from it.
TAV::Box TerrainRenderer::GetPatchBox(const TerrainPatch& p)
{
    if (p.m_uFlags & kPatchBand)
        return TAV::Box({p.m_aBox[0], p.m_aBox[1], p.m_aBox[2]}, {p.m_aBox[3], p.m_aBox[4], p.m_aBox[5]});
    return TAV::Box({p.m_nCol * 4800, p.m_nRow * 4800, TAV::nInvalidZ},
                    {(p.m_nCol + p.m_nSize) * 4800, (p.m_nRow + p.m_nSize) * 4800, TAV::nInvalidZ});
}

void TerrainRenderer::BuildNearIndices(float fCameraX, float fCameraY)
{
    BuildNearLayerIndices(fCameraX, fCameraY);
}

// The GX:: prefix is needed: without it the name would find this method and call itself forever.
// The mask is a shared object that the renderer does not own.
ExplorationMask* TerrainRenderer::GetExplorationMask()
{
    return &GX::GetExplorationMask();
}

// Brings the device copies of the layer indices, exploration mask and influence texture up to
// date, so it belongs before the passes that draw with them.
void TerrainRenderer::PrepareFrame()
{
    UploadLayerIndices();
    GetExplorationMask()->Upload();
    UpdateInfluenceTexture();
    if (m_pBaker)
        m_pBaker->SaveBakedTexture();
}

void TerrainRenderer::PrepareBaking()
{
    if (m_pBaker)
        m_pBaker->Prepare();
}

void TerrainRenderer::ReleaseBaking()
{
    if (m_pBaker)
        m_pBaker->Release();
}

bool TerrainRenderer::TakeBakeTargetLost()
{
    return m_pBaker && m_pBaker->IsBakeTargetLost();
}

void TerrainRenderer::StartBake(const TAV::Box& box)
{
    if (m_pBaker)
        m_pBaker->BakeArea(box);
}

void TerrainRenderer::CommitStrokeRegion()
{
    if (m_pBaker)
        m_pBaker->CommitStrokeRegion();
}

// Without a baker the result is -1, which BakedPass takes as nothing to draw.
int32_t TerrainRenderer::GetBakedTexture()
{
    return m_pBaker ? m_pBaker->GetBakedTexture() : -1;
}

}  // namespace GX
