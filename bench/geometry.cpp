// Benchmarks of the 2-D hull against a monotone chain (with their time ratios, also over sets with a known hull size), spline lengths and distance searches.
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crSplineBuild.h"
#include "RatioReporter.h"
#include "support/MonotoneChainHull.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The set is built on the first call and kept, so both hull benchmarks measure the same 100000
// points. They fetch it before their timing loops, which leaves the generation out of the figures.
const std::vector<TAV::Point>& RandomPoints()
{
    static std::vector<TAV::Point> pts = [] {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> u(-100000, 100000);
        std::vector<TAV::Point> v;
        for (int i = 0; i < 100000; ++i)
            v.push_back(TAV::Point(u(rng), u(rng)));
        return v;
    }();
    return pts;
}

// The hull counter reports the size of the last result. The monotone-chain benchmark reports the
// same counter, so a difference in vertex count shows up beside the times.
void BM_ConvexHullGiftWrap(benchmark::State& state)
{
    const auto& pts = RandomPoints();
    TAV::PointVector out;
    for (auto _ : state) {
        TAV::ConvexHull2D(pts.data(), (int32_t)pts.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["hull"] = (double)out.size();
}
BENCHMARK(BM_ConvexHullGiftWrap)->Unit(benchmark::kMillisecond);

void BM_ConvexHullMonotoneChain(benchmark::State& state)
{
    const auto& pts = RandomPoints();
    std::vector<TAV::Point> out;
    for (auto _ : state) {
        TEST::MonotoneChainHull(pts, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["hull"] = (double)out.size();
}
BENCHMARK(BM_ConvexHullMonotoneChain)->Unit(benchmark::kMillisecond);

// 10000 points of which exactly nHull lie on the hull: a regular nHull-gon on a circle, the rest
// strictly inside the circle the polygon's edges touch.
std::vector<TAV::Point> PointsWithHull(int nHull)
{
    constexpr int kCount = 10000;
    constexpr double kRadius = 1000000.0;
    // Seeding with nHull gives each hull size its own set, the same one on each run.
    std::mt19937 rng{uint32_t(nHull)};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TAV::Point> v;
    const double fPi = std::acos(-1.0);
    for (int i = 0; i < nHull; ++i) {
        const double a = 2 * fPi * i / nHull;
        // Rounding to integers must not flatten the polygon. At 1000 vertices each one stands
        // 1000000 * (1 - cos(2 pi / 1000)), about 19.7 units, beyond the chord of its neighbours,
        // far more than the half unit rounding can move a coordinate.
        v.push_back(TAV::Point(int32_t(std::lround(kRadius * std::cos(a))), int32_t(std::lround(kRadius * std::sin(a)))));
    }
    // The cosine gives the distance from the centre to an edge, and 0.99 leaves a margin. For 50
    // vertices this is about 988046, some 9980 units short of the edges.
    const double fInner = kRadius * std::cos(fPi / nHull) * 0.99;
    while (int(v.size()) < kCount) {
        // The square root spreads points evenly over the disc's area. Without it they would crowd
        // the centre: half the draws fall within 0.707 of the radius, which is half the area.
        const double a = 2 * fPi * unit(rng), r = fInner * std::sqrt(unit(rng));
        // The casts truncate towards zero, so an inner point can only move inwards, never towards
        // the hull.
        v.push_back(TAV::Point(int32_t(r * std::cos(a)), int32_t(r * std::sin(a))));
    }
    // Without the shuffle the hull vertices would come first and already in angular order, an
    // input order that could favour one algorithm.
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

constexpr int kRounds = 7;

// The engine's hull against the monotone chain over one set, in alternating rounds.
void CompareHulls(int nHull)
{
    const std::vector<TAV::Point> pts = PointsWithHull(nHull);
    TAV::PointVector engineOut;
    std::vector<TAV::Point> peerOut;
    // SecondsPerCall chooses the repeat count n, so both lambdas take it and loop themselves. The
    // output vector outlives the loop, so its size can be printed afterwards.
    auto engine = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TAV::ConvexHull2D(pts.data(), int32_t(pts.size()), engineOut);
            benchmark::DoNotOptimize(engineOut.data());
        }
    };
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TEST::MonotoneChainHull(pts, peerOut);
            benchmark::DoNotOptimize(peerOut.data());
        }
    };
    std::vector<double> engineTimes, peerTimes, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const double fEngine = SecondsPerCall(engine);
        const double fPeer = SecondsPerCall(peer);
        engineTimes.push_back(fEngine);
        peerTimes.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    // Both vertex counts are printed next to nHull, the size the set was built to have.
    std::printf("10k points, %4d on the hull: gift wrapping %8.3f ms (%zu vertices), monotone chain %8.3f ms "
                "(%zu vertices)\n",
                nHull, Median(engineTimes) * 1e3, engineOut.size(), Median(peerTimes) * 1e3, peerOut.size());
    PrintMedianRatio(("gift wrapping / monotone chain, hull " + std::to_string(nHull)).c_str(), ratios);
}

// The inner points lie 552 from their ends, the first along x and the second along y, so the curve
// makes a symmetric turn from +x to +y.
const TAV::BS3Spline kTurn = {TAV::Point(0, 0), TAV::Point(552, 0), TAV::Point(1000, 448),
                              TAV::Point(1000, 1000)};

void BM_SplineLength2D(benchmark::State& state)
{
    TAV::BS3Spline s = kTurn;
    for (auto _ : state) {
        // Makes the compiler treat s as possibly changed, so the length of a constant spline can't
        // be computed once and moved out of the loop.
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(TAV::BS3_GetLength2D(s, 20));
    }
}
BENCHMARK(BM_SplineLength2D);

// found and t only receive results. The query point q goes through DoNotOptimize each time, for
// the same reason as the spline above.
void BM_SplineClosestPoint(benchmark::State& state)
{
    TAV::Point q(700, 200), found;
    int32_t t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(TAV::BS3_GetClosestPoint2D(&found, kTurn, q, &t, 1));
    }
}
BENCHMARK(BM_SplineClosestPoint);

void BM_SplineToSegmentDist(benchmark::State& state)
{
    // The parameters are derived once before the loop, so only the distance search is timed.
    TAV::BS3Params p = TAV::BS3_GetParams(kTurn);
    TAV::BS3Segment seg = {TAV::Point(1200, -500), TAV::Point(0, 3000)};
    int32_t t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seg);
        benchmark::DoNotOptimize(TAV::BS3_GetSplineToLineDist2D(seg, p, nullptr, nullptr, 1, 0, 4096, &t));
    }
}
BENCHMARK(BM_SplineToSegmentDist);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The reporter has to be the one passed to the run, as PrintRatio then looks results up by
    // benchmark name. Those strings must match the registered function names.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of time (above 1: slower than the peer)\n");
    reporter.PrintRatio("gift wrapping / monotone chain", "BM_ConvexHullGiftWrap", "BM_ConvexHullMonotoneChain");
    std::printf("\nhulls of sets with a known hull size, median of %d alternating rounds\n", kRounds);
    // Plain gift wrapping scans the points once per hull vertex, 10000 * 50 = 500000 steps against
    // 10 million at 1000 vertices, while a monotone chain's sort depends on the point count alone.
    // The two sizes show that spread.
    for (int nHull : {50, 1000})
        CompareHulls(nHull);
    benchmark::Shutdown();
    return 0;
}
