// File operations over the whole mounted tree: recursive walks, finding, deleting trees, copying, loading, MD5, replacing writes and path splitting.
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsTransFS.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crMD5.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"
#include "Tav/FS/fsWinFS.h"
#include "Platform/PlatformFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace TAV {

namespace {

// Builds larger file operations out of the single calls of the FS facade. Recursive walks keep a
// stack of open enumerators, one per folder level, and give a folder after its contents; deleting
// a tree follows the same order by recursion. Copying and packing stack blocks, so that plain
// bytes written at the top reach the file compressed. Replacing writes go through a temporary file
// and a backup, so a failure can put the old file back. The checks at the end decide whether a
// path may be changed, first by its text and then by the links on disk. Errors are returned as
// text, with null for success.
const size_t kMaxDepth = 256;
// Upper limit of the buffer FileMD5 reads through, 512 KiB, so a large file is not loaded whole.
const uint32_t kHashChunk = 524288;

// Drops one trailing separator at most, and turns null into the empty string: "maps/" gives
// "maps", "maps//" gives "maps/".
std::string TrimSlash(const char* szFolder)
{
    std::string s = szFolder ? szFolder : "";
    if (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// Runs the clean-up of a failure without letting its own errors (a temporary file that was never
// made) replace the failure's error text.
template <class Fn>
void KeepingErrorText(Fn fnCleanUp)
{
    // Failing calls in the clean-up would write their own text into this per-thread slot, so the
    // whole buffer is saved before and put back after.
    ThreadErrorSlot* pSlot = GetThreadErrorSlot();
    if (!pSlot) {
        fnCleanUp();
        return;
    }
    char szKept[kErrorTextSize];
    memcpy(szKept, pSlot->m_szText, kErrorTextSize);
    fnCleanUp();
    memcpy(pSlot->m_szText, szKept, kErrorTextSize);
}

} // namespace

// ---- walks ----

CFolderEnum::CFolderEnum(const char* szFolder) { m_szError = Start(szFolder); }

// Opens the top folder and lets Advance go down to the first entry to report, which may lie
// several levels deep.
const char* CFolderEnum::Start(const char* szFolder)
{
    RefPtr<FS::IEnum> first;
    if (const char* szErr = FindFirstIn(first, TrimSlash(szFolder).c_str()))
        return szErr;
    m_Stack.push_back(first);
    return Advance();
}

// The one place where the walk opens a folder; CSpecificFSFolderEnum puts its own in its place to
// walk a single file system without the mount table.
const char* CFolderEnum::FindFirstIn(RefPtr<FS::IEnum>& out, const char* szFolder)
{
    return FS::FindFirst(out, szFolder);
}

const char* CFolderEnum::Advance()
{
    // Goes down as long as the current entry is a folder, leaving each parent enumerator standing
    // on the folder that was entered. The limit of 256 open levels ends a walk that would
    // otherwise not stop, such as one through folders that contain themselves.
    while (!m_Stack.empty() && m_Stack.back()->IsValid() && (m_Stack.back()->GetAttributes() & FS::faDirectory)) {
        if (m_Stack.size() >= kMaxDepth)
            return FormatError(g_szErrFileSystem, "folders nested too deep at %s", m_Stack.back()->GetPath());
        RefPtr<FS::IEnum> inner;
        if (const char* szErr = FindFirstIn(inner, m_Stack.back()->GetPath()))
            return szErr;
        m_Stack.push_back(inner);
    }
    // Removes just one level. The parent still stands on the folder just finished, so that folder
    // is now reported: for "a" holding "a/x" the walk gives "a/x", then "a". Going down must come
    // before this step, or the finished folder would be entered again.
    if (!m_Stack.empty() && !m_Stack.back()->IsValid())
        m_Stack.pop_back();
    return nullptr;
}

bool CFolderEnum::IsValid() { return !m_Stack.empty() && m_Stack.back()->IsValid(); }

const char* CFolderEnum::Next()
{
    if (m_Stack.empty())
        return FormatError(g_szErrFileSystem, "enum is not valid");
    if (const char* szErr = m_Stack.back()->Next())
        return szErr;
    return Advance();
}

const char* CFolderEnum::GetName() { return m_Stack.empty() ? nullptr : m_Stack.back()->GetName(); }
const char* CFolderEnum::GetPath() { return m_Stack.empty() ? "" : m_Stack.back()->GetPath(); }
uint32_t CFolderEnum::GetSize() { return IsValid() ? m_Stack.back()->GetSize() : 0; }
uint32_t CFolderEnum::GetAttributes() { return m_Stack.empty() ? 0 : m_Stack.back()->GetAttributes(); }
uint32_t CFolderEnum::GetCreationTimestamp()
{
    return m_Stack.empty() ? 0 : m_Stack.back()->GetCreationTimestamp();
}
uint32_t CFolderEnum::GetModificationTimestamp()
{
    return m_Stack.empty() ? 0 : m_Stack.back()->GetModificationTimestamp();
}

CSpecificFSFolderEnum::CSpecificFSFolderEnum(RefPtr<IFileSystem> pFS) : m_pFS(std::move(pFS))
{
    // Start runs here, after m_pFS is set, because it opens the first folder through FindFirstIn,
    // which uses m_pFS.
    m_szError = Start("");
}

const char* CSpecificFSFolderEnum::FindFirstIn(RefPtr<FS::IEnum>& out, const char* szFolder)
{
    return m_pFS->FindFirst(out, szFolder);
}

namespace FS {

const char* EnumFolder(RefPtr<IEnum>& out, const char* szFolder, bool bRecursive)
{
    out.Reset();
    if (bRecursive) {
        RefPtr<CFolderEnum> p = new CFolderEnum(szFolder);
        // A constructor cannot return the error of its first step, so it is kept in the object and
        // must be asked for before the enumerator is handed out.
        if (const char* szErr = p->GetError())
            return szErr;
        out = p.Get();
        return nullptr;
    }
    return FS::FindFirst(out, TrimSlash(szFolder).c_str());
}

// Walks recursively from the root of pFS, so the paths have no mount name in front.
const char* EnumSpecificFS(RefPtr<IEnum>& out, RefPtr<IFileSystem> pFS)
{
    out.Reset();
    RefPtr<CSpecificFSFolderEnum> p = new CSpecificFSFolderEnum(std::move(pFS));
    if (const char* szErr = p->GetError())
        return szErr;
    out = p.Get();
    return nullptr;
}

const char* FindFiles(const char* szFolder, std::vector<std::string>& out, const char* szMask, bool bRecursive)
{
    // Held over the whole walk, so the enumerators do not see changes by other threads that take
    // this lock.
    LockGuard lock;
    RefPtr<IEnum> e;
    if (const char* szErr = EnumFolder(e, szFolder, bRecursive))
        return szErr;
    for (; e->IsValid();) {
        // The mask is tested against the name, not the path, and folders are tested like files.
        // Matches are added to what out already holds, and those found before an error stay in it.
        if (WildcardMatch(e->GetName(), szMask ? szMask : "*"))
            out.push_back(e->GetPath());
        if (const char* szErr = e->Next())
            return szErr;
    }
    return nullptr;
}

namespace {

const char* DeleteTree(const std::string& sFolder, size_t uDepth)
{
    if (uDepth >= kMaxDepth)
        return FormatError(g_szErrFileSystem, "folders nested too deep at %s", sFolder.c_str());
    {
        // This inner scope releases the enumerator before the folder it reads is deleted below.
        RefPtr<IEnum> e;
        if (const char* szErr = FS::FindFirst(e, sFolder.c_str()))
            return szErr;
        while (e->IsValid()) {
            // Copied, because the enumerator owns the text and may reuse its buffer, while the
            // path is still needed for the deletion.
            std::string sPath = e->GetPath();
            const char* szErr = (e->GetAttributes() & faDirectory) ? DeleteTree(sPath, uDepth + 1)
                                                                    : FS::Delete(sPath.c_str());
            // The first error ends the whole deletion; what was deleted before it stays deleted.
            if (szErr)
                return szErr;
            if ((szErr = e->Next()))
                return szErr;
        }
    }
    return FS::Delete(sFolder.c_str());
}

} // namespace

const char* WritePack(const char* szPack, const std::vector<std::string>& sources, const std::vector<std::string>& names)
{
    RefPtr<IBlock> file, zipped;
    RefPtr<IPool> pool;
    RefPtr<IFileSystem> pack;
    if (const char* szErr = FS::Open(file, szPack, 0x3F))
        return szErr;
    // Builds the layers from the bottom up: the file, a zlib stream with pages of 65536 bytes at
    // level 9, a pool in that stream, and the pack in the pool.
    if (const char* szErr = CreateZlibBlock(zipped, file, 0x10000, 9))
        return szErr;
    if (const char* szErr = CreateBlockPool(pool, zipped))
        return szErr;
    CreatePackFS(pack, pool);
    // Makes the folders before any file is opened: "a/b/c.txt" asks for "a/b". Names sharing a
    // folder ask for it again, so CreateFolder has to accept one that is already there.
    for (const std::string& name : names) {
        size_t uSlash = name.rfind('/');
        if (uSlash != std::string::npos && uSlash > 0)
            if (const char* szErr = pack->CreateFolder(name.substr(0, uSlash).c_str()))
                return szErr;
    }
    // Sources and names are paired by index; the surplus of a longer list is not copied.
    for (size_t i = 0; i < sources.size() && i < names.size(); ++i) {
        RefPtr<IBlock> src, dst;
        if (const char* szErr = FS::Open(src, sources[i].c_str(), 0x31))
            return szErr;
        if (const char* szErr = pack->Open(dst, names[i].c_str(), 0x0E))
            return szErr;
        if (const char* szErr = CopyBlock(src, dst))
            return szErr;
    }
    // Returned as the result, so that an error met while writing out the pack reaches the caller.
    return pack->Flush();
}

const char* DeleteFolderTree(const char* szFolder)
{
    LockGuard lock;
    return DeleteTree(TrimSlash(szFolder), 0);
}

const char* ReplaceFile(const char* szTemp, const char* szPath)
{
    // Held across both moves, so another thread's replace of the same file cannot interleave.
    LockGuard lock;
    const std::string sOld = std::string(szPath) + ".bak";
    const bool bHadOld = FS::Exists(szPath);
    if (bHadOld) {
        // Clears a backup left by an earlier run so that it is not in the way of the move. The
        // result is ignored, since normally there is none.
        FS::Delete(sOld.c_str());
        if (const char* szErr = FS::Move(szPath, sOld.c_str())) {
            KeepingErrorText([&] { FS::Delete(szTemp); });
            return szErr;
        }
    }
    if (const char* szErr = FS::Move(szTemp, szPath)) {
        // Undoes the first move before dropping the new file: for "a.cfg", "a.cfg.bak" goes back
        // to "a.cfg". The caller still gets the text of the failed move.
        KeepingErrorText([&] {
            if (bHadOld)
                FS::Move(sOld.c_str(), szPath);
            FS::Delete(szTemp);
        });
        return szErr;
    }
    // The backup goes only once the new file is in place. A failure here is not reported, as the
    // replacement itself has succeeded.
    if (bHadOld)
        FS::Delete(sOld.c_str());
    return nullptr;
}

const char* WriteReplacingFile(const char* szPath, const std::function<const char*(const char* szTemp)>& fnWrite)
{
    const std::string sTemp = std::string(szPath) + ".tmp";
    // fnWrite must have finished with the temporary file when it returns, because the file is
    // moved right after.
    if (const char* szErr = fnWrite(sTemp.c_str())) {
        KeepingErrorText([&] { FS::Delete(sTemp.c_str()); });
        return szErr;
    }
    return ReplaceFile(sTemp.c_str(), szPath);
}

const char* CopyFile(const char* szSource, const char* szDest, bool bRaw, bool bCompress)
{
    RefPtr<IBlock> source, dest;
    if (const char* szErr = FS::Open(source, szSource, 0x31 | (bRaw ? 0x40 : 0)))
        return szErr;
    // Compressed, dest is a zlib stream over the file with pages of 32768 bytes at the default
    // level; CopyBlock writes plain bytes to it either way.
    if (bCompress) {
        RefPtr<IBlock> file;
        if (const char* szErr = FS::Open(file, szDest, 0x0F | 0x40))
            return szErr;
        if (const char* szErr = CreateZlibBlock(dest, file, 0x8000, -1))
            return szErr;
    } else if (const char* szErr = FS::Open(dest, szDest, 0x0E | 0x40))
        return szErr;
    if (const char* szErr = CopyBlock(source, dest))
        return szErr;
    return dest->Flush();
}

// pOwned tells the caller who owns the bytes: null with pData set means a view that must not be
// freed, non-null means a buffer from MemAlloc to be released with MemFree.
const char* OpenReadBlock(const char* szPath, const void*& pData, void*& pOwned, uint32_t& uSize, bool bCopy)
{
    pData = nullptr;
    pOwned = nullptr;
    uSize = 0;
    if (!bCopy) {
        const void* pView = nullptr;
        uint32_t uViewSize = 0;
        // Null means success here. A path that offers no view is no error; the file is then read
        // into a buffer.
        if (!FS::GetMemoryView(szPath, pView, uViewSize) && pView) {
            pData = pView;
            uSize = uViewSize;
            return nullptr;
        }
    }
    RefPtr<IBlock> raw, block;
    if (const char* szErr = FS::Open(raw, szPath, 0x51))
        return szErr;
    // An error from UnwrapCodec is taken to mean that the file is not wrapped, and its bytes are
    // used as they are.
    if (UnwrapCodec(raw, block))
        block = raw;
    uint32_t uBytes = block->GetSize();
    // Asks for at least one byte, so an empty file still gives a non-null pointer with uSize 0.
    void* pBuffer = MemAlloc(uBytes ? uBytes : 1);
    if (!pBuffer)
        return FormatError(g_szErrAllocation, "unable to allocate %u bytes", uBytes);
    if (uBytes)
        if (const char* szErr = block->Read(0, pBuffer, uBytes)) {
            MemFree(pBuffer);
            return szErr;
        }
    pData = pOwned = pBuffer;
    uSize = uBytes;
    return nullptr;
}

const char* LoadFile(RefPtr<IBlock>& out, const char* szPath)
{
    out.Reset();
    RefPtr<IBlock> block;
    if (const char* szErr = FS::Open(block, szPath, 0x51))
        return szErr;
    // A block without its data in memory is replaced by a memory copy before unwrapping, so the
    // result no longer reads from the file.
    if (!block->GetData())
        if (const char* szErr = CreateMemBlockCopy(block))
            return szErr;
    if (UnwrapCodec(block, out))
        out = block;
    return nullptr;
}

// Leaves out empty when there is no digest: for an empty path, a failed open or a failed read. An
// empty file does get one, that of zero bytes.
std::string& FileMD5(std::string& out, const char* szPath, bool bRaw)
{
    out.clear();
    if (!szPath || !*szPath)
        return out;
    RefPtr<IBlock> block;
    if (FS::Open(block, szPath, bRaw ? 0x51 : 0x11))
        return out;
    std::unique_ptr<IHash> hash(CreateMD5Hash());
    hash->Init();
    uint32_t uSize = block->GetSize(), uChunk = std::min(uSize, kHashChunk);
    std::vector<uint8_t> buffer(uChunk);
    // A file of 1200000 bytes is hashed in pieces of 524288, 524288 and 151424. With size 0 the
    // step would be 0 too, but the loop is not entered.
    for (uint32_t uAt = 0; uAt < uSize; uAt += uChunk) {
        uint32_t uPiece = std::min(uChunk, uSize - uAt);
        if (block->Read(uAt, buffer.data(), uPiece))
            return out;
        hash->Update(buffer.data(), uPiece);
    }
    hash->Final();
    out = hash->GetHexDigest();
    return out;
}

bool IsFolderOnDisk(const char* szPath)
{
    // Asks a disk file system made just for this call, not the mount table; any failure counts as
    // "no folder".
    RefPtr<IFileSystem> disk;
    if (CreateWinFS("", disk))
        return false;
    uint32_t uAttributes = 0;
    return !disk->GetAttributes(uAttributes, szPath) && (uAttributes & faDirectory);
}

std::string ToForwardSlashes(const char* szPath)
{
    std::string s = szPath ? szPath : "";
    // Two leading backslashes are kept, so "\\host\dir" becomes "\\host/dir".
    size_t uStart = s.compare(0, 2, "\\\\") == 0 ? 2 : 0;
    std::replace(s.begin() + uStart, s.end(), '\\', '/');
    return s;
}

void FileReader::Close()
{
    pBlock.Reset();
    uPosition = 0;
}

void FileReader::Attach(RefPtr<IBlock> p)
{
    Close();
    pBlock = std::move(p);
}

const char* FileReader::Open(const char* szPath)
{
    // Lets go of the old block and returns to position 0 first, so nothing of the previous file
    // remains if the open fails.
    Close();
    return FS::Open(pBlock, szPath, 0x11);
}

bool FileReader::Seek(int64_t nOffset, int nOrigin)
{
    if (!pBlock)
        return false;
    // Origin 1 counts from the current position, 2 from the end, and any other value from the
    // start. The sum is signed and 64 bits wide, so a step before the start shows as negative and
    // does not wrap.
    int64_t nBase = nOrigin == 1 ? uPosition : nOrigin == 2 ? pBlock->GetSize() : 0;
    int64_t nNew = nBase + nOffset;
    // The end itself is a valid position: with 100 bytes, -10 from the end gives 90, while 1 from
    // the end gives 101 and is refused, leaving the position as it was.
    if (nNew < 0 || nNew > int64_t(pBlock->GetSize()))
        return false;
    uPosition = uint32_t(nNew);
    return true;
}

uint32_t FileReader::Read(void* pBuffer, uint32_t uCount)
{
    if (!pBlock || !pBuffer || !uCount || uPosition >= pBlock->GetSize())
        return 0;
    // The test above ensures that the position is below the size, so the subtraction cannot wrap:
    // at 90 of 100 bytes, a request for 32 reads 10.
    uint32_t uPiece = std::min(uCount, pBlock->GetSize() - uPosition);
    // A failed read returns 0 just as the end does, and the position does not move.
    if (pBlock->Read(uPosition, pBuffer, uPiece))
        return 0;
    uPosition += uPiece;
    return uPiece;
}

}  // namespace FS

void SplitPath(const char* szPath, std::string& sFolder, std::string& sName, std::string& sExt)
{
    // The outputs are cleared before szPath is read, so szPath must not point into one of them.
    sFolder.clear();
    sName.clear();
    sExt.clear();
    std::string s = szPath ? szPath : "";
    size_t uSlash = s.rfind('/');
    std::string sRest = s;
    if (uSlash != std::string::npos) {
        sFolder = s.substr(0, uSlash);
        sRest = s.substr(uSlash + 1);
    }
    // Searches only the last part, so a dot in a folder name does not count: "a.b/c.tar.gz" gives
    // "a.b", "c.tar" and "gz". A name such as ".cfg" gives an empty name and the extension "cfg".
    size_t uDot = sRest.rfind('.');
    if (uDot == std::string::npos)
        sName = sRest;
    else {
        sName = sRest.substr(0, uDot);
        sExt = sRest.substr(uDot + 1);
    }
}

// Like SplitPath, but the extension stays in the name. Only '/' separates, and "/x" gives the same
// empty folder as "x".
void SplitFolderName(const char* szPath, std::string& sFolder, std::string& sName)
{
    sFolder.clear();
    sName.clear();
    std::string s = szPath ? szPath : "";
    size_t uSlash = s.rfind('/');
    if (uSlash == std::string::npos)
        sName = s;
    else {
        sFolder = s.substr(0, uSlash);
        sName = s.substr(uSlash + 1);
    }
}

bool IsPathInsideMount(const char* szPath)
{
    return szPath && *szPath && IsConfinedPath(szPath);
}

namespace {

// The names of a path between its separators, empty names and "." left out.
std::vector<std::string> PathNames(const std::string& sPath)
{
    std::vector<std::string> names;
    size_t uAt = 0;
    // The bound includes the size, where the piece is empty and dropped; after the last name uAt
    // is one past it and the loop ends. ".." is kept as a name.
    while (uAt <= sPath.size()) {
        size_t uEnd = sPath.find_first_of("/\\", uAt);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        std::string sName = sPath.substr(uAt, uEnd - uAt);
        if (!sName.empty() && sName != ".")
            names.push_back(std::move(sName));
        uAt = uEnd + 1;
    }
    return names;
}

bool IsInsideFolder(const std::string& sPath, const std::string& sFolder)
{
    // The root already ends in the separator, so the test for a '/' after the folder would fail
    // for it.
    if (sFolder == "/")
        return true;
    // Compares text only, so both paths must be resolved beforehand. The character after the
    // folder has to be '/': "/data2/x" is not inside "/data".
    return sPath.compare(0, sFolder.size(), sFolder) == 0 &&
           (sPath.size() == sFolder.size() || sPath[sFolder.size()] == '/');
}

// Null when the disk file a confined path names, found by following every symbolic link on the
// way (the last name's too), lies inside the folder the path is mounted from. The mounted folder
// is the native path less the names it shares at its end with szPath. A path that reaches no disk
// (a pack) has no link to follow; for a path not there yet its nearest existing folder is taken.
const char* CheckLinksStayInside(const char* szPath)
{
    std::string sNative;
    if (FS::GetFullPath(szPath, sNative) || sNative.empty() || sNative[0] != '/')
        return nullptr;
    std::vector<std::string> native = PathNames(sNative);
    const std::vector<std::string> asked = PathNames(szPath);
    // Counts equal names from the end: "/srv/data/maps/a.txt" against "res/maps/a.txt" shares
    // "a.txt" and "maps", so uShared is 2 and the root below becomes "/srv/data".
    size_t uShared = 0;
    while (uShared < asked.size() && uShared < native.size() &&
           Utf8EqualFolded(native[native.size() - 1 - uShared].c_str(), asked[asked.size() - 1 - uShared].c_str()))
        ++uShared;
    std::string sRoot = "/";
    for (size_t i = 0; i + uShared < native.size(); ++i)
        sRoot += (i ? "/" : "") + native[i];
    // The root is resolved as well, since it may itself be reached through a link and is compared
    // with resolved paths.
    std::string sRealRoot;
    if (PLAT::PathReal(sRoot.c_str(), sRealRoot))
        return nullptr;  // the mount's folder itself is gone: the operation finds nothing either
    // The nearest existing entry, the path itself first; an entry that is there but does not
    // resolve is a dangling link, which a write would follow to create its target.
    for (size_t uKept = native.size(); uKept + uShared >= native.size() && uKept > 0; --uKept) {
        std::string sAt;
        for (size_t i = 0; i < uKept; ++i)
            sAt += "/" + native[i];
        bool bLink = false;
        // Nothing is there under this name, so the next round tries its parent. With four names
        // and two shared, uKept runs 4, 3, 2, ending at the mounted folder.
        if (PLAT::PathIsLink(sAt.c_str(), bLink) != 0)
            continue;
        std::string sReal;
        // The first entry that exists decides, and both outcomes return. PathReal follows links in
        // its parent folders too, so they need no check of their own.
        if (PLAT::PathReal(sAt.c_str(), sReal) == 0 && IsInsideFolder(sReal, sRealRoot))
            return nullptr;
        return FormatError(g_szErrInvalidParameter, "refusing to change %s: a link leads out of %s", szPath,
                           sRoot.c_str());
    }
    return nullptr;
}

}  // namespace

const char* CheckChangeablePath(const char* szPath)
{
    // Must come before the link check, which builds a string from szPath and so cannot take null.
    if (!IsPathInsideMount(szPath))
        return FormatError(g_szErrInvalidParameter, "refusing to change %s outside the mounted roots",
                           szPath ? szPath : "(null)");
    return CheckLinksStayInside(szPath);
}

const char* CheckOpenForChange(const char* szPath, uint32_t uMode)
{
    // Modes without any of these three flags pass with no check of the path, so reading is not
    // limited here.
    if (!(uMode & (FS::omWrite | FS::omCreate | FS::omTruncate)))
        return nullptr;
    return CheckChangeablePath(szPath);
}

} // namespace TAV
