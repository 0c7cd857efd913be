// Collision avoidance of walking units: the agents near a unit's step, the fourteen sidestep candidates and their scores.
#pragma once

#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

namespace ORB {

struct ComponentPath;
struct GameObject;

// One unit taken into account by an avoidance step, the moving unit included. Positions and
// vectors in world units; the horizon h is the time left of the moving unit's step.
struct AgentRecord {
    GameObject* m_pObject = nullptr;
    TAV::Point m_ptPos;     // visual position now
    TAV::Point m_ptMotion;  // planned motion within h: toward the current path point at its speed
    TAV::Point m_ptDisp;    // where its running move takes it within h; zero with 30 ms or less left
    int32_t m_nRadius = 0;  // its collision radius
};

// The record of a unit with a path component over the horizon (ms).
AgentRecord MakeAgentRecord(GameObject* pObject, int32_t nHorizon);

// At most this many agents beside the moving unit count.
constexpr int32_t kMaxAgents = 32;

// The agent table of the avoidance step in progress: game thread, one step at a time.
struct AgentTable {
    AgentRecord m_Agents[kMaxAgents];
    int32_t m_nCount = 0;
};
extern AgentTable g_Agents;

// Fills g_Agents from a map query: every efPathExecObstacle object with a path component but the
// moving unit, stopping the query at the 32nd.
class EnumNearbyAgents final : public IMapEnum {
public:
    EnumNearbyAgents(const AgentRecord& self, int32_t nHorizon) : m_self(self), m_nHorizon(nHorizon) {}
    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetRequiredMask() override;

private:
    const AgentRecord& m_self;
    int32_t m_nHorizon;
};

// The cost of sidestepping by vector c against the agents of g_Agents: its deviation from the
// planned motion (32768 for a deviation as long as the motion) plus a steep charge for the
// deepest overlap with an agent that remains.
int64_t ScoreSidestep(const AgentRecord& self, const TAV::Point& c);

// Right after a new step started: when the step would run into an agent, replaces it by the best
// passable sidestep over the rest of the step and remembers its target in m_ptSidestep; with no
// collision clears m_ptSidestep.
void AvoidCollisions(GameObject* pUnit, ComponentPath& path);

}  // namespace ORB
