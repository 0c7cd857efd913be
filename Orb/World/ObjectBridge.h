// The script twin of game objects: pushing an object's table, finding the object of a table, telling scripts of destruction, member readers and the object argument getters.
#pragma once

#include "Orb/Script/luaArgs.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct Entity;
struct GameObject;
class ObjList;

// Every function here runs on the game thread under the script lock; a null state means the
// main script state.

// Pushes the object's script table (made by its class's `new` on first need), or nil for no
// object, a dead one or a failing constructor. Leaves exactly one value.
void LuaPushObject(lua_State* L, GameObject* pObject);
// A new array of the non-null objects' tables with the "objlist" metatable.
void LuaPushObjectList(lua_State* L, const std::vector<GameObject*>& objects);
// The object stored under `true` in the table at nIndex; null for anything else. Only an object
// the engine allocated and has not freed is accepted: a forged light userdata names none. When
// __cobjectToCObject records a table for that address, only that very table names the object:
// another one is stale, from an object whose memory now serves a later one.
GameObject* GetCObjectFromTable(lua_State* L, int nIndex);
// Reads the array (1..n) of object tables at nIndex into out (cleared first). False when the value
// is not a table or an element is not a live object's table; out then holds the elements before it.
bool LuaReadObjectArray(lua_State* L, int nIndex, std::vector<GameObject*>& out);
// Reads the array (1..n) of object tables at nIndex into list (emptied first) as handles; elements
// that are no object's table are skipped. False when the value is not a table.
bool LuaReadObjList(lua_State* L, int nIndex, ObjList& list);
// Runs the script `delete` of the object (when bRunDelete) and then of its attached children.
void LuaDeleteObject(GameObject* pObject, bool bRunDelete, lua_State* L);
// Pushes the object's table and its member szName; returns the stack height to restore.
int GetMember(GameObject* pObject, const char* szName, lua_State* L = nullptr);
// A number as itself, a boolean as 1 or 0, anything else -2147483647.
int32_t GetLuaMemberInt(GameObject* pObject, const char* szName, lua_State* L = nullptr);
// The member "spline" as points in one reused list; raises "'point' expected" for a bad entry.
const std::vector<TAV::Point>& GetLuaMemberPointList(GameObject* pObject, lua_State* L = nullptr);
// True when the member "change_terrain_height" is the boolean true.
bool GetChangeTerrainHeight(GameObject* pObject);
// Sets the member "entity" to szEntity.
void SetLuaMemberEntity(GameObject* pObject, const char* szEntity);
// Calls szFunction (of the global table szTable when given) with one integer; true on success.
bool CallLuaFunctionInt(const char* szTable, const char* szFunction, int32_t nValue);
// Calls szClass's script method szMethod as (class table, object, text); result ignored.
void CallClassMethod(TAV::StrID cls, const char* szMethod, GameObject* pObject, const char* szText);
// The same with a second object as the last argument.
void CallClassMethod(TAV::StrID cls, const char* szMethod, GameObject* pObject, GameObject* pOther);

// Argument getters: null on success, else the reason "".
const char* LuaGetObject(int nIndex, lua_State* L, GameObject*& pOut);
const char* LuaGetEntity(int nIndex, lua_State* L, Entity*& pOut);
const char* LuaGetEntityState(int nIndex, lua_State* L, int32_t& nOut);
// As LuaGetEntityState, but a name EntityStates does not map gives -1.
const char* LuaGetStateArg2(int nIndex, lua_State* L, int32_t& nOut);
// A spot number or EntitySpots[name]; an unmapped name succeeds with bFound cleared when
// bOptional, else fails.
const char* LuaGetEntitySpot(int nIndex, lua_State* L, int32_t& nOut, bool& bFound, bool bOptional);

struct EntitySpotArg {
    int32_t m_nSpot = -1;
    bool m_bFound = false;
};
struct OptionalEntitySpotArg {
    int32_t m_nSpot = -1;
    bool m_bFound = false;
};

template <>
struct LuaArgTraits<GameObject*> : LuaGetterTraits<GameObject*, LuaGetObject> {};
template <>
struct LuaArgTraits<Entity*> {
    using Dest = Entity*;
    static const char* Read(lua_State* L, int, Dest& d) { return LuaGetEntity(1, L, d); }
};
struct EntityStateArg {};
struct StateArg2 {};
template <>
struct LuaArgTraits<EntityStateArg> : LuaGetterTraits<int32_t, LuaGetEntityState> {};
template <>
struct LuaArgTraits<StateArg2> {
    using Dest = int32_t;
    static const char* Read(lua_State* L, int, Dest& d) { return LuaGetStateArg2(2, L, d); }
};
template <>
struct LuaArgTraits<EntitySpotArg> {
    using Dest = EntitySpotArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntitySpot(i, L, d.m_nSpot, d.m_bFound, false); }
};
template <>
struct LuaArgTraits<OptionalEntitySpotArg> {
    using Dest = OptionalEntitySpotArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntitySpot(i, L, d.m_nSpot, d.m_bFound, true); }
};

}  // namespace ORB
