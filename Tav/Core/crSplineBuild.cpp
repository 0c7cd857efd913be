// Building BS3 splines from ends and headings, turn centres, and spline distance searches.
#include "Tav/Core/crSplineBuild.h"

#include <algorithm>
#include <cstdint>

namespace TAV {

namespace {

// Builds four-point splines from two ends and their headings, finds centres of curvature, and
// searches splines for the spot nearest to a point, a segment or another spline. The builders
// choose only the inner control points; a null or zero heading counts as missing. The searches
// share one scheme: a Window samples five parameters, the search records the best of them in it,
// and Narrow then shrinks the range around that best, so each round must sample before it narrows.
bool IsAbsent(const Point* pDir)
{
    return !pDir || (pDir->x == 0 && pDir->y == 0);
}

// The end point comes first in the parameter list. A missing heading gets the midpoint between the
// other inner point and its own end.
template <bool b2D>
void CreateSmooth(const Point& P3, const Point& P0, BS3Spline& out, const Point* pD0, const Point* pD1)
{
    out.P0 = P0;
    out.P3 = P3;
    bool bD0 = !IsAbsent(pD0), bD1 = !IsAbsent(pD1);
    auto mid = [](const Point& a, const Point& b) {
        Point m = (a + b) / 2;
        if (b2D)
            m.z = nInvalidZ;
        return m;
    };
    if (!bD0 && !bD1) {
        out.P1 = out.P2 = mid(P0, P3);
        return;
    }
    // Half the chord, but at least 10: a chord of 1000 gives arms of 500, while one of 12 gives 6
    // and is raised to 10.
    int32_t h = (int32_t)(b2D ? Point::Length2D(P3 - P0) : Point::Length(P3 - P0)) / 2;
    if (h <= 10)
        h = 10;
    auto arm = [h](const Point& from, Point d) {
        if (b2D)
            d.SetLen2D(h);
        else
            d.SetLen(h);
        Point r = from + d;
        if (b2D)
            r.z = nInvalidZ;
        return r;
    };
    if (bD0)
        out.P1 = arm(P0, *pD0);
    if (bD1)
        out.P2 = arm(P3, *pD1);
    // At least one arm is set by now, because two missing headings returned above.
    if (!bD1)
        out.P2 = mid(out.P1, P3);
    if (!bD0)
        out.P1 = mid(P0, out.P2);
}

int64_t Dot2D(const Point& a, const Point& b)
{
    return (int64_t)a.x * b.x + (int64_t)a.y * b.y;
}

// One parameter window of the derivative-free search: five samples per round, cached by
// parameter, narrowing around the best parameter until the samples agree within c.
struct Window {
    // nFrom and nTo are fixed limits, nLo and nHi the current range inside them. nPrevBestT starts
    // at the midpoint, which is also sample 2, so a first round won by the middle counts as
    // unmoved.
    int32_t nFrom, nTo, nLo, nHi, nBestT, nPrevBestT;
    int32_t aCache[5];
    Point aSample[5];
    Point ptBest;

    Window(int32_t from, int32_t to)
        : nFrom(from), nTo(to), nLo(from), nHi(to), nBestT(from + (to - from) / 2), nPrevBestT(nBestT)
    {
        std::fill(aCache, aCache + 5, -1);
    }

    // Calls fnNew(i) for each sample whose parameter changed, after evaluating it.
    template <class F>
    void Sample(const BS3Params& p, F&& fnNew)
    {
        int32_t nSpan = nHi - nLo;
        for (int32_t i = 0; i < 5; ++i) {
            // A range of 0 to 100 is sampled at 0, 25, 50, 75 and 100.
            int32_t t = nLo + i * nSpan / 4;
            if (t == aCache[i])
                continue;
            aCache[i] = t;
            aSample[i] = BS3_EvalParams2D(p, t);
            fnNew(i);
        }
    }

    // False when the window is finished: its end samples lie near its best point, or it cannot
    // shrink any further.
    bool Narrow(uint64_t nTwoC2)
    {
        uint64_t nEnds = std::max(Point::Dist2D2(aSample[0], ptBest), Point::Dist2D2(aSample[4], ptBest));
        if (nEnds < nTwoC2)
            return false;
        int32_t nSpan = nHi - nLo;
        // The best stayed put, so a quarter of the span is kept on each side: 0 to 1000 with best
        // 500 becomes 250 to 750.
        if (nBestT == nPrevBestT) {
            int32_t q = nSpan / 4;
            if (q == 0)
                return false;
            nLo = std::max(nBestT - q, nFrom);
            nHi = std::min(nBestT + q, nTo);
            return true;
        }
        int32_t nHalf = nSpan / 2;
        if (nHalf == 0)
            return false;
        // The best moved, so half a span is kept on the side it moved towards, within the limits:
        // a move from 500 to 750 in 0 to 1000 gives 500 to 1000. Both branches at least halve the
        // span, so the search ends.
        if (nPrevBestT < nBestT) {
            nHi = std::min(nBestT + nHalf, nTo);
            nLo = nHi - nHalf;
        } else {
            nLo = std::max(nBestT - nHalf, nFrom);
            nHi = nLo + nHalf;
        }
        nPrevBestT = nBestT;
        return true;
    }
};

// fnDist(point, sample index) gives the squared distance of a sample to the target.
template <class F>
uint64_t SearchOne(const BS3Params& p, int32_t c, int32_t tFrom, int32_t tTo, Point* pPoint,
                   int32_t* pT, F&& fnDist)
{
    uint64_t nBest = UINT64_MAX;
    uint64_t c2 = (uint64_t)((int64_t)c * c);
    Window w(tFrom, tTo);
    for (;;) {
        w.Sample(p, [&](int32_t i) {
            uint64_t d = fnDist(w.aSample[i]);
            // Ties keep the earlier sample. Keep must run before the next fnDist call, while the
            // functor still holds this sample's data.
            if (d < nBest) {
                nBest = d;
                w.nBestT = w.aCache[i];
                w.ptBest = w.aSample[i];
                fnDist.Keep();
            }
        });
        if (nBest <= c2 || !w.Narrow(2 * c2))
            break;
    }
    if (pT)
        *pT = w.nBestT;
    if (pPoint)
        *pPoint = w.ptBest;
    return nBest;
}

struct PointDist {
    Point pt;
    uint64_t operator()(const Point& s) const { return Point::Dist2D2(s, pt); }
    void Keep() {}
};

// ptLast is overwritten by each sample, so Keep copies it when that sample becomes the best.
struct SegmentDist {
    Point A, B, ptLast, ptKept;
    uint64_t operator()(const Point& s) { return DistSegmentToPoint2D2(A, B, s, &ptLast); }
    void Keep() { ptKept = ptLast; }
};

}  // namespace

void BS3_CreateSmoothSpline2D(const Point& ptEnd, const Point& ptStart, BS3Spline& out,
                              const Point* pStartDir, const Point* pEndDir)
{
    CreateSmooth<true>(ptEnd, ptStart, out, pStartDir, pEndDir);
}

void BS3_CreateSmoothSpline3D(const Point& ptEnd, const Point& ptStart, BS3Spline& out,
                              const Point* pStartDir, const Point* pEndDir)
{
    CreateSmooth<false>(ptEnd, ptStart, out, pStartDir, pEndDir);
}

bool BS3_MinCurveCheck2D(const Point& I1, const Point& A, const Point& d1, const Point& B,
                         const Point& d2, const Point& I2, int32_t nLimit)
{
    if (Dot2D(d1, I1 - A) <= 0 || Dot2D(d2, B - I2) <= 0)
        return false;
    if (nLimit == 0)
        return true;
    // nLimit is compared with squared lengths: a limit of 100 means 10 units.
    return Point::Dist2D2(I1, A) >= (uint64_t)nLimit && Point::Dist2D2(B, I2) >= (uint64_t)nLimit;
}

void BS3_GetMinCurveSpline2D(const Point& B, const Point& d1, const Point& A, const Point& d2,
                             BS3Spline& out)
{
    out.P0 = A;
    out.P3 = B;
    Point I(0, 0);
    // One shared inner point where the heading lines cross. If only d1 runs along the chord they
    // cross at A itself, the check fails, and the midpoint below is used.
    if (IntersectLinesDir2D(d1, d2, A, B, I) && BS3_MinCurveCheck2D(I, A, d1, B, d2, I, 100)) {
        out.P1 = out.P2 = I;
        return;
    }
    Point M((int32_t)(((int64_t)A.x + B.x) / 2), (int32_t)(((int64_t)A.y + B.y) / 2));
    // The start heading runs along the chord.
    if (Point::WrapMul(B.y - A.y, d1.x) == Point::WrapMul(B.x - A.x, d1.y)) {
        out.P1 = out.P2 = M;
        return;
    }
    Point I1(0, 0), I2(0, 0);
    // Each inner point is the foot of the perpendicular from M onto its heading line. With A
    // (0,0), B (100,0) and both headings (1,1), M is (50,0) and the feet are (25,25) and (75,-25).
    if (IntersectLinesDir2D(d1, Point(d1.y, -d1.x), A, M, I1) &&
        IntersectLinesDir2D(d2, Point(d2.y, -d2.x), B, M, I2) &&
        BS3_MinCurveCheck2D(I1, A, d1, B, d2, I2, 100)) {
        out.P1 = I1;
        out.P2 = I2;
        return;
    }
    int32_t L = (int32_t)Point::Length2D(A - B);
    // d2 points onwards past B, so it is negated to put P2 on the near side of B.
    Point e1 = d1, e2 = Point::Negate(d2);
    e1.SetLen2D(L);
    e2.SetLen2D(L);
    out.P1 = A + e1;
    out.P2 = B + e2;
}

bool BS3_GetTurnCenterPrecise2D(const BS3Params& p, int32_t t, Point* pCentre, Point* pPoint)
{
    Point pos, d1, d2;
    BS3_EvalDerivs2D(p, t, pos, d1, d2);
    // The cross product of the two derivatives; its sign tells to which side the curve bends. For
    // d1 (10,0) and d2 (0,5), X is 50 and S is 100, so the centre lies 10 * 100 / 50 = 20 units
    // from the point, at right angles to d1.
    int64_t X = (int64_t)d2.y * d1.x - (int64_t)d2.x * d1.y;
    if (X == 0)
        return false;
    int64_t S = (int64_t)d1.x * d1.x + (int64_t)d1.y * d1.y;
    if (pPoint)
        *pPoint = pos;
    if (pCentre)
        *pCentre = Point((int32_t)(pos.x + (int64_t)((uint64_t)-(int64_t)d1.y * (uint64_t)S) / X),
                         (int32_t)(pos.y + (int64_t)((uint64_t)(int64_t)d1.x * (uint64_t)S) / X));
    return true;
}

uint64_t BS3_GetSplineToPointDist2D(const BS3Params& p, int32_t x, int32_t y, Point* pPoint,
                                    int32_t c, int32_t tFrom, int32_t tTo, int32_t* pT)
{
    return SearchOne(p, c, tFrom, tTo, pPoint, pT, PointDist{Point(x, y)});
}

uint64_t BS3_GetSplineToLineDist2D(const BS3Segment& seg, const BS3Params& p, Point* pSplinePoint,
                                   Point* pSegPoint, int32_t c, int32_t tFrom, int32_t tTo,
                                   int32_t* pT)
{
    SegmentDist dist{seg.ptStart, seg.ptStart + seg.ptVector, {}, seg.ptStart};
    // dist goes in as an lvalue, so the search updates this object and ptKept is ready afterwards.
    uint64_t nBest = SearchOne(p, c, tFrom, tTo, pSplinePoint, pT, dist);
    if (pSegPoint)
        *pSegPoint = dist.ptKept;
    return nBest;
}

uint64_t BS3_GetSplineToSplineDist2D(const BS3Params& p1, int32_t tFrom1, int32_t tTo1,
                                     const BS3Params& p2, int32_t tFrom2, int32_t tTo2, int32_t c,
                                     int32_t* pT1, int32_t* pT2, Point* pPoint1, Point* pPoint2)
{
    uint64_t nBest = UINT64_MAX;
    uint64_t c2 = (uint64_t)((int64_t)c * c);
    Window w1(tFrom1, tTo1), w2(tFrom2, tTo2);
    bool bOpen1 = true, bOpen2 = true;
    auto noop = [](int32_t) {};
    for (;;) {
        w1.Sample(p1, noop);
        w2.Sample(p2, noop);
        // All 25 pairs are compared, since a cached sample of one spline may face a new one of the
        // other.
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t j = 0; j < 5; ++j) {
                uint64_t d = Point::Dist2D2(w1.aSample[i], w2.aSample[j]);
                if (d < nBest) {
                    nBest = d;
                    w1.nBestT = w1.aCache[i];
                    w1.ptBest = w1.aSample[i];
                    w2.nBestT = w2.aCache[j];
                    w2.ptBest = w2.aSample[j];
                }
            }
        if (nBest <= c2)
            break;
        // A finished window is not narrowed again, but its cached samples still pair with those of
        // the other.
        if (bOpen1)
            bOpen1 = w1.Narrow(2 * c2);
        if (bOpen2)
            bOpen2 = w2.Narrow(2 * c2);
        if (!bOpen1 && !bOpen2)
            break;
    }
    if (pT1)
        *pT1 = w1.nBestT;
    if (pT2)
        *pT2 = w2.nBestT;
    if (pPoint1)
        *pPoint1 = w1.ptBest;
    if (pPoint2)
        *pPoint2 = w2.ptBest;
    return nBest;
}

uint64_t BS3_GetClosestPoint2D(Point* pPoint, const BS3Spline& s, const Point& pt, int32_t* pT,
                               int32_t c)
{
    return BS3_GetSplineToPointDist2D(BS3_GetParams(s), pt.x, pt.y, pPoint, c, 0, BS3RANGE, pT);
}

}  // namespace TAV
