// The orientation behaviours: facing along the movement, toward a point, along the ground normal or a fixed direction, the emitters' constant facing, and alignment with the movement.
#include "Gx/Particles/gxParFacing.h"

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxRenderFrame.h"

#include "Orb/World/WalkableSurfaces.h"

#include <cmath>

namespace GX::Particles {

namespace {

// Turns particles or emitters toward a direction. FaceMovement, FacePoint, FaceTerrain and
// FaceDirection write a vector into a particle's facing and set kFaceStored, whereas
// FaceAlongMovement sets just its own bit at birth. FaceAlongConstDir leaves particles alone and
// writes its direction into the render settings of matching behaviours in Link. Directions from
// the script have to pass through Initialize before use, and FaceTerrain needs BeginUpdate before
// UpdateRun because its matrix comes from there.
const BehaviorRegistration<FaceMovement> s_faceMovement("FaceMovement");
const BehaviorRegistration<FacePoint> s_facePoint("FacePoint");
const BehaviorRegistration<FaceTerrain> s_faceTerrain("FaceTerrain");
const BehaviorRegistration<FaceDirection> s_faceDirection("FaceDirection");
const BehaviorRegistration<FaceAlongConstDir> s_faceAlongConstDir("FaceAlongConstDir");
const BehaviorRegistration<FaceAlongMovement> s_faceAlongMovement("FaceAlongMovement");

// Orientation flag bits of a particle.
constexpr uint8_t kFaceStored = 1;
constexpr uint8_t kFaceMovement = 2;

// A metre coordinate as a world unit.
int32_t FacingWorldUnit(float c)
{
    // The 0.1 absorbs float rounding before the cut: 249.99998 becomes 250.09998 and still gives
    // 250.
    return int32_t(std::trunc(c * 100.0f + 0.1f));
}

// A point parameter in metres: the script point × 0.01, a 2-D point keeping its invalid z (scaled
// too); false (vOut kept) when the read fails.
bool ReadPoint(TAV::StrID s, int32_t i, const char* szParam, TAV::Vec3f& vOut)
{
    TAV::Point pt(0, 0);
    if (!ScriptReadPoint(s, i, szParam, pt))
        return false;
    vOut = {float(pt.x) * 0.01f, float(pt.y) * 0.01f, float(pt.z) * 0.01f};
    return true;
}

}  // namespace

const void* FacingBehaviorsAnchor()
{
    // One address is enough, since the other registrations sit in the same unit and are linked
    // with it.
    return &s_faceMovement;
}

// ---- FaceMovement ----

void FaceMovement::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        p.facing = TAV::Vec3f::Normalize(p.vel);
        // The bit is OR-ed in, so a kFaceMovement set at birth survives beside it.
        p.facingMode |= kFaceStored;
    }
}

// ---- FacePoint ----

void FacePoint::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    // The result is ignored: a failed read leaves the centre as it was, by default the origin.
    ReadPoint(s, i, "center", m_center);
}

void FacePoint::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    // The object's place in the frame being built.
    TAV::Vec3f t{0.0f, 0.0f, 0.0f};
    if (pObject) {
        // The low bit of the prepare slot picks one of two transforms; without an object the shift
        // stays zero.
        const float* v = pObject->m_Transforms[g_RenderFrame.m_nPrepareSlot & 1].m_Translation;
        t = {v[0], v[1], v[2]};
    }
    const uint8_t uWorld = IsWorldSpace() ? 1 : 0;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        TAV::Vec3f pos = p.pos;
        // Brings the particle into the space of the centre. With the object at x = 10, a local
        // particle at 2 counts as 12 for a world-space behaviour, and a world particle at 12
        // counts as 2 for a local one.
        if ((p.worldSpace != 0) != (uWorld != 0))
            pos = uWorld ? pos + t : pos - t;
        p.facing = TAV::Vec3f::Normalize(m_center - pos);
        p.facingMode |= kFaceStored;
    }
}

// ---- FaceTerrain ----

void FaceTerrain::CopyFrom(const Behavior& source)
{
    CopyBase(source);
}

void FaceTerrain::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44&,
                              const TAV::Matrix44&)
{
    // Kept by value because UpdateRun is handed no matrix.
    m_objectToWorld = objectToWorld;
}

void FaceTerrain::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const TAV::Matrix44& m = m_objectToWorld;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        TAV::Vec3f w = p.pos;
        if (!p.worldSpace) {
            const TAV::Vec3f v = p.pos;
            // Row-vector product with the translation in row 3: with no rotation and a row 3 of
            // (5, 0, 0), a local x of 2 becomes 7.
            w = {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0),
                 v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1),
                 v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2)};
        }
        p.facing = ORB::WalkableSurfaces::GetNormal(FacingWorldUnit(w.x), FacingWorldUnit(w.y));
        p.facingMode |= kFaceStored;
    }
}

// ---- FixedDirectionBehavior ----

template <class Self>
void FixedDirectionBehavior<Self>::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ReadPoint(s, i, "direction", m_direction);
}

template <class Self>
void FixedDirectionBehavior<Self>::Initialize()
{
    // Link and UpdateRun copy the direction as it stands, so the unit length has to be made here
    // first.
    m_direction = TAV::Vec3f::Normalize(m_direction);
}

// The template's bodies are visible only in this unit and the header declares the instantiations
// extern, so removing these lines breaks the link.
template class FixedDirectionBehavior<FaceDirection>;
template class FixedDirectionBehavior<FaceAlongConstDir>;

// ---- FaceDirection ----

void FaceDirection::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        p.facing = m_direction;
        p.facingMode |= kFaceStored;
    }
}

// ---- FaceAlongConstDir ----

void FaceAlongConstDir::Link(ParticleSystemDef& def)
{
    for (const auto& b : def.m_behaviors) {
        // One shared bin is enough: bins 6 and 4 match, 6 and 1 do not.
        if (!(b->m_bins & m_bins))
            continue;
        const EmitterRenderSettings* pSettings = b->GetRenderSettings();
        if (!pSettings)
            continue;
        // The settings come as a const pointer, so a copy is changed and handed back, which keeps
        // the other fields and flags.
        EmitterRenderSettings settings = *pSettings;
        settings.m_constDir[0] = m_direction.x;
        settings.m_constDir[1] = m_direction.y;
        settings.m_constDir[2] = m_direction.z;
        settings.m_flags |= kRenderFaceConstDir;
        b->SetRenderSettings(settings);
    }
}

// ---- FaceAlongMovement ----

void FaceAlongMovement::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (int32_t i = 0; i < nCount; ++i)
        if (Selects(pFirst[i]))
            pFirst[i].facingMode |= kFaceMovement;
}

}  // namespace GX::Particles
