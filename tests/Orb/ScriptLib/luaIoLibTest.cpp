// Tests of the script io library: line, byte and number reading, writing, seeking, the default files and the file queries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Orb/Script/luaAsyncOp.h"
#include "Orb/ScriptLib/luaIoLib.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/CodecTestData.h"
#include "support/ScriptFileState.h"

namespace {

using TEST::ScriptFileState;

// These tests check the script io functions in two ways. The line reader is driven directly on
// memory blocks and compared with ReferenceLines, a plain rescan that keeps nothing between lines.
// The other tests run Lua snippets on files in a temporary folder and compare the printed results,
// where nil, empty text and error messages each have their own expected form. Many rows wrap their
// steps in a function called on the spot, so that several calls share one handle and its position.
class luaIoLib : public ScriptFileState {};

// The line rule re-applied from scratch for every line: a fresh chunk of up to 32767 bytes from
// the position, the first terminator kind present anywhere in it wins.
std::vector<std::string> ReferenceLines(const std::string& sData)
{
    // The order is the rule: a pair found anywhere in the chunk beats a single character that
    // comes earlier. In "x\ny\r\nz" the pair "\r\n" wins, so the first line is "x\ny" with its
    // "\n" kept.
    static const char* const s_terms[] = {"\r\n", "\n\r", "\n", "\r"};
    std::vector<std::string> lines;
    size_t uPos = 0;
    while (uPos < sData.size()) {
        std::string sLine;
        bool bDone = false;
        while (!bDone && uPos < sData.size()) {
            // The kind is chosen anew for each chunk, so a pair cut by the chunk's end is not seen
            // as a pair. With 32766 q's and "\r\nz", the first chunk ends in a lone "\r", which
            // closes the line; the "\n" left over then gives an empty line before "z".
            std::string sChunk = sData.substr(uPos, 32767);
            bDone = true;
            size_t uHit = std::string::npos;
            size_t uLen = 0;
            for (const char* szTerm : s_terms) {
                uHit = sChunk.find(szTerm);
                if (uHit != std::string::npos) {
                    uLen = std::strlen(szTerm);
                    break;
                }
            }
            if (uHit != std::string::npos) {
                sLine += sChunk.substr(0, uHit);
                uPos += uHit + uLen;
            } else {
                sLine += sChunk;
                uPos += sChunk.size();
                // A full chunk without a terminator means that the line goes on in the next chunk,
                // while a short one means the data has ended. For 40000 x's the first pass takes
                // 32767 and the second the other 7233, which makes one line.
                bDone = sChunk.size() < 32767;
            }
        }
        lines.push_back(sLine);
    }
    return lines;
}

std::vector<std::string> ReaderLines(const std::string& sData)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    EXPECT_EQ(pBlock->SetSize(uint32_t(sData.size())), nullptr);
    // Empty data skips the write and should produce no lines at all, as ReferenceLines does.
    if (!sData.empty()) {
        EXPECT_EQ(pBlock->Write(0, sData.data(), uint32_t(sData.size())), nullptr);
    }
    // One reader serves the whole text, so bytes it keeps from one call are in play for the next;
    // a new reader per line would not exercise that.
    ORB::LuaLineReader reader;
    std::vector<std::string> lines;
    uint32_t uPos = 0;
    std::string sLine;
    // ReadLine moves uPos past the line and its terminator, and returns false once nothing is
    // left.
    while (reader.ReadLine(pBlock.Get(), uPos, sLine))
        lines.push_back(sLine);
    return lines;
}

// Short lines over several read-ahead spans, one with a line of its own kind near every span's end.
std::string ManyShortLines()
{
    std::string s;
    for (int i = 0; i < 30000; ++i)
        s += "line " + std::to_string(i) + (i % 6553 == 6552 ? "\r\n" : "\n");
    return s;
}

TEST(luaIoLibLines, KeptChunkGivesTheSameLinesAsRescanning)
{
    const std::string sLong(40000, 'x');
    // The lengths sit around the chunk size of 32767: a pair split across its end, a terminator
    // just after a full chunk, and lines that need two chunks. Shorter texts mix the terminator
    // kinds or have no terminator at the end.
    const std::string sFixed[] = {
        "a\r\nb\r\n", "a\nb", "x\ny\r\nz", "\n\n", "a\n\rb", "a\rb\r", "", "only",
        sLong, sLong + "\r\ny", std::string(32766, 'q') + "\r\nz", "a\nb" + std::string(33000, 'c') + "\r\nd",
        std::string(32767, 'k') + "\n", "a\r" + std::string(40000, 'b') + "\n\rc", ManyShortLines(),
    };
    for (const std::string& s : sFixed) {
        // Only the first 20 characters go into the trace, as some texts have tens of thousands.
        SCOPED_TRACE(s.substr(0, 20));
        EXPECT_EQ(ReaderLines(s), ReferenceLines(s));
    }
    // Random texts over a small alphabet rich in terminators, with lines around the chunk size.
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    for (int nCase = 0; nCase < 40; ++nCase) {
        std::string s;
        // About two texts in three are shorter than 200 characters; the others have 30000 to
        // 69999, enough to cross a chunk's end. The fixed seed repeats the same texts on each run.
        size_t uLen = random() % 3 ? random() % 200 : 30000 + random() % 40000;
        // One character in nWeight, on average, is a terminator: a weight of 1 gives nothing but
        // terminators, and 50 gives long stretches of plain letters.
        int nWeight = int(random() % 50) + 1;
        for (size_t i = 0; i < uLen; ++i)
            s += random() % nWeight == 0 ? alphabet[2 + random() % 2] : alphabet[random() % 2];
        SCOPED_TRACE(nCase);
        EXPECT_EQ(ReaderLines(s), ReferenceLines(s));
    }
}

TEST_F(luaIoLib, ReadsLinesWithTheFirstTerminatorKindOfTheChunk)
{
    m_folder.WriteFile("crlf.txt", "a\r\nb\r\n");
    m_folder.WriteFile("mixed.txt", "x\ny\r\nz");
    m_folder.WriteFile("empty.txt", "");
    // At the end of a file read() gives nil but read('*a') gives empty text, hence the two spaces
    // in "nil  nil". The iterator of io.lines closes its file when the lines run out, so a further
    // call fails, while f:lines() leaves the handle open.
    Check({
        {"(function() local t = {} for l in io.lines('crlf.txt') do t[#t + 1] = l end return #t, t[1], t[2] end)()",
            "2 a b"},
        {"(function() local f = io.open('crlf.txt') return f:read(), f:read('*l'), f:read() end)()", "a b nil"},
        {"(function() local f = io.open('mixed.txt') return f:read('*l', '*l', '*l') end)()", "x\ny z nil"},
        {"(function() local f = io.open('empty.txt') return f:read(), f:read('*a'), f:read(0) end)()", "nil  nil"},
        {"(function() local f = io.open('mixed.txt') local it = f:lines() it() return it(), it(), io.type(f) end)()",
            "z nil file"},
        {"(function() local it = io.lines('crlf.txt') it() it() it() return pcall(it) end)()",
            "false file is already closed"},
        // read() calls share kept bytes: switching files and writing in between must not show stale lines.
        {"(function() local f, g = io.open('crlf.txt'), io.open('mixed.txt') return f:read(), g:read(), f:read(), "
         "g:read() end)()",
            "a x\ny b z"},
        {"(function() local f = io.open('crlf.txt', 'r+') local a = f:read() f:seek('set', 3) f:write('c') "
         "f:seek('set', 0) return a, f:read(), f:read() end)()",
            "a a c"},
        {"(function() local f = io.open('crlf.txt', 'r+') f:write('b') f:seek('set', 0) return f:read() end)()", "b"},
    });
}

// A write made through the asynchronous file functions leaves the file's size alone here, yet the
// next line read must show it.
TEST_F(luaIoLib, KeptLinesSeeWritesOfTheAsynchronousFileFunctions)
{
    // Each line takes 5 bytes with its terminator, so the offsets 5 and 10 below hit the starts of
    // the second and third lines, and the new texts have the same length as the old.
    m_folder.WriteFile("s.txt", "aaaa\nbbbb\ncccc\n");
    ORB::OpenAsyncLib(L);
    // Drops whatever the opener left on the stack before the expressions run.
    lua_settop(L, 0);
    Check({
        {"(function() local f = io.open('s.txt') local a = f:read() async.AsyncStringToFile(nil, 's.txt', 'BBBB', 5) "
         "return a, f:read(), f:read(), f:read() end)()",
            "aaaa BBBB cccc nil"},
        {"(function() local it = io.lines('s.txt') local a = it() async.AsyncStringToFile(nil, 's.txt', 'CCCC', 10) "
         "return a, it(), it() end)()",
            "aaaa BBBB CCCC"},
    });
}

TEST_F(luaIoLib, ReadsNumbersAndCounts)
{
    m_folder.WriteFile("n.txt", "123abc");
    m_folder.WriteFile("neg.txt", "-5 -7");
    m_folder.WriteFile("ten.txt", "0123456789");
    // A failed '*n' consumes nothing, so the "a" can still be read. Reading stops at the first
    // format that fails: with 4, '*n', 100 and 5, the 100 finds no data and the last format gives
    // no result. The loop over "-5 -7" is capped at 5 rounds so that a number read that never
    // fails cannot hang the test. read(0) tells whether data remains: empty text if so, nil at the
    // end.
    Check({
        {"(function() local f = io.open('n.txt') return f:read('*n'), f:read(1) end)()", "123 a"},
        {"(function() local f = io.open('n.txt') f:read(3) return f:read('*n'), f:read(1) end)()", "nil a"},
        {"(function() local f = io.open('neg.txt') local t = {} for i = 1, 5 do local n = f:read('*n') if not n then "
         "break end t[#t + 1] = n end return #t, t[1], t[2] end)()",
            "2 -5 -7"},
        {"(function() local f = io.open('ten.txt') return f:read(4, '*n', 100, 5) end)()", "0123 456789 nil"},
        {"(function() local f = io.open('ten.txt') return f:read(0), f:read('*a'), f:read('*a'), f:read(5), f:read(0) end)()",
            " 0123456789  nil nil"},
        {"pcall(function() io.open('ten.txt'):read('*w') end)", "false eval:1: obsolete option `*w' to `read'"},
        {"pcall(function() io.open('ten.txt'):read('*x') end)", "false eval:1: bad argument #1 to 'read' (invalid format)"},
    });
}

TEST_F(luaIoLib, SeeksAndWritesWithinScriptNumbers)
{
    m_folder.WriteFile("ten.bin", "0123456789");
    // The claimed size 0x90000000 is 2415919104, above 2147483647, the highest position these
    // tests let a script reach.
    const std::vector<uint8_t> sparse = TEST::ClaimingLZSSStream(0x90000000u, 16u << 20, 0);
    m_folder.WriteFile("sparse.bin", std::string(sparse.begin(), sparse.end()));
    // A refused seek or write leaves the position where it was: from 3, a step of -4 would give
    // -1, so the file stays at 3. The second row writes three bytes at 8 and grows the file from
    // 10 to 11, a size the last row and the check after the table rely on.
    Check({
        {"(function() local f = io.open('ten.bin', 'r+') return f:seek('end', -2), f:seek('set'), f:seek() end)()",
            "8 0 0"},
        {"(function() local f = io.open('ten.bin', 'r+') f:seek('end', -2) local ok = f:write('abc') "
         "return ok, f:seek('end'), f:read('*a'), f:read(5) end)()",
            "true 11  nil"},
        {"(function() local f = io.open('ten.bin', 'r+') f:seek('set', 3) local p, e = f:seek('cur', -4) "
         "return p, e, f:seek() end)()",
            "nil Invalid Parameter 3"},
        {"(function() local f = io.open('ten.bin', 'r+') f:seek('set', 2147483647) f:seek('cur', 2147483647) "
         "local p, e = f:seek('cur', 2) return p, e, f:seek() end)()",
            "nil Invalid Parameter 2147483647"},
        {"(function() local f = io.open('ten.bin', 'r+') f:seek('set', 2147483647) f:seek('cur', 2147483647) "
         "local ok, e = f:write('abc') return ok, e, f:seek(), io.getsize('ten.bin') end)()",
            "nil Invalid Parameter 2147483647 11"},
    });
    EXPECT_EQ(m_folder.ReadFile("ten.bin"), "01234567abc");
    // A compressed file of pages never written, 2.25 GB long: its end is no script number.
    TAV::RegisterPageCodecs();
    Check({
        {"(function() local f = io.open('sparse.bin') local p, e = f:seek('end') return p, e, f:seek() end)()",
            "nil Invalid Parameter 0"},
    });
    // Undoes the codec registration, which is global and would otherwise outlast this test.
    TAV::FS::ClearCodecs();
}

TEST_F(luaIoLib, WritesNumbersTextsAndTables)
{
    // Inside a table only numbers and strings are written, so {1, 'x', {}, true, 3} adds "1x3";
    // the same true passed as a direct argument raises an error. The second row appends to the
    // file that the first one made.
    Check({
        {"(function() local f = io.open('w.txt', 'w') local ok = f:write(12, 'ab', {1, 'x', {}, true, 3}) f:close() "
         "return ok end)()",
            "true"},
        {"(function() local f = io.open('w.txt', 'a') f:write('!') f:close() return io.open('w.txt'):read('*a') end)()",
            "12ab1x3!"},
        {"pcall(function() io.open('w.txt', 'w'):write(true) end)",
            "false eval:1: bad argument #1 to 'write' (string expected, got boolean)"},
    });
}

TEST_F(luaIoLib, HandlesReportTheirStateAndRefuseMisuse)
{
    m_folder.WriteFile("f.txt", "x");
    // Functions that pcall calls directly have no script line as their caller, so their messages
    // lack "eval:1:" and show '?' for the name. Opening a missing file returns nil and a text, but
    // does not raise an error.
    Check({
        {"io.open('missing.txt')", "nil File Not Found"},
        {"io.type(io.open('missing.txt')), io.type(io.open('f.txt')), io.type(5)", "nil file nil"},
        {"(function() local f = io.open('f.txt') f:close() return io.type(f), tostring(f) end)()", "closed file FILE: closed"},
        {"tostring(io.open('f.txt'))", "FILE: open"},
        {"pcall(function() local f = io.open('f.txt') f:close() f:read() end)",
            "false eval:1: calling 'read' on bad self (attempt to use a closed file)"},
        {"pcall(io.open('f.txt').read, 5)", "false bad argument #1 to '?' (bad file)"},
        {"pcall(io.popen, 'ls')", "false `popen' not supported"},
        {"pcall(io.tmpfile)", "false `tmpfile' not supported"},
        {"pcall(io.read)", "false bad argument #1 to '?' (bad file)"},
    });
}

TEST_F(luaIoLib, DefaultInputAndOutput)
{
    m_folder.WriteFile("in.txt", "one\ntwo\n");
    // io.input both sets the default file and returns it, and the following reads continue from
    // its position. io.close() without arguments closes the default output, after which its text
    // is read back. A missing file raises an error here, unlike with io.open.
    Check({
        {"io.type(io.input('in.txt')), io.read(), io.read('*l')", "file one two"},
        {"(function() io.output('out.txt') io.write('a', 1) io.close() return io.open('out.txt'):read('*a') end)()",
            "a1"},
        {"pcall(io.input, 'missing.txt')", "false bad argument #1 to '?' (missing.txt: File Not Found)"},
        {"pcall(io.lines, 'missing.txt')", "false bad argument #1 to '?' (File Not Found)"},
    });
}

TEST_F(luaIoLib, FileQueries)
{
    m_folder.WriteFile("d/a.lua", "1");
    m_folder.WriteFile("d/b.txt", "22");
    m_folder.WriteFile("d/sub/c.lua", "333");
    // Names are sorted before the comparison wherever several are expected, so the test does not
    // depend on the order of the listing. Without a third argument the search goes into
    // subfolders, while 'files' and 'folders' keep to the folder itself. A folder that does not
    // exist gives an empty table; a wrong argument gives nil and a report.
    Check({
        {"(function() local t = io.listfiles('d', '*.lua') table.sort(t) return #t, t[1], t[2] end)()",
            "2 d/a.lua d/sub/c.lua"},
        {"(function() local t = io.listfiles('d', '*', 'folders') return #t, t[1] end)()", "1 d/sub"},
        {"(function() local t = io.listfiles('d', '*', 'files') table.sort(t) return #t, t[1], t[2] end)()",
            "2 d/a.lua d/b.txt"},
        {"#io.listfiles('nothing')", "0"},
        {"io.listfiles(5)", "nil", "ORB::io_listfiles: "},
        {"io.exists('d/b.txt'), io.exists('d/x'), io.getsize('d/sub/c.lua')", "true false 3"},
        {"io.createpath('e/f'), io.exists('e/f')", "true true"},
        {"type(io.getmetadata('d/a.lua', 'modification_time')), io.getmetadata('d/a.lua', 'other')", "number nil"},
        {"io.getmetadata('d/a.lua')", "nil", "ORB::io_getmetadata: "},
        {"io.getmetadata('d/none.lua', 'creation_time')", "nil File Not Found"},
    });
    // This stands outside the table because the expected text contains the temporary root, known
    // only at run time.
    EXPECT_EQ(Eval("io.getmetadata('d/a.lua', 'os_path')").strValues, m_folder.Root() + "d/a.lua");
}

TEST_F(luaIoLib, TemporaryFileNamesAreMadeEmpty)
{
    const std::string sFolder = m_folder.Root() + "tmp";
    std::filesystem::create_directory(sFolder);
    // Clears the stack so that the function and its two arguments are all the call below works
    // with.
    lua_settop(L, 0);
    lua_getglobal(L, "io");
    lua_getfield(L, -1, "gettmpfilename");
    lua_pushstring(L, sFolder.c_str());
    lua_pushstring(L, "pre");
    // On failure the top of the stack would hold an error message in place of a name, so the test
    // has to stop here.
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0);
    const std::string sName = lua_tostring(L, -1);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(sName.rfind(sFolder + "/pre", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(sName));
    EXPECT_EQ(std::filesystem::file_size(sName), 0u);
}

TEST_F(luaIoLib, HandlesAreNotPersisted)
{
    m_folder.WriteFile("f.txt", "x");
    // Counting with select tells no result at all from a single nil, which would count as 1.
    Check({{"select('#', getmetatable(io.open('f.txt')).__persist())", "0"}});
}

}  // namespace
