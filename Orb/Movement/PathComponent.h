// The movement code's side of a unit's path component: finding it, resetting the path and the speed derived from the move animation.
#pragma once

#include "Orb/World/GameObject.h"

#include <cstdint>

namespace ORB {

// The object's path component; null for null or for an object whose class lacks cfComponentPath.
inline ComponentPath* GetPathRequest(GameObject* pObject)
{
    return pObject ? pObject->GetComponentPath() : nullptr;
}

// Clears the direct, partial, valid, pending and done bits (registration and the pfm bits stay),
// marks the component changed, forgets the request and both point lists with their storage and
// the ranges. The caller updates the registration and the lock marker next.
void ResetPath(ComponentPath& path);

// The move animation's effective duration in ms: its state's duration x 100 / the state's speed
// percent; 1000 without an entity or move animation, for a state the entity lacks or a duration
// of 0; INT64_MAX for a speed percent of 0 (the animation never advances).
int64_t GetMoveAnimDuration(GameObject* pObject, const ComponentPath& path);
// m_nSpeed = m_nMoveSpeed x m_nStepLen / the duration, so that at move speed 1000 the unit walks
// as fast as its animation steps; 0 for a negative product or duration, saturated at INT_MAX.
void UpdateDerivedSpeed(GameObject* pObject, ComponentPath& path);
// After a scale change (through the movement services): a unit playing a move animation takes the step length of
// its scaled step vector, its speed follows and the next step is planned afresh.
void RescaleMovement(GameObject* pObject);

}  // namespace ORB
