// The strategy camera's input: its key and mouse handlers, and the per-frame input step with border, key and stick panning, rotation mode, stick rotation and zoom and the wheel.
#include "Orb/World/RtsCamInput.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/RtsCam.h"
#include "Tav/Core/crInputController.h"

#include <algorithm>
#include <cmath>

namespace GX {

// Turns key, mouse and pad input into changes of the strategy camera's pose, pending height and
// zoom. The two handlers leave their results in the pan flags, the rotation mode and the shared
// wheel accumulator, and InputStep uses them up once per frame. InputStep settles the mode first,
// then applies stick rotation, then either the rotation drag or panning, then the wheel and last
// the stick zoom. Panning and rotation act on the pose at once, while height changes collect in
// m_fPendingHeight and a wheel zoom goes through SetZoomTarget. The step functions take the
// camera's recursive lock again, so they may be nested under a caller that already holds it.
ORB::LuaInt g_nRtsZoomingMode("gx.CameraRTSZoomingMode", nullptr, 1, false);
ORB::LuaInt g_nRtsRelativeZoomingMode("gx.CameraRTSRelativeZoomingMode", nullptr, 0, false);

namespace {

using TAV::Point;
using TAV::Vec3f;
using TAV::Terminal::GetKeyState;

// Percent scales of the sticks.
ORB::LuaFloat g_fPrecisionMove("gx.CameraRTSPrecisionMove", nullptr, 33.0f, false);
ORB::LuaFloat g_fPrecisionRotate("gx.CameraRTSPrecisionRotate", nullptr, 300.0f, false);
ORB::LuaFloat g_fPrecisionHeight("gx.CameraRTSPrecisionHeight", nullptr, 100.0f, false);
// Seconds of full left-stick deflection to reach the fast pan speed.
ORB::LuaFloat g_fStickAccelTime("gx.CameraRTSXBoxMoveSpeedAccelerationTime", nullptr, 1.0f, false);
// A wheel zoom's seconds and its zoom change per wheel step.
ORB::LuaFloat g_fZoomingScrollTime("gx.CameraRTSZoomingScrollTime", nullptr, 0.1f, false);
ORB::LuaFloat g_fZoomingScrollStep("gx.CameraRTSZoomingScrollStep", nullptr, 0.001f, false);
ORB::LuaInt g_nDisableMouseScroll("gx.CameraRTSDisableMouseScroll", nullptr, 0, false);
ORB::LuaInt g_nScrollOutsideWindow("gx.CameraRTSScrollOutsideWindow", nullptr, 0, false);
ORB::LuaInt g_nRotationEnabled("gx.CameraRTSRotationEnabled", nullptr, 1, false);
// Virtual keys of the pan keys, in the order of RtsCam::PanKey (the arrow keys).
ORB::LuaInt g_nKeyPan[4] = {
    {"gx.CameraRTSKeyPanUp", nullptr, 38, false},
    {"gx.CameraRTSKeyPanDown", nullptr, 40, false},
    {"gx.CameraRTSKeyPanLeft", nullptr, 37, false},
    {"gx.CameraRTSKeyPanRight", nullptr, 39, false},
};
// g_nKeyPan is indexed by PanKey, so a new pan direction needs a virtual key in the table too.
static_assert(RtsCam::kPanKeyCount == 4);
ORB::LuaInt g_nInvertMouseWheel("gx.InvertMouseWheel", nullptr, -1, false);
// While a lock value is not 0 that stick is ignored. All four start at 1, so sticks move the
// camera only after a setting is cleared.
ORB::LuaInt g_nXBoxLeftThumbLocked("gx.XBoxLeftThumbLocked", nullptr, 1, false);
ORB::LuaInt g_nXBoxRightThumbLocked("gx.XBoxRightThumbLocked", nullptr, 1, false);
ORB::LuaInt g_nSteamLeftThumbLocked("gx.SteamLeftThumbLocked", nullptr, 1, false);
ORB::LuaInt g_nSteamRightThumbLocked("gx.SteamRightThumbLocked", nullptr, 1, false);
// Bit i: pad i of that controller drives the camera.
ORB::LuaInt g_nXInputViewController("XInput.ViewController", nullptr, 15, false);
ORB::LuaInt g_nSteamViewController("SteamInput.ViewController", nullptr, 15, false);
ORB::LuaBool g_bInvertRotation("const.CameraControlInvertRotation", nullptr, false, false);
ORB::LuaBool g_bInvertLook("const.CameraControlInvertLook", nullptr, false, false);

constexpr int32_t kKeyShift = 16, kKeyCtrl = 17, kKeyAlt = 18, kKeyPageUp = 33, kKeyPageDown = 34;
constexpr uint32_t kButtonLeftThumb = 0x0040;
// A summed left stick up to this length does nothing; beyond the second the pan accelerates.
constexpr uint32_t kStickDeadLength = 2048;
constexpr uint32_t kStickRampLength = 16384;
// Normalised coordinates run from -1 to 1, so each border strip is 0.035 / 2 = 1.75% of the
// screen, about 34 pixels of a 1920 pixel width.
constexpr float kBorderNDC = 0.965f;

bool IsKeyDown(int32_t nVKey)
{
    return (GetKeyState(nVKey) & 1) != 0;
}

bool IsEditorActive()
{
    return ORB::GetEngineServices().Editor().IsActive();
}

// The two pad controllers in their fixed order: the XInput one (the shell's pads), then the Steam
// one, which is never there: no Steam client runs on this platform.
struct PadController {
    // Null stands for an absent controller: its sums are zeros, and the stick rotation and zoom
    // steps return at once.
    TAV::IInputController* m_pController;
    const ORB::LuaInt& m_nPadMask;
    const ORB::LuaInt& m_nLeftLocked;
    const ORB::LuaInt& m_nRightLocked;
    // Selects the controller's own ramp time inside m_State, so one controller's stick at rest
    // does not reset the other's acceleration.
    float RtsCamState::*m_pAccelTime;
};

// Signed square of v / 32768.
float StickCurve(int32_t v)
{
    // Squaring gives fine control near the centre: 16384 gives 0.25 and -16384 gives -0.25. The
    // input is a sum over pads and is not clamped, so two fully deflected sticks give nearly 4.
    const float f = float(v) / 32768.0f;
    return f * std::fabs(f);
}

// The x and y of a frame row scaled to length 1; 0 for a vertical row.
void Ground2D(const float* pRow, float& x, float& y)
{
    const float fLen = std::sqrt(pRow[0] * pRow[0] + pRow[1] * pRow[1]);
    x = fLen > 0 ? pRow[0] / fLen : 0;
    y = fLen > 0 ? pRow[1] / fLen : 0;
}

}  // namespace

// --- handlers (game thread) ---

int RtsCam::OnKey(const TAV::Terminal::KeyData& key)
{
    if (IsLocked())
        return 1;
    const int32_t nVKey = key.m_nVKey;
    // While the editor is active these keys are passed on, but the pan keys below still work.
    if ((nVKey == kKeyAlt || nVKey == kKeyPageUp || nVKey == kKeyPageDown) && IsEditorActive())
        return 1;
    if (nVKey == kKeyAlt) {
        if (key.m_nAction != 1 && key.m_nAction != 2)
            return 1;
        // Action 2 enters rotation mode and action 1 leaves it. InputStep also leaves the mode by
        // itself when it finds Alt up.
        SetRelativeMouse(key.m_nAction == 2);
        return 0;
    }
    if (key.m_nAction != 2 || IsKeyDown(kKeyShift))
        return 1;
    for (int i = 0; i < kPanKeyCount; ++i)
        if (nVKey == g_nKeyPan[i].m_nValue) {
            // This handler only sets the flag; InputStep clears it once the key state says the key
            // is up.
            m_bPan[i].store(true, std::memory_order_relaxed);
            return 0;
        }
    if (nVKey == kKeyPageUp || nVKey == kKeyPageDown) {
        int32_t nSpeed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            nSpeed = m_State.m_nUpDownSpeed;
        }
        // Positive steps raise the camera or zoom out, negative ones lower it or zoom in,
        // depending on g_nRtsZoomingMode.
        s_nWheelAccum.fetch_add(nVKey == kKeyPageUp ? nSpeed : -nSpeed);
        return 0;
    }
    return 1;
}

int RtsCam::OnMouse(const TAV::Terminal::MouseData& mouse)
{
    if (IsLocked() || mouse.m_nAction != 1)
        return 1;
    int64_t nSpeed = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        nSpeed = m_State.m_nUpDownSpeed;
    }
    // 64-bit: a script's speed times a large delta must not wrap.
    const int64_t nSteps = nSpeed * mouse.m_nWheel * g_nInvertMouseWheel.m_nValue / 120;
    // With speed 5 and the default inversion of -1, a wheel delta of 120 adds 5 * 120 * -1 / 120 =
    // -5 steps, a zoom in. The clamp comes before the cast so that the value fits 32 bits.
    s_nWheelAccum.fetch_add(int32_t(std::clamp<int64_t>(nSteps, INT32_MIN / 2, INT32_MAX / 2)));
    return 0;
}

// --- input step (render thread, camera lock held) ---

void RtsCam::InputStep(float fSeconds, RtsInputStep& step)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Releases are found by polling here, as OnKey passes on every pan-key action except 2. This
    // must come before the pan and rotation steps, or a released key would act for one more frame.
    for (int i = 0; i < kPanKeyCount; ++i)
        if (m_bPan[i].load(std::memory_order_relaxed) && !IsKeyDown(g_nKeyPan[i].m_nValue))
            m_bPan[i].store(false, std::memory_order_relaxed);
    bool bAlt = IsKeyDown(kKeyAlt), bCtrl = IsKeyDown(kKeyCtrl);

    PadController pads[2] = {
        {TAV::g_pCurrentController, g_nXInputViewController, g_nXBoxLeftThumbLocked, g_nXBoxRightThumbLocked,
         &RtsCamState::m_fPadAccelTime},
        {nullptr, g_nSteamViewController, g_nSteamLeftThumbLocked, g_nSteamRightThumbLocked,
         &RtsCamState::m_fSteamAccelTime},
    };
    TAV::IInputController* pXInput = pads[0].m_pController;
    // The middle button or the left thumb button of pad 0 acts as Alt and Ctrl held together.
    // Setting both also lets it pass the editor test below, which asks for both.
    if (TAV::Terminal::IsMiddleMouseButtonDown() || (pXInput && pXInput->IsButtonDown(0, kButtonLeftThumb))) {
        SetRelativeMouse(true);
        bAlt = bCtrl = true;
    }
    // In the editor Alt alone belongs to the editor.
    if (IsEditorActive())
        bAlt = bAlt && bCtrl;
    // Runs after the button override and the editor rule, so that it judges the final bAlt. It
    // ends the mode even if no Alt release reached OnKey.
    if (IsRotationMode() && !bAlt)
        SetRelativeMouse(false);

    RtsPadSums sums[2];
    for (int i = 0; i < 2; ++i) {
        sums[i] = SumControllerPads(pads[i].m_pController, uint32_t(pads[i].m_nPadMask.m_nValue));
        if (pads[i].m_nRightLocked.m_nValue == 0)
            StickRotateStep(pads[i].m_pController, sums[i].m_nRightX, fSeconds);
    }

    // The pan flags serve both branches: in rotation mode they change height and yaw, otherwise
    // they move the camera over the ground.
    if (IsRotationMode()) {
        float dx = 0, dy = 0;
        TAV::Terminal::TakeMouseDelta(dx, dy);
        RotationModeStep(dx, dy, fSeconds);
    } else {
        float mx = 0, my = 0;
        TAV::Terminal::GetMouseNDC(mx, my);
        // PanStep runs for both slots, even an absent controller with zero sums, so its border,
        // key and yaw-restore parts run twice per frame. Changing the number of slots changes
        // those speeds.
        for (int i = 0; i < 2; ++i)
            PanStep(fSeconds, mx, my, sums[i].m_nLeftX, sums[i].m_nLeftY, bCtrl, pads[i].m_nLeftLocked.m_nValue != 0,
                    m_State.*pads[i].m_pAccelTime);
    }

    WheelStep(step);

    // Follows WheelStep because a stick zoom sets the target to the current zoom, which cancels a
    // transition the wheel has just started.
    for (int i = 0; i < 2; ++i)
        if (pads[i].m_nRightLocked.m_nValue == 0)
            StickZoomStep(pads[i].m_pController, sums[i].m_nRightY, sums[i].m_nTrigger, fSeconds);
    // These are the adjusted flags, so a held middle button also makes the pending height apply at
    // once outside the editor and in it.
    step.m_bAlt = bAlt;
    step.m_bCtrl = bCtrl;
}

void RtsCam::WheelStep(RtsInputStep& step)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Height mode takes the whole accumulator in one frame: 5 steps add 5 * 0.03 = 0.15 to the
    // pending height.
    if (g_nRtsZoomingMode.m_nValue == 0) {
        // One exchange: a step the game thread adds meanwhile is not lost.
        m_State.m_fPendingHeight += float(s_nWheelAccum.exchange(0)) * 0.03f;
        return;
    }
    // A backlog drains by half per frame; a remainder of ±1 waits for more input.
    const int32_t w = std::clamp(s_nWheelAccum.load(), -999, 999);
    const int32_t v = w / 2;
    if (v == 0)
        return;
    // Subtracting v, not storing a remainder, keeps steps added since the load. Division rounds
    // toward zero, so -5 drains as -2, -1, -1 and leaves -1. The clamp limits v to ±499, which
    // with the default step of 0.001 keeps s within ±0.499 and both zoom factors positive.
    s_nWheelAccum.fetch_sub(v);
    const float s = float(v) * g_fZoomingScrollStep.m_fValue;
    // Scales the target and not the current zoom, so notches arriving during a transition add up.
    // With the default step, v = -2 gives a factor of 0.998, and v = 2 gives 1.002 / 0.998, about
    // 1.004.
    float z = (1.0f + s) * m_State.m_fZoomTarget;
    if (v > 0) {
        z = z / (1.0f - s);
    } else if (g_nRtsRelativeZoomingMode.m_nValue != 0) {
        Point p1;
        if (CursorGroundPoint(p1))
            step.m_P1 = p1;
        // Set even when picking fails; step.m_P1 then still holds INT_MAX, which the reader has to
        // check for.
        step.m_bZoomedIn = true;
    }
    SetZoomTarget(z, g_fZoomingScrollTime.m_fValue);
}

bool RtsCam::PanStep(float fSeconds, float mx, float my, int32_t nStickX, int32_t nStickY, bool bFast,
                     bool bStickLocked, float& fAccelTime)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    Vec3f& eye = s.m_vEye;
    Vec3f& lookAt = s.m_vLookAt;
    // Yaw 0 has the eye straight toward -y from the look-at. The eye turns back along a circle of
    // unchanged radius r, at four times the rotation speed: 3 * 0.016 * 4 = 0.192 radians per call
    // for a 0.016 s frame. Clamping at 0 stops it from swinging past. This needs no view, so it
    // comes before the view test.
    if (s.m_bYawRestore && eye.x != lookAt.x) {
        const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
        const float r = std::sqrt(dx * dx + dy * dy);
        float a = std::atan2(dx, -dy);
        const float fStep = s.m_fRotateSpeed * fSeconds * 4.0f;
        a = a > 0 ? std::max(a - fStep, 0.0f) : std::min(a + fStep, 0.0f);
        eye.x = lookAt.x + std::sin(a) * r;
        eye.y = lookAt.y - std::cos(a) * r;
    }
    if (!m_pView)
        return false;

    // The step grows with height and zoom so that panning keeps pace with the visible area. At
    // height 40, minimum height 20, zoom 1, speed 40 and 0.016 s it is 40 * 0.016 / 20 * 1 * 40 =
    // 1.28; at the minimum height it would be 0.64.
    const float fSpeed = bFast ? s.m_fMoveSpeedFast : s.m_fMoveSpeedNormal;
    // A zero minimum height would make the step infinite.
    const float d = s.m_fMinHeight != 0
                        ? s.m_fHeightOffset * fSeconds / s.m_fMinHeight * (s.m_fZoom + 1.0f) * 0.5f * fSpeed
                        : 0.0f;
    float rx, ry, fx, fy;
    // Flattened to unit length on the ground, the view's right and forward axes give a pan speed
    // that does not depend on the camera's pitch.
    Ground2D(&m_pView->m_Rotation[0], rx, ry);
    Ground2D(&m_pView->m_Rotation[3], fx, fy);

    float ox = 0, oy = 0;
    // A non-zero value switches off the held pan keys along with the screen borders; the stick
    // still pans.
    if (g_nDisableMouseScroll.m_nValue == 0) {
        const bool bOutside = g_nScrollOutsideWindow.m_nValue != 0;
        auto low = [bOutside](float v) { return v < -kBorderNDC && (bOutside || v >= -1.0f); };
        auto high = [bOutside](float v) { return v > kBorderNDC && (bOutside || v <= 1.0f); };
        // Left wins over right, and up over down, when both apply. Each axis adds a full step, so
        // a diagonal pan is about 1.41 times as fast.
        if (low(mx) || IsPanKeyHeld(kPanLeft)) {
            ox -= rx * d;
            oy -= ry * d;
        } else if (high(mx) || IsPanKeyHeld(kPanRight)) {
            ox += rx * d;
            oy += ry * d;
        }
        if (low(my) || IsPanKeyHeld(kPanUp)) {
            ox += fx * d;
            oy += fy * d;
        } else if (high(my) || IsPanKeyHeld(kPanDown)) {
            ox -= fx * d;
            oy -= fy * d;
        }
    }

    float sx = 0, sy = 0;
    // A locked stick leaves fAccelTime as it is. Otherwise any length up to kStickRampLength
    // resets it, so acceleration starts anew after the stick is eased back.
    if (!bStickLocked) {
        const uint32_t nLen = Point::Length2D(Point(nStickX, nStickY));
        float q = 0;
        if (nLen <= kStickDeadLength) {
            fAccelTime = 0;
        } else {
            const float fZoomFactor = std::max(s.m_fZoom, 1.0f);
            if (nLen <= kStickRampLength) {
                fAccelTime = 0;
                q = s.m_fMoveSpeedNormal * fSeconds * fZoomFactor;
            } else {
                fAccelTime += fSeconds;
                const float t = g_fStickAccelTime.m_fValue;
                // Half a second into the default one-second ramp, the speed is 40 + (160 - 40) *
                // 0.5 = 100. A ramp time of 0 or less gives the fast speed at once and avoids the
                // division.
                const float fRamp = t > 0 ? std::min(fAccelTime, t) / t : 1.0f;
                q = (s.m_fMoveSpeedNormal + (s.m_fMoveSpeedFast - s.m_fMoveSpeedNormal) * fRamp) * fSeconds * fZoomFactor;
            }
        }
        const float fScale = g_fPrecisionMove.m_fValue * 0.01f;
        sx = (fx * q * float(nStickY) / 32768.0f + rx * q * float(nStickX) / 32768.0f) * fScale;
        sy = (fy * q * float(nStickY) / 32768.0f + ry * q * float(nStickX) / 32768.0f) * fScale;
    }
    // The test is on the squared length, so a stick step of about 0.032 or less in one frame is
    // dropped, not saved up.
    const bool bStick = sx * sx + sy * sy > 0.001f;
    if (bStick) {
        ox += sx;
        oy += sy;
    }
    // Eye and look-at get the same offset, which preserves their distance and yaw. No bounds are
    // applied here.
    eye.x += ox;
    eye.y += oy;
    lookAt.x += ox;
    lookAt.y += oy;
    return bStick;
}

void RtsCam::RotationModeStep(float dx, float dy, float fSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    // The drag against its direction plus three times the speed per second for each held key of
    // the pair, negated when inverted.
    auto step = [&](float fDrag, float fSpeed, PanKey ePlus, PanKey eMinus, bool bInvert) {
        float f = -fDrag * fSpeed;
        if (IsPanKeyHeld(ePlus))
            f += fSpeed * fSeconds * 3.0f;
        if (IsPanKeyHeld(eMinus))
            f -= fSpeed * fSeconds * 3.0f;
        return bInvert ? -f : f;
    };
    // The height part comes before the rotation test, so dragging still changes the height when
    // g_nRotationEnabled is 0.
    s.m_fPendingHeight += step(dy, s.m_fMoveSpeedNormal, kPanUp, kPanDown, g_bInvertLook.m_bValue);
    if (g_nRotationEnabled.m_nValue == 0)
        return;
    RotateAboutLookAt(step(dx, s.m_fRotateSpeed, kPanLeft, kPanRight, g_bInvertRotation.m_bValue));
}

void RtsCam::StickRotateStep(TAV::IInputController* pController, int32_t nX, float fSeconds)
{
    if (!pController)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    float q = StickCurve(nX);
    if (g_bInvertRotation.m_bValue)
        q = -q;
    // At full deflection with the defaults, 0.016 s gives 3 * 0.016 * 1 * 300 * -0.01 = -0.144
    // radians. The 0.001 threshold below then acts as a dead zone of about 2730 out of 32768.
    const float r = m_State.m_fRotateSpeed * fSeconds * q * g_fPrecisionRotate.m_fValue * -0.01f;
    if (std::fabs(r) > 0.001f && g_nRotationEnabled.m_nValue != 0)
        RotateAboutLookAt(r);
}

void RtsCam::StickZoomStep(TAV::IInputController* pController, int32_t nY, int32_t nTrigger, float fSeconds)
{
    if (!pController)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    float h = float(s.m_nUpDownSpeed) * fSeconds * StickCurve(nY) * g_fPrecisionHeight.m_fValue * 0.01f;
    if (std::fabs(h) <= 0.001f)
        return;
    if (!g_bInvertLook.m_bValue)
        h = -h;
    // Holding the right trigger to its threshold switches the stick from zoom to height. Full
    // deflection with speed 5 over 0.016 s gives an h of 0.08 in size: a zoom change of 0.08% or a
    // pending height of 0.024.
    if (g_nRtsZoomingMode.m_nValue != 0 && nTrigger < int32_t(pController->GetTriggerThreshold())) {
        // The stick zooms at once and ends a running zoom transition.
        s.m_fZoom = std::min(std::max((h * 0.01f + 1.0f) * s.m_fZoom, s.m_fMinZoom), s.m_fMaxZoom);
        s.m_fZoomTarget = s.m_fZoom;
        s.m_fZoomRemaining = 0;
    } else {
        s.m_fPendingHeight += h * 0.3f;
    }
}

RtsPadSums RtsCam::SumControllerPads(TAV::IInputController* pController, uint32_t uMask)
{
    RtsPadSums sums;
    if (!pController)
        return sums;
    // The mask has 32 bits, and shifting 1u by 32 or more is undefined, so pads beyond 32 are left
    // out.
    const int nPads = std::min(pController->MaxControllers(), 32);
    for (int i = 0; i < nPads; ++i) {
        if (!(uMask & (1u << i)) || !pController->IsControllerConnected(i))
            continue;
        const Point left = pController->GetLeftStick(i), right = pController->GetRightStick(i);
        sums.m_nLeftX += left.x;
        sums.m_nLeftY += left.y;
        sums.m_nRightX += right.x;
        sums.m_nRightY += right.y;
        sums.m_nTrigger += pController->GetRightTrigger(i);
    }
    return sums;
}

bool RtsCam::CursorGroundPoint(Point& out) const
{
    return ORB::GetEngineServices().ViewPicking().GetCursorTerrainPos(TAV::Terminal::GetMousePos(), false, out);
}

}  // namespace GX
