-- Game objects as the game's scripts see them through the registration hub: the object tables and constants, methods with their reports, saved lines and the map dump read back.
local check = require("lib.check").check

check(GetMapPath() == "sample", "the realm of data/maps/sample")
check(const.efTree == -2147483647 - 1 and const.gofGameSpecificFlag0 == const.efTree, "the sign-bit flags")
check(EntitySurfaces.AllPass == 55377 and EntitySurfaces.All == -1, "the surface masks")
check(type(g_CObjectFuncs.GetPos) == "function" and type(g_CollectionFuncs.MatchRotation) == "function", "the tables")

-- Classes of the game's shape, their methods from g_CObjectFuncs.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()
take_reported_errors()

local crate = Crate:new(nil, __PlaceObject("Crate", 5000, 6000))
check(IsValid(crate) and crate:GetPos() == point(5000, 6000), "a placed crate")
check(crate:SetPos(point(5000, 6000, 2000000)) == nil and crate:GetPos() == point(5000, 6000), "a height out of range")
local reports = take_reported_errors()
check(#reports == 1 and reports[1]:find("ORB::l_SetPos: pt->z == TAV::nInvalidZ", 1, true), "the height is reported")
crate:SetAngle(90 * 60)
crate:SetGameFlags(const.gofPermanent)
check(crate:GetAngle() == 5400 and crate:GetGravityFallTime(490, 980) == 1000, "turned, and a fall")

-- A saved line, then the dump holding both.
PlaceAndInit4("Crate", 12000, 34500, 90, 120, 6)
local dump = __DumpObjPropsForSave()
check(dump:find('p("Crate",5000,6000,90,2)\n', 1, true), "the crate's line")
check(dump:find('p("Crate",12000,34500,90,120,6)\n', 1, true), "the saved line")
check(#take_reported_errors() == 0, "nothing reported")
