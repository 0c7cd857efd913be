// LuaFileSystem as the scripts get it: the module, with the functions that change the disk confined as the engine's own writers.
#include "Orb/ScriptLib/luaFileSystemLib.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

#include <string>
#include <utility>

extern "C" int luaopen_lfs(lua_State* L);

namespace ORB {

namespace {

struct Writer {
    const char* szName;
    int nPaths;  // the leading arguments that are paths the function changes
};
// lock_dir creates its lock file inside the folder it is given.
constexpr Writer kWriters[] = {{"mkdir", 1}, {"rmdir", 1}, {"touch", 1}, {"link", 2}, {"lock_dir", 1}};
constexpr int kWriterCount = int(sizeof(kWriters) / sizeof(kWriters[0]));

// The module's own functions, the same in every state.
lua_CFunction s_pfnModule[kWriterCount] = {};

// The module's function called with its path arguments replaced by the disk files they name,
// once each is found changeable.
template <int nWriter>
int l_ConfinedWriter(lua_State* L)
{
    for (int i = 1; i <= kWriters[nWriter].nPaths; ++i) {
        const char* szPath = luaL_checkstring(L, i);
        const char* szErr = TAV::CheckChangeablePath(szPath);
        std::string sNative;
        if (!szErr && (TAV::FS::GetFullPath(szPath, sNative) || sNative.empty() || sNative[0] != '/'))
            szErr = TAV::FormatError(TAV::g_szErrInvalidParameter, "%s is not a file on the disk", szPath);
        if (szErr) {
            lua_pushnil(L);
            lua_pushstring(L, szErr);
            return 2;
        }
        lua_pushlstring(L, sNative.data(), sNative.size());
        lua_replace(L, i);
    }
    return s_pfnModule[nWriter](L);
}

template <int... Ns>
void ReplaceWriters(lua_State* L, std::integer_sequence<int, Ns...>)
{
    const lua_CFunction apfnConfined[] = {l_ConfinedWriter<Ns>...};
    for (int i = 0; i < kWriterCount; ++i) {
        lua_getfield(L, -1, kWriters[i].szName);
        if (lua_CFunction pfn = lua_tocfunction(L, -1); pfn && pfn != apfnConfined[i])
            s_pfnModule[i] = pfn;
        lua_pop(L, 1);
        lua_pushcfunction(L, apfnConfined[i]);
        lua_setfield(L, -2, kWriters[i].szName);
    }
}

}  // namespace

int OpenFileSystemLib(lua_State* L)
{
    luaopen_lfs(L);
    ReplaceWriters(L, std::make_integer_sequence<int, kWriterCount>());
    return 1;
}

}  // namespace ORB
