-- The sample game's start-up file: answers the engine's messages, counts the frames it is told of and quits after a few.

-- The engine sends "Autorun", then "OnRender" once per presented frame, "ApplicationQuit" and,
-- last of all, "Autodone".
local frames_to_show = 30
local frames = 0

function DrawSplashScreen()
    print("DrawSplashScreen")
end

function Msg(message, ...)
    if message == "OnRender" then
        frames = frames + 1
        if frames == frames_to_show then
            print("Msg OnRender x " .. frames)
            quit()
        end
        return
    end
    print("Msg " .. tostring(message))
end

-- The window's events reach the scripts; the sample has no use for them.
function terminal.SysEvent() end
function terminal.KbEvent() end
function terminal.MouseEvent() end

-- The sample also runs under a display server without a window manager, where the window
-- never gets the focus.
SetVar("config.", "RunUnfocused", 1)
SetupDirectories(false)
print("Palmora 5 sample: autorun.lua ran")

-- A short tone of our own: plays once the sound library runs, and is quietly refused before.
LoadSoundType({name = "UI", channels = 4, volume = 100, enable = true})
PlaySound("Sounds/tone", "UI")
