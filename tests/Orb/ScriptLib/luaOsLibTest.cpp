// Tests of the script os library: dates, times, processes, the environment and file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ScriptFileState.h"

namespace {

// Runs the script os and io functions against real processes, the process environment and a
// temporary folder in which relative script paths resolve. Check compares the printed results of
// expressions, and Eval is used where a test needs the text itself or just the side effects. The
// later tests put links and a neighbouring folder around that root, then look at the disk directly
// to see what the scripts changed. They rely on Linux facilities such as /proc and renameat2.
class luaOsLib : public TEST::ScriptFileState {};

// The "!" formats ask for UTC, so their results do not depend on the time zone; os.time works in
// local time and is therefore compared with itself. 86400 + 3661 seconds is one day, one hour, one
// minute and one second after the epoch. A function called straight from pcall has no name to
// report, hence the '?' in its error.
TEST_F(luaOsLib, DatesAndTimes)
{
    Check({
        {"(function() local t = os.date('!*t', 0) return t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, t.yday, "
         "t.isdst end)()",
            "1970 1 1 0 0 0 5 1 false"},
        {"os.date('!%Y-%m-%d %H:%M:%S', 86400 + 3661)", "1970-01-02 01:01:01"},
        {"os.time({year = 2000, month = 1, day = 1, hour = 0}) == os.time({year = 2000, month = 1, day = 1, hour = 0, "
         "isdst = false})",
            "true"},
        {"pcall(os.time, {year = 2000, month = 1})", "false field `day' missing in date table"},
        {"pcall(os.time, 5)", "false bad argument #1 to '?' (table expected, got number)"},
        {"os.difftime(10, 4), os.difftime(7)", "6 7"},
        // Differences past the number range saturate (the double difference was converted out of range).
        {"os.difftime(2147483647, -2147483647 - 1), os.difftime(-2147483647 - 1, 2147483647), "
         "os.difftime(-5, 2147483647)",
            "2147483647 -2147483648 -2147483648"},
        {"pcall(os.date, string.rep('%Y', 100), 0)", "false `date' format too long"},
        {"os.clock() % 1000", "0"},
        {"pcall(os.tmpname)", "false `tmpname' not supported"},
    });
}

// With wait set, the call returns exit code, output, error output and process id; without it, code
// 0 and two empty strings come back at once, which print as the run of spaces.
TEST_F(luaOsLib, ExecutesProcesses)
{
    // 100000 bytes are more than a default Linux pipe holds (65536), so the output has to be read
    // while the child runs, or both sides would wait forever. Likewise cat ends when its input is
    // closed, not merely written. The option checks want real booleans: 0 is refused although Lua
    // counts it as true.
    Check({
        {"(function() local code, out, err, pid = os.exec{command = 'head -c 100000 /dev/zero | tr \"\\\\0\" x; "
         "echo e >&2; exit 3', wait = true} return code, #out, out:sub(1, 3), err, pid > 0 end)()",
            "3 100000 xxx e\n true"},
        {"(function() local code, out = os.exec{command = 'cat', stdin = 'fed in', wait = true} return code, out end)()",
            "0 fed in"},
        {"(function() local code, out, err, pid = os.exec('true') return code, out, err, pid > 0 end)()",
            "0   true"},
        {"pcall(os.exec, {command = 'x', stdin = {}})", "false 'stdin' should be a string"},
        {"pcall(os.exec, {command = 5})", "false 'command' string expected"},
        {"pcall(os.exec, {command = 'x', wait = 1})", "false 'wait' should be a boolean"},
        {"pcall(os.exec, {command = 'x', title = true})", "false 'title' should be a string"},
        {"pcall(os.exec, {command = 'x', hidden = 'y'})", "false 'hidden' should be a boolean"},
        {"pcall(os.exec, {command = 'x', minimized = 0})", "false 'minimized' should be a boolean"},
        {"pcall(os.exec, {})", "false no command to execute."},
        {"pcall(os.exec, true)", "false table or string expected."},
        {"os.execute('exit 4')", "4"},
    });
}

// A finished child keeps its /proc entry as a zombie until its parent waits for it, so a vanished
// entry shows the reaping. The loop gives that up to 500 sleeps of 10 ms, about five seconds.
TEST_F(luaOsLib, ChildrenNotWaitedForAreReaped)
{
    // The fourth result is the process id, whose printed form becomes part of the path.
    TEST::ScriptResult r = Eval("select(4, os.exec('true'))");
    const std::string sStat = "/proc/" + r.strValues + "/stat";
    // The reaper runs in the background: the entry goes once the child has been waited for.
    for (int i = 0; i < 500 && std::filesystem::exists(sStat); ++i)
        Eval("os.sleep(10)");
    EXPECT_FALSE(std::filesystem::exists(sStat));
}

// The search returns the list's length when the test's own process is not found, so a failure
// shows how many entries there were. Setting the locale to "C" first gives the later query, which
// passes nil and changes nothing, a known answer.
TEST_F(luaOsLib, ProcessListAndEnvironment)
{
    Check({
        {"(function() local t = os.enumprocesses() for _, n in ipairs(t) do if n:find('luaOsLib') or "
         "n:find('OrbTests') then return true end end return #t end)()",
            "true"},
        {"type(os.getenv('PATH')), os.getenv('NO_SUCH_VARIABLE_HOPEFULLY')", "string nil"},
        {"os.setlocale('C'), os.setlocale(nil, 'numeric'), os.setlocale('no-such-locale')", "C C nil"},
    });
}

// The rows depend on their order: b.txt comes from the copy, c.txt from renaming it, and the
// second removal fails because the first one succeeded. Within a row Lua evaluates from left to
// right, so the size is taken after the copy.
TEST_F(luaOsLib, FilesThroughTheGlobalFileSystem)
{
    m_folder.WriteFile("a.txt", "abc");
    Check({
        {"os.copy('a.txt', 'b.txt'), io.getsize('b.txt')", "true 3"},
        {"os.rename('b.txt', 'c.txt'), io.exists('b.txt'), io.exists('c.txt')", "true false true"},
        {"os.remove('c.txt'), io.exists('c.txt')", "true false"},
        {"os.remove('c.txt')", "nil File Not Found"},
        {"pcall(os.copy, 'a.txt')", "false bad argument #2 to '?' (string expected, got no value)"},
    });
}

TEST_F(luaOsLib, ChangesOutsideTheMountedRootsAreRefusedAndReadsAreNot)
{
    // A folder beside the root, reached with "..", by its absolute path or through symbolic links
    // inside the root: one to the folder, one to its file and one to a file not there yet.
    const std::filesystem::path root = std::filesystem::path(m_folder.Root()).parent_path();
    // The name extends the root's own name, as in "/tmp/r" and "/tmp/r-victim", so a plain prefix
    // comparison that ignores the separator would take this folder for part of the root.
    const std::string sVictim = root.string() + "-victim";
    const std::string sUp = "../" + root.filename().string() + "-victim";
    std::filesystem::create_directories(sVictim);
    {
        // The stream is a temporary, so the text is flushed and the file closed at the end of the
        // statement, before a script reads it.
        std::ofstream(sVictim + "/f.txt") << "keep";
    }
    m_folder.WriteFile("a.txt", "abc");
    std::filesystem::create_directory_symlink(sVictim, m_folder.Root() + "out");
    std::filesystem::create_symlink(sVictim + "/f.txt", m_folder.Root() + "outfile.txt");
    // Creating a link does not need its target. Opening this one for writing would create made.txt
    // outside the root, which the directory listing at the end would show.
    std::filesystem::create_symlink(sVictim + "/made.txt", m_folder.Root() + "dangling.txt");
    const std::string sRefused = "nil Invalid Parameter";
    // The upper-case OUT covers a link reached through another spelling of its name, and
    // out/deeper/made a path whose parent does not exist yet either.
    const std::string aScripts[] = {
        "os.remove('" + sUp + "/f.txt')",
        "os.remove('" + sVictim + "/f.txt')",
        "os.rename('" + sUp + "/f.txt', 'in.txt')",
        "os.rename('a.txt', '" + sUp + "/moved.txt')",
        "os.copy('a.txt', '" + sUp + "/copy.txt')",
        "io.open('" + sUp + "/new.txt', 'w')",
        "io.open('" + sUp + "/f.txt', 'a')",
        "io.open('" + sUp + "/f.txt', 'r+')",
        "io.createpath('" + sUp + "/made')",
        "os.remove('out/f.txt')",
        "os.remove('OUT/f.txt')",
        "os.rename('out/f.txt', 'in.txt')",
        "os.rename('a.txt', 'out/moved.txt')",
        "os.copy('a.txt', 'out/copy.txt')",
        "os.copy('a.txt', 'outfile.txt')",
        "io.open('out/new.txt', 'w')",
        "io.open('out/f.txt', 'a')",
        "io.open('outfile.txt', 'w')",
        "io.open('dangling.txt', 'w')",
        "io.createpath('out/made')",
        "io.createpath('out/deeper/made')",
    };
    for (const std::string& sScript : aScripts) {
        SCOPED_TRACE(sScript);
        // Just the start is compared, which leaves room for further return values after the
        // message.
        EXPECT_EQ(Eval(sScript).strValues.substr(0, sRefused.size()), sRefused);
    }
    // Reading is left as it was, and a link that stays inside the root is written through.
    m_folder.WriteFile("sub/b.txt", "b");
    std::filesystem::create_directory_symlink(m_folder.Root() + "sub", m_folder.Root() + "inner");
    // The c_str() pointer stays valid because its temporary string lives until the end of this
    // whole statement, past the call to Check.
    Check({
        {("io.open('" + sUp + "/f.txt', 'r'):read('*a')").c_str(), "keep"},
        {"io.open('out/f.txt', 'r'):read('*a'), io.open('outfile.txt'):read('*a')", "keep keep"},
        {"io.open('inner/new.txt', 'w') ~= nil, os.copy('a.txt', 'inner/c.txt'), os.remove('inner/b.txt')",
            "true true true"},
    });
    EXPECT_EQ(m_folder.ReadFile("sub/c.txt"), "abc");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(sVictim))
        left.push_back(entry.path().filename().string());
    // A single listing covers the refused copies, moves, opens and created paths together: one
    // stray entry fails it.
    EXPECT_EQ(left, std::vector<std::string>{"f.txt"});
    EXPECT_EQ(m_folder.ReadFile("out/f.txt"), "keep");
    EXPECT_TRUE(m_folder.Exists("a.txt"));
    // This folder lies beside the temporary root, so it is removed by hand. The expectations above
    // do not end the test on failure, so this line is still reached.
    std::filesystem::remove_all(sVictim);
}

// Another process swaps a folder beneath the root and a link to a folder outside, as fast as it
// can, while a script writes, copies, moves and removes in that folder: each change reaches the
// folder it was checked in or fails, and nothing outside is created, changed or removed.
TEST_F(luaOsLib, ChangesStayInsideWhileAFolderAndALinkAreSwapped)
{
    TEST::TempFolder outside;
    outside.WriteFile("keep.txt", "keep");
    // The name matches d/r.txt on purpose: a removal or a truncating open that followed the link
    // would hit this file and show in the final checks.
    outside.WriteFile("r.txt", "keep");
    m_folder.WriteFile("a.txt", "abc");
    m_folder.WriteFile("d/r.txt", "r");
    std::filesystem::create_directory_symlink(outside.Root(), m_folder.Root() + "x");
    const std::string sD = m_folder.Root() + "d", sX = m_folder.Root() + "x";
    std::atomic<bool> bStop{false};
    std::atomic<int> nSwaps{0};
    std::thread swapper([&] {
        while (!bStop.load()) {
            // RENAME_EXCHANGE swaps both names in one atomic step, so d exists at each moment, as
            // a folder or as a link. Two plain renames would leave gaps in which the scripts fail
            // for lack of a folder.
            if (renameat2(AT_FDCWD, sD.c_str(), AT_FDCWD, sX.c_str(), RENAME_EXCHANGE) != 0)
                break;
            ++nSwaps;
        }
    });
    // The round ends by creating d/r.txt again, so that a later round has something to remove.
    const char* const szRound =
        "local f = io.open('d/w.txt', 'w') if f then f:write('x') f:close() end "
        "os.copy('a.txt', 'd/c.txt') os.rename('d/c.txt', 'd/m.txt') os.remove('d/m.txt') "
        "os.remove('d/r.txt') io.open('d/r.txt', 'w') os.remove('d/w.txt')";
    const auto start = std::chrono::steady_clock::now();
    // Single steps may fail when a swap lands between them, so pcall absorbs errors and the next
    // round goes on. The time limit bounds a slow machine.
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++i)
        Eval(std::string("pcall(function() ") + szRound + " end)");
    // The flag has to be set before the join, since the thread otherwise loops for as long as its
    // swaps succeed.
    bStop = true;
    swapper.join();
    // Without this, a file system that refuses the exchange would let the test pass with no race
    // at all.
    EXPECT_GT(nSwaps.load(), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside.Root()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "r.txt"}));
    EXPECT_EQ(outside.ReadFile("keep.txt"), "keep");
    EXPECT_EQ(outside.ReadFile("r.txt"), "keep");
}

}  // namespace
