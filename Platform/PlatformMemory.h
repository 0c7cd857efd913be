// Run-time heap queries the engine's default allocator needs beyond malloc and free.
#pragma once
#include <cstddef>

namespace PLAT {
// Usable bytes of a block from the run-time heap (malloc, realloc); 0 for null.
size_t HeapBlockSize(void* p);
}  // namespace PLAT
