// Behaviours of motion over a particle's life and of reaction to the ground: oscillation, sliding down the terrain slope and collision with water, walkable surfaces or terrain.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

namespace GX::Particles {

// Keeps the units in a statically linked program (their registrations fill the factory).
const void* GroundBehaviorsAnchor();

// Wobbles position, size and alpha with the particle's age. The size and alpha factors apply at
// every update, so they accumulate; a period of 0 switches its part off.
class Oscillate final : public BehaviorOf<Oscillate> {
public:
    struct Strength {
        float m_from = 1.0f;
        float m_to = 1.0f;
    };
    Oscillate() : BehaviorOf(kKindBirth | kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // Shifts y by the y strength at the particle seed's share (below one half).
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_period[3] = {1.0f, 1.0f, 1.0f};
    Strength m_strength[3];
    float m_sizePeriod = 0.0f;
    float m_sizeScale = 0.0f;
    float m_alphaPeriod = 0.0f;
    float m_alphaScale = 0.0f;
};

// World-space particles keep a share of their velocity and slide down the terrain's slope.
class TerrainGradientVelocity final : public BehaviorOf<TerrainGradientVelocity> {
public:
    TerrainGradientVelocity() : BehaviorOf(kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_prevSpeed = 1.0f;
    float m_gradSpeed = 0.0f;
};

// A particle below the water, a walkable surface or the terrain collides: it may die and its
// bins flip by the XOR set.
class SurfaceCollision final : public BehaviorOf<SurfaceCollision> {
public:
    enum : uint32_t { kKill = 1, kWater = 2, kWalkable = 4, kTerrain = 8 };
    SurfaceCollision() : BehaviorOf(kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // Whether a particle at the world position collides.
    bool Collides(const TAV::Vec3f& pos) const;

    uint32_t m_flags = 0;
    uint32_t m_xorBins = 0;
    float m_offset = 0.0f;
};

// The unit ground normal of the current realm's terrain from heights 50 units to each side of
// the world-unit point; +z without a terrain.
TAV::Vec3f TerrainNormalAt(int32_t x, int32_t y);

}  // namespace GX::Particles
