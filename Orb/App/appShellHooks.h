// The shell's realm steps that tests replace: a new realm for a map, the saved-game load, the cameras' reset and the realm's deletion, each null (skipped) until the installer fills it in.
#pragma once

namespace ORB {

// Every entry may be null; the shell then skips that step. InstallEngineServices
// (appServices.h) fills them; tests install doubles. The shell calls the world, sound and
// terrain directly otherwise, and reaches the editor, roads, renderers, object sounds and
// movement through the services record (Orb/World/EngineServices.h).
struct ShellHooks {
    // A new realm for a map path given to the session, the saved-game load (null or an error
    // text), and the teardown of the cameras and the realm.
    void (*pfnCreateRealm)(const char* szMapPath, const char* szSettings);
    const char* (*pfnLoadGame)(const char* szArgument);
    void (*pfnResetCameras)();
    void (*pfnDeleteRealm)();
};

extern ShellHooks g_ShellHooks;

inline void RunHook(void (*pfnHook)())
{
    if (pfnHook)
        pfnHook();
}

}  // namespace ORB
