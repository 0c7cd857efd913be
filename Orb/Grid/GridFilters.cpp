// The neighbourhood filters of grids: 3 × 3 filter, box blurs, morphology, slope, curvature, steepest walk and orientation.
#include "Orb/Grid/GridFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLanes.h"

namespace ORB {
namespace {

// Computes output cells from neighbourhoods of source cells on square grids stored row by row. The
// filter, morphology and magnitude code treats border cells apart, while the blurs and the
// orientation wrap around the grid's edges. A blur chains two running sums: RowSums stores
// horizontal window sums, and ColumnSums adds those vertically and hands each finished row to a
// callback. Morphology works on 64-bit words for bit grids and cell by cell for the others. Float
// code reaches the cells through an unchecked cast, so those grids must be Float32.
const float* Floats(const BaseGrid& g) { return static_cast<const float*>(g.m_pData); }
float* Floats(BaseGrid& g) { return static_cast<float*>(g.m_pData); }

// The remainder takes the sign of v, hence the second step: v = -1 with n = 8 gives -1, then 7. n
// must be above 0.
size_t Wrap(int64_t v, int64_t n) { return size_t(((v % n) + n) % n); }

// One filtered cell: the nine products summed left to right, then the optional mask blend.
inline float FilterCell(const float* a, const float* b, const float* c, const float (&k)[9])
{
    // a, b and c point at the same column in the rows above, at and below the cell. One cell to
    // either side is read, so callers stay off the first and last column.
    return k[0] * a[-1] + k[1] * a[0] + k[2] * a[1] + k[3] * b[-1] + k[4] * b[0] + k[5] * b[1] + k[6] * c[-1] +
           k[7] * c[0] + k[8] * c[1];
}

// Filters four adjacent cells at once. The terms are added in the order FilterCell uses, because
// float addition depends on order and a cell may fall to either function.
inline GridLanes FilterLanes(const float* a, const float* b, const float* c, const GridLanes (&k)[9])
{
    GridLanes sum = k[0] * GridLanes::LoadUnaligned(a - 1) + k[1] * GridLanes::LoadUnaligned(a);
    sum = sum + k[2] * GridLanes::LoadUnaligned(a + 1);
    sum = sum + k[3] * GridLanes::LoadUnaligned(b - 1);
    sum = sum + k[4] * GridLanes::LoadUnaligned(b);
    sum = sum + k[5] * GridLanes::LoadUnaligned(b + 1);
    sum = sum + k[6] * GridLanes::LoadUnaligned(c - 1);
    sum = sum + k[7] * GridLanes::LoadUnaligned(c);
    return sum + k[8] * GridLanes::LoadUnaligned(c + 1);
}

// Whether cell i is set: a UInt1 bit, a non-zero integer, a Float32 other than ±0.0 (NaN is set).
template <TAV::EPacking P>
inline bool IsSet(const void* p, uint32_t i)
{
    if constexpr (P == TAV::UInt1)
        return GetBitCell(i, p) != 0;
    else if constexpr (P == TAV::Int8)
        return static_cast<const int8_t*>(p)[i] != 0;
    else if constexpr (P == TAV::Int16)
        return static_cast<const int16_t*>(p)[i] != 0;
    else
        return !(static_cast<const float*>(p)[i] == 0.0f);
}

// Erosion sets an inner cell when all nine cells of its window are set, dilation when at least one
// is. out must be a separate grid of src's packing and side, since later cells still read the
// source rows above them.
template <TAV::EPacking P>
void Morph(BaseGrid& out, const BaseGrid& src, bool bErode)
{
    uint32_t n = src.m_uSize;
    const void* s = src.m_pData;
    auto put = [&](uint32_t i, bool b) {
        if constexpr (P == TAV::Float32)
            Floats(out)[i] = b ? 1.0f : 0.0f;
        else
            out.SetInt(i, b ? 1 : 0);
    };
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t i = x + y * n;
            // Border cells lack a full window. Integer ones keep their value, so a 7 stays 7,
            // while Float32 ones become 1.0 or 0.0 like the inner cells.
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
                if constexpr (P == TAV::Float32)
                    put(i, IsSet<P>(s, i));
                else
                    out.SetInt(i, src.GetInt(i));
                continue;
            }
            int nSet = 0;
            for (uint32_t r = i - n; r <= i + n; r += n)
                nSet += int(IsSet<P>(s, r - 1)) + int(IsSet<P>(s, r)) + int(IsSet<P>(s, r + 1));
            put(i, bErode ? nSet == 9 : nSet > 0);
        }
}

// 64 bits of a bit buffer of uBytes bytes from bit uAt on (bits past the buffer read as 0).
uint64_t BitsAt(const uint8_t* p, size_t uBytes, size_t uAt)
{
    const size_t uByte = uAt / 8;
    uint8_t a[16] = {};
    // 64 bits that start inside a byte spread over nine bytes; the copy stops at the buffer's end
    // and leaves the rest of a at 0.
    if (uByte < uBytes)
        std::memcpy(a, p + uByte, std::min<size_t>(9, uBytes - uByte));
    uint64_t lo, hi;
    std::memcpy(&lo, a, 8);
    std::memcpy(&hi, a + 8, 8);
    const unsigned uShift = unsigned(uAt % 8);
    // With uAt = 13 the shift is 5: lo supplies 59 bits and hi the top 5. Shift 0 needs its own
    // case because shifting a 64-bit value by 64 is undefined.
    return uShift ? (lo >> uShift) | (hi << (64 - uShift)) : lo;
}

// Stores the low nBits (1..64) of v at bit uAt of a bit buffer, the other bits kept.
void PutBitsAt(uint8_t* p, size_t uAt, uint64_t v, unsigned nBits)
{
    const uint64_t uMask = nBits == 64 ? ~uint64_t(0) : (uint64_t(1) << nBits) - 1;
    v &= uMask;
    const size_t uByte = uAt / 8;
    const unsigned uShift = unsigned(uAt % 8);
    // Shift 5 with 64 bits touches (5 + 64 + 7) / 8 = 9 bytes. Only these are read and written
    // back, so nothing behind the stored bits is accessed.
    const size_t uSpan = (uShift + nBits + 7) / 8;  // bytes touched, up to 9
    uint8_t a[16] = {};
    std::memcpy(a, p + uByte, uSpan);
    uint64_t lo, hi;
    std::memcpy(&lo, a, 8);
    std::memcpy(&hi, a + 8, 8);
    lo = (lo & ~(uMask << uShift)) | (v << uShift);
    // The bits pushed out of lo continue at the bottom of hi; with shift 0 none are, and the shift
    // by 64 would be undefined.
    if (uShift)
        hi = (hi & ~(uMask >> (64 - uShift))) | (v >> (64 - uShift));
    std::memcpy(a, &lo, 8);
    std::memcpy(a + 8, &hi, 8);
    std::memcpy(p + uByte, a, uSpan);
}

// Erosion or dilation of a bit grid a row of words at a time: each source row is taken out of
// the packed cells into whole words, the 3-cell rows formed with one-bit shifts across words,
// three of them combined, and the result put back with the border cells copied.
void MorphBits(BaseGrid& out, const BaseGrid& src, bool bErode)
{
    const size_t n = src.m_uSize;
    const uint8_t* s = static_cast<const uint8_t*>(src.m_pData);
    uint8_t* d = static_cast<uint8_t*>(out.m_pData);
    const size_t uBytes = src.m_uBufferSize;
    const size_t uWords = (n + 63) / 64;
    // rows and wide are rings of three rows: row y lives in slot y % 3, as read in rows and as
    // horizontally combined 3-cell windows in wide.
    std::vector<uint64_t> rows(3 * uWords), wide(3 * uWords), result(uWords);
    // The 3-cell window of every cell of row r (bits past the row's end are 0; the cells they
    // reach are border cells, which are copied).
    auto load = [&](size_t y, size_t k) {
        uint64_t* r = rows.data() + k * uWords;
        for (size_t w = 0; w < uWords; ++w)
            r[w] = BitsAt(s, uBytes, y * n + 64 * w);
        // Rows follow each other without padding bits, so the last word also picked up cells of
        // the next row. With n = 70 it keeps 6 bits.
        if (n % 64)
            r[uWords - 1] &= (uint64_t(1) << (n % 64)) - 1;
        uint64_t* h = wide.data() + k * uWords;
        for (size_t w = 0; w < uWords; ++w) {
            // Bit x receives cell x - 1; bit 0 of a word takes bit 63 of the word before it. The
            // line below does the same for cell x + 1.
            const uint64_t left = (r[w] << 1) | (w ? r[w - 1] >> 63 : 0);
            const uint64_t right = (r[w] >> 1) | (w + 1 < uWords ? r[w + 1] << 63 : 0);
            h[w] = bErode ? left & r[w] & right : left | r[w] | right;
        }
    };
    // The last word stores only the cells left in the row, 6 for n = 70, so the start of the next
    // row is not overwritten.
    auto store = [&](size_t y, const uint64_t* r) {
        for (size_t w = 0; w < uWords; ++w)
            PutBitsAt(d, y * n + 64 * w, r[w], unsigned(std::min<size_t>(64, n - 64 * w)));
    };
    if (n == 0)
        return;
    for (size_t y = 0; y < n; ++y) {
        // The first and last row are copied. Slot 0 may be reused here, because row 1 reloads the
        // ring and nothing reads it after the last row.
        if (y == 0 || y + 1 >= n) {
            load(y, 0);
            store(y, rows.data());
            continue;
        }
        if (y == 1) {
            load(0, 0);
            load(1, 1);
        }
        // Only the row below is new. At y = 4, row 5 goes to slot 2 and replaces row 2, while rows
        // 3 and 4 stay in slots 0 and 1.
        load(y + 1, (y + 1) % 3);
        const uint64_t* a = wide.data() + ((y - 1) % 3) * uWords;
        const uint64_t* b = wide.data() + (y % 3) * uWords;
        const uint64_t* c = wide.data() + ((y + 1) % 3) * uWords;
        const uint64_t* own = rows.data() + (y % 3) * uWords;
        for (size_t w = 0; w < uWords; ++w)
            result[w] = bErode ? a[w] & b[w] & c[w] : a[w] | b[w] | c[w];
        // The first and last cells of the row are border cells: copied.
        result[0] = (result[0] & ~uint64_t(1)) | (own[0] & 1);
        // For n = 70 the last cell is bit 5 of word 1. Without these copies erosion would clear
        // both end cells, as the bits beyond the row are 0.
        const size_t uLast = n - 1;
        const uint64_t uLastBit = uint64_t(1) << (uLast % 64);
        result[uLast / 64] = (result[uLast / 64] & ~uLastBit) | (own[uLast / 64] & uLastBit);
        store(y, result.data());
    }
}

void MorphAny(BaseGrid& out, const BaseGrid& src, bool bErode)
{
    switch (src.m_packing) {
    case TAV::UInt1: MorphBits(out, src, bErode); break;
    case TAV::Int8: Morph<TAV::Int8>(out, src, bErode); break;
    case TAV::Int16: Morph<TAV::Int16>(out, src, bErode); break;
    case TAV::Float32: Morph<TAV::Float32>(out, src, bErode); break;
    }
}

// Horizontal window sums of the rows of src (n × n) into sums: the full window at column 0,
// then one leaving and one entering cell per step. r ≤ n − 1, so one wrap brings every index
// back into the row.
void RowSums(float* sums, const float* src, int64_t n, int64_t r)
{
    // The cost per cell does not grow with r. Each row starts from a fresh sum, so rounding errors
    // of the running sum do not carry over to the next row.
    for (int64_t y = 0; y < n; ++y) {
        const float* row = src + y * n;
        float* out = sums + y * n;
        float sum = 0.0f;
        for (int64_t k = -r; k <= r; ++k)
            sum += row[Wrap(k, n)];
        out[0] = sum;
        // With n = 8 and r = 2, the step to column 1 drops column 6 and adds column 3. For r = 0
        // nLeave starts at n, which the wrap below turns into 0.
        int64_t nLeave = n - r, nEnter = r + 1;  // the columns x − r and x + r + 1, wrapped, at x = 0
        if (nLeave >= n)
            nLeave -= n;
        if (nEnter >= n)
            nEnter -= n;
        for (int64_t x = 1; x < n; ++x) {
            sum = sum - row[nLeave] + row[nEnter];
            out[x] = sum;
            if (++nLeave == n)
                nLeave = 0;
            if (++nEnter == n)
                nEnter = 0;
        }
    }
}

// Vertical window sums of the columns of sums, all columns advancing together: fn(y, colsums)
// receives every row's sums.
template <class F>
void ColumnSums(const float* sums, int64_t n, int64_t r, std::vector<float>& col, F fn)
{
    // col first gathers the 2r + 1 wrapped rows around row 0. As its input is already summed
    // horizontally, each entry covers a full square window.
    col.assign(size_t(n), 0.0f);
    for (int64_t k = -r; k <= r; ++k) {
        const float* row = sums + Wrap(k, n) * n;
        for (int64_t x = 0; x < n; ++x)
            col[size_t(x)] += row[x];
    }
    for (int64_t y = 0; y < n; ++y) {
        // The callback must use or copy the sums at once, because the same buffer is advanced to
        // the next row below.
        fn(y, col.data());
        if (y + 1 == n)
            break;
        const float* leave = sums + Wrap(y - r, n) * n;
        const float* enter = sums + Wrap(y + r + 1, n) * n;
        for (int64_t x = 0; x < n; ++x)
            col[size_t(x)] = col[size_t(x)] - leave[x] + enter[x];
    }
}

// Cells of type C compared as T (Int16 cells as int32, so an ignore value outside their range
// never matches).
template <class C, class T>
void Walk(const C* v, int32_t n, int32_t x, int32_t y, bool bDescend, int32_t nMaxPoints, T ignore,
          std::vector<TAV::Point>& out)
{
    static const int8_t aSteps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (;;) {
        out.emplace_back(x, y);
        // The start counts as a point, so a limit of 1 returns just the start and a limit of 0 is
        // never met.
        if (int32_t(out.size()) == nMaxPoints)
            return;
        T best = T(v[size_t(x) + size_t(y) * size_t(n)]);
        int32_t bx = -1, by = -1;
        for (const auto& step : aSteps) {
            int32_t cx = x + step[0], cy = y + step[1];
            if (cx < 0 || cy < 0 || cx >= n || cy >= n)
                continue;
            T c = T(v[size_t(cx) + size_t(cy) * size_t(n)]);
            // The strict comparison makes every step a real improvement, so no cell comes up twice
            // and the walk ends. Among equal best neighbours the first in aSteps order wins.
            if (c != ignore && (bDescend ? c < best : c > best)) {
                best = c;
                bx = cx;
                by = cy;
            }
        }
        if (bx < 0)
            return;
        x = bx;
        y = by;
    }
}

// q receives the centre, then N, S, W, E, NW, NE, SW and SE, and returns a squared magnitude. out
// must not be src, whose neighbours are still being read.
template <class Q>
void Magnitude(BaseGrid& out, const BaseGrid& src, float fFactor, Q q)
{
    int64_t n = src.m_uSize;
    const float* s = Floats(src);
    float* d = Floats(out);
    for (int64_t y = 1; y + 1 < n; ++y)
        for (int64_t x = 1; x + 1 < n; ++x) {
            const float* c = s + y * n + x;
            d[y * n + x] = q(c[0], c[-n], c[n], c[-1], c[1], c[-n - 1], c[-n + 1], c[n - 1], c[n + 1]);
        }
    // This pass also covers the border cells, which the loop above did not write, so their result
    // comes from what out already held; 0 stays 0.
    for (int64_t i = 0; i < n * n; ++i)
        d[i] = std::sqrt(d[i]) * fFactor;
}

inline float Square(float f) { return f * f; }

// Brings an angle into (−180, 180].
float Half(float a)
{
    // 270 becomes -90, and -180 becomes 180.
    while (a > 180.0f)
        a -= 360.0f;
    while (a <= -180.0f)
        a += 360.0f;
    return a;
}

}  // namespace

// The coefficients run row by row from the upper left neighbour to the lower right one. Border
// cells are copied, and so is the whole grid when the side is below 3 and no cell has a full
// window.
void GridFilter(BaseGrid& out, const BaseGrid& src, const float (&c)[9], const BaseGrid* pMask)
{
    uint32_t n = src.m_uSize;
    const float* s = Floats(src);
    float* d = Floats(out);
    const float* m = pMask ? Floats(*pMask) : nullptr;
    if (n < 3) {
        std::memcpy(d, s, size_t(n) * n * 4);
        return;
    }
    std::memcpy(d, s, size_t(n) * 4);
    std::memcpy(d + size_t(n - 1) * n, s + size_t(n - 1) * n, size_t(n) * 4);
    GridLanes k[9];
    for (int j = 0; j < 9; ++j)
        k[j] = GridLanes::Splat(c[j]);
    for (uint32_t y = 1; y + 1 < n; ++y) {
        size_t uRow = size_t(y) * n;
        d[uRow] = s[uRow];
        d[uRow + n - 1] = s[uRow + n - 1];
        uint32_t x = 1;
        // The bound keeps all four cells off the last column and the loads to their right inside
        // the row. Side 8 takes x = 1..4 here and leaves 5 and 6 to the scalar loop.
        for (; x + 4 < n; x += 4) {
            const float* b = s + uRow + x;
            GridLanes F = FilterLanes(b - n, b, b + n, k);
            if (m) {
                GridLanes v = GridLanes::LoadUnaligned(b);
                // Mask 0 keeps the source and 1 takes the filtered value: v = 2, F = 6 and mask
                // 0.25 give 3.
                F = (F - v) * GridLanes::LoadUnaligned(m + uRow + x) + v;
            }
            F.StoreUnaligned(d + uRow + x);
        }
        for (; x + 1 < n; ++x) {
            const float* b = s + uRow + x;
            float F = FilterCell(b - n, b, b + n, c);
            if (m)
                F = (F - b[0]) * m[uRow + x] + b[0];
            d[uRow + x] = F;
        }
    }
}

// r must lie in 0..n - 1, as RowSums requires. The source is read completely before out is
// written, so both may be the same grid.
void GridBoxBlur(BaseGrid& out, const BaseGrid& src, int32_t r)
{
    int64_t n = src.m_uSize;
    if (n == 0)
        return;
    GridScratch<float> sums(size_t(n * n));
    std::vector<float> col;
    RowSums(sums.Data(), Floats(src), n, r);
    float fScale = 1.0f / float((2 * r + 1) * (2 * r + 1));
    float* d = Floats(out);
    ColumnSums(sums.Data(), n, r, col, [&](int64_t y, const float* pCol) {
        for (int64_t x = 0; x < n; ++x)
            d[y * n + x] = pCol[x] * fScale;
    });
}

// Averages only the cells the mask selects: a window with 4 selected cells that sum to 10 gives
// 2.5. Cells not selected keep their source value but still wrap into their neighbours' windows
// with weight 0.
void GridBoxBlurMasked(BaseGrid& out, const BaseGrid& src, const BaseGrid& mask, int32_t r)
{
    int64_t n = src.m_uSize;
    if (n == 0)
        return;
    size_t uCells = size_t(n * n);
    const float* s = Floats(src);
    const float* m = Floats(mask);
    // The library's mask rule: a cell takes part when its mask value is above 2^-23.
    GridScratch<float> weightCells(uCells), valueCells(uCells), wsumCells(uCells), vsumCells(uCells);
    float* weights = weightCells.Data();
    float* values = valueCells.Data();
    for (size_t i = 0; i < uCells; ++i) {
        weights[i] = m[i] > 1.1920928955078125e-7f ? 1.0f : 0.0f;
        values[i] = weights[i] * s[i];
    }
    std::vector<float> wcol, vcol;
    RowSums(wsumCells.Data(), weights, n, r);
    RowSums(vsumCells.Data(), values, n, r);
    // The value window sums of every cell first (into the spent value buffer), then the weights.
    ColumnSums(vsumCells.Data(), n, r, vcol,
               [&](int64_t y, const float* pCol) { std::memcpy(values + y * n, pCol, size_t(n) * 4); });
    float* d = Floats(out);
    ColumnSums(wsumCells.Data(), n, r, wcol, [&](int64_t y, const float* pCol) {
        const float* pV = values + y * n;
        for (int64_t x = 0; x < n; ++x) {
            size_t i = size_t(y * n + x);
            // A selected cell counts itself in its window, so the divisor is at least 1. This test
            // is also why the weights buffer must survive until here.
            d[i] = weights[i] != 0.0f ? pV[x] / pCol[x] : s[i];
        }
    });
}

void GridErode(BaseGrid& out, const BaseGrid& src) { MorphAny(out, src, true); }
void GridDilate(BaseGrid& out, const BaseGrid& src) { MorphAny(out, src, false); }

// Sums the squared differences of the four opposite neighbour pairs; the centre is not used. A
// plane rising by 1 per column gives 0 + 4 + 4 + 4 = 12, so about 3.46 times the factor.
void GridSlope(BaseGrid& out, const BaseGrid& src, float fFactor)
{
    Magnitude(out, src, fFactor, [](float, float N, float S, float W, float E, float NW, float NE, float SW, float SE) {
        return Square(N - S) + Square(W - E) + Square(NW - SE) + Square(SW - NE);
    });
}

// Measures how far the centre lies from the mean of each opposite pair, so an even slope gives 0.
// A lone 1 among zeros gives 4 under the root, hence 2 times the factor.
void GridExtrem(BaseGrid& out, const BaseGrid& src, float fFactor)
{
    Magnitude(out, src, fFactor, [](float v, float N, float S, float W, float E, float NW, float NE, float SW, float SE) {
        return Square(v - (N + S) * 0.5f) + Square(v - (W + E) * 0.5f) + Square(v - (NW + SE) * 0.5f) +
               Square(v - (SW + NE) * 0.5f);
    });
}

void GridGradientWalk(const BaseGrid& grid, int32_t x, int32_t y, bool bDescend, int32_t nMaxPoints, int32_t nIgnore,
                      std::vector<TAV::Point>& out)
{
    out.clear();
    int32_t n = int32_t(grid.m_uSize);
    // A start outside the grid yields an empty list, as out is already cleared.
    if (x < 0 || y < 0 || x >= n || y >= n)
        return;
    // Every packing other than Float32 is read as Int16 cells, so callers must pass one of these
    // two.
    if (grid.m_packing == TAV::Float32)
        Walk(Floats(grid), n, x, y, bDescend, nMaxPoints, float(nIgnore), out);
    else
        Walk(static_cast<const int16_t*>(grid.m_pData), n, x, y, bDescend, nMaxPoints, nIgnore, out);
}

// The caller owns the returned grid, which is null when CreateGrid returns none. For a negative r
// it is returned as created.
BaseGrid* GridOrientation(const BaseGrid& src, int32_t r)
{
    BaseGrid* pOut = CreateGrid(TAV::Float32, int32_t(src.m_uSize));
    if (!pOut || r < 0)
        return pOut;
    int64_t n = src.m_uSize, w = 2 * int64_t(r) + 1;
    std::vector<float> angles(size_t(w * w));
    // Tabulates the direction in degrees from the centre to each window cell, so atan2 is not
    // called per grid cell: dx = 1, dy = 1 gives 45.
    for (int64_t dy = -r; dy <= r; ++dy)
        for (int64_t dx = -r; dx <= r; ++dx)
            angles[size_t((dy + r) * w + dx + r)] = float(std::atan2(double(dy), double(dx))) * 180.0f * 0.31830987f;
    angles[size_t(r * w + r)] = 0.0f;
    std::vector<uint8_t> set(size_t(n * n));
    // Only values above 0 count as set here, unlike in the morphology, where negative ones do too.
    for (uint32_t i = 0; i < set.size(); ++i)
        set[i] = src.m_packing == TAV::Float32 ? Floats(src)[i] > 0.0f : src.GetInt(i) > 0;
    float* d = Floats(*pOut);
    for (int64_t y = 0; y < n; ++y)
        for (int64_t x = 0; x < n; ++x) {
            if (!set[size_t(y * n + x)])
                continue;
            float fMean = 0.0f;
            int32_t k = 0;
            for (int64_t dy = -r; dy <= r; ++dy)
                for (int64_t dx = -r; dx <= r; ++dx) {
                    if ((dx == 0 && dy == 0) || !set[Wrap(y + dy, n) * size_t(n) + Wrap(x + dx, n)])
                        continue;
                    float a = angles[size_t((dy + r) * w + dx + r)];
                    // Directions 180 degrees apart mean the same axis, so the nearer of a and a +
                    // 180 updates the running mean. With mean 10 and a = 170, t is 160 and u is
                    // -20; as second neighbour it moves the mean to 0.
                    float t = Half(a - fMean), u = Half(a + 180.0f - fMean);
                    ++k;
                    fMean += (std::fabs(t) > std::fabs(u) ? u : t) / float(k);
                }
            // Brings the axis into 0 up to but not including 180, so -20 becomes 160. A set cell
            // without set neighbours gets 0.
            while (fMean < 0.0f)
                fMean += 180.0f;
            while (fMean >= 180.0f)
                fMean -= 180.0f;
            d[y * n + x] = fMean;
        }
    return pOut;
}

}  // namespace ORB
