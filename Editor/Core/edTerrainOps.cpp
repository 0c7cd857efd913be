// The height, type and passability edit operations: copying the covered rectangles and writing them back.
#include "Editor/Core/edTerrainOps.h"

#include <algorithm>
#include <cstring>

#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crAlloc.h"

namespace EDIT {

namespace {

// The realm changes a height or passability undo reports: the height stroke's, every kind; the
// forced passability brush's, water and forced passability.
constexpr uint32_t kHeightChangeMask = 0xFFFFFFFFu;
constexpr uint32_t kPassChangeMask = 0x800;

// Packs the rectangle row by row with no gaps, so row j of the copy starts at j * r.nW. The
// rectangle must lie inside the grid, because nothing is checked here; the constructors get it
// from CoverCells, which clamps it. With x0 = 2, y0 = 3, nW = 4 and a stride of 10, row 1 is read
// from index 42 and stored at index 4. An empty rectangle gives an empty copy.
template <class T>
void CopyRect(std::vector<T>& out, const T* pGrid, int32_t nStride, const CellRect& r)
{
    out.resize(size_t(r.nW) * size_t(r.nH));
    for (int32_t j = 0; j < r.nH; ++j)
        std::memcpy(out.data() + size_t(j) * r.nW, pGrid + size_t(r.y0 + j) * nStride + r.x0, sizeof(T) * r.nW);
}

// Writes a copy back into a grid of nGridW x nGridH cells, only where both overlap.
template <class T>
void WriteRect(T* pGrid, int32_t nGridW, int32_t nGridH, const std::vector<T>& src, const CellRect& r)
{
    // The copy must have exactly the rectangle's cell count, or the row offsets below would read
    // past its end.
    if (!pGrid || r.IsEmpty() || src.size() != size_t(r.nW) * size_t(r.nH))
        return;
    // The grid written to belongs to the terrain loaded now, whose size may differ from the map
    // size the rectangle was made for. The count goes negative when the rectangle starts beyond
    // the right edge, hence the test before the copy.
    const int32_t nCols = std::min(r.nW, nGridW - r.x0);
    for (int32_t j = 0; j < r.nH && r.y0 + j < nGridH; ++j)
        if (nCols > 0)
            std::memcpy(pGrid + size_t(r.y0 + j) * nGridW + r.x0, src.data() + size_t(j) * r.nW, sizeof(T) * nCols);
}

// A missing realm and a realm without a loaded terrain both come out as null, which each Apply
// takes as nothing to do.
ORB::Terrain* TerrainOf(ORB::Realm* pRealm)
{
    return pRealm ? ORB::GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
}

// Next multiple of 64 at or above n: 1 and 64 give 64, 65 gives 128, and 0 stays 0.
uint32_t RoundUp64(int32_t n)
{
    return (uint32_t(n) + 63u) & ~63u;
}

using PassGrid = TAV::BitGrid64;
// Cells along a block's side: the 32-bit words in one row times 32 bits. The same figure is used
// across and down.
constexpr int32_t kBlock = int32_t(PassGrid::kRowWords * 32);

// The form of each block of the grid that the cells touch.
BlockKinds ReadBlockKinds(const PassGrid& grid, const CellRect& cells)
{
    BlockKinds r;
    if (cells.IsEmpty() || !grid.m_pBlocks)
        return r;
    r.bx0 = cells.x0 / kBlock;
    r.by0 = cells.y0 / kBlock;
    // The last covered cell picks the last block, and + 1 turns that into an exclusive end,
    // limited to the grid. If a block were 64 cells wide, cells 60 to 69 would touch blocks 0 and
    // 1: 69 / 64 + 1 - 0 = 2.
    r.nW = std::min((cells.x0 + cells.nW - 1) / kBlock + 1, int32_t(grid.m_nBlocksX)) - r.bx0;
    r.nH = std::min((cells.y0 + cells.nH - 1) / kBlock + 1, int32_t(grid.m_nBlocksY)) - r.by0;
    if (r.nW <= 0 || r.nH <= 0)
        return BlockKinds{};
    r.kinds.resize(size_t(r.nW) * size_t(r.nH));
    for (int32_t j = 0; j < r.nH; ++j)
        for (int32_t i = 0; i < r.nW; ++i) {
            const uintptr_t uEntry =
                grid.m_pBlocks[grid.EntryIndex(uint32_t(r.bx0 + i) * kBlock, uint32_t(r.by0 + j) * kBlock)];
            // An entry is either a small uniform value, up to kSet, or the address of the block's
            // bits. The address itself is not kept, only the fact that there was one.
            r.kinds[size_t(j) * r.nW + i] = uEntry <= PassGrid::kSet ? uint8_t(uEntry) : 2;
        }
    return r;
}

// Gives the blocks their recorded form again: an explicit block whose bits all hold the recorded
// uniform value becomes that value, a uniform one recorded explicit gets its bits.
void RestoreBlockKinds(PassGrid& grid, const BlockKinds& kinds)
{
    if (!grid.m_pBlocks || kinds.kinds.size() != size_t(kinds.nW) * size_t(kinds.nH))
        return;
    for (int32_t j = 0; j < kinds.nH; ++j)
        for (int32_t i = 0; i < kinds.nW; ++i) {
            const uint32_t x = uint32_t(kinds.bx0 + i) * kBlock, y = uint32_t(kinds.by0 + j) * kBlock;
            // The grid may be smaller than the one the kinds were read from, so blocks outside it
            // are skipped.
            if (x >= grid.m_nWidth || y >= grid.m_nHeight)
                continue;
            // A reference into the block table, so the assignment further down changes the grid
            // itself.
            uintptr_t& uEntry = grid.m_pBlocks[grid.EntryIndex(x, y)];
            const uint8_t uKind = kinds.kinds[size_t(j) * kinds.nW + i];
            if (uKind == 2) {
                // Called only for its effect of giving the block its own bits; the returned block
                // is not needed.
                grid.GetBlockForWrite(x, y);
                continue;
            }
            // A uniform entry is not an address, so it must not reach the word scan or the free
            // below.
            if (uEntry <= PassGrid::kSet)
                continue;
            const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
            const uint32_t uWant = uKind ? ~0u : 0u;
            // A block also holds cells outside the edited rectangle. If even one bit differs from
            // the recorded value, the block stays explicit, since collapsing it would change those
            // cells.
            if (std::all_of(pWords, pWords + PassGrid::kBlockWords, [&](uint32_t w) { return w == uWant; })) {
                // The bits are freed before the entry is overwritten, because the entry holds the
                // address needed to free them.
                TAV::MemFree(reinterpret_cast<void*>(uEntry));
                uEntry = uKind;
            }
        }
}

}  // namespace

TAV::Box ClipEditBox(const TAV::Box& box, int32_t nMapW, int32_t nMapH, bool& bEmpty)
{
    const TAV::Box map{{0, 0, TAV::nInvalidZ}, {nMapW, nMapH, TAV::nInvalidZ}};
    TAV::Box r = TAV::Box::Intersect(box, map);
    r.min.z = r.max.z = TAV::nInvalidZ;
    // The comparison is strict, so a box that shrinks to a line or a point still counts, including
    // one lying exactly on the far edge at x = nMapW, where the last vertex column can stand.
    bEmpty = nMapW <= 0 || nMapH <= 0 || r.min.x > r.max.x || r.min.y > r.max.y;
    return r;
}

// Expects a clipped box, because the divisions truncate toward zero and would round negative
// coordinates the wrong way. With cells of 300, a span of 300 to 600 covers vertices 1 and 2 but
// only tile 1. A span of 300 to 300 still covers tile 1, thanks to the a + 1 minimum.
CellRect CoverCells(const TAV::Box& box, int32_t nCell, bool bInclusive, int32_t nGridW, int32_t nGridH)
{
    auto Axis = [&](int32_t lo, int32_t hi, int32_t nCount, int32_t& first, int32_t& n) {
        int32_t a = lo / nCell;
        int32_t b = bInclusive ? hi / nCell : std::max(a + 1, (hi + nCell - 1) / nCell) - 1;
        // A box touching the far edge falls back to the last cell: on 10 tiles of 300, a span of
        // 3000 to 3000 gives a = 10, which becomes 9, and one tile is covered.
        a = std::clamp(a, 0, std::max(nCount - 1, 0));
        b = std::min(b, nCount - 1);
        first = a;
        n = nCount > 0 ? std::max(b - a + 1, 0) : 0;
    };
    CellRect r;
    Axis(box.min.x, box.max.x, nGridW, r.x0, r.nW);
    Axis(box.min.y, box.max.y, nGridH, r.y0, r.nH);
    // When one axis covers nothing, the other is zeroed too, so an empty rectangle carries no
    // leftover offsets.
    if (r.IsEmpty())
        r = CellRect{};
    return r;
}

// The inputs are whole-map grids, and only the covered rectangles are copied from them. On an
// early return the rectangles stay empty, which makes both Undo and Redo do nothing.
HeightEditOp::HeightEditOp(const uint16_t* pHeightsBefore, const uint16_t* pWaterBefore, const uint16_t* pHeightsAfter,
                           const uint16_t* pWaterAfter, const TAV::Box& box, int32_t nMapW, int32_t nMapH)
{
    bool bEmpty = false;
    m_Box = ClipEditBox(box, nMapW, nMapH, bEmpty);
    if (bEmpty || !pHeightsBefore || !pHeightsAfter)
        return;
    // Vertices stand on both edges of the map, hence one more than the number of tiles: a width of
    // 3000 has 11 vertex columns. These counts are also the row strides of the source grids.
    const int32_t nHW = nMapW / 300 + 1, nHH = nMapH / 300 + 1;
    m_Heights = CoverCells(m_Box, 300, true, nHW, nHH);
    CopyRect(m_HeightsBefore, pHeightsBefore, nHW, m_Heights);
    CopyRect(m_HeightsAfter, pHeightsAfter, nHW, m_Heights);
    // Without both water grids m_Water stays empty, and Apply then leaves the water heights alone.
    if (pWaterBefore && pWaterAfter) {
        const int32_t nWW = nMapW / 600 + 1, nWH = nMapH / 600 + 1;
        m_Water = CoverCells(m_Box, 600, true, nWW, nWH);
        CopyRect(m_WaterBefore, pWaterBefore, nWW, m_Water);
        CopyRect(m_WaterAfter, pWaterAfter, nWW, m_Water);
    }
}

// Shared by Undo and Redo, which differ only in the copies they pass. The grids are written before
// anything is invalidated or reported, so whatever is recomputed in response reads the new
// heights.
void HeightEditOp::Apply(ORB::Realm* pRealm, const std::vector<uint16_t>& heights, const std::vector<uint16_t>& water)
{
    ORB::Terrain* pTerrain = TerrainOf(pRealm);
    if (!pTerrain || m_Heights.IsEmpty())
        return;
    ORB::Terrain& t = *pTerrain;
    WriteRect(t.m_pHeightMap, t.GetHMapWidth(), t.GetHMapHeight(), heights, m_Heights);
    if (!m_Water.IsEmpty())
        WriteRect(t.m_pWaterHeightMap, t.GetWMapWidth(), t.GetWMapHeight(), water, m_Water);
    t.InvalidateHeight(m_Box);
    t.InvalidatePassability(m_Box);
    pRealm->OnTerrainChanged(m_Box, kHeightChangeMask);
    pRealm->InvalidateObjectsZ(m_Box, false);
}

TypeEditOp::TypeEditOp(const uint8_t* pTypesBefore, const uint8_t* pTypesAfter, const TAV::Box& box, int32_t nMapW,
                       int32_t nMapH)
{
    bool bEmpty = false;
    m_Box = ClipEditBox(box, nMapW, nMapH, bEmpty);
    if (bEmpty || !pTypesBefore || !pTypesAfter)
        return;
    // Tiles fill the space between vertices, so there is no extra column or row: a width of 3000
    // has 10. The covering is therefore exclusive at the far side.
    const int32_t nTW = nMapW / 300, nTH = nMapH / 300;
    m_Tiles = CoverCells(m_Box, 300, false, nTW, nTH);
    CopyRect(m_Before, pTypesBefore, nTW, m_Tiles);
    CopyRect(m_After, pTypesAfter, nTW, m_Tiles);
}

void TypeEditOp::Apply(ORB::Realm* pRealm, const std::vector<uint8_t>& types)
{
    ORB::Terrain* pTerrain = TerrainOf(pRealm);
    if (!pTerrain || m_Tiles.IsEmpty())
        return;
    ORB::Terrain& t = *pTerrain;
    // The base grid takes the saved values; the types in effect start again from them, and the
    // objects standing there lay their type surfaces over them once more.
    WriteRect(t.m_pTypeMap, t.GetTMapWidth(), t.GetTMapHeight(), types, m_Tiles);
    if (t.m_pTypeMap && t.m_pEffectiveTypeMap) {
        const int32_t nW = t.GetTMapWidth();
        // Clipped the same way as in WriteRect, so only tiles that exist in the loaded map are
        // reset. A type is one byte, which makes the column count the byte count too.
        const int32_t nCols = std::min(m_Tiles.nW, nW - m_Tiles.x0);
        for (int32_t j = 0; j < m_Tiles.nH && m_Tiles.y0 + j < t.GetTMapHeight() && nCols > 0; ++j) {
            const size_t uOffset = size_t(m_Tiles.y0 + j) * nW + m_Tiles.x0;
            std::memcpy(t.m_pEffectiveTypeMap + uOffset, t.m_pTypeMap + uOffset, size_t(nCols));
        }
    }
    // Reported only after the effective types were reset; a surface laid earlier would be
    // overwritten by the copy above.
    pRealm->OnTerrainChanged(m_Box, kTypeChangeMask);
    t.InvalidateType(m_Box);
}

PassabilityEditOp::PassabilityEditOp(const Grid* pImpassBefore, const Grid* pPassBefore, const Grid* pImpassAfter,
                                     const Grid* pPassAfter, const TAV::Box& box, int32_t nMapW, int32_t nMapH)
{
    bool bEmpty = false;
    m_Box = ClipEditBox(box, nMapW, nMapH, bEmpty);
    if (bEmpty || !pImpassBefore || !pPassBefore || !pImpassAfter || !pPassAfter)
        return;
    m_Cells = CoverCells(m_Box, 75, false, nMapW / 75, nMapH / 75);
    if (m_Cells.IsEmpty())
        return;
    // Moves the rectangle's corner to (0, 0) and rounds the copy's size up for the block grid, so
    // 70 x 10 cells take a 128 x 64 grid. Only set cells are written, which relies on a new grid
    // starting out clear.
    auto Copy = [&](const Grid* pSrc) {
        auto pCopy = std::make_unique<Grid>(RoundUp64(m_Cells.nW), RoundUp64(m_Cells.nH));
        for (int32_t j = 0; j < m_Cells.nH; ++j)
            for (int32_t i = 0; i < m_Cells.nW; ++i)
                if (pSrc->Get(m_Cells.x0 + i, m_Cells.y0 + j))
                    pCopy->Set(i, j, true);
        return pCopy;
    };
    m_pImpassBefore = Copy(pImpassBefore);
    m_pPassBefore = Copy(pPassBefore);
    m_pImpassAfter = Copy(pImpassAfter);
    m_pPassAfter = Copy(pPassAfter);
    // The forms are read from the source grids, not from the copies: the copies are shifted to the
    // origin, so their blocks do not line up with the map's.
    m_ImpassKindsBefore = ReadBlockKinds(*pImpassBefore, m_Cells);
    m_PassKindsBefore = ReadBlockKinds(*pPassBefore, m_Cells);
    m_ImpassKindsAfter = ReadBlockKinds(*pImpassAfter, m_Cells);
    m_PassKindsAfter = ReadBlockKinds(*pPassAfter, m_Cells);
}

// Works in two passes: first the cells, then the block forms. The forms must come last, because
// RestoreBlockKinds collapses a block only when its bits already hold the recorded value.
void PassabilityEditOp::Apply(ORB::Realm* pRealm, const Grid* pImpass, const Grid* pPass,
                              const BlockKinds& impassKinds, const BlockKinds& passKinds)
{
    ORB::Terrain* pTerrain = TerrainOf(pRealm);
    if (!pTerrain || !pImpass || !pPass || m_Cells.IsEmpty())
        return;
    ORB::Terrain& t = *pTerrain;
    // Clear cells are written as well as set ones, otherwise a bit added by the stroke would
    // survive its undo.
    for (int32_t j = 0; j < m_Cells.nH; ++j)
        for (int32_t i = 0; i < m_Cells.nW; ++i) {
            const int32_t x = m_Cells.x0 + i, y = m_Cells.y0 + j;
            if (t.m_pForceImpassMap)
                t.m_pForceImpassMap->Set(x, y, pImpass->Get(i, j));
            if (t.m_pForcePassMap)
                t.m_pForcePassMap->Set(x, y, pPass->Get(i, j));
        }
    if (t.m_pForceImpassMap)
        RestoreBlockKinds(*t.m_pForceImpassMap, impassKinds);
    if (t.m_pForcePassMap)
        RestoreBlockKinds(*t.m_pForcePassMap, passKinds);
    t.InvalidatePassability(m_Box);
    pRealm->OnTerrainChanged(m_Box, kPassChangeMask);
}

// An operation is returned even when the box misses the map or a height grid is null; applying it
// then changes nothing.
TAV::RefPtr<IEditOp> MakeHeightEditOp(const uint16_t* pHeightsBefore, const uint16_t* pWaterBefore,
                                      const uint16_t* pHeightsAfter, const uint16_t* pWaterAfter, const TAV::Box& box,
                                      int32_t nMapW, int32_t nMapH)
{
    return TAV::RefPtr<IEditOp>(
        new HeightEditOp(pHeightsBefore, pWaterBefore, pHeightsAfter, pWaterAfter, box, nMapW, nMapH));
}

TAV::RefPtr<IEditOp> MakeTypeEditOp(const uint8_t* pTypesBefore, const uint8_t* pTypesAfter, const TAV::Box& box,
                                    int32_t nMapW, int32_t nMapH)
{
    return TAV::RefPtr<IEditOp>(new TypeEditOp(pTypesBefore, pTypesAfter, box, nMapW, nMapH));
}

// The grids are read only during construction and the operation keeps its own copies, so the
// caller's snapshots need not outlive this call.
TAV::RefPtr<IEditOp> MakePassabilityEditOp(const TAV::BitGrid64* pImpassBefore, const TAV::BitGrid64* pPassBefore,
                                           const TAV::BitGrid64* pImpassAfter, const TAV::BitGrid64* pPassAfter,
                                           const TAV::Box& box, int32_t nMapW, int32_t nMapH)
{
    return TAV::RefPtr<IEditOp>(
        new PassabilityEditOp(pImpassBefore, pPassBefore, pImpassAfter, pPassAfter, box, nMapW, nMapH));
}

}  // namespace EDIT
