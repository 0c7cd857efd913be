-- The terrain library over the sample map (129 x 129 vertices): the table, reports, grid exchange and edits.
local check = require("lib.check").check

local names = 0
for k, v in pairs(terrain) do
	if type(v) == "function" then names = names + 1 end
end
check(names == 105, "105 functions, got " .. names)
check(guim == 100 and guic == 1, "the unit globals")

-- One argument too many: the label, an empty reason and the neutral result.
check(terrain.GetHeight(1, 2, 3) == 0, "a wrong count answers 0")
local reports = take_reported_errors()
check(#reports == 1 and reports[1]:find("ORB::l_GetHeight: ", 1, true) == 1, "the report names the function")

local w, h = terrain.GetMapSize()
check(w == 38400 and h == 38400, "the sample map's size")
check(terrain.GetHeightmapSize() == 129, "129 vertices a side")

-- Heights into a grid and back.
local g = terrain.GetHeightGrid()
check(g:size() == 129 and g:packing() == 32, "a Float32 grid of the height map's side")
check(g:get(0, 1, 1) == terrain.GetHeightmapHeight(0, 1), "cell 129 is vertex (0, 1)")
check(g:get(40, 40, 1) == terrain.GetHeightmapHeight(40, 40), "the hill's top")
local half = grid(65)
terrain.GetHeightGrid(half, 0, 100)
check(half:get(1, 0, 1) == terrain.GetHeight(600, 0) - 100, "a half-size grid spans the map")

-- The water over the valley shows in the water mask.
local water = terrain.GetWaterMaskGrid()
check(water:size() == 128, "one cell per 300 units")
check(water:get(90, 90, 1) == 1 and water:get(10, 10, 1) == 0, "water over the valley only")

-- Heights from a grid: fractions of the top height.
local f = grid(4)
f:set(0, 0, 50, 100)
f:set(1, 0, 175, 100)
f:set(2, 0, -25, 100)
terrain.SetHeightGrid(f, 200000, 100)
check(terrain.GetHeightmapHeight(0, 0) == 1000 and terrain.GetHeightmapHeight(1, 0) == 2000
	and terrain.GetHeightmapHeight(2, 0) == 0, "scaled and clamped heights")
local mask = grid(4)
mask:set(0, 0, 1)
mask:set(1, 0, 1)
local types = grid(4)
types:set(0, 0, 25, 100)
types:set(1, 0, 2625, 1000)
terrain.SetTypeGrid(types, mask, 0, 100)
check(terrain.GetTerrainType(0, 0) == 25 and terrain.GetTerrainType(300, 0) == 6, "types keep their low byte")

-- Heights shift within 0..65535.
terrain.SetHeightmapHeight(5, 5, 300)
terrain.ChangeHeight(-500)
check(terrain.GetHeightmapHeight(5, 5) == 0, "a shift below 0 stops at 0")
terrain.SetHeightmapHeight(6, 5, 65300)
terrain.ChangeHeight(500)
check(terrain.GetHeightmapHeight(6, 5) == 65535, "a shift past the top stops there")

-- Flat dry ground has an upright normal.
local n = terrain.GetSurfaceNormal(30000, 6000)
check(n:x() == 0 and n:y() == 0 and n:z() == 4096, "upright normal " .. tostring(n))
check(terrain.GetSurfaceNormal(point(30000, 6000), 100):z() == 100, "scaled to the length")

check(terrain.ImportHeightMap(g, 0, 70000) == nil, "an import above the top height is refused")
reports = take_reported_errors()
check(#reports == 1 and reports[1]:find("ORB::l_ImportHeightMap: maxheight <= 65536 * TCFG_HEIGHT_SCALE", 1, true) == 1,
	"the import names its limit")
print("terrain ok")
