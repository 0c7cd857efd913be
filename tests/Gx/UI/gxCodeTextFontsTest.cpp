// Tests of the labels' font hook: faces found by description, measuring and drawing through the font manager, and following its face list when it is emptied.
#include "Gx/UI/gxCodeTextFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Gx/Render/gxCodeRenderObj.h"
#include "Gx/UI/gxFontManager.h"
#include "support/FontFixture.h"

namespace {

class CodeTextFontsTest : public TEST::FontFolderFixture {};

TEST_F(CodeTextFontsTest, ADescriptionGivesAFaceThatMeasuresAndDrawsItsText)
{
    InstallSampleFonts();
    GX::RegisterFonts();
    GX::ICodeTextFonts& fonts = GX::GetCodeTextFonts();
    EXPECT_EQ(fonts.FindFace(nullptr), nullptr);
    EXPECT_EQ(fonts.FindFace("no comma"), nullptr);
    GX::ICodeTextFace* pFace = fonts.FindFace("droid, 16");
    ASSERT_NE(pFace, nullptr);
    EXPECT_EQ(fonts.FindFace("droid, 16"), pFace) << "one record a description";
    const TAV::Point size = pFace->MeasureText("Label");
    // The manager's own face gives the same extent.
    EXPECT_EQ(size, GX::GetFontFaceById(GX::GetFontID("droid, 16"))->MeasureText("Label"));
    ASSERT_GT(size.x, 0);
    ASSERT_GT(size.y, 0);
    std::vector<uint32_t> pixels(size_t(size.x * size.y), 0);
    pFace->RenderText("Label", pixels.data(), uint32_t(size.x) * 4, size.y);
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint32_t u) { return (u >> 24) != 0; }))
        << "glyph coverage in the top byte";

    // With the faces gone (the engine's shut-down) the label's face measures nothing and draws
    // nothing; once the fonts are back it serves the description again.
    GX::ClearFontFaces();
    GX::ReleaseFonts();
    EXPECT_EQ(pFace->MeasureText("Label"), TAV::Point(0, 0));
    std::vector<uint32_t> none(16, 0);
    pFace->RenderText("Label", none.data(), 16, 1);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint32_t u) { return u == 0; }));
    GX::RegisterFonts();
    EXPECT_EQ(pFace->MeasureText("Label"), size);
}

}  // namespace
