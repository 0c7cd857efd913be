// The command-line split and the cached executable and working-folder paths.
#include "Tav/Core/crCommandLine.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Platform/PlatformSystem.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"

namespace TAV {

namespace {
// Splits the command line into words and caches the executable and working-folder paths as C
// strings. SplitCommandLine keeps two copies of the line, one whole and one cut at the spaces,
// plus a table of pointers into the cut copy. The lookups read these globals without a lock, and
// their pointers last until the next split or FreeCommandLine. The path getters each fill a static
// CachedPath once through StorePath, so their results stay valid from then on.
char* g_pCommandLine = nullptr;    // the copy, spaces turned into terminators
char* g_pWholeLine = nullptr;      // the copy as given
char** g_ppWords = nullptr;
int g_nWordCount = 0;
}  // namespace

void SplitCommandLine(const char* szCommandLine)
{
    // The old copies go first, so the argument must not point into them, for example at the result
    // of GetCommandLine.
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
        // A word starts at a non-space that is first in the line or follows a space, so "a  -b"
        // counts 2 and repeated spaces add no empty words.
        if (g_pCommandLine[i] != ' ' && (i == 0 || g_pCommandLine[i - 1] == ' '))
            ++nCount;
    }
    // An empty line still asks for one slot, so a null result can only mean failure.
    g_ppWords = static_cast<char**>(MemAlloc(sizeof(char*) * (nCount ? nCount : 1)));
    if (!g_ppWords) {
        FreeCommandLine();
        return;
    }
    int nWord = 0;
    for (size_t i = 0; i < uLen; ++i) {
        // Spaces before i are already zero here, hence the test for 0 instead of ' ' below. This
        // pass must find the same words as the count above, which sized the table.
        if (g_pCommandLine[i] == ' ')
            g_pCommandLine[i] = 0;
        else if (i == 0 || g_pCommandLine[i - 1] == 0)
            g_ppWords[nWord++] = g_pCommandLine + i;
    }
    // Set last, so every early return leaves a count of 0 and the lookups find no words.
    g_nWordCount = nCount;
}

int FindLuaMemArg()
{
    static const char s_szOption[] = "-luamem";
    for (int i = 0; i < g_nWordCount; ++i)
        if (EqualNoCaseAscii(g_ppWords[i], s_szOption))
            return i;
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
        // The text \\srv\dir becomes \\srv/dir. Output never gets ahead of input, which is what
        // allows the conversion in place.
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
    std::once_flag m_once;
    char m_szText[1024];
};

void StorePath(CachedPath& cache, bool bOk, const std::string& sPath, const char* szError,
               bool bTrailingSlash)
{
    // The 2 spare bytes hold an added "/" and the terminator, so the longest path accepted is 1022
    // characters. The error text gets no trailing slash.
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
        size_t uSlash = sPath.rfind('/');
        // A path without any slash has no folder part and counts as a failure.
        bOk = bOk && uSlash != std::string::npos;
        if (bOk)
            sPath.resize(uSlash + 1);
        StorePath(g_ExecDir, bOk, sPath, "Couldn't get Exec Directory", true);
    });
    return g_ExecDir.m_szText;
}

}  // namespace TAV
