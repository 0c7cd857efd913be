// Log-file and folder operations over POSIX calls.
#include "Platform/SysLogFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PLAT {

// Wraps POSIX file and directory calls so that callers get plain results: a descriptor, a byte
// count, a bool or an enum. The descriptor from OpenLogFile goes to WriteLogFile and SyncLogFile
// and ends with CloseLogFile. No state is kept here between calls.
int OpenLogFile(const char* szPath)
{
    return open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

uint32_t WriteLogFile(int hFile, const void* p, uint32_t uBytes)
{
    uint32_t uDone = 0;
    // write may take fewer bytes than asked: if 60 of 100 are taken, the next call passes the last
    // 40. An interrupted call is retried; another error or a zero result ends the loop with a
    // partial count.
    while (uDone < uBytes) {
        ssize_t n = write(hFile, static_cast<const char*>(p) + uDone, uBytes - uDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        uDone += static_cast<uint32_t>(n);
    }
    return uDone;
}

void SyncLogFile(int hFile)
{
    fdatasync(hFile);
}

void CloseLogFile(int hFile)
{
    close(hFile);
}

CreateFolderResult CreateFolder(const char* szPath)
{
    if (mkdir(szPath, 0755) == 0)
        return CreateFolderResult::Created;
    if (errno == EEXIST) {
        // EEXIST is also raised for a plain file of that name, so the type decides. stat follows
        // links, so a link to a folder gives Exists.
        struct stat st;
        if (stat(szPath, &st) == 0 && S_ISDIR(st.st_mode))
            return CreateFolderResult::Exists;
    }
    return CreateFolderResult::Failed;
}

std::vector<FolderEntry> ListFiles(const char* szFolder, const char* szSuffix)
{
    std::vector<FolderEntry> entries;
    DIR* pDir = opendir(szFolder);
    if (!pDir)
        return entries;
    int hDir = dirfd(pDir);
    size_t uSuffix = strlen(szSuffix);
    while (dirent* pEnt = readdir(pDir)) {
        size_t uLen = strlen(pEnt->d_name);
        // The length test comes first, since a name shorter than the suffix would put the compared
        // pointer before the name's start.
        if (uLen < uSuffix || strcmp(pEnt->d_name + uLen - uSuffix, szSuffix) != 0)
            continue;
        struct statx stx;
        if (statx(hDir, pEnt->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &stx) != 0)
            continue;
        // Links were not followed above, so a symbolic link is skipped even when it points to a
        // regular file.
        if (!S_ISREG(stx.stx_mode))
            continue;
        const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
        entries.push_back({pEnt->d_name, int64_t(t.tv_sec) * 1000000000 + t.tv_nsec});
    }
    closedir(pDir);
    return entries;
}

bool FileExists(const char* szPath)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling link counts as existing.
    return lstat(szPath, &st) == 0;
}

bool DeleteFile(const char* szPath)
{
    return unlink(szPath) == 0;
}

std::string GetTempFolder()
{
    const char* sz = getenv("TMPDIR");
    // An unset and an empty TMPDIR both give "/tmp", so s is never empty and back() is valid.
    std::string s = sz && *sz ? sz : "/tmp";
    if (s.back() != '/')
        s += '/';
    return s;
}

}  // namespace PLAT
