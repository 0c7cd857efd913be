// Tests of the polygon functions: inside tests of points and objects, hulls and offsets, transforms with a zero denominator, centres and bounds, winding, the three intersections, the object rectangles and the passable hull's guards.
#include "Orb/ScriptApi/PolygonFunctions.h"

#include "Orb/Terrain/TerrainAdapter.h"
#include "support/EngineExportsFixture.h"

namespace {

class PolygonFunctions : public TEST::EngineExportsFixture {
protected:
    void SetUp() override
    {
        EngineExportsFixture::SetUp();
        // These globals serve all the tests below. rtri is tri with its corners in reverse order,
        // which shows whether a result depends on winding. both returns its first argument
        // followed by the listed points of its second, so a call with two results can be compared
        // as one string.
        Run(R"(
sq = {point(0, 0), point(10, 0), point(10, 10), point(0, 10)}
tri = {point(0, 0), point(4, 0), point(0, 4)}
rtri = {point(0, 4), point(4, 0), point(0, 0)}
function both(a, b) return a, list(b) end
)");
    }
};

TEST_F(PolygonFunctions, InsideHullsAndOffsets)
{
    // Two points enclose nothing, and arguments of the wrong type count as outside without a
    // report. The hull drops the inner point (5, 5) and the middle one of three points on a line,
    // while a single point keeps its z. For the offset, (-1, 1) lies 1 outside the left edge and
    // so within the margin of 2, but (-3, 1) does not.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"IsPointInsidePoly2D(point(1, 1), tri)", "true", ""},
        {"IsPointInsidePoly2D(point(1, 1), rtri)", "true", ""},
        {"IsPointInsidePoly2D(point(5, 5), tri)", "false", ""},
        {"IsPointInsidePoly2D(point(1, 0), {point(0, 0), point(4, 0)})", "false", ""},
        {"IsPointInsidePoly2D(point(1, 1), 'no polygon')", "false", ""},
        {"IsPointInsidePoly2D('no point', tri)", "false", ""},
        {"list(ConvexHull2D({point(0, 0), point(10, 0), point(10, 10), point(0, 10), point(5, 5)}))",
         "(0, 10) (10, 10) (10, 0) (0, 0)", ""},
        {"list(ConvexHull2D({point(0, 0), point(5, 0), point(10, 0)}))", "(0, 0) (10, 0)", ""},
        {"list(ConvexHull2D({point(3, 3, 7)}))", "(3, 3, 7)", ""},
        {"list(ConvexHull2D({}))", "", "no points for convex hull"},
        {"list(ConvexHull2D(5))", "", "ORB::l_ConvexHull2D: "},
        {"#ConvexHull2D(sq, 10)", "4", ""},
        {"IsPointInsidePoly2D(point(-1, 1), OffsetConvexPoly2D(ConvexHull2D(tri), 2))", "true", ""},
        {"IsPointInsidePoly2D(point(-3, 1), OffsetConvexPoly2D(ConvexHull2D(tri), 2))", "false", ""},
        {"OffsetConvexPoly2D({}, 5)", "", "not a polygon"},
        {"OffsetConvexPoly2D({point(1, 1)}, 5)", "", "not a convex polygon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(PolygonFunctions, TransformsCentresAndBounds)
{
    // The matrix comes as pairs of numerator and denominator, followed by a shift. The point (3,
    // 6) with 1/3 and 1/2 gives x = 1 + 3 = 4, and y = 0 as the missing ratios count as 0. With
    // 2/1 and 1/1 on the diagonal and the shift (100, 200), (1, 2, 9) becomes (102, 202, 9): z is
    // left alone. The bounding box ends one past the largest corner, at 11, and the circle's
    // radius is the root of 50 cut to 7.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"list(Poly2DTransform(tri, 1, 1, 0, 1, 0, 1, 1, 1))", "(0, 0) (4, 0) (0, 4)", ""},
        {"list(Poly2DTransform(tri))", "(0, 0) (0, 0) (0, 0)", ""},
        {"list(Poly2DTransform({point(1, 2, 9)}, 2, 1, 0, 1, 0, 1, '1', 1, 100, 200))", "(102, 202, 9)", ""},
        {"list(Poly2DTransform({point(3, 6)}, 1, 3, 1, 2))", "(4, 0)", ""},
        // A zero denominator has no ratio: the points come back as they were.
        {"list(Poly2DTransform(tri, 1, 0))", "(0, 0) (4, 0) (0, 4)", "ORB::l_Poly2DTransform: denominator != 0"},
        {"Poly2DTransform({})", "", "not a polygon"},
        {"Poly2DTransform(5)", "nil", "ORB::l_Poly2DTransform: "},
        {"both(select(2, Poly2DCenter(sq)), (Poly2DCenter(sq)))", "(5, 5) (-5, -5) (5, -5) (5, 5) (-5, 5)", ""},
        {"Poly2DBoundingBox(sq)", "(0, 0)-(11, 11)", ""},
        {"Poly2DBoundingCircle(sq)", "(5, 5, 7)", ""},
        {"Poly2DBoundingCircle({point(3, 4)})", "(3, 4, 0)", ""},
        {"Poly2DGetCenter(sq)", "(5, 5)", ""},
        {"Poly2DGetCenter({})", "", "not a polygon"},
        {"GetPolyOrientation2D(tri) == -GetPolyOrientation2D(rtri)", "true", ""},
        {"GetPolyOrientation2D(tri) ~= 0", "true", ""},
        {"GetPolyOrientation2D({point(0, 0), point(1, 1), point(2, 2)})", "0", ""},
        {"GetPolyOrientation2D({point(0, 0), point(1, 1)})", "0", "ORB::l_GetPolyOrientation2D: pts.size() > 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(PolygonFunctions, Intersections)
{
    // This triangle lies well away from the square and from the origin, so it serves as the case
    // without contact.
    Run("far = {point(100, 100), point(110, 100), point(110, 110)}");
    // Intersecting includes containment: the circle of radius 100 surrounds the whole square, so
    // the answer is true with an empty list of crossings. The circle of radius 5 around (0, 5)
    // meets the border at the corners (0, 10) and (0, 0). A radius of 0 is allowed but a width of
    // 0 is not, and a spline needs four points. The smallest 32-bit x makes a point invalid.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"IntersectPolyWithPoly2D(sq, tri)", "true", ""},
        {"IntersectPolyWithPoly2D(sq, far)", "false", ""},
        {"IntersectPolyWithPoly2D({}, far)", "false", "ORB::l_IntersectPolyWithPoly2D: pts1.size() > 0"},
        {"IntersectPolyWithPoly2D(far, {})", "false", "ORB::l_IntersectPolyWithPoly2D: pts2.size() > 0"},
        {"both(IntersectPolyWithCircle2D(sq, point(5, 5), 100))", "true ", ""},
        {"both(IntersectPolyWithCircle2D(sq, point(0, 5), 5))", "true (0, 10) (0, 0)", ""},
        {"both(IntersectPolyWithCircle2D(far, point(0, 0), 5))", "false ", ""},
        {"IntersectPolyWithCircle2D(sq, point(0, 0), -1)", "false", "ORB::l_IntersectPolyWithCircle2D: radius >= 0"},
        {"IntersectPolyWithCircle2D({}, point(0, 0), 1)", "false", "ORB::l_IntersectPolyWithCircle2D: pts1.size() > 0"},
        {"IntersectPolyWithCircle2D(sq, point(-2147483647 - 1, 0), 1)", "false",
         "ORB::l_IntersectPolyWithCircle2D: center.IsValid()"},
        {"IntersectPolyWithSpline2D(sq, {point(-50, 5), point(-20, 5), point(20, 5), point(50, 5)}, 10)", "true", ""},
        {"IntersectPolyWithSpline2D(sq, {point(-50, 500), point(-20, 500), point(20, 500), point(50, 500)}, 10)",
         "false", ""},
        {"IntersectPolyWithSpline2D(sq, {point(0, 0), point(1, 1), point(2, 2)}, 10)", "false",
         "ORB::l_IntersectPolyWithSpline2D: pts2.size() >= 4"},
        {"IntersectPolyWithSpline2D(sq, sq, 0)", "false", "ORB::l_IntersectPolyWithSpline2D: width > 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(PolygonFunctions, ObjectsStandForTheirPositions)
{
    ORB::ClassRecord* pClass = Class("Thing");
    Obj("a", pClass, TAV::Point(0, 0, 0));
    Obj("b", pClass, TAV::Point(400, 0, 0));
    Obj("c", pClass, TAV::Point(0, 400, 0));
    Obj("d", pClass, TAV::Point(100, 100, 0));
    // The objects a, b and c form a right triangle with legs of 400. The object d at (100, 100) is
    // inside it, which is also why the hull of all four has only three corners.
    EXPECT_EQ(Eval("IsPointInsidePoly2D(d, {a, b, c})"), "true");
    EXPECT_EQ(Eval("IsPointInsidePoly2D(point(500, 500), {a, b, c})"), "false");
    EXPECT_EQ(Eval("#ConvexHull2D({a, b, c, d})"), "3");
    // The centre of (400, 0) and (0, 400) is (200, 200).
    EXPECT_EQ(Eval("CenterOfMasses({b, c}):x(), CenterOfMasses({b, c}):y()"), "200 200");
    // Objects without surfaces give no corners to fit a rectangle around.
    EXPECT_EQ(Eval("#MinOrientedRectangle2D({a, b}, 10)"), "0");
    EXPECT_EQ(TakeReport(), "");
    // One element that is not an object spoils the whole list: the result is false, not a centre
    // of the remaining ones.
    EXPECT_EQ(Eval("CenterOfMasses({a, 5})"), "false");
    EXPECT_EQ(TakeReport(), "ORB::l_CenterOfMasses: ");
    EXPECT_EQ(Eval("MinOrientedRectangle2D(a)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_MinOrientedRectangle2D: ");
}

TEST_F(PolygonFunctions, PassabilityHullGuardsItsArguments)
{
    // The three points do not lie on one line, so all of them survive as corners and the length 3
    // accounts for each.
    Run("extra = {point(1, 1), point(50, 1), point(1, 50)}");
    // Without a loaded terrain only the extra points make the hull.
    EXPECT_EQ(Eval("#PassabilityConvexHull(box(0, 0, 100, 100), extra, 10, 0)"), "3");
    EXPECT_EQ(TakeReport(), "");
    // Classes outside the seven have no pass mask; a step of 0 never moves on.
    EXPECT_EQ(Eval("#PassabilityConvexHull(box(0, 0, 100, 100), extra, 10, 7)"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_PassabilityConvexHull: class < 7");
    EXPECT_EQ(Eval("#PassabilityConvexHull(box(0, 0, 100, 100), extra, 10, -1)"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_PassabilityConvexHull: class < 7");
    EXPECT_EQ(Eval("#PassabilityConvexHull(box(0, 0, 100, 100), extra, 0, 0)"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_PassabilityConvexHull: step > 0");
}

TEST(PolygonFunctionsHull, PassableSamplesMeetTheMapEdge)
{
    using TAV::Point;
    ORB::TerrainAdapter adapter;
    // Init returns null on success. The terrain belongs to the adapter, so the reference taken
    // below is good only as long as the adapter lives.
    ASSERT_EQ(adapter.GetTerrain().Init(33, 33), nullptr);
    const ORB::Terrain& terrain = adapter.GetTerrain();
    const int32_t w = terrain.GetMapWidth();
    // Mask 0 asks no pass map: every sample on the map is passable.
    std::vector<Point> out;
    // Away from the edge every sample has passable neighbours only, so there is no border to
    // collect and, without extra points, no hull.
    ORB::PassabilityHull(terrain, 0, TAV::Box(Point(1000, 1000), Point(2000, 2000)), 100, {}, out);
    EXPECT_TRUE(out.empty());
    // Beside the right edge the neighbours beyond it are collected, not the samples.
    ORB::PassabilityHull(terrain, 0, TAV::Box(Point(w - 500, 1000), Point(w + 500, 2000)), 100, {}, out);
    // The collected neighbours all lie on the line x = w, and the hull of points on a line is just
    // its two ends.
    ASSERT_EQ(out.size(), 2u);
    for (const Point& p : out)
        EXPECT_EQ(p.x, w);
    // The extra points join the hull.
    ORB::PassabilityHull(terrain, 0, TAV::Box(Point(1000, 1000), Point(2000, 2000)), 100, {Point(1, 1), Point(5, 9)},
                         out);
    // The box again adds no border points, so these are the two extra ones. The vector still held
    // two points from the call before; had the new ones been appended, there would be four.
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace
