// Machine and system facts from /proc, uname and statvfs.
#include "Platform/SysInfo.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace PLAT {

std::string GetExecutablePath()
{
    char sz[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero stored at sz[n].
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

std::string GetCurrentThreadName()
{
    // Starts empty so that a failed name lookup returns "" rather than stack garbage.
    char sz[64] = "";
    pthread_getname_np(pthread_self(), sz, sizeof(sz));
    return sz;
}

namespace {
// Value of "key<spaces>: value" lines (cpuinfo) or "Key: value kB" lines (meminfo).
bool FindProcValue(const char* szFile, const char* szKey, std::string& sValue)
{
    FILE* f = fopen(szFile, "r");
    if (!f)
        return false;
    char szLine[512];
    size_t uKey = strlen(szKey);
    bool bFound = false;
    while (fgets(szLine, sizeof(szLine), f)) {
        if (strncmp(szLine, szKey, uKey) != 0)
            continue;
        const char* p = szLine + uKey;
        while (*p == ' ' || *p == '\t')
            ++p;
        // The prefix match alone would accept longer keys: "model" also starts the "model name"
        // line, but there an 'n' follows the blanks instead of a colon, so the line is skipped.
        if (*p != ':')
            continue;
        ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        sValue = p;
        while (!sValue.empty() && (sValue.back() == '\n' || sValue.back() == '\r'))
            sValue.pop_back();
        // The first match wins; cpuinfo repeats its keys for each processor.
        bFound = true;
        break;
    }
    fclose(f);
    return bFound;
}

uint64_t MemInfoBytes(const char* szKey)
{
    std::string s;
    // strtoull stops at the blank before "kB", so "2048 kB" gives 2048 * 1024 = 2097152 bytes. A
    // missing key gives 0.
    return FindProcValue("/proc/meminfo", szKey, s) ? strtoull(s.c_str(), nullptr, 10) * 1024 : 0;
}

// A variable that is unset or empty falls back to HOME plus szDefault. The result always ends in a
// slash, so callers can append a file name directly.
std::string XdgFolder(const char* szVar, const char* szDefault)
{
    const char* sz = getenv(szVar);
    std::string s;
    if (sz && *sz) {
        s = sz;
    } else {
        const char* szHome = getenv("HOME");
        s = std::string(szHome ? szHome : "") + szDefault;
    }
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}
}  // namespace

SystemInfo GetSystemInfo()
{
    SystemInfo info;
    if (!FindProcValue("/proc/cpuinfo", "model name", info.m_sCpu))
        info.m_sCpu = "unknown";
    long nCpus = sysconf(_SC_NPROCESSORS_ONLN);
    info.m_uCpuCount = nCpus > 0 ? uint32_t(nCpus) : 1;
    info.m_uPhysBytes = MemInfoBytes("MemTotal");
    uint64_t uAvail = MemInfoBytes("MemAvailable");
    // Guards against dividing by zero and against unsigned wrap-around. With 16000 bytes in total
    // and 4000 available, the load is 12000 * 100 / 16000 = 75 percent.
    if (info.m_uPhysBytes && uAvail <= info.m_uPhysBytes)
        info.m_uMemoryLoad = uint32_t((info.m_uPhysBytes - uAvail) * 100 / info.m_uPhysBytes);
    utsname uts;
    if (uname(&uts) == 0) {
        info.m_sOsName = uts.sysname;
        // Parsing stops at the first mismatch: "6.8.0-45-generic" yields 6, 8 and 0.
        sscanf(uts.release, "%d.%d.%d", &info.m_nMajor, &info.m_nMinor, &info.m_nBuild);
        info.m_sOsVersion = uts.version;
    }
    return info;
}

uint64_t GetDiskFreeBytes(const char* szPath)
{
    struct statvfs st;
    if (statvfs(szPath, &st) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; the cast makes
    // the product 64-bit.
    return uint64_t(st.f_bavail) * st.f_frsize;
}

std::string GetDocumentsFolder()
{
    return XdgFolder("XDG_DOCUMENTS_DIR", "/Documents");
}

std::string GetAppDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

}  // namespace PLAT
