// Tests of the UTF-8 conversions, code-point helpers, string and colour helpers.
#include "Tav/Core/crUtf8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks text conversion between UTF-8 and 16-bit units, stepping by code point, and the string,
// path, wildcard and colour helpers. The converters take a start and an end pointer for the output
// and return nullptr on success or the shared overflow message on failure. Most tests run a table
// of inputs with the expected results, including malformed sequences, empty strings and values on
// the edge of a range.
TEST(crUtf8, Ucs2ToUtf8EncodesAndChecksRoom)
{
    const char16_t euro[] = {0x20AC, 0};
    char out[8];
    memset(out, 0x55, sizeof(out));
    // The euro sign takes three bytes and the terminator one, so four bytes just fit and three do
    // not. The 0x55 fill proves that the terminator is really written.
    ASSERT_EQ(TAV::Ucs2ToUtf8(euro, 1, out, out + 4), nullptr);
    EXPECT_EQ(memcmp(out, "\xE2\x82\xAC\0", 4), 0);
    EXPECT_EQ(TAV::Ucs2ToUtf8(euro, 1, out, out + 3), TAV::g_szUtf8Overflow);
    EXPECT_STREQ(TAV::g_szUtf8Overflow, "UTF8 buffer overflow");

    // One character for each encoded length: 'A' takes one byte, 0xE9 two, and 0x800 is the first
    // value that needs three.
    const char16_t mixed[] = {'A', 0xE9, 0x800, 0};
    EXPECT_EQ(TAV::WideToUtf8(mixed), "A\xC3\xA9\xE0\xA0\x80");
}

TEST(crUtf8, Utf8ToUcs2DecodesAndChecksRoom)
{
    struct Case
    {
        const char* szText;
        std::u16string expected;  // without the terminator
    };
    // Malformed input is decoded from its payload bits instead of being rejected: 0x85 leaves 5,
    // and a cut-off 0xE2 leaves 2.
    const Case cases[] = {
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", std::u16string(1, char16_t(0x1F600 & 0xFFFF))},  // cut to 16 bits
        {"\x85x", std::u16string(1, char16_t(5)) + u"x"},                     // lone tail byte
        {"a\xE2", u"a\u0002"},  // sequence cut by the terminator stops there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        char16_t out[16] = {};  // a lone tail byte is not counted, so no terminator then
        ASSERT_EQ(TAV::Utf8ToUcs2(c.szText, out, out + 16), nullptr);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    // Three units hold "abc" but not its terminator, which counts towards the room needed.
    char16_t small[3];
    EXPECT_EQ(TAV::Utf8ToUcs2("abc", small, small + 3), TAV::g_szUtf8Overflow);
}

TEST(crUtf8, CodePointStepping)
{
    // The last letter occupies bytes 3 and 4, so the text has 4 code points in 5 bytes. Steps past
    // either end stop at the terminator or at the start.
    const char* szCafe = "caf\xC3\xA9";
    EXPECT_EQ(TAV::Utf8Length(szCafe), 4u);
    EXPECT_EQ(TAV::Utf8Advance(szCafe, 0), szCafe);
    EXPECT_EQ(TAV::Utf8Advance(szCafe, 4), szCafe + 5);
    EXPECT_EQ(TAV::Utf8Advance(szCafe, 9), szCafe + 5);
    EXPECT_EQ(TAV::Utf8Back(szCafe + 5, szCafe, 1), szCafe + 3);
    EXPECT_EQ(TAV::Utf8Back(szCafe + 5, szCafe, 9), szCafe);

    const char* szText = "\xC3\xA9x\xC3\xA9x";
    EXPECT_EQ(TAV::Utf8FindLast(szText, "\xC3\xA9x"), szText + 3);
    EXPECT_EQ(TAV::Utf8FindLast(szText, "\xA9x"), nullptr);  // not on a boundary
    EXPECT_EQ(TAV::Utf8FindLast(szText, ""), nullptr);
    EXPECT_EQ(TAV::Utf8FindLast("ab", "abc"), nullptr);

    EXPECT_TRUE(TAV::Utf8IsSeparator(" "));
    EXPECT_FALSE(TAV::Utf8IsSeparator("a"));
}

TEST(crUtf8, UnescapeUnicode)
{
    struct Case
    {
        const char* szIn;
        const char* szOut;
    };
    // An escape takes exactly four digits: in the last row the 'b' after 20AC is itself a
    // hexadecimal digit, yet it stays as text. Anything that is not a full escape is copied
    // unchanged.
    const Case cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\u00E9!", "\xC3\xA9!"},
        {"\\u00e", "\\u00e"},      // too short to be an escape
        {"\\u00g9", "\\u00g9"},    // not hexadecimal
        {"a\\u20ACb", "a\xE2\x82\xAC" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szIn);
        std::string out;
        TAV::UnescapeUnicode(out, c.szIn);
        EXPECT_EQ(out, c.szOut);
    }
}

TEST(crUtf8, SplitAndPaths)
{
    std::vector<std::string> pieces{"keep"};
    // Pieces are appended after what the vector already holds, and empty pieces between separators
    // are dropped.
    TAV::SplitString(",a,,b,", ",", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"keep", "a", "b"}));

    EXPECT_STREQ(TAV::GetFileExt("a.b/c"), "b/c");
    EXPECT_EQ(TAV::GetFileExt("readme"), nullptr);
    EXPECT_EQ(TAV::GetFileExt(nullptr), nullptr);
    EXPECT_STREQ(TAV::GetFileName("x/y\\z.txt"), "z.txt");
    EXPECT_STREQ(TAV::GetFileName("plain"), "plain");
    EXPECT_EQ(TAV::GetFileName(""), nullptr);

    EXPECT_EQ(TAV::ToUpper("aBc1"), "ABC1");
    EXPECT_EQ(TAV::ToLower("aBc1"), "abc1");
    EXPECT_EQ(TAV::StrFormat("%d-%s", 5, "x"), "5-x");
    // Long output is cut to 16383 characters and still returned.
    EXPECT_EQ(TAV::StrFormat("%s", std::string(20000, 'q').c_str()).size(), 16383u);
}

TEST(crUtf8, WildcardMatch)
{
    struct Case
    {
        const char* szText;
        const char* szPattern;
        bool bMatch;
    };
    // Letter case is ignored, and a star may match nothing. A star must also be able to retry: for
    // "abcbd" and "*b?" the first b leaves "cbd", too long for the question mark, so the match
    // moves on to the second b, which leaves "d".
    const Case cases[] = {
        {"ABC", "a?c", true},   {"c", "*?c", false},    {"ac", "*?c", true},
        {"anything", "*", true}, {"", "", true},        {"a", "*??", true},
        {"a", "a*?", false},    {"ab", "?*b", true},    {"", "*", true},
        {"abc", "ab", false},   {"ab", "abc", false},   {"x.lua", "*.LUA", true},
        {"aXbXc", "a*b*c", true}, {"abcbd", "*b?", true}, {"abcbd", "*bc", false},
        {"a", "", false},       {"", "?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szText) + " ~ " + c.szPattern);
        EXPECT_EQ(TAV::WildcardMatch(c.szText, c.szPattern), c.bMatch);
    }
}

TEST(crUtf8, HsvAndLerp)
{
    // Hue sits from bit 20 up, saturation in bits 10 to 19, value in the low ten bits.
    auto Hsv = [](uint32_t h, uint32_t s, uint32_t v) { return (h << 20) | (s << 10) | v; };
    struct Case
    {
        uint32_t uHsv;
        uint32_t uRgb;
    };
    // A full hue turn is 1020, with the primaries 340 apart. Hue 85 is halfway from red to yellow,
    // so green is 127, or 7F.
    const Case cases[] = {
        {Hsv(0, 0, 1020), 0xFFFFFF},    // grey
        {Hsv(0, 1020, 1020), 0xFF0000}, // red
        {Hsv(340, 1020, 1020), 0x00FF00},
        {Hsv(680, 1020, 1020), 0x0000FF},
        {Hsv(1020 + 340, 1020, 1020), 0x00FF00},  // hue wraps
        {Hsv(85, 1020, 1020), 0xFF7F00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uHsv);
        EXPECT_EQ(TAV::HsvToRgb(c.uHsv), c.uRgb);
    }

    // Step 5 of 10 is the midpoint: 255 becomes 127.5 and is cut to 7F, alpha included.
    EXPECT_EQ(TAV::BlendColor(10, 5, 0, 0xFF0000FF), 0x7F00007Fu);
    EXPECT_EQ(TAV::BlendColor(10, 5, 0xFF, 0), 0x80u);  // 255 - 127.5 truncated toward zero
    // A zero first argument returns the end colour directly, so nothing is divided by zero.
    EXPECT_EQ(TAV::BlendColor(0, 5, 1, 0x12345678), 0x12345678u);
}

} // namespace
