// Tests of the LZSS page codec: exact bit streams, greedy match lengths, round trips, damaged input and parallel encoding.
#include "Tav/FS/fsCodecLZSS.h"

#include <gtest/gtest.h>

#include "support/CodecTestData.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The high four bits are the width of the distance field and the low four the width of the length
// field, split as in GreedyBits. 0xC4 gives 12-bit distances and 4-bit lengths. The table pairs
// distance widths 10 to 12 with length widths 1 to 5.
const uint8_t g_Params[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5,
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5};

// uLen goes in as the room in Dst and comes back as the bytes written, so the final resize trims
// the page to its real size.
Bytes LzssEncode(uint8_t uParam, const Bytes& Src)
{
    Bytes Dst(TAV::LZSSBufferSize(uint32_t(Src.size())));
    uint32_t uLen = uint32_t(Dst.size());
    EXPECT_TRUE(TAV::LZSSEncode(uParam, Src.data(), uint32_t(Src.size()), Dst.data(), uLen));
    Dst.resize(uLen);
    return Dst;
}

bool Decode(uint8_t uParam, const Bytes& Src, uint32_t uCapacity, Bytes& Out)
{
    // The 0xEE fill makes output bytes the decoder skipped show up as differences; a zero fill
    // could hide them in pages of zeros.
    Out.assign(uCapacity, 0xEE);
    uint32_t uLen = uCapacity;
    if (!TAV::LZSSDecode(uParam, Src.data(), uint32_t(Src.size()), Out.data(), uLen))
        return false;
    Out.resize(uLen);
    return true;
}

using TEST::RandomBytes;

const char* const kLzssWords[] = {"the ", "city ", "builds ", "roads ", "and ", "houses ", "near ",
        "the river, ", "while ", "citizens ", "walk.\n"};
Bytes LzssText(size_t n)
{
    return TEST::WordText(n, 7, kLzssWords);
}

// Bit count of the greedy parse with exact longest matches, found by brute force.
uint64_t GreedyBits(uint8_t uParam, const Bytes& Src)
{
    const uint32_t uW = uParam >> 4, uL = uParam & 15;
    // For 0xC4 this gives a window of 4096 and a longest match of 17. Lengths are stored less two,
    // so the 4-bit values 0 to 15 stand for 2 to 17.
    const uint32_t uWindow = 1u << uW, uMaxLen = (1u << uL) + 1;
    // The first byte has nothing before it to match, so it costs a flag bit plus eight data bits,
    // and the loop starts at the second byte.
    uint64_t uBits = Src.empty() ? 0 : 9;
    for (size_t i = 1; i < Src.size();) {
        size_t uBest = 0;
        // The distance stays below the window size because it is stored as window minus distance.
        // A distance of 4096 would give field 0, which DetectsDamagedData expects to be refused.
        for (size_t d = 1; d < uWindow && d <= i; ++d) {
            size_t n = 0;
            // The compared source may run past i into the match itself. With d = 1, a run of equal
            // bytes therefore matches up to the full length.
            while (n < uMaxLen && i + n < Src.size() && Src[i + n] == Src[i - d + n])
                ++n;
            uBest = std::max(uBest, n);
        }
        // Two is the shortest length the field can hold. With 0xC4 such a match costs 17 bits,
        // against 18 for two literals.
        if (uBest >= 2) {
            uBits += 1 + uW + uL;
            i += uBest;
        } else {
            uBits += 9;
            ++i;
        }
    }
    return uBits;
}

TEST(fsCodecLZSS, EncodesExactBitStreams)
{
    struct Case {
        const char* szName;
        uint8_t uParam;
        Bytes Src;
        Bytes Expected;
    };
    // Bits fill each byte from the top. The single literal 0x41 is flag 1 and then 01000001, nine
    // bits in all; padded with zeros they read 10100000 10000000, or A0 80.
    const Case Cases[] = {
        {"empty", 0xC4, {}, {}},
        {"one literal", 0xC4, {0x41}, {0xA0, 0x80}},
        // literal, then 0 | 4096 - 1 in 12 bits | 4 - 2 in 4 bits
        {"five equal bytes", 0xC4, Bytes(5, 0x41), {0xA0, 0xBF, 0xFC, 0x80}},
        // literal, then 0 | 1024 - 2 in 10 bits | 2 - 2 in 1 bit
        {"distance two, small fields", 0xA1, {1, 2, 1, 2}, {0x80, 0xC0, 0x9F, 0xF0}},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(LzssEncode(c.uParam, c.Src), c.Expected);
    }
}

TEST(fsCodecLZSS, ZeroPageIsOneLiteralAndFullMatches)
{
    const Bytes Zeros(32768, 0);
    // Of the matches, 1927 cover 32759 bytes and a last, shorter one covers the remaining 8 at the
    // same cost. That is 32785 bits, rounded up to 4099 bytes.
    const Bytes Enc = LzssEncode(0xC4, Zeros);
    // 1 literal of 9 bits and ceil(32767 / 17) = 1928 matches of 17 bits
    EXPECT_EQ(Enc.size(), (9 + 1928 * 17 + 7) / 8);
    EXPECT_EQ(Enc[0], 0x80);  // 1, then the zero byte
    Bytes Out;
    ASSERT_TRUE(Decode(0xC4, Enc, 32768, Out));
    EXPECT_EQ(Out, Zeros);
}

TEST(fsCodecLZSS, MatchLengthsAreGreedyLongest)
{
    const Bytes Inputs[] = {RandomBytes(3000, 1, 3), RandomBytes(3000, 2, 16), LzssText(3000),
        RandomBytes(3000, 3, 2)};
    for (uint8_t uParam : {uint8_t(0xA1), uint8_t(0xB3), uint8_t(0xC4), uint8_t(0xC5)})
        for (size_t i = 0; i < std::size(Inputs); ++i) {
            SCOPED_TRACE(testing::Message() << "param " << int(uParam) << " input " << i);
            // Only sizes are compared, since every distance costs the same number of bits and the
            // encoder may pick any source of the longest match.
            EXPECT_EQ(LzssEncode(uParam, Inputs[i]).size(), (GreedyBits(uParam, Inputs[i]) + 7) / 8);
        }
}

TEST(fsCodecLZSS, RoundTripsEveryParameter)
{
    Bytes Mixed = LzssText(20000);
    const Bytes Noise = RandomBytes(12768, 4);
    Mixed.insert(Mixed.end(), Noise.begin(), Noise.end());
    const Bytes Inputs[] = {{}, {7}, {7, 7}, Bytes(17, 9), RandomBytes(1000, 5), LzssText(5000),
        RandomBytes(32768, 6, 4), Mixed};
    for (uint8_t uParam : g_Params)
        for (size_t i = 0; i < std::size(Inputs); ++i) {
            SCOPED_TRACE(testing::Message() << "param " << int(uParam) << " input " << i);
            Bytes Out;
            // The capacity is exactly the original size, so the decoder must fill the buffer to
            // its last byte without asking for slack.
            ASSERT_TRUE(Decode(uParam, LzssEncode(uParam, Inputs[i]), uint32_t(Inputs[i].size()), Out));
            EXPECT_EQ(Out, Inputs[i]);
        }
}

TEST(fsCodecLZSS, RejectsUnsupportedParameters)
{
    // This is a whole literal token, whose layout does not depend on the field widths, so a
    // refusal here comes from the parameter.
    const Bytes Src = {0xA0, 0x80};
    // Distance widths 13 and 9 lie just outside 10 to 12, and length widths 0 and 6 just outside 1
    // to 5; the last value has both widths zero.
    for (uint8_t uParam : {uint8_t(0xD4), uint8_t(0x94), uint8_t(0xC0), uint8_t(0xC6), uint8_t(0x00)}) {
        SCOPED_TRACE(int(uParam));
        Bytes Out;
        EXPECT_FALSE(Decode(uParam, Src, 16, Out));
        uint8_t Dst[16];
        uint32_t uLen = sizeof(Dst);
        EXPECT_FALSE(TAV::LZSSEncode(uParam, Src.data(), 2, Dst, uLen));
    }
}

TEST(fsCodecLZSS, DetectsDamagedData)
{
    const Bytes Five = LzssEncode(0xC4, Bytes(5, 0x41));  // A0 BF FC 80
    struct Case {
        const char* szName;
        Bytes Src;
        uint32_t uCapacity;
    };
    // The cut-off page holds 24 of the 26 bits its two tokens need. 0x7F starts with flag 0, a
    // match with no output to copy from. In the page with BF F4 the distance field is 4093, so
    // distance 3, while only one byte has been produced.
    const Case Cases[] = {
        {"match cut off by the end", {0xA0, 0xBF, 0xFC}, 16},
        {"first token a match before the start", {0x7F, 0xF8, 0x00}, 16},
        {"distance field zero", {0xA0, 0x80, 0x00, 0x80}, 16},
        {"distance beyond the output", {0xA0, 0xBF, 0xF4, 0x80}, 16},
        {"output beyond the capacity", Five, 4},
        {"literal beyond the capacity", {0xA0, 0x80}, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Out;
        EXPECT_FALSE(Decode(0xC4, c.Src, c.uCapacity, Out));
    }
    Bytes Out;
    // The same page passes with room for five bytes, so its refusal above at four is down to the
    // capacity alone.
    EXPECT_TRUE(Decode(0xC4, Five, 5, Out));
}

TEST(fsCodecLZSS, EncoderFailsWhenOutputDoesNotFit)
{
    // Written wholly as literals, 100 bytes would take 900 bits, or 113 bytes, far more than the
    // 50 offered.
    const Bytes Src = RandomBytes(100, 8);
    Bytes Dst(50);
    uint32_t uLen = uint32_t(Dst.size());
    EXPECT_FALSE(TAV::LZSSEncode(0xC4, Src.data(), uint32_t(Src.size()), Dst.data(), uLen));
}

TEST(fsCodecLZSS, ParallelEncodersGiveTheSameBytes)
{
    const Bytes Inputs[] = {LzssText(40000), RandomBytes(40000, 9, 8), RandomBytes(40000, 10)};
    Bytes Expected[std::size(Inputs)];
    // The reference pages are made on one thread before the others start; from then on they are
    // only read.
    for (size_t i = 0; i < std::size(Inputs); ++i)
        Expected[i] = LzssEncode(0xC4, Inputs[i]);
    std::vector<std::thread> Threads;
    // The vector gets its full size up front and each thread touches only its own element, so the
    // counts need no lock.
    std::vector<int> Mismatches(6, 0);
    for (int t = 0; t < 6; ++t)
        Threads.emplace_back([&, t] {
            for (int nRound = 0; nRound < 3; ++nRound)
                for (size_t i = 0; i < std::size(Inputs); ++i) {
                    // Adding t makes the threads start on different inputs, so encoders work on
                    // unlike data at the same time.
                    const Bytes& Src = Inputs[(i + t) % std::size(Inputs)];
                    Bytes Dst(TAV::LZSSBufferSize(uint32_t(Src.size())));
                    uint32_t uLen = uint32_t(Dst.size());
                    TAV::LZSSEncode(0xC4, Src.data(), uint32_t(Src.size()), Dst.data(), uLen);
                    Dst.resize(uLen);
                    Mismatches[t] += Dst != Expected[(i + t) % std::size(Inputs)];
                }
        });
    // The joins must come before the counts are read, and before the locals the threads refer to
    // go out of scope.
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Mismatches, std::vector<int>(6, 0));
}

}  // namespace
