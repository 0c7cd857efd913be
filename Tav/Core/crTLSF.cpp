// TLSF pools: free lists segregated by size, two bitmaps, immediate coalescing.
#include "Tav/Core/crTLSF.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace TAV {

namespace {

// A block's header. Only m_uSize is overhead in a used block: m_pPrevPhys lives in the last
// word of the previous block's payload (valid only while that block is free) and the two list
// links in the first payload words (valid only while this block is free).
struct BlockHeader {
    BlockHeader* m_pPrevPhys;
    size_t m_uSize;  // payload bytes | kFreeBit | kPrevFreeBit
    BlockHeader* m_pNextFree;
    BlockHeader* m_pPrevFree;
};

// The flags share the size word because payload sizes are multiples of the alignment, which leaves
// the low bits clear.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
// The caller's pointer lies just after the size word.
constexpr size_t kBlockStartOffset = offsetof(BlockHeader, m_uSize) + sizeof(size_t);

// Bit sl of m_SlBitmap[fl] is set exactly while list [fl][sl] holds a block, and bit fl of
// m_uFlBitmap exactly while that row has a bit set. The search relies on both.
struct Control {
    // Every empty list points at this block, so unlinking never tests for null.
    BlockHeader m_BlockNull;
    uint32_t m_uFlBitmap;
    uint32_t m_SlBitmap[kTlsfFlIndexCount];
    BlockHeader* m_Blocks[kTlsfFlIndexCount][kTlsfSlIndexCount];
};

// A free payload must hold its two list links and, in its last word, the next block's back link:
// 24 bytes with 8-byte pointers.
static_assert(kTlsfBlockSizeMin == sizeof(BlockHeader) - sizeof(BlockHeader*));
static_assert(kTlsfAllocOverhead == kBlockStartOffset - offsetof(BlockHeader, m_uSize));
// Keeps a pool placed directly behind the control structure aligned.
static_assert(sizeof(Control) % kTlsfAlignSize == 0);
static_assert(kTlsfFlIndexCount <= 32, "first-level bitmap is one word");

int Fls(size_t u)  // highest set bit, -1 for 0
{
    return u ? std::bit_width(u) - 1 : -1;
}

int Ffs(uint32_t u)  // lowest set bit, -1 for 0
{
    return u ? std::countr_zero(u) : -1;
}

size_t BlockSize(const BlockHeader* b) { return b->m_uSize & ~(kFreeBit | kPrevFreeBit); }
void BlockSetSize(BlockHeader* b, size_t u) { b->m_uSize = u | (b->m_uSize & (kFreeBit | kPrevFreeBit)); }
bool BlockIsLast(const BlockHeader* b) { return BlockSize(b) == 0; }
bool BlockIsFree(const BlockHeader* b) { return (b->m_uSize & kFreeBit) != 0; }
void BlockSetFree(BlockHeader* b) { b->m_uSize |= kFreeBit; }
void BlockSetUsed(BlockHeader* b) { b->m_uSize &= ~kFreeBit; }
bool BlockIsPrevFree(const BlockHeader* b) { return (b->m_uSize & kPrevFreeBit) != 0; }
void BlockSetPrevFree(BlockHeader* b) { b->m_uSize |= kPrevFreeBit; }
void BlockSetPrevUsed(BlockHeader* b) { b->m_uSize &= ~kPrevFreeBit; }

BlockHeader* BlockFromPtr(const void* p)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - kBlockStartOffset);
}
void* BlockToPtr(const BlockHeader* b)
{
    return const_cast<char*>(reinterpret_cast<const char*>(b)) + kBlockStartOffset;
}
BlockHeader* OffsetToBlock(const void* p, ptrdiff_t n)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) + n);
}

// The next header overlaps the last word of this payload. With 8-byte words, a block at 0 with 32
// payload bytes has its payload at 16 to 48; the next header starts at 40 and its size word sits
// at 48.
BlockHeader* BlockNext(const BlockHeader* b)
{
    return OffsetToBlock(BlockToPtr(b), ptrdiff_t(BlockSize(b)) - ptrdiff_t(kTlsfAllocOverhead));
}
// Writes into the last payload word of b, so that word must not hold a caller's data.
BlockHeader* BlockLinkNext(BlockHeader* b)
{
    BlockHeader* pNext = BlockNext(b);
    pNext->m_pPrevPhys = b;
    return pNext;
}
// The free state is recorded twice, in b and in the block after it, and both flags must change
// together.
void BlockMarkAsFree(BlockHeader* b)
{
    BlockHeader* pNext = BlockLinkNext(b);
    BlockSetPrevFree(pNext);
    BlockSetFree(b);
}
void BlockMarkAsUsed(BlockHeader* b)
{
    BlockSetPrevUsed(BlockNext(b));
    BlockSetUsed(b);
}

size_t AlignUp(size_t x, size_t a) { return (x + (a - 1)) & ~(a - 1); }
size_t AlignDown(size_t x, size_t a) { return x - (x & (a - 1)); }
char* AlignPtr(const void* p, size_t a)
{
    auto u = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((u + (a - 1)) & ~uintptr_t(a - 1));
}

// 0 (the request fails) for 0 and for sizes at or beyond the largest block.
size_t AdjustRequestSize(size_t size, size_t align)
{
    if (size == 0 || size >= kTlsfBlockSizeMax)
        return 0;
    // With 8-byte alignment and pointers, a request for 13 becomes 16 and is then raised to the
    // minimum of 24.
    size_t u = AlignUp(size, align);
    return u < kTlsfBlockSizeMin ? kTlsfBlockSizeMin : u;
}

BlockHeader* SearchSuitableBlock(Control* c, int* pFl, int* pSl)
{
    int fl = *pFl, sl = *pSl;
    // Looks for a list at or above sl in this row: sl 3 with lists 1 and 4 filled leaves only list
    // 4. If none is left, the lowest filled row above is used, where any block is larger.
    uint32_t uSlMap = c->m_SlBitmap[fl] & (~0u << sl);
    if (!uSlMap) {
        // Shifting a 32-bit word by 32 is undefined, so the last possible row is handled apart.
        uint32_t uFlMap = fl + 1 < 32 ? c->m_uFlBitmap & (~0u << (fl + 1)) : 0;
        if (!uFlMap)
            return nullptr;
        fl = Ffs(uFlMap);
        *pFl = fl;
        uSlMap = c->m_SlBitmap[fl];
    }
    sl = Ffs(uSlMap);
    *pSl = sl;
    return c->m_Blocks[fl][sl];
}

void RemoveFreeBlock(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* pPrev = b->m_pPrevFree;
    BlockHeader* pNext = b->m_pNextFree;
    // At either end of a list the neighbour is m_BlockNull; its links are overwritten here without
    // harm, which saves the tests.
    pNext->m_pPrevFree = pPrev;
    pPrev->m_pNextFree = pNext;
    if (c->m_Blocks[fl][sl] == b) {
        c->m_Blocks[fl][sl] = pNext;
        if (pNext == &c->m_BlockNull) {
            c->m_SlBitmap[fl] &= ~(1u << sl);
            if (!c->m_SlBitmap[fl])
                c->m_uFlBitmap &= ~(1u << fl);
        }
    }
}

void InsertFreeBlock(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* pCurrent = c->m_Blocks[fl][sl];
    b->m_pNextFree = pCurrent;
    b->m_pPrevFree = &c->m_BlockNull;
    pCurrent->m_pPrevFree = b;
    c->m_Blocks[fl][sl] = b;
    c->m_uFlBitmap |= 1u << fl;
    c->m_SlBitmap[fl] |= 1u << sl;
}

// The list is found from the block's current size, so a block must leave its list before its size
// changes.
void BlockRemove(Control* c, BlockHeader* b)
{
    int fl, sl;
    TlsfMappingInsert(BlockSize(b), &fl, &sl);
    RemoveFreeBlock(c, b, fl, sl);
}

void BlockInsert(Control* c, BlockHeader* b)
{
    int fl, sl;
    TlsfMappingInsert(BlockSize(b), &fl, &sl);
    InsertFreeBlock(c, b, fl, sl);
}

bool BlockCanSplit(const BlockHeader* b, size_t size)
{
    // The tail needs a size word and a minimum payload, which together equal one header. With
    // 8-byte words, 96 bytes can be cut to 64, leaving 96 - 64 - 8 = 24.
    return BlockSize(b) >= sizeof(BlockHeader) + size;
}

// Cuts b to size; the tail becomes a free block (not yet in a list) whose predecessor bit the
// caller sets. The tail's size word lies in what was b's payload: it is written whole, not read
// first for bits that mean nothing there (a load that would wait for a cold line).
BlockHeader* BlockSplit(BlockHeader* b, size_t size)
{
    BlockHeader* pRest = OffsetToBlock(BlockToPtr(b), ptrdiff_t(size) - ptrdiff_t(kTlsfAllocOverhead));
    size_t uRestSize = BlockSize(b) - (size + kTlsfAllocOverhead);
    pRest->m_uSize = uRestSize | kFreeBit;
    BlockSetSize(b, size);
    BlockHeader* pNext = BlockLinkNext(pRest);
    // The block after a free b already records a free predecessor; setting the bit again would
    // read its line first.
    if (!BlockIsFree(b))
        BlockSetPrevFree(pNext);
    return pRest;
}

BlockHeader* BlockAbsorb(BlockHeader* pPrev, BlockHeader* b)
{
    // The size word of b turns into payload: 40 and 64 bytes merge to 112 with an 8-byte word.
    // Adding to the whole word leaves the flags of pPrev as they were.
    pPrev->m_uSize += BlockSize(b) + kTlsfAllocOverhead;
    BlockLinkNext(pPrev);
    return pPrev;
}

BlockHeader* BlockMergePrev(Control* c, BlockHeader* b)
{
    // m_pPrevPhys may be read only behind this test; otherwise that word belongs to the previous
    // block's user. The merged block starts at a lower address, so callers go on with the returned
    // pointer.
    if (BlockIsPrevFree(b)) {
        BlockHeader* pPrev = b->m_pPrevPhys;
        BlockRemove(c, pPrev);
        b = BlockAbsorb(pPrev, b);
    }
    return b;
}

BlockHeader* BlockMergeNext(Control* c, BlockHeader* b)
{
    BlockHeader* pNext = BlockNext(b);
    // The sentinel at the end of a pool is marked used, so merging stops there.
    if (BlockIsFree(pNext)) {
        BlockRemove(c, pNext);
        b = BlockAbsorb(b, pNext);
    }
    return b;
}

// b is still marked free here and is already out of its list. The tail needs no merge, because
// freed neighbours are joined at once and a free block therefore has no free block behind it.
void BlockTrimFree(Control* c, BlockHeader* b, size_t size)
{
    if (BlockCanSplit(b, size)) {
        BlockHeader* pRest = BlockSplit(b, size);
        BlockLinkNext(b);
        BlockSetPrevFree(pRest);
        BlockInsert(c, pRest);
    }
}

void BlockTrimUsed(Control* c, BlockHeader* b, size_t size)
{
    if (BlockCanSplit(b, size)) {
        BlockHeader* pRest = BlockSplit(b, size);
        BlockSetPrevUsed(pRest);
        // Unlike in BlockTrimFree, b was in use, so the block behind the tail may be free and must
        // be joined before the tail is listed.
        pRest = BlockMergeNext(c, pRest);
        BlockInsert(c, pRest);
    }
}

// Splits a leading gap off b as a free block of its own and returns the rest.
BlockHeader* BlockTrimFreeLeading(Control* c, BlockHeader* b, size_t size)
{
    BlockHeader* pRest = b;
    if (BlockCanSplit(b, size)) {
        // size is the distance between the two payload pointers, and the size word of the rest
        // lies within it. With 8-byte words, a gap of 48 leaves b 40 payload bytes and puts the
        // new payload exactly 48 further on.
        pRest = BlockSplit(b, size - kTlsfAllocOverhead);
        BlockSetPrevFree(pRest);
        BlockLinkNext(b);
        BlockInsert(c, b);
    }
    return pRest;
}

BlockHeader* BlockLocateFree(Control* c, size_t size)
{
    int fl = 0, sl = 0;
    BlockHeader* b = nullptr;
    if (size) {
        TlsfMappingSearch(size, &fl, &sl);
        // A search rounded past the largest list finds nothing.
        if (fl < kTlsfFlIndexCount)
            b = SearchSuitableBlock(c, &fl, &sl);
    }
    if (b)
        RemoveFreeBlock(c, b, fl, sl);
    return b;
}

void* BlockPrepareUsed(Control* c, BlockHeader* b, size_t size)
{
    if (!b)
        return nullptr;
    // Trimming comes before marking, so that BlockMarkAsUsed clears the predecessor flag in the
    // new tail and not in the block beyond it.
    BlockTrimFree(c, b, size);
    BlockMarkAsUsed(b);
    return BlockToPtr(b);
}

void DefaultWalker(void* ptr, size_t size, int used, void*)
{
    printf("\t%p %s size: %zx (%p)\n", ptr, used ? "used" : "free", size, static_cast<void*>(BlockFromPtr(ptr)));
}

}  // namespace

void TlsfMappingInsert(size_t size, int* pFl, int* pSl)
{
    int fl, sl;
    if (size < kTlsfSmallBlockSize) {
        fl = 0;
        sl = int(size) / int(kTlsfSmallBlockSize / kTlsfSlIndexCount);
    } else {
        fl = Fls(size);
        // Takes the bits just below the highest one; the XOR removes that highest bit. With 32
        // lists per row, 460 has highest bit 8, and (460 >> 3) ^ 32 = 25, the list for 456 to 463.
        sl = int(size >> (fl - kTlsfSlIndexCountLog2)) ^ (1 << kTlsfSlIndexCountLog2);
        fl -= kTlsfFlIndexShift - 1;
    }
    *pFl = fl;
    *pSl = sl;
}

void TlsfMappingSearch(size_t size, int* pFl, int* pSl)
{
    // Rounds up to the next list boundary, so that any block in the list found is big enough and
    // none has to be measured. In the example of 460, adding 7 gives 467 and list 26, which starts
    // at 464; 456 stays in list 25. Smaller sizes are skipped because the shift would turn
    // negative.
    if (size >= (size_t(1) << kTlsfSlIndexCountLog2))
        size += (size_t(1) << (Fls(size) - kTlsfSlIndexCountLog2)) - 1;
    TlsfMappingInsert(size, pFl, pSl);
}

// Turns the search mapping back into a size: the smallest block in the first list tried for this
// request, 464 for the 460 above.
size_t TlsfSearchFloor(size_t size)
{
    int fl, sl;
    TlsfMappingSearch(size, &fl, &sl);
    if (fl == 0)
        return size_t(sl) * (kTlsfSmallBlockSize / kTlsfSlIndexCount);
    const int nLog2 = fl + kTlsfFlIndexShift - 1;
    return (size_t(1) << nLog2) + (size_t(sl) << (nLog2 - kTlsfSlIndexCountLog2));
}

size_t tlsf_size() { return sizeof(Control); }
size_t tlsf_align_size() { return kTlsfAlignSize; }
size_t tlsf_block_size_min() { return kTlsfBlockSizeMin; }
size_t tlsf_block_size_max() { return kTlsfBlockSizeMax; }
size_t tlsf_pool_overhead() { return kTlsfPoolOverhead; }
size_t tlsf_alloc_overhead() { return kTlsfAllocOverhead; }

tlsf_t tlsf_create(void* mem)
{
    if (reinterpret_cast<uintptr_t>(mem) % kTlsfAlignSize) {
        printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kTlsfAlignSize));
        return nullptr;
    }
    auto* c = static_cast<Control*>(mem);
    c->m_BlockNull.m_pNextFree = &c->m_BlockNull;
    c->m_BlockNull.m_pPrevFree = &c->m_BlockNull;
    c->m_uFlBitmap = 0;
    for (int i = 0; i < kTlsfFlIndexCount; ++i) {
        c->m_SlBitmap[i] = 0;
        for (int j = 0; j < kTlsfSlIndexCount; ++j)
            c->m_Blocks[i][j] = &c->m_BlockNull;
    }
    return mem;
}

// The handle is returned even when the remaining bytes are too few for a pool; allocations then
// return null until a pool is added.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes)
{
    tlsf_t tlsf = tlsf_create(mem);
    if (tlsf && bytes >= tlsf_size())
        tlsf_add_pool(tlsf, static_cast<char*>(mem) + tlsf_size(), bytes - tlsf_size());
    return tlsf;
}

pool_t tlsf_get_pool(tlsf_t tlsf)
{
    return static_cast<char*>(tlsf) + tlsf_size();
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes)
{
    if (reinterpret_cast<uintptr_t>(mem) % kTlsfAlignSize) {
        printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kTlsfAlignSize));
        return nullptr;
    }
    // Subtracting only after the comparison keeps a small unsigned size from wrapping to a huge
    // one.
    size_t uPoolBytes = bytes < kTlsfPoolOverhead ? 0 : AlignDown(bytes - kTlsfPoolOverhead, kTlsfAlignSize);
    if (uPoolBytes < kTlsfBlockSizeMin || uPoolBytes > kTlsfBlockSizeMax) {
        printf("tlsf_add_pool: Memory size must be between %zu and %zu bytes.\n", kTlsfPoolOverhead + kTlsfBlockSizeMin,
            kTlsfPoolOverhead + kTlsfBlockSizeMax);
        return nullptr;
    }
    // The first block's header starts one word before mem: its back link would lie outside the
    // pool, and nothing reads it because the block is marked as having a used predecessor.
    BlockHeader* b = OffsetToBlock(mem, -ptrdiff_t(kTlsfAllocOverhead));
    b->m_uSize = uPoolBytes;
    BlockSetFree(b);
    BlockSetPrevUsed(b);
    BlockInsert(static_cast<Control*>(tlsf), b);
    // A zero-size used sentinel ends the walk and stops merges at the end of the pool.
    BlockHeader* pLast = BlockLinkNext(b);
    // The whole word is assigned first, since the memory there may hold anything; the flags are
    // set afterwards.
    pLast->m_uSize = 0;
    BlockSetUsed(pLast);
    BlockSetPrevFree(pLast);
    return mem;
}

bool tlsf_remove_pool(tlsf_t tlsf, pool_t pool)
{
    BlockHeader* b = OffsetToBlock(pool, -ptrdiff_t(kTlsfAllocOverhead));
    // A pool can go only when it is one free block followed directly by the sentinel. Otherwise
    // nothing changes and the pool stays in service.
    if (!BlockIsFree(b) || !BlockIsLast(BlockNext(b)))
        return false;
    BlockRemove(static_cast<Control*>(tlsf), b);
    return true;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    auto* c = static_cast<Control*>(tlsf);
    size_t uAdjust = AdjustRequestSize(size, kTlsfAlignSize);
    // A rejected size becomes 0, for which no block is looked up, so the failure passes through as
    // null.
    return BlockPrepareUsed(c, BlockLocateFree(c, uAdjust), uAdjust);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size)
{
    auto* c = static_cast<Control*>(tlsf);
    size_t uAdjust = AdjustRequestSize(size, kTlsfAlignSize);
    if (align <= kTlsfAlignSize)
        return BlockPrepareUsed(c, BlockLocateFree(c, uAdjust), uAdjust);
    if (!uAdjust)
        return nullptr;
    // Room for a leading gap that is itself a valid free block.
    constexpr size_t kGapMinimum = sizeof(BlockHeader);
    // The extra align plus one header leaves space to move the aligned address onwards when the
    // first gap is too small.
    size_t uWithGap = AdjustRequestSize(uAdjust + align + kGapMinimum, align);
    if (!uWithGap)
        return nullptr;
    BlockHeader* b = BlockLocateFree(c, uWithGap);
    if (!b)
        return nullptr;
    void* p = BlockToPtr(b);
    char* pAligned = AlignPtr(p, align);
    size_t uGap = size_t(pAligned - static_cast<char*>(p));
    // Too small a gap cannot form a free block, so the next fitting aligned address is taken. With
    // a 32-byte header and align 64, a payload at 112 has a gap of 16 to 128; moving on to 192
    // makes it 80.
    if (uGap && uGap < kGapMinimum) {
        size_t uGapRemain = kGapMinimum - uGap;
        size_t uOffset = uGapRemain > align ? uGapRemain : align;
        pAligned = AlignPtr(pAligned + uOffset, align);
        uGap = size_t(pAligned - static_cast<char*>(p));
    }
    if (uGap)
        b = BlockTrimFreeLeading(c, b, uGap);
    return BlockPrepareUsed(c, b, uAdjust);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (!ptr)
        return;
    auto* c = static_cast<Control*>(tlsf);
    BlockHeader* b = BlockFromPtr(ptr);
    // Marking comes first because it also writes the back link in the next block. The block is
    // listed only after both merges, when its size is final.
    BlockMarkAsFree(b);
    b = BlockMergePrev(c, b);
    b = BlockMergeNext(c, b);
    BlockInsert(c, b);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size)
{
    if (ptr && size == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (!ptr)
        return tlsf_malloc(tlsf, size);
    size_t uAdjust = AdjustRequestSize(size, kTlsfAlignSize);
    // The request cannot be met, and the old block stays valid and owned by the caller.
    if (!uAdjust)
        return nullptr;
    auto* c = static_cast<Control*>(tlsf);
    BlockHeader* b = BlockFromPtr(ptr);
    BlockHeader* pNext = BlockNext(b);
    size_t uCurrent = BlockSize(b);
    size_t uCombined = uCurrent + BlockSize(pNext) + kTlsfAllocOverhead;
    // Moves the data only when the block must grow and a free neighbour cannot supply the space.
    // If the new allocation fails, the old block is left untouched.
    if (uAdjust > uCurrent && (!BlockIsFree(pNext) || uAdjust > uCombined)) {
        void* p = tlsf_malloc(tlsf, size);
        if (p) {
            memcpy(p, ptr, uCurrent < size ? uCurrent : size);
            tlsf_free(tlsf, ptr);
        }
        return p;
    }
    if (uAdjust > uCurrent) {
        BlockMergeNext(c, b);
        // The block behind the absorbed one still records a free predecessor; this clears that
        // flag.
        BlockMarkAsUsed(b);
    }
    // Runs for growing and shrinking alike and gives any tail large enough for a block back to the
    // lists.
    BlockTrimUsed(c, b, uAdjust);
    return ptr;
}

size_t tlsf_block_size(void* ptr)
{
    // This is the payload actually held, which can exceed the size asked for.
    return ptr ? BlockSize(BlockFromPtr(ptr)) : 0;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user)
{
    if (!walker)
        walker = DefaultWalker;
    BlockHeader* b = OffsetToBlock(pool, -ptrdiff_t(kTlsfAllocOverhead));
    while (b && !BlockIsLast(b)) {
        // The next header is found from b after the walker returns, so the walker must not free or
        // resize the block it is given.
        walker(BlockToPtr(b), BlockSize(b), !BlockIsFree(b), user);
        b = BlockNext(b);
    }
}

}  // namespace TAV
