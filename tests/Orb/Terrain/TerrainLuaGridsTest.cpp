// Tests of the terrain library's grid reads and writes and its height imports.
#include "Tav/Core/crPoint.h"
#include "support/TerrainLuaFixture.h"

#include <string>

namespace {

// One script and what it must give: szResults holds the returned values as text with spaces
// between them, szReport the expected error report.
struct GridsCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

// The tests put grids into the script's globals by name with NewGrid, run a script, then compare
// the grids or the terrain's own maps through T(), Height, Type and Water. Unless a test calls
// MakeTerrain, the map has 129 vertices a side, 300 units apart: 38400 units, 128 tiles and 512
// passability cells a side.
class TerrainLuaGrids : public TerrainLuaFixture {
protected:
    // Heights that differ from vertex to vertex.
    void PatternHeights()
    {
        // The values run from 200 to 1199 and change by 7 across and 13 down, apart from the wrap
        // at 1000, so swapped axes or a shift by one vertex show up: (1, 0) holds 207, (0, 1)
        // holds 213.
        for (int y = 0; y < T().GetHMapHeight(); ++y)
            for (int x = 0; x < T().GetHMapWidth(); ++x)
                Height(x, y) = uint16_t(200 + (x * 7 + y * 13) % 1000);
    }
    int HeightAt(int x, int y) { return T().GetHeight(TAV::Point(x, y, TAV::nInvalidZ)); }
};

TEST_F(TerrainLuaGrids, CreatedHeightGridsCopyTheVerticesInTheRequestedPacking)
{
    MakeTerrain(513, 513);
    PatternHeights();
    Run("g = terrain.GetHeightGrid() g8 = terrain.GetHeightGrid(false, 8) g1 = terrain.GetHeightGrid(true, 1)");
    ORB::BaseGrid* g = GlobalGrid("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_packing, TAV::Float32);
    EXPECT_EQ(g->m_uSize, 513u);
    EXPECT_EQ(g->GetInt(0), Height(0, 0));
    EXPECT_EQ(g->GetInt(513), Height(0, 1));
    EXPECT_EQ(g->GetInt(513 * 513 - 1), Height(512, 512));
    EXPECT_EQ(GlobalGrid("g8")->m_packing, TAV::Int8);
    EXPECT_EQ(GlobalGrid("g1")->m_packing, TAV::UInt1);

    const GridsCase kRefused[] = {
        {"return terrain.GetHeightGrid(true, 4)", "false",
         "ORB::lua_GridHeight: bits == 1 || bits == 8 || bits == 16 || bits == 32"},
        {"return terrain.GetHeightGrid(true, 32, 1)", "false", "ORB::lua_GridHeight: "},
    };
    RunCases(kRefused);
    // A grid has a single side length, so an oblong map has no grid that matches its vertices.
    MakeTerrain(513, 129);
    const GridsCase kOblong[] = {{"return terrain.GetHeightGrid()", "false",
                             "ORB::lua_GridHeight: pTerrain->GetHMapHeight() == pTerrain->GetHMapWidth()"}};
    RunCases(kOblong);
}

TEST_F(TerrainLuaGrids, FilledHeightGridsSampleByStepOrSpanTheMap)
{
    MakeTerrain(513, 513);
    PatternHeights();
    ORB::BaseGrid* pSame = NewGrid("same", TAV::Float32, 513);
    ORB::BaseGrid* pHalf = NewGrid("half", TAV::Float32, 257);
    ORB::BaseGrid* pOne = NewGrid("one", TAV::Float32, 1);
    ORB::BaseGrid* pStep = NewGrid("step", TAV::Int16, 8);
    // The second argument is the step between samples, where 0 spreads the grid over the whole
    // map, and the third is subtracted from the sampled heights.
    Run("terrain.GetHeightGrid(same, 0, 100) terrain.GetHeightGrid(half, 0, 100) terrain.GetHeightGrid(one, -5, 100) "
        "terrain.GetHeightGrid(step, 40000, 7)");
    // A grid of the map's side copies the raw heights and ignores the offset.
    EXPECT_EQ(pSame->GetInt(513 * 3 + 2), Height(2, 3));
    for (auto [i, j] : {std::pair{0, 0}, {1, 0}, {5, 9}, {256, 256}, {255, 17}}) {
        SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
        // 256 gaps over 153600 units make a step of 600, two vertices. Cell (5, 9) samples (3000,
        // 5400), the vertex (10, 18) of height 504, and stores 404.
        EXPECT_EQ(pHalf->GetInt(uint32_t(j * 257 + i)),
                  HeightAt(TAV::MulDiv(153600, i, 256), TAV::MulDiv(153600, j, 256)) - 100);
    }
    // One cell has no span to divide: it samples the corner.
    EXPECT_EQ(pOne->GetInt(0), Height(0, 0) - 100);
    // Steps past the map sample its border.
    EXPECT_EQ(pStep->GetInt(8 * 1 + 2), HeightAt(80000, 40000) - 7);
    // Cell 63 is (7, 7), whose 280000 is held at the far border, 153600.
    EXPECT_EQ(pStep->GetInt(63), HeightAt(153600, 153600) - 7);
}

TEST_F(TerrainLuaGrids, TypeGridsReadTheBaseOrTheEffectiveMap)
{
    Type(1, 0) = 4;
    T().m_pEffectiveTypeMap[1] = 6;
    ORB::BaseGrid* pFill = NewGrid("fill", TAV::Float32, 3);
    const GridsCase kCases[] = {
        {"base = terrain.GetTypeGrid(true) eff = terrain.GetTypeGrid() return base:size()", "128", ""},
        {"return terrain.GetTypeGrid(fill, 0)", "false", "ORB::lua_GridType: step > 0"},
        {"return terrain.GetTypeGrid(fill, 300)", "", ""},
    };
    RunCases(kCases);
    EXPECT_EQ(GlobalGrid("base")->GetInt(1), 4);
    EXPECT_EQ(GlobalGrid("eff")->GetInt(1), 6);
    // Filling an existing grid takes the base type 4, not the effective 6, whereas a call without
    // arguments reads the effective map.
    EXPECT_EQ(pFill->GetInt(1), 4);
}

TEST_F(TerrainLuaGrids, PassMaskGridClearsTheCellsOfImpassablePoints)
{
    T().m_pLandPassMap->Set(4, 0, false);  // world (300, 0) with step 300 is cell 1
    // Two starting states show that the call can only clear: the ones lose the impassable cell,
    // the zeros gain nothing at passable points.
    ORB::BaseGrid* pOnes = NewGrid("ones", TAV::Float32, 4);
    ORB::BaseGrid* pZeros = NewGrid("zeros", TAV::Float32, 4);
    for (uint32_t k = 0; k < 16; ++k)
        pOnes->SetInt(k, 1);
    const GridsCase kCases[] = {
        {"return terrain.PassMaskGrid(ones, 300, 0)", "", ""},
        {"return terrain.PassMaskGrid(zeros, 300, 0)", "", ""},
        {"return terrain.PassMaskGrid(ones, 0, 0)", "false", "ORB::lua_GridPassMask: step > 0"},
        {"return terrain.PassMaskGrid(ones, 300, 9)", "false", "ORB::lua_GridPassMask: nClass >= 0 && nClass < 7"},
    };
    RunCases(kCases);
    EXPECT_EQ(pOnes->GetInt(0), 1);
    EXPECT_EQ(pOnes->GetInt(1), 0);
    EXPECT_EQ(pOnes->GetInt(2), 1);
    EXPECT_TRUE(pZeros->AllEqual(0, 1));
}

TEST_F(TerrainLuaGrids, WaterMasksTakeTheirSideAndStepFromTheSmallerMapSide)
{
    MakeTerrain(513, 1025);  // 153600 x 307200
    FillHeight(100);
    // Water over the terrain around the water cells (1, 0) and (5, 2), and over (0, 0) so the
    // three-cell grid finds some.
    Water(1, 0) = 300;
    Water(5, 2) = 300;
    Water(0, 0) = 300;
    // The arguments are side, bits and depth. A side of 0 means one cell per 300 units of the
    // smaller map side, 153600 / 300 = 512; otherwise the step is 153600 / side, 1536 for 100 and
    // 51200 for 3. Four bits has no packing of its own here and yields Float32.
    Run("bits = terrain.GetWaterMaskGrid(0, 1) hundred = terrain.GetWaterMaskGrid(100) "
        "deep = terrain.GetWaterMaskGrid(0, 16, 100) odd = terrain.GetWaterMaskGrid(3, 4)");
    // Every cell (i, j) holds the depth test at (i * step, j * step).
    auto Check = [this](const char* szName, TAV::EPacking packing, uint32_t uSide, int nStep, int nDepth) {
        SCOPED_TRACE(szName);
        ORB::BaseGrid* pGrid = GlobalGrid(szName);
        ASSERT_NE(pGrid, nullptr);
        EXPECT_EQ(pGrid->m_packing, packing);
        ASSERT_EQ(pGrid->m_uSize, uSide);
        int nWet = 0, nWrong = 0;
        for (uint32_t j = 0; j < uSide; ++j) {
            for (uint32_t i = 0; i < uSide; ++i) {
                const TAV::Point p(int(i) * nStep, int(j) * nStep, TAV::nInvalidZ);
                // Depth is water height less ground height, 300 - 100 = 200 at the deepest, and it
                // must exceed nDepth.
                const int nExpected = T().GetWaterHeight(p) - T().GetHeight(p) > nDepth ? 1 : 0;
                nWet += nExpected;
                nWrong += pGrid->GetInt(j * uSide + i) != nExpected;
            }
        }
        // An all-dry grid would match an all-dry expectation; this makes sure the mask had
        // something to find.
        EXPECT_GT(nWet, 0);
        EXPECT_EQ(nWrong, 0);
    };
    Check("bits", TAV::UInt1, 512, 300, 0);
    Check("hundred", TAV::Float32, 100, 1536, 0);
    Check("deep", TAV::Int16, 512, 300, 100);
    Check("odd", TAV::Float32, 3, 51200, 0);
    // The depth test is strict: nothing lies more than the full 200 under water.
    Run("strict = terrain.GetWaterMaskGrid(0, 8, 200)");
    EXPECT_TRUE(GlobalGrid("strict")->AllEqual(0, 1));

    const GridsCase kNegative[] = {
        {"return terrain.GetWaterMaskGrid(-1)", "nil", "ORB::lua_GridWaterMask: side >= 0"},
        {"return terrain.GetOceanWaterMaskGrid(-4)", "nil", "ORB::lua_GridOceanWaterMask: side >= 0"},
    };
    RunCases(kNegative);
}

TEST_F(TerrainLuaGrids, OceanMasksReadTheOceanBitsAndIgnoreFurtherArguments)
{
    // An ocean cell is 600 units wide and a grid step is 300, so the bit at (1, 0), from x = 600
    // up to 1200, covers grid columns 2 and 3.
    T().m_pOceanWaterMap->Set(1, 0, true);
    Run("ocean = terrain.GetOceanWaterMaskGrid(0, 'ignored')");
    ORB::BaseGrid* pOcean = GlobalGrid("ocean");
    ASSERT_NE(pOcean, nullptr);
    EXPECT_EQ(pOcean->m_uSize, 128u);
    EXPECT_EQ(Cell(pOcean, 1, 0), 0.0f);
    EXPECT_EQ(Cell(pOcean, 2, 0), 1.0f);
    EXPECT_EQ(Cell(pOcean, 3, 0), 1.0f);
}

TEST_F(TerrainLuaGrids, SetHeightGridScalesFractionsOfTheTopHeight)
{
    ORB::BaseGrid* g = NewGrid("g", TAV::Float32, 4);
    NewGrid("ints", TAV::Int16, 4);
    Cell(g, 0, 0) = 0.5f;
    Cell(g, 1, 0) = 1.75f;
    Cell(g, 2, 0) = -0.25f;
    Cell(g, 3, 3) = 0.5f;
    // With three arguments the top height is 200000 / 100 = 2000: 0.5 gives 1000, 1.75 is held at
    // the top and -0.25 at 0.
    Run("terrain.SetHeightGrid(g, 200000, 100)");
    EXPECT_EQ(Height(0, 0), 1000);
    EXPECT_EQ(Height(1, 0), 2000);
    EXPECT_EQ(Height(2, 0), 0);
    EXPECT_EQ(Height(3, 3), 1000);
    EXPECT_EQ(Height(4, 4), 0);  // beyond the grid
    EXPECT_EQ(T().TakeHeightDirtyBox().max.x, 4 * 300 - 1);
    // Two arguments scale by the top height whatever the scale.
    Run("terrain.SetHeightGrid(g, 3)");
    // 0.5 * 65535 is 32767.5 and the fraction is dropped.
    EXPECT_EQ(Height(0, 0), 32767);
    EXPECT_EQ(Height(1, 0), 65535);

    // A refused call hands the grid back, or nil when the first argument is no grid.
    const GridsCase kRefused[] = {
        {"return terrain.SetHeightGrid(ints, 1) == ints", "true",
         "ORB::lua_GridApplyToTerrainHeight: grid->m_packing == TAV::Float32"},
        {"return terrain.SetHeightGrid(g, 'x') == g", "true", "ORB::lua_GridApplyToTerrainHeight: "},
        {"return terrain.SetHeightGrid(5, 1)", "nil", "ORB::lua_GridApplyToTerrainHeight: "},
    };
    RunCases(kRefused);
}

TEST_F(TerrainLuaGrids, SetHeightGridLeavesTheLastVertexRowAndColumn)
{
    // A side of 200 is more than the map has, so the writing must stop at the map's limit and not
    // the grid's: indices 0 to 127 are written, 128 is left.
    ORB::BaseGrid* g = NewGrid("g", TAV::Float32, 200);
    for (uint32_t k = 0; k < 200 * 200; ++k)
        static_cast<float*>(g->m_pData)[k] = 1.0f;
    Run("terrain.SetHeightGrid(g, 1)");
    EXPECT_EQ(Height(127, 127), 65535);
    EXPECT_EQ(Height(128, 5), 0);
    EXPECT_EQ(Height(5, 128), 0);
}

TEST_F(TerrainLuaGrids, SetTypeGridWritesScaledTypesWhereTheMaskPassesTheThreshold)
{
    ORB::BaseGrid* g = NewGrid("g", TAV::Float32, 3);
    ORB::BaseGrid* m = NewGrid("m", TAV::Float32, 3);
    NewGrid("small", TAV::Float32, 2);
    NewGrid("bits", TAV::UInt1, 3);
    Cell(g, 0, 0) = 0.25f;
    Cell(g, 1, 0) = 2.625f;
    Cell(g, 2, 0) = 0.5f;
    Cell(m, 0, 0) = 1.0f;
    Cell(m, 1, 0) = 1.0f;
    Cell(m, 2, 0) = 0.5f;  // equal to threshold / scale: not written
    // The threshold is 50 and the scale 100, so a mask cell must be above 0.5. The type is the
    // cell times the scale, cut to eight bits: 0.25 gives 25, and 2.625 gives 262, stored as 262 -
    // 256 = 6.
    Run("terrain.SetTypeGrid(g, m, 50, 100)");
    EXPECT_EQ(Type(0, 0), 25);
    EXPECT_EQ(Type(1, 0), 6);
    EXPECT_EQ(Type(2, 0), 0);
    EXPECT_EQ(T().m_pEffectiveTypeMap[1], 6);
    const GridsCase kRefused[] = {
        {"return terrain.SetTypeGrid(g, small, 0) == g", "true", "ORB::lua_GridApplyToTerrainType: mask->m_uSize == grid->m_uSize"},
        {"return terrain.SetTypeGrid(g, bits, 0) == g", "true", "ORB::lua_GridApplyToTerrainType: mask->m_packing == TAV::Float32"},
        {"return terrain.SetTypeGrid(bits, m, 0) == bits", "true", "ORB::lua_GridApplyToTerrainType: grid->m_packing == TAV::Float32"},
        {"return terrain.SetTypeGrid(nil, m, 0)", "nil", "ORB::lua_GridApplyToTerrainType: "},
    };
    RunCases(kRefused);
}

TEST_F(TerrainLuaGrids, SetTypeReportsWhetherATileChanged)
{
    ORB::BaseGrid* m = NewGrid("m", TAV::Float32, 2);
    NewGrid("bits", TAV::UInt1, 2);
    Cell(m, 1, 1) = -0.0f;  // signed zero is not set
    Cell(m, 0, 1) = 0.1f;
    // The second SetType(5, m) finds the tile already at 5 and returns false. With true as third
    // argument the type goes to the effective map alone, which is why the base tile still reads 5
    // after type 7.
    const GridsCase kCases[] = {
        {"return terrain.SetType(5, m), terrain.SetType(5, m)", "true false", ""},
        {"return terrain.SetType(7, m, true)", "true", ""},
        {"return terrain.SetType(-1, m)", "false", "ORB::lua_ApplyToTerrainType: type >= 0"},
        {"return terrain.SetType(1, bits)", "nil", "ORB::lua_ApplyToTerrainType: mask->m_packing == TAV::Float32"},
    };
    RunCases(kCases);
    EXPECT_EQ(Type(0, 1), 5);
    EXPECT_EQ(T().m_pEffectiveTypeMap[1 * 128 + 0], 7);
    EXPECT_EQ(Type(1, 1), 0);
}

TEST_F(TerrainLuaGrids, SetTypesMapsBlocksOfTilesToGridLevels)
{
    ORB::BaseGrid* g = NewGrid("g", TAV::Int16, 32);  // 128 tiles: 4 x 4 per cell
    // Cell (2, 1) covers tiles 8 to 11 across and 4 to 7 down; the checks read its first and last
    // tile and neighbours just outside.
    g->SetInt(1 * 32 + 2, 3);
    NewGrid("empty", TAV::Int16, 0);
    const GridsCase kCases[] = {
        {"terrain.SetTypes(g, {[3] = 261})", "", ""},
        {"return terrain.SetTypes(g, {})", "nil", "ORB::l_SetTerrainTypes: vLevelToType.size() > 0"},
        {"return terrain.SetTypes(empty, {[0] = 1})", "nil", "ORB::l_SetTerrainTypes: gTypes->m_uSize > 0"},
    };
    RunCases(kCases);
    // Types keep their low eight bits: 261 - 256 = 5.
    EXPECT_EQ(Type(8, 4), 5);
    EXPECT_EQ(Type(11, 7), 5);
    EXPECT_EQ(T().m_pEffectiveTypeMap[7 * 128 + 11], 5);
    EXPECT_EQ(Type(12, 7), 0);
    EXPECT_EQ(Type(8, 3), 0);
}

TEST_F(TerrainLuaGrids, SetPassabilityOnlyEverSetsForcedBitsAndInvalidatesPassability)
{
    ORB::BaseGrid* g = NewGrid("g", TAV::Int16, 128);  // 512 pass cells: 4 per grid cell
    g->SetInt(0, 1);
    g->SetInt(1, 2);
    g->SetInt(2, 0);
    // Takes the box already pending, so that the one checked below comes from the script.
    T().GetPassDirtyBox();
    // A true entry sets the force-pass bit and a false one the force-impass bit, and a level equal
    // to the no-value is skipped. The first call uses no-value 0: level 1 opens pass cells 0 to 3,
    // level 2 blocks 4 to 7. The second names 1 as no-value, so its entry for level 1 has no
    // effect.
    Run("terrain.SetPassability(g, {[0] = true, [1] = true, [2] = false}) terrain.SetPassability(g, {[1] = false}, 1)");
    EXPECT_TRUE(T().m_pForcePassMap->Get(3, 0));
    EXPECT_FALSE(T().m_pForceImpassMap->Get(3, 0));  // level 1 is the no-value of the second call
    EXPECT_TRUE(T().m_pForceImpassMap->Get(4, 0));
    EXPECT_FALSE(T().m_pForcePassMap->Get(8, 0));  // level 0 is the default no-value
    EXPECT_FALSE(T().GetPassDirtyBox().IsEmpty());
    const GridsCase kRefused[] = {
        {"return terrain.SetPassability(g, {})", "nil", "ORB::l_SetPassability: vLevelToPassability.size() > 0"},
        {"return terrain.SetPassability(g, {[1] = 5})", "nil", "ORB::l_SetPassability: "},
    };
    RunCases(kRefused);
}

TEST_F(TerrainLuaGrids, OceanGridsOfOblongMapsReadEveryColumnWithTheGridsStride)
{
    MakeTerrain(257, 129);  // 76800 x 38400: 128 x 64 ocean cells
    ORB::BaseGrid* pTall = NewGrid("tall", TAV::Float32, 64);
    NewGrid("wrong", TAV::Float32, 65);
    NewGrid("ints", TAV::Int16, 64);
    Cell(pTall, 63, 2) = 1.0f;
    const GridsCase kCases[] = {
        {"return terrain.SetOceanWaterGrid(tall)", "nil",
         "ORB::lua_GridSetOceanWater: g_pGameSession->GetRealm()->GetTerrain()->GetMapHeight()/"
         "ORB::Terrain::WTILE_SIZE == pGrid->m_uSize"},
        {"return terrain.SetOceanWaterGrid(ints)", "nil", "ORB::lua_GridSetOceanWater: pGrid->m_packing == TAV::Float32"},
    };
    RunCases(kCases);

    MakeTerrain(129, 257);  // 38400 x 76800: 64 x 128 ocean cells
    // The side matches the map height, 76800 / 600 = 128, while the map has just 64 columns. Rows
    // must therefore advance by the grid's 128 cells; a stride of 64 would misplace (63, 127).
    ORB::BaseGrid* pGrid = NewGrid("g", TAV::Float32, 128);
    Cell(pGrid, 63, 127) = 1.0f;
    // Negative zero sets the ocean bit, unlike in the SetType mask, where it counts as not set.
    Cell(pGrid, 0, 1) = -0.0f;
    Cell(pGrid, 64, 0) = 1.0f;  // beyond the map's columns
    Run("terrain.SetOceanWaterGrid(g)");
    EXPECT_TRUE(T().IsOceanWaterCell(63 * 600, 127 * 600));
    EXPECT_TRUE(T().IsOceanWaterCell(0, 600));
    EXPECT_FALSE(T().IsOceanWaterCell(0, 0));
    EXPECT_FALSE(T().m_pOceanWaterMap->Get(64, 0));
}

TEST_F(TerrainLuaGrids, ImportHeightMapChecksItsRangeAndReportsAFailedImport)
{
    ORB::BaseGrid* g = NewGrid("g", TAV::Float32, 129);
    NewGrid("ints", TAV::Int16, 129);
    NewGrid("bits", TAV::UInt1, 129);
    NewGrid("small", TAV::Float32, 5);
    for (uint32_t k = 0; k < 129 * 129; ++k)
        static_cast<float*>(g->m_pData)[k] = 1.0f;
    // An optional mask sits between the grid and the range, and it must match the grid's packing
    // and side. The range must satisfy 0 <= min <= max within the height limit. The one accepted
    // call comes last, so the height checked afterwards is its work.
    const GridsCase kCases[] = {
        {"return terrain.ImportHeightMap(g, 0, 70000)", "nil",
         "ORB::l_ImportHeightMap: maxheight <= 65536 * TCFG_HEIGHT_SCALE"},
        {"return terrain.ImportHeightMap(g, 10, 5)", "nil", "ORB::l_ImportHeightMap: minheight <= maxheight"},
        {"return terrain.ImportHeightMap(g, -1, 5)", "nil", "ORB::l_ImportHeightMap: minheight >= 0"},
        {"return terrain.ImportHeightMap(ints, 0, 100)", "nil",
         "ORB::l_ImportHeightMap: grid->m_packing == TAV::Float32 || grid->m_packing == TAV::Int16 && nScale"},
        {"return terrain.ImportHeightMap(g, bits, 0, 100)", "nil",
         "ORB::l_ImportHeightMap: mask->m_packing == grid->m_packing"},
        {"return terrain.ImportHeightMap(g, small, 0, 100)", "nil", "ORB::l_ImportHeightMap: mask->m_uSize == grid->m_uSize"},
        {"return terrain.ImportHeightMap('../h.raw', 0, 100)", "nil", "ORB::l_ImportHeightMap: Invalid Parameter"},
        {"return terrain.ImportHeightMap(g, 0, 2000)", "true", ""},
    };
    RunCases(kCases);
    EXPECT_EQ(Height(5, 5), 2000);
    // A file that cannot be read: the import's own text, no label, and nil.
    std::string strReport;
    // The path with '..' above is refused as a parameter; this plain name passes that check and
    // fails only on reading.
    EXPECT_EQ(Run("return terrain.ImportHeightMap('missing.raw', 0, 100)", &strReport), "nil");
    EXPECT_EQ(strReport.rfind("[LUA ERROR] ", 0), 0u);
    EXPECT_EQ(strReport.find("ORB::l_ImportHeightMap"), std::string::npos);
}

TEST_F(TerrainLuaGrids, WaterBakingHoldsItsPlaceWithNeutralResults)
{
    // The two values belong to the two calls in order: 0 from BakeWaterInit, nil from
    // BakeWaterPass.
    EXPECT_EQ(Run("return terrain.BakeWaterInit({}, nil, 1), terrain.BakeWaterPass({}, nil, 1, 1, 1)"), "0 nil");
}

}  // namespace
