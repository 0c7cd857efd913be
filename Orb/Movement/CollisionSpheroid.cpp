// The spheroid enumerator with its collision spheres, surface triangles and box fallback, the spheroid-sphere and spheroid-box tests, and the spheroid queries over the map.
#include "Orb/Movement/CollisionSpheroid.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crIntSat.h"
#include "Tav/Core/crVecMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ORB {

namespace {

// Finds the objects touched by an upright spheroid, given by a ground radius and a half-height,
// and sums up a direction pointing away from them. Multiplying heights by radius / half-height
// turns the spheroid into a sphere, so ordinary sphere and triangle distances apply. A query
// builds one enumerator, the map hands it objects, and each visit rejects by sphere and box before
// testing collision spheres, triangles and finally the inside of a large body. Contacts add to two
// accumulators in the enumerator, so the normal is read only after the enumeration and an
// enumerator serves a single query.
constexpr int32_t kSpheroidQueryMargin = 30000;

TAV::Vec3f SpheroidToVec(const TAV::Point& p) { return {float(p.x), float(p.y), float(p.z)}; }

void Add(float acc[3], const TAV::Vec3f& v)
{
    acc[0] += v.x;
    acc[1] += v.y;
    acc[2] += v.z;
}

// Bounds are inclusive and computed in 64 bits, so growing a box at the edge of the int32 range
// does not wrap. Height is ignored when either side has none.
bool InBox(const TAV::Box& b, const TAV::Point& p, int32_t nGrow)
{
    auto in = [nGrow](int64_t v, int64_t lo, int64_t hi) { return v >= lo - nGrow && v <= hi + nGrow; };
    if (!in(p.x, b.min.x, b.max.x) || !in(p.y, b.min.y, b.max.y))
        return false;
    return !(b.HasZ() && p.HasZ()) || in(p.z, b.min.z, b.max.z);
}

}  // namespace

// The result is in the object's own space: mirrored and scaled, but neither rotated nor moved to
// its position. Points must go through ToObjectSpace before they are compared with it. Without any
// surface or state box the work goes on from EmptySurfaceBox.
TAV::Box GetObjectTestBox(GameObject* pObject, int32_t nState, const TAV::Point* pMove, bool bStateBox)
{
    TAV::Box box = EmptySurfaceBox();
    const bool bSurfaces = pObject->m_pEntity && pObject->m_pEntity->GetSurfacesBBox(nState, 0xFFFFFFFF, box) != 0;
    if (!bSurfaces && bStateBox && pObject->m_pEntity) {
        TAV::Point mn, mx;
        if (pObject->m_pEntity->GetStateBBox(nState, mn, mx))
            box = TAV::Box(mn, mx);
    }
    // Negating x swaps the roles of the two ends: -20 to 50 becomes -50 to 20.
    if (pObject->IsMirrored()) {
        const int32_t x0 = box.min.x;
        box.min.x = -box.max.x;
        box.max.x = -x0;
    }
    const int32_t nScale = pObject->GetEffectiveScale();
    auto scale = [nScale](int32_t v) {
        // The scale is a percentage, so 40 at 150 gives 60. The no-height marker passes unscaled,
        // because a scaled marker would read as a real height.
        return v == TAV::nInvalidZ ? v : TAV::SaturateInt32(int64_t(v) * nScale / 100);
    };
    box.min = TAV::Point(scale(box.min.x), scale(box.min.y), scale(box.min.z));
    box.max = TAV::Point(scale(box.max.x), scale(box.max.y), scale(box.max.z));
    if (pMove) {
        // A movement widens the box on both sides whatever its sign: subtracting a negative
        // component from the minimum would turn the box inside out.
        // In 64 bits and saturated: a script's INT_MIN component has no int32 magnitude.
        auto widen = [](int32_t& nMin, int32_t& nMax, int32_t nMove) {
            const int64_t m = std::abs(int64_t(nMove));
            nMin = TAV::SaturateInt32(nMin - m);
            nMax = TAV::SaturateInt32(nMax + m);
        };
        widen(box.min.x, box.max.x, pMove->x);
        widen(box.min.y, box.max.y, pMove->y);
        if (pMove->HasZ() && box.HasZ())
            widen(box.min.z, box.max.z, pMove->z);
    }
    return box;
}

// Undoes only position and rotation, as the test box already carries mirroring and scale. When
// either point lacks a height, the relative height is 0.
TAV::Point ToObjectSpace(GameObject* pObject, const TAV::Point& p, const TAV::Point& origin)
{
    auto diff = [](int32_t a, int32_t b) { return TAV::SaturateInt32(int64_t(a) - b); };
    TAV::Point rel(diff(p.x, origin.x), diff(p.y, origin.y), p.HasZ() && origin.HasZ() ? diff(p.z, origin.z) : 0);
    TAV::Point out;
    TAV::RotateAxisAngle(pObject->GetAxis(), -pObject->GetAngle(), rel, out);
    return out;
}

EnumCollectCollisionNorm::EnumCollectCollisionNorm(const TAV::Point& centre, int32_t nRadius, int32_t nHeight,
                                                   const TAV::Point& direction, int32_t nSurfaceList,
                                                   std::vector<GameObject*>& hits, uint32_t uAnyOf)
    : m_centre(centre), m_direction(direction), m_nRadius(nRadius), m_nReach(std::max(nRadius, nHeight)),
      m_nSurfaceList(nSurfaceList), m_uAnyOf(uAnyOf), m_hits(hits)
{
    // Visit takes the dot product of the direction with surface normals, where a no-height marker
    // would swamp the result.
    if (!m_direction.HasZ())
        m_direction.z = 0;
    // A flat spheroid has no ratio; it is taken as the sphere of its radius.
    m_fRatio = nHeight > 0 ? float(nRadius) / float(nHeight) : 1.0f;
    // For a radius of 50 and a half-height of 100 the ratio is 0.5, and a centre at height 400 is
    // stored at 200. Visit squashes the triangles the same way and compares with the radius alone.
    m_fScaledCentre[0] = float(centre.x);
    m_fScaledCentre[1] = float(centre.y);
    m_fScaledCentre[2] = float(centre.HasZ() ? centre.z : 0) * m_fRatio;
    m_fRadius2 = float(nRadius) * float(nRadius);
}

uint32_t EnumCollectCollisionNorm::GetRequiredMask()
{
    return efVisible | (m_nSurfaceList != 0 ? efWalkable : efCollision);
}

EEnumerationStatus EnumCollectCollisionNorm::Visit(GameObject* pObject)
{
    // Objects with gofBoneSpot skip the sphere and box rejections and always have their surfaces
    // tested.
    if (!(pObject->m_gameFlags & gofBoneSpot)) {
        TAV::Point c;
        int32_t s = 0;
        pObject->GetBSphere(c, s);
        if (s <= 0 || !SpheroidHitsSphere(*this, c, s) ||
            !SpheroidHitsObjectBox(pObject, pObject->m_state, nullptr, m_centre, m_nRadius, m_nReach, nullptr))
            return esContinue;
    }
    Entity* pEntity = pObject->m_pEntity;
    if (!pEntity)
        return esContinue;
    bool bHit = false;
    const TAV::Point pos = pObject->GetVisualPos();
    const TAV::Point centre(m_centre.x, m_centre.y, m_centre.HasZ() ? m_centre.z : 0);
    if (const auto* pSpheres = pEntity->GetCollisionSpheres(pObject->m_state)) {
        const int32_t nScale = pObject->GetEffectiveScale();
        const TAV::Point axis = pObject->GetAxis();
        const int32_t nAngle = pObject->GetAngle();
        for (const Entity::State::CollisionSphere& sphere : *pSpheres) {
            // The sphere's offset is scaled, then turned, then moved to the visual position;
            // turning after the move would swing it around the map's origin.
            const TAV::Point local = TAV::Point::ScaleMulDiv(TAV::Point(sphere.x, sphere.y, sphere.z), nScale, 100);
            TAV::Point turned;
            TAV::RotateAxisAngle(axis, nAngle, local, turned);
            const TAV::Point c = turned + pos;
            if (SpheroidHitsSphere(*this, c, int32_t(int64_t(sphere.nRadius) * nScale / 100))) {
                // The push leads from the sphere's centre to the spheroid's, and goes into both
                // accumulators.
                const TAV::Vec3f v = SpheroidToVec(centre - TAV::Point(c.x, c.y, c.HasZ() ? c.z : 0));
                Add(m_fAccA, v);
                Add(m_fAccB, v);
                bHit = true;
            }
        }
    }
    SurfaceList surfaces;
    pObject->GetSurfaces(m_nSurfaceList, surfaces);
    // Stays true while the centre is on or behind the plane of every surface, as it is inside a
    // closed convex body.
    bool bAllBehind = true;
    const TAV::Vec3f cf = SpheroidToVec(centre);
    const TAV::Vec3f dir = SpheroidToVec(m_direction);
    const TAV::Vec3f scaled{m_fScaledCentre[0], m_fScaledCentre[1], m_fScaledCentre[2]};
    for (const WorldSurface& s : surfaces) {
        const TAV::Vec3f t0 = SpheroidToVec(s.m_Corners[0]), t1 = SpheroidToVec(s.m_Corners[1]), t2 = SpheroidToVec(s.m_Corners[2]);
        const TAV::Vec3f n = (t1 - t0).Cross(t2 - t0);
        const float f = (cf - t0).Dot(n);
        if (f > 0)
            bAllBehind = false;
        auto squash = [this](TAV::Vec3f v) { return TAV::Vec3f{v.x, v.y, v.z * m_fRatio}; };
        if (TAV::ClosestPtTriangle(scaled, squash(t0), squash(t1), squash(t2), nullptr) < m_fRadius2) {
            // The normal keeps its full length, twice the triangle's area, so large faces weigh
            // more in the sum.
            Add(m_fAccA, n);
            bHit = true;
            // The second accumulator takes only faces that the centre is in front of or that the
            // movement runs against, and only for a movement along the ground. It gives the
            // preferred normal later.
            if ((m_direction.x != 0 || m_direction.y != 0) && (f > 0 || dir.Dot(n) < 0))
                Add(m_fAccB, n);
        }
    }
    // Catches a spheroid deep inside a body, too far from its faces to touch any. The box must
    // remain after the radius is taken off both ends: 0 to 300 with radius 100 leaves 100 to 200
    // and passes, 0 to 150 does not. Such a hit adds nothing to the normal.
    if (!bHit && bAllBehind && surfaces.size() >= 2) {
        TAV::Box box;
        pObject->GetSurfacesBBox(box, 0xFFFFFFFF);
        const int32_t nScale = pObject->GetEffectiveScale();
        auto shrink = [&](int32_t lo, int32_t hi) {
            return int64_t(lo) * nScale / 100 + m_nRadius <= int64_t(hi) * nScale / 100 - m_nRadius;
        };
        bHit = shrink(box.min.x, box.max.x) && shrink(box.min.y, box.max.y) &&
               (!box.HasZ() || shrink(box.min.z, box.max.z));
    }
    if (bHit)
        m_hits.push_back(pObject);
    return esContinue;
}

// Uses the movement-aware sum, or the sum over all contacts when that has no ground component.
// Only x and y are returned, at length 4096: (300,400) gives (2457,3276). Contacts that cancel out
// or are purely vertical give (0,0).
TAV::Point GetCollisionNormal(const EnumCollectCollisionNorm& e)
{
    float x = e.m_fAccB[0], y = e.m_fAccB[1];
    if (x == 0 && y == 0) {
        x = e.m_fAccA[0];
        y = e.m_fAccA[1];
    }
    const float fLen = std::sqrt(x * x + y * y);
    if (!(fLen > 0))
        return TAV::Point(0, 0);
    return TAV::Point(TAV::TruncToIntSat(x / fLen * 4096.0f), TAV::TruncToIntSat(y / fLen * 4096.0f));
}

bool SpheroidHitsSphere(const EnumCollectCollisionNorm& e, const TAV::Point& centre, int32_t nRadius)
{
    const bool b3D = e.m_centre.HasZ() && centre.HasZ();
    const int64_t vx = int64_t(e.m_centre.x) - centre.x, vy = int64_t(e.m_centre.y) - centre.y;
    const int64_t vz = b3D ? int64_t(e.m_centre.z) - centre.z : 0;
    const uint64_t d2 = uint64_t(vx * vx + vy * vy + vz * vz);
    const int64_t nFar = int64_t(e.m_nReach) + nRadius, nNear = int64_t(e.m_nRadius) + nRadius;
    // Beyond the larger extent there is no contact, and within the ground radius there is always
    // one. For a half-height not above the radius both limits coincide, so the spheroid is treated
    // as a sphere and the code below serves tall ones only.
    if (d2 >= uint64_t(nFar * nFar))
        return false;
    if (d2 < uint64_t(nNear * nNear))
        return true;
    const uint32_t L = TAV::Sqrt64(d2);
    if (L == 0)
        return true;
    // Shortens the vector to end on the sphere's surface, then squashes its height. With radius
    // 50, half-height 100 and a sphere of 30 straight above at 120, k is 0.75 and the height
    // becomes 45, inside 50: a hit.
    const float k = 1.0f - float(nRadius) / float(L);
    const float kx = k * float(vx), ky = k * float(vy), kz = e.m_fRatio * k * float(vz);
    return e.m_fRadius2 > kx * kx + ky * ky + kz * kz;
}

bool SpheroidHitsObjectBox(GameObject* pObject, int32_t nState, const TAV::Point* pObjectPos, const TAV::Point& P,
                           int32_t r, int32_t h, const TAV::Point* pMove)
{
    if (P == TAV::ptInvalidPos)
        return false;
    TAV::Point c;
    int32_t s = 0;
    pObject->GetBSphere(c, s);
    const TAV::Point visual = pObject->GetVisualPos();
    // The bounding sphere comes from the current position, so it is shifted along when the object
    // is tested elsewhere.
    if (pObjectPos)
        c = c + (*pObjectPos - visual);
    int64_t s64 = s;
    if (pMove)
        s64 += TAV::Point::Length(*pMove);
    const int64_t nFar = std::max(r, h) + s64, nNear = int64_t(r) + s64;
    // The full distance is held against the larger extent and the ground distance against the
    // radius, each with the sphere and movement added.
    if (TAV::Point::Dist2(P, c) >= uint64_t(nFar * nFar) || TAV::Point::Dist2D2(P, c) >= uint64_t(nNear * nNear))
        return false;
    const TAV::Point O = pObjectPos ? *pObjectPos : visual;
    if (O == TAV::ptInvalidPos)
        return false;
    const TAV::Box B = GetObjectTestBox(pObject, nState, pMove, true);
    const TAV::Point p = ToObjectSpace(pObject, P, O);
    if (!InBox(B, p, std::max(r, h)))
        return false;
    // A point within g of the box on each axis is at most g times the root of 3 away. With a
    // smaller extent of 50 the growth is 28, which guarantees contact.
    if (InBox(B, p, int32_t(float(std::min(r, h)) / std::sqrt(3.0f))))
        return true;
    // A tall spheroid fits inside the path of a sphere of radius r moving between these two
    // points. If both lie beyond the same box face by r, there is no contact.
    if (h > r) {
        const TAV::Point up = ToObjectSpace(pObject, TAV::Point(P.x, P.y, (P.HasZ() ? P.z : O.z) + (h - r)), O);
        const TAV::Point down = ToObjectSpace(pObject, TAV::Point(P.x, P.y, (P.HasZ() ? P.z : O.z) - (h - r)), O);
        const int32_t aUp[3] = {up.x, up.y, up.z}, aDown[3] = {down.x, down.y, down.z};
        const int32_t aMin[3] = {B.min.x, B.min.y, B.min.z}, aMax[3] = {B.max.x, B.max.y, B.max.z};
        for (int i = 0; i < 3; ++i) {
            if (i == 2 && !B.HasZ())
                break;
            const int64_t lo = int64_t(aMin[i]) - r, hi = int64_t(aMax[i]) + r;
            if ((aUp[i] < lo && aDown[i] < lo) || (aUp[i] >= hi && aDown[i] >= hi))
                return false;
        }
    }
    // The exact test in the space where the spheroid is a sphere of radius r.
    const float k = h > 0 ? float(r) / float(h) : 1.0f;
    const float bz0 = B.HasZ() ? float(B.min.z) * k : 0.0f, bz1 = B.HasZ() ? float(B.max.z) * k : 0.0f;
    const float lo[3] = {float(B.min.x), float(B.min.y), bz0}, hi[3] = {float(B.max.x), float(B.max.y), bz1};
    const float pp[3] = {float(p.x), float(p.y), float(p.z) * k};
    const TAV::Vec3f pv{pp[0], pp[1], pp[2]};
    const float r2 = float(r) * float(r);
    // Only the faces the centre lies outside of can be nearest. A centre inside on all three axes
    // was accepted earlier. Each face is tested as two triangles sharing the diagonal from q[0] to
    // q[2].
    for (int axis = 0; axis < 3; ++axis) {
        float fFace;
        if (pp[axis] < lo[axis])
            fFace = lo[axis];
        else if (pp[axis] >= hi[axis])
            fFace = hi[axis];
        else
            continue;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        TAV::Vec3f q[4];
        const float au[4] = {lo[u], hi[u], hi[u], lo[u]}, av[4] = {lo[v], lo[v], hi[v], hi[v]};
        for (int i = 0; i < 4; ++i) {
            float c3[3];
            c3[axis] = fFace;
            c3[u] = au[i];
            c3[v] = av[i];
            q[i] = TAV::Vec3f{c3[0], c3[1], c3[2]};
        }
        if (TAV::ClosestPtTriangle(pv, q[0], q[1], q[2], nullptr) < r2 ||
            TAV::ClosestPtTriangle(pv, q[0], q[2], q[3], nullptr) < r2)
            return true;
    }
    return false;
}

// The hit list is not cleared here, so it has to arrive empty: older entries would count as a hit.
// The normal is written only on success.
bool CollideSpheroid(const TAV::Point& pos, int32_t nRadius, int32_t nHeight, const TAV::Point& dir,
                     TAV::Point& normal, std::vector<GameObject*>& hits)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return false;
    EnumCollectCollisionNorm e(pos, nRadius, nHeight, dir, 0, hits, 0);
    pRealm->m_pMap->EnumCircle(pos, std::max(nRadius, nHeight) + kSpheroidQueryMargin, e);
    if (hits.empty())
        return false;
    normal = GetCollisionNormal(e);
    return true;
}

bool CollideSpheroidWithObject(GameObject* pObject, const TAV::Point& pos, int32_t nRadius, int32_t nHeight,
                               const TAV::Point& dir, TAV::Point& normal)
{
    std::vector<GameObject*> hits;
    EnumCollectCollisionNorm e(pos, nRadius, nHeight, dir, 0, hits, 0);
    // Visiting directly bypasses the enumerator's masks, so the object is tested whatever its
    // visibility and collision flags say.
    e.Visit(pObject);
    if (hits.empty())
        return false;
    normal = GetCollisionNormal(e);
    return true;
}

void CollideSpheroidAround(const TAV::Point& centre, int32_t nRadius, int32_t nHeight, const TAV::Point& dir,
                           std::vector<GameObject*>& hits, TAV::Point& normal, bool bWalk, uint32_t uAnyOf)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return;
    const int32_t nQuery = std::max(nRadius, nHeight) + kSpheroidQueryMargin;
    EnumCollectCollisionNorm e(centre, nRadius, nHeight, dir, 0, hits, uAnyOf);
    pRealm->m_pMap->EnumCircle(centre, nQuery, e);
    normal = GetCollisionNormal(e);
    if (bWalk) {
        // The walk pass has its own enumerator, so its surfaces add hits without affecting the
        // normal already computed. An object touched in both passes appears in the list twice.
        EnumCollectCollisionNorm walk(centre, nRadius, nHeight, dir, 5, hits, 0);
        pRealm->m_pMap->EnumCircle(centre, nQuery, walk);
    }
}

}  // namespace ORB
