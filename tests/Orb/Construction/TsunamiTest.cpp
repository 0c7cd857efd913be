// Tests of the tsunami front over small height grids and of the per-cell label of the clearly largest grid.
#include "Orb/Construction/Tsunami.h"

#include "Orb/Grid/Grid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Rows top (highest row) to bottom, columns left to right: '#' ground (5000), '.' water (0).
std::unique_ptr<ORB::BaseGrid> Heights(const std::vector<std::string>& rows)
{
    const int n = int(rows.size());
    std::unique_ptr<ORB::BaseGrid> grid(ORB::CreateGrid(TAV::Int16, n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            grid->SetInt(uint32_t(c + r * n), rows[size_t(n - 1 - r)][size_t(c)] == '#' ? 5000 : 0);
    return grid;
}

// The result in the same layout: 'x' hit, '.' 0, '?' anything else.
std::vector<std::string> Wave(const ORB::BaseGrid& grid, int32_t nHit = 100)
{
    const int n = int(grid.m_uSize);
    std::vector<std::string> rows(size_t(n), std::string(size_t(n), '?'));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int32_t v = grid.GetInt(uint32_t(c + r * n));
            rows[size_t(n - 1 - r)][size_t(c)] = v == nHit ? 'x' : v == 0 ? '.' : '?';
        }
    return rows;
}

TEST(Tsunami, TheFrontRunsAcrossTheGridAndWallsCastShadows)
{
    struct Case {
        const char* szWhat;
        int32_t nSpread;
        std::vector<std::string> heights, wave;
    };
    const Case cases[] = {
        {"nothing above the threshold", 900,
         {"......", "......", "......", "......", "......", "......"},
         {"xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx"}},
        {"one ground cell does not split the front", 0,
         {"......", "......", "..#...", "......", "......", "......"},
         {"xxxxxx", "xxxxxx", "xx.xxx", "xxxxxx", "xxxxxx", "xxxxxx"}},
        {"a wall without spread shades everything behind it", 0,
         {"......", "......", "..#...", "..#...", "......", "......"},
         {"xxxxxx", "xxxxxx", "xx....", "xx....", "xxxxxx", "xxxxxx"}},
        {"a quarter-turn spread closes the shadow at once", 5400,
         {"......", "......", "..#...", "..#...", "......", "......"},
         {"xxxxxx", "xxxxxx", "xx.xxx", "xx.xxx", "xxxxxx", "xxxxxx"}},
        // The fronts split by the first wall widen into each other's rows where the second wall
        // stands: its cells stay ground, they are not walked a second time as water.
        {"a second wall where the widened fronts meet stays dry", 5400,
         {"......", "......", ".#.#..", ".#.#..", "......", "......"},
         {"xxxxxx", "xxxxxx", "x.x.xx", "x.x.xx", "xxxxxx", "xxxxxx"}},
        {"ground on the lowest row lifts the front's edge", 0,
         {"......", "......", "......", "......", "......", "..#..."},
         {"xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx", "xx...."}},
        {"a full wall stops the wave", 900,
         {"...#..", "...#..", "...#..", "...#..", "...#..", "...#.."},
         {"xxx...", "xxx...", "xxx...", "xxx...", "xxx...", "xxx..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        auto grid = Heights(c.heights);
        ORB::TsunamiSettings s;
        s.m_nSpreadAngle = c.nSpread;
        ORB::CalcTsunami(*grid, s);
        EXPECT_EQ(Wave(*grid), c.wave);
    }
}

TEST(Tsunami, TheShadowNarrowsByTheSpreadPerColumn)
{
    // A wall of four cells in column 1: behind it the bounds move by sin 30 degrees, half a row
    // per column, rounded half away from zero: a row in the first column behind the wall,
    // none in the second, one in the third.
    auto grid = Heights({"..........", "..........", "..........", ".#........", ".#........", ".#........",
                         ".#........", "..........", "..........", ".........."});
    ORB::TsunamiSettings s;
    s.m_nSpreadAngle = 1800;
    s.m_nHitValue = 7;
    ORB::CalcTsunami(*grid, s);
    EXPECT_EQ(Wave(*grid, 7), (std::vector<std::string>{"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "x.xxxxxxxx",
                                                         "x...xxxxxx", "x...xxxxxx", "x.xxxxxxxx", "xxxxxxxxxx",
                                                         "xxxxxxxxxx", "xxxxxxxxxx"}));
}

TEST(Tsunami, LevelAndThresholdDecideWhatIsGround)
{
    std::unique_ptr<ORB::BaseGrid> grid(ORB::CreateGrid(TAV::Int16, 3));
    for (uint32_t i = 0; i < 9; ++i)
        grid->SetInt(i, int32_t(i) * 100);
    ORB::TsunamiSettings s;
    s.m_nThreshold = 300;
    s.m_nLevel = 100;
    s.m_nMinGap = 5;
    ORB::CalcTsunami(*grid, s);
    // value - level > threshold: from 500 on the cells are ground.
    const int32_t expected[9] = {100, 100, 100, 100, 100, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(grid->GetInt(i), expected[i]) << i;
}

TEST(Tsunami, MaxIndexComparesWithTheMaximumItReplaced)
{
    struct Case {
        std::vector<int32_t> values;
        int32_t nExpected;
    };
    const Case cases[] = {
        {{10, 3, 5}, 1}, {{3, 10, 5}, 2}, {{8, 10, 5}, 0},
        // 3 beats 1 and 9 beats 3: 9 - 3 > 4 although 9 - 8 is not.
        {{1, 3, 9, 8}, 3}, {{5}, 1}, {{4}, 0}, {{7, 7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        std::vector<std::unique_ptr<ORB::BaseGrid>> grids;
        std::vector<const ORB::BaseGrid*> args;
        for (int32_t v : c.values) {
            grids.emplace_back(ORB::CreateGrid(TAV::Int16, 2));
            for (uint32_t i = 0; i < 4; ++i)
                grids.back()->SetInt(i, v);
            args.push_back(grids.back().get());
        }
        std::unique_ptr<ORB::BaseGrid> out(ORB::GetMaxIdxAboveThreshold(4, args));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->m_packing, TAV::Int8);
        EXPECT_EQ(out->m_uSize, 2u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(out->GetInt(i), c.nExpected);
    }
}

}  // namespace
