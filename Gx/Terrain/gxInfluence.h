// The influence grid the scripts show over the terrain: the hand-over of a request, its 8-bit device texture with the colour ramp and options, and the line mesh of the grid.
#pragma once
#include <cstdint>

namespace ORB {
class BaseGrid;
}

namespace GX {

class TerrainRenderer;

// The influence texture's side when the variable has none set: "gx.TerrainInfluenceTextureSize".
// Ramp names keep at most this many characters.
constexpr int32_t kInfluenceRampNameMax = 63;

// Script thread. Maps a square grid to bytes (float grids: o = (100 v - min) / (max - min),
// 255 at o >= 1, trunc(o x 255 + 0.5) above 0, else 0; other grids: 0 at or below min,
// (l - min) x 255 / (max - min) below max, else 255) and hands them over with the ramp texture's
// name and the options as one record, replacing a request not yet consumed. A null grid drops
// the pending one. Returns null when stored, else why not ("min == max", "size": a side other
// than "gx.TerrainInfluenceTextureSize"); nothing is stored then.
const char* SetInfluenceRequest(const ORB::BaseGrid* pGrid, const char* szRamp, int32_t nMin, int32_t nMax, bool bFlag1,
                                bool bFlag2, bool bFlag3, int32_t nValue);

// Render thread, once a frame: consumes the pending request. Creates the texture (side x side,
// one level, "R8", flags 2048) when missing and uploads the bytes when their checksum differs
// from the last upload's (integer grids: XXH32 of the grid's raw data, seed 0x12345678); looks
// the ramp texture up and keeps it with the first flag.
void UpdateInfluenceTexture();

// The texture (-1 none), the ramp's device texture (-1 none), the applied first flag, the other
// two flags and the value of the last consumed request.
void GetInfluenceTexture(int32_t* pTexture, int32_t* pRamp, bool* pFlag1, bool* pFlag2, bool* pFlag3, int32_t* pValue);

// Releases the texture and forgets the checksum (the terrain renderer's destruction).
void ReleaseInfluenceTexture();

// What the last consumed request carried and whether it was uploaded, for the overlay and tests.
struct InfluenceState {
    int32_t m_nTexture = -1;
    uint32_t m_uChecksum = 0;
    bool m_bHasChecksum = false;
    int32_t m_nRamp = -1;  // TextureId
    bool m_abFlags[3] = {};
    int32_t m_nValue = 0;
    int32_t m_nUploads = 0;
    char m_szRamp[kInfluenceRampNameMax + 1] = {};
};
const InfluenceState& GetInfluenceState();

}  // namespace GX
