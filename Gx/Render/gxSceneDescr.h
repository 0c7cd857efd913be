// The frame description and its camera passes: per-parity views, frustums, matrices, camera positions and terrain patches, the covered area, the scene flags, each pass's render queue, and their task side.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Gx/Render/gxTerrainPatch.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/SceneParams.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crTasks.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

class LightRenderObj;
class RenderObj;
class RenderQueue;

// What the frame's tasks report to whoever counts them (the render engine): a scene description
// raises the count when queued and lowers it when finished; the frame description only lowers it.
// Both run inside the CPU task queue's completions.
class IFrameTaskCounter {
public:
    virtual ~IFrameTaskCounter() = default;
    virtual void OnFrameTaskQueued() = 0;
    virtual void OnFrameTaskFinished() = 0;
};

// Scene flags.
constexpr int32_t kSceneMain = 0x1;
constexpr int32_t kSceneReflection = 0x2;
constexpr int32_t kSceneShadow = 0xC;
constexpr int32_t kSceneMainMark = 0x100;
constexpr int32_t kSceneDeferred = 0x400;

// The kinds of a scene queue's buckets (RenderQueue::DrawQueueKind draws one), by what they
// hold. The deferred kinds are shared by both frame parities, the others exist per parity.
enum QueueKind : int32_t {
    kQueueDeferred = 0,        // deferred operations, into the G-buffer
    kQueueDeferredDecals = 1,  // deferred decals, over the resolved depth
    kQueueIndoorMask = 2,      // deferred operations pushed for the indoor mask
    kQueueOpaque = 3,          // opaque forward operations
    kQueueDeferredShade = 4,   // a deferred queue's operations lit in the light pass
    kQueueEarlyBlend = 5,      // blend modes 5 and 8, before the transparent kinds
    kQueueTransparent = 6,     // faded or blended forward operations
    kQueueLateBlend = 7,       // blend mode 2, after the sorted grass
    kQueueOwnBucket = 8,       // operations that ask for a bucket of their own, drawn last
};

// A join task: its own run is empty, it finishes after its queue's sort tasks.
struct TSceneDescr : public TAV::Task {
    // The queue gets mode 0 (main and reflection scenes) or 3 (shadow and light scenes).
    explicit TSceneDescr(int32_t nQueueMode);
    ~TSceneDescr() override;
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
    std::vector<TerrainPatch> m_Patches[2];
    float m_fNearDistance = 0.0f;  // metres: selected patches nearer than this get full detail
    // Metres: water above this height does not count as visible in the scene (per parity).
    float m_afWaterHeightLimit[2] = {1e30f, 1e30f};
    int32_t m_aCovered[4] = {0, 0, -1, -1};  // map area: min x, min y, max x, max y; empty when max < min
    TAV::Matrix44 m_mView[2];
    TAV::Matrix44 m_mProj[2];
    TAV::Matrix44 m_mPassA[2];
    TAV::Matrix44 m_mPassB[2];
    int32_t m_nCollected = 0;
    std::unique_ptr<RenderQueue> m_pQueue;
    IFrameTaskCounter* m_pCounter = nullptr;  // null: nobody counts

    void OnQueued() override;
    bool OnFinished() override;
};

constexpr int32_t kFrameExtraScenes = 96;
constexpr int32_t kFrameLightRecords = 200;
constexpr int32_t kFrameCodeRenderables = 256;

// One light of the frame as its render object registered it for the lighting passes.
struct FrameLight {
    LightRenderObj* m_pLight = nullptr;
    int32_t m_nFlags = 0;           // the light's flag word, specular and shadow bits possibly cleared
    int32_t m_nSortKey = 0;         // camera distance minus the shadow distance, truncated
    int32_t m_nFirstShadowView = -1;  // its first shadow scene among the extra scenes, -1 none
    int32_t m_nShadowViews = 0;     // 0, 1 or 6
    float m_fShadowFade = 1.0f;     // 0 full shadow .. 1 none
    float m_fSpecularStrength = 0.0f;
    float m_mMaskTransform[16] = {};  // world position to mask texture coordinates (row vectors)
};

// Everything the render thread needs to draw one frame of one view, double-buffered by parity
// inside. A join task like the scene descriptions: its own run and on-queued are empty.
struct TFrameDescr : public TAV::Task {
    // The counter is handed to every scene description as well.
    explicit TFrameDescr(IFrameTaskCounter* pCounter = nullptr);
    ~TFrameDescr() override;
    TFrameDescr(const TFrameDescr&) = delete;
    TFrameDescr& operator=(const TFrameDescr&) = delete;

    TSceneDescr* m_pMainScene = nullptr;
    TSceneDescr* m_pReflectionScene = nullptr;
    ORB::SceneParams m_SceneParams;  // the view's parameters, copied at the start of each build
    FrameConstants m_aConstants[2];
    TSceneDescr* m_apExtraScenes[kFrameExtraScenes] = {};
    int32_t m_nExtraScenes = 0;
    float m_fNearestPatch = 0.0f;
    FrameLight* m_pLights = nullptr;
    // Registrations of the build; keeps rising past the list's end, readers clamp it.
    std::atomic<int32_t> m_nLights{0};
    int32_t m_nLightsToDraw = 0;  // min(registrations, list size), set before the light pass
    RenderObj* m_apCodeRenderables[2][kFrameCodeRenderables] = {};
    int32_t m_anCodeRenderables[2] = {0, 0};
    IFrameTaskCounter* m_pCounter = nullptr;
    TAV::Box m_aViewport[2];
    TAV::Box m_aSceneRect[2];
    int32_t m_anView[2] = {0, 0};
    // The parity's build made the reflection scene (water reflection on and water in view).
    bool m_abReflection[2] = {false, false};
    // The accumulation sample (ORB::ScreenshotRequest::m_uSample) whose sub-pixel offset the
    // parity's build put into its projection; 0 for none.
    uint32_t m_auSample[2] = {0, 0};

    // Claims a light record; null once all are taken (the count still rises). Any collecting
    // thread.
    FrameLight* AddLight();
    bool OnFinished() override;
};

// Sets the scene flags and what follows from them: the queue's deferred flag (bit 10) and its
// mode (3 for a shadow scene, else 0).
void SetSceneFlags(TSceneDescr& scene, int32_t nFlags);

// Start of a build of the prepare slot: its patches go, the queue's shared and prepare-slot
// buckets are emptied and the covered area becomes the empty box.
void ResetSceneParity(TSceneDescr& scene);

}  // namespace GX
