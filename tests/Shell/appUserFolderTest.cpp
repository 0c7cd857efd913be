// Tests of the native-folder mount: changes in a mounted user folder stay inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Shell/appStorage.h"
#include "Shell/appUserFolder.h"
#include "Tav/FS/fsFileSystem.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A link in the mounted folder leads to a folder outside: the file system itself (below every
// script check) creates, truncates, moves and deletes nothing there, and still reads through it.
TEST(appUserFolder, ChangesInAMountedFolderNeverFollowALinkOut)
{
    TEST::TempFolder root, user, outside;
    outside.WriteFile("keep.txt", "keep");
    user.WriteFile("own.txt", "own");
    fs::create_directory_symlink(outside.Root(), user.Root() + "out");
    const char* szErr = nullptr;
    ASSERT_NE(ORB::StartStorageAndScripts(root.Root().c_str(), &szErr), nullptr) << szErr;
    std::string sErr;
    ASSERT_TRUE(ORB::MountNativeFolder(user.Root().c_str(), "AppData", &sErr)) << sErr;
    TAV::RefPtr<TAV::IBlock> pNew, pTruncated, pBlock;
    EXPECT_NE(TAV::FS::Open(pNew, "AppData/out/new.txt", 0x3F), nullptr);
    EXPECT_NE(TAV::FS::Open(pTruncated, "AppData/out/keep.txt", 0x3F), nullptr);
    pNew.Reset();
    pTruncated.Reset();
    EXPECT_NE(TAV::FS::Delete("AppData/out/keep.txt"), nullptr);
    EXPECT_NE(TAV::FS::Move("AppData/own.txt", "AppData/out/moved.txt"), nullptr);
    EXPECT_NE(TAV::FS::CreateFolder("AppData/out/made"), nullptr);
    ASSERT_EQ(TAV::FS::Open(pBlock, "AppData/out/keep.txt", 0x11), nullptr);
    EXPECT_EQ(pBlock->GetSize(), 4u);
    pBlock.Reset();
    ASSERT_EQ(TAV::FS::Open(pBlock, "AppData/new.txt", 0x3F), nullptr);
    pBlock.Reset();
    EXPECT_EQ(TAV::FS::Move("AppData/own.txt", "AppData/moved.txt"), nullptr);
    ORB::StopScriptsAndStorage();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside.Root()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(outside.ReadFile("keep.txt"), "keep");
    EXPECT_TRUE(user.Exists("new.txt"));
    EXPECT_TRUE(user.Exists("moved.txt"));
}

}  // namespace
