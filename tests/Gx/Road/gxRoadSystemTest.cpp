// Tests of the road system: fresh and reset road blocks, connections at road ends, unlinking destroyed roads, surfaces, crossroad geometry and the neutral answers for objects without a road block.
#include "Gx/Road/gxRoadSystem.h"

#include "Orb/World/SurfaceKinds.h"
#include "support/RoadNetworkFixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <string>

namespace {

using ORB::GameObject;
using TAV::Point;

// These tests call the road system from C++ and read the blocks afterwards. The usual order is to
// create roads, call Update(), which reads their courses and links their ends, and then check
// neighbours, spline, parameters and flags.
class gxRoadSystem : public TEST::RoadNetworkFixture {};

TEST_F(gxRoadSystem, FreshBlockByClassAndResetKeepsTheCourse)
{
    struct Case {
        ORB::ClassRecord* pClass;
        uint32_t uFlags;
    } cases[] = {
        {m_pRoadClass, 0x12},
        {m_pCrossClass, 0x13},
        {m_pPlainClass, 0x2},  // no "RoadBase" ancestor
    };
    // The crossroad class differs from the plain road class in bit 0x1 alone. The parameters start
    // as 0 and 4096, the whole course, and the section as -1, which belongs to no marked group.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pClass->m_Name.c_str());
        GameObject* p = Make(c.pClass, Point(1000, 1000));
        ORB::ComponentRoad& r = Block(p);
        EXPECT_EQ(r.m_uFlags, c.uFlags);
        EXPECT_EQ(r.m_nParams[0], 0);
        EXPECT_EQ(r.m_nParams[1], 4096);
        EXPECT_EQ(r.m_nParams[2], 0);
        EXPECT_EQ(r.m_nSection, -1);
        EXPECT_EQ(r.m_nCollisionWidth, 400);
        EXPECT_EQ(r.m_nLength, 0);
        EXPECT_EQ(r.m_Spline.P0, Point(0, 0, TAV::nInvalidZ));
        EXPECT_EQ(r.m_ptEndPos[1], TAV::ptInvalidPos);
        EXPECT_EQ(r.GetNeighbourIdx(nullptr), 0);  // free slots hold no object

        // The fields get values a fresh block doesn't have, so that what Reset() restores and what
        // it leaves alone can be told apart. 0x9 differs from the fresh flags of all three
        // classes, so recomputed flags would show as well.
        r.m_uFlags = 0x9;
        r.m_ptEndDir[0] = Point(1, 2, 3);
        r.m_Spline.P2 = Point(7, 8);
        r.m_ptEndPos[0] = Point(5, 5, 5);
        r.m_pNeighbours[1] = p;
        r.m_nLength = 77;
        r.m_nParams[0] = 100;
        r.m_nSection = 4;
        r.m_uMark = 9;
        r.m_nCollisionWidth = 50;
        r.Reset();
        // Flags, end directions and spline survive a reset. End positions, neighbours, length,
        // parameters, section, mark and collision width go back to their fresh values.
        EXPECT_EQ(r.m_uFlags, 0x9u);
        EXPECT_EQ(r.m_ptEndDir[0], Point(1, 2, 3));
        EXPECT_EQ(r.m_Spline.P2, Point(7, 8));
        EXPECT_EQ(r.m_ptEndPos[0], TAV::ptInvalidPos);
        EXPECT_EQ(r.m_pNeighbours[1], nullptr);
        EXPECT_EQ(r.m_nLength, 0);
        EXPECT_EQ(r.m_nParams[0], 0);
        EXPECT_EQ(r.m_nSection, -1);
        EXPECT_EQ(r.m_uMark, 0u);
        EXPECT_EQ(r.m_nCollisionWidth, 400);
    }
}

TEST_F(gxRoadSystem, RoadsSharingAnEndConnectUnlessAThirdMeetsThem)
{
    GameObject* a = Straight("a", Point(1000, 5000), Point(4000, 5000));
    // b is laid towards a, so both meet with their second ends and find each other in slot 1. Slot
    // 0 belongs to a road's start and slot 1 to its end.
    GameObject* b = Straight("b", Point(7000, 5000), Point(4000, 5000));
    m_pRoads->Update();
    EXPECT_EQ(Block(a).m_pNeighbours[1], b);
    EXPECT_EQ(Block(b).m_pNeighbours[1], a);
    EXPECT_EQ(Block(a).m_pNeighbours[0], nullptr);
    EXPECT_EQ(Block(a).m_nLength, 3000);
    EXPECT_EQ(Block(a).m_uFlags, 0x18u);  // shape and connections fresh, mesh stale
    EXPECT_EQ(Block(a).GetNeighbourIdx(b), 1);
    EXPECT_EQ(Block(a).m_Spline.P3, Point(4000, 5000));

    // A third end at (4000, 5000), with no crossroad there, makes the meeting ambiguous: the link
    // between a and b is dropped again and c gets none.
    GameObject* c = Straight("c", Point(4000, 5000), Point(4000, 9000));
    m_pRoads->Update();
    for (GameObject* p : {a, b, c}) {
        // Both pointers start out as p, so the null checks below prove that GetEndNeighbours
        // writes its outputs even when there is no neighbour.
        GameObject* pStart = p;
        GameObject* pEnd = p;
        m_pRoads->GetEndNeighbours(p, pStart, pEnd);
        EXPECT_EQ(pStart, nullptr);
        EXPECT_EQ(pEnd, nullptr);
        // With a null array, GetNeighbours just returns the count.
        EXPECT_EQ(m_pRoads->GetNeighbours(p, nullptr), 0);
    }
}

TEST_F(gxRoadSystem, PermanentAndOtherRoadsNeverConnect)
{
    // b meets a's end at (4000, 5000) and c meets a's start at (1000, 5000), so one Update() shows
    // both cases: the mixed pair stays apart and the permanent pair connects.
    GameObject* a = Straight("a", Point(1000, 5000), Point(4000, 5000), m_pPermanentClass);
    GameObject* b = Straight("b", Point(4000, 5000), Point(7000, 5000));
    GameObject* c = Straight("c", Point(1000, 2000), Point(1000, 5000), m_pPermanentClass);
    m_pRoads->Update();
    EXPECT_EQ(Block(a).m_pNeighbours[1], nullptr);
    EXPECT_EQ(Block(b).m_pNeighbours[0], nullptr);
    EXPECT_EQ(Block(a).m_pNeighbours[0], c);  // two permanents do
    EXPECT_EQ(Block(c).m_pNeighbours[1], a);
}

TEST_F(gxRoadSystem, DestroyedNeighbourIsUnlinkedAndTheNextUpdateReconnects)
{
    GameObject* a = Straight("a", Point(4000, 5000), Point(1000, 5000));
    GameObject* b = Straight("b", Point(7000, 5000), Point(4000, 5000));
    m_pRoads->Update();
    ASSERT_EQ(Block(a).m_pNeighbours[0], b);

    b->Destroy(false, L);
    // DestroyRoad does the unlinking. It clears a's slot at once and sets 0x2 on a, so that the
    // next Update() works on a again.
    ORB::GetEngineServices().Roads().DestroyRoad(b);
    EXPECT_EQ(Block(a).m_pNeighbours[0], nullptr);
    EXPECT_EQ(Block(a).m_uFlags & 0x2, 0x2u);
    EXPECT_EQ(Block(b).m_pNeighbours[1], nullptr);  // the destroyed block is reset

    // d starts where a and the destroyed b met. If b still counted, three ends would share that
    // point and none would connect, so the new link also proves that b is out of the search.
    GameObject* d = Straight("d", Point(4000, 5000), Point(4000, 1000));
    m_pRoads->Update();
    EXPECT_EQ(Block(a).m_pNeighbours[0], d);
    EXPECT_EQ(Block(d).m_pNeighbours[0], a);
    EXPECT_EQ(Block(a).m_uFlags & 0x6, 0u);
}

TEST_F(gxRoadSystem, DestroyWithoutARealmOrWhileItClosesLeavesOthersAlone)
{
    GameObject* a = Straight("a", Point(4000, 5000), Point(1000, 5000));
    GameObject* b = Straight("b", Point(7000, 5000), Point(4000, 5000));
    m_pRoads->Update();
    // Without a realm, Destroy returns before touching even its own block. The pointer is put back
    // straight away, since the rest of the test and the fixture work with the realm.
    ORB::g_pRealm = nullptr;
    Block(b).Destroy(b);
    ORB::g_pRealm = &m_realm;
    EXPECT_EQ(Block(b).m_pNeighbours[1], a);  // nothing done at all
    // While the realm closes, the block resets itself but doesn't look for roads that point to it,
    // so a keeps its pointer to b.
    m_realm.m_bClosing = true;
    Block(b).Destroy(b);
    m_realm.m_bClosing = false;
    EXPECT_EQ(Block(a).m_pNeighbours[0], b);  // no scan
    EXPECT_EQ(Block(b).m_pNeighbours[1], nullptr);
}

TEST_F(gxRoadSystem, DestroyWaitsForTheRoadLock)
{
    GameObject* a = Straight("a", Point(4000, 5000), Point(1000, 5000));
    GameObject* b = Straight("b", Point(7000, 5000), Point(4000, 5000));
    m_pRoads->Update();
    b->Destroy(false, L);
    // Declared outside the locked scope, so that join() comes after the lock is released. Joining
    // inside it would deadlock, with each thread waiting for the other.
    std::thread destroyer;
    {
        // While another holder (an Update, a render object) has the lock, the unlinking waits.
        std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
        // This needs a thread of its own: the mutex is recursive, so the thread already holding it
        // would pass straight through and nothing would wait.
        destroyer = std::thread([b] { ORB::GetEngineServices().Roads().DestroyRoad(b); });
        // Gives the other thread time to reach the lock. A late start can't make the check fail,
        // because a's link stands as long as the lock is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Block(a).m_pNeighbours[0], b);
    }
    destroyer.join();
    EXPECT_EQ(Block(a).m_pNeighbours[0], nullptr);
}

TEST_F(gxRoadSystem, ShortCourseChangesNothing)
{
    GameObject* a = Straight("a", Point(1000, 1000), Point(4000, 1000));
    m_pRoads->Update();
    // A copy, not a reference, so that it keeps the old course whatever UpdateShape does to the
    // block.
    const TAV::BS3Spline before = Block(a).m_Spline;
    // A course needs four points. With three, or with none further down, UpdateShape leaves the
    // spline as it was.
    Run("a.spline = {point(1, 1), point(2, 2), point(3, 3)}");
    // Puts the flags of a fresh road back, so the check after UpdateShape would notice a bit
    // cleared for a course that was never read.
    Block(a).m_uFlags = 0x12;
    m_pRoads->UpdateShape(a);
    EXPECT_EQ(Block(a).m_Spline.P1, before.P1);
    EXPECT_EQ(Block(a).m_uFlags, 0x12u);
    Run("a.spline = nil");
    m_pRoads->UpdateShape(a);
    EXPECT_EQ(Block(a).m_Spline.P3, before.P3);
}

TEST_F(gxRoadSystem, SurfaceCountsAndKinds)
{
    GameObject* straight = Straight("s", Point(1000, 1000), Point(7000, 1000));
    const Point hook[4] = {Point(1000, 9000), Point(4000, 9000), Point(4000, 12000), Point(1000, 12000)};
    GameObject* turned = Road("t", hook);
    GameObject* cross = Cross("x", Point(20000, 20000));
    // Gives the crossroad an arm to take its shape from. Lying along x, it also keeps the
    // crossroad's sides parallel to the axes, which the side length check at the end of this test
    // needs.
    Straight("arm", Point(20000, 20000), Point(24000, 20000));
    m_pRoads->Update();

    // Of the eight bits asked for, this system answers for 0x1, 0x4 and 0x40.
    EXPECT_EQ(m_pRoads->FilterSurfaceMask(0xFF), 0x45u);
    // A band of n rows has n - 1 gaps with two triangles in each: five rows give 8 and twelve give
    // 22. The curved course gets more rows than the straight one, and the kind the roads don't
    // serve gives none.
    struct Case {
        GameObject* p;
        int nKind;
        size_t uTriangles;
    } cases[] = {
        {straight, ORB::kCollisionKind, 8},  // five rows
        {straight, ORB::kBuildKind, 8},
        {turned, ORB::kCollisionKind, 22},  // twelve rows
        {straight, ORB::kRoadKind, 32},
        {cross, ORB::kRoadKind, 8},
        {cross, ORB::kCollisionKind, 2},
        {straight, ORB::kWalkKind, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nKind << " " << c.uTriangles);
        ORB::SurfaceList out;
        m_pRoads->GetSurfaces(c.p, c.nKind, out);
        EXPECT_EQ(out.size(), c.uTriangles);
    }
    // The collision band reaches the collision width beyond the ends and to the sides.
    ORB::SurfaceList band;
    m_pRoads->GetSurfaces(straight, ORB::kCollisionKind, band);
    // The limits start at the opposite extremes, so the first corner replaces both. The straight
    // road begins at x 1000 on y 1000, and a collision width of 400 gives 1000 - 400 = 600 and
    // 1000 + 400 = 1400.
    int32_t nMinX = INT32_MAX, nMaxY = INT32_MIN;
    for (const ORB::WorldSurface& s : band)
        for (const Point& pt : s.m_Corners) {
            nMinX = std::min(nMinX, pt.x);
            nMaxY = std::max(nMaxY, pt.y);
        }
    EXPECT_EQ(nMinX, 600);
    EXPECT_EQ(nMaxY, 1400);
    // A crossroad's collision quad is a 2c square in its middle.
    ORB::SurfaceList quad;
    m_pRoads->GetSurfaces(cross, ORB::kCollisionKind, quad);
    // Adding the x and y differences gives the side length whichever axis the side follows. Two
    // collision widths of 400 make 800; two opposite corners would give 1600. The 2 allows for
    // rounding.
    EXPECT_NEAR(std::abs(quad[0].m_Corners[0].x - quad[0].m_Corners[1].x) +
                    std::abs(quad[0].m_Corners[0].y - quad[0].m_Corners[1].y),
                800, 2);
}

TEST_F(gxRoadSystem, BoxOfAnUnreadCourseIsThePositionGrown)
{
    GameObject* p = Make(m_pRoadClass, Point(3000, 3000));
    TAV::Box box;
    EXPECT_EQ(m_pRoads->GetSurfacesBBox(p, box, 0xFF), 0x45u);
    // The limits lie 600 to either side of 0, the x and y of a fresh block's first spline point,
    // and not of the object's position (3000, 3000).
    EXPECT_EQ(box.min.x, -600);
    EXPECT_EQ(box.max.y, 600);
    // 0x2 shares no bit with the mask 0x45 this system serves, so nothing is left of the request.
    EXPECT_EQ(m_pRoads->GetSurfacesBBox(p, box, 0x2), 0u);
    ORB::SurfaceList out;
    m_pRoads->GetSurfaces(p, ORB::kCollisionKind, out);
    // A course that hasn't been read yields a box but no triangles.
    EXPECT_TRUE(out.empty());
}

TEST_F(gxRoadSystem, ObjectsWithoutARoadBlockGetNeutralAnswers)
{
    GameObject* p = Make(MakeClass("Rock"), Point(100, 100));
    // The points are filled with (9, 9), so a refused GetSpline can be seen to leave the caller's
    // array untouched.
    Point pts[4] = {Point(9, 9), Point(9, 9), Point(9, 9), Point(9, 9)};
    GameObject* out[4] = {};
    EXPECT_FALSE(m_pRoads->IsCrossroad(p));
    EXPECT_EQ(m_pRoads->GetNeighbours(p, out), 0);
    EXPECT_EQ(m_pRoads->GetLength(p), 0);
    EXPECT_FALSE(m_pRoads->GetSpline(p, pts));
    EXPECT_EQ(pts[0], Point(9, 9));
    EXPECT_FALSE(m_pRoads->GetSplineOnTerrain(p, pts));
    // The answer is the point that was asked about, with an invalid height, not the invalid
    // position that GetPosAt returns.
    EXPECT_EQ(m_pRoads->GetClosestPoint(p, Point(0, 0), nullptr, 32), Point(0, 0, TAV::nInvalidZ));
    EXPECT_EQ(m_pRoads->GetPosAt(p, 100), TAV::ptInvalidPos);
    EXPECT_EQ(m_pRoads->GetSplinePtr(p), nullptr);
    TAV::Box box;
    EXPECT_EQ(m_pRoads->GetSurfacesBBox(p, box, 0xFF), 0u);
}

TEST_F(gxRoadSystem, OneStraightArmGivesASquareOfTheRoadWidth)
{
    const Point c(10000, 10000);
    GameObject* x = Cross("x", c);
    GameObject* arm = Straight("arm", c, Point(13000, 10000));
    m_pRoads->Update();
    const ORB::ComponentRoad& r = Block(x);
    EXPECT_EQ(r.m_pNeighbours[0], arm);
    EXPECT_EQ(r.m_pNeighbours[1], nullptr);
    // The corners lie 600, half the road width, to each side of the centre (10000, 10000), which
    // makes a square of 1200. They start on the arm's side at the lower y.
    const Point expected[4] = {Point(10600, 9400), Point(9400, 9400), Point(9400, 10600), Point(10600, 10600)};
    const Point* got[4] = {&r.m_Spline.P0, &r.m_Spline.P1, &r.m_Spline.P2, &r.m_Spline.P3};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(got[k]->x, expected[k].x, 2);
        EXPECT_NEAR(got[k]->y, expected[k].y, 2);
    }
    // The arm stops where the crossroad begins, half a road width in.
    EXPECT_EQ(Block(arm).m_pNeighbours[0], x);
    // The arm is 3000 long and loses its first 600, so its start parameter becomes 4096 * 600 /
    // 3000 = 819. The crossroad keeps the same number in the slot of that arm.
    EXPECT_NEAR(Block(arm).m_nParams[0], 4096 * 600 / 3000, 20);
    EXPECT_EQ(Block(arm).m_nParams[0], r.m_nParams[0]);
    // Angles count 21600 to a full turn, so 10800 is half a turn.
    EXPECT_EQ(x->GetAngle(), 10800);  // facing along its first arm, towards it
}

TEST_F(gxRoadSystem, FifthRoadLeavesACrossroadAsItWas)
{
    const Point c(10000, 10000);
    GameObject* x = Cross("x", c);
    Straight("e", c, Point(13000, 10000));
    Straight("n", c, Point(10000, 13000));
    Straight("w", c, Point(7000, 10000));
    Straight("s", c, Point(10000, 7000));
    m_pRoads->Update();
    // A copy of the whole block, taken while the four arms fill its four slots. A reference would
    // change along with the block and the comparison would prove nothing.
    const ORB::ComponentRoad before = Block(x);
    EXPECT_EQ(m_pRoads->GetNeighbours(x, nullptr), 4);
    Straight("ne", c, Point(13000, 13000));
    // Marks the crossroad as stale, so that the next Update() has to work on it with five roads at
    // its centre.
    Block(x).m_uFlags |= 0x4;
    m_pRoads->Update();
    const ORB::ComponentRoad& after = Block(x);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(after.m_pNeighbours[k], before.m_pNeighbours[k]);
    EXPECT_EQ(after.m_Spline.P0, before.m_Spline.P0);
    EXPECT_EQ(after.m_Spline.P2, before.m_Spline.P2);
    // The stale bits are cleared even though the fifth road was turned away, so later updates
    // don't take up the same crossroad again.
    EXPECT_EQ(after.m_uFlags & 0x6, 0u);
}

TEST_F(gxRoadSystem, ArmsAreOrderedClockwiseAndAlmostEqualOnesCountOnce)
{
    const Point c(10000, 10000);
    GameObject* e = Straight("e", c, Point(13000, 10000));
    GameObject* n = Straight("n", c, Point(10000, 13000));
    GameObject* w = Straight("w", c, Point(7000, 10000));
    GameObject* s = Straight("s", c, Point(10000, 7000));
    // One unit of y over 4000 of x is about 0.014 degrees, so e and e2 point almost the same way.
    GameObject* e2 = Straight("e2", c, Point(14000, 10001));  // within a degree of e
    // The sorting and the tangents below work from the roads' splines, which are filled in by this
    // update.
    m_pRoads->Update();
    std::vector<GameObject*> roads = {n, e, s, w};
    GX::RoadSystem::SortCrossroadArms(c, roads);
    ASSERT_EQ(roads.size(), 4u);
    // Clockwise: each next arm's angle is smaller by a quarter turn.
    for (size_t i = 0; i < 4; ++i) {
        // The index wraps from the last arm to the first, so the whole circle is checked and it
        // doesn't matter which arm the sorting puts first. A quarter turn is 5400 of 21600.
        const Point d0 = GX::GetInwardTangent(Block(roads[i]).m_Spline, c);
        const Point d1 = GX::GetInwardTangent(Block(roads[(i + 1) % 4]).m_Spline, c);
        EXPECT_EQ(TAV::AngleDiff2D(d0, d1), -5400) << i;
    }
    std::vector<GameObject*> pair = {e, e2, n};
    GX::RoadSystem::SortCrossroadArms(c, pair);
    // One of e and e2 is removed from the caller's vector, together leaving two arms with n. The
    // test doesn't settle which of the pair stays.
    EXPECT_EQ(pair.size(), 2u);
}

TEST_F(gxRoadSystem, RoadTShiftsItsCornersAndTurnsAQuarterBack)
{
    ORB::ClassRecord* pT = RoadClass("Road_T", ORB::cfCrossroad);
    const Point c1(10000, 10000), c2(30000, 10000);
    // Both crossroads get the same arms, one along x and one along y, 20000 apart. Any difference
    // left after the shift therefore comes from the class "Road_T".
    GameObject* plain = Cross("x", c1);
    GameObject* t = Cross("t", c2, pT);
    Straight("a1", c1, Point(13000, 10000));
    Straight("b1", c1, Point(10000, 13000));
    Straight("a2", c2, Point(33000, 10000));
    Straight("b2", c2, Point(30000, 13000));
    m_pRoads->Update();
    const TAV::BS3Spline& p = Block(plain).m_Spline;
    const TAV::BS3Spline& q = Block(t).m_Spline;
    const Point shift(c2.x - c1.x, 0);
    // The corners move on by one place: corner k of the T is corner k - 1 of the plain crossroad,
    // with P0 taking P3.
    EXPECT_EQ(q.P0, p.P3 + shift);
    EXPECT_EQ(q.P1, p.P0 + shift);
    EXPECT_EQ(q.P2, p.P1 + shift);
    EXPECT_EQ(q.P3, p.P2 + shift);
    // A full turn is added before the remainder is taken, so the result can't be negative: a plain
    // angle of 0 gives 16200, not -5400.
    EXPECT_EQ((plain->GetAngle() - 5400 + 21600) % 21600, t->GetAngle());
}

// UpdateByMapPasses() serves as the reference, and Update() must give the same neighbours,
// parameters, corners, flags, lengths and angles from the same starting state.
TEST_F(gxRoadSystem, IndexedUpdateAgreesWithMapPassesOnRandomNetworks)
{
    ORB::ClassRecord* pPermanentCross = RoadClass("PermanentCrossroad", ORB::cfCrossroad, ORB::gofPermanent);
    for (unsigned uSeed = 1; uSeed <= 4; ++uSeed) {
        SCOPED_TRACE(uSeed);
        // The seed fixes the random numbers, so a failing seed, which the trace prints, can be run
        // again in the same build.
        std::mt19937 rng(uSeed);
        // Nodes lie on a 6 by 6 grid from 2000 to 17000. The 120 ends of 60 roads share 36 nodes,
        // so ends meet often, in groups of different sizes. A road may also get the same node for
        // both ends.
        auto node = [&] { return Point(2000 + int32_t(rng() % 6) * 3000, 2000 + int32_t(rng() % 6) * 3000); };
        std::vector<GameObject*> objects;
        for (int i = 0; i < 60; ++i) {
            const std::string name = "r" + std::to_string(uSeed) + "_" + std::to_string(i);
            const Point a = node(), b = node();
            ORB::ClassRecord* pClass = rng() % 5 == 0 ? m_pPermanentClass : m_pRoadClass;
            objects.push_back(Straight(name.c_str(), a, b, pClass));
        }
        for (int i = 0; i < 8; ++i) {
            const std::string name = "x" + std::to_string(uSeed) + "_" + std::to_string(i);
            objects.push_back(Cross(name.c_str(), node(), rng() % 3 == 0 ? pPermanentCross : m_pCrossClass));
        }
        // The blocks are saved before either update runs, so that both can start from the same
        // state.
        std::vector<ORB::ComponentRoad> fresh;
        for (GameObject* p : objects)
            fresh.push_back(Block(p));
        GX::RoadSystem::UpdateByMapPasses();
        std::vector<ORB::ComponentRoad> reference;
        std::vector<int32_t> angles;
        for (GameObject* p : objects) {
            reference.push_back(Block(p));
            angles.push_back(p->GetAngle());
            // The angle belongs to the object and isn't restored along with the block. Clearing it
            // makes sure that Update() has to turn the crossroads itself and doesn't inherit the
            // reference result.
            p->SetAngle(0, p->GetTime(), 0);
        }
        for (size_t i = 0; i < objects.size(); ++i)
            Block(objects[i]) = fresh[i];
        m_pRoads->Update();
        for (size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            const ORB::ComponentRoad& r = Block(objects[i]);
            // The pointers themselves are compared, so the same neighbour has to sit in the same
            // slot; an equal set in another order fails.
            EXPECT_EQ(std::memcmp(r.m_pNeighbours, reference[i].m_pNeighbours, sizeof(r.m_pNeighbours)), 0);
            EXPECT_EQ(std::memcmp(r.m_nParams, reference[i].m_nParams, sizeof(r.m_nParams)), 0);
            EXPECT_EQ(r.m_Spline.P0, reference[i].m_Spline.P0);
            EXPECT_EQ(r.m_Spline.P2, reference[i].m_Spline.P2);
            EXPECT_EQ(r.m_uFlags, reference[i].m_uFlags);
            EXPECT_EQ(r.m_nLength, reference[i].m_nLength);
            EXPECT_EQ(objects[i]->GetAngle(), angles[i]);
        }
        // The next seed uses the same grid, so roads left over from this one would meet the new
        // ones at its nodes.
        for (GameObject* p : objects)
            p->Destroy(false, L);
    }
}

}  // namespace
