// The kernel templates behind the grid element kernels: cell read and store traits per packing, the element loop and the integer operations; included only by the files that instantiate the kernel tables.
#pragma once
#include <cstring>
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

// Kernel forms over an operation Op with Rec and Apply(a[, b], rec).
template <class Op, EPacking D, EPacking S>
void PairKernel(void* pDst, const void* pSrc, int32_t n, const typename Op::Rec& rec)
{
    ForEachCell<D>(pDst, n, [&](uint32_t i) {
        return Op::Apply(Cells<D>::Read(pDst, i), Cells<S>::Read(pSrc, i), rec);
    });
}
template <class Op, EPacking D, EPacking S>
void TripleKernel(void* pDst, const void* pA, const void* pB, int32_t n, const typename Op::Rec& rec)
{
    ForEachCell<D>(pDst, n, [&](uint32_t i) {
        return Op::Apply(Cells<D>::Read(pA, i), Cells<S>::Read(pB, i), rec);
    });
}
template <class Op, EPacking D>
void UnaryKernel(void* pDst, int32_t n, const typename Op::Rec& rec)
{
    ForEachCell<D>(pDst, n, [&](uint32_t i) { return Op::Apply(Cells<D>::Read(pDst, i), rec); });
}
template <class Op, EPacking D>
void Unary2Kernel(void* pDst, const void* pSrc, int32_t n, const typename Op::Rec& rec)
{
    ForEachCell<D>(pDst, n, [&](uint32_t i) { return Op::Apply(Cells<D>::Read(pSrc, i), rec); });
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
