// Tests of the terrain script library's registration, argument forms, realm checks and thin functions.
#include "Orb/Terrain/TerrainLua.h"

#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EntityQueries.h"
#include "Orb/Script/luaError.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/TempFolder.h"
#include "support/TerrainLuaFixture.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of a test table for RunCases. In szResults an empty text means that the script returned
// no value at all, while "nil" means that it returned one nil, so the two can't be swapped.
struct TerrainCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

class TerrainLua : public TerrainLuaFixture {};

// A scene that counts the requests it gets.
class CountingScene final : public GX::ITerrainScene {
public:
    void RequestRebake() override { ++m_nRebakes; }
    void RecreateLOD() override { ++m_nLods; }
    void MarkTypeRemapChanged() override { ++m_nRemaps; }
    // The test reads these counts directly once its scripts have run.
    int m_nRebakes = 0, m_nLods = 0, m_nRemaps = 0;
};

// Checks the table twice: entry by entry in C++ for names and order, then from Lua for what a
// script really finds in the global terrain table.
TEST_F(TerrainLua, RegistersTheHundredAndFiveFunctionsInOrderWithTheUnitGlobals)
{
    static const char* const kNames[] = {
        "UpdateTerrainDebugDraw", "PassTileSize", "RoadTileSize", "TypeTileSize", "HeightTileSize", "WaterTileSize",
        "GetMapWidth", "GetMapHeight", "GetMapSize", "GetHeightmapSize", "GetWatermapSize", "GetTerrainsCount",
        "IsPointInBounds", "ClampPoint", "DumpMemoryUsed", "GetHeight", "GetWaterHeight", "GetSurfaceHeight",
        "GetHeightmapHeight", "SetHeightmapHeight", "GetWatermapHeight", "SetWatermapHeight", "GetTerrainNormal",
        "GetSurfaceNormal", "IsVerticalTerrain", "IsPointUnderWater", "IsOceanWater", "IsWaterInRange",
        "GetIntersection", "GetLowestWaterLevel", "GetAreaHeight", "GetAreaHeightMin", "GetAreaHeightMax",
        "GetAreaHeightRange", "GetAreaSurfaceMax", "SetHeightCircle", "SetWaterCircle", "ChangeHeightCircle",
        "SmoothHeightCircle", "ChangeHeight", "ChangeHeightEverywhere", "ScaleHeight", "SetWaterLevel",
        "RaiseUnderwaterEdges", "ComputeUnderwaterTerrainEdgesHeight", "SetHeightAndTypeInLine",
        "PredictionFilterProcess", "InvalidateHeight", "GetTerrainType", "SetTerrainType", "SetTypeCircle",
        "ClearType", "GetAllTerrainTypes", "RemapType", "RemapTerrain", "ResetTerrains", "InvalidateType",
        "SetTypes", "SetType", "IsPassable", "IsRoad", "IsForcedImpassable", "LinePassable", "SplinePassable",
        "ParallelogramPassable", "SetPassability", "CalcWaterPass", "CalcDeepWaterPass", "RebuildPassability",
        "CreateImpassableGuardingArea", "HashPassability", "SavePassabilityToTga", "GetHeightGrid", "GetTypeGrid",
        "PassMaskGrid", "GetWaterMaskGrid", "GetOceanWaterMaskGrid", "SetHeightGrid", "SetTypeGrid",
        "SetOceanWaterGrid", "BakeWaterInit", "BakeWaterPass", "LoadHeightMap", "SaveHeightMap", "ImportHeightMap",
        "LoadWaterHeightMap", "SaveWaterHeightMap", "LoadTypeMap", "SaveTypeMap", "LoadDeepWaterMap",
        "SaveDeepWaterMap", "LoadForcedPassableMap", "SaveForcedPassableMap", "LoadForcedImpassableMap",
        "SaveForcedImpassableMap", "ClearAll", "LoadTerrainVb", "SaveTerrainVb", "LoadSplatTextures",
        "SaveSplatTextures", "InvalidateBakedTerrain", "RecreateLOD", "SaveBakedTexture", "IsBakedTextureSaving",
        "ApplyWater"};
    // The loop below runs to a fixed 105, so a name added or dropped above must fail to compile
    // instead of being skipped or read past the end.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 105);
    for (int i = 0; i < 105; ++i) {
        SCOPED_TRACE(i);
        // Has to be an ASSERT: a table that ends early has its null entry here, and going on would
        // read beyond it.
        ASSERT_NE(ORB::g_TerrainLib[i].name, nullptr);
        EXPECT_STREQ(ORB::g_TerrainLib[i].name, kNames[i]);
        EXPECT_NE(ORB::g_TerrainLib[i].func, nullptr);
    }
    // The entry after the last function is the null pair that ends a Lua registration table.
    EXPECT_EQ(ORB::g_TerrainLib[105].name, nullptr);
    EXPECT_EQ(ORB::g_TerrainLib[105].func, nullptr);
    // Counting through pairs also catches a name registered twice, since both would share one key
    // and the count would fall below 105. The other two numbers are the unit globals guim and
    // guic.
    EXPECT_EQ(Run("local n = 0 for k, v in pairs(terrain) do if type(v) == 'function' then n = n + 1 end end "
                  "return n, guim, guic"),
              "105 100 1");
}

TEST_F(TerrainLua, ArgumentErrorsReportTheLabelAndAnswerTheNeutralResult)
{
    // The neutral result has the type a caller expects: 0 for heights, false for tests, the
    // upright normal (0, 0, 4096), a zero point for ClampPoint and nil for the functions that
    // change or load something. The label can differ from the script name, as with
    // GetHeightmapHeight. Classes run from 0 to 6, so 7 and -1 are both refused.
    const TerrainCase kCases[] = {
        {"return terrain.GetHeight(1, 2, 3)", "0", "ORB::l_GetHeight: "},
        {"return terrain.GetHeight(point(1, 2), 3)", "0", "ORB::l_GetHeight: "},
        {"return terrain.GetWaterHeight()", "0", "ORB::l_GetWaterHeight: "},
        {"return terrain.IsPassable(1, 2, 0, 4)", "false", "ORB::l_IsPassable: "},
        {"return terrain.IsPassable(point(1, 2), 7)", "false", "ORB::l_IsPassable: nClass >= 0 && nClass < 7"},
        {"return terrain.IsPassable(1, 2, -1)", "false", "ORB::l_IsPassable: nClass >= 0 && nClass < 7"},
        {"return terrain.GetTerrainNormal('x')", "(0, 0, 4096)", "ORB::l_GetTerrainNormal: "},
        {"return terrain.ClampPoint(1)", "(0, 0)", "ORB::l_ClampPoint: "},
        {"return terrain.IsRoad(point(1, 2), 'x')", "false", "ORB::l_IsRoad: "},
        {"return terrain.GetHeightmapHeight(1)", "0", "ORB::l_TerrainGetHeightmapHeight: "},
        {"return terrain.SetTerrainType(point(1, 2))", "nil", "ORB::l_SetTerrainType: "},
        {"return terrain.ScaleHeight(2, 0)", "nil", "ORB::l_ScaleHeight: denominator != 0"},
        {"return terrain.LoadTypeMap('../outside.grid')", "nil",
         "ORB::l_LoadTypeMap: Invalid Parameter"},
        {"return terrain.SaveHeightMap('/tmp/height.grid')", "nil", "ORB::l_SaveHeightMap: Invalid Parameter"},
        {"return terrain.LoadTerrainVb()", "nil", "ORB::l_LoadTerrainVb: "},
        {"return terrain.RemapType(3)", "nil", "ORB::l_RemapType: "},
        // The silent functions report nothing and answer as usual.
        {"return terrain.ClearType(1, 2)", "", ""},
        {"return terrain.SavePassabilityToTga()", "", ""},
        {"return terrain.InvalidateType('not a box')", "", ""},
    };
    RunCases(kCases);
}

TEST_F(TerrainLua, WithoutARealmOrTerrainFunctionsRefuseWithTheirNeutralResult)
{
    // The report names the check that failed, on the terrain or on the realm. The last six
    // functions stay silent without a realm, and their answers differ: GetLowestWaterLevel gives
    // -1, HashPassability 0 and GetMapSize no value.
    const TerrainCase kNoRealm[] = {
        {"return terrain.GetHeight(0, 0)", "0", "ORB::l_GetHeight: pTerrain"},
        {"return terrain.IsOceanWater(point(0, 0))", "false", "ORB::l_IsOceanWater: pTerrain"},
        {"return terrain.GetSurfaceNormal(0, 0)", "(0, 0, 4096)", "ORB::l_GetSurfaceNormal: pTerrain"},
        {"return terrain.SetHeightCircle(point(0, 0), 1, 2, 3)", "nil", "ORB::l_SetTerrainHeightCircle: pTerrain"},
        {"return terrain.LinePassable(point(0, 0), point(1, 1))", "false", "ORB::l_LinePassable: pTerrain"},
        {"return terrain.GetHeightGrid()", "false", "ORB::lua_GridHeight: pTerrain"},
        {"return terrain.GetWaterMaskGrid()", "nil", "ORB::lua_GridWaterMask: pTerrain"},
        {"return terrain.ClampPoint(point(5, 5))", "(0, 0)", "ORB::l_ClampPoint: terrain"},
        {"return terrain.LoadTypeMap('type.grid')", "nil", "ORB::l_LoadTypeMap: pRealm != 0"},
        {"return terrain.ImportHeightMap('h.raw', 0, 10)", "nil", "ORB::l_ImportHeightMap: pRealm != 0"},
        {"return terrain.ChangeHeightEverywhere(5)", "nil", "ORB::l_ChangeHeightEverywhere: pRealm != 0"},
        {"return terrain.GetMapSize()", "", ""},
        {"return terrain.IsPointInBounds(0, 0)", "false", ""},
        {"return terrain.ScaleHeight(1, 2)", "", ""},
        {"return terrain.GetLowestWaterLevel()", "-1", ""},
        {"return terrain.HashPassability()", "0", ""},
        {"return terrain.ClearType(1)", "", ""},
    };
    ORB::g_pRealm = nullptr;
    RunCases(kNoRealm);

    // A realm that holds no loaded terrain: the map-file functions name the terrain.
    ORB::Realm empty;
    ORB::g_pRealm = &empty;
    // ChangeHeightEverywhere named the realm in the table above and names the terrain here, which
    // shows that it checks the realm first and the terrain after it.
    const TerrainCase kNoTerrain[] = {
        {"return terrain.ClearAll()", "nil", "ORB::l_TerrainClearAll: pTerrain != 0"},
        {"return terrain.ChangeHeightEverywhere(5)", "nil", "ORB::l_ChangeHeightEverywhere: pTerrain != 0"},
        {"return terrain.GetTypeGrid(true)", "false", "ORB::lua_GridType: pTerrain"},
    };
    RunCases(kNoTerrain);
    // The realm is a local of this test, so the global must not keep pointing at it after the test
    // returns.
    ORB::g_pRealm = nullptr;
}

TEST_F(TerrainLua, PointsAndNumbersReadTheSameTerrain)
{
    // Vertex (1, 0) lies at x 300. The point at x 150 is halfway from vertex (0, 0) at height 0,
    // so it reads 150.
    Height(1, 0) = 300;
    FillWater(50);
    // Has to follow FillWater, which would overwrite the 700.
    Water(0, 0) = 700;
    Type(1, 0) = 9;
    // Types are stored in one byte, so 260 is kept as 260 - 256 = 4, and a write at x 38400 is
    // beyond the last tile and does nothing. With a border of 100, ClampPoint moves -5 to 100 and
    // 40000 to 38400 - 100 = 38300. The bounds test excludes the far edge itself: 38399 is inside
    // and 38400 is not.
    const TerrainCase kCases[] = {
        {"return terrain.GetHeight(300, 0), terrain.GetHeight(point(300, 0)), terrain.GetHeight(150, 0)",
         "300 300 150", ""},
        // Outside the map heights are 0 while water and surface read the map's corner.
        {"return terrain.GetHeight(-1, 5), terrain.GetWaterHeight(38400, 0), terrain.GetSurfaceHeight(0, -1)",
         "0 700 700", ""},
        {"return terrain.GetTerrainType(300, 0), terrain.GetTerrainType(point(599, 299)), "
         "terrain.GetTerrainType(38400 + 1000, 0)",
         "9 9 0", ""},
        {"terrain.SetTerrainType(600, 0, 260) terrain.SetTerrainType(point(38400, 0), 5) "
         "return terrain.GetTerrainType(600, 0)",
         "4", ""},
        {"return terrain.IsPointUnderWater(100, 100), terrain.IsPointUnderWater(-1, 0)", "true false", ""},
        {"return terrain.IsPointInBounds(0, 0), terrain.IsPointInBounds(point(99, 99), 100), "
         "terrain.IsPointInBounds(38399, 38399, 0), terrain.IsPointInBounds(38400, 0)",
         "true false true false", ""},
        {"return terrain.ClampPoint(point(-5, 40000, 7)), terrain.ClampPoint(point(-5, 40000), 100)",
         "(0, 38400, 7) (100, 38300)", ""},
        {"return terrain.GetMapSize()", "38400 38400", ""},
        {"local w, h = terrain.GetHeightmapSize() return w, h, terrain.GetWatermapSize()", "129 129 65 65", ""},
        {"return terrain.PassTileSize(), terrain.RoadTileSize(), terrain.TypeTileSize(), "
         "terrain.HeightTileSize(), terrain.WaterTileSize()",
         "75 75 300 300 600", ""},
    };
    RunCases(kCases);
}

// Terrain is vertical where the z of its normal is at most const.VerticalTextureZThreshold: by
// default (0) nowhere on real ground, with a threshold the cliffs, at 1 everywhere in the map.
TEST_F(TerrainLua, VerticalTerrainFollowsTheThreshold)
{
    // The cases change the threshold with SetVar, which scripts have only after this call.
    ORB::OpenLuaVarLib(L);
    // Ten rows at 300 units reach y 2700, so the tested point (150, 600) is well inside the slope
    // and away from its end.
    for (int y = 0; y < 10; ++y)
        Height(1, y) = 65535;  // a cliff between the first two vertex columns
    // The cases run in order and share the threshold. It is given once as text and once as a
    // number, and both must work. At 1 even flat ground counts, as the z of its normal is exactly
    // 1, but a point outside the map still does not. The last case puts the default back.
    const TerrainCase kCases[] = {
        {"return terrain.IsVerticalTerrain(150, 600), terrain.IsVerticalTerrain(point(6000, 6000)), "
         "terrain.IsVerticalTerrain(-300, 600)",
         "false false false", ""},
        {"SetVar('const.', 'VerticalTextureZThreshold', '0.5') "
         "return terrain.IsVerticalTerrain(150, 600), terrain.IsVerticalTerrain(point(6000, 6000)), "
         "terrain.IsVerticalTerrain(-300, 600)",
         "true false false", ""},
        {"SetVar('const.', 'VerticalTextureZThreshold', 1) "
         "return terrain.IsVerticalTerrain(150, 600), terrain.IsVerticalTerrain(point(6000, 6000)), "
         "terrain.IsVerticalTerrain(-300, 600)",
         "true true false", ""},
        {"SetVar('const.', 'VerticalTextureZThreshold', 0)", "", ""},
    };
    RunCases(kCases);
}

TEST_F(TerrainLua, VertexAndWaterCellAccessStaysInsideTheMaps)
{
    // There are 129 x 129 height vertices and 65 x 65 water cells, so the last valid indices are
    // 128 and 64. Reading past them returns no value and writing past them changes nothing, both
    // without a report. Heights are 16 bits wide, so 70000 is stored as 70000 - 65536 = 4464.
    const TerrainCase kCases[] = {
        {"return terrain.GetHeightmapHeight(-1, 0)", "", ""},
        {"return terrain.GetHeightmapHeight(129, 0)", "", ""},
        {"terrain.SetHeightmapHeight(0, 0, 70000) return terrain.GetHeightmapHeight(0, 0)", "4464", ""},
        {"terrain.SetHeightmapHeight(129, 0, 5) terrain.SetHeightmapHeight(0, -1, 5)", "", ""},
        {"terrain.SetWatermapHeight(64, 64, 12) return terrain.GetWatermapHeight(64, 64)", "12", ""},
        {"return terrain.GetWatermapHeight(65, 0)", "", ""},
    };
    RunCases(kCases);
    // Reads the maps directly, so a setter and getter that were wrong in the same way can't hide
    // it.
    EXPECT_EQ(Height(0, 0), 4464);
    EXPECT_EQ(Water(64, 64), 12);
}

// The class picks the map: 0 reads land, 1 wide land and 2 water. Blocking a cell on the land map
// alone therefore stops class 0 at (150, 300) but not class 1.
TEST_F(TerrainLua, ClassesReadTheirPassMaskFromTheRealmSettings)
{
    // Land blocked at cell (2, 4), water passable only at cell (0, 0).
    T().m_pLandPassMap->Set(2, 4, false);
    // Water starts out blocked, so one cell has to be opened for class 2 to pass. Position (75, 0)
    // is already in cell (1, 0) and stays blocked.
    T().m_pWaterPassMap->Set(0, 0, true);
    const TerrainCase kCases[] = {
        {"return terrain.IsPassable(150, 300), terrain.IsPassable(point(150, 300), 0)", "false false", ""},
        {"return terrain.IsPassable(150, 300, 1), terrain.IsPassable(0, 0, 2), terrain.IsPassable(75, 0, 2)",
         "true true false", ""},
        // Class 5 requests no map; outside the map nothing passes.
        {"return terrain.IsPassable(150, 300, 5), terrain.IsPassable(-75, 0, 5)", "true false", ""},
    };
    RunCases(kCases);
}

TEST_F(TerrainLua, BitQueriesReadTheRoadAndForcedMaps)
{
    // Cell (1, 2) starts at position (75, 150), and the forced cell (3, 3) below at (225, 225).
    T().m_pRoadMap->Set(1, 2, true);
    T().m_pForceImpassMap->Set(3, 3, true);
    // A point off the map answers false here, so it is not counted as forced, although IsPassable
    // also answers false there.
    const TerrainCase kCases[] = {
        {"return terrain.IsRoad(point(75, 150)), terrain.IsRoad(point(75, 150), 5), terrain.IsRoad(point(0, 0))",
         "true true false", ""},
        {"return terrain.IsForcedImpassable(point(225, 225)), terrain.IsForcedImpassable(point(-1, 225))",
         "true false", ""},
    };
    RunCases(kCases);
}

TEST_F(TerrainLua, TypeFunctions)
{
    // These cases build on each other and must keep their order. ClearType leaves type 3
    // everywhere, two tiles then become 9 and 1, and the list comes back in rising order without
    // repeats. The remap finds the tile of type 1 at (300, 300): key 257 has the low byte 1, so
    // the tile becomes 7 and not 5.
    const TerrainCase kCases[] = {
        {"terrain.ClearType(3) local t = terrain.GetAllTerrainTypes() return #t, t[1]", "1 3", ""},
        {"terrain.SetTerrainType(0, 0, 9) terrain.SetTerrainType(300, 300, 1) "
         "return table.concat(terrain.GetAllTerrainTypes(), ',')",
         "1,3,9", ""},
        // A later key with the same low byte replaces the earlier one.
        {"terrain.RemapType({[1] = 5, [257] = 7}) return terrain.GetTerrainType(300, 300)", "7", ""},
        // Flat ground takes the flat type of the slope form.
        {"terrain.SetTypeCircle(point(6000, 6000), 600, 11) terrain.SetTypeCircle(point(9000, 9000), 600, 12, 13) "
         "return terrain.GetTerrainType(6000, 6000), terrain.GetTerrainType(9000, 9000)",
         "11 12", ""},
        {"return terrain.SetTypeCircle(point(0, 0), 600)", "nil", "ORB::l_SetTypeCircle: "},
    };
    RunCases(kCases);
    // The base tile was set to 9, while the effective map still has the 3 that ClearType put
    // there.
    EXPECT_EQ(T().m_pEffectiveTypeMap[0], 3);  // SetTerrainType writes the base map only
    EXPECT_FALSE(T().TakeTypeDirtyBox().IsEmpty());
}

TEST_F(TerrainLua, ScaleHeightRefusesAZeroDenominator)
{
    FillHeight(1000);
    FillWater(600);
    // The expected result is empty and not nil because this script has no return statement.
    const TerrainCase kZero[] = {{"terrain.ScaleHeight(3, 0)", "", "ORB::l_ScaleHeight: denominator != 0"}};
    RunCases(kZero);
    EXPECT_EQ(Height(5, 5), 1000);
    // An empty box shows that the refused call left nothing to update, and also that the box
    // checked at the end comes from the 3 / 2 call alone.
    EXPECT_TRUE(T().TakeHeightDirtyBox().IsEmpty());
    Run("terrain.ScaleHeight(3, 2)");
    // 1000 * 3 / 2 = 1500. The water is scaled by the same fraction, 600 * 3 / 2 = 900, so it
    // keeps its proportion to the ground.
    EXPECT_EQ(Height(5, 5), 1500);
    EXPECT_EQ(Water(5, 5), 900);
    EXPECT_FALSE(T().TakeHeightDirtyBox().IsEmpty());
}

TEST_F(TerrainLua, RendererRequestsReachTheSceneOnlyWhenOneExists)
{
    GX::g_bSaveBakedTerrainTexture = 0;
    // With no scene set, the requests must simply do nothing, and none of them is kept for the
    // scene that is set later.
    EXPECT_EQ(Run("terrain.InvalidateBakedTerrain() terrain.RecreateLOD() terrain.ResetTerrains() "
                  "terrain.RemapTerrain(0, 0) return terrain.IsBakedTextureSaving()"),
              "false");
    CountingScene scene;
    GX::g_pTerrainScene = &scene;
    EXPECT_EQ(Run("terrain.InvalidateBakedTerrain() terrain.RecreateLOD() terrain.RecreateLOD() "
                  "terrain.ResetTerrains() terrain.RemapTerrain(1000, 0) terrain.SaveBakedTexture() "
                  "return terrain.IsBakedTextureSaving()"),
              "true");
    // The scene is a local, so the global pointer has to be cleared before it goes out of scope.
    GX::g_pTerrainScene = nullptr;
    // SaveBakedTexture turned this flag on, and nothing in this test has turned it off since.
    GX::g_bSaveBakedTerrainTexture = 0;
    // The counts come from the second script alone: one InvalidateBakedTerrain, two RecreateLOD
    // calls, and one remap each from ResetTerrains and RemapTerrain.
    EXPECT_EQ(scene.m_nRebakes, 1);
    EXPECT_EQ(scene.m_nLods, 2);
    // An out-of-range remap changes no entry but still marks the remap as changed.
    EXPECT_EQ(scene.m_nRemaps, 2);
}

TEST_F(TerrainLua, AreaStatisticsLeaveTheWaterOutExceptForTheSurfaceMaximum)
{
    FillHeight(100);
    // Vertex (2, 2) lies at (600, 600), the centre of the area, so the ground maximum differs from
    // the minimum.
    Height(2, 2) = 700;
    // The water is above even the raised vertex, so a ground statistic that took the water in
    // would show it.
    FillWater(900);
    const TAV::Point c(600, 600, TAV::nInvalidZ);
    int nMin = 0, nMax = 0, nAvg = 0, nSurfaceMax = 0;
    T().GetAreaHeightStats(300, c, false, &nMin, &nMax, &nAvg);
    // The third argument brings the water in. Outputs that aren't wanted are passed as null.
    T().GetAreaHeightStats(300, c, true, nullptr, &nSurfaceMax, nullptr);
    // If these values were equal, a function that returned the wrong one of them would still pass
    // the checks below.
    ASSERT_LT(nMin, nMax);
    ASSERT_NE(nMax, nSurfaceMax);
    // Builds the same text that Run gives for several values: numbers with one space between them.
    auto Join = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values)
            s += (s.empty() ? "" : " ") + std::to_string(v);
        return s;
    };
    // The script gets the average first, then minimum and maximum, while GetAreaHeightStats puts
    // the average last.
    EXPECT_EQ(Run("return terrain.GetAreaHeight(point(600, 600), 300)"), Join({nAvg, nMin, nMax}));
    EXPECT_EQ(Run("local c = point(600, 600) return terrain.GetAreaHeightMin(c, 300), "
                  "terrain.GetAreaHeightMax(c, 300), terrain.GetAreaHeightRange(c, 300), "
                  "terrain.GetAreaSurfaceMax(c, 300)"),
              Join({nMin, nMax, nMax - nMin, nSurfaceMax}));
}

TEST_F(TerrainLua, HashPassabilityIsTheTerrainsHash)
{
    T().m_pLandPassMap->Set(7, 7, false);
    // The script sees the hash as a signed 32-bit number, so one with its top bit set is negative:
    // 0xFFFFFFFF would read as -1. The cast gives the expected text the same sign.
    EXPECT_EQ(Run("return terrain.HashPassability()"), std::to_string(int32_t(T().HashPassability())));
}

TEST_F(TerrainLua, IntersectionsFindTheGroundBetweenTwoPoints)
{
    FillHeight(1000);
    // In the first case the ends are 500 and 100 above the ground, so the second end wins; in the
    // next they are 50 and 900 above it, so the first does. The crossing line falls 2000 over 2000
    // units and meets height 1000 at x 4000. Its check allows 100 either way in x and 50 in z.
    const TerrainCase kCases[] = {
        // Both above: the end nearer to the ground, at ground height.
        {"return terrain.GetIntersection(point(3000, 3000, 1500), point(6000, 3000, 1100))", "(6000, 3000, 1000)", ""},
        {"return terrain.GetIntersection(point(3000, 3000, 1050), point(6000, 3000, 1900))", "(3000, 3000, 1000)", ""},
        // Straight down casts no ray.
        {"return terrain.GetIntersection(point(3000, 3000, 2000), point(3000, 3000, 0))", "(3000, 3000, 1000)", ""},
        // Across the ground: the crossing.
        {"local p = terrain.GetIntersection(point(3000, 3000, 2000), point(5000, 3000, 0)) "
         "return p:x() > 3900 and p:x() < 4100, p:y(), p:z() > 950 and p:z() < 1050",
         "true 3000 true", ""},
        {"return terrain.GetIntersection(point(3000, 3000, 2000))", "0", "ORB::l_GetTerrainIntersection: "},
    };
    RunCases(kCases);
}

TEST_F(TerrainLua, InvalidationsAndPassabilityRequestsReachTheTerrain)
{
    // Empties what setting up the terrain has marked, so that the boxes read below come from the
    // script calls.
    TakeDirty(T());
    T().GetPassDirtyBox();
    Run("terrain.InvalidateType(box(0, 0, 600, 600))");
    // The box given by the script arrives with its own edge. Without an argument the same function
    // marks the whole map, up to 38400.
    EXPECT_EQ(T().TakeTypeDirtyBox().max.x, 600);
    Run("terrain.InvalidateType()");
    EXPECT_EQ(T().TakeTypeDirtyBox().max.x, 38400);
    Run("terrain.InvalidateHeight()");
    EXPECT_FALSE(T().TakeHeightDirtyBox().IsEmpty());
    EXPECT_FALSE(T().GetPassDirtyBox().IsEmpty());
    Run("terrain.UpdateTerrainDebugDraw()");
    EXPECT_FALSE(T().GetPassDirtyBox().IsEmpty());
    // The blocked area runs along the map edge: (10, 10) is in the corner cell, while (1000, 1000)
    // is in cell (13, 13) and stays open.
    EXPECT_EQ(Run("terrain.CreateImpassableGuardingArea() return terrain.IsPassable(10, 10), terrain.IsPassable(1000, 1000)"),
              "false true");
}

TEST_F(TerrainLua, RebuildPassabilityRecomputesThePassMapsFromTheGround)
{
    // Cell (100, 100) starts at 100 * 75 = 7500. Nothing in the ground explains this block, so a
    // rebuild from the ground has to remove it.
    T().m_pLandPassMap->Set(100, 100, false);
    // The script asks for the result right after the rebuild, within the same run, so the change
    // can't be left for later.
    m_pRealm->m_bDeferChanges = false;
    EXPECT_EQ(Run("terrain.RebuildPassability() return terrain.IsPassable(7500, 7500)"), "true");
}

TEST_F(TerrainLua, PredictionFilterRoundTripsBothHeightMaps)
{
    // The steps differ between x (31) and y (7), so a filter that mixed up rows and columns would
    // not restore the values.
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 129; ++x)
            Height(x, y) = uint16_t(x * 31 + y * 7);
    Water(3, 4) = 77;
    Run("terrain.PredictionFilterProcess(false)");
    // Vertex (5, 5) holds 155 + 35 = 190. It must change here, or a filter that did nothing would
    // pass the round trip.
    EXPECT_NE(Height(5, 5), 5 * 31 + 5 * 7);
    Run("terrain.PredictionFilterProcess(true)");
    EXPECT_EQ(Height(5, 5), 5 * 31 + 5 * 7);
    // The last vertex holds 128 * 38 = 4864 and shows that the filter runs to the far corner of
    // the map.
    EXPECT_EQ(Height(128, 128), 128 * 38);
    EXPECT_EQ(Water(3, 4), 77);
}

TEST_F(TerrainLua, MapFilesRoundTripThroughTheEngineFileSystem)
{
    TEST::TempFolder folder;
    // The codecs have to be registered before the first map is saved or loaded.
    TAV::RegisterPageCodecs();
    MountFolder(folder);
    Type(4, 4) = 9;
    Height(4, 4) = 4444;
    Run("terrain.SaveTypeMap('type.grid') terrain.SaveHeightMap('height.grid')");
    EXPECT_TRUE(folder.Exists("type.grid"));
    // The temporary name must be gone once the save is done.
    EXPECT_FALSE(folder.Exists("type.grid.tmp"));
    // Both values are wiped in memory, so what the checks below find can only come from the files.
    Type(4, 4) = 0;
    Height(4, 4) = 0;
    Run("terrain.LoadTypeMap('type.grid') terrain.LoadHeightMap('height.grid')");
    EXPECT_EQ(Type(4, 4), 9);
    // Loading also renews the effective map, which SetTerrainType leaves alone. The map has 128
    // tiles per row, so tile (4, 4) is at index 4 * 128 + 4 = 516.
    EXPECT_EQ(T().m_pEffectiveTypeMap[4 * 128 + 4], 9);
    EXPECT_EQ(Height(4, 4), 4444);
    // Static because the observer is a plain function pointer: its lambda can't capture, so it
    // can't reach an ordinary local.
    static std::vector<std::string> s_reports;
    const ORB::LuaReportObserver pOld =
        ORB::SetLuaReportObserver([](const char* sz) { s_reports.emplace_back(sz ? sz : ""); });
    Run("terrain.LoadTypeMap('missing.grid')");
    // Restored before the ASSERT, which leaves the test on failure and would otherwise keep this
    // observer installed.
    ORB::SetLuaReportObserver(pOld);
    ASSERT_EQ(s_reports.size(), 1u);
    // rfind with position 0 matches only at the start, so the label is fixed while the rest of the
    // message is left open.
    EXPECT_EQ(s_reports[0].rfind("ORB::l_LoadTypeMap: ", 0), 0u) << s_reports[0];
}

// Every script writer of grids, terrain maps, pictures and the entity cache refuses a path that a
// link beneath the root leads out of, and leaves the folder the link names untouched.
TEST_F(TerrainLua, WritersRefuseALinkOutOfTheRoot)
{
    TEST::TempFolder root, outside;
    TAV::RegisterPageCodecs();
    MountFolder(root);
    // Makes PersistEntitiesToFile, the last writer in the list below, known to the script.
    ORB::LuaRegisterEntityFunctions(L);
    Run(kCellHelpers);
    // The grid g is a Lua global because the writer calls below run as separate scripts and use
    // it.
    Run("g = G(32, 2, {1, 2, 3, 4}, 1)");
    outside.WriteFile("kept.bin", "kept");
    // Three kinds of link are covered: a folder link, a link to an existing file and, last, a link
    // to a file that doesn't exist yet. Writing through the last one would create made.bin
    // outside.
    std::filesystem::create_directory_symlink(outside.Root(), root.Root() + "out");
    std::filesystem::create_symlink(outside.Root() + "kept.bin", root.Root() + "kept.bin");
    std::filesystem::create_symlink(outside.Root() + "made.bin", root.Root() + "dangling.bin");
    // Each entry has one %s, which snprintf fills with the path.
    const char* const kWriters[] = {
        "SaveGrid(g, '%s')",
        "GridsToTarga('%s', g)",
        "terrain.SavePassabilityToTga('%s')",
        "terrain.SaveTypeMap('%s')",
        "terrain.SaveWaterHeightMap('%s')",
        "terrain.SaveHeightMap('%s')",
        "terrain.SaveForcedPassableMap('%s')",
        "PersistEntitiesToFile('%s')",
    };
    for (const char* szWriter : kWriters)
        for (const char* szPath : {"out/new.bin", "out/kept.bin", "kept.bin", "dangling.bin"}) {
            char szCall[160];
            snprintf(szCall, sizeof(szCall), szWriter, szPath);
            SCOPED_TRACE(szCall);
            // A writer may refuse by raising a Lua error. The pcall absorbs it, because the test
            // judges by what is on the disk and not by how the call ended.
            Run((std::string("pcall(function() ") + szCall + " end)").c_str());
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(outside.Root()))
                names.push_back(entry.path().filename().string());
            // Comparing the full list of names also catches a new file or a leftover temporary
            // one, which a check of kept.bin alone would miss.
            EXPECT_EQ(names, std::vector<std::string>{"kept.bin"});
            // The list can't show a file overwritten in place, so the content is compared as well.
            EXPECT_EQ(outside.ReadFile("kept.bin"), "kept");
        }
    // The same writers still write inside the root.
    for (const char* szWriter : kWriters) {
        char szCall[160];
        snprintf(szCall, sizeof(szCall), szWriter, "in.bin");
        SCOPED_TRACE(szCall);
        // The writers share one file name, so the file left by the one before has to go, or it
        // would pass for this writer's output.
        std::filesystem::remove(root.Root() + "in.bin");
        Run((std::string("pcall(function() ") + szCall + " end)").c_str());
        // Without this half of the test, writers that refused every path would pass.
        EXPECT_TRUE(root.Exists("in.bin"));
    }
}

}  // namespace
