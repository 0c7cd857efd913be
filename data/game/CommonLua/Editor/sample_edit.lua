-- The map editor's sample, run by the start-up file when the game starts with "-editor-sample": the editor on the sample map with the change-height brush, one stroke by the pointer, its undo, and the height map saved; then one type stroke and one passability stroke, each undone, with the maps' hashes printed before and after; then the sample's house and trees selected by a pointer rectangle, moved by a drag and the move undone; then the same selection dragged along x by the move gizmo's arrow, the objects' new x printed and the drag undone; then a prefab of the map copied, turned a quarter round, pasted beside it, its heights hashed and the paste undone; then a house placed with a click, trees scattered along a drag and deleted along it, and the three undone, with the map's object count printed at each step.

-- The steps below replace the start-up file's tour: the engine calls this AdvanceThreads once per
-- tick on the game thread, and each step prints one line.
local sample_map = "maps/sample"
local height_file = "AppData/edited_height.bin"
-- The map's own heights, saved before the stroke, for the comparison with the undone ones.
local original_file = "AppData/original_height.bin"
-- Where the camera looks: the stroke is drawn through the middle of the window, over this point.
local look_x, look_y = 19200, 21000
local stroke_done = false
local step = 1
-- The sample's objects for the selection brush, a row of them this far apart across the view.
local row_step = 1200
local sample_objects = {}
local start_pos
-- The names of the editor's callbacks the message hook has seen.
local callbacks = {}
local clocks_run = false
-- The objects' x before the gizmo's drag.
local gizmo_start

-- Where a ground point (raised by dz) shows, in pixels from the window's middle, where the camera's
-- look-at point shows.
local function screen_offset(x, y, dz)
    local _, centre = GameToScreen(point(look_x, look_y, terrain.GetHeight(point(look_x, look_y))))
    local _, s = GameToScreen(point(x, y, terrain.GetHeight(point(x, y)) + dz))
    return s:x() - centre:x(), s:y() - centre:y()
end

-- The pointer's stroke follows the line that tells a brush is ready. That line is printed once this
-- many frames have been drawn with the brush chosen: the window then shows it and reads the pointer
-- through it.
local ready_frames = 3
local frames_drawn, ready_line, ready_after = 0, nil, 0
local function announce(line)
    ready_line, ready_after = line, frames_drawn + ready_frames
end

-- The editor's callbacks are recorded and the drawn frames counted; every message but the callbacks
-- goes to the start-up file's hook.
local base_msg = Msg
function Msg(message, name, ...)
    if message == "EditorCallback" then
        callbacks[name] = true
        return
    end
    if message == "OnRender" then frames_drawn = frames_drawn + 1 end
    return base_msg(message, name, ...)
end

local function finish(line)
    print(line)
    step = nil
    quit()
end

-- A hash of the type map and both forced-passability maps as the terrain saves them.
local map_files = { "AppData/hash_types.bin", "AppData/hash_forced_pass.bin", "AppData/hash_forced_impass.bin" }
local function maps_hash()
    terrain.SaveTypeMap(map_files[1])
    terrain.SaveForcedPassableMap(map_files[2])
    terrain.SaveForcedImpassableMap(map_files[3])
    local h = 5381
    for _, name in ipairs(map_files) do
        local f = io.open(name, "rb")
        local data = f and f:read("*a") or ""
        if f then f:close() end
        for i = 1, #data do
            h = (h * 33 + data:byte(i)) % 2147483647
        end
    end
    return h
end

-- Chooses a brush by its id name and waits for the pointer's stroke.
local function ready_for(name, what)
    SetVar("EditorState.", "BrushType", GetVar("const.", name))
    editor.Reload()
    stroke_done = false
    announce(("editor %s ready: maps %d"):format(what, maps_hash()))
end

-- The valley of the sample map, where the ground is far from flat: the prefab step copies it.
local valley_x, valley_y = 27000, 27000
-- Whole divisions of non-negative numbers.
local function div(a, b) return (a - a % b) / b end
-- The base64 text of a byte string (Encode64 takes no text that starts with a zero byte).
local base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(bytes)
    local out = {}
    for i = 1, #bytes, 3 do
        local a, b, c = bytes:byte(i, i + 2)
        local n = a * 65536 + (b or 0) * 256 + (c or 0)
        local digits = {div(n, 262144), div(n, 4096) % 64, div(n, 64) % 64, n % 64}
        for k = 1, 4 do
            local present = k <= 2 or (k == 3 and b) or (k == 4 and c)
            out[#out + 1] = present and base64_digits:sub(digits[k] + 1, digits[k] + 1) or "="
        end
    end
    return table.concat(out)
end
-- Every vertex height of the map (300 units apart), row by row; prefab_side vertices a row.
local prefab_side = 0
local function prefab_heights()
    prefab_side = div(terrain.GetMapWidth(), 300) + 1
    local t = {}
    for y = 0, prefab_side - 1 do
        for x = 0, prefab_side - 1 do t[#t + 1] = terrain.GetHeight(point(x * 300, y * 300)) end
    end
    return t
end

local function height_here()
    return terrain.GetHeight(point(look_x, look_y))
end

-- A press beside the gizmo's parts.
local gizmo_missed
function editor.GizmoMissed() gizmo_missed = true end
function editor.OnStopDrawing()
    stroke_done = true
end
-- The editor locks the camera for a stroke through these; the sample's camera stays put anyway.
function LockCamera() end
function UnlockCamera() end

local steps = {
    function()
        LoadBinAssets("")
    end,
    function()
        if AreBinAssetsLoading() then return true end
        EngineChangeMap(sample_map)
        if GetMapPath() == "" then return finish("map not loaded: " .. sample_map) end
        cameraRTS.Activate(0)
        -- The camera looks at the ground itself: a look-at point below the ground would put a
        -- nearer point under the middle of the window, away from the one the sample measures.
        local ground = height_here()
        cameraRTS.SetCamera(point(look_x, look_y - 4000, ground + 3000), point(look_x, look_y, ground))
        SetRenderMode("scene")
    end,
    function()
        if GetRenderMode() ~= "scene" then return true end
        SetVar("EditorState.", "Active", 1)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtTerrainChangeHeight"))
        SetVar("EditorState.", "BrushSize", 1500)
        SetVar("EditorState.", "BrushHeightChange", 600)
        SetVar("EditorState.", "BrushStrength", 1)
        SetVar("EditorState.", "BrushStrengthMultiplier", 1)
        editor.Reload()
        terrain.SaveHeightMap(original_file)
        announce(("editor ready: height %d"):format(height_here()))
    end,
    function()
        if not stroke_done then return true end
        print(("editor stroke: height %d"):format(height_here()))
        editor.Undo()
        print(("editor undo: height %d"):format(height_here()))
        terrain.SaveHeightMap(height_file)
        print(("editor saved: %s %d bytes"):format(height_file, io.getsize(height_file)))
        -- The type under the stroke's middle and the next one in the table, which the stroke paints.
        local here = terrain.GetTerrainType(point(look_x, look_y))
        SetVar("EditorState.", "BrushHorizontalTerrainType", here)
        SetVar("EditorState.", "BrushVerticalTerrainType", here)
        SetVar("EditorState.", "BrushSecHorizontalTerrainType", -1)
        SetVar("EditorState.", "BrushSecVerticalTerrainType", -1)
        SetVar("EditorState.", "BrushPattern", 1)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtTerrainType"))
        editor.Reload()
        local next_type = editor.GetNextTerrainType(false)
        SetVar("EditorState.", "BrushHorizontalTerrainType", next_type)
        SetVar("EditorState.", "BrushVerticalTerrainType", next_type)
        ready_for("ebtTerrainType", "type")
    end,
    function()
        if not stroke_done then return true end
        print(("editor type stroke: maps %d"):format(maps_hash()))
        editor.Undo()
        print(("editor type undo: maps %d"):format(maps_hash()))
        editor.PassBrushSetWorkMode(2)
        ready_for("ebtPassability", "pass")
    end,
    function()
        if not stroke_done then return true end
        print(("editor pass stroke: maps %d"):format(maps_hash()))
        editor.Undo()
        print(("editor pass undo: maps %d"):format(maps_hash()))
        -- The house over the measured point and a tree on each side, in a row across the view.
        ReloadStaticClasses()
        for i, class in ipairs({"SampleTree", "SampleHouse", "SampleTree"}) do
            local o = Place(class, look_x + (i - 2) * row_step, look_y)
            o:SetGameFlags(const.gofEditorCallback)
            sample_objects[i] = o
        end
        clocks_run = true
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtObjects"))
        editor.Reload()
        stroke_done = false
        -- The rectangle's corners: ground points beyond the row's ends, far left to near right.
        local x0, y0 = screen_offset(look_x - row_step - 1500, look_y + 1500, 0)
        local x1, y1 = screen_offset(look_x + row_step + 1500, look_y - 1500, 0)
        announce(("editor select ready: rectangle %d %d %d %d"):format(x0, y0, x1, y1))
    end,
    function()
        if not stroke_done then return true end
        local selected = editor.GetSel()
        print(("editor select stroke: selected %d"):format(#selected))
        stroke_done = false
        callbacks = {}
        local house = sample_objects[2]
        start_pos = house:GetPos()
        -- The press lands on the house's wall, a little over its foot.
        local x, y = screen_offset(start_pos:x(), start_pos:y(), 200)
        announce(("editor move ready: press %d %d"):format(x, y))
    end,
    function()
        if not stroke_done then return true end
        local names = {}
        for name in pairs(callbacks) do names[#names + 1] = name end
        table.sort(names)
        local moved = sample_objects[2]:GetPos()
        print(("editor move stroke: callbacks %s"):format(table.concat(names, " ")))
        print(("editor move stroke: selected %d"):format(#editor.GetSel()))
        print(("editor move stroke: house from %d %d to %d %d"):format(start_pos:x(), start_pos:y(), moved:x(), moved:y()))
        editor.Undo()
        local back = sample_objects[2]:GetPos()
        print(("editor move undo: house at %d %d, %s"):format(back:x(), back:y(),
            (back:x() == start_pos:x() and back:y() == start_pos:y()) and "as before" or "moved"))
        -- The move gizmo over the three objects: its X arrow is pressed and dragged.
        editor.ClearSel()
        editor.AddToSel(sample_objects)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtGizmoMove"))
        editor.Reload()
        if editor.IsGizmoMoveInLocalCoordinateSystem() then editor.GizmoMoveToggleLocalCoordinateSystem() end
        stroke_done = false
        callbacks = {}
        local sum = point(0, 0, 0)
        for _, o in ipairs(sample_objects) do sum = sum + o:GetVisualPos() end
        local centre = point(sum:x() / #sample_objects, sum:y() / #sample_objects, sum:z() / #sample_objects)
        -- The gizmo keeps its size on the screen: its lengths grow with the camera's distance
        -- over const.RenderGizmoScreenDist metres. The press lands on the arrow's head, a quarter
        -- of the way from its base (the shaft is const.AxisCylinderHeight metres, the head
        -- const.AxisConusHeight), where it is widest on the screen.
        local eye = point(look_x, look_y - 4000, height_here() + 3000)
        -- (Float variables read as text; their whole metres are enough here.)
        local function metres(name) return tonumber(GetVar("const.", name):match("^%-?%d+")) end
        local along = (4 * metres("AxisCylinderHeight") + metres("AxisConusHeight")) * centre:Dist(eye) /
            (4 * metres("RenderGizmoScreenDist"))
        local x_end = editor.GizmoGetMoveAxisX()
        local _, at = GameToScreen(centre + point(x_end:x() * along / 100, 0, 0))
        local _, mid = GameToScreen(point(look_x, look_y, height_here()))
        gizmo_start = {}
        for i, o in ipairs(sample_objects) do gizmo_start[i] = o:GetPos():x() end
        announce(("editor gizmo ready: press %d %d, x %d %d %d"):format(at:x() - mid:x(), at:y() - mid:y(),
            gizmo_start[1], gizmo_start[2], gizmo_start[3]))
    end,
    function()
        if not stroke_done then return true end
        local xs, ys = {}, {}
        for i, o in ipairs(sample_objects) do xs[i], ys[i] = o:GetPos():x(), o:GetPos():y() end
        print(("editor gizmo stroke: x %d %d %d, callbacks %s%s"):format(xs[1], xs[2], xs[3],
            callbacks.EditorCallbackMove and "EditorCallbackMove" or "none", gizmo_missed and ", missed" or ""))
        editor.Undo()
        for i, o in ipairs(sample_objects) do xs[i] = o:GetPos():x() end
        print(("editor gizmo undo: x %d %d %d, %s"):format(xs[1], xs[2], xs[3],
            (xs[1] == gizmo_start[1] and xs[2] == gizmo_start[2] and xs[3] == gizmo_start[3]) and "as before" or "moved"))
    end,
    function()
        -- A 12 x 8 tile prefab of the valley, copied to text, turned a quarter round (its cells
        -- (i, j) become (7 - j, i)), taken into the clipboard, pasted cell for cell 3000 units
        -- east, hashed there and undone.
        local before = prefab_heights()
        editor.SetPrefabSelection(point(valley_x - 1800, valley_y - 1200), point(valley_x + 1800, valley_y + 1200))
        local h, hs, extra, t, ts, _, pos = editor.GetPrefabGrids()
        local w, rows = hs:x(), hs:y()
        local heights, types = Decode64(h), Decode64(t)
        local turned_h, turned_t = {}, {}
        for b = 0, w - 1 do
            for a = 0, rows - 1 do
                local from = (rows - 1 - a) * w + b
                turned_h[#turned_h + 1] = heights:sub(2 * from + 1, 2 * from + 2)
                turned_t[#turned_t + 1] = types:sub(from + 1, from + 1)
            end
        end
        editor.SetPrefabGrids(base64(table.concat(turned_h)), point(rows, w), extra, base64(table.concat(turned_t)),
            point(rows, w))
        local target = pos + point(3000, 0)
        editor.ApplyPrefabGrids(target, true)
        -- The pasted vertices' hash, and the hash the cut vertices give read in the turned order.
        local tile = 300
        local sx, sy = div(valley_x - 1800, tile), div(valley_y - 1200, tile)
        local tx, ty = div(target:x(), tile) - div(rows, 2), div(target:y(), tile) - div(w, 2)
        -- The hash the region had before the paste, too.
        local hash, expected, earlier = 5381, 5381, 5381
        for b = 0, w - 1 do
            for a = 0, rows - 1 do
                hash = (hash * 31 + terrain.GetHeight(point((tx + a) * tile, (ty + b) * tile))) % 1000003
                local vx, vy = sx + b, sy + rows - 1 - a
                expected = (expected * 31 + before[vy * prefab_side + vx + 1]) % 1000003
                earlier = (earlier * 31 + before[(ty + b) * prefab_side + tx + a + 1]) % 1000003
            end
        end
        print(("editor prefab paste: hash %d expected %d before %d"):format(hash, expected, earlier))
        editor.Undo()
        editor.ClearPrefab()
        local undone = prefab_heights()
        local same = #undone == #before
        for i = 1, #before do
            if undone[i] ~= before[i] then same = false end
        end
        print(("editor prefab undo: heights %s"):format(same and "as before" or "changed"))
    end,
    function()
        -- The object brushes: a house placed with a click, trees scattered along a drag and deleted
        -- along the same drag; the three are undone afterwards and the count comes back.
        objects_at_start = object_count()
        print(("editor objects start: %d"):format(objects_at_start))
        SetVar("EditorState.", "ObjClassList", "SampleHouse")
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtPlaceSingleObject"))
        editor.Reload()
        stroke_done = false
        local x, y = screen_offset(look_x - 2000, look_y + 1500, 0)
        announce(("editor place ready: press %d %d"):format(x, y))
    end,
    function()
        if not stroke_done then return true end
        -- Another brush takes the next preview away before the count.
        SetVar("EditorState.", "ObjClassList", "SampleTree")
        SetVar("EditorState.", "BrushObjectsDensity", 500)
        SetVar("EditorState.", "BrushSize", 1000)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtPlaceObjects"))
        editor.Reload()
        print(("editor place stroke: objects %d, placed %d"):format(object_count(), #editor.GetLastPlacedObjects()))
        stroke_done = false
        announce(("editor scatter ready: drag %d %d %d %d"):format(scatter_drag()))
    end,
    function()
        if not stroke_done then return true end
        print(("editor scatter stroke: objects %d, placed %d"):format(object_count(), #editor.GetLastPlacedObjects()))
        -- A wider brush over the same drag takes every scattered tree.
        SetVar("EditorState.", "ObjIgnoreClassList", "")
        SetVar("EditorState.", "BrushSize", 1400)
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtDeleteObjects"))
        editor.Reload()
        stroke_done = false
        announce(("editor delete ready: drag %d %d %d %d"):format(scatter_drag()))
    end,
    function()
        if not stroke_done then return true end
        print(("editor delete stroke: objects %d"):format(object_count()))
        SetVar("EditorState.", "BrushType", GetVar("const.", "ebtNull"))
        editor.Reload()
        editor.Undo()
        editor.Undo()
        editor.Undo()
        local now = object_count()
        finish(("editor objects undo: objects %d, %s"):format(now, now == objects_at_start and "as before" or "changed"))
    end,
}

-- The objects of the map, hidden ones included (the engine's object report).
function object_count()
    return tonumber(GameObjectStats():match("GameObject: (%d+)"))
end
-- The object brushes place the classes that answer true: every class of the sample.
function CObject.EditorCanPlace() return true end
-- The scatter and deletion drag: across the view, beyond the sample's row of objects.
function scatter_drag()
    local x0, y0 = screen_offset(look_x - 2500, look_y + 4000, 0)
    local x1, y1 = screen_offset(look_x + 2500, look_y + 4000, 0)
    return x0, y0, x1, y1
end

function AdvanceThreads(now)
    if ready_line and frames_drawn >= ready_after then
        print(ready_line)
        ready_line = nil
    end
    if not step then return end
    -- From the selection on, the interface clock runs with the ticks: a press on the selection
    -- starts its move only once the clock has passed the move delay.
    if clocks_run then engineSetTime(now, now, now) end
    local ok, stay = pcall(steps[step])
    if not ok then return finish("error: " .. tostring(stay)) end
    if not stay then step = step and step + 1 end
end
