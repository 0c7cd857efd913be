// The flying camera's activation with its speeds and saved field of view, its per-frame mouse look, key moves and field-of-view steps, and its pose setter.
#include "Orb/World/FlyingCam.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crVecMath.h"

#include <algorithm>
#include <cmath>

namespace GX {

namespace {

using TAV::Vec3f;

// Both settings are read only in Activate, so a change takes effect at the next activation. The
// first becomes the speed with Ctrl held, the second the speed without it.
ORB::LuaFloat g_fFlyCameraSpeed("gx.FlyCameraSpeed", nullptr, 100.0f, false);
ORB::LuaFloat g_fFlyCameraScrollSpeed("gx.FlyCameraScrollSpeed", nullptr, 8.0f, false);

constexpr float kPi = 3.14159265f;
constexpr int32_t kFovStep = 5, kFovMin = 5, kFovMax = 120;

// The renderer owns the field of view; setting it through the variable runs its callback.
ORB::LuaInt* FovVar()
{
    // Null when the variable isn't registered or isn't an integer, so each caller checks the
    // result.
    return dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.FovAngle"));
}

bool IsKeyDown(int32_t nVKey)
{
    return (TAV::Terminal::GetKeyState(nVKey) & 1) != 0;
}

Vec3f Row(const CameraFrame& frame, int i)
{
    return {frame.m_Rotation[i * 3], frame.m_Rotation[i * 3 + 1], frame.m_Rotation[i * 3 + 2]};
}

}  // namespace

FlyingCam::~FlyingCam()
{
    // Covers destruction without a prior Deactivate; input would otherwise still be sent to a dead
    // object.
    TAV::Terminal::RemoveTarget(this);
}

void FlyingCam::AnglesFromFrame()
{
    if (!m_pView)
        return;
    // Inverts the matrix built in Update: forward (0, -1, 0) gives yaw 0 and pitch 0, (1, 0, 0)
    // gives yaw pi/2, and a negative z gives a positive pitch.
    const Vec3f f = Row(*m_pView, 2);
    m_fYaw = std::atan2(f.x, -f.y);
    m_fPitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
}

void FlyingCam::Activate()
{
    TAV::Terminal::AddTarget(this);
    TAV::Terminal::SetMouseRelative(true);
    SetFastSpeed(g_fFlyCameraSpeed.m_fValue);
    SetNormalSpeed(g_fFlyCameraScrollSpeed.m_fValue);
    // Update rebuilds the rotation from the angles alone, so without this the view would jump on
    // its first step.
    AnglesFromFrame();
    ORB::LuaInt* pFov = FovVar();
    m_nSavedFov = pFov ? pFov->m_nValue : 0;
    m_nWheel = 0;
}

void FlyingCam::Deactivate()
{
    TAV::Terminal::SetMouseRelative(false);
    TAV::Terminal::RemoveTarget(this);
    ORB::LuaInt* pFov = FovVar();
    if (pFov && pFov->m_nValue != m_nSavedFov)
        pFov->Set(m_nSavedFov);
}

int FlyingCam::OnMouse(const TAV::Terminal::MouseData& mouse)
{
    if (mouse.m_nAction != 1)
        return 1;
    // Summed with the sign reversed until Update takes it.
    m_nWheel -= mouse.m_nWheel;
    return 0;
}

void FlyingCam::SetCamera(const TAV::Point& pos, const TAV::Point& lookAt)
{
    if (!m_pView)
        return;
    auto M = [](const TAV::Point& p) { return Vec3f{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f}; };
    LookAt(M(pos), M(lookAt), {0, 0, 1}, *m_pView);
    AnglesFromFrame();
}

void FlyingCam::Update(float fSeconds)
{
    if (!m_pView)
        return;
    CameraFrame& frame = *m_pView;
    // A NaN would survive every later move, so the position restarts at the origin, even while
    // locked.
    if (std::isnan(frame.m_Translation[0]) || std::isnan(frame.m_Translation[1]) || std::isnan(frame.m_Translation[2]))
        frame.SetPosition({0, 0, 0});
    if (fSeconds == 0 || IsLocked() || !TAV::Terminal::IsWindowActive())
        return;

    // Reads and clears in one atomic step, so no wheel input is lost in between. Only the sign
    // counts: a total of 3 still widens the field of view by one step of 5.
    const int32_t nWheel = m_nWheel.exchange(0);
    if (ORB::LuaInt* pFov = FovVar()) {
        if (nWheel > 0 && pFov->m_nValue < kFovMax)
            pFov->Set(pFov->m_nValue + kFovStep);
        else if (nWheel < 0 && pFov->m_nValue > kFovMin)
            pFov->Set(pFov->m_nValue - kFovStep);
    }

    float dx = 0, dy = 0;
    TAV::Terminal::TakeMouseDelta(dx, dy);
    // Stops at straight up and straight down, so the view can't tip over backwards.
    m_fPitch = std::clamp(m_fPitch + dy, -kPi / 2, kPi / 2);
    m_fYaw += dx;
    // Wraps by one turn: 3.2 becomes about -3.08.
    if (m_fYaw > kPi)
        m_fYaw -= 2 * kPi;
    else if (m_fYaw < -kPi)
        m_fYaw += 2 * kPi;

    // R = X(pitch + pi/2) · Z(yaw), rows right, up, forward.
    const float a = m_fPitch + kPi / 2, cx = std::cos(a), sx = std::sin(a);
    const float cz = std::cos(m_fYaw), sz = std::sin(m_fYaw);
    const float X[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const float Z[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            frame.m_Rotation[i * 3 + j] = X[i][0] * Z[0][j] + X[i][1] * Z[1][j] + X[i][2] * Z[2][j];

    // The new rotation is already in the frame, so looking around still works.
    if (IsKeyDown(16))  // Shift holds the camera in place
        return;
    // Distance for this frame: 100 m/s over 0.02 s is 2 m.
    const float v = (IsKeyDown(17) ? m_fValues[0] : m_fValues[1]) * fSeconds;
    const Vec3f right = Row(frame, 0), up = Row(frame, 1), forward = Row(frame, 2);
    Vec3f p{frame.m_Translation[0], frame.m_Translation[1], frame.m_Translation[2]};
    // Moves add up, so opposite keys cancel out.
    if (IsKeyDown(65) || IsKeyDown(37))
        p = p - right * v;
    if (IsKeyDown(68) || IsKeyDown(39))
        p = p + right * v;
    if (IsKeyDown(87) || IsKeyDown(38))
        p = p + forward * v;
    if (IsKeyDown(83) || IsKeyDown(40))
        p = p - forward * v;
    if (IsKeyDown(69))
        p = p + up * v;
    if (IsKeyDown(81))
        p = p - up * v;
    frame.SetPosition(p);
}

}  // namespace GX
