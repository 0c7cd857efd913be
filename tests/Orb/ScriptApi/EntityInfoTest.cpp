// Tests of the entity queries by name, the per-entity and per-state changes and the terrain remapping of terrain surfaces.
#include "Orb/ScriptApi/EntityInfo.h"

#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "support/EntityScripts.h"

namespace {

// Queries and changes entities by name through script calls whose results come back as text, and
// reads boxes, surface types and single entities from the C++ side. The class adds nothing to the
// shared fixture, so each test works on the entities loaded there. An unknown name such as
// 'nobody' gets a neutral answer and no report, while an argument that is missing or of the wrong
// type also leaves a report.
class EntityInfo : public TEST::EntityScripts {};

TEST_F(EntityInfo, Queries)
{
    // A row holds the expression, its results joined by spaces and, where one is due, the report.
    // GetStateIdx shows the difference: 'flying' is a valid question answered by -1, whereas a
    // table gives the same -1 with a report.
    Check({
        {"IsValidEntity('zebra'), IsValidEntity('nobody')", "true false"},
        {"IsValidEntity()", "nil", "ORB::l_IsValidEntity: "},
        {"IsEntityUnpacked('zebra'), IsEntityStateUnpacked('zebra', 0)", "false false"},
        {"GetAllEntities().zebra, GetAllEntities().child, GetAllEntities().nobody", "true true nil"},
        {"GetInheritedEntities('apple').zebra, next(GetInheritedEntities('zebra'))", "true nil"},
        {"next(GetInheritedEntities('nobody'))", "nil"},
        {"GetStateName(-1), GetStateName(100000)", "--invalid state-- --invalid state--"},
        {"GetStateName(GetStateIdx('graze'))", "graze"},
        {"GetStateIdx('flying')", "-1"},
        {"GetStateIdx({})", "-1", "ORB::l_StateIdx: "},
        {"GetStateName('x')", "nil", "ORB::l_StateName: "},
        {"GetEntitySize('nobody')", "0 0"},
        {"GetEntitySize({})", "false", "ORB::l_GetEntitySize: "},
        {"GetSpotNameByType(99999999)", ""},
        {"GetEntityFadeDistances('nobody')", ""},
        {"GetStateSpeedModifier('nobody', 0), GetStateStepModifier('nobody', 0)", "100 100"},
        {"IsEntityStateInherited('nobody', 0), IsEntityStateInherited('zebra', -5)", "false false"},
    });
}

TEST_F(EntityInfo, BoundingBoxes)
{
    const struct {
        const char* szCall;
        TAV::Box box;
    } cases[] = {
        {"GetEntityBoundingBox('Common_Base')", TAV::Box(TAV::Point(-200, -200, 0), TAV::Point(200, 200, 400))},
        {"GetEntityBoundingBox('nobody')", TAV::Box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0))},
        {"GetEntityBoundingBox(7, 8, 9)", TAV::Box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // The result must land at index 1, where LuaGetBoxValue reads it; a box left from the
        // previous row would be read again instead.
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.szCall).c_str()), 0);
        TAV::Box box;
        // A null return means the value was read as a box; anything else ends the test before the
        // unset box is compared.
        ASSERT_EQ(ORB::LuaGetBoxValue(1, L, box), nullptr);
        EXPECT_EQ(box.min, c.box.min);
        EXPECT_EQ(box.max, c.box.max);
    }
    lua_settop(L, 0);
}

// The mask picks one type and does not add up several: 0x21 holds bits 0 and 5, so bit 5 decides
// and the answer is 0, although bit 0 alone finds two surfaces.
TEST_F(EntityInfo, SurfacesCountByTheHighestTypeOfTheMask)
{
    // Common_Base's idle state has two collision surfaces and no walk surfaces.
    const std::string sIdle = std::to_string(State("idle"));
    const std::string sCalls[] = {
        "GetEntityNumSurfaces('Common_Base', 1)",
        "GetEntityNumSurfaces('Common_Base', " + sIdle + ", 1)",
        "GetEntityNumSurfaces('Common_Base', 0x21)",
        "GetEntityNumSurfaces('nobody', 1)",
        "GetEntityNumSurfaces('Common_Base', 0x80000000)",
    };
    // Paired with sCalls by index, so a call added there needs its result at the same place here.
    const char* const szExpected[] = {"2", "2", "0", "0", "0"};
    for (size_t i = 0; i < std::size(sCalls); ++i) {
        SCOPED_TRACE(sCalls[i]);
        EXPECT_EQ(Eval(sCalls[i]), szExpected[i]);
    }
    Check({{"GetEntityNumSurfaces('Common_Base')", "false", "ORB::l_GetEntityNumSurfaces: "}});
}

TEST_F(EntityInfo, FadeDistancesOfZeroAreAutomatic)
{
    ORB::Entity* pBase = Find("Common_Base");
    // Without the entity, the getter would return nothing and the comparisons below would fail for
    // a misleading reason.
    ASSERT_NE(pBase, nullptr);
    // Lua cuts a call to one value unless it is last in the list, so the setter shows as one nil
    // and the getter gives both distances.
    ASSERT_EQ(Eval("SetEntityFadeDistances('Common_Base', 300, 500), GetEntityFadeDistances('Common_Base')"), "nil 300 500");
    // Extents 400 + 400 + 400, times 192 / 1000: 230; near 7/16 of it, far 9/16.
    EXPECT_EQ(Eval("SetEntityFadeDistances('Common_Base', 0, 500), GetEntityFadeDistances('Common_Base')"), "nil 100 129");
}

// The values set, 150 and 80, differ from the neutral 100, so a setter that did nothing would
// show.
TEST_F(EntityInfo, StateModifiers)
{
    const std::string sWalk = std::to_string(State("walk"));
    EXPECT_EQ(Eval("SetStateSpeedModifier('Common_Base', " + sWalk + ", 150), GetStateSpeedModifier('Common_Base', " +
                   sWalk + ")"),
              "nil 150");
    EXPECT_EQ(Eval("SetStateStepModifier('Common_Base', " + sWalk + ", 80), GetStateStepModifier('Common_Base', " +
                   sWalk + ")"),
              "nil 80");
    // Unknown entities and states change nothing.
    EXPECT_EQ(Eval("SetStateSpeedModifier('nobody', 0, 5), GetStateSpeedModifier('Common_Base', 100000)"), "nil 100");
}

TEST_F(EntityInfo, TerrainRemapOfSurfaces)
{
    // The key x is not a number and is skipped without a report. Adding a remap only stores it
    // under its name; the second call puts it to use.
    Check({
        {"AddSurfacesTerrainRemap('snow', {[1] = 7, [2] = 8, x = 3})", ""},
        {"SetSurfacesTerrainRemap('snow')", ""},
    });
    EXPECT_EQ(ORB::MapSurfaceTerrainType(1), 7);
    EXPECT_EQ(ORB::MapSurfaceTerrainType(3), 3);
    // No remap was added under this name, so selecting it ends the remapping and leaves none
    // active after the test.
    Check({{"SetSurfacesTerrainRemap('none')", ""}});
    EXPECT_EQ(ORB::MapSurfaceTerrainType(1), 1);
    Check({{"AddSurfacesTerrainRemap('x', 1)", "nil", "ORB::l_AddSurfacesTerrainRemap: "}});
}

}  // namespace
