// Terrain height sampling at random points of a 1025 x 1025 map against a plain float bilinear sampler, the whole-map passability rebuild against a plain per-cell loop, and erosion passes on a 1024 x 1024 Float32 grid against the plain erosion loops a careful programmer would write (the same rules and sums, border cells mirrored, interior cells at fixed offsets).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainErosion.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "RatioReporter.h"
#include "support/CodeEntity.h"
#include "support/WorldPools.h"

namespace {

// 1025 vertices a side bound 1024 tiles, and at four pass cells to a tile the passability map is
// 4096 cells a side. BenchPassability writes that 4096 as a literal, so a larger kSide needs those
// literals and the size of its plain array raised too.
constexpr int kSide = 1025;
// World units along one tile edge: a point at x = 450 lies at 450 / 300 = 1.5 tiles.
constexpr int kCell = 300;
constexpr int kPoints = 1 << 16;
constexpr int kRounds = 7;


// The straightforward peer: bilinear interpolation of the four corners in float.
float BilinearHeight(const TAV::Point& p, const uint16_t* pGrid)
{
    // Points off the map are pulled to its border and take the border's height.
    const float x = std::clamp(float(p.x) / kCell, 0.0f, float(kSide - 1));
    const float y = std::clamp(float(p.y) / kCell, 0.0f, float(kSide - 1));
    // The cell index stops one short of the last vertex because the code reads the vertex to the
    // right and the row below. At x = 1024 this gives cx = 1023 and fx = 1, which lands exactly on
    // the last vertex.
    const int cx = std::min(int(x), kSide - 2), cy = std::min(int(y), kSide - 2);
    const float fx = x - float(cx), fy = y - float(cy);
    const uint16_t* pRow = pGrid + cy * kSide + cx;
    const float top = pRow[0] + (pRow[1] - float(pRow[0])) * fx;
    const float bottom = pRow[kSide] + (pRow[kSide + 1] - float(pRow[kSide])) * fx;
    return top + (bottom - top) * fy;
}

// Alternating runs of the engine and the peer over one workload of fUnits units: prints the
// median rates of both (millions of szUnit per second) and the median time ratio.
template <class E, class P>
void CompareRates(E&& engine, P&& peer, double fUnits, const char* szEngine, const char* szPeer, const char* szUnit,
                  const char* szRatio)
{
    // fUnits must be the work of a single repetition, since it is divided by the seconds of one.
    std::vector<double> engineRates, peerRates, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const double fEngine = SecondsPerCall(engine);
        const double fPeer = SecondsPerCall(peer);
        engineRates.push_back(fUnits / fEngine);
        peerRates.push_back(fUnits / fPeer);
        // The ratio pairs two timings of the same round, so a change of machine speed between
        // rounds largely cancels. The median of these ratios need not equal the ratio of the two
        // printed medians.
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("%-40s %8.1f M %s/s\n", szEngine, Median(engineRates) / 1e6, szUnit);
    std::printf("%-40s %8.1f M %s/s\n", szPeer, Median(peerRates) / 1e6, szUnit);
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio(szRatio, ratios);
}

// The straightforward peer of the rebuild: per pass cell the three vertex heights of its half
// tile, a comparison with the tile step, and one byte into a plain array.
void PlainPassLoop(const uint16_t* pHeights, int nSide, int nStep, uint8_t* pOut)
{
    // For nSide = 1025 this is 4096, and pOut must hold nCells * nCells bytes.
    const int nCells = (nSide - 1) * 4;
    for (int y = 0; y < nCells; ++y) {
        const uint16_t* pRow = pHeights + (y / 4) * nSide;
        uint8_t* pDst = pOut + size_t(y) * nCells;
        for (int x = 0; x < nCells; ++x) {
            const uint16_t* pTile = pRow + x / 4;
            // These two vertices are the ends of the tile's diagonal, which both of its triangles
            // share.
            const int h00 = pTile[0], h11 = pTile[nSide + 1];
            // The third vertex tells the halves apart. Cell (1, 3) of a tile takes the vertex one
            // row down, pTile[nSide]; cell (2, 2), on the diagonal, fails the strict comparison
            // and takes pTile[1].
            const int hMid = (x % 4 < y % 4) ? pTile[nSide] : pTile[1];
            // Heights 3000, 3040 and 3010 spread over 40: the cell is written as 1 with nStep = 40
            // and as 0 with nStep = 39.
            pDst[x] = uint8_t(std::max({h00, h11, hMid}) - std::min({h00, h11, hMid}) <= nStep);
        }
    }
}

// Rolling hills with a lake, 30-degree slopes, scattered forced cells; prints cells per second
// of the rebuild and its ratio to the plain loop, first on the bare terrain and then with a few
// hundred walkable floors in the realm.
void BenchPassability()
{
    ORB::TerrainAdapter adapter;
    ORB::Terrain& t = adapter.GetTerrain();
    // A non-zero result from Init means failure, and nothing below can run without the maps.
    if (t.Init(kSide, kSide)) {
        std::printf("terrain of %d x %d could not be made\n", kSide, kSide);
        return;
    }
    t.ClearAll();
    // The waves add up to 1700 at the most, so heights stay within 1300 to 4700 and fit uint16_t
    // without wrapping.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            t.m_pHeightMap[y * kSide + x] =
                uint16_t(3000 + 1500 * std::sin(x * 0.05) * std::cos(y * 0.07) + 200 * std::sin(x * 0.31 + y * 0.23));
    // The water map is indexed with its own row width, not with kSide.
    for (int y = 200; y < 260; ++y)
        for (int x = 200; x < 280; ++x)
            t.m_pWaterHeightMap[y * t.GetWMapWidth() + x] = 4000;
    std::mt19937 random(3);
    // Odd turns force a cell passable and even turns force one impassable, 1000 draws each; a cell
    // may be drawn more than once.
    for (int i = 0; i < 2000; ++i)
        (i % 2 ? t.m_pForcePassMap : t.m_pForceImpassMap)->Set(int(random() % 4096), int(random() % 4096), true);
    ORB::g_nMaxPassableTerrainSlope.Set(30);
    const TAV::Box whole{{0, 0}, {t.GetMapWidth(), t.GetMapHeight()}};
    ORB::Terrain::ForgetPassThresholds();
    t.RecomputePassability(whole);
    // The step is read back after the slope is set, the thresholds are forgotten and the map is
    // rebuilt once. The plain loop thus compares against the engine's own step instead of deriving
    // one from 30 degrees.
    const int nStep = ORB::Terrain::GetPassThresholds().m_nTileStep;
    std::vector<uint8_t> plain(size_t(4096) * 4096);
    // Writes to a volatile must be carried out, so results that feed it keep the compiler from
    // dropping the measured loops.
    volatile int nSink = 0;
    // Both lambdas capture by reference, so the same pair serves again below once the floors are
    // in place.
    auto engine = [&](int n) {
        for (int i = 0; i < n; ++i) {
            t.RecomputePassability(whole);
            t.ApplyForcedPassability(whole);
        }
        // The hash is taken once per call, not once per repetition, so its cost is spread over n
        // rebuilds.
        nSink = nSink + int(t.HashPassability() & 1);
    };
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i)
            PlainPassLoop(t.m_pHeightMap, kSide, nStep, plain.data());
        nSink = nSink + plain[12345];
    };
    std::printf("\n");
    CompareRates(engine, peer, 4096.0 * 4096.0, "pass rebuild + forced maps", "plain per-cell loop", "cells",
                 "pass rebuild / plain loop");

    // 300 floors of 2000 x 2000 units on the hills, in a realm of their own.
    TEST::CreateWorldPools();
    {
        ORB::GameSession session;
        ORB::Realm realm;
        ORB::CMap map(TAV::Point(t.GetMapWidth(), t.GetMapHeight(), TAV::nInvalidZ));
        realm.m_pMap = &map;
        realm.m_pTerrain = &adapter;
        ORB::g_pRealm = &realm;
        ORB::g_pGameSession = &session;
        ORB::ClassRecord* pClass = TEST::RegisterClass("Floor", 0, ORB::efWalkable | ORB::efVisible);
        TEST::CodeEntity entity("Floor");
        // The two triangles share the diagonal from (-1000, -1000) to (1000, 1000) and together
        // make the square floor.
        entity.AddWalkTriangle({-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, 2000);
        entity.AddWalkTriangle({-1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}, 2000);
        pClass->m_pEntity = entity.Get();
        for (int i = 0; i < 300; ++i) {
            // Centres run from 2000 to 301999, so a floor reaching 1000 units to each side stays
            // within the 1024 * 300 = 307200 units of the map.
            const TAV::Point at(int32_t(2000 + random() % 300000), int32_t(2000 + random() % 300000), 0);
            // Each floor is placed 50 units above the ground at its centre.
            const TAV::Point pos(at.x, at.y, t.GetHeight(at) + 50);
            new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pos);
        }
        // Init and Update stay outside the timed lambda: the ratio covers rebuilding with the
        // floors present, not setting them up.
        ORB::WalkableSurfaces::Init(&realm);
        ORB::WalkableSurfaces::Update();
        // The plain loop ignores the floors and does the same work as before, so the rise of this
        // ratio over the first one is what the floors cost the engine.
        CompareRates(engine, peer, 4096.0 * 4096.0, "pass rebuild, 300 floors", "plain per-cell loop", "cells",
                     "pass rebuild with floors / plain loop");
        ORB::WalkableSurfaces::Done();
        // The map is declared after the realm and is therefore destroyed before it, so the realm
        // has to let go of it first.
        realm.m_pMap = nullptr;
        realm.m_pTerrain = ORB::GetEmptyTerrain();
    }
    TEST::DestroyWorld();
}

constexpr int kErosionSide = 1024;

// The erosion rules as a careful programmer writes them: working arrays made once, constants
// hoisted, interior cells reaching their eight neighbours (up, left, right, down, then the
// diagonals up-left, up-right, down-left, down-right) at fixed offsets and only border cells
// mirroring them; sums, shares and writes in the rules' order, so the results are the engine's.
struct PlainErosion {
    // Side of the square grid; the height arrays passed in hold n * n cells. It must be at least
    // 2, because border cells mirror to index 1 and index n - 2.
    int n;
    // Thermal uses change alone. Hydraulic keeps water in W and suspended sediment in S, and
    // gathers the pending changes of water, sediment and height in dW, dS and dH.
    std::vector<float> change, W, S, dW, dS, dH;

    static float Pos(float f) { return f > 0.0f ? f : 0.0f; }
    // Float addition depends on grouping. Adding the weights in another order could change the
    // last bits and break the byte comparison in BenchErosion.
    static float Sum(const float* w) { return ((w[0] + w[4]) + (w[1] + w[5])) + ((w[2] + w[6]) + (w[3] + w[7])); }
    static float Max(const float* w)
    {
        float m = 0.0f;
        for (int j = 0; j < 8; ++j)
            m = w[j] > m ? w[j] : m;
        return m;
    }
    // The four straight neighbours come first and the diagonals last; the coef arrays of both
    // erosions rely on that order.
    void Neighbours(int x, int y, int* nb) const
    {
        if (x > 0 && y > 0 && x < n - 1 && y < n - 1) {
            const int c = y * n + x;
            nb[0] = c - n, nb[1] = c - 1, nb[2] = c + 1, nb[3] = c + n;
            nb[4] = c - n - 1, nb[5] = c - n + 1, nb[6] = c + n - 1, nb[7] = c + n + 1;
            return;
        }
        // Row -1 becomes row 1 and row n becomes row n - 2. At y = 0 both u and d are 1, so the
        // cells of row 1 appear twice and receive two shares.
        const int u = y > 0 ? y - 1 : 1, d = y < n - 1 ? y + 1 : n - 2;
        const int l = x > 0 ? x - 1 : 1, r = x < n - 1 ? x + 1 : n - 2;
        nb[0] = u * n + x, nb[1] = y * n + l, nb[2] = y * n + r, nb[3] = d * n + x;
        nb[4] = u * n + l, nb[5] = u * n + r, nb[6] = d * n + l, nb[7] = d * n + r;
    }

    void Thermal(std::vector<float>& h, const ORB::ThermalErosionParams& p)
    {
        // The amount must be above 0, since 1 / a enters k below.
        const float a = float(p.m_nAmount) * 0.01f, per = float(p.m_nPersist) * 0.01f;
        const float T = float(p.m_nThreshold) * 0.0001f;
        const float cD = float(p.m_nDirCoefD) * 0.001f * a, cR = float(p.m_nDirCoefR) * 0.001f * a;
        // k is the part of the removed height that is handed on. With a = 0.5 the first term is (2
        // - 1) * 0.125 = 0.125; with a = 0.1 it is 1.125, and a smaller per takes over.
        const float k = std::min((1.0f / a - 1.0f) * 0.125f, per);
        const float coef[8] = {cR, cR, cR, cR, cD, cD, cD, cD};
        for (int it = 0; it < p.m_nIterations; ++it) {
            if (p.m_bSeparate)
                change.assign(h.size(), 0.0f);
            // In separate mode each cell reads the heights from the start of the pass. Otherwise
            // the writes go straight into h, later cells see them, and the row-by-row order
            // becomes part of the result.
            float* target = p.m_bSeparate ? change.data() : h.data();
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    int nb[8];
                    Neighbours(x, y, nb);
                    // With the threshold taken off first, a neighbour counts only if it lies more
                    // than T below the cell.
                    const float e = h[size_t(y * n + x)] - T;
                    bool bLower = false;
                    float w[8];
                    for (int j = 0; j < 8; ++j) {
                        const float hn = h[size_t(nb[j])];
                        bLower |= hn < e;
                        w[j] = Pos(e - hn) * coef[j];
                    }
                    // With no neighbour below e the weights are all zero, and dividing by their
                    // sum would put NaN into the heights.
                    if (!bLower)
                        continue;
                    const float m = Max(w);
                    // The shares f * w[j] add up to m * k, not m. With m = 4, weights 4 and 2 and
                    // k = 0.125, the cell loses 4 and its neighbours gain 0.333 and 0.167; the
                    // rest leaves the grid.
                    const float f = (m * k) * (1.0f / Sum(w));
                    target[y * n + x] -= m;
                    for (int j = 0; j < 8; ++j)
                        target[nb[j]] += f * w[j];
                }
            if (p.m_bSeparate)
                for (size_t i = 0; i < h.size(); ++i)
                    h[i] += change[i];
        }
    }

    void Hydraulic(std::vector<float>& H, const ORB::HydraulicErosionParams& p)
    {
        const float r = float(p.m_nDropSize) * 0.001f, still = r * 0.01f;
        const float sol = float(p.m_nSolubility) * 0.01f, keep = 1.0f - float(p.m_nEvaporation) * 0.01f;
        const float cap = float(p.m_nSedimentCapacity) * 0.01f, dep = float(p.m_nSedimentDeposition) * 0.01f;
        const float fD = float(p.m_nAmountD) * 0.001f, fR = float(p.m_nAmountR) * 0.001f;
        const float coef[8] = {fR, fR, fR, fR, fD, fD, fD, fD};
        // Each call starts dry, with nothing pending, so the first iteration applies zeros.
        for (std::vector<float>* v : {&W, &S, &dW, &dS, &dH})
            v->assign(H.size(), 0.0f);
        for (int it = 0; it < p.m_nIterations; ++it) {
            // An interval of 3 rains on iterations 0, 3, 6 and so on; it must not be 0, being a
            // divisor.
            const bool bRain = it % p.m_nDropInterval == 0;
            // The previous iteration's changes are applied here before the new scan. Evaporation
            // acts on the water that has just moved, but not on the rain added after it.
            for (size_t i = 0; i < H.size(); ++i) {
                H[i] += dH[i];
                S[i] += dS[i];
                W[i] = (W[i] + dW[i]) * keep;
                if (bRain)
                    W[i] += r;
                dW[i] = dS[i] = dH[i] = 0.0f;
            }
            // The scan reads H, W and S and writes only to the pending arrays, so no cell sees
            // another's move within the same iteration.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int c = y * n + x;
                    int nb[8];
                    Neighbours(x, y, nb);
                    const float s = H[size_t(c)] + W[size_t(c)];
                    float F[8];
                    bool bStill = true;
                    for (int j = 0; j < 8; ++j) {
                        F[j] = Pos(s - (H[size_t(nb[j])] + W[size_t(nb[j])])) * coef[j];
                        bStill &= F[j] < still;
                    }
                    const float sc = S[size_t(c)];
                    // Where no flow reaches the still limit, water stays put and the share dep of
                    // the sediment settles: 0.2 at dep = 0.5 raises the ground by 0.1.
                    if (bStill) {
                        dS[size_t(c)] -= sc * dep;
                        dH[size_t(c)] += sc * dep;
                        continue;
                    }
                    const float wc = W[size_t(c)];
                    if (wc < still)
                        continue;
                    // Half the largest weighted drop moves, but never more than the cell holds: a
                    // maximum of 0.06 with 0.02 of water moves 0.02.
                    const float moved = std::min(Max(F) * 0.5f, wc);
                    // A drop size above 0 makes still positive, so a cell that gets here has a
                    // flow of at least that much and the sum is not zero.
                    const float R = 1.0f / Sum(F);
                    dW[size_t(c)] -= moved;
                    for (int j = 0; j < 8; ++j)
                        dW[size_t(nb[j])] += moved * (F[j] * R);
                    const float cm = moved * cap;
                    float carried;
                    // Below capacity the water takes up ground. With cm = 0.10, sc = 0.04 and sol
                    // = 0.5, d is 0.03 and 0.07 travels on.
                    if (cm > sc) {
                        const float d = (cm - sc) * sol;
                        dS[size_t(c)] -= sc;
                        dH[size_t(c)] -= d;
                        carried = sc + d;
                    } else {
                        // Above capacity part of the excess settles. With sc = 0.10, cm = 0.04 and
                        // dep = 0.5, 0.03 settles, 0.04 travels on and 0.03 stays suspended here.
                        const float dp = (sc - cm) * dep;
                        dS[size_t(c)] -= dp + cm;
                        dH[size_t(c)] += dp;
                        carried = cm;
                    }
                    for (int j = 0; j < 8; ++j)
                        dS[size_t(nb[j])] += carried * (F[j] * R);
                }
        }
        // The last scan's height changes are still pending and are added here; its water and
        // sediment are dropped.
        for (size_t i = 0; i < H.size(); ++i)
            H[i] += dH[i];
    }
};

// Erosion passes per second: the engine's kernels against the plain loops, alternating; one
// pass of each first checks that both give the same heights.
void BenchErosion(std::mt19937& random)
{
    std::unique_ptr<ORB::BaseGrid> pGrid(ORB::CreateGrid(TAV::Float32, kErosionSide));
    float* pCells = static_cast<float*>(pGrid->m_pData);
    const size_t nCells = size_t(kErosionSide) * kErosionSide;
    std::uniform_real_distribution<float> dist(0.0f, 0.05f);
    for (size_t i = 0; i < nCells; ++i)
        pCells[i] = dist(random);
    std::vector<float> peerCells(pCells, pCells + nCells);
    PlainErosion plain{kErosionSide, {}, {}, {}, {}, {}, {}};
    {
        // The check works on copies, so the grids to be timed keep their starting heights.
        std::unique_ptr<ORB::BaseGrid> pCheck(pGrid->Clone());
        std::vector<float> check(peerCells);
        ORB::ThermalErode(*pCheck, ORB::ThermalErosionParams{});
        plain.Thermal(check, ORB::ThermalErosionParams{});
        const bool bThermal = std::memcmp(pCheck->m_pData, check.data(), nCells * 4) == 0;
        // This runs on the thermal result, so a thermal mismatch will usually show up in the
        // hydraulic answer as well.
        ORB::HydraulicErode(*pCheck, nullptr, ORB::HydraulicErosionParams{});
        plain.Hydraulic(check, ORB::HydraulicErosionParams{});
        const bool bHydraulic = std::memcmp(pCheck->m_pData, check.data(), nCells * 4) == 0;
        std::printf("plain loops give the engine's heights: thermal %s, hydraulic %s\n", bThermal ? "yes" : "NO",
                    bHydraulic ? "yes" : "NO");
    }

    struct Pair {
        const char* szEngine;
        const char* szPeer;
        std::function<void(int)> engine, peer;
    };
    // Nothing is reset between calls: each side goes on eroding its own grid, and the hydraulic
    // pair starts from what the thermal runs left.
    const Pair pairs[] = {
        {"ThermalErosion sweep", "thermal plain loop",
         [&](int n) {
             for (int i = 0; i < n; ++i)
                 ORB::ThermalErode(*pGrid, ORB::ThermalErosionParams{});
         },
         [&](int n) {
             for (int i = 0; i < n; ++i)
                 plain.Thermal(peerCells, ORB::ThermalErosionParams{});
         }},
        {"HydraulicErosion iteration", "hydraulic plain loop",
         [&](int n) {
             for (int i = 0; i < n; ++i)
                 ORB::HydraulicErode(*pGrid, nullptr, ORB::HydraulicErosionParams{});
         },
         [&](int n) {
             for (int i = 0; i < n; ++i)
                 plain.Hydraulic(peerCells, ORB::HydraulicErosionParams{});
         }},
    };
    for (const Pair& pair : pairs) {
        std::vector<double> engineRates, peerRates, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const double fEngine = SecondsPerCall(pair.engine);
            const double fPeer = SecondsPerCall(pair.peer);
            engineRates.push_back(1.0 / fEngine);
            peerRates.push_back(1.0 / fPeer);
            ratios.push_back(fEngine / fPeer);
        }
        std::printf("%-40s %8.2f passes/s\n", pair.szEngine, Median(engineRates));
        std::printf("%-40s %8.2f passes/s\n", pair.szPeer, Median(peerRates));
        PrintMedianRatio((std::string(pair.szEngine) + " / peer").c_str(), ratios);
    }
}

}  // namespace

int main()
{
    // One generator feeds the heights, the points and then BenchErosion, so adding or removing a
    // draw here changes the erosion grid too.
    std::mt19937 random(11);
    std::vector<uint16_t> heights(size_t(kSide) * kSide);
    for (uint16_t& h : heights)
        h = uint16_t(random() % 20000);
    // Coordinates stay below 300 * 1024 = 307200, so the peer's clamps never change a point.
    std::vector<TAV::Point> points(kPoints);
    for (TAV::Point& p : points)
        p = TAV::Point{int32_t(random() % (kCell * (kSide - 1))), int32_t(random() % (kCell * (kSide - 1)))};

    volatile int64_t nSink = 0;
    auto engine = [&](int n) {
        int64_t nSum = 0;
        for (int i = 0; i < n; ++i)
            for (const TAV::Point& p : points)
                nSum += ORB::SampleHeightMap(p, kCell, heights.data(), kSide, kSide);
        nSink = nSink + nSum;
    };
    auto peer = [&](int n) {
        double fSum = 0;
        for (int i = 0; i < n; ++i)
            for (const TAV::Point& p : points)
                fSum += BilinearHeight(p, heights.data());
        nSink = nSink + int64_t(fSum);
    };
    CompareRates(engine, peer, kPoints, "SampleHeightMap", "float bilinear peer", "samples",
                 "SampleHeightMap / float bilinear");
    BenchPassability();

    std::printf("\nerosion on a %d x %d Float32 grid, default parameters\n", kErosionSide, kErosionSide);
    BenchErosion(random);
    return 0;
}
