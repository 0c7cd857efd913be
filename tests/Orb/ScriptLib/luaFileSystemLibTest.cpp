// Tests of LuaFileSystem's writers as the scripts get them: the engine's paths, confined to the mounted roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/ScriptFileState.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// These tests call the lfs writers with paths inside and outside the mounted root and then look at
// the real folders. The root, m_folder, holds a.txt and a symbolic link named out that leads to a
// second temporary folder, m_outside. Refused calls must leave both folders as SetUp made them,
// and allowed calls must act in the root even after the current folder has moved.
// ExpectOutsideUntouched checks the names and the pinned file time of the outside folder after
// either kind.
class luaFileSystemLib : public TEST::ScriptFileState {
protected:
    void SetUp() override
    {
        ScriptFileState::SetUp();
        m_sOut = m_outside.Root();
        m_outside.WriteFile("keep.txt", "keep");
        m_outside.WriteFile("sub/keep.txt", "keep");
        // A fixed time makes any touch visible, since neither the present nor the 5 passed below
        // equals it.
        fs::last_write_time(m_sOut + "keep.txt", fs::file_time_type{});
        m_folder.WriteFile("a.txt", "abc");
        // Through this link a path such as out/made looks local but ends outside the root.
        fs::create_directory_symlink(m_sOut, m_folder.Root() + "out");
    }

    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(TEST::FolderNames(m_sOut), (std::vector<std::string>{"keep.txt", "sub"}));
        EXPECT_EQ(TEST::FolderNames(m_sOut + "sub"), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(fs::last_write_time(m_sOut + "keep.txt"), fs::file_time_type{});
    }

    TEST::CurrentFolderKeeper m_keeper;
    TEST::TempFolder m_outside;
    std::string m_sOut;
};

TEST_F(luaFileSystemLib, WritersRefusePathsOutOfTheRoot)
{
    // The root ends in a slash, so parent_path() strips it and filename() then gives the folder's
    // own name. The result climbs out of the root by name, which relies on both temporary folders
    // having the same parent.
    const std::string sUp = "../" + fs::path(m_sOut).parent_path().filename().string();
    const std::string aCalls[] = {
        "lfs.mkdir('out/made')",
        "lfs.mkdir('" + sUp + "/made')",
        "lfs.mkdir('" + m_sOut + "made')",
        "lfs.rmdir('out/sub')",
        "lfs.rmdir('" + m_sOut + "sub')",
        "lfs.touch('out/keep.txt')",
        "lfs.touch('" + sUp + "/keep.txt', 5, 5)",
        "lfs.link('a.txt', 'out/link.txt', true)",
        "lfs.link('a.txt', 'out/hard.txt')",
        "lfs.link('out/keep.txt', 'hard.txt')",
        "lfs.link('" + m_sOut + "keep.txt', 'soft.txt', true)",
        "lfs.lock_dir('out')",
    };
    for (const std::string& sCall : aCalls) {
        SCOPED_TRACE(sCall);
        EXPECT_EQ(Eval(sCall).strValues, "nil Invalid Parameter");
        ExpectOutsideUntouched();
    }
    // The refused link calls that name hard.txt and soft.txt would have left them here.
    EXPECT_EQ(TEST::FolderNames(m_folder.Root()), (std::vector<std::string>{"a.txt", "out"}));
}

TEST_F(luaFileSystemLib, WritersActInTheRootWhereverTheCurrentFolderIs)
{
    // The process's current folder moved out of the root changes nothing the paths name.
    ASSERT_EQ(Eval("lfs.chdir('" + m_sOut + "')").strValues, "true");
    // Arguments run left to right, so the attributes are read after the touch, by absolute path
    // because the current folder is elsewhere. The string is a named variable because the row
    // keeps only its c_str().
    const std::string sTouched = "lfs.touch('a.txt', 100, 200), lfs.attributes('" + m_folder.Root() + "a.txt', 'modification')";
    // The rows depend on their order: made must exist before made/deeper and before the hard link
    // put into it.
    Check({
        {"lfs.mkdir('made')", "true"},
        {"lfs.mkdir('made/deeper')", "true"},
        {"lfs.rmdir('made/deeper')", "true"},
        {sTouched.c_str(), "true 200"},
        {"lfs.link('a.txt', 'made/hard.txt')", "true"},
        {"lfs.link('a.txt', 'soft.txt', true)", "true"},
        {"io.open('soft.txt'):read('*a')", "abc"},
    });
    EXPECT_TRUE(fs::is_directory(m_folder.Root() + "made"));
    EXPECT_EQ(m_folder.ReadFile("made/hard.txt"), "abc");
    // The current folder is still the outside one, so the files above were not found through it.
    EXPECT_EQ(fs::current_path(), fs::path(m_sOut).parent_path());
    ExpectOutsideUntouched();
}

}  // namespace
