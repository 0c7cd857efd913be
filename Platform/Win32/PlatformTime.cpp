// The monotonic clocks, wall-clock time and sleeping over the Windows performance counter and system time.
#include "Platform/PlatformTime.h"

#include <windows.h>

namespace PLAT {

uint64_t GetCounter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return uint64_t(counter.QuadPart);
}

uint64_t GetCounterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return uint64_t(frequency.QuadPart);
}

uint32_t GetTickCount()
{
    return uint32_t(GetTickCount64());
}

namespace {
const uint64_t s_uProcessStart = GetTickCount64();
}

uint64_t GetMsSinceProcessStart()
{
    return GetTickCount64() - s_uProcessStart;
}

uint64_t GetSystemTime100ns()
{
    // FILETIME counts from 1601; the engine's wall clock from 1970.
    constexpr uint64_t kFrom1601To1970 = 116444736000000000ull;
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return ((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) - kFrom1601To1970;
}

void SleepMs(uint32_t uMs)
{
    Sleep(uMs);
}

}  // namespace PLAT
