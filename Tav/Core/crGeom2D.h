// Integer 2-D geometry on points: lines, segments, circles, convex polygons, hulls, offsets and
// oriented rectangles.
#pragma once

#include "Tav/Core/crPoint.h"

#include <cstdint>
#include <vector>

namespace TAV {

// Caller-owned; every operation that fills one clears it first.
using PointVector = std::vector<Point>;

// Polygons are arrays of points, implicitly closed; edges are walked from the closing edge
// (last vertex to first) onwards. Hulls come out clockwise with y up (every point on the right of
// or on each edge); OffsetConvexPoly2D and ClipPolyByLine2D expect that winding. z is ignored and
// results carry an invalid z unless stated.

// Rectangle axes have length 100 (100 = 1.0); axis 2 is axis 1 turned by +90 degrees.
struct OrientedRect {
    Point ptCentre;
    Point ptAxis1;
    Point ptAxis2;
    int32_t nHalf1;
    int32_t nHalf2;
    int64_t nArea;
};

struct Capsule2D {
    Point A;
    Point B;
    int32_t nRadius;

    bool Contains(const Point& P) const;
};

// The circle argument of IntersectPolyCircle2D; pOut, when set, collects the edge crossings.
struct PolyCircleQuery {
    int32_t nCount;
    int32_t nX, nY, nZ;
    int32_t nRadius;
    PointVector* pOut;
};

// Only x and y of out are written. False when the lines are parallel.
bool IntersectLines2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4, Point& out);
// Line through A along d1 against the line through B along d2; only x and y of out are written.
bool IntersectLinesDir2D(const Point& d1, const Point& d2, const Point& A, const Point& B, Point& out);
// Ends included; only x and y of out are written.
bool IntersectSegments2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4, Point& out);
// The first pair is a line: the parameter along R0R1 may be negative or above 1.
bool IntersectRayWithSegment2D(const Point& R0, const Point& R1, const Point& S0, const Point& S1,
                               float& fParam);
// The two crossings of the infinite line P1P2 with the circle; a tangent does not count.
bool IntersectLineCircle2D(const Point& P1, const Point& P2, const Point& c, int32_t r, Point& out1,
                           Point& out2);
// The crossings that lie on the segment; a single one is written to both outputs.
bool IntersectSegmentCircle2D(const Point& P1, const Point& P2, const Point& c, int32_t r,
                              Point& out1, Point& out2);
// Squared distance from P to the segment AB; the closest (integer) point when pClosest is set.
uint64_t DistSegmentToPoint2D2(const Point& A, const Point& B, const Point& P,
                               Point* pClosest = nullptr);
// 0 when the segments cross.
int32_t DistSegmentToSegment2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4);
// Foot of P on the line through A and Q; A and Q must differ.
void ClosestPtLine2D(const Point& Q, const Point& A, Point& out, const Point& P);
bool IsPointInSegmentBox2D(const Point& S0, const Point& S1, const Point& P);
// Convex polygon of either winding; false for a missing polygon or fewer than 3 vertices.
bool IsPointInPoly2D(int32_t n, const Point& P, const Point* pPoly);
// Sign of the summed vertex turns: 1, -1 or 0 (0 for fewer than 3 vertices).
int32_t GetPolyOrientation2D(const Point* pPoly, int32_t n);

Point Poly2DGetCenter(const Point* pPoly, int32_t n);
Point PolyAverage(const Point* pPoly, int32_t n);
// Moves the polygon so its centre is at the origin and returns that centre.
Point Poly2DCenter(Point* pPoly, int32_t n);
Box Poly2DBoundingBox(const Point* pPoly, int32_t n);
void Poly2DBoundingCircle(const Point* pPoly, int32_t n, Point& centre, int32_t& nRadius);
void Poly2DTransform(Point* pPoly, int32_t n, float m00, float m01, float m10, float m11, int32_t tx,
                     int32_t ty);

bool SegmentIntersectsPoly2D(const Point& S0, const Point& S1, const Point* pPoly, int32_t n);
bool IntersectPolyWithPoly2D(int32_t n1, const Point* pPoly1, const Point* pPoly2, int32_t n2);
bool IntersectPolyCircle2D(const PolyCircleQuery& circle, const Point* pPoly);

// Gift wrapping; collinear points on the hull are skipped (the farthest is taken).
void ConvexHull2D(const Point* pPoints, int32_t n, PointVector& out);
// The part of a convex clockwise polygon strictly on the right of the line A->B.
void ClipPolyByLine2D(const Point& A, const Point& B, const Point* pPoly, int32_t n, PointVector& out);
// Grows (b > 0) or shrinks a convex clockwise polygon by b; false when nothing is left.
bool OffsetConvexPoly2D(const Point* pPoly, int32_t n, int32_t b, PointVector& out);
// The four corners of the smallest-area rectangle around the points, grown by nMargin.
void MinOrientedRectangle2D(const Point* pPoints, int32_t n, PointVector& out, int32_t nMargin);
void OrientedRectCorners(const OrientedRect& rect, int32_t nMargin, PointVector& out);

// 0 disjoint, 1 the box lies inside the capsule, 2 they overlap.
int32_t CapsuleIntersectsBox2D(const Capsule2D& capsule, const Box& box);

}  // namespace TAV
