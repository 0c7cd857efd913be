// Run-time heap queries over glibc.
#include "Platform/PlatformMemory.h"

#include <malloc.h>

namespace PLAT {
size_t HeapBlockSize(void* p)
{
    return p ? malloc_usable_size(p) : 0;
}
}  // namespace PLAT
