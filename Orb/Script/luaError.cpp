// Script error reporting, protected calls of script functions by name, running script files, and the coroutine helpers Sleep, canyield and is_coroutine_dead.
#include "Orb/Script/luaError.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lstate.h"
#include "lua.h"

namespace ORB {

int32_t g_nSyntaxErrorRerun = 0;

const char* LuaErrorText(lua_State* L, int nIndex, char* szBuffer, size_t uBufferSize)
{
    switch (lua_type(L, nIndex)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return nullptr;
    case LUA_TSTRING:
        return lua_tostring(L, nIndex);
    case LUA_TNUMBER:
        // Formatted here rather than with lua_tostring, which would change the value in place.
        std::snprintf(szBuffer, uBufferSize, "%d", int(lua_tointeger(L, nIndex)));
        return szBuffer;
    default:
        std::snprintf(szBuffer, uBufferSize, "(error object is a %s value)", luaL_typename(L, nIndex));
        return szBuffer;
    }
}

std::string LuaGetCallStack(lua_State* L, int nLevel, bool bFullPaths, const char* szPrefix)
{
    std::string strOut;
    lua_Debug ar;
    for (int i = nLevel; lua_getstack(L, i, &ar); ++i) {
        lua_getinfo(L, "Sln", &ar);
        std::string strPath;
        const char* szSource = ar.short_src;
        if (bFullPaths && szSource[0] != ':' && TAV::FS::Exists(szSource) &&
            !TAV::FS::GetFullPath(szSource, strPath))
            szSource = strPath.c_str();
        strOut += TAV::StrFormat("%s%s(%d): %s %s\n", szPrefix, szSource, ar.currentline,
            ar.namewhat ? ar.namewhat : "", ar.name ? ar.name : "<>");
    }
    strOut += szPrefix;
    strOut += "        --- end of stack";
    return strOut;
}

namespace {
LuaReportObserver s_pReportObserver = nullptr;

// Repeats of one report (the same message from the same call stack), such as an engine call
// that fails the same way every frame: the first is logged, the others are counted and logged as
// one line with their count at most every kRepeatReportMs.
constexpr uint32_t kRepeatReportMs = 5000;
constexpr size_t kMaxRepeatKeys = 256;
struct ReportRepeats {
    uint32_t m_uCount = 0;
    uint32_t m_uSince = 0;
};
std::mutex s_RepeatLock;
std::unordered_map<std::string, ReportRepeats> s_Repeats;

// 0: log the report; otherwise its count of repeats since its last line, or UINT32_MAX when it
// stays unlogged for now.
uint32_t CountRepeat(const std::string& sKey)
{
    const uint32_t uNow = TAV::GetMsSinceStart();
    std::lock_guard<std::mutex> lock(s_RepeatLock);
    auto it = s_Repeats.find(sKey);
    if (it == s_Repeats.end()) {
        if (s_Repeats.size() >= kMaxRepeatKeys)
            s_Repeats.clear();
        s_Repeats.emplace(sKey, ReportRepeats{0, uNow});
        return 0;
    }
    ReportRepeats& r = it->second;
    ++r.m_uCount;
    if (uNow - r.m_uSince < kRepeatReportMs)
        return UINT32_MAX;
    const uint32_t uCount = r.m_uCount;
    r = ReportRepeats{0, uNow};
    return uCount;
}

// Above 0 while this thread is inside an engine's call into the scripts (LuaCall), whose
// failures repeat when the engine makes the call every frame or tick.
thread_local int s_nEngineCalls = 0;

// The table and function of the last LuaPrepareCall on this thread, so that a report names the
// function the engine called ("terminal.KbEvent").
thread_local std::string s_sPreparedTable;
thread_local std::string s_sPreparedFunction;

bool IsCallable(lua_State* L, int nIndex)
{
    if (lua_isfunction(L, nIndex))
        return true;
    if (!luaL_getmetafield(L, nIndex, "__call"))
        return false;
    lua_pop(L, 1);
    return true;
}

}  // namespace

LuaReportObserver SetLuaReportObserver(LuaReportObserver pObserver)
{
    LuaReportObserver pOld = s_pReportObserver;
    s_pReportObserver = pObserver;
    return pOld;
}

bool LuaReportError(int nLevel, lua_State* L, const char* szMessage)
{
    if (s_pReportObserver)
        s_pReportObserver(szMessage);
    if (!TAV::g_LogDebug.m_bEnabled)
        return false;
    std::string strStack = LuaGetCallStack(L, nLevel, true, "");
    const uint32_t uRepeats = s_nEngineCalls > 0 ? CountRepeat(std::string(szMessage) + "\n" + strStack) : 0;
    if (uRepeats == UINT32_MAX)
        return false;
    TAV::Debug::SetSourceLine("Orb/luaBase", 1773);
    if (uRepeats)
        TAV::g_LogDebug.Printf("[LUA ERROR] %s (%u more times since it was last logged)\n%s", szMessage,
                               unsigned(uRepeats), strStack.c_str());
    else
        TAV::g_LogDebug.Printf("[LUA ERROR] %s\n%s", szMessage, strStack.c_str());
    return false;
}

bool LuaReportArgError(const char* szReason, const char* szBinding, lua_State* L)
{
    char szMessage[1024];
    std::snprintf(szMessage, sizeof(szMessage), "%s: %s", szBinding, szReason);
    return LuaReportError(1, L, szMessage);
}

void LuaPrepareCall(const char* szTable, lua_State* L, const char* szFunction)
{
    s_sPreparedTable = szTable ? szTable : "";
    s_sPreparedFunction = szFunction ? szFunction : "";
    if (!szTable) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
        lua_getglobal(L, szFunction);
        return;
    }
    lua_getglobal(L, szTable);
    if (!lua_istable(L, -1)) {
        // Indexing a non-table here would raise outside any protected call.
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
    lua_getfield(L, -2, szFunction);
}

int LuaCall(int nArgs, lua_State* L, const char* szFunction, int nResults)
{
    const int nFunction = lua_gettop(L) - nArgs;
    if (szFunction && !IsCallable(L, nFunction)) {
        // The VM's own error would not say which function: the report names the one the engine
        // called, and the stack is left as the failed call leaves it.
        std::string sName = szFunction;
        if (!s_sPreparedTable.empty() && s_sPreparedFunction == sName)
            sName = s_sPreparedTable + "." + sName;
        const std::string sMessage =
            TAV::StrFormat("the engine's call of %s: attempt to call a %s value", sName.c_str(), luaL_typename(L, nFunction));
        ++s_nEngineCalls;
        LuaReportError(0, L, sMessage.c_str());
        --s_nEngineCalls;
        lua_settop(L, nFunction - 1);
        lua_pushstring(L, sMessage.c_str());
        return LUA_ERRRUN;
    }
    ++s_nEngineCalls;
    const int nStatus = lua_pcall(L, nArgs, nResults, -nArgs - 2);
    --s_nEngineCalls;
    return nStatus;
}

bool LuaCallWithString(const char* szTable, const char* szFunction, lua_State* L, const char* szText)
{
    int nTop = lua_gettop(L);
    LuaPrepareCall(szTable, L, szFunction);
    lua_pushstring(L, szText);
    int nStatus = LuaCall(1, L, szFunction, 1);
    lua_settop(L, nTop);
    return nStatus == 0;
}

bool LuaOpenInDebugger(const char* szFunction, lua_State* L, const char* szFile, int nLine, const char* szMessage)
{
    int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, szFunction);
    lua_pushstring(L, szFile);
    lua_pushinteger(L, nLine);
    lua_pushstring(L, szMessage);
    int nStatus = LuaCall(3, L, szFunction, 1);
    lua_settop(L, nTop);
    return nStatus == 0;
}

bool LuaStartDebuggerForThread(lua_State* L)
{
    lua_State* pMain = g_pLuaState;
    int nTop = lua_gettop(pMain);
    LuaPrepareCall(nullptr, pMain, "startdebugger");
    lua_pushthread(L);
    lua_xmove(L, pMain, 1);
    int nStatus = LuaCall(1, pMain, "startdebugger", 1);
    lua_settop(pMain, nTop);
    return nStatus == 0;
}

namespace {

constexpr uint32_t kLoadPiece = 32768;

struct FileReader {
    TAV::IBlock* m_pBlock;
    uint32_t m_uPos;
    uint32_t m_uSize;
    bool m_bFailed;
    char m_buffer[kLoadPiece];
};

const char* ReadFilePiece(lua_State*, void* pData, size_t* pSize)
{
    FileReader& r = *static_cast<FileReader*>(pData);
    *pSize = 0;
    if (r.m_bFailed || r.m_uPos >= r.m_uSize)
        return nullptr;
    uint32_t uCount = r.m_uSize - r.m_uPos < kLoadPiece ? r.m_uSize - r.m_uPos : kLoadPiece;
    if (r.m_pBlock->Read(r.m_uPos, r.m_buffer, uCount)) {
        r.m_bFailed = true;
        return nullptr;
    }
    const char* p = r.m_buffer;
    if (r.m_uPos == 0 && uCount >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
        uCount -= 3;
    }
    r.m_uPos += uCount + uint32_t(p - r.m_buffer);
    *pSize = uCount;
    return p;
}

}  // namespace

int LuaLoadFile(lua_State* L, const char* szPath)
{
    lua_pushfstring(L, "@%s", szPath);
    TAV::RefPtr<TAV::IBlock> pBlock;
    const char* szErr = TAV::FS::Open(pBlock, szPath, TAV::FS::omRead | TAV::FS::omShareRead);
    if (szErr || !pBlock) {
        lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, -1) + 1, szErr ? szErr : TAV::g_szErrFileSystem);
        lua_remove(L, -2);
        return LUA_ERRFILE;
    }
    std::unique_ptr<FileReader> pReader(new FileReader{pBlock.Get(), 0, pBlock->GetSize(), false, {}});
    int nStatus = lua_load(L, ReadFilePiece, pReader.get(), lua_tostring(L, -1));
    if (pReader->m_bFailed) {
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, -1) + 1, "?");
        nStatus = LUA_ERRFILE;
    }
    lua_remove(L, -2);
    return nStatus;
}

int LoadScriptFile(lua_State* L, const char* szPath)
{
    int nStatus = LuaLoadFile(L, szPath);
    if (nStatus == LUA_ERRFILE) {
        lua_pop(L, 1);
        return -1;
    }
    return nStatus;
}

bool RunScriptFile(const char* szPath, bool bPopMessage)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    lua_State* L = g_pLuaState;
    int nStatus = LoadScriptFile(L, szPath);
    if (nStatus < 0)
        return false;
    if (nStatus == 0)
        nStatus = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (nStatus == 0)
        return true;
    if (lua_type(L, -1) == LUA_TNUMBER)
        lua_tostring(L, -1);
    if (bPopMessage)
        lua_pop(L, 1);
    return false;
}

namespace {

// The hand-over flag: set while the user is asked and the debugger runs, so that a second error
// in the meantime does not stack a second dialog.
void EnterDebuggerHandOver()
{
    if (!g_bInDebugger)
        g_bInDebugger.Set(true);
}

void LeaveDebuggerHandOver()
{
    if (g_bInDebugger)
        g_bInDebugger.Set(false);
}

}  // namespace

void LuaHandleSyntaxError(lua_State* L, const char* szMessage, const char* szFile, int nLine, const char* szDetail)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    if (g_nSyntaxErrorRerun) {
        LuaOpenInDebugger("openindebugger", L, szFile, nLine, szDetail);
        // Without a file "dofile" would read its standard input.
        if (szFile)
            LuaCallWithString(nullptr, "dofile", L, szFile);
        return;
    }
    if (g_bInDebugger || !szFile || !g_bLuaDebugger)
        return;
    EnterDebuggerHandOver();
    std::string strMessage = TAV::StrFormat("Syntax error: %s", szDetail ? szDetail : (szMessage ? szMessage : ""));
    std::string strWhere = TAV::StrFormat("%s(%d)", szFile, nLine);
    if (TAV::Debug::ErrorDialog(strMessage.c_str(), strWhere.c_str())) {
        LuaOpenInDebugger("openindebugger", L, szFile, nLine, szDetail);
        g_nSyntaxErrorRerun = 1;
        LuaCallWithString(nullptr, "dofile", L, szFile);
        g_nSyntaxErrorRerun = 0;
    }
    LeaveDebuggerHandOver();
}

void LuaBreakOnStackOverflow(lua_State* L)
{
    std::string strStack = LuaGetCallStack(L, 0, false, "");
    if (!g_bLuaDebugger)
        return;
    EnterDebuggerHandOver();
    if (TAV::Debug::ErrorDialog("Call stack too big, possible overflow", strStack.c_str())) {
        bool bMain = lua_pushthread(L) == 1;
        lua_pop(L, 1);
        if (bMain) {
            int nTop = lua_gettop(L);
            LuaPrepareCall(nullptr, L, "startdebugger");
            LuaCall(0, L, "startdebugger", 1);
            lua_settop(L, nTop);
        } else {
            LuaStartDebuggerForThread(L);
        }
    }
    LeaveDebuggerHandOver();
}

bool LuaCanYield(lua_State* L)
{
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    return L->nCcalls <= L->baseCcalls;
}

int l_Sleep(lua_State* L)
{
    if (!LuaCanYield(L)) {
        LuaReportError(2, L, "Sleep called outside a thread or within a pcall");
        return 0;
    }
    if (lua_type(L, 1) != LUA_TNUMBER) {
        LuaReportError(2, L, "Sleep called with invalid param");
        return 0;
    }
    if (lua_tointeger(L, 1) < 0)
        return 0;
    return lua_yield(L, lua_gettop(L));
}

int l_canyield(lua_State* L)
{
    lua_pushboolean(L, LuaCanYield(L));
    return 1;
}

int l_is_coroutine_dead(lua_State* L)
{
    lua_State* pCo = lua_tothread(L, 1);
    luaL_argcheck(L, pCo, 1, "coroutine expected");
    bool bDead = false;
    if (pCo != L) {
        switch (lua_status(pCo)) {
        case LUA_YIELD:
            break;
        case 0: {
            lua_Debug ar;
            // An active call means it resumed another coroutine; an empty stack that it ran to
            // the end; otherwise it still holds its function and has not started.
            bDead = lua_getstack(pCo, 0, &ar) == 0 && lua_gettop(pCo) == 0;
            break;
        }
        default:
            bDead = true;
            break;
        }
    }
    lua_pushboolean(L, bDead);
    return 1;
}

}  // namespace ORB
