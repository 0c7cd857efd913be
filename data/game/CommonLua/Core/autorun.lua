-- The sample game's start-up file: answers the engine's messages and says that it ran.

-- The engine sends "Autorun", "OnRender", "ApplicationQuit" and, last of all, "Autodone".
function Msg(message, ...)
    print("Msg " .. tostring(message))
end

SetupDirectories(false)
print("Palmora 5 sample: autorun.lua ran")

-- A short tone of our own: plays once the sound library runs, and is quietly refused before.
LoadSoundType({name = "UI", channels = 4, volume = 100, enable = true})
PlaySound("Sounds/tone", "UI")
