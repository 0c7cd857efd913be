// The packing dispatch of the element-wise grid operators: four-cell loads and stores per packing, and the two-level switch that sends integer pairs to one kernel call and every Float32 case to the four-lane loop; included only by the operator files.
#pragma once
#include <cstring>
#include <type_traits>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridKernels.h"

namespace ORB {

// Cells i..i+3 (i a multiple of 4) as lanes, converted as BaseGrid::Unpack4 converts.
template <TAV::EPacking P>
inline GridLanes GridLoad4(const void* pData, uint32_t i)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    if constexpr (P == TAV::UInt1) {
        uint32_t uBits = (p[i >> 3] >> (i & 7)) & 0xF;
        return GridLanes::Set(float(uBits & 1), float((uBits >> 1) & 1), float((uBits >> 2) & 1), float(uBits >> 3));
    } else if constexpr (P == TAV::Int8) {
        uint32_t uWord;
        std::memcpy(&uWord, p + i, 4);
        return LanesUnpackInt8(uWord);
    } else if constexpr (P == TAV::Int16) {
        int16_t a[4];
        std::memcpy(a, p + 2 * size_t(i), 8);
        return LanesUnpackInt16(a);
    } else {
        return GridLanes::Load(static_cast<const float*>(pData) + i);
    }
}

// Stores four lanes into cells i..i+3 as BaseGrid::Pack4 converts.
template <TAV::EPacking P>
inline void GridStore4(void* pData, uint32_t i, GridLanes lanes)
{
    uint8_t* p = static_cast<uint8_t*>(pData);
    if constexpr (P == TAV::UInt1) {
        // Greater than 0.0: negative values, −0.0 and NaN give 0. Only this group's nibble changes.
        uint32_t uBits = uint32_t(_mm_movemask_ps(LanesGreater(lanes, GridLanes::Zero()).v));
        uint32_t uShift = i & 7;
        p[i >> 3] = uint8_t((p[i >> 3] & ~(0xFu << uShift)) | (uBits << uShift));
    } else if constexpr (P == TAV::Int8) {
        uint32_t uWord = LanesPackInt8(lanes);
        std::memcpy(p + i, &uWord, 4);
    } else if constexpr (P == TAV::Int16) {
        int16_t a[4];
        LanesPackInt16(lanes, a);
        std::memcpy(p + 2 * size_t(i), a, 8);
    } else {
        lanes.Store(static_cast<float*>(pData) + i);
    }
}

// Calls f with the packing as a compile-time constant (std::integral_constant); nothing for a
// packing outside 0..3.
template <class F>
inline void GridWithPacking(TAV::EPacking packing, F f)
{
    switch (packing) {
    case TAV::UInt1: f(std::integral_constant<TAV::EPacking, TAV::UInt1>()); break;
    case TAV::Int8: f(std::integral_constant<TAV::EPacking, TAV::Int8>()); break;
    case TAV::Int16: f(std::integral_constant<TAV::EPacking, TAV::Int16>()); break;
    case TAV::Float32: f(std::integral_constant<TAV::EPacking, TAV::Float32>()); break;
    }
}

// The number of cells of a grid.
inline uint32_t GridCells(const BaseGrid& g) { return g.m_uSize * g.m_uSize; }

// For the group of four at cell i (i < n): all-ones lanes for the cells below n, zero lanes for
// the padding past the last cell.
inline GridLanes GridCellLanes(uint32_t i, uint32_t n)
{
    uint32_t nLeft = n - i;
    return GridLanes::SetInt(-1, nLeft > 1 ? -1 : 0, nLeft > 2 ? -1 : 0, nLeft > 3 ? -1 : 0);
}

namespace GridDispatchLocal {

// out (packing A) = op(a, b) over groups of four while the index is below the cell count; out may
// be a.
template <class Op, TAV::EPacking A, TAV::EPacking B>
void LanesLoop2(void* pOut, const void* pA, const void* pB, uint32_t n, const Op& op)
{
    for (uint32_t i = 0; i < n; i += 4)
        GridStore4<A>(pOut, i, op.Lanes(GridLoad4<A>(pA, i), GridLoad4<B>(pB, i)));
}
template <class Op, TAV::EPacking A>
void LanesLoop2B(void* pOut, const void* pA, const BaseGrid& b, uint32_t n, const Op& op)
{
    switch (b.m_packing) {
    case TAV::UInt1: LanesLoop2<Op, A, TAV::UInt1>(pOut, pA, b.m_pData, n, op); break;
    case TAV::Int8: LanesLoop2<Op, A, TAV::Int8>(pOut, pA, b.m_pData, n, op); break;
    case TAV::Int16: LanesLoop2<Op, A, TAV::Int16>(pOut, pA, b.m_pData, n, op); break;
    case TAV::Float32: LanesLoop2<Op, A, TAV::Float32>(pOut, pA, b.m_pData, n, op); break;
    }
}

}  // namespace GridDispatchLocal

// The kernels of one two-grid operation: in place (dst op= src) and into a new grid, by pair;
// an operation without a new-grid form has no m_pNew.
template <class Rec>
struct GridPairKernels {
    const std::array<GridPairFn<Rec>, 9>* m_pInPlace;
    const std::array<GridTripleFn<Rec>, 9>* m_pNew;
};

// out = a op b with out either a (in place) or a new grid of a's packing and side; b has a's
// side. Two integer packings: one kernel call over all cells; any Float32 operand: the lane rule
// of op on groups of four, integer cells converted four at a time.
template <class Op, class Rec>
void GridBinaryDispatch(BaseGrid& out, const BaseGrid& a, const BaseGrid& b, const Op& op, const Rec& rec,
                        const GridPairKernels<Rec>& kernels)
{
    using namespace GridDispatchLocal;
    uint32_t n = GridCells(a);
    if (a.m_packing != TAV::Float32 && b.m_packing != TAV::Float32) {
        int nPair = GridPairIndex(a.m_packing, b.m_packing);
        if (&out == &a)
            (*kernels.m_pInPlace)[nPair](out.m_pData, b.m_pData, int32_t(n), rec);
        else
            (*kernels.m_pNew)[nPair](out.m_pData, a.m_pData, b.m_pData, int32_t(n), rec);
        return;
    }
    switch (a.m_packing) {
    case TAV::UInt1: LanesLoop2<Op, TAV::UInt1, TAV::Float32>(out.m_pData, a.m_pData, b.m_pData, n, op); break;
    case TAV::Int8: LanesLoop2<Op, TAV::Int8, TAV::Float32>(out.m_pData, a.m_pData, b.m_pData, n, op); break;
    case TAV::Int16: LanesLoop2<Op, TAV::Int16, TAV::Float32>(out.m_pData, a.m_pData, b.m_pData, n, op); break;
    case TAV::Float32: LanesLoop2B<Op, TAV::Float32>(out.m_pData, a.m_pData, b, n, op); break;
    }
}
template <class Op>
void GridBinaryDispatch(BaseGrid& out, const BaseGrid& a, const BaseGrid& b, const Op& op,
                        const GridPairKernels<Op>& kernels)
{
    GridBinaryDispatch(out, a, b, op, op, kernels);
}

// The kernels of one single-grid operation, by packing: in place and into a new grid.
template <class Rec>
struct GridOneKernels {
    const std::array<GridUnaryFn<Rec>, 3>& m_InPlace;
    const std::array<GridPairFn<Rec>, 3>& m_New;
};

// out = op(a), out either a or a new grid of a's packing and side: integer packings one kernel
// call, Float32 the lane rule on groups of four.
template <class Op, class Rec>
void GridUnaryDispatch(BaseGrid& out, const BaseGrid& a, const Op& op, const Rec& rec, const GridOneKernels<Rec>& kernels)
{
    uint32_t n = GridCells(a);
    if (a.m_packing == TAV::Float32) {
        const float* pA = static_cast<const float*>(a.m_pData);
        float* pOut = static_cast<float*>(out.m_pData);
        for (uint32_t i = 0; i < n; i += 4)
            op.Lanes(GridLanes::Load(pA + i)).Store(pOut + i);
        return;
    }
    int nIndex = GridPackingIndex(a.m_packing);
    if (&out == &a)
        kernels.m_InPlace[nIndex](out.m_pData, int32_t(n), rec);
    else
        kernels.m_New[nIndex](out.m_pData, a.m_pData, int32_t(n), rec);
}
template <class Op>
void GridUnaryDispatch(BaseGrid& out, const BaseGrid& a, const Op& op, const GridOneKernels<Op>& kernels)
{
    GridUnaryDispatch(out, a, op, op, kernels);
}

}  // namespace ORB
