// Enumerators that walk a script table reached by a dotted path, stopping at tables or at plain values, and the value readers used with them.
#include "Orb/Script/luaTableEnum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crAlloc.h"
#include "lua.h"

namespace ORB {

// Resolves a dotted path to a table on the main state's stack and steps through it with lua_next,
// keeping the key and value on the stack between steps. Starting an enumeration formats the path,
// creates the enumerator, lets Init push the table and a nil key, then takes the first step, so a
// caller tests IsValid before calling Next. The readers convert the value on top and then set the
// stack height; the Peek forms pass the current height, which leaves the entry in place for the
// next step.
const char g_szErrLuaTableReader[] = "Lua Table Reader Error";

const char* SplitLuaPathComponent(const char* szPath, char (&szOut)[256], bool& bTooLong)
{
    const char* szDot = std::strchr(szPath, '.');
    size_t uLength = szDot ? size_t(szDot - szPath) : std::strlen(szPath);
    // The last byte is kept for the terminator, so 255 characters fit and 256 do not.
    bTooLong = uLength >= sizeof(szOut);
    if (bTooLong)
        uLength = sizeof(szOut) - 1;
    std::memcpy(szOut, szPath, uLength);
    szOut[uLength] = 0;
    return szDot ? szDot + 1 : nullptr;
}

bool PushLuaPath(lua_State* L, const char* szPath)
{
    char szComponent[256];
    bool bTooLong = false;
    const char* szRest = SplitLuaPathComponent(szPath, szComponent, bTooLong);
    if (bTooLong)
        return false;
    lua_pushstring(L, szComponent);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // "Foo.3.Bar" pushes the global Foo, then Foo[3], then Foo[3].Bar. Parents stay below, so the
    // caller must restore the height.
    while (lua_istable(L, -1) && szRest) {
        szRest = SplitLuaPathComponent(szRest, szComponent, bTooLong);
        if (bTooLong)
            return false;
        int nKey = 0;
        // A leading number is enough: "3" and "3rd" both look up integer key 3.
        if (std::sscanf(szComponent, "%d", &nKey) == 1)
            lua_pushinteger(L, nKey);
        else
            lua_pushstring(L, szComponent);
        lua_rawget(L, -2);
    }
    return lua_istable(L, -1);
}

CBaseTableEnum::~CBaseTableEnum()
{
    // -1 means there is nothing to restore: Init never ran, or it has already put the stack back.
    if (m_nSavedHeight >= 0)
        lua_settop(g_pLuaState, m_nSavedHeight);
}

const char* CBaseTableEnum::Init(const char* szPath)
{
    lua_State* L = g_pLuaState;
    // With a null path the caller's table lies below this height and so outlives the enumerator.
    m_nSavedHeight = lua_gettop(L);
    if (szPath) {
        if (!PushLuaPath(L, szPath)) {
            lua_settop(L, m_nSavedHeight);
            m_nSavedHeight = -1;
            return g_szErrLuaTableReader;
        }
    } else if (!lua_istable(L, -1)) {
        return g_szErrLuaTableReader;
    }
    // An absolute index, because the key and value pushed above would shift a negative one.
    m_nTableIndex = lua_gettop(L);
    lua_pushnil(L);
    m_bHasEntry = false;
    return nullptr;
}

const char* CBaseTableEnum::GetKey()
{
    // The returned pointer refers to this member and holds only until the next GetKey or the
    // enumerator's end.
    m_strKey.clear();
    if (!m_bHasEntry)
        return m_strKey.c_str();
    lua_State* L = g_pLuaState;
    int nType = lua_type(L, -2);
    if (nType == LUA_TNUMBER || nType == LUA_TSTRING) {
        // A copy: converting the key itself in place would break the traversal.
        lua_pushvalue(L, -2);
        size_t uLength = 0;
        const char* sz = lua_tolstring(L, -1, &uLength);
        m_strKey.assign(sz, uLength);
        lua_pop(L, 1);
    }
    return m_strKey.c_str();
}

bool CBaseTableEnum::Next()
{
    // At the end lua_next pops the key without pushing another, so a further call would take the
    // walked table itself for a key.
    if (m_bExhausted)
        return false;
    lua_State* L = g_pLuaState;
    // Only the value goes; lua_next needs the key to find the following entry.
    if (m_bHasEntry)
        lua_pop(L, 1);
    if (!lua_next(L, m_nTableIndex)) {
        m_bHasEntry = false;
        m_bExhausted = true;
        return false;
    }
    m_bHasEntry = true;
    return true;
}

bool CBaseTableEnum::NextOfKind(int nType1, int nType2)
{
    while (CBaseTableEnum::Next()) {
        int nType = lua_type(g_pLuaState, -1);
        if (nType == nType1 || nType == nType2)
            return true;
    }
    return false;
}

bool CTableEnum::Next()
{
    return NextOfKind(LUA_TTABLE, LUA_TTABLE);
}

bool CValueEnum::Next()
{
    return NextOfKind(LUA_TNUMBER, LUA_TSTRING);
}

namespace {

template <class T>
const char* StartEnum(TAV::RefPtr<T>& rOut, const char* szPath)
{
    T* pEnum = new T();
    rOut = pEnum;
    if (const char* szErr = pEnum->Init(szPath)) {
        rOut = nullptr;
        return szErr;
    }
    // The result is ignored because a table without a matching entry is no error; IsValid then
    // tells the caller.
    pEnum->Next();
    return nullptr;
}

template <class T>
const char* StartEnumAtPath(TAV::RefPtr<T>& rOut, const char* szFormat, va_list args)
{
    char szPath[256];
    int n = std::vsnprintf(szPath, sizeof(szPath), szFormat, args);
    // vsnprintf returns the full length, so a path that was cut is refused instead of looked up.
    if (n < 0 || size_t(n) >= sizeof(szPath)) {
        rOut = nullptr;
        return g_szErrLuaTableReader;
    }
    return StartEnum(rOut, szPath);
}

}  // namespace

const char* EnumLuaValues(TAV::RefPtr<CValueEnum>& rOut, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const char* szErr = StartEnumAtPath(rOut, szFormat, args);
    va_end(args);
    return szErr;
}

const char* EnumLuaTables(TAV::RefPtr<CTableEnum>& rOut, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const char* szErr = StartEnumAtPath(rOut, szFormat, args);
    va_end(args);
    return szErr;
}

const char* EnumLuaValuesOnTop(TAV::RefPtr<CValueEnum>& rOut)
{
    return StartEnum(rOut, nullptr);
}

const char* LuaPopInt(int32_t& nOut, int nHeight)
{
    lua_State* L = g_pLuaState;
    bool bRead = false;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        nOut = int32_t(lua_tointeger(L, -1));
        bRead = true;
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        const char* sz = lua_tostring(L, -1);
        bRead = ScanIntText(sz, nOut);
        int n = 0;
        // A "0x" that "%x" cannot read falls back to "%d", which reads its 0.
        if (!bRead && std::sscanf(sz, "%d", &n) == 1) {
            nOut = n;
            bRead = true;
        }
    }
    // Cut only after the last use of sz: once popped, the string may be collected.
    lua_settop(L, nHeight);
    if (!bRead) {
        nOut = 0;
        return g_szErrLuaTableReader;
    }
    return nullptr;
}

const char* LuaPeekInt(int32_t& nOut)
{
    return LuaPopInt(nOut, lua_gettop(g_pLuaState));
}

char* LuaPopString(int nHeight)
{
    lua_State* L = g_pLuaState;
    size_t uLength = 0;
    const char* sz = nullptr;
    int nType = lua_type(L, -1);
    // A number becomes a string in this stack slot only; the table keeps its number and the
    // traversal key is untouched.
    if (nType == LUA_TSTRING || nType == LUA_TNUMBER)
        sz = lua_tolstring(L, -1, &uLength);
    char* szOut = static_cast<char*>(TAV::MemAlloc(uLength + 1));
    if (szOut) {
        if (uLength)
            std::memcpy(szOut, sz, uLength);
        szOut[uLength] = 0;
    }
    lua_settop(L, nHeight);
    return szOut;
}

char* LuaPeekString()
{
    return LuaPopString(lua_gettop(g_pLuaState));
}

}  // namespace ORB
