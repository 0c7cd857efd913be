// Building BS3 splines from ends and headings, turn centres, and spline distance searches.
#pragma once

#include "Tav/Core/crBS3.h"

#include <cstdint>

namespace TAV {

// The segment from ptStart to ptStart + ptVector.
struct BS3Segment {
    Point ptStart;
    Point ptVector;
};

// Directions are headings in x and y; a null direction or one with x = y = 0 is absent. The end
// direction points back into the curve. The 2-D form gives new control points an invalid z.
void BS3_CreateSmoothSpline2D(const Point& ptEnd, const Point& ptStart, BS3Spline& out,
                              const Point* pStartDir, const Point* pEndDir);
void BS3_CreateSmoothSpline3D(const Point& ptEnd, const Point& ptStart, BS3Spline& out,
                              const Point* pStartDir, const Point* pEndDir);
// From A heading d1 to B arriving with heading d2, with little curvature.
void BS3_GetMinCurveSpline2D(const Point& B, const Point& d1, const Point& A, const Point& d2,
                             BS3Spline& out);
// Both inner points lie ahead of their ends along the headings, at least sqrt(nLimit) away
// (nLimit 0: ahead suffices).
bool BS3_MinCurveCheck2D(const Point& I1, const Point& A, const Point& d1, const Point& B,
                         const Point& d2, const Point& I2, int32_t nLimit);
// False when the curve is straight at t; else the point at t and its centre of curvature.
bool BS3_GetTurnCenterPrecise2D(const BS3Params& p, int32_t t, Point* pCentre, Point* pPoint);

// Window searches without derivatives over [tFrom, tTo]; c is a distance (world units) at which
// the search may stop early. They return the smallest squared 2-D distance found and write the
// outputs that are not null.
uint64_t BS3_GetSplineToPointDist2D(const BS3Params& p, int32_t x, int32_t y, Point* pPoint,
                                    int32_t c, int32_t tFrom, int32_t tTo, int32_t* pT);
// pSegPoint receives the segment's point closest to the best spline point.
uint64_t BS3_GetSplineToLineDist2D(const BS3Segment& seg, const BS3Params& p, Point* pSplinePoint,
                                   Point* pSegPoint, int32_t c, int32_t tFrom, int32_t tTo,
                                   int32_t* pT);
uint64_t BS3_GetSplineToSplineDist2D(const BS3Params& p1, int32_t tFrom1, int32_t tTo1,
                                     const BS3Params& p2, int32_t tFrom2, int32_t tTo2, int32_t c,
                                     int32_t* pT1, int32_t* pT2, Point* pPoint1, Point* pPoint2);
// The whole range 0..BS3RANGE.
uint64_t BS3_GetClosestPoint2D(Point* pPoint, const BS3Spline& s, const Point& pt, int32_t* pT,
                               int32_t c);

}  // namespace TAV
