-- The map editor's sample, run by the start-up file when the game starts with "-editor-sample": the editor on the sample map with the change-height brush, one stroke by the pointer, its undo, and the height map saved.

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

local function finish(line)
    print(line)
    step = nil
    quit()
end

local function height_here()
    return terrain.GetHeight(point(look_x, look_y))
end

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
        cameraRTS.SetCamera(point(look_x, look_y - 4000, 3000), point(look_x, look_y, 0))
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
        print(("editor ready: height %d"):format(height_here()))
    end,
    function()
        if not stroke_done then return true end
        print(("editor stroke: height %d"):format(height_here()))
        editor.Undo()
        print(("editor undo: height %d"):format(height_here()))
        terrain.SaveHeightMap(height_file)
        finish(("editor saved: %s %d bytes"):format(height_file, io.getsize(height_file)))
    end,
}

function AdvanceThreads(now)
    if not step then return end
    local ok, stay = pcall(steps[step])
    if not ok then return finish("error: " .. tostring(stay)) end
    if not stay then step = step and step + 1 end
end
