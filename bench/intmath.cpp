// Integer square root, arc tangent, sine-cosine and MulDiv against their floating-point peers.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

namespace {

constexpr int nCalls = 10'000'000;

template <typename F>
double NsPerCall(F&& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / nCalls;
}

void Report(const char* szName, double fInt, double fFloat)
{
    std::printf("%-8s integer %6.2f ns/call   double %6.2f ns/call   ratio %.2f\n", szName, fInt,
                fFloat, fInt / fFloat);
}

}  // namespace

int main()
{
    std::vector<uint32_t> aInputs(nCalls);
    uint32_t nSeed = 12345;
    for (uint32_t& v : aInputs) {
        nSeed = nSeed * 1664525u + 1013904223u;
        v = nSeed;
    }
    volatile int64_t nSink = 0;
    volatile double fSink = 0;

    Report("Sqrt", NsPerCall([&] {
               uint64_t s = 0;
               for (uint32_t v : aInputs)
                   s += TAV::Sqrt(v);
               nSink = int64_t(s);
           }),
           NsPerCall([&] {
               double s = 0;
               for (uint32_t v : aInputs)
                   s += std::sqrt(double(v));
               fSink = s;
           }));
    Report("Atan2", NsPerCall([&] {
               int64_t s = 0;
               for (uint32_t v : aInputs)
                   s += TAV::Atan2(int32_t(v >> 12) - 524288, int32_t(v & 0xFFFFF) - 524288);
               nSink = s;
           }),
           NsPerCall([&] {
               double s = 0;
               for (uint32_t v : aInputs)
                   s += std::atan2(double(int32_t(v >> 12) - 524288), double(int32_t(v & 0xFFFFF) - 524288));
               fSink = s;
           }));
    Report("SinCos", NsPerCall([&] {
               int64_t s = 0;
               for (uint32_t v : aInputs) {
                   int32_t nSin, nCos;
                   TAV::SinCos(int32_t(v % 43200) - 21600, nSin, nCos);
                   s += nSin + nCos;
               }
               nSink = s;
           }),
           NsPerCall([&] {
               double s = 0;
               for (uint32_t v : aInputs) {
                   const double a = (int32_t(v % 43200) - 21600) * (3.14159265358979 / 10800);
                   s += std::sin(a) + std::cos(a);
               }
               fSink = s;
           }));
    Report("MulDiv", NsPerCall([&] {
               int64_t s = 0;
               for (uint32_t v : aInputs)
                   s += TAV::MulDiv(int32_t(v), int32_t(v >> 16) - 32768, int32_t(v | 1) >> 8 | 1);
               nSink = s;
           }),
           NsPerCall([&] {
               double s = 0;
               for (uint32_t v : aInputs)
                   s += std::round(double(int32_t(v)) * (int32_t(v >> 16) - 32768) /
                                   double(int32_t(v | 1) >> 8 | 1));
               fSink = s;
           }));
    (void)nSink;
    (void)fSink;
    return 0;
}
