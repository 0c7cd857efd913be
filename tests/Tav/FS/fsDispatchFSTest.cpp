// Tests of the dispatch, multi and path-translating file systems over folders on disk.
#include "Tav/FS/fsDispatchFS.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/TempFolder.h"
#include "Tav/FS/fsMultiFS.h"
#include "Tav/FS/fsTransFS.h"
#include "Tav/FS/fsWinFS.h"

using namespace TAV;

namespace {

RefPtr<IFileSystem> Folder(const TEST::TempFolder& dir)
{
    RefPtr<IFileSystem> fs;
    CreateWinFS(dir.Root().c_str(), fs);
    return fs;
}

// Open returns null on success and an error text otherwise, so a non-null result means failure.
// The marker string then shows up in the caller's comparison.
std::string ReadAll(IFileSystem& fs, const char* szPath)
{
    RefPtr<IBlock> block;
    if (fs.Open(block, szPath, 0x11))
        return "<error>";
    std::string s(block->GetSize(), '\0');
    block->Read(0, s.data(), uint32_t(s.size()));
    return s;
}

// Paths come back in the order of the enumeration, unsorted, so the callers' expected lists also
// fix that order. The loop tests e itself because a failed EXPECT does not stop the function.
std::vector<std::string> ListPaths(IFileSystem& fs, const char* szFolder)
{
    RefPtr<FS::IEnum> e;
    EXPECT_EQ(fs.FindFirst(e, szFolder), nullptr);
    std::vector<std::string> paths;
    for (; e && e->IsValid(); e->Next())
        paths.push_back(e->GetPath());
    return paths;
}

}  // namespace

TEST(fsDispatchFS, LongestMountWins)
{
    TEST::TempFolder a, b, data1, data2;
    // Luax shares its first letters with the mount Lua and must still go to the root mount, as
    // mounts match whole path parts. The root's own Lua/x.lua is there to be hidden by the Lua
    // mount.
    a.WriteFile("Luax/y", "A:y");
    a.WriteFile("Lua/x.lua", "A:x");
    b.WriteFile("x.lua", "B:x");
    b.WriteFile("sub/z", "B:z");
    data1.WriteFile("f", "first");
    data2.WriteFile("f", "second");
    RefPtr<IDispatchFS> d;
    CreateDispatchFS(d);
    d->Register(Folder(a), "");
    d->Register(Folder(b), "Lua");
    d->Register(Folder(data1), "Data");
    // A second file system on the same mount point is allowed; the one registered first answers.
    d->Register(Folder(data2), "Data");

    // The mount name is taken off before the lookup, so Lua/x.lua is read as x.lua in folder b.
    // The case of the mount name does not matter.
    struct Case {
        const char* szPath;
        const char* szData;
    } const cases[] = {
        {"Lua/x.lua", "B:x"}, {"lua/x.lua", "B:x"}, {"Luax/y", "A:y"}, {"LUA/sub/z", "B:z"}, {"Data/f", "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        EXPECT_EQ(ReadAll(*d, c.szPath), c.szData);
    }

    // A mount point looks like a folder.
    uint32_t uAttr = 0;
    EXPECT_EQ(d->GetAttributes(uAttr, "Lua"), nullptr);
    EXPECT_EQ(uAttr, FS::faDirectory);
    EXPECT_TRUE(d->Exists("lua"));
    RefPtr<IBlock> block;
    EXPECT_EQ(d->Open(block, "Lua", 0x11), g_szErrFileNotFound);
    // Setting just the directory attribute, which the mount point already has, succeeds as no
    // change; asking for read-only is denied.
    EXPECT_EQ(d->SetAttributes("Lua", FS::faDirectory, 0), nullptr);
    EXPECT_EQ(d->SetAttributes("Lua", FS::faReadOnly, 0), g_szErrAccessDenied);
    EXPECT_EQ(d->CreateFolder("Lua"), g_szErrAccessDenied);
    EXPECT_EQ(d->GetSize("Lua"), 0u);

    EXPECT_EQ(ListPaths(*d, "Lua"), (std::vector<std::string>{"Lua/sub", "Lua/x.lua"}));
    // Listed paths carry the mount name as it was registered, so asking for lua/sub still gives
    // Lua/sub/z.
    EXPECT_EQ(ListPaths(*d, "lua/sub"), (std::vector<std::string>{"Lua/sub/z"}));
    EXPECT_EQ(ListPaths(*d, "Luax"), (std::vector<std::string>{"Luax/y"}));

    // A move is possible only when both paths lead to the same file system; the next one stays
    // inside folder b and works.
    EXPECT_EQ(d->Move("Lua/x.lua", "Data/x.lua"), g_szErrRenameCrossFSs);
    EXPECT_EQ(d->Move("Lua/x.lua", "Lua/w.lua"), nullptr);
    EXPECT_EQ(ReadAll(*d, "Lua/w.lua"), "B:x");

    // This takes away only the first of the two Data mounts, which brings the second into view.
    EXPECT_EQ(d->Unregister("DATA"), nullptr);
    EXPECT_EQ(ReadAll(*d, "Data/f"), "second");
    EXPECT_EQ(d->Unregister("nothing"), g_szErrPathNotFound);
    EXPECT_EQ(d->Flush(), nullptr);
}

TEST(fsDispatchFS, NoMatchAndSelfFlush)
{
    TEST::TempFolder a;
    RefPtr<IDispatchFS> d;
    CreateDispatchFS(d);
    // There is no mount at the empty path here, so anything outside Only has no file system to go
    // to.
    d->Register(Folder(a), "Only");
    RefPtr<IBlock> block;
    EXPECT_EQ(d->Open(block, "Other/x", 0x11), g_szErrPathNotFound);
    EXPECT_FALSE(d->Exists("Other"));
    // A dispatch mounted inside itself: the nested Flush returns at once.
    d->Register(RefPtr<IFileSystem>(d), "self");
    EXPECT_EQ(d->Flush(), nullptr);
    EXPECT_EQ(d->UnregisterFS(RefPtr<IFileSystem>(d)), nullptr);
    // The second call finds nothing, which shows that the first removed the mount.
    EXPECT_EQ(d->UnregisterFS(RefPtr<IFileSystem>(d)), g_szErrPathNotFound);
}

TEST(fsMultiFS, LayersAndWriteLayer)
{
    TEST::TempFolder packs, disk;
    packs.WriteFile("both.txt", "packs");
    packs.WriteFile("dir/Shared", "packs");
    packs.WriteFile("dir/onlypack", "p");
    packs.WriteFile("packonly.txt", "p");
    disk.WriteFile("both.txt", "disk");
    disk.WriteFile("dir/shared", "disk");
    disk.WriteFile("dir/onlydisk", "d");
    // Differing only in non-ASCII case: one name, as the folder file system finds either.
    packs.WriteFile("dir/\xC3\x84rger", "packs");         // "Ärger"
    disk.WriteFile("dir/\xC3\xA4rger", "disk");           // "ärger"
    packs.WriteFile("dir/\xD0\x94\xD0\x9E\xD0\x9C", "p");  // "ДОМ"
    disk.WriteFile("dir/\xD0\xB4\xD0\xBE\xD0\xBC", "d");   // "дом"
    RefPtr<IFileSystem> pPacks = Folder(packs), pDisk = Folder(disk);
    RefPtr<IMultiFS> m;
    CreateMultiFS(m);
    // Layers added later lie on top, so disk hides packs. The flag set to true marks the layer
    // that receives changes.
    m->Add(pPacks, false);
    m->Add(pDisk, true);

    EXPECT_EQ(ReadAll(*m, "both.txt"), "disk");
    EXPECT_EQ(ReadAll(*m, "packonly.txt"), "p");
    RefPtr<IBlock> block;
    EXPECT_EQ(m->Open(block, "missing.txt", 0x11), g_szErrPathNotFound);
    ASSERT_EQ(m->Open(block, "new.txt", 0x0E), nullptr);
    block.Reset();
    EXPECT_TRUE(disk.Exists("new.txt"));

    // Each name once, from the top layer; names differing in case are one name.
    RefPtr<FS::IEnum> e;
    ASSERT_EQ(m->FindFirst(e, "dir"), nullptr);
    std::vector<std::string> names;
    for (; e->IsValid(); e->Next())
        names.push_back(e->GetName() + std::string(":") + std::to_string(e->GetSize()));
    // The top layer's names come first, then those the lower layer adds. Size 4 shows that shared
    // came from disk, as the copy in packs has 5 bytes; where both copies have 1 byte, the
    // spelling of the name tells the layer.
    EXPECT_EQ(names, (std::vector<std::string>{"onlydisk:1", "shared:4", "\xC3\xA4rger:4",
                                               "\xD0\xB4\xD0\xBE\xD0\xBC:1", "onlypack:1"}));
    // A folder that exists in no layer is not an error here: the enumeration comes back empty.
    EXPECT_EQ(m->FindFirst(e, "nowhere"), nullptr);
    EXPECT_FALSE(e->IsValid());

    EXPECT_EQ(m->Delete("packonly.txt"), g_szErrFileNotFound);  // only the write layer deletes
    // Without the write layer the remaining layer can still be read, but deleting, creating files
    // and creating folders are denied, even for both.txt, which packs still holds.
    EXPECT_EQ(m->Remove(pDisk), nullptr);
    EXPECT_EQ(m->Delete("both.txt"), g_szErrAccessDenied);
    EXPECT_EQ(m->Open(block, "x.txt", 0x0E), g_szErrAccessDenied);
    EXPECT_EQ(m->CreateFolder("f"), g_szErrAccessDenied);
    EXPECT_EQ(m->Remove(pDisk), g_szErrPathNotFound);
    EXPECT_EQ(m->RemoveByPath("nothing.here"), g_szErrPathNotFound);
    // This removes the layer that holds the given path, here packs, which leaves the file system
    // with no layers at all.
    EXPECT_EQ(m->RemoveByPath("packonly.txt"), nullptr);
    EXPECT_FALSE(m->Exists("both.txt"));
}

TEST(fsTransFS, RootsAndConfines)
{
    TEST::TempFolder dir;
    dir.WriteFile("Mods/a.txt", "a");
    dir.WriteFile("Mods/sub/x", "x");
    dir.WriteFile("Mods/sub/y", "y");
    dir.WriteFile("secret.txt", "s");
    RefPtr<IFileSystem> t;
    // The prefix is put before each path on the way in and taken off listed paths on the way out,
    // so callers see sub/x and not Mods/sub/x.
    CreateTransFS("Mods/", Folder(dir), t);

    EXPECT_EQ(ReadAll(*t, "a.txt"), "a");
    EXPECT_EQ(ListPaths(*t, "sub"), (std::vector<std::string>{"sub/x", "sub/y"}));
    EXPECT_EQ(ListPaths(*t, "sub/"), (std::vector<std::string>{"sub/x", "sub/y"}));
    EXPECT_EQ(ListPaths(*t, ""), (std::vector<std::string>{"a.txt", "sub"}));
    // Both paths get the prefix, so the renamed file stays in Mods.
    EXPECT_EQ(t->Move("a.txt", "b.txt"), nullptr);
    EXPECT_TRUE(dir.Exists("Mods/b.txt"));
    RefPtr<IFileSystem> pInner;
    t->GetInnerFS(pInner);
    EXPECT_TRUE(pInner);
    EXPECT_EQ(t->Flush(), nullptr);

    // The second path goes down one folder and up two, which ends above Mods. Backslashes count as
    // separators, and rooted paths or ones with a drive or other colon prefix are refused as well.
    const char* const escapes[] = {"../secret.txt", "sub/../../secret.txt", "..\\secret.txt", "/etc/passwd",
                                   "\\x", "C:/x", "game:/x"};
    for (const char* szPath : escapes) {
        SCOPED_TRACE(szPath);
        RefPtr<IBlock> block;
        EXPECT_EQ(t->Open(block, szPath, 0x11), g_szErrInvalidParameter);
        EXPECT_FALSE(t->Exists(szPath));
        EXPECT_EQ(t->Delete(szPath), g_szErrInvalidParameter);
        // The source b.txt exists since the earlier move, so it is the destination that gets
        // refused.
        EXPECT_EQ(t->Move("b.txt", szPath), g_szErrInvalidParameter);
    }
    EXPECT_TRUE(dir.Exists("secret.txt"));
}
