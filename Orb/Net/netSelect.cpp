// The socket module's select over Platform's poll wait with sets of up to 8192 sockets, its millisecond variant, and the registered read and write lists.
#include "Orb/Net/netSelect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Platform/PlatformSocket.h"
#include "lauxlib.h"
#include "lua.h"

extern "C" int luaopen_socket_core(lua_State* L);

namespace ORB {

namespace {

constexpr size_t kMaxSetSockets = 8192;

std::vector<int> s_readList;
std::vector<int> s_writeList;

// Calls the method szName of the value on top with itself; the result replaces nothing (pushed).
void CallMethod(lua_State* L, const char* szName)
{
    lua_getfield(L, -1, szName);
    if (lua_isnil(L, -1))
        return;
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
}

int GetFd(lua_State* L)
{
    CallMethod(L, "getfd");
    int fd = -1;
    if (lua_isnumber(L, -1)) {
        double d = lua_tonumber(L, -1);
        fd = d >= 0.0 ? int(d) : -1;
    }
    lua_pop(L, 1);
    return fd;
}

bool IsDirty(lua_State* L)
{
    CallMethod(L, "dirty");
    bool b = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return b;
}

// One watched socket: its poll entry and the socket value's index in the holder table.
struct Watched {
    size_t m_uEntry;
    int m_nRef;
};

// Collects the sockets of the table at nTab (nil: none) into entries, keeping each socket in
// the holder table at nHold; dirty read sockets go straight into the table at nDirty.
void Collect(lua_State* L, int nTab, bool bRead, int nHold, std::vector<PLAT::SockPollEntry>& entries,
             std::vector<Watched>& watched, int nDirty, int& nDirtyCount)
{
    if (lua_isnil(L, nTab))
        return;
    luaL_checktype(L, nTab, LUA_TTABLE);
    size_t uCount = 0;
    for (int i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nTab);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        int fd = GetFd(L);
        if (fd < 0 || uCount >= kMaxSetSockets) {
            lua_pop(L, 1);
            continue;
        }
        ++uCount;
        if (bRead && IsDirty(L)) {
            lua_rawseti(L, nDirty, ++nDirtyCount);
            continue;
        }
        PLAT::SockPollEntry e;
        e.m_h = fd;
        e.m_bWantRead = bRead;
        e.m_bWantWrite = !bRead;
        int nRef = int(lua_objlen(L, nHold)) + 1;
        lua_rawseti(L, nHold, nRef);
        watched.push_back(Watched{entries.size(), nRef});
        entries.push_back(e);
    }
}

void MakeAssoc(lua_State* L, int nTab)
{
    int n = int(lua_objlen(L, nTab));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, nTab, i);
        lua_pushinteger(L, i);
        lua_rawset(L, nTab);
    }
}

// The select of both functions: nTimeoutMs negative waits without limit.
int Select(lua_State* L, int nTimeoutMs, bool bAssoc)
{
    lua_settop(L, 2);
    lua_newtable(L);
    int nHold = lua_gettop(L);
    lua_newtable(L);
    int nRead = lua_gettop(L);
    lua_newtable(L);
    int nWrite = lua_gettop(L);
    std::vector<PLAT::SockPollEntry> entries;
    std::vector<Watched> readers, writers;
    int nDirty = 0, nUnused = 0;
    Collect(L, 1, true, nHold, entries, readers, nRead, nDirty);
    Collect(L, 2, false, nHold, entries, writers, nWrite, nUnused);
    int nErr = 0;
    int nReady = PLAT::SockPollWait(entries, nDirty > 0 ? 0 : nTimeoutMs, nErr);
    if (nReady > 0 || nDirty > 0) {
        int nOut = nDirty;
        for (const Watched& w : readers) {
            if (entries[w.m_uEntry].m_bReadable) {
                lua_rawgeti(L, nHold, w.m_nRef);
                lua_rawseti(L, nRead, ++nOut);
            }
        }
        nOut = 0;
        for (const Watched& w : writers) {
            if (entries[w.m_uEntry].m_bWritable) {
                lua_rawgeti(L, nHold, w.m_nRef);
                lua_rawseti(L, nWrite, ++nOut);
            }
        }
        if (bAssoc) {
            MakeAssoc(L, nRead);
            MakeAssoc(L, nWrite);
        }
        return 2;
    }
    // Nothing ready: two empty tables and the reason.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, nReady == 0 ? "timeout" : "error");
    return 3;
}

int l_select(lua_State* L)
{
    int nMs = -1;
    if (lua_type(L, 3) == LUA_TNUMBER) {
        double d = lua_tonumber(L, 3);
        nMs = d < 0 ? -1 : int(std::min(std::floor(d), 2.0e6) * 1000);
    } else if (lua_type(L, 3) == LUA_TSTRING) {
        double d = strtod(lua_tostring(L, 3), nullptr);
        nMs = d < 0 ? -1 : int(std::min(d, 2.0e6) * 1000);
    }
    return Select(L, nMs, true);
}

int l_select_ms(lua_State* L)
{
    int nMs = lua_isnumber(L, 3) ? int(lua_tointeger(L, 3)) : -1;
    return Select(L, nMs < 0 ? -1 : nMs, false);
}

int SocketFd(lua_State* L)
{
    lua_settop(L, 1);
    return lua_isnoneornil(L, 1) ? -1 : GetFd(L);
}

int AddTo(lua_State* L, std::vector<int>& list)
{
    int fd = SocketFd(L);
    if (list.size() < kMaxSetSockets)
        list.push_back(fd);
    return 0;
}

int RemoveFrom(lua_State* L, std::vector<int>& list)
{
    int fd = SocketFd(L);
    auto it = std::find(list.begin(), list.end(), fd);
    if (it != list.end())
        list.erase(it);
    return 0;
}

int l_clearsets(lua_State*)
{
    s_readList.clear();
    s_writeList.clear();
    return 0;
}

int l_add_read(lua_State* L) { return AddTo(L, s_readList); }
int l_remove_read(lua_State* L) { return RemoveFrom(L, s_readList); }
int l_add_write(lua_State* L) { return AddTo(L, s_writeList); }
int l_remove_write(lua_State* L) { return RemoveFrom(L, s_writeList); }

const luaL_Reg s_aSelectFunctions[] = {
    {"select", l_select},       {"select_ms", l_select_ms},       {"clearsets", l_clearsets},
    {"add_read", l_add_read},   {"remove_read", l_remove_read},   {"add_write", l_add_write},
    {"remove_write", l_remove_write}, {nullptr, nullptr},
};

}  // namespace

int OpenSocketCoreWithSelect(lua_State* L)
{
    int nResults = luaopen_socket_core(L);
    if (nResults < 1 || !lua_istable(L, -1))
        return nResults;
    for (const luaL_Reg* p = s_aSelectFunctions; p->name; ++p) {
        lua_pushcfunction(L, p->func);
        lua_setfield(L, -2, p->name);
    }
    // The set size the module reports is the one select takes.
    lua_pushinteger(L, lua_Integer(kMaxSetSockets));
    lua_setfield(L, -2, "_SETSIZE");
    // Scripts find the module as the global socket once it is loaded, as the older module had it.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "socket");
    return nResults;
}

}  // namespace ORB
