// Ways out of the map: the best-direction worker with its breadth-first search to a rectangle's edges and its best-first search for a chain of splines leaving it, and the reachability query over two grids.
#pragma once
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRing.h"

#include <cstdint>
#include <vector>

namespace ORB {

class BaseGrid;
class CBuildGridTransform;

// One node of the way search: where it stands, its heading (whose length is its speed), the
// spline from its parent and its scores.
struct WayNode {
    TAV::Point m_ptPos;
    TAV::Point m_ptDir;
    int32_t m_nParent = -1;  // index in the node list, -1 for a root
    int32_t m_nScore = 0;
    int32_t m_nCost = 0;
    int32_t m_nSpeed = 0;
    bool m_bGoal = false;     // its parent lay outside the rectangle
    bool m_bOutside = false;  // it lies outside the rectangle
    TAV::BS3Spline m_Spline;  // from the parent, set when the node is popped
};

// The open list of the way search: the lowest score first and, among equal scores, the node
// pushed last. A binary heap keyed by score and push order gives exactly the order of a list
// kept stably sorted (lowest last) and popped from its end.
class WayOpenList {
public:
    void Clear();
    void Reserve(size_t n) { m_Heap.reserve(n); }
    void Push(int32_t nNode, int32_t nScore);
    int32_t Pop();
    bool IsEmpty() const { return m_Heap.empty(); }
    size_t GetSize() const { return m_Heap.size(); }

private:
    struct Entry {
        int32_t m_nScore;
        uint32_t m_uSeq;
        int32_t m_nNode;
    };
    static bool Worse(const Entry& a, const Entry& b)
    {
        return a.m_nScore != b.m_nScore ? a.m_nScore > b.m_nScore : a.m_uSeq < b.m_uSeq;
    }
    std::vector<Entry> m_Heap;
    uint32_t m_uSeq = 0;
};

// The worker behind an "ORB.BestDirToRectEdges" userdata. It reads the terrain only while it is
// set up and while a call runs (each call is handed the current one); everything it keeps is its
// own.
class BestDirWorker : public TAV::MemObject {
public:
    // The rectangle (world units, maximum exclusive), the wanted directions, the detour weight
    // and the cells each Process call may take. False when the pass map cannot be copied.
    bool Init(const Terrain& terrain, const TAV::Point& start, const TAV::Box& rect, const std::vector<TAV::Point>& dirs,
              int32_t nDetourWeight, int32_t nCellsPerCall);
    // Up to the cells-per-call budget of the breadth-first search from the start; true once it
    // has visited every cell it can reach. The best edge point of each wanted direction so far.
    bool Process();
    const std::vector<TAV::Point>& GetBestPoints() const { return m_BestPoints; }

    // Restarts the way search with the shore grid (Int16; copied, so the script may free its
    // own) and the pops allowed per step.
    void InitWay(const Terrain& terrain, const TAV::Point& start, const TAV::Point& startDir, const TAV::Point& target,
                 int32_t nShoreTerm, const BaseGrid& shore, int32_t nPopsPerStep);
    // One step of the way search: false while it goes on; true with the splines from the start
    // to the best node (entry 0 nearest the start) once a node beyond the rectangle's edge was
    // reached, the open list ran dry or 1000 nodes were expanded.
    bool StepWay(const Terrain& terrain, std::vector<TAV::BS3Spline>& out);

    ~BestDirWorker();

    // Breadth-first state, readable by tests.
    int32_t m_nX0 = 0, m_nX1 = 0, m_nY0 = 0, m_nY1 = 0;  // the rectangle in pass cells
    int32_t m_nLevel = 0;
    int32_t m_nProcessed = 0;

private:
    struct Cell {
        int32_t x, y;
    };
    int32_t Heuristic(const TAV::Point& p) const;
    bool IsSplineValid(const Terrain& terrain, const TAV::BS3Spline& spline) const;
    void Expand(const Terrain& terrain, int32_t nNode);
    void AddNode(const WayNode& node);

    TAV::Box m_rect;
    PassGrid m_Pass;  // water passable, not forced impassable, not yet visited
    // Sized 5 x the pass width; a frontier wider than that makes it grow.
    TAV::Ring<Cell> m_Queue{0};
    int32_t m_nLevelLeft = 0;
    Cell m_start{0, 0};
    std::vector<TAV::Point> m_Dirs;
    std::vector<int32_t> m_BestScores;
    std::vector<TAV::Point> m_BestPoints;
    int32_t m_nDetourWeight = 0;
    int32_t m_nCellsPerCall = 0;

    std::vector<WayNode> m_Nodes;
    WayOpenList m_Open;
    TAV::Point m_ptTarget;
    int32_t m_nShoreTerm = 0;
    BaseGrid* m_pShore = nullptr;  // owned copy
    int32_t m_nMapWidth = 0;
    int32_t m_nMapHeight = 0;
    int32_t m_nMinSide = 0;
    int32_t m_nBestScore = INT32_MAX;
    int32_t m_nResult = -1;
    int32_t m_nExpanded = 0;
    int32_t m_nPopsPerStep = 0;
};

// Whether each target's cell can be reached from the sources over cells that are 0 in both
// grids (4-neighbours), inside the box of the first source's cell and the target cells; cells
// outside either grid count as blocked. Cells are ToGrid(p) / nTile.
void GridBfs(const CBuildGridTransform& frame, int32_t nTile, const std::vector<TAV::Point>& targets,
             const BaseGrid& a, const BaseGrid& b, const std::vector<TAV::Point>& sources, std::vector<bool>& out);

}  // namespace ORB
