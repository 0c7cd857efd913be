// A console reporter for Google Benchmark that also prints time ratios between named benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

private:
    std::map<std::string, double> m_Times;
};

// Prints the median of ratios measured in alternating runs and their spread (lowest, highest).
inline void PrintMedianRatio(const char* szWhat, std::vector<double> ratios)
{
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-40s %8.2f  (spread %.2f .. %.2f over %zu runs)\n", szWhat, ratios[ratios.size() / 2], ratios.front(),
                ratios.back(), ratios.size());
}
