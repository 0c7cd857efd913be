// Benchmark: remote calls of 64-byte strings over 100 loopback connections through the script sockets and their completion pump, against a plain epoll echo server and client over as many connections and the same frame size, in alternating rounds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"

#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Net/netSockets.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Both ends of every connection live in this process, so the peer alone holds 200 connected
// sockets. With a kWindow of 16, at most 1600 calls are under way at once.
constexpr int kConnections = 100;
// Calls each connection keeps under way: each answer lets its client send the next call.
constexpr int kWindow = 16;
constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "%s failed (errno %d)\n", szWhat, errno);
    std::exit(1);
}

// The engine's side: a listening script socket whose connections answer rpcPing with rpcEcho of
// the same string, and the clients that send the next call for each answer.
const char* const kScripts = R"(
S = {}
payload = string.rep("x", 64)
received, sent, total, connected = 0, 0, 0, 0
function onerror(e) io.stderr:write(tostring(e), "\n") failed = true return e end
local function message(t) t[true] = t[true] or sockNew() S[t[true]] = t sockSetOption(t, "message", true) sockSetOption(t, "maxbuffer", 65536) sockSetOption(t, "timeout", 3600000) return t end
server = message{}
function server:OnAccept(rec)
    local t = message{[true] = rec}
    function t:rpcPing(p) sockSend(self, "rpcEcho", p) end
    return t
end
local function onEcho(self, p)
    received = received + 1
    if sent < total then sent = sent + 1 sockSend(self, "rpcPing", p) end
end
local function onConnect(self, err) if err then error(err) end connected = connected + 1 end
clients = {}
function connectAll(port, n)
    assert(sockListen(server, "127.0.0.1", port, 1000) == nil)
    for i = 1, n do
        clients[i] = message{rpcEcho = onEcho, OnConnect = onConnect}
        assert(sockConnect(clients[i], 5000, "127.0.0.1", port) == nil)
    end
end
function start(n, window)
    total, sent, received = n, 0, 0
    for k = 1, window do
        for _, c in ipairs(clients) do
            if sent < total then sent = sent + 1 assert(sockSend(c, "rpcPing", payload) == nil) end
        end
    end
end
function pump(ms) return sockProcess(ms, S, "OnAccept", "OnConnect", "OnDisconnect", "OnReceive", onerror) end
)";

// An unset global reads as 0. The value is popped again, so a loop may call this without growing
// the stack.
lua_Integer Global(lua_State* L, const char* sz)
{
    lua_getglobal(L, sz);
    const lua_Integer n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return n;
}

void Pump(lua_State* L, int nMs)
{
    lua_getglobal(L, "pump");
    lua_pushinteger(L, nMs);
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1) || Global(L, "failed"))
        Fail("sockProcess");
    lua_pop(L, 1);
}

void Run(lua_State* L, const std::string& s)
{
    if (luaL_dostring(L, s.c_str()) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::exit(1);
    }
}

// The bytes of one call's frame on the wire.
size_t FrameSize(lua_State* L)
{
    lua_settop(L, 0);
    // The empty table lands at index 1, the call's name at 2 and the payload at 3; the 1 and 2
    // given to RpcWriteFrame are these positions.
    lua_newtable(L);
    lua_pushliteral(L, "rpcPing");
    lua_getglobal(L, "payload");
    std::vector<uint8_t> buf;
    size_t uStart = 0;
    if (ORB::RpcWriteFrame(L, 1, 2, buf, uStart))
        Fail("RpcWriteFrame");
    lua_settop(L, 0);
    // The frame begins at uStart, not at the front of the buffer, so the bytes before it are left
    // out.
    return buf.size() - uStart;
}

double EngineRound(lua_State* L, int nCalls)
{
    const auto t0 = std::chrono::steady_clock::now();
    // start sends the first window and onEcho the rest, one for each answer: of 1,000,000 calls,
    // 1600 go out here and 998,400 from within Pump.
    Run(L, "start(" + std::to_string(nCalls) + ", " + std::to_string(kWindow) + ")");
    // The round ends with every answer in, so none is left over to be counted in the next one.
    while (Global(L, "received") < nCalls)
        Pump(L, 1);
    return Seconds(t0);
}

// The peer: what a user writes with epoll alone. The server echoes every byte; each client counts
// whole messages of the frame size and sends one more for each until the round's total is sent.
struct PeerConn {
    int m_fd = -1;
    bool m_bClient = false;
    size_t m_uPartial = 0;  // bytes of an answer not yet complete
    std::string m_out;      // bytes the socket did not take yet
};

// One thread drives both ends through one epoll set. Connect must run once before the first Round.
// The object owns its sockets and closes them in the destructor, so a copy would close them twice.
class PeerEcho {
public:
    PeerEcho(size_t uMessage) : m_message(uMessage, 'x') {}

    void Connect()
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        const int fdListen = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the kernel choose one; getsockname then writes the choice into
        // addr, which the clients below connect to.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t uLen = sizeof addr;
        if (m_epoll < 0 || fdListen < 0 || bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fdListen, SOMAXCONN) != 0 || getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &uLen) != 0)
            Fail("peer listen");
        // Sized once, before Add hands the elements' addresses to epoll: a later growth would move
        // the elements and leave those pointers dangling.
        m_conns.resize(2 * kConnections);
        for (int i = 0; i < kConnections; ++i) {
            // The socket is still blocking here, so connect returns with the connection made and
            // ready for the accept below. Add makes it non-blocking afterwards.
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                Fail("peer connect");
            const int fdAccepted = accept(fdListen, nullptr, nullptr);
            if (fdAccepted < 0)
                Fail("peer accept");
            Add(m_conns[size_t(2 * i)], fd, true);
            Add(m_conns[size_t(2 * i + 1)], fdAccepted, false);
        }
        close(fdListen);
    }

    ~PeerEcho()
    {
        for (PeerConn& c : m_conns)
            close(c.m_fd);
        close(m_epoll);
    }

    double Round(int nCalls)
    {
        const auto t0 = std::chrono::steady_clock::now();
        m_nTotal = nCalls;
        m_nSent = m_nReceived = 0;
        // Each turn gives every client one message, so a small total is spread out: 150 calls give
        // each client one and the first 50 a second.
        for (int k = 0; k < kWindow; ++k)
            for (PeerConn& c : m_conns)
                if (c.m_bClient && m_nSent < m_nTotal) {
                    ++m_nSent;
                    Write(c, m_message.data(), m_message.size());
                }
        epoll_event events[64];
        char buf[65536];
        while (m_nReceived < m_nTotal) {
            // The sockets are level-triggered, so ready ones beyond the 64 reported turn up in the
            // next wait. A timeout handles nothing and waits again.
            const int n = epoll_wait(m_epoll, events, 64, 1);
            for (int i = 0; i < n; ++i) {
                PeerConn& c = *static_cast<PeerConn*>(events[i].data.ptr);
                if (events[i].events & EPOLLOUT)
                    Write(c, nullptr, 0);
                if (!(events[i].events & EPOLLIN))
                    continue;
                for (;;) {
                    const ssize_t nRead = read(c.m_fd, buf, sizeof buf);
                    // EAGAIN is the normal end: the socket is drained. A return of 0 means that
                    // the other end has closed, which counts as a failure during a round.
                    if (nRead <= 0) {
                        if (nRead < 0 && errno == EAGAIN)
                            break;
                        Fail("peer read");
                    }
                    if (!c.m_bClient) {
                        Write(c, buf, size_t(nRead));
                        continue;
                    }
                    // TCP keeps no message borders. With 100-byte messages, a read of 250 counts
                    // two answers and leaves 50; a further 150 makes 200 and counts two more.
                    c.m_uPartial += size_t(nRead);
                    for (; c.m_uPartial >= m_message.size(); c.m_uPartial -= m_message.size()) {
                        ++m_nReceived;
                        if (m_nSent < m_nTotal) {
                            ++m_nSent;
                            Write(c, m_message.data(), m_message.size());
                        }
                    }
                }
            }
        }
        return Seconds(t0);
    }

private:
    void Add(PeerConn& c, int fd, bool bClient)
    {
        const int nOne = 1;
        // Turns off Nagle's algorithm, so a small message is not held back until earlier data is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
        // Round reads until EAGAIN; a blocking socket would wait for more data instead and stall
        // the only thread. The flags already set are kept.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        c.m_fd = fd;
        c.m_bClient = bClient;
        epoll_event ev{};
        // EPOLLOUT is left out because an idle socket is nearly always writable and would end
        // every wait at once.
        ev.events = EPOLLIN;
        ev.data.ptr = &c;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            Fail("epoll_ctl");
    }

    // Writes what is waiting and then p; what the socket does not take waits for EPOLLOUT.
    void Write(PeerConn& c, const char* p, size_t uLen)
    {
        // Between calls, EPOLLOUT is registered just while m_out holds bytes. This keeps the state
        // from before the write, so the end of the method can tell whether it changed.
        const bool bWaiting = !c.m_out.empty();
        // New bytes go behind the waiting ones, which keeps the stream in order.
        c.m_out.append(p ? p : "", uLen);
        while (!c.m_out.empty()) {
            const ssize_t n = write(c.m_fd, c.m_out.data(), c.m_out.size());
            if (n < 0) {
                if (errno != EAGAIN)
                    Fail("peer write");
                break;
            }
            c.m_out.erase(0, size_t(n));
        }
        // epoll_ctl is called only when the queue goes from empty to waiting or back, so a message
        // the socket takes whole costs no such call.
        if (bWaiting != !c.m_out.empty()) {
            epoll_event ev{};
            ev.events = c.m_out.empty() ? EPOLLIN : EPOLLIN | EPOLLOUT;
            ev.data.ptr = &c;
            epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.m_fd, &ev);
        }
    }

    std::string m_message;
    std::vector<PeerConn> m_conns;
    int m_epoll = -1;
    int m_nTotal = 0, m_nSent = 0, m_nReceived = 0;
};

// A loopback port that was free a moment ago.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uLen = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &uLen) != 0)
        Fail("free port");
    // Nothing holds the port after this close, so connectAll should listen on it without delay.
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

// net_sockets [CALLS]: CALLS remote calls a round (1,000,000 by default).
int main(int argc, char** argv)
{
    const int nCalls = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (nCalls <= 0)
        return 2;
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::LuaRegisterNetSerialize(L);
    ORB::LuaRegisterSockets(L);
    // The script calls sockNew while it loads, to make server, so the socket functions must be
    // registered by now.
    Run(L, kScripts);
    Run(L, "connectAll(" + std::to_string(FreePort()) + ", " + std::to_string(kConnections) + ")");
    const auto tConnect = std::chrono::steady_clock::now();
    // The connects complete within Pump, where OnConnect counts them; the rounds start only once
    // all 100 are up.
    while (Global(L, "connected") < kConnections) {
        if (Seconds(tConnect) > 10)
            Fail("the engine's connects");
        Pump(L, 5);
    }
    const size_t uFrame = FrameSize(L);
    PeerEcho peer(uFrame);
    peer.Connect();

    std::vector<double> engine, plain, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPlain] = TimeInTurn(r, [&] { return EngineRound(L, nCalls); }, [&] { return peer.Round(nCalls); });
        engine.push_back(nCalls / fEngine);
        plain.push_back(nCalls / fPlain);
        // Plain time over engine time equals engine rate over plain rate: 4 s for the engine and 1
        // s for epoll give 0.25. Above 1 the script sockets are faster.
        ratios.push_back(fPlain / fEngine);
    }
    std::printf("%d remote calls of a 64-byte string (%zu-byte frames, answered alike) over %d loopback connections, "
                "%d under way on each; medians of %d alternating rounds\n",
                nCalls, uFrame, kConnections, kWindow, kRounds);
    std::printf("sockSend + sockProcess   %10.0f calls/s\n", Median(engine));
    std::printf("plain epoll echo         %10.0f calls/s\n", Median(plain));
    PrintMedianRatio("script sockets / plain epoll (rate)", ratios);
    ORB::CloseLuaState();
    return 0;
}
