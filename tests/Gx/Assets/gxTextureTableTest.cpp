// Tests of the texture table: file kinds, and asynchronous reads per level, per face and whole into locked levels of a recording device.
#include "Gx/Assets/gxTextureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/TextureFixture.h"

namespace {

using TEST::Bytes;

TEST(gxTextureTable, FileKindsComeFromTheExtension)
{
    const struct {
        const char* szFile;
        GX::TextureFileKind eKind;
    } cases[] = {
        {"a.tga", GX::kTexFileTga},   {"a.norm.TGA", GX::kTexFileTga}, {"x/b.dds", GX::kTexFileDds},
        {"b.xtex", GX::kTexFileXtex}, {"b.ptc", GX::kTexFilePtc},      {"b.pvr", GX::kTexFilePvr},
        {"b.jpg", GX::kTexFileJpg},   {"b.CRVT", GX::kTexFileCrvt},    {"b.png", GX::kTexFileInvalid},
        {"noext", GX::kTexFileInvalid}, {"dir.dds/file", GX::kTexFileInvalid}, {nullptr, GX::kTexFileInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFile ? c.szFile : "null");
        EXPECT_EQ(GX::GetTextureFileKind(c.szFile), c.eKind);
    }
}

class gxTextureTableReads : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        m_File = AddDds("Textures/big.dds", 512, 512, 10, TEST::kDdsDXT1);
        AddDds("Textures/tall.dds", 8, 16, 4, TEST::kDdsDXT5);
        AddDds("Textures/dxt5.dds", 16, 16, 1, TEST::kDdsDXT5);
        GX::TextureHeader missing;
        missing.m_nWidth = missing.m_nHeight = 16;
        missing.m_nMipCount = 1;
        missing.m_nFormat = GX::kFormatDXT1;
        missing.m_nDataOffset = 128;
        AddHeader("Textures/missing.dds", missing);
        Start(false);
    }
    std::vector<uint8_t>& Level(int32_t nTexture, int32_t nMip, int32_t nFace = 0)
    {
        TEST::RecordingRenderDevice::Resource* p = m_device.Find(nTexture);
        return p->m_Levels[size_t(nMip * p->m_nFaces + nFace)];
    }
    Bytes m_File;
};

// A 512 x 512 file of 10 levels into a 256 x 256 target of 9: the first level is skipped and the
// other nine fill the target; the read is pending while the workers are held, then done, then
// forgotten.
TEST_F(gxTextureTableReads, LevelsLargerThanTheTargetAreSkipped)
{
    const int32_t nTarget = m_device.CreateTexture(256, 256, 9, GX::kFormatDXT1, 0);
    int32_t nRead = -1;
    {
        TEST::IoGate gate;
        nRead = Table().ReadMips(TAV::StrID("Textures/big.dds"), nTarget);
        ASSERT_NE(nRead, -1);
        EXPECT_EQ(Table().PollRead(nRead), GX::kReadPending);
        EXPECT_EQ(m_device.CallsTo("LockTexture").size(), 9u);
        EXPECT_TRUE(m_device.CallsTo("UnlockTexture").empty());
    }
    EXPECT_EQ(AwaitPoll(nRead), GX::kReadDone);
    EXPECT_EQ(Table().PollRead(nRead), GX::kReadUnknown);
    EXPECT_EQ(m_device.CallsTo("UnlockTexture").size(), 9u);
    size_t uOffset = 128 + TEST::DdsLevelBytes(512, 512, TEST::kDdsDXT1);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& level = Level(nTarget, i);
        ASSERT_LE(uOffset + level.size(), m_File.size());
        EXPECT_EQ(memcmp(level.data(), m_File.data() + uOffset, level.size()), 0);
        uOffset += level.size();
    }
}

// A level taller than the target level it would fill is skipped too: an 8 x 16 file into an
// 8 x 8 target starts with its 4 x 8 level, which fits.
TEST_F(gxTextureTableReads, TallerLevelsAreSkippedAndNeverOverrunTheTarget)
{
    const int32_t nTarget = m_device.CreateTexture(8, 8, 4, GX::kFormatDXT5, 0);
    const int32_t nRead = Table().ReadMips(TAV::StrID("Textures/tall.dds"), nTarget);
    ASSERT_NE(nRead, -1);
    EXPECT_EQ(AwaitPoll(nRead), GX::kReadDone);
    const Bytes second = TEST::Pattern(TEST::DdsLevelBytes(4, 8, TEST::kDdsDXT5), 1);
    const std::vector<uint8_t>& level = Level(nTarget, 0);
    ASSERT_GE(level.size(), second.size());
    EXPECT_EQ(memcmp(level.data(), second.data(), second.size()), 0);
}

TEST_F(gxTextureTableReads, ReadsThatCannotStartOrCannotFinish)
{
    const int32_t nDxt1 = m_device.CreateTexture(16, 16, 1, GX::kFormatDXT1, 0);
    const int32_t nDxt5 = m_device.CreateTexture(16, 16, 1, GX::kFormatDXT5, 0);
    m_device.ClearCalls();
    // Another format, no target, no header: -1 and nothing locked.
    EXPECT_EQ(Table().ReadMips(TAV::StrID("Textures/big.dds"), nDxt5), -1);
    EXPECT_EQ(Table().ReadMips(TAV::StrID("Textures/big.dds"), -1), -1);
    EXPECT_EQ(Table().ReadMips(TAV::StrID("Textures/none.dds"), nDxt1), -1);
    EXPECT_EQ(Table().ReadWhole(TAV::StrID("Textures/dxt5.dds"), nDxt1), -1);
    EXPECT_TRUE(m_device.CallsTo("LockTexture").empty());
    // A cached header without its file: the task fails, the read ends failed.
    EXPECT_EQ(AwaitPoll(Table().ReadMips(TAV::StrID("Textures/missing.dds"), nDxt1)), GX::kReadFailed);
    // A level that cannot be locked gets no task, and the read does not end as done.
    m_device.m_bFailLock = true;
    EXPECT_EQ(AwaitPoll(Table().ReadMips(TAV::StrID("Textures/dxt5.dds"), nDxt5)), GX::kReadFailed);
    // A whole read without a pointer queues nothing.
    EXPECT_EQ(Table().ReadWhole(TAV::StrID("Textures/dxt5.dds"), nDxt5), -1);
    m_device.m_bFailLock = false;
    // Without IO workers nothing would ever run the tasks: the read ends failed at once.
    TAV::g_IOTaskQueue.Shutdown();
    EXPECT_EQ(Table().PollRead(Table().ReadMips(TAV::StrID("Textures/dxt5.dds"), nDxt5)), GX::kReadFailed);
    TAV::g_IOTaskQueue.StartThreads(2);
    EXPECT_EQ(Table().GetReadCount(), 0u);
}

TEST_F(gxTextureTableReads, WholeReadsFillTheTexture)
{
    const int32_t nTarget = m_device.CreateTexture(16, 16, 1, GX::kFormatDXT5, 0);
    const int32_t nRead = Table().ReadWhole(TAV::StrID("Textures/dxt5.dds"), nTarget);
    ASSERT_NE(nRead, -1);
    EXPECT_EQ(AwaitPoll(nRead), GX::kReadDone);
    EXPECT_EQ(m_device.CallsTo("LockTexture"), std::vector<std::string>{"LockTexture(" + std::to_string(nTarget) +
                                                                        ", 0, 0, 0, 0, 0, 0, 18)"});
    EXPECT_EQ(Level(nTarget, 0), TEST::Pattern(TEST::DdsLevelBytes(16, 16, TEST::kDdsDXT5), 0));
}

// Cancelled before the workers ran them: the tasks do nothing, the levels are unlocked and the
// id is forgotten.
TEST_F(gxTextureTableReads, CancelledReadsLeaveTheTargetUnwritten)
{
    const int32_t nTarget = m_device.CreateTexture(256, 256, 9, GX::kFormatDXT1, 0);
    TEST::IoGate gate;
    const int32_t nRead = Table().ReadMips(TAV::StrID("Textures/big.dds"), nTarget);
    ASSERT_NE(nRead, -1);
    gate.Open();
    Table().CancelRead(nRead);
    EXPECT_EQ(Table().PollRead(nRead), GX::kReadUnknown);
    EXPECT_EQ(m_device.CallsTo("UnlockTexture").size(), 9u);
    const std::vector<uint8_t>& level = Level(nTarget, 0);
    EXPECT_EQ(std::count(level.begin(), level.end(), 0), std::ptrdiff_t(level.size()));
}

TEST_F(gxTextureTableReads, CubeMapsAreReadPerFaceAndLevel)
{
    const Bytes file = TEST::MakeDdsCube(8, 2, TEST::kDdsDXT1, 0x3F);
    AddFile("Textures/cube.dds", file);
    GX::TextureHeader header;
    ASSERT_TRUE(GX::ReadTextureHeader(file.data(), file.size(), header));
    Table().Headers().Add("Textures/cube.dds", &header);
    const int32_t nTarget = m_device.CreateCubeTexture(8, 2, GX::kFormatDXT1, 0);
    EXPECT_EQ(AwaitPoll(Table().ReadCubeMips(TAV::StrID("Textures/cube.dds"), nTarget)), GX::kReadDone);
    size_t uOffset = size_t(header.m_nDataOffset);
    for (int32_t nFace = 0; nFace < 6; ++nFace)
        for (int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(nFace * 10 + i);
            const std::vector<uint8_t>& level = Level(nTarget, i, nFace);
            ASSERT_LE(uOffset + level.size(), file.size());
            EXPECT_EQ(memcmp(level.data(), file.data() + uOffset, level.size()), 0);
            uOffset += level.size();
        }
}

// Every DDS pixel format the reader accepts, with one level and with mips, plain and cube, loaded
// through the manager: each level of each face holds the file's bytes (24-bit rows widened to
// four bytes). Formats without level sizes load whole; none is ever read level by level with an
// unknown size, which would run past the locked levels.
struct DdsFormatCase {
    const char* szName;
    TEST::DdsFormat format;
};
constexpr DdsFormatCase kDdsFormats[] = {
    {"DXT1", TEST::kDdsDXT1},
    {"DXT3", {4, TEST::FourCC("DXT3"), 0, 0, 0, 0, 0}},
    {"DXT5", TEST::kDdsDXT5},
    {"BGRA8", TEST::kDdsBGRA8},
    {"RGBA8", {0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {"A2R10G10B10", {0x41, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
    {"BGR8", {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}},
    {"RGBX8", {0x40, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}},
    {"B5G6R5", {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0}},
    {"X1R5G5B5", {0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}},
    {"A1R5G5B5", {0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}},
    {"A4R4G4B4", {0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}},
    {"BGR24", TEST::kDdsBGR24},
    {"L8", {0x20000, 0, 8, 0xFF, 0, 0, 0}},
};
constexpr uint32_t kFormatSide = 8;

std::string FormatFileName(const DdsFormatCase& c, uint32_t uMips, bool bCube)
{
    return std::string("Textures/") + c.szName + "_" + std::to_string(uMips) + (bCube ? "_cube" : "") + ".dds";
}

class gxTextureTableFormats : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        for (const DdsFormatCase& c : kDdsFormats)
            for (uint32_t uMips : {1u, 3u}) {
                AddDds(FormatFileName(c, uMips, false), kFormatSide, kFormatSide, uMips, c.format);
                const Bytes cube = TEST::MakeDdsCube(kFormatSide, uMips, c.format, 0x3F);
                AddFile(FormatFileName(c, uMips, true), cube);
                GX::TextureHeader header;
                ASSERT_TRUE(GX::ReadTextureHeader(cube.data(), cube.size(), header));
                AddHeader(FormatFileName(c, uMips, true), header);
            }
        Start(false);
    }
};

TEST_F(gxTextureTableFormats, EveryDdsFormatLoadsWithinItsLevels)
{
    for (const DdsFormatCase& c : kDdsFormats)
        for (uint32_t uMips : {1u, 3u})
            for (bool bCube : {false, true}) {
                const std::string sName = FormatFileName(c, uMips, bCube);
                SCOPED_TRACE(sName);
                const GX::TextureId nId = Manager().GetTexture(sName.c_str(), GX::kResidencyAsync);
                Manager().GetDeviceTexture(nId);
                AwaitRead(nId);
                Manager().GetDeviceTexture(nId);
                const int32_t nDevice = Table().Record(nId).m_nDevice;
                ASSERT_NE(nDevice, -1);
                TEST::RecordingRenderDevice::Resource* p = m_device.Find(nDevice);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(p->m_nMips, int32_t(uMips));
                ASSERT_EQ(p->m_nFaces, bCube ? 6 : 1);
                const bool bWidened = c.format.m_uBits == 24;
                for (int32_t nFace = 0; nFace < p->m_nFaces; ++nFace)
                    for (uint32_t i = 0; i < uMips; ++i) {
                        SCOPED_TRACE(nFace * 10 + int32_t(i));
                        const uint32_t uSide = std::max(kFormatSide >> i, 1u);
                        Bytes expected = TEST::Pattern(TEST::DdsLevelBytes(uSide, uSide, c.format),
                                                       uint8_t(bCube ? 16 * nFace + int32_t(i) : int32_t(i)));
                        if (bWidened) {
                            Bytes wide;
                            for (size_t b = 0; b < expected.size(); b += 3)
                                wide.insert(wide.end(), {expected[b], expected[b + 1], expected[b + 2], 0});
                            expected = wide;
                        }
                        EXPECT_EQ(p->m_Levels[i * size_t(p->m_nFaces) + size_t(nFace)], expected);
                    }
            }
}

// Reads level by level, per face or whole refuse a format without level sizes, lock nothing and
// queue nothing.
TEST_F(gxTextureTableFormats, FormatsWithoutLevelSizesAreNeverReadByLevels)
{
    const int32_t nPlain = m_device.CreateTexture(8, 8, 3, GX::kFormatBGR24, 0);
    const int32_t nCube = m_device.CreateCubeTexture(8, 3, GX::kFormatBGR24, 0);
    m_device.ClearCalls();
    EXPECT_EQ(Table().ReadMips(TAV::StrID("Textures/BGR24_3.dds"), nPlain), -1);
    EXPECT_EQ(Table().ReadWhole(TAV::StrID("Textures/BGR24_3.dds"), nPlain), -1);
    EXPECT_EQ(Table().ReadCubeMips(TAV::StrID("Textures/BGR24_3_cube.dds"), nCube), -1);
    EXPECT_TRUE(m_device.CallsTo("LockTexture").empty());
    EXPECT_EQ(Table().GetReadCount(), 0u);
}

}  // namespace
