// Plane geometry for scripts over the integer routines of the base runtime, and the two walks that call back into the script.
#include "Orb/ScriptApi/Geometry2DFunctions.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/GeometryResults.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crSolidIntersect.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;

// Gives scripts plane geometry by wrapping the TAV routines and adding some arithmetic of its own.
// The simple functions take points by value and return a result for the binding layer to push,
// while the line walk and the breadth-first search work on the Lua stack and run a script callback
// through LuaCallGuarded. ClosestPtPointLine serves both the segment and the ray form. Some
// calculations widen to 64 bits and others wrap at 32 on purpose, so their integer types are part
// of the result.
GeomHit IntersectLineWithLine2D(Point a1, Point a2, Point b1, Point b2)
{
    GeomHit r;
    r.m_pt = Point(0, 0);
    r.m_bHit = TAV::IntersectLines2D(a1, a2, b1, b2, r.m_pt);
    return r;
}

GeomHit IntersectSegmentWithSegment2D(Point a1, Point a2, Point b1, Point b2)
{
    GeomHit r;
    r.m_pt = Point(0, 0);
    // The crossing of the endless lines is worked out first, so that a miss can still carry a
    // point; it stays (0, 0) when neither routine writes one.
    TAV::IntersectLines2D(a1, a2, b1, b2, r.m_pt);
    r.m_bHit = TAV::IntersectSegments2D(a1, a2, b1, b2, r.m_pt);
    r.m_bHasPoint = true;
    return r;
}

GeomHit IntersectRayWithSegment2D(Point o, Point d, Point s1, Point s2)
{
    GeomHit r;
    r.m_pt = Point(0, 0);
    // d is a direction, not a second point, so o + d makes the second point of the line; only its
    // x and y are used. Without a crossing there is no point to report.
    if (!TAV::IntersectLines2D(o, o + Point(d.x, d.y), s1, s2, r.m_pt))
        return r;
    r.m_bHasPoint = true;
    // Widened before multiplying, since products soon leave 32 bits: 50000 * 50000 is already 2.5
    // billion.
    const int64_t vx = int64_t(r.m_pt.x) - o.x, vy = int64_t(r.m_pt.y) - o.y;
    const int64_t nLen2 = int64_t(d.x) * d.x + int64_t(d.y) * d.y;
    const int64_t q = nLen2 ? (vx * d.x + vy * d.y) / nLen2 : 0;
    // The crossing already lies on the line through s1 and s2, so being inside the segment's box
    // is enough to place it on the segment.
    r.m_bHit = q >= 0 && TAV::IsPointInSegmentBox2D(s1, s2, r.m_pt);
    return r;
}

int32_t DistSegmentToSegment2D(Point a1, Point a2, Point b1, Point b2)
{
    return TAV::DistSegmentToSegment2D(a1, a2, b1, b2);
}

// The preconditions both circle forms check, in their order.
const char* CheckCircle(const Point& c, int32_t r)
{
    // The text returned is the condition that failed; null means both hold. The z of the center is
    // checked too, although the crossing is worked out in the plane.
    if (r < 0)
        return "radius >= 0";
    if (c.x == INT32_MIN || c.y == INT32_MIN || c.z == INT32_MIN)
        return "center.IsValid()";
    return nullptr;
}

// Where the line or the segment through p1 and p2 (pfnCross: TAV::IntersectLineCircle2D or
// TAV::IntersectSegmentCircle2D) crosses the circle.
template <auto pfnCross>
LuaResult<CircleCrossings> IntersectWithCircle2D(Point p1, Point p2, Point c, int32_t r)
{
    if (const char* sz = CheckCircle(c, r))
        return LuaFailure{sz};
    CircleCrossings out;
    // pfnCross is a template argument, so the line and segment forms share this body and the check
    // before it.
    out.m_bAny = pfnCross(p1, p2, c, r, out.m_pt1, out.m_pt2);
    return out;
}

// The point is clamped to the segment but t is not: for a (0, 0), b (10, 0) and p (20, 0) the
// result is b with t 8192, twice 4096. Scripts can tell from t that p lies past an end.
std::tuple<Point, int32_t> ClosestPtPointSegment(Point a, Point b, Point p)
{
    int32_t t = 0;
    const Point pt = ClosestPtPointLine(a, b, p, true, &t);
    return {pt, t};
}

// Projects on the whole line through a and b, in both directions: a (0, 0), b (10, 0) and p (-5,
// 3) give (-5, 0).
Point ClosestPtPointRay(Point a, Point b, Point p)
{
    return ClosestPtPointLine(a, b, p, false);
}

int32_t DistSegmentToPt(Point a, Point b, Point p)
{
    // This routine takes the point first, unlike DistSegmentToPoint2D2, which takes it last.
    return int32_t(TAV::DistSegmentToPoint(p, a, b));
}

int32_t DistSegmentToPt2D(Point a, Point b, Point p)
{
    return int32_t(TAV::Sqrt64(TAV::DistSegmentToPoint2D2(a, b, p)));
}

// The low 32 bits, signed: scripts compare the wrapped value, so it stays as it always was.
int32_t DistSegmentToPt2D2(Point a, Point b, Point p)
{
    // A distance of 65536 squares to 2 to the power 32 and comes out as 0.
    return int32_t(uint32_t(TAV::DistSegmentToPoint2D2(a, b, p)));
}

// 32-bit products, wrapping as the scripts have always seen them.
bool IsBehind2D(Point o, Point d, Point p)
{
    // The arithmetic is unsigned because signed overflow is undefined in C++, while unsigned
    // values wrap predictably.
    const int32_t lhs = int32_t((uint32_t(p.x) - uint32_t(o.x)) * uint32_t(d.x));
    const int32_t rhs = int32_t((uint32_t(p.y) - uint32_t(o.y)) * uint32_t(d.y));
    // Asks whether the dot product of p - o and d is negative, with one term moved across: o (0,
    // 0), d (1, 0), p (-3, 4) give -3 < 0, so p is behind. Adding the terms instead could change
    // the answer once they wrap.
    return lhs < int32_t(0u - uint32_t(rhs));
}

bool CompDistances(Point a, Point b, Point c, int32_t k)
{
    auto dist2 = [](const Point& u, const Point& v) {
        const int64_t dx = int64_t(u.x) - v.x, dy = int64_t(u.y) - v.y;
        return dx * dx + dy * dy;
    };
    // k scales the squared distance, so k = 4 asks whether a-b is shorter than twice b-c. The z
    // values play no part.
    return dist2(a, b) < int64_t(k) * dist2(b, c);
}

std::tuple<Point, Point> BoundSegmentInBoxBinding(Point p1, Point p2, TAV::Box box)
{
    Point o1, o2;
    BoundSegmentInBox(p1, p2, box, o1, o2);
    return {o1, o2};
}

// Writes the count, then x, y and z of each point, every number as four bytes with the lowest
// first, whatever the byte order of the machine. One point takes 16 bytes. The result may hold
// zero bytes, so its length has to travel with it.
std::string EncodePointsToString(const std::vector<Point>& points)
{
    std::string out;
    out.reserve(4 + 12 * points.size());
    auto put = [&out](int32_t n) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((uint32_t(n) >> (8 * i)) & 0xFF));
    };
    put(int32_t(points.size()));
    for (const Point& p : points) {
        put(p.x);
        put(p.y);
        put(p.z);
    }
    return out;
}

bool IsInside2D(const TAV::Box& box, const Point& p)
{
    // The max side is exclusive: a box from 0 to 10 holds 0 but not 10, so boxes that share a side
    // never share a point.
    return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y;
}

// The bit mask of visited cells; cells outside width × height count as visited.
class VisitedCells {
public:
    // Coordinates are 16-bit, so a side beyond 65536 could not be reached; a negative side becomes
    // 0 and leaves a grid where Mark always fails. The word count is rounded up: 10 by 7 cells
    // need 70 bits, hence 2 words.
    VisitedCells(int32_t nWidth, int32_t nHeight)
        : m_nWidth(std::clamp(nWidth, 0, 65536)), m_nHeight(std::clamp(nHeight, 0, 65536)),
          m_bits((size_t(m_nWidth) * size_t(m_nHeight) + 63) / 64, 0)
    {
    }
    // Marks the cell; false when it was visited already (or lies outside).
    bool Mark(uint16_t x, uint16_t y)
    {
        if (x >= m_nWidth || y >= m_nHeight)
            return false;
        // Cells are numbered row by row: in a grid 10 wide, cell (3, 2) is number 23. The upper
        // bits of the number pick the word and the low six the bit within it.
        const size_t i = size_t(y) * size_t(m_nWidth) + x;
        const uint64_t uBit = uint64_t(1) << (i & 63);
        if (m_bits[i >> 6] & uBit)
            return false;
        m_bits[i >> 6] |= uBit;
        return true;
    }

private:
    // Both sizes must stay declared before m_bits, because members are initialized in declaration
    // order and the size of m_bits is computed from them.
    int32_t m_nWidth, m_nHeight;
    std::vector<uint64_t> m_bits;
};

// kExpand queues the cell so its neighbours get visited, kSkip leaves it visited but goes no
// further from it, and kStop ends the whole search.
enum class Verdict { kExpand, kSkip, kStop };

// Calls the callback at index 4 with the cell, its depth and its parent.
Verdict VisitCell(lua_State* L, uint16_t x, uint16_t y, int32_t nDepth, uint16_t px, uint16_t py)
{
    // A copy is pushed, since the call consumes the function and the original is needed for the
    // next cell.
    lua_pushvalue(L, 4);
    for (int32_t n : {int32_t(x), int32_t(y), nDepth, int32_t(px), int32_t(py)})
        lua_pushinteger(L, n);
    if (!LuaCallGuarded(L, 5, 1))
        return Verdict::kStop;
    Verdict v = Verdict::kExpand;
    // The type is tested first because lua_tostring gives null for values such as nil, which
    // strcmp cannot take. A callback that returns nothing yields nil here and so expands the cell.
    if (lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), "break") == 0)
        v = Verdict::kStop;
    else if (lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1))
        v = Verdict::kSkip;
    lua_pop(L, 1);
    return v;
}

}  // namespace

bool LuaCallGuarded(lua_State* L, int nArgs, int nResults)
{
    // The caller has pushed the function and then its arguments: with 6 values on the stack and 2
    // arguments, the function is at 4.
    const int nFunc = lua_gettop(L) - nArgs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, LuaErrorHandler);
    }
    // Puts the handler under the function, where it stays at a known index while lua_pcall
    // replaces the function and arguments with results.
    lua_insert(L, nFunc);
    const int nStatus = lua_pcall(L, nArgs, nResults, nFunc);
    // Removed before the status is looked at, as the handler lies under the results and under an
    // error message alike.
    lua_remove(L, nFunc);
    if (nStatus != 0) {
        // The error message is dropped, so a failed call leaves nothing on the stack and callers
        // must not pop a result.
        lua_pop(L, 1);
        return false;
    }
    return true;
}

Point ClosestPtPointLine(const Point& a, const Point& b, const Point& p, bool bClamp, int32_t* pT4096)
{
    // Set before anything else so that the early return for equal points also leaves a defined
    // value.
    if (pT4096)
        *pT4096 = 0;
    // Height counts only when all three points have one; otherwise the projection is done in the
    // plane and a computed point gets no z.
    const bool b3D = a.HasZ() && b.HasZ() && p.HasZ();
    const float dx = float(b.x) - float(a.x), dy = float(b.y) - float(a.y);
    const float dz = b3D ? float(b.z) - float(a.z) : 0.0f;
    const float fLen2 = dx * dx + dy * dy + dz * dz;
    // A segment of one point has no direction to project on: its point is the closest.
    if (fLen2 == 0.0f)
        return a;
    const float px = float(p.x) - float(a.x), py = float(p.y) - float(a.y);
    const float pz = b3D ? float(p.z) - float(a.z) : 0.0f;
    const float t = (px * dx + py * dy + pz * dz) / fLen2;
    if (pT4096)
        *pT4096 = TAV::TruncToIntSat(t * 4096.0f);
    // Past an end, the end point itself is returned, which avoids float rounding and keeps its own
    // z.
    if (bClamp && t < 0.0f)
        return a;
    if (bClamp && t > 1.0f)
        return b;
    return Point(TAV::TruncToIntSat(float(a.x) + t * dx), TAV::TruncToIntSat(float(a.y) + t * dy),
                 b3D ? TAV::TruncToIntSat(float(a.z) + t * dz) : TAV::nInvalidZ);
}

void BoundSegmentInBox(const Point& p1, const Point& p2, const TAV::Box& box, Point& out1, Point& out2)
{
    out1 = p1;
    out2 = p2;
    const bool bIn1 = IsInside2D(box, p1), bIn2 = IsInside2D(box, p2);
    // Covers both ends inside and both outside, so a segment that merely passes through the box is
    // not cut.
    if (bIn1 == bIn2)
        return;
    const Point& s = bIn1 ? p1 : p2;
    const Point& e = bIn1 ? p2 : p1;
    const bool bZ = s.HasZ() && e.HasZ();
    // The share of the way from the inside end s to the outside end e that is kept, in 1024ths;
    // 1024 keeps it all. Each side crossed can only lower it, so the nearest one decides.
    int64_t f = 1024;
    auto pull = [&f](int64_t sv, int64_t ev, int64_t nMin, int64_t nMax) {
        if (ev == sv)
            return;
        if (ev > nMax)
            f = std::min(f, (nMax - sv) * 1024 / (ev - sv));
        if (ev < nMin)
            f = std::min(f, (nMin - sv) * 1024 / (ev - sv));
    };
    pull(s.x, e.x, box.min.x, box.max.x);
    pull(s.y, e.y, box.min.y, box.max.y);
    if (bZ)
        pull(s.z, e.z, box.min.z, box.max.z);
    auto at = [f](int64_t sv, int64_t ev) { return int32_t(sv + (ev - sv) * f / 1024); };
    out1 = Point(at(s.x, e.x), at(s.y, e.y), bZ ? at(s.z, e.z) : TAV::nInvalidZ);
    // The inside end comes second whichever input it was, so the direction of the segment may be
    // reversed.
    out2 = s;
}

int l_RasterizeLine(lua_State* L, const char* szLabel)
{
    Point p1, p2;
    LuaSkip skip;
    const LuaArgs args = ReadLuaArgs<Point, Point, LuaSkip>(L, p1, p2, skip);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // LuaSkip stands in the callback's place in the argument list, so its type is checked here by
    // hand.
    if (lua_type(L, 3) != LUA_TFUNCTION)
        return LuaFail(L, szLabel, "lua_type(L, 3) == LUA_TFUNCTION", LuaNeutral::False);
    // A line of one cell has nowhere to go: the stepper would never reach its end.
    if (p1.x == p2.x && p1.y == p2.y)
        return 0;
    TAV::LineRasterizer walk(p1, p2);
    Point pt;
    while (walk.Next(pt)) {
        lua_pushvalue(L, 3);
        LuaPushPoint(L, pt);
        if (!LuaCallGuarded(L, 1, 1))
            break;
        // Only an explicit false stops the walk; a callback returning nothing lets it go on.
        const bool bStop = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (bStop)
            break;
    }
    return 0;
}

int l_BreadthFirstSearch(lua_State* L, const char* szLabel)
{
    Point start;
    int32_t nWidth = 0, nHeight = 0;
    LuaSkip skip;
    const LuaArgs args = ReadLuaArgs<Point, int, int, LuaSkip>(L, start, nWidth, nHeight, skip);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    struct Cell {
        uint16_t x, y;
        int32_t nDepth;
    };
    VisitedCells visited(nWidth, nHeight);
    const uint16_t sx = uint16_t(start.x), sy = uint16_t(start.y);
    // Marked before the search begins, so no neighbour can lead back to the start cell. It is
    // reported at depth 0 as its own parent.
    visited.Mark(sx, sy);
    std::deque<Cell> queue;
    switch (VisitCell(L, sx, sy, 0, sx, sy)) {
    case Verdict::kStop:
        return 0;
    case Verdict::kExpand:
        queue.push_back({sx, sy, 0});
        break;
    case Verdict::kSkip:
        break;
    }
    while (!queue.empty()) {
        // Copied, because pop_front destroys the element a reference would point to.
        const Cell c = queue.front();
        queue.pop_front();
        // Neighbours are reported in this order: x + 1, y - 1, x - 1, y + 1. At x = 0 the step to
        // the left wraps to 65535, which Mark rejects unless the grid is 65536 wide.
        const uint16_t aNext[4][2] = {{uint16_t(c.x + 1), c.y},
                                      {c.x, uint16_t(c.y - 1)},
                                      {uint16_t(c.x - 1), c.y},
                                      {c.x, uint16_t(c.y + 1)}};
        for (const auto& n : aNext) {
            // Marking comes before the callback, so a cell is offered at most once even if the
            // script skips it. As the queue is first in, first out, that one visit comes at the
            // smallest depth.
            if (!visited.Mark(n[0], n[1]))
                continue;
            const Verdict v = VisitCell(L, n[0], n[1], c.nDepth + 1, c.x, c.y);
            if (v == Verdict::kStop)
                return 0;
            if (v == Verdict::kExpand)
                queue.push_back({n[0], n[1], c.nDepth + 1});
        }
    }
    return 0;
}

const luaL_Reg g_Geometry2DFunctionsExports[] = {
    LuaFn<"DistSegmentToPt2D2", DistSegmentToPt2D2, LuaNeutral::Zero>,
    LuaFn<"DistSegmentToPt2D", DistSegmentToPt2D, LuaNeutral::Zero>,
    LuaFn<"DistSegmentToPt", DistSegmentToPt, LuaNeutral::Zero>,
    LuaFn<"ClosestPtPointRay", ClosestPtPointRay, LuaNeutral::Zero>,
    LuaFn<"ClosestPtPointSegment", ClosestPtPointSegment, LuaNeutral::Zero>,
    LuaFn<"IsBehind2D", IsBehind2D, LuaNeutral::False>,
    LuaFn<"IntersectLineWithLine2D", IntersectLineWithLine2D, LuaNeutral::False>,
    LuaFn<"IntersectSegmentWithSegment2D", IntersectSegmentWithSegment2D, LuaNeutral::False>,
    LuaFn<"DistSegmentToSegment2D", DistSegmentToSegment2D, LuaNeutral::False>,
    LuaFn<"IntersectRayWithSegment2D", IntersectRayWithSegment2D, LuaNeutral::False>,
    LuaFn<"IntersectLineWithCircle2D", IntersectWithCircle2D<TAV::IntersectLineCircle2D>, LuaNeutral::False>,
    LuaFn<"IntersectSegmentWithCircle2D", IntersectWithCircle2D<TAV::IntersectSegmentCircle2D>, LuaNeutral::False>,
    LuaFn<"BoundSegmentInBox", BoundSegmentInBoxBinding, LuaNeutral::False>,
    {nullptr, nullptr}};

// Kept apart from the list above because the two are added to different export tables.
const luaL_Reg g_Geometry2DFunctionsEntityExports[] = {
    LuaFn<"CompDistances", CompDistances, LuaNeutral::False>,
    LuaHand<"BreadthFirstSearch", l_BreadthFirstSearch>,
    LuaFn<"EncodePointsToString", EncodePointsToString, LuaNeutral::Nil>,
    LuaHand<"RasterizeLine", l_RasterizeLine>,
    {nullptr, nullptr}};

}  // namespace ORB
