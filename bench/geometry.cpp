// Benchmarks of the 2-D hull against a monotone chain (with their time ratio), spline lengths and distance searches.
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crSplineBuild.h"
#include "RatioReporter.h"
#include "support/MonotoneChainHull.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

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

const TAV::BS3Spline kTurn = {TAV::Point(0, 0), TAV::Point(552, 0), TAV::Point(1000, 448),
                              TAV::Point(1000, 1000)};

void BM_SplineLength2D(benchmark::State& state)
{
    TAV::BS3Spline s = kTurn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(TAV::BS3_GetLength2D(s, 20));
    }
}
BENCHMARK(BM_SplineLength2D);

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of time (above 1: slower than the peer)\n");
    reporter.PrintRatio("gift wrapping / monotone chain", "BM_ConvexHullGiftWrap", "BM_ConvexHullMonotoneChain");
    benchmark::Shutdown();
    return 0;
}
