// Tests of case folding: the ASCII comparisons and the folded comparison of UTF-8 names.
#include "Tav/Core/crCaseFold.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(crCaseFold, AsciiComparisonsFoldOnlyTheLetters)
{
    struct Case {
        const char* szA;
        const char* szB;
        bool bEqual;
    };
    // The neighbours of the letter ranges ('@', '[', '`', '{') and bytes above 127 stay as they are.
    const Case cases[] = {
        {"Common", "cOMMON", true}, {"", "", true},          {"a", "", false},         {"@[`{", "@[`{", true},
        {"@", "`", false},          {"[", "{", false},       {"\xC4", "\xE4", false},  {"ab", "abc", false},
        {"Z_1", "z_1", true},       {"-LuaMem", "-luamem", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szA) + " / " + c.szB);
        EXPECT_EQ(TAV::EqualNoCaseAscii(c.szA, c.szB), c.bEqual);
        EXPECT_EQ(TAV::EqualNoCaseAscii(c.szA, strlen(c.szA), c.szB, strlen(c.szB)), c.bEqual);
        EXPECT_EQ(TAV::CompareNoCaseAscii(c.szA, c.szB) == 0, c.bEqual);
    }
    // The counted form reads no terminator: it compares the bytes it is given.
    EXPECT_TRUE(TAV::EqualNoCaseAscii("COM1", 3, "comX", 3));
    EXPECT_FALSE(TAV::EqualNoCaseAscii("COM", 3, "COM", 2));
}

TEST(crCaseFold, StartsWithNoCaseAscii)
{
    struct Case {
        const char* szText;
        const char* szPrefix;
        bool bStarts;
    };
    const Case cases[] = {
        {"  ADDRESS  Publics", "  Address ", true},
        {"/BiN/game", "/bin/", true},
        {"anything", "", true},
        {"/bi", "/bin/", false},  // a shorter text stops at its end
        {"/bin", "/bin/", false},
        {"xbin/", "/bin/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szText) + " / " + c.szPrefix);
        EXPECT_EQ(TAV::StartsWithNoCaseAscii(c.szText, c.szPrefix), c.bStarts);
    }
}

// The order sorts folded bytes as unsigned values: '_' lies between 'Z' and 'a', so it sorts
// before every letter, and a byte above 127 after them.
TEST(crCaseFold, CompareNoCaseAsciiOrdersFoldedBytes)
{
    struct Case {
        const char* szA;
        const char* szB;
        int nSign;
    };
    const Case cases[] = {
        {"abc", "ABD", -1}, {"ABD", "abc", 1}, {"ab", "AbC", -1}, {"_x", "Ax", -1},
        {"_x", "ax", -1},   {"\xE9", "Z", 1},  {"Origin", "origin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szA) + " / " + c.szB);
        const int n = TAV::CompareNoCaseAscii(c.szA, c.szB);
        EXPECT_EQ((n > 0) - (n < 0), c.nSign);
    }
}

TEST(crCaseFold, Utf8NamesCompareFoldedCodePoints)
{
    struct Case {
        const char* szA;
        const char* szB;
        bool bEqual;
    };
    const Case cases[] = {
        {"\xC3\x84rger", "\xC3\xA4RGER", true},      // Latin-1 A with diaeresis
        {"\xCE\xA3\xCE\xB1", "\xCF\x82\xCE\x91", true},  // capital, final and small sigma
        {"\xD0\x81", "\xD1\x91", true},              // Cyrillic Io
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},      // full-width A
        {"\xC4\xB0", "i", false},                    // dotted capital I folds to itself
        {"a\xFF", "A\xFF", true},                    // a malformed byte equals only itself
        {"a\xFF", "a\xFE", false},
        {"abc", "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szA) + " / " + c.szB);
        EXPECT_EQ(TAV::Utf8EqualFolded(c.szA, c.szB), c.bEqual);
        EXPECT_EQ(TAV::Utf8FoldedKey(c.szA) == TAV::Utf8FoldedKey(c.szB), c.bEqual);
    }
}

}  // namespace
