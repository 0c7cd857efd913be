// The selection functions of the script table editor: reading, adding, clearing and changing the selection with undo, deleting it, the lock, mirroring and aligning; and the five selection filter functions.
#include "Editor/Tools/edSelectLua.h"

#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Core/edSnap.h"
#include "Gx/Grass/gxGrassPack.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Collections.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// The live objects of a list, in order.
std::vector<ORB::GameObject*> LiveObjects(ORB::ObjList& list)
{
    // Iteration can yield null for an entry, hence the test in the loop. Dropping those entries
    // closes the gaps: a list of A, null, C comes out as {A, C}, so a place in the result need not
    // match the place in the list.
    std::vector<ORB::GameObject*> out;
    for (ORB::GameObject* p : list)
        if (p)
            out.push_back(p);
    return out;
}

// The one argument, an array of objects; null, or the reason for anything else.
const char* ReadObjects(lua_State* L, std::vector<ORB::GameObject*>& objects)
{
    // Surplus arguments are refused just like a wrong type. Only the reason is returned here; the
    // caller passes it to LuaFail, because the caller holds the label.
    if (lua_gettop(L) != 1 || !ORB::LuaReadObjectArray(L, 1, objects))
        return ORB::g_szLuaArgMismatch;
    return nullptr;
}

int l_GetSel(lua_State* L)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    ORB::ObjList* pList = pBrush ? pBrush->GetSelectionList() : nullptr;
    // lua_isnumber also accepts numeric text, so "2" works like 2. A first argument of another
    // type is ignored and the whole list is returned.
    if (lua_gettop(L) >= 1 && lua_isnumber(L, 1)) {
        const lua_Integer n = lua_tointeger(L, 1);
        // The test against 1 comes before the casts, since n - 1 for a zero or negative n would
        // become a huge size_t. In a list of three, 1 to 3 read entries 0 to 2, while 0 and 4
        // return no value.
        if (!pList || n < 1 || size_t(n) > pList->size())
            return 0;
        // Places count stale entries too: with A, stale, C, place 3 gives C and place 2 gives
        // nothing, although C is second in the list form.
        ORB::Handle h = (*pList)[size_t(n - 1)];
        ORB::GameObject* p = ORB::ResolveHandle(h);
        if (!p)
            return 0;
        ORB::LuaPushObject(L, p);
        return 1;
    }
    ORB::LuaPushObjectList(L, pList ? LiveObjects(*pList) : std::vector<ORB::GameObject*>{});
    return 1;
}

int l_GetDraggingObjects(lua_State* L)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    ORB::ObjList* pList = pBrush ? pBrush->GetDragList() : nullptr;
    ORB::LuaPushObjectList(L, pList ? LiveObjects(*pList) : std::vector<ORB::GameObject*>{});
    return 1;
}

// Adds to the current selection without an undo record; l_ChangeSelWithUndoRedo replaces the
// selection and records it.
int l_AddToSel(lua_State* L, const char* szLabel)
{
    std::vector<ORB::GameObject*> objects;
    if (const char* szErr = ReadObjects(L, objects))
        return ORB::LuaFail(L, szLabel, szErr, ORB::LuaNeutral::Nil);
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    if (!pBrush)
        return 0;
    // Sums what SelectObject returns. If the sum stays at zero, as with an empty array, neither
    // the interface nor the hook is touched.
    int32_t nAdded = 0;
    for (ORB::GameObject* p : objects)
        nAdded += pBrush->SelectObject(p, true);
    if (nAdded > 0) {
        if (g_pEditor)
            g_pEditor->UpdateInterface();
        CallSelChangedHook();
    }
    return 0;
}

// Records no undo step, and the hook runs even if nothing was selected before.
int l_ClearSel(lua_State*)
{
    if (SelectObjectsBrush* pBrush = GetSelectObjectsBrush()) {
        pBrush->ClearSelection();
        CallSelChangedHook();
    }
    return 0;
}

// Without an editor, or with a null operation, the record is silently dropped; the change the
// caller makes still stands.
void PushUndo(TAV::RefPtr<IEditOp> pOp)
{
    if (g_pEditor && pOp)
        g_pEditor->GetUndoQueue().Push(pOp);
}

int l_ChangeSelWithUndoRedo(lua_State* L, const char* szLabel)
{
    std::vector<ORB::GameObject*> objects;
    if (const char* szErr = ReadObjects(L, objects))
        return ORB::LuaFail(L, szLabel, szErr, ORB::LuaNeutral::Nil);
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    if (!pBrush || !pBrush->GetSelectionList())
        return 0;
    // 0 stands for no locked collection, also when there is no editor.
    const uint16_t nLocked = g_pEditor ? g_pEditor->GetLockedCollection() : 0;
    ORB::ObjList next;
    for (ORB::GameObject* p : objects) {
        if (!p || !p->IsLive())
            continue;
        // A member brings in its whole collection only while no collection is locked and group
        // selection is not disabled; otherwise it enters alone. The collection is enumerated once
        // per member named: two members of a three-object collection lead to six Append calls.
        if (p->m_collection != 0 && nLocked == 0 && g_nDisableGroupSelection.m_nValue == 0) {
            ORB::CollectionQuery query;
            query.m_nCollection = p->m_collection;
            ORB::EnumCollectionObjects(query, [&next](ORB::GameObject* q) {
                next.Append(q->m_handle);
                return true;
            });
        } else {
            next.Append(p->m_handle);
        }
    }
    // Must precede ClearSelection, because the operation takes the old selection from the brush's
    // own list. The new selection is the first argument, the old one the second. An empty array is
    // valid and records a change to nothing.
    PushUndo(MakeChangeSelectionOp(next, *pBrush->GetSelectionList()));
    pBrush->ClearSelection();
    for (ORB::GameObject* p : next)
        if (p)
            pBrush->SelectObject(p, false);
    if (g_pEditor)
        g_pEditor->UpdateInterface();
    CallSelChangedHook();
    return 0;
}

int l_ClearSelWithUndoRedo(lua_State*)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    if (!pBrush || !pBrush->GetSelectionList())
        return 0;
    // A locked selection stays as it is and gets no undo record, but the hook below is called all
    // the same.
    if (!pBrush->IsLocked()) {
        ORB::ObjList none;
        PushUndo(MakeChangeSelectionOp(none, *pBrush->GetSelectionList()));
        pBrush->ClearSelection();
    }
    CallSelChangedHook();
    return 0;
}

// Deletes the selection (or, bExceptCollections, its objects outside collections) with one undo
// record.
void DeleteSelection(bool bExceptCollections)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    ORB::ObjList* pSelection = pBrush ? pBrush->GetSelectionList() : nullptr;
    if (!pSelection || pSelection->size() == 0)
        return;
    // A list of its own, so it keeps its handles when the brush's selection is cleared further
    // down.
    ORB::ObjList doomed;
    if (bExceptCollections) {
        for (ORB::GameObject* p : *pSelection)
            if (p && p->m_collection == 0)
                doomed.Append(p->m_handle);
    } else {
        doomed = *pSelection;
    }
    // Both operations are made before anything is cleared or deleted, while the selection is still
    // full and its objects still exist.
    TAV::RefPtr<IEditOp> pChange = MakeChangeSelectionOp(*pSelection, *pSelection);
    TAV::RefPtr<IEditOp> pDelete = MakeDeleteObjectsOp(doomed);
    if (bExceptCollections) {
        // The whole selection is cleared, not just the deleted part. With A outside collections
        // and B in collection 7, only A is deleted, yet B is deselected too.
        pBrush->ClearSelection();
        SelectObjectsBrush::DeleteObjects(doomed);
    } else {
        SelectObjectsBrush::DeleteObjects(*pSelection);
    }
    // The pair is pushed as one operation, so deletion and selection change share a single undo
    // entry. The RefPtr takes over the new object.
    PushUndo(TAV::RefPtr<IEditOp>(new TupleEditOp(pChange, pDelete)));
}

// Runs the hook afterwards even if the selection was empty; the two functions below delete without
// calling it.
int l_DelSelWithUndoRedo(lua_State*)
{
    DeleteSelection(false);
    CallSelChangedHook();
    return 0;
}

int l_DeleteSelectionWithUndoRedo(lua_State*)
{
    DeleteSelection(false);
    return 0;
}

int l_DeleteSelectionWithUndoRedoExceptCollections(lua_State*)
{
    DeleteSelection(true);
    return 0;
}

// Works only while the selection brush is the current one. A result of false therefore means
// either that the toggle was refused or that the selection is now unlocked.
int l_ToggleSelectionLock(lua_State* L)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    if (!pBrush || !g_pEditor || g_pEditor->GetCurrentBrush() != pBrush)
        return ORB::LuaPushBool(L, false);
    pBrush->SetLocked(!pBrush->IsLocked());
    return ORB::LuaPushBool(L, pBrush->IsLocked());
}

// Reflects the objects in y about their mean y and flips each one's mirrored state; x and z stay.
// No undo record is pushed here, so a script that wants one has to arrange it around the call.
int l_MirrorSel(lua_State* L, const char* szLabel)
{
    std::vector<ORB::GameObject*> objects;
    if (const char* szErr = ReadObjects(L, objects))
        return ORB::LuaFail(L, szLabel, szErr, ORB::LuaNeutral::Nil);
    // The mean in 64 bits: three objects near 2^30 would wrap a 32-bit sum.
    int64_t nSum = 0, n = 0;
    for (ORB::GameObject* p : objects)
        if (p)
            nSum += p->m_ptPos.y, ++n;
    if (n == 0)
        return 0;
    // Integer division drops the fraction. For y of 100 and 201 the sum 301 gives m = 150, and the
    // objects land at 2 * 150 - 100 = 200 and 300 - 201 = 99.
    const int64_t m = nSum / n;
    for (ORB::GameObject* p : objects) {
        if (!p)
            continue;
        // Passes true when the bit is clear and false when it is set, which makes the call a
        // toggle.
        p->SetMirrored((p->m_gameFlags.Load() & 0x800000) == 0);
        const TAV::Point at = p->m_ptPos;
        p->SetPos(TAV::Point(at.x, int32_t(2 * m - at.y), at.z), p->GetTime(), 0);
    }
    return 0;
}

// Snaps angle and position of the given objects, or of the selection when called without
// arguments, in three passes: resolve all, save the old state, then move. The order lets a stale
// handle stop the call before anything has changed.
int l_Align(lua_State* L, const char* szLabel)
{
    const int nArgs = lua_gettop(L);
    ORB::ObjList list;
    bool bVertical = false;
    if (nArgs == 0) {
        SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
        if (!pBrush || !pBrush->GetSelectionList())
            return 0;
        list = *pBrush->GetSelectionList();
    } else if (nArgs == 4 && lua_istable(L, 1) && lua_isnumber(L, 2) && lua_isnumber(L, 3) && lua_isboolean(L, 4)) {
        std::vector<ORB::GameObject*> objects;
        if (!ORB::LuaReadObjectArray(L, 1, objects))
            return ORB::LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, ORB::LuaNeutral::Nil);
        for (ORB::GameObject* p : objects)
            list.Append(p->m_handle);
        bVertical = lua_toboolean(L, 4) != 0;
    } else {
        return ORB::LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, ORB::LuaNeutral::Nil);
    }
    std::vector<ORB::GameObject*> objects;
    for (size_t i = 0; i < list.size(); ++i) {
        ORB::Handle h = list[i];
        ORB::GameObject* p = ORB::ResolveHandle(h);
        if (!p)
            return 0;  // one stale handle cancels the whole call
        objects.push_back(p);
    }
    // Entry i of these three arrays belongs to object i of the list. That holds because the loop
    // above gives up on a stale handle instead of skipping it.
    std::vector<TAV::Point> positions, axes;
    std::vector<int32_t> angles;
    for (ORB::GameObject* p : objects) {
        positions.push_back(p->GetVisualPosAt(0));
        axes.push_back(p->GetAxis());
        angles.push_back(p->GetAngle());
    }
    for (ORB::GameObject* p : objects) {
        // The angle is snapped first, since SnapPosition takes the snapped angle as input.
        const int32_t a = SnapAngle(p->GetAngle(), std::nullopt, p);
        const TAV::Point snapped = SnapPosition(std::nullopt, a, p, p->m_ptPos, bVertical);
        p->SetPos(snapped, p->GetTime(), 0);
        p->SetAngle(a, p->GetTime(), 0);
    }
    // Gets the positions, axes and angles saved before the move, not the present ones.
    PushUndo(MakeGizmoRotateObjectsOp(list, positions, axes, angles));
    return 0;
}

// The filter functions.

void SetSelectionFilter(const char* szText)
{
    // A std::string must not be built from a null pointer, so null becomes the empty text.
    const std::string sText = szText ? szText : "";
    if (SelectObjectsBrush* pBrush = GetSelectObjectsBrush()) {
        // The grass is repacked over the whole map box, and only if SetFromText reports success.
        // The gizmo filter further down is set regardless, even without a selection brush.
        if (pBrush->Filter().SetFromText(sText)) {
            // Grass-baked classes no longer pass: their objects go back into the grass layer.
            if (ORB::Realm* pRealm = ORB::GameSession::GetRealm()) {
                const TAV::Box box = pRealm->GetMapBox();
                GX::Grass::PackUnpack(&box, 0);
            }
        }
    }
    SetGizmoSelectionFilter(sText);
}

int l_GetSelectionFilter(lua_State* L)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    std::vector<std::string> names;
    if (pBrush)
        for (const TAV::StrID& cls : pBrush->Filter().GetClasses())
            names.push_back(cls.c_str());
    // The script gets at least one name: without a brush or without classes, the root class stands
    // in.
    if (names.empty())
        names.push_back(kRootObjectClass);
    ORB::LuaPushStringVector(L, names);
    return 1;
}

void SetInvertSelectionFilter(bool bInvert)
{
    if (SelectObjectsBrush* pBrush = GetSelectObjectsBrush())
        pBrush->Filter().SetInverted(bInvert);
    SetGizmoInvertSelectionFilter(bInvert);
}

int l_IsSelectionFilterInverted(lua_State* L)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    return ORB::LuaPushBool(L, pBrush && pBrush->Filter().IsInverted());
}

// Without a brush, or for a null class name, the answer is false.
bool AcceptedBySelectionFilter(const char* szClass)
{
    SelectObjectsBrush* pBrush = GetSelectObjectsBrush();
    return pBrush && szClass && pBrush->Filter().AcceptsClass(TAV::StrID(szClass));
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

// luaL_register stops at the entry with the null name, so new lines go above it. Functions taking
// a label need a wrapper; those with the plain lua_State signature are listed directly.
const luaL_Reg kSelectionLib[] = {
    {"GetSel", l_GetSel},
    {"GetDraggingObjects", l_GetDraggingObjects},
    ORB::LuaHandAs<"AddToSel", l_AddToSel, "EDIT::l_AddToEditSel">,
    {"ClearSel", l_ClearSel},
    ORB::LuaHandAs<"ChangeSelWithUndoRedo", l_ChangeSelWithUndoRedo, "EDIT::l_ChangeEditSelUndoRedo">,
    {"ClearSelWithUndoRedo", l_ClearSelWithUndoRedo},
    {"DelSelWithUndoRedo", l_DelSelWithUndoRedo},
    {"DeleteSelectionWithUndoRedo", l_DeleteSelectionWithUndoRedo},
    {"DeleteSelectionWithUndoRedoExceptCollections", l_DeleteSelectionWithUndoRedoExceptCollections},
    {"ToggleSelectionLock", l_ToggleSelectionLock},
    EditLabels::Hand<"MirrorSel", l_MirrorSel>,
    ORB::LuaHandAs<"Align", l_Align, "EDIT::l_EditAlign">,
    ORB::LuaBind<"SetSelectionFilter", SetSelectionFilter, "EDIT::l_SetSelFilter", ORB::LuaNeutral::Nil>,
    {"GetSelectionFilter", l_GetSelectionFilter},
    ORB::LuaBind<"SetInvertSelectionFilter", SetInvertSelectionFilter, "EDIT::l_SetInvertSelFilter", ORB::LuaNeutral::Nil>,
    {"IsSelectionFilterInverted", l_IsSelectionFilterInverted},
    ORB::LuaBind<"AcceptedBySelectionFilter", AcceptedBySelectionFilter, "EDIT::l_SelFilterAccepted", ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetSelectionLib() { return kSelectionLib; }

}  // namespace EDIT
