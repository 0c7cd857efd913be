// The interface layer's device lifetime (start-up, shut-down, clip reset and the device-reset listener), the colour conversions and the video and minimap items.
#include "Gx/UI/gxUILLifecycle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxDebugText.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Tav/Core/crUtf8.h"

namespace GX {

namespace {

void ReleaseAndClear(RenderDevice& device, int32_t& h)
{
    if (h >= 0)
        device.ReleaseResource(h);
    h = -1;
}

// A reset device lost the atlas contents: the next update lays everything out again.
void OnUILDeviceReset()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    s.m_nImagesPlaced = s.m_nTextsPlaced = 0;
    s.m_bAtlasBuilt = false;
    s.m_bRebuild = true;
}

}  // namespace

void UILInit()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const int32_t w = UILTextureWidth(), h = UILTextureHeight();
    s.m_nAtlasWidth = w;
    s.m_nAtlasHeight = h;
    s.m_LargestImage = TAV::Point(w / 2, h / 2);
    // The first update clears the current page and writes its white texels.
    for (int32_t& hPage : s.m_ahAtlas)
        hPage = pDevice->CreateTexture(w, h, 1, kFormatBGRA, 0);
    s.m_bAtlasBuilt = false;
    s.m_nAtlasPage = 0;
    s.m_hPalette = pDevice->CreateTexture(256, 1, 1, kFormatBGRA, 0);
    s.m_pPacker = std::make_unique<AtlasPacker>();
    s.m_pPacker->Init(TAV::Box(TAV::Point(0, 0), TAV::Point(w, h)));
    // A layer list freed by an earlier shut-down starts again with its ten layers.
    if (s.m_Layers.empty())
        s.m_Layers.resize(kUILInitialLayers);
    s.m_nFont = GetFontID("droid, 16");
    s.m_uColor = 0xFFFFFFFFu;
    s.m_uDesaturation = 0;
    UILResetClip();
    s.m_hDeclaration = pDevice->CreateVertexDeclaration(4, kUILVertexElements);
    s.m_bRebuild = true;
    if (!s.m_bResetListener) {
        pDevice->AddResetCallback(OnUILDeviceReset);
        s.m_bResetListener = true;
    }
    // The effect's name may have been forgotten by an earlier shut-down.
    s.m_Effect.SetFile("UIL.fx");
    // Index 0 stays the root record, so that items recorded before the first frame mean none.
    s.m_Interpolations.clear();
    s.m_Interpolations.reserve(256);
    s.m_Interpolations.push_back(UILInterpolation());
    s.m_nInterpolationTop = 0;
}

void UILShutdown()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    RenderDevice* pDevice = g_pRenderDevice;
    if (pDevice)
        for (int32_t h : s.m_ReleaseQueue)
            pDevice->ReleaseResource(h);
    s.m_ReleaseQueue.clear();
    for (std::vector<IUILRenderer*>& layer : s.m_Layers)
        for (IUILRenderer* pRenderer : layer)
            delete pRenderer;
    s.m_Layers.clear();
    s.m_Layers.shrink_to_fit();
    if (pDevice) {
        if (s.m_bResetListener)
            pDevice->RemoveResetCallback(OnUILDeviceReset);
        for (int32_t& h : s.m_ahAtlas)
            ReleaseAndClear(*pDevice, h);
        ReleaseAndClear(*pDevice, s.m_hPalette);
        ReleaseAndClear(*pDevice, s.m_hVertexBuffer);
        ReleaseAndClear(*pDevice, s.m_hDeclaration);
    }
    s.m_bResetListener = false;
    s.m_ahAtlas[0] = s.m_ahAtlas[1] = s.m_hPalette = s.m_hVertexBuffer = s.m_hDeclaration = -1;
    s.m_nVertexCapacity = 0;
    s.m_pPacker.reset();
    // The caches' own textures go with the device; the next start-up builds everything again.
    if (pDevice) {
        for (UILImageEntry& e : s.m_ImageEntries)
            ReleaseAndClear(*pDevice, e.ownTexture);
        for (UILTextEntry& e : s.m_TextEntries)
            ReleaseAndClear(*pDevice, e.ownTexture);
    }
    s.m_ImageEntries.clear();
    s.m_ImageMap.clear();
    s.m_TextEntries.clear();
    s.m_TextMap.clear();
    s.m_nImagesPlaced = s.m_nTextsPlaced = 0;
    s.m_RequestedImages.clear();
    s.m_bAtlasBuilt = false;
    ResetDebugText();
    // The shaders belong to the cache, which goes with the device.
    s.m_Effect.SetFile(nullptr);
    s.m_Shaders.clear();
    s.m_Interpolations.clear();
    s.m_Batches.clear();
    s.m_Vertices.Release();
    s.m_bRebuild = true;
}

void UILResetClip()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    const TAV::Point size = UILGetBackBufferSize();
    GetUILState().m_Clip = TAV::Box(TAV::Point(0, 0), TAV::Point(size.x, size.y));
}

// Computed on the 0..255 components themselves: the same quotients as on components divided by
// 255, without the rounding that could turn 128 / 255 x 255 into 127.
void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v)
{
    r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
    const int32_t nMax = std::max({r, g, b}), nMin = std::min({r, g, b}), nDelta = nMax - nMin;
    float fHue = 0.0f;
    if (nDelta != 0) {
        if (r == nMax) {
            fHue = 60.0f * float(g - b) / float(nDelta);
            if (g < b)
                fHue += 360.0f;
        } else if (g == nMax) {
            fHue = 60.0f * float(b - r) / float(nDelta) + 120.0f;
        } else {
            fHue = 60.0f * float(r - g) / float(nDelta) + 240.0f;
        }
    }
    h = int32_t(fHue * 255.0f / 360.0f);
    s = nMax != 0 ? nDelta * 255 / nMax : 0;
    v = nMax;
}

void HSVtoRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b)
{
    h = std::clamp(h, 0, 255), s = std::clamp(s, 0, 255), v = std::clamp(v, 0, 255);
    const float fSector = float(h) * 360.0f / 255.0f / 60.0f;
    int32_t i = int32_t(std::floor(fSector));
    const float f = fSector - float(i);
    if (i >= 6)
        i = 0;
    const float fs = float(s) / 255.0f, fv = float(v);
    const int32_t p = int32_t(fv * (1.0f - fs));
    const int32_t q = int32_t(fv * (1.0f - f * fs));
    const int32_t t = int32_t(fv * (1.0f - (1.0f - f) * fs));
    TAV::HueSectorToRgb(i, v, p, q, t, r, g, b);
}

void UILDrawVideo(const TAV::Box& destination, Video* pVideo, uint32_t uColor, uint8_t uDesaturation)
{
    if (!pVideo)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILDrawItem item;
    item.type = kUILVideo;
    item.video = pVideo;
    item.P[0] = destination.min;
    item.P[1] = destination.max;
    const TAV::Point size = pVideo->GetSize();
    item.P[2] = TAV::Point(0, 0);
    item.P[3] = TAV::Point(size.x, size.y);
    item.color = uColor;
    item.desaturation = uDesaturation;
    UILClipItem(s, item);
    UILAppendItem(item, false);
}

void UILDrawMinimap(const TAV::Box& destination, float fAngle)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILDrawItem item;
    item.type = kUILMinimap;
    item.texture = s.m_nMinimapMask;
    item.P[0] = destination.min;
    item.P[1] = destination.max;
    item.angle = fAngle;
    UILClipItem(s, item);
    s.m_Items.push_back(item);
    s.m_bRebuild = true;
}

void UILSetMinimapMask(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    GetUILState().m_nMinimapMask =
        (szName && *szName && g_pTextureManager) ? g_pTextureManager->GetTexture(szName, kResidencyAsync) : -1;
}

}  // namespace GX
