// Terrain patch geometry: the shared patch grids and strip, the water cell template, the per-patch near buffers streamed around the camera, and the pool of coarse blocks with skirts.
#include "Gx/Terrain/gxTerrainPatchGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Terrain/Terrain.h"

namespace GX {

// Builds and owns the vertex and index buffers that terrain patches are drawn from, all held in
// one reference-counted g_Geometry. CreatePatchGeometry makes the shared grids and an empty
// dynamic buffer slot per map patch; StreamNearPatches then assigns slots to patches around the
// camera and fills them. Coarse blocks live in a separate pool made by CreateLodPool, whose
// indices come from LodPoolLayout, so the pool should be sized from the layout's count. When
// heights change, InvalidateNearPatches marks near slots for a later refill and rewrites the
// coarse blocks at once.
ORB::LuaInt g_nLODSkirts("gx.LODSkirts", nullptr, 8, false);

static ORB::LuaFloat g_fMaxNearestLODDistance("gx.MaxNearestLODDistance", nullptr, 250.0f, false);
static ORB::LuaInt g_nTerrainMaxLODDistanceMultiplier("gx.TerrainMaxLODDistanceMultiplier", nullptr, 1, false);

namespace {

constexpr int32_t kTile = ORB::Terrain::HTILE_SIZE;
// World units of a patch side; positions in the buffers are in metres, where the same side is 48.
constexpr int32_t kGeometryPatchUnits = 4800;
// Stands in for the distance of an unused slot; being larger than real squared distances, it sorts
// such slots to the end that is taken first.
constexpr float kUnusedDist2 = 1e10f;

PatchGeometry g_Geometry;

// Rounds up for a positive b: 4801 / 4800 gives 2. For a <= 0 plain division already rounds
// towards zero, which is up.
int32_t CeilDiv(int32_t a, int32_t b) { return a <= 0 ? a / b : (a + b - 1) / b; }

void Release(int32_t& h)
{
    if (h != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(h);
    h = -1;
}

// Creates a buffer and copies the bytes in; adds its size to the module's count.
int32_t MakeBuffer(bool bIndex, const void* pData, int32_t nBytes)
{
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t h = bIndex ? dev.CreateIndexBuffer(nBytes, 0) : dev.CreateVertexBuffer(nBytes, 0);
    // A failed creation returns before the size is counted.
    if (h == -1)
        return -1;
    if (pData)
        dev.UpdateBuffer(h, 0, nBytes, kLockWrite, pData);
    g_Geometry.m_nBytes += nBytes;
    return h;
}

int32_t HeightAt(const ORB::Terrain& t, int32_t x, int32_t y)
{
    // Coordinates past the map repeat the edge sample, so callers may ask for neighbours such as x
    // - 1 without checking.
    x = std::clamp(x, 0, t.GetHMapWidth() - 1);
    y = std::clamp(y, 0, t.GetHMapHeight() - 1);
    return t.m_pHeightMap[size_t(y) * size_t(t.GetHMapWidth()) + size_t(x)];
}

// Maps -1..1 to a byte, dropping the fraction: -1 gives 0, 0 gives 127 and 1 gives 255.
uint32_t NormalByte(float c) { return uint32_t(int32_t((c + 1.0f) * 127.5f)) & 0xFF; }

// Writes two triangles per quad for a square of quads starting at row and column nFirst of a grid
// with nStride vertices per row. nBase shifts the result to a later grid in the same buffer:
// stride 9 and base 81 start with 81, 82, 90, 90, 82, 91.
void QuadIndices(std::vector<uint16_t>& out, int32_t nFirst, int32_t nStride, int32_t nQuads, int32_t nBase)
{
    for (int32_t r = nFirst; r < nFirst + nQuads; ++r)
        for (int32_t c = nFirst; c < nFirst + nQuads; ++c) {
            const uint16_t tl = uint16_t(nBase + r * nStride + c), tr = uint16_t(tl + 1);
            const uint16_t bl = uint16_t(tl + nStride), br = uint16_t(bl + 1);
            out.insert(out.end(), {tl, tr, bl, bl, tr, br});
        }
}

void GeometryOnDeviceReset()
{
    // The slots keep their buffers and old keys, but without map entries StreamNearPatches treats
    // them as unused and fills them again.
    g_Geometry.m_KeyToSlot.clear();
}

void FillNearSlot(NearPatchSlot& slot, const ORB::Terrain& terrain, int32_t nCol, int32_t nRow)
{
    void* p = nullptr;
    // A failed lock leaves m_bUploaded at 0, so the next StreamNearPatches call that reaches the
    // patch tries again.
    if (g_pRenderDevice->LockBuffer(slot.m_hBuffer, 0, 0, kLockWrite | kLockDiscard, &p) != 0 || !p)
        return;
    uint32_t aValues[17 * 17];
    PackNearPatch(terrain, nCol, nRow, aValues);
    std::memcpy(p, aValues, sizeof(aValues));
    g_pRenderDevice->UnlockBuffer(slot.m_hBuffer);
    slot.m_bUploaded = 1;
}

}  // namespace

const PatchGeometry& GetPatchGeometry()
{
    return g_Geometry;
}

void CreatePatchGeometry(ORB::Terrain* pTerrain)
{
    PatchGeometry& g = g_Geometry;
    // Only the first call builds anything; later ones just add a reference and their pTerrain is
    // ignored. Each call needs its own ReleasePatchGeometry.
    if (g.m_nRefs++ > 0 || !g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    g.m_pTerrain = pTerrain;

    float aGridUV[17 * 17 * 4], aGrid[17 * 17 * 2];
    for (int32_t r = 0; r <= 16; ++r)
        for (int32_t c = 0; c <= 16; ++c) {
            // Vertices lie 3 m apart, so the grid spans 0 to 48 m while the texture coordinates
            // span 0 to 1: column 4 is at 12 m and 0.25.
            const int32_t i = r * 17 + c;
            aGridUV[4 * i] = aGrid[2 * i] = float(c * 3);
            aGridUV[4 * i + 1] = aGrid[2 * i + 1] = float(r * 3);
            aGridUV[4 * i + 2] = float(c) / 16.0f;
            aGridUV[4 * i + 3] = float(r) / 16.0f;
        }
    g.m_hGridUV = MakeBuffer(false, aGridUV, int32_t(sizeof(aGridUV)));
    g.m_hGrid = MakeBuffer(false, aGrid, int32_t(sizeof(aGrid)));

    // The water template: 16 cells in Z order, 9 x 9 vertices 6 m apart in each.
    std::vector<float> water;
    water.reserve(16 * 81 * 4);
    for (int32_t k = 0; k < 16; ++k) {
        // Bits 0 and 2 of k form the column, bits 1 and 3 the row: k = 6 gives cx = 2 and cy = 1,
        // so that cell starts at (96, 48) m.
        const int32_t cx = (k & 1) | ((k >> 2) & 1) << 1, cy = ((k >> 1) & 1) | ((k >> 3) & 1) << 1;
        for (int32_t j = 0; j < 9; ++j)
            for (int32_t i = 0; i < 9; ++i)
                water.insert(water.end(), {float(cx * 48 + i * 6), float(cy * 48 + j * 6), 0.0f, 0.0f});
    }
    g.m_hWaterGrid = MakeBuffer(false, water.data(), int32_t(water.size() * sizeof(float)));

    // The strip: rows of (below, above) pairs joined by repeating the ends.
    std::vector<uint16_t> strip;
    strip.reserve(kPatchStripIndices);
    // Row 0 ends with 33, 16; then 16 and 34 are repeated before row 1 starts with 34, 17. The
    // triangles across the join have no area, and adding two indices keeps the winding of the next
    // row. In total 16 * 34 + 15 * 2 = 574 indices.
    for (int32_t r = 0; r < 16; ++r) {
        if (r > 0)
            strip.push_back(uint16_t((r + 1) * 17));
        for (int32_t c = 0; c <= 16; ++c)
            strip.insert(strip.end(), {uint16_t((r + 1) * 17 + c), uint16_t(r * 17 + c)});
        if (r < 15)
            strip.push_back(strip.back());
    }
    g.m_hStrip = MakeBuffer(true, strip.data(), int32_t(strip.size() * sizeof(uint16_t)));

    // The textured and plain layouts read the shared grid from stream 0 and the packed word of
    // PackNearPatch from stream 1, so one grid serves many patches. Pool vertices carry their own
    // position, with the normal at byte 12 of the same stream.
    const VertexElement textured[3] = {{kUsagePosition, 0, kElemFloat2, 0, 0},
                                       {kUsageColor0, 1, kElemUByte4N, 0, 0},
                                       {kUsageTexCoord0, 0, kElemFloat2, 8, 0}};
    const VertexElement plain[2] = {{kUsagePosition, 0, kElemFloat2, 0, 0}, {kUsageColor0, 1, kElemUByte4N, 0, 0}};
    const VertexElement pool[2] = {{kUsagePosition, 0, kElemFloat3, 0, 0}, {kUsageColor0, 0, kElemUByte4N, 12, 0}};
    g.m_hDeclTextured = dev.CreateVertexDeclaration(3, textured);
    g.m_hDeclPlain = dev.CreateVertexDeclaration(2, plain);
    g.m_hDeclPool = dev.CreateVertexDeclaration(2, pool);
    g.m_hDeclWater = dev.CreateVertexDeclaration(3, textured);

    // Computed once here, so later changes to these settings have no effect on the radius until
    // the geometry is created anew. The 48 adds one patch side.
    g.m_nRadius = int32_t(float(g_nTerrainMaxLODDistanceMultiplier.m_nValue) * g_fMaxNearestLODDistance.m_fValue +
                          g_fLODToleranceTerrain.m_fValue + 48.0f);
    g.m_nPatchesAcross = pTerrain ? pTerrain->GetMapWidth() / kGeometryPatchUnits : 0;
    g.m_nPatchesDown = pTerrain ? pTerrain->GetMapHeight() / kGeometryPatchUnits : 0;
    const size_t nSlots = size_t(g.m_nPatchesAcross) * size_t(g.m_nPatchesDown);
    g.m_Slots.assign(nSlots, NearPatchSlot{});
    for (NearPatchSlot& slot : g.m_Slots) {
        slot.m_hBuffer = dev.CreateVertexBuffer(kNearPatchBytes, kBufferDynamic);
        g.m_nBytes += kNearPatchBytes;
    }
    g.m_ScratchDist2.assign(nSlots, 0.0f);
    g.m_ScratchSlots.assign(nSlots, 0);
    g.m_nStackTop = -1;
    g.m_KeyToSlot.clear();
    dev.AddResetCallback(&GeometryOnDeviceReset);

    std::vector<uint16_t> waterIndices;
    waterIndices.reserve(kWaterTemplateIndices);
    // Each cell has its own 81 vertices, so the last index is 16 * 81 - 1 = 1295, well within 16
    // bits.
    for (int32_t k = 0; k < 16; ++k)
        QuadIndices(waterIndices, 0, 9, 8, 81 * k);
    g.m_hWaterIndices = MakeBuffer(true, waterIndices.data(), int32_t(waterIndices.size() * sizeof(uint16_t)));
}

void ReleasePatchGeometry()
{
    PatchGeometry& g = g_Geometry;
    // Only the last reference frees the buffers; a surplus call does nothing.
    if (g.m_nRefs <= 0 || --g.m_nRefs > 0)
        return;
    // Has to run before m_nBytes is zeroed below, because it subtracts the pool's size from that
    // count.
    ReleaseLodPool();
    for (int32_t* ph : {&g.m_hGridUV, &g.m_hGrid, &g.m_hStrip, &g.m_hWaterGrid, &g.m_hWaterIndices, &g.m_hDeclTextured,
                        &g.m_hDeclPlain, &g.m_hDeclPool, &g.m_hDeclWater})
        Release(*ph);
    for (NearPatchSlot& slot : g.m_Slots)
        Release(slot.m_hBuffer);
    g.m_Slots.clear();
    g.m_KeyToSlot.clear();
    g.m_ScratchDist2.clear();
    g.m_ScratchSlots.clear();
    g.m_nBytes = 0;
    g.m_pTerrain = nullptr;
    if (g_pRenderDevice)
        g_pRenderDevice->RemoveResetCallback(&GeometryOnDeviceReset);
}

// ---- Coarse blocks ----

LodPoolLayout::LodPoolLayout(ORB::Terrain* pTerrain) : m_pTerrain(pTerrain)
{
    m_nAcross = pTerrain ? pTerrain->GetHMapWidth() / 16 : 0;
    m_nDown = pTerrain ? pTerrain->GetHMapHeight() / 16 : 0;
    int32_t nIndex = 0;
    // Blocks of 16, 8, 4 and 2 patches a side are numbered one size after another. A map of 32 x
    // 32 patches has 4, 16, 64 and 256 of them, so the bases are 0, 4, 20 and 84 and the count is
    // 340. Patches beyond the last whole block of a size have no block there.
    for (int32_t l = 0; l < 4; ++l) {
        const int32_t s = 16 >> l;
        m_anBase[l] = nIndex;
        nIndex += (m_nDown / s) * (m_nAcross / s);
    }
    m_nCount = nIndex;
}

int32_t LodPoolLayout::Level(int32_t nSize)
{
    switch (nSize) {
    case 16: return 0;
    case 8: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return -1;
    }
}

// Takes the coordinates of a patch inside the block, not just its corner. On a 32 x 32 map, size 4
// at column 9, row 5 is block column 2, row 1: 20 + 1 * 8 + 2 = 30. Unknown sizes and blocks past
// the map give -1.
int32_t LodPoolLayout::Index(int32_t nSize, int32_t nCol, int32_t nRow) const
{
    const int32_t l = Level(nSize);
    if (l < 0)
        return -1;
    const int32_t j = nCol / nSize, i = nRow / nSize;
    if (j < 0 || i < 0 || j >= m_nAcross / nSize || i >= m_nDown / nSize)
        return -1;
    return m_anBase[l] + i * (m_nAcross / nSize) + j;
}

int64_t CreateLodPool(int32_t nCount)
{
    PatchGeometry& g = g_Geometry;
    if (!g_pRenderDevice)
        return 0;
    // Calling this again replaces the pool instead of growing it.
    ReleaseLodPool();
    int64_t nBytes = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        // A failed buffer is stored as -1 rather than left out, so pool indices keep matching the
        // layout; FillLodBlock skips it.
        g.m_Pool.push_back(g_pRenderDevice->CreateVertexBuffer(kLodBlockBytes, 0));
        nBytes += kLodBlockBytes;
    }
    std::vector<uint16_t> skirted, inner;
    QuadIndices(skirted, 0, 19, 18, 0);
    // Both lists index the same 19 x 19 vertices. This one starts at row and column 1 and covers
    // 16 quads a side, leaving out the outer skirt ring.
    QuadIndices(inner, 1, 19, 16, 0);
    const int32_t nIndexBytes = kLodSkirtedIndices * 2;  // both buffers take the larger size
    g.m_hPoolSkirted = g_pRenderDevice->CreateIndexBuffer(nIndexBytes, 0);
    g.m_hPoolInner = g_pRenderDevice->CreateIndexBuffer(nIndexBytes, 0);
    if (g.m_hPoolSkirted != -1)
        g_pRenderDevice->UpdateBuffer(g.m_hPoolSkirted, 0, int32_t(skirted.size() * 2), kLockWrite, skirted.data());
    if (g.m_hPoolInner != -1)
        g_pRenderDevice->UpdateBuffer(g.m_hPoolInner, 0, int32_t(inner.size() * 2), kLockWrite, inner.data());
    nBytes += 2 * nIndexBytes;
    g.m_nBytes += nBytes;
    return nBytes;
}

void ReleaseLodPool()
{
    PatchGeometry& g = g_Geometry;
    for (int32_t& h : g.m_Pool) {
        Release(h);
        g.m_nBytes -= kLodBlockBytes;
    }
    g.m_Pool.clear();
    // Checked before Release resets the handle, as it tells whether the two index buffers were
    // counted.
    if (g.m_hPoolSkirted != -1)
        g.m_nBytes -= 2 * kLodSkirtedIndices * 2;
    Release(g.m_hPoolSkirted);
    Release(g.m_hPoolInner);
}

void PackLodBlock(const ORB::Terrain& t, int32_t nRow, int32_t nCol, int32_t nSize, uint8_t* pOut)
{
    // Skirt depth in raw height units, 100 to the metre: the default setting of 8 gives -200.
    const int32_t nSkirt = int32_t(float(g_nLODSkirts.m_nValue) * -0.25f * 100.0f);
    for (int32_t f = -1; f <= 17; ++f)
        for (int32_t i = -1; i <= 17; ++i) {
            // The outer ring clamps to the border vertices, so it shares their x and y and differs
            // only in height. That makes the skirt a vertical wall which hides gaps to
            // neighbouring blocks.
            const int32_t fc = std::clamp(f, 0, 16), ic = std::clamp(i, 0, 16);
            // Takes one height sample in nSize: at size 4 the 17 vertices span 64 steps, which is
            // 4 patches, with 12 m between them.
            const int32_t vx = nCol * 16 + nSize * ic, vy = nRow * 16 + nSize * fc;
            const int32_t h = HeightAt(t, vx, vy);
            const bool bSkirt = f < 0 || f > 16 || i < 0 || i > 16;
            const float v[3] = {float(nSize * ic * 3), float(nSize * fc * 3), float(bSkirt ? h + nSkirt : h) / 255.0f};
            // The slope comes from the direct neighbours whatever the block size, so shading keeps
            // the fine terrain's normals. The 6, squared to 36 below, is the distance in metres
            // between those two samples.
            const float dy = float(HeightAt(t, vx, vy - 1) - HeightAt(t, vx, vy + 1)) * 0.01f;
            const float dx = float(HeightAt(t, vx - 1, vy) - HeightAt(t, vx + 1, vy)) * 0.01f;
            const float n = 1.0f / std::sqrt(dx * dx + dy * dy + 36.0f);
            const uint32_t uNormal = NormalByte(6.0f * n) | NormalByte(dy * n) << 8 | NormalByte(dx * n) << 16;
            std::memcpy(pOut, v, 12);
            std::memcpy(pOut + 12, &uNormal, 4);
            pOut += kLodVertexBytes;
        }
}

// The pool index sits between row and column in the argument list. Row and column must be the
// block's corner patch; a bad index, a failed buffer or a failed lock leaves the block as it was.
void FillLodBlock(ORB::Terrain* pTerrain, int32_t nRow, int32_t nPool, int32_t nCol, int32_t nSize)
{
    if (!pTerrain || !IsLodPoolIndex(nPool) || g_Geometry.m_Pool[size_t(nPool)] == -1)
        return;
    const int32_t h = g_Geometry.m_Pool[size_t(nPool)];
    void* p = nullptr;
    if (g_pRenderDevice->LockBuffer(h, 0, 0, kLockWrite, &p) != 0 || !p)
        return;
    PackLodBlock(*pTerrain, nRow, nCol, nSize, static_cast<uint8_t*>(p));
    g_pRenderDevice->UnlockBuffer(h);
}

void FillLodLevelBlock(const LodPoolLayout& layout, int32_t nSize, int32_t nCol, int32_t nRow)
{
    const int32_t nIndex = layout.Index(nSize, nCol, nRow);
    // Rounds the patch down to the block's corner, as Index does by dividing: row 13 at size 4
    // becomes 12.
    if (nIndex >= 0)
        FillLodBlock(layout.m_pTerrain, nRow / nSize * nSize, nIndex, nCol / nSize * nSize, nSize);
}

void RebuildLodBlocks(const LodPoolLayout& layout, const TAV::Box& box)
{
    if (g_Geometry.m_Pool.empty() || box.IsEmpty())
        return;
    for (int32_t s : {2, 4, 8, 16}) {
        // World size of a block side. At size 4 it is 19200, so a box from x = 20000 to 40000
        // gives columns 1 and 2, the end of 3 being exclusive.
        const int32_t e = s * kGeometryPatchUnits;
        const int32_t c1 = std::min(CeilDiv(box.max.x, e), layout.m_nAcross / s);
        const int32_t r1 = std::min(CeilDiv(box.max.y, e), layout.m_nDown / s);
        for (int32_t r = std::max(box.min.y / e, 0); r < r1; ++r)
            for (int32_t c = std::max(box.min.x / e, 0); c < c1; ++c)
                FillLodLevelBlock(layout, s, c * s, r * s);
    }
}

void BindLodBlock(int32_t nPool, bool bSkirted)
{
    if (!IsLodPoolIndex(nPool) || !g_pRenderDevice)
        return;
    g_pRenderDevice->SetVertexBuffer(0, g_Geometry.m_Pool[size_t(nPool)], 0, kLodVertexBytes);
    g_pRenderDevice->SetIndexBuffer(bSkirted ? g_Geometry.m_hPoolSkirted : g_Geometry.m_hPoolInner, kIndex16);
}

void UnbindPatchStreams()
{
    if (!g_pRenderDevice)
        return;
    g_pRenderDevice->SetVertexBuffer(0, -1, 0, 0);
    g_pRenderDevice->SetIndexBuffer(-1, kIndex16);
}

int32_t LodPoolSize()
{
    return int32_t(g_Geometry.m_Pool.size());
}

bool IsLodPoolIndex(int32_t nIndex)
{
    return nIndex >= 0 && nIndex < LodPoolSize();
}

// ---- Near patches ----

void PackNearPatch(const ORB::Terrain& t, int32_t nCol, int32_t nRow, uint32_t* pOut)
{
    const int32_t W = t.GetHMapWidth(), H = t.GetHMapHeight();
    for (int32_t i = 0; i <= 16; ++i)
        for (int32_t j = 0; j <= 16; ++j) {
            // A patch has 17 samples a side, repeating the first row or column of the next patch
            // so that their edges meet. On the map's far edge, where that sample doesn't exist,
            // the last one is used twice.
            const int32_t x = std::min(nCol * 16 + j, W - 1), y = std::min(nRow * 16 + i, H - 1);
            const int32_t f = HeightAt(t, x, y);
            const int32_t left = x > 0 ? HeightAt(t, x - 1, y) : f, right = x < W - 1 ? HeightAt(t, x + 1, y) : f;
            const int32_t upper = y > 0 ? HeightAt(t, x, y - 1) : f, lower = y < H - 1 ? HeightAt(t, x, y + 1) : f;
            const float dx = float(left - right) * 0.01f, dy = float(upper - lower) * 0.01f;
            // The word below splits the height around two normal bytes: the high byte goes lowest
            // and the low byte highest, so a height of 1000 stores 3 in byte 0 and 232 in byte 3.
            // Bytes 1 and 2 hold the y and x slopes; the upward part is not stored.
            const float n = 1.0f / std::sqrt(dx * dx + dy * dy + 36.0f);
            *pOut++ = (uint32_t(f) >> 8 & 0xFF) | NormalByte(dy * n) << 8 | NormalByte(dx * n) << 16 |
                      (uint32_t(f) & 0xFF) << 24;
        }
}

void StreamNearPatches(float x, float y, ORB::Terrain* pTerrain)
{
    PatchGeometry& g = g_Geometry;
    if (g.m_Slots.empty() || !pTerrain || !g_pRenderDevice || pTerrain->GetHMapWidth() < 2)
        return;
    const float R = float(g.m_nRadius), R2 = R * R;
    // The range is widened by a patch because the exact test below measures to a block of 2 x 2
    // patches, which can reach nearer than the patch itself.
    const int32_t c0 = std::max(int32_t(std::floor((x - R) / 48.0f)) - 1, 0);
    const int32_t c1 = std::min(int32_t((x + R) / 48.0f) + 1, g.m_nPatchesAcross - 1);
    const int32_t r0 = std::max(int32_t(std::floor((y - R) / 48.0f)) - 1, 0);
    const int32_t r1 = std::min(int32_t((y + R) / 48.0f) + 1, g.m_nPatchesDown - 1);
    // Squared distance from the camera to the 96 m block holding the patch, 0 inside it. Clearing
    // the lowest bit puts patches 4 and 5 in the same block, so its four patches enter and leave
    // the radius together.
    auto blockDist2 = [&](int32_t nCol, int32_t nRow) {
        const float x0 = float((nCol & ~1) * 48), y0 = float((nRow & ~1) * 48);
        const float dx = x < x0 ? x0 - x : (x > x0 + 96.0f ? x - x0 - 96.0f : 0.0f);
        const float dy = y < y0 ? y0 - y : (y > y0 + 96.0f ? y - y0 - 96.0f : 0.0f);
        return dx * dx + dy * dy;
    };
    g.m_nStackTop = -1;
    bool bRanked = false;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            if (blockDist2(c, r) > R2)
                continue;
            const int32_t nKey = r * g.m_nPatchesAcross + c;
            auto it = g.m_KeyToSlot.find(nKey);
            if (it != g.m_KeyToSlot.end()) {
                NearPatchSlot& slot = g.m_Slots[size_t(it->second)];
                // The patch keeps its slot; only contents marked stale or never written are filled
                // again.
                if (!slot.m_bUploaded)
                    FillNearSlot(slot, *pTerrain, c, r);
                continue;
            }
            // Ranking happens at most once per call, and only when some patch lacks a slot, so a
            // still camera doesn't pay for it.
            if (!bRanked) {
                // Unused slots first, then the farthest used ones beyond the radius.
                bRanked = true;
                int32_t n = 0;
                for (size_t s = 0; s < g.m_Slots.size(); ++s) {
                    const NearPatchSlot& slot = g.m_Slots[s];
                    float d2 = kUnusedDist2;
                    // A key alone doesn't make a slot used: after a device reset the slots still
                    // carry keys that the map no longer knows.
                    if (slot.m_nKey != -1 && g.m_KeyToSlot.count(slot.m_nKey)) {
                        d2 = blockDist2(slot.m_nKey % g.m_nPatchesAcross, slot.m_nKey / g.m_nPatchesAcross);
                        // Slots within the radius are not offered for reuse, so a patch in view
                        // cannot lose its buffer to another.
                        if (d2 <= R2)
                            continue;
                    }
                    g.m_ScratchDist2[size_t(n)] = d2;
                    g.m_ScratchSlots[size_t(n++)] = int32_t(s);
                }
                std::vector<std::pair<float, int32_t>> ranked(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k)
                    ranked[size_t(k)] = {g.m_ScratchDist2[size_t(k)], g.m_ScratchSlots[size_t(k)]};
                // Ascending order puts the unused slots last and the farthest used ones before
                // them; the stack is taken from the end.
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (int32_t k = 0; k < n; ++k) {
                    g.m_ScratchDist2[size_t(k)] = ranked[size_t(k)].first;
                    g.m_ScratchSlots[size_t(k)] = ranked[size_t(k)].second;
                }
                g.m_nStackTop = n - 1;
            }
            if (g.m_nStackTop < 0)
                return;  // nothing left to reuse this frame
            NearPatchSlot& slot = g.m_Slots[size_t(g.m_ScratchSlots[size_t(g.m_nStackTop--)])];
            if (slot.m_nKey != -1) {
                auto old = g.m_KeyToSlot.find(slot.m_nKey);
                // After a reset another slot may have received this slot's old key. The entry is
                // erased only if it still points here, or that other patch would lose its buffer.
                if (old != g.m_KeyToSlot.end() && &g.m_Slots[size_t(old->second)] == &slot)
                    g.m_KeyToSlot.erase(old);
            }
            slot.m_nKey = nKey;
            // Cleared before filling, so a failed lock doesn't leave the former patch's contents
            // marked as current.
            slot.m_bUploaded = 0;
            g.m_KeyToSlot[nKey] = int32_t(&slot - g.m_Slots.data());
            FillNearSlot(slot, *pTerrain, c, r);
        }
}

void InvalidateNearPatch(int32_t nCol, int32_t nRow)
{
    PatchGeometry& g = g_Geometry;
    auto it = g.m_KeyToSlot.find(nRow * g.m_nPatchesAcross + nCol);
    // Only marks the slot: the refill waits until StreamNearPatches next finds the patch within
    // the radius. Patches without a slot need nothing, as they are filled on assignment.
    if (it != g.m_KeyToSlot.end())
        g.m_Slots[size_t(it->second)].m_bUploaded = 0;
}

void InvalidateNearPatches(const LodPoolLayout* pLayout, const TAV::Box& box)
{
    PatchGeometry& g = g_Geometry;
    if (box.IsEmpty())
        return;
    if (g.m_pTerrain && !g.m_Slots.empty()) {
        const int32_t W = g.m_pTerrain->GetHMapWidth(), H = g.m_pTerrain->GetHMapHeight();
        // Two extra tiles on each side cover vertices shared between patches and normals that read
        // neighbouring heights. A change starting at tile 17 gives (17 - 2) / 16 = 0, so patch 0
        // is included: its last column, 16, reads height 17.
        const int32_t c0 = std::max(box.min.x / kTile - 2, 0) / 16, r0 = std::max(box.min.y / kTile - 2, 0) / 16;
        const int32_t c1 = std::min((std::min(CeilDiv(box.max.x, kTile) + 2, W) + 15) / 16, g.m_nPatchesAcross);
        const int32_t r1 = std::min((std::min(CeilDiv(box.max.y, kTile) + 2, H) + 15) / 16, g.m_nPatchesDown);
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = c0; c < c1; ++c)
                InvalidateNearPatch(c, r);
    }
    // Unlike the near slots, coarse blocks are rewritten immediately.
    if (pLayout)
        RebuildLodBlocks(*pLayout, box);
}

int32_t GetNearPatchBuffer(int32_t nCol, int32_t nRow)
{
    PatchGeometry& g = g_Geometry;
    auto it = g.m_KeyToSlot.find(nRow * g.m_nPatchesAcross + nCol);
    // Returns the buffer even if its contents are marked stale; -1 means the patch has no slot.
    return it != g.m_KeyToSlot.end() ? g.m_Slots[size_t(it->second)].m_hBuffer : -1;
}

}  // namespace GX
