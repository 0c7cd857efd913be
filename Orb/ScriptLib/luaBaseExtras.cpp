// The engine's base extras (non-unwinding assert and error, file loading through the global file system, parameter packing, a total order), the table extras and the module file loader.
#include "Orb/ScriptLib/luaBaseExtras.h"

#include <cstring>
#include <string>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Script/luaTableHelpers.h"
#include "Orb/ScriptLib/luaUtf8Lib.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"
#include "luaEngineVM.h"

namespace ORB {

namespace {

// A nil or false condition is reported, yet the script then carries on with its first argument
// back, so code after an assert must cope with the failed value.
int l_assert(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1)) {
        const char* szMessage = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : nullptr;
        int nLevel = int(luaL_optinteger(L, 3, 0));
        LuaReportError(1 + nLevel, L, szMessage ? szMessage : "Assert failed");
    }
    lua_settop(L, 1);
    return 1;
}

int l_dbg(lua_State*)
{
    return 0;
}

// Takes an optional thread before the message and level, as in error(thread, message, level). It
// returns after the report, so script statements after the call still run.
int l_error(lua_State* L)
{
    lua_State* L1 = L;
    int nArg = 1;
    int nBase = 1;
    if (lua_isthread(L, 1)) {
        L1 = lua_tothread(L, 1);
        nArg = 2;
        // This function runs on L and takes up no level of the other thread's call stack, so the
        // base level drops from 1 to 0.
        nBase = 0;
    }
    char szValue[64];
    const char* szMessage = lua_type(L, nArg) == LUA_TSTRING || lua_type(L, nArg) == LUA_TNUMBER
                                ? LuaErrorText(L, nArg, szValue, sizeof(szValue))
                                : nullptr;
    int nLevel = int(luaL_optinteger(L, nArg + 1, 0));
    LuaReportError(nBase + nLevel, L1, szMessage ? szMessage : "unknown lua error");
    return 0;
}

// The one path argument of loadfile and dofile handed to run, whose result count is returned; a
// bad argument fails under szLabel.
template <class Run>
int WithPathArg(lua_State* L, const char* szLabel, Run run)
{
    const char* szPath = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szPath);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    return run(szPath);
}

int l_loadfile(lua_State* L)
{
    return WithPathArg(L, "ORB::LuaLoadFile", [L](const char* szPath) {
        if (LuaLoadFile(L, szPath) == 0)
            return 1;
        // LuaLoadFile leaves its error message on top; nil is slipped beneath it to give the pair
        // nil, message.
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    });
}

int l_dofile(lua_State* L)
{
    return WithPathArg(L, "ORB::LuaDoFile", [L](const char* szPath) {
        // Taken before the chunk is pushed: the call consumes the chunk, so whatever lies above
        // this mark is its results. With the path alone on the stack nTop is 1; a chunk returning
        // three values leaves 4, and 3 is returned.
        int nTop = lua_gettop(L);
        if (LuaLoadFile(L, szPath) != 0)
            return lua_error(L);
        lua_call(L, 0, LUA_MULTRET);
        return lua_gettop(L) - nTop;
    });
}

int l_remove_prefix(lua_State* L)
{
    if (!LuaIsTextOrNumber(L, 1) || !LuaIsTextOrNumber(L, 2))
        return 0;
    size_t uText = 0, uPrefix = 0;
    const char* szText = lua_tolstring(L, 1, &uText);
    const char* szPrefix = lua_tolstring(L, 2, &uPrefix);
    // The length test comes first so that memcmp stays inside the text. Removing "data/" from
    // "data/a.lua" gives "a.lua"; an empty prefix gives the whole text.
    if (uText < uPrefix || std::memcmp(szText, szPrefix, uPrefix) != 0)
        return 0;
    lua_pushlstring(L, szText + uPrefix, uText - uPrefix);
    return 1;
}

// Trailing nils are dropped, and n is stored only if a nil remains in between: (1, nil, 3, nil)
// becomes {1, nil, 3} with n = 3, while (1, 2) becomes a plain {1, 2}. Nothing but nils gives no
// table at all.
int l_pack_params(lua_State* L)
{
    int n = lua_gettop(L);
    while (n > 0 && lua_isnil(L, n))
        --n;
    if (n == 0)
        return 0;
    lua_createtable(L, n, 1);
    bool bHole = false;
    for (int i = 1; i <= n; ++i) {
        if (lua_isnil(L, i)) {
            bHole = true;
            continue;
        }
        lua_pushvalue(L, i);
        lua_rawseti(L, -2, i);
    }
    // The length of a table with holes is not well defined in Lua, so the count is kept for
    // l_unpack_params to read.
    if (bHole) {
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "n");
    }
    return 1;
}

int l_unpack_params(lua_State* L)
{
    if (!lua_istable(L, 1))
        return 0;
    int32_t nFrom = 1, nTo = 0;
    bool bHaveTo = lua_gettop(L) >= 3;
    LuaArgs args = ReadLuaArgsOpt<LuaSkip, int, int>(L, 1, LuaSkip{}, nFrom, nTo);
    if (args.m_szError)
        return LuaFail(L, "ORB::l_unpack", args.m_szError, LuaNeutral::False);
    if (!bHaveTo) {
        lua_getfield(L, 1, "n");
        nTo = lua_isnumber(L, -1) ? int32_t(lua_tointeger(L, -1)) : int32_t(lua_objlen(L, 1));
        lua_pop(L, 1);
    }
    if (nTo < nFrom)
        return 0;
    // In 64 bits because the range can exceed an int32_t: -2147483648 to 2147483647 is 4294967296
    // values. The limit test rejects that before the count is narrowed to int.
    int64_t nCount = int64_t(nTo) - nFrom + 1;
    // The VM raises a memory error where the stack cannot grow: ask before it would.
    if (lua_gettop(L) + nCount > LUAI_MAXCSTACK || !lua_checkstack(L, int(nCount)))
        return LuaFail(L, "ORB::l_unpack", "lua_checkstack(L, lua_gettop(L) + to-from+1)", LuaNeutral::False);
    for (int32_t i = nFrom; i <= nTo; ++i)
        lua_rawgeti(L, 1, i);
    return int(nCount);
}

// Trailing nils count here, unlike in l_pack_params: (1, nil) gives 2.
int l_count_params(lua_State* L)
{
    lua_pushinteger(L, lua_gettop(L));
    return 1;
}

// Values of different types are ordered by their Lua type numbers, without conversion: numbers (3)
// come before strings (4), so 5 is less than "1".
bool LessThan(lua_State* L)
{
    int nTypeA = lua_type(L, 1), nTypeB = lua_type(L, 2);
    if (nTypeA != nTypeB)
        return nTypeA < nTypeB;
    switch (nTypeA) {
    case LUA_TNONE:
    case LUA_TNIL:
        return false;
    case LUA_TBOOLEAN:
        return !lua_toboolean(L, 1) && lua_toboolean(L, 2);
    case LUA_TNUMBER:
        return lua_tonumber(L, 1) < lua_tonumber(L, 2);
    case LUA_TSTRING:
        return lua_lessthan(L, 1, 2) != 0;
    case LUA_TUSERDATA: {
        const auto* pA = static_cast<const TAV::Point*>(LuaToRefUserdata(1, L, nLuaRefPoint));
        const auto* pB = static_cast<const TAV::Point*>(LuaToRefUserdata(2, L, nLuaRefPoint));
        if (pA && pB)
            return PointMortonLess(*pA, *pB);
        return lua_topointer(L, 1) < lua_topointer(L, 2);
    }
    default:
        return lua_topointer(L, 1) < lua_topointer(L, 2);
    }
}

int l_lessthan(lua_State* L)
{
    lua_pushboolean(L, LessThan(L));
    return 1;
}

int l_hex_dump(lua_State* L)
{
    if (!LuaIsTextOrNumber(L, 1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    size_t uLen = 0;
    const char* p = lua_tolstring(L, 1, &uLen);
    // Four characters for each of at most 255 bytes and the terminator, 1021 in all; longer input
    // is cut.
    char szOut[4 * 255 + 1];
    TAV::Debug::HexDump(p, uint32_t(uLen > 255 ? 255 : uLen), szOut);
    lua_pushstring(L, szOut);
    return 1;
}

int l_foreachv(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    // Read once, so values the callback appends are not visited.
    int n = int(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, 2);
        lua_rawgeti(L, 1, i);
        lua_call(L, 1, 1);
        // Only nil continues the loop; false also stops it and is returned.
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

// package.loaders[2]: upvalue 1 is the table package.
int l_LoadModuleFile(lua_State* L)
{
    // As require expects of a loader, a found module gives its chunk and a failed search gives a
    // text of the paths tried. For "ui.menu" and the path "lib/?.lua" the file tried is
    // "lib/ui/menu.lua".
    const char* szName = luaL_checkstring(L, 1);
    std::string sName = szName;
    for (char& c : sName) {
        if (c == '.')
            c = '/';
    }
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (lua_type(L, -1) != LUA_TSTRING)
        return luaL_error(L, "'package.%s' must be a string", "path");
    std::string sPath = lua_tostring(L, -1);
    lua_pop(L, 1);
    const bool bHaveFS = TAV::FS::GetGlobalFS().Get() != nullptr;
    std::string sTried;
    size_t uStart = 0;
    while (uStart <= sPath.size()) {
        size_t uEnd = sPath.find(';', uStart);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        std::string sFile = sPath.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        if (sFile.empty())
            continue;
        // The search resumes past the inserted name, so a '?' within the name itself is not
        // expanded again.
        for (size_t i = sFile.find('?'); i != std::string::npos; i = sFile.find('?', i + sName.size()))
            sFile.replace(i, 1, sName);
        if (bHaveFS && !sFile.empty() && TAV::FS::Exists(sFile.c_str())) {
            // A file that exists but does not load ends the search with an error; later templates
            // are not tried.
            if (LuaLoadFile(L, sFile.c_str()) != 0)
                return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", szName, sFile.c_str(),
                    lua_tostring(L, -1));
            return 1;
        }
        sTried += "\n\tno file '" + sFile + "'";
    }
    lua_pushlstring(L, sTried.data(), sTried.size());
    return 1;
}

const luaL_Reg s_BaseExtrasLib[] = {
    {"assert", l_assert},
    {"dbg", l_dbg},
    {"error", l_error},
    {"syntax_error", l_syntax_error},
    {"loadfile", l_loadfile},
    {"dofile", l_dofile},
    {"remove_prefix", l_remove_prefix},
    {"pack_params", l_pack_params},
    {"unpack_params", l_unpack_params},
    {"count_params", l_count_params},
    {"lessthan", l_lessthan},
    {"set_loadfile_params", l_set_loadfile_params},
    {"hex_dump", l_hex_dump},
    {nullptr, nullptr},
};

}  // namespace

int l_set_loadfile_params(lua_State* L)
{
    g_bKeepAssertCalls = lua_toboolean(L, 1) ? 1 : 0;
    g_bKeepDbgCalls = lua_toboolean(L, 2) ? 1 : 0;
    g_bBigEndianDump = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

int l_syntax_error(lua_State* L)
{
    const char* szMessage = nullptr;
    const char* szFile = nullptr;
    const char* szDetail = nullptr;
    int32_t nLine = 0;
    if (LuaGetString(1, L, szMessage))
        szMessage = "unknown lua syntax error";
    if (LuaGetString(2, L, szFile))
        szFile = nullptr;
    LuaGetInt(3, L, nLine);
    if (LuaGetString(4, L, szDetail))
        szDetail = nullptr;
    LuaHandleSyntaxError(L, szMessage, szFile, nLine, szDetail);
    return 0;
}

// The standard table library must be open already: lua_setfield on a missing table would raise an
// error.
void OpenTableExtrasLib(lua_State* L)
{
    OpenSortByFieldLib(L);
    lua_getglobal(L, "table");
    lua_pushcfunction(L, l_foreachv);
    lua_setfield(L, -2, "foreachv");
    lua_pop(L, 1);
}

// Must run after the standard libraries, which would otherwise put back their own assert, error,
// loadfile and dofile. Without a package table the loader is skipped and the rest still goes in.
void OpenBaseExtrasLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_BaseExtrasLib);

    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushcclosure(L, l_LoadModuleFile, 1);
            // Slot 2 holds Lua's own file search, replaced here; slot 1 is left alone, so
            // package.preload still comes first.
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    OpenUtf8Lib(L);
}

}  // namespace ORB
