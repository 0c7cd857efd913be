// The script point type: constructor, methods and metamethods, and the opener that registers the whole point library.
#include "Orb/ScriptLib/luaPoint.h"

#include <cstdio>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/ScriptServices.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaMulDiv.h"
#include "Orb/ScriptLib/luaPointGeom.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {


using TAV::nInvalidZ;
using TAV::Point;

// Gives scripts a point value held in userdata and registers it with the whole point library.
// OpenPointLib has LuaOpenValueType build the metatable and store it in the registry slot from
// which LuaNewPoint later fetches it, so the library must be opened before a point is pushed.
// LuaCheckPoint tests arguments against that slot. The methods here do not write to an argument's
// storage: they compute a local value and push a new point, or the same userdata when the value
// did not change. A z of nInvalidZ marks a 2D point, which is why HasZ is asked before z is used.
TAV::Point* LuaNewPoint(lua_State* L)
{
    auto* p = static_cast<Point*>(lua_newuserdata(L, sizeof(Point)));
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefPoint);
    lua_setmetatable(L, -2);
    return p;
}

// Looks the value up by the metatable in the point's registry slot, so userdata of another type
// counts as a non-point. With bRaise the null return cannot happen, because luaL_argerror does not
// come back; without it the caller must test the pointer.
TAV::Point* LuaCheckPoint(lua_State* L, int nIndex, bool bRaise)
{
    auto* p = static_cast<Point*>(LuaToRefUserdata(nIndex, L, nLuaRefPoint));
    if (!p && bRaise)
        luaL_argerror(L, nIndex, "'point' expected");
    return p;
}

int LuaReturnSamePoint(lua_State* L, const TAV::Point& pt, int nIndex)
{
    // The lookup does not raise, so any value may stand at nIndex; a non-point simply leads to a
    // new point.
    const Point* p = LuaCheckPoint(L, nIndex, false);
    if (p && *p == pt)
        lua_pushvalue(L, nIndex);
    else
        *LuaNewPoint(L) = pt;
    return 1;
}

// Compares the first coordinate that differs, so (1, 9) comes before (2, 0) and y matters only
// where x is equal.
bool PointLess(const TAV::Point& a, const TAV::Point& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

namespace {

Point& Check(lua_State* L, int nIndex)
{
    // Dereferencing is sound only because bRaise is true. The reference points into the userdata,
    // which stays alive while it is on the stack.
    return *LuaCheckPoint(L, nIndex, true);
}

int32_t PointCheckInt(lua_State* L, int nIndex)
{
    // Where lua_Integer is wider than 32 bits, the cast keeps the low 32 bits instead of raising
    // an error.
    return int32_t(luaL_checkinteger(L, nIndex));
}

// Pushes v as a number; an unsigned value keeps its low 32 bits.
int PushU32(lua_State* L, uint64_t v)
{
    // From 2147483648 upwards the script sees a negative number: 2500000000 is pushed as
    // -1794967296.
    lua_pushinteger(L, int32_t(uint32_t(v)));
    return 1;
}

int l_x(lua_State* L)
{
    lua_pushinteger(L, Check(L, 1).x);
    return 1;
}

int l_y(lua_State* L)
{
    lua_pushinteger(L, Check(L, 1).y);
    return 1;
}

int l_z(lua_State* L)
{
    // A 2D point gives nil, so scripts never see the nInvalidZ marker through this method.
    const Point& p = Check(L, 1);
    if (p.HasZ())
        lua_pushinteger(L, p.z);
    else
        lua_pushnil(L);
    return 1;
}

int l_xy(lua_State* L)
{
    const Point& p = Check(L, 1);
    lua_pushinteger(L, p.x);
    lua_pushinteger(L, p.y);
    return 2;
}

int l_xyz(lua_State* L)
{
    const Point& p = Check(L, 1);
    lua_pushinteger(L, p.x);
    lua_pushinteger(L, p.y);
    // The number of results depends on the point: two without a z, three with one.
    if (!p.HasZ())
        return 2;
    lua_pushinteger(L, p.z);
    return 3;
}

// SetX .. AddZ: the coordinate member, whether the value replaces or adds, the reported name.
template <int32_t Point::*pCoord, bool bAdd>
int SetOrAdd(lua_State* L, const char* szName)
{
    Point* p = nullptr;
    int32_t v = 0;
    LuaArgs args = ReadLuaArgs<Point*, int>(L, p, v);
    if (args.m_szError)
        return LuaFail(L, szName, args.m_szError, LuaNeutral::Nil);
    // Works on a copy, because other script variables may hold the same userdata. AddX(5) on (1,
    // 2) returns (6, 2) and leaves the original at (1, 2); SetX(1) on it returns the original
    // itself.
    Point r = *p;
    r.*pCoord = bAdd ? Point::WrapAdd(r.*pCoord, v) : v;
    return LuaReturnSamePoint(L, r, 1);
}

int l_SetX(lua_State* L) { return SetOrAdd<&Point::x, false>(L, "ORB::lua_PointSetX"); }
int l_SetY(lua_State* L) { return SetOrAdd<&Point::y, false>(L, "ORB::lua_PointSetY"); }
int l_SetZ(lua_State* L) { return SetOrAdd<&Point::z, false>(L, "ORB::lua_PointSetZ"); }
int l_AddX(lua_State* L) { return SetOrAdd<&Point::x, true>(L, "ORB::lua_PointAddX"); }
int l_AddY(lua_State* L) { return SetOrAdd<&Point::y, true>(L, "ORB::lua_PointAddY"); }
int l_AddZ(lua_State* L) { return SetOrAdd<&Point::z, true>(L, "ORB::lua_PointAddZ"); }

int l_SetTerrainZ(lua_State* L)
{
    Point p;
    int32_t nOffset = 0;
    // Only the point is required; a missing offset stays 0.
    LuaArgs args = ReadLuaArgsOpt<Point, int>(L, 1, p, nOffset);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_PointSetTerrainZ", args.m_szError, LuaNeutral::Nil);
    const int32_t nHeight = GetScriptServices().WorldQueries().GetSurfaceZ(p.x, p.y);
    // The old z plays no part. A surface height of 1200 with an offset of 50 gives z 1250, whether
    // or not the point had a z before.
    p.z = Point::WrapAdd(nHeight, nOffset);
    return LuaReturnSamePoint(L, p, 1);
}

int l_IsValid(lua_State* L)
{
    const Point& p = Check(L, 1);
    lua_pushboolean(L, p.x != INT32_MIN && p.y != INT32_MIN && p.z != INT32_MIN);
    return 1;
}

int l_IsValidZ(lua_State* L)
{
    lua_pushboolean(L, Check(L, 1).HasZ());
    return 1;
}

int l_SetInvalidZ(lua_State* L)
{
    const Point& p = Check(L, 1);
    if (!p.HasZ()) {
        lua_pushvalue(L, lua_gettop(L));
        return 1;
    }
    *LuaNewPoint(L) = Point(p.x, p.y);
    return 1;
}

int l_Len(lua_State* L) { return PushU32(L, Point::Length(Check(L, 1))); }
int l_Len2D(lua_State* L) { return PushU32(L, Point::Length2D(Check(L, 1))); }

int l_Len2(lua_State* L)
{
    const uint64_t l2 = Point::Length2(Check(L, 1));
    // The square must fit a signed 32-bit script number. A length of 50000 squares to 2500000000,
    // above 2147483647, so the script gets false in place of a number.
    if (l2 > uint64_t(INT32_MAX)) {
        return LuaFail(L, "ORB::lua_PointLen2", "l2 <= ~(1<<31)", LuaNeutral::False);
    }
    return PushU32(L, l2);
}

int l_Len2D2(lua_State* L)
{
    const uint64_t l2 = Point::Length2D2(Check(L, 1));
    // Unlike Len2, this reports and then still returns the low 32 bits: (50000, 50000) gives
    // 5000000000, pushed as 705032704. LuaNeutral::Nothing keeps the report from adding a result
    // of its own.
    if (l2 > uint64_t(INT32_MAX))
        LuaFail(L, "ORB::lua_PointLen2D2", "l2D2 <= ~(1<<31)", LuaNeutral::Nothing);
    return PushU32(L, l2);
}

// Both checks are arguments of one call, and C++ leaves their order open, so with two bad
// arguments either may be the one named in the error.
int l_Dist(lua_State* L) { return PushU32(L, Point::Dist(Check(L, 1), Check(L, 2))); }
int l_Dist2(lua_State* L) { return PushU32(L, Point::Dist2(Check(L, 1), Check(L, 2))); }
int l_Dist2D(lua_State* L) { return PushU32(L, Point::Dist2D(Check(L, 1), Check(L, 2))); }

int l_Dist2D2(lua_State* L)
{
    const uint64_t d2 = Point::Dist2D2(Check(L, 1), Check(L, 2));
    if (d2 > uint64_t(INT32_MAX))
        LuaFail(L, "ORB::lua_PointDist2D2", "d2 <= INT_MAX", LuaNeutral::Nothing);
    return PushU32(L, d2);
}

bool Inside2D(const TAV::Box& b, const Point& p)
{
    // Half-open on both axes: with min 0 and max 10, a coordinate of 0 is inside and 10 is
    // outside, so boxes that share an edge do not both claim a point on it.
    return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y;
}

int l_InBox(lua_State* L)
{
    const Point& p = Check(L, 1);
    const TAV::Box& b = *LuaCheckBox(L, 2, true);
    const bool bBox3D = b.HasZ();
    // Point and box must agree on having a z. Both argument errors unwind, so past them the box's
    // z range is compared only with a real z.
    if (p.HasZ() && !bBox3D)
        luaL_argerror(L, 2, "3D 'box' expected instead of 2D 'box'");
    if (!p.HasZ() && bBox3D)
        luaL_argerror(L, 2, "2D 'box' expected instead of 3D 'box'");
    bool bInside = Inside2D(b, p);
    if (bBox3D)
        bInside = bInside && b.min.z <= p.z && p.z < b.max.z;
    return LuaPushBool(L, bInside);
}

int l_InBox2D(lua_State* L)
{
    const Point& p = Check(L, 1);
    return LuaPushBool(L, Inside2D(*LuaCheckBox(L, 2, true), p));
}

int l_Equal2D(lua_State* L)
{
    const Point& a = Check(L, 1);
    const Point& b = Check(L, 2);
    return LuaPushBool(L, a.x == b.x && a.y == b.y);
}

int32_t LerpCoord(int32_t a, int32_t b, int32_t t, int32_t nRange)
{
    // The product of two 32-bit values fits 64 bits, so only the difference can wrap. Division
    // truncates toward zero: from 10 to 20 at 1 of 3 gives 13, from 20 to 10 gives 17. The caller
    // must rule out nRange 0.
    const int64_t d = int64_t(Point::WrapSub(b, a)) * t / nRange;
    return Point::WrapAdd(a, int32_t(uint32_t(uint64_t(d))));
}

int l_Lerp(lua_State* L)
{
    Point* a = nullptr;
    Point* b = nullptr;
    int32_t t = 0, nRange = 0;
    LuaArgs args = ReadLuaArgs<Point*, Point*, int, int>(L, a, b, t, nRange);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_Lerp", args.m_szError, LuaNeutral::Nil);
    // Tested before the zero range, so t 0 with range 0 gives the first point. Both ends return
    // the argument itself, exact and without an allocation.
    if (t == 0) {
        lua_pushvalue(L, 1);
        return 1;
    }
    // A zero range has no point between the ends: the far end is the only sound answer.
    if (t == nRange || nRange == 0) {
        lua_pushvalue(L, 2);
        return 1;
    }
    Point* r = LuaNewPoint(L);
    r->x = LerpCoord(a->x, b->x, t, nRange);
    r->y = LerpCoord(a->y, b->y, t, nRange);
    // One end without a z makes the result 2D, since there is no height to blend with.
    r->z = a->HasZ() && b->HasZ() ? LerpCoord(a->z, b->z, t, nRange) : nInvalidZ;
    return 1;
}

// The same-value rule of the binary operators: a first, then b.
int ReturnSameOf2(lua_State* L, const Point& r, const Point& a, const Point& b)
{
    // Relies on the operands standing in slots 1 and 2, as Lua passes them to a binary metamethod.
    if (r == a)
        lua_pushvalue(L, 1);
    else if (r == b)
        lua_pushvalue(L, 2);
    else
        *LuaNewPoint(L) = r;
    return 1;
}

int l_add(lua_State* L)
{
    const Point& a = Check(L, 1);
    const Point& b = Check(L, 2);
    return ReturnSameOf2(L, a + b, a, b);
}

int l_sub(lua_State* L)
{
    const Point& a = Check(L, 1);
    const Point& b = Check(L, 2);
    return ReturnSameOf2(L, a - b, a, b);
}

int l_mul(lua_State* L)
{
    // Lua calls __mul with the operands as written, so both p * 2 and 2 * p arrive here. Anything
    // but userdata in slot 1 means the point must be in slot 2.
    const int nPoint = lua_type(L, 1) == LUA_TUSERDATA ? 1 : 2;
    Point* p = nullptr;
    int32_t n = 0;
    if (nPoint == 1) {
        p = &Check(L, 1);
        n = PointCheckInt(L, 2);
    } else {
        n = PointCheckInt(L, 1);
        p = &Check(L, 2);
    }
    if (n == 1) {
        lua_pushvalue(L, nPoint);
        return 1;
    }
    *LuaNewPoint(L) = *p * n;
    return 1;
}

int l_div(lua_State* L)
{
    const Point& p = Check(L, 1);
    const int32_t n = PointCheckInt(L, 2);
    if (n == 1) {
        lua_pushvalue(L, 1);
        return 1;
    }
    // The division by -1 wraps INT_MIN to itself instead of trapping.
    *LuaNewPoint(L) = p / n;
    return 1;
}

int32_t Rem(int32_t a, int32_t n)
{
    // INT_MIN % -1 traps on x86; every remainder by -1 is 0.
    return n == -1 ? 0 : a % n;
}

int l_mod(lua_State* L)
{
    // The remainder takes the sign of the coordinate, as in C++: -7 by 5 gives -2, where Lua's own
    // % on numbers gives 3.
    const Point p = Check(L, 1);
    const int32_t n = PointCheckInt(L, 2);
    Point* r = LuaNewPoint(L);
    // A zero divisor would be undefined behaviour in Rem, so it is answered here with a zero
    // point.
    if (n == 0) {
        *r = Point(0, 0);
        return 1;
    }
    *r = Point(Rem(p.x, n), Rem(p.y, n), p.HasZ() ? Rem(p.z, n) : nInvalidZ);
    return 1;
}

int l_eq(lua_State* L)
{
    // Lua calls __eq only for two userdata, so comparing a point with nil or a number is false
    // without coming here.
    return LuaPushBool(L, Check(L, 1) == Check(L, 2));
}

int l_lt(lua_State* L)
{
    // Lua turns a > b into b < a, so this one function serves both operators.
    return LuaPushBool(L, PointLess(Check(L, 1), Check(L, 2)));
}

int l_tostring(lua_State* L)
{
    const Point& p = Check(L, 1);
    if (p.HasZ())
        lua_pushfstring(L, "(%d, %d, %d)", p.x, p.y, p.z);
    else
        lua_pushfstring(L, "(%d, %d)", p.x, p.y);
    return 1;
}

int l_unm(lua_State* L)
{
    *LuaNewPoint(L) = Point::Negate(Check(L, 1));
    return 1;
}

// Methods and metamethods share one table because the metatable is its own __index. The null pair
// ends the list for luaL_register.
const luaL_Reg s_PointMethods[] = {
    {"x", l_x},
    {"y", l_y},
    {"z", l_z},
    {"xy", l_xy},
    {"xyz", l_xyz},
    {"SetX", l_SetX},
    {"SetY", l_SetY},
    {"SetZ", l_SetZ},
    {"AddX", l_AddX},
    {"AddY", l_AddY},
    {"AddZ", l_AddZ},
    {"SetTerrainZ", l_SetTerrainZ},
    {"IsValid", l_IsValid},
    {"IsValidZ", l_IsValidZ},
    {"SetInvalidZ", l_SetInvalidZ},
    {"Len", l_Len},
    {"Len2D", l_Len2D},
    {"Len2", l_Len2},
    {"Len2D2", l_Len2D2},
    {"Dist", l_Dist},
    {"Dist2", l_Dist2},
    {"Dist2D", l_Dist2D},
    {"Dist2D2", l_Dist2D2},
    {"InBox", l_InBox},
    {"InBox2D", l_InBox2D},
    {"Equal2D", l_Equal2D},
    {"Lerp", l_Lerp},
    {"__add", l_add},
    {"__sub", l_sub},
    {"__mul", l_mul},
    {"__div", l_div},
    {"__mod", l_mod},
    {"__eq", l_eq},
    {"__lt", l_lt},
    {"__tostring", l_tostring},
    {"__unm", l_unm},
    {nullptr, nullptr}};

// Plain entries read the Lua stack themselves; the LuaBind entries wrap typed C++ functions such
// as PointDot, with a report name and a fallback result.
const luaL_Reg s_PointLib[] = {
    {"point", l_point},
    {"AveragePoint", l_AveragePoint},
    {"AveragePoint2D", l_AveragePoint2D},
    {"Normalize", l_Normalize},
    {"SetLen", l_SetLen},
    {"SetLen2D", l_SetLen2D},
    {"ScalePoint", l_ScalePoint},
    {"Shorten", l_Shorten},
    {"Lengthen", l_Lengthen},
    {"LimitLen", l_LimitLen},
    {"Rotate", l_Rotate},
    {"RotatePrecise", l_RotatePrecise},
    LuaBind<"RotateAxis", PointRotateAxis, "ORB::lua_PointRotateAxis", PushZeroPoint>,
    {"RotateRadius", l_RotateRadius},
    LuaBind<"RotateXYZ", PointRotateXYZ, "ORB::lua_PointRotateXYZ", PushZeroPoint>,
    {"CalcOrientation", l_CalcOrientation},
    {"CalcSignedAngleBetween", l_CalcSignedAngleBetween},
    {"CalcAngleBetween", l_CalcAngleBetween},
    {"IsPoint", l_IsPoint},
    {"IsInsideTriangle", l_IsInsideTriangle},
    LuaBind<"Dot", PointDot, "ORB::lua_Dot", LuaNeutral::Zero>,
    LuaBind<"Dot2D", PointDot2D, "ORB::lua_Dot2D", LuaNeutral::Zero>,
    LuaBind<"Cross", PointCross, "ORB::lua_Cross", PushZeroPoint>,
    LuaBind<"Cross2D", PointCross2D, "ORB::lua_Cross2D", LuaNeutral::Zero>,
    {"ClampPoint", l_ClampPoint},
    LuaBind<"NormalVector2D", PointNormalVector2D, "ORB::lua_NormalVector2D", LuaNeutral::Nil>,
    {"MulDivTrunc", l_MulDivTrunc},
    {"MulDivRound", l_MulDivRound},
    {"MulDivAdd", l_MulDivAdd},
    {"atan2", l_atan2},
    LuaBind<"GetAxisAngle", PointAxisAngle, "ORB::lua_GetAxisAngle", LuaNeutral::Nil>,
    {"GetAngle", l_GetAngle},
    {"InvalidPos", l_InvalidPos},
    LuaBind<"CameraLerp", CameraLerp, "ORB::lua_CameraLerp", LuaNeutral::Nil>,
    {"IsCloser", l_IsCloser},
    {"IsCloser2D", l_IsCloser2D},
    {"IsSmaller", l_IsSmaller},
    {"IsSmaller2D", l_IsSmaller2D},
    {nullptr, nullptr}};

}  // namespace

int l_point(lua_State* L)
{
    const int32_t x = PointCheckInt(L, 1);
    const int32_t y = PointCheckInt(L, 2);
    int32_t z = nInvalidZ;
    // An explicit nil counts as a missing z, so point(1, 2, nil) is 2D, while point(1, 2, 0) has a
    // height of 0.
    if (lua_gettop(L) >= 3 && !lua_isnil(L, 3))
        z = PointCheckInt(L, 3);
    *LuaNewPoint(L) = Point(x, y, z);
    return 1;
}

int l_IsPoint(lua_State* L)
{
    // Never raises for a value of another type; the answer is then false.
    return LuaPushBool(L, LuaCheckPoint(L, 1, false) != nullptr);
}

int l_InvalidPos(lua_State* L)
{
    *LuaNewPoint(L) = TAV::ptInvalidPos;
    return 1;
}

void LuaOpenValueType(lua_State* L, int nSlot, const luaL_Reg* pMethods, const luaL_Reg* pGlobals)
{
    lua_newtable(L);
    // The copy is for the registry slot, and T itself stays below it. The next copy becomes
    // T.__index, which lets p:x() find its method, and lua_setfield pops it, so luaL_register
    // finds T on top.
    lua_pushvalue(L, -1);
    LuaSetRegistrySlot(L, nSlot);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, pMethods);
    LuaRegisterGlobals(L, pGlobals);
}

void OpenPointLib(lua_State* L)
{
    LuaOpenValueType(L, nLuaRefPoint, s_PointMethods, s_PointLib);
    LuaSetConst(L, "InvalidZ", nInvalidZ, "const");
    // Removes the metatable that LuaOpenValueType left on the stack; the registry slot keeps it
    // alive.
    lua_pop(L, 1);
}

}  // namespace ORB
