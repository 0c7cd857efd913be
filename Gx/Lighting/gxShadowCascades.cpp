// The sun's cascade layout and the maths of one cascade: parsing, base length fit, bounding sphere, caster volume, snapped light camera, scissor and group number.
#include "Gx/Lighting/gxShadowCascades.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// Splits the sun's shadow range into depth slices of the main camera and does the geometry needed
// to render each slice from the light. UpdateShadowCascades turns the settings and the view into
// one shared layout: groups from the list, a fitted first length, then a clip-space box and a
// sphere radius per slice. The frame build reads that layout for caster volumes, light cameras and
// scissors, then calls SnapshotShadowCascades, because the draw reads the copy of its own parity.
// Matrices act on row vectors, so translation sits in row 3.
ORB::LuaInt g_nShadowFadeOutRangePercent("gx.ShadowFadeOutRangePercent", nullptr, 100, false);
ORB::LuaInt g_nShadowCSMRangeMultiplier("gx.ShadowCSMRangeMultiplier", nullptr, 250, false);
ORB::LuaInt g_nShadowCSMRangeOverlap("gx.ShadowCSMRangeOverlap", nullptr, 10, false);
ORB::LuaInt g_nShadowCSMCutoffHeight("gx.ShadowCSMCutoffHeight", nullptr, 16000, false);
ORB::LuaInt g_nShadowCascadeCenterZ("gx.ShadowCascadeCenterZ", nullptr, 100, false);
ORB::LuaStr g_sShadowCSMCascades("1,1,1,1", "gx.ShadowCSMCascades", nullptr);

namespace {

ShadowCascades g_ShadowCascades;
ShadowCascades g_ShadowCascadesDrawn[2];

std::string g_sRefusedList;  // the last refused list, reported once

TAV::Vec3f Project(const TAV::Vec3f& p, const TAV::Matrix44& m)
{
    const float x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
    const float y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
    const float z = p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    if (w == 0.0f)
        return {x, y, z};
    return {x / w, y / w, z / w};
}

TAV::Vec3f Normalized(const TAV::Vec3f& v)
{
    const float f = v.Length2();
    if (!(f > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    return v * (1.0f / std::sqrt(f + 1.2e-38f));
}

// A point p is inside a plane when n.p + d >= 0. Past kMaxPlanes the plane is dropped; since the
// volume is the intersection of its planes, a missing one can only let more casters through, not
// cut one away.
void AddPlane(Frustum& out, const TAV::Vec3f& n, float d)
{
    if (out.m_nPlanes >= Frustum::kMaxPlanes)
        return;
    float* p = out.m_Planes[out.m_nPlanes++];
    p[0] = n.x, p[1] = n.y, p[2] = n.z, p[3] = d;
}

// A plane through p with the given normal, turned so that q lies on its inner side.
void AddPlaneFacing(Frustum& out, const TAV::Vec3f& n, const TAV::Vec3f& p, const TAV::Vec3f& q)
{
    TAV::Vec3f m = n;
    float d = -m.Dot(p);
    if (m.Dot(q) + d < 0.0f) {
        m = -m;
        d = -d;
    }
    AddPlane(out, m, d);
}

// Whole number entry with optional sign and surrounding spaces; false for anything else.
bool ParseEntry(const char*& s, int64_t& nValue)
{
    // s moves on in the caller's string. On success it rests on the comma or the terminating zero,
    // which is how ParseCascadeGroups tells whether another entry follows.
    while (*s == ' ' || *s == '\t')
        ++s;
    bool bNegative = false;
    if (*s == '+' || *s == '-')
        bNegative = *s++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    nValue = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        nValue = std::min<int64_t>(nValue * 10 + (*s - '0'), INT_MAX);
        ++s;
    }
    if (bNegative)
        nValue = -nValue;
    while (*s == ' ' || *s == '\t')
        ++s;
    return *s == ',' || *s == 0;
}

}  // namespace

ShadowCascades& GetShadowCascades() { return g_ShadowCascades; }

const ShadowCascades& GetDrawnShadowCascades(int32_t nParity) { return g_ShadowCascadesDrawn[nParity & 1]; }

void ResetShadowCascades()
{
    g_ShadowCascades = ShadowCascades();
    g_ShadowCascadesDrawn[0] = ShadowCascades();
    g_ShadowCascadesDrawn[1] = ShadowCascades();
    g_sRefusedList.clear();
}

void SnapshotShadowCascades(int32_t nParity)
{
    g_ShadowCascadesDrawn[nParity & 1] = g_ShadowCascades;
}

bool ParseCascadeGroups(const char* szList, int32_t (&anGroups)[kMaxShadowCascadeGroups], int32_t& nGroups,
                        int32_t& nCascades)
{
    int32_t an[kMaxShadowCascadeGroups] = {};
    int32_t n = 0, nTotal = 0;
    const char* s = szList ? szList : "";
    for (;;) {
        int64_t nValue = 0;
        // The count is tested before parsing, so a 33rd entry is refused even when it is valid. A
        // trailing comma also ends here, since the entry after it is empty.
        if (n == kMaxShadowCascadeGroups || !ParseEntry(s, nValue))
            return false;
        // Each group gets what is left of the 32: "20,20,5" becomes 20, 12, 0. A group of zero
        // still counts in nGroups and still takes up a stretch of the range, without a cascade in
        // it.
        const int32_t nCount = int32_t(std::clamp<int64_t>(nValue, 0, kMaxShadowCascades - nTotal));
        an[n++] = nCount;
        nTotal += nCount;
        if (*s == 0)
            break;
        ++s;
    }
    std::copy(an, an + kMaxShadowCascadeGroups, anGroups);
    nGroups = n;
    nCascades = nTotal;
    return true;
}

double CascadeSpan(int32_t b, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups)
{
    const double v = double(nOverlap) / 100.0;
    const double m = double(nMultiplier) / 100.0;
    double s = double(b), mk = 1.0;
    // mk is the growth of group k over the first. With b = 1, 250 percent growth, 10 percent
    // overlap and 4 groups the terms are 0.9 * 2.5, 0.9 * 6.25 and 0.9 * 15.625, so the result is
    // 1 + 21.9375 = 22.9375.
    for (int32_t k = 1; k < nGroups; ++k) {
        mk *= m;
        s += (1.0 - v) * double(b) * mk;
    }
    return s;
}

int32_t FitCascadeBaseLengthBruteForce(float fRange, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups)
{
    if (!(fRange >= 1.0f))
        return 1;
    const int64_t nR = int64_t(std::min<double>(fRange, INT_MAX));
    int32_t nBest = 1;
    double fBest = 1000000.0;
    for (int64_t b = 1; b <= nR; ++b) {
        const double fErr = std::fabs(CascadeSpan(int32_t(b), nMultiplier, nOverlap, nGroups) - double(fRange));
        // The strict comparison keeps the smaller b on a tie. If no span comes within the starting
        // bound, nBest stays 1, a case FitCascadeBaseLength has to reproduce.
        if (fErr < fBest) {
            fBest = fErr;
            nBest = int32_t(b);
        }
    }
    return nBest;
}

int32_t FitCascadeBaseLength(float fRange, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups)
{
    if (!(fRange >= 1.0f))
        return 1;
    const int64_t nR = int64_t(std::min<double>(fRange, INT_MAX));
    const double fS1 = CascadeSpan(1, nMultiplier, nOverlap, nGroups);
    // A large overlap makes S(1) zero or negative: 200 percent with 250 percent growth and 4
    // groups gives 1 - 24.375. Longer lengths then come no nearer to the range, so 1 is the
    // answer.
    if (!(fS1 > 0.0))
        return 1;
    // |S(b) - R| is smallest at the integers next to R / S(1); a neighbour on each side covers
    // rounding in the span's sum.
    const double fIdeal = double(fRange) / fS1;
    const int64_t nLow = std::clamp<int64_t>(int64_t(std::floor(std::min(fIdeal, double(INT_MAX)))) - 1, 1, nR);
    const int64_t nHigh = std::min<int64_t>(nLow + 3, nR);
    int32_t nBest = 1;
    double fBest = 1000000.0;
    if (nLow > 1) {
        // b = 1 is the brute force's answer when nothing comes within its starting bound.
        const double fErr = std::fabs(CascadeSpan(1, nMultiplier, nOverlap, nGroups) - double(fRange));
        if (fErr < fBest)
            fBest = fErr;
    }
    for (int64_t b = nLow; b <= nHigh; ++b) {
        const double fErr = std::fabs(CascadeSpan(int32_t(b), nMultiplier, nOverlap, nGroups) - double(fRange));
        if (fErr < fBest) {
            fBest = fErr;
            nBest = int32_t(b);
        }
    }
    return nBest;
}

void CascadeBoundingSphere(ShadowCascade& c, const TAV::Matrix44& mProj)
{
    TAV::Matrix44 mInv;
    // Only the projection is inverted, so centre and corners are in view space. The radius
    // therefore does not depend on where the camera stands or looks, which keeps the width of the
    // light camera steady while it moves.
    if (!TAV::Matrix44::Inverse(mProj, mInv))
        mInv = TAV::Matrix44::Identity();
    const float cz = float(g_nShadowCascadeCenterZ.m_nValue) / 100.0f;
    c.m_vSphereCenter[0] = 0.5f;
    c.m_vSphereCenter[1] = 0.5f;
    c.m_vSphereCenter[2] = cz;
    // cz mixes clip-space depths, not distances: 100 percent puts the centre on the slice's far
    // face, 0 on the near one. BuildCascadeScenes repeats this mix from the stored fractions; if
    // the two differ, the radius no longer fits the centre.
    const TAV::Vec3f g = Project({(c.m_vBoxMin[0] + c.m_vBoxMax[0]) * 0.5f, (c.m_vBoxMin[1] + c.m_vBoxMax[1]) * 0.5f,
                                  (1.0f - cz) * c.m_vBoxMin[2] + cz * c.m_vBoxMax[2]},
                                 mInv);
    float fRadius2 = 0.0f;
    for (int32_t i = 0; i < 8; ++i) {
        const TAV::Vec3f corner = Project({(i & 1) ? c.m_vBoxMax[0] : c.m_vBoxMin[0],
                                           (i & 2) ? c.m_vBoxMax[1] : c.m_vBoxMin[1],
                                           (i & 4) ? c.m_vBoxMax[2] : c.m_vBoxMin[2]},
                                          mInv);
        fRadius2 = std::max(fRadius2, (corner - g).Length2());
    }
    c.m_fRadius = std::sqrt(fRadius2);
}

bool UpdateShadowCascades(const View& view, const TAV::Matrix44& mProj, float fShadowRange)
{
    ShadowCascades& s = g_ShadowCascades;
    const bool bListChanged = g_sShadowCSMCascades.m_bChanged != 0;
    const bool bCenterChanged = g_nShadowCascadeCenterZ.m_bChanged != 0;
    g_sShadowCSMCascades.m_bChanged = 0;
    g_nShadowCascadeCenterZ.m_bChanged = 0;
    const int32_t nMultiplier = int32_t(std::clamp<int64_t>(g_nShadowCSMRangeMultiplier.m_nValue, 100, 1000));
    const int32_t nOverlap = int32_t(std::clamp<int64_t>(g_nShadowCSMRangeOverlap.m_nValue, 0, 80));
    const float fRange = std::min(fShadowRange, view.m_fFar);
    // After a reset m_nMultiplier is 0 while the clamped setting is at least 100, so the first
    // update gets past this test. The projection is not compared; the view's angles and depth
    // range stand in for it.
    if (nOverlap == s.m_nOverlap && fRange == s.m_fRange && nMultiplier == s.m_nMultiplier && !bListChanged &&
        !bCenterChanged && view.m_fFovY == s.m_fFovY && view.m_fFovX == s.m_fFovX && view.m_fNear == s.m_fNear &&
        view.m_fFar == s.m_fFar)
        return false;
    if (bListChanged || s.m_nCascades == 0) {
        const std::string sList = g_sShadowCSMCascades.Get();
        if (ParseCascadeGroups(sList.c_str(), s.m_anGroups, s.m_nGroups, s.m_nCascades)) {
            g_sRefusedList.clear();
        } else if (sList != g_sRefusedList) {
            g_sRefusedList = sList;
            g_LogGX.Printf("gx.ShadowCSMCascades \"%s\" refused: at most 32 comma-separated whole numbers\n",
                           sList.c_str());
        }
    }
    s.m_nMultiplier = nMultiplier;
    s.m_fRange = fRange;
    s.m_nOverlap = nOverlap;
    s.m_fFovY = view.m_fFovY;
    s.m_fFovX = view.m_fFovX;
    s.m_fNear = view.m_fNear;
    s.m_fFar = view.m_fFar;
    s.m_nBaseLength =
        FitCascadeBaseLength(fRange, nMultiplier, int32_t(g_nShadowCSMRangeOverlap.m_nValue), s.m_nGroups);

    const float fFade = float(std::clamp<int64_t>(g_nShadowFadeOutRangePercent.m_nValue, 0, 100));
    // With a near distance of 1, a first length of 44, 250 percent growth and 10 percent overlap,
    // four groups start at 1, 40.6, 139.6 and 387.1 with lengths 44, 110, 275 and 687.5.
    float fStart = view.m_fNear;
    float fLength = float(s.m_nBaseLength);
    int32_t c = 0;
    auto depth = [&](float d) { return (d * mProj(2, 2) + mProj(3, 2)) / (d * mProj(2, 3) + mProj(3, 3)); };
    for (int32_t g = 0; g < s.m_nGroups; ++g) {
        const int32_t n = s.m_anGroups[g];
        for (int32_t j = 0; j < n && c < kMaxShadowCascades; ++j, ++c) {
            ShadowCascade& cas = s.m_aCascades[c];
            cas.m_fStart = fStart;
            cas.m_fEnd = fStart + fLength;
            // Groups of two or four split the view into equal vertical strips: two gives -1..0 and
            // 0..1, four gives -1..-0.5 up to 0.5..1. In a group of another size each cascade has
            // the full width.
            if (n == 2) {
                cas.m_vBoxMin[0] = float(j - 1), cas.m_vBoxMax[0] = float(j);
            } else if (n == 4) {
                cas.m_vBoxMin[0] = 0.5f * float(j) - 1.0f, cas.m_vBoxMax[0] = 0.5f * float(j) - 0.5f;
            } else {
                cas.m_vBoxMin[0] = -1.0f, cas.m_vBoxMax[0] = 1.0f;
            }
            cas.m_vBoxMin[1] = -1.0f, cas.m_vBoxMax[1] = 1.0f;
            cas.m_vBoxMin[2] = depth(cas.m_fStart);
            cas.m_vBoxMax[2] = depth(cas.m_fEnd);
            CascadeBoundingSphere(cas, mProj);
            // Between groups the blend zone is as long as the overlap: for a first group from 1 to
            // 45, 44 * 10 / 100 = 4.4 is the stretch from the next start at 40.6 to this end. The
            // last group has no successor and uses the fade-out percentage.
            cas.m_fFadeLength = fLength * (g + 1 < s.m_nGroups ? float(nOverlap) : fFade) / 100.0f;
        }
        fStart += fLength * (1.0f - float(nOverlap) / 100.0f);
        fLength *= float(nMultiplier) / 100.0f;
    }
    return true;
}

int32_t CascadeGroupNumber(const ShadowCascades& layout, int32_t i)
{
    // With groups of 1, 1, 1, 1 the cascades 0 to 3 get -1, 0, 1, 2. RenderSunShadowMask uses the
    // number as the exponent of the depth bias scale, so an offset here changes the bias of every
    // cascade.
    int32_t nSum = 0;
    for (int32_t n = 0; n <= layout.m_nGroups; ++n) {
        if (nSum >= i)
            return n - 1;
        if (n < layout.m_nGroups)
            nSum += layout.m_anGroups[n];
    }
    return layout.m_nGroups - 1;
}

void BuildShadowCasterVolume(const TAV::Vec3f& vLight, const TAV::Matrix44& mView, const TAV::Matrix44& mProj,
                             const ShadowCascade& cas, float fFloor, Frustum& out)
{
    out.m_nPlanes = 0;
    out.m_fSphereRadius = 0.0f;
    out.m_bFromView = 0;
    TAV::Matrix44 a, ai;
    TAV::Matrix44::Multiply(mView, mProj, a);
    if (!TAV::Matrix44::Inverse(a, ai))
        ai = TAV::Matrix44::Identity();
    const TAV::Vec3f l = Normalized(vLight);

    static const int kCorner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                      {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    TAV::Vec3f pts[9];
    for (int i = 0; i < 8; ++i) {
        TAV::Vec3f t{};
        float* pt = &t.x;
        for (int k = 0; k < 3; ++k)
            pt[k] = kCorner[i][k] ? cas.m_vBoxMax[k] : cas.m_vBoxMin[k];
        pts[i] = Project(t, ai);
    }
    pts[8] = Project({(cas.m_vBoxMin[0] + cas.m_vBoxMax[0]) * 0.5f, (cas.m_vBoxMin[1] + cas.m_vBoxMax[1]) * 0.5f,
                      (cas.m_vBoxMin[2] + cas.m_vBoxMax[2]) * 0.5f},
                     ai);
    bool bAbove = false;
    for (const TAV::Vec3f& p : pts)
        bAbove = bAbove || p.z > fFloor;
    if (!bAbove) {
        AddPlane(out, {0.0f, 0.0f, -1.0f}, -fFloor);
        return;
    }
    const TAV::Vec3f& centre = pts[8];

    // The six slice planes in the world, the light-facing ones marked, the others moved back.
    const float x0 = cas.m_vBoxMin[0], x1 = cas.m_vBoxMax[0], y0 = cas.m_vBoxMin[1], y1 = cas.m_vBoxMax[1];
    const float z0 = cas.m_vBoxMin[2], z1 = cas.m_vBoxMax[2];
    const float clip[6][4] = {{-1, 0, 0, x1}, {1, 0, 0, -x0}, {0, -1, 0, y1},
                              {0, 1, 0, -y0}, {0, 0, -1, z1}, {0, 0, 1, -z0}};
    TAV::Vec3f n[6];
    float d[6];
    bool bFacing[6];
    const float fExtrude = float(g_nShadowFrustumExtrude.m_nValue);
    for (int i = 0; i < 6; ++i) {
        float w[4];
        for (int r = 0; r < 4; ++r)
            w[r] = a(r, 0) * clip[i][0] + a(r, 1) * clip[i][1] + a(r, 2) * clip[i][2] + a(r, 3) * clip[i][3];
        const float fLen2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        const float fInv = fLen2 > 0.0f ? 1.0f / std::sqrt(fLen2) : 0.0f;
        n[i] = {w[0] * fInv, w[1] * fInv, w[2] * fInv};
        d[i] = w[3] * fInv;
        // A positive dot means the inner side faces the light, so the plane bounds the slice on
        // the side away from it and stays put. The others move by fExtrude along l: with fDot =
        // -0.5 and an extrusion of 100, d grows by 50, which admits casters standing between the
        // light and the slice.
        const float fDot = n[i].Dot(l);
        bFacing[i] = fDot > 0.0001f;
        if (!bFacing[i])
            d[i] -= fExtrude * fDot;
    }

    // Edges: (face a, face b, corner p, corner q).
    static const int kEdge[12][4] = {{0, 2, 2, 6}, {0, 3, 3, 7}, {0, 4, 6, 7}, {0, 5, 2, 3},
                                     {1, 2, 1, 5}, {1, 3, 0, 4}, {1, 4, 4, 5}, {1, 5, 0, 1},
                                     {2, 4, 5, 6}, {2, 5, 1, 2}, {3, 4, 4, 7}, {3, 5, 0, 3}};
    bool bEdgeAbove[12] = {};
    TAV::Vec3f floorPts[6][2];
    int nFloorPts[6] = {};
    TAV::Vec3f sum{0.0f, 0.0f, 0.0f};
    int nSum = 0;
    for (int e = 0; e < 12; ++e) {
        TAV::Vec3f p = pts[kEdge[e][2]];
        TAV::Vec3f q = pts[kEdge[e][3]];
        const bool bPBelow = fFloor > p.z, bQBelow = fFloor > q.z;
        if (bPBelow && bQBelow)
            continue;
        bEdgeAbove[e] = true;
        if (bPBelow != bQBelow) {
            // One end is below the floor and the other is not, so p.z - q.z is not zero. For p.z =
            // 10, q.z = -10 and a floor of 0 the factor is -0.5, which puts x halfway.
            const TAV::Vec3f x = p + (p - q) * ((fFloor - p.z) / (p.z - q.z));
            sum = sum + x;
            ++nSum;
            for (int side = 0; side < 2; ++side) {
                const int f = kEdge[e][side];
                if (bFacing[f])
                    continue;
                bool bKnown = false;
                // A floor passing through a corner yields the same crossing from several edges.
                // Near-equal points count as one, because two of them would give no line for the
                // plane built further down.
                for (int k = 0; k < nFloorPts[f]; ++k) {
                    const TAV::Vec3f dd = floorPts[f][k] - x;
                    bKnown = bKnown || (std::fabs(dd.x) <= 0.001f && std::fabs(dd.y) <= 0.001f && std::fabs(dd.z) <= 0.001f);
                }
                if (!bKnown && nFloorPts[f] < 2)
                    floorPts[f][nFloorPts[f]++] = x;
            }
            if (bPBelow)
                p = x;
            else
                q = x;
        }
        if (bFacing[kEdge[e][0]] != bFacing[kEdge[e][1]]) {
            const TAV::Vec3f ev = p - q;
            // A very short edge, or one nearly parallel to the light, gives no dependable cross
            // product. It adds no plane, which leaves the volume a little larger.
            if (ev.Length2() >= 1.0f) {
                const TAV::Vec3f eh = Normalized(ev);
                if (std::fabs(eh.Dot(l)) <= 0.999f)
                    AddPlaneFacing(out, Normalized(eh.Cross(l)), p, centre);
            }
        }
    }
    if (nSum > 0) {
        // Where a face that was moved back meets the floor, the cut line needs a plane along the
        // light too, like a silhouette edge. The centroid of the crossings tells which side is
        // inside.
        const TAV::Vec3f centroid = sum * (1.0f / float(nSum));
        for (int f = 0; f < 6; ++f) {
            if (nFloorPts[f] != 2)
                continue;
            const TAV::Vec3f s = floorPts[f][1] - floorPts[f][0];
            if (s.Length2() < 1.0f)
                continue;
            const TAV::Vec3f sh = Normalized(s);
            if (std::fabs(sh.Dot(l)) <= 0.999f)
                AddPlaneFacing(out, Normalized(sh.Cross(l)), floorPts[f][0], centroid);
        }
    }
    // The slice planes and the floor: every one when the whole slice lies above the floor, else
    // plane k when edge k reaches above it and the floor when edge 6 does.
    bool bAllAbove = true;
    for (int i = 0; i < 8; ++i)
        bAllAbove = bAllAbove && pts[i].z >= fFloor;
    for (int i = 0; i < 6; ++i)
        if (bAllAbove || bEdgeAbove[i])
            AddPlane(out, n[i], d[i]);
    if (bAllAbove || bEdgeAbove[6])
        AddPlane(out, {0.0f, 0.0f, 1.0f}, -fFloor);
}

void BuildCascadeLightCamera(const TAV::Vec3f& vLight, const TAV::Vec3f& vCenter, float fRadius, float fExtrude,
                             int32_t nMapSize, TAV::Matrix44& mLightView, TAV::Matrix44& mLightProj)
{
    // When the light is within about 6 degrees of the vertical, z is almost parallel to the
    // viewing direction and cannot serve as up, so x takes its place.
    const TAV::Vec3f up = vLight.x * vLight.x + vLight.y * vLight.y < 0.01f ? TAV::Vec3f{1.0f, 0.0f, 0.0f}
                                                                             : TAV::Vec3f{0.0f, 0.0f, 1.0f};
    const TAV::Vec3f eye = vCenter + vLight * (fRadius + fExtrude);
    mLightView = TAV::Matrix44::LookAt(vCenter, eye, up);
    const float fD = 2.0f * fRadius;
    TAV::Matrix44 o = {};
    o(0, 0) = o(1, 1) = 2.0f / fD;
    // Maps light-space depth 1 to 0 and 2r + e to 1. For r = 100 and e = 500 the scale is 1 / 699,
    // so depth 700 gives 699 / 699.
    o(2, 2) = 1.0f / (fD + fExtrude - 1.0f);
    o(3, 2) = -o(2, 2);
    o(3, 3) = 1.0f;
    // Where the world origin lands in clip space, in double precision.
    double w[3];
    for (int j = 0; j < 3; ++j) {
        w[j] = 0.0;
        for (int k = 0; k < 4; ++k)
            w[j] += double(mLightView(3, k)) * double(o(k, j));
    }
    // Clip space is 2 wide, so one texel is 1 / k. For a 2048 map and w[0] = 0.30005, w[0] * k is
    // 307.2512; taking off 0.2512 / 1024 leaves the origin on texel 307. With radius and light
    // unchanged the grid stays fixed to the world, and shadow edges do not crawl as the camera
    // moves.
    const double k = double(nMapSize) / 2.0;
    auto frac = [](double x) { return x - std::floor(x); };
    if (k > 0.0) {
        o(3, 0) = float(double(o(3, 0)) - frac(w[0] * k) / k);
        o(3, 1) = float(double(o(3, 1)) - frac(w[1] * k) / k);
    }
    o(3, 2) = float(double(o(3, 2)) - frac(w[2] * 255.0) / 255.0);
    mLightProj = o;
}

TAV::Vec3f SnapSunDirection(const TAV::Vec3f& vLight, int32_t nSnapping)
{
    if (nSnapping == 0 || !(std::sqrt(vLight.x * vLight.x + vLight.y * vLight.y) > 0.0001f))
        return vLight;
    // floor rounds downwards for either sign: with nSnapping = 10, 0.577 becomes 0.57 and -0.577
    // becomes -0.58. The result is not brought back to unit length; BuildShadowCasterVolume
    // normalises its own copy.
    const float q = float(nSnapping) * 0.001f;
    return {std::floor(vLight.x / q) * q, std::floor(vLight.y / q) * q, std::floor(vLight.z / q) * q};
}

void ComputeShadowScissor(const ShadowCascade& cas, const TAV::Matrix44& mCamView, const TAV::Matrix44& mCamProj,
                          const TAV::Matrix44& mLightView, const TAV::Matrix44& mLightProj, int32_t nMapSize,
                          int32_t (&out)[4])
{
    TAV::Matrix44 cam, camInv, light, n;
    TAV::Matrix44::Multiply(mCamView, mCamProj, cam);
    if (!TAV::Matrix44::Inverse(cam, camInv))
        camInv = TAV::Matrix44::Identity();
    TAV::Matrix44::Multiply(mLightView, mLightProj, light);
    TAV::Matrix44 t = {};
    t(0, 0) = 0.5f, t(1, 1) = -0.5f, t(2, 2) = 1.0f, t(3, 0) = 0.5f, t(3, 1) = 0.5f, t(3, 3) = 1.0f;
    TAV::Matrix44::Multiply(camInv, light, n);
    TAV::Matrix44::Multiply(n, t, n);
    float fMinU = 1000.0f, fMinV = 1000.0f, fMaxU = -1000.0f, fMaxV = -1000.0f;
    for (int i = 0; i < 8; ++i) {
        const TAV::Vec3f p = Project({(i & 1) ? cas.m_vBoxMax[0] : cas.m_vBoxMin[0],
                                      (i & 2) ? cas.m_vBoxMax[1] : cas.m_vBoxMin[1],
                                      (i & 4) ? cas.m_vBoxMax[2] : cas.m_vBoxMin[2]},
                                     n);
        fMinU = std::min(fMinU, p.x), fMaxU = std::max(fMaxU, p.x);
        fMinV = std::min(fMinV, p.y), fMaxV = std::max(fMaxV, p.y);
    }
    // A slice that lies beside the map ends with left greater than right: u from 1.2 to 1.5 is cut
    // to 1.2 and 1.0. RenderShadowMap compares the two and then sets no scissor.
    fMinU = std::max(fMinU, 0.0f), fMinV = std::max(fMinV, 0.0f);
    fMaxU = std::min(fMaxU, 1.0f), fMaxV = std::min(fMaxV, 1.0f);
    const float fSize = float(nMapSize);
    out[0] = int32_t(fSize * fMinU);
    out[1] = int32_t(fSize * fMinV);
    out[2] = int32_t(fSize * fMaxU);
    out[3] = int32_t(fSize * fMaxV);
}

float CutCascadeRange(float fRange, float fFovY, float fForwardZ, float fCameraHeight)
{
    const int64_t h = g_nShadowCSMCutoffHeight.m_nValue;
    if (h == 0)
        return fRange;
    // a is the angle between straight down and the view's top edge. From 1.5 radians on its cosine
    // nears zero or turns negative, so the range stays whole.
    const float a = fFovY * 0.5f + std::acos(std::clamp(-fForwardZ, -1.0f, 1.0f));
    if (!(a < 1.5f))
        return fRange;
    // The height drop over cos(a) is the length along the top edge, and cos(fFovY / 2) turns it
    // into view depth. Looking straight down from 660 with the setting at 16000, the drop is 500,
    // the cosines cancel and the range is at most 500.
    return std::min(fRange, std::cos(fFovY * 0.5f) * (fCameraHeight - float(h) / 100.0f) / std::cos(a));
}

}  // namespace GX
