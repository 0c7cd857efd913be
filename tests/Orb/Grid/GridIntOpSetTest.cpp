// Tests of the integer operation set: every member against a per-cell reference over the edge values, and the documented cases.
#include <gtest/gtest.h>

#include <functional>

#include "Orb/Grid/GridKernels.h"
#include "support/GridKernelChecks.h"

using namespace TEST;
using ORB::GridPairIndex;
using ORB::GridPackingIndex;

namespace {

// num, den pairs: plain, truncating, wrapping products, negative, den making b × den wrap to 0
// for b = 256, and −1 for the INT_MIN quotient.
const std::pair<int32_t, int32_t> kScales[] = {{1, 1}, {3, 2}, {3000000, 1500000}, {-7, 3},
                                               {2, 16777216}, {1, -1}, {100, 3}};
// Dividing by 0 here must give 0, and 256 and 300 lie beyond an Int8 cell, so the kernels have to
// calculate in a wider type than the cell and narrow only the result.
const int32_t kScalars[] = {0, 1, -1, 3, 100, 256, 300, INT32_MIN};

}  // namespace

// Each check takes the two-operand table, the three-operand table, one operation object and a
// reference lambda, so both kernel forms answer to the same rule. The order of steps inside the
// lambdas is part of that rule, because products wrap and quotients drop their remainder.
TEST(GridIntOpSet, ScaledMembersMatchReference)
{
    const auto& set = ORB::g_GridIntOpSet;
    for (const auto& scale : kScales) {
        const int32_t num = scale.first, den = scale.second;
        SCOPED_TRACE(testing::Message() << "num " << num << " den " << den);
        // Both products are formed before the one division. With a = 300, b = 7 and scale 100/3
        // this is 30000 / 21 = 1428, while dividing the cells first would give 42 and end at 1400.
        CheckPairKernels(set.m_DivScaled, &set.m_DivScaled3, ORB::GridOp::DivScaled(num, den),
                        [=](int32_t a, int32_t b) { return RDiv(RMul(a, num), RMul(b, den)); });
        // The difference is scaled before it is divided: 1 - 4 = -3, times 3 is -9, over 2 is -4,
        // truncated toward zero and not rounded down to -5.
        CheckPairKernels(set.m_SubScaled, &set.m_SubScaled3, ORB::GridOp::SubScaled(num, den),
                        [=](int32_t a, int32_t b) { return RDiv(RMul(RSub(a, b), num), den); });
        CheckPairKernels(set.m_AddScaled, &set.m_AddScaled3, ORB::GridOp::AddScaled(num, den),
                        [=](int32_t a, int32_t b) { return RDiv(RMul(RAdd(a, b), num), den); });
        // Two multiplications come before the division, so either may wrap. For 1 × 1 at 3/2 the
        // result is 3 / 2 = 1.
        CheckPairKernels(set.m_MulScaled, &set.m_MulScaled3, ORB::GridOp::MulScaled(num, den),
                        [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(a, b), num), den); });
    }
}

// These operations carry no constants, so empty objects select them and the reference functions
// are passed without a lambda.
TEST(GridIntOpSet, PlainMembersMatchReference)
{
    const auto& set = ORB::g_GridIntOpSet;
    CheckPairKernels(set.m_Div, &set.m_Div3, ORB::GridOp::Div{}, RDiv);
    CheckPairKernels(set.m_Sub, &set.m_Sub3, ORB::GridOp::Sub{}, RSub);
    CheckPairKernels(set.m_Add, &set.m_Add3, ORB::GridOp::Add{}, RAdd);
    CheckPairKernels(set.m_Mul, &set.m_Mul3, ORB::GridOp::Mul{}, RMul);
}

TEST(GridIntOpSet, ScalarMembersMatchReference)
{
    const auto& set = ORB::g_GridIntOpSet;
    for (int32_t k : kScalars) {
        // ValueSub takes the cell from the constant, the reverse of SubValue: for k = 100 and a
        // cell of 1 they give 99 and -99.
        SCOPED_TRACE(testing::Message() << "k " << k);
        // The scale only divides the float constant; the kernels take k unscaled.
        CheckUnaryKernels(set.m_ValueSub, &set.m_ValueSub3, ORB::GridOp::ValueSub(k, 100),
                          [=](int32_t a) { return RSub(k, a); });
        CheckUnaryKernels(set.m_DivValue, &set.m_DivValue3, ORB::GridOp::DivValue(k, 100),
                          [=](int32_t a) { return RDiv(a, k); });
        CheckUnaryKernels(set.m_SubValue, &set.m_SubValue3, ORB::GridOp::SubValue(k, 100),
                          [=](int32_t a) { return RSub(a, k); });
        CheckUnaryKernels(set.m_AddValue, &set.m_AddValue3, ORB::GridOp::AddValue(k, 100),
                          [=](int32_t a) { return RAdd(a, k); });
        CheckUnaryKernels(set.m_MulValue, &set.m_MulValue3, ORB::GridOp::MulValue(k, 100),
                          [=](int32_t a) { return RMul(a, k); });
    }
}

// Random grids of every odd size against the reference: the word, narrow and block forms of the
// kernels and their tails. Large numerators make the products span the whole int32 range, so the
// divisions by a fixed denominator meet every magnitude of dividend.
TEST(GridIntOpSet, RandomGridsMatchReference)
{
    const auto& set = ORB::g_GridIntOpSet;
    // Several scales collapse the products. A numerator of INT32_MIN turns an even sum into 0 and
    // an odd one into INT32_MIN, and 1 << 30 keeps only the two lowest bits of the sum. A
    // denominator of INT32_MIN gives quotient 0 except for a dividend of INT32_MIN, which gives 1.
    // The denominator 0 makes every divisor zero, and 1 << 12 with negative dividends tells
    // truncation from an arithmetic shift: -1 / 4096 is 0, not -1.
    const std::pair<int32_t, int32_t> scales[] = {{1, 1}, {3, 2}, {-7, 3}, {1, -1}, {100, 3}, {2, 16777216},
                                                  {65537, 641}, {1 << 30, -1000003}, {INT32_MIN, 7}, {3, INT32_MIN},
                                                  {5, 0}, {-123457, 1 << 12}};
    for (const auto& scale : scales) {
        const int32_t num = scale.first, den = scale.second;
        SCOPED_TRACE(testing::Message() << "num " << num << " den " << den);
        CheckPairKernelsRandom(set.m_DivScaled, &set.m_DivScaled3, ORB::GridOp::DivScaled(num, den),
                               [=](int32_t a, int32_t b) { return RDiv(RMul(a, num), RMul(b, den)); });
        CheckPairKernelsRandom(set.m_SubScaled, &set.m_SubScaled3, ORB::GridOp::SubScaled(num, den),
                               [=](int32_t a, int32_t b) { return RDiv(RMul(RSub(a, b), num), den); });
        CheckPairKernelsRandom(set.m_AddScaled, &set.m_AddScaled3, ORB::GridOp::AddScaled(num, den),
                               [=](int32_t a, int32_t b) { return RDiv(RMul(RAdd(a, b), num), den); });
        CheckPairKernelsRandom(set.m_MulScaled, &set.m_MulScaled3, ORB::GridOp::MulScaled(num, den),
                               [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(a, b), num), den); });
    }
    CheckPairKernelsRandom(set.m_Div, &set.m_Div3, ORB::GridOp::Div{}, RDiv);
    CheckPairKernelsRandom(set.m_Sub, &set.m_Sub3, ORB::GridOp::Sub{}, RSub);
    CheckPairKernelsRandom(set.m_Add, &set.m_Add3, ORB::GridOp::Add{}, RAdd);
    CheckPairKernelsRandom(set.m_Mul, &set.m_Mul3, ORB::GridOp::Mul{}, RMul);
    // The divisors mix zero, both units, powers of two, odd values and the int32 limits. As
    // factors, 256 moves every bit of an Int8 cell out of its low byte and 1 << 20 does the same
    // to an Int16 cell, so the stored product is 0.
    for (int32_t k : {0, 1, -1, 2, 3, -7, 100, 256, 300, 641, -32768, 1 << 20, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        CheckUnaryKernelsRandom(set.m_ValueSub, &set.m_ValueSub3, ORB::GridOp::ValueSub(k, 100),
                                [=](int32_t a) { return RSub(k, a); });
        CheckUnaryKernelsRandom(set.m_DivValue, &set.m_DivValue3, ORB::GridOp::DivValue(k, 100),
                                [=](int32_t a) { return RDiv(a, k); });
        CheckUnaryKernelsRandom(set.m_SubValue, &set.m_SubValue3, ORB::GridOp::SubValue(k, 100),
                                [=](int32_t a) { return RSub(a, k); });
        CheckUnaryKernelsRandom(set.m_AddValue, &set.m_AddValue3, ORB::GridOp::AddValue(k, 100),
                                [=](int32_t a) { return RAdd(a, k); });
        CheckUnaryKernelsRandom(set.m_MulValue, &set.m_MulValue3, ORB::GridOp::MulValue(k, 100),
                                [=](int32_t a) { return RMul(a, k); });
    }
}

// Sums and differences whose numerator lies on either side of the 15-bit limit, below which the
// Int8/Int16 kernels multiply 16-bit cells by it directly: the edge cells and random grids.
TEST(GridIntOpSet, ScaledSumsBesideTheShortNumeratorLimit)
{
    const auto& set = ORB::g_GridIntOpSet;
    // -32768 still fits a signed 16-bit factor while 32768 does not. The outer pair shows a
    // numerator cut to 16 bits: 65535 would act as -1 and -65536 as 0, so a sum of 3 over 3 would
    // give -1 instead of 65535.
    for (int32_t num : {32767, -32767, 32768, -32768, 65535, -65536})
        for (int32_t den : {3, -7}) {
            SCOPED_TRACE(testing::Message() << "num " << num << " den " << den);
            // The operation objects and lambdas are built once and shared by the edge and random
            // checks, so both apply an identical scale.
            const ORB::GridOp::AddScaled add(num, den);
            const ORB::GridOp::SubScaled sub(num, den);
            auto refAdd = [=](int32_t a, int32_t b) { return RDiv(RMul(RAdd(a, b), num), den); };
            auto refSub = [=](int32_t a, int32_t b) { return RDiv(RMul(RSub(a, b), num), den); };
            CheckPairKernels(set.m_AddScaled, &set.m_AddScaled3, add, refAdd);
            CheckPairKernels(set.m_SubScaled, &set.m_SubScaled3, sub, refSub);
            CheckPairKernelsRandom(set.m_AddScaled, &set.m_AddScaled3, add, refAdd);
            CheckPairKernelsRandom(set.m_SubScaled, &set.m_SubScaled3, sub, refSub);
        }
}

// Single cells through the three-operand members: the documented results, and the division
// rule for zero divisors and INT_MIN / −1.
TEST(GridIntOpSet, DocumentedCells)
{
    const auto& set = ORB::g_GridIntOpSet;
    using TAV::Int16;
    using TAV::Int8;
    using TAV::UInt1;
    // d is the packing of a and of the result, s that of b. Plain operations ignore num and den,
    // and the scalar division ignores s, b and den. In the first row 2000 × 3000000 = 6000000000
    // wraps to 1705032704, and over 1500000 that is 1136; without the wrap it would be 4000. A bit
    // destination stores whether the result is nonzero, so 256 becomes 1 although its low bit is
    // clear.
    struct Case {
        const char* szWhat;
        TAV::EPacking d, s;
        int32_t a, b, num, den;
        int nOp;  // 0 scaled add, 1 scaled sub, 2 scaled div, 3 div, 4 add, 5 scalar div (k = num)
        int32_t nExpected;
    } cases[] = {
        {"scaled add wraps before dividing", Int16, Int16, 1000, 1000, 3000000, 1500000, 0, 1136},
        {"scaled add multiplies first", Int16, Int16, 3, 0, 2, 4, 0, 1},
        {"scaled sub truncates toward zero", Int16, Int16, 1, 4, 3, 2, 1, -4},
        {"scaled sub Int8 by Int16", Int8, Int16, 100, -1000, 1, 10, 1, 110},
        {"scaled div", Int16, Int16, 300, 7, 100, 3, 2, 1428},
        {"scaled div b × den wraps to 0", Int16, Int16, 5, 256, 1, 16777216, 2, 0},
        {"Int8 -128 / -1", Int8, Int8, -128, -1, 1, 1, 3, -128},
        {"div -7 / 2", Int16, Int16, -7, 2, 1, 1, 3, -3},
        {"div by a zero cell", Int16, Int16, 9, 0, 1, 1, 3, 0},
        {"div by a clear bit", Int8, UInt1, 9, 0, 1, 1, 3, 0},
        {"Int8 100 / Int16 300", Int8, Int16, 100, 300, 1, 1, 3, 0},
        {"Int16 256 into a bit", UInt1, Int16, 0, 256, 1, 1, 4, 1},
        {"set bit plus -1 clears", UInt1, Int16, 1, -1, 1, 1, 4, 0},
        {"scalar div by 0", Int16, Int16, 77, 0, 0, 1, 5, 0},
        {"scalar div INT_MIN by -1", Int16, Int16, -32768, 0, -1, 1, 5, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<uint8_t> a = RefCells(c.d, {c.a}), b = RefCells(c.s, {c.b}), out = RefBuffer(c.d, 1, 0);
        // The destination packing comes first in the pair index. Swapping the two would choose a
        // kernel that reads both buffers at the wrong cell width in the mixed rows.
        int nPair = GridPairIndex(c.d, c.s);
        switch (c.nOp) {
        case 0: set.m_AddScaled3[nPair](out.data(), a.data(), b.data(), 1, ORB::GridOp::AddScaled(c.num, c.den)); break;
        case 1: set.m_SubScaled3[nPair](out.data(), a.data(), b.data(), 1, ORB::GridOp::SubScaled(c.num, c.den)); break;
        case 2: set.m_DivScaled3[nPair](out.data(), a.data(), b.data(), 1, ORB::GridOp::DivScaled(c.num, c.den)); break;
        case 3: set.m_Div3[nPair](out.data(), a.data(), b.data(), 1, {}); break;
        case 4: set.m_Add3[nPair](out.data(), a.data(), b.data(), 1, {}); break;
        // One operand is a constant, so this table is indexed by the destination packing alone.
        case 5: set.m_DivValue3[GridPackingIndex(c.d)](out.data(), a.data(), 1, ORB::GridOp::DivValue(c.num, 100)); break;
        }
        // Reading back through the destination packing shows the narrowed value: -32768 / -1 is
        // 32768, which an Int16 cell holds as -32768.
        EXPECT_EQ(RefRead(c.d, out, 0), c.nExpected);
    }
}

// Side 3: nine bit cells; bits 1..7 of the second byte keep their values.
TEST(GridIntOpSet, BitDestinationKeepsTrailingBits)
{
    // Cell 8 is bit 0 of the second byte. It starts clear under seven set bits, so 0xFF means that
    // the cell was set and its neighbours survived; a kernel that cleared them would leave 0x01.
    std::vector<uint8_t> dst = {0x00, 0xFE}, src = {0xFF, 0xFF};
    ORB::g_GridIntOpSet.m_Add[GridPairIndex(TAV::UInt1, TAV::UInt1)](dst.data(), src.data(), 9, {});
    EXPECT_EQ(dst[0], 0xFF);
    EXPECT_EQ(dst[1], 0xFF);
    // Now the trailing bits start clear while the source has them set. Subtracting across the
    // whole byte would make each of them 0 - 1 = -1, which is nonzero and stores a 1, leaving 0xFE
    // instead of 0x00.
    dst = {0xFF, 0x01};
    ORB::g_GridIntOpSet.m_Sub[GridPairIndex(TAV::UInt1, TAV::UInt1)](dst.data(), src.data(), 9, {});
    EXPECT_EQ(dst[0], 0x00);
    EXPECT_EQ(dst[1], 0x00);
}
