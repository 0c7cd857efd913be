// Terrain edits: water bodies, terrain operations, type painting, height ramps and circles, the neighbour-difference filter and the forced-map brushes.
#include "Orb/Terrain/Terrain.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crBitMask.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace ORB {

// The steepest slope, in percent, on which ApplyTypeWithSlopeLimit still paints a type.
LuaInt g_nApplyTypeMaxSlope("const.ApplyTypeMaxSlope", nullptr, 30, false);

namespace {

constexpr int WT = Terrain::WTILE_SIZE;
constexpr int HT = Terrain::HTILE_SIZE;
constexpr int PT = Terrain::PTILE_SIZE;

int64_t Sq(int64_t v)
{
    return v * v;
}

// dx² + dy² for differences of int32 coordinates, each below 2^32 in size: unsigned, since two
// squares near 2^62 (a centre at INT_MIN) add up past the signed range.
uint64_t Dist2(int64_t dx, int64_t dy)
{
    return uint64_t(Sq(dx)) + uint64_t(Sq(dy));
}

// Takes inclusive cell indices and returns a world box whose far edge is the end of the last cell,
// hence the + 1: cells 2 to 4 of size 75 give 150 to 375.
TAV::Box CellsToWorld(int x0, int y0, int x1, int y1, int nCell)
{
    return TAV::Box{{x0 * nCell, y0 * nCell}, {(x1 + 1) * nCell, (y1 + 1) * nCell}};
}

// A box of water cells (max exclusive) in world units. The start cell of a point near the int32
// limit lies past the map, and its far edge would not fit: each bound saturates.
TAV::Box WaterCellsToWorld(const TAV::Box& cells)
{
    auto World = [](int32_t n) { return int32_t(std::clamp<int64_t>(int64_t(n) * WT, INT32_MIN, INT32_MAX)); };
    return TAV::Box{{World(cells.min.x), World(cells.min.y)}, {World(cells.max.x), World(cells.max.y)}};
}

TAV::Box TriangleBox(const TAV::Point tri[3])
{
    return TAV::Box{{std::min({tri[0].x, tri[1].x, tri[2].x}), std::min({tri[0].y, tri[1].y, tri[2].y})},
                    {std::max({tri[0].x, tri[1].x, tri[2].x}), std::max({tri[0].y, tri[1].y, tri[2].y})}};
}

// Resets the span rows of the triangle and rasterises its edges with the given cell.
void RasterizeTriangle(const TAV::Point tri[3], int nCell, int* pRowMin, int* pRowMax)
{
    // The first row rounds down and the last rounds up, so a triangle from y 450 to 1000 with
    // 300-unit cells uses rows 1 to 4. The sum is taken in 64 bits because a corner near the int32
    // limit would overflow.
    const TAV::Box box = TriangleBox(tri);
    *pRowMin = box.min.y / nCell;
    *pRowMax = int((int64_t(box.max.y) + nCell - 1) / nCell);
    // The span rows are shared between calls: they must be reset before the edges are drawn, and
    // the caller has to read them through GetSpanRow before the next triangle is rasterised.
    ResetSpanRows(*pRowMin, *pRowMax);
    RasterizeEdge(tri[0], tri[1], nCell);
    RasterizeEdge(tri[0], tri[2], nCell);
    RasterizeEdge(tri[1], tri[2], nCell);
}

} // namespace

// Spreads breadth first from the cell of p over its eight neighbours, wherever the ground lies
// below uLevel, and returns the number of cells written. pTouched may be null; otherwise it
// receives a world box in every case, and a refused fill reports just the start cell.
int Terrain::FloodFillWater(const TAV::Point& p, TAV::Box* pTouched, int nLimit, uint16_t uLevel)
{
    const int sx = p.x / WT, sy = p.y / WT;
    TAV::Box touched{{sx, sy}, {sx + 1, sy + 1}};
    auto Report = [&](const TAV::Box& cells) {
        if (pTouched)
            *pTouched = WaterCellsToWorld(cells);
    };
    const int wW = m_nWMapWidth, wH = m_nWMapHeight;
    // A start outside the water map has no cell to fill.
    if (!m_pWaterHeightMap || sx < 0 || sy < 0 || sx >= wW || sy >= wH || int(uLevel) < GetHeight(p)) {
        Report(touched);
        return 0;
    }
    // Neighbours get no range test of their own, so the walk depends on this mask answering true
    // for cells off the map.
    TAV::BitMask2D visited(TAV::Point{wW, wH}, true);
    std::deque<TAV::Point> queue;
    uint16_t* pWater = m_pWaterHeightMap;
    int nCount = 0;
    TAV::Point q{sx, sy};
    auto Visit = [&](int x, int y) {
        visited.Set(x, y, true);
        touched.min.x = std::min(touched.min.x, x);
        touched.min.y = std::min(touched.min.y, y);
        touched.max.x = std::max(touched.max.x, x + 1);
        touched.max.y = std::max(touched.max.y, y + 1);
    };
    static const int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (;;) {
        pWater[q.y * wW + q.x] = uLevel;
        Visit(q.x, q.y);
        ++nCount;
        for (const auto& d : kNeighbours) {
            const int nx = q.x + d[1], ny = q.y + d[0];
            if (visited.Get(nx, ny))
                continue;
            const int t = GetHeight(TAV::Point{nx * WT, ny * WT});
            // Ground strictly below the level carries the fill onward. Ground at or above it ends
            // the walk in that direction. A queued cell is marked at once, so a second neighbour
            // cannot queue it again.
            if (t < uLevel) {
                queue.push_back(TAV::Point{nx, ny});
                Visit(nx, ny);
            } else if (pWater[ny * wW + nx] != uLevel) {
                // A shore cell takes the level too, so the surface reaches past the shore line.
                pWater[ny * wW + nx] = uLevel;
                ++nCount;
                Visit(nx, ny);
            }
        }
        bool bNext = false;
        // A queued cell that already holds the level is dropped without being expanded, so the
        // fill does not run through water already at that level. The limit is tested between
        // cells: the start is written even with a limit of 0, and the shore cells of one step can
        // carry the count past it.
        while (!queue.empty() && nCount < nLimit) {
            q = queue.front();
            queue.pop_front();
            if (pWater[q.y * wW + q.x] != uLevel) {
                bNext = true;
                break;
            }
        }
        if (!bNext)
            break;
    }
    Report(touched);
    return nCount;
}

// Sets to 0 the cells joined to the cell of p that hold exactly its level, and returns how many
// there were. The walk uses four neighbours, so water touching only at a corner counts as a
// separate body, unlike in FloodFillWater.
int Terrain::RemoveWaterBody(const TAV::Point& p, TAV::Box* pRemoved, const TAV::Box& bounds)
{
    const int wW = m_nWMapWidth, wH = m_nWMapHeight;
    const TAV::Box zero{{0, 0}, {0, 0}};
    // The bounds are inclusive cell ranges; clipping to the water map keeps every read inside it.
    int bx0 = 0, by0 = 0, bx1 = wW - 1, by1 = wH - 1;
    // An all-zero box stands for no bounds and leaves the whole water map open to the walk.
    if (!(bounds == zero)) {
        bx0 = std::max(bounds.min.x / WT, 0);
        by0 = std::max(bounds.min.y / WT, 0);
        bx1 = std::min(bounds.max.x / WT, wW - 1);
        by1 = std::min(bounds.max.y / WT, wH - 1);
    }
    const int sx = p.x / WT, sy = p.y / WT;
    TAV::Box removed{{sx, sy}, {sx + 1, sy + 1}};
    auto Report = [&]() {
        if (pRemoved)
            *pRemoved = WaterCellsToWorld(removed);
    };
    if (!m_pWaterHeightMap || sx < bx0 || sx > bx1 || sy < by0 || sy > by1) {
        Report();
        return 0;
    }
    uint16_t* pWater = m_pWaterHeightMap;
    const int nLevel = pWater[sy * wW + sx];
    // Level 0 means a dry cell, and a level under the ground is not treated as a body. Refusing 0
    // also matters to the walk below: cleared cells hold 0, so they can no longer match nLevel.
    if (nLevel == 0 || nLevel < GetHeight(TAV::Point{sx * WT, sy * WT})) {
        Report();
        return 0;
    }
    // A cell is cleared as it is queued, so no cell of the level is queued twice: the walk is
    // linear in the body (queuing a cell again each time a neighbour is taken grows without bound
    // on a wide lake).
    std::deque<TAV::Point> queue;
    int nCount = 0;
    auto Take = [&](int x, int y) {
        pWater[y * wW + x] = 0;
        ++nCount;
        removed.min.x = std::min(removed.min.x, x);
        removed.min.y = std::min(removed.min.y, y);
        removed.max.x = std::max(removed.max.x, x + 1);
        removed.max.y = std::max(removed.max.y, y + 1);
        queue.push_back(TAV::Point{x, y});
    };
    Take(sx, sy);
    // Restarts with each walk and counts the cells taken from the queue. When the walk ends it
    // equals the returned count, since every cleared cell is queued once.
    m_nWaterCellsVisited = 0;
    while (!queue.empty()) {
        const TAV::Point c = queue.front();
        queue.pop_front();
        ++m_nWaterCellsVisited;
        const TAV::Point next[4] = {{c.x - 1, c.y}, {c.x + 1, c.y}, {c.x, c.y - 1}, {c.x, c.y + 1}};
        for (const TAV::Point& n : next)
            if (n.x >= bx0 && n.x <= bx1 && n.y >= by0 && n.y <= by1 && pWater[n.y * wW + n.x] == nLevel)
                Take(n.x, n.y);
    }
    Report();
    return nCount;
}

// Runs a terrain change with the water taken out: it records the wet cells in the box, drains
// their bodies, applies the operation and floods again from the recorded cells at their old
// levels. pBox is both input and output, and comes back enlarged by the water boxes. A null pOp
// just drains and refills.
TAV::Box Terrain::ApplyOperation(TTerrainOperation* pOp, TAV::Box* pBox)
{
    TAV::Box result = *pBox;
    struct Body {
        int x, y;
        uint16_t level;
    };
    std::vector<Body> bodies;
    if (m_pWaterHeightMap && m_nWMapWidth > 0) {
        const int x0 = std::max(pBox->min.x / WT, 0), x1 = std::min(pBox->max.x / WT, m_nWMapWidth - 1);
        const int y0 = std::max(pBox->min.y / WT, 0), y1 = std::min(pBox->max.y / WT, m_nWMapHeight - 1);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                if (const uint16_t w = m_pWaterHeightMap[y * m_nWMapWidth + x])
                    bodies.push_back(Body{x, y, w});
    }
    for (const Body& b : bodies) {
        // The first recorded cell of a body drains its connected part within the box, so later
        // cells of that body no longer hold their level and are skipped.
        if (m_pWaterHeightMap[b.y * m_nWMapWidth + b.x] != b.level)
            continue;
        TAV::Box removed;
        // The drain must come before the operation, because RemoveWaterBody refuses a cell whose
        // ground has risen above its level. It is bounded by the box as passed in; result grows
        // separately, so the bounds stay the same for each body.
        RemoveWaterBody(TAV::Point{b.x * WT, b.y * WT}, &removed, *pBox);
        result.AddBox(removed);
    }
    if (pOp)
        pOp->Apply();
    // Every recorded cell is a start again, since raised ground may have split a body into parts
    // that one fill could not reach. A start whose ground now stands above the old level writes
    // nothing. The fill is not held to the box, so water can run out over lowered ground.
    for (const Body& b : bodies) {
        TAV::Box touched;
        FloodFillWater(TAV::Point{b.x * WT, b.y * WT}, &touched, m_nWMapWidth * m_nWMapHeight, b.level);
        result.AddBox(touched);
    }
    *pBox = result;
    return result;
}

void Terrain::ApplyTypeSurfaces(int nCount, const TAV::Point (*pTriangles)[3], const uint8_t* pTypes, bool bRestore)
{
    for (int i = 0; i < nCount; ++i)
        ApplyTypeTriangle(pTriangles[i], pTypes ? pTypes[i] : 0, bRestore);
}

void Terrain::ApplyTypeTriangle(const TAV::Point tri[3], uint8_t uType, bool bRestore)
{
    if (!m_pEffectiveTypeMap)
        return;
    // Adding half a tile turns the truncating division of the rasteriser into rounding to the
    // nearest grid point. The sum saturates at the int32 limit instead of wrapping.
    TAV::Point shifted[3];
    for (int k = 0; k < 3; ++k)
        shifted[k] = TAV::Point{int32_t(std::min<int64_t>(int64_t(tri[k].x) + HT / 2, INT32_MAX)),
                                int32_t(std::min<int64_t>(int64_t(tri[k].y) + HT / 2, INT32_MAX)), tri[k].z};
    int r0 = 0, r1 = 0;
    RasterizeTriangle(shifted, HT, &r0, &r1);
    // m_TypeBounds' max row and column are included; the type maps bound both.
    const int rLo = std::max({r0, m_TypeBounds.min.y, 0});
    const int rHi = std::min({r1, m_TypeBounds.max.y, m_nTMapHeight - 1, kSpanRows - 1});
    const int cLo = std::max(m_TypeBounds.min.x, 0), cHi = std::min(m_TypeBounds.max.x, m_nTMapWidth - 1);
    for (int r = rLo; r <= rHi; ++r) {
        const SpanRow* pSpan = GetSpanRow(r);
        // The span is cut to the work bounds and the map. A row the triangle does not cover within
        // them ends up with xa above xb.
        const int xa = std::max(pSpan->m_nMinX, cLo), xb = std::min(pSpan->m_nMaxX, cHi);
        if (xa > xb)
            continue;
        // Restoring copies the loaded types back without a slope test, so steep tiles regain
        // theirs too. The span includes both ends, hence the + 1 in the length.
        if (bRestore) {
            const size_t uOffset = size_t(r) * m_nTMapWidth + xa;
            std::copy(m_pTypeMap + uOffset, m_pTypeMap + uOffset + (xb - xa + 1), m_pEffectiveTypeMap + uOffset);
        } else {
            ApplyTypeWithSlopeLimit(r, xa, xb, uType);
        }
    }
    InvalidateType(TAV::GrowBoxSaturated(TriangleBox(shifted), 450));
}

// Paints the tiles xa to xb of a row, both included, leaving out those too steep against any of
// their eight neighbours. A skipped tile keeps its effective type, and m_pTypeMap is not touched.
void Terrain::ApplyTypeWithSlopeLimit(int nRow, int xa, int xb, uint8_t uType)
{
    const int w = m_nHMapWidth, h = m_nHMapHeight;
    // The tile written must lie in the type map, whatever row and columns the caller gives.
    if (!m_pEffectiveTypeMap || nRow < 0 || nRow >= h || nRow >= m_nTMapHeight)
        return;
    const int nLimit = g_nApplyTypeMaxSlope;
    for (int x = std::max(xa, 0); x <= xb && x < w && x < m_nTMapWidth; ++x) {
        const int h0 = m_pHeightMap[nRow * w + x];
        bool bSteep = false;
        for (int dy = -1; dy <= 1 && !bSteep; ++dy) {
            for (int dx = -1; dx <= 1 && !bSteep; ++dx) {
                const int nx = x + dx, ny = nRow + dy;
                // Besides the tile itself and points off the map, the last column and last row of
                // the height map are left out as neighbours.
                if ((dx == 0 && dy == 0) || nx < 0 || nx > w - 2 || ny < 0 || ny > h - 2)
                    continue;
                // The height difference over a 300-unit tile as a whole percentage, rounded down.
                // With a limit of 30, a difference of 92 gives 30 and passes, while 93 gives 31
                // and blocks the paint.
                bSteep = std::abs(m_pHeightMap[ny * w + nx] - h0) * 100 / 300 > nLimit;
            }
        }
        if (!bSteep)
            m_pEffectiveTypeMap[nRow * m_nTMapWidth + x] = uType;
    }
}

void Terrain::SetTypeCircle(int nRadius, int x, int y, uint8_t uType)
{
    if (!m_pTypeMap || m_nTMapWidth <= 0)
        return;
    // The centre moves by half a tile before distances to the tile origins are measured. For x and
    // y of 600 and a radius of 300 it becomes 750, so columns 2 and 3 of rows 2 and 3 are painted:
    // their origins lie 150 away on each axis, while column 1 is 450 away.
    const int64_t cx = int64_t(x) + 150, cy = int64_t(y) + 150;
    const int64_t nTilesX = m_nMapWidth / TTILE_SIZE, nTilesY = m_nMapHeight / TTILE_SIZE;
    const int i0 = int(std::clamp<int64_t>((cx - nRadius - 300) / 300, 0, nTilesX - 1));
    const int i1 = int(std::clamp<int64_t>((int64_t(x) + 450 + nRadius) / 300, 0, nTilesX - 1));
    const int j0 = int(std::clamp<int64_t>((cy - nRadius - 300) / 300, 0, nTilesY - 1));
    const int j1 = int(std::clamp<int64_t>((int64_t(y) + 450 + nRadius) / 300, 0, nTilesY - 1));
    const int64_t r2 = Sq(nRadius);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            if (Dist2(300 * int64_t(i) - cx, 300 * int64_t(j) - cy) <= uint64_t(r2)) {
                // Both maps are written, so a later restore by ApplyTypeTriangle brings back this
                // type and not the one from before the circle.
                m_pTypeMap[j * m_nTMapWidth + i] = uType;
                m_pEffectiveTypeMap[j * m_nTMapWidth + i] = uType;
            }
    InvalidateType(TAV::Box{{i0 * 300, j0 * 300}, {i1 * 300, j1 * 300}});
}

// Paints a disc in both type maps like SetTypeCircle, but measures from the unshifted centre,
// without its half-tile offset, and picks one of two types per tile from the surface normal at the
// tile origin.
void Terrain::SetTypeCircleBySlope(int nRadius, int x, int y, uint8_t uFlatType, uint8_t uSteepType)
{
    if (!m_pTypeMap || m_nTMapWidth <= 0)
        return;
    const int64_t nTilesX = m_nMapWidth / TTILE_SIZE, nTilesY = m_nMapHeight / TTILE_SIZE;
    const int i0 = int(std::clamp<int64_t>((int64_t(x) - nRadius - 300) / 300, 0, nTilesX - 1));
    const int i1 = int(std::clamp<int64_t>((int64_t(x) + 300 + nRadius) / 300, 0, nTilesX - 1));
    const int j0 = int(std::clamp<int64_t>((int64_t(y) - nRadius - 300) / 300, 0, nTilesY - 1));
    const int j1 = int(std::clamp<int64_t>((int64_t(y) + 300 + nRadius) / 300, 0, nTilesY - 1));
    const int64_t r2 = Sq(nRadius);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            if (Dist2(300 * int64_t(i) - x, 300 * int64_t(j) - y) <= uint64_t(r2)) {
                // For a normal of unit length, z above 0.3535 means a tilt of less than about 69
                // degrees, so quite steep ground still takes the flat type.
                const bool bFlat = GetSurfaceNormal(TAV::Point{300 * i, 300 * j}).z > 0.3535f;
                const uint8_t uType = bFlat ? uFlatType : uSteepType;
                m_pTypeMap[j * m_nTMapWidth + i] = uType;
                m_pEffectiveTypeMap[j * m_nTMapWidth + i] = uType;
            }
    InvalidateType(TAV::Box{{i0 * 300, j0 * 300}, {i1 * 300, j1 * 300}});
}

void Terrain::RemapTypes(const std::map<uint8_t, uint8_t>& remap)
{
    if (!m_pTypeMap)
        return;
    const int nTiles = (m_nMapWidth / TTILE_SIZE) * (m_nMapHeight / TTILE_SIZE);
    for (uint8_t* pMap : {m_pTypeMap, m_pEffectiveTypeMap})
        for (int i = 0; i < nTiles; ++i) {
            // Each tile is looked up once by its old value, so swaps work and chains are not
            // followed: with 1 to 2 and 2 to 3, a tile of type 1 becomes 2. Types missing from the
            // table stay as they are.
            const auto it = remap.find(pMap[i]);
            if (it != remap.end())
                pMap[i] = it->second;
        }
    // A base layer outside 0 to 255 is no type index. The cast would wrap it onto one, such as 256
    // onto 0, so it is left unchanged.
    if (m_nBaseLayer >= 0 && m_nBaseLayer <= 255) {
        const auto it = remap.find(uint8_t(m_nBaseLayer));
        if (it != remap.end())
            m_nBaseLayer = it->second;
    }
    InvalidateType(TAV::Box{{0, 0}, {m_nMapWidth / TTILE_SIZE * 300, m_nMapHeight / TTILE_SIZE * 300}});
}

// Lays the height map inside the triangle onto the plane through its three corners. Heights are
// written only when bit 0 of nFlags is set; without it the call just invalidates the area.
void Terrain::SetHeightRamp(const TAV::Point tri[3], int nFlags)
{
    int r0 = 0, r1 = 0;
    RasterizeTriangle(tri, HT, &r0, &r1);
    // The plane is computed in world units scaled by 0.01, and a corner without a z counts as
    // height 0.
    auto Metres = [](const TAV::Point& p) {
        return TAV::Vec3f{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.HasZ() ? p.z : 0) * 0.01f};
    };
    TAV::Planef plane{0, 0, 0, 0};
    TAV::PlaneFromPoints(Metres(tri[0]), Metres(tri[1]), Metres(tri[2]), plane);
    if ((nFlags & 1) && m_pHeightMap) {
        const int w = m_nHMapWidth;
        // Rows and columns beyond the height map are not written; heights clamp to the map's range.
        for (int r = std::max(r0, 0); r <= std::min({r1, m_nHMapHeight - 1, kSpanRows - 1}); ++r) {
            const SpanRow* pSpan = GetSpanRow(r);
            for (int c = std::max(pSpan->m_nMinX, 0); c <= std::min(pSpan->m_nMaxX, w - 1); ++c) {
                int nHeight = 0;
                if (std::fabs(plane.c) > 0.0001f) {
                    // Solves a*x + b*y + c*z + d = 0 for z at the vertex. The test on c keeps an
                    // upright or degenerate triangle from dividing by almost zero; its vertices
                    // get height 0, as do points where the plane runs below 0.
                    const float z = -(plane.a * (float(300 * c) * 0.01f) + plane.b * (float(300 * r) * 0.01f) + plane.d) /
                                    plane.c;
                    if (z >= 0.0f)
                        nHeight = int(std::min(z * 100.0f, 65535.0f));
                }
                m_pHeightMap[r * w + c] = uint16_t(nHeight);
            }
        }
    }
    InvalidateHeight(TAV::GrowBoxSaturated(TriangleBox(tri), 300));
}

// Writes uValue inside the inner radius and blends from it back to the existing values at the
// outer radius. The grid is the caller's: it is indexed by map vertex with nStride values per row,
// so it must cover the whole map and not just the circle.
void Terrain::SetVertexGridCircle(int nOuterRadius, uint16_t* pGrid, int nStride, int x, int y, int nInnerRadius,
                                  uint16_t uValue)
{
    if (!pGrid || m_nMapWidth <= 0)
        return;
    const int R = nOuterRadius, r = nInnerRadius;
    const int nMaxX = m_nMapWidth / HT - 1, nMaxY = m_nMapHeight / HT - 1;
    const int i0 = std::clamp(int((int64_t(x) - R - 300) / 300), 0, nMaxX);
    const int i1 = std::clamp(int((int64_t(x) + R + 300) / 300), 0, nMaxX);
    const int j0 = std::clamp(int((int64_t(y) - R - 300) / 300), 0, nMaxY);
    const int j1 = std::clamp(int((int64_t(y) + R + 300) / 300), 0, nMaxY);
    // Without a band between the radii only the inner disc is written.
    const bool bBand = R > r;
    // 64-bit difference: an inner radius far below 0 (a script's INT_MIN) must not wrap it.
    const float k = bBand ? 1.0f / float(int64_t(R) - r) : 0.0f;
    const int64_t r2 = Sq(r), R2 = Sq(R);
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const uint64_t d2 = Dist2(int64_t(x) - 300 * i, int64_t(y) - 300 * j);
            uint16_t& v = pGrid[size_t(j) * nStride + i];
            if (d2 <= uint64_t(r2)) {
                v = uValue;
            } else if (bBand && d2 <= uint64_t(R2)) {
                const long double d = (long double)TAV::Sqrt64(uint64_t(d2));
                // The weight of the old value rises from 0 at the inner radius to 1 at the outer
                // one. With radii 100 and 612, a vertex at distance 356 holding 1000 and a new
                // value of 400 gets 0.5 * 600 + 400 = 700. The result is cut to a whole number.
                const long double f = (long double)k * (d - r) * ((long double)v - uValue) + uValue;
                v = uint16_t(int(f));
            }
        }
    }
    InvalidateHeight(TAV::GrowBoxSaturated(TAV::Box{{x, y}, {x, y}}, R));
}

// Replaces values in place by differences to the right and then the lower neighbour, or undoes
// that. Arithmetic wraps at 16 bits, so no difference is lost: the row 10, 12, 15 becomes 65534,
// 65533, 15, and adding back from the right gives 15, 12, 10.
void ApplyNeighbourDiff16(int16_t* pValues, int nWidth, int nHeight, bool bInverse)
{
    auto At = [&](int x, int y) -> uint16_t& { return reinterpret_cast<uint16_t*>(pValues)[size_t(y) * nWidth + x]; };
    if (!bInverse) {
        // Ascending order matters, since the neighbour subtracted must still hold its value from
        // before this pass. The last column, and in the next pass the last row, has no neighbour
        // and stays as the starting point for the inverse.
        for (int y = 0; y < nHeight; ++y)
            for (int x = 0; x + 1 < nWidth; ++x)
                At(x, y) = uint16_t(At(x, y) - At(x + 1, y));
        for (int x = 0; x < nWidth; ++x)
            for (int y = 0; y + 1 < nHeight; ++y)
                At(x, y) = uint16_t(At(x, y) - At(x, y + 1));
        return;
    }
    // The inverse undoes the passes in reverse order, columns first, and walks from the far edge
    // so that the neighbour added is already restored.
    for (int x = 0; x < nWidth; ++x)
        for (int y = nHeight - 2; y >= 0; --y)
            At(x, y) = uint16_t(At(x, y) + At(x, y + 1));
    for (int y = 0; y < nHeight; ++y)
        for (int x = nWidth - 2; x >= 0; --x)
            At(x, y) = uint16_t(At(x, y) + At(x + 1, y));
}

// Filters the height and water maps in place, each with its own size. After a forward call they
// hold differences and not heights, so an inverse call must follow before heights are read again.
void Terrain::PredictionFilter(bool bInverse)
{
    if (m_pHeightMap)
        ApplyNeighbourDiff16(reinterpret_cast<int16_t*>(m_pHeightMap), m_nHMapWidth, m_nHMapHeight, bInverse);
    if (m_pWaterHeightMap)
        ApplyNeighbourDiff16(reinterpret_cast<int16_t*>(m_pWaterHeightMap), m_nWMapWidth, m_nWMapHeight, bInverse);
}

// Clears the grid cells whose mask value is above 0 and returns the world box of the scanned range
// for invalidation. The mask is indexed by map cell, not relative to the box, so it must reach
// every scanned cell.
TAV::Box Terrain::ClearGridByMask(PassGrid* pGrid, const TAV::Box& box, const float* pMask, int nStride)
{
    const int nMaxX = m_nMapWidth / PT - 1, nMaxY = m_nMapHeight / PT - 1;
    // The upper bound is raised to at least 0 because clamp needs ordered limits, and this runs
    // before the size check below. With the margin of one cell, a box from 300 to 450 scans cells
    // 3 to 7.
    auto Cell = [](int64_t v, int nMax) { return int(std::clamp<int64_t>(v / 75, 0, std::max(nMax, 0))); };
    const int x0 = Cell(int64_t(box.min.x) - 75, nMaxX), x1 = Cell(int64_t(box.max.x) + 75, nMaxX);
    const int y0 = Cell(int64_t(box.min.y) - 75, nMaxY), y1 = Cell(int64_t(box.max.y) + 75, nMaxY);
    if (!pGrid || !pMask || nMaxX < 0 || nMaxY < 0)
        return TAV::Box{};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (pMask[size_t(y) * nStride + x] > 0.0f)
                pGrid->Set(x, y, false);
    return CellsToWorld(x0, y0, x1, y1, PT);
}

// Fills a disc row by row. The inside of a circle is one unbroken run on each row, so finding its
// first and last cell is enough for a single span fill. The returned box covers the whole scanned
// range, which is slightly wider than the disc.
TAV::Box Terrain::FillGridCircle(PassGrid* pGrid, bool bValue, const TAV::Point& center, int nRadius)
{
    const int nMaxX = m_nPMapWidth - 1, nMaxY = m_nPMapHeight - 1;
    if (!pGrid || nMaxX < 0 || nMaxY < 0)
        return TAV::Box{};
    const int64_t cx = center.x, cy = center.y;
    const int x0 = int(std::clamp<int64_t>((cx - nRadius - 75) / 75, 0, nMaxX));
    const int x1 = int(std::clamp<int64_t>((cx + nRadius + 75) / 75, 0, nMaxX));
    const int y0 = int(std::clamp<int64_t>((cy - nRadius - 75) / 75, 0, nMaxY));
    const int y1 = int(std::clamp<int64_t>((cy + nRadius + 75) / 75, 0, nMaxY));
    const int64_t r2 = Sq(nRadius);
    for (int y = y0; y <= y1; ++y) {
        int xs = x0;
        // Distances run from the centre to the cell origin, and the rim is included. For a centre
        // of 300, 300 and a radius of 150, row 4 fills cells 2 to 6 and row 2 just cell 4. A row
        // without a hit leaves xs past x1 and is not filled.
        while (xs <= x1 && Dist2(75 * int64_t(xs) - cx, 75 * int64_t(y) - cy) > uint64_t(r2))
            ++xs;
        int xe = xs;
        while (xe + 1 <= x1 && Dist2(75 * int64_t(xe + 1) - cx, 75 * int64_t(y) - cy) <= uint64_t(r2))
            ++xe;
        if (xs <= x1)
            pGrid->FillRowSpan(bValue, uint32_t(xs), uint32_t(xe), uint32_t(y));
    }
    return CellsToWorld(x0, y0, x1, y1, PT);
}

void Terrain::ForcePassableByMask(const TAV::Box& box, const float* pMask, int nStride)
{
    // The mask clears cells of m_pForcePassMap; the derived passability is then invalidated over
    // the box that was scanned.
    InvalidatePassability(ClearGridByMask(m_pForcePassMap, box, pMask, nStride));
}

void Terrain::ForceImpassableByMask(const TAV::Box& box, const float* pMask, int nStride)
{
    InvalidatePassability(ClearGridByMask(m_pForceImpassMap, box, pMask, nStride));
}

void Terrain::SetForcePassCircle(bool bValue, const TAV::Point& center, int nRadius)
{
    // bValue sets or clears the disc, so the same call also takes back an earlier circle.
    InvalidatePassability(FillGridCircle(m_pForcePassMap, bValue, center, nRadius));
}

void Terrain::SetForceImpassCircle(bool bValue, const TAV::Point& center, int nRadius)
{
    InvalidatePassability(FillGridCircle(m_pForceImpassMap, bValue, center, nRadius));
}

// Makes the outermost ring of cells impassable in the land, wide land and water grids. The forced
// maps are not changed, and a grid that is absent is skipped.
void Terrain::CreateImpassableGuardingArea()
{
    const int pW = m_nPMapWidth, pH = m_nPMapHeight;
    // An empty map has no rim, and pW - 1 or pH - 1 would turn into a huge index in the unsigned
    // casts below.
    if (pW <= 0 || pH <= 0)
        return;
    for (PassGrid* pGrid : {m_pLandPassMap, m_pWideLandPassMap, m_pWaterPassMap, m_pOrigWaterPassMap}) {
        if (!pGrid)
            continue;
        for (int y = 0; y < pH; ++y) {
            pGrid->Set(0, y, false);
            pGrid->Set(pW - 1, y, false);
        }
        pGrid->FillRowSpan(false, 0, uint32_t(pW - 1), 0);
        pGrid->FillRowSpan(false, 0, uint32_t(pW - 1), uint32_t(pH - 1));
    }
}

} // namespace ORB
