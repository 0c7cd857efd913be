// Tests of the colour look-up volume: the gamma curve with its memo, look-up images in plain, DXT and refused layouts, and the switch back to the curve when the image setting is cleared.
#include "Gx/Post/gxColorLUT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "support/AssetFolderFixture.h"
#include "support/CapturedOutput.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Keeps the 16 slices the volume receives (the recording device keeps one face per level).
class LutVolumeDevice : public TEST::RecordingRenderDevice {
public:
    LutVolumeDevice() : RecordingRenderDevice(640, 480) {}
    // The base class records the call first; then a full 16 x 16 update of the look-up volume is
    // also kept, with the face number taken as the slice. Updates of other textures or sizes are
    // not counted.
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData) override
    {
        RecordingRenderDevice::UpdateTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
        if (nHandle != GX::GetColorLUTVolume() || nFace < 0 || nFace >= 16 || nWidth != 16 || nHeight != 16)
            return;
        // Rows are copied one at a time because the source pitch may be larger than the 64 bytes
        // (16 texels of 4) a row holds here.
        for (int32_t y = 0; y < 16; ++y)
            memcpy(&m_Volume[size_t(nFace) * 1024 + size_t(y) * 64], static_cast<const uint8_t*>(pData) + y * nPitch, 64);
        // A complete write of the volume adds 16, so the tests read this count as the number of
        // rewrites times 16.
        ++m_nSlices;
    }
    // Bytes blue, green, red, alpha of texel (x, y, z).
    const uint8_t* Texel(int x, int y, int z) const { return &m_Volume[size_t(z) * 1024 + size_t(y) * 64 + size_t(x) * 4]; }
    std::vector<uint8_t> m_Volume = std::vector<uint8_t>(16 * 1024);
    int m_nSlices = 0;
};

// Builds an uncompressed true-colour TGA in memory: an 18-byte header with little-endian width and
// height, then the pixels as given. The caller supplies w * h * 4 bytes, top row first.
std::string LutTga32(int32_t w, int32_t h, const std::vector<uint8_t>& bgra)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF), s[13] = char(w >> 8);
    s[14] = char(h & 0xFF), s[15] = char(h >> 8);
    s[16] = 32;
    s[17] = 0x28;  // top-down, 8 alpha bits
    s.append(reinterpret_cast<const char*>(bgra.data()), bgra.size());
    return s;
}

std::string LutDdsDxt1(int32_t w, int32_t h, const std::vector<uint8_t>& blocks)
{
    // 32 words make 128 bytes: the four-byte magic, then the 124-byte DDS header whose size is
    // stored in the next word.
    uint32_t header[32] = {};
    memcpy(&header[0], "DDS ", 4);
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    header[3] = uint32_t(h);
    header[4] = uint32_t(w);
    header[5] = uint32_t(blocks.size());
    header[7] = 1;
    header[19] = 32;
    header[20] = 0x4;
    memcpy(&header[21], "DXT1", 4);
    header[27] = 0x1000;
    std::string s(reinterpret_cast<const char*>(header), sizeof(header));
    s.append(reinterpret_cast<const char*>(blocks.data()), blocks.size());
    return s;
}

// A 256-wide image whose last 16 rows hold the volume with red and blue exchanged: texel
// (x, y, z) at pixel (16y + x, h - 16 + z); rows above hold grey.
std::vector<uint8_t> LutSwapImage(int32_t h)
{
    // h must be at least 16, or the row h - 16 + z below would start before the buffer.
    std::vector<uint8_t> px(size_t(256) * 4 * size_t(h), 128);
    for (int32_t z = 0; z < 16; ++z)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                uint8_t* p = &px[(size_t(h - 16 + z) * 256 + size_t(16 * y + x)) * 4];
                // Steps of 17 spread 0 to 15 over 0 to 255. Blue follows x and red follows z, the
                // reverse of the linear curve, so a texel shows which of the two filled the
                // volume.
                p[0] = uint8_t(17 * x), p[1] = uint8_t(17 * y), p[2] = uint8_t(17 * z), p[3] = 255;
            }
    return px;
}

// Sets a string setting for one scope and puts the old text back on leaving, also when an ASSERT
// returns early. The old value is copied before Set replaces it.
class LutStrScope {
public:
    LutStrScope(ORB::LuaStr& var, const char* sz) : m_Var(var), m_sOld(var.Get()) { var.Set(sz); }
    ~LutStrScope() { m_Var.Set(m_sOld.c_str()); }

private:
    ORB::LuaStr& m_Var;
    std::string m_sOld;
};

class gxColorLUT : public TEST::FolderFSFixture {
protected:
    void SetUp() override
    {
        FolderFSFixture::SetUp();
        // The global device is saved before AttachDevice, so TearDown can restore it once the
        // engine is gone.
        m_pOld = GX::g_pRenderDevice;
        m_pEngine = std::make_unique<GX::Engine>();
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        // The device is a member of the fixture, so the engine must not delete it.
        m_pEngine->m_bOwnsDevice = false;
        // The memo outlives a single test; left alone, it could make the first update here look
        // unchanged and skip the write.
        GX::ResetColorLUTMemo();
    }
    void TearDown() override
    {
        GX::ResetColorLUTMemo();
        m_pEngine.reset();
        GX::g_pRenderDevice = m_pOld;
        FolderFSFixture::TearDown();
    }
    LutVolumeDevice m_Device;
    std::unique_ptr<GX::Engine> m_pEngine;
    GX::RenderDevice* m_pOld = nullptr;
};

}  // namespace

// The first three exponents shape red over x, green over y and blue over z. The fourth, 0.3 here,
// leaves the bytes linear, and alpha is written as 0.
TEST(gxColorLUTCurve, UnitGammaIsLinearAndAZeroExponentIsFull)
{
    const float e[4] = {1.0f, 1.0f, 1.0f, 0.3f};
    uint8_t slice[1024];
    for (int z : {0, 7, 15}) {
        GX::ComputeColorLUTSlice(e, z, slice);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = slice + 64 * y + 4 * x;
                ASSERT_EQ(p[2], 17 * x);
                ASSERT_EQ(p[1], 17 * y);
                ASSERT_EQ(p[0], 17 * z);
                ASSERT_EQ(p[3], 0);
            }
    }
    const float flat[4] = {0.0f, 2.0f, 1.0f, 0.0f};
    GX::ComputeColorLUTSlice(flat, 0, slice);
    EXPECT_EQ(slice[2], 255) << "0 to the power 0 is 1";
    EXPECT_EQ(slice[64 * 15 + 4 * 15 + 2], 255);
    // Green at y = 8 is 255 * (8/15)^2 = 72.5, which rounds up to 73; truncation would give 72.
    EXPECT_EQ(slice[64 * 8 + 1], 73) << "(8/15)^2";
}

TEST_F(gxColorLUT, TheCurveIsWrittenOnlyWhenTheRegisterChanges)
{
    LutStrScope none(GX::g_sColorLUTImage, "");
    const float e[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    GX::UpdateColorLUT(e);
    EXPECT_EQ(m_Device.m_nSlices, 16);
    EXPECT_EQ(m_Device.Texel(3, 4, 5)[2], 51);
    GX::UpdateColorLUT(e);
    EXPECT_EQ(m_Device.m_nSlices, 16);
    // Only the fourth value differs. It doesn't alter the curve's bytes, yet the volume is written
    // again, because the memo compares all four.
    const float e2[4] = {1.0f, 1.0f, 1.0f, 0.6f};
    GX::UpdateColorLUT(e2);
    EXPECT_EQ(m_Device.m_nSlices, 32) << "the fourth value counts too";
}

TEST_F(gxColorLUT, AnImageFillsTheVolumeFromItsLastSixteenRowsAndClearingItBringsTheCurveBack)
{
    // The image is 32 rows high, so reading from the top would fetch the grey value 128 instead of
    // the ramp.
    m_Dir.WriteFile("lut.tga", LutTga32(256, 32, LutSwapImage(32)));
    const float e[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    {
        LutStrScope image(GX::g_sColorLUTImage, "lut.tga");
        GX::UpdateColorLUT(e);
        ASSERT_EQ(m_Device.m_nSlices, 16);
        // Texel (2, 9, 14) has blue 17 * 2 = 34, green 17 * 9 = 153 and red 17 * 14 = 238.
        const uint8_t* p = m_Device.Texel(2, 9, 14);
        EXPECT_EQ(p[0], 34);
        EXPECT_EQ(p[1], 153);
        EXPECT_EQ(p[2], 238);
        GX::UpdateColorLUT(e);
        EXPECT_EQ(m_Device.m_nSlices, 16) << "unchanged name and count";
        // Touch leaves the text as it is but counts as an assignment, so a file that keeps its
        // name can be loaded again.
        GX::g_sColorLUTImage.Touch();
        GX::UpdateColorLUT(e);
        EXPECT_EQ(m_Device.m_nSlices, 32) << "assigned again: reloaded";
    }
    // The scope above has restored the old setting. The exponents are the same as before, so the
    // change of source alone has to trigger this write.
    GX::UpdateColorLUT(e);
    EXPECT_EQ(m_Device.m_nSlices, 48) << "the curve at once, with an unchanged register";
    // Red follows x again, 17 * 2 = 34, where the image had 238.
    EXPECT_EQ(m_Device.Texel(2, 9, 14)[2], 34);
}

TEST_F(gxColorLUT, ADxt1ImageDecodesWithinTheBlockErrorOfItsSource)
{
    const std::vector<uint8_t> src = LutSwapImage(16);
    // 64 blocks across, 4 down and 8 bytes each make 2048 bytes.
    std::vector<uint8_t> blocks(size_t(256 / 4) * (16 / 4) * 8);
    GX::EncodeDxtRows(256, 16, GX::kFormatBGRA8, 256 * 4, src.data(), GX::kFormatDXT1, 256 / 4 * 8 / 4, blocks.data(), 0);
    m_Dir.WriteFile("lut.dds", LutDdsDxt1(256, 16, blocks));
    LutStrScope image(GX::g_sColorLUTImage, "lut.dds");
    const float e[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    GX::UpdateColorLUT(e);
    ASSERT_EQ(m_Device.m_nSlices, 16);
    int nWorst = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = m_Device.Texel(x, y, z);
                const uint8_t* s = &src[(size_t(z) * 256 + size_t(16 * y + x)) * 4];
                // Only the three colours enter the worst error, as DXT1 is lossy; alpha has to be
                // exactly 255.
                for (int c = 0; c < 3; ++c)
                    nWorst = std::max(nWorst, std::abs(int(p[c]) - int(s[c])));
                ASSERT_EQ(p[3], 255);
            }
    EXPECT_LE(nWorst, 48) << "four colours per block of a smooth ramp";
    // The source has blue 255 and red 0 at this texel, so exchanged channels would read near 0.
    EXPECT_GT(m_Device.Texel(15, 0, 0)[0], 200) << "blue stays blue";
}

TEST_F(gxColorLUT, ImagesTooSmallAreRefusedWithOneReportAndTheVolumeKept)
{
    // Each file fails in one dimension only: the first is 128 wide instead of 256, the second 8
    // rows high instead of 16.
    m_Dir.WriteFile("narrow.tga", LutTga32(128, 16, std::vector<uint8_t>(128 * 16 * 4, 7)));
    m_Dir.WriteFile("short.tga", LutTga32(256, 8, std::vector<uint8_t>(256 * 8 * 4, 7)));
    for (const char* szName : {"narrow.tga", "short.tga"}) {
        LutStrScope image(GX::g_sColorLUTImage, szName);
        const float e[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        std::string sLog;
        {
            // Descriptor 2 is standard error. Two updates run under the capture to show that the
            // second doesn't repeat the report.
            TEST::CapturedOutput err(2);
            GX::UpdateColorLUT(e);
            GX::UpdateColorLUT(e);
            sLog = err.Text();
        }
        EXPECT_EQ(m_Device.m_nSlices, 0) << szName;
        const size_t uFirst = sLog.find(szName);
        EXPECT_NE(uFirst, std::string::npos) << sLog;
        // Searching on from just past the first hit proves a single mention. If there was none,
        // npos + 1 wraps to 0 and the search simply repeats.
        EXPECT_EQ(sLog.find(szName, uFirst + 1), std::string::npos) << sLog;
    }
    LutStrScope missing(GX::g_sColorLUTImage, "missing.tga");
    const float e[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    EXPECT_FALSE(GX::LoadColorLUTImage("missing.tga"));
    GX::UpdateColorLUT(e);
    // A file that can't be loaded writes nothing at all; the curve does not step in for it.
    EXPECT_EQ(m_Device.m_nSlices, 0);
}
