-- Walking over the movement map (a wall across it with one corridor) through the script host: pf's methods and path queries, and the passability globals.
local check = require("lib.check").check

-- The realm reads pathfind when it loads: the classes come first, then the map again.
pathfind = {pfGeometric = {}, stat0 = {depth = 20000, road0 = 1, terrain = 1, max_radius = 100}}
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
__enumflags, __gameflags, __classflags = {Destlock = 0x800}, {}, {Unit = 8, SyncUnit = 8 + 0x80000, Destlock = 2}
function ApplyMapEngineSettings() end
DefineClass("CObject", {})
for _, name in ipairs{"Unit", "SyncUnit", "Destlock"} do DefineClass(name, {"CObject"}) end
ReloadStaticClasses()
EngineChangeMap("data/maps/movement")
ResumePassEdits()
check(GetMap() == "movement", "the movement map")
check(tostring(GetMapBox()) == "(0, 0)-(9600, 9600)", "the map box")
check(IsPassEditSuspended() == false, "edits applied")

local function unit(class, x, y) return {[true] = __PlaceObject(class, x, y)} end

-- A walk: searched once, stepped in timed steps of at most 600 units, arriving at the point.
local u = unit("Unit", 3000, 3000)
pf.SetSpeed(u, 1000)
local now, result = 1000, nil
engineSetTime(now, now, now)
for _ = 1, 20 do
	result = pf.Step(u, point(5000, 3000))
	if result < 0 then break end
	check(result <= 600, "a step takes at most 600 ms")
	now = now + result
	engineSetTime(now, now, now)
end
check(result == const.pfFinished, "the unit arrives, got " .. tostring(result))
check(pf.GetPathPointCount(u) == 0, "the path is used up")

-- The wall (y 3600..4199) lets paths through its corridor (x 4200..4799); forced passability
-- leaves the map's edge cells alone, so the far way round the wall's west end is open too.
local reached, len, endpt = pf.PathLen(point(4500, 3000), 0, point(4500, 5000))
check(reached == true and len == 2000 and endpt == point(4500, 5000), "straight through the corridor")
local path, reached_north = pf.GetPath(point(3000, 3000), 0, point(3000, 5000))
check(reached_north == true and path[1] == point(3000, 5000) and path[#path] == point(3000, 3000),
	"a path around the wall, final point first")
local through = false
for _, p in ipairs(path) do through = through or (p:x() >= 4200 and p:x() < 4800) end
check(through, "the path bends through the corridor")
check(select("#", pf.GetPath(point(-5, 3000), 0, point(3000, 1000))) == 0, "no path from off the map")
check(not pcall(pf.PathLen, point(3000, 3000), 0, {point(1, 1), 5}), "a non-point destination raises")

-- Refusals report and answer the neutral result.
check(#take_reported_errors() == 0, "nothing reported so far")
check(pf.SetSpeed(u, 0) == false and pf.Step(false, point(1, 1)) == const.pfFailed, "refused")
check(pf.Step(u, point(1, 1), 50, 100) == const.pfFailed, "ranges the wrong way round")
check(GetPassablePointNearby(point(1, 1), 7) == nil, "class 7")
check(ForeachPointInCone(point(0, 0), point(1, 0), 0, 0, 10, 0, print) == false, "step 0")
local reports = take_reported_errors()
check(#reports == 5 and reports[1] == "ORB::l_SetSpeed: speed != 0" and reports[2] == "ORB::l_Step: pPath"
	and reports[3] == "ORB::l_Step: nMaxRange >= nMinRange"
	and reports[4] == "ORB::l_GetPassablePointNearby: nClass >= 0 && nClass < 7"
	and reports[5] == "ORB::l_GetPointInCone: step != 0", "the reports")

-- The nearest passable point to one inside the wall lies outside it.
local p = GetPassablePointNearby(point(3000, 3900))
check(p and (p:y() < 3600 or p:y() >= 4200), "out of the wall")

-- A direct step walks straight into the wall.
local d = unit("Unit", 3000, 3300)
pf.SetSpeed(d, -1)
check(pf.Step(d, point(3000, 4500), "direct") == 1, "a direct step")
check(pf.GetPathPoint(d, 1) == point(3000, 4500) and pf.GetPathPoint(d, 2) == point(3000, 3900), "600 into the wall")

-- Suspended edits.
SuspendPassEdits()
check(IsPassEditSuspended() == true, "suspended")
ResumePassEdits(box(0, 0, 100, 100))
check(IsPassEditSuspended() == false, "resumed")

-- Consistency reports of a synchronised unit's search.
local calls = {}
-- The report hands over the unit's script table, which the class makes.
function SyncUnit.new(class, t, obj) return {[true] = obj} end
function NetUpdateHash(what, ...) calls[#calls + 1] = {what, ...} end
SetVar("config.", "ORBUpdateHash", true)
local s = unit("SyncUnit", 6000, 3000)
pf.SetSpeed(s, 1000)
pf.Step(s, {point(7000, 3000), point(7000, 2000)})
SetVar("config.", "ORBUpdateHash", false)
NetUpdateHash = nil
local found, extra
for _, c in ipairs(calls) do
	if c[1] == "FindPath" then found = c end
	if c[1] == "additional dest" then extra = c end
end
check(found and type(found[2]) == "table" and found[3] == 6000 and found[4] == 3000 and found[5] == 7000 and found[6] == 3000
	and found[7] == 0 and found[8] == 0, "FindPath with the unit, its position, the first destination and the ranges")
check(extra and extra[2] == 7000 and extra[3] == 2000, "the further destination")
