// Registration of the map-generation globals: prefabs, volcanoes and erosion.
#pragma once

struct lua_State;

namespace ORB {

// Sets PrefabCreate, PrefabApply, MakeVolcano, PrepareVolcano, ThermalErosion and
// HydraulicErosion, in this order, as global functions. LuaRegisterPrefab must have run first.
void LuaRegisterTerrainGen(lua_State* L);

}  // namespace ORB
