// The kernels of the grid brushes and searches: circle operations, the noise fill, the hill climb and the range collectors.
#include "Orb/Grid/GridBrushKernels.h"

#include <cfloat>
#include <climits>
#include <type_traits>
#include <unordered_set>

#include "Orb/Grid/GridKernels.h"
#include "Tav/Core/crPoint.h"

namespace ORB {
namespace {

// Brushes, fills, climbs and scans square grids. GridCircleOp picks the cell type by packing;
// CircleInt or CircleFloat then hands WalkCircle a visitor that computes the brush value of a
// covered cell, merges it through Combine and writes it back. The lo and hi passed in act as clamp
// bounds during the walk and are overwritten with the written extremes after it. Position
// arithmetic wraps through uint32_t instead of overflowing a signed int. The noise fill, the hill
// climb and the range collector share no state with the brushes.
inline int32_t ClampIndex(int32_t v, int32_t nHi) { return v < 0 ? 0 : v > nHi ? nHi : v; }
inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Only Max and Add reach the final clamp; Set and Clamp return early and ignore lo and hi. With c
// = 90, v = 30 and bounds 0..100, Add makes 120 and returns 100, Max returns 90 and Clamp returns
// 30.
template <class T>
T Combine(EGridCircleOp op, T c, T v, T lo, T hi)
{
    T t;
    switch (op) {
    case EGridCircleOp::Set: return v;
    case EGridCircleOp::Clamp: return T(0) > c ? T(0) : c > v ? v : c;
    case EGridCircleOp::Max: t = c > v ? c : v; break;
    default:
        if constexpr (std::is_integral_v<T>)
            t = WrapAdd(c, v);
        else
            t = c + v;
        break;
    }
    return t < lo ? lo : t > hi ? hi : t;
}

// The cell box and the squared distances, shared by every packing; visit(i, bFull, s) is called
// for each covered cell with s the integer distance of a ring cell.
template <class Visit>
void WalkCircle(int32_t n, int32_t cx, int32_t cy, int32_t nInner, int32_t nOuter, int32_t nStep,
                const TAV::Point* pAniso, Visit visit)
{
    if (n <= 0)
        return;
    // A negative percentage governs the side before the centre, a positive one the side after it,
    // and 0 changes neither. With outer 50 and x = -200, ex = -5000 / -200 = 25 while fx stays 50.
    int32_t ex = nOuter, fx = nOuter, ey = nOuter, fy = nOuter;
    if (pAniso) {
        if (pAniso->x < 0)
            ex = WrapMul(nOuter, -100) / pAniso->x;
        if (pAniso->x > 0)
            fx = WrapMul(nOuter, 100) / pAniso->x;
        if (pAniso->y < 0)
            ey = WrapMul(nOuter, -100) / pAniso->y;
        if (pAniso->y > 0)
            fy = WrapMul(nOuter, 100) / pAniso->y;
    }
    // The box is only a first cut: clamping pulls a brush wholly off the grid onto an edge row or
    // column, and the distance test below rejects those cells.
    const int32_t x0 = ClampIndex(WrapSub(cx, ex) / nStep, n - 1), x1 = ClampIndex(WrapAdd(cx, fx) / nStep, n - 1);
    const int32_t y0 = ClampIndex(WrapSub(cy, ey) / nStep, n - 1), y1 = ClampIndex(WrapAdd(cy, fy) / nStep, n - 1);
    const uint64_t in2 = uint64_t(int64_t(nInner) * nInner), out2 = uint64_t(int64_t(nOuter) * nOuter);
    const int32_t tx = cx / nStep, ty = cy / nStep;
    // The inverse of the reach above: with a = -200 a cell 25 units before the centre counts as 50
    // away. Both must change together, or the box would cut off covered cells.
    auto stretch = [](int64_t d, bool bBefore, int32_t a) {
        if (bBefore && a < 0)
            return (d * a) / -100;
        if (!bBefore && a > 0)
            return (d * a) / 100;
        return d;
    };
    for (int32_t y = y0; y <= y1; ++y) {
        int64_t dy = WrapSub(cy, WrapMul(nStep, y));
        if (pAniso)
            dy = stretch(dy, y < ty, pAniso->y);
        bool bWritten = false;
        for (int32_t x = x0; x <= x1; ++x) {
            int64_t dx = WrapSub(cx, WrapMul(nStep, x));
            if (pAniso)
                dx = stretch(dx, x < tx, pAniso->x);
            const uint64_t d2 = uint64_t(dx) * uint64_t(dx) + uint64_t(dy) * uint64_t(dy);
            // Inner is inclusive and outer exclusive. The second test matters when both are equal:
            // a cell exactly on that radius still gets the full value.
            if (d2 >= out2 && !(d2 <= in2)) {
                // The covered cells of a row are contiguous: past them nothing more is covered.
                if (bWritten)
                    break;
                continue;
            }
            bWritten = true;
            const size_t i = size_t(y) * size_t(n) + size_t(x);
            if (d2 <= in2)
                visit(i, true, 0);
            else
                visit(i, false, int32_t(TAV::Sqrt64(d2)));
        }
    }
}

template <int N>
void CircleInt(EGridCircleOp op, BaseGrid& grid, int32_t nValue, int32_t cx, int32_t cy, int32_t nInner,
               int32_t nStep, int32_t& nLo, int32_t& nHi, int32_t nOuter, const TAV::Point* pAniso)
{
    int32_t nMin = INT32_MAX, nMax = INT32_MIN;
    const int32_t nSpan = nOuter - nInner;
    WalkCircle(int32_t(grid.m_uSize), cx, cy, nInner, nOuter, nStep, pAniso, [&](size_t i, bool bFull, int32_t s) {
        int32_t v = nValue;
        // Linear falloff in whole numbers: value 100, inner 10, outer 20 and s = 15 give 5 * 100 /
        // 10 = 50. The product is 64-bit so that a large value cannot overflow it.
        if (!bFull)
            v = nSpan > 0 ? int32_t((int64_t(WrapSub(nOuter, s)) * nValue) / nSpan) : 0;
        const int32_t c = GridCellGet(TAV::EPacking(N), grid.m_pData, uint32_t(i));
        const int32_t t = Combine<int32_t>(op, c, v, nLo, nHi);
        if constexpr (N == TAV::UInt1)
            SetBitCell(uint32_t(i), grid.m_pData, t != 0);
        else if constexpr (N == TAV::Int8)
            static_cast<int8_t*>(grid.m_pData)[i] = int8_t(t);
        else
            static_cast<int16_t*>(grid.m_pData)[i] = int16_t(t);
        nMin = t < nMin ? t : nMin;
        nMax = t > nMax ? t : nMax;
    });
    // Assigned only after the walk, because the visitor reads nLo and nHi as clamp bounds for
    // every cell.
    nLo = nMin;
    nHi = nMax;
}

void CircleFloat(EGridCircleOp op, BaseGrid& grid, int32_t nValue, int32_t cx, int32_t cy, int32_t nInner,
                 int32_t nStep, int32_t& nLo, int32_t& nHi, int32_t nOuter, const TAV::Point* pAniso, int32_t nScale)
{
    // Value and bounds come in units of 1 / nScale: with nScale 100, a value of 250 brushes 2.5.
    const float r = 1.0f / float(nScale);
    const float fFull = float(nValue) * r;
    const float k = nOuter > nInner ? fFull / float(nOuter - nInner) : 0.0f;
    const float fLo = float(nLo) * r, fHi = float(nHi) * r;
    float fMin = FLT_MAX, fMax = -FLT_MAX;
    float* pCells = static_cast<float*>(grid.m_pData);
    WalkCircle(int32_t(grid.m_uSize), cx, cy, nInner, nOuter, nStep, pAniso, [&](size_t i, bool bFull, int32_t s) {
        const float v = bFull ? fFull : k * float(WrapSub(nOuter, s));
        const float t = Combine<float>(op, pCells[i], v, fLo, fHi);
        pCells[i] = t;
        fMin = t < fMin ? t : fMin;
        fMax = t > fMax ? t : fMax;
    });
    nLo = GridTruncate(float(nScale) * fMin);
    nHi = GridTruncate(float(nScale) * fMax);
}

}  // namespace

void GridCircleOp(EGridCircleOp op, BaseGrid& grid, int32_t nValue, int32_t cx, int32_t cy, int32_t nInner,
                  int32_t nStep, int32_t& nLo, int32_t& nHi, int32_t nOuter, const TAV::Point* pAniso, int32_t nScale)
{
    if (nOuter < nInner)
        nOuter = nInner;
    switch (grid.m_packing) {
    case TAV::UInt1: CircleInt<TAV::UInt1>(op, grid, nValue, cx, cy, nInner, nStep, nLo, nHi, nOuter, pAniso); break;
    case TAV::Int8: CircleInt<TAV::Int8>(op, grid, nValue, cx, cy, nInner, nStep, nLo, nHi, nOuter, pAniso); break;
    case TAV::Int16: CircleInt<TAV::Int16>(op, grid, nValue, cx, cy, nInner, nStep, nLo, nHi, nOuter, pAniso); break;
    case TAV::Float32: CircleFloat(op, grid, nValue, cx, cy, nInner, nStep, nLo, nHi, nOuter, pAniso, nScale); break;
    }
}

// The factor maps draws onto 0..range / scale: range 200, scale 100 and entropy 1000 give 0.002,
// so a draw of 500 becomes 1.0.
GridNoiseFunctor::GridNoiseFunctor(int32_t nSeed, int32_t nRange, int32_t nScale, int32_t nEntropy)
    : m_fFactor((float(nRange) / float(nScale)) / float(nEntropy)), m_pGenerator(TAV::CreateRandomGenerator(nSeed)),
      m_nRange(nRange), m_nEntropy(nEntropy)
{
}

GridNoiseFunctor::~GridNoiseFunctor() { delete m_pGenerator; }

// The buffer must hold the cell count rounded up to a multiple of four: side 3 has 9 cells, but 12
// floats are written. A second fill with the same functor continues the random sequence.
void GridFillNoise(GridNoiseFunctor& functor, BaseGrid& grid)
{
    float* pCells = static_cast<float*>(grid.m_pData);
    const size_t uCells = size_t(grid.m_uSize) * grid.m_uSize;
    // Whole groups of four: the padding behind the last cell takes draws too, so the values of
    // a seed do not depend on how the side divides.
    for (size_t i = 0; i < uCells; i += 4)
        for (size_t k = 0; k < 4; ++k)
            pCells[i + k] = float(functor.m_pGenerator->Random(0, functor.m_nEntropy)) * functor.m_fFactor;
}

TAV::Point GridHillClimb(const BaseGrid& grid, int32_t x, int32_t y, bool (*compare)(float, float))
{
    const int32_t n = int32_t(grid.m_uSize);
    // Bounds the climb by the number of cells, even when the comparison accepts equal values.
    std::unordered_set<uint32_t> visited;
    for (;;) {
        visited.insert(uint32_t(y) * uint32_t(n) + uint32_t(x));
        float fBest = grid.GetFloat(uint32_t(y * n + x));
        int32_t bx = -1, by = -1;
        // Each accepted neighbour becomes the value to beat. A comparison that accepts equality
        // lets the last of equal neighbours win; a strict one keeps the first.
        auto offer = [&](int32_t nx, int32_t ny) {
            const float v = grid.GetFloat(uint32_t(ny * n + nx));
            if (compare(v, fBest)) {
                fBest = v;
                bx = nx;
                by = ny;
            }
        };
        if (x > 0)
            offer(x - 1, y);
        if (y > 0)
            offer(x, y - 1);
        if (x < n - 1)
            offer(x + 1, y);
        if (y < n - 1)
            offer(x, y + 1);
        if (bx < 0)
            return TAV::Point(x, y);
        // Equal neighbours would pass the comparison back and forth for ever.
        if (visited.count(uint32_t(by) * uint32_t(n) + uint32_t(bx)))
            return TAV::Point(bx, by);
        x = bx;
        y = by;
    }
}

void GridCollectRange(const BaseGrid& grid, const BaseGrid* pMask, int32_t nLower, int32_t nUpper, int32_t nScale,
                      std::vector<int32_t>& candidates)
{
    const uint32_t uCells = grid.m_uSize * grid.m_uSize;
    // One Float32 side moves both grids to the float path; the integer path never uses nScale.
    const bool bFloat = grid.m_packing == TAV::Float32 || (pMask && pMask->m_packing == TAV::Float32);
    if (!bFloat) {
        for (uint32_t i = 0; i < uCells; ++i) {
            if (pMask && GridCellGet(pMask->m_packing, pMask->m_pData, i) == 0)
                continue;
            const int32_t v = GridCellGet(grid.m_packing, grid.m_pData, i);
            // With bounds 2 and 5 this collects 3, 4 and 5, so adjoining ranges share no cell.
            if (nLower < v && v <= nUpper)
                candidates.push_back(int32_t(i));
        }
        return;
    }
    const float fLo = float(nLower) / float(nScale), fHi = float(nUpper) / float(nScale);
    for (uint32_t i = 0; i < uCells; i += 4) {
        const GridLanes v = grid.Unpack4(i);
        const GridLanes m = pMask ? pMask->Unpack4(i) : GridLanes::One();
        for (uint32_t k = 0; k < 4 && i + k < uCells; ++k) {
            const float f = v.GetLane(int(k));
            if (m.GetLane(int(k)) > 1.1920929e-7f && fLo < f && f <= fHi)
                candidates.push_back(int32_t(i + k));
        }
    }
}

}  // namespace ORB
