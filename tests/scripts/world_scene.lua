-- The scene functions as the game reaches them: scene parameters of the views, the reverb table, cube maps, the sky that stands in for the renderer's and its sprites.
local check = require("lib.check").check

SetSceneParam("SkyFogStart", 500, 0)
check(GetSceneParam("SkyFogStart") == 500, "a scene parameter set at once")
check(GetSceneParam(1, "SkyFogStart") == 500, "the view form reaches the current view")
check(GetSceneParam("NoSuchParameter") == 0, "an unknown parameter reads 0")

local reverb = GetReverbParameters()
check(reverb.DecayTime == 100 and reverb.HFReference == 5000 and reverb.AirAbsorptionHF == -5, "the reverb defaults")
SetReverbParameters({Room = -2500, AirAbsorptionHF = -40}, 0)
reverb = GetReverbParameters()
check(reverb.Room == -2500 and reverb.AirAbsorptionHF == -40, "the reverb round trip")

SetCubemap("Env/Harbour")
check(GetCubemap() == "Env/Harbour" and GetCubemap(1) == "Env/Harbour", "the view's cube map")

SetSkybox("Sky/Clouds", 90, 500)
check(GetSkybox() == "Sky/Clouds", "the sky keeps its name")
SkyboxPrefetchStart("Sky/Night")
check(SkyboxPrefetchDone() and SkyboxPrefetchedName() == "", "no sky loads the prefetch")
SkyboxReset()
check(GetSkybox() == "", "a reset sky")

local first = AddSkySprite("Sky/Moon", box(0, 0, 10, 10), box(5, 5, 20, 20), 0, 1000, -1, -1, 1)
local second = AddSkySprite("Sky/Sun", box(0, 0, 10, 10), box(5, 5, 20, 20), 0, 1000, -1, -1, 0)
check(second == first + 1, "sprite ids increase")
RemoveSkySprite(first)
ClearSkySprites()
SetCameraOffset(256, 256)
