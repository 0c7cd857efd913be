// Where rays and segments meet the ground of a terrain, and ship passage along a line of pass cells.
#include "Orb/Terrain/Terrain.h"

#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <cmath>

namespace ORB {

namespace {

// Finds where a ray or segment crosses the ground and checks lines of pass cells for ship passage.
// GetIntersection picks a height sampler from its flags and hands it to Intersect, which marches
// in coarse steps until a probe is no longer above ground, then halves that bracket down to the
// crossing. IntersectRayWithObstacles starts from one point under the ground and one over it, so
// it needs no march and closes in by false position.
constexpr float kMinRayLength = 0.1f;
constexpr float kHorizontalStep = 300.0f;
constexpr float kVerticalStep = 2000.0f;
constexpr int kMaxSteps = 2048;
constexpr float kSlopeEpsilon = 0.01f;
constexpr float kBisectLength = 0.05f;
constexpr float kEndTolerance = 0.00001f;
constexpr int kMaxFalsePositionSteps = 64;

// A float coordinate as the int the samplers take: truncated after clamping into int32.
int SampleCoord(float v)
{
    // Both tests are negated so that a NaN fails the first one and becomes INT32_MIN; converting
    // it to int would be undefined.
    if (!(v > -2147483520.0f))
        return INT32_MIN;
    if (!(v < 2147483520.0f))
        return INT32_MAX;
    return int(v);
}

int StepCount(float v)
{
    // The clamp leaves room in an int for the negation and the plus or minus one that Intersect
    // applies.
    return int(std::clamp(v, -1.0e9f, 1.0e9f));
}

bool IsFinite(const TAV::Vec3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct TerrainHeightSampler {
    const Terrain* m_pTerrain;
    int operator()(int x, int y) const { return m_pTerrain->GetHeight(TAV::Point{x, y}); }
};

struct WalkableHeightSampler {
    int operator()(int x, int y) const { return WalkableSurfaces::GetWalkableZ(x, y, 0, nullptr, false, -1); }
};

template <class Sampler>
bool Intersect(const Sampler& ground, bool bSegment, const TAV::Vec3f& S, const TAV::Vec3f& D, float fMapW,
               float fMapH, TAV::Vec3f* pOut)
{
    auto Below = [&](const TAV::Vec3f& p) { return p.z < float(ground(SampleCoord(p.x), SampleCoord(p.y))); };
    auto Above = [&](const TAV::Vec3f& p) { return p.z > float(ground(SampleCoord(p.x), SampleCoord(p.y))); };
    // An infinite or undefined bracket would never halve down to the tolerance.
    if (!IsFinite(S) || !IsFinite(D))
        return false;
    const TAV::Vec3f E = S + D;
    // With no horizontal extent one ground height decides: z 500 down to 100 over ground 300 gives
    // -200 * 200 < 0, a hit. An end exactly on the ground gives 0 and no hit.
    if (bSegment && D.x == 0.0f && D.y == 0.0f) {
        const float g = float(ground(SampleCoord(S.x), SampleCoord(S.y)));
        if ((S.z + D.z - g) * (S.z - g) < 0.0f) {
            *pOut = TAV::Vec3f{S.x, S.y, g};
            return true;
        }
        return false;
    }
    const float fLen2 = D.Length2();
    const float L = std::sqrt(fLen2);
    if (!(L >= kMinRayLength))
        return false;
    const TAV::Vec3f dir = D * TerrainRecipSqrt(fLen2);
    const float hl = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    const bool bSteep = !(hl > 0.1f);
    // The step u advances 300 units horizontally, so hl 0.6 gives 500. For steep rays that
    // quotient would grow without bound, hence the fixed length.
    float u = bSteep ? kVerticalStep : kHorizontalStep / hl;
    if (bSegment)
        u = std::min(u, L);
    const TAV::Vec3f step = dir * u;

    // n ends as the smallest of the limits below. Sideways the march stops a step short of the map
    // edge: x 3000 with step.x -300 gives 10 - 1 = 9. Downwards it may go one step past z 0. Axes
    // that barely move are skipped to avoid dividing by almost zero.
    int n = kMaxSteps;
    if (step.x < -kSlopeEpsilon)
        n = std::min(n, -StepCount(S.x / step.x) - 1);
    if (step.x > kSlopeEpsilon)
        n = std::min(n, StepCount((fMapW - S.x) / step.x) - 1);
    if (step.y < -kSlopeEpsilon)
        n = std::min(n, -StepCount(S.y / step.y) - 1);
    if (step.y > kSlopeEpsilon)
        n = std::min(n, StepCount((fMapH - S.y) / step.y) - 1);
    if (step.z < -kSlopeEpsilon)
        n = std::min(n, 1 - StepCount(S.z / step.z));
    if (step.z > kSlopeEpsilon)
        n = std::min(n, StepCount(65536.0f / step.z));
    if (bSegment)
        n = std::min(n, StepCount(L / u) + 1);

    int i = 0;
    TAV::Vec3f P = S;
    // A start below ground is first walked out into the open. An n of zero or less ends as a miss.
    while (i < n && Below(P)) {
        P = P + step;
        ++i;
    }
    if (i >= n)
        return false;
    TAV::Vec3f Q = P;
    for (;;) {
        ++i;
        Q = (bSegment && i == n) ? E : P + step;
        if (Above(Q) && i < n) {
            P = Q;
            continue;
        }
        break;
    }
    if (i >= n && Above(Q))
        return false;
    // A near-vertical step has almost no horizontal length: its bracket is halved along the
    // step itself, so the result is not left up to a whole step away from the ground.
    float fBracket = bSteep ? u : u * hl;
    // The march has passed E and E is under the ground, so the whole span from S to E becomes the
    // bracket.
    if (L < float(i) * u && Below(E)) {
        P = S;
        Q = E;
        fBracket = L;
    }
    // Q takes the midpoints below ground, P the others. A bracket of 300 needs 13 halvings to fall
    // under 0.05, one of 2000 needs 16.
    while (fBracket > kBisectLength) {
        const TAV::Vec3f M = (P + Q) * 0.5f;
        if (Below(M))
            Q = M;
        else
            P = M;
        fBracket *= 0.5f;
    }
    *pOut = (P + Q) * 0.5f;
    if (bSegment) {
        auto Beyond = [](float v, float e, float d) { return d > 0.0f ? v > e + kEndTolerance : v < e - kEndTolerance; };
        if (Beyond(pOut->x, E.x, D.x) || Beyond(pOut->y, E.y, D.y) || Beyond(pOut->z, E.z, D.z))
            return false;
    }
    return true;
}

} // namespace

int VertexHeightSampler::operator()(int x, int y) const
{
    const Terrain& t = *m_pTerrain;
    if (!t.m_pHeightMap || t.GetHMapWidth() <= 0)
        return 0;
    // Widened to 64 bits because SampleCoord can hand over INT32_MAX, where adding 150 would
    // overflow. Points off the map read the nearest border cell.
    const int64_t cx = std::clamp<int64_t>(int64_t(x) + 150, 0, std::max(t.GetMapWidth() - 1, 0));
    const int64_t cy = std::clamp<int64_t>(int64_t(y) + 150, 0, std::max(t.GetMapHeight() - 1, 0));
    return t.m_pHeightMap[(cy / Terrain::HTILE_SIZE) * t.GetHMapWidth() + cx / Terrain::HTILE_SIZE];
}

int SurfaceHeightSampler::operator()(int x, int y) const
{
    return m_pTerrain->GetSurfaceHeight(TAV::Point{x, y});
}

bool Terrain::GetIntersection(int nFlags, const TAV::Vec3f& start, const TAV::Vec3f& dir, TAV::Vec3f* pOut) const
{
    const bool bSegment = (nFlags & 8) != 0;
    const float fW = float(m_nMapWidth), fH = float(m_nMapHeight);
    // The order sets the priority: 16 wins over 4, and 4 over the pair 1 and 2, which needs both
    // bits. So 11 is a segment against surface heights, while 1 alone falls through to GetHeight.
    if (nFlags & 16)
        return Intersect(WalkableHeightSampler{}, bSegment, start, dir, fW, fH, pOut);
    if (nFlags & 4)
        return Intersect(VertexHeightSampler{this}, bSegment, start, dir, fW, fH, pOut);
    if ((nFlags & 3) == 3)
        return Intersect(SurfaceHeightSampler{this}, bSegment, start, dir, fW, fH, pOut);
    return Intersect(TerrainHeightSampler{this}, bSegment, start, dir, fW, fH, pOut);
}

bool Terrain::IntersectRayWithObstacles(const TAV::Vec3f& below, const TAV::Vec3f& above, TAV::Vec3f* pOut) const
{
    if (!IsFinite(below) || !IsFinite(above))
        return false;
    auto H = [this](const TAV::Vec3f& p) { return float(GetHeight(TAV::Point{SampleCoord(p.x), SampleCoord(p.y)})); };
    TAV::Vec3f A = below, B = above;
    float hA = H(A), hB = H(B);
    // A top point exactly on the ground is taken as 2 higher, so the strict test below accepts it.
    float tB = hB == B.z ? B.z + 2.0f : B.z;
    if (!(hB < tB && hA > A.z))
        return false;
    TAV::Vec3f P = B;
    for (int k = 0; k < kMaxFalsePositionSteps; ++k) {
        // s is the fraction of the way from B to A where the interpolated height above ground
        // reaches zero. With A.z 0, tB 400 and ground 100 at both ends it is -300 / -400 = 0.75,
        // so P.z becomes 100.
        const float fDenom = (A.z - tB) - (hA - hB);
        const float s = fDenom == 0.0f ? 0.5f : (hB - tB) / fDenom;
        P = B + (A - B) * s;
        P.z = tB + (A.z - tB) * s;
        if (!IsFinite(P))
            return false;
        const float hP = H(P);
        if (std::fabs(hP - P.z) < 1.0f || (B - A).Length2() < 1.0f)
            break;
        if (hP > P.z) {
            A = P;
            hA = hP;
        } else {
            B = P;
            tB = P.z;
            hB = hP;
        }
    }
    // Also after the last allowed step: the estimate so far, on the ground.
    *pOut = P;
    pOut->z = H(P);
    return true;
}

bool Terrain::LinePassableOnWater(const TAV::Point& from, const TAV::Point& to, TAV::Point* pBlocked) const
{
    auto Cell = [](const TAV::Point& p) {
        return TAV::Point{p.x / PTILE_SIZE, p.y / PTILE_SIZE, p.HasZ() ? p.z / PTILE_SIZE : TAV::nInvalidZ};
    };
    const TAV::Point cf = Cell(from), ct = Cell(to);
    if (cf == ct)
        return true;
    TAV::LineRasterizer line(cf, ct);
    TAV::Point c;
    while (line.Next(c)) {
        // Either map can open a cell and a null map opens none, so with both null the first cell
        // visited blocks.
        const bool bOpen = (m_pWaterPassMap && m_pWaterPassMap->Get(c.x, c.y)) ||
                           (m_pForcePassMap && m_pForcePassMap->Get(c.x, c.y));
        if (!bOpen) {
            if (pBlocked)
                *pBlocked = TAV::Point{c.x * PTILE_SIZE + 37, c.y * PTILE_SIZE + 37};
            return false;
        }
    }
    return true;
}

} // namespace ORB
