// The third-person camera: values and points that move over game time, its configuration constants, the distance it keeps by pitch and by the spread of the followed objects, its spring, and the controller that follows, turns and frames the followed objects.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/FrameController.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ORB {
struct GameObject;
}

namespace GX {

// A value moving from one value to another between two game times (ms). Persisted as from, to,
// start, end (int32 each).
struct TimedValue {
    int32_t m_nFrom = 0;
    int32_t m_nTo = 0;
    int32_t m_nStart = 0;
    int32_t m_nEnd = 0;

    // to once now reaches end, from until now passes start, else integer interpolation.
    int32_t Get(int32_t nNow) const;
    // Duration 0 jumps to v; otherwise the move starts from the value at now, and a move to the
    // value it already has ends at once.
    void Set(int32_t v, int32_t nDuration, int32_t nNow);
};

// The same for points, per component; a 2-D end makes every interpolated point 2-D.
struct TimedPoint {
    TAV::Point m_From{0, 0, 0};
    TAV::Point m_To{0, 0, 0};
    int32_t m_nStart = 0;
    int32_t m_nEnd = 0;

    TAV::Point Get(int32_t nNow) const;
    void Set(const TAV::Point& v, int32_t nDuration, int32_t nNow);
};

// No pitch override.
constexpr int32_t kNoPitchOverride = -5400;

// The pitch the camera returns to: the override, else const.CameraStartUpPitch (arc-minutes).
int32_t DefaultPitch(int32_t nPitchOverride);

// How far the eye pulls back for two followed objects: first to second is s, the view runs
// from eye to lookAt. At least 1; the spread along the view over CameraDefaultCharacterDistanceX,
// across it over CameraDefaultCharacterDistanceY.
float SpreadFactor(const TAV::Point& s, const TAV::Point& eye, const TAV::Point& lookAt);

// The eye distance at a pitch (arc-minutes): factor × CameraHorizontalOffset at the default
// pitch, scaled linearly toward the distance percentages at the pitch limits.
int32_t DistanceAtPitch(float fFactor, int32_t nDefaultPitch, int32_t nPitch);

// The spring that smooths the follow: a point pulled toward an intermediate target that moves
// from where it was to the followed point, stepped at const.Camera3pFps steps per second of game
// time.
struct SpringState {
    TAV::Point m_Pos{0, 0, 0};
    TAV::Point m_Target = TAV::ptInvalidPos;  // invalid: the spring starts afresh
    float m_Vel[3] = {0, 0, 0};
    int32_t m_nTime = 0;  // game time (ms) up to which the spring has been stepped
};

// At most this much game time is stepped in one call, so a long pause (or a spring time of 0
// after a reset) costs one second of steps rather than one per step of the whole gap.
constexpr int32_t kSpringMaxCatchUp = 1000;

// Steps the spring to game time nNow toward target. An invalid target only records the time.
// The first valid target after that starts the spring there, at nNow, without stepping. Returns
// the number of steps taken.
int32_t SpringStep(SpringState& spring, int32_t nNow, const TAV::Point& target);

// Follows game objects from behind and above. Each view record embeds one. Update runs on the
// render thread holding s_FollowedLock; the script operations run on the game thread, and every
// one that reads or changes the followed list takes the same lock (Update drops dead objects
// from it while the scripts may be reading it). Positions in world units, angles in
// arc-minutes, times in game-time ms.
class ThirdPersonCam : public FrameController {
public:
    ThirdPersonCam();

    void Activate() override;
    void Deactivate() override {}
    void DropFollowedObjects() override;
    void Update(float fSeconds) override;

    // The timed values, set over nDuration ms of game time and read at the current game time.
    void SetLookAt(const TAV::Point& p, int32_t nDuration) { m_LookAt.Set(p, nDuration, Now()); }
    void SetEye(const TAV::Point& p, int32_t nDuration) { m_Eye.Set(p, nDuration, Now()); }
    void SetLookAtOffset(const TAV::Point& p, int32_t nDuration) { m_LookAtOffset.Set(p, nDuration, Now()); }
    void SetEyeOffset(const TAV::Point& p, int32_t nDuration) { m_EyeOffset.Set(p, nDuration, Now()); }
    void SetPan(const TAV::Point& p, int32_t nDuration) { m_Pan.Set(p, nDuration, Now()); }
    void SetZoom(int32_t n, int32_t nDuration) { m_Zoom.Set(n, nDuration, Now()); }
    void SetRoll(int32_t n, int32_t nDuration) { m_Roll.Set(n, nDuration, Now()); }
    void SetRollOffset(int32_t n, int32_t nDuration) { m_RollOffset.Set(n, nDuration, Now()); }
    TAV::Point GetLookAt() const { return m_LookAt.Get(Now()); }
    TAV::Point GetEye() const { return m_Eye.Get(Now()); }
    TAV::Point GetLookAtOffset() const { return m_LookAtOffset.Get(Now()); }
    TAV::Point GetEyeOffset() const { return m_EyeOffset.Get(Now()); }
    TAV::Point GetPan() const { return m_Pan.Get(Now()); }
    int32_t GetZoom() const { return m_Zoom.Get(Now()); }
    int32_t GetRoll() const { return m_Roll.Get(Now()); }
    int32_t GetRollOffset() const { return m_RollOffset.Get(Now()); }

    // Direction and elevation from the eye to the look-at.
    int32_t GetYaw() const;
    int32_t GetPitch() const;
    // The mean visual position of the followed objects; ptInvalidPos when none has one.
    TAV::Point GetFollowPos() const;

    void AttachObject(ORB::GameObject* pObject);
    void DetachObjects();
    bool IsAttached(ORB::GameObject* pObject) const;

    // The eye distance at a pitch for the followed objects' spread.
    int32_t DistanceAtPitch(int32_t nPitch) const;
    // A default pitch of its own (kNoPitchOverride: none); the pitch goes there at once or
    // returns to it over the following frames.
    void OverrideDefaultPitch(int32_t nPitch, bool bImmediate);
    // Behind the first followed object that has a position, facing along its angle.
    void AlignBehindCharacter();
    // Back to the reset values and nothing followed.
    void Reset();
    void SetMouseControl(bool bOn);

    // The views layout's record after the base part; reading replaces the followed objects.
    const char* Persist(TAV::IPersistStream* pStream);

    // The steps Update runs, in its order.
    void PruneFollowed();
    // Mouse and pad turns; true when the mouse (bMouse) or a pad moved the camera.
    void ControlStep(float fSeconds, bool& bMouse, bool& bPad);
    void FollowStep(float fSeconds);

    // Eye and look-at moved at once so that the eye looks at T along D from the distance of the
    // pitch; with bRaise T is lifted by the vertical offset, with bTilt D is pitched.
    void PlaceBehind(int32_t nPitch, TAV::Point T, TAV::Point D, bool bRaise, bool bTilt);
    float GetSpreadFactor() const;

    // The current game time (ms); 0 without a session.
    static int32_t Now();

    // The process-wide lock of every third-person camera's followed objects.
    static std::recursive_mutex s_FollowedLock;

    std::vector<ORB::GameObject*> m_Followed;
    bool m_bFollowEnabled = true;
    bool m_bCollisionAdjust = true;
    bool m_bTurned = false;
    bool m_bTurnedByPad = false;
    bool m_bPitchResetting = false;
    int32_t m_nPitch = 0;
    int32_t m_nWaitStart = -1;
    uint32_t m_uControllerMask = 0;
    bool m_bMouseControl = false;
    int32_t m_nPitchOverride = kNoPitchOverride;
    float m_fAutoRotate = 0;  // arc-minutes per second
    TimedPoint m_Pan;
    TimedValue m_Zoom;
    TimedValue m_Roll;
    TimedValue m_RollOffset;
    TimedPoint m_LookAt;
    TimedPoint m_Eye;
    TimedPoint m_LookAtOffset;
    TimedPoint m_EyeOffset;
    SpringState m_Spring;
};

}  // namespace GX
