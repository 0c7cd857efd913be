// Thread identity over Linux thread ids.
#include "Platform/SysThread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace PLAT {
uint32_t GetCurrentThreadId()
{
    // Cached: the id of a thread never changes and the system call is on every log line's path.
    static thread_local uint32_t s_uId = static_cast<uint32_t>(syscall(SYS_gettid));
    return s_uId;
}
}  // namespace PLAT
