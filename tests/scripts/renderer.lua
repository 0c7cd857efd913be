-- The renderer's script registrations as the game opens them, through the script host (which draws nothing, so no texture manager exists): the "DTM" table, the reload functions, the spline functions and the interface colour before the layer starts.
local tally = require("lib.check").tally()
local check = tally.check

local names = { "Flush", "Reset", "SetDebugTextures", "Uncache", "SetPriorityBoost", "GetPriorityBoost", "TexName",
	"GetSlotLevels", "Enable", "CancelAllReads", "RequestMemoryYield", "MemoryYielded", "RequestMemoryReclaim",
	"TestMemoryAlloc", "UseAsLuaAllocator", "GetTextureDebugInfo", "GetSlotUsage", "DebugDumpTexture" }
local count = 0
for _ in pairs(DTM) do
	count = count + 1
end
check(count == 18, "the DTM table holds 18 functions", count)
for _, name in ipairs(names) do
	check(type(DTM[name]) == "function", "DTM." .. name)
end

check(DTM.GetSlotLevels() == 4, "four slot sizes by default", DTM.GetSlotLevels())
DTM.SetPriorityBoost(150)
check(DTM.GetPriorityBoost() == 150, "the boost in percent", DTM.GetPriorityBoost())
DTM.SetPriorityBoost(100)
check(DTM.MemoryYielded() == false, "nothing is lent")
check(select("#", DTM.GetTextureDebugInfo(0)) == 0, "no debug information without a manager")
SetVar("DTM.", "MaxActiveLoads", 3)
check(GetVar("DTM.", "MaxActiveLoads") == 3, "the variables are the manager's", GetVar("DTM.", "MaxActiveLoads"))
SetVar("DTM.", "MaxActiveLoads", 2)
check(GetVar("DTM.", "MinSlotSize") == 256, "a slot size variable", GetVar("DTM.", "MinSlotSize"))
check(GetVar("gx.", "UseDtm") == 1, "the dynamic mode is on by default", GetVar("gx.", "UseDtm"))

for _, name in ipairs({ "UnloadTexture", "ReloadTexture", "ReloadEntityResource", "ReloadEntity", "BS3_GetSplineLength2D" }) do
	check(type(_G[name]) == "function", name)
end
UnloadTexture("Textures/none.dds")
ReloadEntity("AppData/short.reload", "")

-- No render engine starts the interface layer here: its colour is still the one of program start.
check(UIL.GetColor() == 0, "the interface colour before the layer starts", UIL.GetColor())

tally.done(" check(s) failed")
