// The error placeholders the renderer shows for entity states it cannot draw: a static box and a one-bone skinned box with its idle animation, written through the engine's mesh and animation writers.
#include <cstdio>
#include <cstring>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Device/gxVertexFormat.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

// Half the side of the placeholder box and its height, in metres: half the sample's house.
constexpr float kHalfSide = 1.5f;
constexpr float kHeight = 3.0f;

// The "SKINNUVS" float record: position, weights, bone indices, normal, texture coordinates.
struct SkinVertex {
    float m_Position[3];
    uint8_t m_Weights[4];
    uint8_t m_Bones[4];
    float m_Normal[3];
    float m_UV[2];
};
static_assert(sizeof(SkinVertex) == 40);

bool WriteBlock(const std::filesystem::path& root, const char* szFile, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the data back\n", szFile);
        return false;
    }
    return WriteAssetFile(root, szFile, bytes);
}

bool WriteMesh(const std::filesystem::path& root, const char* szFile, bool bSkinned)
{
    std::vector<BoxVertex> vertices;
    std::vector<uint16_t> indices;
    const float lo[3] = {-kHalfSide, -kHalfSide, 0.0f}, hi[3] = {kHalfSide, kHalfSide, kHeight};
    BuildBox(lo, hi, vertices, indices);
    GX::GXMeshPersist mesh;
    mesh.m_sName = szFile;
    mesh.m_Box = TAV::AABBf{{-kHalfSide, -kHalfSide, 0.0f}, {kHalfSide, kHalfSide, kHeight}};
    mesh.m_nSubMeshes = 1;
    mesh.m_pSubMeshes.reset(new GX::SubMesh[1]);
    GX::SubMesh& sub = mesh.m_pSubMeshes[0];
    sub.m_sFormat = bSkinned ? "SKINNUVS" : "NUV";
    sub.m_nFormat = GX::FindVertexFormat(sub.m_sFormat.c_str());
    sub.m_nVertices = int32_t(vertices.size());
    sub.m_nIndices = int32_t(indices.size());
    sub.m_pIndices.reset(new uint16_t[indices.size()]);
    memcpy(sub.m_pIndices.get(), indices.data(), indices.size() * sizeof(uint16_t));
    if (!bSkinned) {
        sub.m_pVertices.reset(new uint8_t[vertices.size() * sizeof(BoxVertex)]);
        memcpy(sub.m_pVertices.get(), vertices.data(), vertices.size() * sizeof(BoxVertex));
    } else {
        // Every vertex hangs wholly on the one bone, "root".
        std::vector<SkinVertex> skin(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            memcpy(skin[i].m_Position, vertices[i].m_Position, sizeof(skin[i].m_Position));
            memcpy(skin[i].m_Normal, vertices[i].m_Normal, sizeof(skin[i].m_Normal));
            memcpy(skin[i].m_UV, vertices[i].m_UV, sizeof(skin[i].m_UV));
            skin[i].m_Weights[2] = 255;  // the converter reads weights and indices in colour order
        }
        sub.m_pVertices.reset(new uint8_t[skin.size() * sizeof(SkinVertex)]);
        memcpy(sub.m_pVertices.get(), skin.data(), skin.size() * sizeof(SkinVertex));
        sub.m_nBoneInfluences = 1;
        sub.m_nBoneTable = 1;
        sub.m_pBoneTable.reset(new uint16_t[1]{0});
        mesh.m_pSkeleton = std::make_unique<GX::Skeleton>();
        mesh.m_pSkeleton->m_sName = "error_skeleton";
        mesh.m_pSkeleton->m_Bones.resize(1);
        mesh.m_pSkeleton->m_Bones[0].m_idName = TAV::StrID("root");
        mesh.m_pSkeleton->m_Bones[0].m_nParent = -1;
        mesh.m_pSkeleton->m_pBindMatrices.reset(new TAV::Matrix44[2]);
        mesh.m_pSkeleton->m_pBindMatrices[0] = TAV::Matrix44::Identity();
        mesh.m_pSkeleton->m_pBindMatrices[1] = TAV::Matrix44::Identity();
    }
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = GX::SaveMeshFile(mesh, pBlock)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", szFile, szErr);
        return false;
    }
    return WriteBlock(root, szFile, pBlock);
}

// One second of the root bone standing still: constant translation, rotation and scale tracks.
bool WriteIdle(const std::filesystem::path& root, const char* szFile)
{
    using Track = GX::GXAnim::Track;
    GX::GXAnim anim;
    anim.m_nDuration = 1000;
    anim.m_uTrackCount = 3;
    anim.m_pTracks.reset(new Track[3]);
    anim.m_pTracks[0].m_nKind = Track::kKindVector;
    anim.m_pTracks[1].m_nKind = Track::kKindRotation;
    anim.m_pTracks[1].m_Constant[3] = 1.0f;
    anim.m_pTracks[2].m_nKind = Track::kKindVector;
    for (int i = 0; i < 3; ++i)
        anim.m_pTracks[2].m_Constant[i] = 1.0f;
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = GX::SaveAnimFile(anim, pBlock)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", szFile, szErr);
        return false;
    }
    return WriteBlock(root, szFile, pBlock);
}

}  // namespace

bool WriteErrorPlaceholders(const std::filesystem::path& root)
{
    return WriteMesh(root, GX::kErrorStaticMesh, false) && WriteMesh(root, GX::kErrorAnimatedMesh, true) &&
           WriteIdle(root, GX::kErrorAnimatedAnim);
}

}  // namespace SAMPLE
