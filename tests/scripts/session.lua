-- The session clock functions and the map reports as the script host registers them (no session, no realm).
local check = require("lib.check").check

check(type(engineSetTime) == "function", "engineSetTime is registered")
check(type(engineSetTimeFlow) == "function", "engineSetTimeFlow is registered")
-- Without a session both do nothing and never raise, whatever they are given.
check(select("#", engineSetTime(1000, 2000, 3000)) == 0, "engineSetTime returns nothing")
check(pcall(engineSetTimeFlow, {}, "x", nil), "engineSetTimeFlow takes anything")
check(MapObjectStats() == nil, "no map, no usage report")
check(GameObjectStats():find("GameObject: 0", 1, true), "no realm, no objects")
MapCollectGC()
