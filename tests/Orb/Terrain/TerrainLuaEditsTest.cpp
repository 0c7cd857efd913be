// Tests of the terrain library's own height and water edits: shifts, border shaping, circles, flooding and normals.
#include "support/TerrainLuaFixture.h"

#include <string>

namespace {

struct EditsCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

class TerrainLuaEdits : public TerrainLuaFixture {
protected:
    bool HeightDirty() { return !T().TakeHeightDirtyBox().IsEmpty(); }
    int AreaAverage(int x, int y, int nHalf)
    {
        int nAvg = 0;
        T().GetAreaHeightStats(nHalf, TAV::Point(x, y, TAV::nInvalidZ), false, nullptr, nullptr, &nAvg);
        return nAvg;
    }
};

TEST_F(TerrainLuaEdits, ChangeHeightShiftsTheSelectedMapsWithinTheSixteenBitRange)
{
    const struct {
        const char* szCode;
        uint16_t uHeight, uWater;
        uint16_t uHeightAfter, uWaterAfter;
        bool bDirty;
    } kCases[] = {
        {"terrain.ChangeHeight(-500)", 300, 300, 0, 0, true},
        {"terrain.ChangeHeight(500)", 65300, 100, 65535, 600, true},
        {"terrain.ChangeHeight(0)", 300, 300, 300, 300, false},
        {"terrain.ChangeHeight(100, 4)", 300, 300, 300, 400, true},
        {"terrain.ChangeHeight(100, 2)", 300, 300, 300, 300, true},
        {"terrain.ChangeHeight(10, 1, false)", 300, 300, 310, 300, false},
        {"terrain.ChangeHeightEverywhere(-400)", 300, 300, 0, 300, true},
        {"terrain.ChangeHeightEverywhere(70000)", 300, 300, 65535, 300, true},
        {"terrain.ChangeHeightEverywhere(25)", 300, 300, 325, 300, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szCode);
        FillHeight(c.uHeight);
        FillWater(c.uWater);
        HeightDirty();
        Run(c.szCode);
        EXPECT_EQ(Height(7, 9), c.uHeightAfter);
        EXPECT_EQ(Height(128, 128), c.uHeightAfter);
        EXPECT_EQ(Water(3, 3), c.uWaterAfter);
        EXPECT_EQ(HeightDirty(), c.bDirty);
    }
    const EditsCase kRefused[] = {
        {"return terrain.ChangeHeight()", "0", "ORB::l_TerrainChangeHeight: "},
        {"return terrain.ChangeHeightEverywhere(1, 2)", "nil", "ORB::l_ChangeHeightEverywhere: "},
        {"return terrain.SetWaterLevel('x')", "false", "ORB::l_SetWaterLevel: "},
    };
    RunCases(kRefused);
}

TEST_F(TerrainLuaEdits, SetWaterLevelFillsTheWaterMapWithTheLowSixteenBits)
{
    T().GetPassDirtyBox();
    Run("terrain.SetWaterLevel(70000)");
    EXPECT_EQ(Water(0, 0), 4464);
    EXPECT_EQ(Water(64, 64), 4464);
    EXPECT_TRUE(HeightDirty());
    EXPECT_TRUE(T().GetPassDirtyBox().IsEmpty());
}

TEST_F(TerrainLuaEdits, RaiseUnderwaterEdgesLiftsBorderVerticesToBelowTheWater)
{
    FillHeight(500);
    FillWater(1000);
    Height(5, 0) = 995;
    Run("terrain.RaiseUnderwaterEdges()");
    ExpectHeights({
        {0, 0, 990},
        {128, 64, 990},
        {5, 0, 995},
        {1, 1, 500},  // the second ring is left
    });
    Run("terrain.RaiseUnderwaterEdges('x', 2)");
    ExpectHeights({
        {0, 0, 1000},
        {1, 1, 1000},
        {2, 2, 500},
    });
    // Rings past the middle of the map stop there.
    Run("terrain.RaiseUnderwaterEdges(0, 100000)");
    EXPECT_EQ(Height(64, 64), 1000);
}

TEST_F(TerrainLuaEdits, UnderwaterEdgesDeepenRingByRing)
{
    FillHeight(990);
    FillWater(1000);
    Height(40, 0) = 700;   // already 300 below the water
    Height(50, 0) = 1100;  // above the water
    Run("terrain.ComputeUnderwaterTerrainEdgesHeight(3, 200, 50)");
    ExpectHeights({
        {0, 0, 800},
        {128, 77, 800},
        {1, 60, 875},
        {60, 127, 875},
        {2, 2, 950},
        {3, 3, 990},
        {40, 0, 700},
        {50, 0, 1100},
    });

    // One ring takes the edge depth; a depth below the ground stops at 0.
    FillHeight(70);
    FillWater(100);
    Run("terrain.ComputeUnderwaterTerrainEdgesHeight(1, 200, 50)");
    EXPECT_EQ(Height(0, 9), 0);
    EXPECT_EQ(Height(1, 9), 70);
    // Rings past the middle of the map stop there.
    FillHeight(70);
    Run("terrain.ComputeUnderwaterTerrainEdgesHeight(1000, 40, 40)");
    EXPECT_EQ(Height(64, 64), 60);
    const EditsCase kRefused[] = {{"return terrain.ComputeUnderwaterTerrainEdgesHeight(1, 2)", "nil",
                              "ORB::l_ComputeUnderwaterTerrainEdgesHeight: "}};
    RunCases(kRefused);
}

TEST_F(TerrainLuaEdits, CirclesMoveTowardsTheLocalAverage)
{
    FillHeight(1000);
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x)
            Height(x, y) = 3000;
    const int nSmooth = AreaAverage(6000, 6000, 600);
    Run("terrain.SmoothHeightCircle(point(6000, 6000), 1200)");
    ExpectHeights({
        {20, 20, nSmooth},
        {19, 20, nSmooth},  // 300 from the centre: inside the inner radius of 600
        {30, 20, 1000},  // beyond the outer radius
    });
    EXPECT_TRUE(HeightDirty());

    FillHeight(1000);
    Run("terrain.ChangeHeightCircle(point(3000, 3000), 300, 900, 250)");
    EXPECT_EQ(Height(10, 10), 1250);
    EXPECT_EQ(Height(11, 10), 1250);
    // Halfway through the falloff band; the single-precision 1/600 lands a hair below 1125.
    EXPECT_EQ(Height(12, 10), 1124);
    EXPECT_EQ(Height(14, 10), 1000);
}

// A radius far past the map: the edges' samples outweigh a bump inside it, and the circle covers
// the whole map. Its cost is bounded by the map, not by the radius.
TEST_F(TerrainLuaEdits, ASmoothingCircleFarPastTheMapFlattensItToItsEdges)
{
    for (const char* szRadius : {"1000000000", "2147483647"}) {
        SCOPED_TRACE(szRadius);
        FillHeight(1000);
        for (int y = 18; y <= 22; ++y)
            for (int x = 18; x <= 22; ++x)
                Height(x, y) = 3000;
        Run((std::string("terrain.SmoothHeightCircle(point(6000, 6000), ") + szRadius + ")").c_str());
        ExpectHeights({
            {20, 20, 1000},
            {0, 0, 1000},
            {128, 128, 1000},
        });
    }
}

TEST_F(TerrainLuaEdits, WaterCirclesWalkTheWaterCells)
{
    FillWater(100);
    Run("terrain.SetWaterCircle(point(6000, 6000), 600, 600, 900)");
    ExpectWater({
        {10, 10, 900},
        {9, 10, 900},
        {10, 11, 900},
        {11, 11, 100},
        {20, 20, 100},
    });
    EXPECT_EQ(Height(10, 10), 0);
    // A circle over the far corner stays inside the water map.
    Run("terrain.SetWaterCircle(point(38400, 38400), 1200, 2400, 700)");
    EXPECT_EQ(Water(64, 64), 700);
    EXPECT_EQ(Water(60, 64), 100);
}

TEST_F(TerrainLuaEdits, HeightAndTypeLinesPlaceCirclesFromEndToEnd)
{
    FillHeight(100);
    const EditsCase kCases[] = {
        {"terrain.SetHeightAndTypeInLine(point(3000, 3000), point(9000, 3000), 1, 300, 300, 800, 800, 4)", "", ""},
        {"return terrain.GetTerrainType(3000, 3000), terrain.GetHeight(3000, 3000)", "0 100", ""},
        {"terrain.SetHeightAndTypeInLine(point(3000, 3000), point(9000, 3000), 2, 300, 300, 800, 800, 4)", "", ""},
        {"return terrain.GetTerrainType(3000, 3000), terrain.GetHeight(3000, 3000), "
         "terrain.GetTerrainType(9000, 3000), terrain.GetHeight(9000, 3000), terrain.GetHeight(6000, 3000)",
         "4 800 4 800 100", ""},
        {"return terrain.SetHeightAndTypeInLine(point(0, 0), point(1, 1), 2, 3, 4, 5, 6)", "nil",
         "ORB::l_SetHeightAndTypeInLine: "},
    };
    RunCases(kCases);
}

TEST_F(TerrainLuaEdits, ApplyWaterFloodsTheBasinAtThePoint)
{
    FillHeight(1000);
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 20; ++x)
            Height(x, y) = 100;
    Run("terrain.ApplyWater(point(4500, 4500), 500)");
    EXPECT_EQ(Water(7, 7), 500);
    EXPECT_EQ(Water(30, 30), 0);
    EXPECT_TRUE(HeightDirty());
    EXPECT_EQ(Run("return terrain.GetLowestWaterLevel()"), "500");
    // Without a level the point's z is the level; the old body goes first.
    Run("terrain.ApplyWater(point(4500, 4500, 600))");
    EXPECT_EQ(Water(7, 7), 600);
}

TEST_F(TerrainLuaEdits, LowestWaterLevelCountsOnlyWaterAboveTheTerrain)
{
    FillHeight(500);
    EXPECT_EQ(Run("return terrain.GetLowestWaterLevel()"), "-1");
    FillWater(400);
    EXPECT_EQ(Run("return terrain.GetLowestWaterLevel()"), "-1");
    // Water at a vertex is the water map sampled there: the lowest is the cell of 700 itself.
    FillWater(900);
    Water(10, 3) = 700;
    EXPECT_EQ(Run("return terrain.GetLowestWaterLevel()"), "700");
}

TEST_F(TerrainLuaEdits, NormalsAreFixedPointAndScaledToTheLength)
{
    FillHeight(1000);
    FillWater(0);
    // A slope rising 300 per vertex towards +x from column 40 on.
    for (int y = 0; y < 129; ++y)
        for (int x = 40; x < 129; ++x)
            Height(x, y) = uint16_t(1000 + (x - 40) * 300);
    const EditsCase kCases[] = {
        {"return terrain.GetSurfaceNormal(3000, 3000), terrain.GetSurfaceNormal(point(3000, 3000), 100)",
         "(0, 0, 4096) (0, 0, 100)", ""},
        {"return terrain.GetTerrainNormal(-5, 0, 100), terrain.GetTerrainNormal(point(38400, 0))",
         "(0, 0, 4096) (0, 0, 4096)", ""},
        // 100 units across the slope rise 100: the normal leans at 45 degrees towards -x.
        {"return terrain.GetTerrainNormal(15000, 3000), terrain.GetSurfaceNormal(15000, 3000, 2)",
         "(-2896, 0, 2896) (-1, 0, 1)", ""},
        {"return terrain.GetSurfaceNormal(1)", "(0, 0, 4096)", "ORB::l_GetSurfaceNormal: "},
    };
    RunCases(kCases);
    // Under still water the surface is flat while the terrain is not.
    FillWater(9000);
    const EditsCase kUnderWater[] = {{"return terrain.GetSurfaceNormal(15000, 3000), terrain.GetTerrainNormal(15000, 3000)",
                                 "(0, 0, 4096) (-2896, 0, 2896)", ""}};
    RunCases(kUnderWater);
}

}  // namespace
