// The interface layer's state shared by its units: the per-frame lists, the drawing state, the renderer layers and the device resources.
#pragma once
#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Shader/gxEffectDesc.h"
#include "Gx/UI/gxAtlasPacker.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILayer.h"
#include "Tav/Core/crStrID.h"

namespace GX {

class Shader;

// The second texture the next drawing call takes.
struct UILSecondTextureRequest {
    bool m_bActive = false;
    char m_szName[260] = {};
    TAV::Box m_Rect;
    bool m_bFit = true;
    bool m_bClamp = true;
    float m_fAngle = 0.0f;
    int32_t m_nAnimation = -1;
    // Set by a multi-piece recorder for its call: the whole drawing's box, across which a fitted
    // second texture stretches as if the pieces were one.
    bool m_bMapped = false;
    TAV::Box m_Whole;
};

// The device format of the layer's own textures (8-bit BGRA).
constexpr int32_t kFormatBGRA = 3;
constexpr int32_t kUILInitialLayers = 10;

// The shared vertex array, kept across rebuilds; it grows in place without initialising the
// vertices the executor writes anyway.
class UILVertexArray {
public:
    // Room for n more vertices at the end; the pointer is valid until the next Append.
    UILVertex* Append(size_t n)
    {
        if (m_uSize + n > m_uCapacity)
            Reserve(std::max(m_uCapacity * 2, m_uSize + n));
        UILVertex* p = m_p.get() + m_uSize;
        m_uSize += n;
        return p;
    }
    void Reserve(size_t n)
    {
        if (n <= m_uCapacity)
            return;
        std::unique_ptr<UILVertex[]> p(new UILVertex[n]);
        std::copy(m_p.get(), m_p.get() + m_uSize, p.get());
        m_p = std::move(p);
        m_uCapacity = n;
    }
    void Clear() { m_uSize = 0; }
    void Release()
    {
        m_p.reset();
        m_uSize = m_uCapacity = 0;
    }
    size_t Size() const { return m_uSize; }
    size_t Capacity() const { return m_uCapacity; }
    const UILVertex* Data() const { return m_p.get(); }
    std::span<const UILVertex> View() const { return {m_p.get(), m_uSize}; }

private:
    std::unique_ptr<UILVertex[]> m_p;
    size_t m_uSize = 0, m_uCapacity = 0;
};

// Everything below is guarded by the UI lock, except the three flags that other threads set.
struct UILState {
    // Per-frame lists.
    std::vector<UILDrawItem> m_Items;
    std::vector<UILInterpolation> m_Interpolations{UILInterpolation()};
    std::vector<UILAnimParams> m_Animations;
    std::vector<UILSecondTexture> m_SecondTextures;
    // Kept from one rebuild to the next.
    std::vector<UILBatch> m_Batches;
    UILVertexArray m_Vertices;

    // Drawing state; UILInit sets the colour to white and the font to the default one.
    uint32_t m_uColor = 0;
    uint8_t m_uDesaturation = 0;
    int32_t m_nFont = 0;
    int32_t m_nBlendMode = 1;
    TAV::Box m_Clip;
    int32_t m_nClipInterpolation = 0;
    int32_t m_nInterpolationTop = 0;
    UILSecondTextureRequest m_Request;
    TextureId m_nMinimapMask = -1;
    bool m_bInvalidationEnabled = true;
    std::atomic<bool> m_bRecordPending{false};
    std::atomic<bool> m_bRebuild{true};
    std::atomic<bool> m_bPurge{false};

    std::vector<std::vector<IUILRenderer*>> m_Layers;
    // Renderers that no shut-down deleted (a process that never made a device) go with the state.
    ~UILState()
    {
        for (std::vector<IUILRenderer*>& layer : m_Layers)
            for (IUILRenderer* pRenderer : layer)
                delete pRenderer;
    }
    std::vector<int32_t> m_ReleaseQueue;

    // Device resources (-1 when absent), between UILInit and UILShutdown.
    int32_t m_ahAtlas[2] = {-1, -1};
    int32_t m_nAtlasPage = 0;
    int32_t m_hPalette = -1;
    int32_t m_hVertexBuffer = -1;
    int32_t m_nVertexCapacity = 0;
    int32_t m_hDeclaration = -1;
    int32_t m_nAtlasWidth = 2048, m_nAtlasHeight = 1024;
    TAV::Point m_LargestImage;
    std::unique_ptr<AtlasPacker> m_pPacker;  // over the atlas page, between UILInit and UILShutdown

    // The image and text caches.
    std::vector<UILImageEntry> m_ImageEntries;
    std::unordered_map<std::string, int32_t> m_ImageMap;
    std::vector<UILTextEntry> m_TextEntries;
    std::unordered_map<std::string, int32_t> m_TextMap;
    int32_t m_nImagesPlaced = 0;
    int32_t m_nTextsPlaced = 0;
    std::vector<uint32_t> m_PendingPalette;
    bool m_bPalettePending = false;
    bool m_bResetListener = false;
    bool m_bAtlasBuilt = false;  // a page was cleared and laid out since start-up or the last reset
    // Texture reads asked for ahead of their texture items: (name, texture id).
    std::vector<std::pair<std::string, TextureId>> m_RequestedImages;

    // "UIL.fx" and its shaders by pass define.
    EffectDesc m_Effect;
    std::unordered_map<const char*, Shader*> m_Shaders;

    UILState();
};
UILState& GetUILState();

// The five pass defines, interned at start-up.
extern const TAV::StrID g_idUILPassClamp;
extern const TAV::StrID g_idUILPassClampAA;
extern const TAV::StrID g_idUILPassWrap;
extern const TAV::StrID g_idUILPassYuv;
extern const TAV::StrID g_idUILPassIndex;

// Steps 3-6 of every recorder, the UI lock held: appends the item, asks for a rebuild, attaches
// the requested second texture and, unless bKeepRequest, clears the request.
void UILAppendItem(const UILDrawItem& item, bool bKeepRequest);
// A multi-piece recorder's mapping for the rest of its call: the whole drawing's box.
void UILMapSecondTexture(const TAV::Box& whole);
// The end of a recording call: the second-texture request and its mapping are cleared.
void UILClearSecondTexture();
// Gives the item the current clip box, clip interpolation and interpolation.
void UILClipItem(const UILState& s, UILDrawItem& item);
// A draw item of the type with the current clip, interpolation and blend state.
UILDrawItem UILNewItem(int32_t nType, uint32_t uColor, uint8_t uDesaturation);
// Appends a copy of the animation record; its index, -1 for none.
int32_t UILAppendAnimation(const UILAnimParams* pAnimation);
// The current atlas page's device texture; -1 without one.
int32_t UILAtlasPage();
// The moment the replay evaluates at.
void UILReadClock(int32_t& nRealMs, int32_t& nGameMs);

}  // namespace GX
