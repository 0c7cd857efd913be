// Tests of the file-system tree and mounting: packs in memory and on disk, shadowing, write-back and unmounting.
#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace TAV;

namespace {

// Errors come back as marker strings, so a failed read shows up in the caller's comparison instead
// of stopping the helper.
std::string ReadAll(const char* szPath)
{
    RefPtr<IBlock> b;
    if (FS::Open(b, szPath, 0x11))
        return "<error>";
    std::string s(b->GetSize(), '\0');
    // An empty file skips the read and yields an empty string, which differs from both markers.
    if (!s.empty() && b->Read(0, s.data(), uint32_t(s.size())))
        return "<read error>";
    return s;
}

// Creates or truncates the file, sizes it, then writes. The parent folder must exist already. The
// first error category is returned, null on success.
const char* WriteAll(const char* szPath, const std::string& sData)
{
    RefPtr<IBlock> b;
    if (const char* szErr = FS::Open(b, szPath, 0x0E))
        return szErr;
    if (const char* szErr = b->SetSize(uint32_t(sData.size())))
        return szErr;
    return sData.empty() ? nullptr : b->Write(0, sData.data(), uint32_t(sData.size()));
}

class fsMount : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before anything can fail, because TearDown also runs after a fatal failure in
        // SetUp and needs the path. The tests use relative paths such as "Packs/x.qpk", hence the
        // move into the temporary folder.
        m_sOldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder.Root());
        ASSERT_EQ(FS::CreateFileSystemTree(""), nullptr);
        // Made on disk beforehand, since creating a pack file does not create its parent folder.
        std::filesystem::create_directories("Packs");
    }
    void TearDown() override
    {
        // The tree goes first, while relative paths still lead into the temporary folder. The
        // working directory is then moved out before m_Folder is destroyed, as Windows does not
        // delete a current directory.
        FS::DestroyFileSystemTree();
        std::filesystem::current_path(m_sOldCwd);
    }
    // A pack on disk holding the given files, made through a "create" mount.
    void MakePack(const char* szPath, std::initializer_list<std::pair<const char*, const char*>> files)
    {
        ASSERT_EQ(FS::MountPack("Build", szPath, "create", 0), nullptr);
        for (auto& [szName, szData] : files) {
            std::string sPath = std::string("Build/") + szName;
            std::string sFolder, sName;
            // "Build/CommonLua/Core/autorun.lua" splits into the folder "Build/CommonLua/Core",
            // which must be created, and the name. "Build/x.lua" yields "Build", the mount itself,
            // which needs no creation.
            SplitFolderName(sPath.c_str(), sFolder, sName);
            if (sFolder != "Build") {
                ASSERT_EQ(FS::CreateFolder(sFolder.c_str()), nullptr) << GetThreadErrorText();
            }
            ASSERT_EQ(WriteAll(sPath.c_str(), szData), nullptr);
        }
        // Unmounting finishes the pack and lets the file go, so that the test can mount it again
        // under another name.
        ASSERT_EQ(FS::Unmount("Build"), nullptr);
    }

    TEST::TempFolder m_Folder;
    std::filesystem::path m_sOldCwd;
};

} // namespace

TEST_F(fsMount, MemoryPacksOfStartUp)
{
    // No MountPack call comes first: CreateFileSystemTree has already provided these two mounts.
    for (const char* szName : {"memorysavegame/a.sav", "memoryscreenshot/s.png"}) {
        SCOPED_TRACE(szName);
        ASSERT_EQ(WriteAll(szName, "saved"), nullptr);
        EXPECT_EQ(ReadAll(szName), "saved");
    }
    // The write was served from memory, so no folder of that name may appear on disk.
    EXPECT_FALSE(m_Folder.Exists("memorysavegame"));
}

TEST_F(fsMount, InMultiPackShadowsDiskAndDiskBeatsPackDispatch)
{
    MakePack("Packs/Lua.qpk", {{"CommonLua/Core/autorun.lua", "pack"}, {"x.lua", "packx"}});
    m_Folder.WriteFile("CommonLua/Core/autorun.lua", "disk");
    // With in_multifs the pack's files appear at the root, without the "Lua/" prefix, and win over
    // a disk file of the same path.
    ASSERT_EQ(FS::MountPack("Lua", "Packs/Lua.qpk", "in_mem,in_multifs", 0), nullptr);
    EXPECT_EQ(ReadAll("CommonLua/Core/autorun.lua"), "pack");
    // A mount name can be used only once at a time, whatever the options.
    EXPECT_EQ(FS::MountPack("Lua", "Packs/Lua.qpk", "in_mem", 0), g_szErrFileSystem);
    EXPECT_EQ(ReadAll("CommonLua/Core/autorun.lua"), "pack");  // the first mount is untouched

    // Without in_multifs the files are reached through the mount name, so "x.lua" becomes
    // "Maps/x.lua".
    ASSERT_EQ(FS::MountPack("Maps", "Packs/Lua.qpk", "", 0), nullptr);
    EXPECT_EQ(ReadAll("Maps/x.lua"), "packx");
    // The loose file is added after the pack was mounted and still wins, so disk is consulted on
    // each open and not just at mounting.
    m_Folder.WriteFile("Maps/x.lua", "loose");
    EXPECT_EQ(ReadAll("Maps/x.lua"), "loose");
    ASSERT_EQ(FS::Unmount("Maps"), nullptr);
    ASSERT_EQ(FS::Unmount("Lua"), nullptr);
    // Unmounting lifts the shadow, and the disk file that was there all along is seen again.
    EXPECT_EQ(ReadAll("CommonLua/Core/autorun.lua"), "disk");
    EXPECT_EQ(FS::Unmount("Nothing"), g_szErrPathNotFound);
}

TEST_F(fsMount, CreatedInMemoryPacksAreWrittenBackUnlessScratch)
{
    struct Case
    {
        const char* szOptions;
        bool bWritten;
    };
    const Case cases[] = {{"create,in_mem", true}, {"create,in_mem,scratch", false}, {"create,in_mem,compress", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szOptions);
        // Drops the pack left by the case before, or the check below that nothing is on disk yet
        // would fail. Removing a missing file is no error.
        std::filesystem::remove("Packs/new.qpk");
        // The size of 1 MB matters for packs created in memory, as the image has to be allocated
        // before any file is written.
        ASSERT_EQ(FS::MountPack("New", "Packs/new.qpk", c.szOptions, 1 << 20), nullptr);
        ASSERT_EQ(FS::CreateFolder("New/d"), nullptr);
        ASSERT_EQ(WriteAll("New/d/f.txt", std::string(5000, 'q')), nullptr);
        // Until the unmount the pack lives in memory only.
        EXPECT_FALSE(m_Folder.Exists("Packs/new.qpk"));
        ASSERT_EQ(FS::Unmount("New"), nullptr);
        ASSERT_EQ(m_Folder.Exists("Packs/new.qpk"), c.bWritten);
        if (!c.bWritten)
            continue;
        // A pack written with "compress" is mounted with it again; the others need no option.
        ASSERT_EQ(FS::MountPack("Again", "Packs/new.qpk", strstr(c.szOptions, "compress") ? "compress" : "", 0),
                  nullptr);
        EXPECT_EQ(ReadAll("Again/d/f.txt"), std::string(5000, 'q'));
        ASSERT_EQ(FS::Unmount("Again"), nullptr);
    }
    // Created in memory without a size: nothing can size it.
    EXPECT_EQ(FS::MountPack("New", "Packs/new.qpk", "create,in_mem", 0), g_szErrInvalidParameter);
}

TEST_F(fsMount, PacksStillMountedAreWrittenBack)
{
    ASSERT_EQ(FS::MountPack("Late", "Packs/late.qpk", "create,in_mem", 65536), nullptr);
    ASSERT_EQ(WriteAll("Late/f", "kept"), nullptr);
    // The count covers "Late" alone and not the memory packs that the tree set up itself.
    EXPECT_EQ(FS::WriteBackMountedPacks(), 1u);
    EXPECT_TRUE(m_Folder.Exists("Packs/late.qpk"));
    // "Late" is still mounted, so this reads the written file through a second mount of the same
    // pack.
    ASSERT_EQ(FS::MountPack("Check", "Packs/late.qpk", "in_mem", 0), nullptr);
    EXPECT_EQ(ReadAll("Check/f"), "kept");
}

TEST_F(fsMount, UnmountNativeFSHidesDiskFiles)
{
    m_Folder.WriteFile("only.txt", "disk");
    EXPECT_EQ(ReadAll("only.txt"), "disk");
    FS::UnmountNativeFS();
    EXPECT_FALSE(FS::Exists("only.txt"));
    // With the disk gone there is nowhere to create a file at the root, and the write is refused
    // instead of being lost.
    EXPECT_EQ(WriteAll("new.txt", "x"), g_szErrAccessDenied);
}

TEST_F(fsMount, MountFolderKinds)
{
    m_Folder.WriteFile("Mods/deep/a.txt", "mod");
    ASSERT_EQ(FS::MountFolder("mods", "Mods/", 2), nullptr);
    EXPECT_EQ(ReadAll("mods/deep/a.txt"), "mod");
    // The mount name replaces the folder path, so "short/a.txt" stands for "Mods/deep/a.txt".
    ASSERT_EQ(FS::MountFolder("short", "Mods/deep/", 0), nullptr);
    EXPECT_EQ(ReadAll("short/a.txt"), "mod");
    ASSERT_EQ(FS::MountFolder("file", "Mods/deep/a.txt", 0), nullptr);  // not a folder: nothing mounted
    EXPECT_FALSE(FS::Exists("file/x"));
    // A missing target is an error, unlike the target above that exists but is a file.
    EXPECT_NE(FS::MountFolder("none", "Missing/", 0), nullptr);
}

// Packs whose names reach outside their mount are refused when mounted.
TEST_F(fsMount, HostilePackNamesAreRefused)
{
    // These are a bare parent, an absolute path and a parent in the middle. The last is refused
    // too, although it would resolve to a place inside the mount.
    for (const char* szBad : {"..", "/etc", "a/../b"}) {
        SCOPED_TRACE(szBad);
        RefPtr<IBlock> file;
        // The mode creates and truncates for both reading and writing, since the pool is built
        // directly on this file.
        ASSERT_EQ(FS::Open(file, "Packs/bad.qpk", 0x0F), nullptr);
        {
            // The scope drops the pool and the root block before the file, so that the pack is
            // complete and closed when it is mounted.
            RefPtr<IPool> pool;
            ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
            uint32_t uRoot = 0, uFile = 0;
            ASSERT_EQ(pool->NewHandle(uRoot), nullptr);
            ASSERT_EQ(pool->NewHandle(uFile), nullptr);
            pool->SetRoot(uRoot);
            // The folder entry is built by hand: four bytes of handle, four of attributes left at
            // zero, two of name length, then the name. "/etc" gives 14 bytes.
            std::vector<uint8_t> entry(10);
            uint16_t uLen = uint16_t(strlen(szBad));
            std::memcpy(&entry[0], &uFile, 4);
            std::memcpy(&entry[8], &uLen, 2);
            entry.insert(entry.end(), szBad, szBad + uLen);
            RefPtr<IBlock> root;
            ASSERT_EQ(pool->OpenBlock(root, uRoot), nullptr);
            ASSERT_EQ(root->SetSize(uint32_t(entry.size())), nullptr);
            ASSERT_EQ(root->Write(0, entry.data(), uint32_t(entry.size())), nullptr);
        }
        file.Reset();
        EXPECT_EQ(FS::MountPack("Bad", "Packs/bad.qpk", "in_mem,in_multifs", 0), g_szErrInvalidFormat);
        // Had the refused mount above left its name behind, this one would fail with
        // g_szErrFileSystem instead.
        EXPECT_EQ(FS::MountPack("Bad", "Packs/bad.qpk", "", 0), g_szErrInvalidFormat);
        std::filesystem::remove("Packs/bad.qpk");
    }
}

TEST_F(fsMount, InDtmImagesComeFromTheLentHeapAndGoBack)
{
    // Lends one fixed buffer of 64 KB and counts the calls, which is enough while a single image
    // uses it at a time.
    struct Heap : ILentHeap
    {
        void* Allocate(uint32_t uSize) override
        {
            ++nAllocs;
            // The image of 1 MB takes this branch; the one of 4,096 bytes fits.
            if (uSize > sizeof(m_Bytes))
                return nullptr;
            return m_Bytes;
        }
        bool Free(void* p) override
        {
            ++nFrees;
            return p == m_Bytes;
        }
        // Only the start address matches, as it is the only pointer that Allocate gives out.
        bool Contains(const void* p) override { return p == m_Bytes; }
        alignas(16) uint8_t m_Bytes[1 << 16];
        int nAllocs = 0, nFrees = 0;
    } heap;
    FS::SetLentHeap(&heap);
    ASSERT_EQ(FS::MountPack("Dtm", "Packs/dtm.qpk", "create,in_mem,in_dtm,scratch", 4096), nullptr);
    ASSERT_EQ(WriteAll("Dtm/t", "texture"), nullptr);
    EXPECT_EQ(ReadAll("Dtm/t"), "texture");
    ASSERT_EQ(FS::Unmount("Dtm"), nullptr);
    // Too big for the heap: the current allocator steps in and the heap never sees the memory.
    ASSERT_EQ(FS::MountPack("Big", "Packs/big.qpk", "create,in_mem,in_dtm,scratch", 1 << 20), nullptr);
    ASSERT_EQ(FS::Unmount("Big"), nullptr);
    // The heap is a local object, so its pointer must be withdrawn before the test returns.
    FS::SetLentHeap(nullptr);
    // "Dtm" and "Big" each asked once, but only the memory of "Dtm" came from the heap and went
    // back to it.
    EXPECT_EQ(heap.nAllocs, 2);
    EXPECT_EQ(heap.nFrees, 1);
}

TEST_F(fsMount, InMemoryPackFilesAreViewedWithoutCopy)
{
    MakePack("Packs/view.qpk", {{"v.txt", "viewed"}});
    ASSERT_EQ(FS::MountPack("View", "Packs/view.qpk", "in_mem", 0), nullptr);
    struct Case
    {
        // Without a copy, the data pointer leads into the mounted image and there is nothing to
        // own. With a copy, the caller gets memory to free.
        bool bCopy;
        bool bOwned;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.bCopy);
        const void* pData = nullptr;
        void* pOwned = nullptr;
        uint32_t uSize = 0;
        ASSERT_EQ(FS::OpenReadBlock("View/v.txt", pData, pOwned, uSize, c.bCopy), nullptr);
        EXPECT_EQ(pOwned != nullptr, c.bOwned);
        EXPECT_EQ(std::string(static_cast<const char*>(pData), uSize), "viewed");
        MemFree(pOwned);
    }
    // The view of the first case depends on the mounted image, so unmounting waits until both
    // cases are done.
    ASSERT_EQ(FS::Unmount("View"), nullptr);
}
