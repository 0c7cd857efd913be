// Tests of the "windows" font face over the platform's memory fonts: name rewrites, metrics, antialiasing modes, glyph tests and clipping.
#include "Gx/UI/gxWinFontFace.h"

#include "Platform/PlatformFont.h"
#include "support/FontFixture.h"

namespace {

// The "windows" rasterizer is selected only after the base set-up and the sample fonts, so each
// test opens its faces with both in place.
class WinFaceTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        FontFolderFixture::SetUp();
        InstallSampleFonts();
        GX::SetFontRasterizer("windows");
    }
    // Opens a face that the caller owns. Opening rewrites the name in the description, so it is
    // read back only afterwards. The checks are of the kind that continues, because a function
    // returning a value cannot use the ASSERT macros.
    std::unique_ptr<GX::CWinFontFace> Open(const char* szDesc, std::string* pName = nullptr)
    {
        std::unique_ptr<GX::CWinFontFace> pFace(static_cast<GX::CWinFontFace*>(GX::CreateWinFontFace()));
        GX::FontDesc desc;
        EXPECT_TRUE(GX::ParseFontDesc(szDesc, desc));
        EXPECT_TRUE(pFace->Open(desc)) << szDesc;
        if (pName)
            *pName = desc.m_sName;
        return pFace;
    }
    // 0: nothing drawn, 1: only 1-bit pixels, 2: some gray pixel.
    static int Kind(GX::CWinFontFace& face, const char* szText)
    {
        // The buffer has exactly the measured size and starts at zero, so any other value was
        // drawn by the face. A row is four bytes per pixel.
        TAV::Point size = face.MeasureText(szText);
        std::vector<uint32_t> pixels(size_t(size.x * size.y), 0);
        face.RenderText(szText, pixels.data(), uint32_t(size.x * 4), size.y);
        int nKind = 0;
        for (uint32_t u : pixels) {
            if (u == 0)
                continue;
            EXPECT_EQ(u & 0x00FFFFFFu, 0x00FFFFFFu);
            // The colour is always white and the top byte tells how much of the pixel is covered.
            // 0xFFFFFFFF counts as 1, a partly covered 0x80FFFFFF as 2, and the highest value
            // found wins.
            nKind = std::max(nKind, u == 0xFFFFFFFFu ? 1 : 2);
        }
        return nKind;
    }
};

TEST_F(WinFaceTest, NamesAreRewrittenAsTheFaceOpensThem)
{
    const struct {
        const char* m_szDesc;
        const char* m_szName;
    } cases[] = {{"droid, 16", "droid sans"},
                 {"DROID, 16", "droid sans"},
                 {"GnuolaneRg, 16", "GnuolaneRg-Regular"},
                 {"droid sans, 16", "droid sans"},
                 {"DejaVu Sans, 16", "DejaVu Sans"}};
    // "droid" is matched in either case, while names without a rewrite come back unchanged.
    for (const auto& c : cases) {
        std::string sName;
        Open(c.m_szDesc, &sName);
        EXPECT_EQ(sName, c.m_szName) << c.m_szDesc;
    }
}

TEST_F(WinFaceTest, FacesComeFromMemoryFontsThenInstalledFontsThenTheFirstMemoryFont)
{
    const struct {
        const char* m_szDesc;
        const char* m_szFamily;
    } cases[] = {{"DejaVu Sans, 16", "DejaVu Sans"},
                 {"dejavu sans bold, 16", "DejaVu Sans"},       // the full name of the bold file
                 {"DejaVu Sans Mono, 16", "DejaVu Sans Mono"},  // installed, found by fontconfig
                 {"No Such Family Anywhere, 16", "DejaVu Sans"}};
    // The opened face is a temporary that lives to the end of the whole expression, so its font is
    // still valid while the family is read.
    for (const auto& c : cases)
        EXPECT_EQ(PLAT::GetFontFamily(Open(c.m_szDesc)->Font()), c.m_szFamily) << c.m_szDesc;
    // Bold takes the registered bold face, so it measures as the bold font does; italic, which
    // no memory font has, is slanted from the regular one and keeps its advances.
    auto pRegular = Open("DejaVu Sans, 16");
    auto pBold = Open("DejaVu Sans, 16, bold");
    auto pItalic = Open("DejaVu Sans, 16, italic");
    EXPECT_GT(pBold->MeasureText("Hello world").x, pRegular->MeasureText("Hello world").x);
    EXPECT_EQ(pItalic->MeasureText("Hello world").x, pRegular->MeasureText("Hello world").x);
}

TEST_F(WinFaceTest, MeasuringSumsAdvancesAndAnEmptyTextIsASpaceHigh)
{
    auto pFace = Open("DejaVu Sans, 16");
    // Starting from 7 proves that both values are really written as 0.
    int32_t nLeft = 7, nRight = 7;
    TAV::Point empty = pFace->MeasureText("", &nLeft, &nRight);
    EXPECT_EQ(nLeft, 0);
    EXPECT_EQ(nRight, 0);
    EXPECT_EQ(empty.x, 0);
    EXPECT_GE(empty.y, 16);
    TAV::Point he = pFace->MeasureText("He"), llo = pFace->MeasureText("llo");
    EXPECT_EQ(pFace->MeasureText("Hello").x, he.x + llo.x);
    EXPECT_EQ(pFace->MeasureText("Hello").y, empty.y);
    EXPECT_TRUE(pFace->HasAllGlyphs("Hello"));
    // One character without a glyph is enough to fail the whole text.
    EXPECT_FALSE(pFace->HasAllGlyphs("Hello \xE4\xB8\x80"));
}

TEST_F(WinFaceTest, AutomaticAntialiasingStartsAboveTwentyPixelsOfAscent)
{
    int32_t nSize20 = 0, nSize21 = 0;
    // The limit lies on the ascent and not on the size asked for, so the loop looks for sizes
    // whose ascent is exactly 20 and 21.
    for (int32_t nSize = 10; nSize < 40 && !(nSize20 && nSize21); ++nSize) {
        auto pFace = Open(("DejaVu Sans, " + std::to_string(nSize)).c_str());
        if (pFace->Ascent() == 20)
            nSize20 = nSize;
        if (pFace->Ascent() == 21)
            nSize21 = nSize;
    }
    ASSERT_TRUE(nSize20 && nSize21);
    const struct {
        std::string m_sDesc;
        int m_nKind;
    } cases[] = {{"DejaVu Sans, " + std::to_string(nSize20), 1},
                 {"DejaVu Sans, " + std::to_string(nSize21), 2},
                 {"DejaVu Sans, " + std::to_string(nSize20) + ", aa", 2},
                 {"DejaVu Sans, " + std::to_string(nSize21) + ", noaa", 1}};
    // Left to itself the face switches between the two ascents, and an explicit "aa" or "noaa"
    // wins on either side.
    for (const auto& c : cases) {
        auto pFace = Open(c.m_sDesc.c_str());
        EXPECT_EQ(Kind(*pFace, "Hello"), c.m_nKind) << c.m_sDesc;
    }
}

TEST_F(WinFaceTest, DrawingIsClippedToTheBuffer)
{
    auto pFace = Open("DejaVu Sans, 40");
    const int32_t nWidth = 10, nRows = 12;
    // Fourteen rows of ten pixels: a guard row, the twelve rows given to the face, and another
    // guard row. Three wide letters at size 40 do not fit, so unclipped drawing would spill into
    // the last row.
    std::vector<uint32_t> block(size_t(nWidth * (nRows + 2)), 0xABCDEF01u);
    uint32_t* pPixels = block.data() + nWidth;
    std::fill(pPixels, pPixels + nWidth * nRows, 0u);
    pFace->RenderText("WWW", pPixels, uint32_t(nWidth * 4), nRows);
    for (int32_t i = 0; i < nWidth; ++i) {
        EXPECT_EQ(block[size_t(i)], 0xABCDEF01u);
        EXPECT_EQ(block[size_t(nWidth * (nRows + 1) + i)], 0xABCDEF01u);
    }
}

}  // namespace
