// The process time base: the high-resolution tick unit, time in any unit and milliseconds since start.
#pragma once
#include <cstdint>

namespace TAV {

// Time. InitTimer runs first of all at start-up; every other time query relies on it.
void InitTimer();
// The tick unit: the high-resolution counter's frequency / 10; 0 without such a counter.
uint64_t GetTickUnit();
// uCounter * uUnits / tick unit, exact (rounded down) for every result that fits 64 bits;
// uUnits counts per tenth of a second.
uint64_t TicksToUnits(uint64_t uCounter, uint32_t uUnits);
// The process clock in uUnitsPerSecond (1000: milliseconds, 100000: 10-microsecond units).
uint64_t GetTime(uint32_t uUnitsPerSecond);
// Milliseconds since InitTimer (wraps after 49.7 days).
uint32_t GetMsSinceStart();

}  // namespace TAV
