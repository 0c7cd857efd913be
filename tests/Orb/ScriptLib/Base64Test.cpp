// Tests of the base64 encoder and decoder: line breaks, padding, skipped characters and counts beyond the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orb/ScriptLib/Base64.h"

namespace {

// Texts go through the encoder and back through the decoder, and exact strings pin down where line
// breaks and padding fall. The encoder's breaks are placed by the length of the whole output,
// breaks included, so lines after the first are shorter. The decoder skips characters outside the
// alphabet and returns a count worked out from the text alone, which may exceed the buffer or even
// be negative.
std::string Encode(const std::string& s, bool bEscape = false)
{
    // The string starts out filled to show that the encoder replaces old content: empty input must
    // give "", not "old".
    std::string sOut = "old";
    ORB::Base64Encode(sOut, s.data(), uint32_t(s.size()), bEscape);
    return sOut;
}

// Byte i is i * 7 + 1 cut to 8 bits. As 7 is odd, 256 bytes in a row take every value once, so the
// 300-byte inputs include zero bytes and bytes above 127.
std::string CountingBytes(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char(i * 7 + 1);
    return s;
}

TEST(Base64, EncodesGroupsWithPadding)
{
    // One byte left over gives two characters and "==", two give three and "=". The last case
    // needs the bytes taken as unsigned: FF FE splits into 63, 63 and 56, which are '/', '/' and
    // '4'.
    const struct {
        const char* szIn;
        const char* szOut;
    } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {"\xff\xfe", "//4="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szIn);
        EXPECT_EQ(Encode(c.szIn), c.szOut);
    }
}

TEST(Base64, LineBreaksCountInTheLength)
{
    // 57 bytes make exactly one 76-character line.
    std::string s57 = Encode(CountingBytes(57));
    ASSERT_EQ(s57.size(), 77u);
    EXPECT_EQ(s57.back(), '\n');
    // Byte 57 is 57 * 7 + 1 = 400, cut to 144. Its bits give the indices 36 and 0, hence "kA" and
    // two padding signs: 76 + 1 + 4 = 81 characters.
    std::string s58 = Encode(CountingBytes(58));
    ASSERT_EQ(s58.size(), 81u);
    EXPECT_EQ(s58[76], '\n');
    EXPECT_EQ(s58.substr(77, 2), "kA") << "the tail follows the break";
    EXPECT_EQ(s58.substr(79), "==");

    // The second line holds 75 characters (74 escaped) because the breaks count.
    std::string sLong = Encode(CountingBytes(300));
    EXPECT_EQ(sLong.find('\n'), 76u);
    EXPECT_EQ(sLong.find('\n', 77), 76u + 1 + 75);
    std::string sEsc = Encode(CountingBytes(300), true);
    EXPECT_EQ(sEsc.substr(76, 2), "\\\n");
    EXPECT_EQ(sEsc.substr(78 + 74, 2), "\\\n");
}

TEST(Base64, PaddingReplacesDataBeforeABreak)
{
    // 56 bytes: the last group of two ends exactly at character 76, a break follows it.
    std::string s = Encode(CountingBytes(56));
    ASSERT_EQ(s.size(), 77u);
    EXPECT_EQ(s[75], '=');
    EXPECT_EQ(s[76], '\n');
}

TEST(Base64, DecodesRoundTripsAndSkipsForeignCharacters)
{
    for (size_t n : {0, 1, 2, 3, 56, 57, 58, 300}) {
        for (bool bEscape : {false, true}) {
            SCOPED_TRACE(n);
            const std::string s = CountingBytes(n);
            const std::string sText = Encode(s, bEscape);
            // Three spare bytes leave room for a whole last group and keep the buffer from being
            // empty when n is 0.
            std::vector<char> out(n + 3);
            const int32_t nCount = ORB::Base64Decode(sText, out.data(), uint32_t(out.size()));
            ASSERT_EQ(nCount, int32_t(n));
            EXPECT_EQ(std::string(out.data(), n), s);
            EXPECT_EQ(ORB::Base64Decode(sText, nullptr, 0), nCount) << "counting alone";
        }
    }
    char out[8] = {};
    EXPECT_EQ(ORB::Base64Decode(" Q\r\nU J\tD ", out, sizeof(out)), 3);
    EXPECT_EQ(std::string(out, 3), "ABC");
}

TEST(Base64, CountsFollowTheGroupsNotTheBuffer)
{
    // Each group that has begun counts as three bytes and each '=' takes one off, with no lower
    // limit. "QQ" gives 3, "==" gives 0 - 2 = -2, and "QQ==QQ==" gives 6 - 4 = 2. Missing
    // characters act as zero bits, so "Q" decodes to 0x40, '@', and two zero bytes.
    const struct {
        const char* szText;
        int32_t nCount;
        const char* szBytes;  // the first min(count, 6) bytes
        size_t uBytes;
    } cases[] = {
        {"QQ==", 1, "A", 1},
        {"QQ", 3, "A\0\0", 3},
        {"Q", 3, "@\0\0", 3},
        {"==", -2, "", 0},
        {"====", -4, "", 0},
        {"QQ==QQ==", 2, "A\0", 2},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(ORB::Base64Decode(c.szText, out, sizeof(out)), c.nCount);
        EXPECT_EQ(std::string(out, c.uBytes), std::string(c.szBytes, c.uBytes));
    }
    // The capacity bounds the writes, never the count.
    char two[3] = {'x', 'x', 'x'};
    // The text holds the six bytes "ABCDEF"; only two fit, and the third 'x' shows that nothing
    // was written past the capacity.
    EXPECT_EQ(ORB::Base64Decode("QUJDREVG", two, 2), 6);
    EXPECT_EQ(std::string(two, 3), "ABx");
}

}  // namespace
