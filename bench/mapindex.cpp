// Map index speed: inserts, moves, masked box and circle queries and removals of 100k objects, against a plain uniform-grid bucket index.
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kSize = 153600;
constexpr int kObjects = 100000;
constexpr int kQueries = 20000;
constexpr int kMovePasses = 20;
constexpr int kCycles = 10;  // insert / remove cycles
constexpr int32_t kCell = 4800;

// The peer: a std::vector of objects per 4800-unit cell, flags tested per object.
class BucketIndex {
public:
    BucketIndex() : m_cells(size_t(kSize / kCell) * (kSize / kCell)) {}
    std::vector<ORB::GameObject*>& Cell(const TAV::Point& p) { return m_cells[size_t(p.y / kCell) * (kSize / kCell) + size_t(p.x / kCell)]; }
    void Insert(ORB::GameObject* o) { Cell(o->m_ptPos).push_back(o); }
    void Remove(ORB::GameObject* o)
    {
        auto& v = Cell(o->m_ptPos);
        v.erase(std::find(v.begin(), v.end(), o));
    }
    void Move(ORB::GameObject* o, const TAV::Point& p)
    {
        if (&Cell(o->m_ptPos) != &Cell(p)) {
            Remove(o);
            Cell(p).push_back(o);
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
                for (ORB::GameObject* o : m_cells[size_t(r) * (kSize / kCell) + size_t(c)])
                    n += (o->m_enumFlags & uMask) == uMask && test(o->m_ptPos);
        return n;
    }

private:
    std::vector<std::vector<ORB::GameObject*>> m_cells;
};

struct Workload {
    std::vector<TAV::Point> m_start, m_moves, m_centres;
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
    return w;
}

struct Times {
    double m_phase[4] = {};  // insert, move, query, remove (ms)
};

double Ms(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

TAV::Box QueryBox(const TAV::Point& c)
{
    return TAV::Box({c.x - 10000, c.y - 10000, TAV::nInvalidZ}, {c.x + 10000, c.y + 10000, TAV::nInvalidZ});
}

// The engine's map behind the same four operations as the peer.
struct MapAdapter {
    ORB::CMap m_map{TAV::Point(kSize, kSize, TAV::nInvalidZ)};
    void Insert(ORB::GameObject* o) { m_map.InsertObject(o); }
    void Remove(ORB::GameObject* o) { m_map.RemoveObject(o); }
    void Move(ORB::GameObject* o, const TAV::Point& p) { m_map.MoveObject(o, p); }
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
    void Insert(ORB::GameObject* o) { m_index.Insert(o); }
    void Remove(ORB::GameObject* o) { m_index.Remove(o); }
    void Move(ORB::GameObject* o, const TAV::Point& p) { m_index.Move(o, p); }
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

// Insert / remove cycles, then move passes back and forth, the queries and a last removal.
template <class Index>
Times Run(const Workload& w, std::vector<ORB::GameObject*>& objects, int& nFound)
{
    Times t;
    Index index;
    for (int k = 0; k < kCycles; ++k) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < objects.size(); ++i) {
            objects[i]->m_ptPos = w.m_start[i];
            index.Insert(objects[i]);
        }
        t.m_phase[0] += Ms(t0);
        if (k == kCycles - 1)
            break;
        t0 = Clock::now();
        for (size_t i = 0; i < objects.size(); ++i)
            index.Remove(objects[i]);
        t.m_phase[3] += Ms(t0);
    }
    auto t0 = Clock::now();
    for (int k = 0; k < kMovePasses; ++k) {
        const std::vector<TAV::Point>& to = k % 2 ? w.m_start : w.m_moves;
        for (size_t i = 0; i < objects.size(); ++i) {
            index.Move(objects[i], to[i]);
            objects[i]->m_ptPos = to[i];
        }
    }
    t.m_phase[1] = Ms(t0);
    t0 = Clock::now();
    nFound = 0;
    for (const TAV::Point& c : w.m_centres)
        nFound += index.Queries(c);
    t.m_phase[2] = Ms(t0);
    t0 = Clock::now();
    for (size_t i = 0; i < objects.size(); ++i)
        index.Remove(objects[i]);
    t.m_phase[3] += Ms(t0);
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
    const char* aNames[4] = {"insert", "move", "query", "remove"};
    const double aOps[4] = {double(kObjects) * kCycles, double(kObjects) * kMovePasses, 2.0 * kQueries, double(kObjects) * kCycles};
    constexpr int kRuns = 5;
    std::vector<double> ratios[5];
    Times engine[kRuns], peer[kRuns];
    for (int r = 0; r < kRuns; ++r) {
        int nEngine = 0, nPeer = 0;
        engine[r] = Run<MapAdapter>(w, objects, nEngine);
        peer[r] = Run<BucketAdapter>(w, objects, nPeer);
        if (nEngine != nPeer)
            std::printf("result mismatch: map %d, buckets %d\n", nEngine, nPeer);
        double fEngine = 0, fPeer = 0;
        for (int k = 0; k < 4; ++k) {
            ratios[k].push_back(engine[r].m_phase[k] / peer[r].m_phase[k]);
            fEngine += engine[r].m_phase[k];
            fPeer += peer[r].m_phase[k];
        }
        ratios[4].push_back(fEngine / fPeer);
    }
    std::printf("map index, %d objects on a %d x %d map, %d alternating runs\n", kObjects, kSize, kSize, kRuns);
    std::printf("%-8s %14s %14s %10s %16s\n", "phase", "map ops/s", "buckets ops/s", "ratio", "spread");
    for (int k = 0; k < 5; ++k) {
        std::vector<double> v = ratios[k];
        std::sort(v.begin(), v.end());
        double fEngine = 0, fPeer = 0;
        if (k < 4) {
            std::vector<double> e, p;
            for (int r = 0; r < kRuns; ++r) {
                e.push_back(engine[r].m_phase[k]);
                p.push_back(peer[r].m_phase[k]);
            }
            std::sort(e.begin(), e.end());
            std::sort(p.begin(), p.end());
            fEngine = aOps[k] / (e[kRuns / 2] / 1000.0);
            fPeer = aOps[k] / (p[kRuns / 2] / 1000.0);
            std::printf("%-8s %14.0f %14.0f %10.2f %7.2f..%-7.2f\n", aNames[k], fEngine, fPeer, v[kRuns / 2], v.front(), v.back());
        } else {
            std::printf("%-8s %14s %14s %10.2f %7.2f..%-7.2f\n", "total", "", "", v[kRuns / 2], v.front(), v.back());
        }
    }
    std::printf("(ratio = map time / bucket time: below 1 the map is faster)\n");
    return 0;
}
