-- The collision functions as the game opens them, over the sample map: positions in tenths of world units with scale 10, the container of exact positions, a segment down through the ground.
local check = require("lib.check").check

for _, name in ipairs{"Collide", "CollidePF", "CollideUnits", "CollideSpheroid", "CollideSphere",
	"CollideSegmentsAll", "CollideSegmentsObjs", "CollideSegmentsAny", "CollideSegmentsAnyPassing",
	"CollideSegmentsNearest", "CollideSegmentsCamera", "CollideSphereAndObject", "CollideSpheroidAndObject",
	"CollideSpheroidAndObjectBBox", "CollideSpheroidAndObjectPredictedBBox", "NearestCollisionToPoint",
	"DistanceToObjBBox", "DistanceToObjPredictedBBox", "CollideRealPosContainer", "CloneRealPosContainer",
	"RealPosContainerToString", "GetTeleportPoint", "JumpGetPos", "JumpLineGetPos", "JumpWallGetPos",
	"ChooseAttackZ"} do
	check(type(_G[name]) == "function", name)
end

local rp = CollideRealPosContainer()
check(RealPosContainerToString(rp) == "0.0000, 0.0000, 0.0000", "a new container holds zeros")
-- A move of nothing ends where it started, and the container keeps the exact end.
check(Collide(point(10000, 10000), 40, point(0, 0), 10, false, false, rp) == point(10000, 10000), "no move")
check(RealPosContainerToString(CloneRealPosContainer(rp)) == "10000.0000, 10000.0000, 0.0000", "the exact end")

-- Straight down from far above, a segment meets the ground.
local hit, points = CollideSegmentsAny({point(1000, 1000, 60000), point(1000, 1000, -100)})
check(hit and points[1]:x() == 1000 and points[1]:z() >= 0, "the ground below")
check(select('#', NearestCollisionToPoint(point(1000, 1000, 60000), 10)) == 0, "nothing up there")
print("collision functions ok")
