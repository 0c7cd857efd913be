// Road profile fitting: segment side heights, the cubic edge profiles and the shaping (or bend and tilt test) of the vertices under a road.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/World/RoadSystem.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <vector>

namespace ORB {

// The road profile's smoothing step and its slope and tilt limits (arc-minutes).
static LuaInt g_nRoadSmoothStep("const.RoadSmoothStep", nullptr, 1500, false);
static LuaInt g_nRoadMaxSlopeAngle("const.RoadMaxSlopeAngle", nullptr, 1800, false);
static LuaInt g_nRoadMaxTiltAngle("const.RoadMaxTiltAngle", nullptr, 1200, false);

namespace TerrainFlattening {

TAV::Point GetSplineDirection(const TAV::BS3Spline& spline, int32_t t, TAV::Point* pRear)
{
    if (spline.P0.x == spline.P3.x && spline.P0.y == spline.P3.y)
        return TAV::Point(0, 0);
    const uint32_t uLen = TAV::Point::Length(spline.P3 - spline.P0);
    const int32_t e = std::max(int32_t(204800 / std::max(uLen, 1u)), 1);
    const int32_t t1 = t - e > 0 ? t - e : 0;
    const int32_t t2 = std::min(t + e, TAV::BS3RANGE);
    const TAV::BS3Params params = TAV::BS3_GetParams(spline);
    const TAV::Point rear = TAV::BS3_EvalParams(params, t1);
    if (pRear)
        *pRear = rear;
    return TAV::BS3_EvalParams(params, t2) - rear;
}

namespace {

// A vertex under the road while its profile is fitted. m_nParam holds parameter * 32768 + the
// local parameter within its segment between segmenting and shaping.
struct RoadVertex {
    int32_t x, y;
    int32_t m_nLateral;  // 2 * distance to the road line, + 1 on the left
    int32_t m_nParam;
};

// A segment's vertex range and its corners half a width left and right of the road line at its
// start and end; each corner's z is that side's height.
struct SegmentRecord {
    int m_nFirst, m_nLast;
    TAV::Point m_startL, m_startR, m_endL, m_endR;
};

class ProfileFitter {
public:
    ProfileFitter(Terrain& terrain, const TAV::BS3Spline& spline, int32_t nWidth)
        : m_terrain(terrain), m_spline(spline), m_params(TAV::BS3_GetParams(spline)), m_nWidth(nWidth)
    {
    }

    int Run(bool bTest, bool bStitch, bool& bShaped);

private:
    uint16_t& HeightAt(int32_t x, int32_t y)
    {
        const int32_t c = std::clamp(x / kCell, 0, m_terrain.GetHMapWidth() - 1);
        const int32_t r = std::clamp(y / kCell, 0, m_terrain.GetHMapHeight() - 1);
        return m_terrain.m_pHeightMap[r * m_terrain.GetHMapWidth() + c];
    }
    int32_t Sample(const TAV::Point& p) const
    {
        return SampleHeightMap(p, Terrain::HTILE_SIZE, m_terrain.m_pHeightMap, m_terrain.GetHMapWidth(),
                               m_terrain.GetHMapHeight());
    }
    static TAV::Point Scaled(TAV::Point v, int32_t nLen)
    {
        v.SetLen(nLen);
        return v;
    }
    // The tangent along p0 -> p3 of the profile's tangent length whose z follows the terrain
    // from a to b: the slope the road meets at its ends.
    TAV::Point EndTangent(const TAV::Point& p0, const TAV::Point& p3, const TAV::Point& a, const TAV::Point& b) const
    {
        TAV::Point t = Scaled(p3 - p0, m_nStep / 3);
        t.z = Sample(b) - Sample(a);
        return t;
    }
    // Closes the segment g..i; false when a side has no height to take.
    bool CloseSegment(int g, int i);
    void Corners(int32_t t, int32_t hL, int32_t hR, TAV::Point& left, TAV::Point& right) const;
    // Builds both edge profiles of segment k; false when the test finds one bending too much.
    bool BuildProfiles(size_t k, bool bTest, TAV::BS3Params prof[2]);
    // False when the test finds the road tilting too much.
    bool ShapeSegment(const SegmentRecord& rec, const TAV::BS3Params prof[2], bool bTest);

    Terrain& m_terrain;
    const TAV::BS3Spline& m_spline;
    TAV::BS3Params m_params;
    int32_t m_nWidth;
    int32_t m_nStep = 0;
    uint32_t m_uMaxDist = 1;
    std::vector<RoadVertex> m_vertices;
    std::vector<SegmentRecord> m_records;
    TAV::Point m_carried[2];
};

void ProfileFitter::Corners(int32_t t, int32_t hL, int32_t hR, TAV::Point& left, TAV::Point& right) const
{
    const TAV::Point pt = TAV::BS3_EvalParams(m_params, t);
    TAV::Point d = GetSplineDirection(m_spline, t, nullptr);
    d.SetLen(m_nWidth / 2);
    left = TAV::Point(pt.x - d.y, pt.y + d.x, hL);
    right = TAV::Point(pt.x + d.y, pt.y - d.x, hR);
}

bool ProfileFitter::CloseSegment(int g, int i)
{
    int64_t sum[2] = {0, 0};
    int64_t count[2] = {0, 0};
    bool fixed[2] = {false, false};
    for (int j = g; j <= i; ++j) {
        RoadVertex& q = m_vertices[size_t(j)];
        TAV::Point rear = m_spline.P0;
        const TAV::Point d = GetSplineDirection(m_spline, q.m_nParam, &rear);
        const int64_t cross = int64_t(d.x) * (int64_t(q.y) - rear.y) - (int64_t(q.x) - rear.x) * d.y;
        const int side = cross >= 0 ? 0 : 1;
        const uint32_t uDist = TAV::Point::Dist2D(TAV::Point(q.x, q.y), TAV::BS3_EvalParams(m_params, q.m_nParam));
        m_uMaxDist = std::max(m_uMaxDist, uDist);
        q.m_nLateral = int32_t(2 * uDist + (side == 0 ? 1 : 0));
        const int64_t h = HeightAt(q.x, q.y);
        const int other = 1 - side;
        const bool bBlocked = !g_pBlockedMap || g_pBlockedMap->Get(q.x / kCell, q.y / kCell);
        if (bBlocked) {
            if (!fixed[side]) {
                sum[side] = h;
                count[side] = 1;
                fixed[side] = true;
            } else if (!fixed[other]) {
                sum[side] += h;
                count[side] += 1;
            } else {
                sum[side] /= count[side];
                count[side] = 1;
                const int64_t m = std::min(sum[side], h);
                sum[side] = sum[other] > m ? m : std::max(sum[side], h);
            }
        } else if (!fixed[side]) {
            sum[side] += h;
            count[side] += 1;
        }
    }
    int32_t heights[2];
    for (int side = 0; side < 2; ++side) {
        if (count[side])
            heights[side] = int32_t(sum[side] / count[side]);
        else if (!m_records.empty())
            heights[side] = side == 0 ? m_records.back().m_endL.z : m_records.back().m_endR.z;
        else
            return false;
    }
    const int32_t t0 = m_vertices[size_t(g)].m_nParam, t1 = m_vertices[size_t(i)].m_nParam;
    SegmentRecord rec{g, i, {}, {}, {}, {}};
    Corners(t0, heights[0], heights[1], rec.m_startL, rec.m_startR);
    Corners(t1, heights[0], heights[1], rec.m_endL, rec.m_endR);
    m_records.push_back(rec);
    for (int j = g; j <= i; ++j) {
        RoadVertex& q = m_vertices[size_t(j)];
        const int32_t t = q.m_nParam;
        q.m_nParam = t * 32768 + (t1 > t0 ? (t - t0) * 4096 / (t1 - t0) : 0);
    }
    return true;
}

bool ProfileFitter::BuildProfiles(size_t k, bool bTest, TAV::BS3Params prof[2])
{
    const size_t nSegments = m_records.size() - 1;
    const int32_t nTangent = m_nStep / 3;
    for (int side = 0; side < 2; ++side) {
        const SegmentRecord& cur = m_records[k];
        const SegmentRecord& next = m_records[k + 1];
        const TAV::Point p0 = side == 0 ? cur.m_startL : cur.m_startR;
        const TAV::Point p3 = side == 0 ? next.m_startL : next.m_startR;
        TAV::Point t;
        if (k == 0) {
            t = EndTangent(p0, p3, p0 + Scaled(p0 - p3, nTangent), p0);
        } else {
            t = m_carried[side];
        }
        const TAV::Point p1 = p0 + t;
        if (k + 1 == nSegments) {
            t = EndTangent(p0, p3, p3, p3 + Scaled(p3 - p0, nTangent));
        } else {
            t = Scaled((side == 0 ? next.m_endL : next.m_endR) - p0, nTangent);
            m_carried[side] = t;
        }
        const TAV::Point p2 = p3 - t;
        const TAV::BS3Spline profile{p0, p1, p2, p3};
        if (bTest && TAV::BS3_GetMaxCurvature(profile).x > int32_t(g_nRoadMaxSlopeAngle))
            return false;
        prof[side] = TAV::BS3_GetParams(profile);
    }
    return true;
}

// Cosine (scaled by 4096) of the angle between v and its horizontal part, rounded half away
// from zero; the product of the squared lengths is reduced as Sqrt64 reduces its argument.
int32_t TiltAngle(const TAV::Point& v)
{
    const uint64_t uH2 = uint64_t(int64_t(v.x) * v.x) + uint64_t(int64_t(v.y) * v.y);
    const uint64_t uL2 = uH2 + uint64_t(int64_t(v.z) * v.z);
    if (uH2 == 0 || uL2 == 0)
        return 0;
    unsigned __int128 uProd = (unsigned __int128)uL2 * uH2;
    int k = 0;
    while (uProd >> 64) {
        uProd >>= 2;
        ++k;
    }
    const uint64_t uDen = uint64_t(TAV::Sqrt64(uint64_t(uProd))) << k;
    if (uDen == 0)
        return 0;
    const unsigned __int128 uNum = (unsigned __int128)uH2 * 4096;
    const uint64_t uCos = uint64_t((uNum * 2 + uDen) / (2 * (unsigned __int128)uDen));
    return TAV::Acos(int32_t(std::min<uint64_t>(uCos, 8192)));
}

bool ProfileFitter::ShapeSegment(const SegmentRecord& rec, const TAV::BS3Params prof[2], bool bTest)
{
    const int64_t maxD = m_uMaxDist;
    for (int j = rec.m_nFirst; j <= rec.m_nLast; ++j) {
        RoadVertex& q = m_vertices[size_t(j)];
        const int32_t u = q.m_nParam & 0x7FFF;
        q.m_nParam >>= 15;
        const TAV::Point l = TAV::BS3_EvalParams(prof[0], u);
        const TAV::Point r = TAV::BS3_EvalParams(prof[1], u);
        if (bTest) {
            if (TiltAngle(l - r) > int32_t(g_nRoadMaxTiltAngle))
                return false;
            continue;
        }
        const int64_t dist = q.m_nLateral / 2;
        const int64_t p = (q.m_nLateral & 1) ? std::max<int64_t>(maxD - dist, 0) : std::min(maxD + dist, 2 * maxD);
        int64_t h = int64_t(l.z) + (int64_t(r.z) - l.z) * p / (2 * maxD);
        uint16_t& cur = HeightAt(q.x, q.y);
        const int32_t c = q.x / kCell, row = q.y / kCell;
        if (!g_pBlockedMap || g_pBlockedMap->Get(c, row))
            h = (cur + h) / 2;
        // A profile that dips below 0 or rises past the 16-bit range must not wrap into a spike.
        cur = uint16_t(std::clamp<int64_t>(h, 0, 65535));
        if (g_pBlockedMap)
            g_pBlockedMap->Set(c, row, true);
    }
    return true;
}

int ProfileFitter::Run(bool bTest, bool bStitch, bool& bShaped)
{
    const int32_t nLen = TAV::BS3_GetLength2D(m_spline, 20);
    if (nLen <= 0)
        return kRoadOk;
    m_vertices.reserve(RoadParams().size());
    for (const auto& entry : RoadParams())
        m_vertices.push_back({entry.first.x, entry.first.y, 0, entry.second});
    // Vertices of equal parameter keep the map's key order, so results do not depend on the
    // sort's implementation.
    std::stable_sort(m_vertices.begin(), m_vertices.end(),
                     [](const RoadVertex& a, const RoadVertex& b) { return a.m_nParam < b.m_nParam; });

    m_nStep = int32_t(g_nRoadSmoothStep);
    if (int64_t(nLen) < 2 * int64_t(m_nStep))
        m_nStep = nLen / 2;
    int32_t s = bStitch ? nLen : m_nStep;
    int32_t tStart = 0, tEnd = TAV::BS3RANGE;
    if (!bStitch && !bTest) {
        tStart = TAV::BS3_GetCoefForLength2D(m_spline, m_nWidth / 2 - 50, true);
        tEnd = TAV::BS3_GetCoefForLength2D(m_spline, m_nWidth / 2 - 50, false);
    }

    const int n = int(m_vertices.size());
    int g = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t t = m_vertices[size_t(i)].m_nParam;
        if (t < tStart) {
            g = i + 1;
            continue;
        }
        const bool bLast = i == n - 1 || t > tEnd;
        // The arc length is a 32-bit product, so long roads wrap exactly as the stored profiles expect;
        // WrapMul wraps without undefined behaviour.
        const int32_t nArc = TAV::Point::WrapMul(t, nLen) / 4096;
        if ((nArc < s || s == nLen) && !bLast)
            continue;
        if (!CloseSegment(g, i))
            return kRoadSteepTerrain;
        s = TAV::Point::WrapAdd(s, m_nStep);
        if (nLen - s > 0 && nLen - s < m_nStep / 2)
            s = nLen;
        g = i + 1;
        if (bLast)
            break;
    }
    if (m_records.empty())
        return kRoadOk;

    const SegmentRecord& lastRec = m_records.back();
    SegmentRecord closing{-1, -1, lastRec.m_endL, lastRec.m_endR, lastRec.m_endL, lastRec.m_endR};
    closing.m_startL.z = closing.m_endL.z = HeightAt(lastRec.m_endL.x, lastRec.m_endL.y);
    closing.m_startR.z = closing.m_endR.z = HeightAt(lastRec.m_endR.x, lastRec.m_endR.y);
    m_records.push_back(closing);

    for (size_t k = 0; k + 1 < m_records.size(); ++k) {
        TAV::BS3Params prof[2];
        if (!BuildProfiles(k, bTest, prof))
            return kRoadSteepTerrain;
        if (!ShapeSegment(m_records[k], prof, bTest))
            return kRoadSteepTerrain;
    }
    bShaped = !bTest;
    return kRoadOk;
}

}  // namespace

int FitRoadProfile(Realm* pRealm, GameObject* pRoad, bool bTest, bool bStitch, bool* pShaped)
{
    bool bShaped = false;
    int nResult = kRoadOk;
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    Terrain* pTerrain = GetPreparedTerrain();
    TAV::Point pts[4];
    if (pRoads && pTerrain && pTerrain->m_pHeightMap && pRoad && !RoadParams().empty() &&
        pRoads->GetSpline(pRoad, pts)) {
        const TAV::BS3Spline spline{pts[0], pts[1], pts[2], pts[3]};
        ProfileFitter fitter(*pTerrain, spline, GetRoadWidth(pRoad));
        nResult = fitter.Run(bTest, bStitch, bShaped);
    }
    if (pShaped)
        *pShaped = bShaped;
    return nResult;
}

}  // namespace TerrainFlattening
}  // namespace ORB
