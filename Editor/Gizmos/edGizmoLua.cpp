// The move gizmo's functions of the script table editor (its axes, moving the selection with undo, dropping it on the ground, the local system) and the point the gizmo functions return.
#include "Editor/Gizmos/edGizmoLua.h"

#include "Editor/Gizmos/edMoveGizmo.h"
#include "Editor/Core/edPrefab.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// The move gizmo's selection after pruning, when it holds an object or a prefab is active (the
// move then carries the prefab); null otherwise, so that nothing is moved or recorded.
ORB::ObjList* WorkSelection(GizmoMoveBrush& gizmo)
{
    ORB::ObjList* pSelection = gizmo.PruneSelection();
    if (!pSelection)
        return nullptr;
    for (ORB::GameObject* p : *pSelection)
        if (p)
            return pSelection;
    const Prefab* pPrefab = GetEditorPrefab();
    return pPrefab && pPrefab->IsActive() ? pSelection : nullptr;
}

int ReturnMoveAxis(lua_State* L, int nAxis)
{
    GizmoMoveBrush* pGizmo = GetCurrentGizmo<GizmoMoveBrush>();
    if (!pGizmo)
        return ORB::LuaPushNil(L);
    return LuaReturnMetrePoint(L, pGizmo->GetAxisEnd(nAxis));
}

int l_GizmoGetMoveAxisX(lua_State* L) { return ReturnMoveAxis(L, 0); }
int l_GizmoGetMoveAxisY(lua_State* L) { return ReturnMoveAxis(L, 1); }
int l_GizmoGetMoveAxisZ(lua_State* L) { return ReturnMoveAxis(L, 2); }

int l_GizmoMoveObjects(lua_State* L, const char* szLabel)
{
    const auto* pOffset = lua_gettop(L) == 1 ? static_cast<const TAV::Point*>(ORB::LuaToRefUserdata(1, L, 2)) : nullptr;
    if (!pOffset)
        return ORB::LuaFail(L, szLabel, "", ORB::LuaNeutral::Nil);
    GizmoMoveBrush* pGizmo = GetCurrentGizmo<GizmoMoveBrush>();
    if (!pGizmo || !WorkSelection(*pGizmo))
        return 0;
    const TAV::Point offset = *pOffset;
    // The centre the last drawn frame found may be stale for a script that moves without drawing.
    pGizmo->UpdateCentre();
    pGizmo->SnapshotPositions();
    pGizmo->MoveSelection(offset);
    if (TAV::RefPtr<IEditOp> pOp = pGizmo->MakeOperation())
        g_pEditor->GetUndoQueue().Push(pOp);
    return 0;
}

int l_SetObjectsOnTerrain(lua_State*)
{
    GizmoMoveBrush* pGizmo = GetCurrentGizmo<GizmoMoveBrush>();
    ORB::ObjList* pSelection = pGizmo ? WorkSelection(*pGizmo) : nullptr;
    if (!pSelection)
        return 0;
    pGizmo->UpdateCentre();
    pGizmo->SnapshotPositions();
    if (const ORB::Terrain* pTerrain = pGizmo->m_pTerrain) {
        TAV::Point centre = pGizmo->m_Centre;
        centre.z = pTerrain->GetHeight(centre);
        pGizmo->m_Centre = centre;
        for (ORB::GameObject* p : *pSelection) {
            if (!p)
                continue;
            TAV::Point pos = p->m_ptPos;
            pos.z = pTerrain->GetHeight(pos);
            p->SetPos(pos, GizmoObjectClock(p), 0);
        }
    }
    if (TAV::RefPtr<IEditOp> pOp = pGizmo->MakeOperation())
        g_pEditor->GetUndoQueue().Push(pOp);
    return 0;
}

int l_IsGizmoMoveInLocalCoordinateSystem(lua_State* L)
{
    GizmoMoveBrush* pGizmo = GetCurrentGizmo<GizmoMoveBrush>();
    return pGizmo ? ORB::LuaPushBool(L, pGizmo->IsLocal()) : 0;
}

int l_GizmoMoveToggleLocalCoordinateSystem(lua_State*)
{
    if (GizmoMoveBrush* pGizmo = GetCurrentGizmo<GizmoMoveBrush>())
        pGizmo->BuildGeometry(!pGizmo->IsLocal());
    return 0;
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

const luaL_Reg kMoveGizmoLib[] = {
    {"GizmoGetMoveAxisX", l_GizmoGetMoveAxisX},
    {"GizmoGetMoveAxisY", l_GizmoGetMoveAxisY},
    {"GizmoGetMoveAxisZ", l_GizmoGetMoveAxisZ},
    EditLabels::Hand<"GizmoMoveObjects", l_GizmoMoveObjects>,
    {"SetObjectsOnTerrain", l_SetObjectsOnTerrain},
    {"IsGizmoMoveInLocalCoordinateSystem", l_IsGizmoMoveInLocalCoordinateSystem},
    {"GizmoMoveToggleLocalCoordinateSystem", l_GizmoMoveToggleLocalCoordinateSystem},
    {nullptr, nullptr},
};

}  // namespace

int LuaReturnMetrePoint(lua_State* L, const TAV::Vec3f& v)
{
    return ORB::LuaReturnPoint(L, GizmoMetresToPoint(v));
}

const luaL_Reg* GetMoveGizmoLib()
{
    return kMoveGizmoLib;
}

}  // namespace EDIT
