// The road-network search behind the scripts' path queries: stamped breadth-first search over the road system's neighbours, the network hash record, and the road-spline stepping.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crBS3.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RoadSystem.h"

struct lua_State;

namespace ORB {
struct GameObject;
}

namespace GX {

// What a path search answers.
struct RoadPathAnswer {
    bool m_bFound = false;
    // With a path wanted: the roads from a start to the target reached, the start first.
    std::vector<ORB::GameObject*> m_Path;
    // With a length wanted: the summed lengths of those roads.
    int32_t m_nLength = 0;
};

// Breadth-first search from the starts to the first target reached. The search marks the roads
// it queues with uStamp and the targets with uStamp - 1 in their road blocks; blocked roads take
// the stamp first and are never entered. The first neighbour equal to pIgnored is skipped, and
// only permanent neighbours are followed. A target that is also a start answers at once. The
// queue grows as needed and is reused by every search.
RoadPathAnswer FindRoadPath(IRoadSystem& roads, uint32_t uStamp, const std::vector<ORB::GameObject*>& starts,
                            const std::vector<ORB::GameObject*>& targets, const ORB::GameObject* pIgnored,
                            const std::vector<ORB::GameObject*>& blocked, bool bWantPath, bool bWantLength);

// The 56-byte record one permanent road adds to the network hash: length, 1 for a plain road,
// then per control point x, y and whether the neighbour slot of the same number is taken.
void RoadHashRecord(const ORB::ComponentRoad& road, bool bCrossroad, uint8_t (&aRecord)[56]);
// The network hash: each record hashed with xxHash32, seeded with the running hash (0 first).
uint32_t ChainRoadHash(uint32_t uHash, const uint8_t (&aRecord)[56]);

// One step of a unit along a spline: the candidate parameters t + step, t + 2·step, ... up to
// tEnd, each moved sideways by nOffset, are taken while they stay within nMaxDist of ptPos and
// their direction from ptPos (scaled to 1000) keeps |W · V| at least nMinAlign. False when the
// spline's end is reached with an accepted candidate (the path is finished); else the last
// accepted candidate (or the first when none was) in ptOut, wOut and nOut.
bool AdvanceRoadPath(const TAV::BS3Spline& s, const TAV::Point& ptPos, const TAV::Point& ptDir, int32_t t,
                     int32_t tEnd, int32_t nStep, int32_t nMaxDist, int32_t nMinAlign, int32_t nOffset,
                     TAV::Point& ptOut, TAV::Point& wOut, int32_t& nOut);

// Sets the global GetClosestRoadForConnectionObjList, a closure over the member names it reads.
void LuaRegisterRoadClosure(lua_State* L);

}  // namespace GX
