-- Configuration variables and table extras as the script host registers them.
local check = require("lib.check").check

check(GetVar("config.", "LuaDebugInfo") == false, "LuaDebugInfo defaults to false")
check(SetVar("config.", "LuaDebugInfo", true) == true, "SetVar accepts a bool")
check(GetVar("config.", "LuaDebugInfo") == true, "LuaDebugInfo now true")
SetVar("config.", "LuaDebugInfo", false)

-- Functions loaded from precompiled chunks keep their line numbers only with LuaDebugInfo set.
local code = string.dump(function() local t = nil return t.x end)
local _, err = pcall(loadstring(code))
check(err:find(":0: ", 1, true), "stripped chunk reports line 0: " .. err)
SetVar("config.", "LuaDebugInfo", true)
_, err = pcall(loadstring(code))
check(err:find(":10: ", 1, true), "kept chunk reports its line: " .. err)
SetVar("config.", "LuaDebugInfo", false)

local t = {{n = 3}, {n = 1}, {n = 2}}
table.sortby_field(t, "n")
check(t[1].n == 1 and t[2].n == 2 and t[3].n == 3, "ascending")
table.sortby_field_descending(t, "n")
check(t[1].n == 3 and t[2].n == 2 and t[3].n == 1, "descending")
print("configvars ok")
