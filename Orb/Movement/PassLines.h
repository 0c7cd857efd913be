// Pass lines: the outline of the land pass grid around a point as short directed segments with 45-degree bevels at inner corners, and the nearest passable point.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <array>
#include <cstdint>

namespace ORB {

class Terrain;

// Every function here reads the land pass grid of the terrain given (75-unit cells, a set bit
// passable, a cell outside the grid blocked); the callers pass the current realm's terrain.

// The most lines one outline can hold: four directions of at most three wall configurations,
// each emitting at most a straight piece and two bevels, plus the two lines to a point inside a
// wall. The map-edge outline has at most two lines.
constexpr int32_t kMaxPassLines = 4 * 3 * 3 + 2;
constexpr int32_t kMaxPassLinePoints = 2 * kMaxPassLines;

// Lines as point pairs (start, end), the passable side on the left of each (x right, y up).
// While an outline is traced the points are relative corners of the centre cell: corner (x, y)
// of the cell at column c, row r is the world point ((c + x) * 75, (r + y) * 75).
struct PassLineList {
    std::array<TAV::Point, kMaxPassLinePoints> m_points;
    int32_t m_nCount = 0;  // points, two per line
};

// The point itself when its cell is an inner cell (off the grid's outer ring) and passable;
// otherwise the nearest point of the nearest passable inner cell (z the walkable height there),
// scanning square rings of cells until no farther ring can hold a nearer point. nRadius > 0
// limits the rings to (nRadius + 74) / 75 cells. (-1, -1, invalid z) when nothing was found.
TAV::Point FindNearestPassable(const Terrain& terrain, const TAV::Point& pt, int32_t nRadius);

// The eight step helpers: each walks at most two cells from a start cell along a row or a column
// while the walked cell stays passable and the cell across the wall stays blocked.
enum class WallRun : uint8_t { S1, S2, S3, S4, S5, S6, S7, S8 };
struct WallRunResult {
    int32_t m_nSteps = 1;     // 1 or 2
    bool m_bCorner = false;   // a walked cell was blocked
};
// cell: the start cell's column and row (x, y).
WallRunResult MeasureWallRun(const Terrain& terrain, WallRun eRun, const TAV::Point& cell);

// The directions a cell's outline is traced in, and the wall configurations of one direction.
enum class TraceDir : uint8_t { Up, Right, Down, Left };
enum class WallConfig : uint8_t {
    LeftSideWall,
    RightSideWall,
    FarWall,
    NearWall,
    LeftLedge,
    LeftFlank,
    RightLedge,
    RightFlank,
};

// Adds the line start -> end (relative corners) unless it lies wholly off the centre cell's
// neighbourhood or merges into a line that shares its start (that line keeps the more
// counter-clockwise end) or its end (that line keeps the more clockwise start).
void AddPassLine(PassLineList& lines, const TAV::Point& start, const TAV::Point& end);
// One configuration of one direction around the centre cell, measured and emitted.
void TraceWall(const Terrain& terrain, const TAV::Point& centreCell, TraceDir eDir, WallConfig eConfig,
               PassLineList& lines);
// The configurations that the cells ahead and beside call for in one direction.
void TraceDirection(const Terrain& terrain, const TAV::Point& centreCell, TraceDir eDir, PassLineList& lines);
// The four directions (left, down, right, up) into lines, then every point in world units.
void CollectCellPassLines(const Terrain& terrain, const TAV::Point& centre, PassLineList& lines);

// Whether the segment p-q crosses the line s -> e, as the outline clip reads it.
bool SegmentsCross(const TAV::Point& p, const TAV::Point& q, const TAV::Point& s, const TAV::Point& e);
// Drops the lines that have pt on their blocked side, and those far off pt's cell; when a dropped
// line cut pt off from the centre cell, pt becomes a corner of the outline (two lines to and from
// it).
void ClipPassLines(PassLineList& lines, const TAV::Point& pt, const TAV::Point& centreCell);

// The pass lines around pt in world units (the map-edge lines on a map without passable inner
// cells); returns the number of points.
int32_t GetPassLines(const Terrain& terrain, PassLineList& lines, const TAV::Point& pt);

}  // namespace ORB
