// The engine's forward links to subsystems above or beside the world model: one typed interface per subsystem, each with a default that does nothing, held in one record that the shell's installer fills.
#pragma once

#include "Orb/Script/ScriptServices.h"
#include "Orb/World/SurfaceCache.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <vector>

namespace TAV {
class IPersistStream;
struct Vec3f;
}

namespace GX {
class IRoadSystem;
class IShaderCache;
class ISky;
class RenderDevice;
struct View;
}

namespace ORB {

struct GameObject;
struct ComponentRoad;
struct Realm;
struct PathfindConfig;
class AStarPathfinder;
class ITerrain;
struct TerrainTypeTable;
class IObjectSounds;
class IShellServices;
class ISessionRealm;

// The terrain as the realm opens it. The default makes an empty terrain.
class ITerrainServices {
public:
    virtual ~ITerrainServices() = default;
    // A new terrain, owned by the realm.
    virtual ITerrain* CreateTerrain();
    // The terrain type number of a terrain surface's name (an entity's terrain-kind triangles);
    // the default, without terrain types, answers 0.
    virtual uint8_t GetTerrainTypeIndex(TAV::StrID name);
    // A new realm's own terrain type table and its release. The default makes none: such a realm
    // draws from the process's table.
    virtual TerrainTypeTable* CreateTerrainTypes();
    virtual void DestroyTerrainTypes(TerrainTypeTable* pTypes);
};

// Movement as the world model reaches it: each realm's path-finding settings and path finder,
// the path task, the path registry and its destination locks. The defaults stand for a process
// without movement: no settings or path finder, no path search to wait for. Game thread.
class IMovementServices {
public:
    virtual ~IMovementServices() = default;
    // Path-finding settings from the script table pathfind, given the realm's terrain; their
    // release. The default makes none.
    virtual PathfindConfig* CreatePathfindConfig(ITerrain* pTerrain);
    virtual void DestroyPathfindConfig(PathfindConfig* pConfig);
    // The pass-mask byte (1 land, 2 wide land, 4 water, 16 may not cross gates) of path-finding
    // class nClass (0..6) in the settings (null when none). Without settings no pass map is
    // requested: 0.
    virtual uint8_t GetPassMask(const PathfindConfig* pConfig, int32_t nClass);
    // The realm's path finder (null: none), its release, and its persisted form as an owned
    // object reference of the realm's form. Without movement the reference is written empty and
    // whatever one holds is read and dropped.
    virtual AStarPathfinder* CreatePathfinder(Realm* pRealm);
    virtual void DestroyPathfinder(AStarPathfinder* pFinder);
    virtual const char* PersistPathfinder(TAV::IPersistStream* pStream, AStarPathfinder*& pFinder);
    // Returns once the path-search task is not running.
    virtual void WaitPathTask();
    // Invalidates the paths of moving objects whose current path runs through the box.
    virtual void InvalidatePathsInBox(const TAV::Box& box);
    // The step length and speed of the state a walking object plays, after a scale change.
    virtual void RescaleMovement(GameObject* pObject);
    // Waits for a pending path search of the object.
    virtual void WaitPathSearch(GameObject* pObject);
    // Takes the object out of the path registry (its path flags hold nPathRegistered); registers
    // a loaded object's path again (its saved flags held nPathRegistered).
    virtual void ReleaseDestinationLock(GameObject* pObject);
    virtual void TakeDestinationLock(GameObject* pObject);
    // True while no path search is running (readers of walkable cells are done).
    virtual bool IsPathSearchIdle();
    // Empties the path registry when a realm goes.
    virtual void ClearDestlocks();
};

// Roads: the road block of road objects and the realm's road system. Game thread, script lock.
class IRoadServices {
public:
    virtual ~IRoadServices() = default;
    // The road system of a new (or freshly read) realm, owned by the realm and published as the
    // process-wide one; null: the realm has none.
    virtual GX::IRoadSystem* CreateRoadSystem(Realm* pRealm);
    // Destroys (and unpublishes) a road system CreateRoadSystem made.
    virtual void DestroyRoadSystem(GX::IRoadSystem* pRoads);
    // Builds and destroys the road block of a road object in place.
    virtual void ConstructRoad(GameObject* pObject);
    virtual void DestroyRoad(GameObject* pObject);
    // The road block's own persisted form inside an object's form (road is the object's block, or
    // a scratch block to discard). Without roads it fails: the stream cannot be kept in step.
    virtual const char* PersistRoad(TAV::IPersistStream* pStream, GameObject* pObject, ComponentRoad& road);
    // The road system's surfaces of a road object: whether it has kinds of the mask; its
    // object-space box of the mask's kinds and the kinds found; its world-space surfaces of one
    // kind appended to out; whether the road system has surfaces of the mask at all.
    virtual bool HasSurfaces(GX::IRoadSystem* pRoads, GameObject* pObject, uint32_t uMask);
    virtual uint32_t GetSurfacesBBox(GX::IRoadSystem* pRoads, GameObject* pObject, TAV::Box& box, uint32_t uMask);
    virtual void GetSurfaces(GX::IRoadSystem* pRoads, GameObject* pObject, int nKind, SurfaceList& out);
    virtual bool HaveSurfaces(GX::IRoadSystem* pRoads, uint32_t uMask);
    // Rebuilds the network from the map's road objects after a saved game was read; called only
    // for a realm that has a road system.
    virtual void RebuildFromMap(Realm* pRealm);
};

// The world renderer: what the world model tells it and asks of it.
class IWorldRenderer {
public:
    virtual ~IWorldRenderer() = default;
    // Forgets what the renderer keeps for a released object: its forced high-resolution
    // textures, its unit-log trail and, for a road, the links other roads hold to it.
    virtual void ForgetObject(GameObject* pObject);
    // When a map is cleared: drops queued shader selections, the pending texture load and every
    // render object whose deletion is pending.
    virtual void DropPending();
    // Unpacks (bUnpack) or packs the grass instances of the box.
    virtual void PackUnpackGrass(const TAV::Box& box, bool bUnpack);
    // The grass file of the current map: saved (deleted when there is no grass) or loaded; an
    // error category or null. Without a renderer nothing is stored and nothing fails.
    virtual const char* SaveGrass(const char* szPath);
    virtual const char* LoadGrass(const char* szPath);
    // Size of the device's current back buffer and of the main render target, pixels. The
    // default reports equal sizes, so viewports stay as given.
    virtual void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight);
    virtual void GetMainTargetSize(int32_t& nWidth, int32_t& nHeight);
    // Hands a view's new viewport to the renderer.
    virtual void SetViewport(const TAV::Box& viewport, GX::View& view);
    // How far (metres) above the terrain at a world point the strategy camera finds its ground:
    // the height of the exploration fog there while the water renderer exists. The default,
    // without one: 0.
    virtual float GetSurfaceOffset(const TAV::Point& pt);
};

// A material as the script functions read it: the ids of its ten texture slots (-1 none) and the
// number of tint colours it takes.
struct MaterialInfo {
    int32_t m_aTextures[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_nMaskedColors = 0;
};

// The scene renderer and its assets as the script functions reach them. The default stands for a
// process without a render engine: no sky and no material, and what it is told goes
// nowhere. Game thread, script lock.
class ISceneRenderer {
public:
    virtual ~ISceneRenderer() = default;
    // The render engine's sky; null when there is none.
    virtual GX::ISky* GetSky();
    // The water reflects the sky: szSkyPath + ".cube.dds" replaces its cube map.
    virtual void SetSkyCubemap(const char* szSkyPath);
    // The main view's sub-pixel projection offset, in parts of the viewport.
    virtual void SetProjectionOffset(float fX, float fY);
    // Appends the material record of the name, then its variant records; false (nothing
    // appended) for a material the manager does not know.
    virtual bool FindMaterial(TAV::StrID name, std::vector<MaterialInfo>& out);
    // The sun direction of the frame in build (its frame constants' register 9), for the
    // whole-map projection; false when no frame is being drawn. The default: straight down.
    virtual bool GetFrameSunDirection(TAV::Vec3f& out);
};

// The map editor as the shell's loops reach it.
class IEditorServices {
public:
    virtual ~IEditorServices() = default;
    // Created and initialised at the end of the loading phase; left and deleted at shut-down.
    virtual void Create();
    virtual void Destroy();
    // Its per-tick update while it is active (game thread, script lock).
    virtual void Tick();
    // A realm was installed (map change, saved-game load, game thread start).
    virtual void RealmInstalled();
    // Whether the editor is active (any thread); the default has no editor: false.
    virtual bool IsActive();
    // The handles of the editor's selected objects, in order (game thread, script lock); the
    // default selects nothing.
    virtual void GetSelection(std::vector<int32_t>& handles);
    // The collection the editor has locked (0 when none), as the field that locking and unlocking
    // write. The default, without an editor, is one stored index, 0 at start.
    virtual uint16_t& LockedCollection();
};

// The renderer's picking under the cursor, as the script functions ask it. The defaults stand for
// a renderer that runs no picking pass: nothing is found and no cursor point can be computed.
class IViewPicking {
public:
    virtual ~IViewPicking() = default;
    // The object under the pixel among map objects carrying every bit of uMask (bit 14 restricts
    // the test to walk surfaces), with its hit point in pHit when given; null for none.
    virtual GameObject* GetCursorObject(const TAV::Point& pixel, uint32_t uMask, TAV::Point* pHit);
    // The terrain (or walkable surface) point under the pixel of the current view, which also
    // refreshes the cursor ray of the views layout's cursor record; with bAtGroundHeight the point
    // where that ray reaches the height found under the first answer. False when it cannot be
    // computed (no rendered frame, no camera).
    virtual bool GetCursorTerrainPos(const TAV::Point& pixel, bool bAtGroundHeight, TAV::Point& out);
    // The handle of the object the precise-selection pass found last; 0 for none.
    virtual int32_t GetPreciseSelection();
};

// Bits of a particle-system definition's flag word that the world model reads: the system never
// ends, it vanishes, it runs on the game clock (else on the real-time clock).
constexpr uint32_t kParticlesEternal = 0x2;
constexpr uint32_t kParticlesVanishing = 0x4;
constexpr uint32_t kParticlesGameTimeAnimated = 0x8;

// The particle-system definitions as the world model and the object script functions reach them.
// The default stands for a process without particle systems: no definition is known.
class IParticleServices {
public:
    virtual ~IParticleServices() = default;
    // The flag word of the named definition into uFlags; false (uFlags untouched) for a name
    // without a definition.
    virtual bool FindParticleSystem(TAV::StrID name, uint32_t& uFlags);
    // The current frame's time as the render engine records it, ms: its game time, or its real
    // time when bGameClock is false. The default: 0.
    virtual int32_t GetFrameTime(bool bGameClock);
};

// The render devices as the renderer has them made: the back ends sit above it. The default stands
// for a process without back ends: it makes neither a device nor a shader cache. Render thread.
class IRenderDevices {
public:
    virtual ~IRenderDevices() = default;
    // Before a device is chosen: lets the game's files name the graphics API (the configured
    // value changes as a script would change it). The default changes nothing.
    virtual void ApplyGraphicsApiFile();
    // A new device for a "config.GraphicsApi" value, not yet initialised (no graphics call is
    // made); null for an unknown name. The caller owns it.
    virtual GX::RenderDevice* CreateDevice(const char* szApi);
    // The shader cache of a device type (GetDeviceType); null for a type without one. The caller
    // owns it.
    virtual GX::IShaderCache* CreateShaderCache(int32_t nDeviceType);
};

// The scripts' requests to parts of the render engine. The defaults stand for a process without
// those parts: each request does nothing. Game thread.
class IRenderEngineRequests {
public:
    virtual ~IRenderEngineRequests() = default;
    // Recreates every render object at the next frame.
    virtual void RecreateRenderObjects();
    // The render engine's time update, milliseconds.
    virtual void UpdateTime(uint32_t uMs);
    // The minimap's redraw and the exploration mask's rebuild.
    virtual void InvalidateMinimap();
    virtual void InvalidateExploration();
    // The shadow-bias table reads its script table again.
    virtual void ReloadShadowBias();
};

// The record's slots, for those who go through all of them (the wiring check).
enum class ServiceSlot {
    Roads,
    WorldRenderer,
    Editor,
    ObjectSounds,
    Shell,
    SceneRenderer,
    ViewPicking,
    Terrain,
    Movement,
    Particles,
    WorldQueries,
    TextureTable,
    Application,
    SessionRealm,
    RenderDevices,
    RenderEngine,
    Count
};

// Keeps a camera eye clear of obstacles and the terrain on its way to the look-at (the movement
// code's collision): moves eye toward lookAt, not closer than nMinDistance, nMargin from the
// nearest hit and nClearance above the ground; true when it moved the eye.
using CollideCameraFn = bool (*)(TAV::Point& eye, const TAV::Point& lookAt, int32_t nMinDistance, int32_t nMargin,
                                 int32_t nClearance);

// The record, its slots for the layers below the world model (ScriptServices) included. Every
// slot is always callable: an empty slot answers with its subsystem's default.
class EngineServices : public ScriptServices {
public:
    IRoadServices& Roads() const { return *m_pRoads; }
    IWorldRenderer& WorldRenderer() const { return *m_pWorldRenderer; }
    IEditorServices& Editor() const { return *m_pEditor; }
    IObjectSounds& ObjectSounds() const { return *m_pObjectSounds; }
    IShellServices& Shell() const { return *m_pShell; }
    ISceneRenderer& SceneRenderer() const { return *m_pSceneRenderer; }
    IViewPicking& ViewPicking() const { return *m_pViewPicking; }
    ITerrainServices& Terrain() const { return *m_pTerrain; }
    IMovementServices& Movement() const { return *m_pMovement; }
    IParticleServices& Particles() const { return *m_pParticles; }
    ISessionRealm& SessionRealm() const { return *m_pSessionRealm; }
    IRenderDevices& RenderDevices() const { return *m_pRenderDevices; }
    IRenderEngineRequests& RenderEngine() const { return *m_pRenderEngine; }

    // Null puts the slot's default back. The installer and tests set them; the services must
    // outlive their installation.
    void SetRoads(IRoadServices* p);
    void SetWorldRenderer(IWorldRenderer* p);
    void SetEditor(IEditorServices* p);
    void SetObjectSounds(IObjectSounds* p);
    void SetShell(IShellServices* p);
    void SetSceneRenderer(ISceneRenderer* p);
    void SetViewPicking(IViewPicking* p);
    void SetTerrain(ITerrainServices* p);
    void SetMovement(IMovementServices* p);
    void SetParticles(IParticleServices* p);
    void SetSessionRealm(ISessionRealm* p);
    void SetRenderDevices(IRenderDevices* p);
    void SetRenderEngine(IRenderEngineRequests* p);

    // Whether a slot holds something other than its default (the wiring check reads these).
    bool HasRoads() const;
    bool HasWorldRenderer() const;
    bool HasEditor() const;
    bool HasObjectSounds() const;
    bool HasShell() const;
    bool HasSceneRenderer() const;
    bool HasViewPicking() const;
    bool HasTerrain() const;
    bool HasMovement() const;
    bool HasParticles() const;
    bool HasSessionRealm() const;
    bool HasRenderDevices() const;
    bool HasRenderEngine() const;
    // The same by slot, with the slot's name ("roads", "movement", ...).
    bool Has(ServiceSlot eSlot) const;
    static const char* GetSlotName(ServiceSlot eSlot);

    // The camera collision; without one (the default) the eye stays where it is.
    bool CollideCamera(TAV::Point& eye, const TAV::Point& lookAt, int32_t nMinDistance, int32_t nMargin,
                       int32_t nClearance) const
    {
        return m_pfnCollideCamera && m_pfnCollideCamera(eye, lookAt, nMinDistance, nMargin, nClearance);
    }
    void SetCollideCamera(CollideCameraFn pfn) { m_pfnCollideCamera = pfn; }
    bool HasCollideCamera() const { return m_pfnCollideCamera != nullptr; }

    // Every slot back to its default.
    void Reset();

private:
    IRoadServices* m_pRoads = nullptr;
    IWorldRenderer* m_pWorldRenderer = nullptr;
    IEditorServices* m_pEditor = nullptr;
    IObjectSounds* m_pObjectSounds = nullptr;
    IShellServices* m_pShell = nullptr;
    ISceneRenderer* m_pSceneRenderer = nullptr;
    IViewPicking* m_pViewPicking = nullptr;
    ITerrainServices* m_pTerrain = nullptr;
    IMovementServices* m_pMovement = nullptr;
    IParticleServices* m_pParticles = nullptr;
    ISessionRealm* m_pSessionRealm = nullptr;
    IRenderDevices* m_pRenderDevices = nullptr;
    IRenderEngineRequests* m_pRenderEngine = nullptr;
    CollideCameraFn m_pfnCollideCamera = nullptr;

    friend EngineServices& GetEngineServices();
};

// The one record of the process.
EngineServices& GetEngineServices();

}  // namespace ORB
