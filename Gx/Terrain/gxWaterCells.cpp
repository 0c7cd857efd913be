// The water cells' vertex slots and their shared, growing index buffer.
#include "Gx/Terrain/gxWaterCells.h"

#include <algorithm>
#include <cstring>

#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Terrain/Terrain.h"

namespace GX {

// Keeps the one shared set of water buffers and turns the terrain's height grids into its
// contents. CreateWaterCellBuffers has to come first, because filling a cell or building its
// indices does nothing until a terrain is recorded. FillWaterCell then writes a cell's vertices
// into a fixed slot, while BuildWaterCellIndices picks the triangles worth drawing and places them
// in a range taken from the allocator. The caller keeps each range and must pass the same one back
// on a rebuild, since that is how the old positions are found and freed.
WaterCellBuffers& GetWaterCellBuffers()
{
    static WaterCellBuffers s_Buffers;
    return s_Buffers;
}

int32_t GetWaterCellSlot(int32_t nCellsAcross, int32_t nRow, int32_t nColumn)
{
    const int32_t r = nRow & 3, c = nColumn & 3;
    // Interleaves the low two bits of column and row. With 10 cells across, row 5 and column 6
    // give z = 6, and the slot is 48 + 16 + 6 = 70.
    const int32_t z = (c & 1) | ((r & 1) << 1) | ((c & 2) << 1) | ((r & 2) << 2);
    return ((nCellsAcross + 3) & ~3) * 4 * (nRow / 4) + 16 * (nColumn / 4) + z;
}

uint32_t PackWaterCellValue(uint16_t uWater, uint16_t uDepth)
{
    // Water 0x1234 with depth 0x0156 packs to 0x34560112.
    return uint32_t(uWater >> 8) | (uint32_t(uDepth >> 8) << 8) | (uint32_t(uDepth & 0xff) << 16) |
           (uint32_t(uWater & 0xff) << 24);
}

namespace {

bool InMap(const WaterCellBuffers& b, int32_t nRow, int32_t nColumn)
{
    return b.m_pTerrain && nRow >= 0 && nColumn >= 0 && nRow < b.m_nCellsDown && nColumn < b.m_nCellsAcross;
}

// The value of a height grid of nWidth x nHeight vertices at (x, y), clamped to the grid; 0 for
// no grid.
int32_t ClampedAt(const uint16_t* pGrid, int32_t nWidth, int32_t nHeight, int32_t x, int32_t y)
{
    // An empty grid must leave here, because std::clamp needs its upper bound to be no less than
    // its lower one.
    if (!pGrid || nWidth <= 0 || nHeight <= 0)
        return 0;
    x = std::clamp(x, 0, nWidth - 1);
    y = std::clamp(y, 0, nHeight - 1);
    return pGrid[size_t(y) * size_t(nWidth) + size_t(x)];
}

// The water height at a water-grid vertex, clamped to the grid.
int32_t WaterAt(const ORB::Terrain& t, int32_t x, int32_t y)
{
    return ClampedAt(t.m_pWaterHeightMap, t.m_nWMapWidth, t.m_nWMapHeight, x, y);
}

// The terrain height at a terrain vertex, clamped to the grid.
int32_t HeightAt(const ORB::Terrain& t, int32_t x, int32_t y)
{
    return ClampedAt(t.m_pHeightMap, t.m_nHMapWidth, t.m_nHMapHeight, x, y);
}

int32_t SampleTerrain(const ORB::Terrain& t, int32_t x, int32_t y)
{
    if (!t.m_pHeightMap || t.m_nHMapWidth < 2 || t.m_nHMapHeight < 2)
        return 0;
    return ORB::SampleHeightMap(TAV::Point(x, y), 300, t.m_pHeightMap, t.m_nHMapWidth, t.m_nHMapHeight);
}

}  // namespace

void CreateWaterCellBuffers(const ORB::Terrain* pTerrain, int32_t nCellsAcross, int32_t nCellsDown)
{
    // Drops the previous map's buffers and ranges first; any range a caller still holds from
    // before is meaningless afterwards.
    ReleaseWaterCellBuffers();
    WaterCellBuffers& b = GetWaterCellBuffers();
    b.m_pTerrain = pTerrain;
    b.m_nCellsAcross = std::max(nCellsAcross, 0);
    b.m_nCellsDown = std::max(nCellsDown, 0);
    // Both sides round up to whole 4 x 4 blocks, as the slot formula assumes: 10 x 6 cells take 12
    // x 8 = 96 slots. The 64-bit product lets the size check below see a total that would overflow
    // 32 bits.
    const int64_t nSlots = int64_t((b.m_nCellsAcross + 3) & ~3) * int64_t((b.m_nCellsDown + 3) & ~3);
    if (nSlots > 0 && nSlots * kWaterCellSlotBytes <= INT32_MAX && g_pRenderDevice)
        b.m_nVertexBuffer = g_pRenderDevice->CreateVertexBuffer(int32_t(nSlots * kWaterCellSlotBytes), 0);
}

void ReleaseWaterCellBuffers()
{
    WaterCellBuffers& b = GetWaterCellBuffers();
    if (g_pRenderDevice) {
        if (b.m_nVertexBuffer != -1)
            g_pRenderDevice->ReleaseResource(b.m_nVertexBuffer);
        if (b.m_nIndexBuffer != -1)
            g_pRenderDevice->ReleaseResource(b.m_nIndexBuffer);
    }
    // With the handles at -1 and the terrain null, a second release does nothing and later fills
    // are ignored.
    b.m_nVertexBuffer = b.m_nIndexBuffer = -1;
    b.m_Indices.clear();
    b.m_Indices.shrink_to_fit();
    b.m_List.Clear();
    b.m_pTerrain = nullptr;
    b.m_nCellsAcross = b.m_nCellsDown = 0;
}

void FillWaterCell(int32_t nRow, int32_t nColumn)
{
    WaterCellBuffers& b = GetWaterCellBuffers();
    if (!InMap(b, nRow, nColumn) || b.m_nVertexBuffer == -1)
        return;
    const ORB::Terrain& t = *b.m_pTerrain;
    uint32_t aValues[kWaterCellVertices];
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t i = 0; i < 9; ++i) {
            // A cell spans 8 water steps, so its ninth row and column are also the first of the
            // next cell; changing a border height means refilling both cells.
            const int32_t m = WaterAt(t, nColumn * 8 + i, nRow * 8 + r);
            const int32_t o = SampleTerrain(t, nColumn * 4800 + i * 600, nRow * 4800 + r * 600);
            // Ground above the water gives depth 0 instead of wrapping round: water 500 over
            // ground 380 packs 120, over ground 620 packs 0.
            aValues[r * 9 + i] = PackWaterCellValue(uint16_t(m), uint16_t(std::max(m - o, 0)));
        }
    const int32_t nSlot = GetWaterCellSlot(b.m_nCellsAcross, nRow, nColumn);
    g_pRenderDevice->UpdateBuffer(b.m_nVertexBuffer, nSlot * kWaterCellSlotBytes, kWaterCellSlotBytes, 0, aValues);
}

// Takes the column before the row, the reverse of FillWaterCell. It works in three steps: collect
// the wanted triangles in the scratch list, settle where the range lies, then write the memory
// copy and the device buffer alike.
void BuildWaterCellIndices(int32_t nColumn, int32_t nRow, VideoMemoryRange& range)
{
    WaterCellBuffers& b = GetWaterCellBuffers();
    if (!InMap(b, nRow, nColumn))
        return;
    const ORB::Terrain& t = *b.m_pTerrain;
    std::vector<uint16_t>& out = b.m_Scratch;
    out.clear();
    // The cell's water (9 x 9) and terrain (17 x 17) heights, read once.
    int32_t aWater[9][9];
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t i = 0; i < 9; ++i)
            aWater[r][i] = WaterAt(t, nColumn * 8 + i, nRow * 8 + r);
    int32_t aGround[17][17];
    // The seventeenth row and column must also lie inside the grid for the direct read; a cell
    // touching the far edge may need the clamped one.
    const bool bInside = nColumn * 16 + 16 < t.m_nHMapWidth && nRow * 16 + 16 < t.m_nHMapHeight && t.m_pHeightMap;
    for (int32_t r = 0; r < 17; ++r) {
        if (bInside) {
            const uint16_t* pRow = t.m_pHeightMap + size_t(nRow * 16 + r) * size_t(t.m_nHMapWidth) + size_t(nColumn * 16);
            for (int32_t i = 0; i < 17; ++i)
                aGround[r][i] = pRow[i];
        } else {
            for (int32_t i = 0; i < 17; ++i)
                aGround[r][i] = HeightAt(t, nColumn * 16 + i, nRow * 16 + r);
        }
    }
    for (int32_t o = 0; o < 8; ++o)
        for (int32_t v = 0; v < 8; ++v) {
            const int32_t wTL = aWater[o][v], wTR = aWater[o][v + 1], wBL = aWater[o + 1][v], wBR = aWater[o + 1][v + 1];
            // Both triangles share the diagonal from top left to bottom right. Testing against the
            // highest corner errs towards keeping a triangle; with water 0 at its corners none is
            // kept, as no height is below 0.
            const int32_t nLower = std::max({wTL, wBR, wBL}), nUpper = std::max({wTL, wBR, wTR});
            bool bLower = false, bUpper = false;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) {
                    // Terrain vertices are twice as dense, so a quad covers 3 x 3 of them. Those
                    // on the diagonal (i equal to j) count for both triangles.
                    const int32_t h = aGround[2 * o + i][2 * v + j];
                    if (j <= i && h < nLower)
                        bLower = true;
                    if (j >= i && h < nUpper)
                        bUpper = true;
                }
            // Indices are relative to the cell's own slot and run from 0 to 80, so the draw must
            // offset the vertex stream to that slot.
            const uint16_t tl = uint16_t(9 * o + v), tr = uint16_t(tl + 1), bl = uint16_t(tl + 9), br = uint16_t(tl + 10);
            if (bLower)
                out.insert(out.end(), {bl, tl, br});
            if (bUpper)
                out.insert(out.end(), {br, tl, tr});
        }
    const int32_t nCount = int32_t(out.size());
    // The same number of triangles again: the cell keeps its range and rewrites it.
    const bool bInPlace = nCount > 0 && range.m_nCount == nCount && range.m_nOffset >= 0 &&
                          size_t(range.m_nOffset) + size_t(nCount) <= b.m_Indices.size();
    if (!bInPlace) {
        // Freeing before allocating lets the new range reuse the positions of the old one.
        if (range.m_nCount > 0 && range.m_nOffset >= 0)
            b.m_List.Free(range.m_nOffset);
        range.m_nOffset = -1;
        // Allocate fills in just the offset, so the count is set here.
        range.m_nCount = nCount;
    }
    if (out.empty())
        return;
    if (!bInPlace && !b.m_List.Allocate(range, nCount)) {
        const int32_t nOld = b.m_List.GetCapacity();
        // Growth is at least nCount, so the second Allocate finds room at the end even when the
        // free positions elsewhere are scattered.
        b.m_List.Grow(GetWaterIndexGrowth(nCount));
        b.m_List.Allocate(range, nCount);
        const int32_t nCapacity = b.m_List.GetCapacity();
        if (g_pRenderDevice) {
            if (b.m_nIndexBuffer != -1)
                g_pRenderDevice->ReleaseResource(b.m_nIndexBuffer);
            b.m_nIndexBuffer = g_pRenderDevice->CreateIndexBuffer(nCapacity * 2, 0);
            // The new device buffer starts without the other cells' indices, so they are copied
            // from memory. This has to precede the resize below, while the copy still holds nOld
            // entries.
            if (b.m_nIndexBuffer != -1 && nOld > 0)
                g_pRenderDevice->UpdateBuffer(b.m_nIndexBuffer, 0, nOld * 2, 0, b.m_Indices.data());
        }
        // The memory copy stays as long as the allocator's capacity, which keeps each handed-out
        // range inside it.
        b.m_Indices.resize(size_t(nCapacity));
    }
    std::memcpy(b.m_Indices.data() + range.m_nOffset, out.data(), out.size() * 2);
    if (g_pRenderDevice && b.m_nIndexBuffer != -1)
        g_pRenderDevice->UpdateBuffer(b.m_nIndexBuffer, range.m_nOffset * 2, nCount * 2, 0, out.data());
}

}  // namespace GX
