// The path-based file-system interface, its folder enumerator, and the locked global facade TAV::FS with the codec table.
#pragma once
#include <cstdint>
#include <string>

#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"

namespace TAV {

namespace FS {

// Attribute bits reported by every file system.
constexpr uint32_t faDirectory = 1;
constexpr uint32_t faReadOnly = 2;
constexpr uint32_t faHidden = 4;

// Open-mode bits.
constexpr uint32_t omRead = 0x01;
constexpr uint32_t omWrite = 0x02;
constexpr uint32_t omCreate = 0x04;      // create when missing
constexpr uint32_t omTruncate = 0x08;    // with omCreate: always start a new empty file
constexpr uint32_t omShareRead = 0x10;   // others may read while this block is open
constexpr uint32_t omShareWrite = 0x20;  // others may write while this block is open
constexpr uint32_t omRaw = 0x40;         // the facade leaves a codec layer in place

// Lists the entries of one folder; created positioned on the first entry (if any). Used by one thread.
class IEnum : public RefCounted {
public:
    virtual bool IsValid() = 0;
    // Reaching the end is not an error: IsValid turns false.
    virtual const char* Next() = 0;
    // Both strings stay valid until the next Next or the enumerator's destruction.
    virtual const char* GetName() = 0;
    // The enumerated folder, '/', the name: a path the owning file system accepts again.
    virtual const char* GetPath() = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint32_t GetAttributes() = 0;
    // Seconds since 1970-01-01 UTC; 0 where the file system keeps none.
    virtual uint32_t GetCreationTimestamp() { return 0; }
    virtual uint32_t GetModificationTimestamp() { return 0; }
};

}  // namespace FS

// A file system addressed by UTF-8 paths with '/' separators, relative to whatever the file system
// stands for. Every operation that can fail returns an error category (null on success) with the
// details in the thread's error text. Shared by all threads; callers reach the global one through TAV::FS.
class IFileSystem : public RefCounted {
public:
    // On an error out is left empty.
    virtual const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) = 0;
    // "" is the root; a trailing '/' is allowed.
    virtual const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) = 0;
    // True for a file or a folder.
    virtual bool Exists(const char* szPath) = 0;
    // 0 when the file does not exist.
    virtual uint32_t GetSize(const char* szPath) = 0;
    // A file, or an empty folder.
    virtual const char* Delete(const char* szPath) = 0;
    virtual const char* Move(const char* szFrom, const char* szTo) = 0;
    virtual const char* GetAttributes(uint32_t& uAttributes, const char* szPath) = 0;
    virtual const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) = 0;
    // Creates missing parent folders too.
    virtual const char* CreateFolder(const char* szPath) = 0;
    // Direct pointer to the stored bytes where the file system keeps a file contiguous in memory.
    virtual const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) = 0;
    // The native full path of the file.
    virtual const char* GetFullPath(const char* szPath, std::string& out);
    // Seconds since 1970-01-01 UTC; out is 0 on an error.
    virtual const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut);
    virtual const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut);
    virtual const char* SetModificationTimestamp(const char* szPath, uint32_t uTime);
    // Writes pending state of this file system and of the ones it holds.
    virtual const char* Flush() = 0;
    // The file system this one wraps; empty when it wraps none.
    virtual void GetInnerFS(RefPtr<IFileSystem>& out) = 0;
    // Kept so the operations stay in their established order; nothing calls it.
    virtual void Reserved(uint32_t, uint32_t) {}
};

// A block factory that decodes a raw block stored under a codec tag; on success out holds the
// decoding block, on failure out is left empty.
using CodecFactory = const char* (*)(RefPtr<IBlock>& out, RefPtr<IBlock> raw);

namespace FS {

// Every call below takes the facade lock (recursive) around the global file system's operation.
const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode);
// Mode 0x11; the caller receives the block with one reference of its own.
const char* OpenRead(const char* szPath, IBlock*& pOut);
// False for a null or empty path and when no global file system is installed.
bool Exists(const char* szPath);
// Decoded size unless bRaw (with codecs registered); 0 on every failure.
uint32_t GetFileSize(const char* szPath, bool bRaw = false);
const char* FindFirst(RefPtr<IEnum>& out, const char* szFolder);
const char* Delete(const char* szPath);
const char* Move(const char* szFrom, const char* szTo);
const char* GetAttributes(uint32_t& uAttributes, const char* szPath);
const char* CreateFolder(const char* szPath);
const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize);
const char* GetFullPath(const char* szPath, std::string& out);
const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut);
const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut);
const char* SetModificationTimestamp(const char* szPath, uint32_t uTime);
const char* Flush();

// A new reference to the global file system (no lock).
RefPtr<IFileSystem> GetGlobalFS();
void SetGlobalFS(RefPtr<IFileSystem> pFS);
// Deletes the facade lock and releases the global file system; later calls run unlocked and find none.
void Shutdown();

// The facade lock, for file systems whose operations must leave it around a blocking call or
// take it while they change their tables. A no-op after Shutdown.
void EnterLock();
void LeaveLock();
// Leaves one level when the calling thread holds the lock; tells whether it did.
bool LeaveLockIfHeld();
class LockGuard {
public:
    LockGuard() { EnterLock(); }
    ~LockGuard() { LeaveLock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// Four-character tags as read little-endian from a file's first bytes ("ZLIB" → 'BILZ').
constexpr uint32_t MakeCodecTag(const char (&sz)[5])
{
    return uint32_t(uint8_t(sz[0])) | uint32_t(uint8_t(sz[1])) << 8 | uint32_t(uint8_t(sz[2])) << 16 |
           uint32_t(uint8_t(sz[3])) << 24;
}

// Filled once at start-up before other threads use the facade; read without a lock afterwards.
// A known tag gets the new factory; a fourth distinct tag is ignored.
void RegisterCodec(uint32_t uTag, CodecFactory pFactory);
// Position in registration order, -1 when absent.
int FindCodec(uint32_t uTag);
// Empties the codec table (tests and shut-down).
void ClearCodecs();
// out = the decoding block when the block starts with a registered tag, else the block itself.
// On a decoder's failure its error is returned and out is left empty.
const char* UnwrapCodec(RefPtr<IBlock> block, RefPtr<IBlock>& out);

// fopen-style mode text ("r", "w+", "a", '~' for raw) to open-mode bits; the sharing bits are always set.
uint32_t ParseOpenMode(const char* szMode);

}  // namespace FS
}  // namespace TAV
