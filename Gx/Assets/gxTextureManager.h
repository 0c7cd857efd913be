// The texture manager: texture ids by name, their residency modes, what to bind while a texture is not ready, and releasing device textures.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

class CDynamicTextureManager;
class TextureAtlasMgr;
struct Material;

// The texture-manager lock (recursive): taken by every public operation below, outermost of
// the texture locks; the dynamic texture manager's frame steps run inside it.
extern std::recursive_mutex g_TextureManagerLock;

// Ids given out stay bound to their names for the life of the process; a release frees the
// device texture only, and the next use loads it again.
class TextureManager {
public:
    explicit TextureManager(bool bDynamic);
    virtual ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // -1 for a null or empty name or one ending in '/'. Mode 2 while the dynamic manager is off
    // becomes 1; a 24-bit or TGA texture is loaded whole (mode 0); a dynamic texture smaller
    // than 256 on a side without a fallback-atlas entry is read asynchronously (mode 1).
    TextureId GetTexture(const char* szName, uint8_t uMode);
    // The handle to bind; the default texture's for -1, invalid records and failed loads. While
    // a mode-1 texture reads, the fallback atlas's texture for it, even -1.
    int32_t GetDeviceTexture(TextureId nId);
    TextureRemap GetTextureRemap(TextureId nId);
    // Width and height (z = INT_MAX); (0, 0) for -1.
    TAV::Point GetTextureSize(TextureId nId);
    const char* GetTextureName(TextureId nId);
    // -1 for -1 and for a record without a format.
    int32_t GetTextureFormat(TextureId nId);
    // 0 unless mode 1; polls the read only on the render thread. The caller holds the lock.
    uint8_t GetLoadState(TextureId nId);

    // Off the render thread the id is queued for the next Update.
    void ReleaseTexture(TextureId nId);
    void ReleaseByName(const char* szName);
    void ReleaseAndReset(TextureId& nId);
    // Render thread, once per frame: the releases queued from other threads and those that
    // waited for their read.
    void Update();

    bool IsDtmEnabled() const { return m_bDynamic; }
    void SetDtmEnabled(bool bOn);
    void RaiseSlotPriority(TextureId nId, float fPriority, int32_t nSlot);
    // Offers the material's textures to the dynamic manager at its distance term.
    void RequestMaterialTextures(const Material& material, float fDistance);
    void BeginFrame();
    // Clears and loads the interface atlas from root + "Textures/FX/" and, with the dynamic
    // manager on, the fallback atlas from root + "Textures/Fallback/".
    void LoadAtlases(const char* szRoot);

    CTextureLowLevel& Table() { return *m_pTable; }
    CDynamicTextureManager* Dtm() { return m_pDtm; }
    TextureAtlasMgr& InterfaceAtlas() { return *m_pUIAtlas; }
    TextureAtlasMgr& FallbackAtlas() { return *m_pFallbackAtlas; }
    float GetSlotWeight(int32_t nSlot) const { return m_afWeights[nSlot]; }

private:
    bool IsDynamic(const TextureRecord& r) const { return r.m_uMode == kResidencyDynamic && m_bDynamic && m_pDtm; }
    int32_t DefaultDeviceTexture();
    void ReleaseOnRenderThread(TextureId nId);

    bool m_bDynamic;
    float m_afWeights[10];
    CTextureLowLevel* m_pTable;
    TextureAtlasMgr* m_pUIAtlas;
    TextureAtlasMgr* m_pFallbackAtlas;
    CDynamicTextureManager* m_pDtm;
    std::mutex m_ReleaseLock;
    std::vector<TextureId> m_ReleaseQueue;  // under m_ReleaseLock
    std::vector<TextureId> m_Waiting;       // releases waiting for their read; render thread
};

extern TextureManager* g_pTextureManager;
// The handle to bind for a texture id; -1 for the id -1 or without a texture manager.
int32_t DeviceTextureOf(TextureId nId);
// Registered by InitTextures in mode 0; bound whenever nothing else can be.
extern TextureId g_nDefaultTexture;
// Set by the reload script function; cleared by LoadAtlases.
extern bool g_bTextureReloadRequested;

// Creates the manager (gx.UseDtm decides bDynamic for the renderer), loads the header caches of
// "BinAssets/" and registers "CommonAssets/System/gold-master-error.dds" as the default texture.
void InitTextures(bool bDynamic);
// Deletes the manager, releasing every device texture.
void ShutdownTextures();
// The interface layer's reading of a "*.rect.tga" centre rectangle. The default stands for a
// process without the layer: nothing read.
class IUIRectLoader {
public:
    virtual ~IUIRectLoader() = default;
    virtual void Load(const char* szFile);
};
// The loader in use; null puts the default back. Whoever sets it must outlive the setting.
void SetUIRectLoader(IUIRectLoader* pLoader);
IUIRectLoader& GetUIRectLoader();
// Whether a loader other than the default is set.
bool HasUIRectLoader();
// Every "*.rect.tga" under "UI/" and "CommonAssets/UI/" (recursively) to the interface layer's
// rectangle loader.
void LoadUIRects();
extern bool g_bUIRectsLoaded;
// Reloads the header caches of a folder into the running table (under the lock).
void LoadTextureHeaderCaches(const char* szFolder);
// The table's reads, polled under the texture-manager lock; true without a manager.
bool AreTextureReadsDone();
// True when the calling thread is the render thread.
bool IsRenderThread();

}  // namespace GX
