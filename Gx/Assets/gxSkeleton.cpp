// Bone transforms, poses, model-space bone matrices and the skinning palette.
#include "Gx/Assets/gxSkeleton.h"

#include <cmath>
#include <new>

namespace GX {

// The scan compares names as they are given, so a caller with mixed-case text must lower it first,
// as GetBoneMatrix does.
int32_t Skeleton::FindBone(TAV::StrID name) const
{
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (m_Bones[i].m_idName == name)
            return int32_t(i);
    return -1;
}

void Skeleton::MarkBoneChainUsed(int32_t nBone)
{
    // The step bound keeps a cyclic parent chain (refused by the reader, but skeletons can be
    // built in code) from looping.
    for (size_t nSteps = 0; nBone >= 0 && size_t(nBone) < m_Bones.size() && nSteps < m_Bones.size(); ++nSteps) {
        // Ancestors are marked without stopping at one already marked, so the cost is the chain's
        // length on each call.
        m_Bones[size_t(nBone)].m_bUsed = 1;
        nBone = m_Bones[size_t(nBone)].m_nParent;
    }
}

bool Skeleton::HasValidHierarchy() const
{
    const int32_t nCount = GetBoneCount();
    for (int32_t i = 0; i < nCount; ++i) {
        // A chain without a cycle reaches a root within nCount steps.
        int32_t nBone = i;
        int32_t nSteps = 0;
        while (nBone != -1) {
            // The range test comes before the index is used below. With two bones that are each
            // other's parent, the third step makes nSteps 3 > 2 and the skeleton fails; an empty
            // skeleton passes.
            if (nBone < -1 || nBone >= nCount || ++nSteps > nCount)
                return false;
            nBone = m_Bones[size_t(nBone)].m_nParent;
        }
    }
    return true;
}

// The result is cached in m_Matrix, and the returned reference shows later changes once GetMatrix
// runs again.
const TAV::Matrix44& BoneTransform::GetMatrix()
{
    if (!m_bDirty)
        return m_Matrix;
    const float x = m_qRotation.v[0], y = m_qRotation.v[1], z = m_qRotation.v[2], w = m_qRotation.v[3];
    // The rows are the images of the x, y and z axes, for row vectors. A quarter turn about z (z =
    // w = 0.7071) gives a first row of about 0, 1, 0: x turns into y.
    const float r[3][3] = {
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
        {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
        {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)},
    };
    const float s[3] = {m_vScale.x, m_vScale.y, m_vScale.z};
    // Each scale factor multiplies a whole row, so scaling happens along the bone's own axes
    // before the rotation.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m_Matrix(row, col) = s[row] * r[row][col];
        m_Matrix(row, 3) = 0.0f;
    }
    m_Matrix(3, 0) = m_vTranslation.x;
    m_Matrix(3, 1) = m_vTranslation.y;
    m_Matrix(3, 2) = m_vTranslation.z;
    m_Matrix(3, 3) = 1.0f;
    m_bDirty = 0;
    return m_Matrix;
}

bool GXPose::Init(const Skeleton* pSkeleton)
{
    if (m_pSkeleton || !pSkeleton)
        return false;
    m_pSkeleton = pSkeleton;
    m_pTransforms.reset(new (std::nothrow) BoneTransform[pSkeleton->m_Bones.size() + 1]);
    return true;
}

bool BoneMatrices::Reset(int32_t nCount)
{
    m_pMatrices.reset();
    m_pComputed.reset();
    if (nCount < 0)
        return false;
    // The extra entry keeps the arrays non-empty for a count of 0. Only the flags are cleared by
    // the trailing parentheses, so a matrix means something only once its flag is set.
    m_pMatrices.reset(new (std::nothrow) TAV::Matrix44[size_t(nCount) + 1]);
    m_pComputed.reset(new (std::nothrow) uint8_t[size_t(nCount) + 1]());
    if (!m_pMatrices || !m_pComputed) {
        m_pMatrices.reset();
        m_pComputed.reset();
        return false;
    }
    m_nCount = nCount;
    return true;
}

bool ComputeModelMatrices(const Skeleton& skeleton, const TAV::Matrix44& root, GXPose& pose, BoneMatrices& matrices)
{
    const int32_t nCount = skeleton.GetBoneCount();
    if (!pose.m_pTransforms || pose.m_pSkeleton != &skeleton || !matrices.m_pMatrices || matrices.m_nCount < nCount)
        return false;
    for (int32_t i = 0; i < nCount; ++i)
        matrices.m_pComputed[i] = 0;
    // A bone's uncomputed ancestors are gathered first and computed from the top down, so a
    // parent stored after its child is still ready in time and no recursion depth depends on
    // the file.
    std::vector<int32_t> chain;
    for (int32_t i = 0; i < nCount; ++i) {
        if (!skeleton.m_Bones[size_t(i)].m_bUsed || matrices.m_pComputed[i])
            continue;
        chain.clear();
        bool bCycle = false;
        // The walk stops at the first ancestor already computed, so shared parents are multiplied
        // once. With parents {2, -1, 1}, bone 0 gathers 0, 2, 1 and the loop below computes 1, 2,
        // 0. Ancestors are computed even when they are not marked used.
        for (int32_t nBone = i; nBone >= 0 && nBone < nCount && !matrices.m_pComputed[nBone];
             nBone = skeleton.m_Bones[size_t(nBone)].m_nParent) {
            if (int32_t(chain.size()) == nCount) {
                bCycle = true;  // the reader refuses these; a skeleton built in code may hold one
                break;
            }
            chain.push_back(nBone);
        }
        // These bones keep their old matrices and a flag of 0, while the other bones are still
        // computed and the function returns true.
        if (bCycle)
            continue;
        for (size_t k = chain.size(); k-- > 0;) {
            const int32_t nBone = chain[k];
            const int32_t nParent = skeleton.m_Bones[size_t(nBone)].m_nParent;
            // A parent index outside the bones counts as no parent, so such a bone hangs directly
            // from root.
            const TAV::Matrix44& parent =
                (nParent >= 0 && nParent < nCount) ? matrices.m_pMatrices[nParent] : root;
            TAV::Matrix44::Multiply(pose.m_pTransforms[nBone].GetMatrix(), parent, matrices.m_pMatrices[nBone]);
            matrices.m_pComputed[nBone] = 1;
        }
    }
    return true;
}

void ComputeSkinningPalette(const Skeleton& skeleton, const BoneMatrices& matrices, float* pPalette)
{
    const int32_t nCount = skeleton.GetBoneCount();
    for (int32_t i = 0; i < nCount; ++i) {
        TAV::Matrix44 p;
        // The bind matrix comes first: it takes a vertex from the bind pose into bone space, and
        // the model matrix takes it on to the current pose.
        TAV::Matrix44::Multiply(skeleton.m_pBindMatrices[i], matrices.m_pMatrices[i], p);
        float* pEntry = pPalette + kPaletteFloatsPerBone * i;
        // Column 3 of an affine product is 0, 0, 0, 1 and is left out. The translation in row 3
        // lands in floats 3, 7 and 11 of the entry.
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 4; ++row)
                pEntry[4 * col + row] = p(row, col);
    }
}

float NormalizeVec3(float* v)
{
    const float fLength2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The negated comparison also catches NaN. The limit corresponds to a length of about 0.00003;
    // above it, (3, 0, 4) becomes (0.6, 0, 0.8) and 5 is returned.
    if (!(fLength2 > 1e-9f)) {
        v[0] = v[1] = v[2] = 0.0f;
        return 0.0f;
    }
    const float fLength = std::sqrt(fLength2);
    const float fInv = 1.0f / fLength;
    v[0] *= fInv;
    v[1] *= fInv;
    v[2] *= fInv;
    return fLength;
}

}  // namespace GX
