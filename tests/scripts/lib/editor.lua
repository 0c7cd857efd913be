-- The map editor's set-up shared by the editor script tests, loaded with require("lib.editor"): the brush type ids the game gives (1, 2, ... in the order they are declared), a brush made current by its name, and the map dump the undo checks compare.
local M = {}

M.brushes = {"TerrainType", "RoadType", "TerrainSetHeight", "TerrainChangeHeight", "TerrainSmoothHeight", "AddWater",
	"RemoveWater", "Objects", "DeleteObjects", "PlaceObjects", "PlaceSingleObject", "GizmoMove", "GizmoScale",
	"GizmoRotate", "SelectPrefab", "EnrichTerrain", "VertexPushHeight", "TerrainMakePath", "TerrainRamp",
	"Passability", "Null", "Combine"}

-- Gives every brush type id its value.
function M.set_brush_ids()
	for i, name in ipairs(M.brushes) do SetVar("const.", "ebt" .. name, i) end
end

-- The id of the brush of the name ("GizmoMove").
function M.id(name) return GetVar("const.", "ebt" .. name) end

-- Makes the brush of the name current.
function M.use(name)
	SetVar("EditorState.", "BrushType", M.id(name))
	editor.Reload()
end

-- The saved map's object lines.
function M.dump() return (__DumpObjPropsForSave()) end

return M
