// Walking a unit along its path: the next straight step of at most 600 units, rejoining the path after a push, the timed move with turning, and the movement's consistency reports.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <optional>

namespace ORB {

struct ComponentPath;
struct GameObject;
struct PfClass;
class Terrain;

// Longest straight step of a walk, in world units.
constexpr int32_t kMaxStepLen = 600;
// A unit this far (2-D) from its path segment or farther cannot rejoin it.
constexpr int32_t kRejoinDistance = 1200;

// The current realm's path-finding class nClass (0..6) and its terrain; null when the realm,
// its settings or the class are missing.
const PfClass* GetRealmPfClass(int32_t nClass);
Terrain* GetRealmPathTerrain();

// Plans the step from pos (the unit's visual position): 0 with target set, -1 when the path is
// used up, -2 when the unit cannot rejoin it (the path is then left as it was). The path's last
// point becomes the step's target.
int32_t NextPathStep(ComponentPath& path, const TAV::Point& pos, TAV::Point& target);
// Puts the unit back on its path after a displacement; false, path unchanged, when it is too far
// or has no straight passable line back.
bool RejoinPath(ComponentPath& path, const TAV::Point& pos);
// The first point from A toward B, in steps of about 600 units, that pos reaches in a straight
// line passable for the class; false when pos lies 1200 or more from the segment or none does.
bool FindRejoinPoint(const TAV::Point& a, const TAV::Point& pos, const TAV::Point& b, int32_t nClass,
                     TAV::Point& out);
// Starts the timed straight move from start to target (duration in ms, none: from the speed),
// turning the unit toward it; returns the unit's clock time at which the move ends. Speed 0
// moves nothing and answers now + 1000000; speed -1 jumps at once and answers now.
int32_t MoveUnitTo(GameObject* pUnit, ComponentPath& path, const TAV::Point& target, const TAV::Point& start,
                   std::optional<int32_t> duration);

// The reports to the script function "NetUpdateHash"; callers check config.ORBUpdateHash.
void NetHashFindPath(GameObject* pUnit, const TAV::Point& pos, const TAV::Point& dest, int32_t nMinRange,
                     int32_t nMaxRange);
void NetHashPoint(const char* szWhat, int32_t x, int32_t y);
void NetHashVisualPos(int32_t nTime, int32_t x, int32_t y);

}  // namespace ORB
