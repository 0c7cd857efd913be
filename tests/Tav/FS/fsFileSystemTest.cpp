// Tests of the global facade: codec unwrapping, open-mode parsing, the codec table and shut-down.
#include "Tav/FS/fsFileSystem.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "Tav/FS/fsWinFS.h"

using namespace TAV;

namespace {

// A stand-in decoder: after the tag comes 'x' and the plain bytes; anything else is damage.
const char* OpenTestCodec(RefPtr<IBlock>& out, RefPtr<IBlock> raw)
{
    // The whole raw block is read from offset 0, so the four tag bytes are still in front and the
    // payload marker sits at index 4.
    uint32_t uSize = raw->GetSize();
    std::string s(uSize, '\0');
    if (const char* szErr = raw->Read(0, s.data(), uSize))
        return szErr;
    // The length is tested first so that s[4] exists. "ZLIBx" alone passes and decodes to an empty
    // block, while "ZLIB?data" is damage.
    if (uSize < 5 || s[4] != 'x')
        return FormatError(g_szErrInvalidFormat, "damaged header");
    RefPtr<IBlock> block;
    CreateMemBlock(block, 256);
    block->SetSize(uSize - 5);
    block->Write(0, s.data() + 5, uSize - 5);
    // The output is assigned only after decoding has succeeded, so a failing call leaves the
    // caller's reference as it was.
    out = block;
    return nullptr;
}

// Ignores its input and fails with a category that OpenTestCodec does not return, so a test can
// tell which of the two factories was called.
const char* OpenOtherCodec(RefPtr<IBlock>&, RefPtr<IBlock>)
{
    return FormatError(g_szErrFailed, "second factory");
}

std::string ReadAll(IBlock& block)
{
    std::string s(block.GetSize(), '\0');
    EXPECT_EQ(block.Read(0, s.data(), uint32_t(s.size())), nullptr);
    return s;
}

class fsFileSystem : public ::testing::Test {
protected:
    // The global file system and the codec table outlive a single test, so the table is emptied
    // before the one codec is registered.
    void SetUp() override
    {
        RefPtr<IFileSystem> fs;
        CreateWinFS(m_dir.Root().c_str(), fs);
        FS::SetGlobalFS(fs);
        FS::ClearCodecs();
        FS::RegisterCodec(FS::MakeCodecTag("ZLIB"), OpenTestCodec);
    }
    // Runs before m_dir is destroyed, so the global file system no longer refers to the folder by
    // then.
    void TearDown() override
    {
        FS::ClearCodecs();
        FS::SetGlobalFS(nullptr);
    }
    TEST::TempFolder m_dir;
};

}  // namespace

TEST(fsFileSystemOpenMode, Table)
{
    struct Case {
        const char* szMode;
        // The bits add up: 0x01 reads, 0x02 writes, 0x08 truncates, 0x40 is raw and 0x30 shares
        // both ways. So "r" is 0x31, "r+" adds 0x02 to give 0x33, and "rw" joins 0x31 and 0x3E to
        // 0x3F.
        uint32_t uBits;
    } const cases[] = {
        {"r", 0x31}, {"rb", 0x31}, {"r+", 0x33}, {"w", 0x3E}, {"w+", 0x3F}, {"wb", 0x3E},
        {"a", 0x36}, {"a+", 0x37}, {"r~", 0x71}, {"", 0x30},    {"rw", 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szMode);
        EXPECT_EQ(FS::ParseOpenMode(c.szMode), c.uBits);
    }
}

TEST(fsFileSystemCodecs, RegisterReplacesAndCapsAtThree)
{
    FS::ClearCodecs();
    FS::RegisterCodec(FS::MakeCodecTag("ZLIB"), OpenTestCodec);
    FS::RegisterCodec(FS::MakeCodecTag("LZSS"), OpenTestCodec);
    FS::RegisterCodec(FS::MakeCodecTag("ZLIB"), OpenOtherCodec);
    // Registering a known tag again swaps the factory in its slot, so ZLIB stays at 0 and LZSS at
    // 1.
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("ZLIB")), 0);
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("LZSS")), 1);
    FS::RegisterCodec(FS::MakeCodecTag("LZIS"), OpenTestCodec);
    // The three slots are taken by now, so this fourth tag is dropped and looking it up gives -1.
    FS::RegisterCodec(FS::MakeCodecTag("ABCD"), OpenTestCodec);
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("LZIS")), 2);
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("ABCD")), -1);

    // The replaced factory answers for the first tag.
    RefPtr<IBlock> raw, out;
    CreateMemBlock(raw, 256);
    // Six bytes make the tag, the 'x' and one payload byte. OpenTestCodec would accept them, so a
    // failure proves that the second factory ran.
    raw->SetSize(6);
    raw->Write(0, "ZLIBx!", 6);
    // Error categories are compared by address, not by text, so FormatError has to hand back the
    // very pointer it was given.
    EXPECT_EQ(FS::UnwrapCodec(raw, out), g_szErrFailed);
    EXPECT_FALSE(out);
    // This test runs without the fixture and must empty the shared table itself.
    FS::ClearCodecs();
}

TEST_F(fsFileSystem, OpenUnwrapsOnlyPlainReads)
{
    m_dir.WriteFile("packed.bin", "ZLIBxhello");
    m_dir.WriteFile("tiny.bin", "ZLI");
    m_dir.WriteFile("plain.bin", "ABCDxyz");
    m_dir.WriteFile("damaged.bin", "ZLIB?data");
    struct Case {
        const char* szPath;
        uint32_t uMode;
        const char* szErr;
        // Null marks a case where opening must fail and leave no block.
        const char* szData;
    } const cases[] = {
        {"packed.bin", 0x11, nullptr, "hello"},
        {"packed.bin", 0x51, nullptr, "ZLIBxhello"},   // raw
        {"packed.bin", 0x13, nullptr, "ZLIBxhello"},   // write access never decodes
        {"tiny.bin", 0x11, nullptr, "ZLI"},
        {"plain.bin", 0x11, nullptr, "ABCDxyz"},
        {"damaged.bin", 0x51, nullptr, "ZLIB?data"},
        {"damaged.bin", 0x11, g_szErrInvalidFormat, nullptr},
        {"missing.bin", 0x11, g_szErrFileNotFound, nullptr},
    };
    for (const Case& c : cases) {
        // The mode is printed in decimal, so 0x11 shows as 17 and 0x51 as 81.
        SCOPED_TRACE(std::string(c.szPath) + " mode " + std::to_string(c.uMode));
        RefPtr<IBlock> block;
        EXPECT_EQ(FS::Open(block, c.szPath, c.uMode), c.szErr);
        if (c.szData) {
            ASSERT_TRUE(block);
            EXPECT_EQ(ReadAll(*block), c.szData);
        } else {
            EXPECT_FALSE(block);
        }
    }
}

TEST_F(fsFileSystem, FileSizeDecodedUnlessRaw)
{
    m_dir.WriteFile("packed.bin", "ZLIBxhello");
    // Ten bytes are stored; taking off the four of the tag and the 'x' leaves five.
    EXPECT_EQ(FS::GetFileSize("packed.bin"), 5u);
    EXPECT_EQ(FS::GetFileSize("packed.bin", true), 10u);
    EXPECT_EQ(FS::GetFileSize("missing.bin"), 0u);
    FS::ClearCodecs();
    // With no codec registered the tag means nothing, and the stored length is reported even
    // without asking for raw.
    EXPECT_EQ(FS::GetFileSize("packed.bin"), 10u);
}

TEST_F(fsFileSystem, OpenReadHandsOutOwnReference)
{
    m_dir.WriteFile("a.txt", "abc");
    IBlock* pBlock = nullptr;
    ASSERT_EQ(FS::OpenRead("a.txt", pBlock), nullptr);
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(pBlock->GetSize(), 3u);
    // OpenRead hands over a plain pointer with a reference of its own, which the caller must
    // release.
    pBlock->Release();
    // pBlock still holds the address of the released block here, so the null check that follows
    // shows that a failed OpenRead clears its output.
    EXPECT_EQ(FS::OpenRead("none.txt", pBlock), g_szErrFileNotFound);
    EXPECT_EQ(pBlock, nullptr);
}

TEST_F(fsFileSystem, ExistsNeedsPathAndFileSystem)
{
    m_dir.WriteFile("a.txt", "abc");
    EXPECT_TRUE(FS::Exists("a.txt"));
    EXPECT_FALSE(FS::Exists(""));
    EXPECT_FALSE(FS::Exists(nullptr));
    // With the global file system gone, a path that was found a moment ago must be reported as
    // absent.
    FS::SetGlobalFS(nullptr);
    EXPECT_FALSE(FS::Exists("a.txt"));
}

TEST_F(fsFileSystem, ShutdownLeavesNoFileSystem)
{
    m_dir.WriteFile("a.txt", "abc");
    FS::Shutdown();
    EXPECT_FALSE(FS::Exists("a.txt"));
    RefPtr<IBlock> block;
    // Any error will do, as long as Open fails cleanly with no file system behind it.
    EXPECT_NE(FS::Open(block, "a.txt", 0x11), nullptr);
    // False means there was no lock to leave, so neither Shutdown nor the failed Open kept one.
    EXPECT_FALSE(FS::LeaveLockIfHeld());
}
