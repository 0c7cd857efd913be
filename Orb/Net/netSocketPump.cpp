// The socket completion pump: drains the completion queue for a time budget on the script thread, calls the handlers, sweeps dead connections once a second and hands finished connects over.
#include "Orb/Net/netSocketPump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSockets.h"
#include "lua.h"

namespace ORB {

namespace {

// Turns completions taken from the platform queue into calls of the scripts' handlers.
// l_sockProcess takes them one by one and HandleCompletion passes each to the send, receive or
// accept handler, which updates the record, may call the script and may post the next operation. A
// lost connection is just marked kSockClosed there; once the queue has nothing more to give, Sweep
// closes marked or expired sockets and calls the disconnect handler, and FinishConnects delivers
// what the resolver threads handed back. Handlers may delete records in mid-call, so
// SockDeleteRecord puts off freeing and SockReleaseIdleDeleted does it between steps.
constexpr int kArgMap = 2;
// These are absolute stack positions of sockProcess's arguments, so slots 1 to 7 must stay
// untouched for the whole call; helpers push above them and restore the top.
constexpr int kArgAccept = 3;
constexpr int kArgConnect = 4;
constexpr int kArgDisconnect = 5;
constexpr int kArgReceive = 6;
constexpr int kArgErrorFunc = 7;

struct PumpCall {
    lua_State* L;
    // A failure text is passed around as a pointer into this buffer, so the struct has to live
    // until l_sockProcess has pushed the text.
    char m_szErr[96];
};

// Pushes the socket table of p from the map; false (nothing pushed) when it has none.
bool PushTable(lua_State* L, ScriptSocket* p)
{
    lua_pushlightuserdata(L, p);
    // A raw read, so no metamethod of the map runs here.
    lua_rawget(L, kArgMap);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Calls table[handler name at nNameArg](table, nArgs values pushed above it) protected; the
// table sits at nTable and the arguments on top. Returns the status; nResults values stay.
int CallHandler(lua_State* L, int nTable, int nNameArg, int nArgs, int nResults)
{
    lua_pushvalue(L, nNameArg);
    // This read honours __index, so a handler may come from the socket table's metatable. A
    // missing handler makes lua_pcall return an error status.
    lua_gettable(L, nTable);
    lua_pushvalue(L, nTable);
    // The function and the table go below the arguments.
    int nBase = lua_gettop(L) - 1 - nArgs;
    // With the table at 8 and one argument at 9, the pushes leave the function at 10 and the table
    // copy at 11, and nBase is 9. The first insert moves the table to 9, the second puts the
    // function there and shifts the table to 10 and the argument to 11.
    lua_insert(L, nBase);
    lua_insert(L, nBase);
    // On an error one message stays instead of nResults values; the callers drop it with
    // lua_settop.
    return lua_pcall(L, 1 + nArgs, nResults, lua_isfunction(L, kArgErrorFunc) ? kArgErrorFunc : 0);
}

// Pushes exactly two values even when the peer cannot be read ("unknown" and 0), because the
// callers pass a fixed argument count.
void PushPeer(lua_State* L, ScriptSocket* p)
{
    std::string host;
    uint16_t uPort = 0;
    if (!PLAT::SockPeerName(p->m_hSocket, host, uPort)) {
        host = "unknown";
        uPort = 0;
    }
    lua_pushstring(L, host.c_str());
    lua_pushinteger(L, uPort);
}

void RenewDeadline(ScriptSocket* p)
{
    // The sum may wrap and is compared by difference in Sweep: at 4294967000 a timeout of 5000
    // gives 4704, which still lies 5000 ms ahead.
    p->m_nDeadline = int32_t(SockNow() + uint32_t(p->m_nTimeout));
}

// Moves the unconsumed tail (the buffer's last uLeft bytes) to the front, returning to the inline
// buffer whenever it fits.
void SockCompact(ScriptSocket* p, size_t uLeft)
{
    auto* pStatic = reinterpret_cast<uint8_t*>(p->m_chStaticBuf);
    const uint8_t* pTail = p->m_pBuffer + (size_t(p->m_nUsed) - uLeft);
    // The strict comparison leaves at least one free byte in the inline buffer, so the next
    // receive need not grow it.
    if (p->m_pBuffer != pStatic && uLeft < size_t(kSockStaticBuf)) {
        memcpy(pStatic, pTail, uLeft);
        delete[] p->m_pBuffer;
        p->m_pBuffer = pStatic;
        p->m_nCapacity = kSockStaticBuf;
    } else if (uLeft) {
        // Tail and target share one buffer and may overlap, hence memmove; the copy above goes
        // between two separate buffers.
        memmove(p->m_pBuffer, pTail, uLeft);
    }
    p->m_nUsed = int32_t(uLeft);
}

void HandleSend(ScriptSocket* p, const PLAT::SockCompletion& c, PumpCall& call, const char*& szFail)
{
    // Settled before the error is looked at, so a failed send also leaves the queue counts and its
    // block is freed.
    SockSendDone(p, static_cast<SockSendBlock*>(c.m_pTag));
    if (c.m_nError) {
        // An aborted send is no news about the connection; other errors leave the closing and the
        // disconnect handler to Sweep.
        if (c.m_nError != PLAT::kSockErrAborted && p->Has(kSockConnection))
            p->Set(kSockClosed);
        return;
    }
    SocketGroup& g = SockState().m_groups[p->m_nGroup];
    g.m_uBytesSent += c.m_uBytes;
    ++g.m_uSendsCompleted;
    // The put-off half of sockDisconnect with a true second argument: once the last queued send is
    // done, the socket is shut down and marked for Sweep.
    if (p->Has(kSockDisconnectAfterSends) && p->m_nPendingSends == 0) {
        p->Clear(kSockDisconnectAfterSends);
        int nErr = PLAT::SockShutdown(p->m_hSocket);
        p->Set(kSockClosed);
        if (nErr && nErr != PLAT::kSockErrNotConnected) {
            snprintf(call.m_szErr, sizeof call.m_szErr, "shutdown err: #%d", nErr);
            szFail = call.m_szErr;
        }
    } else {
        RenewDeadline(p);
    }
}

void HandleReceive(ScriptSocket* p, const PLAT::SockCompletion& c, PumpCall& call)
{
    lua_State* L = call.L;
    // No receive is posted from here until SockPostReceive succeeds, so on every early return the
    // record counts as idle and can be released.
    p->Set(kSockIdle);
    if (c.m_nError) {
        if (c.m_nError != PLAT::kSockErrAborted || p->m_hSocket != PLAT::kNoSocket)
            p->Set(kSockClosed);
        return;
    }
    // Zero bytes mean that the peer has closed its side.
    if (c.m_uBytes == 0) {
        p->Set(kSockClosed);
        return;
    }
    if (p->Has(kSockDeleted) || p->m_hSocket == PLAT::kNoSocket)
        return;
    RenewDeadline(p);
    p->m_nUsed += int32_t(c.m_uBytes);
    SocketGroup& g = SockState().m_groups[p->m_nGroup];
    g.m_uBytesReceived += c.m_uBytes;
    // Holding exactly m_nMaxBuffer bytes is still allowed; one more drops them, and Sweep reports
    // "maxbuffer".
    if (p->m_nUsed > p->m_nMaxBuffer) {
        p->Set(kSockMaxBufferError | kSockClosed);
        SockResetBuffer(p);
        return;
    }
    int nTop = lua_gettop(L);
    if (PushTable(L, p)) {
        int nTable = lua_gettop(L);
        if (!p->Has(kSockMessage)) {
            ++g.m_uMessagesReceived;
            // Lua copies the bytes, so the buffer is emptied before the handler runs, and the
            // handler is then free to close or delete the socket.
            lua_pushlstring(L, reinterpret_cast<const char*>(p->m_pBuffer), size_t(p->m_nUsed));
            p->m_nUsed = 0;
            SockCompact(p, 0);
            CallHandler(L, nTable, kArgReceive, 1, 0);
        } else {
            RpcReceiver r;
            r.m_nMaxBuffer = p->m_nMaxBuffer;
            r.m_nSocketTable = nTable;
            r.m_nErrorFunc = lua_isfunction(L, kArgErrorFunc) ? kArgErrorFunc : 0;
            r.m_pMessagesReceived = &g.m_uMessagesReceived;
            size_t uLeft = 0;
            uint32_t uCode = RpcParseFrames(L, p->m_pBuffer, size_t(p->m_nUsed), r, uLeft);
            if (uCode) {
                // The parser's code is a set of flag bits, kept on the record until Sweep turns
                // them into the reason given to the disconnect handler.
                p->Set(uCode | kSockClosed);
                SockResetBuffer(p);
            } else if (!p->Has(kSockDeleted)) {
                // An incomplete frame at the end moves to the front, and the next receive appends
                // to it.
                SockCompact(p, uLeft);
            }
        }
    }
    lua_settop(L, nTop);
    // A handler may have deleted or closed the socket meanwhile.
    if (p->Has(kSockDeleted) || p->Has(kSockClosed) || p->m_hSocket == PLAT::kNoSocket)
        return;
    if (SockPostReceive(p) != 0)
        p->Set(kSockClosed);
}

void HandleAccept(ScriptSocket* pListen, const PLAT::SockCompletion& c, PumpCall& call, const char*& szFail)
{
    lua_State* L = call.L;
    pListen->Set(kSockIdle);
    ScriptSocket* pNew = pListen->m_pLink;
    // Unlinked first, because SockPostAccept releases whatever record it still finds in the link.
    pListen->m_pLink = nullptr;
    if (c.m_nError) {
        if (pNew)
            SockRelease(pNew);
        if (c.m_nError != PLAT::kSockErrAborted && !pListen->Has(kSockDeleted) && pListen->m_hSocket != PLAT::kNoSocket)
            pListen->Set(kSockAcceptPaused);  // tried again at the next sweep
        return;
    }
    if (!pNew || pListen->Has(kSockDeleted)) {
        // No record will own this socket, so it is closed here directly.
        PLAT::SockCloseReset(c.m_hAccepted);
        if (pNew)
            SockRelease(pNew);
        return;
    }
    // From here the record owns the socket, and SockRelease closes both together.
    pNew->m_hSocket = c.m_hAccepted;
    // The new record becomes the completion key, which is how HandleCompletion finds it later.
    int nErr = PLAT::SockQueueAssociate(SockState().m_pPort, pNew->m_hSocket, pNew);
    if (nErr) {
        SockRelease(pNew);
        snprintf(call.m_szErr, sizeof call.m_szErr, "CreateIoCompletionPort(): %d", nErr);
        szFail = call.m_szErr;
        return;
    }
    PLAT::SockSetNoDelay(pNew->m_hSocket);
    ++pListen->m_nAcceptsThisSecond;
    // A connection inherits the message and encrypt options of its listener.
    pNew->Set(pListen->Flags() & (kSockMessage | kSockEncrypt));
    int nTop = lua_gettop(L);
    if (!PushTable(L, pListen)) {
        SockRelease(pNew);
        return;
    }
    int nTable = lua_gettop(L);
    lua_pushlightuserdata(L, pNew);
    PushPeer(L, pNew);
    int nStatus = CallHandler(L, nTable, kArgAccept, 3, 1);
    // The accept handler takes the connection by returning a table; an error or another result
    // refuses it.
    bool bTaken = nStatus == 0 && lua_istable(L, -1);
    lua_settop(L, nTop);
    if (!bTaken || pNew->Has(kSockDeleted)) {
        // A record deleted by the handler is already on the deleted list and must not be released
        // a second time here.
        if (!pNew->Has(kSockDeleted))
            SockRelease(pNew);
    } else {
        // Counted only once taken, so refused connections do not show in the group statistics.
        SockCountIntoGroup(pNew);
        SockActiveAdd(pNew);
        RenewDeadline(pNew);
        if (SockPostReceive(pNew) != 0)
            pNew->Set(kSockClosed);
    }
    if (pListen->Has(kSockDeleted) || pListen->m_hSocket == PLAT::kNoSocket)
        return;
    // With a limit of 100, the hundredth accept within a sweep interval posts no further one;
    // Sweep zeroes the count and posts again.
    if (pListen->m_nAcceptsThisSecond >= pListen->m_nAcceptLimit) {
        pListen->Set(kSockAcceptPaused);
    } else if (const char* sz = SockPostAccept(pListen, call.m_szErr, sizeof call.m_szErr)) {
        szFail = sz;
    }
}

// The key is the record and, for sends, the tag is the block. A returned text ends the pump;
// trouble with one connection is mostly kept as flags on its record instead.
const char* HandleCompletion(const PLAT::SockCompletion& c, PumpCall& call)
{
    auto* p = static_cast<ScriptSocket*>(c.m_pKey);
    const char* szFail = nullptr;
    if (!SockIsLive(p)) {
        // Cannot happen while records are released only without queued operations; kept safe.
        if (c.m_eOp == PLAT::SockOp::Send)
            delete static_cast<SockSendBlock*>(c.m_pTag);
        PLAT::SockCloseReset(c.m_hAccepted);
        return nullptr;
    }
    switch (c.m_eOp) {
    case PLAT::SockOp::Send: HandleSend(p, c, call, szFail); break;
    case PLAT::SockOp::Receive: HandleReceive(p, c, call); break;
    case PLAT::SockOp::Accept: HandleAccept(p, c, call, szFail); break;
    }
    return szFail;
}

const char* Sweep(PumpCall& call)
{
    lua_State* L = call.L;
    uint32_t uNow = SockNow();
    // Compares whole clock seconds, not elapsed time: after a sweep at 1999 the next may run at
    // 2000, but after one at 2000 not before 3000.
    if (uNow / 1000 == SockState().m_uLastSweep / 1000)
        return nullptr;
    SockState().m_uLastSweep = uNow;
    SockReleaseIdleDeleted();
    // A handler may add, delete or close records: walk a copy and skip what has gone.
    std::vector<ScriptSocket*> active(SockState().m_active);
    for (size_t i = active.size(); i-- > 0;) {
        ScriptSocket* p = active[i];
        // The copy may hold addresses freed by an earlier handler, so the live set is asked before
        // the record is read.
        if (!SockIsLive(p) || p->m_nActiveIndex < 0 || p->Has(kSockDeleted))
            continue;
        if (p->Has(kSockListening)) {
            p->m_nAcceptsThisSecond = 0;
            if (p->Has(kSockAcceptPaused)) {
                p->Clear(kSockAcceptPaused);
                // A failure ends this sweep, and the records not yet reached wait for the next
                // second.
                if (const char* sz = SockPostAccept(p, call.m_szErr, sizeof call.m_szErr))
                    return sz;
            }
            continue;
        }
        // The signed difference survives the wrap of the clock: a deadline of 4704 has 5000 ms
        // left at 4294967000 and is expired at 4705, where the difference is -1.
        bool bExpired = int32_t(uint32_t(p->m_nDeadline) - uNow) < 0;
        if (!p->Has(kSockClosed) && !bExpired)
            continue;
        // Taken off the list before the handler runs, so a loss is reported once and a handler may
        // connect the same record again.
        SockActiveRemove(p);
        SockClose(p);
        p->Clear(kSockClosed);
        int nTop = lua_gettop(L);
        if (PushTable(L, p)) {
            // An expired deadline wins over a recorded error; a plain close has no reason and the
            // handler gets no argument.
            const char* szReason = bExpired ? "deadline"
                                   : p->Has(kSockMaxBufferError) ? "maxbuffer"
                                   : p->Has(kSockChecksumError)  ? "checksumerr"
                                   : p->Has(kSockFormatError)    ? "rpc format"
                                   : p->Has(kSockSendQueueError) ? "sendqueue"
                                                                 : nullptr;
            p->Clear(kSockMaxBufferError | kSockChecksumError | kSockFormatError | kSockSendQueueError);
            int nTable = lua_gettop(L);
            if (szReason)
                lua_pushstring(L, szReason);
            CallHandler(L, nTable, kArgDisconnect, szReason ? 1 : 0, 0);
        } else {
            // Without a table in the map there is no handler to tell, so the record itself goes.
            SockDeleteRecord(p);
        }
        lua_settop(L, nTop);
        SockReleaseIdleDeleted();
    }
    return nullptr;
}

const char* FinishConnects(PumpCall& call)
{
    lua_State* L = call.L;
    const char* szFail = nullptr;
    ScriptSocket* pNext = nullptr;
    for (ScriptSocket* p = SockTakeFinishedConnects(); p; p = pNext) {
        // Read before the handler runs, since this record may be freed at the end of the pass. The
        // next one still carries kSockConnecting, which keeps SockReleaseIdleDeleted away from it.
        pNext = p->m_pLink;
        p->m_pLink = nullptr;
        p->Clear(kSockConnecting);
        if (p->Has(kSockDeleted)) {
            // Released by a later sweep, with the socket the connect may have won.
            p->Set(kSockIdle);
            continue;
        }
        int nTop = lua_gettop(L);
        if (!PushTable(L, p)) {
            p->Set(kSockIdle);
            // Inside the pump this only queues the record; the idle bit set above lets the next
            // call free it.
            SockDeleteRecord(p);
            SockReleaseIdleDeleted();
            continue;
        }
        int nTable = lua_gettop(L);
        if (p->m_hSocket != PLAT::kNoSocket) {
            int nErr = PLAT::SockQueueAssociate(SockState().m_pPort, p->m_hSocket, p);
            if (nErr) {
                PLAT::SockCloseReset(p->m_hSocket);
                p->m_hSocket = PLAT::kNoSocket;
                // Written like the resolver thread's own error text, so the branch below treats it
                // as any failed connect.
                p->m_nUsed = snprintf(p->m_chStaticBuf, sizeof p->m_chStaticBuf, "CreateIoCompletionPort() error: #%d", nErr);
            }
        }
        if (p->m_hSocket == PLAT::kNoSocket) {
            // The text is copied to Lua before the handler runs, because a handler that calls
            // sockConnect again overwrites this buffer.
            lua_pushlstring(L, p->m_chStaticBuf, size_t(p->m_nUsed));
            p->m_nUsed = 0;
            p->Set(kSockIdle);
            CallHandler(L, nTable, kArgConnect, 1, 0);
        } else {
            p->m_nUsed = 0;
            lua_pushnil(L);
            PushPeer(L, p);
            p->Set(kSockIdle);
            SockCountIntoGroup(p);
            SockActiveAdd(p);
            // Until now the field held the connect timeout as a duration. It is set before the
            // handler, so a sockAdvanceDeadline made there is kept.
            RenewDeadline(p);
            CallHandler(L, nTable, kArgConnect, 3, 0);
            if (!p->Has(kSockDeleted) && p->m_hSocket != PLAT::kNoSocket && !p->Has(kSockClosed)) {
                int nErr = SockPostReceive(p);
                if (nErr) {
                    // The socket is dropped at the next sweep; the other connects still go on.
                    p->Set(kSockClosed);
                    // The first failure's text is the one reported.
                    if (!szFail) {
                        snprintf(call.m_szErr, sizeof call.m_szErr, "WSAReceive() error: #%d", nErr);
                        szFail = call.m_szErr;
                    }
                }
            }
        }
        lua_settop(L, nTop);
        SockReleaseIdleDeleted();
    }
    return szFail;
}

}  // namespace

int l_sockProcess(lua_State* L)
{
    if (lua_gettop(L) != 7) {
        lua_pushstring(L, "params");
        return 1;
    }
    // Without a numeric budget the queue is polled with a wait of 0.
    uint32_t uBudget = lua_isnumber(L, 1) ? uint32_t(lua_tointeger(L, 1)) : 0;
    if (!lua_isfunction(L, kArgErrorFunc)) {
        // Registry entry 1 stands in for a missing error function; if that is no function either,
        // CallHandler runs without one.
        lua_rawgeti(L, LUA_REGISTRYINDEX, 1);
        lua_replace(L, kArgErrorFunc);
    }
    PumpCall call{L, {}};
    uint32_t uEnd = SockNow() + uBudget;
    const char* szFail = nullptr;
    // While it exists, SockDeleteRecord queues records instead of freeing them, as a function
    // further up the stack may still use them. The final release comes after the flag is cleared.
    struct InPump {
        // The handlers' sends are gathered per socket until the next completion is taken.
        InPump()
        {
            SockState().m_bInProcess = true;
            PLAT::SockQueueGatherSends(SockState().m_pPort, true);
        }
        ~InPump()
        {
            PLAT::SockQueueGatherSends(SockState().m_pPort, false);
            SockState().m_bInProcess = false;
            SockReleaseIdleDeleted();
        }
    } inPump;
    for (;;) {
        // The budget bounds the waiting, not the work: once it is spent the wait is 0, but
        // completions already queued are still taken.
        int32_t nLeft = int32_t(uEnd - SockNow());
        PLAT::SockCompletion c;
        if (!SockState().m_pPort || !PLAT::SockQueueDequeue(SockState().m_pPort, nLeft > 0 ? uint32_t(nLeft) : 0, c)) {
            // Sweep and finished connects have their turn only when the queue yields nothing; a
            // failure in a completion leaves them to the next call.
            szFail = Sweep(call);
            if (!szFail)
                szFail = FinishConnects(call);
            break;
        }
        szFail = HandleCompletion(c, call);
        // Drops whatever a handler left, so the arguments keep their positions.
        lua_settop(L, 7);
        SockReleaseIdleDeleted();
        if (szFail)
            break;
    }
    lua_settop(L, 7);
    if (!szFail)
        return 0;
    lua_pushstring(L, szFail);
    return 1;
}

}  // namespace ORB
