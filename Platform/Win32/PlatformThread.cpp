// The calling thread's identifier over the Windows API: the part of the thread interface the Windows build uses.
#include "Platform/PlatformThread.h"

#include <windows.h>

namespace PLAT {

uint32_t GetCurrentThreadId()
{
    return uint32_t(::GetCurrentThreadId());
}

}  // namespace PLAT
