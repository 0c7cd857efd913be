// Files and folders the debug log needs: a write-only log file, folder listing with creation times.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {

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
bool FileExists(const char* szPath);
bool DeleteFile(const char* szPath);
// The system's temporary folder with a trailing "/".
std::string GetTempFolder();

}  // namespace PLAT
