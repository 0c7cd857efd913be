// Tests of the interface layer's device lifetime, colour conversions and video items.
#include "Gx/UI/gxUILLifecycle.h"

#include <gtest/gtest.h>

#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILFixture.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaConfigVars.h"

namespace {

using TEST::UILFixture;

// The derived class gives the device tests a suite name of their own. The colour and state tests
// use plain TEST because they work on values alone.
class gxUILLifecycle : public UILFixture {};

TEST(gxUILColours, RgbAndHsv)
{
    struct Case {
        int32_t m_aIn[3];
        int32_t m_aHsv[3];
    };
    // Hue spreads the full circle over 0 to 255, so green, a third of the way round, is 85 and
    // blue is 170. Greys have no hue or saturation of their own and get 0 for both.
    const Case toHsv[] = {
        {{255, 0, 0}, {0, 255, 255}},
        {{0, 255, 0}, {85, 255, 255}},
        {{0, 0, 255}, {170, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}},
        {{128, 128, 128}, {0, 0, 128}},
        {{255, 255, 255}, {0, 0, 255}},
        {{300, -5, 0}, {0, 255, 255}},  // clamped to red
    };
    for (const Case& c : toHsv) {
        SCOPED_TRACE(testing::Message() << c.m_aIn[0] << ", " << c.m_aIn[1] << ", " << c.m_aIn[2]);
        // Starting from -1, which is outside the valid range, exposes an output that the
        // conversion leaves unwritten.
        int32_t h = -1, s = -1, v = -1;
        GX::RGBtoHSV(c.m_aIn[0], c.m_aIn[1], c.m_aIn[2], h, s, v);
        EXPECT_EQ(h, c.m_aHsv[0]);
        EXPECT_EQ(s, c.m_aHsv[1]);
        EXPECT_EQ(v, c.m_aHsv[2]);
    }
    // The same struct is used the other way round here: the input is HSV and m_aHsv holds the
    // expected RGB. Hue 255 closes the circle and gives the same red as 0; with saturation 0 the
    // hue has no effect, so 40 and 200 give the same grey.
    const Case toRgb[] = {
        {{0, 255, 255}, {255, 0, 0}},
        {{255, 255, 255}, {255, 0, 0}},  // the sixth sector is the first
        {{85, 255, 255}, {0, 255, 0}},
        {{40, 0, 77}, {77, 77, 77}},
        {{200, 0, 77}, {77, 77, 77}},
        {{-10, 999, 300}, {255, 0, 0}},  // clamped
    };
    for (const Case& c : toRgb) {
        SCOPED_TRACE(testing::Message() << c.m_aIn[0] << ", " << c.m_aIn[1] << ", " << c.m_aIn[2]);
        int32_t r = -1, g = -1, b = -1;
        GX::HSVtoRGB(c.m_aIn[0], c.m_aIn[1], c.m_aIn[2], r, g, b);
        EXPECT_EQ(r, c.m_aHsv[0]);
        EXPECT_EQ(g, c.m_aHsv[1]);
        EXPECT_EQ(b, c.m_aHsv[2]);
    }
}

// Until the start-up the drawing state is all zero: no colour, font id 0.
TEST(gxUILState, ColourAndFontStartAtZero)
{
    const GX::UILState state;
    EXPECT_EQ(state.m_uColor, 0u);
    EXPECT_EQ(state.m_nFont, 0);
    EXPECT_EQ(state.m_uDesaturation, 0);
}

TEST_F(gxUILLifecycle, StartUpMakesThePagesThePaletteAndTheDeclaration)
{
    // Shutting down first makes the UILInit below a full start-up, and clearing the log after the
    // shutdown keeps the releases out of the calls compared.
    GX::UILShutdown();
    m_Device.ClearCalls();
    GX::UILInit();
    EXPECT_EQ(m_Device.CallsTo("CreateTexture"),
              (std::vector<std::string>{"CreateTexture(2048, 1024, 1, 3, 0)", "CreateTexture(2048, 1024, 1, 3, 0)",
                                        "CreateTexture(256, 1, 1, 3, 0)"}));
    EXPECT_EQ(m_Device.CallsTo("CreateVertexDeclaration").size(), 1u);
    EXPECT_EQ(GX::UILGetClipRect(), TAV::Box(TAV::Point(0, 0), TAV::Point(1024, 768)));
    EXPECT_EQ(GX::UILGetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(GX::UILGetFont(), GX::GetFontID("droid, 16"));
    EXPECT_TRUE(GX::UILIsRebuildNeeded());
}

TEST_F(gxUILLifecycle, AtlasSizesAreClampedWhenRead)
{
    struct Case {
        int32_t m_nWidth, m_nHeight;
        const char* m_szCreate;
    };
    // Each side is limited to 64 through 8192 on its own: -3 and 10 both rise to 64, 100000 falls
    // to 8192, and 8192 itself passes.
    const Case cases[] = {
        {100000, 1024, "CreateTexture(8192, 1024, 1, 3, 0)"},
        {-3, 10, "CreateTexture(64, 64, 1, 3, 0)"},
        {512, 8192, "CreateTexture(512, 8192, 1, 3, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szCreate);
        GX::UILShutdown();
        // The sizes are changed between shutdown and start-up because UILInit is what reads them
        // when it creates the pages.
        GX::g_nUiTextureWidth.m_nValue = c.m_nWidth;
        GX::g_nUiTextureHeight.m_nValue = c.m_nHeight;
        m_Device.ClearCalls();
        GX::UILInit();
        EXPECT_EQ(m_Device.CallsTo("CreateTexture").at(0), c.m_szCreate);
    }
    // The settings are globals that outlive the fixture, and the start-up test expects pages of
    // 2048 x 1024.
    GX::g_nUiTextureWidth.m_nValue = 2048;
    GX::g_nUiTextureHeight.m_nValue = 1024;
}

TEST_F(gxUILLifecycle, ShutDownReleasesWhatStartUpMadeAndDeletesRenderers)
{
    // The counter is static because a local class cannot use the automatic variables of the
    // function around it.
    static int s_nDeleted = 0;
    struct Counted : GX::IUILRenderer {
        void Record() override { GX::UILDrawSolidRect(TAV::Box(TAV::Point(0, 0), TAV::Point(4, 4)), 0xFFFFFFFF, 0); }
        ~Counted() override { ++s_nDeleted; }
    };
    // Registration hands over ownership: the shutdown deletes the renderer, so the test must not.
    GX::UILRegisterRenderer(new Counted);
    // The order matters: without the invalidation nothing would be recorded, and the rectangle it
    // records is what gives the render geometry for a vertex buffer.
    GX::UILInvalidate();
    GX::UILRecordFrame();
    GX::UILRenderFrame();  // makes the vertex buffer
    m_Device.ClearCalls();
    GX::UILShutdown();
    EXPECT_EQ(s_nDeleted, 1);
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource").size(), 5u);  // two pages, palette, buffer, declaration
    // The next start-up has its ten layers again.
    GX::UILInit();
    EXPECT_EQ(GX::UILLayerCount(), 10);
}

TEST_F(gxUILLifecycle, ADeviceResetAsksForARebuildAndTheClipFollowsTheBackBuffer)
{
    // The small clip set while recording makes the later reset visible, since UILResetClip has to
    // bring back the full 1024 x 768.
    RecordWith([] { GX::UILSetClipRect(TAV::Box(TAV::Point(1, 1), TAV::Point(2, 2))); });
    GX::UILRenderFrame();
    EXPECT_FALSE(GX::UILIsRebuildNeeded());
    // What the device does once it has reset itself.
    m_Device.Core().ResetLists().Notify();
    EXPECT_TRUE(GX::UILIsRebuildNeeded());
    GX::UILResetClip();
    EXPECT_EQ(GX::UILGetClipRect(), TAV::Box(TAV::Point(0, 0), TAV::Point(1024, 768)));
}

// A video of a fixed size that counts its uploads and bindings.
class StillVideo : public GX::Video {
public:
    // Both lists grow in the same call, so entry i of one belongs to entry i of the other.
    void BindTextures(int32_t nShader, bool bEnable) override
    {
        m_Binds.push_back(bEnable);
        m_Shaders.push_back(nShader);
    }
    TAV::Point GetSize() override { return TAV::Point(320, 240); }
    bool PrepareTextures() override
    {
        ++m_nUploads;
        return true;
    }
    const char* GetName() override { return "still"; }

    std::vector<bool> m_Binds;
    std::vector<int32_t> m_Shaders;
    int m_nUploads = 0;
};

TEST_F(gxUILLifecycle, AVideoItemDrawsTheWholeFrameAndBindsAroundItsDrawOnItsShader)
{
    // The draw item and the batch hold the bare pointer, so the video has to live until the frame
    // has been rendered.
    StillVideo video;
    RecordWith([&] { GX::UILDrawVideo(TAV::Box(TAV::Point(0, 0), TAV::Point(64, 48)), &video, 0xFFFFFFFF, 128); });
    const GX::UILDrawItem& item = GX::UILItems().back();
    EXPECT_EQ(item.type, GX::kUILVideo);
    EXPECT_EQ(item.video, &video);
    // The source corner is the video's own size and not the 64 x 48 of the target box, which is
    // how the whole frame gets scaled into the box.
    EXPECT_EQ(item.P[3], TAV::Point(320, 240));
    EXPECT_EQ(item.desaturation, 128);
    GX::UILRenderFrame();
    ASSERT_EQ(GX::UILBatches().back().kind, GX::kUILBatchVideo);
    EXPECT_EQ(GX::UILBatches().back().video, &video);
    EXPECT_EQ(video.m_nUploads, 1);
    // One bind before the draw and one release after it; a missing release would leave the planes
    // bound for later batches.
    EXPECT_EQ(video.m_Binds, (std::vector<bool>{true, false}));
    // Both name the video shader of the draw, through which the device adaptor binds the planes.
    ASSERT_EQ(video.m_Shaders.size(), 2u);
    EXPECT_NE(video.m_Shaders[0], 0);
    EXPECT_EQ(video.m_Shaders[1], video.m_Shaders[0]);
}

TEST_F(gxUILLifecycle, MinimapItemsKeepTheMaskTheyCaptured)
{
    // The mask is set before the draw, within the same recording, because the item takes it over
    // when it is drawn. The angle goes into the item unconverted, unlike the one a script gives to
    // DrawImage.
    RecordWith([] {
        GX::UILSetMinimapMask("");
        GX::UILDrawMinimap(TAV::Box(TAV::Point(0, 0), TAV::Point(64, 64)), 0.25f);
    });
    const GX::UILDrawItem& item = GX::UILItems().back();
    EXPECT_EQ(item.type, GX::kUILMinimap);
    EXPECT_EQ(item.texture, -1);
    EXPECT_FLOAT_EQ(item.angle, 0.25f);
    EXPECT_EQ(item.blendMode, 1);
}

}  // namespace
