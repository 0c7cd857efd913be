-- The sample game's start-up file: answers the engine's messages and, once the game thread runs, walks through a small game: map, objects, clock, save, load, quit.

-- The engine sends "Autorun", then "OnRender" once per presented frame, "ApplicationQuit" and,
-- last of all, "Autodone". It calls AdvanceThreads once per tick on the game thread; the
-- object pool exists only from then on, so the game starts there. Each step prints one line.
local sample_map = "maps/sample"
local save_file = "AppData/sample.sav"
local frames_to_count = 20

function DrawSplashScreen()
    print("DrawSplashScreen")
end

-- A class library of the game's shape: each class a global table with its parents and
-- ancestors, all of them in g_Classes; the engine reads them at ReloadStaticClasses.
g_Classes = {}
__enumflags, __gameflags, __classflags = {}, {}, {}
__cobjectToCObject = {}

function DefineClass(name, parents, members)
    local class = members or {}
    class.class = name
    class.__parents = parents
    class.__ancestors = {}
    for _, parent in ipairs(parents) do
        class.__ancestors[parent] = true
        for ancestor in pairs(_G[parent].__ancestors) do
            class.__ancestors[ancestor] = true
        end
    end
    class.__index = class
    -- Members not set on the class come from its first parent.
    if parents[1] then setmetatable(class, _G[parents[1]]) end
    _G[name] = class
    g_Classes[name] = class
end

function ClassDescendants(root)
    local found = {}
    for name, class in pairs(g_Classes) do
        if class.__ancestors[root] then found[name] = class end
    end
    return found
end

function ClassDescendantsList(root)
    local names = {}
    for name in pairs(ClassDescendants(root)) do names[#names + 1] = name end
    table.sort(names)
    return names
end

DefineClass("CObject", {})

-- The table of an engine object: made by the engine (with the object) or by Place.
function CObject:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end

function CObject:delete() end

function Place(class, x, y)
    return _G[class]:new(nil, __PlaceObject(class, x, y))
end

-- One class for each sample entity of BinAssets/entities.dat.
DefineClass("SampleHouse", {"CObject"})
DefineClass("SampleTree", {"CObject"})

-- The saved game holds the session and world, then this data.
local held = {}

function GetLuaSaveGameData()
    return setmetatable({}, {__index = __indexSavePermanents}), held
end

function GetLuaLoadGamePermanents()
    return setmetatable({}, {__index = __indexLoadPermanents})
end

function LuaLoadGameData(data)
    held = data
end

-- The map change asks for the map's engine settings; the sample has none.
function ApplyMapEngineSettings(map) end

-- The realm reads its path-finding classes from here; the sample's objects do not walk.
pathfind = { pfGeometric = {} }

-- The game, one step per call; each step that ends the game quits.
local step, ticks, frames, game_time, last_tick, clock_start = 1, 0, 0, 0, nil, nil

local function finish(line)
    print(line)
    step = nil
    quit()
end

local steps = {
    function()
        EngineChangeMap(sample_map)
        local map = GetMapPath()
        if map == "" then return finish("map not loaded: " .. sample_map) end
        print("map: " .. map)
    end,
    function()
        ReloadStaticClasses()
        held = {objects = {}, value = 42}
        for i, class in ipairs({"SampleHouse", "SampleTree", "SampleTree"}) do
            held.objects[i] = Place(class, 2000 * i, 3000)
        end
        print("objects placed: " .. #held.objects)
        engineSetTime(0, 0, 0)
        engineSetTimeFlow(false, 0, 1000)
        clock_start = game_time
    end,
    function()
        if frames < frames_to_count then return true end
        print(("ticks over %d frames: %d, game clock %s"):format(frames, ticks,
            game_time > clock_start and "moving" or "standing"))
    end,
    function()
        local err = EngineSaveGame(save_file)
        if err then return finish("save failed: " .. err) end
        print("saved: " .. save_file)
    end,
    function()
        held = nil
        local err = EngineLoadGame(save_file)
        if err then return finish("load failed: " .. err) end
        print("loaded: " .. GetMapPath())
    end,
    function()
        finish(("found: %d objects, value %s"):format(#held.objects, tostring(held.value)))
    end,
}

function AdvanceThreads(now)
    -- The game clock follows the ticks' real time once it runs.
    if clock_start then
        ticks = ticks + 1
        game_time = game_time + (now - last_tick)
        engineSetTime(now, now, game_time)
    end
    last_tick = now
    if not step then return end
    local ok, stay = pcall(steps[step])
    if not ok then return finish("error: " .. tostring(stay)) end
    if not stay then step = step and step + 1 end
end

function Msg(message, ...)
    if message == "OnRender" then
        if clock_start then frames = frames + 1 end
        return
    end
    print("Msg " .. tostring(message))
end

-- The window's events and the controllers' notices reach the scripts; the sample has no use for
-- them.
function terminal.SysEvent() end
function terminal.KbEvent() end
function terminal.MouseEvent() end
function terminal.XInputInited() end

-- The sample also runs under a display server without a window manager, where the window
-- never gets the focus.
SetVar("config.", "RunUnfocused", 1)
SetupDirectories(false)
-- The sample map comes in a pack made at build time; without it the loose folder is tried.
MountPack("SampleMaps", "Packs/Maps.qpk", "in_mem,in_multifs")
print("Palmora 5 sample: autorun.lua ran")

-- A short tone of our own: plays once the sound library runs, and is quietly refused before.
LoadSoundType({name = "UI", channels = 4, volume = 100, enable = true})
PlaySound("Sounds/tone", "UI")
-- The renderer's settings reach the scripts.
print("gx.FovAngle: " .. tostring(GetVar("gx.", "FovAngle")))
