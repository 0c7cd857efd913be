// This game's application class and the order of its script registration.
#include "Game/Palmora5App.h"

#include "Game/GameModifiers.h"
#include "Shell/appScriptHub.h"
#include "Orb/Construction/ConstructionLua.h"
#include "Orb/Net/netSrpLua.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainFlattening.h"

const char g_szGameAppName[] = "Palmora 5";

namespace {
// The game's libraries owned by the networking, construction and terrain subsystems, in their
// order: the SRP script module first.
const ORB::ScriptOpener kGameOpeners[] = {
    ORB::OpenSrpLib,
    ORB::LuaRegisterConstruction,
    ORB::LuaRegisterRoadTerrain,
    OpenModifierLib,
};
}  // namespace

void Palmora5App::RegisterScriptLibraries()
{
    lua_State* L = ORB::g_pLuaState;
    for (ORB::ScriptOpener pOpen : kGameOpeners)
        if (pOpen)
            pOpen(L);
    ORB::CGameApp::RegisterScriptLibraries();
}
