// Tests of the operation records: every Float32 lane rule against a scalar single-precision reference, bit for bit, over ordinary, signed-zero, infinite and NaN operands.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Orb/Grid/GridOps.h"
#include "support/FloatBits.h"

namespace {

using ORB::GridLanes;
namespace Op = ORB::GridOp;

// The size must stay a multiple of four, now 16, because CheckUnary reads four entries from each
// start without wrapping. FLT_MIN / 4 is a subnormal whose reciprocal overflows to infinity.
const std::vector<float>& Operands()
{
    static const std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, 7.0f, 21.0f, 41.0f, -2.5f,
                                              1e30f, -1e30f, FLT_MIN / 4, std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::quiet_NaN()};
    return values;
}

using TEST::Bits;
// Copies the bits without a numeric conversion. ZeroMask needs this, since its all-ones lane reads
// as a NaN and can be compared only by its bits.
float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The scalar rules, written from the rule texts: comparisons pick the second operand when false.
float Min(float a, float b) { return a < b ? a : b; }
// Operand order matters for NaN: Max(NaN, 1) is 1, but Max(1, NaN) is NaN. For zeros of opposite
// sign the second one is returned.
float Max(float a, float b) { return a > b ? a : b; }
// Division is specified as this reciprocal times the dividend, which is not the same as a / b.
// With a = 0 and b = FLT_MIN / 4 the reciprocal is infinity and the product NaN, while 0 / b would
// be 0.
float Recip(float b)
{
    // The volatile read makes the division happen at run time, even for a constant argument such
    // as Recip(0.0f) in the DivValue0 row.
    volatile float one = 1.0f;
    return one / b;
}

// Pairs a kernel that works on four lanes with a rule for one pair of floats. The reference must
// repeat the kernel's operand order and rounding steps, not just its mathematical value.
struct BinaryCase {
    const char* szName;
    std::function<GridLanes(GridLanes, GridLanes)> lanes;
    std::function<float(float, float)> ref;
};
struct UnaryCase {
    const char* szName;
    std::function<GridLanes(GridLanes)> lanes;
    std::function<float(float)> ref;
};

// Tests every ordered pair of operands, 256 for each case, by holding a in all lanes while b moves
// through the list four at a time. Mixed lanes in b also show whether a special value in one lane
// disturbs its neighbours.
void CheckBinary(const BinaryCase& c)
{
    SCOPED_TRACE(c.szName);
    const auto& v = Operands();
    for (float a : v)
        for (size_t j = 0; j < v.size(); j += 4) {
            float b[4];
            // The index wraps so that a list whose length is not a multiple of four would still
            // stay in bounds.
            for (int k = 0; k < 4; ++k)
                b[k] = v[(j + size_t(k)) % v.size()];
            GridLanes r = c.lanes(GridLanes::Splat(a), GridLanes::Set(b[0], b[1], b[2], b[3]));
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(r.GetLaneBits(k), Bits(c.ref(a, b[k]))) << a << " " << b[k];
        }
}

// Compares bits instead of values, so a wrong sign on a zero fails and the NaN lanes can be
// compared at all.
void CheckUnary(const UnaryCase& c)
{
    SCOPED_TRACE(c.szName);
    const auto& v = Operands();
    for (size_t j = 0; j < v.size(); j += 4) {
        GridLanes r = c.lanes(GridLanes::Set(v[j], v[j + 1], v[j + 2], v[j + 3]));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r.GetLaneBits(k), Bits(c.ref(v[j + size_t(k)]))) << v[j + size_t(k)];
    }
}

}  // namespace

TEST(GridOps, TwoOperandLanesMatchScalarRules)
{
    // The scaled operations multiply by this single rounded factor after the main step.
    // Multiplying by 3 and then dividing by 7 would round twice and could miss the last bit.
    const float s = 3.0f / 7.0f;
    // In the Paint row a NaN in b counts as nonzero, since NaN == 0 is false, and so yields 1.5.
    const BinaryCase cases[] = {
        {"Add", [](GridLanes a, GridLanes b) { return Op::Add().Lanes(a, b); }, [](float a, float b) { return a + b; }},
        {"Sub", [](GridLanes a, GridLanes b) { return Op::Sub().Lanes(a, b); }, [](float a, float b) { return a - b; }},
        {"Mul", [](GridLanes a, GridLanes b) { return Op::Mul().Lanes(a, b); }, [](float a, float b) { return a * b; }},
        {"Div", [](GridLanes a, GridLanes b) { return Op::Div().Lanes(a, b); },
         [](float a, float b) { return Recip(b) * a; }},
        {"Min", [](GridLanes a, GridLanes b) { return Op::Min().Lanes(a, b); }, Min},
        {"Max", [](GridLanes a, GridLanes b) { return Op::Max().Lanes(a, b); }, Max},
        {"AddScaled", [](GridLanes a, GridLanes b) { return Op::AddScaled(3, 7).Lanes(a, b); },
         [s](float a, float b) { return (a + b) * s; }},
        {"SubScaled", [](GridLanes a, GridLanes b) { return Op::SubScaled(3, 7).Lanes(a, b); },
         [s](float a, float b) { return (a - b) * s; }},
        {"MulScaled", [](GridLanes a, GridLanes b) { return Op::MulScaled(3, 7).Lanes(a, b); },
         [s](float a, float b) { return (a * b) * s; }},
        {"DivScaled", [](GridLanes a, GridLanes b) { return Op::DivScaled(3, 7).Lanes(a, b); },
         [s](float a, float b) { return (Recip(b) * a) * s; }},
        {"InvMul", [](GridLanes a, GridLanes b) { return Op::InvMul(2.5f).Lanes(a, b); },
         [](float a, float b) { return (2.5f - a) * b; }},
        {"MulInv", [](GridLanes a, GridLanes b) { return Op::MulInv(5).Lanes(a, b); },
         [](float a, float b) { return (5.0f - b) * a; }},
        {"InvMulScaled", [](GridLanes a, GridLanes b) { return Op::InvMulScaled(5, 3, 7).Lanes(a, b); },
         [s](float a, float b) { return ((5.0f - a) * b) * s; }},
        {"MulInvScaled", [](GridLanes a, GridLanes b) { return Op::MulInvScaled(2.5f, 3, 7).Lanes(a, b); },
         [s](float a, float b) { return ((2.5f - b) * a) * s; }},
        {"Paint", [](GridLanes a, GridLanes b) { return Op::Paint(150, 100).Lanes(a, b); },
         [](float a, float b) { return b == 0.0f ? a : 1.5f; }},
        {"AddMul", [](GridLanes a, GridLanes b) { return Op::AddMul::FromScript(10, 30).Lanes(a, b); },
         [](float a, float b) { return a + (10.0f / 30.0f) * b; }},
        {"Interpolate", [](GridLanes a, GridLanes b) { return Op::Interpolate(30, 50, 100).Lanes(a, b); },
         [](float a, float b) {
             // Moves a towards b by 30 percent of the distance, but by at least 0.5 and never past
             // b. From 1 to 7 the distance is 6 and the step 1.8, giving 2.8; from 0 to 1 the step
             // of 0.3 is raised to 0.5.
             float d = b - a;
             float m = Max(0.0f - d, d);
             // The cap by m has to come last. When a equals b, the minimum step of 0.5 is cut back
             // to 0 and a stays where it is.
             float t = Min(Max(m * (30.0f * 0.01f), 0.5f), m);
             // A zero difference takes the -1 branch, so the step becomes -0 and adding it leaves
             // a negative zero in a unchanged. With +1 the sum would turn into +0.
             volatile float sign = 0.0f < d ? 1.0f : -1.0f;  // a product, not a sign flip
             return a + t * sign;
         }},
    };
    for (const BinaryCase& c : cases)
        CheckBinary(c);
}

TEST(GridOps, OneOperandLanesMatchScalarRules)
{
    // MulDiv folds its two numbers into one factor, here 3 times the reciprocal of 2, or 1.5.
    const float fM = (3.0f / 1.0f) * Recip(2.0f / 1.0f);
    // Edge rules to keep: Band and Mask exclude the lower bound and include the upper, so 3 passes
    // at 300 / 100. ZeroMask matches +0 only, as -0 has its sign bit set. Clamp turns NaN into the
    // upper bound, because both comparisons fail and pick their second operand. Negate subtracts
    // from 0, so +0 stays +0, and Abs leaves -0 as it is.
    const UnaryCase cases[] = {
        {"AddValue", [](GridLanes a) { return Op::AddValue(7, 3).Lanes(a); }, [](float a) { return 7.0f / 3.0f + a; }},
        {"SubValue", [](GridLanes a) { return Op::SubValue(7, 3).Lanes(a); }, [](float a) { return a - 7.0f / 3.0f; }},
        {"ValueSub", [](GridLanes a) { return Op::ValueSub(7, 3).Lanes(a); }, [](float a) { return 7.0f / 3.0f - a; }},
        {"MulValue", [](GridLanes a) { return Op::MulValue(7, 3).Lanes(a); }, [](float a) { return 7.0f / 3.0f * a; }},
        {"DivValue", [](GridLanes a) { return Op::DivValue(7, 3).Lanes(a); },
         [](float a) { return Recip(7.0f / 3.0f) * a; }},
        {"DivValue0", [](GridLanes a) { return Op::DivValue(0, 100).Lanes(a); }, [](float a) { return Recip(0.0f) * a; }},
        {"MinValue", [](GridLanes a) { return Op::MinValue(50, 100).Lanes(a); }, [](float a) { return Min(a, 0.5f); }},
        {"MaxValue", [](GridLanes a) { return Op::MaxValue(50, 100).Lanes(a); }, [](float a) { return Max(a, 0.5f); }},
        {"Negate", [](GridLanes a) { return Op::Negate().Lanes(a); }, [](float a) { return 0.0f - a; }},
        {"Abs", [](GridLanes a) { return Op::Abs().Lanes(a); }, [](float a) { return Max(0.0f - a, a); }},
        {"ZeroMask", [](GridLanes a) { return Op::ZeroMask().Lanes(a); },
         [](float a) { return FromBits(Bits(a) == 0 ? 0xFFFFFFFFu : 0u); }},
        {"Clamp", [](GridLanes a) { return Op::Clamp(-50, 300, 100).Lanes(a); },
         [](float a) { return Min(Max(-0.5f, a), 3.0f); }},
        {"Band", [](GridLanes a) { return Op::Band(-50, 300, 100).Lanes(a); },
         [](float a) { return -0.5f < a && a <= 3.0f ? a : 0.0f; }},
        {"Mask", [](GridLanes a) { return Op::Mask(-50, 300, 100).Lanes(a); },
         [](float a) { return -0.5f < a && a <= 3.0f ? 1.0f : 0.0f; }},
        {"Replace", [](GridLanes a) { return Op::Replace(300, -250, 100).Lanes(a); },
         [](float a) { return a == 3.0f ? -2.5f : a; }},
        {"MulDiv", [](GridLanes a) { return Op::MulDiv(3, 2, 1).Lanes(a); }, [fM](float a) { return fM * a; }},
        {"ConstMinus", [](GridLanes a) { return Op::ConstMinus(1).Lanes(a); }, [](float a) { return 1.0f - a; }},
        {"Affine",
         [](GridLanes a) { return Op::Affine{GridLanes::Splat(0.3f), GridLanes::Splat(-7.0f), 0, 0, 1}.Lanes(a); },
         [](float a) {
             // Storing the product in a volatile forces it to be rounded on its own. A fused
             // multiply-add would round once and could differ in the last bit.
             volatile float p = a * 0.3f;
             return p + -7.0f;
         }},
    };
    for (const UnaryCase& c : cases)
        CheckUnary(c);
}

TEST(GridOps, IntegerFieldsKeepTheScriptNumbers)
{
    // The integer field holds the number as given, before the division by the scale of 100.
    EXPECT_EQ(Op::MinValue(-200, 100).m_nK, -200);
    // The percentage is limited to 0..100, so 150 becomes 100 and -5 becomes 0, while the float
    // field holds it as a fraction, 1.0 for 100.
    EXPECT_EQ(Op::Interpolate(150, -3, 100).m_nPct, 100);
    EXPECT_EQ(Op::Interpolate(-5, -3, 100).m_nPct, 0);
    EXPECT_EQ(Op::Interpolate(100, -3, 100).m_fPct, 1.0f);
    // A float reference value truncates toward zero; out of range it takes the processor's value.
    EXPECT_EQ(Op::ConstMinus(-2.7f).m_nK, -2);
    // 3e9 is above INT32_MAX, 2147483647, and the x86 conversion answers INT32_MIN for every value
    // it cannot hold.
    EXPECT_EQ(Op::InvMul(3e9f).m_nK, INT32_MIN);
}
