// Tests of the time base: exact tick conversion and time in two units.
#include "Tav/Core/crTime.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(crTime, TicksToUnitsMatchesWideArithmetic)
{
    TAV::InitTimer();
    const uint64_t uTickUnit = TAV::GetTickUnit();
    ASSERT_EQ(uTickUnit, 100000000u);
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        uint64_t uCounter = rng() >> (rng() % 64);
        uint32_t uUnits = uint32_t(rng() >> (32 + rng() % 32));
        unsigned __int128 exact = (unsigned __int128)uCounter * uUnits / uTickUnit;
        if (exact >> 64)
            continue;  // the result itself does not fit
        SCOPED_TRACE(testing::Message() << uCounter << " * " << uUnits);
        ASSERT_EQ(TAV::TicksToUnits(uCounter, uUnits), uint64_t(exact));
    }
}

TEST(crTime, GetTimeAdvancesInItsUnits)
{
    TAV::InitTimer();
    uint64_t uMs = TAV::GetTime(1000);
    uint64_t uTenUs = TAV::GetTime(100000);
    // The same clock in two units: the finer reading is about a hundred times the coarser.
    EXPECT_GE(uTenUs / 100 + 1, uMs);
    EXPECT_GE(TAV::GetTime(1000), uMs);
}

}  // namespace
