// Tests of the water renderer: wave frames and clocks, block emission over the water pyramid, cells and edge levels of maps with and without water, the flow map's path, the surface's permutation from the settings, the device and the view, and the horizon's squares, parameters and skips.
#include "Gx/Terrain/gxWaterRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxWaterCells.h"
#include "Orb/Script/luaConfigVars.h"
#include "TerrainGridFixture.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

// The frame index is the time within one animation cycle scaled to the number of frames, and the
// waves' time is a set of fractions of cycles with different lengths. Both are checked with times
// beyond one cycle.
TEST(gxWaterClock, WaveFrameAndWavesTime)
{
    // At 4500 ms of a 3000 ms cycle 1500 remain, and 1500 x 64 / 3000 gives frame 32; at 2999 the
    // result 63.98 is cut to 63, so the index stays below 64. A duration or frame count of zero or
    // less gives frame 0 instead of a division by zero or an invalid index.
    struct Case {
        int32_t nDuration, nFrames;
        int64_t nTime;
        int32_t nFrame;
    } cases[] = {
        {3000, 64, 1500, 32}, {3000, 64, 3000, 0}, {3000, 64, 2999, 63}, {3000, 64, 4500, 32},
        {0, 64, 1500, 0}, {-5, 64, 1500, 0}, {3000, 0, 1500, 0}, {3000, -1, 1500, 0},
        {2000000000, 2000000000, 1999999999, 1999999999},  // no 32-bit overflow
    };
    for (const Case& c : cases) {
        ScopedInt duration(GX::g_nWaterAnimDuration, c.nDuration), frames(GX::g_nWaterAnimFrames, c.nFrames);
        EXPECT_EQ(GX::GetWaterAnimationFrameIndex(c.nTime), c.nFrame) << c.nDuration << " " << c.nFrames << " " << c.nTime;
    }
    float a[4];
    GX::GetWavesTime(20000, false, a);
    EXPECT_FLOAT_EQ(a[0], float(20000 % 1024) / 1024.0f);
    EXPECT_FLOAT_EQ(a[1], float(20000 % 2048) / 2048.0f);
    // 20000 leaves 3616 after 8192 as well as after 16384. The flag doubles the cycle of the third
    // value, so with this time just the divisor changes between the two calls.
    EXPECT_FLOAT_EQ(a[2], 3616.0f / 8192.0f);
    EXPECT_FLOAT_EQ(a[3], float(20000 % 8192) / 8192.0f);
    GX::GetWavesTime(20000, true, a);
    EXPECT_FLOAT_EQ(a[2], 3616.0f / 16384.0f);
}

TEST(gxWaterClock, FlowMapPath)
{
    // An ordinary map directory is put before the file name as it is, the random map's directory
    // loses its leading Maps/, and a null directory leaves the bare file name.
    EXPECT_EQ(GX::GetWaterCurrentPath("Maps/Valley/"), "Maps/Valley/water-current.tga");
    EXPECT_EQ(GX::GetWaterCurrentPath("Maps/RandomMap/"), "RandomMap/water-current.tga");
    EXPECT_EQ(GX::GetWaterCurrentPath(nullptr), "water-current.tga");
}

// Emission starts at the origin with one square of nSize cells, and the blocks are flattened to
// column, row, size and dry flag so that whole blocks can be compared by value, in the order they
// were emitted.
std::vector<std::array<int32_t, 4>> Blocks(const GX::TerrainQuadTree& tree, int32_t nSize)
{
    std::vector<GX::WaterBlock> blocks;
    GX::EmitWaterBlocks(tree, 0, 0, nSize, blocks);
    std::vector<std::array<int32_t, 4>> out;
    for (const GX::WaterBlock& b : blocks)
        out.push_back({b.m_uColumn, b.m_uRow, b.m_uSize, b.m_bDry});
    return out;
}

// Emission walks down from the whole map, halving squares until their size is drawable. The
// flooded map shows where the splitting stops, the mostly dry one when it goes on to single cells.
TEST(gxWaterBlocks, LargeBlocksSplitAndDryPairsSplitIntoCells)
{
    {
        GridTerrain terrain(129, 129, 500, 2000);  // all under water
        GX::TerrainQuadTree tree(terrain.Get());
        // The 8 x 8 map splits into four squares of 4 and those into sixteen of 2. The first four
        // blocks checked below fill the first square of 4, left to right and then down.
        const auto blocks = Blocks(tree, 8);
        ASSERT_EQ(blocks.size(), 16u) << "8 and 4 always split; wet pairs stay whole";
        for (const auto& b : blocks)
            EXPECT_EQ(b[2], 2);
        EXPECT_EQ((blocks[0]), (std::array<int32_t, 4>{0, 0, 2, 0}));
        EXPECT_EQ((blocks[1]), (std::array<int32_t, 4>{2, 0, 2, 0}));
        EXPECT_EQ((blocks[2]), (std::array<int32_t, 4>{0, 2, 2, 0}));
        EXPECT_EQ((blocks[3]), (std::array<int32_t, 4>{2, 2, 2, 0}));
        // A pair covers 2 x 2 cells, so 1536 indices mean 384 for one cell: 8 x 8 quads with two
        // triangles each.
        EXPECT_EQ(GX::kWaterTemplateIndicesPerCell * blocks[0][2] * blocks[0][2], 1536);
    }
    {
        GridTerrain terrain(129, 129, 2000);
        terrain.SetWater(0, 0, 9600, 9600, 1500);  // water over the 2 x 2 cells at the origin
        // With 16 quads to a cell, 17 vertices reach from one border of the first cell to the
        // other. The ground of the three cells beside it stays at 2000, above the water at 1500,
        // apart from the borders they share with it.
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x)
                terrain.H(x, y) = 500;  // only the first cell lies below it
        GX::TerrainQuadTree tree(terrain.Get());
        const auto blocks = Blocks(tree, 8);
        ASSERT_FALSE(blocks.empty());
        for (const auto& b : blocks)
            EXPECT_EQ(b[2], 1) << "a pair with dry land splits into its cells";
        // Column and row can only add up to 0 if both are 0, so the flooded cell at the origin
        // comes first.
        EXPECT_EQ(blocks[0][0] + blocks[0][1], 0);
        for (const auto& b : blocks)
            EXPECT_TRUE(b[0] < 2 && b[1] < 2) << "blocks without water are never emitted";
    }
}

// A device whose vendor flag and adapter name a case chooses.
class VendorDevice : public TEST::RecordingRenderDevice {
public:
    bool QueryVendorFlag() override { return m_bVendorFlag; }
    const char* GetAdapterName() override { return m_szAdapter; }
    bool m_bVendorFlag = false;
    // Only the pointer is kept, so the text assigned here must outlive its use; the cases assign
    // string literals.
    const char* m_szAdapter = "Recording device";
};

// Each case changes the defaults (refraction applied on, Fresnel, specular, foam and depth on,
// water shadow on but deferred shadow on, breaking waves, clouds off, AMD hacks on) by one or
// two inputs.
TEST(gxWaterPermutation, DefinesAndShadowFlagFollowTheSettingsTheDeviceAndTheView)
{
    // Inputs come before the expected results, and the order of the fields matters because the
    // cases are filled in by position. The setter runs on top of the defaults, so a case names
    // just what it changes.
    struct Case {
        const char* szName;
        std::function<void()> fnSet;
        bool bVendorFlag = false;
        const char* szAdapter = "llvmpipe";
        float fShadowDistance = 0.0f;
        bool bWaterCurrent = false;
        const char* szDefines;
        // The shadow is expected apart from the define text, since it reaches the shader key as a
        // flag. The case with shadow therefore lists the same defines as the defaults.
        bool bShadow = false;
    };
    const Case cases[] = {
        {"defaults", [] {}, false, "llvmpipe", 0.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
        {"refraction switched off", [] { GX::g_nWaterRefraction.m_nValue = 0; }, false, "llvmpipe", 0.0f, false,
         "|FRESNEL|SPECULAR|FOAM"},
        {"the vendor flag", [] {}, true, "llvmpipe", 0.0f, false, "|FRESNEL|SPECULAR|FOAM"},
        {"no Fresnel, specular or foam",
         [] { GX::g_nWaterFresnel.m_nValue = GX::g_nWaterSpecular.m_nValue = GX::g_nWaterFoam.m_nValue = 0; }, false,
         "llvmpipe", 0.0f, false, "|REFRACTION"},
        {"no depth", [] { GX::g_nWaterUseDepth.m_nValue = 0; }, false, "llvmpipe", 0.0f, false,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM|NODEPTH"},
        {"breaking waves without a flow map", [] { GX::g_nWaterBreakingWaves.m_nValue = 1; }, false, "AMD Radeon",
         0.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
        {"breaking waves", [] { GX::g_nWaterBreakingWaves.m_nValue = 1; }, false, "llvmpipe", 0.0f, true,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM|BREAKING_WAVES"},
        {"breaking waves on AMD", [] { GX::g_nWaterBreakingWaves.m_nValue = 1; }, false, "AMD Radeon", 0.0f, true,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM|BREAKING_WAVES|AMD_SAMPLING"},
        {"breaking waves on ATI", [] { GX::g_nWaterBreakingWaves.m_nValue = 1; }, false, "ATI Mobility", 0.0f, true,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM|BREAKING_WAVES|AMD_SAMPLING"},
        {"AMD without its hacks",
         [] {
             // Flow map, breaking waves and an AMD adapter are all present here, so the hacks'
             // switch alone accounts for the missing AMD_SAMPLING.
             GX::g_nWaterBreakingWaves.m_nValue = 1;
             GX::g_nAMDGraphicsHacks.m_nValue = 0;
         },
         false, "AMD Radeon", 0.0f, true, "|REFRACTION|FRESNEL|SPECULAR|FOAM|BREAKING_WAVES"},
        {"AMD without breaking waves", [] {}, false, "AMD Radeon", 0.0f, true, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
        {"clouds", [] { GX::g_nEnableCloudsShadow.m_nValue = 1; }, false, "llvmpipe", 0.0f, false,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM|CLOUDS"},
        {"shadow", [] { GX::g_nEnableDeferredShadow.m_nValue = 0; }, false, "llvmpipe", 80.0f, false,
         "|REFRACTION|FRESNEL|SPECULAR|FOAM", true},
        {"shadow without a shadow distance", [] { GX::g_nEnableDeferredShadow.m_nValue = 0; }, false, "llvmpipe",
         0.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
        {"shadow with deferred shadows", [] {}, false, "llvmpipe", 80.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
        {"shadow switched off",
         [] {
             // The deferred shadow is off and the distance is 80, the inputs that gave a shadow
             // above, so the water's own switch is what removes it.
             GX::g_nEnableDeferredShadow.m_nValue = 0;
             GX::g_nWaterShadow.m_nValue = 0;
         },
         false, "llvmpipe", 80.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
    };
    VendorDevice device;
    TEST::CurrentRenderDevice current(&device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // These are set anew inside the loop because the setters write global variables; set once
        // outside it, the change of one case would carry over into the next.
        ScopedInt refraction(GX::g_nWaterRefraction, 1), fresnel(GX::g_nWaterFresnel, 1),
            specular(GX::g_nWaterSpecular, 1), foam(GX::g_nWaterFoam, 1), depth(GX::g_nWaterUseDepth, 1),
            breaking(GX::g_nWaterBreakingWaves, 0), clouds(GX::g_nEnableCloudsShadow, 0),
            amd(GX::g_nAMDGraphicsHacks, 1), shadow(GX::g_nWaterShadow, 1), deferred(GX::g_nEnableDeferredShadow, 1);
        c.fnSet();
        // The call has to follow the setter, as it takes over the settings as they stand at that
        // moment, and to precede the permutation, which is judged by them.
        GX::TakeOverRenderSwitches();
        device.m_bVendorFlag = c.bVendorFlag;
        device.m_szAdapter = c.szAdapter;
        const GX::WaterPermutation p = GX::GetWaterPermutation(c.fShadowDistance, c.bWaterCurrent);
        EXPECT_EQ(GX::GetWaterDefines(p, c.szAdapter), c.szDefines);
        // The expected key is parsed from the expected text, with GBUFFER added for the second
        // round. Text and key are built by separate functions, and this ties them to each other.
        for (const bool bGBuffer : {false, true}) {
            GX::ShaderKey expected;
            GX::ShaderKey::Parse((std::string(c.szDefines) + (bGBuffer ? "|GBUFFER" : "")).c_str(), expected);
            if (c.bShadow)
                expected.m_uOpDefines |= GX::kOpShadow;
            EXPECT_EQ(GX::GetWaterShaderKey(p, c.szAdapter, bGBuffer), expected) << (bGBuffer ? "G-buffer" : "surface");
        }
    }
    // The scoped values of the last case are gone by now, so the switches are taken over once
    // more; otherwise later tests would start with those of the last case.
    GX::TakeOverRenderSwitches();
}

// The device is declared before the object that makes it current, so on destruction that object
// goes first and does not outlive the device it points to.
class gxWaterRenderer : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

// No water is set on this terrain, and a level of 0 is what stands for an edge without water; the
// horizon's draws rely on that value to leave a square out.
TEST_F(gxWaterRenderer, MapWithoutWaterHasNoCellsAndNoEdgeWater)
{
    GridTerrain terrain(129, 129, 1000);
    GX::TerrainQuadTree tree(terrain.Get());
    GX::WaterRenderer water(&tree, terrain.Get());
    EXPECT_EQ(water.GetColumns(), 8);
    EXPECT_FALSE(water.HasWater());
    for (int32_t i = 0; i < GX::kHorizonDirections; ++i)
        EXPECT_EQ(water.GetEdgeWaterLevel(i), 0) << i;
    EXPECT_EQ(water.GetMaxEdgeWaterLevel(), 0);
}

// Water at 1500 covers the whole map, but the ground at 2000 hides it except where the test digs
// below it, so cells and edges must be judged by visible water and not by the water level alone.
TEST_F(gxWaterRenderer, CellsAndEdgeLevelsFollowTheWater)
{
    GridTerrain terrain(129, 129, 2000);
    terrain.SetWater(0, 0, 129 * 300, 129 * 300, 1500);
    // Water over low ground along the left edge only.
    for (int32_t y = 0; y < 129; ++y)
        for (int32_t x = 0; x < 10; ++x)
            terrain.H(x, y) = 400;
    // One vertex of the left edge lies lower than its neighbours at 400, which shows that the
    // seabed level of an edge is its lowest point. Vertex row 60 belongs to cell row 3, as 60 / 16
    // is 3.75.
    terrain.H(0, 60) = 300;
    GX::TerrainQuadTree tree(terrain.Get());
    GX::WaterRenderer water(&tree, terrain.Get());
    EXPECT_TRUE(water.HasWater());
    EXPECT_GT(water.GetRange(0, 3).m_nCount, 0);
    EXPECT_EQ(water.GetRange(5, 3).m_nCount, 0);
    EXPECT_EQ(water.GetEdgeWaterLevel(1), 1500) << "left";
    EXPECT_EQ(water.GetEdgeSeabedLevel(1), 300);
    EXPECT_EQ(water.GetEdgeWaterLevel(6), 0) << "right";
    EXPECT_EQ(water.GetEdgeWaterLevel(3), 1500) << "top, over its low left part";
    // Directions are numbered column by column, from -1, -1 as 0 to 1, 1 as 7. Corner 0 lies
    // between the left and the top edge and takes the higher water, 1500, and the lower bed, 300
    // instead of 400.
    EXPECT_EQ(water.GetEdgeWaterLevel(0), 1500) << "corners take the larger of their edges";
    EXPECT_EQ(water.GetEdgeSeabedLevel(0), 300);
    // The corner between the dry right edge and the bottom edge, where the water shows at the
    // left: the larger of 0 and 1500 is kept.
    EXPECT_EQ(water.GetEdgeWaterLevel(7), 1500);
    EXPECT_EQ(water.GetMaxEdgeWaterLevel(), 1500);

    // Raising the ground over cell (0, 3) and refreshing its box empties its range.
    for (int32_t y = 48; y <= 64; ++y)
        for (int32_t x = 0; x <= 16; ++x)
            terrain.H(x, y) = 3000;
    // The box stays one unit inside the cell, from 14401 to 19199 in the rows, so it does not
    // touch a neighbour. Cell 0, 2 shares the raised vertex row 48 but keeps its low ground in the
    // rows above it, hence its range is not empty.
    water.UpdateArea(TAV::Box({1, 3 * 4800 + 1, TAV::nInvalidZ}, {4799, 4 * 4800 - 1, TAV::nInvalidZ}));
    EXPECT_EQ(water.GetRange(0, 3).m_nCount, 0);
    EXPECT_GT(water.GetRange(0, 2).m_nCount, 0);
}

// The mode decides which level a square is drawn at and which squares are skipped: mode 0 takes
// the water, other modes the seabed. Expected directions are listed in ascending order, the order
// in which the draws must come.
TEST(gxHorizonDraws, EachModeDrawsItsSquaresAtTheirOwnLevels)
{
    // Directions: (-1,-1) no water; (-1,0) water 1500 over a 300 bed; (0,-1) a bed level with its
    // water; (1,0) a bed above its water; the rest water 1200 over 400.
    const int32_t anWater[8] = {0, 1500, 1200, 1200, 1200, 1200, 800, 1200};
    // Direction 0 pairs a water level of 0 with a very high bed, so modes 0 and 1 both leave it
    // out, for different reasons. Direction 3 has 1200 over 1200 and is kept, because the bed must
    // be strictly above the water to be skipped; direction 6 with 900 over 800 is skipped in mode
    // 1.
    const int32_t anSeabed[8] = {9000000, 300, 400, 1200, 400, 400, 900, 400};
    struct Case {
        int32_t nMode;
        std::vector<int32_t> directions;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7}},     // only squares without edge water are left out
        {1, {1, 2, 3, 4, 5, 7}},        // and a bed above its water
        {2, {0, 1, 2, 3, 4, 5, 6, 7}},  // another seabed mode leaves none out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMode);
        std::vector<GX::HorizonDraw> draws;
        GX::GetHorizonDraws(c.nMode, anWater, anSeabed, 300.0f, 200.0f, draws);
        ASSERT_EQ(draws.size(), c.directions.size());
        for (size_t k = 0; k < draws.size(); ++k) {
            const GX::HorizonDraw& d = draws[k];
            const int32_t i = c.directions[k];
            EXPECT_EQ(d.m_nDirection, i);
            // WaterParams carries the height of the square itself, so in the seabed modes it holds
            // the bed's level, and the water's level moves to SeabedParams behind the map's two
            // sizes. The factor turns 1500 into 15.
            const float fLevel = float(c.nMode == 0 ? anWater[i] : anSeabed[i]) * 0.01f;
            EXPECT_EQ(std::vector<float>(d.m_aWaterParams, d.m_aWaterParams + 4), (std::vector<float>{0, 0, fLevel, 0})) << i;
            const std::vector<float> seabed = c.nMode == 0 ? std::vector<float>{0, 0, 0, 0}
                                                           : std::vector<float>{300, 200, float(anWater[i]) * 0.01f, 0};
            EXPECT_EQ(std::vector<float>(d.m_aSeabedParams, d.m_aSeabedParams + 4), seabed) << i;
        }
    }
    // Each square lies on its side of the map, R = 5000 m out.
    std::vector<GX::HorizonDraw> draws;
    // Mode 2 is used because it leaves no direction out, so all eight offsets get compared.
    GX::GetHorizonDraws(2, anWater, anSeabed, 300.0f, 200.0f, draws);
    // The first pair is 5000 with the direction's sign, or the map's size, 300 or 200, where the
    // direction is 0. The second pair is the map's size along a positive direction and 0
    // otherwise: direction 1, 1 gives 5000, 5000, 300, 200.
    const std::vector<float> offsets[8] = {{-5000, -5000, 0, 0}, {-5000, 200, 0, 0}, {-5000, 5000, 0, 200},
                                           {300, -5000, 0, 0},   {300, 5000, 0, 200}, {5000, -5000, 300, 0},
                                           {5000, 200, 300, 0},  {5000, 5000, 300, 200}};
    for (const GX::HorizonDraw& d : draws)
        EXPECT_EQ(std::vector<float>(d.m_aWorldOffset, d.m_aWorldOffset + 4), offsets[d.m_nDirection]) << d.m_nDirection;
}

// The target is taken through its states in order: absent, bound, resolved and bound again. With
// reflection off the answer is yes in the states tried, as the water then needs no mirror image.
TEST(gxHorizonDraws, TheWaterWaitsForAResolvedMirrorImageOnlyWhileReflectionIsOn)
{
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    EXPECT_TRUE(GX::IsHorizonWaterReady(false));
    EXPECT_FALSE(GX::IsHorizonWaterReady(true)) << "no mirror image target";
    GX::RenderTargetDesc desc;
    // The check is given nothing but a flag, so it has to find the target through the current
    // device, and the name is what identifies it there.
    desc.m_Name = TAV::StrID("reflection");
    desc.m_nWidth = desc.m_nHeight = 64;
    desc.m_nFlags = 2;
    const int32_t hTarget = device.CreateRenderTarget(&desc);
    ASSERT_NE(hTarget, -1);
    device.SetRenderTarget(0, hTarget);
    EXPECT_FALSE(GX::IsHorizonWaterReady(true)) << "drawn into, not resolved";
    EXPECT_TRUE(GX::IsHorizonWaterReady(false));
    device.ResolveRenderTarget(hTarget, nullptr);
    EXPECT_TRUE(GX::IsHorizonWaterReady(true));
    // Binding takes back the earlier resolve: readiness belongs to the latest image and not to the
    // target once and for all.
    device.SetRenderTarget(0, hTarget);
    EXPECT_FALSE(GX::IsHorizonWaterReady(true)) << "bound again for the next mirror image";
    device.ReleaseResource(hTarget);
}

// Every parameter the water effects name.
TEST::FakeShaderProgram* WaterProgram(TAV::StrID, const GX::ShaderKey&)
{
    // Both arguments are ignored, so the water and the seabed effect get the same parameters
    // whatever their key. A difference between the calls recorded for the two passes then comes
    // from the renderer.
    std::vector<std::pair<std::string, int32_t>> params = {{"ViewProjection", 4}};
    for (const char* sz : {"WaterDispMap", "WaterNormalMap", "Whitebuffer", "Seabed", "WaterCurrent", "TexRemap", "FoamMap",
                           "GBufferNormal", "DepthMap", "Sky", "PerlinNMap", "WorldOffset", "WaterParams", "Viewport",
                           "SeabedParams", "WavesTime"})
        params.emplace_back(sz, 1);
    return new TEST::FakeShaderProgram(params);
}

// Sets a configuration variable declared elsewhere for the scope.
class ScopedVar {
public:
    // The variable is found by name and cast to an integer variable. If that fails the test is
    // marked as failed, but the pointer stays null and nothing is written; an ASSERT cannot be
    // used in a constructor, because it returns.
    ScopedVar(const char* szName, int32_t nValue) : m_pVar(dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar(szName)))
    {
        EXPECT_NE(m_pVar, nullptr) << szName;
        if (m_pVar) {
            m_nOld = m_pVar->m_nValue;
            m_pVar->m_nValue = nValue;
        }
    }
    // The old value is put back on any way out of the scope, also when an assertion returns early.
    // A null pointer means nothing was changed.
    ~ScopedVar()
    {
        if (m_pVar)
            m_pVar->m_nValue = m_nOld;
    }
    // A copy would write the old value back a second time, possibly over a newer one.
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

private:
    ORB::LuaInt* m_pVar;
    int32_t m_nOld = 0;
};

// The map gives its edges different levels, so a square drawn with the values of another direction
// shows up. The terrain is declared before the tree and the renderer built on it, so it is
// destroyed after them.
class gxHorizon : public gxWaterRenderer {
protected:
    void SetUp() override
    {
        // The cache is attached before the renderer is built and detached after it is destroyed,
        // so the renderer has it for its whole life.
        m_Device.SetShaderCache(&m_Cache);
        // Water 1500 over low ground along the left edge, 1200 over the low rows at the bottom; the
        // right edge stays dry.
        m_Terrain.SetWater(0, 0, 129 * 300, 129 * 300, 1500);
        // The second rectangle overwrites the first from vertex row 100 down, so the bottom edge
        // gets 1200 while the upper part of the left edge keeps 1500.
        m_Terrain.SetWater(0, 100 * 300, 129 * 300, 129 * 300, 1200);
        // Beds are dug to 400 along the left edge and to 800 in the bottom rows, which also win in
        // the corner they share. Columns from 120 on keep the ground at 2000, above the water, and
        // so the right edge stays dry.
        for (int32_t y = 0; y < 129; ++y)
            for (int32_t x = 0; x < 129; ++x)
                if (x < 10 || (y >= 120 && x < 120))
                    m_Terrain.H(x, y) = y >= 120 ? 800 : 400;
        m_Terrain.H(0, 60) = 300;
        m_pTree = std::make_unique<GX::TerrainQuadTree>(m_Terrain.Get());
        m_pWater = std::make_unique<GX::WaterRenderer>(m_pTree.get(), m_Terrain.Get());
    }
    void TearDown() override
    {
        // The renderer goes first, while its device still has the shader cache.
        m_pWater.reset();
        m_Device.SetShaderCache(nullptr);
    }
    // The calls of a horizon pass: its shader's parameter sets and the device's draws.
    std::vector<std::string> Pass(int32_t nMode, GX::Shader*& pShader)
    {
        m_Device.ClearCalls();
        // The programs keep their own call lists, which ClearCalls on the device does not empty,
        // so both are cleared here. Before the first pass an effect may not exist yet, hence the
        // test for null.
        for (bool bSeabed : {false, true})
            if (GX::Shader* p = m_pWater->GetHorizonEffect(bSeabed))
                TEST::ProgramOf(*p).m_Calls.clear();
        m_pWater->RenderHorizon(nMode, 20000);
        // The effect is fetched after the pass because rendering may have just created it. The
        // caller gets it through the reference and must check it for null; the returned list is
        // empty in that case.
        pShader = m_pWater->GetHorizonEffect(nMode != 0);
        return pShader && pShader->m_pProgram ? TEST::ProgramOf(*pShader).m_Calls : std::vector<std::string>();
    }
    static std::vector<std::string> Starting(const std::vector<std::string>& calls, const std::string& sPrefix)
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the text. Callers that look for a
        // texture add the comma after its name, so a longer name with the same beginning is not
        // counted.
        for (const std::string& s : calls)
            if (s.rfind(sPrefix, 0) == 0)
                out.push_back(s);
        return out;
    }
    // The key is turned back into its define text, so that a failed comparison is readable and
    // single defines can be searched for.
    static std::string Defines(const GX::ShaderKey& key)
    {
        char sz[256];
        GX::TComposeString compose(sz, sizeof(sz));
        GX::ShaderKey::Compose(key, compose);
        return sz;
    }
    static std::string Vector(const char* szName, float x, float y, float z, float w)
    {
        char sz[160];
        // The format has to agree with the one the fake program records with, since the calls are
        // compared as text; %g keeps six significant digits.
        snprintf(sz, sizeof(sz), "SetConstants(%s, %g, %g, %g, %g)", szName, x, y, z, w);
        return sz;
    }

    TEST::FakeShaderCache m_Cache{&WaterProgram};
    GX::FrameConstants m_Constants{};
    // It refers to the constants declared just above, so it must come after them and is destroyed
    // before them.
    TEST::CurrentFrameConstantsScope m_CurrentConstants{&m_Constants};
    GridTerrain m_Terrain{129, 129, 2000};
    std::unique_ptr<GX::TerrainQuadTree> m_pTree;
    std::unique_ptr<GX::WaterRenderer> m_pWater;
};

// The expected parameters are worked out from the renderer's edge levels and compared as text with
// what the pass set, once for the water and once for the seabed.
TEST_F(gxHorizon, EachSquareIsDrawnWithTheLevelsOfItsDirection)
{
    const GX::WaterRenderer& w = *m_pWater;
    for (int32_t nMode : {0, 1}) {
        SCOPED_TRACE(nMode);
        GX::Shader* pShader = nullptr;
        const std::vector<std::string> calls = Pass(nMode, pShader);
        ASSERT_NE(pShader, nullptr);
        EXPECT_NE(dynamic_cast<GX::WaShaderData*>(pShader->GetShaderData()), nullptr) << "the effect has a water binder";
        GX::ShaderKey want;
        GX::ShaderKey::Parse(GX::GetHorizonDefines(nMode == 1).c_str(), want);
        EXPECT_EQ(Defines(pShader->m_Key), Defines(want));
        EXPECT_NE(Defines(want).find("|HORIZON"), std::string::npos);
        EXPECT_EQ(Defines(want).find("|SEABED") != std::string::npos, nMode == 1);
        std::vector<std::string> levels, seabeds;
        for (int32_t i = 0; i < GX::kHorizonDirections; ++i) {
            const int32_t nWater = w.GetEdgeWaterLevel(i), nSeabed = w.GetEdgeSeabedLevel(i);
            // The same rule as for the list of draws: the water pass skips an edge level of 0, the
            // seabed pass a bed above its water.
            if (nMode == 0 ? nWater == 0 : nSeabed > nWater)
                continue;
            levels.push_back(Vector("WaterParams", 0, 0, float(nMode == 0 ? nWater : nSeabed) * 0.01f, 0));
            // The map's size goes in with the water level: 128 quads of 300 units, scaled by 0.01,
            // are 384.
            if (nMode == 1)
                seabeds.push_back(Vector("SeabedParams", 384, 384, float(nWater) * 0.01f, 0));
        }
        ASSERT_EQ(levels.size(), 7u) << "all but the dry right edge";
        // The search looks for two neighbouring entries that differ. If all levels were equal, a
        // mix-up of directions would pass the comparison below unnoticed.
        EXPECT_NE(std::adjacent_find(levels.begin(), levels.end(), std::not_equal_to<>()), levels.end())
            << "the edges lie at different levels";
        // Whole lists are compared, so the order of the squares counts as well as their number and
        // values.
        EXPECT_EQ(Starting(calls, "SetConstants(WaterParams"), levels);
        EXPECT_EQ(Starting(calls, "SetConstants(SeabedParams"), seabeds);
        EXPECT_EQ(Starting(calls, "SetConstants(WorldOffset").size(), levels.size());
        // The view reaches the squares as a plain parameter: no frame block carries it on every
        // device.
        EXPECT_EQ(Starting(calls, "SetConstants(ViewProjection").size(), 1u);
        EXPECT_EQ(m_Device.CallsTo("Draw"), std::vector<std::string>(levels.size(), "Draw(1, 240, 0)"));
    }
    // The declaration and the patch were made once for both passes.
    GX::Shader* pShader = nullptr;
    // Pass clears the device's calls first, so a buffer or declaration made again for this third
    // pass would be recorded here.
    Pass(0, pShader);
    EXPECT_TRUE(m_Device.CallsTo("CreateVertexBuffer").empty());
    EXPECT_TRUE(m_Device.CallsTo("CreateVertexDeclaration").empty());
}

// Both passes run on one renderer at the same time value, and what the water pass sets must be
// missing from the seabed pass.
TEST_F(gxHorizon, OnlyTheWaterTakesTheWavesAndGivesItsTexturesBack)
{
    GX::Shader* pShader = nullptr;
    std::vector<std::string> calls = Pass(0, pShader);
    float aTime[4];
    // The flag asks for the longer third cycle: at 20000 the third value is 3616 / 16384, so a
    // pass using the shorter one would be caught.
    GX::GetWavesTime(20000, true, aTime);
    EXPECT_EQ(Starting(calls, "SetConstants(WavesTime"), (std::vector<std::string>{Vector("WavesTime", aTime[0], aTime[1], aTime[2], aTime[3])}));
    // The scale is one over 387, which is 129 vertices times 300 units times 0.01. The size in
    // SeabedParams is 384 instead, since that one counts the 128 quads between the vertices.
    EXPECT_EQ(Starting(calls, "SetConstants(TexRemap"), (std::vector<std::string>{Vector("TexRemap", 0, 0, 1.0f / 387, 1.0f / 387)}));
    // Bound before the squares, unbound after them.
    for (const char* sz : {"WaterDispMap", "WaterNormalMap", "PerlinNMap", "Sky", "WaterCurrent"})
        EXPECT_EQ(Starting(calls, std::string("SetTexture(") + sz + ",").size(), 2u) << sz;
    EXPECT_TRUE(Starting(calls, "SetConstants(SeabedParams").empty());

    calls = Pass(1, pShader);
    for (const char* sz : {"WavesTime", "TexRemap"})
        EXPECT_TRUE(Starting(calls, std::string("SetConstants(") + sz).empty()) << sz;
    for (const char* sz : {"WaterDispMap", "WaterNormalMap", "PerlinNMap", "Sky", "WaterCurrent"})
        EXPECT_TRUE(Starting(calls, std::string("SetTexture(") + sz + ",").empty()) << sz;
}

// Switching one pass off must leave the other with its 7 squares. Only the device's draws are
// counted, because the effect of a pass that is switched off may be null.
TEST_F(gxHorizon, EachPassHasItsOwnSwitch)
{
    struct Case {
        const char* szVar;
        size_t uWaterDraws, uSeabedDraws;
    } cases[] = {
        {"gx.RenderHorizonWater", 0, 7},
        {"gx.RenderHorizonSeabed", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szVar);
        // The scope is one turn of the loop, so the variable has its old value back before the
        // next case switches the other pass off.
        ScopedVar off(c.szVar, 0);
        GX::Shader* pShader = nullptr;
        Pass(0, pShader);
        EXPECT_EQ(m_Device.CallsTo("Draw").size(), c.uWaterDraws);
        Pass(1, pShader);
        EXPECT_EQ(m_Device.CallsTo("Draw").size(), c.uSeabedDraws);
    }
}

}  // namespace
