// Tests of the image parsers (DDS, TGA, PVR, JPEG and BMP) and of device textures made from image files.
#include "Gx/Assets/gxImage.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "Tav/Core/crError.h"
#include "support/AssetFiles.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::Bytes;

// Copies the bytes the descriptor holds itself, m_uOwnedSize of them from m_pOwned, so that a
// whole decoded image can be compared in one check. The copy stays usable after the descriptor is
// parsed into again.
Bytes Owned(const GX::ImageDesc& d)
{
    return Bytes(d.m_pOwned.get(), d.m_pOwned.get() + d.m_uOwnedSize);
}

// Builds a 4 x 4 header of one level with the given pixel format and reads it back through
// IsDdsHeader, so the format test gets its fields the way the parser does. EXPECT_TRUE is used
// because the ASSERT macros return without a value and do not compile in a function that returns
// one.
GX::DdsHeader Header(uint32_t uFlags, uint32_t uFourCC, uint32_t uBits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    Bytes file = TEST::DdsHeaderBytes(4, 4, 1, {uFlags, uFourCC, uBits, r, g, b, a});
    GX::DdsHeader h;
    EXPECT_TRUE(GX::IsDdsHeader(file.data(), file.size(), h));
    return h;
}

TEST(gxImage, DdsPixelFormatCodes)
{
    struct Case {
        const char* szName;
        uint32_t uFlags, uFourCC, uBits, r, g, b, a;
        GX::TextureFormat nExpected;
    };
    // Near pairs of rows show what the choice depends on. 32 BGRX and 32 BGRA share their colour
    // masks, but flag 1 and the alpha mask 0xFF000000 turn code 9 into 3. "16 other" is the 4444
    // row without its alpha mask and gets -1, the answer for a layout that has no code.
    const Case cases[] = {
        {"DXT1", 4, TEST::FourCC("DXT1"), 0, 0, 0, 0, 0, 0},
        {"DXT3", 4, TEST::FourCC("DXT3"), 0, 0, 0, 0, 0, 1},
        {"DXT5", 4, TEST::FourCC("DXT5"), 0, 0, 0, 0, 0, 2},
        {"other FourCC", 4, TEST::FourCC("ATI2"), 0, 0, 0, 0, 0, -1},
        {"32 RGBX", 0x40, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0, 13},
        {"32 BGRX", 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 9},
        {"32 RGBA", 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 14},
        {"32 BGRA", 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 3},
        {"32 A2R10G10B10", 0x41, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 8},
        {"32 other masks", 0x40, 0, 32, 0xFF00, 0xFF0000, 0xFF000000, 0, -1},
        {"565", 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0, 4},
        {"X555", 0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0, 6},
        {"1555", 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 5},
        {"4444", 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000, 7},
        {"16 other", 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0, -1},
        {"24", 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, 10},
        {"8-bit luminance", 0x20000, 0, 8, 0xFF, 0, 0, 0, 11},
        {"16-bit luminance", 0x20000, 0, 16, 0xFFFF, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(GX::DdsPixelFormatToTextureFormat(Header(c.uFlags, c.uFourCC, c.uBits, c.r, c.g, c.b, c.a)), c.nExpected);
    }
}

TEST(gxImage, DdsLevelsAndTheMipCountFlag)
{
    Bytes file = TEST::MakeDds(8, 4, 4, TEST::kDdsDXT1);
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nFormat, GX::kFormatDXT1);
    EXPECT_EQ(d.m_nKind, GX::kImage2D);
    EXPECT_EQ(d.m_nBitsPerPixel, 4);
    EXPECT_EQ(d.m_nBlockSize, 4);
    ASSERT_EQ(d.m_nMipCount, 4);
    // 8 x 4 takes two blocks, every smaller level one block of 8 bytes.
    const int32_t anPitch[] = {4, 2, 2, 2};
    // The magic and the header take 4 + 124 = 128 bytes. Level 0 adds two blocks of 8 bytes and
    // the next levels one each: 128 + 16 = 144, then 152 and 160.
    const ptrdiff_t anOffset[] = {128, 144, 152, 160};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The pitch counts the bytes of one pixel row, not of a row of blocks, with the width
        // rounded up to a whole block: 8 pixels of 4 bits are 4 bytes, and widths 4, 2 and 1 all
        // give 2.
        EXPECT_EQ(d.m_pMips[i].m_nPitch, anPitch[i]);
        // The level data points into the caller's buffer and is not a copy, so the file bytes must
        // outlive the descriptor.
        EXPECT_EQ(d.m_pMips[i].m_pData - file.data(), anOffset[i]);
    }

    // Without the flag the field is not believed.
    Bytes noFlag = TEST::DdsHeaderBytes(8, 4, 4, TEST::kDdsDXT1, 0, false);
    // Only level 0 follows the header, two blocks of 8 bytes. The four levels named in the field
    // would need 40 bytes, so a parser that went by it could not find them here.
    TEST::Append(noFlag, TEST::Pattern(16, 0));
    GX::ImageDesc one;
    ASSERT_EQ(GX::ParseImageHeader(noFlag.data(), noFlag.size(), true, one), nullptr);
    EXPECT_EQ(one.m_nMipCount, 1);
}

TEST(gxImage, DdsCubeWithAbsentFacesUploadsOnlyThePresentOnes)
{
    // Faces 0, 2 and 5 of three levels: 18 entries, more than the inline table holds.
    Bytes file = TEST::MakeDdsCube(16, 3, TEST::kDdsBGRA8, 0x25);
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nKind, GX::kImageCube);
    // The table of 18 entries has to live outside the descriptor's own array, so code that walks
    // levels must go through m_pMips and not through m_aInlineMips.
    EXPECT_NE(d.m_pMips, d.m_aInlineMips);
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE(testing::Message() << "level " << i << " face " << f);
            // Entries are ordered by level and then by face, and an absent face keeps its place
            // with a null pointer. Mask 0x25 is binary 100101: shifted by 2 it ends in 1, so face
            // 2 is there; shifted by 1 it ends in 0, so face 1 is null.
            EXPECT_EQ(d.m_pMips[6 * i + f].m_pData != nullptr, ((0x25 >> f) & 1) == 1);
        }

    TEST::RecordingRenderDevice device;
    // CreateTextureFromMemory takes no device argument and works on the current one. This object
    // is declared after the device, so it is destroyed first and never outlasts what it points to.
    TEST::CurrentRenderDevice current(&device);
    const int32_t nTexture = GX::CreateTextureFromMemory(file.data(), file.size());
    ASSERT_NE(nTexture, -1);
    EXPECT_EQ(device.CallsTo("CreateCubeTexture"), std::vector<std::string>{"CreateCubeTexture(16, 3, 3, 0)"});
    // Three present faces of three levels make nine uploads; the nine null entries must be
    // skipped.
    ASSERT_EQ(device.CallsTo("UpdateTexture").size(), 9u);
    // The recorded levels use the same order as the parser's table: level 1 of face 2 is entry 1 *
    // 6 + 2 = 8. A 16-pixel side halves to 8 there, so the entry holds 8 * 8 * 4 = 256 bytes.
    const auto* pRes = device.Find(nTexture);
    // Face 2, level 1 holds the bytes written for it.
    EXPECT_EQ(pRes->m_Levels[1 * 6 + 2], TEST::Pattern(8 * 8 * 4, 16 * 2 + 1));
}

// A 24-bit source has its own code, 10, but is uploaded as the 32-bit format 9, so each pixel
// grows from three bytes to four on the way to the device. Both file kinds must give the same
// result.
TEST(gxImage, TwentyFourBitSourcesBecomeFormat9)
{
    Bytes dds = TEST::MakeDds(3, 2, 1, TEST::kDdsBGR24);
    // Descriptor 0x20 stores the top row first. The TGA pixels then have the same order as those
    // of the DDS, and one expected pattern serves both.
    Bytes tga = TEST::MakeTga(3, 2, 24, 0x20, TEST::Pattern(18, 0));
    for (const Bytes* pFile : {&dds, &tga}) {
        SCOPED_TRACE(pFile == &dds ? "DDS" : "TGA");
        TEST::RecordingRenderDevice device;
        TEST::CurrentRenderDevice current(&device);
        const int32_t nTexture = GX::CreateTextureFromMemory(pFile->data(), pFile->size());
        ASSERT_NE(nTexture, -1);
        EXPECT_EQ(device.CallsTo("CreateTexture"), std::vector<std::string>{"CreateTexture(3, 2, 1, 9, 0)"});
        ASSERT_EQ(device.CallsTo("UpdateTexture").size(), 1u);
        // Three pixels of four bytes give the row size 12, where the source rows have 9. The
        // search leaves out the start of the recorded call, so the arguments before the size are
        // not fixed here.
        EXPECT_NE(device.CallsTo("UpdateTexture")[0].find(", 3, 2, 12, data)"), std::string::npos);
        const Bytes src = TEST::Pattern(18, 0);
        const Bytes& level = device.Find(nTexture)->m_Levels[0];
        // Compares the three colour bytes and leaves out the added fourth one. For the last pixel,
        // p = 5 and c = 2, byte 22 of the level must equal byte 17 of the source.
        for (int p = 0; p < 6; ++p)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(level[4 * p + c], src[3 * p + c]) << "pixel " << p;
    }
}

TEST(gxImage, TgaRowOrder)
{
    // Two rows of two 32-bit pixels: stored row 0 then row 1.
    const Bytes pixels = TEST::Pattern(16, 3);
    struct Case {
        uint8_t uDescriptor;
        int32_t nPitch;
        ptrdiff_t nFirstRow;
    };
    // Bit 0x20 says that the top row is stored first. Without it the stored rows run from the
    // bottom up, so the first row of the level is the second stored one, at 18 + 8 = 26, and pitch
    // -8 steps back towards the header. Nothing is copied to turn the image over.
    for (const Case& c : {Case{0x08, -8, 18 + 8}, Case{0x28, 8, 18}}) {
        SCOPED_TRACE(int(c.uDescriptor));
        Bytes file = TEST::MakeTga(2, 2, 32, c.uDescriptor, pixels);
        GX::ImageDesc d;
        ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, d), nullptr);
        EXPECT_EQ(d.m_nFormat, GX::kFormatBGRA8);
        EXPECT_EQ(d.m_pMips[0].m_nPitch, c.nPitch);
        EXPECT_EQ(d.m_pMips[0].m_pData - file.data(), c.nFirstRow);
    }
}

TEST(gxImage, TgaRunLengthPackets)
{
    // 3 x 2 pixels of 24 bits: a repeat packet of 4 and a literal packet of 2.
    Bytes file = TEST::TgaHeader(3, 2, 24, 10, 0x20);
    // The top bit of a packet byte marks a repeat, and the low seven bits hold the count less one:
    // 0x83 repeats one pixel 4 times, 0x01 is followed by 2 literal pixels. The repeat is longer
    // than a row of 3, so packets must be allowed to cross rows.
    const Bytes rle = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    TEST::Append(file, rle);
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, d), nullptr);
    const Bytes expected = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Owned(d), expected);
    EXPECT_EQ(d.m_pMips[0].m_pData, d.m_pOwned.get());
    // The decoded pixels keep their 24 bits, so a row is 3 * 3 = 9 bytes; widening to 32 bits is
    // not part of this step.
    EXPECT_EQ(d.m_pMips[0].m_nPitch, 9);
}

TEST(gxImage, PvrLevelsAndFaces)
{
    // 2-bit PVRTC: rows rounded to 16 pixels and 8 rows.
    Bytes file = TEST::MakePvr(32, 16, 2, 1, 1, 5);
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(file.data(), file.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nFormat, GX::kFormatPVRTC2RGBA);
    EXPECT_EQ(d.m_nBitsPerPixel, 2);
    EXPECT_EQ(d.m_pMips[0].m_nPitch, 8);
    EXPECT_EQ(d.m_pMips[0].m_pData - file.data(), 52 + 5);
    EXPECT_EQ(d.m_pMips[1].m_nPitch, 4);
    // The header of 52 bytes and the 5 bytes of metadata come before the levels. Level 0 has 16
    // rows of 32 * 2 / 8 = 8 bytes, so level 1 starts at 57 + 128 = 185.
    EXPECT_EQ(d.m_pMips[1].m_pData - file.data(), 52 + 5 + 16 * 8);

    Bytes cube = TEST::MakePvr(8, 8, 1, 2, 6);
    // The descriptor of the previous file is used again, so parsing must replace all that is
    // checked below. A face of 8 x 8 pixels at 4 bits takes 32 bytes, which puts face 5 at 52 +
    // 160 = 212.
    ASSERT_EQ(GX::ParseImageHeader(cube.data(), cube.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nKind, GX::kImageCube);
    EXPECT_EQ(d.m_nFormat, GX::kFormatPVRTC4RGB);
    EXPECT_EQ(d.m_pMips[5].m_pData - cube.data(), 52 + 5 * 32);
}

// Output callback for the stb writers, which hand over a file in several pieces. Each piece is
// appended to the Bytes behind pContext, so the calls together build the file in order.
void WriteTo(void* pContext, void* pData, int nSize)
{
    auto* p = static_cast<Bytes*>(pContext);
    p->insert(p->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

TEST(gxImage, JpegAndBmpThroughTheDecoder)
{
    const uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Bytes bmp;
    ASSERT_TRUE(stbi_write_bmp_to_func(WriteTo, &bmp, 2, 2, 3, rgb));
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(bmp.data(), bmp.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nFormat, GX::kFormatBGR8);
    EXPECT_EQ(d.m_pMips[0].m_nPitch, 8);
    // The colours come out in blue, green, red order with a fourth byte of 255, so a row of two
    // pixels is 8 bytes although the format is named kFormatBGR8. BMP stores its bottom row first,
    // yet the top row leads here.
    const Bytes expected = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255};
    EXPECT_EQ(Owned(d), expected);

    // The writer stores colour JPEG only.
    uint8_t grey[16 * 16 * 3];
    memset(grey, 100, sizeof(grey));
    Bytes jpeg;
    ASSERT_TRUE(stbi_write_jpg_to_func(WriteTo, &jpeg, 16, 16, 3, grey, 90));
    // Makes sure the file starts with an APP0 marker, because the last check changes just this
    // byte and would prove nothing if it had been different from the start.
    ASSERT_EQ(jpeg[3], 0xE0);
    ASSERT_EQ(GX::ParseImageHeader(jpeg.data(), jpeg.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nFormat, GX::kFormatBGR8);
    EXPECT_EQ(d.m_nWidth, 16);
    // JPEG is lossy, so the colour may be off by 2, while the added fourth byte must be exact.
    EXPECT_NEAR(Owned(d)[0], 100, 2);
    EXPECT_EQ(Owned(d)[3], 255);
    // Another APP marker is not taken for JPEG: the TGA parser refuses it.
    jpeg[3] = 0xE1;
    EXPECT_NE(GX::ParseImageHeader(jpeg.data(), jpeg.size(), false, d), nullptr);
}

TEST(gxImage, BadInputGivesNoTexture)
{
    // The vector is taken by value, so each case alters its own copy and the valid files stay
    // whole for the next rows.
    auto patch = [](Bytes b, size_t uAt, uint32_t v) {
        TEST::SetLE32(b, uAt, v);
        return b;
    };
    auto cut = [](Bytes b, size_t uSize) {
        b.resize(uSize);
        return b;
    };
    const Bytes dds = TEST::MakeDds(8, 8, 4, TEST::kDdsDXT5);
    const Bytes tga = TEST::MakeTga(4, 2, 32, 0x20, TEST::Pattern(32, 0));
    Bytes rleRunsPastImage = TEST::TgaHeader(2, 1, 32, 10, 0x20);
    // The image has 2 pixels, but 0x82 asks for 3 repeats, one more than the output has room for.
    TEST::Append(rleRunsPastImage, {0x82, 1, 2, 3, 4});
    Bytes rleTruncated = TEST::TgaHeader(2, 1, 32, 10, 0x20);
    // 0x01 announces two literal pixels of 4 bytes, and only 5 of those 8 bytes follow.
    TEST::Append(rleTruncated, {0x01, 1, 2, 3, 4, 5});
    Bytes tgaType1 = tga;
    tgaType1[2] = 1;
    Bytes tga15 = tga;
    tga15[16] = 15;
    // A 56-byte BMP whose header claims 8192 x 8192 pixels of 24 bits.
    Bytes bmpClaim = {'B', 'M'};
    // In file order: file size, reserved field, pixel offset 54, info header size 40, width and
    // height. The claimed pixels need 8192 * 8192 * 3 = 201326592 bytes, while 2 bytes follow the
    // headers.
    for (uint32_t v : {56u, 0u, 54u, 40u, 8192u, 8192u})
        TEST::PutLE32(bmpClaim, v);
    TEST::PutLE16(bmpClaim, 1);
    TEST::PutLE16(bmpClaim, 24);
    bmpClaim.resize(56, 0);
    struct Case {
        const char* szName;
        Bytes file;
    };
    // Most rows break one field of a valid file. In a DDS, offset 4 is the header size, 12 the
    // height, 16 the width, 28 the mip count and 84 the FourCC. An 8 x 8 image has the levels 8,
    // 4, 2 and 1, so a count of 5 is one too many. Caps value 0x200 marks a cube but names no
    // face.
    const Case cases[] = {
        {"DDS header size 100", patch(dds, 4, 100)},
        {"DDS shorter than its header", cut(dds, 100)},
        {"DDS mip count beyond the chain", patch(dds, 28, 5)},
        {"DDS without width", patch(dds, 16, 0)},
        {"DDS levels past the data", cut(dds, dds.size() - 1)},
        {"DDS pixel format without a code", patch(dds, 84, TEST::FourCC("ATI2"))},
        {"DDS cube without faces", TEST::DdsHeaderBytes(0x10000000, 0x10000000, 1, TEST::kDdsDXT1, 0x200)},
        {"DDS cube of unequal sides", patch(TEST::MakeDdsCube(8, 1, TEST::kDdsDXT1, 1), 12, 4)},
        {"PVR non-PVRTC format", TEST::PvrHeader(8, 8, 1, 7)},
        {"PVR format with a high word", TEST::PvrHeader(8, 8, 1, 0, 1, 0, 1)},
        {"PVR metadata past the data", patch(TEST::MakePvr(8, 8, 1, 2), 48, 1000)},
        {"PVR levels past the data", cut(TEST::MakePvr(8, 8, 1, 2), 60)},
        {"PVR without levels", TEST::MakePvr(8, 8, 0, 2)},
        {"PVR two faces", TEST::MakePvr(8, 8, 1, 2, 2)},
        {"PVR cube of unequal sides", TEST::MakePvr(32, 8, 1, 2, 6)},
        {"TGA type 1", tgaType1},
        {"TGA 15 bits", tga15},
        {"TGA without height", patch(tga, 12, 0)},
        {"TGA truncated pixels", cut(tga, tga.size() - 1)},
        {"TGA packet runs past the image", rleRunsPastImage},
        {"TGA packet runs past the input", rleTruncated},
        {"TGA shorter than its header", Bytes(10, 0)},
        {"BMP claiming more pixels than its bytes hold", bmpClaim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::ImageDesc d;
        EXPECT_EQ(GX::ParseImageHeader(c.file.data(), c.file.size(), true, d), TAV::g_szErrInvalidFormat);
        // A refused file must leave no levels behind, so a caller that loops over m_nMipCount does
        // nothing.
        EXPECT_EQ(d.m_nMipCount, 0);
        TEST::RecordingRenderDevice device;
        TEST::CurrentRenderDevice current(&device);
        EXPECT_EQ(GX::CreateTextureFromMemory(c.file.data(), c.file.size()), -1);
        EXPECT_TRUE(device.CallsTo("UpdateTexture").empty());
    }
}

TEST(gxImage, VolumesAndDeviceRefusalsGiveMinusOne)
{
    Bytes dds = TEST::MakeDds(8, 8, 4, TEST::kDdsDXT5);
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    Bytes volume = dds;
    // Offset 112 is the second caps field, and 0x200000 is its volume bit. The parser accepts such
    // a file and reports its kind; it is texture creation that turns it down, before it makes a
    // single device call.
    TEST::SetLE32(volume, 112, 0x200000);
    GX::ImageDesc d;
    ASSERT_EQ(GX::ParseImageHeader(volume.data(), volume.size(), true, d), nullptr);
    EXPECT_EQ(d.m_nKind, GX::kImageVolume);
    EXPECT_EQ(GX::CreateTextureFromMemory(volume.data(), volume.size()), -1);
    EXPECT_TRUE(device.Calls().empty());

    // Now the file is good and the device refuses. The result is again -1, and no level may be
    // sent to a texture that was not created.
    device.m_bFailCreate = true;
    EXPECT_EQ(GX::CreateTextureFromMemory(dds.data(), dds.size()), -1);
    EXPECT_TRUE(device.CallsTo("UpdateTexture").empty());
}

}  // namespace
