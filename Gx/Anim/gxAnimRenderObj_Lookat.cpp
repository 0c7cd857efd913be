// Animated render objects: bones turned toward a target, blended in and out over the target's blend time.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Render/gxSceneVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Lookat.h"

namespace GX {

namespace {

// Turns single bones toward targets and blends them in and out. ApplyLookatChanges carries the
// owner's added and removed targets into per-bone entries, and ComputeModelMatricesWithLookat then
// replaces the rotations of active bones in the freshly blended pose before the model matrices are
// built. An entry stays active after its target is removed, until it has blended back to the
// animation. The owner's targets are read under the global look-at lock, which is recursive.
constexpr float kPi = 3.14159265358979f;

// The angle of (d, n) folded so that a target behind (d < 0) turns the short way round.
float LookatAngle(float n, float d)
{
    if (d > 0.0f)
        return std::atan(n / d);
    if (d < 0.0f) {
        // For n = 1, d = -1 the arctangent is -45 degrees and adding pi gives 135; for n = -1, d =
        // -1 it is 45 and becomes -135.
        const float a = std::atan(n / d);
        return a < 0.0f ? a + kPi : a - kPi;
    }
    return 0.0f;
}

TAV::Vec3f ToVec(const float v[3]) { return {v[0], v[1], v[2]}; }

// The target the owner's look-at data still holds for a bone of that name and object; null when
// the world dropped it (its object may be gone). Under the look-at lock.
const ORB::LookatTarget* FindLiveTarget(ORB::GameObject* pOwner, const ORB::LookatTarget& copy)
{
    const ORB::LookatData* pData = pOwner ? ORB::GetLookatData(pOwner) : nullptr;
    if (!pData)
        return nullptr;
    // The object pointers are only compared, never followed, so this works even when the object is
    // gone.
    for (const ORB::LookatTarget& t : pData->m_Targets)
        if (t.m_Name == copy.m_Name && t.m_pObject == copy.m_pObject)
            return &t;
    return nullptr;
}

}  // namespace

TAV::Quat LookatBlend(const TAV::Quat& a, const TAV::Quat& b, float x)
{
    TAV::Quat q;
    if (g_nLookatLerpLinear.m_nValue) {
        // A negative dot product means opposite hemispheres; flipping b's weight takes the shorter
        // way.
        const float fDot = a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3];
        const float w = fDot < 0.0f ? -x : x;
        for (int k = 0; k < 4; ++k)
            q.v[k] = a.v[k] * (1.0f - x) + b.v[k] * w;
    } else {
        // The logistic step 1 / (1 + e^(-12 (x - 0.5))), with e as a float.
        const double e = double(2.7182817f);
        const double E = std::pow(e, 12.0 * (double(x) - 0.5));
        // The step does not quite reach its ends: x = 0 gives about 0.0025, 0.5 gives 0.5 and 1
        // gives about 0.9975.
        const float f = float(1.0 / (1.0 + 1.0 / E));
        for (int k = 0; k < 4; ++k)
            q.v[k] = a.v[k] + (b.v[k] - a.v[k]) * f;
    }
    return TAV::QuatNormalizeFast(q);
}

TAV::Quat ComputeLookatQuat(const ORB::LookatTarget& target, const TAV::Vec3f& p)
{
    const TAV::Vec3f F = ToVec(target.m_Look);
    const TAV::Vec3f U = ToVec(target.m_Up);
    // The side axis, about which the pitch turns. It becomes zero when up and forward are
    // parallel, where no direction can be normalised.
    TAV::Vec3f S = U.Cross(F);
    S = S.Length2() > 1e-9f ? TAV::Vec3f::Normalize(S) : TAV::Vec3f{0.0f, 0.0f, 0.0f};
    // Removing the part along U leaves the yaw to be measured in the plane across it; U is taken
    // to have unit length.
    const TAV::Vec3f pFlat = p - U * U.Dot(p);
    const float fYaw = std::clamp(LookatAngle(S.Dot(pFlat), F.Dot(pFlat)), target.m_fMin2, target.m_fMax2);
    // F turned by the yaw about U (Rodrigues).
    const float cy = std::cos(fYaw), sy = std::sin(fYaw);
    const TAV::Vec3f Fr = F * cy + U.Cross(F) * sy + U * (U.Dot(F) * (1.0f - cy));
    // The pitch is measured from the forward axis after the clamped yaw, so it fits the direction
    // the bone can really reach.
    const float fPitch = std::clamp(LookatAngle(U.Dot(p), Fr.Dot(p)), target.m_fMin1, target.m_fMax1);
    const TAV::Vec3f a = U * std::sin(fYaw * 0.5f);
    const float s = std::cos(fYaw * 0.5f);
    // The sign is negative because a positive turn about S would lower the forward axis, while a
    // positive pitch means a point above it.
    const TAV::Vec3f b = S * -std::sin(fPitch * 0.5f);
    const float c = std::cos(fPitch * 0.5f);
    // The quaternion product yaw times pitch, with s and c as their scalar parts: the pitch acts
    // first, about the unturned side axis.
    const TAV::Vec3f v = b * s + a * c + a.Cross(b);
    return {{v.x, v.y, v.z, s * c - a.Dot(b)}};
}

void GXAnimRenderObj::ApplyLookatChanges(int64_t nTime)
{
    if (!m_pOwner)
        return;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
    ORB::LookatData* pData = ORB::GetLookatData(m_pOwner);
    if (!pData || pData->m_Targets.empty())
        return;
    // Runs backwards so that removing a target does not shift those still to be visited.
    for (size_t i = pData->m_Targets.size(); i-- > 0;) {
        ORB::LookatTarget& target = pData->m_Targets[i];
        if (!target.m_bRemoveRequested)
            continue;
        // The bone is looked up first, since the target must not be read after its removal.
        const int32_t nBone = FindBone(target.m_Name);
        ORB::LookatData::RemoveTarget(pData, &target);
        RemoveLookat(nBone, nTime);
    }
    // Additions follow removals, so a bone whose target is exchanged in one frame ends with the
    // new one.
    for (ORB::LookatTarget& target : pData->m_Targets)
        if (target.m_bChanged)
            AddLookat(target);
}

void GXAnimRenderObj::AddLookat(ORB::LookatTarget& target)
{
    const int32_t nBone = FindBone(target.m_Name);
    // Cleared even when the bone is not found, so the request is not tried again every frame.
    target.m_bChanged = 0;
    if (nBone < 0 || nBone >= m_nBones)
        return;
    if (!m_pLookats)
        m_pLookats.reset(new Lookat[size_t(m_nBones)]);
    Lookat& e = m_pLookats[nBone];
    // An entry still fading back is already counted.
    if (!e.m_pTarget && e.m_tStart == -1)
        ++m_nActiveLookats;
    // A copy, because the owner's list can change between frames.
    e.m_pTarget = std::make_unique<ORB::LookatTarget>(target);
    // Blending starts from the last rotation shown, so a change of target midway does not jump.
    e.m_qStart = e.m_qResult;
    e.m_tStart = target.m_tStart;
}

// Starts the blend back to the animation. The active count stays until
// ComputeModelMatricesWithLookat sees the blend finish.
void GXAnimRenderObj::RemoveLookat(int32_t nBone, int64_t nTime)
{
    if (!m_pLookats || nBone < 0 || nBone >= m_nBones)
        return;
    Lookat& e = m_pLookats[nBone];
    e.m_qStart = e.m_qResult;
    e.m_tStart = int32_t(nTime);
    e.m_pTarget.reset();
}

// Needs an entry with a target, and the look-at lock held by the caller.
TAV::Quat GXAnimRenderObj::ComputeLookatRotation(int32_t nBone, const TAV::Quat& r, const TAV::Matrix44& world,
                                                 int64_t nTime)
{
    const ORB::LookatTarget& copy = *m_pLookats[nBone].m_pTarget;
    ORB::GameObject* pObject = copy.m_pObject;
    // A target the world has dropped may name an object that is gone: never read it.
    if (pObject && (!FindLiveTarget(m_pOwner, copy) || !pObject->IsLive())) {
        // This frees the target that copy refers to, so the function must return without reading
        // it again.
        RemoveLookat(nBone, nTime);
        return r;
    }
    if (!pObject)
        return r;
    GX::RenderObj* pRender = pObject->m_pRenderObj.load(std::memory_order_acquire);
    if (!pRender)
        return r;
    TAV::Point pt;
    bool bSpot = false;
    if (pObject->m_pEntity && copy.m_nSpot != -1) {
        int nFirst = 0, nEnd = 0;
        pObject->m_pEntity->GetSpotRange(pObject->m_state, copy.m_nSpot, nFirst, nEnd);
        int32_t p[3] = {};
        // The first spot of the range is used; with an empty range or a failed query the object's
        // visual position takes over.
        bSpot = nFirst < nEnd && pRender->GetSpotPos(nFirst, p);
        if (bSpot)
            pt = TAV::Point(p[0], p[1], p[2]);
    }
    if (!bSpot)
        pt = pObject->GetVisualPos();
    float inv[3][3];
    for (int row = 0; row < 3; ++row) {
        const float l2 = world(row, 0) * world(row, 0) + world(row, 1) * world(row, 1) + world(row, 2) * world(row, 2);
        const float f = l2 > 0.0f ? 1.0f / l2 : 0.0f;
        for (int c = 0; c < 3; ++c)
            inv[c][row] = world(row, c) * f;
    }
    // Centimetres become metres relative to this object's origin: 250 against 1.5 gives 1.0.
    const TAV::Vec3f d{float(pt.x) * 0.01f - world(3, 0), float(pt.y) * 0.01f - world(3, 1),
                       float(pt.z) * 0.01f - world(3, 2)};
    const TAV::Vec3f p{d.x * inv[0][0] + d.y * inv[1][0] + d.z * inv[2][0],
                       d.x * inv[0][1] + d.y * inv[1][1] + d.z * inv[2][1],
                       d.x * inv[0][2] + d.y * inv[1][2] + d.z * inv[2][2]};
    return ComputeLookatQuat(copy, p);
}

void GXAnimRenderObj::ComputeModelMatricesWithLookat(const TAV::Matrix44& root, const TAV::Matrix44& world,
                                                     int64_t nTime)
{
    const Skeleton* pSkeleton = GetSkeleton();
    GXPose& pose = m_Blender.GetPose();
    if (!pSkeleton || !pose.m_pTransforms)
        return;
    if (m_pLookats) {
        // Target objects are read under the lock their removal takes.
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        for (int32_t b = 0; b < m_nBones; ++b) {
            Lookat& e = m_pLookats[b];
            if (e.m_tStart == -1)
                continue;
            BoneTransform& bone = pose.m_pTransforms[b];
            // Evaluate has just refilled the pose, so this is the pure animated rotation, without
            // last frame's look-at.
            const TAV::Quat r = bone.m_qRotation;
            if (e.m_pTarget) {
                // A duration of -1 marks an entry's first frame, which blends from the animated
                // rotation.
                if (e.m_nDuration == -1)
                    e.m_qStart = r;
                e.m_nDuration = e.m_pTarget->m_nDuration;
                e.m_qTarget = ComputeLookatRotation(b, r, world, nTime);
            } else {
                e.m_qTarget = r;
            }
            // Computed after ComputeLookatRotation, which may have dropped the target and
            // restarted the blend at nTime.
            const int64_t u = nTime - e.m_tStart;
            // With start 1000, duration 400 and time 1100, x is 0.25 and the logistic step about
            // 0.047. A duration of 0 goes straight to the target without dividing.
            e.m_qResult = u < e.m_nDuration ? LookatBlend(e.m_qStart, e.m_qTarget, float(u) / float(e.m_nDuration))
                                            : e.m_qTarget;
            bone.m_qRotation = e.m_qResult;
            bone.m_bDirty = 1;
            // Only a finished blend back frees the entry. At a count of zero UpdateAnimation
            // returns to the plain matrix path.
            if (!e.m_pTarget && u > e.m_nDuration) {
                e.m_tStart = -1;
                e.m_nDuration = -1;
                m_nActiveLookats = std::max(m_nActiveLookats - 1, 0);
            }
        }
    }
    ComputeModelMatrices(*pSkeleton, root, pose, m_Matrices);
}

}  // namespace GX
