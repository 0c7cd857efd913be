// Tests of the debug statistics graphs: window placement on create and delete, the value ring, refused windows and unknown names.
#include "Gx/Debug/gxDebugGraph.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GX::DebugGraph;

// Checks where debug statistics graphs are placed and what their value rings hold, through the
// static DebugGraph calls. The graphs outlive a single test, so the fixture deletes them before
// and after each one; the expected first position of y 150 relies on starting with no graphs.
// Tests change graphs by name and read them through Get, which returns a copy, so a record must be
// fetched again to see a later change.
struct DebugGraphTest : ::testing::Test {
    void SetUp() override { DebugGraph::DeleteAll(); }
    void TearDown() override { DebugGraph::DeleteAll(); }
    static GX::DebugGraphRecord Get(const char* name)
    {
        auto g = DebugGraph::Find(TAV::StrID(name));
        // A fatal ASSERT needs a function returning void, so a missing graph is recorded as a
        // failure here and the caller goes on with a default record.
        EXPECT_TRUE(g.has_value()) << name;
        return g.value_or(GX::DebugGraphRecord{});
    }
};

TEST_F(DebugGraphTest, CreateStacksUnderTheLowestGraphAndKeepsExistingNames)
{
    ASSERT_TRUE(DebugGraph::Create(TAV::StrID("dg.a")));
    ASSERT_TRUE(DebugGraph::Create(TAV::StrID("dg.b")));
    DebugGraph::PushValue(TAV::StrID("dg.a"), 5.0f);
    EXPECT_FALSE(DebugGraph::Create(TAV::StrID("dg.a")));

    const auto a = Get("dg.a");
    EXPECT_EQ(a.x, 50);
    EXPECT_EQ(a.y, 150);
    EXPECT_EQ(a.count, 600);
    EXPECT_EQ(a.height, 150);
    EXPECT_EQ(a.values[0], 5.0f);  // the refused create left it alone
    EXPECT_EQ(a.minimum, -100.0f);
    EXPECT_EQ(a.maximum, 100.0f);
    EXPECT_EQ(a.colors[0], 0x80282828u);
    EXPECT_EQ(a.colors[1], 0xFFFF00FFu);
    EXPECT_EQ(a.colors[2], 0x5A505050u);

    const auto b = Get("dg.b");
    EXPECT_EQ(b.x, 50);
    // The first graph covers y 150 to 300 and the next starts 10 below it: 150 + 150 + 10 = 310.
    EXPECT_EQ(b.y, 310);
    EXPECT_EQ(b.count, 600);
    EXPECT_EQ(b.height, 150);
    ASSERT_EQ(b.values.size(), 600u);
    // NaN marks a slot not yet written. It compares unequal even to itself, so isnan has to do the
    // check.
    EXPECT_TRUE(std::isnan(b.values[0]));
}

TEST_F(DebugGraphTest, PushWrapsTheRingAndClearValuesEmptiesIt)
{
    const TAV::StrID n("dg.ring");
    ASSERT_TRUE(DebugGraph::Create(n));
    // These 599 pushes fill slots 0 to 598, so the 2 lands in slot 599 and wraps the write index
    // to 0. The 3 then overwrites slot 0 and leaves the index at 1.
    for (int i = 0; i < 599; ++i)
        DebugGraph::PushValue(n, 1.0f);
    DebugGraph::PushValue(n, 2.0f);
    DebugGraph::PushValue(n, 3.0f);
    auto g = Get("dg.ring");
    EXPECT_EQ(g.values[599], 2.0f);
    EXPECT_EQ(g.values[0], 3.0f);
    EXPECT_EQ(g.writeIndex, 1);

    DebugGraph::ClearValues();
    g = Get("dg.ring");
    EXPECT_EQ(g.writeIndex, 0);
    EXPECT_TRUE(std::isnan(g.values[0]));
    EXPECT_TRUE(std::isnan(g.values[599]));
}

TEST_F(DebugGraphTest, SetWindowResetsValuesOnlyWhenTheCountChangesAndRefusesCountsBelowOne)
{
    const TAV::StrID n("dg.win");
    ASSERT_TRUE(DebugGraph::Create(n));
    DebugGraph::PushValue(n, 7.0f);

    // The count stays 600, so the window moves while the ring keeps its 7 and its write index.
    EXPECT_TRUE(DebugGraph::SetWindow(600, n, 10, 20, 30));
    auto g = Get("dg.win");
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, 20);
    EXPECT_EQ(g.height, 30);
    EXPECT_EQ(g.values[0], 7.0f);
    EXPECT_EQ(g.writeIndex, 1);

    for (int bad : {0, -1}) {
        EXPECT_FALSE(DebugGraph::SetWindow(bad, n, 1, 2, 3)) << bad;
        g = Get("dg.win");
        EXPECT_EQ(g.count, 600) << bad;
        EXPECT_EQ(g.x, 10) << bad;
        DebugGraph::PushValue(n, 1.0f);  // would divide by zero on a zero count
    }

    EXPECT_TRUE(DebugGraph::SetWindow(4, n, 10, 20, 30));
    g = Get("dg.win");
    ASSERT_EQ(g.values.size(), 4u);
    EXPECT_EQ(g.writeIndex, 0);
    EXPECT_TRUE(std::isnan(g.values[0]));
}

TEST_F(DebugGraphTest, DeleteRestacksOverlappingGraphsFromTheTop)
{
    for (const char* name : {"dg.1", "dg.2", "dg.3"})
        ASSERT_TRUE(DebugGraph::Create(TAV::StrID(name)));
    ASSERT_TRUE(DebugGraph::Create(TAV::StrID("dg.side")));
    // A graph beside the stack, lower down, with no horizontal overlap: it rises to the top.
    ASSERT_TRUE(DebugGraph::SetWindow(100, TAV::StrID("dg.side"), 800, 900, 40));

    DebugGraph::Delete(TAV::StrID("dg.1"));
    EXPECT_FALSE(DebugGraph::Find(TAV::StrID("dg.1")).has_value());
    // Before the delete the stack stood at y 150, 310 and 470; the two left move up by 160, one
    // height plus the gap.
    EXPECT_EQ(Get("dg.2").y, 150);
    EXPECT_EQ(Get("dg.3").y, 310);
    EXPECT_EQ(Get("dg.side").y, 150);
}

TEST_F(DebugGraphTest, UnknownNamesChangeNothing)
{
    const TAV::StrID missing("dg.missing");
    EXPECT_FALSE(DebugGraph::SetWindow(10, missing, 0, 0, 0));
    DebugGraph::SetValueRange(missing, 0.0f, 1.0f);
    DebugGraph::SetColors(missing, 1, 2, 3);
    DebugGraph::PushValue(missing, 1.0f);
    DebugGraph::Delete(missing);
    EXPECT_FALSE(DebugGraph::Find(missing).has_value());

    ASSERT_TRUE(DebugGraph::Create(TAV::StrID("dg.known")));
    DebugGraph::SetValueRange(TAV::StrID("dg.known"), -1.0f, 2.0f);
    DebugGraph::SetColors(TAV::StrID("dg.known"), 1, 2, 3);
    const auto g = Get("dg.known");
    EXPECT_EQ(g.minimum, -1.0f);
    EXPECT_EQ(g.maximum, 2.0f);
    EXPECT_EQ(g.colors[2], 3u);
}

} // namespace
