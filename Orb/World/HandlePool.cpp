// The object handle pool: allocation, release, resolution, binding and persistence of the free chains.
#include "Orb/World/HandlePool.h"

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Persist/crPersistFields.h"

#include <algorithm>

namespace ORB {

// Hands out signed slot indices paired with a generation byte, so that a handle kept after its
// object is gone can be told from the slot's next user. Free slots form one linked chain per sign:
// allocation takes the head of the negative chain, and release appends to the tail of the chain
// the index belongs to. A load rebuilds both chains first and leaves the remaining slots empty,
// and BindSlot then attaches the loaded objects to those.
extern TAV::LogCategory g_LogEntity;

HandlePool* g_pHandlePool = nullptr;

// Splits the pool around index 0, which takes up a position but is never handed out. With 4 async
// handles and a pool size of 10, the indices run from -4 to 5 and map to array positions 0 to 9.
// The minimum of nAsyncHandles + 2 leaves room for index 0 and one positive slot.
HandlePool::HandlePool(int32_t nAsyncHandles, int32_t nPoolSize)
{
    if (nAsyncHandles < 1) {
        g_LogEntity.Printf("HandlePool: AsyncHandles %d raised to 1", nAsyncHandles);
        nAsyncHandles = 1;
    }
    if (nPoolSize < nAsyncHandles + 2) {
        g_LogEntity.Printf("HandlePool: HandlePoolSize %d raised to %d", nPoolSize, nAsyncHandles + 2);
        nPoolSize = nAsyncHandles + 2;
    }
    m_nTotal = nPoolSize;
    m_nNegative = nAsyncHandles;
    m_nMinIndex = -nAsyncHandles;
    m_nMaxIndex = nPoolSize - nAsyncHandles - 1;
    m_Slots.Reset(size_t(nPoolSize));
    m_LinkDeltas.Reset(size_t(nPoolSize));
    m_Generations.Reset(size_t(nPoolSize));
    m_ChainFlips.Reset(size_t(nPoolSize));
    ResetChainEnds();
}

void HandlePool::Reset()
{
    m_Slots.Clear();
    m_LinkDeltas.Clear();
    m_Generations.Clear();
    m_ChainFlips.Clear();
    ResetChainEnds();
}

// Needs the index range to be set already and the arrays to be zero: zero link differences then
// describe two full chains, for a range of -4 to 5 the chains -1 to -4 and 1 to 5.
void HandlePool::ResetChainEnds()
{
    m_nNegHead = -1;
    m_nNegTail = m_nMinIndex;
    m_nPosHead = 1;
    m_nPosTail = m_nMaxIndex;
    m_nUsedNegative = 0;
    m_nUsedPositive = 0;
}

Handle HandlePool::AllocateNegativeSlot(GameObject* pObject)
{
    if (m_nNegHead == 0)
        return 0;
    const int32_t n = m_nNegHead;
    // The link has to be read before SetLink below cuts the slot out of its chain.
    m_nNegHead = Link(n);
    if (m_nNegHead == 0)
        m_nNegTail = 0;
    SetLink(n, 0);
    SetInChain(n, false);
    m_Slots[Pos(n)] = pObject;
    ++m_nUsedNegative;
    // The shift is done unsigned because n is negative. Index -3 with generation 5 gives -768 | 5
    // = -763; HandleIndex shifts that back to -3 and the low byte is 5 again.
    return int32_t(uint32_t(n) << 8) | m_Generations[Pos(n)];
}

// A tail of 0 means an empty chain, so the head is set as well; the two must therefore become 0
// together, as AllocateNegativeSlot sees to.
void HandlePool::Append(int32_t& nHead, int32_t& nTail, int32_t nIndex)
{
    SetLink(nIndex, 0);
    SetInChain(nIndex, true);
    if (nTail == 0)
        nHead = nIndex;
    else
        SetLink(nTail, nIndex);
    nTail = nIndex;
}

void HandlePool::Release(int32_t nIndex)
{
    if (nIndex < m_nMinIndex || nIndex > m_nMaxIndex || nIndex == 0 || InChain(nIndex))
        return;  // a second release would link the slot into its chain twice
    m_Slots[Pos(nIndex)] = nullptr;
    if (nIndex > 0) {
        Append(m_nPosHead, m_nPosTail, nIndex);
        --m_nUsedPositive;
    } else {
        Append(m_nNegHead, m_nNegTail, nIndex);
        --m_nUsedNegative;
    }
    // The bump makes handles given out for the previous object fail Matches.
    ++m_Generations[Pos(nIndex)];  // uint8_t wraps from 255 to 0
}

void HandlePool::ReleaseNegativeSlot(int32_t nIndex)
{
    Release(nIndex);
}

void HandlePool::ReleasePositiveSlot(int32_t nIndex)
{
    Release(nIndex);
}

bool HandlePool::Matches(Handle h) const
{
    const int32_t n = HandleIndex(h);
    return n != 0 && n >= m_nMinIndex && n <= m_nMaxIndex && m_Generations[Pos(n)] == uint8_t(h & 0xFF);
}

// A handle that matches a free slot yields null but keeps its value; a mismatch clears the
// caller's variable, so later calls stop at the index test.
GameObject* HandlePool::Resolve(Handle& h) const
{
    const int32_t n = HandleIndex(h);
    if (n == 0)
        return nullptr;
    if (!Matches(h)) {
        h = 0;
        return nullptr;
    }
    return m_Slots[Pos(n)];
}

void HandlePool::SetGeneration(Handle& h)
{
    const int32_t n = HandleIndex(h);
    if (n == 0)
        return;
    if (n < m_nMinIndex || n > m_nMaxIndex) {
        h = 0;
        return;
    }
    // The handle is the authority here: its generation overwrites the slot's instead of being
    // compared with it.
    m_Generations[Pos(n)] = uint8_t(h & 0xFF);
}

void HandlePool::BindSlot(Handle& h, GameObject* pObject)
{
    // An index out of range comes back as 0, so the test below also keeps Pos within the arrays.
    SetGeneration(h);
    const int32_t n = HandleIndex(h);
    if (n == 0)
        return;
    if (InChain(n) || m_Slots[Pos(n)]) {
        h = 0;
        return;
    }
    m_Slots[Pos(n)] = pObject;
    // Loaded objects' slots were counted as used when the free chains were read.
}

const char* HandlePool::PersistChain(TAV::IPersistStream* pStream, int32_t& nHead, int32_t& nTail, int32_t nCount,
                                     bool bNegative)
{
    if (pStream->IsWriting()) {
        int32_t n = nHead;
        // Walking from the head stores the chain in order, and Append rebuilds it in that order on
        // reading, so slots are reused in the same sequence after a load.
        for (int32_t i = 0; i < nCount && n != 0; ++i) {
            uint8_t uGen = m_Generations[Pos(n)];
            if (const char* szErr = pStream->Persist(n))
                return szErr;
            if (const char* szErr = pStream->Persist(uGen))
                return szErr;
            n = Link(n);
        }
        return nullptr;
    }
    // Entries (index, generation) are taken a run at a time where the stream holds the whole
    // run, one field at a time near its end, so that a short stream fails where it always did.
    constexpr int32_t kEntry = 4 + 1;
    constexpr int32_t kRun = 1024;
    uint8_t aRun[kRun * kEntry];
    for (int32_t i = 0; i < nCount;) {
        // 3000 entries are read as runs of 1024, 1024 and 952. With fewer than 5 bytes left nRun
        // is 0, and the loop below makes one pass that reads straight from the stream and returns
        // its error.
        const int32_t nRun = int32_t(std::min<int64_t>({nCount - i, kRun, pStream->GetBytesLeft() / kEntry}));
        if (nRun > 0)
            if (const char* szErr = pStream->PersistRaw(aRun, uint32_t(nRun * kEntry)))
                return szErr;
        TAV::PersistFieldReader r(aRun, pStream);
        for (int32_t k = 0; k < std::max(nRun, 1); ++k, ++i) {
            int32_t n = 0;
            if (nRun > 0)
                r >> n;
            else if (const char* szErr = pStream->Persist(n))
                return szErr;
            // The range test comes first because InChain indexes an array with n.
            if (n > m_nMaxIndex || n < m_nMinIndex)
                return TAV::FormatError(TAV::g_szErrPersist, "n > m_nMaxIndex || n < m_nMinIndex");
            if (n == 0 || (n < 0) != bNegative || InChain(n))
                return TAV::FormatError(TAV::g_szErrPersist, "free handle slot %d is 0, of the other range or listed twice", n);
            uint8_t uGen = 0;
            if (nRun > 0)
                r >> uGen;
            else if (const char* szErr = pStream->Persist(uGen))
                return szErr;
            m_Generations[Pos(n)] = uGen;
            Append(nHead, nTail, n);
        }
    }
    return nullptr;
}

// The pool's sizes are not in the record: each chain's length is the size of its side less the
// used count, so 4 negative slots with 1 used means 3 entries. The pool that reads must therefore
// have the sizes of the one that wrote.
const char* HandlePool::Persist(TAV::IPersistStream* pStream)
{
    if (const char* szErr = pStream->Persist(m_nUsedNegative))
        return szErr;
    if (const char* szErr = pStream->Persist(m_nUsedPositive))
        return szErr;
    if (!pStream->IsWriting()) {
        if (m_nUsedNegative < 0 || m_nUsedNegative > m_nNegative || m_nUsedPositive < 0 ||
            m_nUsedPositive > m_nMaxIndex)
            return TAV::FormatError(TAV::g_szErrPersist, "used handle counts %d / %d out of range", m_nUsedNegative,
                                    m_nUsedPositive);
        // Append starts a new chain only when the tail is 0, so the ends left from before the load
        // must go.
        m_nNegHead = m_nNegTail = m_nPosHead = m_nPosTail = 0;
        // Every slot starts outside the chains and empty; live objects bind theirs as they load.
        for (int32_t i = m_nMinIndex; i <= m_nMaxIndex; ++i) {
            SetInChain(i, false);
            m_Slots[Pos(i)] = nullptr;
            SetLink(i, 0);
        }
    }
    if (const char* szErr = PersistChain(pStream, m_nNegHead, m_nNegTail, m_nNegative - m_nUsedNegative, true))
        return szErr;
    return PersistChain(pStream, m_nPosHead, m_nPosTail, m_nMaxIndex - m_nUsedPositive, false);
}

void CreateHandlePool(int32_t nAsyncHandles, int32_t nPoolSize)
{
    delete g_pHandlePool;
    g_pHandlePool = new HandlePool(nAsyncHandles, nPoolSize);
}

void ResetHandlePool()
{
    if (g_pHandlePool)
        g_pHandlePool->Reset();
}

void DestroyHandlePool()
{
    delete g_pHandlePool;
    g_pHandlePool = nullptr;
}

// Without a pool h keeps its value, while Resolve would clear a stale one.
GameObject* ResolveHandle(Handle& h)
{
    return g_pHandlePool ? g_pHandlePool->Resolve(h) : nullptr;
}

}  // namespace ORB
