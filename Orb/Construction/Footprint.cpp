// Footprints: the construction cell lists, box and object footprints, the rasteriser, placement marking with the cliff test, and building outlines and distances.
#include "Orb/Construction/Footprint.h"

#include "Orb/Grid/Grid.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSolidIntersect.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// The entity surface kind (bit index of EntitySurfaces) of each footprint list.
constexpr int kListSurfaceKind[csCount] = {2, 7, 3, 0, 9};
// These are surface kinds, the same numbering as the values in kListSurfaceKind, and not list
// numbers: Collision is kind 0 but goes to list 3.
constexpr int kSurfaceKindCollision = 0;
constexpr int kFootprintSurfaceKindBuild = 2;
constexpr int kSurfaceKindTerrain = 4;

// The overlap test forms 64-bit products of coordinate differences; coordinates are kept within
// this bound so that no footprint, however far it reaches, can overflow them.
constexpr int32_t kCoordLimit = 1 << 28;

// With both ends held to 2^28, a difference is at most 2^29 and a product of two differences at
// most 2^58, which leaves room in 64 bits to add several of them.
int32_t ClampCoord(int32_t v)
{
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// a·b / c rounded half away from zero, all in 64 bits; c > 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c)
{
    // Integer division cuts towards zero, so half the divisor is added with the sign of the
    // product: 7 / 2 gives 4 and -7 / 2 gives -4. The caller must keep a·b itself within 64 bits.
    const int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
}

}  // namespace

// Gathering only appends to the world lists, so they have to be emptied before an unrelated
// footprint is collected. The grid-frame copies are left alone, since the rasteriser's constructor
// rebuilds them.
void ClearConstructionCells()
{
    for (ScratchPoints& list : g_ConstructionScratch.m_World)
        list.clear();
}

TAV::Box GetConstructionCellsBox()
{
    TAV::Box box;
    for (const ScratchPoints& list : g_ConstructionScratch.m_World)
        for (const TAV::Point& p : list)
            box.AddPoint(p);
    return box;
}

void AddBoxFootprint(const Terrain& terrain, TAV::Box box, int32_t nScale, TAV::Point p, int32_t nAngle)
{
    // The height is taken once, at the pivot, before the corners are built. The whole box
    // therefore stands level at that height and does not follow a slope.
    if (!p.HasZ())
        p.z = terrain.GetSurfaceHeight(p);
    // Scaling comes before the turn and the move, so it works about the box's own origin and p
    // stays put. At 50 percent a corner at -300 goes to -150.
    if (nScale != 100) {
        auto Scale = [nScale](int32_t& v) { v = int32_t(int64_t(v) * nScale / 100); };
        for (TAV::Point* pCorner : {&box.min, &box.max}) {
            Scale(pCorner->x);
            Scale(pCorner->y);
            // A corner without z is left as it is, so that it still reads as having no height.
            if (pCorner->HasZ())
                Scale(pCorner->z);
        }
    }
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(nAngle, nSin, nCos);
    TAV::Point corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the side on x, y and z, so corner 5 is max x, min y, max z. The
        // indices in kFaces depend on this numbering.
        const TAV::Point local((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                               (i & 4) ? box.max.z : box.min.z);
        TAV::Point turned;
        TAV::RotateXYSinCos(turned, local, nSin, nCos);
        corners[i] = turned + p;
    }
    // Two triangles per face: bottom, top, the two y faces, the two x faces.
    static constexpr int kFaces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
    ScratchPoints& list = g_ConstructionScratch.m_World[csBuild];
    for (const auto& face : kFaces)
        for (int i : face)
            list.push_back(corners[i]);
}

// Surfaces come back in world space and are copied unchanged, while the fallback box is in the
// entity's own coordinates and needs scale, angle and position applied. Everything is appended, so
// several objects can be gathered into one footprint.
int CollectObjectFootprint(const Terrain& terrain, GameObject* pObject, uint32_t uSurfaceMask)
{
    int nTriangles = 0;
    SurfaceList surfaces;
    for (int k = 0; k < csCount; ++k) {
        // The mask is tested by surface kind and the triangles are stored by list. Mask 140 has
        // bits 2, 3 and 7, which fill lists 0, 2 and 1 and leave the Collision and Selection lists
        // untouched.
        const int nKind = kListSurfaceKind[k];
        if (!(uSurfaceMask & (1u << nKind)))
            continue;
        surfaces.clear();
        pObject->GetSurfaces(nKind, surfaces);
        for (const WorldSurface& s : surfaces)
            g_ConstructionScratch.m_World[k].insert(g_ConstructionScratch.m_World[k].end(), s.m_Corners,
                                                    s.m_Corners + 3);
        nTriangles += int(surfaces.size());
    }
    // Only kinds in the mask count here, so an object with nothing but Collision triangles still
    // gets the box when the mask leaves Collision out.
    if (nTriangles > 0)
        return nTriangles;
    TAV::Point mn, mx;
    if (!pObject->m_pEntity || !pObject->m_pEntity->GetStateBBox(pObject->m_state, mn, mx))
        return 0;
    // The box goes to the Build list whatever kinds the mask asked for, so its cells report
    // kKindBuild.
    AddBoxFootprint(terrain, TAV::Box(mn, mx), pObject->GetAttachParentScale(), pObject->m_ptPos, pObject->GetAngle());
    return 12;
}

// One pair of limits serves both axes because the grids are square. A range wholly outside ends up
// with its start above its end, which counts as empty and makes ForEachCell visit nothing.
void CellRange::Clip(int32_t nLo, int32_t nHi)
{
    m_nC0 = std::max(m_nC0, nLo);
    m_nR0 = std::max(m_nR0, nLo);
    m_nC1 = std::min(m_nC1, nHi);
    m_nR1 = std::min(m_nR1, nHi);
}

CellRange GetGridCellRange(const TAV::Box& gridBox, int32_t nTile)
{
    // Plain division cuts towards zero and would put -1 into cell 0. With a tile of 1000 the
    // adjusted form gives -1 for both -1 and -1000, and -2 for -1001.
    auto Floor = [nTile](int64_t v) { return int32_t(v < 0 ? (v - nTile + 1) / nTile : v / nTile); };
    // The maximum is exclusive, so a box ending exactly on a cell border does not take in the next
    // cell: with a tile of 1000, 1000 gives cell 0 and 1001 gives cell 1.
    auto LastCell = [nTile](int64_t v) { return int32_t((v + nTile - 1) / nTile - 1); };
    CellRange range;
    range.m_nC0 = Floor(gridBox.min.x);
    range.m_nR0 = Floor(gridBox.min.y);
    range.m_nC1 = LastCell(gridBox.max.x);
    range.m_nR1 = LastCell(gridBox.max.y);
    return range;
}

// The world lists must be complete before construction, since later additions are not seen. The
// grid-frame points live in the shared scratch and only the bounds in the object, so building a
// second rasteriser replaces the points that the first one still reads.
FootprintRasterizer::FootprintRasterizer(const CBuildGridTransform& frame, int32_t nTile)
    : m_nTile(nTile), m_nMaxHeight(std::clamp<int32_t>(g_nConstructionMaxHeight, 0, kCoordLimit))
{
    for (int k = 0; k < csCount; ++k) {
        ScratchPoints& grid = g_ConstructionScratch.m_GridFrame[k];
        grid.clear();
        for (const TAV::Point& p : g_ConstructionScratch.m_World[k]) {
            const TAV::Point g = frame.ToGrid(p);
            grid.emplace_back(ClampCoord(g.x), ClampCoord(g.y), g.HasZ() ? ClampCoord(g.z) : 0);
        }
        m_Bounds[k].clear();
        // Entry t of the bounds belongs to points 3t to 3t + 2, which GetKindMask relies on. The
        // condition adds to i instead of subtracting from the size, because an unsigned size of 0
        // would wrap.
        for (size_t i = 0; i + 2 < grid.size(); i += 3)
            m_Bounds[k].push_back({TAV::Point::Min(TAV::Point::Min(grid[i], grid[i + 1]), grid[i + 2]),
                                   TAV::Point::Max(TAV::Point::Max(grid[i], grid[i + 1]), grid[i + 2])});
    }
}

uint32_t FootprintRasterizer::GetKindMask(int32_t c, int32_t r) const
{
    // Four tenths of the tile on each side of the centre leaves a margin at every border. With a
    // tile of 1000, cell 2 is tested from 2100 to 2900, so a triangle that spills 50 units into it
    // does not mark it.
    const int32_t nHalf = int32_t(int64_t(m_nTile) * 4 / 10);
    const TAV::Point half(nHalf, nHalf, m_nMaxHeight);
    const TAV::Point centre(int32_t(int64_t(c) * m_nTile + m_nTile / 2), int32_t(int64_t(r) * m_nTile + m_nTile / 2), 0);
    const TAV::Point lo(centre.x - half.x, centre.y - half.y, -half.z), hi(centre.x + half.x, centre.y + half.y, half.z);
    uint32_t uMask = 0;
    for (int k = 0; k < csCount; ++k) {
        const ScratchPoints& grid = g_ConstructionScratch.m_GridFrame[k];
        for (size_t t = 0; t < m_Bounds[k].size(); ++t) {
            // Touching counts as overlapping, so only a gap on some axis rules a triangle out.
            const TriangleBounds& b = m_Bounds[k][t];
            if (b.m_max.x < lo.x || b.m_min.x > hi.x || b.m_max.y < lo.y || b.m_min.y > hi.y || b.m_max.z < lo.z ||
                b.m_min.z > hi.z)
                continue;
            const size_t i = 3 * t;
            // The bounds alone do not prove an overlap: a slanted triangle can miss a cell that
            // lies in the corner of its box, so the exact test decides.
            if (TAV::TriangleIntersectsBox(half, grid[i], centre, grid[i + 1], grid[i + 2])) {
                // One hit settles the bit for this list, so its other triangles are skipped. Hits
                // in lists 0 and 2 give the mask 5.
                uMask |= 1u << k;
                break;
            }
        }
    }
    return uMask;
}

// The footprint box only limits which cells are visited; the triangles come from the shared lists,
// so both must describe the same footprint. The count is added to and not reset here, so it runs
// on over repeated calls.
void PlacedObjectMarker::Run(const CBuildGridTransform& frame, int32_t nTile, const TAV::Box& footprintBox)
{
    const int32_t nSide = int32_t(m_pGrid->m_uSize);
    CellRange range = GetGridCellRange(frame.BoxToGrid(footprintBox), nTile);
    // Shifted cells outside the grid are skipped, so the range need not reach past it.
    range.Clip(-m_nExtension, nSide - 1 - m_nExtension);
    const FootprintRasterizer raster(frame, nTile);
    raster.ForEachCell(range, [&](int32_t c, int32_t r, uint32_t uKinds) {
        if (!uKinds)
            return;
        const uint32_t i = uint32_t(c + m_nExtension) + uint32_t(r + m_nExtension) * uint32_t(nSide);
        // A cell that already holds the value is neither written nor counted, so overlapping
        // footprints do not count it twice.
        if (m_pGrid->GetInt(i) == m_nValue)
            return;
        // With the cliff flag set and no collision triangles, nothing is written, yet the cells
        // are still counted.
        if (!m_bCliff || (m_pCollision && IsCliffCell(*m_pTerrain, frame, nTile, c, r, *m_pCollision)))
            m_pGrid->SetInt(i, m_nValue);
        ++m_nCount;
    });
}

bool IsCliffCell(const Terrain& terrain, const CBuildGridTransform& frame, int32_t nTile, int32_t c, int32_t r,
                 const std::vector<TAV::Point>& collision)
{
    if (collision.size() < 3)
        return false;
    // R and D are the width and height of an upright ellipsoid. Scaling z by R / D, a quarter,
    // turns it into a sphere of radius R / 2, so one point-to-triangle distance is enough. A tile
    // of 10 gives R = 500, D = 2000 and a reach of 250.
    const int64_t R = int64_t(nTile) * 50, D = int64_t(nTile) * 200;
    const TAV::Point P = frame.ToTerrain(TAV::Point(int32_t(int64_t(c) * nTile), int32_t(int64_t(r) * nTile)));
    // The walkable height where an index covers the point, else the ground.
    const TAV::Box cell(P, P + TAV::Point(1, 1));
    const int64_t nGround = WalkableSurfaces::AnyInRect(cell)
                                ? WalkableSurfaces::GetWalkableZ(P.x, P.y, 0, nullptr, false, -1)
                                : terrain.GetHeight(P);
    // The centre is raised by half the height plus 200, so the ellipsoid's lowest point is 200
    // above the ground and low geometry does not reach it.
    const int64_t z = nGround + D / 2 + 200;
    auto Squeeze = [&](int64_t v) { return int32_t(std::clamp<int64_t>(MulDiv64(v, R, D), INT32_MIN, INT32_MAX)); };
    const TAV::Point centre(P.x, P.y, Squeeze(z));
    const uint64_t uReach2 = uint64_t(R * R / 4);
    for (size_t i = 0; i + 2 < collision.size(); i += 3) {
        const TAV::Point* t = &collision[i];
        if (!t[0].HasZ() || !t[1].HasZ() || !t[2].HasZ())
            continue;
        const TAV::Point mn = TAV::Point::Min(TAV::Point::Min(t[0], t[1]), t[2]);
        const TAV::Point mx = TAV::Point::Max(TAV::Point::Max(t[0], t[1]), t[2]);
        // The box test uses unsqueezed heights, hence D / 2 for z, and spares the distance
        // calculation for triangles that are clearly out of reach.
        if (mn.x > P.x + R / 2 || mx.x <= P.x - R / 2 || mn.y > P.y + R / 2 || mx.y <= P.y - R / 2 ||
            mn.z > z + D / 2 || mx.z <= z - D / 2)
            continue;
        TAV::Point v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = TAV::Point(t[k].x, t[k].y, Squeeze(t[k].z));
        // Both sides are squared, so no root is needed. A triangle at exactly the reach does not
        // count.
        if (TAV::DistPointTriangle2Calc(v[0], centre, v[1], v[2]) < uReach2)
            return true;
    }
    return false;
}

namespace {

// Where the edge A-B crosses the ground, appended to out; nothing when both ends lie on the same
// side of it (or an end has no height).
void AddGroundCrossing(const Terrain& terrain, const TAV::Point& A, const TAV::Point& B, std::vector<TAV::Point>& out)
{
    if (!A.HasZ() || !B.HasZ())
        return;
    // The ground is sampled only at the two ends and taken as straight between them. An edge that
    // passes through a hill with both ends in the air gives no point.
    const int64_t dA = int64_t(A.z) - terrain.GetHeight(A), dB = int64_t(B.z) - terrain.GetHeight(B);
    if (dA * dB > 0)
        return;
    // An end lying on the ground is used as it is. When both ends do, only A is added.
    if (dA == 0) {
        out.push_back(A);
        return;
    }
    if (dB == 0) {
        out.push_back(B);
        return;
    }
    // dA and dB have opposite signs here, so dA - dB is not 0.
    out.emplace_back(int32_t(A.x + MulDiv64(int64_t(B.x) - A.x, dA, dA - dB)),
                     int32_t(A.y + MulDiv64(int64_t(B.y) - A.y, dA, dA - dB)),
                     int32_t(A.z + MulDiv64(int64_t(B.z) - A.z, dA, dA - dB)));
}

}  // namespace

void AddOutlinePoints(const Terrain& terrain, GameObject* pObject, uint32_t uWhat, bool bChildren,
                      std::vector<TAV::Point>& out)
{
    SurfaceList surfaces;
    auto AddVertices = [&](int nKind) {
        surfaces.clear();
        pObject->GetSurfaces(nKind, surfaces);
        for (const WorldSurface& s : surfaces)
            out.insert(out.end(), s.m_Corners, s.m_Corners + 3);
        return !surfaces.empty();
    };
    bool bHasBuild = false;
    if (uWhat & (kOutlineBuild | kOutlineCrossingsNoBuild))
        bHasBuild = pObject->HasSurfaces(kSurfBuild);
    if (uWhat & kOutlineBuild)
        AddVertices(kFootprintSurfaceKindBuild);
    if (uWhat & kOutlineTerrain)
        AddVertices(kSurfaceKindTerrain);
    // The test for Build surfaces is made per object, so an attached part without them adds its
    // crossings even when its parent has some.
    if ((uWhat & kOutlineCrossings) || ((uWhat & kOutlineCrossingsNoBuild) && !bHasBuild)) {
        surfaces.clear();
        pObject->GetSurfaces(kSurfaceKindCollision, surfaces);
        for (const WorldSurface& s : surfaces)
            for (int k = 0; k < 3; ++k)
                AddGroundCrossing(terrain, s.m_Corners[k], s.m_Corners[(k + 1) % 3], out);
    }
    if (!bChildren)
        return;
    ComponentAttach* pAttach = pObject->GetComponentAttach();
    for (GameObject* pChild = pAttach ? pAttach->m_pFirstChild : nullptr; pChild;) {
        // The same flags go down to the whole tree of attached objects, not just the direct
        // children.
        AddOutlinePoints(terrain, pChild, uWhat, true, out);
        ComponentAttach* pChildAttach = pChild->GetComponentAttach();
        pChild = pChildAttach ? pChildAttach->m_pNextSibling : nullptr;
    }
}

bool GetBuildingDimensions(GameObject* pObject, TAV::Box& boxOut)
{
    // The box is reset before the entity check, so a caller that ignores the result sees an empty
    // box and not old values.
    boxOut = TAV::Box();
    if (!pObject->m_pEntity)
        return false;
    for (int nType = 0; nType < kSurfaceListCount; ++nType) {
        const std::vector<Entity::Surface>* pList = pObject->m_pEntity->GetSurfaces(g_nDefaultState, nType);
        if (!pList)
            continue;
        for (const Entity::Surface& s : *pList)
            for (const TAV::Point& p : s.m_Corners)
                boxOut.AddPoint(p);
    }
    // Success means that there is an entity; the box can still be empty when its default state has
    // no surfaces.
    return true;
}

void GetBuildingSurfacesDist(const Terrain& terrain, const TAV::Point& p, GameObject* pObject, int32_t& nDist,
                             TAV::Point& ptClosest)
{
    std::vector<TAV::Point> points;
    AddOutlinePoints(terrain, pObject, kOutlineBuild | kOutlineTerrain | kOutlineCrossingsNoBuild, true, points);
    TAV::PointVector hull;
    // The outline is the convex hull of all gathered points. For an L-shaped building, a point in
    // the notch can therefore count as inside and get distance 0.
    TAV::ConvexHull2D(points.data(), int32_t(points.size()), hull);
    nDist = INT32_MAX;
    ptClosest = TAV::ptInvalidPos;
    const int32_t n = int32_t(hull.size());
    if (n == 0)
        return;
    if (TAV::IsPointInPoly2D(n, p, hull.data())) {
        nDist = 0;
        ptClosest = p;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Consecutive vertices first, the closing edge (last to first) at the end.
        const TAV::Point& A = hull[size_t(i)];
        const TAV::Point& B = hull[size_t(i + 1 < n ? i + 1 : 0)];
        TAV::Point closest;
        const uint32_t nEdge = TAV::Sqrt64(TAV::DistSegmentToPoint2D2(A, B, p, &closest));
        // Distances are compared after the root, in whole units, and the first edge wins a tie.
        if (nEdge < uint32_t(nDist)) {
            nDist = int32_t(nEdge);
            ptClosest = closest;
        }
    }
}

}  // namespace ORB
