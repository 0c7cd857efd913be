// Tests of the plane geometry functions: intersections, closest points and distances with their wrapped and degenerate cases, clipping, and the two walks that call back into the script.
#include "Orb/ScriptApi/Geometry2DFunctions.h"

#include "support/EngineExportsFixture.h"

namespace {

using Fixture = TEST::EngineExportsFixture;
using TAV::Point;

// Evaluates the plane geometry functions as script expressions and compares results and reports as
// text. The first two tests go through tables of calls, the next three pass script callbacks that
// can end a walk early, and the last calls C++ directly to see the line parameter. Here each row
// takes its report straight after its result, so a report cannot be blamed on a later row.
TEST_F(Fixture, LinesSegmentsRaysAndCircles)
{
    // O to X10 runs along the x axis and Down to Up stands upright at x = 5, so their lines cross
    // at (5, 0) in the rows below.
    Run(R"(
O = point(0, 0) X10 = point(10, 0) Up = point(5, 5) Down = point(5, -5)
)");
    // When two segments miss each other, the crossing of their lines still follows the false, and
    // (0, 0) stands there for parallel ones. For the rays starting at x = 10, the crossing lies 5
    // behind: five whole directions of (1, 0), but only 0.05 of (100, 0). A line that just touches
    // the circle, at y = 5 with radius 5, does not count as crossing it, and a segment starting at
    // the centre gives only the point where it leaves.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"IntersectLineWithLine2D(O, X10, Down, Up)", "(5, 0)", ""},
        {"IntersectLineWithLine2D(O, X10, point(0, 1), point(10, 1))", "false", ""},
        {"IntersectSegmentWithSegment2D(O, X10, Down, Up)", "(5, 0)", ""},
        {"IntersectSegmentWithSegment2D(O, point(4, 0), Down, Up)", "false (5, 0)", ""},
        {"IntersectSegmentWithSegment2D(O, X10, point(0, 1), point(10, 1))", "false (0, 0)", ""},
        {"IntersectRayWithSegment2D(O, point(1, 0), Down, Up)", "(5, 0)", ""},
        {"IntersectRayWithSegment2D(point(10, 0), point(1, 0), Down, Up)", "false (5, 0)", ""},
        // Less than one whole direction behind the origin still counts.
        {"IntersectRayWithSegment2D(point(10, 0), point(100, 0), Down, Up)", "(5, 0)", ""},
        {"IntersectRayWithSegment2D(O, point(0, 1), Down, Up)", "false", ""},
        {"DistSegmentToSegment2D(O, X10, point(0, 5), point(10, 5))", "5", ""},
        {"DistSegmentToSegment2D(O, X10, Down, Up)", "0", ""},
        {"IntersectLineWithCircle2D(point(-10, 0), X10, O, 5)", "(-5, 0) (5, 0)", ""},
        {"IntersectLineWithCircle2D(point(-10, 5), point(10, 5), O, 5)", "false", ""},
        {"IntersectSegmentWithCircle2D(O, X10, O, 5)", "(5, 0)", ""},
        {"IntersectSegmentWithCircle2D(point(20, 0), point(30, 0), O, 5)", "false", ""},
        {"IntersectLineWithCircle2D(O, X10, O, -1)", "false", "ORB::l_IntersectLineWithCircle2D: radius >= 0"},
        {"IntersectSegmentWithCircle2D(O, X10, point(-2147483647 - 1, 0), 5)", "false",
         "ORB::l_IntersectSegmentWithCircle2D: center.IsValid()"},
        {"IntersectLineWithLine2D(O, X10, Down)", "false", "ORB::l_IntersectLineWithLine2D: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(Fixture, ClosestPointsDistancesAndTests)
{
    // The number after a closest point is its place along the segment, with 4096 for the whole
    // length. It is not clamped although the point is: (20, 5) lies at twice the length, so the
    // point stays at the end (10, 0) and the number is 8192. BoundSegmentInBox moves an outside
    // end to one unit within the edge, so x = 20 becomes 9 and y = -20 becomes 1, and it returns
    // the moved end first whichever way the segment ran. With both ends outside, the segment comes
    // back unchanged even though it crosses the box.
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"ClosestPtPointSegment(point(0, 0), point(10, 0), point(5, 5))", "(5, 0) 2048"},
        {"ClosestPtPointSegment(point(0, 0), point(10, 0), point(20, 5))", "(10, 0) 8192"},
        {"ClosestPtPointSegment(point(0, 0), point(10, 0), point(-5, 5))", "(0, 0) -2048"},
        {"ClosestPtPointSegment(point(0, 0, 0), point(0, 0, 10), point(5, 5, 5))", "(0, 0, 5) 2048"},
        // A segment of one point: that point, not a division by zero.
        {"ClosestPtPointSegment(point(3, 3), point(3, 3), point(7, 7))", "(3, 3) 0"},
        {"ClosestPtPointRay(point(0, 0), point(10, 0), point(20, 5))", "(20, 0)"},
        {"ClosestPtPointRay(point(3, 3), point(3, 3), point(7, 7))", "(3, 3)"},
        {"DistSegmentToPt(point(0, 0), point(10, 0), point(5, 5))", "5"},
        {"DistSegmentToPt(point(0, 0, 0), point(10, 0, 0), point(5, 0, 12))", "12"},
        {"DistSegmentToPt2D(point(0, 0), point(10, 0), point(13, 4))", "5"},
        // 50000 away: 2.5e9 as its low 32 bits, signed.
        {"DistSegmentToPt2D2(point(0, 0), point(10, 0), point(5, 50000))", "-1794967296"},
        {"IsBehind2D(point(0, 0), point(1, 0), point(-1, 7))", "true"},
        {"IsBehind2D(point(0, 0), point(1, 0), point(0, 7))", "false"},
        {"CompDistances(point(0, 0), point(3, 0), point(4, 0), 9)", "false"},
        {"CompDistances(point(0, 0), point(3, 0), point(4, 0), 10)", "true"},
        {"BoundSegmentInBox(point(5, 5), point(20, 5), box(0, 0, 10, 10))", "(9, 5) (5, 5)"},
        {"BoundSegmentInBox(point(20, 5), point(5, 5), box(0, 0, 10, 10))", "(9, 5) (5, 5)"},
        {"BoundSegmentInBox(point(5, 5), point(5, -20), box(0, 0, 10, 10))", "(5, 1) (5, 5)"},
        {"BoundSegmentInBox(point(-5, 5), point(20, 5), box(0, 0, 10, 10))", "(-5, 5) (20, 5)"},
        {"BoundSegmentInBox(point(1, 1), point(2, 2), box(0, 0, 10, 10))", "(1, 1) (2, 2)"},
        {"hex(EncodePointsToString({}))", "00 00 00 00 "},
        {"hex(EncodePointsToString({point(1, -2)}))", "01 00 00 00 01 00 00 00 FE FF FF FF FF FF FF 7F "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    // One check covers the whole table, so a row that reports does not belong in it.
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("ClosestPtPointSegment(point(0, 0), 5, point(1, 1))"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_ClosestPtPointSegment: ");
}

TEST_F(Fixture, RasterizeLineVisitsTheCellsAfterTheStart)
{
    // A callback that returns nothing lets the walk go on; only false stops it. Without stopAt the
    // comparison is with nil and never holds, so the walk runs to its end.
    Run(R"(
function walk(a, b, stopAt)
    local seen = {}
    RasterizeLine(a, b, function(p)
        seen[#seen + 1] = tostring(p)
        if #seen == stopAt then return false end
    end)
    return table.concat(seen, " ")
end
)");
    // The number of cells is the longer of the two extents, here 3, and the last cell need not be
    // the end point: this walk stops at (2, 3), and the next one keeps y at 0 although its end has
    // y = 1.
    EXPECT_EQ(Eval("walk(point(0, 0), point(3, 3))"), "(0, 1) (1, 2) (2, 3)");
    EXPECT_EQ(Eval("walk(point(0, 0), point(-3, 1))"), "(-1, 0) (-2, 0) (-3, 0)");
    EXPECT_EQ(Eval("walk(point(0, 0), point(5, 0), 2)"), "(1, 0) (2, 0)");
    // A line of one cell visits nothing instead of walking for ever.
    EXPECT_EQ(Eval("walk(point(4, 4), point(4, 4))"), "");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("RasterizeLine(point(0, 0), point(1, 1), 5)"), "false");
    EXPECT_EQ(TakeReport(), "ORB::l_RasterizeLine: lua_type(L, 3) == LUA_TFUNCTION");
}

TEST_F(Fixture, RaisingCallbacksEndTheWalkWithOneReport)
{
    // Indexing the nil local raises an error whose message names stop_here, which lets the test
    // recognise the report as its own. The counter is raised before the error, so it tells how
    // often the callback was entered.
    Run(R"(
calls = 0
function raising() calls = calls + 1 local stop_here; return stop_here.now end
)");
    // The line has nine cells to visit, so a count of 1 shows that the error ended the walk and
    // was not merely skipped.
    EXPECT_EQ(Eval("RasterizeLine(point(0, 0), point(9, 0), raising)"), "");
    EXPECT_EQ(Eval("calls"), "1");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("stop_here"), std::string::npos);
    // The report of the first walk has to go, or the count of one after the search would include
    // it.
    Reports().clear();
    Run("calls = 0");
    EXPECT_EQ(Eval("BreadthFirstSearch(point(1, 1), 5, 5, raising)"), "");
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(Fixture, BreadthFirstSearchFloodsInLayers)
{
    // Each visit is written as x,y:distance<parent. Without a verdict the callback returns nil,
    // which lets the search expand the cell.
    Run(R"(
function flood(start, w, h, verdict)
    local seen = {}
    BreadthFirstSearch(start, w, h, function(x, y, d, px, py)
        seen[#seen + 1] = x .. "," .. y .. ":" .. d .. "<" .. px .. "," .. py
        return verdict and verdict(x, y, d)
    end)
    return table.concat(seen, " ")
end
)");
    // The neighbours are tried in the order x + 1, y - 1, x - 1, y + 1, and a cell belongs to
    // whichever cell reached it first. So (2, 1) claims (2, 0) and (2, 2), leaving only (0, 0) to
    // (1, 0) and (0, 2) to (0, 1). The start is its own parent.
    EXPECT_EQ(Eval("flood(point(1, 1), 3, 3)"),
              "1,1:0<1,1 2,1:1<1,1 1,0:1<1,1 0,1:1<1,1 1,2:1<1,1 2,0:2<2,1 2,2:2<2,1 0,0:2<1,0 0,2:2<0,1");
    EXPECT_EQ(Eval("flood(point(1, 1), 3, 3, function() return 'break' end)"), "1,1:0<1,1");
    EXPECT_EQ(Eval("flood(point(1, 1), 3, 3, function() return false end)"), "1,1:0<1,1");
    // Cells that answer false are not expanded; the others are.
    EXPECT_EQ(Eval("flood(point(0, 0), 3, 1, function(x) return x == 0 end)"), "0,0:0<0,0 1,0:1<0,0");
    EXPECT_EQ(Eval("flood(point(0, 0), 3, 1, function(x) if x == 1 then return 'break' end end)"),
              "0,0:0<0,0 1,0:1<0,0");
    // An empty grid still calls for the start.
    EXPECT_EQ(Eval("flood(point(0, 0), 0, -4)"), "0,0:0<0,0");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("BreadthFirstSearch(5, 1, 1, print)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_BreadthFirstSearch: ");
}

TEST(Geometry2DFunctions, ClosestPointTruncatesFromTheUnclampedParameter)
{
    int32_t t = 0;
    // The point does not come from the truncated parameter: 3 × 1365 / 4096 is just under 1 and
    // would truncate to 0, yet the result is (1, 0).
    EXPECT_EQ(ORB::ClosestPtPointLine(Point(0, 0), Point(3, 0), Point(1, 9), true, &t), Point(1, 0));
    EXPECT_EQ(t, 1365);  // 1/3 × 4096, truncated
    // Both ends coincide, so there is no length to divide by; the result is that point with a
    // parameter of 0.
    EXPECT_EQ(ORB::ClosestPtPointLine(Point(0, 0), Point(0, 0), Point(1, 9), true, &t), Point(0, 0));
    EXPECT_EQ(t, 0);
}

}  // namespace
