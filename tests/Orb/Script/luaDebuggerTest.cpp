// Tests of the script debugger hook (stepping, breakpoints, ticks, deep stacks), its controls, the thread hooks and the call-trace text.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <string>

#include "support/EngineScriptTest.h"
#include "Orb/Script/luaCallTrace.h"
#include "Orb/Script/luaDebugger.h"
#include "Orb/Script/luaState.h"

namespace {

// The lines run in the order 4, 5, 2, 3, 6, 2, 3, 7, and the result is f(1) + f(2) = 2 + 3 = 5.
// The expected stops below are these line numbers, so a line added here shifts them.
const char kScript[] =
    "local function f(x)\n"     // 1
    "  local y = x + 1\n"       // 2
    "  return y\n"              // 3
    "end\n"                     // 4
    "local a = f(1)\n"          // 5
    "local b = f(2)\n"          // 6
    "return a + b\n";           // 7

int s_nDeepStack = 0;
void CountDeepStack(lua_State*)
{
    ++s_nDeepStack;
}

class luaDebugger : public TEST::EngineScriptTest {
protected:
    luaDebugger() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        lua_pushcfunction(L, ORB::LuaErrorHandler);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefErrorHandler);
        ORB::OpenDebuggerLib(L);
        ORB::OpenDebuggerHooksLib(L);
        // These switches are globals outside the Lua state, so a new state does not clear them.
        // Without the reset, a test that ends with the hook disabled or a step pending would
        // affect the next one.
        ORB::g_bDebuggerHookEnabled = 1;
        ORB::g_nDebuggerStepMode = 0;
        ORB::g_pDebuggerStepState = nullptr;
        m_pfnDeepStack = ORB::g_pfnDebuggerDeepStack;
        ORB::g_pfnDebuggerDeepStack = CountDeepStack;
        s_nDeepStack = 0;
        ASSERT_EQ(luaL_dostring(L, "DebuggerClearBreakpoints() stops = '' ticks = 0 "
                                   "function hookTickLuaDebugger() ticks = ticks + 1 end"), 0);
    }
    void TearDown() override
    {
        ORB::g_pfnDebuggerDeepStack = m_pfnDeepStack;
        EngineScriptTest::TearDown();
    }
    std::string Global(const char* szName)
    {
        lua_getglobal(L, szName);
        std::string str = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return str;
    }
    void (*m_pfnDeepStack)(lua_State*) = nullptr;
};

TEST_F(luaDebugger, StopsAtBreakpointsAndSteps)
{
    struct Case {
        const char* szSetup;   // run before the script
        const char* szOnStop;  // run at each stop, after recording the line
        // Conditions follow Lua's own truth: 0 stops, nil and false do not, and a condition that
        // raises an error stops too. x == 2 holds in the second call of f and y == 2 in the first,
        // so each gives one stop. A second breakpoint on the same line does not displace the first
        // one's condition.
        const char* szStops;
    } cases[] = {
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2)", "", " 2 2"},
        {"DebuggerAddBreakpoint('scripts/foo.lua', 6)", "", " 6"},
        {"DebuggerAddBreakpoint('other.lua', 2)", "", ""},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 5)", "DebuggerStep('step over')", " 5 6 7"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 5)", "if n == 1 then DebuggerStep('STEP OVER') end", " 5 6"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 5)", "if n == 1 then DebuggerStep('step into') end", " 5 2"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 5)", "if n == 1 then DebuggerStep('step') end", " 5"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 3)", "if n == 1 then DebuggerStep('step out') end", " 3 6 3"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2, function() return DebuggerIndex('x') == 2 end)", "", " 2"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 3, function() return DebuggerIndex('y') == 2 end)", "", " 3"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2, function() return 0 end)", "", " 2 2"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2, function() return nil end)", "", ""},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2, function() error('boom') end)", "", " 2 2"},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2, function() return false end) "
         "DebuggerAddBreakpoint('scripts/foo.lua', 2)", "", ""},
        {"DebuggerAddBreakpoint('Scripts/Foo.lua', 2) DebuggerEnableHook(false)", "", ""},
        {"DebuggerBreakExecution()", "", " 4"},  // the closure of f is line 4, the first line run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szSetup);
        // Old breakpoints are cleared before the case adds its own, and the hook is installed
        // last, once the stop handler exists. In getinfo(2, 'l'), level 1 is the handler and level
        // 2 is the script function that was stopped.
        std::string strSetup = std::string("DebuggerClearBreakpoints() DebuggerEnableHook(true) stops = '' n = 0 ") + c.szSetup +
                               " function hookBreakLuaDebugger() n = n + 1 stops = stops .. ' ' .. debug.getinfo(2, 'l').currentline " +
                               c.szOnStop + " end DebuggerSetHook()";
        ORB::g_nDebuggerStepMode = 0;
        ORB::g_pDebuggerStepState = nullptr;
        // Cleared before the setup chunk runs, because the DebuggerBreakExecution case asks for
        // its break in that chunk and the request must last until the script starts.
        ORB::g_bDebuggerBreakRequest = 0;
        TEST::CaptureStderr();
        ASSERT_EQ(luaL_dostring(L, strSetup.c_str()), 0) << lua_tostring(L, -1);
        // The leading '@' tells Lua that the chunk name is a file name, and breakpoints are
        // matched against it. sizeof counts the closing zero byte, which is not part of the
        // source, hence the - 1.
        ASSERT_EQ(luaL_loadbuffer(L, kScript, sizeof(kScript) - 1, "@Scripts/foo.lua"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        EXPECT_EQ(lua_tointeger(L, -1), 5);
        lua_settop(L, 0);
        lua_sethook(L, nullptr, 0, 0);
        TEST::GetCapturedStderr();
        EXPECT_EQ(Global("stops"), c.szStops);
    }
}

TEST_F(luaDebugger, TicksAndDeepStacks)
{
    // The loop takes two instructions a turn, about 200000, which is enough for one tick. The
    // first deep(300) warns, deep(10) stays shallow, the second deep(300) warns again, and the
    // last one runs with the hook disabled, so two warnings remain.
    ASSERT_EQ(luaL_dostring(L, "DebuggerSetHook() local s = 0 for i = 1, 100000 do s = s + i end "
                               "local function deep(k) if k == 0 then return 0 end return 1 + deep(k - 1) end "
                               "deep(300) deep(10) deep(300) DebuggerEnableHook(false) deep(300) DebuggerEnableHook(true)"),
        0)
        << lua_tostring(L, -1);
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_GE(std::stoi(Global("ticks")), 1);
    EXPECT_EQ(s_nDeepStack, 2);
}

// The tick falls on every 150000th instruction executed under the hook. The chunk below runs
// its loop in n + 1 instructions and spends 6 more between installing and removing the hook;
// the tick handler's own 4 instructions count towards the next period.
TEST_F(luaDebugger, TickEveryHundredFiftyThousandInstructions)
{
    // By the tally above, 149993 turns make 149993 + 1 + 6 = 150000 instructions and no tick yet;
    // one more turn makes 150001 and one tick. For the second tick the handler's 4 count as well:
    // 299989 + 7 + 4 = 300000 still gives one, 299990 gives two.
    const struct {
        int nTurns;
        int nTicks;
    } cases[] = {
        {149993, 0},
        {149994, 1},
        {299989, 1},
        {299990, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTurns);
        std::string strChunk = "ticks = 0 DebuggerSetHook() for i = 1, " + std::to_string(c.nTurns) + " do end DebuggerDone()";
        ASSERT_EQ(luaL_dostring(L, strChunk.c_str()), 0) << lua_tostring(L, -1);
        EXPECT_EQ(Global("ticks"), std::to_string(c.nTicks));
    }
}

// The warning fires when a call finds a frame at level 256: the chunk plus k + 1 nested calls of
// deep(k) make 257 frames from k = 255 on.
TEST_F(luaDebugger, DeepStackWarningBoundary)
{
    // The addition after the inner call keeps it from being a tail call, which would reuse the
    // frame and leave the stack flat.
    ASSERT_EQ(luaL_dostring(L, "function deep(k) if k == 0 then return 0 end return 1 + deep(k - 1) end"), 0);
    // Levels count from 0, so level 256 needs 257 frames. k = 254 makes 256 frames and no warning,
    // 255 makes 257 and one. 256 goes a call deeper and still warns once, since that descent has
    // already been reported.
    const struct {
        int nDepth;
        int nWarnings;
    } cases[] = {
        {254, 0},
        {255, 1},
        {256, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nDepth);
        s_nDeepStack = 0;
        std::string strChunk = "DebuggerSetHook() deep(" + std::to_string(c.nDepth) + ") DebuggerDone()";
        ASSERT_EQ(luaL_dostring(L, strChunk.c_str()), 0) << lua_tostring(L, -1);
        EXPECT_EQ(s_nDeepStack, c.nWarnings);
    }
}

TEST_F(luaDebugger, ControlsReportBadArguments)
{
    struct Case {
        const char* szChunk;
        const char* szReported;
    } cases[] = {
        {"return DebuggerEnableHook(1)", "ORB::lua_EnableHook: "},
        {"return DebuggerStep()", "ORB::lua_DebuggerStep: "},
        {"return DebuggerAddBreakpoint(1, 'x')", "ORB::lua_AddBreakpoint: "},
        {"return DebuggerAddBreakpoint('f', 'x', 1)", "ORB::lua_AddBreakpoint: "},
        {"return DebuggerSetHook(5)", "Invalid parameter (thread expected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szChunk);
        TEST::CaptureStderr();
        // A bad argument is reported on stderr but does not raise, so the chunk itself must
        // succeed.
        ASSERT_EQ(luaL_dostring(L, c.szChunk), 0);
        std::string strErr = TEST::GetCapturedStderr();
        EXPECT_NE(strErr.find(c.szReported), std::string::npos) << strErr;
        lua_settop(L, 0);
    }
}

TEST_F(luaDebugger, ThreadHooksAndTraceText)
{
    ASSERT_EQ(luaL_dostring(L, "local co = coroutine.create(function() end) DebuggerPreThreadResume(co) "
                               "DebuggerClearThreadHistory(co) DebuggerClearThreadHistory(5) "
                               "return DebuggerTracingEnabled(), DebuggerGetTrace(co), DebuggerPostThreadYield(co)"),
        0);
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "");
    EXPECT_EQ(lua_tointeger(L, 3), 0);
    lua_settop(L, 0);

    lua_State* pThread = lua_newthread(L);
    // An entry holds a name, a number, the depth, and the clock on entry and exit. Main took 1600
    // - 1490 = 110. Update is indented by its depth of 2, began 1500 - 1490 = 10 after Main and
    // took 1520 - 1500 = 20. The first line's +1490 counts from 0.
    ORB::g_LuaThreadHistory[pThread] = {{"Main", 1, 0, 1490, 1600}, {"Update", 3, 2, 1500, 1520}};
    EXPECT_EQ(ORB::FormatThreadTrace(pThread),
        "Main(1)  clock 1490(+1490) total time inside 110\n"
        "  Update(3)  clock 1500(+10) total time inside 20\n");
    // Until now the stack kept the new thread from being collected; the global takes over that
    // part here.
    lua_setglobal(L, "co");
    ASSERT_EQ(luaL_dostring(L, "local s = DebuggerGetTrace(co) DebuggerClearThreadHistory(co) return s, DebuggerGetTrace(co)"), 0);
    EXPECT_EQ(std::string(lua_tostring(L, 1)).substr(0, 8), "Main(1) ");
    EXPECT_STREQ(lua_tostring(L, 2), "");
    EXPECT_TRUE(ORB::g_LuaThreadHistory.empty());
}

}  // namespace

TEST_F(luaDebugger, CallWithoutArgumentsRestoresTheStack)
{
    ASSERT_EQ(luaL_dostring(L, "calls = 0 function several() calls = calls + 1 return 1, 2, 3 end "
                               "function fails() error('boom') end lib = {member = several}"), 0);
    const struct {
        const char* szTable;
        const char* szFunction;
        bool bOk;
    } cases[] = {
        {nullptr, "several", true},   // three results, one kept by the call, none left
        {"lib", "member", true},      // the table below the handler goes too
        {nullptr, "no_such_function", false},
        {"no_such_table", "member", false},
        {nullptr, "fails", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFunction);
        lua_pushinteger(L, 42);  // something of the caller's on the stack
        const int nTop = lua_gettop(L);
        TEST::CaptureStderr();
        EXPECT_EQ(ORB::CallLuaFunction(c.szTable, c.szFunction, L), c.bOk);
        TEST::GetCapturedStderr();
        EXPECT_EQ(lua_gettop(L), nTop);
        EXPECT_EQ(lua_tointeger(L, -1), 42);
        lua_settop(L, 0);
    }
    // several and lib.member are the same function, so the two successful cases add up to 2 and
    // the failing ones add nothing.
    EXPECT_EQ(Global("calls"), "2");
}
