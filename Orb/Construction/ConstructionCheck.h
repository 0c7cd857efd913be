// Construction errors and obstacles: the cell-by-cell construction check with its error words, and the enumerator of the objects standing in a building's way.
#pragma once
#include "Orb/Construction/BuildGrid.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

class BaseGrid;
class Terrain;
struct GameObject;
struct Realm;

// The error words, each defined once.
extern const char g_szOutsideMap[];        // "OutsideMap"
extern const char g_szNotInWater[];        // "NotInWater"
extern const char g_szInWater[];           // "InWater"
extern const char g_szNotFlatten[];        // "NotFlatten"
extern const char g_szBlockingObjects[];   // "BlockingObjects"
extern const char g_szBlockingShipLane[];  // "BlockingShipLane"

// The grids of a build-grid set the check reads, by name; the last three are the extended water
// grids (side + 2e), which the scripts make and may leave out.
enum ECheckGrid {
    cgBuilt,
    cgGhosts,
    cgDeepWater,
    cgFlat,
    cgWater,
    cgCliff,
    cgSlightSlope,
    cgWaterPaths,
    cgWaterBuilt,
    cgWaterDeposits,
    cgCount
};
extern const char* const g_aCheckGridNames[cgCount];

struct ConstructionSwitches {
    bool m_bWaterBuilding = false;
    bool m_bIgnoreGhosts = false;
    bool m_bIgnoreTerrain = false;
    bool m_bCheckCliffs = false;
};

// One check of a footprint against one build-grid set. A grid counts as marked at a cell when
// the cell's value is above 0; a missing grid, or a cell outside a grid's own side, is never
// marked.
class ConstructionCheck {
public:
    ConstructionCheck(BaseGrid* const (&apGrids)[cgCount], int32_t nExtension, const ConstructionSwitches& switches);
    // The tests of one cell with its kind mask, in their fixed order; the first failing one sets
    // the error word (replacing the word of an earlier cell), lists the cell where it is meant to
    // and ends the cell.
    void CheckCell(int32_t c, int32_t r, uint32_t uKinds);
    // Runs CheckCell over every cell the current footprint lists cover in the frame, empty kind
    // masks included. The listed cells become the world points of their centres.
    void Run(const CBuildGridTransform& frame, int32_t nTile);

    const char* m_szError = nullptr;   // null while the site is clear
    std::vector<TAV::Point> m_Failing;  // cells (c, r) while running, world points after Run
    int32_t m_nSide = 0;                // side of "built", 0 without it
    int32_t m_nExtendedSide = 0;
    int32_t m_nExtension = 0;
    bool m_bWaterChecks = false;

private:
    bool Marked(ECheckGrid eGrid, int32_t x, int32_t y) const;
    bool MarkedExtended(ECheckGrid eGrid, int32_t c, int32_t r) const
    {
        return Marked(eGrid, c + m_nExtension, r + m_nExtension);
    }
    void Fail(const char* szWord, int32_t c, int32_t r, bool bList);

    BaseGrid* m_apGrids[cgCount];
    ConstructionSwitches m_switches;
};

// The objects standing in the way of a placed object, visited over a map box: blocking ones
// (efBlockConstruction) and those construction would clear (efRemovedByConstruction without
// efBlockConstruction) whose footprint contact test holds.
class CGetConstructionObstacles : public IMapEnum {
public:
    CGetConstructionObstacles(GameObject* pPlaced, const std::vector<TAV::Point>& footprint, const TAV::Box& box,
                              bool bBlocking, bool bRemovable, uint32_t uIgnoreMask);
    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetAnyOfMask() override;

    std::vector<GameObject*> m_Blocking;
    std::vector<GameObject*> m_Removable;

private:
    bool Touches(GameObject* pObject);

    GameObject* m_pPlaced;
    const std::vector<TAV::Point>& m_Footprint;  // world triangles
    TAV::Box m_box;
    bool m_bBlocking;
    bool m_bRemovable;
    uint32_t m_uIgnoreMask;
    std::vector<TAV::Point> m_ObjectBuild;  // scratch: the visited object's Build triangles
};

// The footprint of the obstacle search: the object's world Build triangles, with bFields also
// two triangles around each attached "Field" (and visible "FieldMarker").
void GetObstacleFootprint(GameObject* pObject, bool bFields, std::vector<TAV::Point>& out);
// Runs the search over the realm's map around the object.
void FindConstructionObstacles(Realm& realm, GameObject* pObject, const std::vector<TAV::Point>& footprint,
                               bool bBlocking, bool bRemovable, uint32_t uIgnoreMask,
                               std::vector<GameObject*>& blocking, std::vector<GameObject*>& removable);

}  // namespace ORB
