// Base utilities for interpolation: numbers, points and boxes over time, easing curves, and Hermite and Catmull-Rom curves.
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaBase_Local.h"
#include "Tav/Core/crEasing.h"
#include "lua.h"

namespace ORB {

namespace {

using TAV::Point;

int32_t WrapAdd(int32_t a, int32_t b)
{
    return Point::WrapAdd(a, b);
}

// a + MulDiv(t, b - a, T), the difference wrapping in 32 bits; T >= 1.
int32_t LerpRounded(int32_t a, int32_t b, int32_t t, int32_t T)
{
    // The difference and the sum wrap instead of overflowing, which would be undefined for signed
    // integers when a and b lie far apart.
    return WrapAdd(a, TAV::MulDiv(t, Point::WrapSub(b, a), T));
}

// The point's z rule: truncated, not rounded, and only between two 3-D values.
int32_t LerpZ(int32_t a, int32_t b, bool bBothZ, int32_t t, int32_t T)
{
    if (!bBothZ)
        return TAV::nInvalidZ;
    // The product is formed in 64 bits and the division drops the fraction toward zero: halfway
    // from 100 to 107 is 103, but halfway from 107 to 100 is 104. A t outside 0 to T is not
    // clamped and runs past the ends.
    return WrapAdd(a, int32_t((int64_t(b) - a) * t / T));
}

Point LerpPoint(const Point& p, const Point& q, int32_t t, int32_t T)
{
    return {LerpRounded(p.x, q.x, t, T), LerpRounded(p.y, q.y, t, T), LerpZ(p.z, q.z, p.HasZ() && q.HasZ(), t, T)};
}

int InterpolateNumbers(lua_State* L, const char* szLabel)
{
    int32_t a = 0, b = 0, t = 0, T = 0;
    LuaArgs args = ReadLuaArgs<int, int, int, int>(L, a, b, t, T);
    if (args.m_szError) {
        // The failure is reported without a result of its own; the number pushed next is whatever
        // a holds by then, so the script still gets a number.
        LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
        return LuaPushInt(L, a);
    }
    return LuaPushInt(L, T < 1 ? b : LerpRounded(a, b, t, T));
}

int InterpolatePoints(lua_State* L, const char* szLabel)
{
    Point p, q;
    int32_t t = 0, T = 0;
    LuaArgs args = ReadLuaArgs<Point, Point, int, int>(L, p, q, t, T);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // A duration below 1 jumps to the end, which also avoids dividing by zero. In that case q
    // keeps its own z even if p has none.
    return LuaReturnPoint(L, T < 1 ? q : LerpPoint(p, q, t, T));
}

int InterpolateBoxes(lua_State* L, const char* szLabel)
{
    TAV::Box* pA = nullptr;
    TAV::Box* pB = nullptr;
    int32_t t = 0, T = 0;
    LuaArgs args = ReadLuaArgs<TAV::Box*, TAV::Box*, int, int>(L, pA, pB, t, T);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (T < 1)
        return LuaReturnBox(L, *pB);
    // Decided once for both corners, so the result has either two interpolated z values or two
    // invalid ones.
    const bool bBothZ = pA->HasZ() && pB->HasZ();
    TAV::Box box;
    box.min = {LerpRounded(pA->min.x, pB->min.x, t, T), LerpRounded(pA->min.y, pB->min.y, t, T),
               LerpZ(pA->min.z, pB->min.z, bBothZ, t, T)};
    box.max = {LerpRounded(pA->max.x, pB->max.x, t, T), LerpRounded(pA->max.y, pB->max.y, t, T),
               LerpZ(pA->max.z, pB->max.z, bBothZ, t, T)};
    return LuaReturnBox(L, box);
}

int HermiteInt(lua_State* L, const char* szLabel)
{
    int32_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, t = 0, T = 0;
    LuaArgs args = ReadLuaArgs<int, int, int, int, int, int>(L, a1, a2, a3, a4, t, T);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // Every step divides by T; below 1 the curve's value at t = T stands in.
    if (T < 1)
        return LuaPushInt(L, a3);
    // Unsigned arithmetic makes overflow wrap. The sum below is twice the result: with a1 = 10, a3
    // = 30, both other values 0 and t = T = 100, d is -20, q 100, r1 -100, r2 -60 and r3 0, so the
    // sum is 60 and the result 30.
    const uint32_t d = uint32_t(a1) - uint32_t(a3);
    const int32_t q = TAV::MulDiv(t, t, T);
    const int32_t r1 = TAV::MulDiv(q, int32_t(uint32_t(a2) + 5 * d + uint32_t(a4)), T);
    const int32_t r2 = TAV::MulDiv(q, int32_t(uint32_t(a4) + 3 * d), T);
    const int32_t r3 = TAV::MulDiv(t, a2, T);
    const uint32_t uSum = 2 * uint32_t(a1) + uint32_t(r3) - uint32_t(r1) + uint32_t(r2);
    // Made signed again before halving, so that a negative sum stays negative.
    return LuaPushInt(L, int32_t(uSum) / 2);
}

}  // namespace

int l_EaseCoeff(lua_State* L)
{
    // No report: scripts always pass three integers, anything else reads as 0.
    const int32_t nKind = lua_tointeger(L, 1);
    const int32_t t = lua_tointeger(L, 2);
    const int32_t T = lua_tointeger(L, 3);
    // CalcEasing takes the duration before the time, the reverse of the script's order.
    return LuaPushInt(L, TAV::CalcEasing(uint32_t(nKind), T, t));
}

// The first argument alone picks the form, and the chosen reader then checks the rest. A numeric
// string counts as a number; a first argument of another kind returns nothing, without a report.
int l_Interpolate(lua_State* L, const char* szLabel)
{
    if (lua_isnumber(L, 1))
        return InterpolateNumbers(L, szLabel);
    if (LuaToRefUserdata(1, L, nLuaRefPoint))
        return InterpolatePoints(L, szLabel);
    if (LuaToRefUserdata(1, L, nLuaRefBox))
        return InterpolateBoxes(L, szLabel);
    return 0;
}

int l_HermiteSpline(lua_State* L, const char* szLabel)
{
    // Userdata selects the point form, worked in floating-point metres; anything else is read as
    // six integers.
    if (!lua_isuserdata(L, 1))
        return HermiteInt(L, szLabel);
    Point a[4];
    float t = 0, T = 0;
    if (const char* szErr = ReadSplineArgs(L, a, 4, t, T, lua_gettop(L)))
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    const TAV::Vec3f v = TAV::Hermite(ToMetres(a[0]), ToMetres(a[1]), ToMetres(a[2]), ToMetres(a[3]), t / T);
    return LuaReturnPoint(L, FromMetres(v));
}

// The curve runs from a1 at v = 0 to a2 at v = 1; a0 and a3 only shape its direction at those
// ends.
TAV::Point CatmullRomSpline(Point a0, Point a1, Point a2, Point a3, float t, std::optional<float> T)
{
    // Without T the time counts in 65536ths, so t = 32768 lies halfway.
    const float v = t / T.value_or(65536.0f);
    const TAV::Vec3f p0 = ToMetres(a0), p1 = ToMetres(a1), p2 = ToMetres(a2), p3 = ToMetres(a3);
    // Evaluated in this nesting: the float results, and so the centimetres, depend on it.
    const TAV::Vec3f r =
        (((p3 - p2 * 3.0f + p1 * 3.0f - p0) * v + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3)) * v + (p2 - p0)) *
            (v / 2.0f) +
        p1;
    return FromMetres(r);
}

}  // namespace ORB
