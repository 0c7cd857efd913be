// Build grids: the turned frame, the side rule, the three classification fills and the session, realm and terrain checks.
#include "Orb/Construction/BuildGrid.h"

#include "Orb/Grid/Grid.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <vector>

namespace ORB {

// Error texts returned by the checks below, where null means success. The last one repeats the
// limit in kMaxBuildGridSetBytes and must change with it.
const char g_szNoSession[] = "ORB::g_pGameSession";
const char g_szNoRealm[] = "ORB::g_pGameSession->GetRealm()";
const char g_szNoTerrain[] = "ORB::g_pGameSession->GetRealm()->GetTerrain()";
const char g_szBadTileSize[] = "const.BuildGridTileSize > 0";
const char g_szBuildGridSetTooLarge[] = "build grid set above 256 MB";

// One name per grid slot, so the order must follow the bg constants. A missing name would still
// compile and leave a null entry at the end.
const char* const g_aBuildGridNames[bgCount] = {"built", "land",  "water", "deep_water",  "flat",
                                                 "ghosts", "shack", "cliff", "slight_slope"};

// Checks from the outside in, so the text names the first missing link. pOut is null whenever an
// error text is returned.
const char* GetConstructionTerrain(Terrain*& pOut)
{
    pOut = nullptr;
    if (!g_pGameSession)
        return g_szNoSession;
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return g_szNoRealm;
    Terrain* pTerrain = GetLoadedTerrain(pRealm->GetTerrain());
    // A terrain without its maps has no vertices to classify and no extent to divide by.
    if (!pTerrain || !pTerrain->m_pHeightMap || pTerrain->GetMapWidth() <= 0 || pTerrain->GetMapHeight() <= 0)
        return g_szNoTerrain;
    pOut = pTerrain;
    return nullptr;
}

// nOut is written even on failure. Callers must check the result first, because the tile size
// becomes a divisor in the extent and the sweeps.
const char* GetBuildGridTile(int32_t& nOut)
{
    nOut = int32_t(g_nBuildGridTileSize);
    return nOut > 0 ? nullptr : g_szBadTileSize;
}

CBuildGridTransform::CBuildGridTransform(int32_t nMapWidth, int32_t nMapHeight, int32_t nAngle)
    : m_nCentreX(nMapWidth / 2), m_nCentreY(nMapHeight / 2), m_nSin(0), m_nCos(0),
      m_ptOffset(0, 0, TAV::nInvalidZ), m_nMapWidth(nMapWidth), m_nMapHeight(nMapHeight)
{
    TAV::SinCos(nAngle, m_nSin, m_nCos);
    const TAV::Box map(TAV::Point(0, 0), TAV::Point(nMapWidth - 1, nMapHeight - 1));
    // BoxToGrid runs through ToGrid while the offset is still zero, so its minimum is the turned
    // map's lowest corner; as the offset, it moves that corner to the origin. With sine one and
    // cosine zero, a map of 2000 x 1000 turns about (1000, 500) to a minimum of (501, -500).
    m_ptOffset = BoxToGrid(map).min;
    m_ptOffset.z = TAV::nInvalidZ;
}

CBuildGridTransform::CBuildGridTransform(const Terrain& terrain, int32_t nAngle)
    : CBuildGridTransform(terrain.GetMapWidth(), terrain.GetMapHeight(), nAngle)
{
}

// Turns the point about the map's centre, then subtracts the offset. The height passes through
// unchanged, and the sums wrap instead of overflowing.
TAV::Point CBuildGridTransform::ToGrid(const TAV::Point& p) const
{
    const int32_t dx = TAV::Point::WrapSub(p.x, m_nCentreX), dy = TAV::Point::WrapSub(p.y, m_nCentreY);
    const int32_t x = RoundProducts(m_nCos, dx, -m_nSin, dy);
    const int32_t y = RoundProducts(m_nCos, dy, m_nSin, dx);
    return TAV::Point(TAV::Point::WrapSub(TAV::Point::WrapAdd(m_nCentreX, x), m_ptOffset.x),
                      TAV::Point::WrapSub(TAV::Point::WrapAdd(m_nCentreY, y), m_ptOffset.y), p.z);
}

// The inverse of ToGrid up to rounding: the offset is added back before the turn, and the sine
// changes its sign. Any change to one must be mirrored in the other.
TAV::Point CBuildGridTransform::ToTerrain(const TAV::Point& g) const
{
    const int32_t ex = TAV::Point::WrapSub(TAV::Point::WrapAdd(g.x, m_ptOffset.x), m_nCentreX);
    const int32_t ey = TAV::Point::WrapSub(TAV::Point::WrapAdd(g.y, m_ptOffset.y), m_nCentreY);
    return TAV::Point(TAV::Point::WrapAdd(m_nCentreX, RoundProducts(m_nCos, ex, m_nSin, ey)),
                      TAV::Point::WrapAdd(m_nCentreY, RoundProducts(m_nCos, ey, -m_nSin, ex)), g.z);
}

// All four corners are needed, since after a turn any of them can be the outermost. The result is
// the upright box around the turned one and so can be larger than it. Only the lower height of the
// input is kept.
TAV::Box CBuildGridTransform::BoxToGrid(const TAV::Box& box) const
{
    TAV::Box out;
    const int32_t z = box.min.z;
    for (const TAV::Point& corner : {TAV::Point(box.min.x, box.min.y, z), TAV::Point(box.max.x, box.max.y, z),
                                     TAV::Point(box.min.x, box.max.y, z), TAV::Point(box.max.x, box.min.y, z)})
        out.AddPoint(ToGrid(corner));
    return out;
}

// The side of the upright box around a turned square: 10 tiles stay 10 without a turn and become
// about 14 at 45 degrees. This holds where sine and cosine are both non-negative.
int32_t CBuildGridTransform::GetExtension(int32_t nTiles) const
{
    return RoundProducts(m_nSin + m_nCos, nTiles, 0, 0);
}

BuildGridExtent GetBuildGridExtent(const CBuildGridTransform& frame, int32_t nTile)
{
    // The box reaches to the full width and height, one unit further than the box behind the
    // frame's offset, so its minimum can fall just below zero; the division truncates -1 to cell 0
    // for tiles above one unit.
    const TAV::Box b = frame.BoxToGrid(TAV::Box(TAV::Point(0, 0), TAV::Point(frame.m_nMapWidth, frame.m_nMapHeight)));
    BuildGridExtent e;
    e.m_nX0 = b.min.x / nTile;
    e.m_nY0 = b.min.y / nTile;
    // The far edge is rounded up to take in a partly covered cell: a maximum of 1050 with tiles of
    // 100 gives 11 cells from cell 0. The sum is 64-bit so that it can't overflow near the top of
    // the 32-bit range.
    e.m_nWidth = std::max<int32_t>(int32_t((int64_t(b.max.x) + nTile - 1) / nTile - e.m_nX0), 0);
    e.m_nHeight = std::max<int32_t>(int32_t((int64_t(b.max.y) + nTile - 1) / nTile - e.m_nY0), 0);
    return e;
}

BuildGridSettings BuildGridSettings::FromConsts(int32_t nTile)
{
    BuildGridSettings s;
    s.m_nTile = nTile;
    s.m_nLandZTolerance = int32_t(g_nConstructionLandZTolerance);
    s.m_nFlatZTolerance = int32_t(g_nConstructionFlatZTolerance);
    s.m_nSlightSlopeZTolerance = int32_t(g_nConstructionSlightSlopeZTolerance);
    s.m_nWaterDepth = int32_t(g_nConstructionWaterDepth);
    return s;
}

namespace {

// The vertices of the map but its last row and column, rows outer, each with its height, water
// height and cell of the W x H box; a vertex whose cell falls outside the box (its turned
// position on the box's far edge) is skipped.
template <class F>
void SweepVertices(const Terrain& terrain, const CBuildGridTransform& frame, const BuildGridExtent& ext, int32_t nTile,
                   F&& fnVertex)
{
    const VertexHeightSampler height{&terrain};
    for (int32_t y = 0; y < terrain.GetMapHeight(); y += Terrain::HTILE_SIZE) {
        for (int32_t x = 0; x < terrain.GetMapWidth(); x += Terrain::HTILE_SIZE) {
            const TAV::Point g = frame.ToGrid(TAV::Point(x, y));
            // Cells count from the extent's first cell, not from the grid's; GridWriter adds the
            // difference back.
            const int32_t c = g.x / nTile - ext.m_nX0, r = g.y / nTile - ext.m_nY0;
            if (c < 0 || r < 0 || c >= ext.m_nWidth || r >= ext.m_nHeight)
                continue;
            fnVertex(height(x, y), terrain.GetWaterHeight(TAV::Point(x, y)), c, r);
        }
    }
}

// Per cell of the W x H box the lowest and highest vertex height, -1 for a cell without a
// vertex (heights are never negative).
struct CellSpreads {
    std::vector<int32_t> m_Min;
    std::vector<int32_t> m_Max;
    // m_Max takes its size from m_Min, so m_Min must stay declared first.
    explicit CellSpreads(const BuildGridExtent& ext)
        : m_Min(size_t(ext.m_nWidth) * size_t(ext.m_nHeight), -1), m_Max(m_Min.size(), -1)
    {
    }
    void Fold(size_t i, int32_t h)
    {
        // The first height sets both ends. Without this the marker -1 would remain as the minimum
        // and falsify the spread.
        if (m_Min[i] == -1) {
            m_Min[i] = m_Max[i] = h;
            return;
        }
        m_Min[i] = std::min(m_Min[i], h);
        m_Max[i] = std::max(m_Max[i], h);
    }
};

// Translates cells of the extent's box to cells of the square grid and ignores those outside it,
// so the fills need no bounds checks of their own.
class GridWriter {
public:
    // The extent is kept by reference and must outlive the writer.
    GridWriter(BaseGrid* pGrid, const BuildGridExtent& ext) : m_pGrid(pGrid), m_ext(ext) {}
    // Cell (c, r) of the W x H box; nothing for a cell outside the grid.
    void Mark(int32_t c, int32_t r) const
    {
        const int64_t x = int64_t(m_ext.m_nX0) + c, y = int64_t(m_ext.m_nY0) + r, n = m_pGrid->m_uSize;
        if (x >= 0 && y >= 0 && x < n && y < n)
            m_pGrid->SetInt(uint32_t(x + y * n), 1);
    }
    void MarkFloat(int32_t c, int32_t r) const
    {
        const int64_t x = int64_t(m_ext.m_nX0) + c, y = int64_t(m_ext.m_nY0) + r, n = m_pGrid->m_uSize;
        if (x >= 0 && y >= 0 && x < n && y < n)
            m_pGrid->SetFloat(uint32_t(x + y * n), 1.0f);
    }
    // A cell outside the grid reads as not marked.
    bool IsMarked(int32_t c, int32_t r) const
    {
        const int64_t x = int64_t(m_ext.m_nX0) + c, y = int64_t(m_ext.m_nY0) + r, n = m_pGrid->m_uSize;
        return x >= 0 && y >= 0 && x < n && y < n && m_pGrid->GetInt(uint32_t(x + y * n)) > 0;
    }

private:
    BaseGrid* m_pGrid;
    const BuildGridExtent& m_ext;
};

// Sets the bit of each cell that is too uneven or touches water. The spread is known only after
// all vertices are seen, hence one pass to gather and one to mark.
void FillLand(const Terrain& terrain, const CBuildGridTransform& frame, const BuildGridExtent& ext,
              const BuildGridSettings& s, BaseGrid* pLand)
{
    CellSpreads spreads(ext);
    SweepVertices(terrain, frame, ext, s.m_nTile, [&](int32_t h, int32_t w, int32_t c, int32_t r) {
        const size_t i = size_t(r) * size_t(ext.m_nWidth) + size_t(c);
        // A vertex under water makes the cell's spread exceed the tolerance whatever else lies in it.
        if (w > h) {
            // Folding can only widen a spread, so later dry vertices can't undo this. With a
            // tolerance of 500, a height of 3000 gives 3000 to 3501, a spread of 501. A later
            // vertex under water sets a new pair that is again too wide.
            spreads.m_Min[i] = h;
            spreads.m_Max[i] = h + s.m_nLandZTolerance + 1;
        }
        spreads.Fold(i, h);
    });
    const GridWriter land(pLand, ext);
    for (int32_t r = 0; r < ext.m_nHeight; ++r)
        for (int32_t c = 0; c < ext.m_nWidth; ++c) {
            const size_t i = size_t(r) * size_t(ext.m_nWidth) + size_t(c);
            // A cell without a vertex stays clear.
            if (spreads.m_Min[i] != -1 && spreads.m_Max[i] - spreads.m_Min[i] > s.m_nLandZTolerance)
                land.Mark(c, r);
        }
}

// Set bits mean "not water" and "not deep water" here, and a single vertex is enough to set them,
// so no spreads are needed. With a required depth of 1000, ground at 2000 under water at 2800
// marks only the deep-water grid.
void FillWater(const Terrain& terrain, const CBuildGridTransform& frame, const BuildGridExtent& ext,
               const BuildGridSettings& s, BaseGrid* pWater, BaseGrid* pDeepWater)
{
    const GridWriter water(pWater, ext), deep(pDeepWater, ext);
    SweepVertices(terrain, frame, ext, s.m_nTile, [&](int32_t h, int32_t w, int32_t c, int32_t r) {
        if (w - h < s.m_nWaterDepth)
            deep.Mark(c, r);
        if (w < h)
            water.Mark(c, r);
    });
}

// Must run after FillWater, whose marks it reads to tell cells with a dry vertex from the others.
void FillSlopes(const Terrain& terrain, const CBuildGridTransform& frame, const BuildGridExtent& ext,
                const BuildGridSettings& s, BaseGrid* pWater, BaseGrid* pFlat, BaseGrid* pSlight)
{
    CellSpreads spreads(ext);
    SweepVertices(terrain, frame, ext, s.m_nTile, [&](int32_t h, int32_t, int32_t c, int32_t r) {
        spreads.Fold(size_t(r) * size_t(ext.m_nWidth) + size_t(c), h);
    });
    const GridWriter water(pWater, ext), flat(pFlat, ext), slight(pSlight, ext);
    const PassGrid* pImpass = terrain.GetForceImpassMap();
    for (int32_t r = 0; r < ext.m_nHeight; ++r) {
        for (int32_t c = 0; c < ext.m_nWidth; ++c) {
            // The cell's lower corner, taken back to the map, stands for the whole cell in the two
            // position tests: a cell whose corner is off the map is left clear, and the
            // forced-impassable map is read only there.
            const TAV::Point q = frame.ToTerrain(TAV::Point(TAV::Point::WrapMul(ext.m_nX0 + c, s.m_nTile),
                                                            TAV::Point::WrapMul(ext.m_nY0 + r, s.m_nTile)));
            if (q.x < 0 || q.y < 0 || q.x >= terrain.GetMapWidth() || q.y >= terrain.GetMapHeight())
                continue;
            const size_t i = size_t(r) * size_t(ext.m_nWidth) + size_t(c);
            const int32_t nSpread = spreads.m_Min[i] == -1 ? 0 : spreads.m_Max[i] - spreads.m_Min[i];
            const bool bImpassable = pImpass && pImpass->Get(q.x / Terrain::PTILE_SIZE, q.y / Terrain::PTILE_SIZE);
            // An unmarked water cell has no vertex above the water, so it is refused for both
            // slope grids. A cell without any vertex has no mark either and ends up here too.
            if (bImpassable || !water.IsMarked(c, r) || nSpread > s.m_nSlightSlopeZTolerance) {
                flat.Mark(c, r);
                slight.Mark(c, r);
            } else if (nSpread > s.m_nFlatZTolerance) {
                // Between the two tolerances only the flat grid refuses the cell. With 300 for
                // flat and 900 for a slight slope, a spread of 600 marks flat alone, while 1000
                // marks both above.
                flat.MarkFloat(c, r);
            }
        }
    }
}

// Real maps at their tile sizes need a few MB; a tile of a few units over a large map would need
// gigabytes and minutes, though each of the nine grids stays within the single grid's limit.
constexpr uint64_t kMaxBuildGridSetBytes = uint64_t(256) << 20;

// The nine bit grids and the two per-cell spreads (two int32 each) the fills hold.
uint64_t BuildGridSetBytes(const BuildGridExtent& ext)
{
    // Negative sizes are raised to zero before the conversion, or they would become huge unsigned
    // values.
    const uint64_t uSide = uint64_t(std::max(ext.GetSide(), 0));
    const uint64_t uCells = uint64_t(std::max(ext.m_nWidth, 0)) * uint64_t(std::max(ext.m_nHeight, 0));
    // Bits are rounded up to whole bytes per grid. A side and box of 1000 cells need 9 x 125000
    // bytes for the grids and 16 bytes per cell for the spreads, 17125000 in all. Both spreads are
    // counted although the fills hold them one after the other, so the estimate is on the high
    // side.
    return bgCount * ((uSide * uSide + 7) / 8) + uCells * 2 * 2 * sizeof(int32_t);
}

}  // namespace

// On success the caller owns all the grids; on failure every entry is null. nSide is set in either
// case. The tile size in the settings must be positive.
const char* CreateBuildGrids(const Terrain& terrain, int32_t nAngle, const BuildGridSettings& settings,
                             BaseGrid* (&apOut)[bgCount], int32_t& nSide)
{
    const CBuildGridTransform frame(terrain, nAngle);
    const BuildGridExtent ext = GetBuildGridExtent(frame, settings.m_nTile);
    nSide = ext.GetSide();
    // Done before the size check, so that its early return leaves no stale pointers behind.
    for (BaseGrid*& pGrid : apOut)
        pGrid = nullptr;
    if (BuildGridSetBytes(ext) > kMaxBuildGridSetBytes)
        return g_szBuildGridSetTooLarge;
    bool bOk = true;
    for (BaseGrid*& pGrid : apOut) {
        // After the first failure the remaining entries are set to null without another attempt,
        // so the cleanup below can delete every entry.
        pGrid = bOk ? CreateGrid(TAV::UInt1, nSide) : nullptr;
        bOk = bOk && pGrid;
    }
    if (!bOk) {
        for (BaseGrid*& pGrid : apOut) {
            delete pGrid;
            pGrid = nullptr;
        }
        return TAV::g_szErrAllocation;
    }
    // New grids are zero-filled: "built", "ghosts", "shack" and "cliff" start clear, and each
    // fill below only sets bits.
    FillLand(terrain, frame, ext, settings, apOut[bgLand]);
    // This must come before the slopes, which would otherwise find no water marks and refuse every
    // cell on the map.
    FillWater(terrain, frame, ext, settings, apOut[bgWater], apOut[bgDeepWater]);
    FillSlopes(terrain, frame, ext, settings, apOut[bgWater], apOut[bgFlat], apOut[bgSlightSlope]);
    return nullptr;
}

}  // namespace ORB
