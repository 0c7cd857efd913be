// Tests of the distance waves against Dijkstra (unit steps against a breadth-first search), the scanline fills against a 4-connected breadth-first search, and the chamfer distance transform's fixed values and its row-by-row passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Orb/Grid/GridRegionKernels.h"
#include "support/GridDijkstra.h"

namespace {

struct RandomField {
    int32_t n;
    std::vector<bool> passable;
    std::vector<int32_t> weights;  // 1..4 on passable cells, 0 elsewhere
    std::vector<TAV::Point> seeds;
};

// Steps from the nearest seed over the 4-connected cells bOpen admits, by breadth-first search;
// -1 where no seed reaches.
template <class Open>
std::vector<int32_t> BfsSteps(int32_t n, const std::vector<TAV::Point>& seeds, Open bOpen)
{
    std::vector<int32_t> d(size_t(n) * n, -1);
    std::vector<int32_t> queue;
    for (const TAV::Point& p : seeds) {
        const size_t i = size_t(p.y) * n + p.x;
        if (p.x >= 0 && p.y >= 0 && p.x < n && p.y < n && d[i] < 0 && bOpen(i)) {
            d[i] = 0;
            queue.push_back(int32_t(i));
        }
    }
    for (size_t k = 0; k < queue.size(); ++k) {
        const int32_t c = queue[k];
        const int32_t x = c % n, y = c / n;
        const int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& p : next) {
            if (p[0] < 0 || p[1] < 0 || p[0] >= n || p[1] >= n)
                continue;
            const size_t i = size_t(p[1]) * n + p[0];
            if (d[i] < 0 && bOpen(i)) {
                d[i] = d[size_t(c)] + 1;
                queue.push_back(int32_t(i));
            }
        }
    }
    return d;
}

// Cells 4-connected to the start holding the start's value.
std::vector<bool> BfsRegion(const std::vector<int8_t>& cells, int32_t n, int32_t x0, int32_t y0)
{
    const int8_t old = cells[size_t(y0) * n + x0];
    const std::vector<int32_t> steps = BfsSteps(n, {TAV::Point(x0, y0)}, [&](size_t i) { return cells[i] == old; });
    std::vector<bool> in(cells.size());
    for (size_t i = 0; i < steps.size(); ++i)
        in[i] = steps[i] >= 0;
    return in;
}

RandomField MakeField(std::mt19937& rng, int32_t n)
{
    RandomField f{n, {}, {}, {}};
    for (int32_t i = 0; i < n * n; ++i) {
        const bool b = rng() % 4 != 0;
        f.passable.push_back(b);
        f.weights.push_back(b ? int32_t(1 + rng() % 4) : 0);
    }
    const int nSeeds = 1 + int(rng() % 3);
    for (int k = 0; k < nSeeds; ++k)
        f.seeds.emplace_back(int32_t(rng() % uint32_t(n + 2)) - 1, int32_t(rng() % uint32_t(n + 2)) - 1);
    return f;
}

}  // namespace

TEST(GridRegionKernels, Int16WavesMatchDijkstraInEighths)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        const RandomField f = MakeField(rng, 1 + int32_t(rng() % 24));
        const bool bWeighted = trial % 2 == 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " side " << f.n << " weighted " << bWeighted);
        std::vector<int16_t> src(f.weights.begin(), f.weights.end()), dst(src.size());
        ORB::GridDistanceWaveInt16(src.data(), dst.data(), f.n, f.seeds.data(), int32_t(f.seeds.size()), bWeighted);
        std::vector<int32_t> w = bWeighted ? f.weights : std::vector<int32_t>(f.weights.size(), 1);
        const std::vector<int32_t> ref = TEST::Dijkstra<int32_t>(f.n, f.passable, w, f.seeds, true, 8, 11);
        for (size_t i = 0; i < ref.size(); ++i)
            ASSERT_EQ(dst[i], ref[i] < 0 ? -1 : ref[i] >> 3) << "cell " << i;
    }
}

TEST(GridRegionKernels, Float32WavesMatchDijkstra)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        const RandomField f = MakeField(rng, 1 + int32_t(rng() % 24));
        const bool bWeighted = trial % 2 == 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " side " << f.n << " weighted " << bWeighted);
        std::vector<float> src(f.weights.begin(), f.weights.end()), dst(src.size());
        ORB::GridDistanceWaveFloat32(src.data(), dst.data(), f.n, f.seeds.data(), int32_t(f.seeds.size()),
                                     bWeighted);
        std::vector<float> w = bWeighted ? src : std::vector<float>(src.size(), 1.0f);
        const std::vector<float> ref = TEST::Dijkstra<float>(f.n, f.passable, w, f.seeds, true, 1.0f, 1.4142135f);
        for (size_t i = 0; i < ref.size(); ++i) {
            if (ref[i] < 0)
                ASSERT_EQ(std::bit_cast<uint32_t>(dst[i]), std::bit_cast<uint32_t>(-1.0f)) << "cell " << i;
            else
                ASSERT_NEAR(dst[i], ref[i], 1e-4f * (1.0f + ref[i])) << "cell " << i;
        }
    }
}

TEST(GridRegionKernels, WaveStepsBySide)
{
    // Side 1024: eighths, so a diagonal (11) reads 1 and two diagonals (22) read 2.
    {
        const int32_t n = 1024;
        std::vector<int16_t> src(size_t(n) * n, 1), dst(src.size());
        const TAV::Point seed(500, 500);
        ORB::GridDistanceWaveInt16(src.data(), dst.data(), n, &seed, 1, false);
        auto at = [&](int32_t x, int32_t y) { return dst[size_t(y) * n + x]; };
        EXPECT_EQ(at(500, 500), 0);
        EXPECT_EQ(at(501, 500), 1);
        EXPECT_EQ(at(500, 499), 1);
        EXPECT_EQ(at(501, 501), 1);
        EXPECT_EQ(at(502, 502), 2);
    }
    // Side 1025: four neighbours at cost 1, matching a breadth-first search.
    {
        const int32_t n = 1025;
        std::mt19937 rng(3);
        std::vector<bool> passable(size_t(n) * n);
        std::vector<int16_t> src(passable.size());
        for (size_t i = 0; i < src.size(); ++i) {
            passable[i] = rng() % 5 != 0;
            src[i] = passable[i] ? 1 : 0;
        }
        const std::vector<TAV::Point> seeds = {{512, 512}, {0, 0}};
        src[512 * n + 512] = src[0] = 1;
        passable[512 * n + 512] = passable[0] = true;
        std::vector<int16_t> dst(src.size());
        ORB::GridDistanceWaveInt16(src.data(), dst.data(), n, seeds.data(), 2, false);
        const std::vector<int32_t> ref = BfsSteps(n, seeds, [&](size_t i) { return bool(passable[i]); });
        for (size_t i = 0; i < ref.size(); ++i)
            ASSERT_EQ(dst[i], ref[i] < 0 ? -1 : int16_t(ref[i])) << "cell " << i;
        std::vector<int16_t> open(src.size(), 1);
        ORB::GridDistanceWaveInt16(open.data(), dst.data(), n, seeds.data(), 1, false);
        EXPECT_EQ(dst[513 * n + 513], 2);
        EXPECT_EQ(dst[512 * n + 513], 1);
    }
}

namespace {

// The Int16 wave written plainly: rounds over explicit frontiers, orthogonal neighbours then
// diagonal ones, 16-bit sums compared signed, a cell queued once per round, at most n × n
// rounds. Where sums wrap, the values depend on exactly this order, which no shortest-path
// oracle reproduces.
std::vector<int16_t> PlainRoundsWave(const std::vector<int16_t>& src, int32_t n, const std::vector<TAV::Point>& seeds,
                                     bool bWeighted)
{
    const bool bEighths = n <= 1024;
    const int32_t orth = bEighths ? 8 : 1, diag = 11;
    std::vector<int16_t> d(src.size(), -1);
    std::vector<uint64_t> queuedIn(src.size(), 0);
    std::vector<int32_t> current, next;
    for (const TAV::Point& p : seeds)
        if (p.x >= 0 && p.y >= 0 && p.x < n && p.y < n && src[size_t(p.y) * n + p.x] != 0) {
            current.push_back(p.y * n + p.x);
            d[size_t(p.y) * n + p.x] = 0;
        }
    const int32_t offsets[2][4][2] = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}, {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    for (uint64_t round = 1; !current.empty() && round <= uint64_t(n) * uint64_t(n); ++round) {
        next.clear();
        for (int nKind = 0; nKind < (bEighths ? 2 : 1); ++nKind)
            for (const int32_t c : current) {
                const int16_t base = d[size_t(c)];
                for (const auto& o : offsets[nKind]) {
                    const int32_t x = c % n + o[0], y = c / n + o[1];
                    if (x < 0 || y < 0 || x >= n || y >= n || src[size_t(y) * n + x] == 0)
                        continue;
                    const size_t i = size_t(y) * n + x;
                    const uint32_t step = uint32_t(nKind == 0 ? orth : diag);
                    const int16_t v = int16_t(uint16_t(base) + (bWeighted ? uint16_t(src[i]) * step : step));
                    if (d[i] == -1 || v < d[i]) {
                        d[i] = v;
                        if (queuedIn[i] != round) {
                            queuedIn[i] = round;
                            next.push_back(int32_t(i));
                        }
                    }
                }
            }
        std::swap(current, next);
    }
    if (bEighths)
        for (int16_t& v : d)
            v = int16_t(v >> 3);
    return d;
}

}  // namespace

// Waves whose sums wrap: random weights over the whole 16-bit range, weights near 32767, and
// single-file corridors that take more than 32767 rounds, against the plain rounds.
TEST(GridRegionKernels, Int16WavesWithWrappingSumsMatchThePlainRounds)
{
    std::mt19937 rng(17);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t n = 1 + int32_t(rng() % 30);
        const bool bWeighted = trial % 2 == 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " side " << n << " weighted " << bWeighted);
        std::vector<int16_t> src(size_t(n) * n);
        for (int16_t& v : src)
            v = rng() % 6 == 0 ? int16_t(0) : trial % 4 < 2 ? int16_t(rng()) : int16_t(30000 + rng() % 2000);
        std::vector<TAV::Point> seeds;
        for (int k = 0; k < 1 + int(rng() % 3); ++k)
            seeds.emplace_back(int32_t(rng() % uint32_t(n + 2)) - 1, int32_t(rng() % uint32_t(n + 2)) - 1);
        std::vector<int16_t> dst(src.size());
        ORB::GridDistanceWaveInt16(src.data(), dst.data(), n, seeds.data(), int32_t(seeds.size()), bWeighted);
        ASSERT_EQ(dst, PlainRoundsWave(src, n, seeds, bWeighted));
    }
    // Walls on every odd row, open at alternate ends: one corridor of about n² ÷ 2 cells.
    for (int32_t n : {300, 1030}) {
        SCOPED_TRACE(testing::Message() << "corridor side " << n);
        std::vector<int16_t> src(size_t(n) * n, 1);
        for (int32_t y = 1; y < n; y += 2)
            for (int32_t x = 0; x < n; ++x)
                src[size_t(y) * n + x] = int16_t(x == ((y / 2) % 2 == 0 ? n - 1 : 0));
        const std::vector<TAV::Point> seeds = {{0, 0}};
        std::vector<int16_t> dst(src.size());
        ORB::GridDistanceWaveInt16(src.data(), dst.data(), n, seeds.data(), 1, false);
        ASSERT_EQ(dst, PlainRoundsWave(src, n, seeds, false));
    }
}

TEST(GridRegionKernels, WavesWithoutSeedsOrWithRunawaySumsEnd)
{
    const int32_t n = 6;
    std::vector<float> fsrc(n * n, 2.0f), fdst(fsrc.size());
    const std::vector<TAV::Point> outside = {{-1, 5}, {6, 0}};
    ORB::GridDistanceWaveFloat32(fsrc.data(), fdst.data(), n, outside.data(), 2, false);
    for (float v : fdst)
        EXPECT_EQ(v, -1.0f);
    // Weighted over 2.0: orthogonal neighbours read 2.
    const TAV::Point seed(2, 2);
    ORB::GridDistanceWaveFloat32(fsrc.data(), fdst.data(), n, &seed, 1, true);
    EXPECT_EQ(fdst[2 * n + 3], 2.0f);
    // Negative weights keep lowering the distances; the round bound ends the wave.
    std::fill(fsrc.begin(), fsrc.end(), -1.0f);
    ORB::GridDistanceWaveFloat32(fsrc.data(), fdst.data(), n, &seed, 1, true);
    EXPECT_LT(fdst[0], 0.0f);
    // Int16 weights whose sums pass 32767 wrap and would relax for ever without the bound.
    std::vector<int16_t> isrc(n * n, 30000), idst(isrc.size());
    ORB::GridDistanceWaveInt16(isrc.data(), idst.data(), n, &seed, 1, true);
    EXPECT_EQ(idst[2 * n + 2], 0);
    // A cell walled in by zero cells in all eight directions keeps −1.
    std::vector<int16_t> walled(n * n, 1);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 3; x < 6; ++x)
            walled[size_t(y) * n + x] = (x == 4 && y == 1) ? 1 : 0;
    ORB::GridDistanceWaveInt16(walled.data(), idst.data(), n, &seed, 1, false);
    EXPECT_EQ(idst[1 * n + 4], -1);
    EXPECT_EQ(idst[5 * n + 5], 4);  // 3 diagonals of 11 = 33, in eighths 4
}

TEST(GridRegionKernels, FillsMatchBreadthFirstSearch)
{
    std::mt19937 rng(5);
    std::vector<uint32_t> stack;
    for (int trial = 0; trial < 100; ++trial) {
        const int32_t n = 1 + int32_t(rng() % 20);
        std::vector<int8_t> cells(size_t(n) * n);
        for (auto& c : cells)
            c = int8_t(rng() % 3);
        const int32_t x = int32_t(rng() % uint32_t(n)), y = int32_t(rng() % uint32_t(n));
        SCOPED_TRACE(testing::Message() << "trial " << trial << " side " << n << " start " << x << "," << y);
        const std::vector<bool> region = BfsRegion(cells, n, x, y);
        const int32_t nExpected = int32_t(std::count(region.begin(), region.end(), true));
        // The same region in all three packings; the new value 9 is not among the cells.
        std::vector<int8_t> c8 = cells;
        std::vector<int16_t> c16(cells.begin(), cells.end());
        std::vector<uint32_t> c32;
        for (int8_t v : cells)
            c32.push_back(std::bit_cast<uint32_t>(float(v)));
        EXPECT_EQ(ORB::GridFloodFillInt8(stack, c8.data(), n, x, y, 9), nExpected);
        EXPECT_EQ(ORB::GridFloodFillInt16(stack, c16.data(), n, x, y, 9), nExpected);
        EXPECT_EQ(ORB::GridFloodFillFloat32(stack, c32.data(), n, x, y, std::bit_cast<uint32_t>(9.0f),
                                            c32[size_t(y) * n + x]),
                  nExpected);
        for (size_t i = 0; i < cells.size(); ++i) {
            ASSERT_EQ(c8[i], region[i] ? 9 : cells[i]) << "cell " << i;
            ASSERT_EQ(c16[i], c8[i]) << "cell " << i;
            ASSERT_EQ(c32[i], std::bit_cast<uint32_t>(float(c8[i]))) << "cell " << i;
        }
    }
}

TEST(GridRegionKernels, FillOfAUShapeAndOfTheSameValue)
{
    // Two arms joined at the bottom: filled from the top of the left arm, each cell counted once.
    const int32_t n = 5;
    std::vector<int16_t> cells = {1, 0, 0, 0, 1,  //
                                  1, 0, 1, 0, 1,  //
                                  1, 0, 1, 0, 1,  //
                                  1, 0, 0, 0, 1,  //
                                  1, 1, 1, 1, 1};
    std::vector<uint32_t> stack;
    EXPECT_EQ(ORB::GridFloodFillInt16(stack, cells.data(), n, 0, 0, 7), 13);
    EXPECT_EQ(cells[4], 7);
    EXPECT_EQ(cells[7], 1);
    EXPECT_EQ(ORB::GridFloodFillInt16(stack, cells.data(), n, 0, 0, 7), 0);
}

TEST(GridRegionKernels, DistanceTransformValues)
{
    auto run = [](TAV::EPacking packing, int32_t n, std::initializer_list<int32_t> features, int32_t nTile) {
        ORB::BaseGrid* pSrc = ORB::CreateGrid(packing, n);
        for (int32_t i : features)
            pSrc->SetInt(uint32_t(i), 1);
        ORB::BaseGrid* pOut = ORB::GridDistanceTransform(*pSrc, false, nTile, 100);
        std::vector<float> v;
        for (int32_t i = 0; i < n * n; ++i)
            v.push_back(pOut->GetFloat(uint32_t(i)));
        delete pSrc;
        delete pOut;
        return v;
    };
    // The last column and row repeat their neighbours.
    EXPECT_EQ(run(TAV::Float32, 3, {4}, 100),
              (std::vector<float>{1.4142135f, 1, 1, 1, 0, 0, 1, 0, 0}));
    // Up-right and down-left diagonals are not among the steps.
    const std::vector<float> five = run(TAV::Float32, 5, {12}, 100);
    EXPECT_EQ(five[6], 1.4142135f);
    EXPECT_EQ(five[7], 1.0f);
    EXPECT_EQ(five[11], 1.0f);
    EXPECT_EQ(five[8], 2.0f);
    EXPECT_EQ(five[16], 2.0f);
    // Integer sources give Int16 distances with steps tile and tile × 1.414.
    const std::vector<float> ints = run(TAV::Int8, 3, {4}, 100);
    EXPECT_EQ(ints, (std::vector<float>{141, 100, 100, 100, 0, 0, 100, 0, 0}));
    // Side 1: 0 for a feature, else the start value 4·n·tile; nothing is read before the buffer.
    EXPECT_EQ(run(TAV::Float32, 1, {0}, 100), std::vector<float>{0});
    EXPECT_EQ(run(TAV::Float32, 1, {}, 100), std::vector<float>{4});
    EXPECT_EQ(run(TAV::Int16, 1, {}, 100), std::vector<float>{400});
}

TEST(GridRegionKernels, DistanceTransformInPlaceAndRefusals)
{
    for (TAV::EPacking packing : {TAV::Int16, TAV::Float32}) {
        SCOPED_TRACE(packing);
        ORB::BaseGrid* pGrid = ORB::CreateGrid(packing, 7);
        for (uint32_t i : {3u, 10u, 24u, 40u})
            pGrid->SetInt(i, 5);
        ORB::BaseGrid* pNew = ORB::GridDistanceTransform(*pGrid, false, 3, 2);
        EXPECT_EQ(ORB::GridDistanceTransform(*pGrid, true, 3, 2), pGrid);
        EXPECT_TRUE(pGrid->Equals(pNew));
        EXPECT_EQ(ORB::GridDistanceTransform(*pGrid, true, 0, 2), nullptr);
        EXPECT_EQ(ORB::GridDistanceTransform(*pGrid, false, 3, 0), nullptr);
        delete pGrid;
        delete pNew;
    }
    ORB::BaseGrid* pInt8 = ORB::CreateGrid(TAV::Int8, 4);
    EXPECT_EQ(ORB::GridDistanceTransform(*pInt8, true, 1, 1), nullptr);
    delete pInt8;
}

namespace {

// The chamfer passes one row at a time, straight from their rule: forward left, up, up-left
// (row 0 and column 0 start values); backward down, down-right, right and the cell itself,
// features 0 and not updated; the last column and row repeat their neighbours.
template <class Cell, class Add>
std::vector<Cell> RowByRowChamfer(const std::vector<bool>& feature, int32_t n, Cell orth, Cell diag, Cell start, Add add)
{
    auto smallest = [](Cell a, Cell b) { return b < a ? b : a; };
    std::vector<Cell> w(size_t(n * n)), r(size_t(n * n));
    if (n == 1)
        return {feature[0] ? Cell(0) : start};
    for (int32_t x = 0; x < n; ++x)
        w[size_t(x)] = start;
    for (int32_t y = 1; y < n; ++y) {
        w[size_t(y * n)] = start;
        for (int32_t x = 1; x < n; ++x) {
            const size_t i = size_t(y * n + x);
            w[i] = feature[i] ? Cell(0)
                              : smallest(smallest(add(w[i - 1], orth), add(w[i - size_t(n)], orth)),
                                         add(w[i - size_t(n) - 1], diag));
        }
    }
    for (int32_t y = n - 2; y >= 0; --y) {
        for (int32_t x = n - 2; x >= 0; --x) {
            const size_t i = size_t(y * n + x);
            if (feature[i]) {
                r[i] = 0;
                continue;
            }
            w[i] = r[i] = smallest(smallest(smallest(add(w[i + size_t(n)], orth), add(w[i + size_t(n) + 1], diag)),
                                            add(w[i + 1], orth)),
                                   w[i]);
        }
        r[size_t(y * n + n - 1)] = r[size_t(y * n + n - 2)];
    }
    std::copy(r.begin() + (n - 2) * n, r.begin() + (n - 1) * n, r.begin() + (n - 1) * n);
    return r;
}

}  // namespace

// The transform sweeps several rows at once; every cell must come out as the row-by-row passes
// give it, for every source packing, sides around the number of rows swept together, dense and
// sparse features (on row 0 and column 0 too), in place and new, and 16-bit sums that wrap.
TEST(GridRegionKernels, DistanceTransformMatchesRowByRowPasses)
{
    std::mt19937 rng(23);
    for (TAV::EPacking packing : {TAV::UInt1, TAV::Int8, TAV::Int16, TAV::Float32})
        for (int32_t n : {1, 2, 3, 4, 5, 6, 8, 9, 13, 33, 70})
            for (int32_t nDensity : {2, 40})
                for (int32_t nTile : {100, 3000}) {
                    SCOPED_TRACE(testing::Message() << "packing " << packing << " side " << n << " density " << nDensity
                                                    << " tile " << nTile);
                    std::unique_ptr<ORB::BaseGrid> pSrc(ORB::CreateGrid(packing, n));
                    std::vector<bool> feature(size_t(n * n));
                    for (int32_t i = 0; i < n * n; ++i) {
                        feature[size_t(i)] = int32_t(rng() % 100) < nDensity;
                        pSrc->SetInt(uint32_t(i), feature[size_t(i)] ? 1 + int32_t(rng() % 5) : 0);
                    }
                    std::unique_ptr<ORB::BaseGrid> pOut(ORB::GridDistanceTransform(*pSrc, false, nTile, 7));
                    ASSERT_TRUE(pOut);
                    if (packing == TAV::Float32) {
                        float f = float(nTile) / 7.0f;
                        const std::vector<float> ref = RowByRowChamfer<float>(
                            feature, n, f, f * 1.4142135f, float(4 * n) * f, [](float a, float b) { return a + b; });
                        EXPECT_EQ(std::memcmp(pOut->m_pData, ref.data(), ref.size() * 4), 0);
                    } else {
                        const std::vector<int16_t> ref = RowByRowChamfer<int16_t>(
                            feature, n, int16_t(nTile), int16_t(nTile * 1414 / 1000), int16_t(uint32_t(4 * n * nTile)),
                            [](int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); });
                        EXPECT_EQ(std::memcmp(pOut->m_pData, ref.data(), ref.size() * 2), 0);
                    }
                    if (packing == TAV::Int16 || packing == TAV::Float32) {
                        EXPECT_EQ(ORB::GridDistanceTransform(*pSrc, true, nTile, 7), pSrc.get());
                        EXPECT_TRUE(pSrc->Equals(pOut.get()));
                    }
                }
}
