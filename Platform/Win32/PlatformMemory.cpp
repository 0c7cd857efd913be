// Run-time heap queries over the Microsoft C run-time.
#include "Platform/PlatformMemory.h"

#include <malloc.h>

namespace PLAT {

size_t HeapBlockSize(void* p)
{
    return p ? _msize(p) : 0;
}

// Large pages on Windows need a privilege and an allocation of their own; heap blocks get none.
void AdviseWholeWrite(void*, size_t) {}

}  // namespace PLAT
