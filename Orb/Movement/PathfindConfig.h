// The seven path-finding classes of a realm, read from the script table pathfind, and the class a search selects.
#pragma once

#include <cstdint>

namespace ORB {

class ITerrain;
class Terrain;

constexpr int kPfClassCount = 7;

// Pass-mask bits: the pass maps a cell must be set in (1 land, 2 wide land, 4 water); 16 marks a
// class that may not cross gates, which the cell tests of the path finder do not read.
enum EPassMask : uint8_t {
    pmLand = 1,
    pmWideLand = 2,
    pmWater = 4,
    pmNoGates = 16,
};
// The bits the pass maps answer.
constexpr uint8_t kPassMapBits = pmLand | pmWideLand | pmWater;

// One class; each field is named after the script key it is read from.
struct PfClass {
    // Cells a search may take from its open list; 0 allows no expansion.
    int32_t depth = 0;
    // Cost of leaving a road cell, the second road cost (kept only) and the cost of leaving any
    // other cell.
    int32_t road0 = 0;
    int32_t road1 = 0;
    int32_t terrain = 0;
    bool large = false;
    bool gates = false;
    bool water = false;
    bool destlock = false;
    uint8_t passMask = 0;  // EPassMask bits, derived by UpdatePassMask
    // World units: the largest lock radius of the class, the margin of destination-lock tests.
    int32_t max_radius = 0;
    // Weight of the heuristic; 0 is taken as 4 when the class is selected.
    int32_t heuristic_mul = 0;

    // water: 4 only; else 2 for a large class or 1, plus 16 unless the class may use gates.
    void UpdatePassMask();
};

// Owned by the realm. The selected-class fields describe the search in progress and are
// rewritten by each search: the record is scratch state of the realm's one path finder.
struct PathfindConfig {
    PfClass m_Classes[kPfClassCount];
    int32_t m_nSelectedMul = 0;
    // The largest depth over the classes read; sizes the path finder's buffers.
    int32_t m_nLargestDepth = 0;
    // road0, road1, road0, road1, terrain, INT_MAX of the selected class, indexed by cell cost
    // kind (0 road, 4 other).
    int32_t m_Costs[6] = {};
    int32_t m_nSelectedClass = 0;
    // The loaded terrain whose pass maps the tests read; null when the realm has none.
    Terrain* m_pTerrain = nullptr;
    bool BuildOnApplyClearSurfaces = false;
    bool SubtractTerrainSlope = false;

    // nClass must be 0..6.
    void SelectClass(int32_t nClass, Terrain* pTerrain);
    void SetTerrain(Terrain* pTerrain) { m_pTerrain = pTerrain; }
    // Depths below 0 become 0 and depths above nCells become nCells; the largest depth follows.
    void ClampDepths(int64_t nCells);
};

// Fills a zero-filled record from the global table pathfind of the main script state, taking the
// script lock. Classes are read from stat0 on up to the first missing one. A missing or non-table
// pathfind or pathfind.pfGeometric is reported once through the script error reporter and leaves
// every class empty. Depths below 0 read as 0 and depths above the terrain's pass-cell count
// (when a terrain is given) as that count.
void ReadPathfindConfig(PathfindConfig& config, const Terrain* pTerrain);

// The realm's settings, through the movement services: a record read for the realm's terrain (its
// loaded terrain is stored); its release; the pass mask of a class (0 without a record or for a
// class outside 0..6).
PathfindConfig* CreatePathfindConfig(ITerrain* pTerrain);
void DestroyPathfindConfig(PathfindConfig* pConfig);
uint8_t GetPathfindPassMask(const PathfindConfig* pConfig, int32_t nClass);

}  // namespace ORB
