// Birth kicks: a random velocity in any direction, and a random velocity inside a cone round an axis.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

namespace GX::Particles {

// Keeps the kick units in a statically linked program (their registrations fill the factory).
const void* SprayBehaviorsAnchor();

// Adds a speed between vel_min and vel_max along a direction from the integer cube −50 … 49.
class RandomSpeed final : public BehaviorOf<RandomSpeed> {
public:
    RandomSpeed() : BehaviorOf(kKindBirth) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_velMin = 0.0f;
    float m_velMax = 0.0f;
};

// Adds a speed between vel_min and vel_max along a direction inside the cone of half-angle
// spread_angle / 2 round the axis, outside the inner cone of spread_angle_min / 2.
class RandomSpeedSpray final : public BehaviorOf<RandomSpeedSpray> {
public:
    RandomSpeedSpray();
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // The unit axis, the rotation taking +z to it and the half-angles in whole degrees as
    // arc-minutes.
    void Initialize() override;
    // Keeps both matrices without their translations.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    DynamicFloat m_velMin{0.0f, -1, 1000.0f};
    DynamicFloat m_velMax{0.0f, -1, 1000.0f};
    TAV::Vec3f m_axis{0.0f, 0.0f, 0.0f};
    float m_spreadAngle = 0.0f;     // degrees, full opening
    float m_spreadAngleMin = 0.0f;  // degrees, full opening of the empty inner cone
    TAV::Matrix44 m_rotation;
    TAV::Matrix44 m_objectToWorld;
    TAV::Matrix44 m_worldToObject;
    int32_t m_minHalfAngle = 0;  // arc-minutes
    int32_t m_maxHalfAngle = 0;
};

}  // namespace GX::Particles
