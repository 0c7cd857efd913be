// The gizmo functions of the script table editor: one table per gizmo, the check of the current gizmo they all make first, and the point they return.
#pragma once

#include "Editor/Core/edEditor.h"
#include "Tav/Core/crVecMath.h"

struct luaL_Reg;
struct lua_State;

namespace EDIT {

// The editor's current brush when it is a T, else null. Every gizmo function asks first: with
// another brush current (or no editor) the axis getters return nil and the other functions do
// nothing and return nothing. Game thread, script lock; the pointer lives while the brush slot
// holds the brush.
template <class T>
T* GetCurrentGizmo()
{
    return g_pEditor ? dynamic_cast<T*>(g_pEditor->GetCurrentBrush()) : nullptr;
}

// Returns a vector in metres to the script as a new point in centimetres (v * 100 + 0.1,
// truncated toward zero per coordinate); 1 value pushed.
int LuaReturnMetrePoint(lua_State* L, const TAV::Vec3f& v);

// The three gizmos' tables, each ending with the empty entry, registered in this order by the
// editor's registration. The move gizmo's is in edGizmoLua.cpp; the rotation and scale gizmos'
// in edGizmoLua_RotateScale.cpp.
const luaL_Reg* GetMoveGizmoLib();
const luaL_Reg* GetRotateGizmoLib();
const luaL_Reg* GetScaleGizmoLib();

}  // namespace EDIT
