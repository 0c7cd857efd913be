// Tests of the best-direction worker (its open list, the breadth-first search to a rectangle's edges and the way search out of it) and of the grid reachability query.
#include "Orb/Construction/BestDirWorker.h"

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Grid/Grid.h"
#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using TAV::Point;

TEST(BestDirWorker, OpenListPopsInTheOrderOfAStablySortedList)
{
    // The reference keeps the list stably sorted by score, lowest last, after each batch of
    // children, and pops its last entry.
    struct Entry {
        int32_t nScore;
        int32_t nNode;
    };
    std::vector<Entry> list;
    ORB::WayOpenList open;
    std::mt19937 rng(7);
    int32_t nNext = 0;
    for (int nRound = 0; nRound < 3000; ++nRound) {
        const int nChildren = int(rng() % 6);
        for (int k = 0; k < nChildren; ++k) {
            const int32_t nScore = int32_t(rng() % 8) - 3;  // few scores: many ties
            list.push_back({nScore, nNext});
            open.Push(nNext++, nScore);
        }
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.nScore > b.nScore; });
        for (int nPops = int(rng() % 5); nPops > 0 && !list.empty(); --nPops) {
            ASSERT_EQ(open.Pop(), list.back().nNode) << nRound;
            list.pop_back();
        }
        ASSERT_EQ(open.GetSize(), list.size());
    }
}

class BestDirSearch : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        // Open water over the whole 64 x 64 pass map; the rectangle spans pass cells 10..50.
        T().GetWaterPassMap()->Clear(true);
    }
    static constexpr int32_t kCell = 75;
    const TAV::Box m_rect{Point(750, 750), Point(3750, 3750)};
    // Processes until done, in calls of the budget; the number of calls.
    static int RunToEnd(ORB::BestDirWorker& worker)
    {
        int nCalls = 1;
        while (!worker.Process() && nCalls < 10000)
            ++nCalls;
        return nCalls;
    }
};

TEST_F(BestDirSearch, EachDirectionGetsTheEdgeCellBestAlignedWithIt)
{
    ORB::BestDirWorker worker;
    const Point start(30 * kCell, 30 * kCell);
    ASSERT_TRUE(worker.Init(T(), start, m_rect, {start + Point(1000, 0), start + Point(0, 1000), start}, 100, 100000));
    EXPECT_EQ(worker.m_nX0, 10);
    EXPECT_EQ(worker.m_nX1, 50);
    EXPECT_TRUE(worker.Process());
    const std::vector<Point>& best = worker.GetBestPoints();
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0], Point(50 * kCell, 30 * kCell));
    EXPECT_EQ(best[1], Point(30 * kCell, 50 * kCell));
    // A zero wanted direction scores by the detour alone: some edge cell reached straight.
    const bool bOnEdge = best[2].x == 10 * kCell || best[2].x == 50 * kCell || best[2].y == 10 * kCell ||
                         best[2].y == 50 * kCell;
    EXPECT_TRUE(bOnEdge) << best[2].x << "," << best[2].y;
    // Everything inside the ring of the rectangle was visited.
    EXPECT_GE(worker.m_nProcessed, 41 * 41);
}

TEST_F(BestDirSearch, DetoursAreWeighedAgainstTheAngle)
{
    // A forced-impassable cell east of the start costs the straight way east two extra cells.
    T().GetForceImpassMap()->Set(31, 30, true);
    const Point start(30 * kCell, 30 * kCell);
    struct Case {
        int32_t nWeight;
        int32_t nBestY;  // pass row of the best east edge cell
    };
    for (const Case& c : {Case{0, 30}, Case{100, 30}, Case{10000, 29}}) {
        SCOPED_TRACE(c.nWeight);
        ORB::BestDirWorker worker;
        ASSERT_TRUE(worker.Init(T(), start, m_rect, {start + Point(1000, 0)}, c.nWeight, 100000));
        EXPECT_TRUE(worker.Process());
        EXPECT_EQ(worker.GetBestPoints()[0].x, 50 * kCell);
        EXPECT_EQ(std::min(worker.GetBestPoints()[0].y, 60 * kCell - worker.GetBestPoints()[0].y), c.nBestY * kCell);
    }
}

TEST_F(BestDirSearch, AStartOnTheEdgeAndTheBudgetPerCall)
{
    // The start cell lies on the west edge: its own zero distance scores nothing, so looking
    // west the best is a neighbour along the edge.
    const Point start(10 * kCell, 30 * kCell);
    ORB::BestDirWorker worker;
    ASSERT_TRUE(worker.Init(T(), start, m_rect, {start - Point(1000, 0)}, 100, 50));
    int32_t nBefore = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(worker.Process());
        EXPECT_EQ(worker.m_nProcessed, nBefore + 50);
        nBefore = worker.m_nProcessed;
    }
    EXPECT_GT(RunToEnd(worker), 1);
    EXPECT_EQ(worker.GetBestPoints()[0].x, 10 * kCell);
    EXPECT_NE(worker.GetBestPoints()[0].y, 30 * kCell);

    ORB::BestDirWorker idle;
    ASSERT_TRUE(idle.Init(T(), start, m_rect, {}, 100, -5));
    EXPECT_FALSE(idle.Process());
    EXPECT_EQ(idle.m_nProcessed, 0);
}

TEST_F(BestDirSearch, TheWayOutIsAChainOfSplinesLeavingTheRectangle)
{
    std::unique_ptr<ORB::BaseGrid> shore(ORB::CreateGrid(TAV::Int16, 16));
    ORB::BestDirWorker worker;
    const Point start(2400, 2400);
    ASSERT_TRUE(worker.Init(T(), start, m_rect, {}, 0, 1));
    worker.InitWay(T(), start, Point(1, 0), Point(10000, 2400), 0, *shore, 1);
    std::vector<TAV::BS3Spline> splines;
    EXPECT_FALSE(worker.StepWay(T(), splines));  // one pop per call: the first root only
    worker.InitWay(T(), start, Point(1, 0), Point(10000, 2400), 0, *shore, 500);
    int nCalls = 1;
    while (!worker.StepWay(T(), splines) && nCalls < 100)
        ++nCalls;
    ASSERT_FALSE(splines.empty());
    EXPECT_EQ(splines.front().P0, start);
    for (size_t i = 1; i < splines.size(); ++i)
        EXPECT_EQ(splines[i].P0, splines[i - 1].P3);
    EXPECT_FALSE(m_rect.Contains2D(splines.back().P3));
    for (size_t i = 0; i + 1 < splines.size(); ++i)
        EXPECT_TRUE(m_rect.Contains2D(splines[i].P3)) << i;
}

TEST_F(BestDirSearch, TheShoreTermReadsOnlyTheSquarePartOfALongMap)
{
    // A map twice as long as wide: the shore grid covers its first square; beyond it the
    // default term holds instead of a read past the grid.
    MakeTerrain(17, 33);
    T().GetWaterPassMap()->Clear(true);
    std::unique_ptr<ORB::BaseGrid> shore(ORB::CreateGrid(TAV::Int16, 16));
    ORB::BestDirWorker worker;
    const Point start(2400, 8000);
    ASSERT_TRUE(worker.Init(T(), start, TAV::Box(Point(750, 6000), Point(3750, 9000)), {}, 0, 1));
    worker.InitWay(T(), start, Point(0, 1), Point(2400, 20000), 50, *shore, 500);
    std::vector<TAV::BS3Spline> splines;
    int nCalls = 1;
    while (!worker.StepWay(T(), splines) && nCalls < 100)
        ++nCalls;
    ASSERT_FALSE(splines.empty());
    EXPECT_GE(splines.back().P3.y, 9000);
}

TEST_F(BestDirSearch, ReachabilityOverTwoGrids)
{
    // A wall down column 4 of grid A with a gap in row 8; cell (6, 2) of grid B is blocked.
    std::unique_ptr<ORB::BaseGrid> a(ORB::CreateGrid(TAV::UInt1, 9)), b(ORB::CreateGrid(TAV::Int8, 9));
    std::unique_ptr<ORB::BaseGrid> small(ORB::CreateGrid(TAV::UInt1, 6));
    for (uint32_t y = 0; y < 8; ++y)
        a->SetInt(4 + y * 9, 1);
    b->SetInt(6 + 2 * 9, 3);
    const ORB::CBuildGridTransform frame(T(), 0);
    auto At = [](int c, int r) { return Point(c * 600 + 300, r * 600 + 300); };
    struct Case {
        const char* szWhat;
        std::vector<Point> targets;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"the same side of the wall", {At(2, 2), At(1, 6)}, {true, true}},
        // Through the gap in row 8 only when a target makes the box reach it.
        {"beyond the wall, box too small", {At(6, 1)}, {false}},
        {"beyond the wall, box reaching the gap", {At(6, 1), At(5, 8)}, {true, true}},
        {"a cell blocked in the second grid", {At(6, 2), At(5, 8)}, {false, true}},
        {"off the grids", {At(20, 1), Point(-5000, 300)}, {false, false}},
        {"off the smaller grid", {At(2, 5), At(2, 7)}, {true, false}},
        {"no targets", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<bool> reached;
        const bool bSmall = std::string(c.szWhat) == "off the smaller grid";
        ORB::GridBfs(frame, 600, c.targets, *a, bSmall ? *small : *b, {At(1, 1), At(7, 7)}, reached);
        EXPECT_EQ(reached, c.expected);
    }
}

}  // namespace
