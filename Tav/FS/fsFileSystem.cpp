// The global file-system facade, its lock, the codec table and the interface's default operations.
#include "Tav/FS/fsFileSystem.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"

#include <cstring>
#include <mutex>

namespace TAV {

// Gives the path-based file system its fallback behaviour and its process-wide entry point. A file
// system that doesn't override the full-path or timestamp operations reports "Not Implemented".
// Facade calls take one recursive lock and forward to the single global instance that SetGlobalFS
// installs; without an instance, nearly all of them fail with "Path Not Found" or report nothing
// found. Open goes one step further and passes the block through the codec table, so a reader gets
// decoded bytes unless it asks for raw ones. Codecs therefore have to be registered before the
// first read that depends on them.
const char* IFileSystem::GetFullPath(const char*, std::string&)
{
    return FormatError(g_szErrFileSystem, "Not Implemented");
}

const char* IFileSystem::GetCreationTimestamp(const char*, uint32_t& uOut)
{
    uOut = 0;
    return FormatError(g_szErrFileSystem, "Not Implemented");
}

const char* IFileSystem::GetModificationTimestamp(const char*, uint32_t& uOut)
{
    uOut = 0;
    return FormatError(g_szErrFileSystem, "Not Implemented");
}

const char* IFileSystem::SetModificationTimestamp(const char*, uint32_t)
{
    return FormatError(g_szErrFileSystem, "Not Implemented");
}

namespace FS {

namespace {

// Created at static initialisation so that the first facade call from any thread finds it.
std::recursive_mutex* g_pFacadeLock = New<std::recursive_mutex>();
RefPtr<IFileSystem> g_pGlobalFS;

struct CodecEntry {
    uint32_t uTag;
    CodecFactory pFactory;
};
// Entries 0 to g_nCodecCount - 1 are valid; the rest of the array is stale or unset.
constexpr int kMaxCodecs = 3;
CodecEntry g_codecs[kMaxCodecs];
int g_nCodecCount = 0;

}  // namespace

// Levels this thread holds, so that a file system can leave the lock around a blocking call
// without knowing whether its caller took it.
thread_local int t_nLockDepth = 0;

void EnterLock()
{
    if (g_pFacadeLock) {
        g_pFacadeLock->lock();
        ++t_nLockDepth;
    }
}

// The depth test keeps a thread that holds no level from unlocking a mutex it doesn't own, which
// is undefined behaviour.
void LeaveLock()
{
    if (g_pFacadeLock && t_nLockDepth > 0) {
        --t_nLockDepth;
        g_pFacadeLock->unlock();
    }
}

// Gives up a single level: a thread that entered twice still owns the mutex after one call, with a
// depth of 1.
bool LeaveLockIfHeld()
{
    if (!g_pFacadeLock || t_nLockDepth == 0)
        return false;
    LeaveLock();
    return true;
}

const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode)
{
    const char* szErr;
    {
        // Only the file system's own Open runs under the lock; the codec step below reads the
        // block after it is released.
        LockGuard lock;
        if (!g_pGlobalFS)
            szErr = FormatError(g_szErrPathNotFound, "%s", szPath);
        else
            szErr = g_pGlobalFS->Open(out, szPath, uMode);
    }
    if (szErr) {
        out.Reset();
        return szErr;
    }
    // A writer must see the stored bytes, so omWrite skips decoding just as omRaw does: "r+"
    // parses to 0x33, which contains omWrite, and gets the block unchanged.
    if (g_nCodecCount == 0 || (uMode & (omRaw | omWrite)))
        return nullptr;
    // A tagged file whose decoder fails is an error here rather than a silent raw success: the
    // caller asked for decoded bytes and would otherwise parse compressed data as content.
    RefPtr<IBlock> decoded;
    if ((szErr = UnwrapCodec(out, decoded))) {
        out.Reset();
        return szErr;
    }
    out = decoded;
    return nullptr;
}

const char* OpenRead(const char* szPath, IBlock*& pOut)
{
    pOut = nullptr;
    RefPtr<IBlock> block;
    if (const char* szErr = Open(block, szPath, omRead | omShareRead))
        return szErr;
    if (!block)
        return FormatError(g_szErrFileClosed, "%s", szPath);
    // The local RefPtr drops its reference on return; this extra one keeps the block alive and is
    // the caller's to release.
    block->AddRef();
    pOut = block.Get();
    return nullptr;
}

bool Exists(const char* szPath)
{
    if (!szPath || !*szPath || !g_pGlobalFS)
        return false;
    LockGuard lock;
    // Tested again because SetGlobalFS may have cleared the instance before the lock was taken.
    return g_pGlobalFS && g_pGlobalFS->Exists(szPath);
}

uint32_t GetFileSize(const char* szPath, bool bRaw)
{
    // The decoded size is known only to the decoding block, so with codecs registered the file is
    // really opened, which costs more than a size query. An open error counts as size 0.
    if (g_nCodecCount > 0) {
        RefPtr<IBlock> block;
        if (Open(block, szPath, bRaw ? (omRaw | omShareRead | omRead) : (omShareRead | omRead)))
            return 0;
        return block->GetSize();
    }
    LockGuard lock;
    return g_pGlobalFS ? g_pGlobalFS->GetSize(szPath) : 0;
}

const char* FindFirst(RefPtr<IEnum>& out, const char* szFolder)
{
    LockGuard lock;
    const char* szErr = g_pGlobalFS ? g_pGlobalFS->FindFirst(out, szFolder)
                                    : FormatError(g_szErrPathNotFound, "%s", szFolder);
    if (szErr)
        out.Reset();
    return szErr;
}

// Forwards one operation to the global file system under the lock; "Path Not Found" without one.
template <class Fn>
static const char* Forward(const char* szPath, Fn fn)
{
    // The callbacks capture their arguments by reference, which holds because fn runs before this
    // returns. It runs under the lock, so a callback may use the file system but shouldn't block
    // for long.
    LockGuard lock;
    if (!g_pGlobalFS)
        return FormatError(g_szErrPathNotFound, "%s", szPath ? szPath : "");
    return fn(*g_pGlobalFS);
}

const char* Delete(const char* szPath)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.Delete(szPath); });
}

const char* Move(const char* szFrom, const char* szTo)
{
    return Forward(szFrom, [&](IFileSystem& fs) { return fs.Move(szFrom, szTo); });
}

const char* GetAttributes(uint32_t& uAttributes, const char* szPath)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.GetAttributes(uAttributes, szPath); });
}

const char* CreateFolder(const char* szPath)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.CreateFolder(szPath); });
}

const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.GetMemoryView(szPath, pData, uSize); });
}

const char* GetFullPath(const char* szPath, std::string& out)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.GetFullPath(szPath, out); });
}

const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut)
{
    // Cleared here as well because Forward fails before reaching any file system when none is
    // installed.
    uOut = 0;
    return Forward(szPath, [&](IFileSystem& fs) { return fs.GetCreationTimestamp(szPath, uOut); });
}

const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut)
{
    uOut = 0;
    return Forward(szPath, [&](IFileSystem& fs) { return fs.GetModificationTimestamp(szPath, uOut); });
}

const char* SetModificationTimestamp(const char* szPath, uint32_t uTime)
{
    return Forward(szPath, [&](IFileSystem& fs) { return fs.SetModificationTimestamp(szPath, uTime); });
}

const char* Flush()
{
    LockGuard lock;
    // With no file system nothing is pending, so this counts as success, unlike the forwarded
    // operations.
    return g_pGlobalFS ? g_pGlobalFS->Flush() : nullptr;
}

RefPtr<IFileSystem> GetGlobalFS()
{
    return g_pGlobalFS;
}

void SetGlobalFS(RefPtr<IFileSystem> pFS)
{
    // The log names files by their native paths and a crash shuts the file system down: the
    // first global instance installs both, once.
    static const bool s_bLogAccess = [] {
        Debug::FileSystemAccess access;
        access.m_pGetFullPath = [](const char* szPath, std::string& sFull) {
            // Only paths that exist are translated; for others the log is told that there is no
            // full path.
            if (!Exists(szPath))
                return false;
            LockGuard lock;
            return GetFullPath(szPath, sFull) == nullptr;
        };
        access.m_pShutdown = Shutdown;
        Debug::SetFileSystemAccess(access);
        return true;
    }();
    (void)s_bLogAccess;
    LockGuard lock;
    g_pGlobalFS = std::move(pFS);
}

void Shutdown()
{
    std::recursive_mutex* pLock = g_pFacadeLock;
    // Cleared before the mutex is deleted, so that EnterLock and LeaveLock turn into no-ops, also
    // for calls made while the global file system is being destroyed below.
    g_pFacadeLock = nullptr;
    TAV::Delete(pLock);
    g_pGlobalFS.Reset();
}

void RegisterCodec(uint32_t uTag, CodecFactory pFactory)
{
    int nIndex = FindCodec(uTag);
    if (nIndex >= 0) {
        // Replacing in place keeps the tag's index, so positions FindCodec gave earlier stay
        // right.
        g_codecs[nIndex].pFactory = pFactory;
        return;
    }
    if (g_nCodecCount < kMaxCodecs)
        g_codecs[g_nCodecCount++] = {uTag, pFactory};
}

int FindCodec(uint32_t uTag)
{
    for (int i = 0; i < g_nCodecCount; ++i)
        if (g_codecs[i].uTag == uTag)
            return i;
    return -1;
}

void ClearCodecs()
{
    g_nCodecCount = 0;
}

const char* UnwrapCodec(RefPtr<IBlock> block, RefPtr<IBlock>& out)
{
    out = block;
    // A block shorter than a tag can't carry one and is handed back as it is.
    if (g_nCodecCount == 0 || block->GetSize() < 4)
        return nullptr;
    uint8_t tag[4];
    if (const char* szErr = block->Read(0, tag, 4)) {
        out.Reset();
        return szErr;
    }
    // Built byte by byte so the value doesn't depend on the machine's byte order: "ZLIB" (5A 4C 49
    // 42) gives 0x42494C5A, as MakeCodecTag does.
    uint32_t uTag = uint32_t(tag[0]) | uint32_t(tag[1]) << 8 | uint32_t(tag[2]) << 16 | uint32_t(tag[3]) << 24;
    int nIndex = FindCodec(uTag);
    if (nIndex < 0)
        return nullptr;
    // Drops the raw block put there at the start, so that a failing factory doesn't leave it
    // behind.
    out.Reset();
    return g_codecs[nIndex].pFactory(out, block);
}

// Each letter adds its bits to a base that always shares reading and writing (0x30). The "+" forms
// are tested first because the plain letter matches them too. For example, "w+" gives 0x30 | 0x0F
// = 0x3F, "a" gives 0x36 and "r~" gives 0x71.
uint32_t ParseOpenMode(const char* szMode)
{
    uint32_t uBits;
    if (strstr(szMode, "r+"))
        uBits = 0x33;
    else if (strchr(szMode, 'r'))
        uBits = 0x31;
    else
        uBits = 0x30;
    if (strstr(szMode, "w+"))
        uBits |= 0x0F;
    else if (strchr(szMode, 'w'))
        uBits |= 0x0E;
    if (strstr(szMode, "a+"))
        uBits |= 0x07;
    else if (strchr(szMode, 'a'))
        uBits |= 0x06;
    if (strchr(szMode, '~'))
        uBits |= omRaw;
    return uBits;
}

}  // namespace FS
}  // namespace TAV
