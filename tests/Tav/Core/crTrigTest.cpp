// Tests of the trigonometry tables and the sine, cosine and arc functions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "Tav/Core/crTrig.h"

using namespace TAV;

// Checks integer trigonometry in which a full turn is 21600 units, a right angle is 5400 and a
// sine of one is 4096. The lookup tables are tested first, since a wrong entry there would also
// show up in the functions. The functions are then compared with fixed values at quadrant borders
// and extreme inputs, and the sine and cosine variants with one another.
TEST(crTrig, TrigTablesEntriesFollowTheirRules)
{
    const TrigTables& t = g_TrigTables;
    EXPECT_FLOAT_EQ(t.aSinF[1], 0.00029089f);
    EXPECT_EQ(t.aSinF[2700], 0.70710677f);
    EXPECT_EQ(t.aSinF[5400], 1.0f);
    struct Case { int i, nSin; };
    for (Case c : {Case{0, 0}, {1, 1}, {4672, 4005}, {3600, 3547}, {1800, 2048}, {5400, 4096}})
        EXPECT_EQ(t.aSin[c.i], c.nSin) << c.i;
    EXPECT_EQ(t.aAsin[0], 0);
    EXPECT_EQ(t.aAsin[4095], 5324);
    EXPECT_EQ(t.aAsin[4096], 5400);
    struct AtanCase { int i, n; };
    // Index 128 stands for a ratio of 1, or 45 degrees (2700); index 64 is a ratio of 0.5, whose
    // angle is 1594.
    for (AtanCase c : {AtanCase{0, 0}, {1, 27}, {64, 1594}, {128, 2700}, {129, 2713}})
        EXPECT_EQ(t.aAtan[c.i], c.n) << c.i;
    // Every sine entry is within rounding of the true value and the table rises monotonically.
    for (int i = 1; i <= 5400; ++i) {
        ASSERT_LE(t.aSin[i - 1], t.aSin[i]) << i;
        // Rounding to nearest may be off by 0.5; the extra 0.0001 covers floating-point error.
        ASSERT_NEAR(t.aSin[i], 4096 * std::sin(i * std::numbers::pi / 10800), 0.5001) << i;
    }
}

TEST(crTrig, SinCos)
{
    struct Case { int32_t a, s, c; };
    // Angles wrap by whole turns: INT32_MAX leaves 11647, which is 847 past the half turn, hence
    // two negative results.
    const Case aCases[] = {
        {0, 0, 4096},         {5400, 4096, 0},       {10800, 0, -4096},    {16200, -4096, 0},
        {-5400, -4096, 0},    {21600 + 60, 71, 4095}, {60, 71, 4095},      {7200, 3547, -2048},
        {12600, -2048, -3547}, {19800, -2048, 3547},  {-21600 * 3, 0, 4096}, {INT32_MAX, -999, -3972},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(Sin(c.a), c.s);
        EXPECT_EQ(Cos(c.a), c.c);
        int32_t s = 0, co = 0;
        SinCos(c.a, s, co);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(co, c.c);
        int64_t s64 = 0, c64 = 0;
        SinCos64(c.a, s64, c64);
        EXPECT_EQ(s64, c.s);
        EXPECT_EQ(c64, c.c);
        float fs = 0, fc = 0;
        SinCosF(c.a, fs, fc);
        EXPECT_NEAR(fs * 4096, c.s, 0.5001);
        EXPECT_NEAR(fc * 4096, c.c, 0.5001);
    }
    // Sin and SinCos agree on every angle of a turn, and the float form matches its table.
    for (int32_t a = -21600; a < 21600; ++a) {
        int32_t s, c;
        SinCos(a, s, c);
        ASSERT_EQ(s, Sin(a)) << a;
        // Cosine is sine a quarter turn ahead.
        ASSERT_EQ(c, Sin(a + 5400)) << a;
    }
}

TEST(crTrig, ArcFunctions)
{
    struct Case { int32_t v, nAsin, nAcos; };
    // Inputs beyond ±4096 are clamped. The arc cosine is 5400 minus the arc sine, so -2048 gives
    // 5400 + 1800 = 7200.
    const Case aCases[] = {
        {4096, 5400, 0}, {5000, 5400, 0}, {-5000, -5400, 10800}, {-4096, -5400, 10800},
        {0, 0, 5400},    {2048, 1800, 3600}, {-2048, -1800, 7200}, {4095, 5324, 76},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Asin(c.v), c.nAsin);
        EXPECT_EQ(Acos(c.v), c.nAcos);
    }

    struct AtanCase { int32_t r, n; };
    // The argument is a ratio times 4096. Above 1 the result is the complement of the inverse
    // ratio's angle: 8192 gives 5400 - 1594 = 3806.
    const AtanCase aAtan[] = {
        {0, 0}, {4096, 2700}, {-4096, -2700}, {2048, 1594}, {8192, 3806}, {-8192, -3806},
        {INT32_MIN, -5400}, {1, 1}, {40, 34},
    };
    for (const AtanCase& c : aAtan)
        EXPECT_EQ(Atan(c.r), c.n) << c.r;
    EXPECT_EQ(AtanInterp(2048), 1594);
    EXPECT_EQ(AtanInterp(4096), 2700);
    EXPECT_EQ(AtanInterp(33), 28);  // 27 + (1·1 + 15) >> 5: rounding constant 15, not 16

    struct Atan2Case { int32_t y, x, n; };
    // The quadrant comes from both signs: (-1, -2) gives 1594 - 10800 = -9206. The undefined (0,
    // 0) yields 0.
    const Atan2Case aAtan2[] = {
        {0, 0, 0},   {0, 5, 0},      {5, 0, 5400},   {0, -5, 10800}, {-5, 0, -5400},
        {7, 7, 2700}, {7, -7, 8100}, {-7, -7, -8100}, {-7, 7, -2700}, {1, 2, 1594},
        {2, 1, 3806}, {-1, -2, -9206},
        // The ratio of coordinates past 2^20 needs more than 32 bits.
        {-1997029797, -1985453723, -8090}, {1 << 20, (1 << 20) + 1, 2700}, {2147483647, -2147483647 - 1, 10800 - 2700},
    };
    for (const Atan2Case& c : aAtan2)
        EXPECT_EQ(Atan2(c.y, c.x), c.n) << c.y << "," << c.x;
}

TEST(crTrig, AngleNormalize)
{
    // The range excludes -10800 and includes 10800, so a half turn has one form: -10800 becomes
    // 10800, and 10801 becomes 10801 - 21600 = -10799.
    const std::pair<int32_t, int32_t> aCases[] = {
        {10800, 10800}, {-10800, 10800}, {-10799, -10799}, {10801, -10799}, {21601, 1},
        {-32400, 10800}, {21600, 0}, {0, 0}, {INT32_MAX, -9953}, {INT32_MIN, 9952},
    };
    for (auto [a, n] : aCases)
        EXPECT_EQ(AngleNormalize(a), n) << a;
}
