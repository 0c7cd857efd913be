// Tests of the interface caches' render-thread update: the first build's page, image uploads by format clamped to their nodes, the repack onto the other page, and the text bitmaps with their effects.
#include "Gx/UI/gxUILCaches.h"

#include <squish.h>

#include <algorithm>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxAtlasPacker.h"
#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUILFrame.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILayer.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/FontFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// A top-down 32-bit TGA of w x h pixels of one BGRA value.
std::string UpdateTga(uint16_t w, uint16_t h, uint32_t uBgra)
{
    std::string out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 32, 0x28};
    for (size_t i = 0; i < size_t(w) * h; ++i)
        out.append(reinterpret_cast<const char*>(&uBgra), 4);
    return out;
}

// A DDS of a w x h DXT1 image with the given blocks.
std::string UpdateDxt1(uint32_t w, uint32_t h, const std::vector<uint8_t>& blocks)
{
    std::string out = "DDS ";
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    header[2] = h;
    header[3] = w;
    header[4] = uint32_t(blocks.size());
    header[18] = 32;
    header[19] = 0x4;
    header[20] = 0x31545844;  // "DXT1"
    header[26] = 0x1000;
    out.append(reinterpret_cast<const char*>(header), sizeof(header));
    out.append(blocks.begin(), blocks.end());
    return out;
}

class UILCacheUpdateTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        TEST::FontFolderFixture::SetUp();
        InstallSampleFonts();
        GX::RegisterFonts();
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
    }
    void TearDown() override
    {
        GX::UILShutdown();
        GX::g_nUiTextureWidth.m_nValue = 2048;
        GX::g_nUiTextureHeight.m_nValue = 1024;
        GX::g_pRenderDevice = nullptr;
        TEST::FontFolderFixture::TearDown();
    }
    void Start(int32_t nAtlasWidth, int32_t nAtlasHeight)
    {
        GX::g_nUiTextureWidth.m_nValue = nAtlasWidth;
        GX::g_nUiTextureHeight.m_nValue = nAtlasHeight;
        GX::UILInit();
    }
    // One recorded frame drawing each image with a source box (the image-cache path), replayed.
    void DrawFrame(const std::vector<std::string>& names)
    {
        GX::UILSetSecondTexture(nullptr, TAV::Box(), true, true, 0.0f, nullptr);
        {
            std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
            // Record straight into a fresh list, as a renderer would.
            GX::UILInvalidate();
            GX::UILRecordFrame();
            for (const std::string& name : names)
                GX::UILDrawImage(TAV::Box(TAV::Point(0, 0), TAV::Point(10, 10)), name.c_str(),
                                 TAV::Box(TAV::Point(0, 0), TAV::Point(1, 1)), 0xFFFFFFFFu, 0, 0.0f, nullptr, false);
        }
        GX::UILRenderFrame();
    }
    // One recorded frame drawing each word at the origin in the font, replayed.
    void DrawWords(int32_t nFont, const std::vector<const char*>& words)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
            GX::UILInvalidate();
            GX::UILRecordFrame();
            for (const char* szWord : words)
                GX::UILDrawText(szWord, TAV::Point(0, 0), nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        }
        GX::UILRenderFrame();
    }
    std::vector<uint32_t> Texels(int32_t hPage, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEFu);
        m_Device.ReadTexture(hPage, 0, 0, x, y, w, h, w * 4, out.data());
        return out;
    }
    TEST::RecordingRenderDevice m_Device{1024, 768};
};

TEST_F(UILCacheUpdateTest, FirstBuildClearsThePageWithTheWhiteBlockReserved)
{
    Start(512, 256);
    DrawFrame({});
    GX::AtlasPacker* pPacker = GX::UILGetUIPacker();
    ASSERT_NE(pPacker, nullptr);
    ASSERT_FALSE(pPacker->Nodes().empty());
    EXPECT_EQ(pPacker->GetNode(0).tag, GX::AtlasPacker::kReservedTag);
    EXPECT_EQ(pPacker->GetRect(0), TAV::Box(TAV::Point(0, 0), TAV::Point(3, 3)));
    // Two tiles of 256, the bottom-right one first; the white texels at the top-left.
    const std::vector<std::string> uploads = m_Device.CallsTo("UpdateTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0].find(", 256, 0, 256, 256,"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[1].find(", 0, 0, 256, 256,"), std::string::npos) << uploads[1];
    // Nothing changes: the next rebuild leaves the page alone.
    m_Device.ClearCalls();
    GX::UILRequestRebuild();
    GX::UILRenderFrame();
    EXPECT_TRUE(m_Device.CallsTo("UpdateTexture").empty());
}

TEST_F(UILCacheUpdateTest, UploadsDecodeByFormatIntoTheNodeAndNeverPastIt)
{
    Start(512, 256);
    // Two DXT1 blocks with different end points and indices.
    const std::vector<uint8_t> blocks = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x1B, 0xE4,
                                         0xE0, 0x07, 0x00, 0x00, 0x55, 0xAA, 0x00, 0xFF};
    m_Dir.WriteFile("UI/blocks.dds", UpdateDxt1(8, 4, blocks));
    m_Dir.WriteFile("UI/grows.tga", UpdateTga(4, 4, 0xFF102030u));
    ASSERT_EQ(GX::UILGetImageEntry("UI/grows.tga"), 0);
    // The file grows after its entry was made and is read again for the upload: what is written
    // stays inside the 4 x 4 node.
    m_Dir.WriteFile("UI/grows.tga", UpdateTga(64, 64, 0xFF102030u));
    GX::UILImageEntries()[0].fileData.clear();
    DrawFrame({"UI/grows.tga", "UI/blocks.dds"});

    const std::vector<GX::UILImageEntry>& images = GX::UILImageEntries();
    ASSERT_EQ(images.size(), 2u);
    GX::AtlasPacker* pPacker = GX::UILGetUIPacker();
    int32_t hPage = -1;
    for (const std::string& call : m_Device.CallsTo("LockTexture"))
        hPage = std::stoi(call.substr(call.find('(') + 1));
    ASSERT_GE(hPage, 0);
    for (const GX::UILImageEntry& e : images) {
        ASSERT_GE(e.atlasNode, 0) << e.name;
        EXPECT_TRUE(e.fileData.empty()) << e.name;
    }
    const TAV::Point dxt = pPacker->GetPos(images[1].atlasNode);
    uint8_t rgba[2][16 * 4];
    squish::Decompress(rgba[0], blocks.data(), squish::kDxt1);
    squish::Decompress(rgba[1], blocks.data() + 8, squish::kDxt1);
    const std::vector<uint32_t> texels = Texels(hPage, dxt.x, dxt.y, 8, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* p = &rgba[x / 4][(y * 4 + x % 4) * 4];
            const uint32_t uExpected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            EXPECT_EQ(texels[size_t(y) * 8 + size_t(x)], uExpected) << x << ", " << y;
        }

    const TAV::Point grows = pPacker->GetPos(images[0].atlasNode);
    const std::vector<uint32_t> around = Texels(hPage, grows.x, grows.y, 5, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(around[size_t(y) * 5 + size_t(x)], x < 4 && y < 4 ? 0xFF102030u : 0u) << x << ", " << y;
}

TEST_F(UILCacheUpdateTest, AFullAtlasRepacksOntoTheOtherPageKeepingWhatTheFrameUses)
{
    // A 64 x 64 atlas holds two 30 x 30 images beside the white block, not three.
    Start(64, 64);
    for (const char* szName : {"UI/a.tga", "UI/b.tga", "UI/c.tga"})
        m_Dir.WriteFile(szName, UpdateTga(30, 30, 0xFF00FF00u));
    DrawFrame({"UI/a.tga"});
    DrawFrame({"UI/a.tga", "UI/b.tga"});
    ASSERT_EQ(GX::UILImageEntries().size(), 2u);
    ASSERT_GE(GX::UILImageEntries()[1].atlasNode, 0);
    const TAV::Box oldB = GX::UILGetUIPacker()->GetRect(GX::UILImageEntries()[1].atlasNode);
    m_Device.ClearCalls();

    DrawFrame({"UI/b.tga", "UI/c.tga"});
    // "a" is gone, "b" and "c" renumbered in order; the items follow.
    const std::vector<GX::UILImageEntry>& images = GX::UILImageEntries();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].name, "UI/b.tga");
    EXPECT_EQ(images[1].name, "UI/c.tga");
    EXPECT_EQ(GX::UILMeasureImage("UI/c.tga"), TAV::Point(30, 30, INT_MAX));
    std::vector<int32_t> itemEntries;
    for (const GX::UILDrawItem& item : GX::UILItems())
        if (item.type == GX::kUILImage)
            itemEntries.push_back(item.entry);
    EXPECT_EQ(itemEntries, (std::vector<int32_t>{0, 1}));
    // "b" is copied from its old place on the previous page; "c" comes from its file.
    const std::vector<std::string> blits = m_Device.CallsTo("Blit");
    ASSERT_EQ(blits.size(), 1u);
    const TAV::Point newB = GX::UILGetUIPacker()->GetPos(images[0].atlasNode);
    const std::string sExpect = std::to_string(newB.x) + ", " + std::to_string(newB.y) + ", 30, 30, ";
    EXPECT_NE(blits[0].find(sExpect), std::string::npos) << blits[0];
    const std::string sFrom = ", " + std::to_string(oldB.min.x) + ", " + std::to_string(oldB.min.y) + ", 30, 30, 0)";
    EXPECT_NE(blits[0].find(sFrom), std::string::npos) << blits[0];
    EXPECT_EQ(GX::UILGetUIPacker()->GetNode(0).tag, GX::AtlasPacker::kReservedTag);
}

TEST_F(UILCacheUpdateTest, OutlinesDilateAndRenderedShadowsExtrudeWithoutTheText)
{
    Start(512, 256);
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    const int32_t nPlain = GX::UILGetTextEntry("I", nFont, GX::kUILTextPlain, 0, 0);
    const int32_t nOutline = GX::UILGetTextEntry("I", nFont, GX::kUILTextOutline, 2, 2);
    const int32_t nShadow = GX::UILGetTextEntry("I", nFont, GX::kUILTextRenderedShadow, 2, 0);
    ASSERT_GE(nPlain, 0);
    ASSERT_GE(nOutline, 0);
    ASSERT_GE(nShadow, 0);
    std::vector<GX::UILTextEntry>& texts = GX::UILTextEntries();
    texts[size_t(nOutline)].size = 2;
    texts[size_t(nShadow)].size = 2;
    texts[size_t(nShadow)].directionX = 1;
    int32_t w = 0, h = 0, ow = 0, oh = 0, sw = 0, sh = 0;
    const std::vector<uint32_t> plain = GX::UILRenderTextBitmap(texts[size_t(nPlain)], w, h);
    const std::vector<uint32_t> outline = GX::UILRenderTextBitmap(texts[size_t(nOutline)], ow, oh);
    const std::vector<uint32_t> shadow = GX::UILRenderTextBitmap(texts[size_t(nShadow)], sw, sh);
    ASSERT_EQ(ow, w + 4);
    ASSERT_EQ(oh, h + 4);
    ASSERT_EQ(sw, w + 2);
    ASSERT_EQ(sh, h);
    int32_t nMinX = w, nInk = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = plain[size_t(y) * size_t(w) + size_t(x)];
            if (!v)
                continue;
            ++nInk;
            nMinX = std::min(nMinX, x);
            // Every inked pixel covers the 5 x 5 square about its place in the outline ...
            for (int32_t j = 0; j <= 4; ++j)
                for (int32_t i = 0; i <= 4; ++i)
                    EXPECT_GE(outline[size_t(y + j) * size_t(ow) + size_t(x + i)], v);
            // ... and the two pixels to its right in the shadow.
            EXPECT_GE(shadow[size_t(y) * size_t(sw) + size_t(x + 1)], v);
            EXPECT_GE(shadow[size_t(y) * size_t(sw) + size_t(x + 2)], v);
        }
    ASSERT_GT(nInk, 0);
    // The shadow alone: nothing where the text's first column is.
    for (int32_t y = 0; y < h; ++y)
        EXPECT_EQ(shadow[size_t(y) * size_t(sw) + size_t(nMinX)], 0u) << y;
}

TEST_F(UILCacheUpdateTest, TextRunsUploadTheirSlicesAndADeviceResetRebuildsAll)
{
    Start(2048, 1024);
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    auto frame = [&] {
        std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
        GX::UILInvalidate();
        GX::UILRecordFrame();
        GX::UILDrawText("Hello", TAV::Point(0, 0), nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    };
    frame();
    GX::UILRenderFrame();
    const int32_t n = GX::UILGetTextEntry("Hello", nFont, GX::kUILTextPlain, 0, 0);
    ASSERT_EQ(n, 0);
    const GX::UILTextEntry& e = GX::UILTextEntries()[size_t(n)];
    ASSERT_EQ(e.atlasNodes.size(), 1u);
    const GX::AtlasPacker::Node node = GX::UILGetUIPacker()->GetNode(e.atlasNodes[0]);
    bool bUploaded = false;
    for (const std::string& call : m_Device.CallsTo("UpdateTexture"))
        bUploaded |= call.find(", " + std::to_string(node.x) + ", " + std::to_string(node.y) + ", " +
                               std::to_string(e.width) + ", " + std::to_string(e.height) + ",") != std::string::npos;
    EXPECT_TRUE(bUploaded);

    // A reset device lost its pages: the next update lays everything out again.
    m_Device.ClearCalls();
    m_Device.Core().ResetLists().Notify();
    frame();
    GX::UILRenderFrame();
    EXPECT_EQ(GX::UILGetUIPacker()->GetNode(0).tag, GX::AtlasPacker::kReservedTag);
    EXPECT_GE(m_Device.CallsTo("UpdateTexture").size(), 32u + 1u);
}

TEST_F(UILCacheUpdateTest, ImagesAndTextRunsShareOneRunUnlessTheyNeedTheirOwnBatch)
{
    Start(2048, 1024);
    m_Dir.WriteFile("UI/small.tga", UpdateTga(8, 8, 0xFFFFFFFFu));
    m_Dir.WriteFile("UI/wide.tga", UpdateTga(1100, 4, 0xFFFFFFFFu));
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
        GX::UILInvalidate();
        GX::UILRecordFrame();
        const TAV::Box dest(TAV::Point(0, 0), TAV::Point(16, 16));
        GX::UILDrawImage(dest, "UI/small.tga", TAV::Box(TAV::Point(2, 2), TAV::Point(6, 6)), 0xFFFFFFFFu, 0, 0.0f,
                         nullptr, false);
        GX::UILDrawText("Hi", TAV::Point(20, 0), nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        GX::UILDrawImage(dest, "UI/wide.tga", TAV::Box(TAV::Point(0, 0), TAV::Point(4, 4)), 0xFFFFFFFFu, 0, 0.0f,
                         nullptr, false);
        GX::UILDrawText("Hi", TAV::Point(20, 40), nFont, 0xFFFFFFFFu, 0, 0.5f, nullptr);
        GX::UILDrawImage(dest, "UI/missing.tga", TAV::Box(TAV::Point(0, 0), TAV::Point(4, 4)), 0xFFFFFFFFu, 0, 0.0f,
                         nullptr, false);
    }
    GX::UILRenderFrame();
    const std::vector<GX::UILBatch>& batches = GX::UILBatches();
    std::vector<int32_t> kinds;
    for (const GX::UILBatch& b : batches)
        kinds.push_back(b.kind);
    ASSERT_EQ(kinds, (std::vector<int32_t>{GX::kUILDisableMask, GX::kUILBatchTriangles, GX::kUILBatchQuad,
                                           GX::kUILBatchQuad}));
    // The small image and the word: six vertices each, sampling their atlas nodes.
    EXPECT_EQ(batches[1].count, 12);
    const GX::UILImageEntry& small = GX::UILImageEntries()[0];
    ASSERT_GE(small.atlasNode, 0);
    const TAV::Point node = GX::UILGetUIPacker()->GetPos(small.atlasNode);
    float fMinU = 1.0f, fMaxU = 0.0f;
    for (int32_t k = 0; k < 6; ++k) {
        fMinU = std::min(fMinU, GX::UILVertices()[size_t(batches[1].first + k)].u);
        fMaxU = std::max(fMaxU, GX::UILVertices()[size_t(batches[1].first + k)].u);
    }
    EXPECT_FLOAT_EQ(fMinU, float(node.x + 2) / 2048.0f);
    EXPECT_FLOAT_EQ(fMaxU, float(node.x + 6) / 2048.0f);
    // The wide image from its own texture; the turned word from the atlas page.
    const GX::UILImageEntry& wide = GX::UILImageEntries()[1];
    ASSERT_GE(wide.ownTexture, 0);
    EXPECT_EQ(batches[2].texture, wide.ownTexture);
    EXPECT_EQ(batches[2].textureSize, TAV::Point(1100, 4));
    EXPECT_EQ(batches[3].textureSize, TAV::Point(2048, 1024));
    EXPECT_NE(batches[3].angle, 0.0f);
}

TEST_F(UILCacheUpdateTest, FramesCutNineSlicesTiledStretchedOrScaled)
{
    Start(512, 256);
    m_Dir.WriteFile("UI/frame.tga", UpdateTga(12, 12, 0xFFFFFFFFu));
    const TAV::Box inner(TAV::Point(4, 4), TAV::Point(8, 8));
    const struct {
        const char* szCase;
        int32_t width;
        bool stretch, noCenter;
        TAV::Point scale;
        size_t pieces;
        TAV::Box lastTopEdgeSource, topLeftDest;
    } cases[] = {
        // Top and bottom edges 14 px long: three copies of 4 and one cut to 2; the side edges
        // three copies each, the centre 4 x 3.
        {"tiled", 22, false, false, {100, 100}, 4 + 2 * 4 + 2 * 3 + 12,
         {{4, 0}, {6, 4}}, {{0, 0}, {4, 4}}},
        {"stretched", 22, true, false, {100, 100}, 9, {{4, 0}, {8, 4}}, {{0, 0}, {4, 4}}},
        {"no centre", 22, true, true, {100, 100}, 8, {{4, 0}, {8, 4}}, {{0, 0}, {4, 4}}},
        {"scaled", 22, false, false, {200, 100}, 9, {{4, 0}, {8, 4}}, {{0, 0}, {8, 8}}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
            GX::UILInvalidate();
            GX::UILRecordFrame();
            GX::UILDrawFrame(TAV::Box(TAV::Point(0, 0), TAV::Point(c.width, 20)), "UI/frame.tga", inner, c.stretch,
                             c.noCenter, c.scale);
        }
        std::vector<GX::UILDrawItem> pieces;
        for (const GX::UILDrawItem& item : GX::UILItems())
            if (item.type == GX::kUILImage)
                pieces.push_back(item);
        ASSERT_EQ(pieces.size(), c.pieces) << c.szCase;
        EXPECT_EQ(TAV::Box(pieces[0].P[0], pieces[0].P[1]), c.topLeftDest) << c.szCase;
        // The top edge's last piece comes right before the top-right corner.
        const GX::UILDrawItem& last = pieces[pieces.size() > 9 ? 4 : 1];
        EXPECT_EQ(TAV::Box(last.P[2], last.P[3]), c.lastTopEdgeSource) << c.szCase;
    }
    // No entry, no frame.
    std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
    GX::UILInvalidate();
    GX::UILRecordFrame();
    GX::UILDrawFrame(TAV::Box(TAV::Point(0, 0), TAV::Point(20, 20)), "UI/missing.tga", inner, false, false, {100, 100});
    EXPECT_EQ(GX::UILItems().size(), 1u);
}

TEST_F(UILCacheUpdateTest, AFittedSecondTextureSpansEveryPieceOfAFrameOrText)
{
    Start(512, 256);
    m_Dir.WriteFile("UI/frame.tga", UpdateTga(12, 12, 0xFFFFFFFFu));
    m_Dir.WriteFile("UI/second.tga", UpdateTga(40, 40, 0xFF00FF00u));
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    const TAV::Box inner(TAV::Point(4, 4), TAV::Point(8, 8));
    const TAV::Box dest(TAV::Point(10, 10), TAV::Point(30, 30));
    // Each case gives the second-texture source of the frame's first (top-left) and last
    // (bottom-right) piece; the frame covers 20 x 20 pixels.
    const struct {
        const char* szCase;
        TAV::Box rect;
        bool fit;
        TAV::Box first, last;
    } cases[] = {
        // The whole image across the whole frame: every piece twice its size.
        {"fitted image", {}, true, {{0, 0}, {8, 8}}, {{32, 32}, {40, 40}}},
        // A 10 x 10 part of the image across the frame, from that part's corner.
        {"fitted part", {{8, 8}, {18, 18}}, true, {{8, 8}, {10, 10}}, {{16, 16}, {18, 18}}},
        // Not fitted: one texel per pixel from each piece's own corner.
        {"unfitted", {}, false, {{0, 0}, {4, 4}}, {{0, 0}, {4, 4}}},
    };
    const auto secondSource = [](const GX::UILDrawItem& item) {
        EXPECT_GE(item.secondTexture, 0);
        return item.secondTexture >= 0 ? GX::UILSecondTextures()[size_t(item.secondTexture)].source : TAV::Box();
    };
    for (const auto& c : cases) {
        std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
        GX::UILInvalidate();
        GX::UILRecordFrame();
        GX::UILSetSecondTexture("UI/second.tga", c.rect, c.fit, true, 0.0f, nullptr);
        GX::UILDrawFrame(dest, "UI/frame.tga", inner, true, false, {100, 100});
        // The frame's end clears the request: the next image has no second texture.
        GX::UILDrawImage(dest, "UI/frame.tga", TAV::Box(), 0xFFFFFFFFu, 0, 0.0f, nullptr, false);
        std::vector<GX::UILDrawItem> pieces;
        for (const GX::UILDrawItem& item : GX::UILItems())
            if (item.type == GX::kUILImage)
                pieces.push_back(item);
        ASSERT_EQ(pieces.size(), 10u) << c.szCase;
        EXPECT_EQ(secondSource(pieces.front()), c.first) << c.szCase;
        EXPECT_EQ(secondSource(pieces[8]), c.last) << c.szCase;
        EXPECT_EQ(pieces.back().secondTexture, -1) << c.szCase;
    }

    // A text without a box width: its runs share the measured text, the last one ending at the
    // image's right edge; with a box, the box is the whole.
    for (const TAV::Box& box : {TAV::Box(TAV::Point(50, 60), TAV::Point(50, 60)),
                                TAV::Box(TAV::Point(50, 60), TAV::Point(250, 100))}) {
        std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
        GX::UILInvalidate();
        GX::UILRecordFrame();
        GX::UILSetSecondTexture("UI/second.tga", TAV::Box(), true, true, 0.0f, nullptr);
        GX::UILStretchText("ab cd", box, nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
        const TAV::Point measured = GX::UILMeasureText(nFont, "ab cd");
        const int32_t W = box.max.x > box.min.x ? box.max.x - box.min.x : measured.x;
        const int32_t H = box.max.y > box.min.y ? box.max.y - box.min.y : measured.y;
        std::vector<GX::UILDrawItem> runs;
        for (const GX::UILDrawItem& item : GX::UILItems())
            if (item.type == GX::kUILText)
                runs.push_back(item);
        ASSERT_EQ(runs.size(), 3u);
        for (const GX::UILDrawItem& run : runs) {
            const TAV::Box src = secondSource(run);
            EXPECT_EQ(src.min.x, (run.P[0].x - 50) * 40 / W);
            EXPECT_EQ(src.max.x, (run.P[1].x - 50) * 40 / W);
            EXPECT_EQ(src.min.y, 0);
            EXPECT_EQ(src.max.y, (run.P[1].y - 60) * 40 / H);
        }
        EXPECT_LE(secondSource(runs.back()).max.x, 40);
        EXPECT_GE(secondSource(runs.back()).max.x, 36);
    }
}

// An animated image is drawn on its own: in the atlas its sheet is cut inside its node, the
// coordinates counted in texels of the atlas page; with its own texture, in texels of the image.
TEST_F(UILCacheUpdateTest, SpriteFramesAreCutFromTheImageWhereverItLies)
{
    Start(1024, 512);
    m_Dir.WriteFile("UI/sheet.tga", UpdateTga(256, 128, 0xFFFFFFFFu));
    m_Dir.WriteFile("UI/wide.tga", UpdateTga(600, 128, 0xFFFFFFFFu));
    // Four columns and two rows standing at frame 5: column 1 of row 1.
    GX::UILAnimParams anim;
    anim.columns = 4, anim.rows = 2, anim.intervalFrames = 0, anim.startFrame = 5;
    const struct {
        const char* szCase;
        const char* szImage;
        TAV::Box source;
        bool atlas;
        TAV::Box frame;  // relative to the image's origin in its texture
    } cases[] = {
        {"atlas, whole sheet", "UI/sheet.tga", {}, true, {{64, 64}, {128, 128}}},
        {"atlas, part of the sheet", "UI/sheet.tga", {{0, 0}, {128, 64}}, true, {{32, 32}, {64, 64}}},
        {"own texture", "UI/wide.tga", {}, false, {{150, 64}, {300, 128}}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
            GX::UILInvalidate();
            GX::UILRecordFrame();
            GX::UILDrawImage(TAV::Box(TAV::Point(0, 0), TAV::Point(32, 32)), c.szImage, c.source, 0xFFFFFFFFu, 0, 0.0f,
                             &anim, false);
        }
        GX::UILRenderFrame();
        const GX::UILImageEntry& e = GX::UILImageEntries()[size_t(GX::UILGetImageEntry(c.szImage))];
        ASSERT_EQ(e.atlasNode >= 0, c.atlas) << c.szCase;
        const TAV::Point origin = c.atlas ? GX::UILGetUIPacker()->GetPos(e.atlasNode) : TAV::Point(0, 0);
        const GX::UILBatch* pQuad = nullptr;
        for (const GX::UILBatch& b : GX::UILBatches())
            if (b.kind == GX::kUILBatchQuad)
                pQuad = &b;
        ASSERT_NE(pQuad, nullptr) << c.szCase;
        EXPECT_EQ(pQuad->textureSize, c.atlas ? TAV::Point(1024, 512) : TAV::Point(600, 128)) << c.szCase;
        const TAV::Box expected(TAV::Point(origin.x + c.frame.min.x, origin.y + c.frame.min.y),
                                TAV::Point(origin.x + c.frame.max.x, origin.y + c.frame.max.y));
        EXPECT_EQ(GX::UILBatchSourceRect(*pQuad), expected) << c.szCase;
    }
}

TEST_F(UILCacheUpdateTest, ARepackCopiesTheRunsItKeepsAndRendersTheNewOnes)
{
    Start(512, 256);
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    auto frame = [&](std::vector<const char*> words) { DrawWords(nFont, words); };
    frame({"Hi", "Gone"});
    const TAV::Box oldHi = GX::UILGetUIPacker()->GetRect(GX::UILTextEntries()[0].atlasNodes.at(0));
    // Fill the page, so the next run cannot be placed without a repack.
    for (int32_t nSide : {64, 8, 2})
        while (GX::UILGetUIPacker()->Insert(nSide, nSide, 1 << 30) >= 0) {
        }
    m_Device.ClearCalls();
    frame({"Hi", "Yo"});
    const std::vector<GX::UILTextEntry>& texts = GX::UILTextEntries();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Hi");
    EXPECT_EQ(texts[1].text, "Yo");
    const std::vector<std::string> blits = m_Device.CallsTo("Blit");
    ASSERT_EQ(blits.size(), 1u);
    const std::string sFrom = ", " + std::to_string(oldHi.min.x) + ", " + std::to_string(oldHi.min.y) + ", " +
                              std::to_string(texts[0].width) + ", " + std::to_string(texts[0].height) + ", 0)";
    EXPECT_NE(blits[0].find(sFrom), std::string::npos) << blits[0];
    // "Yo" is rendered into its new node on the new page.
    const GX::AtlasPacker::Node yo = GX::UILGetUIPacker()->GetNode(texts[1].atlasNodes.at(0));
    bool bRendered = false;
    for (const std::string& call : m_Device.CallsTo("UpdateTexture"))
        bRendered |= call.find(", " + std::to_string(yo.x) + ", " + std::to_string(yo.y) + ", " +
                               std::to_string(texts[1].width) + ", ") != std::string::npos;
    EXPECT_TRUE(bRendered);
}

// Runs the page has no room for draw from textures of their own. A repack keeps such a texture,
// bitmap and all, for a run that gets one again, releases it when the run goes to the page or is
// no longer used, and makes and renders one only for a new run.
TEST_F(UILCacheUpdateTest, ARepackKeepsTheOwnTexturesOfRunsThatStayOffThePage)
{
    Start(128, 64);  // runs wider than 127 px never go to the page
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    auto frame = [&](std::vector<const char*> words) { DrawWords(nFont, words); };
    const auto uploads = [&](int32_t h) {
        int n = 0;
        for (const std::string& call : m_Device.CallsTo("UpdateTexture"))
            n += call.rfind("UpdateTexture(" + std::to_string(h) + ", ", 0) == 0;
        return n;
    };
    const auto released = [&](int32_t h) {
        const std::vector<std::string> calls = m_Device.CallsTo("ReleaseResource");
        return std::find(calls.begin(), calls.end(), "ReleaseResource(" + std::to_string(h) + ")") != calls.end();
    };
    frame({"Hi", "Secondlineofwords", "Thirdlineofwords"});
    const std::vector<GX::UILTextEntry>& texts = GX::UILTextEntries();
    ASSERT_EQ(texts.size(), 3u);
    ASSERT_FALSE(texts[0].atlasNodes.empty());
    const int32_t hSecond = texts[1].ownTexture, hThird = texts[2].ownTexture;
    ASSERT_GE(hSecond, 0);
    ASSERT_GE(hThird, 0);

    // A full page and a new run: the repack keeps "Secondlineofwords" and renders only the new run.
    for (int32_t nSide : {64, 8, 2})
        while (GX::UILGetUIPacker()->Insert(nSide, nSide, 1 << 30) >= 0) {
        }
    m_Device.ClearCalls();
    frame({"Hi", "Secondlineofwords", "Fourthlineofwords"});
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "Secondlineofwords");
    EXPECT_EQ(texts[1].ownTexture, hSecond);
    EXPECT_EQ(uploads(hSecond), 0);
    EXPECT_FALSE(released(hSecond));
    EXPECT_TRUE(released(hThird));  // "Thirdlineofwords" is gone
    EXPECT_EQ(m_Device.CallsTo("CreateTexture").size(), 1u);
    ASSERT_GE(texts[2].ownTexture, 0);
    EXPECT_EQ(uploads(texts[2].ownTexture), 1);  // "Fourthlineofwords" rendered

    // A device reset lost the textures' bitmaps: the runs are rendered again.
    m_Device.Core().ResetLists().Notify();
    m_Device.ClearCalls();
    frame({"Hi", "Secondlineofwords", "Fourthlineofwords"});
    EXPECT_TRUE(released(hSecond));
    for (size_t n : {size_t(1), size_t(2)}) {
        ASSERT_GE(texts[n].ownTexture, 0);
        EXPECT_EQ(uploads(texts[n].ownTexture), 1) << texts[n].text;
    }
}

}  // namespace
