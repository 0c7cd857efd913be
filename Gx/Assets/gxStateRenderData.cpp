// Entity-state render data built from the entity queries, and the entity animation provider that samples the state's animation over its mesh's skeleton.
#include "Gx/Assets/gxStateRenderData.h"

#include <cctype>
#include <cmath>
#include <mutex>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"

namespace GX {

namespace {

// Render data is made and completed from the render thread, the precache steps and the script
// thread's entity queries.
std::recursive_mutex s_Lock;

StateRenderData* MakeStateRenderData(ORB::Entity* pEntity, int nState)
{
    auto* pData = new StateRenderData;
    const int nLevels = pEntity->GetLODCount(nState);
    pData->m_Levels.resize(size_t(nLevels > 0 ? nLevels : 0));
    for (int i = 0; i < nLevels; ++i) {
        StateRenderData::Level& level = pData->m_Levels[size_t(i)];
        level.m_nSwitchDistance = int32_t(pEntity->GetLODDistance(nState, i));
        if (const char* sz = pEntity->GetStateMeshFile(nState, i))
            level.m_sMeshFile = sz;
        if (const char* sz = pEntity->GetLODMaterialFile(nState, i, 0))
            level.m_sMaterialFile = sz;
    }
    if (const char* sz = pEntity->GetAnimFile(nState))
        pData->m_sAnimFile = sz;
    return pData;
}

}  // namespace

StateRenderData* GetStateRenderData(ORB::Entity* pEntity, int nState, bool bCreate)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    auto* pData = static_cast<StateRenderData*>(pEntity->GetStateRenderData(nState));
    if (pData || !bCreate)
        return pData;
    pData = MakeStateRenderData(pEntity, nState);
    pEntity->SetStateRenderData(nState, pData);
    QueueStatePrecache(pEntity, nState, pData);
    return pData;
}

void RebuildStateRenderData(ORB::Entity* pEntity, int nState)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    if (auto* pOld = static_cast<StateRenderData*>(pEntity->GetStateRenderData(nState)))
        ForgetStatePrecache(pOld);
    pEntity->SetStateRenderData(nState, nullptr);
    GetStateRenderData(pEntity, nState, true);
}

void ResolveMeshAndAnim(StateRenderData& data)
{
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    if (!data.m_Levels.empty() && !data.m_Levels[0].m_pMesh)
        data.m_Levels[0].m_pMesh = GetMesh(data.m_Levels[0].m_sMeshFile.c_str());
    if (!data.m_pAnim && !data.m_sAnimFile.empty())
        data.m_pAnim = GetAnim(data.m_sAnimFile.c_str());
}

namespace {

class RenderDataAnimProvider : public ORB::IEntityAnimProvider {
public:
    bool HasAnimation(ORB::Entity* pEntity, int nState) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        return Find(pEntity, nState, pMesh, pAnim);
    }

    bool GetBoneMatrix(ORB::Entity* pEntity, int nState, TAV::StrID bone, int32_t nTimeMs, TAV::Matrix44& out) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        if (!Find(pEntity, nState, pMesh, pAnim) || !pMesh->m_pSkeleton)
            return false;
        const Skeleton& skeleton = *pMesh->m_pSkeleton;
        // An animation made for another skeleton is not applied to this one.
        if (pAnim->m_uSkeletonIdentity && skeleton.m_uIdentity && pAnim->m_uSkeletonIdentity != skeleton.m_uIdentity)
            return false;
        // Bone names are stored lower-case.
        std::string sName = bone.c_str();
        for (char& c : sName)
            c = char(std::tolower(uint8_t(c)));
        int32_t nBone = skeleton.FindBone(TAV::StrID(sName.c_str()));
        if (nBone < 0)
            return false;
        // Only the bone's chain is needed: its local matrices from the bone up to the root, then
        // the animation's root transform.
        const float fTime = float(nTimeMs) * 0.001f;
        TAV::Matrix44 m = TAV::Matrix44::Identity();
        for (int32_t nSteps = 0; nBone >= 0 && nBone < skeleton.GetBoneCount() && nSteps < skeleton.GetBoneCount();
             ++nSteps) {
            BoneTransform local = pAnim->SampleBone(nBone, fTime);
            TAV::Matrix44::Multiply(m, local.GetMatrix(), m);
            nBone = skeleton.m_Bones[size_t(nBone)].m_nParent;
        }
        BoneTransform root = pAnim->m_RootTransform;
        root.m_bDirty = 1;
        TAV::Matrix44::Multiply(m, root.GetMatrix(), out);
        // Keys come from files; the entity code turns the matrix into integer centimetres, which
        // a non-finite or huge value would make undefined.
        for (float f : out.m)
            if (!(std::fabs(f) < 1e7f))
                return false;
        return true;
    }

    TAV::Point GetRootDisplacement(ORB::Entity* pEntity, int nState, int32_t nTimeMs) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        if (!Find(pEntity, nState, pMesh, pAnim))
            return TAV::Point(0, 0, 0);
        return pAnim->GetRootOffset(nTimeMs);
    }

private:
    static bool Find(ORB::Entity* pEntity, int nState, GXMesh*& pMesh, GXAnim*& pAnim)
    {
        StateRenderData* pData = GetStateRenderData(pEntity, nState, true);
        if (!pData)
            return false;
        ResolveMeshAndAnim(*pData);
        pMesh = pData->m_Levels.empty() ? nullptr : pData->m_Levels[0].m_pMesh;
        pAnim = pData->m_pAnim;
        return pMesh && pAnim && pAnim->IsCompatibleMesh(pMesh);
    }
};

RenderDataAnimProvider s_Provider;

}  // namespace

ORB::IEntityAnimProvider* GetEntityAnimProvider()
{
    return &s_Provider;
}

void InstallEntityAnimProvider()
{
    ORB::SetEntityAnimProvider(&s_Provider);
}

}  // namespace GX
