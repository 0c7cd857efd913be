// The height displacers over the terrain, water and walkable surface sources, birth-only or for the whole life.
#include "Gx/Particles/gxParHeightDisplacers.h"

#include "Gx/Particles/gxParSpace.h"

#include "Orb/World/WalkableSurfaces.h"

#include <algorithm>
#include <type_traits>

namespace GX::Particles {

namespace {

// Sets a particle's z from a height looked up under its horizontal world position, plus an offset
// drawn at birth. One template serves the registered names: its first argument supplies the
// height, its second the behaviour kind. BeginUpdate stores the object matrix that UpdateRun needs
// to take local particles to world space, so it has to come before births and updates.
const BehaviorRegistration<DisplacerTerrainBirth> s_terrainBirth("DisplacerTerrainBirth");
const BehaviorRegistration<DisplacerWaterBirth> s_waterBirth("DisplacerWaterBirth");
const BehaviorRegistration<DisplacerSurfaceBirth> s_surfaceBirth("DisplacerSurfaceBirth");
const BehaviorRegistration<DisplacerTerrain> s_terrain("DisplacerTerrain");
const BehaviorRegistration<DisplacerWater> s_water("DisplacerWater");
const BehaviorRegistration<DisplacerSurface> s_surface("DisplacerSurface");

// The terrain's heights as unsigned 16-bit values.
int32_t Height16(int32_t n)
{
    // Negative heights wrap (-1 becomes 65535), so the result is 0..65535 and cannot be mistaken
    // for the -1 the sources return for no height.
    return int32_t(uint16_t(n));
}

}  // namespace

const void* HeightDisplacersAnchor()
{
    return &s_terrain;
}

int32_t TGetTerrainHeight::Get(int32_t x, int32_t y)
{
    const ORB::ITerrain* t = CurrentTerrain();
    if (!t)
        return -1;
    const TAV::Point pt(x, y, 0);
    const int32_t h = Height16(t->GetHeight(pt));
    // Ground level with the water still counts as dry: 300 against 300 gives 300, 300 against 301
    // gives -1.
    return h < Height16(t->GetWaterHeight(pt)) ? -1 : h;
}

int32_t TGetWaterHeight::Get(int32_t x, int32_t y)
{
    const ORB::ITerrain* t = CurrentTerrain();
    return t ? Height16(t->GetWaterHeight(TAV::Point(x, y, 0))) : 0;
}

int32_t TGetSurfaceHeight::Get(int32_t x, int32_t y)
{
    const ORB::ITerrain* t = CurrentTerrain();
    if (!t)
        return -1;
    const TAV::Point pt(x, y, 0);
    const int32_t nWalk = ORB::WalkableSurfaces::GetWalkableZ(x, y, 0, nullptr, false, -1);
    return std::max({Height16(t->GetHeight(pt)), Height16(t->GetWaterHeight(pt)), nWalk});
}

template <class Source, class Life>
Displacer<Source, Life>::Displacer() : BehaviorOf<Displacer>(Life::kKind), m_objectToWorld(TAV::Matrix44::Identity())
{
}

template <class Source, class Life>
void Displacer<Source, Life>::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadIntScaled(system, nBehavior, "range_min", 1000.0f, m_rangeMin);
    ReadIntScaled(system, nBehavior, "range_max", 1000.0f, m_rangeMax);
}

template <class Source, class Life>
void Displacer<Source, Life>::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44&,
                                          const TAV::Matrix44&)
{
    m_objectToWorld = objectToWorld;
}

template <class Source, class Life>
void Displacer<Source, Life>::BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject)
{
    for (Particle* p = pFirst; p != pFirst + nCount; ++p)
        if (this->Selects(*p))
            p->offset = RandomBetween(m_rangeMin, m_rangeMax);
    // A birth-only displacer lacks the update kind, so its particles are placed here or not at
    // all.
    if constexpr (std::is_same_v<Life, TBirthOnly>)
        UpdateRun(pFirst, nCount, nTime, pObject);
}

template <class Source, class Life>
void Displacer<Source, Life>::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    if (!CurrentTerrain())
        return;
    const TAV::Matrix44& m = m_objectToWorld;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!this->Selects(*p))
            continue;
        const TAV::Vec3f w = p->worldSpace ? p->pos : TransformPlace(p->pos, m);
        const int32_t h = Source::Get(WorldUnit(w.x), WorldUnit(w.y));
        // A lifeTime of -1 makes the next integration step retire the particle, since its age is
        // not below -1. The water source is exempt.
        if (h < 0 && !std::is_same_v<Source, TGetWaterHeight>) {
            p->lifeTime = -1;
            continue;
        }
        float z = float(h) * 0.01f + p->offset;
        // The height is a world z, so a local particle gives back the object's z translation:
        // height 250 with offset 0.5 is 3.0, stored as 1.0 for an object at z 2.0.
        if (!p->worldSpace)
            z -= m(3, 2);
        p->pos.z = z;
    }
}

// The member templates are defined only in this unit, so a new combination needs its line here and
// an extern one in the header.
template class Displacer<TGetTerrainHeight, TBirthOnly>;
template class Displacer<TGetWaterHeight, TBirthOnly>;
template class Displacer<TGetSurfaceHeight, TBirthOnly>;
template class Displacer<TGetTerrainHeight, TLifeTime>;
template class Displacer<TGetWaterHeight, TLifeTime>;
template class Displacer<TGetSurfaceHeight, TLifeTime>;

}  // namespace GX::Particles
