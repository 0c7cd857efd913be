// File operations over the whole mounted tree: recursive walks, finding, deleting trees, copying, loading, MD5, replacing writes and path splitting.
#pragma once

#include "Tav/FS/fsFileSystem.h"

#include <functional>
#include <string>
#include <vector>

namespace TAV {

// A depth-first walk in which a folder's contents come before the folder itself. Walks the global
// file system under the facade lock. Folders nested deeper than 256 levels (only a corrupt pack
// or a link loop can do that) end the walk with an error.
class CFolderEnum : public FS::IEnum
{
public:
    // The construction error (FindFirst of the folder) is kept in GetError.
    explicit CFolderEnum(const char* szFolder);
    virtual const char* Advance();

    bool IsValid() override;
    const char* Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetSize() override;
    uint32_t GetAttributes() override;
    uint32_t GetCreationTimestamp() override;
    uint32_t GetModificationTimestamp() override;
    const char* GetError() const { return m_szError; }

protected:
    CFolderEnum() = default;
    const char* Start(const char* szFolder);
    virtual const char* FindFirstIn(RefPtr<FS::IEnum>& out, const char* szFolder);

    std::vector<RefPtr<FS::IEnum>> m_Stack;
    const char* m_szError = nullptr;
};

// The same walk over one file system, without the facade lock (the caller serialises).
class CSpecificFSFolderEnum : public CFolderEnum
{
public:
    explicit CSpecificFSFolderEnum(RefPtr<IFileSystem> pFS);

protected:
    const char* FindFirstIn(RefPtr<FS::IEnum>& out, const char* szFolder) override;

    RefPtr<IFileSystem> m_pFS;
};

namespace FS {

const char* EnumFolder(RefPtr<IEnum>& out, const char* szFolder, bool bRecursive);
const char* EnumSpecificFS(RefPtr<IEnum>& out, RefPtr<IFileSystem> pFS);
// Appends the paths of the entries (folders too) whose names match szMask ('*' and '?').
const char* FindFiles(const char* szFolder, std::vector<std::string>& out, const char* szMask, bool bRecursive);
// Writes a new pack file at szPack (zlib pages of 64 KB, level 9) holding the file sources[i]
// under the name names[i] (with its folders); stops at the first error.
const char* WritePack(const char* szPack, const std::vector<std::string>& sources, const std::vector<std::string>& names);
// Deletes a folder with everything in it; stops at the first error.
const char* DeleteFolderTree(const char* szFolder);
// Plain: decoded bytes; bRaw: the stored bytes; bCompress: the destination gets zlib pages.
const char* CopyFile(const char* szSource, const char* szDest, bool bRaw, bool bCompress);
// The bytes of a file: a view into the file system's memory unless bCopy, else a buffer from the
// current allocator in pOwned (the caller frees it with MemFree).
const char* OpenReadBlock(const char* szPath, const void*& pData, void*& pOwned, uint32_t& uSize, bool bCopy);
// The file's block decoding from memory.
const char* LoadFile(RefPtr<IBlock>& out, const char* szPath);
// Lower-case hex MD5 of the (decoded unless bRaw) bytes; "" when the file cannot be read.
std::string& FileMD5(std::string& out, const char* szPath, bool bRaw);
// Moves the complete file szTemp over szPath, which may exist. The file system's move never
// replaces a file, so an old file steps aside to szPath + ".bak" (a stale one there is deleted
// first), the new file moves in, and the old one comes back when that move fails; once the new
// file is in place the old one is deleted. On failure szTemp is deleted and szPath holds what it
// held before. A process that ends between the two moves leaves the old file at ".bak".
const char* ReplaceFile(const char* szTemp, const char* szPath);
// The replacing write: fnWrite writes the whole new file at the temporary path it is given
// (szPath + ".tmp") and returns null or its error; then ReplaceFile. Every reference to the
// temporary file must be released when fnWrite returns. On any failure the temporary file is
// gone and szPath is as it was. Returns the first error, null on success.
const char* WriteReplacingFile(const char* szPath, const std::function<const char*(const char* szTemp)>& fnWrite);
// Asks the disk alone, never the mounted tree.
bool IsFolderOnDisk(const char* szPath);
std::string ToForwardSlashes(const char* szPath);

// A sequential reader for decoders that pull bytes through callbacks.
struct FileReader
{
    RefPtr<IBlock> pBlock;
    uint32_t uPosition = 0;

    void Close();
    void Attach(RefPtr<IBlock> p);
    const char* Open(const char* szPath);
    // nOrigin: 0 start, 1 current, 2 end.
    bool Seek(int64_t nOffset, int nOrigin);
    uint32_t Read(void* pBuffer, uint32_t uCount);
};

}  // namespace FS

void SplitPath(const char* szPath, std::string& sFolder, std::string& sName, std::string& sExt);
void SplitFolderName(const char* szPath, std::string& sFolder, std::string& sName);
// IsConfinedPath for a non-empty path: paths that come from a script, a pack or a saved game
// are checked with it before anything is written there.
bool IsPathInsideMount(const char* szPath);
// Null when a script may change what szPath names (write, create, move or delete it): a path
// inside the mounted roots, as IsPathInsideMount, whose disk entry (or nearest existing folder),
// with every symbolic link on the way followed, stays inside the folder the path is mounted
// from. Else "Invalid Parameter", naming the path. Reading is not checked.
const char* CheckChangeablePath(const char* szPath);
// CheckChangeablePath for an open that writes, creates or truncates (mode bits omWrite, omCreate,
// omTruncate); null for a read-only open.
const char* CheckOpenForChange(const char* szPath, uint32_t uMode);

}  // namespace TAV
