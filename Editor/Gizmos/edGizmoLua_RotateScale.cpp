// The rotation and scale gizmos' functions of the script table editor: the rotation gizmo's axes and view axes, turning and scaling the selection with undo, and the local and world-direction modes.
#include <algorithm>
#include <cmath>

#include "Editor/Gizmos/edGizmoLua.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Gizmos/edRotateGizmo.h"
#include "Editor/Gizmos/edScaleGizmo.h"
#include "Orb/Script/luaBind.h"
#include "lauxlib.h"

namespace EDIT {

namespace {

constexpr float kRadPerDeg = 3.14159265f / 180.0f;

// True when the list holds at least one object, or a prefab is active (which the gizmos then
// transform instead).
bool HasSomethingToTransform(ORB::ObjList* pSelection)
{
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive())
        return true;
    if (pSelection)
        for (ORB::GameObject* p : *pSelection)
            if (p)
                return true;
    return false;
}

int l_GizmoGetRotAxis(lua_State* L, int nAxis)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    if (!pGizmo)
        return ORB::LuaNeutral::Nil(L);
    return LuaReturnMetrePoint(L, pGizmo->GetAxis(nAxis));
}
int l_GizmoGetRotAxisX(lua_State* L) { return l_GizmoGetRotAxis(L, 0); }
int l_GizmoGetRotAxisY(lua_State* L) { return l_GizmoGetRotAxis(L, 1); }
int l_GizmoGetRotAxisZ(lua_State* L) { return l_GizmoGetRotAxis(L, 2); }

// The camera's right (nAxis 0) or up (1) vector scaled to the half extent of the near plane.
int l_GizmoGetRotScreenAxis(lua_State* L, int nAxis)
{
    GizmoCamera camera;
    if (!GetCurrentGizmo<GizmoRotateBrush>() || !GetGizmoCamera(camera))
        return ORB::LuaNeutral::Nil(L);
    const TAV::Vec3f v = nAxis == 0 ? camera.m_Right * (camera.m_fNear * std::tan(camera.m_fFovX / 2))
                                    : camera.m_Up * (camera.m_fNear * std::tan(camera.m_fFovY / 2));
    return LuaReturnMetrePoint(L, v);
}
int l_GizmoGetRotScreenAxisX(lua_State* L) { return l_GizmoGetRotScreenAxis(L, 0); }
int l_GizmoGetRotScreenAxisY(lua_State* L) { return l_GizmoGetRotScreenAxis(L, 1); }

int l_GizmoGetRotRayToCenterAxis(lua_State* L)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    GizmoCamera camera;
    if (!pGizmo || !GetGizmoCamera(camera))
        return ORB::LuaNeutral::Nil(L);
    return LuaReturnMetrePoint(L, GizmoPointToMetres(pGizmo->m_Centre) - camera.m_Position);
}

// Turns the selection by the angle (degrees) about the axis (a vector whose direction counts),
// with one undo entry.
ORB::LuaResult<> GizmoRotateObjects(const TAV::Point& axis, int32_t nDegrees)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    if (!pGizmo)
        return {};
    const TAV::Vec3f a{float(axis.x) * 0.01f, float(axis.y) * 0.01f, axis.HasZ() ? float(axis.z) * 0.01f : 0.0f};
    if (a.x == 0 && a.y == 0 && a.z == 0)
        return ORB::LuaFailure{"the axis is the zero vector"};
    pGizmo->TakeSnapshots();
    if (!HasSomethingToTransform(pGizmo->GetSelection()))
        return {};
    float fStep = float(nDegrees) * kRadPerDeg;
    if (pGizmo->IsInWorldDirections()) {
        // One direction forwards, or (for 0 and below) one backwards: the world-direction
        // rounding of the turn makes it exactly one.
        const float fSign = nDegrees >= 1 ? 1.0f : -1.0f;
        fStep = fSign * kGizmoFullTurn / float(std::max(g_nWorldDirections.m_nValue, 1)) - 0.1f;
    }
    pGizmo->SnapshotOrientations();
    pGizmo->RotateSelection(a, fStep);
    if (g_pEditor)
        g_pEditor->GetUndoQueue().Push(pGizmo->MakeOperation());
    return {};
}

int l_IsGizmoRotateInLocalCoordinateSystem(lua_State* L)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    return pGizmo ? ORB::LuaPushBool(L, pGizmo->IsLocal()) : 0;
}

int l_GizmoRotateToggleLocalCoordinateSystem(lua_State*)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    if (!pGizmo)
        return 0;
    if (pGizmo->IsLocal()) {
        pGizmo->BuildGeometry(false);
    } else {
        ORB::ObjList* pSelection = pGizmo->PruneSelection();
        if (pSelection && pSelection->size() == 1)
            pGizmo->BuildGeometry(true);
    }
    return 0;
}

int l_IsGizmoRotateInWorldDirections(lua_State* L)
{
    GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>();
    return pGizmo ? ORB::LuaPushBool(L, pGizmo->IsInWorldDirections()) : 0;
}

int l_GizmoRotateToggleWorldDirections(lua_State*)
{
    if (GizmoRotateBrush* pGizmo = GetCurrentGizmo<GizmoRotateBrush>())
        pGizmo->ToggleWorldDirections();
    return 0;
}

// Scales the selection by the percent, with one undo entry.
ORB::LuaResult<> GizmoScaleObjects(int32_t nPercent)
{
    GizmoScaleBrush* pGizmo = GetCurrentGizmo<GizmoScaleBrush>();
    if (!pGizmo)
        return {};
    pGizmo->TakeSnapshots();
    if (!HasSomethingToTransform(pGizmo->GetSelection()))
        return {};
    pGizmo->ScaleSelection(float(nPercent - 100) * 0.01f + 1.0f);
    if (g_pEditor)
        g_pEditor->GetUndoQueue().Push(pGizmo->MakeOperation());
    return {};
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

const luaL_Reg kRotateGizmoLib[] = {
    {"GizmoGetRotAxisX", l_GizmoGetRotAxisX},
    {"GizmoGetRotAxisY", l_GizmoGetRotAxisY},
    {"GizmoGetRotAxisZ", l_GizmoGetRotAxisZ},
    {"GizmoGetRotScreenAxisX", l_GizmoGetRotScreenAxisX},
    {"GizmoGetRotScreenAxisY", l_GizmoGetRotScreenAxisY},
    {"GizmoGetRotRayToCenterAxis", l_GizmoGetRotRayToCenterAxis},
    EditLabels::Fn<"GizmoRotateObjects", GizmoRotateObjects, ORB::LuaNeutral::Nil>,
    {"IsGizmoRotateInLocalCoordinateSystem", l_IsGizmoRotateInLocalCoordinateSystem},
    {"GizmoRotateToggleLocalCoordinateSystem", l_GizmoRotateToggleLocalCoordinateSystem},
    {"IsGizmoRotateInWorldDirections", l_IsGizmoRotateInWorldDirections},
    {"GizmoRotateToggleWorldDirections", l_GizmoRotateToggleWorldDirections},
    {nullptr, nullptr},
};

const luaL_Reg kScaleGizmoLib[] = {
    EditLabels::Fn<"GizmoScaleObjects", GizmoScaleObjects, ORB::LuaNeutral::Nil>,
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
