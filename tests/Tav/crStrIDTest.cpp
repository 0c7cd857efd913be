// Tests of interned names: identity, the empty name, case, hashing and arena exhaustion.
#include "Tav/crStrID.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace TAV;

// Interning gives each distinct text one address, so two StrIDs are equal exactly when their c_str
// pointers are. The tests check that rule for single names, map keys and names interned by eight
// threads at once, and also check the hash values and the fatal end of a full arena. They share
// one pool for the whole process, so a test may find names left by others. The last test tears the
// pool down and interns again.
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
        EXPECT_EQ(a.c_str() == b.c_str(), c.bSame);
        if (c.b) {
            EXPECT_STREQ(b.c_str(), c.b);
        }
    }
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
    // Each step multiplies the hash by 5 and adds the next char as a signed value, wrapping in 32
    // bits. So "ab" gives 5 * 97 + 98 = 583, and "a\xff" gives 485 - 1 = 484.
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
    // Must land on the entry made by the constructor above: 1 + 1 = 2 in a map of one element.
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
    // Sized before any thread starts, and each thread appends only to its own element, so no lock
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
    // The elements are char pointers, so this compares addresses and not text.
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

TEST(crStrIDDeathTest, ArenaExhaustionIsFatalAndNamesTheText)
{
    // This style starts the child by running the test binary anew, which does not depend on the
    // threads alive in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::string sText(4000, 'x');
            for (int i = 0;; ++i) {
                // The expected length 4003 is 4000 letters plus three digits, so the arena must
                // run out while i is between 100 and 999, after roughly 0.4 to 4 MB of names. An
                // arena outside that range changes the length in the message.
                std::string sName = std::to_string(i) + sText;
                InternString(sName.c_str());
            }
        },
        "Out of StrID memory(.|\n)*Attempting to allocate new StrID of length 4003 '");
}

TEST(crStrID, DoneAndRebuild)
{
    StrID a("before");
    DoneStringPool();
    StrID b("before");
    // Only the text is compared, as the address held by a belongs to the pool that was torn down.
    EXPECT_STREQ(b.c_str(), "before");
    EXPECT_EQ(InternString("before"), b);
}
