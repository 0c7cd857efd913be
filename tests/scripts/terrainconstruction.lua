-- The construction rules over the sample map (129 x 129 vertices, a hill and a flooded valley): registration, build grids, construction errors, the water worker, waves and refusals.
local check = require("lib.check").check
local function reported(label, reason)
	local reports = take_reported_errors()
	check(#reports == 1 and reports[1]:find(label .. ": " .. (reason or ""), 1, true) == 1,
		label .. " reports once: " .. tostring(reports[1]))
end

for _, name in ipairs{"GetBuildingDimensions", "GetBuildGridSize", "CreateBuildGrids", "SnapToBuildGrid",
		"GridToTerrain", "TerrainToGrid", "MarkPlacedObject", "RasterizeObject", "GetConstructionError",
		"GetConstructionObstacles", "IntersectObjectWithSpline2D", "GetClosestGridIntersection2D",
		"GetBuildingSurfacesDist", "RoadSetSmallObjectClasses", "CalcTsunami", "GridBfs", "GetMaxIdxAboveThreshold",
		"CheckDockSpline", "BestDirToRectEdges", "GetMetaOfDirToRectEdges", "FindSplinesGradient", "GetSplinesUnity",
		"GetSplinesLenEst", "SplinesBBoxCloser", "MarkDockSplines"} do
	check(type(_G[name]) == "function", name .. " is registered")
end
check(const.MarineSplinesPoints == 4, "the points flag")
check(const.MarineSplinesComplete + const.MarineSplinesReachTarget + const.MarineSplinesPoints
	+ const.MarineSplinesFixLoops == 15, "the four flags combine by addition")

-- Until the scripts choose a tile size there are no cells to count.
check(GetBuildGridSize(0) == false, "no tile size")
reported("l_GetBuildGridSize", "const.BuildGridTileSize > 0")
SetVar("const.", "BuildGridTileSize", 600)
SetVar("const.", "ConstructionLandZTolerance", 50)
SetVar("const.", "ConstructionFlatZTolerance", 30)
SetVar("const.", "ConstructionSlightSlopeZTolerance", 100)
SetVar("const.", "ConstructionWaterDepth", 100)

-- 38400 units and one more for the exclusive maximum: 65 cells of 600.
check(GetBuildGridSize(0) == 65 and GetBuildGridSize(21600) == 65 and GetBuildGridSize(-21600) == 65, "65 cells")
check(GetBuildGridSize(2700) > 65, "a turned map needs a larger grid")
local sets, n = CreateBuildGrids(0)
check(n == 65 and sets.built:size() == 65, "nine grids of 65 cells")
-- Flat dry ground in the corner, the hill's flank at vertex (50, 40), the flooded valley's middle.
check(sets.flat:get(2, 2) == 0 and sets.land:get(2, 2) == 0 and sets.water:get(2, 2) == 1, "flat dry ground")
check(sets.flat:get(25, 20) == 1 and sets.slight_slope:get(25, 20) == 0, "a slight slope is not flat")
check(sets.land:get(45, 45) == 1 and sets.water:get(45, 45) == 0, "the valley is under water")
check(sets.flat:get(45, 45) == 1 and sets.deep_water:get(45, 45) == 0, "deep enough for ships")

local g = TerrainToGrid(point(1234, 567), 0)
check(g:x() == 1234 and g:y() == 567, "angle 0 is the identity")
local at, cell = SnapToBuildGrid(point(1234, 567), true, true, 0)
check(at:x() == 1500 and at:y() == 300 and cell:x() == 2 and cell:y() == 0, "snapped to a cell centre")

-- A building on the flat ground, one in the valley, one reaching past the map's edge.
local function err(x, y, ...)
	return GetConstructionError(box(point(-250, -250, 0), point(250, 250, 500)), point(x, y), 0, 100,
		false, false, false, false, sets, ...)
end
check(select("#", err(1500, 1500)) == 0, "the flat ground is clear")
local word, cells = err(27300, 27300)
check(word == "InWater" and #cells == 1, "the valley is under water")
check(err(38900, 1500, 0, true) == "OutsideMap", "past the edge")
check(MarkPlacedObject(box(point(-250, -250, 0), point(250, 250, 500)), point(1500, 1500), 0, 100,
	{[0] = sets, [45] = CreateBuildGrids(2700)}, "built") == 4, "one cell at 0 degrees, three at 45")
check(err(1500, 1500) == "BlockingObjects", "now the cell is built")
check(GridBfs({point(3300, 1500), point(27000, 27000)}, 0, sets.built, sets.land, 600, {point(300, 300)})[1],
	"dry ground reaches dry ground")

-- Ships sail deep water alone, and the sample map comes without a deep-water map: its whole
-- water counts as deep here, and the passability is rebuilt from it.
terrain.CalcDeepWaterPass(0)
terrain.RebuildPassability()
-- The valley's water seen from its middle: the way east leaves the rectangle on its east edge.
local worker = BestDirToRectEdges(point(27000, 27000), box(point(24000, 24000), point(30000, 30000)),
	{point(28000, 27000)}, 100, 1000)
check(getmetatable(worker) == GetMetaOfDirToRectEdges(), "the worker type")
local done, best
repeat done, best = worker:Process() until done
check(best[1]:x() == 30000, "the east edge")
worker:FindWayOutOfMapInit(point(27000, 27000), point(1, 0), point(40000, 27000), 0, grid(65, 16), 100)
local splines
repeat splines = worker:FindWayOutOfMapStep() until splines
check(#splines >= 1 and splines[#splines][4]:x() >= 30000, "a way out east")
getmetatable(worker).__gc(worker)
check(not pcall(worker.Process, worker), "a freed worker refuses")
check(not pcall(worker.Process, {}), "only workers")

-- A wave over a small grid, and the label of the clearly larger grid.
local heights = grid(4, 16)
heights:set(1, 1, 5000)
CalcTsunami(heights)
check(heights:get(0, 1) == 100 and heights:get(1, 1) == 0, "the wave breaks on the ground")
local a, b = grid(2, 16), grid(2, 16)
a:set(0, 0, 3)
b:set(0, 0, 10)
check(GetMaxIdxAboveThreshold(4, a, b):get(0, 0) == 2, "10 beats 3 by more than 4")

-- Refusals: the label, the reason and the neutral value.
check(GetConstructionError() == "failed", "the construction check's neutral word")
reported("l_GetConstructionError")
check(select(1, FindSplinesGradient(point(1, 1), point(0, 0), point(2, 2), grid(4, 8))) == "", "an empty text")
reported("l_FindWayGradient", "gDistToTarget && gDistToTarget->m_packing == TAV::Int16")
check(GetMaxIdxAboveThreshold(4) == nil, "too few arguments")
reported("lua_GridMaxIdxThreshold", "params >= 2")
check(#take_reported_errors() == 0, "nothing else reported")
print("terrainconstruction ok")
