// Tests of the collision script functions as a set: the 26 globals and the argument forms shared by several of them.
#include "Orb/Movement/CollisionLua.h"

#include "support/CollisionFixture.h"

namespace {

// Adds nothing to the shared collision fixture; the separate name groups these tests in their own
// suite, and the Lua state L, Case and RunCases are inherited.
class CollisionLua : public TEST::CollisionFixture {};

// Only the binding of each name to a function is checked here; a global registered beyond the list
// goes unnoticed, so a new one has to be added by hand.
TEST_F(CollisionLua, RegistersTheTwentySixGlobals)
{
    static const char* const s_aNames[] = {
        "Collide", "CollidePF", "CollideUnits", "CollideSpheroid", "CollideSphere", "CollideSegmentsAll",
        "CollideSegmentsObjs", "CollideSegmentsAny", "CollideSegmentsAnyPassing", "CollideSegmentsNearest",
        "CollideSegmentsCamera", "CollideSphereAndObject", "CollideSpheroidAndObject",
        "CollideSpheroidAndObjectBBox", "CollideSpheroidAndObjectPredictedBBox", "NearestCollisionToPoint",
        "DistanceToObjBBox", "DistanceToObjPredictedBBox", "CollideRealPosContainer", "CloneRealPosContainer",
        "RealPosContainerToString", "GetTeleportPoint", "JumpGetPos", "JumpLineGetPos", "JumpWallGetPos",
        "ChooseAttackZ"};
    for (const char* szName : s_aNames) {
        SCOPED_TRACE(szName);
        lua_getglobal(L, szName);
        EXPECT_TRUE(lua_isfunction(L, -1));
        // lua_getglobal pushes one value even for an undefined name (nil), so one pop per pass
        // keeps the stack level.
        lua_pop(L, 1);
    }
}

TEST_F(CollisionLua, OptionalArgumentsAndTheirReports)
{
    // Collide answers with a position, 10000 + 15 = 10015, the vector added unscaled despite scale
    // 10, while GetTeleportPoint answers with the offset (500, 0). A refused call still returns a
    // value: a zero point from these two, 0 from the others.
    const Case aCases[] = {
        // Argument 8 that is not a function: no filter.
        {"return Collide(point(10000, 10000), 4, point(15, 0), 10, false, false, nil, 7)", "(10015, 10000)", ""},
        {"return Collide(point(10000, 10000), 4, point(15, 0))", "(10015, 10000)", ""},
        {"return Collide()", "(0, 0, 0)", "ORB::l_Collide: "},
        {"return GetTeleportPoint(point(1000, 1000), 10, point(500, 0), 'Unit', 'not read', 5)", "(500, 0)", ""},
        {"return GetTeleportPoint(point(1000, 1000), 10, point(500, 0), {})", "(0, 0, 0)",
         "ORB::l_GetTeleportPoint: "},
        {"return CollideSpheroidAndObjectPredictedBBox(7, 0, point(1, 1), point(1, 1), 1, 1)", "0",
         "ORB::l_CollideSpheroidAndObjectPredictedBBox: "},
        {"return JumpWallGetPos(point(1, 1, 1), 0, 0)", "0", "ORB::l_JumpWallGetPos: "},
        {"return CollideSpheroid(point(1, 1, 1), 1, 1)", "0", "ORB::l_CollideSpheroid: "},
        {"return CollideSphereAndObject(7, point(1, 1, 1), 1, point(1, 0))", "0", "ORB::l_CollideSphereAndObject: "},
    };
    RunCases(aCases);
}

}  // namespace
