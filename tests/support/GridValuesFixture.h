// The grid script fixture with stand-in box values and script functions that print points and boxes, for grid methods that take or return them.
#pragma once
#include <string>

#include "Orb/Script/luaState.h"
#include "support/GridLuaFixture.h"

class GridValuesFixture : public GridLuaFixture {
public:
    void SetUp() override
    {
        GridLuaFixture::SetUp();
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefBox);
        // box(x0, y0, x1, y1): a 2-D box value.
        lua_register(L, "box", [](lua_State* L) {
            auto at = [L](int i) { return int32_t(lua_tointeger(L, i)); };
            return ORB::LuaReturnBox(L, TAV::Box(TAV::Point(at(1), at(2)), TAV::Point(at(3), at(4))));
        });
        // XY(point) is "x,y"; BOX(box) is "x0,y0-x1,y1"; both "?" for other values.
        lua_register(L, "XY", [](lua_State* L) {
            TAV::Point p;
            if (ORB::LuaGetPointValue(1, L, p))
                return ORB::LuaPushString(L, "?");
            return ORB::LuaPushStdString(L, std::to_string(p.x) + "," + std::to_string(p.y));
        });
        lua_register(L, "BOX", [](lua_State* L) {
            TAV::Box b;
            if (ORB::LuaGetBoxValue(1, L, b))
                return ORB::LuaPushString(L, "?");
            return ORB::LuaPushStdString(L, std::to_string(b.min.x) + "," + std::to_string(b.min.y) + "-" +
                                                std::to_string(b.max.x) + "," + std::to_string(b.max.y));
        });
    }
};
