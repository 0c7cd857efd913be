// One camera pass of a frame as a record: per-parity views, frustums, matrices, camera positions and terrain patches, the covered area, the scene flags and the scene's render queue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {
class SceneParams;
}

namespace GX {

class RenderQueue;
struct FrameConstants;

// Scene flags.
constexpr int32_t kSceneMain = 0x1;
constexpr int32_t kSceneReflection = 0x2;
constexpr int32_t kSceneShadow = 0xC;
constexpr int32_t kSceneMainMark = 0x100;
constexpr int32_t kSceneDeferred = 0x400;

// A terrain patch selected for a scene: which patch and how far from the camera it lies.
struct ScenePatch {
    int32_t m_nPatch = 0;
    float m_fDistance = 0.0f;
};

struct TSceneDescr {
    // The queue gets mode 0 (main and reflection scenes) or 3 (shadow and light scenes).
    explicit TSceneDescr(int32_t nQueueMode);
    ~TSceneDescr();
    TSceneDescr(const TSceneDescr&) = delete;
    TSceneDescr& operator=(const TSceneDescr&) = delete;

    View m_View[2];
    Frustum m_Frustum[2];
    ORB::SceneParams* m_pSceneParams = nullptr;
    uint32_t m_uClearColor = 0;
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};  // camera position of the last build
    float m_afCameraParity[2][3] = {};
    int32_t m_nFlags = 0;
    FrameConstants* m_pFrameConstants = nullptr;
    std::vector<ScenePatch> m_Patches[2];
    int32_t m_aCovered[4] = {0, 0, -1, -1};  // map area: min x, min y, max x, max y; empty when max < min
    TAV::Matrix44 m_mView[2];
    TAV::Matrix44 m_mProj[2];
    TAV::Matrix44 m_mPassA[2];
    TAV::Matrix44 m_mPassB[2];
    int32_t m_nCollected = 0;
    std::unique_ptr<RenderQueue> m_pQueue;
};

// Sets the scene flags and what follows from them: the queue's deferred flag (bit 10) and its
// mode (3 for a shadow scene, else 0).
void SetSceneFlags(TSceneDescr& scene, int32_t nFlags);

// Start of a build of the prepare slot: its patches go, the queue's shared and prepare-slot
// buckets are emptied and the covered area becomes the empty box.
void ResetSceneParity(TSceneDescr& scene);

}  // namespace GX
