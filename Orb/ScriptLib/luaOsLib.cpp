// The engine's script os library: time and date, processes, environment, locale and file operations through the global file system.
#include "Orb/ScriptLib/luaOsLib.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformTime.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Implements the functions of the script os table on top of the C time and locale calls, the
// platform's process layer and the global file system. Wrong argument types generally raise a Lua
// error, while a refused or failed file operation returns nil and a message through PushOsResult.
// Paths to be changed pass CheckChangeablePath before the file system is called. The functions
// keep no state of their own between calls, but setlocale and exit act on the whole process.
// RegisterOsFunctions adds them all to a table its caller supplies.
constexpr size_t kDateBuffer = 256;

// A null szError means success and gives the single value true. Otherwise the script gets nil and
// the message, so it can test the first result or wrap the call in assert.
int PushOsResult(lua_State* L, const char* szError)
{
    if (!szError) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, szError);
    return 2;
}

int l_clock(lua_State* L)
{
    // Run time of the process, not processor time, cut to whole seconds.
    uint64_t uMs = PLAT::GetMsSinceProcessStart();
    // The value stays in milliseconds: 12345 becomes 12000. It is then cut to 32 bits, so it turns
    // negative after about 24.8 days of run time.
    lua_pushinteger(L, lua_Integer(int32_t(uint32_t(uMs / 1000 * 1000))));
    return 1;
}

void SetField(lua_State* L, const char* szKey, int nValue)
{
    lua_pushinteger(L, nValue);
    // The table sits at -2 here because the value has just been pushed above it. The call pops the
    // value and leaves the table on top for the next field.
    lua_setfield(L, -2, szKey);
}

// A field of the date table; nDefault < 0 makes it required.
int GetField(lua_State* L, const char* szKey, int nDefault)
{
    // The date table must be on top of the stack. Numeric strings count as numbers, and an
    // optional field of another type silently takes its default.
    lua_getfield(L, -1, szKey);
    int nResult = nDefault;
    if (lua_isnumber(L, -1))
        nResult = int(lua_tointeger(L, -1));
    else if (nDefault < 0)
        return luaL_error(L, "field `%s' missing in date table", szKey);
    lua_pop(L, 1);
    return nResult;
}

int l_time(lua_State* L)
{
    std::time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = std::time(nullptr);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        // Drops extra arguments so that the table is on top, where GetField looks for it at index
        // -1.
        lua_settop(L, 1);
        std::tm ts{};
        ts.tm_sec = GetField(L, "sec", 0);
        ts.tm_min = GetField(L, "min", 0);
        ts.tm_hour = GetField(L, "hour", 12);
        ts.tm_mday = GetField(L, "day", -1);
        // The C calendar counts months from 0 and years from 1900, so month 3 of 2024 is stored as
        // 2 and 124.
        ts.tm_mon = GetField(L, "month", -1) - 1;
        ts.tm_year = GetField(L, "year", -1) - 1900;
        lua_getfield(L, -1, "isdst");
        // Standard time unless the table says otherwise: no adjustment is guessed.
        ts.tm_isdst = lua_isboolean(L, -1) && lua_toboolean(L, -1) ? 1 : 0;
        lua_pop(L, 1);
        // mktime reads the fields as local time and normalizes those out of range: day 32 of
        // January becomes 1 February. The script's table is not updated.
        t = std::mktime(&ts);
    }
    if (t == std::time_t(-1))
        lua_pushnil(L);
    else
        lua_pushinteger(L, lua_Integer(int32_t(uint32_t(uint64_t(t)))));
    return 1;
}

int l_date(lua_State* L)
{
    const char* szFormat = luaL_optstring(L, 1, "%c");
    std::time_t t = lua_isnoneornil(L, 2) ? std::time(nullptr) : std::time_t(luaL_checkinteger(L, 2));
    const std::tm* pTm;
    // A leading '!' selects UTC. It is stripped before the format is looked at, so "!*t" gives a
    // table in UTC.
    if (*szFormat == '!') {
        pTm = std::gmtime(&t);
        ++szFormat;
    } else {
        pTm = std::localtime(&t);
    }
    // The C library returns null for a time it cannot express as a calendar date.
    if (!pTm) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(szFormat, "*t") == 0) {
        // The fields use the script's ranges, with month, wday and yday counted from 1, so l_time
        // can read the table back. Sunday is wday 1.
        lua_createtable(L, 0, 9);
        SetField(L, "sec", pTm->tm_sec);
        SetField(L, "min", pTm->tm_min);
        SetField(L, "hour", pTm->tm_hour);
        SetField(L, "day", pTm->tm_mday);
        SetField(L, "month", pTm->tm_mon + 1);
        SetField(L, "year", pTm->tm_year + 1900);
        SetField(L, "wday", pTm->tm_wday + 1);
        SetField(L, "yday", pTm->tm_yday + 1);
        // A negative tm_isdst means unknown and is reported as false.
        lua_pushboolean(L, pTm->tm_isdst > 0);
        lua_setfield(L, -2, "isdst");
        return 1;
    }
    char szOut[kDateBuffer];
    // strftime returns 0 when the text and its terminator do not fit the buffer. An empty format
    // also has length 0, so it is handled apart and yields an empty string instead of the error.
    size_t uLen = *szFormat ? std::strftime(szOut, sizeof(szOut), szFormat, pTm) : 0;
    if (uLen == 0 && *szFormat)
        return luaL_error(L, "`date' format too long");
    lua_pushlstring(L, szOut, uLen);
    return 1;
}

int l_difftime(lua_State* L)
{
    // Times are script numbers, so the difference is exact in 64 bits; one beyond the number
    // range saturates (a double converted to int out of range is undefined).
    const int64_t nDiff = int64_t(luaL_checkinteger(L, 1)) - int64_t(luaL_optinteger(L, 2, 0));
    // For example, 2000000000 minus -2000000000 is 4000000000, which is returned as 2147483647.
    lua_pushinteger(L, lua_Integer(std::clamp<int64_t>(nDiff, INT32_MIN, INT32_MAX)));
    return 1;
}

int l_execute(lua_State* L)
{
    lua_pushinteger(L, PLAT::RunShellCommand(luaL_checkstring(L, 1)));
    return 1;
}

int l_sleep(lua_State* L)
{
    lua_Integer nMs = luaL_checkinteger(L, 1);
    // Without the test, -1 would convert to 4294967295 ms, a sleep of about 49 days.
    PLAT::SleepMs(nMs > 0 ? uint32_t(nMs) : 0);
    return 0;
}

// Reads the optional field szKey of the option table at index 1 into the given value; raises
// szError when it has another type.
bool OptStringField(lua_State* L, const char* szKey, const char* szError, std::string& sOut)
{
    lua_getfield(L, 1, szKey);
    bool bHave = !lua_isnil(L, -1);
    if (bHave) {
        // The exact type is compared because lua_isstring would also accept numbers. The text is
        // then copied by length, which keeps embedded zero bytes.
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "%s", szError);
        size_t uLen = 0;
        const char* p = lua_tolstring(L, -1, &uLen);
        sOut.assign(p, uLen);
    }
    lua_pop(L, 1);
    return bHave;
}

bool OptBoolField(lua_State* L, const char* szKey, const char* szError)
{
    lua_getfield(L, 1, szKey);
    if (!lua_isnil(L, -1) && !lua_isboolean(L, -1))
        luaL_error(L, "%s", szError);
    // An absent field is nil here and reads as false.
    bool b = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return b;
}

// Takes either a command string, which always runs detached, or an option table, where "wait"
// decides whether the child is waited for. All options are checked before the child is started, so
// a bad one has no side effect.
int l_exec(lua_State* L)
{
    std::string sCommand, sStdin, sTitle;
    bool bHaveCommand = false, bHaveStdin = false, bWait = false;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        size_t uLen = 0;
        const char* p = lua_tolstring(L, 1, &uLen);
        sCommand.assign(p, uLen);
        bHaveCommand = true;
    } else if (lua_istable(L, 1)) {
        lua_getfield(L, 1, "command");
        if (!lua_isnil(L, -1)) {
            if (lua_type(L, -1) != LUA_TSTRING)
                return luaL_error(L, "'command' string expected");
            sCommand = lua_tostring(L, -1);
            bHaveCommand = true;
        }
        lua_pop(L, 1);
        bHaveStdin = OptStringField(L, "stdin", "'stdin' should be a string", sStdin);
        // The child has no window or console of its own here: checked, then ignored.
        OptStringField(L, "title", "'title' should be a string", sTitle);
        bWait = OptBoolField(L, "wait", "'wait' should be a boolean");
        OptBoolField(L, "hidden", "'hidden' should be a boolean");
        OptBoolField(L, "minimized", "'minimized' should be a boolean");
    } else {
        return luaL_error(L, "table or string expected.");
    }
    if (!bHaveCommand)
        return luaL_error(L, "no command to execute.");

    PLAT::ChildRequest req;
    // The request only points at sCommand and sStdin, so both must stay alive and unchanged until
    // RunChild returns.
    req.m_szCommandLine = sCommand.c_str();
    req.m_bCapture = bWait;
    req.m_uCaptureLimit = size_t(-1);
    req.m_bDetach = !bWait;
    req.m_pStdin = bHaveStdin ? &sStdin : nullptr;
    PLAT::ChildResult result;
    // A child that could not be started gives three results: 1, an empty output and the system's
    // error text. There is no process id in this case.
    if (!PLAT::RunChild(req, result)) {
        lua_pushinteger(L, 1);
        lua_pushliteral(L, "");
        lua_pushstring(L, std::strerror(result.m_nErrno));
        return 3;
    }
    // Without waiting there is no exit code to report, so 0 only says that the start succeeded.
    lua_pushinteger(L, bWait ? result.m_nExitCode : 0);
    lua_pushlstring(L, result.m_sOut.data(), result.m_sOut.size());
    lua_pushlstring(L, result.m_sErr.data(), result.m_sErr.size());
    lua_pushinteger(L, result.m_nPid);
    return 4;
}

int l_enumprocesses(lua_State* L)
{
    std::vector<std::string> names;
    if (!PLAT::EnumProcessNames(names)) {
        // False tells a failed enumeration from an empty list, which would be an empty table.
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int l_exit(lua_State* L)
{
    // Does not return to the script. Exit handlers and static destructors run, but the destructors
    // of locals on the call stack do not.
    std::exit(int(luaL_optinteger(L, 1, 0)));
}

int l_getenv(lua_State* L)
{
    std::string sValue;
    if (PLAT::GetEnvVar(luaL_checkstring(L, 1), sValue))
        lua_pushlstring(L, sValue.data(), sValue.size());
    else
        lua_pushnil(L);
    return 1;
}

int l_remove(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    // A non-null result is the reason for refusal. It goes back to the script and the delete is
    // never attempted.
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return PushOsResult(L, szErr);
    return PushOsResult(L, TAV::FS::Delete(szPath));
}

int l_rename(lua_State* L)
{
    const char* szFrom = luaL_checkstring(L, 1);
    const char* szTo = luaL_checkstring(L, 2);
    // A move takes the file away from where it was: both ends must be the scripts' to change.
    if (const char* szErr = TAV::CheckChangeablePath(szFrom))
        return PushOsResult(L, szErr);
    if (const char* szErr = TAV::CheckChangeablePath(szTo))
        return PushOsResult(L, szErr);
    return PushOsResult(L, TAV::FS::Move(szFrom, szTo));
}

int l_copy(lua_State* L)
{
    // Both paths are checked here: a copy with a missing path is refused as an argument error.
    const char* szFrom = luaL_checkstring(L, 1);
    const char* szTo = luaL_checkstring(L, 2);
    // Only the destination is checked, since a copy leaves the source in place.
    if (const char* szErr = TAV::CheckChangeablePath(szTo))
        return PushOsResult(L, szErr);
    return PushOsResult(L, TAV::FS::CopyFile(szFrom, szTo, false, lua_toboolean(L, 3) != 0));
}

int l_setlocale(lua_State* L)
{
    // Must stay in step with s_szNames: luaL_checkoption returns an index into the names, which
    // then selects the category here.
    static const int s_nCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const s_szNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* szLocale = luaL_optstring(L, 1, nullptr);
    int nOption = luaL_checkoption(L, 2, "all", s_szNames);
    // A missing locale passes null, which only queries the current one. A locale that cannot be
    // set makes setlocale return null, which is pushed as nil.
    lua_pushstring(L, std::setlocale(s_nCategories[nOption], szLocale));
    return 1;
}

int l_tmpname(lua_State* L)
{
    // Keeping the entry gives scripts this message instead of an attempt to call nil.
    return luaL_error(L, "`tmpname' not supported");
}

const luaL_Reg s_OsLib[] = {
    {"clock", l_clock},
    {"time", l_time},
    {"date", l_date},
    {"difftime", l_difftime},
    {"execute", l_execute},
    {"sleep", l_sleep},
    {"exec", l_exec},
    {"enumprocesses", l_enumprocesses},
    {"exit", l_exit},
    {"getenv", l_getenv},
    {"remove", l_remove},
    {"rename", l_rename},
    {"copy", l_copy},
    {"setlocale", l_setlocale},
    {"tmpname", l_tmpname},
    {nullptr, nullptr},
};

}  // namespace

void RegisterOsFunctions(lua_State* L)
{
    // With a null library name, luaL_register fills the table on top of the stack, so the caller
    // must push it first. It is still there afterwards.
    luaL_register(L, nullptr, s_OsLib);
}

}  // namespace ORB
