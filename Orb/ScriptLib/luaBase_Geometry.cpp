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

// Where the ray from `from` toward `to` meets the sphere or the box, in centimetres; none when it
// misses or, with bSegment, meets it beyond `to`.
std::optional<Point> SphereHit(const Point& from, const Point& to, const Point& centre, int32_t nRadius, bool bSegment)
{
    const Vec3f o = ToMetres(from), t = ToMetres(to);
    Vec3f hit{};
    if (TAV::IntersectRaySphere(DirectionTo(o, t), o, ToSphere(centre, nRadius), hit) < 0 ||
        (bSegment && !WithinSegment(o, t, hit)))
        return std::nullopt;
    return FromMetres(hit);
}

std::optional<Point> BoxHit(const Point& from, const Point& to, const TAV::Box& box, bool bSegment)
{
    const Vec3f o = ToMetres(from), t = ToMetres(to);
    Vec3f hit{};
    if (TAV::IntersectRayAABB(o, DirectionTo(o, t), ToAABB(box), hit) < 0 || (bSegment && !WithinSegment(o, t, hit)))
        return std::nullopt;
    return FromMetres(hit);
}

// True and the point of a hit, or false alone.
HitThenPoint HitFirst(const std::optional<Point>& hit)
{
    return {hit.has_value(), hit};
}

}  // namespace

LuaResult<int32_t> AngleBetweenVectors(Point a, Point b)
{
    const uint32_t uLen1 = Point::Length2D(a);
    const uint32_t uLen2 = Point::Length2D(b);
    if (!uLen1)
        return LuaFailure{"len1"};
    if (!uLen2)
        return LuaFailure{"len2"};
    // The dot product times 4096 exceeds 64 bits for coordinates near the ends of the range.
    const __int128 dot = __int128(int64_t(a.x) * b.x) + __int128(int64_t(a.y) * b.y);
    __int128 c = dot * 4096 / __int128(uint64_t(uLen1) * uLen2);
    c = c < -4096 ? -4096 : c > 4096 ? 4096 : c;
    return TAV::Acos(int32_t(c));
}

bool TestRaySphere(Point origin, Point dir, Point centre, int32_t nRadius)
{
    return TAV::TestRaySphere(ToMetres(origin), ToMetres(dir), ToSphere(centre, nRadius)) >= 0;
}

HitThenPoint RayIntersectsSphere(Point from, Point to, Point centre, int32_t nRadius)
{
    return HitFirst(SphereHit(from, to, centre, nRadius, false));
}

HitThenPoint SegmentIntersectsSphere(Point from, Point to, Point centre, int32_t nRadius)
{
    return HitFirst(SphereHit(from, to, centre, nRadius, true));
}

bool SphereTestSphere(Point c1, int32_t r1, Point c2, int32_t r2)
{
    const float fReach = float(r1) * 0.01f + float(r2) * 0.01f;
    return (ToMetres(c2) - ToMetres(c1)).Length2() <= fReach * fReach + 0.001f;
}

PointThenHit RayIntersectsAABB(Point from, Point to, TAV::Box* pBox)
{
    const std::optional<Point> hit = BoxHit(from, to, *pBox, false);
    return {hit, hit.has_value()};
}

HitThenPoint SegmentIntersectsAABB(Point from, Point to, TAV::Box* pBox)
{
    return HitFirst(BoxHit(from, to, *pBox, true));
}

bool AABBTestAABB(TAV::Box* pA, TAV::Box* pB)
{
    const TAV::Box &a = *pA, &b = *pB;
    // Inclusive on every axis: boxes that only touch overlap here.
    const bool bApart = a.min.x > b.max.x || a.max.x < b.min.x || a.min.y > b.max.y || b.min.y > a.max.y ||
                        a.min.z > b.max.z || b.min.z > a.max.z;
    return !bApart;
}

bool AABBTestSphere(TAV::Box* pBox, Point c, int32_t nRadius)
{
    // The cube around the centre in 64 bits, so centres near the range ends do not wrap.
    const TAV::Box& b = *pBox;
    const int64_t r = nRadius;
    const bool bApart = b.min.x > c.x + r || b.max.x < c.x - r || b.min.y > c.y + r || b.max.y < c.y - r ||
                        b.min.z > c.z + r || b.max.z < c.z - r;
    return !bApart;
}

}  // namespace ORB
