-- The grid library as the script host registers it: creation, cell access and release.
local check = require("lib.check").check

local g = grid(8, 16)
check(IsGrid(g) and g:size() == 8 and g:packing() == 16, "an Int16 grid of side 8")
g:set(7, 7, -40000)
check(g(7, 7) == 25536, "cells keep their low 16 bits")
local f = grid(4)
f:set(1, 1, 250)
check(f:get(1, 1) == 250 and f:get(1, 1, 1) == 3, "float cells cross as fixed point")
check(const.GridScale == 100, "the scale constant")
local c = f:clone()
f:free()
check(not IsGrid(f) and c:get(1, 1) == 250, "a clone outlives its source")
local p = point(3, 4, 7)
g:set(p, 12)
check(g:get(3, 4) == 12 and g(p) == 12 and g:IsPointInBounds(p), "point forms")
check(not g:IsPointInBounds(point(8, 0)), "a point outside")
print("grid ok")
