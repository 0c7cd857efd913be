// The object occlusion map: a grey-level texture over the whole map that darkens the terrain under and around objects, redrawn in 64 x 64 tiles where objects changed.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

constexpr int32_t kOcclusionTile = 64;

// One object as the occlusion tiles see it: its position and its state's bounds scaled by the
// object's scale, around the position (world units).
struct OcclusionCaster {
    int32_t m_nX = 0, m_nY = 0;
    int32_t m_nX0 = 0, m_nY0 = 0, m_nX1 = 0, m_nY1 = 0;  // bounds relative to the position
};

// Draws the casters into tile (nCol, nRow) of a texture of nSide texels over a map nMapWidth
// units wide: each texel inside a caster's bounds takes max(value, 1 - d), d the distance to
// the caster over half its footprint's diagonal, clamped to 0..1. pTile holds 64 x 64 values.
void DrawOcclusionTile(const std::vector<OcclusionCaster>& casters, int32_t nCol, int32_t nRow, int32_t nSide,
                       int32_t nMapWidth, float* pTile);
// The byte a tile value is stored as (in all four bytes of its texel).
uint8_t OcclusionByte(float fValue);

// Redraws the tiles over the box where objects changed (the whole map after gx.TerrainAORes
// changed, which recreates the texture). Render thread; the current realm's map is read.
void UpdateOcclusionMap(bool bChanged, const TAV::Box& box);
// The texture, -1 before the first update; released with the terrain renderer.
int32_t GetOcclusionMap();
void ReleaseOcclusionMap();

}  // namespace GX
