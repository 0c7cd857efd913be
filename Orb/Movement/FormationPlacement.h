// Placing a group of units in a formation around a point: the straight-walk region around it, the candidate centres, orientations and mirrorings, and the script functions PlaceSample to PlaceSample4.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;

// The candidates a placement tries: orientations and formation variants.
enum class FormationTries {
    Reversed,   // the formation, at 0 and 10800
    Quartered,  // the formation, at 0, 5400, 10800, 16200
    Mirrored,   // the formation and its mirror image, at 0
    Everything, // the formation, its mirror image and its reversal, every 1800 arc-minutes
};

struct FormationRequest {
    std::vector<GameObject*> m_units;
    // Entry i is unit i's slot relative to the formation's centre; there are at least as many
    // as units.
    std::vector<TAV::Point> m_offsets;
    // y: the depth along the formation's forward axis; the 2-D length sets the search radius.
    TAV::Point m_size;
    TAV::Point m_formPt;
    int32_t m_nAngle = 0;  // arc-minutes
};

// Per unit in unit order: where it should go and its walking distance relative to the average
// (1000 = average).
struct FormationPlacement {
    std::vector<TAV::Point> m_spots;
    std::vector<int32_t> m_relative;
};

// Floods the straight-walk region of the first unit's class (whose path component must exist)
// around the formation point once and keeps the cheapest candidate; earlier candidates win
// ties. Null, or the reason: "pPath", the class range, a missing terrain, "radius" for a region
// wider than twice the pass grid plus two cells.
const char* PlaceFormation(const FormationRequest& request, FormationTries eTries, FormationPlacement& out);

// pf.PlaceSample(units, state, offsets, size, point, angle) and its three siblings: the spots
// and relative distances, or false after a report. The siblings report under PlaceSample's label.
int l_PlaceSample(lua_State* L, const char* szLabel);
int l_PlaceSample2(lua_State* L, const char* szLabel);
int l_PlaceSample3(lua_State* L, const char* szLabel);
int l_PlaceSample4(lua_State* L, const char* szLabel);

}  // namespace ORB
