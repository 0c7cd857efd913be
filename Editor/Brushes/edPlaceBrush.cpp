// The single-object placement brush's preview, class stepping, rotation drag and placement, its script functions, and the shared collision-flag restore and direction angle.
#include "Editor/Brushes/edPlaceBrush.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Core/edSnap.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// Shows a preview object at the cursor, turns it while the button drags and then makes that same
// object the placed one. The preview lives in the editor's second list, with collision flags off
// until placement. MovePreview shifts it with the cursor and keeps m_Pivot in step; BeginStroke
// stores positions and angles, and RotatePreview works from those. EndStroke moves the objects
// into the selection and the last-placed list, builds the undo tuple and normally creates the next
// preview. The class comes from the editor's class list, and script functions step through it.
constexpr uint32_t kCollisionFlags = ORB::efWalkable | ORB::efBlockPass | ORB::efCollision;

// The angle of an attached object resolved through its parent, else its own.
int32_t ResolvedAngle(ORB::GameObject* p)
{
    ORB::ComponentAttach* pAttach = p->GetComponentAttach();
    if (pAttach && pAttach->m_pParent) {
        // The resolved angle depends on the parent, so it is brought up to date before it is read.
        p->UpdateAttachTransform(p->GetTime(), false);
        return pAttach->m_nResolvedAngle;
    }
    return p->GetAngle();
}

TAV::Point Sum(const TAV::Point& a, const TAV::Point& b)
{
    // The invalid height is a marker and not a number: adding to it would produce something that
    // looks like a real height, so it is passed on as it is.
    return TAV::Point(a.x + b.x, a.y + b.y, a.z == TAV::nInvalidZ || b.z == TAV::nInvalidZ ? TAV::nInvalidZ : a.z + b.z);
}

TAV::Point Difference(const TAV::Point& a, const TAV::Point& b)
{
    return TAV::Point(a.x - b.x, a.y - b.y, a.z == TAV::nInvalidZ || b.z == TAV::nInvalidZ ? TAV::nInvalidZ : a.z - b.z);
}

int32_t HeightAt(ORB::Terrain* pTerrain, const TAV::Point& p)
{
    // Without a height map the ground counts as height 0, so the differences taken in MovePreview
    // come out as 0.
    return pTerrain && pTerrain->m_pHeightMap ? ORB::SampleHeightMap(p, 300, pTerrain->m_pHeightMap, pTerrain->GetHMapWidth(), pTerrain->GetHMapHeight()) : 0;
}

}  // namespace

// Gives an object back the collision flags its class has, or the full set when it has no class,
// then does the same for what is attached to it, at whatever depth. Flags are added and not
// cleared. It is the counterpart of the clearing in CreatePreview.
void RestoreCollisionFlags(ORB::GameObject* pObject)
{
    if (!pObject)
        return;
    const uint32_t uFlags = pObject->m_pClass ? pObject->m_pClass->m_uEnumFlags & kCollisionFlags : kCollisionFlags;
    if (uFlags)
        pObject->SetEnumFlags(uFlags);
    if (pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & ORB::cfComponentAttach))
        if (ORB::ComponentAttach* pAttach = pObject->GetComponentAttach())
            for (ORB::GameObject* pChild = pAttach->m_pFirstChild; pChild;) {
                RestoreCollisionFlags(pChild);
                ORB::ComponentAttach* pChildAttach = pChild->GetComponentAttach();
                // The siblings are linked through the children's own attach components, so a child
                // without one ends the walk.
                pChild = pChildAttach ? pChildAttach->m_pNextSibling : nullptr;
            }
}

// Direction from b to a in units of 21600 to the full circle. A negative arctangent is shifted
// into range: -5400 becomes 16200, and 5400 stays 5400.
int32_t DirectionAngle(const TAV::Point& a, const TAV::Point& b)
{
    return (TAV::Atan2(a.y - b.y, a.x - b.x) + 21600) % 21600;
}

bool PlacesOnNormal(const ORB::GameObject* pObject)
{
    return pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & ORB::cfTerrainNormalOnPlace);
}

// Sets the angle, either about the terrain normal at the given point or as a plain turn. Without a
// terrain the plain turn is used even if the normal was asked for.
void TurnPlacedObject(ORB::GameObject* pObject, ORB::Terrain* pTerrain, const TAV::Point& at, int32_t nAngle, bool bOnNormal)
{
    if (bOnNormal && pTerrain) {
        const TAV::Vec3f n = pTerrain->GetNormal(at);
        // The cast drops the fraction, so the 0.1 lifts products that land just under a whole
        // number: 28.99 becomes 29 and not 28.
        const auto Fixed = [](float f) { return int32_t(f * 100.0f + 0.1f); };
        pObject->SetOrientation(TAV::Point(Fixed(n.x), Fixed(n.y), Fixed(n.z)), nAngle, 0);
    } else {
        pObject->SetAngle(nAngle, pObject->GetTime(), 0);
    }
}

// World box of the object's surfaces, used to report changed ground. It is empty when the object
// has no entity, when it has no surfaces, or when the flat diagonal reaches the limit; a limit of
// 0 means no limit.
TAV::Box PlacedSurfacesBox(ORB::GameObject* pObject, uint32_t uMaxDiagonal)
{
    if (!pObject->m_pEntity)
        return TAV::Box();
    TAV::Box local;
    pObject->GetSurfacesBBox(local, uint32_t(-1));
    if (local.IsEmpty())
        return TAV::Box();
    if (uMaxDiagonal) {
        const int64_t dx = int64_t(local.max.x) - local.min.x, dy = int64_t(local.max.y) - local.min.y;
        // A box of 3000 by 4000 has a diagonal of 5000, so a limit of 5000 already rejects it.
        if (TAV::Sqrt64(uint64_t(dx * dx + dy * dy)) >= uMaxDiagonal)
            return TAV::Box();
    }
    TAV::Box world = pObject->LocalBoxToWorld(local);
    // Heights are dropped after the transform; the result bounds x and y.
    world.min.z = world.max.z = TAV::nInvalidZ;
    return world;
}

void PlaceSingleObjectBrush::Attach(ORB::Terrain* pTerrain)
{
    m_bRotating = false;
    m_pTerrain = pTerrain;
    // The list belongs to the editor and is only borrowed. Null here turns the preview methods
    // into no-ops.
    m_pPreview = pTerrain && g_pEditor ? &g_pEditor->GetSecondList() : nullptr;
}

void PlaceSingleObjectBrush::Detach()
{
    if (m_pPreview)
        RemovePreview();
}

// Rebuilds m_Classes from the editor's list, widened to descendant classes, and returns whether
// there is something to place. A list that starts with a colon gives no classes and no error
// report.
bool PlaceSingleObjectBrush::FillClassList()
{
    // The conditional yields a temporary string, which the reference keeps alive to the end of the
    // method.
    const std::string& sList = g_pEditor ? g_pEditor->GetState().m_sClassList : std::string();
    if (!sList.empty() && sList[0] == ':') {
        m_Classes.clear();
        return false;
    }
    ORB::ClassList parsed;
    std::string sError;
    ORB::ParseClassList(sList.c_str(), sError, parsed);
    ORB::GetClassesDescendants(parsed, m_Classes);
    if (!sError.empty() && m_sReported != sList) {
        // Unknown classes give no preview; the list is reported once until it changes.
        m_sReported = sList;
        ORB::LuaReportError(1, ORB::g_pLuaState, ("Unknown classes: " + sError).c_str());
    }
    return !m_Classes.empty();
}

// Does nothing while a preview exists, so callers that want a new one must call RemovePreview
// first, as StepClass does.
void PlaceSingleObjectBrush::CreatePreview()
{
    if (!m_pPreview || m_pPreview->size() != 0)
        return;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    ORB::DeferHolder holder;
    if (pRealm)
        pRealm->BeginDeferredChanges(holder);
    if (FillClassList()) {
        // The class list may have become shorter since the index was set.
        if (m_nClassIndex < 0 || size_t(m_nClassIndex) >= m_Classes.size())
            m_nClassIndex = 0;
        if (ORB::GameObject* p = ORB::GameObject::Create(m_Classes[size_t(m_nClassIndex)], TAV::ptInvalidPos)) {
            p->m_collection = g_pEditor ? g_pEditor->GetLockedCollection() : 0;
            // A preview must not block or carry other objects. EndStroke puts these flags back
            // through RestoreCollisionFlags.
            p->ClearHierarchyEnumFlags(kCollisionFlags);
            p->SetPosImmediate(m_Pivot);
            p->SetHierarchyEnumFlags(ORB::efVisible);
            p->ClearHierarchyEnumFlags(kCollisionFlags);
            p->SetGameFlags(ORB::gofEditorCursorObj);
            m_pPreview->Append(p->m_handle);
        }
    }
    // Must run for the same holder whether or not an object was created, or the deferral begun
    // above would stay open.
    if (pRealm)
        pRealm->EndDeferredChanges(&holder);
}

void PlaceSingleObjectBrush::RemovePreview()
{
    if (!m_pPreview)
        return;
    // Entries can be null when their object is already gone. The list is cleared after the loop,
    // since it is what leads to the objects.
    for (ORB::GameObject* p : *m_pPreview)
        if (p)
            p->Destroy(true, ORB::g_pLuaState);
    m_pPreview->Clear();
}

// Starts over from the editor's current class list. A preview is replaced if one was showing, but
// none is created where there was none.
void PlaceSingleObjectBrush::RebuildClassList()
{
    m_Classes.clear();
    m_nClassIndex = 0;
    const std::string sList = g_pEditor ? g_pEditor->GetState().m_sClassList : std::string();
    m_sBuiltFrom = sList;
    if (FillClassList()) {
        // If the whole list is the name of one class, stepping starts at that class and not at the
        // first of its descendants.
        const TAV::StrID whole(sList.c_str());
        for (size_t i = 0; i < m_Classes.size(); ++i)
            if (m_Classes[i] == whole)
                m_nClassIndex = int32_t(i);
    }
    if (m_pPreview && m_pPreview->size() != 0) {
        RemovePreview();
        CreatePreview();
    }
}

bool PlaceSingleObjectBrush::StepClass(int32_t nStep)
{
    if (!m_pPreview || m_pPreview->size() == 0 || m_Classes.size() < 2)
        return false;
    const int32_t n = int32_t(m_Classes.size());
    // The second addition keeps a backward step from going negative: index 0 of 5 with step -1
    // gives (-1 + 5) % 5 = 4.
    m_nClassIndex = ((m_nClassIndex + nStep) % n + n) % n;
    RemovePreview();
    CreatePreview();
    return true;
}

void PlaceSingleObjectBrush::MovePreview(const TAV::Point& pos)
{
    // During a rotation drag the object stays at its pivot, and a line to the cursor shows the
    // direction.
    if (m_bRotating) {
        DrawTerrainLine(m_Pivot, pos, 0xFFFFFFFF);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    if (!m_pPreview)
        return;
    if (g_b3DBrushPosEnabled.m_bValue) {
        for (ORB::GameObject* p : *m_pPreview)
            if (p)
                p->SetPos(pos, p->GetTime(), 0);
        // In this mode the cursor position is taken as it is, height included, with no snapping or
        // ground offset.
        m_Pivot = pos;
        return;
    }
    TAV::Point target = pos;
    // The height part is the difference in ground height, so an object keeps its distance from the
    // ground: at 1200 over ground at 1000, it goes to 1700 where the ground is 1500.
    const TAV::Point offset(pos.x - m_Pivot.x, pos.y - m_Pivot.y, HeightAt(m_pTerrain, pos) - HeightAt(m_pTerrain, m_Pivot));
    const bool bSnap = !g_bSnappingDisabled.m_bValue;
    const int32_t nStep = bSnap ? GetSnapPosStep(*m_pPreview) : -1;
    for (ORB::GameObject* p : *m_pPreview) {
        if (!p)
            continue;
        TAV::Point to = Sum(p->m_ptPos, offset);
        if (bSnap) {
            // A step of zero or less is passed on as no step.
            const std::optional<int32_t> step = nStep > 0 ? std::optional<int32_t>(nStep) : std::nullopt;
            const int32_t nAngle = ResolvedAngle(p);
            to = SnapPosition(step, nAngle, p, to, false);
            // The pivot target is snapped along with the object. Otherwise the next offset would
            // be measured from the raw cursor and the two would drift apart.
            target = SnapPosition(step, nAngle, p, target, false);
        }
        p->SetPos(to, p->GetTime(), 0);
    }
    m_Pivot = target;
}

void PlaceSingleObjectBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pPreview || m_pPreview->size() == 0)
        return;
    m_bRotating = true;
    m_Saved.clear();
    for (ORB::GameObject* p : *m_pPreview) {
        if (!p)
            continue;
        // From here on the object is no longer a mere cursor object; the dirty flag goes with the
        // change.
        if (p->m_gameFlags.Load() & ORB::gofEditorCursorObj) {
            p->ClearGameFlags(ORB::gofEditorCursorObj);
            p->SetGameFlags(ORB::gofDirtyVisuals);
        }
        // Keyed by handle, so RotatePreview can find the start position and angle of an object.
        m_Saved[uint32_t(p->m_handle)] = {p->m_ptPos, ResolvedAngle(p)};
    }
    // The angle at the press is the zero of the drag, so the RotatePreview call below turns
    // nothing yet.
    m_nDragAngle = DirectionAngle(pos, m_Pivot);
    RotatePreview(pos);
    MarkBrushOperationExecuted();
}

void PlaceSingleObjectBrush::ContinueStroke(const TAV::Point& pos) { RotatePreview(pos); }

// Works from the saved start values and the total turn since the press, so rounding does not build
// up over a long drag.
void PlaceSingleObjectBrush::RotatePreview(const TAV::Point& pos)
{
    if (pos.x == INT32_MAX || !m_pPreview)
        return;
    // May be negative when the drag crosses angle 0: from 21000 to 600 gives -20400, the same
    // direction as a turn of +1200.
    const int32_t nDelta = DirectionAngle(pos, m_Pivot) - m_nDragAngle;
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(nDelta, nSin, nCos);
    for (ORB::GameObject* p : *m_pPreview) {
        if (!p)
            continue;
        auto it = m_Saved.find(uint32_t(p->m_handle));
        if (it == m_Saved.end())
            continue;
        TAV::Point r = Difference(it->second.first, m_Pivot);
        // Without a turn the offset is kept as it is, free of fixed-point rounding.
        if (nDelta != 0) {
            TAV::Point turned;
            TAV::RotateXYSinCos(turned, r, nSin, nCos);
            // The rotation is flat, so the height offset comes from the unturned vector.
            r = TAV::Point(turned.x, turned.y, r.z);
        }
        TAV::Point to = Sum(m_Pivot, r);
        TurnPlacedObject(p, m_pTerrain, to, it->second.second + nDelta, PlacesOnNormal(p));
        if (!g_b3DBrushPosEnabled.m_bValue) {
            // An object others walk on keeps the height it shows; the rest their stored one.
            const bool bWalkable = p->m_pEntity && p->m_pEntity->HasSurfaceType(ORB::kSurfWalk);
            to.z = bWalkable ? p->GetVisualPosAt(p->GetTime()).z : p->m_ptPos.z;
        }
        p->SetPos(to, p->GetTime(), 0);
    }
}

// Turns the preview into placed objects. The order matters: the old selection is recorded before
// it is cleared, and the preview list is emptied before a new preview is created.
void PlaceSingleObjectBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    RotatePreview(pos);
    ORB::ObjList none;
    ORB::ObjList& selection = g_pEditor ? g_pEditor->GetSelection() : none;
    // Has to come before ClearSelection, while the list still holds the old selection.
    TAV::RefPtr<IEditOp> pSelection = MakeChangeSelectionOp(none, selection);
    if (SelectObjectsBrush* pSelect = GetSelectObjectsBrush())
        pSelect->ClearSelection();
    std::vector<ORB::GameObject*> callbacks;
    TAV::Box dirty;
    if (m_pPreview) {
        for (ORB::GameObject* p : *m_pPreview) {
            if (!p)
                continue;
            if (!(p->m_gameFlags.Load() & ORB::gofEditorSelection))
                p->SetGameFlags(ORB::gofEditorSelection | ORB::gofDirtyVisuals);
            p->SetGameFlags(ORB::gofPermanent);
            RestoreCollisionFlags(p);
            if (p->m_gameFlags.Load() & ORB::gofEditorCallback)
                callbacks.push_back(p);
            // The boxes are joined so that the realm gets one change report for the whole
            // placement.
            dirty.AddBox(PlacedSurfacesBox(p));
        }
    }
    // The placed objects' surfaces change the ground's passability and heights.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(dirty, uint32_t(-1));
    TAV::RefPtr<IEditOp> pPlace;
    if (g_pEditor) {
        ORB::ObjList& last = g_pEditor->GetLastPlaced();
        last.Clear();
        if (m_pPreview) {
            for (size_t i = 0; i < m_pPreview->size(); ++i) {
                g_pEditor->GetSelection().Append((*m_pPreview)[i]);
                last.Append((*m_pPreview)[i]);
            }
            // Emptied without destroying: the objects now belong to the map, and RemovePreview
            // would otherwise delete them.
            m_pPreview->Clear();
        }
        // The reference names the editor's own selection list, which by now holds the objects just
        // placed.
        pPlace = MakePlaceObjectsOp(selection);
    }
    // The first half is null when there is no editor.
    pOp = TAV::RefPtr<IEditOp>(new TupleEditOp(pPlace, pSelection));
    m_Saved.clear();
    m_Pivot = pos;
    m_bRotating = false;
    if (!g_bStopAfterFirstPlaced.m_bValue) {
        // Needs the preview list empty and m_Pivot updated, as the new object appears at the
        // pivot.
        CreatePreview();
        SendEditorCallback("EditorCallbackPlace", callbacks);
    }
}

namespace {

// Null when another kind of brush is current, in which case the two stepping functions below do
// nothing.
PlaceSingleObjectBrush* CurrentPlaceBrush()
{
    return g_pEditor ? dynamic_cast<PlaceSingleObjectBrush*>(g_pEditor->GetCurrentBrush()) : nullptr;
}

int l_SetNextObject(lua_State*)
{
    if (PlaceSingleObjectBrush* p = CurrentPlaceBrush())
        p->StepClass(1);
    return 0;
}

int l_SetPrevObject(lua_State*)
{
    if (PlaceSingleObjectBrush* p = CurrentPlaceBrush())
        p->StepClass(-1);
    return 0;
}

int l_GetLastPlacedObjects(lua_State* L)
{
    // Objects destroyed since the placement come up as null and are left out. Without an editor
    // the script gets an empty list.
    std::vector<ORB::GameObject*> objects;
    if (g_pEditor)
        for (ORB::GameObject* p : g_pEditor->GetLastPlaced())
            if (p)
                objects.push_back(p);
    ORB::LuaPushObjectList(L, objects);
    return 1;
}

// The null pair ends the table for Lua's registration.
const luaL_Reg kPlaceSingleLib[] = {
    {"SetNextObject", &l_SetNextObject},
    {"SetPrevObject", &l_SetPrevObject},
    {"GetLastPlacedObjects", &l_GetLastPlacedObjects},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetPlaceSingleLib() { return kPlaceSingleLib; }

}  // namespace EDIT
