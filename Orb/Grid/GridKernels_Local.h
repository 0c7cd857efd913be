// The kernel templates behind the grid element kernels: cell read and store traits per packing, the element loop and the integer operations; included only by the files that instantiate the kernel tables.
#pragma once
#include <emmintrin.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "Orb/Grid/GridKernels.h"

namespace ORB {
namespace GridKernelsLocal {

using TAV::EPacking;

inline int32_t WAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
// Truncating division that never traps: a zero divisor gives 0 and −2147483648 ÷ −1 gives
// −2147483648 (wrapped), as in the script VM. It sits in the inner loop of every divide kernel,
// so the guard is arithmetic, not a branch: the divisor 0 becomes 1 and the result is masked
// to 0; INT_MIN ÷ −1 is computed as (INT_MIN + 1) ÷ −1 + 1, which wraps to INT_MIN.
inline int32_t WDiv(int32_t a, int32_t b)
{
    int32_t nOverflow = int32_t(a == INT32_MIN) & int32_t(b == -1);
    int32_t nZero = int32_t(b == 0);
    int32_t q = (a + nOverflow) / (b + nZero);
    return WAdd(q, nOverflow) & (nZero - 1);
}

// Reading cell i as int32 and storing int32 results, per packing.
template <EPacking P>
struct Cells;
template <>
struct Cells<TAV::UInt1> {
    static int32_t Read(const void* p, uint32_t i) { return GetBitCell(i, p); }
    // The rotating one-byte mask: 1 for cell 0, rotated left after every cell, so no per-cell
    // shift by i & 7 is needed.
    struct Writer {
        uint8_t* m_p;
        uint8_t m_uMask = 1;
        void Put(uint32_t i, int32_t v)
        {
            uint8_t& b = m_p[i >> 3];
            b = uint8_t((b & ~m_uMask) | (m_uMask & -uint8_t(v != 0)));
            m_uMask = uint8_t((m_uMask << 1) | (m_uMask >> 7));
        }
    };
};
template <>
struct Cells<TAV::Int8> {
    static int32_t Read(const void* p, uint32_t i) { return static_cast<const int8_t*>(p)[i]; }
    struct Writer {
        uint8_t* m_p;
        void Put(uint32_t i, int32_t v) { m_p[i] = uint8_t(v); }
    };
};
template <>
struct Cells<TAV::Int16> {
    static int32_t Read(const void* p, uint32_t i)
    {
        int16_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(p) + 2 * size_t(i), 2);
        return v;
    }
    struct Writer {
        uint8_t* m_p;
        void Put(uint32_t i, int32_t v)
        {
            int16_t s = int16_t(uint16_t(v));
            std::memcpy(m_p + 2 * size_t(i), &s, 2);
        }
    };
};

// The element loop: cells 0..n-1 in order, each result stored by D.
template <EPacking D, class F>
inline void ForEachCell(void* pDst, int32_t n, F f)
{
    if (n <= 0)
        return;
    typename Cells<D>::Writer w{static_cast<uint8_t*>(pDst)};
    for (uint32_t i = 0; i < uint32_t(n); ++i)
        w.Put(i, f(i));
}

// Truncating division by a divisor fixed for a whole kernel call, as WDiv divides: a multiply
// by a magic number and a shift (the divisor's sign folded in), four lanes at a time.
class InvariantDivisor {
public:
    explicit InvariantDivisor(int32_t nDivisor);
    int32_t Divide(int32_t x) const
    {
        switch (m_nMode) {
        case kZero: return 0;
        case kOne: return x;
        case kMinusOne: return WSub(0, x);
        case kPowerOfTwo: {
            // Negative dividends are biased by 2^k − 1 so that the shift truncates toward zero.
            const int32_t q = WAdd(x, int32_t(uint32_t(x >> 31) >> (32 - m_nShift))) >> m_nShift;
            return m_nAddSign < 0 ? WSub(0, q) : q;
        }
        }
        int32_t q = int32_t((int64_t(m_nMagic) * x) >> 32);
        q = WAdd(q, WMul(m_nAddSign, x));
        q >>= m_nShift;
        return WAdd(q, int32_t(uint32_t(q) >> 31));
    }
    // p[0..15] divided in place; inlined into the kernel loops, where the mode's branch is
    // taken the same way for every block.
    [[gnu::always_inline]] void Divide16(int32_t* p) const;

private:
    enum { kZero, kOne, kMinusOne, kPowerOfTwo, kMagic };
    int32_t m_nMode = kZero;
    int32_t m_nMagic = 0;
    int32_t m_nShift = 0;
    // Magic: +1 adds the dividend after the high product, −1 subtracts it. Power of two: −1 for
    // a negative divisor.
    int32_t m_nAddSign = 0;
};


// The high 32 bits of the signed 64-bit products of four lane pairs: the unsigned products of
// the even and odd lanes, corrected for negative operands.
inline __m128i MulHighSigned(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    __m128i hi = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    hi = _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(a, 31), b));
    return _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(b, 31), a));
}

[[gnu::always_inline]] inline void InvariantDivisor::Divide16(int32_t* p) const
{
    if (m_nMode == kPowerOfTwo) {
        const __m128i shift = _mm_cvtsi32_si128(m_nShift), back = _mm_cvtsi32_si128(32 - m_nShift);
        for (uint32_t k = 0; k < 16; k += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            __m128i q = _mm_sra_epi32(_mm_add_epi32(x, _mm_srl_epi32(_mm_srai_epi32(x, 31), back)), shift);
            if (m_nAddSign < 0)
                q = _mm_sub_epi32(_mm_setzero_si128(), q);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), q);
        }
        return;
    }
    if (m_nMode != kMagic) {
        for (uint32_t k = 0; k < 16; ++k)
            p[k] = Divide(p[k]);
        return;
    }
    const __m128i magic = _mm_set1_epi32(m_nMagic);
    const __m128i shift = _mm_cvtsi32_si128(m_nShift);
    for (uint32_t k = 0; k < 16; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        __m128i q = MulHighSigned(x, magic);
        if (m_nAddSign > 0)
            q = _mm_add_epi32(q, x);
        else if (m_nAddSign < 0)
            q = _mm_sub_epi32(q, x);
        q = _mm_sra_epi32(q, shift);
        q = _mm_add_epi32(q, _mm_srli_epi32(q, 31));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), q);
    }
}

// r[k] = WDiv(a[k], b[k]) for 16 cells. Through double precision: the truncated quotient of
// two int32 values converted exactly is the integer quotient (the exact quotient's distance to
// the next integer is at least 1 / |b|, far above the rounding error).
[[gnu::always_inline]] inline void DivideCells16(int32_t* r, const int32_t* a, const int32_t* b)
{
    const __m128i nMin = _mm_set1_epi32(INT32_MIN), nMinusOne = _mm_set1_epi32(-1), nZero = _mm_setzero_si128();
    for (uint32_t k = 0; k < 16; k += 4) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        // The guards of WDiv as lane masks: INT_MIN ÷ −1 is taken as (INT_MIN + 1) ÷ −1 + 1, a zero
        // divisor as 1 with the quotient cleared.
        const __m128i overflow = _mm_and_si128(_mm_cmpeq_epi32(va, nMin), _mm_cmpeq_epi32(vb, nMinusOne));
        const __m128i zero = _mm_cmpeq_epi32(vb, nZero);
        va = _mm_sub_epi32(va, overflow);
        vb = _mm_sub_epi32(vb, zero);
        const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(va), _mm_cvtepi32_pd(vb));
        const __m128d hi =
            _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(va, 0xEE)), _mm_cvtepi32_pd(_mm_shuffle_epi32(vb, 0xEE)));
        __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
        q = _mm_sub_epi32(q, overflow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), _mm_andnot_si128(zero, q));
    }
}

// Unsigned cells of the integer packings, for operations computed in the destination's width.
template <EPacking P>
using NarrowCell = std::conditional_t<P == TAV::Int8, uint8_t, uint16_t>;

// Blocks of 16 cells as int32 (i a multiple of 16): loaded sign-extended (bits as 0 or 1) and
// stored by packing. Fixed-length loops over local arrays, so the compiler turns them into
// vector code without having to prove that the grid buffers do not overlap.
template <EPacking P>
inline void Load16(const void* p, uint32_t i, int32_t* out)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if constexpr (P == TAV::UInt1) {
        const uint32_t uBits = uint32_t(b[i >> 3]) | (uint32_t(b[(i >> 3) + 1]) << 8);
        for (uint32_t k = 0; k < 16; ++k)
            out[k] = int32_t((uBits & (1u << k)) != 0);
    } else if constexpr (P == TAV::Int8) {
        int8_t t[16];
        std::memcpy(t, b + i, sizeof t);
        for (uint32_t k = 0; k < 16; ++k)
            out[k] = t[k];
    } else {
        int16_t t[16];
        std::memcpy(t, b + 2 * size_t(i), sizeof t);
        for (uint32_t k = 0; k < 16; ++k)
            out[k] = t[k];
    }
}
template <EPacking P>
inline void Store16(void* p, uint32_t i, const int32_t* v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    if constexpr (P == TAV::UInt1) {
        uint32_t uBits = 0;
        for (uint32_t k = 0; k < 16; ++k)
            uBits |= uint32_t(v[k] != 0) << k;
        b[i >> 3] = uint8_t(uBits);
        b[(i >> 3) + 1] = uint8_t(uBits >> 8);
    } else if constexpr (P == TAV::Int8) {
        uint8_t t[16];
        for (uint32_t k = 0; k < 16; ++k)
            t[k] = uint8_t(uint32_t(v[k]));
        std::memcpy(b + i, t, sizeof t);
    } else {
        uint16_t t[16];
        for (uint32_t k = 0; k < 16; ++k)
            t[k] = uint16_t(uint32_t(v[k]));
        std::memcpy(b + 2 * size_t(i), t, sizeof t);
    }
}

// Two 64-bit words in one vector register: the bitwise operators work on it as on uint64_t.
using BitPair = uint64_t __attribute__((vector_size(16)));

// Bit cells 64 at a time: f maps words of the operands to the result word (f takes uint64_t
// and BitPair alike), 512 bits per step, then 128 and 64. The last partial word keeps the
// destination's bits past cell n-1.
template <class F>
inline void BitWords(uint8_t* pDst, const uint8_t* pA, const uint8_t* pB, uint32_t n, F f)
{
    const uint32_t uWords = n / 64;
    uint32_t w = 0;
    // 64 bytes a step, as four independent register pairs: fewer loop steps per byte, and the
    // loads of one pair overlap the operation of the previous one.
    auto pair = [&](size_t uAt) {
        BitPair a, b;
        std::memcpy(&a, pA + uAt, 16);
        std::memcpy(&b, pB + uAt, 16);
        return f(a, b);
    };
    for (; w + 8 <= uWords; w += 8) {
        const size_t uAt = 8 * size_t(w);
        const BitPair r0 = pair(uAt), r1 = pair(uAt + 16), r2 = pair(uAt + 32), r3 = pair(uAt + 48);
        std::memcpy(pDst + uAt, &r0, 16);
        std::memcpy(pDst + uAt + 16, &r1, 16);
        std::memcpy(pDst + uAt + 32, &r2, 16);
        std::memcpy(pDst + uAt + 48, &r3, 16);
    }
    for (; w + 2 <= uWords; w += 2) {
        BitPair a, b;
        std::memcpy(&a, pA + 8 * size_t(w), 16);
        std::memcpy(&b, pB + 8 * size_t(w), 16);
        const BitPair r = f(a, b);
        std::memcpy(pDst + 8 * size_t(w), &r, 16);
    }
    for (; w < uWords; ++w) {
        uint64_t a, b;
        std::memcpy(&a, pA + 8 * size_t(w), 8);
        std::memcpy(&b, pB + 8 * size_t(w), 8);
        const uint64_t r = f(a, b);
        std::memcpy(pDst + 8 * size_t(w), &r, 8);
    }
    const uint32_t uRest = n % 64;
    if (uRest == 0)
        return;
    const size_t uAt = 8 * size_t(uWords), uBytes = (uRest + 7) / 8;
    uint64_t a = 0, b = 0, d = 0;
    std::memcpy(&a, pA + uAt, uBytes);
    std::memcpy(&b, pB + uAt, uBytes);
    std::memcpy(&d, pDst + uAt, uBytes);
    const uint64_t uMask = (uint64_t(1) << uRest) - 1;
    const uint64_t r = (d & ~uMask) | (f(a, b) & uMask);
    std::memcpy(pDst + uAt, &r, uBytes);
}

// The truth table of a two-bit operation for GridBitsByTable: bit 2a + b holds op(a, b).
template <class F>
inline uint32_t BitTruthTable(F op)
{
    return uint32_t(op(0, 0) != 0) | uint32_t(op(0, 1) != 0) << 1 | uint32_t(op(1, 0) != 0) << 2 |
           uint32_t(op(1, 1) != 0) << 3;
}

// Before a loop over the cells of one block whose destination is either an operand itself or
// overlaps none: no iteration reads what another writes, so g++ vectorises it without checking
// the pointers first (which its cheap cost model at -O2 would not do). clang checks them itself
// and needs no word (a forced request warns under the sanitizers, which keep it scalar).
#if defined(__GNUC__) && !defined(__clang__)
#define GRID_INDEPENDENT_CELLS _Pragma("GCC ivdep")
#else
#define GRID_INDEPENDENT_CELLS
#endif

// Source cells read for an operation in the destination's width U: Int8 sign-extended, Int16
// cut to its low byte when U is a byte.
template <EPacking P>
using SourceCell = std::conditional_t<P == TAV::Int8, int8_t, uint16_t>;

// Operations state what their fast forms may assume:
// - kRing: the result's low w bits depend only on the operands' low w bits (sums, differences,
//   products, xor), so Int8/Int16 cells are computed in the destination's own width;
// - Prep and Block: work formed once per call (a divisor) and a 16-cell form of Apply.
template <class Op>
constexpr bool IsRing()
{
    if constexpr (requires { Op::kRing; })
        return Op::kRing;
    else
        return false;
}
struct NoPrep {};
template <class Op>
inline auto Prepare(const typename Op::Rec& rec)
{
    if constexpr (requires { typename Op::Prep; })
        return Op::Prepare(rec);
    else
        return NoPrep{};
}
template <class Op, class Prep>
[[gnu::always_inline]] inline void Block2(int32_t* r, const int32_t* a, const int32_t* b, const typename Op::Rec& rec, const Prep& prep)
{
    if constexpr (requires { typename Op::Prep; })
        Op::Block(r, a, b, rec, prep);
    else
        for (uint32_t k = 0; k < 16; ++k)
            r[k] = Op::Apply(a[k], b[k], rec);
}
template <class Op, class Prep>
[[gnu::always_inline]] inline void Block1(int32_t* r, const int32_t* a, const typename Op::Rec& rec, const Prep& prep)
{
    if constexpr (requires { typename Op::Prep; })
        Op::Block(r, a, rec, prep);
    else
        for (uint32_t k = 0; k < 16; ++k)
            r[k] = Op::Apply(a[k], rec);
}

// One-operand forms (cell × mul + add) ÷ div, mul, add and div fixed for the call; operations
// that state theirs (Op::Divided) take DividedLanes on Int8/Int16 cells.
struct DividedForm {
    int32_t m_nMul;
    int32_t m_nAdd;
    int32_t m_nDiv;
};

// The scaled forms divide by the record's denominator, the same for every cell.
template <class F>
struct ScaledBy {
    template <class Rec>
    static int32_t Apply(int32_t a, int32_t b, const Rec& r) { return WDiv(F::Product(a, b, r), r.m_nDen); }
    using Prep = InvariantDivisor;
    template <class Rec>
    static Prep Prepare(const Rec& r) { return InvariantDivisor(r.m_nDen); }
    template <class Rec>
    [[gnu::always_inline]] static void Block(int32_t* out, const int32_t* a, const int32_t* b, const Rec& r,
                                             const Prep& div)
    {
        // Into a local array first: the compiler knows it overlaps nothing, so the products
        // become vector code.
        int32_t x[16], y[16];
        std::memcpy(x, a, sizeof x);
        std::memcpy(y, b, sizeof y);
        for (uint32_t k = 0; k < 16; ++k)
            x[k] = F::Product(x[k], y[k], r);
        div.Divide16(x);
        std::memcpy(out, x, sizeof x);
    }
#if defined(__SSE2__)
    // The wrapped int32 products of eight lanes (F::Products8), each divided by the denominator.
    template <bool bShort>
    [[gnu::always_inline]] static void Lanes8(__m128i a, __m128i b, const auto& c, __m128i& lo, __m128i& hi)
    {
        F::template Products8<bShort>(a, b, c, lo, hi);
        lo = c.m_Div.Divide(lo);
        hi = c.m_Div.Divide(hi);
    }
#endif
};

#if defined(__SSE2__)
// Eight Int8/Int16 cells in the 16-bit lanes of one register, sign-extended; stored back as the
// low bits of two registers of four int32 results each.
template <EPacking P>
[[gnu::always_inline]] inline __m128i Load8(const void* p, uint32_t i)
{
    if constexpr (P == TAV::Int8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(static_cast<const int8_t*>(p) + i));
        return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const int16_t*>(p) + i));
    }
}
template <EPacking P>
[[gnu::always_inline]] inline void Store8(void* p, uint32_t i, __m128i lo, __m128i hi)
{
    if constexpr (P == TAV::Int8) {
        // Low bytes as 0..255, which both packs keep unchanged.
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i w = _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<int8_t*>(p) + i), _mm_packus_epi16(w, w));
    } else {
        // Low halves sign-extended, so the saturating pack keeps them as they are.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<int16_t*>(p) + i), _mm_packs_epi32(lo, hi));
    }
}
// The eight 16-bit lanes as two registers of four int32.
[[gnu::always_inline]] inline void Widen8(__m128i v, __m128i& lo, __m128i& hi)
{
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}
// The exact int32 products of eight 16-bit lane pairs.
[[gnu::always_inline]] inline void ExactProducts8(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
{
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}
// The low 32 bits of four lane products (signed or not, they agree).
[[gnu::always_inline]] inline __m128i MulLow32(__m128i x, __m128i y)
{
    const __m128i even = _mm_mul_epu32(x, y);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(y, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Truncating division of four int32 lanes by a divisor fixed for the call, exactly as WDiv:
// one multiply in double precision by R = (1 ÷ d)(1 + 2^−50), truncated. The product is x ÷ d
// times (1 + e) with 2^−51 < e < 2^−48.9 after both roundings, so it never falls short of an
// exact quotient k, and it passes the next integer only if (|x| ÷ |d|)·e reached the gap of at
// least 1 ÷ |d| that a non-integral quotient keeps below it: impossible for |x| ≤ 2^31. d = ±1
// are exact the same way; d = 0 multiplies by 0; INT_MIN ÷ −1 lands on 2^31, out of range, which
// the conversion turns into INT_MIN, the wrapped quotient.
class LaneDivisor {
public:
    explicit LaneDivisor(int32_t nDivisor)
        : m_R(_mm_set1_pd(nDivisor == 0 ? 0.0 : (1.0 / double(nDivisor)) * (1.0 + 0x1p-50))) {}
    [[gnu::always_inline]] __m128i Divide(__m128i x) const
    {
        const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(x), m_R);
        const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), m_R);
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    }

private:
    __m128d m_R;
};

// The lane constants of the scaled operations: the numerator, the offset k of the offset
// products, and the division by the denominator.
struct ScaledLaneConsts {
    __m128i m_Num;
    __m128i m_K;
    __m128i m_Pair;  // (num, ±num) as 16-bit pairs, for the short forms of sums and differences
    LaneDivisor m_Div;
};

// Scaled operations on Int8/Int16 cells eight at a time in registers (F::Lanes8: the results of
// eight lane pairs as int32). bShort: the operation's 16-bit form applies (F::Short). Returns
// the cells done, a multiple of 8; the caller finishes the rest.
template <class F, bool bShort, EPacking D, EPacking S>
uint32_t ScaledLanesLoop(void* pDst, const void* pA, const void* pB, uint32_t n, const ScaledLaneConsts& c)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo, hi;
        F::template Lanes8<bShort>(Load8<D>(pA, i), Load8<S>(pB, i), c, lo, hi);
        Store8<D>(pDst, i, lo, hi);
    }
    return i;
}
template <class F, EPacking D, EPacking S, class Rec>
uint32_t ScaledLanes(void* pDst, const void* pA, const void* pB, uint32_t n, const Rec& r)
{
    ScaledLaneConsts c{_mm_set1_epi32(r.m_nNum), _mm_setzero_si128(), _mm_setzero_si128(), LaneDivisor(r.m_nDen)};
    if constexpr (requires { r.m_nK; })
        c.m_K = _mm_set1_epi32(r.m_nK);
    if constexpr (requires { F::Short(r, c.m_Pair); }) {
        if (F::Short(r, c.m_Pair))
            return ScaledLanesLoop<F, true, D, S>(pDst, pA, pB, n, c);
    }
    return ScaledLanesLoop<F, false, D, S>(pDst, pA, pB, n, c);
}

// Int8/Int16 cells eight at a time from S into D; returns the cells done, a multiple of 8.
template <EPacking D, EPacking S>
uint32_t DividedLanes(void* pDst, const void* pSrc, uint32_t n, const DividedForm& f)
{
    const __m128i mul = _mm_set1_epi32(f.m_nMul), add = _mm_set1_epi32(f.m_nAdd);
    const LaneDivisor div(f.m_nDiv);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo, hi;
        Widen8(Load8<S>(pSrc, i), lo, hi);
        Store8<D>(pDst, i, div.Divide(_mm_add_epi32(MulLow32(lo, mul), add)),
                  div.Divide(_mm_add_epi32(MulLow32(hi, mul), add)));
    }
    return i;
}
#endif

// Operations with a register form for Int8/Int16 cells (ScaledLanes).
template <class Op>
constexpr bool HasLanes()
{
#if defined(__SSE2__)
    return requires(__m128i v, const ScaledLaneConsts& c) { Op::template Lanes8<false>(v, v, c, v, v); };
#else
    return false;
#endif
}

// The cell-by-cell loop over cells uFrom..n-1, results stored by D.
template <EPacking D, class F>
inline void CellsFrom(void* pDst, uint32_t uFrom, uint32_t n, F f)
{
    typename Cells<D>::Writer w{static_cast<uint8_t*>(pDst) + (D == TAV::UInt1 ? uFrom / 8 : 0)};
    if constexpr (D == TAV::UInt1) {
        // uFrom is a multiple of 8: the rotating mask starts at bit 0 of its byte.
        for (uint32_t i = uFrom; i < n; ++i)
            w.Put(i - uFrom, f(i));
    } else {
        for (uint32_t i = uFrom; i < n; ++i)
            w.Put(i, f(i));
    }
}

// out = op(a, b) over cells 0..n-1, a of the destination's packing; out may be a or b. Two bit
// grids: 64 cells per word through the operation's truth table. Ring operations on Int8/Int16
// cells: in the destination's width, 64 bytes at a time. Every other pair: blocks of 16 cells
// as int32, then the remaining cells one by one.
template <class Op, EPacking D, EPacking S>
void TripleKernel(void* pDst, const void* pA, const void* pB, int32_t nCells, const typename Op::Rec& rec)
{
    if (nCells <= 0)
        return;
    const uint32_t n = uint32_t(nCells);
    if constexpr (D == TAV::UInt1 && S == TAV::UInt1) {
        GridBitsByTable(static_cast<uint8_t*>(pDst), static_cast<const uint8_t*>(pA), static_cast<const uint8_t*>(pB), n,
                        BitTruthTable([&](int32_t a, int32_t b) { return Op::Apply(a, b, rec); }));
        return;
    } else {
        uint32_t i = 0;
        if constexpr (IsRing<Op>() && D != TAV::UInt1 && S != TAV::UInt1) {
            using U = NarrowCell<D>;
            constexpr uint32_t kBlock = 64 / sizeof(U);
            // Straight from the grids' memory: copies into local blocks stay on the stack with
            // g++ and cost as much as the arithmetic.
            for (; i + kBlock <= n; i += kBlock) {
                U* d = static_cast<U*>(pDst) + i;
                const U* a = static_cast<const U*>(pA) + i;
                const SourceCell<S>* b = static_cast<const SourceCell<S>*>(pB) + i;
                GRID_INDEPENDENT_CELLS
                for (uint32_t k = 0; k < kBlock; ++k)
                    d[k] = U(uint32_t(Op::Apply(int32_t(a[k]), int32_t(U(b[k])), rec)));
            }
        }
#if defined(__SSE2__)
        else if constexpr (HasLanes<Op>() && D != TAV::UInt1 && S != TAV::UInt1) {
            i = ScaledLanes<Op, D, S>(pDst, pA, pB, n, rec);
        }
#endif
        else {
            const auto prep = Prepare<Op>(rec);
            for (; i + 16 <= n; i += 16) {
                int32_t a[16], b[16], r[16];
                Load16<D>(pA, i, a);
                Load16<S>(pB, i, b);
                Block2<Op>(r, a, b, rec, prep);
                Store16<D>(pDst, i, r);
            }
        }
        CellsFrom<D>(pDst, i, n, [&](uint32_t j) { return Op::Apply(Cells<D>::Read(pA, j), Cells<S>::Read(pB, j), rec); });
    }
}
template <class Op, EPacking D, EPacking S>
void PairKernel(void* pDst, const void* pSrc, int32_t n, const typename Op::Rec& rec)
{
    TripleKernel<Op, D, S>(pDst, pDst, pSrc, n, rec);
}

// out = op(a) over cells 0..n-1, a of the destination's packing; out may be a.
template <class Op, EPacking D>
void Unary2Kernel(void* pDst, const void* pSrc, int32_t nCells, const typename Op::Rec& rec)
{
    if (nCells <= 0)
        return;
    const uint32_t n = uint32_t(nCells);
    if constexpr (D == TAV::UInt1) {
        // The second operand is the first again, so only the (0, 0) and (1, 1) results count.
        const uint8_t* pA = static_cast<const uint8_t*>(pSrc);
        GridBitsByTable(static_cast<uint8_t*>(pDst), pA, pA, n,
                        BitTruthTable([&](int32_t a, int32_t) { return Op::Apply(a, rec); }));
        return;
    } else {
        uint32_t i = 0;
        if constexpr (IsRing<Op>()) {
            using U = NarrowCell<D>;
            constexpr uint32_t kBlock = 64 / sizeof(U);
            for (; i + kBlock <= n; i += kBlock) {
                U* d = static_cast<U*>(pDst) + i;
                const U* a = static_cast<const U*>(pSrc) + i;
                GRID_INDEPENDENT_CELLS
                for (uint32_t k = 0; k < kBlock; ++k)
                    d[k] = U(uint32_t(Op::Apply(int32_t(a[k]), rec)));
            }
        }
#if defined(__SSE2__)
        else if constexpr (requires { Op::Divided(rec); }) {
            i = DividedLanes<D, D>(pDst, pSrc, n, Op::Divided(rec));
        }
#endif
        else {
            const auto prep = Prepare<Op>(rec);
            for (; i + 16 <= n; i += 16) {
                int32_t a[16], r[16];
                Load16<D>(pSrc, i, a);
                Block1<Op>(r, a, rec, prep);
                Store16<D>(pDst, i, r);
            }
        }
        CellsFrom<D>(pDst, i, n, [&](uint32_t j) { return Op::Apply(Cells<D>::Read(pSrc, j), rec); });
    }
}
template <class Op, EPacking D>
void UnaryKernel(void* pDst, int32_t n, const typename Op::Rec& rec)
{
    Unary2Kernel<Op, D>(pDst, pDst, n, rec);
}

// Table builders: members in the order Int16, Int8, UInt1 (pairs: destination major).
inline constexpr EPacking kOrder[3] = {TAV::Int16, TAV::Int8, TAV::UInt1};

template <class Op, size_t... I>
constexpr std::array<GridPairFn<typename Op::Rec>, 9> Pairs(std::index_sequence<I...>)
{
    return {&PairKernel<Op, kOrder[I / 3], kOrder[I % 3]>...};
}
template <class Op, size_t... I>
constexpr std::array<GridTripleFn<typename Op::Rec>, 9> Triples(std::index_sequence<I...>)
{
    return {&TripleKernel<Op, kOrder[I / 3], kOrder[I % 3]>...};
}
template <class Op>
constexpr auto Pairs() { return Pairs<Op>(std::make_index_sequence<9>()); }
template <class Op>
constexpr auto Triples() { return Triples<Op>(std::make_index_sequence<9>()); }
template <class Op>
constexpr std::array<GridUnaryFn<typename Op::Rec>, 3> Unaries()
{
    return {&UnaryKernel<Op, TAV::Int16>, &UnaryKernel<Op, TAV::Int8>, &UnaryKernel<Op, TAV::UInt1>};
}
template <class Op>
constexpr std::array<GridPairFn<typename Op::Rec>, 3> Unaries2()
{
    return {&Unary2Kernel<Op, TAV::Int16>, &Unary2Kernel<Op, TAV::Int8>, &Unary2Kernel<Op, TAV::UInt1>};
}

}  // namespace GridKernelsLocal
}  // namespace ORB
