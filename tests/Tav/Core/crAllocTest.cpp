// Tests of the current allocator, the generic resize and the arena and pool allocators.
#include "Tav/Core/crAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TAV;

namespace {
// Counts calls and reports a fixed usable size, to watch the generic Resize at work.
class CountingAllocator : public IAllocator {
public:
    explicit CountingAllocator(uint32_t uReported) : m_uReported(uReported) {}
    void* Alloc(uint32_t uSize) override
    {
        ++m_nAllocs;
        // malloc(0) may return null, which would look like a failed allocation, so at least one
        // byte is requested. A refused call has already been counted above.
        return m_bFail ? nullptr : malloc(uSize ? uSize : 1);
    }
    void Free(void* p) override
    {
        ++m_nFrees;
        free(p);
    }
    uint32_t GetSize(void*) override { return m_uReported; }
    // Refuses, so a Resize that leaned on Realloc would show up as a null result.
    void* Realloc(void*, uint32_t) override { return nullptr; }
    uint32_t m_uReported;
    int m_nAllocs = 0;
    int m_nFrees = 0;
    // Can be switched between calls, so that a test can allocate a block normally and then let the
    // next request fail.
    bool m_bFail = false;
};

// Inherits its operator new and delete from MemObject, which is what lets a plain new expression
// reach the current allocator.
struct Widget : MemObject {
    int m_nValue = 7;
};
}  // namespace

TEST(crAlloc, FirstAllocationInstallsStdAllocatorOnce)
{
    IAllocator* pSaved = g_pAllocator;
    // With no allocator set, the MemAlloc below has to install one itself.
    g_pAllocator = nullptr;
    void* p = MemAlloc(16);
    ASSERT_NE(p, nullptr);
    IAllocator* pFirst = g_pAllocator;
    ASSERT_NE(pFirst, nullptr);
    EXPECT_NE(dynamic_cast<CStdAllocator*>(pFirst), nullptr);
    GetAllocator();
    EXPECT_EQ(g_pAllocator, pFirst);
    EXPECT_GE(g_pAllocator->GetSize(p), 16u);
    // Freed while the allocator that supplied the block is still the current one.
    MemFree(p);
    // If there was no allocator before the test, the newly installed one stays, because blocks may
    // still be handed out from it later.
    g_pAllocator = pSaved ? pSaved : pFirst;
}

TEST(crAlloc, ObjectsAndContainersGoThroughCurrentAllocator)
{
    IAllocator* pSaved = g_pAllocator;
    CountingAllocator counter(0);
    g_pAllocator = &counter;
    {
        Widget* pWidget = new Widget;
        EXPECT_EQ(pWidget->m_nValue, 7);
        delete pWidget;
        // One allocation for all 100 elements. With the Widget and the int that makes the 3
        // allocations expected below.
        std::vector<int, StdAlloc<int>> values(100, 1);
        int* pInt = New<int>(5);
        EXPECT_EQ(*pInt, 5);
        Delete(pInt);
    }
    // Restored only after the inner scope has closed: the vector frees its buffer at that brace,
    // and the third free must still reach the counter.
    g_pAllocator = pSaved;
    EXPECT_EQ(counter.m_nAllocs, 3);
    EXPECT_EQ(counter.m_nFrees, 3);
}

TEST(crAlloc, FailedAllocationThrowsForNewAndReturnsNullForNew)
{
    IAllocator* pSaved = g_pAllocator;
    CountingAllocator counter(0);
    counter.m_bFail = true;
    g_pAllocator = &counter;
    // The throw comes from new, so delete runs only if the allocation unexpectedly succeeds.
    EXPECT_THROW(delete new Widget, std::bad_alloc);
    EXPECT_EQ(New<int>(1), nullptr);
    EXPECT_EQ(MemAlloc(size_t(UINT32_MAX) + 1), nullptr);
    g_pAllocator = pSaved;
}

TEST(crAlloc, GenericResize)
{
    struct Case {
        const char* szName;
        bool bNullBlock;
        uint32_t uReported;  // what GetSize says of the old block
        uint32_t uNewSize;
        // Applies to the resize alone; the old block is allocated before the switch is set.
        bool bFail;
        bool bSameBlock;
        bool bNull;
        bool bContentKept;
    };
    const Case cases[] = {
        {"null block allocates", true, 0, 32, false, false, false, false},
        {"shrink keeps the block", false, 64, 32, false, true, false, true},
        {"equal keeps the block", false, 64, 64, false, true, false, true},
        {"grow moves and copies", false, 16, 64, false, false, false, true},
        {"grow fails, old untouched", false, 16, 64, true, false, true, true},
        {"size unknown always moves and loses content", false, 0, 8, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CountingAllocator a(c.uReported);
        void* pOld = nullptr;
        if (!c.bNullBlock) {
            // The real block has 64 bytes whatever size is reported, so filling it is valid in
            // each case.
            pOld = a.Alloc(64);
            memset(pOld, 0x5A, 64);
        }
        a.m_bFail = c.bFail;
        void* pNew = a.Resize(pOld, c.uNewSize);
        EXPECT_EQ(pNew == nullptr, c.bNull);
        if (!c.bNull && !c.bNullBlock) {
            EXPECT_EQ(pNew == pOld, c.bSameBlock);
        }
        if (c.bContentKept) {
            // Looks at the last byte that the reported size covers, index 15 for a size of 16.
            // After a failed grow the old block is inspected instead. Rows that expect kept
            // content need a reported size above 0, or the index would wrap around.
            EXPECT_EQ(static_cast<uint8_t*>(pNew ? pNew : pOld)[c.uReported - 1], 0x5A);
        }
        if (!c.bNullBlock && !c.bSameBlock && !c.bNull) {
            EXPECT_EQ(a.m_nFrees, 1);
        }
        a.m_bFail = false;
        // After a failed resize the caller still owns the old block; otherwise the returned block
        // is the one left to free.
        a.Free(pNew ? pNew : pOld);
    }
}

TEST(crAlloc, ArenaBoundaries)
{
    std::vector<uint8_t> buffer(ArenaAlloc::kStrIDArenaSize);
    // Create is given no length, so the buffer must really have kStrIDArenaSize bytes. It must
    // also outlive the arena, whose blocks point straight into it.
    ArenaAlloc* pArena = ArenaAlloc::Create(buffer.data());
    ASSERT_NE(pArena, nullptr);
    EXPECT_EQ(pArena->GetCapacity(), 0x100000u);
    auto* p3 = static_cast<uint8_t*>(pArena->Alloc(3));
    auto* p5 = static_cast<uint8_t*>(pArena->Alloc(5));
    EXPECT_EQ(p3, buffer.data());
    // Blocks are packed without padding, so the second starts right after the 3 bytes of the
    // first.
    EXPECT_EQ(p5 - p3, 3);
    // Fill up to one byte short of the end, then ask for two (refused) and one (exact fit).
    ASSERT_NE(pArena->Alloc(0x100000 - 8 - 1), nullptr);
    // At this point 0xFFFFF bytes are used. The refused request must not move the fill position,
    // or the exact fit that follows would fail.
    EXPECT_EQ(pArena->Alloc(2), nullptr);
    EXPECT_EQ(pArena->Alloc(1), buffer.data() + 0x100000 - 1);
    EXPECT_EQ(pArena->Alloc(1), nullptr);
    EXPECT_EQ(pArena->GetSize(p3), 0u);
    EXPECT_EQ(pArena->Realloc(p3, 10), nullptr);
    // Counts the blocks of 3, 5, 0xFFFF7 and 1 bytes; the refused requests are left out.
    EXPECT_EQ(pArena->GetAllocCount(), 4u);
    Delete(pArena);
}

TEST(crAlloc, PoolAllocatorChunks)
{
    // Largest block that still shares a chunk: rounded size + header below chunk size - 64.
    const uint32_t uShared = CPoolAllocator::kChunkSize - 64 - CPoolAllocator::kBlockHeader - 8;
    struct Case {
        const char* szName;
        uint32_t uSize;
        // One byte above the shared limit rounds up by a further 8, which brings size and header
        // to chunk size - 64, no longer below the limit.
        bool bOwnChunk;
    };
    const Case cases[] = {
        {"small", 16, false},
        {"largest shared", uShared, false},
        {"smallest own", uShared + 1, true},
        {"huge", 0x100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CPoolAllocator pool;
        void* p = pool.Alloc(c.uSize);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % sizeof(void*), 0u);
        memset(p, 1, c.uSize);
        // A header-only block fits any shared chunk; after a block of its own there is none.
        void* pSmall = pool.Alloc(0);
        // The empty block shows where allocation continues: in the same chunk after a shared
        // block, in a second one after a block with its own chunk.
        EXPECT_EQ(pool.GetChunksTaken(), c.bOwnChunk ? 2u : 1u);
        pool.Free(p);
        pool.Free(pSmall);
        EXPECT_EQ(pool.GetChunksReturned(), pool.GetChunksTaken());
    }
}

TEST(crAlloc, PoolAllocatorReturnsCurrentChunkAndStartsNew)
{
    CPoolAllocator pool;
    void* a = pool.Alloc(100);
    void* b = pool.Alloc(100);
    // 100 is rounded up to 104, and the header of the second block adds 8.
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 104 + 8);
    pool.Free(a);
    EXPECT_EQ(pool.GetChunksReturned(), 0u);
    pool.Free(b);
    // Freeing the last live block gives the chunk back even though it is the one being filled, so
    // the next Alloc has to take another.
    EXPECT_EQ(pool.GetChunksReturned(), 1u);
    void* c = pool.Alloc(10);
    EXPECT_EQ(pool.GetChunksTaken(), 2u);
    void* d = pool.Resize(c, 4);  // size unknown: every resize is a new block
    EXPECT_NE(d, c);
    // The resize counts as one allocation and one free: a, b, c and d were allocated, and a, b and
    // c are freed by now.
    EXPECT_EQ(pool.GetAllocCount(), 4u);
    EXPECT_EQ(pool.GetFreeCount(), 3u);
    pool.Free(d);  // the pool's destructor returns no chunks
    EXPECT_EQ(pool.GetChunksReturned(), 2u);
}
