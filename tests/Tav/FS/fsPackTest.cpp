// Tests of the pack file system: folders, open modes and sharing, enumeration, moves and bad packs.
#include "Tav/Core/crError.h"
#include "Tav/FS/fsPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace TAV;

namespace {

// An empty pack over a growing memory block. Each test builds its own, so handles start from 1 and
// no state carries over.
struct Pack
{
    Pack()
    {
        CreateMemBlock(host, 64);
        // Google Test's fatal assertions return from the function and cannot be used in a
        // constructor, hence EXPECT.
        EXPECT_EQ(CreateBlockPool(pool, host), nullptr);
        CreatePackFS(fs, pool);
    }
    // Replaces the content if the file exists. The parent folder must be there already. The block
    // is closed on return, so the file counts as no longer open.
    void Put(const char* szPath, const std::string& sData)
    {
        RefPtr<IBlock> b;
        ASSERT_EQ(fs->Open(b, szPath, 0x0E), nullptr) << szPath;
        ASSERT_EQ(b->SetSize(uint32_t(sData.size())), nullptr);
        if (!sData.empty()) {
            ASSERT_EQ(b->Write(0, sData.data(), uint32_t(sData.size())), nullptr);
        }
    }
    // Opens for reading and returns a marker string on failure, so that a missing file shows up in
    // the comparison.
    std::string Get(const char* szPath)
    {
        RefPtr<IBlock> b;
        if (fs->Open(b, szPath, 0x11))
            return "<error>";
        std::string s(b->GetSize(), '\0');
        if (!s.empty()) {
            EXPECT_EQ(b->Read(0, s.data(), uint32_t(s.size())), nullptr);
        }
        return s;
    }
    // Collects full paths from the root, not bare names: listing "x/b" yields "x/b/f".
    std::vector<std::string> List(const char* szFolder)
    {
        std::vector<std::string> names;
        RefPtr<FS::IEnum> e;
        if (fs->FindFirst(e, szFolder))
            return {"<error>"};
        for (; e->IsValid(); e->Next())
            names.push_back(e->GetPath());
        return names;
    }
    // Members are destroyed in reverse order, so the file system goes before the pool it uses, and
    // the pool before the bytes beneath it.
    RefPtr<IBlock> host;
    RefPtr<IPool> pool;
    RefPtr<IFileSystem> fs;
};

} // namespace

TEST(fsPack, FoldersFilesAndErrors)
{
    Pack p;
    RefPtr<IBlock> b;
    // Opening with creation makes the file only, never the folders above it.
    EXPECT_EQ(p.fs->Open(b, "a/b/c.txt", 0x0E), g_szErrPathNotFound);
    ASSERT_EQ(p.fs->CreateFolder("a/b"), nullptr);
    // Names are matched without regard to case, for folders here and for the file below.
    EXPECT_TRUE(p.fs->Exists("A/B"));
    p.Put("a/b/c.txt", "hello");
    EXPECT_EQ(p.Get("A/b/C.TXT"), "hello");
    uint32_t h = 0;
    // The next free handle shows how many were used. It also proves that the failed open of
    // "a/b/c.txt" at the start took none.
    ASSERT_EQ(p.pool->NewHandle(h), nullptr);
    EXPECT_EQ(h, 5u);  // root, a, b and the file hold 1 to 4

    struct Case
    {
        const char* szName;
        const char* szPath;
        uint32_t uMode;
        const char* szCategory;
    };
    const Case cases[] = {
        {"missing file", "a/none", 0x01, g_szErrFileNotFound},
        {"missing parent", "x/y", 0x0F, g_szErrPathNotFound},
        {"folder opened", "a/b", 0x01, g_szErrAccessDenied},
        {"truncate without write", "a/b/c.txt", 0x09, g_szErrAccessDenied},
        {"a file as a folder", "a/b/c.txt/d", 0x0F, g_szErrAccessDenied},
        {"empty component", "a//b", 0x01, g_szErrPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> none;
        // The mode matters as much as the path: "x/y" fails although the mode would create the
        // file, because its folder is missing.
        EXPECT_EQ(p.fs->Open(none, c.szPath, c.uMode), c.szCategory);
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(p.fs->SetAttributes("a/b/c.txt", 1, 0), g_szErrAccessDenied);
    EXPECT_EQ(p.fs->SetAttributes("a/b/c.txt", 4, 0), nullptr);
    uint32_t uAttr = 0;
    EXPECT_EQ(p.fs->GetAttributes(uAttr, "a/b/c.txt"), nullptr);
    EXPECT_EQ(uAttr, 4u);
    // A file already has this name, and a folder cannot take its place.
    EXPECT_EQ(p.fs->CreateFolder("a/b/c.txt"), g_szErrAccessDenied);
    EXPECT_EQ(p.fs->Delete("a/b"), g_szErrAccessDenied);  // not empty
    EXPECT_EQ(p.fs->Delete("a/b/c.txt"), nullptr);
    // Works only now that the file inside is gone; the same call was refused two steps earlier.
    EXPECT_EQ(p.fs->Delete("a/b"), nullptr);
    EXPECT_FALSE(p.fs->Exists("a/b"));
    // The name length is stored in 16 bits, so 65,535 is the most it can hold and 65,536 would
    // wrap to 0. Such a name must be refused.
    std::string sLong(65536, 'n');
    EXPECT_EQ(p.fs->Open(b, sLong.c_str(), 0x0E), g_szErrFileSystem);
}

TEST(fsPack, SharingBetweenTwoOpens)
{
    struct Case
    {
        uint32_t uFirst, uSecond;
        const char* szResult;
        // Tells whether both opens end up with the same block object.
        bool bSame;
    };
    // Sharing is checked both ways: 0x10 shares reading and 0x20 writing. After 0x11, a mode of
    // 0x33 wants to write, which the first open does not share. After 0x33, a mode of 0x11 does
    // not tolerate the writer already there.
    const Case cases[] = {
        {0x31, 0x31, nullptr, true},
        {0x11, 0x33, g_szErrSharingViolation, false},  // the reader does not share writing
        {0x31, 0x33, nullptr, false},
        {0x33, 0x11, g_szErrSharingViolation, false},  // the writer is not allowed by the new mode
        {0x33, 0x31, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.uFirst << " then " << c.uSecond);
        // A new pack for each case keeps the opens of one from counting in the next.
        Pack p;
        p.Put("f", "data");
        RefPtr<IBlock> a, b;
        ASSERT_EQ(p.fs->Open(a, "f", c.uFirst), nullptr);
        EXPECT_EQ(p.fs->Open(b, "f", c.uSecond), c.szResult);
        // After a refused open b stays empty and so differs from a, which is why the refused cases
        // expect false.
        EXPECT_EQ(a.Get() == b.Get(), c.bSame);
        // The first open is still held by a, so deletion is refused whether or not the second one
        // succeeded.
        EXPECT_EQ(p.fs->Delete("f"), g_szErrAccessDenied);
    }
}

TEST(fsPack, EnumerationMoveAndReopen)
{
    Pack p;
    p.Put("z", "1");
    ASSERT_EQ(p.fs->CreateFolder("a/b"), nullptr);
    p.Put("a/b/f", "22");
    p.Put("m", "333");
    RefPtr<FS::IEnum> e;
    ASSERT_EQ(p.fs->FindFirst(e, ""), nullptr);
    // The enumerator is already open, so "z" must still come up in it although the file is gone.
    ASSERT_EQ(p.fs->Delete("z"), nullptr);
    std::vector<std::string> names;
    for (; e->IsValid(); e->Next())
        names.push_back(e->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));  // a snapshot in insertion order
    // Stepping on from the end is reported as an error and does not wrap round.
    EXPECT_EQ(e->Next(), g_szErrFileSystem);

    RefPtr<FS::IEnum> inA;
    ASSERT_EQ(p.fs->FindFirst(inA, "a"), nullptr);
    // Renames the folder together with all it holds; the file is reached as "x/b/f" afterwards.
    ASSERT_EQ(p.fs->Move("a", "x"), nullptr);
    EXPECT_STREQ(inA->GetPath(), "x/b");  // open enumerators follow the move
    EXPECT_EQ(p.List("x/b"), (std::vector<std::string>{"x/b/f"}));
    EXPECT_FALSE(p.fs->Exists("a/b"));
    // An existing target is not overwritten, and "m" is not moved into the folder "x" either.
    EXPECT_EQ(p.fs->Move("m", "x"), g_szErrAccessDenied);
    EXPECT_EQ(p.fs->Move("nope", "y"), g_szErrFileNotFound);

    // Everything survives a flush and a reopen of the pool from its bytes.
    ASSERT_EQ(p.fs->Flush(), nullptr);
    // The file system and then the pool are let go, so what is read from here on can come only
    // from the bytes in host.
    p.fs.Reset();
    p.pool.Reset();
    RefPtr<IPool> pool;
    ASSERT_EQ(OpenBlockPool(pool, p.host), nullptr);
    EXPECT_EQ(CheckPackTree(pool.Get()), nullptr);
    // A second Pack is made for its helpers only. Its own pool and file system are replaced by the
    // reopened ones, so Get and List work on the stored data.
    Pack q;
    q.pool = pool;
    CreatePackFS(q.fs, pool);
    EXPECT_EQ(q.Get("x/b/f"), "22");
    EXPECT_EQ(q.Get("m"), "333");
    // The deleted "z" is gone, and the moved folder now follows "m", though as "a" it came before
    // it.
    EXPECT_EQ(q.List(""), (std::vector<std::string>{"m", "x"}));
}

TEST(fsPack, DirectoryEntryLayout)
{
    Pack p;
    p.Put("ab", "xyz");
    // The folder block is read directly below, so pending changes must be written to it first.
    ASSERT_EQ(p.fs->Flush(), nullptr);
    RefPtr<IBlock> root;
    ASSERT_EQ(p.pool->OpenBlock(root, p.pool->GetRoot()), nullptr);
    // Ten bytes of fixed fields and two of name make 12.
    ASSERT_EQ(root->GetSize(), 12u);
    uint8_t bytes[12];
    ASSERT_EQ(root->Read(0, bytes, 12), nullptr);
    // Handle 2, lowest byte first, then attributes 0, name length 2 and the name. The root holds
    // handle 1, so the file got the next one.
    const uint8_t expected[12] = {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'a', 'b'};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
    // The handle in the entry leads to the file's own block, which holds just "xyz".
    EXPECT_EQ(p.pool->GetBlockSize(2), 3u);
}

// Folder blocks written by hand: every malformed one is a clear error, never a crash.
TEST(fsPack, BadFolderBlocksAreRefused)
{
    struct Case
    {
        const char* szName;
        std::vector<uint8_t> root;
    };
    // Builds one folder entry. A non-negative nLen is stored in place of the real name length, so
    // an entry can claim 200 bytes while it has two.
    auto Entry = [](uint32_t uHandle, uint32_t uAttr, const std::string& sName, int nLen = -1) {
        std::vector<uint8_t> v(10);
        uint16_t uLen = uint16_t(nLen < 0 ? sName.size() : size_t(nLen));
        std::memcpy(&v[0], &uHandle, 4);
        std::memcpy(&v[4], &uAttr, 4);
        std::memcpy(&v[8], &uLen, 2);
        v.insert(v.end(), sName.begin(), sName.end());
        return v;
    };
    // Handles 1 and 2 exist in the pool made below and 77 does not. An entry with handle 1 makes
    // the root its own child, which would loop for ever if followed blindly.
    const Case cases[] = {
        {"name past the block", Entry(2, 0, "ab", 200)},
        {"truncated entry", {1, 0, 0}},
        {"dot-dot", Entry(2, 0, "..")},
        {"slash inside", Entry(2, 0, "/etc")},
        {"missing handle", Entry(77, 0, "f")},
        {"cycle to the root", Entry(1, FS::faDirectory, "loop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> host;
        CreateMemBlock(host, 64);
        RefPtr<IPool> pool;
        ASSERT_EQ(CreateBlockPool(pool, host), nullptr);
        uint32_t uRoot = 0, uFile = 0;
        // The order counts: the root gets handle 1 and the file handle 2, as the table above
        // assumes.
        ASSERT_EQ(pool->NewHandle(uRoot), nullptr);
        ASSERT_EQ(pool->NewHandle(uFile), nullptr);
        pool->SetRoot(uRoot);
        {
            RefPtr<IBlock> b;
            ASSERT_EQ(pool->OpenBlock(b, uRoot), nullptr);
            ASSERT_EQ(b->SetSize(uint32_t(c.root.size())), nullptr);
            ASSERT_EQ(b->Write(0, c.root.data(), uint32_t(c.root.size())), nullptr);
        }
        // The check walks the whole tree, so it must report every case, whichever error it picks.
        EXPECT_NE(CheckPackTree(pool.Get()), nullptr);
        RefPtr<IFileSystem> fs;
        CreatePackFS(fs, pool);
        RefPtr<FS::IEnum> e;
        // Opening the folder may fail or succeed here, since some faults lie deeper than one
        // listing. What counts is that reading the names ends without a crash.
        const char* szErr = fs->FindFirst(e, "");
        if (!szErr)
            for (; e->IsValid(); e->Next())
                e->GetPath();
    }
}
