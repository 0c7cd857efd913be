// The fixed-size item allocator and the guard-checking allocator wrapper.
#include "Tav/Core/crDbgAlloc.h"

#include <cstdio>
#include <cstring>

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"

namespace TAV {

int32_t g_nStatsPools = 0;

// Rounding keeps each item big enough, and aligned, for the free-list pointer stored in it: with
// 8-byte pointers a size of 20 becomes (20 + 7) & ~7 = 24.
FixedSizeAllocator::FixedSizeAllocator(uint32_t uItemSize, uint32_t uItems, const char* szName, int32_t nPriority)
    : StatsSender(nPriority),
      m_uItemSize((uItemSize + sizeof(void*) - 1) & ~uint32_t(sizeof(void*) - 1)),
      m_uTotal(0),
      m_uFree(0),
      m_uLowestFree(0)
{
    snprintf(m_szName, sizeof(m_szName), "%s", szName ? szName : "");
    uint64_t uBytes = uint64_t(m_uItemSize) * uItems;
    // The product is formed in 64 bits, so a request past the 32-bit range is refused instead of
    // wrapping. On failure the counts stay 0 and the list stays empty, which makes Alloc return
    // null.
    m_pBuffer = uBytes <= UINT32_MAX ? MemAlloc(size_t(uBytes)) : nullptr;
    if (!m_pBuffer)
        return;
    m_uTotal = m_uFree = m_uLowestFree = uItems;
    auto* p = static_cast<uint8_t*>(m_pBuffer);
    // Linking from the last item to the first leaves item 0 at the head, so a fresh pool hands out
    // ascending addresses: three items of 24 bytes are linked at offsets 48, 24, 0.
    for (uint32_t i = uItems; i-- > 0;) {
        void* pItem = p + uint64_t(i) * m_uItemSize;
        *static_cast<void**>(pItem) = m_pHead;
        m_pHead = pItem;
    }
}

FixedSizeAllocator::~FixedSizeAllocator()
{
    MemFree(m_pBuffer);
}

void* FixedSizeAllocator::Alloc(uint32_t uSize)
{
    if (uSize > m_uItemSize)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Lock);
    void* p = m_pHead;
    if (!p)
        return nullptr;
    m_pHead = *static_cast<void**>(p);
    // This low-water mark gives Report its maximum: with 10 items and a lowest free count of 3, at
    // most 7 were in use at once.
    if (--m_uFree < m_uLowestFree)
        m_uLowestFree = m_uFree;
    return p;
}

// The item must come from this pool and not already be free, as nothing here checks either. Its
// first bytes are overwritten by the list link, and it is the next one Alloc returns.
void FixedSizeAllocator::Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    *static_cast<void**>(p) = m_pHead;
    m_pHead = p;
    ++m_uFree;
}

bool FixedSizeAllocator::GetInfo(char* szName, uint32_t uSize, uint32_t* pTotal)
{
    if (szName && uSize)
        snprintf(szName, uSize, "%s", m_szName);
    if (pTotal)
        *pTotal = m_uTotal;
    return true;
}

uint32_t FixedSizeAllocator::Report(float, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    if ((nLevel <= 0 && g_nStatsPools == 0) || !uSize)
        return 0;
    int n = snprintf(szBuffer, uSize, "%s: %d/%d (max %d)\n", m_szName, int(m_uTotal - m_uFree), int(m_uTotal),
        int(m_uTotal - m_uLowestFree));
    return n < 0 ? 0 : (uint32_t(n) >= uSize ? uSize : uint32_t(n));
}

// The field order matters: the front guard must stay last, because CheckBlock reads it at 4 bytes
// before the caller's pointer.
struct CDbgAllocator::Head {
    Head* m_pNext;
    Head* m_pPrev;
    uint32_t m_uSize;
    uint8_t m_Unused[12];
    uint64_t m_uSequence;
    uint32_t m_uPad;
    uint32_t m_uFrontGuard;  // directly before the caller's bytes
};


void* CDbgAllocator::Alloc(uint32_t uSize)
{
    static_assert(sizeof(Head) == kHeaderSize);
    // Without this test the addition below could wrap and yield a tiny block for a huge request.
    if (uSize > UINT32_MAX - kOverhead)
        return nullptr;
    // For 100 bytes this asks for 152: the header fills 0 to 47, the caller's bytes 48 to 147, and
    // the back guard 148 to 151.
    auto* pHead = static_cast<Head*>(m_pWrapped->Alloc(uSize + kOverhead));
    if (!pHead)
        return nullptr;
    memset(pHead, 0, sizeof(Head));
    pHead->m_pNext = m_pFirst;
    pHead->m_pPrev = nullptr;
    if (m_pFirst)
        m_pFirst->m_pPrev = pHead;
    m_pFirst = pHead;
    pHead->m_uSize = uSize;
    pHead->m_uSequence = m_uSequence++;
    pHead->m_uFrontGuard = kGuard;
    auto* pUser = reinterpret_cast<uint8_t*>(pHead) + kHeaderSize;
    memset(pUser, 0xCE, uSize);
    // The caller's size need not be a multiple of 4, so the back guard can sit at an unaligned
    // address.
    StoreLE32(pUser + uSize, kGuard);
    m_uLiveBytes += uSize;
    ++m_uLiveBlocks;
    if (m_uLiveBytes > m_uMaxLiveBytes)
        m_uMaxLiveBytes = m_uLiveBytes;
    if (m_uLiveBlocks > m_uMaxLiveBlocks)
        m_uMaxLiveBlocks = m_uLiveBlocks;
    if (uSize > m_uLargest)
        m_uLargest = uSize;
    return pUser;
}

void CDbgAllocator::Free(void* p)
{
    if (!p)
        return;
    auto* pHead = reinterpret_cast<Head*>(static_cast<uint8_t*>(p) - kHeaderSize);
    (pHead->m_pPrev ? pHead->m_pPrev->m_pNext : m_pFirst) = pHead->m_pNext;
    if (pHead->m_pNext)
        pHead->m_pNext->m_pPrev = pHead->m_pPrev;
    // Read the size before the fill below, which wipes the header too.
    uint32_t uSize = pHead->m_uSize;
    memset(pHead, 0xDD, size_t(uSize) + kOverhead);
    m_pWrapped->Free(pHead);
    --m_uLiveBlocks;
    m_uLiveBytes -= uSize;
}

uint32_t CDbgAllocator::GetSize(void* p)
{
    return p ? reinterpret_cast<Head*>(static_cast<uint8_t*>(p) - kHeaderSize)->m_uSize : 0;
}

void CDbgAllocator::BeginLeakCheck()
{
    // Blocks are judged by sequence number, so those allocated before this call are left out of
    // the dump; the end stays open until EndLeakCheck.
    m_uLeakBegin = m_uSequence;
    m_uLeakEnd = ~uint64_t(0);
}

bool CDbgAllocator::CheckBlock(void* p)
{
    if (!p)
        return true;
    const auto* pUser = static_cast<const uint8_t*>(p);
    const auto* pHead = reinterpret_cast<const Head*>(pUser - kHeaderSize);
    // The front guard is tested first, and the stored size is used to find the back guard only if
    // that matches.
    return LoadLE32(pUser - 4) == kGuard && LoadLE32(pUser + pHead->m_uSize) == kGuard;
}

bool CDbgAllocator::CheckHeap()
{
    for (Head* p = m_pFirst; p; p = p->m_pNext)
        if (!CheckBlock(reinterpret_cast<uint8_t*>(p) + kHeaderSize))
            return false;
    return true;
}

void CDbgAllocator::DumpLeaks()
{
    if (m_bDumpSuppressed)
        return;
    for (Head* p = m_pFirst; p; p = p->m_pNext) {
        if (p->m_uSequence < m_uLeakBegin || p->m_uSequence >= m_uLeakEnd)
            continue;
        g_LogMemDbgAlloc.Printf("%llu", static_cast<unsigned long long>(p->m_uSequence));
        const uint8_t* pUser = reinterpret_cast<uint8_t*>(p) + kHeaderSize;
        // At most 32 bytes are shown, in rows of 16 with a gap after the eighth: a 24-byte block
        // gives rows of 16 and 8.
        uint32_t uShown = p->m_uSize < 32 ? p->m_uSize : 32;
        for (uint32_t uLine = 0; uLine < uShown; uLine += 16) {
            char sz[24];
            uint32_t n = 0;
            for (uint32_t i = uLine; i < uShown && i < uLine + 16; ++i) {
                sz[n++] = pUser[i] > 31 ? char(pUser[i]) : '.';
                if (i - uLine == 7)
                    sz[n++] = ' ';
            }
            sz[n] = 0;
            g_LogMemDbgAlloc.Printf("%s", sz);
        }
    }
}

CDbgAllocator::~CDbgAllocator()
{
    // Free unlinks the block it is given, so the head moves on until the list is empty.
    while (m_pFirst)
        Free(reinterpret_cast<uint8_t*>(m_pFirst) + kHeaderSize);
}

}  // namespace TAV
