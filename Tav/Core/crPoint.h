// Integer square roots, rounding multiply-divide, point and box operations and the two grid line walkers.
#pragma once

#include <array>
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace TAV {

namespace Detail {
// floor(16·sqrt(i)): the seed of every integer square root.
inline constexpr std::array<uint8_t, 256> aSqrtSeed = [] {
    std::array<uint8_t, 256> a{};
    uint32_t r = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        while ((r + 1) * (r + 1) <= 256 * i)
            ++r;
        a[i] = uint8_t(r);
    }
    return a;
}();
}  // namespace Detail

// floor(sqrt(v)), 0..65535, by table seed and at most two Newton steps. Results are part of the
// simulation, so the steps must stay exactly as they are.
inline uint32_t Sqrt(uint32_t v)
{
    const auto& T = Detail::aSqrtSeed;
    uint32_t g;
    if (v < 0x100)
        return T[v] >> 4;
    if (v < 0x10000) {
        if (v < 0x400)
            g = (T[v >> 2] >> 3) + 1;
        else if (v < 0x1000)
            g = (T[v >> 4] >> 2) + 1;
        else if (v < 0x4000)
            g = (T[v >> 6] >> 1) + 1;
        else
            g = T[v >> 8] + 1;
    } else if (v < 0x1000000) {
        if (v < 0x40000)
            g = uint32_t(T[v >> 10]) << 1;
        else if (v < 0x100000)
            g = uint32_t(T[v >> 12]) << 2;
        else if (v < 0x400000)
            g = uint32_t(T[v >> 14]) << 3;
        else
            g = uint32_t(T[v >> 16]) << 4;
        g = (v / g + g + 1) >> 1;
    } else {
        if (v >= 4294836225u)
            return 65535;
        if (v < 0x4000000)
            g = uint32_t(T[v >> 18]) << 5;
        else if (v < 0x10000000)
            g = uint32_t(T[v >> 20]) << 6;
        else if (v < 0x40000000)
            g = uint32_t(T[v >> 22]) << 7;
        else
            g = uint32_t(T[v >> 24]) << 8;
        g = (v / g + g + 1) >> 1;
        g = (v / g + g + 1) >> 1;
    }
    return g * g > v ? g - 1 : g;
}

// The two-bit reduction: floor(sqrt(v >> 2k)) << k with k the smallest shift that brings v below
// 2^32. Every 64-bit length uses it; for large v its lowest k bits are zero, not the exact root.
inline uint32_t Sqrt64(uint64_t v)
{
    int k = 0;
    while (v >= 0x100000000ull) {
        v >>= 2;
        ++k;
    }
    return Sqrt(uint32_t(v)) << k;
}

// a·b / c rounded half away from zero (64-bit product), taken as 32 bits; c must not be 0.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    int64_t b64 = b, c64 = c;
    if (c64 < 0) {
        b64 = -b64;
        c64 = -c64;
    }
    const int64_t p = int64_t(a) * b64;
    const int64_t h = c64 / 2;
    return int32_t(p >= 0 ? (p + h) / c64 : (p - h) / c64);
}

// Rounds half away from zero in single precision; out of range saturates, NaN gives 0.
inline int32_t RoundToInt(float f)
{
    const float r = f >= 0 ? f + 0.5f : f - 0.5f;
    if (r >= 2147483648.0f)
        return INT32_MAX;
    if (r <= -2147483648.0f)
        return INT32_MIN;
    return r == r ? int32_t(r) : 0;
}

// Truncated toward zero, saturating at the ends of the int32 range; NaN gives 0.
inline int32_t TruncToIntSat(float f)
{
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return f == f ? int32_t(f) : 0;
}

// (x, y) scaled to length 4096, z invalid; the zero vector gives (4096, 0).
Point Normalize2D(const Point& p);
// (x, y, z) scaled to length 4096; the zero vector gives (4096, 0, 0). z must be valid.
Point NormalizeFixed(const Point& p);
// (a × b) / 4096 per component (32-bit products, truncating).
Point CrossFixed(const Point& a, const Point& b);
// Signed angle from the direction of u to that of v, the shorter way, in arc-minutes,
// -10799..10800 (a half turn is +10800).
int32_t AngleDiff2D(const Point& u, const Point& v);

// Walks the grid points of a line from start (exclusive) towards end. The minor coordinate
// lags by one at the end because the error starts at 0 and must exceed the major delta; the
// walk also yields one point past the end (returning false). Grid users rely on both.
class LineRasterizer {
public:
    LineRasterizer(const Point& ptStart, const Point& ptEnd);
    // Advances one step and writes the new point (with the start's z). Returns true while the
    // walk had not reached the end before this call.
    bool Next(Point& ptOut);

private:
    Point m_ptStart;
    Point m_ptEnd;
    Point m_ptCurrent;
    int32_t m_nError = 0;
    int32_t m_nAbsDx;
    int32_t m_nAbsDy;
    int32_t m_nStepX;
    int32_t m_nStepY;
    bool m_bDone = false;
};

// Walks the square cells (75 units, cell = coordinate / 75 truncating) that a segment crosses,
// row by row from the start cell to the end cell.
class CellLineIterator {
public:
    static constexpr int32_t nCellSize = 75;

    CellLineIterator(const Point& ptStart, const Point& ptEnd);
    // x of the walked line at y (64-bit product, truncating); for a horizontal segment
    // INT_MAX - 1 when walking towards +x, else INT_MIN + 1.
    int32_t CoordAt(int32_t y) const;
    // Writes the next cell (x, y, invalid z) and returns true; false once the end cell is passed.
    // The first call gives the start cell.
    bool Next(Point& ptCell);

private:
    void BeginRow();

    Point m_ptStart;
    Point m_ptEndCell;
    int32_t m_nDx;
    int32_t m_nDy;
    int32_t m_nStepX;
    int32_t m_nStepY;
    int32_t m_nStartCellX;
    int32_t m_nStartCellY;
    int32_t m_nEdgeX;
    int32_t m_nEdgeY;
    int64_t m_nRowEdgeX;  // x where the line leaves the current cell row
    // Walk state: the current cell and the last cell of the current row.
    int32_t m_nCellX;
    int32_t m_nCellY;
    int32_t m_nRowLastX = 0;
    bool m_bDone = false;
};

}  // namespace TAV
