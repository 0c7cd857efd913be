// Tests of the water renderer: wave frames and clocks, block emission over the water pyramid, cells and edge levels of maps with and without water, the flow map's path, and the surface's permutation from the settings, the device and the view.
#include "Gx/Terrain/gxWaterRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxWaterCells.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

TEST(gxWaterClock, WaveFrameAndWavesTime)
{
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
    EXPECT_FLOAT_EQ(a[2], 3616.0f / 8192.0f);
    EXPECT_FLOAT_EQ(a[3], float(20000 % 8192) / 8192.0f);
    GX::GetWavesTime(20000, true, a);
    EXPECT_FLOAT_EQ(a[2], 3616.0f / 16384.0f);
}

TEST(gxWaterClock, FlowMapPath)
{
    EXPECT_EQ(GX::GetWaterCurrentPath("Maps/Valley/"), "Maps/Valley/water-current.tga");
    EXPECT_EQ(GX::GetWaterCurrentPath("Maps/RandomMap/"), "RandomMap/water-current.tga");
    EXPECT_EQ(GX::GetWaterCurrentPath(nullptr), "water-current.tga");
}

std::vector<std::array<int32_t, 4>> Blocks(const GX::TerrainQuadTree& tree, int32_t nSize)
{
    std::vector<GX::WaterBlock> blocks;
    GX::EmitWaterBlocks(tree, 0, 0, nSize, blocks);
    std::vector<std::array<int32_t, 4>> out;
    for (const GX::WaterBlock& b : blocks)
        out.push_back({b.m_uColumn, b.m_uRow, b.m_uSize, b.m_bDry});
    return out;
}

TEST(gxWaterBlocks, LargeBlocksSplitAndDryPairsSplitIntoCells)
{
    {
        GridTerrain terrain(129, 129, 500, 2000);  // all under water
        GX::TerrainQuadTree tree(terrain.Get());
        const auto blocks = Blocks(tree, 8);
        ASSERT_EQ(blocks.size(), 16u) << "8 and 4 always split; wet pairs stay whole";
        for (const auto& b : blocks)
            EXPECT_EQ(b[2], 2);
        EXPECT_EQ((blocks[0]), (std::array<int32_t, 4>{0, 0, 2, 0}));
        EXPECT_EQ((blocks[1]), (std::array<int32_t, 4>{2, 0, 2, 0}));
        EXPECT_EQ((blocks[2]), (std::array<int32_t, 4>{0, 2, 2, 0}));
        EXPECT_EQ((blocks[3]), (std::array<int32_t, 4>{2, 2, 2, 0}));
        EXPECT_EQ(GX::kWaterTemplateIndicesPerCell * blocks[0][2] * blocks[0][2], 1536);
    }
    {
        GridTerrain terrain(129, 129, 2000);
        terrain.SetWater(0, 0, 9600, 9600, 1500);  // water over the 2 x 2 cells at the origin
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x)
                terrain.H(x, y) = 500;  // only the first cell lies below it
        GX::TerrainQuadTree tree(terrain.Get());
        const auto blocks = Blocks(tree, 8);
        ASSERT_FALSE(blocks.empty());
        for (const auto& b : blocks)
            EXPECT_EQ(b[2], 1) << "a pair with dry land splits into its cells";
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
    const char* m_szAdapter = "Recording device";
};

// Each case changes the defaults (refraction applied on, Fresnel, specular, foam and depth on,
// water shadow on but deferred shadow on, breaking waves, clouds off, AMD hacks on) by one or
// two inputs.
TEST(gxWaterPermutation, DefinesAndShadowFlagFollowTheSettingsTheDeviceAndTheView)
{
    struct Case {
        const char* szName;
        std::function<void()> fnSet;
        bool bVendorFlag = false;
        const char* szAdapter = "llvmpipe";
        float fShadowDistance = 0.0f;
        bool bWaterCurrent = false;
        const char* szDefines;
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
             GX::g_nEnableDeferredShadow.m_nValue = 0;
             GX::g_nWaterShadow.m_nValue = 0;
         },
         false, "llvmpipe", 80.0f, false, "|REFRACTION|FRESNEL|SPECULAR|FOAM"},
    };
    VendorDevice device;
    TEST::CurrentRenderDevice current(&device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ScopedInt refraction(GX::g_nWaterRefraction, 1), fresnel(GX::g_nWaterFresnel, 1),
            specular(GX::g_nWaterSpecular, 1), foam(GX::g_nWaterFoam, 1), depth(GX::g_nWaterUseDepth, 1),
            breaking(GX::g_nWaterBreakingWaves, 0), clouds(GX::g_nEnableCloudsShadow, 0),
            amd(GX::g_nAMDGraphicsHacks, 1), shadow(GX::g_nWaterShadow, 1), deferred(GX::g_nEnableDeferredShadow, 1);
        c.fnSet();
        GX::TakeOverRenderSwitches();
        device.m_bVendorFlag = c.bVendorFlag;
        device.m_szAdapter = c.szAdapter;
        const GX::WaterPermutation p = GX::GetWaterPermutation(c.fShadowDistance, c.bWaterCurrent);
        EXPECT_EQ(GX::GetWaterDefines(p, c.szAdapter), c.szDefines);
        for (const bool bGBuffer : {false, true}) {
            GX::ShaderKey expected;
            GX::ShaderKey::Parse((std::string(c.szDefines) + (bGBuffer ? "|GBUFFER" : "")).c_str(), expected);
            if (c.bShadow)
                expected.m_uOpDefines |= GX::kOpShadow;
            EXPECT_EQ(GX::GetWaterShaderKey(p, c.szAdapter, bGBuffer), expected) << (bGBuffer ? "G-buffer" : "surface");
        }
    }
    GX::TakeOverRenderSwitches();
}

class gxWaterRenderer : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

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

TEST_F(gxWaterRenderer, CellsAndEdgeLevelsFollowTheWater)
{
    GridTerrain terrain(129, 129, 2000);
    terrain.SetWater(0, 0, 129 * 300, 129 * 300, 1500);
    // Water over low ground along the left edge only.
    for (int32_t y = 0; y < 129; ++y)
        for (int32_t x = 0; x < 10; ++x)
            terrain.H(x, y) = 400;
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
    EXPECT_EQ(water.GetEdgeWaterLevel(0), 1500) << "corners take the larger of their edges";
    EXPECT_EQ(water.GetEdgeSeabedLevel(0), 300);
    EXPECT_EQ(water.GetEdgeWaterLevel(7), 1500);
    EXPECT_EQ(water.GetMaxEdgeWaterLevel(), 1500);

    // Raising the ground over cell (0, 3) and refreshing its box empties its range.
    for (int32_t y = 48; y <= 64; ++y)
        for (int32_t x = 0; x <= 16; ++x)
            terrain.H(x, y) = 3000;
    water.UpdateArea(TAV::Box({1, 3 * 4800 + 1, TAV::nInvalidZ}, {4799, 4 * 4800 - 1, TAV::nInvalidZ}));
    EXPECT_EQ(water.GetRange(0, 3).m_nCount, 0);
    EXPECT_GT(water.GetRange(0, 2).m_nCount, 0);
}

}  // namespace
