// Tests of the resource file system over the linked-in blob table.
#include "Tav/FS/fsResourceFS.h"

#include <gtest/gtest.h>

using namespace TAV;

// Takes one blob through open, read, size and lookup, then tries changes and a listing, which must
// be refused.
TEST(fsResourceFS, ReadsLinkedBlobsOnly)
{
    RefPtr<IFileSystem> fs;
    CreateResourceFS(g_aLinkedResources, fs);
    RefPtr<IBlock> block;
    // The name is matched ignoring case: this blob is asked for as BUILDTAG further down.
    ASSERT_EQ(fs->Open(block, "buildtag", 0x31), nullptr);
    std::string s(block->GetSize(), '\0');
    ASSERT_EQ(block->Read(0, s.data(), uint32_t(s.size())), nullptr);
    EXPECT_EQ(s, "TAV resource table 1");
    // Error constants are compared by address, so this very constant must come back, not just an
    // equal text.
    EXPECT_EQ(block->Write(0, "x", 1), g_szErrWriteProtect);
    EXPECT_TRUE(fs->Exists("BUILDTAG"));
    EXPECT_EQ(fs->GetSize("BUILDTAG"), s.size());

    struct Case {
        const char* szPath;
        uint32_t uMode;
        const char* szErr;
    } const cases[] = {
        {"BUILDTAG", 0x02, g_szErrAccessDenied},
        {"BUILDTAG", 0x13, g_szErrAccessDenied},
        {"missing", 0x11, g_szErrFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        // The reference still holds the blob from the first open when the loop starts, so the null
        // check below also shows that a refused open clears it.
        EXPECT_EQ(fs->Open(block, c.szPath, c.uMode), c.szErr);
        EXPECT_FALSE(block);
    }
    EXPECT_EQ(fs->Delete("BUILDTAG"), g_szErrWriteProtect);
    EXPECT_EQ(fs->CreateFolder("x"), g_szErrWriteProtect);
    RefPtr<FS::IEnum> e;
    EXPECT_EQ(fs->FindFirst(e, ""), g_szErrFileSystem);
}
