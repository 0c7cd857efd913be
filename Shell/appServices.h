// The shell's one installer of the engine's forward links, the session and realm factories it uses, and the world set-up and teardown a host without loops shares with the game.
#pragma once

namespace ORB {

class GameSession;
class Terrain;
struct Realm;
class ViewsLayout;
class IShellServices;

// Fills every slot of the services record whose subsystem is built (terrain, movement, shell,
// scene renderer), the shell's realm steps and the terrain's answers to the point and entity
// code. Called once at start-up by the game and by scripthost; calling it again changes nothing.
void InstallEngineServices();

// The shell's answers to the script functions (InstallEngineServices installs them; tests of the
// functions install them alone).
IShellServices& GetShellServices();

// The loading phase's views: one view, its viewport handed to the renderer. Nothing without a
// views layout.
void SetUpViews();
// The realm's loaded terrain; null without a realm or for a terrain that is not loaded.
Terrain* GetRealmTerrain(Realm* pRealm);

// A new game session in its initial state.
GameSession* NewGameSession();
// A new realm for the map folder, the settings text (the second folder, or null) passed on;
// null when the map does not load, after one log line naming the map and the error.
Realm* NewRealm(const char* szMapPath, const char* szSettings);
// The log's line for a map that did not load: its path, the error and the thread's error text.
void ReportMapNotLoaded(const char* szMapPath, const char* szErr);

// A world without the game's loops (scripthost --map, tests): the handle pool, the object
// pool, a session, the views layout set up as the loading phase does, and the realm of the map
// through the same hook as a map change. Script lock held. False (with nothing left behind) when
// the map does not load.
bool StartHeadlessWorld(const char* szMapPath);
// Its teardown in the shut-down's order: destination locks, object sounds, cameras, realm, chunk
// pool, session, pools, views. Script lock held.
void StopHeadlessWorld();

}  // namespace ORB
