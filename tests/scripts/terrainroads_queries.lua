-- The road-network queries over the sample map: two roads joined by a crossroad, placed through the engine, connected by the realm's road system, then sections, a path, its length and the closest connection.
local check = require("lib.check").check

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
local road_enum = const.efRoad + const.efVisible
__enumflags = {Road = road_enum, Crossroad = road_enum}
__gameflags = {Road = const.gofPermanent, Crossroad = const.gofPermanent}
__classflags = {Road = const.cfComponentRoad, Crossroad = const.cfComponentRoad + const.cfCrossroad}
DefineClass("CObject", {})
function CObject.delete() end
DefineClass("RoadBase", {"CObject"})
DefineClass("Road", {"RoadBase"})
DefineClass("Crossroad", {"RoadBase"})
DefineClass("RoadSpline", {"CObject"})
for _, class in pairs(g_Classes) do
	function class.new(cls, t, obj) local o = setmetatable({[true] = obj}, cls) __cobjectToCObject[obj] = o return o end
end
ReloadStaticClasses()

local function place(class, x, y)
	local obj = __PlaceObject(class, x, y)
	local o = setmetatable({[true] = obj}, _G[class])
	__cobjectToCObject[obj] = o
	return o
end
-- Road lengths are multiples of 3, so the inner control points fall on whole units.
local function straight(x0, y0, x1, y1)
	local o = place("Road", x0, y0)
	o.spline = {}
	for i = 0, 3 do o.spline[i + 1] = point(x0 + (x1 - x0) * i / 3, y0 + (y1 - y0) * i / 3) end
	o:Road_UpdateShape()
	return o
end

-- West road, the crossroad at the middle, east road, and a road of its own further north.
local west = straight(16200, 19200, 19200, 19200)
local cross = place("Crossroad", 19200, 19200)
local east = straight(19200, 19200, 22200, 19200)
local north = straight(16200, 24000, 19200, 24000)
RS_Update()

check(cross:Road_GetNeighbourIdx(west) ~= nil and cross:Road_GetNeighbourIdx(east) ~= nil, "the crossroad joins both roads")
Road_MarkConnectedPathSections(11, {})
local joined, apart = Road_HasPath({west}, {east}), Road_HasPath({west}, {north})
print("has path", joined, apart)
check(joined and not apart, "west reaches east but not north")

local path = Road_FindPath(21, {west}, {east}, false, {}, true)
check(#path == 3 and path[1] == west and path[2] == cross and path[3] == east, "the path runs through the crossroad")
local length = Road_FindPath(23, {west}, {east}, false, {}, false, true)
print("path length", length)
check(length == 6000, "the path is both roads long (the crossroad adds nothing)", length)

-- A connection from the north looking south snaps to the west road's nearest point ahead.
local stub = place("RoadSpline", 16000, 10000)
stub.length = 3000
stub.spline = west.spline
local d, road, pt, t = GetClosestRoadForConnectionObjList(point(17700, 20000), point(0, -1), {stub}, 5000)
print("closest connection", d, road == stub, pt:x(), pt:y(), t)
check(d == 800 and road == stub and pt:x() == 17724 and pt:y() == 19200 and t == 2082, "the closest connection")
check(#take_reported_errors() == 0, "nothing reported")
