// Float vectors, row-vector 4x4 matrices, quaternions, planes, rays and triangles (left-handed).
#pragma once

#include <cstdint>

namespace TAV {

struct Point;

struct Vec2f {
    float x, y;
    // Reciprocal-square-root normalisation; the zero vector stays zero.
    static Vec2f Normalize(const Vec2f& v);
};

struct Vec3f {
    float x, y, z;

    Vec3f operator+(const Vec3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3f operator-(const Vec3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3f operator*(float k) const { return {x * k, y * k, z * k}; }
    Vec3f operator-() const { return {-x, -y, -z}; }
    float Dot(const Vec3f& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3f Cross(const Vec3f& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length2() const { return Dot(*this); }

    // Hardware reciprocal square root plus one Newton step: its last bits depend on the
    // processor maker. The zero vector stays zero.
    static Vec3f Normalize(const Vec3f& v);
};

struct Vec4f {
    float x, y, z, w;
};

// Four floats. The matrix family (QuatFromMatrix, QuatMultiply, Matrix44::FromQuat,
// QuatNormalizeFast) keeps them as {x, y, z, w}; the integer bridges (QuatToAxisAngle,
// AxisAngleToQuat, QuatProduct, RotatePointByQuat) as {w, x, y, z}, the order the orientation
// code and the script quaternion hand over. Index with the enums below.
struct Quat {
    enum { X = 0, Y = 1, Z = 2, W = 3 };              // matrix family order
    enum { RotW = 0, RotX = 1, RotY = 2, RotZ = 3 };  // integer-bridge order
    float v[4];
};

// a·x + b·y + c·z + d = 0
struct Planef {
    float a, b, c, d;
};

struct AABBf {
    Vec3f vMin, vMax;
};

struct Spheref {
    Vec3f vCentre;
    float fRadius;
};

// Screen rectangle for projection; the third value is not read by projection.
struct Viewport {
    int32_t nLeft, nTop, nUnused, nRight, nBottom;
};

struct DepthRange {
    float fMinZ, fMaxZ;
};

// 16 floats, row-major, element (r, c) at 4·r + c; points are row vectors transformed as p·M,
// the translation is row 3.
struct Matrix44 {
    float m[16];

    float& operator()(int r, int c) { return m[4 * r + c]; }
    float operator()(int r, int c) const { return m[4 * r + c]; }

    static Matrix44 Identity();
    // out = a·b; out may alias a or b.
    static void Multiply(const Matrix44& a, const Matrix44& b, Matrix44& out);
    // Transpose; out may be m.
    static void Transpose(const Matrix44& m, Matrix44& out);
    static float Determinant(const Matrix44& m);
    // Returns &out, or null (out untouched) when the determinant is exactly 0.
    static Matrix44* Inverse(const Matrix44& m, Matrix44& out);
    // Left-handed view matrix looking from eye towards at.
    static Matrix44 LookAt(const Vec3f& at, const Vec3f& eye, const Vec3f& up);
    // Left-handed perspective; fovy in radians.
    static Matrix44 PerspectiveFov(float fFovY, float fAspect, float fNear, float fFar);
    static Matrix44 Ortho(float fWidth, float fHeight, float fNear, float fFar);
    // Rotation about the axis (normalised here) by radians.
    static Matrix44 RotationAxis(const Vec3f& axis, float fAngle);
    static Matrix44 RotationX(float fAngle);
    static Matrix44 RotationY(float fAngle);
    static Matrix44 RotationZ(float fAngle);
    // q in {x, y, z, w} order.
    static Matrix44 FromQuat(const Quat& q);
    static Matrix44 Translation(float x, float y, float z);
    static Matrix44 Scaling(float x, float y, float z);
    static void SetTranslation(Matrix44& m, float x, float y, float z);
};

// Floats from the run-time library, kept here so callers need not include <cmath>.
float Atan2F(float y, float x);
float AbsF(float f);

Vec3f NormalizeToPoint3(float x, float y, float z);
// The processor's reciprocal square root estimate of f, unrefined (about 12 bits).
float RecipSqrtEstimate(float f);
// A zero normal gives all zeros.
Planef PlaneNormalize(const Planef& p);
// {x, y, z, w}; zero stays zero.
Quat QuatNormalizeFast(const Quat& q);
// Leaves a quaternion whose squared length is within 1e-6 of 1 unchanged.
Quat NormalizeQuat(const Quat& q);
// Rotation a followed by rotation b, {x, y, z, w}.
Quat QuatMultiply(const Quat& a, const Quat& b);
// Rotation part of m to {x, y, z, w}.
Quat QuatFromMatrix(const Matrix44& m);
// Float axis and angle in radians of a {x, y, z, w} quaternion.
void QuatToAxisAngleF(const Quat& q, Vec3f& axis, float& fAngle);

// Integer bridges; q is {w, x, y, z}. Axis of length 4096, angle in arc-minutes.
void QuatToAxisAngle(const Quat& q, Point& axis, int32_t& nAngle);
void AxisAngleToQuat(int32_t nAngle, Quat& q, const Point& axis);
// The Hamilton product a·b of two {w, x, y, z} quaternions: rotation b, then rotation a.
Quat QuatProduct(const Quat& a, const Quat& b);
// q·(0, p)·q*, each coordinate rounded half away from zero.
void RotatePointByQuat(Point& out, const Point& p, const Quat& q);
// p rotated about an integer axis by the given sine and cosine, truncated toward zero.
void RotateAroundAxisF(Point& out, const Point& axis, const Point& p, float fSin, float fCos);

// (p, 1)·m, divided by w unless w is exactly 1.
Vec3f TransformCoord(const Vec3f& p, const Matrix44& m);
Vec3f TransformNormal(const Vec3f& v, const Matrix44& m);
Vec4f Vec3Transform4(const Vec3f& p, const Matrix44& m);
Vec4f Vec4Transform(const Vec4f& v, const Matrix44& m);
Vec4f Vec4Cross(const Vec4f& a, const Vec4f& b, const Vec4f& c);

Vec3f ProjectPoint(const Vec3f& p, const Matrix44& view, const Matrix44& proj, const Viewport& vp,
                   const DepthRange& depth);
// Null-matrix inputs (singular view·proj) give the zero vector.
Vec3f UnprojectPoint(const Vec3f& s, const Matrix44& view, const Matrix44& proj, const Viewport& vp,
                     const DepthRange& depth);

// False (and a zero plane) when the points are degenerate.
bool PlaneFromPoints(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, Planef& out);
Planef PlaneFromPointNormal(const Vec3f& p, const Vec3f& n);
// -(n·p): the constant of the plane through p with normal n.
float PlaneConstant(const Vec3f& p, const Vec3f& n);
// False when the line p0p1 is parallel to the plane.
bool PlaneIntersectLine(const Vec3f& p0, const Vec3f& p1, const Planef& plane, Vec3f& out);
// The same limited to the segment, 0 <= t <= 1.
bool IntersectSegmentPlane(const Vec3f& p0, const Vec3f& p1, const Planef& plane, Vec3f& out);

// Squared distance from p to the triangle; the closest point is written when pClosest is set.
float ClosestPtTriangle(const Vec3f& p, const Vec3f& t0, const Vec3f& t1, const Vec3f& t2,
                        Vec3f* pClosest);
// p lies in the triangle's plane; points on an edge count as inside.
bool IsInsideTriangle(const Vec3f& p, const Vec3f& t0, const Vec3f& t1, const Vec3f& t2);
bool IntersectSegmentTriangle(const Vec3f& t0, const Vec3f& t1, const Vec3f& t2, const Vec3f& s0,
                              const Vec3f& s1, Vec3f& out);
// Foot of p on the line through a and b (a != b).
Vec3f ClosestPtLine(const Vec3f& a, const Vec3f& b, const Vec3f& p);
// Closest points of two integer lines, truncated to integers, and their parameters; false when a
// line is degenerate or the lines are parallel.
bool ClosestPointsLines3D(const Point& a0, const Point& a1, const Point& b0, const Point& b1,
                          Point& onA, Point& onB, double& s, double& t);

// 0 and the entry point (the exit point from inside) on a hit, -1 on a miss.
int IntersectRayAABB(const Vec3f& origin, const Vec3f& dir, const AABBf& box, Vec3f& out);
// -1 miss, 0 hit from outside, 1 hit from inside, 2 tangent; out is the hit point. A zero
// direction misses.
int IntersectRaySphere(const Vec3f& dir, const Vec3f& origin, const Spheref& sphere, Vec3f& out);
// Whether the ray meets the sphere, without the hit point; dir need not be normalised.
// 1 the origin lies inside (squared distance minus squared radius below 0.001), 0 the forward
// ray crosses the sphere, 2 it touches it, -1 a miss (a zero direction always misses).
int TestRaySphere(const Vec3f& origin, const Vec3f& dir, const Spheref& sphere);

Vec3f CatmullRom(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, float s);
Vec3f Hermite(const Vec3f& p0, const Vec3f& t0, const Vec3f& p1, const Vec3f& t1, float s);

}  // namespace TAV
