// The script table terrain: its registration and the renderer requests its functions make.
#pragma once

#include <atomic>
#include <cstdint>

#include "lauxlib.h"

namespace GX {

// Set by the script SaveBakedTexture; the terrain renderer writes its baked terrain texture when
// it finds the flag set, then clears it. Written by the script thread and read by the render
// thread: an atomic.
extern std::atomic<uint8_t> g_bSaveBakedTerrainTexture;

// What the terrain library asks of the renderer's current terrain scene.
class ITerrainScene {
public:
    virtual ~ITerrainScene() = default;
    // The next scene update re-bakes the terrain of the whole map.
    virtual void RequestRebake() = 0;
    // Rebuilds the LOD patch tables of the scene's terrain renderer.
    virtual void RecreateLOD() = 0;
    // Raises the flag that terrain type remap entries changed.
    virtual void MarkTypeRemapChanged() = 0;
};

// The current terrain scene; null while no realm is shown (and until the terrain renderer
// installs its scene). Owned by the renderer.
extern ITerrainScene* g_pTerrainScene;

}  // namespace GX

namespace ORB {

// const.VerticalTextureZThreshold: ground whose normal's |z| is at most this counts as vertical.
float GetVerticalTextureZThreshold();

// The 105 functions of the table terrain in their registration order, closed by {null, null}.
extern const luaL_Reg g_TerrainLib[106];

// Registers the 105 functions of the global table terrain (made when missing) and sets the
// globals guim = 100 (world units per metre) and guic = 1 (per centimetre). Once per state.
void LuaRegisterTerrain(lua_State* L);

}  // namespace ORB
