// Calls of the shell's loops into world, terrain, movement, sound and editor services built later, each null (skipped) until its subsystem fills it in.
#pragma once
#include <cstdint>

namespace ORB {

class Terrain;
struct Realm;

// Every entry may be null; the shell then skips that step. Tests install doubles.
struct ShellHooks {
    // Loading phase: the terrain types from the scripts; views and cameras set up and handed to
    // the renderer; the map editor created and initialised; sound library, its periodic task and
    // the listener.
    void (*pfnLoadTerrainTypes)();
    void (*pfnSetUpViews)();
    void (*pfnCreateEditor)();
    void (*pfnCreateSound)();
    // Game tick: the editor's update while it is active; advancing the session with the tick's
    // real time ("AdvanceThreads"); the videos' end notifications.
    void (*pfnEditorTick)();
    void (*pfnAdvanceSession)(uint32_t uRealTime);
    void (*pfnUpdateVideos)();
    // Per presented frame, in the tick: sound listener, fade refresh, walkable surfaces, the
    // map's garbage, the surface cache.
    void (*pfnUpdateListener)(uint32_t uNextTick);
    void (*pfnRefreshFades)();
    void (*pfnUpdateWalkableSurfaces)();
    void (*pfnFlushMapGarbage)();
    void (*pfnTrimSurfaceCache)();
    // Realms: running cylinder-obstacle queries (the world request waits for them), the
    // editor's realm-installed notice, the realm's terrain, a new realm for a map path given to
    // the session, the saved-game load (null or an error text) and the teardown steps.
    bool (*pfnCylinderQueriesRunning)();
    void (*pfnEditorRealmInstalled)();
    Terrain* (*pfnGetRealmTerrain)(Realm* pRealm);
    void (*pfnCreateRealm)(const char* szMapPath, const char* szSettings);
    const char* (*pfnLoadGame)(const char* szArgument);
    void (*pfnClearDestlocks)();
    void (*pfnStopObjectSounds)();
    void (*pfnResetCameras)();
    void (*pfnDeleteRealm)();
    // Shut-down: the sound library and listener, the map's shared chunk free-list and fonts,
    // the editor.
    void (*pfnShutDownSound)();
    void (*pfnFreeMapChunks)();
    void (*pfnDestroyEditor)();
};

extern ShellHooks g_ShellHooks;

inline void RunHook(void (*pfnHook)())
{
    if (pfnHook)
        pfnHook();
}

}  // namespace ORB
