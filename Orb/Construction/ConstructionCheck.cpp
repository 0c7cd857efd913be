// Construction errors and obstacles: the construction check in its fixed order of tests, and the obstacle enumerator with its contact tests.
#include "Orb/Construction/ConstructionCheck.h"

#include "Orb/Construction/Footprint.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crGeom2D.h"

#include <algorithm>

namespace ORB {

// Tests the grid cells under a footprint against a set of classification grids, and separately
// finds the map objects that a footprint touches. For the cell check, Run picks the cell range and
// the rasterizer hands cells to CheckCell, which ends at its first failing test through Fail. The
// footprint is read from shared cell lists, so the caller has to fill them before Run. For the
// obstacle search, the map calls Visit for the objects in a grown box, flags choose the list, and
// triangles, a circle or a single point decide whether there is contact.
const char g_szOutsideMap[] = "OutsideMap";
const char g_szNotInWater[] = "NotInWater";
const char g_szInWater[] = "InWater";
const char g_szNotFlatten[] = "NotFlatten";
const char g_szBlockingObjects[] = "BlockingObjects";
const char g_szBlockingShipLane[] = "BlockingShipLane";

// The names stand in ECheckGrid order, because the script function looks up name i and stores the
// result as grid i. A swapped pair would make the check read the wrong grid without an error.
const char* const g_aCheckGridNames[cgCount] = {"built",        "ghosts",      "deep_water",  "flat",
                                                 "water",        "cliff",       "slight_slope", "water_paths",
                                                 "water_built",  "water_deposits"};

ConstructionCheck::ConstructionCheck(BaseGrid* const (&apGrids)[cgCount], int32_t nExtension,
                                     const ConstructionSwitches& switches)
    : m_nExtension(nExtension), m_switches(switches)
{
    // Only the pointers are copied and the class frees nothing, so the grids have to outlive the
    // check.
    std::copy(apGrids, apGrids + cgCount, m_apGrids);
    m_nSide = m_apGrids[cgBuilt] ? int32_t(m_apGrids[cgBuilt]->m_uSize) : 0;
    // The border lies on both sides: a side of 100 with an extension of 10 gives 120.
    m_nExtendedSide = m_nSide + 2 * nExtension;
    // The early water tests need both the path and the built grid. The deposits grid may be
    // missing, since Marked answers false for it.
    m_bWaterChecks = switches.m_bWaterBuilding && m_apGrids[cgWaterPaths] && m_apGrids[cgWaterBuilt];
}

bool ConstructionCheck::Marked(ECheckGrid eGrid, int32_t x, int32_t y) const
{
    const BaseGrid* pGrid = m_apGrids[eGrid];
    // The bound is the side of the grid being read, so plain grids and the larger extended ones
    // can share this test.
    if (!pGrid || x < 0 || y < 0 || uint32_t(x) >= pGrid->m_uSize || uint32_t(y) >= pGrid->m_uSize)
        return false;
    // Cells are stored row by row: on a grid of side 100, cell (3, 2) has index 203.
    return pGrid->GetInt(uint32_t(x) + uint32_t(y) * pGrid->m_uSize) > 0;
}

void ConstructionCheck::Fail(const char* szWord, int32_t c, int32_t r, bool bList)
{
    // The word is replaced but the list only grows, so the listed cells can come from other errors
    // than the final word.
    m_szError = szWord;
    if (bList)
        m_Failing.emplace_back(c, r);
}

void ConstructionCheck::CheckCell(int32_t c, int32_t r, uint32_t uKinds)
{
    const bool bInGrid = c >= 0 && r >= 0 && c < m_nSide && r < m_nSide;
    if (m_bWaterChecks) {
        // Shifts the cell into the extended grids. With side 100 and extension 10, c may run from
        // -10 to 109.
        const int32_t x = c + m_nExtension, y = r + m_nExtension;
        if (x < 0 || y < 0 || x >= m_nExtendedSide || y >= m_nExtendedSide)
            return Fail(g_szOutsideMap, c, r, false);
        if (uKinds & kKindBuild) {
            // An occupied extended cell gets its word from the ground: off the plain grid or
            // marked in deep_water it is "NotInWater", elsewhere the occupant is to blame.
            if (MarkedExtended(cgWaterBuilt, c, r))
                return Fail(!bInGrid || Marked(cgDeepWater, c, r) ? g_szNotInWater : g_szBlockingObjects, c, r, true);
            if (MarkedExtended(cgWaterPaths, c, r))
                return Fail(g_szBlockingShipLane, c, r, true);
            if (MarkedExtended(cgWaterDeposits, c, r))
                return Fail(g_szBlockingObjects, c, r, true);
        }
    }
    // This test does not look at uKinds, so a cell that the footprint leaves empty can still set
    // the word when it lies outside.
    if (!bInGrid) {
        // Inside the extended border of a water building the cell is left to the tests above.
        if (!m_bWaterChecks)
            Fail(g_szOutsideMap, c, r, false);
        return;
    }
    // From here on c and r are valid in the plain grids. A marked "water" cell has ground above
    // the surface, so a part that must stand in water fails on it.
    if ((uKinds & kKindBuildInWater) && Marked(cgWater, c, r))
        return Fail(g_szNotInWater, c, r, true);
    // A Flat footprint on a sloping (or flooded) cell has always answered "InWater"; scripts
    // read the word, so it stays.
    if ((uKinds & kKindFlat) && Marked(cgSlightSlope, c, r))
        return Fail(g_szInWater, c, r, true);
    if (uKinds & kKindBuild) {
        // A water building is tested for deep water only; the dry-land tests are left out for it
        // whatever m_bIgnoreTerrain says.
        if (m_switches.m_bWaterBuilding) {
            if (Marked(cgDeepWater, c, r))
                return Fail(g_szNotInWater, c, r, true);
        } else if (!m_switches.m_bIgnoreTerrain) {
            // "water" marks cells with ground above the water surface: unmarked is under water.
            if (!Marked(cgWater, c, r))
                return Fail(g_szInWater, c, r, true);
            if (Marked(cgFlat, c, r))
                return Fail(g_szNotFlatten, c, r, true);
        }
    }
    const bool bGhost = !m_switches.m_bIgnoreGhosts && Marked(cgGhosts, c, r);
    if (uKinds & (kKindBuild | kKindFlat | kKindBuildInWater)) {
        if (Marked(cgBuilt, c, r) || bGhost)
            return Fail(g_szBlockingObjects, c, r, true);
    }
    // These tests do not depend on m_bWaterChecks. Without the extended grids they pass, because a
    // missing grid is never marked.
    if (uKinds & kKindBuildInWater) {
        if (MarkedExtended(cgWaterBuilt, c, r))
            return Fail(g_szBlockingObjects, c, r, true);
        if (MarkedExtended(cgWaterPaths, c, r))
            return Fail(g_szBlockingShipLane, c, r, true);
        if (MarkedExtended(cgWaterDeposits, c, r))
            return Fail(g_szBlockingObjects, c, r, true);
    }
    // Selection parts are tested only on request, and an occupied cell that is also marked as
    // cliff is let through.
    if ((uKinds & kKindSelection) && m_switches.m_bCheckCliffs) {
        if ((Marked(cgBuilt, c, r) || bGhost) && !Marked(cgCliff, c, r))
            return Fail(g_szBlockingObjects, c, r, true);
    }
}

void ConstructionCheck::Run(const CBuildGridTransform& frame, int32_t nTile)
{
    // With side 100 and extension 10 the clip below gets -11 and 110, the first cells outside at
    // either end. The extension is negative at angles where sine plus cosine is below zero; the
    // min and max then keep the whole plain grid in range.
    CellRange range = GetGridCellRange(frame.BoxToGrid(GetConstructionCellsBox()), nTile);
    // Every cell beyond the build grid and its extended border fails alike ("OutsideMap", not
    // listed), so one such layer around them gives the same word and list as the whole range,
    // however far a footprint reaches.
    range.Clip(std::min(0, -m_nExtension) - 1, std::max(m_nSide, m_nSide + m_nExtension));
    const FootprintRasterizer raster(frame, nTile);
    raster.ForEachCell(range, [&](int32_t c, int32_t r, uint32_t uKinds) { CheckCell(c, r, uKinds); });
    // Turns each listed cell into its centre, in 64-bit products: cell 3 with a tile of 1000 gives
    // 3500. The list is rewritten in place, so an object serves for one Run; a second would
    // convert the finished points again.
    for (TAV::Point& p : m_Failing)
        p = frame.ToTerrain(TAV::Point(int32_t(int64_t(p.x) * nTile + nTile / 2), int32_t(int64_t(p.y) * nTile + nTile / 2)));
}

namespace {

const TAV::StrID s_idField("Field");
const TAV::StrID s_idFieldMarker("FieldMarker");

// The build kind's surface index.
constexpr int kSurfaceKindBuild = 2;

bool IsAttachedTo(GameObject* pObject, const GameObject* pAncestor)
{
    // The walk steps to the parent before it compares, so an object is not attached to itself. The
    // limit of 64 steps ends the walk on a circular chain, and an ancestor further up counts as
    // not attached.
    for (int nDepth = 0; nDepth < 64; ++nDepth) {
        ComponentAttach* pAttach = pObject->GetComponentAttach();
        pObject = pAttach ? pAttach->m_pParent : nullptr;
        if (!pObject)
            return false;
        if (pObject == pAncestor)
            return true;
    }
    return false;
}

// Footprint triangle T1 against object triangle T2 (2-D): an edge of T1 crosses T2's outline,
// T1's first corner lies in T2, or T2's centroid lies in T1.
bool TrianglesTouch(const TAV::Point* T1, const TAV::Point* T2)
{
    for (int k = 0; k < 3; ++k)
        if (TAV::SegmentIntersectsPoly2D(T1[k], T1[(k + 1) % 3], T2, 3))
            return true;
    // When no edges cross, the triangles are either apart or one holds the other, so one point of
    // each settles it.
    return TAV::IsPointInPoly2D(3, T1[0], T2) || TAV::IsPointInPoly2D(3, TAV::PolyAverage(T2, 3), T1);
}

}  // namespace

// The footprint is kept by reference: the vector has to outlive the enumerator and stay unchanged
// while the map is visited.
CGetConstructionObstacles::CGetConstructionObstacles(GameObject* pPlaced, const std::vector<TAV::Point>& footprint,
                                                     const TAV::Box& box, bool bBlocking, bool bRemovable,
                                                     uint32_t uIgnoreMask)
    : m_pPlaced(pPlaced), m_Footprint(footprint), m_box(box), m_bBlocking(bBlocking), m_bRemovable(bRemovable),
      m_uIgnoreMask(uIgnoreMask)
{
}

uint32_t CGetConstructionObstacles::GetAnyOfMask()
{
    // Visit tests the same flags again, so the lists do not depend on how closely the map follows
    // this mask.
    return (m_bBlocking ? efBlockConstruction : 0) | (m_bRemovable ? efRemovedByConstruction : 0);
}

bool CGetConstructionObstacles::Touches(GameObject* pObject)
{
    // Drops an incomplete last triangle: 8 points count as 6.
    const size_t nFoot = m_Footprint.size() / 3 * 3;
    if (pObject->HasSurfaces(kSurfBuild)) {
        TAV::Box box;
        pObject->GetWorldSurfacesBBox(box, kSurfAll, 0);
        // A cheap rejection before any triangles are gathered. The box spans all surfaces of the
        // object, and the triangle pairs below give the real answer.
        if (!TAV::Box::Intersects2D(box, m_box))
            return false;
        // Clearing keeps the vector's memory for the next visited object.
        m_ObjectBuild.clear();
        SurfaceList surfaces;
        pObject->GetSurfaces(kSurfaceKindBuild, surfaces);
        for (const WorldSurface& s : surfaces)
            m_ObjectBuild.insert(m_ObjectBuild.end(), s.m_Corners, s.m_Corners + 3);
        for (size_t i = 0; i < nFoot; i += 3)
            for (size_t j = 0; j + 2 < m_ObjectBuild.size(); j += 3)
                if (TrianglesTouch(&m_Footprint[i], &m_ObjectBuild[j]))
                    return true;
        return false;
    }
    const TAV::Point& pos = pObject->m_ptPos;
    // Without Build surfaces, a root object is taken as a circle about its position. Trees get a
    // fixed radius, 100 for kinds of g_idFarmTree and 500 otherwise, also when the class is null.
    if (pObject->m_enumFlags & efRoot) {
        int32_t nRadius;
        if (pObject->m_enumFlags & efTree)
            nRadius = pObject->m_pClass && ClassManagerIsKindOf(pObject->m_pClass->m_Name, g_idFarmTree) ? 100 : 500;
        else
            nRadius = pObject->GetRadius();
        const TAV::PolyCircleQuery circle{3, pos.x, pos.y, pos.z, nRadius, nullptr};
        for (size_t i = 0; i < nFoot; i += 3)
            if (TAV::IntersectPolyCircle2D(circle, &m_Footprint[i]))
                return true;
        return false;
    }
    // An object with neither Build surfaces nor the root flag counts as a single point.
    for (size_t i = 0; i < nFoot; i += 3)
        if (TAV::IsPointInPoly2D(3, pos, &m_Footprint[i]))
            return true;
    return false;
}

EEnumerationStatus CGetConstructionObstacles::Visit(GameObject* pObject)
{
    // Skips the placed object, whatever hangs on it, and objects without an entity. One shared bit
    // with the ignore mask is enough to skip an object.
    if (pObject == m_pPlaced || !pObject->m_pEntity || IsAttachedTo(pObject, m_pPlaced) ||
        (pObject->m_enumFlags & m_uIgnoreMask))
        return esContinue;
    const uint32_t uFlags = pObject->m_enumFlags;
    std::vector<GameObject*>* pList = nullptr;
    // An object with both flags can only be blocking. When just removable ones are wanted, it goes
    // into neither list.
    if (m_bBlocking && (uFlags & efBlockConstruction))
        pList = &m_Blocking;
    else if (m_bRemovable && (uFlags & efRemovedByConstruction) && !(uFlags & efBlockConstruction))
        pList = &m_Removable;
    // Contact is tested last because it is the costly part. Visiting goes on after a hit, so the
    // lists are complete.
    if (pList && Touches(pObject))
        pList->push_back(pObject);
    return esContinue;
}

void GetObstacleFootprint(GameObject* pObject, bool bFields, std::vector<TAV::Point>& out)
{
    out.clear();
    SurfaceList surfaces;
    pObject->GetSurfaces(kSurfaceKindBuild, surfaces);
    for (const WorldSurface& s : surfaces)
        out.insert(out.end(), s.m_Corners, s.m_Corners + 3);
    ComponentAttach* pAttach = bFields ? pObject->GetComponentAttach() : nullptr;
    if (!pAttach)
        return;
    // The angle is in arc-minutes and the division drops the rest: 5400 gives 90 and is square,
    // 2700 gives 45 and is not.
    const bool bSquare = (pObject->GetAngle() / 60) % 90 == 0;
    for (GameObject* pChild = pAttach->m_pFirstChild; pChild;) {
        const Entity* pEntity = pChild->m_pEntity;
        // A marker counts only while its opacity at its current time is not zero.
        const bool bField = pEntity && (pEntity->m_Name == s_idField ||
                                         (pEntity->m_Name == s_idFieldMarker && pChild->GetOpacity(pChild->GetTime()) != 0));
        if (bField) {
            const TAV::Point p = pChild->GetVisualPos();
            TAV::Point q[4];
            if (bSquare) {
                q[0] = TAV::Point(p.x - 500, p.y - 500);
                q[1] = TAV::Point(p.x + 500, p.y - 500);
                q[2] = TAV::Point(p.x + 500, p.y + 500);
                q[3] = TAV::Point(p.x - 500, p.y + 500);
            } else {
                // Every other angle uses the same 1000 by 1000 square turned by 45 degrees: half
                // its diagonal is about 707.
                q[0] = TAV::Point(p.x + 707, p.y);
                q[1] = TAV::Point(p.x, p.y + 707);
                q[2] = TAV::Point(p.x - 707, p.y);
                q[3] = TAV::Point(p.x, p.y - 707);
            }
            // Splits the square along the diagonal from q[0] to q[2], since the footprint is a
            // plain list of triangles.
            out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
        ComponentAttach* pChildAttach = pChild->GetComponentAttach();
        // The sibling link is held by the child's own attach component; the walk ends at a child
        // without one.
        pChild = pChildAttach ? pChildAttach->m_pNextSibling : nullptr;
    }
}

void FindConstructionObstacles(Realm& realm, GameObject* pObject, const std::vector<TAV::Point>& footprint,
                               bool bBlocking, bool bRemovable, uint32_t uIgnoreMask,
                               std::vector<GameObject*>& blocking, std::vector<GameObject*>& removable)
{
    TAV::Box box;
    pObject->GetWorldSurfacesBBox(box, kSurfAll, 0);
    // The larger box also lets in objects that stand outside but reach in by up to
    // g_nMaxEntityRadius.
    box = TAV::GrowBoxSaturated(box, g_nMaxEntityRadius);
    CGetConstructionObstacles obstacles(pObject, footprint, box, bBlocking, bRemovable, uIgnoreMask);
    if (realm.m_pMap)
        realm.m_pMap->EnumBox(box, obstacles);
    // Replaces whatever the output vectors held; without a map both end up empty.
    blocking = std::move(obstacles.m_Blocking);
    removable = std::move(obstacles.m_Removable);
}

}  // namespace ORB
