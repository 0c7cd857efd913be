// Terrain layer masks and index lists: the blurred per-patch coverage of each terrain type packed as DXT1 blocks into 1024 x 1024 atlases, and the pool of small index buffers holding the tiles each type touches near the camera.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Gx/Shader/gxShaderHooks.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class Terrain;
}

namespace GX {

constexpr int32_t kLayerPatchTiles = 16;    // tiles of a patch side
constexpr int32_t kLayerPatchVertices = 17;
constexpr int32_t kLayerMaskSide = 20;      // texels of a mask slot side
constexpr int32_t kLayerAtlasSide = 1024;
constexpr int32_t kLayerSlotsPerRow = kLayerAtlasSide / kLayerMaskSide;           // 51
constexpr int32_t kLayerSlotsPerAtlas = kLayerSlotsPerRow * kLayerSlotsPerRow;   // 2601
constexpr int32_t kLayerIndexClasses = 7;
constexpr int32_t kLayerIndexCapacity[kLayerIndexClasses] = {153, 245, 368, 522, 721, 952, 1228};
constexpr int32_t kLayerMaxIndices = 1228;
constexpr int32_t kLayerFullPatchIndices = 1536;
// One queued list at most: its {key, slot, count} header and its indices.
constexpr int32_t kLayerQueueEntryBytes = 12 + 2 * kLayerMaxIndices;
constexpr int32_t kLayerQueueBytes = kLayerMaxIndices * 100 + 600;

// One buffer of the index pool.
struct LayerIndexSlot {
    int32_t m_nKey = -1;  // (patch row x across + column) x layers + layer; -1 free
    int32_t m_nCount = 0;
    int32_t m_hBuffer = -1;
};

// ---- Pure helpers (any thread) ----

// The blur kernel of radius r: (2r + 1)² weights adding up to about 32768, row-major.
void BuildLayerBlurKernel(int32_t nRadius, uint16_t* pOut);
// One DXT1 block of a mask: the highest and lowest of the 16 texels (row-major) as the green
// endpoints, the texels as 2-bit indices; 8 bytes out.
void EncodeLayerMaskBlock(const uint8_t* pTexels, uint8_t* pOut);
// The 17 x 17 per-vertex mask of layer nLayer over patch (nCol, nRow) with the row stride,
// from the terrain's drawn type grid blurred by the type's blur radius; false (nothing
// written) when the layer has no mask there: an unnamed type or no tile of it in reach.
bool BuildLayerMask(const ORB::Terrain& terrain, int32_t nCol, int32_t nRow, int32_t nLayer, uint8_t* pOut,
                    int32_t nStride);
// The tiles of a per-vertex mask (stride 17) with any non-zero corner as two triangles each;
// the count, or 0 when the list would hold more than the largest class.
int32_t BuildLayerIndexList(const uint8_t* pMask, uint16_t* pOut);
// "%d" below 1024 bytes, "%0.2f Kb" up to 0xFFFFF, "%0.2f Mb" above.
std::string FormatByteSize(int64_t nBytes);

// ---- Module (render thread unless said otherwise) ----

// Sets up the tables for the terrain's patches and nLayers types, the blur kernels, the index
// pool and the upload queue; registers the device-reset callback that empties the key map.
void CreateLayerMasks(ORB::Terrain* pTerrain, int32_t nLayers);
// Frees atlases, pool buffers, maps and tables; disables the queue.
void ReleaseLayerMasks();
// Drops the patch's index lists and rebuilds its masks (every layer but the base layer).
void RebuildPatchLayers(int32_t nCol, int32_t nRow);
// RebuildPatchLayers over every patch a world box touches.
void RebuildLayersInBox(const TAV::Box& box);
// Frame-building worker: queues the index lists still missing around the camera (metres).
void BuildNearLayerIndices(float fCameraX, float fCameraY);
// Copies the queued lists into their pool buffers; once per frame.
void UploadLayerIndices();
// The pair's pool buffer and index count; false when it has no list.
bool GetLayerIndices(int32_t nCol, int32_t nRow, int32_t nLayer, int32_t* phBuffer, int32_t* pnCount);
bool HasLayerMask(int32_t nCol, int32_t nRow, int32_t nLayer);
// Whether any layer of the type has a mask over the patch (any layer bits).
bool HasAnyLayerMask(int32_t nCol, int32_t nRow);
// The pair's atlas texture (-1 without a slot) and where its 16 x 16 tiles lie in it.
int32_t GetLayerMaskRemap(int32_t nCol, int32_t nRow, int32_t nLayer, TextureRemap* pRemap);
// "%.3f Mb in %i IBs" and per class "  %i:%i/%i/%i" (capacity, near used, used, class size),
// near meaning within gx.BakedBlendEnd + 48 metres of the camera.
std::string FormatLayerIndexStats(float fCameraX, float fCameraY);
// The lock the splat pass holds while masks may be rebuilt.
std::mutex& GetLayerMaskLock();

// What the module holds, for statistics and tests.
struct LayerMaskState {
    int32_t m_nAtlases = 0;
    int64_t m_nAtlasBytes = 0;
    int32_t m_nSlotsUsed = 0;
    int32_t m_nPoolPerClass = 0;
    int64_t m_nPoolBytes = 0;
};
LayerMaskState GetLayerMaskState();
// The atlas slot of a pair; -1 when it has none.
int32_t GetLayerMaskSlot(int32_t nCol, int32_t nRow, int32_t nLayer);
// The atlas handles in creation order.
int32_t GetLayerAtlas(int32_t nIndex);
const LayerIndexSlot& GetLayerIndexSlot(int32_t nSlot);
int32_t GetLayerIndexSlotCount();

}  // namespace GX
