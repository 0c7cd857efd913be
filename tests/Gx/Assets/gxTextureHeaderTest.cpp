// Tests of texture header records from file headers, the header manager and the loading of header caches.
#include "Gx/Assets/gxTextureHeader.h"

#include <gtest/gtest.h>

#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

namespace {

using TEST::Bytes;

// Flattens a record so that one comparison covers all six fields and a failure prints them
// together. Height comes before width, as in the records the tests build.
std::vector<int32_t> Fields(const GX::TextureHeader& h)
{
    return {h.m_nHeight, h.m_nWidth, h.m_nMipCount, h.m_nFormat, h.m_nDataOffset, int32_t(h.m_uFlags)};
}

// Feeds ReadTextureHeader the start of files of several kinds, with a record filled in beforehand
// so that the fields a reader leaves alone can be told from those it sets.
TEST(gxTextureHeader, RecordsFromFileHeaders)
{
    Bytes cube = TEST::MakeDdsCube(8, 2, TEST::kDdsDXT1, 0x3F);
    // Lists 5 levels but lacks the flag that makes the count valid, so the record must say 1.
    Bytes noMipFlag = TEST::DdsHeaderBytes(16, 8, 5, TEST::kDdsDXT5, 0, false);
    Bytes xtex = {'x', 't', 'e', 'x'};
    // The magic is padded to 16 bytes and followed by six little-endian integers in the order of
    // the record, 40 bytes in all, which are copied unchanged.
    xtex.resize(16, 0);
    for (int32_t v : {64, 32, 7, 2, 40, 2})
        TEST::PutLE32(xtex, uint32_t(v));
    Bytes pvr = TEST::PvrHeader(32, 16, 3, 2, 6, 10);
    Bytes pvrOther = TEST::PvrHeader(32, 16, 3, 9);
    struct Case {
        const char* szName;
        Bytes file;
        std::vector<int32_t> expected;  // height, width, mips, format, data offset, flags
    };
    // Data offsets follow the file's own header: 128 for DDS, 52 plus 10 bytes of metadata for the
    // PVR cube, 18 plus a 4-byte id field for the first TGA. Six PVR faces set flag 2, as a DDS
    // cube does. A TGA gives 0 levels and leaves the flags at 77, and an odd bit depth gives
    // format -1 while the call still succeeds.
    const Case cases[] = {
        {"DDS cube", cube, {8, 8, 2, 0, 128, 2}},
        {"DDS without the mip-count flag", noMipFlag, {8, 16, 1, 2, 128, 0}},
        {"PVR cube", pvr, {16, 32, 3, 36, 62, 2}},
        {"PVR other format keeps the caller's", pvrOther, {16, 32, 3, 99, 52, 0}},
        {"xtex copied", xtex, {64, 32, 7, 2, 40, 2}},
        {"TGA 8 bits", TEST::TgaHeader(5, 6, 8, 3, 0, 4), {6, 5, 0, 11, 22, 77}},
        {"TGA 16 bits with alpha", TEST::TgaHeader(5, 6, 16, 2, 1), {6, 5, 0, 5, 18, 77}},
        {"TGA 16 bits without alpha", TEST::TgaHeader(5, 6, 16, 2, 0), {6, 5, 0, 6, 18, 77}},
        {"TGA 24 bits", TEST::TgaHeader(5, 6, 24, 2, 0), {6, 5, 0, 10, 18, 77}},
        {"TGA 32 bits", TEST::TgaHeader(5, 6, 32, 2, 8), {6, 5, 0, 3, 18, 77}},
        {"TGA other bits", TEST::TgaHeader(5, 6, 15, 2, 0), {6, 5, 0, -1, 18, 77}},
        {"JPEG untouched", {0xFF, 0xD8, 0xFF, 0xE0}, {1, 2, 3, 99, 5, 77}},
        {"BMP untouched", {'B', 'M', 0, 0}, {1, 2, 3, 99, 5, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Start values that no case expects from its file, apart from fields that must stay as
        // they were. JPEG and BMP return true with the whole record unchanged, so true alone does
        // not mean that a size was read.
        GX::TextureHeader h{1, 2, 3, 99, 5, 77};
        ASSERT_TRUE(GX::ReadTextureHeader(c.file.data(), c.file.size(), h));
        EXPECT_EQ(Fields(h), c.expected);
    }
}

TEST(gxTextureHeader, ShortDataGivesFalse)
{
    auto cut = [](Bytes b, size_t uSize) {
        b.resize(uSize);
        return b;
    };
    Bytes xtex = {'x', 't', 'e', 'x'};
    xtex.resize(39);
    // The first three are one byte short of the 128, 52 and 40 bytes their headers need. A TGA has
    // no magic at its start, and 17 zero bytes are one short of its 18-byte header. Three bytes
    // cannot even hold a four-character magic.
    const Bytes cases[] = {cut(TEST::DdsHeaderBytes(4, 4, 1, TEST::kDdsDXT1), 127), cut(TEST::PvrHeader(4, 4, 1, 0), 51),
                           xtex, Bytes(17, 0), Bytes(3, 0)};
    for (const Bytes& b : cases) {
        SCOPED_TRACE(b.size());
        GX::TextureHeader h;
        EXPECT_FALSE(GX::ReadTextureHeader(b.data(), b.size(), h));
    }
}

TEST(gxTextureHeader, MissesReportedOnlyWhileDebugIsOn)
{
    GX::CTextureHeaderManager manager;
    GX::TextureHeader h{4, 8, 1, 0, 128, 0};
    manager.Add("Textures/a.dds", &h);
    // A name added with a null record is not found afterwards.
    manager.Add("Textures/b.dds", nullptr);
    GX::TextureHeader out;
    EXPECT_TRUE(manager.FindByText("Textures/a.dds", out));
    EXPECT_EQ(Fields(out), Fields(h));
    EXPECT_FALSE(manager.FindByText("Textures/b.dds", out));

    // The switch is global, so it is saved here and put back at the end for the tests that follow.
    const bool bWasOn = TAV::g_LogDebug.m_bEnabled;
    for (bool bOn : {false, true}) {
        SCOPED_TRACE(bOn);
        TAV::g_LogDebug.m_bEnabled = bOn;
        // Captures stderr for this pass alone. The switch affects the log line, not the results:
        // the miss returns false and the hit true in both passes.
        TEST::CapturedOutput err(2);
        EXPECT_FALSE(manager.FindOrReport(TAV::StrID("Textures/missing.dds"), out));
        EXPECT_TRUE(manager.FindOrReport(TAV::StrID("Textures/a.dds"), out));
        const std::string sText = err.Text();
        EXPECT_EQ(sText.find("[THM ] Missing header for  file 'Textures/missing.dds'") != std::string::npos, bOn) << sText;
    }
    TAV::g_LogDebug.m_bEnabled = bWasOn;
}

// Gives the cache tests a temporary folder and a reserver that counts its calls.
class gxTextureHeaderCaches : public TEST::FolderFSFixture {
protected:
    void SetUp() override
    {
        // The base class sets up first and is torn down last. TearDown clears the global reserver
        // pointer, which would otherwise outlive the member it points to.
        FolderFSFixture::SetUp();
        GX::SetTextureTableReserver(&m_Reserver);
    }
    void TearDown() override
    {
        GX::SetTextureTableReserver(nullptr);
        FolderFSFixture::TearDown();
    }
    void Write(const std::string& sName, const Bytes& b) { m_Dir.WriteFile("BinAssets/" + sName, TEST::AsString(b)); }

    struct CountingReserver final : GX::ITextureTableReserver {
        void Reserve() override { ++m_nReserves; }
        int m_nReserves = 0;
    } m_Reserver;
};

// One folder holds two good pairs among several malformed ones: a bad file must cost its own
// records and nothing else.
TEST_F(gxTextureHeaderCaches, PairsLoadAndMalformedOnesAreSkipped)
{
    const std::vector<int32_t> r0 = {4, 4, 1, 0, 128, 0}, r1 = {8, 8, 4, 2, 128, 2}, r2 = {16, 16, 5, 0, 128, 0};
    // A good pair; its third name's value points at the partial record of the tail, its fourth
    // name past the pool.
    Bytes table = TEST::MakeSSV({{"a.dds", 0}, {"b.dds", 1}, {"past.dds", 2}, {"badname.dds", 0}});
    // Its entry's position follows the hash order: found by its name.
    const uint32_t n = 4;
    // The table is a 32-byte header, three arrays of n 4-byte values and then the pool of names.
    // The middle array holds the name offsets: with n = 4 they start at byte 48 and the pool at
    // 80. Offset 1000 lies beyond this small pool.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t uOffset;
        memcpy(&uOffset, &table[32 + 4 * n + 4 * i], 4);
        if (std::string(reinterpret_cast<const char*>(&table[32 + 12 * n + uOffset])) == "badname.dds")
            TEST::SetLE32(table, 32 + 4 * n + 4 * i, 1000);
    }
    Write("one.hdrbin", table);
    Bytes headers = TEST::MakeHeaders({r0, r1});
    // 20 bytes are fewer than the 24 of six 4-byte fields, so index 2, used by "past.dds", has no
    // whole record behind it.
    headers.resize(headers.size() + 20, 0x11);
    Write("one.hdrbin.headers", headers);
    Write("two.hdrbin", TEST::MakeSSV({{"c.dds", 0}}));
    Write("two.hdrbin.headers", TEST::MakeHeaders({r2}));
    // Skipped: version 1, no ".headers", bad magic of either file.
    Write("v1.hdrbin", TEST::MakeSSV({{"v1.dds", 0}}));
    Write("v1.hdrbin.headers", TEST::MakeHeaders({r0}, 1));
    Write("alone.hdrbin", TEST::MakeSSV({{"alone.dds", 0}}));
    Bytes badTable = TEST::MakeSSV({{"badtable.dds", 0}});
    badTable[0] = 'X';
    Write("badtable.hdrbin", badTable);
    Write("badtable.hdrbin.headers", TEST::MakeHeaders({r0}));
    Bytes badHeaders = TEST::MakeHeaders({r0});
    badHeaders[0] = 'X';
    Write("badheaders.hdrbin", TEST::MakeSSV({{"badheaders.dds", 0}}));
    Write("badheaders.hdrbin.headers", badHeaders);
    // n larger than the file.
    Bytes bigN = TEST::MakeSSV({{"bign.dds", 0}});
    // Byte 8 of the table holds the count. Twelve bytes times 0x40000000 is a multiple of 2^32, so
    // a size worked out in 32 bits would come to 0 and seem to fit in the file.
    TEST::SetLE32(bigN, 8, 0x40000000);
    Write("bign.hdrbin", bigN);
    Write("bign.hdrbin.headers", TEST::MakeHeaders({r0}));

    GX::CTextureHeaderManager manager;
    GX::LoadTextureHeaderCaches("BinAssets/", manager);
    // One reservation per call of LoadTextureHeaderCaches, not one per pair: two pairs were loaded
    // here, and the second call below brings the count to 2.
    EXPECT_EQ(m_Reserver.m_nReserves, 1);
    GX::TextureHeader h;
    ASSERT_TRUE(manager.FindByText("a.dds", h));
    EXPECT_EQ(Fields(h), r0);
    ASSERT_TRUE(manager.FindByText("b.dds", h));
    EXPECT_EQ(Fields(h), r1);
    ASSERT_TRUE(manager.FindByText("c.dds", h));
    EXPECT_EQ(Fields(h), r2);
    // a, b and c. "past.dds" and "badname.dds" are left out although the other names of their
    // table loaded.
    EXPECT_EQ(manager.GetCount(), 3u);

    // A pair loaded later replaces the records of its names.
    m_Dir.WriteFile("More/late.hdrbin", TEST::AsString(TEST::MakeSSV({{"a.dds", 0}})));
    m_Dir.WriteFile("More/late.hdrbin.headers", TEST::AsString(TEST::MakeHeaders({r2})));
    GX::LoadTextureHeaderCaches("More/", manager);
    ASSERT_TRUE(manager.FindByText("a.dds", h));
    EXPECT_EQ(Fields(h), r2);
    EXPECT_EQ(m_Reserver.m_nReserves, 2);
}

// Records whose counts their size and format cannot have are dropped one by one, each with a log
// line naming it; the records beside them load. Fields: height, width, mips, format, offset, flags.
TEST_F(gxTextureHeaderCaches, RecordsWithImpossibleCountsAreDropped)
{
    struct Case {
        const char* szName;
        std::vector<int32_t> record;
        bool bKept;
    };
    // A side of 512 halves down to 1 in 10 levels and 8 in 4, so 5 levels at 8 x 8 is one too
    // many. 16384 x 16384 at 4 bytes is 1 GB, about 1.33 GB with its levels, which is kept; six
    // such faces come to about 8 GB and are dropped. A count of 0 stays valid because TGA records
    // have it, and so does the record of zeros with format -1.
    const Case cases[] = {
        {"full-chain.dds", {512, 256, 10, 0, 128, 0}, true},
        {"cube-full-chain.dds", {8, 8, 4, 2, 128, 2}, true},
        {"tga.tga", {6, 5, 0, 10, 18, 0}, true},
        {"unfilled.jpg", {0, 0, 0, -1, 0, 0}, true},
        {"largest.dds", {16384, 16384, 15, 3, 128, 0}, true},
        {"cube-huge-count.dds", {8, 8, 2147483647, 2, 128, 2}, false},
        {"cube-big-count.dds", {8, 8, 268435456, 0, 128, 2}, false},
        {"one-past-chain.dds", {8, 8, 5, 0, 128, 0}, false},
        {"negative-count.dds", {8, 8, -1, 0, 128, 0}, false},
        {"negative-side.dds", {-8, 8, 1, 0, 128, 0}, false},
        {"huge-side.dds", {8, 65536, 1, 3, 128, 0}, false},
        {"negative-offset.dds", {8, 8, 1, 0, -4, 0}, false},
        {"cube-past-4gb.dds", {16384, 16384, 15, 3, 128, 2}, false},
    };
    std::vector<std::pair<std::string, uint32_t>> names;
    std::vector<std::vector<int32_t>> records;
    for (const Case& c : cases) {
        // The index is taken before the record is pushed, so a name and its record share the same
        // position.
        names.emplace_back(c.szName, uint32_t(records.size()));
        records.push_back(c.record);
    }
    Write("mixed.hdrbin", TEST::MakeSSV(names));
    Write("mixed.hdrbin.headers", TEST::MakeHeaders(records));
    GX::CTextureHeaderManager manager;
    TEST::CapturedOutput err(2);
    GX::LoadTextureHeaderCaches("BinAssets/", manager);
    const std::string sLog = err.Text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::TextureHeader h;
        EXPECT_EQ(manager.FindByText(c.szName, h), c.bKept);
        if (c.bKept) {
            EXPECT_EQ(Fields(h), c.record);
        }
        // The quotes are part of the search: without them "full-chain.dds" would also match inside
        // "cube-full-chain.dds".
        EXPECT_EQ(sLog.find(std::string("'") + c.szName + "'") != std::string::npos, !c.bKept) << sLog;
    }
}

}  // namespace
