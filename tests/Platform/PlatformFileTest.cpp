// Tests of the changes made beneath a folder: links leading out, ".." above the root, links that stay inside.
#include "Platform/PlatformFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Creates a file at a path beneath a root, closes it, and returns 0 or the error code. The tests
// use this and the other calls that change things beneath a root on a tree whose links lead out of
// it or stay inside. Paths that lead out must fail and leave a neighbouring folder as it was;
// paths that stay inside must reach the real entry. A loop of links must end in an error.
int CreateFile(const char* szRoot, const char* szPath)
{
    PLAT::FileOpenFlags flags;
    flags.bWrite = flags.bCreate = true;
    int fd = -1;
    int nErr = PLAT::FileOpenBeneath(szRoot, szPath, flags, fd);
    if (nErr == 0)
        PLAT::FileClose(fd);
    return nErr;
}

// A root holding a folder, a file and links (absolute and relative) that lead out of it or stay
// inside; beside it a folder of someone else's with one file.
class PlatformFileBeneath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names are appended to both roots without a separator, so the roots must end in a slash.
        m_sRoot = m_root.Root();
        m_sOut = m_outside.Root();
        m_outside.WriteFile("keep.txt", "keep");
        m_outside.WriteFile("sub/keep.txt", "keep");
        m_root.WriteFile("real/own.txt", "own");
        m_root.WriteFile("file.txt", "own");
        fs::create_directory_symlink(m_sOut, m_sRoot + "out");
        // The trailing slash makes parent_path return the folder itself, and filename then gives
        // its bare name: "/tmp/x/" becomes "x". The link works only because both temporary folders
        // share one parent.
        fs::create_directory_symlink("../" + fs::path(m_sOut).parent_path().filename().string(), m_sRoot + "up");
        fs::create_symlink(m_sOut + "keep.txt", m_sRoot + "keep.txt");
        // The target does not exist, so a create that followed this link would make a new file in
        // the outside folder.
        fs::create_symlink(m_sOut + "made.txt", m_sRoot + "dangling.txt");
        fs::create_directory_symlink(m_sRoot + "real", m_sRoot + "absolute");
        fs::create_directory_symlink("real", m_sRoot + "relative");
        fs::create_symlink("real/own.txt", m_sRoot + "ownlink.txt");
    }

    // The name lists reveal anything added or removed; the content check catches a file that was
    // emptied but kept its name.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(TEST::FolderNames(m_sOut), (std::vector<std::string>{"keep.txt", "sub"}));
        EXPECT_EQ(TEST::FolderNames(m_sOut + "sub"), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(m_outside.ReadFile("keep.txt"), "keep");
    }

    TEST::TempFolder m_root, m_outside;
    std::string m_sRoot, m_sOut;
};

TEST_F(PlatformFileBeneath, LinksAndParentsLeadingOutAreRefused)
{
    using Op = std::function<int(const char*, const char*)>;
    const Op create = CreateFile;
    // Opens without bCreate and empties the file only if the open succeeds, so a link wrongly
    // followed shows up as an empty keep.txt outside.
    const Op truncate = [](const char* szRoot, const char* szPath) {
        PLAT::FileOpenFlags flags;
        flags.bWrite = true;
        int fd = -1;
        int nErr = PLAT::FileOpenBeneath(szRoot, szPath, flags, fd);
        if (nErr == 0) {
            PLAT::FileTruncate(fd, 0);
            PLAT::FileClose(fd);
        }
        return nErr;
    };
    const Op mkdir = PLAT::PathMakeFolderBeneath;
    const Op remove = PLAT::PathRemoveFileBeneath;
    const Op rmdir = PLAT::PathRemoveFolderBeneath;
    const Op moveIn = [](const char* szRoot, const char* szPath) { return PLAT::PathRenameBeneath(szRoot, szPath, "in.txt"); };
    // Here the tested path is the destination, while in moveIn it is the source. file.txt must
    // survive each refused move, which the check after the loop confirms.
    const Op moveOut = [](const char* szRoot, const char* szPath) {
        return PLAT::PathRenameBeneath(szRoot, "file.txt", szPath);
    };
    const struct {
        const char* szOp;
        Op op;
        const char* szPath;
    } cases[] = {
        {"create", create, "out/new.txt"},
        {"create", create, "out/sub/new.txt"},
        {"create", create, "up/new.txt"},
        {"create", create, "dangling.txt"},
        {"create", create, "../new.txt"},
        {"create", create, "real/../../new.txt"},
        {"truncate", truncate, "keep.txt"},
        {"truncate", truncate, "out/keep.txt"},
        {"mkdir", mkdir, "out/made"},
        {"mkdir", mkdir, "up/made"},
        {"remove", remove, "out/keep.txt"},
        {"remove", remove, "up/keep.txt"},
        {"rmdir", rmdir, "out/sub"},
        {"move in", moveIn, "out/keep.txt"},
        {"move out", moveOut, "out/moved.txt"},
        {"move out", moveOut, "../moved.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szOp) + " " + c.szPath);
        EXPECT_NE(c.op(m_sRoot.c_str(), c.szPath), 0);
        ExpectOutsideUntouched();
    }
    EXPECT_EQ(m_root.ReadFile("file.txt"), "own");
}

TEST_F(PlatformFileBeneath, LinksThatStayInsideAreFollowed)
{
    // "real/../real" goes back to the root but not above it, and a leading slash starts at the
    // given root, not at the system's.
    for (const char* szPath : {"absolute/a.txt", "relative/b.txt", "real/../real/c.txt", "/real/d.txt"}) {
        SCOPED_TRACE(szPath);
        EXPECT_EQ(CreateFile(m_sRoot.c_str(), szPath), 0);
    }
    EXPECT_EQ(TEST::FolderNames(m_sRoot + "real"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "own.txt"}));
    // The last name is followed where a plain open follows it: the file the link names is opened.
    PLAT::FileOpenFlags flags;
    flags.bWrite = true;
    int fd = -1;
    ASSERT_EQ(PLAT::FileOpenBeneath(m_sRoot.c_str(), "ownlink.txt", flags, fd), 0);
    PLAT::FileTruncate(fd, 0);
    PLAT::FileClose(fd);
    EXPECT_EQ(m_root.ReadFile("real/own.txt"), "");
    // Folders, removals and moves act on the entry itself, the link included.
    EXPECT_EQ(PLAT::PathMakeFolderBeneath(m_sRoot.c_str(), "absolute/made"), 0);
    EXPECT_TRUE(fs::is_directory(m_sRoot + "real/made"));
    EXPECT_EQ(PLAT::PathRemoveFolderBeneath(m_sRoot.c_str(), "relative/made"), 0);
    EXPECT_EQ(PLAT::PathRenameBeneath(m_sRoot.c_str(), "relative/a.txt", "absolute/e.txt"), 0);
    // An existing target is refused, where a plain POSIX rename would replace it; b.txt and c.txt
    // must both still be listed below.
    EXPECT_EQ(PLAT::PathRenameBeneath(m_sRoot.c_str(), "real/b.txt", "real/c.txt"), EEXIST);
    // The link itself is removed and not the folder it points to, which the later check of the
    // outside folder confirms.
    EXPECT_EQ(PLAT::PathRemoveFileBeneath(m_sRoot.c_str(), "out"), 0);
    EXPECT_FALSE(fs::is_symlink(m_sRoot + "out"));
    EXPECT_EQ(TEST::FolderNames(m_sRoot + "real"), (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "e.txt", "own.txt"}));
    ExpectOutsideUntouched();
    EXPECT_EQ(CreateFile(m_sRoot.c_str(), "missing/x.txt"), ENOENT);
    EXPECT_EQ(CreateFile(m_sRoot.c_str(), "file.txt/x.txt"), ENOTDIR);
}

TEST_F(PlatformFileBeneath, ALoopOfLinksEnds)
{
    // a points to b and b back to a, so following them never reaches a file. The loop is tried
    // both as a folder on the way and as the last name.
    fs::create_directory_symlink("b", m_sRoot + "a");
    fs::create_directory_symlink("a", m_sRoot + "b");
    EXPECT_EQ(CreateFile(m_sRoot.c_str(), "a/x.txt"), ELOOP);
    EXPECT_EQ(CreateFile(m_sRoot.c_str(), "a"), ELOOP);
}

}  // namespace
