// The whole-grid kernels that are not cell-by-cell maps: sums, neighbour differences, distance trackers and scans, resampling, and the single-cell routines.
#include "Orb/Grid/GridKernels_Local.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

#include "Tav/Core/crDebug.h"

namespace ORB {

using namespace GridKernelsLocal;

// Works on grid buffers of one-bit, Int8, Int16 and Float32 cells: it counts, sums, differences,
// scans and resamples them, and reads or writes single cells. Integer arithmetic goes through the
// wrapping helpers and the per-packing cell readers of the local header. The scans filter cells
// and offer each candidate to a distance tracker, which carries the nearest and farthest results
// from one call to the next until it is reset. Resampling computes source coordinates per
// destination cell and leaves the averaging to one shared routine. The divisor constructor only
// prepares the mode, magic number and shift that the divide methods apply later.
int32_t GridTruncate(float f)
{
    // A C++ cast would be undefined for NaN and out-of-range values.
    return LanesTruncate(f);
}

InvariantDivisor::InvariantDivisor(int32_t nDivisor)
{
    // These three are settled first because the code below cannot take them: zero would be a
    // modulus by zero, and ±1 would count as a power of two with shift 0, making the dividend bias
    // shift by 32 bits.
    if (nDivisor == 0 || nDivisor == 1 || nDivisor == -1) {
        m_nMode = nDivisor == 0 ? kZero : nDivisor == 1 ? kOne : kMinusOne;
        return;
    }
    // Negating in unsigned arithmetic gives −2147483648 the magnitude 2^31, which then takes the
    // power-of-two path with shift 31.
    const uint32_t uMagnitude = nDivisor < 0 ? 0u - uint32_t(nDivisor) : uint32_t(nDivisor);
    if (std::has_single_bit(uMagnitude)) {
        m_nMode = kPowerOfTwo;
        m_nShift = std::countr_zero(uMagnitude);
        m_nAddSign = nDivisor < 0 ? -1 : 1;
        return;
    }
    // The smallest shift whose magic number keeps the rounding error of the high product below
    // one step of the quotient for every int32 dividend (Granlund and Montgomery's search, in
    // unsigned arithmetic so that the divisor −2^31 needs no special case).
    const uint32_t uTwo31 = 0x80000000u;
    const uint32_t uAbs = nDivisor < 0 ? 0u - uint32_t(nDivisor) : uint32_t(nDivisor);
    // The sign bit adds one for a negative divisor, because negative dividends reach one further
    // (2^31) than positive ones. uAnc is then the largest dividend magnitude that leaves remainder
    // |d| − 1, the hardest case for the rounding.
    const uint32_t t = uTwo31 + (uint32_t(nDivisor) >> 31);
    const uint32_t uAnc = t - 1 - t % uAbs;
    int32_t p = 31;
    // q1, r1 and q2, r2 are quotient and remainder of 2^p by uAnc and by |d|. The loop doubles
    // both pairs as p grows, so 2^p itself never has to fit in 32 bits.
    uint32_t q1 = uTwo31 / uAnc, r1 = uTwo31 - q1 * uAnc, q2 = uTwo31 / uAbs, r2 = uTwo31 - q2 * uAbs, uDelta = 0;
    do {
        ++p;
        q1 *= 2;
        r1 *= 2;
        if (r1 >= uAnc) {
            ++q1;
            r1 -= uAnc;
        }
        q2 *= 2;
        r2 *= 2;
        if (r2 >= uAbs) {
            ++q2;
            r2 -= uAbs;
        }
        // The distance from 2^p up to the next multiple of |d|, which is the error made by
        // rounding the magic number up. The loop ends once 2^p exceeds uAnc × uDelta.
        uDelta = uAbs - r2;
    } while (q1 < uDelta || (q1 == uDelta && r1 == 0));
    m_nMode = kMagic;
    // q2 + 1 is 2^p ÷ |d| rounded up. For d = 7 the loop stops at p = 34 with q2 + 1 = 2454267027,
    // which reads as −1840700269 in int32, so the shift is 2 and the dividend must be added back.
    m_nMagic = int32_t(nDivisor < 0 ? 0u - (q2 + 1) : q2 + 1);
    m_nShift = p - 32;
    // When the magic number's sign differs from the divisor's, it has wrapped by 2^32 and the high
    // product is off by exactly one dividend. With d = 7 and x = 100 the high product is −43,
    // adding 100 gives 57, and 57 >> 2 is 14.
    m_nAddSign = nDivisor > 0 && m_nMagic < 0 ? 1 : nDivisor < 0 && m_nMagic > 0 ? -1 : 0;
}

uint32_t GridCountBits(const void* pData, uint32_t n)
{
    // The x86-64 baseline has no population count instruction: bit counts per byte by the
    // halving sums, 16 bytes at a time, summed by the byte-difference instruction.
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    const uint32_t uBlocks = n / 128;
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    __m128i total = _mm_setzero_si128();
    for (uint32_t b = 0; b < uBlocks;) {
        // Byte counts reach 8 per block: 31 blocks before they could pass 255.
        const uint32_t uEnd = std::min(uBlocks, b + 31);
        __m128i bytes = _mm_setzero_si128();
        for (; b < uEnd; ++b) {
            // A block is 16 bytes (128 cells); the load is unaligned, so the buffer needs no
            // alignment.
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * size_t(b)));
            // Three steps turn each byte into its own bit count: counts per two bits, then per
            // four, then per eight. The masks also drop the bits that the 16-bit shifts carry over
            // from the neighbouring byte. The byte 0xFF goes to 0xAA, 0x44 and then 8.
            x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), m1));
            x = _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi16(x, 2), m2));
            bytes = _mm_add_epi8(bytes, _mm_and_si128(_mm_add_epi8(x, _mm_srli_epi16(x, 4)), m4));
        }
        // The byte counts are widened into two 64-bit sums before the next batch starts again from
        // zero.
        total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    uint64_t aTotal[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aTotal), total);
    uint32_t uCount = uint32_t(aTotal[0] + aTotal[1]);
    // The cells past the last whole block are read singly, so bits beyond cell n-1 are not
    // counted.
    for (uint32_t i = uBlocks * 128; i < n; ++i)
        uCount += uint32_t(GetBitCell(i, pData));
    return uCount;
}

int32_t GridCellGet(TAV::EPacking packing, const void* pData, uint32_t i)
{
    switch (packing) {
    case TAV::UInt1: return Cells<TAV::UInt1>::Read(pData, i);
    case TAV::Int8: return Cells<TAV::Int8>::Read(pData, i);
    case TAV::Int16: return Cells<TAV::Int16>::Read(pData, i);
    case TAV::Float32: return GridTruncate(static_cast<const float*>(pData)[i]);
    }
    // Reached only for a value that is none of the four packings.
    return 0;
}

void GridCellSet(TAV::EPacking packing, void* pData, uint32_t i, int32_t v)
{
    switch (packing) {
    // The bit Writer is no use here: its mask starts at bit 0 and rotates with each Put, so it
    // only fits runs that begin on a byte boundary.
    case TAV::UInt1: SetBitCell(i, pData, v); break;
    case TAV::Int8: Cells<TAV::Int8>::Writer{static_cast<uint8_t*>(pData)}.Put(i, v); break;
    case TAV::Int16: Cells<TAV::Int16>::Writer{static_cast<uint8_t*>(pData)}.Put(i, v); break;
    case TAV::Float32: static_cast<float*>(pData)[i] = float(v); break;
    }
}

void GridCellAdd(TAV::EPacking packing, void* pData, uint32_t i, int32_t v)
{
    switch (packing) {
    case TAV::UInt1:
        if (v != 0)
            SetBitCell(i, pData, 1);
        break;
    case TAV::Int8:
    // The sum is cut to the cell's width on storing: an Int8 cell of 127 plus 1 reads back as
    // −128.
    case TAV::Int16: GridCellSet(packing, pData, i, WAdd(GridCellGet(packing, pData, i), v)); break;
    case TAV::Float32: static_cast<float*>(pData)[i] = float(v) + static_cast<float*>(pData)[i]; break;
    }
}

void GridExportRange(TAV::EPacking packing, const void* pData, uint32_t uStart, uint32_t uEnd, int32_t nScale,
                     int32_t* pOut)
{
    // Bits and floats are scaled in single precision, so a scale beyond 2^24 may be rounded:
    // 16777217 exports a set bit as 16777216. Int8 and Int16 cells use the exact integer scale.
    float fScale = float(nScale);
    for (uint32_t i = uStart; i < uEnd; ++i) {
        // Output starts at pOut[0] whatever uStart is; an empty or reversed range writes nothing.
        int32_t& nOut = pOut[i - uStart];
        switch (packing) {
        case TAV::UInt1: nOut = GridTruncate(fScale * (GetBitCell(i, pData) ? 1.0f : 0.0f)); break;
        case TAV::Int8:
        case TAV::Int16: nOut = WMul(nScale, GridCellGet(packing, pData, i)); break;
        case TAV::Float32: nOut = GridTruncate(static_cast<const float*>(pData)[i] * fScale); break;
        }
    }
}

// The −1 is no packing, so a caller has to test for it before converting the result to EPacking.
int32_t PackingForBits(int32_t nBits)
{
    switch (nBits) {
    case 1: return TAV::UInt1;
    case 8: return TAV::Int8;
    case 16: return TAV::Int16;
    case 32: return TAV::Float32;
    default: return -1;
    }
}

int32_t DivRound(int32_t v, int32_t d)
{
    // Moving v away from zero by half the divisor makes the truncating division round: 7 ÷ 2
    // becomes 8 / 2 = 4, and −7 ÷ 2 becomes −8 / 2 = −4. With d = 5, h is 2, so 7 gives 1 and 8
    // gives 2.
    int32_t h = d / 2;
    return v >= 0 ? WAdd(v, h) / d : WSub(v, h) / d;
}

namespace {

template <EPacking V>
void Sum(const void* pValues, int32_t n, GridSums& sums)
{
    // Adds to what sums already holds, so several buffers can share one accumulator. The count
    // stays untouched because the caller knows n.
    for (int32_t i = 0; i < n; ++i)
        sums.m_nSum = WAdd(sums.m_nSum, Cells<V>::Read(pValues, uint32_t(i)));
}
template <EPacking V>
void SumSquares(const void* pValues, int32_t n, GridSums& sums)
{
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = Cells<V>::Read(pValues, uint32_t(i));
        sums.m_nSum = WAdd(sums.m_nSum, v);
        // Widened before multiplying; a square is at most 2^30, so the 64-bit total cannot
        // overflow for any int32 cell count.
        sums.m_nSquares += int64_t(v) * v;
    }
}
template <EPacking V, EPacking M, bool bSquares>
void MaskedSum(const void* pValues, const void* pMask, int32_t n, GridSums& sums)
{
    for (int32_t i = 0; i < n; ++i) {
        // Any non-zero mask cell selects with weight one; its value is never multiplied in.
        if (Cells<M>::Read(pMask, uint32_t(i)) == 0)
            continue;
        int32_t v = Cells<V>::Read(pValues, uint32_t(i));
        sums.m_nSum = WAdd(sums.m_nSum, v);
        ++sums.m_nCount;
        if (bSquares)
            sums.m_nSquares += int64_t(v) * v;
    }
}

}  // namespace

// The order is the index: Int16 is 0 and Int8 is 1, and masked entries sit at values × 2 + mask.
// Int8 values under an Int16 mask are therefore entry 2. Bit grids have packing index 2 and no
// entry here.
const GridMaskedSums g_GridMaskedSums = {
    {&Sum<TAV::Int16>, &Sum<TAV::Int8>},
    {&SumSquares<TAV::Int16>, &SumSquares<TAV::Int8>},
    {&MaskedSum<TAV::Int16, TAV::Int16, false>, &MaskedSum<TAV::Int16, TAV::Int8, false>,
     &MaskedSum<TAV::Int8, TAV::Int16, false>, &MaskedSum<TAV::Int8, TAV::Int8, false>},
    {&MaskedSum<TAV::Int16, TAV::Int16, true>, &MaskedSum<TAV::Int16, TAV::Int8, true>,
     &MaskedSum<TAV::Int8, TAV::Int16, true>, &MaskedSum<TAV::Int8, TAV::Int8, true>},
};

namespace {

// T's own width: Int8 and Int16 wrap through the unsigned narrowing, floats round.
template <class T>
T CellSub(T a, T b)
{
    // Narrow cells wrap modulo 2^8 or 2^16, which is what lets the running sums restore them
    // exactly; an Int8 −128 minus 1 becomes 127 and adding 1 returns −128.
    if constexpr (sizeof(T) < 4)
        return T(uint32_t(a) - uint32_t(b));
    else
        return a - b;
}
template <class T>
T CellAdd(T a, T b)
{
    if constexpr (sizeof(T) < 4)
        return T(uint32_t(a) + uint32_t(b));
    else
        return a + b;
}

template <class T>
void NeighbourDiff(T* c, int32_t n, bool bDiff)
{
    // A single cell has no neighbour. Leaving here also keeps a negative n out of the size_t
    // conversion and s - 1 from wrapping at zero.
    if (n <= 1)
        return;
    size_t s = size_t(n);
    if (bDiff) {
        // Running from the far end keeps the left neighbour at its old value until it has been
        // used: 3 5 9 becomes 3 2 4. A forward pass would subtract differences instead.
        for (size_t y = 0; y < s; ++y)
            for (size_t x = s - 1; x >= 1; --x)
                c[y * s + x] = CellSub(c[y * s + x], c[y * s + x - 1]);
        for (size_t x = 0; x < s; ++x)
            for (size_t y = s - 1; y >= 1; --y)
                c[y * s + x] = CellSub(c[y * s + x], c[(y - 1) * s + x]);
    } else {
        // Undoes the steps in reverse order, and forwards, since each cell needs its neighbour
        // already restored. The 2 × 2 grid 1 2 / 3 7 is stored as 1 1 / 2 3; the columns give 1 1
        // / 3 4 and the rows 1 2 / 3 7.
        for (size_t x = 0; x < s; ++x)
            for (size_t y = 1; y < s; ++y)
                c[y * s + x] = CellAdd(c[y * s + x], c[(y - 1) * s + x]);
        for (size_t y = 0; y < s; ++y)
            for (size_t x = 1; x < s; ++x)
                c[y * s + x] = CellAdd(c[y * s + x], c[y * s + x - 1]);
    }
}

}  // namespace

void GridNeighbourDiffInt8(int8_t* pCells, int32_t n, bool bDiff) { NeighbourDiff(pCells, n, bDiff); }
void GridNeighbourDiffInt16(int16_t* pCells, int32_t n, bool bDiff) { NeighbourDiff(pCells, n, bDiff); }
void GridNeighbourDiffFloat32(float* pCells, int32_t n, bool bDiff) { NeighbourDiff(pCells, n, bDiff); }

void GridDistTracker::Reset()
{
    // Must run before the first Update. Position −1 marks that no cell was taken, and the extreme
    // distances let ordinary candidates win the first comparison.
    m_nNearX = m_nNearY = m_nFarX = m_nFarY = -1;
    m_nNearDist = m_nNearTie = INT32_MAX;
    m_nFarDist = m_nFarTie = INT32_MIN;
}

namespace {

// Takes (x, y) with distance d when `beats(d, nDist)`; on an equal distance, when tieDist() beats
// the tie distance, which changes only then (when no tie distance is kept, pnTie is null).
template <class Beats, class TieDist>
inline void KeepCell(int32_t d, Beats beats, TieDist tieDist, int32_t& nDist, int32_t* pnTie, int32_t& nX, int32_t& nY,
                     int32_t x, int32_t y)
{
    if (beats(d, nDist)) {
        nDist = d;
    } else if (!pnTie || d != nDist) {
        return;
    } else {
        // Computed only on a tie, so most cells avoid the second distance.
        const int32_t d2 = tieDist();
        if (!beats(d2, *pnTie))
            return;
        *pnTie = d2;
    }
    nX = x;
    nY = y;
}

constexpr auto kNearer = [](int32_t a, int32_t b) { return a < b; };
constexpr auto kFarther = [](int32_t a, int32_t b) { return a > b; };

}  // namespace

void GridDistTracker::Update(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t x, int32_t y)
{
    // Squared distances order cells as true distances do, so no root is taken. The same cell is
    // offered to both searches and may win both.
    int32_t d1 = WAdd(WMul(dx1, dx1), WMul(dy1, dy1));
    auto tieDist = [&] { return WAdd(WMul(dx2, dx2), WMul(dy2, dy2)); };
    // A strict new distance keeps the tie distances: they only change on a tie.
    KeepCell(d1, kNearer, tieDist, m_nNearDist, &m_nNearTie, m_nNearX, m_nNearY, x, y);
    KeepCell(d1, kFarther, tieDist, m_nFarDist, &m_nFarTie, m_nFarX, m_nFarY, x, y);
}

void GridDistTracker::Update(int32_t dx, int32_t dy, int32_t x, int32_t y)
{
    int32_t d = WAdd(WMul(dx, dx), WMul(dy, dy));
    auto noTie = [] { return 0; };
    KeepCell(d, kNearer, noTie, m_nNearDist, nullptr, m_nNearX, m_nNearY, x, y);
    KeepCell(d, kFarther, noTie, m_nFarDist, nullptr, m_nFarX, m_nFarY, x, y);
}

namespace {

bool IsCandidate(TAV::EPacking packing, const void* pData, uint32_t i)
{
    // Float32 is tested separately because GridCellGet truncates, which would make a cell of 0.5
    // look empty.
    if (packing != TAV::Float32)
        return GridCellGet(packing, pData, i) != 0;
    // Not ±0.0: NaN counts.
    uint32_t uBits;
    std::memcpy(&uBits, static_cast<const float*>(pData) + i, 4);
    // Dropping the sign bit makes both zeros compare as zero, while every other pattern, however
    // small its value, remains non-zero.
    return (uBits & 0x7FFFFFFFu) != 0;
}

template <class F>
void ScanCandidates(TAV::EPacking packing, const void* pData, int32_t n, F f)
{
    // Row by row from cell (0, 0). The order matters to the tracker: without a tie distance the
    // first offered cell wins, so equal distances go to the smallest y, then the smallest x.
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            if (IsCandidate(packing, pData, uint32_t(y) * uint32_t(n) + uint32_t(x)))
                f(x, y);
}

}  // namespace

void GridMinMaxDistScan(TAV::EPacking packing, const void* pData, int32_t n, int32_t px, int32_t py,
                        GridDistTracker& tracker)
{
    // Clears the results of an earlier scan, so a tracker can be reused and a grid without
    // candidates reports −1.
    tracker.Reset();
    ScanCandidates(packing, pData, n, [&](int32_t x, int32_t y) {
        tracker.Update(WSub(x, px), WSub(y, py), x, y);
    });
}

void GridMinMaxDistScan(TAV::EPacking packing, const void* pData, int32_t n, int32_t px, int32_t py,
                        int32_t qx, int32_t qy, GridDistTracker& tracker)
{
    tracker.Reset();
    ScanCandidates(packing, pData, n, [&](int32_t x, int32_t y) {
        tracker.Update(WSub(x, px), WSub(y, py), WSub(x, qx), WSub(y, qy), x, y);
    });
}

namespace {

// Means of one, two or four cells, in the order the cells are given.
inline int16_t Mean(int16_t a) { return a; }
// The sum is formed in int32, where it cannot overflow, and the mean always fits int16 again.
// Truncation makes (−3 + 0) / 2 equal −1.
inline int16_t Mean(int16_t a, int16_t b) { return int16_t((int32_t(a) + b) / 2); }
inline int16_t Mean(int16_t a, int16_t b, int16_t c, int16_t d) { return int16_t((int32_t(a) + b + c + d) / 4); }
inline float Mean(float a) { return a; }
inline float Mean(float a, float b) { return (a + b) * 0.5f; }
// The grouping is part of the result, since each float addition rounds.
inline float Mean(float a, float b, float c, float d) { return (((a + b) + c) + d) * 0.25f; }

// Destination cell from the source cells (x0, y0) .. (x1, y1), x1 ∈ {x0, x0 + 1}, likewise y1.
template <class T>
T MeanOfBox(const T* s, size_t n, size_t x0, size_t y0, size_t x1, size_t y1)
{
    // n is the side of the source and so its row stride, not that of the destination.
    T s00 = s[y0 * n + x0];
    // A box collapsed along an axis averages only the distinct cells, so equal coordinates never
    // read past the source edge.
    if (x1 != x0 && y1 != y0)
        return Mean(s00, s[y0 * n + x1], s[y1 * n + x0], s[y1 * n + x1]);
    if (x1 != x0)
        return Mean(s00, s[y0 * n + x1]);
    if (y1 != y0)
        return Mean(s00, s[y1 * n + x0]);
    return Mean(s00);
}

template <class T>
void Upsample2x(T* o, const T* s, int32_t n)
{
    if (n <= 0)
        return;
    size_t m = 2 * size_t(n) - 1;
    // Even coordinates fall on a source cell and odd ones between two: the row 2 4 8 becomes 2 3 4
    // 6 8. The last index, 2n − 2, is even, so X / 2 + 1 never leaves the source. The buffers must
    // not overlap, as early writes would replace cells still to be read.
    for (size_t Y = 0; Y < m; ++Y)
        for (size_t X = 0; X < m; ++X)
            o[Y * m + X] = MeanOfBox(s, size_t(n), X / 2, Y / 2, X / 2 + (X & 1), Y / 2 + (Y & 1));
}

template <class T>
void GrowByOne(T* o, const T* s, int32_t n)
{
    if (n <= 0)
        return;
    size_t sn = size_t(n), m = sn + 1;
    for (size_t Y = 0; Y < m; ++Y)
        for (size_t X = 0; X < m; ++X) {
            // The source cells (X − 1 .. X, Y − 1 .. Y) that exist.
            size_t x0 = X == 0 ? 0 : X - 1, x1 = X == sn ? sn - 1 : X;
            size_t y0 = Y == 0 ? 0 : Y - 1, y1 = Y == sn ? sn - 1 : Y;
            o[Y * m + X] = MeanOfBox(s, sn, x0, y0, x1, y1);
        }
}

template <class T>
void ShrinkByOne(T* o, const T* s, int32_t n)
{
    // A side of one would shrink to nothing, so the destination stays untouched.
    if (n <= 1)
        return;
    size_t sn = size_t(n), m = sn - 1;
    for (size_t Y = 0; Y < m; ++Y)
        for (size_t X = 0; X < m; ++X)
            o[Y * m + X] = MeanOfBox(s, sn, X, Y, X + 1, Y + 1);
}

}  // namespace

void GridUpsample2xInt16(int16_t* pDst, const int16_t* pSrc, int32_t n) { Upsample2x(pDst, pSrc, n); }
void GridUpsample2xFloat32(float* pDst, const float* pSrc, int32_t n) { Upsample2x(pDst, pSrc, n); }
void GridGrowByOneInt16(int16_t* pDst, const int16_t* pSrc, int32_t n) { GrowByOne(pDst, pSrc, n); }
void GridGrowByOneFloat32(float* pDst, const float* pSrc, int32_t n) { GrowByOne(pDst, pSrc, n); }
void GridShrinkByOneInt16(int16_t* pDst, const int16_t* pSrc, int32_t n) { ShrinkByOne(pDst, pSrc, n); }
void GridShrinkByOneFloat32(float* pDst, const float* pSrc, int32_t n) { ShrinkByOne(pDst, pSrc, n); }

bool SetGridErrorLocation()
{
    TAV::Debug::SetSourceLine("luaXMGrid", 7616);
    // The constant false lets a failing caller record the location and return in one statement.
    return false;
}

}  // namespace ORB
