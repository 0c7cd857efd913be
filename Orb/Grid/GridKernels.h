// The grid element kernels: the integer operation set, the row, logic and negate kernels, sums, distance trackers, neighbour differences, resampling and the single-cell routines.
#pragma once
#include <array>
#include <cstdint>

#include "Orb/Grid/GridOps.h"
#include "Tav/Core/crPacking.h"

namespace ORB {

// Kernel contract: buffers first (destination first), then the cell count n (n ≤ 0 touches
// nothing), then the record. Cells are read as int32 (a bit as 0 or 1, Int8/Int16
// sign-extended), computed with 32-bit wrap-around and stored by the destination's packing (bit:
// result ≠ 0; Int8/Int16: the low bits). Only the bits of cells 0..n-1 of a bit destination are
// written. A kernel checks nothing, allocates nothing and never fails; in-place kernels accept
// their destination as source.
//
// Division never traps: a zero divisor (zero cell, clear bit, b × den wrapping to 0, k = 0)
// stores 0, and −2147483648 ÷ −1 stores −2147483648 (wrapped), as the script VM does.
template <class Rec>
using GridPairFn = void (*)(void* pDst, const void* pSrc, int32_t n, const Rec& rec);
template <class Rec>
using GridTripleFn = void (*)(void* pDst, const void* pA, const void* pB, int32_t n, const Rec& rec);
template <class Rec>
using GridUnaryFn = void (*)(void* pDst, int32_t n, const Rec& rec);

// Members of a pair family are indexed (D, S) = (Int16, Int16), (Int16, Int8), (Int16, UInt1),
// (Int8, Int16) ... (UInt1, UInt1); members of a per-packing family Int16, Int8, UInt1.
// Only the three integer packings are valid.
constexpr int GridPackingIndex(TAV::EPacking d) { return 2 - int(d); }
constexpr int GridPairIndex(TAV::EPacking d, TAV::EPacking s) { return GridPackingIndex(d) * 3 + GridPackingIndex(s); }

// The 174 integer operation kernels, in their documented order. "3" members are the
// three-operand (pair families) or two-operand (scalar families) forms.
struct GridIntOpSet {
    std::array<GridPairFn<GridOp::DivScaled>, 9> m_DivScaled;
    std::array<GridTripleFn<GridOp::DivScaled>, 9> m_DivScaled3;
    std::array<GridPairFn<GridOp::SubScaled>, 9> m_SubScaled;
    std::array<GridTripleFn<GridOp::SubScaled>, 9> m_SubScaled3;
    std::array<GridPairFn<GridOp::AddScaled>, 9> m_AddScaled;
    std::array<GridTripleFn<GridOp::AddScaled>, 9> m_AddScaled3;
    std::array<GridPairFn<GridOp::MulScaled>, 9> m_MulScaled;
    std::array<GridTripleFn<GridOp::MulScaled>, 9> m_MulScaled3;
    std::array<GridPairFn<GridOp::Div>, 9> m_Div;
    std::array<GridTripleFn<GridOp::Div>, 9> m_Div3;
    std::array<GridPairFn<GridOp::Sub>, 9> m_Sub;
    std::array<GridTripleFn<GridOp::Sub>, 9> m_Sub3;
    std::array<GridPairFn<GridOp::Add>, 9> m_Add;
    std::array<GridTripleFn<GridOp::Add>, 9> m_Add3;
    std::array<GridPairFn<GridOp::Mul>, 9> m_Mul;
    std::array<GridTripleFn<GridOp::Mul>, 9> m_Mul3;
    std::array<GridUnaryFn<GridOp::ValueSub>, 3> m_ValueSub;
    std::array<GridPairFn<GridOp::ValueSub>, 3> m_ValueSub3;
    std::array<GridUnaryFn<GridOp::DivValue>, 3> m_DivValue;
    std::array<GridPairFn<GridOp::DivValue>, 3> m_DivValue3;
    std::array<GridUnaryFn<GridOp::SubValue>, 3> m_SubValue;
    std::array<GridPairFn<GridOp::SubValue>, 3> m_SubValue3;
    std::array<GridUnaryFn<GridOp::AddValue>, 3> m_AddValue;
    std::array<GridPairFn<GridOp::AddValue>, 3> m_AddValue3;
    std::array<GridUnaryFn<GridOp::MulValue>, 3> m_MulValue;
    std::array<GridPairFn<GridOp::MulValue>, 3> m_MulValue3;
};
extern const GridIntOpSet g_GridIntOpSet;

struct GridNoRecord {};

// lnot, fill and paint, the offset products and addmul. Paint members are indexed (grid
// packing, mask packing); fill and paint read the record's integer value.
struct GridRowKernels {
    std::array<GridUnaryFn<GridNoRecord>, 3> m_Not;
    std::array<GridPairFn<GridNoRecord>, 3> m_Not2;
    std::array<GridUnaryFn<GridOp::Paint>, 3> m_Fill;
    std::array<GridPairFn<GridOp::Paint>, 9> m_Paint;     // dst, mask
    std::array<GridTripleFn<GridOp::Paint>, 9> m_Paint3;  // dst, src (packing of dst), mask
    std::array<GridPairFn<GridOp::InvMul>, 9> m_InvMul;
    std::array<GridTripleFn<GridOp::InvMul>, 9> m_InvMul3;
    std::array<GridPairFn<GridOp::InvMulScaled>, 9> m_InvMulScaled;
    std::array<GridTripleFn<GridOp::InvMulScaled>, 9> m_InvMulScaled3;
    std::array<GridPairFn<GridOp::MulInv>, 9> m_MulInv;
    std::array<GridTripleFn<GridOp::MulInv>, 9> m_MulInv3;
    std::array<GridPairFn<GridOp::MulInvScaled>, 9> m_MulInvScaled;
    std::array<GridTripleFn<GridOp::MulInvScaled>, 9> m_MulInvScaled3;
    std::array<GridPairFn<GridOp::AddMul>, 9> m_AddMul;
};
extern const GridRowKernels g_GridRowKernels;

// Logic and negation. lxor is bitwise on the int32 operands; lor and land are logical (0 or
// 1). The bit-with-bit in-place members combine 16-byte blocks first.
struct GridUnaryKernels {
    std::array<GridPairFn<GridNoRecord>, 9> m_Xor;
    std::array<GridTripleFn<GridNoRecord>, 9> m_Xor3;
    std::array<GridPairFn<GridNoRecord>, 9> m_Or;
    std::array<GridTripleFn<GridNoRecord>, 9> m_Or3;
    std::array<GridPairFn<GridNoRecord>, 9> m_And;
    std::array<GridTripleFn<GridNoRecord>, 9> m_And3;
    std::array<GridUnaryFn<GridNoRecord>, 3> m_Negate;
    std::array<GridPairFn<GridNoRecord>, 3> m_Negate2;
};
extern const GridUnaryKernels g_GridUnaryKernels;

// Bit-grid word operations over n cells: floor(n / 128) 16-byte blocks (unaligned), then the
// remaining cells one by one. Nothing past cell n-1 changes.
void GridBitsXor(uint8_t* pDst, const uint8_t* pSrc, int32_t n);
void GridBitsAnd(uint8_t* pDst, const uint8_t* pSrc, int32_t n);
void GridBitsOr(uint8_t* pDst, const uint8_t* pSrc, int32_t n);
// out = op(a, b) over n bit cells for any of the sixteen two-bit operations, given by its truth
// table (bit 2a + b of uTable holds op(a, b)), each as one or two word operations: 64 cells per
// word, nothing past cell n-1 changes. out may be a or b; b may be a (operations of one grid).
void GridBitsByTable(uint8_t* pDst, const uint8_t* pA, const uint8_t* pB, uint32_t n, uint32_t uTable);

// The set bits among cells 0..n-1 of a bit buffer, 64 cells per word.
uint32_t GridCountBits(const void* pData, uint32_t n);

// Single cells of a bit buffer; i ≥ 0.
inline int32_t GetBitCell(uint32_t i, const void* pData)
{
    return (static_cast<const uint8_t*>(pData)[i >> 3] >> (i & 7)) & 1;
}
inline void SetBitCell(uint32_t i, void* pData, int32_t v)
{
    uint8_t& b = static_cast<uint8_t*>(pData)[i >> 3];
    uint8_t uMask = uint8_t(1u << (i & 7));
    b = v ? uint8_t(b | uMask) : uint8_t(b & ~uMask);
}

// Single-cell routines with integer values, by packing (Float32: get truncates, NaN and out of
// range give −2147483648; set stores (float)v; add stores (float)v + cell). Bit add sets the
// bit for v ≠ 0 and never clears it; Int8/Int16 add wraps.
int32_t GridCellGet(TAV::EPacking packing, const void* pData, uint32_t i);
void GridCellSet(TAV::EPacking packing, void* pData, uint32_t i, int32_t v);
void GridCellAdd(TAV::EPacking packing, void* pData, uint32_t i, int32_t v);
// The float-to-int32 truncation of the grid library: NaN and values outside the range give
// −2147483648 (as the processor's conversion does).
int32_t GridTruncate(float f);

// Cells uStart..uEnd-1 as int32 into pOut[0..]: a bit as (float)nScale × 0.0 or 1.0 truncated,
// Int8/Int16 nScale × cell (wrapping), Float32 cell × (float)nScale truncated.
void GridExportRange(TAV::EPacking packing, const void* pData, uint32_t uStart, uint32_t uEnd, int32_t nScale,
                     int32_t* pOut);

// 1 → UInt1 (0), 8 → 1, 16 → 2, 32 → 3, anything else −1.
int32_t PackingForBits(int32_t nBits);

// v ÷ d rounded half away from zero; d > 0.
int32_t DivRound(int32_t v, int32_t d);

// Packed cell coordinate: x in the low 16 bits, y in the high 16.
inline int32_t PackCell(int32_t y, int32_t x) { return int32_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }
inline void UnpackCell(int32_t nPacked, int32_t& x, int32_t& y)
{
    x = int32_t(uint32_t(nPacked) & 0xFFFF);
    y = nPacked >> 16;
}

// The accumulator of average and stddev; zeroed by the caller. The lane pointers serve the
// Float32 path of the grid library.
struct GridSums {
    float* m_pLaneSums;
    float* m_pLaneSquares;
    float* m_pLaneCounts;
    int32_t m_nSum;    // wraps
    int32_t m_nCount;
    int64_t m_nSquares;
};
// Values and masks of Int16 or Int8 (a mask cell counts when non-zero); the unmasked forms do
// not count. Indexed by packing index of the values (and of the mask: [values][mask]).
struct GridMaskedSums {
    std::array<void (*)(const void* pValues, int32_t n, GridSums& sums), 2> m_Sum;
    std::array<void (*)(const void* pValues, int32_t n, GridSums& sums), 2> m_SumSquares;
    std::array<void (*)(const void* pValues, const void* pMask, int32_t n, GridSums& sums), 4> m_MaskedSum;  // [values * 2 + mask]
    std::array<void (*)(const void* pValues, const void* pMask, int32_t n, GridSums& sums), 4> m_MaskedSumSquares;  // [values * 2 + mask]
};
extern const GridMaskedSums g_GridMaskedSums;

// In place over an n × n buffer: bDiff set, neighbour differences (rows, then columns, from
// the far end); clear, running sums (columns, then rows), the exact inverse for Int8/Int16.
void GridNeighbourDiffInt8(int8_t* pCells, int32_t n, bool bDiff);
void GridNeighbourDiffInt16(int16_t* pCells, int32_t n, bool bDiff);
void GridNeighbourDiffFloat32(float* pCells, int32_t n, bool bDiff);

// Nearest and farthest candidates by squared distance (int32); ties go to the smaller
// (nearest) or larger (farthest) second distance in the tie-break form, to the first offered
// cell otherwise.
struct GridDistTracker {
    int32_t m_nNearX, m_nNearY, m_nNearDist;
    int32_t m_nFarX, m_nFarY, m_nFarDist;
    int32_t m_nNearTie, m_nFarTie;
    void Reset();
    void Update(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t x, int32_t y);
    void Update(int32_t dx, int32_t dy, int32_t x, int32_t y);
};
// The nearest and farthest set cell of a grid buffer (bit; Int8/Int16 non-zero; Float32
// neither +0.0 nor −0.0, so NaN counts) from one point, or from the first point with ties
// broken by the second. Positions stay −1 without a candidate.
void GridMinMaxDistScan(TAV::EPacking packing, const void* pData, int32_t n, int32_t px, int32_t py,
                        GridDistTracker& tracker);
void GridMinMaxDistScan(TAV::EPacking packing, const void* pData, int32_t n, int32_t px, int32_t py,
                        int32_t qx, int32_t qy, GridDistTracker& tracker);

// Resampling from a source of side n: Upsample2x to 2n − 1 (every odd cell the mean of its
// neighbours, the last row and column included), GrowByOne to n + 1, ShrinkByOne to n − 1.
// Int16 means truncate toward zero; Float32 means are sums times 0.5 or 0.25.
void GridUpsample2xInt16(int16_t* pDst, const int16_t* pSrc, int32_t n);
void GridUpsample2xFloat32(float* pDst, const float* pSrc, int32_t n);
void GridGrowByOneInt16(int16_t* pDst, const int16_t* pSrc, int32_t n);
void GridGrowByOneFloat32(float* pDst, const float* pSrc, int32_t n);
void GridShrinkByOneInt16(int16_t* pDst, const int16_t* pSrc, int32_t n);
void GridShrinkByOneFloat32(float* pDst, const float* pSrc, int32_t n);

// Ordering predicates of the local extremum searches: false when either is NaN.
inline bool FloatAtLeast(float a, float b) { return a >= b; }
inline bool FloatAtMost(float a, float b) { return a <= b; }

// Records the grid library's error location (file "luaXMGrid", line 7616); returns false.
bool SetGridErrorLocation();

}  // namespace ORB
