// The path registry: the units whose current path came from a search, marked stale when passability changes across their paths.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstddef>

namespace ORB {

struct ComponentPath;
struct GameObject;

// Game thread only. A unit is registered exactly when its path flags hold nPathRegistered.

// Registers the unit when it holds a valid path that is not direct, otherwise unregisters it.
void UpdatePathRegistration(ComponentPath& path, GameObject* pUnit);
// Computes the path box and registers; nothing when registered already.
void RegisterPath(ComponentPath& path, GameObject* pUnit);
// Nothing when not registered.
void UnregisterPath(ComponentPath& path, GameObject* pUnit);
// Empties the registry without touching the path records (the map's objects are gone).
void ClearDestlocks();
size_t GetRegisteredPathCount();
bool IsPathRegistered(const GameObject* pUnit);

// Every registered path that crosses the box gets the ranges (-1, 1), which no request carries,
// so that its unit searches again at its next step. Nothing for an empty or inverted box.
void InvalidatePathsInBox(const TAV::Box& box);

// The inclusive 2-D extremes of m_vPath, z invalid; min INT_MAX and max INT_MIN for no points.
void ComputePathBox(ComponentPath& path);
// Whether a segment of the path crosses the box; the stored path box filters first and is
// recomputed when it overlaps (the unit may have walked part of the path since).
bool PathCrossesBox(ComponentPath& path, const TAV::Box& box);
// Whether the segment a-b crosses the box: its bounding box overlaps the box and the corners do
// not all lie on one side of its line. 64-bit line values, compared by sign.
bool SegmentCrossesBox(const TAV::Point& a, const TAV::Point& b, const TAV::Box& box);

// The world model's entries (through the movement services): the released object leaves the registry; a loaded
// object whose saved flags held the registration is registered again by its path.
void ReleaseDestinationLock(GameObject* pObject);
void TakeDestinationLock(GameObject* pObject);

}  // namespace ORB
