// Tests of the pixel conversions, the DXT encoders and decoder over squish, the parallel strips and the normal-map packer.
#include "Gx/Assets/gxTextureConvert.h"

#include <gtest/gtest.h>

#include <squish.h>

#include "Tav/Core/crEndian.h"
#include "support/AssetFiles.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::Bytes;

// Runs single pixels through ConvertPixelsToBGRA8 with a 1 x 1 image. Despite its name, the
// function also takes other destinations: BGR8, BGR24, B5G6R5 and A1R5G5B5 are covered here.
TEST(gxTextureConvert, PlainPixels)
{
    struct Case {
        const char* szName;
        GX::TextureFormat nSrc;
        Bytes src;
        GX::TextureFormat nDst;
        Bytes expected;
    };
    // 16-bit pixels are stored low byte first. A 5-bit channel widens by repeating its top bits:
    // in {0x10, 0x02}, the word 0x0210, blue and green are 16, giving 16 * 8 + 16 / 4 = 132, and
    // the clear top bit gives alpha 0. Packing drops the low bits: {0xFF, 0x84, 0x08} becomes 31,
    // 33 and 1 in 565, so 1 << 11 | 33 << 5 | 31 = 0x0C3F. For 1555 an alpha of 200 sets the top
    // bit and 127 clears it.
    const Case cases[] = {
        {"565 white", GX::kFormatB5G6R5, {0xFF, 0xFF}, GX::kFormatBGRA8, {255, 255, 255, 255}},
        {"565 blue", GX::kFormatB5G6R5, {0x1F, 0x00}, GX::kFormatBGRA8, {255, 0, 0, 255}},
        {"565 green", GX::kFormatB5G6R5, {0xE0, 0x07}, GX::kFormatBGRA8, {0, 255, 0, 255}},
        {"1555 red opaque", GX::kFormatA1R5G5B5, {0x00, 0xFC}, GX::kFormatBGRA8, {0, 0, 255, 255}},
        {"1555 transparent", GX::kFormatA1R5G5B5, {0x10, 0x02}, GX::kFormatBGRA8, {132, 132, 0, 0}},
        {"R8", GX::kFormatR8, {77}, GX::kFormatBGRA8, {0, 0, 77, 255}},
        {"24 to 32", GX::kFormatBGR24, {1, 2, 3}, GX::kFormatBGRA8, {1, 2, 3, 255}},
        {"BGR8 ignores its fourth byte", GX::kFormatBGR8, {1, 2, 3, 4}, GX::kFormatBGRA8, {1, 2, 3, 255}},
        {"to BGR8", GX::kFormatBGRA8, {1, 2, 3, 4}, GX::kFormatBGR8, {1, 2, 3, 255}},
        {"to 24", GX::kFormatBGRA8, {1, 2, 3, 4}, GX::kFormatBGR24, {1, 2, 3}},
        {"to 565", GX::kFormatBGRA8, {0xFF, 0x84, 0x08, 0}, GX::kFormatB5G6R5, {0x3F, 0x0C}},
        {"to 1555 with alpha", GX::kFormatBGRA8, {0xFF, 0x84, 0x08, 200}, GX::kFormatA1R5G5B5, {0x1F, 0x86}},
        {"to 1555 without alpha", GX::kFormatBGRA8, {0, 0, 0, 127}, GX::kFormatA1R5G5B5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // One byte more than the destination pixel needs. It must still be 0xCD afterwards, which
        // catches a converter that writes four bytes for a 2- or 3-byte format.
        Bytes out(c.expected.size() + 1, 0xCD);
        GX::ConvertPixelsToBGRA8(1, 1, c.nSrc, 4, c.src.data(), c.nDst, 4, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), 0xCD);
    }
}

// A w x h BGRA8 image of colours that DXT1 holds exactly (red and blue of 5 bits).
Bytes TwoColourImage(int32_t w, int32_t h)
{
    Bytes b(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &b[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // A checkerboard, so a block holds at most pure red and pure blue. Both survive the
            // trip to 5 bits and back (255 to 31 to 255), which lets the round trip be compared
            // for equality instead of within a tolerance.
            const bool bRed = (x + y) % 2 == 0;
            p[0] = bRed ? 0 : 255;
            p[1] = 0;
            p[2] = bRed ? 255 : 0;
            p[3] = 255;
        }
    return b;
}

// Encodes to DXT1 and decodes again, checking that both directions stay inside their buffers when
// the image does not fill its last blocks.
TEST(gxTextureConvert, DxtRoundTripTouchesOnlyTheImage)
{
    // 8 x 8 fills its blocks exactly; the other sizes leave partial ones. At 1 x 1 a single pixel
    // of the 16 in the block belongs to the image, so the decoder has to drop the other 15.
    for (auto [w, h] : {std::pair{8, 8}, std::pair{6, 5}, std::pair{1, 1}, std::pair{3, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const Bytes src = TwoColourImage(w, h);
        // Rounds up to whole blocks: 6 x 5 gives 2 x 2 blocks, 32 bytes of DXT1 before the guard.
        const int32_t nBlocksX = (w + 3) / 4, nBlocksY = (h + 3) / 4;
        // Guard bytes after the blocks and after the decoded rows.
        Bytes blocks(size_t(nBlocksX * nBlocksY) * 8 + 16, 0xCD);
        // The pitch of a DXT image is passed as bytes per pixel row, a quarter of a row of blocks:
        // 8 / 4 = 2 per DXT1 block, and 16 / 4 = 4 per DXT5 block in the tests below.
        GX::EncodeDxtRows(w, h, GX::kFormatBGRA8, w * 4, src.data(), GX::kFormatDXT1, nBlocksX * 2, blocks.data(), 0);
        // Index size - 16 is the first guard byte, directly behind the last block.
        EXPECT_EQ(blocks[blocks.size() - 16], 0xCD);
        Bytes out(src.size() + 16, 0xCD);
        GX::DecodeDxtImage(w, h, GX::kFormatDXT1, nBlocksX * 2, blocks.data(), GX::kFormatBGRA8, w * 4, out.data(), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + ptrdiff_t(src.size())), src);
        EXPECT_EQ(out[src.size()], 0xCD);
    }
}

TEST(gxTextureConvert, ParallelEncodeMatchesTheSerialOne)
{
    // Block rows split into 32 strips: two block rows run strips 15 and 31 only.
    std::vector<int32_t> nonEmpty;
    // The expected strips agree with bounds of k * 2 / 32 and (k + 1) * 2 / 32 in whole numbers:
    // strip 15 runs from 30 / 32 = 0 to 32 / 32 = 1, strip 31 from 62 / 32 = 1 to 64 / 32 = 2, and
    // the others start and end on the same row.
    for (int32_t k = 0; k < GX::kConvertStrips; ++k) {
        int32_t nFirst, nEnd;
        GX::GetConvertStrip(k, 2, nFirst, nEnd);
        if (nFirst != nEnd)
            nonEmpty.push_back(k);
    }
    EXPECT_EQ(nonEmpty, (std::vector<int32_t>{15, 31}));

    // 20 x 8 has fewer block rows than strips. 20 x 150 has 38, more than the 32 strips, and its
    // last block row covers two pixel rows. 9 x 2 is one partial block row whose third block is
    // one pixel wide.
    for (auto [w, h] : {std::pair{20, 8}, std::pair{20, 150}, std::pair{9, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        Bytes src(size_t(w) * size_t(h) * 3);
        // The i / 7 term breaks up the regular step of 13, so blocks differ from one another and a
        // strip written to the wrong place shows up in the comparison.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 13 + i / 7);
        const int32_t nBlocksX = (w + 3) / 4, nBlocksY = (h + 3) / 4;
        // Both buffers start at zero, so a block row that no strip encodes stays zero and differs
        // from the serial result.
        Bytes serial(size_t(nBlocksX * nBlocksY) * 16, 0), parallel = serial;
        // The reference: one call over the whole image. ConvertImage below must get the same
        // squish flags, since another fit may choose other endpoints for the same pixels.
        GX::EncodeDxtRows(w, h, GX::kFormatBGR24, w * 3, src.data(), GX::kFormatDXT5, nBlocksX * 4, serial.data(),
                          squish::kColourRangeFit);
        GX::ConvertImage(w, h, GX::kFormatBGR24, w * 3, src.data(), GX::kFormatDXT5, nBlocksX * 4, parallel.data(),
                         squish::kColourRangeFit);
        EXPECT_EQ(parallel, serial);
    }
}

// ConvertImage is called without a result to look at, so an untouched destination is the evidence
// that it refused the pair.
TEST(gxTextureConvert, ConvertImageLeavesUnsupportedPairsAlone)
{
    struct Case {
        const char* szName;
        GX::TextureFormat nSrc, nDst;
        int32_t nFlags;
    };
    // The second case is a pair that PlainPixels converts, so the squish flag alone makes it
    // unsupported. R8 in the last case is accepted as a source above but not as a destination.
    const Case cases[] = {
        {"DXT to DXT", GX::kFormatDXT1, GX::kFormatDXT5, 0},
        {"flags with a plain destination", GX::kFormatBGRA8, GX::kFormatBGR8, squish::kColourRangeFit},
        {"unsupported source", GX::kFormatR16F, GX::kFormatBGRA8, 0},
        {"unsupported destination", GX::kFormatBGRA8, GX::kFormatR8, 0},
    };
    // 64 bytes hold 4 x 4 pixels of 4 bytes. The source fill 0x55 differs from the destination's
    // 0xCD, so even a plain copy would be noticed.
    const Bytes src(64, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Bytes dst(64, 0xCD);
        GX::ConvertImage(4, 4, c.nSrc, 16, src.data(), c.nDst, 16, dst.data(), c.nFlags);
        EXPECT_EQ(dst, Bytes(64, 0xCD));
    }
}

// Pixels B, G, R (and A) of a normal map.
Bytes NormalMap(int32_t w, int32_t h, int32_t nBpp, const std::function<void(int32_t, int32_t, uint8_t*)>& fn)
{
    // Zeroed first, so channels that fn does not set stay 0. fn receives the address of its
    // pixel's first byte and may write nBpp bytes there.
    Bytes b(size_t(w) * size_t(h) * size_t(nBpp), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            fn(x, y, &b[(size_t(y) * size_t(w) + size_t(x)) * size_t(nBpp)]);
    return b;
}

// Runs PackNormalMap against a recording device, whose stored levels and call list the tests read
// back. The order of the members matters: m_Device is constructed before m_Current takes its
// address, and is destroyed after it.
class gxNormalMap : public testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};

    // nTexture must be a texture the device still holds and nMip one of its levels, because
    // neither is checked here. The reference points into the device's own storage.
    const Bytes& Level(int32_t nTexture, int32_t nMip) { return m_Device.Find(nTexture)->m_Levels[size_t(nMip)]; }
};

// Checks one DXT5 block bit by bit: red goes to the alpha half, green to the green bits of the
// colour half, and blue is dropped.
TEST_F(gxNormalMap, BlockEncoding)
{
    // Green over the colour thresholds, red over the alpha positions; the rest of the 16 repeat.
    const uint8_t aGreen[16] = {0, 42, 43, 128, 129, 213, 214, 252, 0, 0, 0, 0, 0, 0, 0, 0};
    // With endpoints 70 and 0 the eight alpha steps lie 10 apart: index 0 is 70, index 1 is 0, and
    // 2 to 7 run 60, 50, 40, 30, 20, 10. So 4 goes to 0 (index 1), 5 goes up to 10 (index 7), and
    // 35, halfway between 30 and 40, goes up to 40 (index 4).
    const uint8_t aRed[16] = {0, 4, 5, 35, 70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes pixels = NormalMap(4, 4, 3, [&](int32_t x, int32_t y, uint8_t* p) {
        // A blue that would show in the endpoints if it were packed; the expected 0x7E0 and 0 have
        // no blue bits.
        p[0] = 200;
        p[1] = aGreen[4 * y + x];
        p[2] = aRed[4 * y + x];
    });
    const int32_t nTexture = GX::PackNormalMap(4, 4, 3, false, pixels.data());
    ASSERT_NE(nTexture, -1);
    // The 2 is the format id of DXT5.
    EXPECT_EQ(m_Device.CallsTo("CreateTexture"), std::vector<std::string>{"CreateTexture(4, 4, 0, 2, 0)"});
    const Bytes& block = Level(nTexture, 0);
    EXPECT_EQ(block[0], 70);
    EXPECT_EQ(block[1], 0);
    const uint32_t aAlphaIndex[5] = {1, 1, 7, 4, 0};
    // The 16 three-bit indices fill bytes 2 to 7, lowest bits first, and cross byte borders: pixel
    // 2 takes bits 6 to 8. They are therefore joined into one 48-bit number before being picked
    // apart.
    uint64_t uAlpha = 0;
    for (int i = 0; i < 6; ++i)
        uAlpha |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((uAlpha >> (3 * i)) & 7, i < 5 ? aAlphaIndex[i] : 1u) << "alpha of pixel " << i;
    // The largest green, 252, keeps 6 bits: 252 / 4 = 63, and 63 << 5 = 0x7E0. As the first
    // endpoint is the larger, the block has four colours: index 0 is full green, 1 none, 2 two
    // thirds and 3 one third.
    EXPECT_EQ(TAV::LoadLE16(&block[8]), 0x7E0);
    EXPECT_EQ(TAV::LoadLE16(&block[10]), 0);
    // Pairs on either side of a threshold: 42 stays at index 1 and 43 moves to 3, 128 stays at 3
    // and 129 moves to 2, 213 stays at 2 and 214 moves to 0.
    const uint32_t aColourIndex[8] = {1, 1, 3, 3, 2, 2, 0, 0};
    const uint32_t uColour = TAV::LoadLE32(&block[12]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((uColour >> (2 * i)) & 3, i < 8 ? aColourIndex[i] : 1u) << "colour of pixel " << i;
}

// Uses squish as an independent decoder, so the block layout is checked against something other
// than the packer itself.
TEST_F(gxNormalMap, BlocksDecodeToTheRampsIntended)
{
    Bytes pixels = NormalMap(4, 4, 4, [](int32_t x, int32_t y, uint8_t* p) {
        p[1] = uint8_t(17 * (4 * y + x));    // green ramp 0..255
        p[2] = uint8_t(255 - 17 * (4 * y + x));  // red ramp 255..0
    });
    // Kept because PackNormalMap may overwrite the pixels it is given.
    const Bytes source = pixels;
    const int32_t nTexture = GX::PackNormalMap(4, 4, 4, false, pixels.data());
    ASSERT_NE(nTexture, -1);
    uint8_t rgba[64];
    squish::Decompress(rgba, Level(nTexture, 0).data(), squish::kDxt5);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Four green steps over 6-bit endpoints, eight alpha steps over the exact range.
        EXPECT_NEAR(rgba[4 * i + 1], source[4 * i + 1], 255 / 6 + 4);
        // Red, byte 2 of the BGRA source, comes back as alpha, byte 3 of squish's RGBA output.
        // Tolerances are about half a step plus rounding: green steps are 255 / 3 = 85 apart,
        // hence 42 + 4, and alpha steps 255 / 7, about 36, hence 18 + 2.
        EXPECT_NEAR(rgba[4 * i + 3], source[4 * i + 2], 255 / 14 + 2);
        EXPECT_EQ(rgba[4 * i], 0);
        EXPECT_EQ(rgba[4 * i + 2], 0);
    }
}

TEST_F(gxNormalMap, FlatMapsAndTheLevelsWritten)
{
    struct Case {
        int32_t w, h;
        std::vector<std::string> sizes;  // width x height of each UpdateTexture
    };
    // A further level is expected while both halved sides are at least 4: 16 x 8 stops at 8 x 4
    // because the next would be 4 x 2. The top level is written even when smaller, as for 2 x 3.
    const Case cases[] = {
        {256, 256, {"256x256", "128x128", "64x64", "32x32", "16x16", "8x8", "4x4"}},
        {16, 8, {"16x8", "8x4"}},
        {2, 3, {"2x3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        m_Device.ClearCalls();
        Bytes pixels = NormalMap(c.w, c.h, 3, [](int32_t, int32_t, uint8_t* p) {
            p[0] = 255;
            p[1] = 128;
            p[2] = 127;
        });
        const int32_t nTexture = GX::PackNormalMap(c.w, c.h, 3, false, pixels.data());
        ASSERT_NE(nTexture, -1);
        std::vector<std::string> sizes;
        for (const std::string& s : m_Device.CallsTo("UpdateTexture")) {
            int nHandle, nMip, nFace, nX, nY, nW, nH, nPitch;
            // Reads the first eight numbers back from the recorded call; whatever follows the
            // pitch is ignored. The assertion stops the test before unset values could be used.
            ASSERT_EQ(sscanf(s.c_str(), "UpdateTexture(%d, %d, %d, %d, %d, %d, %d, %d", &nHandle, &nMip, &nFace, &nX, &nY,
                             &nW, &nH, &nPitch), 8);
            // Four bytes per block across, so a 2 pixel wide level still has a pitch of 4.
            EXPECT_EQ(nPitch, (nW + 3) / 4 * 4);
            sizes.push_back(std::to_string(nW) + "x" + std::to_string(nH));
            // Every block of a flat map has equal endpoints and all indices 0.
            const Bytes& level = Level(nTexture, nMip);
            for (size_t b = 0; b < level.size(); b += 16) {
                EXPECT_EQ(level[b], level[b + 1]);
                EXPECT_EQ(TAV::LoadLE16(&level[b + 8]), TAV::LoadLE16(&level[b + 10]));
                EXPECT_EQ(Bytes(level.begin() + ptrdiff_t(b) + 2, level.begin() + ptrdiff_t(b) + 8), Bytes(6, 0));
                EXPECT_EQ(TAV::LoadLE32(&level[b + 12]), 0u);
            }
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST_F(gxNormalMap, BottomUpAndTopDownGiveTheSameTexture)
{
    const int32_t w = 32, h = 16;
    // Red depends mostly on the row and green on the column, so an image read in the wrong row
    // order gives different blocks.
    Bytes topDown = NormalMap(w, h, 4, [](int32_t x, int32_t y, uint8_t* p) {
        p[0] = uint8_t(x * 7 + y);
        p[1] = uint8_t(x * 8);
        p[2] = uint8_t(y * 15 + x);
    });
    Bytes bottomUp(topDown.size());
    // Row 0 goes to row 15 and so on. This copy has to be made before the first PackNormalMap
    // call, which may change topDown.
    for (int32_t y = 0; y < h; ++y)
        memcpy(&bottomUp[size_t(h - 1 - y) * w * 4], &topDown[size_t(y) * w * 4], size_t(w) * 4);
    const int32_t nA = GX::PackNormalMap(w, h, 4, false, topDown.data());
    const int32_t nB = GX::PackNormalMap(w, h, 4, true, bottomUp.data());
    // 32 x 16, 16 x 8 and 8 x 4 are the levels such a map has.
    for (int32_t nMip = 0; nMip < 3; ++nMip)
        EXPECT_EQ(Level(nA, nMip), Level(nB, nMip)) << "level " << nMip;
}

TEST_F(gxNormalMap, CancellingGroupsBecomeFlatAndBadInputIsRefused)
{
    // Every 2 x 2 group holds two zero and two full pixels: the summed vector is zero.
    Bytes pixels = NormalMap(8, 8, 3, [](int32_t x, int32_t, uint8_t* p) { memset(p, x % 2 ? 255 : 0, 3); });
    ASSERT_NE(GX::PackNormalMap(8, 8, 3, false, pixels.data()), -1);
    // The 4 x 4 second level lies in the top left corner of the caller's own buffer, still at the
    // first level's stride of 8 pixels. A zero vector has no direction to normalise, and its
    // pixels come out as 127 in all three channels.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Bytes(&pixels[(size_t(y) * 8 + size_t(x)) * 3], &pixels[(size_t(y) * 8 + size_t(x)) * 3 + 3]),
                      Bytes(3, 127));

    m_Device.ClearCalls();
    // 3 and 4 bytes per pixel are the sizes the tests above pack. Other sizes must be refused
    // before the device is called, which the empty call list shows.
    for (int32_t nBpp : {1, 2, 5}) {
        SCOPED_TRACE(nBpp);
        EXPECT_EQ(GX::PackNormalMap(4, 4, nBpp, false, pixels.data()), -1);
    }
    EXPECT_TRUE(m_Device.Calls().empty());
    // A failed creation on the device is passed on as -1 too.
    m_Device.m_bFailCreate = true;
    EXPECT_EQ(GX::PackNormalMap(4, 4, 3, false, pixels.data()), -1);
}

}  // namespace
