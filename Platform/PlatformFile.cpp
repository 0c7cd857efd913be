// POSIX implementation of the thin file layer and the debug log's file operations.
#include "Platform/PlatformFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <vector>

namespace PLAT {

static void FillInfo(const struct stat& st, FileInfo& info)
{
    info.bFolder = S_ISDIR(st.st_mode);
    info.bReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    info.uSize = info.bFolder ? 0 : static_cast<uint64_t>(st.st_size);
    info.nModified = st.st_mtim.tv_sec;
    info.nCreated = st.st_ctim.tv_sec;
}

// Birth time where the kernel and the file system know it; FillInfo's status-change time otherwise.
static void FillBirthTime(int dirfd, const char* szPath, int nFlags, FileInfo& info)
{
    struct statx stx;
    if (statx(dirfd, szPath, nFlags, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME))
        info.nCreated = stx.stx_btime.tv_sec;
}

namespace {

// The open(2) flags of an engine open.
int OpenFlags(const FileOpenFlags& flags)
{
    int nFlags = O_CLOEXEC;
    if (flags.bRead && flags.bWrite)
        nFlags |= O_RDWR;
    else if (flags.bWrite)
        nFlags |= O_WRONLY;
    else
        nFlags |= O_RDONLY;
    if (flags.bCreate)
        nFlags |= O_CREAT;
    return nFlags;
}

}  // namespace

int FileOpen(const char* szPath, const FileOpenFlags& flags, int& fdOut)
{
    const int nFlags = OpenFlags(flags);
    int fd;
    do
        fd = open(szPath, nFlags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return EISDIR;
    }
    fdOut = fd;
    return 0;
}

void FileClose(int fd)
{
    if (fd >= 0)
        close(fd);
}

int FileGetId(int fd, FileId& id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    id.uDevice = st.st_dev;
    id.uInode = st.st_ino;
    return 0;
}

int FileGetSize(int fd, uint64_t& uSize)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    uSize = static_cast<uint64_t>(st.st_size);
    return 0;
}

int FileMapRead(int fd, uint64_t uSize, const void*& pView)
{
    pView = nullptr;
    if (uSize == 0)
        return 0;
    if (uSize > uint64_t(SIZE_MAX))
        return EFBIG;
    void* p = mmap(nullptr, size_t(uSize), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return errno;
    pView = p;
    return 0;
}

void FileUnmap(const void* pView, uint64_t uSize)
{
    if (pView)
        munmap(const_cast<void*>(pView), size_t(uSize));
}

int FileReadAt(int fd, uint64_t uOffset, void* pBuffer, uint32_t uCount, uint32_t& uDone)
{
    uDone = 0;
    auto* p = static_cast<char*>(pBuffer);
    while (uDone < uCount) {
        ssize_t n = pread(fd, p + uDone, uCount - uDone, static_cast<off_t>(uOffset + uDone));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        uDone += static_cast<uint32_t>(n);
    }
    return 0;
}

int WriteFully(int fd, const void* pBuffer, size_t uCount, int64_t nOffset, size_t& uDone)
{
    uDone = 0;
    auto* p = static_cast<const char*>(pBuffer);
    while (uDone < uCount) {
        ssize_t n = nOffset < 0 ? write(fd, p + uDone, uCount - uDone)
                                : pwrite(fd, p + uDone, uCount - uDone, static_cast<off_t>(nOffset + int64_t(uDone)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        uDone += size_t(n);
    }
    return 0;
}

int FileWriteAt(int fd, uint64_t uOffset, const void* pBuffer, uint32_t uCount, uint32_t& uDone)
{
    size_t uWritten = 0;
    int nErr = WriteFully(fd, pBuffer, uCount, static_cast<int64_t>(uOffset), uWritten);
    uDone = static_cast<uint32_t>(uWritten);
    return nErr;
}

int FileTruncate(int fd, uint64_t uSize)
{
    return ftruncate(fd, static_cast<off_t>(uSize)) == 0 ? 0 : errno;
}

int FileSync(int fd)
{
    return fsync(fd) == 0 ? 0 : errno;
}

int PathGetInfo(const char* szPath, FileInfo& info)
{
    struct stat st;
    if (fstatat(AT_FDCWD, szPath, &st, 0) != 0)
        return errno;
    FillInfo(st, info);
    FillBirthTime(AT_FDCWD, szPath, 0, info);
    return 0;
}

int PathGetFolderStamp(const char* szPath, FolderStamp& out)
{
    struct stat st;
    if (fstatat(AT_FDCWD, szPath, &st, 0) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    out.uDevice = uint64_t(st.st_dev);
    out.uInode = uint64_t(st.st_ino);
    out.nModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.nChangedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return 0;
}

int64_t RealTimeNs()
{
    timespec t = {};
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int PathCheck(const char* szPath)
{
    struct stat st;
    return fstatat(AT_FDCWD, szPath, &st, 0) == 0 ? 0 : errno;
}

int PathIsLink(const char* szPath, bool& bLink)
{
    bLink = false;
    struct stat st;
    if (fstatat(AT_FDCWD, szPath, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    bLink = S_ISLNK(st.st_mode);
    return 0;
}

int PathMakeFolder(const char* szPath)
{
    return mkdir(szPath, 0777) == 0 ? 0 : errno;
}

int PathRemoveFile(const char* szPath)
{
    return unlink(szPath) == 0 ? 0 : errno;
}

int PathRemoveFolder(const char* szPath)
{
    return rmdir(szPath) == 0 ? 0 : errno;
}

int PathRename(const char* szFrom, const char* szTo)
{
    if (renameat2(AT_FDCWD, szFrom, AT_FDCWD, szTo, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the no-replace flag: check first; a race here can only replace a file
    // that appeared between the two calls.
    struct stat st;
    if (fstatat(AT_FDCWD, szTo, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return rename(szFrom, szTo) == 0 ? 0 : errno;
}

int PathSetReadOnly(const char* szPath, bool bReadOnly)
{
    struct stat st;
    if (stat(szPath, &st) != 0)
        return errno;
    mode_t mode = st.st_mode & 07777;
    if (bReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(szPath, mode) == 0 ? 0 : errno;
}

int PathSetModified(const char* szPath, int64_t nSeconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nSeconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, szPath, times, 0) == 0 ? 0 : errno;
}

int PathAbsolute(const char* szPath, std::string& out)
{
    if (szPath[0] == '/') {
        out = szPath;
        return 0;
    }
    char szCwd[PATH_MAX];
    if (!getcwd(szCwd, sizeof(szCwd)))
        return errno;
    out = szCwd;
    if (szPath[0]) {
        if (out.empty() || out.back() != '/')
            out += '/';
        out += szPath;
    }
    return 0;
}

int PathReal(const char* szPath, std::string& out)
{
    char* szReal = realpath(szPath, nullptr);
    if (!szReal)
        return errno;
    out = szReal;
    free(szReal);
    return 0;
}

namespace {

// Links followed in one walk at most, as the kernel allows in one path.
constexpr int kMaxLinks = 40;

// False once the kernel answered that it has no openat2.
std::atomic<bool> g_bOpenat2{true};

void SplitNames(const std::string& sPath, std::deque<std::string>& names)
{
    size_t uAt = 0;
    while (uAt <= sPath.size()) {
        size_t uEnd = sPath.find('/', uAt);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        if (uEnd > uAt && sPath.compare(uAt, uEnd - uAt, ".") != 0)
            names.emplace_back(sPath, uAt, uEnd - uAt);
        uAt = uEnd + 1;
    }
}

// The folders from the root down to where the walk is, each held open (O_PATH), so that ".."
// goes back to the folder the walk came from, never to a parent another process put there.
class BeneathWalk {
public:
    ~BeneathWalk()
    {
        for (int fd : m_folders)
            close(fd);
    }

    int Open(const char* szRoot)
    {
        int fd = open(*szRoot ? szRoot : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        m_folders.push_back(fd);
        return 0;
    }

    int Folder() const { return m_folders.back(); }

    // Walks every name but the last, which is left in sLast ("." when the path ends in a folder).
    int ToParent(std::deque<std::string>& names, std::string& sLast)
    {
        if (names.size() > 1 && m_folders.size() == 1)
            QuickToParent(names);
        while (names.size() > 1) {
            std::string sName = std::move(names.front());
            names.pop_front();
            if (int nErr = Step(sName, names))
                return nErr;
        }
        sLast = names.empty() ? "." : names.front();
        names.clear();
        if (sLast == "..") {
            names.push_back("..");
            names.push_back(".");
            return ToParent(names, sLast);
        }
        return 0;
    }

    // Puts the names a link holds in front of the ones still to walk: an absolute target starts
    // again at the root when it lies inside the root's real path.
    int FollowLink(int fdFolder, const char* szName, std::deque<std::string>& names)
    {
        if (++m_nLinks > kMaxLinks)
            return ELOOP;
        std::string sTarget;
        if (int nErr = ReadLink(fdFolder, szName, sTarget))
            return nErr;
        std::deque<std::string> target;
        if (!sTarget.empty() && sTarget[0] == '/') {
            // The root's real path, from the folder held open rather than its name.
            char szReal[PATH_MAX];
            const std::string sSelf = "/proc/self/fd/" + std::to_string(m_folders.front());
            ssize_t n = readlink(sSelf.c_str(), szReal, sizeof(szReal) - 1);
            if (n <= 0 || szReal[0] != '/')
                return EXDEV;
            std::string sRoot(szReal, size_t(n));
            if (sRoot == "/")
                sRoot.clear();
            if (sTarget.compare(0, sRoot.size(), sRoot) != 0 ||
                (sTarget.size() > sRoot.size() && sTarget[sRoot.size()] != '/'))
                return EXDEV;
            while (m_folders.size() > 1) {
                close(m_folders.back());
                m_folders.pop_back();
            }
            sTarget.erase(0, sRoot.size());
        }
        SplitNames(sTarget, target);
        names.insert(names.begin(), target.begin(), target.end());
        return 0;
    }

private:
    static int ReadLink(int fdFolder, const char* szName, std::string& sOut)
    {
        std::vector<char> buffer(256);
        for (;;) {
            ssize_t n = readlinkat(fdFolder, szName, buffer.data(), buffer.size());
            if (n < 0)
                return errno;
            if (size_t(n) < buffer.size()) {
                sOut.assign(buffer.data(), size_t(n));
                return 0;
            }
            if (buffer.size() >= 65536)
                return ENAMETOOLONG;
            buffer.resize(buffer.size() * 2);
        }
    }

    // One name: a folder is entered, ".." goes back (never above the root), a link is read.
    int Step(const std::string& sName, std::deque<std::string>& names)
    {
        if (sName == "..") {
            if (m_folders.size() == 1)
                return EXDEV;
            close(m_folders.back());
            m_folders.pop_back();
            return 0;
        }
        int fd = openat(Folder(), sName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int nErr = errno;
            close(fd);
            return nErr;
        }
        if (S_ISDIR(st.st_mode)) {
            m_folders.push_back(fd);
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            close(fd);
            return ENOTDIR;
        }
        int nErr = FollowLink(fd, "", names);
        close(fd);
        return nErr;
    }

    // Where the kernel has openat2, it walks the folders in one call, refusing anything that
    // leaves the root; whatever it refuses (an absolute link inside the root among them) is
    // walked name by name.
    void QuickToParent(std::deque<std::string>& names)
    {
        if (!g_bOpenat2.load(std::memory_order_relaxed))
            return;
        std::string sFolders;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            if (names[i] == "..")
                return;
            sFolders += (i ? "/" : "") + names[i];
        }
        struct open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, Folder(), sFolders.c_str(), &how, sizeof(how));
        if (fd < 0) {
            if (errno == ENOSYS)
                g_bOpenat2.store(false, std::memory_order_relaxed);
            return;
        }
        m_folders.push_back(int(fd));
        names.erase(names.begin(), names.end() - 1);
    }

    std::vector<int> m_folders;
    int m_nLinks = 0;
};

// Walks szPath beneath szRoot to the folder of its last name and calls fnAct(folder, name).
template <class Fn>
int ActBeneath(const char* szRoot, const char* szPath, Fn fnAct)
{
    BeneathWalk walk;
    if (int nErr = walk.Open(szRoot))
        return nErr;
    std::deque<std::string> names;
    SplitNames(szPath, names);
    std::string sLast;
    if (int nErr = walk.ToParent(names, sLast))
        return nErr;
    return fnAct(walk.Folder(), sLast.c_str());
}

}  // namespace

int FileOpenBeneath(const char* szRoot, const char* szPath, const FileOpenFlags& flags, int& fdOut)
{
    BeneathWalk walk;
    if (int nErr = walk.Open(szRoot))
        return nErr;
    std::deque<std::string> names;
    SplitNames(szPath, names);
    for (;;) {
        std::string sLast;
        if (int nErr = walk.ToParent(names, sLast))
            return nErr;
        int fd;
        do
            fd = openat(walk.Folder(), sLast.c_str(), OpenFlags(flags) | O_NOFOLLOW, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                close(fd);
                return EISDIR;
            }
            fdOut = fd;
            return 0;
        }
        // The last name is a link (a dangling one too, which a plain open would create the
        // target of): its target is walked the same way.
        if (errno != ELOOP)
            return errno;
        if (int nErr = walk.FollowLink(walk.Folder(), sLast.c_str(), names))
            return nErr == EINVAL ? ELOOP : nErr;
    }
}

int PathMakeFolderBeneath(const char* szRoot, const char* szPath)
{
    return ActBeneath(szRoot, szPath, [](int fd, const char* szName) {
        return mkdirat(fd, szName, 0777) == 0 ? 0 : errno;
    });
}

int PathRemoveFileBeneath(const char* szRoot, const char* szPath)
{
    return ActBeneath(szRoot, szPath, [](int fd, const char* szName) {
        return unlinkat(fd, szName, 0) == 0 ? 0 : errno;
    });
}

int PathRemoveFolderBeneath(const char* szRoot, const char* szPath)
{
    return ActBeneath(szRoot, szPath, [](int fd, const char* szName) {
        return unlinkat(fd, szName, AT_REMOVEDIR) == 0 ? 0 : errno;
    });
}

int PathRenameBeneath(const char* szRoot, const char* szFrom, const char* szTo)
{
    BeneathWalk from, to;
    if (int nErr = from.Open(szRoot))
        return nErr;
    if (int nErr = to.Open(szRoot))
        return nErr;
    std::deque<std::string> fromNames, toNames;
    SplitNames(szFrom, fromNames);
    SplitNames(szTo, toNames);
    std::string sFrom, sTo;
    if (int nErr = from.ToParent(fromNames, sFrom))
        return nErr;
    if (int nErr = to.ToParent(toNames, sTo))
        return nErr;
    if (renameat2(from.Folder(), sFrom.c_str(), to.Folder(), sTo.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (fstatat(to.Folder(), sTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameat(from.Folder(), sFrom.c_str(), to.Folder(), sTo.c_str()) == 0 ? 0 : errno;
}

FolderReader::~FolderReader()
{
    if (m_pDir)
        closedir(static_cast<DIR*>(m_pDir));
}

int FolderReader::Open(const char* szPath)
{
    if (m_pDir) {
        closedir(static_cast<DIR*>(m_pDir));
        m_pDir = nullptr;
    }
    DIR* pDir = opendir(szPath[0] ? szPath : ".");
    if (!pDir)
        return m_nError = errno;
    m_pDir = pDir;
    m_nError = 0;
    return 0;
}

bool FolderReader::NextName(const char*& szName)
{
    DIR* pDir = static_cast<DIR*>(m_pDir);
    if (!pDir)
        return false;
    for (;;) {
        errno = 0;
        struct dirent* pEntry = readdir(pDir);
        if (!pEntry) {
            m_nError = errno;
            return false;
        }
        szName = pEntry->d_name;
        if (strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0)
            return true;
    }
}

bool FolderReader::Next(const char*& szName, FileInfo& info)
{
    DIR* pDir = static_cast<DIR*>(m_pDir);
    const char* szEntry = nullptr;
    while (NextName(szEntry)) {
        struct stat st;
        if (fstatat(dirfd(pDir), szEntry, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished between readdir and the query
        if (S_ISLNK(st.st_mode)) {
            // A link to a file lists as that file; a link to a folder lists as a plain entry so
            // that walks over the listing never descend through it.
            struct stat target;
            if (fstatat(dirfd(pDir), szEntry, &target, 0) == 0 && !S_ISDIR(target.st_mode))
                st = target;
            else
                st.st_size = 0;
            FillInfo(st, info);
            info.bFolder = false;
        } else {
            FillInfo(st, info);
            FillBirthTime(dirfd(pDir), szEntry, AT_SYMLINK_NOFOLLOW, info);
        }
        szName = szEntry;
        return true;
    }
    return false;
}


int OpenLogFile(const char* szPath)
{
    return open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

uint32_t WriteLogFile(int hFile, const void* p, uint32_t uBytes)
{
    size_t uDone = 0;
    WriteFully(hFile, p, uBytes, -1, uDone);
    return static_cast<uint32_t>(uDone);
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
        if (uLen < uSuffix || strcmp(pEnt->d_name + uLen - uSuffix, szSuffix) != 0)
            continue;
        struct statx stx;
        if (statx(hDir, pEnt->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &stx) != 0)
            continue;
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
    return lstat(szPath, &st) == 0;
}

}  // namespace PLAT
