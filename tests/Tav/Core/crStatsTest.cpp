// Tests of the statistics-sender order and the profiling counters.
#include "Tav/Core/crStats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace TAV;

namespace {
// Constructing one puts it in the list that ForEachStatsSender walks, and destroying it takes it
// out. The name pointer is kept without a copy, so the text must outlive the sender.
struct NamedSender : StatsSender {
    NamedSender(int32_t nPriority, const char* szName) : StatsSender(nPriority), m_szName(szName) {}
    uint32_t Report(float, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize) override
    {
        if (nLevel <= 0)
            return 0;
        // snprintf returns the length the whole text would need, so the result is clamped to
        // uSize. "render\n" needs 7: with a size of 4 the answer is 4, though the buffer then
        // holds "ren" and the terminator.
        int n = snprintf(szBuffer, uSize, "%s\n", m_szName);
        return n < 0 ? 0 : (uint32_t(n) >= uSize ? uSize : uint32_t(n));
    }
    const char* GetName() override { return m_szName; }
    const char* m_szName;
};

std::vector<std::string> ListedNames()
{
    std::vector<std::string> names;
    ForEachStatsSender([&](int32_t, StatsSender* p) { names.push_back(p->GetName()); });
    return names;
}
}  // namespace

TEST(crStats, SenderOrder)
{
    struct Case {
        const char* szName;
        std::vector<std::pair<int32_t, const char*>> senders;
        std::vector<std::string> expected;
    };
    // Lower priorities come first and equal ones keep construction order: a at 100, b at 50 and c
    // at 100 are listed as b, a, c.
    const Case cases[] = {
        {"ties keep construction order", {{100, "a"}, {50, "b"}, {100, "c"}}, {"b", "a", "c"}},
        {"descending input", {{2500, "map"}, {1200, "lua"}, {100, "device"}}, {"device", "lua", "map"}},
        {"negative and equal", {{0, "x"}, {-5, "y"}, {0, "z"}, {0, "w"}}, {"y", "x", "z", "w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Scoped to one case, so its senders are gone before the next case compares the complete
        // list.
        std::vector<std::unique_ptr<NamedSender>> senders;
        for (const auto& s : c.senders)
            senders.push_back(std::make_unique<NamedSender>(s.first, s.second));
        EXPECT_EQ(ListedNames(), c.expected);
        senders.erase(senders.begin());  // unregistering the first constructed
        // The first constructed sender sits mid-list for a and x and at the end for map, so
        // removal is tried at different positions.
        std::vector<std::string> rest = c.expected;
        rest.erase(std::find(rest.begin(), rest.end(), c.senders[0].second));
        EXPECT_EQ(ListedNames(), rest);
    }
    EXPECT_TRUE(ListedNames().empty());
}

TEST(crStats, ReportLevel)
{
    NamedSender sender(1, "render");
    char sz[8];
    EXPECT_EQ(sender.Report(0.5f, 0, 0, sz, sizeof(sz)), 0u);
    EXPECT_EQ(sender.Report(0.5f, 0, 1, sz, sizeof(sz)), 7u);
    EXPECT_EQ(sender.Report(0.5f, 0, 1, sz, 4), 4u);
    // Senders come from the current allocator as well.
    StatsSender* pHeap = new NamedSender(3, "heap");
    EXPECT_EQ(ListedNames().back(), "heap");
    delete pHeap;
}

namespace {
// One static counter serves every level of Recurse and keeps its call count between the two
// top-level runs.
ProfileCounter& RecursiveCounter()
{
    static ProfileCounter s_Counter("crStatsTest::Recursive");
    return s_Counter;
}
void Recurse(int nDepth)
{
    ProfileScope scope(RecursiveCounter());
    // Read while the scope is open: nDepth 3, 2, 1 gives depths 1, 2, 3.
    EXPECT_EQ(RecursiveCounter().m_nDepth, 4 - nDepth);
    if (nDepth > 1)
        Recurse(nDepth - 1);
}
}  // namespace

TEST(crStats, ProfileCounters)
{
    Recurse(3);
    // Three nested scopes count as one call.
    EXPECT_EQ(RecursiveCounter().m_uCalls, 1u);
    EXPECT_EQ(RecursiveCounter().m_nDepth, 0);
    Recurse(3);
    EXPECT_EQ(RecursiveCounter().m_uCalls, 2u);

    ProfileCounter fixed("crStatsTest::Fixed");
    fixed.m_uTotal = 12345;  // 123.45 ms
    fixed.m_uCalls = 5;
    ProfileCounter empty("crStatsTest::Empty");
    struct Case {
        const char* szName;
        bool bFound;
        const char* szLine;
    };
    const Case cases[] = {
        {"crStatsTest::Fixed", true, "crStatsTest::Fixed: 123.45000 ms in 5 calls, 24.69000 per call\n"},
        {"crStatsTest::Empty", true, "crStatsTest::Empty: 0.00000 ms in 0 calls, 0.00000 per call\n"},
        {"crStatsTest::Missing", false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Refilled for each case, so an unknown name can be seen to leave the buffer alone.
        char sz[256] = "untouched";
        EXPECT_EQ(ProfileCounter::Report(c.szName, sz, sizeof(sz)), c.bFound);
        EXPECT_STREQ(sz, c.szLine);
    }
    std::string sLongName(300, 'n');
    ProfileCounter longName(sLongName.c_str());
    char sz[256];
    ProfileCounter::Report(sLongName.c_str(), sz, sizeof(sz));
    // The line is cut at 199 characters although sz has room for 255.
    EXPECT_EQ(strlen(sz), 199u);
}
