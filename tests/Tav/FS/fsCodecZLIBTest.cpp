// Tests of the ZLIB page codec: round trips at several levels, the page bound, and damaged streams.
#include "Tav/FS/fsCodecZLIB.h"

#include <gtest/gtest.h>

#include "support/CodecTestData.h"

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using TEST::RandomBytes;

// Takes the worst-case buffer from ZlibBufferSize, then trims it to the length the encoder reports
// through uLen.
Bytes Encode(int32_t nLevel, const Bytes& Src)
{
    Bytes Dst(TAV::ZlibBufferSize(uint32_t(Src.size())));
    uint32_t uLen = uint32_t(Dst.size());
    EXPECT_TRUE(TAV::ZlibEncode(nLevel, Src.data(), uint32_t(Src.size()), Dst.data(), uLen));
    Dst.resize(uLen);
    return Dst;
}

TEST(fsCodecZLIB, RoundTripsAtEachLevel)
{
    // The last two run the checksum over many rounds of sums with a ragged end, the first of
    // them at the largest sums.
    const Bytes Inputs[] = {{}, {1}, Bytes(32768, 0), RandomBytes(32768, 1), Bytes(70001, 0xFF), RandomBytes(5555, 4)};
    // In zlib, level -1 selects the default and 0 stores the data without compressing it.
    for (int32_t nLevel : {-1, 0, 1, 7, 9})
        for (size_t i = 0; i < std::size(Inputs); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << nLevel << " input " << i);
            const Bytes Enc = Encode(nLevel, Inputs[i]);
            // The spare byte gives even the empty input a real buffer, and the decoder must lower
            // uLen for the sizes to agree.
            Bytes Out(Inputs[i].size() + 1);
            uint32_t uLen = uint32_t(Out.size());
            ASSERT_TRUE(TAV::ZlibDecode(Enc.data(), uint32_t(Enc.size()), Out.data(), uLen));
            Out.resize(uLen);
            EXPECT_EQ(Out, Inputs[i]);
        }
}

TEST(fsCodecZLIB, ZeroPageShrinksAndRandomPageGrows)
{
    EXPECT_LT(Encode(9, Bytes(32768, 0)).size(), 100u);
    // Random bytes leave nothing to squeeze out, so the stream's header, block framing and
    // checksum make the page larger than its source.
    EXPECT_GT(Encode(-1, RandomBytes(32768, 2)).size(), 32768u);
}

TEST(fsCodecZLIB, DecodeRefusesDamagedStreams)
{
    const Bytes Good = Encode(6, RandomBytes(1000, 3));
    Bytes Flipped = Good;
    Flipped[Flipped.size() / 2] ^= 0x55;
    Bytes BadChecksum = Good;
    // A zlib stream ends with its Adler-32 checksum, so this damages the check value and leaves
    // the compressed data intact.
    BadChecksum.back() ^= 0x01;
    struct Case {
        const char* szName;
        Bytes Src;
        uint32_t uCapacity;
    };
    // Cutting five bytes removes the four-byte checksum and one byte before it. The capacity of
    // 999 is a single byte short of the decoded size.
    const Case Cases[] = {
        {"empty", {}, 1000},
        {"truncated", Bytes(Good.begin(), Good.end() - 5), 1000},
        {"damaged", Flipped, 1000},
        {"wrong checksum", BadChecksum, 1000},
        {"too small a destination", Good, 999},
        {"not zlib", {'L', 'Z', 'S', 'S', 0, 0}, 1000},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Out(c.uCapacity);
        uint32_t uLen = c.uCapacity;
        EXPECT_FALSE(TAV::ZlibDecode(c.Src.data(), uint32_t(c.Src.size()), Out.data(), uLen));
    }
}

}  // namespace
