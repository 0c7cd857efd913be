// A console reporter for Google Benchmark that also prints time ratios between named benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Seconds per call of fn(n) (which does its work n times), over enough calls to last fMinSeconds;
// the alternating runs of a peer and the engine each time one workload this way.
template <class F>
double SecondsPerCall(F&& fn, double fMinSeconds = 0.3)
{
    auto Since = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    auto t0 = std::chrono::steady_clock::now();
    fn(1);
    const double fOne = Since(t0);
    const int nCalls = fOne > 0 ? int(fMinSeconds / fOne) + 1 : 1000;
    t0 = std::chrono::steady_clock::now();
    fn(nCalls);
    return Since(t0) / nCalls;
}

// Seconds per call of fn, which times itself (leaving out its own set-up) and returns its seconds,
// called until the calls took fMinSeconds or more.
template <class F>
double RepeatedSeconds(F&& fn, double fMinSeconds = 0.3)
{
    double fTotal = 0;
    int nCalls = 0;
    while (fTotal < fMinSeconds) {
        fTotal += fn();
        ++nCalls;
    }
    return fTotal / nCalls;
}

// Round nRound of an alternating comparison: times a and b (each returns its seconds), the two
// taking turns at going first so that neither always finds the caches the other left. Returns
// {seconds of a, seconds of b}.
template <class A, class B>
std::pair<double, double> TimeInTurn(int nRound, A&& a, B&& b)
{
    if (nRound % 2) {
        const double fB = b();
        return {a(), fB};
    }
    const double fA = a();
    return {fA, b()};
}

// The median of the values of alternating runs (not empty).
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two decimals, or three significant digits for ratios too small to show in two.
inline const char* RatioFormat(double d)
{
    return d != 0 && d < 0.1 && d > -0.1 ? "%.3g" : "%.2f";
}

// Prints the median of ratios measured in alternating runs, with their spread (lowest and highest).
inline void PrintMedianRatio(const char* szWhat, std::vector<double> ratios)
{
    if (ratios.empty())
        return;
    const auto [pLow, pHigh] = std::minmax_element(ratios.begin(), ratios.end());
    const double dMedian = Median(ratios);
    char szMedian[32], szLow[32], szHigh[32];
    std::snprintf(szMedian, sizeof(szMedian), RatioFormat(dMedian), dMedian);
    std::snprintf(szLow, sizeof(szLow), RatioFormat(*pLow), *pLow);
    std::snprintf(szHigh, sizeof(szHigh), RatioFormat(*pHigh), *pHigh);
    std::printf("%-40s %8s  (spread %s .. %s over %zu runs)\n", szWhat, szMedian, szLow, szHigh, ratios.size());
}

// Keeps every run's real time so the ratios can be printed once all benchmarks have run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints time(a) / time(b); silent when either was filtered out.
    void PrintRatio(const char* szWhat, const std::string& a, const std::string& b) const
    {
        auto ia = m_Times.find(a), ib = m_Times.find(b);
        if (ia != m_Times.end() && ib != m_Times.end() && ib->second > 0)
            std::printf("%-40s %8.2f\n", szWhat, ia->second / ib->second);
    }
    static void PrintMedianRatio(const char* szWhat, std::vector<double> ratios)
    {
        ::PrintMedianRatio(szWhat, std::move(ratios));
    }

private:
    std::map<std::string, double> m_Times;
};
