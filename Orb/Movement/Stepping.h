// A unit's walk: one Step call (arrival, reuse or search of the path, destination locks, the next timed step) and Stop.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

struct ComponentPath;
struct GameObject;

// Results of Step beside a wait in ms (1 or more).
constexpr int32_t pfFinished = -1;
constexpr int32_t pfFailed = -2;
constexpr int32_t pfDestLocked = -3;

// What one Step call asks. Each call holds its own destinations: the script report made before a
// search may call Step again.
struct StepRequest {
    std::vector<TAV::Point> m_Dests;
    bool m_bDirect = false;  // straight to the one destination, no search
    bool m_bTarget = false;  // the destination follows a target object
    int32_t m_nMaxRange = 0;
    int32_t m_nMinRange = 0;
};

// One Step of the unit (null: none): pfFinished, pfFailed or the wait in ms. A failure the
// caller must report sets *pszReason ("pPath", "ptPos.IsValid()"); others fail silently.
int32_t StepUnit(GameObject* pUnit, const StepRequest& req, const char** pszReason);
// Plans the next step from pos when the running one has ended or the path changed, keeps the
// move animation playing at the path's move speed; the wait in ms, or -1 / -2 when the path is
// used up or cannot be rejoined.
int32_t StepAlongPath(GameObject* pUnit, ComponentPath& path, TAV::Point pos);
// Ends the walk: resting, path reset, registration and lock marker released. A running move is
// not stopped.
void StopUnit(GameObject* pUnit, ComponentPath& path);

}  // namespace ORB
