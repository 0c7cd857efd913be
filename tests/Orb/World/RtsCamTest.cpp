// Tests of the strategy camera: bounds and border, ground height, pose normalisation, the drawn eye's clearance, timed moves, zoom and rotation, locking, activation, bad positions and its persisted record with the version gates.
#include "Orb/World/RtsCam.h"

#include "Orb/World/EngineServices.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "support/RtsCamFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using GX::RtsCamState;
using TAV::Point;
using TAV::Vec3f;

// π/2 as a float, the quarter turn given to Rotate and GetRotatedPose in radians.
constexpr float kHalfPi = 1.5707963f;

// An editor that says it is active.
class ActiveEditorStub : public ORB::IEditorServices {
public:
    // GetBorder then answers a fixed 10 in place of the zoom-dependent border.
    bool IsActive() override { return true; }
};

// The fixture has the same short name as the class under test, so a second camera in this file has
// to be written GX::RtsCam, as the persistence tests do.
class RtsCam : public TEST::RtsCamFixture {
protected:
    // Steps Update n times by fStep seconds.
    void Run(int n, float fStep)
    {
        for (int i = 0; i < n; ++i)
            m_cam.Update(fStep);
    }
    // Distance in the ground plane only. Height is left out because the camera keeps its
    // horizontal distance and its height offset as separate values.
    static float Dist2D(const Vec3f& a, const Vec3f& b) { return std::hypot(a.x - b.x, a.y - b.y); }
};

TEST_F(RtsCam, BoundsKeepTheZoomDependentBorderFromEveryEdge)
{
    // Two corners, a point off the west side, one far off the north side, and one inside the map
    // but within the border of two edges at once.
    const Vec3f kPoints[] = {{0, 0, 0}, {2000, 2000, 0}, {-300, 1000, 0}, {1000, 5000, 0}, {1999, 1, 0}};
    // The border grows linearly with the zoom, by 50 m per unit: 75 + (1.1 - 0.7) * 50 = 95, and
    // 75 + (1.5 - 0.7) * 50 = 115.
    for (auto [fZoom, fBorder] : {std::pair{0.7f, 75.0f}, {1.5f, 115.0f}, {1.1f, 95.0f}}) {
        SCOPED_TRACE(fZoom);
        m_cam.SetZoomNow(fZoom);
        EXPECT_FLOAT_EQ(m_cam.GetBorder(), fBorder);
        for (Vec3f p : kPoints) {
            m_cam.ClampToBounds(p);
            // The smaller of the distances to the two opposite edges of the 2000 m map must reach
            // the border. The 1e-3 allows for float rounding.
            EXPECT_GE(std::min(p.x, 2000 - p.x), fBorder - 1e-3f);
            EXPECT_GE(std::min(p.y, 2000 - p.y), fBorder - 1e-3f);
        }
        // A point already inside passes through unchanged, and its z of 7 shows that only x and y
        // are clamped.
        Vec3f inside{1000, 1000, 7};
        m_cam.ClampToBounds(inside);
        EXPECT_FLOAT_EQ(inside.x, 1000);
        EXPECT_FLOAT_EQ(inside.z, 7);
    }

    // A box within the map, and an axis narrower than twice the border: its middle.
    m_cam.SetZoomNow(0.7f);
    // The box holds the minimum x, y, z and then the maximum x, y, z, in metres. On x it is 400 m
    // wide, so 0 goes to 500 + 75 = 575. On y it is 100 m wide, less than the 150 m taken by two
    // borders, so the result is the middle, 950.
    m_cam.Modify([](RtsCamState& s) {
        const float box[6] = {500, 900, 0, 900, 1000, 0};
        std::copy(std::begin(box), std::end(box), s.m_Box);
    });
    Vec3f p{0, 0, 0};
    m_cam.ClampToBounds(p);
    EXPECT_FLOAT_EQ(p.x, 575);
    EXPECT_FLOAT_EQ(p.y, 950);

    // A pair in world units: the look-at is clamped and the eye moved with it.
    m_cam.Modify([](RtsCamState& s) { std::fill(std::begin(s.m_Box), std::end(s.m_Box), 0.0f); });
    // World units are hundredths of a metre, so the 75 m border is 7500. The look-at moves by
    // (7500, 7500) and the eye by the same amount, -4000 + 7500 = 3500 on y, which keeps the view
    // direction and both heights.
    Point eye(0, -4000, 3000), lookAt(0, 0, 0);
    m_cam.ClampPair(eye, lookAt);
    EXPECT_EQ(lookAt, Point(7500, 7500, 0));
    EXPECT_EQ(eye, Point(7500, 3500, 3000));
    // The far edge is 200000 - 7500 = 192500. The y inside the bounds and the z of 5 are kept.
    EXPECT_EQ(m_cam.ClampWorldPoint(Point(300000, 100000, 5)), Point(192500, 100000, 5));

    // The editor's border stands whatever the zoom.
    ActiveEditorStub editor;
    ORB::GetEngineServices().SetEditor(&editor);
    EXPECT_FLOAT_EQ(m_cam.GetBorder(), 10);
    // The services hold a pointer to a local object, so it has to be cleared before the test
    // returns.
    ORB::GetEngineServices().SetEditor(nullptr);
}

TEST_F(RtsCam, GroundHeightNeedsASessionAndTakesTheWaterAbove)
{
    // A slope along x: at x = 30000 the ground is 30000 / 10 = 3000.
    m_height = [](const Point& p) { return p.x / 10; };
    TEST::TerrainDouble wet{kMapUnits, kMapUnits, [](const Point& p) { return p.x / 10; },
                            [](const Point&) { return 5000; }};
    int32_t h = 0;
    EXPECT_TRUE(m_cam.GroundHeightAt(Point(30000, 100), h));
    EXPECT_EQ(h, 3000);
    // Same slope with water at 5000, which lies above the ground's 3000 and so becomes the answer.
    m_realm.m_pTerrain = &wet;
    EXPECT_TRUE(m_cam.GroundHeightAt(Point(30000, 100), h));
    EXPECT_EQ(h, 5000);
    // A locked height overrides both the ground and the water, even though 1234 is below either of
    // them.
    m_cam.Modify([](RtsCamState& s) { s.m_nLockedZ = 1234; });
    EXPECT_TRUE(m_cam.GroundHeightAt(Point(30000, 100), h));
    EXPECT_EQ(h, 1234);
    // Without a session the call fails although the locked height is still set, and the output
    // keeps the -1 put there beforehand.
    ORB::g_pGameSession = nullptr;
    h = -1;
    EXPECT_FALSE(m_cam.GroundHeightAt(Point(30000, 100), h));
    EXPECT_EQ(h, -1);
    ORB::g_pGameSession = &m_session;
    // INT_MAX stands for "no locked height". It is restored along with the session, so that the
    // failure below can only come from the empty terrain.
    m_cam.Modify([](RtsCamState& s) { s.m_nLockedZ = INT_MAX; });
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    EXPECT_FALSE(m_cam.GroundHeightAt(Point(30000, 100), h));
}

TEST_F(RtsCam, NormalizePosePutsTheEyeAtItsDistanceAndHeightOverTheGround)
{
    m_cam.SetZoomNow(0.7f);
    // The eye ends 40 m from the look-at horizontally and 20 to 75 m above the ground. In "near
    // and low" the offset (3, 4) has length 5 and is scaled by 8 to (24, 32), and the height of -5
    // is raised to 20. Straight above there is no direction to scale along, so the eye stays where
    // it is. On the slope the ground at x = 1000 m is 100 m high, so an eye 30 m up ends at 130.
    const struct {
        const char* szWhat;
        bool bSloped;
        Vec3f lookAt, eye;
        Vec3f wantLookAt, wantEye;
    } kCases[] = {
        {"far and high", false, {1000, 1000, 5}, {1000, 900, 100}, {1000, 1000, 0}, {1000, 960, 75}},
        {"near and low", false, {1000, 1000, 0}, {1003, 1004, -5}, {1000, 1000, 0}, {1024, 1032, 20}},
        {"straight above", false, {1000, 1000, 0}, {1000, 1000, 50}, {1000, 1000, 0}, {1000, 1000, 50}},
        {"beyond the edge", false, {10, 1000, 0}, {10, 950, 30}, {75, 1000, 0}, {75, 960, 30}},
        {"on a slope", true, {1000, 1000, 0}, {1000, 900, 30}, {1000, 1000, 100}, {1000, 960, 130}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        // Neither lambda captures anything, so both convert to a function pointer and the
        // conditional can find a common type for them.
        m_height = c.bSloped ? [](const Point& p) { return p.x / 10; } : [](const Point&) { return 0; };
        Vec3f lookAt = c.lookAt, eye = c.eye;
        m_cam.NormalizePose(lookAt, eye);
        // Flattened so that the index printed on failure names the component: 0 to 2 are the
        // look-at, 3 to 5 the eye.
        const float aGot[] = {lookAt.x, lookAt.y, lookAt.z, eye.x, eye.y, eye.z};
        const float aWant[] = {c.wantLookAt.x, c.wantLookAt.y, c.wantLookAt.z,
                               c.wantEye.x,    c.wantEye.y,    c.wantEye.z};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(aGot[i], aWant[i], 1e-3f) << i;
    }
}

TEST_F(RtsCam, DrawnEyeKeepsAMetreAboveTheHighestOfFiveSamples)
{
    // A 40 m shelf south of y = 970 m.
    m_height = [](const Point& p) { return p.y < 97000 ? 4000 : 0; };
    // Over the 40 m shelf the eye is lifted to 41. The cases at 973 and 975 pin how far the
    // southern sample reaches: more than 3 m, or 973 would miss the shelf at 970, and at most 5 m,
    // or 975 would touch it.
    const struct {
        float fEyeY, fEyeZ, fZoom;
        bool bClip;
        float fWantZ;
    } kCases[] = {
        {960, 20, 1, false, 41},   // over the shelf
        {975, 20, 1, false, 20},   // every sample beyond it
        {973, 20, 1, false, 41},   // the southern sample reaches it
        {975, 200, 1, true, 75},   // clipped to the largest height above the look-at
        {975, 10, 1, true, 20},    // and to the smallest
        {975, 100, 0.5, false, 100},  // zoomed halfway in
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fEyeY);
        TEST::ScopedCameraVar clip("gx.CameraRTSZoomClip", c.bClip ? 1.0f : 0.0f);
        // The case with zoom 0.5 lies below the usual lower limit of 0.7, so the limits are
        // widened before the zoom is set.
        m_cam.SetZoomLimits(0.1f, 2);
        m_cam.SetZoomNow(c.fZoom);
        // The drawn eye lies at the zoom's fraction of the way from the look-at to the placed eye,
        // so the placed offset is the wanted one divided by the zoom. For the last case that is 25
        // / 0.5 = 50 m back and 100 / 0.5 = 200 m up, which is drawn at y = 975 and z = 100.
        Place({1000, 1000, 0}, {1000, 1000 - (1000 - c.fEyeY) / c.fZoom, c.fEyeZ / c.fZoom});
        const Vec3f z = m_cam.ZoomedEye();
        EXPECT_NEAR(z.y, c.fEyeY, 1e-3f);
        EXPECT_NEAR(z.z, c.fWantZ, 1e-3f);
    }
}

// Fog 30 m high over the unexplored ground south of y = 970 m, as the renderer reports it.
class SouthernFog : public ORB::IWorldRenderer {
public:
    // The position arrives in world units but the offset is returned in metres, unlike the terrain
    // doubles, whose heights are in world units.
    float GetSurfaceOffset(const Point& p) override { return p.y < 97000 ? 30.0f : 0.0f; }
};

TEST_F(RtsCam, DrawnEyeKeepsAMetreAboveTheFog)
{
    SouthernFog fog;
    // The same boundary positions as for the terrain shelf, now with the fog's 30 m plus the 1 m
    // clearance giving 31. Where no fog is reached the eye keeps its placed height of 20.
    const struct {
        bool bRenderer;
        float fEyeY, fWantZ;
    } kCases[] = {
        {true, 960, 31},   // over the fog
        {true, 975, 20},   // every sample beyond it
        {true, 973, 31},   // the southern sample reaches it
        {false, 960, 20},  // no renderer: the terrain alone
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fEyeY);
        ORB::GetEngineServices().SetWorldRenderer(c.bRenderer ? &fog : nullptr);
        m_cam.SetZoomNow(1);
        Place({1000, 1000, 0}, {1000, c.fEyeY, 20});
        EXPECT_NEAR(m_cam.ZoomedEye().z, c.fWantZ, 1e-3f);
    }
    // The fog is a local object, so the services must not keep its pointer after the test.
    ORB::GetEngineServices().SetWorldRenderer(nullptr);
}

TEST_F(RtsCam, TimedMoveReachesItsTargetLockedOrNot)
{
    ActivateWindow();
    for (bool bLocked : {false, true}) {
        SCOPED_TRACE(bLocked);
        m_cam.SetView(&m_frame);
        Place({500, 500, 0}, {500, 460, 40});
        // The target in metres is a look-at of (1000, 1000) with the eye 40 m south of it and 50 m
        // up.
        m_cam.SetCameraTransition(Point(100000, 96000, 5000), Point(100000, 100000, 0), 2.0f,
                                  GX::FindEasingByName("CubicInOut"), false);
        // Locking comes after the move has started and must not stop it, so both passes expect the
        // same end pose.
        if (bLocked)
            m_cam.Lock();
        // One second of the two has passed here. The next eleven steps bring the total to 2.1 s,
        // one step past the end, so that rounding in the summed steps cannot leave the move
        // unfinished.
        Run(10, 0.1f);
        EXPECT_TRUE(m_cam.IsMoving());
        Run(11, 0.1f);
        EXPECT_FALSE(m_cam.IsMoving());
        const RtsCamState s = m_cam.GetState();
        EXPECT_NEAR(s.m_vLookAt.x, 1000, 1e-2f);
        EXPECT_NEAR(s.m_vLookAt.y, 1000, 1e-2f);
        EXPECT_NEAR(s.m_vEye.y, 960, 1e-2f);
        EXPECT_NEAR(s.m_fHeightOffset, 50, 1e-2f);
        // The frame looks from the drawn eye down toward the look-at.
        const Vec3f eye = m_cam.ZoomedEye();
        EXPECT_NEAR(m_frame.m_Translation[0], eye.x, 1e-3f);
        EXPECT_NEAR(m_frame.m_Translation[2], eye.z, 1e-3f);
        // Elements 6 to 8 of the frame's rotation hold its unit forward axis. The direction is
        // taken from the drawn eye, not the stored one, as that is where the frame stands.
        const Vec3f forward = Vec3f::Normalize(s.m_vLookAt - eye);
        EXPECT_NEAR(m_frame.m_Rotation[6], forward.x, 1e-4f);
        EXPECT_NEAR(m_frame.m_Rotation[7], forward.y, 1e-4f);
        EXPECT_NEAR(m_frame.m_Rotation[8], forward.z, 1e-4f);
        EXPECT_LT(m_frame.m_Rotation[8], 0);
        // Unlocked and detached, so that the next pass starts with a fresh activation and no lock
        // left over.
        m_cam.Unlock();
        m_cam.SetView(nullptr);
    }
}

TEST_F(RtsCam, ImmediateMovesZoomAndRotation)
{
    // Zero, negative or NaN durations act at once.
    for (float t : {0.0f, -1.0f, NAN}) {
        SCOPED_TRACE(t);
        Place({500, 500, 0}, {500, 460, 40});
        // The eye is 3000 units above the look-at, which is the height offset of 30 m expected
        // below. A null easing is accepted here.
        m_cam.SetCameraTransition(Point(70000, 66000, 3000), Point(70000, 70000, 0), t, nullptr, false);
        RtsCamState s = m_cam.GetState();
        EXPECT_FLOAT_EQ(s.m_vLookAt.x, 700);
        EXPECT_FLOAT_EQ(s.m_fHeightOffset, 30);
        m_cam.SetZoomTarget(1.3f, t);
        EXPECT_FLOAT_EQ(m_cam.GetState().m_fZoom, 1.3f);
        EXPECT_FALSE(m_cam.IsMoving());
    }
    // Precise positions are thousandths of world units.
    m_cam.SetCameraTransition(Point(70000000, 66000000, 3000000), Point(70000000, 70000000, 0), 0, nullptr, true);
    // 66000000 / 1000 = 66000 world units, which is 660 m.
    EXPECT_FLOAT_EQ(m_cam.GetState().m_vEye.y, 660);
    // The zoom target keeps to the limits.
    m_cam.SetZoomTarget(3, 0);
    // The requests for 3 and 0.1 are cut to the limits in force, 0.7 and 1.5, instead of being
    // refused.
    EXPECT_FLOAT_EQ(m_cam.GetState().m_fZoom, 1.5f);
    m_cam.SetZoomTarget(0.1f, 0);
    EXPECT_FLOAT_EQ(m_cam.GetState().m_fZoom, 0.7f);
}

TEST_F(RtsCam, TimedZoomAndRotationRunTheirCourse)
{
    Place({1000, 1000, 0}, {1000, 960, 40});
    // The zoom and the rotation run side by side with different lengths, so the zoom has to hold
    // its target while the turn goes on.
    m_cam.SetZoomTarget(1.5f, 0.5f);
    m_cam.Rotate(kHalfPi, 1.0f);
    Point eye, lookAt;
    // Gives the pose after the turn before any time has passed. A positive quarter turn takes the
    // eye's offset from (0, -40) to (-40, 0) metres, hence x = 96000 in world units.
    m_cam.GetRotatedPose(kHalfPi, eye, lookAt);
    EXPECT_EQ(eye, Point(96000, 100000, 4000));
    EXPECT_EQ(lookAt, Point(100000, 100000, 0));
    // Ten steps add up to one second, the full length of the rotation and twice that of the zoom.
    for (int i = 0; i < 10; ++i)
        m_cam.StepTransitions(0.1f);
    const RtsCamState s = m_cam.GetState();
    EXPECT_NEAR(s.m_fZoom, 1.5f, 1e-5f);
    EXPECT_NEAR(s.m_vEye.x, 960, 1e-3f);
    EXPECT_NEAR(s.m_vEye.y, 1000, 1e-3f);
    EXPECT_FALSE(m_cam.IsMoving());
}

TEST_F(RtsCam, ZoomLimitsPullZoomAndTarget)
{
    // Starting from zoom 1.0, a range above it pulls the zoom up to its minimum, a range below
    // pulls it down to its maximum, and a range around it changes nothing.
    const struct {
        float fMin, fMax, fZoom, fTarget;
    } kCases[] = {{1.2f, 2.0f, 1.2f, 1.2f}, {0.5f, 0.8f, 0.8f, 0.8f}, {0.5f, 2.0f, 1.0f, 1.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fMin);
        // The limits of the previous case are still in force, and 1.0 may lie outside them, so
        // they are reset before the zoom is.
        m_cam.SetZoomLimits(0.7f, 1.5f);
        m_cam.SetZoomNow(1.0f);
        m_cam.SetZoomLimits(c.fMin, c.fMax);
        const RtsCamState s = m_cam.GetState();
        EXPECT_FLOAT_EQ(s.m_fZoom, c.fZoom);
        EXPECT_FLOAT_EQ(s.m_fZoomTarget, c.fTarget);
    }
}

TEST_F(RtsCam, ActivationPlacesFromTheFrameAndListsTheTargetOnce)
{
    // The frame stands 100 m south of the look-at and 60 m up. Activation brings the horizontal
    // distance to 40 m and keeps the 60 m, which is within the allowed heights.
    GX::LookAt(Vec3f{1000, 900, 60}, Vec3f{1000, 1000, 0}, Vec3f{0, 0, 1}, m_frame);
    m_cam.SetView(&m_frame);
    m_cam.SetView(&m_frame);  // activated twice
    const RtsCamState s = m_cam.GetState();
    EXPECT_NEAR(s.m_vLookAt.z, 0, 1e-4f);
    EXPECT_NEAR(Dist2D(s.m_vEye, s.m_vLookAt), 40, 1e-3f);
    EXPECT_NEAR(s.m_fHeightOffset, 60, 1e-3f);
    EXPECT_FALSE(m_cam.IsRotationMode());

    // A wheel movement of 120 adds -5 to the accumulator, which is static and so shared between
    // cameras. If the second activation had listed the target again, the movement would count
    // twice.
    ASSERT_TRUE(TAV::Terminal::SendMouseEvent(1, 0, 0, 120, 0));
    TAV::Terminal::DrainInput();
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), -5);
    m_cam.SetView(nullptr);
    // With the view detached the camera no longer receives input, so the accumulator stays at -5.
    ASSERT_TRUE(TAV::Terminal::SendMouseEvent(1, 0, 0, 120, 0));
    TAV::Terminal::DrainInput();
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), -5);
}

TEST_F(RtsCam, PrepareUnlockingReturnsToTheFramesPoseAndUnlockEndsEveryMove)
{
    GX::LookAt(Vec3f{1000, 900, 60}, Vec3f{1000, 1000, 0}, Vec3f{0, 0, 1}, m_frame);
    m_cam.SetView(&m_frame);
    const RtsCamState framed = m_cam.GetState();
    m_cam.Lock();
    // Moves the camera away while it is locked. The frame has not been updated since, so it still
    // holds the pose to return to.
    Place({500, 500, 0}, {500, 460, 40});
    m_cam.PrepareUnlocking(0.5f);
    EXPECT_TRUE(m_cam.IsMoving());
    // 0.6 s of steps for a move of 0.5 s.
    Run(6, 0.1f);
    EXPECT_FALSE(m_cam.IsMoving());
    RtsCamState s = m_cam.GetState();
    EXPECT_NEAR(s.m_vLookAt.x, framed.m_vLookAt.x, 1e-3f);
    EXPECT_NEAR(s.m_vLookAt.y, framed.m_vLookAt.y, 1e-3f);
    EXPECT_NEAR(s.m_vEye.y, framed.m_vEye.y, 1e-3f);
    EXPECT_NEAR(s.m_vEye.z, framed.m_vEye.z, 1e-3f);

    // Unlocking stops the moves where they stand, the rotation without turning back.
    m_cam.SetCameraTransition(Point(50000, 46000, 4000), Point(50000, 50000, 0), 1.0f, nullptr, false);
    m_cam.SetZoomTarget(1.4f, 1.0f);
    m_cam.Rotate(kHalfPi, 1.0f);
    // Only 0.2 s of each one-second move has run, so the move, the zoom and the rotation are all
    // under way when the lock is released.
    Run(2, 0.1f);
    m_cam.Unlock();
    EXPECT_FALSE(m_cam.IsLocked());
    EXPECT_FALSE(m_cam.IsMoving());
    s = m_cam.GetState();
    // A further step must change nothing. The comparisons below are exact because no arithmetic
    // should touch the pose any more.
    m_cam.StepTransitions(0.1f);
    const RtsCamState after = m_cam.GetState();
    EXPECT_EQ(after.m_vEye.x, s.m_vEye.x);
    EXPECT_EQ(after.m_vEye.y, s.m_vEye.y);
    EXPECT_EQ(after.m_fZoom, s.m_fZoom);
    m_cam.SetView(nullptr);
}

TEST_F(RtsCam, PositionsThatAreNotNumbersBecomeTheMapCentre)
{
    ActivateWindow();
    m_cam.SetView(&m_frame);
    // A frame without a position is put at the origin; the camera's own pose stands.
    Place({500, 500, 0}, {500, 460, 40});
    // The update has to write the frame from the camera's pose, so x returns to 500 and not to the
    // origin.
    m_frame.ResetPosition();
    m_cam.Update(0.1f);
    EXPECT_NEAR(m_frame.m_Translation[0], 500, 1e-3f);

    for (float fBad : {NAN, INFINITY}) {
        SCOPED_TRACE(fBad);
        // Only x is bad, yet both coordinates are replaced by the centre of the 2000 m map, so y
        // becomes 1000 and does not stay at 500.
        Place({fBad, 500, 0}, {500, 460, 40});
        m_cam.Update(0.1f);
        const RtsCamState s = m_cam.GetState();
        EXPECT_FLOAT_EQ(s.m_vLookAt.x, 1000);
        EXPECT_FLOAT_EQ(s.m_vLookAt.y, 1000);
        // One value that is not finite would spread through the direction and its normalisation,
        // so the whole frame is checked.
        for (float f : m_frame.m_Translation)
            EXPECT_TRUE(std::isfinite(f));
        for (float f : m_frame.m_Rotation)
            EXPECT_TRUE(std::isfinite(f));
    }
    m_cam.SetView(nullptr);
}

// --- persistence ---

// The persisted floats of a state in their stored order, before the version-11 gate, between the
// gates and after them.
std::vector<float*> StoredFloatsA(RtsCamState& s)
{
    // These 18 floats, and the lists for the other two groups, must follow the order used by the
    // camera's Persist: the tests number the fields through them and compare by position.
    return {&s.m_vEye.x, &s.m_vEye.y, &s.m_vEye.z, &s.m_vLookAt.x, &s.m_vLookAt.y, &s.m_vLookAt.z,
            &s.m_fLookAtDist, &s.m_fHeightOffset, &s.m_fMaxHeight, &s.m_fMinHeight, &s.m_fHeightInertia,
            &s.m_fPendingHeight, &s.m_fMoveSpeedNormal, &s.m_fMoveSpeedFast, &s.m_fReserved, &s.m_fRotateSpeed,
            &s.m_fLowRotationRadius, &s.m_fHighRotationRadius};
}
std::vector<float*> StoredFloatsB(RtsCamState& s)
{
    return {&s.m_vTargetEye.x, &s.m_vTargetEye.y, &s.m_vTargetEye.z, &s.m_vTargetLookAt.x, &s.m_vTargetLookAt.y,
            &s.m_vTargetLookAt.z, &s.m_fMoveRemaining, &s.m_fMoveElapsed, &s.m_fZoomRemaining, &s.m_fRotElapsed,
            &s.m_fPadAccelTime};
}
std::vector<float*> StoredFloatsC(RtsCamState& s)
{
    return {&s.m_fRotDuration, &s.m_fRotApplied, &s.m_fRotAngle, &s.m_fZoom, &s.m_fZoomTarget, &s.m_fMinZoom,
            &s.m_fMaxZoom, &s.m_Box[0], &s.m_Box[1], &s.m_Box[2], &s.m_Box[3], &s.m_Box[4], &s.m_Box[5]};
}

// Numbers every persisted field 1, 2, 3, ... in stored order.
void NumberFields(RtsCamState& s)
{
    // Distinct values make two swapped fields show up. The first group gets 1 to 18, the second 19
    // to 29, the steam field 30 and the third 31 to 43.
    float v = 1;
    for (float* p : StoredFloatsA(s))
        *p = v++;
    s.m_bYawRestore = false;
    s.m_nUpDownSpeed = 77;
    for (float* p : StoredFloatsB(s))
        *p = v++;
    s.m_fSteamAccelTime = v++;
    for (float* p : StoredFloatsC(s))
        *p = v++;
    s.m_nLockedZ = 1234;
}

class RtsCamRecord : public TEST::RtsCamFixture {
protected:
    TAV::RefPtr<TAV::IBlock> Write(uint32_t uVersion)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 1024);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        // Stream and persist calls return an error string, with null for success.
        EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), uVersion), nullptr);
        m_cam.Modify(NumberFields);
        // Locked before writing, so that the record's first byte is true and a reader can tell it
        // from a fresh camera's state.
        m_cam.Lock();
        EXPECT_EQ(m_cam.Persist(pStream.Get()), nullptr);
        return pBlock;
    }
    static TAV::RefPtr<TAV::IPersistStream> Reader(const TAV::RefPtr<TAV::IBlock>& pBlock)
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
        return pStream;
    }
};

TEST_F(RtsCamRecord, FieldsAreStoredInTheirOrder)
{
    TAV::RefPtr<TAV::IBlock> pBlock = Write(14);
    // 12 bytes of header, then 185: one lock flag, 18 floats, 4 flags, an integer, 25 floats and
    // the locked height, which is 1 + 72 + 4 + 4 + 100 + 4.
    EXPECT_EQ(pBlock->GetSize(), 12u + 185u);
    TAV::RefPtr<TAV::IPersistStream> pStream = Reader(pBlock);
    TAV::IPersistStream* s = pStream.Get();
    bool b = false;
    // ASSERT rather than EXPECT, since after a failed read the following fields would be read from
    // the wrong place.
    ASSERT_EQ(s->Persist(b), nullptr);
    EXPECT_TRUE(b);  // locked
    float v = 1, f = 0;
    for (int i = 0; i < 18; ++i, ++v) {
        ASSERT_EQ(s->Persist(f), nullptr);
        EXPECT_EQ(f, v) << i;
    }
    for (int i = 0; i < 4; ++i) {  // yaw restore, two unused, rotation mode
        ASSERT_EQ(s->Persist(b), nullptr);
        EXPECT_FALSE(b) << i;
    }
    int32_t n = 0;
    ASSERT_EQ(s->Persist(n), nullptr);
    EXPECT_EQ(n, 77);
    // The second group, the steam field and the third group. v carries on from 19 and ends at 43.
    for (int i = 0; i < 11 + 1 + 13; ++i, ++v) {
        ASSERT_EQ(s->Persist(f), nullptr);
        EXPECT_EQ(f, v) << i;
    }
    ASSERT_EQ(s->Persist(n), nullptr);
    EXPECT_EQ(n, 1234);
}

TEST_F(RtsCamRecord, RoundTripAndTheVersionGates)
{
    const struct {
        uint32_t uVersion;
        uint32_t uSize;
        // Version 10 lacks the 4 bytes of the steam field, 185 - 4 = 181. Version 6 lacks the
        // locked height as well, which leaves 177.
        bool bSteam, bLockedZ;
    } kCases[] = {{14, 185, true, true}, {11, 185, true, true}, {10, 181, false, true}, {6, 177, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uVersion);
        TAV::RefPtr<TAV::IBlock> pBlock = Write(c.uVersion);
        EXPECT_EQ(pBlock->GetSize(), 12u + c.uSize);
        GX::RtsCam loaded;
        GX::CameraFrame frame;
        // A view is attached first so that the check for a null view after loading shows that
        // loading drops it.
        loaded.SetView(&frame);
        // Marker values that the written record does not contain. They show what loading does with
        // a field the version lacks: the steam time is set to 0, while the locked height keeps its
        // 999.
        loaded.Modify([](RtsCamState& s) {
            s.m_fSteamAccelTime = 555;
            s.m_nLockedZ = 999;
        });
        TAV::RefPtr<TAV::IPersistStream> pStream = Reader(pBlock);
        ASSERT_EQ(loaded.Persist(pStream.Get()), nullptr);
        EXPECT_TRUE(loaded.IsLocked());
        EXPECT_EQ(loaded.GetView(), nullptr);
        RtsCamState want = m_cam.GetState(), got = loaded.GetState();
        for (auto list : {StoredFloatsA, StoredFloatsB, StoredFloatsC}) {
            std::vector<float*> w = list(want), g = list(got);
            for (size_t i = 0; i < w.size(); ++i)
                EXPECT_EQ(*g[i], *w[i]) << i;
        }
        EXPECT_EQ(got.m_bYawRestore, false);
        EXPECT_EQ(got.m_nUpDownSpeed, 77);
        EXPECT_EQ(got.m_fSteamAccelTime, c.bSteam ? want.m_fSteamAccelTime : 0.0f);
        EXPECT_EQ(got.m_nLockedZ, c.bLockedZ ? 1234 : 999);
        loaded.Deactivate();
    }
}

TEST_F(RtsCamRecord, ShortOrNewerRecordsLeaveTheCameraAsItWas)
{
    // The locked height takes bytes 181 to 184, so a cut at 183 leaves half of it. A cut at 100
    // falls among the floats of the second group, after many fields have already been read.
    const struct {
        const char* szWhat;
        uint32_t uVersion;
        uint32_t uCut;  // bytes kept after the header; 0 keeps all
    } kCases[] = {{"newer version", 15, 0}, {"cut in the middle", 14, 100}, {"cut before lockedZ", 14, 183}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        TAV::RefPtr<TAV::IBlock> pBlock = Write(c.uVersion);
        if (c.uCut) {
            ASSERT_EQ(pBlock->SetSize(12 + c.uCut), nullptr);
        }
        GX::RtsCam loaded;
        TAV::RefPtr<TAV::IPersistStream> pStream = Reader(pBlock);
        const char* szErr = loaded.Persist(pStream.Get());
        EXPECT_NE(szErr, nullptr);
        // A version above 14 is refused with this particular error. For the shortened records any
        // error will do.
        if (c.uVersion == 15) {
            EXPECT_EQ(szErr, TAV::g_szErrPersist);
        }
        // The lock flag comes first in the record and is true, so a load that applied fields as it
        // read them would leave this camera locked.
        EXPECT_FALSE(loaded.IsLocked());
        // A default state to compare with. The record holds numbered values in these fields, so a
        // partly applied load would differ from it.
        const RtsCamState fresh, got = loaded.GetState();
        EXPECT_EQ(got.m_fLookAtDist, fresh.m_fLookAtDist);
        EXPECT_EQ(got.m_vEye.x, fresh.m_vEye.x);
        EXPECT_EQ(got.m_fZoom, fresh.m_fZoom);
        EXPECT_EQ(got.m_nUpDownSpeed, fresh.m_nUpDownSpeed);
    }
}

}  // namespace
