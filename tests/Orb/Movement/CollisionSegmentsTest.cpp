// Tests of the segment queries in their six kinds, the nearest surface point, the distance to an object's box, the camera collision and the float-position container.
#include "Orb/Movement/CollisionSegments.h"

#include "Orb/World/WorldStatics.h"
#include "support/CollisionFixture.h"

namespace {

using TAV::Point;

class CollisionSegments : public TEST::CollisionFixture {
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        // Two walls across the x axis (40 thick, 400 wide, 300 high) at x = 2000 and 3000.
        AddBox(m_wall, Point(-20, -200, 0), Point(20, 200, 300));
        Bind("near", Place("Wall", ORB::efCollision | ORB::efVisible, &m_wall, Point(2000, 1000, 0)));
        Bind("far", Place("Wall", ORB::efCollision | ORB::efVisible, &m_wall, Point(3000, 1000, 0)));
        // A hill: 1000 high at x = 2400 (row y = 3000 and beyond only).
        Ground([](int x, int y) { return y >= 2700 && x == 2400 ? 1000 : 0; });
        DefineClose();
    }
    void TearDown() override
    {
        ORB::g_nCameraDebugCollision.Set(0);
        CollisionFixture::TearDown();
    }
    TEST::CodeEntity m_wall{"Wall"};
};

TEST_F(CollisionSegments, SixKindsOfSegmentQuery)
{
    const Case aCases[] = {
        // Through the hill: the terrain answers at once.
        {"local b, pts = CollideSegmentsAny({point(1000, 3000, 100), point(4000, 3000, 100)}) "
         "return b, #pts, pts[1]:x() > 1500 and pts[1]:x() < 2400",
         "true 1 true", ""},
        // Any crossing of either wall ends the query.
        {"local b, pts = CollideSegmentsAny({point(1000, 1000, 100), point(4000, 1000, 100)}) "
         "return b, pts[1]:y(), pts[1]:x() >= 1979 and pts[1]:x() <= 3021",
         "true 1000 true", ""},
        {"local b, pts = CollideSegmentsAny({point(1000, 500, 100), point(4000, 500, 100)}) return b, pts[1]",
         "false (-2147483648, -2147483648, -2147483648)", ""},
        // One of two blocked by the terrain, the other free.
        {"return CollideSegmentsAll({point(1000, 3000, 100), point(4000, 3000, 100), point(1000, 500, 100), "
         "point(4000, 500, 100)})",
         "true table: ", ""},
        {"local b, pts, n = CollideSegmentsAll({point(1000, 1000, 100), point(4000, 1000, 100), "
         "point(1000, 500, 100), point(4000, 500, 100)}) return b, n",
         "false 1", ""},
        // Through both walls: the crossing nearer the start, with its object.
        {"local b, pts, objs = CollideSegmentsObjs({point(1000, 1000, 100), point(4000, 1000, 100), "
         "point(4000, 1000, 150), point(1000, 1000, 150), point(1000, 500, 100), point(4000, 500, 100)}) "
         "return b, close(pts[1], 1980, 1000, 100), objs[1] == near, close(pts[2], 3020, 1000, 150), objs[2] == far, "
         "pts[3], objs[3]",
         "true true true true true (-2147483648, -2147483648, -2147483648) nil", ""},
        {"return CollideSegmentsAnyPassing({point(1000, 1000, 100), point(4000, 1000, 100), point(1000, 500, 100), "
         "point(4000, 500, 100)})",
         "true", ""},
        {"return CollideSegmentsAnyPassing({point(1000, 1000, 100), point(4000, 1000, 100), point(1000, 3000, 100), "
         "point(4000, 3000, 100)})",
         "false", ""},
        {"local b, pts, n = CollideSegmentsNearest({point(4000, 1000, 100), point(1000, 1000, 100)}) "
         "return b, close(pts[1], 3020, 1000, 100), n >= 4",
         "true true true", ""},
        {"return select('#', CollideSegmentsNearest({point(1, 1, 1)}))", "0", ""},
        {"return select('#', CollideSegmentsNearest({point(1, 1, 1), point(2, 2, 2), point(3, 3, 3)}))", "0", ""},
        {"return CollideSegmentsCamera(point(1, 1, 1))", "0", "ORB::LuaCollideSegmentsHelper: "},
        {"return CollideSegmentsAny()", "0", "ORB::LuaCollideSegmentsHelper: "},
    };
    RunCases(aCases, true);
}

TEST_F(CollisionSegments, NearestSurfacesAndBoxDistances)
{
    const Case aCases[] = {
        {"local p, n = NearestCollisionToPoint(point(1950, 1000, 100), 100) return close(p, 1980, 1000, 100), n",
         "true (-4096, 0, 0)", ""},
        {"return select('#', NearestCollisionToPoint(point(1500, 1000, 100), 100))", "0", ""},
        {"return NearestCollisionToPoint(point(1, 1, 1))", "0", "ORB::l_NearestCollisionToPoint: "},
        {"return DistanceToObjBBox(near, point(2000, 1000, 100))", "0", ""},
        {"return DistanceToObjBBox(near, point(1900, 1000, 100))", "80", ""},
        {"return DistanceToObjBBox(near, point(1900, 1000), point(-30, 0), nil)", "110", ""},
        {"return DistanceToObjBBox(near, point(1900, 1000), 'x', point(100, 0, 0))", "0", ""},
        // A position that is not a point counts as (0, 0).
        {"return DistanceToObjBBox(near, 7)", "2135", ""},
        {"return DistanceToObjBBox(7, point(1, 1))", "0", "ORB::l_DistanceToObjBBox: "},
        {"return DistanceToObjPredictedBBox(near, point(1000, 1000, 0), point(900, 1000, 100), point(0, 0, 0))",
         "80", ""},
        {"return DistanceToObjPredictedBBox(near, point(1000, 1000, 0), point(900, 1000, 100))", "0",
         "ORB::l_DistanceToObjPredictedBBox: "},
    };
    RunCases(aCases);
}

TEST_F(CollisionSegments, TheCameraKeepsClearAndPublishesItsRays)
{
    // A low wall (120 high) between camera and target: the three rays above it miss.
    TEST::CodeEntity low("Low");
    AddBox(low, Point(-20, -200, 0), Point(20, 200, 120));
    Place("Low", ORB::efCameraRepulse | ORB::efVisible, &low, Point(2020, 2000, 0));
    ORB::g_nCameraDebugCollision.Set(1);
    Point P(3000, 2000, 110);
    ASSERT_TRUE(ORB::CollideCamera(P, Point(1000, 2000, 110), 100, 10, 50));
    // The hits lie 1014 from the rays' starts: 1000 after the 14 behind the target.
    EXPECT_NEAR(P.x, 1990, 1);
    EXPECT_EQ(P.y, 2000);
    EXPECT_EQ(P.z, 110);
    EXPECT_EQ(ORB::g_nCameraDebugCollision, 0);
    const Case aCases[] = {
        {"local n = 0 for k in pairs(CameraDebugSegments) do n = n + 1 end return n, CameraDebugSegments[0], "
         "CameraDebugSegments[1], CameraDebugSegments[2], CameraDebugSegments[3]",
         "18 (986, 2000, 110) (3000, 2000, 110) (986, 1972, 110) (3000, 1972, 110)", ""},
        {"local n, miss = 0, 0 for k, p in pairs(CameraDebugPoints) do n = n + 1 "
         "if p:x() < -2000000000 then miss = miss + 1 end end "
         "return n, miss, close(CameraDebugPoints[0], 2000, 2000, 110)",
         "9 3 true", ""},
    };
    RunCases(aCases);

    // Nothing in the way and the debug switch off: only the ground clearance counts.
    Run("CameraDebugSegments = nil");
    P = Point(3000, 3800, 10);
    EXPECT_TRUE(ORB::CollideCamera(P, Point(2000, 3800, 110), 100, 10, 50));
    EXPECT_EQ(P, Point(3000, 3800, 50));
    EXPECT_FALSE(ORB::CollideCamera(P, Point(2000, 3800, 110), 100, 10, 50));
    EXPECT_EQ(Lua("return CameraDebugSegments"), "nil");
}

TEST_F(CollisionSegments, RealPosContainersHoldThreeFloats)
{
    const Case aCases[] = {
        {"return RealPosContainerToString(CollideRealPosContainer())", "0.0000, 0.0000, 0.0000", ""},
        {"local c = CollideRealPosContainer() Collide(point(10000, 10000), 4, point(15, 0), 10, false, false, c) "
         "return RealPosContainerToString(CloneRealPosContainer(c))",
         "10015.0000, 10000.0000, 0.0000", ""},
        {"return RealPosContainerToString(7), RealPosContainerToString(), select('#', CloneRealPosContainer({}))",
         "  0", ""},
        // Any other userdata is no container.
        {"return RealPosContainerToString(point(1, 2, 3))", "", ""},
    };
    RunCases(aCases);
}

}  // namespace
