// The row kernels (lnot, fill, paint, the offset products, addmul) and the logic and negate kernels for the bit and integer packings.
#include "Orb/Grid/GridKernels_Local.h"

namespace ORB {
namespace GridScalarFunctors {

using namespace GridKernelsLocal;

// Defines per-cell rules and lets templates turn each into tables of kernels by packing. A rule is
// a stateless struct: Rec names its parameter record, Apply or Product computes one cell in 32-bit
// integers, and Words, where present, handles many packed bits at once. The logic rules use Words
// when both grids hold bits and go cell by cell otherwise. The two tables at the end collect the
// function pointers for callers elsewhere.
struct Not {
    using Rec = GridNoRecord;
    static int32_t Apply(int32_t a, const Rec&) { return a == 0; }
};
struct Fill {
    using Rec = GridOp::Paint;
    // The rules marked kRing have results whose low bits depend only on the low bits of the
    // operands. Not, Paint, Or and And lack the mark: they test a whole cell against 0, and 256
    // cut to 8 bits would turn from set to zero.
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t, const Rec& r) { return r.m_nValue; }
};
// b is the mask cell.
struct Paint {
    using Rec = GridOp::Paint;
    static int32_t Apply(int32_t a, int32_t m, const Rec& r) { return m != 0 ? r.m_nValue : a; }
};
// With k = 10, a = 3 and b = 4 this gives 7 × 4 = 28; MulInv offsets the second operand instead
// and gives 6 × 3 = 18.
struct InvMul {
    using Rec = GridOp::InvMul;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, int32_t b, const Rec& r) { return WMul(WSub(r.m_nK, a), b); }
};
#if defined(__SSE2__)
// (k − x) × y × num in 32-bit lanes.
[[gnu::always_inline]] inline void OffsetProducts8(__m128i x, __m128i y, const ScaledLaneConsts& c, __m128i& lo,
                                                   __m128i& hi)
{
    __m128i xl, xh, yl, yh;
    // Widening comes before the subtraction because k − x can leave the 16-bit range: 30000 −
    // (−10000) is 40000.
    Widen8(x, xl, xh);
    Widen8(y, yl, yh);
    lo = MulLow32(MulLow32(_mm_sub_epi32(c.m_K, xl), yl), c.m_Num);
    hi = MulLow32(MulLow32(_mm_sub_epi32(c.m_K, xh), yh), c.m_Num);
}
#endif
// (k − x) × y × num ÷ den, x the first operand (InvMulScaled) or the second (MulInvScaled).
template <class RecT, bool bOffsetSecond>
struct OffsetScaledBy : ScaledBy<OffsetScaledBy<RecT, bOffsetSecond>> {
    using Rec = RecT;
    // Stops before the division by den. With k = 10, a = 3, b = 4 and num = 3 it gives 84, or 54
    // with bOffsetSecond. Products8 has to match it lane by lane, or the result would depend on
    // which path a cell takes.
    static int32_t Product(int32_t a, int32_t b, const Rec& r)
    {
        if constexpr (bOffsetSecond)
            return WMul(WMul(WSub(r.m_nK, b), a), r.m_nNum);
        else
            return WMul(WMul(WSub(r.m_nK, a), b), r.m_nNum);
    }
#if defined(__SSE2__)
    template <bool>
    [[gnu::always_inline]] static void Products8(__m128i a, __m128i b, const ScaledLaneConsts& c, __m128i& lo, __m128i& hi)
    {
        if constexpr (bOffsetSecond)
            OffsetProducts8(b, a, c, lo, hi);
        else
            OffsetProducts8(a, b, c, lo, hi);
    }
#endif
};
using InvMulScaled = OffsetScaledBy<GridOp::InvMulScaled, false>;
using MulInvScaled = OffsetScaledBy<GridOp::MulInvScaled, true>;
struct MulInv {
    using Rec = GridOp::MulInv;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, int32_t b, const Rec& r) { return WMul(WSub(r.m_nK, b), a); }
};
struct AddMul {
    using Rec = GridOp::AddMul;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, int32_t b, const Rec& r) { return WAdd(a, WMul(b, r.m_nK)); }
};
// Works on bits, not truth values: integer cells 5 and 1 give 4, where Or and And give 1.
struct Xor {
    using Rec = GridNoRecord;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return a ^ b; }
    template <class W>
    static W Words(W a, W b) { return a ^ b; }
};
struct Or {
    using Rec = GridNoRecord;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return (a != 0) | (b != 0); }
    template <class W>
    static W Words(W a, W b) { return a | b; }
};
struct And {
    using Rec = GridNoRecord;
    // Comparing with 0 first matters for integers: 2 and 1 are both set and give 1, though 2 & 1
    // is 0. In a bit grid a cell is a single bit, so Words can use the plain operator.
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return (a != 0) & (b != 0); }
    template <class W>
    static W Words(W a, W b) { return a & b; }
};
struct Negate {
    using Rec = GridNoRecord;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, const Rec&) { return WSub(0, a); }
};

}  // namespace GridScalarFunctors

namespace {
namespace F = GridScalarFunctors;
using namespace GridKernelsLocal;

// Whole 64-bit words, then the last partial word with the bits past cell n-1 kept.
template <class Op>
void BitsWordOp(uint8_t* pDst, const uint8_t* pSrc, int32_t n)
{
    // A negative n would turn into a huge count in the cast.
    if (n > 0)
        BitWords(pDst, pDst, pSrc, uint32_t(n), [](auto a, auto b) { return Op::Words(a, b); });
}

// Two bit grids in place take the block path; every other pair the element loop.
template <class Op, TAV::EPacking D, TAV::EPacking S>
void LogicKernel(void* pDst, const void* pSrc, int32_t n, const GridNoRecord& rec)
{
    if constexpr (D == TAV::UInt1 && S == TAV::UInt1)
        BitsWordOp<Op>(static_cast<uint8_t*>(pDst), static_cast<const uint8_t*>(pSrc), n);
    else
        PairKernel<Op, D, S>(pDst, pSrc, n, rec);
}
template <class Op, size_t... I>
constexpr std::array<GridPairFn<GridNoRecord>, 9> LogicPairs(std::index_sequence<I...>)
{
    // The destination selects the row and the source the column: I = 5 is kOrder[1] from
    // kOrder[2]. Lookups must use the same order.
    return {&LogicKernel<Op, kOrder[I / 3], kOrder[I % 3]>...};
}
template <class Op>
constexpr auto LogicPairs() { return LogicPairs<Op>(std::make_index_sequence<9>()); }

}  // namespace

void GridBitsXor(uint8_t* pDst, const uint8_t* pSrc, int32_t n) { BitsWordOp<F::Xor>(pDst, pSrc, n); }
void GridBitsAnd(uint8_t* pDst, const uint8_t* pSrc, int32_t n) { BitsWordOp<F::And>(pDst, pSrc, n); }
void GridBitsOr(uint8_t* pDst, const uint8_t* pSrc, int32_t n) { BitsWordOp<F::Or>(pDst, pSrc, n); }

// Applies one of the 16 functions of two bits, chosen by the low four bits of uTable. The switch
// runs once per call, so the word loop itself holds no choice.
void GridBitsByTable(uint8_t* pDst, const uint8_t* pA, const uint8_t* pB, uint32_t n, uint32_t uTable)
{
    auto run = [&](auto f) { BitWords(pDst, pA, pB, n, f); };
    // Cases by the results for (a, b) = (1, 1), (1, 0), (0, 1), (0, 0), highest bit first.
    switch (uTable & 15) {
    case 0x0: run([](auto a, auto) { return a & ~a; }); break;
    case 0x1: run([](auto a, auto b) { return ~(a | b); }); break;
    case 0x2: run([](auto a, auto b) { return ~a & b; }); break;
    case 0x3: run([](auto a, auto) { return ~a; }); break;
    case 0x4: run([](auto a, auto b) { return a & ~b; }); break;
    case 0x5: run([](auto, auto b) { return ~b; }); break;
    // 0x6 is binary 0110, true for (1, 0) and (0, 1) alone, which is xor.
    case 0x6: run([](auto a, auto b) { return a ^ b; }); break;
    case 0x7: run([](auto a, auto b) { return ~(a & b); }); break;
    case 0x8: run([](auto a, auto b) { return a & b; }); break;
    case 0x9: run([](auto a, auto b) { return ~(a ^ b); }); break;
    case 0xA: run([](auto, auto b) { return b; }); break;
    case 0xB: run([](auto a, auto b) { return ~a | b; }); break;
    case 0xC: run([](auto a, auto) { return a; }); break;
    case 0xD: run([](auto a, auto b) { return a | ~b; }); break;
    case 0xE: run([](auto a, auto b) { return a | b; }); break;
    default: run([](auto a, auto) { return a | ~a; }); break;
    }
}

// Filled by position, so the order here must follow the members of GridRowKernels.
const GridRowKernels g_GridRowKernels = {
    Unaries<F::Not>(), Unaries2<F::Not>(),
    Unaries<F::Fill>(),
    Pairs<F::Paint>(), Triples<F::Paint>(),
    Pairs<F::InvMul>(), Triples<F::InvMul>(),
    Pairs<F::InvMulScaled>(), Triples<F::InvMulScaled>(),
    Pairs<F::MulInv>(), Triples<F::MulInv>(),
    Pairs<F::MulInvScaled>(), Triples<F::MulInvScaled>(),
    Pairs<F::AddMul>(),
};

// LogicPairs replaces Pairs for the three logic rules to bring in the word path for two bit grids.
const GridUnaryKernels g_GridUnaryKernels = {
    LogicPairs<F::Xor>(), Triples<F::Xor>(),
    LogicPairs<F::Or>(), Triples<F::Or>(),
    LogicPairs<F::And>(), Triples<F::And>(),
    Unaries<F::Negate>(), Unaries2<F::Negate>(),
};

}  // namespace ORB
