// The scaled-arithmetic script functions MulDivTrunc, MulDivRound and MulDivAdd, and the camera interpolation CameraLerp.
#include "Orb/ScriptLib/luaMulDiv.h"

#include <cmath>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaBase_Local.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crVecMath.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::Box;
using TAV::nInvalidZ;
using TAV::Point;

namespace {

const char s_szDivByZero[] = "MulDiv: division by zero";

// The value argument of the MulDiv functions: a number (or numeric string), a point or a box.
struct MulDivValue {
    Point* pPoint = nullptr;
    Box* pBox = nullptr;
    int32_t nNumber = 0;
};

MulDivValue CheckValue(lua_State* L)
{
    MulDivValue v;
    if (lua_isnumber(L, 1))
        v.nNumber = int32_t(lua_tointeger(L, 1));
    else if (!(v.pPoint = LuaCheckPoint(L, 1, false)) && !(v.pBox = LuaCheckBox(L, 1, false)))
        luaL_argerror(L, 1, "MulDiv: number, point or box expected");
    return v;
}

int32_t CheckInt(lua_State* L, int nIndex)
{
    return int32_t(luaL_checkinteger(L, nIndex));
}

int DivByZero(lua_State* L)
{
    LuaReportError(1, L, s_szDivByZero);
    return LuaPushInt(L, 0);
}

// Applies fn to each component in the order x, y[, z] of a point or minx, miny, maxx, maxy[,
// minz, maxz] of a box; an invalid z stays invalid (both box z when either is).
template <class Fn>
int ApplyAndPush(lua_State* L, const MulDivValue& v, Fn fn)
{
    if (v.pPoint) {
        const Point p = *v.pPoint;
        Point r;
        r.x = fn(p.x);
        r.y = fn(p.y);
        r.z = p.HasZ() ? fn(p.z) : nInvalidZ;
        *LuaNewPoint(L) = r;
    } else if (v.pBox) {
        const Box b = *v.pBox;
        Box r;
        r.min.x = fn(b.min.x);
        r.min.y = fn(b.min.y);
        r.max.x = fn(b.max.x);
        r.max.y = fn(b.max.y);
        r.min.z = r.max.z = nInvalidZ;
        if (b.HasZ()) {
            r.min.z = fn(b.min.z);
            r.max.z = fn(b.max.z);
        }
        *LuaNewBox(L) = r;
    } else {
        lua_pushinteger(L, fn(v.nNumber));
    }
    return 1;
}

// The value at 1, then the multiplier and divisor at 2 and 3 with the divisor made positive
// (both negated in 64 bits, so INT_MIN and -1 never trap); false for a zero divisor.
bool ReadMulDiv(lua_State* L, MulDivValue& v, int64_t& nMul, int64_t& nDiv)
{
    v = CheckValue(L);
    nMul = CheckInt(L, 2);
    nDiv = CheckInt(L, 3);
    if (nDiv == 0)
        return false;
    if (nDiv < 0) {
        nDiv = -nDiv;
        nMul = -nMul;
    }
    return true;
}

int32_t Low32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

}  // namespace

int l_MulDivTrunc(lua_State* L)
{
    MulDivValue v;
    int64_t nMul = 0, nDiv = 0;
    if (!ReadMulDiv(L, v, nMul, nDiv))
        return DivByZero(L);
    if (nMul == nDiv) {
        lua_pushvalue(L, 1);
        return 1;
    }
    return ApplyAndPush(L, v, [&](int32_t c) { return Low32(c * nMul / nDiv); });
}

int l_MulDivRound(lua_State* L)
{
    MulDivValue v;
    int64_t nMul = 0, nDiv = 0;
    if (!ReadMulDiv(L, v, nMul, nDiv))
        return DivByZero(L);
    uint32_t uBias = lua_type(L, 4) == LUA_TNUMBER ? uint32_t(lua_tointeger(L, 4)) : uint32_t(nDiv / 2);
    if (nMul == nDiv && uBias == 0) {
        lua_pushvalue(L, 1);
        return 1;
    }
    return ApplyAndPush(L, v, [&](int32_t c) {
        const int64_t p = c * nMul;
        const int64_t m = int64_t(uBias % uint64_t(nDiv));
        if (uBias != 0)
            uBias = TAV::BraidStep(uBias);
        return Low32(p >= 0 ? (p + m) / nDiv : (p - m) / nDiv);
    });
}

int l_MulDivAdd(lua_State* L)
{
    const int64_t a = CheckInt(L, 1);
    const int64_t b = CheckInt(L, 2);
    const int64_t c = CheckInt(L, 3);
    const int64_t d = CheckInt(L, 4);
    if (c == 0)
        return DivByZero(L);
    return LuaPushInt(L, Low32((a * b + d) / c));
}

namespace {

using TAV::Vec3f;

constexpr float kPi = 3.141592f;
constexpr float kTwoPi = 6.283184f;

float Dot(const Vec3f& a, const Vec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// v / |v| through a reciprocal square root refined by one Newton step; zero stays zero.
Vec3f Direction(const Vec3f& v)
{
    const float x = Dot(v, v) + 1.2e-38f;
    float r = 1.0f / std::sqrt(x);
    r = r * (1.5f - 0.5f * x * r * r);
    return v * r;
}

float Acos(float f)
{
    return std::acos(f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f));
}

}  // namespace

std::tuple<TAV::Point, TAV::Point> CameraLerp(Point e1, Point a1, Point e2, Point a2, int32_t nTime, int32_t nDuration,
                                               int32_t nMode, int32_t nEasing)
{
    // A zero duration has already ended.
    float t = nDuration == 0 ? 1.0f : float(nTime) / float(nDuration);
    if (nEasing == 1)
        t = (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
    else if (nEasing == 2)
        t = std::sin((t - 1.0f) * 0.5f * kPi) + 1.0f;
    else if (nEasing == 3)
        t = std::sin(t * 0.5f * kPi);
    const Vec3f E1 = ToMetres(e1), A1 = ToMetres(a1), E2 = ToMetres(e2), A2 = ToMetres(a2);
    const Vec3f A = A1 + (A2 - A1) * t;
    const Vec3f D1 = A1 - E1, D2 = A2 - E2;
    const float L1 = std::sqrt(Dot(D1, D1)), L2 = std::sqrt(Dot(D2, D2));
    const float fLen = L1 + (L2 - L1) * t;
    const Vec3f U1 = Direction(D1), U2 = Direction(D2);
    Vec3f E = A;
    if (nMode == 0) {
        E = E1 + (E2 - E1) * t;
    } else if (nMode == 1) {
        const float k = Dot(U1, U2);
        Vec3f U;
        if (k > 0.995f) {
            U = U1 + (U2 - U1) * t;
        } else {
            const float fTheta = Acos(k);
            const Vec3f V = U1 * std::sin(fTheta - t * fTheta) + U2 * std::sin(t * fTheta);
            const float fSin = std::sin(fTheta);
            U = {V.x / fSin, V.y / fSin, V.z / fSin};
        }
        E = A - U * fLen;
    } else if (nMode == 2) {
        const float p1 = Acos(U1.z), p2 = Acos(U2.z);
        const float p = p1 + (p2 - p1) * t;
        const float az1 = std::atan2(U1.y, U1.x);
        float az2 = std::atan2(U2.y, U2.x);
        if (std::fabs(az2 - kTwoPi - az1) < std::fabs(az2 - az1))
            az2 -= kTwoPi;
        const float az = az1 + (az2 - az1) * t;
        const Vec3f U{std::sin(p) * std::cos(az), std::sin(p) * std::sin(az), std::cos(p)};
        E = A - U * fLen;
    }
    return {FromMetres(E), FromMetres(A)};
}

}  // namespace ORB
