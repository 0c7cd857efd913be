// Map index speed: inserts, moves, masked box and circle queries and removals of 100k objects, and emptying one dense slot, against the uniform grid a user writes: a vector per cell, each object's place in it kept, removal by swapping in the cell's last object.
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "RatioReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kSize = 153600;
constexpr int kObjects = 100000;
constexpr int kQueries = 20000;
constexpr int kMovePasses = 200;
constexpr int kCycles = 200;  // insert / remove cycles: a few tenths of a second of each per round
constexpr int32_t kCell = 4800;
constexpr int kRounds = 7;
// Objects in the one slot of the dense runs: the removal time per object must not grow with them.
constexpr int kDenseSmall = 2000;
constexpr int kDenseLarge = 32000;

// The peer: a std::vector of objects per 4800-unit cell, flags tested per object; each object's
// place in its cell kept by its number, so that a removal swaps the cell's last entry into the
// hole, in constant time whatever the cell holds.
class BucketIndex {
public:
    BucketIndex() : m_cells(size_t(kSize / kCell) * (kSize / kCell)), m_place(size_t(std::max(kObjects, kDenseLarge))) {}
    struct Entry {
        ORB::GameObject* m_pObject;
        uint32_t m_uId;
    };
    std::vector<Entry>& Cell(const TAV::Point& p) { return m_cells[size_t(p.y / kCell) * (kSize / kCell) + size_t(p.x / kCell)]; }
    void Insert(ORB::GameObject* o, uint32_t uId) { Add(Cell(o->m_ptPos), o, uId); }
    void Remove(ORB::GameObject* o, uint32_t uId) { Take(Cell(o->m_ptPos), uId); }
    void Move(ORB::GameObject* o, uint32_t uId, const TAV::Point& p)
    {
        std::vector<Entry>& from = Cell(o->m_ptPos);
        std::vector<Entry>& to = Cell(p);
        if (&from != &to) {
            Take(from, uId);
            Add(to, o, uId);
        }
    }
    template <class Test>
    int Query(const TAV::Box& b, uint32_t uMask, Test test)
    {
        int n = 0;
        const int32_t c0 = std::max(0, b.min.x / kCell), c1 = std::min(kSize / kCell - 1, (b.max.x - 1) / kCell);
        const int32_t r0 = std::max(0, b.min.y / kCell), r1 = std::min(kSize / kCell - 1, (b.max.y - 1) / kCell);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                for (const Entry& e : m_cells[size_t(r) * (kSize / kCell) + size_t(c)])
                    n += (e.m_pObject->m_enumFlags & uMask) == uMask && test(e.m_pObject->m_ptPos);
        return n;
    }

private:
    void Add(std::vector<Entry>& cell, ORB::GameObject* o, uint32_t uId)
    {
        m_place[uId] = uint32_t(cell.size());
        cell.push_back({o, uId});
    }
    void Take(std::vector<Entry>& cell, uint32_t uId)
    {
        const uint32_t uPlace = m_place[uId];
        cell[uPlace] = cell.back();
        m_place[cell[uPlace].m_uId] = uPlace;
        cell.pop_back();
    }
    std::vector<std::vector<Entry>> m_cells;
    std::vector<uint32_t> m_place;  // by object number: the entry's index in its cell
};

struct Workload {
    std::vector<TAV::Point> m_start, m_moves, m_centres, m_dense;
    std::vector<size_t> m_shuffled;  // a removal order for the dense slot
};

Workload MakeWorkload()
{
    std::mt19937 rng(7);
    Workload w;
    auto coord = [&] { return int32_t(rng() % uint32_t(kSize)); };
    for (int i = 0; i < kObjects; ++i)
        w.m_start.emplace_back(coord(), coord());
    for (int i = 0; i < kObjects; ++i) {
        const TAV::Point& p = w.m_start[size_t(i)];
        const int32_t dx = int32_t(rng() % 401) - 200, dy = int32_t(rng() % 401) - 200;
        w.m_moves.emplace_back(std::clamp(p.x + dx, 0, kSize - 1), std::clamp(p.y + dy, 0, kSize - 1));
    }
    for (int i = 0; i < kQueries; ++i)
        w.m_centres.emplace_back(coord(), coord());
    for (int i = 0; i < kDenseLarge; ++i)
        w.m_dense.emplace_back(int32_t(rng() % uint32_t(kCell)), int32_t(rng() % uint32_t(kCell)));
    w.m_shuffled.resize(size_t(kDenseLarge));
    std::iota(w.m_shuffled.begin(), w.m_shuffled.end(), size_t(0));
    std::shuffle(w.m_shuffled.begin(), w.m_shuffled.end(), rng);
    return w;
}

enum Phase { kInsert, kMove, kQuery, kRemove, kDenseOldest, kDenseRandom, kDenseSmallRandom, kPhases };
const char* const kPhaseNames[kPhases] = {"insert",
                                          "move",
                                          "query",
                                          "remove",
                                          "dense slot, oldest first",
                                          "dense slot, random order",
                                          "small dense slot, random order"};

struct Times {
    double m_phase[kPhases] = {};  // seconds per operation
};

double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

TAV::Box QueryBox(const TAV::Point& c)
{
    return TAV::Box({c.x - 10000, c.y - 10000, TAV::nInvalidZ}, {c.x + 10000, c.y + 10000, TAV::nInvalidZ});
}

// The engine's map behind the same four operations as the peer.
struct MapAdapter {
    ORB::CMap m_map{TAV::Point(kSize, kSize, TAV::nInvalidZ)};
    void Insert(ORB::GameObject* o, uint32_t) { m_map.InsertObject(o); }
    void Remove(ORB::GameObject* o, uint32_t) { m_map.RemoveObject(o); }
    void Move(ORB::GameObject* o, uint32_t, const TAV::Point& p) { m_map.MoveObject(o, p); }
    int Queries(const TAV::Point& c)
    {
        int n = 0;
        auto count = [&](ORB::GameObject*) {
            ++n;
            return ORB::esContinue;
        };
        m_map.ForEachInBox(QueryBox(c), count, ORB::efVisible, 0);
        m_map.ForEachInCircle(c, 10000, count, ORB::efVisible, 0);
        return n;
    }
};

struct BucketAdapter {
    BucketIndex m_index;
    void Insert(ORB::GameObject* o, uint32_t uId) { m_index.Insert(o, uId); }
    void Remove(ORB::GameObject* o, uint32_t uId) { m_index.Remove(o, uId); }
    void Move(ORB::GameObject* o, uint32_t uId, const TAV::Point& p) { m_index.Move(o, uId, p); }
    int Queries(const TAV::Point& c)
    {
        const TAV::Box b = QueryBox(c);
        const uint32_t uMask = ORB::efVisible | ORB::efLive;
        return m_index.Query(b, uMask, [&](const TAV::Point& p) {
                   return p.x >= b.min.x && p.x < b.max.x && p.y >= b.min.y && p.y < b.max.y;
               }) +
               m_index.Query(b, uMask, [&](const TAV::Point& p) { return ORB::IsInCircle2D(c, 10000, p); });
    }
};

// Fills one slot with n objects and takes them out again: oldest first (the deepest entries of
// the map's slot) or in a shuffled order.
template <class Index>
double DenseRemoval(const Workload& w, std::vector<ORB::GameObject*>& objects, int n, bool bShuffled)
{
    Index index;
    for (int i = 0; i < n; ++i) {
        objects[size_t(i)]->m_ptPos = w.m_dense[size_t(i)];
        index.Insert(objects[size_t(i)], uint32_t(i));
    }
    const auto t0 = Clock::now();
    for (size_t j = 0; j < w.m_shuffled.size(); ++j) {
        const size_t i = bShuffled ? w.m_shuffled[j] : j;
        if (i < size_t(n))
            index.Remove(objects[i], uint32_t(i));
    }
    return Seconds(t0) / n;
}

// Insert / remove cycles, then move passes back and forth, the queries and a last removal; then
// the dense slot.
template <class Index>
Times Run(const Workload& w, std::vector<ORB::GameObject*>& objects, int& nFound)
{
    Times t;
    {
        Index index;
        for (int k = 0; k < kCycles; ++k) {
            auto t0 = Clock::now();
            for (size_t i = 0; i < objects.size(); ++i) {
                objects[i]->m_ptPos = w.m_start[i];
                index.Insert(objects[i], uint32_t(i));
            }
            t.m_phase[kInsert] += Seconds(t0);
            if (k == kCycles - 1)
                break;
            t0 = Clock::now();
            for (size_t i = 0; i < objects.size(); ++i)
                index.Remove(objects[i], uint32_t(i));
            t.m_phase[kRemove] += Seconds(t0);
        }
        auto t0 = Clock::now();
        for (int k = 0; k < kMovePasses; ++k) {
            const std::vector<TAV::Point>& to = k % 2 ? w.m_start : w.m_moves;
            for (size_t i = 0; i < objects.size(); ++i) {
                index.Move(objects[i], uint32_t(i), to[i]);
                objects[i]->m_ptPos = to[i];
            }
        }
        t.m_phase[kMove] = Seconds(t0) / (double(kObjects) * kMovePasses);
        t0 = Clock::now();
        nFound = 0;
        for (const TAV::Point& c : w.m_centres)
            nFound += index.Queries(c);
        t.m_phase[kQuery] = Seconds(t0) / (2.0 * kQueries);
        t0 = Clock::now();
        for (size_t i = 0; i < objects.size(); ++i)
            index.Remove(objects[i], uint32_t(i));
        t.m_phase[kRemove] = (t.m_phase[kRemove] + Seconds(t0)) / (double(kObjects) * kCycles);
        t.m_phase[kInsert] /= double(kObjects) * kCycles;
    }
    t.m_phase[kDenseOldest] = DenseRemoval<Index>(w, objects, kDenseLarge, false);
    t.m_phase[kDenseRandom] = DenseRemoval<Index>(w, objects, kDenseLarge, true);
    t.m_phase[kDenseSmallRandom] = DenseRemoval<Index>(w, objects, kDenseSmall, true);
    return t;
}

}  // namespace

int main()
{
    ORB::CreateObjectPool(64000);
    ORB::ClassRecord* pClass = ORB::GetOrCreateClassRecord(TAV::StrID("BenchThing"));
    pClass->m_uEnumFlags = ORB::efLive | ORB::efRoot;
    std::vector<ORB::GameObject*> objects;
    std::mt19937 rng(3);
    for (int i = 0; i < kObjects; ++i) {
        ORB::GameObject* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::ptInvalidPos);
        if (rng() % 4 == 0)
            p->m_enumFlags |= ORB::efVisible;  // a quarter match the query mask
        objects.push_back(p);
    }
    const Workload w = MakeWorkload();
    std::vector<double> ratios[kPhases], engine[kPhases], peer[kPhases], growth;
    for (int r = 0; r < kRounds; ++r) {
        int nEngine = 0, nPeer = 0;
        Times e, p;
        // Alternate which goes first, so that neither always finds the caches the other left.
        if (r % 2) {
            p = Run<BucketAdapter>(w, objects, nPeer);
            e = Run<MapAdapter>(w, objects, nEngine);
        } else {
            e = Run<MapAdapter>(w, objects, nEngine);
            p = Run<BucketAdapter>(w, objects, nPeer);
        }
        if (nEngine != nPeer)
            std::printf("result mismatch: map %d, buckets %d\n", nEngine, nPeer);
        for (int k = 0; k < kPhases; ++k) {
            ratios[k].push_back(e.m_phase[k] / p.m_phase[k]);
            engine[k].push_back(e.m_phase[k]);
            peer[k].push_back(p.m_phase[k]);
        }
        growth.push_back(e.m_phase[kDenseRandom] / e.m_phase[kDenseSmallRandom]);
    }
    std::printf("map index, %d objects on a %d x %d map; one slot of %d and of %d objects emptied; %d alternating rounds\n",
                kObjects, kSize, kSize, kDenseLarge, kDenseSmall, kRounds);
    std::printf("%-32s %12s %12s\n", "phase (median ns per operation)", "map", "buckets");
    for (int k = 0; k < kPhases; ++k)
        std::printf("%-32s %12.1f %12.1f\n", kPhaseNames[k], Median(engine[k]) * 1e9, Median(peer[k]) * 1e9);
    std::printf("ratio = map time / bucket time (below 1 the map is faster)\n");
    for (int k = 0; k < kPhases; ++k)
        PrintMedianRatio(kPhaseNames[k], ratios[k]);
    std::printf("map removal time per object, %d-object slot / %d-object slot (1: constant)\n", kDenseLarge, kDenseSmall);
    PrintMedianRatio("dense slot growth", growth);
    return 0;
}
