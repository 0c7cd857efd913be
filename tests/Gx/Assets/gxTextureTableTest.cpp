// Tests of the texture table: file kinds, and asynchronous reads per level, per face and whole into locked levels of a recording device.
#include "Gx/Assets/gxTextureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

}  // namespace
