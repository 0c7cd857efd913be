// The interface layer drawn on the OpenGL device with the engine's own "UIL.fx": shapes, an antialiased line, a clipped triangle, a whole texture and a mask over a scene colour, against a 64 x 64 golden picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/UI/gxDebugText.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILFixture.h"
#include "Gx/UI/gxUILayer.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILFrame.h"
#include "Gx/UI/gxUILText.h"
#include "support/FontFixture.h"
#include "support/GLTestDevice.h"
#include "support/InertShaderCache.h"
#include "support/TempFolder.h"

namespace {

// Shaders of "UIL.fx" made from the effect's source with the pass defines before it, as the
// shader-cache pack tool writes them.
class UILGLSourceCache : public TEST::InertShaderCache {
public:
    // The cache owns the shaders it hands out. It is a fixture member, so this runs after TearDown
    // has shut the layer down and taken the cache off the device; a caller must not delete a
    // shader or keep it past the test.
    ~UILGLSourceCache() override
    {
        for (GX::Shader* p : m_Shaders)
            delete p;
    }
    GX::Shader* GetShader(TAV::StrID, const GX::ShaderKey*, bool) override { return nullptr; }
    GX::Shader* GetShaderForDefines(TAV::StrID name, TAV::StrID defines) override
    {
        // Name and defines joined are the key, kept in the shader's m_idEffect: "UIL.fx" with
        // "|PASS_UI_CLAMP" is looked up as "UIL.fx|PASS_UI_CLAMP". A second request with the same
        // strings gets the same pointer without compiling again; the same defines in another order
        // would make another shader.
        const std::string sKey = std::string(name.c_str()) + defines.c_str();
        for (GX::Shader* p : m_Shaders)
            if (p->m_idEffect == TAV::StrID(sKey.c_str()))
                return p;
        std::string sText;
        std::stringstream words(defines.c_str());
        // A leading bar makes the first piece of the split empty, and empty pieces are skipped:
        // "|PASS_UI_CLAMP|ANTIALIASING" gives two #define lines. They have to stand before the
        // source, whose conditional parts depend on them.
        for (std::string sWord; std::getline(words, sWord, '|');)
            if (!sWord.empty())
                sText += "#define " + sWord + "\n";
        std::ifstream in(std::filesystem::path(ENGINE_TEST_DATA_DIR) / "../../data/shaders" / name.c_str());
        sText += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        auto* pShader = new GX::Shader;
        pShader->m_idEffect = TAV::StrID(sKey.c_str());
        pShader->m_bPending = false;
        GX::GLEntryContent content;
        content.m_sText = sText;
        // The text is packed into an entry and read back, so the program is made from the packed
        // form. The checks are EXPECT, because ASSERT returns without a value and this method must
        // return a pointer; after a failure it goes on and the running test is marked as failed.
        const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
        GX::GLShaderEntry entry;
        EXPECT_EQ(GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), nullptr);
        TAV::RefPtr<GX::GLShaderProgram> pProgram(new GX::GLShaderProgram);
        EXPECT_TRUE(pProgram->CreateFromData(&entry, 0)) << defines.c_str();
        pShader->SetProgram(pProgram.Get());
        // Stored even when the program failed to build, so a later request for the same key finds
        // this shader instead of compiling it again.
        m_Shaders.push_back(pShader);
        return pShader;
    }

private:
    std::vector<GX::Shader*> m_Shaders;
};

// Draws on a real device in a virtual display. Display, window and device are made once for the
// suite, while the file system, textures, dynamic ring and layer are started for each test and
// shut down after it.
class gxUILDrawGL : public TEST::GLDeviceTest {
protected:
    // The back buffer is the golden's size, so the layer's pixels are the target's.
    static void SetUpTestSuite()
    {
        s_pDisplay = std::make_unique<TEST::XvfbDisplay>();
        if (!s_pDisplay->IsReady())
            return;
        std::string sErr;
        if (!PLAT::CreateGameWindow("uil test", TEST::kGoldenSize, TEST::kGoldenSize, false, TEST::kGoldenSize,
                                    TEST::kGoldenSize, &sErr))
            return;
        s_pDevice = GX::CreateGLRenderDevice();
        GX::g_pRenderDevice = s_pDevice;
        // A device that fails to start is deleted at once and both pointers to it are cleared, so
        // neither is left pointing at freed memory.
        if (!s_pDevice->Init()) {
            delete s_pDevice;
            s_pDevice = nullptr;
            GX::g_pRenderDevice = nullptr;
        }
        TEST::PinGLDriver();
    }

    void SetUp() override
    {
        TEST::GLDeviceTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that method alone, so the failure
        // has to be asked for here before the device is used.
        if (HasFatalFailure())
            return;
        int32_t w = 0, h = 0;
        Dev().GetRenderTargetSize(Dev().GetBackBuffer(), &w, &h);
        ASSERT_EQ(w, TEST::kGoldenSize);
        ASSERT_EQ(h, TEST::kGoldenSize);
        TAV::RefPtr<TAV::IFileSystem> fs;
        ASSERT_EQ(TAV::CreateWinFS(m_Dir.Root().c_str(), fs), nullptr);
        // The global file system is set and the picture written before textures and layer start,
        // so "Textures/UI/quarters.tga" is found in the temporary folder. The device gets its
        // shader cache before UILInit for the same reason: the layer's effect comes from there.
        TAV::FS::SetGlobalFS(fs);
        WritePicture();
        GX::g_nRenderThreadId = PLAT::GetCurrentThreadId();
        GX::InitTextures(false);
        Dev().SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(Dev(), 1 << 16);
        GX::UILInit();
    }
    void TearDown() override
    {
        // The layer goes first, while the ring, shader cache and textures it draws with still
        // exist. The device must let go of m_Cache here, as the cache is destroyed with the
        // fixture but the device lives on for the suite.
        GX::UILShutdown();
        GX::ReleaseDynamicRing();
        Dev().SetShaderCache(nullptr);
        GX::ShutdownTextures();
        GX::g_nRenderThreadId = 0;
        TAV::FS::SetGlobalFS(nullptr);
    }

    // A 16 x 16 picture: four quarters in red, green, blue and white, opaque.
    void WritePicture()
    {
        std::vector<uint32_t> argb(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                argb[size_t(y * 16 + x)] = y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0xFFFFFFFFu);
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        ASSERT_EQ(ORB::SaveTga(argb.data(), pBlock, 16, 16), nullptr);
        std::filesystem::create_directories(std::filesystem::path(m_Dir.Root()) / "Textures/UI");
        std::ofstream(std::filesystem::path(m_Dir.Root()) / "Textures/UI/quarters.tga", std::ios::binary)
            .write(static_cast<const char*>(pBlock->GetData()), std::streamsize(pBlock->GetSize()));
    }

    // The scene's colour under the interface, then the replay's steps with a stencil bound.
    std::vector<uint8_t> DrawOverScene(int32_t hTarget, int32_t hDepth)
    {
        // Slot 0 takes the colour target and slot -1 the depth-stencil one; hDepth may be -1 when
        // the recorded list has no mask. The batches come last because they draw the vertices and
        // palette that the calls before them prepare.
        Dev().SetRenderTarget(0, hTarget);
        Dev().SetRenderTarget(-1, hDepth);
        Dev().ClearColor(-1, 0xFF203040u);
        Dev().ClearDepthStencil(1.0f, 0);
        Dev().SetDepthState(0, -1, -1);
        GX::UILUpdateCaches();
        GX::UILBuildVertices();
        GX::UILUploadPalette();
        GX::UILDrawBatches();
        Dev().SetRenderTarget(-1, -1);
        return ReadPixels(hTarget);
    }

    TEST::TempFolder m_Dir;
    UILGLSourceCache m_Cache;
};

TEST_F(gxUILDrawGL, TheLayerOverAScene)
{
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([] {
        GX::UILDrawSolidRect(TAV::Box(TAV::Point(2, 2), TAV::Point(22, 12)), 0xFFFF8000u, 0);
        GX::UILDrawLine(2, TAV::Point(4, 20), TAV::Point(40, 30), 0xFFFFFF00u, 0);
        // A triangle across the bottom-right corner of a clip box.
        GX::UILSetClipRect(TAV::Box(TAV::Point(0, 0), TAV::Point(56, 56)));
        // The corners (64, 44) and (44, 64) lie beyond the clip box's edge at 56, so the triangle
        // is cut there. The clip box stays in force for later items, which is why it is opened to
        // the whole picture straight afterwards.
        GX::UILDrawSolidTriangle(TAV::Point(40, 40), TAV::Point(64, 44), TAV::Point(44, 64), 0xFF00FFFFu, 0);
        GX::UILSetClipRect(TAV::Box(TAV::Point(0, 0), TAV::Point(64, 64)));
        GX::UILDrawImage(TAV::Box(TAV::Point(40, 2), TAV::Point(56, 18)), "Textures/UI/quarters.tga", TAV::Box(),
                         0xFFFFFFFFu, 0, 0.0f, nullptr, false);
        // A rectangle shown only inside a triangle.
        GX::UILBeginMask();
        // The slanted side runs where (x - 4) + (y - 36) = 26. Of the rectangle below, (10, 42)
        // gives 12 and is shown, while (28, 60) gives 48 and keeps the scene's colour.
        GX::UILDrawSolidTriangle(TAV::Point(4, 36), TAV::Point(30, 36), TAV::Point(4, 62), 0xFFFFFFFFu, 0);
        GX::UILEndMask();
        GX::UILDrawSolidRect(TAV::Box(TAV::Point(2, 34), TAV::Point(32, 64)), 0xFFFF00FFu, 0);
        GX::UILDisableMask();
    }));
    GX::UILInvalidate();
    GX::UILRecordFrame();
    const int32_t hTarget = MakeTarget();
    GX::RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = TEST::kGoldenSize;
    desc.m_nFlags = GX::kRTDepth;
    desc.m_nFormat = Dev().GetDepthFormat();
    const int32_t hDepth = Dev().CreateRenderTarget(&desc);
    const std::vector<uint8_t> first = DrawOverScene(hTarget, hDepth);
    ExpectGolden("uil_layer", first, 2, 24);
    // The next frame records nothing: the same list is replayed into the same picture.
    GX::UILRecordFrame();
    EXPECT_FALSE(GX::UILIsRebuildNeeded());
    const std::vector<uint8_t> second = DrawOverScene(hTarget, hDepth);
    // Compared byte for byte, with no tolerance: both pictures come from the same list on the same
    // device, so any difference means that a replay changed state the next one depends on.
    EXPECT_EQ(first, second);
    Dev().ReleaseResource(hDepth);
    Dev().ReleaseResource(hTarget);
}

TEST_F(gxUILDrawGL, EveryPassOfTheEffectBuilds)
{
    struct Case {
        const char* m_szDefines;
        const char* m_szSampler;  // one the pass must read; null for none
    };
    const Case cases[] = {{"|PASS_UI_CLAMP", "tex2clamp"},
                          {"|PASS_UI_CLAMP|ANTIALIASING", nullptr},
                          {"|PASS_UI_WRAP", "tex2wrap"},
                          {"|PASS_INDEX", "tex_palette"},
                          {"|PASS_YUV|PASS_UI_CLAMP", "tex_Y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szDefines);
        GX::Shader* pShader = m_Cache.GetShaderForDefines(TAV::StrID("UIL.fx"), TAV::StrID(c.m_szDefines));
        ASSERT_NE(pShader, nullptr);
        if (c.m_szSampler) {
            // A zero handle means that the program has no such parameter. GLSL compilers may drop
            // samplers that are not read, so this also shows that the define selected the code
            // reading it.
            EXPECT_NE(pShader->GetParameter(c.m_szSampler), 0);
        }
    }
}

TEST_F(gxUILDrawGL, TextAndCachedImagesOverAScene)
{
    std::filesystem::create_directories(std::filesystem::path(m_Dir.Root()) / "Fonts");
    std::ofstream(std::filesystem::path(m_Dir.Root()) / "Fonts/DejaVuSans.ttf", std::ios::binary)
        << TEST::AsString(TEST::ReadDejaVu("DejaVuSans.ttf"));
    // The font manager outlives a single test, so fonts of earlier tests are dropped before the
    // new file is registered. The reset at the end does the same for this font, whose folder goes
    // away with the fixture.
    TEST::ResetFontManager();
    GX::RegisterFonts();
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([nFont] {
        GX::UILDrawText("Hi", TAV::Point(2, 2), nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        GX::UILStretchTextEffect("ab", TAV::Box(TAV::Point(36, 2), TAV::Point(36, 2)), nFont, 0xFFFFFF00u,
                                 GX::kUILTextShadowCopy, 0xFF000000u, 2, TAV::Point(1, 1), 0, 0.0f, nullptr);
        GX::UILStretchTextEffect("ab", TAV::Box(TAV::Point(4, 22), TAV::Point(4, 22)), nFont, 0xFF000000u,
                                 GX::kUILTextOutline, 0xFFFFFFFFu, 1, TAV::Point(0, 0), 0, 0.0f, nullptr);
        // A quarter of the picture through the image cache, and a frame cut from it.
        GX::UILDrawImage(TAV::Box(TAV::Point(40, 24), TAV::Point(56, 40)), "Textures/UI/quarters.tga",
                         TAV::Box(TAV::Point(4, 4), TAV::Point(12, 12)), 0xFFFFFFFFu, 0, 0.0f, nullptr, false);
        GX::UILDrawFrame(TAV::Box(TAV::Point(4, 44), TAV::Point(60, 62)), "Textures/UI/quarters.tga",
                         TAV::Box(TAV::Point(4, 4), TAV::Point(12, 12)), false, false, TAV::Point(100, 100));
    }));
    GX::UILInvalidate();
    GX::UILRecordFrame();
    const int32_t hTarget = MakeTarget();
    const std::vector<uint8_t> first = DrawOverScene(hTarget, -1);
    ExpectGolden("uil_text", first, 2, 24);

    // The ink of "Hi" lies within its measured box (the read-back rows run bottom to top).
    const TAV::Point size = GX::UILMeasureText(nFont, "Hi");
    // The bounds start inside out, so the first ink pixel sets all four, and x1 still at -1 means
    // that none was found. The scan stops at x 30 and y 20 to keep the other texts, placed from x
    // 36 and y 22, out of the box.
    int32_t x0 = 64, y0 = 64, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const uint8_t* p = &first[size_t((63 - y) * 64 + x) * 4];
            // The clear colour 0xFF203040 reads back as the bytes 40, 30, 20: blue comes first. A
            // pixel that differs in any of the three counts as ink, including the faint edges of
            // antialiased glyphs.
            if (p[0] == 0x40 && p[1] == 0x30 && p[2] == 0x20)
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, 0);
    EXPECT_GE(x0, 2 - 1);
    // x1 is the last ink column, so x1 + 1 is the end of the ink. The text starts at 2 and one
    // pixel of spill is allowed on either side: with a measured width of 20, x1 may be at most 22.
    EXPECT_LE(x1 + 1, 2 + size.x + 1);
    EXPECT_GE(y0, 2 - 1);
    EXPECT_LE(y1 + 1, 2 + size.y + 1);

    // A device reset lays the atlas out again on the next rebuild: the same picture.
    Dev().Core().ResetLists().Notify();
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_EQ(DrawOverScene(hTarget, -1), first);
    Dev().ReleaseResource(hTarget);
    TEST::ResetFontManager();
}

// A debug label over a scene through "Billboard.fx": a font whose every cell holds a block of ink
// centred in the cell, so the label's ink is centred where the block of cells is. Without a
// frame the view-projection is the identity: the point (0.25, -0.25) projects to pixel (40, 40).
TEST_F(gxUILDrawGL, ADebugLabelIsCentredOnItsPointsProjection)
{
    constexpr int32_t kCells = 95, kW = kCells * GX::kDebugFontCellW, kH = GX::kDebugFontCellH;
    std::vector<uint32_t> argb(size_t(kW) * kH, 0x00000000u);
    for (int32_t y = 4; y <= 12; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (x % GX::kDebugFontCellW >= 2 && x % GX::kDebugFontCellW <= 7)
                argb[size_t(y) * kW + size_t(x)] = 0xFFFFFFFFu;
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    ASSERT_EQ(ORB::SaveTga(argb.data(), pBlock, kW, kH), nullptr);
    std::filesystem::create_directories(std::filesystem::path(m_Dir.Root()) / "CommonAssets/UI");
    std::ofstream(std::filesystem::path(m_Dir.Root()) / GX::kDebugFontFile, std::ios::binary)
        .write(static_cast<const char*>(pBlock->GetData()), std::streamsize(pBlock->GetSize()));
    GX::ImmDraw::Init();
    GX::InitDebugTextFont(&m_Cache);
    // On the 64-pixel target x is (0.25 + 1) * 32 = 40. Clip-space y points up, so the row from
    // the top is (1 + 0.25) * 32 = 40.
    GX::AddDebugText("Hello", {0.25f, -0.25f, 0.5f});

    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF203040u);
    Dev().SetDepthState(0, -1, -1);
    GX::DrawDebugText();
    const std::vector<uint8_t> pixels = ReadPixels(hTarget);
    int32_t x0 = 64, y0 = 64, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* p = &pixels[size_t((63 - y) * 64 + x) * 4];
            if (p[0] == 0x40 && p[1] == 0x30 && p[2] == 0x20)
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // Debug text and immediate drawing are released before the checks, because a failed ASSERT
    // leaves the test at once and would skip the clean-up.
    GX::ResetDebugText();
    GX::ImmDraw::Release();
    Dev().ReleaseResource(hTarget);
    ASSERT_GE(x1, 0) << "no ink";
    // Five cells wide and one high: the ink spans most of them.
    EXPECT_GE(x1 - x0 + 1, 5 * GX::kDebugFontCellW - 6);
    // The + 1 turns the last ink column into the end of the ink, so the half sum is its true
    // centre: columns 17 to 62 give 40.0, and rows 36 to 44 give 40.5, within the two pixels
    // allowed.
    EXPECT_NEAR((x0 + x1 + 1) * 0.5, 40.0, 2.0) << x0 << ".." << x1;
    EXPECT_NEAR((y0 + y1 + 1) * 0.5, 40.0, 2.0) << y0 << ".." << y1;
}

}  // namespace
