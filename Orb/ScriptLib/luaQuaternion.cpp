// The script quaternion type: a single-precision rotation (w, x, y, z) with its methods, getter and opener.
#include "Orb/ScriptLib/luaQuaternion.h"

#include <cmath>
#include <cstring>

#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRandom.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::Point;
using TAV::Quat;

// Gives scripts rotations as userdata of four floats, w first. The functions copy their operands
// out of the userdata, compute on the copies and push new values, so these operations leave an
// existing quaternion unchanged. Reading an argument yields null on success and a reason on
// failure, so a negated call means that the value was read. Angles and dot products reach scripts
// as integers, with 4096 standing for a dot product of 1. OpenQuaternionLib has to run first,
// because pushing a value takes its metatable from the registry.
const char* LuaGetQuaternionValue(int nIndex, lua_State* L, TAV::Quat& qOut)
{
    const void* p = LuaToRefUserdata(nIndex, L, nLuaRefQuaternion);
    if (!p)
        return g_szLuaArgMismatch;
    std::memcpy(&qOut, p, sizeof(Quat));
    return nullptr;
}

void LuaPushQuaternion(lua_State* L, const TAV::Quat& q)
{
    static_assert(sizeof(Quat) == 16, "quaternion userdata is four floats");
    void* p = lua_newuserdata(L, sizeof(Quat));
    std::memcpy(p, &q, sizeof(Quat));
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefQuaternion);
    lua_setmetatable(L, -2);
}

namespace {

constexpr Quat kIdentity{{1.0f, 0.0f, 0.0f, 0.0f}};

Quat QuatCheck(lua_State* L, int nIndex)
{
    Quat q;
    if (!LuaGetQuaternionValue(nIndex, L, q))
        return q;
    // Raises the script error and does not come back; its declaration does not say so.
    luaL_argerror(L, nIndex, "'quaternion' expected");
    return kIdentity;
}

// Scaled to unit length unless the squared length is within 1e-6 of 1; the zero quaternion,
// which has no direction, becomes the identity.
Quat NormalizeComponents(float w, float x, float y, float z)
{
    const float s = w * w + x * x + y * y + z * z;
    if (s == 0.0f)
        return kIdentity;
    if (s < 0.999999f || s > 1.000001f) {
        // For (0, 0, 0, 2) the squared length is 4 and f is 0.5, which gives (0, 0, 0, 1).
        const float f = 1.0f / std::sqrt(s);
        return {{w * f, x * f, y * f, z * f}};
    }
    return {{w, x, y, z}};
}

float Dot4(const Quat& a, const Quat& b)
{
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3];
}

// Both sides are normalized first, so the result lies between -4096 and 4096 whatever lengths the
// operands had.
int32_t RoundedDot(const Quat& a, const Quat& b)
{
    return TAV::RoundToInt(4096.0f * Dot4(TAV::NormalizeQuat(a), TAV::NormalizeQuat(b)));
}

// The Hamilton product a·b, components in the order w, x, y, z.
Quat Product(const Quat& qa, const Quat& qb)
{
    const float aw = qa.v[0], ax = qa.v[1], ay = qa.v[2], az = qa.v[3];
    const float bw = qb.v[0], bx = qb.v[1], by = qb.v[2], bz = qb.v[3];
    return {{aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
             aw * by + ay * bw + az * bx - ax * bz, aw * bz + az * bw + ax * by - ay * bx}};
}

// A missing or non-numeric argument counts as 0, while a string that reads as a number is
// accepted.
int32_t ToInt(lua_State* L, int nIndex)
{
    return lua_isnumber(L, nIndex) ? int32_t(lua_tointeger(L, nIndex)) : 0;
}

int l_quaternion(lua_State* L)
{
    // Four arguments are whole-number components of which only the ratio matters: (1, 1, 1, 1) is
    // stored as 0.5 each. With fewer, they are read as an axis and an angle.
    if (lua_gettop(L) >= 4) {
        LuaPushQuaternion(L, NormalizeComponents(float(ToInt(L, 1)), float(ToInt(L, 2)), float(ToInt(L, 3)),
                                                 float(ToInt(L, 4))));
        return 1;
    }
    const Point* pAxis = LuaCheckPoint(L, 1, false);
    // Without a point as first argument the rotation is about the z axis.
    const Point axis = pAxis ? *pAxis : Point(0, 0, 4096);
    Quat q;
    TAV::AxisAngleToQuat(ToInt(L, 2), q, axis);
    LuaPushQuaternion(L, q);
    return 1;
}

int l_IsQuaternion(lua_State* L)
{
    Quat q;
    lua_pushboolean(L, LuaGetQuaternionValue(1, L, q) == nullptr);
    return 1;
}

int l_RandRotation(lua_State* L)
{
    float f[4] = {};
    // With no generator the four components are 0, and NormalizeComponents turns them into the
    // identity.
    for (float& c : f)
        c = TAV::g_pRandom ? float(TAV::g_pRandom->Random()) * (1.0f / 2147483648.0f) : 0.0f;
    LuaPushQuaternion(L, NormalizeComponents(f[0], f[1], f[2], f[3]));
    return 1;
}

int l_Norm(lua_State* L)
{
    LuaPushQuaternion(L, TAV::NormalizeQuat(QuatCheck(L, 1)));
    return 1;
}

int l_Inv(lua_State* L)
{
    const Quat q = QuatCheck(L, 1);
    // Negating x, y and z reverses the rotation. This equals the inverse for unit length; any
    // other length is kept as it is.
    LuaPushQuaternion(L, {{q.v[0], -q.v[1], -q.v[2], -q.v[3]}});
    return 1;
}

int l_GetAxisAngle(lua_State* L)
{
    Point axis;
    int32_t nAngle = 0;
    TAV::QuatToAxisAngle(TAV::NormalizeQuat(QuatCheck(L, 1)), axis, nAngle);
    *LuaNewPoint(L) = axis;
    lua_pushinteger(L, nAngle);
    return 2;
}

int l_Dot(lua_State* L)
{
    // Read in a statement of its own so that a bad first argument is reported before a bad second
    // one; C++ leaves the evaluation order of function arguments open.
    const Quat a = QuatCheck(L, 1);
    lua_pushinteger(L, RoundedDot(a, QuatCheck(L, 2)));
    return 1;
}

// Tries the second operand as a quaternion and then as a point, so one operator both combines
// rotations and rotates points. The operands are normalized first, so their lengths do not scale
// the result.
int l_quatMul(lua_State* L)
{
    const Quat q = TAV::NormalizeQuat(QuatCheck(L, 1));
    Quat other;
    if (!LuaGetQuaternionValue(2, L, other)) {
        LuaPushQuaternion(L, Product(q, TAV::NormalizeQuat(other)));
        return 1;
    }
    const Point* p = LuaCheckPoint(L, 2, false);
    if (!p)
        luaL_argerror(L, 2, "'quaternion' or 'point' expected");
    Point r;
    TAV::RotatePointByQuat(r, *p, q);
    *LuaNewPoint(L) = r;
    return 1;
}

int l_quatEq(lua_State* L)
{
    const Quat a = QuatCheck(L, 1);
    const int32_t n = RoundedDot(a, QuatCheck(L, 2));
    // q and -q are the same rotation, so both signs count as equal. Rounding adds a tolerance: a
    // dot product of 0.9999 gives 4095.59 and passes as 4096, while 0.9998 gives 4095.18 and does
    // not.
    lua_pushboolean(L, n == 4096 || n == -4096);
    return 1;
}

int l_quatToString(lua_State* L)
{
    Point axis;
    int32_t nAngle = 0;
    TAV::QuatToAxisAngle(TAV::NormalizeQuat(QuatCheck(L, 1)), axis, nAngle);
    char sz[256];
    std::snprintf(sz, sizeof(sz), "(%d, %d, %d) %d", axis.x, axis.y, axis.z, nAngle);
    lua_pushstring(L, sz);
    return 1;
}

const luaL_Reg s_QuaternionMethods[] = {
    {"Norm", l_Norm},
    {"Inv", l_Inv},
    {"GetAxisAngle", l_GetAxisAngle},
    {"Dot", l_Dot},
    {"__mul", l_quatMul},
    {"__eq", l_quatEq},
    {"__tostring", l_quatToString},
    {"__unm", l_Inv},
    {nullptr, nullptr}};

const luaL_Reg s_QuaternionLib[] = {
    {"quaternion", l_quaternion},
    {"IsQuaternion", l_IsQuaternion},
    {"RandRotation", l_RandRotation},
    {nullptr, nullptr}};

}  // namespace

void OpenQuaternionLib(lua_State* L)
{
    LuaOpenValueType(L, nLuaRefQuaternion, s_QuaternionMethods, s_QuaternionLib);
    // Drops the one value that LuaOpenValueType leaves, so the stack ends as it began.
    lua_pop(L, 1);
}

}  // namespace ORB
