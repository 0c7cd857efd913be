// The third-person camera's timed values, constants, spread factor, distance by pitch and spring, and the controller's steps, operations and saved record.
#include "Orb/World/ThirdPersonCam.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crInputController.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace GX {

// The camera's constants, all in the "const." table (world units, degrees, ms).
static ORB::LuaInt g_nCameraVerticalOffset("const.CameraVerticalOffset", nullptr, 1800, false);
static ORB::LuaInt g_nCameraHorizontalOffset("const.CameraHorizontalOffset", nullptr, 3500, false);
static ORB::LuaInt g_nCameraStartUpPitch("const.CameraStartUpPitch", nullptr, 12, false);
// Percent of the base distance that DistanceAtPitch reaches at the maximum pitch, and in the next
// constant at the minimum pitch; 100 leaves the distance as it is.
static ORB::LuaInt g_nCameraDistModAtMaxPitch("const.CameraDistModAtMaxPitch", nullptr, 100, false);
static ORB::LuaInt g_nCameraDistModAtMinPitch("const.CameraDistModAtMinPitch", nullptr, 40, false);
static ORB::LuaInt g_nCameraMaxPitch("const.CameraMaxPitch", nullptr, 60, false);
static ORB::LuaInt g_nCameraMinPitch("const.CameraMinPitch", nullptr, -15, false);
static ORB::LuaInt g_nCharacterDistanceX("const.CameraDefaultCharacterDistanceX", nullptr, 300, false);
static ORB::LuaInt g_nCharacterDistanceY("const.CameraDefaultCharacterDistanceY", nullptr, 200, false);

static ORB::LuaInt g_nCamera3pFriction("const.Camera3pFriction", nullptr, 300, false);
static ORB::LuaInt g_nCamera3pAcceleration("const.Camera3pAcceleration", nullptr, 7000, false);
static ORB::LuaInt g_nCamera3pMaxAcceleration("const.Camera3pMaxAcceleration", nullptr, 2000, false);  // world units
// Sets the spring's step length: 500 gives steps of 2 ms, and at 0 or less SpringStep does not
// move the spring.
static ORB::LuaInt g_nCamera3pFps("const.Camera3pFps", nullptr, 500, false);
// Any value but 0 makes the camera follow through SpringStep instead of being placed rigidly.
static ORB::LuaInt g_nCamera3pLerp("const.Camera3pLerp", nullptr, 0, false);

static ORB::LuaInt g_nCameraMinLookAtDist("const.CameraMinLookAtDist", nullptr, 10, false);
static ORB::LuaInt g_nCameraMinObstacleDist("const.CameraMinObstacleDist", nullptr, 0, false);
static ORB::LuaInt g_nCameraMinTerrainDist("const.CameraMinTerrainDist", nullptr, 30, false);
static ORB::LuaInt g_nCameraResetPitchSpeed("const.CameraResetPitchSpeed", nullptr, 6, false);
static ORB::LuaInt g_nCameraResetTriggerTime("const.CameraResetTriggerTime", nullptr, 1000, false);
static ORB::LuaInt g_nCameraRotationSpeed("const.CameraControlRotationSpeed", nullptr, 240, false);
static ORB::LuaInt g_nCameraMouseSensitivityX("const.CameraControlMouseSensitivityX", nullptr, 1300, false);
static ORB::LuaInt g_nCameraMouseSensitivityY("const.CameraControlMouseSensitivityY", nullptr, 1300, false);
// Compared with the raw vertical stick value summed over the pads, so it is in stick units and not
// in degrees.
static ORB::LuaInt g_nCameraPitchTreshold("const.CameraControlPitchTreshold", nullptr, 25000, false);
// Declared with the camera's constants for the scripts; the camera does not read them.
static ORB::LuaInt g_nCameraCharSpeedTreshold("const.CameraCharSpeedTreshold", nullptr, 1000, false);
static ORB::LuaFloat g_fCameraControllerStateUpdateTime("const.CameraControllerStateUpdateTime", nullptr, 500, false);
// Read by the renderer's selection code.
ORB::LuaInt g_nSelectionEnumRadius("const.SelectionEnumRadius", nullptr, 5000, false);

// One lock for the followed lists of all cameras. It must be recursive: Update holds it while
// PruneFollowed, GetFollowPos and GetSpreadFactor take it again.
std::recursive_mutex ThirdPersonCam::s_FollowedLock;

namespace {

// 64-bit so that map-sized values and spans do not overflow the product.
int32_t Lerp(int32_t nFrom, int32_t nTo, int32_t nNow, int32_t nStart, int32_t nEnd)
{
    // Divides by the span, so callers must rule out nEnd == nStart; the Get methods do so by
    // answering times outside the span themselves. From 0 to 1000 over 100..300, time 150 gives
    // 250.
    return int32_t(int64_t(nFrom) + (int64_t(nTo) - nFrom) * (int64_t(nNow) - nStart) / (int64_t(nEnd) - nStart));
}

int32_t Coord(const TAV::Point& p, int i)
{
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

// The writable twin of the accessor above, through which SpringStep changes one axis at a time.
int32_t& Coord(TAV::Point& p, int i)
{
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

}  // namespace

// The end is tested first, so an empty span (start equal to end) gives the target from that moment
// on and the division in Lerp is never reached.
int32_t TimedValue::Get(int32_t nNow) const
{
    if (nNow >= m_nEnd)
        return m_nTo;
    if (m_nStart >= nNow)
        return m_nFrom;
    return Lerp(m_nFrom, m_nTo, nNow, m_nStart, m_nEnd);
}

void TimedValue::Set(int32_t v, int32_t nDuration, int32_t nNow)
{
    // The new change starts from the value visible now, so a change of target halfway does not
    // jump. This has to be read before the fields below are overwritten. A run from 0 to 100 over
    // 1000 ms that is set back to 0 at 500 with duration 200 starts at 50 and ends at 700.
    m_nFrom = nDuration != 0 ? Get(nNow) : v;
    m_nTo = v;
    m_nStart = m_nEnd = nNow;
    // With no duration, or when the value is there already, the span stays empty and Get returns v
    // at once.
    if (nDuration != 0 && v != m_nFrom)
        m_nEnd = nNow + nDuration;
}

TAV::Point TimedPoint::Get(int32_t nNow) const
{
    if (nNow >= m_nEnd)
        return m_To;
    if (m_nStart >= nNow)
        return m_From;
    // Heights blend only when both ends have one. Otherwise the point has no height while it
    // moves, and takes the exact target, with its height if it has one, at the end.
    const bool b3D = m_From.HasZ() && m_To.HasZ();
    return {Lerp(m_From.x, m_To.x, nNow, m_nStart, m_nEnd), Lerp(m_From.y, m_To.y, nNow, m_nStart, m_nEnd),
            b3D ? Lerp(m_From.z, m_To.z, nNow, m_nStart, m_nEnd) : TAV::nInvalidZ};
}

void TimedPoint::Set(const TAV::Point& v, int32_t nDuration, int32_t nNow)
{
    // Same rule as TimedValue::Set: read the visible point first, then overwrite the span.
    m_From = nDuration != 0 ? Get(nNow) : v;
    m_To = v;
    m_nStart = m_nEnd = nNow;
    if (nDuration != 0 && v != m_From)
        m_nEnd = nNow + nDuration;
}

int32_t DefaultPitch(int32_t nPitchOverride)
{
    // The constant is in degrees and pitches are in arc minutes: 12 becomes 720. An override is
    // taken as arc minutes, unscaled.
    return nPitchOverride != kNoPitchOverride ? nPitchOverride : g_nCameraStartUpPitch.m_nValue * 60;
}

// Splits the separation s into a part along the view and a part across it, divides each by its
// default distance and takes the larger ratio, never less than 1. Looking along X on level ground,
// s = (100, 400) gives a = 100 and b = 400; with the defaults 300 and 200 the ratios are 0.33 and
// 2, so the factor is 2.
float SpreadFactor(const TAV::Point& s, const TAV::Point& eye, const TAV::Point& lookAt)
{
    const bool b3D = eye.HasZ() && lookAt.HasZ() && s.HasZ();
    const TAV::Point v{lookAt.x - eye.x, lookAt.y - eye.y, b3D ? lookAt.z - eye.z : TAV::nInvalidZ};
    int32_t nSin = 0, nCos = 0;
    // 5400 arc minutes are 90 degrees: w is the view direction turned sideways in the XY plane,
    // and its product with s measures the part across the view.
    TAV::SinCos(5400, nSin, nCos);
    TAV::Point w;
    TAV::RotateXYSinCos(w, v, nSin, nCos);
    auto Dot = [b3D, &s](const TAV::Point& p) {
        return int64_t(p.x) * s.x + int64_t(p.y) * s.y + (b3D ? int64_t(p.z) * s.z : 0);
    };
    const double fLenV = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + (b3D ? double(v.z) * v.z : 0.0));
    // At least 1, so that an eye lying on the look-at point does not divide by zero; both parts
    // are then 0 and the factor is 1.
    const int64_t nLen = std::max<int64_t>(int64_t(fLenV), 1);
    const int64_t a = std::llabs(Dot(v)) / nLen, b = std::llabs(Dot(w)) / nLen;
    // Zero or negative distance constants would divide by zero: they spread nothing.
    float fFactor = 1.0f;
    if (g_nCharacterDistanceX.m_nValue > 0)
        fFactor = std::max(fFactor, float(a) / float(g_nCharacterDistanceX.m_nValue));
    if (g_nCharacterDistanceY.m_nValue > 0)
        fFactor = std::max(fFactor, float(b) / float(g_nCharacterDistanceY.m_nValue));
    return fFactor;
}

// The distance changes linearly with the pitch, from 100 percent at the default pitch to the two
// constants at the limits. With factor 1, offset 3500, default pitch 720 and minimum -900, pitch
// -90 gives 60 * -810 / 1620 + 100 = 70 percent, or 2450.
int32_t DistanceAtPitch(float fFactor, int32_t nDefaultPitch, int32_t nPitch)
{
    const float r = fFactor * float(g_nCameraHorizontalOffset.m_nValue);
    if (nPitch == nDefaultPitch)
        return int32_t(r);
    int32_t k = 0, f = 0;
    if (nPitch > nDefaultPitch) {
        k = g_nCameraDistModAtMaxPitch.m_nValue - 100;
        f = g_nCameraMaxPitch.m_nValue * 60 - nDefaultPitch;
    } else {
        k = 100 - g_nCameraDistModAtMinPitch.m_nValue;
        f = nDefaultPitch - g_nCameraMinPitch.m_nValue * 60;
    }
    // The default pitch lies exactly on the limit, so there is no range to scale over.
    if (f == 0)
        return int32_t(r);
    return int32_t(int64_t(int32_t(r)) * (int64_t(k) * (nPitch - nDefaultPitch) / f + 100) / 100);
}

// Moves the spring towards the target in fixed steps of h ms and returns the number of steps. Time
// that does not fill a step stays in m_nTime for the next call, so the motion depends little on
// the frame rate.
int32_t SpringStep(SpringState& spring, int32_t nNow, const TAV::Point& target)
{
    if (target == TAV::ptInvalidPos) {
        // Forgets the old target but keeps position and velocity; the next valid target then
        // starts afresh through the branch below.
        spring.m_Target = target;
        spring.m_nTime = nNow;
        return 0;
    }
    // A 2-D target keeps the spring's height.
    const TAV::Point goal{target.x, target.y, target.HasZ() ? target.z : spring.m_Pos.z};
    // The first valid target is only recorded: there is no earlier target and no start time to
    // step from.
    if (spring.m_Target == TAV::ptInvalidPos) {
        spring.m_Target = goal;
        spring.m_nTime = nNow;
        return 0;
    }
    const int32_t nFps = g_nCamera3pFps.m_nValue;
    if (nFps <= 0)
        return 0;
    // Whole milliseconds and at least 1: a rate above 1000 would give 0, and the step loop would
    // never end.
    const int32_t h = std::max(1000 / nFps, 1);
    // After a long pause only the last kSpringMaxCatchUp ms are simulated, which bounds the number
    // of steps.
    if (int64_t(nNow) - spring.m_nTime > kSpringMaxCatchUp)
        spring.m_nTime = nNow - kSpringMaxCatchUp;
    // The loop overwrites m_Target and advances m_nTime, so the starting target and the span must
    // be taken before it.
    const TAV::Point s0 = spring.m_Target;
    const int64_t nSpan = int64_t(nNow) - spring.m_nTime;
    const float fMaxPull = float(g_nCamera3pMaxAcceleration.m_nValue);
    const float fAccel = float(g_nCamera3pAcceleration.m_nValue) * float(h) * 1e-4f;
    const float fFriction = float(g_nCamera3pFriction.m_nValue) * float(h) * 1e-4f * 0.01f;
    float* v = spring.m_Vel;
    int32_t nSteps = 0;
    // A step that would land exactly on nNow waits for the next call: a span of 10 ms with h = 2
    // makes 4 steps and leaves 2 ms.
    for (int64_t k = 1; h * k < nSpan; ++k, ++nSteps) {
        float pull[3];
        for (int i = 0; i < 3; ++i) {
            const int32_t nS0 = Coord(s0, i);
            // The target itself glides from its old place to the goal. After 4 steps of 2 ms in a
            // span of 10 it has covered 80 percent, which matches the time left over for the next
            // call.
            Coord(spring.m_Target, i) = int32_t(nS0 + (int64_t(Coord(goal, i)) - nS0) * k * h / nSpan);
            pull[i] = float(int64_t(Coord(spring.m_Target, i)) - Coord(spring.m_Pos, i));
        }
        const float fPull = std::sqrt(pull[0] * pull[0] + pull[1] * pull[1] + pull[2] * pull[2]);
        // Scales the whole vector, so a long pull is limited without changing its direction.
        if (fPull > fMaxPull)
            for (float& f : pull)
                f *= fMaxPull / fPull;
        // The speed is part of the friction factor, which then multiplies the velocity, so the
        // braking grows with the square of the speed.
        const float fSpeed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        float fFrictionScale = fFriction * fSpeed;
        // Friction never reverses the motion: at most it stops it.
        if (fFrictionScale > 1)
            fFrictionScale = 1;
        for (int i = 0; i < 3; ++i) {
            v[i] += -v[i] * fFrictionScale + pull[i] * fAccel;
            Coord(spring.m_Pos, i) += int32_t(v[i] * float(h) * 0.001f);
        }
        spring.m_nTime += h;
    }
    return nSteps;
}

// --- the controller ---

namespace {

// Read by the strategy camera's input as well; declared there.
bool InvertRotation()
{
    // A variable of another type fails the cast and counts as off, as a null result does. The
    // look-up is repeated at each call, so a changed setting works at once.
    auto* p = dynamic_cast<ORB::LuaBool*>(ORB::FindLuaVar("const.CameraControlInvertRotation"));
    return p && p->m_bValue;
}

bool InvertLook()
{
    auto* p = dynamic_cast<ORB::LuaBool*>(ORB::FindLuaVar("const.CameraControlInvertLook"));
    return p && p->m_bValue;
}

constexpr float kArcMinToRad = 3.14159265f / 10800.0f;
// Turns stick travel into arc minutes: a full stick of 32768 gives 60, so at rotation speed 240
// one second turns 240 degrees.
constexpr float kStickFactor = 0.0018310546875f;  // 60 / 32768

TAV::Point RotateAboutZ(const TAV::Point& p, float fRadians)
{
    TAV::Point out;
    TAV::RotateAroundAxisF(out, TAV::Point(0, 0, 1), p, std::sin(fRadians), std::cos(fRadians));
    // A point without height goes into the rotation with the marker in z, so the marker is put
    // back afterwards.
    if (!p.HasZ())
        out.z = TAV::nInvalidZ;
    return out;
}

TAV::Vec3f Metres(const TAV::Point& p)
{
    // World units are centimetres. A missing height becomes 0 here, so the marker does not reach
    // the view matrix.
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f};
}

// Unit length; a zero vector stays zero.
TAV::Vec3f Unit(const TAV::Vec3f& v)
{
    const float fLen = std::sqrt(v.Length2());
    return fLen > 0 ? v * (1.0f / fLen) : TAV::Vec3f{0, 0, 0};
}

}  // namespace

ThirdPersonCam::ThirdPersonCam()
{
    // Reset leaves the wait start, the turned and pitch-reset flags and the roll offset alone, so
    // they are set here; a later Reset keeps their values.
    Reset();
    m_nWaitStart = -1;
    m_bTurned = m_bTurnedByPad = m_bPitchResetting = false;
    m_RollOffset = TimedValue();
}

int32_t ThirdPersonCam::Now()
{
    return ORB::g_pGameSession ? ORB::g_pGameSession->GetGameTime() : 0;
}

int32_t ThirdPersonCam::GetYaw() const
{
    const TAV::Point e = GetEye(), l = GetLookAt();
    return TAV::Atan2(l.y - e.y, l.x - e.x);
}

int32_t ThirdPersonCam::GetPitch() const
{
    // Positive when the eye is above the look-at point; if either has no height the pitch counts
    // as level.
    const TAV::Point e = GetEye(), l = GetLookAt();
    const int32_t dz = e.HasZ() && l.HasZ() ? e.z - l.z : 0;
    return TAV::Atan2(dz, int32_t(TAV::Point::Dist2D(e, l)));
}

// The mean of the followed objects' positions. Objects without a valid position are left out, and
// one object without height makes the whole result flat. Gives ptInvalidPos when nothing usable is
// followed.
TAV::Point ThirdPersonCam::GetFollowPos() const
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    int64_t x = 0, y = 0, z = 0;
    int32_t n = 0;
    bool b3D = true;
    for (ORB::GameObject* pObject : m_Followed) {
        const TAV::Point p = pObject->GetVisualPos();
        if (p == TAV::ptInvalidPos)
            continue;
        x += p.x;
        y += p.y;
        if (p.HasZ())
            z += p.z;
        else
            b3D = false;
        ++n;
    }
    if (n == 0)
        return TAV::ptInvalidPos;
    return {int32_t(x / n), int32_t(y / n), b3D ? int32_t(z / n) : TAV::nInvalidZ};
}

void ThirdPersonCam::AttachObject(ORB::GameObject* pObject)
{
    if (!pObject)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    // Each object is held once, or it would weigh double in the mean. Order matters too:
    // FollowStep takes the first object as the lead.
    if (std::find(m_Followed.begin(), m_Followed.end(), pObject) == m_Followed.end())
        m_Followed.push_back(pObject);
}

void ThirdPersonCam::DetachObjects()
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    m_Followed.clear();
}

void ThirdPersonCam::DropFollowedObjects()
{
    DetachObjects();
}

bool ThirdPersonCam::IsAttached(ORB::GameObject* pObject) const
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    return pObject && std::find(m_Followed.begin(), m_Followed.end(), pObject) != m_Followed.end();
}

float ThirdPersonCam::GetSpreadFactor() const
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    // The spread is defined for a pair only; any other number of objects keeps the normal
    // distance.
    if (m_Followed.size() != 2)
        return 1.0f;
    const TAV::Point a = m_Followed[0]->GetVisualPos(), b = m_Followed[1]->GetVisualPos();
    if (a == TAV::ptInvalidPos || b == TAV::ptInvalidPos)
        return 1.0f;
    return SpreadFactor(b - a, GetEye(), GetLookAt());
}

int32_t ThirdPersonCam::DistanceAtPitch(int32_t nPitch) const
{
    // The qualifier is needed: inside the class the member's own name hides the free function.
    return GX::DistanceAtPitch(GetSpreadFactor(), DefaultPitch(m_nPitchOverride), nPitch);
}

// Sets eye and look-at at once, without a timed change. T is the point to look at and D the
// direction from eye to T. bRaise lifts T by the vertical offset; bTilt rebuilds D from the pitch
// and its distance, while without it D is used as it is, length included, and nPitch is not read.
void ThirdPersonCam::PlaceBehind(int32_t nPitch, TAV::Point T, TAV::Point D, bool bRaise, bool bTilt)
{
    if (bRaise && T.HasZ())
        T.z += int32_t(GetSpreadFactor() * float(g_nCameraVerticalOffset.m_nValue));
    if (bTilt) {
        // The pitch is measured from the horizontal: a direction that is already tilted is
        // levelled first, or every turn would add the pitch again.
        D.z = 0;
        D.SetLen(DistanceAtPitch(nPitch));
        // A is the horizontal perpendicular of D, so turning D about it tilts it without changing
        // its heading. At 1800 arc minutes (30 degrees) a length of 3500 becomes 1750 of height
        // and about 3031 over the ground.
        int32_t nSin = 0, nCos = 0;
        TAV::SinCos(5400, nSin, nCos);
        TAV::Point A;
        TAV::RotateXYSinCos(A, D, nSin, nCos);
        A.z = 0;
        const float fAngle = float(nPitch) * kArcMinToRad;
        TAV::Point R;
        TAV::RotateAroundAxisF(R, A, D, std::sin(fAngle), std::cos(fAngle));
        D = R;
    }
    TAV::Point eye{T.x - D.x, T.y - D.y, T.HasZ() ? T.z - (D.HasZ() ? D.z : 0) : TAV::nInvalidZ};
    const int32_t nNow = Now();
    m_Eye.Set(eye, 0, nNow);
    m_LookAt.Set(T, 0, nNow);
}

// Finds a starting eye and look-at point, from the current view if it has a position and else from
// the middle of the map. If something is followed, only their direction is used and PlaceBehind
// sets the camera at the followed point.
void ThirdPersonCam::Activate()
{
    m_bTurned = false;
    TAV::Terminal::SetMouseRelative(m_bMouseControl);
    TAV::Point eye{0, 0, TAV::nInvalidZ}, lookAt{0, 0, TAV::nInvalidZ};
    const CameraFrame* pFrame = m_pView;
    // A NaN in any coordinate means the view has no position to start from.
    const bool bFramed = pFrame && !std::isnan(pFrame->m_Translation[0]) && !std::isnan(pFrame->m_Translation[1]) &&
                         !std::isnan(pFrame->m_Translation[2]);
    if (!bFramed) {
        ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
        ORB::ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
        if (pTerrain) {
            const TAV::Point c(pTerrain->GetMapWidth() / 2, pTerrain->GetMapHeight() / 2);
            const int32_t g = pTerrain->GetSurfaceHeight(c);
            lookAt = {c.x, c.y, g + 200};
            eye = {c.x - 200, c.y, g + 300};
        }
    } else {
        // Metres to world units. The 0.1 makes up for the truncation, so that a product such as
        // 122.99999 still gives 123.
        auto Units = [](float f) { return TAV::TruncToIntSat(f * 100.0f + 0.1f); };
        eye = {Units(pFrame->m_Translation[0]), Units(pFrame->m_Translation[1]), Units(pFrame->m_Translation[2])};
        // The last row of the rotation is the view direction, in the order in which Update writes
        // the rows.
        const TAV::Vec3f f = Unit({pFrame->m_Rotation[6], pFrame->m_Rotation[7], pFrame->m_Rotation[8]});
        const float fDist = float(DistanceAtPitch(m_nPitch));
        lookAt = {eye.x + int32_t(f.x * fDist), eye.y + int32_t(f.y * fDist), eye.z};
    }
    const TAV::Point P = GetFollowPos();
    if (P == TAV::ptInvalidPos) {
        const int32_t nNow = Now();
        m_Eye.Set(eye, 0, nNow);
        m_LookAt.Set(lookAt, 0, nNow);
    } else {
        PlaceBehind(m_nPitch, P, lookAt - eye, true, true);
    }
    // The spring starts at rest on the look-at point and without a target, so the first SpringStep
    // records its goal and does not swing.
    m_Spring.m_Pos = m_LookAt.m_To;
    m_Spring.m_Target = TAV::ptInvalidPos;
    m_Spring.m_Vel[0] = m_Spring.m_Vel[1] = m_Spring.m_Vel[2] = 0;
}

void ThirdPersonCam::PruneFollowed()
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    std::erase_if(m_Followed, [](ORB::GameObject* p) { return !p->IsLive(); });
}

// Turns mouse, pad and automatic rotation into yaw and pitch in arc minutes and moves the camera
// by them. bMouse and bPad tell Update who turned it. Reads m_Followed without locking, so the
// caller must hold s_FollowedLock, as Update does.
void ThirdPersonCam::ControlStep(float fSeconds, bool& bMouse, bool& bPad)
{
    bMouse = bPad = false;
    if (!m_bFollowEnabled || m_Followed.empty())
        return;
    float fYaw = 0, fPitch = 0;
    if (TAV::Terminal::IsWindowActive() && m_bMouseControl) {
        float dx = 0, dy = 0;
        TAV::Terminal::TakeMouseDelta(dx, dy);
        // Mouse travel is already an amount moved, so it is not multiplied by the frame time as
        // the stick values below are.
        fYaw = dx * float(g_nCameraMouseSensitivityX.m_nValue) * 3;
        fPitch = dy * float(g_nCameraMouseSensitivityY.m_nValue);
        bMouse = std::fabs(fYaw) > 0.001f || std::fabs(fPitch) > 0.001f;
    }
    if (TAV::IInputController* pPads = TAV::g_pCurrentController) {
        int32_t nX = 0, nY = 0;
        // The mask is tested with a 32-bit shift, and shifting by 32 or more is undefined.
        const int nPads = std::min(pPads->MaxControllers(), 32);
        for (int i = 0; i < nPads; ++i) {
            if (!(m_uControllerMask & (1u << i)) || !pPads->IsControllerConnected(i))
                continue;
            const TAV::Point stick = pPads->GetRightStick(i);
            nX += stick.x;
            nY += stick.y;
        }
        const float fSpeed = float(g_nCameraRotationSpeed.m_nValue);
        // Cut to whole arc minutes, so a very light push gives 0 and does not count as pad input.
        // A full stick at speed 240 over 0.016 s gives 230.
        const int32_t nPadYaw = int32_t(fSeconds * float(nX) * fSpeed * kStickFactor);
        int32_t nPadPitch = 0;
        if (std::abs(nY) > g_nCameraPitchTreshold.m_nValue)
            nPadPitch = int32_t(fSpeed * float(nY) * fSeconds * kStickFactor);
        fYaw += float(nPadYaw);
        fPitch += float(nPadPitch);
        bPad = nPadYaw != 0 || nPadPitch != 0;
    }
    // Added after bMouse and bPad are set, so automatic rotation does not count as a turn by the
    // player.
    fYaw += m_fAutoRotate * fSeconds;
    if (InvertRotation())
        fYaw = -fYaw;
    if (!InvertLook())
        fPitch = -fPitch;

    const int32_t nNow = Now();
    if (std::fabs(fYaw) > 0.001f) {
        const float fAngle = fYaw * kArcMinToRad;
        const TAV::Point O = RotateAboutZ(m_LookAt.m_To - m_Eye.m_To, fAngle);
        const bool bSpring = g_nCamera3pLerp.m_nValue != 0;
        if (bSpring && m_Spring.m_Target != TAV::ptInvalidPos) {
            // The spring's offset from its target and its velocity turn with the view, so the lag
            // keeps its direction relative to the camera.
            const TAV::Point rel = RotateAboutZ(m_Spring.m_Pos - m_Spring.m_Target, fAngle);
            m_Spring.m_Pos = m_Spring.m_Target + rel;
            const float c = std::cos(fAngle), s = std::sin(fAngle);
            const float vx = m_Spring.m_Vel[0], vy = m_Spring.m_Vel[1];
            m_Spring.m_Vel[0] = vx * c - vy * s;
            m_Spring.m_Vel[1] = vx * s + vy * c;
        }
        // The look-at point has been raised already, so bRaise is false; raising it here would
        // lift the camera with every turn.
        PlaceBehind(m_nPitch, bSpring ? m_Spring.m_Pos : m_LookAt.m_To, O, false, true);
    }
    // Player pitch is ignored while the pitch returns to its default. The test of the limits also
    // keeps std::clamp from getting a minimum above its maximum, which is undefined.
    if (!m_bPitchResetting && g_nCameraMinPitch.m_nValue < g_nCameraMaxPitch.m_nValue && std::fabs(fPitch) > 0.001f) {
        const int32_t p = std::clamp(int32_t(fPitch) + m_nPitch, g_nCameraMinPitch.m_nValue * 60,
                                     g_nCameraMaxPitch.m_nValue * 60);
        if (p != m_nPitch) {
            m_nPitch = p;
            const TAV::Point l = m_LookAt.Get(nNow);
            PlaceBehind(p, l, l - m_Eye.Get(nNow), false, true);
        }
    }
}

// Carries the camera along with the followed objects, rigidly or through the spring. Runs after
// ControlStep, so it works with the offset the player has just turned.
void ThirdPersonCam::FollowStep(float fSeconds)
{
    if (!m_bFollowEnabled || m_Followed.empty())
        return;
    TAV::Point P = GetFollowPos();
    if (P == TAV::ptInvalidPos)
        return;
    // The same raise as in PlaceBehind, done here because the spring must aim at the raised point
    // too; PlaceBehind is therefore called without bRaise below.
    if (P.HasZ())
        P.z += int32_t(GetSpreadFactor() * float(g_nCameraVerticalOffset.m_nValue));

    if (m_bTurned && m_bTurnedByPad) {
        ORB::GameObject* pLead = m_Followed.front();
        // The angle between the lead's facing and the view. Within 899 arc minutes, just under 15
        // degrees, and while the followed point moves, the wait runs; once it exceeds the trigger
        // time the turn by pad is forgotten.
        const int32_t e = TAV::AngleNormalize(pLead->GetVisualAngle(pLead->GetTime()) - GetYaw());
        if (std::abs(e) <= 899 && m_LookAt.m_To != P) {
            const int32_t nFrameTime = ORB::g_pGameSession ? ORB::g_pGameSession->GetRealTime() : 0;
            if (m_nWaitStart == -1)
                m_nWaitStart = nFrameTime;
            else if (nFrameTime - m_nWaitStart > g_nCameraResetTriggerTime.m_nValue)
                m_bTurned = false;
        } else {
            // Standing still or facing elsewhere restarts the wait from the beginning.
            m_nWaitStart = -1;
        }
    }

    if (m_bPitchResetting) {
        const int32_t d = DefaultPitch(m_nPitchOverride);
        const int32_t e = TAV::AngleNormalize(d - m_nPitch);
        // The step shrinks with the distance left: 600 arc minutes over 0.016 s at speed 6 give
        // 57. Below 10 the clamp takes over with 10 or whatever is left, so the pitch lands
        // exactly on the default instead of creeping towards it.
        const int32_t x = int32_t(float(e) * fSeconds * float(g_nCameraResetPitchSpeed.m_nValue));
        const int32_t nStep = (e > 0 && x > 9) || (e < 0 && x < -9) ? x : std::clamp(e, -10, 10);
        m_nPitch += nStep;
        if (m_nPitch == d)
            m_bPitchResetting = false;
    }

    // Taken before either point moves: eye and look-at shift together, so direction and distance
    // survive the step.
    const TAV::Point O = m_LookAt.m_To - m_Eye.m_To;
    if (g_nCamera3pLerp.m_nValue != 0) {
        const int32_t nNow = Now();
        SpringStep(m_Spring, nNow, P);
        m_Eye.Set(m_Spring.m_Pos - O, 0, nNow);
        m_LookAt.Set(m_Spring.m_Pos, 0, nNow);
        return;
    }
    PlaceBehind(m_nPitch, P, O, false, false);
    // Keeps the unused spring at rest on the look-at point, so switching the spring on later
    // starts without a jump.
    m_Spring.m_Pos = m_LookAt.m_To;
    m_Spring.m_Target = TAV::ptInvalidPos;
    m_Spring.m_Vel[0] = m_Spring.m_Vel[1] = m_Spring.m_Vel[2] = 0;
}

// One camera step under the lock: drop dead objects, apply the controls, follow, then build the
// view. Offsets, zoom, pan and collision change only the local points that go into the view, not
// m_Eye and m_LookAt, so they do not add up from step to step.
void ThirdPersonCam::Update(float fSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    if (!m_pView)
        return;
    PruneFollowed();
    bool bMouse = false, bPad = false;
    ControlStep(fSeconds, bMouse, bPad);
    // The mouse wins when both moved in one step. Only a turn by pad starts the wait in
    // FollowStep.
    if (bMouse) {
        m_bTurned = true;
        m_bTurnedByPad = false;
    } else if (bPad) {
        m_bTurned = m_bTurnedByPad = true;
        // Each pad input restarts the wait, so the trigger time counts from the last one.
        m_nWaitStart = -1;
    }
    FollowStep(fSeconds);

    const int32_t nNow = Now();
    TAV::Point E = m_Eye.Get(nNow) + m_EyeOffset.Get(nNow);
    const TAV::Point L = m_LookAt.Get(nNow) + m_LookAtOffset.Get(nNow);
    TAV::Point D = E - L;
    // Zoom is in hundredths of a percent: 10000 keeps the distance, and 5000 brings an eye at 3500
    // to 1750.
    D.SetLen(int32_t(int64_t(TAV::Point::Length(D)) * m_Zoom.Get(nNow) / 10000));
    E = L + D;

    // Pan is given relative to the view; turning it by the yaw makes its X axis run along the view
    // direction on the ground.
    TAV::Point pan = RotateAboutZ(m_Pan.Get(nNow), float(GetYaw()) * kArcMinToRad);
    E += pan;
    if (m_bCollisionAdjust) {
        // Collision works on a copy, so that the distance the eye was pushed can be measured.
        TAV::Point moved = E;
        if (ORB::GetEngineServices().CollideCamera(moved, L, g_nCameraMinLookAtDist.m_nValue,
                                                   g_nCameraMinObstacleDist.m_nValue, g_nCameraMinTerrainDist.m_nValue)) {
            const int32_t nMoved = int32_t(TAV::Point::Dist(E, moved));
            E = moved;
            // The look-at point loses as much pan as the eye was pushed, down to none: a pan of
            // 300 with a push of 100 leaves 200.
            pan.SetLen(std::max(int32_t(TAV::Point::Length(pan)) - nMoved, 0));
        }
    }
    const TAV::Point lookAt = L + pan;

    const TAV::Vec3f e = Metres(E), f = Unit(Metres(lookAt) - e);
    // Roll is in degrees, unlike yaw and pitch.
    const float r = float(m_Roll.Get(nNow)) * 3.14159265f / 180.0f;
    // At roll 0 the first vector is world up. Its cross product with the view direction gives
    // right, and the second product makes up perpendicular to both.
    const TAV::Vec3f right = Unit(TAV::Vec3f{0, std::sin(r), std::cos(r)}.Cross(f));
    const TAV::Vec3f up = f.Cross(right);
    const float rows[9] = {right.x, right.y, right.z, up.x, up.y, up.z, f.x, f.y, f.z};
    std::copy(std::begin(rows), std::end(rows), m_pView->m_Rotation);
    m_pView->SetPosition(e);
}

void ThirdPersonCam::OverrideDefaultPitch(int32_t nPitch, bool bImmediate)
{
    // The default is compared before and after the override is stored. Without bImmediate a
    // changed default starts the gradual return in FollowStep, while an unchanged one ends a
    // return that is running.
    const int32_t nOld = DefaultPitch(m_nPitchOverride);
    m_nPitchOverride = nPitch;
    const int32_t nNew = DefaultPitch(m_nPitchOverride);
    if (bImmediate)
        m_nPitch = nNew;
    else
        m_bPitchResetting = nOld != nNew;
}

// Places the camera behind the first followed object that has a valid position, looking the way it
// faces; the others are not considered.
void ThirdPersonCam::AlignBehindCharacter()
{
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    for (ORB::GameObject* pObject : m_Followed) {
        const int32_t nTime = pObject->GetTime();
        const TAV::Point p = pObject->GetVisualPosAt(nTime);
        if (p == TAV::ptInvalidPos)
            continue;
        TAV::Point D;
        int32_t nSin = 0, nCos = 0;
        TAV::SinCos(pObject->GetVisualAngle(nTime), nSin, nCos);
        // Only the direction matters, as PlaceBehind replaces the length of 1000 by the distance
        // for the pitch.
        TAV::RotateXYSinCos(D, TAV::Point(1000, 0, 0), nSin, nCos);
        PlaceBehind(m_nPitch, p, D, true, true);
        m_Spring.m_Pos = m_LookAt.m_To;
        m_Spring.m_Target = TAV::ptInvalidPos;
        m_Spring.m_Vel[0] = m_Spring.m_Vel[1] = m_Spring.m_Vel[2] = 0;
        return;
    }
}

void ThirdPersonCam::Reset()
{
    // 10000 is the neutral zoom; a zero here would put the eye on the look-at point.
    m_Zoom = {10000, 10000, 0, 0};
    for (TimedPoint* p : {&m_Pan, &m_LookAt, &m_Eye, &m_LookAtOffset, &m_EyeOffset})
        *p = {TAV::Point(0, 0, 0), TAV::Point(0, 0, 0), 0, 0};
    m_Roll = TimedValue();
    m_fAutoRotate = 0;
    m_Spring = SpringState();
    m_Spring.m_Pos = TAV::Point(0, 0, 0);
    m_bFollowEnabled = m_bCollisionAdjust = true;
    m_uControllerMask = 0;
    m_bMouseControl = false;
    m_nPitchOverride = kNoPitchOverride;
    m_nPitch = g_nCameraStartUpPitch.m_nValue * 60;
    m_Spring.m_Target = TAV::ptInvalidPos;
    DetachObjects();
}

void ThirdPersonCam::SetMouseControl(bool bOn)
{
    m_bMouseControl = bOn;
    // The terminal is told at once; Activate sends the stored flag again when the camera takes
    // over.
    TAV::Terminal::SetMouseRelative(bOn);
}

namespace {

// Reads or writes, depending on the stream, and stops at the first error. The order x, y, z is
// part of the saved record.
const char* PersistPoint(TAV::IPersistStream* pStream, TAV::Point& p)
{
    for (int32_t* v : {&p.x, &p.y, &p.z})
        if (const char* szErr = pStream->Persist(*v))
            return szErr;
    return nullptr;
}

const char* PersistTimed(TAV::IPersistStream* pStream, TimedValue& v)
{
    for (int32_t* p : {&v.m_nFrom, &v.m_nTo, &v.m_nStart, &v.m_nEnd})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    return nullptr;
}

const char* PersistTimed(TAV::IPersistStream* pStream, TimedPoint& v)
{
    if (const char* szErr = PersistPoint(pStream, v.m_From))
        return szErr;
    if (const char* szErr = PersistPoint(pStream, v.m_To))
        return szErr;
    if (const char* szErr = pStream->Persist(v.m_nStart))
        return szErr;
    return pStream->Persist(v.m_nEnd);
}

// A count no stream of this build writes: more objects than a map can hold.
constexpr uint32_t kMaxFollowed = 1u << 20;

}  // namespace

// One routine both saves and loads, so the order of the calls is the record's format: moving or
// adding one makes existing records unreadable. The spring and the automatic rotation are not
// stored here.
const char* ThirdPersonCam::Persist(TAV::IPersistStream* pStream)
{
    if (const char* szErr = PersistBase(pStream))
        return szErr;
    std::lock_guard<std::recursive_mutex> lock(s_FollowedLock);
    const bool bWriting = pStream->IsWriting() != 0;
    uint32_t nCount = uint32_t(m_Followed.size());
    if (const char* szErr = pStream->Persist(nCount))
        return szErr;
    if (!bWriting) {
        // Cleared before the count is checked, so a refused record does not leave the old objects
        // behind.
        m_Followed.clear();
        if (nCount > kMaxFollowed)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "%u followed objects", unsigned(nCount));
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        ORB::GameObject* pObject = bWriting ? m_Followed[i] : nullptr;
        if (const char* szErr = ORB::g_pfnPersistGameObjectRef(pStream, pObject))
            return szErr;
        // References that load as null are skipped, so the list can end up shorter than the stored
        // count and holds no null pointers.
        if (!bWriting && pObject)
            m_Followed.push_back(pObject);
    }
    for (bool* p : {&m_bFollowEnabled, &m_bCollisionAdjust, &m_bTurned, &m_bTurnedByPad, &m_bPitchResetting})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    for (int32_t* p : {&m_nPitch, &m_nWaitStart})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    if (const char* szErr = pStream->Persist(m_uControllerMask))
        return szErr;
    if (const char* szErr = pStream->Persist(m_bMouseControl))
        return szErr;
    if (const char* szErr = pStream->Persist(m_nPitchOverride))
        return szErr;
    // Start and end times are stored as absolute game times, so a change in progress goes on
    // correctly only if the game time is restored as well.
    for (TimedValue* p : {&m_Zoom, &m_Roll, &m_RollOffset})
        if (const char* szErr = PersistTimed(pStream, *p))
            return szErr;
    for (TimedPoint* p : {&m_LookAt, &m_Eye, &m_Pan, &m_LookAtOffset, &m_EyeOffset})
        if (const char* szErr = PersistTimed(pStream, *p))
            return szErr;
    return nullptr;
}

}  // namespace GX
