-- The map editor driven by a script over the sample map: switched on by its variable, brushes chosen by id, an object change bracketed for the undo history, undo and redo, the dirty word and the status line written back.
local check = require("lib.check").check
local editing = require("lib.editor")

check(GetMapPath() == "sample", "the realm of data/maps/sample")

-- The brush type ids: the game gives them their values.
editing.set_brush_ids()
local id = editing.id
local function state(name) return GetVar("EditorState.", name) end

-- The interface hook sees the status line the editor wrote.
local updates = {}
function editor.UpdateInterface()
    updates[#updates + 1] = state("StatusText2") .. "|" .. state("StatusText3")
end

-- Off until a script sets the variable; on as soon as it does, before Reload.
check(select("#", IsEditorActive()) == 0, "off at first")
check(select("#", editor.Enter()) == 0, "Enter does nothing")
SetVar("EditorState.", "Active", 1)
check(IsEditorActive() == true, "on as soon as the variable says so")
check(#updates == 0, "nothing written back before Reload")

-- The height brush by its id, with its settings.
SetVar("EditorState.", "BrushType", id("TerrainChangeHeight"))
SetVar("EditorState.", "BrushSize", 800)
SetVar("EditorState.", "BrushHeightChange", -20)
SetVar("EditorState.", "BrushStrength", 5)
SetVar("EditorState.", "BrushSecHorizontalTerrainType", -1)
SetVar("EditorState.", "StatusText1", "left over")
editor.Reload()
check(updates[#updates] == "Height change|Brush Size 800; Height change -20; Strength 5", "the height brush's status",
    updates[#updates])
check(state("StatusIcon2") == "CommonAssets/UI/editor/status/change height down.tga", "its icon", state("StatusIcon2"))
check(state("StatusText1") == "", "the rest of the line emptied")
-- Only the status line was written back: the settings keep the script's values.
check(state("BrushSize") == 800 and state("BrushHeightChange") == -20, "the settings kept")
check(state("BrushSecHorizontalTerrainType") == -1, "a secondary type is only read")

-- Other ids, and one the editor does not know (the selection brush, no status line).
for _, case in ipairs({{"Null", "Null Brush|"}, {"Passability", "Passability|"}, {"TerrainRamp", "Ramp Tool|Brush Size 800"},
        {"RoadType", "|"}}) do
    SetVar("EditorState.", "BrushType", id(case[1]))
    editor.Reload()
    check(updates[#updates] == case[2], "the status of " .. case[1], updates[#updates])
end
SetVar("EditorState.", "BrushType", 9999)
editor.Reload()
check(updates[#updates] == "|", "an unknown id", updates[#updates])

-- An object placed between BegOperation and EndOperation makes one undo step; undo and redo
-- mark the map dirty again.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()
take_reported_errors()

check(editor.GetDirtyFlag(-1) == false, "a fresh map is clean")
editor.BegOperation({})
local crate = Crate:new(nil, __PlaceObject("Crate", 5000, 6000))
editor.EndOperation({crate})
check(editor.GetDirtyFlag(1) == true and editor.GetDirtyFlag(0) == false, "the operation marks the map dirty")
editor.ClearDirtyFlag(-1)
check(editor.GetDirtyFlag(-1) == false, "cleared")
editor.Undo()
check(editor.GetDirtyFlag(2) == true, "undo marks it again")
editor.ClearDirtyFlag(-1)
editor.Redo()
editor.Redo()  -- nothing left to redo
check(editor.GetDirtyFlag(4) == true, "redo marks it again")
check(not IsValid(crate), "undo deleted the crate; redo placed a new one")

-- Wrong arguments are reported under the bindings' names and answer nil.
check(select("#", editor.BegOperation()) == 1 and editor.GetDirtyFlag("x") == nil, "nil after a bad call")
local reports = take_reported_errors()
check(#reports == 2 and reports[1]:find("EDIT::l_EditorBegOperation: ", 1, true)
    and reports[2]:find("EDIT::l_GetDirtyFlag: ", 1, true), "the reports", table.concat(reports, "\n"))

-- Leaving: Leave ends what is under way, the variable switches the editor off; undo then does
-- nothing.
editor.Leave()
SetVar("EditorState.", "Active", 0)
editor.Reload()
check(select("#", IsEditorActive()) == 0, "off again")
editor.ClearDirtyFlag(-1)
editor.Undo()
check(editor.GetDirtyFlag(-1) == false, "no undo while off")
check(#take_reported_errors() == 0, "nothing else reported")
print("editor core: ok")
