// Tests of the easing curves.
#include <gtest/gtest.h>

#include "Tav/Core/crEasing.h"

using namespace TAV;

// Checks CalcEasing, which takes a kind, a duration and a time and returns the eased time as a
// whole number. Times at or beyond either end must come back unchanged, also for a duration of 0;
// inside the duration, sample points fix the curves and a mirror rule ties pairs of kinds
// together.
TEST(crEasing, TimesOutsideTheDurationPassThrough)
{
    for (uint32_t nKind = 0; nKind <= 25; ++nKind) {
        SCOPED_TRACE(nKind);
        EXPECT_EQ(CalcEasing(nKind, 1000, 0), 0);
        EXPECT_EQ(CalcEasing(nKind, 1000, 1000), 1000);
        EXPECT_EQ(CalcEasing(nKind, 1000, 1500), 1500);
        EXPECT_EQ(CalcEasing(nKind, 1000, -5), -5);
        EXPECT_EQ(CalcEasing(nKind, 0, 7), 7);
    }
}

TEST(crEasing, Curves)
{
    struct Case { uint32_t nKind; int32_t d, t, r; };
    // Kind 1 cubes the time: a quarter of 1000 gives 1000 / 64 = 15.625, expected as 16, so
    // results are rounded and not cut. The rows with 32000 need more than 32 bits on the way, as
    // 16000 cubed is about 4.1e12. Kinds 12 to 14 leave the range, with values such as -88 and
    // 1151, so a caller can't take the result as an offset within the duration.
    const Case aCases[] = {
        {0, 1000, 250, 250},
        {1, 1000, 250, 16},     {2, 1000, 250, 578},    {3, 1000, 500, 500},
        {3, 1000, 250, 62},     {3, 1000, 750, 938},
        {1, 32000, 16000, 4000}, {2, 32000, 16000, 28000}, {3, 32000, 8000, 2000},
        {4, 1000, 500, 63},     {5, 1000, 500, 937},    {6, 1000, 250, 31},  {6, 1000, 750, 969},
        {7, 1000, 500, 293},    {8, 1000, 500, 707},    {9, 1000, 500, 500}, {9, 1000, 250, 146},
        {10, 1000, 500, 0},     {11, 1000, 500, 1000},  {25, 1000, 500, 0},
        {12, 1000, 500, -88},   {13, 1000, 500, 1088},  {14, 1000, 250, -151}, {14, 1000, 750, 1151},
        {15, 1000, 500, 20},    {15, 1000, 900, 331},   {16, 1000, 100, 669},
        {17, 1000, 250, 10},    {17, 1000, 750, 990},
        {19, 1000, 100, 76},    {19, 1000, 500, 765},   {19, 1000, 800, 940}, {19, 1000, 950, 984},
        {18, 1000, 900, 924},   {20, 1000, 250, 117},   {20, 1000, 750, 883}, {20, 1000, 500, 500},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << " d " << c.d << " t " << c.t);
        EXPECT_EQ(CalcEasing(c.nKind, c.d, c.t), c.r);
    }
}

TEST(crEasing, InOutKindsAreSymmetric)
{
    // In-out curves mirror about the middle; in and out kinds mirror each other.
    for (int32_t t = 1; t < 1000; t += 37) {
        SCOPED_TRACE(t);
        // For t = 250, kind 1 gives 16 and kind 2 at 750 gives 984, which add up to 1000. The
        // steps run from 1 to 963, so both times lie strictly inside the duration.
        EXPECT_EQ(CalcEasing(1, 1000, t), 1000 - CalcEasing(2, 1000, 1000 - t));
        EXPECT_EQ(CalcEasing(4, 1000, t), 1000 - CalcEasing(5, 1000, 1000 - t));
        EXPECT_EQ(CalcEasing(18, 1000, t), 1000 - CalcEasing(19, 1000, 1000 - t));
    }
}
