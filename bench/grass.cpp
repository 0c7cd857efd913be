// Benchmark of grass packing against building and std::sort-ing the same records in a plain loop, and of the grass file writer into zlib pages against zlib's compress2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <zlib.h>

#include "Gx/Grass/gxGrassStorage.h"
#include "RatioReporter.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsPageCompress.h"

namespace {

constexpr int kRounds = 7;
// Spread over 64 cells and 5 classes this averages about 312 records per bucket, well below the
// 1024 at which PlainPack cuts a group.
constexpr int kObjects = 100000;
constexpr int kCellsSide = 8;  // 64 cells
constexpr int kClasses = 5;    // class 0 alpha-blended: a fifth of the objects

using GX::Grass::Instance;

// Takes a start time rather than a function, so callers can do their set-up before they read the
// clock.
double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// x and y are positions in the whole grid. BuildBuckets later splits them into a cell and an
// offset within that cell.
struct Placed {
    int32_t x, y, h, upX, upY, scale, cls;
};

// Positions stay below kCellsSide * kCellSize, so the column and row derived from them are always
// 0 to 7 and index a valid bucket. The fixed seed makes the set repeatable.
std::vector<Placed> MakeObjects()
{
    std::mt19937 rng(11);
    std::vector<Placed> v(kObjects);
    for (Placed& p : v) {
        p.x = int32_t(rng() % (kCellsSide * GX::Grass::kCellSize));
        p.y = int32_t(rng() % (kCellsSide * GX::Grass::kCellSize));
        p.h = int32_t(rng() % 2000);
        p.upX = int32_t(rng() % 801) - 400;
        p.upY = int32_t(rng() % 801) - 400;
        p.scale = 60 + int32_t(rng() % 80);
        p.cls = int32_t(rng() % kClasses);
    }
    return v;
}

// Records per cell and class, as both sides start from the same objects.
using Buckets = std::vector<std::vector<std::vector<Instance>>>;

void BuildBuckets(const std::vector<Placed>& objects, Buckets& buckets)
{
    // assign discards what the buckets held before and leaves one empty list per cell and class.
    buckets.assign(kCellsSide * kCellsSide, std::vector<std::vector<Instance>>(kClasses));
    for (const Placed& p : objects) {
        // Integer division gives the cell, stored row by row: column 3 in row 2 is bucket 2 * 8 +
        // 3 = 19. The record itself gets the position relative to its cell's corner.
        const int32_t col = p.x / GX::Grass::kCellSize, row = p.y / GX::Grass::kCellSize;
        buckets[size_t(row * kCellsSide + col)][size_t(p.cls)].push_back(GX::Grass::MakeInstance(
            p.x - col * GX::Grass::kCellSize, p.y - row * GX::Grass::kCellSize, p.h, 0, 2000, p.upX, p.upY, 0.1f, -0.1f, p.scale));
    }
}

// Building the buckets is part of the timed work here and in PlainPack, so the ratio covers the
// whole way from objects to groups. The grid must already have its 64 cells from ResetGrid.
void EnginePack(const std::vector<Placed>& objects, GX::Grass::Grid& grid)
{
    Buckets buckets;
    BuildBuckets(objects, buckets);
    for (size_t c = 0; c < buckets.size(); ++c) {
        // The groups of all five classes are collected in one list per cell, so it is emptied
        // first. Without this, repeated timing passes would pile up groups.
        grid.m_Cells[c].m_Groups.clear();
        for (int k = 0; k < kClasses; ++k)
            GX::Grass::MakeGroups(uint32_t(k), std::move(buckets[c][size_t(k)]), k == 0, grid.m_Cells[c].m_Groups);
    }
}

// The plain form: the same records, sorted with std::sort, cut into 1024s, eight distance-sorted
// copies for class 0.
size_t PlainPack(const std::vector<Placed>& objects, std::vector<std::vector<Instance>>& out)
{
    Buckets buckets;
    BuildBuckets(objects, buckets);
    out.clear();
    for (auto& cell : buckets)
        for (int k = 0; k < kClasses; ++k) {
            auto& v = cell[size_t(k)];
            std::sort(v.begin(), v.end(), [](const Instance& a, const Instance& b) {
                return a.m_uWord0 != b.m_uWord0 ? a.m_uWord0 < b.m_uWord0 : a.m_uWord1 < b.m_uWord1;
            });
            // A bucket of 2500 records is cut into 1024, 1024 and 452; the min keeps the last
            // piece within the vector.
            for (size_t s = 0; s < v.size(); s += 1024) {
                std::vector<Instance> g(v.begin() + long(s), v.begin() + long(std::min(v.size(), s + 1024)));
                if (k != 0) {
                    out.push_back(std::move(g));
                    continue;
                }
                std::vector<Instance> copies;
                for (int r = 0; r < 8; ++r) {
                    // The eight viewpoints are 45 degrees apart on a circle of radius 100,
                    // starting at -pi: r = 0 gives (-100, 0) and r = 4 gives (100, 0).
                    const double th = (r * 0.25 - 1.0) * M_PI;
                    const float px = float(100 * std::cos(th)), py = float(100 * std::sin(th));
                    auto d = [&](const Instance& i) {
                        // Turns the packed byte back into a position in the cell: 0 gives 0 and
                        // 255 gives 4798, scaled to 47.98. The division is done in integers and
                        // truncates.
                        const float x = float((int32_t(i.m_uWord0 >> 16 & 255) * 4799 - 127) / 255) * 0.01f - px;
                        const float y = float((int32_t(i.m_uWord0 >> 8 & 255) * 4799 - 127) / 255) * 0.01f - py;
                        return x * x + y * y;
                    };
                    // Each copy starts from the same group and is sorted farthest first, the order
                    // alpha blending needs. d returns the squared distance, which sorts the same
                    // without a square root.
                    std::vector<Instance> c = g;
                    std::sort(c.begin(), c.end(), [&](const Instance& a, const Instance& b) { return d(a) > d(b); });
                    copies.insert(copies.end(), c.begin(), c.end());
                }
                out.push_back(std::move(copies));
            }
        }
    return out.size();
}

void BenchPack()
{
    const std::vector<Placed> objects = MakeObjects();
    GX::Grass::Grid grid;
    // Sizes the grid once, before the rounds; EnginePack then only replaces the groups of the
    // cells.
    GX::Grass::ResetGrid(grid, kCellsSide * GX::Grass::kCellSize, kCellsSide * GX::Grass::kCellSize);
    std::vector<std::vector<Instance>> plain;
    std::vector<double> ratios, engine, peer;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                // The callback returns its own measured seconds, so only the span between t0 and
                // the return counts.
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    EnginePack(objects, grid);
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    PlainPack(objects, plain);
                    return Seconds(t0);
                });
            });
        engine.push_back(fEngine);
        peer.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("grass packing, %d objects over 64 cells (%u groups): engine %.3f ms, plain std::sort %.3f ms\n", kObjects,
        GX::Grass::CountGroups(grid), Median(engine) * 1e3, Median(peer) * 1e3);
    PrintMedianRatio("grass MakeGroups / plain std::sort", ratios);

    // The grass file: the grid written into zlib pages against compress2 of the same bytes.
    TAV::RefPtr<TAV::IBlock> pRaw;
    TAV::CreateMemBlock(pRaw, 1u << 20);
    // Writes the grid left by the last EnginePack uncompressed, which yields the exact bytes that
    // compress2 receives below.
    GX::Grass::WriteGrid(grid, pRaw.Get());
    const uint32_t uBytes = pRaw->GetSize();
    std::vector<uint8_t> bytes(uBytes);
    pRaw->Read(0, bytes.data(), uBytes);
    // compressBound is zlib's worst case for this input size, so compress2 cannot run out of
    // output space.
    std::vector<uint8_t> zout(compressBound(uBytes));
    // The vectors are reused from the packing part and must be emptied, or its times would enter
    // these medians.
    ratios.clear();
    engine.clear();
    peer.clear();
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    // Each pass writes into a fresh memory block, made before the clock starts.
                    // Creating the zlib block is timed.
                    TAV::RefPtr<TAV::IBlock> pMem;
                    TAV::CreateMemBlock(pMem, 8u << 20);
                    const auto t0 = std::chrono::steady_clock::now();
                    TAV::RefPtr<TAV::IBlock> pZlib;
                    TAV::CreateZlibBlock(pZlib, pMem, 128 * 1024, 7);
                    GX::Grass::WriteGrid(grid, pZlib.Get());
                    // Flushing lies inside the timed span, so output the zlib block may still hold
                    // back is charged to the engine.
                    pZlib->Flush();
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    // compress2 reads the buffer's capacity from uLen and overwrites it with the
                    // compressed length, so it is set anew on each pass.
                    uLongf uLen = uLongf(zout.size());
                    compress2(zout.data(), &uLen, bytes.data(), uBytes, 7);
                    return Seconds(t0);
                });
            });
        engine.push_back(fEngine);
        peer.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("grass file, %u bytes: WriteGrid into zlib pages %.3f ms, compress2 level 7 %.3f ms\n", uBytes,
        Median(engine) * 1e3, Median(peer) * 1e3);
    PrintMedianRatio("grass WriteGrid / compress2", ratios);
}

}  // namespace

int main()
{
    // Line buffering makes each result appear once its line is complete, even when the output goes
    // to a file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Runs before BenchPack, which creates zlib blocks.
    TAV::RegisterPageCodecs();
    std::printf("medians of %d alternating rounds\n", kRounds);
    BenchPack();
    return 0;
}
