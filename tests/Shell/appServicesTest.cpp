// Tests of the shell's installer: every forward link of the engine against whether its subsystem is built, the session and realm factories, and the headless world.
#include "Shell/appServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Shell/appGameLoop.h"
#include "Shell/appScriptHub.h"
#include "Orb/World/SessionRealm.h"
#include "Shell/appStorage.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Sound/SoundListener.h"
#include "Orb/Sound/SoundWorld.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Collections.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Sound/sndSoundLib.h"
#include "support/DrawPassesScope.h"
#include "support/TempFolder.h"
#include "support/WorldPools.h"
#include "tools/SampleMap.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

using namespace ORB;

// The registration hub's step of a subsystem has an opener exactly when the subsystem is built.
// The path finder, its task and the destination locks are built before their script functions:
// their slots are due whatever the hub says.
const char* const kPathfinding = "";

bool IsBuilt(const std::string& sHubStep)
{
    if (sHubStep.empty())
        return true;
    for (const ScriptHubStep& step : g_ScriptHubSteps)
        if (sHubStep == step.m_szName)
            return step.m_pOpen != nullptr;
    ADD_FAILURE() << "no hub step \"" << sHubStep << "\"";
    return false;
}

// A slot of a services record with the subsystem that fills it.
template <class Slot>
struct ListedSlot {
    Slot eSlot;
    const char* szSubsystem;
};

// Appends the slots of a record left empty although their subsystem is built; a slot missing from
// the list fails.
template <class Record, class Slot, size_t N>
void AppendSlotsLeftEmpty(const Record& record, const ListedSlot<Slot> (&listed)[N], std::vector<std::string>& empty)
{
    for (int i = 0; i < int(Slot::Count); ++i) {
        const auto eSlot = Slot(i);
        const auto* pListed = std::find_if(std::begin(listed), std::end(listed),
                                           [&](const auto& entry) { return entry.eSlot == eSlot; });
        if (pListed == std::end(listed)) {
            ADD_FAILURE() << "slot \"" << Record::GetSlotName(eSlot) << "\" is not listed";
            continue;
        }
        if (IsBuilt(pListed->szSubsystem) && !record.Has(eSlot))
            empty.push_back(Record::GetSlotName(eSlot));
    }
}

// The slots of the services records (the engine's and the render engine's) left empty although
// their subsystem is built. Every slot is named here with the subsystem that fills it: a slot added
// to a record fails until listed.
std::vector<std::string> RecordSlotsLeftEmpty()
{
    const ListedSlot<ServiceSlot> listed[] = {
        {ServiceSlot::Roads, "renderer"},  // the road system comes with the renderer's script interface
        {ServiceSlot::WorldRenderer, "renderer"},
        {ServiceSlot::Editor, "editor"},
        {ServiceSlot::ObjectSounds, "sound"},
        {ServiceSlot::Shell, "engine exports"},
        {ServiceSlot::SceneRenderer, "entity exports"},
        {ServiceSlot::ViewPicking, "renderer"},  // the engine's cursor picking
        {ServiceSlot::Terrain, "terrain"},
        {ServiceSlot::Movement, kPathfinding},
        {ServiceSlot::Particles, "renderer"},  // the definitions come with ParticlesReload
        {ServiceSlot::WorldQueries, "entity persistence"},  // and the surface height under a point
        {ServiceSlot::TextureTable, "DTM"},
        {ServiceSlot::Application, "base utilities and class functions"},
        {ServiceSlot::SessionRealm, "session functions"},
        {ServiceSlot::RenderDevices, "renderer"},  // the back ends' table
        {ServiceSlot::RenderEngine, "renderer"},  // the scripts' requests to the render engine
    };
    // The renderers above the render engine come with the renderer.
    const ListedSlot<GX::RendererSlot> listedRenderers[] = {
        {GX::RendererSlot::Sky, "renderer"},
        {GX::RendererSlot::Lighting, "renderer"},
        {GX::RendererSlot::PostProcess, "renderer"},
        {GX::RendererSlot::DebugAids, "renderer"},
        {GX::RendererSlot::Particles, "renderer"},
        {GX::RendererSlot::Roads, "renderer"},
        {GX::RendererSlot::InterfaceLayer, "UIL and video"},
        {GX::RendererSlot::Grass, "renderer"},
        {GX::RendererSlot::Minimap, "renderer"},
        {GX::RendererSlot::GrassStorage, "renderer"},
        {GX::RendererSlot::SelectionEditor, "editor"},
        {GX::RendererSlot::CursorPicking, "renderer"},
        {GX::RendererSlot::Terrain, "renderer"},
        {GX::RendererSlot::UnitLog, "renderer"},  // the debug scripts' unit log
        {GX::RendererSlot::ObjectCollection, "renderer"},  // the terrain's visibility grid
        {GX::RendererSlot::WaterMaps, "renderer"},  // the terrain scene's water renderer
    };
    std::vector<std::string> empty;
    AppendSlotsLeftEmpty(GetEngineServices(), listed, empty);
    AppendSlotsLeftEmpty(GX::GetRendererServices(), listedRenderers, empty);
    return empty;
}

class appServices : public ::testing::Test {
protected:
    void TearDown() override
    {
        GX::g_pShellRenderer = GX::GetDefaultShellRenderer();
        GetEngineServices().Reset();
        GX::GetRendererServices().Reset();
        SetEntityAnimProvider(nullptr);
    }
};

TEST_F(appServices, EverySlotOfABuiltSubsystemIsInstalled)
{
    InstallEngineServices();
    // Object sounds go in with the sound library.
    StartSoundServices();
    const EngineServices& services = GetEngineServices();

    struct Slot {
        const char* szName;
        const char* szSubsystem;  // the hub step that has an opener once the subsystem is built
        std::function<bool()> installed;
    };
    const Slot slots[] = {
        {"entities: animation provider", "entity exports",
         [] { return GetEntityAnimProvider() == GX::GetEntityAnimProvider(); }},
        {"video: draw", "UIL and video", [] { return GX::HasVideoDrawer(); }},
        {"textures: interface rectangles", "UIL and video", [] { return GX::HasUIRectLoader(); }},
        {"reloads: interface images", "UIL and video", [] { return GX::HasUIImageReloader(); }},
        {"render engine: shell renderer", "renderer",
         [] { return GX::g_pShellRenderer == GX::GetEngineShellRenderer(); }},
        {"cameras: collision", kPathfinding, [] { return GetEngineServices().HasCollideCamera(); }},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.szName);
        // A subsystem that is built must be reachable; one that is not yet leaves its default.
        if (IsBuilt(slot.szSubsystem)) {
            EXPECT_TRUE(slot.installed()) << "left empty although its subsystem is built";
        }
    }
    EXPECT_EQ(RecordSlotsLeftEmpty(), std::vector<std::string>{});
    StopSoundServices();
    EXPECT_FALSE(services.HasObjectSounds());
    EXPECT_EQ(g_pSoundWorld, nullptr);
    EXPECT_EQ(TAV::g_pSoundLib, nullptr);
}

// The scripts' run-unfocused switch (ForceRunUnfocused) reaches the loops through the shell's slot.
TEST_F(appServices, TheScriptsRunUnfocusedSwitchReachesTheLoops)
{
    InstallEngineServices();
    for (const bool bOn : {true, false}) {
        GetEngineServices().Shell().SetRunUnfocused(bOn);
        EXPECT_EQ(g_bForceRunUnfocused.load(), bOn);
    }
}

TEST_F(appServices, AFrameBeginsWithTheDebugTextThenTheParticlesThenTheMinimap)
{
    const TEST::DrawPassesScope passes;
    InstallEngineServices();
    // The passes with work before a view's scenes, in the order the engine begins them.
    const std::vector<std::string> beginning{"debug text", "particle vertices", "minimap objects"};
    std::vector<std::string> begun;
    for (const std::string& sName : passes.Names())
        if (std::find(beginning.begin(), beginning.end(), sName) != beginning.end())
            begun.push_back(sName);
    EXPECT_EQ(begun, beginning);
}

// The passes the installation registers at the scene steps they draw at, the sun-shadow mask's
// among them (the deferred scene's own pass registers when the engine boots).
TEST_F(appServices, TheInstallationRegistersThePassesOfTheSceneSteps)
{
    const TEST::DrawPassesScope passes;
    InstallEngineServices();
    const struct {
        GX::DrawStep eStep;
        const char* szName;
    } cases[] = {{GX::DrawStep::SunShadowMask, "sun shadow mask"}, {GX::DrawStep::ForwardTerrain, "terrain"},
                 {GX::DrawStep::Water, "water"}, {GX::DrawStep::SortedGrass, "sorted grass"}};
    for (const auto& c : cases)
        EXPECT_TRUE(passes.Has(c.eStep, c.szName)) << c.szName;
}

TEST_F(appServices, RecordSlotLeftEmptyIsFound)
{
    // Slots whose subsystems are built, each emptied after a complete installation.
    const struct {
        const char* szSlot;
        std::function<void()> empty;
    } cases[] = {
        {"movement", [] { GetEngineServices().SetMovement(nullptr); }},
        {"terrain", [] { GetEngineServices().SetTerrain(nullptr); }},
        {"shell", [] { GetEngineServices().SetShell(nullptr); }},
        {"scene renderer", [] { GetEngineServices().SetSceneRenderer(nullptr); }},
        {"roads", [] { GetEngineServices().SetRoads(nullptr); }},
        {"particles", [] { GetEngineServices().SetParticles(nullptr); }},
        {"world queries", [] { GetEngineServices().SetWorldQueries(nullptr); }},
        {"texture table", [] { GetEngineServices().SetTextureTable(nullptr); }},
        {"application", [] { GetEngineServices().SetApplication(nullptr); }},
        {"session realm", [] { GetEngineServices().SetSessionRealm(nullptr); }},
        {"world renderer", [] { GetEngineServices().SetWorldRenderer(nullptr); }},
        {"view picking", [] { GetEngineServices().SetViewPicking(nullptr); }},
        {"render engine", [] { GetEngineServices().SetRenderEngine(nullptr); }},
        {"sky", [] { GX::GetRendererServices().SetSky(nullptr); }},
        {"lighting", [] { GX::GetRendererServices().SetLighting(nullptr); }},
        {"post-processing", [] { GX::GetRendererServices().SetPostProcess(nullptr); }},
        {"debug aids", [] { GX::GetRendererServices().SetDebugAids(nullptr); }},
        {"particle renderer", [] { GX::GetRendererServices().SetParticles(nullptr); }},
        {"road renderer", [] { GX::GetRendererServices().SetRoads(nullptr); }},
        {"interface layer", [] { GX::GetRendererServices().SetInterfaceLayer(nullptr); }},
        {"grass", [] { GX::GetRendererServices().SetGrass(nullptr); }},
        {"minimap", [] { GX::GetRendererServices().SetMinimap(nullptr); }},
        {"grass storage", [] { GX::GetRendererServices().SetGrassStorage(nullptr); }},
        {"selection editor", [] { GX::GetRendererServices().SetSelectionEditor(nullptr); }},
        {"cursor picking", [] { GX::GetRendererServices().SetCursorPicking(nullptr); }},
        {"terrain scene", [] { GX::GetRendererServices().SetTerrain(nullptr); }},
        {"unit log", [] { GX::GetRendererServices().SetUnitLog(nullptr); }},
        {"water maps", [] { GX::GetRendererServices().SetWaterMaps(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szSlot);
        InstallEngineServices();
        StartSoundServices();
        c.empty();
        EXPECT_EQ(RecordSlotsLeftEmpty(), std::vector<std::string>{c.szSlot});
        StopSoundServices();
    }
}

class appServicesWorld : public appServices {
protected:
    void SetUp() override
    {
        const char* szErr = nullptr;
        L = StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        ASSERT_NE(L, nullptr) << szErr;
        ASSERT_EQ(TOOLS::WriteSampleMaps("maps/sample", "maps/sample_delta"), nullptr);
        InstallEngineServices();
    }
    void TearDown() override
    {
        StopScriptsAndStorage();
        appServices::TearDown();
    }
    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
};

TEST_F(appServicesWorld, HeadlessWorldComesAndGoesThroughTheHooks)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    ASSERT_TRUE(StartHeadlessWorld("maps/sample"));
    // Sound with an object that sounds, as at the end of the game's loading phase.
    OpenScriptHubSteps(L);
    StartSoundServices();
    ASSERT_EQ(luaL_dostring(L, "LoadSoundType({name = 'UI', channels = 4, volume = 100, enable = true})"), 0);
    ClassRecord* pClass = TEST::RegisterClass("Bell", cfAudible);
    GameObject* pBell = new (GameObject::Allocate(pClass)) GameObject(pClass, TAV::Point(1000, 1000));
    pBell->SetSound(TAV::StrID("Sounds/tone"), TAV::StrID("UI"), 1000, 0, true);
    EXPECT_TRUE(pBell->m_enumFlags & efAudible);
    Realm* pRealm = GameSession::GetRealm();
    ASSERT_NE(pRealm, nullptr);
    EXPECT_EQ(pRealm->GetMapPath(), "sample");
    // The initial deferral has ended with the first whole-map rebuild.
    EXPECT_FALSE(pRealm->m_bDeferChanges);
    ASSERT_NE(g_pViewsLayout, nullptr);
    EXPECT_EQ(g_pViewsLayout->GetViewCount(), 1);
    ASSERT_NE(g_pHandlePool, nullptr);
    // A point on the map stands on its terrain.
    EXPECT_EQ(GetEngineServices().WorldQueries().GetSurfaceZ(100, 100),
              pRealm->GetTerrain()->GetSurfaceHeight(TAV::Point(100, 100)));
    // The shut-down's order: the world, then the sound library.
    StopHeadlessWorld();
    StopSoundServices();
    FreeClassRecords();
    EXPECT_EQ(TAV::g_pSoundLib, nullptr);
    EXPECT_EQ(GetMapChunkPoolStats().m_nCapacity, 0);
    EXPECT_EQ(g_pGameSession, nullptr);
    EXPECT_EQ(GameSession::GetRealm(), nullptr);
    EXPECT_EQ(g_pViewsLayout, nullptr);
    EXPECT_EQ(g_pHandlePool, nullptr);
}

TEST_F(appServicesWorld, TheHeadlessWorldsEditorAttachesItsBrushesToTheMap)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    ASSERT_TRUE(StartHeadlessWorld("maps/sample"));
    OpenScriptHubSteps(L);
    ASSERT_NE(EDIT::g_pEditor, nullptr);
    EXPECT_FALSE(GetEngineServices().Editor().IsActive());
    ASSERT_EQ(luaL_dostring(L, "function editor.UpdateInterface() end SetVar('EditorState.', 'Active', 1) "
                               "editor.Reload()"),
              0)
        << lua_tostring(L, -1);
    EXPECT_TRUE(GetEngineServices().Editor().IsActive());
    ASSERT_TRUE(EDIT::g_pEditor->AreBrushesCreated());
    // The scratch grids are sized from the map's terrain.
    const Terrain* pTerrain = GetRealmTerrain(GameSession::GetRealm());
    ASSERT_NE(pTerrain, nullptr);
    EXPECT_EQ(EDIT::g_pEditor->m_HeightsBefore.size(), size_t(pTerrain->GetHMapWidth()) * size_t(pTerrain->GetHMapHeight()));
    EXPECT_EQ(EDIT::GetMetreGridWidth(), pTerrain->GetMapWidth() / 100);
    EXPECT_EQ(EDIT::g_pEditor->m_MetreCells.size(),
              size_t(pTerrain->GetMapWidth() / 100) * size_t(pTerrain->GetMapHeight() / 100));
    // A new realm empties the history and detaches the brushes until the next Reload.
    GetEngineServices().Editor().RealmInstalled();
    EXPECT_FALSE(EDIT::g_pEditor->AreBrushesCreated());
    EXPECT_EQ(EDIT::GetMetreGridWidth(), 0);
    StopHeadlessWorld();
    EXPECT_EQ(EDIT::g_pEditor, nullptr);
    EXPECT_FALSE(GetEngineServices().Editor().IsActive());
    ASSERT_EQ(luaL_dostring(L, "SetVar('EditorState.', 'Active', 0)"), 0);
}

TEST_F(appServicesWorld, TheLockedCollectionLivesInTheCurrentEditor)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    const uint16_t nStored = LockedCollection();
    ASSERT_TRUE(StartHeadlessWorld("maps/sample"));
    ASSERT_NE(EDIT::g_pEditor, nullptr);
    EDIT::g_pEditor->GetState().m_nLockedCollection = 7;
    EXPECT_EQ(LockedCollection(), 7);
    EXPECT_EQ(EDIT::g_pEditor->GetLockedCollection(), 7);
    LockedCollection() = 9;
    EXPECT_EQ(EDIT::g_pEditor->GetLockedCollection(), 9);
    StopHeadlessWorld();
    // Without an editor the stored field answers again, as it was.
    EXPECT_EQ(LockedCollection(), nStored);
}

TEST_F(appServicesWorld, OnlyAMissingMapFolderLeavesNoWorld)
{
    struct Case {
        const char* szName;
        std::function<void(const std::string&)> damage;
        bool bRefused;  // else the map loads, its damaged files replaced by their defaults
    } cases[] = {
        {"missing folder", [](const std::string& sFolder) { std::filesystem::remove_all(sFolder); }, true},
        {"missing height grid", [](const std::string& sFolder) { std::filesystem::remove(sFolder + "/height.grid"); },
         false},
        {"truncated height grid",
         [](const std::string& sFolder) { std::filesystem::resize_file(sFolder + "/height.grid", 100); }, false},
        {"damaged pass grid",
         [](const std::string& sFolder) { std::filesystem::resize_file(sFolder + "/passable.grid", 3); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string sFolder = m_dir.Root() + "maps/broken";
        std::filesystem::remove_all(sFolder);
        std::filesystem::remove_all(sFolder + "_delta");
        ASSERT_EQ(TOOLS::WriteSampleMaps("maps/broken", "maps/broken_delta"), nullptr);
        c.damage(sFolder);
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        Realm* pRealm = NewRealm("maps/broken", nullptr);
        EXPECT_EQ(pRealm == nullptr, c.bRefused);
        delete pRealm;
        EXPECT_EQ(StartHeadlessWorld("maps/broken"), !c.bRefused);
        if (!c.bRefused) {
            ASSERT_NE(GameSession::GetRealm(), nullptr);
            EXPECT_EQ(GameSession::GetRealm()->GetMapPath(), "broken");
            StopHeadlessWorld();
        }
        EXPECT_EQ(g_pGameSession, nullptr);
        EXPECT_EQ(GameSession::GetRealm(), nullptr);
        EXPECT_EQ(g_pViewsLayout, nullptr);
    }
}

}  // namespace
