// Tests of the script sockets and their pump over real loopback connections: remote calls both ways, argument and record checks, groups, the max-buffer drop and handler errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Net/netSockets.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformSocket.h"
#include "support/ScriptValueState.h"

namespace {

// The clock the deadlines and sweeps read while a test holds it, and the connect that records the
// time-out it was given and fails at once as a connect that ran out of time does.
std::atomic<uint32_t> s_uFakeNow{0};
uint32_t FakeClock()
{
    return s_uFakeNow.load();
}
std::mutex s_connectLock;
std::vector<uint32_t> s_connectTimeouts;
PLAT::SocketHandle TimedOutConnect(const PLAT::SockAddress&, uint32_t uTimeoutMs, int& nError)
{
    std::lock_guard<std::mutex> lock(s_connectLock);
    s_connectTimeouts.push_back(uTimeoutMs);
    nError = PLAT::kSockErrTimedOut;
    return PLAT::kNoSocket;
}

// Socket tables live in the map S (record to table); every handler writes one line into `log`.
const char s_szSocketScripts[] = R"(
log = {}
S = {}
function note(s) log[#log + 1] = s end
function take() local s = table.concat(log, "; ") log = {} return s end
function OnDisc(self, reason) note((self.name or "?") .. " disc " .. tostring(reason)) end
function OnReceive(self, s) note((self.name or "?") .. " raw " .. #s) end
function newsock(t) t = t or {} t[true] = sockNew() S[t[true]] = t t.OnDisc = OnDisc t.OnReceive = OnReceive return t end
handlerErrors = 0
function onerror(e) handlerErrors = handlerErrors + 1 return e end
function pump(ms) return sockProcess(ms or 0, S, "OnAccept", "OnConnect", "OnDisc", "OnReceive", onerror) end

server = newsock{name = "server"}
function server:OnAccept(rec, host, port)
    note("accept " .. host .. " " .. tostring(port > 0))
    if self.refuse then return nil end
    local t = {name = "peer", [true] = rec, OnDisc = OnDisc, OnReceive = OnReceive}
    S[rec] = t
    function t:rpcPing(a, b) note("ping " .. a .. " " .. b.x) sockSend(self, "rpcPong", a + 1) end
    function t:rpcBoom() note("boom") local x = nil return x.y end
    return t
end
client = newsock{name = "client"}
function client:OnConnect(err, host, port) note("connect " .. tostring(err) .. " " .. tostring(host)) end
function client:rpcPong(v) note("pong " .. v) end
)";

class netSockets : public TEST::ScriptValueState {
protected:
    uint16_t m_uPort = 0;

    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ORB::LuaRegisterNetSerialize(L);
        ORB::LuaRegisterSockets(L);
        Run(s_szSocketScripts);
        // A port that was free a moment ago.
        int nErr = 0;
        PLAT::SocketHandle h = PLAT::SockOpenTcp(nErr);
        ASSERT_EQ(PLAT::SockBind(h, "127.0.0.1", 0), 0);
        m_uPort = PLAT::SockLocalPort(h);
        PLAT::SockCloseReset(h);
    }
    void TearDown() override
    {
        Run("for rec in pairs(S) do sockDelete(rec) end S = {} pump(0)");
        ORB::SockSetClock(nullptr);
        ORB::SockSetConnector(nullptr);
        TEST::ScriptValueState::TearDown();
    }

    // Puts the held clock in place at a whole second, well after the last sweep.
    void HoldClock()
    {
        s_uFakeNow = (ORB::SockNow() / 1000 + 10) * 1000;
        ORB::SockSetClock(FakeClock);
    }
    // Moves the held clock on and pumps once: a sweep runs whenever the second changed.
    std::string Advance(uint32_t uMs)
    {
        s_uFakeNow += uMs;
        EXPECT_EQ(Eval("pump(0)").strValues, "");
        return Eval("take()").strValues;
    }

    std::string Port() const { return std::to_string(m_uPort); }

    // Pumps until the log holds szWant (a substring) or two seconds pass; returns the log.
    // Pumps until bDone(the log so far) holds or three seconds pass; returns the log.
    template <class Done>
    std::string PumpUntilDone(Done bDone)
    {
        std::string sLog;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < tEnd) {
            EXPECT_EQ(Eval("pump(20)").strValues, "");
            Run("for _, s in ipairs(log) do allLog = (allLog and allLog .. '; ' or '') .. s end log = {}");
            sLog = Eval("allLog or ''").strValues;
            if (bDone(sLog))
                break;
        }
        Run("allLog = nil");
        return sLog;
    }
    std::string PumpUntil(const std::string& sWant)
    {
        return PumpUntilDone([&sWant](const std::string& sLog) { return sLog.find(sWant) != std::string::npos; });
    }

    void ListenAndConnect(bool bMessage)
    {
        const std::string sMode = bMessage ? "true" : "false";
        ASSERT_EQ(Eval("sockSetOption(server, 'message', " + sMode + ")").strValues, "");
        ASSERT_EQ(Eval("sockSetOption(client, 'message', " + sMode + ")").strValues, "");
        ASSERT_EQ(Eval("sockListen(server, '127.0.0.1', " + Port() + ", 0)").strValues, "");
        ASSERT_EQ(Eval("sockConnect(client, 1000, '127.0.0.1', " + Port() + ")").strValues, "");
        std::string sLog = PumpUntil("connect nil");
        EXPECT_NE(sLog.find("accept 127.0.0.1 true"), std::string::npos) << sLog;
        EXPECT_NE(sLog.find("connect nil 127.0.0.1"), std::string::npos) << sLog;
    }
};

TEST_F(netSockets, RemoteCallsTravelBothWays)
{
    ListenAndConnect(true);
    EXPECT_EQ(Eval("sockIsConnected(client)").strValues, "true");
    EXPECT_EQ(Eval("sockSend(client, 'rpcPing', 41, {x = 'y'})").strValues, "");
    std::string sLog = PumpUntil("pong 42");
    EXPECT_EQ(sLog, "ping 41 y; pong 42");
    EXPECT_EQ(Eval("sockSend(client, 'ping')").strValues, "bad rpc name");
    // A handler error is passed to the error function and the pump goes on.
    EXPECT_EQ(Eval("sockSend(client, 'rpcBoom')").strValues, "");
    EXPECT_EQ(Eval("sockSend(client, 'rpcPing', 1, {x = 'z'})").strValues, "");
    EXPECT_EQ(PumpUntil("pong 2"), "boom; ping 1 z; pong 2");
    EXPECT_EQ(Eval("handlerErrors").strValues, "1");
    auto stats = Eval("sockGroupStats(0, 0)").strValues;
    EXPECT_EQ(stats.substr(0, 6), "2 2 2 ") << stats;
}

TEST_F(netSockets, DisconnectReachesThePeerAtItsSweep)
{
    ListenAndConnect(false);
    Run("function client:OnDisconnect() note('client OnDisconnect') end");
    EXPECT_EQ(Eval("sockDisconnect(client)").strValues, "");
    EXPECT_EQ(Eval("take()").strValues, "client OnDisconnect");
    EXPECT_EQ(Eval("sockIsConnected(client)").strValues, "false");
    EXPECT_EQ(Eval("sockSend(client, 'x')").strValues, "disconnected");
    EXPECT_EQ(PumpUntil("peer disc"), "peer disc nil");
}

TEST_F(netSockets, PeerSendingBeyondMaxBufferWithoutAFrameIsDropped)
{
    ListenAndConnect(true);
    Run("sockSetOption(client, 'message', false)");
    EXPECT_EQ(Eval("sockSend(client, string.rep('\\255', 1000))").strValues, "");
    EXPECT_EQ(Eval("sockSend(client, string.rep('\\255', 1000))").strValues, "");
    EXPECT_EQ(Eval("sockSend(client, string.rep('\\255', 1000))").strValues, "");
    EXPECT_EQ(PumpUntil("peer disc"), "peer disc maxbuffer");
}

// The resident memory of the process in bytes.
uint64_t ResidentBytes()
{
    uint64_t uPages = 0, uResident = 0;
    std::ifstream("/proc/self/statm") >> uPages >> uResident;
    return uResident * uint64_t(sysconf(_SC_PAGESIZE));
}

// A peer that sends valid remote calls as fast as it can and never reads the 16 KB replies: once
// its replies queued past config.SockMaxSendQueue it is dropped with the reason "sendqueue", and
// the server's memory stays flat meanwhile.
TEST_F(netSockets, PeerNeverReadingItsRepliesIsDroppedAtTheSendQueueBound)
{
    const int32_t nOldBound = ORB::g_nSockMaxSendQueue;
    ORB::g_nSockMaxSendQueue.Set(256 * 1024);
    Run("function server:OnAccept(rec) "
        "local t = {name = 'peer', [true] = rec, OnDisc = OnDisc, OnReceive = OnReceive} S[rec] = t "
        "function t:rpcFlood() sockSend(self, 'rpcPong', string.rep('x', 16384)) end return t end");
    ASSERT_EQ(Eval("sockSetOption(server, 'message', true)").strValues, "");
    ASSERT_EQ(Eval("sockSetOption(server, 'maxbuffer', 65536)").strValues, "");
    ASSERT_EQ(Eval("sockListen(server, '127.0.0.1', " + Port() + ", 0)").strValues, "");

    std::vector<uint8_t> frame;
    size_t uStart = 0;
    lua_newtable(L);
    const int nTable = lua_gettop(L);
    lua_pushstring(L, "rpcFlood");
    ASSERT_EQ(ORB::RpcWriteFrame(L, nTable, nTable + 1, frame, uStart), nullptr);
    lua_settop(L, nTable - 1);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 256; ++i)
        burst.insert(burst.end(), frame.begin() + long(uStart), frame.end());

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int nSmall = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
    const timeval wait{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_uPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    std::atomic<bool> bStop{false};
    std::thread flood([&] {
        while (!bStop.load())
            if (send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != EINTR)
                break;
    });
    const uint64_t uBefore = ResidentBytes();
    const std::string sLog = PumpUntil("peer disc");
    const uint64_t uAfter = ResidentBytes();
    bStop.store(true);
    flood.join();
    close(fd);
    ORB::g_nSockMaxSendQueue.Set(nOldBound);
    EXPECT_EQ(sLog, "peer disc sendqueue");
    EXPECT_LT(uAfter, uBefore + (64u << 20)) << uBefore << " -> " << uAfter;
}

TEST_F(netSockets, AcceptLimitPausesAcceptingUntilTheSweep)
{
    Run("other = newsock{name = 'other'} function other:OnConnect(err) note('other ' .. tostring(err)) end "
        "third = newsock{name = 'third'} function third:OnConnect(err) note('third ' .. tostring(err)) end");
    ASSERT_EQ(Eval("sockListen(server, '127.0.0.1', " + Port() + ", 2)").strValues, "");
    // Wait for a sweep first so the pause that follows lasts until the next second.
    Run("pump(0)");
    for (const char* sz : {"client", "other", "third"})
        ASSERT_EQ(Eval(std::string("sockConnect(") + sz + ", 1000, '127.0.0.1', " + Port() + ")").strValues, "");
    std::string sLog;
    int nAccepts = 0;
    auto tStart = std::chrono::steady_clock::now();
    while (nAccepts < 3 && std::chrono::steady_clock::now() - tStart < std::chrono::seconds(4)) {
        Run("pump(10)");
        for (std::string s = Eval("take()").strValues; !s.empty();) {
            size_t uAt = s.find("accept");
            if (uAt == std::string::npos)
                break;
            ++nAccepts;
            s = s.substr(uAt + 6);
        }
    }
    EXPECT_EQ(nAccepts, 3);
}

TEST_F(netSockets, ArgumentsRecordsAndGroupsAreChecked)
{
    Check({
        {"sockProcess(0, S, 'a', 'b', 'c', 'd')", "params"},
        {"sockProcess(0, S, 'a', 'b', 'c', 'd', onerror, 8)", "params"},
        {"sockSend({[true] = 5}, 'x')", "no socket"},
        {"sockSend({}, 'x')", "no socket"},
        {"sockStr({[true] = newproxy()})", "bad socket"},
        {"sockConnect(5)", "not a socket", "l_sockConnect: lua_istable(L, 1)"},
        {"sockIsConnected(5)", "false", "l_sockIsConnected: lua_istable(L, 1)"},
        {"sockConnect(client, 0, 'localhost')", "bad params", "l_sockConnect: host && port"},
        {"sockListen(client, '127.0.0.1', 0)", "bad params", "l_sockListen: host && port"},
        {"sockSend(client, 'x')", "disconnected"},
        {"sockSetGroup(client, 70), sockGetGroup(client)", "nil 6"},
        {"sockSetGroup(client, -1), sockGetGroup(client)", "nil 63"},
        {"sockGroupStats(6, 0)", "0 0 0 0 0 0 0"},
        {"sockGetOption(client, 'maxbuffer'), sockGetOption(client, 'timeout')", "2048 30000"},
        {"sockSetOption(client, 'encrypt', 1), sockGetOption(client, 'encrypt')", "nil true"},
        {"hasRPCPrefix('rpcX'), hasRPCPrefix('rpc'), hasRPCPrefix(5)", "true nil"},
        {"sockResolveName('127.0.0.1')", "127.0.0.1"},
    });
    // A deleted record's address is refused afterwards, as is any forged one.
    Run("rec = client[true] sockDelete(rec) S[rec] = nil");
    EXPECT_EQ(Eval("sockStr(client)").strValues, "bad socket");
    EXPECT_EQ(Eval("sockStructs()").strValues, "1");
}

TEST_F(netSockets, ConnectsSameTargetOnceAndReportsFailures)
{
    Run("function client:OnConnect(err) note('client ' .. tostring(err)) end");
    ASSERT_EQ(Eval("sockConnect(client, 1000, '127.0.0.1', " + Port() + ")").strValues, "");
    // Let the resolver thread fail first (nobody listens): the connect still counts as running
    // until the pump reports it, and its target is still the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Eval("sockConnect(client, 1000, '127.0.0.1', " + Port() + ")").strValues, "");
    EXPECT_EQ(Eval("sockConnect(client, 1000, '127.0.0.1', 1)").strValues, "already connecting");
    // Nobody listens on the port.
    EXPECT_EQ(PumpUntil("client "), "client no connection");
}

TEST_F(netSockets, SocketDeletedWhileConnectingIsReleasedWithoutItsHandler)
{
    Run("server.refuse = true");
    ASSERT_EQ(Eval("sockListen(server, '127.0.0.1', " + Port() + ", 0)").strValues, "");
    ASSERT_EQ(Eval("sockConnect(client, 1000, '127.0.0.1', " + Port() + ")").strValues, "");
    Run("sockDelete(client[true])");
    EXPECT_EQ(Eval("sockStructs()").strValues, "3");  // server, its prepared accept record, client
    // The connect wins its socket and is accepted (and refused) on the other side; the client's
    // record goes when its connect ends, which is when its handler would have run. One more
    // pump catches anything that comes later.
    std::string sLog = PumpUntilDone([this](const std::string& sSoFar) {
        return sSoFar.find("accept") != std::string::npos && Eval("sockStructs()").strValues == "2";
    });
    const std::string sLater = PumpUntilDone([](const std::string&) { return true; });
    EXPECT_EQ(sLog, "accept 127.0.0.1 true");
    EXPECT_EQ(sLater, "");
    EXPECT_EQ(Eval("sockStructs()").strValues, "2");
}

TEST_F(netSockets, ConnectTimeOutIsGivenPerAddressWithFiveSecondsByDefault)
{
    ORB::SockSetConnector(TimedOutConnect);
    Run("function client:OnConnect(err) note('client ' .. tostring(err)) end");
    const struct {
        const char* szArg;
        uint32_t uGiven;
    } cases[] = {{"0", 5000}, {"-20", 5000}, {"250", 250}, {"nil", 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArg);
        {
            std::lock_guard<std::mutex> lock(s_connectLock);
            s_connectTimeouts.clear();
        }
        ASSERT_EQ(Eval(std::string("sockConnect(client, ") + c.szArg + ", '127.0.0.1', " + Port() + ")").strValues, "");
        EXPECT_EQ(PumpUntil("client "), "client no connection");
        std::lock_guard<std::mutex> lock(s_connectLock);
        EXPECT_EQ(s_connectTimeouts, std::vector<uint32_t>{c.uGiven});
    }
}

TEST_F(netSockets, DeadlinesEndIdleConnectionsAtTheSweep)
{
    HoldClock();
    ListenAndConnect(true);
    // Both ends expire 30 s after their last receive or connect; the sweep looks once a second.
    EXPECT_EQ(Advance(29000), "");
    EXPECT_EQ(Eval("sockSend(client, 'rpcPing', 1, {x = 'a'})").strValues, "");
    EXPECT_EQ(PumpUntil("pong 2"), "ping 1 a; pong 2");
    // The call renewed both deadlines; the client then asks for a longer one of its own.
    EXPECT_EQ(Eval("sockAdvanceDeadline(client, 60000)").strValues, "");
    EXPECT_EQ(Eval("sockAdvanceDeadline(client, 0)").strValues, "bad params");
    EXPECT_EQ(Advance(29000), "");
    EXPECT_EQ(Advance(2000), "peer disc deadline");
    EXPECT_EQ(Eval("sockIsConnected(client)").strValues, "true");
    EXPECT_EQ(Advance(30000), "client disc deadline");
    EXPECT_EQ(Eval("sockIsConnected(client), sockAdvanceDeadline(client, 5)").strValues, "false disconnected");
}

TEST_F(netSockets, PeerClosingGracefullyIsAZeroByteReceive)
{
    ListenAndConnect(false);
    // The message goes first, then the shutdown: the peer reads the bytes, then the end of the
    // stream, and both ends report the disconnect without a reason at a sweep.
    EXPECT_EQ(Eval("sockSend(client, 'last words')").strValues, "");
    EXPECT_EQ(Eval("sockDisconnect(client, true)").strValues, "");
    std::string sLog = PumpUntil("peer disc");
    if (sLog.find("client disc") == std::string::npos)
        sLog += "; " + PumpUntil("client disc");
    EXPECT_EQ(sLog.rfind("peer raw 10; ", 0), 0u) << sLog;
    EXPECT_NE(sLog.find("peer disc nil"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("client disc nil"), std::string::npos) << sLog;
    EXPECT_EQ(Eval("sockIsConnected(client)").strValues, "false");
}

}  // namespace
