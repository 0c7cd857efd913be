// Tests of script error reporting, calls by name, script files and the coroutine helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orb/luaError.h"
#include "Orb/luaState.h"
#include "Tav/TempFolder.h"
#include "Tav/fsFileSystem.h"
#include "Tav/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Gives each test a fresh Lua state and a temporary folder mounted as the global file system, then
// drives the engine's script helpers through them. Tests load small chunks, call a helper while
// stderr is captured, and compare the return value, the logged text and what is left on the Lua
// stack. The state is also published as the engine's global one, and teardown closes it before the
// file system is withdrawn.
class LuaErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(m_dir.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        L = ORB::CreateLuaState();
        ASSERT_NE(L, nullptr);
        // RunScriptFile and CloseLuaState take no state argument, so the tests that use them
        // depend on this global being the same state as L.
        ORB::g_pLuaState = L;
    }
    void TearDown() override
    {
        ORB::CloseLuaState();
        TAV::FS::SetGlobalFS(nullptr);
    }
    // Runs a chunk named "=test"; true on success.
    bool Run(const char* szCode)
    {
        // Lua uses a chunk name that starts with '=' as it stands, which is why the logs read
        // test(1). On failure the error message stays on top of the stack for the caller to print.
        if (luaL_loadbuffer(L, szCode, std::strlen(szCode), "=test") != 0)
            return false;
        return lua_pcall(L, 0, 0, 0) == 0;
    }
    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
};

TEST_F(LuaErrorTest, ThreeLevelErrorLogsTheCallStack)
{
    // Level 0 keeps Lua from putting a position before the message, so the log shows just "deep".
    // One function per line gives the stack the line numbers 1, 2 and 3, innermost first.
    ASSERT_TRUE(Run("function c() error('deep', 0) end\n"
                    "function b() c() end\n"
                    "function a() b() end\n"));
    int nTop = lua_gettop(L);
    ORB::LuaPrepareCall(nullptr, L, "a");
    testing::internal::CaptureStderr();
    EXPECT_NE(ORB::LuaCall(0, L, "a", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[LUA ERROR] deep\n"
        "test(1): global c\n"
        "test(2): global b\n"
        "test(3):  <>\n"  // called from the engine: the VM has no name for it
        "        --- end of stack\n");
    EXPECT_STREQ(lua_tostring(L, -1), "deep");
    lua_settop(L, nTop);
}

TEST_F(LuaErrorTest, CallStackText)
{
    EXPECT_EQ(ORB::LuaGetCallStack(L, 0, false, "  "), "          --- end of stack");
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushstring(L, ORB::LuaGetCallStack(L, 0, false, ">").c_str());
        return 1;
    });
    lua_setglobal(L, "stack");
    ASSERT_TRUE(Run("local t = {}\nfunction t.f() s = stack() end\nt.f()"));
    lua_getglobal(L, "s");
    EXPECT_STREQ(lua_tostring(L, -1),
        ">[C](-1): global stack\n"
        ">test(2): field f\n"
        ">test(3):  <>\n"
        ">        --- end of stack");
}

TEST_F(LuaErrorTest, CallsByName)
{
    // echo stores its argument in R, which shows after the loop that the string arrived. N is a
    // number, so using it as a table must end in the same logged error as a missing one.
    ASSERT_TRUE(Run("T = { echo = function(s) R = s return s end }\nN = 5\n"));
    const struct {
        const char* szTable;
        const char* szFunction;
        bool bOk;
        const char* szLogged;  // start of the log, "" for none
    } cases[] = {
        {"T", "echo", true, ""},
        {nullptr, "missing", false, "[LUA ERROR] attempt to call a nil value\n"},
        {"Missing", "echo", false, "[LUA ERROR] attempt to call a nil value\n"},
        {"N", "echo", false, "[LUA ERROR] attempt to call a nil value\n"},
        {"T", "missing", false, "[LUA ERROR] attempt to call a nil value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFunction);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ORB::LuaCallWithString(c.szTable, c.szFunction, L, "hello"), c.bOk);
        std::string strLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(strLog.substr(0, std::strlen(c.szLogged)), c.szLogged);
        EXPECT_EQ(strLog.empty(), c.bOk);
        // Success and failure both leave the stack empty: neither echo's return value nor an error
        // message may remain.
        EXPECT_EQ(lua_gettop(L), 0);
    }
    lua_getglobal(L, "R");
    EXPECT_STREQ(lua_tostring(L, -1), "hello");
}

TEST_F(LuaErrorTest, ArgErrorText)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ORB::LuaReportArgError("", "ORB::l_GetVar", L));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LUA ERROR] ORB::l_GetVar: \n        --- end of stack\n");
}

TEST_F(LuaErrorTest, RunScriptFile)
{
    // bPop concerns only the error message: returns.lua keeps its two values although bPop is
    // true, while broken.lua keeps its message because it is false. The full three-byte UTF-8 mark
    // is skipped, but two bytes of it alone fail to load.
    const struct {
        const char* szName;
        std::string strText;
        bool bPop;
        bool bOk;
        int nLeft;  // values left on the stack
        const char* szResult;  // global R afterwards, or the message left
    } cases[] = {
        {"plain.lua", "R = 'plain'", true, true, 0, "plain"},
        {"bom.lua", "\xEF\xBB\xBFR = 'bom'", true, true, 0, "bom"},
        {"returns.lua", "R = 'ret' return 1, 2", true, true, 2, "ret"},
        {"short.lua", "\xEF\xBB", true, false, 0, nullptr},
        {"broken.lua", "R = = 1", false, false, 1, "broken.lua:1: unexpected symbol near '='"},
        {"broken2.lua", "R = = 1", true, false, 0, nullptr},
        {"numerr.lua", "error(7, 0)", false, false, 1, "7"},
        {"missing.lua", "", true, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        if (std::strcmp(c.szName, "missing.lua") != 0)
            m_dir.WriteFile(c.szName, c.strText);
        // The cases share one state, so R is cleared to keep an earlier script's value from
        // passing for this one's.
        lua_pushnil(L);
        lua_setglobal(L, "R");
        EXPECT_EQ(ORB::RunScriptFile(c.szName, c.bPop), c.bOk);
        EXPECT_EQ(lua_gettop(L), c.nLeft);
        if (!c.bOk && c.nLeft) {
            // The type is checked first because lua_tostring would turn a number into a string in
            // place and hide that error(7, 0) left one.
            EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
            EXPECT_STREQ(lua_tostring(L, -1), c.szResult);
        } else if (c.szResult) {
            lua_getglobal(L, "R");
            EXPECT_STREQ(lua_tostring(L, -1), c.szResult);
        }
        lua_settop(L, 0);
    }
}

TEST_F(LuaErrorTest, SleepAndCoroutines)
{
    // Sleep hands its arguments to resume by yielding, so the last case sees 5 and 'a' and a
    // suspended coroutine. Where it cannot yield, or gets a bad argument, it logs but raises no
    // error, so these chunks still succeed. A negative time is accepted silently.
    const struct {
        const char* szCode;
        const char* szLogged;  // start of the log, "" for none
    } cases[] = {
        {"Sleep(100)", "[LUA ERROR] Sleep called outside a thread or within a pcall\n"},
        {"coroutine.wrap(function() pcall(Sleep, 1) end)()",
            "[LUA ERROR] Sleep called outside a thread or within a pcall\n"},
        {"coroutine.wrap(function() Sleep('x') end)()", "[LUA ERROR] Sleep called with invalid param\n"},
        {"coroutine.wrap(function() Sleep(-1) end)()", ""},
        {"local co = coroutine.create(function() Sleep(5, 'a') end)\n"
         "local ok, n, s = coroutine.resume(co)\n"
         "assert(ok and n == 5 and s == 'a' and coroutine.status(co) == 'suspended')",
            ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCode);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Run(c.szCode)) << lua_tostring(L, -1);
        std::string strLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(strLog.substr(0, std::strlen(c.szLogged)), c.szLogged);
        EXPECT_EQ(strLog.empty(), *c.szLogged == 0);
        lua_settop(L, 0);
    }
}

}  // namespace
