-- The sample game's start-up file: answers the engine's messages and, once the game thread runs, walks through a small game: assets, map, objects drawn, a move, clock, a screenshot, a walk, save, load, quit.

-- The engine sends "Autorun", then "OnRender" once per presented frame, "ApplicationQuit" and,
-- last of all, "Autodone". It calls AdvanceThreads once per tick on the game thread; the
-- object pool exists only from then on, so the game starts there. Each step prints one line.
local sample_map = "maps/sample"
local save_file = "AppData/sample.sav"
local screenshot_file = "AppData/sample.tga"
-- Once the objects are placed the game runs until the scene has settled: this many frames drawn
-- and this much game time (which follows real time) gone, the longest lifetime of the particle
-- systems (which run on real time): by then each shows as many particles as it ever will.
local settle_frames, settle_time = 5, 3000

function DrawSplashScreen()
    print("DrawSplashScreen")
end

-- A class library of the game's shape: each class a global table with its parents and
-- ancestors, all of them in g_Classes; the engine reads them at ReloadStaticClasses, with the
-- component flags of __classflags (a class that walks needs cfComponentPath). Methods not set
-- on a class come from its first parent, and those of CObject from the engine's g_CObjectFuncs.
g_Classes = {}
__enumflags, __gameflags, __classflags = {}, {}, {}
__cobjectToCObject = {}

function DefineClass(name, parents, members, class_flags)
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
    setmetatable(class, parents[1] and _G[parents[1]] or {__index = g_CObjectFuncs})
    __classflags[name] = class_flags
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

-- The table of an engine object: made by the engine (with the object) or by Place. The engine
-- finds an object's table in __cobjectToCObject.
function CObject:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end

function CObject:delete()
    __cobjectToCObject[self[true]] = nil
end

-- Objects cross the network as their handles: the scripts number the objects they place and keep
-- the map back from handle to object table.
HandleToObject = {}
local last_handle = 0

function Place(class, x, y)
    local o = _G[class]:new(nil, __PlaceObject(class, x, y))
    last_handle = last_handle + 1
    o.handle = last_handle
    HandleToObject[last_handle] = o
    return o
end

-- Whether two values hold the same: tables key by key, objects by identity.
local function SameValues(a, b)
    if rawequal(a, b) then return true end
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    for k, v in pairs(a) do
        if not SameValues(v, rawget(b, k)) then return false end
    end
    for k in pairs(b) do
        if rawget(a, k) == nil then return false end
    end
    return true
end

-- One class for each sample entity of BinAssets/entities.dat, and one that walks.
DefineClass("SampleHouse", {"CObject"})
DefineClass("SampleTree", {"CObject"})
DefineClass("SampleWalker", {"CObject"}, nil, const.cfComponentPath)
-- The renderer draws the objects that are visible.
__enumflags.SampleHouse = const.efVisible
__enumflags.SampleTree = const.efVisible
__enumflags.SampleWalker = const.efVisible
-- The house and the trees cast shadows in the sun.
__enumflags.SampleHouse = __enumflags.SampleHouse + const.efShadow + const.efSunShadow
__enumflags.SampleTree = __enumflags.SampleTree + const.efShadow + const.efSunShadow
-- Far away the trees are drawn as billboards (the atlas's tree sprite, see billboards.ini).
__classflags.SampleTree = (__classflags.SampleTree or 0) + const.cfHasBillboard
-- The house and the trees show on the interface's minimap as squares: the house amber in front of
-- the trees' cyan where they meet.
__enumflags.SampleHouse = __enumflags.SampleHouse + const.efVisibleOnMinimap
__enumflags.SampleTree = __enumflags.SampleTree + const.efVisibleOnMinimap
SampleHouse.minimap_size, SampleHouse.minimap_color, SampleHouse.minimap_priority = 2400, -12288, 2  -- 0xFFFFD000
SampleTree.minimap_size, SampleTree.minimap_color, SampleTree.minimap_priority = 1600, -16711681, 1  -- 0xFF00FFFF
-- An object that draws a particle system of particles.lua (set by SetParticlesName).
DefineClass("SampleParticles", {"CObject"}, nil, const.cfComponentCustomData + const.cfParticles)
__enumflags.SampleParticles = const.efVisible
-- A lamp: a light whose colour, radii and kind are its custom data (set by SetLamp).
DefineClass("SampleLamp", {"CObject"}, nil, const.cfComponentCustomData + const.cfLight)
__enumflags.SampleLamp = const.efVisible
-- A point light of the colour (0xAARRGGBB, the alpha its intensity in percent), full up to the
-- near radius and fading out to the range (map units), with no clip plane.
function SampleLamp:SetLamp(color, near, range)
    self:SetCustomData(0, color)
    self:SetCustomData(2, 255)
    self:SetCustomData(3, near)
    self:SetCustomData(4, range)
    self:SetCustomData(9, 0)
end

-- The saved game holds the session and world, then this data. The classes are saved as
-- permanents, by name, so the tables read back have the classes (and methods) of this run;
-- engine objects are saved as their index in the saved game and read back as the new objects.
local held = {}

-- What the save cannot write is listed here (each entry the message in "error" and the values
-- being written), and a native function is written as this one.
__error_table__ = {}
function __empty_function__() end

function GetLuaSaveGameData()
    local permanents = setmetatable({}, {__index = __indexSavePermanents})
    for name, class in pairs(g_Classes) do permanents[class] = "class:" .. name end
    return permanents, held
end

function GetLuaLoadGamePermanents()
    local permanents = setmetatable({}, {__index = __indexLoadPermanents})
    for name, class in pairs(g_Classes) do permanents["class:" .. name] = class end
    return permanents
end

-- Records every object table that value holds, so the engine finds them again.
local function RememberObjects(value, seen)
    if type(value) ~= "table" or seen[value] then return end
    seen[value] = true
    local obj = rawget(value, true)
    if type(obj) == "userdata" then __cobjectToCObject[obj] = value end
    for _, v in pairs(value) do RememberObjects(v, seen) end
end

function LuaLoadGameData(data)
    held = data
    RememberObjects(held, {})
end

-- The map change asks for the map's engine settings; the sample has none.
function ApplyMapEngineSettings(map) end

-- The realm reads its path-finding classes from here: one class, over the terrain.
pathfind = { pfGeometric = {}, stat0 = { depth = 20000, road0 = 1, terrain = 1, max_radius = 100 } }

-- The strategy camera's defaults, applied when a view activates it: the sample keeps the engine's.
const.DefaultCameraRTS = const.DefaultCameraRTS or {}

-- The map editor's brush type ids: the game numbers them.
for i, name in ipairs({"TerrainType", "RoadType", "TerrainSetHeight", "TerrainChangeHeight", "TerrainSmoothHeight",
        "AddWater", "RemoveWater", "Objects", "DeleteObjects", "PlaceObjects", "PlaceSingleObject", "GizmoMove",
        "GizmoScale", "GizmoRotate", "SelectPrefab", "EnrichTerrain", "VertexPushHeight", "TerrainMakePath",
        "TerrainRamp", "Passability", "Null", "Combine"}) do
    SetVar("const.", "ebt" .. name, i)
end
-- The editor's screens would show its status line; the sample has none.
function editor.UpdateInterface() end

-- The game, one step per call; each step that ends the game quits.
local step, ticks, frames, game_time, last_tick, clock_start = 1, 0, 0, 0, nil, nil
local walk_to, next_walk_step, walk_steps = point(21000, 24000), 0, 0
local screenshot_asked = false

local function finish(line)
    print(line)
    step = nil
    quit()
end

local function xy(p)
    return ("(%d, %d)"):format(p:x(), p:y())
end

local steps = {
    function()
        -- A short tone of our own. The sound library runs from the game thread's first tick on,
        -- not yet while this file runs at start-up: its types load here.
        LoadSoundType({name = "UI", channels = 4, volume = 100, enable = true})
        print("sound: tone " .. (PlaySound("Sounds/tone", "UI") and "playing" or "refused"))
        -- The renderer's binary assets (meshes, materials, the entities' render data) load on the
        -- main thread meanwhile. The loading screen is the interface's: in "st ui" the main thread
        -- records it itself while this thread waits for the load.
        SetRenderMode("st ui")
        LoadBinAssets("")
        UIL.Invalidate()
    end,
    function()
        if AreBinAssetsLoading() then return true end
        print("binary assets loaded")
    end,
    function()
        -- The classes are known before the map loads: the renderer gives billboard classes their
        -- sprites when the map's scene is made.
        ReloadStaticClasses()
        EngineChangeMap(sample_map)
        local map = GetMapPath()
        if map == "" then return finish("map not loaded: " .. sample_map) end
        print("map: " .. map)
        -- Every view flies, then takes the strategy camera, which looks at the map's centre from
        -- the south.
        cameraFly.Activate(0)
        print("camera: " .. (cameraFly.IsActive() and "flying" or "not flying"))
        local w, h = terrain.GetMapSize()
        print(("map size: %d %d"):format(w or 0, h or 0))
        cameraRTS.Activate(0)
        print("camera: " .. (cameraRTS.IsActive() and "strategy" or "not strategy"))
        if w and h then
            cameraRTS.SetCamera(point(w / 2, h / 2 - 4000, 3000), point(w / 2, h / 2, 0))
        end
        -- The world is drawn from here on (the switch happens with the next frame).
        SetRenderMode("scene")
        -- The sample's sky, read in the background and shown once read.
        SkyboxPrefetchStart("Textures/Sky/sample/day")
    end,
    function()
        if GetRenderMode() ~= "scene" then return true end
        print("render mode: scene")
    end,
    function()
        -- The wait cursor stands in for the application's while it is on: the window shows it
        -- from the next frames, and the application's cursor again once it is off.
        cursor_wait = cursor_wait or {on = GetRenderFrame()}
        if cursor_wait.on then
            SetWaitMouseCursor(true)
            if GetRenderFrame() < cursor_wait.on + 3 then return true end
            cursor_wait = {off = GetRenderFrame()}
        end
        SetWaitMouseCursor(false)
        if GetRenderFrame() < cursor_wait.off + 3 then return true end
        print("wait cursor: on and off")
    end,
    function()
        if not SkyboxPrefetchDone() then return true end
        SetSkybox("Textures/Sky/sample/day")
        print("sky: " .. GetSkybox())
    end,
    function()
        -- The map editor: on by its variable, the height brush chosen by its id, its status line
        -- shown, then left and off again (strokes need a mouse).
        SetVar("EditorState.", "Active", 1)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtTerrainChangeHeight"))
        SetVar("EditorState.", "BrushSize", 800)
        SetVar("EditorState.", "BrushHeightChange", 20)
        SetVar("EditorState.", "BrushStrength", 5)
        editor.Reload()
        local status = GetVar("EditorState.", "StatusText2") .. ": " .. GetVar("EditorState.", "StatusText3")
        editor.Leave()
        SetVar("EditorState.", "Active", 0)
        editor.Reload()
        print(("editor: %s; %s"):format(status, IsEditorActive() and "still on" or "left"))
    end,
    function()
        ReloadStaticClasses()
        held = {objects = {}, value = 42}
        for i, class in ipairs({"SampleHouse", "SampleTree", "SampleTree"}) do
            held.objects[i] = Place(class, 15000 + 2000 * i, 21000)
        end
        held.walker = Place("SampleWalker", 19000, 24000)
        held.objects[#held.objects + 1] = held.walker
        print("objects placed: " .. #held.objects)
        local copy = DecompressAndUnserialize(SerializeAndCompress(held))
        print("network form of the saved state: values " .. (SameValues(held, copy) and "match" or "differ"))
        engineSetTime(0, 0, 0)
        engineSetTimeFlow(false, 0, 1000)
        clock_start = game_time
    end,
    function()
        local tree = held.objects[3]
        tree:SetPos(point(23000, 21000))
        -- Sparks before the house's front wall, half way up, placed once the clocks run: their
        -- system starts on the real-time clock of the frame in build.
        sparks = Place("SampleParticles", 17000, 20600)
        sparks:SetPos(point(17000, 20600, terrain.GetHeight(point(17000, 20600)) + 200))
        sparks:SetParticlesName("SampleSparks")
        -- A sprinkler half a metre above open ground before the trees: its spray falls under
        -- gravity and stops at the ground.
        spray = Place("SampleParticles", 20500, 17500)
        spray:SetPos(point(20500, 17500, terrain.GetHeight(point(20500, 17500)) + 50))
        spray:SetParticlesName("SampleSpray")
        -- The sample's smoke rising over the house's roof, and its sparks flying beside the wall.
        local smoke = Place("SampleParticles", 17000, 21000)
        smoke:SetPos(point(17000, 21000, terrain.GetHeight(point(17000, 21000)) + 700))
        smoke:SetParticlesName("smoke")
        local ribbon = Place("SampleParticles", 17400, 20600)
        ribbon:SetPos(point(17400, 20600, terrain.GetHeight(point(17400, 20600)) + 150))
        ribbon:SetParticlesName("sparks")
        -- A bright red lamp 4 m over the grass before the house, lighting the ground within 10 m.
        lamp = Place("SampleLamp", 16000, 19000)
        lamp:SetPos(point(16000, 19000, terrain.GetHeight(point(16000, 19000)) + 400))
        lamp:SetLamp(0xFFFF0000, 400, 1000)
        print("moved: " .. tree.class .. " to " .. xy(tree:GetPos()))
    end,
    function()
        if frames < settle_frames or game_time - clock_start < settle_time then return true end
        print(("ticks over %d frames: %d, game clock %s"):format(frames, ticks,
            game_time > clock_start and "moving" or "standing"))
        pf.SetSpeed(held.walker, 2000)
    end,
    function()
        -- A picture of the scene, written by the next drawn frame.
        if not screenshot_asked then
            screenshot_asked = true
            -- Where the sparks draw: their screen rectangle, 150 map units each way.
            local pos = sparks:GetPos()
            local _, centre = GameToScreen(pos)
            local _, side = GameToScreen(point(pos:x() + 150, pos:y(), pos:z()))
            local r = side:x() - centre:x()
            if r < 0 then r = -r end
            print(("sparks: %d %d %d %d"):format(centre:x() - r, centre:y() - r, centre:x() + r, centre:y() + r))
            -- The spray's columns (150 map units each way) and the ground line 50 nearer the camera
            -- than its foot (where its sprites land), below which none of them may draw.
            local sx, sy = spray:GetPos():x(), spray:GetPos():y()
            local ground = terrain.GetHeight(point(sx, sy))
            local _, left = GameToScreen(point(sx - 150, sy, ground))
            local _, right = GameToScreen(point(sx + 150, sy, ground))
            local _, near = GameToScreen(point(sx, sy - 50, ground))
            local x1, x2 = left:x(), right:x()
            if x1 > x2 then x1, x2 = x2, x1 end
            print(("spray: %d %d %d"):format(x1, x2, near:y()))
            -- Where the terrain shows grass (the plain) and sand (the valley's middle).
            for _, ground in ipairs({{"grass", 16000, 18000}, {"sand", 27000, 27000}}) do
                local _, at = GameToScreen(point(ground[2], ground[3], terrain.GetHeight(point(ground[2], ground[3]))))
                print(("terrain: %s %d %d"):format(ground[1], at:x(), at:y()))
            end
            -- The water over the valley's middle, at its surface.
            local _, wet = GameToScreen(point(27000, 27000, terrain.GetWaterHeight(point(27000, 27000))))
            print(("water: %d %d"):format(wet:x(), wet:y()))
            -- The lamp's foot on the ground, and the ground 4 m and 16 m east of it (within and
            -- well beyond its light).
            local lx, ly = lamp:GetPos():x(), lamp:GetPos():y()
            local line = "lamp:"
            for _, dx in ipairs({0, 400, 1600}) do
                local _, at = GameToScreen(point(lx + dx, ly, terrain.GetHeight(point(lx + dx, ly))))
                line = line .. (" %d %d"):format(at:x(), at:y())
            end
            print(line)
            if not WriteScreenshot(screenshot_file) then return finish("screenshot refused") end
            return true
        end
        if not ScreenshotWritten() then return true end
        print("screenshot: " .. screenshot_file)
    end,
    function()
        -- The object under the window's centre, picked along the camera's ray through it.
        local dim = GetWindowDim()
        local obj = GetTerrainCursorObj(point(dim.width / 2, dim.height / 2))
        print("under the centre: " .. (obj and obj.class or "nothing"))
        -- And under the house's own point on the screen, a metre above its foot.
        local foot = held.objects[1]:GetPos()
        local _, at = GameToScreen(point(foot:x(), foot:y(), terrain.GetHeight(foot) + 100))
        obj = GetTerrainCursorObj(at)
        print("under the house's point: " .. (obj and obj.class or "nothing"))
    end,
    function()
        -- One step of the path each time the last one's wait is over.
        if game_time < next_walk_step then return true end
        local result = pf.Step(held.walker, walk_to)
        walk_steps = walk_steps + 1
        if result >= 0 and walk_steps < 200 then
            next_walk_step = game_time + result
            return true
        end
        if result ~= const.pfFinished then return finish("walk failed: " .. tostring(result)) end
        print(("walked: %s to %s in %s"):format(held.walker.class, xy(held.walker:GetPos()),
            walk_steps > 1 and "several steps" or "one step"))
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
        local valid = 0
        for _, o in ipairs(held.objects) do
            if IsValid(o) and o:GetPos() then valid = valid + 1 end
        end
        local tree, walker = held.objects[3], held.walker
        finish(("found: %d objects, %d valid, value %s, %s at %s, %s at %s"):format(#held.objects, valid,
            tostring(held.value), tree.class, xy(tree:GetPos()), walker.class, xy(walker:GetPos())))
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
    -- The map's objects go with it; a load brings its own (LuaLoadGameData).
    if message == "DoneMap" then __cobjectToCObject = {} end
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
-- The sample draws its scene deferred (the G-buffer, then the lights over it), and its strategy
-- camera stays where the script puts it (nobody scrolls it by the mouse at the window's edges).
SetVar("gx.", "RenderDeferred", 1)
SetVar("gx.", "CameraRTSDisableMouseScroll", 1)
-- The sun casts shadows through the shadow maps.
SetVar("gx.", "Shadowmap", 1)
-- Its maps: 2048 texels a side (the setting's default, 0, makes none).
SetVar("gx.", "ShadowmapSize", 2048)
SetupDirectories(false)
-- The sample map comes in a pack made at build time; without it the loose folder is tried.
MountPack("SampleMaps", "Packs/Maps.qpk", "in_mem,in_multifs")
print("Palmora 5 sample: autorun.lua ran")

-- The renderer's settings reach the scripts.
print("gx.FovAngle: " .. tostring(GetVar("gx.", "FovAngle")))

-- The particle systems: the engine reads them through the functions of particles.lua.
dofile("CommonLua/Core/particles.lua")
ParticlesReload()
do
    local loaded, eternal, vanishing = 0, {}, {}
    for _, system in ipairs(ParticleSystems) do
        if IsParticleSystem(system.name) then loaded = loaded + 1 end
        if IsParticleSystemEternal(system.name) then eternal[#eternal + 1] = system.name end
        if IsParticleSystemVanishing(system.name) then vanishing[#vanishing + 1] = system.name end
    end
    print(("particle systems loaded: %d (eternal: %s; vanishing: %s)"):format(loaded,
        table.concat(eternal, ", "), table.concat(vanishing, ", ")))
end

-- One SRP exchange between a client and a server in this state, over the group of the game
-- root's "srp-tpasswd.conf": both ends derive the same session key and accept each other's proof.
do
    local verifier, salt = srp.generate_account_data(nil, "sample", "secret")
    local server, client = srp.init_server(), srp.init_client()
    local matched = false
    if verifier and srp.set_account_data(server, "sample", verifier, salt) then
        local N, g = srp.get_params(server)
        srp.set_username(client, "sample")
        srp.set_params(client, N, g, salt)
        srp.set_password(client, "secret")
        local A, B = srp.generate_keys(client), srp.generate_keys(server)
        local client_key, server_key = srp.get_session_key(client, B), srp.get_session_key(server, A)
        matched = #client_key == 40 and client_key == server_key
            and srp.verify_key(server, srp.get_key_verifier(client))
            and srp.verify_key(client, srp.get_key_verifier(server))
    end
    srp.done_client(client)
    srp.done_server(server)
    print(matched and "srp: client and server keys match" or "srp: the keys differ")
end

-- Script sockets over loopback: a listener and a client in this state; the client sends one
-- remote call with a table of the sample's settings and a greeting it encrypts itself, the
-- listener's connection sends both back, and the client prints what came back.
do
    local sockets, echo, failure = {}, nil, nil
    local function socket(t)
        t[true] = t[true] or sockNew()
        sockets[t[true]] = t
        sockSetOption(t, "message", true)
        return t
    end
    local function onerror(e) failure = failure or tostring(e) return e end
    local function pump()
        failure = sockProcess(10, sockets, "OnAccept", "OnConnect", "OnDisconnect", "OnReceive", onerror) or failure
    end
    local key = "sample loopback key of 32 bytes."
    local server, client = socket({}), socket({})
    function server:OnAccept(rec)
        local conn = socket({[true] = rec})
        sockEncryptionKey(conn, key)
        function conn:rpcState(state, greeting)
            local _, text = sockDecrypt(self, greeting)
            local _, back = sockEncrypt(self, text)
            sockSend(self, "rpcEcho", state, back)
        end
        return conn
    end
    function client:OnConnect(err) failure = err or failure end
    function client:rpcEcho(state, greeting)
        local _, text = sockDecrypt(self, greeting)
        echo = ("frames %s, map %s, save %s, greeting %q"):format(tostring(state.frames), tostring(state.map),
            tostring(state.save), tostring(text))
    end
    sockEncryptionKey(client, key)
    local port
    for try = 0, 99 do
        port = 47000 + (try * 37 + (AsyncRand and AsyncRand(37) or 0)) % 2000
        local err = sockListen(server, "127.0.0.1", port, 0)
        if err == nil then break end
        port = nil
        if err ~= "address in use" then failure = err break end
    end
    if port then
        sockConnect(client, 2000, "127.0.0.1", port)
        local sent = false
        for _ = 1, 300 do
            pump()
            if echo or failure then break end
            if not sent and sockIsConnected(client) then
                local _, greeting = sockEncrypt(client, "hello over loopback")
                failure = sockSend(client, "rpcState", {frames = settle_frames, map = sample_map, save = save_file}, greeting)
                sent = true
            end
        end
    end
    for rec in pairs(sockets) do sockDelete(rec) end
    print(echo and ("sockets: echo " .. echo) or ("sockets: no echo (" .. tostring(failure or "timed out") .. ")"))
end

-- The terrain types the sample map's type grid names, read by the engine when the game loads;
-- the renderer tells when it has baked the whole map's terrain.
dofile("CommonLua/Core/terrain.lua")
function terminal.OnBakedTerrainReady() print("terrain: baked") end

-- The post-processing chain: the scene through a mild warm tint onto the screen. The renderer
-- calls PP_Rebuild when one of its post-processing switches changes; the sample's chain does not
-- depend on them.
function PP_Rebuild()
    PostProc_SetRegistersAndStages({}, {
        {shader = "PP_Tint.fx", inputs = {"#scene"}, output = "#screen", name = "warm tint"},
    })
end
PP_Rebuild()

-- With "-editor-sample" on the command line the game runs the map editor's sample instead of the
-- tour above.
if TestAppCmdParam("editor-sample") then dofile("CommonLua/Editor/sample_edit.lua") end

-- The moved tree's trail: its position is logged every tick, and the unit log's trail is drawn
-- as cyan debug vectors (lifted by gx.LogDrawHeight) over the scene. Once the tree has moved the
-- trail's drawn ends are printed where they lie on the screen.
do
    local advance = AdvanceThreads
    local trail_start, trail_shown
    function AdvanceThreads(now)
        advance(now)
        local tree = held and held.objects and held.objects[3]
        if not tree or not IsValid(tree) then return end
        local pos = tree:GetPos()
        LogUnit(tree, pos, 0xFF00FFFF)
        DbgClearVectors()
        LogUnitDraw(tree)
        trail_start = trail_start or pos
        if trail_shown or pos:x() == trail_start:x() then return end
        trail_shown = true
        local lift, offset = GetVar("gx.", "LogDrawHeight"), DbgGetVectorOffset()
        local sx, sy = trail_start:x() + lift, trail_start:y() + lift
        local z = trail_start:IsValidZ() and trail_start:z() + lift
            or Max(terrain.GetHeight(point(sx, sy)), terrain.GetWaterHeight(point(sx, sy)))
        local line = "trail:"
        for _, p in ipairs({trail_start, pos}) do
            local dz = trail_start:IsValidZ() and p:IsValidZ() and p:z() - trail_start:z() or 0
            local _, at = GameToScreen(point(p:x() + lift + offset:x(), p:y() + lift + offset:y(), z + dz + offset:z()))
            line = line .. (" %d %d"):format(at:x(), at:y())
        end
        print(line)
    end
end

-- The sample's interface, drawn through UIL over the scene.
dofile("CommonLua/Core/interface.lua")

-- Before the last step the window goes to a windowed 800 x 600 and back through the display
-- table gx, a screenshot taken a few frames after each change. The change status is 1 while a
-- change waits for the render thread, then 0 (done) or 2 (failed); each status seen is printed
-- once, in order. A window's client area is never smaller than 1024 x 720, so the smaller mode
-- is given that size.
do
    local small_file, back_file = "AppData/mode_small.tga", "AppData/mode_back.tga"
    local mode
    -- The renderer tells the scripts when the device has taken a new mode.
    function terminal.OnDeviceReset() end
    local function note(status)
        if mode.seen[#mode.seen] ~= status then mode.seen[#mode.seen + 1] = status end
    end
    table.insert(steps, #steps, function()
        if not mode then
            local w, h = gx.GetResolution()
            mode = {width = w, height = h, seen = {}, phase = "small"}
            gx.ChangeVideoMode(800, 600, 0, false, false)
            note(gx.VideoModeChangeStatus())
            return true
        end
        local status = gx.VideoModeChangeStatus()
        note(status)
        if mode.phase == "small" or mode.phase == "back" then
            if status == 1 then return true end
            -- A few frames at the new size before the picture.
            mode.done_frame = mode.done_frame or GetRenderFrame()
            if GetRenderFrame() < mode.done_frame + 3 then return true end
            mode.done_frame = nil
            if mode.phase == "small" then mode.small_width, mode.small_height = gx.GetResolution() end
            local file = mode.phase == "small" and small_file or back_file
            if not WriteScreenshot(file) then return finish("screenshot refused: " .. file) end
            mode.phase = mode.phase == "small" and "small shot" or "back shot"
            return true
        end
        if not ScreenshotWritten() then return true end
        if mode.phase == "small shot" then
            gx.ChangeVideoMode(mode.width, mode.height, 0, false, false)
            mode.seen[#mode.seen + 1] = gx.VideoModeChangeStatus()
            mode.phase = "back"
            return true
        end
        local w, h = gx.GetResolution()
        print(("video mode: 800 x 600 asked, %d x %d given; back to %d x %d (now %d x %d), status %s; screenshots %s %s")
            :format(mode.small_width, mode.small_height, mode.width, mode.height, w, h, table.concat(mode.seen, " "),
                small_file, back_file))
    end)
end
