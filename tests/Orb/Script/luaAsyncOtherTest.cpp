// Tests of the process and web operations for scripts, against a loopback HTTP server.
#include "Orb/Script/luaAsyncOther.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Orb/Script/luaState.h"
#include "support/EngineScriptTest.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempFolder.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"

using namespace ORB;

namespace {

class luaAsyncOther : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        // With a proxy set in the environment, requests to the loopback server could be sent
        // elsewhere.
        for (const char* sz : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(sz);
        // The upload case in WebRequests sends this file by its name in the mounted folder.
        m_dir.WriteFile("part.txt", "PART");
        MountFolder(m_dir);
        EngineScriptTest::SetUp();
        m_sEvalWith = "show";
        OpenAsyncLib(L);
        lua_pop(L, 1);
        // Nothing listens on this port, which gives the WebRequests table its case of a connection
        // that fails.
        lua_pushstring(L, ("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort())).c_str());
        lua_setglobal(L, "closed");
        lua_pushstring(L, m_server.Url("").c_str());
        lua_setglobal(L, "base");
        // AsyncOpDone keeps the result count in n because a leading nil makes the length of a
        // table unreliable. The show function joins results with "|" and prints three named fields
        // of a table result, whose default text would be an address that differs between runs.
        Run("done = {} function AsyncOpDone(id, ...) done[id] = {n = select('#', ...), ...} end "
            "function show(...) local r = {} for i = 1, select('#', ...) do local v = select(i, ...) "
            "if type(v) == 'table' then local k = {} for _, n in ipairs({'err_code', 'stat_code', 'stat_msg'}) do "
            "k[#k + 1] = n .. '=' .. tostring(v[n]) end v = '{' .. table.concat(k, ' ') .. '}' end "
            "r[#r + 1] = tostring(v) end return table.concat(r, '|') end");
    }
    void TearDown() override
    {
        // The order matters: running operations must finish first, then their results are drained,
        // and after that the Lua state may go.
        WaitIdle();
        ProcessAsyncOps();
        EngineScriptTest::TearDown();
    }
    // Waits until no started operation is still running.
    static void WaitIdle()
    {
        // The wait is bounded at 2000 rounds of 5 ms, about ten seconds, after which it returns
        // even if something is still pending.
        for (int i = 0; i < 2000; ++i) {
            {
                // The inner block releases the mutex before the sleep, so that workers can take it
                // to finish their operations.
                std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
                if (!g_pAsyncPending)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TEST::TempFolder m_dir;
    LoopbackHttpServer m_server;
};

}  // namespace

TEST_F(luaAsyncOther, ExecSynchronous)
{
    struct Case {
        const char* szCall;
        const char* szResult;
    };
    // The fifth argument asks for the output: without it both streams come back as nil, and with
    // it an empty stream is nil as well. The third argument is the working directory, which the
    // pwd case shows. A nonzero exit code is a result and leaves the error slot nil.
    const Case cases[] = {
        {"async.AsyncExec(nil, 'printf out; printf err >&2; exit 3', nil, nil, true)", "nil|3|out|err"},
        {"async.AsyncExec(nil, 'true', nil, false, true)", "nil|0|nil|nil"},
        {"async.AsyncExec(nil, 'exit 2')", "nil|2|nil|nil"},
        {"async.AsyncExec(nil, 'pwd', '/', nil, 1, 'belownormal')", "nil|0|/\n|nil"},
        {"async.AsyncExec(nil, '')", "command expected"},
        {"async.AsyncExec(true, {})", "command expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        EXPECT_EQ(Eval(c.szCall), c.szResult);
    }
}

TEST_F(luaAsyncOther, ExecAsynchronousIsDeliveredLater)
{
    // A mode of 1 serves as well as true. Both results go into globals so that later chunks can
    // look up done[id].
    Run("e, id = async.AsyncExec(1, 'printf hi', nil, nil, true)");
    EXPECT_EQ(Eval("e, type(id)"), "nil|number");
    WaitIdle();
    Run("AsyncOpsProcess()");
    // The explicit range up to n keeps the nils: error nil, exit code 0, output "hi", no error
    // output.
    EXPECT_EQ(Eval("unpack(done[id], 1, done[id].n)"), "nil|0|hi|nil");
}

TEST_F(luaAsyncOther, WebRequests)
{
    struct Case {
        std::string call;
        const char* szResult;
    };
    // The limit may be given as a string: '10' cuts the big answer to ten characters. With status
    // 404 the body takes the error slot and a table with the details follows; without a connection
    // that table has stat_code 0. A line break inside a header value makes the request fail at
    // creation.
    const Case cases[] = {
        {"async.AsyncWebGet(nil, base .. '/ok')", "nil|hello"},
        {"async.AsyncWebGet(nil, base .. '/big', nil, nil, '10')", "nil|xxxxxxxxxx"},
        {"async.AsyncWebGet(nil, base .. '/missing')",
            "not here|{err_code=0 stat_code=404 stat_msg=The server has not found anything matching the requested "
            "URI (Uniform Resource Identifier)}"},
        {"async.AsyncWebGet(nil, closed .. '/x')", "failed|{err_code=12029 stat_code=0 stat_msg=No HTTP status.}"},
        {"async.AsyncWebGet(nil, base .. '/ok', nil, {X = 'a\\nB: c'})", "request creation failed"},
        {"async.AsyncWebGet(nil, '')", "URL expected"},
        {"async.AsyncWebPost(nil, nil)", "URL expected"},
        {"async.AsyncWebPost(nil, base .. '/ok', {a = 1}, {up = 'nothere.txt'})", "File Not Found"},
        {"async.AsyncWebPost(nil, base .. '/ok', {a = 1})", "nil|hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.szResult);
    }
    // The last table entry posted {a = 1}, so this is the form encoding of its single field.
    EXPECT_EQ(m_server.Last().body, "a=1");

    // A file entry can be a pair of name and content type. The checks below look for both in the
    // part's header, then for the file's content after a blank line, and for the extra header in
    // the request itself.
    EXPECT_EQ(Eval("async.AsyncWebPost(nil, base .. '/ok', nil, {up = {'part.txt', 'text/plain'}}, {['X-K'] = 'v'})"),
        "nil|hello");
    LoopbackHttpServer::Request got = m_server.Last();
    EXPECT_NE(got.body.find("name=\"up\"; filename=\"part.txt\"\nContent-type: text/plain\n"), std::string::npos);
    EXPECT_NE(got.body.find("\n\nPART\n"), std::string::npos);
    EXPECT_NE(got.headers.find("X-K: v\r\n"), std::string::npos);
}

TEST_F(luaAsyncOther, WebGetAsynchronousAndStopped)
{
    Run("e, id = async.AsyncWebGet(true, base .. '/ok')");
    WaitIdle();
    Run("AsyncOpsProcess()");
    EXPECT_EQ(Eval("unpack(done[id], 1, done[id].n)"), "nil|hello");

    Run("e, slow = async.AsyncWebGet(true, base .. '/slow', nil, nil, 200000)");
    // Stopping must hit a request that is under way, so the test waits until the server has seen
    // the path.
    while (m_server.Last().path != "/slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Eval("AsyncOpStop(slow)"), "true");
    WaitIdle();
    Run("AsyncOpsProcess()");
    // WaitIdle and the drain come first, so a result delivered in spite of the stop would be in
    // the table by now.
    EXPECT_EQ(Eval("done[slow]"), "nil");
}
