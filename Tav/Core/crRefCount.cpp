// Reference counting under the process-wide lock.
#include "Tav/Core/crRefCount.h"

#include "Tav/Core/crDebug.h"

namespace TAV {

std::recursive_mutex* g_csRefCount = nullptr;

void CreateRefCountLock()
{
    if (!g_csRefCount)
        g_csRefCount = New<std::recursive_mutex>();
}

namespace {
// Never destroyed: objects released by static destructors still need it.
struct RefCountLockInit {
    RefCountLockInit() { CreateRefCountLock(); }
};
RefCountLockInit s_RefCountLockInit;
}  // namespace

void RefCounted::AddRef()
{
    if (std::recursive_mutex* pLock = g_csRefCount) {
        std::lock_guard<std::recursive_mutex> lock(*pLock);
        ++m_nRefCount;
    } else {
        ++m_nRefCount;
    }
}

void RefCounted::Release()
{
    bool bFinal = false;
    bool bUnderflow = false;
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (g_csRefCount)
            lock = std::unique_lock<std::recursive_mutex>(*g_csRefCount);
        if (m_nRefCount <= 0) {
            bUnderflow = true;
        } else if (--m_nRefCount == 0) {
            bFinal = true;
            OnFinalRelease();
        }
    }
    if (bUnderflow) {
        // Destroying again would corrupt memory; the caller's bookkeeping is what is broken.
        if (g_LogSystem.m_bEnabled)
            g_LogSystem.Printf("Release of object %p whose reference count is %d", static_cast<void*>(this), m_nRefCount);
        return;
    }
    if (bFinal)
        Destroy();
}

}  // namespace TAV
