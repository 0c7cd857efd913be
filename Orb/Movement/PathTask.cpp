// The path-request ring and the path task: posting, serving one object per run, handing a search back to a waiting thread, and the waits.
#include "Orb/Movement/PathTask.h"

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Platform/PlatformTime.h"

#include <atomic>
#include <mutex>

namespace ORB {

PathTask g_PathTask;

namespace {

// Guards the ring, the scheduled state and the handed-back object together, so that a request
// posted while the task finishes either finds the task scheduled or schedules it itself.
std::mutex g_PathLock;
PathRequestRing g_Ring;
// From the post that queues the task until the ring is empty, nothing is handed back and the
// last search has ended.
bool g_bScheduled = false;
// An object whose search a worker handed back: it could not take the script lock while a
// thread (holding it, as the game thread does) waited for searches. A waiting thread runs it.
GameObject* g_pHandedBack = nullptr;
// Threads inside a wait for searches.
std::atomic<int32_t> g_nWaiters{0};

struct WaiterScope {
    WaiterScope() { g_nWaiters.fetch_add(1); }
    ~WaiterScope() { g_nWaiters.fetch_sub(1); }
    WaiterScope(const WaiterScope&) = delete;
    WaiterScope& operator=(const WaiterScope&) = delete;
};

// The record's flags are written by the searching thread while the poster may read them.
std::atomic_ref<uint32_t> Flags(ComponentPath& path)
{
    return std::atomic_ref<uint32_t>(path.m_uFlags);
}

// A search reads the map for the destination-lock test, which the game thread changes under
// the script lock: units that lock destinations search under it.
bool NeedsScriptLock(GameObject* pObject)
{
    ComponentPath* pPath = GetPathRequest(pObject);
    return pPath && (pPath->m_uFlags & (pfmDestlock | pfmDestlockSmart));
}

void Search(GameObject* pObject)
{
    ComponentPath& path = *GetPathRequest(pObject);
    if (pObject->IsLive()) {
        int32_t nFound = kPathNone;
        if (AStarPathfinder* pFinder = GetRealmPathfinder(GameSession::GetRealm()))
            nFound = pFinder->FindPath(path.m_ptRequestPos, path.m_vDests, int32_t(path.m_uFlags & nPathClassMask),
                                       path.m_nMaxRange, path.m_nMinRange, path.m_nZTolerance, pObject, path.m_vPath);
        else
            path.m_vPath.clear();
        Flags(path).fetch_or(uint32_t(nFound));
    }
    Flags(path).fetch_or(nPathDone, std::memory_order_release);
}

// After a search ended outside the task's own run: the task goes on with the ring, or the
// service turns idle.
void ContinueAfterHandBack()
{
    bool bPush;
    {
        std::lock_guard<std::mutex> lock(g_PathLock);
        bPush = !g_Ring.IsEmpty();
        if (!bPush && !g_pHandedBack)
            g_bScheduled = false;
    }
    if (bPush)
        TAV::g_CPUTaskQueue.Push(&g_PathTask);
}

// Runs a handed-back search on this thread; false when there is none, or when another thread
// holds the script lock it needs (that thread is waiting and will run it).
bool RunHandedBackSearch()
{
    GameObject* pObject;
    {
        std::lock_guard<std::mutex> lock(g_PathLock);
        pObject = g_pHandedBack;
        g_pHandedBack = nullptr;
    }
    if (!pObject)
        return false;
    std::unique_lock<std::recursive_mutex> script(g_LuaLock, std::defer_lock);
    if (NeedsScriptLock(pObject) && !script.try_lock()) {
        std::lock_guard<std::mutex> lock(g_PathLock);
        g_pHandedBack = pObject;
        return false;
    }
    Search(pObject);
    if (script.owns_lock())
        script.unlock();
    ContinueAfterHandBack();
    return true;
}

// One step of a wait: a handed-back search, else one queued CPU task (up to 1 ms of waiting).
void HelpOnce()
{
    if (!RunHandedBackSearch())
        TAV::RunOneTask();
}

}  // namespace

void PathTask::OnQueued()
{
    std::lock_guard<std::mutex> lock(g_PathLock);
    m_pObject = nullptr;
    if (!g_Ring.IsEmpty()) {
        m_pObject = g_Ring.m_pSlots[g_Ring.m_nRead];
        g_Ring.m_nRead = (g_Ring.m_nRead + 1) % PathRequestRing::kSlots;
    }
}

void PathTask::Run()
{
    GameObject* pObject = m_pObject;
    if (!pObject)
        return;
    std::unique_lock<std::recursive_mutex> script(g_LuaLock, std::defer_lock);
    if (pObject->IsLive() && NeedsScriptLock(pObject)) {
        // The game thread holds the script lock for most of a tick. Wait for a moment without
        // it, but never while a thread waits for searches: that thread may hold the lock, so
        // the search is handed to it instead.
        while (!script.try_lock()) {
            if (g_nWaiters.load() > 0) {
                std::lock_guard<std::mutex> lock(g_PathLock);
                g_pHandedBack = pObject;
                m_pObject = nullptr;
                return;
            }
            PLAT::SleepMs(1);
        }
    }
    Search(pObject);
    m_pObject = nullptr;
}

bool PathTask::OnFinished()
{
    bool bPush;
    {
        std::lock_guard<std::mutex> lock(g_PathLock);
        // A handed-back object keeps the service scheduled: the waiting thread that runs it
        // continues with the ring.
        bPush = !g_pHandedBack && !g_Ring.IsEmpty();
        if (!bPush && !g_pHandedBack)
            g_bScheduled = false;
    }
    if (bPush)
        TAV::g_CPUTaskQueue.Push(this);
    return true;
}

void RequestPath(GameObject* pObject, ComponentPath& path)
{
    bool bPush = false;
    for (bool bPosted = false; !bPosted;) {
        {
            std::lock_guard<std::mutex> lock(g_PathLock);
            if (!g_Ring.IsFull()) {
                Flags(path).fetch_or(nPathPending);
                g_Ring.m_pSlots[g_Ring.m_nWrite] = pObject;
                g_Ring.m_nWrite = (g_Ring.m_nWrite + 1) % PathRequestRing::kSlots;
                bPush = !g_bScheduled;
                g_bScheduled = true;
                bPosted = true;
            }
        }
        if (!bPosted) {
            WaiterScope waiting;
            HelpOnce();
        }
    }
    if (bPush)
        TAV::g_CPUTaskQueue.Push(&g_PathTask);
}

void WaitPathDone(ComponentPath& path)
{
    auto waiting = [&path] { return (Flags(path).load(std::memory_order_acquire) & (nPathPending | nPathDone)) == nPathPending; };
    if (!waiting())
        return;
    WaiterScope scope;
    while (waiting())
        HelpOnce();
}

bool IsPathTaskIdle()
{
    std::lock_guard<std::mutex> lock(g_PathLock);
    return !g_bScheduled;
}

void WaitPathTask()
{
    if (IsPathTaskIdle())
        return;
    WaiterScope scope;
    while (!IsPathTaskIdle())
        HelpOnce();
}

int32_t GetWaitingPathRequests()
{
    std::lock_guard<std::mutex> lock(g_PathLock);
    return g_Ring.GetCount();
}

void WaitPathSearch(GameObject* pObject)
{
    if (ComponentPath* pPath = GetPathRequest(pObject))
        WaitPathDone(*pPath);
}

bool IsPathSearchIdle()
{
    return g_nSearchesRunning.load() == 0;
}

}  // namespace ORB
