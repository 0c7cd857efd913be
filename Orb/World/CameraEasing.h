// The easing curves of the cameras' timed moves and zoom, by name and by index, and the strategy camera's zoom curve.
#pragma once

#include "Tav/Core/crVecMath.h"

#include <cstdint>

namespace ORB {
class LuaVar;
}

namespace GX {

// The value at time t of a move from b by c over the duration d (seconds), each component by
// the same formula; b at t = 0 and b + c at t = d. d must not be 0.
using EaseFunc = TAV::Vec3f (*)(float t, const TAV::Vec3f& b, const TAV::Vec3f& c, float d);

struct EasingCurve {
    EaseFunc m_pfnEase;
    const char* m_szName;
};

// "Linear", "CubicIn", "CubicOut", "CubicInOut", "QuinticIn", "QuinticOut", "QuinticInOut",
// "SinIn", "SinOut", "SinInOut": the index is part of the script interface.
constexpr int32_t kEasingCurveCount = 10;
extern const EasingCurve g_EasingCurves[kEasingCurveCount];

// The first curve whose name equals szName regardless of ASCII case; null for none (or null).
EaseFunc FindEasingByName(const char* szName);
// The curve of index 0..9; null for any other index.
EaseFunc GetEasingByIndex(int32_t nIndex);

// The curve of the strategy camera's zoom transitions: Linear until
// "gx.CameraRTSZoomingScrollEasing" names another curve. Set by the script thread, read by the
// render thread.
EaseFunc GetZoomEasing();
// The variable's on-change hook: installs the curve the new text names; a text that names none
// keeps the previous curve.
void OnZoomEasingChanged(ORB::LuaVar& var);

}  // namespace GX
