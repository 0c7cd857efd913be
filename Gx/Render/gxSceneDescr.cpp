// The frame description and its camera passes: per-parity views, frustums, matrices, camera positions and terrain patches, the covered area, the scene flags, each pass's render queue, and their task side.
#include "Gx/Render/gxSceneDescr.h"

#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"

#include <cfloat>

namespace GX {


// Builds the frame's scene descriptions, shares out its light records and reports task progress to
// a counter. TFrameDescr owns its scenes and lends each its constants array and counter, so a
// scene must not outlive its frame. A build clears a scene with ResetSceneParity, which empties
// only the patch list of the current prepare slot.
TSceneDescr::TSceneDescr(int32_t nQueueMode) : m_pQueue(std::make_unique<RenderQueue>(nQueueMode))
{
    for (int i = 0; i < 2; ++i) {
        m_mView[i] = TAV::Matrix44::Identity();
        m_mProj[i] = TAV::Matrix44::Identity();
        m_mPassA[i] = TAV::Matrix44::Identity();
        m_mPassB[i] = TAV::Matrix44::Identity();
    }
}

TSceneDescr::~TSceneDescr() = default;

void TSceneDescr::OnQueued()
{
    if (m_pCounter)
        m_pCounter->OnFrameTaskQueued();
}

bool TSceneDescr::OnFinished()
{
    if (m_pCounter)
        m_pCounter->OnFrameTaskFinished();
    return true;
}

TFrameDescr::TFrameDescr(IFrameTaskCounter* pCounter) : m_pCounter(pCounter)
{
    m_pMainScene = new TSceneDescr(0);
    m_pReflectionScene = new TSceneDescr(0);
    for (TSceneDescr*& pScene : m_apExtraScenes)
        pScene = new TSceneDescr(3);
    // The extra scenes share the frame's constants and counter with the two main ones; without the
    // counter their queued and finished calls would report nothing.
    for (TSceneDescr* pScene : m_apExtraScenes)
        pScene->m_pFrameConstants = m_aConstants, pScene->m_pCounter = pCounter;
    for (TSceneDescr* pScene : {m_pMainScene, m_pReflectionScene})
        pScene->m_pFrameConstants = m_aConstants, pScene->m_pCounter = pCounter;
    m_pLights = new FrameLight[kFrameLightRecords];
    m_fNearestPatch = FLT_MAX;
    for (FrameConstants& c : m_aConstants)
        c.Reset();
}

TFrameDescr::~TFrameDescr()
{
    delete m_pMainScene;
    delete m_pReflectionScene;
    for (TSceneDescr* pScene : m_apExtraScenes)
        delete pScene;
    delete[] m_pLights;
}

FrameLight* TFrameDescr::AddLight()
{
    // The atomic add gives each thread its own index without a lock. Index 199 gets the last
    // record; index 200 gets null.
    const int32_t n = m_nLights.fetch_add(1, std::memory_order_acq_rel);
    return n < kFrameLightRecords ? &m_pLights[n] : nullptr;
}

bool TFrameDescr::OnFinished()
{
    if (m_pCounter)
        m_pCounter->OnFrameTaskFinished();
    return true;
}

void SetSceneFlags(TSceneDescr& scene, int32_t nFlags)
{
    scene.m_nFlags = nFlags;
    scene.m_pQueue->m_nDeferred = (nFlags & kSceneDeferred) ? 1 : 0;
    // Either bit of kSceneShadow is enough: flags 0x404 give deferred 1 and mode 3. This replaces
    // the mode chosen at construction.
    scene.m_pQueue->m_nMode = (nFlags & kSceneShadow) ? 3 : 0;
}

void ResetSceneParity(TSceneDescr& scene)
{
    scene.m_Patches[g_RenderFrame.m_nPrepareSlot & 1].clear();
    scene.m_pQueue->ClearQueueParity();
    scene.m_aCovered[0] = scene.m_aCovered[1] = 0;
    scene.m_aCovered[2] = scene.m_aCovered[3] = -1;
}

}  // namespace GX
