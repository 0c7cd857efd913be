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

// The one argument, an array of objects, as a handle list; null, or the reason for anything else.
const char* ReadOperationObjects(lua_State* L, ORB::ObjList& list)
{
    std::vector<ORB::GameObject*> objects;
    if (lua_gettop(L) != 1 || !ORB::LuaReadObjectArray(L, 1, objects))
        return ORB::g_szLuaArgMismatch;
    for (ORB::GameObject* pObject : objects)
        list.Append(pObject->m_handle);
    return nullptr;
}

int l_BegOperation(lua_State* L, const char* szLabel)
{
    ORB::ObjList list;
    if (const char* szErr = ReadOperationObjects(L, list))
        return ORB::LuaFail(L, szLabel, szErr, ORB::LuaNeutral::Nil);
    if (Editor* pEditor = ActiveEditor())
        pEditor->BeginOperation(list);
    return 0;
}

int l_EndOperation(lua_State* L, const char* szLabel)
{
    ORB::ObjList list;
    if (const char* szErr = ReadOperationObjects(L, list))
        return ORB::LuaFail(L, szLabel, szErr, ORB::LuaNeutral::Nil);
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

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

const luaL_Reg kUndoLib[] = {
    {"Redo", l_Redo},
    {"Undo", l_Undo},
    ORB::LuaHandAs<"BegOperation", l_BegOperation, "EDIT::l_EditorBegOperation">,
    ORB::LuaHandAs<"EndOperation", l_EndOperation, "EDIT::l_EditorEndOperation">,
    EditLabels::Fn<"GetDirtyFlag", GetDirtyFlag, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"ClearDirtyFlag", ClearDirtyFlag, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kSnapLib[] = {
    ORB::LuaHandAs<"SnapObjects", l_SnapObjects, "EDIT::l_EditorSnapObjects">,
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
    EditLabels::Fn<"GetNextTerrainType", GetNextTerrainType, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"GetPrevTerrainType", GetPrevTerrainType, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kVertexPushLib[] = {
    EditLabels::Fn<"VertexPushHeight", VertexPushHeight, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kPassLib[] = {
    EditLabels::Fn<"PassBrushGetWorkMode", PassBrushGetWorkMode, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"PassBrushSetWorkMode", PassBrushSetWorkMode, ORB::LuaNeutral::Nil>,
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
