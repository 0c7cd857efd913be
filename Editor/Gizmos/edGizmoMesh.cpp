// The gizmo handle shapes, their ray tests and their batches through the immediate drawer.
#include "Editor/Gizmos/edGizmoMesh.h"

#include <cmath>

#include "Editor/Core/edBrush.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxImmDraw.h"
#include "Orb/World/ViewTypes.h"

namespace EDIT {

namespace {

// v turned by fAngle radians about the axis.
TAV::Vec3f Turn(const TAV::Vec3f& axis, float fAngle, const TAV::Vec3f& v)
{
    // The callers pass a unit axis and a v perpendicular to it, so sweeping the angle through a
    // full turn traces a circle whose radius is the length of v.
    return TAV::TransformNormal(v, TAV::Matrix44::RotationAxis(axis, fAngle));
}

// The angle of step k of n in a full turn.
float StepAngle(int32_t k, int32_t n)
{
    // Computed from k directly and not summed step by step, so two strips that share a ring get
    // the same angle for it.
    return kGizmoFullTurn * float(k) / float(n);
}

// Appends the strip between two rings: fnA(t) and fnB(t) give a ring's point at angle t; four
// vertices per two slice steps, then the first two again to close it.
template <class FnA, class FnB>
void AppendRingPair(GizmoMesh& strip, int32_t n, FnA&& fnA, FnB&& fnB)
{
    // Each pass covers two steps, so n should be even: n = 10 gives 5 passes, 20 vertices, and 22
    // after closing. An odd n gets one more pass whose t1 is already a full turn.
    for (int32_t k = 0; k < n; k += 2) {
        const float t0 = StepAngle(k, n), t1 = StepAngle(k + 1, n);
        strip.push_back(fnA(t0));
        strip.push_back(fnB(t0));
        strip.push_back(fnA(t1));
        strip.push_back(fnB(t1));
    }
    // The callers clear the strip first, so elements 0 and 1 are this ring pair's own start. With
    // n of zero or less the loop adds nothing and the strip stays empty.
    if (strip.size() >= 2) {
        const TAV::Vec3f v0 = strip[0], v1 = strip[1];
        strip.push_back(v0);
        strip.push_back(v1);
    }
}

// The triangle offset by the centre, grown about its centroid in a tolerant test, against the ray.
bool HitTriangle(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre, const TAV::Vec3f& a,
                 const TAV::Vec3f& b, const TAV::Vec3f& c, bool bTolerant, TAV::Vec3f& hit)
{
    TAV::Vec3f p0 = a + centre, p1 = b + centre, p2 = c + centre;
    // A corner 1 away from the centroid moves out to 1.4, so near misses count. The triangle's
    // plane does not change, so the hit point still lies on the handle's plane.
    if (bTolerant) {
        const TAV::Vec3f g = (p0 + p1 + p2) * (1.0f / 3.0f);
        p0 = g + (p0 - g) * kGizmoHitTolerance;
        p1 = g + (p1 - g) * kGizmoHitTolerance;
        p2 = g + (p2 - g) * kGizmoHitTolerance;
    }
    return GX::IntersectRayTriangle(p2, p1, p0, origin, direction, &hit);
}

// The caller must follow this with its Emit calls and then Flush, as both draw functions below do.
void BeginBatch(int32_t nKind, uint32_t uColor)
{
    GX::ImmDraw::Begin(GX::ImmDraw::kFormatColor, 0, nKind);
    GX::ImmDraw::SetColor(uColor);
}

void Emit(const TAV::Vec3f& centre, const TAV::Vec3f& v)
{
    GX::ImmDraw::Vertex(v.x + centre.x, v.y + centre.y, v.z + centre.z);
}

}  // namespace

TAV::Vec3f PerpendicularUnit(const TAV::Vec3f& p, const TAV::Vec3f& d)
{
    // The plane is d.x*x + d.y*y + d.z*z + g = 0. Two coordinates of q are set 1 past those of p
    // and the third is solved from the plane, so q - p has a length to normalize. For p = (0, 0,
    // 0) and d = (0, 0, 1), q is (1, 1, 0) and the result (0.707, 0.707, 0).
    const float g = -d.Dot(p);
    TAV::Vec3f q;
    // The coordinate solved for is one where d is at least 0.001, which keeps the division
    // bounded.
    if (std::fabs(d.x) >= 0.001f) {
        q.y = p.y + 1.0f, q.z = p.z + 1.0f;
        q.x = -(d.y * q.y + d.z * q.z + g) / d.x;
    } else if (std::fabs(d.y) >= 0.001f) {
        q.x = p.x + 1.0f, q.z = p.z + 1.0f;
        q.y = -(d.x * q.x + d.z * q.z + g) / d.y;
    } else if (std::fabs(d.z) >= 0.001f) {
        q.x = p.x + 1.0f, q.y = p.y + 1.0f;
        q.z = -(d.x * q.x + d.y * q.y + g) / d.z;
    } else {
        // No direction to be perpendicular to (a shape of zero length): any unit vector serves.
        return {1.0f, 0.0f, 0.0f};
    }
    return TAV::Vec3f::Normalize(q - p);
}

void BuildCylinderStrip(GizmoMesh& strip, float r0, float r1, const TAV::Vec3f& a, const TAV::Vec3f& b, int32_t nSlices)
{
    const TAV::Vec3f d = TAV::Vec3f::Normalize(b - a);
    // Both rings start from the same u, so vertices at equal angles face each other and the tube
    // is not twisted.
    const TAV::Vec3f u = PerpendicularUnit(a, d);
    const TAV::Vec3f A = u * r0, B = u * r1;
    strip.clear();
    AppendRingPair(
        strip, nSlices, [&](float t) { return a + Turn(d, t, A); }, [&](float t) { return b + Turn(d, t, B); });
}

void BuildConeFan(GizmoMesh& fan, float r, const TAV::Vec3f& a, const TAV::Vec3f& b, int32_t nSlices)
{
    const TAV::Vec3f d = TAV::Vec3f::Normalize(b - a);
    const TAV::Vec3f A = PerpendicularUnit(a, d) * r;
    fan.clear();
    // The tip goes first because the fan's hit test and drawing use element 0 in every triangle.
    // Ten slices give 12 vertices and 10 triangles.
    fan.push_back(b);
    for (int32_t k = 0; k < nSlices; ++k)
        fan.push_back(a + Turn(d, StepAngle(k, nSlices), A));
    fan.push_back(a + A);
}

void BuildTorusStrips(GizmoStripList& strips, float R, float r, const TAV::Vec3f& c, const TAV::Vec3f& normalPoint,
                      int32_t nSlices, int32_t nRings)
{
    const TAV::Vec3f n = TAV::Vec3f::Normalize(normalPoint - c);
    const TAV::Vec3f radial = PerpendicularUnit(c, n) * R;
    const TAV::Vec3f tube = n * r;
    strips.resize(size_t(nRings > 0 ? nRings : 0));
    for (int32_t i = 0; i < nRings; ++i) {
        const TAV::Vec3f r0 = Turn(n, StepAngle(i, nRings), radial), r1 = Turn(n, StepAngle(i + 1, nRings), radial);
        const TAV::Vec3f p0 = c + r0, p1 = c + r1;
        // The radial vector crossed with n is the ring's tangent; turning tube, which points along
        // n, about it draws the cross-section. Strip i ends at the angle where strip i + 1 starts,
        // so the strips join.
        const TAV::Vec3f axis0 = TAV::Vec3f::Normalize(r0.Cross(n)), axis1 = TAV::Vec3f::Normalize(r1.Cross(n));
        GizmoMesh& strip = strips[size_t(i)];
        strip.clear();
        AppendRingPair(
            strip, nSlices, [&](float t) { return p0 + Turn(axis0, t, tube); },
            [&](float t) { return p1 + Turn(axis1, t, tube); });
    }
}

void BuildSphereSections(GizmoStripList& strips, float r, const TAV::Vec3f& c, int32_t nSlices, int32_t nSections)
{
    strips.resize(size_t(nSections > 0 ? nSections : 0));
    const TAV::Spheref sphere{c, r};
    // The section's radius at x: the distance from (x, c.y, c.z) up to the sphere along +z.
    auto radiusAt = [&](float x) {
        const TAV::Vec3f from{x, c.y, c.z};
        TAV::Vec3f at = from;
        // This call takes the direction before the origin, the reverse of the one in
        // HitBoundingSphere.
        TAV::IntersectRaySphere(TAV::Vec3f{0.0f, 0.0f, 1.0f}, from, sphere, at);
        return std::sqrt((at - from).Length2());
    };
    for (int32_t e = 0; e < nSections; ++e) {
        // With r = 1, c.x = 0 and 4 sections the cuts lie at x = -1, -0.5, 0, 0.5 and 1, with
        // radii 0, 0.866, 1, 0.866 and 0.
        const float x0 = c.x + 2.0f * r * float(e) / float(nSections) - r;
        const float x1 = c.x + 2.0f * r * float(e + 1) / float(nSections) - r;
        BuildCylinderStrip(strips[size_t(e)], radiusAt(x0), radiusAt(x1), TAV::Vec3f{x0, c.y, c.z},
                           TAV::Vec3f{x1, c.y, c.z}, nSlices);
    }
}

void BuildPyramid(GizmoMesh& vertices, float s)
{
    const float fRoot3 = std::sqrt(3.0f), fRoot2 = std::sqrt(2.0f);
    const TAV::Vec3f p0{0.0f, s * fRoot3, 0.0f};
    vertices.clear();
    vertices.push_back(p0);
    // Turning p0 by 120 degrees either way gives the other base corners. For s = 1, p0 is (0,
    // 1.732, 0), the other two lie at y = -0.866, and each side is 3 long.
    vertices.push_back(TAV::TransformNormal(p0, TAV::Matrix44::RotationZ(2.0943952f)));
    vertices.push_back(TAV::TransformNormal(p0, TAV::Matrix44::RotationZ(-2.0943952f)));
    vertices.push_back(TAV::TransformNormal(p0, TAV::Matrix44::RotationX(1.5707964f)) +
                       TAV::Vec3f{0.0f, 0.0f, (3.0f - fRoot2) * s / fRoot3});
}

void TranslateVertices(const TAV::Vec3f& offset, GizmoMesh& vertices)
{
    for (TAV::Vec3f& v : vertices)
        v = v + offset;
}

bool HitTriangleFan(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                    const GizmoMesh& fan, bool bTolerant, TAV::Vec3f& hit)
{
    // Comparing k + 1 with the size, and not k with size - 1, keeps an empty fan from wrapping the
    // unsigned value. The first hit in vertex order is returned, which need not be the nearest.
    for (size_t k = 1; k + 1 < fan.size(); ++k)
        if (HitTriangle(origin, direction, centre, fan[0], fan[k], fan[k + 1], bTolerant, hit))
            return true;
    return false;
}

bool HitTriangleStrip(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                      const GizmoMesh& strip, bool bTolerant, TAV::Vec3f& hit)
{
    for (size_t k = 0; k + 2 < strip.size(); ++k)
        if (HitTriangle(origin, direction, centre, strip[k], strip[k + 1], strip[k + 2], bTolerant, hit))
            return true;
    return false;
}

bool HitBoundingSphere(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                       const TAV::Spheref& bound)
{
    return IntersectRaySphere(origin, direction, bound.vCentre + centre, bound.fRadius) >= 0;
}

void DrawTriangleFan(const TAV::Vec3f& centre, const GizmoMesh& fan, uint32_t uColor)
{
    BeginBatch(GX::kPrimTriangleList, uColor);
    // Each triangle is written out in full: a fan of 12 vertices becomes 10 triangles, or 30
    // emitted vertices.
    for (size_t k = 1; k + 1 < fan.size(); ++k) {
        Emit(centre, fan[0]);
        Emit(centre, fan[k]);
        Emit(centre, fan[k + 1]);
    }
    GX::ImmDraw::Flush();
}

void DrawTriangleStrip(const TAV::Vec3f& centre, const GizmoMesh& strip, uint32_t uColor)
{
    BeginBatch(GX::kPrimTriangleStrip, uColor);
    for (const TAV::Vec3f& v : strip)
        Emit(centre, v);
    GX::ImmDraw::Flush();
}

void DrawAxisMesh(const TAV::Vec3f& centre, const GizmoAxisMesh& axis, uint32_t uColor)
{
    // The depth test is still off when this returns, so what the caller draws next is untested too
    // until it switches the test on again.
    GX::ImmDraw::SetDepthTest(false);
    DrawTriangleFan(centre, axis.m_Fan, uColor);
    DrawTriangleStrip(centre, axis.m_Strip, uColor);
}

void DrawStripList(const TAV::Vec3f& centre, const GizmoStripList& strips, uint32_t uColor)
{
    for (const GizmoMesh& strip : strips)
        DrawTriangleStrip(centre, strip, uColor);
}

}  // namespace EDIT
