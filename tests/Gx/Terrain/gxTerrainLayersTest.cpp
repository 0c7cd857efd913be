// Tests of the terrain layer masks and index lists: the DXT1 mask blocks, blur and coverage, atlas slots, the index pool and its upload queue, and the size texts.
#include "Gx/Terrain/gxTerrainLayers.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <string>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "TerrainTypesFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::ScopedFloat;
using TEST::ScopedInt;
using TEST::ScopedTerrainTypes;
using TEST::TypedTerrain;

uint32_t Indices(const uint8_t* pBlock)
{
    return uint32_t(pBlock[4]) | uint32_t(pBlock[5]) << 8 | uint32_t(pBlock[6]) << 16 | uint32_t(pBlock[7]) << 24;
}

// The 16 greens (and alphas) libsquish decodes from a block.
std::array<uint8_t, 32> Decode(const uint8_t* pBlock)
{
    uint8_t rgba[64];
    squish::Decompress(rgba, pBlock, squish::kDxt1);
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 16; ++i) {
        out[size_t(i)] = rgba[4 * i + 1];
        out[size_t(16 + i)] = rgba[4 * i + 3];
    }
    return out;
}

TEST(TerrainLayerMask, BlockEndpointsAreTheGreenFieldsAndIndicesFollowTheValues)
{
    uint8_t aTexels[16];
    const uint8_t aValues[4] = {0, 50, 201, 255};
    for (int i = 0; i < 16; ++i)
        aTexels[i] = aValues[i % 4];
    uint8_t aBlock[8];
    GX::EncodeLayerMaskBlock(aTexels, aBlock);
    EXPECT_EQ(aBlock[0] | aBlock[1] << 8, 0x7E0);
    EXPECT_EQ(aBlock[2] | aBlock[3] << 8, 0);
    // Indices 1, 3, 2, 0 from the lowest bits up, four times over.
    EXPECT_EQ(Indices(aBlock), 0x2D2D2D2Du);
    // Colour 1 is black, 3 a third of the way up, 2 two thirds, 0 the full green.
    const std::array<uint8_t, 32> decoded = Decode(aBlock);
    const uint8_t aGreens[4] = {0, 85, 170, 255};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(decoded[size_t(i)], aGreens[i % 4], 1) << i;
        EXPECT_EQ(decoded[size_t(16 + i)], 255) << i;
    }
}

TEST(TerrainLayerMask, FlatBlocksAndEqualGreenFieldsNeverTurnTransparent)
{
    struct Case {
        uint8_t m_uLow, m_uHigh;
    };
    // Equal texels; and different texels whose 6-bit fields match, which DXT1 would read as its
    // three-colour mode with index 3 transparent black.
    for (const Case& c : {Case{128, 128}, Case{200, 203}, Case{0, 3}}) {
        SCOPED_TRACE(std::to_string(c.m_uLow) + " " + std::to_string(c.m_uHigh));
        uint8_t aTexels[16];
        for (int i = 0; i < 16; ++i)
            aTexels[i] = i % 2 ? c.m_uHigh : c.m_uLow;
        uint8_t aBlock[8];
        GX::EncodeLayerMaskBlock(aTexels, aBlock);
        EXPECT_EQ(Indices(aBlock), 0u);
        const std::array<uint8_t, 32> decoded = Decode(aBlock);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(decoded[size_t(16 + i)], 255) << i;
            EXPECT_NEAR(decoded[size_t(i)], c.m_uHigh, 4) << i;
        }
    }
}

TEST(TerrainLayerMask, BlurKernelsAddUpToOne)
{
    for (int32_t r : {0, 1, 2, 5}) {
        std::vector<uint16_t> k(size_t(2 * r + 1) * size_t(2 * r + 1));
        GX::BuildLayerBlurKernel(r, k.data());
        uint32_t uSum = 0;
        for (uint16_t w : k)
            uSum += w;
        EXPECT_NEAR(double(uSum), 32768.0, double(k.size())) << r;
        // The centre weighs most.
        EXPECT_EQ(*std::max_element(k.begin(), k.end()), k[k.size() / 2]) << r;
    }
}

class TerrainLayersTest : public ::testing::Test {
protected:
    void SetUp() override { GX::g_pRenderDevice = &m_Device; }
    void TearDown() override
    {
        GX::ReleaseLayerMasks();
        GX::g_pRenderDevice = nullptr;
    }
    TEST::RecordingRenderDevice m_Device;
};

TEST_F(TerrainLayersTest, PatchWhollyOfOneTypeHasAFullMaskButNoList)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    TypedTerrain terrain(33, 33);
    terrain.Fill(16, 0, 32, 16, 1);
    uint8_t aMask[17 * 17];
    ASSERT_TRUE(GX::BuildLayerMask(*terrain.Get(), 1, 0, 1, aMask, 17));
    // Each vertex takes the tile it starts: the last vertex row reads the grass below the patch,
    // and the last column the map's edge tile again.
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 17; ++x)
            EXPECT_EQ(aMask[y * 17 + x], y < 16 ? 255 : 0) << x << " " << y;
    uint16_t aList[GX::kLayerMaxIndices];
    EXPECT_EQ(GX::BuildLayerIndexList(aMask, aList), 0) << "1536 indices exceed the largest class";
    // The patch beside it has none of the type within reach; an unnamed type never has a mask.
    EXPECT_FALSE(GX::BuildLayerMask(*terrain.Get(), 0, 1, 1, aMask, 17));
    EXPECT_FALSE(GX::BuildLayerMask(*terrain.Get(), 1, 0, 3, aMask, 17));
}

TEST_F(TerrainLayersTest, OneTileWithoutBlurListsTheTilesAroundItsCorner)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    TypedTerrain terrain(33, 33);
    terrain.T(5, 7) = 1;
    uint8_t aMask[17 * 17];
    ASSERT_TRUE(GX::BuildLayerMask(*terrain.Get(), 0, 0, 1, aMask, 17));
    int32_t nSet = 0;
    for (uint8_t v : aMask)
        nSet += v ? 1 : 0;
    EXPECT_EQ(nSet, 1);
    EXPECT_EQ(aMask[7 * 17 + 5], 255);
    uint16_t aList[GX::kLayerMaxIndices];
    const int32_t n = GX::BuildLayerIndexList(aMask, aList);
    EXPECT_EQ(n, 4 * 6) << "every tile with a non-zero corner";
    // The first triangle pair is the tile up and to the left of the vertex.
    const int32_t v = 6 * 17 + 4;
    EXPECT_EQ(std::vector<uint16_t>(aList, aList + 6),
              (std::vector<uint16_t>{uint16_t(v + 17), uint16_t(v), uint16_t(v + 18), uint16_t(v + 18), uint16_t(v),
                                     uint16_t(v + 1)}));
}

TEST_F(TerrainLayersTest, BlurReachesIntoTheNeighbouringPatchButClampsAtTheMapEdge)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s", 2}});
    TypedTerrain terrain(33, 33);
    // Sand along the first tile column of the second patch column: patch 0 sees it through its
    // blur window, and the map's edge repeats the edge tiles rather than reading outside.
    terrain.Fill(16, 0, 17, 32, 1);
    uint8_t aMask[17 * 17];
    ASSERT_TRUE(GX::BuildLayerMask(*terrain.Get(), 0, 0, 1, aMask, 17));
    EXPECT_GT(aMask[8 * 17 + 15], 0);
    EXPECT_EQ(aMask[8 * 17 + 10], 0);
    GX::CreateLayerMasks(terrain.Get(), 2);
    uint8_t aFar[17 * 17];
    EXPECT_TRUE(GX::BuildLayerMask(*terrain.Get(), 0, 0, 1, aFar, 17));
    EXPECT_EQ(std::vector<uint8_t>(aMask, aMask + 289), std::vector<uint8_t>(aFar, aFar + 289))
        << "the module's kernel is the one built alone";
}

TEST_F(TerrainLayersTest, SlotsFillAtlasesRowByRowAndTheNextAtlasOpensAtSlot2601)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    // 52 x 51 patches, each with a little sand: 2652 slots, two atlases.
    TypedTerrain terrain(52 * 16 + 1, 51 * 16 + 1);
    for (int32_t r = 0; r < 51; ++r)
        for (int32_t c = 0; c < 52; ++c)
            terrain.T(c * 16 + 8, r * 16 + 8) = 1;
    GX::CreateLayerMasks(terrain.Get(), 2);
    for (int32_t r = 0; r < 51; ++r)
        for (int32_t c = 0; c < 52; ++c)
            GX::RebuildPatchLayers(c, r);
    EXPECT_EQ(m_Device.CallsTo("CreateTexture").size(), 2u);
    EXPECT_EQ(m_Device.CallsTo("CreateTexture")[0], "CreateTexture(1024, 1024, 1, 0, 2048)");
    const GX::LayerMaskState state = GX::GetLayerMaskState();
    EXPECT_EQ(state.m_nAtlases, 2);
    EXPECT_EQ(state.m_nAtlasBytes, 2 * 512 * 1024);
    // Slot 52: the second row's second square.
    EXPECT_EQ(GX::GetLayerMaskSlot(0, 1, 1), 52);
    GX::TextureRemap remap;
    EXPECT_EQ(GX::GetLayerMaskRemap(0, 1, 1, &remap), GX::GetLayerAtlas(0));
    EXPECT_FLOAT_EQ(remap.m_fUOffset, 20.5f / 1024.0f);
    EXPECT_FLOAT_EQ(remap.m_fVOffset, 20.5f / 1024.0f);
    EXPECT_FLOAT_EQ(remap.m_fUScale, 16.0f / 1024.0f);
    // Slot 2601 is the second atlas's first square.
    const int32_t nCol = 2601 % 52, nRow = 2601 / 52;
    EXPECT_EQ(GX::GetLayerMaskSlot(nCol, nRow, 1), 2601);
    EXPECT_EQ(GX::GetLayerMaskRemap(nCol, nRow, 1, &remap), GX::GetLayerAtlas(1));
    EXPECT_FLOAT_EQ(remap.m_fUOffset, 0.5f / 1024.0f);
    // The base layer has neither masks nor slots.
    EXPECT_FALSE(GX::HasLayerMask(0, 0, 0));
    EXPECT_EQ(GX::GetLayerMaskSlot(0, 0, 0), -1);
}

TEST_F(TerrainLayersTest, RebuildingWritesTheMaskBlocksIntoTheSlot)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    TypedTerrain terrain(33, 33);
    terrain.Fill(17, 17, 32, 32, 1);
    GX::CreateLayerMasks(terrain.Get(), 2);
    GX::RebuildLayersInBox(TAV::Box({0, 0, TAV::nInvalidZ}, {9600, 9600, TAV::nInvalidZ}));
    ASSERT_TRUE(GX::HasLayerMask(1, 1, 1));
    EXPECT_FALSE(GX::HasLayerMask(0, 0, 1));
    const std::vector<std::string> updates = m_Device.CallsTo("UpdateTexture");
    ASSERT_EQ(updates.size(), 1u);
    // Patch (1, 1) took the first slot: 20 x 20 texels at the atlas's corner.
    EXPECT_NE(updates[0].find("0, 0, 0, 0, 20, 20"), std::string::npos) << updates[0];
    // A type change clears the mask where the type went.
    terrain.Fill(17, 17, 32, 32, 0);
    GX::RebuildPatchLayers(1, 1);
    EXPECT_FALSE(GX::HasLayerMask(1, 1, 1));
}

TEST_F(TerrainLayersTest, PoolHolds121BuffersPerClassAndListsReachItThroughTheQueue)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    TypedTerrain terrain(33, 33);
    terrain.T(5, 7) = 1;
    terrain.Fill(17, 17, 32, 32, 1);
    GX::CreateLayerMasks(terrain.Get(), 2);
    GX::RebuildPatchLayers(1, 1);
    EXPECT_EQ(GX::GetLayerMaskState().m_nPoolPerClass, 121);
    const std::vector<std::string> buffers = m_Device.CallsTo("CreateIndexBuffer");
    ASSERT_EQ(buffers.size(), 7u * 121u);
    const int32_t aCapacity[7] = {153, 245, 368, 522, 721, 952, 1228};
    for (int32_t c = 0; c < 7; ++c)
        EXPECT_EQ(buffers[size_t(c * 121)], "CreateIndexBuffer(" + std::to_string(aCapacity[c] * 2) + ", 1)");

    GX::BuildNearLayerIndices(10.0f, 10.0f);
    // Nothing is usable before the upload.
    EXPECT_FALSE(GX::GetLayerIndices(0, 0, 1, nullptr, nullptr));
    GX::UploadLayerIndices();
    int32_t hBuffer = -1, nCount = 0;
    ASSERT_TRUE(GX::GetLayerIndices(0, 0, 1, &hBuffer, &nCount));
    EXPECT_EQ(nCount, 24);
    EXPECT_EQ(hBuffer, GX::GetLayerIndexSlot(0).m_hBuffer) << "the smallest class's first buffer";
    // The patch all of sand has a mask but no list: the splat pass draws its strip.
    EXPECT_TRUE(GX::HasLayerMask(1, 1, 1));
    EXPECT_FALSE(GX::GetLayerIndices(1, 1, 1, nullptr, nullptr));
    // Rebuilding the patch drops its list.
    GX::RebuildPatchLayers(0, 0);
    EXPECT_FALSE(GX::GetLayerIndices(0, 0, 1, nullptr, nullptr));
    EXPECT_EQ(GX::FormatLayerIndexStats(10.0f, 10.0f),
              "0.000 Mb in 0 IBs  153:0/0/121  245:0/0/121  368:0/0/121  522:0/0/121  721:0/0/121  952:0/0/121  "
              "1228:0/0/121");
}

TEST_F(TerrainLayersTest, NoListsAreBuiltWithoutABlendDistance)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    ScopedFloat end(GX::g_fBakedBlendEnd, 0.0f);
    TypedTerrain terrain(33, 33);
    terrain.T(5, 7) = 1;
    GX::CreateLayerMasks(terrain.Get(), 2);
    GX::BuildNearLayerIndices(10.0f, 10.0f);
    GX::UploadLayerIndices();
    EXPECT_FALSE(GX::GetLayerIndices(0, 0, 1, nullptr, nullptr));
}

TEST_F(TerrainLayersTest, StatisticsCountUsedAndNearSlots)
{
    ScopedTerrainTypes types({{"Grass", "g"}, {"Sand", "s"}});
    TypedTerrain terrain(33, 33);
    terrain.T(5, 7) = 1;
    GX::CreateLayerMasks(terrain.Get(), 2);
    GX::BuildNearLayerIndices(10.0f, 10.0f);
    GX::UploadLayerIndices();
    const std::string s = GX::FormatLayerIndexStats(10.0f, 10.0f);
    EXPECT_EQ(s.substr(0, 20), "0.000 Mb in 1 IBs  1") << s;
    EXPECT_NE(s.find("153:1/1/121"), std::string::npos) << s;
    EXPECT_NE(GX::FormatLayerIndexStats(10000.0f, 10000.0f).find("153:0/1/121"), std::string::npos);
}

TEST(TerrainLayerText, ByteSizesSwitchUnitsAtTheKilobyteAndMegabyte)
{
    struct Case {
        int64_t m_nBytes;
        const char* m_szText;
    };
    for (const Case& c : {Case{0, "0"}, Case{1023, "1023"}, Case{1024, "1.00 Kb"}, Case{1536, "1.50 Kb"},
                          Case{0xFFFFF, "1024.00 Kb"}, Case{0x100000, "1.00 Mb"}, Case{3 << 20, "3.00 Mb"}})
        EXPECT_EQ(GX::FormatByteSize(c.m_nBytes), c.m_szText) << c.m_nBytes;
}

}  // namespace
