-- The map-generation globals as scripts see them under the full registration and without a realm: prefabs, volcanoes and erosion, with their reports.
local check = require("lib.check").check

local function Ramp(n)
    local g = grid(n)
    for y = 0, n - 1 do
        for x = 0, n - 1 do g:set(x, y, (x * 7 + y * 3) % 11, 100) end
    end
    return g
end
local function C(g, scale)
    local s = ""
    local n = g:size()
    for k = 0, n * n - 1 do
        s = s .. (k > 0 and "," or "") .. g:get(k % n, (k - k % n) / n, scale or 1)
    end
    return s
end

for _, name in ipairs({"PrefabCreate", "PrefabApply", "MakeVolcano", "PrepareVolcano", "ThermalErosion", "HydraulicErosion"}) do
    check(type(_G[name]) == "function", name)
end

-- {what, expression, result, report ("" for none)}
local cases = {
    {"prefab type", function()
        local p = PrefabCreate("AQID", point(2, 2))
        return type(p) .. " " .. tostring(getmetatable(p).__index == getmetatable(p)) .. " " .. type(p.ApplyTerrain)
    end, "userdata true function", ""},
    {"ApplyTerrain without a realm", function()
        return tostring(PrefabCreate("AQID", point(2, 2)):ApplyTerrain(point(0, 0), 0))
    end, "false", "ORB::l_ApplyPrefabTerrain: pTerrain"},
    {"PrefabApply without a session", function() return tostring(PrefabApply({}, point(0, 0), 0)) end, "0",
     "ORB::l_PrefabApply: g_pGameSession"},
    {"thermal moves material", function()
        local g = Ramp(8)
        local before = C(g, 10000)
        return tostring(ThermalErosion(g, 2)) .. " " .. tostring(C(g, 10000) ~= before)
    end, "true true", ""},
    {"hydraulic keeps a flat grid", function()
        local g = grid(6)
        return tostring(HydraulicErosion(g, 3)) .. " " .. C(g, 100)
    end, "true " .. string.rep("0,", 35) .. "0", ""},
    {"volcano", function()
        local g = grid(4)
        for k = 0, 15 do g:set(k % 4, (k - k % 4) / 4, 1, 1) end
        PrepareVolcano(g, point(2, 2))
        return C(g, 16)
    end, "0,0,0,0,0,8,12,8,0,12,16,12,0,8,12,8", ""},
    {"MakeVolcano needs its level", function() return tostring(MakeVolcano(grid(4))) end, "nil", "ORB::l_MakeVolcano: "},
}
for _, c in ipairs(cases) do
    local got = c[2]()
    check(got == c[3], c[1] .. ": " .. got)
    local reports = take_reported_errors()
    check(table.concat(reports, "|") == c[4], c[1] .. " reports " .. table.concat(reports, "|"))
end
print("mapgen ok")
