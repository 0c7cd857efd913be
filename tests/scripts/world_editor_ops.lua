-- The map editor's object operations driven by a script over the sample map: three crates placed in one operation, moved, turned and deleted in three more, all four undone and redone, the map dump taken after each step matching the one taken when the map first stood so.
local check = require("lib.check").check
local dump = require("lib.editor").dump

check(GetMapPath() == "sample", "the realm of data/maps/sample")
function editor.UpdateInterface() end
SetVar("EditorState.", "Active", 1)
editor.Reload()
check(IsEditorActive() == true, "the editor is on")

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
DefineCObject()
DefineClass("Crate", {"CObject"})
ReloadStaticClasses()
take_reported_errors()

local dumps = {dump()}
local function step(name, objects, change)
    editor.BegOperation(objects)
    local after = change(objects)
    editor.EndOperation(after)
    dumps[#dumps + 1] = dump()
    check(dumps[#dumps] ~= dumps[#dumps - 1], name .. " changes the map")
    return after
end

local crates = step("placing", {}, function()
    local list = {}
    for _, at in ipairs({{5000, 6000}, {5600, 6000}, {6200, 6300}}) do
        local crate = Crate:new(nil, __PlaceObject("Crate", at[1], at[2]))
        crate:SetGameFlags(4)  -- permanent: part of the saved map
        list[#list + 1] = crate
    end
    return list
end)
crates = step("moving", crates, function(list)
    for _, crate in ipairs(list) do
        local pos = crate:GetPos()
        crate:SetPos(point(pos:x() + 300, pos:y() - 150))
    end
    return list
end)
crates = step("turning", crates, function(list)
    for i, crate in ipairs(list) do crate:SetAngle(i * 60 * 30) end
    return list
end)
step("deleting", crates, function(list)
    for _, crate in ipairs(list) do __DestroyObject(crate) end
    return {}
end)

for i = #dumps - 1, 1, -1 do
    editor.Undo()
    check(dump() == dumps[i], "undo back to step " .. (i - 1), dump())
end
for i = 2, #dumps do
    editor.Redo()
    check(dump() == dumps[i], "redo to step " .. (i - 1), dump())
end
check(#take_reported_errors() == 0, "nothing reported")
print("editor operations: ok")
