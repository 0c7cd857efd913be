// The game's modifier functions: property values from a base value and the percentage and additive modifications that objects keep in their script tables.
#include "Game/GameModifiers.h"

#include "lua.h"

#include <cstdint>

namespace {

// Upvalues shared by both functions: the three field names.
constexpr int kUpModifications = 1;
constexpr int kUpMul = 2;
constexpr int kUpAdd = 3;
// Further upvalues of the functions made by CreateApplyModifier: its seven arguments.
constexpr int kUpMin = 4;
constexpr int kUpMax = 5;
constexpr int kUpOwner = 6;
constexpr int kUpProperty = 7;
constexpr int kUpGroup = 8;
constexpr int kUpId = 9;
constexpr int kUpMode = 10;
constexpr int kModifierUpvalues = 10;

// A number, or a text convertible to one; anything else counts as 0.
int32_t ToInt(lua_State* L, int nIndex)
{
    return int32_t(lua_tointeger(L, nIndex));
}

bool IsSet(lua_State* L, int nIndex)
{
    return lua_toboolean(L, nIndex) != 0;
}

// Pushes t[key] where t is at nTable and the key at nKey; ordinary indexing (metamethods,
// and the script's error for indexing a non-table).
void PushField(lua_State* L, int nTable, int nKey)
{
    nTable = nTable < 0 && nTable > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nTable : nTable;
    lua_pushvalue(L, nKey);
    lua_gettable(L, nTable);
}

// Applies one modification record (the value at nRecord, with the fields named by the texts at
// nMulKey and nAddKey) to nValue: the percentage "mul" rounded half away from zero, then "add".
// A nil or false record leaves the value as it is.
int32_t ApplyModification(lua_State* L, int nRecord, int nMulKey, int nAddKey, int32_t nValue)
{
    if (!IsSet(L, nRecord))
        return nValue;
    PushField(L, nRecord, nMulKey);
    PushField(L, nRecord, nAddKey);
    int64_t nProduct = int64_t(nValue) * ToInt(L, -2);
    nProduct += nProduct >= 0 ? 50 : -50;
    int32_t nResult = int32_t(nProduct / 100) + ToInt(L, -1);
    lua_pop(L, 2);
    return nResult;
}

int l_ApplyModifier(lua_State* L)
{
    lua_settop(L, 4);
    PushField(L, 1, lua_upvalueindex(kUpModifications));  // 5: t
    PushField(L, 5, 3);                                    // 6: m = t[id]
    if (IsSet(L, 4) && !lua_isnil(L, 6)) {
        PushField(L, 6, 4);
        lua_replace(L, 6);
    }
    if (!IsSet(L, 6)) {
        lua_pushvalue(L, 2);
        return 1;
    }
    lua_pushinteger(L, ApplyModification(L, 6, lua_upvalueindex(kUpMul), lua_upvalueindex(kUpAdd), ToInt(L, 2)));
    return 1;
}

// The function made by CreateApplyModifier, called with (object, parameter).
int l_AppliedModifier(lua_State* L)
{
    lua_settop(L, 2);
    const int nObject = 1, nParam = 2;
    int nMode = ToInt(L, lua_upvalueindex(kUpMode));
    int nSource = nObject;
    int nKey = lua_upvalueindex(kUpId);
    switch (nMode) {
    case 1:
    case 3:
        PushField(L, nObject, lua_upvalueindex(kUpProperty));
        break;
    case 2:
    case 4:
        PushField(L, nObject, lua_upvalueindex(kUpProperty));
        lua_pushvalue(L, nObject);
        lua_call(L, 1, 1);
        break;
    case 5:
        PushField(L, nObject, lua_upvalueindex(kUpProperty));
        PushField(L, -1, nParam);
        lua_remove(L, -2);
        nKey = nParam;
        break;
    case 6:
        PushField(L, nObject, lua_upvalueindex(kUpProperty));
        lua_pushvalue(L, nObject);
        lua_pushvalue(L, nParam);
        lua_call(L, 2, 1);
        nKey = nParam;
        break;
    default:
        lua_pushvalue(L, nParam);
        break;
    }
    int32_t nValue = ToInt(L, 3);
    if (nMode == 1 || nMode == 2) {
        PushField(L, nObject, lua_upvalueindex(kUpOwner));  // 4: the owner's table
        nSource = 4;
    } else {
        lua_pushnil(L);  // keeps the slots below in place
    }
    PushField(L, nSource, lua_upvalueindex(kUpModifications));  // 5: t
    int nGroup = lua_upvalueindex(kUpGroup);
    if (!IsSet(L, nGroup)) {
        PushField(L, 5, nKey);  // 6: m
    } else {
        PushField(L, 5, nGroup);
        if (!lua_isnil(L, 6)) {
            PushField(L, 6, nKey);
            lua_replace(L, 6);
        }
    }
    int32_t nResult = ApplyModification(L, 6, lua_upvalueindex(kUpMul), lua_upvalueindex(kUpAdd), nValue);
    if (IsSet(L, lua_upvalueindex(kUpMin))) {
        int32_t nMin = ToInt(L, lua_upvalueindex(kUpMin));
        if (nResult < nMin)
            nResult = nMin;
        else if (int32_t nMax = ToInt(L, lua_upvalueindex(kUpMax)); nResult > nMax)
            nResult = nMax;
    }
    lua_pushinteger(L, nResult);
    return 1;
}

void PushFieldNames(lua_State* L)
{
    lua_pushstring(L, "modifications");
    lua_pushstring(L, "mul");
    lua_pushstring(L, "add");
}

int l_CreateApplyModifier(lua_State* L)
{
    lua_settop(L, 7);
    PushFieldNames(L);
    for (int i = 1; i <= 7; ++i)
        lua_pushvalue(L, i);
    lua_pushcclosure(L, l_AppliedModifier, kModifierUpvalues);
    return 1;
}

}  // namespace

void OpenModifierLib(lua_State* L)
{
    PushFieldNames(L);
    lua_pushcclosure(L, l_ApplyModifier, 3);
    lua_setglobal(L, "_ApplyModifier");
    lua_pushcfunction(L, l_CreateApplyModifier);
    lua_setglobal(L, "CreateApplyModifier");
}
