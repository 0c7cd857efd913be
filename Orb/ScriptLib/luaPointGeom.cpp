// The global script functions that compute with points: averages, lengths, rotations, angles, products, clamping and closeness tests.
#include "Orb/ScriptLib/luaPointGeom.h"

#include <cmath>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Core/crVecMath.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::Box;
using TAV::nInvalidZ;
using TAV::Point;
using TAV::ptInvalidPos;

namespace {

// Computes averages, lengths, rotations, angles, products and distance tests for the global point
// functions of scripts. Functions that read through GeomCheck raise a Lua error on a bad argument,
// while those that use ReadLuaArgs report through LuaFail and return a fallback, so a script
// carries on. Integer coordinate arithmetic wraps to 32 bits, and squares and sums are held in 64
// bits. Angles count 21600 to the full turn, and sines and cosines from SinCos are scaled by 4096.
// Most results are new points; a few functions hand back the argument itself when nothing changed.
Point& GeomCheck(lua_State* L, int nIndex)
{
    return *LuaCheckPoint(L, nIndex, true);
}

int32_t GeomCheckInt(lua_State* L, int nIndex)
{
    return int32_t(luaL_checkinteger(L, nIndex));
}

int ReturnNew(lua_State* L, const Point& p)
{
    *LuaNewPoint(L) = p;
    return 1;
}

// Reports without pushing a result, then pushes p, so that the caller's script still receives a
// point it can use.
int ReportPoint(lua_State* L, const LuaArgs& args, const char* szName, const Point& p)
{
    LuaFail(L, szName, args.m_szError, LuaNeutral::Nothing);
    return ReturnNew(L, p);
}

// Float to integer toward zero; out of range saturates and NaN gives 0.
int64_t Square(int64_t v)
{
    // A widened 32-bit value squares to at most 2 to the power 62, which fits.
    return v * v;
}

// A quotient of 64-bit values taken back to 32 bits (wrapping, as the 32-bit arithmetic does).
int32_t GeomLow32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

int Average(lua_State* L, bool b2D)
{
    std::vector<Point> candidates;
    // Takes either one table of points or the points as separate arguments.
    if (lua_type(L, 1) == LUA_TTABLE) {
        LuaStackRef ref;
        LuaArgs args = ReadLuaArgs<LuaTableArg>(L, ref);
        if (args.m_szError)
            return ReportPoint(L, args, "ORB::lua_PointAverage", ptInvalidPos);
        const int n = ref.Count();
        for (int i = 1; i <= n; ++i) {
            Point p;
            // Table entries that are not points are skipped and do not count in the divisor.
            if (ref.GetPoint(i, p))
                candidates.push_back(p);
        }
    } else {
        // Stops at the first argument that is not a point; points after it are ignored.
        for (int i = 1; const Point* p = LuaCheckPoint(L, i, false); ++i)
            candidates.push_back(*p);
    }
    if (candidates.empty())
        return ReturnNew(L, ptInvalidPos);
    int64_t sx = 0, sy = 0, sz = 0;
    bool bFlat = b2D;
    for (const Point& p : candidates) {
        // One point with an unset x or y makes the whole average invalid instead of dragging the
        // sum far off.
        if (p.x == INT32_MIN || p.y == INT32_MIN)
            return ReturnNew(L, ptInvalidPos);
        sx += p.x;
        sy += p.y;
        // Once one point lacks a z, the flag stays set and the result is 2D; the heights summed
        // before that are discarded.
        bFlat = bFlat || !p.HasZ();
        if (!bFlat)
            sz += p.z;
    }
    const int64_t n = int64_t(candidates.size());
    // Division truncates toward zero: x values 0 and -3 average to -1, not -2.
    return ReturnNew(L, Point(GeomLow32(sx / n), GeomLow32(sy / n), bFlat ? nInvalidZ : GeomLow32(sz / n)));
}

// SetLen and SetLen2D refuse the invalid position and a length square that overflows.
bool CheckSetLen(lua_State* L, const Point& p, const char* szName, bool bCheckSquare)
{
    if (p == ptInvalidPos) {
        LuaFail(L, szName, "*pt != ptInvalidPos", LuaNeutral::Nothing);
        return false;
    }
    // Length2 is unsigned, and three coordinates near the 32-bit limit can bring it to 2 to the
    // power 63 or more, which reads as negative once signed. The callers push their own fallback
    // after a false return.
    if (bCheckSquare && int64_t(Point::Length2(p)) < 0) {
        LuaFail(L, szName, "(TAV::int64)pt->Length2() >= 0", LuaNeutral::Nothing);
        return false;
    }
    return true;
}

int SetLength(lua_State* L, bool b2D)
{
    const Point& p = GeomCheck(L, 1);
    const int32_t nLen = GeomCheckInt(L, 2);
    const char* szName = b2D ? "ORB::lua_PointSetLen2D" : "ORB::lua_PointSetLen";
    if (!CheckSetLen(L, p, szName, true))
        return ReturnNew(L, Point(nLen, 0));
    // The length is changed on a copy, which leaves the script's point untouched; if the copy
    // comes out equal, the argument itself is returned.
    Point r = p;
    if (b2D)
        r.SetLen2D(nLen);
    else
        r.SetLen(nLen);
    return LuaReturnSamePoint(L, r, 1);
}

int ChangeLength(lua_State* L, int32_t nSign)
{
    Point r = GeomCheck(L, 1);
    const int32_t n = GeomCheckInt(L, 2);
    // The new length is the old one plus or minus n: for (30, 40), of length 50, Shorten by 20
    // asks for 30 and Lengthen by 20 asks for 70.
    r.SetLen(Point::WrapAdd(int32_t(Point::Length(r)), Point::WrapMul(nSign, n)));
    return ReturnNew(L, r);
}

// The product of two 4096-scaled values rounded half away from zero (64-bit).
int32_t Mul4096(int64_t a, int64_t b)
{
    // The bias follows the sign because division truncates toward zero: 2048 * 3 is 6144, and 6144
    // + 2048 over 4096 gives 2; -6144 gives -2.
    const int64_t v = a * b;
    return GeomLow32(v >= 0 ? (v + 2048) / 4096 : (v - 2048) / 4096);
}

Point RotateAbout(const Point& p, const Point& axis, int32_t nAngle)
{
    int32_t s = 0, c = 0;
    TAV::SinCos(nAngle, s, c);
    Point r;
    TAV::RotateAxisSinCos(axis, r, p, s, c);
    return r;
}

TAV::Vec3f Flat(const Point& p)
{
    // Dropping z makes the triangle test ignore height. A float holds whole numbers exactly only
    // up to 16777216, so larger coordinates are rounded.
    return {float(p.x), float(p.y), 0.0f};
}

bool GeomInside2D(const Box& b, const Point& p)
{
    return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    // Both bounds can be returned, unlike GeomInside2D, which treats the upper one as outside.
    return v < lo ? lo : (v > hi ? hi : v);
}

uint64_t Dist2Of(const Point& a, const Point& b, bool b2D)
{
    return b2D ? Point::Dist2D2(a, b) : Point::Dist2(a, b);
}

bool LessThanSquare(uint64_t v, int32_t d)
{
    // Strictly less, and the sign of d is lost in the square: a squared distance of 25 is not
    // within 5, but is within 6 or -6.
    return v < uint64_t(Square(d));
}

// IsCloser and the point forms of IsCloser2D.
int Closer(lua_State* L, bool b2D, const char* szName)
{
    Point a, b, c;
    // The type of the third argument picks the form: a number is a distance limit, anything else
    // must be a point whose distance from a is compared. Comparing squares avoids the rounding of
    // a root.
    if (lua_type(L, 3) == LUA_TNUMBER) {
        int32_t d = 0;
        LuaArgs args = ReadLuaArgs<Point, Point, int>(L, a, b, d);
        if (args.m_szError)
            return LuaFail(L, szName, args.m_szError, LuaNeutral::False);
        return LuaPushBool(L, LessThanSquare(Dist2Of(a, b, b2D), d));
    }
    LuaArgs args = ReadLuaArgs<Point, Point, Point>(L, a, b, c);
    if (args.m_szError)
        return LuaFail(L, szName, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, Dist2Of(a, b, b2D) < Dist2Of(a, c, b2D));
}

int Smaller(lua_State* L, bool b2D, const char* szName)
{
    auto len2 = [b2D](const Point& p) { return b2D ? Point::Length2D2(p) : Point::Length2(p); };
    Point a, b;
    // As in Closer, a number is a limit on the length and anything else must be a second point.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int32_t n = 0;
        LuaArgs args = ReadLuaArgs<Point, int>(L, a, n);
        if (args.m_szError)
            return LuaFail(L, szName, args.m_szError, LuaNeutral::False);
        return LuaPushBool(L, LessThanSquare(len2(a), n));
    }
    LuaArgs args = ReadLuaArgs<Point, Point>(L, a, b);
    if (args.m_szError)
        return LuaFail(L, szName, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, len2(a) < len2(b));
}

}  // namespace

int l_AveragePoint(lua_State* L) { return Average(L, false); }
int l_AveragePoint2D(lua_State* L) { return Average(L, true); }

int l_Normalize(lua_State* L)
{
    // Accepts bare coordinates as well as a point. The number form has no userdata to hand back,
    // so it pushes a new point, with a z only if the third argument is a number.
    if (lua_gettop(L) >= 2 && lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 2) == LUA_TNUMBER) {
        const int32_t z = lua_type(L, 3) == LUA_TNUMBER ? int32_t(lua_tointeger(L, 3)) : nInvalidZ;
        const Point p(int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2)), z);
        return ReturnNew(L, Point::Normalize(p));
    }
    return LuaReturnSamePoint(L, Point::Normalize(GeomCheck(L, 1)), 1);
}

int l_SetLen(lua_State* L) { return SetLength(L, false); }
int l_SetLen2D(lua_State* L) { return SetLength(L, true); }

int l_ScalePoint(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    Point* p = nullptr;
    // Factors are in thousandths, so 1500 takes an x of 10 to 15. With two factors sz keeps 1000;
    // with any count other than 3 or 4 arguments one factor serves all axes.
    int32_t sx = 1000, sy = 1000, sz = 1000;
    LuaArgs args{nullptr, L};
    if (nArgs == 4) {
        args = ReadLuaArgs<Point*, int, int, int>(L, p, sx, sy, sz);
    } else if (nArgs == 3) {
        args = ReadLuaArgs<Point*, int, int>(L, p, sx, sy);
    } else {
        int32_t s = 0;
        args = ReadLuaArgs<Point*, int>(L, p, s);
        sx = sy = sz = s;
    }
    if (args.m_szError)
        return ReportPoint(L, args, "ORB::lua_PointScale", Point(-1, -1, -1));
    // The product is formed with wrapping before the division, so coordinate times factor has to
    // stay within 32 bits for a true scaling. The division truncates: -7 by 500 gives -3.
    return ReturnNew(L, Point(Point::WrapMul(p->x, sx) / 1000, Point::WrapMul(p->y, sy) / 1000,
                              p->HasZ() ? Point::WrapMul(p->z, sz) / 1000 : nInvalidZ));
}

int l_Shorten(lua_State* L) { return ChangeLength(L, -1); }
int l_Lengthen(lua_State* L) { return ChangeLength(L, 1); }

int l_LimitLen(lua_State* L)
{
    const Point& p = GeomCheck(L, 1);
    const int32_t nMax = GeomCheckInt(L, 2);
    // The square needs no check here, because the comparison below is unsigned.
    if (!CheckSetLen(L, p, "ORB::lua_PointLimitLen", false))
        return ReturnNew(L, Point(nMax, 0));
    // Comparing squares avoids a root, and a point already within the limit comes back as the same
    // userdata.
    if (Point::Length2(p) <= uint64_t(Square(nMax))) {
        lua_pushvalue(L, 1);
        return 1;
    }
    Point r = p;
    r.SetLen(nMax);
    return ReturnNew(L, r);
}

int l_Rotate(lua_State* L)
{
    const Point p = GeomCheck(L, 1);
    const int32_t nAngle = GeomCheckInt(L, 2);
    // A zero angle skips the scaled arithmetic and returns an exact copy, which is still a new
    // point.
    if (nAngle == 0)
        return ReturnNew(L, p);
    int32_t s = 0, c = 0;
    TAV::SinCos(nAngle, s, c);
    Point r;
    TAV::RotateXYSinCos(r, p, s, c);
    return ReturnNew(L, r);
}

int l_RotatePrecise(lua_State* L)
{
    const Point p = GeomCheck(L, 1);
    const int32_t nAngle = GeomCheckInt(L, 2);
    // The first factor turns sixtieths of a degree into degrees, the second degrees into radians:
    // 5400 becomes about 90 degrees.
    const float fRadians = float(double(float(nAngle) * 0.016666668f) * 0.017453292519943295);
    const float s = std::sin(fRadians), c = std::cos(fRadians);
    const float x = float(p.x), y = float(p.y);
    // Computed in float instead of 4096-scaled integers, then cut toward zero, with values out of
    // range saturated.
    return ReturnNew(L, Point(TAV::TruncToIntSat(x * c - y * s), TAV::TruncToIntSat(x * s + y * c)));
}

Point PointRotateAxis(Point* p, Point* axis, int32_t nAngle)
{
    return RotateAbout(*p, *axis, nAngle);
}

int l_RotateRadius(lua_State* L)
{
    int32_t nRadius = 0, nAngle = 0;
    bool bAsNumbers = false;
    Point ptCenter(0, 0, 0);
    // Radius and angle are required; the flag and the centre keep their defaults when missing.
    LuaArgs args = ReadLuaArgsOpt<int, int, bool, Point>(L, 2, nRadius, nAngle, bAsNumbers, ptCenter);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_PointRotateRadius", args.m_szError, LuaNeutral::Nil);
    if (nRadius < 0)
        return LuaFail(L, "ORB::lua_PointRotateRadius", "nRadius >= 0", LuaNeutral::Nil);
    int32_t s = 0, c = 0;
    TAV::SinCos(nAngle, s, c);
    // With a cosine of 2048 and radius 1000, 2048000 / 4096 puts x 500 beyond the centre.
    const int32_t x = Point::WrapAdd(ptCenter.x, Mul4096(c, nRadius));
    const int32_t y = Point::WrapAdd(ptCenter.y, Mul4096(s, nRadius));
    // The number form returns two values and spares the script a point allocation.
    if (bAsNumbers) {
        lua_pushinteger(L, x);
        lua_pushinteger(L, y);
        return 2;
    }
    return ReturnNew(L, Point(x, y));
}

Point PointRotateXYZ(Point p, int32_t ax, int32_t ay, int32_t az)
{
    // Rotations do not commute, so the order x, y, z is part of the result: each step turns what
    // the one before it produced.
    p = RotateAbout(p, Point(4096, 0, 0), ax);
    p = RotateAbout(p, Point(0, 4096, 0), ay);
    return RotateAbout(p, Point(0, 0, 4096), az);
}

int l_CalcOrientation(lua_State* L)
{
    Point a, b;
    LuaArgs args{nullptr, L};
    Point d;
    if (lua_gettop(L) == 2) {
        args = ReadLuaArgs<Point, Point>(L, a, b);
        // The difference is taken before the error test; after a failed read it is simply not
        // used.
        d = b - a;
    } else {
        args = ReadLuaArgs<Point>(L, a);
        d = a;
    }
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_CalcOrientation", args.m_szError, LuaNeutral::Zero);
    const int32_t n = TAV::Atan2(d.y, d.x);
    // Moves negative angles up by a full turn: -5400 becomes 16200.
    return LuaPushInt(L, n < 0 ? n + 21600 : n);
}

int l_CalcSignedAngleBetween(lua_State* L)
{
    // Checked in a statement of its own, so a bad first argument is reported before a bad second
    // one.
    const Point& a = GeomCheck(L, 1);
    return LuaPushInt(L, TAV::AngleDiff2D(a, GeomCheck(L, 2)));
}

int l_CalcAngleBetween(lua_State* L)
{
    const Point& a = GeomCheck(L, 1);
    const int32_t n = TAV::AngleDiff2D(a, GeomCheck(L, 2));
    return LuaPushInt(L, n < 0 ? -n : n);
}

int l_IsInsideTriangle(lua_State* L)
{
    const Point& p = GeomCheck(L, 1);
    const Point& a = GeomCheck(L, 2);
    const Point& b = GeomCheck(L, 3);
    const Point& c = GeomCheck(L, 4);
    return LuaPushBool(L, TAV::IsInsideTriangle(Flat(p), Flat(a), Flat(b), Flat(c)));
}

int32_t PointDot(Point* a, Point* b)
{
    // Keeps the low 32 bits of the product, whereas PointDot2D refuses a result that does not fit.
    return GeomLow32(Point::Dot(*a, *b));
}

LuaResult<int32_t> PointDot2D(Point* a, Point* b)
{
    // Only a sum beyond any 32-bit value wraps (to another such), so the test below still holds.
    const int64_t nDot = Point::Dot(Point(a->x, a->y), Point(b->x, b->y));
    // (50000, 0) with itself gives 2500000000, above the 32-bit limit, and so ends in a failure
    // instead of a number.
    if (nDot < INT32_MIN || nDot > INT32_MAX)
        return LuaFailure{"nDot >= (1<<31) && nDot <= ~(1<<31)"};
    return int32_t(nDot);
}

Point PointCross(Point a, Point b)
{
    // The operands are swapped, which reverses the sign of the cross product. PointAxisAngle swaps
    // them in the same way; changing only one would make their axes point in opposite directions.
    return Point::Cross(b, a, false);
}

int32_t PointCross2D(Point a, Point b)
{
    // Gives 1 for (1, 0) and (0, 1), and -1 with the two exchanged.
    return Point::WrapSub(Point::WrapMul(a.x, b.y), Point::WrapMul(a.y, b.x));
}

int l_ClampPoint(lua_State* L)
{
    Point* p = nullptr;
    Box* b = nullptr;
    LuaArgs args = ReadLuaArgs<Point*, Box*>(L, p, b);
    if (args.m_szError) {
        // Without a point to copy there is nothing sound to return.
        if (const Point* pArg = LuaCheckPoint(L, 1, false))
            return ReportPoint(L, args, "ORB::lua_ClampPoint", *pArg);
        return LuaFail(L, "ORB::lua_ClampPoint", args.m_szError, LuaNeutral::Nil);
    }
    const bool bInside2D = GeomInside2D(*b, *p);
    const bool bInside3D = bInside2D && b->min.z <= p->z && p->z < b->max.z;
    // A point inside comes back as the same userdata. One exactly on an upper bound fails this
    // test, passes through Clamp unchanged and returns as an equal new point.
    if ((!p->HasZ() && !b->HasZ() && bInside2D) || bInside3D) {
        lua_pushvalue(L, 1);
        return 1;
    }
    Point r(Clamp(p->x, b->min.x, b->max.x), Clamp(p->y, b->min.y, b->max.y), p->z);
    // Heights are clamped only when both sides have one; otherwise the point's own z is kept.
    if (p->HasZ() && b->HasZ())
        r.z = Clamp(p->z, b->min.z, b->max.z);
    return ReturnNew(L, r);
}

Point PointNormalVector2D(Point a, std::optional<Point> bArg)
{
    // A missing second point stands for the origin.
    const Point b = bArg.value_or(Point(0, 0, 0));
    // Perpendicular to the line from a to b: for (0, 0) and (10, 0) the result is (0, 10).
    return Point(Point::WrapSub(a.y, b.y), Point::WrapSub(b.x, a.x));
}

int l_atan2(lua_State* L)
{
    int32_t y = 0, x = 0;
    LuaArgs args{nullptr, L};
    // One argument is a point; otherwise two numbers are read with y first, as in the C function.
    if (lua_gettop(L) == 1) {
        Point p;
        args = ReadLuaArgs<Point>(L, p);
        y = p.y;
        x = p.x;
    } else {
        args = ReadLuaArgs<int, int>(L, y, x);
    }
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_atan2", args.m_szError, LuaNeutral::Zero);
    return LuaPushInt(L, TAV::Atan2(y, x));
}

std::tuple<Point, int32_t> PointAxisAngle(Point a, Point b)
{
    // The cross product and the angle use the same swapped operand order, and the tuple carries
    // both to the script.
    return {Point::Cross(b, a, false), TAV::AngleBetween(b, a, false)};
}

int PushZeroPoint(lua_State* L)
{
    return ReturnNew(L, Point(0, 0, 0));
}

int l_GetAngle(lua_State* L)
{
    const Point& a = GeomCheck(L, 1);
    // Passes b before a, in step with PointAxisAngle, so both ask AngleBetween the same question.
    return LuaPushInt(L, TAV::AngleBetween(GeomCheck(L, 2), a, false));
}

int l_IsCloser(lua_State* L) { return Closer(L, false, "ORB::lua_IsCloser"); }

int l_IsCloser2D(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    if (nArgs == 6 || nArgs == 5) {
        // Read without a report: a failed argument and all after it stay 0.
        int32_t v[6] = {};
        if (nArgs == 6)
            ReadLuaArgs<int, int, int, int, int, int>(L, v[0], v[1], v[2], v[3], v[4], v[5]);
        else
            ReadLuaArgs<int, int, int, int, int>(L, v[0], v[1], v[2], v[3], v[4]);
        // Coordinates are widened before subtraction, so the difference of two 32-bit values
        // cannot overflow. The arguments 0, 0, 3, 4, 6 compare 25 with 36 and give true; with six
        // numbers the last two are a second position instead.
        const int64_t d2 = Square(int64_t(v[0]) - v[2]) + Square(int64_t(v[1]) - v[3]);
        const int64_t e2 = nArgs == 6 ? Square(int64_t(v[0]) - v[4]) + Square(int64_t(v[1]) - v[5]) : Square(v[4]);
        return LuaPushBool(L, d2 < e2);
    }
    return Closer(L, true, "ORB::lua_IsCloser2D");
}

int l_IsSmaller(lua_State* L) { return Smaller(L, false, "ORB::lua_IsSmaller"); }
int l_IsSmaller2D(lua_State* L) { return Smaller(L, true, "ORB::lua_IsSmaller2D"); }

}  // namespace ORB
