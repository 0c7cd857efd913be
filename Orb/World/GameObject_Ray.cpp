// Picking an object along a segment: its box, collision spheres, collision boxes, collision and walk triangles, with the ground as the far limit.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ORB {

namespace {

using TAV::Matrix44;
using TAV::Vec3f;

constexpr float kNoGround = 1e21f;
constexpr float kNoShapeHit = 1e12f;
constexpr float kPi = 3.14159265358979f;

Vec3f ToVec(const TAV::Point& p)
{
    return {float(p.x), float(p.y), float(p.z == TAV::nInvalidZ ? 0 : p.z)};
}

int32_t ToUnit(float f)
{
    if (!std::isfinite(f))
        return 0;
    return int32_t(std::clamp(f, -2147483520.0f, 2147483520.0f));
}

// The segment a -> b clipped to the box lo..hi: the parameter (0..1) where it enters, false when
// it stays outside.
bool ClipSegment(const Vec3f& a, const Vec3f& b, const Vec3f& lo, const Vec3f& hi, float& tEntry)
{
    const float pa[3] = {a.x, a.y, a.z}, d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {
            if (pa[i] < l[i] || pa[i] > h[i])
                return false;
            continue;
        }
        float u = (l[i] - pa[i]) / d[i], v = (h[i] - pa[i]) / d[i];
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return false;
    }
    tEntry = t0;
    return true;
}

// The segment in object space (a -> b) and the way back to the world. Mirrored objects keep their
// entity data unmirrored: the segment is mirrored instead, which mirrors box and shapes alike.
struct LocalRay {
    Matrix44 toWorld;
    Vec3f from;  // world
    Vec3f a, b;  // object space
    bool bMirrored = false;

    Vec3f World(Vec3f p) const
    {
        if (bMirrored)
            p.y = -p.y;
        return TAV::TransformCoord(p, toWorld);
    }
    float Dist2(const Vec3f& local) const { return (World(local) - from).Length2(); }
};

// The nearest of a set of candidate hits, in object space, measured in world space.
struct Nearest {
    float fDist2 = kNoShapeHit;
    Vec3f point{0, 0, 0};
    bool bFound = false;

    void Offer(const LocalRay& ray, const Vec3f& p)
    {
        const float d2 = ray.Dist2(p);
        if (d2 < fDist2) {
            fDist2 = d2;
            point = p;
            bFound = true;
        }
    }
};

Nearest HitTriangles(const LocalRay& ray, const std::vector<Entity::Surface>* pList)
{
    Nearest best;
    if (!pList)
        return best;
    for (const Entity::Surface& s : *pList) {
        Vec3f p;
        if (TAV::IntersectSegmentTriangle(ToVec(s.m_Corners[0]), ToVec(s.m_Corners[1]), ToVec(s.m_Corners[2]), ray.a,
                                          ray.b, p))
            best.Offer(ray, p);
    }
    return best;
}

Nearest HitSpheres(const LocalRay& ray, const std::vector<Entity::State::CollisionSphere>* pList)
{
    Nearest best;
    if (!pList)
        return best;
    // A unit direction keeps the quadratic's terms small enough for floats over long segments.
    const Vec3f d = Vec3f::Normalize(ray.b - ray.a);
    const float fLen = std::sqrt((ray.b - ray.a).Length2());
    for (const Entity::State::CollisionSphere& s : *pList) {
        const TAV::Spheref sphere{{float(s.x), float(s.y), float(s.z)}, float(s.nRadius)};
        Vec3f p;
        // A hit past the segment's end does not count.
        if (TAV::IntersectRaySphere(d, ray.a, sphere, p) >= 0 && (p - ray.a).Dot(d) <= fLen)
            best.Offer(ray, p);
    }
    return best;
}

Nearest HitBoxes(const LocalRay& ray, const std::vector<Entity::State::CollisionBox>* pList)
{
    Nearest best;
    if (!pList)
        return best;
    for (const Entity::State::CollisionBox& box : *pList) {
        Matrix44 toObject = Matrix44::Identity();
        for (int r = 0; r < 3; ++r) {
            const Vec3f axis = ToVec(box.m_Axes[r]);
            toObject(r, 0) = axis.x;
            toObject(r, 1) = axis.y;
            toObject(r, 2) = axis.z;
        }
        Matrix44::SetTranslation(toObject, float(box.m_Centre.x), float(box.m_Centre.y), float(box.m_Centre.z));
        Matrix44 toBox;
        if (!Matrix44::Inverse(toObject, toBox))
            continue;  // a flat box has no inside to enter
        const Vec3f a = TAV::TransformCoord(ray.a, toBox), b = TAV::TransformCoord(ray.b, toBox);
            float t = 0.0f;
        if (ClipSegment(a, b, Vec3f{-0.5f, -0.5f, -0.5f}, Vec3f{0.5f, 0.5f, 0.5f}, t))
            best.Offer(ray, TAV::TransformCoord(a + (b - a) * t, toObject));
    }
    return best;
}

}  // namespace

bool GameObject::IntersectRay(const TAV::Point& from, const TAV::Point& to, TAV::Point& hit, bool bWalkOnly,
                              float fLimit2)
{
    if (!m_pEntity)
        return false;

    TAV::Point lo, hi;
    m_pEntity->GetStateBBox(m_state, lo, hi);
    TAV::Box surfaces;
    m_pEntity->GetSurfacesBBox(m_state, 0xFFFFFFFFu, surfaces);
    Vec3f vLo = ToVec(lo), vHi = ToVec(hi);
    if (!surfaces.IsEmpty()) {
        // Flat surfaces (no z) widen the box in x and y only.
        const bool bZ = surfaces.min.z != TAV::nInvalidZ && surfaces.max.z != TAV::nInvalidZ;
        const Vec3f sLo = ToVec(surfaces.min), sHi = ToVec(surfaces.max);
        vLo = {std::min(vLo.x, sLo.x), std::min(vLo.y, sLo.y), bZ ? std::min(vLo.z, sLo.z) : vLo.z};
        vHi = {std::max(vHi.x, sHi.x), std::max(vHi.y, sHi.y), bZ ? std::max(vHi.z, sHi.z) : vHi.z};
    }

    // Rotation in whole degrees, as the renderer draws the object.
    const int32_t nTime = GetTime();
    const TAV::Point axis = GetVisualAxis(nTime);
    Vec3f vAxis = ToVec(axis);
    if (axis.x == 0 && axis.y == 0)
        vAxis = {0.0f, 0.0f, axis.z < 0 ? -1.0f : 1.0f};
    const float fRadians = float(GetVisualAngle(nTime) / 60) * kPi / 180.0f;
    const float fScale = float(GetEffectiveScale()) / 100.0f;
    LocalRay ray;
    ray.toWorld = Matrix44::RotationAxis(vAxis, fRadians);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            ray.toWorld(r, c) *= fScale;
    const Vec3f pos = ToVec(GetVisualPosAt(nTime));
    Matrix44::SetTranslation(ray.toWorld, pos.x, pos.y, pos.z);
    Matrix44 toLocal;
    if (!Matrix44::Inverse(ray.toWorld, toLocal))
        return false;  // scaled to nothing
    ray.bMirrored = IsMirrored();
    ray.from = ToVec(from);
    const Vec3f vTo = ToVec(to);
    ray.a = TAV::TransformCoord(ray.from, toLocal);
    ray.b = TAV::TransformCoord(vTo, toLocal);
    if (ray.bMirrored) {
        ray.a.y = -ray.a.y;
        ray.b.y = -ray.b.y;
    }

    float t = 0.0f;
    if (!ClipSegment(ray.a, ray.b, vLo, vHi, t))
        return false;
    const Vec3f entry = ray.a + (ray.b - ray.a) * t;

    if (fLimit2 < 0.0f) {
        fLimit2 = kNoGround;
        Realm* pRealm = GameSession::GetRealm();
        Vec3f ground;
        if (pRealm && pRealm->GetTerrain() && pRealm->GetTerrain()->GetIntersection(3, ray.from, vTo - ray.from, &ground))
            fLimit2 = (ground - ray.from).Length2();
    }
    Vec3f result = ray.World(entry);
    auto writeHit = [&hit](const Vec3f& p) { hit = TAV::Point(ToUnit(p.x), ToUnit(p.y), ToUnit(p.z)); };
    if ((result - ray.from).Length2() > fLimit2) {
        writeHit(result);
        return false;
    }

    if (bWalkOnly) {
        const std::vector<Entity::Surface>* pWalk = m_pEntity->GetSurfaces(m_state, kWalkKind);
        if (!pWalk || pWalk->empty())
            return false;
        const Nearest walk = HitTriangles(ray, pWalk);
        if (!walk.bFound)
            return false;
        if (walk.fDist2 < fLimit2)
            result = ray.World(walk.point);
        writeHit(result);
        return true;
    }

    const auto* pSpheres = m_pEntity->GetCollisionSpheres(m_state);
    const auto* pBoxes = m_pEntity->GetCollisionBoxes(m_state);
    const auto* pTriangles = m_pEntity->GetSurfaces(m_state, kCollisionKind);
    const bool bShapes = (pSpheres && !pSpheres->empty()) || (pBoxes && !pBoxes->empty()) ||
                         (pTriangles && !pTriangles->empty());
    if (!bShapes) {
        writeHit(result);
        return true;
    }
    // The nearest shape hit wins; one behind the ground (or the given limit) is hidden.
    const Nearest hits[3] = {HitSpheres(ray, pSpheres), HitBoxes(ray, pBoxes), HitTriangles(ray, pTriangles)};
    float fBest2 = fLimit2;
    bool bHit = false;
    for (const Nearest& n : hits)
        if (n.bFound && n.fDist2 < fBest2) {
            fBest2 = n.fDist2;
            result = ray.World(n.point);
            bHit = true;
        }
    writeHit(result);
    return bHit;
}

}  // namespace ORB
