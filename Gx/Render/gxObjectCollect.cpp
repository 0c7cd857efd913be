// The scene collection of objects: the per-cycle render-object update, culling, fade and pushing into the collecting scene's queue, over a context the engine fills.
#include "Gx/Render/gxObjectCollect.h"

#include <algorithm>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/RenderObj.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

// Decides which game objects enter the collecting scene's queue and with what fade.
// CollectRenderObject walks an object and its attached children, rejects some by a rough sphere
// before a render object is made for them, and hands the rest to a shared visit. That visit first
// brings the render object up to date through UpdateObjectRenderData, then filters by visibility
// grid, shadow flag, frustum and fade before it pushes. The context's frame stamp, parity, times
// and camera must be filled beforehand, because they choose the update path, the transforms and
// the distances.
RenderObj* IObjectCollection::CreateRenderObject(ORB::GameObject* pObject, RenderObj* pOld)
{
    return g_pEngine ? g_pEngine->CreateRenderObject(pObject, pOld) : nullptr;
}

bool IObjectCollection::IsHidden(int32_t, int32_t, int32_t)
{
    return false;
}

void IObjectCollection::Select(ORB::GameObject* pObject, RenderObj* pObj)
{
    // Mesh objects under the mouse ray take a precise-selection id.
    if (auto* pMesh = dynamic_cast<GXRenderObj*>(pObj)) {
        const float sphere[4] = {pObj->m_afWorldSphere[0], pObj->m_afWorldSphere[1], pObj->m_afWorldSphere[2],
                                 pObj->m_afWorldSphere[3]};
        RegisterSelectable(sphere, pMesh->m_uSelectionId, pObject);
    }
}

float FadeFromViewDistance(uint16_t uViewDistance, float fModifier, float fDistance, float fOpacity)
{
    const float fOpaque = fOpacity * 0.01f;
    if (uViewDistance == 0)
        return fOpaque;
    // Bits 5 and up hold the far end, the low five bits half the fade length. The word 3205 is 100
    // x 32 + 5: with a modifier of 1 the far end is 100 and the near end 90, so at 95 an object of
    // 100 percent opacity gets 5/10 = 0.5.
    const float fFar = float(uViewDistance >> 5) * fModifier;
    const float fNear = float(int32_t(uViewDistance >> 5) - 2 * int32_t(uViewDistance & 31)) * fModifier;
    if (fFar <= 0.0f)
        return fOpaque;
    if (fDistance >= fFar)
        return 0.0f;
    // A fade span shorter than one metre is divided by 1 instead, which avoids a huge quotient;
    // the fade then starts below full opacity.
    if (fDistance > fNear)
        return fOpaque * std::max(0.0f, (fFar - fDistance) / std::max(1.0f, fFar - fNear));
    return fOpaque;
}

float GetObjectFade(ORB::GameObject* pObject, int32_t nTime, float fModifier, const RenderObj* pObj, int32_t nView)
{
    if (!pObject)
        return 0.0f;
    const float fOpacity = float(pObject->GetVisualOpacity(nView, nTime));
    // Without a render object the distance counts as 0.
    return FadeFromViewDistance(pObject->m_fadeDist, fModifier, pObj ? pObj->m_fCameraDistance : 0.0f, fOpacity);
}

namespace {

// Drops the low ten bits of a frame stamp, so stamps that differ only there belong to the same
// cycle: 0x1403 and 0x1407 both become 0x1400.
constexpr uint32_t kCycleMask = ~0x3FFu;
constexpr uint32_t kClassPerScene = 0x2000;
constexpr uint32_t kClassNoFadeCut = 0x10000;
// Spans bits 0x2000 to 0x10000 and so includes both class bits above.
constexpr uint32_t kClassSelfDrawn = 0x1E000;  // particles, trails, code-drawn objects, lights
constexpr uint32_t kEnumNoPreTest = 0x200000;

float CameraDistance(const float* pCamera, const RenderObj& obj)
{
    const float dx = pCamera[0] - obj.m_afWorldSphere[0];
    const float dy = pCamera[1] - obj.m_afWorldSphere[1];
    const float dz = pCamera[2] - obj.m_afWorldSphere[2];
    const float q = dx * dx + dy * dy + dz * dz;
    // q times its reciprocal square root is the distance, as an estimate. Zero is returned
    // directly, since the reciprocal of zero would spoil the product.
    return q == 0.0f ? 0.0f : q * TAV::RecipSqrtEstimate(q);
}

ORB::GameObject* GetParent(ORB::GameObject* pObject)
{
    if (pObject->m_enumFlags & ORB::efRoot)
        return nullptr;
    const ORB::ComponentAttach* pAttach = pObject->GetComponentAttach();
    return pAttach ? pAttach->m_pParent : nullptr;
}

}  // namespace

int32_t GetCollectTime(const CollectContext& ctx, const ORB::GameObject* pObject)
{
    const int32_t nParity = ctx.m_nBuildParity & 1;
    return (pObject->m_gameFlags & ORB::gofRealTimeAnim) ? ctx.m_anRealTime[nParity] : ctx.m_anGameTime[nParity];
}

void UpdateObjectRenderData(CollectContext& ctx, ORB::GameObject* pObject)
{
    RenderObj* pObj = pObject->m_pRenderObj.load(std::memory_order_acquire);
    if (pObj) {
        const uint32_t uStamp = uint32_t(pObj->m_nStamp);
        // The flag bit of the other parity: bit 19 when building parity 0, bit 18 when building
        // parity 1. While it is set on the render object, the short path below is refused.
        const uint32_t uOtherSeen = 1u << (((ctx.m_nBuildParity & 1) ^ 1) + 18);
        const bool bThisCycle = (uStamp & kCycleMask) == (ctx.m_uFrameStamp & kCycleMask);
        // For these classes the whole stamp must match, low bits included, so a scene with a
        // different stamp updates them again within the same cycle.
        const bool bPerSceneStale = (pObject->m_classFlags & kClassPerScene) && uStamp != ctx.m_uFrameStamp;
        if (bThisCycle && !(pObj->m_uFlags & uOtherSeen) && !bPerSceneStale) {
            // The distance cannot be reused from an earlier visit, because each context brings its
            // own camera; the fade and the near-camera box test read it.
            pObj->m_fCameraDistance = CameraDistance(ctx.m_afCamera, *pObj);
            return;
        }
    }
    if (ORB::GameObject* pParent = GetParent(pObject))
        UpdateObjectRenderData(ctx, pParent);
    const int32_t nTime = GetCollectTime(ctx, pObject);
    if (pObj) {
        pObj->m_nStamp = int32_t(ctx.m_uFrameStamp);
        // A false result means the existing render object stays in use and the work is done. A
        // true result falls through to the factory, which gets the old object along with the
        // request.
        if (!pObj->Update(nTime, 0))
            return;
    }
    RenderObj* pNew = GetRendererServices().ObjectCollection().CreateRenderObject(pObject, pObj);
    if (!pNew)
        return;
    pNew->m_nStamp = int32_t(ctx.m_uFrameStamp);
    pObject->SetRenderObject(pObj, pNew);
    // The pointer is read back because the new object may not be the one installed; only when it
    // is does it get its first update, and otherwise it is not touched again here.
    if (pObject->m_pRenderObj.load(std::memory_order_acquire) == pNew)
        pNew->Update(nTime, 1);
}

namespace {

// A visit without its count: the callers count the visits and raise the shared count once.
void CollectObjectUncounted(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                            uint32_t uPassFlags)
{
    UpdateObjectRenderData(ctx, pObject);
    // Loaded only after the update, which may have created or replaced the render object; a
    // pointer taken earlier could be stale.
    RenderObj* pObj = pObject->m_pRenderObj.load(std::memory_order_acquire);
    if (!pObj)
        return;
    const int32_t nTime = GetCollectTime(ctx, pObject);
    if (uPassFlags & kCollectVisibilityGrid) {
        const TAV::Point p = pObject->GetVisualPosAt(nTime);
        if (GetRendererServices().ObjectCollection().IsHidden(p.x, p.y, p.z))
            return;
    }
    // The shadow constant covers two bits, and either one makes this a shadow pass.
    const bool bShadow = (uPassFlags & kCollectShadow) != 0;
    if (bShadow && !(pObj->m_uFlags & kRoFlagShadowCaster))
        return;
    if (pFrustum) {
        const float sphere[4] = {pObj->m_afWorldSphere[0], pObj->m_afWorldSphere[1], pObj->m_afWorldSphere[2],
                                 pObj->m_afWorldSphere[3]};
        if (pFrustum->TestSphere(sphere) == kFrustumOutside)
            return;
        // Near the camera a mesh's box as well. The mesh flag first: other kinds never cast, and
        // meshes only near the camera (most objects stand far).
        float box[6];
        // The limit grows with the object: with a bounding radius of 2 m the box is tested when
        // the camera is nearer than 10 m.
        if ((pObj->m_uFlags & kRoFlagMesh) && pObj->m_fCameraDistance < 5.0f * sphere[3])
            if (auto* pMesh = dynamic_cast<GXRenderObj*>(pObj);
                pMesh && pMesh->GetBoundingBox(box) &&
                pFrustum->TestTransformedBox(box, GetWorldMatrix(pObj->m_Transforms[ctx.m_nBuildParity & 1])) ==
                    kFrustumOutside)
                return;
    }
    // Stands after the frustum test but before the fade cut, so a bender that has faded out still
    // registers while one outside the frustum does not.
    if (pObject->m_gameFlags & ORB::gofGrassBender)
        RegisterGrassBender(pObject);
    const float fFade = GetObjectFade(pObject, nTime, ctx.m_fDistanceModifier, pObj, bShadow ? -1 : ctx.m_nView);
    // Nearly invisible objects stop here, except the exempt class, which is pushed even at a fade
    // of 0.
    if (fFade < 0.001f && !(pObject->m_classFlags & kClassNoFadeCut))
        return;
    // This code only ever raises the flag, so threads may store it in any order and relaxed
    // ordering is enough.
    if ((uPassFlags & kCollectMain) && (pObj->m_uFlags & kRoFlagWaterObject))
        ctx.m_bRefraction.store(true, std::memory_order_relaxed);
    if (uPassFlags & kCollectSelection)
        GetRendererServices().ObjectCollection().Select(pObject, pObj);
    if (ctx.m_pScene && ctx.m_pScene->m_pQueue)
        pObj->PushRenderOps(*ctx.m_pScene->m_pQueue, batch, pObj->m_uFlags, fFade);
}

}  // namespace

void CollectObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                   uint32_t uPassFlags)
{
    ctx.m_nVisits.fetch_add(1, std::memory_order_relaxed);
    CollectObjectUncounted(ctx, batch, pObject, pFrustum, uPassFlags);
}

void CollectRenderObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                         uint32_t uPassFlags, uint32_t uRequiredEnumFlags, int32_t nExtraRadius)
{
    // The recursion counts into this local, so the shared atomic is touched once for the whole
    // tree of attached objects.
    int32_t nVisits = 0;
    CollectRenderObject(ctx, batch, pObject, pFrustum, uPassFlags, uRequiredEnumFlags, nExtraRadius, nVisits);
    ctx.m_nVisits.fetch_add(nVisits, std::memory_order_relaxed);
}

void CollectRenderObject(CollectContext& ctx, PushBatch& batch, ORB::GameObject* pObject, const Frustum* pFrustum,
                         uint32_t uPassFlags, uint32_t uRequiredEnumFlags, int32_t nExtraRadius, int32_t& nVisits)
{
    // Every required bit must be set, and a mask of 0 accepts any object. Failing this or the
    // sphere test skips only the object itself; its children are still walked below.
    if ((pObject->m_enumFlags & uRequiredEnumFlags) == uRequiredEnumFlags) {
        bool bVisible = true;
        // Spares the making of a render object for something out of view. It applies only to
        // objects that have an entity and are neither moving nor animated, since it relies on the
        // stored position; with a render object present, the visit's own test does the job.
        if (pFrustum && !pObject->m_pRenderObj.load(std::memory_order_acquire) &&
            !(pObject->m_classFlags & kClassSelfDrawn) && pObject->m_pEntity &&
            !(pObject->m_gameFlags & (ORB::gofMoving | ORB::gofAnimated)) && !(pObject->m_enumFlags & kEnumNoPreTest)) {
            const TAV::Point p = pObject->m_ptPos;
            // Scale is in percent and the radii are in centimetres: scale 100, entity radius 150
            // and extra radius 50 give (150 + 50) x 0.01 = 2 m.
            const float fRadius =
                (float(pObject->m_scale) * float(pObject->m_pEntity->m_nMaxRadius) / 100.0f + float(nExtraRadius)) * 0.01f;
            const float sphere[4] = {float(p.x) * 0.01f, float(p.y) * 0.01f, float(pObject->GetGroundZ()) * 0.01f, fRadius};
            bVisible = pFrustum->TestSphere(sphere) != kFrustumOutside;
        }
        if (bVisible) {
            ++nVisits;
            CollectObjectUncounted(ctx, batch, pObject, pFrustum, uPassFlags);
        }
    }
    ORB::ComponentAttach* pAttach =
        (pObject->m_classFlags & ORB::cfComponentAttach) ? pObject->GetComponentAttach() : nullptr;
    for (ORB::GameObject* pChild = pAttach ? pAttach->m_pFirstChild : nullptr; pChild;) {
        ORB::ComponentAttach* pChildAttach = pChild->GetComponentAttach();
        if ((pChild->m_enumFlags & (ORB::efLive | ORB::efVisible)) == (ORB::efLive | ORB::efVisible)) {
            // The bits are added before the recursion so that the child's own visit, and through
            // it the deeper levels, see them. They are only added here, never cleared.
            pChild->m_gameFlags |= uint32_t(pObject->m_gameFlags) & 0x8000040u;
            CollectRenderObject(ctx, batch, pChild, pFrustum, uPassFlags, uRequiredEnumFlags, nExtraRadius, nVisits);
        }
        // Reached for skipped children too, so one that is not live and visible drops out with
        // everything attached to it while its siblings are still visited.
        pChild = pChildAttach ? pChildAttach->m_pNextSibling : nullptr;
    }
}

}  // namespace GX
