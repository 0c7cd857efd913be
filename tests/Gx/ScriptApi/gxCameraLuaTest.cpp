// Tests of the camera script tables: view arguments and their reports, activation and locks, the camera frame queries, the strategy camera's table and the third-person, orbit and flying cameras' tables.
#include "Gx/ScriptApi/gxCameraLua.h"

#include <gtest/gtest.h>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/ThirdPersonCam.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Terminal/tmInput.h"
#include "support/ScriptValueState.h"
#include "support/TerrainDouble.h"

namespace {

// Runs Lua snippets against the camera tables and checks both the values they return and the state
// they leave in the C++ cameras. The fixture points the global session, realm and views layout at
// its own members, with one view over a flat map, and then registers the tables on the Lua state.
// Tests feed rows of snippet, expected values and, where one is due, an expected report to Check.
// Rows in a list share one Lua state and one layout, so many depend on what earlier rows left.
// Where scripts can't reach something, a test writes the view's frame directly or reads camera
// fields.
class gxCameraLua : public TEST::ScriptValueState {
protected:
    // World units run at 100 to the metre, so 200000 / 100 gives the 2000 m. The clamping rows
    // rely on y = 300000 lying beyond this edge.
    static constexpr int32_t kMapUnits = 200000;  // 2000 m

    // The base creates the Lua state first, because the registration at the end needs L. The
    // globals are set before any script can run, since the camera functions work on the current
    // layout, realm and session.
    void SetUp() override
    {
        ScriptValueState::SetUp();
        ORB::g_pGameSession = &m_session;
        ORB::g_pRealm = &m_realm;
        m_realm.m_pTerrain = &m_terrain;
        m_layout.SetViewCount(1);
        ORB::g_pViewsLayout = &m_layout;
        GX::LuaRegisterCameras(L);
    }
    // Takes the globals down before the members they point at are destroyed. The cameras are reset
    // first, while layout, realm and session are all still reachable.
    void TearDown() override
    {
        m_layout.ResetCameras();
        ORB::g_pViewsLayout = nullptr;
        // The terminal is not a member of the fixture, so input or text left in it would carry
        // over into the next test.
        TAV::Terminal::DrainInput();
        TAV::Terminal::ResetTerminal();
        // Members are destroyed in reverse order, so m_terrain dies before m_realm. Handing the
        // realm the empty terrain keeps it from holding a dangling pointer in between.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ORB::g_pRealm = nullptr;
        ORB::g_pGameSession = nullptr;
        ScriptValueState::TearDown();
    }
    // Executes a chunk for its effects and drops whatever it returned. A failing ASSERT leaves
    // only this helper, so the calling test goes on to its next line even when the chunk raised an
    // error.
    void Run(const char* szCode)
    {
        ASSERT_EQ(luaL_dostring(L, szCode), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    // The current view's frame looking from eye toward target (metres).
    void LookFrom(const TAV::Vec3f& eye, const TAV::Vec3f& target)
    {
        // Writes straight into the current view's transform (index -1) with z as up, so the frame
        // queries can be tested without activating a camera controller.
        GX::LookAt(eye, target, TAV::Vec3f{0, 0, 1}, m_layout.GetCameraTransform(-1));
    }
    // Gives the strategy camera of the current view, for state that the tests read in C++ rather
    // than through a script.
    GX::RtsCam& Strategy() { return m_layout.GetView(-1).m_Strategy; }

    ORB::GameSession m_session;
    ORB::Realm m_realm;
    // Height 0 everywhere, so heights in most tests are measured from zero. The view area test
    // swaps in a raised terrain instead.
    TEST::TerrainDouble m_terrain{kMapUnits, kMapUnits, [](const TAV::Point&) { return 0; }};
    ORB::ViewsLayout m_layout;
};

TEST_F(gxCameraLua, TablesAreRegisteredInOrderWithTheirFunctions)
{
    Check({
        {"type(camera.GetViewArea), type(cameraRTS.SetProperties), type(camera3p.Activate)", "function function function"},
        {"type(cameraMax.IsActive), type(cameraFly.Activate)", "function function"},
    });
}

TEST_F(gxCameraLua, StrictViewFunctionsReportBadArgumentsAndMissingViews)
{
    // Missing, surplus and wrongly typed arguments are all covered. IsLocked(2) is the odd one:
    // with one view it answers a plain false, where Lock(3) reports the missing view.
    Check({
        {"camera.Lock()", "nil", "GX::LuaCameraLock: "},
        {"camera.Unlock('a')", "nil", "GX::LuaCameraUnlock: "},
        {"camera.IsLocked(1, 2)", "nil", "GX::LuaCameraIsLocked: "},
        {"camera.Lock(3)", "nil", "GX::LuaCameraLock: no such view"},
        {"camera.Deactivate()", "nil", "GX::ActivateCamera: "},
        {"cameraRTS.Activate(5)", "nil", "GX::ActivateCamera: no such view"},
        {"camera.IsLocked(2)", "false"},
        {"camera.IsPointInView(0)", "false", "GX::LuaIsPointInView: "},
        {"camera.IsPointInView(5, 0, point(0, 0))", "false", "GX::LuaIsPointInView: no such view"},
    });
}

TEST_F(gxCameraLua, ActivationSwitchesKindsAndLocksThroughTheScriptHook)
{
    Run("cameraFly.Activate(0)");
    EXPECT_EQ(m_layout.GetControllerType(-1), GX::kCameraFlying);
    // Angles here are in minutes of arc, 60 to the degree: 720 is 12 degrees and -900 is 15
    // degrees the other way. Each Activate also ends the previous camera's turn, as the IsActive
    // calls show.
    Check({
        {"cameraFly.IsActive(), cameraRTS.IsActive(), camera.IsLocked(0)", "true false false"},
        {"camera3p.Activate(1), camera3p.IsActive()", "nil true"},
        {"cameraMax.Activate(1), cameraMax.IsActive()", "nil true"},
        {"camera3p.DistanceAtPitch(720), camera3p.DistanceAtPitch(-900, 1)", "3500 1400"},
        {"camera3p.DistanceAtPitch(-900, 3)", "", "no such view"},
    });
    // Activating every view asks the scripts whether the camera starts locked; one view does not.
    Run("function IsCameraLocked() return true end");
    // The order matters: Activate(1) comes first to show the lock still off, then Activate(0)
    // turns it on through the hook. With a single view, 0 and 1 reach the same lock, so a change
    // made through one is read back through the other.
    Check({
        {"cameraFly.Activate(1), camera.IsLocked(0)", "nil false"},
        {"cameraFly.Activate(0), camera.IsLocked(0)", "nil true"},
        {"camera.Unlock(0), camera.IsLocked(1)", "nil false"},
        {"camera.Lock(0), camera.IsLocked(1)", "nil true"},
        {"camera.Deactivate(0), cameraFly.IsActive()", "nil false"},
    });
}

TEST_F(gxCameraLua, FrameQueriesFollowTheCurrentViewsFrame)
{
    // No frame has been set yet, so each coordinate of the position reads as the smallest 32-bit
    // integer while both angles read 0. Directions are scaled to a length of 1024, hence (1024, 0,
    // 0) for a look along x.
    Check({
        {"camera.GetPos(), camera.GetYaw(), camera.GetViewCount()", "(-2147483648, -2147483648, -2147483648) 0 1"},
        {"camera.GetPos('x')", "(-2147483648, -2147483648, -2147483648)", ""},
        {"camera.GetYaw(1, 2), camera.GetPitch(9)", "0 0", "no such view"},
        {"camera.GetDirection(1, 1)", "(1024, 0, 0)", ""},
    });
    // Half a degree past 30, so rounding in the angle's arithmetic cannot cross a whole degree.
    const float t = std::tan(30.5f * 3.14159265f / 180.0f);
    struct Row {
        TAV::Vec3f target;
        // Pitch is in whole degrees, positive downward and wrapped into 0 to 359, while yaw is in
        // minutes. A look 30.5 degrees down gives 30, and the same look upward gives -30 + 360 =
        // 330. A quarter turn of yaw is 90 * 60 = 5400.
        const char* szPitchYaw;
    } aRows[] = {
        {{10, 0, 10 - 10 * t}, "30 0"},
        {{10, 0, 10 + 10 * t}, "330 0"},
        {{0, 10, 10}, "0 5400"},
        {{-10, 0, 10}, "0 10800"},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szPitchYaw);
        LookFrom(TAV::Vec3f{0, 0, 10}, row.target);
        EXPECT_EQ(Eval("camera.GetPitch(), camera.GetYaw()").strValues, row.szPitchYaw);
    }
    // The eye in metres comes back in world units, so 1.5 m reads as 150. The target differs only
    // in y, which makes the direction exactly (0, 1024, 0).
    LookFrom(TAV::Vec3f{1.5f, 2, 3}, TAV::Vec3f{1.5f, 12, 3});
    Check({
        {"camera.GetEye(0), camera.GetDirection()", "(150, 200, 300) (0, 1024, 0)"},
        {"camera.SetFovX(60), camera.GetFovX(), camera.GetFovY(1)", "nil 60 60"},
        {"camera.SetFovY(45, 1), camera.GetFovY()", "nil 45"},
    });
}

// The ground a drawn frame looks at: each corner line of its frustum (upper left, upper right,
// lower right, lower left) met with the level of the terrain under its eye (5 m here), in world
// units rounded half away from zero. A line above the horizon meets that level behind the eye.
TEST_F(gxCameraLua, ViewAreaMeetsTheDrawnFramesCornerLinesWithTheGroundUnderItsEye)
{
    Check({{"camera.GetViewArea()", "nil no scene"}});
    // The ground lies at 500 units, or 5 m. A level other than zero shows that the eye's height
    // above the terrain is used, not its plain z.
    TEST::TerrainDouble raised{kMapUnits, kMapUnits, [](const TAV::Point&) { return 500; }};
    m_realm.m_pTerrain = &raised;
    GX::Engine engine;
    GX::TFrameDescr frame;
    engine.m_pFrameDescr = &frame;
    GX::TSceneDescr& main = *frame.m_pMainScene;
    Check({{"camera.GetViewArea()", "nil math error"}});  // built without side planes yet
    struct Pose {
        TAV::Vec3f eye, target;
        float fFovXDegrees, fFovYDegrees;
        // In the first pose the eye is 20 m above the ground and looks 45 degrees down with a 60
        // degree vertical field. Its upper lines fall at 15 degrees and land 20 / tan 15 = 74.64 m
        // ahead, at y = 27464; the lower ones fall at 75 degrees and land 5.36 m ahead, at y =
        // 20536. In the fourth pose the upper lines rise, so they meet the level at y = 2500,
        // behind the eye at 6000.
        const char* szCorners;
    } aPoses[] = {
        {{100, 200, 25}, {100, 220, 5}, 60, 60, "(13864, 27464) (6136, 27464) (8965, 20536) (11035, 20536)"},
        {{300, 150, 47}, {330, 150, 5}, 90, 60, "(39232, 6216) (39232, 23784) (30407, 18654) (30407, 11346)"},
        {{120, 80, 40}, {100, 60, 5}, 70, 50, "(3363, 6514) (10514, -637) (13004, 5767) (9767, 9004)"},
        {{50, 60, 30}, {50, 90, 25}, 90, 90, "(1959, 2500) (8041, 2500) (2828, 7786) (7172, 7786)"},
        // 45 degrees down with 90 across: the upper corner lines run level with the ground.
        {{50, 60, 30}, {50, 90, 0}, 90, 90, "nil math error"},
    };
    int nParity = 0;
    for (const Pose& pose : aPoses) {
        SCOPED_TRACE(pose.szCorners);
        nParity ^= 1;  // the frame being drawn is the draw's parity
        GX::View view;
        GX::LookAt(pose.eye, pose.target, TAV::Vec3f{0, 0, 1}, view.m_Camera);
        view.m_fFovX = pose.fFovXDegrees * 3.14159265f / 180.0f;
        view.m_fFovY = pose.fFovYDegrees * 3.14159265f / 180.0f;
        view.Update();
        // Only the drawn parity gets this pose. The other slot is reset, so reading the wrong
        // frustum could not produce the expected corners, and alternating the parity puts both
        // slots to use.
        main.m_Frustum[nParity].FromView(view);
        main.m_Frustum[nParity ^ 1].Reset();
        main.m_afCameraParity[nParity][0] = pose.eye.x;
        main.m_afCameraParity[nParity][1] = pose.eye.y;
        main.m_afCameraParity[nParity][2] = pose.eye.z;
        engine.m_nRenderParity = nParity;
        EXPECT_EQ(Eval("camera.GetViewArea()").strValues, pose.szCorners);
    }
    // The frame and the raised terrain are locals. The engine must let go of the frame before it
    // is destroyed, and the realm must have m_terrain back because TearDown resets the cameras
    // before it replaces the terrain.
    engine.m_pFrameDescr = nullptr;
    m_realm.m_pTerrain = &m_terrain;
}

TEST_F(gxCameraLua, ViewLastFormReadsTheTrailingViewOrReports)
{
    // Neither the missing view 3 nor the string 'z' changes the field of view, which still reads
    // 90 afterwards. The extra argument to SetViewCount does not affect the count.
    Check({
        {"camera.SetFovX(90, 1, 2)", "", ""},
        {"camera.SetFovX(50, 3), camera.GetFovX()", "nil 90", "no such view"},
        {"camera.SetFovX('z'), camera.GetFovX()", "nil 90", ""},
        {"camera.SetViewCount(2, 1), camera.GetViewCount()", "nil 2"},
    });
}

TEST_F(gxCameraLua, PropertiesRoundTripAndPairedKeys)
{
    Run("cameraRTS.Activate(1)");
    // Minimum and maximum are taken only as a pair: MinHeight alone leaves 2000 to 7500, and
    // MinZoom alone leaves 700 to 1500. Heights are given in metres and stored times 100, so '5'
    // and 90 become 500 and 9000, and a numeric string counts as a number. Zoom values are stored
    // unscaled.
    Check({
        {"cameraRTS.SetProperties(1, {MinHeight = 5})", ""},
        {"cameraRTS.GetHeightInterval()", "2000 7500"},
        {"cameraRTS.SetProperties(1, {MinHeight = '5', MaxHeight = 90, MinZoom = 500})", ""},
        {"cameraRTS.GetHeightInterval()", "500 9000"},
        {"cameraRTS.GetZoomLimits()", "700 1500"},
        {"cameraRTS.SetProperties(1, {MinZoom = 500, MaxZoom = 2000, RotateSpeed = 20}) ", ""},
        {"cameraRTS.GetZoomLimits()", "500 2000"},
        {"cameraRTS.GetProperties(1).RotateSpeed, type(cameraRTS.GetProperties(0).CameraYawRestore)", "20 boolean"},
        {"cameraRTS.SetProperties(1)", "", "Invalid number of arguments for function 'CameraRTS.SetProperties'"},
        {"cameraRTS.SetProperties('a', {})", "", "'CameraRTS.SetProperties' - integer expected as first parameter"},
        {"cameraRTS.SetProperties(1, 2)", "", "'CameraRTS.SetProperties' - table expected as first parameter"},
        {"cameraRTS.GetProperties()", "", "Invalid number of arguments 'CameraRTS.GetProperties' expects 1 argument"},
        {"cameraRTS.GetProperties({})", "", "'CameraRTS.GetProperties' - integer expected as first parameter"},
    });
    // The boolean GetProperties gives leaves the flag either way; only a number changes it.
    for (const char* szOn : {"false", "true"}) {
        SCOPED_TRACE(szOn);
        Run((std::string("cameraRTS.SetYawRestore(") + szOn + ")").c_str());
        // Feeds the table from GetProperties straight back, as a script would to change one value
        // and keep the rest.
        Run("cameraRTS.SetProperties(1, cameraRTS.GetProperties(1))");
        EXPECT_EQ(Eval("cameraRTS.GetYawRestore()").strValues, szOn);
    }
    // The loop ended with the flag on, so reading false here proves that the number 0 switched it
    // off.
    Check({
        {"cameraRTS.SetProperties(1, {CameraYawRestore = 0}), cameraRTS.GetYawRestore()", "nil false"},
    });
}

TEST_F(gxCameraLua, ActivationAppliesTheDefaultProperties)
{
    // No defaults table has been defined by this test yet. The camera still becomes active, and
    // the missing table shows up only as a report.
    Check({
        {"cameraRTS.Activate(0), cameraRTS.IsActive()", "nil true",
         "'CameraRTS.SetProperties' - table expected as first parameter"},
    });
    // Activation looks up DefaultCameraRTS in the global table const. Lengths are scaled by 100 as
    // in SetProperties, so 30 becomes 3000 and a LookatDist of 50 becomes 5000.
    Run("const = {DefaultCameraRTS = {MinHeight = 30, MaxHeight = 60, LookatDist = 50}}");
    Check({
        {"cameraRTS.Activate(1), cameraRTS.GetHeightInterval()", "nil 3000 6000"},
        {"cameraRTS.GetLookatDist()", "5000"},
    });
}

TEST_F(gxCameraLua, StrategyCameraMovesAndQueries)
{
    Run("cameraRTS.Activate(1)");
    // An unset locked z reads as 2147483647, the largest 32-bit integer. A missing view is
    // reported by GetLockedZ, while GetPosLookAt(2) just gives zero points.
    Check({
        {"cameraRTS.SetCamera(point(1, 2), point(3, 4), 5, 6, 7)", "nil", "GX::LuaCameraSetPosLookAt: "},
        {"cameraRTS.SetCamera(point(1, 2))", "nil", "GX::LuaCameraSetPosLookAt: "},
        {"cameraRTS.GetLockedZ(0), cameraRTS.GetLockedZ(2)", "2147483647 nil", "GX::LuaCameraGetLockedZ: no such view"},
        {"cameraRTS.SetLockedZ(0, 700), cameraRTS.GetLockedZ(-1)", "nil 700"},
        {"cameraRTS.GetPosLookAt(2)", "(0, 0) (0, 0)"},
        {"cameraRTS.SetZoom(1200), cameraRTS.GetZoom()", "nil 1200"},
        {"cameraRTS.SetZoom(1200, 0, 3)", "", ""},
    });
    // A curve index outside the table moves linearly.
    for (auto [nCurve, pfnExpected] :
         {std::pair{3, GX::g_EasingCurves[3].m_pfnEase}, {10, GX::EaseFunc(nullptr)}, {-1, GX::EaseFunc(nullptr)}}) {
        SCOPED_TRACE(nCurve);
        // The third argument is the duration and the fourth the curve. Nothing advances the
        // clocks, so a move of 1000 is still under way when IsMoving is asked.
        Run(("cameraRTS.SetCamera(point(50000, 40000, 3000), point(50000, 44000, 0), 1000, " + std::to_string(nCurve) +
             ")")
                .c_str());
        EXPECT_EQ(Strategy().GetState().m_pfnMoveEasing, pfnExpected);
        EXPECT_EQ(Eval("cameraRTS.IsMoving()").strValues, "true");
    }
    // Without a duration the camera arrives at once, ending the move left over from the loop. This
    // table's yaw is 0 for a look along +y, the heading for which camera.GetYaw gives 5400.
    Run("cameraRTS.SetCamera(point(50000, 40000, 3000), point(50000, 44000, 0))");
    Check({
        {"cameraRTS.IsMoving(), cameraRTS.GetLookAt()", "false (50000, 44000, 0)"},
        {"cameraRTS.GetYaw(), cameraRTS.GetHeight() > 0", "0 true"},
        {"cameraRTS.ClampLookat(point(-100, 300000)):x() > 0", "true"},
        {"select('#', cameraRTS.ClampCameraInMapBoundaries())", "0"},
        {"cameraRTS.ClampCameraInMapBoundaries(point(1, 1))", "nil",
         "GX::LuaRTSCameraClampInMapBoundaries: "},
    });
}

TEST_F(gxCameraLua, ThirdPersonTimedValuesAndViewForms)
{
    // Timed values are interpolated against this clock, so it is fixed at 1000 before the roll is
    // started.
    m_session.SetClocks(0, 0, 1000);
    Check({
        {"camera3p.SetEye(point(10, 0, 30)), camera3p.GetEye()", "nil (10, 0, 30)"},
        {"camera3p.SetLookAt(point(1000, 0, 30), 0, 1), camera3p.GetLookAt(1)", "nil (1000, 0, 30)"},
        {"camera3p.GetYaw(), camera3p.GetPitch()", "0 0"},
        {"camera3p.SetZoom(50), camera3p.GetZoom()", "nil 50"},
        {"camera3p.SetRoll(10, 1000), camera3p.GetRoll()", "nil 0"},
        {"camera3p.SetPan(point(1, 2, 3), 0, 3), camera3p.GetPan()", "nil (0, 0, 0)", "no such view"},
        {"camera3p.SetEyeOffset('x')", "", ""},
        {"camera3p.GetEye(1, 2)", "", ""},
        {"select('#', camera3p.GetFollowPos())", "0"},
        {"camera3p.AlignBehindCharacter()", "nil", "GX::l_AlignBehindCharacter: "},
        {"camera3p.SetDefaultView()", "nil", "GX::l_SetDefaultView: "},
    });
    // Half of the roll's 1000 ms has passed, so 10 * (1500 - 1000) / 1000 gives 5.
    m_session.SetClocks(0, 0, 1500);
    Check({{"camera3p.GetRoll()", "5"}});
    // Reset puts the zoom back and keeps the roll offset.
    Run("camera3p.SetRollOffset(3) camera3p.Reset()");
    Check({{"camera3p.GetZoom(), camera3p.GetRollOffset(), camera3p.GetEye()", "100 3 (0, 0, 0)"}});
}

TEST_F(gxCameraLua, ThirdPersonSwitchesAndPitchOverride)
{
    GX::ThirdPersonCam& cam = m_layout.GetView(-1).m_ThirdPerson;
    // The controller number is a bit position: enabling 3 sets 8, enabling 0 makes it 9, and
    // disabling 3 leaves 1.
    Run("camera3p.EnableController(3) camera3p.EnableController(0, 1) camera3p.DisableController(3)");
    EXPECT_EQ(cam.m_uControllerMask, 1u);
    Run("camera3p.EnableFollow(false) camera3p.EnableCollisionAdjust(false, 1) camera3p.SetAutoRotate(60)");
    EXPECT_FALSE(cam.m_bFollowEnabled);
    EXPECT_FALSE(cam.m_bCollisionAdjust);
    EXPECT_EQ(cam.m_fAutoRotate, 60.0f);

    // The rows run in order on one camera and build on each other. A plain false drops the
    // override but leaves the pitch at 1800 and marks it as resetting; with true as second
    // argument the pitch is 720 at once. The resetting mark, once set, stays through the later
    // rows, even the new override of 600.
    const struct {
        const char* szCode;
        int32_t nPitch, nOverride;
        bool bResetting;
    } kCases[] = {
        {"camera3p.OverrideDefaultPitch(1800, true)", 1800, 1800, false},
        {"camera3p.OverrideDefaultPitch(true)", 1800, 1800, false},  // true does nothing
        {"camera3p.OverrideDefaultPitch(false)", 1800, GX::kNoPitchOverride, true},
        {"camera3p.OverrideDefaultPitch(600, true, 1)", 600, 600, true},
        {"camera3p.OverrideDefaultPitch(false, true)", 720, GX::kNoPitchOverride, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szCode);
        Run(c.szCode);
        EXPECT_EQ(cam.m_nPitch, c.nPitch);
        EXPECT_EQ(cam.m_nPitchOverride, c.nOverride);
        EXPECT_EQ(cam.m_bPitchResetting, c.bResetting);
    }
    Check({
        {"camera3p.OverrideDefaultPitch('x')", "", ""},
        {"camera3p.OverrideDefaultPitch(1, true, 3)", "", "no such view"},
    });

    // With two views, asking for 5 ends on index 1, the last one, and 0 selects the first.
    m_layout.SetViewCount(2);
    Run("camera3p.SetDefaultView(5)");
    EXPECT_EQ(m_layout.GetCurrentView(), 1);
    Run("camera3p.SetDefaultView(0)");
    EXPECT_EQ(m_layout.GetCurrentView(), 0);
}

TEST_F(gxCameraLua, OrbitAndFlyingTablesSetAndReadTheFrame)
{
    Check({
        {"cameraMax.GetPosLookAt()", "(0, 0) (0, 0)"},
        {"cameraMax.SetCamera(point(1, 2))", "nil", "GX::LuaCameraSetPosLookAt: "},
        {"cameraMax.SetCameraEx(1, point(1, 2))", "nil", "GX::LuaCameraSetPosLookAtEx: "},
        {"cameraMax.SetPositionLookatAndRoll(point(1, 2, 3))", "nil", "GX::LuaSetPositionLookatAndRoll: "},
        {"cameraFly.SetCamera(point(1, 2), point(3, 4), 5, 6, 7)", "nil", "GX::LuaCameraSetPosLookAt: "},
    });
    Run("cameraMax.Activate(1)");
    // GetPosLookAt does not return the target it was given: the point lies 500 units along the
    // view direction, so a target at x = 1000 reads back as 500. Yaw moves between 5400 and 0 to
    // show which calls took effect.
    Check({
        {"cameraMax.SetCamera(point(0, 0, 1000), point(1000, 0, 1000), 1, 2), cameraMax.GetPosLookAt(0)",
         "nil (0, 0, 1000) (500, 0, 1000)"},
        {"cameraMax.SetCameraPrecise(point(0, 0, 1000000), point(0, 1000000, 1000000)), camera.GetYaw()", "nil 5400"},
        // One view: the second is ignored.
        {"cameraMax.SetCameraEx(2, point(0, 0, 0), point(1000, 0, 0)), camera.GetYaw()", "nil 5400"},
        {"cameraMax.SetCameraEx(0, point(0, 0, 0), point(1000, 0, 0)), camera.GetYaw()", "nil 0"},
        {"cameraMax.SetPositionLookatAndRoll(point(0, 0, 0), point(0, 1000, 0), 0), camera.GetYaw()", "nil 5400"},
    });
    Run("cameraFly.Activate(1)");
    // The orbit table gives zero points again because its camera is no longer the active one.
    // Looking along -x is a half turn, 180 * 60 = 10800.
    Check({
        {"cameraMax.GetPosLookAt()", "(0, 0) (0, 0)"},
        {"cameraFly.SetCamera(point(0, 0, 1000), point(-1000, 0, 1000)), camera.GetYaw(), camera.GetPos()",
         "nil 10800 (0, 0, 1000)"},
    });
}

}  // namespace
