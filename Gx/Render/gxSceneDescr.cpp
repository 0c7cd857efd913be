// One camera pass of a frame as a record: per-parity views, frustums, matrices, camera positions and terrain patches, the covered area, the scene flags and the scene's render queue.
#include "Gx/Render/gxSceneDescr.h"

#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"

namespace GX {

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

void SetSceneFlags(TSceneDescr& scene, int32_t nFlags)
{
    scene.m_nFlags = nFlags;
    scene.m_pQueue->m_nDeferred = (nFlags & kSceneDeferred) ? 1 : 0;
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
