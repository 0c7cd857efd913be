// Animated render objects: the mesh and skeleton, the per-frame update and animation, ground conforming and bone queries.
#include "Gx/Anim/gxAnimRenderObj.h"

#include <algorithm>
#include <cmath>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSceneVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/WalkableSurfaces.h"

namespace GX {

// Turns the owner's animation channels into bone matrices and a skinning palette once per frame.
// Update sets the millisecond clock, takes the owner's channel changes and calls UpdateAnimation,
// which sets channel weights, blends the pose, builds model matrices, with look-ats if some are
// active, bends them to the ground and computes the palette. Each step reads what the one before
// it wrote, so the order is fixed. SetMesh sizes the pose, matrices and palette for the skeleton
// and must come first.
GXAnimRenderObj::GXAnimRenderObj(ORB::GameObject* pOwner) : GXRenderObj(pOwner) { m_Clock.SetUnit(1000); }

GXAnimRenderObj::~GXAnimRenderObj() = default;

const Skeleton* GXAnimRenderObj::GetSkeleton() const { return m_pMesh ? m_pMesh->m_pSkeleton.get() : nullptr; }

// The low bit of the prepare slot picks the transform of the frame being prepared.
TAV::Matrix44 GXAnimRenderObj::GetPrepareWorld() const
{
    return GetWorldMatrix(m_Transforms[g_RenderFrame.m_nPrepareSlot & 1]);
}

void GXAnimRenderObj::SetMesh(GXMesh* pMesh)
{
    // The base call comes first because GetSkeleton reads the mesh it sets.
    GXRenderObj::SetMesh(pMesh);
    const Skeleton* pSkeleton = GetSkeleton();
    m_nBones = pSkeleton ? pSkeleton->GetBoneCount() : 0;
    m_Matrices.Reset(m_nBones);
    // A pose binds once; a new mesh brings a new skeleton.
    GXPose& pose = m_Blender.GetPose();
    pose.m_pTransforms.reset();
    pose.m_pSkeleton = nullptr;
    pose.Init(pSkeleton);
    for (int32_t i = 0; i < m_Matrices.m_nCount; ++i)
        m_Matrices.m_pMatrices[i] = TAV::Matrix44::Identity();
    m_pPalette.reset(new float[size_t(m_nBones) * kPaletteFloatsPerBone]);
    // Drawn before the first animated frame, the mesh shows its bind pose.
    if (pSkeleton && m_Matrices.m_nCount == m_nBones)
        ComputeSkinningPalette(*pSkeleton, m_Matrices, m_pPalette.get());
    // Look-at entries are indexed by bone of the old skeleton; AddLookat allocates them again on
    // demand.
    m_pLookats.reset();
    m_nActiveLookats = 0;
}

bool GXAnimRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    // When the base update returns true, the object is not animated in this call.
    if (m_pOwner && GXRenderObj::Update(nTime, uFlags))
        return true;
    m_Clock.SetTime(nTime);
    if (!(uFlags & 2))
        ApplyChannelStates(nTime);
    UpdateAnimation(nTime);
    return false;
}

void GXAnimRenderObj::UpdateAnimation(int64_t nTime)
{
    ApplyLookatChanges(nTime);
    const TAV::Matrix44 world = GetPrepareWorld();
    int64_t t = nTime;
    // With the setting on, a time exactly on a later loop boundary moves on by 1 ms. For a
    // duration of 1000, elapsed 2000 becomes 2001, while elapsed 1000 stays, as the first boundary
    // is excluded.
    if (g_nLoopedAnimsOffByOneAtEnd.m_nValue && m_pCurrentAnim) {
        const int64_t nDuration = m_pCurrentAnim->m_nDuration;
        const int64_t nElapsed = t - m_tChannel0Start;
        if (nDuration > 0 && nElapsed > nDuration && nElapsed % nDuration == 0)
            t += 1;
    }
    // The channel timers descend from this clock, so it must carry the adjusted time before they
    // are sampled.
    m_Clock.SetTime(t);
    UpdateChannel(m_Channel0, t);
    if (m_pExtraChannels)
        for (int32_t i = 0; i < kExtraChannels; ++i)
            if (m_pExtraChannels[i].m_State.state != -1)
                UpdateChannel(m_pExtraChannels[i], t);

    const Skeleton* pSkeleton = GetSkeleton();
    // Without an animation or skeleton, the matrices and palette keep their last contents.
    if (!m_pCurrentAnim || !pSkeleton)
        return;
    BoneTransform root = m_pCurrentAnim->m_RootTransform;
    const TAV::Matrix44 rootMatrix = root.GetMatrix();
    m_Blender.Evaluate();
    if (m_nActiveLookats > 0)
        ComputeModelMatricesWithLookat(rootMatrix, world, t);
    else
        ComputeModelMatrices(*pSkeleton, rootMatrix, m_Blender.GetPose(), m_Matrices);
    // Must run between the model matrices and the palette, or the skin would not follow the moved
    // bones.
    ConformBonesToGround();
    if (m_Matrices.m_nCount >= m_nBones)
        ComputeSkinningPalette(*pSkeleton, m_Matrices, m_pPalette.get());
}

namespace {

// Centimetres from metres, as the walkable queries take them.
int32_t ToCm(float f) { return int32_t(f * 100.0f + 0.1f); }

// The inverse of the world matrix's rotation and scale: its transpose with every row divided
// by that row's squared length.
void InverseRotation(const TAV::Matrix44& w, float out[3][3])
{
    for (int r = 0; r < 3; ++r) {
        const float l2 = w(r, 0) * w(r, 0) + w(r, 1) * w(r, 1) + w(r, 2) * w(r, 2);
        // Dividing by the squared length both normalises the row and undoes its scale: a row (2,
        // 0, 0) gives 4 and the inverse element 2 / 4 = 0.5. This holds for perpendicular rows. A
        // zero row yields zeros instead of a division by zero.
        const float f = l2 > 0.0f ? 1.0f / l2 : 0.0f;
        for (int c = 0; c < 3; ++c)
            out[c][r] = w(r, c) * f;
    }
}

// Rotates and scales a row vector only; the translation is not removed, so it suits directions.
TAV::Vec3f ToModel(const TAV::Vec3f& v, const float inv[3][3])
{
    return {v.x * inv[0][0] + v.y * inv[1][0] + v.z * inv[2][0], v.x * inv[0][1] + v.y * inv[1][1] + v.z * inv[2][1],
            v.x * inv[0][2] + v.y * inv[1][2] + v.z * inv[2][2]};
}

}  // namespace

void GXAnimRenderObj::ConformBonesToGround()
{
    const int32_t nFlags = m_Channel0.m_State.flags;
    if (!(nFlags & (ORB::eOnGround | ORB::eTiltByGround)))
        return;
    const TAV::Matrix44 world = GetPrepareWorld();
    float inv[3][3];
    InverseRotation(world, inv);
    const TAV::Vec3f vUp{inv[2][0], inv[2][1], inv[2][2]};  // the world's vertical in the model frame
    const int32_t x0 = ToCm(world(3, 0)), y0 = ToCm(world(3, 1)), z0 = ToCm(world(3, 2));
    // The ground height under the object's origin is the reference: a bone over ground at 1250
    // with h0 at 1200 rises by 0.5 m, and on level ground nothing moves.
    const int32_t h0 = ORB::WalkableSurfaces::GetWalkableZ(x0, y0, z0, nullptr, false, -1);
    for (int32_t b = 0; b < m_Matrices.m_nCount; ++b) {
        TAV::Matrix44& model = m_Matrices.m_pMatrices[b];
        TAV::Matrix44 m;
        TAV::Matrix44::Multiply(model, world, m);
        const int32_t x = ToCm(m(3, 0)), y = ToCm(m(3, 1)), z = ToCm(m(3, 2));
        if (nFlags & ORB::eOnGround) {
            const float dz = float(ORB::WalkableSurfaces::GetWalkableZ(x, y, z, nullptr, false, -1) - h0) * 0.01f;
            model(3, 0) += vUp.x * dz;
            model(3, 1) += vUp.y * dz;
            model(3, 2) += vUp.z * dz;
        }
        if (nFlags & ORB::eTiltByGround) {
            const TAV::Vec3f n = ORB::WalkableSurfaces::GetNormal(x, y);
            // Near-level ground is skipped, up to about 1.8 degrees for a unit normal, because the
            // axis below would shrink to nothing.
            if (n.x * n.x + n.y * n.y > 0.001f) {
                // The axis is the vertical crossed with the normal, taken into the model frame.
                // The clamp keeps rounding from giving acos a value outside its domain.
                const TAV::Matrix44 r =
                    TAV::Matrix44::RotationAxis(ToModel({-n.y, n.x, 0.0f}, inv), std::acos(std::clamp(n.z, -1.0f, 1.0f)));
                // The translation is set aside so that the bone turns about its own origin instead
                // of swinging round the model's.
                const float t[3] = {model(3, 0), model(3, 1), model(3, 2)};
                model(3, 0) = model(3, 1) = model(3, 2) = 0.0f;
                TAV::Matrix44::Multiply(model, r, model);
                model(3, 0) = t[0];
                model(3, 1) = t[1];
                model(3, 2) = t[2];
            }
        }
    }
}

int32_t GXAnimRenderObj::FindBone(TAV::StrID name)
{
    const Skeleton* pSkeleton = GetSkeleton();
    return pSkeleton ? pSkeleton->FindBone(name) : -1;
}

// The matrix is in model space and includes look-at and ground changes. The pointer leads into the
// object's own array, which SetMesh resets.
const TAV::Matrix44* GXAnimRenderObj::GetBoneMatrix(int32_t nBone)
{
    return nBone >= 0 && nBone < m_Matrices.m_nCount ? &m_Matrices.m_pMatrices[nBone] : nullptr;
}

}  // namespace GX
