// Tests of the gizmo base and the gizmo meshes: world-direction snapping, metre conversions, the screen scale and the mouse ray; selection pruning with the filter the gizmos start with and the one the scripts set; the missed-click call; the handle shapes, their exact and tolerant ray tests; and the batches they send through a recording device.
#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Gizmos/edGizmoMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/ImmDrawRecording.h"
#include "support/EditorWorldFixture.h"
#include "support/TerrainLuaFixture.h"
#include "support/SelectionPickingFake.h"

namespace {

// Compares each component on its own, so the tolerance is not a distance. A tolerance of 0 demands
// equal components, which the tests use where a vertex must be an exact copy.
void ExpectVec(const TAV::Vec3f& got, const TAV::Vec3f& want, float fTolerance, const std::string& sWhat)
{
    EXPECT_NEAR(got.x, want.x, fTolerance) << sWhat;
    EXPECT_NEAR(got.y, want.y, fTolerance) << sWhat;
    EXPECT_NEAR(got.z, want.z, fTolerance) << sWhat;
}

float GizmoTestLength(const TAV::Vec3f& v)
{
    return std::sqrt(v.Length2());
}

// ---- The shared rules ----

TEST(edGizmoBase, SnapToWorldDirectionTakesTheAngleIntoATurnAndRoundsHalfStepsDown)
{
    struct Case {
        float fAngle, fExpected;
    };
    // With 8 directions a step is 0.7854 and half a step 0.3927, so 0.39 falls to 0 and 0.40 rises
    // to one step. An angle of -0.1 first becomes 6.1832 and then snaps to the full turn, which
    // stays 6.2832 and is not folded back to 0. An angle of 7.0 becomes 0.7168 and snaps to
    // 0.7854.
    const Case cases[] = {
        {0.39f, 0.0f}, {0.40f, 0.7854f}, {1.18f, 1.5708f}, {-0.1f, 6.2832f}, {7.0f, 0.7854f}, {3.0f, 3.1416f},
    };
    // The expected values hold for 8 directions only, and the count is a global that scripts and
    // other tests can change.
    ASSERT_EQ(EDIT::g_nWorldDirections.m_nValue, 8);
    for (const Case& c : cases)
        EXPECT_NEAR(EDIT::SnapToWorldDirection(c.fAngle), c.fExpected, 1e-4f) << c.fAngle;

    EDIT::g_nWorldDirections.m_nValue = 4;
    // With 4 directions half a step is 0.7854, so 0.80 is just past it and goes up to 1.5708.
    EXPECT_NEAR(EDIT::SnapToWorldDirection(0.80f), 1.5708f, 1e-4f) << "a quarter turn per step";
    // No directions: the angle only comes into the turn, never a division by zero.
    EDIT::g_nWorldDirections.m_nValue = 0;
    EXPECT_NEAR(EDIT::SnapToWorldDirection(-0.5f), 6.2831855f - 0.5f, 1e-4f);
    // The global goes back to the value the check at the start of this test asks for.
    EDIT::g_nWorldDirections.m_nValue = 8;
}

TEST(edGizmoBase, MetresAndCentimetresConvertByTheTruncatingRule)
{
    ExpectVec(EDIT::GizmoPointToMetres(TAV::Point(123, -456, 789)), {1.23f, -4.56f, 7.89f}, 1e-6f, "to metres");
    struct Case {
        TAV::Vec3f v;
        TAV::Point expected;
    };
    // A coordinate is multiplied by 100, raised by 0.1 and cut toward zero. So -1.0 becomes -99.9
    // and then -99, and -0.5 becomes -49, while 2.5 gives 250.1 and then 250. Negative whole
    // values thus come out one centimetre nearer zero.
    const Case cases[] = {
        {{1.234f, -1.234f, 0.004f}, {123, -123, 0}},
        {{-1.0f, -0.5f, 2.5f}, {-99, -49, 250}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EDIT::GizmoMetresToPoint(c.v), c.expected) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(edGizmoBase, TheScreenScaleIsTheCameraDistanceOverTheNominalOne)
{
    const TAV::Vec3f centre{10.0f, 20.0f, 0.0f};
    EXPECT_FLOAT_EQ(EDIT::GizmoScreenScale(centre, {10.0f, 20.0f, 40.0f}), 2.0f);
    // The offset (6, 8, 0) is 10 m long, and 10 over the nominal 20 gives 0.5. The distance counts
    // in all directions, not only in height.
    EXPECT_FLOAT_EQ(EDIT::GizmoScreenScale(centre, {16.0f, 28.0f, 0.0f}), 0.5f);
    EXPECT_FLOAT_EQ(EDIT::GizmoScreenScale(centre, {10.0f, 40.0f, 0.0f}), 1.0f);
    // A nominal distance the scripts set to 0 keeps the nominal size instead of infinite ones.
    EDIT::g_fRenderGizmoScreenDist.m_fValue = 0.0f;
    EXPECT_FLOAT_EQ(EDIT::GizmoScreenScale(centre, {10.0f, 20.0f, 40.0f}), 1.0f);
    // Later tests build handles from this global, so the nominal 20 m is restored.
    EDIT::g_fRenderGizmoScreenDist.m_fValue = 20.0f;
}

TEST(edGizmoBase, ObjectAxesTurnByTheRotationInWholeDegrees)
{
    TAV::Vec3f axes[3];
    // The angle is in minutes: 90 * 60 + 59 = 5459, and 5459 / 60 is 90 in whole degrees. The axis
    // is 4096 long here, so its length must not affect the turned axes.
    EDIT::AxesFromRotation(TAV::Point(0, 0, 4096), 90 * 60 + 59, axes);
    ExpectVec(axes[0], {0.0f, 1.0f, 0.0f}, 1e-5f, "X after a quarter turn (59 minutes dropped)");
    ExpectVec(axes[1], {-1.0f, 0.0f, 0.0f}, 1e-5f, "Y");
    ExpectVec(axes[2], {0.0f, 0.0f, 1.0f}, 1e-5f, "Z stays");
    EDIT::AxesFromRotation(TAV::Point(0, 0, 0), 45 * 60, axes);
    ExpectVec(axes[0], {1.0f, 0.0f, 0.0f}, 1e-6f, "a zero axis turns nothing");
    EDIT::GetObjectAxes(nullptr, axes);
    ExpectVec(axes[1], {0.0f, 1.0f, 0.0f}, 1e-6f, "no object: the unit axes");
}

// A camera at (0, 0, 10) looking along +y with image up +z, 90 degrees across both ways.
bool GizmoTestCamera(EDIT::GizmoCamera& out)
{
    out.m_Position = {0.0f, 0.0f, 10.0f};
    out.m_Right = {1.0f, 0.0f, 0.0f};
    out.m_Up = {0.0f, 0.0f, 1.0f};
    out.m_Forward = {0.0f, 2.0f, 0.0f};  // normalised by the ray
    out.m_fNear = 0.5f;
    // The angle is a quarter turn, and the tangent of its half is 1. At the edge of the image the
    // ray therefore leans sideways as much as it goes forward, which gives the corner directions
    // their equal components.
    out.m_fFovX = 1.5707964f;
    out.m_fFovY = 1.5707964f;
    return true;
}

// The position is kept in globals because the mouse callback below captures nothing and reads them
// each time it is called.
float g_fGizmoTestMouseX = 0.0f, g_fGizmoTestMouseY = 0.0f;

TEST(edGizmoBase, TheMouseRayGoesThroughTheNormalisedPositionAndItsPlaneMeetsTheAxisNearestTheRay)
{
    // The camera source and the mouse callback are shared by the whole process. Both are taken out
    // again at the end of the test, or later tests would see this camera.
    EDIT::SetGizmoCameraSource(&GizmoTestCamera);
    TEST::SelectionPickingFake::Installed().mouseNDC = [](float& x, float& y) { x = g_fGizmoTestMouseX, y = g_fGizmoTestMouseY; };
    const float k = 1.0f / std::sqrt(3.0f);
    struct Case {
        float x, y;
        TAV::Vec3f expected;
    };
    // At (1, -1) the ray is forward + right + up = (1, 1, 1), and each component becomes 1 /
    // sqrt(3) when normalised. The image y is negated, so -1 is the top.
    const Case cases[] = {
        {0.0f, 0.0f, {0.0f, 1.0f, 0.0f}},
        {1.0f, -1.0f, {k, k, k}},  // right and, y growing downwards, up
        {-1.0f, 1.0f, {-k, k, -k}},
    };
    for (const Case& c : cases) {
        g_fGizmoTestMouseX = c.x, g_fGizmoTestMouseY = c.y;
        TAV::Vec3f origin, direction;
        ASSERT_TRUE(EDIT::GetMouseRay(origin, direction));
        ExpectVec(origin, {0.0f, 0.0f, 10.0f}, 1e-6f, "origin");
        ExpectVec(direction, c.expected, 1e-3f, "direction at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    }

    // Along the view straight ahead; a line along x through (0, 5, 0) meets the plane at x = 0,
    // its point nearest the ray.
    g_fGizmoTestMouseX = g_fGizmoTestMouseY = 0.0f;
    TAV::Vec3f origin, direction;
    TAV::Planef plane;
    // The optional plane contains the ray and is turned so that it cuts a line along the given
    // axis at its point nearest the ray. Two points of the ray are tested below to show that the
    // whole ray lies in it.
    ASSERT_TRUE(EDIT::GetMouseRay(origin, direction, &plane, EDIT::kGizmoWorldX));
    EXPECT_NEAR(plane.a * origin.x + plane.b * origin.y + plane.c * origin.z + plane.d, 0.0f, 1e-4f);
    const TAV::Vec3f ahead = origin + direction * 7.0f;
    EXPECT_NEAR(plane.a * ahead.x + plane.b * ahead.y + plane.c * ahead.z + plane.d, 0.0f, 1e-4f);
    TAV::Vec3f onAxis;
    // The ray runs along y at x = 0 and z = 10, and the line along x at y = 5 and z = 0. They are
    // nearest each other at x = 0, so the plane has to be x = 0.
    ASSERT_TRUE(TAV::PlaneIntersectLine({-3.0f, 5.0f, 0.0f}, {4.0f, 5.0f, 0.0f}, plane, onAxis));
    ExpectVec(onAxis, {0.0f, 5.0f, 0.0f}, 1e-4f, "the axis point nearest the ray");

    EDIT::SetGizmoCameraSource(nullptr);
    TEST::SelectionPickingFake::Uninstall();
}

// ---- The meshes ----

TEST(edGizmoMesh, PerpendicularUnitsAreUnitAndPerpendicularAndAZeroDirectionGivesX)
{
    // The last direction is almost -y. A cross product with the y axis would be nearly zero there,
    // so normalising it is the delicate case.
    const TAV::Vec3f directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.0f, 0.8f}, {0.0005f, -1.0f, 0.0f}};
    for (const TAV::Vec3f& d : directions) {
        const TAV::Vec3f u = EDIT::PerpendicularUnit({3.0f, -2.0f, 1.0f}, d);
        EXPECT_NEAR(GizmoTestLength(u), 1.0f, 1e-4f) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(u.Dot(d), 0.0f, 1e-4f) << d.x << " " << d.y << " " << d.z;
    }
    ExpectVec(EDIT::PerpendicularUnit({3.0f, -2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}), {1.0f, 0.0f, 0.0f}, 0.0f, "zero");
}

TEST(edGizmoMesh, ConesAndCylindersHaveTheirVertexCountsAndRadii)
{
    // The base of each shape lies at a and the far end at b, 4 above it along z. This lets the
    // loops check the height of a vertex by z alone.
    const TAV::Vec3f a{1.0f, 2.0f, 3.0f}, b{1.0f, 2.0f, 7.0f};
    for (int32_t n : {4, 10, 20}) {
        EDIT::GizmoMesh fan, strip;
        EDIT::BuildConeFan(fan, 0.45f, a, b, n);
        ASSERT_EQ(fan.size(), size_t(n) + 2) << "tip, n rim points, the first again: " << n;
        ExpectVec(fan[0], b, 0.0f, "the tip first");
        ExpectVec(fan.back(), fan[1], 1e-6f, "closed");
        for (size_t i = 1; i < fan.size(); ++i) {
            EXPECT_NEAR(GizmoTestLength(fan[i] - a), 0.45f, 1e-4f) << "rim " << i;
            EXPECT_NEAR(fan[i].z, a.z, 1e-5f) << "rim " << i;
        }

        EDIT::BuildCylinderStrip(strip, 0.1f, 0.3f, a, b, n);
        // An even count gives one pair of vertices per side and a closing pair: 4 sides make 2 * 4
        // + 2 = 10 vertices.
        ASSERT_EQ(strip.size(), 2 * size_t(n) + 2) << n;
        for (size_t i = 0; i < strip.size(); ++i) {
            // Vertices alternate between the two ends, even ones around a with radius 0.1 and odd
            // ones around b with 0.3. Any code that walks the strip relies on this order.
            const TAV::Vec3f& end = i % 2 == 0 ? a : b;
            EXPECT_NEAR(GizmoTestLength(strip[i] - end), i % 2 == 0 ? 0.1f : 0.3f, 1e-4f) << n << " vertex " << i;
            EXPECT_NEAR(strip[i].z, end.z, 1e-5f) << n << " vertex " << i;
        }
        ExpectVec(strip[strip.size() - 2], strip[0], 0.0f, "closing copies");
    }
    // An odd count ends on the closing angle, the full turn.
    EDIT::GizmoMesh odd;
    // Three sides give 10 vertices too, not 2 * 3 + 2 = 8. The pair at index 6 already stands at
    // the full turn, and a closing pair still follows it.
    EDIT::BuildCylinderStrip(odd, 1.0f, 1.0f, a, b, 3);
    ASSERT_EQ(odd.size(), 10u);
    ExpectVec(odd[6], odd[0], 1e-5f, "the pair at 2*pi is back at the start");
    // Refilled in place: a second build keeps the storage and drops the old vertices.
    const TAV::Vec3f* pBefore = odd.data();
    // The smaller shape needs 6 vertices and fits into the storage for 10, so the data pointer
    // must stay the same. Handles can be rebuilt this way without a new allocation.
    EDIT::BuildCylinderStrip(odd, 1.0f, 1.0f, a, b, 2);
    EXPECT_EQ(odd.size(), 6u);
    EXPECT_EQ(odd.data(), pBefore);
}

TEST(edGizmoMesh, ThePyramidOfSizeOneAndAHalf)
{
    EDIT::GizmoMesh p;
    // The base is an equilateral triangle centred on the origin: its corner lies at 1.5 * sqrt(3)
    // = 2.598, the opposite side at half that on the other side, and half the side length is 1.5 *
    // 1.5 = 2.25.
    EDIT::BuildPyramid(p, 1.5f);
    ASSERT_EQ(p.size(), 4u);
    ExpectVec(p[0], {0.0f, 2.598f, 0.0f}, 1e-3f, "P0");
    ExpectVec(p[1], {-2.25f, -1.299f, 0.0f}, 1e-3f, "P1");
    ExpectVec(p[2], {2.25f, -1.299f, 0.0f}, 1e-3f, "P2");
    ExpectVec(p[3], {0.0f, 0.0f, 3.971f}, 1e-3f, "P3");
    EDIT::TranslateVertices({1.0f, 0.0f, -1.0f}, p);
    ExpectVec(p[3], {1.0f, 0.0f, 2.971f}, 1e-3f, "translated");
}

TEST(edGizmoMesh, TorusAndSphereVerticesLieOnTheirSurfaces)
{
    const TAV::Vec3f c{5.0f, -3.0f, 2.0f};
    EDIT::GizmoStripList rings(3);  // resized to the ring count
    // The radii are 5 for the ring and 0.3 for the tube, and the second point gives only the
    // direction of the axis. Each of the 12 sections is a strip of 2 * 10 + 2 = 22 vertices.
    EDIT::BuildTorusStrips(rings, 5.0f, 0.3f, c, c + TAV::Vec3f{0.0f, 0.0f, 2.0f}, 10, 12);
    ASSERT_EQ(rings.size(), 12u);
    for (size_t i = 0; i < rings.size(); ++i) {
        ASSERT_EQ(rings[i].size(), 22u) << "ring " << i;
        for (const TAV::Vec3f& v : rings[i]) {
            const TAV::Vec3f w = v - c;
            // The distance from the axis less 5 is the offset from the tube's centre circle.
            // Together with the height it must give the tube radius: a vertex 5.3 out at height 0
            // has an offset of 0.3.
            const float fAcross = std::sqrt(w.x * w.x + w.y * w.y) - 5.0f;
            EXPECT_NEAR(std::sqrt(fAcross * fAcross + w.z * w.z), 0.3f, 1e-3f) << "ring " << i;
        }
    }
    // Neighbouring sections share their tube circle.
    ExpectVec(rings[0][1], rings[1][0], 1e-4f, "section 0's far circle is section 1's near one");

    EDIT::GizmoStripList sections;
    EDIT::BuildSphereSections(sections, 2.0f, c, 20, 30);
    ASSERT_EQ(sections.size(), 30u);
    for (size_t e = 0; e < sections.size(); ++e) {
        ASSERT_EQ(sections[e].size(), 42u) << "section " << e;
        for (const TAV::Vec3f& v : sections[e])
            EXPECT_NEAR(GizmoTestLength(v - c), 2.0f, 2e-3f) << "section " << e;
    }
    EXPECT_NEAR(sections[0][0].x, c.x - 2.0f, 1e-5f) << "the first section starts at the sphere's side";
}

TEST(edGizmoMesh, TolerantTestsGrowTrianglesAboutTheirCentroid)
{
    // A triangle in z = 0 around the centroid (0, 0, 0), placed at the gizmo centre.
    const TAV::Vec3f centre{10.0f, 20.0f, 1.0f};
    // The corners add up to zero, so the centroid is the origin and growing the triangle just
    // scales its corners. With three vertices a fan and a strip describe the same triangle, so one
    // set of cases serves both tests.
    const EDIT::GizmoMesh fan = {{-1.0f, -1.0f, 0.0f}, {2.0f, -1.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}};
    const EDIT::GizmoMesh strip = fan;
    const TAV::Vec3f down{0.0f, 0.0f, -1.0f};
    struct Case {
        const char* szWhat;
        TAV::Vec3f local;  // where the ray crosses z = 0, relative to the centre
        bool bExact, bTolerant;
    };
    // The corner (2, -1) times 1.2 is (2.4, -1.2) and times 1.5 is (3, -1.5). The cases therefore
    // place the tolerant growth between these two factors without fixing its exact value.
    const Case cases[] = {
        {"inside", {0.0f, 0.0f, 0.0f}, true, true},
        {"1.2 times as far out as a corner", {2.4f, -1.2f, 0.0f}, false, true},
        {"1.5 times as far out as a corner", {3.0f, -1.5f, 0.0f}, false, false},
    };
    for (const Case& c : cases) {
        const TAV::Vec3f origin = centre + c.local + TAV::Vec3f{0.0f, 0.0f, 5.0f};
        for (bool bTolerant : {false, true}) {
            const bool bWant = bTolerant ? c.bTolerant : c.bExact;
            TAV::Vec3f hit{0.0f, 0.0f, 0.0f};
            EXPECT_EQ(EDIT::HitTriangleFan(origin, down, centre, fan, bTolerant, hit), bWant)
                << c.szWhat << (bTolerant ? " tolerant" : " exact");
            // The hit point comes back in world space, with the centre added. A tolerant hit also
            // reports where the ray crosses the plane, even outside the exact triangle.
            if (bWant)
                ExpectVec(hit, centre + c.local, 1e-4f, c.szWhat);
            EXPECT_EQ(EDIT::HitTriangleStrip(origin, down, centre, strip, bTolerant, hit), bWant)
                << c.szWhat << (bTolerant ? " tolerant" : " exact");
        }
    }
    // Seen from below and along the plane.
    TAV::Vec3f hit;
    // A ray from below hits as well, so the test does not depend on which way the triangle is
    // wound.
    EXPECT_TRUE(EDIT::HitTriangleFan(centre - TAV::Vec3f{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}, centre, fan, false, hit));
    EXPECT_FALSE(EDIT::HitTriangleFan(centre + TAV::Vec3f{-5.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, centre, fan, true, hit))
        << "a ray parallel to the triangle";
    // Too few vertices for a triangle.
    const EDIT::GizmoMesh one = {{0.0f, 0.0f, 0.0f}}, two = {{-1.0f, -1.0f, 0.0f}, {2.0f, -1.0f, 0.0f}};
    EXPECT_FALSE(EDIT::HitTriangleFan(centre + TAV::Vec3f{0, 0, 5}, down, centre, one, true, hit));
    EXPECT_FALSE(EDIT::HitTriangleStrip(centre + TAV::Vec3f{0, 0, 5}, down, centre, two, true, hit));
}

TEST(edGizmoMesh, BoundingSpheresCountInsideCrossingAndTouchingAsHits)
{
    const TAV::Vec3f centre{0.0f, 0.0f, 10.0f};
    // The bound is given relative to the gizmo: with the centre at (0, 0, 10) the sphere stands at
    // (2, 0, 10) in the world.
    const TAV::Spheref bound{{2.0f, 0.0f, 0.0f}, 1.0f};
    EXPECT_TRUE(EDIT::HitBoundingSphere({2.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, centre, bound)) << "inside";
    EXPECT_TRUE(EDIT::HitBoundingSphere({2.0f, -5.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, centre, bound)) << "crossing";
    EXPECT_FALSE(EDIT::HitBoundingSphere({2.0f, 5.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, centre, bound)) << "behind";
    // This ray passes 10 below the sphere. It would hit only if the gizmo centre were not added to
    // the bound.
    EXPECT_FALSE(EDIT::HitBoundingSphere({2.0f, -5.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, centre, bound))
        << "the bound sits at the gizmo centre";
}

// ---- The batches ----

using GizmoDrawTest = TEST::ImmDrawRecordingTest;

TEST_F(GizmoDrawTest, FansGoAsTriangleListsStripsAsStripsAxesFanFirst)
{
    const TAV::Vec3f centre{100.0f, 200.0f, 3.0f};
    EDIT::GizmoAxisMesh axis;
    EDIT::BuildCylinderStrip(axis.m_Strip, 0.1f, 0.1f, {0, 0, 0}, {4, 0, 0}, 10);
    // The cone starts where the shaft ends, at x = 4. Both meshes are built around the origin, and
    // the centre is added only when they are drawn.
    EDIT::BuildConeFan(axis.m_Fan, 0.45f, {4, 0, 0}, {5, 0, 0}, 10);
    const uint32_t uRed = uint32_t(EDIT::g_nXAxisColor.m_nValue);
    ASSERT_EQ(uRed, 0xFFC00000u);

    EDIT::DrawAxisMesh(centre, axis, uRed);
    std::vector<TEST::RecordedBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].nKind, GX::kPrimTriangleList);
    // Each triangle repeats the tip: the 12 fan vertices become 10 triangles of 3 points, that is
    // 30, beginning with the tip and the first two rim points.
    ASSERT_EQ(batches[0].points.size(), 3u * 10) << "n + 2 fan vertices make n triangles";
    ExpectVec(batches[0].points[0], centre + TAV::Vec3f{5, 0, 0}, 1e-4f, "the tip, offset by the centre");
    ExpectVec(batches[0].points[1], centre + axis.m_Fan[1], 1e-4f, "then the rim");
    EXPECT_EQ(batches[1].nKind, GX::kPrimTriangleStrip);
    ASSERT_EQ(batches[1].points.size(), axis.m_Strip.size());
    ExpectVec(batches[1].points.back(), centre + axis.m_Strip.back(), 1e-4f, "the strip's last vertex");
    for (const TEST::RecordedBatch& b : batches)
        for (uint32_t u : b.colors)
            EXPECT_NE(u, 0xFFFFFFFFu) << "every vertex in the axis colour, not the reset white";
    EXPECT_EQ(batches[0].colors[0], batches[1].colors[0]);

    // The recorder keeps adding batches, so it is emptied to leave only those of the rings to
    // count.
    m_Recorder.Clear();
    EDIT::GizmoStripList rings;
    EDIT::BuildTorusStrips(rings, 5.0f, 0.3f, {0, 0, 0}, {0, 0, 1}, 10, 4);
    EDIT::DrawStripList(centre, rings, 0xFF00FF00u);
    batches = Batches();
    ASSERT_EQ(batches.size(), 4u) << "one batch per strip";
    for (const TEST::RecordedBatch& b : batches) {
        EXPECT_EQ(b.nKind, GX::kPrimTriangleStrip);
        EXPECT_EQ(b.points.size(), 22u);
    }
}

// ---- The base brush over a small world ----

// A gizmo that only prunes and counts; a click calls the missed-click handler.
class ProbeGizmo : public EDIT::IGizmoBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override { m_pTerrain = pTerrain; }
    void Detach() override {}
    void BeginStroke(const TAV::Point& pos) override { EDIT::CallGizmoMissed(pos); }
    void ContinueStroke(const TAV::Point&) override {}
    // The reference is cleared, so a stroke of this gizmo leaves no undo entry.
    void EndStroke(const TAV::Point&, TAV::RefPtr<EDIT::IEditOp>& pOp) override { pOp = nullptr; }
    void DrawGizmo(const TAV::Vec3f&) override {}
    bool IsPartSelected() override { return false; }
    void Render() override { PruneSelection(); }
};

class GizmoBase : public TEST::EditorWorldFixture {
protected:
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pTree = EditorClass("Tree");
        m_pRock = EditorClass("Rock");
        Run("editor.EditorSelChangedHook = function() end");
        StartEditor();
        // The editor's slot takes a counted reference, and the fixture keeps only a plain pointer.
        // That pointer is good as long as the brush stays in the slot.
        m_pGizmo = new ProbeGizmo;
        m_pEditor->SetSlotBrush(EDIT::kSlotGizmoMove, TAV::RefPtr<EDIT::IEditBrush>(m_pGizmo));
        ASSERT_EQ(EDIT::GetGizmoBrush(EDIT::kSlotGizmoMove), m_pGizmo);
    }
    // A new object of the class, selected.
    ORB::GameObject* SelectNew(ORB::ClassRecord* pClass)
    {
        ORB::GameObject* p = Make(pClass, TAV::Point(5000, 5000));
        // Selecting adds to the list: two calls of this helper leave both objects selected, in the
        // order they were made. The pruning tests rely on that order.
        Select({p});
        return p;
    }
    std::vector<ORB::GameObject*> Selection()
    {
        std::vector<ORB::GameObject*> out;
        for (ORB::GameObject* p : m_pEditor->GetSelection())
            out.push_back(p);
        return out;
    }

    ORB::ClassRecord* m_pTree = nullptr;
    ORB::ClassRecord* m_pRock = nullptr;
    ProbeGizmo* m_pGizmo = nullptr;
};

TEST_F(GizmoBase, TheFirstRenderKeepsTheSelectionUntilTheScriptsSetAFilter)
{
    ORB::GameObject* pTree = SelectNew(m_pTree);
    ORB::GameObject* pRock = SelectNew(m_pRock);
    // The gizmo starts with the selection brush's filter: every object passes.
    EXPECT_EQ(m_pGizmo->Filter().GetClasses(), ORB::ClassList{TAV::StrID("CObject")});
    EXPECT_FALSE(m_pGizmo->Filter().IsInverted());
    m_pGizmo->Render();
    EXPECT_EQ(Selection(), (std::vector<ORB::GameObject*>{pTree, pRock}));
    EXPECT_TRUE(Selected(pRock));
    // Pruning works on the editor's own list and not on a copy, so whatever it removes is gone for
    // the rest of the editor as well.
    EXPECT_EQ(m_pGizmo->GetSelection(), &m_pEditor->GetSelection());

    // The scripts' filter reaches the gizmos: the rock leaves the selection and loses its flag.
    Run("editor.SetSelectionFilter('Tree')");
    m_pGizmo->Render();
    EXPECT_EQ(Selection(), std::vector<ORB::GameObject*>{pTree});
    EXPECT_FALSE(Selected(pRock));
    EXPECT_TRUE(Selected(pTree));
    // The class list stays 'Tree' and only its meaning turns round, so the tree now fails. The
    // rock does not come back, since pruning only removes entries.
    Run("editor.SetInvertSelectionFilter(true)");
    EXPECT_TRUE(m_pGizmo->Filter().IsInverted());
    m_pGizmo->Render();
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(Selected(pTree));
}

TEST_F(GizmoBase, PruningStopsAtTheFirstStaleEntryAndZeroesIt)
{
    Run("editor.SetSelectionFilter('Tree')");
    ORB::GameObject* pRockBefore = SelectNew(m_pRock);
    ORB::GameObject* pTree = SelectNew(m_pTree);
    ORB::GameObject* pStale = Make(m_pTree, TAV::Point(100, 100));
    // The list is now rock, tree, stale handle, rock. Pruning drops the first rock, keeps the
    // tree, and ends at the stale handle, so the last rock stays selected although the filter
    // rejects it. Three of the four entries remain.
    m_pEditor->GetSelection().Append(pStale->m_handle ^ 1);  // another generation of its slot
    ORB::GameObject* pRockAfter = SelectNew(m_pRock);

    ORB::ObjList* pList = m_pGizmo->PruneSelection();
    ASSERT_EQ(pList, &m_pEditor->GetSelection());
    ASSERT_EQ(pList->size(), 3u);
    EXPECT_EQ((*pList)[0], pTree->m_handle);
    EXPECT_EQ((*pList)[1], 0) << "the stale entry is zeroed";
    EXPECT_EQ((*pList)[2], pRockAfter->m_handle) << "the walk ended before it";
    EXPECT_FALSE(Selected(pRockBefore));
    EXPECT_TRUE(Selected(pRockAfter));
}

TEST_F(GizmoBase, AMissedClickCallsTheScriptsAndSwallowsTheirErrors)
{
    Run("missed = nil function editor.GizmoMissed(pt) missed = pt end");
    // The stack height is compared after each call below, as a failed or absent handler must not
    // leave values on the Lua stack.
    const int nTop = lua_gettop(L);
    m_pGizmo->BeginStroke(TAV::Point(1200, 3400));
    EXPECT_EQ(Eval("missed"), "(1200, 3400)");
    // A runtime error (the scripts' error() only reports and returns).
    Run("function editor.GizmoMissed(pt) local t = nil return t.x end");
    m_pGizmo->BeginStroke(TAV::Point(1, 2));
    EXPECT_EQ(TakeReport(), "") << "the handler's error is discarded";
    EXPECT_EQ(lua_gettop(L), nTop);
    Run("editor.GizmoMissed = nil");
    m_pGizmo->BeginStroke(TAV::Point(1, 2));
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(lua_gettop(L), nTop);
}

// The prefab preview over a 64 x 64 tile map.
class GizmoPrefabPreview : public TerrainLuaFixture {
protected:
    void SetUp() override
    {
        TerrainLuaFixture::SetUp();
        // There are 65 height vertices along each side, which bound 64 tiles.
        MakeTerrain(65, 65);
        // The editor table has to exist before the editor starts, with an UpdateInterface the
        // editor can call.
        ASSERT_EQ(luaL_dostring(L, "editor = { UpdateInterface = function() end }"), 0);
        EDIT::g_nStateActive.m_nValue = 1;
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        m_pEditor->ReloadFromState();
        m_Recorder.Start();
    }
    void TearDown() override
    {
        // The steps undo SetUp from the last to the first. The editor is shut down and released
        // before the base fixture takes away the Lua state and the terrain.
        m_Recorder.Stop();
        m_pEditor->Done();
        m_pEditor.Reset();
        EDIT::g_nStateActive.m_nValue = 0;
        TerrainLuaFixture::TearDown();
    }

    TAV::RefPtr<EDIT::Editor> m_pEditor;
    TEST::ImmDrawRecorder m_Recorder;
};

TEST_F(GizmoPrefabPreview, AnActivePrefabIsDrawnOverTheGroundAndCentresTheGizmo)
{
    TAV::RefPtr<ProbeGizmo> pGizmo(new ProbeGizmo);
    TAV::Point centre(1, 2, 3);
    // Without a prefab the call reports false, leaves the caller's centre as it was and draws
    // nothing.
    EXPECT_FALSE(pGizmo->DrawPrefabPreview(centre)) << "no active prefab";
    EXPECT_EQ(centre, TAV::Point(1, 2, 3));
    EXPECT_TRUE(m_Recorder.Batches().empty());

    // Four by four heights of 0 (32 bytes of Base64), laid at (6000, 6000).
    EDIT::Prefab& prefab = m_pEditor->GetPrefab();
    // The 44 characters make 44 / 4 * 3 = 33 bytes, less one for the padding sign, which is 32:
    // sixteen heights of two bytes each. The letter A stands for six zero bits.
    const std::string sHeights = std::string(43, 'A') + "=";
    // Load returns a null pointer on success. The second grid is left out, with a size of 0 by 0.
    ASSERT_EQ(prefab.Load(&sHeights, TAV::Point(4, 4), nullptr, TAV::Point(0, 0)), nullptr);
    prefab.SetPosition(TAV::Point(6000, 6000));
    EXPECT_TRUE(pGizmo->DrawPrefabPreview(centre));
    EXPECT_EQ(centre, TAV::Point(6000, 6000)) << "the gizmo stands on the prefab";
    const std::vector<TEST::RecordedBatch> batches = m_Recorder.Batches();
    ASSERT_FALSE(batches.empty());
    // The grid spans 3 tiles of 300 each way around the position: 55.5 .. 64.5 m.
    for (const TEST::RecordedBatch& b : batches)
        for (const TAV::Vec3f& v : b.points) {
            // The 0.01 m beyond each edge only allows for rounding; a grid one tile too wide would
            // miss the limit by metres.
            EXPECT_TRUE(v.x > 55.49f && v.x < 64.51f && v.y > 55.49f && v.y < 64.51f) << v.x << ", " << v.y;
        }
}

}  // namespace
