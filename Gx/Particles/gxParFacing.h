// Orientation behaviours: a facing direction of each particle's own (movement, a point, the ground, a fixed direction) or an emitter-wide one, and alignment with the movement.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

namespace GX::Particles {

// Keeps the facing units linked into a static program (their registrations fill the factory).
const void* FacingBehaviorsAnchor();

// Facing along the velocity (zero at rest); the particle faces its stored direction.
class FaceMovement final : public BehaviorOf<FaceMovement> {
public:
    FaceMovement() : BehaviorOf(kKindLastStep) {}
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
};

// Facing toward "center", in the behaviour's space.
class FacePoint final : public BehaviorOf<FacePoint> {
public:
    FacePoint() : BehaviorOf(kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    TAV::Vec3f m_center{0.0f, 0.0f, 0.0f};
};

// Facing along the normal of the walkable ground below the particle.
class FaceTerrain final : public BehaviorOf<FaceTerrain> {
public:
    FaceTerrain() : BehaviorOf(kKindLastStep), m_objectToWorld(TAV::Matrix44::Identity()) {}
    // The base fields only: the object's frame is the update's, set by BeginUpdate.
    void CopyFrom(const Behavior& source) override;
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    TAV::Matrix44 m_objectToWorld;
};

// A behaviour with a fixed "direction", normalised when the behaviour is initialised.
template <class Self>
class FixedDirectionBehavior : public BehaviorOf<Self> {
public:
    using BehaviorOf<Self>::BehaviorOf;
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;

    TAV::Vec3f m_direction{0.0f, 0.0f, 0.0f};
};

// Facing along the fixed direction.
class FaceDirection final : public FixedDirectionBehavior<FaceDirection> {
public:
    FaceDirection() : FixedDirectionBehavior(kKindLastStep) {}
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
};

// Gives the emitters of its bins a constant facing direction in their render settings; nothing
// per particle.
class FaceAlongConstDir final : public FixedDirectionBehavior<FaceAlongConstDir> {
public:
    FaceAlongConstDir() : FixedDirectionBehavior(0) {}
    void Link(ParticleSystemDef& def) override;
};

extern template class FixedDirectionBehavior<FaceDirection>;
extern template class FixedDirectionBehavior<FaceAlongConstDir>;

// New particles draw aligned with their movement.
class FaceAlongMovement final : public BehaviorOf<FaceAlongMovement> {
public:
    FaceAlongMovement() : BehaviorOf(kKindBirth) {}
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
};

}  // namespace GX::Particles
