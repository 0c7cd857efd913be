// The render engine's links to the renderers above it: one typed interface per renderer (and the realm's terrain scene as the frame sees it), each with a default that does what the engine does without that renderer, held in one record that the renderers' installers fill.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

struct lua_State;

namespace ORB {
struct GameObject;
class IMap;
class Terrain;
class ViewsLayout;
}

namespace TAV {
struct Spheref;
struct Vec3f;
}

namespace GX {

enum EngineTexture : int32_t;
class ISky;
class RenderObj;
struct CollectContext;
struct FrameConstants;
struct TFrameDescr;
struct TSceneDescr;
struct View;

// The sky and the billboards as the engine and its deferred and shadow scenes drive them. The
// defaults stand for a process without them: no sky, nothing drawn, no billboards in any patch.
class ISkyRenderer {
public:
    virtual ~ISkyRenderer() = default;
    // The engine's sky, made at boot and destroyed at shut-down; null before boot.
    virtual void CreateSky();
    virtual void DestroySky();
    virtual ISky* GetSky();
    // Each drawn frame: the sky's blend.
    virtual void UpdateSky();
    // A scene's sky.
    virtual void RenderSky(const FrameConstants& constants);
    // The billboards: made at boot and at a realm change, released at shut-down, the map's dirty
    // cells each drawn frame, drawn into a deferred or shadow scene.
    virtual void InitBillboards();
    virtual void ReleaseBillboards();
    virtual void UpdateBillboards();
    virtual void RenderBillboards(TSceneDescr& scene, int32_t nView);
    // Whether billboards stand in the scene's patches.
    virtual bool HasBillboardsInPatches(const TSceneDescr& scene);
};

// Lights, deferred shading and shadows as the engine drives them. The defaults stand for a process
// without them: no light render object, nothing to make, update or draw, no lighting texture.
class ILightingRenderer {
public:
    virtual ~ILightingRenderer() = default;
    // The render-object factory's branch for lights; null: none made.
    virtual RenderObj* CreateLightRenderObj(ORB::GameObject* pObject);
    // At boot: the light volumes and the deferred scene's pass. At shut-down: the deferred
    // resources and the shadow renderer. At a realm change: the deferred scene's grass goes.
    virtual void Boot();
    virtual void Shutdown();
    virtual void RealmChanged();
    // A frame build's sun cascades, its cascade scenes and the lights' shadow views.
    virtual void BeginShadowFrameBuild(int32_t nParity);
    virtual void BuildCascadeScenes(TFrameDescr& frame);
    virtual void CollectLightShadowViews(TFrameDescr& frame);
    // Each drawn frame: the deferred targets (deferred shading only) and the shadow maps'.
    virtual void UpdateDeferredTargets();
    virtual void UpdateShadowMapTargets(int32_t hMainTarget);
    // When render objects are made again.
    virtual void ResetShaderCaches();
    // The G-buffer, light and shadow textures among the engine's textures; -1 for the others.
    virtual int32_t GetEngineTexture(EngineTexture eTexture);
};

// The post-processing chain and the colour look-up volume as the engine drives them. The defaults
// stand for a process without the chain: nothing to make or update, no ambient-occlusion texture.
class IPostProcessRenderer {
public:
    virtual ~IPostProcessRenderer() = default;
    // At boot: the chain and its drawing steps. At shut-down: their release.
    virtual void Boot();
    virtual void Shutdown();
    // Each drawn frame: the chain's rebuild check; with a frame to draw, the colour look-up volume
    // from the frame's gamma register.
    virtual void PrepareFrame();
    virtual void UpdateColorLUT(const float e[4]);
    // The engine's ambient-occlusion texture; -1: none.
    virtual int32_t GetAmbientOcclusionTarget();
    // The chain's stages before its "solid" marker, in a deferred scene other than a reflection,
    // after the sun-shadow mask and before the composition.
    virtual void RenderFirstPhase();
    // The "rainbump_nm" target of the chain's pool the rain lights draw over; -1: no rain lights.
    virtual int32_t GetRainBumpTarget();
    // The shell's rebuild request.
    virtual void CheckRebuildVariables(lua_State* L);
};

// The debug aids (shapes, graphs, frame counters) as the engine and its render objects reach
// them. The defaults stand for a process without them: nothing is drawn, nothing to release.
class IDebugAidRenderer {
public:
    virtual ~IDebugAidRenderer() = default;
    // The dynamic textures' screen rectangles while the device is there, unless others are set.
    virtual void FillScreenRect(const TAV::Box& rect, uint32_t uColor);
    virtual void FrameScreenRect(const TAV::Box& rect, uint32_t uColor);
    // The code-drawn markers' wire sphere and flat circle.
    virtual void DrawSphere(const TAV::Spheref& sphere, uint32_t uColor, int32_t nFlags);
    virtual void DrawCircle(const TAV::Vec3f& centre, float fRadius, uint32_t uColor);
    // The first view's shapes, after its text; the graphs over the last view's interface; the
    // counters over every frame's interface.
    virtual void DrawShapes(const TFrameDescr& frame);
    virtual void DrawGraphs();
    virtual void DrawCounters();
    // The graphs' values go at a realm change and shut-down; the graphs and the counters' device
    // objects at shut-down.
    virtual void ClearGraphs();
    virtual void DeleteGraphs();
    virtual void ReleaseCounters();
};

// The particle renderer as the engine drives it. The defaults stand for a process without it: no
// particle render object, nothing to make, the thinning from the engine's own count.
class IParticleRenderer {
public:
    virtual ~IParticleRenderer() = default;
    // The render-object factory's branch for particle systems; null: none made.
    virtual RenderObj* CreateRenderObj(ORB::GameObject* pObject);
    // Made at boot, destroyed at shut-down.
    virtual void CreateRenderer();
    virtual void DestroyRenderer();
    // A frame build's start: the frame's thinning divisor (0: none), given the particles the view
    // drew last and the limit. The default thins to every n-th once the count passes the limit.
    virtual int32_t BeginFrame(int32_t nViewParticles, int32_t nLimit);
};

// Roads and trails as the engine drives them. The defaults stand for a process without them: no
// road or trail render object, nothing to make.
class IRoadRenderer {
public:
    virtual ~IRoadRenderer() = default;
    // The render-object factory's branches for road objects and trails; null: none made.
    virtual RenderObj* CreateRoadRenderObj(ORB::GameObject* pObject);
    virtual RenderObj* CreateTrailRenderObj(ORB::GameObject* pObject);
    // Their shared device objects: made right after the device is adopted, released at shut-down
    // while the device is there.
    virtual void Init();
    virtual void Shutdown();
};

// The interface layer as the engine and the light debug drawing drive it. The defaults stand for
// a process without it: nothing to make, reset, record or show.
class IInterfaceLayerRenderer {
public:
    virtual ~IInterfaceLayerRenderer() = default;
    // Right after the device is adopted; when the engine shuts down, before its device objects go.
    virtual void Init();
    virtual void Shutdown();
    // After a device reset or a video-mode change.
    virtual void ResetClip();
    // The game thread's record of a tick.
    virtual void Record();
    // A light's statistics line for a light projected to p (placed with LightStatsPlacement and
    // shown once).
    virtual void DrawLightStatsText(const char* szText, const TAV::Vec3f& p);
};

// The grass as the deferred scene and the engine's realm changes and shut-down drive it. The
// defaults stand for a process without grass: nothing drawn, nothing to release.
class IGrassRenderer {
public:
    virtual ~IGrassRenderer() = default;
    // A deferred scene's grass, after its opaque geometry.
    virtual void RenderDeferred(TSceneDescr& scene);
    // At a realm change: the grid and its device objects go (under the grass lock).
    virtual void ReleaseForRealmChange();
    // At engine shut-down: the same, and the released objects leave the device at once.
    virtual void ReleaseBuffers();
};

// The minimap as the interface layer reaches it. The defaults stand for a process without it: no
// changed area, nothing collected, set or drawn.
class IMinimapRenderer {
public:
    virtual ~IMinimapRenderer() = default;
    // Game thread, each recorded interface frame: the map's changed area (false: none), then the
    // objects around it.
    virtual bool TakeDirtyBox(TAV::Box& box);
    virtual void CollectObjects(const TAV::Box& box);
    // Render thread, a minimap item of the replay: its destination and clip boxes (screen pixels),
    // mask and angle, then its terrain picture, then the rest of it.
    virtual void SetView(const TAV::Box& destination, const TAV::Box& clip, int32_t nMask, float fAngle);
    virtual void DrawTerrain();
    virtual void Draw();
};

// The grass storage as the world renderer's grass requests reach it. The defaults stand for a
// process without it: packing does nothing, saving and loading do nothing and succeed.
class IGrassStorage {
public:
    virtual ~IGrassStorage() = default;
    // Mode 0 packs, mode 1 unpacks the cells of the box.
    virtual void PackUnpack(const TAV::Box& box, int32_t nMode);
    // The grass file written to or read from the path: null, or what went wrong.
    virtual const char* SaveFile(const char* szPath);
    virtual const char* LoadFile(const char* szPath);
};

// The map editor's part in precise selection. The defaults stand for a process without an editor:
// it never edits, and picks are not limited to a group.
class ISelectionEditor {
public:
    virtual ~ISelectionEditor() = default;
    // Whether a map editor exists and is editing: then every object but particles takes part,
    // not only selectable ones.
    virtual bool IsEditing();
    // The collection the editor's group selection limits picks to (0: no filter, as with
    // gx.DisableGroupSelection set), its sub-collections appended to subs. Asked only while editing.
    virtual uint16_t GetGroupCollection(std::vector<uint16_t>& subs);
};

// Cursor picking as the engine drives it. The defaults stand for a process without it: no cursor
// point is cast and there is no world to forget.
class ICursorPicking {
public:
    virtual ~ICursorPicking() = default;
    // Each frame build of the layout's current view, once its camera is applied: the cursor's
    // world points into the layout's cursor record.
    virtual void UpdateCursor(ORB::ViewsLayout& layout, const View& view);
    // The engine's world changed: nothing is cast into the old one any more.
    virtual void RealmChanged();
};

// The terrain scene as the frame sees it (the scene itself lives with the terrain renderer).
// Render thread, except that the build calls the selection and the collection.
class ITerrainFrame {
public:
    virtual ~ITerrainFrame() = default;
    // Frame preparation: applies the terrain's changes and streams the geometry near the camera
    // (metres).
    virtual void PrepareFrame(int32_t nGameTimeMs, float fCameraX, float fCameraY) = 0;
    // The view's patch list of the parity.
    virtual void SelectPatches(TSceneDescr& scene, int32_t nParity) = 0;
    // Collects the objects of the view's patches and the always-renderable objects into its
    // queue; returns when all are in.
    virtual void PushMapObjects(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, int32_t nView,
                                uint32_t uPassFlags) = 0;
    virtual void UpdateWaterVisibility(const TSceneDescr& scene, int32_t nParity) = 0;
    // Raises the water-visible flag of the parity: the main view collected an object drawn with
    // the water (after UpdateWaterVisibility of that view).
    virtual void SetWaterVisible(int32_t /*nParity*/) {}
    // Whether the main view of the parity shows water or an object drawn with it: the water
    // pass draws, and refracts the scene under it.
    virtual bool IsWaterVisible(int32_t /*nParity*/) const { return false; }
    // After the main view's UpdateWaterVisibility: whether it shows water, and the level (metres)
    // of the visible water nearest its camera, the plane its reflection mirrors in.
    virtual bool GetVisibleWaterLevel(int32_t /*nParity*/, float& /*fLevel*/) const { return false; }
    // Frame preparation, with a frame to draw: the wanted sizes of the terrain textures the main
    // view shows. Render thread.
    virtual void UpdateTexturePriorities(TSceneDescr& /*scene*/) {}
    // The next updates re-bake the whole map once the game clock allows it.
    virtual void RequestRebake() = 0;
    // Draws the terrain of a view: pass 0 forward, 1 the deferred G-buffer. Render thread.
    virtual void DrawTerrain(TSceneDescr& /*scene*/, int32_t /*nPass*/) {}
    // Draws the water surface and the horizon water of a view over the composed scene.
    virtual void DrawWater(TSceneDescr& /*scene*/, int32_t /*nParity*/) {}
    // Draws beyond the map's edges in a view: mode 0 the water, mode 1 the seabed (right after the
    // terrain, forward or into the G-buffer). Render thread.
    virtual void DrawHorizon(TSceneDescr& /*scene*/, int32_t /*nMode*/) {}
    // How far (metres) the strategy camera keeps its ground above the terrain at a world point:
    // the exploration fog's height there, 0 while no water renderer exists. Any thread.
    virtual float GetSurfaceOffset(const TAV::Point& /*pt*/) const { return 0.0f; }
};

// The terrain scene as the engine and the shadow maps reach it. The defaults stand for a process
// without it: a realm has no terrain scene and the terrain casts no shadow.
class ITerrainRenderer {
public:
    virtual ~ITerrainRenderer() = default;
    // A realm's terrain scene, made at a realm change; null: none.
    virtual ITerrainFrame* CreateFrame(ORB::Terrain* pTerrain, ORB::IMap* pMap);
    // The current scene's terrain patches, drawn into a scene's shadow map with the terrain bias
    // class's faces as cull mode.
    virtual void RenderShadowDepth(TSceneDescr& scene, int32_t nCullMode);
};

// The water renderer's textures as water objects' parameters read them (device textures). The
// defaults stand for a process without it: no texture (-1).
class IWaterMaps {
public:
    virtual ~IWaterMaps() = default;
    // The wave animation's frame at a time (ms): its normal map, or its colour map.
    virtual int32_t GetWaveMap(int32_t nTimeMs, bool bNormal);
    // The current scene's sky cube map and flow map.
    virtual int32_t GetSky();
    virtual int32_t GetCurrent();
};

// The debug scripts' unit log as the engine's release of game objects reaches it. The default
// stands for a process without it: nothing to free.
class IUnitLog {
public:
    virtual ~IUnitLog() = default;
    // The object is going away: its trail's slot is freed.
    virtual void Release(ORB::GameObject* pObject);
};

// What the scene collection asks of the layers above the render engine about an object. The
// defaults stand for a process with the render engine alone: the engine's own render-object
// factory, no visibility grid (nothing hidden) and the engine's precise selection of meshes.
class IObjectCollection {
public:
    virtual ~IObjectCollection() = default;
    // Makes the render object of an object (pOld: the one it replaces, or null) and registers it
    // with the collector; the collection stamps, installs and updates it. Null: none.
    virtual RenderObj* CreateRenderObject(ORB::GameObject* pObject, RenderObj* pOld);
    // True when the terrain's visibility grid hides the position (world units) from a
    // reflection pass.
    virtual bool IsHidden(int32_t x, int32_t y, int32_t z);
    // Registers an object that answers a selection identifier with the precise selection.
    virtual void Select(ORB::GameObject* pObject, RenderObj* pObj);
};

// The record's slots, for those who go through all of them (the wiring check).
enum class RendererSlot {
    Sky,
    Lighting,
    PostProcess,
    DebugAids,
    Particles,
    Roads,
    InterfaceLayer,
    Grass,
    Minimap,
    GrassStorage,
    SelectionEditor,
    CursorPicking,
    Terrain,
    UnitLog,
    ObjectCollection,
    WaterMaps,
    Count
};

// The record. Every slot is always callable: an empty slot answers with its renderer's default.
class RendererServices {
public:
    ISkyRenderer& Sky() const { return *m_pSky; }
    ILightingRenderer& Lighting() const { return *m_pLighting; }
    IPostProcessRenderer& PostProcess() const { return *m_pPostProcess; }
    IDebugAidRenderer& DebugAids() const { return *m_pDebugAids; }
    IParticleRenderer& Particles() const { return *m_pParticles; }
    IRoadRenderer& Roads() const { return *m_pRoads; }
    IInterfaceLayerRenderer& InterfaceLayer() const { return *m_pInterfaceLayer; }
    IGrassRenderer& Grass() const { return *m_pGrass; }
    IMinimapRenderer& Minimap() const { return *m_pMinimap; }
    IGrassStorage& GrassStorage() const { return *m_pGrassStorage; }
    ISelectionEditor& SelectionEditor() const { return *m_pSelectionEditor; }
    ICursorPicking& CursorPicking() const { return *m_pCursorPicking; }
    ITerrainRenderer& Terrain() const { return *m_pTerrain; }
    IUnitLog& UnitLog() const { return *m_pUnitLog; }
    IObjectCollection& ObjectCollection() const { return *m_pObjectCollection; }
    IWaterMaps& WaterMaps() const { return *m_pWaterMaps; }

    // Null puts the slot's default back. The installers and tests set them; the renderers must
    // outlive their installation.
    void SetSky(ISkyRenderer* p) { m_pSky = OrDefault(p); }
    void SetLighting(ILightingRenderer* p) { m_pLighting = OrDefault(p); }
    void SetPostProcess(IPostProcessRenderer* p) { m_pPostProcess = OrDefault(p); }
    void SetDebugAids(IDebugAidRenderer* p) { m_pDebugAids = OrDefault(p); }
    void SetParticles(IParticleRenderer* p) { m_pParticles = OrDefault(p); }
    void SetRoads(IRoadRenderer* p) { m_pRoads = OrDefault(p); }
    void SetInterfaceLayer(IInterfaceLayerRenderer* p) { m_pInterfaceLayer = OrDefault(p); }
    void SetGrass(IGrassRenderer* p) { m_pGrass = OrDefault(p); }
    void SetMinimap(IMinimapRenderer* p) { m_pMinimap = OrDefault(p); }
    void SetGrassStorage(IGrassStorage* p) { m_pGrassStorage = OrDefault(p); }
    void SetSelectionEditor(ISelectionEditor* p) { m_pSelectionEditor = OrDefault(p); }
    void SetCursorPicking(ICursorPicking* p) { m_pCursorPicking = OrDefault(p); }
    void SetTerrain(ITerrainRenderer* p) { m_pTerrain = OrDefault(p); }
    void SetUnitLog(IUnitLog* p) { m_pUnitLog = OrDefault(p); }
    void SetObjectCollection(IObjectCollection* p) { m_pObjectCollection = OrDefault(p); }
    void SetWaterMaps(IWaterMaps* p) { m_pWaterMaps = OrDefault(p); }

    // Whether a slot holds something other than its default, and the slot's name ("sky", ...).
    bool Has(RendererSlot eSlot) const;
    static const char* GetSlotName(RendererSlot eSlot);

    // Every slot back to its default.
    void Reset();

private:
    // The interface's own object, whose methods are the defaults: one per interface and process.
    template <class T>
    static T* Default()
    {
        static T s_default;
        return &s_default;
    }
    template <class T>
    static T* OrDefault(T* p)
    {
        return p ? p : Default<T>();
    }

    ISkyRenderer* m_pSky = Default<ISkyRenderer>();
    ILightingRenderer* m_pLighting = Default<ILightingRenderer>();
    IPostProcessRenderer* m_pPostProcess = Default<IPostProcessRenderer>();
    IDebugAidRenderer* m_pDebugAids = Default<IDebugAidRenderer>();
    IParticleRenderer* m_pParticles = Default<IParticleRenderer>();
    IRoadRenderer* m_pRoads = Default<IRoadRenderer>();
    IInterfaceLayerRenderer* m_pInterfaceLayer = Default<IInterfaceLayerRenderer>();
    IGrassRenderer* m_pGrass = Default<IGrassRenderer>();
    IMinimapRenderer* m_pMinimap = Default<IMinimapRenderer>();
    IGrassStorage* m_pGrassStorage = Default<IGrassStorage>();
    ISelectionEditor* m_pSelectionEditor = Default<ISelectionEditor>();
    ICursorPicking* m_pCursorPicking = Default<ICursorPicking>();
    ITerrainRenderer* m_pTerrain = Default<ITerrainRenderer>();
    IUnitLog* m_pUnitLog = Default<IUnitLog>();
    IObjectCollection* m_pObjectCollection = Default<IObjectCollection>();
    IWaterMaps* m_pWaterMaps = Default<IWaterMaps>();
};

// The one record of the process.
RendererServices& GetRendererServices();

}  // namespace GX
