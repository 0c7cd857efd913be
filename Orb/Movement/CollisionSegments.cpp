// The segment collisions over terrain and object triangles, the nearest-surface query, the distance to an object's box and the camera collision with its debug tables.
#include "Orb/Movement/CollisionSegments.h"

#include "Orb/Movement/CollisionSpheroid.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WorldStatics.h"
#include "Tav/Core/crIntSat.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Core/crVecMath.h"
#include "lua.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>

namespace ORB {

namespace {

// Tests segments, each a pair of points, against the terrain first and then against triangles
// gathered from the map objects around them; the kind passed in decides whether a hit ends the
// query, drops the segment or is kept as the nearest. The terrain pass leaves its hits in the
// result list that the object pass compares with, so the two run in that order. A second
// enumerator finds the nearest surface point, and a box test measures distance in the object's own
// space. The camera code sends a bundle of segments through the first query and keeps its lists in
// one locked static.
constexpr int32_t kSegmentsQueryMargin = 30000;
// Depth of the walls Gather hangs from the edges of a walk triangle, so a level segment passing
// less than this far under the rim can be blocked too.
constexpr float kWallDepth = 3000.0f;

TAV::Vec3f SegmentsToVec(const TAV::Point& p) { return {float(p.x), float(p.y), float(p.HasZ() ? p.z : 0)}; }
TAV::Point SegmentsToPoint(const TAV::Vec3f& v)
{
    return TAV::Point(TAV::TruncToIntSat(v.x), TAV::TruncToIntSat(v.y), TAV::TruncToIntSat(v.z));
}

float DistToSegment(const TAV::Vec3f& p, const TAV::Vec3f& a, const TAV::Vec3f& b)
{
    const TAV::Vec3f ab = b - a;
    const float l2 = ab.Length2();
    // The clamp keeps the foot point on the segment, and a zero-length segment uses its start
    // instead of dividing by zero. With a = (0,0,0), b = (100,0,0) and p = (130,40,0), 1.3 becomes
    // 1 and the distance is 50.
    const float t = l2 > 0 ? std::clamp((p - a).Dot(ab) / l2, 0.0f, 1.0f) : 0.0f;
    return std::sqrt((p - (a + ab * t)).Length2());
}

struct Triangle {
    TAV::Vec3f t[3];
};

// Per-thread scratch: segment queries may run on several threads at once.
thread_local std::vector<Triangle> t_Scratch;

// Works directly on the caller's vectors: hits go into the results and, for skAnyPassing, blocked
// segments leave the list while the map is being enumerated. CollideSegments has to size the
// results and objects first, because Visit indexes them by segment number.
class EnumCollectSegmentsCollision final : public IMapEnum {
public:
    EnumCollectSegmentsCollision(std::vector<TAV::Point>& results, std::vector<TAV::Point>& segments,
                                 std::vector<GameObject*>& objects, int32_t nKind)
        : m_results(results), m_segments(segments), m_objects(objects), m_nKind(nKind)
    {
    }

    uint32_t GetRequiredMask() override { return m_nKind == skCamera ? efVisible | efCameraRepulse : efVisible; }
    uint32_t GetAnyOfMask() override { return m_nKind == skCamera ? 0xFFFFFFFF : efCollision | efWalkable; }

    EEnumerationStatus Visit(GameObject* pObject) override
    {
        if (m_bDone)
            return esStop;
        std::vector<Triangle>& tris = t_Scratch;
        tris.clear();
        // The surfaces are fetched only once a segment comes within the bounding sphere, and the
        // same triangles then serve the object's remaining segments.
        bool bGathered = false;
        TAV::Point centre;
        int32_t nRadius = 0;
        pObject->GetBSphere(centre, nRadius);
        const TAV::Vec3f c = SegmentsToVec(centre);
        size_t i = 0;
        while (i + 1 < m_segments.size() && !m_bDone) {
            const size_t nSeg = i / 2;
            // A segment already blocked by the terrain or an earlier object is skipped, so for
            // skAll no segment adds more than one to m_nHits.
            if (m_nKind == skAll && m_results[nSeg] != TAV::ptInvalidPos) {
                i += 2;
                continue;
            }
            const TAV::Vec3f s0 = SegmentsToVec(m_segments[i]), s1 = SegmentsToVec(m_segments[i + 1]);
            if (DistToSegment(c, s0, s1) > float(nRadius)) {
                i += 2;
                continue;
            }
            if (!bGathered) {
                Gather(pObject, tris);
                bGathered = true;
            }
            bool bRemoved = false;
            for (const Triangle& t : tris) {
                TAV::Vec3f hit;
                if (!TAV::IntersectSegmentTriangle(t.t[0], t.t[1], t.t[2], s0, s1, hit))
                    continue;
                ++m_nHits;
                const TAV::Point pt = SegmentsToPoint(hit);
                if (m_nKind == skAnyPassing) {
                    // The last segment fills the gap and the list shrinks by one pair. Of segments
                    // A, B, C with A blocked, C, B remain; i stays put through bRemoved so that C
                    // is tested next. The break is needed because s0 and s1 no longer belong to
                    // the pair at i.
                    m_segments[i] = m_segments[m_segments.size() - 2];
                    m_segments[i + 1] = m_segments.back();
                    m_segments.resize(m_segments.size() - 2);
                    bRemoved = true;
                    if (m_segments.empty())
                        m_bDone = true;
                    break;
                }
                // This is the first hit in enumeration order, not the nearest one to the segment's
                // start.
                if (m_nKind == skAny) {
                    m_results[0] = pt;
                    m_bDone = true;
                    break;
                }
                if (m_nKind == skAll) {
                    m_results[nSeg] = pt;
                    break;
                }
                TAV::Point& cur = m_results[nSeg];
                // The slot may already hold a terrain hit, so an object has to be strictly nearer
                // to the segment's start to replace it. When the terrain stays nearest, the
                // segment's entry in m_objects stays null.
                if (cur == TAV::ptInvalidPos || TAV::Point::Dist2(pt, m_segments[i]) < TAV::Point::Dist2(cur, m_segments[i])) {
                    cur = pt;
                    if (m_nKind == skObjs)
                        m_objects[nSeg] = pObject;
                }
            }
            if (!bRemoved)
                i += 2;
        }
        return m_bDone ? esStop : esContinue;
    }

    // For the nearest-hit kinds this counts triangles, not segments: one segment passing through
    // two triangles adds 2. Terrain hits are not included.
    int32_t m_nHits = 0;
    bool m_bDone = false;

private:
    // Turns each walk surface into seven triangles: itself and two per edge for a wall going
    // straight down. An edge at height 500 gets a wall reaching to -2500. Surfaces added by the
    // second part get no walls.
    void Gather(GameObject* pObject, std::vector<Triangle>& tris)
    {
        SurfaceList list;
        bool bWalkAdded = false;
        if (pObject->m_enumFlags & efWalkable) {
            pObject->GetSurfaces(kWalkKind, list);
            for (const WorldSurface& s : list) {
                const TAV::Vec3f a[3] = {SegmentsToVec(s.m_Corners[0]), SegmentsToVec(s.m_Corners[1]), SegmentsToVec(s.m_Corners[2])};
                tris.push_back(Triangle{{a[0], a[1], a[2]}});
                for (int e = 0; e < 3; ++e) {
                    const TAV::Vec3f p = a[e], q = a[(e + 1) % 3];
                    const TAV::Vec3f pd{p.x, p.y, p.z - kWallDepth}, qd{q.x, q.y, q.z - kWallDepth};
                    tris.push_back(Triangle{{p, q, qd}});
                    tris.push_back(Triangle{{p, qd, pd}});
                }
            }
            bWalkAdded = true;
        }
        // The camera reads both kinds of surface even from an object without efCollision, since
        // its mask selects objects by efCameraRepulse instead.
        if ((pObject->m_enumFlags & efCollision) || m_nKind == skCamera) {
            for (int nKind : {kCollisionKind, kWalkKind}) {
                // An object that is walkable too has its walk triangles in the list already.
                if (nKind == kWalkKind && bWalkAdded)
                    continue;
                list.clear();
                pObject->GetSurfaces(nKind, list);
                for (const WorldSurface& s : list)
                    tris.push_back(
                        Triangle{{SegmentsToVec(s.m_Corners[0]), SegmentsToVec(s.m_Corners[1]), SegmentsToVec(s.m_Corners[2])}});
            }
        }
    }

    std::vector<TAV::Point>& m_results;
    std::vector<TAV::Point>& m_segments;
    std::vector<GameObject*>& m_objects;
    int32_t m_nKind;
};

// Keeps the nearest surface point over all visited objects. m_fBest starts as the squared radius
// and shrinks with each nearer triangle, so a point exactly at the radius is not accepted.
class EnumGetNearsetCollisionToPoint final : public IMapEnum {
public:
    EnumGetNearsetCollisionToPoint(const TAV::Point& pos, int32_t nRadius)
        : m_pos(pos), m_fPos(SegmentsToVec(pos)), m_fBest(float(nRadius) * float(nRadius)), m_nRadius(nRadius)
    {
    }
    uint32_t GetRequiredMask() override { return efVisible; }
    uint32_t GetAnyOfMask() override { return efCollision | efWalkable; }

    EEnumerationStatus Visit(GameObject* pObject) override
    {
        // Cheap rejections come first: the bounding sphere on the ground plane, then the object's
        // box. With a sphere of 300 and a query radius of 200, a centre 500 away is already out.
        // Objects with gofBoneSpot skip both tests and go straight to their surfaces.
        if (!(pObject->m_gameFlags & gofBoneSpot)) {
            TAV::Point c;
            int32_t s = 0;
            pObject->GetBSphere(c, s);
            if (s < 1 || TAV::Point::Dist2D(c, m_pos) >= uint32_t(s) + uint32_t(m_nRadius))
                return esContinue;
            TAV::Box raw;
            if (pObject->GetSurfacesBBox(raw, 0xFFFFFFFF) == 0 || raw.IsEmpty())
                return esContinue;
            TAV::Box box = GetObjectTestBox(pObject, pObject->m_state, nullptr, false);
            box = TAV::GrowBoxSaturated(box, m_nRadius);
            // The box is not rotated with the object, so the point is brought into the object's
            // space before the two are compared.
            const TAV::Point p = ToObjectSpace(pObject, m_pos, pObject->GetVisualPos());
            const bool bZ = box.HasZ();
            if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y ||
                (bZ && (p.z < box.min.z || p.z > box.max.z)))
                return esContinue;
        }
        SurfaceList list;
        pObject->GetSurfaces(kCollisionKind, list);
        for (const WorldSurface& s : list) {
            const TAV::Vec3f t0 = SegmentsToVec(s.m_Corners[0]), t1 = SegmentsToVec(s.m_Corners[1]), t2 = SegmentsToVec(s.m_Corners[2]);
            TAV::Vec3f closest;
            const float d2 = TAV::ClosestPtTriangle(m_fPos, t0, t1, t2, &closest);
            if (d2 >= m_fBest)
                continue;
            m_fBest = d2;
            m_fNearest = closest;
            m_bFound = true;
            // The cross product is left unnormalised here, and its length is removed in
            // NearestCollisionToPoint. It is flipped when it points away from the query position;
            // a position lying on the surface keeps the direction given by the corner order.
            TAV::Vec3f n = (t1 - t0).Cross(t2 - t0);
            if ((m_fPos - closest).Dot(n) < 0)
                n = -n;
            m_fNormal = n;
        }
        return esContinue;
    }

    TAV::Point m_pos;
    TAV::Vec3f m_fPos;
    TAV::Vec3f m_fNearest{-1.0f, 0, 0};
    TAV::Vec3f m_fNormal{0, 0, 0};
    float m_fBest;
    int32_t m_nRadius;
    bool m_bFound = false;
};

IMap* SegmentsCurrentMap()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

// The camera's ray lists, reused from call to call.
struct CameraLists {
    std::mutex m_lock;
    std::vector<TAV::Point> m_rays;
    std::vector<TAV::Point> m_results;
    std::vector<GameObject*> m_objects;
    std::vector<GameObject*> m_hits;
};
CameraLists& GetCameraLists()
{
    static CameraLists s_lists;
    return s_lists;
}

// Keys start at 0, so point i is found at key i. The table is consumed by lua_setglobal, which
// leaves the stack as it was; the caller must hold g_LuaLock.
void PublishPoints(lua_State* L, const char* szName, const std::vector<TAV::Point>& points)
{
    lua_newtable(L);
    for (size_t i = 0; i < points.size(); ++i) {
        lua_pushinteger(L, lua_Integer(i));
        LuaPushPoint(L, points[i]);
        lua_rawset(L, -3);
    }
    lua_setglobal(L, szName);
}

}  // namespace

bool CollideSegments(std::vector<TAV::Point>& segments, int32_t nKind, int32_t& nHits,
                     std::vector<TAV::Point>& results, std::vector<GameObject*>& objects)
{
    nHits = 0;
    const size_t nSegments = segments.size() / 2;
    // The single-result kinds get one slot even for an empty list. Both vectors are overwritten
    // whatever they held before, and objects stays empty unless the kind is skObjs.
    results.assign(nKind == skAny || nKind == skAnyPassing ? 1 : nSegments, TAV::ptInvalidPos);
    objects.assign(nKind == skObjs ? nSegments : 0, nullptr);
    // A trailing point without a partner is dropped: 7 points give 3 segments. The removals below
    // take the last two points as a whole segment and depend on this.
    segments.resize(nSegments * 2);

    bool bTerrainHit = false;
    if (const Realm* pRealm = GameSession::GetRealm()) {
        const ITerrain* pTerrain = pRealm->GetTerrain();
        const int nFlags = nKind == skCamera ? 3 : 27;
        size_t i = 0;
        while (i + 1 < segments.size()) {
            const TAV::Vec3f s = SegmentsToVec(segments[i]);
            TAV::Vec3f hit;
            // The terrain takes a start and a direction, hence the end point minus the start.
            if (!pTerrain->GetIntersection(nFlags, s, SegmentsToVec(segments[i + 1]) - s, &hit)) {
                i += 2;
                continue;
            }
            const TAV::Point pt = SegmentsToPoint(hit);
            // Returns with nHits still 0, so a caller has to go by the return value to learn of a
            // terrain hit.
            if (nKind == skAny) {
                results[0] = pt;
                return true;
            }
            if (nKind == skAnyPassing) {
                segments[i] = segments[segments.size() - 2];
                segments[i + 1] = segments.back();
                segments.resize(segments.size() - 2);
                // Nothing is left to pass, so the map is not queried at all.
                if (segments.empty())
                    return false;
                continue;
            }
            results[i / 2] = pt;
            bTerrainHit = true;
            i += 2;
        }
    }

    IMap* pMap = SegmentsCurrentMap();
    int32_t nObjectHits = 0;
    if (pMap && !segments.empty()) {
        TAV::Box box(segments[0], segments[0]);
        bool bZ = true;
        for (const TAV::Point& p : segments) {
            box.min.x = std::min(box.min.x, p.x);
            box.min.y = std::min(box.min.y, p.y);
            box.max.x = std::max(box.max.x, p.x);
            box.max.y = std::max(box.max.y, p.y);
            // One point without a height makes the whole query box flat, since no vertical range
            // would then cover every segment.
            if (!p.HasZ())
                bZ = false;
            else if (bZ) {
                box.min.z = std::min(box.min.z, p.z);
                box.max.z = std::max(box.max.z, p.z);
            }
        }
        // The box is widened so that large objects placed outside it are still offered; Visit
        // discards the distant ones by their bounding spheres.
        box = TAV::GrowBoxSaturated(box, kSegmentsQueryMargin);
        if (bZ) {
            box.min.z = TAV::SaturateInt32(int64_t(box.min.z) - kSegmentsQueryMargin);
            box.max.z = TAV::SaturateInt32(int64_t(box.max.z) + kSegmentsQueryMargin);
        } else {
            box.min.z = box.max.z = TAV::nInvalidZ;
        }
        EnumCollectSegmentsCollision e(results, segments, objects, nKind);
        pMap->EnumBox(box, e);
        nObjectHits = e.m_nHits;
    }
    nHits = nObjectHits;
    bool bResult = false;
    switch (nKind) {
    case skAnyPassing:
        bResult = !segments.empty();
        break;
    case skAll:
        // An empty list compares 0 with 0 and yields true.
        bResult = size_t(nHits) == nSegments;
        break;
    default:
        bResult = nHits > 0;
        break;
    }
    // Terrain hits are missing from nHits and come in through the flag: for skNearest, skObjs and
    // skCamera a ground hit alone returns true with nHits at 0. The flag stays false for
    // skAnyPassing.
    return bResult || bTerrainHit;
}

bool NearestCollisionToPoint(const TAV::Point& pos, int32_t nRadius, TAV::Point& nearest, TAV::Point& normal)
{
    IMap* pMap = SegmentsCurrentMap();
    if (!pMap)
        return false;
    EnumGetNearsetCollisionToPoint e(pos, nRadius);
    pMap->EnumCircle(pos, TAV::SaturateInt32(int64_t(nRadius) + kSegmentsQueryMargin), e);
    // Neither output is written on failure. A nearest point with a negative x counts as no result,
    // in line with the -1 that m_fNearest starts with.
    if (!e.m_bFound || e.m_fNearest.x < 0)
        return false;
    nearest = SegmentsToPoint(e.m_fNearest);
    const TAV::Vec3f n = e.m_fNormal;
    const float fLen = std::sqrt(n.Length2());
    // A normal of (0,0,200) becomes (0,0,4096); a triangle without area has no direction and gives
    // (0,0,0).
    normal = fLen > 0 ? SegmentsToPoint(n * (4096.0f / fLen)) : TAV::Point(0, 0, 0);
    return true;
}

int32_t DistanceToObjectBox(GameObject* pObject, const TAV::Point* pObjectPos, const TAV::Point& pt,
                            const TAV::Point* pMove)
{
    const TAV::Point O = pObjectPos ? *pObjectPos : pObject->GetVisualPos();
    if (O == TAV::ptInvalidPos)
        return INT_MAX;
    const TAV::Box box = GetObjectTestBox(pObject, pObject->m_state, pMove, true);
    const TAV::Point p = ToObjectSpace(pObject, pt, O);
    // The upper bound is exclusive, so the last inside value is hi - 1. For a range of 0 to 100,
    // 99 gives 0, 100 gives 1, 130 gives 31 and -5 gives 5.
    auto excess = [](int64_t v, int64_t lo, int64_t hi) -> int64_t {
        return v < lo ? lo - v : v > hi - 1 ? v - (hi - 1) : 0;
    };
    int64_t e[3] = {excess(p.x, box.min.x, box.max.x), excess(p.y, box.min.y, box.max.y), 0};
    if (pt.HasZ() && box.HasZ())
        e[2] = excess(p.z, box.min.z, box.max.z);
    uint64_t sum = 0;
    for (int64_t v : e) {
        // With each excess below INT_MAX a square stays under 2^62, so three of them fit the
        // unsigned 64-bit sum.
        if (v >= INT_MAX)
            return INT_MAX;
        sum += uint64_t(v * v);
    }
    const uint64_t d = TAV::Sqrt64(sum);
    return d >= uint64_t(INT_MAX) ? INT_MAX : int32_t(d);
}

bool CollideCamera(TAV::Point& P, const TAV::Point& target, int32_t nMinDistance, int32_t nMargin,
                   int32_t nClearance)
{
    bool bChanged = false;
    if (const Terrain* pTerrain = GetCurrentTerrain()) {
        const int32_t nGround = SampleHeightMap(P, Terrain::HTILE_SIZE, pTerrain->m_pHeightMap,
                                                pTerrain->GetHMapWidth(), pTerrain->GetHMapHeight());
        // A camera without a height is placed at the clearance too. With ground at 1000 and a
        // clearance of 200, a height of 1100 becomes 1200. This precedes the rays because they are
        // built from the corrected P.
        if (!P.HasZ() || P.z < nGround + nClearance) {
            P.z = nGround + nClearance;
            bChanged = true;
        }
    }
    CameraLists& lists = GetCameraLists();
    // Held until the function returns, since the results are still read after the queries. The Lua
    // lock is taken inside it, never before it here.
    std::lock_guard<std::mutex> guard(lists.m_lock);
    const TAV::Point u = P - target;
    TAV::Point side(u.y, -u.x, 0);
    side.SetLen(28);
    TAV::Point ray = u;
    // The ray is 14 longer than the line from target to camera, so it starts 14 beyond the target,
    // on the side away from the camera. That 14 is subtracted again when hits are measured.
    ray.SetLen(int32_t(TAV::Point::Length(u)) + 14);
    const TAV::Point start = P - ray;

    std::vector<TAV::Point>& rays = lists.m_rays;
    rays.clear();
    rays.push_back(start);
    rays.push_back(P);
    // The rotation takes an axis of length 4096.
    const TAV::Point axis = TAV::Point::Normalize(u);
    // Eight rays parallel to the central one, each offset by the side vector turned around the
    // view axis, make nine in all.
    for (int32_t nAngle = 0; nAngle <= 18900; nAngle += 2700) {
        int32_t nSin, nCos;
        TAV::SinCos(nAngle, nSin, nCos);
        TAV::Point offset;
        TAV::RotateAxisSinCos(axis, offset, side, nSin, nCos);
        rays.push_back(start + offset);
        rays.push_back(P + offset);
    }
    const std::vector<TAV::Point> original = rays;
    const size_t nRays = rays.size() / 2;
    int32_t nHits = 0;
    const bool bHit = CollideSegments(rays, skCamera, nHits, lists.m_results, lists.m_objects);
    if (bHit) {
        if (g_nCameraDebugCollision != 0 && g_pLuaState) {
            std::lock_guard<std::recursive_mutex> scriptLock(g_LuaLock);
            PublishPoints(g_pLuaState, "CameraDebugSegments", original);
            PublishPoints(g_pLuaState, "CameraDebugPoints", lists.m_results);
        }
        lists.m_hits.clear();
        TAV::Point normal;
        CollideSpheroidAround(P, 50, 50, TAV::Point(0, 0, 0), lists.m_hits, normal, true, efCameraRepulse);
        // A few blocked rays alone do not move the camera: either something touches the sphere of
        // 50 around P, or the hit count reaches 8 for the nine rays. That count is of object
        // triangles, so one ray can contribute several.
        if (!lists.m_hits.empty() || size_t(nHits) + 1 >= nRays) {
            int64_t d = TAV::Point::Length(u);
            for (size_t i = 0; i < nRays && i < lists.m_results.size(); ++i) {
                const TAV::Point& hit = lists.m_results[i];
                if (hit == TAV::ptInvalidPos)
                    continue;
                const int64_t n = int64_t(TAV::Point::Dist(original[2 * i], hit)) - 14;
                // A hit 614 from the ray's start lies 600 from the target. Hits at or behind the
                // target's level give n <= 0 and are ignored.
                if (n > 0 && n < d)
                    d = n;
            }
            TAV::Point v = u;
            // With the nearest hit at 600 and a margin of 50 the camera ends 550 from the target,
            // or at nMinDistance if that is larger. It stays on the same line of view.
            v.SetLen(int32_t(std::max<int64_t>(nMinDistance, d - nMargin)));
            P = target + v;
            bChanged = true;
        }
    }
    // A debug request lasts for one call, even when nothing was hit and no tables were published.
    if (g_nCameraDebugCollision != 0)
        g_nCameraDebugCollision.Set(0);
    return bChanged;
}

}  // namespace ORB
