// The monotonic clocks, wall-clock time and sleeping over the Linux clocks.
#pragma once
#include <cstdint>

namespace PLAT {
// The high-resolution counter: nanoseconds of CLOCK_MONOTONIC.
uint64_t GetCounter();
// Counts of GetCounter per second (10^9).
uint64_t GetCounterFrequency();
// Milliseconds of the monotonic clock; wraps after 49.7 days like the tick count it stands for.
uint32_t GetTickCount();
// Milliseconds of wall-clock time since the process started (its static initialisation).
uint64_t GetMsSinceProcessStart();
// Wall-clock time in 100-nanosecond units since 1970-01-01 UTC.
uint64_t GetSystemTime100ns();
// Blocks the calling thread for at least uMs milliseconds (0 yields).
void SleepMs(uint32_t uMs);
}  // namespace PLAT
