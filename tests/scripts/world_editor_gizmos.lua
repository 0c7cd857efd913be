-- The map editor's gizmo functions driven by a script over the sample map: two placed objects selected, moved by the move gizmo, turned by the rotation gizmo and scaled by the scale gizmo, with and without snapping, each step undone and redone, the map dump after each redo matching the one taken before its undo.
local check = require("lib.check").check
local editing = require("lib.editor")

check(GetMapPath() == "sample", "the realm of data/maps/sample")
editing.set_brush_ids()
local use = editing.use
function editor.UpdateInterface() end
SetVar("EditorState.", "Active", 1)
editor.Reload()

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
__classflags.Tile = 0x40000  -- snaps in the editor
DefineCObject()
DefineClass("Crate", {"CObject"})
DefineClass("Tile", {"CObject"})
Tile.editor_snap_pos_step = 100
ReloadStaticClasses()
take_reported_errors()

local dump = editing.dump
local function place(class, x, y)
    local obj = _G[class]:new(nil, __PlaceObject(class, x, y))
    obj:SetGameFlags(4)  -- permanent: part of the saved map
    return obj
end
local tile, crate = place("Tile", 5000, 6000), place("Crate", 5630, 6020)
editor.AddToSel({tile, crate})
local function xy(obj) local p = obj:GetPos() return p:x() .. "," .. p:y() end

-- Each step records one undo entry; undoing it gives the dump from before, redoing the one after.
local function step(name, change)
    local before = dump()
    change()
    local after = dump()
    check(after ~= before, name .. " changes the map")
    editor.Undo()
    check(dump() == before, name .. " undone", dump())
    editor.Redo()
    check(dump() == after, name .. " redone", dump())
end

use("GizmoMove")
check(tostring(editor.GizmoGetMoveAxisX()) == "(100, 0, 0)", "the X axis end", tostring(editor.GizmoGetMoveAxisX()))
if editor.IsGizmoMoveInLocalCoordinateSystem() then editor.GizmoMoveToggleLocalCoordinateSystem() end
check(tostring(editor.GizmoGetMoveAxisY()) == "(0, -99, 0)", "the world Y axis end", tostring(editor.GizmoGetMoveAxisY()))

SetVar("", "EditorSnappingDisabled", true)
step("a move without snapping", function() editor.GizmoMoveObjects(point(130, -45, 0)) end)
check(xy(tile) == "5130,5955" and xy(crate) == "5760,5975", "moved by the offset", xy(tile) .. " " .. xy(crate))
SetVar("", "EditorSnappingDisabled", false)
step("a move with snapping", function() editor.GizmoMoveObjects(point(130, 20, 0)) end)
-- The tile lands on its 100-unit grid; the crate keeps its distance to it.
check(xy(tile) == "5300,6000" and xy(crate) == "5930,6020", "snapped", xy(tile) .. " " .. xy(crate))

-- Refusals: a bad argument is reported; another brush current does nothing.
check(editor.GizmoMoveObjects("east") == nil, "a text is no offset")
check(#take_reported_errors() == 1, "one report")
use("Objects")
check(editor.GizmoGetMoveAxisX() == nil, "no axes from another brush")
local unchanged = dump()
editor.GizmoMoveObjects(point(100, 0, 0))
check(dump() == unchanged, "no move from another brush")

-- The rotation and scale gizmos on the same two objects, with and without snapping: each call
-- returns nothing and records one undo entry.
local function angle(obj) return obj:GetAngle() end
for _, snapping in ipairs({false, true}) do
    SetVar("", "EditorSnappingDisabled", not snapping)
    local label = snapping and " with snapping" or " without snapping"
    use("GizmoRotate")
    step("a turn by 90" .. label, function()
        check(select("#", editor.GizmoRotateObjects(point(0, 0, 100), 90)) == 0, "a turn returns nothing")
    end)
    -- 91 degrees lies within the snapping tolerance of 90.
    local before = angle(tile)
    step("a turn by 91" .. label, function() editor.GizmoRotateObjects(point(0, 0, 100), 91) end)
    local turned = snapping and 90 or 91
    check(angle(tile) == (before + turned * 60) % 21600, "turned by " .. turned .. label, angle(tile))
    use("GizmoScale")
    step("scaling to 120%" .. label, function()
        check(select("#", editor.GizmoScaleObjects(120)) == 0, "scaling returns nothing")
    end)
    step("scaling to 90%" .. label, function() editor.GizmoScaleObjects(90) end)
end
check(tile:GetScale() == 116, "120% and 90% twice: 100, 120, 108, 129, 116", tile:GetScale())
-- A function of another gizmo does nothing.
local unturned = dump()
check(select("#", editor.GizmoRotateObjects(point(0, 0, 100), 90)) == 0 and dump() == unturned,
    "no turn while the scale gizmo is current")
use("GizmoRotate")
check(select("#", editor.GizmoScaleObjects(150)) == 0 and dump() == unturned,
    "no scaling while the rotation gizmo is current")

-- With a prefab in the clipboard the rotation gizmo turns it as well, about the gizmo's Z axis,
-- and the scale gizmo scales it: an object placed a tile east of the prefab's centre follows.
editor.SetPrefabSelection(point(6000, 9000), point(9000, 11000))
local h, hs, extra, t, ts = editor.GetPrefabGrids()
editor.SetPrefabGrids(h, hs, extra, t, ts)
check(editor.IsPrefabActive(), "a prefab in the clipboard")
local origin = editor.GetPrefabPos()
local function carried()
    local a, _, s, p = editor.PrefabApplyTransform(origin, 0, point(0, 0, 4096), 100, origin + point(300, 0))
    return a, s, p:x() - origin:x(), p:y() - origin:y()
end
SetVar("", "EditorSnappingDisabled", true)
use("GizmoRotate")
editor.GizmoRotateObjects(point(0, 0, 100), 90)
local a, s, dx, dy = carried()
check(a == 5400 and s == 100 and dx == 0 and dy == 300, "the prefab turned a quarter", a .. " " .. dx .. "," .. dy)
use("GizmoScale")
editor.GizmoScaleObjects(200)
a, s, dx, dy = carried()
check(s == 200 and dx == 0 and dy == 600, "the prefab scaled twice", s .. " " .. dx .. "," .. dy)
editor.ClearPrefab()

check(#take_reported_errors() == 0, "nothing reported")
print("editor gizmos: ok")
