// Calls from the world model into the movement code, built later, and the look-at removal, with no-op defaults.
#pragma once

namespace ORB {

struct GameObject;

// The movement code points its entries at its own code through the shell's installer; tests
// install doubles. Every entry is always callable. The other subsystems the world model calls
// are reached through the services record (EngineServices.h).
struct WorldHooks {
    // Movement: waits for a pending path search of the object.
    void (*pfnWaitPathSearch)(GameObject* pObject);
    // Movement: leaves the global set of destination-locked objects.
    void (*pfnReleaseDestinationLock)(GameObject* pObject);
    // Movement: takes the destination lock again after loading.
    void (*pfnTakeDestinationLock)(GameObject* pObject);
    // Look-at: removes the object from every look-at target list (RemoveLookatTargetsOf).
    void (*pfnRemoveLookatReferences)(GameObject* pObject);
    // Movement: true while no path search is running (readers of walkable cells are done).
    bool (*pfnIsPathSearchIdle)();
};

extern WorldHooks g_WorldHooks;

// Points every entry back at its no-op.
void ResetWorldHooks();

}  // namespace ORB
