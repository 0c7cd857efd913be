// The terrain scene of a realm as the frame build sees it: the patches a scene covers and the collection of the objects on them (one patch over the whole map until the terrain renderer exists).
#include "Gx/Render/gxTerrainScene.h"

#include <algorithm>
#include <vector>

#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crTasks.h"

namespace GX {

namespace {
// Objects per collecting call: enough to pay for a task, few enough to spread a small map.
constexpr uint32_t kObjectsPerSlice = 256;
constexpr uint32_t kRequiredEnumFlags = ORB::efLive | ORB::efVisible;
}  // namespace

void TerrainScene::SelectPatches(TSceneDescr& scene, int32_t nParity)
{
    std::vector<ScenePatch>& patches = scene.m_Patches[nParity & 1];
    patches.clear();
    if (m_pMap)
        patches.push_back(ScenePatch{0, 0.0f});
}

void TerrainScene::CollectPatches(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, uint32_t uPassFlags)
{
    if (!m_pMap || scene.m_Patches[nParity & 1].empty())
        return;
    ORB::MapObjectList objects;
    m_pMap->CollectAll(objects, kRequiredEnumFlags, 0xFFFFFFFFu);
    const Frustum* pFrustum = &scene.m_Frustum[nParity & 1];
    RenderQueue& queue = *scene.m_pQueue;
    const uint32_t uSlices = uint32_t((objects.size() + kObjectsPerSlice - 1) / kObjectsPerSlice);
    TAV::RunParallel(uSlices, [&](uint32_t uSlice) {
        PushBatch batch;
        const size_t uEnd = std::min(objects.size(), size_t(uSlice + 1) * kObjectsPerSlice);
        for (size_t i = size_t(uSlice) * kObjectsPerSlice; i < uEnd; ++i)
            CollectRenderObject(ctx, batch, objects[i], pFrustum, uPassFlags, kRequiredEnumFlags, 0);
        queue.PushOpsLocked(batch);
    });
}

}  // namespace GX
