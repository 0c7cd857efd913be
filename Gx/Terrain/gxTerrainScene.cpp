// The terrain scene: the renderer's view of the current terrain (quad tree with its water pyramid, per-patch water levels, the normal map, the minimap image), its per-frame update from the terrain's dirty boxes and the per-view collection of map objects on CPU tasks.
#include "Gx/Terrain/gxTerrainScene.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Sky/gxBillboards.h"
#include "Gx/Terrain/gxTerrainBaking.h"
#include "Gx/Terrain/gxTerrainOcclusion.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainRenderer.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxWaterRenderer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

// These three switches are read again on every push, so a script's change takes effect with the
// next view that collects objects.
ORB::LuaInt g_nShowLightHelpers("gx.ShowLightHelpers", nullptr, 0, false);
ORB::LuaInt g_nRenderMapObjects("gx.RenderMapObjects", nullptr, 1, false);
ORB::LuaInt g_nRenderAlwaysRenderableObjects("gx.RenderAlwaysRenderableObjects", nullptr, 1, false);

// The terrain renderer's variables whose readers (passes, overlays, statistics) come with it, and
// those kept for the scripts only; the selection's own are in gxTerrainQuadTree.cpp.
ORB::LuaInt g_nTerrainNoiseNear("gx.TerrainNoiseNear", nullptr, 0, false);
ORB::LuaInt g_nGridOffset("gx.GridOffset", nullptr, 10, false);
ORB::LuaInt g_nRenderTerrainNear("gx.RenderTerrainNear", nullptr, 1, false);
ORB::LuaInt g_nGridMode("gx.GridMode", nullptr, 2, false);
ORB::LuaInt g_nGridLineThickness("gx.GridLineThickness", nullptr, 200, false);
ORB::LuaInt g_nGridVisibilityTransitionSpeed("gx.GridVisibilityTransitionSpeed", nullptr, 200, false);
ORB::LuaInt g_nGridVisibilityTransitionAcceleration("gx.GridVisibilityTransitionAcceleration", nullptr, 3000, false);
ORB::LuaInt g_nGridVisibilityTransitionArea("gx.GridVisibilityTransitionArea", nullptr, 1000, false);
ORB::LuaInt g_nGridInfluenceSelectorX("gx.GridInfluenceSelectorX", nullptr, 0, false);
ORB::LuaInt g_nGridInfluenceSelectorY("gx.GridInfluenceSelectorY", nullptr, 0, false);
ORB::LuaInt g_nExplorationFogDownsampling("gx.ExplorationFogDownsampling", nullptr, 4, false);
ORB::LuaInt g_nExplorationRTDownsampling("gx.ExplorationRTDownsampling", nullptr, 1, false);
ORB::LuaInt g_nStatsTerrain("gx.StatsTerrain", nullptr, 0, false);
ORB::LuaInt g_nTerrainAORes("gx.TerrainAORes", nullptr, 1024, false);

static ORB::LuaInt g_nUiTriggerSaveSplatmaps("gx.uiTriggerSaveSplatmaps", nullptr, 0, false);
static ORB::LuaInt g_nSplatFullCoef("gx.SplatFullCoef", nullptr, 80, false);
static ORB::LuaInt g_nSplatOptimize("gx.SplatOptimize", nullptr, 1, false);
static ORB::LuaInt g_nShoreRadius("gx.ShoreRadius", nullptr, 20, false);
static ORB::LuaInt g_nShoreSmooth("gx.ShoreSmooth", nullptr, 0, false);

const TAV::StrID g_idTerrainEffect("Terrain.fx");
const TAV::StrID g_idDeferredTerrainEffect("DL_Terrain.fx");
const TAV::StrID g_idTerrainMiscEffect("TerrainMisc.fx");

namespace {
// Raised through the functions below and lowered by TerrainScene::Update, which takes each flag
// with an exchange. Several raises between two updates therefore cost one refresh, and a raise
// that lands after the exchange waits for the next update.
std::atomic<bool> s_bInvalidateMinimap{false};
std::atomic<bool> s_bInvalidateExploration{false};

// The terrain of the realm's scene in a forward scene, and the seabed beyond the map's edges (a
// deferred scene draws both into its G-buffer).
class ForwardTerrainPass : public IDrawPass {
public:
    const char* GetName() const override { return "terrain"; }
    void Draw(const DrawPassArgs& args) override
    {
        Engine* pEngine = g_pEngine;
        if (!pEngine || !pEngine->m_pTerrainScene)
            return;
        // Pass 0 of the terrain comes first, then horizon mode 1, the seabed beyond the map's
        // edges. DrawWater asks for the horizon with mode 0 instead.
        pEngine->m_pTerrainScene->DrawTerrain(*args.m_pScene, 0);
        pEngine->m_pTerrainScene->DrawHorizon(*args.m_pScene, 1);
    }
};
ForwardTerrainPass s_ForwardTerrainPass;

// The water of the realm's scene, multisampled, and the overlays over the terrain that follow it.
class WaterPass : public IDrawPass {
public:
    const char* GetName() const override { return "water"; }
    void Draw(const DrawPassArgs& args) override
    {
        Engine* pEngine = g_pEngine;
        if (!pEngine || !pEngine->m_pTerrainScene || !g_pRenderDevice)
            return;
        // Multisampling is on for the water and the overlays alone, and every path that switches
        // it on also reaches the call that switches it off.
        g_pRenderDevice->SetMultisample(true);
        pEngine->m_pTerrainScene->DrawWater(*args.m_pScene, args.m_nParity & 1);
        // DrawOverlays is called on the concrete class, so the engine's scene pointer is cast
        // first. A scene of another type still gets its water but no overlays.
        if (auto* pTerrainScene = dynamic_cast<TerrainScene*>(pEngine->m_pTerrainScene))
            pTerrainScene->DrawOverlays(*args.m_pScene);
        g_pRenderDevice->SetMultisample(false);
    }
};
WaterPass s_WaterPass;
}  // namespace

// While no factory is set, or when the one set returns null, the constructor makes a plain
// TerrainRenderer.
TerrainWorldRendererFactory TerrainScene::s_pfnCreateWorldRenderer = nullptr;

void RaiseInvalidateMinimap()
{
    s_bInvalidateMinimap = true;
}

void RaiseInvalidateExploration()
{
    s_bInvalidateExploration = true;
}

bool IsMinimapInvalidated()
{
    return s_bInvalidateMinimap.load();
}

namespace {

// The water renderer of the current terrain scene, once its first water pass has made it.
const WaterRenderer* CurrentWaterRenderer()
{
    auto* pScene = dynamic_cast<TerrainScene*>(g_pTerrainScene);
    auto* pRenderer = pScene ? dynamic_cast<TerrainRenderer*>(pScene->GetRenderer()) : nullptr;
    return pRenderer ? pRenderer->GetWaterRenderer() : nullptr;
}

// Water objects take the current scene's wave frames, sky and flow map.
class SceneWaterMaps final : public IWaterMaps {
public:
    int32_t GetWaveMap(int32_t nTimeMs, bool bNormal) override
    {
        // Both ids start at -1, so that is the answer when there is no water renderer. The two
        // frames are fetched together and bNormal picks one.
        int32_t nColour = -1, nNormal = -1;
        if (const WaterRenderer* pWater = CurrentWaterRenderer())
            pWater->GetAnimationFrame(nTimeMs, &nColour, &nNormal);
        return bNormal ? nNormal : nColour;
    }
    int32_t GetSky() override
    {
        return DeviceTextureOf(CurrentWaterRenderer() ? CurrentWaterRenderer()->GetSkyCubemap() : -1);
    }
    int32_t GetCurrent() override
    {
        return DeviceTextureOf(CurrentWaterRenderer() ? CurrentWaterRenderer()->GetWaterCurrent() : -1);
    }
};

class TerrainSceneRenderer final : public ITerrainRenderer {
public:
    ITerrainFrame* CreateFrame(ORB::Terrain* pTerrain, ORB::IMap* pMap) override
    {
        // The constructor also makes the new scene the current one by setting g_pTerrainScene.
        // Nothing in this file deletes the returned object; that is left to whoever asked for it.
        return new TerrainScene(pTerrain, pMap);
    }
    void RenderShadowDepth(TSceneDescr& scene, int32_t nCullMode) override
    {
        if (auto* pScene = dynamic_cast<TerrainScene*>(g_pTerrainScene))
            pScene->RenderShadowDepth(scene, nCullMode);
    }
};

// The engine's factory and selection, and the terrain's visibility grid.
class TerrainObjectCollection final : public IObjectCollection {
public:
    bool IsHidden(int32_t x, int32_t y, int32_t z) override { return TerrainScene::IsHiddenFromWater(x, y, z); }
};

}  // namespace

// Hooks the terrain into the engine by registering two draw passes, three renderer services and
// the occlusion callback. The registered objects have static storage, since the registries keep
// plain pointers to them, and a second call would hand over the same instances.
void InstallTerrainScene()
{
    // The engine's forward terrain and water steps draw the terrain and the water of the realm's
    // scene.
    GetDrawPasses().Register(DrawStep::ForwardTerrain, &s_ForwardTerrainPass);
    GetDrawPasses().Register(DrawStep::Water, &s_WaterPass);
    // A realm's scene, and the current scene's terrain patches in the sun's and the lights'
    // shadow maps.
    static TerrainSceneRenderer s_terrain;
    GetRendererServices().SetTerrain(&s_terrain);
    // Reflection passes leave out objects far from any water.
    static TerrainObjectCollection s_collection;
    GetRendererServices().SetObjectCollection(&s_collection);
    static SceneWaterMaps s_waterMaps;
    GetRendererServices().SetWaterMaps(&s_waterMaps);
    // The billboard refresh hands over the box where objects changed; the map lives with the
    // terrain renderer, which releases it.
    Billboards::SetTerrainOcclusionHook([](bool bChanged, const TAV::Box& box) {
        // The hook outlives any one terrain, so it looks for a current scene on each call and does
        // nothing between maps.
        if (g_pTerrainScene)
            UpdateOcclusionMap(bChanged, box);
    });
}

// Samples the height of the exploration fog at a point of the map. The result is 0 until the water
// renderer exists, which is after the first water draw, and also when there is no terrain or no
// mask.
float TerrainScene::GetSurfaceOffset(const TAV::Point& pt) const
{
    if (!m_pRenderer || !m_pRenderer->HasWaterRenderer() || !m_pTerrain)
        return 0.0f;
    const ExplorationMask* pMask = m_pRenderer->GetExplorationMask();
    return pMask ? pMask->SampleFogHeight(float(pt.x), float(pt.y), m_pTerrain->m_nHMapWidth, m_pTerrain->m_nHMapHeight)
                 : 0.0f;
}

bool TerrainScene::IsHiddenFromWater(int32_t x, int32_t y, int32_t /*z*/)
{
    const auto* pScene = dynamic_cast<const TerrainScene*>(g_pTerrainScene);
    // Without a current terrain scene nothing counts as hidden, so reflections keep all objects.
    // With one, the quad tree's water lookup decides from x and y alone.
    return pScene && !pScene->m_pQuadTree->HasWaterAt(x, y);
}

namespace {

constexpr int32_t kSceneTile = ORB::Terrain::HTILE_SIZE;
constexpr int32_t kSceneWaterCell = ORB::Terrain::WTILE_SIZE;
constexpr int32_t kMaxPatchObjects = 8192;
constexpr int32_t kObjectsPerShare = 1500;  // objects worth waking a worker for
constexpr int32_t kPrefetchObjects = 8;     // visits ahead
constexpr uint32_t kSceneAllPlanes = 0xfffffff;
constexpr uint32_t kRequiredMain = 0x1000009;     // root, visible, live
constexpr uint32_t kRequiredShadow = 0x1010009;   // and casts a shadow
constexpr uint32_t kRequiredLight = 0x800000;
constexpr uint32_t kFarOnly = 0x2;                // far patches: only objects that want it
constexpr float kFarPatchDist2 = 30625.0f;        // 175 m
constexpr uint32_t kPassHelpers = 0x1000;
constexpr uint32_t kPassLightHelpers = 0x2000;
constexpr uint32_t kPassPreciseSelection = 0x4000;

// Asks for the first two cache lines at p (null asks for nothing).
inline void PrefetchLines(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    if (p) {
        __builtin_prefetch(p);
        __builtin_prefetch(static_cast<const char*>(p) + 64);
    }
#else
    (void)p;
#endif
}

// Integer division rounded up for either sign. 7 / 3 becomes (7 + 2) / 3 = 3, while -7 / 3 uses
// the plain division, which already truncates toward zero and gives -2.
int32_t SceneCeilDiv(int32_t a, int32_t b) { return a <= 0 ? a / b : (a + b - 1) / b; }

// The debug-helper switches of other units, found by name once (they live as long as the process).
const char* const kHelperVars[] = {"gx.ShowSurfaces",     "gx.ShowCollisions",         "gx.ShowWalk",
                                   "gx.ShowBuildSurfaces", "gx.ShowBlockPass",          "gx.ShowSelectionCollisions",
                                   "gx.RenderBSpheres",   "gx.RenderOBBs",             "gx.DecalsRenderBoxes",
                                   "gx.ParticlesRenderBSpheres"};
constexpr size_t kHelperCount = sizeof(kHelperVars) / sizeof(kHelperVars[0]);

const ORB::LuaInt* FindInt(const char* szName)
{
    // Gives null both for an unknown name and for a variable that is not an integer, so users of
    // the result test the pointer before reading it.
    return dynamic_cast<const ORB::LuaInt*>(ORB::FindLuaVar(szName));
}

struct HelperSwitches {
    const ORB::LuaInt* m_apHelpers[kHelperCount];
    const ORB::LuaInt* m_pPreciseSelection;
    HelperSwitches()
    {
        for (size_t i = 0; i < kHelperCount; ++i)
            m_apHelpers[i] = FindInt(kHelperVars[i]);
        m_pPreciseSelection = FindInt("gx.EnablePreciseSelection");
    }
};

const HelperSwitches& Switches()
{
    // The names are looked up on the first call only. A variable that is not registered by then
    // stays null in the table for the rest of the process.
    static const HelperSwitches s_Switches;
    return s_Switches;
}

// A normal-map texel: dry mask, then the unit normal's x, y and z, each as trunc((c + 1) x 127).
uint32_t PackNormal(float nx, float ny, float nz, bool bDry)
{
    // Dry fills the top byte, x, y and z follow downwards. Straight up, (0, 0, 1), packs as 127,
    // 127, 254, that is 0x7F7FFE, or 0xFF7F7FFE when dry. A component of 0 is stored as 127, which
    // is the amount the mip step subtracts to decode it.
    return (bDry ? 0xFF000000u : 0u) | uint32_t(int32_t((nx + 1.0f) * 127.0f)) << 16 |
           uint32_t(int32_t((ny + 1.0f) * 127.0f)) << 8 | uint32_t(int32_t((nz + 1.0f) * 127.0f));
}

}  // namespace

TerrainPushContext::TerrainPushContext()
{
    // The task points into its own enclosing object, so a context must stay at the address where
    // it was made and must not be copied.
    m_AlwaysTask.m_pParams = &m_Params;
}

// Builds the quad tree before the renderer, because the renderer's constructor receives it. Water
// levels, normal map storage and baking follow, then the dirty boxes already waiting on the
// terrain are taken. Without a height map of at least 2 x 2 samples the patch counts are left
// alone and no levels are computed from it.
TerrainScene::TerrainScene(ORB::Terrain* pTerrain, ORB::IMap* pMap) : m_pTerrain(pTerrain), m_pMap(pMap)
{
    m_pPush = new TerrainPushContext();
    m_pQuadTree = new TerrainQuadTree(pTerrain);
    if (s_pfnCreateWorldRenderer)
        m_pRenderer = s_pfnCreateWorldRenderer(pTerrain, m_pQuadTree);
    if (!m_pRenderer)
        m_pRenderer = std::make_unique<TerrainRenderer>(pTerrain, m_pQuadTree);
    m_pRenderer->ReloadTypeTextures();
    m_bRendererRefreshRequested = false;

    if (pTerrain && pTerrain->m_pHeightMap && pTerrain->GetHMapWidth() >= 2 && pTerrain->GetHMapHeight() >= 2) {
        // A patch covers 16 height samples each way, and the division drops a remainder: 257
        // samples give 16 patches.
        m_nPatchesAcross = pTerrain->GetHMapWidth() / 16;
        m_nPatchesDown = pTerrain->GetHMapHeight() / 16;
    }
    m_WaterLevels.assign(size_t(m_nPatchesAcross) * size_t(m_nPatchesDown), 0);
    ComputeWaterLevels(WholeMap());

    CreateNormalMap();
    m_pRenderer->PrepareBaking();

    if (pTerrain && pMap) {
        // Taking the box also consumes it, so the changes gathered before the scene existed are
        // applied here and the first update sees only newer ones.
        ApplyHeightChange(pTerrain->TakeHeightDirtyBox());
        const TAV::Box types = pTerrain->TakeTypeDirtyBox();
        if (!types.IsEmpty())
            m_pRenderer->ApplyLayerMaskBox(types);
    }
    m_bRebakeRequested = false;
    // CreateNormalMap only allocates zeroed texels. This request makes the first update compute
    // the normals of the whole map.
    m_bNormalMapRefreshRequested = true;
    g_pTerrainScene = this;
}

TerrainScene::~TerrainScene()
{
    // A newer scene may have taken over the global pointer already, as each constructor sets it.
    // Only a scene that is still current clears it.
    if (g_pTerrainScene == this)
        g_pTerrainScene = nullptr;
    m_pRenderer->ReleaseBaking();
    if (m_hNormalMap != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(m_hNormalMap);
    m_hNormalMap = -1;
    if (m_pPush) {
        delete m_pPush;
        m_pPush = nullptr;
    }
    delete m_pQuadTree;
    m_pQuadTree = nullptr;
    m_pRenderer.reset();
    m_WaterLevels.clear();
    if (m_nMinimap != -1 && g_pTextureManager)
        g_pTextureManager->ReleaseTexture(m_nMinimap);
    m_nMinimap = -1;
}

TAV::Box TerrainScene::WholeMap() const
{
    // Whole-map boxes carry no z, so whole-map tests downstream recognise them.
    const int32_t w = m_pTerrain ? m_pTerrain->GetMapWidth() : 0, h = m_pTerrain ? m_pTerrain->GetMapHeight() : 0;
    return TAV::Box({0, 0, TAV::nInvalidZ}, {w, h, TAV::nInvalidZ});
}

void TerrainScene::Update()
{
    // Without a session the time is 0, which never passes the start limit below, so a requested
    // full re-bake stays pending.
    Update(ORB::g_pGameSession ? ORB::g_pGameSession->GetGameTime() : 0);
}

// Gathers everything that changed since the last call into two boxes, one to bake and one for the
// normal map, and does each job at most once at the end. The order matters: the stroke commit must
// come before the type box is taken, and the quad tree, water levels and layer masks are brought
// up to date before StartBake and UpdateNormalMap run.
void TerrainScene::Update(int32_t nGameTimeMs)
{
    TAV::Box bake, normals;
    auto add = [](TAV::Box& to, const TAV::Box& box) {
        if (box.IsEmpty())
            return;
        if (to.IsEmpty())
            to = box;
        else
            to.AddBox(box);
    };

    if (m_bRecreateLODRequested.exchange(false))
        m_pRenderer->RecreateLOD();
    // 1. An editor stroke ended: what it baked quickly comes back as a type change, baked below.
    if (TakeTerrainEditorStrokeCommit())
        m_pRenderer->CommitStrokeRegion();
    // 2. Full re-bake, at most once per 1001 ms of game time and not in the first 500 ms.
    if (m_bRebakeRequested.load() && nGameTimeMs - m_nLastRebakeMs >= kRebakeIntervalMs && nGameTimeMs > kRebakeStartMs) {
        bake = WholeMap();
        m_bRebakeRequested = false;
        m_nLastRebakeMs = nGameTimeMs;
    } else if (m_pRenderer->TakeBakeTargetLost()) {
        bake = WholeMap();
        m_bRebakeRequested = false;
        m_nLastRebakeMs = nGameTimeMs;
    }
    // 3. Full normal-map refresh.
    if (m_bNormalMapRefreshRequested.exchange(false))
        normals = WholeMap();
    // 4. Minimap image.
    if (s_bInvalidateMinimap.exchange(false)) {
        // The old image is released before the file is looked for. If the file does not exist the
        // id stays -1 and the minimap has no texture until the next invalidation.
        if (m_nMinimap != -1 && g_pTextureManager)
            g_pTextureManager->ReleaseTexture(m_nMinimap);
        m_nMinimap = -1;
        if (g_pTextureManager && TAV::FS::Exists("memoryscreenshot/minimap.tga"))
            m_nMinimap = g_pTextureManager->GetTexture("memoryscreenshot/minimap.tga", 0);
    }
    // 5. Exploration fog resources.
    if (s_bInvalidateExploration.exchange(false))
        m_pRenderer->RebuildExplorationFog();
    if (m_pTerrain) {
        // 6. Height changes.
        const TAV::Box heights = m_pTerrain->TakeHeightDirtyBox();
        if (!heights.IsEmpty()) {
            // Height changes feed the normal map only; type changes feed the bake. A height box is
            // united with a whole-map refresh that may already be waiting in the same update.
            add(normals, heights);
            ApplyHeightChange(heights);
        }
        // 7. Type changes.
        const TAV::Box types = m_pTerrain->TakeTypeDirtyBox();
        if (!types.IsEmpty()) {
            add(bake, types);
            m_pRenderer->ApplyLayerMaskBox(types);
        }
    }
    // 8. Baking.
    if (!bake.IsEmpty() && g_nUseBakedTerrain.m_nValue && IsInsideMap(bake.min.x, bake.min.y, bake.max.x, bake.max.y))
        m_pRenderer->StartBake(bake);
    // 9. Normal map.
    if (!normals.IsEmpty())
        UpdateNormalMap(normals);
}

// Everything derived from heights is renewed for the box: the tree's heights and water pyramid,
// the per-patch water levels, then the renderer's patch and water geometry. The normal map is not
// among them, so Update adds the box to its own list before calling this.
void TerrainScene::ApplyHeightChange(const TAV::Box& box)
{
    if (box.IsEmpty())
        return;
    m_pQuadTree->UpdateHeights(box);
    m_pQuadTree->BuildWaterPyramid(box);
    ComputeWaterLevels(box);
    m_pRenderer->DropPatchGeometry(box);
    m_pRenderer->RebuildWaterGeometry(box);
}

void TerrainScene::ApplyTypeChange(const TAV::Box& box)
{
    if (!box.IsEmpty())
        m_pRenderer->ApplyLayerMaskBox(box);
}

void TerrainScene::ConsumeRendererRefresh()
{
    // The exchange lowers the flag before the reload, so a request raised while the textures load
    // leads to another reload next frame.
    if (m_bRendererRefreshRequested.exchange(false))
        m_pRenderer->ReloadTypeTextures();
}

void TerrainScene::RecreateLOD()
{
    // The scripts ask from their own thread; the tables are device buffers, rebuilt on the render
    // thread by the next update.
    m_bRecreateLODRequested = true;
}

void TerrainScene::RenderInfluence()
{
    // Only the influence overlay follows the terrain switch. The exploration fog is drawn even
    // with the terrain switched off.
    if (g_nRenderTerrain.m_nValue)
        m_pRenderer->RenderInfluence();
    m_pRenderer->RenderExplorationFog();
}

void TerrainScene::PrepareFrame(int32_t nGameTimeMs, float fCameraX, float fCameraY)
{
    // Update goes first so that patch geometry made stale by a height change is dropped before the
    // patches near the camera are streamed.
    Update(nGameTimeMs);
    ConsumeRendererRefresh();
    StreamNearPatches(fCameraX, fCameraY, m_pTerrain);
    m_pRenderer->PrepareFrame();
}

void TerrainScene::DrawTerrain(TSceneDescr& scene, int32_t nPass)
{
    m_pRenderer->BeginView(scene);
    m_pRenderer->Render(nPass);
    // Statistics are gathered for the main view only, so shadow and reflection views do not add to
    // the counts.
    if (scene.m_nFlags & kSceneMain)
        m_pRenderer->AccumulateStats();
}

void TerrainScene::DrawWater(TSceneDescr& scene, int32_t nParity)
{
    // Visibility is what UpdateWaterVisibility last stored for this parity, so that must have run
    // for the view first. The water to the horizon has its own condition and can be drawn even
    // when no patch shows water.
    if (IsWaterVisible(nParity)) {
        m_pRenderer->BeginView(scene);
        m_pRenderer->RenderWater();
    }
    if (IsHorizonWaterReady(GetRenderSwitches().m_bWaterReflection))
        DrawHorizon(scene, 0);
}

void TerrainScene::DrawHorizon(TSceneDescr& /*scene*/, int32_t nMode)
{
    m_pRenderer->RenderHorizon(nMode);
}

void TerrainScene::DrawOverlays(TSceneDescr& scene)
{
    m_pRenderer->BeginView(scene);
    m_pRenderer->RenderLegacyInfluence();
    RenderInfluence();
}

// Fills the view's patch list for one parity. Normally the quad tree does it; a map whose tree has
// no patches gets a single band record over its full size, so that PushMapObjects still finds its
// objects. PushPatchTask::Collect reads the record's own box because of the band flag.
void TerrainScene::SelectPatches(TSceneDescr& scene, int32_t nParity)
{
    if (m_pQuadTree->GetPatchesAcross() > 0 || !m_pMap) {
        m_pQuadTree->SelectPatches(scene, nParity);
        // Near indices are built around the main camera alone. Other views draw with the set the
        // main view left.
        if (scene.m_nFlags & kSceneMain)
            m_pRenderer->BuildNearIndices(scene.m_afCameraParity[nParity & 1][0], scene.m_afCameraParity[nParity & 1][1]);
        return;
    }
    std::vector<TerrainPatch>& list = scene.m_Patches[nParity & 1];
    list.clear();
    const TAV::Point size = m_pMap->GetSize();
    TerrainPatch rec;
    rec.m_uFlags = kPatchBand;
    rec.m_uPlaneMask = kSceneAllPlanes;
    const int32_t aBox[6] = {0, 0, TAV::nInvalidZ, size.x, size.y, TAV::nInvalidZ};
    std::copy(aBox, aBox + 6, rec.m_aBox);
    list.push_back(rec);
}

// The dominant water surface of every patch the box meets, by a majority vote over the 9 x 9
// water samples where the water stands above the ground.
void TerrainScene::ComputeWaterLevels(const TAV::Box& box)
{
    // An empty table means there are no patches, and this test is also what keeps a null terrain
    // from being dereferenced below.
    if (m_WaterLevels.empty() || box.IsEmpty())
        return;
    const ORB::Terrain& t = *m_pTerrain;
    const bool bWater = t.m_pWaterHeightMap && t.GetWMapWidth() >= 2 && t.GetWMapHeight() >= 2;
    const int32_t c0 = std::max(box.min.x / kPatchUnits, 0), r0 = std::max(box.min.y / kPatchUnits, 0);
    // The box's maximum is exclusive: one that ends exactly on a patch border does not touch the
    // next patch. The limits are clamped to the table, so a box reaching past the map is cut off.
    const int32_t c1 = std::min((box.max.x - 1) / kPatchUnits, m_nPatchesAcross - 1);
    const int32_t r1 = std::min((box.max.y - 1) / kPatchUnits, m_nPatchesDown - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            int32_t nCandidate = 0, nCount = 0;
            for (int32_t j = 0; j < 9 && bWater; ++j)
                for (int32_t i = 0; i < 9; ++i) {
                    const TAV::Point pt(c * kPatchUnits + i * kSceneWaterCell, r * kPatchUnits + j * kSceneWaterCell, 0);
                    const int32_t w = ORB::SampleHeightMap(pt, kSceneWaterCell, t.m_pWaterHeightMap, t.GetWMapWidth(),
                                                           t.GetWMapHeight());
                    const int32_t h =
                        ORB::SampleHeightMap(pt, kSceneTile, t.m_pHeightMap, t.GetHMapWidth(), t.GetHMapHeight());
                    // Samples where the ground reaches or covers the water have no vote, so a
                    // patch without visible water ends with 0, the value that means no water.
                    if (h >= w)
                        continue;
                    // A matching sample strengthens the candidate and a differing one weakens it,
                    // or replaces it once the count is used up. Samples of 300, 300, 250 set 300,
                    // raise the count to 1, lower it to 0 and leave 300. A level held by more than
                    // half of the voting samples wins; without such a majority the result depends
                    // on the order of the samples.
                    if (w == nCandidate)
                        ++nCount;
                    else if (nCount <= 0)
                        nCandidate = w;
                    else
                        --nCount;
                }
            m_WaterLevels[size_t(r * m_nPatchesAcross + c)] = nCandidate;
        }
}

int32_t TerrainScene::GetPatchWaterLevel(int32_t nCol, int32_t nRow) const
{
    // Places outside the map read as 0, the same as a dry patch, so callers can pass a selected
    // block that reaches over the edge.
    if (nCol < 0 || nRow < 0 || nCol >= m_nPatchesAcross || nRow >= m_nPatchesDown)
        return 0;
    return m_WaterLevels[size_t(nRow * m_nPatchesAcross + nCol)];
}

float TerrainScene::GetMaxWaterLevel(int32_t nRow, int32_t nCol, int32_t nLevel) const
{
    // The block is 2 to the power of nLevel patches on a side, cut at the map's edge. Level 2 at
    // row 4, column 8 covers rows 4 to 7 and columns 8 to 11. The maximum starts at 0, so levels
    // below zero never show in the result, and a stored 350 is returned as 3.5.
    const int32_t n = nLevel > 0 ? 1 << std::min(nLevel, 16) : 1;
    int32_t nMax = 0;
    for (int32_t r = nRow; r < std::min(nRow + n, m_nPatchesDown); ++r)
        for (int32_t c = nCol; c < std::min(nCol + n, m_nPatchesAcross); ++c)
            nMax = std::max(nMax, GetPatchWaterLevel(c, r));
    return float(nMax) * 0.01f;
}

void TerrainScene::UpdateWaterVisibility(const TSceneDescr& scene, int32_t nParity)
{
    const int32_t p = nParity & 1;
    // NAN marks the level as unset, and both values are reset first, so a view without water does
    // not keep the previous view's answer.
    m_abWaterVisible[p] = 0;
    m_afVisibleLevel[p] = NAN;
    // The level of the visible water nearest the camera is the one its reflection mirrors in.
    float fBestDist2 = 0.0f;
    for (const TerrainPatch& rec : scene.m_Patches[p]) {
        // Unselected records are skipped, and so are those no nearer than the best found so far,
        // which saves scanning their patches.
        if (!(rec.m_uFlags & kPatchSelected) || (m_abWaterVisible[p] && rec.m_fDist2 >= fBestDist2))
            continue;
        for (int32_t r = rec.m_nRow; r < rec.m_nRow + rec.m_nSize; ++r)
            for (int32_t c = rec.m_nCol; c < rec.m_nCol + rec.m_nSize; ++c) {
                const int32_t nLevel = GetPatchWaterLevel(c, r);
                // The water must also lie at or below the view's height limit. All patches of one
                // record share its distance, so the first one that qualifies decides the record's
                // level.
                if (nLevel != 0 && float(nLevel) * 0.01f <= scene.m_afWaterHeightLimit[p] &&
                    (!m_abWaterVisible[p] || rec.m_fDist2 < fBestDist2)) {
                    m_abWaterVisible[p] = 1;
                    m_afVisibleLevel[p] = float(nLevel) * 0.01f;
                    fBestDist2 = rec.m_fDist2;
                }
            }
    }
}

bool TerrainScene::GetVisibleWaterLevel(int32_t nParity, float& fLevel) const
{
    const int32_t p = nParity & 1;
    // On false fLevel is left untouched, so the caller must look at the result before using it.
    if (!m_abWaterVisible[p] || std::isnan(m_afVisibleLevel[p]))
        return false;
    fLevel = m_afVisibleLevel[p];
    return true;
}

int32_t TerrainScene::GetMinimapTexture() const
{
    return DeviceTextureOf(m_nMinimap);
}

bool TerrainScene::IsInsideMap(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
{
    const int32_t w = m_pTerrain ? m_pTerrain->GetMapWidth() : 0, h = m_pTerrain ? m_pTerrain->GetMapHeight() : 0;
    // The minimum must lie inside and the maximum may equal the size, so the full map counts as
    // inside while a box of zero width does not.
    return 0 <= x0 && x0 < x1 && x1 <= w && 0 <= y0 && y0 < y1 && y1 <= h;
}

bool TerrainScene::IsObjectInRange(ORB::GameObject* pObject, const TAV::Point& pt, int32_t nRadius, int32_t nLimit)
{
    // A radius of zero or less means no limit and accepts every object without looking at it.
    // After that, a limit larger than the radius rejects them all.
    if (nRadius <= 0)
        return true;
    if (nLimit > nRadius)
        return false;
    // Squares are taken in 64 bits because map distances overflow 32: 50000 squared is 2500000000.
    // The test gives up after each axis, so the ground height is asked only for objects already
    // inside the circle. The border itself is outside: radius 5 with offsets 3 and 4 gives 25,
    // which is not less than 25.
    const int64_t r2 = int64_t(nRadius) * nRadius;
    const int64_t dx = int64_t(pObject->m_ptPos.x) - pt.x;
    int64_t d2 = dx * dx;
    if (d2 >= r2)
        return false;
    const int64_t dy = int64_t(pObject->m_ptPos.y) - pt.y;
    d2 += dy * dy;
    if (d2 >= r2)
        return false;
    const int64_t dz = int64_t(pObject->GetGroundZ()) - pt.z;
    return d2 + dz * dz < r2;
}

// ---- Normal map ----

void TerrainScene::CreateNormalMap()
{
    // The level list stays empty on this path, and UpdateNormalMap takes that as the sign that
    // there is nothing to update.
    if (!m_pTerrain || m_pTerrain->GetHMapWidth() < 2 || m_pTerrain->GetHMapHeight() < 2)
        return;
    // Texture sizes are the largest powers of two that fit the number of height cells: 513 samples
    // give 512 texels, 301 give 256. Every mip level then halves exactly.
    m_nNormalWidth = int32_t(std::bit_floor(uint32_t(m_pTerrain->GetHMapWidth() - 1)));
    m_nNormalHeight = int32_t(std::bit_floor(uint32_t(m_pTerrain->GetHMapHeight() - 1)));
    // The chain stops early. For 512 x 256 the shorter side has 8 trailing zero bits, so there are
    // 8 - 4 = 4 levels, down to 64 x 32. Small maps still get one level.
    const int32_t nLevels = std::max(
        std::min(std::countr_zero(uint32_t(m_nNormalWidth)), std::countr_zero(uint32_t(m_nNormalHeight))) - 4, 1);
    m_NormalLevels.resize(size_t(nLevels));
    for (int32_t k = 0; k < nLevels; ++k)
        m_NormalLevels[size_t(k)].assign(size_t(std::max(m_nNormalWidth >> k, 1)) * size_t(std::max(m_nNormalHeight >> k, 1)),
                                         0u);
    if (g_pRenderDevice)
        m_hNormalMap = g_pRenderDevice->CreateTexture(m_nNormalWidth, m_nNormalHeight, nLevels, kFormatBGRA8, 2048);
}

void TerrainScene::UpdateNormalMap(const TAV::Box& box)
{
    if (m_NormalLevels.empty())
        return;
    const ORB::Terrain& t = *m_pTerrain;
    const int32_t W = t.GetHMapWidth(), H = t.GetHMapHeight();
    const int32_t TW = m_nNormalWidth, TH = m_nNormalHeight;
    const int32_t vx0 = std::max(box.min.x / kSceneTile, 0), vy0 = std::max(box.min.y / kSceneTile, 0);
    const int32_t vx1 = SceneCeilDiv(box.max.x, kSceneTile), vy1 = SceneCeilDiv(box.max.y, kSceneTile);
    // Converts the height sample range to texels, rounding the start down and the end up. With 301
    // samples and 256 texels, samples 100 to 110 become 100 * 256 / 300 = 85 and (110 * 256 + 299)
    // / 300 = 94.
    int32_t tx0 = int32_t(int64_t(vx0) * TW / (W - 1)), ty0 = int32_t(int64_t(vy0) * TH / (H - 1));
    int32_t tx1 = int32_t((int64_t(vx1) * TW + (W - 2)) / (W - 1)), ty1 = int32_t((int64_t(vy1) * TH + (H - 2)) / (H - 1));
    // The rectangle is widened to even borders, here 84 to 94, so each texel of the next level
    // averages four texels from inside it.
    tx0 &= ~1, ty0 &= ~1;
    tx1 = std::min((tx1 + 1) & ~1, TW), ty1 = std::min((ty1 + 1) & ~1, TH);
    if (tx0 >= tx1 || ty0 >= ty1)
        return;

    const bool bWater = t.m_pWaterHeightMap && t.GetWMapWidth() >= 2 && t.GetWMapHeight() >= 2;
    auto h = [&](int32_t x, int32_t y) {
        // Coordinates are clamped, so slopes at the map's edge use the border sample itself in
        // place of a neighbour outside.
        x = std::clamp(x, 0, W - 1), y = std::clamp(y, 0, H - 1);
        return float(t.m_pHeightMap[size_t(y) * size_t(W) + size_t(x)]);
    };
    std::vector<uint32_t>& level0 = m_NormalLevels[0];
    for (int32_t ty = ty0; ty < ty1; ++ty)
        for (int32_t tx = tx0; tx < tx1; ++tx) {
            // The way back from texel to sample, rounded to the nearest: texel 84 gives (84 * 300
            // + 128) / 256 = 98.
            const int32_t x = std::min(int32_t((int64_t(tx) * (W - 1) + TW / 2) / TW), W - 1);
            const int32_t y = std::min(int32_t((int64_t(ty) * (H - 1) + TH / 2) / TH), H - 1);
            // A Sobel filter: the direct neighbours count twice, the corners once. Ground that
            // climbs 300 per column sums to 2400 and gives gx = 6; with the fixed 6 for z the
            // normal is (-0.707, 0, 0.707), a slope of 45 degrees. The 36 below is that 6 squared
            // and keeps the root from ever being zero on flat ground.
            const float gx = (2 * h(x + 1, y) - 2 * h(x - 1, y) + h(x + 1, y - 1) + h(x + 1, y + 1) - h(x - 1, y - 1) -
                              h(x - 1, y + 1)) * 0.01f * 0.25f;
            const float gy = (2 * h(x, y + 1) - 2 * h(x, y - 1) + h(x + 1, y + 1) + h(x - 1, y + 1) - h(x + 1, y - 1) -
                              h(x - 1, y - 1)) * 0.01f * 0.25f;
            const float n = 1.0f / std::sqrt(gx * gx + gy * gy + 36.0f);
            const int32_t nWater = bWater ? ORB::SampleHeightMap(TAV::Point(x * kSceneTile, y * kSceneTile, 0), kSceneWaterCell,
                                                                 t.m_pWaterHeightMap, t.GetWMapWidth(), t.GetWMapHeight())
                                          : 0;
            // Dry means the ground is strictly above the water, so water level with the ground
            // counts as wet. Without a water map the level is taken as 0.
            level0[size_t(ty) * size_t(TW) + size_t(tx)] = PackNormal(-gx * n, -gy * n, 6.0f * n, float(nWater) < h(x, y));
        }

    // Each further level from the one above, over the halved rectangle.
    struct Rect {
        int32_t x0, y0, x1, y1;
    };
    // One rectangle per level is kept, in the same order as m_NormalLevels, because the upload
    // below needs them all again.
    std::vector<Rect> rects{{tx0, ty0, tx1, ty1}};
    for (size_t k = 1; k < m_NormalLevels.size(); ++k) {
        const int32_t nW = std::max(TW >> k, 1), nH = std::max(TH >> k, 1), nAboveW = std::max(TW >> (k - 1), 1);
        Rect r = rects.back();
        // Halves the rectangle and widens it to even borders again, so the level after this one is
        // covered too: 84 to 94 becomes 42 to 48, and that becomes 20 to 24. The end is limited to
        // the width of the level.
        r.x0 = (r.x0 / 2) & ~1, r.y0 = (r.y0 / 2) & ~1;
        r.x1 = std::min((((r.x1 + 1) / 2) + 1) & ~1, nW), r.y1 = std::min((((r.y1 + 1) / 2) + 1) & ~1, nH);
        rects.push_back(r);
        const std::vector<uint32_t>& above = m_NormalLevels[k - 1];
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                float s[3] = {0.0f, 0.0f, 0.0f};
                int32_t nDry = 0;
                for (int32_t q = 0; q < 4; ++q) {
                    const uint32_t v = above[size_t(2 * y + (q >> 1)) * size_t(nAboveW) + size_t(2 * x + (q & 1))];
                    // Each dry texel adds 255 and a wet one 0, so the test nDry > 255 holds when
                    // at least two of the four are dry.
                    nDry += int32_t(v >> 24);
                    // The decoded values are left unscaled at about -127 to 127, as the division
                    // by the length below removes the scale anyway.
                    s[0] += float(int32_t((v >> 16) & 0xFF) - 127);
                    s[1] += float(int32_t((v >> 8) & 0xFF) - 127);
                    s[2] += float(int32_t(v & 0xFF) - 127);
                }
                // The sum of the four decoded normals, renormalised (straight up when they cancel).
                const float fLen = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                const uint32_t uTexel = fLen > 0.0f ? PackNormal(s[0] / fLen, s[1] / fLen, s[2] / fLen, nDry > 255)
                                                    : PackNormal(0.0f, 0.0f, 1.0f, nDry > 255);
                m_NormalLevels[k][size_t(y) * size_t(nW) + size_t(x)] = uTexel;
            }
    }

    // Upload the changed rectangle of every level.
    if (m_hNormalMap == -1 || !g_pRenderDevice)
        return;
    for (size_t k = 0; k < m_NormalLevels.size(); ++k) {
        const Rect& r = rects[k];
        const int32_t nW = std::max(TW >> k, 1);
        if (r.x0 >= r.x1 || r.y0 >= r.y1)
            continue;
        int32_t nPitch = 0;
        void* pOut = nullptr;
        // A nonzero result or a null pointer skips this level only. The remaining levels are still
        // uploaded.
        if (g_pRenderDevice->LockTexture(m_hNormalMap, int32_t(k), 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, kLockWrite,
                                         &nPitch, &pOut) != 0 ||
            !pOut)
            continue;
        // Copied row by row because the pitch is in bytes and may exceed the width of the
        // rectangle. The first row of the locked memory is row r.y0 of the level.
        for (int32_t y = r.y0; y < r.y1; ++y)
            std::copy_n(&m_NormalLevels[k][size_t(y) * size_t(nW) + size_t(r.x0)], r.x1 - r.x0,
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pOut) + size_t(y - r.y0) * size_t(nPitch)));
        g_pRenderDevice->UnlockTexture(m_hNormalMap, int32_t(k), 0);
    }
}

// ---- Map objects ----

void TerrainScene::PushMapObjects(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, int32_t nView,
                                  uint32_t uPassFlags)
{
    if (!g_nRenderMapObjects.m_nValue)
        return;
    const int32_t p = nParity & 1;
    m_pScene = &scene;
    if (scene.m_nFlags & 0x1) {
        const HelperSwitches& sw = Switches();
        for (const ORB::LuaInt* pVar : sw.m_apHelpers)
            if (pVar && pVar->m_nValue) {
                uPassFlags |= kPassHelpers;
                break;
            }
        if (g_nShowLightHelpers.m_nValue)
            uPassFlags |= kPassLightHelpers;
        // The variable is a bit mask over views: a value of 5 switches precise selection on for
        // views 0 and 2. The range test keeps the shift below 32.
        if (sw.m_pPreciseSelection && nView >= 0 && nView < 32 && (uint32_t(sw.m_pPreciseSelection->m_nValue) >> nView) & 1)
            uPassFlags |= kPassPreciseSelection;
    }
    // Flag 0x8 is part of the 0xC test, so such a view demands both sets: 0x1010009 with 0x800000
    // added is 0x1810009. An object must carry all of these bits.
    uint32_t uRequired = (scene.m_nFlags & 0xC) ? kRequiredShadow : kRequiredMain;
    if (scene.m_nFlags & 0x8)
        uRequired |= kRequiredLight;

    TerrainPushParams& params = m_pPush->m_Params;
    params.m_pMap = m_pMap;
    params.m_pScene = &scene;
    params.m_pCollect = &ctx;
    params.m_nParity = p;
    std::copy(scene.m_afCameraParity[p], scene.m_afCameraParity[p] + 3, params.m_afCamera);
    params.m_uRequired = uRequired;
    params.m_uPassFlags = uPassFlags;
    // The objects the last push found tell what this one will cost.
    const int32_t nExpected = params.m_nQueried.exchange(0, std::memory_order_relaxed);

    const std::vector<TerrainPatch>& list = scene.m_Patches[p];
    TerrainPushContext& push = *m_pPush;
    std::vector<std::unique_ptr<PushPatchTask>>& tasks = push.m_Tasks;
    // The task list only grows and is reused from push to push. Each task is allocated on its own,
    // so its address holds when the vector reallocates.
    while (tasks.size() < list.size())
        tasks.push_back(std::make_unique<PushPatchTask>());
    params.m_bAlwaysTask = g_nRenderAlwaysRenderableObjects.m_nValue != 0;
    push.m_nRecords = m_pMap ? int32_t(list.size()) : 0;
    for (int32_t i = 0; i < push.m_nRecords; ++i) {
        tasks[size_t(i)]->m_pParams = &params;
        tasks[size_t(i)]->m_pPatch = &list[size_t(i)];
    }
    // Record -1 stands for the always-renderable objects. It is handed out before record 0 and
    // runs even when there are no patch records, for example without a map.
    push.m_nNextRecord.store(params.m_bAlwaysTask ? -1 : 0, std::memory_order_relaxed);
    // A patch holds a few microseconds of work: the records are shared out between this thread
    // and as many workers as there are thousands of objects to visit, so that a small view wakes
    // nobody. This thread is most often a worker itself.
    const int32_t nWorkers = TAV::g_CPUTaskQueue.GetWorkerCount();
    const int32_t nHelpers =
        std::max(0, std::min({nWorkers - 1, push.m_nRecords - 1, nExpected / kObjectsPerShare - 1}));
    while (push.m_Shares.size() < size_t(nHelpers)) {
        push.m_Shares.push_back(std::make_unique<PushShareTask>());
        push.m_Shares.back()->m_pContext = &push;
    }
    TAV::Task* apShares[TAV::TaskQueue::kMaxWorkers];
    for (int32_t i = 0; i < nHelpers; ++i)
        apShares[i] = push.m_Shares[size_t(i)].get();
    TAV::g_CPUTaskQueue.PushMany(apShares, nHelpers);
    RunPushShare(push);
    // The helpers read the context, the patch list and the caller's collect context through plain
    // pointers, so none may still be running when this method returns.
    for (int32_t i = 0; i < nHelpers; ++i)
        TAV::WaitForTask(apShares[i]);
    m_pScene = nullptr;
}

void PushShareTask::Run() { RunPushShare(*m_pContext); }

// The loop shared by the calling thread and the helpers. Each pass takes the next record number
// from an atomic counter, so no record is handled twice and a quick thread simply takes more of
// them. The results go into a batch of the thread's own, and the locked queue is entered once at
// the end rather than once per patch.
void RunPushShare(TerrainPushContext& push)
{
    TerrainPushParams& params = push.m_Params;
    PushBatch batch;
    for (int32_t i; (i = push.m_nNextRecord.fetch_add(1, std::memory_order_relaxed)) < push.m_nRecords;) {
        if (i < 0)
            push.m_AlwaysTask.Collect(batch);
        else
            push.m_Tasks[size_t(i)]->Collect(batch);
    }
    // A batch without draw operations can still carry a count, so either one is a reason to enter
    // the queue.
    if (batch.m_nUsed > 0 || batch.m_nCounted > 0)
        params.m_pScene->m_pQueue->PushOpsLocked(batch);
}

void PushPatchTask::Run()
{
    // This path gives the patch a batch and a queue entry of its own. RunPushShare calls Collect
    // directly instead, so that many patches share one batch.
    PushBatch batch;
    Collect(batch);
    m_pParams->m_pScene->m_pQueue->PushOpsLocked(batch);
}

// Finds the objects in the patch's box that carry all required flags, then tests them against the
// view's frustum and adds what they draw to the batch. The object count goes to m_nQueried, from
// which the next push judges how many helpers it needs.
void PushPatchTask::Collect(PushBatch& batch)
{
    TerrainPushParams& params = *m_pParams;
    const TerrainPatch& rec = *m_pPatch;
    TAV::Box box;
    if (rec.m_uFlags & kPatchBand)
        box = TAV::Box({rec.m_aBox[0], rec.m_aBox[1], rec.m_aBox[2]}, {rec.m_aBox[3], rec.m_aBox[4], rec.m_aBox[5]});
    else
        box = TAV::Box({rec.m_nCol * TerrainScene::kPatchUnits, rec.m_nRow * TerrainScene::kPatchUnits, TAV::nInvalidZ},
                       {(rec.m_nCol + rec.m_nSize) * TerrainScene::kPatchUnits,
                        (rec.m_nRow + rec.m_nSize) * TerrainScene::kPatchUnits, TAV::nInvalidZ});
    uint32_t uMask = params.m_uRequired;
    if (rec.m_fDist2 > kFarPatchDist2)
        uMask |= kFarOnly;
    // One buffer per thread, kept between patches so that it is allocated once. The map query
    // writes at most its 8192 entries.
    thread_local std::vector<ORB::GameObject*> t_Objects;
    std::vector<ORB::GameObject*>& objects = t_Objects;
    objects.resize(kMaxPatchObjects);
    const int32_t nFound = params.m_pMap->CollectBoxArray(box, objects.data(), kMaxPatchObjects, uMask, 0xFFFFFFFFu);
    params.m_nQueried.fetch_add(nFound, std::memory_order_relaxed);
    if (nFound <= 0)
        return;
    Frustum frustum;
    // Only the planes named in the record's mask are copied, so objects are not tested against the
    // others. A mask of 0 is read as all planes.
    frustum.CopyPlanes(params.m_pScene->m_Frustum[params.m_nParity], rec.m_uPlaneMask ? rec.m_uPlaneMask : kSceneAllPlanes);
    ORB::GameObject* const* ppObjects = objects.data();
    int32_t nVisits = 0;
    for (int32_t i = 0; i < nFound; ++i) {
        // The map hands the objects over in grid order, scattered in memory: each object is asked
        // for a few visits ahead, its render object (known by then) half as far ahead.
        if (i + kPrefetchObjects < nFound)
            PrefetchLines(ppObjects[i + kPrefetchObjects]);
        // The pointer to the render object lies inside the game object, which was prefetched four
        // visits earlier. The relaxed load is enough because the value is used only as a prefetch
        // hint.
        if (i + kPrefetchObjects / 2 < nFound)
            PrefetchLines(ppObjects[i + kPrefetchObjects / 2]->m_pRenderObj.load(std::memory_order_relaxed));
        // The always-renderables task collects those whatever patch they stand in: once is enough.
        if (params.m_bAlwaysTask && (objects[size_t(i)]->m_gameFlags & ORB::gofAlwaysRenderable))
            continue;
        // The map finds root objects; their attached objects are collected without the root bit.
        CollectRenderObject(*params.m_pCollect, batch, objects[size_t(i)], &frustum, params.m_uPassFlags,
                            uMask & ~0x1000000u, 0, nVisits);
    }
    params.m_pCollect->m_nVisits.fetch_add(nVisits, std::memory_order_relaxed);
}

void PushAlwaysRenderablesTask::Run()
{
    PushBatch batch;
    Collect(batch);
    if (batch.m_nUsed > 0 || batch.m_nCounted > 0)
        m_pParams->m_pScene->m_pQueue->PushOpsLocked(batch);
}

// Walks a copy of the global list of always-renderable objects instead of asking the map by box,
// so an object is found wherever it stands. It is still tested against the frustum, with the
// view's own planes, and the far-patch restriction is not applied.
void PushAlwaysRenderablesTask::Collect(PushBatch& batch)
{
    TerrainPushParams& params = *m_pParams;
    thread_local std::vector<ORB::GameObject*> t_Objects;
    std::vector<ORB::GameObject*>& objects = t_Objects;
    ORB::CopyAlwaysRenderables(objects);
    params.m_nAlwaysRenderables.store(int32_t(objects.size()), std::memory_order_relaxed);
    const Frustum* pFrustum = &params.m_pScene->m_Frustum[params.m_nParity];
    for (ORB::GameObject* pObject : objects) {
        // The map query is not involved here, so the flags are checked by hand: all required bits
        // must be set, not just one. Objects without a valid position are not on the map and are
        // left out.
        if ((pObject->m_enumFlags & params.m_uRequired) != params.m_uRequired || pObject->m_ptPos == TAV::ptInvalidPos)
            continue;
        CollectRenderObject(*params.m_pCollect, batch, pObject, pFrustum, params.m_uPassFlags,
                            params.m_uRequired & ~0x1000000u, 0);
    }
}

}  // namespace GX
