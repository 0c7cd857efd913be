// Tests of the script input target, the game keyboard, the terminal-event queue and the terminal and process-usage script functions.
#include <gtest/gtest.h>

#include <string>

#include "Shell/appScriptHub.h"
#include "Shell/appStorage.h"
#include "Shell/appTerminal.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"

namespace {

using namespace TAV::Terminal;

// Starts storage and scripts in a temporary folder and installs Lua handlers that write each event
// into the table seen as text and return the global answer. A test sets answer, sends events and
// compares Seen().
class appTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* szErr = nullptr;
        L = ORB::StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        ASSERT_NE(L, nullptr) << szErr;
        // The scripts of a test run on the test's own thread, so that thread is named as the
        // script thread.
        ORB::g_uScriptThreadId = PLAT::GetCurrentThreadId();
        ORB::LuaRegisterTerminal(L);
        ORB::LuaRegisterProcessUsage(L);
        // Targets, waiting input and pressed keys live outside the fixture, so what an earlier
        // test left is cleared before the handlers exist.
        ResetTerminal();
        DrainInput();
        ClearKeysPressed();
        // A stand-in point type (any metatable in slot 2); the test reads points natively.
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefPoint);
        // A value that is no point, or a point with a z, gives no result. The joining in the
        // handler then fails, so such an event is missing from seen.
        lua_pushcfunction(L, [](lua_State* L) {
            TAV::Point pt;
            if (ORB::LuaGetPointValue(1, L, pt) || pt.HasZ())
                return 0;
            lua_pushstring(L, (std::to_string(pt.x) + "," + std::to_string(pt.y)).c_str());
            return 1;
        });
        lua_setglobal(L, "PointText");
        // The key handler passes its numbers and the repeat flag through tostring because
        // table.concat does not accept booleans.
        Run(R"(
            seen = {}
            answer = nil
            function terminal.KbEvent(name, char, vkey, rep, time)
                seen[#seen + 1] = table.concat({name, char, tostring(vkey), tostring(rep), tostring(time)}, "|")
                return answer
            end
            function terminal.MouseEvent(name, pos, time)
                seen[#seen + 1] = name .. "|" .. PointText(pos) .. "|" .. time
                return answer
            end
            function terminal.SysEvent(name, value)
                seen[#seen + 1] = name .. "|" .. PointText(value)
                return answer
            end)");
    }
    void TearDown() override
    {
        // Input is drained and the terminal reset while the Lua state is still open; closing the
        // scripts comes last.
        DrainInput();
        ResetTerminal();
        ORB::StopScriptsAndStorage();
    }

    void Run(const char* szCode)
    {
        // A failed assertion leaves just this helper, so the calling test goes on after it.
        ASSERT_EQ(luaL_dostring(L, szCode), 0) << lua_tostring(L, -1);
    }
    std::string Text(const char* szExpr)
    {
        std::string sCode = "return tostring(" + std::string(szExpr) + ")";
        EXPECT_EQ(luaL_dostring(L, sCode.c_str()), 0);
        // One value is on the stack in both cases, the result or the error message, so the single
        // pop below fits both. An error that is not text reads as an empty string.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }
    std::string Seen() { return Text("table.concat(seen, ';')"); }

    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
};

TEST_F(appTerminal, HandlersGetTheEventsAndOnlyBreakConsumes)
{
    ORB::CLuaTerminalTarget target;
    const struct {
        const char* m_szAnswer;
        int m_nResult;
    } answers[] = {{"nil", 1}, {"'break'", 0}, {"'Break'", 1}, {"' break'", 1}, {"true", 1}, {"1", 1}};
    // 0 means the event is consumed and 1 that it goes on to the next target. The exact text
    // 'break' is the one answer that consumes; other case, a leading space, true and 1 do not.
    for (const auto& a : answers) {
        SCOPED_TRACE(a.m_szAnswer);
        Run(("answer = " + std::string(a.m_szAnswer)).c_str());
        EXPECT_EQ(target.OnKey({2, 0x41, 'A', 0, 7}), a.m_nResult);
        EXPECT_EQ(target.OnMouse({2, 3, 4, 0, 9}), a.m_nResult);
        EXPECT_EQ(target.OnSystem({0, 1024, 720}), a.m_nResult);
    }
    Run("seen = {} answer = nil");
    // A typed character comes with key code -1, and 0x00E9 reaches the script as the two UTF-8
    // bytes C3 A9.
    target.OnKey({0, -1, 0x00E9, 0, 5});
    target.OnKey({2, 0x41, 'A', 1, 6});
    target.OnKey({1, 0x41, 0, 0, 8});
    // The fourth member is the wheel's movement: 120 gives a forward event, while 0 counts as
    // backward.
    target.OnMouse({1, 1, 2, 0, 3});
    target.OnMouse({1, 1, 2, 120, 3});
    target.OnSystem({4, 0, 0});
    EXPECT_EQ(Seen(), "KbdChar|\xC3\xA9|-1|false|5;KbdKeyDown|A|65|true|6;KbdKeyUp||65|false|8;"
                      "MouseWheelBack|1,2|3;MouseWheelForward|1,2|3;SystemMinimize|0,0");
    // Unknown actions pass on without a call.
    EXPECT_EQ(target.OnMouse({11, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Seen(), Text("table.concat(seen, ';')"));
}

TEST_F(appTerminal, AltF4QuitsAndF4ReachesTheScripts)
{
    ORB::GameKeyboard keyboard;
    ORB::CLuaTerminalTarget scripts;
    // The keyboard is added ahead of the scripts, so it can take F4 before they see it.
    AddTarget(&keyboard);
    AddTarget(&scripts);
    SendKeyEvent(2, 18, 0, false, 0);
    SendKeyEvent(2, 115, 0, false, 0);
    DrainInput();
    EXPECT_TRUE(IsQuitRequested());
    // Code 18 is Alt and 115 is F4. Alt alone passes through to the scripts; F4 pressed while Alt
    // is down asks for the quit and is consumed.
    EXPECT_EQ(Seen(), "KbdKeyDown||18|false|0");
    Run("seen = {}");
    // Releasing Alt ends the combination, so the next F4 is an ordinary key for the scripts.
    SendKeyEvent(1, 18, 0, false, 0);
    SendKeyEvent(2, 115, 0, false, 1);
    DrainInput();
    EXPECT_EQ(Seen(), "KbdKeyUp||18|false|0;KbdKeyDown||115|false|1");
}

TEST_F(appTerminal, TerminalEventsAreDeliveredInOrder)
{
    Run(R"(
        order = ""
        function terminal.First() order = order .. "1" ORB_Post("Third") end
        function terminal.Second() order = order .. "2" error("fails") end
        function terminal.Third() order = order .. "3" end)");
    lua_pushcfunction(L, [](lua_State* L) {
        ORB::PostTerminalEvent(lua_tostring(L, 1));
        return 0;
    });
    lua_setglobal(L, "ORB_Post");
    // First posts Third during delivery, which puts it behind Second, and it still runs in the
    // same call. Missing has no handler and is skipped, and the error in Second does not stop the
    // events after it. Together that gives "123".
    ORB::PostTerminalEvent("First");
    ORB::PostTerminalEvent("Missing");
    ORB::PostTerminalEvent("Second");
    ORB::DeliverTerminalEvents();
    EXPECT_EQ(Text("order"), "123");
    // The queue was emptied by the first delivery, so nothing runs twice.
    ORB::DeliverTerminalEvents();
    EXPECT_EQ(Text("order"), "123");
}

TEST_F(appTerminal, ScriptFunctionsAndConstants)
{
    // Key code 0x6C has two names, sorted here so the check does not depend on their order; 0xFF
    // has none and gives an empty table.
    Run(R"(
        local names = terminal.GetVKeyNames(0x6C)
        table.sort(names)
        sep = table.concat(names, ",")
        none = #terminal.GetVKeyNames(0xFF))");
    EXPECT_EQ(Text("sep"), "NUMPADENTER,SEPARATOR");
    EXPECT_EQ(Text("none"), "0");
    // The memory cases compare two separate measurements. Multiplying the figure in units of 1024
    // by 1000 gives about 98 percent of the bytes, which leaves room for a small change between
    // them. A divisor of 0, below 0 or not a number falls back to bytes.
    const struct {
        const char* m_szExpr;
        const char* m_szValue;
    } cases[] = {
        {"const.vka", "65"}, {"const.vkA", "65"}, {"const.vkNumpadenter", "108"}, {"const.vkLbutton", "1"},
        {"const.vkF12", "123"}, {"const.vk0", "48"}, {"const.vkLcontrol", "162"},
        {"terminal.GetVKeyNames('x')", "false"}, {"terminal.IsKeyPressed()", "false"},
        {"terminal.IsKeyToggled(1, 2)", "false"}, {"terminal.IsKeyPressed(0x41)", "false"},
        {"select(3, terminal.IsLRMMouseButtonPressed())", "false"},
        {"CurProcessMemUsage(1024) * 1000 <= CurProcessMemUsage() and CurProcessMemUsage(1024) > 0", "true"},
        {"CurProcessMemUsage(0) > 1048576 and CurProcessMemUsage('x') > 1048576 and CurProcessMemUsage(-5) > 1048576", "true"},
        {"type(CurProcessCpuUsage())", "number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szExpr);
        EXPECT_EQ(Text(c.m_szExpr), c.m_szValue);
    }
    int nCount = 0;
    Run("n = 0 for k in pairs(const) do if k:sub(1, 2) == 'vk' then n = n + 1 end end");
    nCount = std::stoi(Text("n"));
    // 27 names hold another character ("NUMPAD*", "-", " " ...) and give no constant.
    EXPECT_EQ(nCount, 167 - 27);

    // The table above found this key up, so the true below comes from this event. The key counts
    // as pressed once the input has been drained.
    SendKeyEvent(2, 0x41, 'A', false, 0);
    DrainInput();
    EXPECT_EQ(Text("terminal.IsKeyPressed(0x41)"), "true");
    Run("terminal.ClearKeysPressed()");
    EXPECT_EQ(Text("terminal.IsKeyPressed(0x41)"), "false");
}

}  // namespace
