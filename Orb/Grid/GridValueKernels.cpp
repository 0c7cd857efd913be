// The value kernels of the integer packings: minimum and maximum, interpolation, abs and clamp, select and affine, conversions and extremes scans.
#include "Orb/Grid/GridValueKernels.h"

#include <cfloat>

#include "Orb/Grid/GridKernels_Local.h"

namespace ORB {
namespace GridScalarFunctors {

using namespace GridKernelsLocal;

// Defines the integer rules for single cells and the loops that run them over the Int16, Int8 and
// UInt1 packings, and gathers both in constant tables of function pointers. Each functor names its
// record type in Rec and computes one int32 result in Apply; the Pairs, Triples, Unaries and
// Unaries2 builders turn it into one kernel per packing or packing pair. Conversions and extremes
// scans have loops of their own. A scan folds cells into the caller's GridMinMaxTracker, which
// must be Reset first because the loops continue from whatever it holds.
struct Max {
    using Rec = GridOp::Max;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return a > b ? a : b; }
};
struct Min {
    using Rec = GridOp::Min;
    static int32_t Apply(int32_t a, int32_t b, const Rec&) { return a < b ? a : b; }
};
struct MinValue {
    using Rec = GridOp::MinValue;
    static int32_t Apply(int32_t a, const Rec& r) { return a < r.m_nK ? a : r.m_nK; }
};
struct MaxValue {
    using Rec = GridOp::MaxValue;
    static int32_t Apply(int32_t a, const Rec& r) { return a > r.m_nK ? a : r.m_nK; }
};
// With m_nPct 25 and m_nStep 3, a = 10 and b = 50 give m = 40, t = 10 and the result 20, while a =
// 48 is within one step and lands on 50.
struct Interpolate {
    using Rec = GridOp::Interpolate;
    static int32_t Apply(int32_t a, int32_t b, const Rec& r)
    {
        int32_t d = WSub(b, a);
        int32_t m = d < 0 ? WSub(0, d) : d;
        if (d == 0 || r.m_nStep >= m)
            return b;
        int32_t t = WMul(r.m_nPct, m) / 100;
        // t truncates to 0 over short distances, so a positive step is what keeps a cell moving:
        // 10 percent of a distance of 3 is 30 / 100 = 0, and with a step of 0 the cell would stay
        // at a.
        int32_t g = t > r.m_nStep ? t : r.m_nStep;
        return d > 0 ? WAdd(a, g) : WSub(a, g);
    }
};
// The negation runs at int32 width and the store narrows it: an Int8 cell of -128 becomes 128,
// whose low eight bits read back as -128.
struct Abs {
    using Rec = GridNoRecord;
    static int32_t Apply(int32_t a, const Rec&) { return a < 0 ? WSub(0, a) : a; }
};
// The order of the tests decides the result when the bounds cross: with lower 10 and upper 5, a =
// 7 gives 10 and a = 12 gives 5.
struct Clamp {
    using Rec = GridOp::Clamp;
    static int32_t Apply(int32_t a, const Rec& r) { return a < r.m_nLower ? r.m_nLower : r.m_nUpper < a ? r.m_nUpper : a; }
};
struct ConstMinus {
    using Rec = GridOp::ConstMinus;
    static int32_t Apply(int32_t a, const Rec& r) { return WSub(r.m_nK, a); }
};
struct MulDiv {
    using Rec = GridOp::MulDiv;
    static int32_t Apply(int32_t a, const Rec& r) { return WDiv(WMul(a, r.m_nMul), r.m_nDiv); }
    // States the formula of Apply as multiplier, addend and divisor, so the two have to change
    // together.
    static DividedForm Divided(const Rec& r) { return {r.m_nMul, 0, r.m_nDiv}; }
};
// The record's bounds have another role here: m_nLower is the value looked for and m_nUpper its
// replacement.
struct Replace {
    using Rec = GridOp::Replace;
    static int32_t Apply(int32_t a, const Rec& r) { return a == r.m_nLower ? r.m_nUpper : a; }
};
// The lower bound is exclusive and the upper inclusive: with 2 and 5, the cells 2, 3, 5 and 6
// become 0, 3, 5 and 0.
struct Band {
    using Rec = GridOp::Band;
    static int32_t Apply(int32_t a, const Rec& r) { return r.m_nLower < a && a <= r.m_nUpper ? a : 0; }
};
// Same test as Band, but a cell of 0 inside the range gives 1 here, where Band cannot tell it from
// a cell outside.
struct Mask {
    using Rec = GridOp::Mask;
    static int32_t Apply(int32_t a, const Rec& r) { return r.m_nLower < a && a <= r.m_nUpper ? 1 : 0; }
};
// Ignores m_nDiv of the record; AffineDiv is the form that divides.
struct Affine {
    using Rec = GridOp::Affine;
    static int32_t Apply(int32_t a, const Rec& r) { return WAdd(WMul(a, r.m_nMul), r.m_nAdd); }
};
struct AffineDiv {
    using Rec = GridOp::Affine;
    static int32_t Apply(int32_t a, const Rec& r) { return WDiv(WAdd(WMul(a, r.m_nMul), r.m_nAdd), r.m_nDiv); }
    static DividedForm Divided(const Rec& r) { return {r.m_nMul, r.m_nAdd, r.m_nDiv}; }
};
// b is the mask cell.
struct AffineMasked {
    using Rec = GridOp::Affine;
    // Only a mask above 0 selects, so a negative mask cell keeps its value here, whereas the
    // masked scans below count every non-zero mask cell.
    static int32_t Apply(int32_t a, int32_t m, const Rec& r) { return m > 0 ? AffineDiv::Apply(a, r) : a; }
};

}  // namespace GridScalarFunctors

namespace {
namespace F = GridScalarFunctors;
using namespace GridKernelsLocal;

template <EPacking D, EPacking S>
void Convert(void* pDst, const void* pSrc, int32_t n, const GridNoRecord&)
{
    // Equal packings need no conversion, so whole bytes are copied. UInt1 is left out because its
    // cells are smaller than a byte and n need not fill the last one.
    if constexpr (D == S) {
        if (n > 0 && D != TAV::UInt1) {
            std::memcpy(pDst, pSrc, size_t(n) * (D == TAV::Int16 ? 2 : 1));
            return;
        }
    }
    ForEachCell<D>(pDst, n, [&](uint32_t i) { return Cells<S>::Read(pSrc, i); });
}
template <EPacking D, EPacking S>
void ConvertScaled(void* pDst, const void* pSrc, int32_t n, const GridConvertScale& r)
{
    // A negative n would turn into a huge count in the uint32_t casts below.
    if (n <= 0)
        return;
    uint32_t i = 0;
#if defined(__SSE2__)
    // The vector path returns the index of the first cell it did not handle, and the scalar loop
    // below finishes from there with the same formula. With a UInt1 side, or without SSE2, i stays
    // 0 and the scalar loop does all cells.
    if constexpr (D != TAV::UInt1 && S != TAV::UInt1)
        i = DividedLanes<D, S>(pDst, pSrc, uint32_t(n), {r.m_nNum, 0, r.m_nDen});
#endif
    CellsFrom<D>(pDst, i, uint32_t(n),
                 [&](uint32_t j) { return WDiv(WMul(Cells<S>::Read(pSrc, j), r.m_nNum), r.m_nDen); });
}
// Expands the index into destination I / 3 and source I % 3, which has to match GridPairIndex:
// entry 5 is kOrder[1] from kOrder[2].
template <size_t... I>
constexpr std::array<GridPairFn<GridNoRecord>, 9> Converts(std::index_sequence<I...>)
{
    return {&Convert<kOrder[I / 3], kOrder[I % 3]>...};
}
template <size_t... I>
constexpr std::array<GridPairFn<GridConvertScale>, 9> ConvertsScaled(std::index_sequence<I...>)
{
    return {&ConvertScaled<kOrder[I / 3], kOrder[I % 3]>...};
}

// The scans: every cell (or every cell the mask holds non-zero) folded into the int32 extremes;
// the position forms keep the first minimum and maximum with strict comparisons.
template <EPacking V>
void ScanMinMax(const void* pValues, int32_t n, GridMinMaxTracker& t)
{
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = Cells<V>::Read(pValues, uint32_t(i));
        t.m_nMin = t.m_nMin < v ? t.m_nMin : v;
        t.m_nMax = t.m_nMax > v ? t.m_nMax : v;
    }
}
template <EPacking V, EPacking M>
void ScanMinMaxMasked(const void* pValues, const void* pMask, int32_t n, GridMinMaxTracker& t)
{
    for (int32_t i = 0; i < n; ++i) {
        if (Cells<M>::Read(pMask, uint32_t(i)) == 0)
            continue;
        int32_t v = Cells<V>::Read(pValues, uint32_t(i));
        t.m_nMin = t.m_nMin < v ? t.m_nMin : v;
        t.m_nMax = t.m_nMax > v ? t.m_nMax : v;
    }
}
// The two tests are independent because the first cell after a Reset has to become both minimum
// and maximum. For the cells 4, 7, 4 the positions end as 0 and 1.
inline void AddPos(GridMinMaxTracker& t, int32_t v)
{
    if (v < t.m_nMin) {
        t.m_nMin = v;
        t.m_nMinPos = t.m_nCounter;
    }
    if (v > t.m_nMax) {
        t.m_nMax = v;
        t.m_nMaxPos = t.m_nCounter;
    }
}
template <EPacking V>
void ScanMinMaxPos(const void* pValues, int32_t n, GridMinMaxTracker& t)
{
    for (int32_t i = 0; i < n; ++i, ++t.m_nCounter)
        AddPos(t, Cells<V>::Read(pValues, uint32_t(i)));
}
template <EPacking V, EPacking M>
void ScanMinMaxPosMasked(const void* pValues, const void* pMask, int32_t n, GridMinMaxTracker& t)
{
    // The counter also advances over cells the mask leaves out, so positions stay cell indices and
    // not counts of selected cells.
    for (int32_t i = 0; i < n; ++i, ++t.m_nCounter)
        if (Cells<M>::Read(pMask, uint32_t(i)) != 0)
            AddPos(t, Cells<V>::Read(pValues, uint32_t(i)));
}

}  // namespace

// The initializers are positional and follow the member order of the struct.
const GridMinMaxSet g_GridMinMaxSet = {
    Pairs<F::Max>(), Triples<F::Max>(),
    Pairs<F::Min>(), Triples<F::Min>(),
    Unaries<F::MinValue>(), Unaries2<F::MinValue>(),
    Unaries<F::MaxValue>(), Unaries2<F::MaxValue>(),
};
// Four members of 9 pointers and four of 3 make 48. This catches a changed member count but not
// two members swapped.
static_assert(sizeof(GridMinMaxSet) == 48 * sizeof(void*), "the minimum and maximum set has 48 members");

const GridInterpolateKernels g_GridInterpolateKernels = {Pairs<F::Interpolate>(), Triples<F::Interpolate>()};

const GridAbsClampKernels g_GridAbsClampKernels = {
    Unaries<F::Abs>(), Unaries2<F::Abs>(),
    Unaries<F::Clamp>(), Unaries2<F::Clamp>(),
};

// The single Unaries2<AffineDiv> fills m_Affine3; its in-place partner sits in
// g_GridConvertKernels as m_AffineDiv. The masked triple form comes before the pair form, as in
// the struct.
const GridSelectKernels g_GridSelectKernels = {
    Unaries<F::ConstMinus>(), Unaries2<F::ConstMinus>(),
    Unaries<F::MulDiv>(), Unaries2<F::MulDiv>(),
    Unaries<F::Replace>(), Unaries2<F::Replace>(),
    Unaries<F::Band>(), Unaries2<F::Band>(),
    Unaries<F::Mask>(), Unaries2<F::Mask>(),
    Unaries2<F::AffineDiv>(),
    Triples<F::AffineMasked>(), Pairs<F::AffineMasked>(),
};

const GridConvertKernels g_GridConvertKernels = {
    Converts(std::make_index_sequence<9>()),
    ConvertsScaled(std::make_index_sequence<9>()),
    Unaries<F::Affine>(),
    Unaries<F::AffineDiv>(),
};

// Masked entries are ordered by value packing first, then mask packing, each as Int16, Int8,
// UInt1: a UInt1 grid with an Int8 mask is entry 2 * 3 + 1 = 7.
const GridScanKernels g_GridScanKernels = {
    {&ScanMinMax<TAV::Int16>, &ScanMinMax<TAV::Int8>, &ScanMinMax<TAV::UInt1>},
    {&ScanMinMaxMasked<TAV::Int16, TAV::Int16>, &ScanMinMaxMasked<TAV::Int16, TAV::Int8>,
     &ScanMinMaxMasked<TAV::Int16, TAV::UInt1>, &ScanMinMaxMasked<TAV::Int8, TAV::Int16>,
     &ScanMinMaxMasked<TAV::Int8, TAV::Int8>, &ScanMinMaxMasked<TAV::Int8, TAV::UInt1>,
     &ScanMinMaxMasked<TAV::UInt1, TAV::Int16>, &ScanMinMaxMasked<TAV::UInt1, TAV::Int8>,
     &ScanMinMaxMasked<TAV::UInt1, TAV::UInt1>},
    {&ScanMinMaxPos<TAV::Int16>, &ScanMinMaxPos<TAV::Int8>, &ScanMinMaxPos<TAV::UInt1>},
    {&ScanMinMaxPosMasked<TAV::Int16, TAV::Int16>, &ScanMinMaxPosMasked<TAV::Int16, TAV::Int8>,
     &ScanMinMaxPosMasked<TAV::Int16, TAV::UInt1>, &ScanMinMaxPosMasked<TAV::Int8, TAV::Int16>,
     &ScanMinMaxPosMasked<TAV::Int8, TAV::Int8>, &ScanMinMaxPosMasked<TAV::Int8, TAV::UInt1>,
     &ScanMinMaxPosMasked<TAV::UInt1, TAV::Int16>, &ScanMinMaxPosMasked<TAV::UInt1, TAV::Int8>,
     &ScanMinMaxPosMasked<TAV::UInt1, TAV::UInt1>},
};

// Each minimum starts at the top of its range and each maximum at the bottom, so a scan that meets
// no cell leaves minimum above maximum, which callers can test.
void GridMinMaxTracker::Reset()
{
    m_LaneMin = GridLanes::Splat(FLT_MAX);
    m_LaneMax = GridLanes::Splat(-FLT_MAX);
    m_nMin = INT32_MAX;
    m_nMax = INT32_MIN;
    m_nMinPos = m_nMaxPos = -1;
    m_nCounter = 0;
}

void GridMinMaxTracker::Add4(GridLanes v)
{
    // m < v ? m : v, so a NaN value takes the lane over (minps returns its second operand).
    m_LaneMin = LanesMin(m_LaneMin, v);
    m_LaneMax = LanesMax(m_LaneMax, v);
}

void GridMinMaxTracker::AddMasked4(GridLanes v, GridLanes mask)
{
    // The extremes are computed for all four lanes, and the selection then puts the old tracker
    // value back where the mask is not set.
    GridLanes sel = LanesGreater(mask, GridLanes::Epsilon());
    m_LaneMin = LanesSelect(m_LaneMin, LanesMin(m_LaneMin, v), sel);
    m_LaneMax = LanesSelect(m_LaneMax, LanesMax(m_LaneMax, v), sel);
}

float GridMinMaxTracker::LaneMin() const
{
    float f = m_LaneMin.GetLane(0);
    for (int k = 1; k < 4; ++k)
        f = f < m_LaneMin.GetLane(k) ? f : m_LaneMin.GetLane(k);
    return f;
}

float GridMinMaxTracker::LaneMax() const
{
    float f = m_LaneMax.GetLane(0);
    for (int k = 1; k < 4; ++k)
        f = f > m_LaneMax.GetLane(k) ? f : m_LaneMax.GetLane(k);
    return f;
}

}  // namespace ORB
