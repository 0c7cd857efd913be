// Tests of the Targa writers: the header, stored depths, bottom-up rows, padded strides, refused sizes and decoding by stb_image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orb/ScriptLib/TgaWriter.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"

// The engine links Debian's libstb, which holds the decoder: a second copy here would replace
// the engine's own image import in this executable.
#include <stb/stb_image.h>

namespace {

using TAV::IBlock;
using TAV::RefPtr;

// Tiny images are written as Targa files into memory blocks, read back whole and compared with
// headers and pixels worked out by hand. Source fills each byte with a value that tells its row,
// column and channel, so a swapped row or a shifted channel shows up at once. Refused parameters
// must leave the block as it was, and the block's reference count is checked after success and
// refusal alike. Finally stb_image decodes the files, as an independent check that the picture
// stands upright.
std::vector<uint8_t> Contents(const RefPtr<IBlock>& block)
{
    std::vector<uint8_t> out(block->GetSize());
    if (!out.empty()) {
        EXPECT_EQ(block->Read(0, out.data(), uint32_t(out.size())), nullptr);
    }
    return out;
}

RefPtr<IBlock> NewBlock()
{
    RefPtr<IBlock> block;
    TAV::CreateMemBlock(block, 256);
    return block;
}

// Without pErr the encoder must succeed, and a failure is noted here; with it, the caller gets the
// message to judge. The local reference keeps the block alive for reading once the encoder has
// dropped its own.
std::vector<uint8_t> Encode(int nBpp, bool bAlpha, const std::vector<uint8_t>& pixels, int w, int h, int stride,
    const char** pErr = nullptr)
{
    RefPtr<IBlock> block = NewBlock();
    const char* szErr = ORB::EncodeTga(nBpp, bAlpha, block, pixels.data(), w, h, stride);
    if (pErr)
        *pErr = szErr;
    else
        EXPECT_EQ(szErr, nullptr);
    return Contents(block);
}

// A source image whose byte at (x, y, channel) is 100*y + 10*x + channel, rows padded to nStride.
std::vector<uint8_t> Source(int w, int h, int nBytes, int nStride)
{
    // 0xEE is 238. The 2 by 2 images compared below reach at most 100 + 10 + 3 = 113, so a padding
    // byte that slips into the file can't pass for a pixel.
    std::vector<uint8_t> v(size_t(nStride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nBytes; ++c)
                v[size_t(y) * nStride + x * nBytes + c] = uint8_t(100 * y + 10 * x + c);
    return v;
}

TEST(TgaWriter, HeaderAndRowsPerDepth)
{
    // Type 3 is uncompressed grey and type 2 uncompressed true colour. A 32-bit source without
    // alpha is stored in 24 bits, its fourth byte dropped.
    const struct {
        int nBpp;
        bool bAlpha;
        uint8_t uType;
        uint8_t uDepth;
        int nStored;
    } cases[] = {{8, false, 3, 8, 1}, {24, false, 2, 24, 3}, {32, false, 2, 24, 3}, {32, true, 2, 32, 4}};
    const int w = 2, h = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nBpp * 10 + c.bAlpha);
        const int nSrc = c.nBpp / 8;
        const int nStride = w * nSrc + 3;  // padded rows
        const std::vector<uint8_t> file = Encode(c.nBpp, c.bAlpha, Source(w, h, nSrc, nStride), w, h, nStride);
        ASSERT_EQ(file.size(), 18u + size_t(w * h * c.nStored));
        // Width and height are 16-bit fields with the low byte first, so the small sizes here fill
        // only the low one. The final 0 places the origin at the bottom left, which is why the
        // rows below are expected in reverse: the first pixel byte, at offset 18, is 100, from
        // source row 1.
        const uint8_t header[18] = {0, 0, c.uType, 0, 0, 0, 0, 0, 0, 0, 0, 0, w, 0, h, 0, c.uDepth, 0};
        EXPECT_EQ(memcmp(file.data(), header, 18), 0);
        // File row 0 is the source's last row.
        for (int fy = 0; fy < h; ++fy)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < c.nStored; ++ch)
                    EXPECT_EQ(file[18 + (fy * w + x) * c.nStored + ch], 100 * (h - 1 - fy) + 10 * x + ch);
    }
}

TEST(TgaWriter, EmptyImagesAndRefusedParameters)
{
    const std::vector<uint8_t> px = Source(4, 4, 4, 16);
    // A zero width or height is a valid image that consists of the 18-byte header alone.
    EXPECT_EQ(Encode(32, false, px, 0, 4, 0).size(), 18u);
    EXPECT_EQ(Encode(8, false, px, 3, 0, 3).size(), 18u);
    EXPECT_EQ(Encode(8, false, px, 4, 1, 1).size(), 22u) << "one row needs no stride";

    // In order: alpha without 32 bits, an unknown depth, a negative width, a width and a height
    // too large for their 16-bit fields, a stride of 15 where a row of four pixels needs 16, and a
    // negative stride. The last image would take 65535 * 65535 * 4 bytes, about 17 GB. The pixel
    // buffer holds only 64 bytes, so the parameters must be refused before any pixel is read.
    const struct {
        int nBpp;
        bool bAlpha;
        int w, h, stride;
    } bad[] = {
        {24, true, 1, 1, 3}, {16, false, 1, 1, 2}, {32, false, -1, 1, 0}, {32, false, 65536, 1, 262144},
        {8, false, 1, 65536, 1}, {32, false, 4, 2, 15}, {32, false, 4, 2, -16},
        {32, true, 65535, 65535, 262140},  // over 4 GB
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.nBpp << " " << b.w << "x" << b.h << " stride " << b.stride);
        const char* szErr = nullptr;
        RefPtr<IBlock> block = NewBlock();
        // The size of 5 is a marker: a header written or a block emptied before the refusal would
        // change it.
        block->SetSize(5);
        szErr = ORB::EncodeTga(b.nBpp, b.bAlpha, block, px.data(), b.w, b.h, b.stride);
        EXPECT_EQ(szErr, TAV::g_szErrInvalidParameter);
        EXPECT_EQ(block->GetSize(), 5u) << "nothing written";
    }
    EXPECT_EQ(ORB::EncodeTga(8, false, RefPtr<IBlock>(), px.data(), 1, 1, 1), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(ORB::SaveTga(px.data(), NewBlock(), 65536, 1), TAV::g_szErrInvalidParameter);
}

TEST(TgaWriter, EncodeReleasesTheHandedBlock)
{
    const std::vector<uint8_t> px = Source(1, 1, 1, 1);
    // An 8-bit image with alpha is refused, so the loop covers both ways out of the encoder.
    for (bool bAlpha : {false, true}) {
        SCOPED_TRACE(bAlpha ? "refused" : "written");
        RefPtr<IBlock> mine = NewBlock();
        RefPtr<IBlock> handed = mine;
        // One count for each of the two pointers. Once the second is moved into the call, the
        // encoder must release it, which leaves 1.
        ASSERT_EQ(mine->GetRefCount(), 2);
        ORB::EncodeTga(8, bAlpha, std::move(handed), px.data(), 1, 1, 1);
        EXPECT_EQ(mine->GetRefCount(), 1);
    }
}

TEST(TgaWriter, SaveStreamsThirtyTwoBitRowsAndTruncates)
{
    const int w = 3, h = 2;
    const std::vector<uint8_t> px = Source(w, h, 4, w * 4);
    RefPtr<IBlock> block = NewBlock();
    // The block starts out longer than the file, which takes 18 + 3 * 2 * 4 = 42 bytes. Comparing
    // whole vectors below also compares their sizes, so old bytes left at the end would fail.
    block->SetSize(1000);
    ASSERT_EQ(ORB::SaveTga(px.data(), block, w, h), nullptr);
    const std::vector<uint8_t> saved = Contents(block);
    EXPECT_EQ(saved, Encode(32, true, px, w, h, w * 4)) << "the same bytes as the encoder with alpha";
}

TEST(TgaWriter, DecodesUprightInStbImage)
{
    // Source top row red, bottom row blue (bytes in blue, green, red, alpha order).
    const int w = 2, h = 2;
    std::vector<uint8_t> px = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    for (bool bAlpha : {false, true}) {
        const std::vector<uint8_t> file = Encode(32, bAlpha, px, w, h, w * 4);
        int x = 0, y = 0, n = 0;
        stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &x, &y, &n, 4);
        ASSERT_NE(p, nullptr) << stbi_failure_reason();
        EXPECT_EQ(x, w);
        EXPECT_EQ(y, h);
        // stb_image returns red first and fills in 255 where the file has no alpha, so both files
        // must decode to the same 16 bytes.
        const uint8_t expect[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
        EXPECT_EQ(memcmp(p, expect, 16), 0) << "red on top";
        stbi_image_free(p);
    }
    const std::vector<uint8_t> grey = {10, 20, 30, 40};
    const std::vector<uint8_t> file = Encode(8, false, grey, 2, 2, 2);
    int x = 0, y = 0, n = 0;
    // One channel is requested, so the pixels come back as stored; n tells how many channels the
    // file itself has.
    stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &x, &y, &n, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), grey);
    stbi_image_free(p);
}

}  // namespace
