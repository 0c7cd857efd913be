// Destination locks: the "Destlock" marker objects units place at their path ends, the test whether a point may be claimed, with take-over, and the lock radius of an object.
#pragma once

#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

struct ComponentPath;
struct GameObject;

// Custom-data words of a marker: the lock radius, the owner's 2-D distance to the locked point
// when it last planned a step, and the debug word.
constexpr int kDestlockWordRadius = 1;
constexpr int kDestlockWordDistance = 2;
constexpr int kDestlockWordDebug = 4;
// A unit with pfmDestlockSmart locks only end points closer than this (squared, 2-D).
constexpr uint64_t kSmartLockDist2 = 4000000;

// The enumerator of one test. Markers (efDestlock) conflict within the requester's radius plus
// their own unless the requester is strictly closer than their owner was; resting units
// (efResting with a path component) conflict within the sum of the lock radii.
class DLEnumer final : public IMapEnum {
public:
    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetAnyOfMask() override;

    bool m_bOk = true;
    std::vector<GameObject*> m_Collected;  // markers the requester may take over
    GameObject* m_pRequester = nullptr;
    TAV::Point m_ptPoint;
    GameObject* m_pIgnored = nullptr;
    int32_t m_nRadius = 0;
    int32_t m_nRequesterDist = 0;
};

// True when the point may be claimed by the requester (null: none) with its lock radius; the map
// is searched within radius + nMaxRadius (the requester's class max_radius, or a caller's
// value). pIgnored (the requester's own marker) never conflicts. With bTakeOver an accepted
// claim moves the markers of farther owners to ptInvalidPos, so that their owners search again.
// Reads the current realm's map: off the game thread the caller holds the script lock.
bool TestDestlock(const TAV::Point& pt, GameObject* pRequester, int32_t nRadius, int32_t nMaxRadius,
                  GameObject* pIgnored, bool bTakeOver);

// A new marker of the script class "Destlock" at the point with the radius; null when that class
// is missing or is no marker class (cfComponentCustomData and efDestlock), which is logged once
// per realm, or when the object pool is exhausted.
GameObject* PlaceDestlockMarker(const TAV::Point& pt, int32_t nRadius);
// After the unit's path changed: places, moves or destroys its marker. A valid, searched path
// locks when the unit has pfmDestlock, or pfmDestlockSmart and its end point is near.
void UpdateDestlockMarker(ComponentPath& path, GameObject* pUnit);
// A marker's radius, a unit's lock radius, else the object's radius.
int32_t GetDestlockRadius(GameObject* pObject);

}  // namespace ORB
