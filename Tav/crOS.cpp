// Operating-system helpers: the time base, instance lock, command line, paths, CPU figures and texts.
#include "Tav/crOS.h"

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSystem.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Tav/crAlloc.h"
#include "Tav/crDebug.h"
#include "Tav/crHash.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace TAV {

namespace {
// Answers time, command-line, path, processor and text queries, largely from file-level state
// filled by an earlier call. InitTimer stores the tick unit and start tick that the time functions
// work from. SplitCommandLine builds the word table the lookups read, and FreeCommandLine tears it
// down. Paths are computed on first request and kept. CPU usage is measured between successive
// samples, the first taken during static construction. The setters for application texts and the
// message hook share g_TextLock.
uint64_t g_uTickUnit = 0;
uint32_t g_uStartTick = 0;
int g_nInstanceLock = -1;
bool g_bInstanceLockHeld = false;

char* g_pCommandLine = nullptr;    // the copy, spaces turned into terminators
char* g_pWholeLine = nullptr;      // the copy as given
char** g_ppWords = nullptr;
int g_nWordCount = 0;

std::mutex g_TextLock;
std::string g_sAppName, g_sLanguage, g_sAppText2, g_sAppText3;
MessageBoxHook g_pMessageBoxHook = nullptr;
}  // namespace

void InitTimer()
{
    g_uTickUnit = PLAT::GetCounterFrequency() / 10;
    g_uStartTick = PLAT::GetTickCount();
}

uint64_t GetTickUnit()
{
    return g_uTickUnit;
}

uint64_t TicksToUnits(uint64_t uCounter, uint32_t uUnits)
{
    const uint64_t T = g_uTickUnit;
    if (!T)
        return 0;
    // C = H * 2^32 + L; each partial product stays below 2^64 while T < 2^32.
    const uint64_t H = uCounter >> 32, L = uCounter & 0xFFFFFFFFu;
    // With a 10 MHz counter T is 1,000,000, so 25,000,000 counts and uUnits 100 give 2,500: 2.5
    // seconds in milliseconds. H is 0 there, and uLU / T supplies the whole result.
    const uint64_t uHU = H * uUnits, uLU = L * uUnits;
    const uint64_t uMid = (uHU % T) << 32;
    uint64_t uResult = ((uHU / T) << 32) + uMid / T + uLU / T;
    // The parts' remainders together may make one more unit.
    if (uMid % T + uLU % T >= T)
        ++uResult;
    return uResult;
}

uint64_t GetTime(uint32_t uUnitsPerSecond)
{
    // The tick unit is already a tenth of the counter's frequency, so the rate is divided by 10 to
    // match: 1000 becomes 100. A rate that is not a multiple of 10 loses its remainder.
    if (g_uTickUnit)
        return TicksToUnits(PLAT::GetCounter(), uUnitsPerSecond / 10);
    return uint64_t(PLAT::GetTickCount()) * uUnitsPerSecond / 1000;
}

uint32_t GetMsSinceStart()
{
    // Unsigned subtraction stays right across a wrap of the tick count: start 0xFFFFFFF0 and
    // current 0x10 give 32.
    return PLAT::GetTickCount() - g_uStartTick;
}

bool CreateSingleInstanceMutex(const char* szName)
{
    // An earlier lock is released first; otherwise its handle would be overwritten and could no
    // longer be released.
    CloseSingleInstanceMutex();
    int nLock = PLAT::AcquireInstanceLock(szName);
    if (nLock == -1)
        return false;
    g_nInstanceLock = nLock;
    g_bInstanceLockHeld = true;
    return true;
}

void CloseSingleInstanceMutex()
{
    if (g_bInstanceLockHeld)
        PLAT::ReleaseInstanceLock(g_nInstanceLock);
    g_nInstanceLock = -1;
    g_bInstanceLockHeld = false;
}

void SetThreadName(const char* szName)
{
    PLAT::SetCurrentThreadName(szName);
}

void SplitCommandLine(const char* szCommandLine)
{
    // The old copies are freed before the new text is read, so szCommandLine must not point into a
    // line or word returned by this unit.
    FreeCommandLine();
    if (!szCommandLine)
        szCommandLine = "";
    size_t uLen = strlen(szCommandLine);
    g_pWholeLine = static_cast<char*>(MemAlloc(uLen + 1));
    g_pCommandLine = static_cast<char*>(MemAlloc(uLen + 1));
    if (!g_pWholeLine || !g_pCommandLine) {
        FreeCommandLine();
        return;
    }
    memcpy(g_pWholeLine, szCommandLine, uLen + 1);
    memcpy(g_pCommandLine, szCommandLine, uLen + 1);
    int nCount = 0;
    for (size_t i = 0; i < uLen; ++i) {
        if (g_pCommandLine[i] != ' ' && (i == 0 || g_pCommandLine[i - 1] == ' '))
            ++nCount;
    }
    // A line without words still asks for one entry, so the size is never zero.
    g_ppWords = static_cast<char**>(MemAlloc(sizeof(char*) * (nCount ? nCount : 1)));
    if (!g_ppWords) {
        FreeCommandLine();
        return;
    }
    int nWord = 0;
    // Spaces to the left are terminators by now, so a word starts after a 0, where the counting
    // pass looked for a space. "a  -luamem" yields two words, at offsets 0 and 3.
    for (size_t i = 0; i < uLen; ++i) {
        if (g_pCommandLine[i] == ' ')
            g_pCommandLine[i] = 0;
        else if (i == 0 || g_pCommandLine[i - 1] == 0)
            g_ppWords[nWord++] = g_pCommandLine + i;
    }
    g_nWordCount = nCount;
}

int FindLuaMemArg()
{
    static const char s_szOption[] = "-luamem";
    for (int i = 0; i < g_nWordCount; ++i) {
        const char* p = g_ppWords[i];
        size_t k = 0;
        // "-lua" stops at its terminator with k = 4, while "-luamem2" reaches k = 7 with text
        // left; the check below rejects both.
        while (k < sizeof(s_szOption) - 1 && p[k] &&
               std::tolower(static_cast<unsigned char>(p[k])) == s_szOption[k])
            ++k;
        if (k == sizeof(s_szOption) - 1 && !p[k])
            return i;
    }
    return -1;
}

const char* GetCommandLineWord(int nIndex)
{
    return nIndex >= 0 && nIndex < g_nWordCount ? g_ppWords[nIndex] : nullptr;
}

int GetCommandLineWordCount()
{
    return g_nWordCount;
}

const char* GetCommandLine()
{
    return g_pWholeLine ? g_pWholeLine : "";
}

void FreeCommandLine()
{
    // This also runs on half-built splits, so some of these pointers may be null.
    MemFree(g_ppWords);
    MemFree(g_pCommandLine);
    MemFree(g_pWholeLine);
    g_ppWords = nullptr;
    g_pCommandLine = nullptr;
    g_pWholeLine = nullptr;
    g_nWordCount = 0;
}

uint32_t ConvertBackslashes(char* szText)
{
    char* pOut = szText;
    for (const char* p = szText; *p; ++p) {
        // Pairs are tested first, so three backslashes give an unchanged pair and one "/". Each
        // step writes as many characters as it reads, so pOut never overtakes p and the length
        // does not change.
        if (p[0] == '\\' && p[1] == '\\') {
            *pOut++ = '\\';
            *pOut++ = '\\';
            ++p;
        } else {
            *pOut++ = *p == '\\' ? '/' : *p;
        }
    }
    *pOut = 0;
    return uint32_t(pOut - szText);
}

namespace {
// One cached path: computed once under the lock, then returned as is.
struct CachedPath {
    // Concurrent first callers wait until the text is written; it does not change afterwards, so
    // returned pointers stay valid.
    std::once_flag m_once;
    char m_szText[1024];
};

void StorePath(CachedPath& cache, bool bOk, const std::string& sPath, const char* szError,
               bool bTrailingSlash)
{
    // The 2 covers an added slash and the terminator, so paths up to 1022 characters fit. A longer
    // one is replaced by the error text, not cut short.
    if (!bOk || sPath.size() + 2 > sizeof(cache.m_szText)) {
        snprintf(cache.m_szText, sizeof(cache.m_szText), "%s", szError);
        return;
    }
    snprintf(cache.m_szText, sizeof(cache.m_szText), "%s", sPath.c_str());
    uint32_t uLen = ConvertBackslashes(cache.m_szText);
    if (bTrailingSlash && (uLen == 0 || cache.m_szText[uLen - 1] != '/')) {
        cache.m_szText[uLen] = '/';
        cache.m_szText[uLen + 1] = 0;
    }
}

CachedPath g_ExecName, g_CurrentDir, g_ExecDir;
}  // namespace

const char* GetExecName()
{
    std::call_once(g_ExecName.m_once, [] {
        std::string sPath = PLAT::GetExecutablePath();
        bool bOk = !sPath.empty();
        StorePath(g_ExecName, bOk, sPath, "Couldn't get Exec filename", false);
    });
    return g_ExecName.m_szText;
}

const char* GetCurrentDir()
{
    std::call_once(g_CurrentDir.m_once, [] {
        std::string sPath = PLAT::GetCurrentFolder();
        bool bOk = !sPath.empty();
        StorePath(g_CurrentDir, bOk, sPath, "Couldn't get Current Working Directory", false);
    });
    return g_CurrentDir.m_szText;
}

const char* GetExecDir()
{
    std::call_once(g_ExecDir.m_once, [] {
        std::string sPath = PLAT::GetExecutablePath();
        bool bOk = !sPath.empty();
        // Resizing to uSlash + 1 keeps the slash: "/opt/game/app" becomes "/opt/game/".
        size_t uSlash = sPath.rfind('/');
        bOk = bOk && uSlash != std::string::npos;
        if (bOk)
            sPath.resize(uSlash + 1);
        StorePath(g_ExecDir, bOk, sPath, "Couldn't get Exec Directory", true);
    });
    return g_ExecDir.m_szText;
}

void GetCpuInfo(CpuInfo& info)
{
    PLAT::CpuIdentity id = PLAT::ReadCpuIdentity();
    snprintf(info.m_szVendor, sizeof(info.m_szVendor), "%s", id.m_sVendor.c_str());
    snprintf(info.m_szName, sizeof(info.m_szName), "%s", id.m_sName.c_str());
    info.m_uMHz = id.m_uMHz;
}

const char* GetCpuDescription(const CpuInfo& info, char* szOut, uint32_t uSize)
{
    if (!uSize)
        return szOut;
    // A known name wins; the vendor table is only consulted when the name is empty.
    if (info.m_szName[0]) {
        snprintf(szOut, uSize, "%s", info.m_szName);
        return szOut;
    }
    const char* szVendor = "Unknown processor";
    const char* szModel = "";
    static const struct {
        const char* m_szId;
        const char* m_szName;
    } s_vendors[] = {{"AuthenticAMD", "AMD"}, {"CyrixInstead", "Cyrix"}, {"GenuineIntel", "Intel"}};
    for (const auto& v : s_vendors) {
        if (strcmp(info.m_szVendor, v.m_szId) == 0) {
            szVendor = v.m_szName;
            szModel = "unknown family and model";
        }
    }
    snprintf(szOut, uSize, "%s %s", szVendor, szModel);
    return szOut;
}

uint32_t GetProcessorCount()
{
    return PLAT::GetProcessorCount();
}

namespace {
struct CpuUsageSampler {
    std::mutex m_lock;
    uint32_t m_uProcessors = 1;
    uint64_t m_uWall = 0, m_uKernel = 0, m_uUser = 0;
    int m_nLast = 0;
};
CpuUsageSampler& GetSampler()
{
    // A function-local static is built on first use, so InitCpuUsage can rely on it during static
    // construction.
    static CpuUsageSampler s_sampler;
    return s_sampler;
}
// The reference is taken at static construction, as early as the process can.
const bool g_bCpuUsageInit = (InitCpuUsage(), true);
}  // namespace

void InitCpuUsage()
{
    CpuUsageSampler& s = GetSampler();
    std::lock_guard<std::mutex> guard(s.m_lock);
    s.m_uProcessors = PLAT::GetProcessorCount();
    s.m_uWall = PLAT::GetSystemTime100ns();
    PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    s.m_uKernel = t.m_uKernel;
    s.m_uUser = t.m_uUser;
    s.m_nLast = 0;
}

int GetProcessCpuUsage()
{
    CpuUsageSampler& s = GetSampler();
    std::lock_guard<std::mutex> guard(s.m_lock);
    uint64_t uWall = PLAT::GetSystemTime100ns();
    // Without this, a second call within one clock step would fall into the else branch and report
    // 0.
    if (uWall == s.m_uWall)
        return s.m_nLast;
    PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    // The wall clock may step back (time adjustments): such a sample gives 0.
    if (uWall > s.m_uWall) {
        uint64_t uUsed = (t.m_uUser - s.m_uUser) + (t.m_uKernel - s.m_uKernel);
        // Process and wall times must share one unit, as only their ratio counts. Using 20,000,000
        // over a wall span of 10,000,000 on 4 processors gives 2 / 4 * 100 = 50.
        s.m_nLast = int(double(uUsed) / double(uWall - s.m_uWall) / s.m_uProcessors * 100.0);
    } else {
        s.m_nLast = 0;
    }
    // The reference moves after a backward step too, so the next sample is measured from the
    // adjusted clock.
    s.m_uWall = uWall;
    s.m_uUser = t.m_uUser;
    s.m_uKernel = t.m_uKernel;
    return s.m_nLast;
}

namespace {
// CRC-32 (the reflected 0xEDB88320 polynomial), the checksum the executable is identified by.
uint32_t Crc32Update(uint32_t uCrc, const unsigned char* p, size_t n)
{
    static uint32_t s_table[256];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            s_table[i] = c;
        }
    });
    // The running value is neither preset nor inverted here, which lets a file be fed in chunks;
    // the caller starts with all ones and inverts once at the end.
    for (size_t i = 0; i < n; ++i)
        uCrc = s_table[(uCrc ^ p[i]) & 0xFF] ^ (uCrc >> 8);
    return uCrc;
}
}  // namespace

void ExeChecksumAndTimestamp(uint32_t& uChecksum, uint32_t& uTimestamp)
{
    uChecksum = 0;
    uTimestamp = 0;
    // This is set before the file is touched, so the time stamp stands even when the checksum
    // stays 0.
    uTimestamp = Debug::GetLinkTimeStamp();
    std::string sPath = PLAT::GetExecutablePath();
    if (sPath.empty())
        return;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return;
    uint32_t uCrc = 0xFFFFFFFFu;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
        uCrc = Crc32Update(uCrc, buf, n);
    bool bError = ferror(pFile) != 0;
    fclose(pFile);
    uChecksum = bError ? 0 : ~uCrc;
}

void SystemMessageBox(const char* szCaption, const char* szFormat, ...)
{
    char szText[8192];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    MessageBoxHook pHook;
    {
        std::lock_guard<std::mutex> guard(g_TextLock);
        // The hook is copied under the lock and called after its release, so it may itself call
        // SetMessageBoxHook or SetAppName without deadlock.
        pHook = g_pMessageBoxHook;
    }
    if (pHook)
        pHook(szCaption ? szCaption : "", szText);
    else
        fprintf(stderr, "%s: %s\n", szCaption ? szCaption : "", szText);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook pHook)
{
    std::lock_guard<std::mutex> guard(g_TextLock);
    MessageBoxHook pOld = g_pMessageBoxHook;
    g_pMessageBoxHook = pHook;
    return pOld;
}

void SetAppName(const char* szName)
{
    std::lock_guard<std::mutex> guard(g_TextLock);
    g_sAppName = szName ? szName : "";
    g_sLanguage.clear();
    g_sAppText3.clear();
}

const char* GetAppName()
{
    return g_sAppName.c_str();
}

void SetLanguage(const char* szLanguage)
{
    std::lock_guard<std::mutex> guard(g_TextLock);
    // An equal text leaves the string untouched, so a pointer from GetLanguage stays valid.
    if (g_sLanguage != (szLanguage ? szLanguage : ""))
        g_sLanguage = szLanguage ? szLanguage : "";
}

const char* GetLanguage()
{
    return g_sLanguage.c_str();
}

void SetAppText(int nIndex, const char* szText)
{
    std::lock_guard<std::mutex> guard(g_TextLock);
    (nIndex == 2 ? g_sAppText2 : g_sAppText3) = szText ? szText : "";
}

const char* GetAppText(int nIndex)
{
    return nIndex == 2 ? g_sAppText2.c_str() : g_sAppText3.c_str();
}

uint32_t HashString(const char* szText)
{
    return szText ? HashXX32(szText) : 0;
}

bool StrLess(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Bytes from 0x80 up are negative and sort before ASCII and even before the terminator:
        // 0xE9 is -23, so "a" followed by 0xE9 comes before plain "a".
        signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb)
            return ca < cb;
        if (!ca)
            return false;
    }
}

}  // namespace TAV
