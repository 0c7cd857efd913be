-- The road terrain functions over the sample map, whose realm has its road system: registration, refusals and their reports, and the position test.
local check = require("lib.check").check

for _, name in ipairs{"RS_TerrainFlatten", "RS_RoadSmoothTerrain", "RS_CrossroadSmoothTerrain", "RS_RoadTestPos"} do
	check(type(_G[name]) == "function", name .. " is registered")
end

-- Each refusal: the result, then exactly one report that starts with the function's label.
local function refused(label, expected, ...)
	local n, result = select("#", ...), ...
	check(n == 1 and result == expected, label .. " answers " .. tostring(expected))
	local reports = take_reported_errors()
	check(#reports == 1 and reports[1]:find(label .. ": ", 1, true) == 1, label .. " reports once")
end
refused("ORB::l_TerrainFlatten", false, RS_TerrainFlatten())
refused("ORB::l_TerrainFlatten", false, RS_TerrainFlatten(false, "SetBlocked"))
refused("ORB::l_RoadSmoothTerrain", nil, RS_RoadSmoothTerrain())
refused("ORB::l_CrossroadSmoothTerrain", nil, RS_CrossroadSmoothTerrain(false))
refused("ORB::l_RoadTestPos", nil, RS_RoadTestPos(point(19200, 19200)))

-- The realm's road system is there, so positions are tested: the map's flat middle passes (no
-- value at all), a point at its edge is outside.
check(select("#", RS_RoadTestPos(point(19200, 19200), 1800)) == 0, "the middle passes")
check(RS_RoadTestPos(point(100, 100), 0) == "OutsideMap", "the edge is outside the map")
check(#take_reported_errors() == 0, "nothing reported for a position test")
