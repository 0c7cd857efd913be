// Integer 2-D geometry on points: lines, segments, circles, convex polygons, hulls, offsets and
// oriented rectangles.
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crIntSat.h"

#include <algorithm>
#include <cstdlib>

namespace TAV {

namespace {

// Products that may exceed 64 bits wrap as two's complement instead of being undefined.
int64_t WrapMul(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a * (uint64_t)b);
}

int32_t WrapMul32(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

// Positive when b points counter-clockwise from a (y up). The products are signed, so operands
// must be small enough for 64 bits; magnitudes below 2^31 are.
int64_t Cross64(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

// (b - a) × (p - a)
int64_t Side(const Point& a, const Point& b, const Point& p)
{
    // Positive when p lies left of a towards b (y up), zero on the line: a (0,0), b (10,0), p
    // (0,5) gives 50. The coordinates are widened before the subtraction, so the differences
    // cannot overflow 32 bits.
    return Cross64((int64_t)b.x - a.x, (int64_t)b.y - a.y, (int64_t)p.x - a.x, (int64_t)p.y - a.y);
}

uint64_t Dist2XY(const Point& a, const Point& b)
{
    int64_t dx = (int64_t)a.x - b.x, dy = (int64_t)a.y - b.y;
    return (uint64_t)(dx * dx) + (uint64_t)(dy * dy);
}

// Points made here carry nInvalidZ, the mark that PolyAverage tests for.
Point XY(int64_t x, int64_t y)
{
    return Point((int32_t)x, (int32_t)y, nInvalidZ);
}

}  // namespace

// Treats both pairs as endless lines and solves their two equations by determinants. Parallel or
// coincident lines, and a pair of equal points, give D = 0 and false with out untouched. For
// (0,0)-(10,10) and (0,10)-(10,0), D = -200, T = 0 and V = 100, so out is (5,5). Quotients are cut
// towards zero and out.z is left as it was.
bool IntersectLines2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4, Point& out)
{
    int64_t x1 = P1.x, y1 = P1.y, x2 = P2.x, y2 = P2.y, x3 = P3.x, y3 = P3.y, x4 = P4.x, y4 = P4.y;
    int64_t D = WrapMul(x3 - x4, y2 - y1) - WrapMul(y4 - y3, x1 - x2);
    if (D == 0)
        return false;
    int64_t T = WrapMul(y1, x2) - WrapMul(x1, y2);
    int64_t V = WrapMul(y3, x4) - WrapMul(x3, y4);
    out.x = (int32_t)((int64_t)((uint64_t)WrapMul(V, x1 - x2) - (uint64_t)WrapMul(T, x3 - x4)) / D);
    out.y = (int32_t)((int64_t)((uint64_t)WrapMul(y4 - y3, T) - (uint64_t)WrapMul(V, y2 - y1)) / D);
    return true;
}

// The first line runs through A along d1, the second through B along d2; the lengths of the
// directions cancel out. With d1 (1,0), A (0,5), d2 (0,1), B (3,0): D = 1, U = -5, W = 3, and out
// is (3,5).
bool IntersectLinesDir2D(const Point& d1, const Point& d2, const Point& A, const Point& B, Point& out)
{
    int64_t D = Cross64(d1.x, d1.y, d2.x, d2.y);
    if (D == 0)
        return false;
    int64_t U = Cross64(A.x, A.y, d1.x, d1.y);
    int64_t W = Cross64(B.x, B.y, d2.x, d2.y);
    out.x = (int32_t)((W * d1.x - U * d2.x) / D);
    out.y = (int32_t)((W * d1.y - U * d2.y) / D);
    return true;
}

// Tests the bounding box only, borders included. It answers "on the segment" just for points
// already known to lie on the segment's line, which is how the intersection functions use it.
bool IsPointInSegmentBox2D(const Point& S0, const Point& S1, const Point& P)
{
    return std::min(S0.x, S1.x) <= P.x && P.x <= std::max(S0.x, S1.x) && std::min(S0.y, S1.y) <= P.y &&
           P.y <= std::max(S0.y, S1.y);
}

bool IntersectSegments2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4, Point& out)
{
    // Works on a copy so that out keeps its value when the segments miss each other; on success
    // only x and y are written back.
    Point X = out;
    if (!IntersectLines2D(P1, P2, P3, P4, X))
        return false;
    if (!IsPointInSegmentBox2D(P1, P2, X) || !IsPointInSegmentBox2D(P3, P4, X))
        return false;
    out.x = X.x;
    out.y = X.y;
    return true;
}

// fParam is the position of the hit along R0 to R1, 0 at R0 and 1 at R1. It is not clamped: a hit
// behind R0 gives a negative value and still returns true, so callers that want forward hits only
// must test it.
bool IntersectRayWithSegment2D(const Point& R0, const Point& R1, const Point& S0, const Point& S1,
                               float& fParam)
{
    if (R0.x == R1.x && R0.y == R1.y && R0.z == R1.z)
        return false;
    Point X = XY(0, 0);
    if (!IntersectLines2D(R0, R1, S0, S1, X) || !IsPointInSegmentBox2D(S0, S1, X))
        return false;
    int32_t dx = R1.x - R0.x, dy = R1.y - R0.y;
    // The longer axis loses the least to the rounding of X: for R0 (0,0), R1 (10,4) and X (5,2)
    // the x axis gives 5 / 10 = 0.5. The squares fit 32 bits for extents up to 46340.
    if (WrapMul32(dy, dy) < WrapMul32(dx, dx))
        fParam = (float)(X.x - R0.x) / (float)dx;
    else
        fParam = (float)(X.y - R0.y) / (float)dy;
    return true;
}

// Works relative to the centre c, with Dc as the cross product of the two shifted points. For P1
// (-10,0), P2 (10,0), c (0,0) and r = 5: L = 400, Dc = 0, Q = 10000, s = 100, and the hits are
// (-5,0) and (5,0). out1 is the hit with the larger y, so the order does not tell which one is
// nearer to P1.
bool IntersectLineCircle2D(const Point& P1, const Point& P2, const Point& c, int32_t r, Point& out1,
                           Point& out2)
{
    int64_t r2 = (int64_t)r * r;
    // Equal points define no direction and would make L zero below; they count as a hit only when
    // exactly on the circle.
    if (P1.x == P2.x && P1.y == P2.y) {
        if ((int64_t)Dist2XY(P1, c) != r2)
            return false;
        out1 = out2 = P1;
        return true;
    }
    int64_t dx = (int64_t)P2.x - P1.x, dy = (int64_t)P2.y - P1.y;
    int64_t L = dx * dx + dy * dy;
    int64_t Dc = ((int64_t)P1.x - c.x) * ((int64_t)P2.y - c.y) - ((int64_t)P1.y - c.y) * ((int64_t)P2.x - c.x);
    int64_t Q = WrapMul(r2, L) - WrapMul(Dc, Dc);
    // Zero means the line is tangent, which counts as a miss just like a line that passes by.
    if (Q <= 0)
        return false;
    int64_t s = Sqrt64((uint64_t)Q);
    int64_t g = dy <= 0 ? -1 : 1;
    int64_t ady = dy < 0 ? -dy : dy;
    out1 = XY(c.x + (Dc * dy + g * dx * s) / L, c.y + (ady * s - Dc * dx) / L);
    out2 = XY(c.x + (Dc * dy - g * dx * s) / L, c.y - (ady * s + Dc * dx) / L);
    return true;
}

// When only one hit lies on the segment, both outputs receive it, so callers can use either. The
// outputs may have been overwritten even when the answer is false.
bool IntersectSegmentCircle2D(const Point& P1, const Point& P2, const Point& c, int32_t r,
                              Point& out1, Point& out2)
{
    if (!IntersectLineCircle2D(P1, P2, c, r, out1, out2))
        return false;
    bool bIn1 = IsPointInSegmentBox2D(P1, P2, out1);
    bool bIn2 = IsPointInSegmentBox2D(P1, P2, out2);
    if (!bIn1 && !bIn2)
        return false;
    if (!bIn1)
        out1 = out2;
    else if (!bIn2)
        out2 = out1;
    return true;
}

// Projects P onto the segment: t / L is the fraction of the way from A to B, kept as two integers.
// For A (0,0), B (10,0), P (4,3): t = 40, L = 100, the closest point is (4,0) and the result 9.
// The distance is measured to the closest point after its rounding to integers.
uint64_t DistSegmentToPoint2D2(const Point& A, const Point& B, const Point& P, Point* pClosest)
{
    int64_t dx = (int64_t)B.x - A.x, dy = (int64_t)B.y - A.y;
    int64_t t = ((int64_t)P.x - A.x) * dx + ((int64_t)P.y - A.y) * dy;
    Point C;
    // Also catches A equal to B, where t is 0, so the division below never sees L = 0.
    if (t <= 0) {
        C = XY(A.x, A.y);
    } else {
        int64_t L = dx * dx + dy * dy;
        if (t > L)
            C = XY(B.x, B.y);
        else
            C = XY(A.x + dx * t / L, A.y + dy * t / L);
    }
    if (pClosest)
        *pClosest = C;
    return Dist2XY(C, P);
}

int32_t DistSegmentToSegment2D(const Point& P1, const Point& P2, const Point& P3, const Point& P4)
{
    Point X = XY(0, 0);
    if (IntersectSegments2D(P1, P2, P3, P4, X))
        return 0;
    // Segments that do not cross have their shortest distance at an end of one of them, so four
    // point tests are enough. Parallel segments that overlap reach this line too and get 0 from
    // it.
    uint64_t d = std::min({Sqrt64(DistSegmentToPoint2D2(P3, P4, P2)), Sqrt64(DistSegmentToPoint2D2(P3, P4, P1)),
                           Sqrt64(DistSegmentToPoint2D2(P1, P2, P4)), Sqrt64(DistSegmentToPoint2D2(P1, P2, P3))});
    return (int32_t)d;
}

// The line through Q and A has no ends here: t is not clamped as in DistSegmentToPoint2D2. Q and A
// must differ in x or y, or L is zero and the division fails.
void ClosestPtLine2D(const Point& Q, const Point& A, Point& out, const Point& P)
{
    int64_t dx = (int64_t)Q.x - A.x, dy = (int64_t)Q.y - A.y;
    int64_t t = ((int64_t)P.x - A.x) * dx + ((int64_t)P.y - A.y) * dy;
    int64_t L = dx * dx + dy * dy;
    out = XY(A.x + dx * t / L, A.y + dy * t / L);
}

// For convex polygons of either winding: P is inside when it lies on the same side of each edge. A
// zero counts with the non-negative sides, so border points belong to a counter-clockwise polygon
// (y up) but not to a clockwise one.
bool IsPointInPoly2D(int32_t n, const Point& P, const Point* pPoly)
{
    if (!pPoly || n < 3)
        return false;
    bool bAllNonNeg = true, bAllNeg = true;
    const Point* pPrev = &pPoly[n - 1];
    for (int32_t i = 0; i < n; ++i) {
        int64_t s = Side(*pPrev, pPoly[i], P);
        if (s >= 0)
            bAllNeg = false;
        else
            bAllNonNeg = false;
        pPrev = &pPoly[i];
    }
    return bAllNonNeg || bAllNeg;
}

// Adds up the turns at the corners; 1 means counter-clockwise with y up, -1 clockwise, 0 no area
// or too few points. The square (0,0), (1,0), (1,1), (0,1) turns by 1 at each corner, so S = 4.
// Meant for convex polygons, whose turns share one sign.
int32_t GetPolyOrientation2D(const Point* pPoly, int32_t n)
{
    if (!pPoly || n <= 2)
        return 0;
    int64_t S = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Point& a = pPoly[(i + n - 1) % n];
        const Point& b = pPoly[i];
        const Point& c = pPoly[(i + 1) % n];
        S += Cross64((int64_t)b.x - a.x, (int64_t)b.y - a.y, (int64_t)c.x - b.x, (int64_t)c.y - b.y);
    }
    return S > 0 ? 1 : (S < 0 ? -1 : 0);
}

// This is the average of the vertices, not the centre of the area: many vertices close together
// pull it towards them.
Point Poly2DGetCenter(const Point* pPoly, int32_t n)
{
    if (n <= 0)
        return XY(0, 0);
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sx += pPoly[i].x;
        sy += pPoly[i].y;
    }
    return XY(sx / n, sy / n);
}

// The sums wrap in 32 bits, unlike those of Poly2DGetCenter. The first vertex decides whether the
// result has a z; vertices without one add nothing to sz but still count in n.
Point PolyAverage(const Point* pPoly, int32_t n)
{
    if (n <= 0)
        return XY(0, 0);
    int32_t sx = 0, sy = 0, sz = 0;
    for (int32_t i = 0; i < n; ++i) {
        sx = (int32_t)((uint32_t)sx + (uint32_t)pPoly[i].x);
        sy = (int32_t)((uint32_t)sy + (uint32_t)pPoly[i].y);
        if (pPoly[i].z != nInvalidZ)
            sz = (int32_t)((uint32_t)sz + (uint32_t)pPoly[i].z);
    }
    Point r = XY(sx / n, sy / n);
    if (pPoly[0].z != nInvalidZ)
        r.z = sz / n;
    return r;
}

// Moves the polygon in place so that its vertex average falls on the origin. Adding the returned
// point to each vertex restores the old position.
Point Poly2DCenter(Point* pPoly, int32_t n)
{
    Point c = Poly2DGetCenter(pPoly, n);
    for (int32_t i = 0; i < n; ++i) {
        pPoly[i].x -= c.x;
        pPoly[i].y -= c.y;
    }
    return c;
}

Box Poly2DBoundingBox(const Point* pPoly, int32_t n)
{
    Box b;
    for (int32_t i = 0; i < n; ++i)
        b.AddPoint(XY(pPoly[i].x, pPoly[i].y));
    return b;
}

// Not the smallest enclosing circle: the centre is fixed at the vertex average and the radius
// reaches to the farthest vertex.
void Poly2DBoundingCircle(const Point* pPoly, int32_t n, Point& centre, int32_t& nRadius)
{
    centre = Poly2DGetCenter(pPoly, n);
    uint64_t nMax = 0;
    for (int32_t i = 0; i < n; ++i)
        nMax = std::max(nMax, Dist2XY(centre, pPoly[i]));
    nRadius = (int32_t)Sqrt64(nMax);
}

// The matrix is indexed with y first: m11 and m10 make the new x, m01 and m00 the new y. The
// product is cut to an integer before the translation is added: x = 3 with m11 = 1.5 and tx = 100
// gives 104.
void Poly2DTransform(Point* pPoly, int32_t n, float m00, float m01, float m10, float m11, int32_t tx,
                     int32_t ty)
{
    for (int32_t i = 0; i < n; ++i) {
        float x = (float)pPoly[i].x, y = (float)pPoly[i].y;
        pPoly[i].x = tx + (int32_t)(y * m10 + x * m11);
        pPoly[i].y = ty + (int32_t)(y * m00 + x * m01);
    }
}

namespace {

// Side value of X against the line through S0 and S1: zero on the line.
struct LineSide {
    // k is computed from a and b, so it must stay declared after them: members are initialised in
    // order of declaration.
    int64_t a, b, k;

    LineSide(const Point& S0, const Point& S1)
        : a((int64_t)S1.y - S0.y), b((int64_t)S0.x - S1.x), k(-(a * S0.x + b * S0.y))
    {
    }
    // The sign is opposite to that of Side: for S0 (0,0), S1 (10,0) and X (0,5) this gives -50.
    // The users here compare only two values from the same line, so the direction does not matter
    // to them.
    int64_t operator()(const Point& X) const { return a * X.x + b * X.y + k; }
};

}  // namespace

// Looks for an edge that the segment crosses, so a segment lying wholly inside the polygon gives
// false.
bool SegmentIntersectsPoly2D(const Point& S0, const Point& S1, const Point* pPoly, int32_t n)
{
    if (!pPoly || n <= 2)
        return false;
    LineSide F(S0, S1);
    const Point* pPrev = &pPoly[n - 1];
    for (int32_t i = 0; i < n; ++i) {
        const Point& cur = pPoly[i];
        // The edge's ends must lie strictly on opposite sides; an edge that merely touches the
        // segment's line with a vertex gives 0 and is passed over.
        if (WrapMul(F(*pPrev), F(cur)) < 0) {
            LineSide G(*pPrev, cur);
            // 1, not 0: a segment end lying exactly on the edge's line still counts.
            if (WrapMul(G(S0), G(S1)) <= 1)
                return true;
        }
        pPrev = &cur;
    }
    return false;
}

bool IntersectPolyWithPoly2D(int32_t n1, const Point* pPoly1, const Point* pPoly2, int32_t n2)
{
    if (!pPoly1 || !pPoly2 || n1 <= 2 || n2 <= 2)
        return false;
    const Point* pPrev = &pPoly1[n1 - 1];
    for (int32_t i = 0; i < n1; ++i) {
        if (SegmentIntersectsPoly2D(*pPrev, pPoly1[i], pPoly2, n2))
            return true;
        pPrev = &pPoly1[i];
    }
    // Without crossing edges one polygon may still lie wholly inside the other, so containment is
    // tested both ways. The average of a convex polygon's vertices lies inside it and can stand
    // for the whole polygon.
    if (IsPointInPoly2D(n2, pPoly1[0], pPoly2))
        return true;
    return IsPointInPoly2D(n1, PolyAverage(pPoly2, n2), pPoly1);
}

bool IntersectPolyCircle2D(const PolyCircleQuery& q, const Point* pPoly)
{
    int32_t n = q.nCount;
    if (n <= 0 || !pPoly || q.nRadius < 0)
        return false;
    Point c(q.nX, q.nY, q.nZ);
    Point o1, o2;
    // With pOut the edges are walked first because the caller wants the crossing points. A
    // crossing at a shared vertex can be listed twice, once for each edge. True with an empty list
    // means that no crossing was found but a containment test below succeeded.
    if (q.pOut) {
        q.pOut->clear();
        const Point* pPrev = &pPoly[n - 1];
        for (int32_t i = 0; i < n; ++i) {
            if (IntersectLineCircle2D(*pPrev, pPoly[i], c, q.nRadius, o1, o2)) {
                if (IsPointInSegmentBox2D(*pPrev, pPoly[i], o1))
                    q.pOut->push_back(o1);
                if (IsPointInSegmentBox2D(*pPrev, pPoly[i], o2))
                    q.pOut->push_back(o2);
            }
            pPrev = &pPoly[i];
        }
        if (!q.pOut->empty())
            return true;
    }
    // Testing the first vertex suffices: any other vertex inside the circle with the first
    // outside means an edge crosses the circle.
    if (Dist2XY(c, pPoly[0]) <= (uint64_t)((int64_t)q.nRadius * q.nRadius))
        return true;
    if (n > 2 && IsPointInPoly2D(n, c, pPoly))
        return true;
    // The edges were already walked above when a list was wanted; without one, that costlier walk
    // is left until the quick tests have failed.
    if (q.pOut)
        return false;
    const Point* pPrev = &pPoly[n - 1];
    for (int32_t i = 0; i < n; ++i) {
        if (IntersectLineCircle2D(*pPrev, pPoly[i], c, q.nRadius, o1, o2) &&
            (IsPointInSegmentBox2D(*pPrev, pPoly[i], o1) || IsPointInSegmentBox2D(*pPrev, pPoly[i], o2)))
            return true;
        pPrev = &pPoly[i];
    }
    return false;
}

// Gift wrapping: starts at the topmost point, the leftmost of equals, and keeps moving to the
// point that has no other on its left. The hull comes out clockwise with y up, which is the
// winding OffsetConvexPoly2D needs. out is cleared first, so pPoints must not point into it.
void ConvexHull2D(const Point* pPoints, int32_t n, PointVector& out)
{
    out.clear();
    if (n <= 0)
        return;
    if (n == 1 || n == 2) {
        out.push_back(pPoints[0]);
        if (n == 2 && (pPoints[1].x != pPoints[0].x || pPoints[1].y != pPoints[0].y))
            out.push_back(pPoints[1]);
        return;
    }
    int32_t iStart = 0;
    for (int32_t i = 1; i < n; ++i)
        if (pPoints[i].y > pPoints[iStart].y ||
            (pPoints[i].y == pPoints[iStart].y && pPoints[i].x < pPoints[iStart].x))
            iStart = i;
    const Point* pCur = &pPoints[iStart];
    const Point& first = *pCur;
    // A hull has at most n vertices; the bound only guards against coordinates so large that the
    // cross products wrap and the walk never returns to its start.
    while ((int32_t)out.size() < n) {
        out.push_back(*pCur);
        const Point* pCand = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            const Point& q = pPoints[i];
            // Compares coordinates, not indices, so that duplicates of the current point cannot
            // become the next vertex. If all points coincide, no candidate is left and the hull is
            // a single point.
            if (q.x == pCur->x && q.y == pCur->y)
                continue;
            if (!pCand) {
                pCand = &q;
                continue;
            }
            int64_t X = Side(*pCur, *pCand, q);
            // Among points on one line the farthest wins, which keeps points in the middle of a
            // hull edge out of the result.
            if (X > 0 || (X == 0 && Dist2XY(q, *pCur) > Dist2XY(*pCand, *pCur)))
                pCand = &q;
        }
        if (!pCand || (pCand->x == first.x && pCand->y == first.y))
            return;
        pCur = pCand;
    }
}

// Keeps the part strictly right of A towards B (y up). With A (0,0), B (0,10) the square (-5,0),
// (5,0), (5,5), (-5,5) becomes (0,0), (5,0), (5,5), (0,5). A vertex on the line is not kept
// itself, but comes back as the crossing point when a neighbour is kept.
void ClipPolyByLine2D(const Point& A, const Point& B, const Point* pPoly, int32_t n, PointVector& out)
{
    out.clear();
    if (n <= 0)
        return;
    auto crossing = [&](const Point& p, const Point& q) {
        Point X = XY(0, 0);
        if (IntersectLines2D(A, B, p, q, X))
            out.push_back(X);
    };
    bool bKeepLast = Side(A, B, pPoly[n - 1]) < 0;
    bool bKeepPrev = Side(A, B, pPoly[0]) < 0;
    // The closing edge is handled first so that its crossing precedes vertex 0 in the output. With
    // two points it is the same edge as the one in the loop and would add its crossing twice.
    if (n > 2 && bKeepLast != bKeepPrev)
        crossing(pPoly[n - 1], pPoly[0]);
    if (bKeepPrev)
        out.push_back(pPoly[0]);
    for (int32_t i = 1; i < n; ++i) {
        bool bKeep = Side(A, B, pPoly[i]) < 0;
        if (bKeep != bKeepPrev)
            crossing(pPoly[i - 1], pPoly[i]);
        if (bKeep)
            out.push_back(pPoly[i]);
        bKeepPrev = bKeep;
    }
}

// Moves each edge outwards by b (inwards when negative) and cuts the grown bounding box with the
// moved lines. The polygon must be clockwise with y up, since ClipPolyByLine2D keeps the right
// side. False with an empty out means that nothing is left. Sharp corners end at the box instead
// of running out to a long spike.
bool OffsetConvexPoly2D(const Point* pPoly, int32_t n, int32_t b, PointVector& out)
{
    out.clear();
    if (n <= 1)
        return false;
    Box box = GrowBoxSaturated(Poly2DBoundingBox(pPoly, n), b);
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        return false;
    PointVector work = {XY(box.min.x, box.min.y), XY(box.min.x, box.max.y), XY(box.max.x, box.max.y),
                        XY(box.max.x, box.min.y)};
    int64_t b2 = (int64_t)b * b;
    const Point* pPrev = &pPoly[n - 1];
    for (int32_t i = 0; i < n; ++i) {
        const Point& cur = pPoly[i];
        const Point& prev = *pPrev;
        pPrev = &cur;
        // A repeated vertex gives an edge without direction, and L = 0 would be divided by below.
        if (cur.x == prev.x && cur.y == prev.y)
            continue;
        int64_t ex = (int64_t)cur.x - prev.x, ey = (int64_t)cur.y - prev.y;
        // The offset (|b| ey, |b| ex) / |e| in 128 bits: b² ey² passes 2^63 for edges of a few
        // million units. Each component is at most |b|, so its square root fits.
        const uint64_t ax = uint64_t(ex < 0 ? -ex : ex), ay = uint64_t(ey < 0 ? -ey : ey);
        const unsigned __int128 L = (unsigned __int128)(ax * ax) + ay * ay;
        // Adding L / 2 rounds the quotient to the nearest integer. For the edge (30,40) and b =
        // 10, L = 2500, the quotients are 64 and 36, and the offset becomes (-8,6) once the signs
        // are set.
        int32_t ox = (int32_t)Sqrt64((uint64_t)(((unsigned __int128)b2 * (ay * ay) + L / 2) / L));
        int32_t oy = (int32_t)Sqrt64((uint64_t)(((unsigned __int128)b2 * (ax * ax) + L / 2) / L));
        // The signs of b * -ey and b * ex, without the products.
        if ((b > 0 && ey > 0) || (b < 0 && ey < 0))
            ox = -ox;
        if ((b > 0 && ex < 0) || (b < 0 && ex > 0))
            oy = -oy;
        auto Shift = [](int32_t v, int32_t d) { return SaturateInt32(int64_t(v) + d); };
        ClipPolyByLine2D(XY(Shift(prev.x, ox), Shift(prev.y, oy)), XY(Shift(cur.x, ox), Shift(cur.y, oy)), work.data(),
                         (int32_t)work.size(), out);
        if (out.empty())
            return false;
        // ClipPolyByLine2D clears its output before reading its input, so the two buffers must
        // change roles after each cut.
        work.swap(out);
    }
    out.swap(work);
    return true;
}

// The axes have length 100, hence the divisions. Axes (100,0) and (0,100), halves 30 and 10,
// margin 5 and centre (0,0) give (-35,-15), (-35,15), (35,15), (35,-15).
void OrientedRectCorners(const OrientedRect& r, int32_t nMargin, PointVector& out)
{
    out.clear();
    out.reserve(4);
    int32_t g1 = r.nHalf1 + nMargin, g2 = r.nHalf2 + nMargin;
    int32_t ax = r.ptAxis1.x * g1 / 100, ay = r.ptAxis1.y * g1 / 100;
    int32_t bx = r.ptAxis2.x * g2 / 100, by = r.ptAxis2.y * g2 / 100;
    const Point& c = r.ptCentre;
    out.push_back(XY(c.x - ax - bx, c.y - ay - by));
    out.push_back(XY(c.x - ax + bx, c.y - ay + by));
    out.push_back(XY(c.x + ax + bx, c.y + ay + by));
    out.push_back(XY(c.x + ax - bx, c.y + ay - by));
}

// Rotating calipers: a rectangle is turned round the hull, each time onto the direction of a hull
// edge, and the smallest area wins. The search uses the tight rectangle; nMargin is added only to
// the final corners.
void MinOrientedRectangle2D(const Point* pPoints, int32_t n, PointVector& out, int32_t nMargin)
{
    PointVector H;
    ConvexHull2D(pPoints, n, H);
    out.clear();
    int32_t m = (int32_t)H.size();
    if (m == 0)
        return;
    // The calipers walk counter-clockwise (y up).
    std::reverse(H.begin(), H.end());
    std::vector<Point> E(m);
    std::vector<bool> bUsed(m, false);
    for (int32_t i = 0; i < m; ++i) {
        E[i] = XY(H[(i + 1) % m].x - H[i].x, H[(i + 1) % m].y - H[i].y);
        E[i].SetLen2D(100);
    }
    int32_t iMinX = 0, iMaxX = 0, iMinY = 0, iMaxY = 0;
    // Ties take the later index, so that the edge leaving a support leads away from the side it
    // lies on.
    for (int32_t i = 1; i < m; ++i) {
        if (H[i].x <= H[iMinX].x)
            iMinX = i;
        if (H[i].x >= H[iMaxX].x)
            iMaxX = i;
        if (H[i].y <= H[iMinY].y)
            iMinY = i;
        if (H[i].y >= H[iMaxY].y)
            iMaxY = i;
    }
    // A tie that wrapped round to the last index belongs to the first one.
    if (iMinX == m - 1 && H[0].x == H[iMinX].x)
        iMinX = 0;
    if (iMaxX == m - 1 && H[0].x == H[iMaxX].x)
        iMaxX = 0;
    if (iMinY == m - 1 && H[0].y == H[iMinY].y)
        iMinY = 0;
    if (iMaxY == m - 1 && H[0].y == H[iMaxY].y)
        iMaxY = 0;

    OrientedRect best;
    int32_t minX = H[iMinX].x, maxX = H[iMaxX].x, minY = H[iMinY].y, maxY = H[iMaxY].y;
    best.ptCentre = XY((minX + maxX) / 2, (minY + maxY) / 2);
    best.ptAxis1 = XY(100, 0);
    best.ptAxis2 = XY(0, 100);
    best.nHalf1 = (maxX - minX) / 2;
    best.nHalf2 = (maxY - minY) / 2;
    best.nArea = (int64_t)(best.nHalf1 * best.nHalf2);
    Point D1 = XY(100, 0), D2 = XY(0, 100);
    int32_t* pIdx[4] = {&iMinY, &iMaxX, &iMaxY, &iMinX};
    auto dot = [](const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; };
    for (;;) {
        // Each entry compares the edge leaving a support with the direction of that rectangle
        // side: bottom, right, top, left. All vectors are about 100 long, so the largest product
        // marks the smallest turn.
        int32_t k[4] = {dot(E[iMinY], D1), dot(E[iMaxX], D2), -dot(E[iMaxY], D1), -dot(E[iMinX], D2)};
        int32_t iCal = -1, kBest = 0;
        for (int32_t c = 0; c < 4; ++c)
            if (k[c] >= 1 && k[c] > kBest) {
                kBest = k[c];
                iCal = c;
            }
        if (iCal < 0)
            break;
        int32_t j = *pIdx[iCal];
        // Meeting an edge again means the calipers have gone round; this ends the loop.
        if (bUsed[j])
            break;
        const Point& e = E[j];
        // Turns the chosen edge back into the direction of the bottom side. For the right side, e
        // must become D2, and D1 = (e.y, -e.x) yields just that on the line after the switch.
        switch (iCal) {
        case 0: D1 = e; break;
        case 1: D1 = XY(e.y, -e.x); break;
        case 2: D1 = XY(-e.x, -e.y); break;
        default: D1 = XY(-e.y, e.x); break;
        }
        D2 = XY(-D1.y, D1.x);
        // Choosing the caliper by the largest dot product can turn the frame back past a
        // support that another caliper already left; the supports are re-seated on the true
        // extremes so that the rectangle always holds every point.
        auto seat = [&](int32_t& i, const Point& dir) {
            auto proj = [&](int32_t k) { return (int64_t)H[k].x * dir.x + (int64_t)H[k].y * dir.y; };
            while (m > 1 && proj((i + 1) % m) > proj(i))
                i = (i + 1) % m;
            while (m > 1 && proj((i + m - 1) % m) > proj(i))
                i = (i + m - 1) % m;
        };
        seat(iMaxX, D1);
        seat(iMinX, XY(-D1.x, -D1.y));
        seat(iMaxY, D2);
        seat(iMinY, XY(-D2.x, -D2.y));

        const Point &Lx = H[iMinX], &Ly = H[iMinY], &Ux = H[iMaxX], &Uy = H[iMaxY];
        // 200 is the axis length 100 times 2, as half the extent is stored.
        int32_t h1 = (int32_t)((((int64_t)Ux.x - Lx.x) * D1.x + ((int64_t)Ux.y - Lx.y) * D1.y) / 200);
        int32_t h2 = (int32_t)((((int64_t)Uy.x - Ly.x) * D2.x + ((int64_t)Uy.y - Ly.y) * D2.y) / 200);
        int64_t nArea = (int64_t)h1 * h2;
        if (nArea < best.nArea) {
            // off is the way along D2 from the left support to the centre: a support 30 above the
            // bottom with h2 = 50 needs 20 more.
            int32_t off = h2 - dot(XY(Lx.x - Ly.x, Lx.y - Ly.y), D2) / 100;
            best.ptCentre = XY(Lx.x + D1.x * h1 / 100 + D2.x * off / 100, Lx.y + D1.y * h1 / 100 + D2.y * off / 100);
            best.ptAxis1 = D1;
            best.ptAxis2 = D2;
            best.nHalf1 = h1;
            best.nHalf2 = h2;
            best.nArea = nArea;
        }
        bUsed[j] = true;
        *pIdx[iCal] = (j + 1) % m;
    }
    OrientedRectCorners(best, nMargin, out);
}

bool Capsule2D::Contains(const Point& P) const
{
    return DistSegmentToPoint2D2(A, B, P) <= (uint64_t)((int64_t)nRadius * nRadius);
}

// Returns 0 for no contact, 1 when the box is found to lie inside the capsule, and 2 for other
// contact. The box is grown by r and tested against the bare segment; its corners stay square, so
// a capsule passing slightly more than r from a corner can still count as contact.
int32_t CapsuleIntersectsBox2D(const Capsule2D& cap, const Box& box)
{
    int32_t r = cap.nRadius;
    Box G = box;
    G.Grow(r);
    const Point &A = cap.A, &B = cap.B;
    if (!G.Contains2D(A) && !G.Contains2D(B)) {
        if ((A.x < G.min.x && B.x < G.min.x) || (A.x >= G.max.x && B.x >= G.max.x) ||
            (A.y < G.min.y && B.y < G.min.y) || (A.y >= G.max.y && B.y >= G.max.y))
            return 0;
        const Point corners[4] = {XY(G.min.x, G.min.y), XY(G.max.x, G.min.y), XY(G.max.x, G.max.y),
                                  XY(G.min.x, G.max.y)};
        // The segment misses the grown box when all four corners lie on one side of its line. A
        // corner exactly on the line gives 0 and speaks for neither side.
        int32_t dx = B.x - A.x, dy = B.y - A.y;
        bool bAllPos = true, bAllNeg = true;
        for (const Point& c : corners) {
            int32_t s = WrapMul32(dx, c.y - A.y) - WrapMul32(dy, c.x - A.x);
            if (s < 0)
                bAllPos = false;
            if (s > 0)
                bAllNeg = false;
        }
        if (bAllPos || bAllNeg)
            return 0;
    }
    int64_t w = std::max(box.max.x - box.min.x, 0), h = std::max(box.max.y - box.min.y, 0);
    // Compares r with half the box diagonal: a 60 by 80 box gives 2500, so r = 49 answers 2 at
    // once.
    if ((int64_t)r * r < (w * w + h * h) / 4)
        return 2;
    // The capsule is convex, so holding the four corners means holding the whole box.
    const Point corners[4] = {box.min, box.max, XY(box.max.x, box.min.y), XY(box.min.x, box.max.y)};
    for (const Point& c : corners)
        if (!cap.Contains(c))
            return 2;
    return 1;
}

}  // namespace TAV
