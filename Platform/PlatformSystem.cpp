// Processor, memory, system, account, network-interface and folder queries over /proc, uname, statvfs, getifaddrs, the password base and the environment.
#include "Platform/PlatformSystem.h"

#include <errno.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace PLAT {
namespace {
// The value after "key<spaces>:" on a line of a /proc text, or null.
const char* ProcValue(const char* szLine, const char* szKey)
{
    // The key has to fill the whole name: after the prefix only blanks may come before the colon.
    // Key "model" against "model name : X" matches the first five characters, then stops at the
    // "n" and gives null. The result points into szLine, so it holds only until the caller reads
    // the next line into that buffer.
    size_t uLen = strlen(szKey);
    if (strncmp(szLine, szKey, uLen) != 0)
        return nullptr;
    const char* p = szLine + uLen;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != ':')
        return nullptr;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

std::string TrimLine(const char* p)
{
    std::string s(p);
    // fgets leaves the newline on the line, so it is cut here along with trailing spaces.
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}
}  // namespace

bool GetRandomBytes(void* pBuffer, size_t uCount)
{
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    while (uCount > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop advances by what came and asks
        // for the rest.
        ssize_t nGot = getrandom(p, uCount, 0);
        if (nGot < 0) {
            // A signal arrived before any byte was delivered: p and uCount are unchanged, so the
            // same request is repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += nGot;
        uCount -= size_t(nGot);
    }
    return true;
}

uint32_t GetProcessorCount()
{
    cpu_set_t set;
    // The affinity mask counts only the processors this process may use, so a process pinned to 2
    // of 16 gets 2. The call fails when the kernel's mask is larger than cpu_set_t; the online
    // count then serves.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return uint32_t(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1u;
}

CpuIdentity ReadCpuIdentity()
{
    CpuIdentity id;
    FILE* pFile = fopen("/proc/cpuinfo", "r");
    if (!pFile)
        return id;
    char szLine[1024];
    while (fgets(szLine, sizeof(szLine), pFile)) {
        // Only the first processor's block: it ends at the first empty line.
        if (szLine[0] == '\n')
            break;
        // The texts are copied out because the next fgets overwrites szLine. For the clock,
        // strtoul stops at the decimal point: "2899.998" gives 2899.
        if (const char* p = ProcValue(szLine, "vendor_id"))
            id.m_sVendor = TrimLine(p);
        else if (const char* p = ProcValue(szLine, "model name"))
            id.m_sName = TrimLine(p);
        else if (const char* p = ProcValue(szLine, "cpu MHz"))
            id.m_uMHz = uint32_t(strtoul(p, nullptr, 10));
    }
    fclose(pFile);
    return id;
}

MemoryStatus GetMemoryStatus()
{
    MemoryStatus st;
    uint64_t uCommitLimit = 0, uCommitted = 0;
    if (FILE* pFile = fopen("/proc/meminfo", "r")) {
        char szLine[256];
        while (fgets(szLine, sizeof(szLine), pFile)) {
            // /proc/meminfo gives kB.
            if (const char* p = ProcValue(szLine, "MemTotal"))
                st.m_uTotalPhys = strtoull(p, nullptr, 10) * 1024;
            else if (const char* p = ProcValue(szLine, "MemAvailable"))
                st.m_uAvailPhys = strtoull(p, nullptr, 10) * 1024;
            else if (const char* p = ProcValue(szLine, "CommitLimit"))
                uCommitLimit = strtoull(p, nullptr, 10) * 1024;
            else if (const char* p = ProcValue(szLine, "Committed_AS"))
                uCommitted = strtoull(p, nullptr, 10) * 1024;
        }
        fclose(pFile);
    }
    // With overcommit the kernel can have promised more than the limit; the unsigned difference
    // would then wrap to a huge figure, so it is held at 0.
    st.m_uAvailCommit = uCommitLimit > uCommitted ? uCommitLimit - uCommitted : 0;
    // The test avoids dividing by zero when MemTotal was not read. Multiplying by 100 first keeps
    // the fraction: 16000 total with 4000 available gives 12000 * 100 / 16000 = 75.
    if (st.m_uTotalPhys)
        st.m_uLoadPercent = uint32_t((st.m_uTotalPhys - st.m_uAvailPhys) * 100 / st.m_uTotalPhys);
    // The user half of the x86-64 address space is 128 TB; what the process has not mapped
    // is what it could still reserve.
    uint64_t uVmSize = 0;
    if (FILE* pFile = fopen("/proc/self/statm", "r")) {
        unsigned long long uPages = 0;
        // The first field of statm is the whole mapped size in pages: 2560 pages of 4096 bytes are
        // 10 MB.
        if (fscanf(pFile, "%llu", &uPages) == 1)
            uVmSize = uint64_t(uPages) * uint64_t(sysconf(_SC_PAGESIZE));
        fclose(pFile);
    }
    const uint64_t uUserSpace = uint64_t(1) << 47;
    st.m_uAvailVirtual = uVmSize < uUserSpace ? uUserSpace - uVmSize : 0;
    return st;
}

bool IsUserAdmin()
{
    return geteuid() == 0;
}

bool HasNetworkConnection()
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return false;
    bool bFound = false;
    // The list holds an entry per interface and address, and ifa_addr can be null, so it is tested
    // before its family is read. The family test passes over link-layer entries, which carry no IP
    // address.
    for (ifaddrs* p = pList; p && !bFound; p = p->ifa_next)
        bFound = p->ifa_addr && (p->ifa_flags & IFF_UP) && !(p->ifa_flags & IFF_LOOPBACK) &&
                 (p->ifa_addr->sa_family == AF_INET || p->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(pList);
    return bFound;
}

bool GetUserName(std::string& sName)
{
    char szBuf[4096];
    passwd pw;
    passwd* pResult = nullptr;
    // An unknown user id is reported as success with a null pResult, so both are checked. The name
    // lies in szBuf and is copied before that goes; on failure sName stays untouched.
    if (getpwuid_r(geteuid(), &pw, szBuf, sizeof(szBuf), &pResult) != 0 || !pResult ||
        !pResult->pw_name || !*pResult->pw_name)
        return false;
    sName = pResult->pw_name;
    return true;
}

std::string GetComputerName()
{
    char sz[256] = {};
    // A name longer than the buffer may come back cut and unterminated: that counts as failure.
    if (gethostname(sz, sizeof(sz)) != 0 || sz[sizeof(sz) - 1] != 0)
        return "";
    return sz;
}

std::string GetExecutablePath()
{
    char sz[PATH_MAX];
    // readlink writes no terminator; one byte is held back for the zero set below.
    ssize_t n = readlink("/proc/self/exe", sz, sizeof(sz) - 1);
    if (n <= 0)
        return "";
    sz[n] = 0;
    return sz;
}

std::string GetCurrentFolder()
{
    char sz[PATH_MAX];
    return getcwd(sz, sizeof(sz)) ? sz : "";
}

OsInfo GetOsInfo()
{
    OsInfo info;
    utsname uts;
    if (uname(&uts) == 0) {
        info.m_sName = uts.sysname;
        // A release such as "6.8.0-45-generic" gives 6, 8 and 0; parsing stops at the dash.
        // Numbers that are absent keep their initial 0.
        sscanf(uts.release, "%d.%d.%d", &info.m_nMajor, &info.m_nMinor, &info.m_nBuild);
        info.m_sVersion = uts.version;
    }
    return info;
}

uint64_t GetDiskFreeBytes(const char* szPath)
{
    struct statvfs st;
    if (statvfs(szPath, &st) != 0)
        return 0;
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize. It is
    // widened first so that the product is formed in 64 bits.
    return uint64_t(st.f_bavail) * st.f_frsize;
}

std::string GetUserFolder(UserFolder eFolder)
{
    const char* szVar = nullptr;
    // Stays null for Runtime and Temp, which makes the chain below skip $HOME for them.
    const char* szUnderHome = nullptr;
    switch (eFolder) {
    case UserFolder::Config: szVar = "XDG_CONFIG_HOME"; szUnderHome = "/.config"; break;
    case UserFolder::Data: szVar = "XDG_DATA_HOME"; szUnderHome = "/.local/share"; break;
    case UserFolder::Documents: szVar = "XDG_DOCUMENTS_DIR"; szUnderHome = "/Documents"; break;
    case UserFolder::Runtime: szVar = "XDG_RUNTIME_DIR"; break;
    case UserFolder::Temp: szVar = "TMPDIR"; break;
    }
    std::string s;
    // TEMP first: scripts and tools written for Windows set it to redirect temporary files.
    if (const char* sz = getenv("TEMP"); eFolder == UserFolder::Temp && sz && *sz)
        s = sz;
    else if (const char* sz = getenv(szVar); sz && *sz)
        s = sz;
    else if (eFolder == UserFolder::Runtime)
        return GetUserFolder(UserFolder::Data);
    else if (const char* szHome = getenv("HOME"); szUnderHome && szHome && *szHome)
        s = std::string(szHome) + szUnderHome;
    else
        s = "/tmp";
    // Each branch above assigns a non-empty text, which back() requires. "/home/u" with "/.config"
    // becomes "/home/u/.config/", while a variable that already ends in a slash gets no second
    // one.
    if (s.back() != '/')
        s += '/';
    return s;
}
}  // namespace PLAT
