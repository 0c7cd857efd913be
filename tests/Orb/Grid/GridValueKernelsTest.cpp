// Tests of the value kernels: const-minus, select and affine rules, conversions, interpolation and the extremes scans, on reference buffers that show untouched padding.
#include <gtest/gtest.h>

#include <vector>

#include "Orb/Grid/GridValueKernels.h"
#include "support/GridCellBuffers.h"
#include "support/GridKernelChecks.h"

namespace {

using TAV::EPacking;

// Calls the grid kernels straight through their function tables and compares the cells they leave
// behind with values worked out by hand or by a per-cell reference. A table entry is picked by
// GridPackingIndex for one packing or GridPairIndex for two. Buffers come from RefCells or
// RefBuffer, the kernel writes into them, and ReadAll decodes the first n cells to int32_t so that
// packings compare alike. The extremes scans write to a GridMinMaxTracker instead, which is reset
// before a new scan.
std::vector<int32_t> ReadAll(EPacking p, const std::vector<uint8_t>& buf, size_t n)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(TEST::RefRead(p, buf, i));
    return out;
}

}  // namespace

TEST(GridValueKernels, SelectRulesOnBits)
{
    const EPacking b = TAV::UInt1;
    const int nBit = ORB::GridPackingIndex(b);
    // Const-minus computes k − a, and a one-bit cell stores whether the result is non-zero. With k
    // = 0 a set cell gives −1 and stays set; with k = 2 the results are 1 and 2, so both kinds of
    // cell end up set.
    const struct {
        const char* szWhat;
        int32_t k;
        std::vector<int32_t> expected;
    } constMinus[] = {{"k 1 inverts", 1, {0, 1, 0, 0, 1}}, {"k 0 keeps", 0, {1, 0, 1, 1, 0}}, {"k 2 sets", 2, {1, 1, 1, 1, 1}}};
    for (const auto& c : constMinus) {
        SCOPED_TRACE(c.szWhat);
        auto buf = TEST::RefCells(b, {1, 0, 1, 1, 0});
        // Five one-bit cells fill bits 0 to 4 of the first byte, so 0xE0 picks the three bits that
        // belong to no cell. They are saved before the call because the kernel works in place.
        uint8_t uLast = buf[0] & 0xE0;
        ORB::g_GridSelectKernels.m_ConstMinus[nBit](buf.data(), 5, ORB::GridOp::ConstMinus(c.k));
        EXPECT_EQ(ReadAll(b, buf, 5), c.expected);
        EXPECT_EQ(buf[0] & 0xE0, uLast);  // the bits after cell 4 keep their values
    }
    auto buf = TEST::RefCells(b, {1, 0, 1});
    // The cell equal to 0 is replaced by 5, which a one-bit cell can only hold as 1; the set cells
    // do not match and stay.
    ORB::g_GridSelectKernels.m_Replace[nBit](buf.data(), 3, ORB::GridOp::Replace(0, 5, 100));
    EXPECT_EQ(ReadAll(b, buf, 3), (std::vector<int32_t>{1, 1, 1}));
}

TEST(GridValueKernels, AffineAndConversions)
{
    const int nInt8 = ORB::GridPackingIndex(TAV::Int8);
    // The last three members are mul, add and div: (100 × 2 + 1) ÷ 3 = 67. Only the cell with the
    // positive mask value gets that result; the one masked −1 arrives in the output as its source
    // value, 100.
    ORB::GridOp::Affine op{ORB::GridLanes::Zero(), ORB::GridLanes::Zero(), 2, 1, 3};
    auto src = TEST::RefCells(TAV::Int8, {100, 100});
    auto mask = TEST::RefCells(TAV::Int16, {-1, 1});
    auto out = TEST::RefBuffer(TAV::Int8, 2);
    ORB::g_GridSelectKernels.m_AffineMasked3[ORB::GridPairIndex(TAV::Int8, TAV::Int16)](out.data(), src.data(), mask.data(),
                                                                                       2, op);
    EXPECT_EQ(ReadAll(TAV::Int8, out, 2), (std::vector<int32_t>{100, 67}));
    // 100 × 100 ÷ 50 = 200 does not fit Int8 and wraps to 200 − 256 = −56. This kernel overwrites
    // src, so src can't serve as input with its old values afterwards.
    ORB::GridOp::Affine doubling{ORB::GridLanes::Zero(), ORB::GridLanes::Zero(), 100, 0, 50};
    ORB::g_GridConvertKernels.m_AffineDiv[nInt8](src.data(), 2, doubling);
    EXPECT_EQ(ReadAll(TAV::Int8, src, 2), (std::vector<int32_t>{-56, -56}));

    // Narrowing between integers keeps the low byte: 300 − 256 = 44 and −129 + 256 = 127. The pair
    // index names the destination packing first, then the source.
    auto words = TEST::RefCells(TAV::Int16, {300, -129, -1});
    auto bytes = TEST::RefBuffer(TAV::Int8, 3);
    ORB::g_GridConvertKernels.m_Convert[ORB::GridPairIndex(TAV::Int8, TAV::Int16)](bytes.data(), words.data(), 3, {});
    EXPECT_EQ(ReadAll(TAV::Int8, bytes, 3), (std::vector<int32_t>{44, 127, -1}));
    // The byte just past the third cell must keep its fill value, which shows that the kernel
    // writes no further than its count.
    EXPECT_EQ(bytes[3], 0xA5);
    auto halves = TEST::RefBuffer(TAV::Int16, 2);
    // Scaling by 1 ÷ 2 truncates toward zero, so −3 gives −1 rather than −2.
    auto odd = TEST::RefCells(TAV::Int16, {-3, 3});
    ORB::g_GridConvertKernels.m_ConvertScaled[ORB::GridPairIndex(TAV::Int16, TAV::Int16)](halves.data(), odd.data(), 2,
                                                                                         {1, 2});
    EXPECT_EQ(ReadAll(TAV::Int16, halves, 2), (std::vector<int32_t>{-1, 1}));
}

// muldiv, the divided affine form and the scaled conversion against the per-cell reference,
// over the edge cells and random grids of odd sizes: divisors whose reciprocal rounds low (49,
// −98), wrapping products and sums, a zero divisor and INT_MIN ÷ −1.
TEST(GridValueKernels, DividedFormsMatchReference)
{
    using namespace TEST;
    const auto& select = ORB::g_GridSelectKernels;
    const auto& convert = ORB::g_GridConvertKernels;
    const struct {
        int32_t mul, add, div;
    } forms[] = {{150, 0, 100},     {3, 7, 2},          {49, -1, 49}, {1, 0, -98},        {65537, 12345, 641},
                 {INT32_MIN, 0, -1}, {-7, INT32_MAX, 3}, {5, 1, 0},    {1, 0, INT32_MIN}, {-3, 0, 1 << 20}};
    for (const auto& f : forms) {
        SCOPED_TRACE(testing::Message() << "mul " << f.mul << " add " << f.add << " div " << f.div);
        const ORB::GridOp::MulDiv mulDiv(f.mul, f.div, 100);
        // The product is taken before the division. The form's add plays no part here; it enters
        // only in refAffine, between the product and the division: for {3, 7, 2} a cell of 5 gives
        // (15 + 7) ÷ 2 = 11.
        auto refMulDiv = [=](int32_t a) { return RDiv(RMul(a, f.mul), f.div); };
        CheckUnaryKernels(select.m_MulDiv, &select.m_MulDiv3, mulDiv, refMulDiv);
        CheckUnaryKernelsRandom(select.m_MulDiv, &select.m_MulDiv3, mulDiv, refMulDiv);
        const ORB::GridOp::Affine affine{ORB::GridLanes::Zero(), ORB::GridLanes::Zero(), f.mul, f.add, f.div};
        auto refAffine = [=](int32_t a) { return RDiv(RAdd(RMul(a, f.mul), f.add), f.div); };
        CheckUnaryKernels(convert.m_AffineDiv, &select.m_Affine3, affine, refAffine);
        CheckUnaryKernelsRandom(convert.m_AffineDiv, &select.m_Affine3, affine, refAffine);
        // The in-place member of a conversion is the conversion of its source.
        const ORB::GridConvertScale scale{f.mul, f.div};
        // The first argument, the destination's old value, is ignored because a conversion depends
        // on its source cell alone.
        auto refConvert = [=](int32_t, int32_t b) { return RDiv(RMul(b, f.mul), f.div); };
        CheckPairKernels<ORB::GridConvertScale>(convert.m_ConvertScaled, nullptr, scale, refConvert);
        CheckPairKernelsRandom<ORB::GridConvertScale>(convert.m_ConvertScaled, nullptr, scale, refConvert);
    }
}

TEST(GridValueKernels, Interpolate)
{
    // The move is the larger of pct percent of the distance, truncated toward zero, and step, but
    // it stops at the target. From 0 to 10 at 25 %, the share is 2: step 1 leaves 2, step 3 gives
    // 3. From 0 to 3, step 4 stops at 3. A negative step never moves a cell away from its target.
    const struct {
        int32_t current, target, pct, step, expected;
    } cases[] = {
        {0, 10, 25, 1, 2},  {0, 10, 25, 3, 3},   {0, 10, 25, 10, 10}, {0, 10, 100, -9, 10}, {0, 10, 0, 0, 0},
        {0, 10, 0, -2, 0},  {0, 10, 0, 4, 4},    {0, -10, 25, 0, -2}, {0, 7, 50, 0, 3},     {0, -7, 50, 0, -3},
        {0, 3, 0, 4, 3},    {100, -100, 1, 0, 98}, {-20, 20, 99, 0, 19},
    };
    const int nPair = ORB::GridPairIndex(TAV::Int16, TAV::Int16);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target << " pct " << c.pct << " step " << c.step);
        auto cur = TEST::RefCells(TAV::Int16, {c.current});
        auto tgt = TEST::RefCells(TAV::Int16, {c.target});
        ORB::g_GridInterpolateKernels.m_Interpolate[nPair](cur.data(), tgt.data(), 1,
                                                           ORB::GridOp::Interpolate(c.pct, c.step, 100));
        EXPECT_EQ(TEST::RefRead(TAV::Int16, cur, 0), c.expected);
    }
}

TEST(GridValueKernels, ExtremesScans)
{
    const int nInt8 = ORB::GridPackingIndex(TAV::Int8);
    // The lowest and highest values occur twice, so the positions checked below show that the
    // first occurrence wins a tie.
    auto values = TEST::RefCells(TAV::Int8, {5, 3, 3, 9, 9});
    ORB::GridMinMaxTracker t;
    t.Reset();
    ORB::g_GridScanKernels.m_MinMaxPos[nInt8](values.data(), 5, t);
    EXPECT_EQ(t.m_nMin, 3);
    EXPECT_EQ(t.m_nMinPos, 1);
    EXPECT_EQ(t.m_nMax, 9);
    EXPECT_EQ(t.m_nMaxPos, 3);
    // An unselected first cell still advances the counter; a negative mask cell selects.
    auto mask = TEST::RefCells(TAV::Int8, {0, -1, 0, 0, 1});
    t.Reset();
    ORB::g_GridScanKernels.m_MinMaxPosMasked[ORB::GridPairIndex(TAV::Int8, TAV::Int8)](values.data(), mask.data(), 5, t);
    EXPECT_EQ(t.m_nMinPos, 1);
    EXPECT_EQ(t.m_nMaxPos, 4);
    EXPECT_EQ(t.m_nCounter, 5);
    auto none = TEST::RefCells(TAV::Int8, {0, 0, 0, 0, 0});
    t.Reset();
    ORB::g_GridScanKernels.m_MinMaxMasked[ORB::GridPairIndex(TAV::Int8, TAV::Int8)](values.data(), none.data(), 5, t);
    // With nothing selected the tracker keeps its reset values, leaving the minimum above the
    // maximum. A caller can recognise an empty selection by that.
    EXPECT_EQ(t.m_nMin, INT32_MAX);
    EXPECT_EQ(t.m_nMax, INT32_MIN);
    // Lanes whose mask value is at or below 2^-23 are skipped.
    t.Reset();
    // The second lane's mask, 1e-7, lies just below 2^-23 (about 1.19e-7), so its 8 must not
    // become the maximum. The fourth lane has mask 0, which leaves −4 and 1 as the extremes.
    t.AddMasked4(ORB::GridLanes::Set(-4.0f, 8.0f, 1.0f, 2.0f), ORB::GridLanes::Set(1.0f, 1e-7f, 1.0f, 0.0f));
    EXPECT_EQ(t.LaneMin(), -4.0f);
    EXPECT_EQ(t.LaneMax(), 1.0f);
}
