// The scene collection of objects: the per-cycle render-object update, culling, fade and pushing into the collecting scene's queue, over a context the engine fills.
#pragma once

#include <atomic>
#include <cstdint>

namespace ORB {
struct GameObject;
}

namespace GX {

class RenderObj;
struct Frustum;
struct PushBatch;
struct TSceneDescr;

// Collection pass flags.
constexpr uint32_t kCollectMain = 0x1;
constexpr uint32_t kCollectVisibilityGrid = 0x2;
constexpr uint32_t kCollectShadow = 0xC;
constexpr uint32_t kCollectSelection = 0x4000;

// What a collection reads, filled by the engine before a scene's objects are visited. What it
// asks of the layers above (the factory, the visibility grid, the precise selection) goes
// through the renderer services' object collection.
struct CollectContext {
    uint32_t m_uFrameStamp = 0;
    int32_t m_nBuildParity = 0;
    int32_t m_anRealTime[2] = {0, 0};  // ms, per parity
    int32_t m_anGameTime[2] = {0, 0};
    float m_fDistanceModifier = 1.0f;  // of the view being built
    int32_t m_nView = 0;
    TSceneDescr* m_pScene = nullptr;  // the collecting scene
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};  // the collecting scene's camera (metres)
    std::atomic<int32_t> m_nVisits{0};
    // Raised when the main scene collects an object with a water-object material.
    std::atomic<bool> m_bRefraction{false};
};

// The object's time in a collection: the build slot's real time for real-time objects, else its
// game time.
int32_t GetCollectTime(const CollectContext& ctx, const ORB::GameObject* pObject);
// Brings the object's render object up to the cycle: a parent first, then one update per cycle
// (later visits refresh only the camera distance); makes or remakes it through the factory when
// there is none or the update asks for another.
void UpdateObjectRenderData(CollectContext& ctx, ORB::GameObject* pObject);
// One visit: update, visibility grid, shadow casters only for shadow passes, frustum (the box as
// well near the camera), grass bending, fade, refraction, selection, and the push.
void CollectObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                   uint32_t uPassFlags);
// An object found by a map query: tested by its sphere before its first render object is made,
// collected when it has every required enum flag, and its visible attached objects after it.
void CollectRenderObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                         uint32_t uPassFlags, uint32_t uRequiredEnumFlags, int32_t nExtraRadius);
// The same with its visits added to nVisits instead of the context's shared count, which a loop
// over many objects raises once at its end.
void CollectRenderObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                         uint32_t uPassFlags, uint32_t uRequiredEnumFlags, int32_t nExtraRadius, int32_t& nVisits);

// The fade of an object at fDistance metres from the camera: its view-distance word v gives the
// far end v >> 5 and the near end far - 2 x (v & 31) (no fading for v = 0), both scaled by the
// view's distance modifier; full opacity (percent) before the near end, none from the far end.
float FadeFromViewDistance(uint16_t uViewDistance, float fModifier, float fDistance, float fOpacity);
// The same for an object through its render object's camera distance; nView -1 for shadow passes.
float GetObjectFade(ORB::GameObject* pObject, int32_t nTime, float fModifier, const RenderObj* pObj, int32_t nView);

}  // namespace GX
