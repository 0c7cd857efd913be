// The object occlusion map: a grey-level texture over the whole map that darkens the terrain under and around objects, redrawn in 64 x 64 tiles where objects changed.
#include "Gx/Terrain/gxTerrainOcclusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"

namespace GX {

namespace {

// Keeps a square texture of darkening values over the map and repaints parts of it on request.
// UpdateOcclusionMap turns a changed world box into a range of tiles, gathers the flagged objects
// around each one as casters, lets DrawOcclusionTile compute the values and uploads them as bytes.
// The texture handle and its side are shared state set together on creation and cleared together
// by ReleaseOcclusionMap. A new texture forces a repaint of the whole map, whatever box the caller
// passed.
int32_t g_hOcclusion = -1;
int32_t g_nOcclusionSide = 0;
constexpr uint32_t kOccluderFlag = 0x8000;

// gx.TerrainAORes read as the texture's side: below 1 no texture, at most 8192.
int32_t OcclusionSide()
{
    const int32_t n = g_nTerrainAORes.m_nValue;
    return n < 1 ? 0 : std::min(n, 8192);
}

}  // namespace

uint8_t OcclusionByte(float fValue)
{
    // Full cover is stored as 128, not 255: 1.0 gives 128 and 0.5 gives 64. The conversion drops
    // the fraction.
    return uint8_t(std::clamp(int32_t(fValue * 128.0f), 0, 255));
}

void DrawOcclusionTile(const std::vector<OcclusionCaster>& casters, int32_t nCol, int32_t nRow, int32_t nSide,
                       int32_t nMapWidth, float* pTile)
{
    // Cleared before the size check, so an invalid side or map width still yields a tile of zeros.
    std::fill(pTile, pTile + kOcclusionTile * kOcclusionTile, 0.0f);
    if (nSide < 1 || nMapWidth < 1)
        return;
    const double W = double(nSide) / double(nMapWidth);  // texels per world unit
    for (const OcclusionCaster& o : casters) {
        // Widened to 64 bits before subtracting, so far-apart bounds cannot overflow.
        const int64_t dx = int64_t(o.m_nX1) - o.m_nX0, dy = int64_t(o.m_nY1) - o.m_nY0;
        const double L = std::sqrt(double(dx * dx + dy * dy));
        // Half the footprint's diagonal in texels: 600 x 800 units at 0.01 texels per unit gives
        // 1000 * 0.01 * 0.5 = 5. A footprint without extent is skipped below, which also avoids
        // dividing by zero.
        const double fScale = L * W * 0.5;
        if (fScale <= 0.0)
            continue;
        // The darkest point is the object's position, not the middle of its bounds, so off-centre
        // bounds darken unevenly.
        const double cx = double(o.m_nX) * W, cy = double(o.m_nY) * W;
        // The texels inside the bounds, within this tile.
        const int32_t i0 = std::max(int32_t(std::ceil(double(int64_t(o.m_nX) + o.m_nX0) * W)) - nCol * kOcclusionTile, 0);
        // Lower bounds round up and upper bounds down, so only texels within the bounds count.
        // Bounds from 70.2 to 80.9 in column 1 become local texels 7 to 16. A caster beside the
        // tile ends with i0 > i1 and draws nothing.
        const int32_t i1 = std::min(int32_t(std::floor(double(int64_t(o.m_nX) + o.m_nX1) * W)) - nCol * kOcclusionTile,
                                    kOcclusionTile - 1);
        const int32_t j0 = std::max(int32_t(std::ceil(double(int64_t(o.m_nY) + o.m_nY0) * W)) - nRow * kOcclusionTile, 0);
        const int32_t j1 = std::min(int32_t(std::floor(double(int64_t(o.m_nY) + o.m_nY1) * W)) - nRow * kOcclusionTile,
                                    kOcclusionTile - 1);
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) {
                // Distances use texel coordinates of the whole texture, so a caster crossing a
                // tile border fades without a seam.
                const double tx = double(nCol * kOcclusionTile + i), ty = double(nRow * kOcclusionTile + j);
                const double d = std::clamp(std::hypot(tx - cx, ty - cy) / fScale, 0.0, 1.0);
                float& v = pTile[j * kOcclusionTile + i];
                // The maximum, not a sum: overlapping objects don't add up and their order doesn't
                // matter.
                v = std::max(v, float(1.0 - d));
            }
    }
}

void UpdateOcclusionMap(bool bChanged, const TAV::Box& box)
{
    bool bWhole = false;
    // The old texture has to go first, because the side is read only when a texture is created.
    if (g_nTerrainAORes.m_bChanged) {
        g_nTerrainAORes.m_bChanged = 0;
        ReleaseOcclusionMap();
        bWhole = true;
    }
    if (!g_pRenderDevice)
        return;
    if (g_hOcclusion == -1) {
        const int32_t t = OcclusionSide();
        if (t < 1)
            return;
        g_hOcclusion = g_pRenderDevice->CreateTexture(t, t, 1, kFormatBGRA8, 2048);
        g_nOcclusionSide = t;
        SetTerrainAOTexture(g_hOcclusion);
        bWhole = true;
    }
    if ((!bWhole && !bChanged) || g_hOcclusion == -1)
        return;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return;
    // Both axes are scaled by the map's x extent; the lower limit of 1 keeps the divisions below
    // valid.
    const int64_t b = std::max(pRealm->GetMapBox().max.x, 1), t = g_nOcclusionSide;
    const int64_t x0 = bWhole ? 0 : box.min.x, x1 = bWhole ? b : box.max.x;
    const int64_t y0 = bWhole ? 0 : box.min.y, y1 = bWhole ? b : box.max.y;
    const int64_t nTiles = (t + kOcclusionTile - 1) / kOcclusionTile;
    const int32_t c0 = int32_t(std::clamp<int64_t>(t * x0 / b / kOcclusionTile, 0, nTiles));
    // The end tile is exclusive and rounded up. With 1024 texels over 102400 units, x from 10000
    // to 20000 covers texels 100 to 200, hence c0 = 1 and c1 = 4.
    const int32_t c1 = int32_t(std::clamp<int64_t>((t * x1 / b + 63) / kOcclusionTile, 0, nTiles));
    const int32_t r0 = int32_t(std::clamp<int64_t>(t * y0 / b / kOcclusionTile, 0, nTiles));
    const int32_t r1 = int32_t(std::clamp<int64_t>((t * y1 / b + 63) / kOcclusionTile, 0, nTiles));
    // Static so the array is kept between calls; this ties the function to one thread at a time.
    static std::vector<ORB::GameObject*> s_Objects(2500);
    std::vector<OcclusionCaster> casters;
    std::vector<float> tile(size_t(kOcclusionTile) * kOcclusionTile);
    std::vector<uint32_t> texels(tile.size());
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            // The tile's world area grows by 1000 units on each side, to catch objects standing
            // outside whose bounds reach in.
            const TAV::Box query({int32_t(int64_t(c) * kOcclusionTile * b / t - 1000), int32_t(int64_t(r) * kOcclusionTile * b / t - 1000), TAV::nInvalidZ},
                                 {int32_t(int64_t(c + 1) * kOcclusionTile * b / t + 1000),
                                  int32_t(int64_t(r + 1) * kOcclusionTile * b / t + 1000), TAV::nInvalidZ});
            s_Objects.resize(std::max<size_t>(s_Objects.size(), 2500));
            const int32_t n = pRealm->m_pMap->CollectBoxArray(query, s_Objects.data(), int32_t(s_Objects.size()), 0, 0xFFFFFFFFu);
            casters.clear();
            for (int32_t k = 0; k < n; ++k) {
                const ORB::GameObject* pObject = s_Objects[size_t(k)];
                if (!pObject || !(pObject->m_enumFlags & kOccluderFlag) || !pObject->m_pEntity)
                    continue;
                const ORB::Entity::State* pState = pObject->m_pEntity->GetState(pObject->m_state);
                if (!pState)
                    continue;
                // The scale is a percentage: at 150 a bound of -200 becomes -300.
                const int64_t s = pObject->m_scale;
                OcclusionCaster o;
                o.m_nX = pObject->m_ptPos.x;
                o.m_nY = pObject->m_ptPos.y;
                o.m_nX0 = int32_t(pState->m_Box.min.x * s / 100);
                o.m_nY0 = int32_t(pState->m_Box.min.y * s / 100);
                o.m_nX1 = int32_t(pState->m_Box.max.x * s / 100);
                o.m_nY1 = int32_t(pState->m_Box.max.y * s / 100);
                casters.push_back(o);
            }
            DrawOcclusionTile(casters, c, r, int32_t(t), int32_t(b), tile.data());
            for (size_t k = 0; k < tile.size(); ++k)
                texels[k] = 0x01010101u * OcclusionByte(tile[k]);
            // The last tile is clipped to the texture.
            const int32_t w = int32_t(std::min<int64_t>(kOcclusionTile, t - int64_t(c) * kOcclusionTile));
            const int32_t h = int32_t(std::min<int64_t>(kOcclusionTile, t - int64_t(r) * kOcclusionTile));
            // A side of 100 needs two tiles per row, the second 36 texels wide. The row pitch
            // stays that of a full tile, since the source array keeps its 64-texel rows.
            if (w > 0 && h > 0)
                g_pRenderDevice->UpdateTexture(g_hOcclusion, 0, 0, c * kOcclusionTile, r * kOcclusionTile, w, h,
                                               kOcclusionTile * 4, texels.data());
        }
}

int32_t GetOcclusionMap()
{
    return g_hOcclusion;
}

void ReleaseOcclusionMap()
{
    if (g_hOcclusion != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(g_hOcclusion);
    // Compared before the handle is reset, so a texture set by someone else stays in place.
    if (GetTerrainAOTexture() == g_hOcclusion)
        SetTerrainAOTexture(-1);
    g_hOcclusion = -1;
    g_nOcclusionSide = 0;
}

}  // namespace GX
