// The file-system tree (root dispatch, multi, pack dispatch, disk) and mounting packs and folders into it.
#pragma once

#include "Tav/FS/fsDispatchFS.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMultiFS.h"

#include <cstdint>
#include <string>

namespace TAV {

// Memory lent by another subsystem (the dynamic texture manager) for "in_dtm" pack images.
class ILentHeap
{
public:
    virtual ~ILentHeap() = default;
    // Null when the heap has no room.
    virtual void* Allocate(uint32_t uSize) = 0;
    // True when p lay inside the heap and went back to it.
    virtual bool Free(void* p) = 0;
    // True when p lies inside the heap.
    virtual bool Contains(const void* p) = 0;
};

namespace FS {

// The heap stays installed until replaced; null (the default) means none.
void SetLentHeap(ILentHeap* pHeap);

// The bookkeeping of a pack held in memory.
struct MountRecord
{
    bool bWriteBack = false;
    std::string sFilePath;
    void* pMemory = nullptr;
    RefPtr<IBlock> pImage;
    bool bFromLentHeap = false;
    // The pack and the block its pool lives in, flushed into the image before a write-back.
    RefPtr<IFileSystem> pPack;
    RefPtr<IBlock> pPoolHost;
};

// Installs (or, with empty references, clears) the nodes the mounting operations work on.
void SetMountRoots(RefPtr<IDispatchFS> pRoot, RefPtr<IMultiFS> pMulti, RefPtr<IDispatchFS> pPacks,
                   RefPtr<IFileSystem> pDisk);

// Start-up: builds the tree over a disk file system rooted at szDiskRoot ("" is the current
// folder), registers the page codecs, installs the root dispatch as the global file system and
// mounts "memorysavegame" (20 MB) and "memoryscreenshot" (1 MB).
const char* CreateFileSystemTree(const char* szDiskRoot);
// Shut-down: writes back every pack created in memory (except scratch ones), clears the mount
// roots and the global file system.
void DestroyFileSystemTree();

// Option words (substrings of szOptions): "in_mem", "scratch", "in_dtm", "compress", "create",
// "in_multifs". nMemSize: 0 lets "in_mem" decide, -1 is the whole file, else the image size.
// A pack created in memory needs an explicit size.
const char* MountPack(const char* szName, const char* szPath, const char* szOptions, int64_t nMemSize);
// nKind: 0 the root dispatch, 1 the multi, 2 the disk. A path that is not a folder mounts nothing.
const char* MountFolder(const char* szName, const char* szFolder, int nKind);
// Unregisters the name and writes a pack created in memory back to its file.
const char* Unmount(const char* szName);
// Removes the disk layer from the multi: only packs stay visible at the root.
void UnmountNativeFS();
// Writes back every pack created in memory that is still mounted (except scratch ones) and
// drops their records; returns how many were written.
uint32_t WriteBackMountedPacks();

}  // namespace FS
}  // namespace TAV
