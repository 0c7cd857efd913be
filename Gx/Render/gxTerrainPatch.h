// The terrain patch record: one element of a view's patch list, written by the patch selection and read by the terrain, water and object passes.
#pragma once

#include <climits>
#include <cstdint>

namespace GX {

// Patch record flags.
constexpr uint8_t kPatchSelected = 0x1;  // drawn as a patch of its size
constexpr uint8_t kPatchNear = 0x2;      // near the camera: full-detail geometry
constexpr uint8_t kPatchBand = 0x4;      // an explicit box in the band around the map
constexpr uint8_t kPatchFromTree = 0x8;  // made by the quad tree (alone: a neighbour record)

// A patch is 16 x 16 terrain tiles (4800 world units, 48 m); coarse records stand for size x
// size patches. Band records carry their world box instead of a patch position.
struct TerrainPatch {
    int32_t m_nCol = 0;  // first patch column (0 for band records)
    int32_t m_nRow = 0;  // first patch row (0 for band records)
    float m_fZMin = 0.0f;  // metres
    float m_fZMax = 0.0f;  // metres, with the visibility margin
    float m_fDist2 = 0.0f;  // m² from the camera: x and y for patches, x, y and z for band records
    uint32_t m_uPlaneMask = 0;  // frustum planes still to test; 0 wholly inside
    int32_t m_nSize = 0;  // side in patches: 1, 2, 4, 8 or 16 (0 for band records)
    uint8_t m_uFlags = 0;
    // World box x0, y0, z0, x1, y1, z1 of a band record; otherwise zero with z0 and z1 INT_MAX.
    int32_t m_aBox[6] = {0, 0, INT_MAX, 0, 0, INT_MAX};
};

}  // namespace GX
