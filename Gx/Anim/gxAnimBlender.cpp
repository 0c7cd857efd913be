// Animation sources and the blender that mixes up to two of them per bone by weight and bone mask.
#include "Gx/Anim/gxAnimBlender.h"

namespace GX {

// Mixes the bone transforms of its sources into one pose. An owner adds sources once and then
// changes their weights and masks by index; each frame it updates the sources and calls Evaluate,
// which rescales the stored weights and samples bone after bone. A blender is itself a source, so
// one can feed another. An inner blender that is only sampled keeps its raw weights, and that lets
// its total weight fade.
void GXAnimBlender::Update()
{
    for (int32_t i = 0; i < m_nCount; ++i)
        m_Entries[i].m_pSource->Update();
}

// With weights 0.75 and 0.25 and a mask of 40 on the second entry, the factors are 0.75 and 0.25 *
// 0.4 = 0.1, so the translation comes from 85 percent in total. If no entry contributes, the
// default transform is returned.
BoneTransform GXAnimBlender::SampleBone(int32_t nBone)
{
    BoneTransform out;
    bool bFirst = true;
    for (int32_t i = 0; i < m_nCount; ++i) {
        const Entry& e = m_Entries[i];
        // Written as a negated test so that a NaN weight is skipped too.
        if (!(e.m_fWeight > 0.0f))
            continue;
        const BoneTransform s = e.m_pSource->SampleBone(nBone);
        const float m = e.m_pMask ? float(e.m_pMask[nBone]) * 0.01f : 1.0f;
        const float c = e.m_fWeight * m;
        if (c <= 0.0f)
            continue;
        float* q = out.m_qRotation.v;
        const float* r = s.m_qRotation.v;
        if (bFirst) {
            out.m_vTranslation = s.m_vTranslation * c;
            for (int k = 0; k < 4; ++k)
                q[k] = r[k] * c;
            out.m_vScale = s.m_vScale * c;
            bFirst = false;
            continue;
        }
        out.m_vTranslation = out.m_vTranslation + s.m_vTranslation * c;
        // q and -q are the same rotation, so a source on the opposite hemisphere is subtracted;
        // added as it is, it would cancel the sum.
        const float fDot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
        const float cr = fDot < 0.0f ? -c : c;
        for (int k = 0; k < 4; ++k)
            q[k] += r[k] * cr;
        out.m_qRotation = TAV::QuatNormalizeFast(out.m_qRotation);
        out.m_vScale = out.m_vScale + s.m_vScale * c;
    }
    out.m_bDirty = 1;
    return out;
}

bool GXAnimBlender::Evaluate()
{
    float fSum = 0.0f;
    for (int32_t i = 0; i < m_nCount; ++i)
        fSum += m_Entries[i].m_fWeight;
    // The weights are rescaled in place, so GetWeight returns the normalised values afterwards. A
    // zero sum is left alone to avoid the division.
    if (fSum != 0.0f) {
        const float fInv = 1.0f / fSum;
        for (int32_t i = 0; i < m_nCount; ++i)
            m_Entries[i].m_fWeight *= fInv;
    }
    // A pose whose transforms could not be allocated is left alone.
    if (m_nCount > 0 && m_Pose.m_pSkeleton && m_Pose.m_pTransforms) {
        const int32_t nBones = m_Pose.m_pSkeleton->GetBoneCount();
        for (int32_t b = 0; b < nBones; ++b)
            m_Pose.m_pTransforms[b] = SampleBone(b);
    }
    return true;
}

int32_t GXAnimBlender::AddSource(GXAnimSource* pSource, float fWeight)
{
    if (m_nCount >= kMaxSources)
        return -1;
    m_Entries[m_nCount] = {pSource, nullptr, fWeight};
    // Entries are never removed, so a returned index stays valid.
    return m_nCount++;
}

bool GXAnimBlender::SetSource(int32_t i, GXAnimSource* pSource, float fWeight)
{
    if (i < 0 || i >= m_nCount)
        return false;
    // The entry keeps its mask.
    m_Entries[i].m_pSource = pSource;
    m_Entries[i].m_fWeight = fWeight;
    return true;
}

float GXAnimBlender::SetWeight(int32_t i, float fWeight)
{
    if (i < 0 || i >= m_nCount)
        return -1.0f;
    const float fOld = m_Entries[i].m_fWeight;
    m_Entries[i].m_fWeight = fWeight;
    return fOld;
}

float GXAnimBlender::GetWeight(int32_t i) const { return i >= 0 && i < m_nCount ? m_Entries[i].m_fWeight : -1.0f; }

bool GXAnimBlender::SetMask(int32_t i, const int32_t* pMask)
{
    if (i < 0 || i >= m_nCount)
        return false;
    // Only the pointer is kept: the array must outlive its use here and hold a value for each bone
    // sampled.
    m_Entries[i].m_pMask = pMask;
    return true;
}

}  // namespace GX
