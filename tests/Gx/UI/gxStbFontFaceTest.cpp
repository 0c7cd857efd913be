// Tests of the stb_truetype font face over DejaVu Sans: its metrics and sizes, measuring against FreeType's advances, and drawing against FreeType's unhinted rendering.
#include "Gx/UI/gxStbFontFace.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/FontFixture.h"

namespace {

class StbFaceTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        FontFolderFixture::SetUp();
        InstallSampleFonts();
        GX::LoadStbFonts();
        // A fatal failure in SetUp keeps the test body from running, so no test measures with the
        // wrong set of fonts.
        ASSERT_EQ(GX::StbFontList().size(), 2u);
    }
    GX::CStbFontFace Open(const char* szDesc)
    {
        GX::CStbFontFace face;
        GX::FontDesc desc;
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. After a failure the face is still returned.
        EXPECT_TRUE(GX::ParseFontDesc(szDesc, desc));
        EXPECT_TRUE(face.Open(desc));
        return face;
    }
};

// FreeType at the em size the stb face's scale implies (its pixel size is the ascent).
class FreeTypeSans {
public:
    explicit FreeTypeSans(float fScale)
    {
        m_Bytes = TEST::ReadDejaVu("DejaVuSans.ttf");
        EXPECT_EQ(FT_Init_FreeType(&m_pLib), 0);
        EXPECT_EQ(FT_New_Memory_Face(m_pLib, m_Bytes.data(), FT_Long(m_Bytes.size()), 0, &m_pFace), 0);
        // The scale is pixels per font unit, so times the units per em it gives the em in pixels,
        // and times 64 the 26.6 value FreeType takes. With 2048 units and a scale of 0.01, 20.48
        // pixels become 1311. At 72 dpi a point is a pixel.
        FT_F26Dot6 nEm = FT_F26Dot6(std::lround(fScale * float(m_pFace->units_per_EM) * 64.0f));
        EXPECT_EQ(FT_Set_Char_Size(m_pFace, 0, nEm, 72, 72), 0);
    }
    ~FreeTypeSans()
    {
        // The face goes before its library, because closing the library destroys the faces still
        // open in it.
        FT_Done_Face(m_pFace);
        FT_Done_FreeType(m_pLib);
    }
    // The unhinted advance of the text with its kerning, in pixels.
    double Advance(const char* szText)
    {
        double dPen = 0.0;
        FT_UInt uPrev = 0;
        for (const char* p = szText; *p; ++p) {
            FT_UInt uGlyph = FT_Get_Char_Index(m_pFace, FT_ULong(*p));
            // Kerning needs a glyph on the left, so the first character has none.
            if (uPrev) {
                FT_Vector kern;
                // Unfitted kerning keeps its fraction of a pixel and comes in 1/64 pixel.
                FT_Get_Kerning(m_pFace, uPrev, uGlyph, FT_KERNING_UNFITTED, &kern);
                dPen += kern.x / 64.0;
            }
            FT_Load_Glyph(m_pFace, uGlyph, FT_LOAD_NO_HINTING);
            // The linear advance is 16.16 fixed point, unlike the kerning, hence the other
            // divisor.
            dPen += m_pFace->glyph->linearHoriAdvance / 65536.0;
            uPrev = uGlyph;
        }
        return dPen;
    }
    // Draws one glyph unhinted with its origin at (x, baseline), taking the larger coverage.
    void Draw(char c, double dX, int32_t nBaseline, std::vector<float>& image, int32_t nWidth)
    {
        // The position is split into a whole pixel and a shift of the outline in 1/64 pixel: 10.25
        // gives column 10 and a shift of 16. The glyph is thus rendered at its true fraction and
        // not rounded to a column.
        int32_t nLeft = int32_t(std::floor(dX));
        FT_Vector shift{FT_Pos(std::lround((dX - nLeft) * 64.0)), 0};
        FT_Set_Transform(m_pFace, nullptr, &shift);
        ASSERT_EQ(FT_Load_Char(m_pFace, FT_ULong(c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bm = m_pFace->glyph->bitmap;
        int32_t nRows = int32_t(image.size()) / nWidth;
        for (uint32_t y = 0; y < bm.rows; ++y) {
            for (uint32_t x = 0; x < bm.width; ++x) {
                int32_t nX = nLeft + m_pFace->glyph->bitmap_left + int32_t(x);
                // bitmap_top counts upwards from the baseline while rows count down: with the
                // baseline at 16 and a top of 12, the bitmap starts in row 4.
                int32_t nY = nBaseline - m_pFace->glyph->bitmap_top + int32_t(y);
                if (nX >= 0 && nX < nWidth && nY >= 0 && nY < nRows) {
                    float& f = image[size_t(nY * nWidth + nX)];
                    // Neighbouring bitmaps can overlap, and plain assignment would let the empty
                    // edge of one glyph erase the ink of another.
                    f = std::max(f, bm.buffer[y * uint32_t(bm.pitch) + x] / 255.0f);
                }
            }
        }
        // The transform stays with the face until it is set again, so it is cleared for later
        // loads.
        FT_Set_Transform(m_pFace, nullptr, nullptr);
    }

private:
    // FreeType reads a memory face from the caller's buffer without copying it, so the bytes must
    // live as long as m_pFace.
    std::vector<uint8_t> m_Bytes;
    FT_Library m_pLib = nullptr;
    FT_Face m_pFace = nullptr;
};

// The Pearson correlation: 1 when the images have the same pattern, whatever their overall
// strength. Both must have the same size and some variation; a flat image divides zero by zero,
// and the NaN then fails the comparison.
double Correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    double dMa = 0, dMb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        dMa += a[i], dMb += b[i];
    dMa /= double(a.size()), dMb /= double(b.size());
    double dAb = 0, dAa = 0, dBb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dAb += (a[i] - dMa) * (b[i] - dMb);
        dAa += (a[i] - dMa) * (a[i] - dMa);
        dBb += (b[i] - dMb) * (b[i] - dMb);
    }
    return dAb / std::sqrt(dAa * dBb);
}

TEST_F(StbFaceTest, SixteenPixelsHaveTheBaselineAndLineHeightOfTheAscent)
{
    GX::CStbFontFace face = Open("DejaVu Sans, 16");
    // The pixel size is the ascent, so the baseline equals the size asked for, and the line height
    // adds the room below it.
    EXPECT_EQ(face.Baseline(), 16);
    EXPECT_EQ(face.LineHeight(), 22);
    TAV::Point empty = face.MeasureText("");
    EXPECT_EQ(empty.x, 0);
    EXPECT_EQ(empty.y, 22);
    EXPECT_TRUE(face.HasAllGlyphs(""));
    EXPECT_TRUE(face.HasAllGlyphs("Hello, Welt!"));
    EXPECT_FALSE(face.HasAllGlyphs("Hello \xE4\xB8\x80"));  // a CJK ideograph DejaVu lacks
}

TEST_F(StbFaceTest, SizesOutsideOneTo127OpenAtSixteen)
{
    // 1 and 127 are the limits that still open at their own size. The long number is parsed as
    // INT32_MAX and so falls back like 128.
    const struct {
        const char* m_szDesc;
        int32_t m_nBaseline;
    } cases[] = {{"DejaVu Sans, 0", 16}, {"DejaVu Sans, 128", 16}, {"DejaVu Sans, -3", 16},
                 {"DejaVu Sans, 127", 127}, {"DejaVu Sans, 1", 1}, {"DejaVu Sans, 99999999999999", 16}};
    for (const auto& c : cases) {
        GX::CStbFontFace face = Open(c.m_szDesc);
        EXPECT_EQ(face.Baseline(), c.m_nBaseline) << c.m_szDesc;
    }
}

TEST_F(StbFaceTest, HelloMeasuresAsFreeTypeAdvancesAndDrawsAsItsRendering)
{
    GX::CStbFontFace face = Open("DejaVu Sans, 16");
    // Both start at 1, so the 0 expected in nLeft shows that the call wrote it.
    int32_t nLeft = 1, nRight = 1;
    TAV::Point size = face.MeasureText("Hello", &nLeft, &nRight);
    EXPECT_EQ(nLeft, 0);  // 'H' does not hang left
    EXPECT_EQ(size.y, 22);
    FreeTypeSans ft(face.Scale());
    // The face measures in whole pixels and FreeType in fractions, hence the tolerance of one
    // pixel.
    EXPECT_NEAR(double(size.x), ft.Advance("Hello"), 1.0);

    // Four spare columns leave room for ink that reaches beyond the last advance.
    const int32_t nWidth = size.x + 4;
    std::vector<uint32_t> pixels(size_t(nWidth * size.y), 0);
    face.RenderText("Hello", pixels.data(), uint32_t(nWidth * 4), size.y);
    // The pen positions the face used, from stb_truetype's own metrics.
    std::vector<float> ours(pixels.size()), theirs(pixels.size(), 0.0f);
    const stbtt_fontinfo* pFont = face.Font();
    double dPen = 0.0;
    const char* szText = "Hello";
    for (const char* p = szText; *p; ++p) {
        // Drawn before the pen moves, so each glyph stands where the advances and kerning of those
        // before it end.
        ft.Draw(*p, dPen, face.Baseline(), theirs, nWidth);
        int nAdvance = 0, nLsb = 0;
        int nGlyph = stbtt_FindGlyphIndex(pFont, *p);
        stbtt_GetGlyphHMetrics(pFont, nGlyph, &nAdvance, &nLsb);
        dPen += nAdvance * face.Scale();
        if (p[1])
            dPen += GX::StbKernFromTable(*pFont, nGlyph, stbtt_FindGlyphIndex(pFont, p[1])) * face.Scale();
    }
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Coverage is in the top byte. The check below wants each touched pixel white in its other
        // three, so coverage changes alpha and never darkens the colour.
        ours[i] = float(pixels[i] >> 24) / 255.0f;
        if (pixels[i] != 0) {
            ASSERT_EQ(pixels[i] & 0x00FFFFFFu, 0x00FFFFFFu) << i;
        }
    }
    EXPECT_GT(Correlation(ours, theirs), 0.95);
}

TEST_F(StbFaceTest, AFirstGlyphHangingLeftMovesRightAndReportsTheOverhang)
{
    // At the largest size the overhang of DejaVu's j is a whole pixel.
    GX::CStbFontFace face = Open("DejaVu Sans, 127");
    int nAdvance = 0, nLsb = 0;
    stbtt_GetCodepointHMetrics(face.Font(), 'j', &nAdvance, &nLsb);
    // The test depends on this trait of the font: with less than a whole pixel of overhang, the
    // truncated value below would be 0 and nothing would be tested.
    ASSERT_LE(float(nLsb) * face.Scale(), -1.0f) << "DejaVu's j no longer hangs left";
    int32_t nLeft = 0, nRight = 0;
    TAV::Point j = face.MeasureText("j", &nLeft, &nRight);
    // The cast cuts towards zero, so an overhang of -1.4 pixels is reported as -1.
    EXPECT_EQ(nLeft, int32_t(float(nLsb) * face.Scale()));
    EXPECT_LT(nLeft, 0);
    // The ink starts inside the image: column 0 or right of it holds coverage, and the image is as
    // wide as the advance plus the overhang.
    EXPECT_NEAR(j.x, std::floor(float(nAdvance - nLsb) * face.Scale() + 0.5f), 1.0);
    std::vector<uint32_t> pixels(size_t(j.x * j.y), 0);
    face.RenderText("j", pixels.data(), uint32_t(j.x * 4), j.y);
    bool bFirstColumnInked = false;
    for (int32_t y = 0; y < j.y; ++y)
        bFirstColumnInked |= (pixels[size_t(y * j.x)] >> 24) > 0;
    EXPECT_TRUE(bFirstColumnInked);
}

TEST_F(StbFaceTest, DrawingIsClippedToTheBuffer)
{
    GX::CStbFontFace face = Open("DejaVu Sans, 40");
    // A buffer narrower and shorter than the text, with guard words around it.
    const int32_t nWidth = 10, nRows = 12;
    // One guard row before and one after the twelve drawn rows; the face is given the address of
    // the second row.
    std::vector<uint32_t> block(size_t(nWidth * (nRows + 2)), 0xABCDEF01u);
    uint32_t* pPixels = block.data() + nWidth;
    std::fill(pPixels, pPixels + nWidth * nRows, 0u);
    face.RenderText("WWW", pPixels, uint32_t(nWidth * 4), nRows);
    // Ink above the first row would change the upper guard, and a thirteenth row, or a last row
    // running too far right, the lower one.
    for (int32_t i = 0; i < nWidth; ++i) {
        EXPECT_EQ(block[size_t(i)], 0xABCDEF01u);
        EXPECT_EQ(block[size_t(nWidth * (nRows + 1) + i)], 0xABCDEF01u);
    }
}

}  // namespace
