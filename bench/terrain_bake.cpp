// Terrain baking and layer-mask benchmarks: the CPU half of a whole-map bake (box-filtered mips and DXT1 of 2048 x 2048 through the parallel converter) against a plain box filter and libsquish on as many threads (one, then five), and RebuildLayersInBox over a 1025 x 1025 map of eight types against libsquish's range fit of the same mask texels.
#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Terrain/gxTerrainBaking.h"
#include "Gx/Terrain/gxTerrainLayers.h"
#include "Gx/Terrain/TerrainTypesFixture.h"
#include "RatioReporter.h"
#include "Tav/Core/crTasks.h"
#include "support/RecordingRenderDevice.h"

#include <omp.h>
#include <squish.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A baked-looking picture: smooth colour regions with a little texture.
std::vector<uint32_t> BakedPicture()
{
    std::vector<uint32_t> p(size_t(2048) * 2048);
    std::mt19937 random(11);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) {
            const int r = 96 + int(60 * std::sin(x * 0.011) * std::cos(y * 0.007)) + int(random() % 16);
            const int g = 128 + int(70 * std::cos(x * 0.005 + y * 0.009)) + int(random() % 16);
            const int b = 64 + int(40 * std::sin((x + y) * 0.013)) + int(random() % 16);
            p[size_t(y) * 2048 + size_t(x)] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    return p;
}

// The engine: levels 1 .. 9 by the bake's box filter, then every level through the parallel
// converter, as a whole-map bake does after its read-backs.
void EngineBake(std::vector<std::vector<uint32_t>>& levels, std::vector<uint8_t>& blocks, int nFit)
{
    for (int l = 1; l < GX::kBakedLevels; ++l) {
        const int w = 2048 >> l;
        GX::BuildBakedLevel(levels[size_t(l - 1)].data(), w * 2, levels[size_t(l)].data(), w, 0, w, 0, w);
    }
    for (int l = 0; l < GX::kBakedLevels; ++l) {
        const int w = 2048 >> l;
        GX::EncodeDxtParallel(w, w, GX::kFormatBGR8, w * 4, levels[size_t(l)].data(), GX::kFormatDXT1, w / 2,
                              blocks.data(), nFit);
    }
}

// The peer: a plain 2 x 2 box-filter loop and libsquish's CompressImage, one thread.
void PeerBake(std::vector<std::vector<uint8_t>>& rgba, std::vector<uint8_t>& blocks, int nFit)
{
    for (int l = 1; l < GX::kBakedLevels; ++l) {
        const int w = 2048 >> l;
        const uint8_t* f = rgba[size_t(l - 1)].data();
        uint8_t* c = rgba[size_t(l)].data();
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k) {
                    const size_t a = (size_t(2 * y) * size_t(2 * w) + size_t(2 * x)) * 4 + size_t(k);
                    c[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(k)] =
                        uint8_t((f[a] + f[a + 4] + f[a + size_t(8 * w)] + f[a + size_t(8 * w) + 4] + 2) >> 2);
                }
    }
    for (int l = 0; l < GX::kBakedLevels; ++l) {
        const int w = 2048 >> l;
        squish::CompressImage(rgba[size_t(l)].data(), w, w, blocks.data(), squish::kDxt1 | nFit);
    }
}

// nThreads on both sides: the engine's converter on nThreads - 1 CPU workers and the caller,
// libsquish's CompressImage on nThreads OpenMP threads.
void BenchBake(int nThreads)
{
    TAV::g_CPUTaskQueue.StartThreads(nThreads - 1);
    omp_set_num_threads(nThreads);
    std::vector<std::vector<uint32_t>> levels(GX::kBakedLevels);
    std::vector<std::vector<uint8_t>> rgba(GX::kBakedLevels);
    for (int l = 0; l < GX::kBakedLevels; ++l) {
        levels[size_t(l)].assign(size_t(2048 >> l) * size_t(2048 >> l), 0);
        rgba[size_t(l)].assign(size_t(2048 >> l) * size_t(2048 >> l) * 4, 255);
    }
    levels[0] = BakedPicture();
    for (size_t i = 0; i < levels[0].size(); ++i) {
        const uint32_t v = levels[0][i];
        rgba[0][4 * i] = uint8_t(v >> 16), rgba[0][4 * i + 1] = uint8_t(v >> 8), rgba[0][4 * i + 2] = uint8_t(v);
    }
    std::vector<uint8_t> blocks(size_t(2048) * 2048 / 2), peerBlocks(blocks.size());
    double fMB = 0;
    for (int l = 0; l < GX::kBakedLevels; ++l)
        fMB += double(2048 >> l) * double(2048 >> l) * 4 / 1e6;
    for (int nFit : {squish::kColourRangeFit, squish::kColourClusterFit}) {
        const char* szFit = nFit == squish::kColourRangeFit ? "range fit" : "cluster fit";
        // Both make the same blocks (each level over the last, the whole of level 0 after it).
        EngineBake(levels, blocks, nFit);
        PeerBake(rgba, peerBlocks, nFit);
        size_t nDiffering = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
            nDiffering += blocks[i] != peerBlocks[i];
        std::printf("%s, %d thread(s): %zu of %zu block bytes differ\n", szFit, nThreads, nDiffering, blocks.size());
        std::vector<double> engine, peer, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] = TimeInTurn(
                r,
                [&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    EngineBake(levels, blocks, nFit);
                    return Seconds(t0);
                },
                [&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    PeerBake(rgba, peerBlocks, nFit);
                    return Seconds(t0);
                });
            engine.push_back(fEngine);
            peer.push_back(fPeer);
            ratios.push_back(fEngine / fPeer);
        }
        std::printf("whole-map bake, %-11s %d thread(s): engine %8.1f MB/s, box filter + squish %8.1f MB/s\n",
                    szFit, nThreads, fMB / Median(engine), fMB / Median(peer));
        PrintMedianRatio(
            (std::string("bake / box + squish, ") + szFit + ", " + std::to_string(nThreads) + " thr").c_str(), ratios);
    }
    TAV::g_CPUTaskQueue.Shutdown();
}

void BenchLayers()
{
    // Eight types in blobs over 1024 x 1024 tiles; every type softened by a blur radius of 1.
    std::vector<TEST::ScopedTerrainTypes::Type> types;
    for (int t = 0; t < 8; ++t)
        types.push_back({"Type" + std::to_string(t), "d", 1});
    TEST::ScopedTerrainTypes table(types);
    TEST::TypedTerrain terrain(1025, 1025);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            const double v = std::sin(x * 0.031) + std::cos(y * 0.027) + std::sin((x + 2 * y) * 0.013);
            terrain.T(x, y) = uint8_t(std::clamp(int((v + 3.0) * 8.0 / 6.0), 0, 7));
        }
    TEST::RecordingRenderDevice device;
    GX::RenderDevice* pOld = GX::g_pRenderDevice;
    GX::g_pRenderDevice = &device;
    GX::CreateLayerMasks(terrain.Get(), 8);
    // The peer's input: the same mask texels, 20 x 20 per (patch, layer) as the green channel.
    std::vector<std::vector<uint8_t>> masks;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            for (int t = 1; t < 8; ++t) {
                std::vector<uint8_t> texels(400, 0);
                if (!GX::BuildLayerMask(*terrain.Get(), c, r, t, texels.data(), 20))
                    continue;
                std::vector<uint8_t> rgba(1600, 255);
                for (int i = 0; i < 400; ++i)
                    rgba[size_t(4 * i)] = 0, rgba[size_t(4 * i + 1)] = texels[size_t(i)], rgba[size_t(4 * i + 2)] = 0;
                masks.push_back(std::move(rgba));
            }
    std::vector<uint8_t> out(200);
    const TAV::Box whole({0, 0, TAV::nInvalidZ}, {1024 * 300, 1024 * 300, TAV::nInvalidZ});
    std::vector<double> engine, peer, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                device.ClearCalls();
                const auto t0 = std::chrono::steady_clock::now();
                GX::RebuildLayersInBox(whole);
                return Seconds(t0);
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                for (const std::vector<uint8_t>& m : masks)
                    for (int by = 0; by < 5; ++by)
                        for (int bx = 0; bx < 5; ++bx) {
                            uint8_t block[64];
                            for (int j = 0; j < 4; ++j)
                                std::memcpy(block + 16 * j, &m[size_t(((by * 4 + j) * 20 + bx * 4) * 4)], 16);
                            squish::Compress(block, &out[size_t((by * 5 + bx) * 8)], squish::kDxt1 | squish::kColourRangeFit);
                        }
                return Seconds(t0);
            });
        engine.push_back(fEngine);
        peer.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("RebuildLayersInBox, 1025^2 map, 8 types: %zu masks, engine %.1f ms, squish range fit %.1f ms\n",
                masks.size(), Median(engine) * 1e3, Median(peer) * 1e3);
    PrintMedianRatio("RebuildLayersInBox / squish range fit", ratios);
    GX::ReleaseLayerMasks();
    GX::g_pRenderDevice = pOld;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("medians of %d alternating rounds\n", kRounds);
    // libsquish spreads CompressImage over OpenMP threads: each row holds both sides to the same
    // number of threads.
    BenchBake(1);
    BenchBake(5);
    // The layer masks are built on the calling thread, as the peer's loop is.
    omp_set_num_threads(1);
    TAV::g_CPUTaskQueue.StartThreads(0);
    BenchLayers();
    TAV::g_CPUTaskQueue.Shutdown();
    return 0;
}
