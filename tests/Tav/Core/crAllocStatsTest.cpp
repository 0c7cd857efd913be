// Tests of the allocation statistics, their wrapper and their texts.
#include "Tav/Core/crAllocStats.h"

#include <gtest/gtest.h>

#include <string>

using namespace TAV;

// Checks how allocation sizes are sorted into classes 0 to 23 and how the collected counts are
// printed. Sizes reach the statistics either through Record directly or through a wrapper
// allocator, and two formatters turn them into per-second rates or running totals. The rates
// formatter ends a measuring period as it prints, so a second call reports zeros while the totals
// remain. The last test needs a state in which no global wrapper is installed.
TEST(crAllocStats, SizeClasses)
{
    struct Case {
        uint32_t uSize;
        uint32_t uClass;
    };
    const Case cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {4096, 10}, {8191, 10},
        {(8u << 22) - 1, 22}, {8u << 22, 23}, {UINT32_MAX, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uSize);
        EXPECT_EQ(AllocStats::GetClass(c.uSize), c.uClass);
    }
}

TEST(crAllocStats, RatesText)
{
    AllocStats stats;
    // Over the 2 second period 6 allocations give 3 per second, and 1073743892 bytes give
    // 536871946. The 2048 byte block falls in the class under 4K, where 1 / 2 is cut to 0, while
    // the larger entry is expected as the plain count 1.
    for (uint32_t u : {1u, 3u, 8u, 8u, 2048u, 1u << 30})
        stats.Record(u);
    char sz[1024];
    uint32_t n = FormatAllocRates(stats, 2.0f, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz),
              "Memory: 3 (536871946) alloc per sec\n"
              "   8:1 16:1 32:0 64:0 128:0 256:0 512:0 1024:0 2K:0 4K:0 8K:0 16K:0 \n"
              "    32K:0 64K:0 128K:0 256K:0 512K:0 1024K:0 2M:0 4M:0 8M:0 16M:0 32M:0 <larger:1>\n");
    EXPECT_EQ(n, strlen(sz));
    // The period starts again; the totals stay.
    FormatAllocRates(stats, 2.0f, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).substr(0, 30), "Memory: 0 (0) alloc per sec\n  ");
    EXPECT_EQ(stats.m_uTotalAllocs, 6u);
}

TEST(crAllocStats, TotalsText)
{
    CStdAllocator heap;
    CAllocStatsAllocator wrapper(&heap);
    // The sizes add up to 3105 bytes, printed in whole kilobytes as 3. Freeing each block at once
    // must not lower the counts.
    for (uint32_t u : {5u, 100u, 3000u}) {
        void* p = wrapper.Alloc(u);
        ASSERT_NE(p, nullptr);
        wrapper.Free(p);
    }
    char sz[2048];
    FormatAllocTotals(wrapper.m_Stats, sz, sizeof(sz));
    std::string s(sz);
    EXPECT_EQ(s.substr(0, s.find("size under 32 ")),
              "Total number of allocations: 3\n"
              "Total size of memory allocated: 3KB\n"
              "Distribution:\n"
              "size under 8 bytes : 1 allocations\n"
              "size under 16 bytes : 0 allocations\n");
    EXPECT_NE(s.find("size under 128 bytes : 1 allocations\n"), std::string::npos);
    EXPECT_NE(s.find("size under 4096 bytes : 1 allocations\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 71), "size under 33554432 bytes : 0 allocations\nlarger sizes : 0 allocations\n");
}

TEST(crAllocStats, WithoutWrapperTextsReportZerosAndCutsStayBounded)
{
    ASSERT_EQ(g_pAllocStatsAllocator, nullptr);
    char sz[2048];
    FormatAllocTotals(sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).substr(0, 31), "Total number of allocations: 0\n");
    FormatAllocRates(0.0f, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).substr(0, 27), "Memory: 0 (0) alloc per sec");
    char szSmall[10];
    // Ten bytes hold nine characters and the terminator; the result is the length written, not the
    // length of the full text.
    EXPECT_EQ(FormatAllocTotals(szSmall, sizeof(szSmall)), 9u);
    EXPECT_EQ(std::string(szSmall), "Total num");
}
