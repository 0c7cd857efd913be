// Tests of the pass lines: the nearest passable point, the wall runs, the merge rule, the wall configurations, whole outlines with their clip, and the passable side of every line on random pictures.
#include "Orb/Movement/PassLines.h"

#include "support/PassPictureFixture.h"

#include <cmath>
#include <random>

namespace {

using ORB::PassLineList;
using ORB::TraceDir;
using ORB::WallConfig;
using ORB::WallRun;
using TAV::Point;

class PassLines : public TEST::PassPictureFixture {
protected:
    static Point Rel(int x, int y) { return Point(x, y); }
    static PassLineList List(std::initializer_list<Point> points)
    {
        PassLineList lines;
        for (const Point& p : points)
            lines.m_points[size_t(lines.m_nCount++)] = p;
        return lines;
    }
};

TEST_F(PassLines, NearestPassablePoint)
{
    const struct {
        const char* szName;
        std::vector<Point> passable;  // cells; all others blocked
        Point pt;
        int32_t nRadius;
        Point expected;
    } cases[] = {
        {"a passable inner cell is its own", {{10, 10}}, Point(787, 790), 0, Point(787, 790)},
        // The cell's nearest point, not its origin.
        {"one cell right of a passable cell", {{10, 10}}, Point(855, 770), 0, Point(824, 770, 0)},
        {"the outer ring is never the answer", {{0, 10}, {1, 10}}, Point(30, 770), 0, Point(75, 770, 0)},
        {"nothing passable", {}, Point(787, 787), 0, Point(-1, -1)},
        {"three cells off, radius of one ring", {{13, 10}}, Point(787, 787), 75, Point(-1, -1)},
        {"three cells off, radius of two rings", {{13, 10}}, Point(787, 787), 150, Point(-1, -1)},
        {"three cells off, radius of four rings", {{13, 10}}, Point(787, 787), 300, Point(975, 787, 0)},
        // Ring 1 finds (749, 825), 97 units off; that is within reach of ring 2's nearest
        // possible point, so (900, 760), 80 units off in ring 2, is never looked at.
        {"stops after a ring that holds a near enough point", {{9, 11}, {12, 10}}, Point(820, 760), 0,
         Point(749, 825, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Draw({});
        for (const Point& cell : c.passable)
            SetCell(cell.x, cell.y, true);
        EXPECT_EQ(ORB::FindNearestPassable(T(), c.pt, c.nRadius), c.expected);
    }
}

TEST_F(PassLines, WallRunsStopAtTheCornerTheWallsEndAndTheGridEdge)
{
    // Column -1 blocked up to row +1 and open below; the corridor column 0 ends at row +2.
    Picture({
        "#######",
        "#######",
        "###....",
        "###....",
        "##.....",
        ".......",
        ".......",
    });
    const struct {
        WallRun eRun;
        Point cell;
        int32_t nSteps;
        bool bCorner;
    } cases[] = {
        {WallRun::S6, {10, 10}, 2, true},   // up along the wall into the dead end
        {WallRun::S5, {10, 10}, 1, false},  // down: the wall ends at row -1
        {WallRun::S1, {10, 10}, 1, false},  // no wall on the right
        {WallRun::S3, {10, 10}, 1, true},   // left into the wall itself
        {WallRun::S4, {10, 11}, 2, false},  // right under the top wall, both steps continue it
        {WallRun::S1, {5, 62}, 1, false},   // no step left before the last row: nothing tested
        {WallRun::S1, {5, 61}, 1, true},    // one step, onto a blocked cell
        {WallRun::S5, {5, 0}, 1, false},
        {WallRun::S2, {5, 1}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "S" << int(c.eRun) + 1 << " from " << c.cell.x << "," << c.cell.y);
        const ORB::WallRunResult r = ORB::MeasureWallRun(T(), c.eRun, c.cell);
        EXPECT_EQ(r.m_nSteps, c.nSteps);
        EXPECT_EQ(r.m_bCorner, c.bCorner);
    }
}

TEST_F(PassLines, AddingLinesDropsFarLinesAndMergesAtSharedCorners)
{
    const struct {
        const char* szName;
        PassLineList before;
        Point start, end;
        std::vector<Point> after;
    } cases[] = {
        {"zero length", List({}), Rel(1, 1), Rel(1, 1), {}},
        {"right of the neighbourhood", List({}), Rel(2, 0), Rel(3, 1), {}},
        {"left of it", List({}), Rel(-1, 0), Rel(-1, 1), {}},
        {"above it", List({}), Rel(0, 2), Rel(1, 2), {}},
        {"below it", List({}), Rel(0, -1), Rel(1, -2), {}},
        {"across it", List({}), Rel(-1, 0), Rel(2, 0), {Rel(-1, 0), Rel(2, 0)}},
        // Two lines from one corner: the end further counter-clockwise wins.
        {"shared start, new end counter-clockwise", List({Rel(0, 0), Rel(1, 0)}), Rel(0, 0), Rel(0, 1),
         {Rel(0, 0), Rel(0, 1)}},
        {"shared start, new end clockwise", List({Rel(0, 0), Rel(0, 1)}), Rel(0, 0), Rel(1, 0),
         {Rel(0, 0), Rel(0, 1)}},
        // Two lines into one corner: the start further clockwise wins.
        {"shared end, new start clockwise", List({Rel(0, 1), Rel(0, 0)}), Rel(1, 0), Rel(0, 0),
         {Rel(1, 0), Rel(0, 0)}},
        {"shared end, new start counter-clockwise", List({Rel(1, 0), Rel(0, 0)}), Rel(0, 1), Rel(0, 0),
         {Rel(1, 0), Rel(0, 0)}},
        {"joined end to start", List({Rel(0, 0), Rel(1, 0)}), Rel(1, 0), Rel(1, 1),
         {Rel(0, 0), Rel(1, 0), Rel(1, 0), Rel(1, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        PassLineList lines = c.before;
        ORB::AddPassLine(lines, c.start, c.end);
        EXPECT_EQ(Points(lines), c.after);
    }
}

TEST_F(PassLines, WallConfigurationsEmitTheirLines)
{
    const auto wallLeft = {
        "###....", "###....", "###....", "###....", "###....", "###....", "###....",
    };
    const auto wallRight = {
        "....###", "....###", "....###", "....###", "....###", "....###", "....###",
    };
    // Wall to the left and two cells ahead: an inner corner at (0, 2).
    const auto innerCorner = {
        "#######", "#######", "###....", "###....", "###....", "###....", "###....",
    };
    const struct {
        const char* szName;
        std::initializer_list<const char*> picture;
        TraceDir eDir;
        WallConfig eConfig;
        std::vector<Point> lines;  // relative corners
    } cases[] = {
        // The start cell (row 1) and one cell beyond it each way, downwards with the wall on
        // the right of the line.
        {"straight left side wall", wallLeft, TraceDir::Up, WallConfig::LeftSideWall, {Rel(0, 3), Rel(0, 0)}},
        // The far wall itself (y = 2) lies beyond the neighbourhood; the bevel across the last
        // corridor cell before the corner stays.
        {"inner corner bevel", innerCorner, TraceDir::Up, WallConfig::FarWall, {Rel(1, 2), Rel(0, 1)}},
        {"the up frame's left wall turned", wallLeft, TraceDir::Left, WallConfig::NearWall, {Rel(0, 2), Rel(0, -1)}},
        // The near wall facing right lies on x = 1 and runs up.
        {"near wall facing right", wallRight, TraceDir::Right, WallConfig::NearWall, {Rel(1, -1), Rel(1, 2)}},
        // Facing left the dead end above bevels the corridor's top cell.
        {"bevel turned into the left direction", innerCorner, TraceDir::Left, WallConfig::NearWall,
         {Rel(1, 2), Rel(0, 1), Rel(0, 1), Rel(0, -1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Picture(c.picture);
        PassLineList lines;
        ORB::TraceWall(T(), Point(kCentre, kCentre), c.eDir, c.eConfig, lines);
        EXPECT_EQ(Points(lines), c.lines);
    }
}

TEST_F(PassLines, OutlinesAroundAPoint)
{
    const struct {
        const char* szName;
        std::initializer_list<const char*> picture;  // empty: nothing passable
        Point pt;
        std::vector<Point> lines;
    } cases[] = {
        // Left: the near wall with the dead end's bevel. Down: the right side wall shares the
        // near wall's start and turns no further, so it merges away. Up: the far wall's bevel
        // equals the near wall's. Right: open.
        {"inner corner",
         {"#######", "#######", "###....", "###....", "###....", "###....", "###...."},
         Middle(),
         {Corner(1, 2), Corner(0, 1), Corner(0, 1), Corner(0, -1)}},
        // The nearest passable cell is the one to the right; its three overlapping wall lines
        // all have the point on their blocked side, so they go, and the point becomes a corner
        // between the outermost ends.
        {"a point inside the wall",
         {"####...", "####...", "####...", "####...", "####...", "####...", "####..."},
         Point(810, 787),
         {Point(825, 975), Point(810, 787), Point(810, 787), Point(825, 600)}},
        // No passable inner cell anywhere: the map's own edges, two cells either way.
        {"near the left map edge", {}, Point(100, 787), {Point(75, 900), Point(75, 600)}},
        {"near the bottom left corner", {}, Point(100, 100),
         {Point(75, 225), Point(75, 75), Point(75, 75), Point(225, 75)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.picture.size())
            Picture(c.picture);
        else
            Draw({});
        PassLineList lines;
        EXPECT_EQ(ORB::GetPassLines(T(), lines, c.pt), int32_t(c.lines.size()));
        EXPECT_EQ(Points(lines), c.lines);
    }
}

TEST_F(PassLines, SegmentsCrossLinesOnlyBetweenTheirEnds)
{
    const struct {
        const char* szName;
        Point s, e;
        bool bCross;
    } cases[] = {
        {"upwards through the middle", Point(5, -5), Point(5, 5), true},
        {"downwards through the middle", Point(5, 5), Point(5, -5), true},
        {"beyond the segment's end", Point(15, -5), Point(15, 5), false},
        {"short of the segment", Point(5, 1), Point(5, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::SegmentsCross(Point(0, 0), Point(10, 0), c.s, c.e), c.bCross);
    }
}

TEST_F(PassLines, EveryLineKeepsThePassableSideOnItsLeft)
{
    std::mt19937 random(20261214);
    std::bernoulli_distribution open(0.6);
    int32_t nMost = 0;
    for (int nTrial = 0; nTrial < 300; ++nTrial) {
        Draw({});
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                SetCell(kCentre + dx, kCentre + dy, (dx == 0 && dy == 0) || open(random));
        PassLineList lines;
        ORB::CollectCellPassLines(T(), Middle(), lines);
        nMost = std::max(nMost, lines.m_nCount / 2);
        for (int32_t i = 0; i < lines.m_nCount; i += 2) {
            const Point s = lines.m_points[size_t(i)], e = lines.m_points[size_t(i) + 1];
            SCOPED_TRACE(testing::Message() << "trial " << nTrial << ", line " << s.x << "," << s.y << " -> " << e.x
                                            << "," << e.y);
            // Two units to the left of the line's middle.
            const double dx = e.x - s.x, dy = e.y - s.y, len = std::hypot(dx, dy);
            const double x = (s.x + e.x) / 2.0 - dy / len * 2, y = (s.y + e.y) / 2.0 + dx / len * 2;
            EXPECT_TRUE(T().m_pLandPassMap->Get(int(std::floor(x / 75)), int(std::floor(y / 75))));
        }
    }
    EXPECT_LE(nMost, ORB::kMaxPassLines);
}

}  // namespace
