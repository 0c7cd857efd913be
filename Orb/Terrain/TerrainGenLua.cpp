// Registration of the map-generation globals: prefabs, volcanoes and erosion.
#include "Orb/Terrain/TerrainGenLua.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainErosion.h"
#include "Orb/Terrain/TerrainPrefab.h"
#include "Orb/Terrain/TerrainPrefabApply.h"
#include "Orb/Terrain/TerrainVolcano.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Publishes six map-generation functions as script globals instead of fields of a table. The list
// pairs each script name with its handler and ends in a null pair; the two erosion entries are
// plain Lua functions, while the other four go through LuaHand.
const luaL_Reg s_TerrainGenLib[] = {
    LuaHand<"PrefabCreate", l_PrefabCreate>,
    LuaHand<"PrefabApply", l_PrefabApply>,
    LuaHand<"MakeVolcano", l_MakeVolcano>,
    LuaHand<"PrepareVolcano", l_PrepareVolcano>,
    {"ThermalErosion", lua_GridThermalErosion},
    {"HydraulicErosion", lua_GridHydraulicErosion},
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterTerrainGen(lua_State* L)
{
    LuaRegisterGlobals(L, s_TerrainGenLib);
}

}  // namespace ORB
