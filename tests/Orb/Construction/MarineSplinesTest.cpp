// Tests of the dock and marine splines: lane marking, dock checks, box, grid and object proximity, the gradient walk and its loop cut, resampling and spline chain.
#include "Orb/Construction/MarineSplines.h"

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Grid/Grid.h"
#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

using TAV::Point;
using Spline = TAV::BS3Spline;

// A straight spline with evenly spaced control points, so that the parameter runs evenly.
Spline Straight(const Point& a, const Point& b)
{
    // Control points at the thirds make the cubic run linearly in its parameter: from x 100 to
    // 4000 the step is 1300 and the points are 100, 1400, 2700 and 4000. The third point is taken
    // back from b, so a remainder lost in the division falls in the middle and both ends stay
    // exact.
    const Point d = (b - a) / 3;
    return Spline{a, a + d, b - d, b};
}

// Reads the grid row by row, the index being x + y * size, and keeps the cells that are not 0. The
// result is a set, so a comparison depends neither on the order of marking nor on cells marked
// twice.
std::set<std::pair<int, int>> MarkedCells(const ORB::BaseGrid& grid)
{
    std::set<std::pair<int, int>> out;
    const int n = int(grid.m_uSize);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (grid.GetInt(uint32_t(x + y * n)) != 0)
                out.insert({x, y});
    return out;
}

TEST(MarineSplines, DockLanesMarkBothEdgesShiftedByTheExtension)
{
    // The map of 4800 units has 8 tiles of 600 a side, and the unextended grid below has one cell
    // more, 9.
    const ORB::CBuildGridTransform frame(4800, 4800, 0);
    const std::vector<Spline> lanes{Straight(Point(600, 1500), Point(3000, 1500))};
    for (int32_t e : {0, 2}) {
        SCOPED_TRACE(e);
        // The extension adds e cells on both sides of each axis, hence 9 + 2 * e. Without that
        // room the shifted marks at the far side could fall off the grid.
        std::unique_ptr<ORB::BaseGrid> grid(ORB::CreateGrid(TAV::UInt1, 9 + 2 * e));
        // Half a width of 300 to each side: rows 1200 / 600 and 1800 / 600, columns 1..5.
        ORB::MarkDockSplines(frame, 600, e, 300, lanes, *grid);
        std::set<std::pair<int, int>> expected;
        for (int x = 1; x <= 5; ++x) {
            // Both coordinates shift by e: with e = 2 the lane's first cells (1, 2) and (1, 3)
            // become (3, 4) and (3, 5).
            expected.insert({x + e, 2 + e});
            expected.insert({x + e, 3 + e});
        }
        EXPECT_EQ(MarkedCells(*grid), expected);
    }
    // Cells beyond the grid are skipped.
    std::unique_ptr<ORB::BaseGrid> small(ORB::CreateGrid(TAV::UInt1, 3));
    // The same lane covers columns 1 to 5 of rows 2 and 3. A grid of 3 cells a side ends at index
    // 2, which leaves columns 1 and 2 of row 2.
    ORB::MarkDockSplines(frame, 600, 0, 300, lanes, *small);
    EXPECT_EQ(MarkedCells(*small), (std::set<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

TEST(MarineSplines, DockCheckFindsTheFirstBlockedTile)
{
    std::unique_ptr<ORB::BaseGrid> grid(ORB::CreateGrid(TAV::Int8, 8));
    grid->SetInt(3, 1);      // tile (3, 0): x from 1500 to 2099 rounds to it
    // The index is x + y * 8, so 1 + 16 is column 1 of row 2.
    grid->SetInt(1 + 16, 1);  // tile (1, 2)
    struct Case {
        const char* szWhat;
        Spline s;
        bool bFound;
        Point at;
    };
    // Coordinates round to the nearest tile. The start (620, 1250) gives 1.03 and 2.08, hence tile
    // (1, 2), and comes back unchanged with its height of 40. The lane at y 3000 runs along row 5,
    // where nothing is blocked.
    const Case cases[] = {
        {"through tile (3, 0)", Straight(Point(100, 100), Point(4000, 100)), true, Point(1724, 100)},
        {"starting on a blocked tile", Straight(Point(620, 1250, 40), Point(4000, 1250)), true, Point(620, 1250, 40)},
        {"beside the blocked tiles", Straight(Point(100, 3000), Point(4000, 3000)), false, Point()},
        {"too short to sample", Straight(Point(1500, 2000), Point(1700, 2000)), false, Point()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Point at;
        EXPECT_EQ(ORB::CheckDockSpline(c.s, *grid, 600, at), c.bFound);
        // The 13 samples lie 325 apart from x 100 on. The fifth, at 1400, still rounds to tile 2,
        // while the sixth, at 1725, rounds to tile 3 and falls within the tolerance of 1 around
        // the expected 1724.
        if (c.bFound) {
            // The sixth of 13 samples is the first whose x rounds to tile 3.
            EXPECT_NEAR(at.x, c.at.x, 1);
            EXPECT_EQ(at.y, c.at.y);
            EXPECT_EQ(at.z, c.at.z);
        }
    }
}

TEST(MarineSplines, BoxClosenessAndGridIntersections)
{
    const std::vector<Spline> splines{Straight(Point(0, 0), Point(100, 0)), Straight(Point(0, 5000), Point(100, 5000))};
    // The box begins 50 units past the end of the first spline at x 100, so a distance of 1 fails
    // and 51 succeeds. The second spline lies about 5000 away, which shows that one close spline
    // is enough.
    const TAV::Box box(Point(150, -10), Point(200, 10));
    EXPECT_FALSE(ORB::SplinesBBoxCloser(splines, box, 1));
    EXPECT_TRUE(ORB::SplinesBBoxCloser(splines, box, 51));
    // Here the first spline runs through the box itself, so even a distance of 1 is met.
    EXPECT_TRUE(ORB::SplinesBBoxCloser(splines, TAV::Box(Point(50, -10), Point(60, 10)), 1));

    // The square around (1500, 1500) joins the centres (1500..2100, 1500..2100).
    const ORB::CBuildGridTransform frame(4800, 4800, 0);
    struct Case {
        const char* szWhat;
        Spline s;
        bool bFound;
        Point near;
    };
    // The first spline ends at (2110, 2110), about 14 from the corner (2100, 2100) and so within
    // the precision of 15. It also crosses the edge y = 1500 near x 1672, much closer to the
    // point. The second crosses the square at y 1500 and y 2100, and the crossing nearer to the
    // point is expected.
    const Case cases[] = {
        // Nearly through the far corner and crossing the near edge close to the point: the
        // corner wins.
        {"a corner before a nearer edge", Straight(Point(1600, 1400), Point(2110, 2110)), true, Point(2100, 2100)},
        {"an edge crossing", Straight(Point(1800, 1000), Point(1800, 3000)), true, Point(1800, 1500)},
        {"nowhere near", Straight(Point(3000, 0), Point(3000, 4000)), false, Point()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Point at;
        // An ASSERT, since the position checked below has a meaning only after a successful
        // search.
        ASSERT_EQ(ORB::GetClosestGridIntersection2D(frame, 600, c.s, Point(1500, 1500), 15, at), c.bFound);
        // The searches stop at the first spline point within the precision.
        if (c.bFound) {
            EXPECT_NEAR(at.x, c.near.x, 15);
            EXPECT_NEAR(at.y, c.near.y, 15);
        }
    }
}

TEST(MarineSplines, LoopsAreFoundAndCutOut)
{
    struct Case {
        const char* szWhat;
        std::vector<Point> way;
        Point startDir;
        bool bLoop;
    };
    // A bend of 90 degrees that is turned back does not count as a loop, but three quarter turns
    // the same way do, and so does a single turn of about 174 degrees. A start direction of (0, 0)
    // stands for none. With (1, 0) even a way of one segment can turn, here by 180 degrees.
    const Case cases[] = {
        {"straight on", {Point(0, 0), Point(100, 0), Point(200, 0)}, Point(0, 0), false},
        {"a quarter turn each way", {Point(0, 0), Point(100, 0), Point(100, 100), Point(200, 100)}, Point(1, 0), false},
        {"round a square", {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100), Point(0, -10)}, Point(1, 0), true},
        {"one sharp turn", {Point(0, 0), Point(100, 0), Point(0, 10)}, Point(0, 0), true},
        {"the start direction counts", {Point(0, 0), Point(-100, 0)}, Point(1, 0), true},
        {"a single point", {Point(0, 0)}, Point(1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(ORB::WayHasLoop(c.way, c.startDir), c.bLoop);
    }
    // From (100, 0) the way wanders off and comes back to (110, 10): the wander goes, and so
    // does the point it came back to.
    std::vector<Point> way{Point(0, 0), Point(100, 0), Point(200, 0), Point(200, 100), Point(110, 10), Point(300, 0)};
    ORB::CutWayLoops(way);
    // The later of the two near points, (110, 10), stays as the joint. It lies about 14 units from
    // the dropped (100, 0), so the way goes on from there without a gap.
    EXPECT_EQ(way, (std::vector<Point>{Point(0, 0), Point(110, 10), Point(300, 0)}));
}

TEST(MarineSplines, ResamplingKeepsTheEndsAndSpacesThePointsEvenly)
{
    std::vector<Point> line;
    for (int i = 0; i < 10; ++i)
        line.emplace_back(100 * i, 0);
    struct Case {
        int32_t nMiddle;
        std::vector<Point> expected;  // empty: only the count is checked
        size_t uCount;
    };
    // The ten points span 900 units. A value of 3 keeps every third point, 2 gives six points, 20
    // exceeds the way's length and leaves the two ends, and 0 returns the way unchanged.
    const Case cases[] = {
        {3, {Point(0, 0), Point(300, 0), Point(600, 0), Point(900, 0)}, 4},
        {2, {}, 6},
        {20, {Point(0, 0), Point(900, 0)}, 2},
        {0, line, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMiddle);
        std::vector<Point> way = line;
        ORB::ResampleWay(way, c.nMiddle, 4);
        ASSERT_EQ(way.size(), c.uCount);
        if (!c.expected.empty()) {
            EXPECT_EQ(way, c.expected);
        }
        // Strictly rising x rules out repeated and reordered points, which matters most for the
        // case that checks no exact positions.
        for (size_t i = 1; i < way.size(); ++i)
            EXPECT_GT(way[i].x, way[i - 1].x);
    }
    // A way of two points has nothing between its ends to resample, so its size must not change.
    std::vector<Point> two{Point(0, 0), Point(5, 5)};
    ORB::ResampleWay(two, 1, 4);
    EXPECT_EQ(two.size(), 2u);
}

TEST(MarineSplines, WayBecomesAChainOfSplines)
{
    const std::vector<Point> way{Point(0, 0), Point(1000, 0), Point(2000, 1000)};
    std::vector<Spline> out;
    // A target direction pointing back along the last segment is not used.
    ASSERT_TRUE(ORB::WayToSplines(way, Point(0, 5), Point(-1, 0), 4, out));
    ASSERT_EQ(out.size(), 2u);
    // The start direction gives the heading and the segment the length: (0, 5) becomes 500 units
    // along y, half of the first segment's 1000.
    EXPECT_EQ(out[0].P1, Point(0, 500));
    // At the inner point the tangent is the difference of its neighbours divided by the tangent
    // argument: (2000, 1000) / 4 = (500, 250). It is subtracted here and added for the next
    // spline's P1, so the two splines join without a kink.
    EXPECT_EQ(out[0].P2, Point(500, -250));
    EXPECT_EQ(out[1].P0, Point(1000, 0));
    EXPECT_EQ(out[1].P1, Point(1500, 250));
    // With the target direction refused, the end takes half of the last segment, (500, 500), back
    // from the target.
    EXPECT_EQ(out[1].P2, Point(1500, 500));
    EXPECT_EQ(out[1].P3, Point(2000, 1000));
    // Reuses the filled vector on purpose: the first spline can read (500, 0) only if the earlier
    // result was replaced. With no start direction the spline sets out towards the next point.
    ASSERT_TRUE(ORB::WayToSplines(way, Point(0, 0), Point(1, 0), 4, out));
    EXPECT_EQ(out[0].P1, Point(500, 0));
    // The target direction is accepted now: half of the last segment's length of 1414 is 707,
    // taken back along x from 2000.
    EXPECT_EQ(out[1].P2, Point(1293, 1000));
    EXPECT_FALSE(ORB::WayToSplines({Point(5, 5)}, Point(0, 0), Point(0, 0), 4, out));
}

class GradientWalk : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        // Without an extension the 16 cells span the map in 15 intervals, so a cell step is 4800 /
        // 15 = 320 units. The positions expected in the tests below rest on this.
        ORB::g_nGridExtendTiles.Set(0);
        // A 16-cell distance field over the 4800-unit map, flat at 0: no cell is lower than
        // another, so the ship heads for the target.
        Run("dist = grid(16, 16) shore = grid(16, 16) bits = grid(16, 1) tiny = grid(5, 16) "
            "P = const.MarineSplinesPoints C = const.MarineSplinesComplete R = const.MarineSplinesReachTarget");
    }
};

TEST_F(GradientWalk, ArrivingAtOnceGivesTheStartOrStartAndTarget)
{
    // The target is 50 units away, less than one cell step of 320, so the walk ends before a step
    // is made. The last argument is left open for the flags.
    const std::string sArgs = "point(2400, 2400), point(0, 0), point(2450, 2400), dist, nil, 0, 0, 0, 0, 1, 1, 0, 4, -1, ";
    // Without the points flag the way is returned as splines. A start alone makes no spline, hence
    // false.
    EXPECT_EQ(Eval("FindSplinesGradient(" + sArgs + "0)"), "false,-1");
    EXPECT_EQ(Eval("FindSplinesGradient(" + sArgs + "P)"), "{(2400,2400)},-1");
    EXPECT_EQ(Eval("FindSplinesGradient(" + sArgs + "P + C)"), "{(2400,2400),(2450,2400)},0");
    // The complete flag adds the target as a second point, which is enough for one spline. The
    // parentheses cut the call to its first result, so that # counts the table.
    EXPECT_EQ(Eval("#(FindSplinesGradient(" + sArgs + "C)), select(2, FindSplinesGradient(" + sArgs + "C))"), "1,0");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(GradientWalk, LeavingTheGridEndsTheWalkUnlessToldToReachTheTarget)
{
    // The target lies west of the map: the way runs straight there and leaves the grid.
    const std::string sArgs =
        "point(1800, 2400), point(0, 0), point(-3000, 2400), dist, shore, 0, 0, 0, 0, 1, 1, 0, 4, ";
    Run(("way, code = FindSplinesGradient(" + sArgs + "-1, P)").c_str());
    EXPECT_EQ(Eval("code, way[#way]:x() < 0, way[#way]:y()"), "0,true,2400");
    // The target is 4800 units away, 15 steps of 320, most of them outside the grid. The way must
    // end exactly on it.
    Run(("way, code = FindSplinesGradient(" + sArgs + "-1, P + R + C)").c_str());
    EXPECT_EQ(Eval("code, way[#way]"), "0,(-3000,2400)");
    // A step limit cuts the way short; none at all (or a negative one) leaves the start alone.
    EXPECT_EQ(Eval("#(FindSplinesGradient(" + sArgs + "2, P + R + C)), select(2, FindSplinesGradient(" + sArgs +
                   "2, P + R + C))"),
              "3,-1");
    // Although -1 let the walks above run on, other negative limits behave like 0.
    for (const char* szLimit : {"0", "-5"}) {
        SCOPED_TRACE(szLimit);
        EXPECT_EQ(Eval("FindSplinesGradient(" + sArgs + szLimit + ", P)"), "{(1800,2400)},-1");
    }
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(GradientWalk, FollowsTheLowerNeighbours)
{
    // Values fall towards column 15 along row 8: the ship is led east although the target lies
    // north-east, until the field runs out of lower cells.
    Run("for x = 0, 15 do for y = 0, 15 do dist:set(x, y, 100) end end "
        "for x = 0, 15 do dist:set(x, 8, 50 - x) end");
    Run("way = FindSplinesGradient(point(320, 2560), point(0, 0), point(4700, 100), dist, nil, 0, 0, 0, 0, 1, 1, "
        "0, 4, 200, P)");
    // The start is cell (1, 8), as 320 / 320 = 1 and 2560 / 320 = 8. Three steps east along the
    // row cover 3 * 320 = 960 units while y stays the same.
    EXPECT_EQ(Eval("way[2]:y(), way[5]:y(), way[5]:x() - way[2]:x()"), "2560,2560,960");
}

TEST_F(GradientWalk, RefusalsGiveAnEmptyText)
{
    // Each pair holds the arguments and the condition named in the report; a wrong argument type
    // reports no condition. In the fifth case an extra point stands before the grids, so the
    // target grid moves to the fifth place and the shore grid to the sixth.
    const std::pair<const char*, const char*> cases[] = {
        {"point(1, 1), point(0, 0), point(2, 2), dist, nil, 0, 0, -1", "nShipMass >= 0"},
        {"point(1, 1), point(0, 0), point(2, 2), dist, nil, 0, 0, 0, 0, 0, 0, -1", "nMiddlePoints >= 0"},
        {"point(1, 1), point(0, 0), point(2, 2), dist, nil, 0, 0, 0, 0, 0, 0, 0, 0", "nTangent >= 1"},
        {"point(1, 1), point(0, 0), point(2, 2), bits", "gDistToTarget && gDistToTarget->m_packing == TAV::Int16"},
        {"point(1, 1), point(0, 0), point(2, 2), point(1, 0), dist, bits",
         "!gDistToShore || gDistToShore->m_packing == TAV::Int16"},
        {"point(1, 1), point(0, 0), point(2, 2), dist, tiny",
         "!gDistToShore || gDistToTarget->m_uSize == gDistToShore->m_uSize"},
        {"point(1, 1), point(0, 0), 5, dist", ""},
    };
    for (const auto& [szArgs, szReason] : cases) {
        SCOPED_TRACE(szArgs);
        EXPECT_EQ(Eval(std::string("FindSplinesGradient(") + szArgs + ")"), "");
        EXPECT_EQ(TakeReports(), std::vector<std::string>{std::string("l_FindWayGradient: ") + szReason});
    }
    // A grid with no room between its extended borders has no scale for the map.
    ORB::g_nGridExtendTiles.Set(2);
    // The 5 cells of this grid are not more than 2 * 2 + 1 = 5, so the call is refused.
    EXPECT_EQ(Eval("FindSplinesGradient(point(1, 1), point(0, 0), point(2, 2), tiny)"), "");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_FindWayGradient: nGridSize > 2 * GridExtendTiles + 1"});
    // With one tile of extension the bound is 3 and the same grid passes. Start and target are a
    // unit apart, so the walk arrives at once and answers -1.
    ORB::g_nGridExtendTiles.Set(1);
    EXPECT_EQ(Eval("select(2, FindSplinesGradient(point(1, 1), point(0, 0), point(2, 2), tiny, nil, 0, 0, 0, 0, 0, 0, "
                   "0, 4, 10))"),
              "-1");
    EXPECT_TRUE(TakeReports().empty());
}

class SplineObjects : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        // The square reaches 500 units to each side of the centre, so the outline runs from 1900
        // to 2900 on both axes. The lanes run from x 1000 to 3800, past both sides of it.
        AddSquare(m_house, kSurfBuild, 500);
        MakeObject(m_house, Point(2400, 2400, 1000), "house");
        Run("function Lane(y) return {point(1000, y), point(1900, y), point(2900, y), point(3800, y)} end");
    }
    void TearDown() override
    {
        // The class list is global and outlives the fixture, so names set by one test would
        // otherwise still be there in the next.
        ORB::SmallObjectClasses().clear();
        ConstructionFixture::TearDown();
    }
    // Kept as a member because the house is made from it in SetUp, where a local would end before
    // the test body runs.
    TEST::CodeEntity m_house{"House"};
};

TEST_F(SplineObjects, LanesAgainstABuildingsOutline)
{
    // The lane at y 3000 passes 100 units from the outline's edge at 2900. A width of 150 reaches
    // it and 50 does not, so the width counts in full to either side of the lane.
    const std::pair<const char*, const char*> cases[] = {
        {"IntersectObjectWithSpline2D(house, Lane(2400), 100)", "true"},
        {"IntersectObjectWithSpline2D(house, Lane(3000), 150)", "true"},
        {"IntersectObjectWithSpline2D(house, Lane(3000), 50)", "false"},
        {"IntersectObjectWithSpline2D(house, Lane(4500), 100, 0, 100, true)", "false"},
    };
    for (const auto& [szCall, szResult] : cases) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), szResult);
    }
    EXPECT_TRUE(TakeReports().empty());
    const std::pair<const char*, const char*> refusals[] = {
        {"IntersectObjectWithSpline2D(house, Lane(2400), 0)", "l_IntersectObjectWithSpline2D: nWidth > 0"},
        {"IntersectObjectWithSpline2D(house, {point(1, 1)}, 5)", "l_IntersectObjectWithSpline2D: vSpline.size() == 4"},
        {"IntersectObjectWithSpline2D(Lane(1), house, 5)", "l_IntersectObjectWithSpline2D: "},
    };
    for (const auto& [szCall, szReport] : refusals) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), "false");
        EXPECT_EQ(TakeReports(), std::vector<std::string>{szReport});
    }
}

TEST_F(SplineObjects, SmallObjectClassesAreReplacedByOneArgumentOnly)
{
    Run("RoadSetSmallObjectClasses({'Building', 'Tree'})");
    EXPECT_EQ(ORB::SmallObjectClasses().size(), 2u);
    // Calls with two arguments or none leave the list as it is, so the two names set before
    // remain.
    Run("RoadSetSmallObjectClasses({'Tree'}, 1) RoadSetSmallObjectClasses()");
    EXPECT_EQ(ORB::SmallObjectClasses().size(), 2u);
    // A single argument replaces the list even when it is not a table, and a number supplies no
    // names.
    Run("RoadSetSmallObjectClasses(5)");
    EXPECT_TRUE(ORB::SmallObjectClasses().empty());
}

TEST_F(SplineObjects, SplineTablesInTheScriptFunctions)
{
    ORB::g_nBuildGridTileSize.Set(600);
    Run("a = {point(0, 0), point(100, 0), point(200, 0), point(300, 0)} b = {point(0, 1200), point(0, 1300), "
        "point(0, 1400), point(0, 1500)} g = grid(9, 8) lanes = grid(9, 1)");
    // Entries that are not spline tables are skipped without a report, which leaves two straight
    // splines of 300 each.
    EXPECT_EQ(Eval("GetSplinesLenEst({a, 7, 'x', b})"), "600");
    EXPECT_EQ(Eval("SplinesBBoxCloser({a, b}, box(point(350, -5), point(400, 5))), "
                   "SplinesBBoxCloser({a, b}, box(point(350, -5), point(400, 5)), 60)"),
              "false,true");
    // Tile (0, 2) lies at y 2 * 600 = 1200, where b starts, so its first point is the answer.
    // Spline a stays in row 0 and meets nothing.
    Run("g:set(0, 2, 1)");
    EXPECT_EQ(Eval("CheckDockSpline(b, g, 600)"), "(0,1200)");
    EXPECT_EQ(Eval("CheckDockSpline(a, g, 600)"), "none");
    EXPECT_EQ(Eval("MarkDockSplines({a}, {}, lanes, 0, 600)"), "none");
    EXPECT_EQ(Eval("lanes:get(0, 0), lanes:get(0, 1)"), "1,0");
    EXPECT_EQ(Eval("GetClosestGridIntersection2D(b, point(100, 1600), 0, 15)"), "none");
    EXPECT_EQ(Eval("GetSplinesUnity()"), "1024");
    EXPECT_TRUE(TakeReports().empty());
    // The failure value differs between functions, and even within CheckDockSpline: nil for a tile
    // size of 0, false for a one-bit grid. MarkDockSplines in turn accepts the one-bit grid above
    // and refuses the 8-bit one.
    const std::pair<const char*, const char*> refusals[] = {
        {"GetSplinesLenEst(5)", "0"},
        {"CheckDockSpline(b, g, 0)", "nil"},
        {"CheckDockSpline(b, lanes, 600)", "false"},
        {"MarkDockSplines({a}, {}, g, 0, 600)", "nil"},
        {"SplinesBBoxCloser({a}, box(point(0, 0), point(1, 1)), 0)", "false"},
        {"GetClosestGridIntersection2D(a, 5, 0)", "false"},
    };
    for (const auto& [szCall, szResult] : refusals) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), szResult);
        // The number of reports is checked here, not their wording. Taking them also empties the
        // list, so that the next case starts from none.
        EXPECT_EQ(TakeReports().size(), 1u);
    }
}

}  // namespace
