// The base of render ops, the drawable units of a render object: material, pass flags, per-pass shaders and the draw description.
#include "Gx/Render/gxRenderOp.h"

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/RenderObj.h"

namespace GX {

void RenderObj::SetOps(IRenderOp* pOps, int32_t nCount, int32_t nStride)
{
    m_pOps = pOps;
    m_nOps = nCount;
    m_nOpStride = nStride;
    for (int32_t i = 0; i < nCount; ++i)
        GetOp(i)->m_pRenderObj = this;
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
        if (g_nRenderDeferred.m_nValue && (pMaterial->m_iBlend == 0 || nKind == 2 || nKind == 3)) {
            m_uPassFlags |= kOpPassDeferred;
            if ((pMaterial->m_uFlags & 0x80000) || pMaterial->m_aTextures[kSlotSSMask] != -1)
                m_uPassFlags |= kOpPassDeferredShade;
            if (nKind == 2) {
                m_uPassFlags |= kOpPassDecal;
                if (pMaterial->m_aTextures[kSlotNormal] == -1)
                    m_uPassFlags |= 0x2000000;
            }
        }
    }
    SetFlags(m_uOrder, true);
}

void IRenderOp::SetFlags(uint32_t uOrder, bool bForce)
{
    const uint32_t uOld = m_uOrder;
    m_uOrder = uOrder;
    if (!m_pMaterial || (!bForce && !((uOld ^ uOrder) & kOpShaderVariantBits)))
        return;
    if (m_uPassFlags & (kOpPassDeferred | kOpPassDeferredShade)) {
        if (m_uPassFlags & kOpPassDeferred)
            SelectShader(1);
        if (m_uPassFlags & kOpPassDeferredShade)
            SelectShader(2);
    } else {
        SelectShader(0);
    }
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
    SelectMeshShader(m_pBlendMaterial, *m_pMaterial, m_uOrder, nPass, pShader, pInstanced);
    m_apShaders[nPass] = pShader;
    m_apInstancedShaders[nPass] = pInstanced;
}

uint32_t IRenderOp::GetMaterialKey() const { return m_pMaterial ? uint32_t(m_pMaterial->m_iBlend) : 0; }

uint8_t IRenderOp::GetLayer() const { return m_pRenderObj ? m_pRenderObj->GetLayer() : 255; }

}  // namespace GX
