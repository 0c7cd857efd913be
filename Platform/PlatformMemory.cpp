// Run-time heap queries over glibc.
#include "Platform/PlatformMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace PLAT {
size_t HeapBlockSize(void* p)
{
    return p ? malloc_usable_size(p) : 0;
}

void AdviseWholeWrite(void* p, size_t uBytes)
{
    // Only a block that can hold a whole huge page gains anything.
    constexpr size_t kHugePage = size_t(2) << 20;
    if (!p || uBytes < kHugePage)
        return;
    const uintptr_t uPage = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t uStart = uintptr_t(p) & ~(uPage - 1);
    const uintptr_t uEnd = (uintptr_t(p) + uBytes + uPage - 1) & ~(uPage - 1);
    madvise(reinterpret_cast<void*>(uStart), uEnd - uStart, MADV_HUGEPAGE);
}
}  // namespace PLAT
