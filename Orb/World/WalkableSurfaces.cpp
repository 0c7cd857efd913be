// The walkable-surface index: cell rebuilding, height queries, the ray march, its statistics, and the triangle geometry.
#include "Orb/World/WalkableSurfaces.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crStats.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace ORB {

// Each product tells on which side of an edge the point lies; points on an edge count as inside.
// It relies on the winding MakeWalkTriangle produces. For (0, 0), (0, 100), (100, 0) the point
// (10, 10) gives -1000, -8000 and -1000 and is inside, while (-10, 10) gives +1000 at the first
// edge and is not.
bool IsPointInTriangle2D(const WalkTriangle& tri, const TAV::Point& pt)
{
    const TAV::Point* p = tri.m_p;
    if ((p[1].x - p[0].x) * (pt.y - p[0].y) - (pt.x - p[0].x) * (p[1].y - p[0].y) > 0)
        return false;
    return (p[2].x - p[1].x) * (pt.y - p[1].y) - (pt.x - p[1].x) * (p[2].y - p[1].y) <= 0 &&
           (p[0].x - p[2].x) * (pt.y - p[2].y) - (pt.x - p[2].x) * (p[0].y - p[2].y) <= 0;
}

// Turns three corners into a plane with z as a function of x and y, in integers throughout. The
// normal is scaled to length 10000. False means the triangle is degenerate or nearly vertical; out
// may then be partly written and must not be used.
bool MakeWalkTriangle(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2, GameObject* pObject,
                      WalkTriangle& out)
{
    const int64_t ux = int64_t(p1.x) - p0.x, uy = int64_t(p1.y) - p0.y, uz = int64_t(p1.z) - p0.z;
    const int64_t vx = int64_t(p2.x) - p0.x, vy = int64_t(p2.y) - p0.y, vz = int64_t(p2.z) - p0.z;
    int64_t nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const uint64_t uSquares = uint64_t(nx * nx) + uint64_t(ny * ny) + uint64_t(nz * nz);
    const int64_t nLength = TAV::Sqrt64(uSquares);
    if (nLength == 0)
        return false;
    nx = nx * 10000 / nLength;
    ny = ny * 10000 / nLength;
    nz = nz * 10000 / nLength;
    int64_t d = -(nx * p0.x + ny * p0.y + nz * p0.z);
    out.m_p[0] = p0;
    out.m_p[1] = p1;
    out.m_p[2] = p2;
    // Swapping two corners reverses the winding, and negating the normal together with d keeps the
    // same plane. Afterwards nz is never positive, which fixes the winding that the point and
    // square tests depend on.
    if (nz > 0) {
        std::swap(out.m_p[0], out.m_p[1]);
        nx = -nx;
        ny = -ny;
        nz = -nz;
        d = -d;
    }
    // Rejects slopes within about 0.6 degrees of vertical, where dividing by nz would give huge
    // slopes, or fail at 0.
    if (nz >= -100)
        return false;
    // The slopes are kept times 10000, and c is the height at x = y = 0. A surface rising one unit
    // per unit of x has the normal (7071, 0, -7071) here, so a = 10000.
    out.m_a = -10000 * nx / nz;
    out.m_b = -10000 * ny / nz;
    out.m_c = -d / nz;
    out.m_pObject = pObject;
    return true;
}

namespace {

constexpr int kSubCellCount = WalkableSurfaces::kSubCells * WalkableSurfaces::kSubCells;

// An entry of either array is 0 for bare ground or negative for a list: the list at offset 12 is
// stored as -13. Positive entries are heights and occur only in m_fast. In a list, a positive item
// is a triangle covering the whole sub-cell, and a negative one needs a point test.
struct Cell {
    int16_t m_exact[kSubCellCount] = {};
    int16_t m_fast[kSubCellCount] = {};
    std::vector<WalkTriangle> m_Triangles;  // numbered from 1
    std::vector<int32_t> m_Lists;           // at each list's offset: count, then items
};

struct Index {
    Realm* m_pRealm = nullptr;
    TAV::Point m_extent{0, 0};
    int32_t m_nColumns = 0;
    int32_t m_nRows = 0;
    // One byte per cell, row by row like m_pCells. m_bAnyDirty sums them up so that Update can
    // return without a scan.
    std::vector<uint8_t> m_Dirty;
    bool m_bAnyDirty = false;
    // Published pointers: readers on other threads load them; only the game thread stores.
    std::unique_ptr<std::atomic<Cell*>[]> m_pCells;
    // Cells already replaced that a path search may still be reading; FreeRetired deletes them.
    std::vector<Cell*> m_Retired;

    // The acquire load pairs with the exchange in Update, so a reader that sees a new pointer also
    // sees the finished cell behind it. Column and row are not checked here.
    Cell* GetCell(int32_t nColumn, int32_t nRow) const
    {
        return m_pCells[size_t(nRow) * size_t(m_nColumns) + size_t(nColumn)].load(std::memory_order_acquire);
    }
};

Index g_Index;

const ITerrain* Terrain()
{
    // Never null: without a realm or a loaded terrain the empty terrain answers instead.
    const ITerrain* p = g_Index.m_pRealm ? g_Index.m_pRealm->GetTerrain() : nullptr;
    return p ? p : GetEmptyTerrain();
}

int32_t GroundZ(int32_t x, int32_t y, bool bSurface)
{
    const TAV::Point pt(x, y);
    return bSurface ? Terrain()->GetSurfaceHeight(pt) : Terrain()->GetHeight(pt);
}

// The highest triangle of a sub-cell's list at the point, starting from the ground.
int32_t EvalList(const Cell& cell, int16_t nRef, int32_t x, int32_t y, int32_t nGround, GameObject** ppObject,
                 int nOpacityIndex)
{
    // Undoes the reference: -1 is offset 0 and -13 is offset 12. Widening to 32 bits first keeps
    // the arithmetic clear of the int16 limits.
    const size_t uOffset = size_t(-(int32_t(nRef) + 1));
    if (uOffset >= cell.m_Lists.size())
        return nGround;
    const int32_t nCount = cell.m_Lists[uOffset];
    if (nCount < 0 || size_t(nCount) > cell.m_Lists.size() - uOffset - 1)
        return nGround;
    int32_t nResult = nGround;
    const TAV::Point pt(x, y);
    for (int32_t i = 1; i <= nCount; ++i) {
        const int32_t nItem = cell.m_Lists[uOffset + size_t(i)];
        // An item of 0 wraps to a huge number here and is dropped by the range check below.
        const size_t uTriangle = size_t(nItem < 0 ? -int64_t(nItem) : nItem) - 1;
        if (uTriangle >= cell.m_Triangles.size())
            continue;
        const WalkTriangle& tri = cell.m_Triangles[uTriangle];
        if (nItem < 0 && !IsPointInTriangle2D(tri, pt))
            continue;
        // A negative index turns this filter off. Otherwise only triangles with an object whose
        // chosen value is at least 50 count, and triangles without an object are passed over.
        if (nOpacityIndex >= 0 && (!tri.m_pObject || tri.m_pObject->m_extra[nOpacityIndex & 1] < 50))
            continue;
        const int32_t z = tri.PlaneZ(x, y);
        // Strictly greater, so at equal heights the ground wins over a triangle and an earlier
        // triangle over a later one. An object that is not live still raises the height but is not
        // reported.
        if (z > nResult) {
            nResult = z;
            if (ppObject && tri.m_pObject && tri.m_pObject->IsLive())
                *ppObject = tri.m_pObject;
        }
    }
    return nResult;
}

// Clamps (x, y) into the indexed extent and answers the cell there; null where no cell is kept.
const Cell* ClampedCell(int32_t& x, int32_t& y)
{
    // The caller's coordinates are changed too, so its ground and sub-cell lookups use the same
    // clamped point. The inner max keeps the range valid for an empty extent, which then has no
    // columns and answers null.
    x = std::clamp(x, 0, std::max(0, g_Index.m_extent.x - 1));
    y = std::clamp(y, 0, std::max(0, g_Index.m_extent.y - 1));
    const int32_t c = x / WalkableSurfaces::kCellSize, r = y / WalkableSurfaces::kCellSize;
    return c < g_Index.m_nColumns && r < g_Index.m_nRows ? g_Index.GetCell(c, r) : nullptr;
}

int SubCellOf(int32_t x, int32_t y)
{
    constexpr int32_t c = WalkableSurfaces::kCellSize, s = WalkableSurfaces::kSubCellSize;
    return (y % c) / s * WalkableSurfaces::kSubCells + (x % c) / s;
}

// The square [x0, x0 + 199] x [y0, y0 + 199] and the triangle share a point: no bounding-box
// gap and no edge with all four corners strictly outside it.
bool SquareTouchesTriangle(const WalkTriangle& tri, int32_t x0, int32_t y0)
{
    const int32_t x1 = x0 + WalkableSurfaces::kSubCellSize - 1, y1 = y0 + WalkableSurfaces::kSubCellSize - 1;
    const TAV::Point* p = tri.m_p;
    if (std::max({p[0].x, p[1].x, p[2].x}) < x0 || std::min({p[0].x, p[1].x, p[2].x}) > x1 ||
        std::max({p[0].y, p[1].y, p[2].y}) < y0 || std::min({p[0].y, p[1].y, p[2].y}) > y1)
        return false;
    const TAV::Point corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    // With the winding from MakeWalkTriangle a positive product lies outside the edge. A corner
    // exactly on the edge gives 0, so squares that merely touch the triangle are kept.
    for (int e = 0; e < 3; ++e) {
        const TAV::Point& a = p[e];
        const TAV::Point& b = p[(e + 1) % 3];
        bool bAllOutside = true;
        for (const TAV::Point& c : corners)
            if ((int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) <= 0)
                bAllOutside = false;
        if (bAllOutside)
            return false;
    }
    return true;
}

// A triangle is convex, so four corners inside prove the whole square inside. BuildCell records
// this in the item's sign, which lets EvalList skip the point test.
bool SquareInsideTriangle(const WalkTriangle& tri, int32_t x0, int32_t y0)
{
    const int32_t x1 = x0 + WalkableSurfaces::kSubCellSize - 1, y1 = y0 + WalkableSurfaces::kSubCellSize - 1;
    for (const TAV::Point& c : {TAV::Point(x0, y0), TAV::Point(x1, y0), TAV::Point(x0, y1), TAV::Point(x1, y1)})
        if (!IsPointInTriangle2D(tri, c))
            return false;
    return true;
}

// Drops the ground height stored in each object of the square, since the surface below it is about
// to change. The objects are gathered first, so none is altered while the map is still iterating.
void ResetObjectHeights(IMap* pMap, const TAV::Box& square)
{
    std::vector<GameObject*> objects;
    pMap->ForEachInBox(square, [&](GameObject* p) { objects.push_back(p); return esContinue; }, 0, 0);
    for (GameObject* p : objects) {
        p->m_zGround = TAV::nInvalidZ;
        p->SetGameFlags(gofTransformChanged);
    }
}

void CollectTriangles(IMap* pMap, const TAV::Box& search, std::vector<WalkTriangle>& out)
{
    std::vector<GameObject*> objects;
    pMap->ForEachInBox(search, [&](GameObject* p) { objects.push_back(p); return esContinue; },
                       efWalkable | efVisible, 0);
    for (GameObject* pObject : objects) {
        if (!pObject->m_pEntity)
            continue;
        const std::vector<Entity::Surface>* pSurfaces = pObject->m_pEntity->GetSurfaces(pObject->m_state, kWalkKind);
        if (!pSurfaces || pSurfaces->empty())
            continue;
        // The scale is a percentage: scale 150 with radius 400 reaches 600 units. Objects whose
        // reach misses the search box are skipped before their corners are transformed.
        const int64_t nReach = int64_t(pObject->m_scale) * pObject->m_pEntity->GetSurfacesRadius(pObject->m_state) / 100;
        const TAV::Point& pos = pObject->m_ptPos;
        if (pos.x + nReach < search.min.x || pos.x - nReach >= search.max.x || pos.y + nReach < search.min.y ||
            pos.y - nReach >= search.max.y)
            continue;
        const size_t uCount = std::min<size_t>(pSurfaces->size(), WalkableSurfaces::kMaxTrianglesPerObject);
        for (size_t i = 0; i < uCount; ++i) {
            const Entity::Surface& s = (*pSurfaces)[i];
            WalkTriangle tri;
            // Degenerate and nearly vertical surfaces are refused and so never enter the index.
            if (MakeWalkTriangle(pObject->LocalToWorld(s.m_Corners[0]), pObject->LocalToWorld(s.m_Corners[1]),
                                 pObject->LocalToWorld(s.m_Corners[2]), pObject, tri))
                out.push_back(tri);
        }
    }
}

// Builds the cell's data (null when no triangle reaches it).
Cell* BuildCell(int32_t nColumn, int32_t nRow)
{
    IMap* pMap = g_Index.m_pRealm->m_pMap;
    if (!pMap)
        return nullptr;
    constexpr int32_t C = WalkableSurfaces::kCellSize, S = WalkableSurfaces::kSubCellSize;
    const int32_t X0 = nColumn * C, Y0 = nRow * C;
    const TAV::Box square(TAV::Point(X0, Y0), TAV::Point(X0 + C, Y0 + C));
    // Done before any triangle is looked for, so the heights are also reset when the cell turns
    // out empty, for example after its last walkable object has left.
    ResetObjectHeights(pMap, square);
    // Clipped to the index's extent, the map's, which is the terrain's once a terrain is loaded.
    const TAV::Box search(TAV::Point(std::max(0, X0 - 4000), std::max(0, Y0 - 4000)),
                          TAV::Point(std::min(g_Index.m_extent.x, X0 + C + 4000),
                                     std::min(g_Index.m_extent.y, Y0 + C + 4000)));
    std::vector<WalkTriangle> candidates;
    CollectTriangles(pMap, search, candidates);

    std::vector<int32_t> items[kSubCellCount];
    auto cell = std::make_unique<Cell>();
    for (const WalkTriangle& tri : candidates) {
        // The number the triangle will have if at least one sub-cell lists it. It is appended only
        // in that case and after the sub-cell loops, so numbers and positions stay in step.
        const int32_t nIndex = int32_t(cell->m_Triangles.size()) + 1;
        bool bListed = false;
        for (int r = 0; r < WalkableSurfaces::kSubCells; ++r)
            for (int c = 0; c < WalkableSurfaces::kSubCells; ++c) {
                const int32_t x0 = X0 + c * S, y0 = Y0 + r * S;
                std::vector<int32_t>& list = items[r * WalkableSurfaces::kSubCells + c];
                // A full sub-cell takes no more triangles, so those collected first are the ones
                // that stay.
                if (int(list.size()) >= WalkableSurfaces::kMaxPerSubCell || !SquareTouchesTriangle(tri, x0, y0))
                    continue;
                list.push_back(SquareInsideTriangle(tri, x0, y0) ? nIndex : -nIndex);
                bListed = true;
            }
        if (bListed)
            cell->m_Triangles.push_back(tri);
    }
    if (cell->m_Triangles.empty())
        return nullptr;
    for (int i = 0; i < kSubCellCount; ++i) {
        if (items[i].empty())
            continue;
        // Taken before the count is appended, while the size still equals the list's offset. The
        // extra 1 keeps offset 0 apart from the value 0, which means bare ground.
        const int16_t nRef = int16_t(-(int32_t(cell->m_Lists.size()) + 1));
        cell->m_Lists.push_back(int32_t(items[i].size()));
        cell->m_Lists.insert(cell->m_Lists.end(), items[i].begin(), items[i].end());
        cell->m_exact[i] = cell->m_fast[i] = nRef;
    }
    cell->m_Triangles.shrink_to_fit();
    cell->m_Lists.shrink_to_fit();
    // Flat sub-cells answer from the fast array. Only heights an int16 holds as a positive value
    // are stored: anything else would read back as a list reference.
    for (int i = 0; i < kSubCellCount; ++i) {
        const int32_t x0 = X0 + (i % WalkableSurfaces::kSubCells) * S, y0 = Y0 + (i / WalkableSurfaces::kSubCells) * S;
        auto height = [&](int32_t x, int32_t y) {
            const int32_t nGround = GroundZ(x, y, false);
            return cell->m_exact[i] < 0 ? EvalList(*cell, cell->m_exact[i], x, y, nGround, nullptr, -1) : nGround;
        };
        // The centre is compared with the four corners. With 1000 at the centre, corners of 998,
        // 1001, 1003 and 1000 store 1000, while a corner of 1004 keeps the entry as it was.
        // Sub-cells of plain ground are stored too, so a terrain change also has to mark its cells
        // dirty.
        const int32_t h = height(x0 + 100, y0 + 100);
        bool bFlat = h > 0 && h < 32768;
        for (const auto& [dx, dy] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}})
            bFlat = bFlat && std::abs(height(x0 + dx, y0 + dy) - h) < 4;
        if (bFlat)
            cell->m_fast[i] = int16_t(h);
    }
    // Ownership passes to the caller; Update publishes the cell and later retires it.
    return cell.release();
}

// Call it only when no other thread can still hold one of these pointers.
void FreeRetired()
{
    for (Cell* p : g_Index.m_Retired)
        delete p;
    g_Index.m_Retired.clear();
}

// Hands the statistics request on to WalkableSurfaces::Report, which writes nothing until Init has
// created the cell array.
class WalkStatsSender final : public TAV::StatsSender {
public:
    WalkStatsSender() : StatsSender(850) {}
    uint32_t Report(float, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize) override
    {
        return WalkableSurfaces::Report(nLevel, szBuffer, uSize);
    }
};

WalkStatsSender g_WalkStats;

}  // namespace

void WalkableSurfaces::Init(Realm* pRealm)
{
    Done();
    g_Index.m_pRealm = pRealm;
    g_Index.m_extent = pRealm && pRealm->m_pMap ? pRealm->m_pMap->GetSize() : TAV::Point(0, 0);
    // Rounds up, so a strip at the far edge narrower than a cell still gets a column of its own.
    g_Index.m_nColumns = std::max(0, (g_Index.m_extent.x + kCellSize - 1) / kCellSize);
    g_Index.m_nRows = std::max(0, (g_Index.m_extent.y + kCellSize - 1) / kCellSize);
    const size_t uCells = size_t(g_Index.m_nColumns) * size_t(g_Index.m_nRows);
    // Every cell starts dirty with a null pointer. Until Update has built them, queries answer
    // with the ground alone.
    g_Index.m_Dirty.assign(uCells, 1);
    g_Index.m_bAnyDirty = true;
    g_Index.m_pCells.reset(new std::atomic<Cell*>[uCells]());
}

void WalkableSurfaces::Done(Realm* pRealm)
{
    // A call for a realm other than the indexed one is ignored, so closing an old realm cannot
    // remove a newer one's index.
    if (pRealm && pRealm != g_Index.m_pRealm)
        return;
    const size_t uCells = size_t(g_Index.m_nColumns) * size_t(g_Index.m_nRows);
    // Cells are deleted at once, without the wait Update observes, so no path search may be
    // running.
    if (g_Index.m_pCells)
        for (size_t i = 0; i < uCells; ++i)
            delete g_Index.m_pCells[i].exchange(nullptr);
    FreeRetired();
    g_Index = Index();
}

// Only marks; the rebuilding happens in Update. The box must cover all the ground the changed
// surfaces reach, before and after the change, because cells outside it keep their old triangles.
void WalkableSurfaces::MarkDirty(const TAV::Box& box)
{
    if (!g_Index.m_pRealm || !g_Index.m_pCells || box.max.x < 0 || box.max.y < 0 ||
        box.min.x > g_Index.m_extent.x || box.min.y > g_Index.m_extent.y)
        return;
    auto clampTo = [](int32_t v, int32_t nCount) { return std::clamp(v / kCellSize, 0, std::max(0, nCount - 1)); };
    const int32_t c0 = clampTo(std::max(0, box.min.x), g_Index.m_nColumns), c1 = clampTo(box.max.x, g_Index.m_nColumns);
    const int32_t r0 = clampTo(std::max(0, box.min.y), g_Index.m_nRows), r1 = clampTo(box.max.y, g_Index.m_nRows);
    // Without cells the clamped indices would all be 0 and point into an empty array.
    if (g_Index.m_nColumns == 0 || g_Index.m_nRows == 0)
        return;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            g_Index.m_Dirty[size_t(r) * size_t(g_Index.m_nColumns) + size_t(c)] = 1;
    g_Index.m_bAnyDirty = true;
}

void WalkableSurfaces::Update()
{
    // Path searches read cells without a lock; once the search task has been idle, no reader
    // can still hold a pointer published before the last rebuild.
    if (GetEngineServices().Movement().IsPathSearchIdle())
        FreeRetired();
    // Without a game session the marks stay, so the rebuild is put off and not lost.
    if (!g_Index.m_pRealm || !g_Index.m_bAnyDirty || !g_pGameSession)
        return;
    // Cleared before the loop, so a MarkDirty call made during the rebuild raises it again for the
    // next Update.
    g_Index.m_bAnyDirty = false;
    for (int32_t r = 0; r < g_Index.m_nRows; ++r)
        for (int32_t c = 0; c < g_Index.m_nColumns; ++c) {
            const size_t i = size_t(r) * size_t(g_Index.m_nColumns) + size_t(c);
            if (!g_Index.m_Dirty[i])
                continue;
            Cell* pNew = BuildCell(c, r);
            // The cell is complete before it is published, and null is published where no triangle
            // is left. The old one is only retired, as a search may be reading it; the earliest it
            // can go is at a later Update.
            if (Cell* pOld = g_Index.m_pCells[i].exchange(pNew, std::memory_order_acq_rel))
                g_Index.m_Retired.push_back(pOld);
            g_Index.m_Dirty[i] = 0;
        }
}

// Tells whether a built cell exists near the box, not whether a triangle lies in it: one surface
// anywhere in a cell is enough. Dirty cells answer by their old contents until Update.
bool WalkableSurfaces::AnyInRect(const TAV::Box& box)
{
    if (!g_Index.m_pCells)
        return false;
    const int32_t r0 = std::max(0, box.min.y / kCellSize), r1 = std::min((box.max.y + kCellSize - 1) / kCellSize, g_Index.m_nRows - 1);
    const int32_t c0 = std::max(0, box.min.x / kCellSize), c1 = std::min((box.max.x + kCellSize - 1) / kCellSize, g_Index.m_nColumns - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            if (g_Index.GetCell(c, r))
                return true;
    return false;
}

// The unnamed argument has no effect. Without an index the answer is 0 and *ppObject is not
// written. Points outside the map take the height at the nearest edge.
int32_t WalkableSurfaces::GetWalkableZ(int32_t x, int32_t y, int32_t, GameObject** ppObject, bool bSurface,
                                       int nOpacityIndex)
{
    if (!g_Index.m_pCells)
        return 0;
    if (ppObject)
        *ppObject = nullptr;
    const Cell* pCell = ClampedCell(x, y);
    if (!pCell)
        return GroundZ(x, y, bSurface);
    const int nSub = SubCellOf(x, y);
    // A flat height no longer tells which triangle it came from, so questions about the object or
    // opacity must go through the exact lists.
    const int16_t v = (ppObject || nOpacityIndex >= 0) ? pCell->m_exact[nSub] : pCell->m_fast[nSub];
    if (v > 0)
        return v;
    const int32_t nGround = GroundZ(x, y, bSurface);
    if (v == 0)
        return nGround;
    return EvalList(*pCell, v, x, y, nGround, ppObject, nOpacityIndex);
}

int32_t WalkableSurfaces::GetWalkableZAndObject(int32_t x, int32_t y, GameObject** ppObject)
{
    if (!g_Index.m_pCells)
        return 0;
    if (ppObject)
        *ppObject = nullptr;
    const Cell* pCell = ClampedCell(x, y);
    if (!pCell)
        return GroundZ(x, y, true);
    // Reads the exact array, whose entries are never heights, so the object can be named even
    // where the sub-cell is flat.
    const int16_t v = pCell->m_exact[SubCellOf(x, y)];
    const int32_t nGround = GroundZ(x, y, false);
    return v < 0 ? EvalList(*pCell, v, x, y, nGround, ppObject, -1) : nGround;
}

// Measures the slope between points 50 units to either side, hence the factor 0.01 for the span of
// 100. If the surface climbs 50 along x, nx is -0.5 before scaling and the normal is about (-0.45,
// 0, 0.89).
TAV::Vec3f WalkableSurfaces::GetNormal(int32_t x, int32_t y)
{
    auto h = [](int32_t px, int32_t py) { return float(GetWalkableZ(px, py, 0, nullptr, false, -1)); };
    const float nx = (h(x - 50, y) - h(x + 50, y)) * 0.01f;
    const float ny = (h(x, y - 50) - h(x, y + 50)) * 0.01f;
    const float fLength = std::sqrt(nx * nx + ny * ny + 1.0f);
    return {nx / fLength, ny / fLength, 1.0f / fLength};
}

// Marches along the ray in fixed steps until it goes from above the surface to on or below it,
// then bisects that stretch. out is written only on success. dir's length does not end the march,
// so a hit may lie beyond origin + dir.
bool WalkableSurfaces::IntersectRay(TAV::Vec3f& out, const TAV::Vec3f& origin, const TAV::Vec3f& dir, float fLimitX,
                                    float fLimitY)
{
    const float m = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (m < 0.1f)
        return false;
    const TAV::Vec3f d = dir * (1.0f / m);
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    // A step covers 300 units horizontally: a horizontal share of 0.6 gives a step of 500. Steep
    // rays would need endless steps that way and use 2000.
    const float s = h > 0.1f ? 300.0f / h : 2000.0f;
    const TAV::Vec3f step = d * s;
    int32_t n = 2048;
    auto limit = [&n](float v) { n = std::min<int32_t>(n, int32_t(v)); };
    // Stops short of the map's edge. From x = 1000 with step.x = -300 the limit is 3 - 1 = 2
    // steps, ending at 400. Components near 0 set no limit, which also avoids dividing by them.
    if (step.x < -0.01f)
        limit(-std::trunc(origin.x / step.x) - 1);
    else if (step.x > 0.01f)
        limit(std::trunc((fLimitX - origin.x) / step.x) - 1);
    if (step.y < -0.01f)
        limit(-std::trunc(origin.y / step.y) - 1);
    else if (step.y > 0.01f)
        limit(std::trunc((fLimitY - origin.y) / step.y) - 1);
    // A falling ray may go one step past height 0: from 1000 at -300 per step it gets 4 steps. A
    // rising one ends after climbing 65536.
    if (step.z < -0.01f)
        limit(1 - std::trunc(origin.z / step.z));
    else if (step.z > 0.01f)
        limit(std::trunc(65536.0f / step.z));
    auto below = [](const TAV::Vec3f& p) {
        return p.z < float(GetWalkableZ(int32_t(p.x), int32_t(p.y), 0, nullptr, false, -1));
    };
    TAV::Vec3f p = origin;
    int32_t nSteps = 0;
    // A ray that starts below the surface first walks until it comes out, so that only a crossing
    // from above counts as a hit.
    while (nSteps < n && below(p)) {
        p = p + step;
        ++nSteps;
    }
    if (nSteps >= n)
        return false;
    TAV::Vec3f above = p, under = p;
    bool bHit = false;
    while (nSteps < n) {
        above = p;
        p = p + step;
        ++nSteps;
        if (below(p) || p.z == float(GetWalkableZ(int32_t(p.x), int32_t(p.y), 0, nullptr, false, -1))) {
            under = p;
            bHit = true;
            break;
        }
    }
    if (!bHit)
        return false;
    // The bisection runs on the bracket's full length: its horizontal length alone is 0 for a
    // vertical ray, which would end the search a whole step away from the surface.
    float fLength = s;
    const TAV::Vec3f end = origin + dir;
    // The march overshot the end of dir, and that end is already below the surface, so origin and
    // end enclose the crossing and replace the last step. With dir 700 long and steps of 500, a
    // hit at step 2 searches 0 to 700 instead of 500 to 1000.
    if (m < float(nSteps) * s && below(end)) {
        above = origin;
        under = end;
        fLength = m;
    }
    TAV::Vec3f mid = (above + under) * 0.5f;
    // above stays on or over the surface and under stays below or on it while the stretch halves.
    // A stretch of 500 takes 14 rounds to fall under 0.05.
    while (fLength > 0.05f) {
        if (!below(mid))
            above = mid;
        else
            under = mid;
        fLength *= 0.5f;
        mid = (above + under) * 0.5f;
    }
    out = mid;
    return true;
}

uint32_t WalkableSurfaces::Report(int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    if (nLevel < 1 || !g_Index.m_pCells || uSize == 0)
        return 0;
    int64_t nPatches = 0, nBytes = 0, nTriangles = 0, nTiles = 0;
    const size_t uCells = size_t(g_Index.m_nColumns) * size_t(g_Index.m_nRows);
    for (size_t i = 0; i < uCells; ++i)
        if (const Cell* p = g_Index.m_pCells[i].load(std::memory_order_acquire)) {
            ++nPatches;
            // An estimate from reserved capacity, not from the number of entries in use.
            nBytes += 1024 + 72 * int64_t(p->m_Triangles.capacity()) + 4 * int64_t(p->m_Lists.capacity());
            // A triangle reaching into several cells is counted once in each of them, and the list
            // sizes include the leading counts.
            nTriangles += int64_t(p->m_Triangles.size());
            nTiles += int64_t(p->m_Lists.size());
        }
    const int n = std::snprintf(szBuffer, uSize, "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n",
                                int(nPatches), int(nBytes / 1024), int(nTriangles), int(nTiles));
    // snprintf returns the length the full text would need, which may exceed the buffer, so it is
    // capped; a negative result means failure and reports 0.
    return n < 0 ? 0 : std::min<uint32_t>(uint32_t(n), uSize);
}

}  // namespace ORB
