// Tests of the numeric grid maps and measures: every Float32 lane rule against a scalar reference bit for bit, the reciprocal estimate's bound, the Int16 maps and the level and fraction edge cases.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Orb/Grid/GridNumeric.h"
#include "support/FloatBits.h"

using ORB::BaseGrid;

namespace {

using TEST::kInf;
using TEST::kNaN;

// There are exactly 36 values, one for each cell of the side 6 grid, so every entry is tested
// once. An entry beyond the 36th would be left out of the grid tests without any failure. The list
// mixes ties such as 2.5 and 3.5, subnormals such as 1e-40, and the neighbours of 8388608, which
// is 2^23, the size from which a float has no fraction bits.
const std::vector<float> kValues = {0.0f,   -0.0f,    0.4f,     -0.4f,       0.5f,     -0.5f,     1.5f,      2.5f,
                                    3.5f,   -2.5f,    1.0f,     -1.0f,       4.0f,     -4.0f,     0.25f,     7.0f,
                                    -7.0f,  100.7f,   1e-40f,   -1e-40f,     8388607.5f, 8388608.0f, 8388609.0f, -8388609.0f,
                                    1e9f,   -3e8f,    kInf,     -kInf,       kNaN,     1.0f / 3.0f, 6.2831855f, 1.5707964f,
                                    12.345f, -0.001f, 3.4e38f,  -1.17549435e-38f};

using TEST::Bits;

// The bits of a result, with every NaN as the one quiet NaN: which sign a NaN made by the
// hardware carries depends on the operand order the compiler picks, in the kernel and in the
// references alike, so it is no property of a kernel.
uint32_t ResultBits(float f) { return std::isnan(f) ? 0x7FC00000u : Bits(f); }

// A Float32 grid of side 6 holding kValues (36 cells) in index order.
std::unique_ptr<BaseGrid> ValueGrid()
{
    // The grid is Float32 because SetFloat and GetFloat must carry the exact bits of each value
    // for the comparisons to mean anything.
    std::unique_ptr<BaseGrid> g(ORB::CreateGrid(TAV::Float32, 6));
    for (uint32_t i = 0; i < 36; ++i)
        g->SetFloat(i, kValues[i % kValues.size()]);
    return g;
}

// Rounds to the nearest integer with ties to even under the default rounding mode: 2.5 gives 2 and
// 3.5 gives 4. Going through int32_t loses the sign of a zero result, so -0.4 gives +0, and a
// kernel must do the same to match bit for bit.
float RefRoundInt(float x)
{
    // The mask drops the sign, so one integer compare handles both signs. 0x4B000000 is 2^23;
    // larger floats are whole already, and infinities and NaNs have larger bit patterns still.
    // Returning them here keeps the int32_t conversion below from overflowing.
    if ((Bits(x) & 0x7FFFFFFF) >= 0x4B000000)
        return x;
    return float(int32_t(std::nearbyint(x)));
}

// Takes off whole turns, then sums an odd polynomial from r to r^23. The result must match in
// every bit, so the order of the multiplies and adds is part of the rule: folding two steps or
// using Horner's form would round differently.
float RefSin4(float g)
{
    static const float t[11] = {-0.16666667f,    0.0083333338f,  -0.0001984127f,  2.7557319e-06f,
                                -2.5052108e-08f, 1.6059044e-10f, -7.6471636e-13f, 2.8114574e-15f,
                                -8.2206351e-18f, 1.9572942e-20f, -3.8681703e-23f};
    // The factor is 1 / (2 pi). For g = 7, q is about 1.114, k is 1 and r is about 0.7168, whose
    // sine is the 0.65698642 expected in Sin4Values.
    float q = g * 0.15915494f;
    float k = RefRoundInt(q);
    float r = g - k * 6.2831855f;
    float h = r * r;
    float p = h * r;
    float s = r + t[0] * p;
    // p holds the next odd power of r: it enters as r^3, and step j = 1 raises it to r^5 before
    // adding t[1].
    for (int j = 1; j < 11; ++j) {
        p = p * h;
        s = s + t[j] * p;
    }
    return s;
}

// Sums four terms up to r^7 and takes off no whole turns, so it follows the sine only for small
// angles. For large cells the test still demands the same bits, not a true sine.
float RefSinFast(float g)
{
    float h = g * g;
    float p3 = h * g;
    float s = -0.16652186f * p3 + g;
    float p5 = p3 * h;
    s = 0.0081999134f * p5 + s;
    float p7 = p5 * h;
    return -0.00016147594f * p7 + s;
}

// Runs map on a fresh value grid, into a new grid and in place, and compares every cell with ref.
template <class Map, class Ref>
void CheckMap(const char* szName, Map map, Ref ref)
{
    SCOPED_TRACE(szName);
    // The second pass hands the same grid to map as target and source, which catches a kernel that
    // reads a cell after overwriting it.
    for (bool bInPlace : {false, true}) {
        std::unique_ptr<BaseGrid> src = ValueGrid();
        std::unique_ptr<BaseGrid> out(bInPlace ? nullptr : ORB::CreateGrid(TAV::Float32, 6));
        BaseGrid& dst = bInPlace ? *src : *out;
        // A separate copy of the inputs is needed because the in-place pass destroys src.
        std::unique_ptr<BaseGrid> orig = ValueGrid();
        map(dst, *src);
        for (uint32_t i = 0; i < 36; ++i) {
            float x = orig->GetFloat(i);
            SCOPED_TRACE(x);
            EXPECT_EQ(ResultBits(dst.GetFloat(i)), ResultBits(ref(x)));
        }
    }
}

}  // namespace

TEST(GridNumeric, Sin4Values)
{
    // Splat puts g in all four lanes, so reading one lane is enough to see the result.
    auto sin4 = [](float g) { return ORB::GridSin4(ORB::GridLanes::Splat(g)).GetLane(2); };
    EXPECT_EQ(Bits(sin4(0.0f)), Bits(0.0f));
    EXPECT_EQ(sin4(1.5707964f), 0.99999994f);
    EXPECT_EQ(sin4(7.0f), 0.65698642f);
    for (float g : kValues) {
        SCOPED_TRACE(g);
        EXPECT_EQ(ResultBits(sin4(g)), ResultBits(RefSin4(g)));
    }
}

TEST(GridNumeric, FloatLaneRulesMatchScalarReferences)
{
    CheckMap("round 1", [](BaseGrid& d, const BaseGrid& s) { ORB::GridRound(d, s, 1); }, RefRoundInt);
    // The reference multiplies by the rounded reciprocal 1.0f / 10.0f instead of dividing by 10,
    // because the two can differ in the last bit. For 12.345 the steps are 123.45, then 123, then
    // about 12.3.
    CheckMap("round 10", [](BaseGrid& d, const BaseGrid& s) { ORB::GridRound(d, s, 10); },
             [](float x) { return RefRoundInt(x * 10.0f) * (1.0f / 10.0f); });
    CheckMap("round 100", [](BaseGrid& d, const BaseGrid& s) { ORB::GridRound(d, s, 100); },
             [](float x) { return RefRoundInt(x * 100.0f) * (1.0f / 100.0f); });
    CheckMap("sqrt", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSqrt(d, s); }, [](float x) { return std::sqrt(x); });
    CheckMap("reciproc", [](BaseGrid& d, const BaseGrid& s) { ORB::GridReciproc(d, s, 100, 100, false); },
             [](float x) { return 1.0f / x; });
    CheckMap("reciproc 50/100", [](BaseGrid& d, const BaseGrid& s) { ORB::GridReciproc(d, s, 50, 100, false); },
             [](float x) { return (1.0f / x) * 0.5f; });
    // The factor 3 / 0 is infinity, not an error. An infinite cell has reciprocal 0, and 0 times
    // infinity is NaN, which ResultBits makes comparable.
    CheckMap("reciproc den 0", [](BaseGrid& d, const BaseGrid& s) { ORB::GridReciproc(d, s, 3, 0, false); },
             [](float x) { return (1.0f / x) * kInf; });
    // The angle factor is worked out in double and narrowed once, since a float calculation could
    // end on a neighbouring value. With 100 and 100 a cell of 1.0 is a quarter turn.
    const float fQuarter = float(100.0 * 1.5707963267948966 / 100.0);
    CheckMap("sin", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSin(d, s, 100, 100, false); },
             [=](float x) { return RefSin4(x * fQuarter); });
    CheckMap("sin fast", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSin(d, s, 100, 100, true); },
             [=](float x) { return RefSinFast(x * fQuarter); });
    // Unequal arguments show which one divides: the angle is the cell times 7, over 300, in
    // quarter turns.
    const float fOther = float(7.0 * 1.5707963267948966 / 300.0);
    CheckMap("sin 300/7", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSin(d, s, 300, 7, false); },
             [=](float x) { return RefSin4(x * fOther); });
}

// Checks an error bound instead of exact bits, because the estimate differs between processors.
// The 1.5 / 4096 is the bound x86 gives for its reciprocal estimate, and the 1e-7 leaves room for
// rounding in the scaling by 3.
TEST(GridNumeric, ReciprocalEstimateWithinBound)
{
    for (bool bScaled : {false, true}) {
        std::unique_ptr<BaseGrid> src = ValueGrid();
        std::unique_ptr<BaseGrid> out(ORB::CreateGrid(TAV::Float32, 6));
        ORB::GridReciproc(*out, *src, bScaled ? 300 : 100, 100, true);
        float e = bScaled ? 3.0f : 1.0f;
        for (uint32_t i = 0; i < 36; ++i) {
            float x = src->GetFloat(i), r = out->GetFloat(i);
            SCOPED_TRACE(x);
            // Zeros have no relative error, so they are checked for an infinity of the same sign.
            // Subnormal, huge, infinite and NaN cells are left unchecked.
            if (x == 0.0f) {
                EXPECT_EQ(r, std::signbit(x) ? -kInf : kInf);
            } else if (std::isnormal(x) && std::fabs(x) < 1e37f) {
                double rel = std::fabs(double(r) / e * double(x) - 1.0);
                EXPECT_LE(rel, 1.5 / 4096.0 + 1e-7);
            }
        }
    }
}

TEST(GridNumeric, Int16Maps)
{
    struct Case {
        const char* szName;
        void (*map)(BaseGrid&, const BaseGrid&);
        std::vector<int16_t> in, out;
    };
    // Quotients and roots drop their fraction: the root of 30000 is 173 and 100 / 7 is 14.
    // Negative cells have root -1, and a zero cell has reciprocal 0. In the INT_MIN row only the
    // low 16 bits survive: INT32_MIN / 3 is -715827882, or 0xD5555556, and 0x5556 is 21846.
    const Case cases[] = {
        {"sqrt", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSqrt(d, s); }, {30000, 0, -1, 32767, -32768, 1, 99, 100},
         {173, 0, -1, 181, -1, 1, 9, 10}},
        {"reciproc", [](BaseGrid& d, const BaseGrid& s) { ORB::GridReciproc(d, s, 100, 100, true); },
         {7, -3, 200, 0, -1, 1, 100, -101}, {14, -33, 0, 0, -100, 100, 1, 0}},
        {"reciproc INT_MIN", [](BaseGrid& d, const BaseGrid& s) { ORB::GridReciproc(d, s, INT32_MIN, 0, false); },
         {-1, 1, 0, 2, -2, 3, 4, 5}, {0, 0, 0, 0, 0, 21846, 0, 26215}},
        {"sin", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSin(d, s, 100, 100, true); },
         {100, 0, 200, -100, 300, 400, 50, -50}, {100, 0, 0, -100, -100, 0, 70, -70}},
        {"sin 1000", [](BaseGrid& d, const BaseGrid& s) { ORB::GridSin(d, s, 100, 1000, true); },
         {100, 50, -200, 0, 0, 0, 0, 0}, {1000, 707, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Side 3 gives nine cells for eight values, so the last cell is neither set nor checked.
        std::unique_ptr<BaseGrid> g(ORB::CreateGrid(TAV::Int16, 3));
        for (uint32_t i = 0; i < c.in.size(); ++i)
            g->SetInt(i, c.in[i]);
        c.map(*g, *g);
        for (uint32_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(g->GetInt(i), c.out[i]) << "cell " << i;
    }
}

TEST(GridNumeric, FractionCountsLikeScalarReference)
{
    std::unique_ptr<BaseGrid> g = ValueGrid();
    struct Case {
        int32_t nLo, nHi, nScale;
    };
    // When nLo is not below nHi the function counts cells equal to nLo, as in {50, INT32_MIN,
    // 100}, which looks for 0.5. In {0, 0, 1} both signed zeros count.
    const Case cases[] = {{0, 100, 100}, {-100, 100, 1}, {50, INT32_MIN, 100}, {0, 0, 1}, {-1000, 1000, 7}, {1, 2, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLo);
        // The bounds are scaled by the rounded reciprocal, not divided, so that they land on the
        // same floats as the kernel's. For {0, 100, 100} they are 0 and 1, which 8 of the 36 cells
        // meet, and 100 * 8 / 36 truncates to 22.
        float r = 1.0f / float(c.nScale), lo = float(c.nLo) * r, hi = float(c.nHi) * r;
        float lanes[4] = {};
        for (uint32_t i = 0; i < 36; ++i) {
            float x = g->GetFloat(i);
            if (c.nLo < c.nHi ? lo <= x && x <= hi : x == lo)
                lanes[i % 4] += 1.0f;
        }
        float fShare = (((lanes[1] + lanes[0]) + lanes[2]) + lanes[3]) / 36.0f;
        EXPECT_EQ(ORB::GridFraction(*g, c.nLo, c.nHi, c.nScale), int32_t(float(c.nScale) * fShare));
    }
}

// The arguments 0, -100 form an inverted range, and the results show that it excludes nothing:
// cells 2 and 4 still count.
TEST(GridNumeric, LevelEdges)
{
    std::unique_ptr<BaseGrid> f(ORB::CreateGrid(TAV::Float32, 2));
    // Only non-finite cells: nothing to count, and no extremes to take.
    for (uint32_t i = 0; i < 4; ++i)
        f->SetFloat(i, i % 2 ? kNaN : -kInf);
    EXPECT_EQ(ORB::GridLevel(*f, 50, 0, -100, 100, 1024), 0);
    // Only 2 and 4 are finite, so at scale 100 the lowest and highest levels are 200 and 400.
    // Taking NaN or infinity into the extremes would spoil both.
    const float aCells[4] = {kNaN, 2.0f, 4.0f, kInf};
    for (uint32_t i = 0; i < 4; ++i)
        f->SetFloat(i, aCells[i]);
    EXPECT_EQ(ORB::GridLevel(*f, 0, 0, -100, 100, 1024), 200);
    EXPECT_EQ(ORB::GridLevel(*f, 100, 0, -100, 100, 1024), 400);
    // A range that excludes every cell leaves the maximum.
    EXPECT_EQ(ORB::GridLevel(*f, 50, 1000, 2000, 100, 1024), 400);
    std::unique_ptr<BaseGrid> s(ORB::CreateGrid(TAV::Int16, 2));
    // In order the cells are -32768, 0, 0, 32767, so the middle level lies in the zeros. The
    // answer is 32 instead of 0 because a bin is about 64 values wide here.
    const int16_t aShorts[4] = {-32768, 32767, 0, 0};
    for (uint32_t i = 0; i < 4; ++i)
        s->SetInt(i, aShorts[i]);
    // The zeros fall into bin 512 of 0..1023, which maps back to −32768 + 32800.
    EXPECT_EQ(ORB::GridLevel(*s, 50, 0, -100, 100, 1024), 32);
    EXPECT_EQ(ORB::GridLevel(*s, 0, 0, -100, 100, 1024), -32768);
}
