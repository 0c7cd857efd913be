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
    // Movement: takes the object out of the path registry (its path flags hold nPathRegistered).
    void (*pfnReleaseDestinationLock)(GameObject* pObject);
    // Movement: registers a loaded object's path again (its saved flags held nPathRegistered).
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
