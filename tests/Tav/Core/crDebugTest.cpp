// Tests of the run log, its name and rotation, log categories, the error dialog and hex dumps.
#include "Tav/Core/crDebug.h"

#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/PlatformSignals.h"
#include "Platform/PlatformDialog.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crScopeStack.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/TempFolder.h"

using namespace TAV;
namespace fs = std::filesystem;

namespace {
// Tests the run log by writing real files and reading them back, and with it the error dialog, the
// pure call handler, the native path lookup and the hex dump. Tests of log content go through
// LogAndClose: Init opens a log, the callback writes to it, Done closes it, and only then is the
// text read. The log adds time and thread notes that start with 19 tabs and can fall between other
// lines, so content is compared without them. The log, the global file system and the dialog
// settings are shared by the whole process, so a test that changes them has to put them back.
const std::string kTabs19(19, '\t');

// A fresh log folder per test; the log is closed again at the end.
class crDebugLogFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The seed, test name and clock value keep repeated or parallel runs apart. Only the path
        // is made here; tests that put files in the folder before Init create it themselves.
        m_Folder = fs::temp_directory_path() /
                   ("crDebugTest-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        m_sFolder = m_Folder.string() + "/";
    }
    void TearDown() override
    {
        // Closes a log that a test left open, before its folder is removed. After LogAndClose this
        // is a second call in a row, which Done has to bear.
        Debug::Done();
        fs::remove_all(m_Folder);
    }
    static std::string ReadFile(const std::string& sPath)
    {
        // A file that cannot be opened reads as empty text, so the failure shows in the caller's
        // checks. Binary mode leaves the \r\n of the header as it is.
        std::ifstream f(sPath, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The file's lines without the time and thread annotations.
    static std::vector<std::string> ContentLines(const std::string& sText)
    {
        std::vector<std::string> lines;
        std::istringstream in(sText);
        std::string sLine;
        // A line shorter than 19 characters can't match the tabs and is kept. Lines are cut at \n
        // only, so a header line keeps its \r.
        while (std::getline(in, sLine))
            if (sLine.compare(0, 19, kTabs19) != 0)
                lines.push_back(sLine);
        return lines;
    }
    std::string LogAndClose(const std::function<void()>& fnLog)
    {
        Debug::Init(m_sFolder.c_str(), "crashes/", "dump");
        // Copied while the log is open, so that the read below does not depend on what the name is
        // after Done.
        std::string sName = Debug::GetLogFileName();
        EXPECT_FALSE(sName.empty());
        fnLog();
        // The log buffers its text, so the file is complete only once it is closed.
        Debug::Done();
        return ReadFile(sName);
    }
    fs::path m_Folder;
    std::string m_sFolder;
};
}  // namespace

TEST_F(crDebugLogFolder, LineEndings)
{
    std::string sLong(2100, 'y');
    struct Case {
        const char* szName;
        std::string sFormat;
        std::string sLine;  // as read back, without its newline
    };
    // In the last case the limit of 2047 includes the newline, which leaves 2046 of the 2100
    // characters.
    const std::vector<Case> cases = {
        {"plain gets newline", "plain line", "plain line"},
        {"newline kept", "ends in newline\n", "ends in newline"},
        {"empty format", "", ""},
        {"cut to 2047 with newline last", sLong, sLong.substr(0, 2046)},
    };
    std::string sText = LogAndClose([&] {
        for (const Case& c : cases) {
            // This marker comes straight before each case's text, and the search below accepts the
            // text only there. That ties the empty case to its own blank line.
            g_LogSystem.Printf("%s", "<<");
            g_LogSystem.Printf("%s", c.sFormat.c_str());
        }
    });
    std::vector<std::string> lines = ContentLines(sText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        bool bFound = false;
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number if the
        // log read back empty.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == "<<" && lines[i + 1] == c.sLine)
                bFound = true;
        EXPECT_TRUE(bFound);
    }
    EXPECT_EQ(sText.find("\n\n\n\n\n\n"), std::string::npos);  // no stray blank lines beyond the header
}

TEST_F(crDebugLogFolder, HeaderAndClosingLines)
{
    // Time and thread annotations may fall between any two lines on a loaded machine.
    std::string sText = LogAndClose([] {});
    const std::string sNote(19, '\t');
    // A note inside a text of several lines, such as the one with Debug::Init(), would hide it
    // from the search. Each note is cut from its first tab through its newline, and the search
    // goes on from the same place because the next note may have moved there.
    for (size_t u = sText.find(sNote); u != std::string::npos; u = sText.find(sNote, u))
        sText.erase(u, sText.find('\n', u) - u + 1);
    const char* expected[] = {
        "*** executable info\r\n",
        "Name:          \t/",
        "Timestamp:     \t",
        "*** hardware info\r\n",
        "CPU           \t",
        "CPU count     \t",
        "Phys. Memory   \t",
        " MBytes\r\n",
        "Memory In Use  \t",
        "Disk Free      \t",
        "*** OS info\r\n",
        "OS             \tLinux\r\n",
        "Version        \t",
        "MyDocs folder: \t",
        "AppData folder:\t",
        "Current folder:\t",
        "*** Debug::Init()\r\n\r\n\r\n",
        "\r\n\r\n*** Debug::Done()\r\nTime (ms)\t",
    };
    size_t uPos = 0;
    for (const char* sz : expected) {
        SCOPED_TRACE(sz);
        // Starting at the last match checks the order as well as the presence. A missing text
        // leaves uPos alone, so those after it are still looked for.
        size_t u = sText.find(sz, uPos);
        EXPECT_NE(u, std::string::npos);
        if (u != std::string::npos)
            uPos = u;
    }
    char szStamp[16];
    // The line ending is part of the text, so a longer number that begins with the same digits
    // does not pass.
    snprintf(szStamp, sizeof(szStamp), "%x\r\n", Debug::GetLinkTimeStamp());
    EXPECT_NE(sText.find(std::string("Timestamp:     \t") + szStamp), std::string::npos);
    CpuInfo cpu;
    GetCpuInfo(cpu);
    char szCpu[128];
    EXPECT_NE(sText.find(std::string("CPU           \t") + GetCpuDescription(cpu, szCpu, sizeof(szCpu)) + "\r\n"),
              std::string::npos);
}

TEST_F(crDebugLogFolder, InitInstallsTheCrashAsPureCallHandler)
{
    // Cleared first, so that the handler found below can only come from Init. The setter returns
    // the handler it replaces, so the check also removes it again.
    PLAT::SetPureCallHandler(nullptr);
    LogAndClose([] {});
    EXPECT_EQ(PLAT::SetPureCallHandler(nullptr), &Debug::Crash);
}

TEST(crDebugSystemPath, FilesOfTheGlobalFileSystem)
{
    TEST::TempFolder dir;
    std::ofstream(dir.Root() + "present.txt") << "x";
    RefPtr<IFileSystem> pFS;
    ASSERT_EQ(CreateWinFS(dir.Root().c_str(), pFS), nullptr);
    // Paths are compared as text, so links in the temporary folder's path are resolved on the
    // expected side.
    std::string sNative = fs::canonical(dir.Root() + "present.txt").string();
    struct Case {
        const char* szPath;
        bool bMounted;
        std::string sExpected;
    };
    // Only a file that the mounted file system finds gets a native path. A missing file, a name
    // with a leading colon, and a lookup with nothing mounted return the path as given.
    const Case cases[] = {
        {"present.txt", true, sNative},
        {"missing.txt", true, "missing.txt"},
        {":present.txt", true, ":present.txt"},
        {"present.txt", false, "present.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szPath) + (c.bMounted ? " mounted" : " without a file system"));
        FS::SetGlobalFS(c.bMounted ? pFS : nullptr);
        EXPECT_EQ(Debug::GetSystemPath(c.szPath), c.sExpected);
    }
    // Unmounted before the folder is deleted, so that later tests don't work on a file system
    // without its root.
    FS::SetGlobalFS(nullptr);
}

// External linkage: with a hierarchy the compiler sees whole it drops the call as unreachable.
struct PureCallBase {
    __attribute__((noinline)) PureCallBase()
    {
        // Through a pointer the compiler cannot see into, so the call uses the object's table as
        // it stands mid-construction.
        PureCallBase* volatile pSelf = this;
        pSelf->Late();
    }
    virtual ~PureCallBase() = default;
    virtual void Late() = 0;
};
// The override makes the class complete enough to construct, but the call in the base constructor
// doesn't reach it: at that point the object still uses the base's table, where Late is pure.
struct PureCallDerived : PureCallBase {
    void Late() override {}
};

TEST(crDebugPureCall, RunsTheInstalledHandler)
{
    // The handler ends the process, so the call runs in a child. The runtime's own reaction would
    // be an abort, so code 7 shows that the installed handler ran.
    EXPECT_EXIT(
        {
            PLAT::SetPureCallHandler([] { PLAT::ExitProcessNow(7); });
            PureCallDerived c;
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(crDebugLogFolder, AnnotationLines)
{
    std::string sText = LogAndClose([] {
        g_LogSystem.Printf("first");
        // The pause is what the check on nDiff measures: the second number of the time note has to
        // be at least 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::thread([] {
            ScopeStack* pStack = ScopeStack::Get();
            int nDepth = pStack->Push("Loader");
            // Logged between Push and Pop, because the thread note quotes the scope that is open
            // at the time of the call.
            g_LogSystem.Printf("from another thread");
            pStack->Pop(nDepth);
        }).join();
        g_LogSystem.Printf("x");  // one character plus its newline: annotated as well
    });
    size_t uThread = sText.find("from another thread\n");
    ASSERT_NE(uThread, std::string::npos);
    std::string sBefore = sText.substr(0, uThread);
    // The last notes before the line are the ones that belong to it; earlier ones describe earlier
    // lines.
    size_t uAt = sBefore.rfind(kTabs19 + "@ ");
    size_t uHash = sBefore.rfind(kTabs19 + "# ");
    ASSERT_NE(uAt, std::string::npos);
    ASSERT_NE(uHash, std::string::npos);
    EXPECT_LT(uAt, uHash);  // time first, then thread
    int nMs = -1, nDiff = -1;
    EXPECT_EQ(sscanf(sBefore.c_str() + uAt + 19, "@ %d, %d\n", &nMs, &nDiff), 2);
    EXPECT_GE(nDiff, 3);
    int nTid = 0;
    EXPECT_EQ(sscanf(sBefore.c_str() + uHash + 19, "# %d, '", &nTid), 1);
    // 'Loader' with its two quotes and the newline is 9 characters, and nothing may stand between
    // the thread note and its line.
    EXPECT_EQ(sBefore.substr(sBefore.size() - 9), "'Loader'\n");
}

TEST_F(crDebugLogFolder, PrintfOnceWritesOneLine)
{
    std::string sText = LogAndClose([] {
        // Repeats are judged by the finished text, not by the format: three calls with 7 leave one
        // line, and the same format with 8 still gets its own.
        for (int i = 0; i < 3; ++i)
            g_LogFsPool.PrintfOnce("once %d", 7);
        g_LogFsPool.PrintfOnce("once %d", 8);
    });
    std::vector<std::string> lines = ContentLines(sText);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "once 7"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "once 8"), 1);
}

TEST_F(crDebugLogFolder, NameAndCollisionSuffix)
{
    // Two starts within one second: retried in the rare case the clock ticks in between. Each try
    // starts from an empty folder, or the last try's logs would take the plain name.
    for (int nTry = 0; nTry < 5; ++nTry) {
        fs::remove_all(m_Folder);
        Debug::Init(m_sFolder.c_str(), "", "");
        std::string sFirst = Debug::GetLogFileName();
        Debug::Done();
        Debug::Init(m_sFolder.c_str(), "", "");
        std::string sSecond = Debug::GetLogFileName();
        Debug::Done();
        // Dropping the 4 characters of ".log" lets the suffix go before the extension.
        std::string sExpected = sFirst.substr(0, sFirst.size() - 4) + "-1.log";
        // A clock tick between the two starts gives two different plain names. Four such tries are
        // repeated, and the fifth is checked whatever came out.
        if (sSecond != sExpected && nTry < 4)
            continue;
        EXPECT_EQ(sSecond, sExpected);
        std::string sName = fs::path(sFirst).filename().string();
        char szPattern[64];
        snprintf(szPattern, sizeof(szPattern), "-%08x.log", Debug::GetLinkTimeStamp());
        EXPECT_EQ(sName.compare(0, 9, "TavTests-"), 0) << sName;
        EXPECT_EQ(sName.size(), strlen("TavTests-20240101-12.34.56-12345678.log")) << sName;
        // The last 13 characters are the dash, eight hex digits and ".log".
        EXPECT_EQ(sName.substr(sName.size() - 13), szPattern);
        // "TavTests-" fills places 0 to 8 and the date 9 to 16, so the dash stands at 17; the
        // hours take 18 and 19, and the first dot follows at 20.
        EXPECT_EQ(sName[17], '-');
        EXPECT_EQ(sName[20], '.');
        break;
    }
}

TEST_F(crDebugLogFolder, KeepsTwentyLogs)
{
    fs::create_directories(m_Folder);
    for (int i = 0; i < 25; ++i) {
        std::ofstream(m_sFolder + "old" + std::to_string(100 + i) + ".log") << i;
        // Distinct creation times even where the file system's clock ticks in 10 ms steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    std::ofstream(m_sFolder + "notes.txt") << "kept";
    // Init removes the five oldest logs, old100 to old104, and its own log comes on top of the 20
    // that stay. notes.txt is neither counted nor removed, as it is not a log.
    Debug::Init(m_sFolder.c_str(), "", "");
    Debug::Done();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_Folder))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), 22u);  // 20 old logs, the new one, notes.txt
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(names.count("old" + std::to_string(100 + i) + ".log"), i < 5 ? 0u : 1u) << i;
}

TEST_F(crDebugLogFolder, UnwritableFolderFallsBackToTemporaryFolder)
{
    fs::create_directories(m_Folder);
    // A plain file stands where the path needs a folder, so creating the log folder fails even for
    // root, whom file permissions would not stop.
    std::ofstream(m_sFolder + "file") << "x";
    std::string sBad = m_sFolder + "file/logs" + std::to_string(getpid()) + "/";
    Debug::Init(sBad.c_str(), "", "");
    std::string sName = Debug::GetLogFileName();
    Debug::Done();
    // The fallback keeps only the last folder name of the path. The process id in it keeps runs
    // that share the temporary folder apart.
    std::string sTemp = fs::temp_directory_path().string() + "/logs" + std::to_string(getpid()) + "/";
    EXPECT_EQ(sName.compare(0, sTemp.size(), sTemp), 0) << sName;
    // This folder lies outside m_Folder, so TearDown would leave it behind.
    fs::remove_all(sTemp);
}

TEST_F(crDebugLogFolder, EightWritersLoseAndInterleaveNothing)
{
    const int kThreads = 8, kLines = 1500;
    std::string sText = LogAndClose([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    // Every third line takes the PrintfOnce path, so both ways of writing run
                    // against each other. No text occurs twice, so not one may be dropped as a
                    // repeat.
                    if (i % 3 == 0)
                        g_LogSystem.PrintfOnce("writer %d line %d once ................................", t, i);
                    else
                        g_LogSystem.Printf("writer %d line %d ......................................", t, i);
                }
            });
        for (std::thread& th : threads)
            th.join();
    });
    // 8 * 1500 = 12000 lines of over 40 characters each come to well above the 262144 bytes asked
    // for.
    EXPECT_GT(sText.size(), 65536u * 4);  // the buffer was written out several times
    std::set<std::string> lines;
    size_t uWriterLines = 0;
    for (const std::string& s : ContentLines(sText))
        if (s.compare(0, 7, "writer ") == 0) {
            ++uWriterLines;
            lines.insert(s);
        }
    // The count includes doubled lines, while the set folds them. Together with the check of each
    // text below, this finds lines that were lost, written twice or mixed with another.
    EXPECT_EQ(uWriterLines, size_t(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            char sz[128];
            if (i % 3 == 0)
                snprintf(sz, sizeof(sz), "writer %d line %d once ................................", t, i);
            else
                snprintf(sz, sizeof(sz), "writer %d line %d ......................................", t, i);
            ASSERT_EQ(lines.count(sz), 1u) << sz;
        }
}

namespace {
// The hook is a plain function without captures, so its answer, its call count and the text it was
// shown pass through these variables.
int s_nButton = PLAT::kDialogIgnore;
int s_nShown = 0;
std::string s_sShownText;
int AnswerHook(const char* szText)
{
    ++s_nShown;
    s_sShownText = szText;
    return s_nButton;
}
}  // namespace

TEST(crDebugDialog, Answers)
{
    Debug::DialogHook pOld = Debug::SetDialogHook(AnswerHook);
    // A message set to "ignore all" earlier in the process would stay silent and upset the counts.
    Debug::ResetIgnoreAll();
    struct Case {
        const char* szName;
        const char* szMessage;
        int nButton;
        bool bResult;
        bool bShown;
    };
    // The order matters: "ignore all" for m1 in the third case keeps the fourth from showing, so
    // its Debug button is never asked for. Of these answers, only Debug gives true.
    const Case cases[] = {
        {"debug", "m1", PLAT::kDialogDebug, true, true},
        {"ignore", "m1", PLAT::kDialogIgnore, false, true},
        {"ignore all", "m1", PLAT::kDialogIgnoreAll, false, true},
        {"same message after ignore all", "m1", PLAT::kDialogDebug, false, false},
        {"different message still shows", "m2", PLAT::kDialogDebug, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        s_nButton = c.nButton;
        int nShown = s_nShown;
        EXPECT_EQ(Debug::ErrorDialog(c.szMessage, "stack"), c.bResult);
        EXPECT_EQ(s_nShown - nShown, c.bShown ? 1 : 0);
    }
    EXPECT_EQ(s_sShownText, "Assert Info:\nm2\n\nCallStack:\nstack");
    std::string sLong(1000, 'z');
    Debug::ErrorDialog("m3", sLong.c_str());
    // The limit of 511 characters covers the whole text, with the headings and the message, not
    // just the stack.
    EXPECT_EQ(s_sShownText.size(), 511u);

    // s_nButton still holds Debug from the last case, so a dialog that did show would return true.
    Debug::SetErrorsIgnored(true);
    EXPECT_FALSE(Debug::ErrorDialog("m4", ""));
    Debug::SetErrorsIgnored(false);
    Debug::SetErrorDialogEnabled(false);
    int nShown = s_nShown;
    EXPECT_FALSE(Debug::ErrorDialog("m4", ""));
    EXPECT_EQ(s_nShown, nShown);
    // These settings outlive the test, so they are put back for the tests that follow.
    Debug::SetErrorDialogEnabled(true);
    Debug::ResetIgnoreAll();
    Debug::SetDialogHook(pOld);
}

TEST(crDebugDialog, UnattendedRunLogsAndIgnores)
{
    // Copied into a string, because the pointer from getenv need not stay valid after unsetenv. An
    // unset variable becomes an empty string and is not set again at the end.
    std::string sDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    TEST::CaptureStderr();
    // With no display there is nobody to press a button: the text goes to stderr and the result is
    // the same false as for Ignore.
    EXPECT_FALSE(Debug::ErrorDialog("nobody watching", "stack"));
    std::string sErr = TEST::GetCapturedStderr();
    EXPECT_NE(sErr.find("Assert Info:\nnobody watching"), std::string::npos) << sErr;
    if (!sDisplay.empty())
        setenv("DISPLAY", sDisplay.c_str(), 1);
}

TEST(crDebugDialogDeathTest, AbortEndsWithNonZeroCode)
{
    // In this style the child starts the test program afresh instead of going on from a fork,
    // which is unreliable once a process has had several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement, so it exists only in the child and this process keeps
    // its own.
    EXPECT_EXIT(
        {
            Debug::SetDialogHook([](const char*) { return PLAT::kDialogAbort; });
            Debug::ErrorDialog("fatal", "");
        },
        testing::ExitedWithCode(Debug::kAbortExitCode), "");
}

TEST(crDebug, HexDump)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string sExpected;
    };
    // Each byte gives two hex digits and a space, and the same bytes follow as text. There 0x00
    // and 0x1F become dots, while 0xFF is passed on as it is.
    const Case cases[] = {
        {{}, ""},
        {{0x41, 0x00, 0xFF, 0x1F, 0x20}, "41 00 FF 1F 20 A.\xFF. "},
    };
    for (const Case& c : cases) {
        char sz[1024];
        Debug::HexDump(c.bytes.data(), uint32_t(c.bytes.size()), sz);
        EXPECT_EQ(std::string(sz), c.sExpected);
    }
    std::vector<uint8_t> big(300, 'a');
    char sz[1024];
    Debug::HexDump(big.data(), 300, sz);
    // A byte takes 4 characters, three as hex and one as text. The dump stops after 255 of the 300
    // bytes, so its 1020 characters and the terminator fit the buffer of 1024.
    EXPECT_EQ(strlen(sz), 255u * 4);
}
