// Tests of the folder file system: naming rules, case-insensitive lookup, blocks, sharing, listing and folders.
#include "Tav/FS/fsWinFS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

using namespace TAV;

namespace {

// Gives each test its own empty folder with a file system rooted in it. Tests change the folder
// through m_dir to act behind the file system's back, and read it through m_dir to see what really
// reached the disk.
class fsWinFS : public ::testing::Test {
protected:
    fsWinFS() { CreateWinFS(m_dir.Root().c_str(), m_fs); }

    // Collects the names in the order the enumerator gives them and, if asked, their paths. A
    // failed FindFirst is reported without leaving the function, since a fatal assertion cannot be
    // used where a value is returned.
    std::vector<std::string> List(const char* szFolder, std::vector<std::string>* pPaths = nullptr)
    {
        RefPtr<FS::IEnum> e;
        EXPECT_EQ(m_fs->FindFirst(e, szFolder), nullptr);
        std::vector<std::string> names;
        for (; e && e->IsValid(); e->Next()) {
            names.push_back(e->GetName());
            if (pPaths)
                pPaths->push_back(e->GetPath());
        }
        return names;
    }

    // Declared before m_fs so that the file system is released first, while the folder object
    // still exists.
    TEST::TempFolder m_dir;
    RefPtr<IFileSystem> m_fs;
};

}  // namespace

// Checks the naming rules alone; no file system is created. Reserved names are refused in any case
// and with an extension, but only as a whole name: con.txt fails while my.con and console pass.
// The dot rule looks at the last name only, so data/file. fails and data/dir./x passes. A space at
// the end of a name gives the same error as one at its start.
TEST(fsWinFSNames, Rules)
{
    struct Case {
        const char* szPath;
        const char* szErr;
        // Empty when the path is refused, but also for the empty path, which is accepted; only the
        // error tells the two apart.
        const char* szNative;
    } const cases[] = {
        {"data/con.txt", g_szErrReservedWinName, ""},
        {"data/COM1", g_szErrReservedWinName, ""},
        {"data/clock$", g_szErrReservedWinName, ""},
        {"data/lpt9.log", g_szErrReservedWinName, ""},
        {"Aux", g_szErrReservedWinName, ""},
        {"data/com0", nullptr, "data/com0"},
        {"data/my.con", nullptr, "data/my.con"},
        {"data/console", nullptr, "data/console"},
        {"data/file.", g_szErrEndsWithDot, ""},
        {"data/./x", nullptr, "data/./x"},
        {"data/../x", nullptr, "data/../x"},
        {"data/dir./x", nullptr, "data/dir./x"},
        {"data/ x", g_szErrBeginsWithSpace, ""},
        {"data/x /y", g_szErrBeginsWithSpace, ""},
        {"a?b", g_szErrInvalidChar, ""},
        {"a|b", g_szErrInvalidChar, ""},
        {"a\x01" "b", g_szErrInvalidChar, ""},
        {"C:/x/y", nullptr, "C:/x/y"},
        {"/x", nullptr, "/x"},
        {"game:/x", nullptr, "game:/x"},
        {"GAME:\\x\\y", nullptr, "GAME:/x/y"},
        {"dir\\sub\\f.txt", nullptr, "dir/sub/f.txt"},
        {"a//b", nullptr, "a//b"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        const char* szErr = nullptr;
        EXPECT_EQ(CWinFS::ToNativePath(c.szPath, szErr), c.szNative);
        // Two character pointers are compared by address here, so the exact error constant is
        // required, or null for an accepted path.
        EXPECT_EQ(szErr, c.szErr);
    }
    const char* szErr = nullptr;
    CWinFS::ToNativePath("a?b", szErr);
    // The detail names both the path and the character that was refused.
    EXPECT_STREQ(GetThreadErrorText(), "Invalid Char -> file a?b, char ?");
}

// Lookups must ignore case in each part of the path, while a new file keeps the spelling it was
// given.
TEST_F(fsWinFS, OpenFindsNamesInAnyCase)
{
    m_dir.WriteFile("Data/File.TXT", "abc");
    RefPtr<IBlock> block;
    ASSERT_EQ(m_fs->Open(block, "data/file.txt", 0x11), nullptr);
    EXPECT_EQ(block->GetSize(), 3u);
    EXPECT_TRUE(m_fs->Exists("DATA/FILE.txt"));
    EXPECT_EQ(m_fs->GetSize("data/FILE.TXT"), 3u);

    // A new file goes into the folder found ignoring case, under the name as given.
    block.Reset();
    ASSERT_EQ(m_fs->Open(block, "data/New.txt", 0x0E), nullptr);
    block.Reset();
    EXPECT_TRUE(m_dir.Exists("Data/New.txt"));
    // No second folder may appear beside Data. This check needs a disk that tells names apart by
    // case.
    EXPECT_FALSE(m_dir.Exists("data"));

    // Case is folded beyond ASCII: Latin-1, Greek and Cyrillic letters, in files and folders.
    struct Case {
        // Both names are spelled as UTF-8 bytes, so the test does not depend on the encoding of
        // the source.
        const char* szWritten;
        const char* szOpened;
    } const cases[] = {
        {"\xC3\x84.txt", "\xC3\xA4.txt"},                  // Ä / ä
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT"},  // été / ÉTÉ
        // Δελτα/a.txt / δΕΛΤΑ/A.txt
        {"\xCE\x94\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1/a.txt",
         "\xCE\xB4\xCE\x95\xCE\x9B\xCE\xA4\xCE\x91/A.txt"},
        // Папка/Ф.txt / пАПКА/ф.txt
        {"\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0/\xD0\xA4.txt",
         "\xD0\xBF\xD0\x90\xD0\x9F\xD0\x9A\xD0\x90/\xD1\x84.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szOpened);
        m_dir.WriteFile(c.szWritten, "xyz!");
        block.Reset();
        ASSERT_EQ(m_fs->Open(block, c.szOpened, 0x11), nullptr);
        // Four bytes tell this file from the three-byte one written at the start of the test.
        EXPECT_EQ(block->GetSize(), 4u);
        EXPECT_TRUE(m_fs->Exists(c.szOpened));
    }
}

// Listings of folders that had settled are kept for the lookups ignoring case: every change to
// a folder's entries afterwards must still be seen.
TEST_F(fsWinFS, KeptListingsFollowChanges)
{
    namespace fs = std::filesystem;
    // The twins below differ only in case and in length, so a size shows which one a lookup has
    // found.
    m_dir.WriteFile("Data/File.TXT", "abc");
    m_dir.WriteFile("Data/twin.txt", "ab");
    m_dir.WriteFile("Data/TWIN.TXT", "abcde");
    // Only a folder unchanged for a while has its listing kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(m_fs->Exists("data/file.txt"));
    // The name is asked for before the file exists, so a remembered miss would be caught when
    // Other.TXT appears below.
    EXPECT_FALSE(m_fs->Exists("data/other.txt"));
    // A name as written wins over others equal to it ignoring case.
    EXPECT_EQ(m_fs->GetSize("data/twin.txt"), 2u);
    // The two sizes, 2 and 5, show that each exact spelling reaches its own file.
    EXPECT_EQ(m_fs->GetSize("data/TWIN.TXT"), 5u);

    // Written past the file system, which has to notice the new entry by itself.
    m_dir.WriteFile("Data/Other.TXT", "de");
    EXPECT_TRUE(m_fs->Exists("data/other.txt"));
    EXPECT_EQ(m_fs->GetSize("DATA/OTHER.txt"), 2u);

    // Removed on disk directly, so a kept listing that still holds the name must not answer.
    fs::remove(fs::path(m_dir.Root()) / "Data/File.TXT");
    EXPECT_FALSE(m_fs->Exists("data/file.txt"));

    // Moving the folder leaves its own entries as they were. What was kept under the old name must
    // no longer answer, and the same files must be found under the new one.
    fs::rename(fs::path(m_dir.Root()) / "Data", fs::path(m_dir.Root()) / "Moved");
    EXPECT_FALSE(m_fs->Exists("data/other.txt"));
    EXPECT_TRUE(m_fs->Exists("MOVED/other.txt"));
    // A folder replaced by another of the same name is another folder.
    fs::remove_all(fs::path(m_dir.Root()) / "Moved");
    // Makes the folder anew with a single file, so other.txt could now come only from the listing
    // of the old folder.
    m_dir.WriteFile("Moved/Third.txt", "f");
    EXPECT_FALSE(m_fs->Exists("moved/other.txt"));
    EXPECT_TRUE(m_fs->Exists("moved/THIRD.txt"));
}

// A missing last name gives the file error and a missing folder on the way the path error. The
// path error also comes for mode 0x0E, which makes a new file elsewhere in these tests: opening
// does not make folders.
TEST_F(fsWinFS, OpenErrors)
{
    m_dir.WriteFile("a.txt", "abc");
    struct Case {
        const char* szPath;
        uint32_t uMode;
        const char* szErr;
    } const cases[] = {
        {"missing.txt", 0x11, g_szErrFileNotFound},
        {"nofolder/x.txt", 0x11, g_szErrPathNotFound},
        {"nofolder/x.txt", 0x0E, g_szErrPathNotFound},
        {"con.txt", 0x11, g_szErrReservedWinName},
        {"", 0x11, g_szErrAccessDenied},  // the root folder itself
        // A drive letter names nothing here: never a place relative to the current folder.
        {"C:x.txt", 0x0E, g_szErrPathNotFound},
        {"c:/x.txt", 0x0E, g_szErrPathNotFound},
        {"C:\\a.txt", 0x11, g_szErrPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        RefPtr<IBlock> block;
        EXPECT_EQ(m_fs->Open(block, c.szPath, c.uMode), c.szErr);
        // A refused open must leave the reference empty.
        EXPECT_FALSE(block);
    }
    // Making folders follows the same rule for drive letters as opening.
    EXPECT_EQ(m_fs->CreateFolder("C:made/sub"), g_szErrPathNotFound);
    EXPECT_FALSE(m_fs->Exists("C:x.txt"));
    for (const char* szMade : {"C:", "c:", "C:x.txt", "c:", "C:made"}) {
        // The first check looks in the current folder of the process and the one below it in the
        // root; the refused calls may leave a trace in neither.
        EXPECT_FALSE(std::filesystem::exists(szMade)) << szMade;
        EXPECT_FALSE(m_dir.Exists(szMade)) << szMade;
    }
}

// Reads and writes must lie wholly inside the file; only SetSize makes it longer.
TEST_F(fsWinFS, WriteNeverGrowsFile)
{
    RefPtr<IBlock> block;
    ASSERT_EQ(m_fs->Open(block, "f.bin", 0x1F), nullptr);
    ASSERT_EQ(block->SetSize(100), nullptr);
    char buf[10] = "123456789";
    // 95 + 10 = 105 runs past the 100 bytes, so the write is refused rather than extending the
    // file.
    EXPECT_EQ(block->Write(95, buf, 10), g_szErrFileSystem);
    EXPECT_STREQ(GetThreadErrorText(), "File System Error -> Bounding check error on f.bin");
    EXPECT_EQ(block->Read(95, buf, 10), g_szErrFileSystem);
    // Now the same range ends exactly at the end of the file, which is allowed.
    ASSERT_EQ(block->SetSize(105), nullptr);
    EXPECT_EQ(block->Write(95, buf, 10), nullptr);
    char back[10] = {};
    EXPECT_EQ(block->Read(95, back, 10), nullptr);
    // The length is given because the tenth byte of buf is the closing zero, which must come back
    // as well.
    EXPECT_EQ(std::string(back, 10), std::string(buf, 10));
    EXPECT_EQ(block->Flush(), nullptr);
}

// A reader that shares reading only reads without asking the file's size first: a range past
// the end must still fail with the bounding error, and bytes another writer appended are read.
TEST_F(fsWinFS, SharedReadsOutsideTheFileFail)
{
    m_dir.WriteFile("r.bin", "0123456789");
    RefPtr<IBlock> block;
    ASSERT_EQ(m_fs->Open(block, "r.bin", 0x11), nullptr);
    struct Case {
        // A range may end exactly at the end of the 10 bytes, so 10 + 0 passes, but a start past
        // the end fails even for no bytes (11 + 0). The last case adds up to more than 32 bits can
        // hold, where the sum would wrap to 16; it must give the same error.
        uint32_t uOffset, uCount;
        const char* szErr;
    } const cases[] = {
        {0, 10, nullptr},
        {9, 1, nullptr},
        {10, 0, nullptr},
        {5, 6, g_szErrFileSystem},
        {10, 1, g_szErrFileSystem},
        {11, 0, g_szErrFileSystem},
        {0xFFFFFFF0u, 0x20, g_szErrFileSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uOffset << "+" << c.uCount);
        // Larger than the longest count asked for, 0x20 or 32 bytes, so that no case could overrun
        // it.
        char buf[64] = {};
        EXPECT_EQ(block->Read(c.uOffset, buf, c.uCount), c.szErr);
        if (c.szErr) {
            EXPECT_STREQ(GetThreadErrorText(), "File System Error -> Bounding check error on r.bin");
        } else {
            EXPECT_EQ(std::string(buf, c.uCount), std::string("0123456789").substr(c.uOffset, c.uCount));
        }
    }
    // The file grows from 10 to 12 bytes while the block stays open. The read at 10 succeeds only
    // if the old size was not kept from the open.
    m_dir.WriteFile("r.bin", "0123456789ab");
    char tail[2] = {};
    EXPECT_EQ(block->Read(10, tail, 2), nullptr);
    EXPECT_EQ(std::string(tail, 2), "ab");
    // A path under a folder found in no case names nothing.
    EXPECT_FALSE(m_fs->Exists("nofolder/r.bin"));
    // A file cannot serve as a folder. The next line shows that the file itself is found under
    // this spelling, so the miss comes from the part behind it.
    EXPECT_FALSE(m_fs->Exists("R.BIN/x"));
    EXPECT_TRUE(m_fs->Exists("R.BIN"));
}

// Protection has two steps: the mode decides whether a write is tried at all, and the handle may
// still refuse it. The two refusals give different errors.
TEST_F(fsWinFS, WriteProtection)
{
    m_dir.WriteFile("a.txt", "abc");
    struct Case {
        uint32_t uMode;
        const char* szErr;
    } const cases[] = {
        {0x11, g_szErrWriteProtect},  // no write bits at all
        {0x31, g_szErrFileSystem},    // the share-write bit passes the check; the read-only handle refuses
        {0x13, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uMode);
        // Released at the end of each turn, so its sharing mode cannot get in the way of the next
        // open.
        RefPtr<IBlock> block;
        ASSERT_EQ(m_fs->Open(block, "a.txt", c.uMode), nullptr);
        EXPECT_EQ(block->Write(0, "x", 1), c.szErr);
    }
    // One byte is replaced and the rest kept, so opening with 0x13 did not cut the file.
    EXPECT_EQ(m_dir.ReadFile("a.txt"), "xbc");
}

TEST_F(fsWinFS, LargePlainReadInPieces)
{
    // The three extra bytes make the last piece an odd, short one when the file is read in pieces
    // of a power of two.
    std::string sData(5 * 1024 * 1024 + 3, '\0');
    // The first term repeats every 256 bytes and the second adds one every 8192. Bytes 0 and 256
    // are both 0 but byte 8192 is 1, so neighbouring pieces that were swapped would show.
    for (size_t i = 0; i < sData.size(); ++i)
        sData[i] = char(i * 7 + (i >> 13));
    m_dir.WriteFile("big.bin", sData);
    RefPtr<IBlock> block;
    ASSERT_EQ(m_fs->Open(block, "big.bin", 0x11), nullptr);
    std::string sBack(sData.size(), '\0');
    ASSERT_EQ(block->Read(0, sBack.data(), uint32_t(sBack.size())), nullptr);
    // Compared as a plain condition so that a failure does not print both five-megabyte strings.
    EXPECT_TRUE(sBack == sData);
}

// Whether a second open is let in depends on both modes: each open must share the access that the
// other one takes.
TEST_F(fsWinFS, SharingBetweenOwnOpens)
{
    m_dir.WriteFile("a.txt", "abcdef");
    struct Case {
        uint32_t uFirst, uSecond;
        const char* szErr;
    } const cases[] = {
        {0x11, 0x11, nullptr},
        {0x01, 0x11, g_szErrSharingViolation},   // exclusive read
        {0x11, 0x0E, g_szErrSharingViolation},   // writer while a reader does not share writing
        {0x31, 0x33, nullptr},
        {0x13, 0x11, g_szErrSharingViolation},   // reader must share the writer's write access
        {0x33, 0x31, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uFirst) + " then " + std::to_string(c.uSecond));
        // Both are released at the end of each turn, so a case starts with no open left from the
        // one before.
        RefPtr<IBlock> first, second;
        ASSERT_EQ(m_fs->Open(first, "a.txt", c.uFirst), nullptr);
        // The second open uses another spelling, so sharing must be tracked by the file found and
        // not by the name given.
        EXPECT_EQ(m_fs->Open(second, "A.TXT", c.uSecond), c.szErr);
    }
    // A refused truncating open destroyed nothing.
    EXPECT_EQ(m_dir.ReadFile("a.txt"), "abcdef");
    // Refused into the reference that holds the open it conflicts with: that open is released
    // (it once hung, released while the sharing records were locked).
    RefPtr<IBlock> same;
    ASSERT_EQ(m_fs->Open(same, "a.txt", 0x01), nullptr);
    // Passes in the reference that holds the exclusive open. The call fails because of that open
    // and also ends it, so nothing is left to hold the file back afterwards.
    EXPECT_EQ(m_fs->Open(same, "a.txt", 0x11), g_szErrSharingViolation);
    EXPECT_EQ(same.Get(), nullptr);
    // Deleting or moving a file the engine holds open is refused too, as on Windows.
    RefPtr<IBlock> held;
    ASSERT_EQ(m_fs->Open(held, "a.txt", 0x11), nullptr);
    EXPECT_EQ(m_fs->Delete("a.txt"), g_szErrSharingViolation);
    EXPECT_EQ(m_fs->Move("a.txt", "b.txt"), g_szErrSharingViolation);
    // Releasing the block ends the hold at once, and the delete refused above then goes through.
    held.Reset();
    EXPECT_EQ(m_fs->Delete("a.txt"), nullptr);
}

// Names starting with a dot are skipped and folders are listed among the files. Paths are built
// from the folder as the caller gave it.
TEST_F(fsWinFS, ListingSkipsDotNamesAndSorts)
{
    m_dir.WriteFile("dir/b", "1");
    m_dir.WriteFile("dir/.hidden", "1");
    m_dir.WriteFile("dir/A", "22");
    m_dir.WriteFile("dir/sub/x", "");
    std::vector<std::string> paths;
    EXPECT_EQ(List("dir", &paths), (std::vector<std::string>{"A", "b", "sub"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"dir/A", "dir/b", "dir/sub"}));
    // Another case and a trailing slash must give the same listing.
    EXPECT_EQ(List("DIR/"), (std::vector<std::string>{"A", "b", "sub"}));

    RefPtr<FS::IEnum> e;
    ASSERT_EQ(m_fs->FindFirst(e, "dir"), nullptr);
    // The first entry is A, written with two bytes.
    EXPECT_EQ(e->GetSize(), 2u);
    e->Next();
    e->Next();
    EXPECT_EQ(e->GetAttributes(), FS::faDirectory);
    // Steps past the third and last entry. The enumerator becomes invalid and has no path, and one
    // more step is an error.
    e->Next();
    EXPECT_FALSE(e->IsValid());
    EXPECT_EQ(e->GetPath(), nullptr);
    EXPECT_EQ(e->Next(), g_szErrFileSystem);

    // The reference still holds the earlier enumerator. On failure it must hold one that is not
    // valid rather than none, so a loop over IsValid simply ends.
    EXPECT_EQ(m_fs->FindFirst(e, "nothere"), g_szErrPathNotFound);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->IsValid());
}

TEST_F(fsWinFS, FoldersAttributesAndMoves)
{
    // Missing parent folders are made on the way, and the trailing slash is accepted.
    ASSERT_EQ(m_fs->CreateFolder("a/b/c/"), nullptr);
    EXPECT_TRUE(m_dir.Exists("a/b/c"));
    // Asking for a folder that already exists is a success.
    EXPECT_EQ(m_fs->CreateFolder("a/b"), nullptr);

    uint32_t uAttr = 0;
    EXPECT_EQ(m_fs->GetAttributes(uAttr, "a/b"), nullptr);
    EXPECT_EQ(uAttr, FS::faDirectory);
    m_dir.WriteFile("a/f.txt", "x");
    // The second argument names the attributes to set and the third those to clear, as the reverse
    // call below shows.
    EXPECT_EQ(m_fs->SetAttributes("a/f.txt", FS::faReadOnly, 0), nullptr);
    EXPECT_EQ(m_fs->GetAttributes(uAttr, "a/F.txt"), nullptr);
    EXPECT_EQ(uAttr, FS::faReadOnly);
    // A read-only file must refuse deletion until the attribute is cleared.
    EXPECT_EQ(m_fs->Delete("a/f.txt"), g_szErrAccessDenied);
    EXPECT_EQ(m_fs->SetAttributes("a/f.txt", 0, FS::faReadOnly), nullptr);
    // Being a folder is not something a caller can set on a file.
    EXPECT_EQ(m_fs->SetAttributes("a/f.txt", FS::faDirectory, 0), g_szErrFileSystem);

    m_dir.WriteFile("a/g.txt", "y");
    // The refused move leaves the source in place, as the next move takes the same file in another
    // spelling.
    EXPECT_EQ(m_fs->Move("a/f.txt", "a/g.txt"), g_szErrFileSystem);  // never replaces
    EXPECT_EQ(m_fs->Move("a/F.TXT", "a/b/h.txt"), nullptr);
    EXPECT_EQ(m_dir.ReadFile("a/b/h.txt"), "x");
    // An empty folder can be deleted. Its parent now holds h.txt and so is refused below.
    EXPECT_EQ(m_fs->Delete("a/b/c"), nullptr);
    EXPECT_EQ(m_fs->Delete("a/b"), g_szErrFileSystem);  // not empty
    EXPECT_EQ(m_fs->Delete("a/zz"), g_szErrFileNotFound);
}

TEST_F(fsWinFS, TimestampsAndFullPath)
{
    m_dir.WriteFile("t.txt", "x");
    // Set under one spelling and read back under another, so both must reach the same file.
    ASSERT_EQ(m_fs->SetModificationTimestamp("T.txt", 1000000000u), nullptr);
    uint32_t uTime = 0;
    EXPECT_EQ(m_fs->GetModificationTimestamp("t.txt", uTime), nullptr);
    EXPECT_EQ(uTime, 1000000000u);
    EXPECT_EQ(m_fs->GetCreationTimestamp("t.txt", uTime), nullptr);
    EXPECT_NE(uTime, 0u);
    EXPECT_EQ(m_fs->GetModificationTimestamp("none.txt", uTime), g_szErrFileNotFound);
    // A failed call must set the result to 0 and not leave the earlier time in it.
    EXPECT_EQ(uTime, 0u);

    std::string sFull;
    EXPECT_EQ(m_fs->GetFullPath("t.txt", sFull), nullptr);
    // Root() ends with a separator, so the name can simply be appended.
    EXPECT_EQ(sFull, m_dir.Root() + "t.txt");
    const void* pData = nullptr;
    // Starts at 1 so that the zero expected below must have been written by the call.
    uint32_t uSize = 1;
    EXPECT_EQ(m_fs->GetMemoryView("t.txt", pData, uSize), g_szErrFileSystem);
    EXPECT_EQ(uSize, 0u);
}

namespace {

// Below its root the folder file system changes nothing a link leads out to, while reads go
// through such links as before; links that stay inside the root are written through.
TEST_F(fsWinFS, ChangesBelowTheRootNeverFollowALinkOut)
{
    // Stands for the world outside the root. It holds one file, whose name and text must survive
    // each attempt below.
    TEST::TempFolder outside;
    outside.WriteFile("keep.txt", "keep");
    m_dir.WriteFile("real/own.txt", "own");
    m_dir.WriteFile("a.txt", "a");
    // Three links are made: a folder and a file that lead out of the root, and a folder, inner,
    // that stays inside it.
    std::filesystem::create_directory_symlink(outside.Root(), m_dir.Root() + "out");
    std::filesystem::create_symlink(outside.Root() + "keep.txt", m_dir.Root() + "keep.txt");
    std::filesystem::create_directory_symlink(m_dir.Root() + "real", m_dir.Root() + "inner");
    const struct {
        const char* szWhat;
        // Kept as a function so that each change runs inside the loop, under its own trace and
        // just before the outside folder is checked.
        std::function<const char*()> fnChange;
    } cases[] = {
        {"create", [&] { RefPtr<IBlock> b; return m_fs->Open(b, "out/new.txt", 0x3F); }},
        {"write", [&] { RefPtr<IBlock> b; return m_fs->Open(b, "keep.txt", 0x13); }},
        {"truncate", [&] { RefPtr<IBlock> b; return m_fs->Open(b, "OUT/keep.txt", 0x3F); }},
        {"delete", [&] { return m_fs->Delete("out/keep.txt"); }},
        {"move in", [&] { return m_fs->Move("out/keep.txt", "moved.txt"); }},
        {"move out", [&] { return m_fs->Move("a.txt", "out/moved.txt"); }},
        {"folder", [&] { return m_fs->CreateFolder("out/made/deeper"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Any error will do; the state of the outside folder is what counts.
        EXPECT_NE(c.fnChange(), nullptr);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outside.Root()))
            names.push_back(entry.path().filename().string());
        // Exactly this one name must remain, which catches files and folders made outside as well
        // as a file deleted or moved away.
        EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
        // Catches a file that was cut or overwritten while keeping its name.
        EXPECT_EQ(outside.ReadFile("keep.txt"), "keep");
    }
    RefPtr<IBlock> b;
    // Reading through the outward link is still allowed.
    ASSERT_EQ(m_fs->Open(b, "out/keep.txt", 0x11), nullptr);
    EXPECT_EQ(b->GetSize(), 4u);
    b.Reset();
    // From here on the changes go through the link that stays inside the root and must all
    // succeed.
    ASSERT_EQ(m_fs->Open(b, "inner/new.txt", 0x3F), nullptr);
    b.Reset();
    EXPECT_EQ(m_fs->Move("inner/new.txt", "inner/moved.txt"), nullptr);
    EXPECT_EQ(m_fs->CreateFolder("inner/made"), nullptr);
    EXPECT_EQ(m_fs->Delete("inner/own.txt"), nullptr);
    // The results are looked up in the real folder, to show that the link was followed and not
    // replaced.
    EXPECT_TRUE(m_dir.Exists("real/moved.txt"));
    EXPECT_TRUE(m_dir.Exists("real/made"));
    EXPECT_FALSE(m_dir.Exists("real/own.txt"));
}

}  // namespace
