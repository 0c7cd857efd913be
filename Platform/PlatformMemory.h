// Run-time heap queries the engine's default allocator needs beyond malloc and free.
#pragma once
#include <cstddef>

namespace PLAT {
// Usable bytes of a block from the run-time heap (malloc, realloc); 0 for null.
size_t HeapBlockSize(void* p);
// Tells the system that the uBytes at p are about to be written whole, so that it backs them with
// large pages where it offers them (Linux's transparent huge pages): a block of megabytes then
// costs a few page faults instead of one per 4 KB page. Only a hint; neighbours sharing the
// block's first or last page get it too.
void AdviseWholeWrite(void* p, size_t uBytes);
}  // namespace PLAT
