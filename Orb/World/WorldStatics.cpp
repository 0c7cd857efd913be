// The world model's static configuration variables, log categories and keys that no single unit owns.
#include "Orb/World/WorldStatics.h"

namespace ORB {

LuaInt g_nBridgeHeightTreshold("const.BridgeHeightTreshold", nullptr, 100, false);
LuaInt g_nCameraDebugCollision("const.CameraDebugCollision", nullptr, 0, false);
// Declared for the scripts; no engine code reads them.
static LuaBool g_bShowRebuildBox("config.ShowRebuildBox", nullptr, false, false);
static LuaInt g_nMaxTerrainHeight("const.MaxTerrainHeight", nullptr, 65536, false);
static LuaInt g_nDebugWalkableSurfaces("gx.DebugWalkableSurfaces", nullptr, 0, false);

TAV::LogCategory g_LogHandle("Handle", 1);
TAV::LogCategory g_LogGO("GO", 0xFFFFFFF);
TAV::LogCategory g_LogSetStateDbg("SetStateDbg", 0xFFFFFFF);
TAV::LogCategory g_LogRealmCategory("realm", 5);

const WorldKeys& GetWorldKeys()
{
    static const WorldKeys s_Keys;
    return s_Keys;
}

void LinkWorldStatics()
{
}

}  // namespace ORB
