// The 174 integer operation kernels: plain, scaled and scalar add, sub, mul, div and reversed subtraction for the bit and integer packings.
#include "Orb/Grid/GridKernels_Local.h"

namespace ORB {
namespace GridScalarFunctors {

using namespace GridKernelsLocal;

// Every product is formed in full at 32 bits before the single division.
struct DivScaled {
    using Rec = GridOp::DivScaled;
    static int32_t Apply(int32_t a, int32_t b, const Rec& r) { return WDiv(WMul(a, r.m_nNum), WMul(b, r.m_nDen)); }
    using Prep = NoPrep;
    static Prep Prepare(const Rec&) { return {}; }
    static void Block(int32_t* out, const int32_t* a, const int32_t* b, const Rec& r, const Prep&)
    {
        int32_t x[16], y[16];
        std::memcpy(x, a, sizeof x);
        std::memcpy(y, b, sizeof y);
        for (uint32_t k = 0; k < 16; ++k) {
            x[k] = WMul(x[k], r.m_nNum);
            y[k] = WMul(y[k], r.m_nDen);
        }
        DivideCells16(out, x, y);
    }
};
#if defined(__SSE2__)
// Sums and differences of 16-bit cells times a numerator of at most 15 bits: a × num ± b × num,
// two 16-bit products added in one instruction, which stays far inside int32, so the result is
// the product itself. Other numerators go through 32-bit lanes.
inline bool ShortPair(int32_t nNum, int32_t nSign, __m128i& pair)
{
    if (nNum < -32767 || nNum > 32767)
        return false;
    pair = _mm_set1_epi32(int32_t((uint32_t(nSign * nNum) << 16) | (uint32_t(nNum) & 0xFFFF)));
    return true;
}
template <bool bShort, class Combine>
[[gnu::always_inline]] inline void PairProducts8(__m128i a, __m128i b, const ScaledLaneConsts& c, __m128i& lo,
                                                 __m128i& hi, Combine combine)
{
    if constexpr (bShort) {
        lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), c.m_Pair);
        hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c.m_Pair);
    } else {
        __m128i al, ah, bl, bh;
        Widen8(a, al, ah);
        Widen8(b, bl, bh);
        lo = MulLow32(combine(al, bl), c.m_Num);
        hi = MulLow32(combine(ah, bh), c.m_Num);
    }
}
#endif

// (a − b) × num ÷ den, or (a + b) × num ÷ den.
template <class RecT, bool bAdd>
struct SumScaled : ScaledBy<SumScaled<RecT, bAdd>> {
    using Rec = RecT;
    static int32_t Product(int32_t a, int32_t b, const Rec& r) { return WMul(bAdd ? WAdd(a, b) : WSub(a, b), r.m_nNum); }
#if defined(__SSE2__)
    static bool Short(const Rec& r, __m128i& pair) { return ShortPair(r.m_nNum, bAdd ? 1 : -1, pair); }
    template <bool bShort>
    [[gnu::always_inline]] static void Products8(__m128i a, __m128i b, const ScaledLaneConsts& c, __m128i& lo, __m128i& hi)
    {
        PairProducts8<bShort>(a, b, c, lo, hi,
                              [](__m128i x, __m128i y) { return bAdd ? _mm_add_epi32(x, y) : _mm_sub_epi32(x, y); });
    }
#endif
};
using SubScaled = SumScaled<GridOp::SubScaled, false>;
using AddScaled = SumScaled<GridOp::AddScaled, true>;
struct MulScaled : ScaledBy<MulScaled> {
    using Rec = GridOp::MulScaled;
    static int32_t Product(int32_t a, int32_t b, const Rec& r) { return WMul(WMul(a, b), r.m_nNum); }
#if defined(__SSE2__)
    template <bool>
    [[gnu::always_inline]] static void Products8(__m128i a, __m128i b, const ScaledLaneConsts& c, __m128i& lo, __m128i& hi)
    {
        ExactProducts8(a, b, lo, hi);
        lo = MulLow32(lo, c.m_Num);
        hi = MulLow32(hi, c.m_Num);
    }
#endif
};
struct Div {
    using Rec = GridOp::Div;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return WDiv(a, b); }
    using Prep = NoPrep;
    static Prep Prepare(const Rec&) { return {}; }
    static void Block(int32_t* out, const int32_t* a, const int32_t* b, const Rec&, const Prep&)
    {
        DivideCells16(out, a, b);
    }
};
// The wrapping ring operations of two cells: op(a, b).
template <class RecT, int32_t (*Op)(int32_t, int32_t)>
struct RingPair {
    using Rec = RecT;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return Op(a, b); }
};
using Sub = RingPair<GridOp::Sub, WSub>;
using Add = RingPair<GridOp::Add, WAdd>;
using Mul = RingPair<GridOp::Mul, WMul>;
// The wrapping ring operations of a cell and the record's value: op(k, a), or op(a, k).
template <class RecT, int32_t (*Op)(int32_t, int32_t), bool bValueFirst>
struct RingWithValue {
    using Rec = RecT;
    static constexpr bool kRing = true;
    static int32_t Apply(int32_t a, const Rec& r) { return bValueFirst ? Op(r.m_nK, a) : Op(a, r.m_nK); }
};
using ValueSub = RingWithValue<GridOp::ValueSub, WSub, true>;
struct DivValue {
    using Rec = GridOp::DivValue;
    static int32_t Apply(int32_t a, const Rec& r) { return WDiv(a, r.m_nK); }
    static DividedForm Divided(const Rec& r) { return {1, 0, r.m_nK}; }
    using Prep = InvariantDivisor;
    static Prep Prepare(const Rec& r) { return InvariantDivisor(r.m_nK); }
    static void Block(int32_t* out, const int32_t* a, const Rec&, const Prep& div)
    {
        std::memcpy(out, a, 16 * sizeof(int32_t));
        div.Divide16(out);
    }
};
using SubValue = RingWithValue<GridOp::SubValue, WSub, false>;
using AddValue = RingWithValue<GridOp::AddValue, WAdd, true>;
using MulValue = RingWithValue<GridOp::MulValue, WMul, true>;

}  // namespace GridScalarFunctors

namespace {
namespace F = GridScalarFunctors;
using namespace GridKernelsLocal;
}  // namespace

const GridIntOpSet g_GridIntOpSet = {
    Pairs<F::DivScaled>(), Triples<F::DivScaled>(),
    Pairs<F::SubScaled>(), Triples<F::SubScaled>(),
    Pairs<F::AddScaled>(), Triples<F::AddScaled>(),
    Pairs<F::MulScaled>(), Triples<F::MulScaled>(),
    Pairs<F::Div>(), Triples<F::Div>(),
    Pairs<F::Sub>(), Triples<F::Sub>(),
    Pairs<F::Add>(), Triples<F::Add>(),
    Pairs<F::Mul>(), Triples<F::Mul>(),
    Unaries<F::ValueSub>(), Unaries2<F::ValueSub>(),
    Unaries<F::DivValue>(), Unaries2<F::DivValue>(),
    Unaries<F::SubValue>(), Unaries2<F::SubValue>(),
    Unaries<F::AddValue>(), Unaries2<F::AddValue>(),
    Unaries<F::MulValue>(), Unaries2<F::MulValue>(),
};
static_assert(sizeof(GridIntOpSet) == 174 * sizeof(void*), "the integer operation set has 174 members");

}  // namespace ORB
