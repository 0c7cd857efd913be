// Ballistic jump arcs and jump lines cut at the ground and object surfaces, the fan of jump directions, wall jumps over the segment collision and the choice of an attack height.
#include "Orb/Movement/CollisionJump.h"

#include "Orb/Movement/CollisionSegments.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Core/crVecMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ORB {

namespace {

// Finds where jumps and attacks end by tracing sampled paths against the ground and object
// triangles. BuildJumpArc or JumpLineGetPos makes the raw samples, and FindJumpLanding cuts them
// at the surfaces, values each as a landing, lets QueryJumpObjects cut or block them at objects,
// and picks the last usable one. The state in between is a FindJumpPosEnum, whose samples and
// values must keep the same length. JumpGetPos retries at turned angles when the straight jump
// fails. FindJumpWall and ChooseAttackHeight probe with straight segments instead.
constexpr int32_t kSampleSpacing = 75;
constexpr int32_t kHighAbove = 1000;
constexpr int32_t kQueryMargin = 30000;
constexpr float kContact = 30.0f;
// The square of 7.5, compared with squared lengths to spare a root.
constexpr float kBisectLength2 = 56.25f;
constexpr int kRayFlagsWalkable = 16 | 8;  // the walkable heights, segment mode
// A jump arc stops here whatever its velocity and gravity: a bound on the work of one call.
constexpr size_t kMaxArcSamples = 65536;

// A point without a height is placed at z = 0.
TAV::Vec3f ToVec(const TAV::Point& p) { return {float(p.x), float(p.y), float(p.HasZ() ? p.z : 0)}; }
TAV::Point ToPoint(const TAV::Vec3f& v)
{
    return TAV::Point(TAV::TruncToIntSat(v.x), TAV::TruncToIntSat(v.y), TAV::TruncToIntSat(v.z));
}

const Terrain* CurrentTerrain() { return GetCurrentTerrain(); }

bool InMap(const TAV::Point& p)
{
    // Width and height themselves are already outside. Without a terrain no point is in the map.
    const Terrain* t = CurrentTerrain();
    return t && p.x >= 0 && p.y >= 0 && p.x < t->GetMapWidth() && p.y < t->GetMapHeight();
}

int32_t WalkableZ(const TAV::Point& p) { return WalkableSurfaces::GetWalkableZ(p.x, p.y, 0, nullptr, false, -1); }

bool PassableForClass0(const TAV::Point& p)
{
    const Terrain* t = CurrentTerrain();
    const Realm* pRealm = GameSession::GetRealm();
    if (!t || !pRealm)
        return false;
    return t->IsPassable(GetPathfindPassMask(pRealm->m_pPathfindConfig, 0), p);
}

// The segment a -> b against the terrain and the walkable heights.
bool IntersectRaySurfaces(const TAV::Point& a, const TAV::Point& b, TAV::Point& hit)
{
    const Terrain* t = CurrentTerrain();
    if (!t)
        return false;
    const TAV::Vec3f s = ToVec(a);
    TAV::Vec3f out;
    // The ray takes a start and a difference, not an end point. hit is written only when something
    // was met.
    if (!t->GetIntersection(kRayFlagsWalkable, s, ToVec(b) - s, &out))
        return false;
    hit = ToPoint(out);
    return true;
}

// The box is kept beside the corners so that the cheap overlap test can come before the exact
// distance test.
struct Tri {
    TAV::Vec3f t[3];
    TAV::Vec3f lo, hi;
};

Tri MakeTri(const WorldSurface& s)
{
    Tri t{{ToVec(s.m_Corners[0]), ToVec(s.m_Corners[1]), ToVec(s.m_Corners[2])}, {}, {}};
    t.lo = {std::min({t.t[0].x, t.t[1].x, t.t[2].x}), std::min({t.t[0].y, t.t[1].y, t.t[2].y}),
            std::min({t.t[0].z, t.t[1].z, t.t[2].z})};
    t.hi = {std::max({t.t[0].x, t.t[1].x, t.t[2].x}), std::max({t.t[0].y, t.t[1].y, t.t[2].y}),
            std::max({t.t[0].z, t.t[1].z, t.t[2].z})};
    return t;
}

bool BoxesMeet(const TAV::Vec3f& lo1, const TAV::Vec3f& hi1, const TAV::Vec3f& lo2, const TAV::Vec3f& hi2, float g)
{
    // The margin widens the first box on both sides; boxes that just touch count as meeting.
    return lo1.x - g <= hi2.x && lo2.x <= hi1.x + g && lo1.y - g <= hi2.y && lo2.y <= hi1.y + g &&
           lo1.z - g <= hi2.z && lo2.z <= hi1.z + g;
}

// Whether the ellipsoid around a -> b (semi-axis L / 2 + 30 along it, 30 across) meets the
// triangle.
bool EllipsoidMeets(const TAV::Vec3f& a, const TAV::Vec3f& b, const Tri& tri)
{
    const TAV::Vec3f d = b - a;
    const float L = std::sqrt(d.Length2());
    const TAV::Vec3f mid = (a + b) * 0.5f;
    // A segment of no length has no direction; u stays zero and the shape is a plain sphere of
    // radius 30.
    const TAV::Vec3f u = L > 0 ? d * (1.0f / L) : TAV::Vec3f{0, 0, 0};
    // Scales space so that the ellipsoid becomes the unit sphere at the origin, leaving one
    // distance test. With L = 60 the semi-axis is 60 and fShrink is -0.5: a point 60 ahead of the
    // middle becomes 2 after the division by 30, then 2 - 1 = 1, exactly on the sphere.
    const float fShrink = 2 * kContact / (L + 2 * kContact) - 1.0f;
    TAV::Vec3f q[3];
    for (int i = 0; i < 3; ++i) {
        TAV::Vec3f v = (tri.t[i] - mid) * (1.0f / kContact);
        v = v + u * (v.Dot(u) * fShrink);
        q[i] = v;
    }
    return TAV::ClosestPtTriangle(TAV::Vec3f{0, 0, 0}, q[0], q[1], q[2], nullptr) <= 1.0f;
}

// Cuts the path where it first meets the triangle: the segment is halved down to 7.5 units and
// its earlier end becomes the last sample, valued as a landing on the object.
void CutAtTriangle(FindJumpPosEnum& e, const Tri& tri)
{
    // Scanned from the start, so the earliest segment that meets the triangle is the one cut.
    // Whatever lies after it is dropped, and later triangles see the shorter path.
    for (size_t k = 1; k < e.m_samples.size(); ++k) {
        TAV::Vec3f a = ToVec(e.m_samples[k - 1]), b = ToVec(e.m_samples[k]);
        const TAV::Vec3f lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
        const TAV::Vec3f hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
        if (!BoxesMeet(tri.lo, tri.hi, lo, hi, kContact) || !EllipsoidMeets(a, b, tri))
            continue;
        // Keeps the first half when it meets the triangle and otherwise moves a forward, so a
        // stays on the near side of the contact. A segment of 75 shrinks through 37.5, 18.75 and
        // 9.4 to 4.7 and stops.
        while ((b - a).Length2() > kBisectLength2) {
            const TAV::Vec3f mid = (a + b) * 0.5f;
            if (EllipsoidMeets(a, mid, tri))
                b = mid;
            else
                a = mid;
        }
        const TAV::Point pt = ToPoint(a);
        // After truncation the cut may coincide with the sample before it; the path then ends on
        // that sample instead of holding it twice.
        if (pt == e.m_samples[k - 1]) {
            e.m_samples.resize(k);
        } else {
            e.m_samples[k] = pt;
            e.m_samples.resize(k + 1);
        }
        // Brings the values back to the length of the samples; their last entry now belongs to the
        // cut.
        e.m_values.resize(e.m_samples.size());
        e.m_values.back() = kJumpOnObject;
        return;
    }
}

// The path in its own vertical plane (x along the direction from the start, z above it).
struct PathFrame {
    TAV::Point m_start;
    // Sine and cosine of the path's direction, scaled by 4096; the defaults stand for no rotation.
    int64_t m_nSin = 0, m_nCos = 4096;
    TAV::Vec3f m_lo{0, 0, 0}, m_hi{0, 0, 0};

    // Turns the offset from the start against the path's direction: x runs along the path and y is
    // the sideways distance from its plane. For a path along world y (sin 4096, cos 0), the offset
    // (0, 100) becomes x = 100, y = 0. A point without a height counts as level with the start.
    TAV::Vec3f ToFrame(const TAV::Point& p) const
    {
        const double dx = double(p.x) - m_start.x, dy = double(p.y) - m_start.y;
        const double dz = double(p.HasZ() ? p.z : m_start.z) - m_start.z;
        return {float((dx * double(m_nCos) + dy * double(m_nSin)) / 4096.0),
                float((-dx * double(m_nSin) + dy * double(m_nCos)) / 4096.0), float(dz)};
    }
    // The world box of the frame box, grown by the margin.
    TAV::Box WorldBox(int32_t nMargin) const
    {
        // Starts inside out so that the first corner sets both ends. The path's plane has y = 0,
        // so four corners are enough; they are turned back into world directions and the start is
        // added afterwards.
        TAV::Box box(TAV::Point(INT32_MAX, INT32_MAX, INT32_MAX), TAV::Point(INT32_MIN, INT32_MIN, INT32_MIN));
        for (float x : {m_lo.x, m_hi.x})
            for (float z : {m_lo.z, m_hi.z}) {
                TAV::Point w;
                TAV::RotateXYSinCos(w, TAV::Point(int32_t(x), 0, int32_t(z)), int32_t(m_nSin), int32_t(m_nCos));
                box.min = TAV::Point::Min(box.min, w);
                box.max = TAV::Point::Max(box.max, w);
            }
        box.min = box.min + m_start - TAV::Point(nMargin, nMargin, nMargin);
        box.max = box.max + m_start + TAV::Point(nMargin, nMargin, nMargin);
        // A start without a height makes the whole box one without heights.
        if (!m_start.HasZ())
            box.min.z = box.max.z = TAV::nInvalidZ;
        return box;
    }
    // The object's bounding sphere meets the frame box grown by the margin.
    bool SphereMeets(GameObject* pObject, float fMargin) const
    {
        TAV::Point c;
        int32_t s = 0;
        pObject->GetBSphere(c, s);
        const TAV::Vec3f f = ToFrame(c);
        // Tests the sphere's centre against the box grown by its radius. This is generous near the
        // corners, so it may let an object through but drops none that the sphere could reach; the
        // triangles decide.
        const float g = fMargin + float(s);
        return f.x >= m_lo.x - g && f.x <= m_hi.x + g && f.y >= m_lo.y - g && f.y <= m_hi.y + g &&
               f.z >= m_lo.z - g && f.z <= m_hi.z + g;
    }
};

void GetTris(GameObject* pObject, int nKind, std::vector<Tri>& out)
{
    SurfaceList list;
    pObject->GetSurfaces(nKind, list);
    // Callers reuse one vector for many objects, so the previous object's triangles must go first.
    out.clear();
    for (const WorldSurface& s : list)
        out.push_back(MakeTri(s));
}

void QueryJumpObjects(FindJumpPosEnum& e, const PathFrame& frame)
{
    const Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return;
    MapObjectList objects;
    // The wide margin only collects candidates; SphereMeets below narrows them to the path.
    pRealm->m_pMap->CollectBox(frame.WorldBox(kQueryMargin), objects, 1, efCollision | efWalkable);
    std::vector<Tri> tris;
    for (GameObject* pObject : objects) {
        // Earlier objects may have cut the path to a single sample, which leaves nothing to test.
        if (e.m_samples.size() < 2)
            break;
        if ((pObject->m_gameFlags & gofBoneSpot) || !frame.SphereMeets(pObject, kContact))
            continue;
        if (pObject->m_enumFlags & efWalkable) {
            GetTris(pObject, kWalkKind, tris);
            const TAV::Vec3f s = ToVec(e.m_start);
            // A start within 30 units of a walk surface gives up the whole path: both lists are
            // emptied, and FindJumpLanding then returns the invalid point. This runs before the
            // object's own cuts.
            for (const Tri& t : tris)
                if (BoxesMeet(t.lo, t.hi, s, s, kContact) &&
                    TAV::ClosestPtTriangle(s, t.t[0], t.t[1], t.t[2], nullptr) < kContact * kContact) {
                    e.m_samples.clear();
                    e.m_values.clear();
                    return;
                }
            for (const Tri& t : tris)
                CutAtTriangle(e, t);
        }
        if (pObject->m_enumFlags & efCollision) {
            GetTris(pObject, kCollisionKind, tris);
            for (const Tri& t : tris)
                CutAtTriangle(e, t);
            // Comes after the cuts, so dropped samples are not tested. A positive value is a
            // height 1000 above the ground; where the sample lies higher still, the column between
            // the two must be free of collision triangles.
            for (size_t k = 0; k < e.m_samples.size(); ++k) {
                const int32_t v = e.m_values[k];
                const TAV::Point& p = e.m_samples[k];
                if (v <= 0 || p.z <= v)
                    continue;
                const TAV::Vec3f lo{float(p.x) - kContact, float(p.y) - kContact, float(v) - kContact};
                const TAV::Vec3f hi{float(p.x) + kContact, float(p.y) + kContact, float(p.z) + kContact};
                // Squashes z so that the column becomes a sphere of radius 30. For a column 600
                // high the scale is 0.1, and half its height, 300, becomes 30. The triangles have
                // to go through the same squash before the distance is taken.
                const float fScale = 2 * kContact / float(p.z - v);
                const TAV::Vec3f mid{float(p.x), float(p.y), (float(v) + float(p.z)) * 0.5f * fScale};
                for (const Tri& t : tris) {
                    if (!BoxesMeet(t.lo, t.hi, lo, hi, 0))
                        continue;
                    auto squash = [fScale](TAV::Vec3f q) { return TAV::Vec3f{q.x, q.y, q.z * fScale}; };
                    if (TAV::ClosestPtTriangle(mid, squash(t.t[0]), squash(t.t[1]), squash(t.t[2]), nullptr) <=
                        kContact * kContact) {
                        // The sample stays in the path, because the jump can still pass through
                        // it; it just cannot be the landing.
                        e.m_values[k] = kJumpBlocked;
                        break;
                    }
                }
            }
        }
    }
}

// Negative input gives 0; cast to unsigned it would become a huge number.
int64_t Isqrt64(int64_t v) { return v > 0 ? int64_t(TAV::Sqrt64(uint64_t(v))) : 0; }

}  // namespace

void BuildJumpArc(std::vector<TAV::Point>& samples, const TAV::Point& start, const TAV::Point& velocity,
                  int32_t nGravity)
{
    // Samples are appended, so the caller passes an empty vector. nGravity must not be 0, since
    // the times below divide by it.
    samples.push_back(start);
    const int64_t h = TAV::Point::Length2D(velocity);
    const int32_t vz = velocity.HasZ() ? velocity.z : 0;
    const int32_t z0 = start.HasZ() ? start.z : 0;
    // Without horizontal speed there is no spacing to step by, so the arc is at most three points:
    // the start, the top and a point below zero. With vz = 2000 and gravity 1000 the top is
    // 4000000 / 2000 = 2000 above the start.
    if (h == 0) {
        if (vz > 0) {
            const int32_t nRise = TAV::MulDiv(vz, vz, 2 * nGravity);
            if (nRise != 0)
                samples.push_back(TAV::Point(start.x, start.y, z0 + nRise));
        }
        if (samples.back().z >= -99)
            samples.push_back(TAV::Point(start.x, start.y, -100));
        return;
    }
    // Solves the fall to z = 0 for its time in milliseconds. From height 0 with vz = 1000 and
    // gravity 1000, s is 1000, T is 2000 and the top time A is 1000.
    const int64_t s = Isqrt64(int64_t(vz) * vz + 2 * int64_t(z0) * nGravity);
    const int32_t T = TAV::MulDiv(1000, int32_t(s + vz), nGravity);
    int32_t A = vz > 0 ? TAV::MulDiv(1000, vz, nGravity) : 0;
    if (A < 0)
        A = 0;
    // The first limit is the top, so that it becomes a sample of its own; the second lies 100 ms
    // past the time of z = 0, so the arc gets below zero. Arcs that do not climb start with the
    // second.
    int64_t nLimit = A > 0 ? A : int64_t(T) + 100;
    bool bFinal = A <= 0;
    int64_t k = 1;
    while (samples.size() < kMaxArcSamples) {
        // The time for k steps of 75 units: at a horizontal speed of 1500 that is 50 ms each. k
        // stays put when the limit cuts a step, so the regular spacing resumes after the top:
        // 1000, 1020 (the top), 1050.
        int64_t t = k * 75000 / h;
        if (t > nLimit)
            t = nLimit;
        else
            ++k;
        // Half of gravity times time squared, with t in milliseconds; doubles keep the product
        // from overflowing.
        const int64_t fall = int64_t(std::llround(double(nGravity) * double(t) * double(t) / 2000000.0));
        const TAV::Point p(int32_t(start.x + t * velocity.x / 1000), int32_t(start.y + t * velocity.y / 1000),
                           int32_t(z0 + t * vz / 1000 - fall));
        samples.push_back(p);
        if (p.z < 0)
            break;
        if (t == nLimit) {
            if (bFinal)
                break;
            nLimit = int64_t(T) + 100;
            bFinal = true;
        }
    }
}

TAV::Point FindJumpLanding(FindJumpPosEnum& e, std::vector<TAV::Point>& samples)
{
    e.m_samples.clear();
    e.m_values.clear();
    if (samples.empty())
        return TAV::ptInvalidPos;
    e.m_start = samples.front();
    const int32_t nDir = TAV::Point::AngleTo(samples.back(), samples.front());
    TAV::SinCos64(nDir, e.m_nSin, e.m_nCos);

    // The climb floor; a path that never descends has only the first term.
    int32_t F = e.m_start.z + kHighAbove;
    // Only the first descent counts: its upper sample is the top of the climb. For a start at 500,
    // a top at 900 gives a floor of 900, and a top at 2500 gives 1500.
    for (size_t i = 0; i + 1 < samples.size(); ++i)
        if (samples[i + 1].z < samples[i].z) {
            F = std::min(F, samples[i].z);
            break;
        }

    for (size_t i = 0; i < samples.size(); ++i) {
        TAV::Point p = samples[i];
        if (!InMap(p))
            break;
        // Judged on the raw samples, not on the lifted or cut ones. A climbing sample is raised to
        // at least F, which keeps the first steps clear of low ground near the start. The first
        // sample is lifted too, while m_start keeps its height.
        const bool bRising = i == 0 ? samples.size() > 1 && samples[1].z > samples[0].z : samples[i].z > samples[i - 1].z;
        if (bRising)
            p.z = std::max(p.z, F);
        bool bHit = false;
        if (i > 0) {
            TAV::Point hit;
            // Traced from the last stored sample, which may have been lifted, so the checked
            // segments join up.
            if (IntersectRaySurfaces(e.m_samples.back(), p, hit)) {
                bHit = true;
                hit.z = std::max(hit.z, 0);
                // A hit at the previous sample makes no progress; the path ends there without a
                // new one.
                if (hit == e.m_samples.back())
                    break;
                p = hit;
            }
        }
        const int32_t nGround = WalkableZ(p);
        const int32_t nHeight = p.z - nGround;
        e.m_samples.push_back(p);
        int32_t nValue = kJumpBlocked;
        // Up to 1 unit below the ground still counts as on it. Higher than 1000, the value is a
        // height and not a mark: ground 200 with a sample at 1800 gives 1200, the lower end of the
        // column QueryJumpObjects tests.
        if (nHeight >= -1 && PassableForClass0(p))
            nValue = nHeight <= kHighAbove ? kJumpStand : nGround + kHighAbove;
        e.m_values.push_back(nValue);
        // The path ends after storing a sample that hit a surface, went below the ground, or came
        // down to within 1 unit of it.
        if (bHit || nHeight < -1 || !(nHeight > 1 || bRising))
            break;
    }
    // Trailing blocked samples cannot be landings. What remains needs at least two samples, since
    // the start alone is no jump.
    while (!e.m_values.empty() && e.m_values.back() < 0) {
        e.m_values.pop_back();
        e.m_samples.pop_back();
    }
    if (e.m_samples.size() < 2)
        return TAV::ptInvalidPos;

    constexpr float kBig = std::numeric_limits<float>::max();
    PathFrame frame;
    frame.m_start = e.m_start;
    frame.m_nSin = e.m_nSin;
    frame.m_nCos = e.m_nCos;
    // Inside out until the first sample is added. y stays 0 because the path lies in its own
    // plane.
    frame.m_lo = TAV::Vec3f{kBig, 0, kBig};
    frame.m_hi = TAV::Vec3f{-kBig, 0, -kBig};
    for (size_t i = 1; i < e.m_samples.size(); ++i) {
        const float x = float(TAV::Point::Dist2D(e.m_samples[i], e.m_start));
        auto add = [&](float z) {
            frame.m_lo.x = std::min(frame.m_lo.x, x);
            frame.m_hi.x = std::max(frame.m_hi.x, x);
            frame.m_lo.z = std::min(frame.m_lo.z, z);
            frame.m_hi.z = std::max(frame.m_hi.z, z);
        };
        add(float(e.m_samples[i].z - e.m_start.z));
        // Includes the lower ends of the columns, so that objects under a high path are collected
        // as well.
        if (e.m_values[i] > 0)
            add(float(e.m_values[i] - e.m_start.z));
    }
    QueryJumpObjects(e, frame);

    // A landing on an object becomes an ordinary one only where the ground is passable for class
    // 0.
    if (!e.m_values.empty() && e.m_values.back() == kJumpOnObject && PassableForClass0(e.m_samples.back()))
        e.m_values.back() = kJumpStand;
    // Searches from the far end, so the longest usable part of the path wins. If the object query
    // emptied the lists, the result is the invalid point.
    for (size_t i = e.m_values.size(); i-- > 0;)
        if (e.m_values[i] >= 0)
            return e.m_samples[i];
    return TAV::ptInvalidPos;
}

TAV::Point TraceJump(const TAV::Point& start, const TAV::Point& velocity, int32_t nGravity)
{
    std::vector<TAV::Point> samples;
    BuildJumpArc(samples, start, velocity, nGravity);
    // A fresh state for each trace, so the tries of JumpGetPos do not affect one another.
    FindJumpPosEnum e;
    return FindJumpLanding(e, samples);
}

std::optional<JumpLanding> JumpGetPos(const TAV::Point& pos, const TAV::Point& velocity, int32_t nGravity,
                                      int32_t nMaxAngle)
{
    if (!InMap(pos) || !pos.HasZ() || pos.z <= 0)
        return std::nullopt;
    TAV::Point v = velocity;
    if (!v.HasZ())
        v.z = 0;
    TAV::Point L = TraceJump(pos, v, nGravity);
    TAV::Point used = v;
    const bool bHorizontal = v.x != 0 || v.y != 0;
    // A horizontal jump that lands within 10 units is treated like a failed one and tries other
    // directions, provided the caller allows an angle.
    if (L == TAV::ptInvalidPos || (bHorizontal && nMaxAngle > 0 && TAV::Point::Dist2D(L, pos) <= 10)) {
        bool bFound = false;
        // Tries both sides at each angle, with the limit itself left out: 2700 gives 900, -900,
        // 1800 and -1800. The first good landing ends the search, so small turns win.
        for (int32_t a = 900; a < nMaxAngle && !bFound; a += 900)
            for (int32_t nSign : {1, -1}) {
                int32_t nSin, nCos;
                TAV::SinCos(nSign * a, nSin, nCos);
                TAV::Point turned;
                TAV::RotateXYSinCos(turned, TAV::Point(v.x, v.y, v.z), nSin, nCos);
                const int32_t c = TAV::Sin(a + 5400);
                // Only the horizontal speed is scaled, by c / 4096; the vertical speed stays, so a
                // turned jump climbs as high as the straight one.
                turned.x = int32_t(int64_t(turned.x) * c / 4096);
                turned.y = int32_t(int64_t(turned.y) * c / 4096);
                turned.z = v.z;
                const TAV::Point l = TraceJump(pos, turned, nGravity);
                // A turned jump has to get more than 25 units away to be accepted.
                if (l != TAV::ptInvalidPos && TAV::Point::Dist2D(l, pos) > 25) {
                    L = l;
                    used = turned;
                    bFound = true;
                    break;
                }
            }
        // Last resort when there is no landing at all: straight up and down on the spot. A short
        // landing found earlier is kept instead.
        if (!bFound && bHorizontal && nMaxAngle > 0 && L == TAV::ptInvalidPos)
            L = TraceJump(pos, TAV::Point(0, 0, v.z), nGravity);
    }
    if (L == TAV::ptInvalidPos)
        return std::nullopt;
    const int64_t d = TAV::Point::Dist2D(pos, L);
    const int64_t h = TAV::Point::Length2D(used);
    int64_t t = 0;
    // Without horizontal speed the distance says nothing of the time: the vertical formula holds.
    if (d > 10 && h > 0)
        t = (1000 * d + h / 2) / h;
    if (t == 0) {
        const int64_t D = int64_t(v.z) * v.z - 2 * (int64_t(L.z) - pos.z) * nGravity;
        const int64_t s = Isqrt64(D);
        // Time to reach the landing's height on the way down. With vz = 1000, gravity 1000 and a
        // landing level with the start, s is 1000 and t is 2000. A negative D counts as 0.
        t = std::max<int64_t>(v.z + s, 0) * 1000 / nGravity;
    }
    return JumpLanding{L, int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX))};
}

std::optional<TAV::Point> JumpLineGetPos(const TAV::Point& from, const TAV::Point& to)
{
    if (!from.HasZ() || !to.HasZ())
        return std::nullopt;
    const TAV::Point d = to - from;
    // Rounded down, so steps are 75 units or longer: a line of 200 gets two steps of 100.
    const int32_t n = int32_t(TAV::Point::Length2D(d) / kSampleSpacing);
    // A line shorter than one step is its start twice (kept at the start's height).
    std::vector<TAV::Point> samples{from};
    if (n == 0)
        samples.push_back(from);
    // i runs up to n, so the last sample is exactly the end point.
    for (int32_t i = 0; n > 0 && i <= n; ++i)
        samples.push_back(from + TAV::Point::ScaleMulDiv(d, i, n));
    FindJumpPosEnum e;
    const TAV::Point L = FindJumpLanding(e, samples);
    if (L == TAV::ptInvalidPos)
        return std::nullopt;
    return L;
}

bool FindJumpWall(const TAV::Point& pos, int32_t nDirection, int32_t nSpread, int32_t nReach, TAV::Point& wall,
                  int32_t& nAngle)
{
    if (!InMap(pos) || !pos.HasZ() || pos.z <= 0)
        return false;
    std::vector<int32_t> angles{nDirection};
    // Rounded up, with the last step set to the spread itself: 2000 gives 900, 1800 and 2000 on
    // both sides, seven angles with the middle one.
    const int32_t nSteps = nSpread > 0 ? (nSpread + 899) / 900 : 0;
    for (int32_t k = 1; k <= nSteps; ++k) {
        const int32_t nStep = k == nSteps ? nSpread : 900 * k;
        angles.push_back(nDirection - nStep);
        angles.push_back(nDirection + nStep);
    }
    std::vector<TAV::Point> segments;
    for (int32_t a : angles) {
        int32_t nSin, nCos;
        TAV::SinCos(a, nSin, nCos);
        TAV::Point R, left, right;
        TAV::RotateXYSinCos(R, TAV::Point(nReach, 0, 0), nSin, nCos);
        TAV::RotateXYSinCos(left, TAV::Point(0, 40, 0), nSin, nCos);
        TAV::RotateXYSinCos(right, TAV::Point(0, -40, 0), nSin, nCos);
        const TAV::Point middle = pos + TAV::Point(0, 0, 40);
        // Three parallel probes per angle: one raised by 40 and two 40 to either side. Their hits
        // span a triangle that gives the wall's normal. The loop below relies on this order and on
        // groups of three.
        for (const TAV::Point& s : {middle, pos + left, pos + right}) {
            segments.push_back(s);
            segments.push_back(s + R);
        }
    }
    int32_t nHits = 0;
    std::vector<TAV::Point> results;
    std::vector<GameObject*> objects;
    CollideSegments(segments, skObjs, nHits, results, objects);
    bool bFound = false;
    uint64_t nBest = 0;
    TAV::Point best;
    TAV::Vec3f bestNormal{0, 0, 0};
    for (size_t i = 0; i + 2 < results.size(); i += 3) {
        bool bOk = true;
        for (size_t j = i; j < i + 3; ++j) {
            // The three probes must all hit something. An object that is not visible or has
            // opacity 0 rules the angle out; a hit without an object is accepted.
            GameObject* p = objects[j];
            if (results[j] == TAV::ptInvalidPos ||
                (p && (!(p->m_enumFlags & efVisible) || p->GetOpacity(p->GetTime()) == 0)))
                bOk = false;
        }
        if (!bOk)
            continue;
        const TAV::Point& mid = results[i];
        const TAV::Point a = results[i + 1] - mid, b = results[i + 2] - mid;
        // The order middle, left, right makes the normal point back at the jumper. For a wall
        // straight ahead along x, a = (0, 40, -40) and b = (0, -40, -40) give (-3200, 0, 0).
        TAV::Vec3f n = ToVec(a).Cross(ToVec(b));
        const float fLen = std::sqrt(n.Length2());
        // Hits on one line span no triangle and have no normal to scale.
        if (!(fLen > 0))
            continue;
        n = n * (1.0f / fLen);
        // 0.5 is the sine of 30 degrees: a surface leaning further than that from the vertical is
        // not a wall.
        if (std::fabs(n.z) > 0.5f)
            continue;
        // The centre of the three hits, written as an offset from the middle one.
        const TAV::Point cand = mid + (a + b) / 3;
        const uint64_t d2 = TAV::Point::Dist2(cand, pos);
        // The nearest wall wins. At equal distance the earlier angle stays, which is the one
        // closer to nDirection.
        if (!bFound || d2 < nBest) {
            bFound = true;
            nBest = d2;
            best = cand;
            bestNormal = n;
        }
    }
    // Checked after the choice, so a nearest wall outside the map fails the call without trying
    // the next. wall and nAngle are then left untouched.
    if (!bFound || !InMap(best) || !best.HasZ() || best.z <= 0)
        return false;
    wall = best;
    // The parts of a unit normal are at most 1 and would truncate to 0; the factor 4096 keeps the
    // direction in whole numbers.
    nAngle = TAV::Point::AngleTo(TAV::Point(TAV::TruncToIntSat(bestNormal.x * 4096.0f),
                                            TAV::TruncToIntSat(bestNormal.y * 4096.0f)),
                                 TAV::Point(0, 0));
    return true;
}

AttackAim ChooseAttackHeight(const TAV::Point& P, int32_t nDirection, int32_t nRange, int32_t nHeightOffset,
                             int32_t nPitch)
{
    int32_t nSin, nCos;
    TAV::SinCos(nDirection, nSin, nCos);
    TAV::Point R;
    TAV::RotateXYSinCos(R, TAV::Point(nRange, 0, 0), nSin, nCos);
    R.z = 0;
    const int64_t nPitchSin = TAV::Sin(nPitch), nPitchCos = TAV::Cos(nPitch);
    const int64_t nProduct = int64_t(nRange) * nPitchSin;
    // The range times the tangent of the pitch, rounded to the nearest: 1000 with sine 2048 and
    // cosine 3547 gives 577. It is the largest rise allowed at full range. A pitch whose cosine is
    // 0 is not valid input.
    const int64_t M = (nProduct >= 0 ? nProduct + std::llabs(nPitchCos) / 2 : nProduct - std::llabs(nPitchCos) / 2) /
                      nPitchCos;
    int64_t nFloor = -M - 1;

    struct Candidate {
        TAV::Point m_pt;
        // The distance from P that the line has to reach; something met before it rules the
        // candidate out.
        int32_t m_nDist = 0;
        // What ended the line: 0 nothing, 1 the terrain or walkable heights, 2 an object's
        // triangle.
        int32_t m_nBlock = 0;
        GameObject* m_pObject = nullptr;
    };
    std::vector<Candidate> cands;
    const TAV::Point far(P.x + R.x, P.y + R.y, P.z);
    // The level shot. Its distance of 0 means that no hit comes too early, so it is never dropped
    // below.
    cands.push_back({far, 0});
    const int32_t n = (nRange + 99) / 100;
    for (int32_t i = 1; i <= n; ++i) {
        const TAV::Point S = P + TAV::Point::ScaleMulDiv(R, i, n);
        if (!InMap(S))
            continue;
        // Extends the height needed above the sample to full range. With n = 10, a need of 100 at
        // i = 5 becomes 200 at the end, and a line to there passes the sample at just that height.
        // i starts at 1, so the division holds.
        const int64_t G = std::min<int64_t>(int64_t(n) * (int64_t(nHeightOffset) + WalkableZ(S) - P.z) / i, M);
        if (G > nFloor) {
            cands.push_back({TAV::Point(far.x, far.y, int32_t(P.z + G)), int32_t(int64_t(nRange) * i / n)});
            nFloor = std::max(nFloor, G - M + 10);
        }
    }
    // Walks backwards because entries are erased on the way. A candidate for distance 500 is
    // dropped by a hit at 300; a hit at 700 keeps it and becomes its end point.
    for (size_t i = cands.size(); i-- > 0;) {
        TAV::Point hit;
        if (!IntersectRaySurfaces(P, cands[i].m_pt, hit))
            continue;
        if (TAV::Point::Dist(P, hit) < uint32_t(std::max(cands[i].m_nDist, 0)))
            cands.erase(cands.begin() + std::ptrdiff_t(i));
        else {
            cands[i].m_pt = hit;
            cands[i].m_nBlock = 1;
        }
    }
    const Realm* pRealm = GameSession::GetRealm();
    if (!cands.empty() && pRealm && pRealm->m_pMap) {
        TAV::Box box(cands[0].m_pt, cands[0].m_pt);
        for (const Candidate& c : cands) {
            box.min = TAV::Point::Min(box.min, c.m_pt);
            box.max = TAV::Point::Max(box.max, c.m_pt);
        }
        box.min = TAV::Point::Min(box.min, P);
        box.max = TAV::Point::Max(box.max, P);
        box = TAV::GrowBoxSaturated(box, kQueryMargin);
        // Height gets its own margin here, after the box has been grown.
        box.min.z -= kQueryMargin;
        box.max.z += kQueryMargin;
        MapObjectList objects;
        pRealm->m_pMap->CollectBox(box, objects, 1, efCollision | efWalkable);
        std::vector<Tri> tris;
        const TAV::Vec3f p0 = ToVec(P);
        for (GameObject* pObject : objects) {
            if (pObject->m_gameFlags & gofBoneSpot)
                continue;
            for (int nKind : {kWalkKind, kCollisionKind}) {
                if (!(pObject->m_enumFlags & (nKind == kWalkKind ? efWalkable : efCollision)))
                    continue;
                GetTris(pObject, nKind, tris);
                for (const Tri& t : tris)
                    for (size_t i = cands.size(); i-- > 0;) {
                        TAV::Vec3f x;
                        if (!TAV::IntersectSegmentTriangle(t.t[0], t.t[1], t.t[2], p0, ToVec(cands[i].m_pt), x))
                            continue;
                        const TAV::Point hit = ToPoint(x);
                        if (TAV::Point::Dist(P, hit) < uint32_t(std::max(cands[i].m_nDist, 0)))
                            cands.erase(cands.begin() + std::ptrdiff_t(i));
                        else
                            cands[i] = {hit, cands[i].m_nDist, 2, pObject};
                    }
            }
        }
    }
    if (cands.empty())
        return AttackAim{P, 0, nullptr};
    size_t nBest = 0;
    // Prefers the candidate closest to half the range: at a range of 1000, distances 0, 300 and
    // 600 are off by 500, 200 and 100, so 600 wins. Ties keep the earlier one.
    for (size_t i = 1; i < cands.size(); ++i)
        if (std::llabs(int64_t(cands[i].m_nDist) - nRange / 2) < std::llabs(int64_t(cands[nBest].m_nDist) - nRange / 2))
            nBest = i;
    return AttackAim{cands[nBest].m_pt, cands[nBest].m_nBlock, cands[nBest].m_pObject};
}

}  // namespace ORB
