// Exhaustive check of the 32-bit integer square root; built without sanitizers so it sweeps every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "Tav/Core/crPoint.h"

using namespace TAV;

namespace {

// Returns the first v in [lo, hi] whose root breaks r² <= v < (r+1)², or 0 (1 stands for a bad 0).
uint64_t FirstBadSqrt(uint64_t lo, uint64_t hi)
{
    for (uint64_t v = lo; v <= hi; ++v) {
        const uint64_t r = Sqrt(uint32_t(v));
        if (r * r > v || (r + 1) * (r + 1) <= v)
            return v ? v : 1;
    }
    return 0;
}

}  // namespace

TEST(crTrig, SqrtFloorRootOfEveryValue)
{
    // Split over threads so the full sweep takes seconds; each part checks its own range. Plain
    // arrays only: this file is not instrumented, so it shares no container code with the rest.
    constexpr unsigned nParts = 8;
    constexpr uint64_t nSpan = (1ull << 32) / nParts;
    std::array<uint64_t, nParts> aBad{};
    std::array<std::thread, nParts> aThreads;
    for (unsigned i = 0; i < nParts; ++i)
        aThreads[i] = std::thread([&aBad, i] { aBad[i] = FirstBadSqrt(i * nSpan, (i + 1) * nSpan - 1); });
    for (auto& t : aThreads)
        t.join();
    for (unsigned i = 0; i < nParts; ++i)
        EXPECT_EQ(aBad[i], 0u) << "part " << i;
    // Every perfect square and its neighbours, where a root is most easily off by one.
    for (uint64_t r = 1; r <= 65535; ++r)
        ASSERT_EQ(FirstBadSqrt(r * r - 1, std::min<uint64_t>(r * r + 1, UINT32_MAX)), 0u);
}
