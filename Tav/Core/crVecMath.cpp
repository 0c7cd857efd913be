// Float vectors, row-vector 4x4 matrices, quaternions, planes, rays and triangles (left-handed).
#include "Tav/Core/crVecMath.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace TAV {

namespace {

// Keeps the reciprocal square root of zero finite, so zero vectors normalise to zero.
const float kRsqrtBias = 1.2e-38f;

// The processor's estimate refined by one Newton step; bit-exact results depend on the maker.
float RecipSqrt(float f)
{
    // For ordinary inputs the bias is lost in rounding, so it affects only values close to zero.
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(f + kRsqrtBias)));
    // An exact root is left unchanged by this step: f = 4 with r = 0.5 gives (1.5 - 0.5) * 0.5 =
    // 0.5. For f = 0 the result is 1.5 times the estimate, large but finite, so multiplying zero
    // components by it gives zero.
    return (1.5f - 0.5f * f * r * r) * r;
}

}  // namespace

Vec2f Vec2f::Normalize(const Vec2f& v)
{
    float r = RecipSqrt(v.x * v.x + v.y * v.y);
    return {v.x * r, v.y * r};
}

Vec3f Vec3f::Normalize(const Vec3f& v)
{
    return v * RecipSqrt(v.Length2());
}

Vec3f NormalizeToPoint3(float x, float y, float z)
{
    return Vec3f::Normalize({x, y, z});
}

// The raw processor estimate, with a relative error of up to about 1.5 * 2^-12. It has neither the
// bias nor the Newton step of RecipSqrt, so zero gives infinity here.
float RecipSqrtEstimate(float f)
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(f)));
}

float Atan2F(float y, float x)
{
    return (float)std::atan2((double)y, (double)x);
}

float AbsF(float f)
{
    return std::fabs(f);
}

Planef PlaneNormalize(const Planef& p)
{
    float l2 = p.a * p.a + p.b * p.b + p.c * p.c;
    // d would be scaled by the huge reciprocal of a zero length.
    if (l2 == 0.0f)
        return {0, 0, 0, 0};
    float r = RecipSqrt(l2);
    // d is scaled together with the normal, so the result describes the same plane and its d
    // becomes a distance from the origin.
    return {p.a * r, p.b * r, p.c * r, p.d * r};
}

Quat QuatNormalizeFast(const Quat& q)
{
    float r = RecipSqrt(q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.v[3] * q.v[3]);
    return {{q.v[0] * r, q.v[1] * r, q.v[2] * r, q.v[3] * r}};
}

Quat NormalizeQuat(const Quat& q)
{
    float s = q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.v[3] * q.v[3];
    // A quaternion that is already close to unit length comes back bit for bit, so repeated calls
    // do not make it drift.
    if (s >= 0.999999f && s <= 1.000001f)
        return q;
    float l = std::sqrt(s);
    return {{q.v[0] / l, q.v[1] / l, q.v[2] / l, q.v[3] / l}};
}

// The order agrees with the row-vector matrices: for unit quaternions, FromQuat of the result
// equals FromQuat(qa) times FromQuat(qb), up to rounding.
Quat QuatMultiply(const Quat& qa, const Quat& qb)
{
    // Rotation a then b: the Hamilton product b·a.
    const float* a = qa.v;
    const float* b = qb.v;
    Quat o;
    o.v[Quat::X] = b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1];
    o.v[Quat::Y] = b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0];
    o.v[Quat::Z] = b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3];
    o.v[Quat::W] = b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2];
    return o;
}

// Expects the upper 3x3 part to be a pure rotation, since the identities used here fail under
// scale. Each branch computes four times the square of one component from the diagonal, takes its
// root, and gets the other three from sums or differences of mirrored elements. Signs match
// FromQuat, so the two functions undo each other up to the sign of the whole quaternion.
Quat QuatFromMatrix(const Matrix44& m)
{
    Quat q;
    // For a rotation this is 4w². The identity gives t = 4, g = 0.25 and w = 1.
    float t = m(0, 0) + m(1, 1) + m(2, 2) + 1.0f;
    // With a small or negative trace w is near zero and dividing by it would lose precision, so
    // the branches below start from the largest of x, y and z instead. A half turn about z has the
    // diagonal -1, -1, 1: t is 0, s is 4, g is 0.25 and z is 1.
    if (t > 1.0f) {
        float g = 0.5f * RecipSqrt(t);
        q.v[Quat::X] = (m(1, 2) - m(2, 1)) * g;
        q.v[Quat::Y] = (m(2, 0) - m(0, 2)) * g;
        q.v[Quat::Z] = (m(0, 1) - m(1, 0)) * g;
        q.v[Quat::W] = g * t;
    } else if (m(2, 2) > m(0, 0) && m(2, 2) > m(1, 1)) {
        float s = m(2, 2) + 1.0f - m(0, 0) - m(1, 1);
        float g = 0.5f * RecipSqrt(s);
        q.v[Quat::X] = (m(2, 0) + m(0, 2)) * g;
        q.v[Quat::Y] = (m(2, 1) + m(1, 2)) * g;
        q.v[Quat::Z] = g * s;
        q.v[Quat::W] = (m(0, 1) - m(1, 0)) * g;
    } else if (m(0, 0) < m(1, 1)) {
        float s = m(1, 1) + 1.0f - m(0, 0) - m(2, 2);
        float g = 0.5f * RecipSqrt(s);
        q.v[Quat::X] = (m(1, 0) + m(0, 1)) * g;
        q.v[Quat::Y] = g * s;
        q.v[Quat::Z] = (m(2, 1) + m(1, 2)) * g;
        q.v[Quat::W] = (m(2, 0) - m(0, 2)) * g;
    } else {
        float s = m(0, 0) + 1.0f - m(1, 1) - m(2, 2);
        float g = 0.5f * RecipSqrt(s);
        q.v[Quat::X] = g * s;
        q.v[Quat::Y] = (m(1, 0) + m(0, 1)) * g;
        q.v[Quat::Z] = (m(2, 0) + m(0, 2)) * g;
        q.v[Quat::W] = (m(1, 2) - m(2, 1)) * g;
    }
    return q;
}

// The axis is the plain vector part, whose length is the sine of half the angle, so it is not a
// unit vector and shrinks to zero without rotation. RotationAxis normalises its axis and can take
// it as it is. W must lie in -1..1, the domain of acos.
void QuatToAxisAngleF(const Quat& q, Vec3f& axis, float& fAngle)
{
    axis = {q.v[Quat::X], q.v[Quat::Y], q.v[Quat::Z]};
    fAngle = 2.0f * std::acos(q.v[Quat::W]);
}

Matrix44 Matrix44::Identity()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

void Matrix44::Multiply(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    // The product is built in a local matrix, so out may be the same object as a or b. With row
    // vectors, a is applied first and b second.
    Matrix44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
    out = t;
}

void Matrix44::Transpose(const Matrix44& m, Matrix44& out)
{
    // The local copy allows transposing in place.
    Matrix44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t(c, r) = m(r, c);
    out = t;
}

namespace {

// The 16 cofactors, laid out as the adjugate (already transposed), from 2x2 minors of the
// lower and upper row pairs.
void Adjugate(const float* m, float* adj, float& fDet)
{
    // The s values are the 2x2 minors of rows 0 and 1, and the c values those of rows 2 and 3, for
    // the same column pairs. Each serves several cofactors, so it is computed once.
    float s0 = m[0] * m[5] - m[4] * m[1];
    float s1 = m[0] * m[6] - m[4] * m[2];
    float s2 = m[0] * m[7] - m[4] * m[3];
    float s3 = m[1] * m[6] - m[5] * m[2];
    float s4 = m[1] * m[7] - m[5] * m[3];
    float s5 = m[2] * m[7] - m[6] * m[3];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[9] * m[15] - m[13] * m[11];
    float c3 = m[9] * m[14] - m[13] * m[10];
    float c2 = m[8] * m[15] - m[12] * m[11];
    float c1 = m[8] * m[14] - m[12] * m[10];
    float c0 = m[8] * m[13] - m[12] * m[9];
    // Expansion along the two row pairs: each upper minor is multiplied by the lower minor of the
    // two remaining columns, with alternating permutation signs.
    fDet = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    adj[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    adj[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
    adj[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    adj[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
    adj[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
    adj[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    adj[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
    adj[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    adj[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    adj[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
    adj[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    adj[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
    adj[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
    adj[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    adj[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
    adj[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
}

}  // namespace

float Matrix44::Determinant(const Matrix44& m)
{
    float adj[16], fDet;
    Adjugate(m.m, adj, fDet);
    return fDet;
}

Matrix44* Matrix44::Inverse(const Matrix44& m, Matrix44& out)
{
    // The adjugate goes into a local array, so out may be m itself.
    float adj[16], fDet;
    Adjugate(m.m, adj, fDet);
    // Only an exact zero counts as singular. In that case out is left untouched and the null
    // result is the sole sign of failure.
    if (fDet == 0.0f)
        return nullptr;
    float r = 1.0f / fDet;
    for (int i = 0; i < 16; ++i)
        out.m[i] = adj[i] * r;
    return &out;
}

// The target comes before the eye in the argument list. The axes form the columns, and the last
// row moves the eye to the origin. With the eye at (0, 0, -5), the target at the origin and up
// along y, the axes are the world axes and the last row holds 5 in z, so the target ends up 5
// units in front. When up is parallel to the view direction, no sideways axis can be formed.
Matrix44 Matrix44::LookAt(const Vec3f& at, const Vec3f& eye, const Vec3f& up)
{
    Vec3f z = Vec3f::Normalize(at - eye);
    Vec3f x = Vec3f::Normalize(up.Cross(z));
    Vec3f y = Vec3f::Normalize(z.Cross(x));
    return {{x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -x.Dot(eye), -y.Dot(eye),
             -z.Dot(eye), 1}};
}

// The field of view is the full vertical angle in radians, and fAspect is width over height. Depth
// runs from 0 at the near plane to 1 at the far plane after division by w: with near 1 and far 101
// the two z terms are 1.01 and -1.01, so z = 1 gives 0 and z = 101 gives 101 / 101 = 1. Near and
// far must differ.
Matrix44 Matrix44::PerspectiveFov(float fFovY, float fAspect, float fNear, float fFar)
{
    float fTan = std::tan(fFovY * 0.5f);
    Matrix44 r = {};
    r(0, 0) = 1.0f / (fTan * fAspect);
    r(1, 1) = 1.0f / fTan;
    r(2, 2) = fFar / (fFar - fNear);
    // Copies view-space z into w, which makes the later division shrink distant points.
    r(2, 3) = 1.0f;
    r(3, 2) = -fNear * fFar / (fFar - fNear);
    return r;
}

// Maps a box centred on the view axis to -1..1 in x and y, and near..far to 0..1 in z. The last
// column leaves w at 1, so no perspective division takes place.
Matrix44 Matrix44::Ortho(float fWidth, float fHeight, float fNear, float fFar)
{
    Matrix44 r = {};
    r(0, 0) = 2.0f / fWidth;
    r(1, 1) = 2.0f / fHeight;
    r(2, 2) = 1.0f / (fFar - fNear);
    r(3, 2) = -fNear / (fFar - fNear);
    r(3, 3) = 1.0f;
    return r;
}

// The axis-angle rotation formula laid out for row vectors. With a unit axis along x, y or z it
// reduces to RotationX, RotationY or RotationZ, so the sine signs in all four must be changed
// together.
Matrix44 Matrix44::RotationAxis(const Vec3f& axis, float fAngle)
{
    Vec3f a = Vec3f::Normalize(axis);
    float c = std::cos(fAngle), s = std::sin(fAngle), t = 1.0f - c;
    return {{t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y, 0,
             t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x, 0,
             t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c, 0, 0, 0, 0, 1}};
}

// A positive quarter turn takes the y axis to the z axis.
Matrix44 Matrix44::RotationX(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    return {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
}

// A positive quarter turn takes the z axis to the x axis. The sine signs are therefore the reverse
// of those in RotationX and RotationZ.
Matrix44 Matrix44::RotationY(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    return {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
}

// A positive quarter turn takes the x axis to the y axis.
Matrix44 Matrix44::RotationZ(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    return {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// Needs a unit quaternion; with any other length the result is no longer a pure rotation.
// Normalise first where rounding may have built up.
Matrix44 Matrix44::FromQuat(const Quat& q)
{
    float x = q.v[Quat::X], y = q.v[Quat::Y], z = q.v[Quat::Z], w = q.v[Quat::W];
    return {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
             2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
             2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1}};
}

Matrix44 Matrix44::Translation(float x, float y, float z)
{
    Matrix44 r = Identity();
    SetTranslation(r, x, y, z);
    return r;
}

Matrix44 Matrix44::Scaling(float x, float y, float z)
{
    return {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}};
}

// Overwrites the translation row instead of adding to it, and leaves the rotation, the scale and
// the last column as they are.
void Matrix44::SetTranslation(Matrix44& m, float x, float y, float z)
{
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
}

Vec4f Vec4Transform(const Vec4f& v, const Matrix44& m)
{
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + v.w * m(3, 0),
            v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + v.w * m(3, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + v.w * m(3, 2),
            v.x * m(0, 3) + v.y * m(1, 3) + v.z * m(2, 3) + v.w * m(3, 3)};
}

Vec4f Vec3Transform4(const Vec3f& p, const Matrix44& m)
{
    return Vec4Transform({p.x, p.y, p.z, 1.0f}, m);
}

Vec3f TransformCoord(const Vec3f& p, const Matrix44& m)
{
    Vec4f c = Vec3Transform4(p, m);
    // Affine matrices leave w at 1, so they skip the division and its rounding; projections divide
    // here.
    if (c.w == 1.0f)
        return {c.x, c.y, c.z};
    float r = 1.0f / c.w;
    return {c.x * r, c.y * r, c.z * r};
}

// Leaves out the translation row, so directions turn and scale but do not move. The matrix itself
// is used, not its inverse transpose, so surface normals stay perpendicular under rotation and
// uniform scale but not under uneven scale. The length is not restored.
Vec3f TransformNormal(const Vec3f& v, const Matrix44& m)
{
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0),
            v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

// The six minors of b and c are combined with a as in a 4x4 cofactor expansion. The result is
// perpendicular to all three inputs, becomes zero when they are linearly dependent, and changes
// sign when two of them are swapped.
Vec4f Vec4Cross(const Vec4f& a, const Vec4f& b, const Vec4f& c)
{
    float e0 = b.x * c.y - b.y * c.x;
    float e1 = b.x * c.z - b.z * c.x;
    float e2 = b.x * c.w - b.w * c.x;
    float e3 = b.y * c.z - b.z * c.y;
    float e4 = b.y * c.w - b.w * c.y;
    float e5 = b.z * c.w - b.w * c.z;
    return {a.y * e5 - a.z * e4 + a.w * e3, -a.x * e5 + a.z * e2 - a.w * e1,
            a.x * e4 - a.y * e2 + a.w * e0, -a.x * e3 + a.y * e1 - a.z * e0};
}

Vec3f ProjectPoint(const Vec3f& p, const Matrix44& view, const Matrix44& proj, const Viewport& vp,
                   const DepthRange& depth)
{
    Matrix44 m;
    Matrix44::Multiply(view, proj, m);
    Vec3f c = TransformCoord(p, m);
    // Maps -1..1 to the viewport and flips y, because screen rows grow downwards. In an 800 by 600
    // viewport at 0, 0 the centre (0, 0) lands at (400, 300), and y = 1 lands on the top row.
    return {(float)(vp.nRight - vp.nLeft) * (c.x + 1.0f) * 0.5f + (float)vp.nLeft,
            (float)(vp.nBottom - vp.nTop) * (1.0f - c.y) * 0.5f + (float)vp.nTop,
            (depth.fMaxZ - depth.fMinZ) * c.z + depth.fMinZ};
}

Vec3f UnprojectPoint(const Vec3f& s, const Matrix44& view, const Matrix44& proj, const Viewport& vp,
                     const DepthRange& depth)
{
    Matrix44 m, inv;
    Matrix44::Multiply(view, proj, m);
    // A view and projection product that cannot be inverted gives the origin.
    if (!Matrix44::Inverse(m, inv))
        return {0, 0, 0};
    // The mapping of ProjectPoint run backwards, so the two must be changed together. Width,
    // height and depth range must not be zero. For a width of 800, x = 400 gives 400 * 2 / 800 - 1
    // = 0.
    Vec3f n = {(s.x - (float)vp.nLeft) * 2.0f / (float)(vp.nRight - vp.nLeft) - 1.0f,
               1.0f - (s.y - (float)vp.nTop) * 2.0f / (float)(vp.nBottom - vp.nTop),
               (s.z - depth.fMinZ) / (depth.fMaxZ - depth.fMinZ)};
    return TransformCoord(n, inv);
}

// The point order decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, -1),
// and swapping two points reverses it.
bool PlaneFromPoints(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, Planef& out)
{
    Vec3f n = Vec3f::Normalize((p1 - p2).Cross(p0 - p2));
    // Normalize turns a zero cross product into a zero vector, so coinciding points, or points
    // found to be exactly in line, are caught here.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        out = {0, 0, 0, 0};
        return false;
    }
    out = {n.x, n.y, n.z, -n.Dot(p2)};
    return true;
}

Planef PlaneFromPointNormal(const Vec3f& p, const Vec3f& n)
{
    return {n.x, n.y, n.z, PlaneConstant(p, n)};
}

float PlaneConstant(const Vec3f& p, const Vec3f& n)
{
    return -p.Dot(n);
}

namespace {

// Parameter of the plane crossing along p0 + t·(p1 - p0); false when parallel.
bool PlaneLineParam(const Vec3f& p0, const Vec3f& p1, const Planef& plane, float& t)
{
    // Solves n·(p0 + t(p1 - p0)) + d = 0 for t. Signed values of 2 at p0 and -2 at p1 give t = -2
    // / -4 = 0.5. The length of the normal cancels, so the plane need not be normalised. A line
    // lying in the plane also counts as parallel.
    Vec3f n = {plane.a, plane.b, plane.c};
    float fDen = n.Dot(p1 - p0);
    if (fDen == 0.0f)
        return false;
    t = -(n.Dot(p0) + plane.d) / fDen;
    return true;
}

}  // namespace

// Treats the two points as an endless line, so the crossing may lie outside them. On false, out is
// left unchanged.
bool PlaneIntersectLine(const Vec3f& p0, const Vec3f& p1, const Planef& plane, Vec3f& out)
{
    float t;
    if (!PlaneLineParam(p0, p1, plane, t))
        return false;
    out = p0 + (p1 - p0) * t;
    return true;
}

bool IntersectSegmentPlane(const Vec3f& p0, const Vec3f& p1, const Planef& plane, Vec3f& out)
{
    float t;
    // Both end points belong to the segment, so touching the plane with either one is a hit.
    if (!PlaneLineParam(p0, p1, plane, t) || t < 0.0f || t > 1.0f)
        return false;
    out = p0 + (p1 - p0) * t;
    return true;
}

// Writes a point of the triangle as t0 + s·e0 + t·e1 and minimises its squared distance to p. The
// signs of s, t and s + t - det pick one of seven regions: the inside, three edges and three
// corners. Outside the inside region the minimum is clamped to an edge or corner. The result is
// the squared distance, so callers that need a length must take the root.
float ClosestPtTriangle(const Vec3f& p, const Vec3f& t0, const Vec3f& t1, const Vec3f& t2,
                        Vec3f* pClosest)
{
    Vec3f e0 = t1 - t0, e1 = t2 - t0, diff = t0 - p;
    float a = e0.Dot(e0), b = e0.Dot(e1), c = e1.Dot(e1);
    float d = e0.Dot(diff), e = e1.Dot(diff), f = diff.Dot(diff);
    float det = std::fabs(a * c - b * b);
    // Both values are still scaled by det, so the regions can be told apart without a division;
    // only the inside case divides.
    float s = b * e - c * d, t = b * d - a * e;
    float fDist2;
    // General value for an (s, t) that is not on a clamped edge end.
    auto quad = [&](float ss, float tt) {
        return ss * (a * ss + b * tt + 2 * d) + tt * (b * ss + c * tt + 2 * e) + f;
    };
    // Clamp along the edge t = 0 (s free) or s = 0 (t free).
    auto edgeS = [&]() {
        // The distance along this edge is the parabola a·s² + 2d·s + f. Its lowest point is s = -d
        // / a, clamped to 0..1, and there the value simplifies to d·s + f.
        t = 0;
        if (d >= 0) { s = 0; fDist2 = f; }
        else if (-d >= a) { s = 1; fDist2 = a + 2 * d + f; }
        else { s = -d / a; fDist2 = d * s + f; }
    };
    auto edgeT = [&]() {
        s = 0;
        if (e >= 0) { t = 0; fDist2 = f; }
        else if (-e >= c) { t = 1; fDist2 = c + 2 * e + f; }
        else { t = -e / c; fDist2 = e * t + f; }
    };
    // Regions 2 and 6 mirror each other across s = t: (u, v) is (s, t) or (t, s), au and du the
    // square and linear terms of u, av and dv those of v.
    auto cornerRegion = [&](float& u, float& v, float au, float du, float av, float dv) {
        // The comparison gives the slope along the slanted edge at its v corner. If tmp1 is
        // larger, the distance falls when moving toward u, so the minimum is on that edge;
        // otherwise it is on the edge u = 0. Since u and v refer to s and t, the quad calls see
        // the updated values.
        float tmp0 = b + du, tmp1 = av + dv;
        if (tmp1 > tmp0) {
            float numer = tmp1 - tmp0, denom = a - 2 * b + c;
            if (numer >= denom) { u = 1; v = 0; fDist2 = au + 2 * du + f; }
            else { u = numer / denom; v = 1 - u; fDist2 = quad(s, t); }
        } else {
            u = 0;
            if (tmp1 <= 0) { v = 1; fDist2 = av + 2 * dv + f; }
            else if (dv >= 0) { v = 0; fDist2 = f; }
            else { v = -dv / av; fDist2 = dv * v + f; }
        }
    };
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0) {  // region 4
                // Both edges that meet at t0 are candidates. A negative d means the distance falls
                // along e0, so the minimum is on that edge; if not, the other edge is clamped.
                if (d < 0) {
                    t = 0;
                    if (-d >= a) { s = 1; fDist2 = a + 2 * d + f; }
                    else { s = -d / a; fDist2 = d * s + f; }
                } else {
                    edgeT();
                }
            } else {  // region 3
                edgeT();
            }
        } else if (t < 0) {  // region 5
            edgeS();
        } else {  // region 0
            float r = 1.0f / det;
            s *= r;
            t *= r;
            fDist2 = quad(s, t);
        }
    } else if (s < 0) {  // region 2
        cornerRegion(s, t, a, d, c, e);
    } else if (t < 0) {  // region 6
        cornerRegion(t, s, c, e, a, d);
    } else {  // region 1
        // On the slanted edge t = 1 - s and the minimum is at numer / denom, where denom is the
        // squared length of that edge. For the triangle (0,0,0), (1,0,0), (0,1,0) and p = (1,1,0),
        // numer is 1 and denom 2, so s = t = 0.5 and the squared distance is 0.5.
        float numer = c + e - b - d;
        if (numer <= 0) { s = 0; t = 1; fDist2 = c + 2 * e + f; }
        else {
            float denom = a - 2 * b + c;
            if (numer >= denom) { s = 1; t = 0; fDist2 = a + 2 * d + f; }
            else { s = numer / denom; t = 1 - s; fDist2 = quad(s, t); }
        }
    }
    // Rounding can push the distance of a point on the triangle slightly below zero, which would
    // break a square root taken later.
    if (fDist2 < 0)
        fDist2 = 0;
    if (pClosest)
        *pClosest = t0 + e0 * s + e1 * t;
    return fDist2;
}

// Expects p in the plane of the triangle. The three cross products point the same way when p is on
// the same side of every edge, so either winding works and points on an edge count as inside. All
// three pairs are needed: on the extension of an edge one product is zero, and only the pair of
// the other two reveals that p is outside.
bool IsInsideTriangle(const Vec3f& p, const Vec3f& t0, const Vec3f& t1, const Vec3f& t2)
{
    Vec3f n0 = (t1 - t0).Cross(p - t0);
    Vec3f n1 = (t2 - t1).Cross(p - t1);
    Vec3f n2 = (t0 - t2).Cross(p - t2);
    return n0.Dot(n1) >= 0 && n1.Dot(n2) >= 0 && n0.Dot(n2) >= 0;
}

bool IntersectSegmentTriangle(const Vec3f& t0, const Vec3f& t1, const Vec3f& t2, const Vec3f& s0,
                              const Vec3f& s1, Vec3f& out)
{
    // The plane is worked out in double precision so that the products of thin or distant
    // triangles lose less; the hit point itself is computed in float again.
    double ax = t1.x - t0.x, ay = t1.y - t0.y, az = t1.z - t0.z;
    double bx = t2.x - t0.x, by = t2.y - t0.y, bz = t2.z - t0.z;
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A triangle without area has no normal to divide by and is never hit.
    if (l == 0.0)
        return false;
    nx /= l;
    ny /= l;
    nz /= l;
    double fDen = nx * (s1.x - s0.x) + ny * (s1.y - s0.y) + nz * (s1.z - s0.z);
    if (fDen == 0.0)
        return false;
    double t = ((nx * t0.x + ny * t0.y + nz * t0.z) - (nx * s0.x + ny * s0.y + nz * s0.z)) / fDen;
    // The sign of the normal cancels in t, so the triangle is hit from both sides, and the
    // segment's end points count.
    if (t < 0.0 || t > 1.0)
        return false;
    Vec3f x = s0 + (s1 - s0) * (float)t;
    if (!IsInsideTriangle(x, t0, t1, t2))
        return false;
    out = x;
    return true;
}

// Projects p onto the endless line through a and b, which must be different points. The factor is
// not clamped: for a = (0,0,0), b = (2,0,0) and p = (3,1,0) it is 6 / 4 = 1.5, which gives
// (3,0,0), beyond b.
Vec3f ClosestPtLine(const Vec3f& a, const Vec3f& b, const Vec3f& p)
{
    Vec3f d = b - a;
    return a + d * ((p - a).Dot(d) / d.Dot(d));
}

// Narrows the range of ray parameters that lie between both box faces on each axis. From (0,0,-5)
// along +z against a box from -1 to 1, the z faces give 4 and 6, x and y only check the origin,
// and the hit is (0,0,-1). Returns 0 for a hit and -1 for a miss, leaving out unchanged on a miss.
int IntersectRayAABB(const Vec3f& o, const Vec3f& d, const AABBf& box, Vec3f& out)
{
    float tmin = -3.4e38f, tmax = 3.4e38f;
    const float vo[3] = {o.x, o.y, o.z}, vd[3] = {d.x, d.y, d.z};
    const float lo[3] = {box.vMin.x, box.vMin.y, box.vMin.z};
    const float hi[3] = {box.vMax.x, box.vMax.y, box.vMax.z};
    for (int i = 2; i >= 0; --i) {
        // A component this small counts as parallel to the faces, so the origin must already lie
        // between them. The limit is absolute, so the scale of d matters.
        if (std::fabs(vd[i]) < 0.001f) {
            if (vo[i] < lo[i] || vo[i] > hi[i])
                return -1;
            continue;
        }
        float r = 1.0f / vd[i];
        float t1 = (lo[i] - vo[i]) * r, t2 = (hi[i] - vo[i]) * r;
        // With a negative direction the far face is met first, so the two are ordered as entry and
        // exit.
        if (t1 > t2)
            std::swap(t1, t2);
        if (t1 > tmin)
            tmin = t1;
        if (t2 < tmax)
            tmax = t2;
        // An entry after the exit means the ray passes beside the box, and a negative exit means
        // the box lies behind the origin.
        if (tmin > tmax || tmax < 0.0f)
            return -1;
    }
    // A start inside the box has a negative entry, so the exit point is returned instead.
    out = o + d * (tmin > 0.0f ? tmin : tmax);
    return 0;
}

// Takes the direction before the origin, the reverse of TestRaySphere. Solves m·t² + l·t + h = 0
// and returns -1 for a miss, 0 for a hit from outside, 1 for a start inside or on the surface and
// 2 for a graze. From (0,0,-5) along +z against a unit sphere at the origin, l is -10, h is 24 and
// D is 4, so the roots are 4 and 6 and the hit is (0,0,-1).
int IntersectRaySphere(const Vec3f& d, const Vec3f& o, const Spheref& sphere, Vec3f& out)
{
    Vec3f oc = o - sphere.vCentre;
    float l = 2.0f * d.Dot(oc);
    float m = d.Dot(d);
    float h = oc.Dot(oc) - sphere.fRadius * sphere.fRadius;
    // Without a direction the quadratic has no roots to pick from.
    if (m == 0.0f)
        return -1;
    float D = l * l - 4.0f * m * h;
    if (D <= 0.001f) {
        // A discriminant near zero means both roots coincide, so the single touching point is used
        // if it is not behind the origin.
        if (std::fabs(D) < 0.001f && -l >= -0.001f) {
            out = o + d * (-l / (2.0f * m));
            return 2;
        }
        return -1;
    }
    float fRoot = D * RecipSqrt(D);
    float t1 = (-l - fRoot) / (2.0f * m), t2 = (-l + fRoot) / (2.0f * m);
    if (t1 < -0.001f && t2 < -0.001f)
        return -1;
    // The nearer root wins unless it lies behind the origin, as for a start inside the sphere,
    // where the exit is taken. The small tolerance keeps a start on the surface from being lost to
    // rounding.
    out = o + d * (t1 >= -0.001f ? t1 : t2);
    return h < 0.001f ? 1 : 0;
}

int TestRaySphere(const Vec3f& o, const Vec3f& d, const Spheref& sphere)
{
    Vec3f oc = o - sphere.vCentre;
    float h = oc.Dot(oc) - sphere.fRadius * sphere.fRadius;
    // Tested before the direction, so an origin inside or on the sphere gives 1 even when d is
    // zero.
    if (h < 0.001f)
        return 1;
    float a = d.Dot(d);
    float b = d.Dot(oc);
    // From outside, a ray pointing away (or nowhere) cannot reach the sphere.
    if (a == 0.0f || b >= 0.0f)
        return -1;
    // Built on half the linear term, this is a quarter of the discriminant in IntersectRaySphere,
    // so the same 0.001 tolerance is wider here. The result codes have the same meaning, but no
    // hit point is computed.
    float D = b * b - a * h;
    if (D < -0.001f)
        return -1;
    return D <= 0.001f ? 2 : 0;
}

// The curve runs from p1 at s = 0 to p2 at s = 1; p0 and p3 only shape the tangents, which are (p2
// - p0) / 2 and (p3 - p1) / 2. Moving on by one point for the next piece therefore joins without a
// kink.
Vec3f CatmullRom(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, float s)
{
    float s2 = s * s, s3 = s2 * s;
    return (p1 * 2.0f + (p2 - p0) * s + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * s2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * s3) *
           0.5f;
}

// The tangents are measured per unit of s, so their length shapes the curve as well as their
// direction. At s = 0.5 the weights are 0.5 for both points, 0.125 for t0 and -0.125 for t1.
Vec3f Hermite(const Vec3f& p0, const Vec3f& t0, const Vec3f& p1, const Vec3f& t1, float s)
{
    float s2 = s * s, s3 = s2 * s;
    return p0 * (2 * s3 - 3 * s2 + 1) + t0 * (s3 - 2 * s2 + s) + p1 * (-2 * s3 + 3 * s2) +
           t1 * (s3 - s2);
}

}  // namespace TAV
