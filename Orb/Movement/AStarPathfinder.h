// The realm's A* path finder over the pass cells: visited-cell bitmap, the open list with its deferred top removal, the search with its shortcuts, smoothing and the point path.
#pragma once

#include "Orb/Movement/CellGeometry.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crHierarchicalBitGrid.h"
#include "Tav/Persist/crPersist.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace ORB {

struct GameObject;
struct Realm;
class Terrain;

constexpr uint32_t kPathfinderTag = TAV::ClassTag("ptfr");

// Result flags of a search (ORed into the unit's path flags).
constexpr int32_t kPathNone = 0;
constexpr int32_t kPathFound = 0x2000;    // nPathValid: a path to a destination
constexpr int32_t kPathToBest = 0x2400;   // nPathValid | nPathPartial: a path to the best cell reached

// One bit per pass cell: cell (x, y) is bit y % 32 of word (y / 32) x width + x. Clearing zeroes
// only the words touched since the last clear.
class VisitedCells {
public:
    // All clear, for the terrain's pass grid (none: every cell is refused).
    void Init(const Terrain* pTerrain);
    void Clear();
    // Takes the pass maps the mask names (bits 1, 2 and 4) for the tests that follow.
    void SetPassMask(uint8_t uMask);
    // Refuses a cell outside the grid, already marked or not passable for the mask; marks and
    // accepts any other.
    bool TestAndMark(const PassCell& c);

private:
    std::vector<uint32_t> m_Words;
    const Terrain* m_pTerrain = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    size_t m_uLow = SIZE_MAX;
    size_t m_uHigh = 0;
    // The pass maps a cell must be set in; a named map the terrain lacks refuses every cell.
    const TAV::BitGrid64* m_pMaps[3] = {};
    int m_nMaps = 0;
    bool m_bNoMap = false;
};

// The open list: a binary min-heap on the key. The right child is taken only when its key is
// strictly smaller and entries move only past strictly greater keys, so equal keys never swap
// and the order of equal cells is fixed. Removing the top is deferred: the next Add writes over
// the root instead of filling the hole from the back.
class PathOpenList {
public:
    struct Entry {
        int32_t x;
        int32_t y;
        uint32_t uCost2;  // twice the cost from the start; bit 0 flags a ring entry
        int32_t nKey;
        int32_t nParent;  // 4 x expansion index + direction; -1 for the start cell
    };

    void Reserve(size_t uCount) { m_Heap.reserve(uCount); }
    void Clear()
    {
        m_Heap.clear();
        m_bTopRemoved = false;
    }
    bool IsEmpty() const { return m_Heap.empty() || (m_Heap.size() == 1 && m_bTopRemoved); }
    void Add(const Entry& e);
    // The root, after completing a pending removal. The list must not be empty.
    const Entry& Top();
    void RemoveTop();
    size_t GetSize() const { return m_Heap.size() - (m_bTopRemoved ? 1 : 0); }

private:
    void CompleteRemoval();
    void SiftDown(size_t i);
    void SiftUp(size_t i);

    std::vector<Entry> m_Heap;
    bool m_bTopRemoved = false;
};

// The path finder of one realm; the realm reference is its only persisted field. One search at a
// time: FindPath holds the finder's lock, and it writes the configuration's selected-class fields.
class AStarPathfinder : public TAV::IPersistent {
public:
    // The persistence factory's form: no realm until Persist reads it.
    AStarPathfinder() = default;
    explicit AStarPathfinder(Realm* pRealm);
    AStarPathfinder(const AStarPathfinder&) = delete;
    AStarPathfinder& operator=(const AStarPathfinder&) = delete;
    ~AStarPathfinder() override = default;

    // The realm reference, which must refer back to the realm already in the stream ("Invalid
    // Format" otherwise); a reader then binds to that realm (Init).
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kPathfinderTag; }
    Realm* GetRealm() const { return m_pRealm; }

    // Takes the realm's loaded terrain and configuration, clamps the class depths to the pass
    // cells, sizes the bitmap and reserves the open list (2 x largest depth + 2) and the
    // expansion record (largest depth + 1).
    void Init();

    // Searches from start towards the destinations for class nClass with the arrival ring
    // [nMinRange, nMaxRange] (0: no bound; a non-zero max makes a ring search) and the height
    // tolerance; pObject (may be null) supplies the destination-lock mode, radius and own marker.
    // result gets the path, end point first and the exact start last, all without height.
    // Returns kPathFound, kPathToBest, or kPathNone with an empty result.
    int32_t FindPath(const TAV::Point& start, const std::vector<TAV::Point>& dests, int32_t nClass, int32_t nMaxRange,
                     int32_t nMinRange, int32_t nZTolerance, GameObject* pObject, std::vector<TAV::Point>& result);

    // Cells taken from the open list by the last search (for benchmarks and tests).
    int32_t GetLastExpansions() const { return m_nLastExpansions; }

    // The point of the ring [nMin, nMax] around target nearest to the cell's centre, whose
    // distance to target is d; the centre itself when it lies in the ring.
    static TAV::Point RangePoint(const PassCell& c, int32_t d, const TAV::Point& target, int32_t nMax, int32_t nMin);
    // Reduces the cell path (end first) to its corner cells in place; false on a zero step.
    static bool SmoothPath(std::vector<PassCell>& cells, const PathfindConfig& config);
    // The centres of the kept cells with the start cell's replaced by the exact start; the end
    // point replaces the first point in its cell or is put before it.
    void BuildPointPath(const TAV::Point& start, const TAV::Point* pEnd);

private:
    // The end-point check: the walkable height within the tolerance of the target height (when
    // bHeight), and the destination-lock test when the object's mode asks for it.
    bool AcceptCell(const TAV::Point& pt, bool bHeight);
    bool IsDestlockFree(const TAV::Point& pt);
    bool IsHeightAccepted(const TAV::Point& pt);
    bool IsPointPassable(const TAV::Point& pt) const;
    bool InRing(int32_t d) const;
    bool Search();
    bool AddNode(const PassCell& n, uint32_t g, int32_t nParent);
    void RebuildCellPath();
    int32_t Find(const TAV::Point& start, const std::vector<TAV::Point>& dests, int32_t nClass,
                 std::vector<TAV::Point>& result);

    Realm* m_pRealm = nullptr;
    Terrain* m_pTerrain = nullptr;
    PathfindConfig* m_pConfig = nullptr;
    VisitedCells m_Visited;
    PathOpenList m_Open;
    PassCell m_bestCell;
    TAV::Point m_ptBest;
    int32_t m_nBestKey = 0;
    int32_t m_nBestParent = -1;
    PassCell m_meanCell;
    TAV::Point m_ptTarget;
    int32_t m_nTargetZ = 0;
    int32_t m_nZTolerance = 0;
    std::map<PassCell, TAV::Point> m_Dests;
    std::vector<PassCell> m_CellPath;
    std::vector<TAV::Point> m_PointPath;
    std::vector<int32_t> m_Expansions;
    int32_t m_nRingPushed = 0;
    int32_t m_nRingOpen = 0;

    // The search in progress: its class, ring and object.
    int32_t m_nMaxRange = 0;
    int32_t m_nMinRange = 0;
    int32_t m_nDepth = 0;
    uint8_t m_uPassMask = 0;
    PassCell m_searchCell;
    GameObject* m_pObject = nullptr;
    int32_t m_nLastExpansions = 0;
    std::mutex m_Lock;
};

// The realm's path finder, through the movement services: bound to the realm's terrain and
// configuration.
AStarPathfinder* CreatePathfinder(Realm* pRealm);
// The realm's path finder; null without a realm or one.
AStarPathfinder* GetRealmPathfinder(Realm* pRealm);

// Searches that have begun and not yet ended, on any thread.
extern std::atomic<int32_t> g_nSearchesRunning;

}  // namespace ORB
