// The move gizmo's functions of the script table editor and the point the gizmo functions return.
#include "Editor/edGizmoLua.h"

#include <cmath>

#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"

namespace EDIT {

namespace {

const luaL_Reg kMoveGizmoLib[] = {
    {nullptr, nullptr},
};

}  // namespace

int LuaReturnMetrePoint(lua_State* L, const TAV::Vec3f& v)
{
    // Until the gizmo base's conversion is merged.
    const TAV::Point pt{int32_t(v.x * 100.0f + 0.1f), int32_t(v.y * 100.0f + 0.1f), int32_t(v.z * 100.0f + 0.1f)};
    return ORB::LuaReturnPoint(L, pt);
}

const luaL_Reg* GetMoveGizmoLib()
{
    return kMoveGizmoLib;
}

}  // namespace EDIT
