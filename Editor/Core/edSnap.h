// Snapping of editor objects: angles to multiples of a step, positions to a grid turned with the object, the steps of a list, its anchor, and moving a list so its anchor lands on the grid.
#pragma once

#include <cstdint>
#include <optional>

#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

struct lua_State;

namespace ORB {
struct GameObject;
}

namespace EDIT {

// Classes whose objects snap without an override; their script tables carry the steps.
constexpr uint32_t cfEditorSnappable = 0x40000;

// The nearest multiple of the step, halves away from zero (truncating divisions).
int64_t SnapToStep(int64_t nValue, int64_t nStep);

// The angle (arc-minutes) snapped with the object's angle step, or the given one.
int32_t SnapAngle(int32_t nAngle, std::optional<int32_t> step, ORB::GameObject* pObject);
// The position snapped with the object's position step, or the given one: z alone when bVertical,
// else x and y in the grid turned by nGridAngle (arc-minutes).
TAV::Point SnapPosition(std::optional<int32_t> step, int32_t nGridAngle, ORB::GameObject* pObject,
                        const TAV::Point& pos, bool bVertical);
// The largest step of the list's objects; -1 when none has one.
int32_t GetSnapPosStep(ORB::ObjList& objects);
int32_t GetSnapAngleStep(ORB::ObjList& objects);
// The first object already on its grid, else the largest; its index in the list (-1, null for none).
ORB::GameObject* FindSnapAnchor(ORB::ObjList& objects, bool bVertical, std::optional<int32_t> step, int32_t& nIndex);
// Moves every object of the list by the move that puts the anchor on its grid; nothing while
// EditorSnappingDisabled is set.
void SnapObjects(ORB::ObjList& objects, ORB::GameObject* pAnchor, std::optional<int32_t> step, bool bVertical);

// editor.SnapObjects(objects, step, vertical).
int l_SnapObjects(lua_State* L, const char* szLabel);

}  // namespace EDIT
