-- The road terrain functions over the sample map, whose realm has no road system here: registration, refusals and their reports.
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

-- Without a road system every position passes: no value at all.
check(select("#", RS_RoadTestPos(point(19200, 19200), 1800)) == 0, "no value without a road system")
check(select("#", RS_RoadTestPos(point(100, 100), 0)) == 0, "not even at the edge")
check(#take_reported_errors() == 0, "nothing reported for a passing test")
