// Tests of the grid exchange bindings: grid files, grids in saved script state, raw payloads, Base64, Targa export and image import.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Orb/Script/luaPersist.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/GridLuaFixture.h"
#include "support/TempFolder.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

// Gives each test its own folder as the engine's global file system, so script file names such as
// 'g.bin' resolve inside it, and registers the codec that grid files are compressed with. Tests
// can therefore look at the same file from three sides: through scripts, through the engine's
// codecs with Decoded, and as raw bytes through m_dir.
class GridPersistLua : public GridLuaFixture {
public:
    // The base fixture comes first because Run needs its script state. An engine call that returns
    // an error text succeeds with null, hence the comparison with nullptr.
    void SetUp() override
    {
        GridLuaFixture::SetUp();
        TAV::RefPtr<TAV::IFileSystem> fs;
        ASSERT_EQ(TAV::CreateWinFS(m_dir.Root().c_str(), fs), nullptr);
        TAV::FS::SetGlobalFS(fs);
        // Without this codec a file that starts with the ZLIB tag could not be decoded by Decoded
        // or LoadGrid.
        TAV::FS::RegisterCodec(TAV::FS::MakeCodecTag("ZLIB"), TAV::OpenZlibBlock);
        Run(kCellHelpers);
    }
    // Undoes SetUp for what is global to the process: the file system would otherwise go on
    // pointing into this test's folder.
    void TearDown() override
    {
        GridLuaFixture::TearDown();
        TAV::FS::SetGlobalFS(nullptr);
        // A codec left registered changes how later tests' files open.
        TAV::FS::ClearCodecs();
    }

    // The decoded content of a file through the engine's codecs.
    std::string Decoded(const char* szPath)
    {
        TAV::RefPtr<TAV::IBlock> pFile;
        EXPECT_EQ(TAV::FS::Open(pFile, szPath, 0x11), nullptr);
        // EXPECT_EQ only records a failure and carries on, so a file that did not open has to be
        // caught here before it is used.
        if (!pFile)
            return "";
        std::string s(pFile->GetSize(), '\0');
        EXPECT_EQ(pFile->Read(0, s.data(), uint32_t(s.size())), nullptr);
        return s;
    }

    // Being a member, the folder object still exists while TearDown detaches the file system from
    // it.
    TEST::TempFolder m_dir;
};

// One row of a table for RunCases: a script, its results joined by spaces, and the error report
// expected. The report is given without its "[LUA ERROR] " prefix and is empty where no script
// error is due.
struct PersistCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

using ORB::BaseGrid;

// Lowest byte first; each cast to char keeps just the low eight bits of the shifted value.
// Le32(30000), or 0x7530, gives 30 75 00 00.
std::string Le32(uint32_t u)
{
    return std::string{char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// Inflates the first zlib stream of the file (level 9 streams start 78 DA) with stock zlib.
std::string InflateFirstPage(const std::string& file)
{
    // Searching for the stream's two start bytes avoids relying on the layout of the container in
    // front of it.
    size_t uAt = file.find("\x78\xDA");
    if (uAt == std::string::npos)
        return "no page";
    // Zeroed allocator fields tell zlib to use its own allocation functions.
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + uAt));
    // The rest of the file is offered as input, since the length of the stream is not known here.
    // inflate stops at the end of the stream and ignores what follows.
    z.avail_in = uInt(file.size() - uAt);
    // One mebibyte is ample for the largest content here, 24 + 16384 bytes. Z_FINISH needs the
    // whole output to fit in a single call, and a larger page would be reported as "inflate
    // failed".
    std::string out(1 << 20, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int nStatus = inflate(&z, Z_FINISH);
    // The output is cut to what was really produced before inflateEnd releases the stream's state.
    out.resize(z.total_out);
    inflateEnd(&z);
    return nStatus == Z_STREAM_END ? out : "inflate failed";
}

}  // namespace

TEST_F(GridPersistLua, GridFileLayoutAndRoundTripPerPacking)
{
    struct Packing {
        int nBits;
        const char* szTag;
        // Cell bytes for side 64, that is 64 * 64 * bits / 8: 512 at 1 bit and 16384 at 32 bits.
        uint32_t uPayload;
    };
    // Side 64: pages large enough to be stored compressed.
    const Packing packings[] = {{1, "10mx", 512}, {8, "80mx", 4096}, {16, "61mx", 8192}, {32, "23mx", 16384}};
    for (const Packing& c : packings) {
        SCOPED_TRACE(c.nBits);
        std::string sBits = std::to_string(c.nBits);
        // The pattern i % 3 % 2 runs 0, 1, 0 and repeats, so its values fit even 1-bit cells, and
        // its period of three does not line up with the rows of 64.
        Run(("g = grid(64, " + sBits + ") for i = 0, 4095 do g:set(i % 64, (i - i % 64) / 64, i % 3 % 2) end").c_str());
        // A path with '..' is refused even though this one would resolve to a file inside the
        // folder.
        EXPECT_EQ(Run("return SaveGrid(g, 'sub/../g.bin')"), "false Invalid Parameter");
        ASSERT_EQ(Run("return SaveGrid(g, 'g.bin')"), "true") << TAV::GetThreadErrorText();
        // A finished save must leave neither its temporary file nor a backup behind.
        EXPECT_FALSE(m_dir.Exists("g.bin.tmp"));
        EXPECT_FALSE(m_dir.Exists("g.bin.bak"));
        std::string raw = m_dir.ReadFile("g.bin");
        EXPECT_EQ(raw.substr(0, 4), "ZLIB");
        std::string content = Decoded("g.bin");
        ASSERT_EQ(content.size(), 24u + c.uPayload);
        // The 24 header bytes are the class tag, two numbers that are both 1, the tag again, the
        // side and a 0. The cells follow directly, which is why the content size is 24 plus the
        // payload.
        EXPECT_EQ(content.substr(0, 24), c.szTag + Le32(1) + Le32(1) + c.szTag + Le32(64) + Le32(0));
        // Stock zlib must reproduce the whole content from the first page, so the format does not
        // depend on the engine's own decoder.
        EXPECT_EQ(InflateFirstPage(raw), content);
        Run(("h = LoadGrid('g.bin', " + sBits + ")").c_str());
        BaseGrid* pSaved = nullptr;
        BaseGrid* pLoaded = nullptr;
        // The two globals are pushed in this order on the empty stack, which makes the saved grid
        // argument 1 and the loaded grid argument 2 for CheckGridArg.
        lua_getglobal(L, "g");
        lua_getglobal(L, "h");
        ASSERT_EQ(ORB::CheckGridArg(L, 1, pSaved), nullptr);
        ASSERT_EQ(ORB::CheckGridArg(L, 2, pLoaded), nullptr);
        EXPECT_TRUE(pLoaded->Equals(pSaved));
        // Run uses the same Lua state, so the stack is emptied before the next script.
        lua_settop(L, 0);
        // The same file read as a grid of other bits is refused, not taken for a legacy stream.
        std::string sOther = std::to_string(c.nBits == 8 ? 16 : 8);
        EXPECT_EQ(Run(("return LoadGrid('g.bin', " + sOther + ")").c_str()), "false Invalid Format");
    }
}

TEST_F(GridPersistLua, FailedSaveKeepsTheOldFile)
{
    ASSERT_EQ(Run("return SaveGrid(grid(2, 8), 'keep.bin')"), "true");
    std::string before = m_dir.ReadFile("keep.bin");
    // A folder that occupies the temporary's name makes the save fail before it can touch
    // keep.bin.
    std::filesystem::create_directory(m_dir.Root() + "keep.bin.tmp");  // the temporary cannot be made
    // The extra parentheses cut the results to the first one, which leaves out the error text.
    EXPECT_EQ(Run("return (SaveGrid(grid(3, 8), 'keep.bin'))"), "false");
    EXPECT_EQ(m_dir.ReadFile("keep.bin"), before);
    std::string strReport;
    // A first argument that is not a grid is a script error, not a failed save: the result is 0
    // instead of false, and the report names the function without a condition.
    EXPECT_EQ(Run("return SaveGrid(5, 'x.bin')", &strReport), "0");
    EXPECT_EQ(strReport, "[LUA ERROR] ORB::lua_SaveGrid: ");
}

TEST_F(GridPersistLua, LoadGridRefusesDamagedFiles)
{
    EXPECT_EQ(Run("return LoadGrid('missing.bin', 8)"), "false File Not Found");
    EXPECT_EQ(Run("return LoadGrid('../g.bin', 8)"), "false Invalid Parameter");
    // Every cut of a compressed file and of its decoded content fails.
    ASSERT_EQ(Run("local g = grid(4, 16) g:set(3, 3, 7) return SaveGrid(g, 'g.bin')"), "true");
    std::string raw = m_dir.ReadFile("g.bin");
    std::string content = Decoded("g.bin");
    // Each length from 0 to one byte short of the whole is tried. Cutting the plain content as
    // well matters because LoadGrid also accepts uncompressed files, and there no codec notices
    // the missing end before the grid reader does.
    for (const std::string* pWhole : {&raw, &content})
        for (size_t n = 0; n < pWhole->size(); ++n) {
            SCOPED_TRACE(n);
            m_dir.WriteFile("cut.bin", pWhole->substr(0, n));
            EXPECT_EQ(Run("return (LoadGrid('cut.bin', 16))"), "false");
        }
    m_dir.WriteFile("plain.bin", content);
    // The uncut plain content must load, or the refusals above could all have come from its form
    // instead of the cut.
    EXPECT_EQ(Run("return LoadGrid('plain.bin', 16):get(3, 3)"), "7");
    struct File {
        const char* szName;
        std::string bytes;
    };
    // Each entry is damaged in one place behind an otherwise plausible header. The last one claims
    // side 30000, which is 1800000000 bytes of 16-bit cells, with four bytes present, so the size
    // has to be checked against the data.
    const File files[] = {
        {"null object", "61mx" + Le32(1) + Le32(1) + "avni"},
        {"unregistered tag", "61mx" + Le32(1) + Le32(1) + "zzzz" + Le32(0)},
        {"byte-swapped other grid", "xm08" + content.substr(4)},
        {"side past the data", "61mx" + Le32(1) + Le32(1) + "61mx" + Le32(30000) + Le32(0) + "abcd"},
    };
    for (const File& c : files) {
        SCOPED_TRACE(c.szName);
        m_dir.WriteFile("bad.bin", c.bytes);
        // Only the type of the error is compared, as the entries may fail with different texts.
        EXPECT_EQ(Run("local g, e = LoadGrid('bad.bin', 16) return g, type(e)"), "false string");
    }
}

TEST_F(GridPersistLua, SavedScriptStateCarriesGrids)
{
    // Saved games persist the grid metatable through the permanents; grids write themselves.
    Run("local mt = getmetatable(grid(1)) mt.__persist = 'custom' "
        "function GetLuaSaveGameData() return {[mt] = 'gridmt'}, {a = G(16, 3, {1, -2, 300}), b = G(1, 2, {1, 0, 0, 1})} end "
        "function GetLuaLoadGamePermanents() return {gridmt = mt} end "
        "function LuaLoadGameData(root) loaded = root end");
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        // The inner scope releases the write stream before the block is read back.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 1), nullptr);
        ASSERT_EQ(ORB::SaveLuaGameData(pStream.Get()), nullptr);
    }
    // Opens a reader on the first uSize bytes of the saved block and returns the load's error
    // text, or null on success. Passing less than the full size simulates a truncated save.
    auto load = [&](uint32_t uSize) -> const char* {
        TAV::RefPtr<TAV::IBlock> pCopy;
        TAV::CreateStaticMemBlock(pCopy, pBlock->GetData(), uSize);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistReadStream(pStream, pCopy, TAV::ClassTag("svgm")), nullptr);
        return ORB::LoadLuaGameData(pStream.Get());
    };
    ASSERT_EQ(load(pBlock->GetSize()), nullptr);
    // The 16-bit grid of side 3 was given three values, so its other six cells come back as 0. The
    // packing must survive as well as the cells.
    EXPECT_EQ(Run("return C(loaded.a), C(loaded.b), loaded.a:packing()"), "1,-2,300,0,0,0,0,0,0 1,0,0,1 16");
    // Cut inside a grid's cells, the whole load fails instead of yielding a zero grid.
    Run("function GetLuaSaveGameData() return {[getmetatable(grid(1))] = 'gridmt'}, G(32, 2, {1, 2, 3, 4}) end");
    // The block is emptied for reuse, so that nothing of the first, larger save remains in it.
    ASSERT_EQ(pBlock->SetSize(0), nullptr);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 1), nullptr);
        ASSERT_EQ(ORB::SaveLuaGameData(pStream.Get()), nullptr);
    }
    // The complete save has to load first; only then does the failure with one byte less point to
    // the cut.
    ASSERT_EQ(load(pBlock->GetSize()), nullptr);
    EXPECT_EQ(Run("return C(loaded)"), "1,2,3,4");
    // Clearing the global lets the later nil check prove that the failed load never handed a root
    // to LuaLoadGameData.
    Run("loaded = nil");
    std::string strReport;
    // The failing load may print its error, so stderr is captured to keep the test log quiet. The
    // matching GetCapturedStderr call is needed to end the capture.
    testing::internal::CaptureStderr();
    const char* szCut = load(pBlock->GetSize() - 1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(szCut, "Failed");
    EXPECT_EQ(Run("return loaded"), "nil");
    // A stream argument that no persistence is passing is refused, never dereferenced.
    const struct {
        const char* szCode;
        const char* szResult;
        const char* szReport;
    } refusals[] = {
        {"return getmetatable(grid(1)).__write(grid(1), 12345)", "false", "ORB::lua_GridWrite: grid && stream"},
        {"return getmetatable(grid(1)).__read(nil)", "false", "ORB::lua_GridRead: stream"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.szCode);
        EXPECT_EQ(Run(c.szCode, &strReport), c.szResult);
        EXPECT_EQ(strReport, std::string("[LUA ERROR] ") + c.szReport);
    }
}

TEST_F(GridPersistLua, RawPayloadAndBase64)
{
    // Payload strings hold the cells as stored: the 16-bit cells 1, -1, 256 are the bytes 01 00 FF
    // FF 00 01, hence 255, 255 and 0 at positions 3 to 5. GetBinData writes 32-bit integers,
    // lowest byte first, after scaling: 4 * 10 is 28 00 00 00, or "KAAAAA==". A count that runs
    // past the last cell is cut, a start past it gives an empty string, and a negative start is an
    // error. The last row shows that a string taken earlier is unaffected by a later set.
    const PersistCase cases[] = {
        {"local p, n, s = GetGridData(G(16, 2, {1, -1, 256})) return p, n, #s, s:byte(3), s:byte(4), s:byte(5)",
         "2 2 8 255 255 0", ""},
        {"return C(SetGridData(GetGridData(G(8, 3, {5, -6, 7, 0, 9}))))", "5,-6,7,0,9,0,0,0,0", ""},
        {"return SetGridData(1, 3, 'short')", "nil", "ORB::lua_GridSetData: len == grid->m_uBufferSize"},
        {"return SetGridData(1, 2, {})", "nil", "ORB::lua_GridSetData: lua_isstring(L, 3)"},
        {"return SetGridData(7, 2, 'abcd')", "", ""},
        // 16 bytes fill all 16 Int8 cells of side 4; 8 bytes leave the other 8 at 0.
        {"return C(GridFromBase64('AQIDBAUGBwgJCgsMDQ4PEA==', 4, 8))", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", ""},
        {"return C(GridFromBase64('AQIDBAUGBwg=', 4, 8))", "1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,0", ""},
        {"return GridFromBase64('AQID', 2, 3)", "nil", "ORB::lua_GridFromBase64: IsPowerOf2(bitsPerElement)"},
        {"return GridFromBase64('')", "nil", "ORB::lua_GridFromBase64: len"},
        {"return GridFromBase64({})", "nil", "ORB::lua_GridFromBase64: data"},
        // Cells 1..2 scaled by 1000: 2000 = D0 07 00 00, 3000 = B8 0B 00 00.
        {"return G(8, 2, {1, 2, 3, 4}):GetBinData(1, 2)", "0AcAALgLAAA=", ""},
        {"return G(32, 2, {1, 2, 3, 4}):GetBinData(3, 9, 10)", "KAAAAA==", ""},
        {"return G(1, 2, {1, 0, 1}):GetBinData(0, 2147483647, 7)", "BwAAAAAAAAAHAAAAAAAAAA==", ""},
        {"return G(8, 2, {1}):GetBinData(4)", "", ""},
        {"return G(8, 2, {1}):GetBinData(-1, 2)", "nil", "ORB::lua_GridGetBinData: start >= 0"},
        {"local g = grid(2, 8) local t = g:GetBinData() g:set(0, 0, 5) return g:GetBinData(0, 1, 1), #t", "BQAAAA== 24",
         ""},
    };
    RunCases(cases);
}

TEST_F(GridPersistLua, TargaExportAndRefusals)
{
    ASSERT_EQ(Run("return GridsToTarga('rgb.tga', G(32, 2, {100, 200, 300, 25600}, 1), G(32, 2, {1000}, 1), "
                  "G(32, 2, {2000}, 1))"),
              "true");
    std::string file = m_dir.ReadFile("rgb.tga");
    // The file is the 18-byte Targa header followed by four pixels of three bytes, with nothing
    // after them.
    ASSERT_EQ(file.size(), 18u + 4 * 3);
    // Byte 2 is the Targa image type, 2 for uncompressed true colour, and byte 16 the number of
    // bits in a pixel.
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[16], 24);
    // Row 0 of the grids is the image's top row, stored last: B, G, R = g3, g2, g1.
    EXPECT_EQ(file.substr(18 + 6, 6), std::string("\x14\x0A\x01\x00\x00\x02", 6));
    int x = 0, y = 0, n = 0;
    // An independent decoder confirms the row and channel order, which a check of raw offsets
    // alone could get wrong in the same way as the writer.
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &x, &y, &n, 3);
    ASSERT_NE(p, nullptr);
    // Each byte is the cell divided by 100, so 300 gives 3. The cell 25600 gives 256, whose low
    // eight bits are 0: values wrap and are not limited to 255.
    EXPECT_EQ(std::vector<int>(p, p + 12), (std::vector<int>{1, 10, 20, 2, 0, 0, 3, 0, 0, 0, 0, 0}));
    stbi_image_free(p);
    ASSERT_EQ(Run("return GridsToTarga('grey.tga', G(32, 1, {-100}, 1))"), "true");
    file = m_dir.ReadFile("grey.tga");
    ASSERT_EQ(file.size(), 19u);
    // A single grid is written as image type 3, grey, with one byte for each pixel.
    EXPECT_EQ(file[2], 3);
    // -100 / 100 is -1, which is stored as 255 by the same wrap.
    EXPECT_EQ(uint8_t(file[18]), 255);
    // An export over an earlier one replaces it.
    ASSERT_EQ(Run("return GridsToTarga('rgb.tga', G(32, 1, {-100}, 1))"), "true");
    // The earlier rgb.tga had 30 bytes and the new one has 19, so leftover bytes from the old file
    // would show here.
    EXPECT_EQ(m_dir.ReadFile("rgb.tga"), file);
    ASSERT_EQ(Run("return GridsToTarga('a.tga', grid(1), grid(1), grid(1), G(32, 1, {500}, 1))"), "true");
    file = m_dir.ReadFile("a.tga");
    ASSERT_EQ(file.size(), 22u);
    EXPECT_EQ(file[16], 32);
    // The fourth grid is alpha and comes last in the pixel: offset 18 + 3 holds 500 / 100 = 5.
    EXPECT_EQ(file[21], 5);
    // Two or five grids are refused, as is a grid that is not Float32. The first grid sets the
    // image size, so a later one with a smaller side would be read past its end. A path outside
    // the file system is an ordinary failure, false without a script error.
    const PersistCase cases[] = {
        {"return GridsToTarga('x.tga', grid(1), grid(1))", "nil", "ORB::lua_GridsToTarga: "},
        {"return GridsToTarga('x.tga', grid(1), grid(1), grid(1), grid(1), grid(1))", "nil", "ORB::lua_GridsToTarga: "},
        {"return GridsToTarga('x.tga', grid(2, 8))", "nil", "ORB::lua_GridsToTarga: grid->m_packing == Float32"},
        {"return GridsToTarga('x.tga', grid(2), grid(1), grid(2))", "nil", "ORB::lua_GridsToTarga: grid->m_uSize >= size"},
        {"return GridsToTarga('/tmp/x.tga', grid(1))", "false", ""},
    };
    RunCases(cases);
}

TEST_F(GridPersistLua, ImageImport)
{
    // An ASSERT inside a lambda leaves only the lambda, so a failed write does not stop the test
    // at once; the import that follows would then fail as well.
    auto writePng = [&](const char* szName, int w, int h, int c, const std::vector<uint8_t>& pixels) {
        std::string png;
        // stb takes a plain function pointer, so the lambda cannot capture anything and gets the
        // string through the context argument instead.
        auto append = [](void* pContext, void* pData, int nSize) {
            static_cast<std::string*>(pContext)->append(static_cast<const char*>(pData), size_t(nSize));
        };
        ASSERT_NE(stbi_write_png_to_func(append, &png, w, h, c, pixels.data(), w * c), 0);
        m_dir.WriteFile(szName, png);
    };
    std::vector<uint8_t> rgba(4 * 4 * 4);
    // Every byte equals its own index, so channel c of pixel (x, y) is (4 * y + x) * 4 + c. Blue
    // at (0, 3) is 50, and the import makes that 5000; a swapped axis or channel would give
    // another number.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i);
    writePng("rgba.png", 4, 4, 4, rgba);
    EXPECT_EQ(Run("local r, g, b, a, s, w, h = GridsFromImage('rgba.png') "
                  "return r:packing(), r:get(1, 0, 1), g:get(1, 0, 1), b:get(0, 3, 1), a:get(3, 3, 1), s, w, h"),
              "32 400 500 5000 6300 rgba 4 4");
    // One channel fills only the first grid, leaving the others nil and the channel string "r".
    // The byte 255 becomes 25500, the reverse of the division by 100 on export.
    writePng("grey.png", 2, 2, 1, {0, 1, 2, 255});
    EXPECT_EQ(Run("local r, g, b, a, s = GridsFromImage('grey.png') return r:get(1, 1, 1), g, b, a, s"),
              "25500 nil nil nil r");
    // These files are well formed but unusable: the first is not square and the second has two
    // channels. The loop near the end of the test expects no results from either.
    writePng("wide.png", 4, 2, 3, std::vector<uint8_t>(24));
    writePng("ga.png", 2, 2, 2, std::vector<uint8_t>(8));
    m_dir.WriteFile("junk.png", "not an image");
    // Targa, the form GridsToTarga writes, comes back.
    ASSERT_EQ(Run("return GridsToTarga('back.tga', G(32, 2, {100, 200, 300, 25500}))"), "true");
    // 25500 is the largest cell that survives the round trip, since 255 is the largest byte.
    EXPECT_EQ(Run("local r, g, b, a, s, w = GridsFromImage('back.tga') return C(r), s, w"), "100,200,300,25500 r 2");
    // JPEG and BMP come in too; a JPEG Huffman table of 257 codes, which once made a decoder write
    // past its table, and a Targa claiming far more pixels than its bytes hold give nothing.
    std::string jpg, bmp;
    auto append = [](void* pContext, void* pData, int nSize) {
        static_cast<std::string*>(pContext)->append(static_cast<const char*>(pData), size_t(nSize));
    };
    // JPEG has no alpha channel, so the fourth component of the pixels is lost, which is why the
    // import later reports "rgb".
    ASSERT_NE(stbi_write_jpg_to_func(append, &jpg, 4, 4, 4, rgba.data(), 90), 0);
    ASSERT_NE(stbi_write_bmp_to_func(append, &bmp, 4, 4, 4, rgba.data()), 0);
    m_dir.WriteFile("rgba.jpg", jpg);
    m_dir.WriteFile("rgba.bmp", bmp);
    std::string huffman = "\xFF\xD8\xFF\xC4";
    // The explicit length 3 is needed because the bytes end in a zero, which would otherwise end
    // the string early. 0x0114 is 276, the sum of the four parts.
    huffman += std::string("\x01\x14\x00", 3);  // segment length 2 + 1 + 16 + 257, class 0 table 0
    for (int i = 0; i < 16; ++i)
        huffman += char(i < 15 ? 16 : 17);  // 257 codes
    huffman += std::string(257, '\x01') + "\xFF\xD9";
    m_dir.WriteFile("huffman.jpg", huffman);
    std::string claim(18, '\0');
    claim[2] = 10;  // run-length true colour, 4096 x 4096, 32 bits
    // These are the high bytes of the 16-bit width and height, and 0x10 << 8 is 4096. At four
    // bytes a pixel the image would need 64 MiB, while only 60 bytes follow the header.
    claim[13] = claim[15] = 0x10;
    claim[16] = 32;
    claim += std::string(60, '\x7F');
    m_dir.WriteFile("claim.tga", claim);
    // Run-length 32-bit pixels of 512 x 512 with a fifth of their runs (each 128 pixels for five
    // bytes, within the old bound of 128 pixels a byte): refused with one line naming the claim.
    std::string runs(18, '\0');
    runs[2] = 10;
    runs[13] = runs[15] = 0x02;
    runs[16] = 32;
    // A full image needs 512 * 512 / 128 = 2048 runs, and 2048 / 5 gives 409. At five bytes each,
    // plus the header of 18, the file has the 2063 bytes named in the expected message.
    for (int i = 0; i < 2048 / 5; ++i)
        runs += std::string("\xFF\x10\x20\x30\x40", 5);
    m_dir.WriteFile("runs.tga", runs);
    std::string sLine;
    // select('#') counts the results, so "0" means that nothing at all was returned, which is
    // different from a single nil.
    EXPECT_EQ(Run("return select('#', GridsFromImage('runs.tga'))", &sLine), "0");
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the line and leaves its ending open.
    EXPECT_EQ(sLine.rfind("GridsFromImage: runs.tga: Invalid Format -> image of 512 x 512 pixels in 2063 bytes", 0), 0u)
        << sLine;
    // The figures are the same as for the PNG, so rows stored bottom up and colours stored as B,
    // G, R must have been put back in order.
    EXPECT_EQ(Run("local r, g, b, a, s, w, h = GridsFromImage('rgba.bmp') "
                  "return r:get(1, 0, 1), g:get(1, 0, 1), b:get(0, 3, 1), a:get(3, 3, 1), s, w, h"),
              "400 500 5000 6300 rgba 4 4");
    // Lossy: close to the pixels, with the file's three channels.
    EXPECT_EQ(Run("local r, g, b, a, s, w = GridsFromImage('rgba.jpg') "
                  "local dr, db = r:get(2, 2, 1) - 4000, b:get(2, 2, 1) - 4200 "
                  "return dr > -800 and dr < 800, db > -800 and db < 800, a, s, w"),
              "true true nil rgb 4");
    // The list covers a wrong shape, a wrong channel count, unreadable data, a missing file, a
    // path leaving the folder, a damaged table and an oversized claim. All of them give no results
    // and stay apart from a script error, which returns nil.
    for (const char* szName : {"wide.png", "ga.png", "junk.png", "missing.png", "../rgba.png", "huffman.jpg", "claim.tga"}) {
        SCOPED_TRACE(szName);
        EXPECT_EQ(Run((std::string("return select('#', GridsFromImage('") + szName + "'))").c_str()), "0");
    }
    std::string strReport;
    EXPECT_EQ(Run("return GridsFromImage('a', 'b')", &strReport), "nil");
    EXPECT_EQ(strReport, "[LUA ERROR] ORB::lua_GridsFromImage: ");
}
