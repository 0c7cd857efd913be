// The renderer's 2-D spline queries for scripts: validity and shape tests, coefficients, length estimates, bounding shapes, distances between splines, points and lines, and stepping along a spline.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <algorithm>

#include "Orb/ScriptLib/luaSpline.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crSplineBuild.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

using ORB::LuaFail;
using TAV::BS3Params;
using TAV::BS3RANGE;
using TAV::BS3Spline;
using TAV::Point;
namespace LuaNeutral = ORB::LuaNeutral;

namespace {

// ReadWholeSpline passes this to LuaFail as the failure reason. It is message text and is not
// evaluated anywhere.
const char kFourPoints[] = "s_Lua_spline.size() == 4";

// Answers the four points as one Lua array, whereas l_GetMinCurveSpline2D pushes four separate
// points. The value returned is passed on to Lua as the number of results.
int PushSpline(lua_State* L, const BS3Spline& s)
{
    const Point pts[4] = {s.P0, s.P1, s.P2, s.P3};
    return ORB::LuaPushPointArray(L, pts, 4);
}

// The whole point array at nIndex read into the shared spline list. 0 when it holds exactly four
// points; 1 after a failed read (the caller reports it), 2 when the length is wrong (reported
// here, with the neutral result pushed).
int ReadWholeSpline(lua_State* L, int nIndex, const char* szLabel, ORB::LuaNeutralFn pfnWrongSize, BS3Spline& s,
                    int& nPushed)
{
    // The list is shared between calls, so it is cleared first; points left by an earlier call
    // could otherwise count towards the required size of 4.
    std::vector<Point>& list = ORB::LuaSplineList();
    list.clear();
    if (ORB::LuaGetPointArray(nIndex, L, list))
        return 1;
    if (list.size() != 4) {
        nPushed = LuaFail(L, szLabel, kFourPoints, pfnWrongSize);
        return 2;
    }
    // The points are copied out, so s stays good after the next call clears the shared list.
    s = {list[0], list[1], list[2], list[3]};
    return 0;
}

// The common prologue of the functions taking one whole spline first: the argument count must lie
// in nMin..nMax. Returns true when the spline was read; else nPushed holds the results pushed.
bool SplineFirst(lua_State* L, const char* szLabel, int nMin, int nMax, ORB::LuaNeutralFn pfnWrongSize, BS3Spline& s,
                 int& nPushed)
{
    const int nTop = lua_gettop(L);
    // A wrong argument count is refused before anything is read and answers with LuaNeutral::Zero,
    // whatever pfnWrongSize is; pfnWrongSize covers just an array of the wrong length. With nMin 1
    // and nMax 2, calls with 0 or 3 arguments end here.
    if (nTop < nMin || nTop > nMax) {
        nPushed = LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        return false;
    }
    const int n = ReadWholeSpline(L, 1, szLabel, pfnWrongSize, s, nPushed);
    // After code 1 nothing has been pushed yet, so the failure is reported here. After code 2
    // ReadWholeSpline has already pushed its neutral result, and reporting again would push a
    // second one.
    if (n == 1)
        nPushed = LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
    return n == 0;
}

// fn(spline) for SplineFirst's spline, a bad size answering false; returns what fn pushed, or
// what the failure pushed.
template <class Fn>
int WithSpline(lua_State* L, const char* szLabel, int nMin, int nMax, Fn&& fn)
{
    BS3Spline s;
    int nPushed = 0;
    if (!SplineFirst(L, szLabel, nMin, nMax, LuaNeutral::False, s, nPushed))
        return nPushed;
    // Only the number of further arguments has been checked at this point. fn has to read and
    // check them itself, starting at index 2.
    return fn(s);
}

// An optional integer argument: the default when absent, false when present and unreadable.
bool OptInt(lua_State* L, int nIndex, int32_t nDefault, int32_t& nOut)
{
    // The default is stored first, so for an absent argument the left side of the || is already
    // true and LuaGetInt is not called. LuaGetInt answers nonzero on failure, hence the negation.
    nOut = nDefault;
    return lua_gettop(L) < nIndex || !ORB::LuaGetInt(nIndex, L, nOut);
}

// Spline parameters are integers, and both ends of the range count as valid: 0 and BS3RANGE pass,
// -1 and BS3RANGE + 1 do not.
bool InRange(int32_t t)
{
    return t >= 0 && t <= BS3RANGE;
}

// Why a distance search's coefficient range is refused; null when both ends lie in 0..BS3RANGE.
const char* CoefRangeReason(int32_t nStart, int32_t nEnd)
{
    // The start is tested first, so when both ends are out of range the message names nCoefStart.
    // The returned text goes to LuaFail as the reason.
    if (!InRange(nStart))
        return "nCoefStart >= 0 && nCoefStart <= BS3RANGE";
    if (!InRange(nEnd))
        return "nCoefEnd >= 0 && nCoefEnd <= BS3RANGE";
    return nullptr;
}

// The exact distance the distance functions answer: 0 for coinciding points, else their 2-D
// distance.
int32_t PointsDist(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y ? 0 : int32_t(Point::Dist2D(a, b));
}

// Inclusive 2-D bounds of the control points.
struct Bounds2D {
    // x0 <= x1 and y0 <= y1 must hold, since Gap2 subtracts one box's high end from the other's
    // low end. A single point is a box whose corners coincide.
    int32_t x0, y0, x1, y1;
};
Bounds2D BoundsOf(const Point (&pts)[4])
{
    // The box starts at the first point and not at zero, which would drag the origin into it: x
    // values of 50 to 80 must give 50..80, not 0..80.
    Bounds2D b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Point& p : pts) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}
// Adds the squared gap between two intervals on one axis to uAcc. At most one of the two
// differences is positive, and overlapping or touching intervals give 0. For 0..10 and 13..20 the
// differences are 3 and -20, so 9 is added. The 64-bit parameters keep the subtraction of 32-bit
// coordinates from overflowing.
uint64_t Gap2(int64_t nLo1, int64_t nHi1, int64_t nLo2, int64_t nHi2, uint64_t uAcc)
{
    const int64_t d = std::max<int64_t>({0, nLo2 - nHi1, nLo1 - nHi2});
    return uAcc + uint64_t(d * d);
}
// Squared distance between two boxes: the x gap is fed in as the accumulator of the y gap. Gaps of
// 3 in x and 4 in y give 9 + 16 = 25.
uint64_t BoundsDist2(const Bounds2D& a, const Bounds2D& b)
{
    return Gap2(a.y0, a.y1, b.y0, b.y1, Gap2(a.x0, a.x1, b.x0, b.x1, 0));
}

int l_IsSplineValid(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 1, 1, [&](BS3Spline& s) {
        return ORB::LuaPushBool(L, TAV::BS3_IsValid(s));
    });
}

int l_IsSplineLinear2D(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 1, 2, [&](BS3Spline& s) {
        int32_t nTolerance = 60;
        // OptInt writes the default itself, so the 60 passed here is what a call without a second
        // argument uses; the initialiser above only repeats it.
        if (!OptInt(L, 2, 60, nTolerance))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        return ORB::LuaPushBool(L, TAV::BS3_IsSplineLinear2D(s, nTolerance));
    });
}

int l_IsTooSharp2D(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 3, 3, [&](BS3Spline& s) {
        int32_t nLimit = 0, nSamples = 0;
        if (ORB::LuaGetInt(2, L, nLimit) || ORB::LuaGetInt(3, L, nSamples))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        // A limit of zero or less answers false without sampling the spline, so BS3_IsTooSharp2D
        // is called with a positive limit.
        if (nLimit <= 0)
            return ORB::LuaPushBool(L, false);
        // At least two samples are requested: a script passing 0 or -5 gets 2.
        return ORB::LuaPushBool(L, TAV::BS3_IsTooSharp2D(s, nLimit, std::max(nSamples, 2)));
    });
}

int l_GetSplineCurvature2D(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 2, 2, [&](BS3Spline& s) {
        int32_t nStep = 0;
        if (ORB::LuaGetInt(2, L, nStep))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        // Only the x component of the returned value reaches the script.
        return ORB::LuaPushInt(L, TAV::BS3_GetMaxCurvature2D(s, nStep).x);
    });
}

int l_GetSplineCoefForLength2D(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 2, 3, [&](BS3Spline& s) {
        int32_t nLength = 0;
        bool bFlag = true;
        // The third argument is optional and bFlag stays true without it. The count is tested
        // before LuaGetBool, so index 3 is not read when it is absent.
        if (ORB::LuaGetInt(2, L, nLength) || (lua_gettop(L) >= 3 && ORB::LuaGetBool(3, L, bFlag)))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        return ORB::LuaPushInt(L, TAV::BS3_GetCoefForLength2D(s, nLength, bFlag));
    });
}

int l_GetSplineParams(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 1, 1, [&](BS3Spline& s) {
        const BS3Params p = TAV::BS3_GetParams(s);
        // BS3Spline serves here as a plain carrier for four points so that PushSpline can be
        // reused. The array the script gets holds the coefficients C0 to C3, not control points.
        return PushSpline(L, BS3Spline{p.C0, p.C1, p.C2, p.C3});
    });
}

int l_GetSplineLengthEst(lua_State* L, const char* szLabel)
{
    BS3Spline s;
    const int nTop = lua_gettop(L);
    // Two call forms are accepted: four separate points, or one array of four points. Any other
    // count, such as 2 or 3, falls into the second branch, where SplineFirst refuses it.
    if (nTop == 4) {
        Point pts[4];
        for (int i = 0; i < 4; ++i)
            if (ORB::LuaGetPointValue(i + 1, L, pts[i]))
                return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        s = {pts[0], pts[1], pts[2], pts[3]};
    } else {
        int nPushed = 0;
        if (!SplineFirst(L, szLabel, 1, 1, LuaNeutral::Zero, s, nPushed))
            return nPushed;
    }
    int32_t nChord = 0, nPolygon = 0;
    // One call fills all three results, which the script receives in the order estimate, chord,
    // polygon.
    const int32_t nEstimate = TAV::BS3_GetLengthEst(s, &nChord, &nPolygon);
    ORB::LuaPushInt(L, nEstimate);
    ORB::LuaPushInt(L, nChord);
    ORB::LuaPushInt(L, nPolygon);
    return 3;
}

int l_BBox(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 1, 1, [&](BS3Spline& s) {
        TAV::Box box;
        // Both corners start at P0, so the box grows from a point of the spline and not from
        // whatever a fresh Box holds. It encloses the four control points, so it may be larger
        // than the curve itself.
        box.min = box.max = s.P0;
        for (const Point& p : {s.P0, s.P1, s.P2, s.P3})
            box.AddPoint(p);
        return ORB::LuaReturnBox(L, box);
    });
}

int l_BCircle(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 1, 1, [&](BS3Spline& s) {
        // The circle is centred halfway between the end points and not fitted to all four points,
        // so the radius below has to reach out to P1 and P2 as well.
        Point c((s.P0.x + s.P3.x) / 2, (s.P0.y + s.P3.y) / 2);
        if (s.P0.HasZ() && s.P3.HasZ())
            c.z = int32_t((int64_t(s.P0.z) + s.P3.z) / 2);
        // Compared as squares, so one root is enough. A quarter of the squared chord is the square
        // of half the chord: for P0 (0,0) and P3 (100,0) it is 10000 / 4 = 2500, a radius of 50.
        // With P1 at (50,80) its 6400 wins and the radius becomes 80.
        const uint64_t uRadius2 = std::max({Point::Dist2D2(s.P0, s.P3) / 4, Point::Dist2D2(s.P1, c), Point::Dist2D2(s.P2, c)});
        // The circle is answered as a single point whose z carries the radius. Scripts must not
        // take that z for a height.
        return ORB::LuaReturnPoint(L, Point(c.x, c.y, int32_t(TAV::Sqrt64(uRadius2))));
    });
}

int l_GetSplineClosestPoint2D(lua_State* L, const char* szLabel)
{
    Point pts[4];
    Point pt;
    int32_t nIterations = 5;
    const ORB::LuaArgs args =
        ORB::ReadLuaArgsOpt<ORB::LuaFixedPoints<4>, Point, int>(L, 2, pts, pt, nIterations);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // The base library's window search narrows until it is exact and needs no iteration count:
    // the count is read for the scripts' sake only.
    Point ptClosest;
    int32_t t = 0;
    TAV::BS3_GetClosestPoint2D(&ptClosest, BS3Spline{pts[0], pts[1], pts[2], pts[3]}, pt, &t, 0);
    // The script gets two results: the closest point, then the spline parameter at which it lies.
    ORB::LuaPushPoint(L, ptClosest);
    ORB::LuaPushInt(L, t);
    return 2;
}

int l_GetTurnCenterPrecise2D(lua_State* L, const char* szLabel)
{
    return WithSpline(L, szLabel, 2, 2, [&](BS3Spline& s) {
        int32_t t = 0;
        if (ORB::LuaGetInt(2, L, t))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Zero);
        Point ptCentre, ptPos;
        // When no turn centre is found the call returns no values at all and raises no failure, so
        // a script sees nil for both results.
        if (!TAV::BS3_GetTurnCenterPrecise2D(TAV::BS3_GetParams(s), t, &ptCentre, &ptPos))
            return 0;
        ORB::LuaPushPoint(L, ptCentre);
        ORB::LuaPushPoint(L, ptPos);
        return 2;
    });
}

int l_GetMinCurveSpline2D(lua_State* L, const char* szLabel)
{
    Point ptStart, ptStartDir, ptEnd, ptEndDir;
    // A fifth argument is still accepted and must be an integer if given, but its value has no
    // effect.
    int32_t nUnused = 0;
    const ORB::LuaArgs args = ORB::ReadLuaArgsOpt<Point, Point, Point, Point, int>(L, 4, ptStart, ptStartDir, ptEnd,
                                                                                   ptEndDir, nUnused);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    BS3Spline s;
    TAV::BS3_GetMinCurveSpline2D(ptEnd, ptStartDir, ptStart, ptEndDir, s);
    // The control points go back as four separate results, P0 first, and not as an array that the
    // other functions here could take directly.
    for (const Point& p : {s.P0, s.P1, s.P2, s.P3})
        ORB::LuaPushPoint(L, p);
    return 4;
}

int l_GetSplineToPointDist2D(lua_State* L, const char* szLabel)
{
    Point pts[4];
    Point pt;
    // These values stand when the script leaves the optional arguments out: no stop distance, and
    // the whole spline from 0 to BS3RANGE.
    int32_t nStop = 0, nStart = 0, nEnd = BS3RANGE;
    bool bUnused = false;
    const ORB::LuaArgs args = ORB::ReadLuaArgsOpt<ORB::LuaFixedPoints<4>, Point, int, int, int, bool>(
        L, 2, pts, pt, nStop, nStart, nEnd, bUnused);
    // The reader's own error takes precedence. The range is examined only after the arguments were
    // read, since before that nStart and nEnd mean nothing.
    if (const char* szReason = args.m_szError ? args.m_szError : CoefRangeReason(nStart, nEnd))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    Point ptSpline;
    int32_t t = 0;
    TAV::BS3_GetSplineToPointDist2D(TAV::BS3_GetParams(BS3Spline{pts[0], pts[1], pts[2], pts[3]}), pt.x, pt.y,
                                    &ptSpline, nStop, nStart, nEnd, &t);
    // The distance is worked out again from the point found and is not the squared value the
    // search returns. l_IsCloser2D uses that squared value instead.
    ORB::LuaPushInt(L, PointsDist(ptSpline, pt));
    ORB::LuaPushPoint(L, ptSpline);
    ORB::LuaPushInt(L, t);
    return 3;
}

int l_GetSplineToLineDist2D(lua_State* L, const char* szLabel)
{
    Point pts[4];
    Point ptA, ptB(0, 0);
    int32_t nStop = 0, nStart = 0, nEnd = BS3RANGE;
    bool bUnused = false;
    const ORB::LuaArgs args = ORB::ReadLuaArgsOpt<ORB::LuaFixedPoints<4>, Point, Point, int, int, int, bool>(
        L, 2, pts, ptA, ptB, nStop, nStart, nEnd, bUnused);
    if (const char* szReason = args.m_szError ? args.m_szError : CoefRangeReason(nStart, nEnd))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    Point ptSpline, ptSeg;
    int32_t t = 0;
    // A segment is held as a start and an offset, not as two end points: A (10,0) and B (30,0)
    // give the offset (20,0). Passing ptB itself would describe another segment.
    const TAV::BS3Segment seg{ptA, ptB - ptA};
    TAV::BS3_GetSplineToLineDist2D(seg, TAV::BS3_GetParams(BS3Spline{pts[0], pts[1], pts[2], pts[3]}), &ptSpline,
                                   &ptSeg, nStop, nStart, nEnd, &t);
    // Four results in a fixed order: the distance, the point on the spline, the point on the
    // segment and the spline parameter.
    ORB::LuaPushInt(L, PointsDist(ptSpline, ptSeg));
    ORB::LuaPushPoint(L, ptSpline);
    ORB::LuaPushPoint(L, ptSeg);
    ORB::LuaPushInt(L, t);
    return 4;
}

int l_GetSplineToSplineDist2D(lua_State* L, const char* szLabel)
{
    Point pts1[4], pts2[4];
    int32_t nStop = 0, nStart1 = 0, nEnd1 = BS3RANGE, nStart2 = 0, nEnd2 = BS3RANGE;
    bool bUnused = false;
    const ORB::LuaArgs args =
        ORB::ReadLuaArgsOpt<ORB::LuaFixedPoints<4>, ORB::LuaFixedPoints<4>, int, int, int, int, int, bool>(
            L, 2, pts1, pts2, nStop, nStart1, nEnd1, nStart2, nEnd2, bUnused);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // The bounds are listed with their texts so that the first one out of range, in argument
    // order, is the one named in the failure. A new bound needs both its value and its text here.
    const struct {
        int32_t m_n;
        const char* m_szReason;
    } bounds[] = {{nStart1, "nCoefStart1 >= 0 && nCoefStart1 <= BS3RANGE"},
                  {nEnd1, "nCoefEnd1 >= 0 && nCoefEnd1 <= BS3RANGE"},
                  {nStart2, "nCoefStart2 >= 0 && nCoefStart2 <= BS3RANGE"},
                  {nEnd2, "nCoefEnd2 >= 0 && nCoefEnd2 <= BS3RANGE"}};
    for (const auto& b : bounds)
        if (!InRange(b.m_n))
            return LuaFail(L, szLabel, b.m_szReason, LuaNeutral::False);
    Point pt1, pt2;
    int32_t t1 = 0, t2 = 0;
    // Unlike the scripts' argument order, the range of each spline follows its own coefficients
    // here and nStop comes after both. All of these are plain integers, so a swap would compile
    // unnoticed.
    TAV::BS3_GetSplineToSplineDist2D(TAV::BS3_GetParams(BS3Spline{pts1[0], pts1[1], pts1[2], pts1[3]}), nStart1,
                                     nEnd1, TAV::BS3_GetParams(BS3Spline{pts2[0], pts2[1], pts2[2], pts2[3]}),
                                     nStart2, nEnd2, nStop, &t1, &t2, &pt1, &pt2);
    ORB::LuaPushInt(L, PointsDist(pt1, pt2));
    ORB::LuaPushPoint(L, pt1);
    ORB::LuaPushPoint(L, pt2);
    ORB::LuaPushInt(L, t1);
    ORB::LuaPushInt(L, t2);
    return 5;
}

// The four control points of the table at nIndex, each read on its own so that a missing one
// names the failing read.
bool ReadControlPoints(lua_State* L, int nIndex, const char* szLabel, const char* szReason, Point (&pts)[4])
{
    // Lua arrays count from 1, so pts[0] comes from entry 1. lua_rawgeti requires a table at
    // nIndex; l_IsCloser2D makes sure of that before calling.
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, nIndex, i + 1);
        const bool bFailed = ORB::LuaGetPointValue(-1, L, pts[i]) != nullptr;
        // Popped on success and on failure alike, so the Lua stack is level again before the next
        // entry is read or the function returns. The outcome is therefore saved beforehand.
        lua_pop(L, 1);
        if (bFailed) {
            // LuaNeutral::Nothing leaves the answer to the caller, which pushes false itself; a
            // neutral value pushed here would be an extra result.
            LuaFail(L, szLabel, szReason, LuaNeutral::Nothing);
            return false;
        }
    }
    return true;
}

// Tells whether a spline comes closer than nDist to a second spline or to a point, with an
// optional nStop as fourth argument. A cheap test of the control points' bounds comes first, and
// the search along the curve runs only when that leaves the answer open.
int l_IsCloser2D(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    int32_t nDist = 0, nStop = 0;
    if (nTop < 3 || ORB::LuaGetInt(3, L, nDist) || !OptInt(L, 4, 0, nStop))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    // The type of the second argument picks the mode: a table is taken as a second spline,
    // anything else must be readable as a point.
    const bool bSplines = lua_istable(L, 2);
    if (nDist < 1)
        return ORB::LuaPushBool(L, true);
    Point pt;
    if (!lua_istable(L, 1) || (!bSplines && ORB::LuaGetPointValue(2, L, pt)))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    // All comparisons are made on squares, which avoids roots. The product is formed in 64 bits,
    // since an nDist of 50000 already gives 2500000000, too much for int32_t.
    const uint64_t uDist2 = uint64_t(int64_t(nDist) * nDist);
    Point pts1[4];
    if (bSplines) {
        Point pts2[4];
        if (!ReadControlPoints(L, 1, szLabel, "tSpline1.Get(i+1, ptSpline1[i])", pts1) ||
            !ReadControlPoints(L, 2, szLabel, "tSpline2.Get(i+1, ptSpline2[i])", pts2))
            return ORB::LuaPushBool(L, false);
        // The gap between the boxes is a lower bound for the distance, provided that the curves
        // stay within the bounds of their control points. For nDist 5, gaps of 3 and 4 give 25 >=
        // 25 and the answer is false: exactly nDist apart is not closer.
        if (BoundsDist2(BoundsOf(pts1), BoundsOf(pts2)) >= uDist2)
            return ORB::LuaPushBool(L, false);
        // A negative nStop settles for the bounds test: boxes that are near enough count as closer
        // and no curve is searched.
        if (nStop < 0)
            return ORB::LuaPushBool(L, true);
        int32_t t1 = 0, t2 = 0;
        // Only the squared distance matters here, so null is passed for the two closest points.
        // The parameters t1 and t2 are received but not used.
        const uint64_t u = TAV::BS3_GetSplineToSplineDist2D(
            TAV::BS3_GetParams(BS3Spline{pts1[0], pts1[1], pts1[2], pts1[3]}), 0, BS3RANGE,
            TAV::BS3_GetParams(BS3Spline{pts2[0], pts2[1], pts2[2], pts2[3]}), 0, BS3RANGE, nStop, &t1, &t2, nullptr,
            nullptr);
        return ORB::LuaPushBool(L, u < uDist2);
    }
    if (!ReadControlPoints(L, 1, szLabel, "tSpline.Get(i+1, ptSpline[i])", pts1))
        return ORB::LuaPushBool(L, false);
    // The point becomes a box without extent, so the same bounds test serves both modes.
    const Bounds2D point{pt.x, pt.y, pt.x, pt.y};
    if (BoundsDist2(BoundsOf(pts1), point) >= uDist2)
        return ORB::LuaPushBool(L, false);
    if (nStop < 0)
        return ORB::LuaPushBool(L, true);
    int32_t t = 0;
    const uint64_t u = TAV::BS3_GetSplineToPointDist2D(TAV::BS3_GetParams(BS3Spline{pts1[0], pts1[1], pts1[2], pts1[3]}),
                                                       pt.x, pt.y, nullptr, nStop, 0, BS3RANGE, &t);
    return ORB::LuaPushBool(L, u < uDist2);
}

// Steps along the spline from parameter nFrom towards nTo by a chord between nMin and nMax.
bool AdvanceSpline2D(const BS3Spline& s, int32_t nFrom, int32_t nTo, int32_t nMin, int32_t nMax, Point& ptPos,
                     Point& ptDir, int32_t& nParam)
{
    // An empty or reversed range cannot be stepped along. The check also guarantees that nFrom +
    // 1, used next, does not lie beyond nTo.
    if (nFrom >= nTo) {
        nParam = 0;
        return false;
    }
    // Chords are measured from the position at nFrom + 1, not at nFrom, and the search's lower end
    // starts there too.
    const Point S = TAV::BS3_GetPos2D(s, nFrom + 1);
    const Point E = TAV::BS3_GetPos2D(s, nTo);
    const uint64_t uMin2 = uint64_t(int64_t(nMin) * nMin), uMax2 = uint64_t(int64_t(nMax) * nMax);
    const uint64_t d2 = Point::Dist2D2(E, S);
    // Even the end of the range is nearer than nMin, so no step is possible. nParam then carries
    // the straight distance to the end, rounded to an integer by Sqrt64 and the cast, and not a
    // parameter; the script receives it next to false.
    if (d2 < uMin2) {
        nParam = int32_t(TAV::Sqrt64(d2));
        return false;
    }
    int32_t u = nTo;
    // If the end is at least nMin but less than nMax away, u stays at nTo and the step takes the
    // whole range. Otherwise the parameter is halved in until its chord lies within nMin..nMax.
    // From 0 to 1000 the first try is 500; if that chord is too long, the next is (1 + 500) / 2 =
    // 250.
    if (d2 >= uMax2) {
        int32_t nLower = nFrom + 1, nUpper = nTo;
        u = int32_t((int64_t(nFrom) + nTo + 1) / 2);
        for (;;) {
            const uint64_t q2 = Point::Dist2D2(TAV::BS3_GetPos2D(s, u), S);
            if (q2 < uMin2)
                nLower = u;
            else if (q2 > uMax2)
                nUpper = u;
            else
                break;
            const int32_t uNext = int32_t((int64_t(nLower) + nUpper) / 2);
            // The interval can shrink no further, so the last parameter tried is kept even if its
            // chord is still outside the limits. Without this exit, neighbouring parameters that
            // jump from below nMin to above nMax would loop forever.
            if (uNext == u)
                break;
            u = uNext;
        }
    }
    TAV::BS3_GetPosDir2D(s, u, ptPos, ptDir);
    nParam = u;
    return true;
}

int l_AdvanceSpline2D(lua_State* L, const char* szLabel)
{
    Point pts[4];
    int32_t nFrom = 0, nTo = 0, nMin = 0, nMax = 0;
    const ORB::LuaArgs args =
        ORB::ReadLuaArgs<ORB::LuaFixedPoints<4>, int, int, int, int>(L, pts, nFrom, nTo, nMin, nMax);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    Point ptPos, ptDir;
    int32_t nParam = 0;
    // The two outcomes differ in shape: failure gives false and a number, success gives position,
    // direction and parameter. Scripts have to look at the first result before using the others.
    if (!AdvanceSpline2D(BS3Spline{pts[0], pts[1], pts[2], pts[3]}, nFrom, nTo, nMin, nMax, ptPos, ptDir, nParam)) {
        ORB::LuaPushBool(L, false);
        ORB::LuaPushInt(L, nParam);
        return 2;
    }
    ORB::LuaPushPoint(L, ptPos);
    ORB::LuaPushPoint(L, ptDir);
    ORB::LuaPushInt(L, nParam);
    return 3;
}

// Takes any arguments and returns no results. It keeps the two BS3_Stats names callable from
// scripts.
int l_NoOperation(lua_State*, const char*)
{
    return 0;
}

}  // namespace

using GxLabels = ORB::LuaLabels<"GX::l_">;

// Script names and their handlers, closed by the null pair that marks the end of a luaL_Reg list;
// entries added after it would not be registered. The label in each entry is what the handler
// receives as szLabel for its failure reports.
const luaL_Reg g_RendererSplineLib[] = {
    GxLabels::Hand<"BS3_AdvanceSpline2D", l_AdvanceSpline2D>,
    GxLabels::Hand<"BS3_GetSplineLengthEst", l_GetSplineLengthEst>,
    GxLabels::Hand<"BS3_GetSplineClosestPoint2D", l_GetSplineClosestPoint2D>,
    GxLabels::Hand<"BS3_GetSplineCoefForLength2D", l_GetSplineCoefForLength2D>,
    GxLabels::Hand<"BS3_GetSplineParams", l_GetSplineParams>,
    GxLabels::Hand<"BS3_GetSplineCurvature2D", l_GetSplineCurvature2D>,
    GxLabels::Hand<"BS3_IsTooSharp2D", l_IsTooSharp2D>,
    GxLabels::Hand<"BS3_GetTurnCenterPrecise2D", l_GetTurnCenterPrecise2D>,
    GxLabels::Hand<"BS3_IsSplineLinear2D", l_IsSplineLinear2D>,
    GxLabels::Hand<"BS3_IsSplineValid", l_IsSplineValid>,
    ORB::LuaHandAs<"BS3_GetMinCurveSpline2D", l_GetMinCurveSpline2D, "GX::l_GetMinCurveSpline2D">,
    ORB::LuaHandAs<"BS3_GetSplineToSplineDist2D", l_GetSplineToSplineDist2D, "GX::l_GetSplineToSplineDist2D">,
    ORB::LuaHandAs<"BS3_GetSplineToLineDist2D", l_GetSplineToLineDist2D, "GX::l_GetSplineToLineDist2D">,
    ORB::LuaHandAs<"BS3_GetSplineToPointDist2D", l_GetSplineToPointDist2D, "GX::l_GetSplineToPointDist2D">,
    GxLabels::Hand<"BS3_IsCloser2D", l_IsCloser2D>,
    GxLabels::Hand<"BS3_BBox", l_BBox>,
    GxLabels::Hand<"BS3_BCircle", l_BCircle>,
    GxLabels::Hand<"BS3_StatsUsage", l_NoOperation>,
    GxLabels::Hand<"BS3_StatsReset", l_NoOperation>,
    {nullptr, nullptr},
};

}  // namespace GX
