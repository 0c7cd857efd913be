// Rebuilding the pass maps of a terrain: slopes and water depth, water and deep-water maps, forced maps, object pass surfaces and the shared span table.
#include "Orb/Terrain/Terrain.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ORB {

// Keeps a terrain's pass maps in step with heights, water, walkable objects, forced maps and
// object triangles. RecomputePassability resets a box of cells to defaults and then clears what
// slope or water blocks, copying deep water into the ship map, so CalcDeepWaterPass has to run
// before it for new water to show. CalcDeepWaterPass in turn reads the map that CalcWaterPass
// fills. Forced maps and triangles write over the computed cells and are lost when those are
// recomputed. Triangles are turned into row spans in one shared table, and the config limits are
// cached until ForgetPassThresholds.
LuaInt g_nMaxPassableTerrainSlope("const.MaxPassableTerrainSlope", nullptr, 0, false);
LuaInt g_nMaxPassableWaterDepth("const.MaxPassableWaterDepth", nullptr, 0, false);
LuaInt g_nMaxPassableHeightDiff("const.MaxPassableHeightDiff", nullptr, 60, false);

namespace {

constexpr int P = Terrain::PTILE_SIZE;
constexpr uint32_t kBlock = 64;

// Filled by the first RecomputePassability that gets past its early checks; later config changes
// have no effect until ForgetPassThresholds.
Terrain::PassThresholds s_thresholds;
// CalcWaterPass caches the water depth separately from s_thresholds; ForgetPassThresholds drops
// both.
bool s_bWaterDepthReady = false;
int32_t s_nWaterPassDepth = 0;

// One column range per row of cells, with the height at either end. The table is shared, so a
// shape must be reset, rasterized and read before the next one starts.
SpanRow s_spans[kSpanRows];

void TakeThresholds()
{
    if (s_thresholds.m_bReady)
        return;
    // The upper clamp keeps the cosine, the divisor below, away from zero.
    const int32_t a = std::clamp(int32_t(g_nMaxPassableTerrainSlope), 0, 80);
    int32_t s = 0, c = 4096;
    TAV::SinCos(a * 60, s, c);
    // s / c is the slope's tangent, scaled here to half a cell and below to a height tile. Where
    // sine and cosine are equal, the half step is 37 and the tile step 300.
    s_thresholds.m_nHalfStep = (s * 75) / (c * 2);
    s_thresholds.m_nTileStep = int32_t(uint16_t((s * 300) / c));
    s_thresholds.m_nDepth = g_nMaxPassableWaterDepth;
    s_thresholds.m_nHeightDiff = g_nMaxPassableHeightDiff;
    s_thresholds.m_bReady = true;
}

// The entry of the 64-cell block holding (x, y): kClear, kSet, or an explicit block.
uintptr_t BlockEntry(const PassGrid* pGrid, uint32_t x, uint32_t y)
{
    return pGrid->m_pBlocks[pGrid->EntryIndex(x, y)];
}

void FillSpan(PassGrid* pGrid, bool bValue, int x0, int x1, int y)
{
    // Both ends are included. A null grid or an empty range is ignored, which lets callers pass
    // maps a terrain may lack; the coordinates must not be negative, since they are cast to
    // unsigned.
    if (pGrid && x0 <= x1)
        pGrid->FillRowSpan(bValue, uint32_t(x0), uint32_t(x1), uint32_t(y));
}

// Clears a run of impassable cells in land and wide land: one span for longer runs.
void ClearRun(PassGrid* pLand, PassGrid* pWide, int x0, int x1, int y)
{
    if (x1 - x0 + 1 >= 4) {
        FillSpan(pLand, false, x0, x1, y);
        FillSpan(pWide, false, x0, x1, y);
        return;
    }
    for (int x = x0; x <= x1; ++x) {
        pLand->Set(x, y, false);
        pWide->Set(x, y, false);
    }
}

TAV::Box CellRect(int x0, int y0, int x1, int y1)
{
    // The second corner is that of cell (x1, y1) itself, so that cell lies outside the rectangle.
    return TAV::Box{{x0 * P, y0 * P}, {x1 * P, y1 * P}};
}

int WalkZ(int x, int y, bool* pObject)
{
    GameObject* pObj = nullptr;
    const int z = WalkableSurfaces::GetWalkableZ(x, y, 0, &pObj, false, -1);
    *pObject = pObj != nullptr;
    return z;
}

void UpdateSpan(int r, int x, int z)
{
    // Rows beyond the table are dropped, so callers need not clip edges exactly.
    if (r < 0 || r >= kSpanRows)
        return;
    SpanRow& row = s_spans[r];
    // A minimum above the maximum marks an empty row; the first point becomes both ends.
    if (row.m_nMinX > row.m_nMaxX) {
        row = SpanRow{x, x, z, z};
        return;
    }
    // Equality replaces the height on the left but not on the right. After (5, z 10), a point (5,
    // z 20) gives a left height of 20 and keeps 10 on the right, so a one-column row can hold two
    // heights.
    if (x <= row.m_nMinX) {
        row.m_nMinX = x;
        row.m_nMinZ = z;
    }
    if (x > row.m_nMaxX) {
        row.m_nMaxX = x;
        row.m_nMaxZ = z;
    }
}

} // namespace

const Terrain::PassThresholds& Terrain::GetPassThresholds()
{
    // Returns the cache as it stands, without filling it from the config.
    return s_thresholds;
}

void Terrain::ForgetPassThresholds()
{
    // The next rebuild reads the config again; maps already built stay as they are.
    s_thresholds = PassThresholds();
    s_bWaterDepthReady = false;
}

void ResetSpanRows(int r0, int r1)
{
    r0 = std::max(r0, 0);
    r1 = std::min(r1, kSpanRows - 1);
    // UpdateSpan only widens rows, so leftovers of an earlier shape would join the next one
    // without this. The minimum kSpanRows and maximum -1 form the empty mark.
    for (int r = r0; r <= r1; ++r)
        s_spans[r] = SpanRow{kSpanRows, -1, 0, 0};
}

const SpanRow* GetSpanRow(int r)
{
    // Null outside the table. A returned row may still be empty, which shows as its minimum
    // exceeding its maximum.
    return r >= 0 && r < kSpanRows ? &s_spans[r] : nullptr;
}

void RasterizeEdge(const TAV::Point& a, const TAV::Point& b, int nCell)
{
    const int ra = a.y / nCell, rb = b.y / nCell;
    // A point without a height counts as height 0.
    const int za = a.HasZ() ? a.z : 0, zb = b.HasZ() ? b.z : 0;
    // An edge inside one row needs only its two ends. Returning here also keeps dy from being zero
    // in the divisions below.
    if (ra == rb) {
        UpdateSpan(ra, a.x / nCell, za);
        UpdateSpan(ra, b.x / nCell, zb);
        return;
    }
    const int64_t dy = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x, dz = int64_t(zb) - za;
    // Where the edge crosses the row border yb: column and z. The wide product keeps edges
    // spanning the whole coordinate range exact.
    auto Cross = [&](int64_t yb, int* pCol, int* pZ) {
        const __int128 t = __int128(yb - a.y);
        const int64_t x = int64_t(a.x) + int64_t((t * dx) / dy);
        const int64_t z = int64_t(za) + int64_t((t * dz) / dy);
        *pCol = int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX) / nCell);
        *pZ = int(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
    };
    const int nStep = rb > ra ? 1 : -1;
    // Rows outside the table are passed over in one step.
    const int rFirst = nStep > 0 ? std::max(ra, -1) : std::min(ra, kSpanRows);
    // The walk stops before rLast. If clamping moved it away from rb, the end row lies outside the
    // table and the final step below is skipped.
    const int rLast = nStep > 0 ? std::min(rb, kSpanRows) : std::max(rb, -1);
    int xEnter = a.x / nCell, zEnter = za;
    // After skipped rows, the entry point is taken where the edge crosses into rFirst: its lower
    // border when rows increase, its upper border when they decrease.
    if (rFirst != ra)
        Cross(nStep > 0 ? int64_t(rFirst) * nCell : int64_t(rFirst + 1) * nCell, &xEnter, &zEnter);
    // Each row gets the columns where the edge enters and leaves it, and the exit becomes the next
    // entry. From (0, 0) to (400, 200) with cells of 100, row 0 takes columns 0 to 2 and row 1
    // takes 2 to 4; row 2, the end row, is added after the loop and takes column 4.
    for (int r = rFirst; nStep > 0 ? r < rLast : r > rLast; r += nStep) {
        int xc = 0, zc = 0;
        Cross(nStep > 0 ? int64_t(r + 1) * nCell : int64_t(r) * nCell, &xc, &zc);
        UpdateSpan(r, xEnter, zEnter);
        UpdateSpan(r, xc, zc);
        xEnter = xc;
        zEnter = zc;
    }
    if (rLast == rb) {
        UpdateSpan(rb, xEnter, zEnter);
        UpdateSpan(rb, b.x / nCell, zb);
    }
}

void NetUpdateHashPassTriangle(int x0, int y0, int x1, int y1, int x2, int y2, int nMask)
{
    NetUpdateHash("pass triangle", nullptr, {x0, y0, x1, y1, x2, y2, nMask});
}

void Terrain::RecomputePassability(const TAV::Box& box)
{
    if (!m_pLandPassMap || !m_pHeightMap)
        return;
    TakeThresholds();
    const int pW = m_nPMapWidth, pH = m_nPMapHeight;
    // The box is in map units and is widened before conversion to cells. x1 and y1 are exclusive,
    // so the outermost cells of the map keep their values.
    const int x0 = std::max((box.min.x - 74) / P, 1), x1 = std::min((box.max.x + 74) / P, pW - 1);
    const int y0 = std::max((box.min.y - 74) / P, 1), y1 = std::min((box.max.y + 74) / P, pH - 1);
    if (x0 >= x1 || y0 >= y1)
        return;
    const PassThresholds& t = s_thresholds;

    // Resets the box first: land, wide land and original water open, road and ship water closed.
    // The second loop then mostly clears, so skipping this reset would leave old results standing.
    for (int y = y0; y < y1; ++y) {
        FillSpan(m_pLandPassMap, true, x0, x1 - 1, y);
        FillSpan(m_pWideLandPassMap, true, x0, x1 - 1, y);
        FillSpan(m_pRoadMap, false, x0, x1 - 1, y);
        FillSpan(m_pOrigWaterPassMap, true, x0, x1 - 1, y);
        FillSpan(m_pWaterPassMap, false, x0, x1 - 1, y);
        // Ships may use deep water.
        for (int xs = x0; xs < x1;) {
            // The start of the next block, cut at the box: from cell 70 it is 128.
            const int xe = std::min(int((uint32_t(xs) / kBlock + 1) * kBlock), x1);
            // A uniform block is handled without reading its cells, and a clear one needs no work
            // because ship water was just cleared.
            const uintptr_t uDeep = BlockEntry(m_pDeepWaterPassMap, uint32_t(xs), uint32_t(y));
            if (uDeep == PassGrid::kSet)
                FillSpan(m_pWaterPassMap, true, xs, xe - 1, y);
            else if (uDeep != PassGrid::kClear)
                for (int x = xs; x < xe; ++x)
                    if (m_pDeepWaterPassMap->Get(x, y))
                        m_pWaterPassMap->Set(x, y, true);
            xs = xe;
        }
    }

    const int W = m_nHMapWidth;
    for (int y = y0; y < y1; ++y) {
        // A height tile spans four pass cells, hence y / 4; the tile's far corners come from the
        // next height row.
        const uint16_t* pRow = m_pHeightMap + (y / 4) * W;
        const uint16_t* pWaterRow = m_pWaterHeightMap + ((y * P) / WTILE_SIZE) * m_nWMapWidth;
        // One query for the whole row chooses between the fast loop over tiles and the slower one
        // over cells.
        const bool bAnyNear = WalkableSurfaces::AnyInRect(CellRect(x0 - 1, y - 1, x1 + 1, y + 1));
        bool bNear = bAnyNear;
        // Runs of impassable cells and of dry cells are written as spans.
        int nRunStart = -1, nDryStart = -1;
        // Cells a to b - 1, all dry or not and passable or not alike.
        auto Cells = [&](int a, int b, bool bDry, bool bPassable) {
            if (a >= b)
                return;
            // Runs stay open between calls, so cells must arrive from left to right without gaps.
            // A wet cell ends the dry run, which is then cleared from the original water map.
            if (bDry) {
                if (nDryStart < 0)
                    nDryStart = a;
            } else if (nDryStart >= 0) {
                FillSpan(m_pOrigWaterPassMap, false, nDryStart, a - 1, y);
                nDryStart = -1;
            }
            // In the same way, a passable cell ends the blocked run and writes it to both land
            // maps.
            if (!bPassable) {
                if (nRunStart < 0)
                    nRunStart = a;
            } else if (nRunStart >= 0) {
                ClearRun(m_pLandPassMap, m_pWideLandPassMap, nRunStart, a - 1, y);
                nRunStart = -1;
            }
        };
        // Without walkable surfaces near the row, a row's four cells in one tile share the water
        // cell (8 pass cells wide) and the tile's corner: those left of the diagonal (x % 4 below
        // y % 4) lie on one triangle, the others on the other.
        const int nDiagonal = y % 4;
        for (int x = x0; !bAnyNear && x < x1;) {
            const int nTile = x / 4, xe = std::min(nTile * 4 + 4, x1);
            // With y % 4 = 2 and a tile starting at cell 8, cells 8 and 9 use the lower triangle,
            // 10 and 11 the upper. The clamp handles a box that begins or ends inside a tile; an
            // empty half is ignored by Cells.
            const int xSplit = std::clamp(nTile * 4 + nDiagonal, x, xe);
            const uint16_t* pTile = pRow + nTile;
            const int h00 = pTile[0], h01 = pTile[1], h10 = pTile[W], h11 = pTile[W + 1];
            // Dry here includes shallow water: the surface may stand up to m_nDepth above the
            // tile's corner.
            const bool bDry = pWaterRow[(x * P) / WTILE_SIZE] <= h00 + t.m_nDepth;
            const bool bLower = std::max({h00, h11, h10}) - std::min({h00, h11, h10}) <= t.m_nTileStep;
            const bool bUpper = std::max({h00, h11, h01}) - std::min({h00, h11, h01}) <= t.m_nTileStep;
            Cells(x, xSplit, bDry, bDry && bLower);
            Cells(xSplit, xe, bDry, bDry && bUpper);
            x = xe;
        }
        for (int x = x0; bAnyNear && x < x1; ++x) {
            // The row's answer is refined for 32 cells at a time. The first cell always triggers
            // it, so bNear is fresh before use.
            if ((x - x0) % 32 == 0)
                bNear = WalkableSurfaces::AnyInRect(CellRect(x - 1, y - 1, x + 32, y + 1));
            const int w = pWaterRow[(x * P) / WTILE_SIZE];
            bool bPassable = true, bDry = true;
            if (bNear) {
                GameObject* pObj0 = nullptr;
                // The height near the cell's middle is the reference for the nine samples below.
                const int z0 = WalkableSurfaces::GetWalkableZAndObject(x * P + 37, y * P + 37, &pObj0);
                const bool s0 = pObj0 != nullptr;
                // Samples the corners, edge middles and centre of the cell; the first step that is
                // too high ends both loops.
                for (int m = 0; m < 3 && bPassable; ++m) {
                    for (int k = 0; k < 3 && bPassable; ++k) {
                        bool s = false;
                        const int z = WalkZ(x * P + k * (P / 2), y * P + m * (P / 2), &s);
                        int d = std::abs(z - z0);
                        // Differences away from the centre are scaled down: 70 counts as 50.
                        if (k != 1 || m != 1)
                            d = d * 5 / 7;
                        // If either point lies on an object, the height difference limit applies
                        // instead of the slope limit.
                        const int nLimit = (s || s0) ? t.m_nHeightDiff : t.m_nHalfStep;
                        if (d > nLimit)
                            bPassable = false;
                    }
                }
                bool sC = false;
                // Water depth and the road mark are decided at the cell's corner, not at its
                // middle.
                const int hC = WalkZ(x * P, y * P, &sC);
                bDry = w <= hC + t.m_nDepth;
                if (!bDry)
                    bPassable = false;
                if (sC)
                    m_pRoadMap->Set(x, y, true);
            } else {
                const uint16_t* pTile = pRow + x / 4;
                const int h00 = pTile[0], h11 = pTile[W + 1];
                // The same choice of triangle as in the fast loop, so both loops agree on open
                // ground.
                const int hMid = (x % 4 < y % 4) ? pTile[W] : pTile[1];
                const int hMax = std::max({h00, h11, hMid}), hMin = std::min({h00, h11, hMid});
                bPassable = hMax - hMin <= t.m_nTileStep;
                bDry = w <= h00 + t.m_nDepth;
                if (!bDry)
                    bPassable = false;
            }
            Cells(x, x + 1, bDry, bPassable);
        }
        // Runs still open at the end of the row have not been written yet.
        if (nRunStart >= 0)
            ClearRun(m_pLandPassMap, m_pWideLandPassMap, nRunStart, x1 - 1, y);
        if (nDryStart >= 0)
            FillSpan(m_pOrigWaterPassMap, false, nDryStart, x1 - 1, y);
    }

    const TAV::Box whole{{0, 0}, {m_nMapWidth, m_nMapHeight}};
    // The grids are compacted only after a rebuild of the whole map, not after a partial one.
    if (box == whole)
        for (int i = 0; i < kGridCount; ++i)
            if (PassGrid* pGrid = *GridSlot(i))
                pGrid->Compact();
}

void Terrain::CalcWaterPass()
{
    if (!m_pOrigWaterPassMap || !m_pHeightMap)
        return;
    if (!s_bWaterDepthReady) {
        s_nWaterPassDepth = g_nMaxPassableWaterDepth;
        s_bWaterDepthReady = true;
    }
    const int pW = m_nPMapWidth, pH = m_nPMapHeight;
    // Every inner cell starts as water; the loop below removes those that are dry or too shallow.
    for (int y = 1; y <= pH - 2; ++y)
        FillSpan(m_pOrigWaterPassMap, true, 1, pW - 2, y);
    for (int y = 1; y <= pH - 2; ++y) {
        const bool bAnyNear = WalkableSurfaces::AnyInRect(CellRect(0, y - 1, pW, y + 1));
        bool bNear = bAnyNear;
        for (int x = 1; x <= pW - 2; ++x) {
            // As in RecomputePassability, the query covers the next 32 cells, and rows with
            // nothing near skip it.
            if (bAnyNear && (x - 1) % 32 == 0)
                bNear = WalkableSurfaces::AnyInRect(CellRect(x - 1, y - 1, x + 32, y + 1));
            const int w = m_pWaterHeightMap[((y * P) / WTILE_SIZE) * m_nWMapWidth + (x * P) / WTILE_SIZE];
            bool bObject = false;
            const int ground = bNear ? WalkZ(x * P, y * P, &bObject) : m_pHeightMap[(y / 4) * m_nHMapWidth + x / 4];
            // The bound belongs to the shallow side, matching the dry test of
            // RecomputePassability: with depth 50 and ground 100, a water level of 150 is removed
            // and 151 stays.
            if (ground + s_nWaterPassDepth >= w)
                m_pOrigWaterPassMap->Set(x, y, false);
        }
    }
    m_pOrigWaterPassMap->Compact();
}

void Terrain::CalcDeepWaterPass(int nRadius)
{
    if (!m_pDeepWaterPassMap || !m_pOrigWaterPassMap)
        return;
    const int pW = m_nPMapWidth, pH = m_nPMapHeight;
    const PassGrid& orig = *m_pOrigWaterPassMap;
    // Shore cells are gathered first and their discs cut afterwards. Cutting during the scan would
    // let later cells of the copy set water again inside a finished disc.
    std::vector<TAV::Point> shore;
    for (int y = 1; y <= pH - 2; ++y) {
        for (int x = 1; x <= pW - 2; ++x) {
            const bool bWater = orig.Get(x, y);
            m_pDeepWaterPassMap->Set(x, y, bWater);
            // A shore cell is water with a non-water cell directly beside it. The scan leaves out
            // the border, so these reads stay inside the grid.
            if (bWater && (!orig.Get(x + 1, y) || !orig.Get(x, y + 1) || !orig.Get(x - 1, y) || !orig.Get(x, y - 1)))
                shore.push_back(TAV::Point{x, y});
        }
    }
    // Without a radius, deep water is simply a copy of the original water.
    if (nRadius <= 0)
        return;
    // Beyond the map's width plus height every disc covers the whole map anyway.
    nRadius = std::min(nRadius, pW + pH);
    // Half the disc's width by distance from its middle row: for radius 5 it is 4 at distance 3
    // and 3 at distance 4.
    std::vector<int> hw(static_cast<size_t>(nRadius));
    for (int i = 0; i < nRadius; ++i)
        hw[size_t(i)] = int(TAV::Sqrt(uint32_t(int64_t(nRadius) * nRadius - int64_t(i) * i)));
    for (const TAV::Point& p : shore) {
        for (int i = 0; i < nRadius; ++i) {
            int xa = p.x - hw[size_t(i)];
            if (xa < 1)
                xa = 0;
            const int xb = std::min(p.x + hw[size_t(i)], pW - 1);
            if (p.y - i > 0)
                FillSpan(m_pDeepWaterPassMap, false, xa, xb, p.y - i);
            // Distance 0 was already written above, so only the other rows are mirrored.
            if (i > 0 && p.y + i < pH)
                FillSpan(m_pDeepWaterPassMap, false, xa, xb, p.y + i);
        }
    }
}

void Terrain::ApplyForcedPassability(const TAV::Box& box)
{
    // Both forced maps are needed, even if only one holds marks.
    if (!m_pLandPassMap || !m_pForcePassMap || !m_pForceImpassMap)
        return;
    const int pW = m_nPMapWidth, pH = m_nPMapHeight;
    const int x0 = std::max(box.min.x / P, 1), x1 = std::min((box.max.x + 74) / P, pW - 2);
    const int y0 = std::max(box.min.y / P, 1), y1 = std::min((box.max.y + 74) / P, pH - 2);
    if (x0 >= x1 || y0 >= y1)
        return;
    const PassGrid& fi = *m_pForceImpassMap;
    const PassGrid& fp = *m_pForcePassMap;
    for (int y = y0; y < y1; ++y) {
        // Starts at the beginning of the block, so cells left of the box may be written too: 100
        // goes back to 64. Column 0 stays out.
        int xs = std::max(int(uint32_t(x0) / kBlock * kBlock), 1);
        while (xs < x1) {
            const int xe = int((uint32_t(xs) / kBlock + 1) * kBlock);
            const uintptr_t uFI = BlockEntry(&fi, uint32_t(xs), uint32_t(y));
            const uintptr_t uFP = BlockEntry(&fp, uint32_t(xs), uint32_t(y));
            // Nothing is forced in this block, so the computed values stand.
            if (uFI == PassGrid::kClear && uFP == PassGrid::kClear) {
                xs = xe;
            } else if (uFI == PassGrid::kClear && uFP == PassGrid::kSet) {
                // Neighbouring blocks of the same kind are joined and written as one span.
                int xr = xe;
                while (xr < x1 && BlockEntry(&fi, uint32_t(xr), uint32_t(y)) == PassGrid::kClear &&
                       BlockEntry(&fp, uint32_t(xr), uint32_t(y)) == PassGrid::kSet)
                    xr += int(kBlock);
                FillSpan(m_pLandPassMap, true, xs, xr - 1, y);
                FillSpan(m_pWideLandPassMap, true, xs, xr - 1, y);
                // Forced impassable wins, so the other forced map does not matter for this block.
                xs = xr;
            } else if (uFI == PassGrid::kSet) {
                int xr = xe;
                while (xr < x1 && BlockEntry(&fi, uint32_t(xr), uint32_t(y)) == PassGrid::kSet)
                    xr += int(kBlock);
                FillSpan(m_pLandPassMap, false, xs, xr - 1, y);
                FillSpan(m_pWideLandPassMap, false, xs, xr - 1, y);
                xs = xr;
            } else {
                // Mixed blocks go cell by cell, again with impassable first; a cell in neither map
                // keeps its computed value.
                const int xEnd = std::min(xe, x1);
                for (int x = xs; x < xEnd; ++x) {
                    if (fi.Get(x, y)) {
                        m_pLandPassMap->Set(x, y, false);
                        m_pWideLandPassMap->Set(x, y, false);
                    } else if (fp.Get(x, y)) {
                        m_pLandPassMap->Set(x, y, true);
                        m_pWideLandPassMap->Set(x, y, true);
                    }
                }
                xs = xe;
            }
        }
    }
}

void Terrain::ApplyPassSurfaces(int nCount, const TAV::Point (*pTriangles)[3], uint8_t uKeep, uint8_t uSet)
{
    // The triangles are applied in order, so where they overlap a later one writes over an earlier
    // one.
    for (int i = 0; i < nCount; ++i)
        ApplyPassTriangle(pTriangles[i], uKeep, uSet);
}

// The bits name maps: 1 land, 2 wide land, 4 water, 8 road, 16 gate. A bit in uKeep spares its map
// from the initial reset, and one in uSet marks it. Marking land makes it impassable, while
// marking the others sets their cells. Bit 32 in uSet restricts land and water changes to cells
// where the triangle is not below the ground.
void Terrain::ApplyPassTriangle(const TAV::Point tri[3], uint8_t uKeep, uint8_t uSet)
{
    if (!m_pLandPassMap)
        return;
    if (g_bORBUpdateHash)
        NetUpdateHashPassTriangle(tri[0].x, tri[0].y, tri[1].x, tri[1].y, tri[2].x, tri[2].y, int(uKeep ^ uSet));
    TAV::Box bbox{tri[0], tri[0]};
    for (int k = 1; k < 3; ++k) {
        bbox.min.x = std::min(bbox.min.x, tri[k].x);
        bbox.min.y = std::min(bbox.min.y, tri[k].y);
        bbox.max.x = std::max(bbox.max.x, tri[k].x);
        bbox.max.y = std::max(bbox.max.y, tri[k].y);
        // The box has heights only if all three corners do; one corner without a height removes
        // them for good.
        if (bbox.min.HasZ() && tri[k].HasZ()) {
            bbox.min.z = std::min(bbox.min.z, tri[k].z);
            bbox.max.z = std::max(bbox.max.z, tri[k].z);
        } else {
            bbox.min.z = bbox.max.z = TAV::nInvalidZ;
        }
    }
    const int r0 = bbox.min.y / P, r1 = int((int64_t(bbox.max.y) + 74) / P);
    // Must cover the rows the three edges can touch, or spans of the previous triangle would be
    // filled as well.
    ResetSpanRows(r0, r1);
    RasterizeEdge(tri[0], tri[1], P);
    RasterizeEdge(tri[0], tri[2], P);
    RasterizeEdge(tri[1], tri[2], P);

    // m_PassBounds' max row and column are included; the maps' last cells bound both.
    const int rLo = std::max({r0, m_PassBounds.min.y, 0});
    const int rHi = std::min({r1, m_PassBounds.max.y, m_nPMapHeight - 1, kSpanRows - 1});
    const int cLo = std::max(m_PassBounds.min.x, 0), cHi = std::min(m_PassBounds.max.x, m_nPMapWidth - 1);
    const bool bHeightTested = uSet & 32;
    for (int r = rLo; r <= rHi; ++r) {
        const SpanRow& span = s_spans[r];
        if (span.m_nMinX > span.m_nMaxX)
            continue;
        const int xa0 = span.m_nMinX, xb0 = span.m_nMaxX;
        const int xa = std::max(xa0, cLo), xb = std::min(xb0, cHi);
        if (xa > xb)
            continue;
        // With the height test on, land and water wait for the loop over cells below.
        if (!bHeightTested) {
            if (!(uKeep & 4))
                FillSpan(m_pWaterPassMap, false, xa, xb, r);
            // Bit 8 holds back this opening of land; the loop below then opens only cells where
            // the surface reaches the ground.
            if (!(uKeep & 1) && !(uSet & 8))
                FillSpan(m_pLandPassMap, true, xa, xb, r);
            if (!(uKeep & 2) && !(uSet & 8))
                FillSpan(m_pWideLandPassMap, true, xa, xb, r);
        }
        if (!(uKeep & 16))
            FillSpan(m_pGateMap, false, xa, xb, r);
        if (!(uKeep & 8))
            FillSpan(m_pRoadMap, false, xa, xb, r);
        // Marks follow resets, so a bit missing from uKeep but present in uSet ends up marked.
        if (!bHeightTested) {
            if (uSet & 4)
                FillSpan(m_pWaterPassMap, true, xa, xb, r);
            if (uSet & 1)
                FillSpan(m_pLandPassMap, false, xa, xb, r);
            if (uSet & 2)
                FillSpan(m_pWideLandPassMap, false, xa, xb, r);
        }
        if (uSet & 16)
            FillSpan(m_pGateMap, true, xa, xb, r);
        if (uSet & (8 | 32)) {
            // Heights run along the whole span; clipping only narrows the cells tested.
            const int n = xb0 - xa0 + 1;
            const int64_t zA = span.m_nMinZ, zB = span.m_nMaxZ;
            for (int xi = xa; xi <= xb; ++xi) {
                const int64_t k = xi - xa0;
                // Interpolates over the unclipped span so that clipping does not shift heights.
                // Over 4 cells from 0 to 100, the first gets 25 and the last exactly 100.
                const int64_t z = zA + ((k + 1) * (zB - zA)) / n;
                const int ground = GetSurfaceHeight(TAV::Point{xi * P + 37, r * P + 37});
                // Where the triangle runs under the ground, the cell keeps its land, water and
                // road values.
                if (z < ground)
                    continue;
                if (uSet & 8)
                    m_pRoadMap->Set(xi, r, true);
                // In this loop the land bit alone decides both land maps.
                if (!(uKeep & 1) || (uSet & 1)) {
                    m_pLandPassMap->Set(xi, r, !(uSet & 1));
                    m_pWideLandPassMap->Set(xi, r, !(uSet & 1));
                }
                if (!(uKeep & 4) || (uSet & 4))
                    m_pWaterPassMap->Set(xi, r, (uSet & 4) != 0);
            }
        }
    }
    // The region is grown by one cell on each side, in height too if it has heights; the 64-bit
    // sums are clamped so extreme heights do not wrap.
    TAV::Box grown = TAV::GrowBoxSaturated(bbox, P);
    if (grown.HasZ()) {
        grown.min.z = int32_t(std::max<int64_t>(int64_t(grown.min.z) - P, INT32_MIN));
        grown.max.z = int32_t(std::min<int64_t>(int64_t(grown.max.z) + P, INT32_MAX - 1));
    }
    InvalidatePassability(grown);
}

void Terrain::ApplyHeightSurfaces(int nCount, const TAV::Point (*pTriangles)[3])
{
    // Writes no heights itself: it only invalidates the area around each triangle, widened by 300
    // map units.
    for (int i = 0; i < nCount; ++i) {
        const TAV::Point* tri = pTriangles[i];
        const TAV::Box bbox{{std::min({tri[0].x, tri[1].x, tri[2].x}), std::min({tri[0].y, tri[1].y, tri[2].y})},
                            {std::max({tri[0].x, tri[1].x, tri[2].x}), std::max({tri[0].y, tri[1].y, tri[2].y})}};
        InvalidateHeight(TAV::GrowBoxSaturated(bbox, 300));
    }
}

} // namespace ORB
