// Tests of render modes, the main-thread world request, map change, saved-game load, the binary-assets reload, frame submission and their script functions.
#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Shell/appGameLoop.h"
#include "Shell/appRenderModes.h"
#include "Shell/appServices.h"
#include "Orb/World/SessionRealm.h"
#include "Shell/appStorage.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectSounds.h"
#include "Orb/World/Realm.h"
#include "Platform/PlatformTime.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"
#include "support/TestShellRenderer.h"

namespace {

using namespace ORB;

std::vector<std::string> s_events;
// Filled by the report observer that appRenderModesScripts installs, so a test can tell a reported
// refusal from a silent one.
std::vector<std::string> s_reports;
// Made on first use: a realm reads configuration variables that are themselves static objects.
Realm& StandInRealm()
{
    static Realm realm;
    return realm;
}
// Only its address matters: it plays a map pointer that tests can compare. No map object lives
// there, so nothing may call through it or delete it.
int s_mapStandIn = 0;

// Takes no lock. Recorded steps run inside RunAsGameThread, which joins its thread before a test
// reads the list.
void Note(const std::string& sEvent)
{
    s_events.push_back(sEvent);
}

// Runs fn on a second thread that holds the script lock, as the game thread does, while this
// thread plays the main thread by calling serve until fn has returned.
void RunAsGameThread(const std::function<void()>& fn, const std::function<void()>& serve)
{
    std::atomic<bool> bDone{false};
    std::thread game([&] {
        // The lock is held for the whole of fn, so code that waits for the main thread has to cope
        // with being called under it. It is recursive, so fn may take it again.
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        fn();
        bDone = true;
    });
    // serve may run many times, or not at all when fn finishes at once, so it must do no harm when
    // nothing is pending. Calling it here is what lets a waiting fn go on.
    while (!bDone) {
        serve();
        PLAT::SleepMs(1);
    }
    // bDone is set before the script lock is released; only the join guarantees that the lock is
    // free and that everything fn wrote can be read here.
    game.join();
}

class appRenderModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRenderModesState();
        // Makes world requests wait for ServeMainThreadRequest. With serving off, the requester
        // would switch the world itself and the waiting tests would have nothing to observe.
        SetMainThreadServing(true);
        g_bQuit = false;
        g_bWorldReady = false;
        s_events.clear();
        s_reports.clear();
        StandInRealm().m_pMap = reinterpret_cast<IMap*>(&s_mapStandIn);
    }
    void TearDown() override
    {
        ResetRenderModesState();
        g_bQuit = false;
        g_bWorldReady = false;
        GetEngineServices().Reset();
        StandInRealm().m_pMap = nullptr;  // a stand-in address the realm must not delete
    }

    TEST::TestShellRenderer m_renderer;
};

TEST_F(appRenderModes, SetRenderModeAnswersAndQueuesTheChange)
{
    struct Case {
        int32_t nCurrent;
        const char* szName;
        bool bAccepted;
        bool bPending;
        int32_t nAfterFrame;
    };
    // Names match in any case but otherwise exactly, so "scene " with a trailing space is refused.
    // Asking for the current mode is accepted and leaves nothing pending, as with "SCENE" while in
    // scene mode.
    const Case cases[] = {
        {kRenderModeUi, "scene", true, true, kRenderModeScene},
        {kRenderModeUi, "Scene", true, true, kRenderModeScene},
        {kRenderModeScene, "SCENE", true, false, kRenderModeScene},
        {kRenderModeUi, "ui", true, false, kRenderModeUi},
        {kRenderModeUi, "St UI", true, true, kRenderModeStUi},
        {kRenderModeStUi, "height", true, true, kRenderModeHeight},
        {kRenderModeUi, "bogus", false, false, kRenderModeUi},
        {kRenderModeUi, "", false, false, kRenderModeUi},
        {kRenderModeUi, "scene ", false, false, kRenderModeUi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ResetRenderMode(c.nCurrent);
        EXPECT_EQ(SetRenderMode(c.szName), c.bAccepted);
        EXPECT_EQ(IsRenderModeChanging(), c.bPending);
        // Accepting a change does not make it: the old mode is still reported until
        // ApplyPendingRenderMode runs. That call is also made for refused names, where it must
        // change nothing.
        EXPECT_EQ(GetRenderMode(), c.nCurrent);
        ApplyPendingRenderMode();
        EXPECT_EQ(GetRenderMode(), c.nAfterFrame);
        EXPECT_FALSE(IsRenderModeChanging());
    }
}

TEST_F(appRenderModes, OnlyOneChangePends)
{
    ResetRenderMode(kRenderModeUi);
    EXPECT_TRUE(SetRenderMode("movie"));
    // "ui" is the current mode and would be accepted if nothing were pending. The pending "movie"
    // makes even this request fail, and it must not be replaced by either of the two refused ones.
    EXPECT_FALSE(SetRenderMode("ui"));
    EXPECT_FALSE(SetRenderMode("scene"));
    ApplyPendingRenderMode();
    EXPECT_STREQ(GetRenderModeName(), "movie");
    // Applying the change frees the single slot, so a new request is taken again.
    EXPECT_TRUE(SetRenderMode("ui"));
}

TEST_F(appRenderModes, PendingModeWaitsForTheRenderer)
{
    struct Case {
        const char* szMode;
        bool bReadsDone;
        bool bFrameInProgress;
        bool bApplied;
    };
    // A frame in progress holds back the changes tried here. Unfinished reads hold back "scene"
    // but not "movie", which goes through with bReadsDone false.
    const Case cases[] = {
        {"scene", false, false, false},
        {"scene", true, true, false},
        {"scene", true, false, true},
        {"movie", false, false, true},
        {"st ui", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szMode) + (c.bReadsDone ? " reads done" : " reading") +
                     (c.bFrameInProgress ? " in frame" : ""));
        ResetRenderMode(kRenderModeUi);
        m_renderer.m_bReadsDone = c.bReadsDone;
        m_renderer.m_bFrameInProgress = c.bFrameInProgress;
        // Has to succeed, or the checks below would look at a change that was never queued.
        ASSERT_TRUE(SetRenderMode(c.szMode));
        ApplyPendingRenderMode();
        EXPECT_EQ(IsRenderModeChanging(), !c.bApplied);
        EXPECT_EQ(GetRenderModeName() == std::string(c.szMode), c.bApplied);
        // Once the renderer is ready the change goes through.
        m_renderer.m_bReadsDone = true;
        // Both obstacles are lifted and the same pending change is applied without being asked for
        // again, which shows that a held-back change is kept and not dropped.
        m_renderer.m_bFrameInProgress = false;
        ApplyPendingRenderMode();
        EXPECT_STREQ(GetRenderModeName(), c.szMode);
    }
}

TEST_F(appRenderModes, SceneIsKeptOnlyBetweenSceneAndMovie)
{
    ResetRenderMode(kRenderModeUi);
    // The start is ui, so the steps are ui to scene (false), scene to movie (true), movie to scene
    // (true), scene to height (false), height to movie (false) and movie to ui (false). Only the
    // second and third stay within the pair.
    for (const char* szMode : {"scene", "movie", "scene", "height", "movie", "ui"}) {
        ASSERT_TRUE(SetRenderMode(szMode));
        ApplyPendingRenderMode();
    }
    EXPECT_EQ(m_renderer.m_keepScene, (std::vector<bool>{false, true, true, false, false, false}));
}

TEST_F(appRenderModes, FrameSubmissionWaitsWithoutTheScriptLock)
{
    struct Case {
        const char* szName;
        std::function<void()> fnEnd;
    };
    // Each case ends the wait in its own way: the first by raising the frame counter SubmitFrame
    // waits on, the second by the quit flag while the counter stands still.
    const Case cases[] = {
        {"a frame is presented", [] { ++g_nRenderFrame; }},
        // The render loop has stopped: shut-down must not hang on the game thread.
        {"the loops are stopping", [] { g_bQuit = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The second case sets this flag, and a leftover true would end the wait before the test
        // could observe it.
        g_bQuit = false;
        std::atomic<bool> bStarted{false};
        std::atomic<bool> bReturned{false};
        std::atomic<bool> bRelease{false};
        std::thread game([&] {
            std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
            // Set while the lock is already held, so once the test sees it, the lock can only
            // become free through SubmitFrame giving it up.
            bStarted = true;
            SubmitFrame();
            bReturned = true;
            // Keeps the script lock after SubmitFrame has returned, until the test has tried to
            // take it. Without this the thread could end and free the lock before that check.
            while (!bRelease)
                PLAT::SleepMs(1);
        });
        // The waiting thread lets others take the script lock.
        while (!bStarted)
            PLAT::SleepMs(1);
        // Success proves that SubmitFrame is waiting with the lock released: before the call and
        // after its return the game thread holds it. If the lock were kept during the wait, this
        // loop would not end.
        while (!g_LuaLock.try_lock())
            PLAT::SleepMs(1);
        // Given back at once, because the game thread needs the lock again before SubmitFrame can
        // return.
        g_LuaLock.unlock();
        EXPECT_FALSE(bReturned);
        c.fnEnd();
        while (!bReturned)
            PLAT::SleepMs(1);
        // It holds the lock again when it returns.
        EXPECT_FALSE(g_LuaLock.try_lock());
        bRelease = true;
        game.join();
    }
}

TEST_F(appRenderModes, WorldRequestWaitsForTheMainThread)
{
    std::atomic<bool> bReturned{false};
    std::thread game([&] {
        RequestMainThreadWorld(StandInRealm().m_pMap, nullptr);
        bReturned = true;
    });
    // The request is made on the other thread; serving before it is posted would find nothing and
    // prove nothing.
    while (!IsMainThreadRequestPending())
        PLAT::SleepMs(1);
    // A busy shader manager keeps the request for a later frame.
    m_renderer.m_bShadersBusy = true;
    // With the shaders busy this call must leave everything as it was: request pending, no switch
    // counted, requester still waiting.
    ServeMainThreadRequest();
    EXPECT_TRUE(IsMainThreadRequestPending());
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 0);
    EXPECT_FALSE(bReturned);
    m_renderer.m_bShadersBusy = false;
    ServeMainThreadRequest();
    // Can only finish if the second serve released the requester. The checks follow the join, so
    // they see the final state.
    game.join();
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 1);
    EXPECT_EQ(m_renderer.m_pWorldMap, StandInRealm().m_pMap);
    EXPECT_FALSE(IsMainThreadRequestPending());
}

// The requester deletes the old realm as soon as it returns, while the switch's own flush may still
// draw that realm: it returns only once the switch is over.
TEST_F(appRenderModes, WorldRequestReturnsOnlyAfterTheSwitch)
{
    struct SlowSwitch : TEST::TestShellRenderer {
        void SetWorld(ORB::IMap* pMap, ORB::Terrain* pTerrain) override
        {
            // Gives a requester that was let go too early time to return and set its flag before
            // the flag is read on the next line.
            PLAT::SleepMs(20);
            m_bReturnedDuringSwitch = m_pReturned->load();
            // The base class still counts the switch, so the test can also check that exactly one
            // took place.
            TEST::TestShellRenderer::SetWorld(pMap, pTerrain);
        }
        std::atomic<bool>* m_pReturned = nullptr;
        std::atomic<bool> m_bReturnedDuringSwitch{false};
    } renderer;
    std::atomic<bool> bReturned{false};
    // Must be set before the request is served, as SetWorld reads through this pointer.
    renderer.m_pReturned = &bReturned;
    std::thread game([&] {
        RequestMainThreadWorld(nullptr, nullptr);
        bReturned = true;
    });
    while (!IsMainThreadRequestPending())
        PLAT::SleepMs(1);
    ServeMainThreadRequest();
    game.join();
    EXPECT_EQ(renderer.m_nWorldSwitches, 1);
    EXPECT_FALSE(renderer.m_bReturnedDuringSwitch);
}

// Without a loading phase or render loop (scripthost) nobody would serve the request.
TEST_F(appRenderModes, WithoutAMainThreadTheWorldSwitchesAtOnce)
{
    SetMainThreadServing(false);
    // Called on the test's own thread with nobody to serve it: if it waited, the test would hang
    // here. The switch is therefore already counted when it returns.
    RequestMainThreadWorld(StandInRealm().m_pMap, nullptr);
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 1);
    EXPECT_EQ(m_renderer.m_pWorldMap, StandInRealm().m_pMap);
    EXPECT_FALSE(IsMainThreadRequestPending());
}

// Once the loops stop nobody serves a request: the requester waits until the render loop is over
// (its last frame may still draw the world the caller deletes next) and makes the switch itself.
TEST_F(appRenderModes, WorldRequestLeftByTheStoppedLoopsIsMadeOnceTheRenderLoopIsOver)
{
    std::atomic<bool> bReturned{false};
    std::thread game([&] {
        RequestMainThreadWorld(nullptr, nullptr);
        bReturned = true;
    });
    while (!IsMainThreadRequestPending())
        PLAT::SleepMs(1);
    g_bQuit = true;
    // Quitting alone must not release the requester. The pause gives it the chance to return too
    // early, which the next check would catch.
    PLAT::SleepMs(20);
    EXPECT_FALSE(bReturned.load()) << "returned while the render loop could still draw the old world";
    // This, not the quit flag, tells the requester that no further frame can draw the old world,
    // so it may now switch by itself.
    SetMainThreadServing(false);
    game.join();
    EXPECT_FALSE(IsMainThreadRequestPending());
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 1);
    // A late serve must find no request. The count stays at 1, so the world is not switched a
    // second time.
    ServeMainThreadRequest();
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 1);
}

// The object sounds, the editor and movement as a map change or load reaches them, recorded.
class RecordingSounds final : public IObjectSounds {
public:
    std::recursive_mutex& GetLock() override { return m_lock; }
    TAV::SoundType* FindType(const char*) override { return nullptr; }
    TAV::SoundBank* FindBank(const char*) override { return nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
    int32_t GetDuration(const char*) override { return -1; }
    void FadeOut(int32_t, int32_t) override {}
    void StopSoundsOf(void*) override {}
    void StopOwnedSounds() override { Note("StopObjectSounds"); }

private:
    std::recursive_mutex m_lock;
};

class RecordingEditor final : public IEditorServices {
public:
    void RealmInstalled() override { Note("EditorRealmInstalled"); }
};

class RecordingMovement final : public IMovementServices {
public:
    void ClearDestlocks() override { Note("ClearDestlocks"); }
};

// The session's realm steps; a saved game loads through the function a test gives.
class RecordingSessionRealm final : public ISessionRealm {
public:
    void CreateRealm(const char* szMap, const char* szSettings) override
    {
        // Missing settings are written as "(none)", which tells a null pointer apart from an empty
        // string and avoids building a string from null.
        Note(std::string("CreateRealm ") + szMap + " " + (szSettings ? szSettings : "(none)"));
        // The steps that follow look at g_pRealm, so creating a realm has to set it just as
        // deleting one clears it.
        g_pRealm = &StandInRealm();
    }
    const char* LoadGame(const char* szArgument) override
    {
        // Without a function from the test, the call goes to the interface's own LoadGame; the
        // saved-game test uses this to get a failing load.
        return m_load ? m_load(szArgument) : ISessionRealm::LoadGame(szArgument);
    }
    void ResetCameras() override { Note("ResetCameras"); }
    void DeleteRealm() override
    {
        // Only the pointer is cleared. The realm itself is the shared static one and is used again
        // by the next CreateRealm.
        Note("DeleteRealm");
        g_pRealm = nullptr;
    }
    std::function<const char*(const char*)> m_load;
};

RecordingSessionRealm& RecordingRealmSteps()
{
    // One object for the whole program, so a test can set m_load on the same instance the services
    // already point to.
    static RecordingSessionRealm s_steps;
    return s_steps;
}

// The world hooks of a map change or load, recorded in order.
void InstallRecordingHooks()
{
    // Static because the services keep the pointers given to them; the objects must outlive the
    // function call.
    static RecordingSounds s_sounds;
    static RecordingEditor s_editor;
    static RecordingMovement s_movement;
    GetEngineServices().SetObjectSounds(&s_sounds);
    GetEngineServices().SetEditor(&s_editor);
    GetEngineServices().SetMovement(&s_movement);
    GetEngineServices().SetShell(&GetShellServices());
    // The steps object outlives a test, so a loader given by an earlier one is dropped here.
    RecordingRealmSteps().m_load = nullptr;
    GetEngineServices().SetSessionRealm(&RecordingRealmSteps());
}

class appRenderModesScripts : public appRenderModes {
protected:
    void SetUp() override
    {
        // The base comes first: it resets the module state and turns on serving, which the script
        // calls made later depend on.
        appRenderModes::SetUp();
        const char* szErr = nullptr;
        L = StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        ASSERT_NE(L, nullptr) << szErr;
        LuaRegisterEngineExports(L);
        lua_register(L, "note", [](lua_State* L) {
            Note(luaL_checkstring(L, 1));
            return 0;
        });
        // The script side of a map change is recorded in the same list as the engine steps, so one
        // comparison covers the order across both.
        ASSERT_EQ(luaL_dostring(L, "function ApplyMapEngineSettings(map) note('ApplyMapEngineSettings ' .. map) end\n"
                                   "function Msg(m) note('Msg ' .. m) end\n"),
                  0);
        // The observer is a plain function pointer, so the lambda captures nothing and writes to
        // the file's list. The previous observer is kept for TearDown to put back.
        m_pOldObserver = SetLuaReportObserver([](const char* sz) { s_reports.push_back(sz); });
        InstallRecordingHooks();
        g_pGameSession = &m_session;
        g_pGameState = &m_state;
        // Without this binding a map change would have no place to attach the realm; the tests
        // read the result from m_binding.
        m_state.m_pRealmBinding = &m_binding;
    }
    void TearDown() override
    {
        SetLuaReportObserver(m_pOldObserver);
        g_pGameSession = nullptr;
        g_pGameState = nullptr;
        g_pRealm = nullptr;
        StopScriptsAndStorage();
        // The base goes last, since it resets the services that the scripts may still use until
        // they are stopped.
        appRenderModes::TearDown();
    }
    // Runs a chunk on a game thread while this thread serves the world requests.
    void RunOnGameThread(const std::string& sChunk)
    {
        // The Lua state is used by one thread at a time: the game thread under the script lock,
        // and this thread only after the join.
        RunAsGameThread([&] { EXPECT_EQ(luaL_dostring(L, sChunk.c_str()), 0) << lua_tostring(L, -1); },
                        [] { ServeMainThreadRequest(); });
        // A chunk leaves its results or its error text on the stack; clearing them lets the next
        // call start at index 1.
        lua_settop(L, 0);
    }

    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
    GameSession m_session;
    GameState m_state;
    RealmBinding m_binding;
    LuaReportObserver m_pOldObserver = nullptr;
};

TEST_F(appRenderModesScripts, ChangeMapReplacesTheRealm)
{
    struct Case {
        const char* szName;
        bool bRealmBefore;
        const char* szCall;
        std::vector<std::string> events;
        int nWorldSwitches;
        bool bRealmAfter;
        const char* szMapFolder;
    };
    // The world is switched once to nothing and once more to the new map, so a new map counts two
    // switches even when no realm was there before, and unloading counts one. The number 1 is
    // accepted because Lua takes numbers as strings.
    const Case cases[] = {
        {"an empty path only unloads", true, "EngineChangeMap('')",
         {"ClearDestlocks", "StopObjectSounds", "ResetCameras", "DeleteRealm"}, 1, false, ""},
        {"a new map with settings", false, "EngineChangeMap('Maps/Isle', 'fast')",
         {"ApplyMapEngineSettings Maps/Isle", "CreateRealm Maps/Isle fast", "EditorRealmInstalled"}, 2, true,
         "Maps/Isle/"},
        {"a map in place of another, a number as its name", true, "EngineChangeMap(1, nil)",
         {"ClearDestlocks", "StopObjectSounds", "ResetCameras", "DeleteRealm", "ApplyMapEngineSettings 1",
          "CreateRealm 1 (none)", "EditorRealmInstalled"},
         2, true, "1/"},
        {"a folder path keeps its separator", false, "EngineChangeMap('Maps/Cove/')",
         {"ApplyMapEngineSettings Maps/Cove/", "CreateRealm Maps/Cove/ (none)", "EditorRealmInstalled"}, 2, true,
         "Maps/Cove/"},
    };
    // A map change is refused when its folder is missing, so each folder named in the cases has to
    // exist first.
    for (const char* szFolder : {"Maps/Isle", "1", "Maps/Cove"})
        std::filesystem::create_directories(m_dir.Root() + szFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        s_events.clear();
        m_renderer.m_nWorldSwitches = 0;
        g_pRealm = c.bRealmBefore ? &StandInRealm() : nullptr;
        // An emptied binding makes the later check meaningful: a realm found in it was attached by
        // this case and not by the one before.
        m_binding = RealmBinding();
        RunOnGameThread(c.szCall);
        EXPECT_EQ(s_events, c.events);
        EXPECT_EQ(m_renderer.m_nWorldSwitches, c.nWorldSwitches);
        EXPECT_EQ(GameSession::GetRealm() != nullptr, c.bRealmAfter);
        EXPECT_EQ(m_binding.m_pRealm, c.bRealmAfter ? &StandInRealm() : nullptr);
        EXPECT_EQ(m_renderer.m_pWorldMap, c.bRealmAfter ? StandInRealm().m_pMap : nullptr);
        EXPECT_EQ(GetRequestedMapFolder(), c.szMapFolder);
    }
    EXPECT_TRUE(s_reports.empty());
}

// A mistyped map name is refused before the current map is left.
TEST_F(appRenderModesScripts, ChangeMapToAMissingFolderKeepsTheCurrentMap)
{
    std::filesystem::create_directories(m_dir.Root() + "Maps/Isle");
    g_pRealm = &StandInRealm();
    // Sets up a current map through the normal path, so the folder and the renderer's world hold
    // real values that the failed change could spoil.
    RunOnGameThread("EngineChangeMap('Maps/Isle')");
    s_events.clear();
    m_renderer.m_nWorldSwitches = 0;
    // No folder "17" was created. The check must come before any step of leaving the map, so the
    // event list and the switch count both stay empty.
    RunOnGameThread("EngineChangeMap('17')");
    EXPECT_TRUE(s_events.empty());
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 0);
    EXPECT_EQ(GameSession::GetRealm(), &StandInRealm());
    EXPECT_EQ(m_renderer.m_pWorldMap, StandInRealm().m_pMap);
    EXPECT_EQ(GetRequestedMapFolder(), "Maps/Isle/");
}

TEST_F(appRenderModesScripts, ChangeMapRefusesOtherArguments)
{
    // The three calls fail in different places: a table as settings, no path at all, and a table
    // as path.
    for (const char* szCall : {"EngineChangeMap('m', {})", "EngineChangeMap()", "EngineChangeMap({}, 'x')"}) {
        SCOPED_TRACE(szCall);
        s_reports.clear();
        s_events.clear();
        // The chunk itself still succeeds: a refused call gives one report and returns, and does
        // not raise a Lua error that would stop the script.
        RunOnGameThread(szCall);
        ASSERT_EQ(s_reports.size(), 1u);
        EXPECT_EQ(s_reports[0], "ORB::l_ChangeMap: lua_isstring(L, 1) && (lua_isstring(L, 2) || lua_isnil(L, 2))");
        EXPECT_TRUE(s_events.empty());
    }
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 0);
}

TEST_F(appRenderModesScripts, LoadGameDetachesLoadsAndAttaches)
{
    g_pRealm = &StandInRealm();
    RecordingRealmSteps().m_load = [](const char* szArgument) -> const char* {
        Note(std::string("LoadGame ") + szArgument);
        g_pRealm = &StandInRealm();
        return nullptr;
    };
    // Starts as a real text, so the null seen afterwards must come from the load, where null means
    // success.
    const char* szResult = "unset";
    RunAsGameThread([&] { szResult = LoadGameFromShell("saves/one.sav"); }, [] { ServeMainThreadRequest(); });
    EXPECT_EQ(szResult, nullptr);
    // The scripts hear of the end of the map before anything is taken down, and the editor is told
    // only after the loaded realm is in place.
    EXPECT_EQ(s_events, (std::vector<std::string>{"Msg DoneMap", "Msg PostDoneMap", "ClearDestlocks", "StopObjectSounds",
                                                   "ResetCameras", "DeleteRealm", "LoadGame saves/one.sav",
                                                   "EditorRealmInstalled"}));
    // One switch away from the old world before its realm is deleted, and one to the loaded world.
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 2);
    EXPECT_EQ(m_binding.m_pRealm, &StandInRealm());

    // Without the world model's loader the load fails; it never claims success.
    RecordingRealmSteps().m_load = nullptr;
    RunAsGameThread([&] { szResult = LoadGameFromShell("saves/two.sav"); }, [] { ServeMainThreadRequest(); });
    ASSERT_NE(szResult, nullptr);
    EXPECT_STREQ(GetLastLoadResult(), szResult);
}

TEST_F(appRenderModesScripts, RenderModeFunctions)
{
    ResetRenderMode(kRenderModeUi);
    // The change is only queued here, so the script still reads the old mode "ui" together with a
    // pending change.
    ASSERT_EQ(luaL_dostring(L, "SetRenderMode('Scene') return GetRenderMode(), IsRenderModeChanging()"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "ui");
    EXPECT_TRUE(lua_toboolean(L, 2));
    lua_settop(L, 0);
    // A second change before the frame applied the first is refused, even for a valid name.
    ASSERT_EQ(luaL_dostring(L, "SetRenderMode('movie')"), 0);
    ApplyPendingRenderMode();
    // Neither the unknown name nor the missing argument may queue anything: the mode stays "scene"
    // and nothing is pending.
    ASSERT_EQ(luaL_dostring(L, "SetRenderMode('nonsense') SetRenderMode() return GetRenderMode(), IsRenderModeChanging()"),
              0);
    EXPECT_STREQ(lua_tostring(L, 1), "scene");
    EXPECT_FALSE(lua_toboolean(L, 2));
    // The refused "movie" is a valid mode but gives the same text as an unknown name, because the
    // script function sees only that SetRenderMode answered false. A missing argument is reported
    // separately.
    EXPECT_EQ(s_reports, (std::vector<std::string>{"Invalid render mode specified: movie",
                                                    "Invalid render mode specified: nonsense", "ORB::l_SetRenderMode: "}));
    lua_settop(L, 0);
}

TEST_F(appRenderModesScripts, QuitInProcessIsTheQuitFlag)
{
    // quit() only posts a request to the terminal, and quit(false) does not take it back. The
    // loops have not acted on it yet, so IsQuitInProcess still answers false.
    ASSERT_EQ(luaL_dostring(L, "quit() quit(false) return IsQuitInProcess()"), 0);
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_TRUE(TAV::Terminal::IsQuitRequested());
    g_bQuit = true;
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return IsQuitInProcess()"), 0);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

TEST_F(appRenderModesScripts, BinAssetsReloadOncePerFolder)
{
    m_dir.WriteFile("Mod/BinAssets/entities.dat", "x");
    // The reload is served only once the world is ready; without this the waiting game thread
    // would not be released.
    g_bWorldReady = true;
    struct Case {
        const char* szRoot;
        bool bReloads;
        const char* szLoaded;
    };
    // The first request always reloads; a root without "BinAssets" means the default folder.
    const Case cases[] = {
        {"Nowhere", true, "BinAssets/"},
        {"Nowhere", false, "BinAssets/"},
        {"", false, "BinAssets/"},
        {"Mod", true, "Mod/BinAssets/"},
        {"mod", false, "Mod/BinAssets/"},
        {"Nowhere", true, "BinAssets/"},
    };
    size_t uLoads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szRoot);
        RequestBinAssetsReload(c.szRoot);
        // Loading is reported from the request on, even for a folder that turns out to be loaded
        // already. It ends when PerformBinAssetsReload has decided or waited.
        EXPECT_TRUE(AreBinAssetsLoading());
        bool bWaited = false;
        RunAsGameThread([&] { bWaited = PerformBinAssetsReload(); }, [] { ServeBinAssetsLoad(); });
        // The return value tells whether a load was waited for. For "mod" after "Mod" it is false:
        // folder names are compared without case, and the path stored first keeps its spelling.
        EXPECT_EQ(bWaited, c.bReloads);
        EXPECT_FALSE(AreBinAssetsLoading());
        EXPECT_EQ(GetLoadedBinAssetsPath(), c.szLoaded);
        uLoads += c.bReloads ? 1 : 0;
        // Checked after each case, so a needless load is blamed on the request that caused it and
        // not on the final list.
        ASSERT_EQ(m_renderer.m_assetLoads.size(), uLoads);
    }
    // Each entry is the folder, a bar and the fallback folder. The default folder has no fallback,
    // while a root with its own "BinAssets" also gets its "Fallback/" folder. Six requests give
    // only three loads.
    EXPECT_EQ(m_renderer.m_assetLoads, (std::vector<std::string>{"BinAssets/|", "Mod/BinAssets/|Mod/Fallback/", "BinAssets/|"}));
}

TEST_F(appRenderModesScripts, BinAssetsWaitEndsWhenTheLoopsStop)
{
    // Nobody serves the reload: the world is not ready and the render loop is gone.
    RequestBinAssetsReload("Nowhere");
    // Starts as true, so a false result must have been written by the call.
    bool bWaited = true;
    // The serving side only raises the quit flag and never loads, so the wait has to end because
    // of the flag alone.
    RunAsGameThread([&] { bWaited = PerformBinAssetsReload(); }, [] { g_bQuit = true; });
    EXPECT_FALSE(bWaited);
    EXPECT_FALSE(AreBinAssetsLoading());
    // A given-up reload must not count as loaded, so the path still holds the text that stands for
    // no folder.
    EXPECT_EQ(GetLoadedBinAssetsPath(), "::invalid path::");
    EXPECT_TRUE(m_renderer.m_assetLoads.empty());
}

}  // namespace
