// Integer cubic Bezier (BS3) splines: coefficients, evaluation, lengths, split, curvature tests.
#include "Tav/Core/crBS3.h"

#include "Tav/Core/crSplineBuild.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>

namespace TAV {

namespace {

using W = Point;  // for the wrapping helpers

// t·v / 4096: a 32-bit wrapping product, or a 64-bit one taken back to 32 bits after the division.
template <bool b64>
int32_t MulT(int32_t v, int32_t t)
{
    // The 32-bit form holds while |v| <= 524287 at t = 4096, since 524287 * 4096 is just under
    // 2^31. Both divisions truncate towards zero.
    if constexpr (b64)
        return (int32_t)((int64_t)v * t / 4096);
    else
        return W::WrapMul(v, t) / 4096;
}

// Horner form of the cubic in one coordinate: c0 + t·(c1 + t·(c2 + t·c3/4096)/4096)/4096.
template <bool b64>
int32_t PosCoord(int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t t)
{
    // At t = 4096 every factor is 1 and the result is exactly c0 + c1 + c2 + c3, the last control
    // point.
    int32_t v = W::WrapAdd(MulT<b64>(c3, t), c2);
    v = W::WrapAdd(MulT<b64>(v, t), c1);
    return W::WrapAdd(MulT<b64>(v, t), c0);
}

// c1 + t·(t·c3·3/4096 + 2·c2)/4096, the product t·c3·3 formed before the division.
template <bool b64>
int32_t DirCoord(int32_t c1, int32_t c2, int32_t c3, int32_t t)
{
    // At t = 0 this is c1 = 3 * (P1 - P0), at t = 4096 it is 3 * (P3 - P2). The factor 3 is
    // applied with 32-bit wrapping in the 64-bit form too.
    int32_t v = W::WrapAdd(MulT<b64>(W::WrapMul(c3, 3), t), W::WrapMul(c2, 2));
    return W::WrapAdd(MulT<b64>(v, t), c1);
}

// Coefficients from control points in one coordinate; A = C1, B - A = C2, K = C3.
struct Coef {
    int32_t c0, c1, c2, c3;
};

Coef CoefOf(int32_t p0, int32_t p1, int32_t p2, int32_t p3)
{
    // Control values 0, 0, 100, 100 give A = 0, B = 300, K = -200 and so the coefficients 0, 0,
    // 300, -200. At t = 2048 PosCoord then yields 50, the middle.
    int32_t A = W::WrapMul(W::WrapSub(p1, p0), 3);
    int32_t B = W::WrapMul(W::WrapSub(p2, p1), 3);
    int32_t K = W::WrapSub(W::WrapSub(p3, p0), B);
    return {p0, A, W::WrapSub(B, A), K};
}

template <bool b64>
Point PosOf(const BS3Spline& s, int32_t t, bool bZ)
{
    Coef x = CoefOf(s.P0.x, s.P1.x, s.P2.x, s.P3.x), y = CoefOf(s.P0.y, s.P1.y, s.P2.y, s.P3.y);
    Point r(PosCoord<b64>(x.c0, x.c1, x.c2, x.c3, t), PosCoord<b64>(y.c0, y.c1, y.c2, y.c3, t));
    // The z of the control points is used untested here, whereas BS3_GetParams first asks all four
    // with HasZ.
    if (bZ) {
        Coef z = CoefOf(s.P0.z, s.P1.z, s.P2.z, s.P3.z);
        r.z = PosCoord<b64>(z.c0, z.c1, z.c2, z.c3, t);
    }
    return r;
}

template <bool b64>
Point DirOf(const BS3Spline& s, int32_t t, bool bZ)
{
    Coef x = CoefOf(s.P0.x, s.P1.x, s.P2.x, s.P3.x), y = CoefOf(s.P0.y, s.P1.y, s.P2.y, s.P3.y);
    Point r(DirCoord<b64>(x.c1, x.c2, x.c3, t), DirCoord<b64>(y.c1, y.c2, y.c3, t));
    if (bZ) {
        Coef z = CoefOf(s.P0.z, s.P1.z, s.P2.z, s.P3.z);
        r.z = DirCoord<b64>(z.c1, z.c2, z.c3, t);
    }
    return r;
}

bool IsSameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

template <bool b2D>
int32_t LengthOf(const BS3Params& p, int32_t n)
{
    // n counts sample points, not chords: 20 points make 19 chords. Fewer than 2 would also divide
    // by n - 1 = 0 below.
    if (n < 2)
        return 0;
    Point prev = p.C0;
    uint32_t nSum = 0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t t = 4096 * i / (n - 1);
        Point cur = b2D ? BS3_EvalParams2D(p, t) : BS3_EvalParams(p, t);
        nSum += b2D ? Point::Dist2D(cur, prev) : Point::Dist(cur, prev);
        prev = cur;
    }
    return (int32_t)nSum;
}

template <bool b2D>
bool IsShorterOf(const BS3Spline& s, int32_t& nLength, int32_t n)
{
    // nLength is the limit on entry and receives the measured length only when the result is true;
    // on false it is unchanged. A length equal to the limit passes.
    if (nLength < 0)
        return false;
    // No curve is shorter than the straight line between its ends, so a chord over the limit
    // settles the answer without sampling. Comparing squares saves the root.
    uint64_t nChord2 = b2D ? Point::Dist2D2(s.P0, s.P3) : Point::Dist2(s.P0, s.P3);
    if (nChord2 > (uint64_t)((int64_t)nLength * nLength))
        return false;
    BS3Params p = BS3_GetParams(s);
    int64_t nSum = 0;
    Point prev = p.C0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t t = 4096 * i / (n - 1);
        Point cur = b2D ? BS3_EvalParams2D(p, t) : BS3_EvalParams(p, t);
        nSum += b2D ? Point::Dist2D(cur, prev) : Point::Dist(cur, prev);
        if (nSum > nLength)
            return false;
        prev = cur;
    }
    nLength = (int32_t)nSum;
    return true;
}

// (t·b + (4096 - t)·a) / 4096
int32_t Lerp(int32_t a, int32_t b, int32_t t)
{
    // One division after the sum loses at most one fraction. For a = 100, b = 200, t = 1024 this
    // is (204800 + 307200) / 4096 = 125.
    return W::WrapAdd(W::WrapMul(t, b), W::WrapMul(4096 - t, a)) / 4096;
}

Point LerpPoint(const Point& a, const Point& b, int32_t t, bool bZ)
{
    Point r(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t));
    // If either point lacks z, the result has none, and that carries on through the later steps of
    // SplitOf.
    if (bZ && a.HasZ() && b.HasZ())
        r.z = Lerp(a.z, b.z, t);
    return r;
}

bool SplitOf(int32_t t, const BS3Spline& s, BS3Spline* pFirst, BS3Spline* pSecond, bool bZ)
{
    // De Casteljau's construction: three points on the control polygon's sides, two between those,
    // and S between these two. S is the point of the curve at t and joins the halves.
    Point L1 = LerpPoint(s.P0, s.P1, t, bZ), M = LerpPoint(s.P1, s.P2, t, bZ);
    Point R2 = LerpPoint(s.P2, s.P3, t, bZ);
    Point L2 = LerpPoint(L1, M, t, bZ), R1 = LerpPoint(M, R2, t, bZ);
    Point S = LerpPoint(L2, R1, t, bZ);
    // Both halves are complete before either is stored, so an output may be the input spline
    // itself. They are stored even when the result is false.
    BS3Spline first = {s.P0, L1, L2, S}, second = {S, R1, R2, s.P3};
    if (pFirst)
        *pFirst = first;
    if (pSecond)
        *pSecond = second;
    return BS3_IsValid(first) && BS3_IsValid(second);
}

// The turn between the chords w1 and w2 in arc-minutes: a 2-D dot product over the lengths of
// w1 and w2 (3-D when their z is valid).
int32_t TurnAngle(const Point& w1, const Point& w2)
{
    uint64_t l1 = Point::Length2(w1), l2 = Point::Length2(w2);
    if (l1 == 0 || l2 == 0)
        return 0;
    int32_t nDot = W::WrapAdd(W::WrapMul(w2.x, w1.x), W::WrapMul(w2.y, w1.y));
    // The root of the product is |w1| * |w2|, so the quotient is the cosine scaled by 4096. For
    // (10, 0) and (0, 10) the dot product is 0 and the turn is 90 degrees, 5400 arc-minutes.
    int32_t R = (int32_t)Sqrt64(l1 * l2);
    return std::abs(Acos(MulDiv(4096, nDot, R)));
}

// The step d of the curvature walks: about nStep4096 / 4096 world units on a spline of length L.
int32_t CurvatureStep(int64_t nStep4096, int32_t L)
{
    // L must not be 0; both callers return before that. With 400 * 4096 and L = 4000 the step is
    // 409. With L = 500 it is 3276 at first, and the cap below brings it down to 200.
    int32_t d = (int32_t)std::clamp<int64_t>(nStep4096 / L, 1, 4096);
    if (5 * d / 2 > L)
        d = 2 * L / 5;
    // Very short splines would give a step of 0 and the walk would never advance.
    return std::max(d, 1);
}

int64_t Cross2D(const Point& a, const Point& b)
{
    return (int64_t)a.x * b.y - (int64_t)a.y * b.x;
}

int64_t Dot2D(const Point& a, const Point& b)
{
    return (int64_t)a.x * b.x + (int64_t)a.y * b.y;
}

// 314² / sin² of the angle between the arm and the chord, compared with the tolerance's
// threshold; the products are widened so that long splines do not overflow.
__int128 StraightRatio(int64_t nArm2, int64_t nChord2, int64_t X)
{
    // X must not be 0; its sign cancels in the product. An arm (100, 1) on a chord (1000, 0) has X
    // = 1000 and gives 3140 * 314000 = 985960000. That reaches the threshold for a = 35
    // (952163265) but not for a = 34 (1008996539).
    __int128 f1 = (__int128)nArm2 * 314 / X, f2 = (__int128)nChord2 * 314 / X;
    return f1 * f2;
}

}  // namespace

bool BS3_IsValid(const BS3Spline& s)
{
    // The direction at each end is three times the difference of these pairs, so a coinciding pair
    // leaves that end without a direction.
    return !(s.P0 == s.P1) && !(s.P2 == s.P3);
}

BS3Params BS3_GetParams(const BS3Spline& s)
{
    BS3Params p;
    Coef x = CoefOf(s.P0.x, s.P1.x, s.P2.x, s.P3.x), y = CoefOf(s.P0.y, s.P1.y, s.P2.y, s.P3.y);
    p.C0 = Point(x.c0, y.c0);
    // C1 to C3 get z = 0 while C0 keeps the z of the two-coordinate constructor. C0 alone
    // therefore tells BS3_EvalParams whether the set is 3-D, and one control point without z makes
    // the whole set 2-D.
    p.C1 = Point(x.c1, y.c1, 0);
    p.C2 = Point(x.c2, y.c2, 0);
    p.C3 = Point(x.c3, y.c3, 0);
    if (s.P0.HasZ() && s.P1.HasZ() && s.P2.HasZ() && s.P3.HasZ()) {
        Coef z = CoefOf(s.P0.z, s.P1.z, s.P2.z, s.P3.z);
        p.C0.z = z.c0;
        p.C1.z = z.c1;
        p.C2.z = z.c2;
        p.C3.z = z.c3;
    }
    return p;
}

bool BS3_IsSpline3D(const BS3Spline& s)
{
    return s.P0.HasZ() && s.P1.HasZ() && s.P2.HasZ() && s.P3.HasZ();
}

bool BS3_IsSplineOverflow(const BS3Spline& s)
{
    // Formed in 64 bits: a 32-bit coefficient of a far-off spline could wrap back into range.
    // Coefficient k is made of the control points 0..k.
    auto over = [](const int64_t (&p)[4], int nValid) {
        // Points in range can still give coefficients out of range: 0, 200000, 0, 0 has c1 =
        // 600000, above the limit of 524287.
        const int64_t c[4] = {p[0], 3 * (p[1] - p[0]), 3 * (p[2] - 2 * p[1] + p[0]), p[3] - 3 * p[2] + 3 * p[1] - p[0]};
        for (int k = 0; k < nValid; ++k)
            if (c[k] > 0x7FFFF || c[k] < -0x7FFFF)
                return true;
        return false;
    };
    const int64_t x[4] = {s.P0.x, s.P1.x, s.P2.x, s.P3.x};
    const int64_t y[4] = {s.P0.y, s.P1.y, s.P2.y, s.P3.y};
    if (over(x, 4) || over(y, 4))
        return true;
    const Point* pts[4] = {&s.P0, &s.P1, &s.P2, &s.P3};
    int nValidZ = 0;
    // Counting stops at the first point without z. With z on P0 and P1 only, just the first two z
    // coefficients are tested.
    while (nValidZ < 4 && pts[nValidZ]->HasZ())
        ++nValidZ;
    const int64_t z[4] = {s.P0.z, s.P1.z, s.P2.z, s.P3.z};
    return over(z, nValidZ);
}

Point BS3_EvalParams2D(const BS3Params& p, int32_t t)
{
    return Point(PosCoord<false>(p.C0.x, p.C1.x, p.C2.x, p.C3.x, t),
                 PosCoord<false>(p.C0.y, p.C1.y, p.C2.y, p.C3.y, t));
}

Point BS3_EvalParams(const BS3Params& p, int32_t t)
{
    Point r = BS3_EvalParams2D(p, t);
    if (p.C0.HasZ())
        r.z = PosCoord<false>(p.C0.z, p.C1.z, p.C2.z, p.C3.z, t);
    return r;
}

Point BS3_GetPos2D(const BS3Spline& s, int32_t t) { return PosOf<false>(s, t, false); }
Point BS3_GetPos(const BS3Spline& s, int32_t t) { return PosOf<false>(s, t, true); }
// The 64 forms widen only the products with t; coefficients and sums stay 32-bit. Where no product
// wraps, they return the same values as the plain forms.
Point BS3_GetPos2D64(const BS3Spline& s, int32_t t) { return PosOf<true>(s, t, false); }
Point BS3_GetPos64(const BS3Spline& s, int32_t t) { return PosOf<true>(s, t, true); }
Point BS3_GetDir2D(const BS3Spline& s, int32_t t) { return DirOf<false>(s, t, false); }
Point BS3_GetDir(const BS3Spline& s, int32_t t) { return DirOf<false>(s, t, true); }
Point BS3_GetDir2D64(const BS3Spline& s, int32_t t) { return DirOf<true>(s, t, false); }
Point BS3_GetDir64(const BS3Spline& s, int32_t t) { return DirOf<true>(s, t, true); }

void BS3_GetPosDir2D(const BS3Spline& s, int32_t t, Point& pos, Point& dir)
{
    pos = PosOf<false>(s, t, false);
    dir = DirOf<false>(s, t, false);
}

void BS3_GetPosDir(const BS3Spline& s, int32_t t, Point& pos, Point& dir)
{
    pos = PosOf<false>(s, t, true);
    dir = DirOf<false>(s, t, true);
}

void BS3_GetPosDir2D64(const BS3Spline& s, int32_t t, Point& pos, Point& dir)
{
    pos = PosOf<true>(s, t, false);
    dir = DirOf<true>(s, t, false);
}

void BS3_GetPosDir64(const BS3Spline& s, int32_t t, Point& pos, Point& dir)
{
    pos = PosOf<true>(s, t, true);
    dir = DirOf<true>(s, t, true);
}

void BS3_EvalDerivs2D(const BS3Params& p, int32_t t, Point& pos, Point& d1, Point& d2)
{
    pos = BS3_EvalParams2D(p, t);
    d1 = Point(DirCoord<false>(p.C1.x, p.C2.x, p.C3.x, t), DirCoord<false>(p.C1.y, p.C2.y, p.C3.y, t));
    // The second derivative 2 * c2 + 6 * c3 * t, on the same scale as d1, with t running over 0 to
    // 4096.
    d2 = Point(W::WrapAdd(MulT<false>(W::WrapMul(p.C3.x, 6), t), W::WrapMul(p.C2.x, 2)),
               W::WrapAdd(MulT<false>(W::WrapMul(p.C3.y, 6), t), W::WrapMul(p.C2.y, 2)));
}

int32_t BS3_GetLength(const BS3Spline& s, int32_t n) { return LengthOf<false>(BS3_GetParams(s), n); }
int32_t BS3_GetLength(const BS3Params& p, int32_t n) { return LengthOf<false>(p, n); }
int32_t BS3_GetLength2D(const BS3Spline& s, int32_t n) { return LengthOf<true>(BS3_GetParams(s), n); }
int32_t BS3_GetLength2D(const BS3Params& p, int32_t n) { return LengthOf<true>(p, n); }

bool BS3_IsShorter(const BS3Spline& s, int32_t& nLength, int32_t n)
{
    return IsShorterOf<false>(s, nLength, n);
}

bool BS3_IsShorter2D(const BS3Spline& s, int32_t& nLength, int32_t n)
{
    return IsShorterOf<true>(s, nLength, n);
}

int32_t BS3_GetLengthEst(const BS3Spline& s, int32_t* pChord, int32_t* pPolygon)
{
    // The curve is at least as long as its chord and at most as long as its control polygon, so
    // the mean lies between both bounds. A chord of 40 and a polygon of 100 give 70.
    int32_t nChord = (int32_t)Point::Dist(s.P0, s.P3);
    int32_t nPoly = (int32_t)(Point::Dist(s.P0, s.P1) + Point::Dist(s.P1, s.P2) + Point::Dist(s.P2, s.P3));
    if (pChord)
        *pChord = nChord;
    if (pPolygon)
        *pPolygon = nPoly;
    return (nChord + nPoly) / 2;
}

int32_t BS3_GetCoefForLength2D(const BS3Spline& s, int32_t a, bool bFromStart)
{
    if (a <= 0 || IsSameXY(s.P0, s.P3))
        return 0;
    BS3Params p = BS3_GetParams(s);
    // Walks 39 chords from the chosen end and returns the parameter where the distance a is
    // reached. Going backwards h falls, so h - tPrev is negative and the same interpolation serves
    // both directions.
    int32_t tPrev = bFromStart ? 0 : 4096;
    Point qPrev = BS3_EvalParams2D(p, tPrev);
    int32_t nAcc = 0, h = tPrev;
    for (int32_t k = 1; k <= 39; ++k) {
        h = 4096 * k / 39;
        if (!bFromStart)
            h = 4096 - h;
        Point q = BS3_EvalParams2D(p, h);
        int32_t nChord = (int32_t)Point::Length2D(q - qPrev);
        // nAcc <= a holds at the start of each pass, so nChord is above 0 whenever the division
        // runs. With a = 150, nAcc = 100, nChord = 100, tPrev = 105 and h = 210 the result is 157.
        if (a < nAcc + nChord)
            return tPrev + (a - nAcc) * (h - tPrev) / nChord;
        nAcc += nChord;
        tPrev = h;
        qPrev = q;
    }
    // Reached when a is not less than the sampled length; h then stands at the far end, 4096 or 0.
    return std::clamp(h, 0, 4096);
}

bool BS3_Split2D(int32_t t, const BS3Spline& s, BS3Spline* pFirst, BS3Spline* pSecond)
{
    return SplitOf(t, s, pFirst, pSecond, false);
}

bool BS3_Split(int32_t t, const BS3Spline& s, BS3Spline* pFirst, BS3Spline* pSecond)
{
    return SplitOf(t, s, pFirst, pSecond, true);
}

Point BS3_GetMaxCurvature2D(const BS3Spline& s, int32_t nStep)
{
    if (BS3_IsSplineLinear2D(s, 0))
        return Point(0, 0, 0);
    BS3Params p = BS3_GetParams(s);
    int32_t L = BS3_GetLength2D(p, 20);
    if (L == 0)
        return Point(0, 0, 0);
    int32_t d = CurvatureStep((int64_t)W::WrapMul(nStep, 4096), L);
    // Two chains of samples run half a step apart: Q0, Q2, Q4 at 0, d, 2d and Q1, Q3, Q5 at d/2,
    // 3d/2, 5d/2. A bend in the middle of one chain's chord thus lies near a joint of the other.
    Point Q0 = BS3_EvalParams2D(p, 0), Q2 = BS3_EvalParams2D(p, d);
    Point Q1 = BS3_EvalParams2D(p, d / 2), Q3 = BS3_EvalParams2D(p, 3 * d / 2);
    // e is the parameter of Q5, and e + g that of Q4. For d = 400, e = 1000 and g = -200, so Q4
    // starts at 800 = 2d. An odd d works too, because g takes up the rounding of e.
    int32_t e = 5 * d / 2, g = 2 * d - e, m = 0;
    while (e <= 4096) {
        Point Q4 = BS3_EvalParams2D(p, e + g), Q5 = BS3_EvalParams2D(p, e);
        m = std::max({m, TurnAngle(Q0 - Q2, Q2 - Q4), TurnAngle(Q1 - Q3, Q3 - Q5)});
        Q0 = Q2;
        Q2 = Q4;
        Q1 = Q3;
        Q3 = Q5;
        e += d;
    }
    return Point(m, m, 0);
}

Point BS3_GetMaxCurvature(const BS3Spline& s)
{
    BS3Params p = BS3_GetParams(s);
    int32_t L = BS3_GetLength(p, 20);
    if (L == 0)
        return Point(0, 0, 0);
    // 1638400 is 400 * 4096, a step of about 400 world units. There is no early exit for straight
    // splines here, as their slope still counts.
    int32_t d = CurvatureStep(1638400, L);
    Point Q0 = BS3_EvalParams(p, 0), Q2 = BS3_EvalParams(p, d);
    Point Q1 = BS3_EvalParams(p, d / 2), Q3 = BS3_EvalParams(p, 3 * d / 2);
    int32_t e = 5 * d / 2, g = 2 * d - e, m = 0, nSlope = 0;
    while (e <= 4096) {
        Point Q4 = BS3_EvalParams(p, e + g), Q5 = BS3_EvalParams(p, e);
        m = std::max({m, TurnAngle(Q0 - Q2, Q2 - Q4), TurnAngle(Q1 - Q3, Q3 - Q5)});
        Point w = Q5 - Q4;
        // A vertical chord has no flat length and would make R zero, so it adds nothing to the
        // slope.
        if (w.x != 0 || w.y != 0) {
            int32_t nFlat2 = W::WrapAdd(W::WrapMul(w.x, w.x), W::WrapMul(w.y, w.y));
            uint64_t R = Sqrt64(Point::Length2(w) * Point::Length2(Point(w.x, w.y, 0)));
            // The flat length squared over flat length times full length is the cosine of the
            // slope. For w = (30, 40, 50) that is 2500 / 3535, about 0.707, or 45 degrees.
            nSlope = std::max(nSlope, Acos(MulDiv(4096, nFlat2, (int32_t)R)));
        }
        Q0 = Q2;
        Q2 = Q4;
        Q1 = Q3;
        Q3 = Q5;
        e += d;
    }
    return Point(m, m, nSlope);
}

bool BS3_IsSplineLinear2D(const BS3Spline& s, int32_t a)
{
    Point c = s.P3 - s.P0, e1 = s.P1 - s.P0;
    // Compares the arm at each end with the chord P0 to P3; both must lie within the tolerance a.
    // A closed spline or an arm of no length has no angle to test and is not linear.
    int64_t c2 = Dot2D(c, c), e12 = Dot2D(e1, e1);
    if (c2 == 0 || e12 == 0)
        return false;
    // The square of 10800·100 over a²: a sine up to a·3.14/10800 passes.
    int64_t T = a == 0 ? 0 : 1166400000000LL / ((int64_t)a * a);
    int64_t X = Cross2D(c, e1);
    if (X != 0) {
        // Testing a == 0 first matters: T is 0 then, and the ratio test alone would accept every
        // angle.
        if (a == 0 || StraightRatio(e12, c2, X) < T)
            return false;
    }
    Point e2 = s.P3 - s.P2;
    int64_t e22 = Dot2D(e2, e2);
    if (e22 == 0)
        return false;
    X = Cross2D(c, e2);
    if (X == 0)
        return true;
    if (a == 0)
        return false;
    return StraightRatio(e22, c2, X) >= T;
}

bool BS3_IsTooSharpAt(const Point& C3, const Point& C1, const Point& C2, int32_t t, int32_t r)
{
    int64_t x1 = t * ((int64_t)t * C3.x * 3 / 4096 + 2 * (int64_t)C2.x) / 4096 + C1.x;
    int64_t y1 = t * ((int64_t)t * C3.y * 3 / 4096 + 2 * (int64_t)C2.y) / 4096 + C1.y;
    int64_t x2 = 2 * (int64_t)C2.x + (int64_t)t * C3.x * 6 / 4096;
    int64_t y2 = 2 * (int64_t)C2.y + (int64_t)t * C3.y * 6 / 4096;
    // The radius of curvature is |v|^3 / |X|, with v the first derivative and X the cross product
    // of both derivatives.
    int64_t X = y2 * x1 - x2 * y1;
    uint64_t S = (uint64_t)(x1 * x1 + y1 * y1);
    uint64_t nLen = Sqrt64(S);
    uint64_t nAbsX = (uint64_t)(X < 0 ? -X : X);
    // Multiplied out, so X = 0 needs no special case and counts as not sharp. With v = (100, 0)
    // and a second derivative of (0, 50), X = 5000 and the radius is 200: r = 200 passes, r = 201
    // is too sharp. r must not be negative, because the cast would make it huge.
    return nAbsX * (uint64_t)r > nLen * S;
}

bool BS3_IsTooSharp2D(const BS3Spline& s, int32_t r, int32_t n)
{
    if (r <= 0 || s.P0 == s.P1 || s.P2 == s.P3 || BS3_IsSplineLinear2D(s, 0))
        return false;
    // At least two samples keep n - 1 above 0. The ends are included: n = 5 tests t = 0, 1024,
    // 2048, 3072 and 4096, and nothing between them.
    n = std::max(n, 2);
    BS3Params p = BS3_GetParams(s);
    for (int32_t i = 0; i < n; ++i)
        if (BS3_IsTooSharpAt(p.C3, p.C1, p.C2, 4096 * i / (n - 1), r))
            return true;
    return false;
}

bool BS3_IntersectPoly2D(const BS3Spline& s, const Point* pPoly, int32_t n, int32_t b, int32_t c)
{
    if (n <= 2 || b == 0)
        return false;
    if (IsPointInPoly2D(n, s.P0, pPoly) || IsPointInPoly2D(n, s.P3, pPoly))
        return true;
    Box boxSpline;
    // A Bezier curve stays inside the hull of its control points, so their box encloses the curve
    // and a box distance above |b| rules out a hit.
    for (const Point* pP : {&s.P0, &s.P1, &s.P2, &s.P3})
        boxSpline.AddPoint(Point(pP->x, pP->y));
    if (Box::Dist2D(Poly2DBoundingBox(pPoly, n), boxSpline) > (uint32_t)std::abs(b))
        return false;
    BS3Params p = BS3_GetParams(s);
    uint64_t b2 = (uint64_t)((int64_t)b * b);
    // Starting from the last vertex makes the first edge the one that closes the polygon.
    const Point* pPrev = &pPoly[n - 1];
    for (int32_t i = 0; i < n; ++i) {
        BS3Segment seg = {*pPrev, pPoly[i] - *pPrev};
        // The distance is compared with b squared, so the sign of b does not matter. A curve
        // wholly inside the polygon may be far from every edge, which is why the ends were tested
        // first.
        if (BS3_GetSplineToLineDist2D(seg, p, nullptr, nullptr, c, 0, BS3RANGE, nullptr) <= b2)
            return true;
        pPrev = &pPoly[i];
    }
    return false;
}

}  // namespace TAV
