// Angle and position snapping of editor objects, the steps and anchor of a list, and the script function that snaps a group.
#include "Editor/Core/edSnap.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "Editor/Core/edEditorVars.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "lua.h"

namespace EDIT {

namespace {

// Rounds object angles and positions to steps and shifts whole groups by one shared offset. A step
// comes from an editor-wide override first, then from the caller, then from the object's class;
// without the override, the class flag tested here decides whether an object snaps at all. Group
// snapping picks one anchor, asks SnapPosition where it would land and moves the group by that
// difference, which keeps the spacing inside the group.
bool IsSnappable(ORB::GameObject* pObject)
{
    return pObject && (pObject->m_classFlags & cfEditorSnappable) != 0;
}

// The object's step: the override when set, else the given step, else its class member (0 for
// objects of classes that do not snap).
int32_t StepOf(ORB::GameObject* pObject, int32_t nOverride, std::optional<int32_t> step, const char* szMember)
{
    if (nOverride != 0)
        return nOverride;
    // A given step of 0 counts as given, so it turns snapping off instead of falling back on the
    // class member.
    if (step)
        return *step;
    return IsSnappable(pObject) ? ORB::GetLuaMemberInt(pObject, szMember) : 0;
}

int32_t LargestStep(ORB::ObjList& objects, int32_t nOverride, const char* szMember)
{
    int32_t nBest = -1;
    for (ORB::GameObject* pObject : objects) {
        if (!pObject)
            continue;
        // An override counts for objects of any class, so the class flag is tested only without
        // one.
        if (nOverride != 0)
            nBest = std::max(nBest, nOverride);
        else if (IsSnappable(pObject))
            nBest = std::max(nBest, ORB::GetLuaMemberInt(pObject, szMember));
    }
    return nBest;
}

// Radius times scale, used only to rank anchor candidates. An object without an entity, state or
// surfaces ranks as 0; the pointer itself must not be null.
int32_t SizeOf(ORB::GameObject* pObject)
{
    ORB::Entity* pEntity = pObject->m_pEntity;
    ORB::Entity::State* pState = pEntity ? pEntity->GetState(pObject->m_state) : nullptr;
    const int32_t nSize = pState && pState->m_pSurfaces ? pState->m_pSurfaces->m_nRadius : 0;
    return nSize * pObject->m_scale;
}

}  // namespace

int64_t SnapToStep(int64_t nValue, int64_t nStep)
{
    // The half step takes the sign of the value because the division truncates toward zero. With
    // step 10, 15 gives 20 / 10 = 2, so 20, and -15 gives -20 / 10 = -2, so -20. The step must not
    // be 0.
    const int64_t nHalf = nValue >= 0 ? nStep / 2 : -(nStep / 2);
    return nStep * ((nValue + nHalf) / nStep);
}

int32_t SnapAngle(int32_t nAngle, std::optional<int32_t> step, ORB::GameObject* pObject)
{
    const int32_t nOverride = g_nSnapAngleOverride.m_nValue;
    if (nOverride == 0 && !IsSnappable(pObject))
        return nAngle;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    const int32_t nStep = StepOf(pObject, nOverride, step, "editor_snap_angle_step");
    // Steps of 0 and 1 leave the angle alone, which also keeps a zero divisor out of SnapToStep.
    return nStep > 1 ? int32_t(SnapToStep(nAngle, nStep)) : nAngle;
}

TAV::Point SnapPosition(std::optional<int32_t> step, int32_t nGridAngle, ORB::GameObject* pObject,
                        const TAV::Point& pos, bool bVertical)
{
    const int32_t nOverride = g_nSnapStepOverride.m_nValue;
    if (nOverride == 0 && !IsSnappable(pObject))
        return pos;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    const int32_t nStep = StepOf(pObject, nOverride, step, "editor_snap_pos_step");
    if (nStep <= 1)
        return pos;
    if (bVertical) {
        // An invalid z is a marker, not a height, so it must pass through unrounded.
        if (pos.z == TAV::nInvalidZ)
            return pos;
        return TAV::Point(pos.x, pos.y, int32_t(nStep * ((int64_t(pos.z) + nStep / 2) / nStep)));
    }
    // The grid turns in whole degrees: 5430 arc-minutes gives 90, and the odd half degree is
    // dropped.
    const int32_t nDegrees = (nGridAngle / 60) % 360;
    const double t = nDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    // Turns the position into the grid's own axes, where each coordinate snaps separately, then
    // turns the result back. With step 100 and a grid at 90 degrees, (130, 0) becomes u 0, v -130,
    // snaps to 0, -100 and returns as (100, 0).
    const int64_t u = int64_t(pos.x * c + pos.y * s);
    const int64_t v = int64_t(-pos.x * s + pos.y * c);
    const double su = double(SnapToStep(u, nStep)), sv = double(SnapToStep(v, nStep));
    const float fx = float(su * c - sv * s), fy = float(su * s + sv * c);
    return TAV::Point(int32_t(std::lround(fx)), int32_t(std::lround(fy)), pos.z);
}

int32_t GetSnapPosStep(ORB::ObjList& objects)
{
    return LargestStep(objects, g_nSnapStepOverride.m_nValue, "editor_snap_pos_step");
}

int32_t GetSnapAngleStep(ORB::ObjList& objects)
{
    return LargestStep(objects, g_nSnapAngleOverride.m_nValue, "editor_snap_angle_step");
}

ORB::GameObject* FindSnapAnchor(ORB::ObjList& objects, bool bVertical, std::optional<int32_t> step, int32_t& nIndex)
{
    nIndex = -1;
    ORB::GameObject* pLargest = nullptr;
    int32_t nLargestIndex = -1, nLargestSize = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        ORB::GameObject* pObject = *it;
        if (!pObject)
            continue;
        const TAV::Point pos = pObject->m_ptPos;
        // An object that SnapPosition leaves alone, such as one whose class does not snap while no
        // override is set, also compares equal and ends the search.
        if (SnapPosition(step, pObject->GetAngle(), pObject, pos, bVertical) == pos) {
            nIndex = int32_t(it.Position());
            return pObject;
        }
        const int32_t nSize = SizeOf(pObject);
        // The first object is taken even at size 0, and the strict comparison keeps the earlier of
        // two equal sizes.
        if (!pLargest || nSize > nLargestSize) {
            pLargest = pObject;
            nLargestIndex = int32_t(it.Position());
            nLargestSize = nSize;
        }
    }
    nIndex = nLargestIndex;
    return pLargest;
}

void SnapObjects(ORB::ObjList& objects, ORB::GameObject* pAnchor, std::optional<int32_t> step, bool bVertical)
{
    if (g_bSnappingDisabled.m_bValue)
        return;
    if (!pAnchor) {
        int32_t nIndex = -1;
        pAnchor = FindSnapAnchor(objects, bVertical, step, nIndex);
        if (!pAnchor)
            return;
    }
    // Without a given step the group uses its largest one; -1 means none was found and leaves the
    // anchor to its own class step.
    if (!step) {
        const int32_t nStep = GetSnapPosStep(objects);
        if (nStep != -1)
            step = nStep;
    }
    const TAV::Point pos = pAnchor->m_ptPos;
    const TAV::Point snapped = SnapPosition(step, pAnchor->GetAngle(), pAnchor, pos, bVertical);
    const bool bMoveZ = pos.z != TAV::nInvalidZ && snapped.z != TAV::nInvalidZ;
    // One move serves the whole group: an anchor going from x 130 to 100 takes a neighbour at 270
    // to 240.
    const TAV::Point move(snapped.x - pos.x, snapped.y - pos.y, bMoveZ ? snapped.z - pos.z : 0);
    if (move.x == 0 && move.y == 0 && move.z == 0)
        return;
    for (ORB::GameObject* pObject : objects) {
        if (!pObject)
            continue;
        TAV::Point p = pObject->m_ptPos;
        p.x += move.x;
        p.y += move.y;
        // Members with an invalid z keep it, even when the rest of the group moves vertically.
        if (bMoveZ && p.z != TAV::nInvalidZ)
            p.z += move.z;
        pObject->SetPos(p, pObject->GetTime(), 0);
    }
}

int l_SnapObjects(lua_State* L, const char* szLabel)
{
    std::vector<ORB::GameObject*> objects;
    if (lua_gettop(L) != 3 || !ORB::LuaReadObjectArray(L, 1, objects) || !lua_isnumber(L, 2) || !lua_isboolean(L, 3)) {
        return ORB::LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, ORB::LuaNeutral::Nil);
    }
    const int32_t nStep = int32_t(lua_tointeger(L, 2));
    const bool bVertical = lua_toboolean(L, 3) != 0;
    ORB::ObjList list;
    for (ORB::GameObject* pObject : objects)
        list.Append(pObject->m_handle);
    // Tested after the arguments, so a wrong call is reported even while snapping is disabled.
    if (g_bSnappingDisabled.m_bValue)
        return 0;
    int32_t nIndex = -1;
    ORB::GameObject* pAnchor = FindSnapAnchor(list, bVertical, nStep, nIndex);
    if (pAnchor)
        SnapObjects(list, pAnchor, nStep, bVertical);
    return 0;
}

}  // namespace EDIT
