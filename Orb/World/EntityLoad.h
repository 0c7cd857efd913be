// Progressive loading of entity descriptions: one entity per step, passes until every parent is registered.
#pragma once

#include "Orb/World/EntityPersist.h"
#include "Tav/Core/crProgressiveLoad.h"

namespace ORB {

// The single loader over the pending descriptions. An entity whose parent is not registered yet
// waits for the next pass; a pass that registers nothing ends the load (a missing parent or a
// loop of parents would otherwise repeat forever) and logs the names left.
class EntityManagerProgressiveLoad : public TAV::IProgressiveLoad {
public:
    void Begin() override;
    bool Step() override;
    bool IsDone() override;
    // Finishes every entity, builds "EntityStates" and "EntitySpots", the spot type names and the
    // override maps, lets the class records take their entities and releases the source set.
    void End() override;

    // Installs the work; the cursor goes to its start.
    void SetSource(EntityLoadSet set);
    // Passes started since Begin (1 for a load without deferrals).
    int GetPassCount() const { return m_nPasses; }

private:
    EntityLoadSet m_Source, m_Pending, m_Deferred;
    EntityLoadSet::iterator m_Cursor = m_Pending.end();
    int m_nRegisteredThisPass = 0;
    int m_nPasses = 0;
};

// Hands the descriptions to the loader (releasing a previous set) and returns it.
TAV::IProgressiveLoad* SetEntityLoadSource(EntityLoadSet set);
// Names the loader must not register.
void SetEntityLoadSkipSet(const std::vector<std::string>& names);
// Appends "idle" first when no state name exists yet (so it is index 0), then installs the work.
EntityManagerProgressiveLoad* BeginEntityLoad(EntityLoadSet set);
EntityManagerProgressiveLoad* GetEntityLoader();

}  // namespace ORB
