// The render engine's part of loading a scene: the atlas pages, the packed meshes and animations, and every entity state's render data.
#include <mutex>

#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Assets/gxTextureAtlas.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxEngine.h"

namespace GX {

namespace {

// Both atlases while the dynamic texture manager is on, else the interface atlas alone.
template <class Fn>
void ForEachAtlas(Fn fn)
{
    if (!g_pTextureManager)
        return;
    fn(g_pTextureManager->InterfaceAtlas());
    if (g_pTextureManager->IsDtmEnabled())
        fn(g_pTextureManager->FallbackAtlas());
}

}  // namespace

void Engine::BeginLoading(const char* szList, const char* szAtlasRoot)
{
    (void)szList;
    m_bMeshesLoaded = false;
    m_bRenderDataMade = false;
    m_bLoadingDtmStarted = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        ForEachAtlas([](TextureAtlasMgr& atlas) { atlas.ReleasePageTextures(); });
        if (g_pTextureManager)
            g_pTextureManager->LoadAtlases(szAtlasRoot ? szAtlasRoot : "");
    }
    ReleaseAllStateRenderData();
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        ForEachAtlas([](TextureAtlasMgr& atlas) { atlas.StartPageReads(); });
    }
    // The meshes and animations stay cached: render objects of the scene being left may still
    // hold them, and a reload by path finds the same files.
    StartAssetLoading();
    m_bLoadingInProgress = true;
}

bool Engine::PollLoading()
{
    bool bReady = true;
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        ForEachAtlas([&](TextureAtlasMgr& atlas) { bReady = atlas.PollPageReads() && bReady; });
    }
    // The precache loader's steps: uploads of meshes loaded off this thread and the collected
    // quanta; true once the packed load and every quantum are done.
    const bool bPrecached = StepAssetLoading();
    if (GetLoadPackedMeshesAndAnimsTask().IsIdle())
        m_bMeshesLoaded = true;
    if (m_bMeshesLoaded) {
        // The precache loader made every state's render data when it began; an engine not yet
        // booted (its frame objects come after loading) takes that as made.
        if (!m_bRenderDataMade && m_bBooted)
            MakeAllStateRenderData();
        m_bRenderDataMade = m_bRenderDataMade || m_bBooted || bPrecached;
        if (!bReady) {
            m_bLoadingInProgress = true;
            return false;
        }
        if (!m_bLoadingDtmStarted) {
            std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
            if (g_pTextureManager && g_pTextureManager->IsDtmEnabled() && g_pTextureManager->Dtm())
                g_pTextureManager->Dtm()->Start();
            m_bLoadingDtmStarted = true;
        }
    }
    m_bLoadingInProgress = !(bReady && m_bMeshesLoaded && m_bRenderDataMade && bPrecached);
    return !m_bLoadingInProgress;
}

}  // namespace GX
