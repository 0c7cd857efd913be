// Base utilities for geometry tests: the angle between vectors and the ray, segment, sphere and box intersection tests.
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaBase_Local.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

namespace ORB {

namespace {

using TAV::Point;
using TAV::Vec3f;

TAV::Spheref ToSphere(const Point& centre, int32_t nRadius)
{
    return {ToMetres(centre), float(nRadius) * 0.01f};
}

TAV::AABBf ToAABB(const TAV::Box& box)
{
    return {ToMetres(box.min), ToMetres(box.max)};
}

// The unit direction from a toward b, in metres; the zero vector when they coincide.
Vec3f DirectionTo(const Vec3f& a, const Vec3f& b)
{
    return Vec3f::Normalize(b - a);
}

bool WithinSegment(const Vec3f& from, const Vec3f& to, const Vec3f& hit)
{
    return (hit - from).Length2() <= (to - from).Length2();
}

// The ray from argument 1 toward argument 2 against the sphere of arguments 3 and 4; with
// bSegment the hit must also lie between the two points.
int RaySphere(lua_State* L, bool bSegment, const char* szBinding)
{
    Point from, to, centre;
    int32_t nRadius = 0;
    LuaArgs args = ReadLuaArgs<Point, Point, Point, int>(L, from, to, centre, nRadius);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::False);
    const Vec3f o = ToMetres(from), t = ToMetres(to);
    Vec3f hit{};
    if (TAV::IntersectRaySphere(DirectionTo(o, t), o, ToSphere(centre, nRadius), hit) < 0 ||
        (bSegment && !WithinSegment(o, t, hit)))
        return LuaPushBool(L, false);
    LuaPushBool(L, true);
    return 1 + LuaReturnPoint(L, FromMetres(hit));
}

// The ray from argument 1 toward argument 2 against the box of argument 3; the results come in
// the order each function has always given them.
int RayBox(lua_State* L, bool bSegment, const char* szBinding)
{
    Point from, to;
    TAV::Box* pBox = nullptr;
    LuaArgs args = ReadLuaArgs<Point, Point, TAV::Box*>(L, from, to, pBox);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::False);
    const Vec3f o = ToMetres(from), t = ToMetres(to);
    Vec3f hit{};
    if (TAV::IntersectRayAABB(o, DirectionTo(o, t), ToAABB(*pBox), hit) < 0 || (bSegment && !WithinSegment(o, t, hit)))
        return LuaPushBool(L, false);
    if (bSegment) {
        LuaPushBool(L, true);
        return 1 + LuaReturnPoint(L, FromMetres(hit));
    }
    LuaReturnPoint(L, FromMetres(hit));
    return 1 + LuaPushBool(L, true);
}

}  // namespace

int l_AngleBetweenVectors(lua_State* L)
{
    Point a, b;
    LuaArgs args = ReadLuaArgs<Point, Point>(L, a, b);
    const uint32_t uLen1 = args.m_szError ? 0 : Point::Length2D(a);
    const uint32_t uLen2 = args.m_szError ? 0 : Point::Length2D(b);
    if (!args.m_szError && !uLen1)
        args.m_szError = "len1";
    else if (!args.m_szError && !uLen2)
        args.m_szError = "len2";
    if (args.m_szError)
        return LuaFail(L, "ORB::l_AngleBeteenVectors", args.m_szError, LuaNeutral::Zero);
    // The dot product times 4096 exceeds 64 bits for coordinates near the ends of the range.
    const __int128 dot = __int128(int64_t(a.x) * b.x) + __int128(int64_t(a.y) * b.y);
    __int128 c = dot * 4096 / __int128(uint64_t(uLen1) * uLen2);
    c = c < -4096 ? -4096 : c > 4096 ? 4096 : c;
    return LuaPushInt(L, TAV::Acos(int32_t(c)));
}

int l_TestRaySphere(lua_State* L, const char* szLabel)
{
    Point origin, dir, centre;
    int32_t nRadius = 0;
    LuaArgs args = ReadLuaArgs<Point, Point, Point, int>(L, origin, dir, centre, nRadius);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, TAV::TestRaySphere(ToMetres(origin), ToMetres(dir), ToSphere(centre, nRadius)) >= 0);
}

int l_RayIntersectsSphere(lua_State* L, const char* szLabel)
{
    return RaySphere(L, false, szLabel);
}

int l_SegmentIntersectsSphere(lua_State* L, const char* szLabel)
{
    return RaySphere(L, true, szLabel);
}

int l_SphereTestSphere(lua_State* L, const char* szLabel)
{
    Point c1, c2;
    int32_t r1 = 0, r2 = 0;
    LuaArgs args = ReadLuaArgs<Point, int, Point, int>(L, c1, r1, c2, r2);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const float fReach = float(r1) * 0.01f + float(r2) * 0.01f;
    return LuaPushBool(L, (ToMetres(c2) - ToMetres(c1)).Length2() <= fReach * fReach + 0.001f);
}

int l_RayIntersectsAABB(lua_State* L, const char* szLabel)
{
    return RayBox(L, false, szLabel);
}

int l_SegmentIntersectsAABB(lua_State* L, const char* szLabel)
{
    return RayBox(L, true, szLabel);
}

int l_AABBTestAABB(lua_State* L, const char* szLabel)
{
    TAV::Box* pA = nullptr;
    TAV::Box* pB = nullptr;
    LuaArgs args = ReadLuaArgs<TAV::Box*, TAV::Box*>(L, pA, pB);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const TAV::Box &a = *pA, &b = *pB;
    // Inclusive on every axis: boxes that only touch overlap here.
    const bool bApart = a.min.x > b.max.x || a.max.x < b.min.x || a.min.y > b.max.y || b.min.y > a.max.y ||
                        a.min.z > b.max.z || b.min.z > a.max.z;
    return LuaPushBool(L, !bApart);
}

int l_AABBTestSphere(lua_State* L, const char* szLabel)
{
    TAV::Box* pBox = nullptr;
    Point c;
    int32_t nRadius = 0;
    LuaArgs args = ReadLuaArgs<TAV::Box*, Point, int>(L, pBox, c, nRadius);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // The cube around the centre in 64 bits, so centres near the range ends do not wrap.
    const TAV::Box& b = *pBox;
    const int64_t r = nRadius;
    const bool bApart = b.min.x > c.x + r || b.max.x < c.x - r || b.min.y > c.y + r || b.max.y < c.y - r ||
                        b.min.z > c.z + r || b.max.z < c.z - r;
    return LuaPushBool(L, !bApart);
}

}  // namespace ORB
