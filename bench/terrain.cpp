// Terrain height sampling at random points of a 1025 x 1025 map against a plain float bilinear sampler over the same heights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "Orb/Terrain/Terrain.h"
#include "RatioReporter.h"

namespace {

constexpr int kSide = 1025;
constexpr int kCell = 300;
constexpr int kPoints = 1 << 16;
constexpr int kRounds = 7;


// The straightforward peer: bilinear interpolation of the four corners in float.
float BilinearHeight(const TAV::Point& p, const uint16_t* pGrid)
{
    const float x = std::clamp(float(p.x) / kCell, 0.0f, float(kSide - 1));
    const float y = std::clamp(float(p.y) / kCell, 0.0f, float(kSide - 1));
    const int cx = std::min(int(x), kSide - 2), cy = std::min(int(y), kSide - 2);
    const float fx = x - float(cx), fy = y - float(cy);
    const uint16_t* pRow = pGrid + cy * kSide + cx;
    const float top = pRow[0] + (pRow[1] - float(pRow[0])) * fx;
    const float bottom = pRow[kSide] + (pRow[kSide + 1] - float(pRow[kSide])) * fx;
    return top + (bottom - top) * fy;
}

}  // namespace

int main()
{
    std::mt19937 random(11);
    std::vector<uint16_t> heights(size_t(kSide) * kSide);
    for (uint16_t& h : heights)
        h = uint16_t(random() % 20000);
    std::vector<TAV::Point> points(kPoints);
    for (TAV::Point& p : points)
        p = TAV::Point{int32_t(random() % (kCell * (kSide - 1))), int32_t(random() % (kCell * (kSide - 1)))};

    volatile int64_t nSink = 0;
    auto engine = [&](int n) {
        int64_t nSum = 0;
        for (int i = 0; i < n; ++i)
            for (const TAV::Point& p : points)
                nSum += ORB::SampleHeightMap(p, kCell, heights.data(), kSide, kSide);
        nSink = nSink + nSum;
    };
    auto peer = [&](int n) {
        double fSum = 0;
        for (int i = 0; i < n; ++i)
            for (const TAV::Point& p : points)
                fSum += BilinearHeight(p, heights.data());
        nSink = nSink + int64_t(fSum);
    };
    std::vector<double> engineRates, peerRates, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const double fEngine = SecondsPerCall(engine);
        const double fPeer = SecondsPerCall(peer);
        engineRates.push_back(kPoints / fEngine);
        peerRates.push_back(kPoints / fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::sort(engineRates.begin(), engineRates.end());
    std::sort(peerRates.begin(), peerRates.end());
    std::printf("%-40s %8.1f M samples/s\n", "SampleHeightMap", engineRates[kRounds / 2] / 1e6);
    std::printf("%-40s %8.1f M samples/s\n", "float bilinear peer", peerRates[kRounds / 2] / 1e6);
    std::printf("\nratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("SampleHeightMap / float bilinear", ratios);
    return 0;
}
