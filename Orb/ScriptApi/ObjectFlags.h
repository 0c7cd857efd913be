// Object flag methods, class-flag queries, the saved-file flag toggles and the collection functions.
#pragma once

#include "lauxlib.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs, g_CollectionFuncs and g_ObjectGlobalFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectFlagsMethods[];
extern const luaL_Reg g_ObjectFlagsCollectionFuncs[];
extern const luaL_Reg g_ObjectFlagsGlobals[];

struct GameObject;

// The flags whose difference from the class default a saved object carries, in bit order of
// the saved masks: game flags gofOccludes and mirrored; enum flags efWalkable, efBlockPass,
// efCollision, efVisible, efCameraMakeTransparent, efCameraRepulse.
extern const uint32_t g_aPersistentGameFlags[2];
extern const uint32_t g_aPersistentEnumFlags[6];

// For each set bit i of uGameBits / uEnumBits the i-th persistent flag is toggled on the object
// (set when it lacks it, cleared when it has it); the object's surfaces are invalidated once
// when any enum bit was given.
void TogglePersistentFlags(GameObject* pObject, uint32_t uGameBits, uint32_t uEnumBits);
// The saved masks of the object's persistent flags that differ from its class default.
uint32_t PersistentGameFlagDiffs(const GameObject* pObject);
uint32_t PersistentEnumFlagDiffs(const GameObject* pObject);

int l_GetGameFlags(lua_State* L, const char* szLabel);
//   SetGameFlags, SetHierarchyGameFlags, ClearGameFlags, ClearHierarchyGameFlags
int l_GetEnumFlags(lua_State* L, const char* szLabel);
//   SetEnumFlags, SetHierarchyEnumFlags
// Refuses the live bit: "!(flags & efAlive)", nothing cleared.
//   ClearEnumFlags, ClearHierarchyEnumFlags
int l_GetClassFlags(lua_State* L, const char* szLabel);
//   _SetCollectionIndex, GetCollectionIndex
int l_GetCollectionRelation(lua_State* L, const char* szLabel);
//   GetClassEnumFlags, GetClassGameFlags, GetClassClassFlags
// Act on the object last placed by PlaceAndInit3.
int l_OverridePersistentFlags(lua_State* L);
int l_SetSavedCollection(lua_State* L);

// The collection table.
int l_GetSubCollections(lua_State* L, const char* szLabel);
//   GetRoot
// Locks the collection of the given collection object; locking the locked one unlocks.
int l_LockCollection(lua_State* L);
int l_GetLockedCollectionIndex(lua_State* L);
int l_GetValidCollections(lua_State* L);
int l_UnlockAllCollections(lua_State* L);
// The rotation that turns the arrangement of the first array of objects into that of the second.
int l_MatchRotation(lua_State* L);

}  // namespace ORB
