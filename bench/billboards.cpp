// Benchmark of billboard cell rebuilds (map query, filters, vertex writing into the locked buffer) against writing the same vertices from a prepared array, and of the cell slot allocator against a std::map best-fit free list.
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Gx/Sky/gxBillboards.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"
#include "support/CodeEntity.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldPools.h"

namespace {

constexpr int kRounds = 7;
constexpr int kCells = 200;
constexpr int kPerCell = 150;
// 1025 vertices a side are 64 patches of 16 quads plus the closing vertex: 64 * 16 + 1.
constexpr int32_t kVerts = 1025;           // 64 patches a side: 16 x 16 cells
constexpr int32_t kMapSize = 64 * 4800;   // cells of 19200

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// 200 cells of 150 trees each on a map of 16 x 16 cells, the module's grid over it.
struct World {
    // The constructor hands out pointers to this member, to m_Tree and to m_Device, so a World has
    // to stay where it was built until its destructor has run.
    ORB::GameSession m_Session;
    TEST::CodeEntity m_Tree{"BenchTree"};
    TEST::RecordingRenderDevice m_Device;
    std::vector<std::pair<int32_t, int32_t>> m_Cells;

    World()
    {
        // The pools come before the objects that the loop below places in them: 200 cells times
        // 150, or 30000.
        ORB::CreateObjectPool(65536);
        ORB::CreateHandlePool(1000, 1100);
        ORB::g_pGameSession = &m_Session;
        auto* pRealm = new ORB::Realm;
        pRealm->m_pMap = new ORB::CMap(TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ));
        m_Session.SetRealm(pRealm);
        m_Tree.State().m_Box = TAV::Box(TAV::Point(-50, -50, 0), TAV::Point(50, 50, 500));
        // The idle state's index goes into the upper 16 bits and leaves the lower 16 at zero.
        m_Tree.Get()->m_nBillboard = m_Tree.Idle() * 65536;
        ORB::ClassRecord* pClass = TEST::RegisterClass("BenchTree", ORB::cfHasBillboard, ORB::efVisible);
        // The entity is attached before the loop below constructs objects of this class.
        pClass->m_pEntity = m_Tree.Get();
        GX::g_pRenderDevice = &m_Device;
        GX::Billboards::InitGrid(kVerts, kVerts, kMapSize);
        // Read back after InitGrid, so trees are spread over the grid the module really uses
        // rather than over a size worked out here.
        const int32_t nSize = GX::Billboards::Grid().m_nCellSize;
        // A fixed seed repeats the same number sequence in each run, which keeps timings of
        // separate runs comparable.
        std::mt19937 rng(7);
        for (int c = 0; c < kCells; ++c) {
            // Cells are filled row by row: the 200 cells take rows 0 to 11 whole (192 cells) and
            // the first 8 of row 12, so cell 199 is x = 7, y = 12.
            const int32_t x = c % 16, y = c / 16;
            m_Cells.push_back({x, y});
            for (int i = 0; i < kPerCell; ++i) {
                // The remainder stays in 0 to nSize - 1, so a tree lands inside its own cell and
                // no cell gets a neighbour's trees; each holds exactly kPerCell.
                const TAV::Point pt(x * nSize + int32_t(rng() % uint32_t(nSize)), y * nSize + int32_t(rng() % uint32_t(nSize)),
                                    int32_t(rng() % 3000));
                auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
                // Two values packed into 16 bits: 200 above the low five bits and 10 within them,
                // 6400 + 10 = 6410.
                p->m_fadeDist = uint16_t((200 << 5) | 10);
                p->m_angle = int16_t(rng() % 21600);
            }
        }
    }
    // The body runs before the members are destroyed, so the device, the tree entity and the
    // session still exist during these calls. The billboards are released while the device pointer
    // is still set, and the session is cleared before the world's pools go.
    ~World()
    {
        GX::Billboards::Release();
        GX::g_pRenderDevice = nullptr;
        m_Session.Clear();
        TEST::DestroyWorld();
    }
};

// Times two ways of producing the same cells' vertices. The engine side queries the map, filters
// and writes; the peer starts from instances gathered beforehand and does the writing alone, so
// the ratio shows what the query, the filters and the buffer handling add.
void BenchRebuild()
{
    World world;
    ORB::IMap& map = *ORB::GameSession::GetRealm()->m_pMap;
    const int32_t nSize = GX::Billboards::Grid().m_nCellSize;
    // The peer's prepared array: each cell's instances as the rebuild makes them.
    std::vector<std::vector<GX::BillboardInstance>> prepared;
    for (const auto& [x, y] : world.m_Cells) {
        ORB::MapObjectList list;
        // The box spans one cell in x and y, and the flag mask asks for visible objects with a
        // billboard, like the trees made in World.
        map.CollectBox(TAV::Box(TAV::Point(x * nSize, y * nSize, 0), TAV::Point((x + 1) * nSize, (y + 1) * nSize, 0)),
                       list, ORB::efVisible | ORB::efHasBillboard, 0xFFFFFFFFu);
        std::vector<GX::BillboardInstance> v;
        for (ORB::GameObject* p : list)
            v.push_back(GX::MakeBillboardInstance(*p, p->GetTime()));
        prepared.push_back(std::move(v));
    }
    // Room for all 30000 billboards in one run of slots; allocated once, so the peer's timing
    // holds no allocation.
    std::vector<uint8_t> out(size_t(kCells) * kPerCell * GX::kBillboardSlotBytes);
    std::vector<double> engine, peer, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    // The test device logs every call; the game's device keeps no log.
                    world.m_Device.ClearCalls();
                    // The clock starts after the log is emptied, so clearing it costs the engine
                    // side nothing. The lambda returns its own time, which is how such preparation
                    // stays out of the sum.
                    const auto t0 = std::chrono::steady_clock::now();
                    for (const auto& [x, y] : world.m_Cells)
                        GX::Billboards::RebuildCell(nSize, map, x, y);
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    // Each repetition writes from the start of the buffer again.
                    uint8_t* p = out.data();
                    for (size_t c = 0; c < prepared.size(); ++c) {
                        const auto& [x, y] = world.m_Cells[c];
                        for (const GX::BillboardInstance& b : prepared[c]) {
                            // The cell's corner is passed along with the instance, as the cell's x
                            // and y are given to RebuildCell.
                            GX::WriteBillboardVertices(b, x * nSize, y * nSize, p);
                            p += GX::kBillboardSlotBytes;
                        }
                    }
                    return Seconds(t0);
                });
            });
        engine.push_back(fEngine);
        peer.push_back(fPeer);
        // The ratio is taken within a round, so a slow spell of the machine that covers both sides
        // largely cancels out. Above 1 the engine's rebuild is the slower.
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("billboards: %d cells of %d rebuilt %.3f ms, written from an array %.3f ms\n", kCells, kPerCell,
                Median(engine) * 1e3, Median(peer) * 1e3);
    PrintMedianRatio("billboard RebuildCell / prepared writes", ratios);
}

// A best-fit free list of gaps by size (earliest start among equals) and by start, merged on free.
class MapBestFit {
public:
    // Starts with a single gap that covers all the slots.
    MapBestFit() { Insert(0, GX::kBillboardSlots); }
    // Returns the first slot of the range, or -1 when no gap is large enough. With gaps of 5 at
    // 40, 8 at 10 and 8 at 90, a request for 6 takes the one at 10, returns 10 and leaves a gap of
    // 2 at 16.
    int32_t Alloc(int32_t nCell, int32_t nCount)
    {
        // Pairs order by size, then start, and starts are never negative, so this finds the
        // smallest gap that fits and the lowest start among equals.
        auto it = m_BySize.lower_bound({nCount, 0});
        if (it == m_BySize.end())
            return -1;
        // The pair is copied, because Erase removes the set element that the iterator points to.
        const auto [nSize, nStart] = *it;
        Erase(nStart, nSize);
        if (nSize > nCount)
            Insert(nStart + nCount, nSize - nCount);
        // A cell has one entry, so its former range must be freed before this overwrites it.
        m_Used[nCell] = {nStart, nCount};
        return nStart;
    }
    // Gives the range back and joins it with gaps touching either end, so that no two gaps ever
    // lie side by side. Freeing 5 slots at 10 between gaps of 6 at 4 and 3 at 15 leaves one gap of
    // 14 at 4.
    void Free(int32_t nCell)
    {
        // A cell without a range is normal: it may be its first use, or its last Alloc may have
        // returned -1 and recorded nothing.
        auto u = m_Used.find(nCell);
        if (u == m_Used.end())
            return;
        int32_t nStart = u->second.first, nSize = u->second.second;
        m_Used.erase(u);
        auto next = m_ByStart.find(nStart + nSize);
        if (next != m_ByStart.end()) {
            nSize += next->second;
            Erase(next->first, next->second);
        }
        // The following gap is already gone from the map, and this finds the first gap past the
        // freed range or the end. The gap before it, if there is one, is a step back.
        auto prev = m_ByStart.lower_bound(nStart);
        if (prev != m_ByStart.begin()) {
            --prev;
            if (prev->first + prev->second == nStart) {
                nStart = prev->first;
                nSize += prev->second;
                Erase(prev->first, prev->second);
            }
        }
        Insert(nStart, nSize);
    }

private:
    // Both indexes describe the same gaps and must change together; Erase is the counterpart.
    void Insert(int32_t nStart, int32_t nSize)
    {
        m_BySize.insert({nSize, nStart});
        m_ByStart[nStart] = nSize;
    }
    void Erase(int32_t nStart, int32_t nSize)
    {
        m_BySize.erase({nSize, nStart});
        m_ByStart.erase(nStart);
    }
    std::set<std::pair<int32_t, int32_t>> m_BySize;  // (size, start)
    std::map<int32_t, int32_t> m_ByStart;            // start -> size
    // Cell -> (start, count) of the range it holds.
    std::map<int32_t, std::pair<int32_t, int32_t>> m_Used;
};

void BenchAllocator()
{
    constexpr int32_t kAllocCells = 256;
    constexpr int kSteps = 20000;
    std::mt19937 rng(3);
    // The random steps are drawn beforehand, so both allocators replay the same requests and
    // number generation stays out of the timing.
    std::vector<std::pair<int32_t, int32_t>> script(kSteps);
    for (auto& [nCell, nCount] : script)
        nCell = int32_t(rng() % kAllocCells), nCount = 1 + int32_t(rng() % 200);
    // One pass of each outside the timing: both place every range at the same slot.
    uint64_t uSumEngine = 0, uSumPeer = 0;
    {
        GX::BillboardCellTable t(kAllocCells);
        MapBestFit m;
        for (const auto& [nCell, nCount] : script) {
            t.Free(nCell);
            m.Free(nCell);
            // Multiplying by 31 makes the sum depend on the order of the placements as well as
            // their values. A failed Alloc enters as -1, so failures must match too; the unsigned
            // sum wraps harmlessly.
            uSumEngine = uSumEngine * 31 + uint64_t(int64_t(t.Alloc(nCell, nCount)));
            uSumPeer = uSumPeer * 31 + uint64_t(int64_t(m.Alloc(nCell, nCount)));
        }
    }
    // Collects the returned slots and is printed at the end, so the compiler cannot drop the timed
    // calls.
    int64_t nSink = 0;
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    // Each repetition begins with an empty table, built before the clock starts;
                    // the map version does the same.
                    GX::BillboardCellTable t(kAllocCells);
                    const auto t0 = std::chrono::steady_clock::now();
                    for (const auto& [nCell, nCount] : script) {
                        t.Free(nCell);
                        nSink += t.Alloc(nCell, nCount);
                    }
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    MapBestFit m;
                    const auto t0 = std::chrono::steady_clock::now();
                    for (const auto& [nCell, nCount] : script) {
                        m.Free(nCell);
                        nSink += m.Alloc(nCell, nCount);
                    }
                    return Seconds(t0);
                });
            });
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("slot allocator: %d rebuilds of %d cells, placements %s (checksums %llx, %llx; %lld)\n", kSteps,
                kAllocCells, uSumEngine == uSumPeer ? "the same" : "DIFFERENT", static_cast<unsigned long long>(uSumEngine),
                static_cast<unsigned long long>(uSumPeer), static_cast<long long>(nSink));
    PrintMedianRatio("billboard slots / std::map best fit", ratios);
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("medians of %d alternating rounds\n", kRounds);
    BenchRebuild();
    BenchAllocator();
    return 0;
}
