// Path searches on a 2048 x 2048-cell map of seeded walls and rooms: the engine's A* path finder against a textbook A* with std::priority_queue, both finding every one of 1000 seeded paths of up to 128 cells each way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"

namespace {

// 513 vertices leave 512 gaps of 4 cells each, hence 2048 cells a side. The terrain is made from
// the same constant, so the grid and the engine's map agree in size.
constexpr int kVertices = 513;
constexpr int kCells = (kVertices - 1) * 4;  // 2048
constexpr int kQueries = 1000;
constexpr int kReach = 128;  // a destination lies within this many cells of its start on each axis
constexpr int kRounds = 5;

struct Query {
    int32_t sx, sy, dx, dy;
};

// Rooms of 24 to 96 cells cut by walls with doors, then blocked boxes scattered over them, until
// about 30 % of the cells are blocked.
std::vector<uint8_t> MakeGrid(std::mt19937& rng)
{
    // One byte per cell, row by row at y * kCells + x: 1 is passable, 0 blocked. The searches, the
    // labels and the terrain copy share this index.
    std::vector<uint8_t> pass(size_t(kCells) * kCells, 1);
    // The far edges x1 and y1 are exclusive, and the rectangle is clipped to the map, so a box may
    // start near an edge and hang over it.
    auto block = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(kCells, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kCells, x1); ++x)
                pass[size_t(y) * kCells + size_t(x)] = 0;
    };
    // Both ends are included: randIn(24, 96) takes the draw modulo 73 and adds 24. All randomness
    // comes from one generator, so an added draw shifts everything drawn after it, the queries
    // included.
    auto randIn = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    for (int x = randIn(24, 96); x < kCells; x += randIn(24, 96)) {
        block(x, 0, x + 2, kCells);
        // Doors 6 cells long, the first at the map's edge. The chained assignment opens both
        // columns of the two-cell wall, as one column alone would leave the door shut.
        for (int y = 0; y < kCells; y += randIn(40, 160))
            for (int k = 0; k < 6; ++k)
                pass[size_t(std::min(kCells - 1, y + k)) * kCells + size_t(x)] =
                    pass[size_t(std::min(kCells - 1, y + k)) * kCells + size_t(x + 1)] = 1;
    }
    for (int y = randIn(24, 96); y < kCells; y += randIn(24, 96)) {
        // Laid after the vertical walls, so this wall also closes any of their doors it crosses.
        // Rooms can thus end up cut off, which is why queries are later drawn from one connected
        // component.
        block(0, y, kCells, y + 2);
        for (int x = 0; x < kCells; x += randIn(40, 160))
            for (int k = 0; k < 6; ++k)
                pass[size_t(y) * kCells + size_t(std::min(kCells - 1, x + k))] =
                    pass[size_t(y + 1) * kCells + size_t(std::min(kCells - 1, x + k))] = 1;
    }
    // Counts cells rather than adding up box areas, because boxes overlap walls and each other.
    auto blocked = [&] {
        size_t n = 0;
        for (uint8_t b : pass)
            n += b == 0;
        return double(n) / double(pass.size());
    };
    // The count scans over 4 million cells, so it runs once per 200 boxes. A batch blocks at most
    // 200 * 12 * 12 = 28800 cells, about 0.7 % of the map, which bounds how far the share can pass
    // 30 %.
    while (blocked() < 0.30)
        for (int i = 0; i < 200; ++i) {
            const int x = randIn(0, kCells - 1), y = randIn(0, kCells - 1);
            block(x, y, x + randIn(2, 12), y + randIn(2, 12));
        }
    return pass;
}

// Labels the 4-connected components; the label of the largest is returned.
int32_t Components(const std::vector<uint8_t>& pass, std::vector<int32_t>& label)
{
    // Blocked cells keep -1, so comparing a label with a component's id also rules out walls.
    label.assign(pass.size(), -1);
    std::vector<int32_t> stack, sizes;
    for (size_t i = 0; i < pass.size(); ++i) {
        if (!pass[i] || label[i] >= 0)
            continue;
        const int32_t id = int32_t(sizes.size());
        sizes.push_back(0);
        // An explicit stack replaces recursion, which could go millions of calls deep on a
        // component of this size.
        stack.push_back(int32_t(i));
        label[i] = id;
        while (!stack.empty()) {
            const int32_t c = stack.back();
            stack.pop_back();
            ++sizes.back();
            const int32_t x = c % kCells, y = c / kCells;
            const int32_t next[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= kCells || n[1] >= kCells)
                    continue;
                const size_t j = size_t(n[1]) * kCells + size_t(n[0]);
                if (pass[j] && label[j] < 0) {
                    // Labelled when pushed, not when popped, so a cell enters the stack once and
                    // is counted once in its component's size.
                    label[j] = id;
                    stack.push_back(int32_t(j));
                }
            }
        }
    }
    // A component's id is its index in sizes, so the position of the maximum is the label itself.
    // On a tie the lowest id wins.
    return int32_t(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
}

int32_t Octile(int32_t dx, int32_t dy)
{
    dx = std::abs(dx);
    dy = std::abs(dy);
    const int32_t l = std::max(dx, dy), s = std::min(dx, dy);
    // Straight steps cost 1 and diagonals 1448/1024, about 1.414, rounded down. For offsets 3 and
    // 4: 4 + 4344/1024 - 3 = 4 + 4 - 3 = 5, below the 7 steps that four-way movement needs. The
    // estimate therefore never exceeds the true distance, and one step changes it by at most 1.
    return l + (s * 1448) / 1024 - s;
}

// The peer: textbook A* with a binary heap of (f, g, cell), the octile heuristic, four
// neighbours at cost 1 and a closed array; a cell is pushed again when reached more cheaply. The
// arrays are reset where the last search touched them.
class TextbookAStar {
public:
    // The grid is held by reference and must outlive the searcher.
    explicit TextbookAStar(const std::vector<uint8_t>& pass)
        : m_pass(pass), m_g(pass.size(), INT32_MAX), m_closed(pass.size(), 0)
    {
    }
    // Path length in steps, -1 when none; the cells expanded are added to nExpanded.
    int32_t Find(const Query& q, int64_t& nExpanded)
    {
        // Undoes the previous search, whichever way it ended. Only the cells it reached are reset,
        // since refilling arrays of 4 million entries for every short path would dominate the
        // time.
        for (int32_t c : m_touched) {
            m_g[size_t(c)] = INT32_MAX;
            m_closed[size_t(c)] = 0;
        }
        m_touched.clear();
        using Item = std::pair<int64_t, int32_t>;  // (f << 32 | g), cell
        // std::greater turns the heap into a min-heap. Equal f falls back to the smaller g in the
        // low 32 bits, then to the smaller cell index.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        const int32_t start = q.sy * kCells + q.sx, goal = q.dy * kCells + q.dx;
        m_g[size_t(start)] = 0;
        m_touched.push_back(start);
        open.push({int64_t(Octile(q.dx - q.sx, q.dy - q.sy)) << 32, start});
        while (!open.empty()) {
            const int32_t c = open.top().second;
            open.pop();
            // A cell reached again more cheaply leaves its older, dearer entry in the heap. The
            // cheaper one pops first and closes the cell, so the leftover is dropped here and not
            // counted as an expansion.
            if (m_closed[size_t(c)])
                continue;
            m_closed[size_t(c)] = 1;
            ++nExpanded;
            // Tested on popping, not on pushing: only then is it certain that no shorter way to
            // the goal is still in the heap.
            if (c == goal)
                return m_g[size_t(c)];
            const int32_t x = c % kCells, y = c / kCells, g = m_g[size_t(c)] + 1;
            const int32_t next[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= kCells || n[1] >= kCells)
                    continue;
                const int32_t j = n[1] * kCells + n[0];
                // Closed cells need no reopening, because the heuristic changes by at most 1 per
                // step of cost 1 and so a closed cell's g is already the smallest.
                if (!m_pass[size_t(j)] || m_closed[size_t(j)] || g >= m_g[size_t(j)])
                    continue;
                // INT32_MAX means not yet reached in this search, so each cell is listed for the
                // reset once, however often its g improves.
                if (m_g[size_t(j)] == INT32_MAX)
                    m_touched.push_back(j);
                m_g[size_t(j)] = g;
                const int64_t f = g + Octile(q.dx - n[0], q.dy - n[1]);
                // g is not negative and fits the low half, so the OR leaves f intact: f = 12 and g
                // = 5 give 12 * 2^32 + 5.
                open.push({(f << 32) | g, j});
            }
        }
        return -1;
    }

private:
    const std::vector<uint8_t>& m_pass;
    std::vector<int32_t> m_g;
    std::vector<uint8_t> m_closed;
    std::vector<int32_t> m_touched;
};

}  // namespace

int main()
{
    // The fixed seed repeats the same sequence of draws on every run.
    std::mt19937 rng(20240601);
    const std::vector<uint8_t> pass = MakeGrid(rng);
    std::vector<int32_t> label;
    const int32_t nMain = Components(pass, label);
    std::vector<int32_t> mainCells;
    for (size_t i = 0; i < label.size(); ++i)
        if (label[i] == nMain)
            mainCells.push_back(int32_t(i));
    std::vector<Query> queries;
    while (int(queries.size()) < kQueries) {
        const int32_t a = mainCells[rng() % mainCells.size()];
        // The draw modulo 257 gives 0 to 256, shifted to -128 to 128: a draw of 300 leaves 43, an
        // offset of -85.
        const int32_t dx = a % kCells + int32_t(rng() % (2 * kReach + 1)) - kReach;
        const int32_t dy = a / kCells + int32_t(rng() % (2 * kReach + 1)) - kReach;
        // The bounds are tested before the label is read, since an x outside the row would index a
        // cell of another row. Rejected pairs are drawn again until there are 1000; both ends
        // share a component, so a path exists for each query.
        if (dx < 0 || dy < 0 || dx >= kCells || dy >= kCells || label[size_t(dy) * kCells + size_t(dx)] != nMain)
            continue;
        queries.push_back({a % kCells, a / kCells, dx, dy});
    }

    // The engine's realm: a terrain whose land pass map is the grid, one class of cost 1 and
    // multiplier 4 whose depth covers every cell.
    ORB::Realm realm;
    auto* pAdapter = new ORB::TerrainAdapter;
    // The owning pointer and the plain one must name the same adapter; the terrain filled below is
    // reached through it.
    realm.m_pOwnedTerrain.reset(pAdapter);
    realm.m_pTerrain = pAdapter;
    ORB::Terrain& terrain = pAdapter->GetTerrain();
    if (terrain.Init(kVertices, kVertices)) {
        std::printf("terrain not made\n");
        return 1;
    }
    terrain.ClearAll();
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x)
            terrain.m_pLandPassMap->Set(x, y, pass[size_t(y) * kCells + size_t(x)] != 0);
    auto* pConfig = new ORB::PathfindConfig;
    ORB::PfClass& c = pConfig->m_Classes[0];
    c.depth = kCells * kCells;
    c.road0 = c.terrain = 1;
    c.heuristic_mul = 4;
    c.UpdatePassMask();
    pConfig->m_nLargestDepth = c.depth;
    pConfig->SetTerrain(&terrain);
    realm.m_pPathfindConfig = pConfig;
    ORB::AStarPathfinder finder(&realm);
    TextbookAStar peer(pass);

    // Maps a cell index to the middle of its 75-unit square: cell 2 spans 150 to 224 and gives
    // 187.
    auto centre = [](int32_t x, int32_t y) { return TAV::Point(75 * x + 37, 75 * y + 37); };
    int64_t nEngineExpanded = 0, nPeerExpanded = 0;
    int nEngineMissed = 0, nPeerMissed = 0;
    std::vector<TAV::Point> path;
    // One call unit is the whole set of queries, so the measured seconds are per 1000 paths, not
    // per path.
    auto runEngine = [&](int nTimes) {
        for (int k = 0; k < nTimes; ++k)
            for (const Query& q : queries) {
                // Any result other than 0x2000 counts as a miss. Expansions are added either way.
                if (finder.FindPath(centre(q.sx, q.sy), {centre(q.dx, q.dy)}, 0, 0, 0, 50, nullptr, path) != 0x2000)
                    ++nEngineMissed;
                nEngineExpanded += finder.GetLastExpansions();
            }
    };
    auto runPeer = [&](int nTimes) {
        for (int k = 0; k < nTimes; ++k)
            for (const Query& q : queries)
                if (peer.Find(q, nPeerExpanded) < 0)
                    ++nPeerMissed;
    };
    std::vector<double> enginePaths, peerPaths, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(runEngine); }, [&] { return SecondsPerCall(runPeer); });
        // Turns seconds per pass into paths per second: 0.5 s for the 1000 queries gives 2000. The
        // ratio below divides times, not rates, so above 1 means the engine is slower.
        enginePaths.push_back(kQueries / fEngine);
        peerPaths.push_back(kQueries / fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    // One more pass of each for the expansion counts of exactly one workload.
    nEngineExpanded = nPeerExpanded = 0;
    // The timed passes repeat the queries a varying number of times, so their counts could not be
    // divided by kQueries. The miss counters are not reset and cover the timed passes too.
    runEngine(1);
    runPeer(1);
    size_t nBlocked = 0;
    for (uint8_t b : pass)
        nBlocked += b == 0;
    std::printf("path finding, %d x %d cells (%.1f %% blocked), %d queries of up to %d cells each way in a component "
                "of %zu cells, %d alternating rounds\n",
                kCells, kCells, 100.0 * double(nBlocked) / double(pass.size()), kQueries, kReach, mainCells.size(),
                kRounds);
    std::printf("%-40s %10.1f paths/s\n", "engine A* (with smoothing)", Median(enginePaths));
    std::printf("%-40s %10.1f paths/s\n", "textbook A* (priority_queue)", Median(peerPaths));
    std::printf("%-40s %10.0f\n", "cells expanded per path, textbook", double(nPeerExpanded) / kQueries);
    // The lower bound of 1 keeps the division defined if the textbook search expanded nothing.
    std::printf("%-40s %10.3f\n", "expanded cells, engine / textbook",
                double(nEngineExpanded) / double(std::max<int64_t>(nPeerExpanded, 1)));
    std::printf("paths not found: engine %d, textbook %d\n", nEngineMissed, nPeerMissed);
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("engine / textbook", ratios);
    // A single miss on either side makes the exit code 1, so a script notices that the two did not
    // do the same work.
    return nEngineMissed || nPeerMissed ? 1 : 0;
}
