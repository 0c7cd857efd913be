// The passability and destination-lock script functions: the map's extent, suspending and resuming passability edits, nearest passable and lockable points, and the cone walk.
#pragma once

#include "Orb/Movement/CellGeometry.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <functional>

struct lua_State;

namespace ORB {

struct GameObject;

// Walks the points of the cone around centre P toward direction V with half-angle nAngle
// (arc-minutes), on the rings from nMin to nMax in about nStep apart, each ring from its middle
// outward in pairs (counter-clockwise first); stops when visit answers false. nStep must not be 0.
void ForEachPointInCone(const TAV::Point& centre, const TAV::Point& dir, int32_t nAngle, int32_t nMin, int32_t nMax,
                        int32_t nStep, const std::function<bool(const TAV::Point&)>& visit);

// Who asks for a lockable cell: the requester (null: none), its lock radius, the margin of the
// test, the class whose passability is checked and the marker that never conflicts.
struct DestlockSearch {
    GameObject* m_pRequester = nullptr;
    GameObject* m_pIgnored = nullptr;
    int32_t m_nRadius = 0;
    int32_t m_nMaxRadius = 0;
    int32_t m_nClass = 0;
    bool m_bCheckPassability = false;
};
// The first cell, in the ring order of NearestPassableCell, whose centre may be locked without
// take-over (and is passable for the class when asked); the invalid cell when none.
PassCell NearestDestlockableCell(const PassCell& c, const DestlockSearch& search);

// Registers the ten global functions.
void LuaRegisterPassability(lua_State* L);

}  // namespace ORB
