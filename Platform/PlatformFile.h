// Thin POSIX file layer: descriptors, positioned transfers, metadata and folder listing for the folder file system, and the debug log's files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every function returns 0 on success or the errno value of the failed call; callers map the value
// to the engine's error categories. Paths are native (UTF-8, '/' separators).
namespace PLAT {

struct FileOpenFlags {
    bool bRead = false;
    bool bWrite = false;
    bool bCreate = false;  // create when missing (never truncates; callers truncate after their own checks)
};

// Identity of an open file, stable across the different names (links, case variants) that reach it.
struct FileId {
    uint64_t uDevice = 0;
    uint64_t uInode = 0;
    bool operator==(const FileId&) const = default;
};

struct FileInfo {
    bool bFolder = false;
    bool bReadOnly = false;  // no write permission bit for anyone
    uint64_t uSize = 0;
    int64_t nModified = 0;   // seconds since 1970-01-01 UTC
    int64_t nCreated = 0;    // birth time where the file system records it, else the status-change time
};

int FileOpen(const char* szPath, const FileOpenFlags& flags, int& fdOut);
void FileClose(int fd);
int FileGetId(int fd, FileId& id);
int FileGetSize(int fd, uint64_t& uSize);
// Transfers until count bytes moved, end of file, or an error; uDone tells how far it got.
int FileReadAt(int fd, uint64_t uOffset, void* pBuffer, uint32_t uCount, uint32_t& uDone);
int FileWriteAt(int fd, uint64_t uOffset, const void* pBuffer, uint32_t uCount, uint32_t& uDone);
// Writes all uCount bytes, at nOffset or, when it is negative, at the file position, going on
// after interrupted calls. 0, or the errno of the failed call (ENOSPC when nothing more would go
// out); uDone counts the bytes written either way.
int WriteFully(int fd, const void* pBuffer, size_t uCount, int64_t nOffset, size_t& uDone);
int FileTruncate(int fd, uint64_t uSize);
// Maps uSize bytes of an open file read-only and private; an empty file maps to null. Released
// with FileUnmap (the descriptor may be closed independently).
int FileMapRead(int fd, uint64_t uSize, const void*& pView);
void FileUnmap(const void* pView, uint64_t uSize);
int FileSync(int fd);

// Metadata of a path; symbolic links are followed (a link to a folder lists as a folder).
int PathGetInfo(const char* szPath, FileInfo& info);
// 0 when the path exists (links followed): one query, where PathGetInfo also asks the birth time.
int PathCheck(const char* szPath);
// Whether the path itself (its last component) is a symbolic link; never follows it.
int PathIsLink(const char* szPath, bool& bLink);
// What changes whenever a folder gains, loses or renames an entry: its identity and its
// modification and status-change times to the nanosecond (ENOTDIR for a file).
struct FolderStamp {
    uint64_t uDevice = 0;
    uint64_t uInode = 0;
    int64_t nModifiedNs = 0;
    int64_t nChangedNs = 0;
    bool operator==(const FolderStamp&) const = default;
};
int PathGetFolderStamp(const char* szPath, FolderStamp& out);
// The real-time clock in nanoseconds since 1970, the clock file times are taken from.
int64_t RealTimeNs();
int PathMakeFolder(const char* szPath);
int PathRemoveFile(const char* szPath);
int PathRemoveFolder(const char* szPath);
// Never replaces an existing destination (EEXIST).
int PathRename(const char* szFrom, const char* szTo);
int PathSetReadOnly(const char* szPath, bool bReadOnly);
int PathSetModified(const char* szPath, int64_t nSeconds);
// Absolute form of the path without resolving links or requiring existence.
int PathAbsolute(const char* szPath, std::string& out);
// The canonical absolute path: every link resolved, "." and ".." gone; the path must exist.
int PathReal(const char* szPath, std::string& out);

// Changes beneath a folder. szRoot is the folder (its own path is taken as it stands, links in it
// followed); szPath names an entry below it ('/' separated; empty names, "." and a leading '/' are
// ignored). Every name on the way is opened without following links, and a link met there is read
// and followed only while it stays beneath the root (a relative target that does not climb above
// it, or an absolute one inside the root's real path); a link or a ".." that leads out fails with
// EXDEV. Each step holds the folder it reached, so another process that swaps a folder for a link
// meanwhile cannot take the change outside: what is changed is what the walk reached. The last
// name is followed the same way where the plain call would follow it (opening), and never where it
// would not (creating a folder, removing, renaming act on the entry itself).
int FileOpenBeneath(const char* szRoot, const char* szPath, const FileOpenFlags& flags, int& fdOut);
int PathMakeFolderBeneath(const char* szRoot, const char* szPath);
int PathRemoveFileBeneath(const char* szRoot, const char* szPath);
int PathRemoveFolderBeneath(const char* szRoot, const char* szPath);
// Never replaces an existing destination (EEXIST), as PathRename.
int PathRenameBeneath(const char* szRoot, const char* szFrom, const char* szTo);

// Lists one folder without following links found in it; "." and ".." are never reported.
class FolderReader {
public:
    FolderReader() = default;
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    int Open(const char* szPath);
    // False at the end or on an error (then Error() holds it); the name stays valid until the next call.
    bool Next(const char*& szName, FileInfo& info);
    // The same without the entry's details: no query per entry, for searches by name alone.
    bool NextName(const char*& szName);
    int Error() const { return m_nError; }

private:
    void* m_pDir = nullptr;
    int m_nError = 0;
};

// The debug log's own files, outside the errno convention above: it only needs to know
// whether each step worked.
// A file opened for writing (created or truncated), others may read and write it. -1 = none.
int OpenLogFile(const char* szPath);
// Bytes written; 0 when nothing could be written.
uint32_t WriteLogFile(int hFile, const void* p, uint32_t uBytes);
// Pushes written bytes to the disk.
void SyncLogFile(int hFile);
void CloseLogFile(int hFile);

enum class CreateFolderResult { Created, Exists, Failed };
CreateFolderResult CreateFolder(const char* szPath);

struct FolderEntry {
    std::string m_sName;
    // Birth time in nanoseconds since 1970 where the file system records it, else the last
    // change of the file's data.
    int64_t m_nCreated;
};
// Regular files of a folder whose names end in szSuffix (case-sensitive).
std::vector<FolderEntry> ListFiles(const char* szFolder, const char* szSuffix);
// True when the path names anything, a dangling link included.
bool FileExists(const char* szPath);

}  // namespace PLAT
