// Attached children following their parent's transform, entity and state.
#pragma once

#include "Orb/World/GameObject_Overrides.h"

namespace ORB {

struct Entity;

struct GameObjectFollow : GameObjectOverrides {
    // After this object's transform was set: the attached children follow the new position P,
    // angle and axis, over what remains of the running transitions from nTime.
    void MoveAttachedChildren(int32_t nTime, const TAV::Point& pos, int32_t nAngle, const TAV::Point& axis);
    // After the entity or state changed from pOld: each attached child takes the least-used
    // spot of the same name in nState of pNew, else the first "origin" spot, else no spot (-1).
    void ReassignAttachSpots(int nState, Entity* pNew, Entity* pOld);
};

}  // namespace ORB
