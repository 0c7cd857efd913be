// Tests of the shell's installer: every forward link of the engine against whether its subsystem is built, the session and realm factories, and the headless world.
#include "Orb/App/appServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/App/appScriptHub.h"
#include "Orb/App/appShellHooks.h"
#include "Orb/App/appStorage.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Sound/SoundListener.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WorldHooks.h"
#include "Tav/Sound/sndSoundLib.h"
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

// Looks the step up by name in the hub's table, where a null opener means the subsystem is not
// built yet.
bool IsBuilt(const std::string& sHubStep)
{
    if (sHubStep.empty())
        return true;
    for (const ScriptHubStep& step : g_ScriptHubSteps)
        if (sHubStep == step.m_szName)
            return step.m_pOpen != nullptr;
    // A step renamed in the hub would otherwise read as "not built" and silently switch off the
    // checks of its slots, so an unknown name fails the test.
    ADD_FAILURE() << "no hub step \"" << sHubStep << "\"";
    return false;
}

// The hooks, services and animation provider are globals of the process. Whatever a test installs
// is taken out again here, so the next test starts from the defaults.
class appServices : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Assigning an empty value nulls every hook pointer, which is why the shell's slots can be
        // tested against null.
        g_ShellHooks = {};
        ResetRealmHooks();
        ResetWorldHooks();
        GetEngineServices().Reset();
        SetEntityAnimProvider(nullptr);
    }
};

TEST_F(appServices, EverySlotOfABuiltSubsystemIsInstalled)
{
    // Resetting first makes sure that the copies below hold the defaults and nothing left
    // installed earlier.
    ResetRealmHooks();
    ResetWorldHooks();
    // Copied by value before the installer runs. Slots that already have a working default are
    // never null, so only a difference from these copies shows that they were replaced.
    const RealmHooks realmDefaults = g_RealmHooks;
    const WorldHooks worldDefaults = g_WorldHooks;
    InstallEngineServices();
    // Object sounds go in with the sound library.
    ASSERT_NE(g_ShellHooks.pfnCreateSound, nullptr);
    g_ShellHooks.pfnCreateSound();
    // A reference, so the checks after the sound shut-down see the current state and not a
    // snapshot.
    const EngineServices& services = GetEngineServices();

    struct Slot {
        const char* szName;
        const char* szSubsystem;  // the hub step that has an opener once the subsystem is built
        // Evaluated only when the loop calls it. Each check reads the hooks as they stand then,
        // after both the installer and the creation of sound have run.
        std::function<bool()> installed;
    };
    const ShellHooks& shell = g_ShellHooks;
    // Most slots count as installed when they are not null. Most realm and world hooks are instead
    // compared with their saved defaults, and the animation provider with the one Gx supplies. A
    // new slot needs the test that fits its default: a null check on a hook with a default
    // function would pass even if nothing had been installed.
    const Slot slots[] = {
        {"shell: load terrain types", "terrain", [&] { return shell.pfnLoadTerrainTypes != nullptr; }},
        {"shell: set up views", "entity exports", [&] { return shell.pfnSetUpViews != nullptr; }},
        {"shell: create sound", "sound", [&] { return shell.pfnCreateSound != nullptr; }},
        {"shell: advance session", "session functions", [&] { return shell.pfnAdvanceSession != nullptr; }},
        {"shell: update videos", "UIL and video", [&] { return shell.pfnUpdateVideos != nullptr; }},
        {"shell: update listener", "sound", [&] { return shell.pfnUpdateListener != nullptr; }},
        {"shell: refresh fades", "gx", [&] { return shell.pfnRefreshFades != nullptr; }},
        {"shell: update walkable surfaces", "entity exports", [&] { return shell.pfnUpdateWalkableSurfaces != nullptr; }},
        {"shell: trim surface cache", "entity exports", [&] { return shell.pfnTrimSurfaceCache != nullptr; }},
        {"shell: cylinder queries running", "async", [&] { return shell.pfnCylinderQueriesRunning != nullptr; }},
        {"shell: realm terrain", "terrain", [&] { return shell.pfnGetRealmTerrain != nullptr; }},
        {"shell: create realm", "session functions", [&] { return shell.pfnCreateRealm != nullptr; }},
        {"shell: load game", "session functions", [&] { return shell.pfnLoadGame != nullptr; }},
        {"shell: clear destination locks", kPathfinding, [&] { return shell.pfnClearDestlocks != nullptr; }},
        {"shell: reset cameras", "entity exports", [&] { return shell.pfnResetCameras != nullptr; }},
        {"shell: delete realm", "session functions", [&] { return shell.pfnDeleteRealm != nullptr; }},
        {"shell: shut down sound", "sound", [&] { return shell.pfnShutDownSound != nullptr; }},
        {"shell: free map chunks", "entity exports", [&] { return shell.pfnFreeMapChunks != nullptr; }},
        {"realm: create terrain", "terrain", [&] { return g_RealmHooks.pfnCreateTerrain != realmDefaults.pfnCreateTerrain; }},
        {"realm: create path-finding settings", kPathfinding,
         [&] { return g_RealmHooks.pfnCreatePathfindConfig != realmDefaults.pfnCreatePathfindConfig; }},
        {"realm: destroy path-finding settings", kPathfinding,
         [&] { return g_RealmHooks.pfnDestroyPathfindConfig != realmDefaults.pfnDestroyPathfindConfig; }},
        {"realm: pass mask", kPathfinding,
         [&] { return g_RealmHooks.pfnGetPassMask != realmDefaults.pfnGetPassMask; }},
        {"realm: create path finder", kPathfinding,
         [&] { return g_RealmHooks.pfnCreatePathfinder != realmDefaults.pfnCreatePathfinder; }},
        {"realm: wait for the path task", kPathfinding,
         [&] { return g_RealmHooks.pfnWaitPathTask != realmDefaults.pfnWaitPathTask; }},
        {"realm: invalidate paths", kPathfinding,
         [&] { return g_RealmHooks.pfnInvalidatePathsInBox != realmDefaults.pfnInvalidatePathsInBox; }},
        {"realm: rescale movement", kPathfinding,
         [&] { return g_RealmHooks.pfnRescaleMovement != realmDefaults.pfnRescaleMovement; }},
        {"world: wait for a path search", kPathfinding,
         [&] { return g_WorldHooks.pfnWaitPathSearch != worldDefaults.pfnWaitPathSearch; }},
        {"world: release a destination lock", kPathfinding,
         [&] { return g_WorldHooks.pfnReleaseDestinationLock != worldDefaults.pfnReleaseDestinationLock; }},
        {"world: take a destination lock", kPathfinding,
         [&] { return g_WorldHooks.pfnTakeDestinationLock != worldDefaults.pfnTakeDestinationLock; }},
        {"world: path search idle", kPathfinding,
         [&] { return g_WorldHooks.pfnIsPathSearchIdle != worldDefaults.pfnIsPathSearchIdle; }},
        // The world model's own removal is the default.
        {"world: remove look-at references", "entity exports",
         [&] { return g_WorldHooks.pfnRemoveLookatReferences != nullptr; }},
        {"services: roads", "gx", [&] { return services.HasRoads(); }},
        {"services: world renderer", "gx", [&] { return services.HasWorldRenderer(); }},
        {"services: editor", "editor", [&] { return services.HasEditor(); }},
        {"services: object sounds", "sound", [&] { return services.HasObjectSounds(); }},
        {"services: shell", "engine exports", [&] { return services.HasShell(); }},
        {"services: scene renderer", "entity exports", [&] { return services.HasSceneRenderer(); }},
        {"point: surface height", "terrain", [] { return g_pfnGetSurfaceZ != nullptr; }},
        {"entities: terrain type index", "terrain", [] { return g_pfnGetTerrainTypeIndex != nullptr; }},
        {"classes: find entity", "entity persistence", [] { return g_pfnFindEntity != nullptr; }},
        {"entities: animation provider", "entity exports",
         [] { return GetEntityAnimProvider() == GX::GetEntityAnimProvider(); }},
        {"base: safe-mode check", "base utilities and class functions",
         [] { return g_pCheckStartInSafeMode != nullptr; }},
        {"grids: lent heap", "DTM", [] { return g_pfnGridLentHeap != nullptr; }},
        {"base: texture queries", "DTM", [] { return g_TextureQueryHooks.pGetTextureId != nullptr; }},
        {"video: draw", "gx", [] { return GX::g_pfnDrawVideo != nullptr; }},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.szName);
        // A subsystem that is built must be reachable; one that is not yet leaves its default.
        if (IsBuilt(slot.szSubsystem)) {
            // The trace above names the slot, so the message need not.
            EXPECT_TRUE(slot.installed()) << "left empty although its subsystem is built";
        }
    }
    // Comes after the loop because the object sounds slot is filled only while sound is up.
    // Shutting down must clear the service, the sound world and the library together.
    g_ShellHooks.pfnShutDownSound();
    EXPECT_FALSE(services.HasObjectSounds());
    EXPECT_EQ(g_pSoundWorld, nullptr);
    EXPECT_EQ(TAV::g_pSoundLib, nullptr);
}

// Adds storage rooted in a temporary folder, a script state and a pair of sample maps on disk, so
// that a world can really be loaded.
class appServicesWorld : public appServices {
protected:
    void SetUp() override
    {
        const char* szErr = nullptr;
        // Gives null on failure and then explains it through szErr, which the assert prints.
        L = StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        ASSERT_NE(L, nullptr) << szErr;
        // Runs after storage has started, since these paths are relative to its root, the
        // temporary folder. The writer returns null on success and an error text otherwise.
        ASSERT_EQ(TOOLS::WriteSampleMaps("maps/sample", "maps/sample_delta"), nullptr);
        InstallEngineServices();
    }
    void TearDown() override
    {
        // Scripts and storage stop while the hooks are still installed, and the base fixture
        // clears those afterwards.
        StopScriptsAndStorage();
        appServices::TearDown();
    }
    // As a member it outlives TearDown, so the folder is still there while storage shuts down.
    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
};

TEST_F(appServicesWorld, HeadlessWorldComesAndGoesThroughTheHooks)
{
    // Held for the whole test, since the world and the script state are used together throughout.
    // The mutex is recursive, so engine code called on this thread may take it again.
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    ASSERT_TRUE(StartHeadlessWorld("maps/sample"));
    // Sound with an object that sounds, as at the end of the game's loading phase.
    OpenScriptHubSteps(L);
    g_ShellHooks.pfnCreateSound();
    // Defines the sound type 'UI', which the bell's SetSound refers to by name. The call returns 0
    // when the script ran without error.
    ASSERT_EQ(luaL_dostring(L, "LoadSoundType({name = 'UI', channels = 4, volume = 100, enable = true})"), 0);
    ClassRecord* pClass = TEST::RegisterClass("Bell", cfAudible);
    // The object is built in place in memory that GameObject::Allocate provides for its class, so
    // it must not be paired with a plain delete. The test leaves it in the world on purpose: the
    // shut-down below then has to cope with an object that still has a sound.
    GameObject* pBell = new (GameObject::Allocate(pClass)) GameObject(pClass, TAV::Point(1000, 1000));
    pBell->SetSound(TAV::StrID("Sounds/tone"), TAV::StrID("UI"), 1000, 0, true);
    // Setting a sound on an object of an audible class must raise this flag.
    EXPECT_TRUE(pBell->m_enumFlags & efAudible);
    Realm* pRealm = GameSession::GetRealm();
    ASSERT_NE(pRealm, nullptr);
    // The path is kept without its "maps/" prefix.
    EXPECT_EQ(pRealm->GetMapPath(), "sample");
    // The initial deferral has ended with the first whole-map rebuild.
    EXPECT_FALSE(pRealm->m_bDeferChanges);
    ASSERT_NE(g_pViewsLayout, nullptr);
    EXPECT_EQ(g_pViewsLayout->GetViewCount(), 1);
    ASSERT_NE(g_pHandlePool, nullptr);
    // A point on the map stands on its terrain.
    EXPECT_EQ(g_pfnGetSurfaceZ(100, 100), pRealm->GetTerrain()->GetSurfaceHeight(TAV::Point(100, 100)));
    // The shut-down's order: the world, then the sound library.
    StopHeadlessWorld();
    g_ShellHooks.pfnShutDownSound();
    // Class records are freed after the world, since the objects in it were created from them.
    FreeClassRecords();
    EXPECT_EQ(TAV::g_pSoundLib, nullptr);
    // A capacity of zero means that the pool has given back its chunks, not merely that none are
    // in use.
    EXPECT_EQ(GetMapChunkPoolStats().m_nCapacity, 0);
    EXPECT_EQ(g_pGameSession, nullptr);
    EXPECT_EQ(GameSession::GetRealm(), nullptr);
    EXPECT_EQ(g_pViewsLayout, nullptr);
    EXPECT_EQ(g_pHandlePool, nullptr);
}

TEST_F(appServicesWorld, OnlyAMissingMapFolderLeavesNoWorld)
{
    struct Case {
        const char* szName;
        // Receives the folder of a freshly written map and spoils it on disk before anything is
        // loaded.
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
        // The previous case left its damaged files here. Both folders are removed and written
        // anew, so that each case has only its own damage.
        std::filesystem::remove_all(sFolder);
        std::filesystem::remove_all(sFolder + "_delta");
        ASSERT_EQ(TOOLS::WriteSampleMaps("maps/broken", "maps/broken_delta"), nullptr);
        c.damage(sFolder);
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        // First the realm factory by itself. The test owns this realm, and deleting it is harmless
        // when the factory returned null.
        Realm* pRealm = NewRealm("maps/broken", nullptr);
        EXPECT_EQ(pRealm == nullptr, c.bRefused);
        delete pRealm;
        // The same map again through the complete start, which has to agree with the factory. The
        // first realm is already deleted, so the two never exist side by side.
        EXPECT_EQ(StartHeadlessWorld("maps/broken"), !c.bRefused);
        // Only a world that started is stopped.
        if (!c.bRefused) {
            ASSERT_NE(GameSession::GetRealm(), nullptr);
            EXPECT_EQ(GameSession::GetRealm()->GetMapPath(), "broken");
            StopHeadlessWorld();
        }
        // Holds for both outcomes: a refused start must leave no session, realm or layout behind,
        // just as a stopped world does.
        EXPECT_EQ(g_pGameSession, nullptr);
        EXPECT_EQ(GameSession::GetRealm(), nullptr);
        EXPECT_EQ(g_pViewsLayout, nullptr);
    }
}

}  // namespace
