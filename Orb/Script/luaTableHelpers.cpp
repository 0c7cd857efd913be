// Sorting script array tables by a path of fields, and the Morton order of integer points.
#include "Orb/Script/luaTableHelpers.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

using Compare = bool (*)(int nArgs, lua_State* L);

// Pushes the value reached from the element at nIndex through the keys at 2..nArgs.
void PushFieldPath(lua_State* L, int nIndex, int nArgs)
{
    lua_pushvalue(L, nIndex);
    for (int k = 2; k <= nArgs; ++k) {
        lua_pushvalue(L, k);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
}

bool Less(lua_State* L, int nArgs, int nA, int nB)
{
    PushFieldPath(L, nA, nArgs);
    PushFieldPath(L, nB < 0 ? nB - 1 : nB, nArgs);
    bool bLess = lua_lessthan(L, -2, -1) != 0;
    lua_pop(L, 2);
    return bLess;
}

// Applies the comparison to copies of the values at nA and nB (pushed A, then B).
bool SortComp(lua_State* L, Compare fnCompare, int nArgs, int nA, int nB)
{
    nA = nA < 0 ? lua_gettop(L) + 1 + nA : nA;
    nB = nB < 0 ? lua_gettop(L) + 1 + nB : nB;
    lua_pushvalue(L, nA);
    lua_pushvalue(L, nB);
    bool b = fnCompare(nArgs, L);
    lua_pop(L, 2);
    return b;
}

void Set2(lua_State* L, int i, int j)
{
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Lua 5.1's auxsort with the comparison replaced.
void AuxSort(lua_State* L, int l, int u, Compare fnCompare, int nArgs)
{
    while (l < u) {
        lua_rawgeti(L, 1, l);
        lua_rawgeti(L, 1, u);
        if (SortComp(L, fnCompare, nArgs, -1, -2))
            Set2(L, l, u);
        else
            lua_pop(L, 2);
        if (u - l == 1)
            break;
        int i = (l + u) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, l);
        if (SortComp(L, fnCompare, nArgs, -2, -1)) {
            Set2(L, i, l);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, u);
            if (SortComp(L, fnCompare, nArgs, -1, -2))
                Set2(L, i, u);
            else
                lua_pop(L, 2);
        }
        if (u - l == 2)
            break;
        lua_rawgeti(L, 1, i);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, u - 1);
        Set2(L, i, u - 1);
        // a[l] <= P == a[u-1] <= a[u]: only l+1..u-2 remain. A comparison that is no order can
        // walk i or j off the range; that must stop with an error, not read beyond it.
        i = l;
        int j = u - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), SortComp(L, fnCompare, nArgs, -1, -2)) {
                if (i > u)
                    luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), SortComp(L, fnCompare, nArgs, -3, -1)) {
                if (j < l)
                    luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            Set2(L, i, j);
        }
        lua_rawgeti(L, 1, u - 1);
        lua_rawgeti(L, 1, i);
        Set2(L, u - 1, i);
        if (i - l < u - i) {
            j = l;
            i = i - 1;
            l = i + 2;
        } else {
            j = i + 1;
            i = u;
            u = j - 2;
        }
        AuxSort(L, j, i, fnCompare, nArgs);
    }
}

int SortBinding(lua_State* L, const char* szBinding, void (*fnSort)(lua_State*, int, int, int))
{
    if (lua_type(L, 1) != LUA_TTABLE)
        return LuaFail(L, szBinding, "lua_type(L, 1) == LUA_TTABLE", LuaNeutral::False);
    if (lua_type(L, 2) == LUA_TNIL)
        return LuaFail(L, szBinding, "lua_type(L, 2) != LUA_TNIL", LuaNeutral::False);
    int nArgs = lua_gettop(L);
    fnSort(L, 1, int(lua_objlen(L, 1)), nArgs);
    return 0;
}

}  // namespace

bool LuaLessByField(int nArgs, lua_State* L)
{
    return Less(L, nArgs, -2, -1);
}

bool LuaGreaterByField(int nArgs, lua_State* L)
{
    return Less(L, nArgs, -1, -2);
}

void LuaSortByField(lua_State* L, int nLow, int nHigh, int nArgs)
{
    luaL_checkstack(L, 40, "");
    AuxSort(L, nLow, nHigh, LuaLessByField, nArgs);
}

void LuaSortByFieldDescending(lua_State* L, int nLow, int nHigh, int nArgs)
{
    luaL_checkstack(L, 40, "");
    AuxSort(L, nLow, nHigh, LuaGreaterByField, nArgs);
}

bool PointMortonLess(const TAV::Point& a, const TAV::Point& b)
{
    if (a.x == b.x && a.y == b.y)
        return a.z < b.z;
    // Compared as signed values on purpose: scripts depend on these answers, sign bit included.
    int32_t dx = a.x ^ b.x;
    int32_t dy = a.y ^ b.y;
    if (dx < dy && dx < (dx ^ dy))
        return a.y < b.y;
    return a.x < b.x;
}

int l_sortby(lua_State* L)
{
    return SortBinding(L, "ORB::l_sortby", LuaSortByField);
}

int l_sortby_descending(lua_State* L)
{
    return SortBinding(L, "ORB::l_sortby_descending", LuaSortByFieldDescending);
}

static const luaL_Reg s_SortByFieldLib[] = {
    {"sortby_field", l_sortby},
    {"sortby_field_descending", l_sortby_descending},
    {nullptr, nullptr}};

void OpenSortByFieldLib(lua_State* L)
{
    luaL_register(L, "table", s_SortByFieldLib);
    lua_pop(L, 1);
}

}  // namespace ORB
