// Tests of tasks, prerequisites, the queues' workers, waiting and the periodic-tasks thread.
#include "Tav/Core/crTasks.h"

#include "Platform/PlatformTime.h"
#include "Tav/Core/crTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records its name in a shared log when it runs.
class LogTask : public TAV::Task
{
public:
    LogTask(std::string sName, std::vector<std::string>* pLog, std::mutex* pLock)
        : m_sName(std::move(sName)), m_pLog(pLog), m_pLock(pLock)
    {
    }
    void Run() override
    {
        std::lock_guard<std::mutex> guard(*m_pLock);
        m_pLog->push_back(m_sName);
    }
    void OnQueued() override { ++m_nQueued; }
    int m_nQueued = 0;

private:
    std::string m_sName;
    std::vector<std::string>* m_pLog;
    std::mutex* m_pLock;
};

struct CountTask : TAV::Task {
    std::atomic<int> m_nRuns{0};
    std::atomic<bool> m_bHold{false};  // OnFinished answers false while set
    std::atomic<bool> m_bBlock{false}; // Run spins while set
    void Run() override
    {
        ++m_nRuns;
        while (m_bBlock.load())
            PLAT::SleepMs(1);
    }
    bool OnFinished() override { return !m_bHold.load(); }
};

// Joins the workers a test started on a process-wide queue and opens it again without workers,
// as the tests after it in the same process expect.
void StopWorkers(TAV::TaskQueue& queue)
{
    queue.Shutdown();
    queue.StartThreads(0);
}

// The CPU queue has no workers in these tests, so RunOneTask decides the order.
// Every index is handed out once, whether the workers share the calls or the caller makes them all.
TEST(crTasks, RunParallelCallsEachIndexOnce)
{
    for (int nWorkers : {0, 3}) {
        TAV::g_CPUTaskQueue.StartThreads(nWorkers);
        for (uint32_t uCount : {0u, 1u, 2u, 257u}) {
            SCOPED_TRACE(::testing::Message() << nWorkers << " workers, " << uCount << " calls");
            std::vector<std::atomic<int>> calls(uCount);
            TAV::RunParallel(uCount, [&](uint32_t i) {
                ++calls[i];
                // Long enough for the workers to take some of the calls.
                if (i % 16 == 0)
                    PLAT::SleepMs(1);
            });
            for (uint32_t i = 0; i < uCount; ++i)
                EXPECT_EQ(calls[i].load(), 1) << i;
        }
    }
    TAV::g_CPUTaskQueue.StartThreads(0);
}

TEST(crTasks, PrerequisitesRunBeforeTheirDependent)
{
    std::vector<std::string> log;
    std::mutex lock;
    LogTask a("a", &log, &lock), b("b", &log, &lock), d("d", &log, &lock);
    TAV::Task* prereqs[] = {&a, &b, nullptr};
    TAV::g_CPUTaskQueue.Push(&d, prereqs, 3, true);
    TAV::g_CPUTaskQueue.Push(&d, prereqs, 3, true);  // busy: ignored
    EXPECT_TRUE(d.IsBusy());
    while (TAV::RunOneTask()) {
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(d.m_nQueued, 1);
    EXPECT_TRUE(a.IsIdle() && b.IsIdle() && d.IsIdle());
}

TEST(crTasks, DoublePushQueuesOnce)
{
    std::vector<std::string> log;
    std::mutex lock;
    LogTask a("a", &log, &lock), b("b", &log, &lock);
    TAV::g_CPUTaskQueue.Push(&a);
    TAV::g_CPUTaskQueue.Push(&a);
    TAV::Task* many[] = {&a, nullptr, &b, &b};
    TAV::g_CPUTaskQueue.PushMany(many, 4);
    while (TAV::RunOneTask()) {
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.m_nQueued, 1);
    EXPECT_EQ(b.m_nQueued, 1);
}

TEST(crTasks, DependentRunsOnItsOwnQueue)
{
    // The prerequisite runs on a worker of the IO queue; the dependent belongs to the CPU
    // queue, where only this thread runs tasks.
    TAV::g_IOTaskQueue.StartThreads(1);
    CountTask pre, dep;
    pre.m_bBlock = true;
    TAV::g_IOTaskQueue.Push(&pre);
    TAV::Task* prereqs[] = {&pre};
    TAV::g_CPUTaskQueue.Push(&dep, prereqs, 1, false);
    pre.m_bBlock = false;
    TAV::WaitForTask(&dep);
    EXPECT_EQ(pre.m_nRuns, 1);
    EXPECT_EQ(dep.m_nRuns, 1);
    StopWorkers(TAV::g_IOTaskQueue);
}

TEST(crTasks, HeldTaskKeepsWaitersWaiting)
{
    TAV::g_CPUTaskQueue.StartThreads(2);
    CountTask t;
    t.m_bHold = true;
    TAV::g_CPUTaskQueue.Push(&t);
    while (t.m_nRuns == 0 || t.IsBusy())
        PLAT::SleepMs(1);
    EXPECT_FALSE(t.IsIdle()) << "a task whose OnFinished says false stays held";
    t.m_bHold = false;
    TAV::g_CPUTaskQueue.Push(&t);
    TAV::WaitForTask(&t, true);
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.m_nRuns, 2);
    StopWorkers(TAV::g_CPUTaskQueue);
}

TEST(crTasks, StartThreadsCapsAtSixtyFour)
{
    TAV::TaskQueue queue("Test Task");
    queue.StartThreads(100);
    EXPECT_EQ(queue.GetWorkerCount(), 64);
    // Every worker really serves: 64 tasks that wait for each other all run at once.
    struct Rendezvous : TAV::Task {
        std::atomic<int>* m_pArrived;
        void Run() override
        {
            ++*m_pArrived;
            while (m_pArrived->load() < 64)
                PLAT::SleepMs(1);
        }
    };
    std::atomic<int> nArrived{0};
    std::vector<Rendezvous> tasks(64);
    std::vector<TAV::Task*> ptrs;
    for (Rendezvous& r : tasks) {
        r.m_pArrived = &nArrived;
        ptrs.push_back(&r);
    }
    queue.PushMany(ptrs.data(), int(ptrs.size()));
    for (Rendezvous& r : tasks) {
        while (!r.IsIdle())
            PLAT::SleepMs(1);
    }
    EXPECT_EQ(nArrived, 64);
    queue.StartThreads(0);
    EXPECT_EQ(queue.GetWorkerCount(), 0);
    queue.Shutdown();
}

// Tasks the queue drops at shutdown, and tasks pushed after it, stay idle: their owners may free
// them, and a later push never links through them.
TEST(crTasks, AShutDownQueueHoldsNoTask)
{
    TAV::TaskQueue queue("Test Task");
    std::vector<CountTask> dropped(3);
    for (CountTask& t : dropped)
        queue.Push(&t);
    EXPECT_TRUE(dropped[2].IsBusy());
    queue.Shutdown();
    for (CountTask& t : dropped) {
        EXPECT_TRUE(t.IsIdle());
        EXPECT_EQ(t.m_nRuns, 0);
    }
    auto pLate = std::make_unique<CountTask>();
    queue.Push(pLate.get());
    EXPECT_TRUE(pLate->IsIdle());
    TAV::Task* many[] = {pLate.get(), &dropped[0]};
    queue.PushMany(many, 2);
    EXPECT_TRUE(pLate->IsIdle());
    EXPECT_TRUE(dropped[0].IsIdle());
    TAV::WaitForTask(pLate.get());  // returns at once for an idle task
    pLate.reset();
    CountTask next;
    queue.Push(&next);  // would write through the freed task were it still the tail
    EXPECT_TRUE(next.IsIdle());
    queue.StartThreads(1);
    queue.Push(&next);
    while (!next.IsIdle())
        PLAT::SleepMs(1);
    EXPECT_EQ(next.m_nRuns, 1);
    queue.Shutdown();
}

TEST(crTasks, PushManyWakesAtMostWorkersPlusTwo)
{
    TAV::TaskQueue queue("Test Task");
    queue.StartThreads(2);
    std::vector<CountTask> tasks(50);
    std::vector<TAV::Task*> ptrs;
    for (CountTask& t : tasks)
        ptrs.push_back(&t);
    uint32_t uBefore = queue.GetWakeCount();
    queue.PushMany(ptrs.data(), int(ptrs.size()));
    EXPECT_EQ(queue.GetWakeCount() - uBefore, 4u);
    for (CountTask& t : tasks) {
        while (!t.IsIdle())
            PLAT::SleepMs(1);
        EXPECT_EQ(t.m_nRuns, 1);
    }
    queue.Shutdown();
}

TEST(crTasks, AddPrerequisitesToAWaitingTask)
{
    std::vector<std::string> log;
    std::mutex lock;
    LogTask a("a", &log, &lock), b("b", &log, &lock), d("d", &log, &lock);
    TAV::Task* first[] = {&a};
    TAV::g_CPUTaskQueue.Push(&d, first, 1, true);
    TAV::Task* more[] = {&b};
    TAV::AddTaskPrerequisites(&d, more, 1);
    EXPECT_TRUE(TAV::RunOneTask());  // a
    EXPECT_TRUE(TAV::RunOneTask());  // b, which releases d
    EXPECT_TRUE(TAV::RunOneTask());  // d
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
    // An idle task takes no prerequisites.
    TAV::AddTaskPrerequisites(&d, more, 1);
    EXPECT_TRUE(b.IsIdle());
}

TEST(crTasks, PeriodicTaskKeepsItsGridAndSkipsBusyPeriods)
{
    TAV::InitTimer();
    TAV::g_CPUTaskQueue.StartThreads(2);
    CountTask t;
    t.m_bBlock = true;  // the first run lasts several periods
    TAV::AddPeriodicTask(&t, 50);
    const int64_t nFirstDue = TAV::GetPeriodicTaskDue(&t);
    ASSERT_GE(nFirstDue, 0);
    // Wait until the due time has moved on by at least three periods while the run blocks.
    int64_t nDue = nFirstDue;
    while (nDue < nFirstDue + 150) {
        PLAT::SleepMs(5);
        nDue = TAV::GetPeriodicTaskDue(&t);
        ASSERT_EQ((nDue - nFirstDue) % 50, 0) << "due times leave the 50 ms grid";
    }
    EXPECT_EQ(t.m_nRuns, 1) << "a busy task is not run again for the periods it missed";
    int64_t nDueAtRelease = TAV::GetPeriodicTaskDue(&t);
    t.m_bBlock = false;
    while (t.m_nRuns < 3) {
        PLAT::SleepMs(5);
        nDue = TAV::GetPeriodicTaskDue(&t);
        ASSERT_EQ((nDue - nFirstDue) % 50, 0);
    }
    TAV::RemovePeriodicTask(&t);
    nDue = TAV::GetPeriodicTaskDue(&t);
    EXPECT_EQ(nDue, -1);
    // At most one run per due time that passed: no burst for the skipped periods.
    TAV::WaitForTask(&t, true);
    EXPECT_LE(t.m_nRuns, 3 + 1);
    (void)nDueAtRelease;
    StopWorkers(TAV::g_CPUTaskQueue);
}

TEST(crTasks, PeriodChangeMovesTheDueTime)
{
    TAV::InitTimer();
    CountTask t;
    TAV::AddPeriodicTask(&t, 100000);
    int64_t nDue = TAV::GetPeriodicTaskDue(&t);
    TAV::AddPeriodicTask(&t, 100500);
    EXPECT_EQ(TAV::GetPeriodicTaskDue(&t), nDue + 500);
    TAV::AddPeriodicTask(&t, 99000);
    EXPECT_EQ(TAV::GetPeriodicTaskDue(&t), nDue - 1000);
    TAV::RemovePeriodicTask(&t);
    while (TAV::RunOneTask()) {
    }
}

}  // namespace
