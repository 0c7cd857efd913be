// Water-flow baking of the terrain script table: BakeWaterInit and BakeWaterPass over a distance grid and four Float32 channel grids.
#pragma once

struct lua_State;

namespace ORB {

// The channel grids sit at t[1..4] of the table argument: flow x, flow y (0 .. 25500, 12750 for
// no flow), scaled distance and the falloff around the water. All grids are Float32 of the
// distance grid's side; every check comes before the first write.

// BakeWaterInit(t, gDist, value [, scale = 100]) -> scale × the largest scaled distance,
// truncated; 0 after a report.
int l_BakeWaterInit(lua_State* L);
// BakeWaterPass(t, gDist, value, level, radius [, fromDry = false [, scale = 100]]) -> nothing;
// nil after a report (0 after a bad scale). Processes the cells whose distance lies within 1 of
// level; a radius below 1 is 1.
int l_BakeWaterPass(lua_State* L);

}  // namespace ORB
