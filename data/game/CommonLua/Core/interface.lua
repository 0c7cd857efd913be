-- The sample's interface, drawn through UIL by "RenderUIL" whenever the UI layer records a frame: a loading screen while the binary assets load, then a panel in a frame with a line of text, a badge fading in, one cell of a sprite sheet and the minimap.

-- Screenshots show the interface too.
SetVar("gx.", "InterfaceInScreenshot", 1)

local font = "DejaVu Sans, 16"
local text = "Palmora 5 sample"
-- The fade's length in ms; it starts when the interface is first drawn.
interface_fade = 300
local fade_start
-- The minimap item's screen box.
minimap_box = box(16, 40, 144, 168)
local reported = false
local loading_reported = false
-- The loading screen's busy marker runs along its track once in this many ms.
local loading_sweep = 1200

-- While the renderer loads the binary assets and precaches the entities' render data: a dark
-- screen with "Loading" and a marker running along a track. The autorun switches to "st ui"
-- for the load, so the main thread records this screen anew every frame while the game thread
-- waits for the load; every recording asks for the next one until the load is over.
local function draw_loading_screen(size)
    local w, h = size:x(), size:y()
    UIL.SetColor(0xFFFFFFFF)
    UIL.SetDesaturation(0)
    UIL.DrawSolidRect(box(0, 0, w, h), 0xFF101820)
    local track = box(w / 2 - 160, h / 2 + 8, w / 2 + 160, h / 2 + 24)
    UIL.DrawText("Loading", point(w / 2 - 160, h / 2 - 24), font, 0xFFFFFFFF)
    UIL.DrawSolidRect(track, 0xFF304050)
    local span = track:maxx() - track:minx() - 64
    local at = track:minx() + span * (GetPreciseTicks() % loading_sweep) / loading_sweep
    UIL.DrawSolidRect(box(at, track:miny(), at + 64, track:maxy()), 0xFFFFC040)
    if not loading_reported then
        loading_reported = true
        print("loading screen: drawn while the binary assets load")
    end
    UIL.Invalidate()
end

local function corners(b)
    return ("%d %d %d %d"):format(b:minx(), b:miny(), b:maxx(), b:maxy())
end

function RenderUIL()
    -- The panel in the bottom-left corner, over the ground nearest the camera.
    local height = UIL.GetScreenSize():y()
    -- No back buffer yet: ask for another recording.
    if height <= 0 then return UIL.Invalidate() end
    if AreBinAssetsLoading() then return draw_loading_screen(UIL.GetScreenSize()) end
    local top = height - 160
    local panel = box(16, top, 336, top + 128)
    local text_at = point(32, top + 12)
    local badge = box(32, top + 48, 80, top + 96)
    local sprite = box(112, top + 48, 160, top + 96)
    UIL.SetColor(0xFFFFFFFF)
    UIL.SetDesaturation(0)
    UIL.DrawSolidRect(panel, 0xFF203040)
    UIL.DrawFrame("CommonAssets/UI/sample_frame.tga", panel, box(4, 4, 12, 12), true, true, point(100, 100))
    UIL.DrawText(text, text_at, font, 0xFFFFFF00)
    -- The second cell of the sheet (its right half), through the atlas.
    UIL.DrawImage("CommonAssets/UI/sample_sprites.tga", sprite, box(32, 0, 64, 32))
    fade_start = fade_start or GetPreciseTicks()
    local top = UIL.InterpolationPush({type = const.intAlpha, start = fade_start, duration = interface_fade,
        startValue = 0, endValue = 255})
    UIL.DrawImage("CommonAssets/UI/sample_badge.tga", badge)
    if top then UIL.InterpolationSetTop(top) end
    -- The minimap in the top-left corner, below the sky's upper band.
    UIL.DrawMinimap(minimap_box)
    if not reported then
        reported = true
        print("minimap: " .. corners(minimap_box))
        -- The start-up font: "droid, 16" names no shipped face and falls back to DejaVu Sans.
        local droid = UIL.GetFontID("droid, 16")
        local startup = UIL.GetFont() == "droid, 16" and UIL.GetFontID(UIL.GetFont()) == droid
        local dejavu = UIL.MeasureText(text, droid) == UIL.MeasureText(text, "DejaVu Sans, 16")
        print(("interface font: droid, 16 %s the start-up font, %s DejaVu Sans"):format(
            startup and "is" or "is not", dejavu and "measures as" or "does not measure as"))
        local w, h = UIL.MeasureText(text, font)
        print(("interface: text %d %d %d %d; badge %s; sprite %s; frame %s"):format(text_at:x(), text_at:y(),
            w, h, corners(badge), corners(sprite), corners(panel)))
    end
end
UIL.Invalidate()
