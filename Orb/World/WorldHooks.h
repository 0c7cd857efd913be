// Calls from the world model into subsystems built later (renderer, movement, roads, sound, look-at), with no-op defaults.
#pragma once

namespace TAV {
class IPersistStream;
}

namespace ORB {

struct GameObject;
struct ComponentRoad;

// Each subsystem points its entries at its own code when it starts; tests install doubles.
// Every entry is always callable.
struct WorldHooks {
    // Movement: waits for a pending path search of the object.
    void (*pfnWaitPathSearch)(GameObject* pObject);
    // Movement: takes the object out of the path registry (its path flags hold nPathRegistered).
    void (*pfnReleaseDestinationLock)(GameObject* pObject);
    // Movement: registers a loaded object's path again (its saved flags held nPathRegistered).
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
    // Look-at: removes the object from every look-at target list (RemoveLookatTargetsOf).
    void (*pfnRemoveLookatReferences)(GameObject* pObject);
    // Movement: true while no path search is running (readers of walkable cells are done).
    bool (*pfnIsPathSearchIdle)();
    // Roads: the road block's own persisted form inside an object's form (road is the object's
    // block, or a scratch block to discard). Without the road system it fails.
    const char* (*pfnPersistRoad)(TAV::IPersistStream* pStream, GameObject* pObject, ComponentRoad& road);
};

extern WorldHooks g_WorldHooks;

// Points every entry back at its no-op.
void ResetWorldHooks();

}  // namespace ORB
