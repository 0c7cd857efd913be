// Tests of the font file checks: the DejaVu fonts pass, and each kind of damage a pack could carry is refused before stb_truetype reads it.
#include "Gx/UI/gxFontFile.h"

#include <functional>

#include "support/FontFixture.h"

namespace {

using TEST::FontTable;
using TEST::FontTableRecord;
using TEST::FontU16;
using TEST::FontU32;
using TEST::PutFontU16;
using TEST::PutFontU32;

// Null means the tables passed, a non-null string that they were refused; the tests never look at
// the text itself. uOffset is where the font starts: 0 for a plain file, the member's own offset
// for a font in a collection.
const char* CheckBytes(const std::vector<uint8_t>& b, uint32_t uOffset = 0)
{
    return GX::CheckFontTables(b.data(), b.size(), uOffset);
}

// The glyph's data offset in glyf, from a long or short loca.
size_t GlyphAt(const std::vector<uint8_t>& b, uint32_t uGlyph)
{
    size_t uLoca = FontTable(b, "loca");
    bool bLong = FontU16(b, FontTable(b, "head") + 50) == 1;
    // A short loca stores half the byte offset, so an entry of 256 means 512 bytes into glyf; a
    // long one stores the offset itself.
    return FontTable(b, "glyf") + (bLong ? FontU32(b, uLoca + 4 * uGlyph) : 2 * FontU16(b, uLoca + 2 * uGlyph));
}

// The first glyph with the given sign of its contour count that has data.
uint32_t FirstGlyph(const std::vector<uint8_t>& b, bool bComposite)
{
    uint32_t uGlyphs = FontU16(b, FontTable(b, "maxp") + 4);
    for (uint32_t g = 0; g < uGlyphs; ++g) {
        size_t at = GlyphAt(b, g);
        // loca has one entry more than there are glyphs, so g + 1 is valid for the last glyph too.
        // Equal offsets mean a glyph without data, where the contour count read would belong to
        // the next glyph.
        if (GlyphAt(b, g + 1) == at)
            continue;
        int16_t nContours = int16_t(FontU16(b, at));
        // A negative count marks a composite glyph. A simple one must have at least two contours,
        // because the contour order case below needs two end points to put out of order.
        if (bComposite ? nContours < 0 : nContours > 1)
            return g;
    }
    // ADD_FAILURE records the failure without stopping, so the caller goes on with glyph 0.
    ADD_FAILURE() << "no such glyph";
    return 0;
}

TEST(FontFileTest, TheDejaVuFontsPass)
{
    for (const char* szFile : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
        std::vector<uint8_t> b = TEST::ReadDejaVu(szFile);
        ASSERT_GT(b.size(), 1000u) << szFile;
        EXPECT_EQ(CheckBytes(b), nullptr) << szFile;
        EXPECT_EQ(GX::FontOffsetForIndex(b.data(), b.size(), 0), 0);
        EXPECT_EQ(GX::FontOffsetForIndex(b.data(), b.size(), 1), -1);
    }
}

TEST(FontFileTest, DamagedFontsAreRefused)
{
    const std::vector<uint8_t> good = TEST::ReadDejaVu("DejaVuSans.ttf");
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* m_szName;
        std::function<void(std::vector<uint8_t>&)> m_fnDamage;
    } cases[] = {
        {"cut after the directory", [](auto& b) { b.resize(200); }},
        {"cut in half", [](auto& b) { b.resize(b.size() / 2); }},
        {"directory longer than the file", [](auto& b) { PutFontU16(b, 4, 0xFFFF); }},
        {"glyf runs past the file",
         [](auto& b) { PutFontU32(b, FontTableRecord(b, "glyf") + 12, uint32_t(b.size())); }},
        {"unknown loca format", [](auto& b) { PutFontU16(b, FontTable(b, "head") + 50, 2); }},
        {"zero ascent", [](auto& b) { PutFontU16(b, FontTable(b, "hhea") + 4, 0); }},
        {"no long metrics", [](auto& b) { PutFontU16(b, FontTable(b, "hhea") + 34, 0); }},
        {"short hmtx", [](auto& b) { PutFontU32(b, FontTableRecord(b, "hmtx") + 12, 8); }},
        {"more glyphs than loca holds", [](auto& b) { PutFontU16(b, FontTable(b, "maxp") + 4, 0xFFFF); }},
        {"loca offset past glyf",
         [](auto& b) {
             // Entry number uGlyphs is the last of loca, the end of the last glyph, so damaging it
             // leaves the start of every glyph as it was.
             uint32_t uGlyphs = FontU16(b, FontTable(b, "maxp") + 4);
             size_t uLoca = FontTable(b, "loca");
             if (FontU16(b, FontTable(b, "head") + 50) == 1)
                 PutFontU32(b, uLoca + 4 * uGlyphs, 0x7FFFFFF0);
             else
                 PutFontU16(b, uLoca + 2 * uGlyphs, 0xFFFF);
         }},
        {"cmap subtable past the table",
         [](auto& b) {
             size_t uCmap = FontTable(b, "cmap");
             // Subtable records are 8 bytes each from cmap + 4, with the offset in their second
             // half: record 1's offset is at 4 + 8 + 4 = 16. All of them are damaged, so it does
             // not matter which one a reader picks.
             for (uint32_t i = 0; i < FontU16(b, uCmap + 2); ++i)
                 PutFontU32(b, uCmap + 4 + 8 * i + 4, 0x00FFFFF0);
         }},
        {"cmap search fields that leave the segments",
         [](auto& b) {
             // Every record points at the segment-mapping subtable, whose range shift is wrong.
             size_t uCmap = FontTable(b, "cmap");
             // 0 can stand for "not found", since a subtable at offset 0 would lie on the cmap
             // header itself.
             uint32_t uFormat4 = 0;
             for (uint32_t i = 0; i < FontU16(b, uCmap + 2); ++i) {
                 uint32_t uSub = FontU32(b, uCmap + 4 + 8 * i + 4);
                 if (FontU16(b, uCmap + uSub) == 4)
                     uFormat4 = uSub;
             }
             // A fatal assertion returns from this lambda alone; the loop below would then check
             // the still undamaged copy and report the case as well.
             ASSERT_NE(uFormat4, 0u);
             for (uint32_t i = 0; i < FontU16(b, uCmap + 2); ++i)
                 PutFontU32(b, uCmap + 4 + 8 * i + 4, uFormat4);
             // stb_truetype moves its search position by the range shift it reads from the font,
             // so this value would carry the lookup beyond the segment arrays.
             PutFontU16(b, uCmap + uFormat4 + 12, 0xFFFE);
         }},
        {"name records past the table", [](auto& b) { PutFontU16(b, FontTable(b, "name") + 2, 0xFFFF); }},
        {"name string past the table", [](auto& b) { PutFontU16(b, FontTable(b, "name") + 4, 0xFFF0); }},
        {"contour ends out of order",
         [](auto& b) {
             size_t at = GlyphAt(b, FirstGlyph(b, false));
             // The end points follow the 10-byte glyph header and must rise. Ends of 5 and 9
             // become 10 and 9 here.
             PutFontU16(b, at + 10, FontU16(b, at + 12) + 1);
         }},
        {"composite glyph made of itself",
         [](auto& b) {
             uint32_t g = FirstGlyph(b, true);
             // The first component's flags are at + 10 and its glyph index at + 12. A glyph that
             // names itself would make a reader that follows components recurse without end.
             PutFontU16(b, GlyphAt(b, g) + 12, g);
         }},
        {"simple glyph's instructions past its data",
         [](auto& b) {
             size_t at = GlyphAt(b, FirstGlyph(b, false));
             int16_t nContours = int16_t(FontU16(b, at));
             // The instruction length comes right after the end points, two bytes per contour:
             // with two contours it is at + 14.
             PutFontU16(b, at + 10 + 2 * size_t(nContours), 0xFFFF);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage never adds up and a refusal belongs to the
        // named case.
        std::vector<uint8_t> b = good;
        c.m_fnDamage(b);
        EXPECT_NE(CheckBytes(b), nullptr) << c.m_szName;
    }
}

TEST(FontFileTest, CollectionOffsetsStayInsideTheFile)
{
    std::vector<uint8_t> sans = TEST::ReadDejaVu("DejaVuSans.ttf");
    std::vector<uint8_t> mono = TEST::ReadDejaVu("DejaVuSansMono.ttf");
    std::vector<uint8_t> ttc = TEST::MakeFontCollection({sans, mono});
    int32_t nSecond = GX::FontOffsetForIndex(ttc.data(), ttc.size(), 1);
    ASSERT_GT(nSecond, 0);
    EXPECT_EQ(GX::FontOffsetForIndex(ttc.data(), ttc.size(), 2), -1);
    EXPECT_EQ(CheckBytes(ttc, uint32_t(GX::FontOffsetForIndex(ttc.data(), ttc.size(), 0))), nullptr);
    EXPECT_EQ(CheckBytes(ttc, uint32_t(nSecond)), nullptr);
    // A font count the header cannot hold, and a header cut short.
    std::vector<uint8_t> header(ttc.begin(), ttc.begin() + 16);
    // The 16 bytes hold the tag, the version, the font count at 8 and a single offset at 12. The
    // count claims far more, so index 1 has to be refused by the file's size and not by the count.
    PutFontU32(header, 8, 0x7FFFFFFF);
    const int32_t nFirst = GX::FontOffsetForIndex(header.data(), header.size(), 0);
    EXPECT_EQ(nFirst, int32_t(FontU32(ttc, 12)));
    EXPECT_EQ(GX::FontOffsetForIndex(header.data(), header.size(), 1), -1);
    // The first font's offset can be read, but it points beyond these 16 bytes, so the refusal
    // falls to the table check.
    EXPECT_NE(CheckBytes(header, uint32_t(nFirst)), nullptr);
    // Ten bytes end inside the font count and three inside the tag.
    EXPECT_EQ(GX::FontOffsetForIndex(ttc.data(), 10, 0), -1);
    EXPECT_EQ(GX::FontOffsetForIndex(ttc.data(), 3, 0), -1);
}

}  // namespace
