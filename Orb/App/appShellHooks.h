// Calls of the shell's loops into the world, terrain, movement and sound services, each null (skipped) until the installer fills it in.
#pragma once
#include <cstdint>

namespace ORB {

class Terrain;
struct Realm;

// Every entry may be null; the shell then skips that step. InstallEngineServices
// (appServices.h) fills every entry whose service exists; tests install doubles. The editor,
// roads, the world renderer and object sounds are reached through the services record
// (Orb/World/EngineServices.h).
struct ShellHooks {
    // Loading phase: the terrain types from the scripts; views and cameras set up and handed to
    // the renderer; sound library, its periodic task and the listener.
    void (*pfnLoadTerrainTypes)();
    void (*pfnSetUpViews)();
    void (*pfnCreateSound)();
    // Game tick: advancing the session with the tick's real time ("AdvanceThreads"); the
    // videos' end notifications.
    void (*pfnAdvanceSession)(uint32_t uRealTime);
    void (*pfnUpdateVideos)();
    // Per presented frame, in the tick: sound listener, fade refresh, walkable surfaces, the
    // surface cache.
    void (*pfnUpdateListener)(uint32_t uNextTick);
    void (*pfnRefreshFades)();
    void (*pfnUpdateWalkableSurfaces)();
    void (*pfnTrimSurfaceCache)();
    // Realms: running cylinder-obstacle queries (the world request waits for them), the
    // realm's terrain, a new realm for a map path given to the session, the saved-game load
    // (null or an error text) and the teardown steps.
    bool (*pfnCylinderQueriesRunning)();
    Terrain* (*pfnGetRealmTerrain)(Realm* pRealm);
    void (*pfnCreateRealm)(const char* szMapPath, const char* szSettings);
    const char* (*pfnLoadGame)(const char* szArgument);
    void (*pfnClearDestlocks)();
    void (*pfnResetCameras)();
    void (*pfnDeleteRealm)();
    // Shut-down: the sound library and listener, the map's shared chunk free-list.
    void (*pfnShutDownSound)();
    void (*pfnFreeMapChunks)();
};

extern ShellHooks g_ShellHooks;

inline void RunHook(void (*pfnHook)())
{
    if (pfnHook)
        pfnHook();
}

}  // namespace ORB
