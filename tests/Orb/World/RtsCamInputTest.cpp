// Tests of the strategy camera's input: the wheel and its accumulator, the key and mouse handlers, border, key and stick panning with the acceleration ramp, rotation mode, the pads' sums and stick steps.
#include "Orb/World/RtsCam.h"

#include "Orb/World/EngineServices.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crInputController.h"
#include "support/RtsCamFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GX::RtsCamState;
using TAV::Point;
using TAV::Vec3f;
using TAV::Terminal::KeyData;
using TAV::Terminal::MouseData;

// Four pads whose sticks, triggers, buttons and connections a test sets.
class PadsStub : public TAV::IInputController {
public:
    const char* Init() override { return nullptr; }
    void Shutdown() override {}
    int MaxControllers() override { return 4; }
    // The pad number indexes arrays of four, so it must stay below MaxControllers.
    bool IsControllerConnected(int nPad) override { return m_bConnected[nPad]; }
    void SetRumble(int, int32_t, int32_t) override {}
    bool IsButtonDown(int nPad, uint32_t uMask) override { return (m_uButtons[nPad] & uMask) != 0; }
    uint8_t GetLeftTrigger(int) override { return 0; }
    // Only the right trigger can be set; the left one always reads 0, so a trigger sum comes from
    // this value alone.
    uint8_t GetRightTrigger(int nPad) override { return m_uTrigger[nPad]; }
    Point GetLeftStick(int nPad) override { return m_Left[nPad]; }
    Point GetRightStick(int nPad) override { return m_Right[nPad]; }
    // The zoom cases use triggers of 0 and 30, one below this threshold and one exactly on it.
    uint8_t GetTriggerThreshold() override { return 30; }
    // Dead zones of zero leave the small-stick limits to the camera's own code.
    uint16_t GetLeftDeadZone() override { return 0; }
    uint16_t GetRightDeadZone() override { return 0; }

    bool m_bConnected[4] = {true, true, true, true};
    uint32_t m_uButtons[4] = {};
    uint8_t m_uTrigger[4] = {};
    Point m_Left[4] = {Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0)};
    Point m_Right[4] = {Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0)};
};

// Makes the camera believe the editor is running for as long as a test has it installed through
// SetEditor.
class EditorOnStub : public ORB::IEditorServices {
public:
    bool IsActive() override { return true; }
};

// A camera attached to a frame that looks north from 40 m south of (1000, 1000) at 40 m.
class RtsCamInput : public TEST::RtsCamFixture {
protected:
    void SetUp() override
    {
        RtsCamFixture::SetUp();
        // The test's own thread takes the part of the script thread, until TearDown sets it back
        // to 0.
        TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
        GX::LookAt(kEye, kLookAt, Vec3f{0, 0, 1}, m_frame);
        m_cam.SetView(&m_frame);
    }
    void TearDown() override
    {
        ORB::GetEngineServices().SetEditor(nullptr);
        // Key states belong to the terminal, not to the fixture, so a key left down would reach
        // the next test.
        TAV::Terminal::ClearKeysPressed();
        TAV::Terminal::SetScriptThread(0);
        RtsCamFixture::TearDown();
    }
    // Puts the camera back to its start, since the case loops share one camera and movement would
    // add up. The wheel accumulator and the held pan keys are not touched.
    void Reset()
    {
        Place(kLookAt, kEye);
        m_cam.Modify([](RtsCamState& s) {
            s.m_fPendingHeight = 0;
            s.m_fZoom = s.m_fZoomTarget = 1;
            s.m_fZoomRemaining = 0;
        });
    }
    // Presses or releases a key through the terminal, as the game thread sees it.
    static void Key(int32_t nVKey, bool bDown)
    {
        // Action 2 presses and 1 releases. The event is only queued here; draining the input makes
        // the new key state visible.
        ASSERT_TRUE(TAV::Terminal::SendKeyEvent(bDown ? 2 : 1, nVKey, 0, false, 0));
        TAV::Terminal::DrainInput();
    }
    // Builds an event to hand straight to OnKey. The terminal never hears of it, so its key state
    // still shows the key as up.
    static KeyData KeyEvent(int32_t nAction, int32_t nVKey) { return {nAction, nVKey, 0, 0, 0}; }
    // Action 1 is the wheel, with 120 for one notch forward.
    static MouseData Wheel(int32_t nDelta) { return {1, 0, 0, nDelta, 0}; }

    static constexpr Vec3f kEye{1000, 960, 40};
    static constexpr Vec3f kLookAt{1000, 1000, 0};
};

TEST_F(RtsCamInput, WheelNotchesFillTheAccumulator)
{
    const struct {
        const char* szWhat;
        int32_t nDelta, nUpDownSpeed, nInvert;
        // The delta is scaled by speed and inversion per notch of 120. Half a notch at speed 7
        // gives 60 / 120 * 7 * -1 = -3.5, which is cut towards zero to -3.
        int32_t nAccum;
    } kCases[] = {
        {"one notch forward", 120, 5, -1, -5},
        {"one notch back", -120, 5, -1, 5},
        {"not inverted", 120, 5, 1, 5},
        {"half a notch truncates", 60, 7, -1, -3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        // The accumulator is static and shared by all cameras, so each case must empty it first.
        GX::RtsCam::s_nWheelAccum.store(0);
        TEST::ScopedCameraVar invert("gx.InvertMouseWheel", float(c.nInvert));
        m_cam.Modify([&](RtsCamState& s) { s.m_nUpDownSpeed = c.nUpDownSpeed; });
        // A result of 0 means the camera used the event, 1 that it goes on to the next handler.
        EXPECT_EQ(m_cam.OnMouse(Wheel(c.nDelta)), 0);
        EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), c.nAccum);
    }
    // Other mouse events pass on; so does every event of a locked camera.
    GX::RtsCam::s_nWheelAccum.store(0);
    EXPECT_EQ(m_cam.OnMouse({0, 5, 5, 0, 0}), 1);
    m_cam.Lock();
    EXPECT_EQ(m_cam.OnMouse(Wheel(120)), 1);
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), 0);
}

TEST_F(RtsCamInput, WheelStepDrainsTheAccumulator)
{
    const struct {
        const char* szWhat;
        int32_t nZooming, nStart, nFrames, nLeft;
        // Height mode takes the whole backlog at 0.03 a unit, so -5 gives -0.15. Zoom mode takes
        // half of it a frame, rounded towards zero: 7 leaves 4, then 2, then 1, and half of 1 is
        // 0, so that stays. The backlog counts as 999 at most, hence 999 / 2 = 499.
        float fPending, fZoomTarget, fZoomRemaining;  // NaN: not checked
    } kCases[] = {
        {"height mode", 0, -5, 1, 0, -0.15f, 1.0f, 0.0f},
        {"zooming in", 1, -5, 1, -3, 0.0f, 0.998f, 0.1f},
        {"zooming out", 1, 5, 1, 3, 0.0f, 1.002f / 0.998f, 0.1f},
        {"backlog, one frame", 1, 7, 1, 4, 0.0f, NAN, NAN},
        {"backlog, two frames", 1, 7, 2, 2, 0.0f, NAN, NAN},
        {"backlog, three frames", 1, 7, 3, 1, 0.0f, NAN, NAN},
        {"a remainder of one stays", 1, 7, 5, 1, 0.0f, NAN, NAN},
        {"a huge backlog is taken 999 at a time", 1, 100000, 1, 100000 - 499, 0.0f, NAN, NAN},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        Reset();
        TEST::ScopedCameraVar zooming("gx.CameraRTSZoomingMode", float(c.nZooming));
        GX::RtsCam::s_nWheelAccum.store(c.nStart);
        for (int i = 0; i < c.nFrames; ++i) {
            GX::RtsInputStep step;
            m_cam.WheelStep(step);
            EXPECT_FALSE(step.m_bZoomedIn);
        }
        EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), c.nLeft);
        const RtsCamState s = m_cam.GetState();
        EXPECT_NEAR(s.m_fPendingHeight, c.fPending, 1e-5f);
        // A comparison with NaN always fails, so cases without an expected value must skip the
        // check.
        if (!std::isnan(c.fZoomTarget)) {
            EXPECT_NEAR(s.m_fZoomTarget, c.fZoomTarget, 1e-5f);
        }
        if (!std::isnan(c.fZoomRemaining)) {
            EXPECT_NEAR(s.m_fZoomRemaining, c.fZoomRemaining, 1e-6f);
        }
    }
}

TEST_F(RtsCamInput, KeysSetPanFlagsStepTheWheelAndSwitchRotationMode)
{
    const struct {
        const char* szWhat;
        int32_t nAction, nVKey;
        bool bShift, bEditor;
        int nResult;
        int nPanKey;  // -1 none
        int32_t nAccum;
        // Arrows set a pan flag and the page keys move the accumulator by 5, but not with Shift
        // held. The editor keeps the page keys and Alt to itself. Where the result is 1, nothing
        // in the camera may have changed.
        bool bRotation;
    } kCases[] = {
        {"up arrow", 2, 38, false, false, 0, GX::RtsCam::kPanUp, 0, false},
        {"left arrow", 2, 37, false, false, 0, GX::RtsCam::kPanLeft, 0, false},
        {"left arrow with Shift", 2, 37, true, false, 1, -1, 0, false},
        {"up arrow released", 1, 38, false, false, 1, -1, 0, false},
        {"page up", 2, 33, false, false, 0, -1, 5, false},
        {"page down", 2, 34, false, false, 0, -1, -5, false},
        {"page up with Shift", 2, 33, true, false, 1, -1, 0, false},
        {"page up in the editor", 2, 33, false, true, 1, -1, 0, false},
        {"alt down", 2, 18, false, false, 0, -1, 0, true},
        {"alt down in the editor", 2, 18, false, true, 1, -1, 0, false},
        {"another key", 2, 70, false, false, 1, -1, 0, false},
    };
    EditorOnStub editor;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        GX::RtsCam::s_nWheelAccum.store(0);
        // Shift is pressed through the terminal, because KeyEvent leaves the remaining fields of
        // the event at zero.
        Key(16, c.bShift);
        ORB::GetEngineServices().SetEditor(c.bEditor ? &editor : nullptr);
        EXPECT_EQ(m_cam.OnKey(KeyEvent(c.nAction, c.nVKey)), c.nResult);
        // With nPanKey at -1 no index matches, so every flag must be clear.
        for (int i = 0; i < GX::RtsCam::kPanKeyCount; ++i)
            EXPECT_EQ(m_cam.IsPanKeyHeld(GX::RtsCam::PanKey(i)), i == c.nPanKey) << i;
        EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), c.nAccum);
        EXPECT_EQ(m_cam.IsRotationMode(), c.bRotation);
        // Alt up ends rotation mode; the input step clears a pan flag whose key is up.
        EXPECT_EQ(m_cam.OnKey(KeyEvent(1, 18)), c.bEditor ? 1 : 0);
        EXPECT_FALSE(m_cam.IsRotationMode());
        GX::RtsInputStep step;
        // A step of no time moves nothing but still compares the pan flags with the terminal,
        // where the arrow was never down.
        m_cam.InputStep(0, step);
        // Cases without a pan key have -1, which is raised to 0 to keep the index valid.
        EXPECT_FALSE(m_cam.IsPanKeyHeld(GX::RtsCam::PanKey(std::max(c.nPanKey, 0))));
    }
    // A locked camera passes every key on.
    ORB::GetEngineServices().SetEditor(nullptr);
    // Shift is let go first, so only the lock can be the reason for passing the keys on.
    Key(16, false);
    m_cam.Lock();
    for (int32_t nVKey : {38, 33, 18}) {
        EXPECT_EQ(m_cam.OnKey(KeyEvent(2, nVKey)), 1);
        EXPECT_FALSE(m_cam.IsPanKeyHeld(GX::RtsCam::kPanUp));
    }
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), 0);
    EXPECT_FALSE(m_cam.IsRotationMode());
}

TEST_F(RtsCamInput, PanningByBordersKeysAndTheStick)
{
    // A border step: heightOffset 40 × 0.1 s / minHeight 20 × (zoom 1 + 1) / 2 × speed 40.
    const float kBorder = 8.0f;
    // Stick steps at normal speed: 40 × 0.1 s × 0.33 per full deflection.
    const float kStick = 40 * 0.1f * 0.33f;
    const struct {
        const char* szWhat;
        float mx, my;
        int32_t nStickX, nStickY;
        bool bDisable, bOutside, bPanKey, bStickLocked;
        float fDist;
        // The mouse runs from -1 to 1 across the window and pans near either end; two borders at
        // once give 8 * sqrt(2). The stick must be longer than 2048. Disabling the scroll stops
        // borders and pan keys but not the stick, so the last case moves 1.32 * 0.5 = 0.66 and not
        // 8.
        bool bStick;
    } kCases[] = {
        {"still", 0, 0, 0, 0, false, false, false, false, 0, false},
        {"left border", -0.99f, 0, 0, 0, false, false, false, false, kBorder, false},
        {"bottom border", 0, 0.99f, 0, 0, false, false, false, false, kBorder, false},
        {"both borders", 0.99f, -0.99f, 0, 0, false, false, false, false, kBorder * std::sqrt(2.0f), false},
        {"beyond the window", -1.5f, 0, 0, 0, false, false, false, false, 0, false},
        {"beyond the window, allowed", -1.5f, 0, 0, 0, false, true, false, false, kBorder, false},
        {"scrolling disabled", -0.99f, 0, 0, 0, true, false, false, false, 0, false},
        {"pan key", 0, 0, 0, 0, false, false, true, false, kBorder, false},
        {"pan key, scrolling disabled", 0, 0, 0, 0, true, false, true, false, 0, false},
        {"stick of length 2048", 0, 0, 2048, 0, false, false, false, false, 0, false},
        {"stick of length 2049", 0, 0, 2049, 0, false, false, false, false, kStick * 2049 / 32768, true},
        {"stick along y", 0, 0, 0, -3000, false, false, false, false, kStick * 3000 / 32768, true},
        {"stick at 16384", 0, 0, 16384, 0, false, false, false, false, kStick * 0.5f, true},
        {"stick locked", 0, 0, 16384, 0, false, false, false, true, 0, false},
        {"stick, scrolling disabled", -0.99f, 0, 16384, 0, true, false, false, false, kStick * 0.5f, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        Reset();
        TEST::ScopedCameraVar disable("gx.CameraRTSDisableMouseScroll", c.bDisable ? 1.0f : 0.0f);
        TEST::ScopedCameraVar outside("gx.CameraRTSScrollOutsideWindow", c.bOutside ? 1.0f : 0.0f);
        // The flag is set through the key handler, and the input step at the end of the round
        // clears it for the next case.
        if (c.bPanKey) {
            EXPECT_EQ(m_cam.OnKey(KeyEvent(2, 39)), 0);
        }
        // Starts above zero so that a reset of the ramp can be seen.
        float fAccel = 0.5f;
        EXPECT_EQ(m_cam.PanStep(0.1f, c.mx, c.my, c.nStickX, c.nStickY, false, c.bStickLocked, fAccel), c.bStick);
        const RtsCamState s = m_cam.GetState();
        // Only the distance is compared, so the table says nothing about the direction.
        EXPECT_NEAR(std::hypot(s.m_vLookAt.x - kLookAt.x, s.m_vLookAt.y - kLookAt.y), c.fDist, 1e-4f);
        // Eye and look-at move together.
        EXPECT_NEAR(s.m_vEye.x - s.m_vLookAt.x, kEye.x - kLookAt.x, 1e-4f);
        EXPECT_NEAR(s.m_vEye.y - s.m_vLookAt.y, kEye.y - kLookAt.y, 1e-4f);
        // A locked stick is left out, as its effect on the ramp is not part of this test.
        if (!c.bStickLocked) {
            EXPECT_EQ(fAccel, 0.0f);  // at or below 16384 the ramp starts afresh
        }
        GX::RtsInputStep step;
        m_cam.InputStep(0, step);  // releases the pan flag
    }
}

TEST_F(RtsCamInput, FullStickRampsFromNormalToFastSpeed)
{
    // Q = (normal + (fast - normal) × min(time, 1 s)) × dt × 0.33 per full deflection.
    float fAccel = 0;
    // The frame's own time is added before the speed is taken, so the first step already runs at
    // 40 + 120 * 0.25 = 70 and moves 70 * 0.25 * 0.33 = 5.775. From the fourth step on the speed
    // stays at 160, which moves 13.2.
    const float kExpected[] = {(40 + 120 * 0.25f) * 0.25f * 0.33f, (40 + 120 * 0.5f) * 0.25f * 0.33f,
                               (40 + 120 * 0.75f) * 0.25f * 0.33f, 160 * 0.25f * 0.33f, 160 * 0.25f * 0.33f};
    for (float fWant : kExpected) {
        // Brings back the position only; fAccel lives in the test and carries the ramp from one
        // step to the next.
        Reset();
        EXPECT_TRUE(m_cam.PanStep(0.25f, 0, 0, 32768, 0, false, false, fAccel));
        const RtsCamState s = m_cam.GetState();
        EXPECT_NEAR(std::fabs(s.m_vLookAt.x - kLookAt.x), fWant, 1e-4f);
    }
    // Five steps of 0.25 s. The time itself runs on past 1 s, as only its share in the speed is
    // limited.
    EXPECT_FLOAT_EQ(fAccel, 1.25f);
    Reset();
    // Exactly half deflection is still too little to keep the ramp going, so the time drops back
    // to zero.
    m_cam.PanStep(0.25f, 0, 0, 16384, 0, false, false, fAccel);
    EXPECT_EQ(fAccel, 0.0f);
}

TEST_F(RtsCamInput, RotationModeRaisesAndTurns)
{
    const struct {
        const char* szWhat;
        bool bEnabled, bInvertLook, bInvertRotation;
        // Each inversion flips the sign of its own value. Switching rotation off removes the turn
        // but leaves the height change of -2 as it was.
        float fPending, fYaw;  // yaw: the eye's turn about the look-at, radians
    } kCases[] = {
        {"plain", true, false, false, -2.0f, -0.3f},
        {"inverted", true, true, true, 2.0f, 0.3f},
        {"rotation disabled", false, false, false, -2.0f, 0.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        Reset();
        TEST::ScopedCameraVar enabled("gx.CameraRTSRotationEnabled", c.bEnabled ? 1.0f : 0.0f);
        TEST::ScopedCameraVar look("const.CameraControlInvertLook", c.bInvertLook ? 1.0f : 0.0f);
        TEST::ScopedCameraVar rotation("const.CameraControlInvertRotation", c.bInvertRotation ? 1.0f : 0.0f);
        m_cam.RotationModeStep(0.1f, 0.05f, 0.1f);
        const RtsCamState s = m_cam.GetState();
        EXPECT_NEAR(s.m_fPendingHeight, c.fPending, 1e-5f);
        // Zero while the eye is due south of the look-at and growing as it moves east. The table
        // counts the other way, hence the minus below: the plain case moves the eye 0.3 radians to
        // the east.
        const float fYaw = std::atan2(s.m_vEye.x - s.m_vLookAt.x, s.m_vLookAt.y - s.m_vEye.y);
        EXPECT_NEAR(fYaw, -c.fYaw, 1e-5f);
    }
}

TEST_F(RtsCamInput, PadsAreSummedByMaskAndDriveTheSticks)
{
    PadsStub pads;
    pads.m_Left[0] = Point(1000, 2000);
    pads.m_Left[1] = Point(10, 20);
    pads.m_Left[2] = Point(7, 7);
    pads.m_Right[0] = Point(-300, 400);
    pads.m_uTrigger[0] = 9;
    pads.m_uTrigger[2] = 11;
    pads.m_bConnected[2] = false;
    // The mask picks pads 0 and 2. Pad 2 is not connected and pad 1 is not in the mask, so the
    // sums equal pad 0's values: the trigger is 9, not 9 + 11.
    const GX::RtsPadSums sums = GX::RtsCam::SumControllerPads(&pads, 0b0101);
    EXPECT_EQ(sums.m_nLeftX, 1000);
    EXPECT_EQ(sums.m_nLeftY, 2000);
    EXPECT_EQ(sums.m_nRightX, -300);
    EXPECT_EQ(sums.m_nRightY, 400);
    EXPECT_EQ(sums.m_nTrigger, 9);
    const GX::RtsPadSums none = GX::RtsCam::SumControllerPads(nullptr, 15);
    EXPECT_EQ(none.m_nLeftX, 0);
    EXPECT_EQ(none.m_nTrigger, 0);

    // The right stick turns; without a controller nothing happens.
    Reset();
    // The missing controller alone must stop the turn, since the stick value is at full
    // deflection.
    m_cam.StickRotateStep(nullptr, 32767, 0.1f);
    EXPECT_FLOAT_EQ(m_cam.GetState().m_vEye.x, kEye.x);
    m_cam.StickRotateStep(&pads, -32768, 0.1f);
    RtsCamState s = m_cam.GetState();
    // Full deflection for 0.1 s turns the eye 0.9 radians, here to the west.
    EXPECT_NEAR(std::atan2(s.m_vEye.x - s.m_vLookAt.x, s.m_vLookAt.y - s.m_vEye.y), -0.9f, 1e-4f);

    // Zooming at once below the trigger threshold, raising the height above it.
    const struct {
        int32_t nTrigger, nZooming;
        // The expected height is written without its sign and compared negated. A trigger of
        // exactly 30 already counts as pressed and leaves the zoom at 1; with zooming mode off the
        // trigger makes no difference.
        float fZoom, fPending;
    } kZoom[] = {{0, 1, 0.95f, 0}, {30, 1, 1, 1.5f}, {0, 0, 1, 1.5f}};
    for (const auto& c : kZoom) {
        SCOPED_TRACE(c.nTrigger);
        Reset();
        // Leaves a gradual zoom under way, and the next line puts the current zoom back to 1. The
        // stick has to cancel what remains of it, or the old target would go on pulling at the
        // zoom.
        m_cam.SetZoomTarget(1.4f, 1.0f);
        m_cam.Modify([](RtsCamState& st) { st.m_fZoom = 1; });
        TEST::ScopedCameraVar zooming("gx.CameraRTSZoomingMode", float(c.nZooming));
        // 32767 + 1 is full deflection, the same 32768 that the pan steps divide by.
        m_cam.StickZoomStep(&pads, 32767 + 1, c.nTrigger, 1.0f);
        s = m_cam.GetState();
        EXPECT_NEAR(s.m_fZoom, c.fZoom, 1e-5f);
        EXPECT_NEAR(s.m_fPendingHeight, -c.fPending, 1e-5f);
        if (c.nZooming && c.nTrigger < 30) {
            EXPECT_EQ(s.m_fZoomRemaining, 0.0f);
        }
    }
}

TEST_F(RtsCamInput, InputStepReadsTheCurrentControllerUnlessItsSticksAreLocked)
{
    PadsStub pads;
    pads.m_Left[0] = Point(20000, 0);
    // InputStep takes the controller from this global. It points to a local object, so it must be
    // null again before the test ends.
    TAV::g_pCurrentController = &pads;
    ActivateWindow();
    TEST::ScopedCameraVar zooming("gx.CameraRTSZoomingMode", 1);
    for (bool bLocked : {true, false}) {
        SCOPED_TRACE(bLocked);
        Reset();
        TEST::ScopedCameraVar thumb("gx.XBoxLeftThumbLocked", bLocked ? 1.0f : 0.0f);
        // Keeps the cursor off the borders, so that only the stick can pan.
        TAV::Terminal::OnMouseMove(512, 384);
        GX::RtsInputStep step;
        m_cam.InputStep(0.1f, step);
        const RtsCamState s = m_cam.GetState();
        // One check for both rounds: the look-at keeps its exact x when the stick is locked and
        // must have moved when it is not.
        EXPECT_EQ(s.m_vLookAt.x == kLookAt.x, bLocked);
    }
    // The left-stick button enters rotation mode as Alt and Ctrl.
    pads.m_uButtons[0] = 0x0040;
    GX::RtsInputStep step;
    // Nothing is pressed on the keyboard, so both flags in the step can only come from the pad.
    m_cam.InputStep(0.1f, step);
    EXPECT_TRUE(m_cam.IsRotationMode());
    EXPECT_TRUE(step.m_bAlt && step.m_bCtrl);
    pads.m_uButtons[0] = 0;
    // The mode lasts only while the button is down; the next step without it ends the rotation.
    m_cam.InputStep(0.1f, step);
    EXPECT_FALSE(m_cam.IsRotationMode());
    TAV::g_pCurrentController = nullptr;
}

TEST_F(RtsCamInput, InTheEditorOnlyTheMiddleButtonOrAltWithCtrlTurns)
{
    EditorOnStub editor;
    ORB::GetEngineServices().SetEditor(&editor);
    auto middle = [](bool bDown) {
        // Action 8 presses the middle button and 9 releases it; draining the input makes the
        // change visible to the step that follows.
        ASSERT_TRUE(TAV::Terminal::SendMouseEvent(bDown ? 8 : 9, 0, 0, 0, 0));
        TAV::Terminal::DrainInput();
    };
    const struct {
        const char* szWhat;
        bool bAlt, bCtrl, bMiddle;
        // The rows run in order and each starts with the mode the row before left behind, so a row
        // that expects false after one that expects true also proves that the mode ends.
        bool bRotation;
    } kSteps[] = {
        {"Alt alone", true, false, false, false},
        {"the middle button", true, false, true, true},
        {"released, Alt alone again", true, false, false, false},
        {"the middle button with Alt and Ctrl", true, true, true, true},
        {"released, Alt and Ctrl held", true, true, false, true},
        {"Ctrl released", true, false, false, false},
    };
    for (const auto& c : kSteps) {
        SCOPED_TRACE(c.szWhat);
        Key(18, c.bAlt);
        Key(17, c.bCtrl);
        middle(c.bMiddle);
        GX::RtsInputStep step;
        // No time passes; the call is made only to bring the rotation mode up to date with the
        // keys.
        m_cam.InputStep(0, step);
        EXPECT_EQ(m_cam.IsRotationMode(), c.bRotation);
        // In the editor the step's Alt flag follows the mode and not the key: in the first row Alt
        // is down, yet the flag must be false.
        EXPECT_EQ(step.m_bAlt, c.bRotation);
    }
    Key(18, false);
}

// Ground points under the cursor from a list, one per call.
class GroundPointsStub : public ORB::IViewPicking {
public:
    // Hands out the points in order. Once the list is used up it returns false and leaves out as
    // it was.
    bool GetCursorTerrainPos(const Point&, bool, Point& out) override
    {
        if (m_nCalls >= std::size(m_Points))
            return false;
        out = m_Points[m_nCalls++];
        return true;
    }
    // In map units, 100 to the metre, while the camera counts in metres.
    Point m_Points[2] = {Point(100000, 100000, 0), Point(100500, 99800, 0)};
    size_t m_nCalls = 0;
};

TEST_F(RtsCamInput, RelativeZoomKeepsTheGroundPointUnderTheCursor)
{
    ActivateWindow();
    GroundPointsStub picking;
    ORB::GetEngineServices().SetViewPicking(&picking);
    TEST::ScopedCameraVar zooming("gx.CameraRTSZoomingMode", 1);
    TEST::ScopedCameraVar relative("gx.CameraRTSRelativeZoomingMode", 1);
    Reset();
    // A negative backlog zooms in, the direction in which the point under the cursor is held.
    GX::RtsCam::s_nWheelAccum.store(-4);
    m_cam.Update(0.05f);
    // One point is taken before the zoom and one after it, within the same update.
    EXPECT_EQ(picking.m_nCalls, 2u);
    // Shifted by the point before the zoom less the point after it.
    const RtsCamState s = m_cam.GetState();
    // (100000 - 100500) / 100 = -5 in x and (100000 - 99800) / 100 = 2 in y.
    EXPECT_NEAR(s.m_vLookAt.x, kLookAt.x - 5, 1e-3f);
    EXPECT_NEAR(s.m_vLookAt.y, kLookAt.y + 2, 1e-3f);
    // The eye must move by the same shift as the look-at, or the correction would also tilt or
    // turn the view.
    EXPECT_NEAR(s.m_vEye.x - s.m_vLookAt.x, kEye.x - kLookAt.x, 1e-3f);
    // The attached frame has to show the shifted and zoomed camera already after this update, so
    // its view direction is compared with the one from the zoomed eye to the look-at.
    EXPECT_NEAR(m_frame.m_Rotation[7], Vec3f::Normalize(s.m_vLookAt - m_cam.ZoomedEye()).y, 1e-4f);
    // Zooming out asks for no point.
    GX::RtsCam::s_nWheelAccum.store(4);
    m_cam.Update(0.05f);
    EXPECT_EQ(picking.m_nCalls, 2u);
    // The stub is a local object, so the services must let go of it before the test returns.
    ORB::GetEngineServices().SetViewPicking(nullptr);
}

}  // namespace
