// Tests of the interface layer's text measuring: words and spaces summed, the line height of the empty text, unknown fonts.
#include "Gx/UI/gxUILText.h"

#include <climits>

#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxUILayer.h"
#include "support/FontFixture.h"

namespace {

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
    const int32_t nSaved = GX::UILGetFont();
    GX::UILSetFont(nFont);
    EXPECT_EQ(GX::UILMeasureTextByName(nullptr, "world").x, nWorld);
    EXPECT_EQ(GX::UILMeasureTextByName("", "world").x, nWorld);
    GX::UILSetFont(nSaved);
    EXPECT_EQ(GX::UILMeasureText(999, "world"), TAV::Point(0, 0, INT_MAX));
    EXPECT_EQ(GX::UILMeasureText(-1, "world"), TAV::Point(0, 0, INT_MAX));
}

}  // namespace
