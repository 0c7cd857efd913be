// Tests of the loading phase, the game thread and the render loop, run with SDL's dummy video driver: the order of the script calls, the tick pacing, frames that do not happen, and what the tick delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Shell/appConfigVars.h"
#include "Shell/appGameLoop.h"
#include "Shell/appRenderModes.h"
#include "Shell/appScriptHub.h"
#include "Shell/appServices.h"
#include "Shell/appStorage.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsChangeNotify.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"
#include "support/TestShellRenderer.h"

namespace {

using namespace ORB;

struct Note {
    std::string m_sName;
    uint32_t m_uFrame;   // g_nRenderFrame when it was noted
    uint32_t m_uThread;  // the noting thread
};

std::mutex s_notesLock;
std::vector<Note> s_notes;
std::vector<uint32_t> s_tickTimes;  // the game thread's only

int l_note(lua_State* L)
{
    std::lock_guard<std::mutex> lock(s_notesLock);
    s_notes.push_back({luaL_checkstring(L, 1), g_nRenderFrame.load(), PLAT::GetCurrentThreadId()});
    return 0;
}

std::vector<std::string> NoteNames()
{
    std::lock_guard<std::mutex> lock(s_notesLock);
    std::vector<std::string> names;
    for (const Note& note : s_notes)
        names.push_back(note.m_sName);
    return names;
}

// The session of the game, noting the real time of each tick's advance.
class TickSession final : public GameSession {
public:
    bool AdvanceThreads(int32_t nTime) override
    {
        s_tickTimes.push_back(uint32_t(nTime));
        return true;
    }
};

class appGameLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        const char* szErr = nullptr;
        L = StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        ASSERT_NE(L, nullptr) << szErr;
        CreatePlatformTable();
        OpenScriptHubSteps(L);
        lua_register(L, "note", l_note);
        lua_settop(L, 0);
        // The queues keep their workers until the process ends: a queue once shut down does not
        // start again.
        if (TAV::g_CPUTaskQueue.GetWorkerCount() == 0)
            TAV::g_CPUTaskQueue.StartThreads(2);
        if (TAV::g_IOTaskQueue.GetWorkerCount() == 0)
            TAV::g_IOTaskQueue.StartThreads(2);
        g_nRunUnfocused.Set(1);
        ResetRenderModesState();
        s_notes.clear();
        s_tickTimes.clear();
        m_uMainThread = PLAT::GetCurrentThreadId();
        // The script functions reach the loops through the shell's services.
        GetEngineServices().SetShell(&GetShellServices());
        g_pGameSession = &m_session;
    }
    void TearDown() override
    {
        GetEngineServices().SetShell(nullptr);
        g_pGameSession = nullptr;
        g_nRunUnfocused.Set(0);
        g_bDeveloperMode = false;
        TAV::DestroyChangeNotifications();
        StopScriptsAndStorage();
    }

    // Loads the script's handlers, then runs the game to its end on this thread.
    void RunGameWith(const char* szScript)
    {
        ASSERT_EQ(luaL_dostring(L, szScript), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
        RunGame();
        EXPECT_FALSE(g_bQuit);
        EXPECT_EQ(g_pGameState, nullptr);
    }

    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
    uint32_t m_uMainThread = 0;
    TEST::TestShellRenderer m_renderer;
    TickSession m_session;
};

// Quits after the third "OnRender"; later ones are not noted.
const char kQuitAfterThreeFrames[] = R"(
    local renders = 0
    function DrawSplashScreen() note('DrawSplashScreen') end
    function Msg(m)
        if m == 'OnRender' then
            renders = renders + 1
            if renders > 3 then return end
            if renders == 3 then quit() end
        end
        note(m)
    end
)";

TEST_F(appGameLoop, ScriptCallsInTheirOrderOnTheirThreads)
{
    RunGameWith(kQuitAfterThreeFrames);
    EXPECT_EQ(NoteNames(), (std::vector<std::string>{"DrawSplashScreen", "Autorun", "OnRender", "OnRender", "OnRender",
                                                      "ApplicationQuit"}));
    ASSERT_EQ(s_notes.size(), 6u);
    EXPECT_EQ(s_notes[0].m_uThread, m_uMainThread);
    // "Autorun" runs as a CPU task; the rest on the game thread, which took the script role.
    EXPECT_NE(s_notes[1].m_uThread, m_uMainThread);
    const uint32_t uGameThread = s_notes[2].m_uThread;
    EXPECT_NE(uGameThread, m_uMainThread);
    EXPECT_EQ(g_uScriptThreadId, uGameThread);
    for (size_t i = 2; i < s_notes.size(); ++i)
        EXPECT_EQ(s_notes[i].m_uThread, uGameThread) << s_notes[i].m_sName;
    // "OnRender" follows a presented frame, once per frame. A note reads the frame counter after
    // the loop did, and the main thread may present in between, so two neighbouring notes can
    // read the same number; the third always reads a later one than the first.
    EXPECT_GT(s_notes[2].m_uFrame, 0u);
    EXPECT_GE(s_notes[3].m_uFrame, s_notes[2].m_uFrame);
    EXPECT_GE(s_notes[4].m_uFrame, s_notes[3].m_uFrame);
    EXPECT_GT(s_notes[4].m_uFrame, s_notes[2].m_uFrame);
    EXPECT_EQ(GetRenderMode(), kRenderModeUi);
}

TEST_F(appGameLoop, TicksStartAtLeastThreeMillisecondsApart)
{
    RunGameWith(R"(
        local renders = 0
        function Msg(m)
            if m == 'OnRender' then
                renders = renders + 1
                if renders == 20 then quit() end
            end
        end
    )");
    ASSERT_GE(s_tickTimes.size(), 20u);
    // Each tick's real time is its start plus 2 ms, so the starts are as far apart as these.
    for (size_t i = 1; i < s_tickTimes.size(); ++i)
        EXPECT_GE(int32_t(s_tickTimes[i] - s_tickTimes[i - 1]), 3) << "tick " << i;
}

TEST_F(appGameLoop, NoPresentedFrameRunsNoPerFrameStep)
{
    struct Case {
        const char* szName;
        int32_t nRunUnfocused;
        bool bCanDraw;
        bool bTicks;
        std::vector<std::string> notes;
    };
    // The splash frames count as presented: the first tick answers them with one "OnRender".
    const Case cases[] = {
        {"window inactive, running unfocused not allowed", 0, true, false, {"Autorun", "ApplicationQuit"}},
        {"the device refuses to draw", 1, false, true, {"Autorun", "OnRender", "ApplicationQuit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        s_notes.clear();
        s_tickTimes.clear();
        g_nRunUnfocused.Set(c.nRunUnfocused);
        m_renderer.m_bCanDraw = c.bCanDraw;
        m_renderer.m_nPresentsAfterLoading = 0;
        // Nothing the scripts see ends this game: the window is closed from outside.
        std::thread closer([] {
            PLAT::SleepMs(400);
            TAV::Terminal::RequestQuit();
        });
        RunGameWith("function Msg(m) note(m) end");
        closer.join();
        EXPECT_FALSE(TAV::Terminal::IsWindowActive());
        EXPECT_EQ(NoteNames(), c.notes);
        EXPECT_EQ(m_renderer.m_nPresentsAfterLoading, 0);
        EXPECT_EQ(!s_tickTimes.empty(), c.bTicks);
    }
}

TEST_F(appGameLoop, AsyncReadStartedByAutorunIsDeliveredOnTheGameThread)
{
    m_dir.WriteFile("payload.txt", "forty-two");
    RunGameWith(R"(
        local done = false
        function Msg(m)
            if m == 'Autorun' then
                local err = async.AsyncFileToString(true, 'payload.txt')
                note('started ' .. tostring(err))
            elseif m == 'OnRender' and done then
                quit()
            end
        end
        function AsyncOpDone(id, err, data)
            note('AsyncOpDone ' .. tostring(err) .. ' ' .. tostring(data))
            done = true
        end
    )");
    EXPECT_EQ(NoteNames(), (std::vector<std::string>{"started nil", "AsyncOpDone nil forty-two"}));
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[1].m_uThread, g_uScriptThreadId);
    EXPECT_NE(s_notes[1].m_uThread, m_uMainThread);
}

TEST_F(appGameLoop, ChangedFileIsReportedInDeveloperMode)
{
    g_bDeveloperMode = true;
    const int32_t nOldSettle = TAV::g_nFSChangeNotifyTimeMs;
    TAV::g_nFSChangeNotifyTimeMs = 50;
    m_dir.WriteFile("watched/old.txt", "old");
    RunGameWith(R"(
        local written = false
        function Msg(m)
            if m == 'Autorun' then
                CNSMonitor({'watched'})
            elseif m == 'OnRender' and not written then
                written = true
                async.AsyncStringToFile(nil, 'watched/new.txt', 'new')
            end
        end
        function FileSystemChanged(changes)
            for _, change in ipairs(changes) do
                if change.filename:find('new.txt', 1, true) then
                    note('FileSystemChanged ' .. change.change)
                    quit()
                end
            end
        end
    )");
    TAV::g_nFSChangeNotifyTimeMs = nOldSettle;
    std::vector<std::string> names = NoteNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0].rfind("FileSystemChanged ", 0), 0u) << names[0];
    EXPECT_EQ(s_notes[0].m_uThread, g_uScriptThreadId);
}

TEST_F(appGameLoop, MapChangeAskedForByAutorunReturns)
{
    // The request made while the main thread still draws splash frames is served there.
    RunGameWith(R"(
        function Msg(m)
            if m == 'Autorun' then
                EngineChangeMap('')
                note('changed')
            elseif m == 'OnRender' then
                quit()
            end
        end
    )");
    EXPECT_EQ(NoteNames(), std::vector<std::string>{"changed"});
    EXPECT_EQ(m_renderer.m_nWorldSwitches, 1);
    EXPECT_EQ(m_renderer.m_pWorldMap, nullptr);
}

TEST_F(appGameLoop, QuitAskedOnSeveralFramesLeavesNoRequestForTheNextGame)
{
    for (int nGame = 0; nGame < 2; ++nGame) {
        SCOPED_TRACE(nGame);
        s_notes.clear();
        RunGameWith(R"(
            local renders = 0
            function Msg(m)
                if m ~= 'OnRender' then return end
                renders = renders + 1
                if renders == 2 then note('quitting') end
                if renders >= 2 then quit() end
            end
        )");
        EXPECT_FALSE(TAV::Terminal::IsQuitRequested());
        EXPECT_EQ(NoteNames(), std::vector<std::string>{"quitting"});
    }
}

TEST_F(appGameLoop, InterfaceFramesTakeTheScriptsScreenshots)
{
    LuaInt* pInterface = static_cast<LuaInt*>(FindLuaVar("gx.InterfaceInScreenshot"));
    ASSERT_NE(pInterface, nullptr);
    pInterface->Set(1);
    RunGameWith(R"(
        local renders, done = 0, false
        function Msg(m)
            if m ~= 'OnRender' or done then return end
            renders = renders + 1
            if renders == 1 then
                note('posted ' .. tostring(WriteScreenshot('shot.png')))
            elseif ScreenshotWritten() or renders > 100 then
                note(ScreenshotWritten() and 'written' or 'never written')
                done = true
                quit()
            end
        end
    )");
    pInterface->Set(0);
    EXPECT_EQ(NoteNames(), (std::vector<std::string>{"posted true", "written"}));
}

}  // namespace
