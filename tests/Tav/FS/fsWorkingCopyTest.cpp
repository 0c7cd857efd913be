// Tests of the working-copy operations against a stand-in client that records its arguments.
#include "Tav/FS/fsWorkingCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/crProcess.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"

using namespace TAV;

namespace {

// Puts a fake "svn" first in PATH: it writes each argument on a line of args.txt (then "--end"),
// prints answer.txt and ends with the code in exit.txt (0 without one). TEMP points at the same
// folder.
class fsWorkingCopyClient : public ::testing::Test {
protected:
    // Changes the environment of the whole process, which the client inherits when it is started.
    void SetUp() override
    {
        // Copied into a string, because setenv may change or free the text that getenv points to.
        m_sOldPath = getenv("PATH") ? getenv("PATH") : "";
        m_sOldTemp = getenv("TEMP") ? getenv("TEMP") : "";
        // Remembered apart from the value, since a variable that is unset differs from one that is
        // set but empty.
        m_bHadTemp = getenv("TEMP") != nullptr;
        // The script finds the test folder from its own path, so it works from any current folder.
        // It appends to args.txt, so runs add up until a test removes the file. Quoting "$@" keeps
        // each argument whole, even one with spaces.
        m_dir.WriteFile("bin/svn",
                        "#!/bin/sh\n"
                        "d=$(dirname \"$0\")/..\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/args.txt\"; done\n"
                        "echo --end >> \"$d/args.txt\"\n"
                        "cat \"$d/answer.txt\" 2>/dev/null\n"
                        "exit $(cat \"$d/exit.txt\" 2>/dev/null || echo 0)\n");
        // Without the right to execute, the file could not be started as a program.
        std::filesystem::permissions(m_dir.Root() + "bin/svn", std::filesystem::perms::owner_all);
        // The old folders stay behind the fake one because the script itself needs dirname and
        // cat.
        setenv("PATH", (m_dir.Root() + "bin:" + m_sOldPath).c_str(), 1);
        setenv("TEMP", m_dir.Root().c_str(), 1);
    }
    // Puts the environment back, or later tests in the same process would look for programs and
    // temporary files in this folder.
    void TearDown() override
    {
        setenv("PATH", m_sOldPath.c_str(), 1);
        if (m_bHadTemp)
            setenv("TEMP", m_sOldTemp.c_str(), 1);
        else
            unsetenv("TEMP");
    }
    // The arguments of every run so far, one per line, each run closed by "--end".
    std::string Args() { return m_dir.ReadFile("args.txt"); }
    // Sets the output and exit code for the runs that follow, replacing both from any earlier
    // call.
    void Answer(const std::string& s, int nExit = 0)
    {
        m_dir.WriteFile("answer.txt", s);
        m_dir.WriteFile("exit.txt", std::to_string(nExit));
    }

    TEST::TempFolder m_dir;
    std::string m_sOldPath, m_sOldTemp;
    bool m_bHadTemp = false;
};

// Each case compares the whole argument list of one run. The "--" before the path keeps a name
// such as -dir from being taken for an option, and a null revision leaves out the --revision pair.
TEST_F(fsWorkingCopyClient, PathsReachTheClientAsSingleArguments)
{
    using Map = std::map<std::string, std::string>;
    Map m;
    struct Case {
        const char* m_szName;
        std::function<const char*()> m_run;
        const char* m_szArgs;
    };
    // A shell would split this name at the spaces, act on the semicolon and run the part in $( ).
    // It has to arrive as a single line in args.txt, quotes included.
    const char* szNasty = "a b/\"q\"; rm -rf x; $(id) 'c'";
    const Case cases[] = {
        {"status", [&] { return SvnStatus(szNasty, m); }, "status\n-v\n--\na b/\"q\"; rm -rf x; $(id) 'c'\n--end\n"},
        {"current folder", [&] { return SvnStatus("./", m); }, "status\n-v\n--\n.\n--end\n"},
        {"folder status", [&] { return SvnFolderStatus("-dir", m); }, "status\n--depth=files\n-v\n--\n-dir\n--end\n"},
        {"info at a revision", [&] { return SvnInfo("x;y", "42", m); }, "info\n--revision\n42\n--\nx;y\n--end\n"},
        {"info", [&] { return SvnInfo("x", nullptr, m); }, "info\n--\nx\n--end\n"},
        {"check", [&] { return SvnCheck("p q"); }, "status\n-v\n--\np q\n--end\n"},
        {"leave change list", [&] { return SvnRemoveFromChangeList("my list", "f`g`"); },
         "changelist\n--remove\n--changelist\nmy list\n-R\n--\nf`g`\n--end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // The script appends, so the lines of the previous case must go first.
        std::filesystem::remove(m_dir.Root() + "args.txt");
        // One line is enough for each operation here; SvnInfo and SvnCheck treat a silent client
        // as a failure.
        Answer("Path: x\n");
        EXPECT_EQ(c.m_run(), nullptr) << GetThreadErrorText();
        EXPECT_EQ(Args(), c.m_szArgs);
    }
}

// These operations pass the name of a file that lists the paths instead of the paths themselves.
// The list must be written before the client runs, and the change list name -n is protected by
// "--".
TEST_F(fsWorkingCopyClient, ListOperationsWriteTheTargetsFile)
{
    const std::vector<std::string> paths = {"data/a b.txt", "x;\"y\""};
    // The folder comes from TEMP, which SetUp points at the test folder. All three operations use
    // this same name.
    const std::string sList = m_dir.Root() + "__tav_svn_temp_add.txt";
    struct Case {
        const char* m_szName;
        std::function<const char*()> m_run;
        std::string m_sArgs;
    };
    const Case cases[] = {
        {"add", [&] { return SvnAdd(paths); }, "add\n--targets\n" + sList + "\n-q\n--end\n"},
        {"delete", [&] { return SvnDelete(paths); }, "delete\n--force\n--targets\n" + sList + "\n-q\n--end\n"},
        {"join change list", [&] { return SvnAddToChangeList("-n", paths); },
         "changelist\n--targets\n" + sList + "\n--\n-n\n--end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::filesystem::remove(m_dir.Root() + "args.txt");
        // Removed so that each operation must write the list anew and cannot pass with the one
        // left by the case before.
        std::filesystem::remove(sList);
        EXPECT_EQ(c.m_run(), nullptr) << GetThreadErrorText();
        EXPECT_EQ(Args(), c.m_sArgs);
        // One path per line, ended by CR LF, with no quoting or escaping. The file is still there
        // after the operation.
        EXPECT_EQ(m_dir.ReadFile("__tav_svn_temp_add.txt"), "data/a b.txt\r\nx;\"y\"\r\n");
    }
}

TEST_F(fsWorkingCopyClient, AnswersAreParsed)
{
    // Only lines that carry a status count; the warning and the blank line are skipped. The path
    // becomes the key, in lower case and with forward slashes, so Data\Sub\A.TXT is stored as
    // data/sub/a.txt with the value M. The columns between them and the CR are dropped.
    Answer("svn: warning: something\n"
           "M            12       10 someone      Data\\Sub\\A.TXT\r\n"
           "?                                    new.txt\n"
           "\n");
    std::map<std::string, std::string> m;
    ASSERT_EQ(SvnStatus("x", m), nullptr);
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"data/sub/a.txt", "M"}, {"new.txt", "?"}}));

    Answer("Path: x\r\nURL: http://h/r: 1\nRevision: 7\nno separator here\n");
    // The map still holds the status entries from above, and the exact compare below requires them
    // to be gone.
    ASSERT_EQ(SvnInfo("x", "", m), nullptr);
    // A line is split at its first separator only, so the URL keeps its later colons. A line
    // without a separator is left out.
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"Path", "x"}, {"URL", "http://h/r: 1"}, {"Revision", "7"}}));
}

// A failure can show in the exit code or only in the output: the first check ends with 0 and is
// judged by its warning, and a silent client also fails.
TEST_F(fsWorkingCopyClient, FailuresAreReported)
{
    std::map<std::string, std::string> m;
    struct Case {
        const char* m_szName;
        std::string m_sAnswer;
        int m_nExit;
        std::function<const char*()> m_run;
        const char* m_szErr;
        // Only a part is compared, since the full text may hold more than the client's message.
        const char* m_szText;  // a part of the thread's error text
    };
    const Case cases[] = {
        {"check outside", "svn: warning: W155007: '/x' is not a working copy\n", 0, [&] { return SvnCheck("x"); },
         g_szErrFileSystem, "is not a working copy"},
        {"check silent", "", 0, [&] { return SvnCheck("x"); }, g_szErrFileSystem, "-v option ALWAYS produces output"},
        {"info outside", "svn: E155007: '/x' is not a working copy\r\n", 1, [&] { return SvnInfo("x", "", m); },
         g_szErrFileSystem, "is not a working copy"},
        {"info silent", "", 0, [&] { return SvnInfo("x", "", m); }, g_szErrFileSystem, "no output!"},
        {"status fails", "svn: E1: broken\n", 1, [&] { return SvnStatus("x", m); }, g_szErrFileSystem, "broken"},
        {"add fails", "svn: E2: locked\n", 1, [&] { return SvnAdd({"a"}); }, g_szErrFileSystem, "locked"},
        {"commit", "", 0, [&] { return SvnCommit("x"); }, g_szErrFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        Answer(c.m_sAnswer, c.m_nExit);
        EXPECT_EQ(c.m_run(), c.m_szErr);
        EXPECT_NE(std::string(GetThreadErrorText()).find(c.m_szText), std::string::npos) << GetThreadErrorText();
    }
}

// A client that cannot be started has its own error, apart from one that runs and fails.
TEST_F(fsWorkingCopyClient, MissingClientCannotRun)
{
    // Replaces the whole PATH, so neither the fake client nor an installed one can be found.
    setenv("PATH", (m_dir.Root() + "nowhere").c_str(), 1);
    std::map<std::string, std::string> m;
    EXPECT_EQ(SvnCheck("x"), g_szErrRunProcess);
    EXPECT_EQ(SvnStatus("x", m), g_szErrRunProcess);
    EXPECT_EQ(SvnInfo("x", "1", m), g_szErrRunProcess);
    EXPECT_EQ(SvnAdd({"a"}), g_szErrRunProcess);
    // Shows that the script did not run in any of the calls.
    EXPECT_FALSE(m_dir.Exists("args.txt"));
}

// Needs no client. The lists are written through the global file system, so a bare file name lands
// in the folder set there.
TEST(fsWorkingCopy, LineListGoesThroughTheFacade)
{
    TEST::TempFolder dir;
    RefPtr<IFileSystem> fs;
    ASSERT_EQ(CreateWinFS(dir.Root().c_str(), fs), nullptr);
    FS::SetGlobalFS(fs);
    // An empty entry still gives a line of its own, and an empty list gives an empty file.
    EXPECT_EQ(SvnWriteLineList("l.txt", {"one", "", "two"}), nullptr);
    EXPECT_EQ(SvnWriteLineList("e.txt", {}), nullptr);
    // Cleared before the folder goes out of scope, so the global reference does not outlive it.
    FS::SetGlobalFS(nullptr);
    EXPECT_EQ(dir.ReadFile("l.txt"), "one\r\n\r\ntwo\r\n");
    EXPECT_EQ(dir.ReadFile("e.txt"), "");
}

}  // namespace
