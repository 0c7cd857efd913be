// Tests of the integer square roots, MulDiv, point and box operations and the line walkers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Tav/Core/crPoint.h"
#include "support/InvalidZ.h"

using namespace TAV;

namespace {

using TEST::Z;

}  // namespace

// Each row gives the value, the expected root and whether the value needs more than 32 bits.
// Values that fit 32 bits go through both Sqrt and Sqrt64, which must agree; wider ones go through
// Sqrt64 alone.
TEST(crPoint, SqrtKnownValues)
{
    struct Case { uint64_t v; uint32_t r; bool b64; };
    const Case aCases[] = {
        {0, 0, false},          {255, 15, false},        {256, 16, false},
        {65535, 255, false},    {4294836224u, 65534, false}, {4294836225u, 65535, false},
        {4294967295u, 65535, false},
        {1ull << 32, 65536, true}, {(1ull << 40) + 5, 1048576, true},
        // The two-bit reduction zeroes the low bits: not the exact floor root.
        {(1ull << 34) * 3, 227020, true}, {UINT64_MAX, 0xFFFF0000u, true},
    };
    // Worked case for the wide rows: 3 * 2^34 needs 36 bits, so two reductions by two bits leave 3
    // * 2^30. Its root is 56755, and 56755 * 4 gives 227020, while the exact floor root is 227023.
    // Code that needs the exact root of a wide value can't rely on Sqrt64.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(c.b64 ? Sqrt64(c.v) : Sqrt(uint32_t(c.v)), c.r);
        if (!c.b64) {
            EXPECT_EQ(Sqrt64(c.v), c.r);
        }
    }
}

// The quotient is rounded to nearest, and a half moves away from zero whichever of the three
// arguments carries the sign: 3 * 1 / 2 is 1.5 and gives 2, and -3 * -1 / -2 is -1.5 and gives -2.
// The last rows have products beyond 32 bits, such as 100000 * 100000, so the product must be held
// in 64 bits before the division.
TEST(crPoint, MulDivRoundsHalfAwayFromZero)
{
    struct Case { int32_t a, b, c, r; };
    const Case aCases[] = {
        {3, 1, 2, 2}, {-3, 1, 2, -2}, {3, -1, 2, -2}, {3, 1, -2, -2}, {-3, -1, -2, -2},
        {5, 1, 4, 1}, {7, 1, 4, 2}, {-7, 1, 4, -2}, {62500, 250, 1000000, 16},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {100000, 100000, 7, 1428571429},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.a << "*" << c.b << "/" << c.c);
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r);
    }
}

TEST(crPoint, RoundToIntHalvesAwayFromZero)
{
    // Out of range saturates and NaN gives 0: the conversion itself would be undefined.
    const std::pair<float, int32_t> aCases[] = {{0.5f, 1},        {-0.5f, -1},       {1.49f, 1},
                                                {-1.49f, -1},     {0.f, 0},          {3e9f, INT32_MAX},
                                                {-3e9f, INT32_MIN}, {NAN, 0},        {2147483520.f, 2147483520}};
    // 2147483520 is the largest float below 2^31, so it must come back unchanged, while 3e9 is
    // already out of range and stops at INT32_MAX.
    for (auto [f, n] : aCases)
        EXPECT_EQ(RoundToInt(f), n) << f;
}

// Unlike RoundToInt this drops the fraction, so 1.9 gives 1 and -1.9 gives -1. The float
// 2147483648 is exactly 2^31, one more than INT32_MAX, and is the smallest positive value that has
// to saturate.
TEST(crPoint, TruncToIntSatSaturatesAndMapsNaNToZero)
{
    const std::pair<float, int32_t> aCases[] = {
        {1.9f, 1}, {-1.9f, -1}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {2147483648.0f, INT32_MAX},
        {std::numeric_limits<float>::infinity(), INT32_MAX}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (auto [f, n] : aCases)
        EXPECT_EQ(TruncToIntSat(f), n) << f;
}

TEST(crPoint, ArithmeticKeepsTwoDimensionalZ)
{
    // Z marks a point without a z coordinate. It must not enter the arithmetic as a number, or a
    // flat point would turn into one with a wild height.
    const Point a{1, 2, 3}, b2{4, 5, Z};
    // The binary operators give a flat result as soon as one operand is flat.
    EXPECT_EQ(a + b2, Point(5, 7, Z));
    EXPECT_EQ(a - Point(1, 1, 1), Point(0, 1, 2));
    EXPECT_EQ(b2 - a, Point(3, 3, Z));
    Point c = a;
    // The compound form differs from the binary one: the left side keeps its own z when the right
    // side has none, so z stays 3 here where a + b2 gives Z.
    c += b2;
    EXPECT_EQ(c, Point(5, 7, 3));
    c -= Point{1, 1, 1};
    EXPECT_EQ(c, Point(4, 6, 2));
    EXPECT_EQ(Point(2, -3, Z) * 4, Point(8, -12, Z));
    EXPECT_EQ(Point(INT32_MAX, 0, 0) * 2, Point(-2, 0, 0));  // wraps
    EXPECT_EQ(Point(-7, 7, 9) / 2, Point(-3, 3, 4));          // truncates toward zero
    // Division by zero is defined here: it gives x and y 0 and drops z, even though the dividend
    // had one.
    EXPECT_EQ(Point(-7, 7, 9) / 0, Point(0, 0, Z));
    // INT32_MIN / -1 does not fit an int32_t and would be undefined as a plain division; the
    // result has to wrap back to INT32_MIN.
    EXPECT_EQ(Point(INT32_MIN, 4, Z) / -1, Point(INT32_MIN, -4, Z));
    EXPECT_EQ(Point::Negate({1, -2, Z}), Point(-1, 2, Z));
    // Max and Min work per axis, and a flat operand makes the result flat, just as with addition.
    EXPECT_EQ(Point::Max({1, 5, 3}, {2, 4, Z}), Point(2, 5, Z));
    EXPECT_EQ(Point::Min({1, 5, 3}, {2, 4, 0}), Point(1, 4, 0));
}

// When either point is flat, z is left out of the sum. In the third row (-1, 0, Z) and (2, 0, 7)
// have dot product -2 and squared distance 9, with the 7 ignored.
TEST(crPoint, LengthsAndDistances)
{
    struct Case { Point a, b; int64_t nDot; uint64_t nDist2, nDist2D2; uint32_t nDist; };
    const Case aCases[] = {
        {{0, 0, 0}, {3, 4, Z}, 0, 25, 25, 5},
        {{1, 2, 3}, {4, 6, 15}, 61, 169, 25, 13},
        {{-1, 0, Z}, {2, 0, 7}, -2, 9, 9, 3},
        // Squares in 64 bits: no overflow at the extremes.
        {{INT32_MIN, INT32_MIN, INT32_MIN}, {0, 0, 0}, 0, 3ull << 62, 1ull << 63, 0xDDB30000u},
    };
    // In the extreme row each axis differs by 2^31, so each square is 2^62 and the sum 3 * 2^62
    // still fits an unsigned 64-bit value. Its distance is a reduced root: 56755 shifted up by 16
    // bits is 0xDDB30000.
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y);
        EXPECT_EQ(Point::Dot(c.a, c.b), c.nDot);
        EXPECT_EQ(Point::Dist2(c.a, c.b), c.nDist2);
        EXPECT_EQ(Point::Dist2D2(c.a, c.b), c.nDist2D2);
        EXPECT_EQ(Point::Dist(c.a, c.b), c.nDist);
        EXPECT_EQ(Point::Dist2D(c.a, c.b), Sqrt64(c.nDist2D2));
    }
    EXPECT_EQ(Point::Length2({3, 4, 12}), 169u);
    EXPECT_EQ(Point::Length2({3, 4, Z}), 25u);
    EXPECT_EQ(Point::Length({3, 4, 12}), 13u);
    EXPECT_EQ(Point::Length2D({3, 4, 12}), 5u);
}

TEST(crPoint, ScaleAndSetLength)
{
    // ScaleMulDiv truncates toward zero, unlike MulDiv: -10 * 3 / 4 is -7.5 and gives -7.
    EXPECT_EQ(Point::ScaleMulDiv({-10, 7, Z}, 3, 4), Point(-7, 5, Z));
    // 1000000 * 3000 is beyond 32 bits although the result fits, so the product has to be formed
    // in 64 bits.
    EXPECT_EQ(Point::ScaleMulDiv({1000000, 1, 2}, 3000, 1000), Point(3000000, 3, 6));

    // b2D selects SetLen2D, which measures x and y only and drops z, so (3, 4, 9) at length 1000
    // becomes (600, 800, Z). SetLen includes z if the point has one: (2, 3, 6) has length 7 and at
    // 700 becomes (200, 300, 600). A vector without direction is pointed along +y.
    struct Case { Point p; int32_t nLen; bool b2D; Point r; };
    const Case aCases[] = {
        {{0, 0, 5}, 100, true, {0, 100, Z}},
        {{0, 0, 0}, 100, false, {0, 100, 0}},
        {{3, 4, 9}, 1000, true, {600, 800, Z}},
        {{3, 4, Z}, 1000, false, {600, 800, Z}},
        {{2, 3, 6}, 700, false, {200, 300, 600}},
        {{1, 1, Z}, 100, false, {70, 70, Z}},           // short: root at 256x precision
        {{30000, 40000, Z}, 5, false, {3, 4, Z}},       // long: two-bit reduction
        {{-300, 0, 400}, 50, false, {-30, 0, 40}},
    };
    // The short row shows why precision matters: the integer root of 2 is 1 and would give (100,
    // 100). With the root taken at 256 times the scale it is 362, and 100 * 256 / 362 truncates to
    // 70.
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z << " len " << c.nLen);
        Point p = c.p;
        if (c.b2D)
            p.SetLen2D(c.nLen);
        else
            p.SetLen(c.nLen);
        EXPECT_EQ(p, c.r);
    }
}

// Unit length is 4096, and components truncate toward zero: (3, 4) has length 5, and 3 * 4096 / 5
// = 2457.6 gives 2457. A zero vector becomes +x, not +y as in SetLen, and keeps its flat or 3-D
// kind.
TEST(crPoint, Normalize)
{
    struct Case { Point p; Point r; };
    const Case aCases[] = {
        {{0, 0, Z}, {4096, 0, Z}},
        {{3, 4, Z}, {2457, 3276, Z}},
        {{4096, 1, Z}, {4096, 1, Z}},              // already unit: unchanged
        {{-300, 400, Z}, {-2457, 3276, Z}},
        {{1, 0, Z}, {4096, 0, Z}},
        {{100000, 0, Z}, {4096, 0, Z}},            // beyond 16 bits
        {{3000000, 4000000, Z}, {2457, 3276, Z}},  // beyond 19 bits: 64-bit products
        {{0, 0, 0}, {4096, 0, 0}},
        {{2, 3, 6}, {1170, 1755, 3510}},
        {{0, 0, -70000}, {0, 0, -4096}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_EQ(Point::Normalize(c.p), c.r);
        // Normalize must give the same result as the variant for the point's kind: NormalizeFixed
        // when it has a z, even z 0, and Normalize2D when it has none.
        if (c.p.HasZ())
            EXPECT_EQ(NormalizeFixed(c.p), c.r);
        else
            EXPECT_EQ(Normalize2D(c.p), c.r);
    }
    // The integer root of 2 is 1, which would leave each axis at 4096. Scaling first gives the
    // true 4096 / sqrt(2) = 2896.3, truncated to 2896.
    Point p{1, 1, 0};
    p.NormalizeScaled();  // scaled up before the root: keeps the diagonal exact to the table
    EXPECT_EQ(p, Point(2896, 2896, 0));
    p = {40000, 0, Z};
    p.NormalizeScaled();
    EXPECT_EQ(p, Point(4096, 0, Z));
}

// CrossFixed takes vectors of unit length 4096 and divides the product by 4096, so two unit axes
// give a unit normal. Its order is u × v, opposite to Point::Cross, so exchanging the two flips
// the sign of the normal.
TEST(crPoint, CrossProducts)
{
    EXPECT_EQ(CrossFixed({4096, 0, 0}, {0, 4096, 0}), Point(0, 0, 4096));
    // An arithmetic shift by 12 would round -4095 down to -1, so the scaling can't be replaced by
    // a plain shift.
    EXPECT_EQ(CrossFixed({4095, 0, 0}, {0, -1, 0}), Point(0, 0, 0));  // -4095 / 4096 truncates to 0
    EXPECT_EQ(Point::Cross({1, 0, 0}, {0, 1, 0}, false), Point(0, 0, -1));  // v × u
    EXPECT_EQ(Point::Cross({1, 2, 3}, {4, 5, 6}, false), Point(3, -6, 3));
    // With the flag set, or with a flat operand as in the next check, only the z component is
    // computed and x and y are 0.
    EXPECT_EQ(Point::Cross({1, 2, 3}, {4, 5, 6}, true), Point(0, 0, 3));
    EXPECT_EQ(Point::Cross({1, 2, Z}, {4, 5, 6}, false), Point(0, 0, 3));
}

// The result is the signed turn from u to v, with 10800 for a half turn and positive from +x
// toward +y. Turns beyond a half wrap: from (-1, -1) to (-1, 1) the plain difference is 270
// degrees and comes back as -5400. Opposite directions give +10800 in either order.
TEST(crPoint, AngleDiff2D)
{
    struct Case { Point u, v; int32_t r; };
    const Case aCases[] = {
        {{1, 0}, {-1, 0}, 10800}, {{-1, 0}, {1, 0}, 10800}, {{1, 0}, {0, 1}, 5400},
        {{0, 1}, {1, 0}, -5400},  {{0, -1}, {-1, 0}, -5400}, {{-1, -1}, {-1, 1}, -5400},
        {{5, 5}, {5, 5}, 0},      {{0, 1}, {0, -1}, 10800}, {{0, -1}, {0, 1}, 10800},
        {{1, 0}, {-1985453723, -1997029797}, -8090},
    };
    // The last row has components near the int32_t limits. Its direction is about 225.17 degrees,
    // which wraps to -134.83, and times 60 that is -8090.
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.u.x << "," << c.u.y << " -> " << c.v.x << "," << c.v.y);
        EXPECT_EQ(AngleDiff2D(c.u, c.v), c.r);
    }
}

// A box includes its min and excludes its max. For b the last cell on each axis is 9, so x = 10 is
// outside at distance 1, and (-3, 12, 20) is 3, 3 and 11 away.
TEST(crPoint, BoxPointQueries)
{
    const Box b{{0, 0, 0}, {10, 10, 10}};
    const Box b2{{0, 0, Z}, {10, 10, Z}};
    EXPECT_TRUE(Box().IsEmpty());
    EXPECT_FALSE(b.IsEmpty());
    struct Case { Point p; bool b2D, b3D, bFlat2D, bFlat3D; Point dist; };
    const Case aCases[] = {
        {{0, 0, 0}, true, true, true, false, {0, 0, 0}},
        {{9, 9, 9}, true, true, true, false, {0, 0, 0}},
        {{10, 5, 5}, false, false, false, false, {1, 0, 0}},
        {{-3, 12, 20}, false, false, false, false, {3, 3, 11}},
        {{5, 5, Z}, true, false, true, false, {0, 0, Z}},
    };
    // Contains needs a z on both the box and the point, so it is false for the flat point and for
    // the flat box b2; Contains2D ignores z. The distance vector has a z only when both sides have
    // one.
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_EQ(b.Contains2D(c.p), c.b2D);
        EXPECT_EQ(b.Contains(c.p), c.b3D);
        EXPECT_EQ(b2.Contains2D(c.p), c.bFlat2D);
        EXPECT_EQ(b2.Contains(c.p), c.bFlat3D);
        EXPECT_EQ(b.GetDistVector(c.p), c.dist);
        EXPECT_FALSE(b2.GetDistVector(c.p).HasZ());
    }
}

TEST(crPoint, BoxGrowIntersectAndAdd)
{
    // Growing moves min down and max up by the amount on each axis, so a box gets wider by twice
    // the amount.
    Box b{{0, 0, 0}, {10, 10, 10}};
    b.Grow(Point{1, 2, 3});
    EXPECT_EQ(b, Box({-1, -2, -3}, {11, 12, 13}));
    b.Grow(Point{1, 1, Z});
    EXPECT_EQ(b, Box({-2, -3, -3}, {12, 13, 13}));
    b.Grow(nInvalidZ);  // a z-less amount moves only x and y
    EXPECT_EQ(b.min.z, -3);
    Box b2{{0, 0, Z}, {4, 4, Z}};
    b2.Grow(2);
    EXPECT_EQ(b2, Box({-2, -2, Z}, {6, 6, Z}));

    // The intersection takes the larger min and the smaller max per axis. One flat box makes the
    // result flat, as the next check shows.
    EXPECT_EQ(Box::Intersect({{0, 0, 0}, {10, 10, 10}}, {{5, -5, 2}, {20, 5, 4}}),
              Box({5, 0, 2}, {10, 5, 4}));
    EXPECT_EQ(Box::Intersect({{0, 0, 0}, {10, 10, 10}}, {{5, -5, Z}, {20, 5, Z}}),
              Box({5, 0, Z}, {10, 5, Z}));
    Box c{{0, 0, 0}, {10, 10, 10}};
    c.IntersectWith({{20, 20, 20}, {30, 30, 30}});
    EXPECT_EQ(c, Box({20, 20, 20}, {10, 10, 10}));  // inverted, not normalised

    // The first point added to an empty box sets min to the point and max to the point plus one,
    // because max is exclusive: (5, 6) gives (5, 6) to (6, 7). Without the plus one the box would
    // not contain its own point.
    Box e;
    e.AddPoint({5, 6, Z});
    EXPECT_EQ(e, Box({5, 6, Z}, {6, 7, Z}));
    e.AddPoint({1, 9, Z});
    EXPECT_EQ(e, Box({1, 6, Z}, {6, 10, Z}));
    e.AddPoint({2, 7, 4});  // first z: the box takes it
    EXPECT_EQ(e, Box({1, 6, 4}, {6, 10, 5}));
    e.AddPoint({0, 0, -2});
    EXPECT_EQ(e, Box({0, 0, -2}, {6, 10, 5}));
    e.AddPoint({8, 8, Z});
    EXPECT_EQ(e, Box({0, 0, -2}, {9, 10, 5}));

    // Adding an empty box changes nothing; otherwise its zero corner would pull the origin in. A
    // flat box takes over the z range of the first 3-D box added, and a flat box added later
    // leaves that range alone.
    Box a;
    a.AddBox(Box{});
    EXPECT_TRUE(a.IsEmpty());
    a.AddBox({{1, 1, Z}, {2, 2, Z}});
    EXPECT_EQ(a, Box({1, 1, Z}, {2, 2, Z}));
    a.AddBox({{-1, 0, 3}, {1, 5, 4}});
    EXPECT_EQ(a, Box({-1, 0, 3}, {2, 5, 4}));
    a.AddBox({{0, 0, Z}, {9, 1, Z}});
    EXPECT_EQ(a, Box({-1, 0, 3}, {9, 5, 4}));
    a.AddBox({{0, 0, 0}, {1, 1, 10}});
    EXPECT_EQ(a, Box({-1, 0, 0}, {9, 5, 10}));
}

// The result is 0 for no overlap, 1 when a lies wholly inside b and 2 for any other overlap,
// including b inside a, so the argument order matters. The fourth row is inside in 2-D but sticks
// out in z, which turns 1 into 2.
TEST(crPoint, BoxIntersects)
{
    struct Case { Box a, b; int n2D, n3D; };
    const Case aCases[] = {
        {{{0, 0, 0}, {10, 10, 10}}, {{10, 0, 0}, {20, 10, 10}}, 0, 0},  // touching
        {{{2, 2, 2}, {5, 5, 5}}, {{0, 0, 0}, {10, 10, 10}}, 1, 1},
        {{{0, 0, 0}, {10, 10, 10}}, {{2, 2, 2}, {5, 5, 5}}, 2, 2},
        {{{2, 2, 2}, {5, 5, 20}}, {{0, 0, 0}, {10, 10, 10}}, 1, 2},
        {{{2, 2, 12}, {5, 5, 20}}, {{0, 0, 0}, {10, 10, 10}}, 1, 0},
        {{{0, 0, 0}, {0, 0, 0}}, {{-5, -5, -5}, {5, 5, 5}}, 0, 0},     // empty
        {{{2, 2, Z}, {5, 5, Z}}, {{0, 0, Z}, {10, 10, Z}}, 1, 1},       // 2-D boxes
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Box::Intersects2D(aCases[i].a, aCases[i].b), aCases[i].n2D);
        EXPECT_EQ(Box::Intersects(aCases[i].a, aCases[i].b), aCases[i].n3D);
    }
}

// The result is 0 when circle and box are apart, 1 when the box lies wholly in the circle and 2
// for a partial overlap. From (5, 5) the corner (0, 0) is at squared distance 50, so radius 7 (49)
// gives 2 and radius 8 (64) gives 1.
TEST(crPoint, BoxIntersectsCircle)
{
    const Box b{{0, 0, Z}, {10, 10, Z}};
    struct Case { Point c; int32_t r; int n; };
    const Case aCases[] = {
        {{5, 5}, 100, 1},  {{5, 5}, 2, 2},   {{-5, 5}, 4, 0},   {{-5, 5}, 5, 2},
        {{-3, -4}, 5, 2},  {{-3, -4}, 4, 0}, {{30, 30}, 5, 0},  {{5, 5}, 7, 2},   {{5, 5}, 8, 1},
        {{15, 5}, 6, 2},   {{15, 5}, 5, 0},  {{14, 14}, 5, 0},
    };
    // Reach is counted to the cells of the box. On the left, x = -5 with radius 5 just reaches
    // column 0. On the right, column 9 is the last one, so x = 15 needs radius 6, and 5 gives 0.
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.c.x << "," << c.c.y << " r " << c.r);
        EXPECT_EQ(b.IntersectsCircle(c.c, c.r), c.n);
    }
}

TEST(crPoint, BoxDistances)
{
    struct Case { Box a, b; uint64_t n2D2, n2; };
    const Case aCases[] = {
        {{{0, 0, 0}, {10, 10, 10}}, {{5, 5, 5}, {20, 20, 20}}, 0, 0},
        {{{0, 0, 0}, {10, 10, 10}}, {{20, -100, 0}, {30, 100, 10}}, 100, 100},
        // In 3-D only the corner (max.x, max.y) carries z; being exclusive it adds 1 here,
        // and boxes apart on z alone measure by the 2-D corners.
        {{{0, 0, 0}, {10, 10, 10}}, {{13, 14, 0}, {20, 20, 10}}, 9 + 16, 9 + 16 + 1},
        {{{0, 0, 0}, {10, 10, 10}}, {{0, 0, 30}, {10, 10, 40}}, 0, 1},
        // Corners only: a side-by-side pair overlapping in y measures to the nearer corner.
        {{{0, 0, Z}, {10, 10, Z}}, {{20, 2, Z}, {30, 5, Z}}, 104, 104},
        {{{0, 0, Z}, {10, 10, Z}}, {{0, 20, Z}, {10, 30, Z}}, 100, 100},
    };
    // In the side-by-side row the gap along x is 10, but the measure runs from (10, 0) to (20, 2),
    // so 100 + 4 = 104 is expected. The 2-D squared distance is also checked with the boxes
    // exchanged.
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        EXPECT_EQ(Box::Dist2D2(c.a, c.b), c.n2D2);
        EXPECT_EQ(Box::Dist2D2(c.b, c.a), c.n2D2);
        EXPECT_EQ(Box::Dist2(c.a, c.b), c.n2);
        EXPECT_EQ(Box::Dist2D(c.a, c.b), Sqrt64(c.n2D2));
        EXPECT_EQ(Box::Dist(c.a, c.b), Sqrt64(c.n2));
    }
}

// Next does not return the start point. It gives true once per step of the longer axis, 3 times
// for (0, 0) to (3, 1), and then false while still writing the point one step further. z is taken
// from the start, so the end's z of 0 has no effect.
TEST(crPoint, LineRasterizerWalks)
{
    struct Step { Point p; bool b; };
    struct Case { Point a, b; std::vector<Step> steps; };
    const Case aCases[] = {
        {{0, 0, 7}, {3, 1, 0}, {{{1, 0, 7}, true}, {{2, 0, 7}, true}, {{3, 0, 7}, true}, {{4, 1, 7}, false}}},
        {{0, 0}, {3, 3}, {{{0, 1}, true}, {{1, 2}, true}, {{2, 3}, true}, {{3, 4}, false}}},
        {{5, 5}, {2, 4}, {{{4, 5}, true}, {{3, 5}, true}, {{2, 5}, true}, {{1, 4}, false}}},
        {{0, 0}, {0, -2}, {{{0, -1}, true}, {{0, -2}, true}, {{0, -3}, false}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y);
        LineRasterizer lr(c.a, c.b);
        for (const Step& s : c.steps) {
            Point p;
            EXPECT_EQ(lr.Next(p), s.b);
            EXPECT_EQ(p, s.p);
        }
    }
}

TEST(crPoint, CellLineIteratorCoordAtAndCells)
{
    // CoordAt gives the x of the line at a given y: this line moves 2 in x per 1 in y, so y 75
    // gives 150, and y -1 extrapolates to -2.
    const CellLineIterator it({0, 0}, {300, 150});
    EXPECT_EQ(it.CoordAt(0), 0);
    EXPECT_EQ(it.CoordAt(75), 150);
    EXPECT_EQ(it.CoordAt(-1), -2);
    // A horizontal line has no single x for a y. It answers with a value next to the int32_t limit
    // on the side it heads for, which lies beyond any real end of the row.
    EXPECT_EQ(CellLineIterator({0, 10}, {300, 10}).CoordAt(0), INT32_MAX - 1);
    EXPECT_EQ(CellLineIterator({300, 10}, {0, 10}).CoordAt(0), INT32_MIN + 1);

    // The cells of both ends belong to the walk. A walk backwards is not the forward list
    // reversed: (0, 0) to (300, 150) passes (1, 1) and (3, 2), while the way back passes (4, 1)
    // and (2, 0) instead.
    struct Case { Point a, b; std::vector<Point> cells; };
    const Case aCases[] = {
        {{10, 10}, {20, 20}, {{0, 0}}},
        {{10, 10}, {300, 10}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {{300, 10}, {10, 10}, {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {{10, 10}, {10, 200}, {{0, 0}, {0, 1}, {0, 2}}},
        {{0, 0}, {300, 150}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}}},
        // Each row starts at the cell the previous row ended in, so diagonal steps leave no gap.
        {{300, 150}, {0, 0}, {{4, 2}, {4, 1}, {3, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {{10, 10}, {160, 160}, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y);
        CellLineIterator walk(c.a, c.b);
        std::vector<Point> cells;
        Point cell;
        // The limit of 100 cells makes a walk that fails to end show up as a mismatch rather than
        // a hang.
        while (walk.Next(cell) && cells.size() < 100)
            cells.push_back(cell);
        EXPECT_EQ(cells, c.cells);
    }
}

TEST(crPoint, BoxRadius2DAndCornerGaps)
{
    // The radius is half the diagonal: sqrt(30^2 + 40^2) / 2 = 25. An inverted box gives 0.
    EXPECT_EQ(Box({0, 0, Z}, {30, 40, Z}).Radius2D(), 25u);
    EXPECT_EQ(Box({5, 5, Z}, {0, 0, Z}).Radius2D(), 0u);
    const Box a{{0, 0, Z}, {10, 10, Z}};
    // Gaps are taken from corners: (11, 5) lies two columns beyond the last cell column 9.
    EXPECT_EQ(Box::CornerGap2(a, Box({11, 4, Z}, {12, 5, Z}), false), 4u);
    // Two 2-D boxes on one another still give the gap of their corners.
    EXPECT_EQ(Box::CornerGap2(a, a, true), 1u);
    // A corner whose gap wraps negative is no distance at all.
    const Box far{{INT32_MIN + 1, 0, Z}, {INT32_MIN + 2, 1, Z}};
    // The true gap along x is nearly 2^32, more than an int32_t can hold. UINT64_MAX is not below
    // any other gap, so it can't win a search for the smallest one.
    EXPECT_EQ(Box::CornerGap2(Box({INT32_MAX - 2, 0, Z}, {INT32_MAX, 1, Z}), far, false), UINT64_MAX);
}

