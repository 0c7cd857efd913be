// Tests of the storage start-up: the disk root taken from the current folder once, whatever a script does to it later.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Shell/appScriptHub.h"
#include "Shell/appStorage.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The game starts with an empty root, its current folder; a script that moves the current folder
// elsewhere (lfs.chdir) and then writes, removes and deletes a tree by relative paths changes the
// root's files and none of the other folder's.
TEST(appStorage, RelativeChangesStayInTheRootAfterTheCurrentFolderMoves)
{
    TEST::CurrentFolderKeeper keeper;
    TEST::TempFolder root, elsewhere;
    for (const TEST::TempFolder* pFolder : {&root, &elsewhere}) {
        pFolder->WriteFile("gone.txt", "x");
        pFolder->WriteFile("tree/f.txt", "x");
        pFolder->WriteFile(ORB::g_szAutorunFile, "");
    }
    fs::current_path(root.Root());
    const char* szErr = nullptr;
    lua_State* L = ORB::StartStorageAndScripts("", &szErr);
    ASSERT_NE(L, nullptr) << szErr;
    ORB::RunScriptHub();
    const std::string sScript = "assert(lfs.chdir('" + elsewhere.Root() + "')) "
                                "assert(io.open('new.txt', 'w')):close() "
                                "assert(os.remove('gone.txt')) "
                                "DeleteFolderTree('tree') "
                                "assert(lfs.mkdir('made'))";
    EXPECT_EQ(luaL_dostring(L, sScript.c_str()), 0) << lua_tostring(L, -1);
    ORB::StopScriptsAndStorage();
    EXPECT_TRUE(root.Exists("new.txt"));
    EXPECT_TRUE(root.Exists("made"));
    EXPECT_FALSE(root.Exists("gone.txt"));
    EXPECT_FALSE(root.Exists("tree"));
    EXPECT_FALSE(elsewhere.Exists("new.txt"));
    EXPECT_FALSE(elsewhere.Exists("made"));
    EXPECT_TRUE(elsewhere.Exists("gone.txt"));
    EXPECT_TRUE(elsewhere.Exists("tree/f.txt"));
}

}  // namespace
