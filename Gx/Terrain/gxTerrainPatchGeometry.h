// Terrain patch geometry: the shared patch grids and strip, the water cell template, the per-patch near buffers streamed around the camera, and the pool of coarse blocks with skirts.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class Terrain;
}

namespace GX {

// One patch's full-detail stream: 17 x 17 packed values (height high byte, normal y, normal x,
// height low byte, from the lowest byte up).
struct NearPatchSlot {
    int32_t m_nKey = -1;  // row x patches across + column; -1 unused
    uint8_t m_bUploaded = 0;
    int32_t m_hBuffer = -1;
};

// Module-wide device geometry, shared by the terrain renderers through a reference count.
// Handles are -1 when absent. Render thread only.
struct PatchGeometry {
    int32_t m_nRefs = 0;
    ORB::Terrain* m_pTerrain = nullptr;
    int32_t m_hGridUV = -1;       // 17 x 17 x (x, y, u, v) floats
    int32_t m_hGrid = -1;         // 17 x 17 x (x, y) floats
    int32_t m_hStrip = -1;        // 574 16-bit indices
    int32_t m_hWaterGrid = -1;    // 16 water cells of 9 x 9 vertices, Z order
    int32_t m_hWaterIndices = -1; // 6144 16-bit indices
    int32_t m_hDeclTextured = -1, m_hDeclPlain = -1, m_hDeclPool = -1, m_hDeclWater = -1;
    int32_t m_nRadius = 0;  // near-patch streaming radius, metres
    int32_t m_nPatchesAcross = 0, m_nPatchesDown = 0;  // of the map (4800-unit slots)
    std::vector<NearPatchSlot> m_Slots;
    std::unordered_map<int32_t, int32_t> m_KeyToSlot;
    std::vector<float> m_ScratchDist2;
    std::vector<int32_t> m_ScratchSlots;
    int32_t m_nStackTop = -1;  // -1: not ranked this frame
    std::vector<int32_t> m_Pool;  // coarse block vertex buffers
    int32_t m_hPoolSkirted = -1, m_hPoolInner = -1;
    int64_t m_nBytes = 0;  // all shared buffers, for the terrain statistics
};

const PatchGeometry& GetPatchGeometry();

constexpr int32_t kPatchStripIndices = 574;
constexpr int32_t kWaterTemplateBytes = 20736;
constexpr int32_t kWaterTemplateIndices = 6144;
constexpr int32_t kNearPatchBytes = 17 * 17 * 4;
constexpr int32_t kLodVertexBytes = 16;
constexpr int32_t kLodBlockBytes = 19 * 19 * kLodVertexBytes;
constexpr int32_t kLodSkirtedIndices = 18 * 18 * 6;
constexpr int32_t kLodInnerIndices = 16 * 16 * 6;

// The first reference creates the shared buffers, declarations and near-patch slots over the
// terrain and registers the device-reset callback; later ones only count.
void CreatePatchGeometry(ORB::Terrain* pTerrain);
// The last reference releases everything and unregisters the callback.
void ReleasePatchGeometry();

// Where each level of coarse blocks starts in the pool: blocks of 16 patches first, then 8, 4
// and 2; within a level row-major over the aligned blocks. Held by the terrain renderer.
struct LodPoolLayout {
    ORB::Terrain* m_pTerrain = nullptr;
    int32_t m_nAcross = 0, m_nDown = 0;  // patches
    int32_t m_anBase[4] = {0, 0, 0, 0};  // for sizes 16, 8, 4, 2
    int32_t m_nCount = 0;
    explicit LodPoolLayout(ORB::Terrain* pTerrain);
    // The pool index of the block of the size holding patch (col, row); -1 for other sizes.
    int32_t Index(int32_t nSize, int32_t nCol, int32_t nRow) const;
    // The level of a block size: 0 for 16, 1 for 8, 2 for 4, 3 for 2; -1 for other sizes.
    static int32_t Level(int32_t nSize);
};

// Creates nCount pool buffers and the two pool index buffers; returns the bytes used.
int64_t CreateLodPool(int32_t nCount);
void ReleaseLodPool();
// Fills pool buffer nPool with the block of size x size patches whose corner is patch (col, row).
void FillLodBlock(ORB::Terrain* pTerrain, int32_t nRow, int32_t nPool, int32_t nCol, int32_t nSize);
// The same through the layout: the block of the size (2, 4, 8, 16) holding patch (col, row).
void FillLodLevelBlock(const LodPoolLayout& layout, int32_t nSize, int32_t nCol, int32_t nRow);
// Refills every block of every level that meets the world box.
void RebuildLodBlocks(const LodPoolLayout& layout, const TAV::Box& box);

// Once per frame: every patch near the camera (metres) gets an uploaded near buffer, reusing the
// farthest slots; what does not fit waits for a later frame.
void StreamNearPatches(float fCameraX, float fCameraY, ORB::Terrain* pTerrain);
// Marks the near patches around a world box for upload and rebuilds the coarse blocks there
// (null layout: no pool).
void InvalidateNearPatches(const LodPoolLayout* pLayout, const TAV::Box& box);
void InvalidateNearPatch(int32_t nCol, int32_t nRow);
// The patch's near buffer; -1 when it has none.
int32_t GetNearPatchBuffer(int32_t nCol, int32_t nRow);

// Binds a pool block as stream 0 with the skirted or the inner index buffer.
void BindLodBlock(int32_t nPool, bool bSkirted);
void UnbindPatchStreams();
int32_t LodPoolSize();
bool IsLodPoolIndex(int32_t nIndex);

// The packed values written for a patch's near buffer and a pool block (tests, read-backs).
void PackNearPatch(const ORB::Terrain& terrain, int32_t nCol, int32_t nRow, uint32_t* pOut);
void PackLodBlock(const ORB::Terrain& terrain, int32_t nRow, int32_t nCol, int32_t nSize, uint8_t* pOut);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nLODSkirts;  // "gx.LODSkirts", 8

}  // namespace GX
