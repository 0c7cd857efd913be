// Tasks, the three task queues with their worker threads, and the periodic-tasks thread.
#include "Tav/Core/crTasks.h"

#include "Platform/PlatformSignals.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crScopeStack.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace TAV {

namespace {
// The queue link of a task between the end of its run and the confirmation of its completion.
Task g_FinishedMark;
// Guards the dependent links and pending counts across queues: a task and its prerequisites
// may sit in different queues, so neither queue's lock alone covers the link between them.
// Always taken inside a queue lock, never the other way round.
std::mutex g_DependencyLock;
std::atomic<uint32_t> g_uNextWorkerToken{1};

constexpr size_t kWorkerStackSize = 0x80000;
constexpr auto kWorkerSleep = std::chrono::milliseconds(100);
constexpr auto kWaiterSleep = std::chrono::milliseconds(1);
// How long a thread that ran out of work watches for more before it sleeps. A frame's tasks
// follow one another a few microseconds apart, and a sleeping thread costs a system call to
// wake and tens of microseconds to come back: watching for a little while keeps the chain of
// a frame's tasks on threads that are already running.
constexpr uint64_t kSpinMicroseconds = 200;
// Workers of any queue watching at once: the others sleep, so that more workers than free cores
// do not take the cores from the threads that work.
constexpr int32_t kMaxSpinningWorkers = 2;
std::atomic<int32_t> g_nSpinningWorkers{0};

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches until ready() answers true or the spin time is over; true when it answered true. The
// core is handed over now and then, so a machine with more threads than cores still runs the
// thread that makes the work.
template <class Ready>
bool SpinUntil(Ready ready)
{
    const uint64_t uEnd = GetTime(1000000) + kSpinMicroseconds;
    for (uint32_t i = 1;; ++i) {
        if (ready())
            return true;
        CpuPause();
        if ((i & 63) == 0) {
            if (GetTime(1000000) >= uEnd)
                return false;
            std::this_thread::yield();
        }
    }
}
}  // namespace

TaskQueue g_CPUTaskQueue("CPU Task");
TaskQueue g_IOTaskQueue("IO Task");
TaskQueue g_AudioTaskQueue("Audio Task");

bool Task::IsBusy() const
{
    Task* pLink = m_pQueueLink.load(std::memory_order_acquire);
    return pLink && pLink != &g_FinishedMark;
}

TaskQueue::TaskQueue(const char* szName) : m_mark(this), m_szName(szName) {}

TaskQueue::~TaskQueue()
{
    Shutdown();
}

void TaskQueue::Append(Task* pTask)
{
    pTask->m_pQueueLink.store(&m_mark, std::memory_order_release);
    if (m_pTail)
        m_pTail->m_pQueueLink.store(pTask, std::memory_order_release);
    else
        m_pHead = pTask;
    m_pTail = pTask;
    m_nReady.fetch_add(1, std::memory_order_release);
}

Task* TaskQueue::Pop()
{
    Task* pTask = m_pHead;
    if (!pTask)
        return nullptr;
    if (pTask == m_pTail)
        m_pHead = m_pTail = nullptr;
    else
        m_pHead = pTask->m_pQueueLink.load(std::memory_order_relaxed);
    m_nReady.fetch_sub(1, std::memory_order_relaxed);
    return pTask;
}

void TaskQueue::Wake(int nCount)
{
    for (int i = 0; i < nCount; ++i) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_cvWork.notify_one();
        m_uWakeCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void TaskQueue::Push(Task* pTask, Task* const* ppPrereqs, int nPrereqs, bool bPushPrereqs)
{
    if (!pTask)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A queue that has shut down never runs or drops what it is given: linking the task would
        // leave it busy for good, and its owner would free it while it is still the queue's tail.
        if (pTask->IsBusy() || !IsRunning())
            return;
        if (bPushPrereqs && nPrereqs > 0)
            PushMany(ppPrereqs, nPrereqs);
        int32_t nPending = 0;
        {
            std::lock_guard<std::mutex> dep(g_DependencyLock);
            for (int i = 0; i < nPrereqs; ++i) {
                Task* pPre = ppPrereqs[i];
                if (pPre && pPre->IsBusy()) {
                    pPre->m_pDependent = pTask;
                    ++nPending;
                }
            }
            pTask->m_pQueueLink.store(&m_mark, std::memory_order_release);
            pTask->m_pDependent = nullptr;
            pTask->m_nPending = nPending;
        }
        pTask->OnQueued();
        if (nPending == 0)
            Append(pTask);
    }
    Wake(1);
}

void TaskQueue::PushMany(Task* const* ppTasks, int nCount)
{
    int nAdded = 0;
    int nWorkers;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (int i = 0; i < nCount && IsRunning(); ++i) {
            Task* pTask = ppTasks[i];
            if (!pTask || pTask->IsBusy())
                continue;
            {
                std::lock_guard<std::mutex> dep(g_DependencyLock);
                pTask->m_pDependent = nullptr;
                pTask->m_nPending = 0;
                pTask->m_pQueueLink.store(&m_mark, std::memory_order_release);
            }
            pTask->OnQueued();
            Append(pTask);
            ++nAdded;
        }
        nWorkers = m_nWorkers;
    }
    Wake(std::min(nAdded, nWorkers + 2));
}

Task* TaskQueue::FinishTask(Task* pTask)
{
    Task* pDependent;
    {
        std::lock_guard<std::mutex> dep(g_DependencyLock);
        pDependent = pTask->m_pDependent;
        pTask->m_pQueueLink.store(&g_FinishedMark, std::memory_order_release);
        pTask->m_pDependent = nullptr;
        pTask->m_nPending = 0;
    }
    if (pTask->OnFinished()) {
        Task* pExpected = &g_FinishedMark;
        // OnFinished may have pushed the task again; then it is no longer ours to clear.
        if (pTask->m_pQueueLink.compare_exchange_strong(pExpected, nullptr)) {
            if (pTask->m_bWaiting.exchange(false))
                m_cvDone.notify_all();
        }
    }
    if (!pDependent)
        return nullptr;
    {
        std::lock_guard<std::mutex> dep(g_DependencyLock);
        if (--pDependent->m_nPending != 0)
            return nullptr;
    }
    // A waiting task's link is the mark of the queue it was pushed to.
    auto* pMark = static_cast<Mark*>(pDependent->m_pQueueLink.load(std::memory_order_acquire));
    if (pMark->m_pQueue == this) {
        Append(pDependent);  // the next pop finds it; no wake-up needed
        return nullptr;
    }
    return pDependent;
}

void TaskQueue::Forward(Task* pTask)
{
    if (!pTask)
        return;
    TaskQueue* pQueue = static_cast<Mark*>(pTask->m_pQueueLink.load(std::memory_order_acquire))->m_pQueue;
    {
        std::lock_guard<std::recursive_mutex> guard(pQueue->m_lock);
        pQueue->Append(pTask);
    }
    pQueue->Wake(1);
}

int TaskQueue::GetWorkerCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nWorkers;
}

void TaskQueue::StartThreads(int nCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (int i = 0; i < kMaxWorkers; ++i) {
        if (m_hThreads[i])
            m_retired.push_back(m_hThreads[i]);
        m_hThreads[i] = 0;
        m_uThreadIds[i] = 0;
    }
    m_nWorkers = 0;
    // A queue that was shut down takes tasks again.
    m_bRunning.store(true, std::memory_order_release);
    // Earlier workers see their slot cleared at their next pass.
    m_cvWork.notify_all();
    int nStart = std::min(nCount, kMaxWorkers);
    for (int i = 0; i < nStart; ++i) {
        uint32_t uToken = g_uNextWorkerToken.fetch_add(1);
        auto* pStart = new WorkerStart{this, i, uToken};
        m_uThreadIds[i] = uToken;
        m_hThreads[i] = PLAT::StartThread(WorkerEntry, pStart, kWorkerStackSize, PLAT::ThreadPriority::Normal);
        if (!m_hThreads[i]) {
            m_uThreadIds[i] = 0;
            delete pStart;
            break;
        }
        ++m_nWorkers;
    }
}

void TaskQueue::WorkerEntry(void* pArg)
{
    // Under a debugger the guard is left out so that the debugger stops at the fault.
    if (PLAT::IsDebuggerAttached()) {
        RunWorker(pArg);
        return;
    }
    Debug::GuardedCall(RunWorker, pArg, [] { g_LogDebug.Printf("\nTask queue crash!\n"); });
}

void TaskQueue::RunWorker(void* pArg)
{
    WorkerStart start = *static_cast<WorkerStart*>(pArg);
    delete static_cast<WorkerStart*>(pArg);
    start.m_pQueue->WorkerLoop(start.m_nSlot, start.m_uToken);
}

void TaskQueue::WorkerLoop(int nSlot, uint32_t uToken)
{
    ScopeStack* pScopes = ScopeStack::Get();
    int nDepth = pScopes->Push(m_szName);
    Task* pRan = nullptr;
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    while (m_uThreadIds[nSlot] == uToken) {
        Task* pForward = pRan ? FinishTask(pRan) : nullptr;
        pRan = Pop();
        if (pRan || pForward) {
            lock.unlock();
            Forward(pForward);
            if (pRan)
                pRan->Run();
            lock.lock();
            continue;
        }
        lock.unlock();
        bool bWork = false;
        if (g_nSpinningWorkers.fetch_add(1, std::memory_order_acq_rel) < kMaxSpinningWorkers)
            bWork = SpinUntil([&] { return HasReadyTask(); });
        g_nSpinningWorkers.fetch_sub(1, std::memory_order_acq_rel);
        lock.lock();
        if (bWork || m_pHead)
            continue;
        m_uSleepCount.fetch_add(1, std::memory_order_relaxed);
        m_cvWork.wait_for(lock, kWorkerSleep);
    }
    Task* pForward = pRan ? FinishTask(pRan) : nullptr;
    lock.unlock();
    Forward(pForward);
    pScopes->Pop(nDepth);
}

void StopPeriodicThread();

void TaskQueue::Shutdown()
{
    if (this == &g_CPUTaskQueue)
        StopPeriodicThread();
    std::vector<PLAT::ThreadHandle> threads;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The dropped tasks turn idle, so their owners may push them elsewhere or free them.
        {
            std::lock_guard<std::mutex> dep(g_DependencyLock);
            for (Task* pTask = m_pHead; pTask;) {
                Task* pNext = pTask->m_pQueueLink.load(std::memory_order_acquire);
                pTask->m_pQueueLink.store(nullptr, std::memory_order_release);
                pTask = pNext == &m_mark ? nullptr : pNext;
            }
        }
        m_pHead = m_pTail = nullptr;
        m_nReady.store(0, std::memory_order_release);
        for (int i = 0; i < kMaxWorkers; ++i) {
            if (m_hThreads[i])
                threads.push_back(m_hThreads[i]);
            m_hThreads[i] = 0;
            m_uThreadIds[i] = 0;
        }
        threads.insert(threads.end(), m_retired.begin(), m_retired.end());
        m_retired.clear();
        m_bRunning.store(false, std::memory_order_release);
        m_nWorkers = 0;
        m_cvWork.notify_all();
    }
    for (PLAT::ThreadHandle h : threads)
        PLAT::JoinThread(h);
}

void AddTaskPrerequisites(Task* pTask, Task* const* ppPrereqs, int nCount)
{
    TaskQueue& q = g_CPUTaskQueue;
    std::lock_guard<std::recursive_mutex> guard(q.m_lock);
    {
        std::lock_guard<std::mutex> dep(g_DependencyLock);
        if (pTask->m_pQueueLink.load(std::memory_order_acquire) != &q.m_mark || pTask->m_nPending <= 0)
            return;
    }
    q.PushMany(ppPrereqs, nCount);
    std::lock_guard<std::mutex> dep(g_DependencyLock);
    for (int i = 0; i < nCount; ++i) {
        Task* pPre = ppPrereqs[i];
        if (pPre && pPre->IsBusy()) {
            pPre->m_pDependent = pTask;
            ++pTask->m_nPending;
        }
    }
}

void WaitForTask(Task* pTask, bool bSleepOnly)
{
    if (!pTask || pTask->IsIdle())
        return;
    pTask->m_bWaiting.store(true);
    TaskQueue& q = g_CPUTaskQueue;
    std::unique_lock<std::recursive_mutex> lock(q.m_lock, std::defer_lock);
    if (bSleepOnly) {
        if (SpinUntil([&] { return pTask->IsIdle(); }))
            return;
        while (!pTask->IsIdle()) {
            lock.lock();
            q.m_cvDone.wait_for(lock, kWaiterSleep);
            lock.unlock();
        }
        return;
    }
    Task* pRan = nullptr;
    while (q.IsRunning()) {
        lock.lock();
        Task* pForward = pRan ? q.FinishTask(pRan) : nullptr;
        pRan = nullptr;
        if (pTask->IsIdle()) {
            lock.unlock();
            TaskQueue::Forward(pForward);
            return;
        }
        pRan = q.Pop();
        if (pRan) {
            lock.unlock();
            TaskQueue::Forward(pForward);
            pRan->Run();
            continue;
        }
        lock.unlock();
        TaskQueue::Forward(pForward);
        pForward = nullptr;
        if (SpinUntil([&] { return pTask->IsIdle() || q.HasReadyTask(); }))
            continue;
        lock.lock();
        if (pTask->IsIdle() || q.m_pHead) {
            lock.unlock();
            continue;
        }
        q.m_uSleepCount.fetch_add(1, std::memory_order_relaxed);
        q.m_cvDone.wait_for(lock, kWaiterSleep);
        lock.unlock();
        TaskQueue::Forward(pForward);
        if (pTask->IsIdle())
            return;
    }
    // The queue shut down while this thread held a task it ran: complete it all the same.
    if (pRan) {
        lock.lock();
        Task* pForward = q.FinishTask(pRan);
        lock.unlock();
        TaskQueue::Forward(pForward);
    }
}

bool RunOneTask()
{
    TaskQueue& q = g_CPUTaskQueue;
    std::unique_lock<std::recursive_mutex> lock(q.m_lock);
    if (!q.m_pHead)
        q.m_cvWork.wait_for(lock, kWaiterSleep);
    Task* pTask = q.Pop();
    if (!pTask)
        return false;
    lock.unlock();
    pTask->Run();
    lock.lock();
    Task* pForward = q.FinishTask(pTask);
    lock.unlock();
    TaskQueue::Forward(pForward);
    return true;
}

namespace {

// The items of one RunParallel call, claimed one by one by whichever thread is free.
struct ParallelItems {
    explicit ParallelItems(uint32_t uCount, const std::function<void(uint32_t)>& fn) : m_uCount(uCount), m_fn(fn) {}
    void RunShare()
    {
        for (uint32_t i; (i = m_uNext.fetch_add(1)) < m_uCount;) {
            m_fn(i);
            m_uDone.fetch_add(1, std::memory_order_release);
        }
    }
    const uint32_t m_uCount;
    const std::function<void(uint32_t)>& m_fn;
    std::atomic<uint32_t> m_uNext{0};
    std::atomic<uint32_t> m_uDone{0};
};

class ParallelShareTask : public Task
{
public:
    explicit ParallelShareTask(std::shared_ptr<ParallelItems> pItems) : m_pItems(std::move(pItems)) {}
    void Run() override { m_pItems->RunShare(); }

private:
    std::shared_ptr<ParallelItems> m_pItems;
};

}  // namespace

void RunParallel(uint32_t uCount, const std::function<void(uint32_t)>& fn)
{
    auto pItems = std::make_shared<ParallelItems>(uCount, fn);
    const int nShares = uCount > 1 && g_CPUTaskQueue.IsRunning()
                            ? int(std::min<uint32_t>(uint32_t(g_CPUTaskQueue.GetWorkerCount()), uCount - 1))
                            : 0;
    std::vector<Task*> shares;
    for (int i = 0; i < nShares; ++i)
        shares.push_back(new ParallelShareTask(pItems));
    g_CPUTaskQueue.PushMany(shares.data(), int(shares.size()));
    pItems->RunShare();
    for (Task* pShare : shares)
        WaitForTask(pShare);
    // Every item was claimed by a thread that finishes it, even when the queue shut down and
    // the waits above returned early.
    while (pItems->m_uDone.load(std::memory_order_acquire) < uCount)
        std::this_thread::yield();
    for (Task* pShare : shares) {
        // A share the shut-down queue still holds is left to it rather than freed under it.
        if (pShare->IsIdle())
            delete pShare;
    }
}

void HoldTask(Task* pTask)
{
    std::lock_guard<std::recursive_mutex> guard(g_CPUTaskQueue.m_lock);
    Task* pLink = pTask->m_pQueueLink.load(std::memory_order_acquire);
    if (!pLink || pLink == &g_FinishedMark)
        pTask->m_pQueueLink.store(&g_FinishedMark, std::memory_order_release);
}

// The periodic table and its thread, guarded by the CPU queue's lock.
struct PeriodicTable {
    struct Entry {
        Task* m_pTask;
        uint32_t m_uPeriod;
        int64_t m_nDue;
    };
    static constexpr int kMaxEntries = 32;
    Entry m_entries[kMaxEntries];
    int m_nCount = 0;
    PLAT::ThreadHandle m_hThread = 0;
    bool m_bThreadLive = false;  // cleared by the thread itself as it leaves

    static void ThreadEntry(void*);
    void ThreadLoop();
    static std::recursive_mutex& Lock() { return g_CPUTaskQueue.m_lock; }
};

namespace {
PeriodicTable g_Periodic;
constexpr size_t kPeriodicStackSize = 0x40000;
}  // namespace

void PeriodicTable::ThreadEntry(void*)
{
    g_Periodic.ThreadLoop();
}

void PeriodicTable::ThreadLoop()
{
    ScopeStack* pScopes = ScopeStack::Get();
    int nDepth = pScopes->Push("PeriodicTasks");
    std::recursive_mutex& lock = g_CPUTaskQueue.m_lock;
    for (;;) {
        int64_t nSleep = 100;
        lock.lock();
        if (m_nCount == 0) {
            m_bThreadLive = false;
            lock.unlock();
            break;
        }
        int64_t nNow = int64_t(GetTime(1000));
        for (int i = 0; i < m_nCount; ++i) {
            Entry& e = m_entries[i];
            int64_t nRemaining = e.m_nDue - nNow;
            if (nRemaining < 1) {
                if (e.m_pTask->IsIdle())
                    g_CPUTaskQueue.Push(e.m_pTask);
                // Missed periods are skipped and the phase is kept.
                nRemaining = int64_t(e.m_uPeriod) + nRemaining % int64_t(e.m_uPeriod);
                e.m_nDue = nNow + nRemaining;
            }
            nSleep = std::min(nSleep, nRemaining);
        }
        lock.unlock();
        PLAT::SleepMs(uint32_t(nSleep));
    }
    pScopes->Pop(nDepth);
}

void AddPeriodicTask(Task* pTask, uint32_t uPeriodMs)
{
    if (!pTask)
        return;
    if (uPeriodMs < 1)
        uPeriodMs = 1;
    std::lock_guard<std::recursive_mutex> guard(g_CPUTaskQueue.m_lock);
    PeriodicTable& t = g_Periodic;
    if (!t.m_bThreadLive) {
        // A thread that left has nothing more to do under the lock; reap it before replacing it.
        PLAT::JoinThread(t.m_hThread);
        t.m_hThread = PLAT::StartThread(PeriodicTable::ThreadEntry, nullptr, kPeriodicStackSize,
                                        PLAT::ThreadPriority::AboveNormal);
        t.m_bThreadLive = t.m_hThread != 0;
    }
    for (int i = 0; i < t.m_nCount; ++i) {
        PeriodicTable::Entry& e = t.m_entries[i];
        if (e.m_pTask == pTask) {
            e.m_nDue += int64_t(uPeriodMs) - int64_t(e.m_uPeriod);
            e.m_uPeriod = uPeriodMs;
            return;
        }
    }
    if (t.m_nCount >= PeriodicTable::kMaxEntries)
        return;
    t.m_entries[t.m_nCount++] = {pTask, uPeriodMs, int64_t(GetTime(1000)) + uPeriodMs};
    if (pTask->IsIdle())
        g_CPUTaskQueue.Push(pTask);
}

void RemovePeriodicTask(Task* pTask)
{
    std::lock_guard<std::recursive_mutex> guard(g_CPUTaskQueue.m_lock);
    PeriodicTable& t = g_Periodic;
    for (int i = 0; i < t.m_nCount;) {
        if (t.m_entries[i].m_pTask == pTask)
            t.m_entries[i] = t.m_entries[--t.m_nCount];
        else
            ++i;
    }
}

int64_t GetPeriodicTaskDue(Task* pTask)
{
    std::lock_guard<std::recursive_mutex> guard(PeriodicTable::Lock());
    for (int i = 0; i < g_Periodic.m_nCount; ++i) {
        if (g_Periodic.m_entries[i].m_pTask == pTask)
            return g_Periodic.m_entries[i].m_nDue;
    }
    return -1;
}

// Empties the table and waits for the thread, so that no thread outlives the queues at exit.
void StopPeriodicThread()
{
    PLAT::ThreadHandle hThread;
    {
        std::lock_guard<std::recursive_mutex> guard(PeriodicTable::Lock());
        g_Periodic.m_nCount = 0;
        hThread = g_Periodic.m_hThread;
        g_Periodic.m_hThread = 0;
    }
    PLAT::JoinThread(hThread);
}

}  // namespace TAV
