// The terrain patch quad tree: height bounds over the terrain, the per-view patch selection with its distance-based detail levels, and the water-presence pyramid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Gx/Render/gxTerrainPatch.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class Terrain;
}

namespace GX {

struct TSceneDescr;

// Height bounds of a square of patches, in metres.
struct TerrainBoundsNode {
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    // Leaves: always 1. Inner nodes: emitted as one coarse patch by the last selection.
    uint8_t m_bDrawnCoarse = 0;
};

// A complete quad tree stored breadth-first (children of node i are 4i + 1 ... 4i + 4: (x, y),
// (x + half, y), (x, y + half), (x + half, y + half)) whose leaves are the patches of a square
// of side - 1 tiles, side the terrain's larger vertex side rounded up to 2^n + 1. Render thread:
// selections share the tree's state, so calls must not overlap.
class TerrainQuadTree {
public:
    // Builds the bounds and the water-presence pyramid over the whole map. Terrain sides that are
    // not 16n + 1 keep to the patches that fit (the leaf scan clamps to the grid) and log once.
    explicit TerrainQuadTree(ORB::Terrain* pTerrain);
    ~TerrainQuadTree();
    TerrainQuadTree(const TerrainQuadTree&) = delete;
    TerrainQuadTree& operator=(const TerrainQuadTree&) = delete;

    // Fills the scene's patch list of the parity: the visible patches at their detail, their
    // neighbour records, the band boxes around the map; redundant records removed; sorted
    // nearest first while "gx.SortVis" or "gx.Occlusion" is set.
    void SelectPatches(TSceneDescr& scene, int32_t nParity);
    // Widens the bounds of the leaves a changed world box touches and refreshes their ancestors;
    // bounds never shrink.
    void UpdateHeights(const TAV::Box& box);

    // Water-presence pyramid: level 0 has one byte per 1200-unit cell, bit 0 water (some vertex
    // of the neighbourhood below the water surface), bit 1 dry; level k the OR of 2 x 2 cells of
    // level k - 1. Rebuilds the cells over a world box and the levels above them.
    void BuildWaterPyramid(const TAV::Box& box);
    // Bit 0 of the cell holding the point on level min(levels - 1, 3); always true while
    // "gx.CullReflection" is 0.
    bool HasWaterAt(int32_t x, int32_t y) const;
    // The water (or dry) bit of the aligned block of 2^k x 2^k map slots holding slot (column,
    // row); k below 5.
    bool HasWaterInSlotBlock(int32_t nRow, int32_t nCol, int32_t k, bool bDry) const;

    int32_t GetSide() const { return m_nSide; }
    int32_t GetDepth() const { return m_nDepth; }
    int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
    int32_t GetPatchesPerSide() const { return m_nPatchesPerSide; }
    int32_t GetPatchesAcross() const { return m_nPatchesAcross; }
    int32_t GetPatchesDown() const { return m_nPatchesDown; }
    const TerrainBoundsNode& GetNode(int32_t i) const { return m_Nodes[size_t(i)]; }
    int32_t GetPyramidWidth() const { return m_nPyrWidth; }
    int32_t GetPyramidHeight() const { return m_nPyrHeight; }
    int32_t GetPyramidLevels() const { return m_nPyrLevels; }
    // A pyramid cell's byte; 0 outside the level.
    uint8_t GetPyramidCell(int32_t nLevel, int32_t nCol, int32_t nRow) const;
    // Drops records that overlap a larger record, by a pairwise test of every record: the
    // reference form of the selection's redundancy pass, which uses the patch index grid.
    static void RemoveRedundantPairwise(std::vector<TerrainPatch>& list);
    // Selections use the pairwise form (tests compare the two forms).
    bool m_bPairwiseRedundancy = false;

private:
    struct Selection;

    void FillBounds(int32_t nNode, int32_t nDepth, int32_t vx, int32_t vy, int32_t nSpan);
    void SetLeafBounds(TerrainBoundsNode& node, int32_t vx, int32_t vy) const;
    void UpdateNode(int32_t nNode, int32_t vx, int32_t vy, int32_t nSpan, const int32_t (&vbox)[4]);
    void SelectNode(Selection& sel, int32_t nNode, float (&box)[6], uint32_t uMask, int32_t vx, int32_t vy, int32_t nSpan,
                    bool bForced);
    void EmitPatch(Selection& sel, int32_t nCol, int32_t nRow, int32_t nSize, uint32_t uMask, float fZMin, float fZMax);
    void RemoveRedundant(std::vector<TerrainPatch>& list);
    int32_t WaterAt(int32_t x, int32_t y) const;

    TSceneDescr* m_pScene = nullptr;
    ORB::Terrain* m_pTerrain = nullptr;
    std::vector<TerrainBoundsNode> m_Nodes;
    int32_t m_nDepth = 0;
    int32_t m_nPatchesPerSide = 0;
    int32_t m_nPatchesAcross = 0;
    int32_t m_nPatchesDown = 0;
    std::vector<int32_t> m_PatchIndex;  // per tree patch: -1 none, m_nPatchesPerSide² covered, else a record
    int32_t m_nCameraX = 0, m_nCameraY = 0;  // metres, truncated
    int32_t m_nNear2 = 0;
    int32_t m_nSide = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;  // terrain vertices

    int32_t m_nPyrWidth = 0, m_nPyrHeight = 0;
    int32_t m_nPyrSlotLevel = 2;
    int32_t m_nPyrLevels = 0;
    std::vector<uint8_t> m_Pyramid[7];
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nMinTerrainLOD;  // "gx.MinTerrainLOD", 1
extern ORB::LuaInt g_nMaxTerrainLOD;  // "gx.MaxTerrainLOD", 16
extern ORB::LuaInt g_nCullReflection;  // "gx.CullReflection", 1
extern ORB::LuaInt g_nOcclusion;  // "gx.Occlusion", 0
extern ORB::LuaInt g_nSortVis;  // "gx.SortVis", 1
extern ORB::LuaInt g_nRenderBandOutsideMap;  // "gx.RenderBandOutsideMap", 4800 (metres)
extern ORB::LuaInt g_nTPatchX;  // "gx.TPatchX", 0
extern ORB::LuaInt g_nTPatchY;  // "gx.TPatchY", 0

}  // namespace GX
