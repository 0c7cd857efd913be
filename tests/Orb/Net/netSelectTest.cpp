// Tests of the socket module's select extensions: time-outs, readiness over a socket pair, buffered sockets, the result tables and the set size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Platform/PlatformSocket.h"
#include "support/ScriptValueState.h"

namespace {

class netSelect : public TEST::ScriptValueState {
protected:
    PLAT::SocketHandle m_hA = PLAT::kNoSocket;
    PLAT::SocketHandle m_hB = PLAT::kNoSocket;

    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ASSERT_EQ(PLAT::SockPair(m_hA, m_hB), 0);
        // Stand-ins for LuaSocket objects: select needs only getfd and dirty.
        Run(("core = require('socket.core') "
             "function fake(fd, dirty) return {getfd = function() return fd end, dirty = function() return dirty end} end "
             "A = fake(" + std::to_string(m_hA) + ") B = fake(" + std::to_string(m_hB) + ") "
             "D = fake(" + std::to_string(m_hA) + ", true) "
             "function count(r, w, e) return #r, #w, tostring(e) end").c_str());
    }
    void TearDown() override
    {
        PLAT::SockCloseReset(m_hA);
        PLAT::SockCloseReset(m_hB);
        TEST::ScriptValueState::TearDown();
    }
};

TEST_F(netSelect, NothingReadyTimesOutWithinItsTime)
{
    for (const char* sz : {"count(core.select_ms({A, B}, nil, 250))", "count(core.select({A}, {}, '0.25'))"}) {
        SCOPED_TRACE(sz);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Eval(sz).strValues, "0 0 timeout");
        auto dt = std::chrono::steady_clock::now() - t0;
        // It waits its quarter of a second, not none and not a unit too long (250 s); how soon
        // after it returns belongs to the machine's load, not to the call.
        EXPECT_GE(dt, std::chrono::milliseconds(240));
        EXPECT_LT(dt, std::chrono::seconds(5));
    }
}

TEST_F(netSelect, ReadyAndBufferedSocketsAreListed)
{
    int nErr;
    ASSERT_EQ(PLAT::SockSendNow(m_hA, "x", 1, nErr), 1);
    Check({
        // B has input, A can be written to; select maps each socket to its index as well.
        {"count(core.select({A, B}, {A}, 1))", "1 1 nil"},
        {"(function() local r, w = core.select({A, B}, {A}, 1) return r[1] == B, r[B], w[A] end)()", "true 1 1"},
        {"(function() local r = core.select_ms({B}, nil, 100) return r[1] == B, r[B] end)()", "true nil"},
        // A buffered socket counts as readable at once and comes first.
        {"(function() local r = core.select({B, D}, nil) return #r, r[1] == D end)()", "2 true"},
        {"count(core.select({fake(-1)}, nil, 0))", "0 0 timeout"},
        // The module is also the global socket, and its set size is select's.
        {"socket == core, core._SETSIZE", "true 8192"},
    });
}

TEST_F(netSelect, SetsWatchTheFirst8192Sockets)
{
    int nErr;
    ASSERT_EQ(PLAT::SockSendNow(m_hA, "x", 1, nErr), 1);
    EXPECT_EQ(Eval("(function() local t = {} for i = 1, 9000 do t[i] = fake(" + std::to_string(m_hB) +
                   ") end return #core.select_ms(t, nil, 1000) end)()")
                  .strValues,
              "8192");
    // The registered lists take duplicates, remove one entry at a time and ignore absent sockets.
    Run("core.add_read(A) core.add_read(A) core.remove_read(A) core.remove_write(B) core.add_write(B) core.clearsets()");
}

}  // namespace
