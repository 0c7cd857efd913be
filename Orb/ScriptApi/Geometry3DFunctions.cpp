// 3-D geometry for scripts: cylinder tests, rays against boxes, objects, terrain and scaffolds through the map's queries, surfaces in an area, and rotations over the base runtime's fixed-point routines.
#include "Orb/ScriptApi/Geometry3DFunctions.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Orb/World/ObstacleQuery.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSolidIntersect.h"
#include "Tav/Core/crVecMath.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;
using TAV::Vec3f;

// Answers scripts' geometry questions by reading Lua arguments, computing on integer points and
// pushing points, flags or lists back. The object queries walk the current realm's map with
// visitors that gather triangles from each candidate; the ray visitors pass them to FirstCrossing,
// while the surface visitor writes them into a script table. Triangles() is one static buffer
// shared by two of the visitors and the single-object ray test, so each of them clears it before
// filling and finishes reading before another fill can start. The cylinder and box routines touch
// no world state. Script-facing axis and surface numbers are checked before they serve as an index
// or a shift.
constexpr int32_t kObstacleWidth = 1100;
// Far wider than the obstacle width, and used only as the capsule width when looking for
// buildings; the exact test is still made on their rectangles.
constexpr int32_t kScafHeightWidth = 9000;
// Widens the map query but not the box the visitor tests, so it adds candidates without adding
// surfaces of objects that stay clear of the script's box.
constexpr int32_t kSurfacesMargin = 1000;

// The z is converted as it stands, with no HasZ check, so points meant for a triangle test need a
// real height. A float holds whole numbers exactly only up to 16777216; larger coordinates are
// rounded.
Vec3f ToVec(const Point& p)
{
    return {float(p.x), float(p.y), float(p.z)};
}

// The casts cut toward zero rather than round: 12.9 becomes 12 and -12.9 becomes -12.
Point ToPoint(const Vec3f& v)
{
    return {int32_t(v.x), int32_t(v.y), int32_t(v.z)};
}

// The process-wide triangle buffer of the ray and surface queries (script thread).
SurfaceList& Triangles()
{
    // Callers receive a reference to this one list, so what they read from it lasts only until the
    // next clear or fill.
    static SurfaceList s_triangles;
    return s_triangles;
}

// The first of the triangles the segment crosses.
bool FirstCrossing(const SurfaceList& triangles, const Point& a, const Point& b, Point* pHit)
{
    const Vec3f va = ToVec(a), vb = ToVec(b);
    // List order decides, not distance from a: the walk ends at the first triangle that is
    // crossed, even if a later one lies nearer. Callers that care put the preferred triangles
    // first.
    for (const WorldSurface& t : triangles) {
        Vec3f hit;
        if (TAV::IntersectSegmentTriangle(ToVec(t.m_Corners[0]), ToVec(t.m_Corners[1]), ToVec(t.m_Corners[2]), va, vb,
                                          hit)) {
            // Callers that need only a yes or no pass null. On a miss the point is left untouched.
            if (pHit)
                *pHit = ToPoint(hit);
            return true;
        }
    }
    return false;
}

// Taking the minimum and maximum of both ends makes the direction of the segment irrelevant. With
// a (100, 500), b (300, 200) and nGrow 50 the box runs from (50, 150) to (350, 550). It carries no
// height, as it is only compared in 2-D.
TAV::Box SegmentBox(const Point& a, const Point& b, int32_t nGrow)
{
    return TAV::Box(Point(std::min(a.x, b.x) - nGrow, std::min(a.y, b.y) - nGrow, TAV::nInvalidZ),
                    Point(std::max(a.x, b.x) + nGrow, std::max(a.y, b.y) + nGrow, TAV::nInvalidZ));
}

// A coarse rejection before triangles are fetched. The bounds cover surfaces of all kinds, so
// passing it does not mean that the object has the kind the caller wants. Both callers check
// m_pEntity first.
bool SurfacesOverlap(GameObject* pObject, const TAV::Box& box)
{
    TAV::Box world;
    pObject->GetWorldSurfacesBBox(world, kSurfAll, 0);
    return TAV::Box::Intersects2D(world, box) != 0;
}

// Lists each object (once per call) whose surfaces of one kind the segment crosses.
class EnumIntersectSurfaces final : public IMapEnum {
public:
    // The box is grown by the same width as the capsule in l_IntersectRayWithObstacles; keep the
    // two equal, or objects the map offers could be dropped here. The output list is held by
    // reference and appended to, so it must outlive the visitor and may already hold hits.
    EnumIntersectSurfaces(const Point& a, const Point& b, int nKind, uint32_t uMask, std::vector<GameObject*>& out)
        : m_a(a), m_b(b), m_box(SegmentBox(a, b, kObstacleWidth)), m_nKind(nKind), m_uMask(uMask), m_out(out)
    {
    }
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        if (!pObject->m_pEntity || !SurfacesOverlap(pObject, m_box))
            return esContinue;
        SurfaceList& triangles = Triangles();
        triangles.clear();
        pObject->GetSurfaces(m_nKind, triangles);
        if (FirstCrossing(triangles, m_a, m_b, nullptr))
            m_out.push_back(pObject);
        // The walk goes on after a hit because the caller wants the whole list, unlike the
        // scaffold visitor, which stops.
        return esContinue;
    }
    uint32_t GetRequiredMask() override { return m_uMask; }

private:
    Point m_a, m_b;
    TAV::Box m_box;
    int m_nKind;
    uint32_t m_uMask;
    std::vector<GameObject*>& m_out;
};

// Stops at the first building whose scaffold-height rectangles the segment crosses.
class EnumIntersectBuildingScafHeight final : public IMapEnum {
public:
    EnumIntersectBuildingScafHeight(const Point& a, const Point& b, uint32_t uMask) : m_a(a), m_b(b), m_uMask(uMask) {}
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        if (!pObject->m_pEntity)
            return esContinue;
        std::vector<Point> corners;
        pObject->m_pEntity->GetSurfacesAsBoxes(pObject->m_state, kScafHeightKind, corners);
        SurfaceList triangles;
        // The corners come in threes, one triple for each rectangle; an incomplete triple at the
        // end is ignored.
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            const Point c0 = pObject->LocalToWorld(corners[i]);
            const Point c1 = pObject->LocalToWorld(corners[i + 1]);
            const Point c2 = pObject->LocalToWorld(corners[i + 2]);
            // c0 and c1 are opposite corners, and the missing one is c2 mirrored through their
            // midpoint: (0, 0), (100, 60) and (100, 0) give (0, 60). The sum is taken in 64 bits
            // so that two large coordinates cannot overflow. Halving before doubling drops one
            // unit from an odd sum.
            auto fourth = [](int32_t u, int32_t v, int32_t w) { return int32_t((int64_t(u) + v) / 2 * 2 - w); };
            // If one corner lacks a height, the fourth gets none either, instead of a number
            // computed from the nInvalidZ mark.
            const bool bZ = c0.HasZ() && c1.HasZ() && c2.HasZ();
            const Point c3(fourth(c0.x, c1.x, c2.x), fourth(c0.y, c1.y, c2.y),
                           bZ ? fourth(c0.z, c1.z, c2.z) : TAV::nInvalidZ);
            // The two triangles share the diagonal from c0 to c1 and together cover the whole
            // rectangle, so the same FirstCrossing test serves here too.
            triangles.push_back({0, {c1, c2, c0}});
            triangles.push_back({0, {c1, c3, c0}});
        }
        if (!FirstCrossing(triangles, m_a, m_b, &m_hit))
            return esContinue;
        m_pFound = pObject;
        return esStop;
    }
    // efBuilding is added to whatever the script asked for, so even a mask of 0 still asks for
    // buildings.
    uint32_t GetRequiredMask() override { return m_uMask | efBuilding; }

    // Stays null when the walk finds nothing; m_hit means something only once this is set.
    GameObject* m_pFound = nullptr;
    Point m_hit;

private:
    Point m_a, m_b;
    uint32_t m_uMask;
};

// Appends an object's triangles of one kind to the script table at index nTable.
class EnumAddSurfacesToTable final : public IMapEnum {
public:
    // nTable has to be an absolute stack index: Visit pushes a value before storing into the
    // table, which would shift a negative index.
    EnumAddSurfacesToTable(lua_State* L, int nTable, const TAV::Box& box, int nKind)
        : m_L(L), m_nTable(nTable), m_box(box), m_nKind(nKind)
    {
    }
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        // HasSurfaceType takes a bit mask while GetSurfaces takes the kind's number, hence the
        // shift: kind 3 is asked for as 8. The kind must already be in range, which l_GetSurfaces
        // checks.
        if (!pObject->m_pEntity || !SurfacesOverlap(pObject, m_box) ||
            !pObject->m_pEntity->HasSurfaceType(1u << m_nKind))
            return esContinue;
        SurfaceList& triangles = Triangles();
        triangles.clear();
        pObject->GetSurfaces(m_nKind, triangles);
        for (const WorldSurface& t : triangles) {
            LuaPushPointArray(m_L, t.m_Corners, 3);
            // Appending after the current length lets the triangles of successive objects run on
            // in one array: with 5 entries present, the next goes to 6. The store pops the pushed
            // triangle, so the stack does not grow over a long walk.
            lua_rawseti(m_L, m_nTable, int(lua_objlen(m_L, m_nTable)) + 1);
        }
        return esContinue;
    }

private:
    lua_State* m_L;
    int m_nTable;
    TAV::Box m_box;
    int m_nKind;
};

// Null when there is no realm or the realm has no map. Callers treat that as a world without
// objects, not as an error.
IMap* CurrentMap()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

// Packs the return code and both out-points of IntersectSegmentCylinder into one value, so that
// the binding can push it through the traits below. The points are filled only for kind 2.
struct CylinderHit {
    int32_t m_nKind = 0;
    Point m_entry, m_exit;
};

}  // namespace

// This must stand before the export table, where the binding that uses it is instantiated. A miss
// pushes one value, while an enclosed segment pushes a second boolean, so scripts can tell the two
// apart although neither has a crossing.
template <>
struct LuaResultTraits<CylinderHit> {
    static int Push(lua_State* L, const CylinderHit& r)
    {
        if (r.m_nKind == 0)
            return LuaPushBool(L, false);
        if (r.m_nKind == 1)
            return LuaPushBool(L, false) + LuaPushBool(L, true);
        return LuaPushBool(L, true) + LuaReturnPoint(L, r.m_entry) + LuaReturnPoint(L, r.m_exit);
    }
};

namespace {

CylinderHit IntersectSegmentCylinderBinding(Point p1, Point p2, Point base, int32_t nRadius, int32_t nHeight)
{
    CylinderHit r;
    r.m_nKind = IntersectSegmentCylinder(p1, p2, base, nRadius, nHeight, r.m_entry, r.m_exit);
    return r;
}

std::tuple<Point, Point, Point, int32_t> GetCylinderUnitVectors(Point p1, Point p2)
{
    Point u(0, 0), v(0, 0), w(0, 0);
    // The helper takes its outputs as v, u, w, the same order l_IntersectTriangleWithCylinder
    // uses. Scripts can hand the returned axes and length to the long form of that function and so
    // compute them once for many triangles.
    const int32_t nLength = TAV::GetCylinderAxes(p1, p2, v, u, w);
    return {u, v, w, nLength};
}

}  // namespace

// Orders the ends by height, clips their heights to those of the cylinder, then treats vertical,
// level and slanted segments apart. In the vertical and slanted cases entry is the lower point
// whichever way the caller's segment runs, so it need not be the one nearer p1.
int32_t IntersectSegmentCylinder(const Point& p1, const Point& p2, const Point& base, int32_t nRadius, int32_t nHeight,
                                 Point& entry, Point& exit)
{
    const Point& low = p1.z <= p2.z ? p1 : p2;
    const Point& high = p1.z <= p2.z ? p2 : p1;
    // The top is summed as a double, so a high base plus a tall cylinder cannot overflow. The
    // comparisons below are strict, so a segment that just touches a cap is not rejected.
    const double fBottom = base.z, fTop = double(base.z) + nHeight;
    if (high.z < fBottom || low.z > fTop)
        return 0;
    const double r2 = double(nRadius) * nRadius;
    auto axisDist2 = [&base](double x, double y) {
        const double dx = x - base.x, dy = y - base.y;
        return dx * dx + dy * dy;
    };
    // A cylinder is convex, so two inner ends mean the whole segment is inside. The radius test is
    // strict: with radius 10, an end at distance 10 is on the wall and goes on to the crossing
    // cases.
    if (low.z >= fBottom && high.z <= fTop && axisDist2(low.x, low.y) < r2 && axisDist2(high.x, high.y) < r2)
        return 1;
    const double zLow = std::max<double>(low.z, fBottom), zHigh = std::min<double>(high.z, fTop);
    // A vertical segment has no length in plan, and the slanted formula would divide by zero. Its
    // crossings are its own clipped ends: from z -50 to 150 through a cylinder from 0 to 100 gives
    // 0 and 100.
    if (low.x == high.x && low.y == high.y) {
        if (axisDist2(low.x, low.y) > r2)
            return 0;
        entry = Point(low.x, low.y, int32_t(zLow));
        exit = Point(low.x, low.y, int32_t(zHigh));
        return 2;
    }
    const double dx = double(high.x) - low.x, dy = double(high.y) - low.y, dz = double(high.z) - low.z;
    // A level segment cannot be described by its height, which is how the slanted case places
    // points, so it is solved as a line against a circle. Its height is already known to lie
    // between the caps.
    if (dz == 0) {
        Point c1, c2;
        const Point centre(base.x, base.y);
        if (!TAV::IntersectLineCircle2D(low, high, centre, nRadius, c1, c2))
            return 0;
        // The circle test works on the endless line, so each crossing must also lie on the
        // segment. If only one does, entry and exit both become that one.
        const bool b1 = TAV::IsPointInSegmentBox2D(low, high, c1), b2 = TAV::IsPointInSegmentBox2D(low, high, c2);
        if (!b1 && !b2)
            return 0;
        entry = b1 ? c1 : c2;
        exit = b2 ? c2 : c1;
        entry.z = exit.z = low.z;
        return 2;
    }
    // The closest approach of the segment's line to the axis.
    const double fLen2 = dx * dx + dy * dy;
    // s is not limited to 0..1, so this point may lie beyond the segment's ends; the height limits
    // below bring the result back onto it.
    const double s = ((double(base.x) - low.x) * dx + (double(base.y) - low.y) * dy) / fLen2;
    const double qx = low.x + s * dx, qy = low.y + s * dy, qz = low.z + s * dz;
    const double D2 = axisDist2(qx, qy);
    if (D2 >= r2)
        return 0;
    // Half the chord in plan, turned into a height through the slope. For radius 10 at the origin,
    // height 100, and a segment from (-100, 0, 0) to (100, 0, 100), the closest point is (0, 0,
    // 50) and fHalf is 10 * 100 / 200 = 5, so the crossings are (-10, 0, 45) and (10, 0, 55).
    const double fHalf = std::fabs(std::sqrt(r2 - D2) * dz / std::sqrt(fLen2));
    // On a slanted segment height fixes the position, so this one clipping applies both the caps
    // and the segment's ends. Equal limits still count as a hit.
    const double z0 = std::max(qz - fHalf, zLow), z1 = std::min(qz + fHalf, zHigh);
    if (z0 > z1)
        return 0;
    auto at = [&](double z) {
        const double t = z - qz;
        return Point(int32_t(qx + t * dx / dz), int32_t(qy + t * dy / dz), int32_t(z));
    };
    entry = at(z0);
    exit = at(z1);
    return 2;
}

void IntersectRayWithBox(const Point& a, Point& b, const TAV::Box& box)
{
    // Each interpolation starts from a's own coordinate, so rays from anywhere (not only from
    // the origin) land on the box's sides.
    for (int32_t nSide : {box.min.x, box.max.x}) {
        // A negative product means a and b lie strictly on opposite sides, which also rules out a
        // zero divisor below. As b moves, later sides are tested against the shortened segment:
        // from x 300 to 0 across sides 100 and 200, b goes to 100 and then to 200, the side nearer
        // a.
        if ((int64_t(a.x) - nSide) * (int64_t(b.x) - nSide) >= 0)
            continue;
        // Computed in 64 bits because two distances of 50000 already multiply to more than 32 bits
        // hold. Only x and y are ever written, so b keeps its z.
        const int64_t y = a.y + (int64_t(nSide) - a.x) * (int64_t(b.y) - a.y) / (int64_t(b.x) - a.x);
        if (y > box.min.y && y < box.max.y) {
            b.x = nSide;
            b.y = int32_t(y);
        }
    }
    for (int32_t nSide : {box.min.y, box.max.y}) {
        if ((int64_t(a.y) - nSide) * (int64_t(b.y) - nSide) >= 0)
            continue;
        const int64_t x = a.x + (int64_t(nSide) - a.y) * (int64_t(b.x) - a.x) / (int64_t(b.y) - a.y);
        if (x > box.min.x && x < box.max.x) {
            b.y = nSide;
            b.x = int32_t(x);
        }
    }
}

int l_IntersectTriangleWithCylinder(lua_State* L)
{
    static constexpr const char* kLabel = "ORB::lua_IntersectTriangleWithCylinder";
    Point t1, t2, t3, base, u, v, w;
    int32_t nLength = 0, nRadius = 0;
    // A number in fifth place means the caller supplies length and axes itself; otherwise that
    // argument is the cylinder's other end and the axes are derived from it.
    if (lua_type(L, 5) == LUA_TNUMBER) {
        const LuaArgs args = ReadLuaArgs<Point, Point, Point, Point, int, Point, Point, Point, int>(
            L, t1, t2, t3, base, nLength, u, v, w, nRadius);
        if (args.m_szError)
            return LuaFail(L, kLabel, args.m_szError, LuaNeutral::False);
    } else {
        Point p2;
        const LuaArgs args = ReadLuaArgs<Point, Point, Point, Point, Point, int>(L, t1, t2, t3, base, p2, nRadius);
        if (args.m_szError)
            return LuaFail(L, kLabel, args.m_szError, LuaNeutral::False);
        nLength = TAV::GetCylinderAxes(base, p2, v, u, w);
    }
    // The helper mixes triangle corners with axes in its parameter list, and they are all points,
    // so a swapped pair would compile unnoticed.
    return LuaPushBool(L, TAV::IntersectTriangleCylinder(t1, u, t2, t3, base, nLength, v, w, nRadius));
}

int l_IntersectRayWithBox(lua_State* L, const char* szLabel)
{
    // The second point is moved in place, as scripts have always relied on; a copy is returned.
    Point* pA = nullptr;
    Point* pB = nullptr;
    TAV::Box box;
    // The reader's own message is dropped here; whatever fails is reported as an argument
    // mismatch.
    if (ReadLuaArgs<Point*, Point*, TAV::Box>(L, pA, pB, box).m_szError)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    IntersectRayWithBox(*pA, *pB, box);
    return LuaReturnPoint(L, *pB);
}

int l_IntersectRayWithObject(lua_State* L, const char* szLabel)
{
    Point p1, p2;
    ObjArg obj;
    if (const char* szErr = ReadLuaArgs<Point, Point, ObjArg>(L, p1, p2, obj).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    GameObject* pObject = obj;
    if (!pObject->m_pEntity)
        return 0;
    SurfaceList& triangles = Triangles();
    triangles.clear();
    SurfaceList walk;
    pObject->GetSurfaces(kCollisionKind, triangles);
    pObject->GetSurfaces(kWalkKind, walk);
    // Walk triangles go after the collision ones, so a crossed collision triangle is answered
    // first even where a walk surface is crossed as well.
    triangles.insert(triangles.end(), walk.begin(), walk.end());
    Point hit;
    if (!FirstCrossing(triangles, p1, p2, &hit))
        return 0;
    return LuaReturnPoint(L, hit);
}

int l_IntersectRayWithObstacles(lua_State* L, const char* szLabel)
{
    Point p1, p2;
    int32_t nMask = 0;
    if (const char* szErr = ReadLuaArgs<Point, Point, int>(L, p1, p2, nMask).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    std::optional<Point> terrainHit;
    if (const Terrain* pTerrain = GetCurrentTerrain()) {
        Vec3f out;
        if (pTerrain->IntersectRayWithObstacles(ToVec(p2), ToVec(p1), &out)) {
            // The ray is cut at the terrain before the map is searched, so objects behind the
            // ground hit are not looked for.
            p2 = ToPoint(out);
            terrainHit = p2;
        }
    }
    std::vector<GameObject*> hits;
    if (IMap* pMap = CurrentMap()) {
        for (int nKind : {kCollisionKind, kWalkKind}) {
            EnumIntersectSurfaces visitor(p1, p2, nKind, uint32_t(nMask), hits);
            pMap->EnumCapsule(p1, p2, kObstacleWidth, visitor);
        }
    }
    if (hits.empty())
        LuaPushBool(L, false);
    else
        LuaPushObjectList(L, hits);
    // The terrain point comes as an extra result after the list or false, so a script can see a
    // ground hit even when no object was crossed.
    return terrainHit ? 1 + LuaReturnPoint(L, *terrainHit) : 1;
}

int l_IntersectRayWithScafHeight(lua_State* L, const char* szLabel)
{
    Point p1, p2;
    int32_t nMask = 0;
    if (const char* szErr = ReadLuaArgs<Point, Point, int>(L, p1, p2, nMask).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    EnumIntersectBuildingScafHeight visitor(p1, p2, uint32_t(nMask));
    if (IMap* pMap = CurrentMap())
        pMap->EnumCapsule(p1, p2, kScafHeightWidth, visitor);
    if (!visitor.m_pFound)
        return LuaPushBool(L, false);
    LuaPushBool(L, true);
    LuaPushObject(L, visitor.m_pFound);
    return 2 + LuaReturnPoint(L, visitor.m_hit);
}

int l_IntersectCylinderWithObstacles(lua_State* L, const char* szLabel)
{
    Point p1, p2;
    int32_t nRadius = 0, nMask = 0, nSurfaces = kSurfCollision | kSurfWalk, nShortening = 0;
    // Three arguments are required; the mask, surface set and shortening keep the defaults set
    // above when left out.
    const LuaArgs args =
        ReadLuaArgsOpt<Point, Point, int, int, int, int>(L, 3, p1, p2, nRadius, nMask, nSurfaces, nShortening);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    std::vector<GameObject*> hits;
    // A false return means the cylinder has no usable length and is reported as an error, whereas
    // an empty list is an ordinary miss that returns no values.
    if (!FindCylinderObstacles(p1, p2, nRadius, uint32_t(nMask), uint32_t(nSurfaces), nShortening, hits))
        return LuaFail(L, szLabel, "nLength > 0", LuaNeutral::Nil);
    if (hits.empty())
        return 0;
    LuaPushObjectList(L, hits);
    return 1;
}

int l_GetSurfaces(lua_State* L)
{
    // The table is created before the arguments are read, so that the error path can return an
    // empty one too. It also explains the test below: a top of 3 means exactly two arguments were
    // passed.
    lua_newtable(L);
    const int nTable = lua_gettop(L);
    TAV::Box box;
    int32_t nKind = 0;
    const char* szErr = nTable != 3 ? g_szLuaArgMismatch : LuaGetBoxValue(1, L, box);
    if (!szErr)
        szErr = LuaGetInt(2, L, nKind);
    if (szErr) {
        LuaReportError(1, L, szErr);
        lua_pushvalue(L, nTable);
        return 1;
    }
    IMap* pMap = CurrentMap();
    // The range check protects the shift by nKind in the visitor; a kind out of range simply
    // yields the empty table.
    if (pMap && nKind >= 0 && nKind < kSurfaceListCount) {
        TAV::Box query = box;
        query.min.x -= kSurfacesMargin;
        query.min.y -= kSurfacesMargin;
        query.max.x += kSurfacesMargin;
        query.max.y += kSurfacesMargin;
        EnumAddSurfacesToTable visitor(L, nTable, box, nKind);
        pMap->EnumBox(query, visitor);
    }
    lua_pushvalue(L, nTable);
    return 1;
}

int l_OrientationToAxisAngle(lua_State* L, const char* szLabel)
{
    Point axes[3];
    int32_t nPrimary = 0;
    if (const char* szErr = ReadLuaArgs<Point, Point, Point, int>(L, axes[0], axes[1], axes[2], nPrimary).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    const Point* apGiven[3];
    int nGiven = 0;
    for (int i = 0; i < 3; ++i) {
        // A zero vector stands for an axis that was not given. A missing height is not counted as
        // a non-zero z, so (0, 0) without z is absent as well.
        const bool bGiven = axes[i].x != 0 || axes[i].y != 0 || (axes[i].HasZ() && axes[i].z != 0);
        apGiven[i] = bGiven ? &axes[i] : nullptr;
        nGiven += bGiven;
    }
    if (nGiven < 2)
        return LuaFail(L, szLabel, "x && y || x && z || y && z", LuaNeutral::Nil);
    // The kept axis must be one of the three and given: the rotation is built around it.
    if (nPrimary < 1 || nPrimary > 3 || !apGiven[nPrimary - 1])
        return LuaFail(L, szLabel, "primary axis given", LuaNeutral::Nil);
    Point axis;
    int32_t nAngle = 0;
    // Scripts number the axes from 1 and the helper from 0. Absent axes are passed as null.
    TAV::OrientationToAxisAngle(apGiven[0], apGiven[1], apGiven[2], nPrimary - 1, axis, nAngle);
    return LuaReturnPoint(L, axis) + LuaPushInt(L, nAngle);
}

int l_ComposeRotation(lua_State* L, const char* szLabel)
{
    Point axis1, axis2;
    int32_t nAngle1 = 0, nAngle2 = 0;
    if (const char* szErr = ReadLuaArgs<Point, int, Point, int>(L, axis1, nAngle1, axis2, nAngle2).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    Point axis;
    int32_t nAngle = 0;
    // The outputs sit in the middle and each angle stands apart from its axis, with nAngle2 second
    // and nAngle1 last. The types would allow a wrong order, so check the helper's declaration
    // before touching this call.
    TAV::ComposeRotation(axis1, nAngle2, nAngle, axis, axis2, nAngle1);
    return LuaReturnPoint(L, axis) + LuaPushInt(L, nAngle);
}

int l_GetRotationBetweenObjects(lua_State* L, const char* szLabel)
{
    ObjArg a, b;
    if (const char* szErr = ReadLuaArgs<ObjArg, ObjArg>(L, a, b).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    LuaPushQuaternion(L, GameObject::GetRotationBetween(a, b));
    return 1;
}

// LuaHand entries receive their label as a parameter, while the plain entries are ordinary Lua
// functions without one. The null pair ends the list for the code that registers it.
const luaL_Reg g_Geometry3DFunctionsExports[] = {
    LuaHand<"IntersectRayWithBox", l_IntersectRayWithBox>,
    LuaFn<"IntersectSegmentCylinder", IntersectSegmentCylinderBinding, LuaNeutral::False>,
    LuaHand<"IntersectRayWithObstacles", l_IntersectRayWithObstacles>,
    LuaHand<"IntersectRayWithObject", l_IntersectRayWithObject>,
    LuaHand<"IntersectRayWithScafHeight", l_IntersectRayWithScafHeight>,
    LuaHand<"IntersectCylinderWithObstacles", l_IntersectCylinderWithObstacles>,
    LuaHand<"ComposeRotation", l_ComposeRotation>,
    LuaHand<"OrientationToAxisAngle", l_OrientationToAxisAngle>,
    {"GetSurfaces", l_GetSurfaces},
    {"IntersectTriangleWithCylinder", l_IntersectTriangleWithCylinder},
    LuaBind<"GetCylinderUnitVectors", GetCylinderUnitVectors, "ORB::lua_GetCylinderUnitVectors", LuaNeutral::False>,
    LuaHand<"GetRotationBetweenObjects", l_GetRotationBetweenObjects>,
    {nullptr, nullptr}};

}  // namespace ORB
