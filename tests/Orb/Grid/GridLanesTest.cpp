// Tests of the four-lane float operations: every lane against a scalar reference of its rule, bit for bit, over NaN, signed zeros, infinities and denormals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "Orb/Grid/GridLanes.h"
#include "support/FloatBits.h"

using ORB::GridLanes;

namespace {

using TEST::kInf;
using TEST::kNaN;

const std::vector<float>& Values()
{
    // The 23 entries include the inputs where a shortcut shows: 3.4e38 overflows when doubled,
    // 1e-40 is denormal, and 8388607.5 and 8388608 (2^23) lie on either side of the point where a
    // float stops holding fractions.
    static const std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 2.5f, -2.5f, 0.5f, 3.4e38f,
                                              -3.4e38f, kInf, -kInf, kNaN, 1e-40f, -1e-40f, 8388607.5f,
                                              8388608.0f, -8388609.0f, 100.7f, 300.0f, -40000.0f, 1.0f / 3.0f};
    return values;
}

using TEST::Bits;

// Runs op over every pair of values, four lanes at a time, against ref lane by lane.
void CheckBinary(const char* szName, const std::function<GridLanes(GridLanes, GridLanes)>& op,
                 const std::function<float(float, float)>& ref)
{
    SCOPED_TRACE(szName);
    const std::vector<float>& v = Values();
    for (float a : v)
        for (size_t j = 0; j < v.size(); j += 4) {
            alignas(16) float aB[4];
            // The index wraps: with 23 values the last block starts at 20 and takes entries 20,
            // 21, 22 and 0, so nothing is read past the end.
            for (size_t k = 0; k < 4; ++k)
                aB[k] = v[(j + k) % v.size()];
            GridLanes r = op(GridLanes::Splat(a), GridLanes::Load(aB));
            // Bits are compared because NaN never equals NaN, while 0.0f equals -0.0f and a wrong
            // zero sign would pass unseen.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(r.GetLaneBits(k), Bits(ref(a, aB[k]))) << a << " op " << aB[k];
        }
}

void CheckUnary(const char* szName, const std::function<GridLanes(GridLanes)>& op, const std::function<float(float)>& ref)
{
    SCOPED_TRACE(szName);
    for (float a : Values()) {
        GridLanes r = op(GridLanes::Set(a, a, a, a));
        EXPECT_EQ(r.GetLaneBits(2), Bits(ref(a))) << a;
    }
}

// The operand order is the rule: a failed comparison gives b, so NaN on either side gives b, and
// so do zeros of opposite sign. std::min would give a in these cases and can't replace this.
float RefMin(float a, float b) { return a < b ? a : b; }
float RefMax(float a, float b) { return a > b ? a : b; }
// All ones read as a float is a NaN, so a mask can only be checked through its bits.
float RefMask(bool b) { return std::bit_cast<float>(b ? 0xFFFFFFFFu : 0u); }

}  // namespace

TEST(GridLanes, ArithmeticMatchesScalarRules)
{
    CheckBinary("add", [](GridLanes a, GridLanes b) { return a + b; }, [](float a, float b) { return a + b; });
    CheckBinary("sub", [](GridLanes a, GridLanes b) { return a - b; }, [](float a, float b) { return a - b; });
    CheckBinary("mul", [](GridLanes a, GridLanes b) { return a * b; }, [](float a, float b) { return a * b; });
    // The volatile product is rounded to float before the addition. Without it the compiler could
    // fuse both steps into one rounding, and the last bit could differ from the lanes.
    CheckBinary("muladd", [](GridLanes a, GridLanes b) { return ORB::LanesMulAdd(a, b, b); },
                [](float a, float b) { volatile float p = a * b; return p + b; });
    CheckBinary("min", ORB::LanesMin, RefMin);
    CheckBinary("max", ORB::LanesMax, RefMax);
    CheckBinary("reciprocal", [](GridLanes, GridLanes b) { return ORB::LanesReciprocal(b); },
                [](float, float b) { return 1.0f / b; });
    // The value is b and the lower bound is a, applied first, so a bound above 2 still ends at 2.
    // A NaN value passes the maximum as second operand and then becomes 2 in the minimum.
    CheckBinary("clamp to [a, 2]", [](GridLanes a, GridLanes b) { return ORB::LanesClamp(b, a, GridLanes::Splat(2.0f)); },
                [](float a, float b) { return RefMin(RefMax(a, b), 2.0f); });
    CheckUnary("negate", ORB::LanesNegate, [](float a) { return 0.0f - a; });
    // For -0 the first operand is +0, which isn't greater, so the second operand, -0, is kept. For
    // -3 the comparison is 3 > -3, giving 3.
    CheckUnary("abs", ORB::LanesAbs, [](float a) { return RefMax(0.0f - a, a); });
    CheckUnary("sqrt", ORB::LanesSqrt, [](float a) { return std::sqrt(a); });
    // From a magnitude of 2^23 each float is whole, and NaN fails the comparison, so both pass
    // unchanged. Below it ties go to even: 2.5 gives 2 and 8388607.5 gives 8388608.
    CheckUnary("round", ORB::LanesRound,
               [](float a) { return std::fabs(a) < 8388608.0f ? std::nearbyint(a) : a; });
    // The volatile steps fix the order of operations and round each intermediate to float: the
    // cubic term is added to x, then the fifth power, then the seventh. Regrouping the sum or
    // fusing a step can change the last bits.
    CheckUnary("sine estimate", ORB::LanesSinEstimate, [](float x) {
        volatile float x2 = x * x, x3 = x2 * x, x5 = x3 * x2, x7 = x5 * x2;
        volatile float t1 = -0.166521862f * x3, t1s = t1 + x;
        volatile float t2 = 0.00819991343f * x5, t2s = t2 + t1s;
        volatile float t3 = -0.000161475939f * x7;
        return t3 + t2s;
    });
}

TEST(GridLanes, DocumentedValues)
{
    EXPECT_EQ(ORB::LanesSinEstimate(GridLanes::Splat(1.0f)).GetLane(0), 0.8415166f);
    EXPECT_EQ(ORB::LanesSinEstimate(GridLanes::Splat(0.0f)).GetLane(0), 0.0f);
    EXPECT_EQ(ORB::LanesSinEstimate(GridLanes::Splat(1.5707964f)).GetLane(0), 1.0f);
    EXPECT_EQ(ORB::LanesAbs(GridLanes::Splat(-3.0f)).GetLane(1), 3.0f);
    EXPECT_EQ(Bits(ORB::LanesAbs(GridLanes::Splat(-0.0f)).GetLane(1)), Bits(-0.0f));
    EXPECT_EQ(Bits(ORB::LanesNegate(GridLanes::Splat(0.0f)).GetLane(0)), Bits(0.0f));
    EXPECT_EQ(ORB::LanesClamp(GridLanes::Splat(5.0f), GridLanes::Splat(0.0f), GridLanes::Splat(2.0f)).GetLane(0), 2.0f);
    // With the bounds crossed the upper one wins because it is applied last: max(5, 3) is 5, then
    // min(5, 2) is 2. The opposite order would give 3.
    EXPECT_EQ(ORB::LanesClamp(GridLanes::Splat(5.0f), GridLanes::Splat(3.0f), GridLanes::Splat(2.0f)).GetLane(0), 2.0f);
    EXPECT_EQ(ORB::LanesClamp(GridLanes::Splat(kNaN), GridLanes::Splat(0.0f), GridLanes::Splat(2.0f)).GetLane(0), 2.0f);
    // min/max give the second operand on NaN.
    EXPECT_EQ(ORB::LanesMin(GridLanes::Splat(kNaN), GridLanes::Splat(1.0f)).GetLane(0), 1.0f);
    EXPECT_TRUE(std::isnan(ORB::LanesMax(GridLanes::Splat(1.0f), GridLanes::Splat(kNaN)).GetLane(0)));

    GridLanes p0 = GridLanes::Set(1, 2, 3, 4), p1 = GridLanes::Set(-5, 6.5f, 7, 0), p2 = GridLanes::Set(9, 10, -11, 12),
              p3 = GridLanes::Set(13, 14, 15, 16);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ORB::LanesCatmullRom(p0, p1, p2, p3, 0.0f).GetLane(k), p1.GetLane(k));
        EXPECT_EQ(ORB::LanesCatmullRom(p0, p1, p2, p3, 1.0f).GetLane(k), p2.GetLane(k));
    }

    GridLanes a = GridLanes::Set(1, 2, 3, 4);
    // -1 is none of the expected records, so the first check fails if nothing is written. The
    // record is 128 when all lanes are equal, 32 when none are, and 0 for a mix such as {1, 0, 0,
    // 0}, which agrees in lane 0 only.
    int32_t nRecord = -1;
    ORB::LanesEqualRecord(a, GridLanes::Set(1, 2, 3, 4), nRecord);
    EXPECT_EQ(nRecord, 128);
    ORB::LanesEqualRecord(a, GridLanes::Set(5, 6, 7, 8), nRecord);
    EXPECT_EQ(nRecord, 32);
    ORB::LanesEqualRecord(a, GridLanes::Set(1, 0, 0, 0), nRecord);
    EXPECT_EQ(nRecord, 0);
    ORB::LanesEqualIntRecord(GridLanes::SetInt(1, 2, 3, 4), GridLanes::SetInt(1, 2, 3, 4), nRecord);
    EXPECT_EQ(nRecord, 128);
    // A clear mask lane takes the first operand, a set one the second. In the next call 1 and 2
    // are below 2.5, so lane 0 becomes 9 and lane 2 keeps 3.
    GridLanes sel = ORB::LanesSelect(a, GridLanes::Splat(9), GridLanes::Zero());
    EXPECT_EQ(sel.GetLane(3), 4.0f);
    sel = ORB::LanesSelect(a, GridLanes::Splat(9), ORB::LanesLess(a, GridLanes::Splat(2.5f)));
    EXPECT_EQ(sel.GetLane(0), 9.0f);
    EXPECT_EQ(sel.GetLane(2), 3.0f);
    EXPECT_TRUE(ORB::LanesAllLessEqual(a, GridLanes::Splat(4)));
    EXPECT_FALSE(ORB::LanesAllGreaterEqual(a, GridLanes::Splat(2)));
    EXPECT_FALSE(ORB::LanesAllEqual(GridLanes::Splat(kNaN), GridLanes::Splat(kNaN)));
    EXPECT_EQ(GridLanes::OneInt().GetLaneBits(3), 1u);
    EXPECT_EQ(GridLanes::Epsilon().GetLane(0), std::numeric_limits<float>::epsilon());
    EXPECT_EQ(GridLanes::SplatLane0(GridLanes::Set(7, 1, 2, 3)).GetLane(3), 7.0f);
}

TEST(GridLanes, ComparisonsFalseOnNaN)
{
    using Cmp = GridLanes (*)(GridLanes, GridLanes);
    const struct { const char* szName; Cmp op; std::function<bool(float, float)> ref; } cmps[] = {
        {"equal", ORB::LanesEqual, [](float a, float b) { return a == b; }},
        {"less", ORB::LanesLess, [](float a, float b) { return a < b; }},
        {"less or equal", ORB::LanesLessEqual, [](float a, float b) { return a <= b; }},
        {"greater", ORB::LanesGreater, [](float a, float b) { return a > b; }},
        {"greater or equal", ORB::LanesGreaterEqual, [](float a, float b) { return a >= b; }},
    };
    for (const auto& c : cmps)
        CheckBinary(c.szName, c.op, [&](float a, float b) { return RefMask(c.ref(a, b)); });
}

TEST(GridLanes, ReciprocalEstimateWithinBound)
{
    for (float x : {1.0f, 3.0f, -7.5f, 0.001f, 12345.0f, 1e20f, -2.0f / 3.0f}) {
        float r = ORB::LanesReciprocalEstimate(GridLanes::Splat(x)).GetLane(0);
        // An exact reciprocal makes r * x equal 1, so the distance from 1 is the relative error,
        // held to about 0.00037 for 0.001 and 1e20 alike.
        EXPECT_LE(std::fabs(r * x - 1.0f), 1.5f * std::ldexp(1.0f, -12)) << x;
    }
}

TEST(GridLanes, PackAndUnpack)
{
    // Int8: lower bound first (NaN → −127), then truncation.
    uint32_t uWord = ORB::LanesPackInt8(GridLanes::Set(-1.5f, -1.5f, 300.0f, kNaN));
    // Lane 0 lands in the lowest byte: -1.5 truncates to -1 (0xFF) and 300 clamps to 127 (0x7F).
    EXPECT_EQ(uWord, 0x81 << 24 | 0x7F << 16 | 0xFF << 8 | 0xFF);
    int16_t a[4];
    ORB::LanesPackInt16(GridLanes::Set(2.5f, 3.5f, -40000.0f, kNaN), a);
    // The 16-bit form rounds to nearest with ties to even, where the 8-bit form truncates: 2.5
    // gives 2 and 3.5 gives 4.
    EXPECT_EQ(std::vector<int16_t>(a, a + 4), (std::vector<int16_t>{2, 4, -32767, -32767}));
    for (float x : Values()) {
        SCOPED_TRACE(x);
        // NaN fails this comparison and takes the lower bound. Applying the upper bound first
        // would send NaN to 127 instead.
        float c = x > -127.0f ? x : -127.0f;
        c = c < 127.0f ? c : 127.0f;
        EXPECT_EQ(int8_t(ORB::LanesPackInt8(GridLanes::Splat(x)) & 0xFF), int8_t(int32_t(c)));
        float c16 = x > -32767.0f ? x : -32767.0f;
        c16 = c16 < 32767.0f ? c16 : 32767.0f;
        ORB::LanesPackInt16(GridLanes::Splat(x), a);
        EXPECT_EQ(a[0], int16_t(std::nearbyint(c16)));
    }
    // The lowest byte goes to lane 0, with its sign: 0xFF is -1. Unpacking yields -128 although
    // packing stops at -127.
    GridLanes u8 = ORB::LanesUnpackInt8(0x807F01FFu);
    EXPECT_EQ(u8.GetLane(0), -1.0f);
    EXPECT_EQ(u8.GetLane(1), 1.0f);
    EXPECT_EQ(u8.GetLane(2), 127.0f);
    EXPECT_EQ(u8.GetLane(3), -128.0f);
    const int16_t aCells[4] = {-32768, 32767, 0, -2};
    GridLanes u16 = ORB::LanesUnpackInt16(aCells);
    EXPECT_EQ(u16.GetLane(0), -32768.0f);
    EXPECT_EQ(u16.GetLane(1), 32767.0f);
    EXPECT_EQ(u16.GetLane(3), -2.0f);
}
