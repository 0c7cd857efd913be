// Terrain baking: the layered terrain rendered in 256 x 256 tiles into one 2048 x 2048 DXT1 texture with CPU-built mips, kept up to date where the terrain changes and saved as "baked.dds".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class Terrain;
}

namespace GX {

class TerrainRenderer;

// Raised by the map editor while a brush stroke lasts (any thread): bakes then use the fast fit
// and remember their areas, which are baked again properly once the stroke is committed.
void SetTerrainEditorStroke(bool bOn);
bool IsTerrainEditorStroke();
// The map editor's end of a stroke, after it lowered the flag (any thread): the terrain scene's
// next update has the terrain renderer commit the area it baked quickly (CommitStrokeRegion).
void CommitTerrainEditorStroke();
// Takes that request once (the terrain scene's update, render thread).
bool TakeTerrainEditorStrokeCommit();

constexpr int32_t kBakedSide = 2048;
constexpr int32_t kBakeTile = 256;
// Levels down to 4 x 4.
constexpr int32_t kBakedLevels = 10;

// The 2 x 2 box filter of one coarser level over the texels [i0, i1) x [j0, j1) of level l
// (sides w x h), from level l - 1 (sides 2w x 2h); bits 24-31 are 0.
void BuildBakedLevel(const uint32_t* pFiner, int32_t nFinerWidth, uint32_t* pCoarser, int32_t nWidth, int32_t i0,
                     int32_t i1, int32_t j0, int32_t j1);
// The header of "baked.dds" (128 bytes) for a 2048 x 2048 DXT1 texture of kBakedLevels levels.
void WriteBakedDdsHeader(uint8_t* pOut);
// Bytes of "baked.dds".
int64_t BakedDdsSize();

// The baking state of one terrain renderer (render thread).
class TerrainBaker {
public:
    TerrainBaker(ORB::Terrain* pTerrain, TerrainRenderer* pRenderer);
    ~TerrainBaker();
    TerrainBaker(const TerrainBaker&) = delete;
    TerrainBaker& operator=(const TerrainBaker&) = delete;

    void Prepare();
    void Release();
    void ReloadDiffuseTable();
    // Bakes a world box; the whole map, passed in as such, posts "OnBakedTerrainReady".
    void BakeArea(const TAV::Box& box);
    // Writes "baked.dds" when a save was asked for; a failed open keeps the request.
    void SaveBakedTexture();
    // Marks the area baked quickly during the stroke, grown by one unit in x and y, as
    // type-changed, so that the next update bakes it properly; the area is then empty.
    void CommitStrokeRegion();
    bool IsBakeTargetLost();
    // -1 until a bake has filled it.
    int32_t GetBakedTexture() const { return m_bBaked ? m_hBaked : -1; }
    const TAV::Box& GetPendingBox() const { return m_Pending; }
    // The level buffer of level l (rows of 2048 >> l pixels), for tests.
    const std::vector<uint32_t>& GetLevel(int32_t l) const { return m_Levels[size_t(l)]; }
    // The folder "baked.dds" goes to; the current realm's map folder unless set.
    void SetSaveFolder(const std::string& sFolder) { m_sSaveFolder = sFolder; }
    int32_t GetReadyEvents() const { return m_nReadyEvents; }

private:
    void RenderTile(const TAV::Box& tile);
    void DrawPatch(int32_t nCol, int32_t nRow, const float* afRect);
    void CompressLevels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool bFast);
    std::string SaveFolder() const;
    // Without one there is nothing to bake (a game without terrain types).
    bool HasNamedType() const;

    ORB::Terrain* m_pTerrain = nullptr;
    TerrainRenderer* m_pRenderer = nullptr;
    int32_t m_hTarget = -1, m_hDepth = -1, m_hBaked = -1;
    std::vector<std::vector<uint32_t>> m_Levels;
    std::vector<int32_t> m_Diffuse;  // texture ids per type position
    TAV::Box m_Pending;
    std::string m_sSaveFolder;
    int32_t m_nReadyEvents = 0;
    bool m_bBaked = false;
};

}  // namespace GX
