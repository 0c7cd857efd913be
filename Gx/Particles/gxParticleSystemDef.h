// Particle system definitions read from the scripts, and the process-wide registry of them by name.
#pragma once

#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParScript.h"

#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GX {

// m_flags bits.
enum : uint32_t {
    kParEmitting = 1u << 0,
    kParEternal = 1u << 1,
    kParVanishing = 1u << 2,
    kParGameTimeAnimated = 1u << 3,
    kParScaleWithObject = 1u << 4,
    kParSorted = 1u << 5,
    kParRibbons = 1u << 6,
};

class ParticleSystemDef {
public:
    ParticleSystemDef() = default;
    virtual ~ParticleSystemDef() = default;
    ParticleSystemDef(const ParticleSystemDef&) = delete;
    ParticleSystemDef& operator=(const ParticleSystemDef&) = delete;

    // Appends the behaviour and numbers it; an emitter without render settings is freed instead.
    // An eternal emitter sets the eternal flag.
    void AddBehavior(Particles::Behavior* pBehavior);
    // Emitters with equal render settings and texture names share a render group.
    void AssignRenderGroups();
    // The settings and clones of the used behaviours, renumbered, then linked to this definition.
    void CopyFrom(const ParticleSystemDef& source);
    void ApplyDynamicParams(Particles::DynamicValues values);
    int32_t GetRenderGroup(size_t i) const { return m_behaviors[i]->m_renderGroup; }
    void ClearBehaviors() { m_behaviors.clear(); }

    std::vector<std::unique_ptr<Particles::Behavior>> m_behaviors;
    uint32_t m_flags = kParEmitting;
    int32_t m_groupCount = 0;
    int32_t m_simulFps = 1;
    float m_stepSeconds = 0.0f;
    int32_t m_speedUp = 1;
    int32_t m_presimTime = 0;
    int32_t m_randStartTime = 0;
    int32_t m_randStartOffset = 0;
    float m_distanceBias = 0.0f;
};

// The definition of a name, or null (at once, without the lock, for the empty name). The pointer
// holds until that name or all systems are reloaded.
ParticleSystemDef* FindParticleSystemDef(TAV::StrID name);
// Reloads one system by name, or with null every system the scripts list. The caller holds the
// script lock.
void ReloadParticleSystems(const char* szName);
void LoadParticleSystemDef(const char* szName, bool bNotify);
void ClearParticleSystemDefs();
// Tells the scripts ("ParticleSystemCleanup") and drops every particle render object of the map
// so that it is rebuilt from the new definition.
void NotifyParticleSystemsReloaded();
// Fills d from the scripts: the top-level settings (rates that could never advance a step are
// raised and reported with the system's name), then the behaviours, their render groups and
// links. False when the behaviour count could not be read (d keeps the top level only).
bool ReadParticleSystemDef(ParticleSystemDef& d, TAV::StrID name);
// The number of registered systems.
size_t GetParticleSystemDefCount();

}  // namespace GX
