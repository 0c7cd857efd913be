// Operating-system services: the single-instance lock, thread names, the message box and the application texts.
#include "Tav/Core/crOS.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"

namespace TAV {

namespace {
// The value -1 stands for a refused lock; whatever else the platform returns is kept here to be
// handed back on release.
int g_nInstanceLock = -1;
bool g_bInstanceLockHeld = false;

std::mutex g_TextLock;
std::string g_sAppName, g_sLanguage, g_sAppText2, g_sAppText3;
MessageBoxHook g_pMessageBoxHook = nullptr;
}  // namespace

bool CreateSingleInstanceMutex(const char* szName)
{
    // A lock taken earlier is given up before the new one is tried, so a refused call leaves the
    // process holding none.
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
    // The flag, not the number, decides the release, and clearing it makes a second close do
    // nothing.
    if (g_bInstanceLockHeld)
        PLAT::ReleaseInstanceLock(g_nInstanceLock);
    g_nInstanceLock = -1;
    g_bInstanceLockHeld = false;
}

void SetThreadName(const char* szName)
{
    PLAT::SetCurrentThreadName(szName);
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
        // The hook is copied under the lock but called after it is let go. std::mutex is not
        // recursive, so a hook that sets a text or swaps the hook would otherwise block itself.
        std::lock_guard<std::mutex> guard(g_TextLock);
        pHook = g_pMessageBoxHook;
    }
    if (pHook)
        pHook(szCaption ? szCaption : "", szText);
    else
        fprintf(stderr, "%s: %s\n", szCaption ? szCaption : "", szText);
}

// Returns the hook that was in place, so a caller can put it back later; null brings back the
// standard error output.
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
    if (g_sLanguage != (szLanguage ? szLanguage : ""))
        g_sLanguage = szLanguage ? szLanguage : "";
}

const char* GetLanguage()
{
    return g_sLanguage.c_str();
}

// Index 2 picks one text and every other index the other, with no range check; null stores an
// empty text.
void SetAppText(int nIndex, const char* szText)
{
    std::lock_guard<std::mutex> guard(g_TextLock);
    (nIndex == 2 ? g_sAppText2 : g_sAppText3) = szText ? szText : "";
}

const char* GetAppText(int nIndex)
{
    return nIndex == 2 ? g_sAppText2.c_str() : g_sAppText3.c_str();
}
}  // namespace TAV
