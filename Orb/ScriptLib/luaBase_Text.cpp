// Base utilities for text: UTF-8 conversion, quoted-string extraction, byte strings as numbers, deep comparison, literals, call stacks, wildcards and debug output.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// The tables of the pairs under comparison, so that a cycle answers instead of recursing until
// the C stack is gone.
struct CompareState {
    // Works as a stack from the outermost pair inward, so its size is also the current nesting
    // depth.
    std::vector<std::pair<const void*, const void*>> m_Active;
};

// Here d is the number of table levels still to open: at 0 two tables count as equal, and a
// negative d never reaches 0, which leaves kCompareMaxNesting as the bound. Both indices must be
// absolute, since values are pushed while they are in use. The stack is left as it was found.
bool DeepEqual(lua_State* L, int ia, int ib, int64_t d, CompareState& st)
{
    // Settles equal plain values and identical tables, and honours an __eq metamethod, so tables
    // that declare themselves equal are not opened.
    if (lua_equal(L, ia, ib))
        return true;
    if (!lua_istable(L, ia) || !lua_istable(L, ib))
        return false;
    // Comes after the type test, so at the depth limit a table still differs from a number.
    if (d == 0)
        return true;
    // Each level keeps a key and two values on the stack while it recurses, so deep tables would
    // outgrow the slots Lua guarantees to a C function.
    if (!lua_checkstack(L, 4))
        return false;
    const std::pair<const void*, const void*> pair{lua_topointer(L, ia), lua_topointer(L, ib)};
    // Meeting a pair again inside itself means a cycle. It counts as equal here, because the outer
    // comparison of the same pair is still running and will find any difference.
    for (const auto& active : st.m_Active)
        if (active == pair)
            return true;
    if (int(st.m_Active.size()) >= kCompareMaxNesting)
        return false;

    const int nTop = lua_gettop(L);
    const int nMetaA = lua_getmetatable(L, ia);
    const int nMetaB = lua_getmetatable(L, ib);
    // Both tables must have the same metatable or none. lua_getmetatable pushes nothing when there
    // is none, hence the raw comparison is skipped then and the top is reset by number.
    const bool bMetaOk = nMetaA == nMetaB && (!nMetaA || lua_rawequal(L, -1, -2));
    lua_settop(L, nTop);
    if (!bMetaOk)
        return false;

    // First pass: every key of the first table must exist in the second. Values are not compared
    // yet, so a missing key is found before any recursion.
    lua_pushnil(L);
    while (lua_next(L, ia)) {
        lua_pop(L, 1);
        // The lookup uses up a copy of the key; the original has to stay on top for the next
        // lua_next.
        lua_pushvalue(L, -1);
        lua_rawget(L, ib);
        const bool bPresent = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!bPresent) {
            lua_settop(L, nTop);
            return false;
        }
    }

    // Second pass: walks the other table, which also finds keys that the first one lacks, and
    // compares the values.
    st.m_Active.push_back(pair);
    bool bEqual = true;
    lua_pushnil(L);
    while (bEqual && lua_next(L, ib)) {
        // key at nTop + 1, b[k] at nTop + 2
        lua_pushvalue(L, nTop + 1);
        lua_rawget(L, ia);
        // The sides swap at each level, and pairs are ordered. For a = {a} and b = {b} the active
        // pairs are (a,b), then (b,a), and the third level meets (a,b) again and stops.
        bEqual = !lua_isnil(L, -1) && DeepEqual(L, nTop + 2, nTop + 3, d - 1, st);
        lua_settop(L, nTop + 1);
    }
    // Popped on inequality as well, so the list holds just the pairs that enclose the current one.
    st.m_Active.pop_back();
    lua_settop(L, nTop);
    return bEqual;
}

}  // namespace

// Makes text from a single UTF-16 unit. Only the low 16 bits count: 0x10041 gives the same result
// as 0x41, "A".
std::string WcharToUtf8(int32_t nCode)
{
    const char16_t aUnits[2] = {char16_t(nCode & 0xFFFF), 0};
    return TAV::WideToUtf8(aUnits);
}

int l_UnicodeEscapeCharactersToUtf8(lua_State* L, const char* szLabel)
{
    if (!lua_isstring(L, 1))
        return LuaFail(L, szLabel, "lua_isstring(L, 1)", LuaNeutral::EmptyString);
    size_t uLen = 0;
    const char* sz = lua_tolstring(L, 1, &uLen);
    std::string strOut;
    TAV::UnescapeUnicode(strOut, sz, int(uLen));
    return LuaPushStdString(L, strOut);
}

// Moves the quoted contents into a table and leaves their numbers in the text: say "hi" and "yo"
// gives {hi, yo} and say "1" and "2". Here p marks the first byte not yet copied and r the place
// where the search goes on.
int l_ExtractStrings(lua_State* L, const char* szLabel)
{
    if (!lua_isstring(L, 1))
        return LuaFail(L, szLabel, "lua_isstring(L, 1)", LuaNeutral::False);
    size_t uLen = 0;
    const char* s = lua_tolstring(L, 1, &uLen);
    lua_newtable(L);
    const int nTable = lua_gettop(L);
    int nCount = 0;
    std::string strOut;
    size_t p = 0, r = 0;
    for (;;) {
        const void* pQuote = r < uLen ? std::memchr(s + r, '"', uLen - r) : nullptr;
        if (!pQuote)
            break;
        const size_t open = size_t(static_cast<const char*>(pQuote) - s);
        // An empty pair of quotes gets no number. Since p stays put, the pair is copied unchanged
        // with the next stretch of text.
        if (open + 1 < uLen && s[open + 1] == '"') {
            r = open + 2;
            continue;
        }
        strOut.append(s + p, open + 1 - p);
        size_t close = open + 1;
        // A quote after a backslash does not close the string. The look back is within bounds, as
        // the opening quote lies before the first byte tested.
        while (close < uLen && (s[close] != '"' || s[close - 1] == '\\'))
            ++close;
        // Three results for an unclosed quote: the table with the strings found so far, false and
        // the message.
        if (close >= uLen) {
            lua_pushboolean(L, 0);
            lua_pushliteral(L, "malformed quotes");
            return 3;
        }
        if (close > open + 1) {
            std::string strContent;
            TAV::UnescapeUnicode(strContent, s + open + 1, int(close - open - 1));
            LuaPushStdString(L, strContent);
            lua_rawseti(L, nTable, ++nCount);
            strOut += std::to_string(nCount);
        }
        // The closing quote is copied with the following text, but the search starts behind it, or
        // it would be taken for an opening one.
        p = close;
        r = close + 1;
    }
    strOut.append(s + p, uLen - p);
    return 1 + LuaPushStdString(L, strOut);
}

int l_ConsolePrint(lua_State*)
{
    // The console has no destination in this system.
    return 0;
}

int l_OutputDebugString(lua_State* L)
{
    if (TAV::Debug::IsDebuggerOutputOn() && lua_isstring(L, 1))
        TAV::Debug::OutputDebugText(lua_tostring(L, 1));
    return 0;
}

// Writes the low nCount bytes, highest first: 0x41424344 with count 2 gives "CD". Higher bytes are
// dropped, and a missing count is refused like 0.
int l_NumToChars(lua_State* L, const char* szLabel)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return LuaFail(L, szLabel, "lua_type(L, 1) == LUA_TNUMBER", LuaNeutral::EmptyString);
    const int nCount = lua_isnumber(L, 2) ? int(lua_tointeger(L, 2)) : 0;
    if (nCount <= 0 || nCount > 4)
        return LuaFail(L, szLabel, "count > 0 && count <= 4", LuaNeutral::EmptyString);
    const uint32_t uValue = uint32_t(lua_tointeger(L, 1));
    char aBytes[4];
    for (int i = 0; i < nCount; ++i)
        aBytes[i] = char(uValue >> (8 * (nCount - 1 - i)));
    lua_pushlstring(L, aBytes, size_t(nCount));
    return 1;
}

// Reads the bytes highest first, the reverse of l_NumToChars. Earlier bytes are shifted out beyond
// four, so "ABCDE" gives the same number as "BCDE"; an empty string gives 0.
int l_CharsToNum(lua_State* L, const char* szLabel)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return LuaFail(L, szLabel, "lua_type(L, 1) == LUA_TSTRING", LuaNeutral::Zero);
    size_t uLen = 0;
    const char* s = lua_tolstring(L, 1, &uLen);
    uint32_t uValue = 0;
    for (size_t i = 0; i < uLen; ++i)
        uValue = (uValue << 8) | uint8_t(s[i]);
    return LuaPushInt(L, int32_t(uValue));
}

// Compares from the last byte back, taking the low byte of the number each time. Just the string's
// length is checked: 0x4142 matches "B" as well as "AB". An empty string matches nothing.
int l_CompareNumAndChars(lua_State* L, const char* szLabel)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return LuaFail(L, szLabel, "lua_type(L, 1) == LUA_TNUMBER", LuaNeutral::False);
    if (lua_type(L, 2) != LUA_TSTRING)
        return LuaFail(L, szLabel, "lua_type(L, 2) == LUA_TSTRING", LuaNeutral::False);
    uint32_t uValue = uint32_t(lua_tointeger(L, 1));
    size_t uLen = 0;
    const char* s = lua_tolstring(L, 2, &uLen);
    bool bEqual = uLen > 0;
    for (size_t i = uLen; bEqual && i-- > 0; uValue >>= 8)
        bEqual = uint8_t(s[i]) == (uValue & 0xFF);
    return LuaPushBool(L, bEqual);
}

int l_compare(lua_State* L)
{
    // A missing depth or 0 becomes -1, no limit; depth 1 becomes 0, where any two tables are
    // equal. The 64-bit type keeps the subtraction from overflowing.
    const int64_t nDepth = lua_isnumber(L, 3) ? lua_tointeger(L, 3) : 0;
    // Fills missing arguments with nil, so both indices exist; two missing values compare equal.
    lua_settop(L, 2);
    CompareState st;
    return LuaPushBool(L, DeepEqual(L, 1, 2, nDepth - 1, st));
}

int l_StringToLuaCode(lua_State* L)
{
    const char q = lua_toboolean(L, 2) ? '\'' : '"';
    std::string strOut(1, q);
    if (lua_isstring(L, 1)) {
        size_t uLen = 0;
        const char* s = lua_tolstring(L, 1, &uLen);
        for (size_t i = 0; i < uLen; ++i) {
            switch (s[i]) {
            case '\0':
                // Three digits are needed: Lua reads up to three, so a shorter escape would
                // swallow a digit that follows in the text. The 026 below is decimal for the same
                // byte 0x1A.
                strOut += "\\000";
                break;
            case '\n':
                strOut += "\\n";
                break;
            case '\r':
                strOut += "\\r";
                break;
            case '\x1A':
                strOut += "\\026";
                break;
            case '\\':
                strOut += "\\\\";
                break;
            default:
                // Just the chosen quote is escaped; the other kind stands as it is. A value that
                // is neither string nor number gives an empty literal.
                if (s[i] == q)
                    strOut += '\\';
                strOut += s[i];
            }
        }
    }
    strOut += q;
    return LuaPushStdString(L, strOut);
}

// Adds the byte lengths of the array part. Numbers count by their text, so 12.5 adds 4, and other
// types add nothing.
int l_TableStrlen(lua_State* L)
{
    if (!lua_istable(L, 1))
        return LuaPushInt(L, 0);
    const int nCount = int(lua_objlen(L, 1));
    uint32_t uTotal = 0;
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, 1, i);
        const int nType = lua_type(L, -1);
        if (nType == LUA_TSTRING || nType == LUA_TNUMBER) {
            size_t uLen = 0;
            lua_tolstring(L, -1, &uLen);  // converts only this copy of a number
            uTotal += uint32_t(uLen);
        }
        lua_pop(L, 1);
    }
    return LuaPushInt(L, int32_t(uTotal));
}

// An optional thread comes first and shifts the other arguments by one. They are read from L in
// either case, while the stack that is listed belongs to T. A negative level becomes 0.
int l_GetStack(lua_State* L)
{
    lua_State* T = L;
    int nArg = 1;
    if (lua_isthread(L, 1)) {
        T = lua_tothread(L, 1);
        nArg = 2;
    }
    int32_t nLevel = lua_isnumber(L, nArg) ? lua_tointeger(L, nArg) : 0;
    if (nLevel < 0)
        nLevel = 0;
    const bool bFilter = lua_toboolean(L, nArg + 1) != 0;
    const char* szPrefix = lua_isnoneornil(L, nArg + 2) ? "" : luaL_checkstring(L, nArg + 2);
    return LuaPushStdString(L, LuaGetCallStack(T, nLevel, bFilter, szPrefix));
}

bool MatchWildcard(const char* szText, const char* szPattern)
{
    return TAV::WildcardMatch(szText, szPattern);
}

}  // namespace ORB
