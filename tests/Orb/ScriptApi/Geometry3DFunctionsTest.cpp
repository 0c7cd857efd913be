// Tests of the 3-D functions: cylinder frames and segment crossings, rays against boxes from anywhere, the map queries over an empty world, and the rotation conversions with their guards.
#include "Orb/ScriptApi/Geometry3DFunctions.h"

#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "support/CodeEntity.h"
#include "support/EngineExportsFixture.h"

namespace {

using Fixture = TEST::EngineExportsFixture;
using TAV::Point;

// Checks the space geometry in widening steps: cylinders and boxes given as plain numbers, then
// map queries with nothing to hit, then the same queries against one object with known surfaces,
// and finally rotations. Calls run as script expressions, with results and reports compared as
// text; only the last test calls C++ directly. In this first test the reports are looked at once
// after the table, so its rows must all run without one.
TEST_F(Fixture, CylindersAndBoxes)
{
    Run("base = point(0, 0, 0)");
    // Unit vectors are scaled so that 32768 is one, and the axis runs from the second point to the
    // first. The two points of a crossing do not follow the segment's direction: the slanted one
    // starts at x = 200 and meets x = 100 at a quarter of its way, height 75, yet that point comes
    // second. A segment starting inside gives its exit point twice, and one wholly inside gives
    // false followed by true. The second triangle form takes the length and the three unit vectors
    // directly, as GetCylinderUnitVectors returns them.
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"GetCylinderUnitVectors(point(5, 5, 5), point(5, 5, 5))", "(0, 0) (0, 0) (0, 0) 0"},
        {"GetCylinderUnitVectors(point(0, 0, 100), point(0, 0, 0))", "(32768, 0, 0) (0, 32768, 0) (0, 0, 32768) 100"},
        {"IntersectSegmentCylinder(point(10, 0, 10), point(-10, 0, 50), base, 100, 100)", "false true"},
        {"IntersectSegmentCylinder(point(-200, 0, 150), point(200, 0, 150), base, 100, 100)", "false"},
        {"IntersectSegmentCylinder(point(-200, 0, 50), point(200, 0, 50), base, 100, 100)",
         "true (-100, 0, 50) (100, 0, 50)"},
        {"IntersectSegmentCylinder(point(0, 0, 50), point(200, 0, 50), base, 100, 100)",
         "true (100, 0, 50) (100, 0, 50)"},
        {"IntersectSegmentCylinder(point(50, 0, -100), point(50, 0, 300), base, 100, 100)",
         "true (50, 0, 0) (50, 0, 100)"},
        {"IntersectSegmentCylinder(point(150, 0, -100), point(150, 0, 300), base, 100, 100)", "false"},
        {"IntersectSegmentCylinder(point(200, 0, 100), point(-200, 0, 0), base, 100, 100)",
         "true (-100, 0, 25) (100, 0, 75)"},
        {"IntersectSegmentCylinder(point(-200, 300, 0), point(200, 300, 100), base, 100, 100)", "false"},
        {"IntersectTriangleWithCylinder(point(-50, -50, 50), point(50, -50, 50), point(0, 50, 50), "
         "point(0, 0, 0), point(0, 0, 100), 10)",
         "true"},
        {"IntersectTriangleWithCylinder(point(-50, -50, 500), point(50, -50, 500), point(0, 50, 500), "
         "point(0, 0, 0), 100, point(32768, 0, 0), point(0, 32768, 0), point(0, 0, 32768), 10)",
         "false"},
        // The ray need not start at the origin to land on the box's side.
        {"IntersectRayWithBox(point(-10, 5), point(20, 5), box(0, 0, 10, 10))", "(0, 5)"},
        {"IntersectRayWithBox(point(110, 5), point(50, 5), box(0, 0, 100, 100))", "(100, 5)"},
        {"IntersectRayWithBox(point(1, 1), point(2, 2), box(0, 0, 10, 10))", "(2, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    EXPECT_EQ(TakeReport(), "");
    // The second point is moved in place; the result is a copy of it.
    EXPECT_EQ(Eval("(function() local b = point(20, 5) local r = IntersectRayWithBox(point(-10, 5), b, "
                   "box(0, 0, 10, 10)) return b, r, rawequal(r, b) end)()"),
              "(0, 5) (0, 5) false");
    EXPECT_EQ(Eval("GetCylinderUnitVectors(point(0, 0))"), "false");
    EXPECT_EQ(TakeReport(), "ORB::lua_GetCylinderUnitVectors: ");
    EXPECT_EQ(Eval("IntersectTriangleWithCylinder(1)"), "false");
    EXPECT_EQ(TakeReport(), "ORB::lua_IntersectTriangleWithCylinder: ");
}

TEST_F(Fixture, MapQueriesOverAnEmptyWorld)
{
    // The object becomes the script global 'a', but it has no surfaces that a ray could hit.
    Obj("a", Class("Thing"), Point(100, 100, 0));
    // Finding nothing looks different from call to call: IntersectRayWithObject returns no value
    // at all, the ray queries over the map return false, and GetSurfaces returns an empty table,
    // even for an argument that is not a box.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"IntersectRayWithObject(point(0, 0, 0), point(200, 200, 0), a)", "", ""},
        {"IntersectRayWithObstacles(point(0, 0, 100), point(200, 200, 0), 0)", "false", ""},
        {"IntersectRayWithScafHeight(point(0, 0, 100), point(200, 200, 0), 0)", "false", ""},
        {"IntersectCylinderWithObstacles(point(0, 0, 0), point(200, 0, 0), 50)", "", ""},
        {"IntersectCylinderWithObstacles(point(0, 0, 0), point(200, 0, 0), 50, 0, 33, 200)", "nil",
         "ORB::l_IntersectCylinderWithObstacles: nLength > 0"},
        {"#GetSurfaces(box(0, 0, 1000, 1000), 0)", "0", ""},
        {"#GetSurfaces(box(0, 0, 1000, 1000), 10)", "0", ""},
        {"#GetSurfaces(5, 0)", "0", ""},
        {"IntersectRayWithObject(point(0, 0, 0), point(1, 1, 1), 5)", "nil", "ORB::l_IntersectRayWithObject: "},
        {"GetRotationBetweenObjects(a, 5)", "false", "ORB::l_GetRotationBetweenObjects: "},
        {"RotateObjectsAroundCenter(5)", "false", "ORB::l_RotateObjectsAroundCenter: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

// One object at (3000, 3000, 0) with a collision square at height 100, a walk triangle at 200
// and a scaffold-height rectangle at 300, each reaching 100 from its centre.
class RaysAgainstObjects : public TEST::EngineExportsFixture {
protected:
    void SetUp() override
    {
        EngineExportsFixture::SetUp();
        // The corners go round the square in order, so the triangles a, b, c and a, c, d share the
        // diagonal and cover it without a gap.
        const Point a(-100, -100, 100), b(100, -100, 100), c(100, 100, 100), d(-100, 100, 100);
        m_entity.AddSurfaceTriangle(ORB::kCollisionKind, a, b, c, 142);
        m_entity.AddSurfaceTriangle(ORB::kCollisionKind, a, c, d, 142);
        // The tip of this triangle, moved by the object's position, is the (3000, 3100, 200) that
        // the table below expects as a third corner.
        m_entity.AddWalkTriangle(Point(-100, -100, 200), Point(100, -100, 200), Point(0, 100, 200), 142);
        m_entity.AddSurfaceTriangle(ORB::kScafHeightKind, Point(-100, -100, 300), Point(100, -100, 300),
                                    Point(100, 100, 300), 142);
        m_pObject = Obj("o", Class("Tower", 0, ORB::efBuilding), Point(3000, 3000, 0));
        // The object only points at the entity held by m_entity, so TearDown has to undo this by
        // hand.
        m_pObject->m_pEntity = m_entity.Get();
        // The surfaces were added for the idle state, so the object must be in it for the queries
        // to find them.
        m_pObject->m_state = int16_t(m_entity.Idle());
        // The line between these points runs straight down through the object's centre and passes
        // all three heights: 300, 200 and 100.
        Run("above = point(3000, 3000, 1000) below = point(3000, 3000, -1000)");
    }
    void TearDown() override
    {
        m_pObject->m_pEntity = nullptr;
        // Entries made from this fixture's entity must not stay in the cache for a later test;
        // this runs while the base fixture's world still stands.
        m_realm.m_surfaceCache.Clear();
        EngineExportsFixture::TearDown();
    }

    TEST::CodeEntity m_entity{"tower"};
    ORB::GameObject* m_pObject = nullptr;
};

TEST_F(RaysAgainstObjects, RaysCylindersAndSurfacesFindTheObject)
{
    // IntersectRayWithObject returns the collision height 100, although the ray passes the other
    // two surfaces first, and IntersectRayWithScafHeight returns only the one at 300. The upright
    // cylinder from above to below reaches from 1000 upwards and so misses everything, while the
    // one from below covers the object. The rectangle's corners are the object's centre plus and
    // minus 100.
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"IntersectRayWithObject(above, below, o)", "(3000, 3000, 100)"},
        {"IntersectRayWithObject(point(0, 0, 1000), point(0, 0, -1000), o)", ""},
        // Listed once for its collision square and once for its walk triangle.
        {"(function() local l = IntersectRayWithObstacles(above, below, 0) return #l, l[1] == o end)()", "2 true"},
        {"IntersectRayWithObstacles(point(0, 0, 1000), point(0, 0, -1000), 0)", "false"},
        {"(function() local ok, obj, hit = IntersectRayWithScafHeight(above, below, 0) return ok, obj == o, hit end)()",
         "true true (3000, 3000, 300)"},
        // A vertical cylinder always runs up from its first point.
        {"#IntersectCylinderWithObstacles(below, above, 10)", "2"},
        {"#IntersectCylinderWithObstacles(below, above, 10, 0, 1)", "1"},
        {"IntersectCylinderWithObstacles(above, below, 10)", ""},
        {"#GetSurfaces(box(2000, 2000, 4000, 4000), 0)", "2"},
        {"#GetSurfaces(box(2000, 2000, 4000, 4000), 5)", "1"},
        {"tostring(GetSurfaces(box(2000, 2000, 4000, 4000), 5)[1][3])", "(3000, 3100, 200)"},
        {"#GetSurfaces(box(0, 0, 1000, 1000), 0)", "0"},
        {"list(MinOrientedRectangle2D({o}, 0))", "(2900, 2900) (2900, 3100) (3100, 3100) (3100, 2900)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(Fixture, Rotations)
{
    // Axes have length 4096 for one, and N, the zero vector, stands for an axis that is not given.
    // Angles count 21600 to the full turn, so 5400 is a quarter.
    Run("X = point(4096, 0, 0) Y = point(0, 4096, 0) Z = point(0, 0, 4096) N = point(0, 0, 0)");
    // At least two axes are needed, and the last argument, 1 to 3, names the one to keep, which
    // must be among those given. A turn of 0 or of 21600 changes nothing, so composing it with a
    // quarter turn about X gives just that quarter turn. Two quarter turns about the same axis add
    // up to 10800.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"OrientationToAxisAngle(X, Y, N, 1)", "(4096, 0, 0) 0", ""},
        {"select(2, OrientationToAxisAngle(N, Y, Z, 2))", "0", ""},
        {"OrientationToAxisAngle(X, N, N, 1)", "nil", "ORB::l_OrientationToAxisAngle: x && y || x && z || y && z"},
        // The kept axis must be one that was given.
        {"OrientationToAxisAngle(N, Y, Z, 1)", "nil", "ORB::l_OrientationToAxisAngle: primary axis given"},
        {"OrientationToAxisAngle(X, Y, Z, 4)", "nil", "ORB::l_OrientationToAxisAngle: primary axis given"},
        {"ComposeRotation(Z, 0, X, 5400)", "(4096, 0, 0) 5400", ""},
        {"ComposeRotation(Z, 21600, X, 5400)", "(4096, 0, 0) 5400", ""},
        {"select(2, ComposeRotation(Z, 5400, Z, 5400))", "10800", ""},
        {"ComposeRotation(Z, 0, X)", "nil", "ORB::l_ComposeRotation: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST(Geometry3DFunctions, RayWithBoxKeepsOriginRays)
{
    // Rays from the origin land where they always did.
    Point b(20, 10);
    // The end point is both input and output. The way to (20, 10) meets the side x = 10 at half
    // its length, where y is 5.
    ORB::IntersectRayWithBox(Point(0, 0), b, TAV::Box(Point(10, 0), Point(30, 30)));
    EXPECT_EQ(b, Point(10, 5));
}

}  // namespace
