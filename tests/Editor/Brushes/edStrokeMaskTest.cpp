// Tests of the stroke rasteriser: the fall-off weights, the cells at the outer radius, clipping to the grid, the clamp after combining, and the object brushes' full-core combine.
#include "Editor/Brushes/edStrokeMask.h"

#include <gtest/gtest.h>

#include <vector>

#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"

namespace {

constexpr float kUntouched = 0.25f;

// The cell takes the stroke weight itself, so a test reads the weight where the stroke went.
void TakeStrokeWeight(float w, float& v)
{
    v = w;
}

void AddFive(float, float& v)
{
    v += 5.0f;
}

struct StrokeGrid {
    StrokeGrid(int32_t nW, int32_t nH) : m_nW(nW), m_Cells(size_t(nW) * nH, kUntouched) {}
    float At(int32_t x, int32_t y) const { return m_Cells[size_t(y) * m_nW + x]; }
    int32_t m_nW;
    std::vector<float> m_Cells;
};

TEST(edStrokeMask, WeightsFallOffFromTheInnerToTheOuterRadius)
{
    struct Case {
        const char* szWhat;
        int32_t nInner, nOuter;
        int32_t cx, cy;
        float fExpected;  // kUntouched: the cell is not visited
    };
    // A segment along y = 300 from x = 0 to 700 over cells of 100 units.
    const Case cases[] = {
        {"on the segment", 50, 150, 3, 3, 1.0f},
        {"within the inner radius", 150, 300, 5, 4, 1.0f},
        {"100 units away, halfway through the fall-off", 50, 150, 3, 4, 0.5f},
        {"exactly at the outer radius: touched with weight 0", 50, 200, 3, 5, 0.0f},
        {"one unit beyond the outer radius", 50, 199, 3, 5, kUntouched},
        {"past the segment's end measures from the end point", 50, 150, 8, 3, 0.5f},
        {"equal radii give the full weight up to them", 200, 200, 3, 5, 1.0f},
    };
    for (const Case& c : cases) {
        StrokeGrid grid(10, 10);
        EDIT::StrokeMask(grid.m_Cells.data(), 10, 10, 100, TAV::Point(0, 300), TAV::Point(700, 300), c.nInner,
                         c.nOuter, &TakeStrokeWeight);
        EXPECT_FLOAT_EQ(grid.At(c.cx, c.cy), c.fExpected) << c.szWhat;
    }
}

TEST(edStrokeMask, APointStrokeMarksADiscAndStrokesOffTheGridOnlyItsCells)
{
    StrokeGrid disc(10, 10);
    EDIT::StrokeMask(disc.m_Cells.data(), 10, 10, 100, TAV::Point(500, 500), TAV::Point(500, 500), 100, 200,
                     &TakeStrokeWeight);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const int32_t d2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
            EXPECT_EQ(disc.At(x, y) != kUntouched, d2 <= 4) << x << "," << y;
        }

    // Partly off the grid: the corner cells within reach, nothing written past the grid (the
    // sanitizers watch the writes).
    StrokeGrid corner(4, 4);
    EDIT::StrokeMask(corner.m_Cells.data(), 4, 4, 100, TAV::Point(-100, -100), TAV::Point(-100, -100), 0, 300,
                     &TakeStrokeWeight);
    EXPECT_NE(corner.At(0, 0), kUntouched);
    EXPECT_NE(corner.At(1, 1), kUntouched);
    EXPECT_EQ(corner.At(3, 3), kUntouched);

    StrokeGrid outside(4, 4);
    EDIT::StrokeMask(outside.m_Cells.data(), 4, 4, 100, TAV::Point(5000, 5000), TAV::Point(9000, 5000), 100, 300,
                     &TakeStrokeWeight);
    EXPECT_EQ(outside.m_Cells, std::vector<float>(16, kUntouched));
}

TEST(edStrokeMask, CombinedValuesAreClampedAndTheFullCoreMaskKeepsTheFallOff)
{
    StrokeGrid clamped(4, 4);
    EDIT::StrokeMask(clamped.m_Cells.data(), 4, 4, 100, TAV::Point(100, 100), TAV::Point(100, 100), 100, 100, &AddFive);
    EXPECT_EQ(clamped.At(1, 1), 1.0f);

    // The core (within 100) becomes 1; the fall-off ring keeps what it had.
    StrokeGrid full(6, 6);
    EDIT::StrokeMask(full.m_Cells.data(), 6, 6, 100, TAV::Point(200, 200), TAV::Point(200, 200), 100, 300,
                     &EDIT::MaskFull);
    EXPECT_EQ(full.At(2, 2), 1.0f);
    EXPECT_EQ(full.At(3, 2), 1.0f);
    EXPECT_EQ(full.At(4, 2), kUntouched);
    EXPECT_EQ(full.At(3, 3), kUntouched);
}

}  // namespace

namespace {

// Every cell's weight as the integer distance from the cell's corner to the segment defines it.
std::vector<float> StrokeWeightsByDistance(int32_t nW, int32_t nH, int32_t nCell, const TAV::Point& a,
                                           const TAV::Point& b, int32_t nInner, int32_t nOuter)
{
    std::vector<float> cells(size_t(nW) * nH, kUntouched);
    for (int32_t cy = 0; cy < nH; ++cy)
        for (int32_t cx = 0; cx < nW; ++cx) {
            const int64_t d = TAV::Sqrt64(TAV::DistSegmentToPoint2D2(a, b, TAV::Point(cx * nCell, cy * nCell)));
            if (d <= nInner)
                cells[size_t(cy) * nW + cx] = 1.0f;
            else if (d <= nOuter)
                cells[size_t(cy) * nW + cx] = 1.0f - float(d - nInner) / float(nOuter - nInner);
        }
    return cells;
}

}  // namespace

// The rasteriser decides most cells from squared or floating distances: the weights must be those
// of the integer distance everywhere, at the rim, along slanted segments, for points and for radii
// whose squares pass 2^32.
TEST(edStrokeMask, EveryCellTakesTheWeightOfItsIntegerDistance)
{
    struct Case {
        TAV::Point a, b;
        int32_t nCell, nInner, nOuter;
    } const cases[] = {
        {TAV::Point(1000, 1000), TAV::Point(1600, 1000), 100, 1500, 1500},
        {TAV::Point(700, 3100), TAV::Point(4300, 1234), 100, 900, 900},
        {TAV::Point(2000, 2000), TAV::Point(2000, 2000), 100, 1000, 1000},
        {TAV::Point(500, 900), TAV::Point(3700, 3950), 100, 400, 1300},
        {TAV::Point(3001, 17), TAV::Point(2999, 4001), 100, 0, 0},
        {TAV::Point(10, 20), TAV::Point(4990, 4980), 100, 60, 2000},
        {TAV::Point(-90000, 300), TAV::Point(160000, 4100), 2500, 70000, 70000},
        {TAV::Point(-50000, -1000), TAV::Point(150000, 200000), 2500, 65000, 66000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " " << c.nInner
                                        << " " << c.nOuter);
        constexpr int32_t n = 50;
        StrokeGrid grid(n, n);
        EDIT::StrokeMask(grid.m_Cells.data(), n, n, c.nCell, c.a, c.b, c.nInner, c.nOuter, &TakeStrokeWeight);
        EXPECT_TRUE(grid.m_Cells == StrokeWeightsByDistance(n, n, c.nCell, c.a, c.b, c.nInner, c.nOuter));
    }
}
