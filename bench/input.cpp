// The input-event ring against a mutex-guarded deque: a producer thread sends key and mouse events, the game-thread drain dispatches them to a target.
#include "RatioReporter.h"

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Tav/Terminal/tmInput.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using namespace TAV::Terminal;

constexpr int kEvents = 4000000;
constexpr int kRuns = 7;

class CountingTarget : public Target {
public:
    int OnKey(const KeyData& key) override
    {
        m_uSum += uint32_t(key.m_nTime);
        ++m_nCount;
        return 1;
    }
    int OnMouse(const MouseData& mouse) override
    {
        m_uSum += uint32_t(mouse.m_nTime);
        ++m_nCount;
        return 1;
    }
    uint32_t m_uSum = 0;
    int m_nCount = 0;
};

struct Run {
    std::atomic<bool> m_bDone{false};
};

void ProduceRing(void* pArg)
{
    auto& run = *static_cast<Run*>(pArg);
    for (int i = 0; i < kEvents; ++i) {
        // A full ring drops the event; the benchmark retries so both sides move the same count,
        // giving the processor to the drain meanwhile (the machine may have fewer free cores
        // than threads).
        while (!(i % 2 ? SendKeyEvent(2, 0x41, 'A', false, i) : SendMouseEvent(0, i, i, 0, i)))
            PLAT::SleepMs(0);
    }
    run.m_bDone.store(true);
}

std::mutex g_PeerLock;
std::deque<InputEntry> g_PeerQueue;

void ProducePeer(void* pArg)
{
    auto& run = *static_cast<Run*>(pArg);
    for (int i = 0; i < kEvents; ++i) {
        InputEntry entry;
        if (i % 2) {
            entry.m_nKind = kEventKey;
            entry.m_Key = {2, 0x41, 'A', 0, i};
        } else {
            entry.m_nKind = kEventMouse;
            entry.m_Mouse = {0, i, i, 0, i};
        }
        std::lock_guard<std::mutex> lock(g_PeerLock);
        g_PeerQueue.push_back(entry);
    }
    run.m_bDone.store(true);
}

void DrainPeer(CountingTarget& target)
{
    std::lock_guard<std::mutex> lock(g_PeerLock);
    while (!g_PeerQueue.empty()) {
        const InputEntry entry = g_PeerQueue.front();
        g_PeerQueue.pop_front();
        if (entry.m_nKind == kEventKey)
            target.OnKey(entry.m_Key);
        else
            target.OnMouse(entry.m_Mouse);
    }
}

// Seconds for kEvents events from a producer thread to the target.
double Measure(bool bRing)
{
    CountingTarget target;
    Run run;
    if (bRing)
        AddTarget(&target);
    uint64_t uStart = PLAT::GetCounter();
    PLAT::ThreadHandle hThread =
        PLAT::StartThread(bRing ? ProduceRing : ProducePeer, &run, 0, PLAT::ThreadPriority::Normal);
    // Both drains yield when they found nothing, as the game thread waits between ticks.
    while (target.m_nCount < kEvents) {
        int nBefore = target.m_nCount;
        if (bRing)
            DrainInput();
        else
            DrainPeer(target);
        if (target.m_nCount == nBefore)
            PLAT::SleepMs(0);
    }
    PLAT::JoinThread(hThread);
    double dSeconds = double(PLAT::GetCounter() - uStart) / double(PLAT::GetCounterFrequency());
    if (bRing)
        RemoveTarget(&target);
    return dSeconds;
}

}  // namespace

int main()
{
    SetPendingEventLimit(INT32_MAX);
    std::vector<double> ratios;
    std::printf("%-6s %16s %16s\n", "run", "ring events/s", "deque events/s");
    for (int i = 0; i < kRuns; ++i) {
        double dRing = Measure(true);
        double dPeer = Measure(false);
        std::printf("%-6d %16.0f %16.0f\n", i, kEvents / dRing, kEvents / dPeer);
        ratios.push_back(dRing / dPeer);
    }
    RatioReporter::PrintMedianRatio("ring time / deque+mutex time", ratios);
    std::printf("below 1: the ring is faster\n");
    return 0;
}
