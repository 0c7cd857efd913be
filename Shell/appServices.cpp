// The one installer of the engine's forward links, the session and realm factories, the shared start-up steps and the headless world.
#include "Shell/appServices.h"

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Backends/gxRenderDeviceServices.h"
#include "Gx/Assets/gxSceneMaterials.h"
#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Grass/gxGrassDraw.h"
#include "Gx/Grass/gxGrassPack.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Particles/gxParticleServices.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/Picking/gxCursorPicking.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/Road/gxRoadRenderObj.h"
#include "Gx/Road/gxRoadServices.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/Sky/gxSky.h"
#include "Gx/Terrain/gxMinimapRender.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Gx/UI/gxUILayer.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Shell/appConfigVars.h"
#include "Shell/appGameApp.h"
#include "Shell/appGameLoop.h"
#include "Shell/appRenderModes.h"
#include "Shell/appTerminal.h"
#include "Shell/appUserFolder.h"
#include "Orb/Grid/Grid.h"
#include "Orb/ScriptApi/EntityReload.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/CollisionSegments.h"
#include "Orb/Movement/MovementServices.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Movement/PathRegistry.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Sound/SoundWorld.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/Collections.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectSounds.h"
#include "Orb/World/ObstacleQuery.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/SessionRealm.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/Sky.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Orb/World/WorldQueries.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Terminal/tmWindow.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ORB {

void SetUpViews()
{
    if (!g_pViewsLayout)
        return;
    g_pViewsLayout->SetViewCount(1);
    g_pViewsLayout->SetViewport(0, TAV::Box(TAV::Point(0, 0), TAV::Point(0, 0)));
}

Terrain* GetRealmTerrain(Realm* pRealm)
{
    return pRealm ? GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
}

namespace {

// The realm steps over the session, the views and the saved-game loader.
class SessionRealm final : public ISessionRealm {
public:
    // The application's factory when there is one (the game may replace it), else the plain one.
    void CreateRealm(const char* szMapPath, const char* szSettings) override
    {
        if (!g_pGameSession)
            return;
        Realm* pRealm = g_pGameApp ? g_pGameApp->CreateRealm(szMapPath, szSettings) : NewRealm(szMapPath, szSettings);
        if (!pRealm)
            return;
        g_pGameSession->SetRealm(pRealm);
        // The realm starts deferring with a whole-map report pending; ending the deferral runs
        // the first rebuild of the passability, walkable surfaces and object surfaces.
        pRealm->EndDeferredChanges(nullptr);
    }
    const char* LoadGame(const char* szArgument) override { return ORB::LoadGame(szArgument); }
    void ResetCameras() override
    {
        if (g_pViewsLayout)
            g_pViewsLayout->ResetCameras();
    }
    void DeleteRealm() override
    {
        if (g_pGameSession)
            g_pGameSession->DeleteRealm();
    }
};

// What the script functions ask of this shell.
class ShellServices final : public IShellServices {
public:
    bool SetupDirectories(bool bPortable, std::string& sErr) override { return ORB::SetupDirectories(bPortable, &sErr); }
    const char* GetDisplayName() override { return ORB::GetDisplayName(); }
    bool SetRenderMode(const char* szName) override { return ORB::SetRenderMode(szName); }
    const char* GetRenderModeName() override { return ORB::GetRenderModeName(); }
    bool IsRenderModeChanging() override { return ORB::IsRenderModeChanging(); }
    void SubmitFrame() override { ORB::SubmitFrame(); }
    void ChangeMap(const char* szMapPath, const char* szSettings) override { ORB::ChangeMap(szMapPath, szSettings); }
    const char* LoadGame(const char* szPath) override { return LoadGameFromShell(szPath); }
    const char* GetLastLoadResult() override { return ORB::GetLastLoadResult(); }

    void RequestBinAssetsReload(const char* szRoot) override { ORB::RequestBinAssetsReload(szRoot); }
    bool AreBinAssetsLoading() override { return ORB::AreBinAssetsLoading(); }
    void ForgetLoadedBinAssets() override { ORB::ForgetLoadedBinAssets(); }

    // The cursor files live in the application object; without one (scripthost) there is no
    // cursor to set. The images are not loaded yet: that is the interface renderer's cursor
    // cache, which is not built.
    void SetCursorFile(CursorFile eFile, const char* szPath) override
    {
        if (!g_pGameApp)
            return;
        switch (eFile) {
        case CursorFile::Wait: g_pGameApp->SetWaitCursorFile(szPath); break;
        case CursorFile::Interface: g_pGameApp->SetOverrideCursorFile(szPath); break;
        case CursorFile::Application: g_pGameApp->SetAppCursorFile(szPath); break;
        }
    }
    void SetWaitCursor(bool bWait) override
    {
        if (g_pGameApp)
            g_pGameApp->SetWaitCursorActive(bWait);
    }
    const char* GetCursorFile() override { return g_pGameApp ? g_pGameApp->GetCurrentCursorFile() : ""; }

    // The render engine is there while the renderer has its window.
    bool HasRenderEngine() override { return TAV::Terminal::HasWindow(); }
    bool InitRenderEngine() override
    {
        if (!GX::g_pShellRenderer->InitRenderEngine())
            return false;
        if (g_pGameApp)
            g_pGameApp->OnRenderEngineCreated();
        return true;
    }
    void GetWindowDim(int32_t& nWidth, int32_t& nHeight) override { GX::g_pShellRenderer->GetWindowDim(nWidth, nHeight); }
    bool IsVSync() override { return GX::g_pShellRenderer->IsVSync(); }
    void GetRenderPerformanceStats(int32_t (&stats)[4]) override { GX::g_pShellRenderer->GetRenderPerformanceStats(stats); }
    uint32_t GetFrameMark() override { return GX::g_pShellRenderer->GetFrameMark(); }
    uint32_t GetFrameNo() override { return GX::g_pShellRenderer->GetFrameNo(); }
    bool IsAccumulatingScreenshot() override { return GX::IsAccumulatingScreenshot(); }
    void ReloadTextureHeaders(const char* szFolder) override { GX::LoadTextureHeaderCaches(szFolder); }
    void PostTerminalEvent(const char* szEvent) override { ORB::PostTerminalEvent(szEvent); }
    void SetRunUnfocused(bool bOn) override { g_bForceRunUnfocused.store(bOn, std::memory_order_relaxed); }
};

// The texture table as the base library's texture queries and the grids see it.
class TextureTable final : public ITextureTable {
public:
    int32_t GetTextureId(const char* szFile) override
    {
        return GX::g_pTextureManager ? GX::g_pTextureManager->GetTexture(szFile, GX::kResidencyWhole) : -1;
    }
    void GetTextureSize(int32_t nId, int32_t& nWidth, int32_t& nHeight) override
    {
        const TAV::Point size = GX::g_pTextureManager ? GX::g_pTextureManager->GetTextureSize(nId) : TAV::Point(0, 0);
        nWidth = size.x;
        nHeight = size.y;
    }
    int32_t GetTextureFormatCode(int32_t nId) override
    {
        std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
        return GX::g_pTextureManager ? GX::g_pTextureManager->Table().Record(nId).m_uFormat : GX::kNoTextureFormat;
    }
    const char* GetFormatName(int32_t nCode) override { return GX::GetTextureFormatName(nCode); }
    bool GetLentHeap(GridLentHeap& heap) override
    {
        std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
        GX::CDynamicTextureManager* pDtm = GX::g_pTextureManager ? GX::g_pTextureManager->Dtm() : nullptr;
        if (!pDtm)
            return false;
        pDtm->GetLentHeap(heap.m_pStart, heap.m_uSize, heap.m_hHeap, heap.m_pLock);
        return heap.m_hHeap != nullptr;
    }
};

// The scripts' requests to the render engine's parts. The shadow-bias table has no reload here:
// that request keeps its default.
class RenderEngineRequests final : public IRenderEngineRequests {
public:
    void RecreateRenderObjects() override { GX::RequestRecreateRenderObjects(); }
    void UpdateTime(uint32_t uMs) override { GX::UpdateRenderEngineTime(uMs); }
    void InvalidateMinimap() override { GX::RaiseInvalidateMinimap(); }
    void InvalidateExploration() override { GX::RaiseInvalidateExploration(); }
};

// The application object's safe-mode check and, while there is one, its own state in the session
// record; the session never sees the application itself.
class Application final : public IApplication {
public:
    void CheckStartInSafeMode() override { CGameApp::CheckStartInSafeMode(); }
    const char* PersistAppState(TAV::IPersistStream* pStream) override
    {
        return g_pGameApp ? g_pGameApp->PersistAppState(pStream) : nullptr;
    }
};

}  // namespace

namespace {

// The map editor as the shell's loops reach it: the one editor, made at the end of the loading
// phase, its input target last in the terminal's list.
class EditorServices final : public IEditorServices {
public:
    void Create() override
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        if (m_pEditor)
            return;
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        TAV::Terminal::AddTarget(m_pEditor.Get());
    }
    void Destroy() override
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        if (!m_pEditor)
            return;
        m_pEditor->Done();
        TAV::Terminal::RemoveTarget(m_pEditor.Get());
        m_pEditor.Reset();
    }
    void Tick() override
    {
        if (EDIT::g_pEditor)
            EDIT::g_pEditor->Tick();
    }
    void RealmInstalled() override
    {
        if (EDIT::g_pEditor)
            EDIT::g_pEditor->SetRealm(GameSession::GetRealm());
    }
    bool IsActive() override { return EDIT::IsEditorActive(); }
    void GetSelection(std::vector<int32_t>& handles) override
    {
        if (!EDIT::g_pEditor)
            return;
        for (GameObject* pObject : EDIT::g_pEditor->GetSelection())
            if (pObject)
                handles.push_back(int32_t(pObject->m_handle));
    }
    // The locked collection lives in the current editor's state; without one, in the stored field.
    uint16_t& LockedCollection() override
    {
        return EDIT::g_pEditor ? EDIT::g_pEditor->GetState().m_nLockedCollection : IEditorServices::LockedCollection();
    }

private:
    TAV::RefPtr<EDIT::Editor> m_pEditor;
};

// The render loop draws the editor's brush over every main scene.
class EditorBrushPass : public GX::IDrawPass {
public:
    const char* GetName() const override { return "editor brush"; }
    void Draw(const GX::DrawPassArgs&) override
    {
        if (EDIT::g_pEditor)
            EDIT::g_pEditor->DrawBrush();
    }
};

// The editor's part in precise selection.
class SelectionEditor final : public GX::ISelectionEditor {
public:
    bool IsEditing() override { return EDIT::IsEditorActive(); }
    // Picks stay inside the editor's locked collection and its sub-collections unless
    // gx.DisableGroupSelection is set. Asked by the frame build on a worker, which must not wait
    // for the script lock (a script may be waiting for the frame): when the lock is busy the last
    // list found for the same collection serves.
    uint16_t GetGroupCollection(std::vector<uint16_t>& subs) override
    {
        EDIT::Editor* pEditor = EDIT::g_pEditor;
        if (!pEditor || EDIT::g_nDisableGroupSelection.m_nValue != 0)
            return 0;
        const uint16_t nCollection = pEditor->GetLockedCollection();
        if (nCollection == 0)
            return 0;
        std::lock_guard<std::mutex> cache(m_cacheLock);
        std::unique_lock<std::recursive_mutex> script(ORB::g_LuaLock, std::try_to_lock);
        if (script.owns_lock()) {
            m_cached.clear();
            ORB::GetSubCollections(nCollection, m_cached);
            m_nCached = nCollection;
        }
        if (m_nCached == nCollection)
            subs.insert(subs.end(), m_cached.begin(), m_cached.end());
        return nCollection;
    }

private:
    std::mutex m_cacheLock;
    uint16_t m_nCached = 0;
    std::vector<uint16_t> m_cached;
};

}  // namespace

IShellServices& GetShellServices()
{
    static ShellServices s_shell;
    return s_shell;
}

void InstallEngineServices()
{
    GetEngineServices().SetShell(&GetShellServices());
    static SessionRealm s_sessionRealm;
    GetEngineServices().SetSessionRealm(&s_sessionRealm);
    GetEngineServices().SetTerrain(&GetTerrainServices());
    // Entities by name for the class records, the surface height under a point.
    GetEngineServices().SetWorldQueries(&GetWorldQueries());
    static Application s_application;
    GetEngineServices().SetApplication(&s_application);
    // Movement: the path-finding settings and path finder of each realm, the path task, the
    // path registry and the destination locks.
    GetEngineServices().SetMovement(&GetMovementServices());
    // The third-person camera keeps its eye clear of obstacles and the terrain.
    GetEngineServices().SetCollideCamera(CollideCamera);
    // The sky, the projection offset and cube maps: the scene renderer's stand-in until the
    // renderer exists; materials from the material manager's records.
    GetEngineServices().SetSceneRenderer(&GX::GetEngineSceneRenderer());
    // Roads: the realm's road system, the road blocks and their surfaces.
    GetEngineServices().SetRoads(&GX::GetRoadServices());
    // Animated spots and root-motion steps from the states' meshes and animations.
    GX::InstallEntityAnimProvider();
    // The texture table and the dynamic texture manager.
    static TextureTable s_textures;
    GetEngineServices().SetTextureTable(&s_textures);
    // Particle-system definitions and the frame clocks particle systems start on.
    GetEngineServices().SetParticles(&GX::GetParticleServices());
    GX::InstallRoadRenderer();
    // The render engine: the shell's renderer (made with the game's window, so a process that
    // opens none has no engine), what the world asks of it and the scripts' requests.
    GX::g_pShellRenderer = GX::GetEngineShellRenderer();
    GetEngineServices().SetWorldRenderer(&GX::GetEngineWorldRenderer());
    // The render device and its shader cache, made by the back ends' table.
    GetEngineServices().SetRenderDevices(&GX::GetRenderDeviceServices());
    GX::UnitLog::Install();
    GX::InstallTerrainScene();
    GX::Grass::InstallGrassStorage();
    GX::Grass::InstallGrassRenderer();
    // The scripts' requests: recreated render objects, the engine's time, the minimap and the
    // exploration mask.
    static RenderEngineRequests s_requests;
    GetEngineServices().SetRenderEngine(&s_requests);
    // The lights, deferred shading and shadows the engine draws with.
    GX::InstallLighting();
    // The sky and the billboards the engine draws.
    GX::InstallSky();
    // The post-processing chain and the colour look-up volume the engine draws with.
    GX::InstallPostProcessing();
    // The debug aids the engine draws: world shapes, statistics graphs and frame counters.
    GX::InstallDebugAids();
    // The interface layer: its frame and device steps in the render engine, the video player's
    // drawing command and the font manager's start-over.
    GX::InstallInterfaceLayer();
    // The particle renderer's place in the render engine: its factory branch and frame steps.
    GX::InstallParticleRenderer();
    // The minimap: its objects layer in the render engine's steps, the interface's minimap item
    // drawn through it, and the interface's lock over the object list and the pending area.
    GX::InstallMinimapRenderer();
    GX::SetMinimapLock(&GX::UILLock());
    // Object sounds come in with the sound library (StartSoundServices) and go with it. Not built
    // yet, so left to their defaults: the fade refresh and the editor (with the world renderer).
    // The map editor: made, ticked, told of realms and destroyed by the loops; its brush drawn
    // by the render loop.
    static EditorServices s_editor;
    GetEngineServices().SetEditor(&s_editor);
    static EditorBrushPass s_brushPass;
    GX::GetDrawPasses().Register(GX::DrawStep::EditorBrush, &s_brushPass);
    // Precise selection while editing: any object, inside the editor's group.
    static SelectionEditor s_selection;
    GX::GetRendererServices().SetSelectionEditor(&s_selection);
    // Cursor picking: the world point and the object under a pixel, through the last frame's camera;
    // the cursor record updated by each frame build.
    GetEngineServices().SetViewPicking(&GX::GetViewPicking());
    GX::InstallCursorPicking();
}

GameSession* NewGameSession()
{
    return new GameSession;
}

void ReportMapNotLoaded(const char* szMapPath, const char* szErr)
{
    const char* szText = TAV::GetThreadErrorText();
    TAV::g_LogSystem.Printf("Map \"%s\" not loaded: %s (%s)", szMapPath ? szMapPath : "",
                            szErr ? szErr : TAV::g_szErrAllocation, szText ? szText : "");
}

Realm* NewRealm(const char* szMapPath, const char* szSettings)
{
    const char* szErr = nullptr;
    Realm* pRealm = CreateRealm(szMapPath, szSettings, &szErr);
    if (!pRealm)
        ReportMapNotLoaded(szMapPath, szErr);
    return pRealm;
}

namespace {
std::unique_ptr<ViewsLayout> s_pHeadlessViews;
}  // namespace

bool StartHeadlessWorld(const char* szMapPath)
{
    CreateHandlePool(g_nAsyncHandles, g_nHandlePoolSize);
    CreateObjectPool(g_nObjectPoolMem);
    g_pGameSession = NewGameSession();
    s_pHeadlessViews = std::make_unique<ViewsLayout>();
    g_pViewsLayout = s_pHeadlessViews.get();
    SetUpViews();
    GetEngineServices().Editor().Create();
    GetEngineServices().SessionRealm().CreateRealm(szMapPath, nullptr);
    if (GameSession::GetRealm()) {
        GetEngineServices().Editor().RealmInstalled();
        return true;
    }
    StopHeadlessWorld();
    return false;
}

void StopHeadlessWorld()
{
    GetEngineServices().Movement().ClearDestlocks();
    GetEngineServices().ObjectSounds().StopOwnedSounds();
    GetEngineServices().SessionRealm().ResetCameras();
    GetEngineServices().SessionRealm().DeleteRealm();
    DestroyMapChunkPool();
    if (g_pGameSession) {
        g_pGameSession->Clear();
        delete g_pGameSession;
        g_pGameSession = nullptr;
    }
    GetEngineServices().Editor().Destroy();
    DestroyHandlePool();
    DestroyObjectPool();
    g_pViewsLayout = nullptr;
    s_pHeadlessViews.reset();
}

}  // namespace ORB
