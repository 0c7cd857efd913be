-- The world as scripthost --map sets it up, through the game's own hooks: the realm, placing objects, map changes, saving and loading.
local check = require("lib.check").check

-- The realm of the sample map is current, its first whole-map rebuild already done.
check(GetMapPath() == "sample", "the realm of data/maps/sample")
local hash = terrain.HashPassability()
terrain.RebuildPassability()
check(terrain.HashPassability() == hash, "the initial deferral ended with the whole-map rebuild")

-- Classes of the game's shape.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineClass("CObject", {})
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()

-- __PlaceObject: an engine object for a class, false (and a report) for an unknown one; a class
-- that is no text raises.
local obj = __PlaceObject("Crate", 1000, 2000)
check(type(obj) == "userdata", "an object of a known class")
check(__PlaceObject("Crate") ~= nil, "an object without a position")
check(__PlaceObject("NoSuchClass", 1, 2) == false, "false for an unknown class")
local reports = take_reported_errors()
check(#reports == 1 and reports[1]:find("ORB::l_PlaceObject: pClass != NULL", 1, true), "the unknown class is reported")
check(not pcall(__PlaceObject, {}), "a class that is no text raises")
take_reported_errors()

-- The map change: away (no realm) and back.
function ApplyMapEngineSettings(map) applied = map end
EngineChangeMap("")
check(GetMapPath() == "", "no realm after changing to no map")
EngineChangeMap("data/maps/sample")
check(GetMapPath() == "sample" and applied == "data/maps/sample", "the sample map again")
applied = nil
EngineChangeMap("data/maps/no_such_map")
check(GetMapPath() == "sample" and applied == nil, "a mistyped map is refused before the current one is left")
EngineChangeMap("data/maps/sample")

-- Saving and loading. The scripts' data holds a value of their own.
held = {value = 42}
function GetLuaSaveGameData() return {}, held end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(data) held = data end
function Msg() end

-- Two builds may run this script at once: the names are this run's own.
local _, code, pid = async.AsyncExec(nil, "echo $$", nil, nil, true)
assert(code == 0 and pid and pid:match("%d+"), "AsyncExec cannot run a shell")
local base = "tests/scripts/world-" .. pid:match("%d+")
local good, truncated = base .. ".sav", base .. "-cut.sav"

local err = EngineSaveGame("tests/scripts/no-such-folder/x.sav")
check(type(err) == "string" and err ~= "", "saving into a missing folder gives the file system's text")
check(EngineSaveGame(good) == false, "a save")
local raw_err, raw = async.AsyncFileToString(nil, good, nil, nil, nil, true)
check(raw_err == nil and #raw > 16, "the save's bytes")
check(select("#", async.AsyncStringToFile(nil, truncated, raw:sub(1, #raw / 2))) == 0, "a truncated copy")

local cases = {
	{"a missing save", base .. "-missing.sav", false},
	{"a truncated save", truncated, false},
	{"the good save", good, true},
}
for _, c in ipairs(cases) do
	held = nil
	local result = EngineLoadGame(c[2])
	if c[3] then
		check(result == false, c[1] .. " loads")
		check(LastSaveError() == false, c[1] .. ": no last error")
		check(GetMapPath() == "sample", c[1] .. " brings the realm back")
		check(held and held.value == 42, c[1] .. " brings the scripts' data back")
	else
		check(type(result) == "string" and result ~= "", c[1] .. " gives a text, got " .. tostring(result))
		check(LastSaveError() == result, c[1] .. ": the last error")
		check(GetMapPath() == "", c[1] .. " leaves no realm")
	end
end
check(EngineSaveGame() == nil and EngineLoadGame(1, 2) == nil, "another argument count gives nil")
reports = take_reported_errors()
check(#reports == 2 and reports[1] == "ORB::l_SaveGame: " and reports[2] == "ORB::l_LoadGame: ", "the counts are reported")

os.remove(good)
os.remove(truncated)
