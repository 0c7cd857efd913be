// The construction check of a turned 12-triangle box footprint over about 6 x 6 build-grid cells of a synthetic 513 x 513 vertex terrain, against a plain per-cell test of every triangle of the footprint without grids or error words.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Construction/ConstructionCheck.h"
#include "Orb/Construction/Footprint.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "RatioReporter.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSolidIntersect.h"
#include "Tav/Core/crTrig.h"

namespace {

constexpr int kSide = 513;  // 512 cells of 300 units: a valid terrain side
// A build cell is two terrain cells of 300 units wide, so the 153,600-unit side of the terrain
// holds 256 of them.
constexpr int32_t kTile = 600;
constexpr int kSites = 4096;
constexpr int kRounds = 7;

struct Site {
    TAV::Point pos;
    int32_t nAngle;
};

// Rolling hills with a lake: every grid family has cells set and clear.
void FillTerrain(ORB::Terrain& t)
{
    // Heights stay between 1400 and 2639 (2000 plus or minus 600, plus a ripple of 0 to 39), so
    // the cast to uint16_t cannot wrap.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            t.m_pHeightMap[y * kSide + x] =
                uint16_t(2000 + 600 * std::sin(x * 0.05) * std::cos(y * 0.07) + (x * 7 + y * 3) % 40);
    // The lake is a disc of radius 30 samples round (128, 96) at the single level 2300; ground
    // inside it that rises above 2300 stays higher than that level.
    for (int y = 0; y < t.GetWMapHeight(); ++y)
        for (int x = 0; x < t.GetWMapWidth(); ++x)
            t.m_pWaterHeightMap[y * t.GetWMapWidth() + x] = uint16_t((x - 128) * (x - 128) + (y - 96) * (y - 96) < 900 ? 2300 : 0);
}

// The footprint box: 2800 x 2200 units, 800 high, so that turned it spans about 6 x 6 cells.
const TAV::Box kFootprint(TAV::Point(-1400, -1100, 0), TAV::Point(1400, 1100, 800));

// The peer: the same 12 triangles, then every cell of their box against every triangle.
int PlainFootprintTest(const Site& site, int32_t nMaxHeight)
{
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(site.nAngle, nSin, nCos);
    TAV::Point corners[8];
    TAV::Box box;
    // Bit 0 of i picks max x, bit 1 max y and bit 2 max z, so corner 5 (binary 101) has max x, min
    // y, max z. The index triples in kFaces depend on this numbering.
    for (int i = 0; i < 8; ++i) {
        const TAV::Point local((i & 1) ? kFootprint.max.x : kFootprint.min.x, (i & 2) ? kFootprint.max.y : kFootprint.min.y,
                               (i & 4) ? kFootprint.max.z : kFootprint.min.z);
        TAV::Point turned;
        // The corner is turned about the footprint's own origin before the site is added; the
        // other order would swing the whole site about the map's origin.
        TAV::RotateXYSinCos(turned, local, nSin, nCos);
        corners[i] = turned + site.pos;
        box.AddPoint(corners[i]);
    }
    // Two triangles for each side of the box, in the order min z, max z, min y, max y, min x, max
    // x.
    static constexpr int kFaces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
    // Half of the tested box's width: 600 * 4 / 10 = 240, so the box is 480 wide and leaves a
    // margin of 60 units inside each edge of the cell.
    const int32_t nHalf = kTile * 4 / 10;
    const TAV::Point half(nHalf, nHalf, nMaxHeight);
    int nHits = 0;
    // The max is exclusive: a box ending at 1200 gives 1199 / 600 = 1 and does not enter row 2.
    // Division equals rounding down only for coordinates that are not negative, which the range of
    // the sites in main ensures.
    for (int32_t r = box.min.y / kTile; r <= (box.max.y - 1) / kTile; ++r)
        for (int32_t c = box.min.x / kTile; c <= (box.max.x - 1) / kTile; ++c) {
            const TAV::Point centre(c * kTile + kTile / 2, r * kTile + kTile / 2, 0);
            // The centre goes between the first and second corner in the argument list; all are
            // points, so a swap would still compile. No early exit: a cell hit by three triangles
            // adds three.
            for (const auto& f : kFaces)
                nHits += TAV::TriangleIntersectsBox(half, corners[f[0]], centre, corners[f[1]], corners[f[2]]);
        }
    return nHits;
}

}  // namespace

int main()
{
    ORB::Terrain terrain;
    if (terrain.Init(kSide, kSide)) {
        std::printf("no terrain\n");
        return 1;
    }
    terrain.ClearAll();
    FillTerrain(terrain);
    ORB::BuildGridSettings settings;
    settings.m_nTile = kTile;
    settings.m_nLandZTolerance = 80;
    settings.m_nFlatZTolerance = 40;
    settings.m_nSlightSlopeZTolerance = 120;
    settings.m_nWaterDepth = 100;
    ORB::BaseGrid* apBuild[ORB::bgCount];
    int32_t nSide = 0;
    if (ORB::CreateBuildGrids(terrain, 0, settings, apBuild, nSide)) {
        std::printf("no build grids\n");
        return 1;
    }
    // The check's grids by name, as a script's set gives them; no extended water grids.
    ORB::BaseGrid* apCheck[ORB::cgCount] = {apBuild[ORB::bgBuilt], apBuild[ORB::bgGhosts], apBuild[ORB::bgDeepWater],
                                           apBuild[ORB::bgFlat],  apBuild[ORB::bgWater],  apBuild[ORB::bgCliff],
                                           apBuild[ORB::bgSlightSlope], nullptr,          nullptr,
                                           nullptr};
    std::mt19937 random(5);
    std::vector<Site> sites(kSites);
    // Positions run from 3000 to 149,999. A corner reaches at most about 1,781 units from its
    // site, so every turned footprint stays within 0 to 153,600.
    for (Site& s : sites)
        s = Site{TAV::Point(int32_t(3000 + random() % 147000), int32_t(3000 + random() % 147000)),
                 int32_t(random() % 21600)};
    const ORB::CBuildGridTransform frame(terrain, 0);
    const int32_t nExtension = frame.GetExtension(ORB::g_nGridExtendTiles);
    const int32_t nMaxHeight = ORB::g_nConstructionMaxHeight;

    // The volatile sink uses the results of both sides, so that the compiler cannot drop the loops
    // being timed.
    volatile int64_t nSink = 0;
    auto engine = [&](int n) {
        int64_t nWords = 0;
        for (int i = 0; i < n; ++i)
            for (const Site& s : sites) {
                ORB::ConstructionCheck check(apCheck, nExtension, ORB::ConstructionSwitches());
                // The cells are shared state outside the check object, so each site clears them
                // first, then adds its footprint, then runs the check on it.
                ORB::ClearConstructionCells();
                ORB::AddBoxFootprint(terrain, kFootprint, 100, s.pos, s.nAngle);
                check.Run(frame, kTile);
                nWords += check.m_szError != nullptr;
            }
        nSink = nSink + nWords;
    };
    auto peer = [&](int n) {
        int64_t nHits = 0;
        for (int i = 0; i < n; ++i)
            for (const Site& s : sites)
                nHits += PlainFootprintTest(s, nMaxHeight);
        nSink = nSink + nHits;
    };
    std::vector<double> engineRates, peerRates, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        // One call covers all kSites sites, so sites divided by seconds gives checks per second:
        // 4096 sites in 0.002 s are 2,048,000.
        engineRates.push_back(kSites / fEngine);
        peerRates.push_back(kSites / fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("build grid %d x %d cells of %d units, footprint of 12 triangles over about 6 x 6 cells\n", nSide, nSide,
                kTile);
    std::printf("%-44s %10.0f checks/s\n", "GetConstructionError (box form)", Median(engineRates));
    std::printf("%-44s %10.0f checks/s\n", "plain per-cell test of every triangle", Median(peerRates));
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("construction check / plain per-cell test", ratios);
    // The build grids belong to main; apCheck only borrows the same pointers and must not be used
    // after this.
    for (ORB::BaseGrid* p : apBuild)
        delete p;
    return 0;
}
