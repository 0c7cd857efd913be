// Jump and attack-height searches: ballistic arcs and straight jump lines cut at the ground and at object surfaces, walls to jump against, and the height to aim an attack at.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ORB {

struct GameObject;

// Sample values of a jump path.
constexpr int32_t kJumpStand = 0;        // at most 1000 above passable ground
constexpr int32_t kJumpBlocked = -100;   // below ground, impassable or an obstacle in the column
constexpr int32_t kJumpOnObject = -200;  // cut where the path meets a walkable object surface

// A jump path and the map query that cuts it at object surfaces. Positive values are the lower
// end (ground + 1000) of the clearance column of a sample high above the ground.
struct FindJumpPosEnum {
    std::vector<TAV::Point> m_samples;
    std::vector<int32_t> m_values;
    TAV::Point m_start;
    int64_t m_nSin = 0;
    int64_t m_nCos = 4096;
};

// Appends the samples of a ballistic arc from start: every 75 units of horizontal travel, the
// apex, and the end 100 ms after the ground level 0 would be met (positions in world units,
// velocity per second, gravity per second squared). gravity must not be 0.
void BuildJumpArc(std::vector<TAV::Point>& samples, const TAV::Point& start, const TAV::Point& velocity,
                  int32_t nGravity);
// Where a path of samples (an arc or a line) can end: cut at the terrain, walkable heights,
// impassable ground and object surfaces. ptInvalidPos when there is no landing.
TAV::Point FindJumpLanding(FindJumpPosEnum& e, std::vector<TAV::Point>& samples);
TAV::Point TraceJump(const TAV::Point& start, const TAV::Point& velocity, int32_t nGravity);

// A jump found by JumpGetPos: the landing and the flight time in ms.
struct JumpLanding {
    TAV::Point m_pt;
    int32_t m_nTime = 0;
};
// The landing of a jump from pos, trying turned directions up to maxAngle when the straight jump
// finds none or lands where it started. Nothing when pos is off the map or below 0.
std::optional<JumpLanding> JumpGetPos(const TAV::Point& pos, const TAV::Point& velocity, int32_t nGravity,
                                      int32_t nMaxAngle);
std::optional<TAV::Point> JumpLineGetPos(const TAV::Point& from, const TAV::Point& to);
// The nearest wall (not a floor) that three parallel rays from pos hit within reach, searched
// over directions up to spread either side of direction; the point and the wall's angle.
bool FindJumpWall(const TAV::Point& pos, int32_t nDirection, int32_t nSpread, int32_t nReach, TAV::Point& wall,
                  int32_t& nAngle);

// The point to aim an attack from P along the direction at, with what blocks it (kind 0 clear,
// 1 terrain, 2 an object).
struct AttackAim {
    TAV::Point m_pt;
    int32_t m_nBlock = 0;
    GameObject* m_pObject = nullptr;
};
// pitch must have a cosine other than 0.
AttackAim ChooseAttackHeight(const TAV::Point& P, int32_t nDirection, int32_t nRange, int32_t nHeightOffset,
                             int32_t nPitch);

}  // namespace ORB
