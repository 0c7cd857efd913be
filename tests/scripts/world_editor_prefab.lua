-- The map editor's prefab clipboard over the sample map: a rectangle selected by the script, cut to text, taken back into the clipboard and pasted cell for cell 2000 units away; the heights there are the cut ones, the rest of the map is untouched, and one undo puts every height back.
local check = require("lib.check").check

check(GetMapPath() == "sample", "the realm of data/maps/sample")
local editing = require("lib.editor")
editing.set_brush_ids()
function editor.UpdateInterface() end
SetVar("EditorState.", "Active", 1)
editing.use("SelectPrefab")
take_reported_errors()

-- Every vertex height of the map (vertices 300 units apart), row by row.
local tile = 300
-- Whole divisions of non-negative numbers.
local function div(a, b) return (a - a % b) / b end
local side = div(terrain.GetMapWidth(), tile) + 1
local function vertex(x, y) return terrain.GetHeight(point(x * tile, y * tile)) end
local function all_heights()
    local t = {}
    for y = 0, side - 1 do
        for x = 0, side - 1 do t[#t + 1] = vertex(x, y) end
    end
    return t
end
local function same(a, b)
    if #a ~= #b then return false end
    for i = 1, #a do
        if a[i] ~= b[i] then return false, i end
    end
    return true
end
local before = all_heights()

-- A 10 x 7 tile rectangle over the sample's hill and valley.
editor.SetPrefabSelection(point(6000, 9000), point(9000, 11000))
check(not editor.IsPrefabSelectionEmpty(), "a rectangle is selected")
check(GetVar("EditorState.", "StatusText2") == "Selected size: (10, 7)", "the status line",
    GetVar("EditorState.", "StatusText2"))
local h, hs, extra, t, ts, size, pos = editor.GetPrefabGrids()
check(hs == point(10, 7) and ts == point(10, 7), "the grids' sizes", tostring(hs))
check(size == point(3000, 2100) and pos == point(7500, 10050), "the world size and centre", tostring(pos))
check(not editor.IsPrefabActive(), "cutting leaves the clipboard empty")
editor.SetPrefabGrids(h, hs, extra, t, ts)
check(editor.IsPrefabActive(), "the clipboard holds the prefab")

-- Pasted cell for cell 2000 units east: the first vertex lands on the whole vertex of that.
local target = pos + point(2000, 0)
local pasted = editor.ApplyPrefabGrids(target, true)
check(pasted == box(target - point(1500, 1050), target + point(1500, 1050)), "the pasted box", tostring(pasted))
local sx, sy = div(6000, tile), div(9000, tile)
local tx, ty = div(target:x(), tile) - 5, div(target:y(), tile) - 3
check(tx - sx == 6 and ty == sy, "2000 units are six whole vertices")
for j = 0, 6 do
    for i = 0, 9 do
        check(vertex(tx + i, ty + j) == before[(sy + j) * side + sx + i + 1], "the cut height pasted",
            ("%d,%d: %d ~= %d"):format(i, j, vertex(tx + i, ty + j), before[(sy + j) * side + sx + i + 1]))
    end
end
-- Nothing outside the pasted vertices changed.
local after = all_heights()
for y = 0, side - 1 do
    for x = 0, side - 1 do
        if x < tx or x >= tx + 10 or y < ty or y >= ty + 7 then
            check(after[y * side + x + 1] == before[y * side + x + 1], "untouched outside the prefab", x .. "," .. y)
        end
    end
end
check(not same(after, before), "the paste changed the map")

editor.Undo()
check(same(all_heights(), before), "one undo puts every height back")
editor.Redo()
check(same(all_heights(), after), "redo pastes again")
editor.Undo()
editor.ClearPrefab()
check(not editor.IsPrefabActive(), "cleared")
check(#take_reported_errors() == 0, "nothing reported")
print("editor prefab: ok")
