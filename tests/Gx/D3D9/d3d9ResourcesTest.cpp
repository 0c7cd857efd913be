// Tests of the Direct3D 9 resources under Wine: texture creation and info, updates, reads and locks of lockable and render-target levels, block rows, fills per format, scaled copies, buffer locks, format support, allocation failures and the default pool across a forced reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D9DeviceFixture.h"
#include "Gx/Device/gxRenderError.h"
#include "Orb/Script/luaConfigVars.h"

namespace {

using d3d9Resources = D3D9DeviceFixture;

// Exercises the Direct3D 9 device through its public interface: a test creates textures, targets
// or buffers, writes them by update, fill, blit or lock, and compares what a read or a lock gives
// back. Resources are integer handles, where -1 means creation failed, and the tests release the
// ones they use. Zero sizes in locks and blits stand for the whole level or buffer. The device's
// failure status stays set after a refused allocation, so tests that provoke one clear it again.
// Pattern supplies opaque pixels that differ between neighbours and between seeds; its unsigned
// arithmetic wraps, so the same arguments give the same pixels.
std::vector<uint32_t> Pattern(int32_t nCount, uint32_t uSeed)
{
    std::vector<uint32_t> v(static_cast<size_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i)
        v[size_t(i)] = 0xFF000000u | (uSeed * 2654435761u + uint32_t(i) * 40503u);
    return v;
}

TEST_F(d3d9Resources, TexturesReportTheirShape)
{
    struct Case {
        const char* m_szName;
        int32_t m_nType, m_nWidth, m_nHeight, m_nDepth, m_nMips, m_nFormat, m_nFlags;
        // Kept apart from m_nMips because a request of 0 means a full chain: 256, 128, 64 and so
        // on down to 1 makes 9 levels.
        int32_t m_nExpectedMips;
    };
    const Case cases[] = {
        {"full chain of 256", GX::kResTexture, 256, 256, 1, 0, 3, 0, 9},
        {"dynamic", GX::kResTexture, 64, 32, 1, 1, 11, GX::kTexDynamic, 1},
        {"DXT5", GX::kResTexture, 64, 64, 1, 3, 2, 0, 3},
        {"cube", GX::kResCubeTexture, 32, 32, 1, 1, 9, 0, 1},
        {"volume", GX::kResVolumeTexture, 16, 8, 4, 1, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // The type picks the create call. A cube takes one edge length, so its height and depth in
        // the table serve just as the values GetTextureInfo must report.
        const int32_t h = c.m_nType == GX::kResTexture       ? Dev().CreateTexture(c.m_nWidth, c.m_nHeight, c.m_nMips, c.m_nFormat, c.m_nFlags)
                          : c.m_nType == GX::kResCubeTexture ? Dev().CreateCubeTexture(c.m_nWidth, c.m_nMips, c.m_nFormat, c.m_nFlags)
                                                             : Dev().CreateVolumeTexture(c.m_nWidth, c.m_nHeight, c.m_nDepth,
                                                                                         c.m_nMips, c.m_nFormat, c.m_nFlags);
        // A fatal check: a failed create ends the test here, before its handle is used to fill
        // info.
        ASSERT_EQ(Dev().GetResourceType(h), c.m_nType);
        GX::TextureInfo info;
        Dev().GetTextureInfo(h, &info);
        EXPECT_EQ(info.m_nType, c.m_nType);
        EXPECT_EQ(info.m_nWidth, c.m_nWidth);
        EXPECT_EQ(info.m_nHeight, c.m_nHeight);
        EXPECT_EQ(info.m_nDepth, c.m_nDepth);
        EXPECT_EQ(info.m_nMips, c.m_nExpectedMips);
        EXPECT_EQ(info.m_nFormat, c.m_nFormat);
        Dev().ReleaseResource(h);
    }
    // A zero width and a format id without a Direct3D 9 counterpart are both answered with -1, so
    // there is no handle to release.
    EXPECT_EQ(Dev().CreateTexture(0, 16, 1, 3, 0), -1);
    EXPECT_EQ(Dev().CreateTexture(16, 16, 1, 29, 0), -1) << "id 29 has no Direct3D 9 format";
}

// A rectangle written into a level reads back the same, whether the level is locked in place
// (managed, dynamic) or copied through a temporary (a render target).
TEST_F(d3d9Resources, UpdatedRectanglesReadBack)
{
    struct Case {
        const char* m_szName;
        int32_t m_nHandle;
    };
    // The three resources exist together, so their handles differ, and so do the patterns seeded
    // from them below. Pixels of one case cannot pass for those of another.
    const Case cases[] = {
        {"managed", Dev().CreateTexture(32, 32, 1, 3, 0)},
        {"dynamic", Dev().CreateTexture(32, 32, 1, 3, GX::kTexDynamic)},
        {"render target", ColorTarget("updated", 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        ASSERT_NE(c.m_nHandle, -1);
        const std::vector<uint32_t> pattern = Pattern(5 * 3, uint32_t(c.m_nHandle));
        // Source rows 5 pixels wide, 24 bytes apart.
        std::vector<uint32_t> source(6 * 3, 0xDEADBEEF);
        // Copies 5 pixels (20 bytes) into each 6-pixel row and leaves the sixth as 0xDEADBEEF. An
        // update that ignored the 24-byte pitch would carry that filler into the level and shift
        // the later rows.
        for (int y = 0; y < 3; ++y)
            std::memcpy(&source[size_t(y) * 6], &pattern[size_t(y) * 5], 20);
        Dev().UpdateTexture(c.m_nHandle, 0, 0, 7, 9, 5, 3, 24, source.data());
        std::vector<uint32_t> read(5 * 3, 0);
        // Reads the same rectangle, x 7 to 11 and y 9 to 11, but packed at 20 bytes a row, so the
        // result compares directly with the pattern.
        Dev().ReadTexture(c.m_nHandle, 0, 0, 7, 9, 5, 3, 20, read.data());
        EXPECT_EQ(read, pattern);
        // A lock of part of the level sees the same pixels at its returned pitch.
        int32_t nPitch = 0;
        void* p = nullptr;
        // The returned pointer is at the locked rectangle's own first pixel, not the level's.
        // Level pixel (8, 10) is column 1, row 1 of the pattern, index 1 * 5 + 1 = 6; its lower
        // right neighbour (9, 11) is index 2 * 5 + 2 = 12.
        ASSERT_EQ(Dev().LockTexture(c.m_nHandle, 0, 0, 8, 10, 2, 2, GX::kLockRead, &nPitch, &p), 0);
        EXPECT_EQ(static_cast<const uint32_t*>(p)[0], pattern[6]);
        // The pitch is in bytes and may exceed the rectangle's width, so it is divided by 4 to
        // step one row of 32-bit pixels.
        EXPECT_EQ(static_cast<const uint32_t*>(p)[nPitch / 4 + 1], pattern[12]);
        Dev().UnlockTexture(c.m_nHandle, 0, 0);
        Dev().UnlockTexture(c.m_nHandle, 0, 0);  // no lock left: nothing happens
        // A written lock goes back into the level at its place.
        ASSERT_EQ(Dev().LockTexture(c.m_nHandle, 0, 0, 0, 0, 2, 1, GX::kLockWrite, &nPitch, &p), 0);
        static_cast<uint32_t*>(p)[0] = 0xFF010203;
        static_cast<uint32_t*>(p)[1] = 0xFF040506;
        Dev().UnlockTexture(c.m_nHandle, 0, 0);
        // Checked after the unlock, because for a level locked through a temporary copy that is
        // when the written pixels go back.
        EXPECT_EQ(Pixel(c.m_nHandle, 1, 0), 0xFF040506u);
        Dev().ReleaseResource(c.m_nHandle);
    }
}

// Block formats move whole block rows: a 64 x 64 DXT1 level is 16 block rows of 128 bytes, and
// the source advances by four pitches per block row.
TEST_F(d3d9Resources, BlockFormatsCopyBlockRows)
{
    const int32_t h = Dev().CreateTexture(64, 64, 1, 0, 0);
    ASSERT_EQ(Dev().GetResourceType(h), GX::kResTexture);
    // Each of the 16 block rows takes 4 * 128 = 512 source bytes, of which the first 128 (16
    // blocks of 8 bytes) are used.
    std::vector<uint8_t> source(16 * 512);
    // i * 7 alone repeats every 256 bytes, which would make the 512-byte steps identical. Adding i
    // / 512 tells them apart: source[0] is 0 and source[512] is 1. A wrong step of 128 bytes shows
    // too, since source[128] is 128.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + i / 512);
    Dev().UpdateTexture(h, 0, 0, 0, 0, 64, 64, 128, source.data());
    int32_t nPitch = 0;
    void* p = nullptr;
    ASSERT_EQ(Dev().LockTexture(h, 0, 0, 0, 0, 0, 0, GX::kLockRead, &nPitch, &p), 0);
    // The lock reports 128 / 4 = 32, so callers can multiply the pitch by pixel rows for block
    // formats as well. The loop below therefore steps row * 32 * 4 = row * 128 bytes.
    EXPECT_EQ(nPitch, 32) << "a pixel row's share of a block row";
    for (int row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(p) + row * nPitch * 4, &source[size_t(row) * 512], 128), 0);
    }
    Dev().UnlockTexture(h, 0, 0);
    Dev().ReleaseResource(h);
}

TEST_F(d3d9Resources, FillWritesEachFormatsPixel)
{
    struct Case {
        const char* m_szName;
        int32_t m_nFormat;
        float m_afColor[4];
        // The pixel's bytes in memory order, lowest address first; their number is also the number
        // of bytes compared.
        std::vector<uint8_t> m_Expected;
    };
    // Fractions are cut, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63.
    // For B5G6R5, full red and green are 31 << 11 | 63 << 5 = 0xFFE0, stored as E0 FF. The float
    // 0.75 is 0x3F400000, stored as 00 00 40 3F.
    const Case cases[] = {
        {"R8", 11, {0.5f, 0, 0, 0}, {127}},
        {"BGRA8", 3, {1.0f, 0.5f, 0.25f, 1.0f}, {63, 127, 255, 255}},
        {"BGR8 keeps alpha opaque", 9, {0, 0, 1.0f, 0}, {255, 0, 0, 255}},
        {"B5G6R5", 4, {1.0f, 1.0f, 0, 0}, {0xE0, 0xFF}},
        {"R32F", 21, {0.75f, 0, 0, 0}, {0, 0, 0x40, 0x3F}},
        {"RGBA16", 17, {1.0f, 0, 0, 1.0f}, {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const int32_t h = Dev().CreateTexture(8, 4, 1, c.m_nFormat, 0);
        ASSERT_NE(h, -1);
        Dev().FillTexture(h, 0, 0, c.m_afColor[0], c.m_afColor[1], c.m_afColor[2], c.m_afColor[3]);
        int32_t nPitch = 0;
        void* p = nullptr;
        // Pixel (7, 3) ends the 8 x 4 level, so a fill that stops short of the last row or column
        // is caught.
        ASSERT_EQ(Dev().LockTexture(h, 0, 0, 7, 3, 1, 1, GX::kLockRead, &nPitch, &p), 0) << "the last pixel";
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + c.m_Expected.size()),
                  c.m_Expected);
        Dev().UnlockTexture(h, 0, 0);
        Dev().ReleaseResource(h);
    }
    const int32_t hTarget = ColorTarget("filled");
    Dev().FillTexture(hTarget, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Pixel(hTarget, 15, 15), 0xFF00FF00u) << "a render target is filled whole";
    Dev().ReleaseResource(hTarget);
}

TEST_F(d3d9Resources, BlitScalesBetweenTargets)
{
    const int32_t hSource = ColorTarget("source", 8);
    const int32_t hDest = ColorTarget("dest", 32);
    Dev().FillTexture(hSource, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
    Dev().FillTexture(hDest, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    // The zero source rectangle means all of the 8 x 8 source, enlarged to 16 x 16 at (16, 16).
    // Pixel (15, 15) lies just outside that area and must stay blue.
    Dev().Blit(hDest, 0, 0, 16, 16, 16, 16, hSource, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hDest, 31, 31), 0xFFFF0000u) << "the source, scaled into the lower right quarter";
    EXPECT_EQ(Pixel(hDest, 15, 15), 0xFF0000FFu);
    const int32_t hBuffer = Dev().CreateVertexBuffer(64, 0);
    // The zero destination rectangle would cover the whole target, so if the buffer were accepted,
    // pixel (0, 0) could lose the blue it got from the fill.
    Dev().Blit(hDest, 0, 0, 0, 0, 0, 0, hBuffer, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hDest, 0, 0), 0xFF0000FFu) << "a buffer is no source";
    Dev().ReleaseResource(hBuffer);
    Dev().ReleaseResource(hSource);
    Dev().ReleaseResource(hDest);
}

// A known texture level stretched over a target: each quadrant gets its texel.
TEST_F(d3d9Resources, BlitStretchesAKnownTextureOverATarget)
{
    // Row by row: red and green on top, blue and yellow below. The four distinct colours expose a
    // flipped or transposed copy.
    constexpr uint32_t kQuad[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    const int32_t hTexture = Dev().CreateTexture(2, 2, 1, 3, 0);
    Dev().UpdateTexture(hTexture, 0, 0, 0, 0, 2, 2, 8, kQuad);
    const int32_t hDest = ColorTarget("dest", 16);
    Dev().Blit(hDest, 0, 0, 0, 0, 0, 0, hTexture, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    struct Probe {
        int32_t x, y;
        uint32_t u;
    };
    // Stretched from 2 x 2 to 16 x 16, each texel covers 8 x 8 pixels. The probes at 4 and 12 sit
    // inside the quadrants, away from the borders where texel selection could differ.
    for (const Probe& p : {Probe{4, 4, kQuad[0]}, Probe{12, 4, kQuad[1]}, Probe{4, 12, kQuad[2]}, Probe{12, 12, kQuad[3]}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(Pixel(hDest, p.x, p.y), p.u);
    }
    Dev().ReleaseResource(hDest);
    Dev().ReleaseResource(hTexture);
}

TEST_F(d3d9Resources, BuffersLockWithinTheirBytes)
{
    // The cast gives both list entries one type, which a braced range needs.
    for (int32_t nFlags : {int32_t(GX::kBufferReadable), GX::kBufferReadable | GX::kBufferDynamic}) {
        SCOPED_TRACE(nFlags);
        const int32_t h = Dev().CreateVertexBuffer(64, nFlags);
        ASSERT_EQ(Dev().GetResourceType(h), GX::kResVertexBuffer);
        const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
        // From offset 56 to the end of 64 bytes are exactly the 8 bytes the source holds; a lower
        // offset would make the update read past the vector.
        Dev().UpdateBuffer(h, 56, 0, GX::kLockDiscard, bytes.data());  // 0 bytes: to the end
        void* p = nullptr;
        ASSERT_EQ(Dev().LockBuffer(h, 56, 8, GX::kLockRead, &p), 0);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 8), bytes);
        Dev().UnlockBuffer(h);
        // 60 + 8 = 68 exceeds the 64 bytes. The pointer still holds the earlier lock's address, so
        // the null check below proves that a refused lock clears it.
        EXPECT_NE(Dev().LockBuffer(h, 60, 8, GX::kLockWrite, &p), 0) << "past the end";
        EXPECT_EQ(p, nullptr);
        // The range -4 to 0 ends inside the buffer, so a check of the end alone would let it
        // through.
        EXPECT_NE(Dev().LockBuffer(h, -4, 4, GX::kLockWrite, &p), 0);
        Dev().ReleaseResource(h);
    }
    EXPECT_EQ(Dev().CreateIndexBuffer(0, 0), -1);
    EXPECT_TRUE(Dev().ResourceFailed()) << "a missing index buffer is reported";
    Dev().ClearResourceFailureStatus();
}

TEST_F(d3d9Resources, FormatSupportAsksTheAdapter)
{
    EXPECT_TRUE(Dev().IsFormatSupported(3, 0));
    EXPECT_TRUE(Dev().IsFormatSupported(3, GX::kUsageRenderTarget));
    EXPECT_FALSE(Dev().IsFormatSupported(29, 0)) << "no Direct3D 9 format";
    // The usage matters as well as the id: a format valid for textures is still refused for a use
    // it cannot serve.
    EXPECT_FALSE(Dev().IsFormatSupported(0, GX::kUsageDepthStencil)) << "DXT1 is no depth format";
}

TEST_F(d3d9Resources, TargetsThatCannotBeMadeAreReported)
{
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("huge");
    // 1 << 20 is 1048576 pixels a side, beyond what Direct3D 9 devices offer, so the creation
    // fails wherever the test runs.
    desc.m_nWidth = desc.m_nHeight = 1 << 20;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = 3;
    EXPECT_EQ(Dev().CreateRenderTarget(&desc), -1);
    EXPECT_TRUE(Dev().ResourceFailed());
    // Searched for as part of the text, so other errors recorded before or after it do no harm.
    EXPECT_NE(GX::GetRenderErrorText().find("failed to allocate color render target 'huge':\n\t1048576 x 1048576 x BGRA8"),
              std::string::npos)
        << GX::GetRenderErrorText();
    // Clears the provoked failure before the same desc is reused for a target that must succeed.
    Dev().ClearResourceFailureStatus();
    // A depth texture in the default pool is never copied for a lock.
    desc.m_Name = TAV::StrID("depth");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTDepth | GX::kRTTexture;
    desc.m_nFormat = Dev().GetDepthFormat();
    const int32_t hDepth = Dev().CreateRenderTarget(&desc);
    ASSERT_NE(hDepth, -1);
    int32_t nPitch = 0;
    void* p = nullptr;
    EXPECT_NE(Dev().LockTexture(hDepth, 0, 0, 0, 0, 0, 0, GX::kLockRead, &nPitch, &p), 0);
    EXPECT_EQ(p, nullptr);
    Dev().ReleaseResource(hDepth);
}

// The default pool is released and re-created by a reset: dynamic textures and buffers keep
// their handles and work again; managed ones keep their contents too.
TEST_F(d3d9Resources, DefaultPoolComesBackAfterAReset)
{
    const int32_t hDynamic = Dev().CreateTexture(16, 16, 1, 3, GX::kTexDynamic);
    const int32_t hManaged = Dev().CreateTexture(16, 16, 1, 3, 0);
    const int32_t hBuffer = Dev().CreateVertexBuffer(32, GX::kBufferDynamic);
    Dev().FillTexture(hManaged, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    // The dynamic texture stays bound across the reset on purpose. Direct3D 9 refuses a reset
    // while default-pool resources are still held, and a stage binding holds one.
    Dev().SetTexture(0, hDynamic, GX::kStagePixel);
    auto* pForce = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.ForceReset"));
    ASSERT_NE(pForce, nullptr);
    // No device is really lost: the raised variable is the request, and HandleDeviceLost must
    // carry out the reset and return 0.
    pForce->Set(*pForce + 1);
    ASSERT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_FALSE(Dev().ResourceFailed());
    GX::TextureInfo info;
    Dev().GetTextureInfo(hDynamic, &info);
    EXPECT_EQ(info.m_nWidth, 16);
    // Filled after the reset because a dynamic texture keeps its handle and shape but not its
    // pixels. The managed texture was filled before it and is not written again.
    Dev().FillTexture(hDynamic, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
    uint32_t u = 0;
    Dev().ReadTexture(hDynamic, 0, 0, 3, 3, 1, 1, 4, &u);
    EXPECT_EQ(u, 0xFFFF0000u);
    // u still holds red from the read above, so a read that does nothing fails the comparison with
    // blue.
    Dev().ReadTexture(hManaged, 0, 0, 3, 3, 1, 1, 4, &u);
    EXPECT_EQ(u, 0xFF0000FFu);
    void* p = nullptr;
    EXPECT_EQ(Dev().LockBuffer(hBuffer, 0, 0, GX::kLockWrite | GX::kLockDiscard, &p), 0);
    Dev().UnlockBuffer(hBuffer);
    // Unbinds the dynamic texture before its release, so that stage 0 does not keep it.
    Dev().SetTexture(0, -1, GX::kStagePixel);
    for (int32_t h : {hDynamic, hManaged, hBuffer})
        Dev().ReleaseResource(h);
}

}  // namespace
