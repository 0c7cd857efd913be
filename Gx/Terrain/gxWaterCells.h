// The device data of the water cells: one vertex slot per cell in Z order with packed water heights and depths, and one shared index buffer in which each cell owns the range of its underwater triangles.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/Terrain/gxVideoMemoryList.h"

namespace ORB {
class Terrain;
}

namespace GX {

// A water cell is 4800 x 4800 world units: 9 x 9 vertices 600 units apart (the water grid).
constexpr int32_t kWaterCellVertices = 81;
constexpr int32_t kWaterCellSlotBytes = kWaterCellVertices * 4;
// The index buffer grows by at least this many indices.
constexpr int32_t kWaterIndexGrowth = 10240;
// How far the index list grows when a request of nCount indices finds no free run.
inline int32_t GetWaterIndexGrowth(int32_t nCount)
{
    return nCount > kWaterIndexGrowth ? nCount : kWaterIndexGrowth;
}

// The slot of cell (row, column) among cells grouped in 4 x 4 blocks, each block in Z order.
int32_t GetWaterCellSlot(int32_t nCellsAcross, int32_t nRow, int32_t nColumn);
// The packed vertex value: from the lowest byte, the water height's high byte, the depth's high
// byte, the depth's low byte, the water height's low byte.
uint32_t PackWaterCellValue(uint16_t uWater, uint16_t uDepth);

// Render thread. Records the terrain and its cell counts, creates the vertex buffer of
// ((across + 3) & ~3) x ((down + 3) & ~3) slots, and empties the index buffer, the allocator and
// the memory copy.
void CreateWaterCellBuffers(const ORB::Terrain* pTerrain, int32_t nCellsAcross, int32_t nCellsDown);
// Releases both buffers and the memory copy.
void ReleaseWaterCellBuffers();
// Writes the 81 packed values of one cell into its slot; cells outside the map are ignored.
void FillWaterCell(int32_t nRow, int32_t nColumn);
// Rebuilds the index range of one cell: the triangles of its 8 x 8 quads under which some
// terrain vertex lies below the highest water at the triangle's corners. An empty result frees
// the range (count 0). Cells outside the map are ignored.
void BuildWaterCellIndices(int32_t nColumn, int32_t nRow, VideoMemoryRange& range);

// What the renderer and tests read.
struct WaterCellBuffers {
    const ORB::Terrain* m_pTerrain = nullptr;
    int32_t m_nCellsAcross = 0;
    int32_t m_nCellsDown = 0;
    int32_t m_nVertexBuffer = -1;
    int32_t m_nIndexBuffer = -1;
    std::vector<uint16_t> m_Indices;  // the memory copy of the whole index buffer
    std::vector<uint16_t> m_Scratch;
    VideoMemoryList m_List;
};
WaterCellBuffers& GetWaterCellBuffers();

}  // namespace GX
