// The scripts' grass functions: Grass_Pack and Grass_Unpack over a box or the whole map.
#include "Gx/Grass/gxGrassLua.h"

#include "Gx/Grass/gxGrassPack.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace GX::Grass {

namespace {

int PackOrUnpack(lua_State* L, int32_t nMode)
{
    TAV::Box box;
    const bool bBox = lua_gettop(L) == 1 && !ORB::LuaGetBoxValue(1, L, box);
    PackUnpack(bBox ? &box : nullptr, nMode);
    return 0;
}

int l_Grass_Pack(lua_State* L) { return PackOrUnpack(L, 0); }
int l_Grass_Unpack(lua_State* L) { return PackOrUnpack(L, 1); }

}  // namespace

const luaL_Reg g_GrassLuaLib[] = {
    {"Grass_Pack", l_Grass_Pack},
    {"Grass_Unpack", l_Grass_Unpack},
    {nullptr, nullptr},
};

}  // namespace GX::Grass
