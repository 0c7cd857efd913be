// Identity of the calling thread as the engine reports it in logs and error slots.
#pragma once
#include <cstdint>

namespace PLAT {
// The kernel's identifier of the calling thread; unique among live threads, may be reused later.
uint32_t GetCurrentThreadId();
}  // namespace PLAT
