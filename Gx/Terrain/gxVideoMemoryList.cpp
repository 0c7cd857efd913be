// The first-fit allocator over index positions of a device buffer.
#include "Gx/Terrain/gxVideoMemoryList.h"

namespace GX {

// Hands out stretches of positions from a singly linked chain of runs and takes them back. A run
// stores just its size, so its start is the sum of the sizes before it, and both Allocate and Free
// walk from the head to find it. The counters change together with the chain under one lock, which
// is not recursive, so no method here may call another locking one while holding it.
VideoMemoryList::~VideoMemoryList()
{
    Clear();
}

void VideoMemoryList::Grow(int32_t n)
{
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nCapacity += n;
    m_nFree += n;
    if (!m_pTail) {
        m_pHead = m_pTail = new Run{n, nullptr, false};
    } else if (m_pTail->m_bUsed) {
        Run* p = new Run{n, nullptr, false};
        m_pTail->m_pNext = p;
        m_pTail = p;
    } else {
        // Extending a free tail, rather than appending a run, keeps two free runs from standing
        // side by side.
        m_pTail->m_nSize += n;
    }
}

bool VideoMemoryList::Allocate(VideoMemoryRange& range, int32_t n)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    range.m_nOffset = -1;
    // Enough free positions in total does not mean one run is long enough, so the walk below can
    // still fail.
    if (n <= 0 || m_nFree < n)
        return false;
    int32_t nOffset = 0;
    for (Run* p = m_pHead; p; nOffset += p->m_nSize, p = p->m_pNext) {
        if (p->m_bUsed || p->m_nSize < n)
            continue;
        if (p->m_nSize > n) {
            // Taking 6 from a free run of 10 leaves 6 used and a free run of 4 right behind it.
            Run* pRest = new Run{p->m_nSize - n, p->m_pNext, false};
            p->m_pNext = pRest;
            p->m_nSize = n;
            if (m_pTail == p)
                m_pTail = pRest;
        }
        p->m_bUsed = true;
        m_nFree -= n;
        ++m_nUsedRuns;
        range.m_nOffset = nOffset;
        return true;
    }
    return false;
}

void VideoMemoryList::Free(int32_t nOffset)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    int32_t nStart = 0;
    Run* pPrev = nullptr;
    for (Run* p = m_pHead; p; pPrev = p, nStart += p->m_nSize, p = p->m_pNext) {
        if (nStart < nOffset)
            continue;
        // Starts rise along the chain, so passing nOffset without a match means it lies inside an
        // earlier run.
        if (nStart > nOffset || !p->m_bUsed)
            return;
        p->m_bUsed = false;
        m_nFree += p->m_nSize;
        --m_nUsedRuns;
        if (pPrev && !pPrev->m_bUsed) {
            pPrev->m_nSize += p->m_nSize;
            pPrev->m_pNext = p->m_pNext;
            if (m_pTail == p)
                m_pTail = pPrev;
            delete p;
            // The next step has to grow the surviving run: with free 4, used 6, free 10, Free(4)
            // ends in one free run of 20.
            p = pPrev;
        }
        if (Run* pNext = p->m_pNext; pNext && !pNext->m_bUsed) {
            p->m_nSize += pNext->m_nSize;
            p->m_pNext = pNext->m_pNext;
            if (m_pTail == pNext)
                m_pTail = p;
            delete pNext;
        }
        return;
    }
}

void VideoMemoryList::Clear()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (Run* p = m_pHead; p;) {
        Run* pNext = p->m_pNext;
        delete p;
        p = pNext;
    }
    m_pHead = m_pTail = nullptr;
    m_nCapacity = m_nFree = m_nUsedRuns = 0;
}

int32_t VideoMemoryList::GetCapacity() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nCapacity;
}

int32_t VideoMemoryList::GetFreeTotal() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nFree;
}

int32_t VideoMemoryList::GetUsedRuns() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nUsedRuns;
}

int32_t VideoMemoryList::GetRunCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    int32_t n = 0;
    for (Run* p = m_pHead; p; p = p->m_pNext)
        ++n;
    return n;
}

}  // namespace GX
