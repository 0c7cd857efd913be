// Tests of the water renderer: wave frames and clocks, block emission over the water pyramid, cells and edge levels of maps with and without water, and the flow map's path.
#include "Gx/Terrain/gxWaterRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Gx/Render/gxSettings.h"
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
