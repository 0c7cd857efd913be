// Grass storage: instance words, grouping and copy order, the grass file's bytes, its checked reader and the save rules.
#include "Gx/Grass/gxGrassStorage.h"

#include "../../support/TempFolder.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace GX::Grass;

// Checks grass data from a single encoded byte up to a file on disk. Exact numbers pin the
// encoders and MakeInstance first, then MakeGroups gets made-up records and its splitting and
// order are checked. The file tests rest on a pair that must change together: TwoCellGrid, and
// HandWrittenTwoCellFile with the bytes that grid must become. The last tests call SaveFile and
// LoadFile, which work on the module's own grid, so their fixture resets that shared state after
// each test.
TEST(GrassInstance, FieldEncodings)
{
    // Encoding loses precision, so some rows pin the rounded result. One step of a local
    // coordinate is 4799 / 255, about 18.8 units: 2400 becomes byte 128, which reads back as 2409.
    // Scale 100 becomes 26 and reads back as 102. Equal lowest and highest terrain heights leave
    // no range to scale by, and the byte is then 0.
    struct Case {
        const char* szWhat;
        int32_t nGot;
        int32_t nWant;
    } cases[] = {
        {"local 0", EncodeLocal(0), 0},
        {"local 4799", EncodeLocal(4799), 255},
        {"local 2400 decodes near its place", DecodeLocal(EncodeLocal(2400)), 2409},
        {"up 4096", EncodeUp(4096), 255},
        {"up -4096", EncodeUp(-4096), 0},
        {"up 0", EncodeUp(0), 128},
        {"scale 100 packs", EncodeScale(100), 26},
        {"scale 100 unpacks", DecodeScale(EncodeScale(100)), 102},
        {"scale 2 packs as 5", EncodeScale(2), 1},
        {"scale 2 unpacks", DecodeScale(EncodeScale(2)), 4},
        {"scale 5000 clamps", EncodeScale(5000), 255},
        {"scale byte 0 reads 100", DecodeScale(0), 100},
        {"equal heights", EncodeHeight(700, 700, 700), 0},
        {"lowest height", EncodeHeight(100, 100, 600), 0},
        {"highest height", EncodeHeight(600, 100, 600), 255},
        {"flat normal", EncodeNormal(0.0f), 128},
        {"normal -1", EncodeNormal(-1.0f), 0},
        {"normal 1", EncodeNormal(1.0f), 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.nGot, c.nWant) << c.szWhat;
}

TEST(GrassInstance, WordLayout)
{
    // x and y take opposite ends of their range, so swapping them would show. Height 50 between 0
    // and 100 gives 128 (0x80), 4096 gives 0xFF, -4096 gives 0, and scale 100 gives 0x1A, the
    // lowest byte of the second word.
    const Instance r = MakeInstance(4799, 0, 50, 0, 100, 4096, -4096, 0.0f, 1.0f, 100);
    EXPECT_EQ(r.m_uWord0, 0xFFFF0080u);
    EXPECT_EQ(r.m_uWord1, 0x0080FF1Au);
    EXPECT_EQ(InstanceX(r), 255);
    EXPECT_EQ(InstanceY(r), 0);
}

TEST(GrassInstance, TerrainNormalOfASlope)
{
    // Heights rising by 100 units per vertex along x: the normal leans toward -x.
    std::vector<uint16_t> heights(16);
    // Rows are stored one after another, four vertices each. The height depends on the column
    // alone, so the normal must have no y part.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            heights[j * 4 + i] = uint16_t(1000 + i * 100);
    float n[3];
    TerrainNormal(heights.data(), 4, 4, 1, 1, n);
    EXPECT_LT(n[0], 0.0f);
    EXPECT_NEAR(n[1], 0.0f, 1e-6f);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
    // Comparing the ratio leaves the normalised length out of it: -8 · 100 · 0.01 · 0.25 / 6 is
    // -1/3.
    EXPECT_NEAR(n[0] / n[2], -8.0f * 100 * 0.01f * 0.25f / 6.0f, 1e-4f);
}

std::vector<Instance> Records(uint32_t uCount)
{
    std::vector<Instance> records(uCount);
    // 37 and 91 share no factor with 4800, so positions scatter over the cell without repeating in
    // the counts used here. x wraps at record 130 (4810 becomes 10), so the input is not already
    // sorted.
    for (uint32_t i = 0; i < uCount; ++i)
        records[i] = MakeInstance(int32_t((i * 37) % 4800), int32_t((i * 91) % 4800), 0, 0, 0, 0, 0, 0, 0, 100 + int32_t(i % 7));
    return records;
}

TEST(GrassGroups, SplitAtTheGroupSize)
{
    struct Case {
        uint32_t uObjects;
        std::vector<uint32_t> sizes;
    } cases[] = {{1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {2048, {1024, 1024}}};
    for (const Case& c : cases) {
        std::vector<Group> groups;
        MakeGroups(3, Records(c.uObjects), false, groups);
        ASSERT_EQ(groups.size(), c.sizes.size()) << c.uObjects;
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].m_uCount, c.sizes[i]);
            EXPECT_EQ(groups[i].m_uCopies, 1u);
            EXPECT_EQ(groups[i].m_uNameIndex, 3u);
            // -1 means that no vertex buffer has been made for the group yet.
            EXPECT_EQ(groups[i].m_nVertexBuffer, -1);
        }
    }
}

TEST(GrassGroups, OpaqueRecordsAscend)
{
    std::vector<Group> groups;
    MakeGroups(0, Records(300), false, groups);
    ASSERT_EQ(groups.size(), 1u);
    const auto& v = groups[0].m_Instances;
    // Records compare by first word, then by second; equal neighbours are allowed, as different
    // positions can round to the same bytes.
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_TRUE(v[i - 1].m_uWord0 < v[i].m_uWord0 ||
                    (v[i - 1].m_uWord0 == v[i].m_uWord0 && v[i - 1].m_uWord1 <= v[i].m_uWord1));
}

TEST(GrassGroups, AlphaCopiesSortedAwayFromTheirPoints)
{
    std::vector<Group> groups;
    MakeGroups(0, Records(1025), true, groups);
    ASSERT_EQ(groups.size(), 2u);
    // The count includes the copies: the one record left over after 1024 is stored eight times.
    EXPECT_EQ(groups[1].m_uCount, 8u);
    const Group& g = groups[0];
    ASSERT_EQ(g.m_uCopies, 8u);
    ASSERT_EQ(g.m_uCount, 8u * 1024);
    ASSERT_EQ(g.m_Instances.size(), g.m_uCount);
    for (uint32_t r = 0; r < 8; ++r) {
        // Copy r is sorted for a viewpoint 100 m from the cell's corner, turned by an eighth of a
        // circle per copy: r = 0 gives -π, the point (-100, 0), and r = 4 gives (100, 0).
        const double theta = (r * 0.25 - 1.0) * M_PI;
        const double px = 100 * std::cos(theta), py = 100 * std::sin(theta);
        double prev = 1e30;
        for (uint32_t i = 0; i < 1024; ++i) {
            const Instance& rec = g.m_Instances[r * 1024 + i];
            const double x = ((InstanceX(rec) * 4799 - 127) / 255) * 0.01;
            const double y = ((InstanceY(rec) * 4799 - 127) / 255) * 0.01;
            const double d = (x - px) * (x - px) + (y - py) * (y - py);
            // Farthest records come first, so the squared distance may not grow along a copy; the
            // tolerance absorbs floating-point error.
            EXPECT_LE(d, prev + 1e-3) << "copy " << r << " record " << i;
            prev = d;
        }
    }
}

// A 2 × 1 grid: cell 0 with one opaque group of two records, cell 1 empty.
Grid TwoCellGrid()
{
    Grid grid;
    // 9600 × 4800 units make two cells of 4800 side by side.
    ResetGrid(grid, 9600, 4800);
    grid.m_Names = {TAV::StrID("Grass_A"), TAV::StrID("Tuft")};
    Cell& c = grid.m_Cells[0];
    c.m_nZMin = 100;
    c.m_nZMax = 300;
    Group g;
    // Points at "Tuft", the second name, so a reader that ignored the index would be noticed.
    g.m_uNameIndex = 1;
    g.m_uCount = 2;
    g.m_Instances = {{0x01020304u, 0x05060708u}, {0xA0B0C0D0u, 0x11223344u}};
    c.m_Groups.push_back(g);
    return grid;
}

std::vector<uint8_t> HandWrittenTwoCellFile()
{
    std::vector<uint8_t> b;
    auto be = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    };
    auto le = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            b.push_back(uint8_t(v >> s));
    };
    // The 13 counts the words after itself: 1 + 6 + 1 + 1 + 4. Header words are big-endian, while
    // the instance words after the names are little-endian.
    be(13);  // header words: total, 6 for cell 0, 1 for cell 1, S, 4 of names
    be(1);
    // Cell 0: one group, lowest and highest height, then the group's name index, record count and
    // copies. An empty cell is just its group count of 0.
    be(1), be(100), be(300), be(1), be(2), be(1);
    be(0);
    be(2);
    // The explicit length of 16 keeps the zeros inside the literal; without it the string would
    // end after "Grass_A".
    for (char ch : std::string("Grass_A\0Tuft\0\0\0\0", 16))
        b.push_back(uint8_t(ch));
    le(0x01020304u), le(0x05060708u), le(0xA0B0C0D0u), le(0x11223344u);
    return b;
}

std::vector<uint8_t> BlockBytes(TAV::IBlock* p)
{
    std::vector<uint8_t> out(p->GetSize());
    if (!out.empty()) {
        EXPECT_EQ(p->Read(0, out.data(), uint32_t(out.size())), nullptr);
    }
    return out;
}

TEST(GrassFile, WritesTheHandWrittenBytesAndReadsThemBack)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    ASSERT_EQ(WriteGrid(TwoCellGrid(), pBlock.Get()), nullptr);
    // Comparing with bytes made by hand catches a mistake that writer and reader share, which a
    // round trip alone would let through.
    EXPECT_EQ(BlockBytes(pBlock.Get()), HandWrittenTwoCellFile());

    Grid back;
    ResetGrid(back, 9600, 4800);
    std::string sReason;
    ASSERT_EQ(ReadGrid(back, pBlock.Get(), sReason), nullptr) << sReason;
    ASSERT_EQ(back.m_Names.size(), 2u);
    EXPECT_STREQ(back.m_Names[1].c_str(), "Tuft");
    ASSERT_EQ(back.m_Cells[0].m_Groups.size(), 1u);
    EXPECT_TRUE(back.m_Cells[1].m_Groups.empty());
    EXPECT_EQ(back.m_Cells[0].m_nZMin, 100);
    EXPECT_EQ(back.m_Cells[0].m_nZMax, 300);
    EXPECT_EQ(back.m_Cells[0].m_Groups[0].m_Instances, TwoCellGrid().m_Cells[0].m_Groups[0].m_Instances);
    EXPECT_EQ(back.m_Cells[1].m_Pos.x, 1);
}

TEST(GrassFile, AnEmptyGridCutsTheBlock)
{
    Grid grid;
    ResetGrid(grid, 9600, 4800);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    // Old content of 40 bytes must not survive: a grid without groups is stored as a block of size
    // 0.
    ASSERT_EQ(pBlock->SetSize(40), nullptr);
    ASSERT_EQ(WriteGrid(grid, pBlock.Get()), nullptr);
    EXPECT_EQ(pBlock->GetSize(), 0u);
}

// Damaged files: each fails and leaves the grid as it was.
TEST(GrassFile, DamagedFilesKeepTheGrid)
{
    const std::vector<uint8_t> good = HandWrittenTwoCellFile();
    // Replaces one big-endian header word in a copy of the file. Word 0 follows the leading total,
    // hence the offset of 4; word 1 is cell 0's group count, 4 to 6 are its group's name index,
    // record count and copies, and 8 is the number of names.
    auto patchBE = [](std::vector<uint8_t> b, size_t uWord, uint32_t v) {
        const uint32_t be = TAV::SwapBytes32(v);
        std::memcpy(b.data() + 4 + uWord * 4, &be, 4);
        return b;
    };
    // Each row breaks one rule of the format. The overflow rows use counts whose sizes wrap in 32
    // bits: 0x40000000 records of 8 bytes come to 0, which a check done after a 32-bit
    // multiplication would accept. A count of 3 cannot be split into 8 copies, and name index 2 is
    // one past the two names.
    struct Case {
        const char* szWhat;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"three bytes", {0, 0, 0}},
        {"N past the end", [&] {
             std::vector<uint8_t> b = good;
             std::memset(b.data(), 0xFF, 4);
             return b;
         }()},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 52)},
        {"records cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"copies 2", patchBE(good, 6, 2)},
        {"count not whole copies", patchBE(patchBE(good, 6, 8), 5, 3)},
        {"count 0", patchBE(good, 5, 0)},
        {"count overflows", patchBE(good, 5, 0x40000000u)},
        {"group count overflows", patchBE(good, 1, 0x60000000u)},
        {"name index past S", patchBE(good, 4, 2)},
        {"S past the header", patchBE(good, 8, 100)},
        {"names unterminated", [&] {
             std::vector<uint8_t> b = good;
             // The names start at byte 40, after the total and nine words. Filling all 16 bytes
             // leaves no terminating zero.
             std::memset(b.data() + 40, 'x', 16);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        Grid grid = TwoCellGrid();
        TAV::RefPtr<TAV::IBlock> pBlock;
        std::vector<uint8_t> bytes = c.bytes;
        TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
        std::string sReason;
        EXPECT_NE(ReadGrid(grid, pBlock.Get(), sReason), nullptr) << c.szWhat;
        EXPECT_FALSE(sReason.empty()) << c.szWhat;
        ASSERT_EQ(grid.m_Cells[0].m_Groups.size(), 1u) << c.szWhat;
        EXPECT_EQ(grid.m_Cells[0].m_Groups[0].m_uCount, 2u) << c.szWhat;
    }
}

TEST(GrassFile, AnEmptyBlockEmptiesTheCells)
{
    Grid grid = TwoCellGrid();
    // Stands for a live buffer: emptying the cell must pass its handle to the release list instead
    // of losing it.
    grid.m_Cells[0].m_Groups[0].m_nVertexBuffer = 7;
    // The list is shared by the module, so leftovers from other tests would spoil the exact
    // comparison below.
    ReleaseList().clear();
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    std::string sReason;
    EXPECT_EQ(ReadGrid(grid, pBlock.Get(), sReason), nullptr);
    EXPECT_EQ(CountGroups(grid), 0u);
    EXPECT_EQ(ReleaseList(), std::vector<int32_t>{7});
    ReleaseList().clear();
}

bool TwoCellMap(int32_t& w, int32_t& h)
{
    // Matches TwoCellGrid, so a loaded file finds the number of cells it was written for.
    w = 9600;
    h = 4800;
    return true;
}

// Save and load through the mounted file system, served by the worker itself (no render loop).
class GrassFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::RegisterPageCodecs();
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(m_folder.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        SetMapSizeSource(TwoCellMap);
        SetRenderLoopRunning(false);
    }
    void TearDown() override
    {
        ReleaseLocked();
        ModuleGrid().m_Names.clear();
        ReleaseList().clear();
        SetMapSizeSource(nullptr);
        TAV::FS::SetGlobalFS(nullptr);
    }
    // As a member it outlives TearDown, so the file system is unset before the folder object goes.
    TEST::TempFolder m_folder;
};

TEST_F(GrassFileOnDisk, SavesLoadsAndDeletes)
{
    ModuleGrid() = TwoCellGrid();
    ASSERT_EQ(SaveFile("grass.bin"), nullptr) << TAV::GetThreadErrorText();
    ASSERT_TRUE(m_folder.Exists("grass.bin"));
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(m_folder.Exists("grass.bin.tmp"));

    // Drops the cells in memory, so what is compared next can only have come from the file.
    ReleaseLocked();
    ASSERT_EQ(LoadFile("grass.bin"), nullptr);
    ASSERT_EQ(ModuleGrid().m_Cells.size(), 2u);
    ASSERT_EQ(ModuleGrid().m_Cells[0].m_Groups.size(), 1u);
    EXPECT_EQ(ModuleGrid().m_Cells[0].m_Groups[0].m_Instances, TwoCellGrid().m_Cells[0].m_Groups[0].m_Instances);

    // With no groups left, saving removes the existing file instead of writing an empty one.
    for (Cell& c : ModuleGrid().m_Cells)
        ClearCell(c);
    ASSERT_EQ(SaveFile("grass.bin"), nullptr);
    EXPECT_FALSE(m_folder.Exists("grass.bin"));

    // A missing file counts as a map without grass, not as an error.
    ASSERT_EQ(LoadFile("missing.bin"), nullptr);
    EXPECT_EQ(CountGroups(ModuleGrid()), 0u);
}

TEST_F(GrassFileOnDisk, PathsLeavingTheMountAreRefused)
{
    ModuleGrid() = TwoCellGrid();
    // The third path enters a folder first and only its second ".." climbs out, so checking just
    // the start of a path would miss it.
    for (const char* szPath : {"../grass.bin", "/tmp/grass.bin", "a/../../grass.bin", ""})
        EXPECT_NE(SaveFile(szPath), nullptr) << szPath;
    // An empty grid makes SaveFile delete instead of write, and the path must be refused on that
    // route too.
    for (Cell& c : ModuleGrid().m_Cells)
        ClearCell(c);
    EXPECT_NE(SaveFile("../grass.bin"), nullptr);
}

TEST_F(GrassFileOnDisk, ADamagedFileFailsTheLoadAndKeepsTheCells)
{
    std::vector<uint8_t> good = HandWrittenTwoCellFile();
    // Three bytes short, the header is whole but the last instance is not.
    m_folder.WriteFile("bad.bin", std::string(good.begin(), good.end() - 3));
    ModuleGrid() = TwoCellGrid();
    EXPECT_NE(LoadFile("bad.bin"), nullptr);
    EXPECT_EQ(CountGroups(ModuleGrid()), 1u);
}

}  // namespace
