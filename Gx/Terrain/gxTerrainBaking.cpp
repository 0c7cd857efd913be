// Terrain baking: the layered terrain rendered in 256 x 256 tiles into one 2048 x 2048 DXT1 texture with CPU-built mips, kept up to date where the terrain changes and saved as "baked.dds".
#include "Gx/Terrain/gxTerrainBaking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <squish.h>

#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Terrain/gxTerrainLayers.h"
#include "Gx/Terrain/gxTerrainRenderer.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

// Keeps two copies of the baked terrain: plain pixels per mip level in m_Levels, and the
// compressed device texture made from them. Prepare must come first; BakeArea then draws the
// changed tiles, reads them back, rebuilds the coarser levels and compresses the touched blocks,
// and SaveBakedTexture writes the device texture out when asked. During an editor stroke areas are
// compressed quickly and gathered in m_Pending, so that a later bake can do them again in better
// quality. The two flags here are atomic; the quad and effects are shared by the bakers.
std::atomic<bool> s_bEditorStroke{false};
std::atomic<bool> s_bEditorStrokeCommit{false};

const TAV::StrID& BakeEffect()
{
    static const TAV::StrID s_id("TerrainBake.fx");
    return s_id;
}

// The bake quad and the two bake effects, shared by the terrains one after another.
int32_t g_hQuadDecl = -1, g_hQuadBuffer = -1;
Shader* g_pBakeBase = nullptr;
Shader* g_pBakeSplat = nullptr;

// The attached data is what DrawPatch looks for to get the parameter handles. A null result is
// kept as it is, and DrawPatch then skips that kind of layer.
Shader* RequestBakeEffect(const char* szDefines)
{
    Shader* pShader = GetEffectShader(BakeEffect(), szDefines);
    if (pShader)
        pShader->SetShaderData(new BakingShaderData());
    return pShader;
}

// Next multiple of 4, for values from 0 up: 5 gives 8, 8 stays 8. Compressed blocks are 4 x 4
// pixels.
int32_t Ceil4(int32_t v) { return (v + 3) / 4 * 4; }

// Lowest byte first, whatever the machine's own byte order.
void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// DXT1 takes 8 bytes for a block of 16 pixels, half a byte each: 2048 x 2048 gives 2097152 bytes.
// Sides under 4 still cost a full block, so side 1 gives 8 bytes.
int64_t LevelBytes(int32_t l)
{
    const int32_t s = kBakedSide >> l;
    return int64_t(Ceil4(s)) * Ceil4(s) / 2;
}

}  // namespace

// Averages 2 x 2 finer pixels into one. The ranges are half open and count coarser pixels, so the
// finer level must reach column 2 * i1 and row 2 * j1. Widths are in pixels.
void BuildBakedLevel(const uint32_t* pFiner, int32_t nFinerWidth, uint32_t* pCoarser, int32_t nWidth, int32_t i0,
                     int32_t i1, int32_t j0, int32_t j1)
{
    for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i) {
            const uint32_t* p = pFiner + size_t(2 * j) * size_t(nFinerWidth) + size_t(2 * i);
            const uint32_t a = p[0], b = p[1], c = p[nFinerWidth], d = p[nFinerWidth + 1];
            uint32_t out = 0;
            for (int32_t s = 0; s < 24; s += 8) {
                // The 2 rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2 is 2. The loop
                // stops after three channels, so the top byte of the result is 0.
                const uint32_t v = ((a >> s & 0xFF) + (b >> s & 0xFF) + (c >> s & 0xFF) + (d >> s & 0xFF) + 2) >> 2;
                out |= v << s;
            }
            pCoarser[size_t(j) * size_t(nWidth) + size_t(i)] = out;
        }
}

// p must have room for 128 bytes: the 4-byte mark and the 124-byte header. Fields not written
// below stay 0 from the memset.
void WriteBakedDdsHeader(uint8_t* p)
{
    std::memset(p, 0, 128);
    std::memcpy(p, "DDS ", 4);
    WriteU32(p + 4, 124);
    WriteU32(p + 8, 0x21007);
    WriteU32(p + 12, kBakedSide);
    WriteU32(p + 16, kBakedSide);
    WriteU32(p + 28, kBakedLevels);
    WriteU32(p + 76, 32);
    WriteU32(p + 80, 4);
    std::memcpy(p + 84, "DXT1", 4);
    WriteU32(p + 108, 0x401008);
}

// Changes the flag and bakes nothing. After it goes off, the gathered area waits for the next
// BakeArea call or for CommitStrokeRegion.
void SetTerrainEditorStroke(bool bOn)
{
    s_bEditorStroke = bOn;
}

bool IsTerrainEditorStroke()
{
    return s_bEditorStroke.load();
}

void CommitTerrainEditorStroke()
{
    s_bEditorStrokeCommit = true;
}

// Reads and clears in one step, so one request is answered once; several requests made before the
// take count as one.
bool TakeTerrainEditorStrokeCommit()
{
    return s_bEditorStrokeCommit.exchange(false);
}

// Must equal what SaveBakedTexture writes, because the file gets this size before its contents.
int64_t BakedDdsSize()
{
    int64_t n = 128;
    for (int32_t l = 0; l < kBakedLevels; ++l)
        n += LevelBytes(l);
    return n;
}

// Both pointers are borrowed and may be null: without a renderer the type table stays empty,
// without a terrain BakeArea returns early.
TerrainBaker::TerrainBaker(ORB::Terrain* pTerrain, TerrainRenderer* pRenderer) : m_pTerrain(pTerrain), m_pRenderer(pRenderer) {}

TerrainBaker::~TerrainBaker()
{
    Release();
}

// Starts with Release, so it may be called again for a new map or device. Without a device the
// pixel levels and the type table are still set up, but BakeArea does nothing.
void TerrainBaker::Prepare()
{
    Release();
    m_Levels.assign(kBakedLevels, {});
    // One 32-bit value per pixel: level 0 alone is 2048 x 2048 x 4 bytes, 16 MiB.
    for (int32_t l = 0; l < kBakedLevels; ++l)
        m_Levels[size_t(l)].assign(size_t(kBakedSide >> l) * size_t(kBakedSide >> l), 0);
    ReloadDiffuseTable();
    m_Pending = TAV::Box();
    s_bEditorStroke = false;
    if (!g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    // Readable, because BakeArea copies every tile back to memory.
    m_hTarget = CreateDeviceTarget(TAV::StrID("baked"), kBakeTile, kBakeTile, kRTTexture | kRTReadable, kFormatBGRA8);
    m_hDepth = CreateDeviceTarget(TAV::StrID("baked_depth"), kBakeTile, kBakeTile, kRTDepth, kFormatC16);
    m_hBaked = dev.CreateTexture(kBakedSide, kBakedSide, kBakedLevels, kFormatDXT1, 0);
    if (g_hQuadDecl == -1) {
        const VertexElement e = {kUsagePosition, 0, kElemShort2N, 0, 0};
        g_hQuadDecl = dev.CreateVertexDeclaration(1, &e);
        // Normalised shorts, so 32767 stands for 1: the corners (0, 1), (0, 0), (1, 1), (1, 0)
        // form a triangle strip, 4 bytes each.
        const int16_t aQuad[8] = {0, 32767, 0, 0, 32767, 32767, 32767, 0};
        g_hQuadBuffer = dev.CreateVertexBuffer(16, 0);
        dev.SetVertexBuffer(0, -1, 0, 0);
        if (g_hQuadBuffer != -1)
            dev.UpdateBuffer(g_hQuadBuffer, 0, 16, kLockWrite, aQuad);
    }
    if (!g_pBakeBase)
        g_pBakeBase = RequestBakeEffect("");
    if (!g_pBakeSplat)
        g_pBakeSplat = RequestBakeEffect("|PASS_SPLAT");
}

// May run twice in a row, since the handles return to -1 and the lists are emptied. It also frees
// the shared quad, so do not release one baker while another is still baking.
void TerrainBaker::Release()
{
    if (g_pRenderDevice)
        for (int32_t* ph : {&m_hTarget, &m_hDepth, &m_hBaked})
            if (*ph != -1)
                g_pRenderDevice->ReleaseResource(*ph);
    m_hTarget = m_hDepth = m_hBaked = -1;
    // The quad and the effects go with the terrain too: the next terrain may bake on another
    // device or shader cache, and asking the cache again for an effect it holds costs a lookup.
    if (g_pRenderDevice)
        for (int32_t* ph : {&g_hQuadDecl, &g_hQuadBuffer})
            if (*ph != -1)
                g_pRenderDevice->ReleaseResource(*ph);
    g_hQuadDecl = g_hQuadBuffer = -1;
    g_pBakeBase = g_pBakeSplat = nullptr;
    m_bBaked = false;
    m_Levels.clear();
    if (g_pTextureManager)
        for (int32_t& nId : m_Diffuse)
            g_pTextureManager->ReleaseAndReset(nId);
    m_Diffuse.clear();
}

void TerrainBaker::ReloadDiffuseTable()
{
    // The old ids are given back before assign overwrites them; otherwise their references would
    // be lost.
    if (g_pTextureManager)
        for (int32_t& nId : m_Diffuse)
            g_pTextureManager->ReleaseAndReset(nId);
    // The table is indexed by terrain type, with -1 for a type without a texture. Zero types make
    // HasNamedType false, which stops baking.
    const int32_t n = m_pRenderer ? m_pRenderer->GetTypeCount() : 0;
    m_Diffuse.assign(size_t(n), -1);
    if (!g_pTextureManager)
        return;
    for (int32_t t = 0; t < n; ++t) {
        const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(t);
        std::string sName = def.diffuse;
        if (def.PreDrawnTerrain) {
            const ORB::Realm* pRealm = ORB::GameSession::GetRealm();
            sName = (pRealm ? pRealm->m_mapPath : std::string()) + "terrain.diff.tga";
        }
        if (sName.empty())
            continue;
        // A missing file is replaced by the error picture, so it shows up in the baked terrain.
        if (!TAV::FS::Exists(sName.c_str()))
            sName = "CommonAssets/System/error.tga";
        m_Diffuse[size_t(t)] = g_pTextureManager->GetTexture(sName.c_str(), kResidencyDynamic);
    }
}

// Turns a box in map units into pixels, redraws them tile by tile and refreshes all the levels
// they touch. An empty box is a valid call: outside a stroke it bakes what is pending.
void TerrainBaker::BakeArea(const TAV::Box& boxIn)
{
    TAV::Box box = boxIn;
    const bool bFast = s_bEditorStroke.load();
    // The box is baked at once in the quick quality and also remembered, so that the same area can
    // be compressed properly later.
    if (bFast) {
        if (!box.IsEmpty()) {
            if (m_Pending.IsEmpty())
                m_Pending = box;
            else
                m_Pending.AddBox(box);
        }
    } else if (!m_Pending.IsEmpty()) {
        // The first bake outside a stroke takes the gathered area along. An empty box is replaced
        // rather than added to, so its own corners do not stretch the result.
        if (box.IsEmpty())
            box = m_Pending;
        else
            box.AddBox(m_Pending);
        m_Pending = TAV::Box();
    }
    if (box.min.x == box.max.x && box.min.y == box.max.y)
        return;
    if (!m_pTerrain || m_hTarget == -1 || m_Levels.empty() || !g_pRenderDevice || !HasNamedType())
        return;
    const int64_t W = std::max(m_pTerrain->GetMapWidth(), 1), H = std::max(m_pTerrain->GetMapHeight(), 1);
    // Minimum rounded down, maximum up, so partly touched pixels count. On a map 480000 wide,
    // 100000 to 130000 gives 426.67 and 554.67, so pixels 426 up to 555. The product is taken in
    // 64 bits before dividing.
    const int32_t x0 = std::clamp(int32_t(kBakedSide * int64_t(box.min.x) / W), 0, kBakedSide);
    const int32_t x1 = std::clamp(int32_t((kBakedSide * int64_t(box.max.x) + W - 1) / W), 0, kBakedSide);
    const int32_t y0 = std::clamp(int32_t(kBakedSide * int64_t(box.min.y) / H), 0, kBakedSide);
    const int32_t y1 = std::clamp(int32_t((kBakedSide * int64_t(box.max.y) + H - 1) / H), 0, kBakedSide);
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetRenderTarget(0, m_hTarget);
    dev.SetRenderTarget(-1, -1);
    const TAV::Box view({0, 0, 0}, {kBakeTile, kBakeTile, 0});
    dev.SetViewport(&view);
    dev.SetDepthState(0, -1, 0);
    dev.SetCullMode(0);
    std::vector<uint32_t>& level0 = m_Levels[0];
    // Tiles start at the changed corner, not on a fixed grid, so a small change costs a single
    // tile.
    for (int32_t ty = y0; ty < y1; ty += kBakeTile) {
        const int32_t bottom = std::min(ty + kBakeTile, y1);
        for (int32_t tx = x0; tx < x1; tx += kBakeTile) {
            const int32_t right = std::min(tx + kBakeTile, x1);
            const TAV::Box tile({int32_t(int64_t(tx) * W / kBakedSide), int32_t(int64_t(ty) * H / kBakedSide), TAV::nInvalidZ},
                                {int32_t(int64_t(right) * W / kBakedSide), int32_t(int64_t(bottom) * H / kBakedSide),
                                 TAV::nInvalidZ});
            RenderTile(tile);
            // Reads just the part of the tile inside the changed area, straight to its place in
            // level 0; the row step is that of the full 2048-pixel image, 8192 bytes.
            dev.ReadTexture(m_hTarget, 0, 0, 0, 0, right - tx, bottom - ty, kBakedSide * 4,
                            &level0[size_t(ty) * kBakedSide + size_t(tx)]);
        }
    }
    // Goes from fine to coarse, as each level is averaged from the one before. Pixels 426 to 555
    // become 213 to 278, then 106 to 139. Coarser pixels at the rim also read finer ones outside
    // the range, which m_Levels keeps from earlier bakes.
    for (int32_t l = 1; l < kBakedLevels; ++l) {
        const int32_t w = kBakedSide >> l, s = 1 << l;
        BuildBakedLevel(m_Levels[size_t(l - 1)].data(), w * 2, m_Levels[size_t(l)].data(), w, x0 >> l,
                        std::min((x1 + s - 1) >> l, w), y0 >> l, std::min((y1 + s - 1) >> l, w));
    }
    CompressLevels(x0, y0, x1, y1, bFast);
    m_bBaked = true;
    // From here the states and targets that the tiles changed are set for the drawing that
    // follows.
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, kCmpLessEqual, 1);
    if (g_pEngine) {
        dev.SetRenderTarget(0, g_pEngine->m_hMainTarget);
        dev.SetRenderTarget(-1, g_pEngine->m_hMainDepth);
    }
    // Tests the box as it was passed in, not the one widened by pending areas: the event goes out
    // only for a request that names exactly the whole map with invalid z.
    if (boxIn.min.x == 0 && boxIn.min.y == 0 && boxIn.max.x == W && boxIn.max.y == H && boxIn.min.z == TAV::nInvalidZ &&
        boxIn.max.z == TAV::nInvalidZ) {
        ++m_nReadyEvents;
        ORB::GetEngineServices().Shell().PostTerminalEvent("OnBakedTerrainReady");
    }
}

bool TerrainBaker::HasNamedType() const
{
    for (size_t t = 0; t < m_Diffuse.size(); ++t)
        if (!ORB::GetTerrainTypeDef(int32_t(t)).name.empty())
            return true;
    return false;
}

// Lays the terrain patches that touch tile T into the target. Device coordinates run from -1 to 1
// over 256 pixels, and patches reaching over the edge are cut off there.
void TerrainBaker::RenderTile(const TAV::Box& T)
{
    RenderDevice& dev = *g_pRenderDevice;
    dev.ClearColor(-1, 0xFF00FFFFu);
    dev.SetVertexDeclaration(g_hQuadDecl);
    dev.SetVertexBuffer(0, g_hQuadBuffer, 0, 4);
    const int32_t P = std::max(m_pTerrain->GetHMapWidth() / 16, 1), Q = std::max(m_pTerrain->GetHMapHeight() / 16, 1);
    const float W = float(m_pTerrain->GetMapWidth()), H = float(m_pTerrain->GetMapHeight());
    float sy = -2.0f * kBakedSide / kBakeTile / float(Q);
    // Width of one patch in device coordinates: with P = 16 it is 2 * 2048 / 256 / 16 = 1, half a
    // tile.
    const float sx = 2.0f * kBakedSide / kBakeTile / float(P);
    const bool bD3D9 = dev.GetDeviceType() == kDeviceD3D9;
    auto frac = [](float v) { return v - std::floor(v); };
    // Moves the start back to the edge of the first patch: on a map 76800 high with Q = 16, a tile
    // starting at 7200 is 1.5 patches down, so with a patch height of 1, y is 1.5 and row 1 begins
    // half a patch above the tile. The 1/256 is half a pixel, which Direct3D 9 needs to line
    // pixels up with texels.
    float y = 1.0f + frac(float(T.min.y) * float(Q) / H) * std::abs(sy) + (bD3D9 ? 1.0f / 256.0f : 0.0f);
    // OpenGL's first target row lies at the bottom of its device coordinates: the tile is laid
    // out upwards there, so the rows read back run with the map's y on every device.
    if (dev.GetDeviceType() == kDeviceOpenGL) {
        y = -y;
        sy = -sy;
    }
    // A patch is 4800 units a side. The - 1 keeps a tile that ends exactly on a border, say at
    // 9600, from drawing row 2 as well.
    for (int32_t r = T.min.y / 4800; r <= (T.max.y - 1) / 4800; ++r) {
        float x = -1.0f - frac(float(T.min.x) * float(P) / W) * sx - (bD3D9 ? 1.0f / 256.0f : 0.0f);
        for (int32_t c = T.min.x / 4800; c <= (T.max.x - 1) / 4800; ++c) {
            const float afRect[4] = {x, y, sx, sy};
            DrawPatch(c, r, afRect);
            x += sx;
        }
        y += sy;
    }
    // Must happen before BakeArea reads the tile back.
    dev.ResolveRenderTarget(m_hTarget, nullptr);
}

void TerrainBaker::DrawPatch(int32_t nCol, int32_t nRow, const float* afRect)
{
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t nBase = m_pTerrain->GetBaseLayer();
    const int32_t n = int32_t(m_Diffuse.size());
    Shader* pLast = nullptr;
    // The base layer goes first (k = -1), then the other types in table order, each blended over
    // what is there. The base type is skipped in its own turn, so it is not drawn twice.
    for (int32_t k = -1; k < n; ++k) {
        const bool bBase = k < 0;
        const int32_t t = bBase ? nBase : k;
        if (!bBase && (t == nBase || !HasLayerMask(nCol, nRow, t)))
            continue;
        if (t < 0 || t >= n || ORB::GetTerrainTypeDef(t).name.empty())
            continue;
        Shader* pShader = bBase ? g_pBakeBase : g_pBakeSplat;
        if (!pShader)
            continue;
        pShader->EnsureLoaded();
        pLast = pShader;
        auto* pData = dynamic_cast<BakingShaderData*>(pShader->GetShaderData());
        if (!pData)
            continue;
        const int32_t* h = pData->m_aHandles;
        SetTerrainVector(pShader, h[BakingShaderData::kPatchMapping], afRect[0], afRect[1], afRect[2], afRect[3]);
        if (!bBase) {
            TextureRemap remap;
            // This call also fills remap, so the mapping may be set only after it.
            SetTerrainTexture(pShader, h[BakingShaderData::kSplatMap], GetLayerMaskRemap(nCol, nRow, t, &remap));
            SetTerrainVector(pShader, h[BakingShaderData::kSplatMapping], remap.m_fUOffset, remap.m_fVOffset,
                             remap.m_fUScale, remap.m_fVScale);
        }
        const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(t);
        // Pre-drawn types span the map like the splat pass: 16 tiles over (vertices - 1).
        const float tx = def.PreDrawnTerrain ? 16.0f / float(std::max(m_pTerrain->GetHMapWidth() - 1, 1))
                                             : std::clamp(def.tiles, 0.0f, 40.0f);
        const float ty = def.PreDrawnTerrain ? 16.0f / float(std::max(m_pTerrain->GetHMapHeight() - 1, 1))
                                             : std::clamp(def.tiles, 0.0f, 40.0f);
        // The last number shifts the texture by the patches before this one: with 2.5 tiles,
        // column 3 starts at 7.5 and ends at 10, where column 4 goes on without a seam. A
        // pre-drawn type on 257 vertices takes 16 / 256 = 0.0625 per patch, so 16 patches show the
        // picture once.
        SetTerrainVector(pShader, h[BakingShaderData::kDiffTransX], tx, 0.0f, 0.0f, float(nCol) * tx);
        SetTerrainVector(pShader, h[BakingShaderData::kDiffTransY], 0.0f, ty, 0.0f, float(nRow) * ty);
        if (g_pTextureManager)
            SetTerrainTexture(pShader, h[BakingShaderData::kDiffuseMap], g_pTextureManager->GetDeviceTexture(m_Diffuse[size_t(t)]));
        // The base replaces the clear colour; the other layers are mixed in by their alpha.
        if (bBase)
            dev.SetBlendState(0, -1, -1, -1, 0);
        else
            dev.SetBlendState(1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 0);
        pShader->Apply();
        dev.Draw(kPrimTriangleStrip, 4, 0);
    }
    if (pLast)
        pLast->UnbindTextures();
}

// Cluster fit for the finished bake, the faster range fit while an editor stroke lasts (the flags
// of the libsquish the engine links).
void TerrainBaker::CompressLevels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool bFast)
{
    std::vector<uint8_t> blocks;
    for (int32_t l = 0; l < kBakedLevels; ++l) {
        const int32_t w = kBakedSide >> l, s = 1 << l;
        // Widened to whole blocks, since a block is encoded from all its 16 pixels: 426 to 555
        // becomes 424 to 556. The extra pixels come from m_Levels, so unchanged neighbours keep
        // their content.
        const int32_t left = ((x0 >> l) / 4) * 4, right = std::min(Ceil4((x1 + s - 1) >> l), w);
        const int32_t top = ((y0 >> l) / 4) * 4, bottom = std::min(Ceil4((y1 + s - 1) >> l), w);
        if (right <= left || bottom <= top)
            continue;
        const int32_t rw = right - left, rh = bottom - top;
        blocks.assign(size_t(rw) * size_t(rh) / 2, 0);
        // Row steps are in bytes: 4 per pixel in the source, half a byte in the result. For 132
        // pixels that is 66, and one row of 33 blocks takes 4 x 66 = 264 bytes.
        EncodeDxtParallel(rw, rh, kFormatBGR8, w * 4, &m_Levels[size_t(l)][size_t(top) * size_t(w) + size_t(left)],
                          kFormatDXT1, rw / 2, blocks.data(), bFast ? squish::kColourRangeFit : squish::kColourClusterFit);
        g_pRenderDevice->UpdateTexture(m_hBaked, l, 0, left, top, rw, rh, rw / 2, blocks.data());
    }
}

// A folder set in m_sSaveFolder wins over the map's own; with neither, the result is empty and the
// file name stands alone.
std::string TerrainBaker::SaveFolder() const
{
    if (!m_sSaveFolder.empty())
        return m_sSaveFolder;
    const ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    return pRealm ? pRealm->m_mapPath : std::string();
}

void TerrainBaker::SaveBakedTexture()
{
    // Without a texture or device the request is left standing, so it can be met later.
    if (!GX::g_bSaveBakedTerrainTexture.load() || m_hBaked == -1 || !g_pRenderDevice)
        return;
    std::string sFolder = SaveFolder();
    if (!sFolder.empty() && sFolder.back() != '/')
        sFolder += '/';
    const std::string sPath = sFolder + "baked.dds", sTemp = sPath + ".tmp";
    // Written under a temporary name and renamed over the old file, so a crash or a failed
    // write never leaves a half file behind.
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (TAV::FS::Open(pBlock, sTemp.c_str(), 0x2E) || !pBlock)
        return;  // the request stays for the next frame
    const int64_t nSize = BakedDdsSize();
    // Null means success. The first error is kept and skips the remaining steps down to the
    // clean-up.
    const char* szErr = pBlock->SetSize(uint32_t(nSize));
    uint8_t aHeader[128];
    WriteBakedDdsHeader(aHeader);
    if (!szErr)
        szErr = pBlock->Write(0, aHeader, 128);
    std::vector<uint8_t> level;
    uint32_t uOffset = 128;
    for (int32_t l = 0; l < kBakedLevels && !szErr; ++l) {
        const int32_t w = kBakedSide >> l;
        level.assign(size_t(LevelBytes(l)), 0);
        // Takes the compressed blocks from the device as they are, so the file matches the texture
        // in use and nothing is encoded again.
        g_pRenderDevice->ReadTexture(m_hBaked, l, 0, 0, 0, w, w, w / 2, level.data());
        szErr = pBlock->Write(uOffset, level.data(), uint32_t(level.size()));
        uOffset += uint32_t(level.size());
    }
    if (!szErr)
        szErr = pBlock->Flush();
    // Drops the reference before the file is renamed, so this function no longer holds it open.
    pBlock = nullptr;
    if (!szErr) {
        TAV::FS::Delete(sPath.c_str());
        szErr = TAV::FS::Move(sTemp.c_str(), sPath.c_str());
    }
    // If a write failed, the old file has not been touched yet; only the temporary one is removed.
    if (szErr) {
        g_LogGX.Printf("Cannot write \"%s\": %s\n", sPath.c_str(), szErr);
        TAV::FS::Delete(sTemp.c_str());
    }
    // Cleared after an error too, so a failing write is not tried again each frame, unlike a file
    // that could not be opened.
    GX::g_bSaveBakedTerrainTexture = 0;
}

void TerrainBaker::CommitStrokeRegion()
{
    if (m_Pending.IsEmpty() || !m_pTerrain)
        return;
    // One unit of margin on each side; the saturating form keeps coordinates at the limits from
    // overflowing.
    TAV::Box box = TAV::GrowBoxSaturated(m_Pending, 1);
    box.min.z = box.max.z = TAV::nInvalidZ;
    // The terrain clips the box to the map.
    m_pTerrain->InvalidateType(box);
    m_Pending = TAV::Box();
}

// Tells of a loss once: the target is marked as filled right away, so the next call answers false.
// The caller has to bake again on true, as it will not be reminded.
bool TerrainBaker::IsBakeTargetLost()
{
    if (m_hTarget == -1 || !g_pRenderDevice)
        return false;
    if (g_pRenderDevice->IsRenderTargetFilled(m_hTarget))
        return false;
    g_pRenderDevice->MarkRenderTargetFilled(m_hTarget);
    return true;
}

}  // namespace GX
