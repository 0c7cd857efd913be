// Process and HTTP operations for scripts: AsyncExec, AsyncWebGet and AsyncWebPost.
#include "Orb/Script/luaAsyncOther.h"

#include <cstring>

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/FS/crProcess.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// A number argument given as a number or numeric text, clamped to [0, nMax]; false when absent.
bool ReadSize(lua_State* L, int i, int32_t nMax, int32_t& out)
{
    if (lua_type(L, i) != LUA_TNUMBER && lua_type(L, i) != LUA_TSTRING)
        return false;
    // Text that isn't numeric, such as "abc", leaves out untouched, so the caller's default stays
    // in force.
    if (!lua_isnumber(L, i))
        return false;
    lua_Number v = lua_tonumber(L, i);
    // The limits are tested on the lua_Number before the cast, because converting a double outside
    // the int32_t range is undefined. With nMax 16777216, 5e9 gives 16777216 and -3 gives 0.
    out = v < 0 ? 0 : v > nMax ? nMax : static_cast<int32_t>(v);
    return true;
}

}  // namespace

void LuaReadStringPairs(lua_State* L, int nIndex, std::vector<TAV::HttpFormField>& out)
{
    if (!lua_istable(L, nIndex))
        return;
    // A relative index would point elsewhere once the key and value are pushed, so it is made
    // absolute first: -1 with three values on the stack becomes 3 - 1 + 1 = 3.
    nIndex = nIndex > 0 ? nIndex : lua_gettop(L) + nIndex + 1;
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        if (LuaIsTextOrNumber(L, -2) && LuaIsTextOrNumber(L, -1))
            out.push_back({LuaTextCopy(L, -2), LuaTextCopy(L, -1)});
        // Drops the value only; lua_next needs the key left on top to find the next entry.
        lua_pop(L, 1);
    }
}

void LuaReadFormParts(lua_State* L, int nIndex, std::vector<TAV::HttpFormPart>& out, std::vector<std::string>& modes)
{
    if (!lua_istable(L, nIndex))
        return;
    nIndex = nIndex > 0 ? nIndex : lua_gettop(L) + nIndex + 1;
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        if (LuaIsTextOrNumber(L, -2)) {
            TAV::HttpFormPart part;
            part.m_fieldName = LuaTextCopy(L, -2);
            part.m_contentType = "binary";
            std::string mode = "r";
            // A bare number isn't taken as a path here: the path stays empty and the entry is
            // dropped below. Inside a table, element 1 may be a number.
            if (lua_type(L, -1) == LUA_TSTRING) {
                part.m_path = LuaTextCopy(L, -1);
            } else if (lua_istable(L, -1)) {
                // Each lua_rawgeti leaves one more value on the stack, so the part's table sits at
                // -1, then -2, then -3, until the three are popped together.
                lua_rawgeti(L, -1, 1);
                if (LuaIsTextOrNumber(L, -1))
                    part.m_path = LuaTextCopy(L, -1);
                lua_rawgeti(L, -2, 2);
                if (LuaIsTextOrNumber(L, -1))
                    part.m_contentType = LuaTextCopy(L, -1);
                lua_rawgeti(L, -3, 3);
                if (LuaIsTextOrNumber(L, -1))
                    mode = LuaTextCopy(L, -1);
                lua_pop(L, 3);
            }
            // A part and its mode are appended together or not at all: AsyncWebPost::Main pairs
            // the two vectors by index.
            if (!part.m_path.empty()) {
                part.m_fileName = part.m_path;
                out.push_back(std::move(part));
                modes.push_back(mode);
            }
        }
        lua_pop(L, 1);
    }
}

int AsyncExec::ReadParams(lua_State* L)
{
    // The starter has already removed the mode argument, so the command is at index 1.
    if (int n = LuaAsyncReadLeadText(L, "ORB::AsyncExec::ReadParams", "command expected", m_command))
        return n;
    if (LuaIsTextOrNumber(L, 2))
        m_workDir = LuaTextCopy(L, 2);
    // Lua truth applies: an absent argument or nil is false, but the number 0 is true.
    m_bHidden = lua_toboolean(L, 3);
    m_bCapture = lua_toboolean(L, 4);
    m_bBelowNormal = LuaIsTextOrNumber(L, 5) && LuaTextCopy(L, 5) == "belownormal";
    return 0;
}

void AsyncExec::Main()
{
    // Without capture both blocks stay null, and PushResults then gives nil for each output.
    if (m_bCapture) {
        TAV::CreateMemBlock(m_out, 256);
        TAV::CreateMemBlock(m_err, 256);
    }
    // The request borrows pointers into this operation's members, which stay unchanged while the
    // process call runs.
    TAV::ProcessRequest r;
    r.m_szWorkDir = m_workDir.empty() ? nullptr : m_workDir.c_str();
    r.m_szCommandLine = m_command.c_str();
    r.m_nPriority = m_bBelowNormal ? 1 : 2;
    r.m_bHideWindow = m_bHidden;
    r.m_pOut = m_out;
    r.m_pErr = m_err;
    r.m_pExitCode = &m_nExitCode;
    m_szError = TAV::RunProcess(r);
}

int AsyncExec::PushResults(lua_State* L)
{
    if (m_szError) {
        lua_pushstring(L, m_szError);
        return 1;
    }
    lua_pushnil(L);
    lua_pushinteger(L, m_nExitCode);
    // Each block pushes exactly one value, so the count is 4 with or without capture. Empty output
    // arrives as nil, not as an empty string.
    for (TAV::IBlock* p : {m_out.Get(), m_err.Get()}) {
        if (p && p->GetSize() && p->GetData())
            lua_pushstring(L, static_cast<const char*>(p->GetData()));
        else
            lua_pushnil(L);
    }
    return 4;
}

int AsyncWebGet::ReadParams(lua_State* L)
{
    if (int n = LuaAsyncReadLeadText(L, "ORB::AsyncWebGet::ReadParams", "URL expected", m_url))
        return n;
    LuaReadStringPairs(L, 2, m_fields);
    LuaReadStringPairs(L, 3, m_headers);
    ReadSize(L, 4, kMaxSize, m_nChunkSize);
    return 0;
}

void AsyncWebGet::Run(std::unique_ptr<TAV::HttpRequest> pRequest)
{
    TAV::HttpRequest* p = pRequest.get();
    {
        // Storing the request and testing m_bCancelled share one lock. AsyncOpStop sets the flag
        // before it calls Cancel, so a stop either finds the request in m_pRequest or is noticed
        // here; it can't fall between the two.
        std::lock_guard<std::mutex> g(m_requestLock);
        m_pRequest = std::move(pRequest);
        if (!p)
            return;
        if (m_bCancelled)
            p->Cancel(false);
    }
    // Performed outside the lock; otherwise Cancel would block the game thread until the transfer
    // ended. p stays valid because m_pRequest owns the request until the operation is deleted.
    p->Perform();
}

void AsyncWebGet::Main()
{
    Run(TAV::HttpRequest::CreateGet(m_url.c_str(), m_fields, m_headers, static_cast<uint32_t>(m_nChunkSize)));
}

void AsyncWebGet::Cancel()
{
    // The caller holds g_csAsyncPending, which the worker must take in FinishAsyncOp before the
    // operation can be freed, so the operation can't vanish during this call.
    std::lock_guard<std::mutex> g(m_requestLock);
    if (m_pRequest)
        m_pRequest->Cancel(false);
}

int AsyncWebGet::PushResults(lua_State* L)
{
    // No lock is needed: Main has returned by now, and an operation off the pending list can no
    // longer be reached by AsyncOpStop.
    TAV::HttpRequest* p = m_pRequest.get();
    if (!p) {
        lua_pushstring(L, "request creation failed");
        return 1;
    }
    if (p->IsCancelRequested()) {
        lua_pushstring(L, "canceled");
        return 1;
    }
    uint32_t uLen = 0;
    const char* pData = p->GetResponse(uLen);
    // A failure gives a non-nil first value, the response body if there is one, else "failed",
    // followed by a table of details. A script can therefore test the first value alone.
    if (p->IsFailed()) {
        if (uLen)
            lua_pushlstring(L, pData, uLen);
        else
            lua_pushstring(L, "failed");
        lua_createtable(L, 0, 4);
        char buf[512];
        // Passed in as the buffer's capacity and used afterwards as the length of the text.
        uint32_t uSize = sizeof buf;
        uint32_t uCode = p->GetErrorText(buf, uSize);
        lua_pushinteger(L, static_cast<lua_Integer>(uCode));
        lua_setfield(L, -2, "err_code");
        lua_pushlstring(L, buf, uSize);
        lua_setfield(L, -2, "err_msg");
        int32_t nStatus = p->GetStatus();
        lua_pushinteger(L, nStatus);
        lua_setfield(L, -2, "stat_code");
        uint32_t uTextLen = 0;
        const char* szStatus = TAV::HttpRequest::GetStatusText(nStatus, uTextLen);
        lua_pushlstring(L, szStatus, uTextLen);
        lua_setfield(L, -2, "stat_msg");
        return 2;
    }
    lua_pushnil(L);
    lua_pushlstring(L, pData ? pData : "", uLen);
    return 2;
}

int AsyncWebPost::ReadParams(lua_State* L)
{
    if (int n = LuaAsyncReadLeadText(L, "ORB::AsyncWebPost::ReadParams", "URL expected", m_url))
        return n;
    LuaReadStringPairs(L, 2, m_fields);
    // The form parts take index 3, which moves the headers and the chunk size one place further
    // than in AsyncWebGet.
    LuaReadFormParts(L, 3, m_parts, m_modes);
    LuaReadStringPairs(L, 4, m_headers);
    ReadSize(L, 5, kMaxSize, m_nChunkSize);
    ReadSize(L, 6, kMaxSize, m_nMaxBodySize);
    return 0;
}

void AsyncWebPost::Main()
{
    // The files are opened on the worker, and the first one that fails ends the work before a
    // request is created.
    for (size_t i = 0; i < m_parts.size(); ++i)
        if ((m_szErrorFile = TAV::FS::Open(m_parts[i].m_data, m_parts[i].m_path.c_str(),
                 TAV::FS::ParseOpenMode(m_modes[i].c_str()))))
            return;
    Run(TAV::HttpRequest::Create(m_url.c_str(), "POST", TAV::g_szHttpAgent, static_cast<uint32_t>(m_nChunkSize),
        m_fields, m_parts, m_headers, static_cast<uint32_t>(m_nMaxBodySize)));
}

int AsyncWebPost::PushResults(lua_State* L)
{
    // Tested before the base class, which would find no request after a failed open and report
    // "request creation failed" instead of the file error.
    if (m_szErrorFile) {
        LuaReportError(1, L, "ORB::AsyncWebPost::PushResults: !m_errorFile");
        lua_pushstring(L, m_szErrorFile);
        return 1;
    }
    return AsyncWebGet::PushResults(L);
}

}  // namespace ORB
