// The file-system tree, the mount-record table and the mounting operations.
#include "Tav/FS/fsMount.h"

#include "Platform/PlatformMemory.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsPool.h"
#include "Tav/FS/fsTransFS.h"
#include "Tav/FS/fsWinFS.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace TAV {
namespace FS {

namespace {

// Builds the mounted tree and manages what is attached to it: packs read from a file, packs held
// in a memory image, and folder aliases. CreateFileSystemTree has to run first, since mounting
// needs the roots it stores in g_Roots. A pack with an image also gets a record in g_Table, which
// owns the memory and says whether the image must be copied to a file when the pack goes away.
// Unmount handles one such record and WriteBackMountedPacks all of them. DestroyFileSystemTree
// writes back before it drops the roots, because the copy goes through the global facade.
const uint32_t kPageSize = 0x8000;

// The layers as CreateFileSystemTree links them: pRoot holds pMulti under the empty name, and
// pMulti holds pPacks and pDisk. Empty references mean that there is no tree.
struct MountRoots
{
    RefPtr<IDispatchFS> pRoot;
    RefPtr<IMultiFS> pMulti;
    RefPtr<IDispatchFS> pPacks;
    RefPtr<IFileSystem> pDisk;
};
MountRoots g_Roots;
// Folder aliases point back into the tree (a reference cycle through the root dispatch):
// shut-down unregisters them to break it.
std::vector<RefPtr<IFileSystem>> g_Aliases;
ILentHeap* g_pLentHeap = nullptr;

const char* WriteBack(MountRecord& record, const std::string& sName);

// Releases what a record owns. The pack must already be out of the tree, otherwise the tree's own
// reference raises the count above 1 and the image is kept as if a file were open.
void FreeImage(MountRecord& record)
{
    // A pack still held elsewhere (an open file, an enumerator) keeps using the image: leak it
    // rather than free memory under it.
    bool bInUse = record.pPack && record.pPack->GetRefCount() > 1;
    record.pPack.Reset();
    record.pPoolHost.Reset();
    if (bInUse && record.pMemory) {
        g_LogSystem.Printf("Tav/fsMount: pack image of '%s' still in use, kept", record.sFilePath.c_str());
        record.pMemory = nullptr;
    }
    if (record.pMemory) {
        // Memory must go back to the heap it came from. If the lent heap has been withdrawn in the
        // meantime, the pointer is simply dropped, since MemFree can't take it.
        if (!record.bFromLentHeap)
            MemFree(record.pMemory);
        else if (g_pLentHeap)
            g_pLentHeap->Free(record.pMemory);
        record.pMemory = nullptr;
    }
    record.pImage.Reset();
}

// Packs created in memory that are still mounted when the process ends are written back so
// that no data is lost.
class MountTable
{
public:
    ~MountTable() { WriteBackAll(true); }
    // Empties the table and returns how many packs it tried to write back, failed attempts
    // included. Each record is moved out and erased before any work on it, so an error can't make
    // the loop visit it again.
    uint32_t WriteBackAll(bool bAtExit)
    {
        uint32_t uCount = 0;
        while (!m_Records.empty()) {
            auto it = m_Records.begin();
            std::string sName = it->first;
            MountRecord record = std::move(it->second);
            m_Records.erase(it);
            if (record.pPack) {
                // The record doesn't say where its pack was mounted, so it is taken out of all
                // three places. This has to happen before FreeImage counts references.
                if (g_Roots.pRoot)
                    g_Roots.pRoot->UnregisterFS(record.pPack);
                if (g_Roots.pPacks)
                    g_Roots.pPacks->UnregisterFS(record.pPack);
                if (g_Roots.pMulti)
                    g_Roots.pMulti->Remove(record.pPack);
            }
            if (record.bWriteBack) {
                const char* szErr = WriteBack(record, sName);
                const char* szResult = szErr ? GetThreadErrorText() : "done";
                // The log may already be gone during static destruction.
                if (bAtExit)
                    std::fprintf(stderr, "Tav/fsMount: pack '%s' still mounted at exit, written back to '%s': %s\n",
                                 sName.c_str(), record.sFilePath.c_str(), szResult ? szResult : szErr);
                else
                    g_LogSystem.Printf("Tav/fsMount: pack '%s' still mounted, written back to '%s': %s", sName.c_str(),
                                       record.sFilePath.c_str(), szResult ? szResult : szErr);
                ++uCount;
            }
            FreeImage(record);
        }
        return uCount;
    }
    std::map<std::string, MountRecord> m_Records;
};
// Defined after g_Roots and g_Aliases and so destroyed before them: the destructor can still
// unregister packs from the roots.
MountTable g_Table;

// Flushes the pack and its pool into the image, then copies the image to the file.
const char* WriteBack(MountRecord& record, const std::string& sName)
{
    (void)sName;
    const char* szErr = nullptr;
    if (record.pPack)
        szErr = record.pPack->Flush();
    // The pack flushes into its pool host first, and the host then flushes into the image, so this
    // order matters. The host is flushed even after a pack error, but the first error is the one
    // reported.
    if (record.pPoolHost) {
        const char* szFlush = record.pPoolHost->Flush();
        szErr = szErr ? szErr : szFlush;
    }
    if (szErr)
        return szErr;
    RefPtr<IBlock> file;
    // Write, create and truncate. Opening only after both flushes have succeeded leaves the old
    // file untouched when one fails, and omWrite keeps the codec layer out, so the image is stored
    // byte for byte.
    if ((szErr = FS::Open(file, record.sFilePath.c_str(), 0x0E)))
        return szErr;
    return CopyBlock(record.pImage, file);
}

// A plain substring search: any separator between options works, and a longer word that contains
// an option also switches it on.
bool HasWord(const std::string& sOptions, const char* szWord) { return sOptions.find(szWord) != std::string::npos; }

// Builds an in-memory pack over nBytes of fresh memory as start-up does for saved games.
const char* MountMemoryPack(const char* szName, uint32_t uBytes)
{
    void* pMemory = MemAlloc(uBytes);
    if (!pMemory)
        return FormatError(g_szErrAllocation, "unable to allocate %u bytes", uBytes);
    RefPtr<IBlock> image, zlib;
    CreateStaticMemBlockSizeable(image, pMemory, uBytes);
    RefPtr<IPool> pool;
    // The layers stack as pool, zlib block, image, memory; each one works on the next.
    const char* szErr = CreateZlibBlock(zlib, image, kPageSize, -1);
    if (!szErr)
        szErr = CreateBlockPool(pool, zlib);
    if (szErr) {
        MemFree(pMemory);
        return szErr;
    }
    RefPtr<IFileSystem> pack;
    CreatePackFS(pack, pool);
    g_Roots.pRoot->Register(pack, szName);
    // Tracked like any pack held in memory, so that shut-down frees the image.
    MountRecord& record = g_Table.m_Records[szName];
    record.pMemory = pMemory;
    record.pImage = image;
    record.pPack = pack;
    // The zlib block is the host here, since it is what has to be flushed to bring the image up to
    // date.
    record.pPoolHost = zlib;
    return nullptr;
}

} // namespace

void SetLentHeap(ILentHeap* pHeap) { g_pLentHeap = pHeap; }

void SetMountRoots(RefPtr<IDispatchFS> pRoot, RefPtr<IMultiFS> pMulti, RefPtr<IDispatchFS> pPacks,
                   RefPtr<IFileSystem> pDisk)
{
    g_Roots.pRoot = pRoot;
    g_Roots.pMulti = pMulti;
    g_Roots.pPacks = pPacks;
    g_Roots.pDisk = pDisk;
}

const char* CreateFileSystemTree(const char* szDiskRoot)
{
    RefPtr<IFileSystem> disk;
    if (const char* szErr = CreateWinFS(szDiskRoot ? szDiskRoot : "", disk))
        return szErr;
    RefPtr<IDispatchFS> root, packs;
    RefPtr<IMultiFS> multi;
    CreateDispatchFS(root);
    CreateDispatchFS(packs);
    CreateMultiFS(multi);
    SetMountRoots(root, multi, packs, disk);
    root->Register(multi, "");
    multi->Add(packs, false);
    multi->Add(disk, true);
    // Done before the tree becomes global, so that no open through the facade can miss a codec.
    RegisterPageCodecs();
    SetGlobalFS(root);
    // 20 MiB here and 1 MiB below. The tree is already installed at this point, so after an error
    // it still needs DestroyFileSystemTree.
    if (const char* szErr = MountMemoryPack("memorysavegame", 20971520))
        return szErr;
    return MountMemoryPack("memoryscreenshot", 1048576);
}

void DestroyFileSystemTree()
{
    // Must come first: it unregisters packs through g_Roots and opens the target files through the
    // global file system, and both are cleared below.
    WriteBackMountedPacks();
    {
        LockGuard lock;
        for (auto& p : g_Aliases)
            if (g_Roots.pRoot)
                g_Roots.pRoot->UnregisterFS(p);
        g_Aliases.clear();
    }
    SetMountRoots({}, {}, {}, {});
    SetGlobalFS({});
}

uint32_t WriteBackMountedPacks()
{
    // Held for the whole pass; the opens inside WriteBack take it again, which works because the
    // lock is recursive.
    LockGuard lock;
    return g_Table.WriteBackAll(false);
}

// Mounts a pack straight on its file or on a memory image. nMemSize picks the form: 0 means the
// file itself, -1 an image as large as the file, and a positive value an image of that many bytes.
// The "in_mem" option turns 0 into -1. So "in_mem" with 0 loads an existing pack whole, while
// "create" with 65536 starts an empty 65536-byte image that is saved on unmount unless "scratch"
// is given.
const char* MountPack(const char* szName, const char* szPath, const char* szOptions, int64_t nMemSize)
{
    std::string sName = szName ? szName : "", sOptions = szOptions ? szOptions : "";
    bool bInMem = HasWord(sOptions, "in_mem"), bScratch = HasWord(sOptions, "scratch");
    bool bDtm = HasWord(sOptions, "in_dtm"), bCompress = HasWord(sOptions, "compress");
    bool bCreate = HasWord(sOptions, "create"), bMulti = HasWord(sOptions, "in_multifs");
    if (nMemSize == 0)
        nMemSize = bInMem ? -1 : 0;
    bool bImage = nMemSize != 0;
    // Block sizes are 32-bit: 0x100000000 would be cut to 0 in the casts below.
    if (nMemSize < -1 || nMemSize > 0xFFFFFFFFll)
        return FormatError(g_szErrInvalidParameter, "memory size %lld for pack %s", (long long)nMemSize, szPath);
    // There is no existing file to take the size from.
    if (bCreate && nMemSize == -1)
        return FormatError(g_szErrInvalidParameter, "a pack created in memory needs a memory size: %s", szPath);
    if (!g_Roots.pRoot)
        return FormatError(g_szErrFileSystem, "no file-system tree");

    MountRecord record;
    RefPtr<IBlock> block;
    RefPtr<IPool> pool;
    RefPtr<IFileSystem> pack;
    // Everything built on the image goes before the image itself.
    auto Fail = [&](const char* szErr) {
        pack.Reset();
        pool.Reset();
        block.Reset();
        record.pPack.Reset();
        record.pPoolHost.Reset();
        FreeImage(record);
        return szErr;
    };
    // A pack created directly on its file needs no copy, and one loaded from a file is never
    // written back.
    record.bWriteBack = bCreate && bImage && !bScratch;
    record.sFilePath = szPath ? szPath : "";
    // A pack created in memory doesn't touch its file until WriteBack. With "compress" the raw bit
    // (0x40) stops the facade from decoding, because the zlib layer is opened explicitly further
    // down.
    if (!(bCreate && bImage))
        if (const char* szErr = FS::Open(block, szPath, (bCreate ? 0x1F : 0x11) | (bCompress ? 0x40 : 0)))
            return szErr;
    if (bImage) {
        uint64_t uBytes = nMemSize == -1 ? block->GetSize() : uint64_t(nMemSize);
        if (bDtm && g_pLentHeap) {
            record.pMemory = g_pLentHeap->Allocate(uint32_t(uBytes));
            // Records who must free the memory. When the lent heap has no room, the flag stays
            // false and MemAlloc takes over.
            record.bFromLentHeap = record.pMemory != nullptr;
        }
        // An empty file still asks for one byte, so a null result can only mean that the
        // allocation failed.
        if (!record.pMemory)
            record.pMemory = MemAlloc(uBytes ? uBytes : 1);
        if (!record.pMemory)
            return FormatError(g_szErrAllocation, "unable to allocate %llu bytes", (unsigned long long)uBytes);
        CreateStaticMemBlockSizeable(record.pImage, record.pMemory, uint32_t(uBytes));
        if (!bCreate) {
            // The image is written whole at once (megabytes for the shader cache's pack).
            if (!record.bFromLentHeap)
                PLAT::AdviseWholeWrite(record.pMemory, uBytes);
            if (const char* szErr = CopyBlock(block, record.pImage))
                return Fail(szErr);
        }
        // From here on the pack lives on the image, and this reference to the source file is
        // dropped.
        block = record.pImage;
    }
    // A new pack must get its zlib layer, but an existing one that doesn't open as zlib is used as
    // it is, so "compress" also accepts a pack stored plain.
    if (bCompress) {
        RefPtr<IBlock> zlib;
        if (bCreate) {
            if (const char* szErr = CreateZlibBlock(zlib, block, kPageSize, -1))
                return Fail(szErr);
            block = zlib;
        } else if (!OpenZlibBlock(zlib, block))
            block = zlib;
    }
    if (const char* szErr = bCreate ? CreateBlockPool(pool, block) : OpenBlockPool(pool, block))
        return Fail(szErr);
    // A new pack has no stored tree to check. An existing one must pass before anything can reach
    // it through the tree.
    if (!bCreate)
        if (const char* szErr = CheckPackTree(pool.Get()))
            return Fail(szErr);
    CreatePackFS(pack, pool);
    // Taken only now, so that loading and checking don't hold up other threads. The name test and
    // the registration share one hold, so two threads can't both claim a name.
    LockGuard lock;
    if (bImage && !sName.empty() && g_Table.m_Records.count(sName))
        return Fail(FormatError(g_szErrFileSystem, nullptr));
    if (bMulti)
        g_Roots.pMulti->Add(pack, false);
    else
        (bCreate ? g_Roots.pRoot : g_Roots.pPacks)->Register(pack, sName.c_str());
    if (bImage) {
        record.pPack = pack;
        // The outermost block, zlib or plain image, because that is what WriteBack has to flush.
        // Packs mounted straight on a file get no record.
        record.pPoolHost = block;
        g_Table.m_Records[sName] = std::move(record);
    }
    return nullptr;
}

// Makes szFolder reachable under szName. nKind picks the file system the alias resolves in: 0 the
// whole tree, 1 the multi, any other value the disk alone.
const char* MountFolder(const char* szName, const char* szFolder, int nKind)
{
    LockGuard lock;
    uint32_t uAttributes = 0;
    if (const char* szErr = FS::GetAttributes(uAttributes, szFolder))
        return szErr;
    // Naming a file instead of a folder isn't an error: nothing is mounted and null is returned.
    if (!(uAttributes & faDirectory))
        return nullptr;
    RefPtr<IFileSystem> inner;
    if (nKind == 0)
        inner = g_Roots.pRoot.Get();
    else if (nKind == 1)
        inner = g_Roots.pMulti.Get();
    else
        inner = g_Roots.pDisk;
    if (!inner || !g_Roots.pRoot)
        return FormatError(g_szErrFileSystem, "no file-system tree");
    RefPtr<IFileSystem> trans;
    CreateTransFS(szFolder, inner, trans);
    g_Roots.pRoot->Register(trans, szName ? szName : "");
    g_Aliases.push_back(trans);
    return nullptr;
}

// Tries the name in the root, then the packs layer, then the multi, and stops at the first that
// knows it. The pack leaves the tree before its image is written back, and the image is freed last
// because WriteBack copies from it.
const char* Unmount(const char* szName)
{
    std::string sName = szName ? szName : "";
    const char* szErr = g_Roots.pRoot ? g_Roots.pRoot->Unregister(sName.c_str())
                                      : FormatError(g_szErrFileSystem, "no file-system tree");
    if (szErr && g_Roots.pPacks)
        szErr = g_Roots.pPacks->Unregister(sName.c_str());
    if (szErr && g_Roots.pMulti)
        szErr = g_Roots.pMulti->RemoveByPath(sName.c_str());
    MountRecord record;
    bool bFound = false;
    {
        LockGuard lock;
        auto it = g_Table.m_Records.find(sName);
        if (it != g_Table.m_Records.end()) {
            // Taking the record out under the lock makes this caller its only owner, so the slow
            // write-back can run without the lock.
            record = std::move(it->second);
            g_Table.m_Records.erase(it);
            bFound = true;
        }
    }
    // A pack in the multi rarely holds its own mount name as a path: remove it by identity.
    if (szErr && bFound && record.pPack && g_Roots.pMulti && !g_Roots.pMulti->Remove(record.pPack))
        szErr = nullptr;
    if (bFound && record.bWriteBack)
        if (const char* szWrite = WriteBack(record, sName))
            szErr = szWrite;
    FreeImage(record);
    return szErr;
}

// Takes the disk out of the multi only. g_Roots keeps its reference, so MountFolder can still
// choose the disk as the inner file system.
void UnmountNativeFS()
{
    if (g_Roots.pMulti && g_Roots.pDisk)
        g_Roots.pMulti->Remove(g_Roots.pDisk);
}

}  // namespace FS
}  // namespace TAV
