// Game objects' spots and attaches: spot queries, attach resolution, rotations, resolved scale and the attach setters.
#pragma once

#include "Orb/World/GameObject_Visual.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {

struct GameObjectSpots : GameObjectVisual {
    // Spots (state is a global state index, type 0x100000 + spot-type number).
    void GetSpotRange(int nState, int32_t nType, int& nFirst, int& nEnd);
    int32_t GetRandomSpot(int nState, int32_t nType);
    int32_t GetRandomSpotSync(int nState, int32_t nType);
    int32_t GetNearestSpot(int nState, int32_t nType, const TAV::Point& pt);
    TAV::Point GetSpotPos(int32_t nSpot);
    void GetSpotRotation(int32_t nSpot, int32_t& nAngle, TAV::Point& axis);
    int32_t GetSpotScale(int32_t nSpot);
    int32_t GetSpotVisualScale(int32_t nSpot);
    void GetSpotTransform(int32_t nSpot, int32_t& nAngle, TAV::Point& axis);
    TAV::Point GetSpotVisualPos(int32_t nSpot);
    // World position, angle and axis of one of the object's spots (-1: the object itself).
    void GetSpotLoc(int32_t nSpot, TAV::Point& pos, int32_t& nAngle, TAV::Point& axis);

    // Attach resolution and rotations.
    void UpdateAttachTransform(int32_t nTime, bool bForce);
    int32_t GetAngle();
    TAV::Point GetAxis();
    int32_t GetVisualAngle(int32_t nTime);
    TAV::Point GetVisualAxis(int32_t nTime);
    TAV::Quat GetRotationQuat();
    TAV::Quat GetVisualRotationQuat(int32_t nTime);
    static TAV::Quat GetRotationBetween(GameObject* a, GameObject* b);
    // Resolved scale of this object and, recursively, of its attached children.
    void UpdateResolvedScale();
    void SetAttachAngle(int32_t nAngle);
    void SetAttachAxis(const TAV::Point& axis);
    void SetAttachOffset(const TAV::Point& pt);
    void SetAttachBoneMode(bool bOn);
    // The parent's spot this object hangs at, as attaching stored it; 0 for a root object
    // (efRoot) and for a class without the attach component.
    int32_t GetAttachSpot();
};

}  // namespace ORB
