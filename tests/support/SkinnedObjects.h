// Skinned meshes and animations built in memory for the render-object tests and the skinning benchmark: a skeleton chain, sub-meshes with bone tables, and animations with keyed or constant tracks.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"

namespace TEST {

// A mesh whose skeleton has one bone per parent entry, named "b0", "b1", ..., all used, with
// identity bind matrices (unless bind translations are given, one x offset per bone), and one
// sub-mesh per bone table. Sub-mesh i uses material i and has serial 100 + i.
inline std::unique_ptr<GX::GXMesh> MakeSkinnedMesh(const std::vector<int32_t>& parents,
                                                   const std::vector<std::vector<uint16_t>>& boneTables,
                                                   const std::vector<float>& bindX = {})
{
    auto pMesh = std::make_unique<GX::GXMesh>();
    pMesh->m_sName = "Meshes/test.crvm";
    if (!parents.empty()) {
        auto pSkeleton = std::make_unique<GX::Skeleton>();
        for (size_t i = 0; i < parents.size(); ++i) {
            GX::Skeleton::Bone bone;
            bone.m_nParent = parents[i];
            bone.m_bUsed = 1;
            bone.m_idName = TAV::StrID(("b" + std::to_string(i)).c_str());
            pSkeleton->m_Bones.push_back(bone);
        }
        pSkeleton->m_pBindMatrices.reset(new TAV::Matrix44[parents.size()]);
        for (size_t i = 0; i < parents.size(); ++i) {
            pSkeleton->m_pBindMatrices[i] = TAV::Matrix44::Identity();
            if (i < bindX.size())
                pSkeleton->m_pBindMatrices[i](3, 0) = bindX[i];
        }
        pMesh->m_pSkeleton = std::move(pSkeleton);
    }
    pMesh->m_nSubMeshes = int32_t(boneTables.size());
    pMesh->m_pSubMeshes.reset(new GX::SubMeshDev[boneTables.size()]);
    for (size_t i = 0; i < boneTables.size(); ++i) {
        GX::SubMeshDev& s = pMesh->m_pSubMeshes[i];
        s.m_nMaterial = int32_t(i);
        s.m_nSerial = 100 + int32_t(i);
        s.m_nBoneTable = int32_t(boneTables[i].size());
        if (!boneTables[i].empty()) {
            s.m_pBoneTable.reset(new uint16_t[boneTables[i].size()]);
            memcpy(s.m_pBoneTable.get(), boneTables[i].data(), boneTables[i].size() * 2);
        }
    }
    return pMesh;
}

// One bone's tracks: translation keys (time in seconds, x) or a constant x, identity rotation
// unless a constant one is given, unit scale.
struct BoneTrackDesc {
    std::vector<std::pair<float, float>> xKeys;  // empty: the constant x below
    float x = 0.0f;
    TAV::Quat rotation{{0, 0, 0, 1}};
};

inline void SetConstant(GX::GXAnim::Track& t, int32_t nKind, std::initializer_list<float> v)
{
    t.m_nKind = nKind;
    t.m_nEncoding = GX::GXAnim::Track::kEncodingFloat;
    t.m_nKeys = 1;
    size_t i = 0;
    for (float f : v)
        t.m_Constant[i++] = f;
}

// Float keys: each record is the time then three components.
inline void SetXKeys(GX::GXAnim::Track& t, const std::vector<std::pair<float, float>>& keys)
{
    t.m_nKind = GX::GXAnim::Track::kKindVector;
    t.m_nEncoding = GX::GXAnim::Track::kEncodingFloat;
    t.m_nKeys = int32_t(keys.size());
    t.m_pKeys.reset(new uint8_t[keys.size() * 16]);
    for (size_t k = 0; k < keys.size(); ++k) {
        const float rec[4] = {keys[k].first, keys[k].second, 0.0f, 0.0f};
        memcpy(&t.m_pKeys[k * 16], rec, 16);
    }
}

inline std::unique_ptr<GX::GXAnim> MakeAnim(int32_t nDuration, const std::vector<BoneTrackDesc>& bones,
                                           uint32_t uSkeletonIdentity = 0)
{
    auto pAnim = std::make_unique<GX::GXAnim>();
    pAnim->m_nDuration = nDuration;
    pAnim->m_uSkeletonIdentity = uSkeletonIdentity;
    pAnim->m_uTrackCount = uint32_t(3 * bones.size());
    pAnim->m_pTracks.reset(new GX::GXAnim::Track[3 * bones.size()]);
    for (size_t b = 0; b < bones.size(); ++b) {
        GX::GXAnim::Track* t = &pAnim->m_pTracks[3 * b];
        if (bones[b].xKeys.empty())
            SetConstant(t[0], GX::GXAnim::Track::kKindVector, {bones[b].x, 0.0f, 0.0f});
        else
            SetXKeys(t[0], bones[b].xKeys);
        const TAV::Quat& q = bones[b].rotation;
        SetConstant(t[1], GX::GXAnim::Track::kKindRotation, {q.v[0], q.v[1], q.v[2], q.v[3]});
        SetConstant(t[2], GX::GXAnim::Track::kKindVector, {1.0f, 1.0f, 1.0f});
    }
    return pAnim;
}

}  // namespace TEST
