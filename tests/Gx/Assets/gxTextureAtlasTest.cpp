// Tests of the texture atlas managers: the "index.bin" reader's limits, sub-textures remapped into their pages, sizes, and the page reads and their release.
#include "Gx/Assets/gxTextureAtlas.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Assets/gxTextureManager.h"
#include "Tav/Core/crEndian.h"
#include "support/TextureFixture.h"

namespace {

using Records = std::vector<GX::AtlasIndexRecord>;

// Four little-endian bytes as the index stores its lengths; the cast lets -1 through as FF FF FF
// FF for the negative-length case.
std::vector<uint8_t> Int(int32_t n)
{
    std::vector<uint8_t> b(4);
    TAV::StoreLE32(b.data(), uint32_t(n));
    return b;
}

// Joins byte runs so that a malformed record can be put by hand behind a good one.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> b;
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A wrong or short header makes the read fail. A bad record merely ends it: the call still returns
// true and the records before it are kept.
TEST(gxTextureAtlasIndex, OnlyWholeRecordsWithinTheLimitsAreRead)
{
    const GX::AtlasIndexRecord a{"a", "page.dds", {0.5f, 0.0f, 0.25f, 0.5f}};
    const GX::AtlasIndexRecord b{"b", "@p.dds", {}};
    const std::vector<uint8_t> two = GX::WriteAtlasIndex({a, b});
    const std::vector<uint8_t> header = GX::WriteAtlasIndex({});
    const std::vector<uint8_t> one = GX::WriteAtlasIndex({a});
    std::vector<uint8_t> wrongMagic = two;
    // The magic takes the first four bytes and the version starts at byte 4, which the next change
    // hits.
    wrongMagic[0] = 'X';
    std::vector<uint8_t> wrongVersion = two;
    wrongVersion[4] = 2;
    // One byte short, so record b is incomplete and is dropped while a remains.
    const std::vector<uint8_t> cut(two.begin(), two.end() - 1);
    // All 1024 bytes are really there, so that case is refused for the length itself and not for
    // running out of data.
    const std::vector<uint8_t> longName(1024, 'x');
    struct Case {
        const char* szWhat;
        std::vector<uint8_t> bytes;
        bool bRead;
        size_t uRecords;
    } cases[] = {
        {"header only", header, true, 0},
        {"two records", two, true, 2},
        {"wrong magic", wrongMagic, false, 0},
        {"wrong version", wrongVersion, false, 0},
        {"no version", {'S', 'L', 'T', 'A'}, false, 0},
        {"last record cut", cut, true, 1},
        {"negative name length", Cat({one, Int(-1), Int(0)}), true, 1},
        {"name of 1024 bytes", Cat({one, Int(1024), longName, Int(0)}), true, 1},
        {"page name past the end", Cat({one, Int(1), {'c'}, Int(100), {'p'}}), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Records records;
        EXPECT_EQ(GX::ReadAtlasIndex(c.bytes.data(), c.bytes.size(), records), c.bRead);
        EXPECT_EQ(records.size(), c.uRecords);
    }
    Records records;
    ASSERT_TRUE(GX::ReadAtlasIndex(two.data(), two.size(), records));
    EXPECT_EQ(records[0].m_sName, "a");
    EXPECT_EQ(records[0].m_sPage, "page.dds");
    EXPECT_EQ(records[0].m_Remap.m_fUScale, 0.25f);
    EXPECT_EQ(records[1].m_sPage, "@p.dds");
}

class gxTextureAtlas : public TEST::TextureFixture {
protected:
    // The base fixture is set up first, then the two pages. Their sizes are what the sub-texture
    // sizes are worked out from: 1024 by 512 and 64 by 64.
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        AddDds("Textures/FX/page0.dds", 1024, 512, 1, TEST::kDdsDXT1);
        AddDds("CommonAssets/System/Atlas/page1.dds", 64, 64, 1, TEST::kDdsDXT1);
    }
    // Has to run before LoadAtlases, which reads the file. Plain page names in it are looked up in
    // the index's own folder, so "page0.dds" becomes "Textures/FX/page0.dds".
    void WriteIndex(const Records& records)
    {
        const std::vector<uint8_t> b = GX::WriteAtlasIndex(records);
        m_Dir.WriteFile("Textures/FX/index.bin", std::string(b.begin(), b.end()));
    }
    GX::TextureId Id(const char* szName) { return Table().Find(TAV::StrID(szName)); }
    GX::TextureAtlasMgr& Atlas() { return Manager().InterfaceAtlas(); }
};

TEST_F(gxTextureAtlas, SubTexturesRemapIntoTheirPages)
{
    WriteIndex({{"fx/spark", "page0.dds", {0.5f, 0.0f, 0.25f, 0.5f}},
                {"fx/smoke", "@Atlas/page1.dds", {0.0f, 0.5f, 0.5f, 0.5f}},
                {"fx/lost", "missing.dds", {0.0f, 0.0f, 1.0f, 1.0f}},
                {"fx/flame", "page0.dds", {0.0f, 0.0f, 0.5f, 0.5f}}});
    Start(false);
    Manager().LoadAtlases("");
    const GX::TextureId nSpark = Id("fx/spark"), nSmoke = Id("fx/smoke"), nLost = Id("fx/lost"), nFlame = Id("fx/flame");
    ASSERT_NE(nSpark, -1);
    // Entries are indexed by the sub-texture's id, which is why the checks below use the id
    // directly on GetEntries().
    EXPECT_TRUE(Atlas().HasEntry(nSpark));
    const GX::TextureRemap r = Atlas().GetRemap(nSpark);
    EXPECT_EQ(std::vector<float>({r.m_fUOffset, r.m_fVOffset, r.m_fUScale, r.m_fVScale}),
              std::vector<float>({0.5f, 0.0f, 0.25f, 0.5f}));
    EXPECT_EQ(Atlas().GetEntries()[size_t(nSpark)].m_nPage, Id("Textures/FX/page0.dds"));
    // "@" is the system folder; the page has its file there.
    EXPECT_EQ(Atlas().GetEntries()[size_t(nSmoke)].m_nPage, Id("CommonAssets/System/Atlas/page1.dds"));
    // A page without a file keeps its entry.
    EXPECT_TRUE(Atlas().HasEntry(nLost));
    EXPECT_TRUE(Table().Record(Atlas().GetEntries()[size_t(nLost)].m_nPage).m_File.IsEmpty());
    // Sizes: the page's times the scale, then cached in the sub-texture's record; through the
    // texture manager too.
    EXPECT_EQ(Atlas().GetSize(nSpark), TAV::Point(256, 256, INT_MAX));
    // 1024 * 0.25 and 512 * 0.5 both give 256. The record holds the sub-texture's own size, not
    // the page's.
    EXPECT_EQ(Table().Record(nSpark).m_uWidth, 256);
    EXPECT_EQ(Manager().GetTextureSize(nSmoke), TAV::Point(32, 32, INT_MAX));
    // Ids that are no sub-texture answer the identity and nothing else.
    const GX::TextureId nPage = Id("Textures/FX/page0.dds");
    // No id at all, a page that is in the table without being a sub-texture, and an id far past
    // the end. The identity remap leaves texture coordinates unchanged, so callers need not ask
    // HasEntry first.
    for (GX::TextureId nId : {-1, nPage, 100000}) {
        SCOPED_TRACE(nId);
        EXPECT_FALSE(Atlas().HasEntry(nId));
        EXPECT_EQ(Atlas().GetRemap(nId).m_fUScale, 1.0f);
        EXPECT_EQ(Atlas().GetDeviceTexture(nId), -1);
        EXPECT_EQ(Atlas().GetSize(nId), TAV::Point(0, 0, INT_MAX));
    }

    // One read per page, kept by its first entry; the missing page fails at once.
    Atlas().StartPageReads();
    // The flame shares page0 with the spark, so it has no read of its own pending.
    EXPECT_EQ(Atlas().GetEntries()[size_t(nFlame)].m_nPendingRead, -1);
    EXPECT_EQ(Atlas().GetEntries()[size_t(nLost)].m_nReadState, GX::kReadFailed);
    // Polls for up to 5000 rounds with a sleep of 1 ms in between, so a read that never finishes
    // fails the checks below instead of hanging the test.
    for (int i = 0; i < 5000 && !Atlas().PollPageReads(); ++i)
        PLAT::SleepMs(1);
    // True although the page of the lost entry failed: a failed read counts as finished.
    EXPECT_TRUE(Atlas().AllLoaded());
    EXPECT_EQ(Atlas().GetEntries()[size_t(nSpark)].m_nReadState, GX::kReadDone);
    EXPECT_NE(Atlas().GetDeviceTexture(nSpark), -1);
    // One device texture serves both; their remaps tell the two areas apart.
    EXPECT_EQ(Atlas().GetDeviceTexture(nFlame), Atlas().GetDeviceTexture(nSpark));
    EXPECT_EQ(Manager().GetTextureRemap(nSpark).m_fUOffset, 0.5f);
    // Afterwards the sub-textures have no device texture, and the page's record no longer refers
    // to a read.
    Atlas().ReleasePageTextures();
    EXPECT_EQ(Atlas().GetDeviceTexture(nSpark), -1);
    EXPECT_EQ(Table().Record(nPage).m_nRead, -1);
}

TEST_F(gxTextureAtlas, AnIndexWithoutRecordsOrAWrongHeaderLoadsNothing)
{
    for (bool bWrong : {false, true}) {
        SCOPED_TRACE(bWrong);
        // A good index with one record, damaged in one of two ways: a different version byte, or a
        // cut down to the 8 header bytes.
        std::vector<uint8_t> b = GX::WriteAtlasIndex({{"fx/spark", "page0.dds", {0.5f, 0.0f, 0.25f, 0.5f}}});
        if (bWrong)
            b[4] = 7;
        else
            b.resize(8);
        m_Dir.WriteFile("Textures/FX/index.bin", std::string(b.begin(), b.end()));
        Start(false);
        Manager().LoadAtlases("");
        EXPECT_TRUE(Atlas().GetEntries().empty());
        EXPECT_EQ(Id("fx/spark"), -1);
        EXPECT_EQ(Atlas().GetRemap(0).m_fVScale, 1.0f);
        // Ends the round's texture state, so the next Start and LoadAtlases begin afresh with the
        // rewritten index.
        GX::ShutdownTextures();
    }
}

}  // namespace
