-- The rotation and scale gizmos driven by a script over the sample map: two crates selected, turned and scaled with and without snapping, each step undone and redone, the map dump after each redo matching the one taken before its undo.
local check = require("lib.check").check

check(GetMapPath() == "sample", "the realm of data/maps/sample")

-- The brush type ids: the game gives them their values.
local ids = {"TerrainType", "RoadType", "TerrainSetHeight", "TerrainChangeHeight", "TerrainSmoothHeight", "AddWater",
    "RemoveWater", "Objects", "DeleteObjects", "PlaceObjects", "PlaceSingleObject", "GizmoMove", "GizmoScale",
    "GizmoRotate", "SelectPrefab", "EnrichTerrain", "VertexPushHeight", "TerrainMakePath", "TerrainRamp",
    "Passability", "Null", "Combine"}
for i, name in ipairs(ids) do SetVar("const.", "ebt" .. name, i) end
local function use(name)
    SetVar("EditorState.", "BrushType", GetVar("const.", "ebt" .. name))
    editor.Reload()
end

function editor.UpdateInterface() end
function editor.EditorSelChangedHook() end
SetVar("EditorState.", "Active", 1)
editor.Reload()
check(IsEditorActive() == true, "the editor is on")

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineClass("CObject", {})
function CObject:new(_, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end
function CObject:delete() __cobjectToCObject[self[true]] = nil end
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()
take_reported_errors()

local crates = {}
for _, at in ipairs({{5000, 6000}, {5600, 6300}}) do
    local crate = Crate:new(nil, __PlaceObject("Crate", at[1], at[2]))
    crate:SetGameFlags(4)  -- permanent: part of the saved map
    crates[#crates + 1] = crate
end
editor.SetSelectionFilter("CObject")
editor.AddToSel(crates)

local function dump() return (__DumpObjPropsForSave()) end
-- One gizmo function call: it changes the map, its undo restores the dump before it and its redo
-- the dump after it.
local function step(name, call)
    local before = dump()
    check(select("#", call()) == 0, name .. " returns nothing")
    local after = dump()
    check(after ~= before, name .. " changes the map")
    editor.Undo()
    check(dump() == before, name .. " undone", dump())
    editor.Redo()
    check(dump() == after, name .. " redone", dump())
end

for _, snapping in ipairs({false, true}) do
    SetVar("", "EditorSnappingDisabled", not snapping)
    local label = snapping and " with snapping" or " without snapping"
    use("GizmoRotate")
    step("turning by 90" .. label, function() return editor.GizmoRotateObjects(point(0, 0, 100), 90) end)
    step("turning by 37" .. label, function() return editor.GizmoRotateObjects(point(0, 0, 100), 37) end)
    check(crates[1]:GetAngle() % 60 == 0, "whole degrees" .. label)
    use("GizmoScale")
    step("scaling by 120%" .. label, function() return editor.GizmoScaleObjects(120) end)
    step("scaling by 90%" .. label, function() return editor.GizmoScaleObjects(90) end)
end
-- A function of another gizmo does nothing.
use("GizmoRotate")
local before = dump()
check(select("#", editor.GizmoScaleObjects(150)) == 0 and dump() == before, "scaling while the rotation gizmo is current")
check(#take_reported_errors() == 0, "nothing reported")
print("rotation and scale gizmos: ok")
