// Tests of the OpenGL device's resources under Xvfb: level chains and compressed sizes, uploads and read-backs of every format, locks, fills, blits, render targets and handles.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Tav/Core/crGeomTypes.h"
#include "support/GLTestDevice.h"

namespace {

using GX::g_GL;

// Fixture for tests that write through the device and check the result by reading back, by golden
// images or, through LevelParameter, by asking GL about the storage.
class glResources : public TEST::GLDeviceTest {
protected:
    // Asks GL itself instead of the device's own records, so the answer describes the storage that
    // was really made. The handle must name a live texture, as its record is used unchecked. The
    // value starts at -1, which a failed query leaves in place, and texture binding 0 is left
    // behind.
    static GLint LevelParameter(int32_t nHandle, int32_t nLevel, GLenum eWhich)
    {
        const GX::GLTexture* pTex = GX::GetGLTexture(nHandle);
        GLint nValue = -1;
        g_GL.glBindTexture(GL_TEXTURE_2D, pTex->m_uTexture);
        g_GL.glGetTexLevelParameteriv(GL_TEXTURE_2D, nLevel, eWhich, &nValue);
        g_GL.glBindTexture(GL_TEXTURE_2D, 0);
        return nValue;
    }
};

TEST_F(glResources, FullChainsAndCompressedLevelSizes)
{
    // A request for 0 levels gives the full chain. The longer side decides its length: 300, 150,
    // 75, 37, 18, 9, 4, 2, 1 makes nine levels. At level 8 the height 200 would shift down to 0
    // and is held at 1.
    const int32_t hChain = Dev().CreateTexture(300, 200, 0, 3, 0);
    GX::TextureInfo info;
    Dev().GetTextureInfo(hChain, &info);
    EXPECT_EQ(info.m_nMips, 9);
    EXPECT_EQ(info.m_nFormat, 3);
    EXPECT_EQ(LevelParameter(hChain, 8, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(LevelParameter(hChain, 8, GL_TEXTURE_HEIGHT), 1);
    // 16, 8, 4, 2, 1 is five levels, so the 40 asked for is cut to 5.
    const int32_t hMore = Dev().CreateTexture(16, 16, 40, 3, 0);
    Dev().GetTextureInfo(hMore, &info);
    EXPECT_EQ(info.m_nMips, 5) << "a request beyond the chain gets the chain";

    // Compressed sizes count whole 4 x 4 blocks. A 6 x 6 DXT1 level rounds up to 2 x 2 blocks of 8
    // bytes, 32 in all, and a 2 x 2 DXT5 level still takes one block of 16.
    const int32_t hDxt1 = Dev().CreateTexture(6, 6, 1, 0, 0);
    const int32_t hDxt5 = Dev().CreateTexture(2, 2, 1, 2, 0);
    EXPECT_EQ(LevelParameter(hDxt1, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 32);
    EXPECT_EQ(LevelParameter(hDxt5, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 16);
    // A format outside the table and a zero side both yield kNoResource, so these two calls leave
    // nothing to release.
    EXPECT_EQ(Dev().CreateTexture(8, 8, 1, 6, 0), GX::kNoResource) << "format 6 is not in the table";
    EXPECT_EQ(Dev().CreateTexture(0, 8, 1, 3, 0), GX::kNoResource);
    for (int32_t h : {hChain, hMore, hDxt1, hDxt5})
        Dev().ReleaseResource(h);
}

// Every format of the table, uploaded and read back whole. Bytes a format does not keep are
// masked: BGR8 has no alpha (it reads back opaque) and GL_RGB5 may keep five bits of green.
TEST_F(glResources, UploadsAndReadsBackEveryFormat)
{
    struct Format {
        int32_t nFormat;
        int32_t nBytesPerPixel;  // 0: compressed, 8 bytes (DXT1) or 16 per 4 x 4 block
        // Read only where nBytesPerPixel is 0.
        int32_t nBlockBytes;
    } formats[] = {{0, 0, 8},  {1, 0, 16}, {2, 0, 16}, {3, 4, 0},  {4, 2, 0},  {5, 2, 0},  {9, 4, 0},
                   {11, 1, 0}, {17, 8, 0}, {18, 2, 0}, {19, 4, 0}, {20, 8, 0}, {21, 4, 0}, {22, 8, 0},
                   {23, 16, 0}, {24, 2, 0}, {26, 4, 0}, {28, 2, 0}, {30, 4, 0}};
    // 8 x 4 pixels are exactly two blocks side by side, so a compressed level takes two blocks'
    // bytes: 16 for DXT1 and 32 for the others.
    constexpr int32_t kW = 8, kH = 4;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.nFormat);
        const int32_t h = Dev().CreateTexture(kW, kH, 1, f.nFormat, 0);
        ASSERT_GE(h, 0);
        const size_t uBytes = f.nBytesPerPixel ? size_t(kW * kH * f.nBytesPerPixel) : size_t(2 * f.nBlockBytes);
        std::vector<uint8_t> data(uBytes);
        // Steps of 7 give neighbouring bytes different values, so swapped channels or shifted rows
        // do not compare equal.
        for (size_t i = 0; i < uBytes; ++i)
            data[i] = uint8_t(i * 7 + 3);
        const bool bHalf = f.nFormat >= 18 && f.nFormat <= 20;
        const bool bFloat = f.nFormat >= 21 && f.nFormat <= 23;
        // The odd bytes hold a half's sign, five exponent bits and top two mantissa bits. 0x3B
        // clears the sign and the highest and lowest exponent bits, so the exponent is at most 14
        // and cannot be the 31 of an infinity or NaN, whose bits need not survive a round trip.
        if (bHalf)  // finite halves: exponent bits below all-ones
            for (size_t i = 1; i < uBytes; i += 2)
                data[i] &= 0x3B;
        // Byte 3 of a float holds the sign and the upper seven exponent bits. 0x3F clears the sign
        // and the top exponent bit, which keeps the exponent at 127 or less, well away from 255.
        if (bFloat)  // finite floats
            for (size_t i = 3; i < uBytes; i += 4)
                data[i] &= 0x3F;
        // The pitch is counted per row of pixels even for compressed formats. One row of two DXT1
        // blocks is 16 bytes and covers four pixel rows, so the pitch is 4; with 16-byte blocks it
        // is 8.
        const int32_t nPitch = f.nBytesPerPixel ? kW * f.nBytesPerPixel : f.nBlockBytes * 2 / 4;
        Dev().UpdateTexture(h, 0, 0, 0, 0, kW, kH, nPitch, data.data());
        // Prefilled so that a read which writes nothing cannot pass by leaving plausible data.
        std::vector<uint8_t> back(uBytes, 0xEE);
        Dev().ReadTexture(h, 0, 0, 0, 0, kW, kH, nPitch, back.data());
        for (size_t i = 0; i < uBytes; ++i) {
            uint8_t uExpected = data[i];
            uint8_t uMask = 0xFF;
            if (f.nFormat == 9 && i % 4 == 3)
                uExpected = 0xFF;
            // In a little-endian 5-6-5 pixel green starts at bit 5, so its lowest bit is 0x20 of
            // the even byte, and 0xDF leaves just that bit out of the comparison.
            if (f.nFormat == 4 && i % 2 == 0)
                uMask = 0xDF;  // green's low bit
            ASSERT_EQ(back[i] & uMask, uExpected & uMask) << "byte " << i;
        }
        Dev().ReleaseResource(h);
    }
}

TEST_F(glResources, NegativePitchUploadsBottomUpRowsAndPaddedPitchesSkipTheirPadding)
{
    constexpr int32_t kW = 4, kH = 3;
    // Bottom-up in memory: the image's top row is the last one.
    std::vector<uint32_t> bottomUp(kW * kH);
    // Numbers the twelve pixels in memory order, so each one tells where it came from.
    std::iota(bottomUp.begin(), bottomUp.end(), 0x01000000u);
    const int32_t h = Dev().CreateTexture(kW, kH, 1, 3, 0);
    // With a negative pitch the pointer names the image's top row, here the last one in memory,
    // pixel 8, and each further row lies 16 bytes earlier. back[0] must therefore equal
    // bottomUp[8].
    Dev().UpdateTexture(h, 0, 0, 0, 0, kW, kH, -kW * 4, &bottomUp[(kH - 1) * kW]);
    std::vector<uint32_t> back(kW * kH);
    Dev().ReadTexture(h, 0, 0, 0, 0, kW, kH, kW * 4, back.data());
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            EXPECT_EQ(back[size_t(y * kW + x)], bottomUp[size_t((kH - 1 - y) * kW + x)]) << x << ", " << y;

    // Rows 5 pixels apart, after an upload that left the same row length with another alignment.
    std::vector<uint32_t> wide(5 * kH, 0);
    Dev().UpdateTexture(h, 0, 0, 0, 0, kW, kH, 5 * 4, wide.data());
    // The padding value 0xAB lies far above the largest pixel, 2 * 16 + 3 = 35, so a padding byte
    // taken for a pixel is noticed.
    std::vector<uint8_t> padded(5 * kH, 0xAB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            padded[size_t(y * 5 + x)] = uint8_t(y * 16 + x);
    const int32_t hR8 = Dev().CreateTexture(kW, kH, 1, 11, 0);
    // Five-byte rows need an unpack alignment of 1. Under an alignment of 4, GL would step 8 bytes
    // and start the second row at byte 8 instead of 5.
    Dev().UpdateTexture(hR8, 0, 0, 0, 0, kW, kH, 5, padded.data());
    std::vector<uint8_t> r8(size_t(kW * kH), 0);
    Dev().ReadTexture(hR8, 0, 0, 0, 0, kW, kH, kW, r8.data());
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            EXPECT_EQ(r8[size_t(y * kW + x)], uint8_t(y * 16 + x));
    // Read-back rows as long as the pitch says: three bytes, no padding past the caller's buffer.
    std::vector<uint8_t> odd(3 * 3);
    // Packed at an alignment of 4, rows of three bytes would start 4 apart and the last would end
    // at byte 11, past this nine-byte buffer. Byte 8 is the pixel at (2, 2), whose value is 34.
    Dev().ReadTexture(hR8, 0, 0, 0, 0, 3, 3, 3, odd.data());
    EXPECT_EQ(odd[8], uint8_t(2 * 16 + 2));
    Dev().ReleaseResource(h);
    Dev().ReleaseResource(hR8);
}

TEST_F(glResources, LocksReadAndWriteRegions)
{
    const int32_t h = Dev().CreateTexture(8, 8, 1, 3, 0);
    std::vector<uint32_t> zero(64, 0);
    Dev().UpdateTexture(h, 0, 0, 0, 0, 8, 8, 32, zero.data());
    int32_t nPitch = 0;
    void* p = nullptr;
    // The region starts at (2, 3) and is 3 wide and 2 high. Its pitch is that of the region, 3
    // pixels of 4 bytes, not the 32 of the whole level.
    ASSERT_EQ(Dev().LockTexture(h, 0, 0, 2, 3, 3, 2, GX::kLockWrite, &nPitch, &p), 0);
    EXPECT_EQ(nPitch, 12);
    EXPECT_NE(Dev().LockTexture(h, 0, 0, 0, 0, 1, 1, GX::kLockRead, &nPitch, &p), 0) << "locked already";
    ASSERT_EQ(Dev().LockTexture(h, 0, 0, 2, 3, 3, 2, GX::kLockWrite, &nPitch, &p), -1);
    // Nothing was written through this lock, so the pixels it leaves are not checked; the next
    // lock overwrites all six.
    Dev().UnlockTexture(h, 0, 0);
    ASSERT_EQ(Dev().LockTexture(h, 0, 0, 2, 3, 3, 2, GX::kLockReadWrite, &nPitch, &p), 0);
    // Writes 1 to 6 in reading order under an opaque alpha; column 1 of the second row gets 1 * 3
    // + 1 + 1 = 5. Rows are stepped by the returned pitch.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(p) + y * nPitch)[x] = 0xFF000000u | uint32_t(y * 3 + x + 1);
    Dev().UnlockTexture(h, 0, 0);
    std::vector<uint32_t> back(64);
    // A width and height of 0 ask for the whole level, as the 64 pixels compared below show.
    Dev().ReadTexture(h, 0, 0, 0, 0, 0, 0, 32, back.data());
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // Inside the region the level's coordinates are taken back to the region's: (4, 4)
            // expects (4 - 3) * 3 + (4 - 2) + 1 = 6. Outside it the zeros of the first upload must
            // remain.
            const bool bInside = x >= 2 && x < 5 && y >= 3 && y < 5;
            EXPECT_EQ(back[size_t(y * 8 + x)], bInside ? 0xFF000000u | uint32_t((y - 3) * 3 + (x - 2) + 1) : 0u)
                << x << ", " << y;
        }
    // The region would end at 6 + 4 = 10 on both axes of an 8 x 8 level, and is refused rather
    // than clipped.
    EXPECT_EQ(Dev().LockTexture(h, 0, 0, 6, 6, 4, 4, GX::kLockRead, &nPitch, &p), -1) << "outside the level";
    Dev().ReleaseResource(h);
}

// Every lock of a buffer range maps it, whatever access its flags name: a lock without access bits
// (the mesh uploader's) writes what the range then holds.
TEST_F(glResources, BufferLocksMapForEveryAccess)
{
    const int32_t h = Dev().CreateVertexBuffer(256, 0);
    ASSERT_NE(h, -1);
    const struct {
        int32_t nFlags;
        uint8_t uFill;
    } kCases[] = {{0, 0x11}, {GX::kLockWrite, 0x22}, {GX::kLockReadWrite, 0x33}, {GX::kLockDiscard, 0x44}};
    // Each access has its own fill, so bytes left by the case before cannot pass for a write that
    // was lost. The second lock of a round needs the first one undone, and it checks the last byte
    // of the range, offset 95 of the buffer.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nFlags);
        void* p = nullptr;
        ASSERT_EQ(Dev().LockBuffer(h, 64, 32, c.nFlags, &p), 0);
        ASSERT_NE(p, nullptr);
        std::memset(p, c.uFill, 32);
        Dev().UnlockBuffer(h);
        ASSERT_EQ(Dev().LockBuffer(h, 64, 32, GX::kLockRead, &p), 0);
        EXPECT_EQ(static_cast<const uint8_t*>(p)[31], c.uFill);
        Dev().UnlockBuffer(h);
    }
    Dev().ReleaseResource(h);
}

// The same for texture locks: a plain lock (no access bits) uploads what was written at the
// unlock, as a write lock does.
TEST_F(glResources, TextureLocksUploadForEveryWritingAccess)
{
    const int32_t h = Dev().CreateTexture(8, 8, 1, GX::kFormatBGRA8, 0);
    ASSERT_NE(h, -1);
    const struct {
        int32_t nFlags;
        uint8_t uFill;
    } kCases[] = {{0, 0x11}, {GX::kLockWrite, 0x22}, {GX::kLockReadWrite, 0x33}, {GX::kLockDiscard, 0x44}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nFlags);
        int32_t nPitch = 0;
        void* p = nullptr;
        ASSERT_EQ(Dev().LockTexture(h, 0, 0, 0, 0, 8, 8, c.nFlags, &nPitch, &p), 0);
        ASSERT_NE(p, nullptr);
        // A row of 8 pixels is 32 bytes, but the next one starts where the returned pitch says, so
        // the fill goes row by row.
        for (int32_t y = 0; y < 8; ++y)
            std::memset(static_cast<uint8_t*>(p) + y * nPitch, c.uFill, 32);
        Dev().UnlockTexture(h, 0, 0);
        ASSERT_EQ(Dev().LockTexture(h, 0, 0, 0, 0, 8, 8, GX::kLockRead, &nPitch, &p), 0);
        // The last byte of the last row, which a short or misplaced upload would miss.
        EXPECT_EQ(static_cast<const uint8_t*>(p)[7 * nPitch + 31], c.uFill);
        Dev().UnlockTexture(h, 0, 0);
    }
    Dev().ReleaseResource(h);
}

TEST_F(glResources, FillsAndBlitsTargets)
{
    const int32_t hSource = MakeTarget();
    const int32_t hDest = MakeTarget();
    // The four numbers are red, green, blue and alpha: the destination becomes blue and the source
    // orange.
    Dev().FillTexture(hDest, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    Dev().FillTexture(hSource, 0, 0, 1.0f, 0.5f, 0.0f, 1.0f);
    // The left half of the source onto the lower right quarter, scaled with nearest sampling.
    Dev().Blit(hDest, 0, 0, 32, 0, 32, 32, hSource, 0, 0, 0, 0, 32, 64, 0);
    ExpectGolden("fill_blit", ReadPixels(hDest));
    // A scissor and write masks left on do not limit a fill.
    const TAV::Box box(TAV::Point(0, 0), TAV::Point(4, 4));
    Dev().SetScissor(1, &box);
    Dev().SetColorWriteMask(0, 1);
    Dev().FillTexture(hDest, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    const std::vector<uint8_t> filled = ReadPixels(hDest);
    // Pixel (63, 63) lies outside the 4 x 4 scissor box. The read-back is in BGRA order, so byte 0
    // is the fill's blue and byte 2 its red.
    EXPECT_EQ(filled[size_t(63 * 64 + 63) * 4 + 0], 255);
    EXPECT_EQ(filled[size_t(63 * 64 + 63) * 4 + 2], 0);
    // Both states stay on the device after the fill, so they are put back before the test ends.
    Dev().SetScissor(0, nullptr);
    Dev().SetColorWriteMask(0, 15);
    Dev().ReleaseResource(hSource);
    Dev().ReleaseResource(hDest);
}

TEST_F(glResources, RenderTargetsHandlesAndNames)
{
    const int32_t hA = MakeTarget();
    const int32_t hB = MakeTarget();
    Dev().SetRenderTargetName(hA, "scene");
    Dev().SetRenderTargetName(hB, "SCENE");
    // Names are compared without regard to case, and of two targets with the same name the lower
    // handle wins. The test does not rely on the order in which MakeTarget hands out handles,
    // hence the minimum.
    EXPECT_EQ(Dev().FindRenderTarget("Scene"), std::min(hA, hB));
    EXPECT_EQ(Dev().FindRenderTarget("nothing"), GX::kNoResource);

    GX::RenderTargetDesc desc;
    // Marks two fields with values of the test's own, to see that the call fills in the name,
    // size, flags and format but leaves these alone.
    desc.m_nMultisample = 5;
    desc.m_nUser = 7;
    Dev().GetRenderTargetDesc(hA, &desc);
    EXPECT_STREQ(desc.m_Name.c_str(), "scene");
    EXPECT_EQ(desc.m_nWidth, 64);
    EXPECT_EQ(desc.m_nFlags, GX::kRTTexture);
    EXPECT_EQ(desc.m_nFormat, 3);
    EXPECT_EQ(desc.m_nMultisample, 5) << "left as the caller had it";
    EXPECT_EQ(desc.m_nUser, 7);
    // The invalid handle is answered with -1 instead of being looked up.
    EXPECT_EQ(Dev().GetRenderTargetFormat(-1), -1);

    Dev().SetRenderTarget(1, hB);
    EXPECT_EQ(Dev().GetRenderTarget(1), hB);
    // Releasing a target also empties the slot it is bound to, so the device is not left with the
    // handle of a dead target.
    Dev().ReleaseResource(hB);
    EXPECT_EQ(Dev().GetRenderTarget(1), GX::kNoResource) << "released while bound";
    // Handles are reused, so an old copy of hB now names the new target. That is why releasing hB
    // once more below frees this one.
    EXPECT_EQ(MakeTarget(), hB) << "the released handle is the next one";
    // A handle far beyond those given out has type 0 and is not an error.
    EXPECT_EQ(Dev().GetResourceType(100000), 0);
    Dev().ReleaseResource(hA);
    Dev().ReleaseResource(hB);
}

}  // namespace
