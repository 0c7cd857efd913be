// Dock and marine splines: lane marking, dock checks, spline proximity to boxes, objects and the build grid, and the gradient walk that steers a ship through a distance field.
#pragma once
#include "Orb/Construction/BuildGrid.h"
#include "Orb/Script/luaClassManager.h"
#include "Tav/Core/crBS3.h"

#include <cstdint>
#include <vector>

namespace ORB {

class BaseGrid;
class Terrain;
struct GameObject;

// Fixed point of the gradient walk: 1024 = one grid cell.
constexpr int32_t kSplinesUnity = 1024;
// The flags of FindSplinesGradient (const.MarineSplines...).
constexpr int32_t kMarineSplinesComplete = 1;     // append the target once it is reached
constexpr int32_t kMarineSplinesReachTarget = 2;  // head for the target instead of stopping
constexpr int32_t kMarineSplinesPoints = 4;       // the way as points, not splines
constexpr int32_t kMarineSplinesFixLoops = 8;     // cut loops out of the way

// Sets the cells on both edges of each lane (half the width to each side of the curve), in the
// grid frame shifted by the extension, into a bit grid; cells outside the grid are skipped.
void MarkDockSplines(const CBuildGridTransform& frame, int32_t nTile, int32_t nExtension, int32_t nHalfWidth,
                     const std::vector<TAV::BS3Spline>& splines, BaseGrid& grid);
// The first point of the spline (the start point itself, else a sampled point) whose tile of
// the 8-bit grid is non-zero; false for none.
bool CheckDockSpline(const TAV::BS3Spline& spline, const BaseGrid& grid, int32_t nTile, TAV::Point& ptOut);
// Whether the control-point box of some spline lies closer than nDist to the box.
bool SplinesBBoxCloser(const std::vector<TAV::BS3Spline>& splines, const TAV::Box& box, int32_t nDist);
// Whether the object stands in the way of a spline of the given width.
bool IntersectObjectWithSpline2D(const Terrain& terrain, GameObject* pObject, const TAV::BS3Spline& spline,
                                 int32_t nWidth, int32_t nPrecision, int32_t nWidening, bool bAttached);
// The classes whose objects the object-spline test treats as small (no margin, no outline).
ClassList& SmallObjectClasses();
// Where the spline comes nearest to p among the corners (else the edges) of the square joining
// the centres of the four build-grid cells around p; false when it passes none within nPrecision.
bool GetClosestGridIntersection2D(const CBuildGridTransform& frame, int32_t nTile, const TAV::BS3Spline& spline,
                                  const TAV::Point& p, int32_t nPrecision, TAV::Point& ptOut);

// One gradient walk: a ship-like point steered from the start through the distance-to-target
// grid (Int16, the map spanning cells G..N-G-1 for G = const.GridExtendTiles) towards the
// target, pushed off the shore and pulled to the nearer grid edge.
struct MarineWalk {
    TAV::Point m_ptStart;
    TAV::Point m_ptStartDir;
    TAV::Point m_ptTarget;
    const BaseGrid* m_pDistToTarget = nullptr;
    const BaseGrid* m_pDistToShore = nullptr;  // same side, or null
    int32_t m_nShorePush = 0;
    int32_t m_nEdgePull = 0;
    int32_t m_nShipMass = 0;
    int32_t m_nDrag = 0;
    int32_t m_nArrive = 0;
    int32_t m_nBlend = 0;
    int32_t m_nStepLimit = -1;  // -1: no practical limit; 0 or below -1: no step
    bool m_bComplete = false;
    bool m_bReachTarget = false;
    std::vector<TAV::Point> m_Way;
    // Walks from the start (the first point of the way) and returns the result code: the last
    // distance value read, 0 when the target was appended, -1 when the steps ran out or the ship
    // stopped. The grid's side must exceed 2·nExtendTiles + 1 and the map 1 unit.
    int32_t Run(int32_t nMapWidth, int32_t nMapHeight, int32_t nExtendTiles);
};

// Whether the way turns more than a third of a circle at once, or more than half a circle in
// all, starting from the start direction (the first segment's when zero).
bool WayHasLoop(const std::vector<TAV::Point>& way, const TAV::Point& startDir);
// Cuts the loops: from each kept point jumps ahead to the nearest later point that comes back
// closer to the next point than its successor is.
void CutWayLoops(std::vector<TAV::Point>& way);
// Resamples a way of three or more points into (count + m/2)/m + 1 points along its segments
// (two when that is 0); tangents (P[b+1] - P[b-1]) / nTangent, half a segment at the ends.
void ResampleWay(std::vector<TAV::Point>& way, int32_t nMiddlePoints, int32_t nTangent);
// The chain of splines through the way's points (false for fewer than two points): tangents
// from the neighbours, the start and target directions at the ends.
bool WayToSplines(const std::vector<TAV::Point>& way, const TAV::Point& startDir, const TAV::Point& targetDir,
                  int32_t nTangent, std::vector<TAV::BS3Spline>& out);

}  // namespace ORB
