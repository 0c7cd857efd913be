// The running process's resource use, the flock instance lock and posix_spawn children.
#include "Platform/PlatformProcess.h"

#include "Platform/PlatformFile.h"
#include "Platform/PlatformSystem.h"

#include <algorithm>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

// Reports the process's own times and memory, holds a lock file that marks a running instance,
// starts child programs and lists the names of running processes. RunChild is the central path: it
// prepares the child's input and output, spawns it, collects its output through pipes and waits
// for its exit status. RunShellCommand is the shorter way, with the standard streams left shared.
// Both spawn with the same signal attributes and decode the status alike. Descriptors are opened
// close-on-exec, so that children inherit only what is handed to them.
extern char** environ;

namespace PLAT {
ProcessTimes GetProcessTimes()
{
    ProcessTimes t;
    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        // Counts in units of 100 ns: a second is 10000000 of them and a microsecond 10, so 2 s and
        // 500000 us give 25000000. The casts come first so that the products are formed in 64
        // bits.
        t.m_uUser = uint64_t(ru.ru_utime.tv_sec) * 10000000u + uint64_t(ru.ru_utime.tv_usec) * 10u;
        t.m_uKernel = uint64_t(ru.ru_stime.tv_sec) * 10000000u + uint64_t(ru.ru_stime.tv_usec) * 10u;
    }
    return t;
}

uint64_t GetProcessPrivateBytes()
{
    uint64_t uBytes = 0;
    FILE* pFile = fopen("/proc/self/status", "r");
    if (!pFile)
        return 0;
    char szLine[256];
    unsigned long long uKb = 0;
    while (fgets(szLine, sizeof(szLine), pFile)) {
        // The two lines are added up: anonymous memory in RAM plus what was swapped out. The
        // values are in KB, so 2048 and 512 give 2560 * 1024 = 2621440 bytes. The space in the
        // format also matches the tabs in the file.
        if (sscanf(szLine, "RssAnon: %llu", &uKb) == 1 || sscanf(szLine, "VmSwap: %llu", &uKb) == 1)
            uBytes += uint64_t(uKb) * 1024;
    }
    fclose(pFile);
    return uBytes;
}

// Returns the open descriptor, which is the lock itself and goes to ReleaseInstanceLock later; -1
// when another holder has the lock, -2 for any other failure.
int AcquireInstanceLock(const char* szName)
{
    std::string sPath = GetUserFolder(UserFolder::Runtime);
    // The data folder may not exist yet on a first start.
    for (size_t i = 1; i < sPath.size(); ++i) {
        // Makes each parent in turn, starting after the leading '/'. For "/a/b/" that is "/a",
        // then "/a/b"; the last folder is made only if the path ends in '/', which the appended
        // name below relies on too. Existing folders just make mkdir fail, and a real problem
        // shows up in the open that follows.
        if (sPath[i] == '/')
            mkdir(sPath.substr(0, i).c_str(), 0700);
    }
    sPath += szName;
    sPath += ".lock";
    // Without O_CLOEXEC a child would inherit the open file, and the lock would stay held for as
    // long as that child ran.
    int fd = open(sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        int nErr = errno;
        close(fd);
        return nErr == EWOULDBLOCK ? -1 : -2;
    }
    return fd;
}

void ReleaseInstanceLock(int nLock)
{
    if (nLock >= 0)
        close(nLock);  // closing the only descriptor drops the flock
}

namespace {

// Spawn attributes that start a child with SIGPIPE at its default: the process ignores it while
// it has a window, and an ignored signal would stay ignored in the programs it starts.
class DefaultSignalsAttr {
public:
    DefaultSignalsAttr()
    {
        posix_spawnattr_init(&m_attr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attr, &set);
        // The signal set has no effect unless this flag is set.
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGDEF);
    }
    ~DefaultSignalsAttr() { posix_spawnattr_destroy(&m_attr); }
    DefaultSignalsAttr(const DefaultSignalsAttr&) = delete;
    DefaultSignalsAttr& operator=(const DefaultSignalsAttr&) = delete;
    const posix_spawnattr_t* Get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// Returns false so that a failing step in RunChild can record its name and error and leave in one
// statement.
bool Fail(ChildResult& result, const char* szStep, int nErr)
{
    result.m_szFailedStep = szStep;
    result.m_nErrno = nErr;
    return false;
}

// Setting the descriptor to -1 makes a second call do nothing and marks the stream as finished for
// the loop in RunChild.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what the pipe holds now into sOut (up to uLimit bytes kept). False at end of file or on
// an error other than "nothing there yet".
bool DrainPipe(int fd, std::string& sOut, size_t uLimit)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            // Past the limit the data is still read and thrown away, since a full pipe would block
            // the child. With a limit of 100 and 80 bytes held, a read of 50 adds 20.
            if (sOut.size() < uLimit)
                sOut.append(buf, std::min(size_t(n), uLimit - sOut.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of file and gives false; an empty pipe that is still open gives
        // true. The descriptor must be non-blocking, or the loop would wait here.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// An unlinked temporary file holding sText, rewound, or -1 with errno set.
int OpenStdinFile(const std::string& sText)
{
    const char* szTmp = getenv("TMPDIR");
    std::string sFolder = szTmp && *szTmp ? szTmp : "/tmp";
    int fd = open(sFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without O_TMPFILE: a unique name, removed before anything can open it.
        std::string sTemplate = sFolder + "/tavinXXXXXX";
        // mkostemp writes the chosen name into the string's own buffer, which unlink then uses.
        fd = mkostemp(sTemplate.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        unlink(sTemplate.c_str());
    }
    size_t uDone = 0;
    if (int nErr = WriteFully(fd, sText.data(), sText.size(), -1, uDone)) {
        close(fd);
        errno = nErr;
        return -1;
    }
    // The child shares this descriptor's file position, which the write left at the end; without
    // the rewind it would read nothing.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        int nErr = errno;
        close(fd);
        errno = nErr;
        return -1;
    }
    return fd;
}

// Follows the shell's convention, so a child killed by signal 9 gives 137. -1 means neither a
// normal exit nor a signal.
int DecodeStatus(int nStatus)
{
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return -1;
}
}  // namespace

// Returns true once the child has run to its end, or has merely started when detached; the child's
// own failure shows only in m_nExitCode. On false, result names the step that failed and its errno
// value.
bool RunChild(const ChildRequest& req, ChildResult& result)
{
    result = ChildResult();
    int fdIn = -1;
    // With the whole input in a file, the parent never has to feed a pipe while it collects
    // output, so the two sides cannot block each other.
    if (req.m_pStdin) {
        fdIn = OpenStdinFile(*req.m_pStdin);
        if (fdIn < 0)
            return Fail(result, "stdin", errno);
    }
    // A detached child is not waited for, so nobody would read its pipes; the detach request wins
    // over capturing.
    const bool bCapture = req.m_bCapture && !req.m_bDetach;
    int pipeOut[2] = {-1, -1}, pipeErr[2] = {-1, -1};
    if (bCapture) {
        // The originals close when the child executes its program, while the copies made by dup2
        // stay open. Children started by other threads do not keep the write ends either, which
        // would hold back the end of file.
        if (pipe2(pipeOut, O_CLOEXEC) != 0) {
            int nErr = errno;
            CloseFd(fdIn);
            return Fail(result, "pipe", nErr);
        }
        if (pipe2(pipeErr, O_CLOEXEC) != 0) {
            int nErr = errno;
            CloseFd(pipeOut[0]);
            CloseFd(pipeOut[1]);
            CloseFd(fdIn);
            return Fail(result, "pipe", nErr);
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing and, unless captured, writes nowhere, so that it never mixes into
    // the engine's terminal.
    if (fdIn >= 0)
        posix_spawn_file_actions_adddup2(&actions, fdIn, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (bCapture) {
        posix_spawn_file_actions_adddup2(&actions, pipeOut[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeErr[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (req.m_szWorkDir && *req.m_szWorkDir)
        posix_spawn_file_actions_addchdir_np(&actions, req.m_szWorkDir);

    const char* argv[] = {"/bin/sh", "-c", req.m_szCommandLine ? req.m_szCommandLine : "", nullptr};
    pid_t pid = 0;
    const DefaultSignalsAttr attr;
    // An argument vector takes precedence over the command line and is searched for in PATH;
    // otherwise the shell runs the text, and a null text becomes an empty command.
    int nErr = req.m_ppArgv ? posix_spawnp(&pid, req.m_ppArgv[0], &actions, attr.Get(),
                                           const_cast<char**>(req.m_ppArgv), environ)
                            : posix_spawn(&pid, "/bin/sh", &actions, attr.Get(), const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends, otherwise the pipes would never report end of
    // file.
    CloseFd(pipeOut[1]);
    CloseFd(pipeErr[1]);
    CloseFd(fdIn);
    // posix_spawn returns the error number directly instead of setting errno.
    if (nErr != 0) {
        CloseFd(pipeOut[0]);
        CloseFd(pipeErr[0]);
        return Fail(result, "spawn", nErr);
    }
    // setpriority takes an absolute value, so the request is added to this process's own level: 5
    // here and m_nNice 10 give 15. It is applied after the spawn, so the child may run briefly at
    // the inherited level.
    if (req.m_nNice)
        setpriority(PRIO_PROCESS, pid, getpriority(PRIO_PROCESS, 0) + req.m_nNice);
    result.m_nPid = int(pid);
    if (req.m_bDetach) {
        // An ended child remains as a zombie until someone waits for it; this thread does so while
        // the caller goes on. It captures only the pid, by value, because req and result may be
        // gone by then.
        std::thread([pid] {
            int nIgnored = 0;
            while (waitpid(pid, &nIgnored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }

    int nStatus = 0;
    bool bExited = false;
    if (bCapture) {
        // DrainPipe reads until nothing is left, so a blocking pipe would hold it there and leave
        // the other one to fill up.
        fcntl(pipeOut[0], F_SETFL, O_NONBLOCK);
        fcntl(pipeErr[0], F_SETFL, O_NONBLOCK);
        int fds[2] = {pipeOut[0], pipeErr[0]};
        std::string* outs[2] = {&result.m_sOut, &result.m_sErr};
        while (fds[0] >= 0 || fds[1] >= 0) {
            pollfd pfd[2];
            nfds_t n = 0;
            // Leads from a position in pfd back to the stream. Once standard output is closed,
            // pfd[0] is standard error and map[0] is 1.
            int map[2];
            for (int i = 0; i < 2; ++i) {
                if (fds[i] >= 0) {
                    pfd[n] = {fds[i], POLLIN, 0};
                    map[n++] = i;
                }
            }
            // The time-out lets a child that has ended while a grandchild keeps a pipe open be
            // noticed; what the pipes hold then is still collected below.
            int nReady = poll(pfd, n, 100);
            if (nReady < 0 && errno != EINTR)
                break;
            for (nfds_t k = 0; k < n && nReady > 0; ++k) {
                // Any event leads to a read, a hang-up too: data still in the pipe is collected
                // first, and the end of file then closes the descriptor.
                if (pfd[k].revents && !DrainPipe(pfd[k].fd, *outs[map[k]], req.m_uCaptureLimit))
                    CloseFd(fds[map[k]]);
            }
            // Checked in every round without waiting. After the exit each open pipe is drained
            // once more and closed, which ends the loop even if a grandchild still holds a write
            // end.
            if (!bExited && waitpid(pid, &nStatus, WNOHANG) == pid) {
                bExited = true;
                for (int i = 0; i < 2; ++i) {
                    if (fds[i] >= 0)
                        DrainPipe(fds[i], *outs[i], req.m_uCaptureLimit);
                    CloseFd(fds[i]);
                }
            }
        }
    }
    // Reached with the child still running when nothing was captured, or when it closed its
    // outputs before it ended.
    while (!bExited) {
        pid_t r = waitpid(pid, &nStatus, 0);
        if (r == pid)
            bExited = true;
        else if (r < 0 && errno != EINTR)
            return Fail(result, "wait", errno);
    }
    result.m_nExitCode = DecodeStatus(nStatus);
    return true;
}

// Waits for the command and returns its decoded status, or -1 when it cannot be started or waited
// for. No file actions are passed, so the command reads and writes this process's own standard
// streams.
int RunShellCommand(const char* szCommand)
{
    const char* argv[] = {"/bin/sh", "-c", szCommand ? szCommand : "", nullptr};
    pid_t pid = 0;
    const DefaultSignalsAttr attr;
    if (posix_spawn(&pid, "/bin/sh", nullptr, attr.Get(), const_cast<char**>(argv), environ) != 0)
        return -1;
    int nStatus = 0;
    for (;;) {
        if (waitpid(pid, &nStatus, 0) == pid)
            return DecodeStatus(nStatus);
        if (errno != EINTR)
            return -1;
    }
}

bool EnumProcessNames(std::vector<std::string>& names)
{
    names.clear();
    DIR* pDir = opendir("/proc");
    if (!pDir)
        return false;
    std::vector<long> pids;
    while (dirent* pEntry = readdir(pDir)) {
        char* pEnd = nullptr;
        long nPid = strtol(pEntry->d_name, &pEnd, 10);
        // Only entries that are a positive number as a whole are processes: "self" has no digits
        // to convert, and text left after the digits is refused as well.
        if (pEnd != pEntry->d_name && *pEnd == 0 && nPid > 0)
            pids.push_back(nPid);
    }
    closedir(pDir);
    // Sorted as numbers, so the names come out in order of process id, with 9 before 10. A program
    // running twice is listed twice.
    std::sort(pids.begin(), pids.end());
    for (long nPid : pids) {
        char szPath[64];
        char szTarget[PATH_MAX];
        snprintf(szPath, sizeof(szPath), "/proc/%ld/exe", nPid);
        // readlink does not terminate its result, so one byte is held back for the zero. It fails
        // for kernel threads and for processes this user may not inspect; these fall through to
        // the comm file.
        ssize_t n = readlink(szPath, szTarget, sizeof(szTarget) - 1);
        if (n > 0) {
            szTarget[n] = 0;
            std::string sTarget = szTarget;
            // A replaced executable reads "<path> (deleted)".
            const std::string sDeleted = " (deleted)";
            // "/usr/bin/foo (deleted)" is cut to "/usr/bin/foo", and the last part, "foo", is what
            // gets listed.
            if (sTarget.size() > sDeleted.size() && sTarget.compare(sTarget.size() - sDeleted.size(), sDeleted.size(), sDeleted) == 0)
                sTarget.resize(sTarget.size() - sDeleted.size());
            size_t uSlash = sTarget.rfind('/');
            names.push_back(uSlash == std::string::npos ? sTarget : sTarget.substr(uSlash + 1));
            continue;
        }
        // The kernel shortens the name in comm to 15 characters for ordinary processes, so a name
        // from here can be shorter than the executable's.
        snprintf(szPath, sizeof(szPath), "/proc/%ld/comm", nPid);
        int fd = open(szPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // the process ended meanwhile
        ssize_t nRead = read(fd, szTarget, sizeof(szTarget) - 1);
        close(fd);
        if (nRead <= 0)
            continue;
        szTarget[nRead] = 0;
        std::string sName = szTarget;
        while (!sName.empty() && sName.back() == '\n')
            sName.pop_back();
        names.push_back(sName);
    }
    return true;
}

// The file is created empty and left in place, which keeps the name taken until the caller removes
// it. sPath is set only on success and nErr only on failure.
bool MakeTempFile(const char* szFolder, const char* szPrefix, std::string& sPath, int& nErr)
{
    std::string sTemplate = std::string(szFolder) + "/" + szPrefix + "XXXXXX";
    int fd = mkostemp(sTemplate.data(), O_CLOEXEC);
    if (fd < 0) {
        nErr = errno;
        return false;
    }
    close(fd);
    sPath = sTemplate;
    return true;
}

// Tells an unset variable (false, sValue untouched) from one set to an empty text (true). The
// value is copied because later changes to the environment can invalidate getenv's pointer.
bool GetEnvVar(const char* szName, std::string& sValue)
{
    const char* sz = getenv(szName);
    if (!sz)
        return false;
    sValue = sz;
    return true;
}
}  // namespace PLAT
