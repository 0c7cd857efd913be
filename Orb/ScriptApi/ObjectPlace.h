// The global script functions that place, clone, destroy and test game objects, and the PlaceAndInit family that saved maps run.
#pragma once

#include "Orb/World/HandlePool.h"
#include "Tav/Core/crStrID.h"

struct lua_State;

namespace ORB {

struct GameObject;

// The class name PlaceAndInit, PlaceAndInit2 or PlaceAndInit3 met last; a missing class is
// reported only when its name differs from this one.
extern TAV::StrID g_LastInvalidClassName;
// The object PlaceAndInit3 placed last (0 after it met a missing class, and at start). A handle:
// once the object is gone, or its memory serves another object, it names nothing.
extern Handle g_pLastPlacedObject;
// The object g_pLastPlacedObject names, null for none.
GameObject* LastPlacedObject();

// __PlaceObject(class [, x, y [, z]]): a new object of the class at the point (ptInvalidPos
// without x and y, z 2147483647 without z) as a light userdata, null when the object pool is
// exhausted; false after a report when the class has no record. A class argument that is neither
// text nor number raises.
int l_PlaceObject(lua_State* L);
int l_DestroyObject(lua_State* L);
int l_IsValid(lua_State* L);
int l_AnyValid(lua_State* L);
int l_AllValid(lua_State* L);
// The PlaceAndInit family. Numbers not given fall back to their defaults; a class without a
// record is reported (PlaceAndInit, PlaceAndInit2: once per distinct name) or printed
// (PlaceAndInit3: once per distinct name; PlaceAndInit4: every time) and nothing is made; an
// exhausted object pool skips the object with a report naming the class. PlaceAndInit raises
// for a position that is no point and for a fifth argument that is neither nil nor a point.
int l_PlaceAndInit(lua_State* L);
int l_PlaceAndInit2(lua_State* L);
int l_PlaceAndInit3(lua_State* L);
// The reader of a saved-object line: class, x, y, the fields its mask names, the mask.
int l_PlaceAndInit4(lua_State* L);
// obj:Clone([class]): the copy's script object (nil when it could not be made); 0 after a report.
int l_Clone(lua_State* L, const char* szLabel);

}  // namespace ORB
