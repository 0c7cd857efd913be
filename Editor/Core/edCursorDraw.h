// The brush cursors drawn over the terrain through the immediate drawer: weighted marker grids and their seven styles, lines that follow the ground, quadrilateral and rectangle outlines, and the height grid of the prefab and gizmo previews.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// How the markers of a grid look: a vertical line whose length shows the weight, and a flat X.
struct MarkerStyle {
    uint32_t m_uColor = 0xFFFFFFFF;
    bool m_bLine = false;
    bool m_bCross = false;
    float m_fLineScale = 1.0f;    // world units of line per unit of weight
    float m_fCrossHeight = 0.0f;  // where the X sits, a fraction of the line's length
    float m_fCrossSize = 1.0f;    // the X's half-width in metres is size * 0.2
};

// The weight (0..300) of a grid point at squared distance d2 from the centre: full within the
// inner radius or for an outer radius of 100 or less, else falling with the square of the distance.
int32_t MarkerWeight(int64_t d2, int64_t nInner, int64_t nOuter);

// Calls fn(x, y, weight) for every multiple of the step (0 taken as 1) within the outer radius of
// the centre, none at negative coordinates, rows then columns.
template <class Fn>
void ForEachMarker(const TAV::Point& centre, int64_t nInner, int64_t nOuter, int32_t nStep, Fn&& fn)
{
    const int64_t s = nStep == 0 ? 1 : nStep;
    const int64_t cx = centre.x, cy = centre.y;
    const int64_t y0 = cy - nOuter > 0 ? s * ((cy - nOuter) / s) : 0;
    const int64_t x0 = cx - nOuter > 0 ? s * ((cx - nOuter) / s) : 0;
    for (int64_t y = y0; y < cy + nOuter; y += s)
        for (int64_t x = x0; x < cx + nOuter; x += s) {
            const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 > nOuter * nOuter)
                continue;
            fn(int32_t(x), int32_t(y), MarkerWeight(d2, nInner, nOuter));
        }
}

// Calls fn(point) for the points of a line along the ground from A to B (z not used): from the
// end with the smaller x, at most one point per 200 units, ending exactly at the other end.
template <class Fn>
void ForEachTerrainLinePoint(const TAV::Point& A, const TAV::Point& B, Fn&& fn)
{
    const TAV::Point P = A.x <= B.x ? A : B, Q = A.x <= B.x ? B : A;
    if (P.x == Q.x && P.y == Q.y) {
        fn(TAV::Point(P.x, P.y));
        fn(TAV::Point(Q.x, Q.y));
        return;
    }
    const double dLen = std::sqrt(double(int64_t(Q.x) - P.x) * double(int64_t(Q.x) - P.x) +
                                  double(int64_t(Q.y) - P.y) * double(int64_t(Q.y) - P.y));
    const int64_t n = std::max<int64_t>(int64_t(std::ceil(dLen / 200.0)), 1);
    if (P.x == Q.x) {
        const int64_t lo = std::min(P.y, Q.y), hi = std::max(P.y, Q.y);
        const int64_t step = std::max<int64_t>((hi - lo) / n, 1);
        for (int64_t y = lo;; y += step) {
            const int64_t at = std::min(y, hi);
            fn(TAV::Point(P.x, int32_t(at)));
            if (at == hi)
                break;
        }
        return;
    }
    const int64_t step = std::max<int64_t>((int64_t(Q.x) - P.x) / n, 1);
    for (int64_t x = P.x;; x += step) {
        const int64_t at = std::min<int64_t>(x, Q.x);
        const float fY = (float(at) * float(P.y - Q.y) + float(Q.y) * float(P.x) - float(Q.x) * float(P.y)) /
                         float(P.x - Q.x);
        fn(TAV::Point(int32_t(at), int32_t(fY)));
        if (at == Q.x)
            break;
    }
}

// The ground height of the current realm's terrain at a point; 0 without one.
int32_t CursorGroundHeight(int32_t x, int32_t y);

void DrawMarker(int32_t x, int32_t y, int32_t z, int32_t nWeight, const MarkerStyle& style);
void DrawMarkerGrid(const TAV::Point& centre, int64_t nInner, int64_t nOuter, int32_t nStep, const MarkerStyle& style);

void DrawPlacementCursor(const TAV::Point& pos, int32_t nSize, int32_t nDensity);
void DrawDeleteCursor(const TAV::Point& pos, int32_t nSize);
void DrawSmoothCursor(const TAV::Point& pos, int32_t nSize);
void DrawHeightChangeCursor(const TAV::Point& pos, int32_t nRadius, int32_t nSize, uint32_t uColor, int32_t nHeightChange);
void DrawSetHeightCursor(const TAV::Point& pos, int32_t nRadius, int32_t nSize);
void DrawPassabilityCursor(const TAV::Point& pos, int32_t nRadius);
void DrawTerrainTypeCursor(const TAV::Point& pos, int32_t nSize);

// The ground vertex of a point, a unit above the terrain, in metres.
void TerrainPointVertex(const TAV::Point& p);
// A line along the ground; nothing without a terrain.
void DrawTerrainLine(const TAV::Point& A, const TAV::Point& B, uint32_t uColor);
void DrawTerrainQuad(const TAV::Point& p1, const TAV::Point& p2, const TAV::Point& p3, const TAV::Point& p4);
void DrawTerrainRect(const TAV::Box& box);

// A grid of nWidth x nRows height offsets laid over the ground around the centre, turned by the
// angle (degrees) and scaled; thinned to about 200 lines each way. Small grids draw a faint pass
// through the ground first.
void DrawHeightGrid(int32_t nWidth, const TAV::Point& centre, int32_t nRows, float fAngle, float fScale,
                    const uint16_t* pOffsets, int32_t nBase);
// The thinning of a height grid: every k-th line, over nWidth' x nRows' points.
struct HeightGridThinning {
    int32_t k, nWidth, nRows;
};
HeightGridThinning ThinHeightGrid(int32_t nWidth, int32_t nRows);

}  // namespace EDIT
