// The script table utf8: character-wise length, substring, code, reverse search, cursor moves and character classes of UTF-8 texts.
#include "Orb/ScriptLib/luaUtf8Lib.h"

#include <cstring>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Platform/PlatformLocale.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// The start of character nIndex (from 1), or null when the text has fewer characters. Stray
// continuation bytes belong to no character.
const char* CharAt(const char* szText, int32_t nIndex)
{
    if (nIndex < 1)
        return nullptr;
    for (const char* p = szText; *p; ++p) {
        if (TAV::Utf8IsLead(*p) && --nIndex == 0)
            return p;
    }
    return nullptr;
}

// The 16-bit value of the character at p.
bool DecodeChar(const char* p, uint32_t& uValue)
{
    char16_t units[2];
    if (TAV::Utf8ToUcs2(p, units, units + 2, 1))
        return false;
    uValue = units[0];
    return true;
}

int32_t Utf8Len(const char* szText)
{
    return int32_t(TAV::Utf8Length(szText));
}

int l_sub(lua_State* L)
{
    const char* szText = nullptr;
    int32_t i = 0, j = -1;
    LuaArgs args = ReadLuaArgsOpt<const char*, int, int>(L, 2, szText, i, j);
    if (args.m_szError || lua_gettop(L) > 3)
        return LuaFail(L, "ORB::utf8_sub", args.m_szError ? args.m_szError : g_szLuaArgMismatch, LuaNeutral::Zero);
    const int32_t nCount = int32_t(TAV::Utf8Length(szText));
    if (i < 0)
        i += nCount + 1;
    if (j < 0)
        j += nCount + 1;
    int32_t nStart = i - 1 > 0 ? i - 1 : 0;
    int32_t nEnd = j - 1;
    if (i - 1 >= nCount || nEnd < nStart) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (nEnd > nCount - 1)
        nEnd = nCount - 1;
    // A text without characters (empty, or continuation bytes alone) has no end character.
    if (nEnd < nStart) {
        lua_pushliteral(L, "");
        return 1;
    }
    const char* pStart = CharAt(szText, nStart + 1);
    const char* pEnd = TAV::Utf8Advance(CharAt(szText, nEnd + 1), 1);
    lua_pushlstring(L, pStart, size_t(pEnd - pStart));
    return 1;
}

// text, i: push(character i) pushes the answer, or returns false to answer false as a position
// outside the text does.
template <class Push>
int CharBinding(lua_State* L, const char* szLabel, Push push)
{
    const char* szText = nullptr;
    int32_t i = 0;
    LuaArgs args = ReadLuaArgs<const char*, int>(L, szText, i);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    const char* p = CharAt(szText, i);
    if (!p || !push(p))
        lua_pushboolean(L, 0);
    return 1;
}

int l_byte(lua_State* L)
{
    return CharBinding(L, "ORB::utf8_byte", [L](const char* p) {
        uint32_t uValue = 0;
        if (!DecodeChar(p, uValue))
            return false;
        lua_pushinteger(L, lua_Integer(uValue));
        return true;
    });
}

int l_RFind(lua_State* L)
{
    const char* szText = nullptr;
    const char* szPattern = nullptr;
    LuaArgs args = ReadLuaArgs<const char*, const char*>(L, szText, szPattern);
    if (args.m_szError)
        return LuaFail(L, "ORB::utf8_RFind", args.m_szError, LuaNeutral::Zero);
    const char* pHit = TAV::Utf8FindLast(szText, szPattern);
    if (!pHit) {
        lua_pushboolean(L, 0);
        return 1;
    }
    int32_t nBefore = 0;
    for (const char* p = szText; p < pHit; ++p)
        nBefore += TAV::Utf8IsLead(*p) ? 1 : 0;
    lua_pushinteger(L, nBefore + 1);
    return 1;
}

// Advance and Retreat bound byte positions by the character count, as scripts rely on.
int32_t Utf8AdvanceFrom(const char* szText, int32_t nPos, int32_t n)
{
    const int64_t nCount = TAV::Utf8Length(szText);
    const int64_t p = int64_t(nPos) - 1;
    if (p < 0 || p >= nCount || n < 1 || p + n >= nCount)
        return 1;
    return int32_t(TAV::Utf8Advance(szText + p, n) - szText + 1);
}

int32_t Utf8RetreatFrom(const char* szText, int32_t nPos, int32_t n)
{
    const int64_t nCount = TAV::Utf8Length(szText);
    const int64_t p = int64_t(nPos) - 1;
    if (p < 1 || p >= nCount || n < 1 || n > p)
        return 1;
    return int32_t(TAV::Utf8Back(szText + p, szText, n) - szText + 1);
}

int l_IsSeparator(lua_State* L)
{
    return CharBinding(L, "ORB::utf8_IsSeparator", [L](const char* p) {
        lua_pushinteger(L, TAV::Utf8IsSeparator(p) ? 1 : 0);
        return true;
    });
}

const luaL_Reg s_Utf8Lib[] = {
    LuaBind<"len", Utf8Len, "ORB::utf8_len", LuaNeutral::Zero>,
    {"sub", l_sub},
    {"byte", l_byte},
    {"rfind", l_RFind},
    LuaBind<"Advance", Utf8AdvanceFrom, "ORB::utf8_Advance", LuaNeutral::Zero>,
    LuaBind<"Retreat", Utf8RetreatFrom, "ORB::utf8_Retreat", LuaNeutral::Zero>,
    LuaBind<"IsAlpha", Utf8CharIsAlpha, "ORB::utf8_IsAlpha", LuaNeutral::Zero>,
    {"IsSeparator", l_IsSeparator},
    {nullptr, nullptr},
};

}  // namespace

bool Utf8CharIsAlpha(const char* szText, int32_t nIndex)
{
    const char* p = CharAt(szText, nIndex);
    uint32_t uValue = 0;
    return p && DecodeChar(p, uValue) && PLAT::IsAlphaWide(uValue);
}

void OpenUtf8Lib(lua_State* L)
{
    luaL_register(L, "utf8", s_Utf8Lib);
    lua_pop(L, 1);
}

}  // namespace ORB
