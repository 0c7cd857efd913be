// Tests of the terrain's map folder files: mapdata.lua, typed grids with resampling and deltas, bit-grid files, saves, loads and imports.
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using ORB::Terrain;

// The samples' memory as it stands: two bytes per value in the machine's byte order, with no
// header. Written to a file, this is a raw grid whose size alone tells how many samples it holds.
std::string Bytes16(const std::vector<uint16_t>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 2);
}

// Copies the word out with memcpy because the string's data need not be aligned for a uint32_t.
// Nothing checks the range, so the caller must know that the string holds at least uIndex * 4 + 4
// bytes.
uint32_t Word(const std::string& bytes, size_t uIndex)
{
    uint32_t u = 0;
    memcpy(&u, bytes.data() + uIndex * 4, 4);
    return u;
}

// Mounts the temporary folder as the global file system, so a relative path handed to the terrain
// and the same path handed to m_Folder name one file.
class TerrainFilesTest : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        TAV::RegisterPageCodecs();
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(m_Folder.Root().c_str(), pFS), nullptr);
        // The mount is in place before the base fixture starts, and TearDown undoes the two in the
        // opposite order, so the base fixture has a file system for its whole life.
        TAV::FS::SetGlobalFS(pFS);
        EngineScriptTest::SetUp();
    }
    void TearDown() override
    {
        EngineScriptTest::TearDown();
        // m_Folder is a member and is destroyed only after TearDown, so the global file system
        // lets go of the folder while it still exists.
        TAV::FS::SetGlobalFS(nullptr);
    }

    // The decoded bytes of a file of the folder.
    std::string Decoded(const char* szPath)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        EXPECT_EQ(TAV::FS::Open(pBlock, szPath, 0x11), nullptr);
        // A failed open has already been recorded by the EXPECT. The empty string then fails the
        // caller's size check instead of a null block being read.
        if (!pBlock)
            return {};
        std::string bytes(pBlock->GetSize(), '\0');
        EXPECT_EQ(pBlock->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
        return bytes;
    }

    TEST::TempFolder m_Folder;
};

// ReadMapData gets the path of the height file and reads the mapdata.lua that lies beside it. A
// missing side falls back to 513 alone, but a side that is present and refused (0, 130 or 2049)
// puts both sides back to 513. Strings count as numbers, in hexadecimal too: '0x81' is 129.
TEST_F(TerrainFilesTest, MapDataGivesTheSizeAndBaseLayer)
{
    // Two of the names differ only in case. 'GRASS' matches both, and the expected 2 shows that
    // the later entry wins. 'Rock' matches none and gives layer 0.
    ORB::GetTerrainTypeTable().m_types.assign(3, ORB::TerrainTypeDef{});
    ORB::GetTerrainTypeTable().m_types[0].name = "Sand";
    ORB::GetTerrainTypeTable().m_types[1].name = "Grass";
    ORB::GetTerrainTypeTable().m_types[2].name = "grass";
    ORB::GetTerrainTypeTable().m_remap = {0, 1, 2};
    const struct {
        const char* szScript;
        int nW, nH, nBaseLayer;
    } cases[] = {{"mapdata = {Width = 257}", 257, 513, 0},
                 {"mapdata = {Width = 0, Height = 129}", 513, 513, 0},
                 {"mapdata = {Width = '0x81', Height = '65', BaseLayer = 'GRASS'}", 129, 65, 2},
                 {"mapdata = {Width = 130, Height = 129}", 513, 513, 0},
                 {"mapdata = {Width = 2049, Height = 2049}", 513, 513, 0},
                 {"mapdata = {BaseLayer = 'Rock'}", 513, 513, 0},
                 {"mapdata = ", 513, 513, 0},
                 {"error('broken map')", 513, 513, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szScript);
        m_Folder.WriteFile("Maps/a/mapdata.lua", c.szScript);
        // Each script runs in the same Lua state. Without this, a script that fails before it
        // assigns mapdata would leave the table of the previous case to be read.
        Run("mapdata = nil");
        Terrain t;
        // Neither -1 is a possible size, so a result that was not written shows up, also for
        // scripts that fail.
        int nW = -1, nH = -1;
        t.ReadMapData("Maps/a/height.grid", &nW, &nH);
        EXPECT_EQ(nW, c.nW);
        EXPECT_EQ(nH, c.nH);
        EXPECT_EQ(t.GetBaseLayer(), c.nBaseLayer);
    }
    int nW = -1, nH = -1;
    Terrain t;
    t.ReadMapData("Maps/missing/height.grid", &nW, &nH);
    EXPECT_EQ(nW, 513);
    // The type table is global, so the three names and the remap would otherwise reach the tests
    // that run after this one.
    ORB::GetTerrainTypeTable().m_types.assign(64, ORB::TerrainTypeDef{});
    ORB::GetTerrainTypeTable().m_remap.clear();
}

// Reads the file twice: first by hand, page by page with plain zlib, to pin the container format,
// then through the file system, to pin the decoded stream inside it.
TEST_F(TerrainFilesTest, GridFilesArePagedZlibThatStockZlibInflates)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    // Cell (70, 3) lies in the second block of the first row: blocks are 64 cells wide, and 70 /
    // 64 is 1. The kinds checked at the end rely on this choice.
    t.m_pForcePassMap->Set(70, 3, true);
    std::filesystem::create_directories(m_Folder.Root() + "Maps/a");
    ASSERT_EQ(t.SaveForcedPassableMap("Maps/a/passable.grid"), nullptr);
    EXPECT_FALSE(m_Folder.Exists("Maps/a/passable.grid.tmp"));
    const std::string raw = m_Folder.ReadFile("Maps/a/passable.grid");
    // The words read below need the fixed header of three words and at least one page offset, 16
    // bytes in all.
    ASSERT_GE(raw.size(), 16u);
    EXPECT_EQ(raw.substr(0, 4), "ZLIB");
    EXPECT_EQ(Word(raw, 2), 1u << 20);
    // Word 1 is the decoded size, and the division rounds up to whole pages. The 804 bytes
    // expected here give (804 + 1048575) >> 20 = 1 page.
    const uint32_t uPages = (Word(raw, 1) + (1u << 20) - 1) >> 20;
    for (uint32_t i = 0; i < uPages; ++i) {
        // The table holds only the start of each page, from word 3 on. A page ends where the next
        // one starts, and the last one ends with the file.
        const uint32_t uStart = Word(raw, 3 + i), uEnd = i + 1 < uPages ? Word(raw, 4 + i) : uint32_t(raw.size());
        std::vector<uint8_t> page(1u << 20);
        // On entry uLen is the room in the buffer. A page that inflates to more than 1 MiB
        // therefore makes uncompress fail instead of writing past the end.
        uLongf uLen = page.size();
        EXPECT_EQ(uncompress(page.data(), &uLen, reinterpret_cast<const Bytef*>(raw.data()) + uStart, uEnd - uStart),
                  Z_OK) << i;
    }
    const std::string bytes = Decoded("Maps/a/passable.grid");
    // Stream header, the grid's class tag and sizes, then a kind per block (512 bytes after kind 2).
    const std::vector<uint32_t> head = {TAV::ClassTag("tgrd"), 0, 1, TAV::ClassTag("trgr"), 512, 512, 8, 8, 64};
    // Nine header words, 64 block kinds and the bits of a single block: 36 + 256 + 512 = 804
    // bytes. A block holds 64 x 64 bits, which is 512 bytes. This must stop the test on failure,
    // since the Word calls below read without a range check.
    ASSERT_EQ(bytes.size(), head.size() * 4 + 64 * 4 + 512);
    for (size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(Word(bytes, i), head[i]) << i;
    // Block 0 has no set cell and is stored as its kind alone. Block 1 holds cell (70, 3), so its
    // kind 2 is followed by its bits.
    EXPECT_EQ(Word(bytes, head.size()), 0u);
    EXPECT_EQ(Word(bytes, head.size() + 1), 2u);
}

// A refused file must leave the grid as it was. The test compares the pointer as well as a bit,
// because a successful load may swap in another grid object.
TEST_F(TerrainFilesTest, BitGridFilesMustFitTheMap)
{
    Terrain big;
    ASSERT_EQ(big.Init(257, 257), nullptr);
    ASSERT_EQ(big.SaveForcedImpassableMap("other.grid"), nullptr);
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    t.m_pForceImpassMap->Set(1, 1, true);
    ORB::PassGrid* pOld = t.m_pForceImpassMap;
    EXPECT_EQ(t.LoadForcedImpassableMap("other.grid"), ORB::g_szErrTerrainSize);
    EXPECT_EQ(t.m_pForceImpassMap, pOld);
    EXPECT_TRUE(t.m_pForceImpassMap->Get(1, 1));
    // A decoded file larger than any valid one is refused before it is copied.
    m_Folder.WriteFile("huge.grid", std::string(3u << 20, 'x'));
    EXPECT_EQ(t.LoadForcedImpassableMap("huge.grid"), ORB::g_szErrTerrainSize);
    m_Folder.WriteFile("junk.grid", "not a grid at all");
    // Unlike the size errors above, this only asks for some error, so the text for unreadable data
    // may change freely.
    EXPECT_NE(t.LoadForcedImpassableMap("junk.grid"), nullptr);
    EXPECT_EQ(t.m_pForceImpassMap, pOld);
    // A matching file replaces the grid and marks passability dirty.
    ASSERT_EQ(t.SaveForcedImpassableMap("mine.grid"), nullptr);
    // Clears the bit in memory after the save, so that finding it set again can only be the work
    // of the load.
    t.m_pForceImpassMap->Set(1, 1, false);
    ASSERT_EQ(t.LoadForcedImpassableMap("mine.grid"), nullptr);
    EXPECT_TRUE(t.m_pForceImpassMap->Get(1, 1));
    // The grid read from the file must carry the same name as the one it replaces.
    EXPECT_STREQ(t.m_pForceImpassMap->m_szName, "m_pForceImpassMap");
    // The box covers the whole map: 129 vertices make 128 tiles of 300 units, and 128 * 300 =
    // 38400.
    EXPECT_EQ(t.GetPassDirtyBox(), (TAV::Box{{0, 0}, {38400, 38400}}));
}

// A map of 129 x 129 needs 33282 bytes and the file has 100. Heights are then filled with 2000 and
// water with 0, so the map stays usable after the error. A wrong size and an empty or null path
// give different errors.
TEST_F(TerrainFilesTest, WrongSizedHeightsFillWith2000)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    m_Folder.WriteFile("h.grid", std::string(100, '\1'));
    EXPECT_EQ(t.LoadHeightMap("h.grid", nullptr), ORB::g_szErrTerrainSize);
    EXPECT_EQ(t.GetHeight({777, 999}), 2000);
    EXPECT_EQ(t.LoadHeightMap("", nullptr), ORB::g_szErrTerrainFile);
    EXPECT_EQ(t.LoadWaterHeightMap(nullptr, nullptr), ORB::g_szErrTerrainFile);
    EXPECT_EQ(t.GetWaterHeight({777, 999}), 0);
    // The whole map is expected to be dirty even though each load failed, since the fill replaces
    // heights everywhere.
    EXPECT_EQ(t.TakeHeightDirtyBox(), (TAV::Box{{0, 0}, {38400, 38400}}));
}

TEST_F(TerrainFilesTest, WaterFilesOfAnotherSizeAreResampledByMaximum)
{
    std::vector<uint16_t> src(129 * 129);
    // The seed is fixed and the output of mt19937 is laid down by the standard, so each run sees
    // the same samples.
    std::mt19937 random(3);
    for (uint16_t& v : src)
        v = uint16_t(random());
    m_Folder.WriteFile("w.grid", Bytes16(src));
    // A raw grid has no header, so its side must follow from its size: 33282 bytes are 16641
    // samples, which is 129 x 129.
    ASSERT_EQ(m_Folder.ReadFile("w.grid").size(), 33282u);
    std::vector<uint16_t> dst(257 * 257);
    bool bResampled = false;
    ASSERT_EQ(Terrain::ReadGridFile("w.grid", &bResampled, int(dst.size() * 2), dst.data(), true, 257, 257), nullptr);
    EXPECT_TRUE(bResampled);
    uint16_t uMax = 0;
    // Going from 257 to 129 samples halves the coordinates: target 3 falls on 3 * 128 / 256 = 1.5,
    // between source samples 1 and 2. In two axes that makes four sources, and the greatest of
    // them is taken.
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x)
            uMax = std::max(uMax, src[y * 129 + x]);
    EXPECT_EQ(dst[3 * 257 + 3], uMax);
    // Target (0, 0) spans source 0..0 in both axes.
    EXPECT_EQ(dst[0], src[0]);
    // Sources that make no 2 x 2 .. 513 x 513 grid.
    const struct {
        const char* szWhat;
        // Two bytes make a 1 x 1 grid, which is too small, six bytes make three samples, which
        // form no square, and the last size is one sample per side over the limit.
        size_t uBytes;
    } bad[] = {{"one sample", 2}, {"three samples", 6}, {"larger than 513 x 513", 514 * 514 * 2}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.szWhat);
        m_Folder.WriteFile("bad.grid", std::string(c.uBytes, '\0'));
        EXPECT_EQ(Terrain::ReadGridFile("bad.grid", &bResampled, int(dst.size() * 2), dst.data(), true, 257, 257),
                  ORB::g_szErrTerrainSize);
    }
    // Water has half the resolution of the heights, (513 - 1) / 2 + 1 = 257 per side, so loading
    // the same file through the terrain must give the same value at (3, 3).
    Terrain t;
    ASSERT_EQ(t.Init(513, 513), nullptr);
    ASSERT_EQ(t.LoadWaterHeightMap("w.grid", nullptr), nullptr);
    EXPECT_EQ(t.m_pWaterHeightMap[3 * 257 + 3], uMax);
}

// A delta file holds height minus base in 16 bits, and loading adds the base again. The difference
// is read as a signed number, so only heights within about 32767 of their base come back. The
// random heights stay within 30000 for that reason.
TEST_F(TerrainFilesTest, DeltaSaveThenLoadGivesEveryHeightBack)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    std::mt19937 random(9);
    std::vector<uint16_t> base(129 * 129), heights(129 * 129);
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = uint16_t(random());
        // Within +-30000 of the base, clamped: 0 and 65535 occur.
        heights[i] = uint16_t(std::clamp<int>(base[i] + int(random() % 60001) - 30000, 0, 65535));
    }
    // Two fixed pairs cover both signs near the top of the range: 65535 - 65500 is stored as 35,
    // and 50000 - 60000 = -10000 is stored as 55536.
    heights[0] = 65535;
    base[0] = 65500;
    heights[1] = 50000;
    base[1] = 60000;
    m_Folder.WriteFile("base/height.grid", Bytes16(base));
    std::filesystem::create_directories(m_Folder.Root() + "delta");
    std::copy(heights.begin(), heights.end(), t.m_pHeightMap);
    ASSERT_EQ(t.SaveHeightMap("delta/height.grid", "base/height.grid"), nullptr);
    // Wipes the heights in memory, so that the comparison below can succeed only with data read
    // back from the two files.
    std::fill(t.m_pHeightMap, t.m_pHeightMap + heights.size(), uint16_t(1));
    ASSERT_EQ(t.LoadHeightMap("delta/height.grid", "base/height.grid"), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(t.m_pHeightMap, t.m_pHeightMap + heights.size()), heights);
    // A difference that went below 0 still reads as 0.
    std::vector<uint16_t> dst = {100, 20, 65000};
    const std::vector<uint16_t> baseSmall = {50, 20, 100};
    // Traced with their bases: 50 + 50 = 100. -36 + 20 = -16, which clamps to 0. 65000 - 100 =
    // 64900 reads as -636 in signed 16 bits, and -636 + 100 = -536 clamps to 0 too: a gap this
    // wide does not survive a delta.
    const std::vector<uint16_t> stored = {uint16_t(100 - 50), uint16_t(-36), uint16_t(65000 - 100)};
    dst = stored;
    ORB::ApplyHeightDelta(dst.data(), 3, baseSmall.data());
    EXPECT_EQ(dst, (std::vector<uint16_t>{100, 0, 0}));
}

TEST_F(TerrainFilesTest, DeltaFilesNeedBothFiles)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    // With 5 in the buffer and a base of zeros, adding the base to stale data would give 5, which
    // can be told apart from the fill value 2000.
    std::fill(t.m_pHeightMap, t.m_pHeightMap + 129 * 129, uint16_t(5));
    m_Folder.WriteFile("base/height.grid", std::string(129 * 129 * 2, '\0'));
    // The delta file is missing: the fill value, not base plus whatever the buffer held.
    EXPECT_NE(t.LoadHeightMap("delta/missing.grid", "base/height.grid"), nullptr);
    EXPECT_EQ(t.GetHeight({0, 0}), 2000);
    // The base is missing: the save fails and writes nothing.
    EXPECT_NE(t.SaveHeightMap("delta/height.grid", "base/missing.grid"), nullptr);
    EXPECT_FALSE(m_Folder.Exists("delta/height.grid"));
    EXPECT_NE(t.SaveWaterHeightMap("delta/water_height.grid", "base/missing.grid"), nullptr);
    EXPECT_FALSE(m_Folder.Exists("delta/water_height.grid"));
}

// A map folder is saved over itself: each writer replaces the file it wrote before.
TEST_F(TerrainFilesTest, SavingAgainReplacesEachKindOfFile)
{
    Terrain t;
    ASSERT_EQ(t.Init(17, 17), nullptr);
    struct Case {
        // Relative to the mounted folder. It also serves to look for helper files left next to the
        // target.
        const char* szPath;
        // Puts nValue into the map the file holds, saves it, reads the value back after a load.
        std::function<void(int)> fnSet;
        std::function<const char*()> fnSave;
        // Gives -1 when the load fails, a value that matches none of the saved ones.
        std::function<int()> fnLoaded;
    };
    // Heights lie on the 17 x 17 vertices but types on the 16 x 16 tiles between them. The water
    // map has its own size, so the terrain is asked for it.
    const int nHeights = 17 * 17, nWater = t.GetWMapWidth() * t.GetWMapHeight(), nTypes = 16 * 16;
    // The first three kinds hold numbers. The bit grid can hold only one bit per cell, so its bit
    // is set for 2 alone, and the loaded bit plus 1 turns clear into 1 and set into 2, which lets
    // one check serve all four cases.
    const Case cases[] = {
        {"height.grid", [&](int n) { std::fill(t.m_pHeightMap, t.m_pHeightMap + nHeights, uint16_t(n)); },
         [&] { return t.SaveHeightMap("height.grid", nullptr); },
         [&] { return t.LoadHeightMap("height.grid", nullptr) ? -1 : int(t.m_pHeightMap[40]); }},
        {"water_height.grid", [&](int n) { std::fill(t.m_pWaterHeightMap, t.m_pWaterHeightMap + nWater, uint16_t(n)); },
         [&] { return t.SaveWaterHeightMap("water_height.grid", nullptr); },
         [&] { return t.LoadWaterHeightMap("water_height.grid", nullptr) ? -1 : int(t.m_pWaterHeightMap[7]); }},
        {"type.grid", [&](int n) { std::fill(t.m_pTypeMap, t.m_pTypeMap + nTypes, uint8_t(n)); },
         [&] { return t.SaveTypeMap("type.grid"); },
         [&] { return t.LoadTypeMap("type.grid") ? -1 : int(t.m_pTypeMap[9]); }},
        {"passable.grid", [&](int n) { t.m_pForcePassMap->Set(5, 6, n == 2); },
         [&] { return t.SaveForcedPassableMap("passable.grid"); },
         [&] { return t.LoadForcedPassableMap("passable.grid") ? -1 : int(t.m_pForcePassMap->Get(5, 6)) + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        // The save of 1 creates the file and the save of 2 has to replace it. If the first file
        // survived, the load below would give 1.
        for (int nValue : {1, 2}) {
            c.fnSet(nValue);
            ASSERT_EQ(c.fnSave(), nullptr) << TAV::GetThreadErrorText();
        }
        // Clears the map in memory, so the 2 must come from the file.
        c.fnSet(0);
        EXPECT_EQ(c.fnLoaded(), 2);
        // Neither a temporary nor a backup file may stay behind once the save has succeeded.
        EXPECT_FALSE(m_Folder.Exists(std::string(c.szPath) + ".tmp"));
        EXPECT_FALSE(m_Folder.Exists(std::string(c.szPath) + ".bak"));
    }
}

TEST_F(TerrainFilesTest, SavesStayInsideTheMount)
{
    Terrain t;
    ASSERT_EQ(t.Init(17, 17), nullptr);
    // The paths climb out directly, start at the root, climb out only once resolved (a/.. is the
    // mount itself and the next .. leaves it), or name a drive. Type maps and bit grids are both
    // tried, so each of these two savers must refuse them.
    for (const char* szPath : {"../escape.grid", "/tmp/escape.grid", "a/../../escape.grid", "c:/escape.grid"}) {
        SCOPED_TRACE(szPath);
        EXPECT_EQ(t.SaveTypeMap(szPath), TAV::g_szErrInvalidParameter);
        EXPECT_EQ(t.SaveForcedPassableMap(szPath), TAV::g_szErrInvalidParameter);
    }
    // An empty path is reported as a missing file name, not as an invalid parameter.
    EXPECT_EQ(t.SaveTypeMap(""), ORB::g_szErrTerrainFile);
}

TEST_F(TerrainFilesTest, LoadReadsAMapFolder)
{
    Terrain src;
    // The sides differ on purpose: a mix-up of width and height would go unseen on a square map.
    ASSERT_EQ(src.Init(33, 65), nullptr);
    for (int i = 0; i < 33 * 65; ++i)
        src.m_pHeightMap[i] = uint16_t(i);
    // The water map has 17 x 33 samples, from (33 - 1) / 2 + 1 and (65 - 1) / 2 + 1.
    for (int i = 0; i < 17 * 33; ++i)
        src.m_pWaterHeightMap[i] = uint16_t(3 * i);
    for (int i = 0; i < 32 * 64; ++i)
        src.m_pTypeMap[i] = uint8_t(i % 5);
    src.m_pForcePassMap->Set(9, 9, true);
    m_Folder.WriteFile("Maps/m/mapdata.lua", "mapdata = {Width = 33, Height = 65}");
    ASSERT_EQ(src.SaveHeightMap("Maps/m/height.grid", nullptr), nullptr);
    ASSERT_EQ(src.SaveWaterHeightMap("Maps/m/water_height.grid", nullptr), nullptr);
    ASSERT_EQ(src.SaveTypeMap("Maps/m/type.grid"), nullptr);
    ASSERT_EQ(src.SaveForcedPassableMap("Maps/m/passable.grid"), nullptr);
    // Keeps a copy and then clears the source, so the loaded heights are compared with what was
    // saved and not with live memory of src.
    const std::vector<uint16_t> heights(src.m_pHeightMap, src.m_pHeightMap + 33 * 65);
    std::fill(src.m_pHeightMap, src.m_pHeightMap + 33 * 65, uint16_t(0));

    ORB::TerrainPaths paths;
    paths.m_szHeight = "Maps/m/height.grid";
    paths.m_szWaterHeight = "Maps/m/water_height.grid";
    paths.m_szType = "Maps/m/type.grid";
    // This file and impassable.grid are not written by the test. Load must take such optional
    // grids as cleared maps.
    paths.m_szPassableWater = "Maps/m/passable_water.grid";
    paths.m_szPassable = "Maps/m/passable.grid";
    paths.m_szImpassable = "Maps/m/impassable.grid";
    Terrain t;
    // Init is not called on t: Load has to take the size 33 x 65 from the mapdata.lua in the
    // folder of the height file.
    t.Load(paths);
    ASSERT_EQ(t.GetHMapWidth(), 33);
    ASSERT_EQ(t.GetHMapHeight(), 65);
    EXPECT_EQ(std::vector<uint16_t>(t.m_pHeightMap, t.m_pHeightMap + 33 * 65), heights);
    // Sample 5 was saved as 3 * 5 = 15, and type 7 as 7 % 5 = 2.
    EXPECT_EQ(t.m_pWaterHeightMap[5], 15);
    EXPECT_EQ(t.m_pEffectiveTypeMap[7], 2);
    EXPECT_TRUE(t.m_pForcePassMap->Get(9, 9));
    EXPECT_FALSE(t.m_pForceImpassMap->Get(9, 9));
    EXPECT_FALSE(t.IsPassableCell(4, 9, 9));  // no passable_water.grid: the cleared map
    EXPECT_TRUE(t.IsPassableCell(3, 9, 9));
}

// A folder that exists is loaded whatever it lacks: Load returns no error, puts defaults in place
// of what failed and names the file in the log. The cases therefore check the map and the log text
// side by side.
TEST_F(TerrainFilesTest, LoadTakesWhateverAFolderHoldsAndNamesEachFileThatFails)
{
    const std::string mapdata = "mapdata = {Width = 33, Height = 65}";
    const std::string heights = Bytes16(std::vector<uint16_t>(33 * 65, 7));
    std::string bitGrid;
    {
        // Saves a bit grid from a 33 x 65 map. The last case offers it to a 65 x 33 map, which has
        // the same number of cells but other sides, so comparing totals alone would not catch it.
        Terrain src;
        ASSERT_EQ(src.Init(33, 65), nullptr);
        ASSERT_EQ(src.SaveForcedPassableMap("bits.grid"), nullptr);
        bitGrid = m_Folder.ReadFile("bits.grid");
    }
    using Files = std::vector<std::pair<const char*, std::string>>;
    const struct Case {
        const char* szName;
        Files files;
        int nW, nH;
        uint16_t uHeight;
        std::vector<const char*> logged;  // texts the error log holds
    } cases[] = {
        {"only mapdata.lua", {{"mapdata.lua", mapdata}}, 33, 65, 2000,
         {"Maps/m/height.grid: ", "Maps/m/water_height.grid: ", "Maps/m/type.grid: "}},
        {"wrong-sized heights", {{"mapdata.lua", mapdata}, {"height.grid", std::string(100, '\1')}}, 33, 65, 2000,
         {"Maps/m/height.grid: size"}},
        {"broken mapdata.lua", {{"mapdata.lua", "mapdata = "}}, 513, 513, 2000, {"Maps/m/mapdata.lua: "}},
        {"no mapdata.lua", {{"type.grid", "x"}}, 513, 513, 2000, {"Maps/m/mapdata.lua: ", "Maps/m/type.grid: size"}},
        {"damaged bit grid",
         {{"mapdata.lua", mapdata}, {"height.grid", heights}, {"passable.grid", "damaged"}},
         33, 65, 7, {"Maps/m/passable.grid: "}},
        {"bit grid of another size",
         {{"mapdata.lua", "mapdata = {Width = 65, Height = 33}"}, {"impassable.grid", bitGrid}}, 65, 33, 2000,
         {"Maps/m/impassable.grid: size"}},
    };
    ORB::TerrainPaths paths;
    paths.m_szHeight = "Maps/m/height.grid";
    paths.m_szWaterHeight = "Maps/m/water_height.grid";
    paths.m_szType = "Maps/m/type.grid";
    paths.m_szPassableWater = "Maps/m/passable_water.grid";
    paths.m_szPassable = "Maps/m/passable.grid";
    paths.m_szImpassable = "Maps/m/impassable.grid";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Removes the files of the previous case. Maps/m then exists only through the files
        // written next, which is why the case without mapdata.lua still has a type.grid: an absent
        // folder would be refused.
        std::filesystem::remove_all(m_Folder.Root() + "Maps");
        for (const auto& [szFile, data] : c.files)
            m_Folder.WriteFile(std::string("Maps/m/") + szFile, data);
        // A mapdata table left in Lua by an earlier case could otherwise give its size to a folder
        // without a usable mapdata.lua.
        Run("mapdata = nil");
        TEST::TempFolder logs;
        // Each case logs into a folder of its own, so a text logged by an earlier case cannot
        // satisfy this one.
        TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
        Terrain t;
        EXPECT_EQ(t.Load(paths), nullptr);
        // The name is fetched before Done shuts the log down, and the text is read only
        // afterwards.
        const std::string sLog = TAV::Debug::GetLogFileName();
        TAV::Debug::Done();
        std::ifstream in(sLog);
        const std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(t.GetHMapWidth(), c.nW);
        ASSERT_EQ(t.GetHMapHeight(), c.nH);
        EXPECT_EQ(t.m_pHeightMap[5], c.uHeight);
        // Whatever went wrong, water and types read 0 and no cell is forced either way.
        EXPECT_EQ(t.m_pWaterHeightMap[5], 0);
        EXPECT_EQ(t.m_pEffectiveTypeMap[5], 0);
        EXPECT_FALSE(t.m_pForcePassMap->Get(1, 1));
        EXPECT_FALSE(t.m_pForceImpassMap->Get(1, 1));
        for (const char* szText : c.logged)
            EXPECT_NE(sText.find(szText), std::string::npos) << szText << "\n" << sText;
    }
    // A folder that is not there is no map: refused, and left to the caller to report.
    ORB::TerrainPaths missing;
    missing.m_szHeight = "Maps/none/height.grid";
    Terrain t;
    EXPECT_EQ(t.Load(missing), TAV::g_szErrPathNotFound);
}

TEST_F(TerrainFilesTest, ImportsMapSamplesToTheRange)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);
    // One sample per tile, 128 x 128, although the height map has 129 x 129 vertices. The
    // multiplier 7 runs through all byte values, as samples above 255 wrap.
    std::string samples(128 * 128, '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = char(i * 7);
    m_Folder.WriteFile("import8.raw", samples);
    // With the range 0 to 255 an 8-bit sample maps to itself, so heights can be compared with the
    // bytes directly.
    ASSERT_EQ(t.ImportHeightMapFile("import8.raw", 0, 255), nullptr);
    for (int y : {0, 50, 127})
        for (int x : {0, 3, 127})
            EXPECT_EQ(t.m_pHeightMap[y * 129 + x], uint8_t(samples[y * 128 + x])) << x << "," << y;
    // The last column and the last row have no sample of their own and repeat their neighbours.
    EXPECT_EQ(t.m_pHeightMap[5 * 129 + 128], t.m_pHeightMap[5 * 129 + 127]);
    EXPECT_EQ(t.m_pHeightMap[128 * 129 + 9], t.m_pHeightMap[127 * 129 + 9]);
    // Three bytes form no square grid.
    m_Folder.WriteFile("odd.raw", "abc");
    EXPECT_EQ(t.ImportHeightMapFile("odd.raw", 0, 255), TAV::g_szErrInvalidFormat);

    // Script grids: results outside 0..65535 clamp instead of wrapping to 0.
    const std::vector<int16_t> values = {0, 1, 2, -1};
    std::vector<int16_t> perTile(128 * 128, 0);
    std::copy(values.begin(), values.end(), perTile.begin());
    // The maximum comes before the minimum, and a value equal to the last argument, 1, reaches the
    // maximum. So 1 gives 65535, 2 gives 131070 and clamps to 65535, and -1 clamps to 0.
    ASSERT_EQ(t.ImportHeightsInt16(65535, 0, perTile.data(), int(perTile.size()), nullptr, false, 1), nullptr);
    EXPECT_EQ(t.m_pHeightMap[0], 0);
    EXPECT_EQ(t.m_pHeightMap[1], 65535);
    EXPECT_EQ(t.m_pHeightMap[2], 65535);
    EXPECT_EQ(t.m_pHeightMap[3], 0);
    // Floats come one per vertex here. 2.0 * 40000 = 80000 clamps to 65535 where the mask lets it
    // through.
    const std::vector<float> floats(129 * 129, 2.0f);
    // -0.0 equals zero in a comparison although its bits are not all zero, so a mask tested by its
    // bits would wrongly let these vertices through.
    std::vector<float> mask(129 * 129, -0.0f);
    mask[4] = 1.0f;
    ASSERT_EQ(t.ImportHeightsFloat(40000, 0, floats.data(), int(floats.size()), mask.data(), false), nullptr);
    EXPECT_EQ(t.m_pHeightMap[4], 65535);
    EXPECT_EQ(t.m_pHeightMap[0], 0);  // masked out by -0.0
    const int nTiles = int(perTile.size());
    // A last argument of 0 and a maximum below the minimum are invalid parameters, while a count
    // of 5 values, which matches no grid of this map, is an invalid format.
    EXPECT_EQ(t.ImportHeightsInt16(10, 0, perTile.data(), nTiles, nullptr, false, 0), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(t.ImportHeightsInt16(0, 10, perTile.data(), nTiles, nullptr, false, 1), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(t.ImportHeightsFloat(0, 10, floats.data(), int(floats.size()), nullptr, false), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(t.ImportHeightsInt16(10, 0, perTile.data(), 5, nullptr, false, 1), TAV::g_szErrInvalidFormat);
    // Another target: nothing is written.
    t.m_pHeightMap[0] = 77;
    EXPECT_EQ(t.ImportHeightsInt16(10, 0, perTile.data(), nTiles, nullptr, true, 1), nullptr);
    EXPECT_EQ(t.m_pHeightMap[0], 77);
}

} // namespace
