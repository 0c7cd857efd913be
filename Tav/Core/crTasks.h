// Tasks, the three task queues with their worker threads, and the periodic-tasks thread.
#pragma once
#include "Platform/PlatformThread.h"
#include "Tav/Core/crAlloc.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace TAV {

class TaskQueue;

// Base of every task. A task is idle (queue link null), waiting for prerequisites, ready (in a
// queue's FIFO), running, or finished; "busy" is anything but idle and finished. Every field is
// guarded by the lock of the queue that holds the task.
class Task : public MemObject
{
public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;
    // The work; called on a worker or helping thread without any queue lock.
    virtual void Run() {}
    // Called under the queue lock when the task is queued.
    virtual void OnQueued() {}
    // Called under the queue lock after Run; true confirms completion (the task turns idle),
    // false holds it until it is pushed again. Must not wait for other tasks.
    virtual bool OnFinished() { return true; }

    bool IsIdle() const { return m_pQueueLink.load(std::memory_order_acquire) == nullptr; }
    bool IsBusy() const;

private:
    friend class TaskQueue;
    friend void WaitForTask(Task*, bool);
    friend void AddTaskPrerequisites(Task*, Task* const*, int);
    friend void HoldTask(Task*);

    // Null when idle; a queue's mark while waiting for prerequisites or last in the FIFO; the
    // next task while another follows it in the FIFO; the finished mark after its run until
    // completion is confirmed. Read without a lock by waiters.
    std::atomic<Task*> m_pQueueLink{nullptr};
    Task* m_pDependent = nullptr;  // the one task waiting for this one
    int32_t m_nPending = 0;        // unfinished prerequisites
    std::atomic<bool> m_bWaiting{false};  // a thread waits for this task
};

// A FIFO of ready tasks served by up to 64 worker threads (512 KB stacks).
class TaskQueue
{
public:
    static constexpr int kMaxWorkers = 64;

    explicit TaskQueue(const char* szName);
    ~TaskQueue();  // Shutdown
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Queues pTask to run after its prerequisites (null entries ignored) have finished; with
    // bPushPrereqs the idle prerequisites are queued here first. A busy task is left alone. The
    // task runs on this queue even when its prerequisites run on another.
    void Push(Task* pTask, Task* const* ppPrereqs = nullptr, int nPrereqs = 0, bool bPushPrereqs = false);
    // Queues several tasks; null entries and busy tasks are skipped. Wakes at most workers + 2
    // threads however many tasks it adds.
    void PushMany(Task* const* ppTasks, int nCount);
    // Starts min(nCount, 64) workers (none for 0 or less) and opens a queue that was shut down
    // again. Workers of an earlier call are not waited for: each ends after its current task.
    void StartThreads(int nCount);
    // Drops every queued task (neither run nor finished: each turns idle), stops the workers and
    // waits for them. Until StartThreads opens it again the queue takes no task: a push leaves
    // the task idle.
    void Shutdown();

    const char* GetName() const { return m_szName; }
    int GetWorkerCount();
    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    // Work-available wake-ups sent so far (a diagnostic figure).
    uint32_t GetWakeCount() const { return m_uWakeCount.load(std::memory_order_relaxed); }
    // Times a worker or a waiting thread found no work and went to sleep (a diagnostic figure:
    // each costs a kernel wake-up to end early).
    uint32_t GetSleepCount() const { return m_uSleepCount.load(std::memory_order_relaxed); }

private:
    friend void WaitForTask(Task*, bool);
    friend bool RunOneTask();
    friend void AddTaskPrerequisites(Task*, Task* const*, int);
    friend void HoldTask(Task*);
    friend void AddPeriodicTask(Task*, uint32_t);
    friend void RemovePeriodicTask(Task*);
    friend struct PeriodicTable;

    // The object whose address marks tasks that belong to this queue but are not followed by
    // another task in the FIFO. Never run.
    class Mark : public Task
    {
    public:
        explicit Mark(TaskQueue* pQueue) : m_pQueue(pQueue) {}
        TaskQueue* m_pQueue;
    };
    struct WorkerStart {
        TaskQueue* m_pQueue;
        int m_nSlot;
        uint32_t m_uToken;
    };

    void Append(Task* pTask);  // lock held
    Task* Pop();               // lock held
    // Completes a task after its run, lock held. Returns a dependent that became ready and
    // belongs to another queue: the caller hands it on with Forward after unlocking.
    Task* FinishTask(Task* pTask);
    static void Forward(Task* pTask);
    void Wake(int nCount);
    static void WorkerEntry(void* pArg);
    static void RunWorker(void* pArg);
    void WorkerLoop(int nSlot, uint32_t uToken);
    // Read without the lock by threads watching for work before they sleep.
    bool HasReadyTask() const { return m_nReady.load(std::memory_order_acquire) > 0; }

    Task* m_pHead = nullptr;
    Task* m_pTail = nullptr;
    Mark m_mark;
    std::condition_variable_any m_cvWork;
    std::condition_variable_any m_cvDone;
    std::atomic<bool> m_bRunning{true};
    const char* m_szName;
    std::recursive_mutex m_lock;
    int m_nWorkers = 0;
    PLAT::ThreadHandle m_hThreads[kMaxWorkers] = {};
    uint32_t m_uThreadIds[kMaxWorkers] = {};  // the token each slot's worker checks for
    std::vector<PLAT::ThreadHandle> m_retired;  // workers of earlier StartThreads, joined at Shutdown
    std::atomic<uint32_t> m_uWakeCount{0};
    std::atomic<uint32_t> m_uSleepCount{0};
    std::atomic<int32_t> m_nReady{0};  // tasks in the FIFO; changed under the lock
};

extern TaskQueue g_CPUTaskQueue;    // "CPU Task"
extern TaskQueue g_IOTaskQueue;     // "IO Task"
extern TaskQueue g_AudioTaskQueue;  // "Audio Task"

// For a task waiting in the CPU queue for prerequisites, queues the given prerequisites on the
// CPU queue and makes the task wait for them too. Idle, ready and running tasks are left alone.
void AddTaskPrerequisites(Task* pTask, Task* const* ppPrereqs, int nCount);
// Returns once the task is idle. Unless bSleepOnly, the caller runs CPU tasks meanwhile.
// Polls every 1 ms, so tasks of every queue are seen finishing.
void WaitForTask(Task* pTask, bool bSleepOnly = false);
// Runs one CPU task on the calling thread; false when none came within 1 ms.
bool RunOneTask();
// Calls fn(i) once for every i below uCount, spread over the CPU workers and the calling thread,
// in no particular order; returns when every call has returned. Without workers the caller makes
// every call itself. fn must be safe to call on several threads at once.
void RunParallel(uint32_t uCount, const std::function<void(uint32_t)>& fn);
// Marks an idle (or held) task finished without queueing it, so waiters block until it has
// been pushed and has completed.
void HoldTask(Task* pTask);

// Runs pTask on the CPU queue every uPeriodMs (at least 1) from the "PeriodicTasks" thread; a
// task still busy when it falls due skips that period, and its due times stay on the grid of
// its period. Adding a task already present moves its next due time by the change of period.
// At most 32 tasks; more are ignored.
void AddPeriodicTask(Task* pTask, uint32_t uPeriodMs);
void RemovePeriodicTask(Task* pTask);
// The next due time (GetTime(1000) units) of a periodic task; -1 when it is not in the table.
int64_t GetPeriodicTaskDue(Task* pTask);

// A task that calls one member function of an object.
template <class T>
class ObjMethodTask : public Task
{
public:
    using Method = void (T::*)();
    ObjMethodTask(T* pObject, Method pMethod) : m_pObject(pObject), m_pMethod(pMethod) {}
    void Run() override { (m_pObject->*m_pMethod)(); }

protected:
    T* m_pObject;
    Method m_pMethod;
};

}  // namespace TAV
