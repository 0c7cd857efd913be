// The third-person camera's building blocks: values and points that move over game time, its configuration constants, and the distance it keeps by pitch and by the spread of the followed objects.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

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

// The camera's constants, all in the "const." table (world units, degrees, ms).
extern ORB::LuaInt g_nCameraVerticalOffset;      // "const.CameraVerticalOffset", 1800
extern ORB::LuaInt g_nCameraHorizontalOffset;    // "const.CameraHorizontalOffset", 3500
extern ORB::LuaInt g_nCameraStartUpPitch;        // "const.CameraStartUpPitch", 12
extern ORB::LuaInt g_nCameraDistModAtMaxPitch;   // "const.CameraDistModAtMaxPitch", 100
extern ORB::LuaInt g_nCameraDistModAtMinPitch;   // "const.CameraDistModAtMinPitch", 40
extern ORB::LuaInt g_nCameraMaxPitch;            // "const.CameraMaxPitch", 60
extern ORB::LuaInt g_nCameraMinPitch;            // "const.CameraMinPitch", -15
extern ORB::LuaInt g_nCharacterDistanceX;        // "const.CameraDefaultCharacterDistanceX", 300
extern ORB::LuaInt g_nCharacterDistanceY;        // "const.CameraDefaultCharacterDistanceY", 200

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
extern ORB::LuaInt g_nCamera3pFriction;         // "const.Camera3pFriction", 300
extern ORB::LuaInt g_nCamera3pAcceleration;     // "const.Camera3pAcceleration", 7000
extern ORB::LuaInt g_nCamera3pMaxAcceleration;  // "const.Camera3pMaxAcceleration", 2000 (world units)
extern ORB::LuaInt g_nCamera3pFps;              // "const.Camera3pFps", 500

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

}  // namespace GX
