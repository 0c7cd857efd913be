// Tests of the interface layer's text drawing: measuring, the runs the recorders make, stretching and effect margins, and the engine's text objects.
#include "Gx/UI/gxUILText.h"

#include <climits>
#include <cstdlib>

#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Lighting/gxLightDebug.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxTextDraw.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILayer.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "support/DrawPassesScope.h"
#include "support/FontFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// The order of set-up matters: the base fixture first, then the sample fonts, then registration.
// The tests look fonts up by description, such as "DejaVu Sans, 16", and need an id of 0 or more
// back.
class UILTextTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        TEST::FontFolderFixture::SetUp();
        InstallSampleFonts();
        GX::RegisterFonts();
    }
};

TEST_F(UILTextTest, WordsAndSpacesAreMeasuredOnTheirOwn)
{
    // Expected widths are summed from the face's own measurements of single words and one space,
    // so no pixel count is tied to a font file. "  Hello,  world ", for example, must come to both
    // words plus five spaces, inner and outer ones alike.
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    GX::IFontFace* pFace = GX::GetFontFaceById(nFont);
    ASSERT_NE(pFace, nullptr);
    const int32_t nSpace = pFace->MeasureText(" ").x, nLine = pFace->MeasureText("").y;
    const int32_t nHello = pFace->MeasureText("Hello,").x, nWorld = pFace->MeasureText("world").x;
    ASSERT_GT(nSpace, 0);
    ASSERT_GT(nLine, 0);
    const struct {
        const char* szText;
        int32_t width;
    } cases[] = {
        {"Hello, world", nHello + nSpace + nWorld},
        {"  Hello,  world ", 2 * nSpace + nHello + 2 * nSpace + nWorld + nSpace},
        {"  ", 2 * nSpace},
        {"", 0},
    };
    for (const auto& c : cases) {
        const TAV::Point size = GX::UILMeasureText(nFont, c.szText);
        EXPECT_EQ(size.x, c.width) << '"' << c.szText << '"';
        EXPECT_EQ(size.y, nLine) << '"' << c.szText << '"';
    }
    EXPECT_EQ(GX::UILMeasureTextByName("DejaVu Sans, 16", "Hello, world").x, nHello + nSpace + nWorld);
    // The current font is shared state, so it is saved here and put back below. With it set, a
    // null name and an empty name both measure in the current font.
    const int32_t nSaved = GX::UILGetFont();
    GX::UILSetFont(nFont);
    EXPECT_EQ(GX::UILMeasureTextByName(nullptr, "world").x, nWorld);
    EXPECT_EQ(GX::UILMeasureTextByName("", "world").x, nWorld);
    GX::UILSetFont(nSaved);
    // An id without a font gives zero width and height and INT_MAX as the third coordinate. A
    // caller can tell this from an empty text, which still has the height of a line.
    EXPECT_EQ(GX::UILMeasureText(999, "world"), TAV::Point(0, 0, INT_MAX));
    EXPECT_EQ(GX::UILMeasureText(-1, "world"), TAV::Point(0, 0, INT_MAX));
}

// The layer started on a recording device with an empty frame; Runs() reads the text items back.
class UILTextRecordTest : public UILTextTest {
protected:
    // Holds copies of the text and corners, so a list taken from one frame stays usable after
    // StartFrame() records the next.
    struct RunItem {
        std::string text;
        TAV::Point p0, p1;
        uint32_t color;
    };
    // The device is set and initialised before UILInit(), and the base set-up has registered the
    // fonts before the id is looked up. The test's own draw calls then append to the frame started
    // last.
    void SetUp() override
    {
        UILTextTest::SetUp();
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        GX::UILInit();
        m_nFont = GX::GetFontID("DejaVu Sans, 16");
        ASSERT_GE(m_nFont, 0);
        StartFrame();
    }
    // The layer shuts down while the device pointer is still set; only then is the pointer
    // cleared, as m_Device dies with the fixture.
    void TearDown() override
    {
        GX::UILShutdown();
        GX::g_pRenderDevice = nullptr;
        UILTextTest::TearDown();
    }
    // A frame is recorded only when one is pending, so the invalidation must come first. Without
    // it the items of the step before would stay in the list.
    static void StartFrame()
    {
        GX::UILInvalidate();
        GX::UILRecordFrame();
    }
    // Keeps the text items in recording order and drops the rest. The frame opens with a mask
    // item, so after StartFrame() run 0 is item 1 when only text is drawn.
    static std::vector<RunItem> Runs()
    {
        std::vector<RunItem> out;
        for (const GX::UILDrawItem& item : GX::UILItems())
            if (item.type == GX::kUILText)
                out.push_back({GX::UILTextEntries()[size_t(item.entry)].text, item.P[0], item.P[1], item.color});
        return out;
    }
    // Returns a reference into the layer's table of entries, looked up as plain text with no
    // effect size or direction. The tests store the result by value before they draw.
    static const GX::UILTextEntry& Entry(const char* szText, int32_t nFont)
    {
        return GX::UILTextEntries()[size_t(GX::UILGetTextEntry(szText, nFont, GX::kUILTextPlain, 0, 0))];
    }
    TEST::RecordingRenderDevice m_Device{1024, 768};
    int32_t m_nFont = -1;
};

TEST_F(UILTextRecordTest, PlainTextSplitsAtSpacesOnlyWhenUnturned)
{
    // Each space becomes a run of its own, so two spaces give two runs, while an empty text gives
    // none. At an angle of 0.5 the text stays in one piece.
    const struct {
        const char* szText;
        float fAngle;
        std::vector<std::string> runs;
    } cases[] = {
        {"a b", 0.0f, {"a", " ", "b"}},
        {"a b", 0.5f, {"a b"}},
        {"  ", 0.0f, {" ", " "}},
        {"", 0.0f, {}},
    };
    for (const auto& c : cases) {
        // Every case needs a fresh frame, otherwise its runs would follow those of the case
        // before.
        StartFrame();
        GX::UILDrawText(c.szText, TAV::Point(10, 20), m_nFont, 0xFFFFFFFFu, 0, c.fAngle, nullptr);
        std::vector<std::string> texts;
        for (const RunItem& r : Runs())
            texts.push_back(r.text);
        EXPECT_EQ(texts, c.runs) << '"' << c.szText << "\" at " << c.fAngle;
    }
    // The same word twice in one frame is one entry; an unknown font records nothing.
    StartFrame();
    GX::UILDrawText("go go", TAV::Point(0, 0), m_nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    const std::vector<RunItem> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    // Item 0 is the mask, 1 the first "go", 2 the space and 3 the second "go", so items 1 and 3
    // must share an entry.
    EXPECT_EQ(GX::UILItems()[1].entry, GX::UILItems()[3].entry);
    StartFrame();
    GX::UILDrawText("go", TAV::Point(0, 0), 999, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(UILTextRecordTest, RunsSitAtTheirOffsetsAndStretchWithTheBox)
{
    const GX::UILTextEntry hello = Entry("Hello,", m_nFont), space = Entry(" ", m_nFont), world = Entry("world", m_nFont);
    const TAV::Point measured = GX::UILMeasureText(m_nFont, "Hello, world");
    GX::UILDrawText("Hello, world", TAV::Point(10, 20), m_nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    std::vector<RunItem> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].p0, TAV::Point(10 + hello.leftOverhang, 20));
    EXPECT_EQ(runs[0].p1, TAV::Point(10 + hello.leftOverhang + hello.width, 20 + hello.height));
    // The third run starts after the widths of the two before it, shifted by its own left overhang
    // and by the right offset of the space just before it. The offset of "Hello," does not enter
    // the sum.
    EXPECT_EQ(runs[2].p0.x, 10 + world.leftOverhang + space.rightOffset + hello.width + space.width);

    // Into a box twice the measured width: widths double, overhangs and offsets do not.
    StartFrame();
    const TAV::Box box(TAV::Point(10, 20), TAV::Point(10 + 2 * measured.x, 20 + measured.y));
    GX::UILStretchText("Hello, world", box, m_nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
    runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].p0, TAV::Point(10 + hello.leftOverhang, 20));
    // Only the horizontal scale is 2. The box is as high as the measured text, so the bottom edge
    // stays where it was.
    EXPECT_EQ(runs[0].p1, TAV::Point(10 + hello.leftOverhang + 2 * hello.width, 20 + measured.y));
    EXPECT_EQ(runs[1].p1.x - runs[1].p0.x, 2 * space.width);
    EXPECT_EQ(runs[2].p0.x, 10 + world.leftOverhang + space.rightOffset + 2 * hello.width + 2 * space.width);
}

TEST_F(UILTextRecordTest, EffectsDrawUnderTheTextWithTheirMargins)
{
    const GX::UILTextEntry word = Entry("Word", m_nFont);
    // Serves as both corners of the box in the calls below. A box without extent does not squeeze
    // the text: the runs keep the size of their entry.
    const TAV::Point at(50, 60);
    const TAV::Point text(at.x + word.leftOverhang, at.y);

    // Outline 1: one run 2 px wider and higher, one pixel up and left, then the text.
    GX::UILStretchTextEffect("Word", TAV::Box(at, at), m_nFont, 0xFFFFFFFFu, GX::kUILTextOutline, 0xFF000000u, 1,
                             TAV::Point(0, 0), 0, 0.0f, nullptr);
    std::vector<RunItem> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, 0xFF000000u);
    EXPECT_EQ(runs[0].p0, TAV::Point(text.x - 1, text.y - 1));
    // For a word 40 px wide starting at x 50, the outline run goes from 49 to 91: one pixel past
    // the text on either side.
    EXPECT_EQ(runs[0].p1, TAV::Point(text.x - 1 + word.width + 2, text.y - 1 + word.height + 2));
    EXPECT_EQ(runs[1].p0, text);
    EXPECT_EQ(runs[1].color, 0xFFFFFFFFu);

    // Shadow by copy, direction (-3, 0), size 2: the text moved by (-2, 0) in the effect colour.
    StartFrame();
    GX::UILStretchTextEffect("Word", TAV::Box(at, at), m_nFont, 0xFFFFFFFFu, GX::kUILTextShadowCopy, 0xFF000000u, 2,
                             TAV::Point(-3, 0), 0, 0.0f, nullptr);
    runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, 0xFF000000u);
    // The size sets the distance and the direction only the side: -3 with size 2 moves the copy by
    // -2, not by -6.
    EXPECT_EQ(runs[0].p0, TAV::Point(text.x - 2, text.y));
    EXPECT_EQ(runs[1].p0, text);

    // Rendered shadow: its own entry, grown by the extents, with the effect's size and direction.
    StartFrame();
    GX::UILStretchTextEffect("Word", TAV::Box(at, at), m_nFont, 0xFFFFFFFFu, GX::kUILTextRenderedShadow,
                             0xFF000000u, 3, TAV::Point(1, 1), 0, 0.0f, nullptr);
    runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].p1.x - runs[0].p0.x, word.width + 3);
    EXPECT_EQ(runs[0].p1.y - runs[0].p0.y, word.height + 3);
    // Item 0 is the frame's mask, so item 1 is the shadow, which is recorded before the word it
    // lies under.
    const GX::UILTextEntry& shadow = GX::UILTextEntries()[size_t(GX::UILItems()[1].entry)];
    EXPECT_EQ(shadow.kind, GX::kUILTextRenderedShadow);
    EXPECT_EQ(shadow.size, 3);
    EXPECT_EQ(shadow.directionX, 1);
}

TEST_F(UILTextRecordTest, EngineTextsGrowTheirBufferAndDrawLinesWithABlackCopy)
{
    GX::CDrawText* pText = GX::CreateDrawText(16);
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(pText->GetX(), 5.0f);
    EXPECT_EQ(pText->GetY(), 1.0f);
    EXPECT_STREQ(pText->GetText(), "");
    pText->SetText("0123456789");
    // Ten characters lead to a capacity of 110. The 50 characters set next fit into it, so the
    // buffer must not change again.
    EXPECT_EQ(pText->Capacity(), 110u);
    pText->SetText(std::string(50, 'x').c_str());
    EXPECT_EQ(pText->Capacity(), 110u);
    // The frame recorded in SetUp() used up the earlier request, so the pending one comes from the
    // calls on the text since then.
    EXPECT_TRUE(GX::UILIsRecordPending());

    // Two lines one line height apart, each after its copy 2 px right and down.
    pText->SetText("ab\ncd");
    pText->SetPosition(10.7f, 30.2f);
    const int32_t nLine = pText->GetLineHeight();
    ASSERT_GT(nLine, 0);
    EXPECT_GT(pText->GetWidth(), 0);
    // ShowOnce() gives the object away: the next recorded frame draws it and it is then deleted.
    // The pointer must not be used or deleted here after that.
    pText->ShowOnce();
    StartFrame();
    const std::vector<RunItem> runs = Runs();
    ASSERT_EQ(runs.size(), 4u);
    // The left edge is read back instead of computed, because a run starts at its own overhang.
    // Only the row is checked against the position: 30.2 lands on 30.
    const int32_t nLeft = runs[1].p0.x;
    EXPECT_EQ(runs[1].text, "ab");
    EXPECT_EQ(runs[1].p0.y, 30);
    EXPECT_EQ(runs[1].color, 0xFFFFFFFFu);
    EXPECT_EQ(runs[0].p0, TAV::Point(nLeft + 2, 32));
    EXPECT_EQ(runs[0].color, 0xFF000000u);
    EXPECT_EQ(runs[3].text, "cd");
    EXPECT_EQ(runs[3].p0.y, 30 + nLine);
    EXPECT_EQ(runs[2].p0.y, 32 + nLine);
    // Shown once: drawn and deleted; the next frame has nothing.
    StartFrame();
    EXPECT_TRUE(Runs().empty());
}

// The light pass's statistics line goes through the hook the interface layer's installer fills:
// an engine text centred 30 px above the light's projection, drawn by the next recorded frame
// and deleted after it; a light behind the camera shows nothing.
TEST_F(UILTextRecordTest, LightStatisticsLinesAreEngineTextsOverTheLight)
{
    // The installer below overwrites shared services and the video drawer. Both are kept here and
    // put back at the end, or later tests would run with this layer installed.
    const GX::RendererServices saved = GX::GetRendererServices();
    const TEST::DrawPassesScope passes;
    GX::IVideoDrawer& savedVideo = GX::GetVideoDrawer();
    GX::InstallInterfaceLayer();
    GX::g_nShowLightStats.m_nValue = 1;
    TAV::Matrix44 identity = {};
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
    // With identity matrices the position is also the projected one. On the 1024 by 768 device x
    // 0.5 lands on (0.5 + 1) / 2 * 1024 = 768, and y 0 on 384. The second light differs in having
    // a negative z.
    const float inView[4] = {0.5f, 0.0f, 0.5f, 1.0f}, behind[4] = {0.0f, 0.0f, -0.5f, 1.0f};
    GX::DrawLightStats(inView, identity, identity, 2048, 5, 3);
    GX::DrawLightStats(behind, identity, identity, 1, 1, 1);
    StartFrame();
    const std::string sLine = GX::FormatLightStats(2048, 5, 3);
    // A second text of the same size is made just to measure the line. It is never shown, so it
    // has to be deleted here.
    GX::CDrawText* pMeasure = GX::CreateDrawText(GX::g_nLightStatsTextSize.m_nValue);
    pMeasure->SetText(sLine.c_str());
    const int32_t nWidth = pMeasure->GetWidth();
    delete pMeasure;
    std::string sDrawn;
    int32_t nLeft = INT_MAX, nTop = INT_MAX;
    // White runs are the text itself, and the filter leaves out their black copies. The line was
    // split at its spaces, so the pieces are joined again and the smallest corner is taken as that
    // of the whole line.
    for (const RunItem& run : Runs())
        if (run.color == 0xFFFFFFFFu) {
            sDrawn += run.text;
            nLeft = std::min(nLeft, run.p0.x);
            nTop = std::min(nTop, run.p0.y);
        }
    EXPECT_EQ(sDrawn, sLine);
    EXPECT_EQ(nTop, 384 - 30);
    // Half the width is taken off the centre at 768. The 2 px of play are needed because the first
    // run starts at its left overhang, not exactly at the text's edge.
    EXPECT_LE(std::abs(nLeft - (768 - nWidth / 2)), 2) << nLeft << " " << nWidth;
    StartFrame();
    EXPECT_TRUE(Runs().empty());

    GX::g_nShowLightStats.m_nValue = 0;
    // The installer also filled these two hooks, which are not part of the saved services and have
    // to be cleared on their own.
    GX::SetUIRectLoader(nullptr);
    GX::SetUIImageReloader(nullptr);
    GX::GetRendererServices() = saved;
    GX::SetVideoDrawer(&savedVideo);
}

}  // namespace
