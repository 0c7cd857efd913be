// Asynchronous script operations: the operation bases, the pending and done lists, the starters' protocol and the drain.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Tav/Core/crTasks.h"

struct lua_State;

namespace ORB {

// One unit of long-running work started by a script. Owned by its starter until it is linked into
// the pending list; from then on freed exactly once, by the drain after delivery or by its worker
// when it was cancelled.
class AsyncLuaOp {
public:
    AsyncLuaOp();
    // The work, on the worker (or in place in synchronous mode); never touches the script state.
    virtual void Main() {}
    // Hands the operation to its worker; the id, or 0 when it cannot start.
    virtual int32_t Start() { return m_nId; }
    // Asks running work to stop early; called under the pending lock.
    virtual void Cancel() {}
    // Game thread: pushes the results and returns their count.
    virtual int PushResults(lua_State*) { return 0; }
    // Nothing for null.
    static void Delete(AsyncLuaOp* pOp) { delete pOp; }
    // Reads the starter's arguments from index 1; 0 when acceptable, else the number of values
    // pushed (an error text).
    virtual int ReadParams(lua_State*) { return 0; }
    virtual ~AsyncLuaOp() = default;

    std::atomic<bool> m_bCancelled{false};
    AsyncLuaOp* m_pNextDone = nullptr;
    AsyncLuaOp* m_pNextPending = nullptr;
    int32_t m_nId;
};

// Run as a task of the "IO Task" queue.
class AsyncTaskOp : public AsyncLuaOp, public TAV::Task {
public:
    int32_t Start() override;
    void Run() override;
    bool OnFinished() override;
};

// Run on a detached thread of its own.
class AsyncThreadOp : public AsyncLuaOp {
public:
    int32_t Start() override;
};

// The next id; starts at 1 and skips 0 when it wraps. Guarded by the script lock.
extern uint32_t g_nNextAsyncOpId;
extern std::recursive_mutex g_csAsyncPending;
extern std::recursive_mutex g_csAsyncDone;
extern AsyncLuaOp* g_pAsyncPending;
// Read without the lock by the drain's quick test.
extern std::atomic<AsyncLuaOp*> g_pAsyncDone;

// Worker side, after Main: unlinks the operation from the pending list; true when it was
// cancelled (the caller deletes it), else it is linked into the done list.
bool FinishAsyncOp(AsyncLuaOp* pOp);
// The worker body of a thread operation.
void AsyncThreadProc(AsyncLuaOp* pOp);
// Under g_csAsyncPending: the pending operation with the id, or null.
AsyncLuaOp* FindPendingAsyncOp(int32_t nId);
// Game thread, script lock held: calls "AsyncOpDone"(id, results...) for every finished
// operation, newest first, and frees them.
void ProcessAsyncOps();
// True while an operation is started and not yet delivered. An operation that a worker moves
// from the pending to the done list is in neither for a moment: a caller waiting for the end
// must see false twice in a row.
bool AsyncOpsPending();

// Keeps the value at nIndex alive for the operation with nId until ReleaseAsyncOpValue(nId) has
// been drained: the script may drop a handle while an operation on it is pending.
void KeepAsyncOpValue(lua_State* L, int nIndex, int32_t nId);
// Any thread: queues the release; the game thread performs it at its next start or drain.
void ReleaseAsyncOpValue(int32_t nId);

// The script-facing starter of one operation class: mode argument first (nil: run at once and
// return the results; anything else: return nil and the id), then the operation's own arguments.
int LuaStartAsyncOpImpl(lua_State* L, AsyncLuaOp* pOp);
template <class Op>
int LuaStartAsyncOp(lua_State* L)
{
    return LuaStartAsyncOpImpl(L, new Op());
}

// The starters' argument checks, for ReadParams: each rejects a call by reporting szReason
// against szName and pushing szText, the error the starter hands back, and then returns 1.
int LuaAsyncReject(lua_State* L, const char* szName, const char* szReason, const char* szText);
// Fewer than nCount arguments: rejected with "nargs >= <nCount>" and "missing param"; else 0.
int LuaAsyncCheckArgCount(lua_State* L, const char* szName, int nCount);
// A non-empty text (or number) at argument 1 goes to sOut and gives 0; anything else is rejected
// with "str && len" and szText.
int LuaAsyncReadLeadText(lua_State* L, const char* szName, const char* szText, std::string& sOut);

// Creates the global table "async" with the starters built so far, leaves it on the stack and
// sets the globals AsyncOpsProcess and AsyncOpStop.
void OpenAsyncLib(lua_State* L);

}  // namespace ORB
