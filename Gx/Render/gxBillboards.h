// Billboards of distant objects: the cell table and its slot allocator in the shared vertex buffer, the quad index pattern, the 24-byte billboard vertex and the effect's defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GX {

// One vertex buffer of slots (a slot is one billboard: four 24-byte vertices) shared by all
// cells, and one index buffer of quads; a cell holds one range of slots.
constexpr int32_t kBillboardSlots = 30720;
constexpr int32_t kBillboardQuads = 8192;
constexpr int32_t kBillboardVertexBytes = 24;
constexpr int32_t kBillboardSlotBytes = 4 * kBillboardVertexBytes;

struct BillboardCell {
    int32_t m_nFirst = 0;   // first slot
    int32_t m_nCount = 0;   // 0: empty
    int32_t m_nNext = -1;   // the next non-empty cell by first slot, -1 the end
};

// The cells and the list of the non-empty ones sorted by first slot. Allocation takes the
// smallest gap that fits (the earliest of equal ones) and never moves ranges.
class BillboardCellTable {
public:
    explicit BillboardCellTable(int32_t nCells = 0) : m_Cells(size_t(nCells > 0 ? nCells : 0)) {}
    // The cell's first slot, or -1 (the cell left empty) when no gap holds nCount slots.
    int32_t Alloc(int32_t nCell, int32_t nCount);
    void Free(int32_t nCell);
    const BillboardCell& Cell(int32_t nCell) const { return m_Cells[size_t(nCell)]; }
    int32_t CellCount() const { return int32_t(m_Cells.size()); }
    int32_t Head() const { return m_nHead; }

private:
    std::vector<BillboardCell> m_Cells;
    int32_t m_nHead = -1;
};

// Quad q uses vertices 4q, 4q+1, 4q+2, 4q+1, 4q+3, 4q+2; pOut holds 6 x nQuads indices.
void FillBillboardQuadIndices(uint16_t* pOut, int32_t nQuads);

// What one billboard's vertices carry, in world units and arc-minutes.
struct BillboardInstance {
    int32_t m_nX = 0, m_nY = 0, m_nZ = 0;  // centre
    bool m_bHasZ = true;                   // false: the visual position has no height
    int32_t m_nHalfSize = 0;
    int32_t m_nAngle = 0;                  // arc-minutes
    int32_t m_nFadeStart = 0, m_nFadeLength = 0;
    int32_t m_nSprite = 0;
    uint8_t m_uRed = 0, m_uGreen = 0, m_uBlue = 0;
};
// Fade start and length of an object's packed fade word.
int32_t BillboardFadeStart(uint16_t uWord);
int32_t BillboardFadeLength(uint16_t uWord);
// The four vertices (96 bytes) of the billboard in the cell whose minimum corner is given; the
// last byte of each vertex is left as it was.
void WriteBillboardVertices(const BillboardInstance& b, int32_t nCellMinX, int32_t nCellMinY, uint8_t* pOut);

namespace Billboards {

// "|BB_ATLAS_WIDTH %d|BB_SPRITE_WIDTH %d|BB_PITCH_STEPS %d|BB_YAW_STEPS %d" from the settings.
void ComposeDefines(char* szOut, size_t uSize);
// The module's cell table (empty until the grid is made).
BillboardCellTable& Cells();
int32_t AllocCellRange(int32_t nCell, int32_t nCount);
void FreeCellRange(int32_t nCell);

}  // namespace Billboards

}  // namespace GX
