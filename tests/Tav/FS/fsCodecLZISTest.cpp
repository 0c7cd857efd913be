// Tests of the LZIS page codec: an exact page, round trips for each method, and pages built by hand that must be refused.
#include "Tav/FS/fsBitWriter.h"
#include "Tav/FS/fsCodecLZIS.h"

#include <gtest/gtest.h>

#include "support/CodecTestData.h"

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using LzisFields = std::vector<std::pair<uint32_t, unsigned>>;  // value, bit count

Bytes LzisEncode(uint8_t uMethod, const Bytes& Src)
{
    Bytes Dst(TAV::LZISBufferSize(uint32_t(Src.size())));
    uint32_t uLen = uint32_t(Dst.size());
    EXPECT_TRUE(TAV::LZISEncode(*TAV::GetLZISParams(uMethod), Src.data(), uint32_t(Src.size()), Dst.data(), uLen));
    Dst.resize(uLen);
    return Dst;
}

bool Decode(const Bytes& Src, uint32_t uCapacity, Bytes& Out)
{
    Out.assign(uCapacity, 0xEE);
    uint32_t uLen = uCapacity;
    if (!TAV::LZISDecode(Src.data(), uint32_t(Src.size()), Out.data(), uLen))
        return false;
    Out.resize(uLen);
    return true;
}

// A page from its two length tables (symbol -> length, 2-bit selector w given) and the fields
// that follow them.
Bytes MakePage(unsigned uLitSelector, const std::map<unsigned, uint32_t>& LitLengths, unsigned uDistSelector,
    const std::map<unsigned, uint32_t>& DistLengths, const LzisFields& Body)
{
    Bytes Out(1024);
    TAV::CBitWriter Writer(Out.data(), uint32_t(Out.size()));
    auto Table = [&](unsigned uSelector, const std::map<unsigned, uint32_t>& Lengths, unsigned uCount) {
        Writer.Put(uSelector, 2);
        for (unsigned s = 0; s < uCount; ++s)
            Writer.Put(Lengths.count(s) ? Lengths.at(s) : 0, uSelector + 2);
    };
    Table(uLitSelector, LitLengths, 286);
    Table(uDistSelector, DistLengths, 60);
    for (const auto& [uValue, uBits] : Body)
        Writer.Put(uValue, uBits);
    uint32_t uLen = 0;
    EXPECT_TRUE(Writer.Finish(uLen));
    Out.resize(uLen);
    return Out;
}

using TEST::RandomBytes;

const char* const kWords[] = {"the ", "city ", "builds ", "roads ", "and ", "houses ", "near ",
        "the river, ", "while ", "citizens ", "walk.\n", "Warehouse", "warehouses "};
Bytes Text(size_t n, uint32_t uSeed = 7)
{
    return TEST::WordText(n, uSeed, kWords);
}

TEST(fsCodecLZIS, EmptyPageIsZeroBytes)
{
    for (uint8_t uMethod = 1; uMethod <= 3; ++uMethod) {
        SCOPED_TRACE(int(uMethod));
        EXPECT_TRUE(LzisEncode(uMethod, {}).empty());
    }
    Bytes Out;
    ASSERT_TRUE(Decode({}, 16, Out));
    EXPECT_TRUE(Out.empty());
}

TEST(fsCodecLZIS, RepeatedByteGivesExactPage)
{
    // Tokens: literal 'a', match of 9 at distance 1, end. Lengths: 'a' 1, length symbol 262 and
    // the end symbol 2; distance symbol 0 is the only one used, so symbol 1 joins it at length 1.
    const Bytes Expected = MakePage(0, {{'a', 1}, {262, 2}, {285, 2}}, 0, {{0, 1}, {1, 1}},
        {{0, 1}, {2, 2}, {0, 1}, {3, 2}});
    for (uint8_t uMethod = 1; uMethod <= 3; ++uMethod) {
        SCOPED_TRACE(int(uMethod));
        const Bytes Enc = LzisEncode(uMethod, Bytes(10, 'a'));
        EXPECT_EQ(Enc, Expected);
        Bytes Out;
        ASSERT_TRUE(Decode(Enc, 10, Out));
        EXPECT_EQ(Out, Bytes(10, 'a'));
    }
}

TEST(fsCodecLZIS, RoundTripsEveryMethod)
{
    Bytes Mixed = Text(20000, 3);
    const Bytes Noise = RandomBytes(12768, 4);
    Mixed.insert(Mixed.end(), Noise.begin(), Noise.end());
    Bytes LongRuns;
    for (int i = 0; i < 300; ++i)
        LongRuns.insert(LongRuns.end(), size_t(i % 7 * 60 + 1), uint8_t(i));
    const Bytes Inputs[] = {{7}, {7, 7}, {1, 2, 3}, Bytes(300, 9), RandomBytes(1000, 5), Text(32768),
        RandomBytes(32768, 6), RandomBytes(32768, 7, 3), Mixed, LongRuns};
    for (uint8_t uMethod = 1; uMethod <= 3; ++uMethod)
        for (size_t i = 0; i < std::size(Inputs); ++i) {
            SCOPED_TRACE(testing::Message() << "method " << int(uMethod) << " input " << i);
            const Bytes Enc = LzisEncode(uMethod, Inputs[i]);
            EXPECT_LE(Enc.size(), TAV::LZISBufferSize(uint32_t(Inputs[i].size())));
            Bytes Out;
            ASSERT_TRUE(Decode(Enc, uint32_t(Inputs[i].size()), Out));
            EXPECT_EQ(Out, Inputs[i]);
        }
}

TEST(fsCodecLZIS, SlowerMethodsCompressText)
{
    const Bytes Src = Text(32768, 11);
    const size_t u1 = LzisEncode(1, Src).size(), u2 = LzisEncode(2, Src).size(), u3 = LzisEncode(3, Src).size();
    EXPECT_LT(u1, Src.size() / 2);
    EXPECT_LT(u2, u1);
    EXPECT_LE(u3, u2);
}

TEST(fsCodecLZIS, EncoderRefusesBadSettings)
{
    const Bytes Src = Text(100);
    struct Case {
        const char* szName;
        TAV::LZISParams Params;
        uint32_t uCapacity;
    };
    const Case Cases[] = {
        {"no chain", {0, 10, 4}, 1000},
        {"chain too long", {9, 10, 4}, 1000},
        {"good below lazy", {5, 3, 4}, 1000},
        {"capacity of five", {5, 50, 4}, 5},
        {"output does not fit", {5, 50, 4}, 60},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Dst(c.uCapacity);
        uint32_t uLen = c.uCapacity;
        EXPECT_FALSE(TAV::LZISEncode(c.Params, Src.data(), uint32_t(Src.size()), Dst.data(), uLen));
    }
    EXPECT_EQ(TAV::GetLZISParams(0), nullptr);
    EXPECT_EQ(TAV::GetLZISParams(4), nullptr);
}

TEST(fsCodecLZIS, DecoderAcceptsHandBuiltPages)
{
    struct Case {
        const char* szName;
        Bytes Page;
        Bytes Expected;
    };
    const Case Cases[] = {
        // the end symbol first: nothing is produced
        {"end only", MakePage(0, {{'x', 1}, {285, 1}}, 0, {}, {{1, 1}}), {}},
        // codes 'x' 0, 256 10, 285 11; an odd symbol of a one-value distance code adds one
        {"odd one-value distance symbol", MakePage(0, {{'x', 1}, {256, 2}, {285, 2}}, 0, {{0, 1}, {1, 1}},
             {{0, 1}, {0, 1}, {2, 2}, {1, 1}, {3, 2}}),
            {'x', 'x', 'x', 'x', 'x'}},
        // an incomplete code that the stream's rule lets through: one symbol with a 2-bit code
        {"single two-bit code", MakePage(0, {{285, 2}}, 0, {}, {{0, 2}}), {}},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Out;
        ASSERT_TRUE(Decode(c.Page, 64, Out));
        EXPECT_EQ(Out, c.Expected);
    }
}

TEST(fsCodecLZIS, DecoderRefusesDamagedPages)
{
    Bytes Good = LzisEncode(2, Bytes(10, 'a'));  // 702 bits: the end symbol ends inside the last byte
    Bytes Trailing = Good;
    Trailing.push_back(0);
    Bytes Truncated(Good.begin(), Good.end() - 1);
    struct Case {
        const char* szName;
        Bytes Page;
        uint32_t uCapacity;
    };
    const Case Cases[] = {
        {"trailing byte", Trailing, 10},
        {"truncated", Truncated, 10},
        {"capacity too small", Good, 9},
        {"shorter than six bytes", {0, 0, 0, 0, 0}, 10},
        // four one-bit codes: the value after the last code is 4, a power of two, yet the codes
        // cannot fit one bit
        {"codes do not fit their lengths", MakePage(0, {{0, 1}, {1, 1}, {2, 1}, {285, 1}}, 0, {}, {{0, 1}, {1, 1}}),
            10},
        {"incomplete code rejected by the rule", MakePage(0, {{'x', 1}, {285, 2}}, 0, {}, {{0, 1}, {2, 2}}), 10},
        {"pattern without a code", MakePage(0, {{285, 2}}, 0, {}, {{3, 2}}), 10},
        {"distance before the start", MakePage(0, {{256, 1}, {285, 1}}, 0, {{0, 1}, {1, 1}}, {{0, 1}, {0, 1}, {1, 1}}),
            10},
        {"match without distance codes", MakePage(0, {{'x', 1}, {256, 2}, {285, 2}}, 0, {}, {{0, 1}, {2, 2}, {3, 2}}),
            10},
        {"no end symbol", MakePage(0, {{'x', 1}, {285, 1}}, 0, {}, {{0, 1}}), 10},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Out;
        EXPECT_FALSE(Decode(c.Page, c.uCapacity, Out));
    }
    Bytes Out;
    EXPECT_TRUE(Decode(Good, 10, Out));
}

}  // namespace
