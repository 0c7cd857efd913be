// The culling frustum's plane sets and tests, and the box, ray and direction helpers of the render math.
#include "Orb/World/ViewTypes.h"

#include <algorithm>
#include <cstring>

#include <xmmintrin.h>

namespace GX {

namespace {

// The culling tests keep a box that reaches this close to a plane's outside.
constexpr float kPlaneSlack = 0.001f;

// plane × transpose(m): the plane (given in m's output space) in m's input space.
void PlaneThrough(const float (&plane)[4], const TAV::Matrix44& m, float (&out)[4])
{
    // A dot product of the result with an input-space point equals that of the plane with the
    // transformed point. The result is not renormalised, so distances measured against it stay in
    // the output space's units even when m scales.
    for (int i = 0; i < 4; ++i)
        out[i] = m(i, 0) * plane[0] + m(i, 1) * plane[1] + m(i, 2) * plane[2] + m(i, 3) * plane[3];
}

// n·far + d for the box corner farthest along the plane's normal.
inline float FarDistance(const float* p, const float (&box)[6])
{
    // The box holds its minimum in 0..2 and its maximum in 3..5. For the plane (-1, 0, 0, 5) and x
    // from 2 to 8 the far corner takes x = 2, giving -2 + 5 = 3.
    return p[0] * (p[0] < 0 ? box[0] : box[3]) + p[1] * (p[1] < 0 ? box[1] : box[4]) +
           p[2] * (p[2] < 0 ? box[2] : box[5]) + p[3];
}


}  // namespace

void Frustum::Reset()
{
    *this = Frustum();
}

void Frustum::Assign(const Frustum& other)
{
    *this = other;
}

// With no planes and a zero sphere radius the tests reject nothing. The old plane data and
// m_bFromView stay as they were; Reset puts those back too.
void Frustum::Clear()
{
    m_nPlanes = 0;
    m_fSphereRadius = 0;
}

// The caller must make sure that both counts together fit the plane array. The bounding sphere and
// m_bFromView are left alone.
void Frustum::AppendPlanes(const Frustum& other)
{
    std::memcpy(m_Planes[m_nPlanes], other.m_Planes, sizeof(m_Planes[0]) * other.m_nPlanes);
    m_nPlanes += other.m_nPlanes;
}

// Kept planes are packed together, so their numbers change: mask 0b101001 turns planes 0, 3 and 5
// into 0, 1 and 2, and masks made for other no longer fit. other must be a different object,
// because the count is zeroed before the loop reads other's.
void Frustum::CopyPlanes(const Frustum& other, uint32_t uMask)
{
    m_nPlanes = 0;
    for (uint32_t i = 0; i < other.m_nPlanes; ++i)
        if (uMask & (1u << i))
            std::memcpy(m_Planes[m_nPlanes++], other.m_Planes[i], sizeof(m_Planes[0]));
    std::memcpy(m_vSphereCenter, other.m_vSphereCenter, sizeof(m_vSphereCenter));
    m_fSphereRadius = other.m_fSphereRadius;
    m_bFromView = 0;
}

void Frustum::FromView(const View& view)
{
    m_nPlanes = 0;
    m_fSphereRadius = 0;
    if (g_nOrtho != 0)
        return;  // the orthographic modes cull nothing
    const float cx = std::cos(view.m_fFovX * 0.5f), sx = std::sin(view.m_fFovX * 0.5f);
    const float cy = std::cos(view.m_fFovY * 0.5f), sy = std::sin(view.m_fFovY * 0.5f);
    // Normals point inward and the camera looks along +z. With a 90 degree horizontal field cx and
    // sx are both 0.707, so the second plane is x + z = 0 and keeps points with x >= -z.
    const float camera[6][4] = {
        {0, 0, 1, -view.m_fNear}, {cx, 0, sx, 0}, {-cx, 0, sx, 0},
        {0, cy, sy, 0},           {0, -cy, sy, 0}, {0, 0, -1, view.m_fFar},
    };
    for (const auto& plane : camera) {
        const TAV::Vec3f n{plane[0], plane[1], plane[2]};
        const TAV::Vec3f u = TAV::Vec3f::Normalize(n);
        // Recovers the factor Normalize applied, from the first component that is not zero, so
        // that d shrinks with the normal. A normal (0, 0, 2) with d = -10 becomes (0, 0, 1) with d
        // = -5.
        const float fScale = n.x != 0 ? u.x / n.x : n.y != 0 ? u.y / n.y : n.z != 0 ? u.z / n.z : 0.0f;
        const float unit[4] = {u.x, u.y, u.z, plane[3] * fScale};
        PlaneThrough(unit, view.m_mView, m_Planes[m_nPlanes++]);
    }
    m_bFromView = 1;
}

// The tests take the planes four at a time, transposed into one register per coefficient; a
// group's plane slots past the count (always inside the 28-plane array) are masked off. Random
// volumes leave a plane-by-plane early exit to branch prediction, which costs more than the
// planes it saves.
namespace {

inline void LoadGroup(const float (*planes)[4], __m128& a, __m128& b, __m128& c, __m128& d)
{
    a = _mm_loadu_ps(planes[0]);
    b = _mm_loadu_ps(planes[1]);
    c = _mm_loadu_ps(planes[2]);
    d = _mm_loadu_ps(planes[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

// The bits of the group starting at plane i that lie below the count.
inline int GroupBits(uint32_t nPlanes, uint32_t i)
{
    // With 6 planes the group at 0 gives 0xF and the group at 4 gives (1 << 2) - 1 = 3. i must be
    // below the count, or the unsigned difference wraps.
    return nPlanes - i >= 4 ? 0xF : (1 << (nPlanes - i)) - 1;
}

}  // namespace

// Answers kFrustumOutside, or the mask of tested planes the box straddles; 0 means it is inside
// all of them. Planes missing from uMask are neither tested nor reported, so the answer for a box
// can serve as the mask for boxes contained in it.
uint32_t Frustum::TestBox(const float (&box)[6], uint32_t uMask) const
{
    const __m128 minX = _mm_set1_ps(box[0]), minY = _mm_set1_ps(box[1]), minZ = _mm_set1_ps(box[2]);
    const __m128 maxX = _mm_set1_ps(box[3]), maxY = _mm_set1_ps(box[4]), maxZ = _mm_set1_ps(box[5]);
    const __m128 zero = _mm_setzero_ps(), slack = _mm_set1_ps(kPlaneSlack), minusSlack = _mm_set1_ps(-kPlaneSlack);
    uint32_t uStraddled = 0;
    for (uint32_t i = 0; i < m_nPlanes; i += 4) {
        const int nTested = int((uMask >> i) & 0xF) & GroupBits(m_nPlanes, i);
        if (!nTested)
            continue;
        __m128 a, b, c, d;
        LoadGroup(m_Planes + i, a, b, c, d);
        // Per axis the far corner takes the max where the normal is not negative, the near one the min.
        const __m128 negA = _mm_cmplt_ps(a, zero), negB = _mm_cmplt_ps(b, zero), negC = _mm_cmplt_ps(c, zero);
        auto pick = [](__m128 neg, __m128 ifNeg, __m128 otherwise) {
            return _mm_or_ps(_mm_and_ps(neg, ifNeg), _mm_andnot_ps(neg, otherwise));
        };
        const __m128 farDist = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, pick(negA, minX, maxX)), _mm_mul_ps(b, pick(negB, minY, maxY))),
                       _mm_mul_ps(c, pick(negC, minZ, maxZ))),
            d);
        // The near corner swaps the picks of the far one. For the plane x >= 0 and a box from -2
        // to 3 the far distance is 3 and the near one -2, so the plane is straddled.
        const __m128 nearDist = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, pick(negA, maxX, minX)), _mm_mul_ps(b, pick(negB, maxY, minY))),
                       _mm_mul_ps(c, pick(negC, maxZ, minZ))),
            d);
        if (_mm_movemask_ps(_mm_cmplt_ps(farDist, slack)) & nTested)
            return kFrustumOutside;
        const int nInside = _mm_movemask_ps(_mm_cmpgt_ps(nearDist, minusSlack));
        // The shift turns lane numbers into plane numbers: lane 1 of the group at 4 sets bit 5.
        uStraddled |= uint32_t(nTested & ~nInside) << i;
    }
    return uStraddled;
}

// Adds the radius straight to the plane distance, which is only right for planes with unit
// normals, as FromView builds them. Takes no mask and does not tell inside from straddling: both
// give 0.
uint32_t Frustum::TestSphere(const float (&sphere)[4]) const
{
    const __m128 x = _mm_set1_ps(sphere[0]), y = _mm_set1_ps(sphere[1]), z = _mm_set1_ps(sphere[2]);
    const __m128 r = _mm_set1_ps(sphere[3]), slack = _mm_set1_ps(kPlaneSlack), zero = _mm_setzero_ps();
    for (uint32_t i = 0; i < m_nPlanes; i += 4) {
        __m128 a, b, c, d;
        LoadGroup(m_Planes + i, a, b, c, d);
        const __m128 dist = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), _mm_mul_ps(c, z)), d), r),
            slack);
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, zero)) & GroupBits(m_nPlanes, i))
            return kFrustumOutside;
    }
    // A zero radius means there is no bounding sphere. Squares are compared to save the root:
    // radii 3 and 2 with centres 6 apart give 36 > 25, which is outside.
    if (m_fSphereRadius > 0) {
        const float dx = sphere[0] - m_vSphereCenter[0], dy = sphere[1] - m_vSphereCenter[1],
                    dz = sphere[2] - m_vSphereCenter[2];
        const float fReach = sphere[3] + m_fSphereRadius;
        if (dx * dx + dy * dy + dz * dz > fReach * fReach)
            return kFrustumOutside;
    }
    return 0;
}

// Brings each plane into the box's own space instead of moving eight corners out of it, so a
// rotated box is tested without being enlarged first. The bounding sphere is not consulted.
uint32_t Frustum::TestTransformedBox(const float (&box)[6], const TAV::Matrix44& m) const
{
    for (uint32_t i = 0; i < m_nPlanes; ++i) {
        float local[4];
        PlaneThrough(m_Planes[i], m, local);
        if (FarDistance(local, box) + kPlaneSlack < 0)
            return kFrustumOutside;
    }
    return 0;
}

bool IsBehindPlane(const TAV::Vec3f& n, const TAV::Vec3f& q, const TAV::Vec3f& p)
{
    return n.Dot(p - q) < 1e-4f;
}

// Solves the two plane equations for x and y with z fixed at h, by Cramer's rule. For x = 2 as (1,
// 0, 0, -2), y = z as (0, 1, -1, 0) and h = 5, d is 1 and the answer is (2, 5). When the planes'
// horizontal parts are parallel d is 0 and out stays unwritten.
bool PlanesMeetAtHeight(const float* A, const float* B, float h, float out[2])
{
    const float d = A[0] * B[1] - A[1] * B[0];
    if (d == 0.0f)
        return false;
    out[0] = -((A[2] * B[1] - A[1] * B[2]) * h + (A[3] * B[1] - A[1] * B[3])) / d;
    out[1] = ((A[2] * B[0] - A[0] * B[2]) * h + (A[3] * B[0] - A[0] * B[3])) / d;
    return true;
}

// Only axes on which the point lies outside add to the sum, so a point inside gives 0. For a box
// from 0 to 10 on each axis, (13, 5, -4) gives 9 + 0 + 16 = 25.
float BoxDistanceSq(const float (&box)[6], const TAV::Vec3f& p)
{
    const float v[3] = {p.x, p.y, p.z};
    float fSum = 0;
    for (int i = 0; i < 3; ++i) {
        if (v[i] < box[i])
            fSum += (box[i] - v[i]) * (box[i] - v[i]);
        else if (v[i] > box[i + 3])
            fSum += (v[i] - box[i + 3]) * (v[i] - box[i + 3]);
    }
    return fSum;
}

void TransformBox(const TAV::Matrix44& m, float (&box)[6])
{
    float out[6] = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose minimum or maximum per axis: k = 5 takes the maximum x, minimum y
        // and maximum z. box is read in all eight passes, so the bounds gather in out and are
        // copied back last.
        const TAV::Vec3f c{box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        const TAV::Vec3f t = TAV::TransformCoord(c, m);
        const float v[3] = {t.x, t.y, t.z};
        for (int i = 0; i < 3; ++i) {
            out[i] = std::min(out[i], v[i]);
            out[i + 3] = std::max(out[i + 3], v[i]);
        }
    }
    std::memcpy(box, out, sizeof(out));
}

// The Möller–Trumbore test: u and v are the weights of t1 and t2 at the hit. Both faces count,
// since the determinant's sign is ignored, and so do hits beyond dir's end, since t has no upper
// limit. pOut may be null and is written only on a hit.
bool IntersectRayTriangle(const TAV::Vec3f& t2, const TAV::Vec3f& t1, const TAV::Vec3f& t0, const TAV::Vec3f& origin,
                          const TAV::Vec3f& dir, TAV::Vec3f* pOut)
{
    const TAV::Vec3f e1 = t1 - t0, e2 = t2 - t0;
    const TAV::Vec3f p = dir.Cross(e2);
    const float fDet = e1.Dot(p);
    if (std::fabs(fDet) < 0.001f)
        return false;
    const TAV::Vec3f s = origin - t0;
    const float u = s.Dot(p) / fDet;
    if (u < 0 || u > 1)
        return false;
    const TAV::Vec3f q = s.Cross(e1);
    const float v = dir.Dot(q) / fDet;
    if (v < 0 || v > 1 || u + v > 1)
        return false;
    const float t = e2.Dot(q) / fDet;
    if (t < 0)
        return false;
    if (pOut)
        *pOut = origin + dir * t;
    return true;
}

// Pitch 0 is level and 90 points straight down. Angles are clamped, not wrapped: a yaw of 370 acts
// as 360, not as 10. Yaw 90 with pitch 30 gives about (0, 0.87, -0.5).
void DirectionFromYawPitch(TAV::Vec4f& out, float fYawDegrees, float fPitchDegrees)
{
    const double kDegToRad = 3.14159265358979323846 / 180.0;
    const float fYaw = float(std::clamp(fYawDegrees, 0.0f, 360.0f) * kDegToRad);
    const float fPitch = float(std::clamp(fPitchDegrees, 0.0f, 180.0f) * kDegToRad);
    const float cp = std::cos(fPitch), sp = std::sin(fPitch);
    out = {cp * std::cos(fYaw), cp * std::sin(fYaw), -sp, 1.0f};
}

}  // namespace GX
