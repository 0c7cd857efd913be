// The kernels of the grid distance fields and regions: distance waves, scanline flood fills and the chamfer distance transform.
#include "Orb/Grid/GridRegionKernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Orb/Grid/GridKernels.h"

namespace ORB {
namespace {

// A frontier or stack entry: x in the low 16 bits, y in the high 16 (sides stay below 32768).
inline uint32_t CellEntry(int32_t x, int32_t y) { return uint32_t(x) | (uint32_t(y) << 16); }
inline int32_t EntryX(uint32_t e) { return int32_t(e & 0xFFFF); }
inline int32_t EntryY(uint32_t e) { return int32_t(e) >> 16; }

struct WaveInt16 {
    using Cell = int16_t;
    static bool Passable(int16_t v) { return v != 0; }
    static bool IsNone(int16_t v) { return v == -1; }
    static int16_t None() { return -1; }
    // The base read unsigned, the sum formed in 32 bits and cut to 16.
    static int16_t Candidate(int16_t nBase, int32_t nStep, int16_t nSrc, bool bWeighted)
    {
        uint32_t uBase = uint16_t(nBase);
        uint32_t uStep = uint32_t(nStep);
        return int16_t(bWeighted ? uint32_t(uint16_t(nSrc)) * uStep + uBase : uBase + uStep);
    }
};

struct WaveFloat32 {
    using Cell = float;
    static bool Passable(float v) { return (std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) != 0; }
    static bool IsNone(float v) { return std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(-1.0f); }
    static float None() { return -1.0f; }
    static float Candidate(float fBase, float fStep, float fSrc, bool bWeighted)
    {
        return bWeighted ? fSrc * fStep + fBase : fBase + fStep;
    }
};

struct WaveOffset {
    int32_t dx, dy;
};
constexpr WaveOffset kOrthogonal[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
constexpr WaveOffset kDiagonal[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

template <class T, class Step>
void RunWave(const typename T::Cell* pSrc, typename T::Cell* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
             bool bWeighted, bool bDiagonal, Step orth, Step diag)
{
    if (n <= 0)
        return;
    const size_t uCells = size_t(n) * size_t(n);
    for (size_t i = 0; i < uCells; ++i)
        pDst[i] = T::None();
    std::vector<uint32_t> current, next;
    current.reserve(uCells / 8);
    next.reserve(uCells / 8);
    for (int32_t k = 0; k < nSeeds; ++k) {
        const TAV::Point& p = pSeeds[k];
        if (p.x < 0 || p.x >= n || p.y < 0 || p.y >= n || !T::Passable(pSrc[size_t(p.y) * n + p.x]))
            continue;
        current.push_back(CellEntry(p.x, p.y));
        pDst[size_t(p.y) * n + p.x] = 0;
    }
    // The round that last queued each cell: a cell lowered twice in one round is queued once,
    // which keeps the frontier within n × n entries also when sums wrap or weights are negative
    // (every relaxation would succeed and each round multiply the frontier). A cell lowered
    // after its entry was handled is queued again for the next round, so no decrease is lost.
    GridScratch<uint32_t> queuedCells(uCells);
    uint32_t* queued = queuedCells.Data();
    std::memset(queued, 0, uCells * sizeof(uint32_t));
    uint32_t uStamp = 1;
    auto pass = [&](const WaveOffset(&offsets)[4], Step step) {
        for (uint32_t e : current) {
            const int32_t x = EntryX(e), y = EntryY(e);
            const typename T::Cell base = pDst[size_t(y) * n + x];
            for (const WaveOffset& o : offsets) {
                const int32_t nx = x + o.dx, ny = y + o.dy;
                if (nx < 0 || nx >= n || ny < 0 || ny >= n)
                    continue;
                const size_t i = size_t(ny) * n + nx;
                if (!T::Passable(pSrc[i]))
                    continue;
                const typename T::Cell d = T::Candidate(base, step, pSrc[i], bWeighted);
                if (T::IsNone(pDst[i]) || d < pDst[i]) {
                    pDst[i] = d;
                    if (queued[i] != uStamp) {
                        queued[i] = uStamp;
                        next.push_back(CellEntry(nx, ny));
                    }
                }
            }
        }
    };
    // A shortest path visits at most n × n cells, so with positive steps the wave has settled
    // within n × n rounds; the bound also ends waves whose sums wrap or whose weights are negative.
    for (uint64_t uRound = 0; !current.empty() && uRound < uCells; ++uRound) {
        next.clear();
        ++uStamp;
        pass(kOrthogonal, orth);
        if (bDiagonal)
            pass(kDiagonal, diag);
        std::swap(current, next);
    }
}

// The Int16 wave, rounds and order as RunWave, over one word per cell in a grid with a
// border: a relaxation reads and writes a single word instead of a source, a result and a
// round stamp in three arrays, and the border's impassable words replace the bounds checks.
// Word: the distance in the high 16 bits, the round that last queued the cell in bits 1..15,
// passable in bit 0. Round stamps run 1..32767 and start over after the stamps are cleared.
class WaveWords {
public:
    static constexpr uint32_t kPassable = 1;
    static constexpr uint32_t kStampMask = 0xFFFE;
    static constexpr uint32_t kLastStamp = 0x7FFF;

    static uint32_t Word(int16_t nDistance, uint32_t uLow) { return uint32_t(uint16_t(nDistance)) << 16 | uLow; }
    static int16_t Distance(uint32_t w) { return int16_t(uint16_t(w >> 16)); }
};

// The distances are stored shifted right by nShift.
void RunWaveInt16(const int16_t* pSrc, int16_t* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
                  bool bWeighted, bool bDiagonal, int32_t nOrth, int32_t nDiag, int32_t nShift)
{
    if (n <= 0)
        return;
    const size_t uCells = size_t(n) * size_t(n);
    const size_t uStride = size_t(n) + 2;
    GridScratch<uint32_t> wordCells(uStride * uStride);
    uint32_t* W = wordCells.Data();
    const uint32_t uNone = WaveWords::Word(WaveInt16::None(), 0);
    std::fill(W, W + uStride, 0u);
    for (size_t y = 0; y < size_t(n); ++y) {
        uint32_t* row = W + (y + 1) * uStride;
        const int16_t* src = pSrc + y * size_t(n);
        row[0] = row[n + 1] = 0;
        for (size_t x = 0; x < size_t(n); ++x)
            row[x + 1] = uNone | uint32_t(WaveInt16::Passable(src[x]));
    }
    std::fill(W + (size_t(n) + 1) * uStride, W + uStride * uStride, 0u);
    // The source cell of a word index, for the weights.
    auto source = [&](size_t i) { return pSrc[(i / uStride - 1) * size_t(n) + i % uStride - 1]; };

    std::vector<uint32_t> current, next;
    current.reserve(uCells / 8);
    next.reserve(uCells / 8);
    for (int32_t k = 0; k < nSeeds; ++k) {
        const TAV::Point& p = pSeeds[k];
        if (p.x < 0 || p.x >= n || p.y < 0 || p.y >= n || !WaveInt16::Passable(pSrc[size_t(p.y) * n + p.x]))
            continue;
        const size_t i = (size_t(p.y) + 1) * uStride + size_t(p.x) + 1;
        current.push_back(uint32_t(i));
        W[i] = WaveWords::Word(0, W[i] & 0xFFFF);
    }
    const ptrdiff_t s = ptrdiff_t(uStride);
    const ptrdiff_t orthogonal[4] = {-s, -1, 1, s};
    const ptrdiff_t diagonal[4] = {-s - 1, -s + 1, s - 1, s + 1};
    uint32_t uStamp = 0;
    auto pass = [&](const ptrdiff_t(&offsets)[4], int32_t nStep) {
        for (uint32_t e : current) {
            const int16_t base = WaveWords::Distance(W[e]);
            for (ptrdiff_t o : offsets) {
                const size_t i = size_t(ptrdiff_t(e) + o);
                uint32_t w = W[i];
                if (!(w & WaveWords::kPassable))
                    continue;
                const int16_t d = WaveInt16::Candidate(base, nStep, bWeighted ? source(i) : int16_t(0), bWeighted);
                const int16_t now = WaveWords::Distance(w);
                if (WaveInt16::IsNone(now) || d < now) {
                    w = WaveWords::Word(d, w & 0xFFFF);
                    if ((w & WaveWords::kStampMask) != uStamp << 1) {
                        w = (w & ~WaveWords::kStampMask) | uStamp << 1;
                        next.push_back(uint32_t(i));
                    }
                    W[i] = w;
                }
            }
        }
    };
    for (uint64_t uRound = 0; !current.empty() && uRound < uCells; ++uRound) {
        next.clear();
        if (uStamp == WaveWords::kLastStamp) {
            for (size_t i = 0; i < uStride * uStride; ++i)
                W[i] &= ~WaveWords::kStampMask;
            uStamp = 0;
        }
        ++uStamp;
        pass(orthogonal, nOrth);
        if (bDiagonal)
            pass(diagonal, nDiag);
        std::swap(current, next);
    }
    for (size_t y = 0; y < size_t(n); ++y) {
        const uint32_t* row = W + (y + 1) * uStride + 1;
        int16_t* dst = pDst + y * size_t(n);
        for (size_t x = 0; x < size_t(n); ++x)
            dst[x] = int16_t(WaveWords::Distance(row[x]) >> nShift);
    }
}

template <class Cell, class Same>
int32_t ScanlineFill(std::vector<uint32_t>& stack, Cell* pCells, int32_t n, int32_t x0, int32_t y0, Cell newValue,
                     Same same)
{
    stack.clear();
    stack.reserve(size_t(4) * size_t(n));
    stack.push_back(CellEntry(x0, y0));
    int32_t nCount = 0;
    while (!stack.empty()) {
        const uint32_t e = stack.back();
        stack.pop_back();
        int32_t x = EntryX(e);
        const int32_t y = EntryY(e);
        Cell* pRow = pCells + size_t(y) * n;
        while (x >= 0 && same(pRow[x]))
            --x;
        ++x;
        bool bAbove = false, bBelow = false;
        while (x < n && same(pRow[x])) {
            pRow[x] = newValue;
            ++nCount;
            if (y > 0) {
                const bool bOld = same(pRow[x - n]);
                if (!bAbove && bOld) {
                    stack.push_back(CellEntry(x, y - 1));
                    bAbove = true;
                } else if (bAbove && !bOld) {
                    bAbove = false;
                }
            }
            if (y < n - 1) {
                const bool bOld = same(pRow[x + n]);
                if (!bBelow && bOld) {
                    stack.push_back(CellEntry(x, y + 1));
                    bBelow = true;
                } else if (bBelow && !bOld) {
                    bBelow = false;
                }
            }
            ++x;
        }
    }
    return nCount;
}

// The two raster passes. R may be the source itself: each source cell is read (isFeature)
// before R overwrites it.
//
// Each cell waits for its left (forward) or right (backward) neighbour, a chain of an add and a
// compare per cell. Rows are therefore swept K at a time in a staircase, row j of the group one
// cell behind row j − 1, whose cells it needs: K independent chains in flight, each carrying its
// last value in a register. Every cell still gets exactly the operations, in the order, of a
// sweep one row at a time.
template <class Cell, class Feature, class Add, class Less>
struct ChamferPasses {
    Cell* R;
    Cell* W;
    size_t n;
    Feature isFeature;
    Cell orth, diag, start;
    Add add;
    Less less;

    Cell Smallest(Cell a, Cell b) const { return less(b, a) ? b : a; }

    // Forward cell x of row y, whose left neighbour's value is left.
    Cell Forward(size_t y, size_t x, Cell left) const
    {
        Cell* w = W + y * n;
        const Cell* u = w - n;
        const Cell v = isFeature(y * n + x) ? Cell(0)
                                            : Smallest(Smallest(add(left, orth), add(u[x], orth)), add(u[x - 1], diag));
        w[x] = v;
        return v;
    }
    // Backward cell x of row y, whose right neighbour (as it now stands) is right; returns the
    // cell's value as it now stands.
    Cell Backward(size_t y, size_t x, Cell right) const
    {
        Cell* w = W + y * n;
        const Cell* d = w + n;
        if (isFeature(y * n + x)) {
            R[y * n + x] = 0;
            return w[x];
        }
        const Cell v = Smallest(Smallest(Smallest(add(d[x], orth), add(d[x + 1], diag)), add(right, orth)), w[x]);
        w[x] = v;
        R[y * n + x] = v;
        return v;
    }

    // Rows y0 .. y0 + K − 1 (y0 ≥ 1) of the forward pass; step t runs cell t − j of row y0 + j.
    template <size_t K>
    void ForwardRows(size_t y0) const
    {
        Cell left[K];
        for (size_t j = 0; j < K; ++j)
            left[j] = W[(y0 + j) * n] = start;
        auto step = [&](size_t t, size_t jFrom, size_t jTo) {
            for (size_t j = jFrom; j < jTo; ++j)
                left[j] = Forward(y0 + j, t - j, left[j]);
        };
        size_t t = 1;
        for (; t < K && t < n; ++t)  // the staircase fills: rows below t not started
            step(t, 0, t);
        for (; t < n; ++t)
            step(t, 0, K);
        for (; t < n + K - 1; ++t)  // and drains: rows above t − n + 1 done
            step(t, t - n + 1, t < K ? t : K);
    }

    // Rows y0, y0 − 1, .. y0 − K + 1 of the backward pass; step t runs cell n − 2 − t + j of row
    // y0 − j.
    template <size_t K>
    void BackwardRows(size_t y0) const
    {
        Cell right[K];
        for (size_t j = 0; j < K; ++j)
            right[j] = W[(y0 - j) * n + n - 1];
        const size_t m = n - 1;  // cells per row in this pass
        auto step = [&](size_t t, size_t jFrom, size_t jTo) {
            for (size_t j = jFrom; j < jTo; ++j)
                right[j] = Backward(y0 - j, n - 2 - t + j, right[j]);
        };
        size_t t = 0;
        for (; t + 1 < K && t < m; ++t)
            step(t, 0, t + 1);
        for (; t < m; ++t)
            step(t, 0, K);
        for (; t < m + K - 1; ++t)
            step(t, t - m + 1, t + 1 < K ? t + 1 : K);
        for (size_t j = 0; j < K; ++j)
            R[(y0 - j) * n + n - 1] = R[(y0 - j) * n + n - 2];
    }

    void Run() const
    {
        if (n == 1) {
            R[0] = isFeature(0) ? Cell(0) : start;
            return;
        }
        constexpr size_t K = 4;
        for (size_t x = 0; x < n; ++x)
            W[x] = start;
        size_t y = 1;
        for (; y + K <= n; y += K)
            ForwardRows<K>(y);
        for (; y < n; ++y)
            ForwardRows<1>(y);
        // Backward: rows n − 2 down to 0.
        size_t nLeft = n - 1;
        for (; nLeft >= K; nLeft -= K)
            BackwardRows<K>(nLeft - 1);
        for (; nLeft > 0; --nLeft)
            BackwardRows<1>(nLeft - 1);
        std::memcpy(R + (n - 1) * n, R + (n - 2) * n, sizeof(Cell) * n);
    }
};

template <class Cell, class Feature, class Add, class Less>
void Chamfer(Cell* R, Cell* W, int32_t n, Feature isFeature, Cell orth, Cell diag, Cell start, Add add, Less less)
{
    ChamferPasses<Cell, Feature, Add, Less>{R, W, size_t(n), isFeature, orth, diag, start, add, less}.Run();
}

template <class Cell, class Add, class Less>
void ChamferFrom(const BaseGrid& src, Cell* R, Cell* W, Cell orth, Cell diag, Cell start, Add add, Less less)
{
    const int32_t n = int32_t(src.m_uSize);
    const void* p = src.m_pData;
    switch (src.m_packing) {
    case TAV::UInt1:
        Chamfer(R, W, n, [p](size_t i) { return GetBitCell(uint32_t(i), p) != 0; }, orth, diag, start, add, less);
        break;
    case TAV::Int8:
        Chamfer(R, W, n, [p](size_t i) { return static_cast<const int8_t*>(p)[i] != 0; }, orth, diag, start, add,
                less);
        break;
    case TAV::Int16:
        Chamfer(R, W, n, [p](size_t i) { return static_cast<const int16_t*>(p)[i] != 0; }, orth, diag, start, add,
                less);
        break;
    case TAV::Float32:
        Chamfer(R, W, n, [p](size_t i) { return (static_cast<const uint32_t*>(p)[i] & 0x7FFFFFFFu) != 0; }, orth,
                diag, start, add, less);
        break;
    }
}

}  // namespace

void GridDistanceWaveInt16(const int16_t* pSrc, int16_t* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
                           bool bWeighted)
{
    const bool bEighths = n <= 1024;
    RunWaveInt16(pSrc, pDst, n, pSeeds, nSeeds, bWeighted, bEighths, bEighths ? 8 : 1, 11, bEighths ? 3 : 0);
}

void GridDistanceWaveFloat32(const float* pSrc, float* pDst, int32_t n, const TAV::Point* pSeeds, int32_t nSeeds,
                             bool bWeighted)
{
    RunWave<WaveFloat32>(pSrc, pDst, n, pSeeds, nSeeds, bWeighted, true, 1.0f, 1.4142135f);
}

int32_t GridFloodFillInt8(std::vector<uint32_t>& stack, int8_t* pCells, int32_t n, int32_t x, int32_t y, int8_t nNew)
{
    const int8_t nOld = pCells[size_t(y) * n + x];
    if (nOld == nNew)
        return 0;
    return ScanlineFill(stack, pCells, n, x, y, nNew, [nOld](int8_t v) { return v == nOld; });
}

int32_t GridFloodFillInt16(std::vector<uint32_t>& stack, int16_t* pCells, int32_t n, int32_t x, int32_t y,
                           int16_t nNew)
{
    const int16_t nOld = pCells[size_t(y) * n + x];
    if (nOld == nNew)
        return 0;
    return ScanlineFill(stack, pCells, n, x, y, nNew, [nOld](int16_t v) { return v == nOld; });
}

int32_t GridFloodFillFloat32(std::vector<uint32_t>& stack, uint32_t* pCells, int32_t n, int32_t x, int32_t y,
                             uint32_t uNew, uint32_t uOld)
{
    return ScanlineFill(stack, pCells, n, x, y, uNew, [uOld](uint32_t v) { return v == uOld; });
}

BaseGrid* GridDistanceTransform(BaseGrid& src, bool bInPlace, int32_t nTile, int32_t nScale)
{
    if (nTile < 1 || nScale < 1)
        return nullptr;
    const bool bFloat = src.m_packing == TAV::Float32;
    if (bInPlace && !bFloat && src.m_packing != TAV::Int16)
        return nullptr;
    const int32_t n = int32_t(src.m_uSize);
    const TAV::EPacking packing = bFloat ? TAV::Float32 : TAV::Int16;
    // The passes store every cell of the result and of the work cells.
    BaseGrid* pResult = bInPlace ? &src : CreateGridForOverwrite(packing, n);
    if (!pResult)
        return nullptr;
    const size_t uCells = size_t(n) * size_t(n);
    void* pWork = GridPoolAlloc(uCells * (bFloat ? sizeof(float) : sizeof(int16_t)));
    if (!pWork && uCells)
        pWork = TAV::MemAlloc(uCells * (bFloat ? sizeof(float) : sizeof(int16_t)));
    if (!pWork && uCells) {
        if (!bInPlace)
            delete pResult;
        return nullptr;
    }
    if (n > 0) {
        if (bFloat) {
            float f = float(nTile) / float(nScale);
            if (f < 1.1920929e-7f)
                f = 1.1920929e-7f;
            ChamferFrom<float>(src, static_cast<float*>(pResult->m_pData), static_cast<float*>(pWork), f,
                               f * 1.4142135f, float(4 * n) * f, [](float a, float b) { return a + b; },
                               [](float a, float b) { return a < b; });
        } else {
            // 16-bit steps and sums that wrap: grids where 4·n·tile passes 32767 keep the values
            // scripts have always seen.
            const int16_t orth = int16_t(nTile);
            const int16_t diag = int16_t((int64_t(nTile) * 1414) / 1000);
            const int16_t start = int16_t(uint32_t(4) * uint32_t(n) * uint32_t(nTile));
            ChamferFrom<int16_t>(src, static_cast<int16_t*>(pResult->m_pData), static_cast<int16_t*>(pWork),
                                 orth, diag, start,
                                 [](int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); },
                                 [](int16_t a, int16_t b) { return a < b; });
        }
    }
    if (!GridPoolFree(pWork))
        TAV::MemFree(pWork);
    return pResult;
}

}  // namespace ORB
