-- The shader layer's configuration variables reach the executables with their defaults.
local check = require("lib.check").check

local defaults = {
    DisableDrawCalls = 0, RenderDeferred = 1, EnableIndoorMasks = 1,
    GrassWind = 1, TreeWind = 0, WaterWind = 3, GrassWindPeriod = 3000, TreeWindPeriod = 5000,
    WaterWindPeriod = 3000, GrassWindCoefX = 150, GrassWindCoefY = 100, TreeWindCoefX = 40,
    TreeWindCoefY = 40, WaterWindCoefX = 2, WaterWindCoefY = 2, WindGameTime = 0,
    ExplorationFogHeight = 2000, ExplorationTextureSize = 230, HorizonWaterRange = 500000,
}
for name, value in pairs(defaults) do
    check(GetVar("gx.", name) == value, "gx." .. name .. " defaults to " .. value)
end
check(SetVar("gx.", "ExplorationFogHeight", 3000) == true, "SetVar accepts an int")
check(GetVar("gx.", "ExplorationFogHeight") == 3000, "ExplorationFogHeight now 3000")
print("shadervars ok")
