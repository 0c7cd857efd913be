// Tests of the asynchronous-operation protocol: ids, modes, delivery order, stopping and the drain.
#include "Orb/Script/luaAsyncOp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Orb/Script/luaState.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/EngineScriptTest.h"

using namespace ORB;

namespace {

// Finished by the test itself, so the order of finishing is the test's choice.
class ManualOp : public AsyncLuaOp {
public:
    // Starting from a script yields just an id, so a test picks up the object here right after
    // StartManual. The pointer stays usable until that operation is deleted.
    static inline AsyncLuaOp* s_pLast = nullptr;
    static inline int32_t s_nStartResult = -1;  // -1: the id
    ManualOp() { s_pLast = this; }
    // The return value is the number of error values pushed, and 0 means the parameters were
    // accepted. The mode argument is already gone: in ManualOp(nil, 'a') the text is at index 1
    // here.
    int ReadParams(lua_State* L) override
    {
        // The exact type is compared because lua_isstring would also accept numbers; ManualOp(nil,
        // 5) has to end in "text expected".
        if (lua_type(L, 1) != LUA_TSTRING) {
            lua_pushstring(L, "text expected");
            return 1;
        }
        m_text = lua_tostring(L, 1);
        return 0;
    }
    void Main() override { m_text += "!"; }
    // No worker is launched. In asynchronous mode the operation stays pending until the test
    // itself calls Main and then FinishAsyncOp.
    int32_t Start() override { return s_nStartResult < 0 ? m_nId : s_nStartResult; }
    // The error slot comes first, nil for success, then the text. A delivered "a" thus reaches
    // AsyncOpDone as (id, nil, "a!").
    int PushResults(lua_State* L) override
    {
        lua_pushnil(L);
        lua_pushstring(L, m_text.c_str());
        return 2;
    }
    std::string m_text;
};

class luaAsyncOp : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        OpenAsyncLib(L);
        lua_pop(L, 1);
        lua_register(L, "ManualOp", LuaStartAsyncOp<ManualOp>);
        // Each delivery becomes one entry such as "6,nil,b!". The extra parentheses around select
        // cut its result to a single value, as select(i, ...) returns everything from i onwards.
        Run("done = {} function AsyncOpDone(id, ...) local r = {id} for i = 1, select('#', ...) do r[#r + 1] = tostring((select(i, ...))) end "
            "done[#done + 1] = table.concat(r, ',') end");
        // The static outlives a test, so the 0 set by AnOperationThatCannotStartIsDropped would
        // otherwise make later starts fail.
        ManualOp::s_nStartResult = -1;
    }
    void TearDown() override
    {
        // Operations that a test finished but did not deliver are drained while the Lua state
        // still exists.
        ProcessAsyncOps();
        EngineScriptTest::TearDown();
    }
    // Starts a manual operation in asynchronous mode; returns its id.
    int32_t StartManual(const char* szText)
    {
        // The text is pasted between single quotes, so it must hold no quote or backslash.
        std::string chunk = std::string("local e, id = ManualOp(true, '") + szText + "') return id";
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
        int32_t n = static_cast<int32_t>(lua_tointeger(L, -1));
        lua_settop(L, 0);
        return n;
    }
};

}  // namespace

// Other tests of this process move the counter; the "threadsafe" style runs the statement in a
// newly started process, whose first operation must get id 1.
TEST_F(luaAsyncOp, AFreshProcessStartsAtIdOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The id travels out of the child process as its exit code; _Exit ends it without running
    // destructors or exit handlers.
    EXPECT_EXIT(std::_Exit(StartManual("first")), testing::ExitedWithCode(1), "");
}

TEST_F(luaAsyncOp, IdsSkipZeroWhenTheCounterWraps)
{
    // The counter is unsigned and ids are signed: 0xFFFFFFFE reads as -2 and 0xFFFFFFFF as -1. The
    // next value would be 0, which is passed over, so 1 and 2 follow. Constructing the operation
    // is enough to take an id.
    g_nNextAsyncOpId = 0xFFFFFFFEu;
    const int32_t expected[] = {-2, -1, 1, 2};
    for (int32_t nId : expected) {
        ManualOp op;
        EXPECT_EQ(op.m_nId, nId);
    }
}

TEST_F(luaAsyncOp, ModesAndRejectedParameters)
{
    struct Case {
        const char* szExpr;
        const char* szResult;
    };
    // Counting with select('#') separates the outcomes: a synchronous success returns nil and the
    // text, while rejected parameters return the message alone, even with mode true, where no id
    // is handed out.
    const Case cases[] = {
        {"select('#', ManualOp(nil, 'a'))", "2"},
        {"select(2, ManualOp(nil, 'a'))", "a!"},
        {"select('#', ManualOp(nil, 5))", "1"},
        {"ManualOp(nil, 5)", "text expected"},
        {"select('#', ManualOp(true, {}))", "1"},
        {"ManualOp(false, {})", "text expected"},
        {"#done", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
    // Draining here shows that neither the synchronous calls nor the rejected ones left anything
    // behind for delivery.
    ProcessAsyncOps();
    EXPECT_EQ(Eval("#done"), "0");
}

TEST_F(luaAsyncOp, DeliveryNewestFirstAndStopping)
{
    int32_t a = StartManual("a");
    AsyncLuaOp* pA = ManualOp::s_pLast;
    int32_t b = StartManual("b");
    AsyncLuaOp* pB = ManualOp::s_pLast;
    int32_t c = StartManual("c");
    AsyncLuaOp* pC = ManualOp::s_pLast;
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(FindPendingAsyncOp(b), pB);

    // c is stopped while pending: never delivered, its worker deletes it.
    EXPECT_EQ(Eval(("AsyncOpStop('" + std::to_string(c) + "')").c_str()), "true");
    EXPECT_TRUE(pC->m_bCancelled);
    // A true result tells the worker that the operation was cancelled and is now its own to
    // delete; false, as for a and b below, means it was queued for AsyncOpDone.
    EXPECT_TRUE(FinishAsyncOp(pC));
    AsyncLuaOp::Delete(pC);

    pA->Main();
    EXPECT_FALSE(FinishAsyncOp(pA));
    pB->Main();
    EXPECT_FALSE(FinishAsyncOp(pB));
    // Finished but not delivered: too late to stop.
    EXPECT_EQ(Eval(("AsyncOpStop(" + std::to_string(a) + ")").c_str()), "false");
    EXPECT_EQ(Eval("AsyncOpStop(999999)"), "false");
    EXPECT_EQ(Eval("AsyncOpStop({})"), "number expected!");
    EXPECT_EQ(Eval("AsyncOpStop()"), "number expected!");

    int nTop = lua_gettop(L);
    Run("AsyncOpsProcess()");
    EXPECT_EQ(lua_gettop(L), nTop);
    // a finished before b, yet b is delivered first. With ids 5 and 6 the text is
    // "6,nil,b!;5,nil,a!".
    EXPECT_EQ(Eval("table.concat(done, ';')"), std::to_string(b) + ",nil,b!;" + std::to_string(a) + ",nil,a!");
}

TEST_F(luaAsyncOp, AFailingAsyncOpDoneDoesNotStopTheDrain)
{
    // The text is recorded before the error is raised, so the failing delivery shows up in done
    // too.
    Run("function AsyncOpDone(id, e, text) done[#done + 1] = text if text == 'x!' then error('boom') end end");
    AsyncLuaOp* ops[3];
    for (int i = 0; i < 3; ++i) {
        // The failing operation is the middle one, so there is a normal delivery on both sides of
        // it.
        StartManual(i == 1 ? "x" : "y");
        ops[i] = ManualOp::s_pLast;
    }
    for (AsyncLuaOp* p : ops) {
        p->Main();
        FinishAsyncOp(p);
    }
    // This value marks the stack: if it alone is left after the drain, the failed call has not
    // left its error message behind.
    lua_pushinteger(L, 7);
    ProcessAsyncOps();
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("table.concat(done, ';')"), "y!;x!;y!");
}

TEST_F(luaAsyncOp, AnOperationThatCannotStartIsDropped)
{
    // A start result of 0 means failure. The script then gets the single value "cannot start", and
    // the operation must not remain in the pending list.
    ManualOp::s_nStartResult = 0;
    EXPECT_EQ(Eval("ManualOp(true, 'a')"), "cannot start");
    EXPECT_EQ(Eval("select('#', ManualOp(true, 'a'))"), "1");
    // The pending list is shared with worker threads, so its head is read under its mutex.
    std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
    EXPECT_EQ(g_pAsyncPending, nullptr);
}
