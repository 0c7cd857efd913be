// Each thread's stack of scope names and the process-wide list of those stacks.
#include "Tav/Core/crScopeStack.h"

#include "Platform/PlatformThread.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crOS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace TAV {

namespace {
thread_local ScopeStack* t_pStack = nullptr;
// Newest first. A new stack is linked with a compare-and-swap so that threads starting at the
// same moment never lose one another; stacks are never unlinked.
std::atomic<ScopeStack*> g_pStacks{nullptr};
}  // namespace

ScopeStack* ScopeStack::Get()
{
    if (ScopeStack* p = t_pStack)
        return p;
    void* pMem = MemAlloc(sizeof(ScopeStack));
    if (!pMem)
        return nullptr;
    auto* pStack = ::new (pMem) ScopeStack();
    pStack->m_uThreadId = PLAT::GetCurrentThreadId();
    ScopeStack* pHead = g_pStacks.load(std::memory_order_relaxed);
    do {
        pStack->m_pNext = pHead;
    } while (!g_pStacks.compare_exchange_weak(pHead, pStack, std::memory_order_release,
                                              std::memory_order_relaxed));
    t_pStack = pStack;
    return pStack;
}

int ScopeStack::Push(const char* szName)
{
    int nDepth = m_nDepth.load(std::memory_order_relaxed);
    if (nDepth >= kMaxDepth)
        return -1;
    m_names[nDepth] = szName;
    m_nDepth.store(nDepth + 1, std::memory_order_release);
    if (nDepth == 0)
        SetThreadName(szName);
    return nDepth;
}

void ScopeStack::Pop(int nDepth)
{
    if (nDepth >= 0 && nDepth < kMaxDepth)
        m_nDepth.store(nDepth, std::memory_order_release);
}

ScopeStack* ScopeStack::Find(uint32_t uThreadId)
{
    if (!uThreadId)
        return t_pStack;
    for (ScopeStack* p = g_pStacks.load(std::memory_order_acquire); p; p = p->m_pNext) {
        if (p->m_uThreadId == uThreadId)
            return p;
    }
    return nullptr;
}

const char* ScopeStack::GetThreadName(uint32_t uThreadId)
{
    ScopeStack* p = Find(uThreadId);
    const char* szName = p ? p->GetName(0) : nullptr;
    return szName ? szName : "";
}

void ScopeStack::Format(char* szOut, uint32_t uSize) const
{
    if (!uSize)
        return;
    szOut[0] = 0;
    uint32_t uLen = 0;
    int nDepth = GetDepth();
    for (int i = 0; i < nDepth; ++i) {
        const char* szName = m_names[i] ? m_names[i] : "";
        uint32_t uNameLen = uint32_t(strlen(szName));
        if (uLen + uNameLen + 5 > uSize)
            break;
        if (i > 0) {
            memcpy(szOut + uLen, " :: ", 4);
            uLen += 4;
        }
        memcpy(szOut + uLen, szName, uNameLen);
        uLen += uNameLen;
        szOut[uLen] = 0;
    }
}

void ScopeStack::FormatAll(char* szOut, uint32_t uSize)
{
    if (!uSize)
        return;
    szOut[0] = 0;
    // The list runs newest first; the text runs oldest first.
    ScopeStack* stacks[1024];
    int nCount = 0;
    for (ScopeStack* p = g_pStacks.load(std::memory_order_acquire); p && nCount < 1024; p = p->m_pNext)
        stacks[nCount++] = p;
    uint32_t uLen = 0;
    char szLine[4096];
    for (int i = nCount - 1; i >= 0; --i) {
        stacks[i]->Format(szLine, sizeof(szLine));
        int n = snprintf(szOut + uLen, uSize - uLen, "%s%s", uLen ? "\n" : "", szLine);
        if (n < 0 || uint32_t(n) >= uSize - uLen) {
            szOut[uLen] = 0;  // a stack that does not fit whole is left out
            break;
        }
        uLen += uint32_t(n);
    }
}

FormattedScope::FormattedScope(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    vsnprintf(m_szName, sizeof(m_szName), szFormat, args);
    va_end(args);
    // Formatted first, so that a thread's first scope names the thread with the whole text.
    m_nDepth = ScopeStack::Get()->Push(m_szName);
}

}  // namespace TAV
