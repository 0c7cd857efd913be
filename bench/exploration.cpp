// Benchmark of the exploration mask's fog build against a plain per-cell search with the formula, and of the water cells' index ranges against a plain loop emitting the same triangles.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxWaterCells.h"
#include "Orb/Grid/Grid.h"
#include "RatioReporter.h"
#include "Gx/Terrain/TerrainGridFixture.h"

namespace {

// Runs two independent comparisons, each pairing an engine routine with a direct loop in the same
// round and reporting median times and the median ratio. The fog half marks random discs in a grid
// and builds the mask whole and then for a small box. The water half lays a flat water level
// through rolling ground and lists the triangles that have ground beneath the water. Inputs are
// fixed by a seed or a formula, so runs are comparable, and buffers are made outside the timed
// calls.
constexpr int kRounds = 7;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The plain form: for every cell the 7 x 7 window searched cell by cell, the formula each time.
void PlainFog(const ORB::BaseGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<uint8_t>& out)
{
    const int32_t n = int32_t(grid.GetSize());
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            // -1 stands for no explored cell found yet, since 0 is a real result: the cell itself
            // is explored.
            int32_t nBest = -1;
            for (int32_t dy = -3; dy <= 3; ++dy)
                for (int32_t dx = -3; dx <= 3; ++dx) {
                    // Past the border the edge cell is read again, at the longer unclamped
                    // distance. The window also holds that cell at its true, shorter offset, so
                    // the minimum is not affected.
                    const int32_t cx = std::clamp(x + dx, 0, n - 1), cy = std::clamp(y + dy, 0, n - 1);
                    if (grid.GetInt(uint32_t(cy * n + cx)) && (nBest < 0 || dx * dx + dy * dy < nBest))
                        nBest = dx * dx + dy * dy;
                }
            // The value grows with the squared distance: 0 gives 0, 1 gives 78, and the window's
            // corner at 18 gives 254. An explored cell in reach thus never yields 255, which marks
            // a cell with none.
            out[size_t(y) * size_t(n) + size_t(x)] =
                nBest < 0 ? 255 : uint8_t(int32_t((1.0f - std::exp(-0.36734697f * float(nBest))) * 255.0f));
        }
}

// Times the mask's build against PlainFog, first for the whole grid and then for a box of 20 cells
// a side. The grid is filled once and only read afterwards.
void BenchExploration()
{
    // Explored blobs over a third of the 230 x 230 grid.
    auto grid = std::make_unique<ORB::CXMGrid<0>>(230);
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        // Radii run from 5 to 19. A disc near the border is cut off by the loop bounds below.
        const int32_t cx = int32_t(rng() % 230), cy = int32_t(rng() % 230), r = 5 + int32_t(rng() % 15);
        for (int32_t y = std::max(cy - r, 0); y < std::min(cy + r, 230); ++y)
            for (int32_t x = std::max(cx - r, 0); x < std::min(cx + r, 230); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    grid->SetInt(uint32_t(y * 230 + x), 1);
    }
    GX::ExplorationMask mask;
    std::vector<uint8_t> plain(230 * 230);
    // One whole build before any timing, so the box builds later work on a mask that is already
    // filled.
    mask.Build(*grid);
    // 0 stands for the whole grid: a null box is passed to Build instead of an empty one.
    for (const int32_t nBox : {0, 20}) {
        const GX::ExplorationMask::Box box{100, 100, 100 + nBox, 100 + nBox};
        std::vector<double> ratios, engine, peer;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] = TimeInTurn(
                r,
                [&] {
                    return RepeatedSeconds([&] {
                        const auto t0 = std::chrono::steady_clock::now();
                        mask.Build(*grid, nBox ? &box : nullptr);
                        return Seconds(t0);
                    });
                },
                [&] {
                    return RepeatedSeconds([&] {
                        const auto t0 = std::chrono::steady_clock::now();
                        if (nBox)
                            PlainFog(*grid, 94, 94, 126, 126, plain);
                        else
                            PlainFog(*grid, 0, 0, 230, 230, plain);
                        return Seconds(t0);
                    });
                });
            engine.push_back(fEngine);
            peer.push_back(fPeer);
            ratios.push_back(fEngine / fPeer);
        }
        std::printf("exploration mask 230^2, %s: engine %.3f ms, plain search %.3f ms\n", nBox ? "20-cell box" : "whole",
                    Median(engine) * 1e3, Median(peer) * 1e3);
        PrintMedianRatio(nBox ? "ExplorationMask::Build box / plain" : "ExplorationMask::Build whole / plain", ratios);
    }
}

// The plain form of one cell's triangles: the same test written out per triangle.
void PlainCell(const TEST::GridTerrain& terrain, const ORB::Terrain& t, int32_t col, int32_t row, std::vector<uint16_t>& out)
{
    // Both lookups are row by row, each with its own map's width, because the water map is coarser
    // than the height map.
    const auto W = [&](int32_t x, int32_t y) { return int32_t(t.m_pWaterHeightMap[size_t(y) * size_t(t.m_nWMapWidth) + size_t(x)]); };
    const auto H = [&](int32_t x, int32_t y) { return int32_t(t.m_pHeightMap[size_t(y) * size_t(t.m_nHMapWidth) + size_t(x)]); };
    (void)terrain;
    for (int32_t o = 0; o < 8; ++o)
        for (int32_t v = 0; v < 8; ++v) {
            // A cell has 8 x 8 water quads, and each quad spans two height steps a side. The 3 x 3
            // ground vertices under it therefore start at twice the quad's offset, with 16 to a
            // cell.
            const int32_t wx = col * 8 + v, wy = row * 8 + o;
            // The highest of the triangle's three water corners. Ground has to be strictly below
            // it, so ground level with the water does not count.
            const int32_t lower = std::max({W(wx, wy), W(wx + 1, wy + 1), W(wx, wy + 1)});
            const int32_t upper = std::max({W(wx, wy), W(wx + 1, wy + 1), W(wx + 1, wy)});
            bool bLower = false, bUpper = false;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) {
                    const int32_t h = H(col * 16 + 2 * v + j, row * 16 + 2 * o + i);
                    // j <= i picks the six ground vertices under the lower triangle and j >= i the
                    // six under the upper; the three on the shared diagonal count for both.
                    bLower = bLower || (j <= i && h < lower);
                    bUpper = bUpper || (j >= i && h < upper);
                }
            // Indices are local to the cell, with 9 vertices a row. For o = 1, v = 2 the corner is
            // 11, and the triangles are 20, 11, 21 and 21, 11, 12. The largest index is 80.
            const uint16_t tl = uint16_t(9 * o + v);
            if (bLower)
                out.insert(out.end(), {uint16_t(tl + 9), tl, uint16_t(tl + 10)});
            if (bUpper)
                out.insert(out.end(), {uint16_t(tl + 10), tl, uint16_t(tl + 1)});
        }
}

// Times the index build of all 4096 cells against PlainCell over the same terrain. The cell
// buffers have to exist before the first build and are released after the last round.
void BenchWaterCells()
{
    // A 64 x 64-cell map (1025 vertices a side): rolling ground half under the water.
    TEST::GridTerrain terrain(1025, 1025, 1000, 0);
    for (int32_t y = 0; y < 1025; ++y)
        for (int32_t x = 0; x < 1025; ++x)
            terrain.H(x, y) = uint16_t(1000 + 400 * std::sin(x * 0.05) * std::cos(y * 0.04));
    terrain.SetWater(0, 0, 1025 * 300, 1025 * 300, 1000);
    // No device: the engine's side is the triangle test, the range allocation and the memory copy.
    GX::CreateWaterCellBuffers(terrain.Get(), 64, 64);
    // One range per cell, kept across rounds, so repeated builds are handed the ranges left by the
    // previous one.
    std::vector<GX::VideoMemoryRange> ranges(64 * 64);
    std::vector<uint16_t> plain;
    // Room for every triangle of every cell, 8 * 8 * 2 * 3 = 384 indices each. With clear()
    // keeping the capacity, the timed loop never reallocates.
    plain.reserve(64 * 64 * 384);
    std::vector<double> ratios, engine, peer;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    for (int32_t row = 0; row < 64; ++row)
                        for (int32_t col = 0; col < 64; ++col)
                            GX::BuildWaterCellIndices(col, row, ranges[size_t(row * 64 + col)]);
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    plain.clear();
                    for (int32_t row = 0; row < 64; ++row)
                        for (int32_t col = 0; col < 64; ++col)
                            PlainCell(terrain, *terrain.Get(), col, row, plain);
                    return Seconds(t0);
                });
            });
        engine.push_back(fEngine);
        peer.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    // The count comes from the peer's last call, as the vector is cleared at the start of each
    // one.
    std::printf("water cell indices, 64 x 64 cells (%zu indices): engine %.3f ms, plain loop %.3f ms\n", plain.size(),
                Median(engine) * 1e3, Median(peer) * 1e3);
    PrintMedianRatio("BuildWaterCellIndices / plain loop", ratios);
    GX::ReleaseWaterCellBuffers();
}

}  // namespace

int main()
{
    // Line buffering makes each result appear when it is printed, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("medians of %d alternating rounds\n", kRounds);
    BenchExploration();
    BenchWaterCells();
    return 0;
}
