-- The renderer's script registrations as the game opens them, through the script host (which draws nothing, so no texture manager exists): the "DTM" table, the reload functions and the spline functions.
local failed = 0
local function check(label, ok, detail)
	if not ok then
		print("FAILED: " .. label .. (detail and (": " .. tostring(detail)) or ""))
		failed = failed + 1
	end
end

local names = { "Flush", "Reset", "SetDebugTextures", "Uncache", "SetPriorityBoost", "GetPriorityBoost", "TexName",
	"GetSlotLevels", "Enable", "CancelAllReads", "RequestMemoryYield", "MemoryYielded", "RequestMemoryReclaim",
	"TestMemoryAlloc", "UseAsLuaAllocator", "GetTextureDebugInfo", "GetSlotUsage", "DebugDumpTexture" }
local count = 0
for _ in pairs(DTM) do
	count = count + 1
end
check("the DTM table holds 18 functions", count == 18, count)
for _, name in ipairs(names) do
	check("DTM." .. name, type(DTM[name]) == "function")
end

check("four slot sizes by default", DTM.GetSlotLevels() == 4, DTM.GetSlotLevels())
DTM.SetPriorityBoost(150)
check("the boost in percent", DTM.GetPriorityBoost() == 150, DTM.GetPriorityBoost())
DTM.SetPriorityBoost(100)
check("nothing is lent", DTM.MemoryYielded() == false)
check("no debug information without a manager", select("#", DTM.GetTextureDebugInfo(0)) == 0)
SetVar("DTM.", "MaxActiveLoads", 3)
check("the variables are the manager's", GetVar("DTM.", "MaxActiveLoads") == 3, GetVar("DTM.", "MaxActiveLoads"))
SetVar("DTM.", "MaxActiveLoads", 2)
check("a slot size variable", GetVar("DTM.", "MinSlotSize") == 256, GetVar("DTM.", "MinSlotSize"))
check("the dynamic mode is on by default", GetVar("gx.", "UseDtm") == 1, GetVar("gx.", "UseDtm"))

for _, name in ipairs({ "UnloadTexture", "ReloadTexture", "ReloadEntityResource", "ReloadEntity", "BS3_GetSplineLength2D" }) do
	check(name, type(_G[name]) == "function")
end
UnloadTexture("Textures/none.dds")
ReloadEntity("AppData/short.reload", "")

assert(failed == 0, failed .. " check(s) failed")
