// The geometry changes of grids: resampling, rotation, extension, crops, frames, displacement and the cubic sampler.
#include "Orb/Grid/GridTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Orb/Grid/GridKernels.h"
#include "Tav/Core/crTrig.h"

namespace ORB {
namespace {

// Derives grids from other grids by resampling, turning, padding, wrapping or displacing cells,
// and draws frames in place. The public functions choose a path by packing and, when resizing, by
// how the two sides relate; the helpers up here run the cell loops. GridHermite is the curve
// shared by the periodic upsampling and by GridSampleCubic, which the cubic form of Resample calls
// for each cell. Cells lie row by row, at x + y · side. Some paths write only part of their output
// or add into it, so they depend on CreateGrid handing back zeros.
bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The cast is unchecked: the packing must be known to be Float32 before either overload is used.
float* Floats(BaseGrid& g) { return static_cast<float*>(g.m_pData); }
const float* Floats(const BaseGrid& g) { return static_cast<const float*>(g.m_pData); }

// Copies cell si of s into cell di of d (same packing); Float32 bits are kept.
void CopyCell(BaseGrid& d, uint32_t di, const BaseGrid& s, uint32_t si)
{
    if (s.m_packing == TAV::Float32)
        std::memcpy(Floats(d) + di, Floats(s) + si, 4);
    else
        d.SetInt(di, s.GetInt(si));
}

// The value Frame and Extend write, per packing.
struct FillValue {
    // Both forms are computed once by MakeFill, so Put only picks one by packing: 250 at scale
    // 1000 is 250 for integer grids and 0.25 for Float32.
    int32_t m_nValue;
    float m_fValue;
    void Put(BaseGrid& g, uint32_t i) const
    {
        if (g.m_packing == TAV::Float32)
            Floats(g)[i] = m_fValue;
        else
            g.SetInt(i, m_nValue);
    }
};

FillValue MakeFill(int32_t nValue, int32_t nScale) { return {nValue, float(nValue) / float(nScale)}; }

// s(m mod n, ...) for the periodic cubic upsampling.
size_t Wrap(int64_t v, int64_t n) { return size_t(((v % n) + n) % n); }

// nSize must be a whole multiple of n, which ResizeFloat32 ensures by coming here only when both
// sides are powers of two.
void UpsampleCubic(float* d, int32_t nSize, const float* s, int32_t n)
{
    size_t m = size_t(nSize);
    if (n == 1) {
        std::fill(d, d + m * m, s[0]);
        return;
    }
    if (n == 2) {
        // Steps of exactly one third: side 4 spans the source, larger sides continue the slope.
        const float t = 0.33333334f;
        // For a source row of 0 and 3, side 8 gives about 0, 1, 2, 3 and goes on to 7, beyond the
        // range of the source.
        for (size_t y = 0; y < m; ++y) {
            float L = s[0] + float(y) * t * (s[2] - s[0]);
            float R = s[1] + float(y) * t * (s[3] - s[1]);
            for (size_t x = 0; x < m; ++x)
                d[y * m + x] = L + float(x) * t * (R - L);
        }
        return;
    }
    // From side 4 to 8, f is 2 and fStep is 0.5: even output cells fall on source cells and odd
    // ones half way between them.
    int32_t f = nSize / n;
    float fStep = 1.0f / float(f);
    auto cell = [&](int64_t x, int64_t y) { return s[Wrap(y, n) * size_t(n) + Wrap(x, n)]; };
    for (int32_t Y = 0; Y < n; ++Y)
        for (int32_t X = 0; X < n; ++X)
            for (int32_t i = 0; i < f; ++i) {
                float u = float(i) * fStep;
                float V[4];
                // V holds the columns X − 1 to X + 2, each already interpolated to height u, so
                // the j loop needs only one curve per output cell. The indices wrap, so the right
                // edge blends into the left one and the bottom into the top.
                for (int k = 0; k < 4; ++k) {
                    int64_t mx = int64_t(X) - 1 + k;
                    V[k] = GridHermite(cell(mx, Y - 1), cell(mx, Y), cell(mx, int64_t(Y) + 1), cell(mx, int64_t(Y) + 2), u);
                }
                for (int32_t j = 0; j < f; ++j) {
                    float t = float(j) * fStep;
                    d[(size_t(Y) * f + i) * m + size_t(X) * f + j] = GridHermite(V[0], V[1], V[2], V[3], t);
                }
            }
}

// Each source cell adds its share to the output cell covering it, so d must start as zeros and f
// must be whole. From side 4 to 2, f is 2, k is 0.25, and output cell 0 becomes the mean of source
// cells 0, 1, 4 and 5.
void DownsampleBox(float* d, int32_t nSize, const float* s, int32_t n)
{
    int32_t f = n / nSize;
    float k = 1.0f / float(f * f);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            d[size_t(y / f) * size_t(nSize) + size_t(x / f)] += k * s[size_t(y) * size_t(n) + size_t(x)];
}

// The output side must be a multiple of the source side: from 2 to 8, f is 4, so columns 0 to 3
// read source column 0 and columns 4 to 7 read column 1.
void Replicate(BaseGrid& d, const BaseGrid& s)
{
    uint32_t n = s.m_uSize, m = d.m_uSize, f = m / n;
    for (uint32_t y = 0; y < m; ++y)
        for (uint32_t x = 0; x < m; ++x)
            CopyCell(d, x + y * m, s, x / f + (y / f) * n);
}

// 2.5 gives 3 and −2.5 gives −3; adding 0.5 for both signs would pull negative halves towards
// zero.
int32_t RoundHalfAway(float f) { return GridTruncate(f >= 0.0f ? f + 0.5f : f - 0.5f); }

// The general resampling: only the rows and columns the scaled source covers are computed.
template <bool bCubic>
void Resample(BaseGrid& d, const BaseGrid& s)
{
    int32_t m = int32_t(d.m_uSize), n = int32_t(s.m_uSize);
    float k = float(m) / float(n);
    // B and w are the centres of output and source, and lining them up keeps the image centred.
    // From side 4 to 6, r is 2/3, so x = 0 reads −2.5 · 2/3 + 1.5 ≈ −0.17 and x = 5 reads about
    // 3.17, which round to source cells 0 and 3.
    float B = float(m - 1) / 2.0f, w = float(n - 1) / 2.0f, h = float(n) * k;
    int32_t lo = std::max(0, GridTruncate((float(m) - h) / 2.0f));
    int32_t hi = std::min(m, RoundHalfAway((float(m) + h) / 2.0f));
    float r = 1.0f / k;
    const float* src = Floats(s);
    float* out = Floats(d);
    for (int32_t y = lo; y < hi; ++y) {
        float sy = (float(y) - B) * r + w;
        for (int32_t x = lo; x < hi; ++x) {
            float sx = (float(x) - B) * r + w;
            float v = 0.0f;
            if constexpr (bCubic) {
                v = GridSampleCubic(s, sx, sy);
            } else {
                int32_t X = RoundHalfAway(sx), Y = RoundHalfAway(sy);
                // The test comes before the read, so a position that rounds to −1 or n leaves v at
                // 0 instead of reaching outside src.
                if (X >= 0 && Y >= 0 && X < n && Y < n)
                    v = src[size_t(Y) * size_t(n) + size_t(X)];
            }
            out[size_t(y) * size_t(m) + size_t(x)] = v;
        }
    }
}

BaseGrid* ResizeInt16(const BaseGrid& s, int32_t nSize, bool bInterpolate)
{
    int32_t n = int32_t(s.m_uSize);
    if (!bInterpolate || (n != nSize + 1 && nSize != n + 1 && 2 * n != nSize + 1))
        return nullptr;
    BaseGrid* pOut = CreateGrid(TAV::Int16, nSize);
    if (!pOut)
        return nullptr;
    auto d = static_cast<int16_t*>(pOut->m_pData);
    auto src = static_cast<const int16_t*>(s.m_pData);
    // Going from side 2 to 3 fits both n + 1 and 2n − 1; the order of these tests gives it to the
    // grow-by-one kernel.
    if (n == nSize + 1)
        GridShrinkByOneInt16(d, src, n);
    else if (nSize == n + 1)
        GridGrowByOneInt16(d, src, n);
    else
        GridUpsample2xInt16(d, src, n);
    return pOut;
}

BaseGrid* ResizeFloat32(const BaseGrid& s, int32_t nSize, bool bInterpolate)
{
    int32_t n = int32_t(s.m_uSize);
    bool bPowers = IsPowerOfTwo(n) && IsPowerOfTwo(nSize);
    // A box downsampling between sides that are not both powers of two has no whole factor: it
    // is refused rather than answered with a grid of zeros that looks like a result.
    if (!bInterpolate && nSize < n && !bPowers)
        return nullptr;
    BaseGrid* pOut = CreateGrid(TAV::Float32, nSize);
    if (!pOut)
        return nullptr;
    float* d = Floats(*pOut);
    const float* src = Floats(s);
    // The special kernels are tested before the power-of-two case, so 1 to 2 goes to
    // GridGrowByOneFloat32, while 1 to 4 reaches UpsampleCubic. An interpolated reduction such as
    // 8 to 4 ends in Resample, which samples points on the curve and does not average the cells
    // between them.
    if (bInterpolate) {
        if (n == nSize + 1)
            GridShrinkByOneFloat32(d, src, n);
        else if (nSize == n + 1)
            GridGrowByOneFloat32(d, src, n);
        else if (2 * n == nSize + 1)
            GridUpsample2xFloat32(d, src, n);
        else if (bPowers && n < nSize)
            UpsampleCubic(d, nSize, src, n);
        else
            Resample<true>(*pOut, s);
    } else if (nSize < n) {
        // Both sides are powers of two here, because the test at the top has refused the other
        // reductions.
        DownsampleBox(d, nSize, src, n);
    } else if (bPowers) {
        Replicate(*pOut, s);
    } else {
        Resample<false>(*pOut, s);
    }
    return pOut;
}

// The four cubic taps around X: X − 1 .. X + 2 with the edge substitutions.
void CubicTaps(int32_t X, int32_t n, int32_t (&a)[4])
{
    // For n = 4 the taps are 1, 0, 1, 2 at X = 0, then 0, 1, 2, 3, then 1, 2, 3, 1 at X = 2 and 2,
    // 3, 2, 1 at X = 3, all inside the grid. With n = 2, X = 0 would give a tap of −1, so
    // GridSampleCubic must keep such small sides away from here.
    a[0] = X - 1;
    a[1] = X;
    a[2] = X + 1;
    a[3] = X + 2;
    if (X == 0)
        a[0] = X + 1;
    if (X == n - 2)
        a[3] = X - 1;
    if (X == n - 1) {
        a[2] = X - 1;
        a[3] = X - 2;
    }
}

BaseGrid* RotateFloat32(const BaseGrid& s, int32_t nAngle, int32_t nSize, int32_t nDefault, int32_t nScale)
{
    // The factor is π / 10800, one arc-minute in radians, so an nAngle of 5400 is a quarter turn.
    float fAngle = float(nAngle) * 0.00029088822f;
    float c = std::cos(fAngle), sn = std::sin(fAngle);
    int32_t n = int32_t(s.m_uSize);
    // A turned square spans n · (|cos| + |sin|): side 100 at 45 degrees gives 141.4 + 0.5, cut to
    // 141.
    if (nSize < 0)
        nSize = GridTruncate((std::fabs(c) + std::fabs(sn)) * float(n) + 0.5f);
    BaseGrid* pOut = CreateGrid(TAV::Float32, nSize);
    if (!pOut)
        return nullptr;
    float e = float(n - 1) / 2.0f, f = float(nSize - 1) / 2.0f;
    float fDefault = float(nDefault) / float(nScale);
    float* out = Floats(*pOut);
    for (int32_t y = 0; y < nSize; ++y) {
        float fy = float(y) - f;
        for (int32_t x = 0; x < nSize; ++x) {
            float fx = float(x) - f;
            // The loop runs over output cells and looks up where each came from, so no output cell
            // is left unwritten. fx and fy are offsets from the output centre; adding e moves the
            // turned offset to the source centre.
            out[size_t(y) * size_t(nSize) + size_t(x)] = s.Sample(fx * c + e - fy * sn, fx * sn + e + fy * c, fDefault);
        }
    }
    return pOut;
}

BaseGrid* RotateInteger(const BaseGrid& s, int32_t nAngle, int32_t nSize, int32_t nDefault)
{
    int32_t Si = 0, Co = 0;
    TAV::SinCos(nAngle, Si, Co);
    int32_t n = int32_t(s.m_uSize);
    // Si and Co are fixed point with 4096 for 1, and adding 2048 rounds the side to the nearest
    // cell. An empty source gives 2048 / 4096 = 0.
    if (nSize < 0)
        nSize = int32_t((int64_t(n) * (std::abs(Si) + std::abs(Co)) + 2048) / 4096);
    BaseGrid* pOut = CreateGrid(s.m_packing, std::max(nSize, 0));
    // A side of 0 yields an empty grid, not a failure; null still means that CreateGrid refused.
    if (!pOut || nSize < 1)
        return pOut;
    // The source position advances by constant steps: (2Co, 2Si) per column, (−2Si, 2Co) per row.
    int64_t nCentre = int64_t(n - 1) * 4096;
    // Offsets from the centre are kept doubled, 1 − nSize for −(nSize − 1) / 2, so even sides need
    // no halves. Positions therefore count 1/8192 of a cell: with no turn and both sides 4, rowX
    // is −3 · 4096 + 3 · 4096 = 0 and each column adds 8192.
    int64_t I = 1 - int64_t(nSize), J0 = 1 - int64_t(nSize);
    int64_t rowX = J0 * Co - I * Si + nCentre, rowY = J0 * Si + I * Co + nCentre;
    uint32_t i = 0;
    for (int32_t y = 0; y < nSize; ++y) {
        int64_t px = rowX, py = rowY;
        for (int32_t x = 0; x < nSize; ++x, ++i) {
            pOut->SetInt(i, s.SampleFixed(int32_t(px), int32_t(py), nDefault));
            px += 2 * int64_t(Co);
            py += 2 * int64_t(Si);
        }
        rowX -= 2 * int64_t(Si);
        rowY += 2 * int64_t(Co);
    }
    return pOut;
}

// n must be at least 1, or the upper bound would fall below the lower. GridPerturb calls this only
// inside its loops over n, which an empty grid never enters.
int32_t ClampCell(int64_t v, int32_t n) { return int32_t(std::clamp<int64_t>(v, 0, n - 1)); }

}  // namespace

// At t = 0 the result is p1 and at t = 1 it is p2 up to rounding, so neighbouring segments meet
// and UpsampleCubic keeps the source cells.
float GridHermite(float p0, float p1, float p2, float p3, float t)
{
    float m1 = (p2 - p0) / 2.0f, m2 = (p3 - p1) / 2.0f;
    float t2 = t * t, t3 = t2 * t;
    return p1 + m1 * t + (3.0f * (p2 - p1) - 2.0f * m1 - m2) * t2 + (2.0f * (p1 - p2) + m1 + m2) * t3;
}

float GridSampleCubic(const BaseGrid& grid, float x, float y)
{
    int32_t n = int32_t(grid.m_uSize);
    // NaN is the one value unequal to itself; turning it into −1 sends it to the outside case
    // without converting it to an integer.
    int32_t X = x == x ? GridTruncate(x) : -1, Y = y == y ? GridTruncate(y) : -1;
    if (X < 0 || Y < 0 || X >= n || Y >= n)
        return 0.0f;
    if (n < 4)
        return grid.Sample(x, y, 0.0f);
    int32_t cols[4], rows[4];
    CubicTaps(X, n, cols);
    CubicTaps(Y, n, rows);
    float fx = x - float(X), fx2 = fx * fx, fx3 = fx2 * fx;
    // This is the GridHermite curve written as weights, so one set serves all four rows. At fx =
    // 0.5 they are −0.0625, 0.5625, 0.5625 and −0.0625, with a sum of 1. GridHermite then joins
    // the four row results vertically.
    float w0 = (2.0f * fx2 - fx3 - fx) / 2.0f;
    float w1 = (3.0f * fx3 - 5.0f * fx2 + 2.0f) / 2.0f;
    float w2 = (4.0f * fx2 - 3.0f * fx3 + fx) / 2.0f;
    float w3 = (fx3 - fx2) / 2.0f;
    const float* s = Floats(grid);
    float R[4];
    for (int r = 0; r < 4; ++r) {
        const float* row = s + size_t(rows[r]) * size_t(n);
        R[r] = w0 * row[cols[0]] + w1 * row[cols[1]] + w2 * row[cols[2]] + w3 * row[cols[3]];
    }
    return GridHermite(R[0], R[1], R[2], R[3], y - float(Y));
}

BaseGrid* GridResize(const BaseGrid& grid, int32_t nSize, bool bInterpolate)
{
    // An empty source is cloned whatever nSize is, because the resize paths divide by the source
    // side.
    if (uint32_t(nSize) == grid.m_uSize || grid.m_uSize == 0)
        return grid.Clone();
    switch (grid.m_packing) {
    case TAV::Int16: return ResizeInt16(grid, nSize, bInterpolate);
    case TAV::Float32: return ResizeFloat32(grid, nSize, bInterpolate);
    default: return nullptr;
    }
}

BaseGrid* GridRotate(const BaseGrid& grid, int32_t nAngle, int32_t nSize, int32_t nDefault, int32_t nScale)
{
    // Zero is refused for every packing, although only the Float32 path divides by it.
    if (nScale == 0)
        return nullptr;
    if (grid.m_packing == TAV::Float32)
        return RotateFloat32(grid, nAngle, nSize, nDefault, nScale);
    return RotateInteger(grid, nAngle, nSize, nDefault);
}

void GridFrame(BaseGrid& grid, int32_t nWidth, int32_t nValue, int32_t nScale)
{
    if (nWidth <= 0)
        return;
    FillValue fill = MakeFill(nValue, nScale);
    int64_t n = grid.m_uSize, w = nWidth;
    for (int64_t y = 0; y < n; ++y) {
        uint32_t uRow = uint32_t(y * n);
        // Inner rows touch only w cells at each end. Once 2w ≥ n no row passes, so whole rows are
        // filled and the short loop cannot leave its row: n = 5 with w = 3 would need y ≥ 3 and y
        // ≤ 1. Signed 64-bit values let n − w − 1 drop below zero.
        if (y >= w && y <= n - w - 1) {
            for (int64_t x = 0; x < w; ++x) {
                fill.Put(grid, uRow + uint32_t(x));
                fill.Put(grid, uRow + uint32_t(n - 1 - x));
            }
        } else {
            for (int64_t x = 0; x < n; ++x)
                fill.Put(grid, uRow + uint32_t(x));
        }
    }
}

BaseGrid* GridExtend(const BaseGrid& grid, int32_t nSize, int32_t nValue, int32_t nScale, bool bCentred)
{
    int32_t n = int32_t(grid.m_uSize);
    if (nSize == n)
        return grid.Clone();
    BaseGrid* pOut = CreateGrid(grid.m_packing, nSize);
    if (!pOut)
        return nullptr;
    int32_t nPad = 0, nOffset = 0, k = nSize;
    // Growing 5 to 8 centred gives nPad = 1: the block fills cells 1 to 5, with one free column
    // before it and two after. Shrinking 8 to 5 gives nOffset = 1 and reads source cells 1 to 5.
    if (n < nSize) {
        nPad = (nSize - n) / 2;
        k = n;
    } else {
        nOffset = (n - nSize) / 2;
    }
    if (!bCentred)
        nPad = nOffset = 0;
    for (int32_t y = 0; y < k; ++y)
        for (int32_t x = 0; x < k; ++x)
            CopyCell(*pOut, uint32_t(nPad + x) + uint32_t(nPad + y) * uint32_t(nSize), grid,
                     uint32_t(nOffset + x) + uint32_t(nOffset + y) * uint32_t(n));
    // The new grid already holds zeros, so a zero value needs no pass. When shrinking, k equals
    // nSize and nPad is 0, so no cell counts as outside.
    if (nValue != 0) {
        FillValue fill = MakeFill(nValue, nScale);
        for (int32_t y = 0; y < nSize; ++y)
            for (int32_t x = 0; x < nSize; ++x)
                if (x < nPad || y < nPad || x >= nPad + k || y >= nPad + k)
                    fill.Put(*pOut, uint32_t(x) + uint32_t(y) * uint32_t(nSize));
    }
    return pOut;
}

BaseGrid* GridCrop(const BaseGrid& grid, int32_t x, int32_t y, int32_t nSize)
{
    int64_t n = grid.m_uSize;
    if (x == 0 && y == 0 && nSize == n)
        return grid.Clone();
    BaseGrid* pOut = CreateGrid(grid.m_packing, nSize);
    if (!pOut)
        return nullptr;
    uint32_t i = 0;
    for (int64_t j = 0; j < nSize; ++j) {
        // Rows and columns wrap separately, so the window may start anywhere and exceed the
        // source: n = 4, x = 3 and nSize = 6 read columns 3, 0, 1, 2, 3, 0. Wrap divides by n,
        // which must not be 0.
        uint32_t uRow = uint32_t(Wrap(y + j, n) * n);
        for (int64_t c = 0; c < nSize; ++c)
            CopyCell(*pOut, i++, grid, uRow + uint32_t(Wrap(x + c, n)));
    }
    return pOut;
}

void GridPerturb(BaseGrid& out, const BaseGrid& src, const BaseGrid& dx, const BaseGrid& dy, float fAmount,
                 EGridPerturb mode)
{
    int32_t n = int32_t(src.m_uSize);
    float F = float(n) * fAmount;
    const float *s = Floats(src), *px = Floats(dx), *py = Floats(dy);
    float* d = Floats(out);
    // A single reflection of a coordinate, then a clamp: displacement values outside 0..1 can
    // land beyond the mirrored range, and nothing outside the grid may be read.
    auto mirror = [n](int64_t v) {
        // With n = 8, −2 becomes 2 and 9 becomes 14 − 9 = 5, while 20 becomes −6 and is clamped to
        // 0.
        if (v < 0)
            v = -v;
        else if (v >= n)
            v = 2 * int64_t(n) - 2 - v;
        return ClampCell(v, n);
    };
    uint32_t i = 0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x, ++i) {
            // Maps 0, 0.5 and 1 to −1, 0 and +1, so a displacement value of 0.5 leaves the cell
            // where it is.
            float p = 2.0f * px[i] - 1.0f, q = 2.0f * py[i] - 1.0f;
            int64_t X, Y;
            if (mode == EGridPerturb::Smooth) {
                // The reach is cut to the distance from the nearest edge, so border cells stay
                // put. In column 2 of a grid of side 16 with F = 5, values in 0..1 move a cell by
                // at most 2.
                float U = std::min(F, float(std::min(x, n - 1 - x))) * p;
                float V = std::min(F, float(std::min(y, n - 1 - y))) * q;
                X = ClampCell(int64_t(x) + RoundHalfAway(U), n);
                Y = ClampCell(int64_t(y) + RoundHalfAway(V), n);
            } else {
                // These two modes truncate where Smooth rounds: a shift of 0.9 cells moves nothing
                // here but a whole cell there.
                X = int64_t(x) + GridTruncate(F * p);
                Y = int64_t(y) + GridTruncate(F * q);
                if (mode == EGridPerturb::Clamp) {
                    X = ClampCell(X, n);
                    Y = ClampCell(Y, n);
                } else {
                    X = mirror(X);
                    Y = mirror(Y);
                }
            }
            d[i] = s[size_t(Y) * size_t(n) + size_t(X)];
        }
}

}  // namespace ORB
