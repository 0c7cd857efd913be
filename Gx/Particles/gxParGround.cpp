// Oscillation, terrain-gradient sliding and surface collision of particles.
#include "Gx/Particles/gxParGround.h"

#include "Gx/Particles/gxParSpace.h"

#include "Orb/World/WalkableSurfaces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GX::Particles {

namespace {

// Moves particles in waves, lets them slide along the terrain slope and reacts when they fall
// below a surface. Oscillate works on position, size and alpha directly, TerrainGradientVelocity
// rewrites the velocity, and SurfaceCollision ends particles or flips their bins, which changes
// the behaviours that select them afterwards. The two ground behaviours ask for the current
// terrain on use and have to cope with there being none.
const BehaviorRegistration<Oscillate> s_oscillate("Oscillate");
const BehaviorRegistration<TerrainGradientVelocity> s_gradient("TerrainGradientVelocity");
const BehaviorRegistration<SurfaceCollision> s_collision("ParticleBehaviorSurfaceCollision");

// Returns a reference so that the caller can add to the component in place; an index other than 0
// or 1 means z.
float& Axis(TAV::Vec3f& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

}  // namespace

const void* GroundBehaviorsAnchor()
{
    return &s_collision;
}

TAV::Vec3f TerrainNormalAt(int32_t x, int32_t y)
{
    const ORB::ITerrain* t = CurrentTerrain();
    if (!t)
        return {0.0f, 0.0f, 1.0f};
    // Coordinates are 64-bit until clamped, because adding or subtracting 50 near the 32-bit
    // limits would overflow.
    const auto h = [t](int64_t px, int64_t py) {
        return t->GetHeight(TAV::Point(int32_t(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
                                       int32_t(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX)), 0));
    };
    // The samples lie 100 units, or 1 m, apart, so their difference in metres is already the
    // slope. Ground rising 1 m toward +x gives (-1, 0, 1), normalised to about (-0.71, 0, 0.71).
    const float vx = float(h(int64_t(x) - 50, y) - h(int64_t(x) + 50, y)) * 0.01f;
    const float vy = float(h(x, int64_t(y) - 50) - h(x, int64_t(y) + 50)) * 0.01f;
    return TAV::Vec3f::Normalize({vx, vy, 1.0f});
}

// ---- Oscillate ----

void Oscillate::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    static const char* const s_periods[] = {"x_period", "y_period", "z_period"};
    static const char* const s_strengths[] = {"x_strength", "y_strength", "z_strength"};
    for (int i = 0; i < 3; ++i)
        ReadIntScaled(system, nBehavior, s_periods[i], 1000.0f, m_period[i]);
    for (int i = 0; i < 3; ++i) {
        ReadSubIntScaled(system, nBehavior, s_strengths[i], "from", 1000.0f, m_strength[i].m_from);
        ReadSubIntScaled(system, nBehavior, s_strengths[i], "to", 1000.0f, m_strength[i].m_to);
    }
    ReadIntScaled(system, nBehavior, "size_period", 1000.0f, m_sizePeriod);
    ReadIntScaled(system, nBehavior, "size_scale", 100.0f, m_sizeScale);
    ReadIntScaled(system, nBehavior, "alpha_period", 1000.0f, m_alphaPeriod);
    ReadIntScaled(system, nBehavior, "alpha_scale", 100.0f, m_alphaScale);
}

void Oscillate::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const Strength& s = m_strength[1];
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if (Selects(*p))
            p->pos.y += s.m_from + float(double(uint32_t(p->seed)) * 0x1p-32) * (s.m_to - s.m_from);
}

void Oscillate::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    const float dt = StepSeconds(pObject);
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        float fPhase = float(p->age) * 0.0062831854f;
        // The phase one step earlier, needed below to add only the change in offset.
        float fPrevious = (float(p->age) * 0.001f - dt) * kTwoPi;
        // A zero period would divide by zero. With scale 0.5 and period 2, age 500 gives sin(π /
        // 2) and a factor of 1.5.
        if (m_sizeScale != 0.0f && m_sizePeriod != 0.0f) {
            const float f = 1.0f + m_sizeScale * std::sin(fPhase / m_sizePeriod);
            p->sizeX *= f;
            p->sizeY *= f;
        }
        if (m_alphaScale != 0.0f && m_alphaPeriod != 0.0f) {
            const float fAlpha = (1.0f + m_alphaScale * std::sin(fPhase / m_alphaPeriod)) * float(p->color >> 24);
            // Clamped while still a float, since converting a negative float to unsigned is
            // undefined; 300 becomes 255.
            const uint32_t uAlpha = uint32_t(std::clamp(std::trunc(fAlpha), 0.0f, 255.0f));
            p->color = (p->color & 0x00FFFFFFu) | (uAlpha << 24);
        }
        const uint32_t uSeed = uint32_t(p->seed) & 0xFFFFu;
        for (int i = 0; i < 3; ++i, fPhase += kQuarter, fPrevious += kQuarter) {
            const Strength& s = m_strength[i];
            float a = s.m_from, b = s.m_from;
            if (s.m_from != s.m_to) {
                // Both fractions come from the low 16 bits of the seed, so a particle gets the
                // same strengths at each step without storing them.
                a = s.m_from + (s.m_to - s.m_from) * float(uSeed ^ 0x9858u) * 0x1p-16f;
                b = s.m_from + (s.m_to - s.m_from) * float(uSeed ^ 0xA985u) * 0x1p-16f;
            }
            // The offset is added as a difference, which leaves movement from other behaviours in
            // place. An axis with a strength of zero or less, or a zero period, is not moved.
            if (a > 0.0f && b > 0.0f && m_period[i] != 0.0f)
                Axis(p->pos, i) += b * std::sin(fPhase / m_period[i]) - a * std::sin(fPrevious / m_period[i]);
        }
    }
}

// ---- TerrainGradientVelocity ----

void TerrainGradientVelocity::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadIntScaled(system, nBehavior, "prev_speed", 1000.0f, m_prevSpeed);
    ReadIntScaled(system, nBehavior, "grad_speed", 1000.0f, m_gradSpeed);
}

void TerrainGradientVelocity::Initialize()
{
    // A negative factor would turn the old velocity round at each step.
    m_prevSpeed = std::max(m_prevSpeed, 0.0f);
}

void TerrainGradientVelocity::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    // Without terrain the velocity is left whole, without even the m_prevSpeed factor.
    if (!CurrentTerrain())
        return;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!p->worldSpace || !Selects(*p))
            continue;
        const TAV::Vec3f n = TerrainNormalAt(WorldUnit(p->pos.x), WorldUnit(p->pos.y));
        TAV::Vec3f g{0.0f, 0.0f, 0.0f};
        // The z part makes the vector perpendicular to the normal, so it points downhill along the
        // ground: (0.6, 0, 0.8) gives (0.6, 0, -0.45). The test avoids dividing by a tiny z.
        if (std::fabs(n.z) > 0.0001f)
            g = TAV::Vec3f{n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z} * m_gradSpeed;
        // Applied per step without its length: with m_prevSpeed 0.5 on an even slope the velocity
        // settles at 2 × g.
        p->vel = p->vel * m_prevSpeed + g;
    }
}

// ---- SurfaceCollision ----

void SurfaceCollision::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    // Flags are gathered afresh, so a second read does not keep old bits; u is cleared before each
    // read for the same reason.
    m_flags = 0;
    uint32_t u = 0;
    if (ReadFlag(system, nBehavior, "kill", kKill, u))
        m_flags |= u;
    u = 0;
    if (ReadFlag(system, nBehavior, "water_surface", kWater, u))
        m_flags |= u;
    u = 0;
    if (ReadFlag(system, nBehavior, "walkable_surface", kWalkable, u))
        m_flags |= u;
    u = 0;
    if (ReadFlag(system, nBehavior, "terrain_surface", kTerrain, u))
        m_flags |= u;
    m_xorBins = ReadBins(system, nBehavior, "xorbins");
    ScriptReadFloat(system, nBehavior, "offset", m_offset);
}

bool SurfaceCollision::Collides(const TAV::Vec3f& pos) const
{
    const int32_t x = WorldUnit(pos.x), y = WorldUnit(pos.y), z = WorldUnit(pos.z);
    // A positive offset makes particles collide above the surface: at height 1.2 with offset 0.5
    // the tested height is 0.7, below ground at 1.
    const float h = pos.z - m_offset;
    const ORB::ITerrain* t = CurrentTerrain();
    const TAV::Point pt(x, y, 0);
    if ((m_flags & kWater) && t && h < float(t->GetWaterHeight(pt)) * 0.01f)
        return true;
    // Unlike the water and terrain tests, this one does not need a current terrain.
    if ((m_flags & kWalkable) && h < float(ORB::WalkableSurfaces::GetWalkableZ(x, y, z, nullptr, false, -1)) * 0.01f)
        return true;
    return (m_flags & kTerrain) && t && h < float(t->GetHeight(pt)) * 0.01f;
}

void SurfaceCollision::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p) || !Collides(p->pos))
            continue;
        if (m_flags & kKill) {
            // Sets age equal to lifetime, so the particle counts as having used up its life.
            p->lifeTime = 1;
            p->age = 1;
        }
        // XOR toggles, so a second collision would undo the first. Bins 1 with mask 3 become 2,
        // which a behaviour on bin 1 alone no longer matches.
        p->bins ^= m_xorBins;
    }
}

}  // namespace GX::Particles
