// Mesh render objects: the level of detail of the owner's state, one render op per sub-mesh, queueing by pass and bucket, and the per-object shader parameters of a draw.
#include "Gx/Render/gxRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"

namespace GX {

std::atomic<int32_t> GXRenderObj::s_nLive{0};

namespace {

std::atomic<int32_t> g_nLiveOps{0};

constexpr int16_t kNoNearBound = -10000;
constexpr int16_t kNoFarBound = 10000;

// The bounds between which LOD nLOD of the list is right; nLOD -1 (no choice made) has none. Switch distances beyond the 16-bit range are clamped into it.
void SetLODBounds(RenderObj& obj, const StateRenderData* pData, int32_t nLOD)
{
    const int32_t nCount = pData ? int32_t(pData->m_Levels.size()) : 0;
    auto Bound = [](int32_t n) { return int16_t(std::clamp(n, -32768, 32767)); };
    obj.m_nLODNear = nLOD > 0 && nLOD < nCount && nLOD != g_nObjectLODCapMin.m_nValue
                         ? Bound(pData->m_Levels[size_t(nLOD)].m_nSwitchDistance)
                         : kNoNearBound;
    obj.m_nLODFar = nLOD >= 0 && nLOD + 1 < nCount && nLOD != g_nObjectLODCapMax.m_nValue
                        ? Bound(pData->m_Levels[size_t(nLOD + 1)].m_nSwitchDistance)
                        : kNoFarBound;
}

}  // namespace

TAV::Matrix44 GetWorldMatrix(const RenderTransform& t)
{
    TAV::Matrix44 m = TAV::Matrix44::Identity();
    const float s = t.m_fScale;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = s != 1.0f ? t.m_Rotation[r][c] * s : t.m_Rotation[r][c];
    TAV::Matrix44::SetTranslation(m, t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]);
    return m;
}

GXRenderObj::RenderOp::RenderOp() { ++g_nLiveOps; }

GXRenderObj::RenderOp::~RenderOp() { --g_nLiveOps; }

int32_t GXRenderObj::GetLiveOpCount() { return g_nLiveOps.load(); }

void GXRenderObj::RenderOp::BindObject(Shader* pShader, float fFade)
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    if (!pShader || !pOwner || !m_pSubMesh)
        return;
    const TAV::Matrix44 world = GetWorldMatrix(pOwner->m_Transforms[g_RenderFrame.m_nDrawSlot & 1]);
    ShaderObjectView view;
    view.m_pObject = pOwner->m_pOwner;
    view.m_aInstanceParams[0] = m_fObjectValue;
    ShaderMaterialView material;
    if (m_pMaterial)
        FillShaderMaterialView(*m_pMaterial, material);
    pShader->BindObjectParameters(&view, world.m, m_pMaterial ? &material : nullptr, nullptr, m_uOrder, fFade);
    ShaderProgram* pProgram = pShader->m_pProgram.Get();
    if (!pProgram)
        return;
    const GXMesh* pMesh = pOwner->GetMesh();
    if (int32_t h = pShader->m_aGlobalHandles[kGpUnpackCoef]; h && pMesh)
        pProgram->SetConstants(h, pMesh->m_PositionDecode, 1);
    const int32_t nTable = m_pSubMesh->m_nBoneTable;
    const float* pPalette = pOwner->GetPalette();
    if (int32_t h = pShader->m_aGlobalHandles[kGpSkeleton]; h && nTable > 0 && pPalette) {
        // The table's order is the order the vertices' blend indices address.
        float rows[kMaxBoneTable * kPaletteFloatsPerBone];
        const int32_t n = std::min(nTable, kMaxBoneTable);
        for (int32_t k = 0; k < n; ++k)
            memcpy(&rows[k * kPaletteFloatsPerBone], &pPalette[m_pSubMesh->m_pBoneTable[k] * kPaletteFloatsPerBone],
                   sizeof(float) * kPaletteFloatsPerBone);
        pProgram->SetConstants(h, rows, 3 * n);
    }
}

void GXRenderObj::RenderOp::BindMaterial(Shader* pShader)
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    if (!pShader)
        return;
    ShaderMaterialView material;
    if (m_pMaterial)
        FillShaderMaterialView(*m_pMaterial, material);
    pShader->BindMaterial(m_uOrder, m_pMaterial ? &material : nullptr, nullptr);
    const GXMesh* pMesh = pOwner ? pOwner->GetMesh() : nullptr;
    if (int32_t h = pShader->m_aGlobalHandles[kGpUnpackCoef]; h && pMesh && pShader->m_pProgram)
        pShader->m_pProgram.Get()->SetConstants(h, pMesh->m_PositionDecode, 1);
}

void GXRenderObj::RenderOp::GetDrawDesc(DrawDesc& out)
{
    if (!m_pSubMesh)
        return;
    const SubMeshDev& s = *m_pSubMesh;
    out.m_hVertexBuffer = s.m_VertexBuffer.m_nHandle;
    out.m_hIndexBuffer = s.m_IndexBuffer.m_nHandle;
    out.m_hVertexDecl = GetVertexDeclaration(s.m_nFormat);
    out.m_nVertexOffset = s.m_VertexBuffer.m_nOffset;
    out.m_nVertexCount = s.m_nVertices;
    out.m_nStride = s.m_VertexBuffer.m_nStride;
    out.m_nFirstIndex = s.m_IndexBuffer.m_nOffset / 2;
    out.m_nIndexCount = s.m_nIndices;
}

void GXRenderObj::RenderOp::GetDebugName(char* pOut, size_t uSize)
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    if (!pOut || !uSize)
        return;
    const char* szName = pOwner && pOwner->GetMesh() ? pOwner->GetMesh()->m_sName.c_str() : "";
    const size_t n = std::min(strlen(szName), uSize - 1);
    memcpy(pOut, szName, n);
    pOut[n] = 0;
}

GXRenderObj::GXRenderObj(ORB::GameObject* pOwner) : RenderObj(pOwner)
{
    m_uFlags = (m_uFlags & ~0xEu) | kRoFlagMesh;
    ++s_nLive;
}

GXRenderObj::~GXRenderObj()
{
    m_pRenderOps.reset();
    if (ORB::GameObject* pOwner = m_pOwner)
        pOwner->SetRenderObject(this, nullptr);
    --s_nLive;
}

void GXRenderObj::SetMesh(GXMesh* pMesh)
{
    m_pMesh = pMesh;
    SetOps(nullptr, 0, 0);
    m_pRenderOps.reset();
    const int32_t n = pMesh ? pMesh->m_nSubMeshes : 0;
    if (n <= 0)
        return;
    m_pRenderOps.reset(new RenderOp[size_t(n)]);
    SetOps(&m_pRenderOps[0], n, int32_t(sizeof(RenderOp)));
    for (int32_t i = 0; i < n; ++i) {
        RenderOp& op = m_pRenderOps[i];
        op.m_pSubMesh = &pMesh->m_pSubMeshes[i];
        op.m_uSortKey = (op.m_uSortKey & 0xFFFFu) | uint32_t(op.m_pSubMesh->m_nSerial) << 16;
    }
}

void GXRenderObj::SetMaterials(const Material* pSet)
{
    m_uFlags &= ~(kRoFlagAnimatedMaterial | kRoFlagShadowCaster);
    ORB::GameObject* pOwner = m_pOwner;
    const float fDeposition =
        pOwner && (pOwner->m_gameFlags & ORB::gofDeposition) ? float(pOwner->GetDepositionScale()) : 0.0f;
    const int32_t nSetSize = pSet ? pSet->m_iNumSubMaterials + 1 : 0;
    for (int32_t i = 0; i < m_nOps; ++i) {
        RenderOp& op = m_pRenderOps[i];
        op.m_fObjectValue = fDeposition;
        const int32_t nIndex = op.m_pSubMesh ? op.m_pSubMesh->m_nMaterial : -1;
        // A sub-mesh whose index lies outside the set draws without material rather than
        // reading past it.
        const Material* pMaterial = nIndex >= 0 && nIndex < nSetSize ? &pSet[nIndex] : nullptr;
        op.SetMaterial(pMaterial);
        if (pMaterial && pMaterial->m_iParamA != 0)
            m_uFlags |= kRoFlagAnimatedMaterial;
        if (pMaterial && (pMaterial->m_uFlags & 0x200))
            m_uFlags |= kRoFlagShadowCaster;
    }
    if (pOwner) {
        bool bNoShadow = !(pOwner->m_enumFlags & ORB::efShadow);
        if (ORB::Entity* pEntity = pOwner->m_pEntity; pEntity && pEntity->HasState(m_nState))
            if (const ORB::Entity::State* pState = pEntity->GetState(m_nState, true))
                bNoShadow = bNoShadow || (pState->m_uFlags & 1);
        if (bNoShadow)
            m_uFlags &= ~kRoFlagShadowCaster;
    }
}

bool GXRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    if (!m_pOwner)
        return false;
    if (RenderObj::Update(nTime, uFlags))
        return true;
    if (!(uFlags & 2) && m_pOwner->m_state != m_nState)
        return SetState(m_pOwner->m_state);
    return false;
}

bool GXRenderObj::SetState(int32_t nState)
{
    m_nState = int16_t(nState);
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    if (!pEntity || nState < 0 || !pEntity->HasState(nState))
        return false;
    const StateRenderData* pData = GetStateRenderData(pEntity, nState, true);
    const int32_t nLOD = pData ? ChooseObjectLOD(*pData, m_pOwner, m_fCameraDistance) : -1;
    SetLODBounds(*this, pData, nLOD);
    const GXMesh* pMesh = pData && nLOD >= 0 && size_t(nLOD) < pData->m_Levels.size() ? pData->m_Levels[size_t(nLOD)].m_pMesh
                                                                                      : nullptr;
    return pMesh != m_pMesh;
}

int32_t GXRenderObj::GetCurrentLOD()
{
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    if (!pEntity || !m_pMesh)
        return 0;
    const StateRenderData* pData = GetStateRenderData(pEntity, m_nState, false);
    if (!pData)
        return 0;
    for (size_t i = 0; i < pData->m_Levels.size(); ++i)
        if (pData->m_Levels[i].m_pMesh == m_pMesh)
            return int32_t(i);
    return 0;
}

bool GXRenderObj::GetBoundingSphere(float out[4])
{
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    TAV::Point centre;
    int32_t nRadius = 0;
    if (pEntity && pEntity->GetStateBSphere(m_nState, centre, nRadius)) {
        out[0] = float(centre.x) * 0.01f;
        out[1] = float(centre.y) * 0.01f;
        out[2] = float(centre.z) * 0.01f;
        out[3] = float(nRadius) * 0.01f;
        return true;
    }
    if (!m_pMesh)
        return false;
    const TAV::Spheref& sphere = m_pMesh->m_Sphere;
    out[0] = sphere.vCentre.x;
    out[1] = sphere.vCentre.y;
    out[2] = sphere.vCentre.z;
    out[3] = sphere.fRadius;
    return true;
}

bool GXRenderObj::GetBoundingBox(float out[6])
{
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    TAV::Point lo, hi;
    if (pEntity && pEntity->GetStateBBox(m_nState, lo, hi)) {
        const float v[6] = {float(lo.x), float(lo.y), float(lo.z), float(hi.x), float(hi.y), float(hi.z)};
        for (int i = 0; i < 6; ++i)
            out[i] = v[i] * 0.01f;
        return true;
    }
    if (!m_pMesh)
        return false;
    const TAV::AABBf& box = m_pMesh->m_Box;
    const float v[6] = {box.vMin.x, box.vMin.y, box.vMin.z, box.vMax.x, box.vMax.y, box.vMax.z};
    memcpy(out, v, sizeof(v));
    return true;
}

bool GXRenderObj::Submit(const ViewContext& context, RenderQueue& queue, uint32_t uPassFlags, float fFade)
{
    if (!m_pMesh)
        return false;
    if (uPassFlags & kPassFlagIndoorMask) {
        if (g_nEnableIndoorMasks.m_nValue == 2)
            uPassFlags &= ~kPassFlagIndoorMask;
        else if (g_nEnableIndoorMasks.m_nValue == 0)
            return false;
    }
    for (int32_t i = 0; i < m_nOps; ++i) {
        RenderOp& op = m_pRenderOps[i];
        if (context.m_nPass == 3 && !(op.m_uPassFlags & kOpPassShadowCaster))
            continue;
        float e = fFade;
        if ((op.m_uPassFlags & kOpPassDistanceFade) && op.m_pMaterial) {
            const float f = std::clamp(op.m_pMaterial->m_fParamB * m_fCameraDistance + op.m_pMaterial->m_fParamC, 0.0f,
                                       1.0f);
            if (f <= fFade)
                e = f;
        }
        const uint32_t uFlags = uPassFlags | (e < 0.99f ? kPassFlagTransparent : 0);
        if (context.m_nPass == 0 || context.m_nPass == 1)
            op.SetFlags(uFlags, false);
        const uint32_t uDeferred = kOpPassDeferred | kOpPassDeferredShade;
        const int32_t nSlot = context.m_bShadow && (op.m_uPassFlags & uDeferred) ? 1 : context.m_nPass;
        Shader* pShader = nSlot >= 0 && nSlot < kRenderPassCount ? op.m_apShaders[nSlot] : nullptr;
        if (!pShader)
            continue;
        RenderQueueItem item;
        item.m_uPassFlags = uFlags & ~0x10000u;
        item.m_fOpacity = e;
        item.m_pShader = pShader;
        item.m_pOp = &op;
        item.m_uDepthKey = uint32_t(std::llabs(int64_t(m_fCameraDistance * 1000.0f)));
        if (context.m_bShadow) {
            if (op.m_uPassFlags & kOpPassDeferred) {
                const int32_t nKind = (uPassFlags & kPassFlagIndoorMask) ? 2 : (op.m_uPassFlags & kOpPassDecal) ? 1 : 0;
                queue.PushOp(item, context, nKind, 1);
            }
            if (op.m_uPassFlags & kOpPassDeferredShade)
                queue.PushOp(item, context, 4, 2);
            continue;
        }
        const uint32_t m = op.GetMaterialKey();
        int32_t nKind;
        if (op.m_uPassFlags & kOpPassOwnBucket)
            nKind = 8;
        else if (m == 5 || m == 8)
            nKind = 5;
        else if (e >= 0.99f && m == 0)
            nKind = 3;
        else if (context.m_nPass == 3 && !g_nShadowFromTransparent.m_nValue)
            continue;
        else
            nKind = m == 2 ? 7 : 6;
        queue.PushOp(item, context, nKind, context.m_nPassList);
    }
    return true;
}

int32_t ChooseObjectLOD(const StateRenderData& data, const ORB::GameObject* pObject, float fDistance)
{
    const int32_t nCount = int32_t(data.m_Levels.size());
    if (nCount < 2 || !g_nUseObjectLOD.m_nValue || !pObject)
        return 0;
    const float s = float(const_cast<ORB::GameObject*>(pObject)->GetEffectiveScale()) *
                    float(g_nLODDistanceModifier.m_nValue) * 0.0001f;
    // A scale or modifier of 0 would divide by zero: the nearest level then.
    if (s == 0.0f)
        return 0;
    const float d = fDistance / s;
    // Unsigned on purpose: a negative switch distance is beyond every distance.
    const uint32_t uDistance = d >= 4294967295.0f ? 0xFFFFFFFFu : d <= -2147483648.0f ? 0x80000000u : uint32_t(int64_t(d));
    // Caps outside the list are held to it, so the walk never indexes past it.
    const int32_t nCapMax = std::clamp(g_nObjectLODCapMax.m_nValue, 0, nCount - 1);
    const int32_t nStart = std::clamp(g_nObjectLODCapMin.m_nValue, 0, nCount - 1);
    for (int32_t j = nStart + 1; j < nCount; ++j)
        if (uDistance < uint32_t(data.m_Levels[size_t(j)].m_nSwitchDistance))
            return std::min(j - 1, nCapMax);
    return std::min(nCount - 1, nCapMax);
}

RenderObj* CreateMeshRenderObj(ORB::GameObject* pObject, const TAV::Vec3f& vCamera)
{
    ORB::Entity* pEntity = pObject ? pObject->m_pEntity : nullptr;
    const StateRenderData* pData = pEntity ? GetStateRenderData(pEntity, pObject->m_state, true) : nullptr;
    int32_t nLOD = -1;
    if (pData && pData->m_Levels.size() > 1 && g_nUseObjectLOD.m_nValue) {
        const TAV::Point pos = pObject->m_ptPos;
        const TAV::Vec3f v{float(pos.x) * 0.01f - vCamera.x, float(pos.y) * 0.01f - vCamera.y,
                           float(pObject->GetGroundZ()) * 0.01f - vCamera.z};
        nLOD = ChooseObjectLOD(*pData, pObject, std::sqrt(v.Length2()));
    }
    GXMesh* pMesh = pData && !pData->m_Levels.empty() ? pData->m_Levels[size_t(std::max(nLOD, 0))].m_pMesh : nullptr;
    GXRenderObj* pObj = nullptr;
    if (pMesh && pMesh->GetType() != kSkinnedResourceType)
        return nullptr;
    if (pMesh && pMesh->m_pSkeleton)
        pObj = new GXAnimRenderObj(pObject);
    else
        pObj = new GXRenderObj(pObject);
    if (pObject)
        pObj->m_nState = pObject->m_state;
    pObj->SetMesh(pMesh);
    SetLODBounds(*pObj, pData, nLOD);
    if (nLOD >= 0)
        pObj->m_uFlags |= kRoFlagLODRange;
    return pObj;
}

}  // namespace GX
