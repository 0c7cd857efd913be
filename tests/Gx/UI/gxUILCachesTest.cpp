// Tests of the interface layer's image and text caches: entries from file headers and font measures, their keys, and placement in the atlas.
#include "Gx/UI/gxUILCaches.h"

#include <algorithm>

#include "Gx/UI/gxAtlasPacker.h"

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILayer.h"
#include "Gx/UI/gxUIL_Local.h"
#include "support/FontFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// A top-down 32-bit TGA of w x h grey pixels.
std::string CacheTga(uint16_t w, uint16_t h)
{
    std::string out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 32, 0x28};
    out.append(size_t(w) * h * 4, char(0x80));
    return out;
}

// A DDS header of a w x h DXT1 image followed by its blocks, all zero.
std::string CacheDxt1(uint32_t w, uint32_t h)
{
    std::string out = "DDS ";
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    header[2] = h;
    header[3] = w;
    header[4] = ((w + 3) / 4) * ((h + 3) / 4) * 8;
    header[18] = 32;      // pixel format size
    header[19] = 0x4;     // four-cc
    header[20] = 0x31545844;  // "DXT1"
    header[26] = 0x1000;  // texture caps
    out.append(reinterpret_cast<const char*>(header), sizeof(header));
    out.append(header[4], '\0');
    return out;
}

class UILCachesTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        TEST::FontFolderFixture::SetUp();
        InstallSampleFonts();
        GX::RegisterFonts();
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        GX::UILInit();
    }
    void TearDown() override
    {
        GX::UILShutdown();
        GX::g_pRenderDevice = nullptr;
        TEST::FontFolderFixture::TearDown();
    }
    TEST::RecordingRenderDevice m_Device{1024, 768};
};

TEST_F(UILCachesTest, ImageEntriesComeFromTheFileHeader)
{
    m_Dir.WriteFile("UI/small.tga", CacheTga(24, 10));
    m_Dir.WriteFile("UI/block.dds", CacheDxt1(16, 8));
    m_Dir.WriteFile("UI/broken.tga", "no image");
    const int32_t n = GX::UILGetImageEntry("UI/small.tga");
    ASSERT_GE(n, 0);
    EXPECT_EQ(GX::UILGetImageEntry("UI/small.tga"), n);
    const GX::UILImageEntry& e = GX::UILImageEntries()[size_t(n)];
    EXPECT_EQ(e.width, 24);
    EXPECT_EQ(e.height, 10);
    EXPECT_EQ(e.area, 240);
    EXPECT_EQ(e.atlasNode, -1);
    EXPECT_EQ(e.ownTexture, -1);
    EXPECT_FALSE(e.fileData.empty());
    EXPECT_EQ(GX::UILMeasureImage("UI/block.dds"), TAV::Point(16, 8, INT_MAX));
    for (const char* szName : {"UI/broken.tga", "UI/missing.tga", ""})
        EXPECT_EQ(GX::UILMeasureImage(szName), TAV::Point(0, 0, INT_MAX)) << szName;
    EXPECT_EQ(GX::UILGetImageEntry(nullptr), -1);
    EXPECT_EQ(GX::UILImageEntries().size(), 2u);

    // ReloadTexture lays the images out again only for a cached name.
    EXPECT_FALSE(GX::UILReloadTexture("UI/missing.tga"));
    EXPECT_TRUE(GX::UILReloadTexture("UI/small.tga"));
}

TEST_F(UILCachesTest, UnloadPurgesAtTheNextRecordAndRefetchRekeys)
{
    m_Dir.WriteFile("UI/a.tga", CacheTga(8, 4));
    m_Dir.WriteFile("UI/b.tga", CacheTga(1500, 6));
    m_Dir.WriteFile("UI/c.tga", CacheTga(30, 20));
    const int32_t nA = GX::UILGetImageEntry("UI/a.tga"), nB = GX::UILGetImageEntry("UI/b.tga");
    ASSERT_GE(nA, 0);
    ASSERT_GE(nB, 0);
    ASSERT_TRUE(GX::UILPlaceImageEntry(nB, false));
    const int32_t hOwn = GX::UILImageEntries()[size_t(nB)].ownTexture;
    ASSERT_GE(hOwn, 0);

    // Refetch: the entry takes the new file's size and name; the old name is gone.
    EXPECT_FALSE(GX::UILRefetchImage("UI/missing.tga", "UI/c.tga"));
    ASSERT_TRUE(GX::UILRefetchImage("UI/a.tga", "UI/c.tga"));
    EXPECT_EQ(GX::UILImageEntries()[size_t(nA)].width, 30);
    EXPECT_EQ(GX::UILImageEntries()[size_t(nA)].area, 600);
    EXPECT_EQ(GX::UILGetImageEntry("UI/c.tga"), nA);
    ASSERT_TRUE(GX::UILRefetchImage("UI/c.tga", "UI/gone.tga"));
    EXPECT_EQ(GX::UILMeasureImage("UI/gone.tga"), TAV::Point(0, 0, INT_MAX));
    EXPECT_EQ(GX::UILImageEntries().size(), 2u);

    // Unload: the own texture is released by the next replay, the caches empty at the next record.
    GX::UILUnloadImage("UI/missing.tga");
    GX::UILUnloadImage("UI/b.tga");
    EXPECT_EQ(GX::UILImageEntries()[size_t(nB)].ownTexture, -1);
    EXPECT_TRUE(GX::UILImageEntries()[size_t(nB)].fileData.empty());
    EXPECT_EQ(GX::UILImageEntries().size(), 2u);
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_TRUE(GX::UILImageEntries().empty());
    EXPECT_EQ(GX::UILGetImageEntry("UI/b.tga"), 0);
    m_Device.ClearCalls();
    GX::UILRenderFrame();
    bool bReleased = false;
    for (const std::string& call : m_Device.CallsTo("ReleaseResource"))
        bReleased |= call == "ReleaseResource(" + std::to_string(hOwn) + ")";
    EXPECT_TRUE(bReleased);
}

TEST_F(UILCachesTest, ImagesLargerThanHalfTheAtlasGetTheirOwnTexture)
{
    m_Dir.WriteFile("UI/wide.tga", CacheTga(1025, 100));
    m_Dir.WriteFile("UI/fits.tga", CacheTga(1024, 100));
    const int32_t nWide = GX::UILGetImageEntry("UI/wide.tga"), nFits = GX::UILGetImageEntry("UI/fits.tga");
    ASSERT_GE(nWide, 0);
    ASSERT_GE(nFits, 0);
    EXPECT_TRUE(GX::UILPlaceImageEntry(nWide, false));
    EXPECT_TRUE(GX::UILPlaceImageEntry(nFits, false));
    const GX::UILImageEntry& wide = GX::UILImageEntries()[size_t(nWide)];
    const GX::UILImageEntry& fits = GX::UILImageEntries()[size_t(nFits)];
    EXPECT_EQ(wide.atlasNode, -1);
    EXPECT_GE(wide.ownTexture, 0);
    EXPECT_TRUE(wide.fileData.empty());
    ASSERT_GE(fits.atlasNode, 0);
    EXPECT_EQ(fits.ownTexture, -1);
    // One texel of padding right and below; the tag names the entry above INT_MAX.
    EXPECT_GT(GX::UILImageCacheUsage(), 0);
}

TEST_F(UILCachesTest, TextEntriesAreKeyedByTextFontAndEffect)
{
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    EXPECT_EQ(GX::UILTextKey("Hello", 3, GX::kUILTextPlain, 0, 0), "Hello_3");
    EXPECT_EQ(GX::UILTextKey("Hello", 3, GX::kUILTextOutline, 2, 2), "Hello_3_2_2_1");
    EXPECT_EQ(GX::UILTextKey("Hi", 0, GX::kUILTextRenderedShadow, -4, 0), "Hi_0_-4_0_3");

    const int32_t nPlain = GX::UILGetTextEntry("Hello", nFont, GX::kUILTextPlain, 0, 0);
    ASSERT_GE(nPlain, 0);
    EXPECT_EQ(GX::UILGetTextEntry("Hello", nFont, GX::kUILTextPlain, 0, 0), nPlain);
    const int32_t nOutline = GX::UILGetTextEntry("Hello", nFont, GX::kUILTextOutline, 2, 2);
    const int32_t nShadow = GX::UILGetTextEntry("Hello", nFont, GX::kUILTextRenderedShadow, -2, 3);
    ASSERT_GE(nOutline, 0);
    ASSERT_GE(nShadow, 0);
    EXPECT_NE(nOutline, nPlain);
    const std::vector<GX::UILTextEntry>& texts = GX::UILTextEntries();
    const GX::UILTextEntry& plain = texts[size_t(nPlain)];
    EXPECT_GT(plain.width, 0);
    EXPECT_GT(plain.height, 0);
    EXPECT_EQ(texts[size_t(nOutline)].width, plain.width + 4);
    EXPECT_EQ(texts[size_t(nOutline)].height, plain.height + 4);
    EXPECT_EQ(texts[size_t(nShadow)].width, plain.width + 2);
    EXPECT_EQ(texts[size_t(nShadow)].height, plain.height + 3);
    EXPECT_EQ(GX::UILGetTextEntry("", nFont, GX::kUILTextPlain, 0, 0), -1);
    EXPECT_EQ(GX::UILGetTextEntry("Hello", 999, GX::kUILTextPlain, 0, 0), -1);
    EXPECT_EQ(texts.size(), 3u);
}

TEST_F(UILCachesTest, WideRunsAreSlicedAndOverlongOnesCut)
{
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    const int32_t n = GX::UILGetTextEntry("a", nFont, GX::kUILTextPlain, 0, 0);
    ASSERT_GE(n, 0);
    const struct {
        int32_t width;
        std::vector<int32_t> nodeWidths;
    } cases[] = {
        {1152, {1153}},
        {3000, {1153, 1153, 697}},
        {1153, {1153, 2}},
    };
    for (const auto& c : cases) {
        GX::UILTextEntry& e = GX::UILTextEntries()[size_t(n)];
        e.width = c.width;
        e.height = 20;
        ASSERT_TRUE(GX::UILPlaceTextEntry(n, false)) << c.width;
        std::vector<int32_t> widths;
        for (int32_t nNode : e.atlasNodes) {
            const TAV::Box r = GX::UILGetUIPacker()->GetRect(nNode);
            widths.push_back(r.max.x - r.min.x);
            EXPECT_EQ(r.max.y - r.min.y, 21);
            EXPECT_EQ(GX::UILGetUIPacker()->GetNode(nNode).tag, n);
        }
        EXPECT_EQ(widths, c.nodeWidths) << c.width;
        GX::UILGetUIPacker()->Reset();
    }

    // Wider than any texture: the bitmap stops at 16,384 px, the run keeps its width. Its fifteen
    // slices 100 px high cannot fit the atlas together, so only forcing places it, in its own
    // texture of the cut width.
    GX::UILTextEntry& e = GX::UILTextEntries()[size_t(n)];
    e.width = 40000;
    e.height = 100;
    EXPECT_FALSE(GX::UILPlaceTextEntry(n, false));
    EXPECT_TRUE(e.atlasNodes.empty());
    ASSERT_TRUE(GX::UILPlaceTextEntry(n, true));
    ASSERT_GE(e.ownTexture, 0);
    GX::TextureInfo info;
    m_Device.GetTextureInfo(e.ownTexture, &info);
    EXPECT_EQ(info.m_nWidth, GX::kUILMaxTextureSide);
    EXPECT_EQ(info.m_nHeight, 100);
    EXPECT_EQ(e.width, 40000);
}

}  // namespace

// A requested image stays listed while its read runs; the frame's poll drops it once the read is
// done or failed, or when the texture is not being read at all; a name is listed once.
TEST_F(UILCachesTest, RequestedImagesStayListedWhileTheirReadRuns)
{
    m_Dir.WriteFile("UI/a.dds", CacheDxt1(16, 16));
    m_Dir.WriteFile("UI/b.dds", CacheDxt1(8, 8));
    GX::TextureManager manager(false);
    GX::TextureManager* pOld = GX::g_pTextureManager;
    GX::g_pTextureManager = &manager;
    const auto& list = GX::GetUILState().m_RequestedImages;
    const auto listed = [&](const char* szName) {
        return std::count_if(list.begin(), list.end(), [&](const auto& r) { return r.first == szName; });
    };
    GX::UILRequestImage(nullptr);
    GX::UILRequestImage("");
    EXPECT_TRUE(list.empty());
    GX::UILRequestImage("UI/a.dds");
    GX::UILRequestImage("UI/a.dds");
    GX::UILRequestImage("UI/b.dds");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(listed("UI/a.dds"), 1);
    const GX::TextureId nA = manager.GetTexture("UI/a.dds", GX::kResidencyAsync);
    const GX::TextureId nB = manager.GetTexture("UI/b.dds", GX::kResidencyAsync);
    ASSERT_GE(nA, 0);
    EXPECT_EQ(list[0].second, nA);
    // b keeps reading throughout; a goes through each state and is requested again after a drop.
    manager.Table().Record(nB).m_uLoadState = GX::kLoadReading;
    const struct {
        uint8_t uState;
        bool bKept;
    } steps[] = {{GX::kLoadReading, true}, {GX::kLoadReading, true}, {GX::kLoadDone, false},
                 {GX::kLoadFailed, false}, {GX::kLoadNone, false}};
    for (const auto& step : steps) {
        GX::UILRequestImage("UI/a.dds");
        manager.Table().Record(nA).m_uLoadState = step.uState;
        GX::UILPollRequestedImages();
        EXPECT_EQ(listed("UI/a.dds"), step.bKept ? 1 : 0) << int(step.uState);
        EXPECT_EQ(listed("UI/b.dds"), 1) << int(step.uState);
    }
    // Without a texture manager nothing is requested and the poll empties the list.
    GX::g_pTextureManager = nullptr;
    GX::UILRequestImage("UI/a.dds");
    EXPECT_EQ(listed("UI/a.dds"), 0);
    GX::UILPollRequestedImages();
    EXPECT_TRUE(list.empty());
    GX::g_pTextureManager = pOld;
}
