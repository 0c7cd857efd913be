// Tests of terrain baking: the box-filtered levels, the DXT1 fits during and after an editor stroke and the stroke's commit, the whole-map event, and "baked.dds" as written, read back and kept whole on failure.
#include "Gx/Terrain/gxTerrainBaking.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Gx/Assets/gxImage.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Terrain/gxTerrainRenderer.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/Terrain/TerrainLua.h"
#include "TerrainTypesFixture.h"
#include "support/AssetFolderFixture.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::ScopedTerrainTypes;
using TEST::TypedTerrain;

TEST(TerrainBakingLevels, EachChannelIsTheRoundedMeanOfItsFourTexels)
{
    // 4 x 2 texels into 2 x 1: channels averaged with rounding, the top byte dropped.
    const uint32_t aFiner[8] = {0xFF000000, 0xFF010203, 0xFF102030, 0xFFFFFFFF,
                                0xFF000001, 0xFF010203, 0xFF203040, 0xFFFFFFFF};
    uint32_t aCoarser[2] = {0xDEADBEEF, 0xDEADBEEF};
    GX::BuildBakedLevel(aFiner, 4, aCoarser, 2, 0, 2, 0, 1);
    EXPECT_EQ(aCoarser[0], 0x00010102u);  // (0 + 1 + 0 + 1 + 2) >> 2, ... , (0 + 3 + 1 + 3 + 2) >> 2
    EXPECT_EQ(aCoarser[1], 0x008C949Cu);  // (0x10 + 0xFF + 0x20 + 0xFF + 2) >> 2 = 0x8C, ...
}

TEST(TerrainBakingFile, HeaderNamesADxt1TextureOfTenLevels)
{
    EXPECT_EQ(GX::BakedDdsSize(), 2796328);
    uint8_t aHeader[128];
    GX::WriteBakedDdsHeader(aHeader);
    auto u32 = [&aHeader](int nAt) {
        uint32_t v;
        std::memcpy(&v, aHeader + nAt, 4);
        return v;
    };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aHeader), 4), "DDS ");
    EXPECT_EQ(u32(4), 124u);
    EXPECT_EQ(u32(8), 0x21007u);
    EXPECT_EQ(u32(12), 2048u);
    EXPECT_EQ(u32(16), 2048u);
    EXPECT_EQ(u32(28), 10u);
    EXPECT_EQ(u32(76), 32u);
    EXPECT_EQ(u32(80), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aHeader + 84), 4), "DXT1");
    EXPECT_EQ(u32(108), 0x401008u);
}

TEST(TerrainBakingFile, EditorStrokeFlagIsSharedAcrossThreads)
{
    GX::SetTerrainEditorStroke(true);
    bool bSeen = false;
    std::thread([&bSeen] { bSeen = GX::IsTerrainEditorStroke(); }).join();
    EXPECT_TRUE(bSeen);
    GX::SetTerrainEditorStroke(false);
    EXPECT_FALSE(GX::IsTerrainEditorStroke());
}

TEST::FakeShaderProgram* BakeProgram(TAV::StrID, const GX::ShaderKey&)
{
    std::vector<std::pair<std::string, int32_t>> params;
    for (const char* sz : GX::BakingShaderData::s_aNames)
        params.emplace_back(sz, 1);
    for (const char* sz : GX::TeShaderData::s_aNames)
        params.emplace_back(sz, 1);
    return new TEST::FakeShaderProgram(params);
}

// A 4 x 4 patch map (192 m) with a renderer and its baker over a recording device whose "baked"
// target the test fills with a pattern before each bake (the device draws nothing).
class TerrainBakingTest : public TEST::FolderFSFixture {
protected:
    void SetUp() override
    {
        TEST::FolderFSFixture::SetUp();
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        m_pRenderer = std::make_unique<GX::TerrainRenderer>(m_Terrain.Get(), nullptr);
        m_pRenderer->PrepareBaking();
        m_pBaker = m_pRenderer->GetBaker();
        m_pBaker->SetSaveFolder("map");
        m_hTarget = m_Device.FindRenderTarget("baked");
    }
    void TearDown() override
    {
        m_pRenderer->ReleaseBaking();
        m_pRenderer.reset();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
        GX::SetTerrainEditorStroke(false);
        GX::g_bSaveBakedTerrainTexture = 0;
        TEST::FolderFSFixture::TearDown();
    }
    // Fills the bake target with texels that vary inside every block.
    void FillTarget(uint32_t uSeed)
    {
        std::vector<uint32_t> texels(256 * 256);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = 0xFF000000u | uint32_t((i * 2654435761u + uSeed) >> 8 & 0xFFFFFF);
        m_Device.UpdateTexture(m_hTarget, 0, 0, 0, 0, 256, 256, 256 * 4, texels.data());
    }
    // Fills the bake target with two colours in each block, every block its own pair: a block
    // out of place still shows, and the cluster fit of a whole map's blocks (libsquish's cost
    // grows with the colours in a block) takes a small part of the time sixteen colours take.
    void FillTargetTwoTone(uint32_t uSeed)
    {
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t uBlock = (y / 4) * 64 + x / 4;
                const uint32_t uBase = (uBlock * 2654435761u + uSeed) >> 8 & 0xFFFFFF;
                texels[y * 256 + x] = 0xFF000000u | ((x ^ y) & 1 ? uBase ^ 0x804020u : uBase);
            }
        m_Device.UpdateTexture(m_hTarget, 0, 0, 0, 0, 256, 256, 256 * 4, texels.data());
    }
    // The baked texture's blocks of level l over the texel rectangle.
    std::vector<uint8_t> BakedBlocks(int32_t l, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<uint8_t> out(size_t(w) * size_t(h) / 2);
        m_Device.ReadTexture(m_pBaker->GetBakedTexture(), l, 0, x, y, w, h, w / 2, out.data());
        return out;
    }
    // libsquish's blocks of the same rectangle of a level buffer.
    std::vector<uint8_t> SquishBlocks(int32_t l, int32_t x, int32_t y, int32_t w, int32_t h, int nFit)
    {
        const std::vector<uint32_t>& level = m_pBaker->GetLevel(l);
        const int32_t nSide = 2048 >> l;
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const uint32_t v = level[size_t(y + j) * size_t(nSide) + size_t(x + i)];
                uint8_t* p = &rgba[(size_t(j) * size_t(w) + size_t(i)) * 4];
                p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = 255;
            }
        std::vector<uint8_t> out(size_t(w) * size_t(h) / 2);
        squish::CompressImage(rgba.data(), w, h, out.data(), squish::kDxt1 | nFit);
        return out;
    }
    TAV::Box Box2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        return TAV::Box({x0, y0, TAV::nInvalidZ}, {x1, y1, TAV::nInvalidZ});
    }
    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache{&BakeProgram};
    ScopedTerrainTypes m_Types{{{"Grass", "g"}, {"Sand", "s"}}};
    TypedTerrain m_Terrain{65, 65};
    std::unique_ptr<GX::TerrainRenderer> m_pRenderer;
    GX::TerrainBaker* m_pBaker = nullptr;
    int32_t m_hTarget = -1;
};

TEST_F(TerrainBakingTest, StrokesBakeWithRangeFitAndTheirEndWithClusterFit)
{
    ASSERT_NE(m_hTarget, -1);
    EXPECT_EQ(m_pBaker->GetBakedTexture(), -1) << "nothing to draw before the first bake";
    // During a stroke: a small box, baked at once with the fast fit and remembered.
    GX::SetTerrainEditorStroke(true);
    FillTarget(1);
    m_pBaker->BakeArea(Box2D(100, 100, 200, 200));
    ASSERT_NE(m_pBaker->GetBakedTexture(), -1);
    EXPECT_FALSE(m_pBaker->GetPendingBox().IsEmpty());
    // 2048 texels over 19200 units: the box covers texels 10 .. 22, blocks 8 .. 24.
    EXPECT_EQ(BakedBlocks(0, 8, 8, 16, 16), SquishBlocks(0, 8, 8, 16, 16, squish::kColourRangeFit));
    EXPECT_EQ(BakedBlocks(1, 4, 4, 8, 8), SquishBlocks(1, 4, 4, 8, 8, squish::kColourRangeFit));
    // Another change of the stroke widens the area.
    m_pBaker->BakeArea(Box2D(300, 150, 400, 250));
    EXPECT_EQ(m_pBaker->GetPendingBox(), Box2D(100, 100, 400, 250));
    // The stroke ends: the area, one unit wider, comes back as a type change and is baked properly.
    GX::SetTerrainEditorStroke(false);
    m_pRenderer->CommitStrokeRegion();
    EXPECT_TRUE(m_pBaker->GetPendingBox().IsEmpty());
    const TAV::Box changed = m_Terrain->TakeTypeDirtyBox();
    EXPECT_EQ(changed, Box2D(99, 99, 401, 251));
    m_pRenderer->CommitStrokeRegion();
    EXPECT_TRUE(m_Terrain->TakeTypeDirtyBox().IsEmpty()) << "nothing left to commit";
    FillTarget(2);
    m_pBaker->BakeArea(changed);
    EXPECT_TRUE(m_pBaker->GetPendingBox().IsEmpty());
    EXPECT_EQ(BakedBlocks(0, 8, 8, 16, 16), SquishBlocks(0, 8, 8, 16, 16, squish::kColourClusterFit));
    // Level l is the box filter of level l - 1.
    const std::vector<uint32_t>& l0 = m_pBaker->GetLevel(0);
    const std::vector<uint32_t>& l1 = m_pBaker->GetLevel(1);
    uint32_t uExpected = 0;
    for (int s = 0; s < 24; s += 8)
        uExpected |= (((l0[10 * 2048 + 10] >> s & 0xFF) + (l0[10 * 2048 + 11] >> s & 0xFF) +
                       (l0[11 * 2048 + 10] >> s & 0xFF) + (l0[11 * 2048 + 11] >> s & 0xFF) + 2) >> 2) << s;
    EXPECT_EQ(l1[5 * 1024 + 5], uExpected);
}

TEST_F(TerrainBakingTest, OnlyTheWholeMapPassedInPostsTheReadyEvent)
{
    const TAV::Box whole = Box2D(0, 0, 19200, 19200);
    m_pBaker->BakeArea(whole);
    EXPECT_EQ(m_pBaker->GetReadyEvents(), 1);
    m_pBaker->BakeArea(whole);
    EXPECT_EQ(m_pBaker->GetReadyEvents(), 2) << "once per call";
    // A stroke's pending whole map merged into a small box still posts nothing.
    GX::SetTerrainEditorStroke(true);
    m_pBaker->BakeArea(Box2D(0, 0, 19200, 100));
    GX::SetTerrainEditorStroke(false);
    m_pBaker->BakeArea(Box2D(0, 0, 10, 10));
    EXPECT_EQ(m_pBaker->GetReadyEvents(), 2);
    // An empty box bakes nothing.
    m_Device.ClearCalls();
    m_pBaker->BakeArea(Box2D(50, 50, 50, 50));
    EXPECT_TRUE(m_Device.CallsTo("ReadTexture").empty());
}

TEST_F(TerrainBakingTest, SavedFileIsADdsOfTheBakedLevels)
{
    FillTargetTwoTone(3);
    m_pBaker->BakeArea(Box2D(0, 0, 19200, 19200));
    // Nothing without a request.
    m_pBaker->SaveBakedTexture();
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Root() + "map/baked.dds"));
    std::filesystem::create_directories(m_Dir.Root() + "map");
    GX::g_bSaveBakedTerrainTexture = 1;
    m_pBaker->SaveBakedTexture();
    EXPECT_EQ(GX::g_bSaveBakedTerrainTexture.load(), 0);
    std::ifstream in(m_Dir.Root() + "map/baked.dds", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 2796328u);
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Root() + "map/baked.dds.tmp"));
    GX::ImageDesc desc;
    ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, desc), nullptr);
    EXPECT_EQ(desc.m_nWidth, 2048);
    EXPECT_EQ(desc.m_nFormat, GX::kFormatDXT1);
    EXPECT_EQ(desc.m_nMipCount, 10);
    // The first blocks are the baked texture's.
    const std::vector<uint8_t> blocks = BakedBlocks(0, 0, 0, 8, 4);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), file.begin() + 128));
}

TEST_F(TerrainBakingTest, FailedOpenKeepsTheRequestAndTheOldFile)
{
    m_pBaker->BakeArea(Box2D(0, 0, 19200, 19200));
    // No map folder: the open fails, the request stays for the next frame.
    GX::g_bSaveBakedTerrainTexture = 1;
    m_pBaker->SaveBakedTexture();
    EXPECT_EQ(GX::g_bSaveBakedTerrainTexture.load(), 1);
    // An old file stays whole while its replacement cannot be written.
    std::filesystem::create_directories(m_Dir.Root() + "map");
    std::ofstream(m_Dir.Root() + "map/baked.dds") << "old";
    std::filesystem::create_directories(m_Dir.Root() + "map/baked.dds.tmp");
    m_pBaker->SaveBakedTexture();
    std::ifstream in(m_Dir.Root() + "map/baked.dds");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old");
    std::filesystem::remove(m_Dir.Root() + "map/baked.dds.tmp");
    m_pBaker->SaveBakedTexture();
    EXPECT_EQ(std::filesystem::file_size(m_Dir.Root() + "map/baked.dds"), 2796328u);
    EXPECT_EQ(GX::g_bSaveBakedTerrainTexture.load(), 0);
}

}  // namespace
