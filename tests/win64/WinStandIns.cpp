// What the Windows test build puts in place of the units it leaves out: the log (to standard error, kept for the tests), the file systems' existence query (nothing is there), configuration variables and the services record's shell slot.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"
#include "WinStandIns.h"

namespace ORB {

void EngineServices::SetShell(IShellServices* p)
{
    static IShellServices s_noShell;
    m_pShell = p ? p : &s_noShell;
}

EngineServices& GetEngineServices()
{
    static EngineServices s_services;
    return s_services;
}

namespace {
std::map<std::string, LuaVar*>& Registry()
{
    static std::map<std::string, LuaVar*> s_vars;
    return s_vars;
}
}  // namespace

LuaVar::LuaVar(const char* szName, OnChange fnOnChange, bool bReadOnly)
    : m_szName(szName), m_fnOnChange(fnOnChange), m_bReadOnly(bReadOnly)
{
    Registry()[szName] = this;
}

LuaVar::~LuaVar()
{
    Registry().erase(m_szName);
}

void LuaVar::Touch()
{
    Changed();
}

void LuaVar::Changed()
{
    m_bChanged = 1;
    if (m_fnOnChange)
        m_fnOnChange(*this);
}

LuaVar* FindLuaVar(const char* szName)
{
    const auto it = Registry().find(szName ? szName : "");
    return it == Registry().end() ? nullptr : it->second;
}

}  // namespace ORB

namespace TAV {

namespace {
std::mutex s_LogLock;
LogCategory* s_pFirstCategory = nullptr;
}  // namespace

std::vector<std::string>& LoggedLines()
{
    static std::vector<std::string> s_lines;
    return s_lines;
}

LogCategory::LogCategory(const char* szName, uint32_t uFlags)
    : m_pHashes(nullptr), m_uFlags(uFlags), m_bEnabled(true), m_szName(szName), m_pNext(s_pFirstCategory)
{
    s_pFirstCategory = this;
}

void LogCategory::VPrintf(const char* szFormat, va_list args)
{
    char szLine[2048];
    vsnprintf(szLine, sizeof(szLine), szFormat, args);
    std::lock_guard<std::mutex> lock(s_LogLock);
    LoggedLines().emplace_back(szLine);
    fprintf(stderr, "[%s] %s\n", m_szName, szLine);
}

void LogCategory::Printf(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    VPrintf(szFormat, args);
    va_end(args);
}

void LogCategory::PrintfOnce(const char* szFormat, ...)
{
    char szLine[2048];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szLine, sizeof(szLine), szFormat, args);
    va_end(args);
    static std::set<std::string> s_seen;
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        if (!s_seen.insert(std::string(m_szName) + szLine).second)
            return;
    }
    Printf("%s", szLine);
}

LogCategory* LogCategory::GetFirst()
{
    return s_pFirstCategory;
}

namespace Debug {
void FlushLog()
{
    fflush(stderr);
}
}  // namespace Debug

// This build mounts no file systems: no file is there (the device factory asks for its marker).
namespace FS {
bool Exists(const char*)
{
    return false;
}
}  // namespace FS

LogCategory g_LogAssert("Assert", 4);
LogCategory g_LogDebug("Debug", 4);
LogCategory g_LogSystem("System", 4);

}  // namespace TAV

// The renderer's settings unit, which this build leaves out, declares the two deferred-lighting
// switches the shader core reads; here they take its defaults without its callback.
namespace GX {
ORB::LuaInt g_nRenderDeferred("gx.RenderDeferred", nullptr, 1, false);
ORB::LuaInt g_nExpDeferredLighting("gx.ExpDeferredLighting", nullptr, 1, false);
}  // namespace GX
