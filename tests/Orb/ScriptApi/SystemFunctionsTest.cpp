// Tests of the system, registry, clipboard-free shell, path and file script functions.
#include "Orb/ScriptApi/SystemFunctions.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Tav/Core/crOS.h"
#include "support/ScriptFileState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Pure helpers are called directly here with tables of inputs, while the script functions run as
// Lua expressions inside a fixture that registers the engine's exports on a Lua state. A row of
// Check holds an expression, its results as text joined by blanks and, where one is expected, the
// reported error. The fixture gives each test its own configuration folder and application name,
// so registry values written by one test don't reach another. Files come from a temporary script
// root, and results that depend on the machine are checked by type, length or range.
TEST(SystemFunctions, WindowsVersionNames)
{
    // Platform 1 is split by version into 95 and 98, platform 2 covers the NT line, and the two
    // other platform numbers tried give "Windows 3x" even for version 10.0. On platform 2 both 6.1
    // and 6.3 give "Windows 7", and 10.0 gets the same name as 6.0.
    const struct {
        uint32_t uPlatform, uMajor, uMinor;
        const char* szName;
    } cases[] = {
        {1, 4, 0, "Windows 95"},    {1, 4, 10, "Windows 98"},   {1, 5, 0, "Windows 98"},  {2, 4, 0, "Windows NT"},
        {2, 5, 0, "Windows 2000"},  {2, 5, 1, "Windows XP"},    {2, 5, 2, "Windows XP"},  {2, 6, 0, "Windows Vista"},
        {2, 6, 1, "Windows 7"},     {2, 6, 3, "Windows 7"},     {2, 10, 0, "Windows Vista"}, {0, 3, 1, "Windows 3x"},
        {3, 10, 0, "Windows 3x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.uPlatform) + " " + std::to_string(c.uMajor) + "." + std::to_string(c.uMinor));
        EXPECT_STREQ(ORB::WindowsOsName(c.uPlatform, c.uMajor, c.uMinor), c.szName);
    }
}

TEST(SystemFunctions, OnlyWebAddressesAreOpened)
{
    const struct {
        const char* szAddress;
        bool bOpened;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTP://example.com", true},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://example.com/ --new-window", false},
        {"https://example.com/\nhttp://other", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szAddress);
        EXPECT_EQ(ORB::IsWebAddress(c.szAddress), c.bOpened);
    }
}

class SystemFunctionsScripts : public TEST::ScriptFileState {
protected:
    // The configuration folder and the application name are in place before the base fixture
    // starts and the exports are registered, so no step sees the user's own settings. L belongs to
    // the base fixture, hence the registration comes last.
    void SetUp() override
    {
        // The test's name is part of the path, so two tests of this fixture never share a folder.
        // Removing it first clears what an interrupted run may have left.
        m_sConfig = testing::TempDir() + "sysfn_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        setenv("XDG_CONFIG_HOME", m_sConfig.c_str(), 1);
        std::filesystem::remove_all(m_sConfig);
        m_sAppName = TAV::GetAppName();
        TAV::SetAppName("SystemFunctionsTest");
        TEST::ScriptFileState::SetUp();
        ORB::LuaRegisterEngineExports(L);
        ORB::LuaRegisterEntityExports(L);
    }
    // The application name and the registry switch are process-wide and would carry over into
    // later tests. Resetting them here rather than in the test bodies also covers a test that
    // stops early at a failed ASSERT.
    void TearDown() override
    {
        TEST::ScriptFileState::TearDown();
        TAV::SetAppName(m_sAppName.c_str());
        ORB::g_nWriteToRegistry.Set(1);
        std::filesystem::remove_all(m_sConfig);
    }
    std::string m_sConfig;
    std::string m_sAppName;
};

// The three results are folder, name and extension, joined by blanks, so an empty part shows up as
// a leading, doubled or trailing blank. Only a dot after the last slash splits: 'a/b.c/d' gives
// folder "a/b.c", name "d" and no extension. In 'file.tar.gz' the last dot counts, and '.hidden'
// is all extension.
TEST_F(SystemFunctionsScripts, SplitPath)
{
    Check({
        {"SplitPath('a/b.c/d')", "a/b.c d "},
        {"SplitPath('file.tar.gz')", " file.tar gz"},
        {"SplitPath('')", "  "},
        {"SplitPath('Maps/Isle/')", "Maps/Isle  "},
        {"SplitPath('.hidden')", "  hidden"},
        {"SplitPath()", "nil", "ORB::l_SplitPath: "},
    });
}

// A name never written reads as an empty text, not nil, and names are case-sensitive: 'lang'
// doesn't find 'Lang'. The write and the read share one expression, so the read sees the value
// just stored; the "nil" is the write's own result.
TEST_F(SystemFunctionsScripts, RegistryValues)
{
    Check({
        {"RegistryRead('never')", ""},
        {"RegistryWrite('Lang', 'fr'), RegistryRead('Lang')", "nil fr"},
        {"RegistryRead('lang')", ""},
    });
    // Writes are switched off: the old value stays.
    ORB::g_nWriteToRegistry.Set(0);
    Check({{"RegistryWrite('Lang', 'de'), RegistryRead('Lang')", "nil fr"}});
}

// x.png doesn't exist, so its size is that of x.dds, 5 bytes. An existing file is measured itself,
// as y.png shows with 3. A missing file gives 0 without a report, whereas a missing argument gives
// 0 with one.
TEST_F(SystemFunctionsScripts, FileSizeFallsBackOnTheDdsSibling)
{
    m_folder.WriteFile("x.dds", "12345");
    m_folder.WriteFile("y.png", "123");
    m_folder.WriteFile("Folder.v2/tex", "1");
    Check({
        {"FileSize('x.png')", "5"},
        {"FileSize('x.dds')", "5"},
        {"FileSize('y.png')", "3"},
        {"FileSize('missing.png')", "0"},
        // A dot in a folder name is no extension.
        {"FileSize('Folder.v2/none')", "0"},
        {"FileSize('noextension')", "0"},
        {"FileSize()", "0", "ORB::l_FileSize: "},
    });
}

TEST_F(SystemFunctionsScripts, DeleteFolderTree)
{
    // Rows run in order and share the disk: the first call removes Tree with its nested folder, so
    // the same call right after it finds nothing and returns false.
    m_folder.WriteFile("Tree/a/b.txt", "b");
    m_folder.WriteFile("Tree/c.txt", "c");
    m_folder.WriteFile("Kept/inside.txt", "keep");
    std::filesystem::create_directory_symlink(m_folder.Root() + "Kept", m_folder.Root() + "Link");
    Check({
        {"DeleteFolderTree('Tree')", "true"},
        {"DeleteFolderTree('Tree')", "false"},
        {"DeleteFolderTree('Missing')", "false"},
        // A link is never followed into the folder it names.
        {"DeleteFolderTree('Link')", "false"},
    });
    EXPECT_FALSE(std::filesystem::exists(m_folder.Root() + "Tree"));
    EXPECT_EQ(m_folder.ReadFile("Kept/inside.txt"), "keep");
    // Nor does a path leave the root, by "..", as an absolute path or through a link to a folder
    // outside.
    const std::filesystem::path root = std::filesystem::path(m_folder.Root()).parent_path();
    // Root() ends in a slash, so parent_path() above only strips that slash. The victim is
    // therefore a sibling whose full path begins with the root's own path, and a prefix comparison
    // that forgets the slash would take it for a folder inside the root.
    const std::string sVictim = root.string() + "-victim";
    std::filesystem::create_directories(sVictim + "/sub/d");
    std::filesystem::create_directory_symlink(sVictim, m_folder.Root() + "Out");
    // The last two paths end in real folders and pass through the link on the way, so looking only
    // at the last component for a link would miss them.
    for (const std::string& sPath : {"../" + root.filename().string() + "-victim", sVictim, std::string("Out/sub"),
                                     std::string("Out/sub/d")}) {
        SCOPED_TRACE(sPath);
        EXPECT_EQ(Eval("DeleteFolderTree('" + sPath + "')").strValues, "false");
        EXPECT_TRUE(std::filesystem::exists(sVictim + "/sub/d"));
    }
    // This folder lies beside the script root, not in it, so the test has to remove it itself.
    std::filesystem::remove_all(sVictim);
}

TEST_F(SystemFunctionsScripts, PathsOfTheFileSystem)
{
    m_folder.WriteFile("Data/file.txt", "x");
    Check({
        {"IsFolderUnpacked('Data')", "true"},
        {"IsFolderUnpacked('Data/file.txt')", "false"},
        {"IsFolderUnpacked('Missing')", "false"},
        {"IsFolderUnpacked()", "false", "ORB::l_IsFolderUnpacked: "},
    });
    // The root differs from run to run, so the expected text is built here instead of standing in
    // the table above.
    const TEST::ScriptResult r = Eval("ConvertToOSPath('Data/file.txt')");
    EXPECT_EQ(r.strValues, m_folder.Root() + "Data/file.txt");
}

TEST_F(SystemFunctionsScripts, MachineAndProcessFacts)
{
    const TEST::ScriptResult date = Eval("GetDate()");
    // The text has the 24 characters of ctime without its line break, such as "Thu Jan  1 00:00:00
    // 1970", which puts the year at index 20. This must be an ASSERT, because substr(20) throws on
    // a text shorter than 20.
    ASSERT_EQ(date.strValues.size(), 24u) << date.strValues;
    EXPECT_EQ(date.strValues.find('\n'), std::string::npos);
    const int nYear = std::atoi(date.strValues.substr(20).c_str());
    EXPECT_GE(nYear, 2000);
    EXPECT_EQ(date.strValues[3], ' ');
    Check({
        {"type(GetOSName()), select('#', GetOSVersion())", "string 3"},
        {"GetCPUInfo().count >= 1, type(GetCPUInfo().name)", "true string"},
        {"type(GetComputerName()), GetUsername() ~= ''", "string true"},
        {"type(ThousandsSeparator())", "string"},
        {"GetExecDirectory():sub(-1), GetExecName():find('/') == nil", "/ true"},
        {"GetDate(1)", "nil", "ORB::l_GetDate: "},
    });
}

// Caption and text must not serve as a printf format: "%s" and "%d" would then read arguments
// nobody passed and "%n" would write through one. The message is expected on stderr with its
// percent signs untouched.
TEST_F(SystemFunctionsScripts, MessageBoxShowsTheTextAsData)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(luaL_dostring(L, "SystemMessageBox('Caption', '100%s done %n %d')"), 0);
    const std::string sLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(sLog.find("Caption: 100%s done %n %d"), std::string::npos) << sLog;
}

}  // namespace
