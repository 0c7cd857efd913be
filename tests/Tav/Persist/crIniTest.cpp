// Tests of the hashed INI store: hashing, loading, number reading, editing and saving with comments.
#include "Tav/Persist/crIni.h"

#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TAV;

namespace {

// Loads the text through a memory block of exactly its length, with no terminator added. The store
// is returned even if Load fails, so tests that care about the result pass pOk.
RefPtr<IIni> LoadText(const std::string& sText, bool* pOk = nullptr)
{
    RefPtr<IBlock> block;
    CreateMemBlock(block, 256);
    block->SetSize(uint32_t(sText.size()));
    block->Write(0, sText.data(), uint32_t(sText.size()));
    RefPtr<IIni> ini;
    CreateHashIni(ini);
    bool bOk = ini->Load(block);
    if (pOk)
        *pOk = bOk;
    return ini;
}

std::string SaveText(IIni& ini)
{
    RefPtr<IBlock> block;
    CreateMemBlock(block, 256);
    EXPECT_TRUE(ini.Save(block));
    // The length comes from the block, because the saved bytes are not taken to end in a zero.
    return std::string(static_cast<const char*>(block->GetData()), block->GetSize());
}

}  // namespace

TEST(crIni, KnownValues)
{
    EXPECT_EQ(IniHash("abc"), 0xC6C6C6C6u);
    // Case does not change the hash, which lets lookups ignore it. Below, the remainders keep the
    // low bits: 0xC6 ends in 00110, which is 6, and twice 0xC6 is 0x18C, whose low seven bits are
    // 12.
    EXPECT_EQ(IniHash("ABC"), 0xC6C6C6C6u);
    EXPECT_EQ(IniHash("abc") % 32, 6u);
    EXPECT_EQ((IniHash("abc") + IniHash("abc")) % 128, 12u);
    EXPECT_EQ(IniHash(""), 0u);
}

TEST(crIni, Numbers)
{
    // A number must be valid to its end: 12a gives 0 rather than 12, and so does a lone sign.
    // Hexadecimal accepts a sign, either case of x and mixed digits.
    RefPtr<IIni> ini = LoadText("[N]\r\nhex=0x1F\r\nneg=-0x10\r\nbad=12a\r\nplus=+42\r\nsign=-\r\nbig=0XfF\r\n"
                                "col=255,128,0\r\ncol4=10,20,30,40\r\nf=1.5, 2.25,3\r\n");
    struct Case {
        const char* szKey;
        int nValue;
    } const cases[] = {
        {"hex", 31}, {"neg", -16}, {"bad", 0}, {"plus", 42}, {"sign", 0}, {"BIG", 255}, {"missing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szKey);
        EXPECT_EQ(ini->GetInt("n", c.szKey), c.nValue);
    }
    // The text belongs to the last failed lookup, so the missing key has to stay the last case. It
    // repeats the names as the caller spelled them.
    EXPECT_STREQ(GetThreadErrorText(), "INI error -> key not found n - missing");
    // Three numbers are red, green and blue, with the top byte filled with 0xFF. A fourth number
    // takes that byte: 40 is 0x28, ahead of 0A, 14 and 1E.
    EXPECT_EQ(ini->GetColor("N", "col"), 0xFFFF8000u);
    EXPECT_EQ(ini->GetColor("N", "col4"), 0x280A141Eu);
    EXPECT_EQ(ini->GetColor("N", "nothing"), 0u);

    float af[4] = {};
    EXPECT_TRUE(ini->GetFloats("N", "f", af, 3));
    EXPECT_EQ(af[0], 1.5f);
    EXPECT_EQ(af[1], 2.25f);
    EXPECT_EQ(af[2], 3.0f);
    // Asking for more numbers than the value lists is a failure, while GetFloat below is content
    // with the first of several.
    EXPECT_FALSE(ini->GetFloats("N", "f", af, 4));
    EXPECT_EQ(ini->GetFloat("N", "f"), 1.5f);
    EXPECT_EQ(ini->GetFloat("N", "none"), 0.0f);
}

TEST(crIni, LoadKeepsCommentsAndDuplicates)
{
    // A key before the first header is dropped, a word without an equals sign becomes a key with
    // an empty value, and both sections named A are kept, the later one answering lookups.
    RefPtr<IIni> ini = LoadText("ignored=1\r\n[Main]\r\nSize = 12 ; pixels\r\nword\r\n[A]\nx=1\n[A]\nx=2\n");
    EXPECT_EQ(ini->GetInt("main", "SIZE"), 12);
    EXPECT_TRUE(ini->HasKey("Main", "word"));
    EXPECT_STREQ(ini->GetString("Main", "word"), "");
    EXPECT_FALSE(ini->HasKey("Main", "ignored"));
    EXPECT_EQ(ini->GetInt("A", "x"), 2);
    // Saving normalises the text: no spaces around the equals sign, CR LF line ends and a blank
    // line after each section.
    EXPECT_EQ(SaveText(*ini), "[Main]\r\nSize=12 ; pixels\r\nword=\r\n\r\n[A]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n\r\n");
}

TEST(crIni, SaveFormat)
{
    RefPtr<IIni> ini = LoadText("[S] ; note\r\n; only comment\r\n\r\nk = v\r\n");
    EXPECT_EQ(SaveText(*ini), "[S] ; note\r\n; only comment\r\nk=v\r\n\r\n");
}

TEST(crIni, HeaderAloneAtEndLoadsNothing)
{
    bool bOk = false;
    // No line end follows the header, and the section is not stored although Load succeeds. The
    // enumerator test shows that an empty section with a line end is kept.
    RefPtr<IIni> ini = LoadText("[Only]", &bOk);
    EXPECT_TRUE(bOk);
    EXPECT_FALSE(ini->HasSection("Only"));
    ini = LoadText("", &bOk);
    EXPECT_TRUE(bOk);
}

TEST(crIni, EditingKeepsPlaceAndComment)
{
    RefPtr<IIni> ini = LoadText("[S]\r\na=1 ;first\r\nb=2\r\n");
    // The key is found regardless of case and takes the new spelling, while its place and comment
    // stay. The new key c joins the end of its own section, not the end of the text.
    EXPECT_EQ(ini->SetString("s", "A", "9"), nullptr);
    EXPECT_EQ(ini->SetInt("New", "n", -5), nullptr);
    EXPECT_EQ(ini->SetString("S", "c", "3"), nullptr);
    EXPECT_EQ(SaveText(*ini), "[S]\r\nA=9 ;first\r\nb=2\r\nc=3\r\n\r\n[New]\r\nn=-5\r\n\r\n");

    EXPECT_EQ(ini->RemoveKey("S", "b"), nullptr);
    // A second removal fails. The error is compared by address, so the very constant must be
    // returned.
    EXPECT_EQ(ini->RemoveKey("S", "b"), g_szErrIni);
    EXPECT_EQ(ini->RemoveSection("New"), nullptr);
    EXPECT_EQ(ini->RemoveSection("New"), g_szErrIni);
    EXPECT_FALSE(ini->HasSection("new"));
    EXPECT_EQ(SaveText(*ini), "[S]\r\nA=9 ;first\r\nc=3\r\n\r\n");

    float af[2] = {0.5f, -2.0f};
    EXPECT_EQ(ini->SetFloats("S", "f", af, 2), nullptr);
    EXPECT_STREQ(ini->GetString("S", "f"), "0.5, -2");
}

TEST(crIni, Enumerators)
{
    RefPtr<IIni> ini = LoadText("[A]\r\nx=1\r\n;c\r\ny=2\r\n[B]\r\n");
    std::vector<std::string> names;
    RefPtr<IIni::IEnum> e;
    ini->EnumSections(e);
    // Next has to come before the first GetName, since an enumerator starts ahead of its first
    // entry.
    while (e->Next())
        names.push_back(e->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    names.clear();
    ini->EnumKeys(e, "a");
    while (e->Next())
        names.push_back(e->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
    // An unknown section still yields a usable enumerator, which is simply empty.
    ini->EnumKeys(e, "missing");
    EXPECT_FALSE(e->Next());
    EXPECT_EQ(e->GetName(), nullptr);
}

TEST(crIni, LongLineIsCut)
{
    // The line is split after 16383 characters and the other 3617 are read as a line of their own,
    // so two keys appear.
    std::string sLong(20000, 'k');
    RefPtr<IIni> ini = LoadText("[S]\r\n" + sLong + "\r\n");
    EXPECT_TRUE(ini->HasKey("S", std::string(16383, 'k').c_str()));
    EXPECT_TRUE(ini->HasKey("S", std::string(20000 - 16383, 'k').c_str()));
}

// SetString stores only what Save + Load give back: the rest is refused, and the store and its
// saved text stay as they were.
TEST(crIni, SetStringRefusesWhatCannotRoundTrip)
{
    struct Case {
        std::string sSection, sKey, sValue;
        bool bStored;
    };
    // Refused texts would read back differently: [k] as a header, a=b split at its first equals
    // sign, a semicolon as a comment, outer blanks trimmed. The length limit covers the whole
    // line: "x=" and 16381 characters make 16383, and one more is refused.
    const Case cases[] = {
        {"S", "k", "v", true},
        {"S", "[k", "v]", true},
        {"S", "k]", "a=b", true},
        {"S", "in ner", "in ner", true},
        {"Odd ]Name", "k", "v", true},
        {"S", "x", std::string(16383 - 2, 'v'), true},
        {"S", "x", std::string(16383 - 1, 'v'), false},
        {"S", "", "v", false},
        {"S", "[k]", "v", false},
        {"S", "a=b", "v", false},
        {"S", ";k", "v", false},
        {"S", "k;", "v", false},
        {"S", " k", "v", false},
        {"S", "k\t", "v", false},
        {"S", "k\n", "v", false},
        {"S", "k", "a;b", false},
        {"S", "k", "a\rb", false},
        {"S", "k", "a\nb", false},
        {"S", "k", " v", false},
        {"S", "k", "v ", false},
        {"New;Section", "k", "v", false},
        {"New=Section", "k", "v", false},
        {"New\nSection", "k", "v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.sSection << "] '" << c.sKey << "'='" << c.sValue << "'");
        RefPtr<IIni> ini = LoadText("[S]\r\nkeep=1 ;note\r\nnext=2\r\n");
        const std::string sBefore = SaveText(*ini);
        const char* szErr = ini->SetString(c.sSection.c_str(), c.sKey.c_str(), c.sValue.c_str());
        if (!c.bStored) {
            EXPECT_EQ(szErr, g_szErrInvalidParameter);
            // Equal text also proves that a refused call leaves no empty new section behind.
            EXPECT_EQ(SaveText(*ini), sBefore);
            continue;
        }
        ASSERT_EQ(szErr, nullptr);
        RefPtr<IIni> back = LoadText(SaveText(*ini));
        // This must stop the test on null, because the next line compares the pointer with a
        // std::string.
        ASSERT_NE(back->GetString(c.sSection.c_str(), c.sKey.c_str()), nullptr);
        EXPECT_EQ(back->GetString(c.sSection.c_str(), c.sKey.c_str()), c.sValue);
        EXPECT_STREQ(back->GetString("S", "keep"), "1");
        EXPECT_STREQ(back->GetString("S", "next"), "2");
    }
    // A replaced value keeps the line's comment, which counts toward the line's length.
    RefPtr<IIni> ini = LoadText("[S]\r\nkeep=1 ;note\r\n");
    // "keep=" takes 5 characters and " ;note" 6, so a value of 16372 fills the line to exactly
    // 16383.
    EXPECT_EQ(ini->SetString("S", "keep", std::string(16383 - 5 - 6, 'v').c_str()), nullptr);
    EXPECT_EQ(ini->SetString("S", "keep", std::string(16383 - 5 - 5, 'v').c_str()), g_szErrInvalidParameter);
}
