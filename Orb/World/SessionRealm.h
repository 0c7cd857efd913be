// The session's realm steps as the shell takes them: a new realm for a map, the saved-game load, the cameras' reset and the realm's deletion, with defaults that do nothing.
#pragma once

namespace ORB {

// Filled by the shell's installer (InstallEngineServices); tests substitute recording doubles.
// Game thread, script lock held.
class ISessionRealm {
public:
    virtual ~ISessionRealm() = default;
    // Gives the session a new realm for the map path (settings text null for none); the default
    // makes none.
    virtual void CreateRealm(const char* szMapPath, const char* szSettings);
    // Loads a saved game into the session: null, or an error text. Without the world model's
    // loader nothing can be loaded: the default fails, it never claims success.
    virtual const char* LoadGame(const char* szArgument);
    // Resets the views' cameras before a realm goes, then deletes the session's realm. The
    // defaults do nothing.
    virtual void ResetCameras();
    virtual void DeleteRealm();
};

}  // namespace ORB
