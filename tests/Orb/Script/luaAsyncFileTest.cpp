// Tests of the file operations for scripts over a temporary folder served as the global file system.
#include "Orb/Script/luaAsyncFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Orb/Script/luaFileHandle.h"
#include "Orb/Script/luaState.h"
#include "support/CodecTestData.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"

using namespace ORB;

namespace {

// Serves a temporary folder as the global file system and loads the async library into the script
// state. RunCases evaluates Lua calls and compares their results as text, in the form built by the
// Lua function show.
class luaAsyncFile : public TEST::EngineScriptTest {
protected:
    static void SetUpTestSuite() { TAV::g_IOTaskQueue.StartThreads(1); }
    void SetUp() override
    {
        m_dir.WriteFile("text.txt", "a\r\nb\n\nc\n");
        m_dir.WriteFile("ten.bin", "0123456789");
        m_dir.WriteFile("empty.txt", "");
        m_dir.WriteFile("tree/one.txt", "1");
        m_dir.WriteFile("tree/sub/two.txt", "22");
        m_dir.WriteFile("tree/sub/deeper/three.lua", "333");
        m_dir.WriteFile("a/b/c.txt", "C");
        const std::vector<uint8_t> claim = TEST::ClaimingLZSSStream(0xFFFFFFF0u, 16u << 20, 64);
        m_dir.WriteFile("claim.bin", std::string(claim.begin(), claim.end()));
        MountFolder(m_dir);
        // Content packed with a codec can be read back only while that codec is registered. The
        // registration is global, hence ClearCodecs in TearDown.
        TAV::FS::RegisterCodec(TAV::FS::MakeCodecTag("ZLIB"), TAV::OpenZlibBlock);
        TAV::FS::RegisterCodec(TAV::FS::MakeCodecTag("LZSS"), TAV::OpenLZSSBlock);
        TAV::FS::RegisterCodec(TAV::FS::MakeCodecTag("LZIS"), TAV::OpenLZISBlock);
        EngineScriptTest::SetUp();
        // Eval sends results through the Lua function of this name, which the Run call below
        // defines, so no Eval may come before it.
        m_sEvalWith = "show";
        OpenAsyncLib(L);
        lua_pop(L, 1);
        // AsyncOpDone stores each delivery under its id together with its value count. show joins
        // values with "|": nil and 'x' give "nil|x", no value gives "", and {'a', 'b'} gives
        // "{a,b}". Of the fields attributes, size and modified, those present add just their name
        // at the end of the list.
        Run("calls = 0 done = {} function AsyncOpDone(id, ...) calls = calls + 1 done[id] = {n = select('#', ...), ...} end "
            "function show(...) local r = {} for i = 1, select('#', ...) do local v = select(i, ...) "
            "if type(v) == 'table' then local k = {} for j = 1, #v do k[j] = tostring(v[j]) end "
            "for _, f in ipairs({'attributes', 'size', 'modified'}) do if v[f] then k[#k + 1] = f end end "
            "v = '{' .. table.concat(k, ',') .. '}' end r[#r + 1] = tostring(v) end return table.concat(r, '|') end");
    }
    void TearDown() override
    {
        EngineScriptTest::TearDown();
        TAV::FS::ClearCodecs();
    }
    struct Case {
        std::string call;
        std::string result;
    };
    void RunCases(const std::vector<Case>& cases)
    {
        // The cases run in order on the same folder and script state, so a later case may read
        // what an earlier one wrote; reordering a list can change its results.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.call);
            EXPECT_EQ(Eval(c.call), c.result);
        }
    }

    TEST::TempFolder m_dir;
};

}  // namespace

TEST_F(luaAsyncFile, FileToString)
{
    // A nil first argument runs the operation at once and returns its results, the error first.
    // After the name come size and offset: 100 bytes from offset 4 are cut at the end of the file
    // and give "456789". The mode 'hash' returns a hash and the byte count, both 0 at the end of
    // the file. A negative size is refused at once even in an asynchronous call, with the error as
    // the only result, so calls stays at 0.
    RunCases({
        {"async.AsyncFileToString(nil, 'text.txt')", "nil|a\r\nb\n\nc\n"},
        {"async.AsyncFileToString(nil, 'text.txt', nil, nil, 'lines')", "nil|{a,b,,c}"},
        {"async.AsyncFileToString(nil, 'empty.txt', nil, nil, 'lines')", "nil|{}"},
        {"async.AsyncFileToString(nil, 'ten.bin', nil, nil, 'hash')", "nil|-1898896239|10"},
        {"async.AsyncFileToString(nil, 'ten.bin', 100, 10, 'hash')", "nil|0|0"},
        {"async.AsyncFileToString(nil, 'ten.bin', 100, 4)", "nil|456789"},
        {"async.AsyncFileToString(nil, 'ten.bin', '3', '1')", "nil|123"},
        {"async.AsyncFileToString(nil, 'ten.bin', -1)", "negative data size"},
        {"async.AsyncFileToString(nil)", "missing param"},
        {"async.AsyncFileToString(nil, {})", "filename expected"},
        {"async.AsyncFileToString(nil, 'missing.txt')", "File Not Found"},
        // 1,102 bytes claiming 4 GB: refused on opening instead of allocated and filled.
        {"async.AsyncFileToString(nil, 'claim.bin')", "Invalid Format"},
        {"select('#', async.AsyncFileToString(true, 'missing.txt', -5))", "1"},
        {"calls", "0"},
    });
    EXPECT_NE(Eval("pcall(async.AsyncFileToString, nil, 'ten.bin', nil, nil, 'bogus')").find("false"), std::string::npos);
}

TEST_F(luaAsyncFile, AsynchronousDelivery)
{
    // Both true and 1 ask for asynchronous work. Such a call returns nil and an id, even for a
    // missing file: that error arrives with the delivery.
    Run("e1, id1 = async.AsyncFileToString(true, 'ten.bin') e2, id2 = async.AsyncFileToString(1, 'missing.txt')");
    EXPECT_EQ(Eval("e1, type(id1), id2 - id1"), "nil|number|1");
    // The operations finish at an unknown moment, so the loop polls. It sleeps 2 ms up to 2000
    // times, at least four seconds, so a lost delivery ends in a failed check rather than a hang.
    for (int i = 0; i < 2000 && Eval("calls") != "2"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Run("AsyncOpsProcess()");
    }
    // The stored count is passed because the first value is nil, which makes the table's own
    // length unreliable.
    EXPECT_EQ(Eval("unpack(done[id1], 1, done[id1].n)"), "nil|0123456789");
    EXPECT_EQ(Eval("unpack(done[id2], 1, done[id2].n)"), "File Not Found");
}

TEST_F(luaAsyncFile, StringToFile)
{
    // The cases build on each other: -1 appends, so "hello" becomes "hello!", and offset 0
    // overwrites without cutting the rest, giving "Jello!". Without an offset the file is
    // replaced, so an empty table empties ten.bin. A missing folder is not created here.
    RunCases({
        {"async.AsyncStringToFile(nil, 'out/new.txt', 'hello')", "Path Not Found"},
        {"async.AsyncStringToFile(nil, 'new.txt', {'he', 'llo'})", ""},
        {"async.AsyncFileToString(nil, 'new.txt')", "nil|hello"},
        {"async.AsyncStringToFile(nil, 'new.txt', '!', -1)", ""},
        {"async.AsyncStringToFile(nil, 'new.txt', 'J', 0, nil, 'zlib')", ""},
        {"async.AsyncFileToString(nil, 'new.txt', nil, nil, nil, true)", "nil|Jello!"},
        {"async.AsyncStringToFile(nil, 'zipped.txt', 'packed text', nil, nil, 'zlib')", ""},
        {"async.AsyncFileToString(nil, 'zipped.txt')", "nil|packed text"},
        {"async.AsyncStringToFile(nil, 'ten.bin', {})", ""},
        {"async.AsyncFileToString(nil, 'ten.bin')", "nil|"},
        {"async.AsyncStringToFile(nil, 'x.txt', {'a', 1})", "string or string table expected"},
        {"async.AsyncStringToFile(nil, 'x.txt')", "missing param"},
        {"async.AsyncStringToFile(nil, {}, 'a')", "filename expected"},
        {"async.AsyncStringToFile(nil, 'stamped.txt', 's', nil, 1000000000)", ""},
        {"async.AsyncGetFileAttribute(nil, 'stamped.txt', 'timestamp')", "nil|1000000000"},
    });
}

TEST_F(luaAsyncFile, ListFiles)
{
    // Paths include the folder given unless relative is set, and flags may be separated by commas
    // or spaces. With recursive, the inner folder precedes its parent. The word size that ends the
    // third result is the extra field named by show, not a file.
    RunCases({
        {"async.AsyncListFiles(nil, 'tree', '*', 'folders,recursive,relative')", "nil|{sub/deeper,sub}"},
        {"async.AsyncListFiles(nil, 'tree', '*', 'folders')", "nil|{tree/sub}"},
        {"async.AsyncListFiles(nil, 'tree/', '*.txt', 'recursive relative size')", "nil|{one.txt,sub/two.txt,size}"},
        {"async.AsyncListFiles(nil, 'tree', '*.none', 'attributes')", "nil|{}"},
        {"async.AsyncListFiles(nil, 'nowhere')", "Path Not Found"},
    });
}

TEST_F(luaAsyncFile, CopyCreateDeleteAndAttributes)
{
    // An empty result means that the call returned nothing, whereas "nil" means that one nil came
    // back, as for the timestamp call without a value. Creating made/deep also makes the folder
    // above it.
    RunCases({
        {"async.AsyncCopyFile(nil, 'ten.bin', 'copy.bin')", ""},
        {"async.AsyncFileToString(nil, 'copy.bin')", "nil|0123456789"},
        {"async.AsyncCopyFile(nil, 'ten.bin')", "bad params"},
        {"async.AsyncCreatePath(nil, 'made/deep')", ""},
        {"async.AsyncListFiles(nil, 'made', '*', 'folders')", "nil|{made/deep}"},
        {"async.AsyncFileDelete(nil, 'copy.bin')", ""},
        {"async.AsyncFileDelete(nil, 1)", "bad params"},
        {"async.AsyncCreatePath(nil, 'a', 'b')", "bad params"},
        {"async.AsyncSetFileAttribute(nil, 'ten.bin', 'size', 5)", "Set size not supported, yet"},
        {"async.AsyncSetFileAttribute(nil, 'ten.bin', 'timestamp')", "nil"},
        {"async.AsyncSetFileAttribute(nil, 'ten.bin')", "missing param"},
        {"async.AsyncGetFileAttribute(nil, 'missing.txt', 'size')", "File Not Found"},
        {"async.AsyncGetFileAttribute(nil, 'empty.txt', 'size')", "nil|0"},
        {"async.AsyncGetFileAttribute(nil, 'ten.bin', 'size')", "nil|10"},
    });
}

TEST_F(luaAsyncFile, PackAndUnpack)
{
    // The final true drops the folders, so a\b\c.txt is stored as c.txt; without it the unpacked
    // file keeps its path. Four backslashes here are two in the Lua source and one in the name.
    RunCases({
        {"async.AsyncPack(nil, 'flat.pak', {'a\\\\b\\\\c.txt', 'ten.bin'}, true)", ""},
        {"async.AsyncUnpack(nil, 'flat.pak', 'outflat')", "nil|{outflat/c.txt,outflat/ten.bin}"},
        {"async.AsyncFileToString(nil, 'outflat/c.txt')", "nil|C"},
        {"async.AsyncPack(nil, 'deep.pak', {'a/b/c.txt'})", ""},
        {"async.AsyncUnpack(nil, 'deep.pak', 'outdeep\\\\')", "nil|{outdeep/a/b/c.txt}"},
        {"async.AsyncFileToString(nil, 'outdeep/a/b/c.txt')", "nil|C"},
        {"async.AsyncPack(nil, 'bad.pak', {'missing.txt'})", "File Not Found"},
        {"async.AsyncPack(nil, 'bad.pak')", "bad params"},
        {"async.AsyncUnpack(nil)", "bad params"},
    });
}

// Writes a pack holding one file entry "E" under the given name, as an outsider could.
void WritePack(const std::string& strPack, const std::string& strEntry)
{
    TAV::RefPtr<TAV::IBlock> file, zipped;
    TAV::RefPtr<TAV::IPool> pool;
    TAV::RefPtr<TAV::IFileSystem> pack;
    ASSERT_EQ(TAV::FS::Open(file, strPack.c_str(), 0x3F), nullptr);
    ASSERT_EQ(TAV::CreateZlibBlock(zipped, file, 0x10000, 9), nullptr);
    ASSERT_EQ(TAV::CreateBlockPool(pool, zipped), nullptr);
    TAV::CreatePackFS(pack, pool);
    // Only '/' is looked for, so a name with backslashes goes in whole as one entry name. A slash
    // at position 0, as in "/abs.txt", has no folder before it to create.
    size_t uSlash = strEntry.rfind('/');
    if (uSlash != std::string::npos && uSlash != 0) {
        ASSERT_EQ(pack->CreateFolder(strEntry.substr(0, uSlash).c_str()), nullptr);
    }
    TAV::RefPtr<TAV::IBlock> b;
    ASSERT_EQ(pack->Open(b, strEntry.c_str(), 0x0E), nullptr);
    b->SetSize(1);
    b->Write(0, "E", 1);
    b = nullptr;
    pack->Flush();
}

TEST_F(luaAsyncFile, UnpackRefusesEntriesLeavingTheDestination)
{
    // A pack written by someone else may name entries that climb out of the destination or name
    // an absolute place. The pack keeps a leading '/' as its own root, so that entry stays inside.
    const struct {
        const char* szEntry;
        const char* szResult;
        const char* szMustNotExist;
    } cases[] = {
        {"../escaped.txt", "Invalid Parameter", "escaped.txt"},
        {"..\\escaped.txt", "Invalid Parameter", "escaped.txt"},
        {"sub/../../escaped.txt", "Invalid Parameter", "escaped.txt"},
        {"sub\\..\\..\\escaped.txt", "Invalid Parameter", "escaped.txt"},
        {"\\back.txt", "Invalid Parameter", "dest/back.txt"},
        {"C:/x.txt", "Invalid Parameter", "C:"},
        {"C:x.txt", "Invalid Parameter", "C:x.txt"},
        {"/abs.txt", "nil|{dest/abs.txt}", "abs.txt"},
    };
    int nPack = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szEntry);
        std::string strPack = "evil" + std::to_string(nPack++) + ".pak";
        WritePack(strPack, c.szEntry);
        EXPECT_EQ(Eval("async.AsyncUnpack(nil, '" + strPack + "', 'dest')"), c.szResult);
        EXPECT_FALSE(m_dir.Exists(c.szMustNotExist));
    }
}

// Symbolic links already inside the destination lead elsewhere: no entry is written through one.
TEST_F(luaAsyncFile, UnpackNeverWritesThroughALink)
{
    m_dir.WriteFile("outside/kept.txt", "kept");
    m_dir.WriteFile("dest/real/x.txt", "old");
    // The links sit at three spots: directly in dest, below a real folder, and as the file itself.
    // Checking only the first part of an entry's path would therefore not be enough.
    std::filesystem::create_directory_symlink(m_dir.Root() + "outside", m_dir.Root() + "dest/link");
    std::filesystem::create_directory_symlink(m_dir.Root() + "outside", m_dir.Root() + "dest/real/deep");
    std::filesystem::create_symlink(m_dir.Root() + "outside/kept.txt", m_dir.Root() + "dest/file.txt");
    // LINK is spelled differently from the link on disk and is refused all the same, so the
    // comparison must not depend on letter case. The last entry meets an ordinary file and
    // replaces it.
    const struct {
        const char* szEntry;
        const char* szResult;
    } cases[] = {
        {"link/x.txt", "Invalid Parameter"},
        {"LINK/x.txt", "Invalid Parameter"},
        {"real/deep/x.txt", "Invalid Parameter"},
        {"file.txt", "Invalid Parameter"},
        {"real/x.txt", "nil|{dest/real/x.txt}"},
    };
    int nPack = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szEntry);
        std::string strPack = "linked" + std::to_string(nPack++) + ".pak";
        WritePack(strPack, c.szEntry);
        EXPECT_EQ(Eval("async.AsyncUnpack(nil, '" + strPack + "', 'dest')"), c.szResult);
        EXPECT_FALSE(m_dir.Exists("outside/x.txt"));
        EXPECT_EQ(m_dir.ReadFile("outside/kept.txt"), "kept");
    }
    EXPECT_EQ(m_dir.ReadFile("dest/real/x.txt"), "E");
}

TEST_F(luaAsyncFile, FileHandles)
{
    Run("_, h = async.AsyncFileOpen(nil, 'ten.bin') _, w = async.AsyncFileOpen(nil, 'made/w.txt', 'w+', true)");
    // Operations without an offset go on from the handle's position; a write with an offset leaves
    // that position alone. Writing 'abc' and 'de' moves it to 5, 'X' at 0 gives "Xbcde", '!' is
    // appended at 5, and 'Y' then lands on that same position 5: "XbcdeY". Closing twice and
    // flushing a closed handle are no errors, while reading or writing one is.
    RunCases({
        {"type(h), type(w)", "userdata|userdata"},
        {"async.AsyncFileRead(nil, h, 4)", "nil|0123"},
        {"async.AsyncFileRead(nil, h, 100)", "nil|456789"},
        {"async.AsyncFileRead(nil, h, nil, nil, 'hash')", "nil|0|0"},
        {"async.AsyncFileRead(nil, h, 2, 1)", "nil|12"},
        {"async.AsyncFileRead(nil, h, -1)", "negative data size"},
        {"async.AsyncFileRead(nil, {})", "file expected"},
        {"async.AsyncFileRead(nil)", "file expected"},
        {"async.AsyncFileWrite(nil, w, 'abc')", ""},
        {"async.AsyncFileWrite(nil, w, {'d', 'e'}, nil, true)", ""},
        {"async.AsyncFileWrite(nil, w, 'X', 0)", ""},
        {"async.AsyncFileWrite(nil, w, '!', -1)", ""},
        {"async.AsyncFileWrite(nil, w, 'Y')", ""},
        {"async.AsyncFileWrite(nil, w)", "missing param"},
        {"async.AsyncFileWrite(nil, w, 5)", "string or string table expected"},
        {"async.AsyncFileFlush(nil, w)", ""},
        {"async.AsyncFileClose(nil, w)", ""},
        {"async.AsyncFileClose(nil, w)", ""},
        {"async.AsyncFileFlush(nil, w)", ""},
        {"async.AsyncFileWrite(nil, w, 'z')", "File Closed"},
        {"async.AsyncFileRead(nil, w)", "File Closed"},
        {"async.AsyncFileClose(nil)", "missing param"},
        {"async.AsyncFileClose(nil, 'w')", "file expected"},
        {"async.AsyncFileToString(nil, 'made/w.txt')", "nil|XbcdeY"},
        {"async.AsyncFileOpen(nil, 'missing.txt')", "File Not Found"},
        {"async.AsyncFileOpen(nil)", "missing param"},
        {"async.AsyncFileOpen(nil, {})", "filename expected"},
    });
}

// A handle's position is a 32-bit script number: past 2 GB a sequential read or write fails and
// leaves it, an append lands at the true end, and no operation wraps to the file's start.
TEST_F(luaAsyncFile, HandlePositionsStopAtTheirLargest)
{
    const std::string strBig = m_dir.Root() + "big.bin";
    {
        std::ofstream out(strBig, std::ios::binary);
        out.seekp(2147483640);
        out.write("MARKxyz!", 8);  // its last byte at 2^31 - 1
    }
    // Sixteen more bytes lie past 2^31, so the end of the file is not what stops the reads at the
    // limit.
    std::filesystem::resize_file(strBig, 2147483648ull + 16);  // sparse
    Run("_, h = async.AsyncFileOpen(nil, 'big.bin', 'r+')");
    lua_getglobal(L, "h");
    ASSERT_NE(LuaToFileHandle(L, -1), nullptr);
    LuaToFileHandle(L, -1)->m_nPosition = 2147483640;
    lua_pop(L, 1);
    // From 2147483640 the first read moves to 2147483644. Reading 100 would reach the file's end
    // at 2147483664, beyond the largest 32-bit value, so it fails and the position stays. Three
    // bytes then lead exactly to 2147483647, from where a sequential read of 0 bytes still works
    // but one of 1 byte does not. The byte at that offset can be read by naming the offset.
    // Opening for append fails because the end does not fit a position.
    RunCases({
        {"async.AsyncFileRead(nil, h, 4)", "nil|MARK"},
        {"async.AsyncFileRead(nil, h, 100)", "Invalid Parameter"},
        {"async.AsyncFileRead(nil, h, 3)", "nil|xyz"},
        {"async.AsyncFileRead(nil, h, 1)", "Invalid Parameter"},
        {"async.AsyncFileWrite(nil, h, 'w')", "Invalid Parameter"},
        {"async.AsyncFileRead(nil, h, 0)", "nil|"},
        {"async.AsyncFileRead(nil, h, 1, 2147483647)", "nil|!"},
        {"async.AsyncFileWrite(nil, h, '@', -1)", ""},
        {"async.AsyncFileClose(nil, h)", ""},
        {"async.AsyncFileOpen(nil, 'big.bin', 'a')", "Invalid Parameter"},
    });
    std::ifstream in(strBig, std::ios::binary);
    // The nonzero first byte keeps a failed read from passing as the zeros expected below.
    char acFirst[8] = {1}, cLast = 0;
    in.read(acFirst, 8);
    in.seekg(-1, std::ios::end);
    in.get(cLast);
    EXPECT_EQ(std::string(acFirst, 8), std::string(8, '\0'));
    EXPECT_EQ(cLast, '@');
    EXPECT_EQ(std::filesystem::file_size(strBig), 2147483648ull + 17);
}

TEST_F(luaAsyncFile, AHandleDroppedWhileItsReadIsPendingStaysValid)
{
    // Nothing in the script refers to the handle once h is nil, so the collection may take it
    // while the read is still pending; the operation itself must keep alive what it needs.
    Run("_, h = async.AsyncFileOpen(nil, 'ten.bin') _, id = async.AsyncFileRead(true, h, 3) h = nil "
        "collectgarbage('collect')");
    for (int i = 0; i < 2000 && Eval("calls") != "1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Run("collectgarbage('collect') AsyncOpsProcess()");
    }
    EXPECT_EQ(Eval("unpack(done[id], 1, done[id].n)"), "nil|012");
    Run("AsyncOpsProcess() collectgarbage('collect')");
}

TEST(luaAsyncFileLines, Split)
{
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    // A "\r\n" or "\n\r" pair is one break, but two equal characters are two, so "b\r\rc" has an
    // empty line in the middle. A break at the end closes the last line and adds none: "\n" is one
    // empty line, and empty data has no lines.
    const Case cases[] = {
        {"a\r\nb\n\nc\n", {"a", "b", "", "c"}},
        {"", {}},
        {"x", {"x"}},
        {"a\n\rb\r\rc", {"a", "b", "", "c"}},
        {"\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(SplitLines(c.data.data(), c.data.size()), c.lines);
    }
}
