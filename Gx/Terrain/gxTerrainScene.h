// The terrain scene: the renderer's view of the current terrain (quad tree with its water pyramid, per-patch water levels, the normal map, the minimap image), its per-frame update from the terrain's dirty boxes and the per-view collection of map objects on CPU tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Gx/Render/gxObjectCollect.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxTerrainPatch.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crTasks.h"

namespace ORB {
class IMap;
class Terrain;
}  // namespace ORB

namespace GX {

class ExplorationMask;
class TerrainQuadTree;
struct TSceneDescr;

// The script functions InvalidateMinimap and InvalidateExploration raise these requests (any
// thread); the terrain scene's next update consumes them.
void RaiseInvalidateMinimap();
void RaiseInvalidateExploration();
bool IsMinimapInvalidated();

// The drawing side of the terrain scene: terrain renderer, water renderer and baking, as the
// scene drives them. Every operation does nothing by default. Render thread.
class ITerrainWorldRenderer {
public:
    virtual ~ITerrainWorldRenderer() = default;
    virtual void ReloadTypeTextures() {}
    // A world box of changed terrain types for the layer masks.
    virtual void ApplyLayerMaskBox(const TAV::Box& /*box*/) {}
    // Drops the cached patch geometry over a world box and rebuilds the coarse blocks there.
    virtual void DropPatchGeometry(const TAV::Box& /*box*/) {}
    virtual void RebuildWaterGeometry(const TAV::Box& /*box*/) {}
    virtual void PrepareBaking() {}
    virtual void ReleaseBaking() {}
    // True when the baking target lost its contents; the target is then marked valid again.
    virtual bool TakeBakeTargetLost() { return false; }
    virtual void StartBake(const TAV::Box& /*box*/) {}
    // An editor stroke ended: the area baked quickly during it becomes a type change.
    virtual void CommitStrokeRegion() {}
    virtual void RebuildExplorationFog() {}
    // Before the terrain passes of a view; after the main view's, AccumulateStats.
    virtual void BeginView(TSceneDescr& /*scene*/) {}
    virtual void Render(int32_t /*nPass*/) {}
    virtual void AccumulateStats() {}
    // Frame-building worker: the layer index lists around the camera (metres).
    virtual void BuildNearIndices(float /*fCameraX*/, float /*fCameraY*/) {}
    // Render thread, once per frame before the views are drawn.
    virtual void PrepareFrame() {}
    virtual void RenderInfluence() {}
    virtual void RenderLegacyInfluence() {}
    virtual void RenderExplorationFog() {}
    // The view's selected full-detail patches into the bound shadow map, with the terrain bias
    // class's depth bias and the given cull mode.
    virtual void RenderShadowDepth(TSceneDescr& /*scene*/, int32_t /*nCullMode*/) {}
    virtual void RenderWater() {}
    // Whether the water renderer exists (it is made by the first water or horizon pass).
    virtual bool HasWaterRenderer() const { return false; }
    virtual void RenderHorizon(int32_t /*nMode*/) {}
    virtual void SetSkyCubemap(const char* /*szPath*/) {}
    virtual void RecreateLOD() {}
    virtual void UpdateTexturePriorities(TSceneDescr& /*scene*/) {}
    virtual int32_t GetBakedTexture() { return -1; }
    // The exploration mask the fog pass draws; null without one.
    virtual ExplorationMask* GetExplorationMask() { return nullptr; }
};

using TerrainWorldRendererFactory = std::unique_ptr<ITerrainWorldRenderer> (*)(ORB::Terrain* pTerrain,
                                                                              TerrainQuadTree* pTree);

// What the object-collecting tasks of one view share.
struct TerrainPushParams {
    ORB::IMap* m_pMap = nullptr;
    TSceneDescr* m_pScene = nullptr;
    CollectContext* m_pCollect = nullptr;
    int32_t m_nParity = 0;
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_uRequired = 0;  // enum flags every collected object has
    uint32_t m_uPassFlags = 0;
    bool m_bAlwaysTask = false;  // the always-renderables task runs for this view
    std::atomic<int32_t> m_nQueried{0};  // objects the patch queries found in the last push
    std::atomic<int32_t> m_nAlwaysRenderables{0};  // length of the last always-renderables list
};

// Collects the map objects of one patch record into the view's queue.
struct PushPatchTask : public TAV::Task {
    void Run() override;
    // The same into the caller's batch, which it leaves unflushed.
    void Collect(PushBatch& batch);
    TerrainPushParams* m_pParams = nullptr;
    const TerrainPatch* m_pPatch = nullptr;
};

// Collects the always-renderable objects into the view's queue.
struct PushAlwaysRenderablesTask : public TAV::Task {
    void Run() override;
    void Collect(PushBatch& batch);
    TerrainPushParams* m_pParams = nullptr;
};

struct TerrainPushContext;

// A worker's share of a push (RunPushShare).
struct PushShareTask : public TAV::Task {
    void Run() override;
    TerrainPushContext* m_pContext = nullptr;
};

// One per scene: the parameters, the task list (which grows from view to view and never shrinks)
// and the shares that work through it.
struct TerrainPushContext {
    TerrainPushContext();
    TerrainPushParams m_Params;
    PushAlwaysRenderablesTask m_AlwaysTask;
    std::vector<std::unique_ptr<PushPatchTask>> m_Tasks;
    std::vector<std::unique_ptr<PushShareTask>> m_Shares;
    int32_t m_nRecords = 0;                 // patch records of the current push
    std::atomic<int32_t> m_nNextRecord{0};  // the next unclaimed one; -1 stands for the always-renderables
};

// One thread's share of a push: claims the records one at a time until none is left, all into one
// batch that reaches the queue when it fills and once at the end.
void RunPushShare(TerrainPushContext& push);

// The renderer's view of the current terrain. Created by the render engine when the terrain
// changes and destroyed at the next change or shut-down; it is g_pTerrainScene while it lives.
// Construction, destruction, Update, PushMapObjects and UpdateWaterVisibility run on the render
// thread; the requests come from any thread.
class TerrainScene : public ITerrainScene, public ITerrainFrame {
public:
    // Makes the drawing side of new scenes; null (the default) gives the terrain renderer.
    static TerrainWorldRendererFactory s_pfnCreateWorldRenderer;

    static constexpr int32_t kPatchUnits = 4800;
    static constexpr int32_t kRebakeIntervalMs = 1001;
    static constexpr int32_t kRebakeStartMs = 500;

    TerrainScene(ORB::Terrain* pTerrain, ORB::IMap* pMap);
    ~TerrainScene() override;
    TerrainScene(const TerrainScene&) = delete;
    TerrainScene& operator=(const TerrainScene&) = delete;

    // Once per frame before the views are built: re-bake, normal-map refresh, minimap and
    // exploration requests, height and type changes. The game time is the session's clock (0
    // without a session).
    void Update();
    void Update(int32_t nGameTimeMs);
    // Update, then the near patches around the camera (metres).
    void PrepareFrame(int32_t nGameTimeMs, float fCameraX, float fCameraY) override;
    // The view's patch list of the parity, from the quad tree. A scene without terrain has one
    // record over the whole map, so its objects are still collected.
    void SelectPatches(TSceneDescr& scene, int32_t nParity) override;
    // Collects the map objects of the view's selected patches and the always-renderable objects
    // on the calling thread, shared with CPU workers when the last push found enough objects to
    // be worth waking them; returns when all are in the view's queue.
    void PushMapObjects(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, int32_t nView,
                        uint32_t uPassFlags) override;
    // Sets the water-visible flag of the parity when a selected patch holds water not above the
    // view's water height limit.
    void UpdateWaterVisibility(const TSceneDescr& scene, int32_t nParity) override;

    // Requests, any thread.
    void RequestRebake() override { m_bRebakeRequested = true; }
    void RequestRendererRefresh() { m_bRendererRefreshRequested = true; }
    void MarkTypeRemapChanged() override { RequestRendererRefresh(); }
    // Rebuilds the coarse patch tables at the next update.
    void RecreateLOD() override;
    // Reloads the type textures when a refresh was asked for.
    void ConsumeRendererRefresh();

    // The height-change steps of an update for one world box.
    void ApplyHeightChange(const TAV::Box& box);
    void ApplyTypeChange(const TAV::Box& box);

    int32_t GetNormalMap() const { return m_hNormalMap; }
    int32_t GetMinimapTexture() const;
    int32_t GetBakedTexture() const { return m_pRenderer->GetBakedTexture(); }
    // Level 0: the water level (metres) of patch (col, row); level k: the largest over the
    // 2^k x 2^k patches from there. 0 where there is no water.
    float GetMaxWaterLevel(int32_t nRow, int32_t nCol, int32_t nLevel) const;
    int32_t GetPatchWaterLevel(int32_t nCol, int32_t nRow) const;
    bool IsWaterVisible(int32_t nParity) const override { return m_abWaterVisible[nParity & 1] != 0; }
    void SetWaterVisible(int32_t nParity) override { m_abWaterVisible[nParity & 1] = 1; }
    // The level found by the last UpdateWaterVisibility of the parity; false when it found none
    // (an object drawn with the water alone gives no level).
    bool GetVisibleWaterLevel(int32_t nParity, float& fLevel) const override;
    // True when 0 <= x0 < x1 <= map width and 0 <= y0 < y1 <= map height (world units).
    bool IsInsideMap(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    // Whether an object lies within the radius of a point (true for a radius <= 0, false when
    // limit > radius); the squared distance is summed axis by axis.
    static bool IsObjectInRange(ORB::GameObject* pObject, const TAV::Point& pt, int32_t nRadius, int32_t nLimit);

    // The view's terrain: begins the view, draws the pass and, for the main view, adds the
    // frame's statistics.
    void DrawTerrain(TSceneDescr& scene, int32_t nPass) override;
    // The water of a view, while some selected patch holds visible water, then the horizon water
    // unless it waits for the mirror image (IsHorizonWaterReady).
    void DrawWater(TSceneDescr& scene, int32_t nParity) override;
    void DrawHorizon(TSceneDescr& scene, int32_t nMode) override;
    // The exploration fog's height (metres) over the mask at a world point, once the water
    // renderer exists; 0 before.
    float GetSurfaceOffset(const TAV::Point& pt) const override;
    // The older and the current influence overlays and the exploration fog over the main view's
    // terrain, after its water.
    void DrawOverlays(TSceneDescr& scene);
    // Passes, forwarded to the drawing side.
    void RenderTerrain(int32_t nPass) { m_pRenderer->Render(nPass); }
    void RenderInfluence();
    void RenderExplorationFog() { m_pRenderer->RenderExplorationFog(); }
    void RenderShadowDepth(TSceneDescr& scene, int32_t nCullMode) { m_pRenderer->RenderShadowDepth(scene, nCullMode); }
    void RenderWater() { m_pRenderer->RenderWater(); }
    void RenderHorizon(bool bMode) { m_pRenderer->RenderHorizon(bMode ? 1 : 0); }
    void SetSkyCubemap(const char* szPath) { m_pRenderer->SetSkyCubemap(szPath); }
    void UpdateTexturePriorities(TSceneDescr& scene) override { m_pRenderer->UpdateTexturePriorities(scene); }
    ExplorationMask* GetExplorationMask() const { return m_pRenderer->GetExplorationMask(); }
    // The engine's visibility-grid test of reflection passes: a position is hidden when no water
    // lies near it (nothing is hidden while "gx.CullReflection" is 0 or without a terrain scene).
    static bool IsHiddenFromWater(int32_t x, int32_t y, int32_t z);

    ORB::Terrain* GetTerrain() const { return m_pTerrain; }
    TerrainQuadTree* GetQuadTree() const { return m_pQuadTree; }
    ITerrainWorldRenderer* GetRenderer() const { return m_pRenderer.get(); }
    TerrainPushContext* GetPushContext() const { return m_pPush; }
    // Texels of the normal map kept for the mip rebuild: level, then row-major.
    const std::vector<uint32_t>& GetNormalTexels(int32_t nLevel) const { return m_NormalLevels[size_t(nLevel)]; }
    int32_t GetNormalMapWidth() const { return m_nNormalWidth; }
    int32_t GetNormalMapHeight() const { return m_nNormalHeight; }
    int32_t GetNormalMapLevels() const { return int32_t(m_NormalLevels.size()); }

private:
    void ComputeWaterLevels(const TAV::Box& box);
    void CreateNormalMap();
    void UpdateNormalMap(const TAV::Box& box);
    TAV::Box WholeMap() const;

    TSceneDescr* m_pScene = nullptr;  // set only while PushMapObjects runs
    ORB::Terrain* m_pTerrain = nullptr;
    ORB::IMap* m_pMap = nullptr;
    TerrainQuadTree* m_pQuadTree = nullptr;
    std::unique_ptr<ITerrainWorldRenderer> m_pRenderer;  // terrain and water renderers, baking
    TerrainPushContext* m_pPush = nullptr;
    int32_t m_nMinimap = -1;  // texture manager id
    int32_t m_hNormalMap = -1;
    std::atomic<bool> m_bRebakeRequested{false};
    std::atomic<bool> m_bNormalMapRefreshRequested{false};
    std::atomic<bool> m_bRendererRefreshRequested{false};
    std::atomic<bool> m_bRecreateLODRequested{false};
    uint8_t m_abWaterVisible[2] = {0, 0};
    float m_afVisibleLevel[2] = {0.0f, 0.0f};
    std::vector<int32_t> m_WaterLevels;  // per patch, row-major, world units
    int32_t m_nPatchesAcross = 0, m_nPatchesDown = 0;
    int32_t m_nLastRebakeMs = 0;
    int32_t m_nNormalWidth = 0, m_nNormalHeight = 0;
    std::vector<std::vector<uint32_t>> m_NormalLevels;
};

// Makes the render engine create its realms' terrain scenes as TerrainScene, drawn by the
// terrain renderer, registers the water pass, and installs the current scene's shadow-map terrain
// and the object occlusion map's refresh with the renderer's hooks.
void InstallTerrainScene();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nShowLightHelpers;  // "gx.ShowLightHelpers", 0
extern ORB::LuaInt g_nRenderMapObjects;  // "gx.RenderMapObjects", 1
extern ORB::LuaInt g_nRenderAlwaysRenderableObjects;  // "gx.RenderAlwaysRenderableObjects", 1

}  // namespace GX
