// The select-objects brush: picking, the selection rectangle, collection widening, the press decision table, the drag list and the end-of-stroke records.
#include "Editor/Brushes/edSelectBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorServices.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Collections.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

namespace EDIT {

// Turns mouse strokes into object selection and into moving, turning, rotating, scaling or cloning
// what is selected. BeginStroke picks an object and settles one mode from the keys held,
// ContinueStroke runs that mode's step, and EndStroke turns the outcome into an edit op and goes
// back to idle. Membership is kept twice, as a flag on the object and as an entry in the editor's
// selection list, so the two must change together. A second list holds the dragged objects, with
// offsets and start values stored at matching indices. The snapshot taken at the press is what the
// selection is compared with at the end.
std::recursive_mutex& SelectionLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

ORB::LuaInt g_nMaxScale("const.MaxScale", nullptr, 200, false);

namespace {

// Marks "no rectangle": Draw shows nothing while the box equals this, and EndStroke puts it back
// once a rectangle or deselect stroke is over.
const TAV::Box kResetBox{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
constexpr int32_t kMoveDelayMs = 149;

// What the brush asks of the picking, the camera and the input.
ISelectionPicking& Picking()
{
    return GetEditorServices().Picking();
}

float MouseNDCY()
{
    float x = 0, y = 0;
    GetPickingMouseNDC(x, y);
    return y;
}

// The attach chain's root: up the parents while attached and not a root.
ORB::GameObject* AttachRoot(ORB::GameObject* p)
{
    // The step limit ends the climb after 64 parents, so a chain that loops back on itself cannot
    // hang the editor. Null goes in and comes out as null.
    for (int nGuard = 0; p && nGuard < 64; ++nGuard) {
        if ((p->m_enumFlags & ORB::efRoot) != 0)
            break;
        ORB::ComponentAttach* pAttach = p->GetComponentAttach();
        if (!pAttach || !pAttach->m_pParent)
            break;
        p = pAttach->m_pParent;
    }
    return p;
}

int32_t ObjectClock(const ORB::GameObject* p) { return p->GetTime(); }

bool IsSelectedFlag(const ORB::GameObject* p) { return (p->m_gameFlags.Load() & ORB::gofEditorSelection) != 0; }

void Unflag(ORB::GameObject* p, uint32_t uFlag)
{
    p->ClearGameFlags(uFlag);
    p->SetGameFlags(ORB::gofDirtyVisuals);
}

int32_t CurrentAngle(ORB::GameObject* p)
{
    ORB::ComponentAttach* pAttach = p->GetComponentAttach();
    // An attached object takes its angle from the attach transform, which is brought up to the
    // object's own clock before it is read. A detached object, or one with locked orientation,
    // answers with its own angle.
    if (pAttach && pAttach->m_pParent && (p->m_gameFlags.Load() & ORB::gofLockedOrientation) == 0) {
        p->UpdateAttachTransform(ObjectClock(p), false);
        return pAttach->m_nResolvedAngle;
    }
    return p->GetAngle();
}

int32_t AngleTo(const TAV::Point& from, const TAV::Point& to)
{
    // Angles are in minutes of arc, 21600 to the full turn. Adding a turn before the remainder
    // makes negative results positive: -5400 becomes 16200, and 5400 stays 5400.
    return (TAV::Atan2(to.y - from.y, to.x - from.x) + 21600) % 21600;
}

// The status line after the selection changed, through the editor.
void RefreshStatus()
{
    if (g_pEditor)
        g_pEditor->UpdateInterface();
}

}  // namespace

TAV::Point CurrentAxis(ORB::GameObject* p)
{
    ORB::ComponentAttach* pAttach = p->GetComponentAttach();
    if (pAttach && pAttach->m_pParent)
        return {pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1], pAttach->m_ResolvedAxis[2]};
    return p->GetAxis();
}

bool IsPickingKeyHeld(int32_t nVKey)
{
    return (Picking().GetKeyState(nVKey) & 1) != 0;
}

void GetPickingMouseNDC(float& fX, float& fY)
{
    Picking().GetPointerNDC(fX, fY);
}

// Gives null before the editor has created its brushes and also when the slot holds a brush of
// another type, so callers must test the result.
SelectObjectsBrush* GetSelectObjectsBrush()
{
    if (!g_pEditor || !g_pEditor->AreBrushesCreated())
        return nullptr;
    return dynamic_cast<SelectObjectsBrush*>(g_pEditor->GetBrush(kSlotSelectObjects));
}

void CallSelChangedHook()
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    // The stack top is saved and restored around the call, so neither a nil hook nor anything the
    // call leaves behind stays on the shared Lua stack.
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall("editor", L, "EditorSelChangedHook");
    if (!lua_isnil(L, -1))
        ORB::LuaCall(0, L, "EditorSelChangedHook", 0);
    lua_settop(L, nTop);
}

SelectObjectsBrush::SelectObjectsBrush()
{
    for (TAV::Point& c : m_Corners)
        c = TAV::ptInvalidPos;
    m_RectBox = kResetBox;
}

SelectObjectsBrush::~SelectObjectsBrush() { Detach(); }

void SelectObjectsBrush::Attach(ORB::Terrain* pTerrain)
{
    // The two lists belong to the editor and are only borrowed here, while the snapshot is owned
    // and deleted by Detach. Detaching first keeps a repeated Attach from leaking the previous
    // snapshot. Without a terrain or an editor both list pointers become null, which the stroke
    // methods test before working.
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    Detach();
    m_nMode = kIdle;
    m_bMoved = m_bCloning = false;
    m_Pivot = {-1, -1, TAV::nInvalidZ};
    m_nDragHeight = TAV::nInvalidZ;
    if (pTerrain && g_pEditor) {
        m_pSelection = &g_pEditor->GetSelection();
        m_pDragList = &g_pEditor->GetSecondList();
        m_pSnapshot = new ORB::ObjList;
    } else {
        m_pSelection = m_pDragList = nullptr;
    }
}

void SelectObjectsBrush::Detach()
{
    delete m_pSnapshot;
    m_pSnapshot = nullptr;
}

bool SelectObjectsBrush::IsSelected(const ORB::GameObject* p) const { return p && IsSelectedFlag(p); }

// Sets the flag and appends the handle without looking for duplicates, so callers check IsSelected
// first; otherwise the object would stand in the list twice.
void SelectObjectsBrush::AppendToSelection(ORB::GameObject* p)
{
    p->SetGameFlags(ORB::gofEditorSelection);
    m_pSelection->Append(p->m_handle);
}

// Rebuilds the list without the object instead of erasing in place, which also drops entries that
// no longer resolve to an object. The object's collection is left selected.
void SelectObjectsBrush::RemoveFromSelection(ORB::GameObject* p)
{
    Unflag(p, ORB::gofEditorSelection);
    ORB::ObjList kept;
    for (ORB::GameObject* q : *m_pSelection)
        if (q && q != p)
            kept.Append(q->m_handle);
    *m_pSelection = kept;
}

int32_t SelectObjectsBrush::ClearSelection()
{
    if (m_bLocked)
        return 0;
    // Refuses while a move, turn, rotate or scale has been chosen but nothing has moved yet, and
    // returns that mode instead of 0. This is what lets a plain click on a selected object keep
    // the selection; code that must clear has to do so before setting such a mode.
    if (m_nMode >= kMove && m_nMode <= kScale && !m_bMoved)
        return m_nMode;
    if (!m_pSelection)
        return 0;
    ForEachObjectAhead(*m_pSelection, [](ORB::GameObject* p) { Unflag(p, ORB::gofEditorSelection); });
    m_pSelection->Clear();
    return 0;
}

// Returns how many entries the list gained, not whether the object is selected: for a collection
// of four objects with one already selected the result is 3. An object that is null, not live or
// already selected gives 0.
int32_t SelectObjectsBrush::SelectObject(ORB::GameObject* pObject, bool bRefreshInterface)
{
    if (!m_pSelection || !pObject || !pObject->IsLive() || IsSelected(pObject))
        return 0;
    const size_t uBefore = m_pSelection->size();
    const uint16_t nLocked = g_pEditor ? g_pEditor->GetLockedCollection() : 0;
    bool bWiden = true;
    // With a collection locked, relation 1 selects the object alone, relation 2 still widens to
    // its collection, and any other relation refuses the object.
    if (nLocked != 0) {
        const int nRelation = ORB::GetCollectionRelation(pObject, nLocked);
        if (nRelation == 1)
            bWiden = false;
        else if (nRelation != 2)
            return 0;
    }
    uint16_t nShown = pObject->m_collection;
    bool bWhole = false;
    EditorState* pState = g_pEditor ? &g_pEditor->GetState() : nullptr;
    if (bWiden && pObject->m_collection != 0 && g_nDisableGroupSelection.m_nValue == 0) {
        // Widening starts at the root of the collection tree and includes the sub-collections, so
        // a click on an object deep in a nested collection takes the whole tree.
        const uint16_t nRoot = ORB::GetCollectionRoot(pObject->m_collection);
        nShown = nRoot;
        bWhole = true;
        if (pState)
            pState->m_asStatusText[1] = "Select collection";
        ORB::CollectionQuery query;
        query.m_nCollection = nRoot;
        query.m_bSubCollections = true;
        if (nRoot != 0)
            ORB::EnumCollectionObjects(query, [this](ORB::GameObject* p) {
                if (!IsSelected(p))
                    AppendToSelection(p);
                return true;
            });
        // Covers an object the enumeration did not reach, for instance when the root is 0 and
        // nothing was enumerated, so the clicked object is selected in either case.
        if (!IsSelected(pObject))
            AppendToSelection(pObject);
    } else {
        if (pState)
            pState->m_asStatusText[1] = "Select object";
        AppendToSelection(pObject);
    }
    if (pState) {
        std::string sText;
        if (nShown != 0) {
            std::string sPath;
            if (lua_State* L = ORB::g_pLuaState) {
                std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
                const int nTop = lua_gettop(L);
                ORB::LuaPrepareCall("Collection", L, "GetPath");
                lua_pushinteger(L, nShown);
                if (ORB::LuaCall(1, L, "GetPath", 1) == 0 && lua_isstring(L, -1))
                    sPath = lua_tostring(L, -1);
                lua_settop(L, nTop);
            }
            char sz[256];
            // A path too long for the buffer is cut, not overrun. For collection 7 with path Walls
            // the text is "Walls" (7) when the whole collection was taken, and in collection
            // "Walls" (7) for a single object. If the Lua call fails the quotes stay empty.
            std::snprintf(sz, sizeof(sz), "%s\"%s\" (%d)", bWhole ? "" : "in collection ", sPath.c_str(), int(nShown));
            sText = sz;
        }
        pState->m_asStatusText[2] = sText;
    }
    if (bRefreshInterface)
        RefreshStatus();
    return int32_t(m_pSelection->size() - uBefore);
}

// Returns the first root the filter accepts, searching from nStart in order of distance, together
// with its index. BeginStroke keeps that index plus one, so repeated presses with right Alt step
// through the objects under the cursor. If nothing is accepted, the result is null and 0.
std::pair<ORB::GameObject*, int32_t> SelectObjectsBrush::PickUnderCursor(int32_t nStart)
{
    const uint16_t nLocked = g_pEditor ? g_pEditor->GetLockedCollection() : 0;
    std::vector<uint16_t> allowed;
    if (nLocked != 0) {
        allowed.push_back(nLocked);
        ORB::GetSubCollections(nLocked, allowed);
    }
    std::vector<std::pair<ORB::GameObject*, uint64_t>> candidates;
    Picking().GetCandidates(candidates);
    // One entry per root, with the smallest distance of the candidates leading to it; a stable
    // sort keeps enumeration order among equal distances.
    std::vector<std::pair<ORB::GameObject*, uint64_t>> roots;
    for (const auto& [pCandidate, uDist] : candidates) {
        ORB::GameObject* pRoot = AttachRoot(pCandidate);
        if (!pRoot)
            continue;
        if (nLocked != 0 && std::find(allowed.begin(), allowed.end(), pRoot->m_collection) == allowed.end())
            continue;
        // Several parts of one attached group lead to the same root. Candidates at 40 and 25 leave
        // one entry at 25, so the group takes one step in the cycle and not two.
        auto it = std::find_if(roots.begin(), roots.end(), [pRoot](const auto& e) { return e.first == pRoot; });
        if (it == roots.end())
            roots.emplace_back(pRoot, uDist);
        else
            it->second = std::min(it->second, uDist);
    }
    if (roots.empty())
        return {nullptr, 0};
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const int32_t n = int32_t(roots.size());
    // Wraps any start into 0..n-1, negative ones too: with three roots, 3 becomes 0 and -1 becomes
    // 2. The loop then tries each root once.
    int32_t i = ((nStart % n) + n) % n;
    for (int32_t k = 0; k < n; ++k, i = (i + 1) % n)
        if (m_Filter.Accepts(roots[size_t(i)].first))
            return {roots[size_t(i)].first, i};
    return {nullptr, 0};
}

void SelectObjectsBrush::UpdateRectangle(const TAV::Point& pos)
{
    if (m_bLocked)
        return;
    // With Shift held at the press, the objects inside the previous rectangle are taken out first,
    // by running the pass in deselect mode over the old corners. This must come before the corners
    // change, or objects the shrinking rectangle has left behind would stay selected. Without
    // Shift the selection is simply emptied and rebuilt.
    if (m_bShiftAtPress) {
        m_nMode = kDeselect;
        RectanglePass();
    } else {
        ClearSelection();
    }
    const TAV::Point S = m_Press, E = pos;
    const TAV::Box box(TAV::Point(std::min(S.x, E.x), std::min(S.y, E.y)), TAV::Point(std::max(S.x, E.x), std::max(S.y, E.y)));
    if (!(box == m_RectBox)) {
        int32_t nYaw = 0;
        float fx = 0, fy = 0;
        TAV::Point eye;
        // The camera direction is converted to minutes of arc and negated. Starting from 64800,
        // three full turns, keeps the value positive before the remainder: a direction of -90
        // degrees, -5400, gives 70200 and then 5400.
        if (Picking().GetCamera(fx, fy, eye))
            nYaw = int32_t((64800 - int64_t(std::atan2(fy, fx) * 180.0f * 60.0f * 0.3183099f)) % 21600);
        // Summing in 64 bits keeps two large coordinates from overflowing before the halving.
        const TAV::Point centre(int32_t((int64_t(box.min.x) + box.max.x) / 2), int32_t((int64_t(box.min.y) + box.max.y) / 2));
        const TAV::Point sCorner(S.x, S.y), eCorner(E.x, E.y);
        const TAV::Point other1(E.x, S.y), other2(S.x, E.y);
        auto Turn = [&](const TAV::Point& p) {
            if (nYaw == 0)
                return p;
            // Turning the two free corners about the centre leaves them as far from it as S and E
            // are, so the shape stays a rectangle with S to E as its diagonal, while its sides
            // follow the camera and not the map axes. For S (-10,0), E (10,0) and a camera at 45
            // degrees, the free corners land at (0,10) and (0,-10).
            const TAV::Point r = TAV::RotateXY(TAV::Point(p.x - centre.x, p.y - centre.y), 10800 - 2 * nYaw);
            return TAV::Point(centre.x + r.x, centre.y + r.y);
        };
        m_Corners[0] = sCorner;
        m_Corners[1] = Turn(other1);
        m_Corners[2] = eCorner;
        m_Corners[3] = Turn(other2);
        // The map can only be asked for an upright box, so the box around the turned corners is
        // queried and Visit tests each object against the real corners.
        TAV::Box bounds(m_Corners[0], m_Corners[0]);
        for (const TAV::Point& c : m_Corners) {
            bounds.min.x = std::min(bounds.min.x, c.x), bounds.min.y = std::min(bounds.min.y, c.y);
            bounds.max.x = std::max(bounds.max.x, c.x), bounds.max.y = std::max(bounds.max.y, c.y);
        }
        bounds.min.z = bounds.max.z = TAV::nInvalidZ;
        m_RectBox = bounds;
    }
    m_nMode = kRectangle;
    RectanglePass();
}

void SelectObjectsBrush::RectanglePass()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap || !m_pSelection)
        return;
    // The map's boxes hold min <= p < max: one more unit keeps the far edge.
    TAV::Box query = m_RectBox;
    query.max.x += 1, query.max.y += 1;
    // The objects' selection flag tells membership during the pass: each object taken in or out
    // changes its flag at once, and the list follows.
    pRealm->m_pMap->EnumBox(query, *this);
    // The pass only cleared flags, so the list is filtered by flag here, once the enumeration no
    // longer needs it.
    if (m_nMode == kDeselect) {
        ORB::ObjList kept;
        for (ORB::GameObject* p : *m_pSelection)
            if (p && IsSelectedFlag(p))
                kept.Append(p->m_handle);
        *m_pSelection = std::move(kept);
    } else if (m_nMode == kRectangle && m_bShiftAtPress && m_pSnapshot) {
        // Objects selected at the press may have been taken out by the deselect pass in
        // UpdateRectangle. They are put back here, so a Shift rectangle only ever adds to the
        // selection held at the press.
        for (ORB::GameObject* p : *m_pSnapshot)
            if (p && !IsSelected(p) && ORB::IsInLockedCollection(p))
                AppendToSelection(p);
    }
}

ORB::EEnumerationStatus SelectObjectsBrush::Visit(ORB::GameObject* pObject)
{
    auto Append = [this](ORB::GameObject* p) {
        p->SetGameFlags(ORB::gofEditorSelection | ORB::gofDirtyVisuals);
        m_pSelection->Append(p->m_handle);
    };
    const uint16_t nLocked = g_pEditor ? g_pEditor->GetLockedCollection() : 0;
    if (m_nMode == kRectangle) {
        if (IsSelected(pObject) || !ORB::IsInLockedCollection(pObject))
            return ORB::esContinue;
        // The position of the attach root decides, not that of the part the map reported, and the
        // root is what gets selected. Several parts of one group can be visited in a pass, which
        // is why the root's flag is tested as well.
        ORB::GameObject* pRoot = AttachRoot(pObject);
        const TAV::Point at = pRoot->m_ptPos;
        if (!TAV::IsPointInPoly2D(4, at, m_Corners) || IsSelected(pRoot) || (pRoot->m_classFlags & ORB::cfParticles) != 0 ||
            !m_Filter.Accepts(pRoot) || (pRoot->m_enumFlags & ORB::efVisible) == 0)
            return ORB::esContinue;
        Append(pRoot);
        // Widens by the root object's own collection id, where SelectObject climbs to the top of
        // the collection tree. With a collection locked nothing is widened.
        if (nLocked == 0 && pRoot->m_collection != 0 && g_nDisableGroupSelection.m_nValue == 0) {
            ORB::CollectionQuery query;
            query.m_nCollection = pRoot->m_collection;
            ORB::EnumCollectionObjects(query, [&](ORB::GameObject* p) {
                if (!IsSelected(p))
                    Append(p);
                return true;
            });
        }
    } else if (m_nMode == kDeselect) {
        if (!TAV::IsPointInPoly2D(4, pObject->m_ptPos, m_Corners) || !IsSelected(pObject))
            return ORB::esContinue;
        // Out of the selection by its flag now, out of the list once the pass ends.
        Unflag(pObject, ORB::gofEditorSelection);
        if (nLocked == 0 && pObject->m_collection != 0) {
            ORB::CollectionQuery query;
            query.m_nCollection = pObject->m_collection;
            ORB::EnumCollectionObjects(query, [&](ORB::GameObject* p) {
                if (p != pObject && IsSelected(p))
                    Unflag(p, ORB::gofEditorSelection);
                return true;
            });
        }
    }
    return ORB::esContinue;
}

// Slides a ground point along the line from the camera to that point until it reaches the drag
// height, so the dragged object stays under the cursor. With the eye at (0,0,1000), the point
// (300,600,0) and height 500, the result is (150,300,500). The point comes back unchanged when
// there is no drag height, no camera or no ground height, or when the eye is not above the drag
// height.
TAV::Point SelectObjectsBrush::Project(const TAV::Point& p) const
{
    if (g_b3DBrushPosEnabled.m_bValue || m_nDragHeight == TAV::nInvalidZ)
        return p;
    float fx = 0, fy = 0;
    TAV::Point eye;
    if (!Picking().GetCamera(fx, fy, eye) || eye.z <= m_nDragHeight)
        return p;
    TAV::Point P = p;
    if (!P.HasZ())
        P.z = ORB::WalkableSurfaces::GetWalkableZAndObject(P.x, P.y, nullptr);
    // A point level with the eye would make dz zero and the division below impossible.
    if (!P.HasZ() || P.z == eye.z)
        return p;
    const int64_t H = m_nDragHeight;
    const int64_t dz = int64_t(P.z) - eye.z;
    auto At = [&](int32_t e, int32_t v) { return int32_t(int64_t(e) + (int64_t(v) - e) * (H - eye.z) / dz); };
    return {At(eye.x, P.x), At(eye.y, P.y), m_nDragHeight};
}

// Clears the drag flag through both lists, since an object may stand in either. The handle set and
// the offsets are emptied with the drag list, because they describe its entries one for one.
void SelectObjectsBrush::ResetDrag()
{
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    if (m_pSelection)
        for (ORB::GameObject* p : *m_pSelection)
            if (p && (p->m_gameFlags.Load() & ORB::gofEditorCursorObj) != 0)
                Unflag(p, ORB::gofEditorCursorObj);
    if (m_pDragList) {
        for (ORB::GameObject* p : *m_pDragList)
            if (p && (p->m_gameFlags.Load() & ORB::gofEditorCursorObj) != 0)
                Unflag(p, ORB::gofEditorCursorObj);
        m_pDragList->Clear();
    }
    m_DragSet.clear();
    m_Offsets.clear();
}

void SelectObjectsBrush::AddToDragList(ORB::GameObject* pObject)
{
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    // The handle set makes adding idempotent: a second add returns before the list or the offsets
    // grow, so entry i of one still belongs to entry i of the other.
    if (!m_pDragList || !pObject || !m_DragSet.insert(pObject->m_handle).second)
        return;
    m_pDragList->Append(pObject->m_handle);
    // The offset is measured from the projected press point, so that must be set first. An object
    // at (1200,800) with the press at (1000,1000) stores (200,-200). Height is stored as invalid
    // unless both points have one.
    const TAV::Point v = pObject->GetVisualPosAt(ObjectClock(pObject));
    m_Offsets.push_back({v.x - m_ProjectedPress.x, v.y - m_ProjectedPress.y,
                         v.HasZ() && m_ProjectedPress.HasZ() ? v.z - m_ProjectedPress.z : TAV::nInvalidZ});
    pObject->SetGameFlags(ORB::gofEditorCursorObj);
}

void SelectObjectsBrush::BuildDragList(ORB::ObjList& list)
{
    ORB::ObjList copy = list;
    for (ORB::GameObject* p : copy)
        if (p && p->GetVisualPosAt(ObjectClock(p)) != TAV::ptInvalidPos)
            AddToDragList(p);
}

// Brings dragged objects back into the selection after it was cleared. SelectObject may add a
// whole collection at once, so later entries can already be selected and are skipped, and the
// status line is refreshed once for the lot.
void SelectObjectsBrush::ReleaseDragList()
{
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    if (!m_pDragList)
        return;
    int32_t nAdded = 0;
    ORB::ObjList copy = *m_pDragList;
    for (ORB::GameObject* p : copy)
        if (p && !IsSelected(p)) {
            Unflag(p, ORB::gofEditorCursorObj);
            nAdded += SelectObject(p, false);
        }
    if (nAdded > 0)
        RefreshStatus();
}

// Takes the lowest height among the dragged objects and the picked one: 700 and 450 with a pick at
// 600 give 450. If none has a height the result is invalid, and Project then leaves points as they
// are.
void SelectObjectsBrush::ComputeDragHeight(ORB::GameObject* pPicked)
{
    int32_t h = TAV::nInvalidZ;
    if (m_pDragList)
        for (ORB::GameObject* p : *m_pDragList)
            if (p && ORB::IsInLockedCollection(p)) {
                const TAV::Point v = p->GetVisualPosAt(ObjectClock(p));
                if (v.HasZ() && (h == TAV::nInvalidZ || v.z < h))
                    h = v.z;
            }
    if (pPicked) {
        const TAV::Point v = pPicked->GetVisualPosAt(ObjectClock(pPicked));
        if (v.HasZ() && (h == TAV::nInvalidZ || v.z < h))
            h = v.z;
    }
    m_nDragHeight = h;
}

// Empties all five arrays, then fills only those asked for. An entry whose object is gone still
// gets a placeholder, such as scale 100 or angle 0, so index i keeps meaning entry i of the drag
// list.
void SelectObjectsBrush::RecordStarts(bool bPivot, bool bPositions, bool bAxes, bool bAngles, bool bFacing, bool bScales)
{
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    if (!m_pDragList)
        return;
    if (bPivot) {
        m_Pivot = m_pDragList->GetCenter();
        m_Pivot.z = 0;
        m_nStartAngle = AngleTo(m_Pivot, m_Press);
    }
    m_StartPositions.clear(), m_StartAxes.clear(), m_StartAngles.clear(), m_FacingAngles.clear(), m_StartScales.clear();
    for (size_t i = 0; i < m_pDragList->size(); ++i) {
        ORB::Handle h = (*m_pDragList)[i];
        ORB::GameObject* p = ORB::ResolveHandle(h);
        if (bPositions)
            m_StartPositions.push_back(p ? p->GetVisualPosAt(0) : TAV::ptInvalidPos);
        if (bAxes)
            m_StartAxes.push_back(p ? CurrentAxis(p) : TAV::Point(0, 0, 4096));
        if (bAngles)
            m_StartAngles.push_back(p ? CurrentAngle(p) : 0);
        if (bFacing)
            m_FacingAngles.push_back(p ? AngleTo(p->GetVisualPosAt(ObjectClock(p)), m_Press) : 0);
        if (bScales)
            m_StartScales.push_back(p ? int32_t(p->m_scale) : 100);
    }
}

void SelectObjectsBrush::BeginStroke(const TAV::Point& pos)
{
    if (!Picking().IsAppActive() || !m_pSelection)
        return;
    m_Press = pos;
    m_ProjectedPress = Project(pos);
    m_nPressTime = GetBrushClock();
    m_RectBox = kResetBox;
    {
        // The rectangle of a click: both ends at the press.
        const int32_t nSaved = m_nMode;
        const bool bShift = m_bShiftAtPress;
        m_bShiftAtPress = false;
        m_Corners[0] = m_Corners[1] = m_Corners[2] = m_Corners[3] = TAV::Point(pos.x, pos.y);
        m_RectBox = TAV::Box(TAV::Point(pos.x, pos.y, TAV::nInvalidZ), TAV::Point(pos.x, pos.y, TAV::nInvalidZ));
        m_bShiftAtPress = bShift;
        m_nMode = nSaved;
    }
    // Copied before anything below changes the selection. EndStroke builds the selection change
    // from it, and a Shift rectangle restores from it.
    if (m_pSnapshot)
        *m_pSnapshot = *m_pSelection;
    m_pPending.Reset();
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // The realm defers its changes from here until EndStroke, which ends the deferral before doing
    // anything else.
    if (pRealm)
        pRealm->m_bDeferChanges = true;

    const bool bCtrl = IsPickingKeyHeld(kVKeyControl), bLShift = IsPickingKeyHeld(kVKeyLShift);
    const bool bRShift = IsPickingKeyHeld(kVKeyRShift), bCaps = IsPickingKeyHeld(kVKeyCapsLock);
    const bool bLAlt = IsPickingKeyHeld(kVKeyLAlt), bRAlt = IsPickingKeyHeld(kVKeyRAlt);
    m_bShiftAtPress = bLShift;

    // A press that arrives while a rectangle or a move is still under way makes no new decision;
    // at most it unlocks the first view's camera.
    if (m_nMode == kRectangle || m_nMode == kMove) {
        if (ORB::g_pViewsLayout && ORB::g_pViewsLayout->IsLocked(0))
            ORB::g_pViewsLayout->UnlockCamera(0);
        return;
    }
    if (m_nMode != kIdle)
        return;

    // Pick.
    ORB::GameObject* pPicked = nullptr;
    if (bRAlt) {
        auto [p, i] = PickUnderCursor(m_nPickCounter);
        pPicked = p;
        m_nPickCounter = i;
    } else {
        // The exact hit wins and the list of candidates is only a fallback. The counter ends at 1
        // after an exact hit, so a following press with right Alt starts at the second nearest
        // root.
        pPicked = AttachRoot(Picking().GetPreciseObject());
        m_nPickCounter = 0;
        if (!pPicked) {
            auto [p, i] = PickUnderCursor(0);
            pPicked = p;
            m_nPickCounter = i;
        }
    }
    ++m_nPickCounter;
    ComputeDragHeight(pPicked);

    const bool bHaveSelection = m_pSelection->begin() != m_pSelection->end();
    // Turning and rotating act on the existing selection wherever the cursor is, so they are
    // decided before the picked object is looked at. Left Alt with left Shift turns; left Alt
    // alone or Caps Lock rotates.
    if (bHaveSelection && !bCtrl && (bLAlt || bCaps)) {
        ResetDrag();
        BuildDragList(*m_pSelection);
        if (bLAlt && bLShift) {
            m_nMode = kTurn;
            RecordStarts(true, false, true, true, true, false);
            TurnStep(pos);
        } else {
            m_nMode = kRotate;
            // Made before the first RotateStep, and joined at the end of the stroke with a place
            // record for the drag list.
            m_pPending = MakeDeleteObjectsOp(*m_pSelection);
            RecordStarts(true, true, true, true, false, false);
            RotateStep(pos);
        }
        return;
    }
    // An exact hit the filter rejects gives way to the nearest root it accepts, so an unwanted
    // object in front does not block the one behind.
    if (pPicked && !m_Filter.Accepts(pPicked))
        pPicked = PickUnderCursor(0).first;
    if (!pPicked) {
        m_nMode = kRectangle;
        if (!m_bShiftAtPress)
            ClearSelection();
        return;
    }
    if (IsSelected(pPicked) && !m_bLocked && bRShift) {
        m_nMode = kDeselect;
        RemoveFromSelection(pPicked);
        return;
    }
    if (!IsSelected(pPicked) && !m_bLocked) {
        ResetDrag();
        m_nMode = kRectangle;
        if (bLShift) {
            SelectObject(pPicked, true);
            return;
        }
        // Cleared before kMove is set, because in that mode with nothing moved ClearSelection
        // would refuse and the old objects would be dragged along with the new one.
        ClearSelection();
        SelectObject(pPicked, true);
        m_nMode = kMove;
        BuildDragList(*m_pSelection);
        RecordStarts(false, true, false, false, false, false);
        m_pPending = MakeGizmoMoveObjectsOp(*m_pDragList, m_StartPositions);
        if (lua_State* L = ORB::g_pLuaState) {
            std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
            const int nTop = lua_gettop(L);
            // The global is looked up first and the stack restored, so the hook is called only
            // when it is defined.
            lua_getglobal(L, "EditorStartDraggingHook");
            const bool bDefined = !lua_isnil(L, -1);
            lua_settop(L, nTop);
            if (bDefined) {
                ORB::LuaPrepareCall(nullptr, L, "EditorStartDraggingHook");
                ORB::LuaCall(0, L, "EditorStartDraggingHook", 0);
                lua_settop(L, nTop);
            }
        }
        return;
    }
    ResetDrag();
    // The picked object is already selected here. Left Shift scales, left Shift with Ctrl opens a
    // rectangle, Ctrl drags clones (rotating them if left Alt is held too), and no modifier moves
    // the selection.
    if (bHaveSelection && IsSelected(pPicked) && !bRAlt) {
        if (bLShift && !bCtrl) {
            m_nMode = kScale;
            BuildDragList(*m_pSelection);
            RecordStarts(false, false, false, false, false, true);
            m_fScaleStart = MouseNDCY();
            ScaleStep();
        } else if (bLShift && bCtrl) {
            m_nMode = kRectangle;
        } else if (bCtrl) {
            m_bCloning = true;
            m_nMode = bLAlt ? kRotate : kMove;
            ORB::ObjList copy = *m_pSelection;
            CloneObjects(copy);
            if (m_nMode == kRotate) {
                m_pPending = MakeDeleteObjectsOp(*m_pSelection);
                RecordStarts(true, true, true, true, false, false);
            }
        } else {
            m_nMode = kMove;
            BuildDragList(*m_pSelection);
            RecordStarts(false, true, false, false, false, false);
            m_pPending = MakeGizmoMoveObjectsOp(*m_pDragList, m_StartPositions);
        }
    }
    // For a move or scale that has not moved anything yet, ClearSelection refuses and the
    // selection survives. It does clear when no mode was chosen, as with right Alt on a selected
    // object.
    if (m_nMode != kRectangle && !m_bCloning)
        ClearSelection();
}

void SelectObjectsBrush::ContinueStroke(const TAV::Point& pos)
{
    switch (m_nMode) {
    case kRectangle: UpdateRectangle(pos); break;
    case kMove:
        // The objects stay put for the first 149 ms, so a quick click does not nudge them.
        // Subtracting as unsigned stays right when the clock wraps: a press at 2147483600 and a
        // reading of -2147483600 are 96 ms apart.
        if (int32_t(uint32_t(GetBrushClock()) - uint32_t(m_nPressTime)) > kMoveDelayMs)
            MoveStep(pos);
        break;
    case kTurn: TurnStep(pos); break;
    case kRotate: RotateStep(pos); break;
    case kScale: ScaleStep(); break;
    default: break;
    }
}

void SelectObjectsBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    // Done ahead of the selection test below, so that a stroke without a selection list does not
    // leave the realm deferring.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm(); pRealm && pRealm->m_bDeferChanges) {
        ORB::DeferHolder holder;  // saved flag false: ends the deferral and applies the report
        pRealm->EndDeferredChanges(&holder);
    }
    if (!m_pSelection) {
        CallSelChangedHook();
        return;
    }
    auto SelectionChange = [this]() { return MakeChangeSelectionOp(*m_pSelection, *m_pSnapshot); };
    switch (m_nMode) {
    case kRectangle:
        UpdateRectangle(pos);
        pOp = SelectionChange();
        m_RectBox = kResetBox;
        m_nMode = kIdle;
        break;
    case kDeselect:
        pOp = SelectionChange();
        m_RectBox = kResetBox;
        m_nMode = kIdle;
        break;
    case kMove: {
        const bool bLocked = m_bLocked;
        // The lock is lifted for this one call, since ClearSelection does nothing while it is set,
        // and then put back. If nothing was moved the call still refuses, and the selection made
        // at the press stands.
        m_bLocked = false;
        ClearSelection();
        m_bLocked = bLocked;
        ReleaseDragList();
        if (m_bMoved && !g_bSnappingDisabled.m_bValue) {
            std::lock_guard<std::recursive_mutex> lock(SelectionLock());
            SnapDragList();
        }
        if (m_bCloning) {
            pOp = new TupleEditOp(MakePlaceObjectsOp(*m_pSelection), SelectionChange());
        } else if (m_bMoved) {
            // The move record was begun at the press; the objects stand where the drag left them
            // (snapped) only now.
            if (auto* pMove = dynamic_cast<GizmoMoveObjectsEditOp*>(m_pPending.Get()))
                pMove->TakePositionsAfter();
            // Compares entry by entry, so order counts too. An unchanged selection yields the bare
            // move record; otherwise the selection change goes in front of it as one combined op.
            bool bSame = m_pSelection->size() == m_pSnapshot->size();
            for (size_t i = 0; bSame && i < m_pSelection->size(); ++i)
                bSame = (*m_pSelection)[i] == (*m_pSnapshot)[i];
            if (bSame)
                pOp = m_pPending;
            else
                pOp = new TupleEditOp(SelectionChange(), m_pPending);
        } else {
            pOp = SelectionChange();
        }
        ResetDrag();
        m_bMoved = m_bCloning = false;
        m_nMode = kIdle;
        break;
    }
    case kTurn:
        ClearSelection();
        ReleaseDragList();
        // One last step at the release point, so the recorded result matches where the mouse was
        // let go and not the last move event.
        TurnStep(pos);
        pOp = MakeRotateObjectsOp(m_StartAngles, *m_pSelection);
        break;
    case kRotate:
        ClearSelection();
        ReleaseDragList();
        RotateStep(pos);
        pOp = new TupleEditOp(m_pPending, MakePlaceObjectsOp(*m_pDragList));
        ResetDrag();
        m_bCloning = false;
        break;
    case kScale:
        ClearSelection();
        ReleaseDragList();
        ScaleStep();
        pOp = MakeScaleObjectsOp(m_StartScales, *m_pSelection);
        break;
    default: break;
    }
    // The move, rectangle and deselect cases set idle themselves. The turn, rotate and scale cases
    // meet here, where the drag flags are dropped and the brush becomes ready for the next press.
    if (m_nMode >= kTurn && m_nMode <= kScale) {
        ResetDrag();
        m_nMode = kIdle;
    }
    m_pPending.Reset();
    CallSelChangedHook();
}

void SelectObjectsBrush::Draw(const TAV::Point& cursor)
{
    std::lock_guard<std::recursive_mutex> lock(SelectionLock());
    if (m_nMode == kRectangle) {
        if (m_RectBox == kResetBox)
            return;
        for (const TAV::Point& c : m_Corners)
            if (c == TAV::ptInvalidPos)
                return;
        DrawTerrainQuad(m_Corners[0], m_Corners[1], m_Corners[2], m_Corners[3]);
    } else if (m_nMode == kTurn || m_nMode == kRotate) {
        DrawTerrainLine(m_Pivot, cursor, 0xFFFFFFFF);
    } else if (m_nMode == kScale) {
        DrawTerrainLine(m_Press, cursor, 0xFFFFFFFF);
    }
}

}  // namespace EDIT
