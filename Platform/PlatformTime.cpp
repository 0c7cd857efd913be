// The monotonic clocks, wall-clock time and sleeping over clock_gettime and nanosleep.
#include "Platform/PlatformTime.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace PLAT {
uint64_t GetCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t GetCounterFrequency()
{
    return 1000000000u;
}

uint32_t GetTickCount()
{
    return uint32_t(GetCounter() / 1000000u);
}

namespace {
const uint64_t s_uProcessStart = GetCounter();
}

uint64_t GetMsSinceProcessStart()
{
    return (GetCounter() - s_uProcessStart) / 1000000u;
}

uint64_t GetSystemTime100ns()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
}

void SleepMs(uint32_t uMs)
{
    if (!uMs) {
        sched_yield();
        return;
    }
    timespec ts{time_t(uMs / 1000), long(uMs % 1000) * 1000000L};
    // Signals (profilers, debuggers) interrupt the sleep; the rest is slept on.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}
}  // namespace PLAT
