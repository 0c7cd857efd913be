-- Reachability, formation placement and object queries over the movement map (a wall across it with one corridor) through the script host.
local check = require("lib.check").check

pathfind = {pfGeometric = {}, stat0 = {depth = 20000, road0 = 1, terrain = 1, max_radius = 100}}
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
__enumflags = {Soldier = 0x200, Archer = 0x200, House = 0x100, Flag = 0x2000}
__gameflags, __classflags = {}, {Soldier = 8}
function ApplyMapEngineSettings() end
DefineClass("CObject", {})
function CObject.delete() end
DefineClass("Soldier", {"CObject"})
DefineClass("Archer", {"Soldier"})
DefineClass("House", {"CObject"})
DefineClass("Flag", {"CObject"})
for _, class in pairs(g_Classes) do
	function class.new(cls, t, obj) local o = {[true] = obj} __cobjectToCObject[obj] = o return o end
end
ReloadStaticClasses()
EngineChangeMap("data/maps/movement")
ResumePassEdits()

local function place(class, x, y, name)
	local obj = __PlaceObject(class, x, y)
	local o = {[true] = obj, name = name}
	__cobjectToCObject[obj] = o
	return o
end
local function names(list)
	local t = {}
	for i, o in ipairs(list) do t[i] = o.name end
	table.sort(t)
	return table.concat(t, " ")
end

-- Reachability: the wall (y 3600..4199) splits the map but for its corridor (x 4200..4799).
local cells, farthest = 0, 0
pf.ForEachReachable(point(3000, 3000), 0, 600, function(c, o, level)
	cells = cells + 1
	if level > farthest then farthest = level end
	check(o == point(3037, 3037), "the origin is the start's cell")
end)
check(cells == 16 * 16 - 1, "the whole open box but the start, got " .. cells)
check(farthest == 16, "the farthest corner, got " .. farthest)
local below = 0
pf.ForEachReachable(point(3000, 3500), 0, 300, function(c) below = below + 1 check(c:y() < 3600, "not into the wall") end)
check(below > 0, "cells up to the wall")
local search = pf.ForEachReachableDelayed(point(3000, 3000), 0, 600)
local resumed, pauses = 0, 0
while not search:Resume(function() resumed = resumed + 1 return nil, resumed % 50 == 0 end) do pauses = pauses + 1 end
check(resumed == cells and pauses == 5, "the same cells over several calls")
local grid, first = pf.ReachableGrid(point(3000, 3000), 75)
check(grid:size() == 2 and first == point(2925, 2925), "a 2 x 2 grid one cell left of and below")
local kept = pf.FilterReachable(point(3000, 3000), 0, {point(3000, 3000), point(3000, 3900), point(3000, 3000)}, 0)
check(#kept == 2 and kept[1] == point(3000, 3000) and kept[2] == point(3000, 3000), "the wall point is dropped")

-- A formation of two placed units in front of the wall.
local u1, u2 = place("Soldier", 2800, 3000, "u1"), place("Soldier", 3200, 3000, "u2")
local spots, rel = pf.PlaceSample({u1, u2}, 0, {point(-200, 0), point(200, 0)}, point(400, 0), point(3000, 3000), 0)
check(#spots == 2 and spots[1] == point(2800, 3000) and spots[2] == point(3200, 3000), "on their slots")
check(rel[1] == 1000 and rel[2] == 1000, "relative distances")
-- Slots inside the wall snap back out of it.
spots = pf.PlaceSample3({u1, u2}, 0, {point(-200, 700), point(200, 700)}, point(900, 0), point(3000, 3300), 0)
check(spots[1]:y() < 3600 and spots[2]:y() < 3600, "snapped out of the wall")

-- Object queries.
place("Archer", 3000, 3100, "archer")
place("House", 5000, 5000, "house")
place("Flag", 3000, 5000, "flag")
check(names(GetObjects{}) == "archer flag house u1 u2", "every object")
check(names(GetObjects{class = "Soldier"}) == "archer u1 u2", "soldiers and their kind")
check(names(GetObjects{classes = "House, Flag"}) == "flag house", "two classes")
check(#take_reported_errors() == 0, "nothing reported so far")
check(names(GetObjects{classes = "House,Flag"}) == "archer flag house u1 u2", "one unknown name: every class")
local reports = take_reported_errors()
check(#reports == 1 and reports[1] == "invalid class names given to query : House,Flag", "the unknown name")
check(CountObjects{enum_flags_any = 0x2100} == 2, "by enum flags")
check(CountObjects{area = point(3000, 3000), arearadius = 250} == 3, "in a circle")
local a = GetObjects{random_seed = 7, random_percent = 50}
check(names(a) == names(GetObjects{random_seed = 7, random_percent = 50}), "the same seed keeps the same")
local near, dist = FindNearest({class = "Soldier"}, point(3000, 3150))
check(near.name == "archer" and dist == 50, "the nearest")
local min = FindMinObject{class = "Soldier", eval = function(o) return o.name == "u2" and 1 or 2 end}
check(min.name == "u2", "the smallest value")
-- The flag lies nearer but behind the wall; the house is reached sooner through the corridor.
check(FindShortestPath{area = point(3000, 3000), arearadius = 3000}.name == "archer", "the shortest path")
check(FindShortestPath{classes = "House, Flag", area = point(3000, 3000), arearadius = 3000}.name == "house",
	"around the wall")
GetObjects{class = "Flag", action = "SetCollectionIndex", action_data = 65537}
check(names(GetObjects{collection = 1}) == "flag", "the collection index's low 16 bits")
local list, quad = GetObjectsFromDragRect("Soldier", point(2700, 2900), point(3300, 3200))
check(#quad == 4, "four points")
check(CountObjects{class = "House", action = "delete"} == 1 and #GetObjects{class = "House"} == 0, "deleted")
check(#take_reported_errors() == 0, "nothing reported")
