// The undo functions of the table editor, the entry functions and the registration in the editor's table order.
#include "Editor/Tools/edEditorLua.h"

#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Gizmos/edGizmoLua.h"
#include "Editor/Brushes/edCombineBrush.h"
#include "Editor/Brushes/edPlaceBrush.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edPrefabBrush.h"
#include "Editor/Brushes/edScatterBrush.h"
#include "Editor/Tools/edSelectLua.h"
#include "Editor/Brushes/edPassBrush.h"
#include "Editor/Core/edSnap.h"
#include "Editor/Brushes/edTypeBrush.h"
#include "Editor/Brushes/edVertexPushBrush.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// The editor when it exists and its state is active.
Editor* ActiveEditor()
{
    return g_pEditor && g_pEditor->IsActive() ? g_pEditor : nullptr;
}

int l_Undo(lua_State*)
{
    if (Editor* pEditor = ActiveEditor(); pEditor && !pEditor->IsStrokeInProgress())
        pEditor->GetUndoQueue().Undo();
    return 0;
}

int l_Redo(lua_State*)
{
    if (Editor* pEditor = ActiveEditor(); pEditor && !pEditor->IsStrokeInProgress())
        pEditor->GetUndoQueue().Redo();
    return 0;
}

// The one argument, an array of objects, as a handle list; false (reported under the label) for
// anything else.
bool ReadOperationObjects(lua_State* L, const char* szLabel, ORB::ObjList& list)
{
    std::vector<ORB::GameObject*> objects;
    if (lua_gettop(L) != 1 || !ORB::LuaReadObjectArray(L, 1, objects)) {
        ORB::LuaReportArgError("", szLabel, L);
        return false;
    }
    for (ORB::GameObject* pObject : objects)
        list.Append(pObject->m_handle);
    return true;
}

int l_BegOperation(lua_State* L, const char* szLabel)
{
    ORB::ObjList list;
    if (!ReadOperationObjects(L, szLabel, list))
        return ORB::LuaNeutral::Nil(L);
    if (Editor* pEditor = ActiveEditor())
        pEditor->BeginOperation(list);
    return 0;
}

int l_EndOperation(lua_State* L, const char* szLabel)
{
    ORB::ObjList list;
    if (!ReadOperationObjects(L, szLabel, list))
        return ORB::LuaNeutral::Nil(L);
    if (Editor* pEditor = ActiveEditor())
        pEditor->EndOperation(list);
    return 0;
}

bool GetDirtyFlag(int32_t nMask)
{
    return g_pEditor && (g_pEditor->GetUndoQueue().GetDirtyFlags() & nMask) != 0;
}

void ClearDirtyFlag(int32_t nMask)
{
    if (g_pEditor)
        g_pEditor->GetUndoQueue().ClearDirtyFlags(nMask);
}

const luaL_Reg kUndoLib[] = {
    {"Redo", l_Redo},
    {"Undo", l_Undo},
    {"BegOperation", &ORB::LuaBindDetail::Hand<"EDIT::l_EditorBegOperation", l_BegOperation>},
    {"EndOperation", &ORB::LuaBindDetail::Hand<"EDIT::l_EditorEndOperation", l_EndOperation>},
    ORB::LuaBind<"GetDirtyFlag", GetDirtyFlag, "EDIT::l_GetDirtyFlag", ORB::LuaNeutral::Nil>,
    ORB::LuaBind<"ClearDirtyFlag", ClearDirtyFlag, "EDIT::l_ClearDirtyFlag", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kSnapLib[] = {
    {"SnapObjects", &ORB::LuaBindDetail::Hand<"EDIT::l_EditorSnapObjects", l_SnapObjects>},
    {nullptr, nullptr},
};

// The editor's pattern angle (degrees) and scale (percent), and the current pattern's when
// EditorState.BrushPattern names one.
void SetPatternsAngleScale(int32_t nAngle, int32_t nScale)
{
    if (!g_pEditor)
        return;
    g_pEditor->SetPatternAngleScale(nAngle, nScale);
    const auto& patterns = g_pEditor->GetPatterns();
    const uint32_t uIndex = uint32_t(g_pEditor->GetState().m_nBrushPattern) - 1u;
    if (uIndex < patterns.size())
        patterns[uIndex]->SetAngleScale(float(nAngle), float(nScale) * 0.01f);
}

const luaL_Reg kPatternLib[] = {
    ORB::LuaBind<"SetPatternsAngleScale", SetPatternsAngleScale, "EDIT::l_SetPatternAngleScale", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kTypeLib[] = {
    ORB::LuaBind<"GetNextTerrainType", GetNextTerrainType, "EDIT::l_GetNextTerrainType", ORB::LuaNeutral::Nil>,
    ORB::LuaBind<"GetPrevTerrainType", GetPrevTerrainType, "EDIT::l_GetPrevTerrainType", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kVertexPushLib[] = {
    ORB::LuaBind<"VertexPushHeight", VertexPushHeight, "EDIT::l_VertexPushHeight", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kPassLib[] = {
    ORB::LuaBind<"PassBrushGetWorkMode", PassBrushGetWorkMode, "EDIT::l_PassBrushGetWorkMode", ORB::LuaNeutral::Nil>,
    ORB::LuaBind<"PassBrushSetWorkMode", PassBrushSetWorkMode, "EDIT::l_PassBrushSetWorkMode", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

// The editor's tables in registration order; the tables of brushes still to come are null.
const luaL_Reg* const kEditorTables[] = {
    GetSelectionLib(),  // selection
    kTypeLib,  // terrain types
    GetPlaceSingleLib(),  // single-object placement
    kUndoLib,  // undo and edit operations
    GetMoveGizmoLib(),  // move gizmo
    GetRotateGizmoLib(),  // rotation gizmo
    GetScaleGizmoLib(),  // scale gizmo
    kVertexPushLib,  // vertex push
    kPassLib,  // passability brush
    GetPrefabSelectionLib(),  // the prefab brush's region
    GetPrefabLib(),  // prefabs
    kPatternLib,  // brush patterns
    GetScatterLib(),  // scatter ranges
    kSnapLib,  // snapping
    GetCombineLib(),  // combine brush
};

int l_Enter(lua_State*)
{
    // Switching the editor on is the scripts' work: EditorState.Active and Reload.
    return 0;
}

int l_Leave(lua_State*)
{
    if (Editor* pEditor = ActiveEditor())
        pEditor->Leave();
    return 0;
}

int l_Reload(lua_State*)
{
    if (g_pEditor)
        g_pEditor->ReloadFromState();
    return 0;
}

// Follows the variable, not the editor: true as soon as a script sets it.
int l_IsEditorActive(lua_State* L)
{
    if (g_nStateActive.m_nValue == 0)
        return 0;
    return ORB::LuaPushBool(L, true);
}

const luaL_Reg kEntryLib[] = {
    {"Enter", l_Enter},
    {"Leave", l_Leave},
    {"Reload", l_Reload},
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterEditor(lua_State* L)
{
    for (const luaL_Reg* pTable : kEditorTables) {
        if (!pTable)
            continue;
        luaL_register(L, "editor", pTable);
        lua_pop(L, 1);
    }
}

void LuaRegisterEditorEntries(lua_State* L)
{
    luaL_register(L, "editor", kEntryLib);
    lua_pop(L, 1);
    lua_register(L, "IsEditorActive", l_IsEditorActive);
}

}  // namespace EDIT
