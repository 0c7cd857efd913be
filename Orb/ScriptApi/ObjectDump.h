// The map dump: the permanent objects of the current map as script text of PlaceAndInit4 calls.
#pragma once

#include <string>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;

// The six lines (336 characters) that open every dump and define the alias p.
extern const char g_szObjDumpHeader[];

// Appends the saved-object line of the object: p("<class>",x,y,<fields>,mask) and a line feed.
// Names are written as Lua's %q writes them, so any name reads back as itself.
void AppendObjectLine(GameObject* pObject, std::string& out);
// The header and the lines of the permanent objects among objects (classes without cfLuaObject)
// in the dump's order: by position in an interleaved x-y order, then class name, angle, axis,
// collection index, then the lines themselves.
std::string DumpObjects(const std::vector<GameObject*>& objects);

// __DumpObjPropsForSave(): DumpObjects over every object of the current realm's map.
int l_DumpObjPropsForSave(lua_State* L);

}  // namespace ORB
