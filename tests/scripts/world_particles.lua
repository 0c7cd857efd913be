-- Particle systems over the sample map: the sample game's particle script loaded by ParticlesReload, the definition queries, a particle object's system and its clock, and a count that fails.
local check = require("lib.check").check

dofile("data/game/CommonLua/Core/particles.lua")
ParticlesReload()
check(#take_reported_errors() == 0, "the sample's systems load without a report")
for _, name in ipairs({"SampleSmoke", "SampleTorch", "SampleSparks"}) do
	check(IsParticleSystem(name), "loaded", name)
end
check(not IsParticleSystem("Fog") and not IsParticleSystem(""), "unknown names")
local queries = {
	-- name, eternal, vanishing
	{"SampleSmoke", false, true},
	{"SampleTorch", true, false},
	{"SampleSparks", true, false},
	{"Fog", false, false},
}
for _, q in ipairs(queries) do
	check(IsParticleSystemEternal(q[1]) == q[2] and IsParticleSystemVanishing(q[1]) == q[3], "the flags", q[1])
end

-- A particle object takes its system's clock: the torch runs on game time, the smoke on real time.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Fire", {"CObject"})
__classflags.Fire = const.cfComponentCustomData + const.cfParticles
ReloadStaticClasses()
take_reported_errors()
engineSetTime(100, 9000, 4000)
local fire = Fire:new(nil, __PlaceObject("Fire", 5000, 6000))
local cases = {
	-- name, result, start time, real-time flag
	{"SampleTorch", true, 4000, false},
	{"SampleSmoke", true, 9000, true},
	{"Fog", false, 0, true},
}
for _, c in ipairs(cases) do
	check(fire:SetParticlesName(c[1]) == c[2] and fire:GetParticlesName() == c[1], "the name is stored", c[1])
	check(fire:GetCustomData(0) == c[3], "the start time", c[1] .. ": " .. tostring(fire:GetCustomData(0)))
	check(fire:GetGameFlags(const.gofRealTimeAnim) ~= 0 == c[4], "the clock", c[1])
end
fire:SetParticlesName("SampleTorch")
check(IsParticleSystemEternal(fire) and not IsParticleSystemVanishing(fire), "the object's system answers")

-- A count that fails leaves no system, with one report.
local GetCount = ParticleSystemGetCount
ParticleSystemGetCount = function() error("no systems today") end
ParticlesReload()
ParticleSystemGetCount = GetCount
check(not IsParticleSystem("SampleSmoke"), "the registry is empty")
check(#take_reported_errors() == 1, "one report")
check(not IsParticleSystemEternal(fire), "the object's system is gone")
