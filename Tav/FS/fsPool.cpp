// The block pool: header, allocation table, free-span list and the growable inner blocks.
#include "Tav/FS/fsPool.h"

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Keeps many growable blocks inside one host block, each as a list of spans that may lie anywhere
// in it. An opened block works on its own copy of its table entry: reads and writes go straight to
// the host, while SetSize takes spans from the pool or returns them. Bookkeeping reaches the host
// in steps: a block's Flush puts its spans into the in-memory table, then the pool's Flush writes
// table, free list and header in that order, since each step can change what the next one stores.
// A block not yet flushed is therefore missing from what the pool's Flush saves.
static_assert(std::endian::native == std::endian::little, "pool files are little-endian");

namespace TAV {

namespace {

const uint32_t kMagic = 0x4C555042;  // "BPUL"
// Spare bytes taken beyond the requested size when a block grows, so that a run of small appends
// does not allocate each time.
const uint32_t kGrowth = 1024;
// Seven 32-bit words: magic, end of the span slots that follow the header, slots per block, first
// free handle, offset and count of the free-span list, root handle. The table's own span slots
// come right after, 8 bytes each.
const uint32_t kHeaderSize = 28;
// More slots per block than any pool file needs; a larger count in a header is corrupt.
const uint32_t kMaxSlots = 256;

} // namespace

// An inner block: its bytes are the concatenation of its spans in the host block.
class CBlockPool::Block : public IBlock
{
public:
    Block(CBlockPool* pPool, uint32_t uHandle, bool bCounted)
        : m_uHandle(uHandle), m_pPool(pPool), m_uSlots(pPool->Slots()), m_Spans(m_uSlots, Span{0, 0})
    {
        // A counted block keeps the pool alive until it has been destroyed. The table must not be
        // counted: the pool deletes it in its destructor, which a reference held by the table
        // would keep from ever running.
        if (bCounted)
            m_pPoolRef = pPool;
    }
    // The body runs before m_pPoolRef is released, so the entry is in the pool's table before the
    // pool itself can go. A destructor cannot return the error, so it is logged.
    ~Block() override
    {
        if (const char* szErr = Flush())
            g_LogSystem.Printf("Tav/fsPool: flushing block %u failed: %s %s", m_uHandle, szErr,
                               GetThreadErrorText() ? GetThreadErrorText() : "");
    }

    const char* Init(const Span* pSpans, uint32_t uUsed, uint32_t uSize)
    {
        std::copy(pSpans, pSpans + m_uSlots, m_Spans.begin());
        m_uUsed = uUsed;
        // An entry stores no size: the size is the sum of the span lengths, so a freshly loaded
        // block has no slack.
        m_uSize = m_uCapacity = uSize;
        return nullptr;
    }

    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override
    {
        return Transfer(uOffset, pBuffer, uCount, false);
    }
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override
    {
        return Transfer(uOffset, const_cast<void*>(pBuffer), uCount, true);
    }
    uint32_t GetSize() override { return m_uSize; }
    const char* SetSize(uint32_t uSize) override;
    const char* Flush() override;
    // The bytes are contiguous in the host only when there is exactly one span; an empty or split
    // block gives null, as does a host without a data pointer. The pointer is of no use once
    // SetSize has moved or released the span.
    void* GetData() override
    {
        if (m_uUsed != 1)
            return nullptr;
        uint8_t* pHost = static_cast<uint8_t*>(m_pPool->Host()->GetData());
        return pHost ? pHost + m_Spans[0].uOffset : nullptr;
    }
    void OnFinalRelease() override { m_pPool->Unlink(this); }

    uint32_t m_uHandle;

protected:
    const char* Transfer(uint32_t uOffset, void* pBuffer, uint32_t uCount, bool bWrite);
    const char* TrimSlack();
    bool TryExtend(uint32_t uNewSize);
    const char* AddSpan(uint32_t uNewSize);
    const char* MergeSpans(bool& bMerged);
    const char* RelocateLast(uint32_t uNewSize);
    void RemoveRecord(uint32_t uIndex);

    CBlockPool* m_pPool;
    RefPtr<CBlockPool> m_pPoolRef;
    uint32_t m_uSlots;
    // Used spans come first, in the order of the block's bytes; the unused slots behind them stay
    // {0, 0}, which marks the end of the list when the entry is read back.
    std::vector<Span> m_Spans;
    uint32_t m_uUsed = 0;
    bool m_bDirty = false;
    uint32_t m_uSize = 0;
    // Sum of all span lengths. The excess over m_uSize is slack and always lies at the end of the
    // last span; Flush gives it back.
    uint32_t m_uCapacity = 0;
};

// Handle 0: the table of entries, mirrored whole in memory.
class CBlockPool::FAT : public CBlockPool::Block
{
public:
    explicit FAT(CBlockPool* pPool) : Block(pPool, 0, false) {}
    // FlushTable must run here, while the mirror still exists: the base destructor can only call
    // Block::Flush, which writes no entry for handle 0.
    ~FAT() override
    {
        if (const char* szErr = FlushTable())
            g_LogSystem.Printf("Tav/fsPool: flushing the allocation table failed: %s %s", szErr,
                               GetThreadErrorText() ? GetThreadErrorText() : "");
        m_bDirty = false;  // the table's spans were written by FlushTable
    }
    const char* FlushTable();

    std::vector<uint8_t> m_Copy;
    bool m_bCopyDirty = false;
    // Head of the chain of deleted handles; 0xFFFFFFFF means none in memory, while the header
    // stores 0 for that.
    uint32_t m_uFreeHead = 0xFFFFFFFF;
};

// ---- blocks ----

const char* CBlockPool::Block::Transfer(uint32_t uOffset, void* pBuffer, uint32_t uCount, bool bWrite)
{
    // Comparing with the remainder instead of adding offset and count keeps a huge count from
    // wrapping past the check. The limit is the size, so slack can be neither read nor written.
    if (uOffset > m_uSize || uCount > m_uSize - uOffset)
        return FormatError(g_szErrPool, "block boundaries check");
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    uint32_t uStart = 0;
    for (uint32_t i = 0; i < m_uUsed && uCount; ++i) {
        const Span& span = m_Spans[i];
        // uStart is the block offset at which span i begins. With spans of 100 and 50 bytes, 20
        // bytes at offset 90 become 10 bytes at 90 of the first span and 10 at 0 of the second. If
        // a later piece fails, the earlier ones have already been transferred.
        if (uOffset >= uStart + span.uLength) {
            uStart += span.uLength;
            continue;
        }
        uint32_t uIn = uOffset - uStart;
        uint32_t uPiece = std::min(uCount, span.uLength - uIn);
        const char* szErr = bWrite ? m_pPool->Host()->Write(span.uOffset + uIn, p, uPiece)
                                   : m_pPool->Host()->Read(span.uOffset + uIn, p, uPiece);
        if (szErr)
            return szErr;
        p += uPiece;
        uOffset += uPiece;
        uCount -= uPiece;
        uStart += span.uLength;
    }
    return nullptr;
}

const char* CBlockPool::Block::TrimSlack()
{
    if (m_uCapacity <= m_uSize || !m_uUsed)
        return nullptr;
    // The cut stays within the last span, because SetSize drops every trailing span that would
    // consist of slack alone.
    Span& last = m_Spans[m_uUsed - 1];
    uint32_t uCut = m_uCapacity - m_uSize;
    if (const char* szErr = m_pPool->ReleaseSpan(last.uOffset + last.uLength - uCut, uCut))
        return szErr;
    last.uLength -= uCut;
    m_uCapacity = m_uSize;
    if (!last.uLength) {
        last = Span{0, 0};
        --m_uUsed;
    }
    return nullptr;
}

const char* CBlockPool::Block::SetSize(uint32_t uNewSize)
{
    if (uNewSize == m_uSize)
        return nullptr;
    m_bDirty = true;
    // Covers shrinking and also growth into the slack, which needs no allocation.
    if (uNewSize <= m_uCapacity) {
        // Releases whole spans from the end while the new size does without them. For size 0 this
        // releases all of them and the capacity drops to 0, so the code below cannot index an
        // empty list.
        while (m_uUsed && m_Spans[m_uUsed - 1].uLength <= m_uCapacity - uNewSize) {
            Span& last = m_Spans[m_uUsed - 1];
            if (const char* szErr = m_pPool->ReleaseSpan(last.uOffset, last.uLength))
                return szErr;
            m_uCapacity -= last.uLength;
            last = Span{0, 0};
            --m_uUsed;
        }
        // Slack up to 2048 bytes is kept, so that small changes of size do not release and take
        // space in turn. Beyond that it is cut to 1024: with one span of 6024 bytes, a new size of
        // 1000 releases 4000 and keeps 2024.
        if (m_uCapacity - uNewSize > 2 * kGrowth) {
            Span& last = m_Spans[m_uUsed - 1];
            uint32_t uCut = m_uCapacity - kGrowth - uNewSize;
            if (const char* szErr = m_pPool->ReleaseSpan(last.uOffset + last.uLength - uCut, uCut))
                return szErr;
            last.uLength -= uCut;
            m_uCapacity -= uCut;
        }
        m_uSize = uNewSize;
        return nullptr;
    }
    // The capacity may reach the new size plus kGrowth and must still fit in 32 bits; the sums in
    // the functions called below rely on this.
    if (uint64_t(uNewSize) + kGrowth > 0xFFFFFFFFull)
        return FormatError(g_szErrPool, "overflow");
    // From cheapest to dearest: lengthen the last span where it is, add a span in a free slot,
    // free a slot by joining two spans, and at last move the final span's data to a larger place.
    if (TryExtend(uNewSize))
        return nullptr;
    if (m_uUsed < m_uSlots)
        return AddSpan(uNewSize);
    bool bMerged = false;
    if (const char* szErr = MergeSpans(bMerged))
        return szErr;
    if (bMerged) {
        if (TryExtend(uNewSize))
            return nullptr;
        return AddSpan(uNewSize);
    }
    return RelocateLast(uNewSize);
}

bool CBlockPool::Block::TryExtend(uint32_t uNewSize)
{
    if (!m_uUsed)
        return false;
    // Slack counts towards the growth, so only the bytes beyond the capacity are needed.
    uint32_t uNeed = uNewSize - m_uCapacity;
    Span& last = m_Spans[m_uUsed - 1];
    bool bUnlimited = false;
    uint32_t uFree = m_pPool->FreeAt(last.uOffset + last.uLength, bUnlimited);
    if (!bUnlimited && uFree < uNeed)
        return false;
    // Takes the growth reserve too, or as much of it as the gap offers. With capacity 2000, new
    // size 2500 and 900 free bytes behind the span, 500 are needed and all 900 are taken, giving
    // capacity 2900.
    uint32_t uTake = bUnlimited ? kGrowth + uNeed : std::min(kGrowth + uNeed, uFree);
    if (m_pPool->AllocSpanAt(last.uOffset + last.uLength, uTake))
        return false;
    last.uLength += uTake;
    m_uCapacity += uTake;
    m_uSize = uNewSize;
    return true;
}

const char* CBlockPool::Block::AddSpan(uint32_t uNewSize)
{
    // Slack must go before another span follows, since Transfer counts the full length of every
    // earlier span as data. Afterwards capacity equals size, so the new span needs just the growth
    // plus the reserve: from size 3000 to 5000 it is 3024 bytes long.
    if (const char* szErr = TrimSlack())
        return szErr;
    uint32_t uLen = uNewSize - m_uSize + kGrowth, uOffset = 0;
    if (const char* szErr = m_pPool->AllocSpan(uLen, uOffset))
        return szErr;
    m_Spans[m_uUsed++] = Span{uOffset, uLen};
    m_uSize = uNewSize;
    m_uCapacity = uNewSize + kGrowth;
    return nullptr;
}

void CBlockPool::Block::RemoveRecord(uint32_t uIndex)
{
    // Closes the gap by shifting, since the order of the records is the order of the block's
    // bytes.
    for (uint32_t i = uIndex; i + 1 < m_uUsed; ++i)
        m_Spans[i] = m_Spans[i + 1];
    m_Spans[--m_uUsed] = Span{0, 0};
}

// Joins two spans to free a slot, moving as little data as it can; bMerged tells whether it did.
const char* CBlockPool::Block::MergeSpans(bool& bMerged)
{
    bMerged = false;
    uint32_t uLast = m_uUsed - 1;
    // Bytes of a span that hold data; only the last one can contain slack, which need not be
    // moved.
    auto DataSize = [&](uint32_t i) { return i == uLast ? m_Spans[i].uLength - (m_uCapacity - m_uSize) : m_Spans[i].uLength; };
    uint32_t uL0 = DataSize(uLast);
    int nPair = -1;
    uint64_t uPairSum = 0;
    // Looks for the cheapest neighbouring pair before the last span whose joint copy costs less
    // than moving the last span's data, which is what RelocateLast would do instead.
    for (uint32_t j = 0; j + 1 < uLast; ++j) {
        uint64_t uSum = uint64_t(m_Spans[j].uLength) + m_Spans[j + 1].uLength;
        if (uSum < uL0 && (nPair < 0 || uSum < uPairSum)) {
            nPair = int(j);
            uPairSum = uSum;
        }
    }
    // A single span is worth moving only if that costs no more than the best alternative. For data
    // sizes 4000, 100, 300 and 900 the pair 100+300 wins with 400, so 100 and then 300 are tried
    // alone before the pair is copied.
    uint64_t uLimit = nPair >= 0 ? uPairSum : uL0;
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < m_uUsed; ++i)
        if (DataSize(i) <= uLimit)
            candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](uint32_t a, uint32_t b) { return DataSize(a) < DataSize(b); });
    IBlock* pHost = m_pPool->Host();
    for (uint32_t c : candidates) {
        Span cand = m_Spans[c];
        uint32_t uL = DataSize(c);
        // First choice: append the candidate's data to the span before it, if the space right
        // behind that span is free.
        if (c > 0 && uL) {
            Span& prev = m_Spans[c - 1];
            uint32_t uE = prev.uOffset + prev.uLength;
            // When the gap is shorter than the data, the data slides down over its own old bytes
            // and only the gap has to be allocated. If the previous span ends at 1000 and the
            // candidate holds 500 bytes at 1300, 300 are allocated, the data lands at 1000 to
            // 1500, and 1500 to 1800 is released.
            bool bOverlap = uE < cand.uOffset && cand.uOffset < uint64_t(uE) + uL;
            uint32_t uW = bOverlap ? cand.uOffset - uE : uL;
            if (!m_pPool->AllocSpanAt(uE, uW)) {
                if (const char* szErr = pHost->Move(uE, cand.uOffset, uL)) {
                    m_pPool->ReleaseSpan(uE, uW);
                    return szErr;
                }
                prev.uLength += uL;
                // The candidate's bytes that the grown previous span now covers stay in use.
                uint32_t uKeepEnd = bOverlap ? uE + uL : cand.uOffset;
                uint32_t uCandEnd = cand.uOffset + cand.uLength;
                if (uCandEnd > uKeepEnd)
                    if (const char* szErr = m_pPool->ReleaseSpan(uKeepEnd, uCandEnd - uKeepEnd))
                        return szErr;
                // The last span's slack was not moved but released with its old place, so the
                // capacity falls to the size.
                if (c == uLast)
                    m_uCapacity = m_uSize;
                RemoveRecord(c);
                bMerged = true;
                return nullptr;
            }
        }
        // Second choice: put the data directly in front of the next span. AllocSpanAt accepts only
        // the start of a free span, so the gap there must be exactly as long as the data. The
        // offset test keeps the subtraction from wrapping.
        if (c < uLast && uL && m_Spans[c + 1].uOffset >= uL) {
            Span& next = m_Spans[c + 1];
            uint32_t uAt = next.uOffset - uL;
            if (!m_pPool->AllocSpanAt(uAt, uL)) {
                if (const char* szErr = pHost->Move(uAt, cand.uOffset, uL)) {
                    m_pPool->ReleaseSpan(uAt, uL);
                    return szErr;
                }
                next.uOffset = uAt;
                next.uLength += uL;
                RemoveRecord(c);
                bMerged = true;
                return m_pPool->ReleaseSpan(cand.uOffset, cand.uLength);
            }
        }
    }
    // Without a pair nothing has changed, and the caller falls back to RelocateLast.
    if (nPair < 0)
        return nullptr;
    Span a = m_Spans[nPair], b = m_Spans[nPair + 1];
    uint32_t uOffset = 0;
    if (const char* szErr = m_pPool->AllocSpan(uint32_t(uPairSum), uOffset))
        return szErr;
    // Both parts are copied before any record changes, so a failed move only has to return the new
    // span.
    const char* szErr = pHost->Move(uOffset, a.uOffset, a.uLength);
    if (!szErr)
        szErr = pHost->Move(uOffset + a.uLength, b.uOffset, b.uLength);
    if (szErr) {
        m_pPool->ReleaseSpan(uOffset, uint32_t(uPairSum));
        return szErr;
    }
    // The records are switched over before the old places are released, because released space may
    // be reused or cut off the host at once.
    m_Spans[nPair] = Span{uOffset, uint32_t(uPairSum)};
    RemoveRecord(uint32_t(nPair) + 1);
    bMerged = true;
    if ((szErr = m_pPool->ReleaseSpan(a.uOffset, a.uLength)))
        return szErr;
    return m_pPool->ReleaseSpan(b.uOffset, b.uLength);
}

// Every slot is taken: move the last span's data to a new span big enough for the growth.
const char* CBlockPool::Block::RelocateLast(uint32_t uNewSize)
{
    Span& last = m_Spans[m_uUsed - 1];
    uint32_t uData = last.uLength - (m_uCapacity - m_uSize);
    // Room for the data, the growth and the reserve. With 700 data bytes in the last span and a
    // size going from 5000 to 6000, this is 700 + 1000 + 1024 = 2724.
    uint64_t uLen64 = uint64_t(uData) + (uNewSize - m_uSize) + kGrowth;
    if (uLen64 > 0xFFFFFFFFull)
        return FormatError(g_szErrPool, "overflow");
    uint32_t uOffset = 0;
    if (const char* szErr = m_pPool->AllocSpan(uint32_t(uLen64), uOffset))
        return szErr;
    // The old span stays allocated until the copy has succeeded, so a failure leaves the block as
    // it was.
    if (const char* szErr = m_pPool->Host()->Move(uOffset, last.uOffset, uData)) {
        m_pPool->ReleaseSpan(uOffset, uint32_t(uLen64));
        return szErr;
    }
    Span old = last;
    last = Span{uOffset, uint32_t(uLen64)};
    m_uSize = uNewSize;
    m_uCapacity = uNewSize + kGrowth;
    return m_pPool->ReleaseSpan(old.uOffset, old.uLength);
}

const char* CBlockPool::Block::Flush()
{
    // Slack must be released before the spans are stored: the size is recomputed from their
    // lengths, so slack would come back as data.
    if (const char* szErr = TrimSlack())
        return szErr;
    // Handle 0 has no entry in the table; FlushTable stores its spans behind the header.
    if (!m_bDirty || !m_uHandle)
        return nullptr;
    // This changes only the table in memory; the host receives it with the pool's Flush.
    if (const char* szErr = m_pPool->WriteEntry(m_uHandle, m_Spans.data()))
        return szErr;
    m_bDirty = false;
    return nullptr;
}

const char* CBlockPool::FAT::FlushTable()
{
    if (!m_bCopyDirty)
        return nullptr;
    uint32_t uSize = uint32_t(m_Copy.size());
    // The mirror grows with each new handle; only here does its block in the host follow. This may
    // allocate or release spans, so the free list must be saved after the table.
    if (const char* szErr = SetSize(uSize))
        return szErr;
    if (uSize)
        if (const char* szErr = Write(0, m_Copy.data(), uSize))
            return szErr;
    // As for other blocks, the stored spans must add up to the exact table size, so they are
    // written only after trimming.
    if (const char* szErr = TrimSlack())
        return szErr;
    if (const char* szErr = m_pPool->Host()->Write(kHeaderSize, m_Spans.data(), m_uSlots * 8))
        return szErr;
    m_bDirty = false;
    m_bCopyDirty = false;
    uint32_t uHead = m_uFreeHead == 0xFFFFFFFF ? 0 : m_uFreeHead;
    if (m_pPool->m_Header[3] != uHead) {
        m_pPool->m_Header[3] = uHead;
        m_pPool->m_bHeaderDirty = true;
    }
    return nullptr;
}

// ---- the pool ----

CBlockPool::CBlockPool() = default;

CBlockPool::~CBlockPool()
{
    // A pool whose Open failed has m_bOpened unset and must not write its half-loaded state over
    // the host.
    if (m_bOpened)
        if (const char* szErr = Flush())
            g_LogSystem.Printf("Tav/fsPool: flushing the pool failed: %s %s", szErr,
                               GetThreadErrorText() ? GetThreadErrorText() : "");
    delete m_pFAT;
}

const char* CBlockPool::Create(RefPtr<IBlock> pHost, uint32_t uSlots)
{
    // The zeros stand for no free handle, no free spans, no root and an empty table. With 8 slots
    // the image is 23 words, 92 bytes, and data begins at 92.
    std::vector<uint32_t> image(7 + 2 * uSlots, 0);
    image[0] = kMagic;
    image[1] = kHeaderSize + 8 * uSlots;
    image[2] = uSlots;
    uint32_t uBytes = uint32_t(image.size() * 4);
    if (const char* szErr = pHost->SetSize(uBytes))
        return szErr;
    if (const char* szErr = pHost->Write(0, image.data(), uBytes))
        return szErr;
    return Open(pHost);
}

const char* CBlockPool::Open(RefPtr<IBlock> pHost)
{
    uint32_t uHostSize = pHost->GetSize();
    if (uHostSize < kHeaderSize)
        return FormatError(g_szErrInvalidFormat, "Invalid blockpool");
    if (const char* szErr = pHost->Read(0, m_Header, kHeaderSize))
        return szErr;
    if (m_Header[0] != kMagic)
        return FormatError(g_szErrInvalidFormat, "Invalid blockpool");
    uint32_t uSlots = m_Header[2];
    // The upper limit is tested first, so the product that follows cannot overflow.
    if (!uSlots || uSlots > kMaxSlots || kHeaderSize + 8 * uSlots > uHostSize)
        return FormatError(g_szErrInvalidFormat, "blockpool has %u span slots", uSlots);
    m_pHost = pHost;
    // The free list must be loaded before any span is checked, since CheckSpans compares with
    // m_Free and m_uUsedEnd.
    if (const char* szErr = LoadFreeList())
        return szErr;

    FAT* pFAT = new FAT(this);
    m_pFAT = pFAT;
    std::vector<Span> spans(uSlots);
    if (const char* szErr = pHost->Read(kHeaderSize, spans.data(), 8 * uSlots))
        return szErr;
    uint32_t uUsed = 0, uSize = 0;
    if (const char* szErr = CheckSpans(spans.data(), uUsed, uSize))
        return szErr;
    // The table must consist of whole entries, each with one span record of 8 bytes per slot.
    if (uSize % (8 * uSlots))
        return FormatError(g_szErrInvalidFormat, "allocation table of %u bytes", uSize);
    pFAT->Init(spans.data(), uUsed, uSize);
    pFAT->m_uFreeHead = m_Header[3] ? m_Header[3] : 0xFFFFFFFF;
    pFAT->m_Copy.resize(uSize);
    if (uSize)
        if (const char* szErr = pFAT->Read(0, pFAT->m_Copy.data(), uSize))
            return szErr;
    // Needs the mirror just read, because it goes through the spans of every entry.
    if (const char* szErr = CheckSpanOverlaps(spans.data(), uUsed))
        return szErr;
    m_bOpened = true;
    return nullptr;
}

const char* CBlockPool::CheckSpans(const Span* pSpans, uint32_t& uUsed, uint32_t& uSize) const
{
    uint32_t uDataStart = kHeaderSize + 8 * Slots();
    uint64_t uSum = 0;
    uUsed = 0;
    // The first zero length ends the list; slots behind it are ignored.
    for (uint32_t i = 0; i < Slots() && pSpans[i].uLength; ++i) {
        const Span& s = pSpans[i];
        if (s.uOffset < uDataStart || uint64_t(s.uOffset) + s.uLength > m_uUsedEnd)
            return FormatError(g_szErrInvalidFormat, "span %u+%u outside the pool", s.uOffset, s.uLength);
        // A used span lying over free space would be handed out a second time.
        auto it = std::lower_bound(m_Free.begin(), m_Free.end(), s.uOffset + s.uLength,
                                   [](const Span& f, uint32_t u) { return f.uOffset < u; });
        // The free spans are sorted and disjoint, so only the last one starting before this span's
        // end can reach into it. With free space 100+50, a span 140+20 is refused because 150 lies
        // beyond 140.
        if (it != m_Free.begin() && uint64_t((it - 1)->uOffset) + (it - 1)->uLength > s.uOffset)
            return FormatError(g_szErrInvalidFormat, "span %u+%u overlaps free space", s.uOffset, s.uLength);
        uSum += s.uLength;
        ++uUsed;
    }
    // Leaves room for the growth reserve on top of any size that is accepted.
    if (uSum > 0xFFFFFFFFull - kGrowth)
        return FormatError(g_szErrInvalidFormat, "block of %llu bytes", (unsigned long long)uSum);
    uSize = uint32_t(uSum);
    return nullptr;
}

const char* CBlockPool::CheckSpanOverlaps(const Span* pFATSpans, uint32_t uFATSpans) const
{
    // Two blocks sharing bytes would overwrite each other; one sorted pass over every used span
    // finds that before any block is opened.
    std::vector<Span> used(pFATSpans, pFATSpans + uFATSpans);
    const std::vector<uint8_t>& table = m_pFAT->m_Copy;
    uint32_t uEntry = 8 * Slots();
    for (size_t uStart = 0; uStart + uEntry <= table.size(); uStart += uEntry) {
        for (uint32_t i = 0; i < Slots(); ++i) {
            Span s;
            std::memcpy(&s, table.data() + uStart + 8 * i, sizeof s);
            // A deleted entry has length 0 in its first slot, so its link to the next free handle
            // is not taken for a span.
            if (!s.uLength)
                break;
            used.push_back(s);
        }
    }
    std::sort(used.begin(), used.end(), [](const Span& a, const Span& b) { return a.uOffset < b.uOffset; });
    // After sorting by offset, comparing neighbours is enough: if any two spans overlap, some
    // neighbouring pair does too.
    for (size_t i = 1; i < used.size(); ++i) {
        const Span& prev = used[i - 1];
        if (uint64_t(prev.uOffset) + prev.uLength > used[i].uOffset)
            return FormatError(g_szErrInvalidFormat, "span %u+%u overlaps span %u+%u", used[i].uOffset,
                               used[i].uLength, prev.uOffset, prev.uLength);
    }
    return nullptr;
}

const char* CBlockPool::LoadFreeList()
{
    uint32_t uHostSize = m_pHost->GetSize();
    uint32_t uCount = m_Header[5], uOffset = m_Header[4];
    uint32_t uDataStart = kHeaderSize + 8 * Slots();
    // The list has to fit in the host before m_Free is sized by its count, so a damaged count
    // cannot cause a huge allocation.
    if (uint64_t(uCount) * 8 + uOffset > uHostSize || (uCount && uOffset < uDataStart))
        return FormatError(g_szErrInvalidFormat, "free-span list %u x %u outside the pool", uOffset, uCount);
    m_uUsedEnd = uHostSize;
    // A list stored at the very end is not part of the used area, which then ends where the list
    // begins: 3 entries at 976 in a host of 1000 bytes give a used end of 976. Otherwise the list
    // lies within a free span and the used area is the whole host.
    if (uCount && uOffset + 8 * uCount == uHostSize)
        m_uUsedEnd = uOffset;
    m_Free.resize(uCount);
    if (uCount)
        if (const char* szErr = m_pHost->Read(uOffset, m_Free.data(), 8 * uCount))
            return szErr;
    uint64_t uPrevEnd = uDataStart;
    for (size_t i = 0; i < m_Free.size(); ++i) {
        const Span& s = m_Free[i];
        // Enforces what the binary searches rely on: free spans are non-empty, ascending and
        // disjoint.
        if (!s.uLength || s.uOffset < uPrevEnd || uint64_t(s.uOffset) + s.uLength > m_uUsedEnd)
            return FormatError(g_szErrInvalidFormat, "free span %u+%u out of order or outside the pool",
                               s.uOffset, s.uLength);
        uPrevEnd = uint64_t(s.uOffset) + s.uLength;
    }
    return nullptr;
}

const char* CBlockPool::SaveFreeList()
{
    if (!m_bFreeDirty)
        return nullptr;
    uint32_t uCount = uint32_t(m_Free.size()), uBytes = 8 * uCount, uOffset = 0;
    if (uCount) {
        // Free space may hold the list, since no block uses those bytes; the span still counts as
        // free. Any allocation or release marks the list dirty, so it is written anew after its
        // place may have been overwritten.
        auto it = std::find_if(m_Free.begin(), m_Free.end(), [&](const Span& s) { return s.uLength >= uBytes; });
        if (it != m_Free.end()) {
            uOffset = it->uOffset;
            if (m_pHost->GetSize() > m_uUsedEnd)
                if (const char* szErr = m_pHost->SetSize(m_uUsedEnd))
                    return szErr;
        } else {
            // No free span is long enough, so the list goes behind the used area without moving
            // m_uUsedEnd; the next growth there may overwrite it.
            uOffset = m_uUsedEnd;
            if (uint64_t(m_uUsedEnd) + uBytes > 0xFFFFFFFFull)
                return FormatError(g_szErrPool, "overflow");
            if (const char* szErr = m_pHost->SetSize(m_uUsedEnd + uBytes))
                return szErr;
        }
        if (const char* szErr = m_pHost->Write(uOffset, m_Free.data(), uBytes))
            return szErr;
    } else if (m_pHost->GetSize() > m_uUsedEnd) {
        if (const char* szErr = m_pHost->SetSize(m_uUsedEnd))
            return szErr;
    }
    if (m_Header[4] != uOffset || m_Header[5] != uCount) {
        m_Header[4] = uOffset;
        m_Header[5] = uCount;
        m_bHeaderDirty = true;
    }
    m_bFreeDirty = false;
    return nullptr;
}

const char* CBlockPool::GrowUsedEnd(uint32_t uSize)
{
    uint64_t uEnd = uint64_t(m_uUsedEnd) + uSize;
    if (uEnd > 0xFFFFFFFFull)
        return FormatError(g_szErrPool, "overflow");
    // The host can already reach this far when an old list lies behind the used end.
    if (m_pHost->GetSize() < uEnd)
        if (const char* szErr = m_pHost->SetSize(uint32_t(uEnd)))
            return szErr;
    m_uUsedEnd = uint32_t(uEnd);
    m_bFreeDirty = true;  // the stored list may have sat right here
    return nullptr;
}

const char* CBlockPool::AllocSpan(uint32_t uSize, uint32_t& uOffset)
{
    if (!uSize)
        return FormatError(g_szErrPool, "NewSpan with zeto size");
    // First fit from the lowest offset, cut from the front so that the list stays sorted. Reused
    // space is not cleared and keeps its old bytes.
    for (size_t i = 0; i < m_Free.size(); ++i) {
        Span& s = m_Free[i];
        if (s.uLength < uSize)
            continue;
        uOffset = s.uOffset;
        if (s.uLength == uSize)
            m_Free.erase(m_Free.begin() + i);
        else {
            s.uOffset += uSize;
            s.uLength -= uSize;
        }
        m_bFreeDirty = true;
        return nullptr;
    }
    // The start has to be noted first, because GrowUsedEnd moves m_uUsedEnd.
    const uint32_t uStart = m_uUsedEnd;
    if (const char* szErr = GrowUsedEnd(uSize))
        return szErr;
    uOffset = uStart;
    return nullptr;
}

const char* CBlockPool::AllocSpanAt(uint32_t uOffset, uint32_t uSize)
{
    if (!uSize || uOffset > m_uUsedEnd)
        return FormatError(g_szErrPool, "boundary check error");
    // Ask for the end explicitly: a free span elsewhere must not be taken.
    if (uOffset == m_uUsedEnd)
        return GrowUsedEnd(uSize);
    auto it = std::lower_bound(m_Free.begin(), m_Free.end(), uOffset,
                               [](const Span& s, uint32_t u) { return s.uOffset < u; });
    // Succeeds only when a free span begins exactly here; a place in the middle of one is refused,
    // so taking space never splits a span in two.
    if (it == m_Free.end() || it->uOffset != uOffset || it->uLength < uSize)
        return FormatError(g_szErrPool, "boundary check error");
    if (it->uLength == uSize)
        m_Free.erase(it);
    else {
        it->uOffset += uSize;
        it->uLength -= uSize;
    }
    m_bFreeDirty = true;
    return nullptr;
}

uint32_t CBlockPool::FreeAt(uint32_t uOffset, bool& bUnlimited) const
{
    // At the used end the host itself can grow, so there is no limit but the 32-bit range, which
    // GrowUsedEnd checks.
    bUnlimited = uOffset == m_uUsedEnd;
    if (bUnlimited)
        return 0xFFFFFFFF;
    auto it = std::lower_bound(m_Free.begin(), m_Free.end(), uOffset,
                               [](const Span& s, uint32_t u) { return s.uOffset < u; });
    return it != m_Free.end() && it->uOffset == uOffset ? it->uLength : 0;
}

const char* CBlockPool::ReleaseSpan(uint32_t uOffset, uint32_t uLength)
{
    uint64_t uEnd = uint64_t(uOffset) + uLength;
    if (uEnd > m_uUsedEnd)
        return FormatError(g_szErrPool, "invalid spanr");
    if (!uLength)
        return nullptr;
    auto it = std::lower_bound(m_Free.begin(), m_Free.end(), uOffset,
                               [](const Span& s, uint32_t u) { return s.uOffset < u; });
    // Refuses space that is already free, wholly or in part, so releasing a span twice is reported
    // instead of entering the list twice.
    if ((it != m_Free.end() && it->uOffset < uEnd) ||
        (it != m_Free.begin() && uint64_t((it - 1)->uOffset) + (it - 1)->uLength > uOffset))
        return FormatError(g_szErrPool, "invalid span");
    bool bJoinPrev = it != m_Free.begin() && (it - 1)->uOffset + (it - 1)->uLength == uOffset;
    bool bJoinNext = it != m_Free.end() && it->uOffset == uEnd;
    // Touching free spans are joined: releasing 150+50 between 100+50 and 200+20 leaves a single
    // span 100+120.
    if (bJoinPrev && bJoinNext) {
        (it - 1)->uLength += uLength + it->uLength;
        m_Free.erase(it);
    } else if (bJoinPrev)
        (it - 1)->uLength += uLength;
    else if (bJoinNext) {
        it->uOffset = uOffset;
        it->uLength += uLength;
    } else
        m_Free.insert(it, Span{uOffset, uLength});
    m_bFreeDirty = true;
    const Span& last = m_Free.back();
    // Free space at the end is given back to the host instead of being listed. The host shrinks
    // first, so if that fails, the span remains in the list and nothing is lost.
    if (last.uOffset + last.uLength == m_uUsedEnd) {
        uint32_t uNewEnd = last.uOffset;
        if (const char* szErr = m_pHost->SetSize(uNewEnd))
            return szErr;
        m_uUsedEnd = uNewEnd;
        m_Free.pop_back();
    }
    return nullptr;
}

const char* CBlockPool::ReadEntry(uint32_t uHandle, Span* pSpans)
{
    uint32_t uEntry = 8 * Slots();
    // Handles start at 1: with 8 slots an entry takes 64 bytes and handle 3 begins at 128. The
    // 64-bit product cannot wrap for large handles.
    uint64_t uStart = uint64_t(uHandle - 1) * uEntry;
    if (!uHandle || uStart + uEntry > m_pFAT->m_Copy.size())
        return FormatError(g_szErrInvalidFormat, nullptr);
    std::memcpy(pSpans, m_pFAT->m_Copy.data() + uStart, uEntry);
    // Both zero is an empty block, both set a block with data. An offset without a length is a
    // deleted entry, which is how stale handles are refused.
    if ((pSpans[0].uOffset != 0) != (pSpans[0].uLength != 0))
        return FormatError(g_szErrPool, "invalid handle");
    return nullptr;
}

const char* CBlockPool::WriteEntry(uint32_t uHandle, const Span* pSpans)
{
    uint32_t uEntry = 8 * Slots();
    uint64_t uStart = uint64_t(uHandle - 1) * uEntry;
    if (!uHandle || uStart + uEntry > m_pFAT->m_Copy.size())
        return FormatError(g_szErrInvalidFormat, nullptr);
    std::memcpy(m_pFAT->m_Copy.data() + uStart, pSpans, uEntry);
    m_pFAT->m_bCopyDirty = true;
    return nullptr;
}

void CBlockPool::SetRoot(uint32_t uHandle)
{
    // Only the header in memory changes; the pool's Flush writes it.
    if (m_Header[6] != uHandle) {
        m_Header[6] = uHandle;
        m_bHeaderDirty = true;
    }
}

const char* CBlockPool::NewHandle(uint32_t& uHandle)
{
    std::vector<Span> entry(Slots(), Span{0, 0});
    uint32_t uHead = m_pFAT->m_uFreeHead;
    // Deleted handles are reused before the table grows. Each one's first slot holds the next free
    // handle as its offset, with length 0.
    if (uHead != 0xFFFFFFFF && uHead != 0) {
        uint32_t uEntry = 8 * Slots();
        uint64_t uStart = uint64_t(uHead - 1) * uEntry;
        if (uStart + uEntry > m_pFAT->m_Copy.size())
            return FormatError(g_szErrInvalidFormat, "free handle %u outside the allocation table", uHead);
        Span first;
        std::memcpy(&first, m_pFAT->m_Copy.data() + uStart, sizeof first);
        // A length here means that the chain leads to a live block, whose entry would be wiped
        // below.
        if (first.uLength)
            return FormatError(g_szErrInvalidFormat, "free handle %u is in use", uHead);
        m_pFAT->m_uFreeHead = first.uOffset ? first.uOffset : 0xFFFFFFFF;
        uHandle = uHead;
        return WriteEntry(uHead, entry.data());
    }
    // The new handle is the entry count plus one: a table of 128 bytes with 8 slots has two
    // entries, so it is 3. The zeroed entry is a valid empty block.
    uint64_t uNew = m_pFAT->m_Copy.size() / (8 * Slots()) + 1;
    if (uNew >= 0xFFFFFFFF)
        return FormatError(g_szErrPool, "pool can not support more handles");
    m_pFAT->m_Copy.resize(m_pFAT->m_Copy.size() + 8 * Slots(), 0);
    uHandle = uint32_t(uNew);
    return WriteEntry(uHandle, entry.data());
}

const char* CBlockPool::DeleteBlock(uint32_t uHandle)
{
    {
        // An open block keeps its own copy of the spans and would go on using them after their
        // release.
        RefCountLock lock;
        for (Block* p : m_Open)
            if (p->m_uHandle == uHandle)
                return FormatError(g_szErrPool, "not closed!");
    }
    std::vector<Span> entry(Slots());
    if (!uHandle || uint64_t(uHandle - 1) * 8 * Slots() + 8 * Slots() > m_pFAT->m_Copy.size())
        return FormatError(g_szErrPool, "invalid handle");
    if (const char* szErr = ReadEntry(uHandle, entry.data()))
        return szErr;
    // Checked before anything is released, so a damaged entry does not leave the block half freed.
    uint32_t uUsed = 0, uSize = 0;
    if (const char* szErr = CheckSpans(entry.data(), uUsed, uSize))
        return szErr;
    for (uint32_t i = 0; i < uUsed; ++i)
        if (const char* szErr = ReleaseSpan(entry[i].uOffset, entry[i].uLength))
            return szErr;
    std::fill(entry.begin(), entry.end(), Span{0, 0});
    // The link is never 0, as the end of the chain is 0xFFFFFFFF, so a deleted entry cannot be
    // mistaken for an empty block. Deleting 2 and then 5 makes 5 the head with a link to 2, and
    // NewHandle returns 5 first.
    entry[0].uOffset = m_pFAT->m_uFreeHead;
    m_pFAT->m_uFreeHead = uHandle;
    return WriteEntry(uHandle, entry.data());
}

const char* CBlockPool::OpenBlock(RefPtr<IBlock>& out, uint32_t uHandle)
{
    {
        RefCountLock lock;
        // A handle that is already open yields the same object; two objects would each hold their
        // own spans and size and overwrite each other's entry.
        for (Block* p : m_Open)
            if (p->m_uHandle == uHandle) {
                out = p;
                return nullptr;
            }
    }
    if (!uHandle)
        return FormatError(g_szErrPool, "invalid handle");
    std::vector<Span> entry(Slots());
    if (const char* szErr = ReadEntry(uHandle, entry.data()))
        return szErr;
    uint32_t uUsed = 0, uSize = 0;
    if (const char* szErr = CheckSpans(entry.data(), uUsed, uSize))
        return szErr;
    Block* pBlock = new Block(this, uHandle, true);
    pBlock->Init(entry.data(), uUsed, uSize);
    RefCountLock lock;
    m_Open.push_back(pBlock);
    out = pBlock;
    return nullptr;
}

void CBlockPool::Unlink(Block* pBlock)
{
    // Once off the list, the block is no longer found by OpenBlock, and its handle no longer
    // counts as open in DeleteBlock.
    auto it = std::find(m_Open.begin(), m_Open.end(), pBlock);
    if (it == m_Open.end()) {
        g_LogSystem.Printf("Tav/fsPool: Pool Error block is not in list");
        return;
    }
    m_Open.erase(it);
}

uint32_t CBlockPool::GetHandle(IBlock* pBlock)
{
    RefCountLock lock;
    for (Block* p : m_Open)
        if (p == pBlock)
            return p->m_uHandle;
    // The table is not on the list of open blocks, so 0 stands for it as well as for a foreign
    // block.
    return 0;
}

uint32_t CBlockPool::GetBlockSize(uint32_t uHandle)
{
    std::vector<Span> entry(Slots());
    // An invalid handle gives 0, just as an empty block does. The size comes from the table, so an
    // open block's changes count only after its Flush.
    if (ReadEntry(uHandle, entry.data()))
        return 0;
    uint64_t uSum = 0;
    for (const Span& s : entry) {
        if (!s.uLength)
            break;
        uSum += s.uLength;
    }
    return uint32_t(std::min<uint64_t>(uSum, 0xFFFFFFFF));
}

const char* CBlockPool::Flush()
{
    if (!m_bOpened)
        return nullptr;
    if (const char* szErr = m_pFAT->FlushTable())
        return szErr;
    if (const char* szErr = SaveFreeList())
        return szErr;
    // Comes last because the two steps above may change the free handle head and the list's place
    // and count in the header.
    if (m_bHeaderDirty) {
        if (const char* szErr = m_pHost->Write(0, m_Header, kHeaderSize))
            return szErr;
        m_bHeaderDirty = false;
    }
    return nullptr;
}

const char* CreateBlockPool(RefPtr<IPool>& out, RefPtr<IBlock> pHost)
{
    RefPtr<CBlockPool> pPool = new CBlockPool;
    // Eight span slots per block, so 64 bytes per table entry. On failure the local reference
    // destroys the pool and out is left untouched.
    if (const char* szErr = pPool->Create(pHost, 8))
        return szErr;
    out = pPool.Get();
    return nullptr;
}

const char* OpenBlockPool(RefPtr<IPool>& out, RefPtr<IBlock> pHost)
{
    RefPtr<CBlockPool> pPool = new CBlockPool;
    if (const char* szErr = pPool->Open(pHost))
        return szErr;
    out = pPool.Get();
    return nullptr;
}

} // namespace TAV
