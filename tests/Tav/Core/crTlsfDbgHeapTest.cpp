// Tests of the debug heap over a TLSF pool.
#include "Tav/Core/crTlsfDbgHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace TAV;

namespace {

// Exercises the debug heap and compares the text it reports. HeapFixture owns a fresh heap and
// registers a sink that appends the reported text to m_sOut, which a test reads or clears between
// steps. SetSource has to come before the allocations it labels; a block allocated before it stays
// outside the pool. The damage tests overwrite canary bytes beside a block by hand, then look for
// the report from Free or from the periodic walk.
struct HeapFixture {
    std::unique_ptr<CTlsfDbgHeap> m_pHeap = std::make_unique<CTlsfDbgHeap>();
    std::string m_sOut;

    HeapFixture()
    {
        // The lambda captures nothing, so the fixture travels as the void* argument. The heap is
        // given this address, so a fixture must not be copied or moved.
        m_pHeap->SetSink([](const char* sz, void* p) { static_cast<HeapFixture*>(p)->m_sOut += sz; }, this);
    }
};

}  // namespace

TEST(crTlsfDbgHeap, SourcedBlocksComeFromThePool)
{
    HeapFixture f;
    void* pPlain = f.m_pHeap->Alloc(40);
    f.m_pHeap->SetSource("Terrain");
    void* pSourced = f.m_pHeap->Alloc(40);
    void* pHuge = f.m_pHeap->Alloc(CTlsfDbgHeap::kPoolBytes);  // does not fit: the run-time heap
    EXPECT_FALSE(f.m_pHeap->InPool(pPlain));
    EXPECT_TRUE(f.m_pHeap->InPool(pSourced));
    EXPECT_FALSE(f.m_pHeap->InPool(pHuge));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pSourced) % 8, 0u);
    EXPECT_GE(f.m_pHeap->GetSize(pSourced), 40u);
    EXPECT_GE(f.m_pHeap->GetSize(pPlain), 40u);
    // Filling the full 40 requested bytes must leave the canaries intact, or the next check fails.
    memset(pSourced, 0x55, 40);
    EXPECT_TRUE(f.m_pHeap->CheckHeap());
    f.m_pHeap->Free(pPlain);
    f.m_pHeap->Free(pSourced);
    f.m_pHeap->Free(pHuge);
    f.m_pHeap->Free(nullptr);
    EXPECT_EQ(f.m_pHeap->GetAllocatedSize(), 0u);
    EXPECT_EQ(f.m_sOut, "");
}

TEST(crTlsfDbgHeap, DamagedCanariesAreReportedOnFree)
{
    struct Case {
        const char* szName;
        bool bFront;
        bool bBack;
        const char* szExpected;
    };
    // The suffix canary starts at p + size, the prefix ends at p. Four 0x11 bytes read back as
    // 11111111. With one canary alive the source is still named; with both dead only the size is
    // reported.
    const Case cases[] = {
        {"front", true, false,
         "\r\nCanary (6d726472) is dead in freed block. Prefix canary: 11111111, suffix canary: 6d726472"
         "\r\nAllocation source Sound, size: 48 (aligned to 4 by tlsf)"},
        {"back", false, true,
         "\r\nCanary (6d726472) is dead in freed block. Prefix canary: 6d726472, suffix canary: 11111111"
         "\r\nAllocation source Sound, size: 48 (aligned to 4 by tlsf)"},
        {"both", true, true,
         "\r\nCanary (6d726472) is dead in freed block. Prefix canary: 11111111, suffix canary: 11111111"
         "\r\nBoth canaries are dead, no reliable allocation info available, except the size: 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        HeapFixture f;
        f.m_pHeap->SetSource("Sound");
        auto* p = static_cast<uint8_t*>(f.m_pHeap->Alloc(48));
        ASSERT_TRUE(f.m_pHeap->InPool(p));
        uint32_t uSize = f.m_pHeap->GetSize(p);
        // The size must be exactly 48 here, because the write at p + uSize relies on it to hit the
        // suffix canary.
        ASSERT_EQ(uSize, 48u);
        if (c.bFront)
            memset(p - 4, 0x11, 4);
        if (c.bBack)
            memset(p + uSize, 0x11, 4);
        EXPECT_FALSE(f.m_pHeap->CheckBlock(p));
        EXPECT_FALSE(f.m_pHeap->CheckHeap());
        f.m_sOut.clear();
        f.m_pHeap->Free(p);
        EXPECT_EQ(f.m_sOut, c.szExpected);
    }
}

TEST(crTlsfDbgHeap, DumpListsSessionAndLiveBlocksBySource)
{
    HeapFixture f;
    f.m_pHeap->SetSource("Mesh");
    void* p1 = f.m_pHeap->Alloc(64);
    void* p2 = f.m_pHeap->Alloc(64);
    f.m_pHeap->SetSource("Font");
    void* p3 = f.m_pHeap->Alloc(200);
    f.m_pHeap->Free(p2);
    f.m_pHeap->DumpLeaks();
    // Three blocks of 64 + 64 + 200 were made and one 64 was freed, leaving 264 live. The session
    // list still counts the freed block (128 from Mesh), the active list does not (64).
    EXPECT_EQ(f.m_sOut,
              "\r\nDumping tlsf memory: ----------------------------"
              "\r\nTotal memory: 264 (was 0) \r\n New allocations: 3 \r\n---------------------------------------------"
              "\r\n\r\n\r\nDumping bucket stats for last session: ----------------------------"
              "\r\n128 bytes in 2 allocations from Mesh"
              "\r\n200 bytes in 1 allocations from Font"
              "\r\n\r\nDetails for allocations from unknown sources (topmost line in the above list):"
              "\r\n\r\n\r\nDumping bucket stats for all active allocations: ----------------------------"
              "\r\n64 bytes in 1 allocations from Mesh"
              "\r\n200 bytes in 1 allocations from Font"
              "\r\n\r\nDetails for allocations from unknown sources (topmost line in the above list):");
    f.m_sOut.clear();
    f.m_pHeap->DumpLeaks();
    EXPECT_NE(f.m_sOut.find("Total memory: 264 (was 264) \r\n New allocations: 0 "), std::string::npos);
    // Equal first and last positions mean one mention: the active list, as the first dump closed
    // the session.
    EXPECT_EQ(f.m_sOut.find("allocations from Mesh"), f.m_sOut.rfind("allocations from Mesh"));
    f.m_pHeap->Free(p1);
    f.m_pHeap->Free(p3);
}

TEST(crTlsfDbgHeap, PeriodicWalkFindsDamageInOtherBlocks)
{
    HeapFixture f;
    f.m_pHeap->SetSource("Grid");
    auto* pDamaged = static_cast<uint8_t*>(f.m_pHeap->Alloc(32));
    pDamaged[32] = 0;
    // The damaged block was allocation 1 and this loop makes 498 more, so the count stands at 499
    // and no walk has run yet.
    for (uint32_t i = 1; i < CTlsfDbgHeap::kCheckInterval - 1; ++i)
        f.m_pHeap->Free(f.m_pHeap->Alloc(8));
    EXPECT_EQ(f.m_sOut, "");
    f.m_pHeap->Free(f.m_pHeap->Alloc(8));  // the 500th
    EXPECT_NE(f.m_sOut.find("Allocation source Grid, size: 32"), std::string::npos);
    // Restores the canary's lowest byte, stored first in little-endian order, so that Free finds
    // the block whole.
    pDamaged[32] = 0x72;
    f.m_pHeap->Free(pDamaged);
}
