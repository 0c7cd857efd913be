// Tests that closing a script state releases the sockets its scripts left behind: listeners, connections with unsent data and connects still running, while another state's sockets go on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orb/Net/netSerializeLua.h"
#include "Orb/Net/netSockets.h"
#include "Platform/PlatformSocket.h"
#include "support/LuaTestState.h"

namespace {

// A connect that waits until the test lets it go, then fails as a refused connect does.
std::mutex s_heldLock;
std::condition_variable s_heldWake;
bool s_bHeldEntered = false;
bool s_bHeldRelease = false;
PLAT::SocketHandle HeldConnect(const PLAT::SockAddress&, uint32_t, int& nError)
{
    std::unique_lock<std::mutex> lock(s_heldLock);
    s_bHeldEntered = true;
    s_heldWake.notify_all();
    s_heldWake.wait(lock, [] { return s_bHeldRelease; });
    nError = PLAT::kSockErrTimedOut;
    return PLAT::kNoSocket;
}

const char s_szStateScripts[] = R"(
log = {}
S = {}
function note(s) log[#log + 1] = s end
function pump(ms) return sockProcess(ms, S, "OnAccept", "OnConnect", "OnDisc", "OnReceive", false) end
function newsock(name)
    local t = {name = name}
    t[true] = sockNew()
    S[t[true]] = t
    function t:OnDisc(reason) note(self.name .. " disc") end
    function t:OnReceive(s) note(self.name .. " raw " .. #s) end
    function t:OnConnect(err) note(self.name .. " connect " .. tostring(err)) end
    function t:OnAccept(rec)
        local p = {name = "peer", [true] = rec, OnDisc = t.OnDisc, OnReceive = t.OnReceive}
        S[rec] = p
        note("accept")
        return p
    end
    return t
end
)";

lua_State* NewSocketsState()
{
    lua_State* L = NewTestLuaState();
    ORB::LuaRegisterNetSerialize(L);
    ORB::LuaRegisterSockets(L);
    EXPECT_EQ(luaL_dostring(L, s_szStateScripts), 0);
    return L;
}

std::string RunChunk(lua_State* L, const std::string& sCode)
{
    if (luaL_dostring(L, sCode.c_str()) != 0) {
        std::string s = lua_tostring(L, -1);
        lua_settop(L, 0);
        return "error: " + s;
    }
    return "";
}

uint16_t FreeLoopbackPort()
{
    int nErr = 0;
    PLAT::SocketHandle h = PLAT::SockOpenTcp(nErr);
    EXPECT_EQ(PLAT::SockBind(h, "127.0.0.1", 0), 0);
    uint16_t uPort = PLAT::SockLocalPort(h);
    PLAT::SockCloseReset(h);
    return uPort;
}

// True when the plain socket h sees its connection end (a reset or the peer's close) within three
// seconds.
bool SeesConnectionEnd(PLAT::SocketHandle h)
{
    char ch[4096];
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < tEnd) {
        int nErr = 0;
        long n = PLAT::SockRecvNow(h, ch, sizeof ch, nErr);
        if (n == 0 || (n < 0 && nErr != PLAT::kSockErrWouldBlock))
            return true;
        if (n < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(netSocketStateClose, ClosingAStateReleasesEverySocketItLeftBehind)
{
    const std::string sPort = std::to_string(FreeLoopbackPort());
    const size_t uLiveBefore = ORB::SockLiveCount();
    lua_State* A = NewSocketsState();
    // Another state's record is not A's to release.
    lua_State* B = NewSocketsState();
    ASSERT_EQ(RunChunk(B, "kept = newsock('kept')"), "");

    // A listens and connects to itself; a plain socket outside connects to A's listener too.
    ASSERT_EQ(RunChunk(A, "server = newsock('server') client = newsock('client') sockSetOption(client, 'maxbuffer', 16777216)"), "");
    ASSERT_EQ(EvalToText(A, "sockListen(server, '127.0.0.1', " + sPort + ", 0)"), "");
    ASSERT_EQ(EvalToText(A, "sockConnect(client, 1000, '127.0.0.1', " + sPort + ")"), "");
    std::vector<PLAT::SockAddress> addrs;
    ASSERT_EQ(PLAT::SockResolve("127.0.0.1", sPort.c_str(), addrs), 0);
    ASSERT_FALSE(addrs.empty());
    int nErr = 0;
    PLAT::SocketHandle hOutside = PLAT::SockConnectTimed(addrs[0], 1000, nErr);
    ASSERT_NE(hOutside, PLAT::kNoSocket) << nErr;
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < tEnd && EvalToText(A, "#log") != "3")
        EXPECT_EQ(EvalToText(A, "pump(20)"), "");
    ASSERT_EQ(EvalToText(A, "#log"), "3") << EvalToText(A, "table.concat(log, '; ')");

    // More than the kernel takes at once, so part of the send is still pending at the close.
    ASSERT_EQ(EvalToText(A, "sockSend(client, string.rep('x', 8388608))"), "");
    // A connect still running on its resolver thread when the state closes.
    {
        std::lock_guard<std::mutex> lock(s_heldLock);
        s_bHeldEntered = s_bHeldRelease = false;
    }
    ORB::SockSetConnector(HeldConnect);
    ASSERT_EQ(RunChunk(A, "late = newsock('late')"), "");
    ASSERT_EQ(EvalToText(A, "sockConnect(late, 1000, '127.0.0.1', " + sPort + ")"), "");
    {
        std::unique_lock<std::mutex> lock(s_heldLock);
        ASSERT_TRUE(s_heldWake.wait_for(lock, std::chrono::seconds(3), [] { return s_bHeldEntered; }));
    }
    // A holds six records: the listener and its posted accept's, the pair, the outside socket's
    // peer and the late connect.
    EXPECT_EQ(ORB::SockLiveCount(), uLiveBefore + 7);

    lua_close(A);
    EXPECT_EQ(ORB::SockLiveCount(), uLiveBefore + 1);
    EXPECT_EQ(ORB::SockOrphanedConnects(), 1);
    // The connect ends after its state has gone: its thread frees the record.
    {
        std::lock_guard<std::mutex> lock(s_heldLock);
        s_bHeldRelease = true;
    }
    s_heldWake.notify_all();
    tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < tEnd && ORB::SockOrphanedConnects() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ORB::SockOrphanedConnects(), 0);
    ORB::SockSetConnector(nullptr);

    // A's sockets are closed: the outside connection ends and the port is free again. B's record
    // still works and nothing of A reaches B's pump.
    EXPECT_TRUE(SeesConnectionEnd(hOutside));
    PLAT::SockCloseReset(hOutside);
    EXPECT_EQ(EvalToText(B, "sockListen(kept, '127.0.0.1', " + sPort + ", 0)"), "");
    EXPECT_EQ(EvalToText(B, "pump(50)"), "");
    EXPECT_EQ(EvalToText(B, "table.concat(log, '; ')"), "");
    lua_close(B);
    EXPECT_EQ(ORB::SockLiveCount(), uLiveBefore);
}

}  // namespace
