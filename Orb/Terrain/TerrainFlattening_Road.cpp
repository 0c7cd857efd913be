// The road corridor sweep, nearest spline parameters, the road checks and the road position test.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/World/RoadSystem.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>

namespace ORB {
namespace TerrainFlattening {

namespace {
// Turns a road's spline and width into the height map vertices beneath it, then checks or edits
// them. SweepRoad walks the curve and fills the shared Spans() table piece by piece, calling an
// action for each piece. One such action, CollectRoadParams, stores every covered vertex with its
// nearest spline parameter in RoadParams(); the blur and mark actions work straight from the
// spans. The checks and the profile fit read RoadParams(), so a collect must come first, and the
// terrain must already be prepared. Functions that start a sweep clear RoadParams() beforehand, so
// its contents do not outlast the next one.
constexpr int32_t kChunk = 512;
constexpr int32_t kTestRoadWidth = 100;
constexpr int32_t kEdgeMargin = 1000;
}  // namespace

// A span row holds one minimum and one maximum column, so a bending road swept whole would also
// cover the ground between its arms; short pieces keep the spans close to the road. The action
// returns false to stop the sweep. With a length of 0 or no span rows it is not called at all.
void SweepRoad(int32_t nWidth, const TAV::BS3Spline& spline, const ChunkAction& fnChunk)
{
    const int32_t nLen = TAV::BS3_GetLength2D(spline, 20);
    if (nLen <= 0 || Spans().Rows() == 0)
        return;
    const TAV::BS3Params params = TAV::BS3_GetParams(spline);
    // A longer road gets a smaller parameter step, which keeps the distance between samples
    // roughly even: length 2000 gives 204800 / 2000 = 102.
    const int32_t nStep = std::clamp(204800 / nLen, 1, TAV::BS3RANGE);
    const int32_t nHalf = nWidth / 2;
    const int32_t nLastRow = Spans().Rows() - 1;
    const int32_t yMin = std::min({spline.P0.y, spline.P1.y, spline.P2.y, spline.P3.y});
    const int32_t yMax = std::max({spline.P0.y, spline.P1.y, spline.P2.y, spline.P3.y});
    // The curve stays within the hull of its control points, so their y range widened by half the
    // width is the first guess at the rows. The 64-bit sums avoid overflow before the clamp.
    int32_t lo = std::clamp(int32_t((int64_t(yMin) - nHalf) / kCell), 0, nLastRow);
    int32_t hi = std::clamp(int32_t((int64_t(yMax) + nHalf + kCell - 1) / kCell), 0, nLastRow);
    Spans().ResetRows(lo, hi);

    int32_t nChunkEnd = kChunk;
    TAV::Point prev = TAV::BS3_EvalParams2D(params, 0);
    for (int32_t t = 0;; t += nStep) {
        const int32_t tt = std::min(t, TAV::BS3RANGE);
        // At parameter 0 the sample is taken one step ahead, since the start minus itself has no
        // direction. prev stays at the start, so the next pass gets the same direction.
        const TAV::Point cur = TAV::BS3_EvalParams2D(params, tt == 0 ? std::min(nStep, TAV::BS3RANGE) : tt);
        TAV::Point d = cur - prev;
        if (tt != 0)
            prev = cur;
        // The direction is scaled to half the width and turned a quarter both ways: d = (50, 0)
        // puts left at y + 50 and right at y - 50.
        d.SetLen2D(nHalf);
        const TAV::Point left(cur.x - d.y, cur.y + d.x);
        const TAV::Point right(cur.x + d.y, cur.y - d.x);
        // An edge point can fall outside the estimated rows. Newly reached rows are reset before
        // use, as they may still hold spans from earlier work.
        for (const TAV::Point& e : {left, right}) {
            const int32_t r = e.y / kCell;
            if (r < lo) {
                const int32_t nNew = std::max(r, 0);
                Spans().ResetRows(nNew, lo - 1);
                lo = nNew;
            } else if (r > hi) {
                const int32_t nNew = std::min(r, nLastRow);
                Spans().ResetRows(hi + 1, nNew);
                hi = nNew;
            }
        }
        Spans().AddPointCover(left);
        Spans().AddPointCover(right);
        if (t == 0) {
            Spans().AddEdgeCover(left, right);
            continue;
        }
        // With a step of 102 the samples run 510, 612, so the first piece closes at 612 while the
        // action is told 0 to 512. The live range is half-open, hence hi + 1.
        if (tt > nChunkEnd || tt == TAV::BS3RANGE) {
            Spans().AddEdgeCover(left, right);
            Spans().SetLive(lo, hi + 1);
            if (!fnChunk(nChunkEnd - kChunk, nChunkEnd))
                break;
            Spans().ResetRows(lo, hi);
            nChunkEnd += kChunk;
            // The next piece starts from the same cross-section, so no gap opens between
            // neighbours.
            Spans().AddEdgeCover(left, right);
        }
        if (tt == TAV::BS3RANGE)
            break;
    }
    // Reached at the end of the curve and after an early stop alike, so later users of the spans
    // are not limited to the last piece's rows.
    Spans().SetLiveAll();
}

// Narrows the range in rounds of nine samples, following the nearest one each time. It does not
// return to other parts of the range, so a tight t0 to t1 matters where the curve passes near p
// twice. A spline whose ends share x and y gives parameter 0.
NearestParam FindNearestParam(const TAV::BS3Spline& spline, const TAV::Point& p, int32_t t0, int32_t t1)
{
    if (spline.P0.x == spline.P3.x && spline.P0.y == spline.P3.y)
        return {spline.P0, 0};
    const TAV::BS3Params params = TAV::BS3_GetParams(spline);
    if (t0 == t1)
        return {TAV::BS3_EvalParams2D(params, t0), t0};
    NearestParam best{TAV::BS3_EvalParams2D(params, t0), t0};
    int32_t nStart = t0, nEnd = t1;
    for (;;) {
        const int32_t nRange = nEnd - nStart;
        uint64_t uBest = UINT64_MAX;
        for (int k = 0; k <= 8; ++k) {
            const int32_t t = nStart + k * nRange / 8;
            const TAV::Point q = TAV::BS3_EvalParams2D(params, t);
            const uint64_t uDist = TAV::Point::Dist2D2(q, p);
            // The strict comparison keeps the lower parameter on a tie.
            if (uDist < uBest) {
                uBest = uDist;
                best = {q, t};
            }
        }
        if (nRange < 8)
            break;
        // The range shrinks to a fifth or less each round: from 0 to 1024 with the best at 256,
        // the next is 154 to 358. The clamps keep it inside the caller's limits.
        nStart = std::max(t0, best.m_nParam - nRange / 10);
        nEnd = std::min(t1, best.m_nParam + nRange / 10);
    }
    return best;
}

bool CollectRoadParams(const TAV::BS3Spline& spline, int32_t nStart, int32_t nEnd)
{
    // A piece can reach past its nominal end, so the search is widened by one chunk each way: 512
    // to 1024 is searched as 0 to 1536, within the spline's range.
    const int32_t t0 = std::max(0, nStart - kChunk), t1 = std::min(nEnd + kChunk, TAV::BS3RANGE);
    const SpanTable& spans = Spans();
    RoadVertexMap& params = RoadParams();
    for (int32_t r = spans.m_nFirst; r < spans.m_nEnd; ++r) {
        if (spans.IsRowEmpty(r))
            continue;
        for (int32_t c = spans.m_min[r]; c <= spans.m_max[r]; ++c) {
            const TAV::Point key(c * kCell, r * kCell);
            // Neighbouring pieces share vertices; the first piece to reach one decides its
            // parameter.
            if (params.find(key) == params.end())
                params.emplace(key, FindNearestParam(spline, key, t0, t1).m_nParam);
        }
    }
    return true;
}

bool CheckRoadOutsideMap()
{
    const Terrain* pTerrain = GetPreparedTerrain();
    const int32_t nW = pTerrain->GetMapWidth(), nH = pTerrain->GetMapHeight();
    for (const auto& entry : RoadParams()) {
        const TAV::Point& p = entry.first;
        // On a map 20000 wide, x is accepted from 1000 to 18999.
        if (p.x < kEdgeMargin || p.y < kEdgeMargin || p.x >= nW - kEdgeMargin || p.y >= nH - kEdgeMargin)
            return true;
    }
    return false;
}

bool CheckRoadUnderwater()
{
    const Terrain* pTerrain = GetPreparedTerrain();
    // Without either height map there is nothing to compare, so the road counts as dry.
    if (!pTerrain->m_pHeightMap || !pTerrain->m_pWaterHeightMap)
        return false;
    for (const auto& entry : RoadParams()) {
        const TAV::Point& p = entry.first;
        const uint16_t uWater = uint16_t(SampleHeightMap(p, Terrain::WTILE_SIZE, pTerrain->m_pWaterHeightMap,
                                                         pTerrain->GetWMapWidth(), pTerrain->GetWMapHeight()));
        const uint16_t uGround = uint16_t(SampleHeightMap(p, Terrain::HTILE_SIZE, pTerrain->m_pHeightMap,
                                                          pTerrain->GetHMapWidth(), pTerrain->GetHMapHeight()));
        // Water level with the ground is still accepted.
        if (int32_t(uWater) - int32_t(uGround) > 0)
            return true;
    }
    return false;
}

bool CheckRoadSlope(int32_t nMaxAngle)
{
    // Zero means no slope limit, not that the ground must be flat.
    if (nMaxAngle == 0)
        return false;
    // Adding 5400 arc-minutes, or 90 degrees, turns the sine into a cosine.
    const int32_t nCos = TAV::Sin(nMaxAngle + 5400);
    if (nCos == 0)
        return false;
    // For 1800 arc-minutes the cosine is about 3547, so the threshold is 354700 / 4096 = 86, and a
    // normal with z 0.85 is refused. The 0.1 below keeps a product just under a whole number from
    // being cut down by one.
    const int32_t nThreshold = nCos * 100 / 4096;
    const Terrain* pTerrain = GetPreparedTerrain();
    for (const auto& entry : RoadParams()) {
        const TAV::Vec3f n = pTerrain->GetNormal(entry.first);
        if (int32_t(n.z * 100.0f + 0.1f) < nThreshold)
            return true;
    }
    return false;
}

bool CheckRoadForcedImpassable()
{
    const Terrain* pTerrain = GetPreparedTerrain();
    const PassGrid* pImpass = pTerrain->m_pForceImpassMap;
    const PassGrid* pPass = pTerrain->m_pForcePassMap;
    if (!pImpass)
        return false;
    for (const auto& entry : RoadParams()) {
        const int32_t cx = entry.first.x / Terrain::PTILE_SIZE, cy = entry.first.y / Terrain::PTILE_SIZE;
        // Each vertex tests the 4 by 4 passability tiles from its own tile towards larger x and y.
        // A forced passable tile cancels a forced impassable one.
        for (int32_t dy = 0; dy < 4; ++dy)
            for (int32_t dx = 0; dx < 4; ++dx)
                if (pImpass->Get(cx + dx, cy + dy) && !(pPass && pPass->Get(cx + dx, cy + dy)))
                    return true;
    }
    return false;
}

namespace {

// The four checks in their order, over what RoadParams() holds.
int RunRoadChecks(int32_t nMaxAngle)
{
    // The first failure decides the result. Running this check first means the later ones sample
    // only vertices inside the map's margin.
    if (CheckRoadOutsideMap())
        return kRoadOutsideMap;
    if (CheckRoadUnderwater())
        return kRoadUnderwater;
    if (CheckRoadSlope(nMaxAngle) || CheckRoadForcedImpassable())
        return kRoadSteepTerrain;
    return kRoadOk;
}

}  // namespace

int TestRoadPosition(Realm* pRealm, const TAV::Point& p, int32_t nMaxAngle)
{
    if (!GX::GetRoadSystem(pRealm) || !GetPreparedTerrain())
        return kRoadOk;
    RoadParams().clear();
    // A short diagonal stands in for a road here, 200 units along each axis and centred on p.
    const TAV::BS3Spline spline{TAV::Point(p.x - 100, p.y - 100), TAV::Point(p.x - 50, p.y - 50),
                                TAV::Point(p.x + 50, p.y + 50), TAV::Point(p.x + 100, p.y + 100)};
    SweepRoad(kTestRoadWidth, spline,
              [&spline](int32_t a, int32_t b) { return CollectRoadParams(spline, a, b); });
    if (RoadParams().empty())
        return kRoadOk;
    return RunRoadChecks(nMaxAngle);
}

int32_t GetRoadWidth(GameObject* pRoad)
{
    // An object without an entity gets 1200, but an entity without the current state gets 0, which
    // narrows the sweep to the centre line.
    if (!pRoad->m_pEntity)
        return 1200;
    const Entity::State* pState = pRoad->m_pEntity->GetState(pRoad->m_state);
    return pState ? pState->m_nWidth : 0;
}

namespace {

// The road's width and spline when it is a road inside the map of a realm with a road system.
bool GetRoadCorridor(Realm* pRealm, GameObject* pRoad, int32_t& nWidth, TAV::BS3Spline& spline)
{
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    const Terrain* pTerrain = GetPreparedTerrain();
    if (!pRoads || !pTerrain || !pRoad || !(pRoad->m_enumFlags & efRoad))
        return false;
    // Only the object's position is tested against the map; the spline's ends may still lie
    // outside it.
    const TAV::Point& pos = pRoad->m_ptPos;
    if (pos.x < 0 || pos.y < 0 || pos.x >= pTerrain->GetMapWidth() || pos.y >= pTerrain->GetMapHeight())
        return false;
    TAV::Point pts[4];
    if (!pRoads->GetSpline(pRoad, pts))
        return false;
    spline = {pts[0], pts[1], pts[2], pts[3]};
    nWidth = GetRoadWidth(pRoad);
    return true;
}

}  // namespace

void CollectRoad(Realm* pRealm, GameObject* pRoad)
{
    // Cleared before the corridor test, so a refused object leaves an empty map, which SmoothRoad
    // takes as nothing to do.
    RoadParams().clear();
    int32_t nWidth = 0;
    TAV::BS3Spline spline;
    if (GetRoadCorridor(pRealm, pRoad, nWidth, spline))
        SweepRoad(nWidth, spline, [&spline](int32_t a, int32_t b) { return CollectRoadParams(spline, a, b); });
}

int SmoothRoad(Realm* pRealm, GameObject* pRoad, bool bTest, bool bStitch, int32_t nMaxAngle)
{
    if (!GX::GetRoadSystem(pRealm))
        return kRoadOk;
    CollectRoad(pRealm, pRoad);
    if (RoadParams().empty())
        return kRoadOk;
    // Must precede the fit, which overwrites the heights these checks read.
    if (const int nResult = RunRoadChecks(nMaxAngle))
        return nResult;
    bool bShaped = false;
    // Segments are closed before any height is written, so a failure returned here leaves the
    // ground unchanged. A test leaves bShaped false and so skips the blur.
    if (const int nResult = FitRoadProfile(pRealm, pRoad, bTest, bStitch, &bShaped))
        return nResult;
    // A road whose vertices all lie before its shaped part changes no height at all.
    if (bShaped)
        BlurRoad(pRealm, pRoad);
    return kRoadOk;
}

void BlurRoad(Realm* pRealm, GameObject* pRoad)
{
    RoadParams().clear();
    int32_t nWidth = 0;
    TAV::BS3Spline spline;
    if (!GetRoadCorridor(pRealm, pRoad, nWidth, spline))
        return;
    TAV::Box total = Realm::EmptyBox();
    // Each piece is blurred while its spans are live. The boxes are joined so that the realm is
    // notified once, after all heights are final.
    SweepRoad(nWidth, spline, [&total](int32_t, int32_t) {
        total.AddBox(SmoothBorder(int32_t(g_nRoadBlurRadius)));
        return true;
    });
    pRealm->OnTerrainChanged(total, kSurfAllPass);
    pRealm->InvalidateObjectsZ(total, false);
}

void MarkRoad(Realm* pRealm, GameObject* pRoad, bool bValue)
{
    RoadParams().clear();
    int32_t nWidth = 0;
    TAV::BS3Spline spline;
    if (!GetRoadCorridor(pRealm, pRoad, nWidth, spline))
        return;
    // Writes only the blocked map, straight from the spans, so no vertex parameters are collected.
    SweepRoad(nWidth, spline, [bValue](int32_t, int32_t) {
        Spans().FillBlocked(bValue);
        return true;
    });
}

}  // namespace TerrainFlattening
}  // namespace ORB
