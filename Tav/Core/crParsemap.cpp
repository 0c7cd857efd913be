// Function names for code addresses, read from the executable's linker map file.
#include "Tav/Core/crParsemap.h"

#include "Platform/PlatformSignals.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace TAV {
namespace Debug {

namespace {
// The table exists only while a crash report is written; it is never shared between threads.
MapSymbol** g_ppSymbols = nullptr;
// Entries in use; the pointers from here up to the capacity are not initialised and must not be
// read or freed.
uint32_t g_uSymbolCount = 0;
uint32_t g_uSymbolCapacity = 0;

constexpr uint32_t kLineSize = 10240;

// Reads one line of at most kLineSize - 1 bytes; "\r\n" and "\n" end it. False at the end.
bool ReadLine(FILE* pFile, char* szLine)
{
    // fgets keeps the line end, and a missing one means either a line longer than the buffer or a
    // last line without a newline. In the second case the skipping loop below meets the end of the
    // file at once.
    if (!fgets(szLine, kLineSize, pFile))
        return false;
    size_t n = strlen(szLine);
    if (n && szLine[n - 1] == '\n') {
        szLine[--n] = 0;
        if (n && szLine[n - 1] == '\r')
            szLine[--n] = 0;
    } else {
        // An over-long line: the rest is skipped so that it does not become lines of its own.
        int c;
        while ((c = fgetc(pFile)) != EOF && c != '\n') {
        }
    }
    return true;
}

bool AddSymbol(const MapSymbol& sym)
{
    // The pointer array starts at 1024 entries and doubles, so the 1025th symbol moves it to 2048.
    // A failed growth leaves the old array and its count in place, which lets the caller go on
    // with what was read so far.
    if (g_uSymbolCount == g_uSymbolCapacity) {
        uint32_t uNew = g_uSymbolCapacity ? g_uSymbolCapacity * 2 : 1024;
        auto** pp = static_cast<MapSymbol**>(MemRealloc(g_ppSymbols, sizeof(MapSymbol*) * uNew));
        if (!pp)
            return false;
        g_ppSymbols = pp;
        g_uSymbolCapacity = uNew;
    }
    auto* p = static_cast<MapSymbol*>(MemAlloc(sizeof(MapSymbol)));
    if (!p)
        return false;
    *p = sym;
    // The table owns this copy; FreeSymbols releases it.
    g_ppSymbols[g_uSymbolCount++] = p;
    return true;
}

// "ssss:oooooooo name address flags object"; the flags take the 5 characters after the address.
bool ParseSymbolLine(const char* szLine, MapSymbol& sym)
{
    unsigned int uSection = 0, uOffset = 0;
    unsigned long long uAddress = 0;
    int nAfterAddress = 0;
    memset(&sym, 0, sizeof(sym));
    // The count is 4 because %n is not counted as a conversion. It stores how many characters were
    // consumed, which is where the flags begin.
    if (sscanf(szLine, " %x:%x %127s %llx%n", &uSection, &uOffset, sym.m_szName, &uAddress, &nAfterAddress) != 4)
        return false;
    sym.m_uSection = uSection;
    sym.m_uOffset = uOffset;
    sym.m_uAddress = uAddress;
    const char* pRest = szLine + nAfterAddress;
    // The flags are skipped by width, not as words, since they may be blank. The loop also stops
    // at the terminator, so a short line is not overrun.
    for (int i = 0; i < 5 && *pRest; ++i)
        ++pRest;
    // A missing object name is accepted and left empty; only the first four fields are required.
    if (sscanf(pRest, " %63s", sym.m_szObject) != 1)
        sym.m_szObject[0] = 0;
    return true;
}
}  // namespace

bool ParseMapFile(const char* szFileName)
{
    FreeSymbols();
    FILE* pFile = szFileName && *szFileName ? fopen(szFileName, "r") : nullptr;
    if (!pFile)
        return false;
    char* szLine = static_cast<char*>(MemAlloc(kLineSize));
    if (!szLine) {
        fclose(pFile);
        return false;
    }
    bool bOk = true;
    bool bInTable = false;
    while (ReadLine(pFile, szLine)) {
        if (!bInTable) {
            if (StartsWithNoCaseAscii(szLine, "  Address ") || StartsWithNoCaseAscii(szLine, " Static symbols")) {
                bInTable = true;
                // The header is followed by one empty line before the symbols.
                long nPos = ftell(pFile);
                // If the line after the header holds text, it is already a symbol, so the file
                // position is put back and the main loop reads it again.
                if (ReadLine(pFile, szLine) && szLine[0])
                    fseek(pFile, nPos, SEEK_SET);
            }
            continue;
        }
        // An empty line closes the table, and the lines after it are ignored until another header
        // appears.
        if (!szLine[0]) {
            bInTable = false;
            continue;
        }
        MapSymbol sym;
        if (!ParseSymbolLine(szLine, sym)) {
            bOk = false;
            break;
        }
        // Running out of memory is not treated as a parse error: the symbols gathered so far are
        // sorted and kept, and the result is still true.
        if (!AddSymbol(sym)) {
            g_LogDebug.Printf("new TAddress returned NULL, using partially parsed map file\r\n");
            break;
        }
    }
    MemFree(szLine);
    fclose(pFile);
    if (!bOk) {
        FreeSymbols();
        return false;
    }
    // FindSymbol does a binary search, so the table must be in address order, also across the
    // separate sections of the file.
    std::sort(g_ppSymbols, g_ppSymbols + g_uSymbolCount,
              [](const MapSymbol* a, const MapSymbol* b) { return a->m_uAddress < b->m_uAddress; });
    return true;
}

const MapSymbol* FindSymbol(uint64_t uAddress)
{
    if (!g_uSymbolCount || uAddress < g_ppSymbols[0]->m_uAddress)
        return nullptr;
    auto** pEnd = g_ppSymbols + g_uSymbolCount;
    // upper_bound gives the first symbol above the address, and the one before it is the answer.
    // With symbols at 0x1000 and 0x1040, 0x103f gives the first and 0x1050 the second. The check
    // above ensures there is an entry before it; past the last symbol the last one is returned at
    // any distance.
    auto** pp = std::upper_bound(g_ppSymbols, pEnd, uAddress,
                                 [](uint64_t u, const MapSymbol* p) { return u < p->m_uAddress; });
    return *(pp - 1);
}

void UndecorateName(const char* szName, char* szOut, uint32_t uSize)
{
    if (!uSize)
        return;
    if (*szName == '?')
        ++szName;
    const char* pAt = strchr(szName, '@');
    if (!pAt) {
        snprintf(szOut, uSize, "%s", szName);
        return;
    }
    const char* pScope = pAt + 1;
    const char* pScopeEnd = strchr(pScope, '@');
    // Only the innermost scope is used: "?Run@Inner@Outer@@" gives "Inner::Run". An empty scope,
    // as in "?Run@@", leaves the bare name.
    size_t uScopeLen = pScopeEnd ? size_t(pScopeEnd - pScope) : strlen(pScope);
    if (uScopeLen == 0) {
        snprintf(szOut, uSize, "%.*s", int(pAt - szName), szName);
        return;
    }
    snprintf(szOut, uSize, "%.*s::%.*s", int(std::min<size_t>(uScopeLen, 117)), pScope, int(pAt - szName), szName);
}

void BareFunctionName(const char* szName, char* szOut, uint32_t uSize)
{
    if (!uSize)
        return;
    if (*szName == '?')
        ++szName;
    const char* pAt = strchr(szName, '@');
    snprintf(szOut, uSize, "%.*s", int(pAt ? pAt - szName : int(strlen(szName))), szName);
}

bool FormatSymbol(uint64_t uAddress, char* szOut, uint32_t uSize)
{
    // The map holds link-time addresses. With a bias of 0x1000 and a symbol at 0x2000, run-time
    // address 0x3010 is looked up as 0x2010 and printed as "00003010 name+0x0010 (object)".
    uint64_t uLinkAddress = uAddress - PLAT::GetExecutableLoadBias();
    const MapSymbol* p = FindSymbol(uLinkAddress);
    // On these refusals szOut is not written, so the caller must not read it after false.
    if (!p || p->m_uSection != 1 || p->m_uAddress == uLinkAddress)
        return false;
    char szName[128];
    UndecorateName(p->m_szName, szName, sizeof(szName));
    // The line is cut at 128 characters like the rest of the report's fixed-width lines.
    return snprintf(szOut, std::min<uint32_t>(uSize, 128), "%08" PRIx64 " %s+0x%04" PRIx64 " (%s)", uAddress,
                    szName, uLinkAddress - p->m_uAddress, p->m_szObject) >= 0;
}

bool HasSymbols()
{
    return g_uSymbolCount != 0;
}

void FreeSymbols()
{
    // The symbols are separate allocations and go before the array that points to them. Resetting
    // count and capacity lets the next ParseMapFile start from nothing.
    for (uint32_t i = 0; i < g_uSymbolCount; ++i)
        MemFree(g_ppSymbols[i]);
    MemFree(g_ppSymbols);
    g_ppSymbols = nullptr;
    g_uSymbolCount = 0;
    g_uSymbolCapacity = 0;
}

}  // namespace Debug
}  // namespace TAV
