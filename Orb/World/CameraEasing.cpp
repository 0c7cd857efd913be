// The ten easing curves of the cameras, their look-ups and the zoom curve that follows its configuration variable.
#include "Orb/World/CameraEasing.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crCaseFold.h"

#include <atomic>
#include <cmath>

namespace GX {

namespace {

using TAV::Vec3f;

// Computes timed camera moves by reducing the time to one factor k and blending each component
// from b by c times k. The curves sit in a table whose order gives their index, and the name and
// index look-ups both read it. The zoom curve is held apart in an atomic pointer: the
// configuration variable's hook resolves the new text through the name look-up and stores the
// result, and GetZoomEasing loads it. The curves do not clamp t, so a caller that wants to stay
// between b and b + c keeps it within 0..d.
constexpr float kPi = 3.14159265358979f;

// Applies f(b, c, t, d) to each component.
template <class F>
Vec3f PerComponent(const Vec3f& b, const Vec3f& c, F f)
{
    return {f(b.x, c.x), f(b.y, c.y), f(b.z, c.z)};
}

Vec3f Linear(float t, const Vec3f& b, const Vec3f& c, float d)
{
    const float k = t * (1.0f / d);
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

Vec3f CubicIn(float t, const Vec3f& b, const Vec3f& c, float d)
{
    const float u = t / d, k = u * u * u;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

Vec3f CubicOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // v runs from -1 to 0, so the cube plus 1 rises from 0 to 1 and flattens at the end. At t =
    // d/2, v = -0.5 and k = 0.875.
    const float v = t / d - 1.0f, k = v * v * v + 1.0f;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

// The in-out curves run the in half to the middle and the out half after it.
Vec3f CubicInOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // w runs from 0 to 2 and k with it, hence the factor 0.5 below. At t = d/4, w = 0.5 and k =
    // 0.125, a sixteenth of the way; at w = 1 both branches give 1, so the halves join without a
    // jump.
    const float w = t / (d * 0.5f);
    const float v = w - 2.0f;
    const float k = w < 1.0f ? w * w * w : v * v * v + 2.0f;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * 0.5f * k; });
}

Vec3f QuinticIn(float t, const Vec3f& b, const Vec3f& c, float d)
{
    const float u = t / d, k = u * u * u * u * u;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

Vec3f QuinticOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // The odd power keeps the sign of v, so k starts at -1 + 1 = 0. At t = d/2 it is already
    // 0.96875.
    const float v = t / d - 1.0f, k = v * v * v * v * v + 1.0f;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

Vec3f QuinticInOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // Same halving as in CubicInOut with a fifth power: at t = d/4, w = 0.5 and k = 0.03125, so
    // 1/64 of the move is done.
    const float w = t / (d * 0.5f);
    const float v = w - 2.0f;
    const float k = w < 1.0f ? w * w * w * w * w : v * v * v * v * v + 2.0f;
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * 0.5f * k; });
}

Vec3f SinIn(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // The cosine falls from 1 to 0, so the result is b + c less a shrinking share of c; the move
    // starts at rest.
    const float k = std::cos(t / d * (kPi / 2.0f));
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv - cv * k; });
}

Vec3f SinOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    const float k = std::sin(t / d * (kPi / 2.0f));
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

Vec3f SinInOut(float t, const Vec3f& b, const Vec3f& c, float d)
{
    // Half a cosine wave scaled to 0..1: at t = d/4 the cosine is about 0.707 and k about 0.146.
    const float k = 0.5f * (1.0f - std::cos(kPi * t / d));
    return PerComponent(b, c, [k](float bv, float cv) { return bv + cv * k; });
}

// Atomic because the writer and the reader are different threads. It starts with a valid curve,
// and the hook never stores null, so a reader can call the result unchecked.
std::atomic<EaseFunc> g_pfnZoomEasing{Linear};
ORB::LuaStr g_strZoomEasing("Linear", "gx.CameraRTSZoomingScrollEasing", OnZoomEasingChanged);

}  // namespace

// Append-only in effect: moving an entry changes what an index means to scripts. The entries must
// also fill kEasingCurveCount, since the name look-up compares every name in the array.
const EasingCurve g_EasingCurves[kEasingCurveCount] = {
    {Linear, "Linear"},         {CubicIn, "CubicIn"},       {CubicOut, "CubicOut"},
    {CubicInOut, "CubicInOut"}, {QuinticIn, "QuinticIn"},   {QuinticOut, "QuinticOut"},
    {QuinticInOut, "QuinticInOut"}, {SinIn, "SinIn"},       {SinOut, "SinOut"},
    {SinInOut, "SinInOut"},
};

EaseFunc GetZoomEasing()
{
    return g_pfnZoomEasing.load(std::memory_order_acquire);
}

EaseFunc FindEasingByName(const char* szName)
{
    if (!szName)
        return nullptr;
    for (const EasingCurve& curve : g_EasingCurves)
        if (TAV::EqualNoCaseAscii(curve.m_szName, szName))
            return curve.m_pfnEase;
    return nullptr;
}

EaseFunc GetEasingByIndex(int32_t nIndex)
{
    return nIndex >= 0 && nIndex < kEasingCurveCount ? g_EasingCurves[nIndex].m_pfnEase : nullptr;
}

void OnZoomEasingChanged(ORB::LuaVar& var)
{
    // The cast holds only for a string variable, so this hook must not be attached to another
    // kind.
    if (EaseFunc pfn = FindEasingByName(static_cast<ORB::LuaStr&>(var).Get().c_str()))
        g_pfnZoomEasing.store(pfn, std::memory_order_release);
}

}  // namespace GX
