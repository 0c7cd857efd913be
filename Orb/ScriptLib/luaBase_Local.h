// Helpers shared by the topic files of the base utilities: metre conversion of points and the float-argument reader.
#pragma once
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {

// Centimetres to the metres that the float geometry works in.
inline TAV::Vec3f ToMetres(const TAV::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// Metres back to centimetres: the value × 100 + 0.1 truncated toward zero, so that a result
// just below a whole centimetre (28.999998) still gives it; out-of-range values saturate.
inline int32_t MetresToCm(float f)
{
    return TAV::TruncToIntSat(f * 100.0f + 0.1f);
}

inline TAV::Point FromMetres(const TAV::Vec3f& v)
{
    return {MetresToCm(v.x), MetresToCm(v.y), MetresToCm(v.z)};
}

// Reads points into pPoints[0..nPoints-1] from argument 1 on, then the time t and the optional
// duration T (default 65536) as floats; at least nPoints + 1 arguments. Null or the reason.
inline const char* ReadSplineArgs(lua_State* L, TAV::Point* pPoints, int nPoints, float& t, float& T, int nTop)
{
    if (nTop < nPoints + 1)
        return g_szLuaArgMismatch;
    for (int i = 0; i < nPoints; ++i)
        if (const char* szErr = LuaGetPointValue(i + 1, L, pPoints[i]))
            return szErr;
    if (const char* szErr = LuaGetFloat(nPoints + 1, L, t))
        return szErr;
    T = 65536.0f;
    if (nTop > nPoints + 1)
        return LuaGetFloat(nPoints + 2, L, T);
    return nullptr;
}

}  // namespace ORB
