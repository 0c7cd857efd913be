// The value kernels of the integer packings: minimum and maximum, interpolation, abs and clamp, the select and affine kernels, conversions between packings and the extremes scans with their tracker.
#pragma once
#include "Orb/Grid/GridKernels.h"

namespace ORB {

// All families follow the kernel contract of GridKernels.h. Pair members are indexed by
// GridPairIndex (destination or grid, then source or mask), per-packing members by
// GridPackingIndex. "3" members write a new grid: (out, a, b, n, rec) for pairs, (out, x, n, rec)
// for one grid.

// Integer rules: the signed int32 comparison at full width, the winner narrowed.
struct GridMinMaxSet {
    std::array<GridPairFn<GridOp::Max>, 9> m_Max;
    std::array<GridTripleFn<GridOp::Max>, 9> m_Max3;
    std::array<GridPairFn<GridOp::Min>, 9> m_Min;
    std::array<GridTripleFn<GridOp::Min>, 9> m_Min3;
    std::array<GridUnaryFn<GridOp::MinValue>, 3> m_MinValue;
    std::array<GridPairFn<GridOp::MinValue>, 3> m_MinValue3;
    std::array<GridUnaryFn<GridOp::MaxValue>, 3> m_MaxValue;
    std::array<GridPairFn<GridOp::MaxValue>, 3> m_MaxValue3;
};
extern const GridMinMaxSet g_GridMinMaxSet;

// approach(current, target): the target within one step, else current ± max(pct × |d| ÷ 100,
// step).
struct GridInterpolateKernels {
    std::array<GridPairFn<GridOp::Interpolate>, 9> m_Interpolate;
    std::array<GridTripleFn<GridOp::Interpolate>, 9> m_Interpolate3;
};
extern const GridInterpolateKernels g_GridInterpolateKernels;

// |x| in int32 (−128 and −32768 stay); clamp tests lower first.
struct GridAbsClampKernels {
    std::array<GridUnaryFn<GridNoRecord>, 3> m_Abs;
    std::array<GridPairFn<GridNoRecord>, 3> m_Abs3;
    std::array<GridUnaryFn<GridOp::Clamp>, 3> m_Clamp;
    std::array<GridPairFn<GridOp::Clamp>, 3> m_Clamp3;
};
extern const GridAbsClampKernels g_GridAbsClampKernels;

// const-minus k − x, muldiv x × mul ÷ div, replace, band (x where lower < x ≤ upper, else 0),
// mask (1 there, else 0) and affine (x × mul + add) ÷ div. Masked affine members are indexed
// (grid, mask); a mask cell selects when it is above 0 (a set bit) and the other cells keep (or
// copy) their value.
struct GridSelectKernels {
    std::array<GridUnaryFn<GridOp::ConstMinus>, 3> m_ConstMinus;
    std::array<GridPairFn<GridOp::ConstMinus>, 3> m_ConstMinus3;
    std::array<GridUnaryFn<GridOp::MulDiv>, 3> m_MulDiv;
    std::array<GridPairFn<GridOp::MulDiv>, 3> m_MulDiv3;
    std::array<GridUnaryFn<GridOp::Replace>, 3> m_Replace;
    std::array<GridPairFn<GridOp::Replace>, 3> m_Replace3;
    std::array<GridUnaryFn<GridOp::Band>, 3> m_Band;
    std::array<GridPairFn<GridOp::Band>, 3> m_Band3;
    std::array<GridUnaryFn<GridOp::Mask>, 3> m_Mask;
    std::array<GridPairFn<GridOp::Mask>, 3> m_Mask3;
    std::array<GridPairFn<GridOp::Affine>, 3> m_Affine3;
    std::array<GridTripleFn<GridOp::Affine>, 9> m_AffineMasked3;  // out, grid, mask
    std::array<GridPairFn<GridOp::Affine>, 9> m_AffineMasked;     // grid, mask
};
extern const GridSelectKernels g_GridSelectKernels;

// Conversion between packings (destination, source): Int8 and Int16 keep their low bits, a
// bit is set for a non-zero value; the scaled form stores (x × num) ÷ den. Affine in place: a ×
// mul + add, and (a × mul + add) ÷ div.
struct GridConvertScale {
    int32_t m_nNum;
    int32_t m_nDen;
};
struct GridConvertKernels {
    std::array<GridPairFn<GridNoRecord>, 9> m_Convert;
    std::array<GridPairFn<GridConvertScale>, 9> m_ConvertScaled;
    std::array<GridUnaryFn<GridOp::Affine>, 3> m_Affine;
    std::array<GridUnaryFn<GridOp::Affine>, 3> m_AffineDiv;
};
extern const GridConvertKernels g_GridConvertKernels;

// The record of an extremes scan. Reset before every scan. Integer scans update the int32
// fields, Float32 (and Float32-masked) scans the lanes only; the position scans also keep the
// first positions of the minimum and maximum and a counter that equals the cell index.
struct GridMinMaxTracker {
    GridLanes m_LaneMin;
    GridLanes m_LaneMax;
    int32_t m_nMin;
    int32_t m_nMax;
    int32_t m_nMinPos;
    int32_t m_nMaxPos;
    int32_t m_nCounter;
    // Lanes ±3.4028235e38, int32 2147483647 and −2147483648, positions −1, counter 0.
    void Reset();
    void Add4(GridLanes v);
    // Lanes whose mask value is above 2^-23 only.
    void AddMasked4(GridLanes v, GridLanes mask);
    float LaneMin() const;
    float LaneMax() const;
};
struct GridScanKernels {
    std::array<void (*)(const void* pValues, int32_t n, GridMinMaxTracker& t), 3> m_MinMax;
    std::array<void (*)(const void* pValues, const void* pMask, int32_t n, GridMinMaxTracker& t), 9> m_MinMaxMasked;
    std::array<void (*)(const void* pValues, int32_t n, GridMinMaxTracker& t), 3> m_MinMaxPos;
    std::array<void (*)(const void* pValues, const void* pMask, int32_t n, GridMinMaxTracker& t), 9> m_MinMaxPosMasked;
};
extern const GridScanKernels g_GridScanKernels;

}  // namespace ORB
