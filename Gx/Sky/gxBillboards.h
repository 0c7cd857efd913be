// Billboards of distant objects: the cell table and its slot allocator in the shared vertex buffer, the quad index pattern, the 24-byte billboard vertex, the effect's defines, and the module that builds, updates and draws the cells.
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ORB {
class IMap;
struct GameObject;
}  // namespace ORB
namespace TAV {
class IIni;
struct Box;
}  // namespace TAV

namespace GX {

class Shader;
struct TSceneDescr;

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
// smallest gap that fits (the earliest of equal ones) and never moves ranges. Beside the list the
// table keeps each range's predecessor and an index of the free gaps by size, so that neither
// allocating nor freeing walks the list.
class BillboardCellTable {
public:
    explicit BillboardCellTable(int32_t nCells = 0);
    // The cell's first slot, or -1 (the cell left empty) when no gap holds nCount slots. A cell
    // that holds a range gives it up first.
    int32_t Alloc(int32_t nCell, int32_t nCount);
    void Free(int32_t nCell);
    const BillboardCell& Cell(int32_t nCell) const { return m_Cells[size_t(nCell)]; }
    int32_t CellCount() const { return int32_t(m_Cells.size()); }
    int32_t Head() const { return m_nHead; }

private:
    // The gap after a range, kept by the range's cell; the gap before the first range is kept
    // by the owner index CellCount(). Gaps of 0 slots are not indexed.
    struct Gap {
        int32_t m_nPrevRange = -1;  // the cell of the range before this cell's, -1 none
        int32_t m_nSize = 0;
        int32_t m_nBucketPrev = -1, m_nBucketNext = -1;  // owners of other gaps of the same size
    };
    int32_t FrontOwner() const { return int32_t(m_Cells.size()); }
    int32_t GapStart(int32_t nOwner) const;
    void AddGap(int32_t nOwner, int32_t nSize);
    void RemoveGap(int32_t nOwner);
    // The owner of the smallest gap of at least nCount slots (the earliest of equal ones); -1 none.
    int32_t FindGap(int32_t nCount) const;

    std::vector<BillboardCell> m_Cells;
    int32_t m_nHead = -1;
    std::vector<Gap> m_Gaps;            // one per cell, then the front gap
    std::vector<int32_t> m_BucketHead;  // by gap size: an owner of a gap of that size, -1 none
    std::vector<uint64_t> m_SizeBits;   // bit s: a gap of s slots exists
    std::vector<uint64_t> m_WordBits;   // bit w: word w of m_SizeBits is not 0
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
// What a billboard object's vertices carry at time nTime (its entity has a billboard value).
BillboardInstance MakeBillboardInstance(ORB::GameObject& obj, int32_t nTime);
// Whether an object of the map query is drawn as a billboard: an entity with a billboard value,
// a fade word with a start not below 0, and an opacity above 0 on the object's clock.
bool IsBillboardShown(ORB::GameObject& obj);

// The cell grid of a terrain of nVertsX x nVertsY vertices and nMapWidth world units across,
// with nPatchesPerCell terrain patches (16 tiles) to a cell side.
struct BillboardGrid {
    int32_t m_nCellsX = 0, m_nCellsY = 0;
    int32_t m_nCellSize = 0;    // world units, for the cell boxes
    float m_fCellSize = 0.0f;   // the same unrounded, for the drawing offset
};
BillboardGrid ComputeBillboardGrid(int32_t nVertsX, int32_t nVertsY, int32_t nMapWidth, int32_t nPatchesPerCell);

namespace Billboards {

// "|BB_ATLAS_WIDTH %d|BB_SPRITE_WIDTH %d|BB_PITCH_STEPS %d|BB_YAW_STEPS %d" from the settings.
void ComposeDefines(char* szOut, size_t uSize);
// The module's cell table (empty until the grid is made).
BillboardCellTable& Cells();
int32_t AllocCellRange(int32_t nCell, int32_t nCount);
void FreeCellRange(int32_t nCell);

// Sets the billboard value of the entity of every class with cfHasBillboard whose name is a key
// of the INI's "BillboardMap" section; classes come from the class manager.
void AssignBillboardIndices(TAV::IIni& ini);
// Over "Textures/Billboards/billboards.ini"; false (to be tried again) when the file cannot be
// read or there are no classes to visit yet.
bool AssignBillboardIndices();
// At boot and at each change of the terrain scene: assigns the indices once, registers the
// textures and, when the engine has a terrain scene, makes the buffers and an empty grid.
void Init();
// Makes the grid and the buffers for a terrain of the given size (Init's second half).
void InitGrid(int32_t nVertsX, int32_t nVertsY, int32_t nMapWidth);
// Releases the buffers, the grid and the effect instances; the textures stay registered.
void Release();
const BillboardGrid& Grid();
// Handles of the vertex buffer, index buffer and declaration (-1 none).
int32_t VertexBuffer();
int32_t IndexBuffer();
int32_t VertexDeclaration();
// Refills cell (x, y) of cells nSize units across from the map: see the slot allocator; a cell
// of more than kBillboardQuads objects keeps what it had.
void RebuildCell(int32_t nSize, ORB::IMap& map, int32_t x, int32_t y);
// Rebuilds the cells under the box (max exclusive), clipped to the grid.
void RebuildBox(ORB::IMap& map, const TAV::Box& box);
// Per frame: takes the map's billboard dirty box and rebuilds the cells under it.
void Update();
// The terrain's occlusion update is told of each frame's dirty box (whether there was one).
using TerrainOcclusionHook = void (*)(bool bTaken, const TAV::Box& box);
void SetTerrainOcclusionHook(TerrainOcclusionHook pfnHook);
// Draws the cells under the scene's visible patches: the main scene into the G-buffer, shadow
// scenes into their shadow map; other scenes draw nothing. nView picks the distance modifier.
void Render(TSceneDescr& scene, int32_t nView);
// One draw per non-empty cell under the visible patches of the render parity, each cell once.
void DrawCells(TSceneDescr& scene, Shader* pShader);
// Whether a cell under a visible patch of the scene holds a billboard.
bool HasBillboardsInPatches(const TSceneDescr& scene);

}  // namespace Billboards

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nRenderBillboards;  // "gx.RenderBillboards", 1

}  // namespace GX
