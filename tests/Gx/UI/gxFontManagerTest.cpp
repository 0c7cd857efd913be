// Tests of the font manager: description parsing, font ids, the search order of font files, the loaded-font list and its name matching, damaged files, and the rasterizer switch.
#include "Gx/UI/gxFontManager.h"

#include "Gx/UI/gxStbFontFace.h"
#include "support/FontFixture.h"

namespace {

TEST(FontDescTest, ParsesNameSizeAndStyleWords)
{
    // The rows fix the parsing rules. The name keeps its spaces, and the size is the leading
    // number, 0 without one and held at the int32_t limits. Style words match in either case and
    // inside longer words, so "semibold" sets bold, while "noaa" sets its own flag and not aa.
    const struct {
        const char* m_szDesc;
        const char* m_szName;
        int32_t m_nSize;
        const char* m_szFlags;  // aa, noaa, underline, bold, italic, strikeout as 0/1
    } cases[] = {
        {"Arial,16", "Arial", 16, "000000"},
        {" Arial , 12 ,bold italic", " Arial ", 12, "000110"},
        {"a,16,semibold", "a", 16, "000100"},
        {"a,16,noaa", "a", 16, "010000"},
        {"a,16,aaa", "a", 16, "100000"},
        {"a,16,noaa aa", "a", 16, "010000"},
        {"a,16,UNDERLINE,strikeout", "a", 16, "001001"},
        {"a,big,bold", "a", 0, "000100"},
        {"a,  -7x", "a", -7, "000000"},
        {"a,+9", "a", 9, "000000"},
        {"a,", "a", 0, "000000"},
        {"a,99999999999999999999", "a", INT32_MAX, "000000"},
        {"a,-99999999999999999999", "a", INT32_MIN, "000000"},
    };
    for (const auto& c : cases) {
        GX::FontDesc d;
        ASSERT_TRUE(GX::ParseFontDesc(c.m_szDesc, d)) << c.m_szDesc;
        EXPECT_EQ(d.m_sName, c.m_szName) << c.m_szDesc;
        EXPECT_EQ(d.m_nSize, c.m_nSize) << c.m_szDesc;
        std::string sFlags;
        // The flags are listed in the order of m_szFlags, so bold with italic reads "000110". A
        // change to one order needs the same change to the other.
        for (uint8_t b : {d.m_bAA, d.m_bNoAA, d.m_bUnderline, d.m_bBold, d.m_bItalic, d.m_bStrikeout})
            sFlags += char('0' + b);
        EXPECT_EQ(sFlags, c.m_szFlags) << c.m_szDesc;
    }
    GX::FontDesc d;
    // The comma after the name is what makes a description valid: "a," passes above with size 0,
    // while this text has none.
    EXPECT_FALSE(GX::ParseFontDesc("Arial 16", d));
    EXPECT_FALSE(GX::ParseFontDesc(nullptr, d));
}

class FontManagerTest : public TEST::FontFolderFixture {};

TEST_F(FontManagerTest, DescriptionsGetDenseIdsByTheirExactText)
{
    InstallSampleFonts();
    GX::RegisterFonts();
    // Ids count up from 0 in the order of first request. The key is the text as written, so a
    // trailing comma or a capital letter gives a new id, and asking for the first text again
    // returns 0.
    EXPECT_EQ(GX::GetFontID("a,16"), 0);
    EXPECT_EQ(GX::GetFontID("a,16,"), 1);
    EXPECT_EQ(GX::GetFontID("A,16"), 2);
    EXPECT_EQ(GX::GetFontID("a,16"), 0);
    EXPECT_EQ(GX::GetFontID("no comma"), -1);
    // Asked twice to show that a refused description uses up no id: the next good one gets 3.
    EXPECT_EQ(GX::GetFontID("no comma"), -1);
    EXPECT_EQ(GX::GetFontID("droid, 16"), 3);
    EXPECT_STREQ(GX::GetFontDescription(1), "a,16,");
    // An id out of range gives an empty string here, not null, but a null face further down.
    EXPECT_STREQ(GX::GetFontDescription(4), "");
    EXPECT_STREQ(GX::GetFontDescription(-1), "");
    EXPECT_NE(GX::GetFontFaceById(3), nullptr);
    EXPECT_EQ(GX::GetFontFaceById(4), nullptr);
    EXPECT_EQ(GX::GetFontFaceById(-1), nullptr);
    // "droid" names no loaded font: the first of the list, the regular face.
    auto* pFace = static_cast<GX::CStbFontFace*>(GX::GetFontFaceById(3));
    EXPECT_EQ(pFace->Font(), GX::StbFontList().front().get());
    // The name is kept in lower case in the StbFontName that the font's userdata points to.
    EXPECT_EQ(static_cast<const GX::StbFontName*>(pFace->Font()->userdata)->m_sFullName, "dejavu sans");
    // Emptying the faces keeps the fonts: ids start again from 0.
    GX::ClearFontFaces();
    EXPECT_EQ(GX::GetFontFaceById(0), nullptr);
    EXPECT_EQ(GX::GetFontID("droid, 16"), 0);
    // Releasing drops the fonts as well as the faces, so a description that opened before is now
    // refused, unlike after the clearing above.
    GX::ReleaseFonts();
    EXPECT_EQ(GX::GetFontFaceById(0), nullptr);
    EXPECT_EQ(GX::GetFontID("a,16"), -1);  // no fonts: the stb face cannot open
}

TEST_F(FontManagerTest, FontFilesAreFoundFolderByFolderTtfFirst)
{
    for (const char* szFile : {"Fonts/b.otf", "Fonts/a.ttf", "CommonAssets/Fonts/c.ttf", "CurrentLanguage/Fonts/d.otf",
                               "CurrentLanguage/Fonts/e.ttf", "Fonts/readme.txt", "Other/f.ttf"})
        m_Dir.WriteFile(szFile, "x");
    // The stale entry shows that the list is replaced, not appended to.
    std::vector<std::string> files{"stale"};
    GX::CollectFontFiles(files);
    // Folder order comes before file type: a .otf in Fonts precedes a .ttf in CommonAssets/Fonts.
    // The text file and the font in a folder outside the three are left out.
    const std::vector<std::string> expected{"Fonts/a.ttf", "Fonts/b.otf", "CommonAssets/Fonts/c.ttf",
                                            "CurrentLanguage/Fonts/e.ttf", "CurrentLanguage/Fonts/d.otf"};
    EXPECT_EQ(files, expected);
}

TEST_F(FontManagerTest, NamesMatchByFullNameOrFirstWordPreferringTheStyle)
{
    std::vector<uint8_t> droid = TEST::ReadDejaVu("DejaVuSans.ttf");
    // The same regular font under another name, so the list holds two regular sans fonts that
    // differ in name alone.
    TEST::RenameFont(droid, "Droid Sans");
    // The regular "droid sans" comes last in the search order yet goes first in the list.
    m_Dir.WriteFile("Fonts/a.ttf", TEST::AsString(TEST::ReadDejaVu("DejaVuSans.ttf")));
    m_Dir.WriteFile("Fonts/b.ttf", TEST::AsString(TEST::ReadDejaVu("DejaVuSans-Bold.ttf")));
    m_Dir.WriteFile("CommonAssets/Fonts/c.ttf",
                    TEST::AsString(TEST::MakeFontCollection({TEST::ReadDejaVu("DejaVuSansMono.ttf"), droid})));
    GX::LoadStbFonts();
    std::vector<std::string> names;
    for (const auto& p : GX::StbFontList())
        names.push_back(static_cast<const GX::StbFontName*>(p->userdata)->m_sFullName);
    // The files are found as sans, bold, mono, droid. The expected list has the first and the last
    // exchanged and the two between them in place, so it is neither sorted nor shifted along.
    const std::vector<std::string> expected{"droid sans", "dejavu sans bold", "dejavu sans mono", "dejavu sans"};
    // Fatal, because the cases below name their fonts by index into this list.
    ASSERT_EQ(names, expected);
    EXPECT_EQ(static_cast<const GX::StbFontName*>(GX::StbFontList()[1]->userdata)->m_sFirstWord, "dejavu");
    const struct {
        const char* m_szDesc;
        size_t m_uFont;
    } cases[] = {
        // The first regular font whose first word the name holds: Mono comes before Sans.
        {"DejaVu Sans, 16", 2},
        {"DejaVu Sans, 16, bold", 1},        // the bold font through its first word "dejavu"
        {"DejaVu Sans, 16, italic", 3},      // no italic font: the last that matched
        {"dejavu sans mono, 16, bold", 1},
        {"Droid Sans, 16", 0},
        {"Nothing Like It, 16", 0},          // no match: the first of the list
    };
    for (const auto& c : cases) {
        // The face is opened directly and not through GetFontID, so matching is tested apart from
        // the id list.
        GX::CStbFontFace face;
        GX::FontDesc desc;
        ASSERT_TRUE(GX::ParseFontDesc(c.m_szDesc, desc));
        ASSERT_TRUE(face.Open(desc));
        // Compares pointers, so the face must use the list's own font and not an equal one.
        EXPECT_EQ(face.Font(), GX::StbFontList()[c.m_uFont].get()) << c.m_szDesc;
    }
}

TEST_F(FontManagerTest, ADamagedFontIsSkippedAndTheOthersLoad)
{
    InstallSampleFonts();
    std::vector<uint8_t> bad = TEST::ReadDejaVu("DejaVuSansMono.ttf");
    // Sets the number of long metrics to 0, one of the damages the font file check refuses.
    TEST::PutFontU16(bad, TEST::FontTable(bad, "hhea") + 34, 0);
    m_Dir.WriteFile("Fonts/broken.ttf", TEST::AsString(bad));
    m_Dir.WriteFile("Fonts/empty.ttf", "");
    GX::LoadStbFonts();
    // The two sample fonts; neither the damaged file nor the empty one adds an entry.
    EXPECT_EQ(GX::StbFontList().size(), 2u);
    // The skipped font's name still gets an id, because the face opens with one of the fonts that
    // did load.
    EXPECT_GE(GX::GetFontID("DejaVu Sans Mono, 12"), 0);
}

TEST_F(FontManagerTest, SwitchingRasterizersKeepsEveryIdInOrder)
{
    InstallSampleFonts();
    GX::RegisterFonts();
    int nRestarts = 0;
    static int* s_pRestarts = nullptr;
    // The handler captures nothing, so it reaches the local count through a static pointer, which
    // is set anew each time the test runs.
    s_pRestarts = &nRestarts;
    GX::SetFontRestartHandler([] { ++*s_pRestarts; });
    const char* descs[] = {"DejaVu Sans, 16", "DejaVu Sans, 12, bold", "droid, 20"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(GX::GetFontID(descs[i]), i);
    GX::SetFontRasterizer("Windows");
    EXPECT_EQ(GX::GetFontRasterizer(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GX::GetFontID(descs[i]), i) << descs[i];
    // Even empty text has a line height, so this shows that the face behind id 0 works after the
    // switch.
    EXPECT_GT(GX::GetFontFaceById(0)->MeasureText("").y, 0);
    GX::SetFontRasterizer("Direct2D");  // not a rasterizer: nothing changes
    EXPECT_EQ(GX::GetFontRasterizer(), 1);
    GX::SetFontRasterizer("stb");
    EXPECT_EQ(GX::GetFontRasterizer(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(GX::GetFontDescription(i), descs[i]);
    // The type shows that the faces were made again for the new rasterizer, not carried over with
    // their ids.
    EXPECT_NE(dynamic_cast<GX::CStbFontFace*>(GX::GetFontFaceById(2)), nullptr);
    GX::SetFontRasterizer(nullptr);  // reloads the current kind
    EXPECT_EQ(GX::GetFontID(descs[2]), 2);
    // One restart each for "Windows", "stb" and the null reload; the unknown name causes none.
    EXPECT_EQ(nRestarts, 3);
    // The handler writes through a pointer to a local of this test, so it must be gone before the
    // test returns.
    GX::SetFontRestartHandler(nullptr);
}

}  // namespace
