// Tests of the guard-checking allocator and the fixed-size item allocator.
#include "Tav/Core/crDbgAlloc.h"

#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <cstring>
#include <string>
#include <vector>

using namespace TAV;

// Checks the debug allocator by damaging and reading the bytes in and around its blocks, and the
// pool allocator by filling it up. The debug tests wrap a heap that is declared first and so
// outlives the wrapper, whose destructor may still return leaked blocks to it. Fill bytes show a
// block's state: 0xCE in new content, 0xCD in the guards and 0xDD after a free.
TEST(crDbgAlloc, GuardsDetectOverruns)
{
    struct Case {
        const char* szName;
        int nOffset;  // byte written relative to the block (size = one past the end)
        bool bIntact;
    };
    const uint32_t kSize = 21;
    // The offsets come to 20, 21, 24 and -1. Since 21 is no round size, the second case also shows
    // that the rear guard starts right behind the content, with no unchecked padding between.
    const Case cases[] = {
        {"last byte", kSize - 1, true},
        {"one past the end", kSize, false},
        {"four past the end", kSize + 3, false},
        {"one before the start", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CStdAllocator heap;
        CDbgAllocator dbg(&heap);
        auto* p = static_cast<uint8_t*>(dbg.Alloc(kSize));
        // With a second, intact block alive, CheckHeap has to find the damage among several
        // blocks.
        auto* pOther = dbg.Alloc(7);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (uint32_t i = 0; i < kSize; ++i)
            ASSERT_EQ(p[i], 0xCE);
        EXPECT_TRUE(dbg.CheckBlock(p));
        p[c.nOffset] = 0x11;
        EXPECT_EQ(dbg.CheckBlock(p), c.bIntact);
        EXPECT_EQ(dbg.CheckHeap(), c.bIntact);
        p[c.nOffset] = c.nOffset < 0 || c.nOffset >= int(kSize) ? 0xCD : 0xCE;  // repair for a clean free
        dbg.Free(pOther);
        dbg.Free(p);
    }
}

namespace {
// Records the wrapped blocks so the fill of a freed block can be read before it goes back.
struct PeekAllocator : CStdAllocator {
    // The copy has to come before the base class frees the memory. Free is not told a size, so the
    // test sets m_uLastSize beforehand; a value larger than the block would read past its end.
    void Free(void* p) override
    {
        m_Last.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + m_uLastSize);
        CStdAllocator::Free(p);
    }
    std::vector<uint8_t> m_Last;
    uint32_t m_uLastSize = 0;
};
}  // namespace

TEST(crDbgAlloc, CountsAndFreeFill)
{
    PeekAllocator heap;
    CDbgAllocator dbg(&heap);
    void* a = dbg.Alloc(100);
    void* b = dbg.Alloc(300);
    EXPECT_EQ(dbg.GetAllocatedSize(), 400u);
    EXPECT_EQ(dbg.GetSize(b), 300u);
    // The fill has to cover the whole wrapped block, not just the 100 bytes asked for. The value
    // stays set for the later frees, whose blocks are larger, so those copies stay within bounds.
    heap.m_uLastSize = 100 + CDbgAllocator::kOverhead;
    dbg.Free(a);
    EXPECT_EQ(heap.m_Last, std::vector<uint8_t>(100 + CDbgAllocator::kOverhead, 0xDD));
    EXPECT_EQ(dbg.GetLiveBlocks(), 1u);
    // The maxima keep their peak after the free: 2 blocks and 100 + 300 = 400 bytes.
    EXPECT_EQ(dbg.GetMaxLiveBlocks(), 2u);
    EXPECT_EQ(dbg.GetMaxLiveBytes(), 400u);
    EXPECT_EQ(dbg.GetLargestBlock(), 300u);
    void* c = dbg.Realloc(b, 500);  // the generic grow keeps the content
    EXPECT_NE(c, b);
    EXPECT_EQ(static_cast<uint8_t*>(c)[299], 0xCE);
    EXPECT_TRUE(dbg.CheckHeap());
    dbg.Free(nullptr);
    dbg.Free(c);
    EXPECT_EQ(dbg.GetAllocatedSize(), 0u);
}

TEST(crDbgAlloc, LeakDumpCoversTheCheckedSpan)
{
    CStdAllocator heap;
    CDbgAllocator dbg(&heap);
    void* pBefore = dbg.Alloc(4);  // sequence 0, before the check
    dbg.BeginLeakCheck();
    auto* pLeak = static_cast<char*>(dbg.Alloc(40));  // sequence 1
    memcpy(pLeak, "leaked block\x01 text that goes on and on", 39);
    dbg.EndLeakCheck();
    void* pAfter = dbg.Alloc(4);  // sequence 2, after the check
    TEST::CaptureStderr();
    dbg.DumpLeaks();
    dbg.DisableLeakDump();
    dbg.DumpLeaks();
    std::string sOut = TEST::GetCapturedStderr();
    // The dump gives the sequence number, then the first 32 of the 40 bytes, 16 to a line in
    // groups of eight, with the \x01 shown as a dot. The second DumpLeaks call adds nothing.
    EXPECT_EQ(sOut, "1\nleaked b lock. te\nxt that  goes on \n");
    dbg.Free(pBefore);
    dbg.Free(pAfter);  // pLeak is returned by the destructor
}

TEST(crDbgAlloc, FixedSizeAllocator)
{
    // The item size of 12 is rounded up to 16. A request takes a whole item however small it is,
    // so 16, 1 and 8 bytes use up all three.
    FixedSizeAllocator pool(12, 3, "items");
    EXPECT_EQ(pool.GetSize(nullptr), 16u);
    void* a = pool.Alloc(16);
    void* b = pool.Alloc(1);
    void* c = pool.Alloc(8);
    EXPECT_EQ(pool.Alloc(4), nullptr);
    EXPECT_EQ(pool.Alloc(17), nullptr);
    pool.Free(b);
    pool.Free(nullptr);
    char sz[64];
    struct Case {
        int32_t nLevel;
        int32_t nStatsPools;
        const char* szExpected;
    };
    const Case cases[] = {
        {1, 0, "items: 2/3 (max 3)\n"},
        {0, 0, ""},
        {0, 1, "items: 2/3 (max 3)\n"},
    };
    for (const Case& k : cases) {
        g_nStatsPools = k.nStatsPools;
        // Emptied each time, so that a report that writes nothing compares as "" and not as the
        // text of the case before.
        sz[0] = 0;
        uint32_t n = pool.Report(0, 0, k.nLevel, sz, sizeof(sz));
        EXPECT_EQ(n, strlen(k.szExpected));
        EXPECT_STREQ(sz, k.szExpected);
    }
    g_nStatsPools = 0;
    uint32_t uTotal = 0;
    EXPECT_TRUE(pool.GetInfo(sz, sizeof(sz), &uTotal));
    EXPECT_STREQ(sz, "items");
    EXPECT_EQ(uTotal, 3u);
    // The other two items are still in use, so the pool can only hand out the one freed earlier.
    EXPECT_EQ(pool.Alloc(4), b);
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
}
