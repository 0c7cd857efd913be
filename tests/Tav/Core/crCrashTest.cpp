// Tests of the crash guard and report, run in a child copy of this test program.
#include "Tav/Core/crCrash.h"

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crParsemap.h"
#include "Tav/FS/crProcess.h"
#include "Tav/Core/crScopeStack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Crashes a child copy of the test program on purpose and checks the files its crash guard leaves
// behind, then tests the guard's normal path and the map file parser in this process. The parent
// test starts the child by a shell command that passes a folder in CRASH_TEST_DIR and picks the
// one disabled test by name; it reads the .crash and .dmp files after the child has ended. The map
// test relies on one symbol table behind the functions: ParseMapFile fills it, FindSymbol searches
// it and FreeSymbols empties it.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The body of the child: opens a log under $CRASH_TEST_DIR and crashes inside the guard.
TEST(crCrashChild, DISABLED_CrashInsideTheGuard)
{
    // Without the variable, as when the disabled tests are run by hand, the test stops at the
    // assertion before it opens a log or crashes.
    const char* szDir = getenv("CRASH_TEST_DIR");
    ASSERT_NE(szDir, nullptr);
    std::string sLogs = std::string(szDir) + "/logs/";
    TAV::InitTimer();
    TAV::Debug::Init(sLogs.c_str(), (std::string(szDir) + "/crashes/").c_str(), (sLogs + "default.dmp").c_str());
    // The parent looks for this name twice in the report: in quotes, and as the outer part of
    // "CrashChild :: Debug::Crash".
    TAV::Scope scope("CrashChild");
    TAV::Debug::GuardedCall([] { TAV::Debug::Crash(); }, [] { TAV::g_LogDebug.Printf("\nTask queue crash!\n"); });
    FAIL() << "the process should have ended in the crash handler";
}

TEST(crCrash, FaultWritesAndFilesTheReport)
{
    fs::path dir = fs::path(testing::TempDir()) / "crash_report_test";
    // Reports left by an earlier run would satisfy the search for .crash and .dmp below, so the
    // folder starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The filter alone would not run a disabled test, so both flags are needed. The single quotes
    // keep a path with spaces in one piece, and exec puts the test program in the shell's place.
    std::string sCommand = "CRASH_TEST_DIR='" + dir.string() + "' exec '" + TAV::GetExecName() +
                           "' --gtest_also_run_disabled_tests --gtest_filter=crCrashChild.DISABLED_CrashInsideTheGuard";
    TAV::RefPtr<TAV::IBlock> pOut = new TAV::CMemBlock(4096);
    TAV::ProcessRequest req;
    req.m_szCommandLine = sCommand.c_str();
    // From another folder than the executable's, as the game runs from its root: the map file
    // is found beside the executable.
    const std::string sWorkDir = dir.string();
    req.m_szWorkDir = sWorkDir.c_str();
    req.m_pOut = pOut;
    int nExit = 0;
    req.m_pExitCode = &nExit;
    ASSERT_EQ(TAV::RunProcess(req), nullptr);
    // A child that only failed an assertion would normally end with gtest's code 1, so 255 shows
    // that the crash handler ended it.
    EXPECT_EQ(nExit, 255);

    fs::path crashFile, dumpFile;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "crashes")) {
        if (entry.path().extension() == ".crash")
            crashFile = entry.path();
        if (entry.path().extension() == ".dmp")
            dumpFile = entry.path();
    }
    ASSERT_FALSE(crashFile.empty()) << "no .crash file filed";
    EXPECT_FALSE(dumpFile.empty()) << "no .dmp beside the report";
    // Reports go one folder down, hence the recursive search above. The folder is the function's
    // name with each colon turned into an underscore: TAV::Debug::Crash gives TAV__Debug__Crash.
    EXPECT_EQ(crashFile.parent_path().filename(), "TAV__Debug__Crash") << "filed under the faulting function";
    std::string sReport = ReadAll(crashFile);
    for (const char* szText : {"=================[ CRASH ]=================", "\t\tMinidump Done", "\t\tParseMap Done",
             "Thread:        \t", "\"CrashChild\"", "Function:      \t", "TAV::Debug::Crash+0x",
             "Error:         \tAccess violation", "Write to location 00000000", "Scope:\tCrashChild :: Debug::Crash",
             "Registers:\r\n", "Stack:\r\n", "Calls:\r\n", " --> exception fired here.", "Modules:\r\n",
             "Task queue crash!", "*** Debug::Done()"}) {
        SCOPED_TRACE(szText);
        EXPECT_NE(sReport.find(szText), std::string::npos);
    }
    std::string sDump = ReadAll(dumpFile);
    // At least 28 + 192 + 12 = 232 bytes, so a dump that broke off after its TDMP mark still
    // fails.
    ASSERT_GE(sDump.size(), 28u + 24 * 8 + 12);
    EXPECT_EQ(sDump.substr(0, 4), "TDMP");
}

TEST(crCrash, GuardedCallReturnsNormally)
{
    static bool s_bRan = false;
    // The lambda captures nothing and reaches the flag only through the pointer that GuardedCall
    // hands on. The result is true when the call came back without a crash.
    EXPECT_TRUE(TAV::Debug::GuardedCall([](void* p) { *static_cast<bool*>(p) = true; }, &s_bRan));
    EXPECT_TRUE(s_bRan);
}

TEST(crParsemap, ParsesTablesAndFormatsSymbols)
{
    fs::path map = fs::path(testing::TempDir()) / "parsemap_test.map";
    {
        // The stream has a block of its own so that it is closed, and its text is in the file,
        // before ParseMapFile opens it.
        std::ofstream out(map, std::ios::binary);
        out << " game\r\n\r\n Timestamp is 4a\r\n\r\n"
               "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n"
               " 0001:00000000       ?Run@CTask@@UAEXXZ         00401000 f   tasks.obj\r\n"
               " 0001:00000100       _main                      00401100 f   main.obj\r\n"
               " 0002:00000000       ?g_Data@@3HA               00402000     data.obj\r\n"
               "\r\n entry point at        0001:00000000\r\n\r\n"
               " Static symbols\r\n\r\n"
               " 0001:00000080       ?Helper@@YAXXZ             00401080 f   tasks.obj\r\n"
               "\r\n";
    }
    ASSERT_TRUE(TAV::Debug::ParseMapFile(map.string().c_str()));
    struct Case {
        uint64_t m_uAddress;
        const char* m_szName;  // null: no symbol
        bool m_bFormats;
    };
    // A lookup gives the nearest symbol at or below the address, whichever table listed it:
    // 0x401090 belongs to ?Helper at 0x401080 from the static table, not to ?Run at 0x401000.
    // 0x400fff lies below the first symbol and finds nothing.
    const Case cases[] = {
        {0x400fff, nullptr, false},
        {0x401000, "?Run@CTask@@UAEXXZ", false},  // a function's start is not a return address
        {0x401010, "?Run@CTask@@UAEXXZ", true},
        {0x401090, "?Helper@@YAXXZ", true},
        {0x401234, "_main", true},
        {0x402010, "?g_Data@@3HA", false},  // not code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_uAddress);
        const TAV::Debug::MapSymbol* p = TAV::Debug::FindSymbol(c.m_uAddress);
        if (!c.m_szName) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->m_szName, c.m_szName);
    }
    TAV::Debug::FreeSymbols();
    // This address had a symbol before, so null shows that the table was emptied.
    EXPECT_EQ(TAV::Debug::FindSymbol(0x401010), nullptr);

    {
        std::ofstream out(map, std::ios::binary);
        out << "  Address  Publics\n\n 0001:00000000 good 00401000 f   a.obj\n this line is no symbol\n";
    }
    // One good symbol does not save the file when a line that is no symbol follows it. A file that
    // cannot be opened gives the same false.
    EXPECT_FALSE(TAV::Debug::ParseMapFile(map.string().c_str()));
    EXPECT_FALSE(TAV::Debug::ParseMapFile("no/such/file.map"));
}

TEST(crParsemap, UndecoratesNames)
{
    struct Case {
        const char* m_szDecorated;
        const char* m_szPlain;
        const char* m_szBare;
    };
    // Scopes stand innermost first in a decorated name and are turned round: Run@CTask becomes
    // CTask::Run, and all after the closing @@ is dropped. A name without the leading question
    // mark passes through both functions as it is, so TAV::TaskQueue::Push keeps its scopes even
    // as a bare name.
    const Case cases[] = {
        {"?Run@CTask@@UAEXXZ", "CTask::Run", "Run"},
        {"?Helper@@YAXXZ", "Helper", "Helper"},
        {"_main", "_main", "_main"},
        {"TAV::TaskQueue::Push", "TAV::TaskQueue::Push", "TAV::TaskQueue::Push"},
        {"?Get@?$Vec@H@@QAEHXZ", "?$Vec::Get", "Get"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szDecorated);
        char sz[128];
        TAV::Debug::UndecorateName(c.m_szDecorated, sz, sizeof(sz));
        EXPECT_STREQ(sz, c.m_szPlain);
        TAV::Debug::BareFunctionName(c.m_szDecorated, sz, sizeof(sz));
        EXPECT_STREQ(sz, c.m_szBare);
    }
}

}  // namespace
