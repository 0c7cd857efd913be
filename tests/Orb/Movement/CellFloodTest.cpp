// Tests of the cell flood against a level-by-level search on random grids, its pauses, the straight-walk region and snapping slots into it.
#include "Orb/Movement/CellFlood.h"
#include "support/PathGridFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TAV::Point;

// A passability picture of random walls: visits as the script searches do (marks first, the
// seed accepted unasked, impassable cells refused) and records every reported cell.
struct RandomGrid : public ORB::ICellVisitor {
    RandomGrid(int nSide, unsigned uSeed, int nWallPercent) : m_nSide(nSide), m_pass(size_t(nSide * nSide))
    {
        std::mt19937 rng(uSeed);
        for (size_t i = 0; i < m_pass.size(); ++i)
            m_pass[i] = int(rng() % 100) >= nWallPercent;
        m_marks.assign(m_pass.size(), false);
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_nSide && y < m_nSide; }
    bool Pass(int x, int y) const { return Inside(x, y) && m_pass[size_t(y * m_nSide + x)]; }

    bool Offer(ORB::CellFlood& flood, int32_t x, int32_t y, int32_t, int32_t, int32_t nLevel) override
    {
        if (!Inside(x, y) || m_marks[size_t(y * m_nSide + x)])
            return false;
        m_marks[size_t(y * m_nSide + x)] = true;
        if (nLevel == 0)
            return true;
        if (!Pass(x, y))
            return false;
        m_reported.emplace_back(x, y, nLevel);
        if (m_pStopAt && (*m_pStopAt)(x, y))
            flood.Stop();
        return !m_refused.count({x, y});
    }

    // Distances from the start over passable cells (the start itself whatever it is); -1 where
    // none, and without passing through refused cells.
    std::vector<int> Reference(int sx, int sy) const
    {
        std::vector<int> dist(m_pass.size(), -1);
        std::deque<std::pair<int, int>> queue{{sx, sy}};
        dist[size_t(sy * m_nSide + sx)] = 0;
        while (!queue.empty()) {
            auto [x, y] = queue.front();
            queue.pop_front();
            for (auto [dx, dy] : {std::pair{1, 0}, {0, -1}, {-1, 0}, {0, 1}}) {
                const int nx = x + dx, ny = y + dy;
                if (!Pass(nx, ny) || dist[size_t(ny * m_nSide + nx)] >= 0)
                    continue;
                dist[size_t(ny * m_nSide + nx)] = dist[size_t(y * m_nSide + x)] + 1;
                if (!m_refused.count({nx, ny}))
                    queue.emplace_back(nx, ny);
            }
        }
        return dist;
    }

    int m_nSide;
    std::vector<bool> m_pass;
    std::vector<bool> m_marks;
    std::set<std::pair<int, int>> m_refused;
    std::vector<std::tuple<int, int, int>> m_reported;
    const std::function<bool(int, int)>* m_pStopAt = nullptr;
};

void ExpectLikeReference(const RandomGrid& grid, int sx, int sy)
{
    const std::vector<int> dist = grid.Reference(sx, sy);
    std::set<std::pair<int, int>> seen;
    int nLast = 0;
    for (auto [x, y, nLevel] : grid.m_reported) {
        EXPECT_TRUE(seen.insert({x, y}).second) << x << "," << y << " reported twice";
        EXPECT_EQ(nLevel, dist[size_t(y * grid.m_nSide + x)]) << x << "," << y;
        EXPECT_GE(nLevel, nLast);
        nLast = nLevel;
    }
    size_t nReachable = 0;
    for (size_t i = 0; i < dist.size(); ++i)
        nReachable += dist[i] > 0;
    EXPECT_EQ(seen.size(), nReachable);
}

TEST(CellFlood, ReportsEveryConnectedCellOnceInIncreasingLevel)
{
    for (unsigned uSeed = 1; uSeed <= 12; ++uSeed) {
        SCOPED_TRACE(uSeed);
        RandomGrid grid(24, uSeed, int(uSeed % 4) * 12);
        const int sx = int(uSeed * 7 % 24), sy = int(uSeed * 5 % 24);
        ORB::CellFlood flood;
        ASSERT_TRUE(flood.Seed(grid, sx, sy));
        EXPECT_TRUE(flood.Run(grid));
        EXPECT_TRUE(flood.IsFinished());
        ExpectLikeReference(grid, sx, sy);
    }
}

TEST(CellFlood, RefusedCellsAreReportedButNotPassedThrough)
{
    for (unsigned uSeed = 1; uSeed <= 6; ++uSeed) {
        SCOPED_TRACE(uSeed);
        RandomGrid grid(20, uSeed, 10);
        for (int i = 0; i < 20; ++i)
            grid.m_refused.insert({int(uSeed * 3 + i * 7) % 20, (i * 11) % 20});
        ORB::CellFlood flood;
        flood.Seed(grid, 10, 10);
        flood.Run(grid);
        ExpectLikeReference(grid, 10, 10);
    }
}

TEST(CellFlood, PausesResumeWithTheSameSequence)
{
    for (unsigned uSeed = 1; uSeed <= 8; ++uSeed) {
        SCOPED_TRACE(uSeed);
        RandomGrid whole(22, uSeed, 25);
        ORB::CellFlood flood;
        flood.Seed(whole, 3, 4);
        flood.Run(whole);

        RandomGrid paused(22, uSeed, 25);
        std::mt19937 rng(uSeed * 101);
        const std::function<bool(int, int)> stop = [&](int, int) { return rng() % 5 == 0; };
        paused.m_pStopAt = &stop;
        ORB::CellFlood pausing;
        pausing.Seed(paused, 3, 4);
        int nRuns = 1;
        while (!pausing.Run(paused))
            ++nRuns;
        EXPECT_GT(nRuns, 1);
        EXPECT_EQ(paused.m_reported, whole.m_reported);
        // Finished: running again visits nothing.
        const size_t n = paused.m_reported.size();
        EXPECT_TRUE(pausing.Run(paused));
        EXPECT_EQ(paused.m_reported.size(), n);
    }
}

TEST(CellFlood, AStopEndsAfterTheCurrentCellsNeighbours)
{
    RandomGrid grid(9, 1, 0);
    const std::function<bool(int, int)> stopFirst = [](int, int) { return true; };
    grid.m_pStopAt = &stopFirst;
    ORB::CellFlood flood;
    flood.Seed(grid, 4, 4);
    EXPECT_FALSE(flood.Run(grid));
    // All four neighbours of the start, in the flood's order, then the pause.
    const std::vector<std::tuple<int, int, int>> ring{{5, 4, 1}, {4, 3, 1}, {3, 4, 1}, {4, 5, 1}};
    EXPECT_EQ(grid.m_reported, ring);
}

class StraightReachTest : public TEST::PathGridFixture {};

TEST_F(StraightReachTest, KeepsCellsReachedInStaircaseWalks)
{
    // A wall east of the seed at (5, 5): the cells behind it are reachable only by a detour.
    Draw({"..........",
          "..........",
          "..........",
          "..........",
          "......#...",
          "......#...",
          "......#...",
          "..........",
          "..........",
          ".........."});
    ORB::StraightReach region(&T(), 1, Point(0, 0), Point(10, 10));
    ORB::CellFlood flood;
    ASSERT_TRUE(flood.Seed(region, 5, 5));
    flood.Run(region);
    const TAV::BitMask2D& mask = region.GetMask();
    struct Case {
        int x, y;
        bool bMarked;
    } cases[] = {
        {5, 5, true}, {9, 9, true}, {0, 0, true}, {9, 3, true}, {9, 7, true},
        // Straight behind the wall, and its shadow: no staircase walk gets there.
        {7, 5, false}, {9, 5, false}, {8, 5, false},
        {6, 5, false},   // the wall itself
        {-1, 5, true},   // outside the box counts as marked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(mask.Get(c.x, c.y), c.bMarked);
    }
    // A blocked seed seeds nothing.
    ORB::StraightReach blocked(&T(), 1, Point(0, 0), Point(10, 10));
    ORB::CellFlood none;
    EXPECT_FALSE(none.Seed(blocked, 6, 5));
    EXPECT_TRUE(none.Run(blocked));
}

TEST(SnapToRegion, TakesTheFirstRegionCellTowardTheFormationPoint)
{
    // Region: cells x 0..4 of row 0 set, inside a 10 x 1 mask.
    TAV::BitMask2D mask(Point(0, 0), Point(10, 1), true);
    for (int x = 0; x <= 4; ++x)
        mask.Set(x, 0, true);
    const Point formPt(100, 30);
    struct Case {
        Point slot;
        Point expected;
    } cases[] = {
        {Point(200, 40), Point(200, 40)},             // its own cell is in the region
        {Point(600, 40), Point(4 * 75 + 37, 37)},     // cells 8..5 are not: the first one that is
        {Point(600, 40, 9), Point(4 * 75 + 37, 37)},  // a snapped slot loses its height
        {Point(900, 40), Point(900, 40)},             // outside the mask counts as set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot.x);
        EXPECT_EQ(ORB::SnapToRegion(c.slot, formPt, mask), c.expected);
    }
    TAV::BitMask2D empty(Point(0, 0), Point(10, 1), false);
    EXPECT_EQ(ORB::SnapToRegion(Point(600, 40), formPt, empty), formPt);
}

}  // namespace
