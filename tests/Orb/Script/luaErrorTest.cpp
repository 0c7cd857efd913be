// Tests of script error reporting, calls by name, script files and the coroutine helpers.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <cstring>
#include <string>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaDebugger.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Platform/PlatformDialog.h"
#include "Tav/Core/crDebug.h"
#include "support/EngineScriptTest.h"
#include "support/ScriptRaise.h"
#include "support/TempFolder.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// The error dialog answered in place of the user: every text it showed, with the value of
// config.InDebugger at that moment.
struct DialogRecord {
    int nAnswer = PLAT::kDialogIgnore;
    std::string strShown;
};
DialogRecord s_Dialog;
int AnswerDialog(const char* szText)
{
    s_Dialog.strShown += std::string(szText) + (ORB::g_bInDebugger ? "|in" : "|out") + "\n";
    return s_Dialog.nAnswer;
}

class luaError : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        MountFolder(m_dir);
        EngineScriptTest::SetUp();
        TEST::RegisterRaise(L);
    }
    // Runs a chunk named "=test"; true on success.
    bool Run(const char* szCode)
    {
        // The '=' makes Lua use the rest as the chunk's name unchanged, which is why the expected
        // stacks read "test(1)".
        if (luaL_loadbuffer(L, szCode, std::strlen(szCode), "=test") != 0)
            return false;
        // No results are kept, but on failure the message stays on the stack, where callers read
        // it with lua_tostring(L, -1).
        return lua_pcall(L, 0, 0, 0) == 0;
    }
    TEST::TempFolder m_dir;
};

TEST_F(luaError, ThreeLevelErrorLogsTheCallStack)
{
    ASSERT_TRUE(Run("function c() raise('deep', 0) end\n"
                    "function b() c() end\n"
                    "function a() b() end\n"));
    int nTop = lua_gettop(L);
    // LuaPrepareCall readies the function for LuaCall, so the two belong together in this order.
    // The null table name makes it look up "a" as a global.
    ORB::LuaPrepareCall(nullptr, L, "a");
    TEST::CaptureStderr();
    EXPECT_NE(ORB::LuaCall(0, L, "a", 1), 0);
    EXPECT_EQ(TEST::GetCapturedStderr(),
        "[LUA ERROR] deep\n"
        "test(1): global c\n"
        "test(2): global b\n"
        "test(3):  <>\n"  // called from the engine: the VM has no name for it
        "        --- end of stack\n");
    EXPECT_STREQ(lua_tostring(L, -1), "deep");
    lua_settop(L, nTop);
}

TEST_F(luaError, CallStackText)
{
    // With no function running, the text is still the closing line, with the given prefix in
    // front: two spaces here, then eight of its own.
    EXPECT_EQ(ORB::LuaGetCallStack(L, 0, false, "  "), "          --- end of stack");
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushstring(L, ORB::LuaGetCallStack(L, 0, false, ">").c_str());
        return 1;
    });
    lua_setglobal(L, "stack");
    // stack is a C function without a line, hence [C](-1). f appears as a field because it is
    // called through t, and the main chunk, called from the engine, has no name.
    ASSERT_TRUE(Run("local t = {}\nfunction t.f() s = stack() end\nt.f()"));
    lua_getglobal(L, "s");
    EXPECT_STREQ(lua_tostring(L, -1),
        ">[C](-1): global stack\n"
        ">test(2): field f\n"
        ">test(3):  <>\n"
        ">        --- end of stack");
}

TEST_F(luaError, CallsByName)
{
    // echo stores its argument in R, so the end of the test can show that "hello" reached the
    // function and not just that the call succeeded. N is a number, to try a table name that names
    // no table.
    ASSERT_TRUE(Run("T = { echo = function(s) R = s return s end, five = 5 }\nN = 5\n"));
    const struct {
        const char* szTable;
        const char* szFunction;
        bool bOk;
        const char* szLogged;  // start of the log, "" for none
    } cases[] = {
        {"T", "echo", true, ""},
        // The report names the function the engine called.
        {nullptr, "missing", false, "[LUA ERROR] the engine's call of missing: attempt to call a nil value\n"},
        {"Missing", "echo", false, "[LUA ERROR] the engine's call of Missing.echo: attempt to call a nil value\n"},
        {"N", "echo", false, "[LUA ERROR] the engine's call of N.echo: attempt to call a nil value\n"},
        {"T", "missing", false, "[LUA ERROR] the engine's call of T.missing: attempt to call a nil value\n"},
        {"T", "five", false, "[LUA ERROR] the engine's call of T.five: attempt to call a number value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFunction);
        TEST::CaptureStderr();
        EXPECT_EQ(ORB::LuaCallWithString(c.szTable, c.szFunction, L, "hello"), c.bOk);
        std::string strLog = TEST::GetCapturedStderr();
        // The log goes on with a call stack, so its start alone is compared. With an empty
        // szLogged this check holds for whatever was logged; it is the next line that demands
        // silence on success.
        EXPECT_EQ(strLog.substr(0, std::strlen(c.szLogged)), c.szLogged);
        EXPECT_EQ(strLog.empty(), c.bOk);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    lua_getglobal(L, "R");
    EXPECT_STREQ(lua_tostring(L, -1), "hello");
}

// An engine call that fails the same way every frame is logged once, not once a frame; another
// failure is logged in its turn.
TEST_F(luaError, RepeatedFailuresOfAnEngineCallAreLoggedOnce)
{
    ASSERT_TRUE(Run("function fails(s) raise('always ' .. s, 0) end\n"));
    // "Absent" fails at once because there is no such function, while "fails" is found and raises
    // as it runs. Both kinds of failure must be held back after the first of the five calls.
    for (const char* szFunction : {"Absent", "fails"}) {
        SCOPED_TRACE(szFunction);
        TEST::CaptureStderr();
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(ORB::LuaCallWithString(nullptr, szFunction, L, "OnRender"));
        const std::string strLog = TEST::GetCapturedStderr();
        const size_t uFirst = strLog.find("[LUA ERROR]");
        EXPECT_EQ(uFirst, 0u) << strLog;
        EXPECT_EQ(strLog.find("[LUA ERROR]", uFirst + 1), std::string::npos) << strLog;
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(luaError, ArgErrorText)
{
    TEST::CaptureStderr();
    EXPECT_FALSE(ORB::LuaReportArgError("", "ORB::l_GetVar", L));
    EXPECT_EQ(TEST::GetCapturedStderr(), "[LUA ERROR] ORB::l_GetVar: \n        --- end of stack\n");
}

TEST_F(luaError, RunScriptFile)
{
    const struct {
        const char* szName;
        std::string strText;
        // Decides what happens to the error message: broken.lua leaves it on the stack,
        // broken2.lua does not. The results of a successful run stay even when this is true, as
        // the two values of returns.lua show.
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
        {"numerr.lua", "raise(7, 0)", false, false, 1, "7"},
        {"missing.lua", "", true, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // missing.lua is not written, which gives the case of a file that cannot be found.
        // short.lua holds two of the three bytes of the UTF-8 mark; it must fail, whereas the
        // whole mark in bom.lua is skipped.
        if (std::strcmp(c.szName, "missing.lua") != 0)
            m_dir.WriteFile(c.szName, c.strText);
        lua_pushnil(L);
        lua_setglobal(L, "R");
        EXPECT_EQ(ORB::RunScriptFile(c.szName, c.bPop), c.bOk);
        EXPECT_EQ(lua_gettop(L), c.nLeft);
        if (!c.bOk && c.nLeft) {
            // The type is checked before lua_tostring is used, because that call turns a number
            // into a string in place. raise(7, 0) must already have left the string "7".
            EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
            EXPECT_STREQ(lua_tostring(L, -1), c.szResult);
        } else if (c.szResult) {
            lua_getglobal(L, "R");
            EXPECT_STREQ(lua_tostring(L, -1), c.szResult);
        }
        lua_settop(L, 0);
    }
}

TEST_F(luaError, SleepAndCoroutines)
{
    // Sleep yields its coroutine, so it is refused on the main thread and within a pcall. The
    // refusals are logged and not raised, so the chunks still succeed. A negative time is
    // accepted, and Sleep(5, 'a') hands both values to coroutine.resume, leaving the coroutine
    // suspended.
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
        TEST::CaptureStderr();
        EXPECT_TRUE(Run(c.szCode)) << lua_tostring(L, -1);
        std::string strLog = TEST::GetCapturedStderr();
        EXPECT_EQ(strLog.substr(0, std::strlen(c.szLogged)), c.szLogged);
        EXPECT_EQ(strLog.empty(), *c.szLogged == 0);
        lua_settop(L, 0);
    }
}

// The hand-over to the debugger: the script side ("openindebugger", "dofile", "startdebugger")
// is played by script functions that append to the global log.
class luaErrorDebuggerHandOver : public luaError {
protected:
    void SetUp() override
    {
        luaError::SetUp();
        // The hook is global. The old one is kept for TearDown, or AnswerDialog would go on
        // answering the dialogs of later tests.
        m_pOldHook = TAV::Debug::SetDialogHook(AnswerDialog);
        s_Dialog = DialogRecord();
        ASSERT_TRUE(Run("log = '' fixed_after = 0\n"
                        "function openindebugger(file, line, msg) log = log .. ' open:' .. tostring(file) .. ':' .. line .. ':' .. tostring(msg) end\n"
                        "function dofile(file)\n"
                        "  log = log .. ' dofile:' .. file\n"
                        "  if fixed_after > 0 then fixed_after = fixed_after - 1 syntax_error('m', file, 9, 'still') end\n"
                        "end\n"
                        "function startdebugger(co) log = log .. ' start:' .. type(co) end\n"
                        "function deep(k) if k == 0 then return 0 end return 1 + deep(k - 1) end\n"));
    }
    void TearDown() override
    {
        TAV::Debug::SetDialogHook(m_pOldHook);
        ORB::g_bLuaDebugger.Set(false);
        ORB::g_bInDebugger.Set(false);
        luaError::TearDown();
    }
    std::string Log()
    {
        lua_getglobal(L, "log");
        std::string str = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return str;
    }
    TAV::Debug::DialogHook m_pOldHook = nullptr;
};

// With the debugger off, a nil file or InDebugger already set, no dialog shows. The dialog's text
// falls back from the message to the first argument and then to a fixed phrase, while
// openindebugger gets the message as it was passed, even when that is nil.
TEST_F(luaErrorDebuggerHandOver, SyntaxErrors)
{
    // Ignore opens nothing; Debug opens the file and runs it again. With nStillBroken at 2 the log
    // goes open at 3, dofile, open at 9, dofile, open at 9, dofile, yet there is one dialog: the
    // repeated errors go straight to the debugger.
    const struct {
        const char* szCall;
        bool bDebugger;
        bool bInDebugger;
        int nAnswer;
        int nStillBroken;  // re-runs that hit the error again
        const char* szDialog;  // "" when no dialog shows
        const char* szLog;
    } cases[] = {
        {"syntax_error('m', 'a.lua', 3, 'bad')", false, false, PLAT::kDialogDebug, 0, "", ""},
        {"syntax_error('m', nil, 3, 'bad')", true, false, PLAT::kDialogDebug, 0, "", ""},
        {"syntax_error('m', 'a.lua', 3, 'bad')", true, true, PLAT::kDialogDebug, 0, "", ""},
        {"syntax_error('m', 'a.lua', 3, 'bad')", true, false, PLAT::kDialogIgnore, 0,
            "Assert Info:\nSyntax error: bad\n\nCallStack:\na.lua(3)|in\n", ""},
        {"syntax_error(nil, 'a.lua')", true, false, PLAT::kDialogIgnore, 0,
            "Assert Info:\nSyntax error: unknown lua syntax error\n\nCallStack:\na.lua(0)|in\n", ""},
        {"syntax_error('m', 'a.lua', 3, 'bad')", true, false, PLAT::kDialogDebug, 0,
            "Assert Info:\nSyntax error: bad\n\nCallStack:\na.lua(3)|in\n", " open:a.lua:3:bad dofile:a.lua"},
        {"syntax_error('m', 'a.lua', 3)", true, false, PLAT::kDialogDebug, 2,
            "Assert Info:\nSyntax error: m\n\nCallStack:\na.lua(3)|in\n",
            " open:a.lua:3:nil dofile:a.lua open:a.lua:9:still dofile:a.lua open:a.lua:9:still dofile:a.lua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szCall << " debugger " << c.bDebugger << " answer " << c.nAnswer);
        ORB::g_bLuaDebugger.Set(c.bDebugger);
        ORB::g_bInDebugger.Set(c.bInDebugger);
        s_Dialog = DialogRecord{c.nAnswer, ""};
        lua_pushinteger(L, c.nStillBroken);
        lua_setglobal(L, "fixed_after");
        ASSERT_TRUE(Run((std::string("log = '' ") + c.szCall).c_str())) << lua_tostring(L, -1);
        EXPECT_EQ(s_Dialog.strShown, c.szDialog);
        EXPECT_EQ(Log(), c.szLog);
        // The flag is true while the dialog shows, hence "|in", and must then return to the value
        // it had before the call, which is not false in every case.
        EXPECT_EQ(bool(ORB::g_bInDebugger), c.bInDebugger);
        EXPECT_EQ(ORB::g_nSyntaxErrorRerun, 0);
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(luaErrorDebuggerHandOver, DeepCallStacks)
{
    ORB::OpenDebuggerLib(L);
    // A descent past the limit reports once, and the shallow deep(20) lets the next descent report
    // again, hence two entries. startdebugger gets nil for the main state and the thread itself
    // for a coroutine. With the debugger off there is no dialog, and Ignore starts nothing.
    const struct {
        const char* szRun;
        bool bDebugger;
        int nAnswer;
        bool bDialog;
        const char* szLog;
    } cases[] = {
        {"DebuggerSetHook() deep(300) DebuggerDone()", false, PLAT::kDialogDebug, false, ""},
        {"DebuggerSetHook() deep(300) DebuggerDone()", true, PLAT::kDialogIgnore, true, ""},
        {"DebuggerSetHook() deep(300) deep(20) deep(300) DebuggerDone()", true, PLAT::kDialogDebug, true,
            " start:nil start:nil"},
        {"local co = coroutine.create(function() deep(300) end) DebuggerSetHook(co) assert(coroutine.resume(co))",
            true, PLAT::kDialogDebug, true, " start:thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szRun);
        ORB::g_bLuaDebugger.Set(c.bDebugger);
        s_Dialog = DialogRecord{c.nAnswer, ""};
        ASSERT_TRUE(Run((std::string("log = '' ") + c.szRun).c_str())) << lua_tostring(L, -1);
        // rfind from position 0 tests whether the text starts this way. The stack lines that
        // follow are left out of the comparison.
        EXPECT_EQ(s_Dialog.strShown.rfind("Assert Info:\nCall stack too big, possible overflow\n\nCallStack:\n", 0) == 0,
            c.bDialog) << s_Dialog.strShown;
        if (c.bDialog) {
            EXPECT_NE(s_Dialog.strShown.find("|in\n"), std::string::npos);
        }
        EXPECT_EQ(Log(), c.szLog);
        EXPECT_FALSE(ORB::g_bInDebugger);
        lua_settop(L, 0);
    }
}

}  // namespace
