-- The passability check functions as the game opens them, over the sample map: constants, passable points, pass lines, walks and slides.
local check = require("lib.check").check

check(const.CheckPreAction == 1 and const.CheckAction == 2 and const.CheckPostAction == 4, "the phase constants")

local w, h = terrain.GetMapSize()
local p = FindPassable(point(w / 2, h / 2))
check(p ~= nil and p ~= false, "a passable point near the middle of the map")
check(FindPassable(p) == p, "a passable point is its own")
check(CollideCheckPassability(p, p), "standing on passable ground")
local ok, index = CollideCheckPoints({p})
check(ok == true and index == -1, "one point passes")

-- Lines come in pairs of points.
local lines = CollideGetPassLines(p)
check(type(lines) == "table" and #lines % 2 == 0, "pass lines as point pairs")

-- Slides: a zero move stays; the largest turn of the script integers answers as a full turn does.
check(SlidePassability(p, point(0, 0)) == p, "a zero move")
local crowd, radii = {p}, {1000}
local full = SlidePassability(p, point(200, 0), 21600, crowd, radii)
check(SlidePassability(p, point(200, 0), 2147483647, crowd, radii) == full, "the largest turn")
