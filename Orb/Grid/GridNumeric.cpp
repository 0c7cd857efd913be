// The numeric maps of grids and the outline, offset, level and fraction measures.
#include "Orb/Grid/GridNumeric.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridValueMaps.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

namespace ORB {
namespace {

// Turns square grids, stored row by row in one flat array, into mapped grids or a single measured
// integer. The maps hand a small per-cell operation to MapLanes for Float32 cells or MapShorts for
// Int16 cells and write into a grid the caller supplies. The accurate sine leans on the rounding
// helper to strip whole turns. Outline and offset instead allocate their result, which the caller
// then owns, while level and fraction only read. No state survives between calls.
uint32_t NumericCells(const BaseGrid& g) { return g.m_uSize * g.m_uSize; }
const float* Floats(const BaseGrid& g) { return static_cast<const float*>(g.m_pData); }
float* Floats(BaseGrid& g) { return static_cast<float*>(g.m_pData); }
const int16_t* Shorts(const BaseGrid& g) { return static_cast<const int16_t*>(g.m_pData); }
int16_t* Shorts(BaseGrid& g) { return static_cast<int16_t*>(g.m_pData); }

// out = op(lanes) over every group of four of src's cells.
template <class Op>
void MapLanes(BaseGrid& out, const BaseGrid& src, Op op)
{
    const float* s = Floats(src);
    float* d = Floats(out);
    // A group is loaded whole before it is stored, so out may be src. With side 3 the count is 9
    // and the last group touches cells 8 to 11, so the buffer must reach that far.
    for (uint32_t i = 0, n = NumericCells(src); i < n; i += 4)
        op(GridLanes::Load(s + i)).Store(d + i);
}

// Widens a cell to 32 bits for op and keeps the low 16 bits of the result: 40000 comes back as
// −25536.
template <class Op>
void MapShorts(BaseGrid& out, const BaseGrid& src, Op op)
{
    const int16_t* s = Shorts(src);
    int16_t* d = Shorts(out);
    for (uint32_t i = 0, n = NumericCells(src); i < n; ++i)
        d[i] = int16_t(op(int32_t(s[i])));
}

// Infinity minus itself and NaN minus itself are both NaN, which fails the comparison; a finite
// value gives 0. This needs IEEE float semantics from the build.
bool IsFinite(float f) { return f - f == 0.0f; }

}  // namespace

GridLanes GridRoundThroughInt(GridLanes a)
{
    // Clearing the sign bit leaves the magnitude, whose bit pattern orders like an integer.
    __m128i bits = _mm_and_si128(_mm_castps_si128(a.v), _mm_set1_epi32(0x7FFFFFFF));
    // Both sides are non-negative as int32, so the signed compare is the unsigned one.
    __m128 small = _mm_castsi128_ps(_mm_cmplt_epi32(bits, _mm_set1_epi32(0x4B000000)));
    // cvtps rounds to nearest even under the default rounding mode, which the engine never changes.
    __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(a.v));
    // Lanes from 2^23 up have no fraction bits and may not fit an int32, so they keep their input.
    // Smaller ones take the rounded value: 2.5 gives 2 and 3.5 gives 4.
    return LanesSelect(a, {rounded}, {small});
}

GridLanes GridSin4(GridLanes g)
{
    // Entry j is the coefficient of r to the power 2j + 3, from r cubed up to degree 23, with
    // alternating signs.
    static const float aTerms[11] = {-0.16666667f,    0.0083333338f,  -0.0001984127f, 2.7557319e-06f,
                                     -2.5052108e-08f, 1.6059044e-10f, -7.6471636e-13f, 2.8114574e-15f,
                                     -8.2206351e-18f, 1.9572942e-20f, -3.8681703e-23f};
    // q is the angle in turns and k the nearest whole number of them, which leaves r within about
    // half a turn of zero. For g = 7, q is about 1.114, k is 1 and r is about 0.717.
    GridLanes q = g * GridLanes::Splat(0.15915494f);
    GridLanes k = GridRoundThroughInt(q);
    GridLanes r = g - k * GridLanes::Splat(6.2831855f);
    GridLanes h = r * r;
    GridLanes p = h * r;
    GridLanes s = r + GridLanes::Splat(aTerms[0]) * p;
    // p holds the current odd power of r; multiplying by h, the square of r, moves it to the next
    // one.
    for (int j = 1; j < 11; ++j) {
        p = p * h;
        s = s + GridLanes::Splat(aTerms[j]) * p;
    }
    return s;
}

void GridRound(BaseGrid& out, const BaseGrid& src, int32_t nPrecision)
{
    // Whole-number rounding needs no scaling, so both multiplications are skipped.
    if (nPrecision == 1) {
        MapLanes(out, src, GridRoundThroughInt);
        return;
    }
    GridLanes p = GridLanes::Splat(float(nPrecision));
    // The product with the reciprocal is the rounding's contract, not a division by p.
    GridLanes r = GridLanes::Splat(1.0f / float(nPrecision));
    // With nPrecision 4, a cell of 0.3 becomes 1.2, rounds to 1 and ends as 0.25.
    MapLanes(out, src, [&](GridLanes x) { return GridRoundThroughInt(x * p) * r; });
}

void GridSqrt(BaseGrid& out, const BaseGrid& src)
{
    // On the integer path a negative cell is sign-extended before it is read as unsigned, so −1
    // enters the root as 4294967295.
    if (src.m_packing == TAV::Float32)
        MapLanes(out, src, LanesSqrt);
    else
        MapShorts(out, src, [](int32_t v) { return int32_t(TAV::Sqrt(uint32_t(v))); });
}

void GridReciproc(BaseGrid& out, const BaseGrid& src, int32_t nNum, int32_t nDen, bool bApprox)
{
    if (src.m_packing != TAV::Float32) {
        // A 0 cell has no quotient and keeps its 0; −2147483648 ÷ −1 wraps instead of trapping.
        MapShorts(out, src, [nNum](int32_t v) {
            if (v == 0)
                return 0;
            if (v == -1)
                return int32_t(0u - uint32_t(nNum));
            return nNum / v;
        });
        return;
    }
    auto recip = bApprox ? LanesReciprocalEstimate : LanesReciprocal;
    // Equal numbers mean a factor of 1, so the multiplication is left out. The pair 0 and 0 also
    // lands here and never forms a NaN factor.
    if (nNum == nDen) {
        MapLanes(out, src, recip);
        return;
    }
    GridLanes e = GridLanes::Splat(float(nNum) / float(nDen));
    MapLanes(out, src, [&](GridLanes x) { return recip(x) * e; });
}

void GridSin(BaseGrid& out, const BaseGrid& src, int32_t nUnity, int32_t nScale, bool bFast)
{
    if (src.m_packing != TAV::Float32) {
        MapShorts(out, src, [=](int32_t v) {
            // A quarter turn is 5400 table units: v = 50 with nUnity 100 gives 2700, an eighth
            // turn. The product fits 32 bits for any Int16 cell.
            int32_t s = TAV::Sin((v * 5400) / nUnity);
            return int32_t(uint32_t(s) * uint32_t(nScale)) / 4096;
        });
        return;
    }
    // Here nScale scales the angle, not the result as on the Int16 path. The factor is formed in
    // double and narrowed once; with both parameters at 100, a cell of 1.0 is a quarter turn.
    GridLanes f = GridLanes::Splat(float(double(nScale) * 1.5707963267948966 / double(nUnity)));
    if (bFast)
        MapLanes(out, src, [&](GridLanes x) { return LanesSinEstimate(x * f); });
    else
        MapLanes(out, src, [&](GridLanes x) { return GridSin4(x * f); });
}

BaseGrid* GridOutline(const BaseGrid& src, int32_t nNum, int32_t nDen)
{
    BaseGrid* pOut = CreateGrid(src.m_packing, int32_t(src.m_uSize));
    // A side of 2 or less has no inner cells, so the grid goes back as created.
    if (!pOut || src.m_uSize <= 2)
        return pOut;
    uint32_t n = src.m_uSize;
    // Shared by both packings. The loops stay one cell away from the border, so the four neighbour
    // indices need no range test, and only marked cells are written.
    auto mark = [&](auto isOutside, auto isInside, auto put) {
        for (uint32_t y = 1; y + 1 < n; ++y)
            for (uint32_t x = 1; x + 1 < n; ++x) {
                uint32_t i = x + y * n;
                if (isOutside(i) && (isInside(i - n) || isInside(i - 1) || isInside(i + 1) || isInside(i + n)))
                    put(i);
            }
    };
    if (src.m_packing == TAV::Float32) {
        float t = float(nNum) / float(nDen);
        const float* s = Floats(src);
        float* d = Floats(*pOut);
        // A NaN cell fails both comparisons: it is neither marked nor a reason to mark its
        // neighbour.
        mark([&](uint32_t i) { return s[i] <= t; }, [&](uint32_t i) { return s[i] > t; },
             [&](uint32_t i) { d[i] = 1.0f; });
    } else {
        mark([&](uint32_t i) { return src.GetInt(i) == 0; }, [&](uint32_t i) { return src.GetInt(i) != 0; },
             [&](uint32_t i) { pOut->SetInt(i, 1); });
    }
    return pOut;
}

BaseGrid* GridOffset(const BaseGrid& src, int32_t dx, int32_t dy)
{
    BaseGrid* pOut = CreateGrid(TAV::Float32, int32_t(src.m_uSize));
    if (!pOut || src.m_uSize == 0)
        return pOut;
    // The side is widened to signed 64 bits so that a negative shift keeps its sign in the modulo:
    // dx = −1 with n = 8 gives −1, then 7.
    int64_t n = src.m_uSize;
    // A true modulo: any shift, negative or beyond the side, lands inside the grid.
    uint32_t ox = uint32_t(((dx % n) + n) % n), oy = uint32_t(((dy % n) + n) % n);
    // Cells move as raw 32-bit words, so NaN bits survive; src must therefore have 4-byte cells.
    const uint32_t* s = static_cast<const uint32_t*>(src.m_pData);
    uint32_t* d = static_cast<uint32_t*>(pOut->m_pData);
    uint32_t un = uint32_t(n);
    for (uint32_t y = 0; y < un; ++y) {
        uint32_t ty = (y + oy) % un;
        for (uint32_t x = 0; x < un; ++x)
            d[(x + ox) % un + ty * un] = s[x + y * un];
    }
    return pOut;
}

int32_t GridLevel(const BaseGrid& src, int32_t nPct, int32_t nLo, int32_t nHi, int32_t nDen, int32_t nBins)
{
    uint32_t n = NumericCells(src);
    std::vector<uint32_t> bins(size_t(nBins), 0);
    uint32_t nIn = 0;
    if (src.m_packing == TAV::Int16) {
        GridMinMaxTracker tracker;
        tracker.Reset();
        GridScanMinMax(tracker, src);
        int32_t vmin = tracker.m_nMin, vmax = tracker.m_nMax;
        // A uniform grid would make the bin formula divide by zero.
        if (vmin == vmax || n == 0)
            return vmax;
        const int16_t* s = Shorts(src);
        for (uint32_t i = 0; i < n; ++i) {
            int32_t v = s[i];
            // The lo..hi filter limits what is counted, but the bins still span the extremes of
            // the whole scan.
            if (nLo < nHi && (v < nLo || v > nHi))
                continue;
            ++nIn;
            ++bins[size_t(TAV::MulDiv(nBins - 1, v - vmin, vmax - vmin))];
        }
        if (nIn == 0)
            return vmax;
        // With 400 counted cells, nPct 25 and nDen 100 the threshold is 100, and the first bin
        // that lifts the sum above it is the answer.
        uint32_t uThr = uint32_t(int32_t(int64_t(nIn) * nPct / nDen));
        uint32_t uSum = 0;
        for (int32_t b = 0; b < nBins; ++b) {
            uSum += bins[size_t(b)];
            if (uSum > uThr)
                return vmin + TAV::MulDiv(vmax - vmin, b, nBins - 1);
        }
        return vmax;
    }
    float r = 1.0f / float(nDen);
    float fp = float(nPct) * r, flo = float(nLo) * r, fhi = float(nHi) * r;
    // The extremes of the finite cells only: NaN and infinities have no bin, and the padding
    // of an odd side is no cell.
    const float* s = Floats(src);
    bool bAny = false;
    float vmin = 0.0f, vmax = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        if (!IsFinite(s[i]))
            continue;
        vmin = bAny ? std::fmin(vmin, s[i]) : s[i];
        vmax = bAny ? std::fmax(vmax, s[i]) : s[i];
        bAny = true;
    }
    // The maximum stands when the finite cells are all equal, none is counted or the threshold is
    // never passed; with no finite cell it is 0.
    float m = vmax;
    if (vmin != vmax) {
        // Maps vmin to bin 0 and vmax to the top bin: for −1 to 1 and 1024 bins both D and o are
        // 511.5, so x = 0 rounds to bin 512.
        float D = float(nBins - 1) / (vmax - vmin);
        float o = -(vmin * D);
        for (uint32_t i = 0; i < n; ++i) {
            float x = s[i];
            if (!IsFinite(x) || (nLo < nHi && !(flo <= x && x <= fhi)))
                continue;
            ++nIn;
            float g = x * D + o;
            g = g >= 0.0f ? g + 0.5f : g - 0.5f;
            // Rounding of x × D + o may reach one past the top bin; the top bin takes it.
            int32_t b = std::min(std::max(GridTruncate(g), 0), nBins - 1);
            ++bins[size_t(b)];
        }
        if (nIn > 0) {
            // Both sides are exact in long double: a 32-bit count times a 24-bit fraction.
            long double thr = (long double)nIn * (long double)fp;
            uint64_t uSum = 0;
            for (int32_t b = 0; b < nBins; ++b) {
                uSum += bins[size_t(b)];
                if ((long double)uSum > thr) {
                    m = float(b) / float(nBins - 1) * (vmax - vmin) + vmin;
                    break;
                }
            }
        }
    }
    return GridTruncate(float(nDen) * m);
}

int32_t GridFraction(const BaseGrid& src, int32_t nLo, int32_t nHi, int32_t nScale)
{
    uint32_t n = NumericCells(src);
    // An empty grid has no share to give; 0 rather than the truncation of 0 ÷ 0.
    if (n == 0)
        return 0;
    float r = 1.0f / float(nScale);
    GridLanes lo = GridLanes::Splat(float(nLo) * r), hi = GridLanes::Splat(float(nHi) * r);
    GridLanes count = GridLanes::Zero(), one = GridLanes::One();
    const float* s = Floats(src);
    // An even side makes the cell count a multiple of four, so no padding is counted.
    for (uint32_t i = 0; i < n; i += 4) {
        GridLanes x = GridLanes::Load(s + i);
        // A true comparison is an all-ones mask, which turns the 1.0 below into one count. NaN
        // cells match neither form, yet still weigh in the divisor n.
        GridLanes in = nLo < nHi ? LanesLessEqual(lo, x) & LanesLessEqual(x, hi) : LanesEqual(x, lo);
        count = count + (one & in);
    }
    float fSum = ((count.GetLane(1) + count.GetLane(0)) + count.GetLane(2)) + count.GetLane(3);
    return GridTruncate(float(nScale) * (fSum / float(n)));
}

}  // namespace ORB
