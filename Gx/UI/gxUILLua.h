// The script table "UIL": its opener, the script UI renderer, the animation-table reader and the shared pieces of its binding files.
#pragma once
#include <cstdint>
#include <string>

#include "Gx/UI/gxUILTypes.h"
#include "Gx/UI/gxUILayer.h"
#include "Orb/Script/luaBind.h"

namespace ORB {

// Registers the 65 functions of "UIL" in their order, the interpolation constants into "const",
// the renderer of "RenderUIL" in the first layer and the video functions.
void LuaRegisterUIL(lua_State* L);

// Records by calling a global script function with no arguments; its results are dropped.
class CUilLuaRenderer : public GX::IUILRenderer {
public:
    CUilLuaRenderer(lua_State* L, const char* szFunction);
    void Record() override { Render(); }
    void Render();
    const std::string& FunctionName() const { return m_sFunction; }

private:
    lua_State* m_pL;
    // The main state when the renderer was made: a renderer of a state since closed stays
    // silent rather than call into it.
    lua_State* m_pMain;
    std::string m_sFunction;
};

// Fills the animation parameters from the table at nIndex; anything else raises a script error
// with an empty message. Columns and rows below 1 are read as 1.
void ReadUILAnimParams(lua_State* L, int nIndex, GX::UILAnimParams& anim);

// The animation argument at nIndex, when the script passed that many: nil or a boolean raises
// "table with animation parameters expected."; true when the record was filled.
bool ReadUILAnimArg(lua_State* L, int nIndex, GX::UILAnimParams& anim);

// Arc-minutes to radians, in double precision.
float UILArcMinutesToRadians(int32_t nArcMinutes);

// The table lines of the library, which report as "ORB::l_uil<script name>":
//     UilLabels::Hand<"DrawImage", l_uilDrawImage>,
using UilLabels = LuaLabels<"ORB::l_uil">;

// The parts of the table, one per binding file.
extern const luaL_Reg g_UilDrawFuncs[];
extern const luaL_Reg g_UilTextFuncs[];
extern const luaL_Reg g_UilImageFuncs[];

}  // namespace ORB
