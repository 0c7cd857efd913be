// The select-objects brush's drag transforms: move, turn to face, rotate about the pivot, scale and clone, with their editor callback messages; and deleting a list of objects.
#include <algorithm>
#include <optional>
#include <set>

#include "Editor/Core/edEditorServices.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Core/edSnap.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

namespace EDIT {

namespace {

// Every setter runs at the object's own clock, without a transition.
int32_t Clock(const ORB::GameObject* p) { return p->GetTime(); }

// Decides which objects the step messages name. The drag steps change an object whether or not it
// carries this flag, but list it for the scripts only when it does.
bool Callback(const ORB::GameObject* p) { return (p->m_gameFlags.Load() & ORB::gofEditorCallback) != 0; }

// Puts back the terrain type the object's surfaces painted.
void RestoreSurfaceType(ORB::GameObject* p) { p->SetSurfacesTerrainType(16, -1); }

// The realm's deferral around a step: set now, restored (and applied when that ends it) after.
class StepDeferral {
public:
    // The realm is read once and kept, so the destructor ends the deferral on the same realm that
    // began it. Without a realm, both ends do nothing.
    StepDeferral() : m_pRealm(ORB::GameSession::GetRealm())
    {
        if (m_pRealm)
            m_pRealm->BeginDeferredChanges(m_Holder);
    }
    ~StepDeferral()
    {
        if (m_pRealm)
            m_pRealm->EndDeferredChanges(&m_Holder);
    }

private:
    ORB::Realm* m_pRealm;
    // Filled by the begin call and handed back to the end call, so it has to live as long as the
    // deferral itself.
    ORB::DeferHolder m_Holder;
};

// (start axis, start angle) followed by a turn of nDelta about the vertical axis.
void TurnedRotation(const TAV::Point& axis, int32_t nAngle, int32_t nDelta, TAV::Point& outAxis, int32_t& nOutAngle)
{
    TAV::ComposeRotation(TAV::Point(0, 0, 4096), nAngle, nOutAngle, outAxis, axis, nDelta);
}

// Gathers one rotation step for the scripts. The vectors are parallel: index i of each array
// belongs to objects[i], so entries are added only together, through Record.
struct RotateMessage {
    std::vector<ORB::GameObject*> objects;
    std::vector<TAV::Point> axesBefore, axesAfter;
    std::vector<int32_t> anglesBefore, anglesAfter;
    void Record(ORB::GameObject* p, const TAV::Point& newAxis, int32_t nNewAngle)
    {
        // The before values are read from the live object, so this has to run ahead of the
        // setters; afterwards the old axis and angle would be gone.
        objects.push_back(p);
        axesBefore.push_back(CurrentAxis(p));
        anglesBefore.push_back(p->GetAngle() / 60);
        axesAfter.push_back(newAxis);
        anglesAfter.push_back(nNewAngle);
    }
    // Turns the object from (start axis, start angle) by nDelta about the vertical axis, its
    // painted terrain type put back, recording the turn when it has the editor callback.
    void Turn(ORB::GameObject* p, const TAV::Point& startAxis, int32_t nStartAngle, int32_t nDelta)
    {
        TAV::Point axis;
        int32_t nAngle = 0;
        // Works from the rotation at the start of the drag, not the current one. Repeating the
        // step with the same nDelta gives the same result, and rounding does not build up over a
        // long drag.
        TurnedRotation(startAxis, nStartAngle, nDelta, axis, nAngle);
        if (Callback(p))
            Record(p, axis, nAngle);
        RestoreSurfaceType(p);
        p->SetAngle(nAngle, Clock(p), 0);
        p->SetAxis(axis, Clock(p), 0);
    }
    // The return value is the number of arguments pushed, and their order is what the script
    // receives: axes before, angles before, axes after, angles after.
    static int Push(lua_State* L, void* pContext)
    {
        auto* m = static_cast<RotateMessage*>(pContext);
        ORB::LuaPushPointArray(L, m->axesBefore.data(), int(m->axesBefore.size()));
        ORB::LuaPushIntArray(L, m->anglesBefore.data(), int(m->anglesBefore.size()));
        ORB::LuaPushPointArray(L, m->axesAfter.data(), int(m->axesAfter.size()));
        ORB::LuaPushIntArray(L, m->anglesAfter.data(), int(m->anglesAfter.size()));
        return 4;
    }
};

// One move step for the scripts, with before[i] and after[i] belonging to objects[i]; Push hands
// over the two position arrays in that order.
struct MoveMessage {
    std::vector<ORB::GameObject*> objects;
    std::vector<TAV::Point> before, after;
    static int Push(lua_State* L, void* pContext)
    {
        auto* m = static_cast<MoveMessage*>(pContext);
        ORB::LuaPushPointArray(L, m->before.data(), int(m->before.size()));
        ORB::LuaPushPointArray(L, m->after.data(), int(m->after.size()));
        return 2;
    }
};

// The originals of a clone step, in the same order as the clones passed as the message's objects,
// so that a script can pair them by index.
struct CloneMessage {
    std::vector<ORB::GameObject*> sources;
    static int Push(lua_State* L, void* pContext)
    {
        ORB::LuaPushObjectList(L, static_cast<CloneMessage*>(pContext)->sources);
        return 1;
    }
};

// A negative step stands for no step and becomes an empty optional; 0 is kept as a real value.
std::optional<int32_t> StepOrNone(int32_t nStep) { return nStep >= 0 ? std::optional<int32_t>(nStep) : std::nullopt; }

}  // namespace

// The list moved as a whole by what puts its anchor on the grid (the move step's snapping).
void SelectObjectsBrush::SnapDragList()
{
    if (!m_pDragList)
        return;
    const std::optional<int32_t> step = StepOrNone(GetSnapPosStep(*m_pDragList));
    int32_t nIndex = -1;
    // Without an anchor there is nothing to measure the shift from, and the list stays where it
    // is.
    ORB::GameObject* pAnchor = FindSnapAnchor(*m_pDragList, false, step, nIndex);
    if (!pAnchor)
        return;
    const TAV::Point at = pAnchor->m_ptPos;
    const TAV::Point snapped = SnapPosition(step, pAnchor->GetAngle(), pAnchor, at, false);
    // One shift is taken from the anchor and applied to the whole list, which keeps the spacing
    // between objects. If the anchor goes from x 1030 to 1000, dx is -30, and an object at x 1130
    // moves to 1100 even if that is off the grid.
    const int32_t dx = snapped.x - at.x, dy = snapped.y - at.y;
    // A height shift exists only when both anchor points have a z; subtracting with an invalid z
    // would give a meaningless dz. Objects without a z of their own are likewise left without one.
    const bool bDz = snapped.HasZ() && at.HasZ();
    const int32_t dz = bDz ? snapped.z - at.z : 0;
    if (dx == 0 && dy == 0 && dz == 0)
        return;
    for (ORB::GameObject* p : *m_pDragList) {
        if (!p)
            continue;
        TAV::Point q = p->m_ptPos;
        q.x += dx, q.y += dy;
        if (bDz && q.HasZ())
            q.z += dz;
        p->SetPos(q, Clock(p), 0);
    }
}

void SelectObjectsBrush::MoveStep(const TAV::Point& pos)
{
    MoveMessage message;
    {
        // The selection lock is taken before the Lua lock, as in RotateStep. Taking them in the
        // opposite order in one place could deadlock two threads.
        std::lock_guard<std::recursive_mutex> lock(SelectionLock());
        std::lock_guard<std::recursive_mutex> luaLock(ORB::g_LuaLock);
        if (!m_pDragList)
            return;
        m_bMoved = true;
        const TAV::Point T = Project(pos);
        for (size_t i = 0; i < m_pDragList->size(); ++i) {
            ORB::Handle h = (*m_pDragList)[i];
            ORB::GameObject* p = ORB::ResolveHandle(h);
            // Offsets are matched to the drag list by index, so a dead handle is skipped in place
            // rather than removed; removal would shift the later objects onto the wrong offsets.
            if (!p || i >= m_Offsets.size())
                continue;
            // Normally the object keeps its own z and its distance from the cursor point: with T
            // at (5000, 3000) and an offset of (-200, 100) it goes to (4800, 3100). With the 3D
            // option on, T is used as it is, height included, and the offset plays no part.
            TAV::Point to = g_b3DBrushPosEnabled.m_bValue ? T : TAV::Point(T.x + m_Offsets[i].x, T.y + m_Offsets[i].y, p->m_ptPos.z);
            if (Callback(p)) {
                message.objects.push_back(p);
                message.before.push_back(p->GetVisualPosAt(Clock(p)));
                message.after.push_back(to);
            }
            // Comes before SetPos, while the object still stands where its surfaces painted the
            // terrain.
            RestoreSurfaceType(p);
            p->SetPos(to, Clock(p), 0);
        }
        if (!g_bSnappingDisabled.m_bValue)
            SnapDragList();
    }
    // Sent after the block has ended, so this step's own hold on the two locks is released before
    // scripts run.
    SendEditorCallback("EditorCallbackMove", message.objects, &MoveMessage::Push, &message);
}

void SelectObjectsBrush::TurnStep(const TAV::Point& pos)
{
    // Declared outside the locked block, so the deferral also spans the callback and ends when the
    // function returns.
    StepDeferral defer;
    RotateMessage message;
    {
        std::lock_guard<std::recursive_mutex> lock(SelectionLock());
        if (!m_pDragList)
            return;
        for (size_t i = 0; i < m_pDragList->size(); ++i) {
            ORB::Handle h = (*m_pDragList)[i];
            ORB::GameObject* p = ORB::ResolveHandle(h);
            if (!p || i >= m_FacingAngles.size() || i >= m_StartAxes.size() || i >= m_StartAngles.size())
                continue;
            const TAV::Point v = p->GetVisualPosAt(Clock(p));
            // Adding 21600, a full circle, before the remainder makes a negative bearing positive:
            // -5400 becomes 16200. With a recorded facing angle of 1000, the object then turns by
            // 15200 from its start rotation. Each object has its own bearing to the cursor, so the
            // deltas differ across the list.
            const int32_t nDelta = ((TAV::Atan2(pos.y - v.y, pos.x - v.x) + 21600) % 21600) - m_FacingAngles[i];
            message.Turn(p, m_StartAxes[i], m_StartAngles[i], nDelta);
        }
        // Runs after the turns because the snap passes the anchor's current angle to SnapPosition.
        if (!g_bSnappingDisabled.m_bValue)
            SnapDragList();
    }
    SendEditorCallback("EditorCallbackRotate", message.objects, &RotateMessage::Push, &message);
}

void SelectObjectsBrush::RotateStep(const TAV::Point& pos)
{
    RotateMessage message;
    {
        std::lock_guard<std::recursive_mutex> lock(SelectionLock());
        if (!m_pDragList || m_pDragList->size() == 0)
            return;
        StepDeferral defer;
        // Unlike TurnStep, one delta serves the whole list: the cursor's bearing from the pivot,
        // less the bearing recorded as the start angle.
        int32_t nDelta = ((TAV::Atan2(pos.y - m_Pivot.y, pos.x - m_Pivot.x) + 21600) % 21600) - m_nStartAngle;
        ORB::GameObject* pAnchor = nullptr;
        std::optional<int32_t> posStep;
        if (!g_bSnappingDisabled.m_bValue) {
            const std::optional<int32_t> angleStep = StepOrNone(GetSnapAngleStep(*m_pDragList));
            int32_t j = -1;
            // Stops at the first live object that is snappable and has a recorded start angle;
            // that object leads the angle snap for the others.
            for (size_t i = 0; i < m_pDragList->size() && j < 0; ++i) {
                ORB::Handle h = (*m_pDragList)[i];
                ORB::GameObject* p = ORB::ResolveHandle(h);
                if (p && (p->m_classFlags & cfEditorSnappable) != 0 && i < m_StartAngles.size())
                    j = int32_t(i);
            }
            if (j >= 0) {
                ORB::Handle h = (*m_pDragList)[size_t(j)];
                ORB::GameObject* pj = ORB::ResolveHandle(h);
                // The leader's resulting angle is snapped, not the delta, and the difference is
                // shared by the list. From a start angle of 600 and a delta of 1000, if 1600 snaps
                // to 1800, the delta becomes 1200.
                nDelta = SnapAngle(m_StartAngles[size_t(j)] + nDelta, angleStep, pj) - m_StartAngles[size_t(j)];
            } else {
                // With no snappable leader, an anchor found by position takes its place. The
                // anchor and the position step are kept for SnapObjects at the end; in the other
                // cases they stay null and empty.
                posStep = StepOrNone(GetSnapPosStep(*m_pDragList));
                int32_t k = -1;
                pAnchor = FindSnapAnchor(*m_pDragList, false, posStep, k);
                if (pAnchor && k >= 0 && size_t(k) < m_StartAngles.size()) {
                    const int32_t a = SnapAngle(m_StartAngles[size_t(k)] + nDelta, std::nullopt, pAnchor);
                    nDelta = a - m_StartAngles[size_t(k)];
                }
            }
        }
        int32_t nSin = 0, nCos = 0;
        TAV::SinCos(nDelta, nSin, nCos);
        std::lock_guard<std::recursive_mutex> luaLock(ORB::g_LuaLock);
        for (size_t i = 0; i < m_pDragList->size(); ++i) {
            ORB::Handle h = (*m_pDragList)[i];
            ORB::GameObject* p = ORB::ResolveHandle(h);
            if (!p || i >= m_StartAxes.size() || i >= m_StartAngles.size() || i >= m_StartPositions.size())
                continue;
            message.Turn(p, m_StartAxes[i], m_StartAngles[i], nDelta);
            // The start position is turned about the pivot by the same delta as the object itself,
            // so the group rotates as a rigid whole. With the pivot at (1000, 1000), a start at
            // (1200, 1000) and a half turn, the object lands at (800, 1000).
            const TAV::Point& start = m_StartPositions[i];
            TAV::Point turned;
            TAV::RotateXYSinCos(turned, TAV::Point(start.x - m_Pivot.x, start.y - m_Pivot.y), nSin, nCos);
            // The turn is horizontal, so the start height is kept as it was; if the object or the
            // pivot has no z, the result has none either.
            const bool bZ = start.HasZ() && m_Pivot.HasZ();
            p->SetPos(TAV::Point(m_Pivot.x + turned.x, m_Pivot.y + turned.y, bZ ? start.z : TAV::nInvalidZ), Clock(p), 0);
        }
        SnapObjects(*m_pDragList, pAnchor, posStep, false);
    }
    SendEditorCallback("EditorCallbackRotate", message.objects, &RotateMessage::Push, &message);
}

void SelectObjectsBrush::ScaleStep()
{
    std::vector<ORB::GameObject*> told;
    {
        std::lock_guard<std::recursive_mutex> lock(SelectionLock());
        ISelectionPicking& picking = GetEditorServices().Picking();
        // Nothing is scaled while the application is inactive, as the pointer is read directly
        // here rather than passed in.
        if (!m_pDragList || !picking.IsAppActive())
            return;
        StepDeferral defer;
        float x = 0, y = 0;
        picking.GetMouseNDC(x, y);
        const float y0 = m_fScaleStart;
        // A percentage, linear on either side of the press height y0: 100 at y0 itself, rising to
        // 300 at y = -1 and falling to 30 at y = 1. With y0 = 0, y = -0.5 gives 150 + 50 = 200,
        // and y = 0.5 gives 15 + 50 = 65.
        const float f = y0 > y ? (y0 - y) / (y0 + 1) * 300.0f + (y + 1) / (y0 + 1) * 100.0f
                               : (y - y0) / (1 - y0) * 30.0f + (1 - y) / (1 - y0) * 100.0f;
        const int32_t nMax = g_nMaxScale.m_nValue > 0 ? g_nMaxScale.m_nValue : 200;
        // The lower limit mirrors the upper one as a ratio: a maximum of 200 percent allows down
        // to 50, and 400 allows down to 25.
        const int32_t nMin = 10000 / nMax;
        for (size_t i = 0; i < m_pDragList->size(); ++i) {
            ORB::Handle h = (*m_pDragList)[i];
            ORB::GameObject* p = ORB::ResolveHandle(h);
            if (!p || i >= m_StartScales.size())
                continue;
            // Never 0, whatever const.MaxScale says.
            const int32_t s = std::max(1, std::clamp(int32_t(float(m_StartScales[i]) * f * 0.01f), nMin, nMax));
            p->SetScale(s);
            if (Callback(p))
                told.push_back(p);
        }
    }
    SendEditorCallback("EditorCallbackScale", told);
}

ORB::GameObject* SelectObjectsBrush::CloneOne(ORB::GameObject* pObject)
{
    StepDeferral defer;
    ORB::GameObject* pClone = ORB::GameObject::Clone(pObject, TAV::StrID());
    // Joining the drag list is what makes later drag steps carry the clone along.
    if (pClone)
        AddToDragList(pClone);
    return pClone;
}

void SelectObjectsBrush::CloneObjects(ORB::ObjList& list)
{
    // Held around the whole loop, so the shorter deferrals inside CloneOne nest within it and the
    // changes are applied together at the end.
    StepDeferral defer;
    std::set<ORB::GameObject*> seen;
    std::vector<ORB::GameObject*> clones;
    CloneMessage message;
    std::vector<ORB::GameObject*> toldClones;
    for (ORB::GameObject* p : list) {
        // An object listed twice is cloned once; dead entries are passed over.
        if (!p || !seen.insert(p).second)
            continue;
        ORB::GameObject* pClone = CloneOne(p);
        if (!pClone)
            continue;
        clones.push_back(pClone);
        // The flag is read from the clone, and both lists grow together so that their indices keep
        // matching. The full clones list, with or without the flag, goes to the collection script
        // below.
        if (Callback(pClone)) {
            toldClones.push_back(pClone);
            message.sources.push_back(p);
        }
    }
    lua_State* L = ORB::g_pLuaState;
    // Collections are duplicated in one call after the loop, since the script needs the complete
    // set of clones, and before the clone callback is sent. It is skipped when group selection is
    // disabled.
    if (L && !clones.empty() && g_nDisableGroupSelection.m_nValue == 0) {
        std::lock_guard<std::recursive_mutex> luaLock(ORB::g_LuaLock);
        const int nTop = lua_gettop(L);
        ORB::LuaPrepareCall("Collection", L, "Duplicate");
        if (lua_isfunction(L, -1)) {
            ORB::LuaPushObjectList(L, clones);
            ORB::LuaCall(1, L, "Duplicate", 0);
        }
        // Puts the stack back to its earlier height, whether or not the function was found and
        // called.
        lua_settop(L, nTop);
    }
    SendEditorCallback("EditorCallbackClone", toldClones, &CloneMessage::Push, &message);
}

void SelectObjectsBrush::DeleteObjects(ORB::ObjList& list)
{
    ORB::ClassList ignored;
    if (!g_sSelectionIgnoreClasses.m_strValue.empty())
        ORB::ParseClassListNoErrors(g_sSelectionIgnoreClasses.m_strValue.c_str(), ignored);
    std::vector<ORB::GameObject*> doomed;
    // Takes entries from the back until the list is empty, so objects that are spared also leave
    // the list. A list of A, B, C yields the doomed order C, B, A.
    while (list.size() > 0) {
        ORB::Handle h = list[list.size() - 1];
        ORB::ObjList rest;
        for (size_t i = 0; i + 1 < list.size(); ++i)
            rest.Append(list[i]);
        list = rest;
        ORB::GameObject* p = ORB::ResolveHandle(h);
        if (!p)
            continue;
        // An object without a class is tested under an empty name.
        const TAV::StrID cls = p->m_pClass ? p->m_pClass->m_Name : TAV::StrID();
        if (!ignored.empty() && ORB::ClassManagerIsKindOfAny(cls, ignored))
            continue;
        doomed.push_back(p);
    }
    // When nothing is left to destroy, the scripts are not called.
    if (doomed.empty())
        return;
    lua_State* L = ORB::g_pLuaState;
    if (L) {
        std::lock_guard<std::recursive_mutex> luaLock(ORB::g_LuaLock);
        const int nTop = lua_gettop(L);
        // One message names the whole group, and it goes out before any destruction here so that
        // scripts can still inspect the objects.
        ORB::LuaPrepareCall(nullptr, L, "Msg");
        if (lua_isfunction(L, -1)) {
            lua_pushstring(L, "EditorCallback");
            lua_pushstring(L, "EditorCallbackDelete");
            ORB::LuaPushObjectList(L, doomed);
            ORB::LuaCall(3, L, "Msg", 0);
        }
        lua_settop(L, nTop);
    }
    // The message may have destroyed some already: each goes by its handle.
    std::vector<ORB::Handle> handles;
    for (ORB::GameObject* p : doomed)
        handles.push_back(p->m_handle);
    for (ORB::Handle h : handles)
        ORB::DestroyObjectByHandle(h);
}

}  // namespace EDIT
