// The editor's script interface: the function tables of the table editor in their fixed order, the entry functions Enter, Leave and Reload, and the global IsEditorActive.
#pragma once

struct lua_State;

namespace EDIT {

// Registers the editor's function tables into the global table editor (made when missing), in
// their fixed order: selection, terrain types, single-object placement, undo, the three gizmo
// tables, vertex push, passability, prefabs, patterns, scatter ranges, snapping, combine. A table
// whose brush is not built yet is not registered; the order of the others stays.
void LuaRegisterEditor(lua_State* L);
// Enter, Leave and Reload into the table editor and the global IsEditorActive.
void LuaRegisterEditorEntries(lua_State* L);

}  // namespace EDIT
