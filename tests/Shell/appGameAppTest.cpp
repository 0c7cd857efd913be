// Tests of the application object: task-thread counts, the critical-error box, the start-up registry values and the safe-mode check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Shell/appConfigVars.h"
#include "Shell/appGameApp.h"
#include "Shell/appUserFolder.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crRegistry.h"
#include "Tav/FS/fsMount.h"
#include "support/TempFolder.h"

namespace {

// The table covers both ends of the CPU count: one processor leaves 0 CPU workers, two give 1,
// four give 3, and eight still give 3. The I/O and audio counts stay at 2 and 1 whatever the
// processor count.
TEST(appGameApp, TaskThreadsFollowTheProcessorCount)
{
    struct Case {
        uint32_t uProcessors;
        int32_t nCpu;
    } cases[] = {{1, 0}, {2, 1}, {4, 3}, {8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uProcessors);
        // The variables are globals that carry over from case to case. The value is reset first
        // and the flag second, so a flag raised by the reset itself is not mistaken for one raised
        // by SetTaskThreadCounts.
        for (ORB::LuaInt* pVar : {&ORB::g_nIOTaskThreads, &ORB::g_nAudioTaskThreads, &ORB::g_nCPUTaskThreads}) {
            pVar->Set(0);
            pVar->m_bChanged = 0;
        }
        ORB::CGameApp::SetTaskThreadCounts(c.uProcessors);
        EXPECT_EQ(int32_t(ORB::g_nIOTaskThreads), 2);
        EXPECT_EQ(int32_t(ORB::g_nAudioTaskThreads), 1);
        EXPECT_EQ(int32_t(ORB::g_nCPUTaskThreads), c.nCpu);
        // An unchanged variable does not call its callback, so the queue keeps no workers.
        EXPECT_EQ(ORB::g_nCPUTaskThreads.m_bChanged != 0, c.nCpu != 0);
    }
    for (ORB::LuaInt* pVar : {&ORB::g_nIOTaskThreads, &ORB::g_nAudioTaskThreads, &ORB::g_nCPUTaskThreads})
        pVar->Set(0);
}

TEST(appGameApp, CriticalErrorTexts)
{
    // The digits after the colon are the line argument, 101, in four-digit hexadecimal: 0065. The
    // part before it depends on the file name, which is why the first three cases share one text
    // although their paths differ.
    const std::string sUnknown = "Unspecified error occurred (code 78061376:0065). The game will now close.";
    struct Case {
        const char* szKind;
        const char* szFile;
        std::string sText;
    } cases[] = {
        {"Foo", "C:\\Src\\Orb\\appGameApp.cpp", sUnknown},
        // The same code from a Linux path: only the lower-cased last component counts.
        {"Foo", "Shell/AppGameApp.cpp", sUnknown},
        {"videomodeerror", "C:\\Src\\Orb\\appGameApp.cpp", sUnknown},
        {"VideoModeError", "x.cpp", "Failed to initialize video mode."},
        {"DirectXError", "x.cpp", "Failed to initialize graphics subsystem.\nPlease install DirectX 9.0c from the game CD."},
        {"VideoDriverError", "x.cpp", ORB::g_sVideoDriverError.m_strValue},
    };
    // The kind is compared with its case: "VideoModeError" has its own text, while
    // "videomodeerror" falls through to the unspecified one. For the known kinds neither file nor
    // line shows up in the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szKind) + " " + c.szFile);
        EXPECT_EQ(ORB::CGameApp::GetCriticalErrorText(c.szKind, c.szFile, 101), c.sText);
    }
}

// Takes the place of the real message box, so nobody has to close it. It prints to stderr because
// that is the stream a death test matches its pattern against.
void AnswerBox(const char* szCaption, const char* szText)
{
    std::fprintf(stderr, "box [%s] %s\n", szCaption, szText);
}

TEST(appGameAppDeathTest, CriticalErrorShowsTheBoxAndExitsWithMinusOne)
{
    // The threadsafe style starts the test program afresh for the child instead of going on from a
    // bare fork, so threads left by earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement and so only in the child; the parent keeps its own
    // message box. An exit with -1 is seen as 255, since the status keeps only the low eight bits.
    EXPECT_EXIT(
        {
            TAV::SetMessageBoxHook(AnswerBox);
            ORB::CGameApp::OnCriticalError("Foo", "C:\\Src\\Orb\\appGameApp.cpp", 101);
        },
        testing::ExitedWithCode(255), "box \\[Critical Error\\] Unspecified error occurred \\(code 78061376:0065\\)");
    EXPECT_EXIT(
        {
            TAV::SetMessageBoxHook(AnswerBox);
            ORB::CGameApp::OnCriticalError("VideoModeError", "x.cpp", 1);
        },
        testing::ExitedWithCode(255), "box \\[Critical Error\\] Failed to initialize video mode\\.");
}

// A whole life of the application in a child process: start-up with a start-up file that mounts
// "AppData" beside it, the safe-mode check writing its marker, then the destructor. Exit code
// 0 when the marker existed while running and is gone afterwards.
void RunApplicationLife(const std::string& sRoot)
{
    // The start-up script is written under this folder, so it has to be the current one before
    // Init. The root must end with a separator, as the names below are appended to it directly.
    std::filesystem::current_path(sRoot);
    // Both user folders are moved below the temporary root before the application exists, which
    // keeps the run away from the real user's files.
    setenv("XDG_DATA_HOME", (sRoot + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (sRoot + "config").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto* pApp = new ORB::CGameApp;
    pApp->Init("Palmora Test");
    pApp->Run();
    ORB::CGameApp::CheckStartInSafeMode();
    // The marker has to be looked at before the delete, because removing it is the destructor's
    // job and that is what the second look proves.
    bool bWhileRunning = std::filesystem::exists(sRoot + "AppData/cvdata._cl");
    delete pApp;
    bool bAfter = std::filesystem::exists(sRoot + "AppData/cvdata._cl");
    // _Exit skips static destructors and does not flush the C streams, so buffered output is
    // written out first. The two observations are then folded into the exit code.
    std::fflush(nullptr);
    std::_Exit(bWhileRunning && !bAfter ? 0 : 1);
}

TEST(appGameAppDeathTest, NormalExitLeavesNoSafeModeMarker)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TEST::TempFolder dir;
    // The first presented frame ends the game; the dummy window is never focused.
    dir.WriteFile("CommonLua/Core/autorun.lua",
        "SetupDirectories(true)\nSetVar('config.', 'RunUnfocused', 1)\n"
        "function Msg(s) print('Msg ' .. s) if s == 'OnRender' then quit() end end\n");
    // The empty pattern accepts whatever the child prints; only the exit code decides.
    EXPECT_EXIT(RunApplicationLife(dir.Root()), testing::ExitedWithCode(0), "");
}

// Points $XDG_CONFIG_HOME at a temporary folder for the test's lifetime; the registry store
// looks the variable up on every open.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& sFolder) { setenv("XDG_CONFIG_HOME", sFolder.c_str(), 1); }
    ~ScopedConfigHome() { unsetenv("XDG_CONFIG_HOME"); }
};

TEST(appGameApp, StartupRegistryValues)
{
    TEST::TempFolder dir;
    ScopedConfigHome home(dir.Root());
    ORB::CGameApp::WriteStartupRegistryValues("Palmora 5");

    std::string sExe = std::filesystem::read_symlink("/proc/self/exe").generic_string();
    // Keeps the last separator: "/a/b/test" gives "/a/b/".
    std::string sFolder = sExe.substr(0, sExe.rfind('/') + 1);
    TAV::RegKey key;
    // Open returns an error text, so null means success.
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "SOFTWARE\\Corvida Games\\Palmora 5", TAV::kRegRead), nullptr);
    EXPECT_EQ(key.ReadString("Version"), "1.09");
    EXPECT_EQ(key.ReadString("Version").size(), 4u);
    EXPECT_EQ(key.ReadString("Path"), sFolder);
    // The same key object is opened again one level up: the last-run values belong to the common
    // parent key, not to the key of the single title.
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "SOFTWARE\\Corvida Games", TAV::kRegRead), nullptr);
    EXPECT_EQ(key.ReadString("LastRun"), sExe);
    EXPECT_EQ(key.ReadString("LastRunPath"), sFolder);
}

class appGameAppSafeMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file system tree must exist before a folder can be mounted in it. The mount gives
        // "AppData" a real folder on disk, so the test can check the results with plain file
        // calls.
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(m_dir.Root().c_str()), nullptr);
        ASSERT_TRUE(ORB::MountNativeFolder((m_dir.Root() + "AppData/").c_str(), "AppData"));
    }
    void TearDown() override
    {
        // Runs before m_dir is destroyed, so the tree is gone while its folder still exists. The
        // command line and both flags are global and would otherwise reach later tests.
        TAV::FS::DestroyFileSystemTree();
        TAV::SplitCommandLine("");
        ORB::g_bIsSafeMode.Set(false);
        ORB::g_bDeveloperMode = false;
    }
    TEST::TempFolder m_dir;
};

TEST_F(appGameAppSafeMode, DecidesFromTheCommandLineAndTheMarker)
{
    const std::string sMarker = "AppData/cvdata._cl";
    // Two files in one folder show how selective the clean-up is: safe mode deletes the .qpk file,
    // and the .txt file must survive in every case.
    const std::string sCache = "AppData/ShaderCache/a.qpk", sOther = "AppData/ShaderCache/keep.txt";
    struct Case {
        const char* szName;
        const char* szCommandLine;
        bool bMarkerBefore;
        bool bDeveloper;
        bool bSafe;          // config.IsSafeMode afterwards
        bool bMarkerAfter;   // a marker of 1024 bytes
    } cases[] = {
        {"-SAFE as a word", "-x -SAFE", false, false, true, true},
        {"-safe glued by a tab", "-x\t-safe", false, false, false, true},
        {"no argument", "", false, false, false, true},
        {"marker left by a crash: arguments not searched", "-safe", true, false, false, true},
        {"developer mode does nothing", "-safe", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::g_bIsSafeMode.Set(false);
        ORB::g_bDeveloperMode = c.bDeveloper;
        TAV::SplitCommandLine(c.szCommandLine);
        // Each pass leaves its own marker behind, and a leftover would turn the next case into the
        // crash case. Removing a file that is not there is no error.
        std::filesystem::remove(m_dir.Root() + sMarker);
        // One byte is enough to count as a marker. The size check of 1024 at the end then shows
        // that the check wrote the file anew and did not just leave it there.
        if (c.bMarkerBefore)
            m_dir.WriteFile(sMarker, "x");
        m_dir.WriteFile(sCache, "cache");
        m_dir.WriteFile(sOther, "other");

        ORB::CGameApp::CheckStartInSafeMode();
        EXPECT_EQ(bool(ORB::g_bIsSafeMode), c.bSafe);
        EXPECT_EQ(m_dir.Exists(sCache), !c.bSafe);
        EXPECT_TRUE(m_dir.Exists(sOther));
        EXPECT_EQ(m_dir.Exists(sMarker), c.bMarkerAfter);
        if (c.bMarkerAfter) {
            EXPECT_EQ(std::filesystem::file_size(m_dir.Root() + sMarker), 1024u);
        }
    }
}

}  // namespace
