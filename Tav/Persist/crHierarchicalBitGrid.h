// The hierarchical bit grid template: a persistent 2-D bit set cut into uniform or explicit square blocks.
#pragma once

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace TAV {

// A bit per cell of a Size x Size-block grid. A table entry is 0 (the block is all clear), 1 (all
// set) or the address of the block's bits: Size rows of Size/32 words, cell (x, y) at bit x & 31
// of word (y % Size) * Size/32 + (x % Size) / 32. Cells beyond the last whole block have no
// entry, so owners create grids whose sides are multiples of Size. Used by one thread at a time.
// The table and the blocks come from the current allocator.
template <uint32_t Size, uint32_t Tag>
class HierarchicalBitGrid : public IPersistent, public MemObject
{
    static_assert(Size % 32 == 0 && Size > 0);

public:
    static constexpr uint32_t kRowWords = Size / 32;
    static constexpr uint32_t kBlockWords = Size * Size / 32;
    static constexpr uint32_t kBlockBytes = Size * Size / 8;
    static constexpr uintptr_t kClear = 0;
    static constexpr uintptr_t kSet = 1;

    // The persistence factory's form: no table and no name until Persist reads them.
    HierarchicalBitGrid() = default;
    // A table whose every entry is bInitial. When the table cannot be had m_pBlocks stays null
    // (IsAllocated is false) and the grid behaves as 0 x 0.
    HierarchicalBitGrid(uint32_t uWidth, uint32_t uHeight, bool bInitial = false, const char* szName = nullptr)
        : m_nWidth(uWidth), m_nHeight(uHeight), m_nBlocksX(uWidth / Size), m_nBlocksY(uHeight / Size), m_szName(szName)
    {
        if (!AllocTable(bInitial ? kSet : kClear)) {
            m_nWidth = m_nHeight = m_nBlocksX = m_nBlocksY = 0;
        }
    }
    HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
    HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;
    ~HierarchicalBitGrid() override { Free(); }

    // Writes, or reads into a fresh table (an existing one is freed first): width, height, block
    // counts, the block size (ignored when read), then a kind per entry: 0, 1, or 2 followed by
    // the block's bytes. Reading refuses sides that are not multiples of Size, block counts that
    // do not match the sides and tables longer than the bytes left ("Invalid Format"); after a
    // failure the grid is 0 x 0.
    const char* Persist(IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return Tag; }
    // Called around the persistence of each explicit block; nothing in the engine's grids.
    virtual void OnBlockPersisted(uint32_t /*uBlock*/) {}

    bool IsAllocated() const { return m_pBlocks != nullptr || m_nBlocksX * m_nBlocksY == 0; }

    // False outside the grid (negative coordinates are outside).
    bool Get(int32_t x, int32_t y) const
    {
        if (uint32_t(x) >= m_nWidth || uint32_t(y) >= m_nHeight)
            return false;
        const uintptr_t uEntry = m_pBlocks[EntryIndex(uint32_t(x), uint32_t(y))];
        if (uEntry <= kSet)
            return uEntry == kSet;
        const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
        return (pWords[WordIndex(uint32_t(x), uint32_t(y))] >> (uint32_t(x) & 31)) & 1;
    }
    // Nothing outside the grid; never collapses a block.
    void Set(int32_t x, int32_t y, bool bValue)
    {
        if (uint32_t(x) >= m_nWidth || uint32_t(y) >= m_nHeight)
            return;
        const uintptr_t uEntry = m_pBlocks[EntryIndex(uint32_t(x), uint32_t(y))];
        if (uEntry == (bValue ? kSet : kClear))
            return;
        uint32_t* pWords = GetBlockForWrite(uint32_t(x), uint32_t(y));
        if (!pWords)
            return;
        const uint32_t uMask = 1u << (uint32_t(x) & 31);
        uint32_t& uWord = pWords[WordIndex(uint32_t(x), uint32_t(y))];
        uWord = bValue ? (uWord | uMask) : (uWord & ~uMask);
    }
    // The block of (x, y) as explicit bits, materialising a uniform entry with its value; null
    // when the block memory cannot be had. (x, y) must lie inside the grid.
    uint32_t* GetBlockForWrite(uint32_t x, uint32_t y)
    {
        uintptr_t& uEntry = m_pBlocks[EntryIndex(x, y)];
        if (uEntry > kSet)
            return reinterpret_cast<uint32_t*>(uEntry);
        uint32_t* pWords = static_cast<uint32_t*>(MemAlloc(kBlockBytes));
        if (!pWords)
            return nullptr;
        memset(pWords, uEntry == kSet ? 0xFF : 0x00, kBlockBytes);
        uEntry = reinterpret_cast<uintptr_t>(pWords);
        return pWords;
    }
    // Sets or clears cells x0..x1 (inclusive) of row y. No bounds checks: the caller guarantees
    // x0 <= x1 < width and y < height. Whole blocks that already hold the value are skipped.
    void FillRowSpan(bool bValue, uint32_t x0, uint32_t x1, uint32_t y)
    {
        if (x0 % Size) {
            const uint32_t uBoundary = (x0 / Size + 1) * Size;
            const uint32_t b = x1 < uBoundary ? x1 : uBoundary;
            if (b > x0)
                FillSpanInBlock(x0, bValue, b - 1, y);
            x0 = b;
        }
        while (x0 + Size - 1 <= x1) {
            const uintptr_t uEntry = m_pBlocks[EntryIndex(x0, y)];
            if (uEntry != (bValue ? kSet : kClear)) {
                if (uint32_t* pWords = GetBlockForWrite(x0, y))
                    memset(pWords + (y % Size) * kRowWords, bValue ? 0xFF : 0x00, kRowWords * 4);
            }
            x0 += Size;
        }
        if (x0 <= x1)
            FillSpanInBlock(x0, bValue, x1, y);
    }
    // As FillRowSpan inside one block (x0 and x1 in the same block).
    void FillSpanInBlock(uint32_t x0, bool bValue, uint32_t x1, uint32_t y)
    {
        const uintptr_t uEntry = m_pBlocks[EntryIndex(x0, y)];
        if (uEntry == (bValue ? kSet : kClear))
            return;
        uint32_t* pWords = GetBlockForWrite(x0, y);
        if (!pWords)
            return;
        uint32_t n = x1 - x0 + 1 < Size ? x1 - x0 + 1 : Size;
        uint32_t* pWord = pWords + WordIndex(x0, y);
        const uint32_t uBit = x0 & 31;
        if (uBit) {
            const uint32_t k = n < 32 - uBit ? n : 32 - uBit;
            const uint32_t uMask = (k == 32 ? ~0u : ((1u << k) - 1)) << uBit;
            *pWord = bValue ? (*pWord | uMask) : (*pWord & ~uMask);
            n -= k;
            ++pWord;
        }
        for (; n >= 32; n -= 32)
            *pWord++ = bValue ? ~0u : 0u;
        if (n) {
            const uint32_t uMask = (1u << n) - 1;
            *pWord = bValue ? (*pWord | uMask) : (*pWord & ~uMask);
        }
    }
    // Replaces this grid by a copy of other, every explicit block copied (uniform entries stay
    // uniform). False, leaving a 0 x 0 grid, when memory runs out; the name is kept.
    bool CopyFrom(const HierarchicalBitGrid& other)
    {
        if (&other == this)
            return true;
        Free();
        m_nWidth = other.m_nWidth;
        m_nHeight = other.m_nHeight;
        m_nBlocksX = other.m_nBlocksX;
        m_nBlocksY = other.m_nBlocksY;
        bool bOk = other.m_pBlocks ? AllocTable(kClear) : true;
        for (uint32_t i = 0; bOk && i < other.EntryCount(); ++i) {
            const uintptr_t uEntry = other.m_pBlocks[i];
            if (uEntry <= kSet) {
                m_pBlocks[i] = uEntry;
                continue;
            }
            void* pWords = MemAlloc(kBlockBytes);
            bOk = pWords != nullptr;
            if (bOk) {
                std::memcpy(pWords, reinterpret_cast<const void*>(uEntry), kBlockBytes);
                m_pBlocks[i] = reinterpret_cast<uintptr_t>(pWords);
            }
        }
        if (!bOk) {
            Free();
            m_nWidth = m_nHeight = m_nBlocksX = m_nBlocksY = 0;
        }
        return bOk;
    }
    // Frees every explicit block and sets every entry to bValue.
    void Clear(bool bValue)
    {
        const uint32_t uCount = EntryCount();
        for (uint32_t i = 0; i < uCount; ++i) {
            if (m_pBlocks[i] > kSet)
                MemFree(reinterpret_cast<void*>(m_pBlocks[i]));
            m_pBlocks[i] = bValue ? kSet : kClear;
        }
    }
    // Collapses explicit blocks that are all clear or all set into uniform entries.
    void Compact()
    {
        const uint32_t uCount = EntryCount();
        for (uint32_t i = 0; i < uCount; ++i) {
            if (m_pBlocks[i] <= kSet)
                continue;
            const uint32_t* pWords = reinterpret_cast<const uint32_t*>(m_pBlocks[i]);
            const uint32_t uFirst = pWords[0];
            if (uFirst != 0 && uFirst != ~0u)
                continue;
            uint32_t w = 1;
            while (w < kBlockWords && pWords[w] == uFirst)
                ++w;
            if (w < kBlockWords)
                continue;
            MemFree(reinterpret_cast<void*>(m_pBlocks[i]));
            m_pBlocks[i] = uFirst ? kSet : kClear;
        }
    }
    // A checksum of the representation (an explicit all-clear block differs from entry 0); peers
    // compare it, so the constants and the order must stay.
    uint32_t Hash() const
    {
        uint32_t h = 0x6F3E125D;
        if (!m_pBlocks)
            return h;
        const uint32_t uCount = EntryCount();
        for (uint32_t i = 0; i < uCount; ++i) {
            h = RotateRight(h);
            const uintptr_t uEntry = m_pBlocks[i];
            if (uEntry == kClear)
                h ^= 0x12345678;
            else if (uEntry == kSet)
                h ^= 0xFED0CBA9;
            else {
                const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
                for (uint32_t w = 0; w < kBlockWords; ++w)
                    h = RotateRight(h) ^ pWords[w];
            }
        }
        return h;
    }
    // Frees every explicit block and the table.
    void Free()
    {
        if (!m_pBlocks)
            return;
        const uint32_t uCount = EntryCount();
        for (uint32_t i = 0; i < uCount; ++i)
            if (m_pBlocks[i] > kSet)
                MemFree(reinterpret_cast<void*>(m_pBlocks[i]));
        MemFree(m_pBlocks);
        m_pBlocks = nullptr;
    }

    uint32_t EntryCount() const { return m_pBlocks ? m_nBlocksX * m_nBlocksY : 0; }
    uint32_t EntryIndex(uint32_t x, uint32_t y) const { return (y / Size) * m_nBlocksX + x / Size; }
    static uint32_t WordIndex(uint32_t x, uint32_t y) { return (y % Size) * kRowWords + (x % Size) / 32; }

    uintptr_t* m_pBlocks = nullptr;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nBlocksX = 0;
    uint32_t m_nBlocksY = 0;
    // For memory reports; not owned; null for grids made by the factory.
    const char* m_szName = nullptr;

private:
    static uint32_t RotateRight(uint32_t h) { return (h >> 1) | (h << 31); }
    bool AllocTable(uintptr_t uFill)
    {
        const uint64_t uCount = uint64_t(m_nBlocksX) * m_nBlocksY;
        if (uCount == 0)
            return true;
        // The stored format counts the table in 32-bit bytes of 4-byte entries.
        if (uCount >= (uint64_t(1) << 30))
            return false;
        m_pBlocks = static_cast<uintptr_t*>(MemAlloc(size_t(uCount) * sizeof(uintptr_t)));
        if (!m_pBlocks)
            return false;
        for (uint64_t i = 0; i < uCount; ++i)
            m_pBlocks[i] = uFill;
        return true;
    }
    const char* ReadBody(IPersistStream* pStream);
    // The form's header, in either direction: the size in cells and in blocks, then the block size.
    const char* PersistHeader(IPersistStream* pStream, uint32_t& uSize)
    {
        for (uint32_t* pField : {&m_nWidth, &m_nHeight, &m_nBlocksX, &m_nBlocksY, &uSize})
            if (const char* szErr = pStream->Persist(*pField))
                return szErr;
        return nullptr;
    }
};

template <uint32_t Size, uint32_t Tag>
const char* HierarchicalBitGrid<Size, Tag>::Persist(IPersistStream* pStream)
{
    if (!pStream->IsWriting()) {
        const char* szErr = ReadBody(pStream);
        if (szErr) {
            Free();
            m_nWidth = m_nHeight = m_nBlocksX = m_nBlocksY = 0;
        }
        return szErr;
    }
    uint32_t uSize = Size;
    if (const char* szErr = PersistHeader(pStream, uSize))
        return szErr;
    const uint32_t uCount = EntryCount();
    for (uint32_t i = 0; i < uCount; ++i) {
        uint32_t uKind = m_pBlocks[i] <= kSet ? uint32_t(m_pBlocks[i]) : 2;
        if (const char* szErr = pStream->Persist(uKind))
            return szErr;
        if (uKind == 2) {
            OnBlockPersisted(i);
            if (const char* szErr = pStream->PersistRaw(reinterpret_cast<void*>(m_pBlocks[i]), kBlockBytes))
                return szErr;
            OnBlockPersisted(i);
        }
    }
    return nullptr;
}

template <uint32_t Size, uint32_t Tag>
const char* HierarchicalBitGrid<Size, Tag>::ReadBody(IPersistStream* pStream)
{
    Free();
    uint32_t uSize = 0;
    if (const char* szErr = PersistHeader(pStream, uSize))
        return szErr;
    if (m_nWidth % Size || m_nHeight % Size || m_nBlocksX != m_nWidth / Size || m_nBlocksY != m_nHeight / Size)
        return FormatError(g_szErrInvalidFormat, "bit grid of %u x %u cells in %u x %u blocks", m_nWidth, m_nHeight,
                           m_nBlocksX, m_nBlocksY);
    // Every entry takes at least its 4-byte kind.
    const uint64_t uCount = uint64_t(m_nBlocksX) * m_nBlocksY;
    if (uCount * 4 > pStream->GetBytesLeft())
        return FormatError(g_szErrInvalidFormat, "bit grid table of %llu entries exceeds the data",
                           (unsigned long long)uCount);
    if (!AllocTable(kClear))
        return FormatError(g_szErrAllocation, "bit grid table of %llu entries", (unsigned long long)uCount);
    for (uint32_t i = 0; i < uint32_t(uCount); ++i) {
        uint32_t uKind = 0;
        if (const char* szErr = pStream->Persist(uKind))
            return szErr;
        if (uKind <= 1) {
            m_pBlocks[i] = uKind;
            continue;
        }
        void* pWords = MemAlloc(kBlockBytes);
        if (!pWords)
            return FormatError(g_szErrAllocation, "bit grid block");
        m_pBlocks[i] = reinterpret_cast<uintptr_t>(pWords);
        if (const char* szErr = pStream->PersistRaw(pWords, kBlockBytes))
            return szErr;
        OnBlockPersisted(i);
    }
    return nullptr;
}

// The terrain's passability maps and the other 75-unit cell maps.
using BitGrid64 = HierarchicalBitGrid<64, ClassTag("trgr")>;
// The blocked-vertex map of road flattening.
using BitGrid32 = HierarchicalBitGrid<32, ClassTag("tbgr")>;

// Both classes are known to the persistence factory in every program that includes this header:
// an inline variable is constructed once, during static initialisation.
inline PersistRegistrar<BitGrid64> g_BitGrid64Registrar;
inline PersistRegistrar<BitGrid32> g_BitGrid32Registrar;

// Persists a grid pointer as one object record of the stream (null tag for none). After reading,
// pGrid is the grid read, or null when the record was absent; an old grid is not touched (the
// caller owns it). A grid that failed to read is destroyed. A record of another class gives
// "Invalid Format": one made by this read is destroyed and forgotten by the stream, while an
// earlier object met again through a back reference is left alone (it is owned elsewhere). A
// back reference to an earlier grid yields that same grid.
template <class Grid>
const char* PersistBitGridRef(IPersistStream* pStream, Grid*& pGrid)
{
    IPersistent* pObject = pGrid;
    if (pStream->IsWriting())
        return pStream->PersistObject(pObject);
    const uint32_t uIndex = pStream->GetCreatedCount();
    const char* szErr = pStream->PersistObject(pObject);
    pGrid = nullptr;
    if (szErr) {
        delete pObject;  // only a new object comes back with an error
        return szErr;
    }
    if (!pObject || (pGrid = dynamic_cast<Grid*>(pObject)))
        return nullptr;
    szErr = FormatError(g_szErrInvalidFormat, "record of class 0x%08x where a bit grid belongs", pObject->GetClassTag());
    if (pStream->GetCreated(uIndex) == pObject) {
        pStream->ForgetCreated(uIndex);
        delete pObject;
    }
    return szErr;
}

// Destroys the object through its deleting destructor and nulls the pointer.
template <class T>
void DeletePersistent(T*& p)
{
    delete p;
    p = nullptr;
}

} // namespace TAV
