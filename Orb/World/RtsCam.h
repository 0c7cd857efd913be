// The strategy camera: an eye above and behind a look-at point on the ground, with its bounds, ground following, timed moves, zoom and rotation, activation, persistence and its input handlers.
#pragma once

#include "Orb/World/CameraEasing.h"
#include "Orb/World/FrameController.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Terminal/tmInput.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

namespace TAV {
class IInputController;
}

namespace GX {

// What a strategy camera keeps besides its input flags, with the constructor's values.
// Positions and distances in metres (world units × 0.01), angles in radians, times in seconds.
struct RtsCamState {
    TAV::Vec3f m_vEye{0, 0, 0};
    TAV::Vec3f m_vLookAt{0, 0, 0};
    float m_fLookAtDist = 40;  // horizontal eye to look-at distance
    float m_fHeightOffset = 0;  // the eye's desired height above the look-at
    float m_fMaxHeight = 75;
    float m_fMinHeight = 20;
    float m_fHeightInertia = 4;  // share of a height change applied per second
    float m_fPendingHeight = 0;  // height change not yet applied
    float m_fMoveSpeedNormal = 40;
    float m_fMoveSpeedFast = 160;  // with Ctrl
    float m_fReserved = 25;  // persisted, read by nothing
    float m_fRotateSpeed = 3;  // yaw, radians per second
    float m_fLowRotationRadius = 10;
    float m_fHighRotationRadius = 20;
    float m_fZoom = 1;  // the drawn eye is lookAt + (eye - lookAt) × zoom
    bool m_bYawRestore = true;  // turn the yaw back to 0 outside rotation mode
    float m_fMinZoom = 0.7f;
    float m_fMaxZoom = 1.5f;
    float m_Box[6] = {};  // min x, y, z, max x, y, z; none while max x - min x <= 0.00001
    int32_t m_nLockedZ = INT_MAX;  // fixed ground height, world units; INT_MAX follows the ground
    int32_t m_nUpDownSpeed = 5;  // wheel steps per wheel notch and per PageUp/PageDown

    // The timed move, zoom and rotation.
    TAV::Vec3f m_vTargetEye{0, 0, 0};
    TAV::Vec3f m_vTargetLookAt{0, 0, 0};
    float m_fZoomTarget = 1;
    float m_fMoveElapsed = 0;
    float m_fMoveRemaining = 0;
    EaseFunc m_pfnMoveEasing = nullptr;  // null: Linear; not persisted
    float m_fZoomRemaining = 0;
    float m_fRotElapsed = 0;
    float m_fRotDuration = 0;
    float m_fRotApplied = 0;
    float m_fRotAngle = 0;
    // Left-stick acceleration times of the two pad controllers.
    float m_fPadAccelTime = 0;
    float m_fSteamAccelTime = 0;
};

// The summed pads of one controller: stick axes of the pads' int16 values, trigger of their
// 8-bit values.
struct RtsPadSums {
    int32_t m_nLeftX = 0, m_nLeftY = 0;
    int32_t m_nRightX = 0, m_nRightY = 0;
    int32_t m_nTrigger = 0;
};

// What one frame's input step hands on to the rest of Update.
struct RtsInputStep {
    bool m_bAlt = false;  // with Alt or Ctrl the pending height applies at once
    bool m_bCtrl = false;
    // The ground point under the cursor before a relative zoom-in (INT_MAX until set), and
    // whether this frame zoomed in that way.
    TAV::Point m_P1{INT_MAX, INT_MAX, INT_MAX};
    bool m_bZoomedIn = false;
};

// The game's main camera. Each view record embeds one. Its state lives under one lock: the
// render thread's Update holds it for the whole step, and every operation below takes it, so a
// move, zoom or rotation a script starts is seen whole. The input handlers (game thread) record
// into atomics (the pan flags, the rotation mode, the wheel accumulator) and take the lock only to
// read the wheel step. Lock order: views lock, terminal target lock, this camera's lock.
class RtsCam : public FrameController, public TAV::Terminal::Target {
public:
    RtsCam();
    ~RtsCam() override;

    // Adds the camera to the end of the terminal's targets (once) and places the camera from
    // the frame when the frame has a position.
    void Activate() override;
    void Deactivate() override;
    void Update(float fSeconds) override;
    // Ends the timed move, zoom and rotation and normalises the pose before unlocking.
    void Unlock() override;

    // Input handlers (RtsCamInput.cpp): 0 consumed, 1 passed on; a locked camera passes all.
    int OnKey(const TAV::Terminal::KeyData& key) override;
    int OnMouse(const TAV::Terminal::MouseData& mouse) override;

    // Bounds: the map (or the box within it) less the zoom-dependent border; x and y only.
    void ClampToBounds(TAV::Vec3f& p) const;
    // Clamps the look-at and moves the eye by the same x/y offset.
    void ClampLookAt();
    TAV::Point ClampWorldPoint(const TAV::Point& p) const;
    // Clamps the look-at and moves the eye by the same offset; world units.
    void ClampPair(TAV::Point& eye, TAV::Point& lookAt) const;
    float GetBorder() const;

    // A pose inside the bounds, at the height limits, lookAtDist away and on the ground.
    void NormalizePose(TAV::Vec3f& lookAt, TAV::Vec3f& eye) const;
    // The pose the view's frame shows: its eye, and the ground point ahead of it; normalised. Needs
    // a view.
    void PoseOfView(TAV::Vec3f& eyeOut, TAV::Vec3f& lookAtOut) const;
    // Eye and look-at from the frame: its position and one metre ahead on the ground.
    void PoseFromFrame();
    // The ground (or the fixed height) at a world point in world units; false without a
    // session, realm or terrain.
    bool GroundHeightAt(const TAV::Point& p, int32_t& nHeight) const;
    bool GroundHeightAtF(const TAV::Vec3f& p, float& fHeight) const;
    // The eye that is drawn: zoomed, optionally clipped, at least a metre above the ground
    // around it.
    TAV::Vec3f ZoomedEye() const;

    // Moves to (eye, lookAt) in world units (thousandths with bPrecise) over fSeconds along the
    // curve (null: Linear); 0 or less (or NaN) moves at once. A position that is not finite
    // becomes the map centre.
    void SetCameraTransition(const TAV::Point& eye, const TAV::Point& lookAt, float fSeconds, EaseFunc pfnEase,
                             bool bPrecise);
    void StepTransitions(float fSeconds);
    // Turns the eye about the look-at over fSeconds (0: at once).
    void Rotate(float fRadians, float fSeconds);
    // The pose turned by fRadians, world units; nothing applied.
    void GetRotatedPose(float fRadians, TAV::Point& eye, TAV::Point& lookAt) const;
    void RotateAboutLookAt(float fRadians);
    // Zoom toward z (clamped to the limits) over fSeconds; 0 or less at once.
    void SetZoomTarget(float fZoom, float fSeconds);
    void SetZoomLimits(float fMin, float fMax);
    void SetZoomNow(float fZoom);
    // Starts a move from the pose to the frame's own normalised pose over fSeconds, keeping the
    // curve of the last move.
    void PrepareUnlocking(float fSeconds);
    bool IsMoving() const;
    // Rotation mode: the terminal's relative mouse mode follows, switched only on a change.
    void SetRelativeMouse(bool bOn);
    bool IsRotationMode() const { return m_bRotationMode.load(std::memory_order_acquire); }

    // The views layout's record: the base part, then the fields in their stored order. A stream
    // older than version 11 holds no steamAccelTime (it becomes 0), one older than 7 no lockedZ
    // (it stays); a newer stream than the saved games of this build, or a short one, fails and
    // leaves the camera as it was.
    const char* Persist(TAV::IPersistStream* pStream);

    // The state as one copy, and a change of it under the camera's lock (script tables).
    RtsCamState GetState() const;
    template <class F>
    void Modify(F fnChange)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        fnChange(m_State);
    }

    // Pan-key flags: up, down, left, right.
    enum PanKey { kPanUp, kPanDown, kPanLeft, kPanRight, kPanKeyCount };
    bool IsPanKeyHeld(PanKey eKey) const { return m_bPan[eKey].load(std::memory_order_relaxed); }

    // Wheel and PageUp/PageDown input of every strategy camera, in wheel steps: the input
    // handlers add to it on the game thread, Update drains it on the render thread.
    static std::atomic<int32_t> s_nWheelAccum;

    // The input step's pieces (RtsCamInput.cpp), run by Update under the lock.
    void InputStep(float fSeconds, RtsInputStep& step);
    void WheelStep(RtsInputStep& step);
    // Pans by the screen borders (mx, my: the mouse in normalised coordinates), the pan keys and
    // a summed left stick; true when the stick moved the camera.
    bool PanStep(float fSeconds, float mx, float my, int32_t nStickX, int32_t nStickY, bool bFast, bool bStickLocked,
                 float& fAccelTime);
    void RotationModeStep(float dx, float dy, float fSeconds);
    void StickRotateStep(TAV::IInputController* pController, int32_t nX, float fSeconds);
    void StickZoomStep(TAV::IInputController* pController, int32_t nY, int32_t nTrigger, float fSeconds);
    // Zeros for an absent controller.
    static RtsPadSums SumControllerPads(TAV::IInputController* pController, uint32_t uMask);
    // The ground point under the mouse cursor through the renderer's picking; false when it
    // cannot be computed.
    bool CursorGroundPoint(TAV::Point& out) const;

private:
    // Writes the frame from the look-at and the drawn eye.
    void SetFrame();
    // A pose that is not finite goes to the map centre.
    void MendPose();

    mutable std::recursive_mutex m_Lock;
    RtsCamState m_State;
    std::atomic<bool> m_bRotationMode{false};
    std::atomic<bool> m_bPan[kPanKeyCount] = {false, false, false, false};
};

}  // namespace GX
