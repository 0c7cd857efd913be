// This game's application class: the engine's application object with the game's script libraries opened before the engine's.
#pragma once
#include "Shell/appGameApp.h"

class Palmora5App : public ORB::CGameApp {
public:
    // The game's libraries (the SRP client, construction, road terrain, the modifier
    // functions), then the engine's registration hub.
    void RegisterScriptLibraries() override;
};

// The application name the entry point passes to Init.
extern const char g_szGameAppName[];  // "Palmora 5"
