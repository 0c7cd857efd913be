// Calls from the world model into subsystems built later (renderer, movement, roads, sound, look-at), with no-op defaults.
#pragma once

namespace ORB {

struct GameObject;

// Each subsystem points its entries at its own code when it starts; tests install doubles.
// Every entry is always callable.
struct WorldHooks {
    // Movement: waits for a pending path search of the object.
    void (*pfnWaitPathSearch)(GameObject* pObject);
    // Movement: leaves the global set of destination-locked objects.
    void (*pfnReleaseDestinationLock)(GameObject* pObject);
    // Movement: takes the destination lock again after loading.
    void (*pfnTakeDestinationLock)(GameObject* pObject);
    // Roads: builds and destroys the road component in place.
    void (*pfnConstructRoad)(GameObject* pObject);
    void (*pfnDestroyRoad)(GameObject* pObject);
    // Renderer: forgets forced high-resolution textures and per-object render data.
    void (*pfnRendererForgetObject)(GameObject* pObject);
    // Renderer, when a map is cleared: drops queued shader selections, the pending texture load
    // and every render object whose deletion is pending.
    void (*pfnRendererDropPending)();
    // Sound: stops every sound attached to the object.
    void (*pfnStopSoundsOf)(GameObject* pObject);
    // Look-at: removes the object from every look-at target list.
    void (*pfnRemoveLookatReferences)(GameObject* pObject);
    // Movement: true while no path search is running (readers of walkable cells are done).
    bool (*pfnIsPathSearchIdle)();
};

extern WorldHooks g_WorldHooks;

// Points every entry back at its no-op.
void ResetWorldHooks();

}  // namespace ORB
