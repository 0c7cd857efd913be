-- The script value types as the host opens them: points, boxes, quaternions, generators and splines.
local check = require("lib.check").check

local ok, msg = pcall(function() return point(1) end)
check(not ok and msg:find("bad argument #2 to 'point' %(number expected, got no value%)"), "point(1) raises")
check(point(1, 2) ~= point(1, 2, 0), "2-D and 3-D differ")
check(tostring(point(1, 2)) == "(1, 2)", "tostring")
local a = point(3, 4)
check(rawequal(a + point(0, 0), a) and rawequal(point(0, 0) + a, a), "same-value rule")
check(rawequal(a:Lerp(point(9, 9), 0, 5), a), "Lerp at 0")
check(a:Len() == 5 and a:x() == 3, "methods through __index")

local b = box(0, 0, 10, 10)
check(b:Intersect2D(box(2, 2, 5, 5)) == const.irInside, "inside")
check(b:Intersect2D(box(5, 5, 15, 15)) == const.irIntersect, "intersect")
check(b:Intersect2D(box(10, 0, 20, 10)) == const.irOutside, "touching")
check(b:Dist(b) == 1 and box(1, 2, 3) == nil, "2-D box distance, failed constructor")
local reports = take_reported_errors()
check(#reports == 1 and reports[1] == "ORB::lua_BoxNew: ", "failed constructor reports")
check(tostring(ClampPoint(point(15, 5), b)) == "(10, 5)", "ClampPoint")
check(Rotate(point(4096, 0), 5400) == point(0, 4096), "Rotate")
check(MulDivRound(-7, 2, 4) == -4 and MulDivRound(-7, 2, 4, 0) == -3, "MulDivRound")
check(const.InvalidZ == 2147483647, "InvalidZ")

check(quaternion(0, 0, 0, 2) == quaternion(0, 0, 0, -2), "quaternion negation")
check(quaternion(point(0, 0, 4096), 5400) * point(100, 0, 0) == point(0, 100, 0), "rotation")

local g1, g2 = RandState(42), RandState(42)
for _ = 1, 10 do check(g1:Get() == g2:Get(), "equal sequences") end
check(g1:Get(0) == 0 and g1:Get(5, 5) == 5 and g1:Count() == 10, "no draws")

check(BS3_GetSplineLength2D({point(0, 0), point(1, 0), point(2, 0)}) == 0, "three-point spline")
reports = take_reported_errors()
check(#reports == 1 and reports[1] == "GX::l_BS3_GetSplineLength: s_Lua_spline.size() == 4", "three-point spline reports")
check(BS3_GetSplineLength2D({point(0, 0), point(10, 0), point(20, 0), point(30, 0)}) == 30, "spline length")
print("values ok")
