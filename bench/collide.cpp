// Collide on a 513 x 513-vertex map with hills and a lake and 3000 seeded boxes: the engine's obstacle gathering and sweep against the uniform grid a user writes: the prebuilt obstacle triangles binned by their bounds, each call sweeping the circle over the triangles of the cells its path covers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Orb/Movement/Collide.h"
#include "Orb/Movement/CollisionObstacles.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "RatioReporter.h"
#include "support/CodeEntity.h"
#include "support/WorldPools.h"

namespace {

constexpr int kVertices = 513;
constexpr int kObjects = 3000;
constexpr int kCalls = 100000;
constexpr int kRadius = 40;  // world units; positions in tenths with scale 10
constexpr int kScale = 10;
constexpr int kRounds = 5;

// One collision query: start and movement, both in tenths of a world unit.
struct Call {
    TAV::Point pos, vec;
};

// The peer's test: the circle (plane radius R) moved from S by V against a triangle's three edges
// and three corners, lowering best to the earliest contact parameter in [0, best).
void PeerSweepTriangle(const ORB::PlanePoint& S, const ORB::PlanePoint& V, double R, const ORB::CollisionTriangle& t,
                       double& best)
{
    // Solves |S + tV - A| = R for t, the moment the circle touches a corner. From (0, 0) along
    // (100, 0) with R = 10 and the corner at (50, 0): a = 10000, b = -10000, c = 2400, so t =
    // (10000 - 2000) / 20000 = 0.4, with the centre at 40.
    auto corner = [&](double ax, double ay) {
        const double fx = S.x - ax, fy = S.y - ay;
        const double a = double(V.x) * V.x + double(V.y) * V.y;
        const double b = 2 * (fx * V.x + fy * V.y), c = fx * fx + fy * fy - R * R;
        const double disc = b * b - 4 * a * c;
        // A zero movement has no contact time and would divide by zero; a negative discriminant
        // means the path passes the corner by more than R.
        if (a <= 0 || disc < 0)
            return;
        // The smaller root is where the circle first touches; the larger is where it leaves. If
        // the circle already overlaps the corner at the start, the smaller root is negative and is
        // passed over.
        const double t = (-b - std::sqrt(disc)) / (2 * a);
        if (t >= 0 && t < best)
            best = t;
    };
    // Finds when the centre is R away from the edge's line, then checks that the touching point
    // lies on the edge. For the edge from (50, -20) to (50, 20) and the movement above, d0 = 50
    // and dv = -100, so the near side gives t = (10 - 50) / -100 = 0.4.
    auto edge = [&](double ax, double ay, double bx, double by) {
        const double ex = bx - ax, ey = by - ay, l = std::sqrt(ex * ex + ey * ey);
        // An edge without length has no normal; its end points are covered by the corner test.
        if (l <= 0)
            return;
        const double nx = -ey / l, ny = ex / l;
        const double d0 = (S.x - ax) * nx + (S.y - ay) * ny, dv = V.x * nx + V.y * ny;
        // Moving parallel to the line, the distance never changes, so there is no moment of
        // contact to solve for.
        if (dv == 0)
            return;
        // The normal's direction depends on the order of the corners, so both sides of the line
        // are tried.
        for (double side : {R, -R}) {
            const double t = (side - d0) / dv;
            if (t < 0 || t >= best)
                continue;
            // Projects the centre at time t onto the edge. With u outside 0 to 1 the circle meets
            // the line beyond the edge's ends, and contact there is left to the corners.
            const double px = S.x + t * V.x - ax, py = S.y + t * V.y - ay;
            const double u = (px * ex + py * ey) / (l * l);
            if (u >= 0 && u <= 1)
                best = t;
        }
    };
    corner(t.x0, t.y0);
    corner(t.x1, t.y1);
    corner(t.x2, t.y2);
    edge(t.x0, t.y0, t.x1, t.y1);
    edge(t.x0, t.y0, t.x2, t.y2);
    edge(t.x1, t.y1, t.x2, t.y2);
}

// The peer: the triangles binned into square cells by their bounds; a call visits the cells of
// its path's bounds (grown by the radius) and tests each triangle there once. Returns the
// earliest contact parameter in [0, 1], or 2 for none.
class PeerGrid {
public:
    // m_nSide is declared before m_cells, so it is ready when the cell array is sized from it. The
    // added 1 gives a partial last cell its place.
    PeerGrid(const std::vector<ORB::CollisionTriangle>& tris, double fExtent, double fCell)
        : m_tris(tris), m_fCell(fCell), m_nSide(int(fExtent / fCell) + 1), m_cells(size_t(m_nSide) * size_t(m_nSide)),
          m_stamps(tris.size(), 0)
    {
        for (uint32_t i = 0; i < uint32_t(tris.size()); ++i) {
            const ORB::CollisionTriangle& t = tris[i];
            // A triangle is entered into each cell its bounds touch, so a large one appears in
            // several lists.
            const int x0 = Clamp(std::min({t.x0, t.x1, t.x2})), x1 = Clamp(std::max({t.x0, t.x1, t.x2}));
            const int y0 = Clamp(std::min({t.y0, t.y1, t.y2})), y1 = Clamp(std::max({t.y0, t.y1, t.y2}));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    m_cells[size_t(y) * size_t(m_nSide) + size_t(x)].push_back(i);
        }
    }
    double Sweep(const ORB::PlanePoint& S, const ORB::PlanePoint& V, double R)
    {
        // A new stamp makes the marks of earlier calls stale at once, without clearing the array.
        // Stamps start at 0 and the first call uses 1, so nothing counts as tested beforehand.
        ++m_uStamp;
        // Contacts up to parameter 2 are recorded, so a result between 1 and 2 lies beyond the end
        // of the path; the caller compares with 1.
        double best = 2.0;
        const int x0 = Clamp(std::min(S.x, S.x + V.x) - R), x1 = Clamp(std::max(S.x, S.x + V.x) + R);
        const int y0 = Clamp(std::min(S.y, S.y + V.y) - R), y1 = Clamp(std::max(S.y, S.y + V.y) + R);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (uint32_t i : m_cells[size_t(y) * size_t(m_nSide) + size_t(x)])
                    if (m_stamps[i] != m_uStamp) {
                        // Marked at the first meeting, so the same triangle in a neighbouring cell
                        // is skipped.
                        m_stamps[i] = m_uStamp;
                        PeerSweepTriangle(S, V, R, m_tris[i], best);
                    }
        return best;
    }

private:
    // Coordinates off the grid fall into its border cells. Filling and sweeping both use this, so
    // triangles beyond the edge are still found. With cells of 20000, 45000 gives 2 and -300 gives
    // 0.
    int Clamp(double f) const { return std::clamp(int(std::floor(f / m_fCell)), 0, m_nSide - 1); }
    // A reference, not a copy: the triangle vector must outlive the grid and must not change after
    // it is built.
    const std::vector<ORB::CollisionTriangle>& m_tris;
    double m_fCell;
    int m_nSide;
    std::vector<std::vector<uint32_t>> m_cells;
    std::vector<uint32_t> m_stamps;
    uint32_t m_uStamp = 0;
};

}  // namespace

int main()
{
    std::mt19937 rng(20261214);
    // Both bounds are included: randIn(50, 200) can return 50 as well as 200.
    auto randIn = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };

    TEST::CreateWorldPools();
    ORB::GameSession session;
    session.SetClocks(1000, 1000, 1000);
    ORB::g_pGameSession = &session;
    auto pRealm = std::make_unique<ORB::Realm>();
    auto* pAdapter = new ORB::TerrainAdapter;
    // The realm owns the adapter through this pointer; m_pTerrain is a second, plain pointer to
    // the same object.
    pRealm->m_pOwnedTerrain.reset(pAdapter);
    pRealm->m_pTerrain = pAdapter;
    ORB::Terrain& terrain = pAdapter->GetTerrain();
    // A nonzero result means failure.
    if (terrain.Init(kVertices, kVertices)) {
        std::printf("terrain not made\n");
        return 1;
    }
    terrain.ClearAll();
    const int32_t nSize = terrain.GetMapWidth();
    pRealm->m_pMap = new ORB::CMap(TAV::Point(nSize, nSize, TAV::nInvalidZ));
    ORB::g_pRealm = pRealm.get();

    // Rolling hills with a few steep ridges, and a lake in a hollow.
    const int nW = terrain.GetHMapWidth();
    for (int j = 0; j < nW; ++j)
        for (int i = 0; i < nW; ++i) {
            const double x = i * 300.0, y = j * 300.0;
            // The waves keep the height between 900 and 5100 before the terraces and the hollow
            // are added.
            double h = 3000 + 1500 * std::sin(x / 9000.0) * std::cos(y / 7000.0) + 600 * std::sin(x / 1700.0 + y / 2300.0);
            // Terraces with steep faces along diagonal lines.
            h += std::fmod(x + y, 20000.0) < 6000.0 ? 800 : 0;
            const double dx = x - nSize * 0.3, dy = y - nSize * 0.6;
            // A bell-shaped hollow, 2500 deep at its centre, where the lake is placed.
            h -= 2500 * std::exp(-(dx * dx + dy * dy) / (2.0 * 12000.0 * 12000.0));
            // The hollow can push the height below zero, and converting a negative double to an
            // unsigned type is undefined, so the clamp comes first.
            terrain.m_pHeightMap[j * nW + i] = uint16_t(std::clamp(h, 0.0, 60000.0));
        }
    for (int j = 0; j < terrain.GetWMapHeight(); ++j)
        for (int i = 0; i < terrain.GetWMapWidth(); ++i) {
            // Water samples are 600 units apart, twice the spacing of the height samples, so the
            // centre matches the hollow's.
            const double dx = i * 600.0 - nSize * 0.3, dy = j * 600.0 - nSize * 0.6;
            terrain.m_pWaterHeightMap[j * terrain.GetWMapWidth() + i] =
                uint16_t(dx * dx + dy * dy < 15000.0 * 15000.0 ? 2200 : 0);
        }

    // Eight box entities of 100 to 400 units a side and 100 to 200 high.
    std::vector<std::unique_ptr<TEST::CodeEntity>> entities;
    for (int k = 0; k < 8; ++k) {
        auto e = std::make_unique<TEST::CodeEntity>("BenchBox");
        // hx and hy are half sides, so the box is 100 to 400 across; hz is the full height,
        // because the box stands on z = 0.
        const int32_t hx = randIn(50, 200), hy = randIn(50, 200), hz = randIn(100, 200);
        const TAV::Point mn(-hx, -hy, 0), mx(hx, hy, hz);
        const TAV::Point c[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z},
                                 {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
        // Each row lists a face's four corners in order around it, so that splitting along the
        // diagonal from the first to the third gives two triangles, 12 for a box.
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        // Half the box's diagonal, with 1 added against the rounding down.
        const int32_t nRadius = int32_t(TAV::Point::Length(mx - mn) / 2 + 1);
        for (const auto& f : faces) {
            e->AddSurfaceTriangle(ORB::kCollisionKind, c[f[0]], c[f[1]], c[f[2]], nRadius);
            e->AddSurfaceTriangle(ORB::kCollisionKind, c[f[0]], c[f[2]], c[f[3]], nRadius);
        }
        e->SetSphere(TAV::Point(0, 0, hz / 2), nRadius);
        // Only the owning pointer moves into the vector; the entity keeps its address as the
        // vector grows.
        entities.push_back(std::move(e));
    }
    ORB::ClassRecord* pClass = TEST::RegisterClass("BenchBox", 0, ORB::efCollision | ORB::efVisible);
    std::vector<ORB::GameObject*> objects;
    for (int k = 0; k < kObjects; ++k) {
        const TAV::Point pos(randIn(1000, nSize - 1000), randIn(1000, nSize - 1000), 0);
        // The eight entities are used in turn, so each shape serves 375 of the 3000 objects.
        TEST::CodeEntity& e = *entities[size_t(k) % entities.size()];
        // The object takes its collision flag from the class's entity as it is made.
        pClass->m_pEntity = e.Get();
        auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pos);
        p->m_pEntity = e.Get();
        // The state index comes from the object's own entity, since the two belong together.
        p->m_state = int16_t(e.Idle());
        p->m_angle = int16_t(randIn(0, 21599));
        // The position was made with z = 0, so the terrain height under the object is stored
        // separately.
        p->m_zGround = terrain.GetHeight(pos);
        objects.push_back(p);
    }
    // The loop left the class pointing at the last entity used; the objects keep their own
    // pointers.
    pClass->m_pEntity = nullptr;
    // The surface cache keeps nothing before its first frame.
    pRealm->m_surfaceCache.Trim();

    // The peer's obstacles: every object's world-space collision triangles and the map's terrain
    // obstacle triangles, in the plane.
    std::vector<ORB::CollisionTriangle> peerTris;
    ORB::SurfaceList surfaces;
    for (ORB::GameObject* p : objects) {
        surfaces.clear();
        p->BuildSurfaces(ORB::kCollisionKind, surfaces);
        // Multiplied by 10 to match the calls, whose positions are in tenths; z is dropped,
        // because the peer works in the plane.
        for (const ORB::WorldSurface& s : surfaces)
            peerTris.push_back({s.m_Corners[0].x * 10.0f, s.m_Corners[0].y * 10.0f, s.m_Corners[1].x * 10.0f,
                                s.m_Corners[1].y * 10.0f, s.m_Corners[2].x * 10.0f, s.m_Corners[2].y * 10.0f, p});
    }
    // Taken before the terrain triangles are appended, so that the report can give the two counts
    // separately.
    const size_t nObjectTris = peerTris.size();
    ORB::CollectTerrainObstacles(TAV::Box(TAV::Point(0, 0), TAV::Point(nSize, nSize)), peerTris, terrain);

    std::vector<Call> calls;
    for (int k = 0; k < kCalls; ++k) {
        // Starting points keep 2000 units from the border. The longest movement plus the radius is
        // 1540, so no path leaves the map.
        const TAV::Point pos(randIn(2000, nSize - 2000) * kScale, randIn(2000, nSize - 2000) * kScale);
        // The angle is drawn in tenths of a degree and turned into radians: 900 becomes 90
        // degrees, or pi / 2.
        const double fLen = randIn(100, 1500) * kScale, fAngle = randIn(0, 3599) * 3.14159265358979 / 1800.0;
        calls.push_back({pos, TAV::Point(int32_t(fLen * std::cos(fAngle)), int32_t(fLen * std::sin(fAngle)))});
    }

    // One byte per call keeps the answers for the comparison after the timing.
    std::vector<uint8_t> engineHit(calls.size()), peerHit(calls.size());
    auto runEngine = [&](int nTimes) {
        for (int r = 0; r < nTimes; ++r)
            for (size_t k = 0; k < calls.size(); ++k)
                engineHit[k] = ORB::Collide(calls[k].pos, kRadius, calls[k].vec, kScale, TAV::StrID(), false, nullptr,
                                            nullptr)
                                   .m_bHit;
    };
    const double R = double(kRadius) * kScale;
    // Cells of 2000 units (in the calls' tenths), about a longest call's length.
    PeerGrid peerGrid(peerTris, double(nSize) * kScale, 2000.0 * kScale);
    auto runPeer = [&](int nTimes) {
        for (int r = 0; r < nTimes; ++r)
            for (size_t k = 0; k < calls.size(); ++k)
                peerHit[k] = peerGrid.Sweep({float(calls[k].pos.x), float(calls[k].pos.y)},
                                            {float(calls[k].vec.x), float(calls[k].vec.y)}, R) <= 1.0;
    };
    std::vector<double> engineRate, peerRate, ratios;
    for (int r = 0; r < kRounds; ++r) {
        // A timed pass runs through all the calls, so dividing by kCalls gives the time of a
        // single one.
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(runEngine) / double(kCalls); },
                       [&] { return SecondsPerCall(runPeer) / double(kCalls); });
        engineRate.push_back(1.0 / fEngine);
        peerRate.push_back(1.0 / fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    // One more untimed pass of each, so the hits counted below come from complete passes over the
    // same calls.
    runEngine(1);
    runPeer(1);
    size_t nBoth = 0, nPeer = 0, nEngine = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
        nEngine += engineHit[k];
        nPeer += peerHit[k];
        // Counted per call: comparing this with the two single counts shows how far the engine and
        // the peer agree, which equal totals alone would not.
        nBoth += engineHit[k] && peerHit[k];
    }
    std::printf("Collide, %d x %d vertices, %d boxes (%zu object triangles, %zu terrain obstacle triangles), "
                "%d calls of radius %d, vectors 100..1500, %d alternating rounds\n",
                kVertices, kVertices, kObjects, nObjectTris, peerTris.size() - nObjectTris, kCalls, kRadius, kRounds);
    std::printf("%-40s %12.0f calls/s\n", "engine Collide", Median(engineRate));
    std::printf("%-40s %12.0f calls/s\n", "uniform grid of the triangles", Median(peerRate));
    std::printf("contacts: engine %.1f %%, peer %.1f %%, both %.1f %%\n", 100.0 * double(nEngine) / kCalls,
                100.0 * double(nPeer) / kCalls, 100.0 * double(nBoth) / kCalls);
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("engine / uniform grid", ratios);

    // The realm is destroyed before DestroyWorld runs, the reverse of the order in which they were
    // set up.
    pRealm.reset();
    TEST::DestroyWorld();
    return 0;
}
