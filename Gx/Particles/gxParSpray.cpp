// The random speed kicks given at birth: from the integer cube, or inside a cone.
#include "Gx/Particles/gxParSpray.h"

#include "Gx/Particles/gxParSpace.h"

#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace GX::Particles {

namespace {

// Adds a random velocity to each selected particle at birth, on top of the velocity it already
// has. One behaviour picks a direction from a cube of integers, the other from a cone whose
// rotation and angle limits Initialize prepares from the script values. The cone's direction is
// drawn round +z, turned to the axis and, where particle and behaviour use different spaces,
// carried over by the matrices stored in BeginUpdate.
const BehaviorRegistration<RandomSpeed> s_randomSpeed("ParticleBehaviorRandomSpeedSphere");
const BehaviorRegistration<RandomSpeedSpray> s_randomSpeedSpray("ParticleBehaviorRandomSpeedSpray");

void ClearTranslation(TAV::Matrix44& m)
{
    m(3, 0) = m(3, 1) = m(3, 2) = 0.0f;
}

}  // namespace

const void* SprayBehaviorsAnchor()
{
    return &s_randomSpeedSpray;
}

// ---- RandomSpeed ----

void RandomSpeed::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadIntScaled(system, nBehavior, "vel_min", 1000.0f, m_velMin);
    ReadIntScaled(system, nBehavior, "vel_max", 1000.0f, m_velMax);
}

void RandomSpeed::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        TAV::IRandomGenerator& r = Random();
        // The three draws run in the order x, y, z because each declarator is complete before the
        // next; as arguments of one call their order would be open.
        const float x = float(r.Random(-50, 50)), y = float(r.Random(-50, 50)), z = float(r.Random(-50, 50));
        // The cube's centre has no direction and would divide by a zero length below, so +x stands
        // in for it.
        const TAV::Vec3f d = (x == 0.0f && y == 0.0f && z == 0.0f) ? TAV::Vec3f{1.0f, 0.0f, 0.0f} : TAV::Vec3f{x, y, z};
        const float fSpeed = RandomBetween(m_velMin, m_velMax);
        // Dividing by the length makes the kick exactly fSpeed long: d = (30, 40, 0) has length
        // 50, so a speed of 5 adds (3, 4, 0).
        p->vel = p->vel + d * (fSpeed / std::sqrt(d.Length2()));
    }
}

// ---- RandomSpeedSpray ----

RandomSpeedSpray::RandomSpeedSpray()
    : BehaviorOf(kKindBirth), m_rotation(TAV::Matrix44::Identity()), m_objectToWorld(TAV::Matrix44::Identity()),
      m_worldToObject(TAV::Matrix44::Identity())
{
}

void RandomSpeedSpray::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadDynamicFloat(system, nBehavior, "vel_min", m_velMin);
    ReadDynamicFloat(system, nBehavior, "vel_max", m_velMax);
    ReadPointScaled(system, nBehavior, "direction", m_axis);
    ReadIntScaled(system, nBehavior, "spread_angle", 100.0f, m_spreadAngle);
    ReadIntScaled(system, nBehavior, "spread_angle_min", 100.0f, m_spreadAngleMin);
}

void RandomSpeedSpray::Initialize()
{
    m_axis = TAV::Vec3f::Normalize(m_axis);
    // On the z axis the turning axis used below would be (0, 0, 0), so these directions are
    // handled apart: +z needs no turn, and -z takes half a turn about x.
    if (m_axis.x == 0.0f && m_axis.y == 0.0f) {
        m_rotation = m_axis.z > 0.0f ? TAV::Matrix44::Identity()
                                     : TAV::Matrix44::RotationAxis({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float>);
    } else {
        // (-y, x, 0) is the cross product of +z and the axis, and acos(z) the angle between them:
        // the axis (1, 0, 0) gives a quarter turn about y. The clamp keeps rounding just past 1
        // from making acos return NaN.
        m_rotation = TAV::Matrix44::RotationAxis({-m_axis.y, m_axis.x, 0.0f}, std::acos(std::clamp(m_axis.z, -1.0f, 1.0f)));
    }
    // Keeps the width passed to Random in BirthRun from being negative.
    if (m_spreadAngleMin > m_spreadAngle)
        std::swap(m_spreadAngleMin, m_spreadAngle);
    const auto half = [](float fDegrees) {
        // Halved, cut to whole degrees, then turned into arc-minutes: 45 gives 22.5, then 22, then
        // 1320. Clamping before the cast keeps huge values within the integer's range.
        return int32_t(std::clamp(std::trunc(fDegrees * 0.5f), 0.0f, 180.0f)) * 60;
    };
    m_minHalfAngle = half(m_spreadAngleMin);
    m_maxHalfAngle = half(m_spreadAngle);
}

void RandomSpeedSpray::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                                   const TAV::Matrix44&)
{
    // Needed before births that change space; until the first call both matrices are the identity
    // from the constructor.
    m_objectToWorld = objectToWorld;
    m_worldToObject = worldToObject;
    ClearTranslation(m_objectToWorld);
    ClearTranslation(m_worldToObject);
}

void RandomSpeedSpray::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicEach(values, m_velMin, m_velMax);
}

void RandomSpeedSpray::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const uint8_t uWorld = IsWorldSpace() ? 1 : 0;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        TAV::IRandomGenerator& r = Random();
        // The angle from the axis is drawn evenly, not the area of the cone, so directions crowd
        // towards the axis.
        const int32_t nTheta = m_minHalfAngle + r.Random(m_maxHalfAngle - m_minHalfAngle);
        const int32_t nPhi = r.Random(21600);
        float fSinT, fCosT, fSinP, fCosP;
        TAV::SinCosF(nTheta, fSinT, fCosT);
        TAV::SinCosF(nPhi, fSinP, fCosP);
        TAV::Vec3f d = TransformVector({fCosP * fSinT, fSinP * fSinT, fCosT}, m_rotation);
        // The direction is in the behaviour's space while vel is in the particle's. Any scale in
        // the matrix also scales the kick, as d is not normalised again.
        if ((p->worldSpace ? 1 : 0) != uWorld)
            d = TransformVector(d, uWorld ? m_worldToObject : m_objectToWorld);
        p->vel = p->vel + d * RandomBetween(m_velMin.m_value, m_velMax.m_value);
    }
}

}  // namespace GX::Particles
