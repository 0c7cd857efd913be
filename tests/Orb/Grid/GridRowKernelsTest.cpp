// Tests of the row, logic and negate kernels: every member against a per-cell reference over the edge values, and the documented cases.
#include <gtest/gtest.h>

#include <functional>

#include "Orb/Grid/GridKernels.h"
#include "support/GridKernelChecks.h"

using namespace TEST;
using ORB::GridPackingIndex;
using ORB::GridPairIndex;

namespace {

// INT32_MIN makes k - a pass below the 32-bit range for each positive cell, so the kernels have to
// wrap where the reference does.
const int32_t kOffsets[] = {0, 1, 10, 100, -1, INT32_MIN};
// With 1000000 as numerator a product of 2148 already exceeds 32 bits before the division, and -5
// makes the quotient change sign. No denominator is zero here.
const std::pair<int32_t, int32_t> kRowScales[] = {{1, 2}, {3, 4}, {-5, 3}, {1000000, 7}};

}  // namespace

// Each kernel table is checked together with its record against a lambda that computes one cell in
// int32_t. The trace scopes add the value, k and scale to a failure, since one table is checked
// many times with different records.
TEST(GridRowKernels, MembersMatchReference)
{
    const auto& row = ORB::g_GridRowKernels;
    CheckUnaryKernels(row.m_Not, &row.m_Not2, ORB::GridNoRecord{}, [](int32_t a) { return int32_t(a == 0); });
    // 300 does not fit an 8-bit cell and 70000 does not fit a 16-bit one, so storing them has to
    // narrow the value.
    for (int32_t v : {0, 5, 300, 70000, -1}) {
        SCOPED_TRACE(testing::Message() << "value " << v);
        ORB::GridOp::Paint paint(v, 100);
        // The record type is spelled out because the nullptr in the second table's place gives the
        // template nothing to deduce it from.
        CheckUnaryKernels<ORB::GridOp::Paint>(row.m_Fill, nullptr, paint, [=](int32_t) { return v; });
        // Here the second operand is a mask: the painted value goes where it is non-zero, whatever
        // its sign or size, and the other cells keep a.
        CheckPairKernels(row.m_Paint, &row.m_Paint3, paint, [=](int32_t a, int32_t m) { return m != 0 ? v : a; });
    }
    for (int32_t k : kOffsets) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        // The first operand is subtracted from k and the second multiplies: k 10, a 4, b 3 gives
        // (10 - 4) * 3 = 18.
        CheckPairKernels(row.m_InvMul, &row.m_InvMul3, ORB::GridOp::InvMul(k),
                   [=](int32_t a, int32_t b) { return RMul(RSub(k, a), b); });
        // The operands swap roles compared with InvMul: k 10, a 3, b 2 gives (10 - 2) * 3 = 24.
        CheckPairKernels(row.m_MulInv, &row.m_MulInv3, ORB::GridOp::MulInv(k),
                   [=](int32_t a, int32_t b) { return RMul(RSub(k, b), a); });
        // The record is filled by hand so that k itself is the integer factor; FromScript would
        // derive the factor from two script numbers. The float factor stays zero, as the reference
        // is integer arithmetic.
        CheckPairKernels<ORB::GridOp::AddMul>(row.m_AddMul, nullptr, ORB::GridOp::AddMul{k, 0.0f},
                   [=](int32_t a, int32_t b) { return RAdd(a, RMul(b, k)); });
        // The scaled kernels run for every pairing of offset and scale, because the overflow of
        // the product depends on both.
        for (const auto& scale : kRowScales) {
            const int32_t num = scale.first, den = scale.second;
            SCOPED_TRACE(testing::Message() << "num " << num << " den " << den);
            // The order matters: both multiplications come first, the division last. With k 10, a
            // 4, b 3 and scale 1/4 that is 18 / 4 = 4, while dividing 3 by 4 first would give 0.
            CheckPairKernels(row.m_InvMulScaled, &row.m_InvMulScaled3, ORB::GridOp::InvMulScaled(k, num, den),
                       [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(RSub(k, a), b), num), den); });
            CheckPairKernels(row.m_MulInvScaled, &row.m_MulInvScaled3, ORB::GridOp::MulInvScaled(k, num, den),
                       [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(RSub(k, b), a), num), den); });
        }
    }
}

TEST(GridRowKernels, LogicAndNegateMatchReference)
{
    const auto& un = ORB::g_GridUnaryKernels;
    // Xor works on the bits of the cell values, so 5 with 1 gives 4. Or and And below reduce each
    // cell to zero or non-zero first and yield just 0 or 1.
    auto bXor = [](int32_t a, int32_t b) { return a ^ b; };
    auto bOr = [](int32_t a, int32_t b) { return int32_t(a != 0 || b != 0); };
    auto bAnd = [](int32_t a, int32_t b) { return int32_t(a != 0 && b != 0); };
    // 576 − 3 cells: four whole 128-cell blocks for two bit grids, then single bits; 576 − 448
    // cells: exactly one block.
    for (size_t uDrop : {size_t(3), size_t(448)}) {
        SCOPED_TRACE(testing::Message() << "drop " << uDrop);
        CheckPairKernels(un.m_Xor, &un.m_Xor3, ORB::GridNoRecord{}, bXor, uDrop);
        CheckPairKernels(un.m_Or, &un.m_Or3, ORB::GridNoRecord{}, bOr, uDrop);
        CheckPairKernels(un.m_And, &un.m_And3, ORB::GridNoRecord{}, bAnd, uDrop);
    }
    // Negation is a wrapping subtraction from zero, which leaves the lowest value of a packing
    // where it is: -128 becomes 128, and that is -128 again in 8 bits.
    CheckUnaryKernels(un.m_Negate, &un.m_Negate2, ORB::GridNoRecord{}, [](int32_t a) { return RSub(0, a); });
}

// Random grids of every odd size against the reference: the word, narrow and block forms of the
// kernels and their tails.
TEST(GridRowKernels, RandomGridsMatchReference)
{
    const auto& row = ORB::g_GridRowKernels;
    const auto& un = ORB::g_GridUnaryKernels;
    CheckUnaryKernelsRandom(row.m_Not, &row.m_Not2, ORB::GridNoRecord{}, [](int32_t a) { return int32_t(a == 0); });
    // Same idea as the value list of the first test: 300 and 70000 overflow the narrow packings,
    // and 1 is a value that every packing holds exactly.
    for (int32_t v : {0, 1, 300, 70000, -1}) {
        SCOPED_TRACE(testing::Message() << "value " << v);
        ORB::GridOp::Paint paint(v, 100);
        CheckUnaryKernelsRandom<ORB::GridOp::Paint>(row.m_Fill, nullptr, paint, [=](int32_t) { return v; });
        CheckPairKernelsRandom(row.m_Paint, &row.m_Paint3, paint, [=](int32_t a, int32_t m) { return m != 0 ? v : a; });
    }
    // The list is written out instead of reusing kOffsets and leaves out 10, which saves one round
    // of four scales for each scaled kernel.
    for (int32_t k : {0, 1, 100, -1, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        CheckPairKernelsRandom(row.m_InvMul, &row.m_InvMul3, ORB::GridOp::InvMul(k),
                               [=](int32_t a, int32_t b) { return RMul(RSub(k, a), b); });
        CheckPairKernelsRandom(row.m_MulInv, &row.m_MulInv3, ORB::GridOp::MulInv(k),
                               [=](int32_t a, int32_t b) { return RMul(RSub(k, b), a); });
        CheckPairKernelsRandom<ORB::GridOp::AddMul>(row.m_AddMul, nullptr, ORB::GridOp::AddMul{k, 0.0f},
                                                    [=](int32_t a, int32_t b) { return RAdd(a, RMul(b, k)); });
        for (const auto& scale : kRowScales) {
            const int32_t num = scale.first, den = scale.second;
            SCOPED_TRACE(testing::Message() << "num " << num << " den " << den);
            CheckPairKernelsRandom(row.m_InvMulScaled, &row.m_InvMulScaled3, ORB::GridOp::InvMulScaled(k, num, den),
                                   [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(RSub(k, a), b), num), den); });
            CheckPairKernelsRandom(row.m_MulInvScaled, &row.m_MulInvScaled3, ORB::GridOp::MulInvScaled(k, num, den),
                                   [=](int32_t a, int32_t b) { return RDiv(RMul(RMul(RSub(k, b), a), num), den); });
        }
    }
    CheckPairKernelsRandom(un.m_Xor, &un.m_Xor3, ORB::GridNoRecord{}, [](int32_t a, int32_t b) { return a ^ b; });
    CheckPairKernelsRandom(un.m_Or, &un.m_Or3, ORB::GridNoRecord{},
                           [](int32_t a, int32_t b) { return int32_t(a != 0 || b != 0); });
    CheckPairKernelsRandom(un.m_And, &un.m_And3, ORB::GridNoRecord{},
                           [](int32_t a, int32_t b) { return int32_t(a != 0 && b != 0); });
    CheckUnaryKernelsRandom(un.m_Negate, &un.m_Negate2, ORB::GridNoRecord{}, [](int32_t a) { return RSub(0, a); });
}

// The bit word operations over random buffers of odd cell counts: whole words, the last partial
// word, and the bits past the last cell left alone.
TEST(GridRowKernels, BitWordOpsOverOddCounts)
{
    // The fixed seed makes each run see the same buffers. The generator advances from pass to
    // pass, so changing the lists below also changes the data of the later passes.
    std::mt19937 rng(5);
    // Pairs each word operation with its rule for a single bit. The lambdas capture nothing and so
    // convert to plain function pointers; bitwise operators suffice because the cells read are 0
    // or 1.
    struct Op {
        const char* szName;
        void (*fn)(uint8_t*, const uint8_t*, int32_t);
        int32_t (*ref)(int32_t, int32_t);
    } ops[] = {{"xor", ORB::GridBitsXor, [](int32_t a, int32_t b) { return a ^ b; }},
               {"and", ORB::GridBitsAnd, [](int32_t a, int32_t b) { return a & b; }},
               {"or", ORB::GridBitsOr, [](int32_t a, int32_t b) { return a | b; }}};
    // The counts sit on both sides of the 64-bit and 128-bit boundaries. 1089 is 17 * 64 + 1, so
    // seventeen words are followed by a single bit.
    for (const Op& op : ops)
        for (int32_t n : {1, 7, 63, 64, 65, 127, 128, 129, 200, 1089}) {
            SCOPED_TRACE(testing::Message() << op.szName << " n " << n);
            const std::vector<uint8_t> a = RandomCells(TAV::UInt1, uint32_t(n), rng);
            const std::vector<uint8_t> b = RandomCells(TAV::UInt1, uint32_t(n), rng);
            // Both buffers start as copies of a. Any padding bits after cell n therefore keep
            // their old values in expected, and comparing whole buffers shows a write beyond the
            // count.
            std::vector<uint8_t> expected = a, dst = a;
            for (int32_t i = 0; i < n; ++i)
                RefStore(TAV::UInt1, expected, uint32_t(i), op.ref(RefRead(TAV::UInt1, a, uint32_t(i)), RefRead(TAV::UInt1, b, uint32_t(i))));
            // dst is both first operand and destination, and n counts cells, not bytes.
            op.fn(dst.data(), b.data(), n);
            EXPECT_EQ(dst, expected);
        }
}

// Each of the sixteen two-bit operations by truth table, into a third buffer, in place over its
// first operand and with one operand for both: whole words, the last partial word, and the bits
// past the last cell left alone.
TEST(GridRowKernels, BitTableOpsOverOddCounts)
{
    std::mt19937 rng(9);
    // Third writes to a buffer of its own, InPlace writes over the first operand, and OneOperand
    // passes a single pointer as destination and as both operands.
    enum class EShape { Third, InPlace, OneOperand };
    // Bit 2 * a + b of the table is the result for the operand bits a and b. Table 6, binary 0110,
    // is thus xor, 8 is and, 14 is or.
    for (uint32_t uTable = 0; uTable < 16; ++uTable)
        for (EShape shape : {EShape::Third, EShape::InPlace, EShape::OneOperand})
            for (int32_t n : {1, 63, 64, 65, 128, 129, 200, 1089}) {
                SCOPED_TRACE(testing::Message() << "table " << uTable << " shape " << int(shape) << " n " << n);
                const std::vector<uint8_t> a = RandomCells(TAV::UInt1, uint32_t(n), rng);
                // For OneOperand the reference needs b equal to a, so just the table bits 0 and 3
                // can be reached in that shape.
                const std::vector<uint8_t> b = shape == EShape::OneOperand ? a : RandomCells(TAV::UInt1, uint32_t(n), rng);
                // A separate destination starts with random bits rather than zeros, so a cell that
                // the kernel fails to write is likely to show up.
                std::vector<uint8_t> dst = shape == EShape::Third ? RandomCells(TAV::UInt1, uint32_t(n), rng) : a;
                std::vector<uint8_t> expected = dst;
                for (uint32_t i = 0; i < uint32_t(n); ++i) {
                    // a is the high bit of the index: a 1 and b 0 select table bit 2, which is 1
                    // in table 6.
                    const int32_t nBit = 2 * RefRead(TAV::UInt1, a, i) + RefRead(TAV::UInt1, b, i);
                    RefStore(TAV::UInt1, expected, i, int32_t(uTable >> nBit) & 1);
                }
                // The contents of a and dst are equal in the other two shapes; what makes them
                // in-place cases is passing the address of dst. The reference has already been
                // computed from a, which the call does not touch.
                const uint8_t* pA = shape == EShape::Third ? a.data() : dst.data();
                ORB::GridBitsByTable(dst.data(), pA, shape == EShape::OneOperand ? pA : b.data(), uint32_t(n), uTable);
                EXPECT_EQ(dst, expected);
            }
}

// Single cells with results worked out by hand, so they do not depend on the reference lambdas of
// the tests above.
TEST(GridRowKernels, DocumentedCells)
{
    const auto& row = ORB::g_GridRowKernels;
    const auto& un = ORB::g_GridUnaryKernels;
    using TAV::Int16;
    using TAV::Int8;
    using TAV::UInt1;
    struct Case {
        const char* szWhat;
        // d is the packing of the first operand and of the result, s that of the second operand.
        // Both must match the pair index used inside run, since the kernels get untyped pointers.
        TAV::EPacking d, s;
        int32_t a, b;
        // A std::function is needed because the lambdas capture the kernel tables by reference.
        std::function<void(void*, const void*)> run;  // in place
        // The value after narrowing to d. The first case is (100 + 100) * 2 = 400, which is -112
        // in 8 bits; addmul gives 40000, which is -25536 in 16 bits. Mask 256 has a zero low byte,
        // so it paints only if it is tested at its full width, and Int8 -1 is sign-extended before
        // the xor, turning 0x00FF into 0xFF00, or -256.
        int32_t nExpected;
    } cases[] = {
        {"invmul Int8 k 100", Int8, Int8, -100, 2,
         [&](void* d, const void* s) { row.m_InvMul[GridPairIndex(Int8, Int8)](d, s, 1, ORB::GridOp::InvMul(100)); }, -112},
        {"scaled invmul Int16", Int16, Int16, 4, 3,
         [&](void* d, const void* s) { row.m_InvMulScaled[GridPairIndex(Int16, Int16)](d, s, 1, ORB::GridOp::InvMulScaled(10, 1, 4)); }, 4},
        {"scaled invmul into a bit: 1/2 clears", UInt1, UInt1, 0, 1,
         [&](void* d, const void* s) { row.m_InvMulScaled[GridPairIndex(UInt1, UInt1)](d, s, 1, ORB::GridOp::InvMulScaled(1, 1, 2)); }, 0},
        {"mulinv Int16", Int16, Int16, 3, 2,
         [&](void* d, const void* s) { row.m_MulInv[GridPairIndex(Int16, Int16)](d, s, 1, ORB::GridOp::MulInv(10)); }, 24},
        {"addmul wraps", Int16, Int16, 30000, 10000,
         [&](void* d, const void* s) { row.m_AddMul[GridPairIndex(Int16, Int16)](d, s, 1, ORB::GridOp::AddMul::FromScript(1, 100)); }, -25536},
        {"paint under Int16 mask 256", Int8, Int16, 9, 256,
         [&](void* d, const void* s) { row.m_Paint[GridPairIndex(Int8, Int16)](d, s, 1, ORB::GridOp::Paint(5, 100)); }, 5},
        {"lxor Int16 0x00FF with Int8 -1", Int16, Int8, 0x00FF, -1,
         [&](void* d, const void* s) { un.m_Xor[GridPairIndex(Int16, Int8)](d, s, 1, {}); }, -256},
        {"lxor Int8 5 with bit 1", Int8, UInt1, 5, 1,
         [&](void* d, const void* s) { un.m_Xor[GridPairIndex(Int8, UInt1)](d, s, 1, {}); }, 4},
        {"lor Int16 0 with Int8 -3", Int16, Int8, 0, -3,
         [&](void* d, const void* s) { un.m_Or[GridPairIndex(Int16, Int8)](d, s, 1, {}); }, 1},
        {"negate Int8 -128", Int8, Int8, -128, 0,
         [&](void* d, const void*) { un.m_Negate[GridPackingIndex(Int8)](d, 1, {}); }, -128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<uint8_t> a = RefCells(c.d, {c.a}), b = RefCells(c.s, {c.b});
        c.run(a.data(), b.data());
        EXPECT_EQ(RefRead(c.d, a, 0), c.nExpected);
    }
    // The two factors are derived separately: the float one is 7 / 50 = 0.14, while the integer
    // one is 3 and not the 0 that truncating 0.14 would give.
    ORB::GridOp::AddMul rec = ORB::GridOp::AddMul::FromScript(7, 50);
    EXPECT_EQ(rec.m_nK, 3);
    EXPECT_FLOAT_EQ(rec.m_fK, 0.14f);
}

// Side 13: 169 bit cells in 22 bytes; one 16-byte block, then 41 single bits; bits 1..7 of the
// last byte keep their values.
TEST(GridRowKernels, BitXorBlocksAndTail)
{
    std::vector<uint8_t> dst(22), src(22);
    for (size_t i = 0; i < 22; ++i) {
        // The multipliers here and in the next line are odd, so no byte value repeats within a
        // buffer and a shifted or skipped byte changes the result.
        dst[i] = uint8_t(i * 37 + 11);
        src[i] = uint8_t(i * 91 + 5);
    }
    std::vector<uint8_t> expected = dst;
    for (size_t i = 0; i < 21; ++i)
        expected[i] ^= src[i];
    // For byte 21 the patterns give dst 0x14 and src 0x7C. Bit 0 is clear in both, so 0x14 is
    // expected; an xor of the whole byte would leave 0x68.
    expected[21] = uint8_t((dst[21] & 0xFE) | ((dst[21] ^ src[21]) & 1));
    ORB::GridBitsXor(dst.data(), src.data(), 169);
    EXPECT_EQ(dst, expected);
}
