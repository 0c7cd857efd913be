// Skeletons of skinned meshes, bone transforms, poses, model-space bone matrices and the skinning palette.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

// The bones of a skinned mesh; owned by its mesh and read-only once the mesh is loaded, apart
// from the used flags that precaching may raise. Space is metres.
struct Skeleton {
    struct Bone {
        int32_t m_nParent = -1;  // -1 for a root
        uint8_t m_bUsed = 0;     // only used bones get model matrices; never stored
        TAV::StrID m_idName;     // lower-case
    };

    std::string m_sName;
    std::vector<Bone> m_Bones;
    // One per bone: the inverse of the bone's bind-pose model matrix.
    std::unique_ptr<TAV::Matrix44[]> m_pBindMatrices;
    int32_t m_nStoredValue = -1;  // kept through a read and a write; nothing reads it
    // 0 for skeletons read from files before version 3. An animation with a different non-zero
    // identity does not belong to a skeleton with a non-zero one.
    uint32_t m_uIdentity = 0;

    int32_t GetBoneCount() const { return int32_t(m_Bones.size()); }
    // Index of the first bone of that name; -1 when none.
    int32_t FindBone(TAV::StrID name) const;
    // Marks nBone and its ancestors used; the walk stops at -1, at an index outside the bones and
    // after as many steps as there are bones.
    void MarkBoneChainUsed(int32_t nBone);
    // Whether every parent lies in -1 .. count - 1 and no chain comes back to itself; the mesh
    // reader refuses a skeleton that fails this.
    bool HasValidHierarchy() const;
};

// One bone's local transform. Whoever changes the translation, rotation or scale sets m_bDirty.
struct BoneTransform {
    TAV::Vec3f m_vTranslation{0.0f, 0.0f, 0.0f};
    TAV::Quat m_qRotation{{0.0f, 0.0f, 0.0f, 1.0f}};  // x, y, z, w
    TAV::Vec3f m_vScale{1.0f, 1.0f, 1.0f};
    TAV::Matrix44 m_Matrix{};
    uint8_t m_bDirty = 1;

    void SetIdentity() { *this = BoneTransform(); }
    // The local matrix scale × rotation with the translation in row 3, recomputed when dirty.
    const TAV::Matrix44& GetMatrix();
};

// One local transform per bone of the skeleton it is bound to (not owned).
class GXPose {
public:
    GXPose() = default;
    GXPose(const GXPose&) = delete;
    GXPose& operator=(const GXPose&) = delete;
    virtual ~GXPose() = default;

    // Binds the pose once: false, changing nothing, when it is already bound or pSkeleton is null.
    // Every transform starts as the identity. An allocation failure leaves the pose bound with
    // no transforms (m_pTransforms null), which ComputeModelMatrices refuses.
    bool Init(const Skeleton* pSkeleton);

    std::unique_ptr<BoneTransform[]> m_pTransforms;
    const Skeleton* m_pSkeleton = nullptr;
};

// Model-space matrices of a skeleton's bones and which of them the last pass computed.
struct BoneMatrices {
    std::unique_ptr<TAV::Matrix44[]> m_pMatrices;
    std::unique_ptr<uint8_t[]> m_pComputed;
    int32_t m_nCount = 0;

    // Replaces both arrays by nCount entries; false (count unchanged, arrays gone) when they
    // cannot be allocated.
    bool Reset(int32_t nCount);
};

// Model matrix of every used bone = local × parent's model matrix (root × for a bone without
// parent); parents are computed first whatever their place in the array. Unused bones keep their
// old matrices. False, computing nothing, for a pose without transforms or bound to another
// skeleton, or matrices with fewer entries than the skeleton has bones.
bool ComputeModelMatrices(const Skeleton& skeleton, const TAV::Matrix44& root, GXPose& pose, BoneMatrices& matrices);

// Floats per palette entry: three rows of four.
constexpr int32_t kPaletteFloatsPerBone = 12;
// Writes 12 floats per skeleton bone: the first three columns of bind × model, each as a row.
// pPalette holds 12 × bone count floats; matrices must have an entry per bone.
void ComputeSkinningPalette(const Skeleton& skeleton, const BoneMatrices& matrices, float* pPalette);

// Scales v[0..2] to unit length and returns the former length; a squared length not above 1e-9
// makes the vector zero and returns 0.
float NormalizeVec3(float* v);

}  // namespace GX
