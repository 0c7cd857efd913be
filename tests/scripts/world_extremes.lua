-- One script call each with coordinates at the ends of the number range, over the sample map: each answers (any answer) instead of overflowing, which the sanitizer build stops at.
local function check(cond, what) if not cond then error("failed: " .. what, 2) end end

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()

local MIN, MAX = -2147483647 - 1, 2147483647
local unplaced = Crate:new(nil, __PlaceObject("Crate"))
local far = Crate:new(nil, __PlaceObject("Crate", -1000000, -1000000))
local crate = Crate:new(nil, __PlaceObject("Crate", 5000, 6000))
local square = {point(-1000000, -1000000), point(1000000, -1000000), point(1000000, 1000000), point(-1000000, 1000000)}

local calls = {
	{"SetTypeCircle at INT_MIN", function() return terrain.SetTypeCircle(point(MIN, MIN), MAX, 1) end},
	{"SetTypeCircle by slope at INT_MIN", function() return terrain.SetTypeCircle(point(MIN, MIN), MAX, 1, 2) end},
	{"GetVisualPosPrecise unplaced", function() return unplaced:GetVisualPosPrecise() end},
	{"GetVisualPosPrecise far", function() return far:GetVisualPosPrecise(MAX) end},
	{"GetVisualPos far in time", function() return crate:GetVisualPos(MAX) end},
	{"ConvexHull2D grown", function() return ConvexHull2D(square, 4096) end},
	{"ConvexHull2D grown by INT_MAX", function() return ConvexHull2D(square, MAX) end},
	{"NearestCollisionToPoint INT_MAX", function() return NearestCollisionToPoint(point(5000, 6000), MAX) end},
	{"DistanceToObjBBox INT_MIN", function() return DistanceToObjBBox(crate, point(MIN, MIN)) end},
	{"DistanceToObjBBox INT_MAX", function() return DistanceToObjBBox(crate, point(MAX, MAX), point(MAX, MAX), point(MIN, MIN, MIN)) end},
	{"GetTerrainGamepadCursor INT_MIN", function() return GetTerrainGamepadCursor(MIN, 0) end},
	{"GetTerrainGamepadCursor INT_MIN border", function() return GetTerrainGamepadCursor(-1, MIN) end},
	{"IsCloser2D INT_MIN", function() return crate:IsCloser2D(point(MIN, MIN), MAX) end},
	{"IsCloser2D far", function() return far:IsCloser2D(point(MAX, MAX), MAX) end},
	{"SetPosAndNormalOrientation unplaced", function() return unplaced:SetPosAndNormalOrientation() end},
	{"SetPosAndNormalOrientation INT_MIN", function() return crate:SetPosAndNormalOrientation(point(MIN, MIN)) end},
}
for _, c in ipairs(calls) do
	local ok, err = pcall(c[2])
	check(ok, c[1] .. ": " .. tostring(err))
end
take_reported_errors()
print("calls at the ends of the range ok")
