// Tests of the game executable as a whole: the sample root from start to exit, and the single-instance lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/PlatformProcess.h"
#include "support/TempFolder.h"
#include "support/XvfbDisplay.h"

namespace {

// The sample root of the source tree: its scripts and their pack. Normalised by name, since
// the tests' data folder need not exist.
const std::string kSampleRoot =
    std::filesystem::path(std::string(ENGINE_TEST_DATA_DIR) + "/../../data/game").lexically_normal().string();
const std::string kGame = std::string(ENGINE_BIN_DIR) + "/game";

class GameExecutable : public ::testing::Test {
protected:
    // Runs the game from the sample root with every per-user folder inside the temporary folder.
    PLAT::ChildResult RunGame()
    {
        // SDL reaches the session bus for its window, whose library keeps one buffer to exit.
        m_dir.WriteFile("lsan.supp", "leak:libdbus-1.so\n");
        std::string sCommand = "XDG_DATA_HOME='" + m_dir.Root() + "data' XDG_CONFIG_HOME='" + m_dir.Root() +
                               "config' XDG_RUNTIME_DIR='" + m_dir.Root() + "run' LSAN_OPTIONS='suppressions=" +
                               m_dir.Root() + "lsan.supp' exec '" + kGame + "'";
        PLAT::ChildRequest req;
        req.m_szWorkDir = kSampleRoot.c_str();
        req.m_szCommandLine = sCommand.c_str();
        req.m_bCapture = true;
        req.m_uCaptureLimit = 1 << 20;
        PLAT::ChildResult result;
        EXPECT_TRUE(PLAT::RunChild(req, result)) << result.m_szFailedStep;
        return result;
    }
    std::string UserFolder() const { return m_dir.Root() + "data/Palmora 5/"; }

    TEST::TempFolder m_dir;
};

TEST_F(GameExecutable, SampleRootShowsFramesAndQuitsNormally)
{
    ASSERT_TRUE(std::filesystem::exists(kSampleRoot + "/Packs/Lua.qpk"));
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    PLAT::ChildResult result = RunGame();
    EXPECT_EQ(result.m_nExitCode, 0) << result.m_sErr;
    const std::string& sOut = result.m_sOut;
    // The splash, the start-up file, then the scripts' messages in the game's order: the sample
    // quits after its 30th presented frame.
    size_t uAt = 0;
    for (const char* szLine : {"Palmora 5 sample: autorun.lua ran\n", "DrawSplashScreen\n", "Msg Autorun\n",
                               "Msg OnRender x 30\n", "Msg ApplicationQuit\n"}) {
        SCOPED_TRACE(szLine);
        uAt = sOut.find(szLine, uAt);
        ASSERT_NE(uAt, std::string::npos) << sOut;
    }
    // "Autodone" is the last message the scripts get.
    size_t uLastMsg = result.m_sOut.rfind("Msg ");
    ASSERT_NE(uLastMsg, std::string::npos) << result.m_sOut;
    EXPECT_EQ(result.m_sOut.substr(uLastMsg), "Msg Autodone\n");
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder() + "logs"));
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "cvdata._cl"));
}

TEST_F(GameExecutable, SecondCopyExitsAtOnceWithoutALog)
{
    setenv("XDG_RUNTIME_DIR", (m_dir.Root() + "run").c_str(), 1);
    std::filesystem::create_directories(m_dir.Root() + "run");
    int nLock = PLAT::AcquireInstanceLock("Fefwleg9Spaxg");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_GE(nLock, 0);
    PLAT::ChildResult result = RunGame();
    PLAT::ReleaseInstanceLock(nLock);
    EXPECT_EQ(result.m_nExitCode, 0);
    EXPECT_EQ(result.m_sOut, "");
    EXPECT_EQ(result.m_sErr, "");
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

}  // namespace
