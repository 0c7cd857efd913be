// The base of render ops, the drawable units of a render object: material, pass flags, per-pass shaders, state keys and words, and the deferred shader selections.
#include "Gx/Render/gxRenderOp.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RenderObj.h"

namespace GX {

namespace {

// Pending selections share the render-thread work lock.
std::vector<PendingShaderRequest> g_PendingRequests;
// Changed only with g_RenderWorkLock held, so it follows the list's size; reading it without the
// lock lets op destructors skip the lock when nothing waits.
std::atomic<int32_t> g_nPendingRequests{0};

// Keeps the low 12 bits, so serials 0x1234 and 0x5234 both give 0x234. Equal bits only place draws
// side by side; they don't prove the same shader.
uint32_t ShaderSortBits(const Shader* pShader) { return pShader ? uint32_t(pShader->m_nSerial) & 0xFFFu : 0u; }

}  // namespace

void RenderObj::SetOps(IRenderOp* pOps, int32_t nCount, int32_t nStride)
{
    m_pOps = pOps;
    m_nOps = nCount;
    m_nOpStride = nStride;
    // Objects that set no layer sort in layer 1, as do detached ones.
    const uint8_t uLayer = GetLayer();
    const uint32_t uBits = m_pOwner && uLayer != 255 ? uLayer & 7u : 1u;
    for (int32_t i = 0; i < nCount; ++i) {
        GetOp(i)->m_pRenderObj = this;
        GetOp(i)->SetLayerBits(uBits);
    }
}

// Requests hold raw op pointers, so a dying op must leave the list before its memory goes.
IRenderOp::~IRenderOp()
{
    if (g_nPendingRequests.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_RenderWorkLock);
    // One op can have several requests, one per pass or repeated, hence a sweep of the whole list.
    const auto it = std::remove_if(g_PendingRequests.begin(), g_PendingRequests.end(),
                                   [this](const PendingShaderRequest& r) { return r.m_pOp == this; });
    g_PendingRequests.erase(it, g_PendingRequests.end());
    g_nPendingRequests.store(int32_t(g_PendingRequests.size()), std::memory_order_release);
}

void IRenderOp::SetMaterial(const Material* pMaterial)
{
    m_pMaterial = pMaterial;
    if (!pMaterial) {
        m_uPassFlags = 0x208;
    } else {
        m_uPassFlags = pMaterial->m_uFlags;
        // Projected decals and roads draw in the deferred passes even though they blend.
        const int32_t nKind = pMaterial->m_iSpecial;
        // Blend mode 0 qualifies by itself; kinds 2 and 3 qualify whatever their blend mode.
        if (g_nRenderDeferred.m_nValue && (pMaterial->m_iBlend == 0 || nKind == 2 || nKind == 3)) {
            m_uPassFlags |= kOpPassDeferred;
            if ((pMaterial->m_uFlags & 0x80000) || pMaterial->m_aTextures[kSlotSSMask] != -1)
                m_uPassFlags |= kOpPassDeferredShade;
            if (nKind == 2) {
                m_uPassFlags |= kOpPassDecal;
                if (pMaterial->m_aTextures[kSlotNormal] == -1)
                    m_uPassFlags |= kOpPassDecalNoNormal;
            }
        }
    }
    // Passes the current word back with force on, so only the shaders change. The pass flags must
    // be final by now, since SetFlags picks the passes from them.
    SetFlags(m_uOrder, true);
    // The upper bit says the material blends, the lower one carries the transparent flag: blend
    // mode 2 with flag 0x2 gives 2 | 1 = 3, stored in key bits 27-28.
    const uint32_t uBlend = ((pMaterial && pMaterial->m_iBlend) ? 2u : 0u) | ((m_uPassFlags & kOpPassTransparent) >> 1);
    for (int32_t p = 0; p < kRenderPassCount; ++p) {
        uint32_t& k = m_auStateKeys[p];
        k = (k & ~0x18000000u) | uBlend << 27;
        if (pMaterial)
            k = (k & ~0x07FFF800u) | (pMaterial->m_uSortOrder & 0xFFFFu) << 11;
    }
}

void IRenderOp::SetFlags(uint32_t uOrder, bool bForce)
{
    const uint32_t uOld = m_uOrder;
    // Ops of one object are pushed by several workers: an unchanged word is not written again.
    if (uOld != uOrder)
        m_uOrder = uOrder;
    // A change of 0x1 lies outside the variant mask and keeps the shaders; a change of 0x10 lies
    // inside and reselects them.
    if (!m_pMaterial || (!bForce && !((uOld ^ uOrder) & kOpShaderVariantBits)))
        return;
    // A deferred op gets shaders for pass 1, pass 2 or both, and its forward pass is not selected
    // here.
    if (m_uPassFlags & (kOpPassDeferred | kOpPassDeferredShade)) {
        if (m_uPassFlags & kOpPassDeferred)
            SelectShader(1);
        if (m_uPassFlags & kOpPassDeferredShade)
            SelectShader(2);
    } else {
        SelectShader(0);
    }
    // Tested apart from the branch above, because forward and deferred ops can both cast shadows.
    if (m_uPassFlags & kOpPassShadowCaster)
        SelectShader(3);
}

void IRenderOp::SelectShader(int32_t nPass)
{
    if (!m_pMaterial || nPass < 0 || nPass >= kRenderPassCount)
        return;
    // A pass the material has no effect for draws nothing: both shaders become null.
    Shader* pShader = nullptr;
    Shader* pInstanced = nullptr;
    // Reads m_uOrder, which is why SetFlags stores the new word before it selects.
    const bool bReady = SelectMeshShader(m_pBlendMaterial, *m_pMaterial, m_uOrder, nPass, pShader, pInstanced);
    // Only a selection that found an effect can become ready later.
    if (!bReady && !IsRenderThread() && !GetPassEffectName(m_pMaterial->m_idKind, nPass).IsEmpty()) {
        std::lock_guard<std::recursive_mutex> lock(g_RenderWorkLock);
        g_PendingRequests.push_back({this, nPass});
        g_nPendingRequests.fetch_add(1, std::memory_order_release);
    }
    // Runs even when the shader isn't ready: the pass holds this result until the queued request
    // repeats the selection.
    SetPassShader(nPass, pShader, pInstanced);
}

void IRenderOp::SetPassShader(int32_t nPass, Shader* pShader, Shader* pInstanced)
{
    if (nPass < 0 || nPass >= kRenderPassCount)
        return;
    if (m_apShaders[nPass] == pShader && m_apInstancedShaders[nPass] == pInstanced)
        return;
    m_apShaders[nPass] = pShader;
    m_apInstancedShaders[nPass] = pInstanced;
    // Only the plain shader feeds the key; a change of the instanced one alone leaves these bits
    // as they were.
    m_auStateKeys[nPass] = (m_auStateKeys[nPass] & ~0xFFFu) | ShaderSortBits(pShader);
}

// The layer takes the top three bits, so it outweighs the rest of the key in an ascending sort:
// layer 3 becomes 0x60000000.
void IRenderOp::SetLayerBits(uint32_t uLayer)
{
    for (int32_t p = 0; p < kRenderPassCount; ++p)
        m_auStateKeys[p] = (m_auStateKeys[p] & 0x1FFFFFFFu) | (uLayer & 7u) << 29;
}

// The queue copies this half into the low word of its sort key, so entries with equal pass keys
// are then grouped by tag.
void IRenderOp::SetOwnerTag(uint16_t uTag) { m_auStateKeys[4] = (m_auStateKeys[4] & 0xFFFFu) | uint32_t(uTag) << 16; }

// PushOp chooses the bucket of non-deferred ops by this value: 5 and 8 share one, 2 has its own,
// and 0 counts as opaque.
uint32_t IRenderOp::GetMaterialKey() const { return m_pMaterial ? uint32_t(m_pMaterial->m_iBlend) : 0; }

uint8_t IRenderOp::GetLayer() const { return m_pRenderObj ? m_pRenderObj->GetLayer() : 255; }

// Duplicates are not filtered; a second request just repeats the same selection.
void QueuePendingShaderRequest(IRenderOp* pOp, int32_t nPass)
{
    std::lock_guard<std::recursive_mutex> lock(g_RenderWorkLock);
    g_PendingRequests.push_back({pOp, nPass});
    g_nPendingRequests.fetch_add(1, std::memory_order_release);
}

int32_t GetPendingShaderRequestCount() { return g_nPendingRequests.load(std::memory_order_acquire); }

std::vector<PendingShaderRequest> TakePendingShaderRequests()
{
    std::lock_guard<std::recursive_mutex> lock(g_RenderWorkLock);
    std::vector<PendingShaderRequest> out;
    out.swap(g_PendingRequests);
    // Reset while the lock is still held, or a request filed in between would be wiped from the
    // count.
    g_nPendingRequests.store(0, std::memory_order_release);
    return out;
}

// Must run on the render thread: there SelectShader files no new request, while elsewhere an
// unready shader would be queued again.
void RunPendingShaderRequests()
{
    // Works on the list taken out, so the lock is not held while shaders are selected.
    for (const PendingShaderRequest& r : TakePendingShaderRequests())
        r.m_pOp->SelectShader(r.m_nPass);
}

}  // namespace GX
