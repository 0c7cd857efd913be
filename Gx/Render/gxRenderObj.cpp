// Mesh render objects: the level of detail of the owner's state, one render op per sub-mesh, queueing by pass and bucket, and the per-object shader parameters of a draw.
#include "Gx/Render/gxRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// Turns a game object's entity state into mesh draw operations and keeps their placement, level of
// detail and render state current. CreateMeshRenderObj chooses a mesh and SetMesh makes one op per
// sub-mesh. Update consumes the owner's change flags, writes the transform of the prepare slot and
// reports when another mesh is needed. PushRenderOps queues the ops; at draw time BindObject reads
// the draw slot, so preparing and drawing use different copies. Instanced draws share one table,
// used in the order ResetInstances, AddInstance, FlushInstances. An attached object reads its
// parent's prepared transform, so parents have to be updated first.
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
    // With switch distances 0, 50 and 120, LOD 1 is bounded by 50 and 120, LOD 0 has no near bound
    // and LOD 2 no far bound. A level that sits at a cap loses the bound on that side, because
    // ChooseObjectLOD could not move past it anyway.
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
    // The matrix is for row vectors: rows 0 to 2 are the scaled axes and row 3 the position. In a
    // product the inner transform therefore stands on the left.
    TAV::Matrix44::SetTranslation(m, t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]);
    return m;
}


void SetTransformMatrix(RenderTransform& t, const TAV::Matrix44& m)
{
    // The scale is read from row 0 alone and divided out of the three rows, which presumes a
    // uniform scale. A mirrored axis has the same length, so the mirroring stays in the rotation
    // as a negated row.
    const float fScale = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
    // A collapsed matrix keeps its rows undivided and gets scale 0 instead of infinities.
    const float fInv = fScale != 0.0f ? 1.0f / fScale : 1.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.m_Rotation[r][c] = m(r, c) * fInv;
    for (int c = 0; c < 3; ++c)
        t.m_Translation[c] = m(3, c);
    t.m_fScale = fScale;
}

namespace {

// A half turn is 180 x 60 = 10800 arc minutes; the object angles are in this unit, so 5400 is a
// quarter turn.
constexpr float kArcMinute = 3.14159265358979323846f / 10800.0f;

using ObjRow = TAV::Vec3f;

ObjRow GetRow(const RenderTransform& t, int r) { return {t.m_Rotation[r][0], t.m_Rotation[r][1], t.m_Rotation[r][2]}; }

void SetRow(RenderTransform& t, int r, const ObjRow& v)
{
    t.m_Rotation[r][0] = v.x;
    t.m_Rotation[r][1] = v.y;
    t.m_Rotation[r][2] = v.z;
}

// Zero for a (nearly) zero vector, else the processor's reciprocal square root estimate.
ObjRow NormalizeFast(const ObjRow& v)
{
    const float q = v.Length2();
    return q <= 1e-9f ? ObjRow{0, 0, 0} : v * TAV::RecipSqrtEstimate(q);
}

// The estimate refined by one Newton step; zero only for the zero vector.
ObjRow NormalizeRefined(const ObjRow& v)
{
    const float q = v.Length2();
    if (q == 0.0f)
        return {0, 0, 0};
    // The tiny addend vanishes in an ordinary q and matters only near the smallest normal float,
    // where the estimate could overflow.
    const float y = TAV::RecipSqrtEstimate(q + 1.2e-38f);
    return v * (y * (1.5f - 0.5f * q * y * y));
}

// The rotation about the object's axis by its angle at nTime; identity for an angle of 0.
TAV::Matrix44 GetOwnRotation(const ORB::GameObject* pObject, int32_t nTime, int32_t& nAngle)
{
    // Handed back so that the caller can skip the multiplication when there is no turn.
    nAngle = pObject->GetInterpolatedAngle(nTime);
    if (nAngle == 0)
        return TAV::Matrix44::Identity();
    const TAV::Point axis = pObject->GetInterpolatedAxis(nTime);
    const ObjRow v{float(axis.x), float(axis.y), float(axis.z)};
    // A zero axis gives no direction to turn about. nAngle keeps its value, and the caller then
    // multiplies by the identity.
    if (v.Length2() == 0.0f)
        return TAV::Matrix44::Identity();
    return TAV::Matrix44::RotationAxis(v, float(nAngle) * kArcMinute);
}

ORB::GameObject* GetAttachParent(ORB::GameObject* pObject)
{
    // A root object counts as unattached whatever its attach component says.
    if (pObject->m_enumFlags & ORB::efRoot)
        return nullptr;
    const ORB::ComponentAttach* pAttach = pObject->GetComponentAttach();
    return pAttach ? pAttach->m_pParent : nullptr;
}

// Replaces the rotation rows according to the class's mode and leaves the scale alone. It works on
// the finished world placement, since the modes depend on the final position; a mode not listed
// here changes nothing.
void ApplyOrientMode(ORB::GameObject* pObject, RenderTransform& t)
{
    const ORB::ClassRecord* pClass = pObject->m_pClass;
    if (!pClass)
        return;
    static const TAV::StrID s_Terrain("terrain"), s_Facing("facing"), s_FacingY("facing_y"),
        s_FacingVertical("facing_vertical");
    const TAV::StrID mode = pClass->m_OrientMode;
    const ObjRow P{t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]};
    const ObjRow E{g_RenderFrame.m_afCamera[0], g_RenderFrame.m_afCamera[1], g_RenderFrame.m_afCamera[2]};
    const ObjRow D{g_RenderFrame.m_afCameraDir[0], g_RenderFrame.m_afCameraDir[1], g_RenderFrame.m_afCameraDir[2]};
    const ObjRow up{0, 0, 1};
    if (mode == s_Terrain) {
        ObjRow n = up;
        if (ORB::Terrain* pTerrain = ORB::GetCurrentTerrain()) {
            // Metres become whole centimetres, and the 0.1 keeps a product such as 122.99999 from
            // being cut to 122. The clamp holds objects beyond the border to the nearest point of
            // the map.
            const int32_t x = std::clamp(int32_t(P.x * 100.0f + 0.1f), 0, std::max(pTerrain->GetMapWidth() - 1, 0));
            const int32_t y = std::clamp(int32_t(P.y * 100.0f + 0.1f), 0, std::max(pTerrain->GetMapHeight() - 1, 0));
            n = pTerrain->GetNormal({x, y, int32_t(P.z * 100.0f + 0.1f)});
        }
        const ObjRow r2 = NormalizeFast(n);
        // Reads row 0 before it is replaced: crossing the normal with the old heading, and the
        // result with the normal, tilts the object to the slope while it keeps facing the same way
        // as far as possible.
        const ObjRow r1 = NormalizeFast(r2.Cross(GetRow(t, 0)));
        SetRow(t, 2, r2);
        SetRow(t, 1, r1);
        SetRow(t, 0, NormalizeFast(r1.Cross(r2)));
    } else if (mode == s_Facing) {
        // Row 0 points against the viewing direction, not at the eye, so objects in this mode turn
        // alike wherever they stand on the screen.
        const ObjRow r0 = D * -1.0f;
        const ObjRow r1 = NormalizeRefined(up.Cross(r0));
        SetRow(t, 0, r0);
        SetRow(t, 1, r1);
        SetRow(t, 2, NormalizeRefined(r0.Cross(r1)));
        // The bias is in centimetres along the viewing direction: 50 moves the object half a metre
        // away from the camera, a negative value brings it nearer.
        if (const int32_t o = pClass->m_nOrientModeBias) {
            const ObjRow p = P + D * (float(o) * 0.01f);
            t.m_Translation[0] = p.x;
            t.m_Translation[1] = p.y;
            t.m_Translation[2] = p.z;
        }
    } else if (mode == s_FacingY) {
        // Row 0 is kept as the hinge and the other two rows are turned about it to follow the
        // camera.
        const ObjRow r0 = GetRow(t, 0);
        const ObjRow v = NormalizeRefined(r0.Cross(E - P));
        SetRow(t, 2, v);
        SetRow(t, 1, NormalizeRefined(r0.Cross(v)));
    } else if (mode == s_FacingVertical) {
        ObjRow d = E - P;
        // Within 10 cm horizontally (0.1 squared is 0.01) the direction to the eye has hardly any
        // horizontal part to turn by, so the reversed viewing direction stands in.
        if (d.x * d.x + d.y * d.y < 0.01f)
            d = D * -1.0f;
        d = NormalizeRefined(d);
        const ObjRow r1 = NormalizeRefined(up.Cross(d));
        SetRow(t, 2, up);
        SetRow(t, 1, r1);
        SetRow(t, 0, NormalizeRefined(r1.Cross(up)));
    }
}

}  // namespace

// An attached object is composed from the inside out: scale and mirroring, own rotation, attach
// offset, spot with its bone, parent. A free object, or one whose parent has no render object, is
// filled in directly from its own position. Ground height and orientation mode come last because
// they override the result in world space.
void ComputeObjectTransform(ORB::GameObject* pObject, int32_t nTime, int32_t nBone, RenderTransform& t)
{
    const uint32_t g = pObject->m_gameFlags;
    const bool bMirror = (g & ORB::gofMirrored) != 0;
    const int32_t s = pObject->m_scale;
    ORB::GameObject* pParent = GetAttachParent(pObject);
    RenderObj* pParentObj = pParent ? pParent->m_pRenderObj.load() : nullptr;
    if (pParentObj) {
        // The parent's copy for the frame in preparation; if the parent has not been updated yet,
        // the child follows an older placement.
        TAV::Matrix44 w = GetWorldMatrix(pParentObj->m_Transforms[g_RenderFrame.m_nPrepareSlot & 1]);
        const int32_t nSpot = pObject->GetAttachSpot();
        TAV::Matrix44 spot = pParent->m_pEntity ? pParent->m_pEntity->GetAttachTransform(nSpot) : TAV::Matrix44::Identity();
        // The spot is given relative to its bone, so the bone goes between the spot and the
        // parent. Without a bone matrix the spot is used as it stands.
        if ((g & ORB::gofBoneSpot) && nBone >= 0)
            if (const TAV::Matrix44* pBone = pParentObj->GetBoneMatrix(nBone))
                TAV::Matrix44::Multiply(spot, *pBone, spot);
        TAV::Matrix44::Multiply(spot, w, w);
        const ORB::ComponentAttach* pAttach = pObject->GetComponentAttach();
        if (const ORB::AttachOffset* pOffset = pAttach ? pAttach->m_pOffset : nullptr) {
            // Values 0 to 2 are a shift in centimetres, 3 to 5 an axis and 6 an angle in arc
            // minutes. {100, 0, 0, 0, 0, 100, 5400} moves by one metre along x and turns by 90
            // degrees about z. The shift is written after the rotation and is not turned by it.
            const int32_t* v = pOffset->m_values;
            TAV::Matrix44 r = TAV::Matrix44::Identity();
            if (v[3] || v[4] || v[5])
                r = TAV::Matrix44::RotationAxis({float(v[3]) * 0.01f, float(v[4]) * 0.01f, float(v[5]) * 0.01f},
                                                float(v[6]) * kArcMinute);
            TAV::Matrix44::SetTranslation(r, float(v[0]) * 0.01f, float(v[1]) * 0.01f, float(v[2]) * 0.01f);
            TAV::Matrix44::Multiply(r, w, w);
        }
        int32_t nAngle = 0;
        const TAV::Matrix44 a = GetOwnRotation(pObject, nTime, nAngle);
        // A locked object drops the rotation it would inherit and takes its own. The length of row
        // 0 is kept, so the parent's scale and the attached position still apply.
        if (g & ORB::gofLockedOrientation) {
            const float fLen = std::sqrt(w(0, 0) * w(0, 0) + w(0, 1) * w(0, 1) + w(0, 2) * w(0, 2));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    w(r, c) = a(r, c) * fLen;
        } else if (nAngle != 0) {
            TAV::Matrix44::Multiply(a, w, w);
        }
        // The scale is in percent. Mirroring negates the y factor, which flips row 1 just as the
        // branch for free objects does.
        if (s != 100 || bMirror) {
            const float f = float(s) * 0.01f;
            TAV::Matrix44::Multiply(TAV::Matrix44::Scaling(f, bMirror ? -f : f, f), w, w);
        }
        SetTransformMatrix(t, w);
    } else {
        float afPos[3];
        pObject->GetVisualPosPrecise(nTime, afPos);
        int32_t nAngle = 0;
        const TAV::Matrix44 a = GetOwnRotation(pObject, nTime, nAngle);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t.m_Rotation[r][c] = bMirror && r == 1 ? -a(r, c) : a(r, c);
        for (int c = 0; c < 3; ++c)
            t.m_Translation[c] = afPos[c];
        t.m_fScale = float(s) * 0.01f;
    }
    // Keeps x and y and replaces the height by that of the walkable surface there, with the query
    // in centimetres and the result back in metres.
    if (g & ORB::gofOnGround) {
        auto Unit = [](float f) { return int32_t(f * 100.0f + 0.1f); };
        t.m_Translation[2] = float(ORB::WalkableSurfaces::GetWalkableZ(Unit(t.m_Translation[0]), Unit(t.m_Translation[1]),
                                                                       Unit(t.m_Translation[2]), nullptr, false, -1)) *
                             0.01f;
    }
    // After the ground step, so that the directions to the camera start from the final height.
    if (g & ORB::gofSpecialOrientMode)
        ApplyOrientMode(pObject, t);
}

void ComputeWorldMatrix(ORB::GameObject* pObject, TAV::Matrix44& out)
{
    RenderTransform t;
    t.m_Translation[0] = std::numeric_limits<float>::quiet_NaN();
    // Bone -1 leaves the parent's bone out: an object on a bone spot is placed by the spot's own
    // transform, without the bone's movement.
    ComputeObjectTransform(pObject, pObject->GetTime(), -1, t);
    out = GetWorldMatrix(t);
}

// Gives -1 when there is no parent, when the parent has no render object or when its mesh lacks
// the bone. ComputeObjectTransform then places the object by the plain spot.
int32_t FindSpotBone(int32_t nSpot, ORB::GameObject* pParent)
{
    if (!pParent)
        return -1;
    ORB::Entity* pEntity = pParent->m_pEntity;
    const TAV::StrID bone = pEntity ? pEntity->GetAttachBone(nSpot) : TAV::StrID();
    RenderObj* pParentObj = pParent->m_pRenderObj.load();
    if (!pParentObj)
        return -1;
    const int32_t nBone = pParentObj->FindBone(bone);
    // Diagnostics alone: the names are gathered while the log is enabled, and the result is the
    // same either way.
    if (nBone == -1 && g_LogGameRenderObjectDbg.m_bEnabled) {
        const int32_t nState = pParentObj->m_nState;
        const ORB::Entity::State* pState = pEntity && pEntity->HasState(nState) ? pEntity->GetState(nState) : nullptr;
        const char* szMesh = pState && !pState->m_LODs.empty() ? pState->m_LODs[0].m_MeshFile.c_str() : "";
        TAV::Debug::SetSourceLine("gxGameRenderObj", 157);
        g_LogGameRenderObjectDbg.Printf("Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!",
                                        pEntity ? pEntity->GetAttachName(nSpot).c_str() : "",
                                        pEntity ? pEntity->m_Name.c_str() : "", ORB::Entity::GetStateName(nState).c_str(),
                                        bone.c_str(), szMesh);
    }
    return nBone;
}

namespace {

// One array per attribute, not one record per instance, so that FlushInstances can upload each
// array in a single call.
struct InstanceTables {
    float m_aWorld[kMaxInstances][16];
    float m_aColor[kMaxInstances][4];
    float m_aMisc[kMaxInstances][4];
    uint32_t m_auCachedModifier[kMaxInstances];
    int32_t m_nCount = 0;

    InstanceTables()
    {
        // Marks the slot's colour as not computed yet, so that the first differing modifier is
        // converted.
        for (uint32_t& u : m_auCachedModifier)
            u = 0xFFFFFFFFu;
    }
};

InstanceTables g_Instances;

}  // namespace

// Packs the op's render state into three words from its material, the object's mirroring and the
// shadow bias class. The result depends on these inputs alone, so it has to be rerun when one of
// them changes; Update does that through m_bStateWordsStale.
void ComputeStateWords(IRenderOp& op, uint32_t uRenderFlags, int32_t nBiasClass)
{
    const Material* m = op.m_pMaterial;
    const bool bMirrored = (uRenderFlags & kRoFlagMirrored) != 0;
    uint32_t k = 0, b = 0;
    if (m && !(m->m_uFlags & 0x1)) {
        // Mirroring reverses the winding of the triangles, so the culled side has to change with
        // it. Material flag 0x1 skips this block and leaves both words without culling bits.
        k = bMirrored ? 0x20 : 0x40;
        // An example for class value 1: unmirrored, word 0 gets 0x20 against 0x40 in word 1;
        // mirrored, 0x40 against 0x20. Value 0 gives word 0 no culling bit.
        const int32_t c = GetShadowBias() ? GetShadowBias()->GetClass(nBiasClass).m_nFaces : 0;
        // Back faces drawn (1) cull the front; a mirrored object swaps the sides.
        b = c == 0 ? 0 : ((c == 1) != !bMirrored) ? 0x40 : 0x20;
    }
    uint32_t w0 = b | 0x300000, w1 = k | 0x300000;
    if (m && (m->m_uFlags & 0x8)) {
        w0 |= 0x1000;
        w1 |= 0x1000;
    }
    w1 |= m && m->m_iBlend && m->m_iSpecial != 1 ? 0x4000 : 0x400000;
    // Stored plus one in five bits, so class -1 becomes 0, class 0 becomes 1, and 30 is the
    // highest class that fits.
    w0 |= uint32_t(nBiasClass + 1) & 31;
    if (m) {
        if (m->m_uFlags & 0x1)
            w0 |= 0x10000;
        w1 |= uint32_t(m->m_iSpecial) << 7;
    }
    // Word 2 is a copy of word 1 unless 0x1000 is set, in which case that bit is traded for
    // 0x40000: 0x701040 becomes 0x740040.
    const uint32_t w2 = (w1 & 0x1000) ? (w1 & ~(0x1000u | 0x80000u)) | 0x40000 : w1;
    op.m_auStateWords[0] = w0;
    op.m_auStateWords[1] = w1;
    op.m_auStateWords[2] = w2;
}

// Tells whether the chosen level no longer fits. The object's radius widens the range on both
// sides, so a change waits until the whole sphere has crossed a bound. One view that is too near
// is enough, whereas too far has to be agreed by the views of the layout.
bool IsOutsideLODRange(float fCameraDistance, float fRadius, int32_t nScale, int32_t nModifier, int16_t nNear,
                       int16_t nFar, int32_t nView, int32_t nViewCount, int16_t& nFarViews)
{
    // A modifier of 0 or less would divide by zero or turn the range inside out.
    if (nScale <= 0 || nModifier <= 0)
        return false;
    // The same measure as in ChooseObjectLOD: 50 m at scale 100 and modifier 100 is 500000 / 10000
    // = 50. A radius of 2 m becomes 2, so a near bound of 60 is missed (52 < 60) and a far bound
    // of 40 exceeded (48 > 40).
    const int64_t d = int64_t(fCameraDistance * 10000.0f) / (int64_t(nModifier) * nScale);
    const int64_t r = int64_t(fRadius * 100.0f) / nScale;
    if (d + r < nNear)
        return true;
    if (d - r > nFar) {
        // Each view sets its own bit. With two views nAll is 3: view 0 alone stores 1 and the
        // level stays; when view 1 finds it too far as well, 1 | 2 = 3 and the level changes.
        const int32_t v = 1 << std::clamp(nView, 0, 15);
        const int32_t nAll = (1 << std::clamp(nViewCount, 1, 15)) - 1;
        if (((nFarViews | v) & nAll) == nAll)
            return true;
        nFarViews = int16_t(nFarViews | v);
    }
    return false;
}

// The cached colours survive the reset, so a slot that gets the same modifier again skips the
// conversion.
void ResetInstances() { g_Instances.m_nCount = 0; }

int32_t GetInstanceCount() { return g_Instances.m_nCount; }

void AddInstance(const float* pWorld, const RenderObj* pObj, float fFade)
{
    InstanceTables& t = g_Instances;
    // A full table drops the instance without notice, so the caller has to flush and reset before
    // kMaxInstances is passed.
    if (t.m_nCount >= kMaxInstances || !pWorld || !pObj)
        return;
    const int32_t n = t.m_nCount;
    memcpy(t.m_aWorld[n], pWorld, sizeof(t.m_aWorld[n]));
    // The power function below is costly, so a slot's colour is recomputed only when its modifier
    // differs from the one it last held.
    if (pObj->m_uColorModifier != t.m_auCachedModifier[n]) {
        const uint32_t c = pObj->m_uColorModifier;
        // The channels are percentages: 0x64 is 100, so 0x646464 leaves the colour unchanged.
        const float rgb[3] = {float((c >> 16) & 0xFF) * 0.01f, float((c >> 8) & 0xFF) * 0.01f, float(c & 0xFF) * 0.01f};
        for (int k = 0; k < 3; ++k)
            t.m_aColor[n][k] = g_nRenderDeferred.m_nValue ? rgb[k] : std::pow(rgb[k], 2.2f);
        t.m_auCachedModifier[n] = c;
    }
    // Written outside the cached part because the fade can change while the modifier stays the
    // same.
    t.m_aColor[n][3] = fFade;
    memcpy(t.m_aMisc[n], pObj->m_afInstanceParams, sizeof(t.m_aMisc[n]));
    t.m_nCount = n + 1;
}

// Uploads the table without emptying it; ResetInstances does that. A handle of 0 means the effect
// has no such parameter, and its array is skipped.
void FlushInstances(Shader* pShader)
{
    const InstanceTables& t = g_Instances;
    ShaderProgram* pProgram = pShader ? pShader->m_pProgram.Get() : nullptr;
    if (!pProgram || t.m_nCount == 0)
        return;
    // A matrix takes four constants, hence the factor 4, while colour and misc values take one per
    // instance.
    if (const int32_t h = pShader->GetParameter("World"))
        pProgram->SetConstants(h, &t.m_aWorld[0][0], 4 * t.m_nCount);
    // An effect that takes the view-projection as a plain parameter, not from the frame block of
    // the constant-buffer devices, gets the current scene's here.
    if (const int32_t h = pShader->GetParameter("ViewProjection"); h && CurrentFrameConstants())
        pProgram->SetConstants(h, CurrentFrameConstants()->m_aMatrices[kMxViewProjection], 4);
    if (const int32_t h = pShader->GetParameter("ColorModifier"))
        pProgram->SetConstants(h, &t.m_aColor[0][0], t.m_nCount);
    if (const int32_t h = pShader->GetParameter("MiscInstancedParams"))
        pProgram->SetConstants(h, &t.m_aMisc[0][0], t.m_nCount);
}

void GXRenderObj::RenderOp::AddInstance(const float* pWorld, Shader* /*pShader*/, float fFade)
{
    GX::AddInstance(pWorld, m_pRenderObj, fFade);
}

GXRenderObj::RenderOp::RenderOp() { ++g_nLiveOps; }

GXRenderObj::RenderOp::~RenderOp() { --g_nLiveOps; }

int32_t GXRenderObj::GetLiveOpCount() { return g_nLiveOps.load(); }

void GXRenderObj::RenderOp::BindObject(Shader* pShader, float fFade)
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    if (!pShader || !pOwner || !m_pSubMesh)
        return;
    // Reads the draw slot, since preparation may be writing the other one at the same time.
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
        // The sub-mesh addresses its bones through a short table, so the palette rows are gathered
        // in that order: a table {7, 2} puts bone 7 first and bone 2 second. The limit keeps the
        // copy within rows.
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
    // The position decode belongs to the mesh and not to the material, so it is set here too for
    // draws that do not go through BindObject.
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
    // The offset is in bytes and the indices are 16 bits wide: byte 600 is index 300.
    out.m_nFirstIndex = s.m_IndexBuffer.m_nOffset / 2;
    out.m_nIndexCount = s.m_nIndices;
}

uint8_t GXRenderObj::RenderOp::GetSelectionId() const
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    // 255 is the id RegisterSelectable gives to objects that cannot be picked.
    return pOwner ? pOwner->m_uSelectionId : 255;
}

void GXRenderObj::RenderOp::GetDebugName(char* pOut, size_t uSize)
{
    const auto* pOwner = static_cast<const GXRenderObj*>(m_pRenderObj);
    if (!pOut || !uSize)
        return;
    const char* szName = pOwner && pOwner->GetMesh() ? pOwner->GetMesh()->m_sName.c_str() : "";
    // Cuts a long name so that the terminator still fits: a buffer of 8 holds 7 characters.
    const size_t n = std::min(strlen(szName), uSize - 1);
    memcpy(pOut, szName, n);
    pOut[n] = 0;
}

GXRenderObj::GXRenderObj(ORB::GameObject* pOwner) : RenderObj(pOwner)
{
    // The kind bits 0xE are emptied first, so the mesh kind replaces whatever kind the base
    // constructor set.
    m_uFlags = (m_uFlags & ~0xEu) | kRoFlagMesh;
    // Both slots start unplaced; the owner's change bits make the first update do everything.
    m_Transforms[0].m_Translation[0] = m_Transforms[1].m_Translation[0] = std::numeric_limits<float>::quiet_NaN();
    if (pOwner)
        pOwner->SetGameFlags(kRoRefreshOwnerBits);
    ++s_nLive;
}

GXRenderObj::~GXRenderObj()
{
    m_pRenderOps.reset();
    // The owner must not keep a pointer to an object that is going away.
    if (ORB::GameObject* pOwner = m_pOwner)
        pOwner->SetRenderObject(this, nullptr);
    --s_nLive;
}

// Rebuilds the ops for a new mesh; a null mesh leaves the object with none. The new ops carry no
// materials yet, so SetMaterials has to run afterwards.
void GXRenderObj::SetMesh(GXMesh* pMesh)
{
    m_pMesh = pMesh;
    // The base class lets go of the array before it is freed, so it does not hold a pointer to
    // dead ops.
    SetOps(nullptr, 0, 0);
    m_pRenderOps.reset();
    const int32_t n = pMesh ? pMesh->m_nSubMeshes : 0;
    if (n <= 0)
        return;
    m_pRenderOps.reset(new RenderOp[size_t(n)]);
    // The base class sees IRenderOp but the array holds the larger RenderOp, so it needs the size
    // in bytes to step from one op to the next.
    SetOps(&m_pRenderOps[0], n, int32_t(sizeof(RenderOp)));
    for (int32_t i = 0; i < n; ++i) {
        RenderOp& op = m_pRenderOps[i];
        op.m_pSubMesh = &pMesh->m_pSubMeshes[i];
        // The sub-mesh's serial fills the upper 16 bits, so ops of the same sub-mesh sort next to
        // each other; the lower half is kept.
        op.m_uSortKey = (op.m_uSortKey & 0xFFFFu) | uint32_t(op.m_pSubMesh->m_nSerial) << 16;
    }
}

void GXRenderObj::SetMaterials(const Material* pSet)
{
    // These flags are derived from the set, so leftovers of the previous materials have to go
    // first.
    m_uFlags &= ~(kRoFlagAnimatedMaterial | kRoFlagShadowCaster | kRoFlagWaterObject | kRoFlagDecal);
    ORB::GameObject* pOwner = m_pOwner;
    // Decals and oil spills sort by their owner: the first op carries its address's low half.
    bool bTag = false;
    // The set has one entry more than its count of sub-materials: a count of 2 means indices 0 to
    // 2.
    for (int32_t i = 0; pSet && i < pSet->m_iNumSubMaterials + 1; ++i) {
        const int32_t nKind = pSet[i].m_iSpecial;
        if (nKind == 1)
            m_uFlags |= kRoFlagWaterObject;
        if (nKind == 2)
            m_uFlags |= kRoFlagDecal;
        bTag = bTag || nKind == 2 || nKind == 4;
    }
    if (bTag && m_nOps > 0)
        m_pRenderOps[0].SetOwnerTag(uint16_t(reinterpret_cast<uintptr_t>(pOwner) & 0xFFFF));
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
        // The loop above sets the caster flag from the materials; the owner or its state can take
        // it back, which is why this comes after the loop.
        bool bNoShadow = !(pOwner->m_enumFlags & ORB::efShadow);
        if (ORB::Entity* pEntity = pOwner->m_pEntity; pEntity && pEntity->HasState(m_nState))
            if (const ORB::Entity::State* pState = pEntity->GetState(m_nState, true))
                bNoShadow = bNoShadow || (pState->m_uFlags & 1);
        if (bNoShadow)
            m_uFlags &= ~kRoFlagShadowCaster;
    }
}

// Brings the object up to date for the frame in preparation. True means that the present mesh no
// longer fits, by distance or by state; the mesh is not exchanged here, that is left to the
// caller. Bit 2 of uFlags leaves out the bounding sphere, the distance with its LOD test, and the
// state change.
bool GXRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    ORB::GameObject* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    const int32_t nTime32 = int32_t(nTime);
    const uint32_t g = pOwner->m_gameFlags;
    // Acknowledges just the bits held in g. The rest of the method works from g, so it has to be
    // read before this.
    pOwner->m_gameFlags &= ~(g & kRoRefreshOwnerBits);
    if (g & (ORB::gofDirtyVisuals | ORB::gofVisualAnim)) {
        m_uColorModifier = pOwner->GetColorModifier(nTime32);
        m_afInstanceParams[2] = float(pOwner->m_pEx ? pOwner->m_pEx->m_siModulation : 100) * 0.01f;
        m_uFlags &= ~(0x20u | 0x40u | 0x200u | 0x20000u | 0x4000000u);
        if (g & (ORB::gofWhiteColored | ORB::gofEditorCursorObj))
            m_uFlags |= 0x20;
        if (g & ORB::gofZClip)
            m_uFlags |= 0x200;
        if (g & ORB::gofRimHighlight)
            m_uFlags |= 0x20000;
        if (pOwner->m_classFlags & ORB::cfAlphaRefAnim)
            m_uFlags |= 0x2000000;
        if (g & ORB::gofDeposition)
            m_uFlags |= 0x4000000;
    }
    // Before the state words are computed further down, because they depend on the materials.
    if (g & ORB::gofMaterialChanged) {
        ApplyMaterialVariant(pOwner);
        m_bStateWordsStale = true;
    }
    if (m_uFlags & kRoFlagAnimatedMaterial) {
        uint32_t uPeriod = 0;
        for (int32_t i = 0; i < m_nOps; ++i)
            if (const Material* pMaterial = GetOp(i)->m_pMaterial; pMaterial && pMaterial->m_iParamA != 0)
                uPeriod = uint32_t(pMaterial->m_iParamA);
        uint32_t uTime = uint32_t(nTime);
        // The first custom value is a speed in percent: at 50 the clock runs at half pace. The
        // product is formed in 64 bits, as it would overflow 32.
        if (const ORB::ComponentCustomData* pData = pOwner->GetComponentCustomData())
            uTime = uint32_t(uint64_t(uTime) * uint32_t(pData->m_custom[0]) / 100u);
        // Keeps the modulo below from dividing by zero.
        if (uPeriod == 0)
            uPeriod = 6000;
        // The phase within the period, from 0 up to but not including 1: time 5500 with period
        // 2000 leaves 1500, hence 0.75.
        m_afInstanceParams[0] = float(uTime % uPeriod) / float(uPeriod);
        m_afInstanceParams[3] = 100.0f * 0.001f;
    }
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    // A change has to reach both transform copies. The frame that sees it writes its own slot and
    // leaves a mark; the next frame, on the other slot, finds the mark, computes again and clears
    // it. Without the mark the second copy would keep the old placement and the object would jump
    // between the two.
    const uint32_t uMark = 1u << (nSlot + 18);
    const uint32_t uOtherMark = 1u << ((nSlot ^ 1) + 18);
    if ((m_uFlags & uOtherMark) || (g & kRoTransformOwnerBits)) {
        m_uFlags &= ~(kRoFlagRefresh0 | kRoFlagRefresh1);
        ORB::GameObject* pParent = GetAttachParent(pOwner);
        RenderObj* pParentObj = pParent ? pParent->m_pRenderObj.load() : nullptr;
        if ((g & ORB::gofBoneSpot) && (g & ORB::gofOnSpot))
            m_nBone = pParent ? FindSpotBone(pOwner->GetAttachSpot(), pParent) : -1;
        // Mirroring twice cancels out: a mirrored child of a mirrored parent is drawn unmirrored.
        // A change makes the state words stale because the culled side depends on it.
        uint32_t uMirrored = pParentObj ? pParentObj->m_uFlags & kRoFlagMirrored : 0;
        if (g & ORB::gofMirrored)
            uMirrored ^= kRoFlagMirrored;
        if (uMirrored != (m_uFlags & kRoFlagMirrored)) {
            m_uFlags = (m_uFlags & ~kRoFlagMirrored) | uMirrored;
            m_bStateWordsStale = true;
        }
        ComputeObjectTransform(pOwner, nTime32, m_nBone, m_Transforms[nSlot]);
        if (g & kRoTransformOwnerBits)
            m_uFlags |= uMark;
        if (!(uFlags & 2))
            UpdateWorldBSphere();
    }
    if (!(uFlags & 2)) {
        const float dx = g_RenderFrame.m_afCamera[0] - m_afWorldSphere[0];
        const float dy = g_RenderFrame.m_afCamera[1] - m_afWorldSphere[1];
        const float dz = g_RenderFrame.m_afCamera[2] - m_afWorldSphere[2];
        const float q = dx * dx + dy * dy + dz * dz;
        // q times the estimated 1 / sqrt(q) is about sqrt(q); zero is set apart because its
        // reciprocal root is infinite.
        m_fCameraDistance = q == 0.0f ? 0.0f : q * TAV::RecipSqrtEstimate(q);
        // Leaving here keeps m_bStateWordsStale set, so a pending recomputation is not lost.
        if ((m_uFlags & kRoFlagLODRange) &&
            IsOutsideLODRange(m_fCameraDistance, m_afWorldSphere[3], pOwner->GetAttachParentScale(),
                              g_nLODDistanceModifier.m_nValue, m_nLODNear, m_nLODFar, g_RenderFrame.m_nView,
                              g_RenderFrame.m_nViewCount, m_nFarViews))
            return true;
    }
    if (m_bStateWordsStale && pOwner->m_pEntity) {
        const int32_t nBias = pOwner->m_pClass ? pOwner->m_pClass->m_nShadowBiasClass : 0;
        for (int32_t i = m_nOps - 1; i >= 0; --i)
            ComputeStateWords(*GetOp(i), m_uFlags, nBias);
        m_bStateWordsStale = false;
    }
    if (m_uFlags & kRoFlagDecal) {
        // After ComputeStateWords, which would overwrite the bits this call sets in words 1 and 2.
        TestCameraInside();
        const float fScale = m_Transforms[nSlot].m_fScale;
        m_afInstanceParams[1] = fScale != 0.0f ? 1.0f / fScale : 0.0f;
    }
    if (!(uFlags & 2) && pOwner->m_state != m_nState)
        return SetState(pOwner->m_state);
    return false;
}

// Chooses the decal's culling by whether a camera is inside its box. From within, the faces turned
// to the outside are not seen, so the culled side changes from the 0x40 setting to 0x20 together
// with 0x80000. Without views, a box or an inverse matrix the outside setting stays.
void GXRenderObj::TestCameraInside()
{
    if (m_nOps <= 0)
        return;
    IRenderOp& op = *GetOp(0);
    uint32_t uBase = 0;
    if (!(op.m_uPassFlags & 0x2000000))
        uBase |= 0x100000;
    if (!(op.m_uPassFlags & 0x80000000u))
        uBase |= 0x200000;
    if (!op.m_pMaterial || !op.m_pMaterial->m_iBlend)
        uBase |= 0x400000;
    uint32_t uAdd = 0x40;
    TAV::Matrix44 inverse;
    float box[6];
    if (ORB::g_pViewsLayout && GetBoundingBox(box) &&
        TAV::Matrix44::Inverse(GetWorldMatrix(m_Transforms[g_RenderFrame.m_nPrepareSlot & 1]), inverse)) {
        for (int32_t v = 0; v < ORB::g_pViewsLayout->GetViewCount(); ++v) {
            const View& view = ORB::g_pViewsLayout->GetGxView(v);
            const float* c = view.m_Camera.m_Translation;
            // Moving the camera into object space allows a plain comparison with the box, even
            // when the object is turned.
            const TAV::Vec3f p = TAV::TransformCoord({c[0], c[1], c[2]}, inverse);
            // The box grows by twice the near distance, so the switch comes before the near plane
            // cuts into its faces: a near distance of 0.1 gives a margin of 0.2.
            const float g = 2.0f * view.m_fNear;
            if (p.x >= box[0] - g && p.y >= box[1] - g && p.z >= box[2] - g && p.x <= box[3] + g && p.y <= box[4] + g &&
                p.z <= box[5] + g) {
                uAdd = 0x80020;
                // The op is shared by the views, so one camera inside decides for the others too.
                break;
            }
        }
    }
    // The mask clears 0x7C0060, which covers the bits set here, so repeated updates do not pile up
    // old choices. Word 0 is left alone.
    for (int w = 1; w <= 2; ++w)
        op.m_auStateWords[w] = (op.m_auStateWords[w] & 0xFF83FF9Fu) | uBase | uAdd;
}

void GXRenderObj::UpdateWorldBSphere()
{
    float s[4];
    // Without bounds the former sphere stays in place.
    if (!GetBoundingSphere(s))
        return;
    const RenderTransform& t = m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    const TAV::Matrix44 m = GetWorldMatrix(t);
    // The centre goes through the full matrix as a row vector; the radius needs the uniform scale
    // alone.
    for (int c = 0; c < 3; ++c)
        m_afWorldSphere[c] = s[0] * m(0, c) + s[1] * m(1, c) + s[2] * m(2, c) + m(3, c);
    m_afWorldSphere[3] = s[3] * t.m_fScale;
}

// Picks the material set by the owner's material id for the level of the current mesh. If there is
// no matching set or the file is not found, the code falls back to the first set or keeps the
// present materials, respectively.
void GXRenderObj::ApplyMaterialVariant(ORB::GameObject* pOwner)
{
    ORB::Entity* pEntity = pOwner ? pOwner->m_pEntity : nullptr;
    if (!pEntity || !pEntity->HasState(pOwner->m_state) || !g_pMaterialManager)
        return;
    // The error placeholder draws with its own material: the entity's sets belong to a mesh it
    // replaces, whose vertex format and effects it need not share.
    if (const StateRenderData* pData = GetStateRenderData(pEntity, pOwner->m_state, false);
        pData && pData->m_bErrorPlaceholder) {
        if (!pData->m_Levels.empty() && !pData->m_Levels[0].m_Materials.empty())
            SetMaterials(pData->m_Levels[0].m_Materials[0].m_pMaterial);
        return;
    }
    const ORB::Entity::State* pState = pEntity->GetState(pOwner->m_state);
    // The index comes from the render data but is used on the entity's own LOD list, so both lists
    // have to be in the same order.
    const int32_t nLOD = GetCurrentLOD();
    if (!pState || nLOD < 0 || size_t(nLOD) >= pState->m_LODs.size() || pState->m_LODs[size_t(nLOD)].m_Materials.empty())
        return;
    const auto& sets = pState->m_LODs[size_t(nLOD)].m_Materials;
    const TAV::StrID id = pOwner->m_pEx ? pOwner->m_pEx->m_idMaterial : TAV::StrID();
    const ORB::Entity::State::TMtlPair* pPick = &sets[0];
    for (const auto& set : sets)
        if (set.m_Id == id) {
            pPick = &set;
            break;
        }
    if (Material* pSet = g_pMaterialManager->FindMaterial(pPick->m_File.c_str()))
        SetMaterials(pSet);
}

// Records the state and its LOD bounds and answers whether that state needs another mesh. The mesh
// itself is not exchanged.
bool GXRenderObj::SetState(int32_t nState)
{
    // Stored before the checks, so a state the entity does not have is not tried again in each
    // update.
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

// Finds the level by its mesh. 0 also stands for no mesh, no data or no match, so it does not
// prove that the nearest level is shown.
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
    // An entity written without bounds (radius 0) takes the mesh's.
    if (pEntity && pEntity->GetStateBSphere(m_nState, centre, nRadius) && nRadius > 0) {
        // Entity bounds are in centimetres and the mesh's in metres; the result is in metres
        // either way.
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
    // Equal corners mark a box that was never filled in, in which case the mesh's box is used.
    if (pEntity && pEntity->GetStateBBox(m_nState, lo, hi) && lo != hi) {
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

bool GXRenderObj::PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade)
{
    if (!m_pMesh)
        return false;
    if (uFlags & kPassFlagIndoorMask) {
        // Setting 2 draws the object as if no mask had been asked for, 0 queues nothing, and other
        // values keep the flag for the queue.
        if (g_nEnableIndoorMasks.m_nValue == 2)
            uFlags &= ~kPassFlagIndoorMask;
        else if (g_nEnableIndoorMasks.m_nValue == 0)
            return false;
    }
    for (int32_t i = 0; i < m_nOps; ++i) {
        RenderOp& op = m_pRenderOps[i];
        // Shadow queues draw casters only.
        if (queue.m_nMode == 3 && !(op.m_uPassFlags & kOpPassShadowCaster))
            continue;
        RenderQueue::PushOp(&op, queue, batch, m_fCameraDistance, uFlags, fFade);
    }
    // True says that the object has a mesh, not that an op was queued: in a shadow queue it may
    // have skipped them all.
    return true;
}

// Gives the spot relative to the object, not in the world. A spot whose bone is missing still
// succeeds, with its plain transform.
bool GXRenderObj::GetSpotMatrix(int32_t nSpot, TAV::Matrix44& out)
{
    ORB::Entity* pEntity = m_pOwner ? m_pOwner->m_pEntity : nullptr;
    if (!pEntity)
        return false;
    out = pEntity->GetAttachTransform(nSpot);
    const TAV::StrID bone = pEntity->GetAttachBone(nSpot);
    if (!bone.IsEmpty()) {
        const int32_t nBone = FindBone(bone);
        if (const TAV::Matrix44* pBone = nBone >= 0 ? GetBoneMatrix(nBone) : nullptr) {
            const TAV::Matrix44 spot = out;
            TAV::Matrix44::Multiply(spot, *pBone, out);
        }
    }
    return true;
}

bool GXRenderObj::GetSpotScale(int32_t nSpot, int32_t out[3])
{
    TAV::Matrix44 s;
    if (!GetSpotMatrix(nSpot, s))
        return false;
    for (int r = 0; r < 3; ++r)
        out[r] = int32_t(std::sqrt(s(r, 0) * s(r, 0) + s(r, 1) * s(r, 1) + s(r, 2) * s(r, 2)) * 100.0f + 0.1f);
    return true;
}

bool GXRenderObj::GetSpotRotation(int32_t nSpot, int32_t axis[3], int32_t& nAngle)
{
    TAV::Matrix44 s;
    if (!GetSpotMatrix(nSpot, s))
        return false;
    TAV::Matrix44 w = GetWorldMatrix(m_Transforms[g_RenderFrame.m_nPrepareSlot & 1]);
    // Dropped because the position plays no part in the rotation.
    TAV::Matrix44::SetTranslation(w, 0.0f, 0.0f, 0.0f);
    TAV::Matrix44 sw;
    TAV::Matrix44::Multiply(s, w, sw);
    const TAV::Quat q = TAV::QuatFromMatrix(sw);
    const float fLen2 = q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.v[3] * q.v[3];
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (fLen2 > 0.0f) {
        const float fInv = 1.0f / std::sqrt(fLen2);
        for (int k = 0; k < 4; ++k)
            v[k] = q.v[k] * fInv;
    }
    for (int k = 0; k < 3; ++k)
        axis[k] = int32_t(v[k] * 100.0f + 0.1f);
    // The fourth component is the cosine of half the angle: 0.7071 gives 45 degrees, so the result
    // is about 5400 arc minutes. The clamp matters because rounding slightly above 1 would make
    // acos return NaN.
    const double dHalf = std::acos(std::clamp(double(v[3]), -1.0, 1.0));
    nAngle = int32_t(2.0 * dHalf / (3.14159265358979323846 / 10800.0));
    return true;
}

bool GXRenderObj::GetSpotPos(int32_t nSpot, int32_t out[3])
{
    TAV::Matrix44 s;
    if (!GetSpotMatrix(nSpot, s))
        return false;
    TAV::Matrix44 m;
    TAV::Matrix44::Multiply(s, GetWorldMatrix(m_Transforms[g_RenderFrame.m_nPrepareSlot & 1]), m);
    // (0, 0, 0, 1) x M is the translation row.
    for (int k = 0; k < 3; ++k)
        out[k] = int32_t(m(3, k) * 100.0f);
    return true;
}

// Walks from the lowest allowed level and stops before the first whose switch distance is still
// ahead, which needs the distances in ascending order. With 0, 50 and 120, a distance of 75 at
// scale 100 and modifier 100 picks level 1. At scale 200 the distance counts as 37 and level 0 is
// picked, so larger objects keep their detail longer.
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
    // Beyond the last switch distance the coarsest level applies, as far as the cap allows.
    return std::min(nCount - 1, nCapMax);
}

RenderObj* CreateMeshRenderObj(ORB::GameObject* pObject, const TAV::Vec3f& vCamera)
{
    ORB::Entity* pEntity = pObject ? pObject->m_pEntity : nullptr;
    const StateRenderData* pData = pEntity ? GetStateRenderData(pEntity, pObject->m_state, true) : nullptr;
    // Stays -1 when no choice is made. Level 0 is then used, no bounds are set, and Update skips
    // the range test because kRoFlagLODRange is missing.
    int32_t nLOD = -1;
    if (pData && pData->m_Levels.size() > 1 && g_nUseObjectLOD.m_nValue) {
        const TAV::Point pos = pObject->m_ptPos;
        const TAV::Vec3f v{float(pos.x) * 0.01f - vCamera.x, float(pos.y) * 0.01f - vCamera.y,
                           float(pObject->GetGroundZ()) * 0.01f - vCamera.z};
        // Measured from the camera passed in, since the render object and its stored distance do
        // not exist yet.
        nLOD = ChooseObjectLOD(*pData, pObject, std::sqrt(v.Length2()));
    }
    GXMesh* pMesh = pData && !pData->m_Levels.empty() ? pData->m_Levels[size_t(std::max(nLOD, 0))].m_pMesh : nullptr;
    GXRenderObj* pObj = nullptr;
    // A mesh of another resource type is not handled here, so the caller has to expect null.
    if (pMesh && pMesh->GetType() != kSkinnedResourceType)
        return nullptr;
    // Drawn as nothing: the object has no ops, and the state is named once.
    if (!pMesh && pEntity)
        g_LogGX.PrintfOnce("Entity '%s' state %d has no mesh: it gets no render operation", pEntity->m_Name.c_str(),
                           int(pObject->m_state));
    if (pMesh && pMesh->m_pSkeleton)
        pObj = new GXAnimRenderObj(pObject);
    else
        pObj = new GXRenderObj(pObject);
    // Set before the first update, which would otherwise take the difference for a change of
    // state.
    if (pObject)
        pObj->m_nState = pObject->m_state;
    pObj->SetMesh(pMesh);
    SetLODBounds(*pObj, pData, nLOD);
    if (nLOD >= 0)
        pObj->m_uFlags |= kRoFlagLODRange;
    return pObj;
}

}  // namespace GX
