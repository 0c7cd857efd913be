// Integer tests of triangles against boxes, points, segments and cylinders.
#pragma once

#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace TAV {

// All tests here are 3-D and need valid z unless stated; arithmetic is 64-bit integer.

// True when the triangle and the box (centre and non-negative half sizes) overlap; touching
// counts. Separating-axis test: nine edge axes, the three box axes, then the triangle's plane.
bool TriangleIntersectsBox(const Point& half, const Point& v0, const Point& centre, const Point& v1,
                           const Point& v2);
// The plane step: the plane through vertex (relative to the box centre) with this normal meets
// the box of the given half sizes.
bool PlaneIntersectsBox(const Point& half, const int64_t aNormal[3], const Point& vertex);

// Squared distance from P to the triangle, given a = |V1-V0|², b = (V2-V0)·(V1-V0), c = |V2-V0|².
uint64_t DistPointTriangle2(const Point& P, const Point& V0, const Point& V1, const Point& V2,
                            int64_t a, int64_t b, int64_t c);
uint64_t DistPointTriangle2Calc(const Point& V0, const Point& P, const Point& V1, const Point& V2);

// Distance from P to the segment AB; 2-D when any of the three z is invalid.
uint32_t DistSegmentToPoint(const Point& P, const Point& A, const Point& B);

// Frame of the cylinder from A to B, axes of length 32768 (1.0 here), W along the cylinder.
// Returns |B - A|; 0 leaves the outputs untouched.
int32_t GetCylinderAxes(const Point& A, const Point& B, Point& V, Point& U, Point& W);

// True when the triangle meets the cylinder {base, frame U V W, height, radius}.
bool IntersectTriangleCylinder(const Point& V0, const Point& U, const Point& V1, const Point& V2,
                               const Point& base, int32_t nHeight, const Point& V, const Point& W,
                               int32_t nRadius);

// The origin lies inside the polygon (either winding); true for no points.
bool OriginInPoly2D(const Point* pPoints, int nCount);
// Squared 2-D distance from the origin to the segment AB.
uint64_t DistOriginToSegment2D2(const Point& A, const Point& B);

}  // namespace TAV
