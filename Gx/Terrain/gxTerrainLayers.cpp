// Terrain layer masks and index lists: the blurred per-patch coverage of each terrain type packed as DXT1 blocks into 1024 x 1024 atlases, and the pool of small index buffers holding the tiles each type touches near the camera.
#include "Gx/Terrain/gxTerrainLayers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"

namespace GX {

// Turns the terrain's type map into per-layer blend weights and triangle lists, with all state in
// g_Layers between CreateLayerMasks and ReleaseLayerMasks. RebuildPatchLayers blurs the non-base
// types over a patch, encodes them into atlas slots and voids the patch's index lists.
// BuildNearLayerIndices makes lists around the camera and writes them to a byte queue;
// UploadLayerIndices later empties that queue into the pool's buffers, where GetLayerIndices looks
// them up. The build step thus makes no device calls. Where locks nest, the order is g_MaskLock,
// then m_QueueLock, then m_KeyLock.
static ORB::LuaInt g_nTerrainSplatIBMem("gx.TerrainSplatIBMem", nullptr, 1000, false);

namespace {

// World units along one patch side, the same length PatchDist2 counts as 48 m, so the two values
// must change together.
constexpr int32_t kPatchUnits = 4800;
// DXT1 keeps 16 texels in 8 bytes, hence half a byte per texel.
constexpr int32_t kAtlasBytes = kLayerAtlasSide * kLayerAtlasSide / 2;
// One buffer of each class with 6 indices of slack each, in bytes.
constexpr int32_t kPoolSetBytes = 8462;

// Arrays marked per (patch, layer) are indexed by PairIndex, and the same number serves as the key
// of a pool slot. The pool lies class by class, m_nPerClass slots each, so class c starts at c *
// m_nPerClass.
struct LayerModule {
    ORB::Terrain* m_pTerrain = nullptr;
    int32_t m_nAcross = 0, m_nDown = 0, m_nLayers = 0;
    std::vector<uint16_t> m_Slots;  // per (patch, layer): atlas slot, 0xFFFF none
    // Only grows until the module is released: a pair keeps its slot once it has one, and slots
    // are not handed on to other pairs.
    int32_t m_nNextSlot = 0;
    std::vector<int32_t> m_Atlases;
    int64_t m_nAtlasBytes = 0;
    // A set done bit means that the pair needs no further building, which includes pairs whose
    // list turned out empty and therefore have no pool slot.
    std::vector<uint8_t> m_MaskPresent, m_ListDone;  // per (patch, layer)
    std::vector<std::vector<uint16_t>> m_Kernels;     // by blur radius
    std::vector<LayerIndexSlot> m_Pool;
    int32_t m_nPerClass = 0;
    // Holds only uploaded lists. A list still waiting in the queue has no entry here, so
    // GetLayerIndices does not report it yet.
    std::unordered_map<int32_t, int32_t> m_KeyToSlot;
    std::mutex m_KeyLock;
    std::vector<uint8_t> m_Queue;
    int32_t m_nQueueWrite = -1;  // -1 while the module is down
    std::mutex m_QueueLock;
    std::vector<uint8_t> m_Kept;  // per pool slot, this round
    std::vector<uint8_t> m_Present;  // per type, scratch of a patch rebuild
    bool m_bCallback = false;
};

LayerModule g_Layers;
std::mutex g_MaskLock;

// With 10 patches across and 4 layers, column 3, row 2, layer 1 gives (2 * 10 + 3) * 4 + 1 = 93.
// PickSlot reverses this: 93 / 4 = 23, then 23 % 10 = 3 and 23 / 10 = 2. Nothing is range-checked
// here, so indices from outside go through IsPair first.
int32_t PairIndex(int32_t nCol, int32_t nRow, int32_t nLayer)
{
    return (nRow * g_Layers.m_nAcross + nCol) * g_Layers.m_nLayers + nLayer;
}

bool IsPair(int32_t nCol, int32_t nRow, int32_t nLayer)
{
    const LayerModule& m = g_Layers;
    return nCol >= 0 && nRow >= 0 && nLayer >= 0 && nCol < m.m_nAcross && nRow < m.m_nDown && nLayer < m.m_nLayers;
}

const uint8_t* TypeGrid(const ORB::Terrain& t)
{
    return t.m_pEffectiveTypeMap ? t.m_pEffectiveTypeMap : t.m_pTypeMap;
}

// The module's kernel of the radius, or one built for this call (masks built without the module).
const std::vector<uint16_t>& KernelFor(int32_t nRadius)
{
    if (size_t(nRadius) < g_Layers.m_Kernels.size() && !g_Layers.m_Kernels[size_t(nRadius)].empty())
        return g_Layers.m_Kernels[size_t(nRadius)];
    // The returned reference points into this per-thread buffer, so it holds only until the same
    // thread asks for another radius that the module has no kernel for.
    thread_local std::vector<uint16_t> t_Kernel;
    t_Kernel.resize(size_t(2 * nRadius + 1) * size_t(2 * nRadius + 1));
    BuildLayerBlurKernel(nRadius, t_Kernel.data());
    return t_Kernel;
}

// Empties the lookup, so GetLayerIndices finds no list after a reset until an upload enters one
// again.
void OnDeviceReset()
{
    std::lock_guard<std::mutex> lock(g_Layers.m_KeyLock);
    g_Layers.m_KeyToSlot.clear();
}

// Returns a pair's pool slot to the free state, which PickSlot recognises by a negative key. A
// pair without an uploaded list is left alone. RebuildPatchLayers calls this with the queue lock
// held, because PickSlot reads the keys under that lock.
void FreePairList(int32_t nKey)
{
    std::lock_guard<std::mutex> lock(g_Layers.m_KeyLock);
    auto it = g_Layers.m_KeyToSlot.find(nKey);
    if (it == g_Layers.m_KeyToSlot.end())
        return;
    g_Layers.m_Pool[size_t(it->second)].m_nKey = -1;
    g_Layers.m_Pool[size_t(it->second)].m_nCount = 0;
    g_Layers.m_KeyToSlot.erase(it);
}

// Squared distance (m²) from the camera to a patch's 48 m square.
float PatchDist2(int32_t nCol, int32_t nRow, float x, float y)
{
    const float x0 = float(nCol) * 48.0f, y0 = float(nRow) * 48.0f;
    // Zero while the camera is within the patch's span on this axis. For column 1 (48 to 96 m), x
    // = 40 gives 8 and x = 100 gives 4.
    const float dx = x < x0 ? x0 - x : (x > x0 + 48.0f ? x - x0 - 48.0f : 0.0f);
    const float dy = y < y0 ? y0 - y : (y > y0 + 48.0f ? y - y0 - 48.0f : 0.0f);
    return dx * dx + dy * dy;
}

// A pool slot for n indices; -1 when none can be taken.
int32_t PickSlot(int32_t nCount, float x, float y, float fR2)
{
    LayerModule& m = g_Layers;
    // Classes that are too small are skipped, and a later class is tried only when the current one
    // has neither a free slot nor one that may be replaced. A short list can therefore land in a
    // larger buffer.
    for (int32_t c = 0; c < kLayerIndexClasses; ++c) {
        if (kLayerIndexCapacity[c] < nCount)
            continue;
        int32_t nBest = -1;
        float fBest = -1.0f;
        for (int32_t i = c * m.m_nPerClass; i < (c + 1) * m.m_nPerClass; ++i) {
            // Kept slots were either chosen earlier in this round, though their key is not set
            // until the upload, or found to be near the camera. Without this test two queued lists
            // could get the same buffer in one round.
            if (m.m_Kept[size_t(i)])
                continue;
            const LayerIndexSlot& s = m.m_Pool[size_t(i)];
            if (s.m_nKey < 0)
                return i;
            const int32_t nPatch = s.m_nKey / std::max(m.m_nLayers, 1);
            const float d2 = PatchDist2(nPatch % m.m_nAcross, nPatch / m.m_nAcross, x, y);
            // A list within the radius must not be replaced. Marking it kept also saves the
            // distance test on later calls in the same round.
            if (d2 < fR2) {
                m.m_Kept[size_t(i)] = 1;
                continue;
            }
            // Among the lists out of range the farthest one gives way.
            if (d2 > fBest) {
                fBest = d2;
                nBest = i;
            }
        }
        if (nBest >= 0)
            return nBest;
    }
    return -1;
}

}  // namespace

// Fills (2r + 1)² fixed-point weights of a Gaussian-like falloff, where 32768 stands for 1. The
// radius must not be negative, and pOut needs room for the full square.
void BuildLayerBlurKernel(int32_t nRadius, uint16_t* pOut)
{
    const int32_t n = 2 * nRadius + 1;
    std::vector<int64_t> w(size_t(n) * size_t(n));
    int64_t nSum = 0;
    for (int32_t i = -nRadius; i <= nRadius; ++i)
        for (int32_t j = -nRadius; j <= nRadius; ++j) {
            // The cast truncates, so weights vanish from a squared distance of 149 on (148 still
            // gives 1). Beyond about 12 tiles a larger radius only adds zero weights and cost.
            const int64_t v = int64_t(std::exp(-0.07 * double(i * i + j * j)) * 32768.0);
            w[size_t((i + nRadius) * n + j + nRadius)] = v;
            nSum += v;
        }
    // Rescales the weights so that they add up to about 32768, with nSum / 2 for rounding. Radius
    // 0 yields the single weight 32768, which leaves the coverage unblurred. As each weight is
    // rounded on its own, the total can be slightly off, which BuildLayerMask absorbs with its cap
    // at 255.
    for (size_t k = 0; k < w.size(); ++k)
        pOut[k] = uint16_t(std::min<int64_t>((nSum / 2 + w[k] * 32768) / std::max<int64_t>(nSum, 1), 65535));
}

// Packs 16 texels, row by row, into one 8-byte DXT1 block whose value lives in the green channel
// alone, the one with 6 bits in 5:6:5 colour. Colour 0 is the block's maximum and colour 1 its
// minimum.
void EncodeLayerMaskBlock(const uint8_t* pTexels, uint8_t* pOut)
{
    uint8_t S = 0, U = 255;
    for (int32_t i = 0; i < 16; ++i) {
        S = std::max(S, pTexels[i]);
        U = std::min(U, pTexels[i]);
    }
    const uint16_t c0 = uint16_t((S >> 2) << 5), c1 = uint16_t((U >> 2) << 5);
    uint32_t uIndices = 0;
    // Equal 6-bit endpoints would make the block three-colour, where index 3 is transparent
    // black: every texel takes colour 0 instead.
    if (U < S && (S >> 2) != (U >> 2)) {
        // Spreads the block's range over about 0 to 10000, and the limits below lie halfway
        // between the four DXT1 levels 0, 1/3, 2/3 and 1. With S = 255 and U = 0 the step is 39:
        // texel 128 gives 4992 and takes index 3 (one third), texel 129 gives 5031 and takes index
        // 2 (two thirds). The maximum reaches at least 9746 despite the integer division, so it
        // gets index 0.
        const int32_t nStep = 10000 / (S - U);
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t q = (pTexels[i] - U) * nStep;
            const uint32_t uIndex = q <= 1699 ? 1u : q <= 4999 ? 3u : q <= 8299 ? 2u : 0u;
            uIndices |= uIndex << (2 * i);
        }
    }
    pOut[0] = uint8_t(c0), pOut[1] = uint8_t(c0 >> 8);
    pOut[2] = uint8_t(c1), pOut[3] = uint8_t(c1 >> 8);
    for (int32_t i = 0; i < 4; ++i)
        pOut[4 + i] = uint8_t(uIndices >> (8 * i));
}

// Writes (kLayerPatchTiles + 1)² blurred coverage values, one per patch vertex, with nStride bytes
// from row to row. Returns false with pOut untouched when the type has no name, the map is
// missing, or no tile of the type lies in the window. True only promises such a tile: its weight
// may still round to 0 everywhere.
bool BuildLayerMask(const ORB::Terrain& terrain, int32_t nCol, int32_t nRow, int32_t nLayer, uint8_t* pOut,
                    int32_t nStride)
{
    const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(nLayer);
    const uint8_t* pTypes = TypeGrid(terrain);
    const int32_t tw = terrain.GetTMapWidth(), th = terrain.GetTMapHeight();
    if (def.name.empty() || !pTypes || tw <= 0 || th <= 0)
        return false;
    const int32_t r = std::clamp(def.blur_radius, 0, 64);
    constexpr int32_t len = kLayerPatchTiles;
    const int32_t nSide = len + 2 * r + 1;
    const int32_t nAcross = terrain.GetHMapWidth() / len, nDown = terrain.GetHMapHeight() / len;
    // The coverage window: tile offsets -r .. len + r around the patch.
    thread_local std::vector<uint8_t> t_Window;
    std::vector<uint8_t>& window = t_Window;
    window.resize(size_t(nSide) * size_t(nSide));
    // The tile of offset d from patch n of nCount along one axis (nTiles tiles): the window does not
    // reach past the map's first and last patches.
    auto tileAt = [&](int32_t n, int32_t nCount, int32_t d, int32_t nTiles) {
        // Offsets beyond the map edge repeat the edge tile: with r = 2 in patch 0, offsets -2 and
        // -1 both read tile 0. In the last patch, offset len likewise reads tile len - 1. The
        // clamp on return also covers a type map smaller than the height map.
        if (n == 0)
            d = std::max(d, 0);
        if (n >= nCount - 1)
            d = std::min(d, len - 1);
        return std::clamp(n * len + d, 0, nTiles - 1);
    };
    bool bAny = false;
    for (int32_t i = -r; i <= len + r; ++i) {
        const int32_t ty = tileAt(nRow, nDown, i, th);
        for (int32_t j = -r; j <= len + r; ++j) {
            const int32_t tx = tileAt(nCol, nAcross, j, tw);
            const bool bSet = pTypes[size_t(ty) * size_t(tw) + size_t(tx)] == nLayer;
            window[size_t(i + r) * size_t(nSide) + size_t(j + r)] = bSet ? 1 : 0;
            bAny |= bSet;
        }
    }
    if (!bAny)
        return false;
    const std::vector<uint16_t>& k = KernelFor(r);
    const int32_t nK = 2 * r + 1;
    for (int32_t y = 0; y <= len; ++y)
        for (int32_t x = 0; x <= len; ++x) {
            uint32_t uSum = 0;
            for (int32_t di = 0; di < nK; ++di) {
                // The window starts r tiles before the patch, so the kernel laid at (x, y) is
                // centred on tile offset (x, y) without subtracting the radius.
                const uint8_t* pRow = &window[size_t(y + di) * size_t(nSide) + size_t(x)];
                const uint16_t* pK = &k[size_t(di * nK)];
                for (int32_t dj = 0; dj < nK; ++dj)
                    uSum += pRow[dj] ? pK[dj] : 0u;
            }
            // Converts 32768 to 255 with rounding: a half-covered kernel sum of 16384 gives (16384
            // * 255 + 16384) >> 15 = 128.
            pOut[y * nStride + x] = uint8_t(std::min<uint32_t>((uSum * 255 + 16384) >> 15, 255));
        }
    return true;
}

// Emits two triangles for each tile with a nonzero mask value on at least one corner. pMask must
// be packed in rows of kLayerPatchVertices, and pOut must hold kLayerMaxIndices entries. Returns
// the index count, which is 0 both for an empty mask and for a list that would not fit.
int32_t BuildLayerIndexList(const uint8_t* pMask, uint16_t* pOut)
{
    constexpr int32_t V = kLayerPatchVertices;
    int32_t n = 0;
    for (int32_t row = 0; row < kLayerPatchTiles; ++row)
        for (int32_t col = 0; col < kLayerPatchTiles; ++col) {
            const int32_t v = row * V + col;
            if (!pMask[v] && !pMask[v + 1] && !pMask[v + V] && !pMask[v + V + 1])
                continue;
            if (n + 6 > kLayerMaxIndices)
                return 0;
            const uint16_t a[6] = {uint16_t(v + V), uint16_t(v), uint16_t(v + V + 1),
                                   uint16_t(v + V + 1), uint16_t(v), uint16_t(v + 1)};
            std::memcpy(pOut + n, a, sizeof(a));
            n += 6;
        }
    return n;
}

// The unit changes at 1024 and 1048576 bytes: 1023 gives "1023", 1536 gives "1.50 Kb" and 1048576
// gives "1.00 Mb".
std::string FormatByteSize(int64_t nBytes)
{
    char sz[64];
    if (nBytes < 1024)
        std::snprintf(sz, sizeof(sz), "%d", int32_t(nBytes));
    else if (nBytes <= 0xFFFFF)
        std::snprintf(sz, sizeof(sz), "%0.2f Kb", double(nBytes) / 1024.0);
    else
        std::snprintf(sz, sizeof(sz), "%0.2f Mb", double(nBytes) / 1048576.0);
    return sz;
}

// Sizes everything for the terrain's whole patches and the given layers, after dropping any
// earlier state. It builds no masks and no lists; those come from RebuildPatchLayers and
// BuildNearLayerIndices. A null terrain leaves zero patches.
void CreateLayerMasks(ORB::Terrain* pTerrain, int32_t nLayers)
{
    ReleaseLayerMasks();
    LayerModule& m = g_Layers;
    m.m_pTerrain = pTerrain;
    m.m_nLayers = std::max(nLayers, 0);
    m.m_nAcross = pTerrain ? pTerrain->GetHMapWidth() / kLayerPatchTiles : 0;
    m.m_nDown = pTerrain ? pTerrain->GetHMapHeight() / kLayerPatchTiles : 0;
    const size_t nPairs = size_t(m.m_nAcross) * size_t(m.m_nDown) * size_t(m.m_nLayers);
    m.m_Slots.assign(nPairs, 0xFFFF);
    m.m_MaskPresent.assign(nPairs, 0);
    m.m_ListDone.assign(nPairs, 0);
    m.m_nNextSlot = 0;
    // A kernel for every blur radius in use, so the window is sized by the largest.
    int32_t nMaxRadius = 0;
    for (int32_t t = 0; t < m.m_nLayers; ++t)
        nMaxRadius = std::max(nMaxRadius, std::clamp(ORB::GetTerrainTypeDef(t).blur_radius, 0, 64));
    m.m_Kernels.assign(size_t(nMaxRadius) + 1, {});
    for (int32_t t = 0; t < m.m_nLayers; ++t) {
        const int32_t r = std::clamp(ORB::GetTerrainTypeDef(t).blur_radius, 0, 64);
        std::vector<uint16_t>& k = m.m_Kernels[size_t(r)];
        if (k.empty()) {
            k.resize(size_t(2 * r + 1) * size_t(2 * r + 1));
            BuildLayerBlurKernel(r, k.data());
        }
    }
    // The setting counts kilobytes and is read only here, so a change takes effect at the next
    // creation. A value of 1000 gives 1024000 / 8462 = 121 buffers per class; a value too small
    // for one full set gives an empty pool, and BuildNearLayerIndices then does nothing.
    m.m_nPerClass = std::max<int32_t>(int32_t(int64_t(g_nTerrainSplatIBMem.m_nValue) * 1024 / kPoolSetBytes), 0);
    m.m_Pool.assign(size_t(m.m_nPerClass) * kLayerIndexClasses, LayerIndexSlot{});
    m.m_Kept.assign(m.m_Pool.size(), 0);
    if (g_pRenderDevice) {
        for (int32_t c = 0; c < kLayerIndexClasses; ++c)
            for (int32_t i = 0; i < m.m_nPerClass; ++i)
                m.m_Pool[size_t(c * m.m_nPerClass + i)].m_hBuffer =
                    g_pRenderDevice->CreateIndexBuffer(kLayerIndexCapacity[c] * 2, kBufferDynamic);
        g_pRenderDevice->AddResetCallback(&OnDeviceReset);
        m.m_bCallback = true;
    }
    {
        std::lock_guard<std::mutex> lock(m.m_KeyLock);
        m.m_KeyToSlot.clear();
    }
    std::lock_guard<std::mutex> lock(m.m_QueueLock);
    m.m_Queue.assign(size_t(kLayerQueueBytes), 0);
    // Opens the queue as the last step, once the tables and the pool the list builder uses are in
    // place.
    m.m_nQueueWrite = 0;
}

void ReleaseLayerMasks()
{
    LayerModule& m = g_Layers;
    {
        std::lock_guard<std::mutex> lock(m.m_QueueLock);
        // Closing the queue comes first. Taking the lock waits for a build in progress, and one
        // that gets the lock afterwards sees -1 and leaves before it touches the arrays cleared
        // below.
        m.m_nQueueWrite = -1;
        m.m_Queue.clear();
    }
    for (int32_t h : m.m_Atlases)
        if (h != -1 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(h);
    m.m_Atlases.clear();
    m.m_nAtlasBytes = 0;
    for (LayerIndexSlot& s : m.m_Pool)
        if (s.m_hBuffer != -1 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(s.m_hBuffer);
    m.m_Pool.clear();
    m.m_Kept.clear();
    {
        std::lock_guard<std::mutex> lock(m.m_KeyLock);
        m.m_KeyToSlot.clear();
    }
    m.m_Kernels.clear();
    m.m_Slots.clear();
    m.m_MaskPresent.clear();
    m.m_ListDone.clear();
    m.m_nAcross = m.m_nDown = m.m_nLayers = 0;
    m.m_nNextSlot = 0;
    m.m_nPerClass = 0;
    m.m_pTerrain = nullptr;
    if (m.m_bCallback && g_pRenderDevice)
        g_pRenderDevice->RemoveResetCallback(&OnDeviceReset);
    m.m_bCallback = false;
}

// Recomputes the masks of one patch after its types changed and voids its index lists, which
// BuildNearLayerIndices makes anew when the patch is near the camera. Patches outside the map are
// ignored. The base layer is skipped throughout and so has neither mask nor list.
void RebuildPatchLayers(int32_t nCol, int32_t nRow)
{
    LayerModule& m = g_Layers;
    if (!m.m_pTerrain || !IsPair(nCol, nRow, 0))
        return;
    std::lock_guard<std::mutex> maskLock(g_MaskLock);
    const int32_t nBase = m.m_pTerrain->GetBaseLayer();
    {
        // The list builder reads the done bits and the pool's keys under the queue lock.
        std::lock_guard<std::mutex> queueLock(m.m_QueueLock);
        for (int32_t t = 0; t < m.m_nLayers; ++t) {
            if (t == nBase)
                continue;
            const int32_t nKey = PairIndex(nCol, nRow, t);
            m.m_ListDone[size_t(nKey)] = 0;
            FreePairList(nKey);
        }
    }
    // The types within reach of the patch, from one pass over the window of the largest blur
    // radius: the others have no mask without a window of their own being built.
    std::vector<uint8_t>& present = m.m_Present;
    present.assign(size_t(m.m_nLayers), 0);
    if (const uint8_t* pTypes = TypeGrid(*m.m_pTerrain)) {
        // The kernel table has one entry per radius from 0 to the largest, so its size less one is
        // the widest reach of any type.
        const int32_t R = std::max(int32_t(m.m_Kernels.size()) - 1, 0);
        const int32_t tw = m.m_pTerrain->GetTMapWidth(), th = m.m_pTerrain->GetTMapHeight();
        const int32_t y0 = std::max(nRow * kLayerPatchTiles - R, 0), y1 = std::min(nRow * kLayerPatchTiles + kLayerPatchTiles + R, th - 1);
        const int32_t x0 = std::max(nCol * kLayerPatchTiles - R, 0), x1 = std::min(nCol * kLayerPatchTiles + kLayerPatchTiles + R, tw - 1);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const uint8_t t = pTypes[size_t(y) * size_t(tw) + size_t(x)];
                if (t < m.m_nLayers)
                    present[t] = 1;
            }
    }
    uint8_t aTexels[kLayerMaskSide * kLayerMaskSide];
    for (int32_t t = 0; t < m.m_nLayers; ++t) {
        if (t == nBase)
            continue;
        const int32_t nKey = PairIndex(nCol, nRow, t);
        // BuildLayerMask writes only the patch's vertices, so the clearing keeps the rest of the
        // square at 0 instead of the previous type's values.
        std::memset(aTexels, 0, sizeof(aTexels));
        if (!present[size_t(t)] || !BuildLayerMask(*m.m_pTerrain, nCol, nRow, t, aTexels, kLayerMaskSide)) {
            // The pair keeps its atlas slot, so GetLayerMaskRemap still answers for it.
            // HasLayerMask is what tells whether the type has a mask now.
            m.m_MaskPresent[size_t(nKey)] = 0;
            continue;
        }
        m.m_MaskPresent[size_t(nKey)] = 1;
        if (m.m_Slots[size_t(nKey)] == 0xFFFF) {
            // 0xFFFF means no slot in m_Slots, so it cannot be handed out as a number.
            if (m.m_nNextSlot >= 0xFFFF)
                continue;
            const int32_t s = m.m_nNextSlot++;
            // The first slot of each atlas creates the texture. The handle is stored even when it
            // is -1, so that slot s belongs to m_Atlases[s / kLayerSlotsPerAtlas] in any case.
            if (s % kLayerSlotsPerAtlas == 0) {
                const int32_t h =
                    g_pRenderDevice ? g_pRenderDevice->CreateTexture(kLayerAtlasSide, kLayerAtlasSide, 1, kFormatDXT1, 2048)
                                    : -1;
                m.m_Atlases.push_back(h);
                m.m_nAtlasBytes += kAtlasBytes;
            }
            m.m_Slots[size_t(nKey)] = uint16_t(s);
        }
        const int32_t s = m.m_Slots[size_t(nKey)];
        const int32_t hAtlas = m.m_Atlases[size_t(s / kLayerSlotsPerAtlas)];
        if (hAtlas == -1 || !g_pRenderDevice)
            continue;
        const int32_t x = (s % kLayerSlotsPerRow) * kLayerMaskSide, y = ((s % kLayerSlotsPerAtlas) / kLayerSlotsPerRow) * kLayerMaskSide;
        // 5 x 5 blocks of 8 bytes, a block row at a time.
        uint8_t aBlocks[5 * 5 * 8];
        for (int32_t by = 0; by < 5; ++by)
            for (int32_t bx = 0; bx < 5; ++bx) {
                uint8_t aBlock[16];
                for (int32_t j = 0; j < 4; ++j)
                    for (int32_t i = 0; i < 4; ++i)
                        aBlock[j * 4 + i] = aTexels[(by * 4 + j) * kLayerMaskSide + bx * 4 + i];
                EncodeLayerMaskBlock(aBlock, &aBlocks[(by * 5 + bx) * 8]);
            }
        g_pRenderDevice->UpdateTexture(hAtlas, 0, 0, x, y, kLayerMaskSide, kLayerMaskSide, kLayerMaskSide / 2, aBlocks);
    }
}

void RebuildLayersInBox(const TAV::Box& box)
{
    LayerModule& m = g_Layers;
    if (!m.m_pTerrain || box.IsEmpty())
        return;
    // Neighbouring patches share the vertices on their border, so a box that starts exactly on one
    // includes the patch before it: min.x = 4800 gives 4799 / 4800 = column 0. At min.x = 0 the
    // division truncates -1 / 4800 to 0.
    const int32_t c0 = std::max((box.min.x - 1) / kPatchUnits, 0);
    const int32_t c1 = std::min(std::min(box.max.x, m.m_pTerrain->GetMapWidth() - 1) / kPatchUnits, m.m_nAcross - 1);
    const int32_t r0 = std::max((box.min.y - 1) / kPatchUnits, 0);
    const int32_t r1 = std::min(std::min(box.max.y, m.m_pTerrain->GetMapHeight() - 1) / kPatchUnits, m.m_nDown - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            RebuildPatchLayers(c, r);
}

// Builds the outstanding lists of patches within the baked blend distance plus one patch side. It
// may stop early when the queue or the pool is full; pairs not reached keep a clear done bit, so a
// later call goes on with them.
void BuildNearLayerIndices(float fCameraX, float fCameraY)
{
    LayerModule& m = g_Layers;
    if (!m.m_pTerrain || g_fBakedBlendEnd.m_fValue == 0.0f || m.m_Pool.empty())
        return;
    const float R = g_fBakedBlendEnd.m_fValue + 48.0f, R2 = R * R;
    // A camera that is not finite has no patches near it; a far one is clamped before the cells
    // are counted in integers.
    if (!std::isfinite(fCameraX) || !std::isfinite(fCameraY) || !std::isfinite(R))
        return;
    auto cell = [](float f) { return int32_t(std::clamp(std::floor(f / 48.0f), -1.0e8f, 1.0e8f)); };
    const int32_t c0 = std::max(cell(fCameraX - R), 0);
    const int32_t c1 = std::min(cell(fCameraX + R), m.m_nAcross - 1);
    const int32_t r0 = std::max(cell(fCameraY - R), 0);
    const int32_t r1 = std::min(cell(fCameraY + R), m.m_nDown - 1);
    std::lock_guard<std::mutex> lock(m.m_QueueLock);
    // Room for one full entry must stay after the list being written.
    auto room = [] {
        const LayerModule& q = g_Layers;
        return q.m_nQueueWrite >= 0 && q.m_nQueueWrite + 2 * kLayerQueueEntryBytes <= int32_t(q.m_Queue.size());
    };
    if (!room())
        return;
    std::fill(m.m_Kept.begin(), m.m_Kept.end(), 0);
    const int32_t nBase = m.m_pTerrain->GetBaseLayer();
    uint8_t aMask[kLayerPatchVertices * kLayerPatchVertices];
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            if (PatchDist2(c, r, fCameraX, fCameraY) > R2)
                continue;
            for (int32_t t = 0; t < m.m_nLayers; ++t) {
                const int32_t nKey = PairIndex(c, r, t);
                if (t == nBase || m.m_ListDone[size_t(nKey)])
                    continue;
                if (!BuildLayerMask(*m.m_pTerrain, c, r, t, aMask, kLayerPatchVertices)) {
                    m.m_ListDone[size_t(nKey)] = 1;
                    continue;
                }
                // The list is built directly in the queue behind space for its 12-byte header. It
                // counts only once m_nQueueWrite moves past it, so an abandoned list is simply
                // overwritten.
                uint8_t* pEntry = &m.m_Queue[size_t(m.m_nQueueWrite)];
                const int32_t nCount = BuildLayerIndexList(aMask, reinterpret_cast<uint16_t*>(pEntry + 12));
                int32_t nSlot = -1;
                if (nCount > 0) {
                    nSlot = PickSlot(nCount, fCameraX, fCameraY, R2);
                    // The done bit is still clear here, so the same pair is tried again on the
                    // next call.
                    if (nSlot < 0)
                        return;
                }
                m.m_ListDone[size_t(nKey)] = 1;
                if (nSlot >= 0) {
                    const int32_t aHeader[3] = {nKey, nSlot, nCount};
                    std::memcpy(pEntry, aHeader, sizeof(aHeader));
                    // One tile makes 6 indices, so its entry takes 6 * 2 + 12 = 24 bytes.
                    // UploadLayerIndices steps through the queue by the same sum, so both must
                    // change together.
                    m.m_nQueueWrite += nCount * 2 + 12;
                    m.m_Kept[size_t(nSlot)] = 1;
                    if (!room())
                        return;
                }
            }
        }
}

// Moves the queued lists into their buffers and enters them in the lookup. An entry with an
// impossible slot or count ends the pass, and whatever follows it is dropped with the rest of the
// queue.
void UploadLayerIndices()
{
    LayerModule& m = g_Layers;
    std::lock_guard<std::mutex> lock(m.m_QueueLock);
    if (m.m_nQueueWrite <= 0)
        return;
    for (int32_t at = 0; at + 12 <= m.m_nQueueWrite;) {
        int32_t aHeader[3];
        std::memcpy(aHeader, &m.m_Queue[size_t(at)], sizeof(aHeader));
        const int32_t nKey = aHeader[0], nSlot = aHeader[1], nCount = aHeader[2];
        if (nSlot < 0 || size_t(nSlot) >= m.m_Pool.size() || nCount <= 0 || nCount > kLayerMaxIndices)
            break;
        LayerIndexSlot& s = m.m_Pool[size_t(nSlot)];
        {
            std::lock_guard<std::mutex> keyLock(m.m_KeyLock);
            if (s.m_nKey >= 0)
                m.m_KeyToSlot.erase(s.m_nKey);
            m.m_KeyToSlot[nKey] = nSlot;
        }
        s.m_nKey = nKey;
        s.m_nCount = nCount;
        if (s.m_hBuffer != -1 && g_pRenderDevice)
            g_pRenderDevice->UpdateBuffer(s.m_hBuffer, 0, nCount * 2, kLockDiscard | kLockWrite, &m.m_Queue[size_t(at + 12)]);
        at += 12 + nCount * 2;
    }
    m.m_nQueueWrite = 0;
}

// True only for an uploaded list with indices. Either output pointer may be null, and both outputs
// stay unchanged when the pair has no entry.
bool GetLayerIndices(int32_t nCol, int32_t nRow, int32_t nLayer, int32_t* phBuffer, int32_t* pnCount)
{
    LayerModule& m = g_Layers;
    if (!IsPair(nCol, nRow, nLayer))
        return false;
    std::lock_guard<std::mutex> lock(m.m_KeyLock);
    auto it = m.m_KeyToSlot.find(PairIndex(nCol, nRow, nLayer));
    if (it == m.m_KeyToSlot.end())
        return false;
    const LayerIndexSlot& s = m.m_Pool[size_t(it->second)];
    if (phBuffer)
        *phBuffer = s.m_hBuffer;
    if (pnCount)
        *pnCount = s.m_nCount;
    return s.m_nCount > 0;
}

bool HasLayerMask(int32_t nCol, int32_t nRow, int32_t nLayer)
{
    return IsPair(nCol, nRow, nLayer) && g_Layers.m_MaskPresent[size_t(PairIndex(nCol, nRow, nLayer))] != 0;
}

bool HasAnyLayerMask(int32_t nCol, int32_t nRow)
{
    for (int32_t t = 0; t < g_Layers.m_nLayers; ++t)
        if (HasLayerMask(nCol, nRow, t))
            return true;
    return false;
}

// Returns the atlas texture of the pair's slot, or -1 without one, and fills pRemap if given. The
// half texel puts the patch corner on the centre of the slot's first texel: in a 1024 atlas, slot
// 0 runs from 0.5 / 1024 to 16.5 / 1024, so filtering across the patch stays inside the slot.
int32_t GetLayerMaskRemap(int32_t nCol, int32_t nRow, int32_t nLayer, TextureRemap* pRemap)
{
    const int32_t s = GetLayerMaskSlot(nCol, nRow, nLayer);
    if (s < 0)
        return -1;
    if (pRemap) {
        const float x = float((s % kLayerSlotsPerRow) * kLayerMaskSide);
        const float y = float(((s % kLayerSlotsPerAtlas) / kLayerSlotsPerRow) * kLayerMaskSide);
        pRemap->m_fUOffset = (x + 0.5f) / float(kLayerAtlasSide);
        pRemap->m_fVOffset = (y + 0.5f) / float(kLayerAtlasSide);
        pRemap->m_fUScale = 16.0f / float(kLayerAtlasSide);
        pRemap->m_fVScale = 16.0f / float(kLayerAtlasSide);
    }
    return g_Layers.m_Atlases[size_t(s / kLayerSlotsPerAtlas)];
}

// After the total, each class reads capacity:near/used/pool size. The bytes count used buffers
// only, with the 6 indices of slack that kPoolSetBytes also includes.
std::string FormatLayerIndexStats(float fCameraX, float fCameraY)
{
    LayerModule& m = g_Layers;
    const float R = g_fBakedBlendEnd.m_fValue + 48.0f, R2 = R * R;
    int32_t anUsed[kLayerIndexClasses] = {}, anNear[kLayerIndexClasses] = {};
    int64_t nBytes = 0;
    int32_t nUsed = 0;
    for (int32_t c = 0; c < kLayerIndexClasses; ++c)
        for (int32_t i = c * m.m_nPerClass; i < (c + 1) * m.m_nPerClass; ++i) {
            const LayerIndexSlot& s = m.m_Pool[size_t(i)];
            if (s.m_nKey < 0)
                continue;
            ++anUsed[c];
            const int32_t nPatch = s.m_nKey / std::max(m.m_nLayers, 1);
            if (PatchDist2(nPatch % std::max(m.m_nAcross, 1), nPatch / std::max(m.m_nAcross, 1), fCameraX, fCameraY) < R2)
                ++anNear[c];
            nBytes += int64_t(kLayerIndexCapacity[c] + 6) * 2;
            ++nUsed;
        }
    char sz[96];
    std::snprintf(sz, sizeof(sz), "%.3f Mb in %i IBs", double(nBytes) / 1048576.0, nUsed);
    std::string s = sz;
    for (int32_t c = 0; c < kLayerIndexClasses; ++c) {
        std::snprintf(sz, sizeof(sz), "  %i:%i/%i/%i", kLayerIndexCapacity[c], anNear[c], anUsed[c], m.m_nPerClass);
        s += sz;
    }
    return s;
}

// RebuildPatchLayers takes this lock itself and std::mutex is not recursive, so a thread holding
// it must not call that method or RebuildLayersInBox.
std::mutex& GetLayerMaskLock()
{
    return g_MaskLock;
}

LayerMaskState GetLayerMaskState()
{
    LayerMaskState s;
    s.m_nAtlases = int32_t(g_Layers.m_Atlases.size());
    s.m_nAtlasBytes = g_Layers.m_nAtlasBytes;
    s.m_nSlotsUsed = g_Layers.m_nNextSlot;
    s.m_nPoolPerClass = g_Layers.m_nPerClass;
    for (int32_t c = 0; c < kLayerIndexClasses; ++c)
        s.m_nPoolBytes += int64_t(g_Layers.m_nPerClass) * kLayerIndexCapacity[c] * 2;
    return s;
}

int32_t GetLayerMaskSlot(int32_t nCol, int32_t nRow, int32_t nLayer)
{
    if (!IsPair(nCol, nRow, nLayer))
        return -1;
    const uint16_t s = g_Layers.m_Slots[size_t(PairIndex(nCol, nRow, nLayer))];
    return s == 0xFFFF ? -1 : int32_t(s);
}

int32_t GetLayerAtlas(int32_t nIndex)
{
    return nIndex >= 0 && size_t(nIndex) < g_Layers.m_Atlases.size() ? g_Layers.m_Atlases[size_t(nIndex)] : -1;
}

// An index out of range yields a shared default slot, so the reference is valid either way. One
// into the pool lasts only until the module is released or created again.
const LayerIndexSlot& GetLayerIndexSlot(int32_t nSlot)
{
    static const LayerIndexSlot s_None;
    return nSlot >= 0 && size_t(nSlot) < g_Layers.m_Pool.size() ? g_Layers.m_Pool[size_t(nSlot)] : s_None;
}

int32_t GetLayerIndexSlotCount()
{
    return int32_t(g_Layers.m_Pool.size());
}

}  // namespace GX
