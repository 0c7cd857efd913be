// Sliding to passable ground: clearance from avoid points, segment walks through the pass-line outline, slides along obstacles, spot-set offsets and settling an object on the ground.
#pragma once

#include "Orb/Movement/PassLines.h"
#include "Tav/Core/crGeomTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace ORB {

class Terrain;
struct GameObject;

// Units to keep clear of: parallel lists of equal length (vectors may be empty: all zero).
// Radii in world units. The lists are the caller's.
struct AvoidSet {
    std::span<const TAV::Point> m_points;
    std::span<const int32_t> m_radii;
    std::span<const TAV::Point> m_vectors;

    // The vector whose being non-zero shrinks every radius to 70 % in the clearance test.
    TAV::Point FirstVector() const { return m_vectors.empty() ? TAV::Point(0, 0) : m_vectors[0]; }
};

// Passable for path-finding class 0 of the current realm; a point off the map is blocked.
bool IsGroundPassable(const Terrain& terrain, const TAV::Point& pt);

// 0..100: 100 when no avoid point is nearer than its radius, else the smallest distance-to-radius
// ratio in percent. Radii shrink to 70 % when firstVector is not (0, 0).
int32_t GetClearance(const TAV::Point& pt, const AvoidSet& avoid, const TAV::Point& firstVector);

// Whether the segment c -> n crosses one of the lines (enters a line's blocked side or ends on
// the line); a segment of zero length crosses nothing.
bool SegmentCrossesLines(const TAV::Point& c, const TAV::Point& n, const PassLineList& lines);

// Walks from `from` to `to` through 147-unit windows (a pass cell and 36 units around), with
// pLines (null: traced here) for the first window and fresh lines for each later one. Returns
// -1 when a line is crossed or the walk cannot get on (its target lies off the map); otherwise
// the clearance of the window where the clearance first fell below the one before (nStart for
// the first), or of `to`. pReached, when given, gets the start of the last window walked when the
// result is below nStart, else `to`.
int32_t WalkSegment(const Terrain& terrain, const TAV::Point& from, const TAV::Point& to, const AvoidSet& avoid,
                    const TAV::Point& firstVector, const PassLineList* pLines, int32_t nStart,
                    TAV::Point* pReached);

// The best of: the straight move, moves square to the line between two avoid points, and the
// move turned by 300, 600, ... arc-minutes (below nMaxTurn), each way. Returns the start for a
// zero move; the result keeps the start's z.
TAV::Point SlideMove(const Terrain& terrain, const TAV::Point& start, const TAV::Point& move, int32_t nMaxTurn,
                     const AvoidSet& avoid);

// A point at distance nRadius from dest, as seen from start and turned by up to nMaxTurn
// arc-minutes either way, that start can walk to keeping its own clearance; start itself when it
// is already at that distance; (-1, -1, invalid z) when none.
TAV::Point SlideToDestRadius(const Terrain& terrain, const TAV::Point& start, const TAV::Point& dest, int32_t nRadius,
                             int32_t nMaxTurn, const AvoidSet& avoid);

// Offsets are 2-D (z invalid); only x and y move.
bool AllSpotsPassable(const Terrain& terrain, std::span<const TAV::Point> spots, const TAV::Point& offset);
// (0, 0) when the spots are passable where they are; else the first offset, on rings of 20, 40,
// ... units up to nSearch + 20 in eight directions, that makes them all passable.
std::optional<TAV::Point> FindSpotsOffset(const Terrain& terrain, std::span<const TAV::Point> spots,
                                          int32_t nSearch);
// The offset FindSpotsOffset finds for the spots, searching 150 % of their spread around the
// centre, and again for the spread pulled 20 units towards the centre each time; (0, 0) when
// the pulled spots meet at the centre first. The spots are not changed.
TAV::Point FitSpotsToPassable(const Terrain& terrain, std::span<const TAV::Point> spots, const TAV::Point& centre);

// The movement of the object's state over [nStart, nStart + nSpan) (animation time) turned to
// nAngle and scaled with the object; zero for a state its entity lacks or an empty span.
TAV::Point GetStepVectorAt(GameObject* pObject, int nState, int32_t nAngle, int32_t nStart, int32_t nSpan);

constexpr int32_t kMaxGroundSpots = 10;
using GroundSpots = std::array<TAV::Point, kMaxGroundSpots>;

// The points an object stands on: the spots of type nSpotType in its current state (at most
// ten), or with fewer than three, four corners 40 units out turned by nHeading and the position
// itself; the position and the spots moved to where the current animation leaves them, and,
// when pPoint is given, moved together so that their centre lies on it. Returns the count; 0
// for a missing object or one at the invalid position.
int32_t GatherGroundSpots(GameObject* pObject, int32_t nSpotType, const TAV::Point* pPoint, int32_t nHeading,
                          TAV::Point& pos, TAV::Point& centre, GroundSpots& spots);

// The position, heading (arc-minutes 0..21599, in nAngle about axis) and tilt (4096-unit axis)
// that stand the object on the ground under its spots, at pPoint or, with bSlide, slid onto
// passable ground from where it is. False when no spots could be gathered.
bool SettleOnGround(const Terrain& terrain, GameObject* pObject, int32_t nSpotType, const TAV::Point* pPoint,
                    bool bSlide, TAV::Point& pos, int32_t& nAngle, TAV::Point& axis);

}  // namespace ORB
