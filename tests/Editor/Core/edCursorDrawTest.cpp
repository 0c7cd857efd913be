// Tests of the cursor geometry: marker weights and the grid's points, the points of ground-following lines, and the thinning of height grids.
#include "Editor/Core/edCursorDraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(edCursorDraw, MarkerWeightsFallWithTheSquareOfTheDistance)
{
    struct Case {
        const char* szWhat;
        int64_t d, nInner, nOuter;
        int32_t nExpected;
    };
    // Between the radii the weight is 300 * (1 - d² / outer²): 300 * (1 - 0.36) = 192 for the
    // first case. The inner radius only decides where full weight ends, so the weight jumps there.
    // The last case would give 57 by the formula.
    const Case cases[] = {
        {"600 from the centre between 500 and 1000", 600, 500, 1000, 192},
        {"within the inner radius", 400, 500, 1000, 300},
        {"at the outer radius", 1000, 500, 1000, 0},
        {"an outer radius of 100 or less gives full weight", 90, 0, 100, 300},
    };
    // The function takes the distance already squared but both radii plain.
    for (const Case& c : cases)
        EXPECT_EQ(EDIT::MarkerWeight(c.d * c.d, c.nInner, c.nOuter), c.nExpected) << c.szWhat;
}

TEST(edCursorDraw, AMarkerGridAtTheOriginStaysAtNonNegativeCoordinates)
{
    std::vector<TAV::Point> points;
    EDIT::ForEachMarker(TAV::Point(0, 0), 1000, 1000, 300, [&](int32_t x, int32_t y, int32_t nWeight) {
        points.emplace_back(x, y, nWeight);
    });
    // Rows come in rising y with x running fastest. Points such as (900, 600), about 1082 from the
    // centre, fall outside the circle. Equal radii give the full 300 up to the rim.
    const std::vector<TAV::Point> expected = {
        {0, 0, 300},   {300, 0, 300},   {600, 0, 300},   {900, 0, 300}, {0, 300, 300},
        {300, 300, 300}, {600, 300, 300}, {900, 300, 300}, {0, 600, 300}, {300, 600, 300},
        {600, 600, 300}, {0, 900, 300},   {300, 900, 300},
    };
    EXPECT_EQ(points, expected);

    // A step of 0 is taken as 1; the grid still ends before centre + R.
    int nCount = 0;
    // Offsets run from -2 to 1 on both axes, 16 points in all. The 11 with dx² + dy² <= 4 remain,
    // among them (-2, 0) and (0, -2) exactly on the rim.
    EDIT::ForEachMarker(TAV::Point(5000, 5000), 0, 2, 0, [&](int32_t, int32_t, int32_t) { ++nCount; });
    EXPECT_EQ(nCount, 11);
}

TEST(edCursorDraw, TerrainLinesRunFromTheSmallerXInStepsOfAtMost200)
{
    struct Case {
        const char* szWhat;
        TAV::Point A, B;
        std::vector<TAV::Point> expected;
    };
    // With equal x the line starts from the smaller y. The slope is about 559 long and so takes
    // three steps, each truncated to (83, 166). They stop at (249, 498), so the exact end point
    // follows as an extra one.
    const Case cases[] = {
        {"backwards along x: five segments of 180",
         {900, 0},
         {0, 0},
         {{0, 0}, {180, 0}, {360, 0}, {540, 0}, {720, 0}, {900, 0}}},
        {"along y pointing down", {50, 400}, {50, 0}, {{50, 0}, {50, 200}, {50, 400}}},
        {"along y pointing up", {50, 0}, {50, 300}, {{50, 0}, {50, 150}, {50, 300}}},
        {"a slope, the last step shortened", {0, 0}, {250, 500}, {{0, 0}, {83, 166}, {166, 332}, {249, 498}, {250, 500}}},
        {"one point twice", {70, 80}, {70, 80}, {{70, 80}, {70, 80}}},
    };
    for (const Case& c : cases) {
        std::vector<TAV::Point> points;
        // Only x and y are kept, so the comparison leaves out the height.
        EDIT::ForEachTerrainLinePoint(c.A, c.B, [&](const TAV::Point& p) { points.emplace_back(p.x, p.y); });
        EXPECT_EQ(points, c.expected) << c.szWhat;
    }
}

TEST(edCursorDraw, HeightGridsThinToAbout200LinesEachWay)
{
    struct Case {
        int32_t nW, nH;
        EDIT::HeightGridThinning expected;
    };
    // The factor fits 400 / 200 + 1 = 3 in integer division, so a side of exactly 200 is already
    // thinned by 2. Both sides are then cut to a multiple of the factor: 400 to 399 and 100 to 99.
    const Case cases[] = {{150, 150, {1, 150, 150}}, {400, 100, {3, 399, 99}}, {200, 10, {2, 200, 10}}};
    for (const Case& c : cases) {
        const EDIT::HeightGridThinning t = EDIT::ThinHeightGrid(c.nW, c.nH);
        EXPECT_EQ(t.k, c.expected.k) << c.nW << "x" << c.nH;
        EXPECT_EQ(t.nWidth, c.expected.nWidth) << c.nW << "x" << c.nH;
        EXPECT_EQ(t.nRows, c.expected.nRows) << c.nW << "x" << c.nH;
    }
}

}  // namespace
