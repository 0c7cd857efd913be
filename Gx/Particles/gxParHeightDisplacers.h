// Behaviours that put particles on the ground: the height of the terrain, the water or the highest walkable surface, plus an offset drawn per particle, once at birth or at every update.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

namespace GX::Particles {

// Keeps the height units in a statically linked program (their registrations fill the factory).
const void* HeightDisplacersAnchor();

// Height sources: world units at the world-unit point (X, Y) of the current realm's terrain.
struct TGetTerrainHeight {
    // The ground, or -1 where it lies under water.
    static int32_t Get(int32_t x, int32_t y);
};
struct TGetWaterHeight {
    static int32_t Get(int32_t x, int32_t y);
};
struct TGetSurfaceHeight {
    // The highest of ground, water and walkable surfaces.
    static int32_t Get(int32_t x, int32_t y);
};

// Life policies: the height once at birth, or at birth and at every update after.
struct TBirthOnly {
    static constexpr uint32_t kKind = kKindBirth;
};
struct TLifeTime {
    static constexpr uint32_t kKind = kKindBirth | kKindLastStep;
};

template <class Source, class Life>
class Displacer final : public BehaviorOf<Displacer<Source, Life>> {
public:
    Displacer();
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // Keeps objectToWorld, the frame of local particles.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    // Draws each particle's height offset; birth-only displacers also place it at once.
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // The particle's height from the source at its horizontal world position plus its offset.
    // Nothing without a current realm's terrain.
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    TAV::Matrix44 m_objectToWorld;
    float m_rangeMin = 0.0f;
    float m_rangeMax = 0.0f;
};

using DisplacerTerrainBirth = Displacer<TGetTerrainHeight, TBirthOnly>;
using DisplacerWaterBirth = Displacer<TGetWaterHeight, TBirthOnly>;
using DisplacerSurfaceBirth = Displacer<TGetSurfaceHeight, TBirthOnly>;
using DisplacerTerrain = Displacer<TGetTerrainHeight, TLifeTime>;
using DisplacerWater = Displacer<TGetWaterHeight, TLifeTime>;
using DisplacerSurface = Displacer<TGetSurfaceHeight, TLifeTime>;

extern template class Displacer<TGetTerrainHeight, TBirthOnly>;
extern template class Displacer<TGetWaterHeight, TBirthOnly>;
extern template class Displacer<TGetSurfaceHeight, TBirthOnly>;
extern template class Displacer<TGetTerrainHeight, TLifeTime>;
extern template class Displacer<TGetWaterHeight, TLifeTime>;
extern template class Displacer<TGetSurfaceHeight, TLifeTime>;

}  // namespace GX::Particles
