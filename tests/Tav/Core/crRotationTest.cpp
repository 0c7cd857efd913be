// Tests of the fixed-point rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "support/InvalidZ.h"

using namespace TAV;

namespace {

using TEST::Z;

// Float reference: a rotation as a unit quaternion {w, x, y, z}.
struct RefQuat { double w, x, y, z; };

// Angles are in arc minutes, 21600 to a full turn, so nAngle * pi / 21600 is already the half
// angle a quaternion needs: 5400 gives pi / 4. The axis may have any length but zero, since its
// length is a divisor, and its z must be a real coordinate.
RefQuat FromAxisAngle(const Point& axis, int32_t nAngle)
{
    // Each product is formed in double, as 32-bit squares would overflow for long axes.
    const double l = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double h = nAngle * std::numbers::pi / 21600, s = std::sin(h);
    return {std::cos(h), s * axis.x / l, s * axis.y / l, s * axis.z / l};
}

// The product a * b stands for turning by b first and then by a; swapping the operands gives
// another rotation unless the axes are parallel.
RefQuat Mul(const RefQuat& a, const RefQuat& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Both quaternions name the same rotation (q and -q are equal).
void ExpectSameRotation(const RefQuat& a, const RefQuat& b, double fTol)
{
    // For unit quaternions this is the cosine of half the angle between the two rotations. It is
    // very flat near 1: a tolerance of 2e-3 still lets through a difference of about 7 degrees, so
    // this check is a coarse one.
    const double d = std::abs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z);
    EXPECT_NEAR(d, 1.0, fTol);
}

}  // namespace

// Lengths use 4096 as 1.0, and a positive angle turns x towards y about +z. The results are
// compared exactly, so they also pin down the rounding: the third of a turn gives (-1, 4095, -1)
// where exact arithmetic would give about (0, 4096, 0).
TEST(crRotation, RotateAxisAngle)
{
    struct Case { Point axis; int32_t nAngle; Point p, r; };
    // A zero axis counts as the z axis, as the half turn of (100, 50, 7) shows. Three components
    // of INT32_MIN have a squared length of 3 * 2^62, which no longer fits a signed 64-bit
    // integer.
    const Case aCases[] = {
        {{0, 0, 4096}, 5400, {4096, 0, 0}, {0, 4096, 0}},
        {{0, 0, -4096}, 5400, {4096, 0, 0}, {0, -4096, 0}},
        {{0, 0, 0}, 10800, {100, 50, 7}, {-100, -50, 7}},
        {{4096, 0, 0}, 5400, {0, 4096, 0}, {0, 0, 4096}},
        {{0, 4096, 0}, 5400, {0, 0, 4096}, {4096, 0, 0}},
        {{0, 100, 0}, 10800, {1000, 5, 0}, {-1000, 5, 0}},  // axis made unit first
        {{4096, 0, 0}, 5400, {0, 1000000, 0}, {0, 0, 1000000}},  // beyond the 32-bit range
        {{2365, 2365, 2365}, 7200, {4096, 0, 0}, {-1, 4095, -1}}, // a third of a turn about the diagonal
        {{4096, 0, Z}, 5400, {0, 4096, 0}, {0, 0, 4096}},  // a 2-D axis lies in the ground plane
        {{INT32_MAX, 0, Z}, 10800, {0, 4096, 0}, {0, -4096, 0}},
        {{INT32_MIN, INT32_MIN, INT32_MIN}, 0, {5, 6, 7}, {5, 6, 7}},
        {{INT32_MAX, INT32_MAX, INT32_MAX}, 10800, {100, -100, 0}, {-100, 100, 0}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.axis.x << "," << c.axis.y << "," << c.axis.z << " by " << c.nAngle);
        Point out;
        RotateAxisAngle(c.axis, c.nAngle, c.p, out);
        EXPECT_EQ(out, c.r);
    }
}

TEST(crRotation, ComposeMatchesQuaternionProduct)
{
    // The axes need not be unit length: (1000, 2000, 3000) is about 3742 long instead of 4096.
    struct Case { Point u; int32_t nAngle1; Point v; int32_t nAngle2; };
    const Case aCases[] = {
        {{4096, 0, 0}, 5400, {0, 4096, 0}, 5400},
        {{0, 0, 4096}, 3000, {4096, 0, 0}, -2000},
        {{1000, 2000, 3000}, 7000, {-3000, 500, 100}, 12000},
        {{0, 4096, 0}, 20000, {0, 0, -4096}, 900},
        {{4096, 0, 0}, 5400, {4096, 0, 0}, 1800},     // parallel: angles add
        {{4096, 0, 0}, 5400, {-4096, 0, 0}, 1800},    // opposite: they subtract
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nAngle1 << " after " << c.nAngle2);
        Point axis;
        int32_t nAngle = 0;
        // The angles do not stand next to their own axes in this call: nAngle1 belongs to u and
        // nAngle2 to v. Both are plain integers, so the compiler would accept them swapped.
        ComposeRotation(c.u, c.nAngle2, nAngle, axis, c.v, c.nAngle1);
        // The reference below divides by the axis length and would not notice a wrong one, so the
        // length is checked separately.
        EXPECT_NEAR(std::sqrt(double(Point::Length2(axis))), 4096, 16);
        // The turn about v comes first and the turn about u second, which puts u on the left of
        // the product.
        ExpectSameRotation(FromAxisAngle(axis, nAngle),
                           Mul(FromAxisAngle(c.u, c.nAngle1), FromAxisAngle(c.v, c.nAngle2)), 2e-3);
    }
}

TEST(crRotation, ComposeSpecialCases)
{
    // Parallel axes add their angles modulo a full turn: 20000 + 5000 - 21600 = 3400. A full turn
    // on one side, of either sign, returns the other rotation unchanged. For opposite axes the two
    // cases keep the axis of the smaller angle and give a negative result: 5400 about +z with 1800
    // about -z becomes 1800 - 5400 = -3600 about -z.
    struct Case { Point u; int32_t nAngle1; Point v; int32_t nAngle2; Point r; int32_t nAngle; };
    const Case aCases[] = {
        {{0, 0, 4096}, 5400, {0, 0, 4096}, 5400, {0, 0, 4096}, 10800},
        {{0, 0, 4096}, 5400, {0, 0, -4096}, 1800, {0, 0, -4096}, -3600},
        {{0, 0, 4096}, 20000, {0, 0, 4096}, 5000, {0, 0, 4096}, 3400},
        {{4096, 0, 0}, 21600, {0, 4096, 0}, 700, {0, 4096, 0}, 700},
        {{4096, 0, 0}, 700, {0, 4096, 0}, -21600, {4096, 0, 0}, 700},
        {{4096, 0, 0}, 10800, {4096, 0, 0}, 10800, {4096, 0, 0}, 0},
        {{4096, 0, 0}, 1000, {-4096, 0, 0}, 3000, {4096, 0, 0}, -2000},
        // Half turns about crossing axes multiply to a half turn about the third axis.
        {{4096, 0, 0}, 10800, {0, 4096, 0}, 10800, {0, 0, 4096}, 10800},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        Point axis;
        int32_t nAngle = 0;
        ComposeRotation(c.u, c.nAngle2, nAngle, axis, c.v, c.nAngle1);
        EXPECT_EQ(axis, c.r);
        EXPECT_EQ(nAngle, c.nAngle);
    }
    // The packed form holds axis and angle in one value and must agree with the first case above:
    // 5400 + 5400 = 10800.
    Rotation16 out;
    ComposeRotation16({0, 0, 4096, 5400}, {0, 0, 4096, 5400}, out);
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(out, (Rotation16{0, 0, 4096, 10800}));
}

TEST(crRotation, SlerpDir)
{
    // t runs from 0 at va to 4096 at vb. Halfway between x and y each component is 4096 / sqrt(2),
    // about 2896, whatever the input lengths. The special cases skip this scaling: parallel inputs
    // return vb with its length of 8000, and a zero vector on either side returns va as it is.
    struct Case { Point vb, va; int32_t t; Point r; };
    const Case aCases[] = {
        {{0, 4096, 0}, {4096, 0, 0}, 0, {4096, 0, 0}},
        {{0, 4096, 0}, {4096, 0, 0}, 4096, {0, 4096, 0}},
        {{0, 4096, 0}, {4096, 0, 0}, 2048, {2896, 2896, 0}},
        {{0, 50, 0}, {3, 0, 0}, 2048, {2896, 2896, 0}},
        {{8000, 0, 0}, {4096, 0, 0}, 2048, {8000, 0, 0}},   // parallel: vb
        {{0, 0, 0}, {5, 6, 7}, 2048, {5, 6, 7}},            // zero: va
        {{5, 6, 7}, {0, 0, 0}, 2048, {0, 0, 0}},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        Point out;
        SlerpDir(aCases[i].vb, aCases[i].va, out, aCases[i].t);
        EXPECT_EQ(out, aCases[i].r);
    }
}

TEST(crRotation, AngleBetween)
{
    // Results are in arc minutes and cut down, not rounded: (50000, 0, 0) and (30000, 40000, 0)
    // have a cosine of 0.6, about 3187.8, and give 3187. With b2D, (1000, 0, 1000) and (1000, 0,
    // -1000) have a dot of 1000000 over a length product of 2000000, a cosine of 0.5, hence 3600.
    // A zero vector gives 0.
    struct Case { Point vb, va; bool b2D; int32_t r; };
    const Case aCases[] = {
        {{1, 0, 0}, {0, 5, 0}, false, 5400},
        {{1, 0, 0}, {0, 0, 0}, false, 0},
        {{3, 0, 0}, {-7, 0, 0}, false, 10800},
        {{1000, 0, 0}, {1000, 1000, 0}, false, 2700},
        {{1, 0, 0}, {1, 1, 0}, false, 0},  // tiny vectors: the integer root of 2 is 1
        {{1000, 0, 1000}, {1000, 0, -1000}, false, 5400},
        // Forced 2-D drops z from the dot only; the lengths stay 3-D.
        {{1000, 0, 1000}, {1000, 0, -1000}, true, 3600},
        {{1000, 0, Z}, {1000, 0, 1000}, false, 2700},  // a 2-D operand drops z from the dot
        // Squared lengths whose product passes 64 bits (it wrapped to a zero divisor), products
        // whose root passes 31 bits, dots beyond 32 bits: world distances, not unit axes.
        {{65536, 0, Z}, {65536, 0, Z}, false, 0},
        {{65536, 0, Z}, {0, 65536, Z}, false, 5400},
        {{50000, 0, 0}, {30000, 40000, 0}, false, 3187},
        {{1000000, 0, 0}, {1000000, 1000000, 0}, false, 2700},
        {{-1000000, 0, 0}, {1000000, 3, 0}, false, 10800},
        {{INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MIN}, false, 0},
        {{INT32_MIN, INT32_MIN, Z}, {INT32_MAX, INT32_MAX, Z}, false, 10800},
        {{INT32_MAX, 0, Z}, {1, 1, Z}, false, 2700},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AngleBetween(aCases[i].vb, aCases[i].va, aCases[i].b2D), aCases[i].r);
    }
}

TEST(crRotation, OrientationToAxisAngle)
{
    // nPrimary is the index of the leading axis, and nMissing the index of an axis passed as null,
    // or -1 when all three are given. With y missing, z cross x must supply it: x = (0, 4096, 0)
    // and z up give y along -x, a quarter turn. No turn at all reports the x axis with angle 0.
    struct Case { Point x, y, z; int nPrimary; int nMissing; Point axis; int32_t nAngle; };
    const Case aCases[] = {
        {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}, 0, -1, {4096, 0, 0}, 0},
        {{1, 0, 0}, {0, 1, 0}, {}, 0, 2, {4096, 0, 0}, 0},
        {{0, 4096, 0}, {-4096, 0, 0}, {0, 0, 4096}, 0, -1, {0, 0, 4096}, 5400},
        {{0, 4096, 0}, {}, {0, 0, 4096}, 2, 1, {0, 0, 4096}, 5400},
        {{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}, 1, 2, {0, 0, -4096}, 5400},
        {{4096, 0, 0}, {0, -4096, 0}, {0, 0, -4096}, 0, -1, {4096, 0, 0}, 10800},
        {{-4096, 0, 0}, {0, -4096, 0}, {0, 0, 4096}, 0, -1, {0, 0, 4096}, 10800},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        const Point* ap[3] = {&c.x, &c.y, &c.z};
        if (c.nMissing >= 0)
            ap[c.nMissing] = nullptr;
        Point axis;
        // Starting at -1 makes the cases that expect 0 fail if the angle is never written.
        int32_t nAngle = -1;
        OrientationToAxisAngle(ap[0], ap[1], ap[2], c.nPrimary, axis, nAngle);
        EXPECT_EQ(axis, c.axis);
        EXPECT_EQ(nAngle, c.nAngle);
    }
    // A general orientation: rotating the basis and converting back gives the rotation again.
    const Point axis0 = NormalizeFixed({1000, -2000, 3000});
    // The images of the three unit axes under the rotation are the orientation that is converted
    // back.
    Point basis[3];
    const Point unit[3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    for (int i = 0; i < 3; ++i)
        RotateAxisAngle(axis0, 4000, unit[i], basis[i]);
    Point axis;
    int32_t nAngle = 0;
    OrientationToAxisAngle(&basis[0], &basis[1], &basis[2], 0, axis, nAngle);
    // The signs can be compared directly because 4000 lies between 0 and a half turn. The same
    // orientation could also be written with both axis and angle negated, which this check would
    // reject.
    EXPECT_NEAR(nAngle, 4000, 10);
    // A distance of 20 on a vector of length 4096 is about 0.3 degrees.
    EXPECT_LT(Point::Dist(axis, axis0), 20u);
}

TEST(crRotation, RotateXYSinCosRoundsHalfAwayFromZero)
{
    // The sine s and cosine c use 4096 as 1.0 and need not belong to a real angle. For (1, 1) with
    // s = 2048 and c = 0, x is (0 - 2048) / 4096 = -0.5 and becomes -1, and y is 0.5 and becomes
    // 1. INT32_MAX times 4096 needs 43 bits, so the products have to be wider than 32 bits. z is
    // passed through.
    struct Case { Point p; int32_t s, c; Point r; };
    const Case aCases[] = {
        {{4096, 0, 7}, 4096, 0, {0, 4096, 7}},
        {{1, 0}, 2048, 2048, {1, 1}},      // 0.5 rounds away from zero
        {{-1, 0}, 2048, 2048, {-1, -1}},
        {{1, 1}, 2048, 0, {-1, 1}},        // -2048/4096 and 2048/4096 both round away from zero
        {{INT32_MAX, INT32_MAX, 1}, 4096, 0, {-INT32_MAX, INT32_MAX, 1}},
    };
    for (const Case& c : aCases) {
        Point r;
        RotateXYSinCos(r, c.p, c.s, c.c);
        EXPECT_EQ(r, c.r);
    }
}


TEST(crRotation, RotateXYTurnsByArcMinutes)
{
    // The last case turns by 27000, which leaves 5400 after a full turn is taken off. The results
    // are exact, so quarter and half turns must not lose a unit to rounding.
    struct Case { Point p; int32_t nAngle; Point r; };
    const Case aCases[] = {
        {{100, 0, 7}, 0, {100, 0, 7}},
        {{100, 0, 7}, 5400, {0, 100, 7}},
        {{4096, 0, 7}, 5400, {0, 4096, 7}},
        {{100, 0}, -5400, {0, -100}},
        {{100, 50}, 10800, {-100, -50}},
        {{100, 0}, 21600 + 5400, {0, 100}},  // reduced modulo a full turn
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nAngle);
        EXPECT_EQ(RotateXY(c.p, c.nAngle), c.r);
    }
}
