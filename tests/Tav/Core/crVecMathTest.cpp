// Tests of the float vectors, matrices, quaternions and the ray, plane, triangle and sphere tests.
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crVecMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using TAV::Matrix44;
using TAV::Quat;
using TAV::Vec3f;

// The reciprocal-square-root estimate differs between processor makers in its low bits.
const float kTol = 1e-4f;

// Checks the float geometry code against hand-worked values, formulas rewritten in double
// precision and brute-force sampling. The two ExpectNear overloads compare vectors and matrices
// element by element, with kTol as the default tolerance and wider ones where errors build up.
// Matrices act on row vectors, so in a product the left factor applies first. Random inputs use
// fixed seeds, which makes a failure repeatable. The last tests cross into integer points, where
// 4096 is a unit axis and 5400 a right angle.
void ExpectNear(const Vec3f& a, const Vec3f& b, float fTol = kTol)
{
    EXPECT_NEAR(a.x, b.x, fTol);
    EXPECT_NEAR(a.y, b.y, fTol);
    EXPECT_NEAR(a.z, b.z, fTol);
}

void ExpectNear(const Matrix44& a, const Matrix44& b, float fTol = kTol)
{
    // EXPECT rather than ASSERT, so that one failure lists each element that is off and not just
    // the first.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], fTol) << "element " << i;
}

TEST(crVecMath, NormalizeKeepsZeroAndScalesToUnit)
{
    struct Case {
        Vec3f v, expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, -7}, {0, 0, -1}},
        {{1e-3f, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << "," << c.v.z);
        ExpectNear(Vec3f::Normalize(c.v), c.expected);
    }
    // With a zero normal there is no length to divide by; the plane becomes zero, its distance of
    // 5 included.
    TAV::Planef p = TAV::PlaneNormalize({0, 0, 0, 5});
    EXPECT_EQ(p.d, 0.0f);
}

TEST(crVecMath, NormalizeQuatLeavesNearUnitAlone)
{
    Quat q = TAV::NormalizeQuat({{1.0000002f, 0, 0, 0}});
    // Exact comparison shows the value came back untouched: a renormalised one would have been
    // pulled towards 1.
    EXPECT_EQ(q.v[0], 1.0000002f);
    q = TAV::NormalizeQuat({{2, 0, 0, 0}});
    EXPECT_EQ(q.v[0], 1.0f);
    // The fast variant must also yield zero for a zero quaternion, not a NaN from the reciprocal
    // root.
    q = TAV::QuatNormalizeFast({{0, 0, 0, 0}});
    EXPECT_EQ(q.v[3], 0.0f);
}

TEST(crVecMath, InverseOfSingularIsNull)
{
    Matrix44 m = Matrix44::Identity(), out = Matrix44::Identity();
    // A line of zeros makes the determinant exactly 0, so there is no inverse and the null return
    // is the signal callers must test.
    m(2, 0) = m(2, 1) = m(2, 2) = m(2, 3) = 0;
    EXPECT_EQ(Matrix44::Inverse(m, out), nullptr);
    EXPECT_EQ(Matrix44::Determinant(m), 0.0f);
}

TEST(crVecMath, InverseTimesMatrixIsIdentity)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int n = 0; n < 20; ++n) {
        Matrix44 m, inv, prod;
        for (float& f : m.m)
            f = u(rng);
        // Near-singular matrices are skipped because their inverses have large entries that
        // magnify rounding beyond the 1e-3 tolerance.
        if (std::fabs(Matrix44::Determinant(m)) < 0.1f)
            continue;
        ASSERT_NE(Matrix44::Inverse(m, inv), nullptr);
        Matrix44::Multiply(m, inv, prod);
        ExpectNear(prod, Matrix44::Identity(), 1e-3f);
        // Aliased output.
        Matrix44::Multiply(m, inv, m);
        // The product was written over its own left operand. Multiply must therefore finish
        // reading an input element before overwriting it, or this result would differ from the
        // identity.
        ExpectNear(m, Matrix44::Identity(), 1e-3f);
    }
}

TEST(crVecMath, LookAtAndPerspectiveMatchLeftHandedFormulas)
{
    Vec3f eye = {1, 2, -5}, at = {0, 0, 0}, up = {0, 1, 0};
    // LookAt takes the target before the eye; swapping them would turn the view around.
    Matrix44 v = Matrix44::LookAt(at, eye, up);
    // zaxis = normal(at - eye), xaxis = normal(cross(up, zaxis)), yaxis = cross(zaxis, xaxis).
    double zx = -1, zy = -2, zz = 5, zl = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= zl, zy /= zl, zz /= zl;
    double xx = 1 * zz - 0 * zy, xy = 0 * zx - 0 * zz, xz = 0 * zy - 1 * zx;
    double xl = std::sqrt(xx * xx + xy * xy + xz * xz);
    xx /= xl, xy /= xl, xz /= xl;
    double yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
    // The axes stand in the columns and the fourth row holds minus the dot product of each axis
    // with the eye. That row is what carries the eye to the origin.
    Matrix44 expected = {{(float)xx, (float)yx, (float)zx, 0, (float)xy, (float)yy, (float)zy, 0,
                          (float)xz, (float)yz, (float)zz, 0,
                          (float)-(xx * 1 + xy * 2 + xz * -5), (float)-(yx * 1 + yy * 2 + yz * -5),
                          (float)-(zx * 1 + zy * 2 + zz * -5), 1}};
    ExpectNear(v, expected);
    // The eye goes to the origin and the target onto +z.
    ExpectNear(TAV::TransformCoord(eye, v), {0, 0, 0});
    // The target ends up straight ahead at its distance from the eye, zl = sqrt(1 + 4 + 25), about
    // 5.48.
    Vec3f t = TAV::TransformCoord(at, v);
    EXPECT_NEAR(t.x, 0, kTol);
    EXPECT_NEAR(t.z, (float)zl, kTol);

    float fov = 1.0f, aspect = 1.5f, zn = 2, zf = 100;
    Matrix44 p = Matrix44::PerspectiveFov(fov, aspect, zn, zf);
    // The field of view is the vertical angle; the horizontal scale follows by dividing by the
    // aspect ratio.
    double ys = 1.0 / std::tan(fov / 2), xs = ys / aspect;
    // The 1 in the third row copies z into w, and the division by w then gives the depth. At z = 2
    // it is (200/98 - 200/98) / 2 = 0, at z = 100 it is (10000/98 - 200/98) / 100 = 1.
    Matrix44 pe = {{(float)xs, 0, 0, 0, 0, (float)ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                    -zn * zf / (zf - zn), 0}};
    ExpectNear(p, pe);
    // Near and far planes map to depth 0 and 1.
    EXPECT_NEAR(TAV::TransformCoord({0, 0, zn}, p).z, 0, kTol);
    EXPECT_NEAR(TAV::TransformCoord({0, 0, zf}, p).z, 1, kTol);
}

TEST(crVecMath, ProjectAndUnprojectRoundTrip)
{
    Matrix44 view = Matrix44::LookAt({0, 0, 0}, {3, 4, -10}, {0, 1, 0});
    Matrix44 proj = Matrix44::PerspectiveFov(0.8f, 4.0f / 3.0f, 1, 1000);
    // The last two numbers are the right and bottom edges, not a width and height. The area is 800
    // by 600, which matches the 4:3 aspect of the projection.
    TAV::Viewport vp = {10, 20, 0, 810, 620};
    TAV::DepthRange dr = {0, 1};
    Vec3f pts[] = {{0, 0, 0}, {1, 2, 3}, {-2, 1, -1}};
    for (const Vec3f& p : pts) {
        Vec3f s = TAV::ProjectPoint(p, view, proj, vp, dr);
        // The wider tolerance allows for rounding in the projection and in undoing it.
        ExpectNear(TAV::UnprojectPoint(s, view, proj, vp, dr), p, 2e-3f);
    }
    // The target is the centre of the screen.
    Vec3f c = TAV::ProjectPoint({0, 0, 0}, view, proj, vp, dr);
    // The centre is the mean of the edges: (10 + 810) / 2 = 410 and (20 + 620) / 2 = 320.
    EXPECT_NEAR(c.x, 410, 1e-2f);
    EXPECT_NEAR(c.y, 320, 1e-2f);
}

TEST(crVecMath, QuaternionMatrixRoundTrip)
{
    // Cover the trace branch and each of the three diagonal branches.
    struct Case {
        // The trace of a rotation is 1 + 2·cos(angle): about 2.76 at 0.5, but about -0.98 at 3.0.
        // With the trace that low, the largest diagonal element belongs to the axis turned about,
        // so z, x and y are each tried at 3.0.
        Vec3f axis;
        float angle;
    } cases[] = {{{0, 0, 1}, 0.5f}, {{0, 0, 1}, 3.0f}, {{1, 0, 0}, 3.0f}, {{0, 1, 0}, 3.0f},
                 {{1, 2, 3}, 2.0f}, {{-1, 0.5f, 0}, 3.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Matrix44 m = Matrix44::RotationAxis(c.axis, c.angle);
        Quat q = TAV::QuatFromMatrix(m);
        // Compares matrices rather than quaternions, because q and -q describe the same rotation
        // and either would be right.
        ExpectNear(Matrix44::FromQuat(q), m, 1e-3f);
    }
    // Rotation about z by 90 degrees moves +x onto +y (row vectors).
    ExpectNear(TAV::TransformCoord({1, 0, 0}, Matrix44::RotationZ(1.5707964f)), {0, 1, 0});
    // The axes of length 2 and 3 show that RotationAxis normalises its axis.
    ExpectNear(Matrix44::RotationZ(0.7f), Matrix44::RotationAxis({0, 0, 2}, 0.7f));
    ExpectNear(Matrix44::RotationX(0.7f), Matrix44::RotationAxis({3, 0, 0}, 0.7f));
    ExpectNear(Matrix44::RotationY(0.7f), Matrix44::RotationAxis({0, 1, 0}, 0.7f));
}

TEST(crVecMath, QuatMultiplyComposesInApplicationOrder)
{
    Matrix44 a = Matrix44::RotationAxis({1, 0, 0}, 0.4f), b = Matrix44::RotationAxis({0, 1, 1}, 1.1f);
    Quat qa = TAV::QuatFromMatrix(a), qb = TAV::QuatFromMatrix(b);
    Matrix44 ab;
    Matrix44::Multiply(a, b, ab);
    // QuatMultiply(qa, qb) applies qa first, like the matrix product a·b. These two rotations do
    // not commute, so swapped operands would fail here.
    ExpectNear(Matrix44::FromQuat(TAV::QuatMultiply(qa, qb)), ab, 1e-3f);
}

TEST(crVecMath, RayAgainstBox)
{
    TAV::AABBf box = {{0, 0, 0}, {10, 10, 10}};
    struct Case {
        // A result of 0 is a hit and -1 a miss. In the last row the ray reaches x = 0 and y = 0
        // together at t = 5, so meeting an edge counts as a hit.
        Vec3f o, d;
        int nResult;
        Vec3f hit;
    } cases[] = {
        {{5, 5, 5}, {1, 0, 0}, 0, {10, 5, 5}},      // from inside: the exit point
        {{-5, 5, 5}, {1, 0, 0}, 0, {0, 5, 5}},      // entry
        {{-5, 20, 5}, {1, 0, 0}, -1, {}},           // parallel outside the y slab
        {{15, 5, 5}, {1, 0, 0}, -1, {}},            // box behind the ray
        {{-5, -5, 5}, {1, 1, 0}, 0, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.o.x << "," << c.o.y);
        Vec3f out = {-1, -1, -1};
        ASSERT_EQ(TAV::IntersectRayAABB(c.o, c.d, box, out), c.nResult);
        // The hit point is compared for hits only, since the miss rows carry no expected point.
        if (c.nResult == 0)
            ExpectNear(out, c.hit);
    }
}

TEST(crVecMath, RayAgainstSphere)
{
    TAV::Spheref s = {{0, 0, 0}, 5};
    struct Case {
        Vec3f o, d;
        // 0 is a hit from outside, 1 a start inside (the point is the exit), 2 a touch and -1 a
        // miss. The touching ray runs at y = 5, equal to the radius, so both roots fall together
        // at (0, 5, 0).
        int nResult;
        Vec3f hit;
    } cases[] = {
        {{-10, 0, 0}, {1, 0, 0}, 0, {-5, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, 1, {5, 0, 0}},
        {{-10, 5, 0}, {1, 0, 0}, 2, {0, 5, 0}},
        {{-10, 6, 0}, {1, 0, 0}, -1, {}},
        {{10, 0, 0}, {1, 0, 0}, -1, {}},
        {{-10, 0, 0}, {0, 0, 0}, -1, {}},  // no direction, no roots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.o.x << "," << c.o.y);
        Vec3f out = {};
        // The direction comes before the origin here, unlike in IntersectRayAABB and
        // TestRaySphere. Both are Vec3f, so the compiler does not catch a swap.
        ASSERT_EQ(TAV::IntersectRaySphere(c.d, c.o, s, out), c.nResult);
        if (c.nResult >= 0)
            ExpectNear(out, c.hit, 1e-3f);
    }
}

TEST(crVecMath, TestRaySphere)
{
    TAV::Spheref s = {{0, 0, 0}, 5};
    struct Case {
        Vec3f o, d;
        // Same codes as for IntersectRaySphere, without a point. For the touching row the origin's
        // dot product with the direction is -20, and 400 equals 4 · (125 - 25), so the
        // discriminant is exactly 0 even though the direction has length 2.
        int nResult;
    } cases[] = {
        {{-10, 0, 0}, {3, 0, 0}, 0},     // crosses; the direction need not be unit length
        {{0, 1, 0}, {0, 0, 0}, 1},       // inside, whatever the direction
        {{-10, 5, 0}, {2, 0, 0}, 2},     // touches
        {{-10, 6, 0}, {1, 0, 0}, -1},
        {{10, 0, 0}, {1, 0, 0}, -1},     // pointing away
        {{-10, 0, 0}, {0, 0, 0}, -1},    // no direction from outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.o.x << "," << c.o.y << " dir " << c.d.x);
        EXPECT_EQ(TAV::TestRaySphere(c.o, c.d, s), c.nResult);
    }
}

TEST(crVecMath, ClosestPointOnTriangleMatchesSampling)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-10, 10);
    Vec3f t0 = {0, 0, 0}, t1 = {8, 1, 0}, t2 = {2, 6, 3};
    for (int n = 0; n < 200; ++n) {
        Vec3f p = {u(rng), u(rng), u(rng)};
        Vec3f closest;
        float d2 = TAV::ClosestPtTriangle(p, t0, t1, t2, &closest);
        float best = 1e30f;
        // Keeping i + j within 100 keeps the two edge weights at a sum of 1 or less, so the
        // samples stay inside the triangle or on its border.
        for (int i = 0; i <= 100; ++i)
            for (int j = 0; i + j <= 100; ++j) {
                Vec3f q = t0 + (t1 - t0) * (i / 100.0f) + (t2 - t0) * (j / 100.0f);
                best = std::min(best, (q - p).Length2());
            }
        // No sample can be nearer than the true closest point, so d2 may exceed the best one by
        // rounding alone. The lower bound is looser because the nearest point can lie between grid
        // samples.
        ASSERT_LE(d2, best + 1e-3f);
        ASSERT_GE(d2, best - 0.5f);
        // The returned value is a squared distance and must agree with the returned point. The
        // tolerance grows with d2, as float error does.
        ASSERT_NEAR((closest - p).Length2(), d2, 1e-2f * (1 + d2));
    }
}

TEST(crVecMath, TrianglePlaneAndSegment)
{
    Vec3f t0 = {0, 0, 0}, t1 = {10, 0, 0}, t2 = {0, 10, 0};
    EXPECT_TRUE(TAV::IsInsideTriangle({2, 2, 0}, t0, t1, t2));
    // A point on an edge counts as inside.
    EXPECT_TRUE(TAV::IsInsideTriangle({5, 0, 0}, t0, t1, t2));
    EXPECT_FALSE(TAV::IsInsideTriangle({8, 8, 0}, t0, t1, t2));
    Vec3f out;
    // The segment runs from z = -1 to z = 4 and meets the plane a fifth of the way along. The next
    // one starts above the plane, and the third crosses it at (9, 9), where x + y = 18 is beyond
    // the edge at 10.
    EXPECT_TRUE(TAV::IntersectSegmentTriangle(t0, t1, t2, {2, 3, -1}, {2, 3, 4}, out));
    ExpectNear(out, {2, 3, 0});
    EXPECT_FALSE(TAV::IntersectSegmentTriangle(t0, t1, t2, {2, 3, 1}, {2, 3, 4}, out));
    EXPECT_FALSE(TAV::IntersectSegmentTriangle(t0, t1, t2, {9, 9, -1}, {9, 9, 1}, out));

    TAV::Planef pl;
    EXPECT_TRUE(TAV::PlaneFromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2}, pl));
    // The sign of the normal depends on the order of the points, so its size is checked. At z = 2
    // the equation c·z + d = 0 then gives d = -2c for either sign.
    EXPECT_NEAR(std::fabs(pl.c), 1, kTol);
    EXPECT_NEAR(pl.d, -2 * pl.c, kTol);
    // Three points on one line define no plane.
    EXPECT_FALSE(TAV::PlaneFromPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, pl));
    TAV::Planef ground = TAV::PlaneFromPointNormal({0, 0, 3}, {0, 0, 1});
    // The line has no ends: it reaches z = 3 at three times the distance between its points. The
    // segment test on the same points fails, because that lies beyond its end.
    EXPECT_TRUE(TAV::PlaneIntersectLine({1, 1, 0}, {1, 1, 1}, ground, out));
    ExpectNear(out, {1, 1, 3});
    EXPECT_FALSE(TAV::IntersectSegmentPlane({1, 1, 0}, {1, 1, 1}, ground, out));
    EXPECT_FALSE(TAV::PlaneIntersectLine({0, 0, 0}, {1, 0, 0}, ground, out));
}

TEST(crVecMath, Vec4CrossIsOrthogonal)
{
    TAV::Vec4f a = {1, 2, 3, 4}, b = {0, 1, -1, 2}, c = {3, 0, 1, 1};
    TAV::Vec4f r = TAV::Vec4Cross(a, b, c);
    auto dot = [](const TAV::Vec4f& p, const TAV::Vec4f& q) {
        return p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    };
    EXPECT_NEAR(dot(r, a), 0, kTol);
    EXPECT_NEAR(dot(r, b), 0, kTol);
    EXPECT_NEAR(dot(r, c), 0, kTol);
    // A zero vector would pass the three dot products above, so the length is checked too.
    EXPECT_GT(dot(r, r), 1);
}

TEST(crVecMath, IntegerRotationBridges)
{
    // A quaternion holds the half angle, so 45 degrees here describes a rotation of 90, which is
    // 5400 in integer units.
    const float c45 = std::cos(0.78539816f), s45 = std::sin(0.78539816f);
    struct Case {
        Quat q;  // {w, x, y, z}
        TAV::Point axis;
        int32_t nAngle;
    } cases[] = {
        {{{1, 0, 0, 0}}, TAV::Point(0, 0, 4096), 0},
        {{{c45, 0, 0, -s45}}, TAV::Point(0, 0, 4096), -5400},  // about -z: axis flipped up
        {{{c45, 0, 0, s45}}, TAV::Point(0, 0, 4096), 5400},
        {{{0, 1, 0, 0}}, TAV::Point(4096, 0, 0), 10800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nAngle);
        TAV::Point axis;
        int32_t nAngle = 1;
        TAV::QuatToAxisAngle(c.q, axis, nAngle);
        EXPECT_EQ(axis, c.axis);
        // One unit of tolerance covers rounding when the angle becomes an integer; the axis has to
        // match exactly.
        EXPECT_NEAR(nAngle, c.nAngle, 1);
    }
    Quat q;
    TAV::AxisAngleToQuat(5400, q, TAV::Point(0, 0, 4096));
    EXPECT_NEAR(q.v[Quat::RotW], c45, 1e-6f);
    EXPECT_NEAR(q.v[Quat::RotZ], s45, 1e-6f);
    EXPECT_EQ(q.v[Quat::RotX], 0.0f);
    TAV::Point p;
    TAV::RotatePointByQuat(p, TAV::Point(100, 0, 0), q);
    EXPECT_EQ(p, TAV::Point(0, 100, 0));
    TAV::AxisAngleToQuat(0, q, TAV::Point(0, 0, 4096));
    // A zero angle must give the identity exactly, with w equal to 1.
    EXPECT_EQ(q.v[Quat::RotW], 1.0f);

    // The last two arguments are the sine and then the cosine, so 1 and 0 mean a quarter turn. The
    // part along the axis, z = 7, is kept; reversing the axis below reverses the turn.
    TAV::RotateAroundAxisF(p, TAV::Point(0, 0, 4096), TAV::Point(100, 0, 7), 1.0f, 0.0f);
    EXPECT_EQ(p, TAV::Point(0, 100, 7));
    TAV::RotateAroundAxisF(p, TAV::Point(0, 0, -4096), TAV::Point(100, 0, 7), 1.0f, 0.0f);
    EXPECT_EQ(p, TAV::Point(0, -100, 7));
    // A general axis goes through the estimated normalisation; truncation may lose a unit.
    TAV::RotateAroundAxisF(p, TAV::Point(4096, 0, 0), TAV::Point(0, 100, 0), 1.0f, 0.0f);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_NEAR(p.z, 100, 1);
}

TEST(crVecMath, ClosestPointsOfLines)
{
    TAV::Point a, b;
    // These are positions along the two lines, 0 at the first point given and 1 at the second.
    double s, t;
    ASSERT_TRUE(TAV::ClosestPointsLines3D(TAV::Point(0, 0, 0), TAV::Point(10, 0, 0), TAV::Point(5, 5, 3),
                                          TAV::Point(5, 10, 3), a, b, s, t));
    EXPECT_EQ(a, TAV::Point(5, 0, 0));
    EXPECT_EQ(b, TAV::Point(5, 0, 3));
    EXPECT_DOUBLE_EQ(s, 0.5);
    // The lines are unbounded, so a position may leave 0 to 1: the second line runs from y = 5 to
    // y = 10, and reaching y = 0 takes (0 - 5) / 5 = -1.
    EXPECT_DOUBLE_EQ(t, -1.0);
    // Parallel lines have no single closest pair, and a line given by two equal points has no
    // direction; both return false.
    EXPECT_FALSE(TAV::ClosestPointsLines3D(TAV::Point(0, 0, 0), TAV::Point(10, 0, 0), TAV::Point(0, 5, 0),
                                           TAV::Point(10, 5, 0), a, b, s, t));
    EXPECT_FALSE(TAV::ClosestPointsLines3D(TAV::Point(1, 1, 1), TAV::Point(1, 1, 1), TAV::Point(0, 5, 0),
                                           TAV::Point(10, 5, 0), a, b, s, t));
}

}  // namespace
