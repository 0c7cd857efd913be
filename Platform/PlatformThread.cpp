// Starting, joining, naming and identifying threads over pthreads, Linux thread ids and per-thread nice values.
#include "Platform/PlatformThread.h"

#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace PLAT {
namespace {
struct StartRecord {
    ThreadFunc m_pFunc;
    void* m_pArg;
    ThreadPriority m_ePriority;
};

void* ThreadEntry(void* pRaw)
{
    StartRecord rec = *static_cast<StartRecord*>(pRaw);
    delete static_cast<StartRecord*>(pRaw);
    if (rec.m_ePriority == ThreadPriority::AboveNormal) {
        // Linux threads carry their own nice value; a lower one needs CAP_SYS_NICE, which an
        // ordinary user lacks, so a refusal leaves the thread at normal priority.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -1);
    }
    rec.m_pFunc(rec.m_pArg);
    return nullptr;
}
}  // namespace

ThreadHandle StartThread(ThreadFunc pFunc, void* pArg, size_t uStackSize, ThreadPriority ePriority)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    if (uStackSize) {
        if (uStackSize < size_t(PTHREAD_STACK_MIN))
            uStackSize = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, uStackSize);
    }
    auto* pRec = new StartRecord{pFunc, pArg, ePriority};
    pthread_t thread;
    int nErr = pthread_create(&thread, &attr, ThreadEntry, pRec);
    pthread_attr_destroy(&attr);
    if (nErr != 0) {
        delete pRec;
        return 0;
    }
    static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle));
    return ThreadHandle(thread);
}

void JoinThread(ThreadHandle hThread)
{
    if (hThread)
        pthread_join(pthread_t(hThread), nullptr);
}

void DetachThread(ThreadHandle hThread)
{
    if (hThread)
        pthread_detach(pthread_t(hThread));
}

bool IsCurrentThread(ThreadHandle hThread)
{
    return hThread && pthread_equal(pthread_t(hThread), pthread_self());
}

void SetCurrentThreadName(const char* szName)
{
    char szShort[16];
    strncpy(szShort, szName ? szName : "", sizeof(szShort) - 1);
    szShort[sizeof(szShort) - 1] = 0;
    pthread_setname_np(pthread_self(), szShort);
}

std::string GetCurrentThreadName()
{
    char sz[64] = "";
    pthread_getname_np(pthread_self(), sz, sizeof(sz));
    return sz;
}

uint32_t GetCurrentThreadId()
{
    // Cached: the id of a thread never changes and the system call is on every log line's path.
    static thread_local uint32_t s_uId = static_cast<uint32_t>(syscall(SYS_gettid));
    return s_uId;
}
}  // namespace PLAT
