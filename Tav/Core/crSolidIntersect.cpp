// Triangle/box overlap, point/triangle distance, segment distance and triangle/cylinder tests in integers.
#include "Tav/Core/crSolidIntersect.h"

#include <algorithm>
#include <utility>

#include "Tav/Core/crPoint.h"

namespace TAV {

namespace {

// Coordinates are widened to 64 bits because the box test multiplies them pairwise, which would
// overflow 32.
struct V3 {
    int64_t x, y, z;
};

// Widens before subtracting, since the difference of two 32-bit coordinates can need 33 bits.
V3 Rel(const Point& p, const Point& c)
{
    return {int64_t(p.x) - c.x, int64_t(p.y) - c.y, int64_t(p.z) - c.z};
}

V3 Sub(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

int64_t Abs(int64_t v)
{
    return v < 0 ? -v : v;
}

// One axis of the separating-axis test: two projections against the radius.
bool Separates(int64_t p0, int64_t p1, int64_t rad)
{
    // The comparisons are strict, so touching does not separate: against radius 10, projections 12
    // and 15 separate but 10 and 15 do not.
    return std::min(p0, p1) > rad || std::max(p0, p1) < -rad;
}

bool OutsideExtent(int64_t a, int64_t b, int64_t c, int64_t h)
{
    return std::min({a, b, c}) > h || std::max({a, b, c}) < -h;
}

// Parameter of a segment as numerator / denominator, clamped by the caller to 0..1.
using Quadratic = int64_t[6];  // a, b, c, d, e, f of a·s² + 2b·s·t + c·t² + 2d·s + 2e·t + f

// The quadratic at (sn / den, tn / den), exact in 128 bits and truncated toward zero once.
int64_t Evaluate(const Quadratic q, int64_t sn, int64_t tn, int64_t den)
{
    using I = __int128;
    // Everything but f is put over den², which must not be zero; f is whole and is added after the
    // division. With a = 100, d = -30 and s = 30/100 this gives -90000 / 10000 = -9 plus f.
    const I num = I(q[0]) * sn * sn + 2 * I(q[1]) * sn * tn + I(q[2]) * tn * tn +
                  2 * I(q[3]) * sn * den + 2 * I(q[4]) * tn * den;
    return int64_t(num / (I(den) * den)) + q[5];
}

}  // namespace

// Takes the range of n·(corner - vertex) over the box's corners, choosing the lower or upper face
// per axis by the sign of n; the plane meets the box when the range holds 0. For half sizes 10,
// normal (0, 0, 1) and vertex z = 12 the range is -22..-2, a miss. A zero normal gives 0..0 and
// passes.
bool PlaneIntersectsBox(const Point& half, const int64_t n[3], const Point& vertex)
{
    const int64_t h[3] = {half.x, half.y, half.z}, v[3] = {vertex.x, vertex.y, vertex.z};
    int64_t nMin = 0, nMax = 0;
    for (int q = 0; q < 3; ++q) {
        const int64_t lo = -h[q] - v[q], hi = h[q] - v[q];
        nMin += n[q] * (n[q] > 0 ? lo : hi);
        nMax += n[q] * (n[q] > 0 ? hi : lo);
    }
    return nMin <= 0 && nMax >= 0;
}

bool TriangleIntersectsBox(const Point& half, const Point& V0, const Point& centre, const Point& V1,
                           const Point& V2)
{
    // With the box centre as origin, the box projects on each axis as -radius..radius, which the
    // helpers rely on.
    const V3 v0 = Rel(V0, centre), v1 = Rel(V1, centre), v2 = Rel(V2, centre);
    const int64_t hx = half.x, hy = half.y, hz = half.z;
    const V3 aEdges[3] = {Sub(v1, v0), Sub(v2, v1), Sub(v0, v2)};
    // An edge's two ends project alike on its cross axes: one end and the opposite vertex do.
    const V3* apEnd[3] = {&v0, &v1, &v2};
    const V3* apOpposite[3] = {&v2, &v0, &v1};
    for (int i = 0; i < 3; ++i) {
        const V3& e = aEdges[i];
        const V3 &p = *apEnd[i], &o = *apOpposite[i];
        const int64_t fx = Abs(e.x), fy = Abs(e.y), fz = Abs(e.z);
        // The axis is the edge crossed with x; the next two tests use y and z. A zero-length edge
        // projects to 0 everywhere and so never separates.
        if (Separates(e.z * p.y - e.y * p.z, e.z * o.y - e.y * o.z, fz * hy + fy * hz))
            return false;
        if (Separates(-e.z * p.x + e.x * p.z, -e.z * o.x + e.x * o.z, fz * hx + fx * hz))
            return false;
        if (Separates(e.y * p.x - e.x * p.y, e.y * o.x - e.x * o.y, fy * hx + fx * hy))
            return false;
    }
    if (OutsideExtent(v0.x, v1.x, v2.x, hx) || OutsideExtent(v0.y, v1.y, v2.y, hy) ||
        OutsideExtent(v0.z, v1.z, v2.z, hz))
        return false;
    const V3 &e0 = aEdges[0], &e1 = aEdges[1];
    // The normal stays unnormalized, since the plane test looks only at signs.
    const int64_t n[3] = {e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z,
                          e0.x * e1.y - e0.y * e1.x};
    return PlaneIntersectsBox(half, n, {int32_t(v0.x), int32_t(v0.y), int32_t(v0.z)});
}

// Minimizes |V0 + s·e0 + t·e1 - P|² over s, t >= 0 and s + t <= 1. The signs of the unconstrained
// solution select the inside or the edges that can hold the nearest point. a, b and c must belong
// to this same triangle.
uint64_t DistPointTriangle2(const Point& P, const Point& V0, const Point& V1, const Point& V2,
                            int64_t a, int64_t b, int64_t c)
{
    const Point D = V0 - P, e0 = V1 - V0, e1 = V2 - V0;
    const int64_t d = Point::Dot(e0, D), e = Point::Dot(e1, D), f = int64_t(Point::Length2(D));
    const Quadratic q = {a, b, c, d, e, f};
    // det is 0 when the corners are collinear or coincide; the result is then the squared distance
    // to V0, and the divisions below are not reached.
    const int64_t det = Abs(a * c - b * b);
    if (det == 0)
        return uint64_t(f);
    // Both are scaled by det, so the regions are told apart without dividing. For V0 = (0,0,0), V1
    // = (10,0,0), V2 = (0,10,0) and P = (3,4,5), s = 3000 and t = 4000 with det = 10000, which is
    // inside.
    const int64_t s = b * e - c * d, t = b * d - a * e;
    // Minimum along one edge parameter: 0 below, 1 above, else num / den.
    auto edge = [&q](int64_t num, int64_t den, bool bOnS) -> int64_t {
        if (num <= 0)
            return q[5];
        // At parameter 1 the quadratic reduces to the squared distance to V1 (on s) or V2 (on t).
        if (num >= den)
            return bOnS ? q[0] + 2 * q[3] + q[5] : q[2] + 2 * q[4] + q[5];
        return bOnS ? Evaluate(q, num, 0, den) : Evaluate(q, 0, num, den);
    };
    // On the edge V1-V2: s = num / den, t = 1 - s.
    auto far = [&q](int64_t num, int64_t den) -> int64_t {
        // s = 0 is the corner V2 and s = 1 the corner V1.
        if (num <= 0)
            return q[2] + 2 * q[4] + q[5];
        if (num >= den)
            return q[0] + 2 * q[3] + q[5];
        return Evaluate(q, num, den - num, den);
    };
    int64_t r;
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0 && d < 0)
                r = edge(-d, a, true);  // region 4, nearest along e0
            else
                r = edge(-e, c, false);  // regions 3 and 4
        } else if (t < 0) {
            r = edge(-d, a, true);  // region 5
        } else {
            // Region 0, inside: the minimum of the quadratic in closed form.
            using I = __int128;
            // The triple products can exceed 64 bits. In the example above, d = -30, e = -40 and f
            // = 50 give 50 - 250000 / 10000 = 25, the square of the height 5.
            r = f - int64_t((I(c) * d * d - 2 * I(b) * d * e + I(a) * e * e) / det);
        }
    } else if (s < 0) {
        // t1 > t0 means the distance falls on leaving V2 towards V1, so the far edge holds the
        // minimum; otherwise the edge V0-V2 does.
        const int64_t t0 = b + d, t1 = c + e;  // region 2
        r = t1 > t0 ? far(t1 - t0, a - 2 * b + c) : edge(-e, c, false);
    } else if (t < 0) {
        // The mirror case around V1. The step gives t, so s is passed as den minus it.
        const int64_t t0 = b + e, t1 = a + d;  // region 6
        r = t1 > t0 ? far(a - 2 * b + c - (t1 - t0), a - 2 * b + c) : edge(-d, a, true);
    } else {
        r = far(c + e - b - d, a - 2 * b + c);  // region 1
    }
    // A negative value cast to unsigned would become a huge distance.
    return r < 0 ? 0 : uint64_t(r);
}

// The three products depend on the triangle alone, so a caller testing many points can compute
// them once and use the other function.
uint64_t DistPointTriangle2Calc(const Point& V0, const Point& P, const Point& V1, const Point& V2)
{
    const Point e0 = V1 - V0, e1 = V2 - V0;
    return DistPointTriangle2(P, V0, V1, V2, int64_t(Point::Length2(e0)), Point::Dot(e1, e0),
                              int64_t(Point::Length2(e1)));
}

uint32_t DistSegmentToPoint(const Point& P0, const Point& A0, const Point& B0)
{
    // One missing z removes it from all three points, so flat and spatial points are never mixed.
    const bool b2D = !P0.HasZ() || !A0.HasZ() || !B0.HasZ();
    auto flat = [b2D](const Point& p) { return b2D ? Point{p.x, p.y, nInvalidZ} : p; };
    const Point P = flat(P0), A = flat(A0), B = flat(B0);
    const Point d = B - A, v = P - A;
    const int64_t t = Point::Dot(v, d);
    // Also catches A == B, where t is 0, before the division by L.
    if (t <= 0)
        return Point::Dist(P, A);
    const int64_t L = int64_t(Point::Length2(d));
    if (t >= L)
        return Point::Dist(P, B);
    // Multiplies in 64 bits before dividing, to keep the fraction: A = (0,0), B = (10,0), P =
    // (3,4) give t = 30, L = 100 and x = 10·30 / 100 = 3. The foot is truncated to whole units.
    const Point F{int32_t(A.x + d.x * t / L), int32_t(A.y + d.y * t / L),
                  b2D ? nInvalidZ : int32_t(A.z + d.z * t / L)};
    return Sqrt64(Point::Dist2(F, P));
}

int32_t GetCylinderAxes(const Point& A, const Point& B, Point& V, Point& U, Point& W)
{
    const Point D = B - A;
    const int32_t nLen = int32_t(Point::Length(D));
    if (nLen == 0)
        return 0;
    // A vertical axis has no horizontal part from which to build U, so the frame is fixed.
    if (D.x == 0 && D.y == 0) {
        W = {0, 0, 32768};
        U = {32768, 0, 0};
        V = {0, 32768, 0};
        return nLen;
    }
    W = Point::ScaleMulDiv(D, 32768, nLen);
    if (W.z == 0) {
        U = {0, 0, 32768};
    } else {
        // Turning W's horizontal part by 90 degrees gives a horizontal vector perpendicular to W;
        // it is shorter than W and must be rescaled.
        U = {-W.y, W.x, 0};
        U.SetLen(32768);
    }
    using P = Point;
    // V is W × U; the division takes the product of two 32768-scaled axes back to one scale.
    const int32_t nZ = P::WrapSub(P::WrapMul(W.x, U.y), P::WrapMul(W.y, U.x)) / 32768;
    if (!W.HasZ() || !U.HasZ())
        V = {0, 0, nZ};
    else
        V = {P::WrapSub(P::WrapMul(W.y, U.z), P::WrapMul(W.z, U.y)) / 32768,
             P::WrapSub(P::WrapMul(W.z, U.x), P::WrapMul(W.x, U.z)) / 32768, nZ};
    return nLen;
}

namespace {

// Keeps the part of a polygon with height (z) on the kept side of a level; a vertex exactly on
// the level is kept once and makes no crossing.
int ClipAtLevel(const Point* pIn, int n, Point* pOut, int32_t nLevel, bool bKeepAbove)
{
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Point& A = pIn[i];
        const Point& B = pIn[(i + 1) % n];
        const int64_t dA = bKeepAbove ? int64_t(A.z) - nLevel : int64_t(nLevel) - A.z;
        const int64_t dB = bKeepAbove ? int64_t(B.z) - nLevel : int64_t(nLevel) - B.z;
        if (dA >= 0)
            pOut[m++] = A;
        // Strictly opposite signs also guarantee that B.z - A.z is not 0.
        if ((dA > 0 && dB < 0) || (dA < 0 && dB > 0)) {
            Point P = A + (B - A) * (nLevel - A.z) / (B.z - A.z);
            // Pins the crossing to the exact level, whatever the interpolation rounded to.
            P.z = nLevel;
            pOut[m++] = P;
        }
    }
    return m;
}

}  // namespace

// Moves the triangle into the cylinder's frame, cuts it to heights 0..H, and then compares the
// flattened remainder with a circle of radius R about the origin.
bool IntersectTriangleCylinder(const Point& V0, const Point& U, const Point& V1, const Point& V2,
                               const Point& base, int32_t H, const Point& V, const Point& W,
                               int32_t R)
{
    auto toFrame = [&](const Point& p) {
        const Point r = p - base;
        return Point{int32_t((Point::Dot(r, U) + 16384) / 32768),
                     int32_t((Point::Dot(r, V) + 16384) / 32768),
                     int32_t((Point::Dot(r, W) + 16384) / 32768)};
    };
    Point aTri[3] = {toFrame(V0), toFrame(V1), toFrame(V2)};
    // Puts the lowest corner first and the highest last for the early exit. This may reverse the
    // winding, which the origin test accepts.
    std::sort(aTri, aTri + 3, [](const Point& a, const Point& b) { return a.z < b.z; });
    if (aTri[2].z < 0 || aTri[0].z > H)
        return false;
    // A triangle cut by two parallel planes keeps at most five corners.
    Point aMid[6], aPoly[8];
    const int nMid = ClipAtLevel(aTri, 3, aMid, 0, true);
    int n = ClipAtLevel(aMid, nMid, aPoly, H, false);
    // With heights dropped, corners lying one above another become equal and are merged below.
    for (int i = 0; i < n; ++i)
        aPoly[i].z = nInvalidZ;
    // Drop repeated corners where a crossing landed on a vertex.
    n = int(std::unique(aPoly, aPoly + n) - aPoly);
    if (n > 1 && aPoly[0] == aPoly[n - 1])
        --n;
    const uint64_t R2 = uint64_t(int64_t(R) * R);
    // Must precede the origin test, which returns true for an empty polygon.
    if (n == 0)
        return false;
    if (n == 1)
        return Point::Length2D2(aPoly[0]) <= R2;
    if (n == 2)
        return DistOriginToSegment2D2(aPoly[0], aPoly[1]) <= R2;
    // Catches a circle wholly inside the polygon, where no edge comes within R.
    if (OriginInPoly2D(aPoly, n))
        return true;
    for (int i = 0; i < n; ++i)
        if (DistOriginToSegment2D2(aPoly[(i + n - 1) % n], aPoly[i]) <= R2)
            return true;
    return false;
}

// Counts the edges that have the origin on their left or on their line; all or none means inside.
// This holds for convex polygons, as a clipped triangle is. In a clockwise polygon an edge through
// the origin breaks the count, but the caller's edge distances then find 0.
bool OriginInPoly2D(const Point* pPoints, int n)
{
    if (n == 0)
        return true;
    int nLeft = 0;
    for (int i = 0; i < n; ++i) {
        const Point& prev = pPoints[(i + n - 1) % n];
        const Point& cur = pPoints[i];
        using P = Point;
        if (P::WrapMul(cur.y, prev.x) >= P::WrapMul(cur.x, prev.y))
            ++nLeft;
    }
    return nLeft == 0 || nLeft == n;
}

uint64_t DistOriginToSegment2D2(const Point& A0, const Point& B0)
{
    const Point A{A0.x, A0.y, nInvalidZ}, B{B0.x, B0.y, nInvalidZ};
    const Point d = B - A;
    const int64_t t = -Point::Dot(A, d);
    const int64_t dd = int64_t(Point::Length2D2(d));
    // A zero-length segment gives t = 0 and leaves here, before the division by dd.
    if (t <= 0)
        return Point::Length2D2(A);
    if (t >= dd)
        return Point::Length2D2(B);
    // For A = (-10,3) and B = (10,3), t = 200 and dd = 400 put the foot at (0,3), so the result is
    // 9.
    const Point F{int32_t(A.x + d.x * t / dd), int32_t(A.y + d.y * t / dd), nInvalidZ};
    return Point::Length2D2(F);
}

}  // namespace TAV
