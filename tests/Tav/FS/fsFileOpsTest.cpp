// Tests of the file operations: recursive walks, finding, tree deletion, copies, loading, MD5 and path splitting.
#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace TAV;

namespace {

// Each test runs with the process's current folder set to its own temporary folder, so relative
// paths given to FS and to m_Folder mean the same files. The file system tree is global state,
// built after the folder change and taken down before the old folder is restored.
class fsFileOps : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old folder must be saved before the change below, as TearDown has no other way to
        // find it.
        m_sOldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder.Root());
        ASSERT_EQ(FS::CreateFileSystemTree(""), nullptr);
    }
    void TearDown() override
    {
        FS::DestroyFileSystemTree();
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // temporary folder by the time m_Folder goes.
        std::filesystem::current_path(m_sOldCwd);
    }
    TEST::TempFolder m_Folder;
    std::filesystem::path m_sOldCwd;
};

// An error gives a list with one marker entry, which no expected path equals, so a failed walk
// cannot pass for an empty folder.
std::vector<std::string> Walk(const char* szFolder)
{
    std::vector<std::string> paths;
    RefPtr<FS::IEnum> e;
    if (FS::EnumFolder(e, szFolder, true))
        return {"<error>"};
    for (; e->IsValid(); e->Next())
        paths.push_back(e->GetPath());
    return paths;
}

} // namespace

TEST_F(fsFileOps, RecursiveListingPutsContentsBeforeTheirFolder)
{
    // The same steps run on the disk and under memorysavegame, which CopyLoadAndMD5 shows is not a
    // folder on disk.
    for (const char* szRoot : {"f", "memorysavegame/f"}) {
        SCOPED_TRACE(szRoot);
        std::string r = szRoot;
        // The root itself does not exist yet, so this call has to create the parent folders too.
        ASSERT_EQ(FS::CreateFolder((r + "/b").c_str()), nullptr);
        for (const char* szFile : {"/b/x", "/y"}) {
            // The block lives for one round only, so neither file is still held open here when the
            // tree is deleted.
            RefPtr<IBlock> b;
            ASSERT_EQ(FS::Open(b, (r + szFile).c_str(), 0x0E), nullptr);
        }
        std::vector<std::string> paths = Walk((r + "/").c_str());
        auto itX = std::find(paths.begin(), paths.end(), r + "/b/x");
        auto itB = std::find(paths.begin(), paths.end(), r + "/b");
        ASSERT_NE(itX, paths.end());
        ASSERT_NE(itB, paths.end());
        // Contents before their folder is the order in which entries can be deleted one by one,
        // each folder being empty when its turn comes.
        EXPECT_LT(itX, itB);
        // The entries are b/x, b and y; the walked root is not listed.
        EXPECT_EQ(paths.size(), 3u);

        std::vector<std::string> found;
        // The mask stands for a name of exactly one character and is matched against the last part
        // of the path, so b, x and y all fit.
        ASSERT_EQ(FS::FindFiles(szRoot, found, "?", true), nullptr);
        EXPECT_EQ(found.size(), 3u);  // folders match too
        ASSERT_EQ(FS::DeleteFolderTree(szRoot), nullptr);
        EXPECT_FALSE(FS::Exists(szRoot));
    }
    EXPECT_NE(FS::DeleteFolderTree("missing"), nullptr);
}

TEST_F(fsFileOps, FindFilesByMask)
{
    m_Folder.WriteFile("s/a.lua", "1");
    m_Folder.WriteFile("s/b.txt", "2");
    std::vector<std::string> found;
    // The false leaves out subfolders, and the paths found include the folder that was searched.
    ASSERT_EQ(FS::FindFiles("s", found, "*.lua", false), nullptr);
    EXPECT_EQ(found, (std::vector<std::string>{"s/a.lua"}));
}

TEST_F(fsFileOps, WalksAndTreeDeletionNeverFollowLinks)
{
    m_Folder.WriteFile("outside/keep.txt", "keep");
    m_Folder.WriteFile("tree/own.txt", "own");
    // The target is given from the temporary root because a relative link target would be resolved
    // from the link's own folder, tree.
    std::filesystem::create_directory_symlink(std::filesystem::path(m_Folder.Root()) / "outside", "tree/link");
    std::vector<std::string> paths = Walk("tree");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "tree/link/keep.txt"), 0);
    // The result is left unchecked: what matters is that the file behind the link survives,
    // whatever becomes of the link.
    FS::DeleteFolderTree("tree");
    EXPECT_TRUE(m_Folder.Exists("outside/keep.txt"));
}

TEST_F(fsFileOps, CopyLoadAndMD5)
{
    m_Folder.WriteFile("empty.bin", "");
    m_Folder.WriteFile("abc.txt", "abc");
    std::string s;
    // An empty file has a digest of its own, so the empty string returned for a missing file
    // cannot be mistaken for it.
    EXPECT_EQ(FS::FileMD5(s, "empty.bin", false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FS::FileMD5(s, "abc.txt", false), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FS::FileMD5(s, "missing", false), "");
    EXPECT_EQ(FS::FileMD5(s, "", false), "");

    struct Case
    {
        const char* szDest;
        bool bRaw, bCompress;
    };
    const Case cases[] = {
        {"memorysavegame/plain.txt", false, false},
        {"memorysavegame/packed.txt", false, true},
        {"copy-raw.txt", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szDest);
        ASSERT_EQ(FS::CopyFile("abc.txt", c.szDest, c.bRaw, c.bCompress), nullptr);
        RefPtr<IBlock> loaded;
        // Loading gives the plain contents whichever way the copy was stored, so the compressed
        // one must read back as the same three bytes.
        ASSERT_EQ(FS::LoadFile(loaded, c.szDest), nullptr);
        std::string sData(loaded->GetSize(), '\0');
        ASSERT_EQ(loaded->Read(0, sData.data(), uint32_t(sData.size())), nullptr);
        EXPECT_EQ(sData, "abc");
        // The digest is taken over the unpacked contents, so all the copies share the digest of
        // the original.
        EXPECT_EQ(FS::FileMD5(s, c.szDest, false), "900150983cd24fb0d6963f7d28e17f72");
        const void* pData = nullptr;
        void* pOwned = nullptr;
        uint32_t uSize = 0;
        // pData is where the bytes are and pOwned is what the caller must release. The text is
        // copied into a string before MemFree, as pData may point into that memory.
        ASSERT_EQ(FS::OpenReadBlock(c.szDest, pData, pOwned, uSize, true), nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(pData), uSize), "abc");
        MemFree(pOwned);
    }
    EXPECT_NE(FS::CopyFile("missing", "x", false, false), nullptr);
    EXPECT_TRUE(FS::IsFolderOnDisk("."));
    // The copies above were written under this name, yet it has no folder on disk.
    EXPECT_FALSE(FS::IsFolderOnDisk("memorysavegame"));
}

// Every outcome of a replacing write: the target holds either the whole new file or what it held
// before, and neither the temporary file nor the old one standing aside is left behind.
TEST_F(fsFileOps, ReplacingWriteKeepsOneWholeFile)
{
    enum Writer { kWrites, kFailsAfterWriting, kWritesNothing };
    struct Case
    {
        const char* szName;
        const char* szOld;    // null: no file at the target
        const char* szStale;  // null: no ".bak" left by an earlier run
        Writer writer;
        const char* szAfter;  // the target afterwards, null for none
    };
    const Case cases[] = {
        {"a new file", nullptr, nullptr, kWrites, "new"},
        {"over an old file", "old", nullptr, kWrites, "new"},
        {"over an old file with a stale copy aside", "old", "stale", kWrites, "new"},
        {"a writer that fails", "old", nullptr, kFailsAfterWriting, "old"},
        {"a writer that fails without an old file", nullptr, nullptr, kFailsAfterWriting, nullptr},
        // The move in fails: the old file comes back.
        {"nothing to move in", "old", nullptr, kWritesNothing, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Each case starts from an empty folder, so no target, temporary file or .bak carries over
        // from the case before.
        std::filesystem::remove_all(m_Folder.Root() + "out");
        std::filesystem::create_directory(m_Folder.Root() + "out");
        if (c.szOld)
            m_Folder.WriteFile("out/f.dat", c.szOld);
        if (c.szStale)
            m_Folder.WriteFile("out/f.dat.bak", c.szStale);
        // The callback writes to the temporary name, not to the target. It reports success by
        // returning null, and any text it returns stops the replacement.
        const char* szErr = FS::WriteReplacingFile("out/f.dat", [&](const char* szTemp) -> const char* {
            EXPECT_STREQ(szTemp, "out/f.dat.tmp");
            // Success is reported without a temporary file having been made, so the failure comes
            // only later, in the move, after the old file was set aside.
            if (c.writer == kWritesNothing)
                return nullptr;
            RefPtr<IBlock> b;
            if (const char* szOpen = FS::Open(b, szTemp, 0x2E))
                return szOpen;
            EXPECT_EQ(b->SetSize(3), nullptr);
            EXPECT_EQ(b->Write(0, "new", 3), nullptr);
            // The file is already complete at this point, so the case shows that the writer's
            // result decides, not the presence of a temporary file.
            return c.writer == kFailsAfterWriting ? FormatError(g_szErrFailed, "writer gave up") : nullptr;
        });
        if (c.writer == kWrites) {
            EXPECT_EQ(szErr, nullptr);
        } else {
            EXPECT_NE(szErr, nullptr);
            // The clean-up leaves the failure's own text.
            EXPECT_NE(std::string(GetThreadErrorText()).find(c.writer == kWritesNothing ? "MoveFile" : "writer gave up"),
                      std::string::npos)
                << GetThreadErrorText();
        }
        // A null szAfter means the target must not exist: a failed write with no old file leaves
        // nothing behind.
        EXPECT_EQ(m_Folder.Exists("out/f.dat"), c.szAfter != nullptr);
        if (c.szAfter) {
            EXPECT_EQ(m_Folder.ReadFile("out/f.dat"), c.szAfter);
        }
        EXPECT_FALSE(m_Folder.Exists("out/f.dat.tmp"));
        // This also covers the stale copy from an earlier run, which must be gone after a
        // successful write.
        EXPECT_FALSE(m_Folder.Exists("out/f.dat.bak"));
    }
}

TEST(fsFileOpsSplitPath, Cases)
{
    struct Case
    {
        const char *szPath, *szFolder, *szName, *szExt;
    };
    // Only the last dot starts the extension, so map.xml.lua splits into map.xml and lua. A name
    // that begins with its only dot is all extension and leaves the name empty.
    const Case cases[] = {
        {"Maps/Island/map.xml.lua", "Maps/Island", "map.xml", "lua"},
        {"readme", "", "readme", ""},
        {"a/.hidden", "a", "", "hidden"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        // The outputs start with junk so that a part SplitPath leaves untouched, instead of
        // clearing it, fails the comparison.
        std::string sFolder = "junk", sName = "junk", sExt = "junk";
        SplitPath(c.szPath, sFolder, sName, sExt);
        EXPECT_EQ(sFolder, c.szFolder);
        EXPECT_EQ(sName, c.szName);
        EXPECT_EQ(sExt, c.szExt);
    }
    std::string sFolder, sName;
    SplitFolderName("a/b/c", sFolder, sName);
    EXPECT_EQ(sFolder, "a/b");
    EXPECT_EQ(sName, "c");
    // The two leading backslashes of a network path stay as they are; only the later ones become
    // forward slashes.
    EXPECT_EQ(FS::ToForwardSlashes("\\\\srv\\a\\b"), "\\\\srv/a/b");
}
