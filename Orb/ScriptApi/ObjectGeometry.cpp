// Geometry of game objects: distances, directions and angles, object-space points and boxes, ray tests, the nearest object, line of sight and firing positions over the pass grids, open space, water passability and the Morton order.
#include "Orb/ScriptApi/ObjectGeometry.h"

#include "Orb/Movement/PathAdvance.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Script/luaTableHelpers.h"
#include "Orb/ScriptApi/EntityArgs.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;

// Answers script questions about where objects are and what lies between them. Functions with
// plain C++ arguments are bound through LuaFn, which names the result for bad arguments; those
// with several argument forms or results read the Lua stack themselves. The pass-grid queries
// share one path: a world point becomes a cell, a path class becomes a pass mask, a LineRasterizer
// walks the cells, and a cell goes back to the script as a world point. Objects and terrain are
// only read here. Logical positions come from m_ptPos, visual ones from GetVisualPosAt at a chosen
// clock.
constexpr int32_t kCell = Terrain::PTILE_SIZE;
// The largest int32_t, given as the distance when a position is invalid, so that such an object
// compares as farther than a real one.
constexpr int32_t kFar = 2147483647;

// Each of these texts spells out the condition that did not hold and is passed on as the failure
// reason.
const char g_szNegativeDist[] = "nDist >= 0";
const char g_szNoPath[] = "pPath";
const char g_szOutOfMap[] = "pTerrain->IsInBounds(pos1) && pTerrain->IsInBounds(pos2)";
// The range is only wording: the test itself is whether GetRealmPfClass finds the class.
const char g_szBadClass[] = "nClass >= 0 && nClass < 7";
const char g_szBadStep[] = "nStep > 0";

bool IsValid(const Point& p)
{
    // INT_MIN in x or y marks an object without a place. The height plays no part.
    return p.x != INT_MIN && p.y != INT_MIN;
}

Point Cell(const Point& p)
{
    // Division truncates towards zero, so -1 and 1 both fall in cell 0; callers that must tell
    // them apart test InMap on the world point. The missing-height marker is passed on whole,
    // since dividing it would make it look like a real height.
    return Point(p.x / kCell, p.y / kCell, p.HasZ() ? p.z / kCell : TAV::nInvalidZ);
}

Point CellCentre(const Point& c)
{
    return Point(c.x * kCell + kCell / 2, c.y * kCell + kCell / 2);
}

bool InMap(const Terrain& t, const Point& p)
{
    // The upper edges are exclusive: x equal to the map width is already outside.
    return p.x >= 0 && p.y >= 0 && p.x < t.GetMapWidth() && p.y < t.GetMapHeight();
}

// The pass mask of a path-finding class of the current realm; false without one.
bool PassMaskOf(int32_t nClass, int& nMask)
{
    // On false nMask is left untouched, so callers must check the result before using it.
    const PfClass* pClass = GetRealmPfClass(nClass);
    if (!pClass)
        return false;
    nMask = pClass->passMask;
    return true;
}

// The class in the object's path component; false when its class has none.
bool ClassOf(GameObject* p, int32_t& nClass)
{
    const ComponentPath* pPath = p->GetComponentPath();
    if (!pPath)
        return false;
    // The class shares its word with other flags, and the mask cuts it out.
    nClass = int32_t(pPath->m_uFlags & nPathClassMask);
    return true;
}

// An object given where a point also fits: a table is read as an object.
struct ObjOrPoint {
    // When set, the object was given and m_pt is not to be read.
    GameObject* m_pObj = nullptr;
    Point m_pt;
};

}  // namespace

template <>
struct LuaArgTraits<ObjOrPoint> {
    using Dest = ObjOrPoint;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        // The Lua type alone decides. A table that fails as an object is an error and is not tried
        // again as a point.
        if (lua_istable(L, i)) {
            ObjArg obj;
            const char* szErr = LuaArgTraits<ObjArg>::Read(L, i, obj);
            d.m_pObj = obj;
            return szErr;
        }
        return LuaGetPointValue(i, L, d.m_pt);
    }
};

// Walks the cells from one end to the other and returns the last point reached before a blocked
// one. For example, with cells of 100, from (50, 50) to (950, 350) and a block at column 5, the
// last clear column is 4, so x = 450 and y = 50 + 400 * 300 / 900 = 183.
Point ClipLineToPassable(const Point& from, const Point& to, int nPassMask, const Terrain& terrain)
{
    const Point a = Cell(from), b = Cell(to);
    // Both ends in one cell: the end point comes back without a passability test.
    if (a == b)
        return to;
    TAV::LineRasterizer line(a, b);
    Point last = a, c;
    bool bStopped = false;
    while (line.Next(c)) {
        // Worked out in 64 bits so that cell times size cannot overflow. The bounds are tested
        // before the grid is asked, so a cell off the map counts as blocked and is never looked
        // up.
        const int64_t x = int64_t(c.x) * kCell, y = int64_t(c.y) * kCell;
        if (x < 0 || y < 0 || x >= terrain.GetMapWidth() || y >= terrain.GetMapHeight() ||
            !terrain.IsPassableCell(nPassMask, c.x, c.y)) {
            bStopped = true;
            break;
        }
        last = c;
    }
    // A clear line gives back the exact end point, height included; the clipped points below carry
    // only x and y.
    if (!bStopped)
        return to;
    // The point on the segment at the last clear cell's centre line across the major axis.
    if (std::abs(int64_t(b.y) - a.y) < std::abs(int64_t(b.x) - a.x)) {
        // Here the x difference in cells is larger than the y difference, so to.x and from.x
        // differ and the division cannot be by zero.
        const int32_t x = last.x * kCell + kCell / 2;
        return Point(x, int32_t(from.y + (int64_t(x) - from.x) * (int64_t(to.y) - from.y) / (int64_t(to.x) - from.x)));
    }
    // Cells that differ in z alone leave no line to measure along.
    if (to.y == from.y)
        return Point(from.x, from.y);
    const int32_t y = last.y * kCell + kCell / 2;
    return Point(int32_t(from.x + (int64_t(y) - from.y) * (int64_t(to.x) - from.x) / (int64_t(to.y) - from.y)), y);
}

namespace {

// ---- Distances ----

int32_t GetDist(ObjArg self, ObjOrPoint other)
{
    const Point& b = other.m_pObj ? other.m_pObj->m_ptPos : other.m_pt;
    // A point argument is used as given; only object positions are tested for the invalid marker.
    if (!IsValid(self->m_ptPos) || (other.m_pObj && !IsValid(b)))
        return kFar;
    return int32_t(Point::Dist(self->m_ptPos, b));
}

// Ignores height. Bad arguments also give the largest number, through Far, where GetDist gives 0.
int32_t GetDist2D(ObjArg self, ObjOrPoint other)
{
    if (!IsValid(self->m_ptPos))
        return kFar;
    return int32_t(Point::Dist2D(self->m_ptPos, other.m_pObj ? other.m_pObj->m_ptPos : other.m_pt));
}

// The visual positions of both at self's clock; false when a logical position is invalid.
bool VisualPair(GameObject* self, const ObjOrPoint& other, Point& a, Point& b)
{
    if (!IsValid(self->m_ptPos) || (other.m_pObj && !IsValid(other.m_pObj->m_ptPos)))
        return false;
    // One clock for both objects, so two moving objects are compared at the same moment.
    const int32_t t = self->GetTime();
    a = self->GetVisualPosAt(t);
    b = other.m_pObj ? other.m_pObj->GetVisualPosAt(t) : other.m_pt;
    return true;
}

int32_t GetVisualDist(ObjArg self, ObjOrPoint other)
{
    Point a, b;
    // The points are read only after VisualPair succeeds; on false they have not been set.
    return VisualPair(self, other, a, b) ? int32_t(Point::Dist(a, b)) : kFar;
}

int32_t GetVisualDist2D(ObjArg self, ObjOrPoint other)
{
    Point a, b;
    return VisualPair(self, other, a, b) ? int32_t(Point::Dist2D(a, b)) : kFar;
}

LuaResult<bool> IsCloser2D(ObjArg self, ObjOrPoint other, int32_t nDist)
{
    // Squaring would drop the sign and make -10 act like 10, so a negative distance is refused
    // first.
    if (nDist < 0)
        return LuaFailure{g_szNegativeDist};
    if (!IsValid(self->m_ptPos))
        return false;
    const Point& b = other.m_pObj ? other.m_pObj->m_ptPos : other.m_pt;
    // Comparing squares avoids a root, and the test is strict: an offset of (3, 4) is not closer
    // than 5, as 25 < 25 is false. A distance of 0 is therefore false for everything.
    const int64_t dx = int64_t(b.x) - self->m_ptPos.x, dy = int64_t(b.y) - self->m_ptPos.y;
    // 128 bits: differences near 2^32 square past the 64-bit range.
    return (__int128)dx * dx + (__int128)dy * dy < (__int128)nDist * nDist;
}

// ---- Vectors and angles ----

Point VectorBetween(GameObject* self, GameObject* other, bool b2D)
{
    // Uses the other object's clock, whereas VisualPair uses self's. The vector runs from self to
    // other.
    const int32_t t = other->GetTime();
    const Point a = self->GetVisualPosAt(t), b = other->GetVisualPosAt(t);
    Point v(Point::WrapSub(b.x, a.x), Point::WrapSub(b.y, a.y));
    // A height difference is given only when both ends have a height.
    if (!b2D && a.HasZ() && b.HasZ())
        v.z = Point::WrapSub(b.z, a.z);
    return v;
}

Point VectorTo(ObjArg self, ObjArg other)
{
    return VectorBetween(self, other, false);
}

Point VectorTo2D(ObjArg self, ObjArg other)
{
    return VectorBetween(self, other, true);
}

// The signed turn from self's facing to the target, in minutes of arc, above -10800 and up to
// 10800. Facing 21000 with the target at 300 gives 900; facing 300 with the target at 21000 gives
// 20700, which becomes -900.
int32_t AngleTo(GameObject* self, const Point& from, const Point& target)
{
    int32_t h = TAV::Atan2(target.y - from.y, target.x - from.x);
    if (h < 0)
        h += 21600;
    // The remainder of a negative number is negative in C++, so a full turn is added and the
    // remainder taken again to land in 0 to 21599.
    int32_t a = ((h - self->GetAngle()) % 21600 + 21600) % 21600;
    return a > 10800 ? a - 21600 : a;
}

int32_t AngleToObject(ObjArg self, ObjArg other)
{
    const int32_t t = self->GetTime();
    return AngleTo(self, self->GetVisualPosAt(t), other->GetVisualPosAt(t));
}

int32_t AngleToPoint(ObjArg self, Point pt)
{
    return AngleTo(self, self->GetVisualPosAt(self->GetTime()), pt);
}

Point GetRelativePoint(ObjArg self, Point pt)
{
    return self->LocalToWorld(pt);
}

// Moves the point into the object's own space instead of turning the box: shift, turn back by the
// angle, undo the scale. The distance is thus in units of the unscaled entity: at scale 200 an
// offset of 400 is measured as 200.
int32_t DistPointToOBB2D(ObjArg self, Point pt, std::optional<StateArg> state)
{
    // -1 cannot be a distance, so it marks an object without an entity.
    if (!self->m_pEntity)
        return -1;
    TAV::Box box;
    self->m_pEntity->GetStateBBox(state ? int(*state) : self->m_state, box.min, box.max);
    // Clearing the heights keeps the measurement flat.
    box.min.z = box.max.z = TAV::nInvalidZ;
    Point q = TAV::RotateXY(Point(pt.x - self->m_ptPos.x, pt.y - self->m_ptPos.y), -self->GetAngle());
    // The scale is a percentage; 0 would divide by zero, so the point is taken as the origin.
    q = self->m_scale ? Point(int32_t(int64_t(q.x) * 100 / self->m_scale), int32_t(int64_t(q.y) * 100 / self->m_scale))
                      : Point(0, 0);
    return int32_t(Point::Length2D(box.GetDistVector(q)));
}

// ---- Rays ----

int32_t Saturate(int64_t v)
{
    // INT_MIN is kept out because IsValid reads it as "no position". 2147483000 + 1000 comes out
    // as 2147483646 instead of wrapping.
    return int32_t(std::clamp<int64_t>(v, INT_MIN + 1, INT_MAX - 1));
}

std::optional<Point> TestRayHit(ObjArg self, Point origin, Point dir)
{
    // dir is an offset whose length counts: the segment ends at origin + dir. If either height is
    // missing, the end takes the origin's z.
    const Point to(Saturate(int64_t(origin.x) + dir.x), Saturate(int64_t(origin.y) + dir.y),
                   origin.HasZ() && dir.HasZ() ? Saturate(int64_t(origin.z) + dir.z) : origin.z);
    Point hit;
    if (!self->IntersectRay(origin, to, hit, false, std::numeric_limits<float>::max()))
        return std::nullopt;
    return hit;
}

bool IsPointOverObject(ObjArg self, Point pt)
{
    // A point on the ground starts at the ground.
    if (!pt.HasZ())
        pt.z = GetCurrentTerrain() ? GetCurrentTerrain()->GetHeight(pt) : 0;
    Point hit;
    // The ray runs straight up for 1000 units, so from a height of 200 it looks for the object
    // between 200 and 1200.
    return self->IntersectRay(pt, Point(pt.x, pt.y, Saturate(int64_t(pt.z) + 1000)), hit, true);
}

// ---- Line of sight and open space ----

LuaResult<std::optional<Point>> CalculateLOS(ObjArg self, ObjArg target, int32_t nDistance)
{
    // Looks for a place near self with a clear line to the target: candidates are set around the
    // target at nDistance, each is pulled back to where its line from the target is blocked, and
    // the one nearest self wins.
    int32_t nClass = 0;
    if (!ClassOf(self, nClass))
        return LuaFailure{g_szNoPath};
    const Terrain* pTerrain = GetRealmPathTerrain();
    int nMask = 0;
    const Point s = self->m_ptPos, t = target->m_ptPos;
    // These cases give an empty result, which the script sees as false, and no failure is
    // reported.
    if (!pTerrain || !PassMaskOf(nClass, nMask) || !InMap(*pTerrain, s) || !InMap(*pTerrain, t))
        return std::optional<Point>();
    Point v = s - t;
    if (!s.HasZ() || !t.HasZ())
        v.z = TAV::nInvalidZ;
    v.SetLen(nDistance);
    std::optional<Point> best;
    int64_t nBest = 10000000;
    // Angles are in minutes, so this sweeps 70 degrees to each side of the direction to self in
    // steps of 7, which makes 21 candidates.
    for (int32_t nOffset = -4200; nOffset <= 4200; nOffset += 420) {
        const Point c = t + TAV::RotateXY(v, nOffset);
        const Point f = ClipLineToPassable(t, c, nMask, *pTerrain);
        // Places within 300 of the target are a last resort: one 500 from self but 250 from the
        // target scores 10500 and loses to one 9000 from self that is not so close.
        const int64_t nScore = int64_t(Point::Dist2D(s, f)) + (Point::Dist2D(t, f) < 300 ? 10000 : 0);
        // On a tie the earlier offset stays.
        if (nScore < nBest) {
            nBest = nScore;
            best = f;
        }
    }
    return best;
}

// What one direction yielded in FindPassableSpace, in cells. m_bFound is needed because a run of a
// single cell has length 0, just like no run.
struct Ray {
    Point m_centre{-1, -1};
    int64_t m_nLength = 0;
    bool m_bFound = false;
};

// Casts rays around self, nStep degrees apart, keeps the first passable run on each, and returns
// the middle of the run whose neighbours are longest too.
LuaResult<Point> FindPassableSpace(ObjArg self, int32_t nRadius, int32_t nStep, int32_t nWindow, int32_t nClass)
{
    int nMask = 0;
    if (!PassMaskOf(nClass, nMask))
        return LuaFailure{g_szBadClass};
    // A step of 0 would cast rays for ever.
    if (nStep <= 0)
        return LuaFailure{g_szBadStep};
    const Terrain* pTerrain = GetRealmPathTerrain();
    if (!pTerrain)
        return LuaFailure{g_szOutOfMap};
    const Point s = Cell(self->m_ptPos);
    const int32_t nW = pTerrain->GetPMapWidth(), nH = pTerrain->GetPMapHeight();
    // Whole cells only: a radius below one cell gives rays that stay in self's cell.
    const Point ray(nRadius / kCell, 0);
    std::vector<Ray> rays;
    // Stops short of 360 so that the first direction is not cast twice: a step of 45 gives 8 rays.
    for (int32_t k = 0; int64_t(k) * nStep <= 359; ++k) {
        Point turned = ray;
        if (k > 0) {
            int32_t nSin = 0, nCos = 0;
            TAV::SinCos(k * nStep * 60, nSin, nCos);
            TAV::RotateXYSinCos(turned, ray, nSin, nCos);
        }
        const Point end = s + turned;
        Ray r;
        Point first, last;
        bool bRun = pTerrain->IsPassableCell(nMask, s.x, s.y);
        if (bRun)
            first = last = s;
        TAV::LineRasterizer line(s, end);
        Point c;
        while (line.Next(c)) {
            // Keeps the walk off the rim of the grid; reaching it ends the ray with the run found
            // so far.
            if (c.x < 1 || c.y < 1 || c.x >= nW - 2 || c.y >= nH - 2)
                break;
            const bool bPassable = pTerrain->IsPassableCell(nMask, c.x, c.y);
            // Blocked cells before the first passable one are skipped, so an object standing on
            // blocked ground can still find space beyond it.
            if (!bRun) {
                if (bPassable) {
                    bRun = true;
                    first = last = c;
                }
                continue;
            }
            // Set before the test below, so the blocking cell closes the run: a row from column 3
            // blocked at column 8 has length 5 and middle column 5.
            last = c;
            if (!bPassable)
                break;
        }
        if (bRun) {
            r.m_centre = Point((first.x + last.x) / 2, (first.y + last.y) / 2);
            r.m_nLength = Point::Dist2D(first, last);
            r.m_bFound = true;
        }
        rays.push_back(r);
    }
    const int64_t n = int64_t(rays.size());
    const int64_t c = nWindow / nStep;
    // Wraps around the circle, negative indexes too: with 12 rays, -1 reads ray 11.
    auto at = [&](int64_t i) { return rays[size_t(((i % n) + n) % n)].m_nLength; };
    int64_t nBest = 0;
    Point best(-1, -1);
    for (int64_t i = 0; i < n; ++i) {
        if (!rays[size_t(i)].m_bFound)
            continue;
        // A window of 90 with a step of 30 gives c = 3: three times the ray's own length plus two
        // neighbours on each side. A window below the step gives 0, and then no ray can win.
        int64_t nScore = c * at(i);
        for (int64_t k = 1; k < c; ++k)
            nScore += at(i + k) + at(i - k);
        if (nScore > nBest) {
            nBest = nScore;
            best = rays[size_t(i)].m_centre;
        }
    }
    // If no ray scored above 0, best is still (-1, -1) and the point returned has negative
    // coordinates.
    return CellCentre(best);
}

// ---- Water ----

LuaResult<bool> IsPassableOnWater(Point pt)
{
    const Terrain* pTerrain = GetCurrentTerrain();
    return pTerrain && pTerrain->IsPassableOnWater(pt);
}

// The two results of a blocked line: false and the blocking cell's centre; true alone when clear.
int PushLine(lua_State* L, bool bClear, const Point& blocked)
{
    // Returns the number of results pushed, so a blocked line counts the false as well as what
    // LuaReturnPoint reports.
    if (bClear)
        return LuaPushBool(L, true);
    LuaPushBool(L, false);
    return 1 + LuaReturnPoint(L, blocked);
}

// ---- Lists and order ----

GameObject* Nearest(const std::vector<GameObject*>& objects, const Point& pt)
{
    GameObject* pBest = nullptr;
    // Objects this far away or farther are not picked, so the result can be null even for a list
    // that has objects.
    uint32_t uBest = 2000000000;
    for (GameObject* p : objects) {
        // Each object is placed by its own clock. Distances are compared as whole numbers, and on
        // a tie the earlier object in the list stays.
        const uint32_t d = TAV::Sqrt64(Point::Dist2(p->GetVisualPosAt(p->GetTime()), pt));
        if (d < uBest) {
            uBest = d;
            pBest = p;
        }
    }
    return pBest;
}

}  // namespace

namespace {
int Far(lua_State* L)
{
    return LuaPushInt(L, kFar);
}
}  // namespace

int l_TestRay(lua_State* L, const char* szLabel)
{
    ObjArg self;
    Point origin, dir;
    if (LuaArgs args = ReadLuaArgs<ObjArg, Point, Point>(L, self, origin, dir); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const std::optional<Point> hit = TestRayHit(self, origin, dir);
    // A miss gives false and bad arguments give nil, so a script can tell them apart.
    return hit ? LuaReturnPoint(L, *hit) : LuaPushBool(L, false);
}

int l_CalculateLOS(lua_State* L, const char* szLabel)
{
    ObjArg self, target;
    int32_t nDistance = 0;
    if (LuaArgs args = ReadLuaArgs<ObjArg, ObjArg, int>(L, self, target, nDistance); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    LuaResult<std::optional<Point>> r = CalculateLOS(self, target, nDistance);
    if (r.m_szReason)
        return LuaFail(L, szLabel, r.m_szReason, LuaNeutral::False);
    return r.m_value ? LuaReturnPoint(L, *r.m_value) : LuaPushBool(L, false);
}

// Tries three argument forms in turn: two objects, an object and a point, then two points and a
// path class. If none fits, the error reported is that of the last form.
int l_HasLOS(lua_State* L, const char* szLabel)
{
    GameObject* pObj = nullptr;
    Point from, to;
    int32_t nClass = 0;
    ObjArg a, b;
    Point pt;
    if (!ReadLuaArgs<ObjArg, ObjArg>(L, a, b).m_szError) {
        // An object without a valid position returns no results at all, which is neither true nor
        // a failure.
        if (!IsValid(a->m_ptPos) || !IsValid(b->m_ptPos))
            return 0;
        pObj = a;
        from = b->m_ptPos;
        to = a->m_ptPos;
    } else if (!ReadLuaArgs<ObjArg, Point>(L, a, pt).m_szError) {
        if (!IsValid(a->m_ptPos))
            return 0;
        pObj = a;
        from = pt;
        to = a->m_ptPos;
    } else if (LuaArgs args = ReadLuaArgs<Point, Point, int>(L, from, to, nClass); args.m_szError) {
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    }
    // With an object given, its own path component supplies the class; the two-point form keeps
    // the class read from the arguments.
    if (pObj && !ClassOf(pObj, nClass))
        return LuaFail(L, szLabel, g_szNoPath, LuaNeutral::False);
    int nMask = 0;
    if (!PassMaskOf(nClass, nMask))
        return LuaFail(L, szLabel, g_szBadClass, LuaNeutral::False);
    const Terrain* pTerrain = GetRealmPathTerrain();
    if (!pTerrain || !InMap(*pTerrain, from) || !InMap(*pTerrain, to))
        return LuaFail(L, szLabel, g_szOutOfMap, LuaNeutral::False);
    // Cells apart in height alone leave no cell between them; the cell walk, which ignores
    // heights, would run off the grid for ever through cells that read as clear.
    const Point a0 = Cell(from), b0 = Cell(to);
    if (a0.x == b0.x && a0.y == b0.y)
        return LuaPushBool(L, true);
    TAV::LineRasterizer line(a0, b0);
    Point c;
    while (line.Next(c))
        if (!pTerrain->IsPassableCell(nMask, c.x, c.y))
            return PushLine(L, false, CellCentre(c));
    return LuaPushBool(L, true);
}

int l_LinePassableOnWater(lua_State* L, const char* szLabel)
{
    Point from, to;
    if (LuaArgs args = ReadLuaArgs<Point, Point>(L, from, to); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return LuaFail(L, szLabel, g_szOutOfMap, LuaNeutral::False);
    Point blocked;
    // blocked matters only when the line is not clear; PushLine ignores it otherwise.
    const bool bClear = pTerrain->LinePassableOnWater(from, to, &blocked);
    return PushLine(L, bClear, blocked);
}

int l_FindNearestObject(lua_State* L, const char* szLabel)
{
    Point pt;
    std::vector<GameObject*> objects;
    // The point is read first and the list skipped, so a bad point is reported before a bad list.
    if (LuaArgs args = ReadLuaArgs<LuaSkip, Point>(L, LuaSkip{}, pt); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (!LuaReadObjectArray(L, 1, objects))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    if (objects.empty())
        return LuaPushBool(L, false);
    LuaPushObject(L, Nearest(objects, pt));
    return 1;
}

// Gives -1, 0 or 1, as a sort comparison needs.
int32_t CompareMorton(GameObject* a, GameObject* b)
{
    if (a == b)
        return 0;
    // No object sorts first, as its null address would.
    if (!a || !b)
        return a ? 1 : -1;
    // Equal places must be caught here: neither is less than the other, so the line below would
    // give 1 whichever came first.
    if (a->m_ptPos.x == b->m_ptPos.x && a->m_ptPos.y == b->m_ptPos.y && a->m_ptPos.z == b->m_ptPos.z)
        return 0;
    return PointMortonLess(a->m_ptPos, b->m_ptPos) ? -1 : 1;
}

int l_MortonXYPosCompare(lua_State* L, const char* szLabel)
{
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    // Read as plain object pointers and not as ObjArg, so false is accepted as "no object" and
    // reaches CompareMorton as null.
    if (LuaArgs args = ReadLuaArgs<GameObject*, GameObject*>(L, a, b); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return LuaPushInt(L, CompareMorton(a, b));
}

// The last name in a LuaFn line is the result for bad arguments. The limit of 3 on
// DistPointToOBB2D counts the object, the point and the optional state.
const luaL_Reg g_ObjectGeometryMethods[] = {
    LuaFn<"AngleToObject", AngleToObject, LuaNeutral::Zero>,
    LuaFn<"AngleToPoint", AngleToPoint, LuaNeutral::Zero>,
    LuaFn<"VectorTo2D", VectorTo2D, LuaNeutral::Origin>,
    LuaFn<"VectorTo", VectorTo, LuaNeutral::Origin>,
    LuaFn<"GetDist", GetDist, LuaNeutral::Zero>,
    LuaFn<"GetVisualDist", GetVisualDist, LuaNeutral::Zero>,
    LuaFn<"GetDist2D", GetDist2D, Far>,
    LuaFn<"GetVisualDist2D", GetVisualDist2D, LuaNeutral::Zero>,
    LuaFn<"IsCloser2D", IsCloser2D, LuaNeutral::False>,
    LuaFn<"IsPointOverObject", IsPointOverObject, LuaNeutral::Nil>,
    LuaHand<"TestRay", l_TestRay>,
    LuaFnAtMost<"DistPointToOBB2D", DistPointToOBB2D, LuaNeutral::Nil, 3>,
    LuaHand<"CalculateLOS", l_CalculateLOS>,
    LuaFn<"FindPassableSpace", FindPassableSpace, LuaNeutral::False>,
    LuaFn<"GetRelativePoint", GetRelativePoint, LuaNeutral::Nil>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectGeometryGlobals[] = {
    LuaHand<"MortonXYPosCompare", l_MortonXYPosCompare>,
    LuaHand<"FindNearestObject", l_FindNearestObject>,
    {nullptr, nullptr}};

// Registered both as globals and as object methods, so a method call puts the object in the first
// argument.
const luaL_Reg g_ObjectGeometryEntityQueries[] = {
    LuaHand<"HasLOS", l_HasLOS>,
    LuaHand<"LinePassableOnWater", l_LinePassableOnWater>,
    LuaFn<"IsPassableOnWater", IsPassableOnWater, LuaNeutral::False>,
    {nullptr, nullptr}};

}  // namespace ORB
