// The process time base over the platform's monotonic counter.
#include "Tav/Core/crTime.h"

#include "Platform/PlatformTime.h"

namespace TAV {

namespace {
uint64_t g_uTickUnit = 0;
// The tick count at start; taken on first use so a query before InitTimer still counts from
// the process's first time query rather than from boot.
uint32_t& StartTick()
{
    static uint32_t s_uStart = PLAT::GetTickCount();
    return s_uStart;
}
}  // namespace

void InitTimer()
{
    g_uTickUnit = PLAT::GetCounterFrequency() / 10;
    StartTick() = PLAT::GetTickCount();
}

uint64_t GetTickUnit()
{
    return g_uTickUnit;
}

uint64_t TicksToUnits(uint64_t uCounter, uint32_t uUnits)
{
    const uint64_t T = g_uTickUnit;
    if (!T)
        return 0;
    // C = H * 2^32 + L; each partial product stays below 2^64 while T < 2^32.
    const uint64_t H = uCounter >> 32, L = uCounter & 0xFFFFFFFFu;
    const uint64_t uHU = H * uUnits, uLU = L * uUnits;
    const uint64_t uMid = (uHU % T) << 32;
    uint64_t uResult = ((uHU / T) << 32) + uMid / T + uLU / T;
    // The parts' remainders together may make one more unit.
    if (uMid % T + uLU % T >= T)
        ++uResult;
    return uResult;
}

uint64_t GetTime(uint32_t uUnitsPerSecond)
{
    if (g_uTickUnit)
        return TicksToUnits(PLAT::GetCounter(), uUnitsPerSecond / 10);
    return uint64_t(PLAT::GetTickCount()) * uUnitsPerSecond / 1000;
}

uint32_t GetMsSinceStart()
{
    return PLAT::GetTickCount() - StartTick();
}

}  // namespace TAV
