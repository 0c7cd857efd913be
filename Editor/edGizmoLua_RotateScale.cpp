// The rotation and scale gizmos' functions of the script table editor.
#include "Editor/edGizmoLua.h"

#include "lauxlib.h"

namespace EDIT {

namespace {

const luaL_Reg kRotateGizmoLib[] = {
    {nullptr, nullptr},
};

const luaL_Reg kScaleGizmoLib[] = {
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetRotateGizmoLib()
{
    return kRotateGizmoLib;
}

const luaL_Reg* GetScaleGizmoLib()
{
    return kScaleGizmoLib;
}

}  // namespace EDIT
