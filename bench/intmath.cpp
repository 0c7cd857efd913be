// Integer square root, arc tangent, sine-cosine and MulDiv against their floating-point peers, in alternating rounds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

namespace {

constexpr int kInputs = 1'000'000;
constexpr int kRounds = 7;

// Storing each total in a volatile gives the loops a visible result, so the compiler can't drop
// the calls being timed.
volatile int64_t g_nSink = 0;
volatile double g_fSink = 0;

// One function against its peer: each loop runs over the inputs n times, timed over 0.3 s or more
// per round, the two taking turns at going first.
struct Pair {
    const char* m_szName;
    void (*m_pfnEngine)(const std::vector<uint32_t>&, int);
    // The int in both signatures is the number of passes over the whole input vector, not a count
    // of values.
    void (*m_pfnPeer)(const std::vector<uint32_t>&, int);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers in Pair; one
// with a capture would not compile here.
const Pair kPairs[] = {
    {"Sqrt",
     [](const std::vector<uint32_t>& in, int n) {
         uint64_t s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += TAV::Sqrt(v);
         g_nSink = int64_t(s);
     },
     [](const std::vector<uint32_t>& in, int n) {
         double s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += std::sqrt(double(v));
         g_fSink = s;
     }},
    {"Atan2",
     [](const std::vector<uint32_t>& in, int n) {
         // The top 20 bits and the low 20 bits each become a coordinate from -524288 to 524287, so
         // all four quadrants occur. For example, v = 0x80000000 gives 0 and -524288.
         int64_t s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += TAV::Atan2(int32_t(v >> 12) - 524288, int32_t(v & 0xFFFFF) - 524288);
         g_nSink = s;
     },
     [](const std::vector<uint32_t>& in, int n) {
         double s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += std::atan2(double(int32_t(v >> 12) - 524288), double(int32_t(v & 0xFFFFF) - 524288));
         g_fSink = s;
     }},
    {"SinCos",
     [](const std::vector<uint32_t>& in, int n) {
         int64_t s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in) {
                 int32_t nSin, nCos;
                 // The angle runs from -21600 to 21599. By the peer's scale 10800 units are pi, so
                 // this covers two full turns, negative angles included.
                 TAV::SinCos(int32_t(v % 43200) - 21600, nSin, nCos);
                 s += nSin + nCos;
             }
         g_nSink = s;
     },
     [](const std::vector<uint32_t>& in, int n) {
         double s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in) {
                 const double a = (int32_t(v % 43200) - 21600) * (3.14159265358979 / 10800);
                 s += std::sin(a) + std::cos(a);
             }
         g_fSink = s;
     }},
    {"MulDiv",
     [](const std::vector<uint32_t>& in, int n) {
         // The shift binds tighter than the last | 1, which makes the divisor odd and so never
         // zero: v = 0xFF shifts down to 0 and becomes 1. The divisor grows with v, which keeps
         // the quotient within 32 bits.
         int64_t s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += TAV::MulDiv(int32_t(v), int32_t(v >> 16) - 32768, int32_t(v | 1) >> 8 | 1);
         g_nSink = s;
     },
     [](const std::vector<uint32_t>& in, int n) {
         // The product needs at most 46 bits, so the double holds it exactly before the division.
         double s = 0;
         for (int k = 0; k < n; ++k)
             for (uint32_t v : in)
                 s += std::round(double(int32_t(v)) * (int32_t(v >> 16) - 32768) / double(int32_t(v | 1) >> 8 | 1));
         g_fSink = s;
     }},
};

}  // namespace

int main()
{
    std::vector<uint32_t> inputs(kInputs);
    uint32_t nSeed = 12345;
    for (uint32_t& v : inputs) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same inputs on every
        // run, starting with 87628868.
        nSeed = nSeed * 1664525u + 1013904223u;
        v = nSeed;
    }
    std::printf("integer functions against their double peers, %d inputs, %d alternating rounds\n", kInputs, kRounds);
    std::printf("%-8s %22s %22s\n", "", "integer (median ns)", "double (median ns)");
    for (const Pair& pair : kPairs) {
        std::vector<double> engine, peer, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [e, p] =
                TimeInTurn(r, [&] { return SecondsPerCall([&](int n) { pair.m_pfnEngine(inputs, n); }); },
                           [&] { return SecondsPerCall([&](int n) { pair.m_pfnPeer(inputs, n); }); });
            // One pass covers kInputs values, so 0.002 s per pass becomes 2 ns per value.
            engine.push_back(e * 1e9 / kInputs);
            peer.push_back(p * 1e9 / kInputs);
            // Dividing within a round compares times taken close together; the median of these
            // ratios can differ from the ratio of the two printed medians.
            ratios.push_back(e / p);
        }
        std::printf("%-8s %22.2f %22.2f\n", pair.m_szName, Median(engine), Median(peer));
        PrintMedianRatio((std::string(pair.m_szName) + " integer / double").c_str(), ratios);
    }
    return 0;
}
