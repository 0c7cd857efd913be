// Gravity, the gravity well, friction, the tornado and the wind: velocity changes per step.
#include "Gx/Particles/gxParForces.h"

#include "Gx/Particles/gxParSpace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace GX::Particles {

namespace {

// Changes particle velocities and leaves positions alone. Parameters are read, then clamped or
// normalised in Initialize; BeginUpdate refreshes what depends on the object's matrices or the
// clock, and UpdateRun applies the result to the selected particles. Gravity, GravityWell and
// Tornado keep vectors in two slots, 0 for local and 1 for world, so the loops pick a slot instead
// of transforming each particle. Tornado also relies on SetTimeStep, whose matrices UpdateRun
// looks up by age.
const BehaviorRegistration<Gravity> s_gravity("ParticleBehaviorGravityWind");
const BehaviorRegistration<GravityWell> s_gravityWell("ParticleBehaviorGravityWell");
const BehaviorRegistration<Friction> s_friction("ParticleBehaviorFriction");
const BehaviorRegistration<Tornado> s_tornado("ParticleBehaviorTornado");
const BehaviorRegistration<Wind> s_wind("ParticleBehaviorWind");

}  // namespace

const void* ForceBehaviorsAnchor()
{
    return &s_gravity;
}

// ---- Gravity ----

void Gravity::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadDynamicPoint(system, nBehavior, "direction", m_direction);
    ReadDynamicFloat(system, nBehavior, "start_vel", m_startVel);
    ReadDynamicFloat(system, nBehavior, "acceleration", m_acceleration);
    ReadDynamicFloat(system, nBehavior, "max_vel", m_maxVel);
}

void Gravity::Initialize()
{
    const int s = IsWorldSpace() ? 1 : 0;
    m_unitDir[s] = TAV::Vec3f::Normalize(m_direction.m_value);
    m_accelVec[s] = m_unitDir[s] * m_acceleration.m_value;
    // Until the first update the other slot has the same frame.
    m_unitDir[1 - s] = m_unitDir[s];
    m_accelVec[1 - s] = m_accelVec[s];
    if (m_acceleration.m_value < 0.0f)
        m_maxVel.m_value = -std::fabs(m_maxVel.m_value);
}

void Gravity::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                          const TAV::Matrix44&)
{
    const int s = IsWorldSpace() ? 1 : 0;
    const int o = 1 - s;
    // The slot of the other space follows the object's current matrix. It is normalised again
    // because a scaled object would change the length, and the acceleration must be equally strong
    // in both slots.
    m_unitDir[o] = TAV::Vec3f::Normalize(TransformVector(m_unitDir[s], s ? worldToObject : objectToWorld));
    m_accelVec[o] = m_unitDir[o] * m_acceleration.m_value;
}

void Gravity::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicEach(values, m_direction, m_acceleration, m_startVel, m_maxVel);
    // The unit and acceleration vectors are derived from the values just changed. This also resets
    // the other slot to the behaviour's own frame until the next BeginUpdate.
    Initialize();
}

// The start speed is added to the velocity the particle already has, unlike in GravityWell, which
// replaces it.
void Gravity::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    if (m_startVel.m_value == 0.0f)
        return;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if (Selects(*p))
            p->vel = p->vel + m_unitDir[Slot(*p)] * m_startVel.m_value;
}

void Gravity::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    // Locals: the particles' floats could otherwise alias the members in the loop.
    const float dt = StepSeconds(pObject);
    const float fMax = m_maxVel.m_value;
    const TAV::Vec3f dir[2] = {m_unitDir[0], m_unitDir[1]};
    const TAV::Vec3f step[2] = {m_accelVec[0] * dt, m_accelVec[1] * dt};
    const uint32_t uBins = m_bins, uBit = m_indexBit;
    const uint8_t uWorld = IsWorldSpace() ? 1 : 0;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!(p->bins & uBins) || !(p->behaviorMask & uBit))
            continue;
        // Same choice as Slot, made without a branch: 1 only if both are world-space. It relies on
        // worldSpace holding 0 or 1, as other non-zero values could lose the low bit.
        const int s = p->worldSpace & uWorld;
        // The limit is tested before the step and only along the direction. With a limit of 10 and
        // a step of 0.5, a speed of 9.9 still rises to 10.4 and then stays; sideways speed is not
        // limited.
        if (p->vel.Dot(dir[s]) < fMax)
            p->vel = p->vel + step[s];
    }
}

// ---- GravityWell ----

void GravityWell::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadPointSlots(*this, system, nBehavior, "position", m_well);
    ReadIntScaled(system, nBehavior, "start_vel", 1000.0f, m_startVel);
    ReadIntScaled(system, nBehavior, "acceleration", 1000.0f, m_acceleration);
    ReadIntScaled(system, nBehavior, "max_vel", 1000.0f, m_maxVel);
}

void GravityWell::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                              const TAV::Matrix44&)
{
    // The well is a place, so its position in the other space shifts whenever the object moves. It
    // has to be refreshed before UpdateRun, which chooses the slot by the particle's space alone.
    OtherSlotAsPlace(*this, m_well, objectToWorld, worldToObject);
}

void GravityWell::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    if (m_startVel == 0.0f)
        return;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if (Selects(*p))
            p->vel = TAV::Vec3f::Normalize(m_well[p->worldSpace ? 1 : 0] - p->pos) * m_startVel;
}

void GravityWell::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    const float dt = StepSeconds(pObject);
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        const TAV::Vec3f d = TAV::Vec3f::Normalize(m_well[p->worldSpace ? 1 : 0] - p->pos);
        // The dot product is the speed toward the well. With a limit of 5, a particle leaving at 3
        // counts as -3 and is still pulled.
        if (d.Dot(p->vel) < m_maxVel)
            p->vel = p->vel + d * (m_acceleration * dt);
    }
}

// ---- Friction ----

void Friction::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadIntScaled(system, nBehavior, "friction", 1000.0f, m_friction);
}

void Friction::Initialize()
{
    // A negative factor would reverse the velocity at each step. There is no upper bound: 0 stops
    // the particle, 1 changes nothing and more than 1 speeds it up.
    m_friction = std::max(m_friction, 0.0f);
}

void Friction::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    // The factor is not scaled by the step length, so the decay depends on the number of steps:
    // 0.9 leaves 0.81 of the speed after two.
    const float f = m_friction;
    const uint32_t uBins = m_bins, uBit = m_indexBit;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if ((p->bins & uBins) && (p->behaviorMask & uBit))
            p->vel = p->vel * f;
}

// ---- Tornado ----

void Tornado::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadPointSlots(*this, system, nBehavior, "position", m_centre);
    ReadPointScaled(system, nBehavior, "direction", m_axis);
    ReadIntScaled(system, nBehavior, "start_rpm", 100.0f, m_startRpm);
    ReadIntScaled(system, nBehavior, "mid_rpm", 100.0f, m_midRpm);
    ReadIntScaled(system, nBehavior, "end_rpm", 100.0f, m_endRpm);
    ReadIntScaled(system, nBehavior, "mid_point", 1000.0f, m_midPoint);
    ReadIntScaled(system, nBehavior, "centrifugal", 1000.0f, m_centrifugal);
}

void Tornado::Initialize()
{
    m_midPoint = std::clamp(m_midPoint, 0.0f, 1.0f);
    m_axis = TAV::Vec3f::Normalize(m_axis);
    // Comes last because the matrices are built from the clamped mid point and the unit axis. The
    // step length is the last one set, 0 at first, which gives matrices without any turn.
    SetTimeStep(m_stepSeconds);
}

float Tornado::RpmAt(float f) const
{
    // A mid point of 0 skips this stretch and so avoids dividing by zero. With start 60, mid 120
    // and mid point 0.5, a fraction of 0.25 gives 60 + 60 × 0.25 / 0.5 = 90.
    if (m_midPoint > 0.0f && f <= m_midPoint)
        return m_startRpm + (m_midRpm - m_startRpm) * f / m_midPoint;
    // A mid point of 1 leaves only the first stretch (f ≤ 1 always takes it).
    return m_midRpm + (m_endRpm - m_midRpm) * (f - m_midPoint) / (1.0f - m_midPoint);
}

void Tornado::SetTimeStep(float fSeconds)
{
    m_stepSeconds = fSeconds;
    for (int k = 0; k < kSteps; ++k) {
        // Turns per minute become radians per step: 60 rpm over 0.05 s is 0.314, or 18 degrees.
        const float fAngle = RpmAt(float(k) * 0.05f) * 2.0f * std::numbers::pi_v<float> / 60.0f * fSeconds;
        const TAV::Matrix44 r = TAV::Matrix44::RotationAxis(m_axis, fAngle);
        // The push grows with age but is not scaled by fSeconds, so it acts per step: with a
        // centrifugal value of 0.1 the scale is 1 at birth, 1.05 at k = 10 and 1.1 at k = 20.
        const float s = 1.0f + float(k) * m_centrifugal * 0.05f;
        TAV::Matrix44::Multiply(TAV::Matrix44::Scaling(s, s, 1.0f), r, m_steps[k]);
    }
}

// Integer division rounds down: age 333 of 1000 gives 6660 / 1000 = 6. An age at or past the
// lifetime gives the last matrix, 20. The bound on age in the first test keeps age × 20 within 32
// bits.
int Tornado::StepIndex(const Particle& p)
{
    // The common case in 32 bits: a 64-bit division costs several times more.
    if (p.lifeTime > 0 && p.age >= 0 && p.age <= INT32_MAX / 20)
        return std::min(p.age * 20 / p.lifeTime, kSteps - 1);
    // A zero lifetime must leave before the division below.
    if (p.lifeTime == 0)
        return 0;
    // Takes negative values and ages too large for the 32-bit path; a negative quotient ends at 0.
    const int64_t k = int64_t(p.age) * 20 / p.lifeTime;
    return int(std::clamp<int64_t>(k, 0, kSteps - 1));
}

void Tornado::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                          const TAV::Matrix44&)
{
    OtherSlotAsPlace(*this, m_centre, objectToWorld, worldToObject);
}

void Tornado::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    const float dt = StepSeconds(pObject);
    // The step is inverted below, so an empty one leaves the velocities as they are.
    if (dt <= 0.0f)
        return;
    const float fInv = 1.0f / dt;
    const TAV::Vec3f centre[2] = {m_centre[0], m_centre[1]};
    const TAV::Vec3f axis = m_axis;
    const uint32_t uBins = m_bins, uBit = m_indexBit;
    const TAV::Matrix44* const pSteps = m_steps;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!(p->bins & uBins) || !(p->behaviorMask & uBit))
            continue;
        const TAV::Vec3f rel = p->pos - centre[p->worldSpace ? 1 : 0];
        // The distance moved along the axis in this step is carried over into the target, so the
        // swirl does not slow travel along it.
        const float fAlong = p->vel.Dot(axis) * dt;
        const TAV::Vec3f target = axis * fAlong + TransformPlace(rel, pSteps[StepIndex(*p)]);
        // Picks the velocity that lands on the target after one step; the old velocity cancels out
        // except for its share along the axis. If a particle at rest at (1, 0, 0) is to reach (0,
        // 1, 0) in 0.1 s, it gets (-10, 10, 0).
        p->vel = p->vel + (target - (rel + p->vel * dt)) * fInv;
    }
}

// ---- Wind ----

void Wind::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadIntScaled(system, nBehavior, "friction", 1000.0f, m_friction);
}

void Wind::Initialize()
{
    m_friction = std::clamp(m_friction, 0.0f, 1.0f);
    m_wind = {0.0f, 0.0f, 0.0f};
}

void Wind::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44&, const TAV::Matrix44&)
{
    const int32_t nTime = ORB::g_pGameSession ? ORB::g_pGameSession->GetRealTime() : 0;
    // Sampled once per update at the object's translation in row 3, so all its particles feel the
    // same wind however far they have spread.
    m_wind = WindField(nTime, objectToWorld(3, 0), objectToWorld(3, 1)) * m_friction;
}

void Wind::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const TAV::Vec3f wind = m_wind;
    const uint32_t uBins = m_bins, uBit = m_indexBit;
    // The field is a world vector, hence local particles are passed over. It is added whole at
    // each step, without the step length.
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if (p->worldSpace && (p->bins & uBins) && (p->behaviorMask & uBit))
            p->vel = p->vel + wind;
}

float SumClippedSines(std::span<const ClippedSine> table, float v)
{
    float fSum = 0.0f;
    // Each term is clipped before summing, so a negative half-wave counts as 0 instead of
    // cancelling another term.
    for (const ClippedSine& c : table)
        fSum += std::max(0.0f, c.m_weight * std::sin(c.m_frequency * v));
    return fSum;
}

TAV::Vec3f WindField(int32_t nTime, float x, float y)
{
    // Weights normalised to sum to 1.
    static const ClippedSine s_a[] = {{5.0f / 11.0f, 1.0f}, {4.0f / 11.0f, 4.0f}, {2.0f / 11.0f, 7.0f}};
    static const ClippedSine s_b[] = {{5.0f / 13.0f, 3.0f}, {8.0f / 13.0f, 4.0f}};
    const float s = float(nTime) * 0.001f;
    // Using floor keeps the pattern continuous below zero: -0.25 gives 0.75.
    const auto frac = [](float v) { return v - std::floor(v); };
    const auto axis = [&](float a) {
        const float p = frac((a / 1024.0f * 50.0f + s) * 0.05f);
        // Runs against p along the coordinate but with it in time. At a = 0 and time 0, p is 0 and
        // q is the fraction of 2.5, 0.5, which gives about -0.094.
        const float q = frac(((1.0f - a / 1024.0f) * 50.0f + s) * 0.05f);
        // Both sums lie between 0 and 1 because the weights add up to 1, so a component stays
        // within ±0.1.
        return (SumClippedSines(s_a, p) - SumClippedSines(s_b, q)) * 0.1f;
    };
    return {axis(x), axis(y), 0.0f};
}

}  // namespace GX::Particles
