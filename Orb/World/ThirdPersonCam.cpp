// The third-person camera's timed values, constants, spread factor and distance by pitch.
#include "Orb/World/ThirdPersonCam.h"

#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace GX {

ORB::LuaInt g_nCameraVerticalOffset("const.CameraVerticalOffset", nullptr, 1800, false);
ORB::LuaInt g_nCameraHorizontalOffset("const.CameraHorizontalOffset", nullptr, 3500, false);
ORB::LuaInt g_nCameraStartUpPitch("const.CameraStartUpPitch", nullptr, 12, false);
ORB::LuaInt g_nCameraDistModAtMaxPitch("const.CameraDistModAtMaxPitch", nullptr, 100, false);
ORB::LuaInt g_nCameraDistModAtMinPitch("const.CameraDistModAtMinPitch", nullptr, 40, false);
ORB::LuaInt g_nCameraMaxPitch("const.CameraMaxPitch", nullptr, 60, false);
ORB::LuaInt g_nCameraMinPitch("const.CameraMinPitch", nullptr, -15, false);
ORB::LuaInt g_nCharacterDistanceX("const.CameraDefaultCharacterDistanceX", nullptr, 300, false);
ORB::LuaInt g_nCharacterDistanceY("const.CameraDefaultCharacterDistanceY", nullptr, 200, false);

ORB::LuaInt g_nCamera3pFriction("const.Camera3pFriction", nullptr, 300, false);
ORB::LuaInt g_nCamera3pAcceleration("const.Camera3pAcceleration", nullptr, 7000, false);
ORB::LuaInt g_nCamera3pMaxAcceleration("const.Camera3pMaxAcceleration", nullptr, 2000, false);
ORB::LuaInt g_nCamera3pFps("const.Camera3pFps", nullptr, 500, false);

namespace {

// 64-bit so that map-sized values and spans do not overflow the product.
int32_t Lerp(int32_t nFrom, int32_t nTo, int32_t nNow, int32_t nStart, int32_t nEnd)
{
    return int32_t(int64_t(nFrom) + (int64_t(nTo) - nFrom) * (int64_t(nNow) - nStart) / (int64_t(nEnd) - nStart));
}

int32_t Coord(const TAV::Point& p, int i)
{
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

int32_t& Coord(TAV::Point& p, int i)
{
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

}  // namespace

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
    m_nFrom = nDuration != 0 ? Get(nNow) : v;
    m_nTo = v;
    m_nStart = m_nEnd = nNow;
    if (nDuration != 0 && v != m_nFrom)
        m_nEnd = nNow + nDuration;
}

TAV::Point TimedPoint::Get(int32_t nNow) const
{
    if (nNow >= m_nEnd)
        return m_To;
    if (m_nStart >= nNow)
        return m_From;
    const bool b3D = m_From.HasZ() && m_To.HasZ();
    return {Lerp(m_From.x, m_To.x, nNow, m_nStart, m_nEnd), Lerp(m_From.y, m_To.y, nNow, m_nStart, m_nEnd),
            b3D ? Lerp(m_From.z, m_To.z, nNow, m_nStart, m_nEnd) : TAV::nInvalidZ};
}

void TimedPoint::Set(const TAV::Point& v, int32_t nDuration, int32_t nNow)
{
    m_From = nDuration != 0 ? Get(nNow) : v;
    m_To = v;
    m_nStart = m_nEnd = nNow;
    if (nDuration != 0 && v != m_From)
        m_nEnd = nNow + nDuration;
}

int32_t DefaultPitch(int32_t nPitchOverride)
{
    return nPitchOverride != kNoPitchOverride ? nPitchOverride : g_nCameraStartUpPitch.m_nValue * 60;
}

float SpreadFactor(const TAV::Point& s, const TAV::Point& eye, const TAV::Point& lookAt)
{
    const bool b3D = eye.HasZ() && lookAt.HasZ() && s.HasZ();
    const TAV::Point v{lookAt.x - eye.x, lookAt.y - eye.y, b3D ? lookAt.z - eye.z : TAV::nInvalidZ};
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(5400, nSin, nCos);
    TAV::Point w;
    TAV::RotateXYSinCos(w, v, nSin, nCos);
    auto Dot = [b3D, &s](const TAV::Point& p) {
        return int64_t(p.x) * s.x + int64_t(p.y) * s.y + (b3D ? int64_t(p.z) * s.z : 0);
    };
    const double fLenV = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + (b3D ? double(v.z) * v.z : 0.0));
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
    if (f == 0)
        return int32_t(r);
    return int32_t(int64_t(int32_t(r)) * (int64_t(k) * (nPitch - nDefaultPitch) / f + 100) / 100);
}

int32_t SpringStep(SpringState& spring, int32_t nNow, const TAV::Point& target)
{
    if (target == TAV::ptInvalidPos) {
        spring.m_Target = target;
        spring.m_nTime = nNow;
        return 0;
    }
    // A 2-D target keeps the spring's height.
    const TAV::Point goal{target.x, target.y, target.HasZ() ? target.z : spring.m_Pos.z};
    if (spring.m_Target == TAV::ptInvalidPos) {
        spring.m_Target = goal;
        spring.m_nTime = nNow;
        return 0;
    }
    const int32_t nFps = g_nCamera3pFps.m_nValue;
    if (nFps <= 0)
        return 0;
    const int32_t h = std::max(1000 / nFps, 1);
    if (int64_t(nNow) - spring.m_nTime > kSpringMaxCatchUp)
        spring.m_nTime = nNow - kSpringMaxCatchUp;
    const TAV::Point s0 = spring.m_Target;
    const int64_t nSpan = int64_t(nNow) - spring.m_nTime;
    const float fMaxPull = float(g_nCamera3pMaxAcceleration.m_nValue);
    const float fAccel = float(g_nCamera3pAcceleration.m_nValue) * float(h) * 1e-4f;
    const float fFriction = float(g_nCamera3pFriction.m_nValue) * float(h) * 1e-4f * 0.01f;
    float* v = spring.m_Vel;
    int32_t nSteps = 0;
    for (int64_t k = 1; h * k < nSpan; ++k, ++nSteps) {
        float pull[3];
        for (int i = 0; i < 3; ++i) {
            const int32_t nS0 = Coord(s0, i);
            Coord(spring.m_Target, i) = int32_t(nS0 + (int64_t(Coord(goal, i)) - nS0) * k * h / nSpan);
            pull[i] = float(int64_t(Coord(spring.m_Target, i)) - Coord(spring.m_Pos, i));
        }
        const float fPull = std::sqrt(pull[0] * pull[0] + pull[1] * pull[1] + pull[2] * pull[2]);
        if (fPull > fMaxPull)
            for (float& f : pull)
                f *= fMaxPull / fPull;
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

}  // namespace GX
