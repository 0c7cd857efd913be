// Tests of interned names: identity, the empty name, case, hashing, growth past the first arena and a failed block.
#include "Tav/Core/crStrID.h"

#include "Tav/Core/crAlloc.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace TAV;

TEST(crStrID, Identity)
{
    struct Case {
        const char* szName;
        const char* a;
        const char* b;
        bool bSame;
    };
    const Case cases[] = {
        {"same text", "Terrain", "Terrain", true},
        {"letter case differs", "Terrain", "terrain", false},
        {"null and empty", nullptr, "", true},
        {"prefix", "Ter", "Terrain", false},
        {"high bytes", "caf\xc3\xa9", "caf\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        StrID a = InternString(c.a);
        StrID b = InternString(c.b);
        EXPECT_EQ(a == b, c.bSame);
        // Equal names must share one pooled address, not merely compare equal.
        EXPECT_EQ(a.c_str() == b.c_str(), c.bSame);
        if (c.b) {
            EXPECT_STREQ(b.c_str(), c.b);
        }
    }
    // Two identical literals may share an address in the binary, so only a separate buffer proves
    // that the text is what gets matched.
    std::string sCopy = "Terrain";  // a different buffer with the same text
    EXPECT_EQ(StrID(sCopy.c_str()).c_str(), StrID("Terrain").c_str());
    EXPECT_EQ(StrID().c_str(), InternString(nullptr).c_str());
    EXPECT_TRUE(StrID().IsEmpty());
}

TEST(crStrID, Hash)
{
    struct Case {
        const char* sz;
        uint32_t uHash;
    };
    // Each step multiplies the hash by 5 and adds the character as a signed value: "ab" gives 5 *
    // 97 + 98 = 583, and "\x80" adds -128, which wraps around in uint32_t.
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 5 * 97 + 98},
        {"\x80", uint32_t(-128)},
        {"a\xff", uint32_t(5 * 97 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sz);
        EXPECT_EQ(StrIDHash(c.sz), c.uHash);
    }
}

TEST(crStrID, UsableAsKeyAndEnumerable)
{
    std::unordered_map<StrID, int> map;
    map[StrID("one")] = 1;
    // Both ways of making the name reach the same entry, so 1 + 1 leaves a single key with 2.
    map[InternString("one")] += 1;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map[StrID("one")], 2);
    bool bFound = false;
    ForEachStrID([&](const char* sz) { bFound |= std::string(sz) == "one"; });
    EXPECT_TRUE(bFound);
    EXPECT_GT(GetStringPoolBytes(), 4u);
}

TEST(crStrID, ConcurrentInterningAgrees)
{
    // Sized before the threads start, and each thread appends only to its own element, so no lock
    // is needed here.
    std::vector<std::vector<const char*>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 300; ++i)
                seen[t].push_back(InternString(("concurrent" + std::to_string(i)).c_str()).c_str());
        });
    for (std::thread& t : threads)
        t.join();
    // Compares addresses, not text: all threads intern the same 300 names and must get the same
    // pointers.
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

// Past the first 1 MB the pool takes further blocks: every name keeps its address and identity,
// a name larger than a block included.
TEST(crStrID, GrowsPastTheFirstArena)
{
    // 700 names of just over 4000 characters make about 2.8 MB, and the 3 MB name brings the pool
    // past the 5 MB checked below.
    const std::string sText(4000, 'x');
    std::vector<std::pair<std::string, const char*>> names;
    for (int i = 0; i < 700; ++i) {
        std::string sName = "grow" + std::to_string(i) + sText;
        names.emplace_back(sName, InternString(sName.c_str()).c_str());
    }
    const std::string sHuge(3 * 1024 * 1024, 'h');
    names.emplace_back(sHuge, InternString(sHuge.c_str()).c_str());
    names.emplace_back("after", InternString("after").c_str());
    EXPECT_GT(GetStringPoolBytes(), 5u * 1024 * 1024);
    // Runs after all the growth, so it also shows that the earliest addresses survived the later
    // blocks.
    for (const auto& [sName, szPooled] : names) {
        EXPECT_EQ(InternString(sName.c_str()).c_str(), szPooled);
        EXPECT_EQ(sName, szPooled);
    }
}

// Only a failed allocation is fatal, and the log names the text.
TEST(crStrIDDeathTest, FailedBlockAllocationIsFatalAndNamesTheText)
{
    // This style runs the statement in a freshly started process, so the swapped allocator never
    // reaches the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Refuses requests of 1 MB and more and passes smaller ones on, so "ready" is interned
    // normally before the swap and the 2000000-character text then fails.
    struct NoBigBlocks : CStdAllocator {
        void* Alloc(uint32_t uSize) override { return uSize >= 1024 * 1024 ? nullptr : CStdAllocator::Alloc(uSize); }
    };
    EXPECT_DEATH(
        {
            InternString("ready");
            static NoBigBlocks s_Fake;
            g_pAllocator = &s_Fake;
            InternString(std::string(2000000, 'y').c_str());
        },
        "Out of StrID memory(.|\n)*Attempting to allocate new StrID of length 2000000 'yyy");
}

TEST(crStrID, DoneAndRebuild)
{
    StrID a("before");
    DoneStringPool();
    // Interning works again with no setup call. The old a is not read after DoneStringPool; only b
    // is compared.
    StrID b("before");
    EXPECT_STREQ(b.c_str(), "before");
    EXPECT_EQ(InternString("before"), b);
}
