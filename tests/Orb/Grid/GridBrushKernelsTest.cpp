// Tests of the circle brushes, the noise fill, the hill climb and the range collectors.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "Orb/Grid/GridBrushKernels.h"
#include "Orb/Grid/GridKernels.h"

namespace {

using GridPtr = std::unique_ptr<ORB::BaseGrid>;

// The returned pointer owns the grid. Cells are given row by row; a list shorter than n * n leaves
// the rest as CreateGrid made them, and the tests count on those being 0.
GridPtr Make(TAV::EPacking packing, int32_t n, const std::vector<int32_t>& cells = {})
{
    GridPtr p(ORB::CreateGrid(packing, n));
    for (size_t i = 0; i < cells.size(); ++i)
        p->SetInt(uint32_t(i), cells[i]);
    return p;
}

// Reads row y from the row-major cells, where cell (x, y) has the index y * side + x.
std::vector<int32_t> Row(const ORB::BaseGrid& g, int32_t y)
{
    std::vector<int32_t> v;
    for (uint32_t x = 0; x < g.m_uSize; ++x)
        v.push_back(g.GetInt(uint32_t(y) * g.m_uSize + x));
    return v;
}

}  // namespace

TEST(GridBrushKernels, CircleFalloffAndExtremes)
{
    GridPtr g = Make(TAV::Int8, 8);
    int32_t lo = INT_MIN, hi = INT_MAX;
    // The centre (40, 40) with step 10 is cell (4, 4). The value is full up to the inner radius 10
    // and falls to 0 at the outer radius 30, over distances cut to whole units: cell (2, 3) lies
    // at 22.36, taken as 22, so it gets 100 * (30 - 22) / 20 = 40.
    ORB::GridCircleOp(ORB::EGridCircleOp::Set, *g, 100, 40, 40, 10, 10, lo, hi, 30, nullptr, 100);
    EXPECT_EQ(Row(*g, 4), (std::vector<int32_t>{0, 0, 50, 100, 100, 100, 50, 0}));
    EXPECT_EQ(Row(*g, 3), (std::vector<int32_t>{0, 0, 40, 80, 100, 80, 40, 0}));
    EXPECT_EQ(Row(*g, 2), (std::vector<int32_t>{0, 0, 10, 40, 50, 40, 10, 0}));
    // Cells exactly on the outer radius do not count as covered, otherwise the minimum would be 0.
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 100);

    // A centre just below a cell boundary: four cells at squared distance 5000.
    g = Make(TAV::Int16, 8);
    lo = INT_MIN, hi = INT_MAX;
    // The distance 70.7 is cut to 70, and 5 * (150 - 70) / 150 = 2.67 is stored as 2.
    ORB::GridCircleOp(ORB::EGridCircleOp::Set, *g, 5, 250, 150, 0, 100, lo, hi, 150, nullptr, 100);
    EXPECT_EQ(Row(*g, 1), (std::vector<int32_t>{0, 0, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(Row(*g, 2), (std::vector<int32_t>{0, 0, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 2);

    // Nothing covered: the start values; Float32 gives −2147483648 twice.
    g = Make(TAV::Int8, 4);
    lo = INT_MIN, hi = INT_MAX;
    // Both radii are 0 and the nearest cells are 70 units away, so no cell is reached.
    ORB::GridCircleOp(ORB::EGridCircleOp::Set, *g, 7, 150, 150, 0, 100, lo, hi, 0, nullptr, 100);
    EXPECT_EQ(lo, INT_MAX);
    EXPECT_EQ(hi, INT_MIN);
    g = Make(TAV::Float32, 4);
    lo = INT_MIN, hi = INT_MAX;
    ORB::GridCircleOp(ORB::EGridCircleOp::Set, *g, 7, 150, 150, 0, 100, lo, hi, 0, nullptr, 100);
    EXPECT_EQ(lo, INT_MIN);
    EXPECT_EQ(hi, INT_MIN);
}

TEST(GridBrushKernels, CircleOperationsPerPacking)
{
    struct Case {
        const char* szName;
        ORB::EGridCircleOp op;
        TAV::EPacking packing;
        std::vector<int32_t> before;
        // The brush is applied nPasses times to the same grid.
        int32_t nValue, nPasses;
        std::vector<int32_t> after;
        // The extremes reported by the last pass, taken before the value is narrowed to the cell:
        // 200 for a cell that holds -56, and 5 for a bit.
        int32_t nLo, nHi;
    };
    // A constant brush (inner 30 ≥ outer 0) around (0, 0) with step 10 covers all four cells.
    const Case cases[] = {
        {"add wraps the cell, not the extremes", ORB::EGridCircleOp::Add, TAV::Int8, {0, 0, 0, 0}, 100, 2,
         {-56, -56, -56, -56}, 200, 200},
        {"clamp", ORB::EGridCircleOp::Clamp, TAV::Int16, {-4, 2, 9, 3}, 3, 1, {0, 2, 3, 3}, 0, 3},
        {"max on bits", ORB::EGridCircleOp::Max, TAV::UInt1, {0, 1, 0, 0}, 5, 1, {1, 1, 1, 1}, 5, 5},
        {"set", ORB::EGridCircleOp::Set, TAV::Int16, {1, 2, 3, 4}, -7, 1, {-7, -7, -7, -7}, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GridPtr g = Make(c.packing, 2, c.before);
        int32_t lo = INT_MIN, hi = INT_MAX;
        for (int k = 0; k < c.nPasses; ++k) {
            // The call reads lo and hi as bounds and overwrites them with the extremes. Without
            // the reset, the second pass would start with the first pass's 100 and 100 as its
            // bounds.
            lo = INT_MIN, hi = INT_MAX;
            ORB::GridCircleOp(c.op, *g, c.nValue, 0, 0, 30, 10, lo, hi, 0, nullptr, 100);
        }
        EXPECT_EQ(Row(*g, 0)[0], c.after[0]);
        EXPECT_EQ(Row(*g, 0)[1], c.after[1]);
        EXPECT_EQ(Row(*g, 1)[0], c.after[2]);
        EXPECT_EQ(Row(*g, 1)[1], c.after[3]);
        EXPECT_EQ(lo, c.nLo);
        EXPECT_EQ(hi, c.nHi);
    }
    // Float32: value 250 at scale 100 writes 2.5 and reports 250.
    GridPtr f = Make(TAV::Float32, 4);
    int32_t lo = INT_MIN, hi = INT_MAX;
    ORB::GridCircleOp(ORB::EGridCircleOp::Set, *f, 250, 10, 10, 10, 10, lo, hi, 0, nullptr, 100);
    // The centre (10, 10) with step 10 is cell (1, 1), index 1 * 4 + 1 = 5.
    EXPECT_EQ(f->GetFloat(5), 2.5f);
    EXPECT_EQ(hi, 250);
    // Max clamps to the bounds.
    GridPtr m = Make(TAV::Int16, 2);
    lo = 0, hi = 40;
    ORB::GridCircleOp(ORB::EGridCircleOp::Max, *m, 100, 0, 0, 30, 10, lo, hi, 0, nullptr, 100);
    EXPECT_EQ(Row(*m, 0), (std::vector<int32_t>{40, 40}));
}

// The sign picks the side: 50 moves the last column from 10 to 12, and -50 moves the first from 6
// to 4, while the opposite side keeps its reach of two cells.
TEST(GridBrushKernels, AnisotropyStretchesOneSide)
{
    // A disc of radius 20 around cell 8 (step 10): aniso 50 doubles the reach on the stretched side.
    struct Case {
        TAV::Point aniso;
        // True passes a null pointer instead of the point, and both ways of asking for no stretch
        // must give the same disc.
        bool bPlain;
        int32_t nFirst, nLast;
    };
    const Case cases[] = {{{0, 0}, true, 6, 10}, {{0, 0}, false, 6, 10}, {{50, 0}, false, 6, 12}, {{-50, 0}, false, 4, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aniso.x << " plain " << c.bPlain);
        GridPtr g = Make(TAV::Int8, 16);
        int32_t lo = 0, hi = 0;
        // Set writes 1 although lo and hi enter as 0, so the bounds do not limit this operation.
        ORB::GridCircleOp(ORB::EGridCircleOp::Set, *g, 1, 80, 80, 20, 10, lo, hi, 0, c.bPlain ? nullptr : &c.aniso,
                          100);
        const std::vector<int32_t> row = Row(*g, 8);
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(row[size_t(x)], x >= c.nFirst && x <= c.nLast ? 1 : 0) << "column " << x;
    }
}

TEST(GridBrushKernels, NoiseLevelsAndSeeds)
{
    // Each call builds a new grid and a new functor, so equal results can come only from equal
    // seeds.
    auto fill = [](int32_t nSeed, int32_t n) {
        GridPtr g = Make(TAV::Float32, n);
        ORB::GridNoiseFunctor functor(nSeed, 100, 100, 4);
        ORB::GridFillNoise(functor, *g);
        std::vector<float> v;
        for (int32_t i = 0; i < n * n; ++i)
            v.push_back(g->GetFloat(uint32_t(i)));
        return v;
    };
    const std::vector<float> a = fill(5, 9);
    // Four levels give multiples of 1/4 below 1. Comparing sets demands that each level occurs
    // among the 81 cells and that no other value does.
    EXPECT_EQ(std::set<float>(a.begin(), a.end()), (std::set<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(fill(5, 9), a);
    EXPECT_NE(fill(6, 9), a);
}

TEST(GridBrushKernels, HillClimbs)
{
    // Values rise toward (3, 0); (1, 2) is a local maximum; the last row is a plateau.
    GridPtr g = Make(TAV::Int16, 4,
                     {1, 2, 3, 9,  //
                      1, 2, 2, 8,  //
                      0, 9, 0, 0,  //
                      7, 7, 7, 7});
    struct Case {
        int32_t x, y;
        bool bMax;
        TAV::Point end;
    };
    // A climb ends at the nearest extreme it runs into: (1, 2) stays put although (3, 0) holds 9
    // as well. (2, 2) also stays, although its neighbour (3, 2) is an equal 0.
    const Case cases[] = {
        {0, 0, true, {3, 0}}, {1, 2, true, {1, 2}}, {3, 0, true, {3, 0}},
        {2, 2, false, {2, 2}}, {3, 0, false, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " max " << c.bMax);
        // The comparison sets the direction. Both accept equality, which is why the plateau below
        // needs its own check.
        const TAV::Point p = ORB::GridHillClimb(*g, c.x, c.y, c.bMax ? ORB::FloatAtLeast : ORB::FloatAtMost);
        EXPECT_EQ(p.x, c.end.x);
        EXPECT_EQ(p.y, c.end.y);
        EXPECT_FALSE(p.HasZ());
    }
    // On the plateau of 7s the climb ends instead of stepping back and forth.
    const TAV::Point p = ORB::GridHillClimb(*g, 3, 3, ORB::FloatAtLeast);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 3);
}

TEST(GridBrushKernels, RangeCollectors)
{
    // Only six of the nine bits are given; the last three stay 0. These pointers own the grids
    // that the cases refer to by raw pointer, so they must outlive the table.
    GridPtr bits = Make(TAV::UInt1, 3, {1, 0, 1, 0, 0, 1});
    GridPtr ints = Make(TAV::Int8, 3, {-1, 5, 3, 4, 0, 2, 9, 1, 3});
    GridPtr floats = Make(TAV::Float32, 3, {-1, 5, 3, 4, 0, 2, 9, 1, 3});
    GridPtr fmask = Make(TAV::Float32, 3, {1, 1, 0, 1, 1, 1, 1, 1, 1});
    struct Case {
        const char* szName;
        const ORB::BaseGrid* pGrid;
        const ORB::BaseGrid* pMask;
        // A cell is taken when it lies above nLower and at most at nUpper. Float32 grids compare
        // with the bounds divided by nScale, so 200 and 400 at scale 100 mean 2 and 4.
        int32_t nLower, nUpper, nScale;
        std::vector<int32_t> expected;
    };
    // In the raw integer row the 2 at index 5 is left out and the 4 at index 3 is taken. A Float32
    // mask makes an integer grid use scaled bounds too, hence 200 and 400 there; its 0 at index 2
    // removes that cell.
    const Case cases[] = {
        {"bits give their set cells", bits.get(), nullptr, 0, 1, 100, {0, 2, 5}},
        {"raw integers, lower exclusive", ints.get(), nullptr, 2, 4, 100, {2, 3, 8}},
        {"integer mask", ints.get(), bits.get(), 2, 9, 100, {2}},
        {"floats by scale; no index past the last cell", floats.get(), nullptr, 200, 400, 100, {2, 3, 8}},
        {"float mask with an integer grid", ints.get(), fmask.get(), 200, 400, 100, {3, 8}},
        {"empty range", ints.get(), nullptr, 4, 4, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<int32_t> found;
        ORB::GridCollectRange(*c.pGrid, c.pMask, c.nLower, c.nUpper, c.nScale, found);
        EXPECT_EQ(found, c.expected);
    }
}
