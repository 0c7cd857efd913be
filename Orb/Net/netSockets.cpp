// Script sockets over the platform's completion queue: records, groups, connects on resolver threads, listening, sending, disconnecting, options and the socket script functions.
#include "Orb/Net/netSockets.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <unordered_set>

#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSocketCrypt.h"
#include "Orb/Net/netSocketPump.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crTime.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// The bytes of sends a socket may have queued (a peer not reading its replies); 4 MB.
LuaInt g_nSockMaxSendQueue("config.SockMaxSendQueue", nullptr, 4194304, false);

// The one state shared by the pump and the socket functions of all script states: queue, groups,
// active and deleted lists and the send buffer. It has no lock; the resolver threads touch just
// their own record and the finished-connect list.
SockGlobals& SockState()
{
    static SockGlobals s_state;
    return s_state;
}

namespace {

// Every record in use, including deleted ones not yet freed. An address coming from a script is
// looked up here before it is read.
std::unordered_set<const ScriptSocket*> s_liveSockets;
// Guards the finished-connect list and the orphan mark together: a resolver thread either links
// its record or sees the mark, so exactly one side ends up owning the record.
std::mutex s_connectDoneLock;
// Linked through m_pLink, newest first.
ScriptSocket* s_pConnectDone = nullptr;

// Records whose state closed while their connect ran, not yet freed by the resolver thread.
std::atomic<int> s_nOrphanedConnects{0};
// The script states with the socket functions registered; the queue goes when the last closes.
int s_nStates = 0;
// The registry field of a state's token: a userdata whose address names the state's records and
// whose finalizer releases them when the state closes.
const char s_szOwnerKey[] = "ORB.sockets.owner";

std::atomic<SockClockFn> s_pfnClock{nullptr};
// Atomic because the resolver threads read it; null selects PLAT::SockConnectTimed.
std::atomic<SockConnectFn> s_pfnConnect{nullptr};

const char s_szNotASocket[] = "not a socket";
const char s_szNoSocket[] = "no socket";
const char s_szBadSocket[] = "bad socket";

}  // namespace

// Finds the record behind the socket table at argument 1. On failure it returns null with szFail
// pointing at a static text, which the callers hand to the script.
ScriptSocket* SockArg(lua_State* L, const char* szBinding, const char*& szFail)
{
    if (!lua_istable(L, 1)) {
        LuaFail(L, szBinding, "lua_istable(L, 1)", LuaNeutral::Nothing);
        szFail = s_szNotASocket;
        return nullptr;
    }
    // The table keeps its record's address under the key true.
    lua_pushboolean(L, 1);
    lua_gettable(L, 1);
    void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA || lua_type(L, -1) == LUA_TUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (!p) {
        szFail = s_szNoSocket;
        return nullptr;
    }
    auto* pSock = static_cast<ScriptSocket*>(p);
    // A forged address, a released record or one the scripts deleted is never used.
    if (!SockIsLive(pSock) || pSock->Has(kSockDeleted)) {
        szFail = s_szBadSocket;
        return nullptr;
    }
    szFail = nullptr;
    return pSock;
}

namespace {

// The usual convention here: a socket function returns nothing on success and one text on failure.
int Fail(lua_State* L, const char* sz)
{
    lua_pushstring(L, sz);
    return 1;
}

int Failf(lua_State* L, const char* szFormat, int nCode)
{
    char sz[96];
    snprintf(sz, sizeof sz, szFormat, nCode);
    lua_pushstring(L, sz);
    return 1;
}

// Declares szFail and pSock in the calling function and returns from it on failure, so it belongs
// at the top and can be used once per function.
#define SOCKET_ARG(binding)                           \
    const char* szFail = nullptr;                     \
    ScriptSocket* pSock = SockArg(L, binding, szFail); \
    if (!pSock)                                       \
        return Fail(L, szFail);

// Leaves the text in the inline buffer and its length in m_nUsed, where FinishConnects picks it
// up. It overwrites the port and host kept there.
void SetError(ScriptSocket* p, const char* szFormat, int nCode)
{
    p->m_nUsed = snprintf(p->m_chStaticBuf, sizeof p->m_chStaticBuf, szFormat, nCode);
}

// Runs on its own thread: resolves, connects to one of the addresses (starting at a random one)
// and hands the record back through the finished-connect list.
void SockResolveThread(void* pArg)
{
    auto* p = static_cast<ScriptSocket*>(pArg);
    const char* szPort = p->m_chStaticBuf;
    // The buffer holds the port, a zero, the host and a zero: with port "80" the host starts at
    // offset 3. Both are copied, since an error text later overwrites them.
    std::string host = p->m_chStaticBuf + strlen(szPort) + 1;
    std::string port = szPort;
    // While a connect runs, this field holds the timeout in milliseconds rather than a point in
    // time.
    uint32_t uTimeout = uint32_t(p->m_nDeadline);
    std::vector<PLAT::SockAddress> addrs;
    int nCode = PLAT::SockResolve(host.c_str(), port.c_str(), addrs);
    PLAT::SocketHandle hWinner = PLAT::kNoSocket;
    if (nCode != 0) {
        SetError(p, "getaddrinfo() error: #%d", nCode);
    } else {
        std::minstd_rand rng(TAV::GetMsSinceStart());
        // The empty list is tested first, as a remainder by zero is undefined.
        size_t uStart = addrs.empty() ? 0 : rng() % addrs.size();
        for (size_t i = 0; i < addrs.size() && hWinner == PLAT::kNoSocket; ++i) {
            int nErr = 0;
            SockConnectFn pfnConnect = s_pfnConnect.load();
            // With three addresses and a start of 2 the order is 2, 0, 1. Each attempt gets the
            // full timeout, so three of 5000 ms may take about 15 seconds.
            hWinner = (pfnConnect ? pfnConnect : PLAT::SockConnectTimed)(addrs[(uStart + i) % addrs.size()], uTimeout, nErr);
        }
        if (hWinner == PLAT::kNoSocket)
            SetError(p, "no connection", 0);
        else
            PLAT::SockSetNoDelay(hWinner);
    }
    // Stored before the record is linked: after that the script thread may use or free it, and
    // this thread must not touch it again.
    p->m_hSocket = hWinner;
    {
        std::lock_guard<std::mutex> lock(s_connectDoneLock);
        if (!p->Has(kSockOrphaned)) {
            p->m_pLink = s_pConnectDone;
            s_pConnectDone = p;
            return;
        }
    }
    // The record's state has closed meanwhile: nobody else holds the record any more.
    if (hWinner != PLAT::kNoSocket)
        PLAT::SockCloseReset(hWinner);
    // SockReleaseOwned has already taken the record off the shared lists, so it is freed directly;
    // SockRelease would change script-thread state from here.
    SockResetBuffer(p);
    delete p;
    // Counted down after the delete, so a count of zero means that no orphaned record is left.
    s_nOrphanedConnects.fetch_sub(1);
}

// Reads a string argument (numbers converted); null when absent.
const char* ArgText(lua_State* L, int n, size_t& uLen)
{
    return lua_isstring(L, n) ? lua_tolstring(L, n, &uLen) : nullptr;
}

// Keeps any script number within 0 to kSockGroups - 1, the valid range of m_groups; -1 gives the
// last group.
int MapGroup(lua_Integer n)
{
    // A negative number is mapped into the groups by a non-negative remainder.
    int g = int(n % kSockGroups);
    return g < 0 ? g + kSockGroups : g;
}

// Only the address matters: it is stored as the owner of new records and compared in
// SockReleaseOwned.
const void* StateToken(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, s_szOwnerKey);
    const void* p = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return p;
}

// The finalizer of a state's token: runs as the state closes.
int l_sockStateClosed(lua_State* L)
{
    SockReleaseOwned(lua_touserdata(L, 1));
    // The queue is destroyed with the last state and only if no record is left that could still
    // use it; SockInit creates a new one when a state registers again.
    if (--s_nStates == 0 && s_liveSockets.empty() && SockState().m_pPort) {
        PLAT::SockQueueDestroy(SockState().m_pPort);
        SockState().m_pPort = nullptr;
    }
    return 0;
}

// Lua does not collect a light userdata, so the record stays until it is deleted or its state
// closes. It enters the live set before the script sees the address.
int l_sockNew(lua_State* L)
{
    auto* p = new ScriptSocket;
    p->m_pOwner = StateToken(L);
    s_liveSockets.insert(p);
    lua_pushlightuserdata(L, p);
    return 1;
}

// Takes the bare address from sockNew, not the socket table. An unknown or already freed address
// is ignored, so deleting twice does no harm.
int l_sockDelete(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA || lua_type(L, 1) == LUA_TUSERDATA) {
        auto* p = static_cast<ScriptSocket*>(lua_touserdata(L, 1));
        if (SockIsLive(p))
            SockDeleteRecord(p);
    }
    return 0;
}

// Starts a resolver thread and returns at once; the result reaches the script through the connect
// handler in FinishConnects. The arguments after the table are timeout, host and port.
int l_sockConnect(lua_State* L)
{
    SOCKET_ARG("l_sockConnect");
    // While a connect runs its socket field belongs to the resolver thread: test the bit first.
    if (!pSock->Has(kSockConnecting) && pSock->m_hSocket != PLAT::kNoSocket)
        return Fail(L, "already connected");
    size_t uHost = 0, uPort = 0;
    const char* szHost = ArgText(L, 3, uHost);
    const char* szPort = ArgText(L, 4, uPort);
    if (!szHost || !szPort) {
        LuaFail(L, "l_sockConnect", "host && port", LuaNeutral::Nothing);
        return Fail(L, "bad params");
    }
    // The 2 counts the terminating zeros, as both strings share the inline buffer.
    if (uHost + uPort + 2 >= size_t(kSockStaticBuf)) {
        LuaFail(L, "l_sockConnect", "strlen(host) + port_len + 2 < sizeof(pSocket->chStaticBuf)", LuaNeutral::Nothing);
        return Fail(L, "bad params");
    }
    // The target of a running connect is compared with the game thread's own copy: the resolver
    // thread writes its error text over the static buffer when the connect fails.
    const std::string sTarget = std::string(szPort, uPort) + '\0' + std::string(szHost, uHost);
    // Repeating the call with the same target while it runs counts as success; another target is
    // refused.
    if (pSock->Has(kSockConnecting))
        return sTarget == pSock->m_sConnectTarget ? 0 : Fail(L, "already connecting");
    pSock->m_sConnectTarget = sTarget;
    int nMs = int(lua_tointeger(L, 2));
    // A missing, zero or negative timeout becomes 5000 ms.
    pSock->m_nDeadline = nMs > 0 ? nMs : 5000;
    // The closed bit is cleared here, before the thread starts, so the thread never writes flags.
    pSock->m_uFlags.store((pSock->Flags() & 0x460 & ~kSockClosed) | kSockConnecting | kSockConnection);
    pSock->m_nUsed = 0;
    // The extra byte copies each terminating zero, which the thread needs to find the host behind
    // the port. All writes to the record must be done before the thread starts.
    memcpy(pSock->m_chStaticBuf, szPort, uPort + 1);
    memcpy(pSock->m_chStaticBuf + uPort + 1, szHost, uHost + 1);
    PLAT::ThreadHandle h = PLAT::StartThread(SockResolveThread, pSock, 16 * 1024, PLAT::ThreadPriority::Normal);
    if (!h) {
        // No thread: the connect fails at once, through the connect handler like any other.
        SetError(pSock, "no connection", 0);
        std::lock_guard<std::mutex> lock(s_connectDoneLock);
        pSock->m_pLink = s_pConnectDone;
        s_pConnectDone = pSock;
        return 0;
    }
    // Nobody joins the thread; it reports back through the finished-connect list alone.
    PLAT::DetachThread(h);
    return 0;
}

// Opens, binds and listens, ties the socket to the completion queue and posts the first accept.
// Later accepts are posted by HandleAccept, or by Sweep after a pause.
int l_sockListen(lua_State* L)
{
    SOCKET_ARG("l_sockListen");
    if (pSock->Has(kSockConnecting) || pSock->m_hSocket != PLAT::kNoSocket)
        return Fail(L, "already connected");
    size_t uHost = 0;
    const char* szHost = ArgText(L, 2, uHost);
    int nPort = int(lua_tointeger(L, 3));
    if (!szHost || nPort == 0) {
        LuaFail(L, "l_sockListen", "host && port", LuaNeutral::Nothing);
        return Fail(L, "bad params");
    }
    int nLimit = int(lua_tointeger(L, 4));
    // Accepts allowed between two sweeps; 0 or no argument means 100.
    pSock->m_nAcceptLimit = nLimit ? nLimit : 100;
    // Flags from an earlier use are dropped apart from the masked ones and the idle bit, which
    // must survive for the record to stay releasable.
    pSock->m_uFlags.store((pSock->Flags() & 0x60) | kSockListening | (pSock->Flags() & kSockIdle));
    pSock->m_nAcceptsThisSecond = 0;
    int nErr = 0;
    PLAT::SocketHandle h = PLAT::SockOpenTcp(nErr);
    if (h == PLAT::kNoSocket)
        return Failf(L, "WSASocket() error: #%d", nErr);
    PLAT::SockSetNoDelay(h);
    nErr = PLAT::SockBind(h, szHost, uint16_t(nPort));
    if (nErr) {
        // The record does not hold the socket yet, so SockClose would not find it.
        PLAT::SockCloseReset(h);
        if (nErr == PLAT::kSockErrAddrInUse)
            return Fail(L, "address in use");
        return Failf(L, "bind() error: #%d", nErr);
    }
    pSock->m_hSocket = h;
    if ((nErr = PLAT::SockListen(h)) != 0)
        return Failf(L, "listen() error: #%d", nErr);
    if ((nErr = PLAT::SockQueueAssociate(SockState().m_pPort, h, pSock)) != 0)
        return Failf(L, "CreateIoCompletionPort() error: #%d", nErr);
    // Sweep must find the listener on the active list to zero its accept count and end a pause.
    SockActiveAdd(pSock);
    SockResetBuffer(pSock);
    char szErr[96];
    if (const char* sz = SockPostAccept(pSock, szErr, sizeof szErr))
        return Fail(L, sz);
    return 0;
}

// Closes at once and calls OnDisconnect from the socket table itself, without waiting for the
// pump.
int l_sockDisconnect(lua_State* L)
{
    SOCKET_ARG("l_sockDisconnect");
    if (pSock->Has(kSockConnecting) || pSock->m_hSocket == PLAT::kNoSocket)
        return Fail(L, "disconnected");
    if (lua_toboolean(L, 2)) {
        // Just a mark: HandleSend does the shutdown when a send completes and none is left
        // pending.
        pSock->Set(kSockDisconnectAfterSends);
        return 0;
    }
    // The socket is closed and the handler called even when the shutdown failed.
    int nErr = PLAT::SockShutdown(pSock->m_hSocket);
    // Off the active list before the handler runs, so Sweep does not report the same disconnect
    // again.
    SockActiveRemove(pSock);
    SockClose(pSock);
    // A leftover mark would make Sweep drop the next connection made with this record.
    pSock->Clear(kSockClosed);
    // The handler runs protected: an error in it is reported and the caller goes on.
    lua_getfield(L, 1, "OnDisconnect");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            char szBuf[64];
            const char* sz = LuaErrorText(L, -1, szBuf, sizeof szBuf);
            LuaReportError(1, L, sz ? sz : "OnDisconnect");
            lua_pop(L, 1);
        }
    } else {
        lua_pop(L, 1);
    }
    if (nErr && nErr != PLAT::kSockErrNotConnected)
        return Failf(L, "shutdown err: #%d", nErr);
    return 0;
}

// Builds the bytes in the shared send buffer, copies them into a block of their own and queues
// that. Success means queued, not delivered.
int l_sockSend(lua_State* L)
{
    SOCKET_ARG("l_sockSend");
    if (pSock->Has(kSockConnecting) || pSock->m_hSocket == PLAT::kNoSocket)
        return Fail(L, "disconnected");
    const uint8_t* pMsg = nullptr;
    size_t uLen = 0;
    const char* szErr;
    if (pSock->Has(kSockMessage)) {
        size_t uStart = 0;
        // The frame begins at uStart within the buffer, not necessarily at its front.
        szErr = RpcWriteFrame(L, 1, 2, SockState().m_sendBuffer, uStart);
        if (!szErr) {
            pMsg = SockState().m_sendBuffer.data() + uStart;
            uLen = SockState().m_sendBuffer.size() - uStart;
        }
    } else {
        szErr = RpcWriteRaw(L, 2, pSock->m_nMaxBuffer, SockState().m_sendBuffer, pMsg, uLen);
    }
    if (szErr)
        return Fail(L, szErr);
    // A peer that never reads its replies would have them queue here without end: past the
    // bound the connection is closed (its queued sends freed) and reported with "sendqueue".
    // One message alone may exceed the bound.
    if (pSock->m_nPendingSends > 0 && pSock->m_uQueuedBytes + uLen > uint64_t(std::max<int32_t>(g_nSockMaxSendQueue, 0))) {
        // With a bound of 4194304 and 4000000 bytes queued, 200000 more make 4200000 and end the
        // connection. The record stays on the active list, where the next sweep finds the flags.
        SockClose(pSock);
        pSock->Set(kSockSendQueueError | kSockClosed);
        return Fail(L, "disconnected");
    }
    // The bytes must stay in place until the send completes, while the shared buffer is reused by
    // the next send.
    auto* pBlock = new SockSendBlock{pSock, std::vector<uint8_t>(pMsg, pMsg + uLen)};
    // One large message should not keep its memory for good. This has to follow the copy, since
    // pMsg may point into the buffer.
    if (SockState().m_sendBuffer.capacity() > size_t(kSockStaticBuf)) {
        SockState().m_sendBuffer.clear();
        SockState().m_sendBuffer.shrink_to_fit();
        SockState().m_sendBuffer.reserve(kSockStaticBuf);
    }
    int nErr = PLAT::SockQueueSend(SockState().m_pPort, pSock->m_hSocket, pBlock->m_data.data(), uint32_t(uLen), pBlock);
    if (nErr == 0) {
        // Raised only for a send that was queued; SockSendDone takes both counts back.
        ++pSock->m_nPendingSends;
        pSock->m_uQueuedBytes += uLen;
        return 0;
    }
    // No completion will come for a refused send, so the block is freed here.
    delete pBlock;
    if (nErr == PLAT::kSockErrNotSocket)
        return Fail(L, "disconnected");
    if (nErr == PLAT::kSockErrConnAborted || nErr == PLAT::kSockErrReset) {
        // The connection is lost, and Sweep will close it and call the disconnect handler.
        pSock->Set(kSockClosed);
        return Fail(L, "disconnected");
    }
    // Other errors are returned as a number instead of a text.
    lua_pushinteger(L, nErr);
    return 1;
}

// The positions are the case numbers in sockSetOption and sockGetOption, so the order must match
// both switches. The last two share the default case, where 4 selects the send buffer.
const char* const s_aszOptions[] = {"message", "encrypt", "timeout", "maxbuffer", "netsendbuffer", "netrecvbuffer", nullptr};

int l_sockSetOption(lua_State* L)
{
    SOCKET_ARG("l_sockSetOption");
    // An unknown option name raises a Lua error instead of returning a text.
    int nOpt = luaL_checkoption(L, 2, nullptr, s_aszOptions);
    // Lua counts the number 0 as true, so numbers are compared with zero first and 0 switches an
    // option off.
    auto bitValue = [&] { return lua_isnumber(L, 3) ? lua_tonumber(L, 3) != 0 : lua_toboolean(L, 3) != 0; };
    switch (nOpt) {
    case 0:
    case 1: {
        uint32_t uBit = nOpt == 0 ? kSockMessage : kSockEncrypt;
        if (bitValue())
            pSock->Set(uBit);
        else
            pSock->Clear(uBit);
        return 0;
    }
    case 2:
        // A running deadline is unchanged; the new timeout counts from the next renewal.
        pSock->m_nTimeout = int32_t(luaL_checkinteger(L, 3));
        return 0;
    case 3:
        pSock->m_nMaxBuffer = int32_t(luaL_checkinteger(L, 3));
        return 0;
    default: {
        // During a connect the socket field belongs to the resolver thread and must not be read.
        if (pSock->Has(kSockConnecting))
            return Failf(L, "setsockopt(): %d", PLAT::kSockErrNotSocket);
        int nErr = PLAT::SockSetBufferSize(pSock->m_hSocket, nOpt == 4, int(luaL_checkinteger(L, 3)));
        if (nErr)
            return Failf(L, "setsockopt(): %d", nErr);
        return 0;
    }
    }
}

int l_sockGetOption(lua_State* L)
{
    const char* szFail = nullptr;
    ScriptSocket* pSock = SockArg(L, "l_sockGetOption", szFail);
    if (!pSock)
        return Fail(L, szFail);
    int nOpt = luaL_checkoption(L, 2, nullptr, s_aszOptions);
    switch (nOpt) {
    case 0: lua_pushboolean(L, pSock->Has(kSockMessage)); break;
    case 1: lua_pushboolean(L, pSock->Has(kSockEncrypt)); break;
    case 2: lua_pushinteger(L, pSock->m_nTimeout); break;
    case 3: lua_pushinteger(L, pSock->m_nMaxBuffer); break;
    default: {
        int nBytes = 0;
        // While a connect runs, 0 is returned without reading the socket field.
        if (!pSock->Has(kSockConnecting))
            PLAT::SockGetBufferSize(pSock->m_hSocket, nOpt == 4, nBytes);
        lua_pushinteger(L, nBytes);
    }
    }
    return 1;
}

int l_sockIsConnected(lua_State* L)
{
    if (!lua_istable(L, 1)) {
        const char* szFail;
        // Called for its failure report; this function answers false rather than with a text.
        SockArg(L, "l_sockIsConnected", szFail);
        lua_pushboolean(L, 0);
        return 1;
    }
    const char* szFail = nullptr;
    ScriptSocket* pSock = SockArg(L, "l_sockIsConnected", szFail);
    // The connecting bit is tested before the socket field. A listener counts as connected, and so
    // does a lost connection until it is closed.
    lua_pushboolean(L, pSock && !pSock->Has(kSockConnecting) && pSock->m_hSocket != PLAT::kNoSocket);
    return 1;
}

int l_sockGetGroup(lua_State* L)
{
    SOCKET_ARG("l_sockGetGroup");
    lua_pushinteger(L, pSock->m_nGroup);
    return 1;
}

int l_sockSetGroup(lua_State* L)
{
    SOCKET_ARG("l_sockSetGroup");
    int nNew = MapGroup(lua_tointeger(L, 2));
    // A counted connection moves with its total and current counts: a group at 5 and 2 drops to 4
    // and 1, while its peak stays. An uncounted one just changes its number and is counted later
    // by SockCountIntoGroup.
    if (pSock->Has(kSockCounted)) {
        SocketGroup& old = SockState().m_groups[pSock->m_nGroup];
        --old.m_nTotal;
        --old.m_nCurrent;
        SocketGroup& g = SockState().m_groups[nNew];
        ++g.m_nTotal;
        g.m_nPeak = std::max(g.m_nPeak, ++g.m_nCurrent);
    }
    pSock->m_nGroup = nNew;
    return 0;
}

// Counts from now instead of adding to the old deadline; the next traffic replaces it with the
// normal timeout.
int l_sockAdvanceDeadline(lua_State* L)
{
    SOCKET_ARG("l_sockAdvanceDeadline");
    if (pSock->Has(kSockConnecting) || pSock->m_hSocket == PLAT::kNoSocket)
        return Fail(L, "disconnected");
    int nMs = int(lua_tointeger(L, 2));
    if (nMs <= 0)
        return Fail(L, "bad params");
    pSock->m_nDeadline = int32_t(SockNow() + uint32_t(nMs));
    return 0;
}

int l_sockGroupStats(lua_State* L)
{
    int nGroup = MapGroup(lua_tointeger(L, 1));
    // A missing, non-numeric or zero divisor counts as 1, which avoids a division by zero.
    int64_t nDiv = lua_isnumber(L, 2) && lua_tointeger(L, 2) != 0 ? int64_t(lua_tointeger(L, 2)) : 1;
    SocketGroup& g = SockState().m_groups[nGroup];
    lua_pushinteger(L, g.m_nTotal);
    lua_pushinteger(L, g.m_nCurrent);
    lua_pushinteger(L, g.m_nPeak);
    // An unsigned division by the divisor widened with its sign: a negative one gives 0.
    for (uint64_t u : {g.m_uMessagesReceived, g.m_uSendsCompleted, g.m_uBytesReceived, g.m_uBytesSent})
        lua_pushinteger(L, lua_Integer(int32_t(uint32_t(u / uint64_t(nDiv)))));
    // Cleared after being pushed, so the caller gets the values up to the reset. Total, current
    // and peak are kept.
    if (lua_toboolean(L, 3))
        g.m_uMessagesReceived = g.m_uSendsCompleted = g.m_uBytesReceived = g.m_uBytesSent = 0;
    return 7;
}

// Includes the records waiting in posted accepts and deleted ones not yet freed.
int l_sockStructs(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(s_liveSockets.size()));
    return 1;
}

int l_sockGetHostName(lua_State* L)
{
    char sz[128];
    if (!PLAT::SockHostName(sz, sizeof sz))
        return 0;
    lua_pushstring(L, sz);
    return 1;
}

int l_sockResolveName(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    std::vector<std::string> addrs = PLAT::SockResolveIPv4(lua_tostring(L, 1));
    // Raises a Lua error if the stack cannot take one string per address.
    luaL_checkstack(L, int(addrs.size()), "too many addresses");
    for (const std::string& s : addrs)
        lua_pushstring(L, s.c_str());
    return int(addrs.size());
}

int l_sockStr(lua_State* L)
{
    SOCKET_ARG("l_sockStr");
    char sz[32];
    // Shows the low 32 bits of the address, which need not be unique in a 64-bit process.
    snprintf(sz, sizeof sz, "sock %08X", uint32_t(reinterpret_cast<uintptr_t>(pSock)));
    lua_pushstring(L, sz);
    return 1;
}

int l_hasRPCPrefix(lua_State* L)
{
    size_t uLen = 0;
    const char* sz = lua_isstring(L, 1) ? lua_tolstring(L, 1, &uLen) : nullptr;
    // At least one character must follow the prefix: "rpcX" gives true, "rpc" alone gives no
    // value.
    if (!sz || uLen < 4 || memcmp(sz, "rpc", 3) != 0)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// The null pair ends the loop in LuaRegisterSockets, so it has to stay last.
const luaL_Reg s_aSockFunctions[] = {
    {"sockNew", l_sockNew},
    {"sockDelete", l_sockDelete},
    {"sockConnect", l_sockConnect},
    {"sockListen", l_sockListen},
    {"sockDisconnect", l_sockDisconnect},
    {"sockSend", l_sockSend},
    {"sockSetOption", l_sockSetOption},
    {"sockGetOption", l_sockGetOption},
    {"sockIsConnected", l_sockIsConnected},
    {"sockGetGroup", l_sockGetGroup},
    {"sockSetGroup", l_sockSetGroup},
    {"sockAdvanceDeadline", l_sockAdvanceDeadline},
    {"sockGroupStats", l_sockGroupStats},
    {"sockStructs", l_sockStructs},
    {"sockGetHostName", l_sockGetHostName},
    {"sockResolveName", l_sockResolveName},
    {"sockStr", l_sockStr},
    {"hasRPCPrefix", l_hasRPCPrefix},
    {"sockProcess", l_sockProcess},
    {"sockEncryptionKey", l_sockEncryptionKey},
    {"sockEncrypt", l_sockEncrypt},
    {"sockDecrypt", l_sockDecrypt},
    {nullptr, nullptr},
};

}  // namespace

// A 32-bit millisecond count that wraps after about 49.7 days, so times are to be compared by
// signed difference.
uint32_t SockNow()
{
    SockClockFn pfn = s_pfnClock.load(std::memory_order_relaxed);
    return pfn ? pfn() : TAV::GetMsSinceStart();
}

// Null brings back the default clock.
void SockSetClock(SockClockFn pfn)
{
    s_pfnClock.store(pfn);
}

// Read anew for each address tried, so a change also reaches connects already running.
void SockSetConnector(SockConnectFn pfn)
{
    s_pfnConnect.store(pfn);
}

// Compares the address without reading through it, so it can be asked about a freed record.
bool SockIsLive(const ScriptSocket* p)
{
    return p && s_liveSockets.count(p) != 0;
}

void SockActiveAdd(ScriptSocket* p)
{
    if (p->m_nActiveIndex >= 0)
        return;
    // The record remembers its place in the list, with a negative index meaning that it is not in
    // it; this makes removal quick and a second add harmless.
    p->m_nActiveIndex = int32_t(SockState().m_active.size());
    SockState().m_active.push_back(p);
}

void SockActiveRemove(ScriptSocket* p)
{
    if (p->m_nActiveIndex < 0)
        return;
    ScriptSocket* pLast = SockState().m_active.back();
    // The last record fills the gap: removing B from A, B, C, D leaves A, D, C. The order is
    // therefore not kept.
    SockState().m_active[size_t(p->m_nActiveIndex)] = pLast;
    pLast->m_nActiveIndex = p->m_nActiveIndex;
    SockState().m_active.pop_back();
    // Must come last: when p is itself the last record, the line above has just written its old
    // index back.
    p->m_nActiveIndex = -1;
}

// Closes the socket and settles its pending operations, leaving the record allocated and on the
// active list. Calling it again does nothing.
void SockClose(ScriptSocket* p)
{
    if (p->m_hSocket == PLAT::kNoSocket)
        return;
    // The operations the close aborts are settled here, so none of them comes back later for a
    // record that may be gone by then.
    std::vector<PLAT::SockCompletion> aborted;
    PLAT::SockQueueClose(SockState().m_pPort, p->m_hSocket, &aborted);
    for (const PLAT::SockCompletion& c : aborted) {
        if (c.m_eOp == PLAT::SockOp::Send) {
            SockSendDone(p, static_cast<SockSendBlock*>(c.m_pTag));
        } else {
            // An aborted receive or accept is over, so the record becomes idle.
            p->Set(kSockIdle);
        }
    }
    p->m_hSocket = PLAT::kNoSocket;
    if (p->Has(kSockCounted)) {
        // Lowers the current count only; total and peak keep the closed connection.
        --SockState().m_groups[p->m_nGroup].m_nCurrent;
        p->Clear(kSockCounted);
    }
}

void SockSendDone(ScriptSocket* p, SockSendBlock* pBlock)
{
    // The smaller value is subtracted, so the unsigned count cannot wrap below zero.
    p->m_uQueuedBytes -= std::min<uint64_t>(p->m_uQueuedBytes, pBlock->m_data.size());
    --p->m_nPendingSends;
    delete pBlock;
}

// Drops any buffered bytes. The inline buffer is part of the record and must never be passed to
// delete.
void SockResetBuffer(ScriptSocket* p)
{
    if (p->m_pBuffer != reinterpret_cast<uint8_t*>(p->m_chStaticBuf))
        delete[] p->m_pBuffer;
    p->m_pBuffer = reinterpret_cast<uint8_t*>(p->m_chStaticBuf);
    p->m_nCapacity = kSockStaticBuf;
    p->m_nUsed = 0;
}

// Frees the record at once, whatever it still has pending; callers must make sure nobody uses it
// afterwards. Leaving the live set first makes every later lookup of the address fail.
void SockRelease(ScriptSocket* p)
{
    s_liveSockets.erase(p);
    SockActiveRemove(p);
    auto it = std::find(SockState().m_deleted.begin(), SockState().m_deleted.end(), p);
    if (it != SockState().m_deleted.end())
        SockState().m_deleted.erase(it);
    SockClose(p);
    SockResetBuffer(p);
    // A listener's link is the record prepared for its posted accept, which it owns. In a
    // connecting record the same field is a list link and must not be followed here.
    if (p->m_pLink && p->Has(kSockListening)) {
        SockRelease(p->m_pLink);
        p->m_pLink = nullptr;
    }
    delete p;
}

// Closes the socket right away but frees the record only when nothing can still refer to it;
// otherwise it is marked deleted and queued. SockArg refuses a marked record, and a second call
// does nothing.
void SockDeleteRecord(ScriptSocket* p)
{
    if (p->Has(kSockDeleted))
        return;
    // A connecting record's socket belongs to its resolver thread until the connect is handed back.
    if (!p->Has(kSockConnecting))
        SockClose(p);
    SockActiveRemove(p);
    // Inside the pump a handler further up the stack may still hold the pointer, so even an idle
    // record has to wait.
    if (p->Has(kSockIdle) && p->m_nPendingSends == 0 && !SockState().m_bInProcess && !p->Has(kSockConnecting)) {
        SockRelease(p);
        return;
    }
    p->Set(kSockDeleted);
    SockState().m_deleted.push_back(p);
}

void SockReleaseIdleDeleted()
{
    // Walks backwards because SockRelease erases the entry, which shifts just the entries already
    // visited.
    for (size_t i = SockState().m_deleted.size(); i-- > 0;) {
        ScriptSocket* p = SockState().m_deleted[i];
        if (p->Has(kSockIdle) && p->m_nPendingSends == 0 && !p->Has(kSockConnecting))
            SockRelease(p);
    }
}

void SockCountIntoGroup(ScriptSocket* p)
{
    // The bit keeps a connection from being counted twice and tells SockClose whether to lower the
    // current count.
    if (p->Has(kSockCounted))
        return;
    SocketGroup& g = SockState().m_groups[p->m_nGroup];
    ++g.m_nTotal;
    g.m_nPeak = std::max(g.m_nPeak, ++g.m_nCurrent);
    p->Set(kSockCounted);
}

// Posts one receive behind the unconsumed bytes and returns 0 or the platform's error. The buffer
// must not move until that receive completes.
int SockPostReceive(ScriptSocket* p)
{
    // Doubles only when full: with capacity and used bytes both 4096, the new buffer of 8192
    // leaves 4096 free.
    if (p->m_nUsed >= p->m_nCapacity) {
        int32_t nNew = p->m_nCapacity * 2;
        auto* pNew = new uint8_t[size_t(nNew)];
        memcpy(pNew, p->m_pBuffer, size_t(p->m_nUsed));
        if (p->m_pBuffer != reinterpret_cast<uint8_t*>(p->m_chStaticBuf))
            delete[] p->m_pBuffer;
        p->m_pBuffer = pNew;
        p->m_nCapacity = nNew;
    }
    int nErr = PLAT::SockQueueReceive(SockState().m_pPort, p->m_hSocket, p->m_pBuffer + p->m_nUsed,
                                      uint32_t(p->m_nCapacity - p->m_nUsed), p);
    // Cleared only when the receive was really queued; otherwise no completion would come to set
    // it again.
    if (nErr == 0)
        p->Clear(kSockIdle);
    return nErr;
}

// Prepares the record for the next connection before it arrives and keeps it in m_pLink. Returns
// null, or the failure text in the caller's buffer.
const char* SockPostAccept(ScriptSocket* p, char* szErr, size_t uErrSize)
{
    if (p->m_pLink) {
        SockRelease(p->m_pLink);
        p->m_pLink = nullptr;
    }
    auto* pNew = new ScriptSocket;
    pNew->m_pOwner = p->m_pOwner;
    s_liveSockets.insert(pNew);
    pNew->m_uFlags.store(kSockConnection);
    // Posted for the listener, so the completion comes back to it and HandleAccept takes the new
    // record from the link.
    int nErr = PLAT::SockQueueAccept(SockState().m_pPort, p->m_hSocket, p);
    if (nErr) {
        SockRelease(pNew);
        snprintf(szErr, uErrSize, "AcceptEx() error: #%d", nErr);
        return szErr;
    }
    p->Clear(kSockIdle);
    p->m_pLink = pNew;
    return nullptr;
}

// Releases the records of one script state, or all of them when pOwner is null. They are gathered
// first, because releasing changes the live set.
void SockReleaseOwned(const void* pOwner)
{
    std::vector<ScriptSocket*> owned;
    for (const ScriptSocket* p : s_liveSockets)
        if (!pOwner || p->m_pOwner == pOwner)
            owned.push_back(const_cast<ScriptSocket*>(p));
    if (owned.empty())
        return;
    std::unordered_set<const ScriptSocket*> ownedSet(owned.begin(), owned.end());
    {
        std::lock_guard<std::mutex> lock(s_connectDoneLock);
        // Finished connects not handed over yet leave the list and are released below like the rest.
        for (ScriptSocket** pp = &s_pConnectDone; *pp;) {
            ScriptSocket* p = *pp;
            // Cutting through the pointer to the link handles the first record like the others.
            // Clearing the connecting bit keeps the loop below from marking this record as
            // orphaned.
            if (ownedSet.count(p)) {
                *pp = p->m_pLink;
                p->m_pLink = nullptr;
                p->Clear(kSockConnecting);
            } else {
                pp = &p->m_pLink;
            }
        }
        for (ScriptSocket* p : owned) {
            if (p->Has(kSockConnecting)) {
                // Set under the lock the thread takes before handing over, so a thread still
                // running will see it and free the record itself.
                p->Set(kSockOrphaned);
                s_nOrphanedConnects.fetch_add(1);
            }
        }
    }
    // A listener's record for its posted accept goes with the listener.
    std::unordered_set<const ScriptSocket*> acceptRecords;
    for (ScriptSocket* p : owned)
        if (p->Has(kSockListening) && p->m_pLink)
            acceptRecords.insert(p->m_pLink);
    std::vector<PLAT::SockCompletion> queued;
    for (ScriptSocket* p : owned) {
        // Its listener's SockRelease frees it, so releasing it here as well would free it twice.
        if (acceptRecords.count(p))
            continue;
        auto& deleted = SockState().m_deleted;
        deleted.erase(std::remove(deleted.begin(), deleted.end(), p), deleted.end());
        SockActiveRemove(p);
        if (p->Has(kSockOrphaned)) {
            // Its resolver thread still owns it and frees it when the connect ends.
            s_liveSockets.erase(p);
            continue;
        }
        // The close settles the pending operations; completions already queued are settled here.
        SockClose(p);
        queued.clear();
        // Completions already queued carry this record's address as their key and must leave the
        // queue before the record is freed.
        PLAT::SockQueueTakeKey(SockState().m_pPort, p, queued);
        for (const PLAT::SockCompletion& c : queued) {
            if (c.m_eOp == PLAT::SockOp::Send)
                delete static_cast<SockSendBlock*>(c.m_pTag);
            else if (c.m_eOp == PLAT::SockOp::Accept && c.m_hAccepted != PLAT::kNoSocket)
                PLAT::SockCloseReset(c.m_hAccepted);
        }
        SockRelease(p);
    }
}

size_t SockLiveCount()
{
    return s_liveSockets.size();
}

int SockOrphanedConnects()
{
    return s_nOrphanedConnects.load();
}

// Takes the whole list in one go, so no handler runs under the lock. The caller owns the chain and
// has to clear each m_pLink.
ScriptSocket* SockTakeFinishedConnects()
{
    std::lock_guard<std::mutex> lock(s_connectDoneLock);
    ScriptSocket* p = s_pConnectDone;
    s_pConnectDone = nullptr;
    return p;
}

void SockInit()
{
    for (SocketGroup& g : SockState().m_groups)
        g = SocketGroup{};
    // The queue is shared by all script states and is created only when there is none.
    if (!SockState().m_pPort) {
        int nErr = 0;
        SockState().m_pPort = PLAT::SockQueueCreate(nErr);
    }
    SockState().m_sendBuffer.reserve(kSockStaticBuf);
}

void LuaRegisterSockets(lua_State* L)
{
    for (const luaL_Reg* p = s_aSockFunctions; p->name; ++p)
        lua_register(L, p->name, p->func);
    lua_getfield(L, LUA_REGISTRYINDEX, s_szOwnerKey);
    bool bRegistered = lua_isuserdata(L, -1);
    lua_pop(L, 1);
    // Registering the same state again must not count it twice, or s_nStates would not return to
    // zero when it closes.
    if (!bRegistered) {
        // The content is not used, just the address. The registry entry keeps the userdata alive,
        // so its finalizer runs when the state closes.
        lua_newuserdata(L, 1);
        lua_newtable(L);
        lua_pushcfunction(L, l_sockStateClosed);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setfield(L, LUA_REGISTRYINDEX, s_szOwnerKey);
        ++s_nStates;
    }
    SockInit();
}

}  // namespace ORB
