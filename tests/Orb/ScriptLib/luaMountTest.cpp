// Tests of the mount, command-line and language script functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Orb/ScriptLib/luaMount.h"
#include "Platform/PlatformRegistryStore.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crRegistry.h"
#include "Tav/FS/fsMount.h"
#include "support/GlobalOrder.h"
#include "support/ScriptValueState.h"
#include "support/TempFolder.h"

namespace {

// These tests call the script functions for mounting, the command line and the languages, and
// check their effect through the TAV functions as well as through their results. The mounts, the
// command line, the application name and the languages live outside the Lua state, so SetUp puts
// them in a known condition and TearDown resets the first three. The mount functions return false
// on success, an error text when the operation fails, and nil with a report when the arguments are
// wrong.
class luaMount : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(m_folder.Root().c_str()), nullptr);
        ORB::OpenMountLib(L);
        // Settings looked up in the user's configuration folder now come from the temporary
        // folder, not from the machine running the test.
        setenv("XDG_CONFIG_HOME", (m_folder.Root() + "config").c_str(), 1);
        TAV::SetAppName("MountTest");  // empties the language
        // The voice language is emptied separately, so that both languages start without a value.
        Run("SetVoiceLanguage('')");
    }
    void TearDown() override
    {
        // The tree goes first, while m_folder still exists; members are destroyed only after
        // TearDown.
        TAV::FS::DestroyFileSystemTree();
        TAV::SplitCommandLine("");
        TAV::SetAppName("");
        TEST::ScriptValueState::TearDown();
    }
    void WriteFile(const std::string& sPath, const char* szText)
    {
        // The parent folders must exist before the stream opens, or nothing would be written.
        std::filesystem::create_directories(std::filesystem::path(m_folder.Root() + sPath).parent_path());
        std::ofstream(m_folder.Root() + sPath, std::ios::binary) << szText;
    }
    TEST::TempFolder m_folder;
};

TEST_F(luaMount, OpenerSetsTheTenFunctionsInOrder)
{
    const std::vector<std::string> names = {"MountFolder", "MountPack", "Unmount", "UnmountNativeFS",
        "GetAppCmdLine", "TestAppCmdParam", "GetLanguage", "GetVoiceLanguage", "SetLanguage", "SetVoiceLanguage"};
    // SetUp has already run the opener; this second run takes place under the recorder, which
    // gives the names in the order they were set.
    EXPECT_EQ(TEST::RecordGlobalOrder(L, names, [this] { ORB::OpenMountLib(L); }), names);
}

TEST_F(luaMount, MountFolderChecksItsPathAndPicksTheTarget)
{
    WriteFile("sub/x.txt", "x");
    const char szMalformed[] = "ORB::l_MountFolder: pchPath && pchPath[ strlen(pchPath)-1 ] == '/'";
    // A path must end in '/', so both 'dir' and the empty path are malformed. The two successful
    // rows print "false", and the Exists checks then prove that the folders were really mounted.
    Check({
        {"MountFolder('m', 'dir')", "Malformed path", szMalformed},
        {"MountFolder('m', '')", "Malformed path", szMalformed},
        {"MountFolder('m')", "nil", "ORB::l_MountFolder: "},
        {"MountFolder('m', 'sub/', 1)", "nil", "ORB::l_MountFolder: "},
        {"MountFolder('m', 'sub/', 'nativefs', 4)", "nil", "ORB::l_MountFolder: "},
        {"MountFolder('m', 'sub/')", "false"},
        {"MountFolder('o', 'sub/', 'anything')", "false"},
    });
    EXPECT_TRUE(TAV::FS::Exists("m/x.txt"));
    EXPECT_TRUE(TAV::FS::Exists("o/x.txt")) << "an unknown target word means the dispatch";
    Check({{"Unmount('m')", "false"}, {"Unmount()", "nil", "ORB::l_Unmount: "}});
    EXPECT_FALSE(TAV::FS::Exists("m/x.txt"));
}

TEST_F(luaMount, MountPackReadsOptionsAndSize)
{
    // The rows are a sequence: 'create' makes p.qpk, Unmount releases it, and only then can the
    // plain mount without options find the file.
    Check({
        {"MountPack('p')", "nil", "ORB::l_MountPack: "},
        {"MountPack('p', 'p.qpk', 5)", "nil", "ORB::l_MountPack: "},
        {"MountPack('p', 'p.qpk', 'in_mem,create', 'big')", "nil", "ORB::l_MountPack: "},
        {"type(MountPack('p', 'missing.qpk'))", "string"},
        {"MountPack('p', 'p.qpk', 'create')", "false"},
        {"Unmount('p')", "false"},
        {"MountPack('p', 'p.qpk')", "false"},
        {"select('#', UnmountNativeFS())", "0"},
    });
}

TEST_F(luaMount, CommandLineWords)
{
    // A parameter matches without regard to case, but only as a whole word after a single dash:
    // -safemode, --safe and a bare safe all fail. GetAppCmdLine returns the line unchanged, double
    // spaces included.
    const struct {
        const char* szLine;
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"game.exe -safe", "TestAppCmdParam('SAFE')", "true"},
        {"game.exe -Safe -x", "TestAppCmdParam('safe')", "true"},
        {"game.exe safe", "TestAppCmdParam('SAFE')", "false"},
        {"game.exe --safe", "TestAppCmdParam('SAFE')", "false"},
        {"game.exe -safemode", "TestAppCmdParam('safe')", "false"},
        {"game.exe  -a  b", "GetAppCmdLine()", "game.exe  -a  b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szLine);
        TAV::SplitCommandLine(c.szLine);
        Check({{c.szExpr, c.szResult}});
    }
    Check({{"TestAppCmdParam()", "nil", "ORB::l_TestAppCmdParam: "}});
}

TEST_F(luaMount, LanguagesDefaultToTheRegistryThenEnglish)
{
    Check({{"GetLanguage(), GetVoiceLanguage()", "English English"}});

    TAV::RegKey key;
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\Corvida Games\\MountTest", TAV::kRegWrite), nullptr);
    key.WriteString("language", "Polish");
    // Emptying the language makes the next GetLanguage look in the registry again. The value was
    // written as "language" and is still found, so the case of its name does not matter.
    TAV::SetLanguage("");
    Check({{"GetLanguage()", "Polish"}});
    key.WriteString("Language", "German");
    TAV::SetLanguage("");
    Check({{"GetLanguage()", "German"}});
    std::string sRead;
    EXPECT_EQ(TAV::ReadRegistryLanguage(sRead), nullptr);
    EXPECT_EQ(sRead, "German");

    // The steps build on each other. The voice language follows the language until it is set
    // itself, so 'French' shows twice, and after 'Czech' the two differ. Setting nil or a table
    // changes nothing, and the number 12 becomes the text "12".
    const struct {
        const char* szSet;
        const char* szGet;
    } steps[] = {
        {"SetLanguage('French')", "French French"},
        {"SetLanguage(nil) SetLanguage({})", "French French"},
        {"SetLanguage(12)", "12 12"},
        {"SetVoiceLanguage('Czech')", "12 Czech"},
        {"SetVoiceLanguage(nil)", "12 Czech"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.szSet);
        Run(step.szSet);
        Check({{"GetLanguage(), GetVoiceLanguage()", step.szGet}});
    }
    // Nothing the scripts set reaches the registry.
    EXPECT_EQ(key.ReadString("Language"), "German");
}

}  // namespace
