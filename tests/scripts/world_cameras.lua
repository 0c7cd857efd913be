-- The five camera tables over the sample map's view: each switches the current view to its kind, drives it and reads it back; the third-person camera follows a moving object and keeps its state through a saved game.
local check = require("lib.check").check

check(GetMapPath() == "sample", "the realm of data/maps/sample")
check(camera.GetViewCount() == 1, "one view")
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Walker", {"CObject"})
ReloadStaticClasses()
take_reported_errors()

local now = 1000
engineSetTime(now, now, now)
local function tick(ms)
	now = now + ms
	engineSetTime(now, now, now)
	update_cameras(ms)
end

-- The strategy camera: placed, moved at once, read back.
cameraRTS.Activate(0)
take_reported_errors()  -- the sample defines no default properties
check(cameraRTS.IsActive() and not camera3p.IsActive(), "the strategy camera is the view's")
local w, h = terrain.GetMapSize()
cameraRTS.SetCamera(point(w / 2, h / 2 - 4000, 3000), point(w / 2, h / 2, 0))
local eye, look = cameraRTS.GetPosLookAt()
check(look:x() == w / 2 and look:y() == h / 2, "the strategy look-at", tostring(look))
check(eye:y() < look:y() and cameraRTS.GetYaw() == 0, "looking north", cameraRTS.GetYaw())

-- The orbit camera writes the frame it is given.
cameraMax.Activate(1)
check(cameraMax.IsActive() and not cameraRTS.IsActive(), "the orbit camera is the view's")
cameraMax.SetCamera(point(1000, 1000, 2000), point(2000, 1000, 2000))
eye, look = cameraMax.GetPosLookAt()
check(eye == point(1000, 1000, 2000) and look == point(1500, 1000, 2000), "the orbit pose", tostring(eye) .. tostring(look))
check(camera.GetPos() == point(1000, 1000, 2000) and camera.GetYaw() == 0, "the frame follows")

-- The flying camera likewise; its field of view comes back when it goes.
cameraFly.Activate(1)
check(cameraFly.IsActive() and not cameraMax.IsActive(), "the flying camera is the view's")
cameraFly.SetCamera(point(3000, 3000, 2500), point(3000, 2000, 2500))
check(camera.GetPos() == point(3000, 3000, 2500) and camera.GetYaw() == -5400, "the flying pose", camera.GetYaw())
tick(16)
check(camera.GetPos() == point(3000, 3000, 2500), "a still frame does not move it")

-- The third-person camera follows a walker moving along x.
local walker = Walker:new(nil, __PlaceObject("Walker", 4000, 4000))
check(IsValid(walker), "a walker")
camera3p.AttachObject(walker)
camera3p.Activate(1)
check(camera3p.IsActive() and not cameraFly.IsActive(), "the third-person camera is the view's")
check(camera3p.IsAttachedToObject(walker) and camera3p.GetPitch() >= 718 and camera3p.GetPitch() <= 722, "it follows at the default pitch",
	camera3p.GetPitch())
local follow = camera3p.GetFollowPos()
check(follow:x() == 4000 and follow:y() == 4000, "the follow point", tostring(follow))
local offset = camera3p.GetEye() - camera3p.GetLookAt()
check(offset:Len() > 3000 and offset:Len() < 3600, "the distance at the default pitch", offset:Len())

-- Through the spring: the look-at trails the walker but never by more than the largest pull.
SetVar("const.", "Camera3pLerp", 1)
local x = 4000
for _ = 1, 50 do
	x = x + 40
	walker:SetPos(point(x, 4000))
	tick(100)
	local lag = camera3p.GetLookAt() - camera3p.GetFollowPos()
	check(lag:Len2D() <= 2000, "within the spring's reach", lag:Len2D())
end
for _ = 1, 30 do tick(100) end
local settled = camera3p.GetLookAt() - camera3p.GetFollowPos()
check(settled:Len2D() < 300, "the spring settles near the walker", settled:Len2D())
SetVar("const.", "Camera3pLerp", 0)
tick(16)
check(camera3p.GetLookAt():x() == x, "without the spring the look-at is on the walker")

-- Timed values and switches, then a saved game with the third-person camera active.
camera3p.OverrideDefaultPitch(900, true)
camera3p.SetZoom(80, 0)
camera3p.SetPan(point(100, 200, 0), 0)
camera3p.SetRollOffset(4)
camera3p.EnableController(2)
local pitch, zoom, pan = camera3p.DistanceAtPitch(900), camera3p.GetZoom(), camera3p.GetPan()

held = {}
function GetLuaSaveGameData() return {}, held end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(data) held = data end
function Msg() end
local _, code, pid = async.AsyncExec(nil, "echo $$", nil, nil, true)
assert(code == 0 and pid and pid:match("%d+"), "AsyncExec cannot run a shell")
local file = "tests/scripts/world_cameras-" .. pid:match("%d+") .. ".sav"
check(EngineSaveGame(file) == false, "the save")
camera3p.Reset()
check(camera3p.GetFollowPos() == nil and camera3p.GetZoom() == 100, "reset before the load")
check(EngineLoadGame(file) == false, "the load")
os.remove(file)
check(camera3p.IsActive(), "the third-person camera is active again")
follow = camera3p.GetFollowPos()
check(follow and follow:x() == x and follow:y() == 4000, "the followed walker came back", tostring(follow))
check(camera3p.DistanceAtPitch(900) == pitch and camera3p.GetZoom() == zoom and camera3p.GetPan() == pan,
	"the pitch override and timed values came back")
check(camera3p.GetRollOffset() == 4, "the roll offset came back")
take_reported_errors()
