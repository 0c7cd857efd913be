// The statistics-sender list and profiling counters.
#include "Tav/Core/crStats.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Platform/PlatformTime.h"

namespace TAV {

namespace {
// Keeps two process-wide registries: a locked, doubly linked list of statistics senders sorted by
// priority, and an unlocked, singly linked list of profiling counters. Senders enter and leave the
// first through their constructor and destructor, while ForEachStatsSender walks it. Scopes add
// elapsed clock time to a counter, which Report later looks up by name.
struct SenderNode {
    int32_t m_nPriority;
    StatsSender* m_pSender;
    SenderNode* m_pPrev;
    SenderNode* m_pNext;
};

// Created on first use. At static destruction the list is emptied and marked dead, so that
// senders destroyed later skip unregistering.
struct SenderList {
    std::mutex m_Lock;
    SenderNode* m_pHead = nullptr;
    SenderNode* m_pTail = nullptr;
    ~SenderList()
    {
        // The guard lets go at the end of this body, before m_Lock itself is destroyed.
        std::lock_guard<std::mutex> lock(m_Lock);
        for (SenderNode* p = m_pHead; p;) {
            SenderNode* pNext = p->m_pNext;
            Delete(p);
            p = pNext;
        }
        m_pHead = m_pTail = nullptr;
        s_bAlive = false;
    }
    static inline bool s_bAlive = false;
};

SenderList& Senders()
{
    static SenderList s_List;
    SenderList::s_bAlive = true;
    return s_List;
}

ProfileCounter* s_pFirstCounter = nullptr;
}  // namespace

StatsSender::StatsSender(int32_t nPriority)
{
    SenderList& list = Senders();
    std::lock_guard<std::mutex> lock(list.m_Lock);
    SenderNode* pNode = New<SenderNode>(SenderNode{nPriority, this, nullptr, nullptr});
    if (!pNode)
        return;  // out of memory: the sender works but is not listed
    // Skipping equal priorities keeps construction order: a new 5 in 1, 5, 9 goes just before the
    // 9.
    SenderNode* pAfter = list.m_pHead;
    while (pAfter && pAfter->m_nPriority <= nPriority)
        pAfter = pAfter->m_pNext;
    // Insert before pAfter (at the tail when null).
    pNode->m_pNext = pAfter;
    pNode->m_pPrev = pAfter ? pAfter->m_pPrev : list.m_pTail;
    (pNode->m_pPrev ? pNode->m_pPrev->m_pNext : list.m_pHead) = pNode;
    (pAfter ? pAfter->m_pPrev : list.m_pTail) = pNode;
}

StatsSender::~StatsSender()
{
    // Tested before calling Senders(), which would set the flag again and return the destroyed
    // list.
    if (!SenderList::s_bAlive)
        return;
    SenderList& list = Senders();
    std::lock_guard<std::mutex> lock(list.m_Lock);
    for (SenderNode* p = list.m_pHead; p; p = p->m_pNext)
        if (p->m_pSender == this) {
            (p->m_pPrev ? p->m_pPrev->m_pNext : list.m_pHead) = p->m_pNext;
            (p->m_pNext ? p->m_pNext->m_pPrev : list.m_pTail) = p->m_pPrev;
            Delete(p);
            return;
        }
}

// The mutex is not recursive, so fn must not construct or destroy a sender.
void ForEachStatsSender(const std::function<void(int32_t, StatsSender*)>& fn)
{
    SenderList& list = Senders();
    std::lock_guard<std::mutex> lock(list.m_Lock);
    for (SenderNode* p = list.m_pHead; p; p = p->m_pNext)
        fn(p->m_nPriority, p->m_pSender);
}

uint32_t GetProfileTime()
{
    static const uint64_t s_uStart = PLAT::GetCounter();
    // The divisor is the number of ticks in 10 microseconds: 100 at 10 MHz.
    return static_cast<uint32_t>((PLAT::GetCounter() - s_uStart) / (PLAT::GetCounterFrequency() / 100000));
}

ProfileCounter::ProfileCounter(const char* szName) : m_szName(szName), m_pNext(s_pFirstCounter)
{
    s_pFirstCounter = this;
}

ProfileCounter::~ProfileCounter()
{
    for (ProfileCounter** pp = &s_pFirstCounter; *pp; pp = &(*pp)->m_pNext)
        if (*pp == this) {
            *pp = m_pNext;
            break;
        }
}

bool ProfileCounter::Report(const char* szName, char* szOut, uint32_t uSize)
{
    for (ProfileCounter* p = s_pFirstCounter; p; p = p->m_pNext) {
        if (strcmp(p->m_szName, szName) != 0)
            continue;
        // 250 units are 2.5 ms; over 5 calls that is 0.5 ms per call.
        double fMs = p->m_uTotal * 0.01;
        double fPerCall = p->m_uCalls ? fMs / p->m_uCalls : 0.0;
        uint32_t uMax = uSize < 200 ? uSize : 200;
        if (uMax)
            snprintf(szOut, uMax, "%s: %0.5f ms in %d calls, %0.5f per call\n", p->m_szName, fMs, int(p->m_uCalls), fPerCall);
        return true;
    }
    return false;
}

void ProfileScope::Begin(ProfileCounter& counter)
{
    m_pCounter = &counter;
    m_uStart = GetProfileTime();
    ++counter.m_nDepth;
}

void ProfileScope::End()
{
    if (!m_pCounter)
        return;
    // Only the outermost scope brings the depth back to 0, so recursion is not counted twice. The
    // unsigned difference stays right across one clock wrap.
    if (--m_pCounter->m_nDepth == 0) {
        m_pCounter->m_uTotal += GetProfileTime() - m_uStart;
        ++m_pCounter->m_uCalls;
    }
    // Makes a second End, such as the destructor's after an explicit one, do nothing.
    m_pCounter = nullptr;
}

}  // namespace TAV
