// Polygon and hull functions for scripts over the base runtime's plane geometry; polygons may come as point arrays or as arrays of objects at their visual positions.
#include "Orb/ScriptApi/PolygonFunctions.h"

#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/ObjList.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeom2D.h"
#include "lua.h"

#include <tuple>

namespace ORB {

namespace {

using TAV::Point;
using Points = std::vector<Point>;

// Bounds the class index in l_PassabilityConvexHull to 0 through 6. The error text "class < 7"
// there spells the number out, so both have to change together.
constexpr int32_t kPassClassCount = 7;

// A point array, or an object array as the objects' visual positions (each at its own clock).
bool ReadPointsOrObjects(lua_State* L, int nIndex, Points& out)
{
    // Points are tried first, so an array that reads as points is never looked at as objects.
    if (LuaReadPointArray(nIndex, L, out))
        return true;
    std::vector<GameObject*> objects;
    if (!LuaReadObjectArray(L, nIndex, objects))
        return false;
    // The caller may pass one of the shared buffers, and the point attempt above also wrote to
    // out, so earlier contents are dropped before the object positions go in.
    out.clear();
    out.reserve(objects.size());
    for (GameObject* p : objects)
        out.push_back(p->GetVisualPosAt(p->GetTime()));
    return true;
}

// The texts these functions report without their binding name.
int ReportBare(lua_State* L, const char* szText, int nPushed)
{
    // Arguments are evaluated before the call, so in ReportBare(L, text, EmptyArray(L)) the result
    // is already on the Lua stack when the error is reported. nPushed is then handed back as the
    // binding's result count.
    LuaReportError(1, L, szText);
    return nPushed;
}

// Used in two ways: called directly for a result count, and passed to LuaFail as the fallback that
// supplies the result.
int EmptyArray(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

// The three intersection functions fill these instead of allocating per call (script thread).
Points& FirstBuffer()
{
    // The vector keeps its capacity between calls, but the next user overwrites its contents, so
    // nothing may rely on them after a binding returns. l_IsPointInsidePoly2D borrows this buffer
    // too.
    static Points s_points;
    return s_points;
}
// Separate from the first buffer because a binding may need two arrays at once; with one shared
// vector, reading the second array would overwrite the first.
Points& SecondBuffer()
{
    static Points s_points;
    return s_points;
}

// Reads the single point array of the transform, centre and bound functions; reports the bad
// argument (nil) or the empty polygon (nothing). True when the caller goes on.
bool ReadPolygon(lua_State* L, const char* szLabel, Points& pts, int& nPushed)
{
    // nPushed is written only on the two failing paths, and the caller returns it as its own
    // result count. A missing or unreadable array gives nil, while an empty one gives no result.
    if (lua_gettop(L) < 1 || !LuaReadPointArray(1, L, pts)) {
        nPushed = LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
        return false;
    }
    if (pts.empty()) {
        nPushed = ReportBare(L, "not a polygon", 0);
        return false;
    }
    return true;
}

}  // namespace

// Walks a grid one step inside the box and collects the blocked neighbours of passable samples,
// then takes the hull of those and the extra points. With a box from 0 to 1000 and a step of 100,
// x runs 100, 200 and so on to 800. nStep must be positive, or the loops never advance;
// l_PassabilityConvexHull checks this before calling.
void PassabilityHull(const Terrain& terrain, uint8_t uPassMask, const TAV::Box& box, int32_t nStep,
                     const Points& extra, Points& out)
{
    Points samples;
    const int32_t nWidth = terrain.GetMapWidth(), nHeight = terrain.GetMapHeight();
    auto blocked = [&](int64_t x, int64_t y) {
        // The map bounds are tested first, so IsPassable is asked only about points on the map.
        return x < 0 || x >= nWidth || y < 0 || y >= nHeight ||
               !terrain.IsPassable(uPassMask, Point(int32_t(x), int32_t(y)));
    };
    // The sums are done in 64 bits so that a box near the ends of the 32-bit range cannot wrap
    // around. Since x is at least min + nStep and below max - nStep, both neighbours stay within
    // the box and fit the 32-bit Point again.
    for (int64_t x = int64_t(box.min.x) + nStep; x < int64_t(box.max.x) - nStep; x += nStep) {
        for (int64_t y = int64_t(box.min.y) + nStep; y < int64_t(box.max.y) - nStep; y += nStep) {
            if (blocked(x, y))
                continue;
            const int64_t aNext[4][2] = {{x - nStep, y}, {x + nStep, y}, {x, y - nStep}, {x, y + nStep}};
            for (const auto& n : aNext)
                if (blocked(n[0], n[1])) {
                    // The blocked neighbour is stored, not the passable sample, so the hull
                    // reaches one step beyond the passable points. The break keeps at most one
                    // point per sample, the first blocked one in the order of aNext.
                    samples.push_back(Point(int32_t(n[0]), int32_t(n[1])));
                    break;
                }
        }
    }
    // Extra points join after the sampling and are not tested for passability or for lying inside
    // the box.
    samples.insert(samples.end(), extra.begin(), extra.end());
    out.clear();
    TAV::ConvexHull2D(samples.data(), int32_t(samples.size()), out);
}

// The first argument is a point or an object, the second a polygon in either form read by
// ReadPointsOrObjects. Every failure answers false, so a script cannot tell it from a point
// outside by the result alone.
int l_IsPointInsidePoly2D(lua_State* L, const char* szLabel)
{
    Point p;
    if (lua_gettop(L) < 2)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    if (LuaGetPointValue(1, L, p)) {
        GameObject* pObject = nullptr;
        // A null object without an error text also counts as a bad argument. The false is pushed
        // before ReportBare runs.
        if (const char* szErr = LuaGetObject(1, L, pObject); szErr || !pObject)
            return ReportBare(L, szErr ? szErr : g_szLuaArgMismatch, LuaPushBool(L, false));
        p = pObject->GetVisualPosAt(pObject->GetTime());
    }
    Points& poly = FirstBuffer();
    // An unreadable polygon gives false with no report from here, unlike a missing argument.
    if (!ReadPointsOrObjects(L, 2, poly))
        return LuaPushBool(L, false);
    return LuaPushBool(L, TAV::IsPointInPoly2D(int32_t(poly.size()), p, poly.data()));
}

// Returns the hull of the points or objects, grown outward when the second argument is a positive
// number. Bad or empty input still yields an empty array, so scripts can iterate over the result.
int l_ConvexHull2D(lua_State* L, const char* szLabel)
{
    Points pts;
    if (lua_gettop(L) < 1 || !ReadPointsOrObjects(L, 1, pts))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, EmptyArray);
    if (pts.empty())
        return ReportBare(L, "no points for convex hull", EmptyArray(L));
    Points hull;
    TAV::ConvexHull2D(pts.data(), int32_t(pts.size()), hull);
    // lua_type accepts real numbers only, so a numeric text is ignored here, as are zero and
    // negative distances.
    if (lua_type(L, 2) == LUA_TNUMBER && lua_tointeger(L, 2) > 0) {
        Points grown;
        if (TAV::OffsetConvexPoly2D(hull.data(), int32_t(hull.size()), int32_t(lua_tointeger(L, 2)), grown))
            return LuaPushPointVector(L, grown);
        // The count is dropped on purpose: nothing is pushed, and the plain hull below becomes the
        // only result.
        ReportBare(L, "Offset convex hull failed", 0);
    }
    return LuaPushPointVector(L, hull);
}

// The points go to the offset as given, without building a hull first, so they must already form a
// convex polygon. Failures return nothing rather than an empty array.
int l_OffsetConvexPoly2D(lua_State* L, const char* szLabel)
{
    Points pts;
    int32_t nDist = 0;
    if (const char* szErr = ReadLuaArgs<std::vector<Point>, int>(L, pts, nDist).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nothing);
    if (pts.empty())
        return ReportBare(L, "not a polygon", 0);
    Points out;
    if (!TAV::OffsetConvexPoly2D(pts.data(), int32_t(pts.size()), nDist, out))
        return ReportBare(L, "not a convex polygon", 0);
    return LuaPushPointVector(L, out);
}

// Arguments 2 to 9 are four numerator and denominator pairs, 10 and 11 two plain integers. Left
// out, a pair is 0/1, which is a ratio of 0 and not 1; passing 3 and 2 as the first pair makes a =
// 1.5.
int l_Poly2DTransform(lua_State* L, const char* szLabel)
{
    Points pts;
    int nPushed = 0;
    if (!ReadPolygon(L, szLabel, pts, nPushed))
        return nPushed;
    static constexpr int32_t kDefaults[10] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
    int32_t v[10];
    for (int i = 0; i < 10; ++i)
        v[i] = LuaNumberOr(L, i + 2, kDefaults[i]);
    // A zero denominator has no ratio: the points stay as they are.
    if (v[1] == 0 || v[3] == 0 || v[5] == 0 || v[7] == 0) {
        // Only the report is wanted from LuaFail; its count is ignored and the unchanged polygon
        // is returned.
        LuaFail(L, szLabel, "denominator != 0", LuaNeutral::Nothing);
        return LuaPushPointVector(L, pts);
    }
    // Converting before the division keeps fractions: 1 and 2 give 0.5, where integer division
    // would give 0.
    const float a = float(v[0]) / float(v[1]), c = float(v[2]) / float(v[3]);
    const float e = float(v[4]) / float(v[5]), g = float(v[6]) / float(v[7]);
    // The ratios are passed in reverse order, the fourth pair first and the first pair last. The
    // points are changed in place and then pushed.
    TAV::Poly2DTransform(pts.data(), int32_t(pts.size()), g, e, c, a, v[8], v[9]);
    return LuaPushPointVector(L, pts);
}

int l_Poly2DCenter(lua_State* L, const char* szLabel)
{
    Points pts;
    int nPushed = 0;
    if (!ReadPolygon(L, szLabel, pts, nPushed))
        return nPushed;
    // The call receives writable point data, so pts is pushed only afterwards and the script sees
    // the points as the call left them. l_Poly2DGetCenter returns the point alone.
    const Point c = TAV::Poly2DCenter(pts.data(), int32_t(pts.size()));
    return LuaPushPointVector(L, pts) + LuaReturnPoint(L, c);
}

int l_Poly2DBoundingBox(lua_State* L, const char* szLabel)
{
    Points pts;
    int nPushed = 0;
    if (!ReadPolygon(L, szLabel, pts, nPushed))
        return nPushed;
    return LuaReturnBox(L, TAV::Poly2DBoundingBox(pts.data(), int32_t(pts.size())));
}

int l_Poly2DBoundingCircle(lua_State* L, const char* szLabel)
{
    Points pts;
    int nPushed = 0;
    if (!ReadPolygon(L, szLabel, pts, nPushed))
        return nPushed;
    Point c;
    int32_t nRadius = 0;
    TAV::Poly2DBoundingCircle(pts.data(), int32_t(pts.size()), c, nRadius);
    // The radius travels in the z of the returned point: a centre of (500, 600) with radius 250
    // comes back as (500, 600, 250).
    return LuaReturnPoint(L, Point(c.x, c.y, nRadius));
}

int l_Poly2DGetCenter(lua_State* L, const char* szLabel)
{
    Points pts;
    int nPushed = 0;
    if (!ReadPolygon(L, szLabel, pts, nPushed))
        return nPushed;
    return LuaReturnPoint(L, TAV::Poly2DGetCenter(pts.data(), int32_t(pts.size())));
}

int l_GetPolyOrientation2D(lua_State* L, const char* szLabel)
{
    Points pts;
    if (const char* szErr = ReadLuaArgs<std::vector<Point>>(L, pts).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Zero);
    // At least three points are needed for a winding. Since failures return zero as well, a script
    // should not read zero as a direction.
    if (pts.size() <= 2)
        return LuaFail(L, szLabel, "pts.size() > 2", LuaNeutral::Zero);
    return LuaPushInt(L, TAV::GetPolyOrientation2D(pts.data(), int32_t(pts.size())));
}

int l_IntersectPolyWithSpline2D(lua_State* L, const char* szLabel)
{
    Points& poly = FirstBuffer();
    Points& spline = SecondBuffer();
    int32_t nWidth = 0, nPrecision = 0;
    const LuaArgs args = ReadLuaArgsOpt<std::vector<Point>, std::vector<Point>, int, int>(L, 3, poly, spline, nWidth,
                                                                                         nPrecision);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (nWidth <= 0)
        return LuaFail(L, szLabel, "width > 0", LuaNeutral::False);
    if (spline.size() < 4)
        return LuaFail(L, szLabel, "pts2.size() >= 4", LuaNeutral::False);
    // The first four points are the spline's control points; further ones are ignored.
    TAV::BS3Spline s{};
    s.P0 = spline[0];
    s.P1 = spline[1];
    s.P2 = spline[2];
    s.P3 = spline[3];
    return LuaPushBool(L, TAV::BS3_IntersectPoly2D(s, poly.data(), int32_t(poly.size()), nWidth, nPrecision));
}

int l_IntersectPolyWithPoly2D(lua_State* L, const char* szLabel)
{
    Points& p = FirstBuffer();
    Points& q = SecondBuffer();
    // Both arrays are alive at the same time, so p and q must refer to different buffers.
    if (const char* szErr = ReadLuaArgs<std::vector<Point>, std::vector<Point>>(L, p, q).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    if (p.empty())
        return LuaFail(L, szLabel, "pts1.size() > 0", LuaNeutral::False);
    if (q.empty())
        return LuaFail(L, szLabel, "pts2.size() > 0", LuaNeutral::False);
    return LuaPushBool(L, TAV::IntersectPolyWithPoly2D(int32_t(p.size()), p.data(), q.data(), int32_t(q.size())));
}

int l_IntersectPolyWithCircle2D(lua_State* L, const char* szLabel)
{
    Points& poly = FirstBuffer();
    Points& crossings = SecondBuffer();
    Point c;
    int32_t nRadius = 0;
    if (const char* szErr = ReadLuaArgs<std::vector<Point>, Point, int>(L, poly, c, nRadius).m_szError)
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    if (poly.empty())
        return LuaFail(L, szLabel, "pts1.size() > 0", LuaNeutral::False);
    if (nRadius < 0)
        return LuaFail(L, szLabel, "radius >= 0", LuaNeutral::False);
    // INT32_MIN in any coordinate marks an invalid point, so such a centre is refused before it
    // reaches the geometry.
    if (c.x == INT32_MIN || c.y == INT32_MIN || c.z == INT32_MIN)
        return LuaFail(L, szLabel, "center.IsValid()", LuaNeutral::False);
    const TAV::PolyCircleQuery query{int32_t(poly.size()), c.x, c.y, c.z, nRadius, &crossings};
    const bool bHit = TAV::IntersectPolyCircle2D(query, poly.data());
    return LuaPushBool(L, bHit) + LuaPushPointVector(L, crossings);
}

int l_MinOrientedRectangle2D(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*> objects;
    int32_t nMargin = 0;
    // LuaGetInt returns an error text, so a non-null result means the margin could not be read.
    if (lua_gettop(L) != 2 || !LuaReadObjectArray(L, 1, objects) || LuaGetInt(2, L, nMargin))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    Points corners;
    SurfaceList triangles;
    for (GameObject* pObject : objects) {
        // The list is reused for each object and emptied first, so one object's triangles are not
        // added again with the next.
        triangles.clear();
        pObject->GetSurfaces(kCollisionKind, triangles);
        for (const WorldSurface& t : triangles)
            corners.insert(corners.end(), std::begin(t.m_Corners), std::end(t.m_Corners));
    }
    Points rect;
    // Objects without collision surfaces are not an error: the rectangle stays empty and the
    // script gets an empty array.
    if (!corners.empty())
        TAV::MinOrientedRectangle2D(corners.data(), int32_t(corners.size()), rect, nMargin);
    return LuaPushPointVector(L, rect);
}

int l_CenterOfMasses(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*> objects;
    if (lua_gettop(L) != 1 || !LuaReadObjectArray(L, 1, objects))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    return LuaReturnPoint(L, GetObjectsCenter(objects));
}

int l_PassabilityConvexHull(lua_State* L, const char* szLabel)
{
    TAV::Box box;
    Points extra;
    int32_t nStep = 0, nClass = 0;
    if (const char* szErr = ReadLuaArgs<TAV::Box, std::vector<Point>, int, int>(L, box, extra, nStep, nClass).m_szError)
        return LuaFail(L, szLabel, szErr, EmptyArray);
    // Only the seven pathfinding classes have a pass mask.
    if (nClass < 0 || nClass >= kPassClassCount)
        return LuaFail(L, szLabel, "class < 7", EmptyArray);
    // A step of 0 or less never leaves the first sample.
    if (nStep <= 0)
        return LuaFail(L, szLabel, "step > 0", EmptyArray);
    Points hull;
    Realm* pRealm = GameSession::GetRealm();
    // The terrain answers the passability tests and the realm holds the configuration with the
    // class masks, so sampling needs both. Without either, the result is the hull of the extra
    // points alone.
    if (const Terrain* pTerrain = GetCurrentTerrain(); pTerrain && pRealm) {
        PassabilityHull(*pTerrain, GetPathfindPassMask(pRealm->m_pPathfindConfig, nClass), box, nStep, extra, hull);
    } else {
        TAV::ConvexHull2D(extra.data(), int32_t(extra.size()), hull);
    }
    return LuaPushPointVector(L, hull);
}

}  // namespace ORB
