// The grass renderer's choices: which cells a view draws and in what order, each group's copy and effect, the fade and the bending band.
#pragma once

#include "Gx/Grass/gxGrassStorage.h"
#include "Gx/Render/gxTerrainPatch.h"

#include <vector>

namespace GX::Grass {

constexpr int32_t kSortedPass = 6;
constexpr float kCellDiagonal = 67.88224f;  // metres, 48 × √2

// The fade parameters for squared distances s: (max² − s) / (max² − min²) as (a, b, 0, 0) with
// a × s + b. When both ranges are equal the grass is drawn whole up to the cut.
void FadeParams(float fRangeMax, float fRangeMin, float out[4]);

// t in 0..1 of the direction from the cell centre to the camera (metres); a camera nearer than a
// cell diagonal takes the negated view direction instead.
float ViewT(float fDx, float fDy, float fViewX, float fViewY);
// The copy a group of nCopies draws for t: trunc(copies × t + 0.5) mod copies.
uint32_t CopyIndex(float t, uint32_t uCopies);

// Alpha-blended groups draw in the sorted pass only, all others everywhere else.
inline bool DrawsInPass(bool bAlphaBlended, int32_t nPass) { return bAlphaBlended == (nPass == kSortedPass); }

// What the bending tracker hands the grass pass (metres).
struct BendingState {
    float m_afBegin[3] = {0.0f, 0.0f, 0.0f};
    float m_fLength = 0.0f;
    float m_afDir[3] = {1.0f, 0.0f, 0.0f};
    float m_fWidth = 0.0f;
};
// Whether the cell's square, grown by the mesh radius, lies in the band of the bending state.
bool InBendingBand(int32_t nColumn, int32_t nRow, float fRadius, const BendingState& bending);

enum class GrassEffect { Plain, Bending, Far };
GrassEffect ChooseEffect(float fRangeMin, float fCellDistance, const BendingState& bending, bool bInBand);

// The cells one view draws in a pass: every cell with groups covered by a selected patch record
// nearer than fRangeMax, each with its distance from the camera (metres), which picks the far
// effect. In the sorted pass the list runs from the farthest to the nearest.
void CollectCells(Grid& grid, const std::vector<TerrainPatch>& patches, const float afCamera[3], float fRangeMax,
    int32_t nPass, std::vector<Cell*>& out);

}  // namespace GX::Grass
