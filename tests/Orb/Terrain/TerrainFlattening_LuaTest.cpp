// Tests of the road terrain script functions: registration, argument and precondition errors, option words and results.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/CodeEntity.h"
#include "support/RoadTerrainFixture.h"
#include "support/TestScriptPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TAV::Point;
namespace TF = ORB::TerrainFlattening;

// Runs the road terrain functions as Lua expressions and checks what they return, what they report
// and what they do to heights and blocked marks. The fixture opens a Lua state beside the road
// terrain, publishes game objects as script tables and turns the results of an expression into
// text through Eval. Reports arrive through a plain function pointer, which can capture nothing,
// so they are gathered in this file-level vector, emptied in SetUp and before each error case. The
// flattening tables must be released before the state is closed.
std::vector<std::string> s_flattenReports;

// The text is copied into a string, so a report can be compared after the script call that raised
// it has returned.
void KeepReport(const char* szMessage)
{
    s_flattenReports.emplace_back(szMessage);
}

class TerrainFlattening_Lua : public TEST::RoadTerrainFixture {
protected:
    void SetUp() override
    {
        RoadTerrainFixture::SetUp();
        TAV::SplitCommandLine("");
        // The global state and L are the same, so the functions under test and the fixture work on
        // one stack. The point library is opened next because the test expressions call point().
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ASSERT_NE(L, nullptr);
        ORB::OpenPointLib(L);
        // Registration must leave the stack as it found it. A leftover value would shift the
        // positions of everything pushed later.
        const int nTop = lua_gettop(L);
        ORB::LuaRegisterRoadTerrain(L);
        EXPECT_EQ(lua_gettop(L), nTop);
        // The previous observer is kept so that TearDown can put it back.
        m_pOldObserver = ORB::SetLuaReportObserver(KeepReport);
        s_flattenReports.clear();
        FillHeights([](int, int) { return 1000; });
        m_pRoad = AddRoad({Point(3000, 6000), Point(7000, 6000), Point(11000, 6000), Point(15000, 6000)});
        SetObjectGlobal("road", m_pRoad);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOldObserver);
        // What the functions kept came from the state's allocator: freed while it stands.
        TF::Release();
        // The state goes after the flattening tables and before the base fixture is torn down. L
        // is then cleared so that it does not point to a closed state.
        ORB::CloseLuaState();
        L = nullptr;
        RoadTerrainFixture::TearDown();
    }
    // The object's script table as the bridge reads it: the object under the key true, the table
    // under the object in __cobjectToCObject.
    void SetObjectGlobal(const char* szName, ORB::GameObject* pObject)
    {
        // The new table stays at the bottom of this function's stack use until the last line,
        // which pops it into the global name.
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, pObject);
        lua_settable(L, -3);
        lua_getglobal(L, "__cobjectToCObject");
        // The shared lookup table is made with the first object. It is pushed twice because
        // lua_setglobal pops one copy and the code below needs the other.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "__cobjectToCObject");
        }
        lua_pushlightuserdata(L, pObject);
        // With the lookup table and the light userdata on top, index -3 is the object's script
        // table. After this push, -3 is the lookup table, which lua_settable then fills.
        lua_pushvalue(L, -3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        lua_setglobal(L, szName);
    }
    // A building at (9000, 9000, 0) whose "build" surface is the square 8100..9900 at height
    // 1500 (two triangles), with the script table "house".
    ORB::GameObject* AddHouse(TEST::CodeEntity& entity)
    {
        // Corners are relative to the object, so -900 and 900 around 9000 give 8100 and 9900,
        // which are vertices 27 and 33.
        const Point a(-900, -900, 1500), b(900, -900, 1500), c(900, 900, 1500), d(-900, 900, 1500);
        entity.AddSurfaceTriangle(kBuildKind, a, b, c, 1300);
        entity.AddSurfaceTriangle(kBuildKind, a, c, d, 1300);
        ORB::GameObject* pHouse = Make(MakeClass("TestHouse", 0, ORB::efBuilding), Point(9000, 9000, 0));
        pHouse->m_pEntity = entity.Get();
        // The house is put in the entity's idle state, so that its state matches the entity it was
        // given.
        pHouse->m_state = int16_t(entity.Idle());
        SetObjectGlobal("house", pHouse);
        return pHouse;
    }
    static constexpr int kBuildKind = 2;
    // The results of the expression list as text: "nil", "true", words, joined by ",";
    // "none" for no value.
    std::string Eval(const std::string& sExpr)
    {
        // The old top marks where the results begin, and both ways out restore it, so repeated
        // calls do not grow the stack.
        const int nTop = lua_gettop(L);
        // On failure Lua leaves only the message above the old top. It becomes the returned text,
        // so a script error shows up in the comparison instead of ending the test.
        if (luaL_dostring(L, ("return " + sExpr).c_str()) != 0) {
            std::string sErr = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, nTop);
            return sErr;
        }
        std::string sOut;
        // Values above the old top are the results, first one lowest. Booleans and nil are handled
        // first because lua_tostring gives null for them. It does so for tables and functions too,
        // so an expression must return only booleans, nil, strings or numbers.
        for (int i = nTop + 1; i <= lua_gettop(L); ++i) {
            if (!sOut.empty())
                sOut += ",";
            if (lua_isboolean(L, i))
                sOut += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i))
                sOut += "nil";
            else
                sOut += lua_tostring(L, i);
        }
        lua_settop(L, nTop);
        // No results give "none", which keeps a function that returns nothing apart from one that
        // returns nil.
        return sOut.empty() ? "none" : sOut;
    }

    lua_State* L = nullptr;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
    ORB::GameObject* m_pRoad = nullptr;
};

TEST_F(TerrainFlattening_Lua, RegistersFourGlobalFunctions)
{
    for (const char* szName : {"RS_TerrainFlatten", "RS_RoadSmoothTerrain", "RS_CrossroadSmoothTerrain", "RS_RoadTestPos"}) {
        SCOPED_TRACE(szName);
        EXPECT_EQ(Eval(std::string("type(") + szName + ")"), "function");
    }
}

TEST_F(TerrainFlattening_Lua, BadArgumentsAndMissingWorldsGiveNeutralResults)
{
    // Each row switches off parts of the world and names the expected result and report. A
    // rejected argument reports the function name alone, a missing world part also names the value
    // checked, and a missing session is reported as pRealm. The crossroad row without roads and
    // session expects no report, so the road system is checked before the session.
    const struct {
        const char* szName;
        const char* szExpr;
        bool bRealm, bSession, bRoads, bTerrain;
        const char* szResult;
        const char* szReport;  // null: none
    } cases[] = {
        {"flatten without object", "RS_TerrainFlatten()", true, true, true, true, "false", "ORB::l_TerrainFlatten: "},
        {"flatten of nil", "RS_TerrainFlatten(nil, 'setblocked')", true, true, true, true, "false",
         "ORB::l_TerrainFlatten: "},
        {"flatten without realm", "RS_TerrainFlatten(road)", false, true, true, true, "false",
         "ORB::l_TerrainFlatten: pRealm"},
        {"flatten without session", "RS_TerrainFlatten(road)", true, false, true, true, "false",
         "ORB::l_TerrainFlatten: pRealm"},
        {"flatten without terrain", "RS_TerrainFlatten(road)", true, true, true, false, "false",
         "ORB::l_TerrainFlatten: pTerrain"},
        {"flatten of an object without surfaces", "RS_TerrainFlatten(road)", true, true, true, true, "false", nullptr},
        {"smooth without object", "RS_RoadSmoothTerrain()", true, true, true, true, "nil",
         "ORB::l_RoadSmoothTerrain: "},
        {"smooth with a bad option", "RS_RoadSmoothTerrain(road, 5, {})", true, true, true, true, "nil",
         "ORB::l_RoadSmoothTerrain: "},
        {"smooth without realm", "RS_RoadSmoothTerrain(road)", false, true, true, true, "nil",
         "ORB::l_RoadSmoothTerrain: pRealm"},
        {"smooth without terrain", "RS_RoadSmoothTerrain(road)", true, true, true, false, "nil",
         "ORB::l_RoadSmoothTerrain: pTerrain"},
        {"smooth without road system", "RS_RoadSmoothTerrain(road)", true, true, false, true, "none", nullptr},
        {"crossroad of nil", "RS_CrossroadSmoothTerrain(nil)", true, true, true, true, "nil",
         "ORB::l_CrossroadSmoothTerrain: "},
        {"crossroad without realm", "RS_CrossroadSmoothTerrain(road)", false, true, true, true, "false",
         "ORB::l_CrossroadSmoothTerrain: pRealm"},
        {"crossroad without road system before the session", "RS_CrossroadSmoothTerrain(road)", true, false, false,
         true, "none", nullptr},
        {"crossroad without session", "RS_CrossroadSmoothTerrain(road)", true, false, true, true, "false",
         "ORB::l_CrossroadSmoothTerrain: pRealm"},
        {"crossroad without terrain", "RS_CrossroadSmoothTerrain(road)", true, true, true, false, "false",
         "ORB::l_CrossroadSmoothTerrain: pTerrain"},
        {"test position with one argument", "RS_RoadTestPos(point(9000, 9000))", true, true, true, true, "nil",
         "ORB::l_RoadTestPos: "},
        {"test position without realm", "RS_RoadTestPos(point(9000, 9000), 0)", false, true, true, true, "nil",
         "ORB::l_RoadTestPos: pRealm"},
        {"test position needs no session", "RS_RoadTestPos(point(9000, 9000), 0)", true, false, true, true, "none",
         nullptr},
        {"test position without terrain", "RS_RoadTestPos(point(9000, 9000), 0)", true, true, true, false, "nil",
         "ORB::l_RoadTestPos: pTerrain"},
    };
    ORB::ITerrain* pTerrain = m_realm.m_pTerrain;
    GX::IRoadSystem* pRoads = m_realm.m_pRoads;
    const std::vector<uint16_t> before = Heights();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        s_flattenReports.clear();
        ORB::g_pRealm = c.bRealm ? &m_realm : nullptr;
        ORB::g_pGameSession = c.bSession ? &m_session : nullptr;
        m_realm.m_pRoads = c.bRoads ? pRoads : nullptr;
        // A missing terrain is the shared empty terrain, not a null pointer, unlike the other
        // three parts.
        m_realm.m_pTerrain = c.bTerrain ? pTerrain : ORB::GetEmptyTerrain();
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        if (c.szReport) {
            // The size is asserted, not just expected, because the next line reads the first
            // element.
            ASSERT_EQ(s_flattenReports.size(), 1u);
            EXPECT_EQ(s_flattenReports[0], c.szReport);
        } else {
            EXPECT_TRUE(s_flattenReports.empty());
        }
        // A refused call must not have changed any height on its way out.
        EXPECT_EQ(Heights(), before);
    }
    // The last case leaves some of these switched off, and TearDown still needs the complete
    // world.
    ORB::g_pRealm = &m_realm;
    ORB::g_pGameSession = &m_session;
    m_realm.m_pRoads = pRoads;
    m_realm.m_pTerrain = pTerrain;
}

TEST_F(TerrainFlattening_Lua, RoadTestPosWords)
{
    const int nMid = kUnits / 2;
    EXPECT_EQ(Eval("RS_RoadTestPos(point(" + std::to_string(nMid) + ", " + std::to_string(nMid) + "), 1800)"), "none");
    // Water at 5000 stands above the ground at 1000 everywhere. The point near the border still
    // gives "OutsideMap", so that check comes before the water check.
    std::fill(m_pTerrain->m_pWaterHeightMap, m_pTerrain->m_pWaterHeightMap + 33 * 33, 5000);
    EXPECT_EQ(Eval("RS_RoadTestPos(point(1000, 9000), 0)"), "OutsideMap");
    EXPECT_EQ(Eval("RS_RoadTestPos(point(9000, 9000), 0)"), "Underwater");
    std::fill(m_pTerrain->m_pWaterHeightMap, m_pTerrain->m_pWaterHeightMap + 33 * 33, 0);
    // The ground rises 210 per 300 units, a slope of 0.7. This is refused with 1800 as the second
    // argument, but the same point passes with 0.
    FillHeights([](int c, int) { return 210 * c; });
    EXPECT_EQ(Eval("RS_RoadTestPos(point(9000, 9000), 1800)"), "SteepTerrain");
    EXPECT_EQ(Eval("RS_RoadTestPos(point(9000, 9000), 0)"), "none");
}

TEST_F(TerrainFlattening_Lua, RoadOptionWordsAreCaseSensitive)
{
    // Steep across the road: the test refuses it, and only the exact word "test" tests.
    FillHeights([](int, int r) { return 1000 + 300 * r; });
    const std::vector<uint16_t> before = Heights();
    // The test mode answers with a word and leaves the heights alone. 'Test' is not recognised as
    // that mode, so the road is smoothed and the heights change.
    EXPECT_EQ(Eval("RS_RoadSmoothTerrain(road, 'test')"), "SteepTerrain");
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Eval("RS_RoadSmoothTerrain(road, 'Test')"), "none");
    EXPECT_NE(Heights(), before);
}

TEST_F(TerrainFlattening_Lua, StitchAndDullGiveIdenticalHeights)
{
    // Uneven ground in both directions gives the smoothing something to change, so equal results
    // mean more than they would on a flat map.
    FillHeights([](int c, int r) { return 1000 + 17 * c + 41 * r + (c * r) % 97; });
    const std::vector<uint16_t> start = Heights();
    std::vector<uint16_t> results[2];
    const char* const words[] = {"stitch", "dull"};
    for (int i = 0; i < 2; ++i) {
        SetHeights(start);
        // Heights and road marks are both put back before each word, otherwise the second run
        // would start from what the first one left.
        EXPECT_EQ(Eval(std::string("RS_RoadSmoothTerrain(road, 'clearblocked')")), "none");
        EXPECT_FALSE(TF::IsBlocked(30, 20));
        EXPECT_EQ(Eval(std::string("RS_RoadSmoothTerrain(road, '") + words[i] + "')"), "none");
        results[i] = Heights();
    }
    EXPECT_EQ(results[0], results[1]);
    // Without this check two runs that did nothing would count as identical.
    EXPECT_NE(results[0], start);
}

TEST_F(TerrainFlattening_Lua, CrossroadBlockedWordsMarkAndClear)
{
    ORB::GameObject* pCross =
        AddCrossroad({Point(8400, 9000), Point(9600, 9000), Point(9600, 10200), Point(8400, 10200)}, {});
    SetObjectGlobal("cross", pCross);
    // The crossroad covers columns 28 to 32 and rows 30 to 34, so vertex (30, 32) is its centre.
    EXPECT_EQ(Eval("RS_CrossroadSmoothTerrain(cross, 'setblocked')"), "none");
    EXPECT_TRUE(TF::IsBlocked(30, 32));
    EXPECT_EQ(Eval("RS_CrossroadSmoothTerrain(cross, 'clearblocked')"), "none");
    EXPECT_FALSE(TF::IsBlocked(30, 32));
    // Without connected roads the corners keep their terrain heights.
    H(30, 32) = 3000;
    EXPECT_EQ(Eval("RS_CrossroadSmoothTerrain(cross)"), "none");
    // The corners lie on ground at 1000, so the surface between them is level and the bump of 3000
    // is cut down to it. Smoothing also marks the vertex again after the clearing above.
    EXPECT_EQ(H(30, 32), 1000);
    EXPECT_TRUE(TF::IsBlocked(30, 32));
}

TEST_F(TerrainFlattening_Lua, BuildingIsFlattenedToItsBuildPlanesOnce)
{
    TEST::CodeEntity entity("House");
    AddHouse(entity);
    EXPECT_EQ(Eval("RS_TerrainFlatten(house)"), "true");
    // Vertices 27..33 lie under the square; the rest keep their height.
    for (int r = 26; r <= 34; ++r)
        for (int c = 26; c <= 34; ++c) {
            SCOPED_TRACE(testing::Message() << "vertex " << c << ", " << r);
            // 8100 / 300 = 27 and 9900 / 300 = 33, both inclusive. The loop goes one vertex
            // further on each side to show that the ground beside the house is neither blended nor
            // marked.
            const bool bUnder = r >= 27 && r <= 33 && c >= 27 && c <= 33;
            EXPECT_EQ(H(c, r), bUnder ? 1500 : 1000);
            EXPECT_EQ(TF::IsBlocked(c, r), bUnder);
        }
    EXPECT_TRUE(s_flattenReports.empty());

    // The flattened vertices are blocked: a second flatten leaves a changed height alone until
    // the marks are cleared, and marking again (any case of the words) blocks it again, also
    // right after clearing.
    const struct {
        std::vector<const char*> words;  // the marking steps before the flatten
        bool bFlattens;
    } steps[] = {{{}, false},
                 {{"ClearBlocked"}, true},
                 {{"clearblocked", "SetBlocked"}, false},
                 {{"CLEARBLOCKED", "setblocked", "clearblocked"}, true}};
    // The steps build on each other. The first relies on the marks of the flatten above, and a
    // step that flattens blocks the vertices again for the next one. Within a step the last word
    // decides, so clear, set, clear ends unblocked.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.words.empty() ? "again" : step.words.back());
        H(30, 30) = 700;
        for (const char* szWord : step.words)
            EXPECT_EQ(Eval(std::string("RS_TerrainFlatten(house, '") + szWord + "')"), "true");
        // The marking words change only the marks, so the height is still 700 until the plain call
        // below.
        EXPECT_EQ(H(30, 30), 700);
        EXPECT_EQ(TF::IsBlocked(30, 30), !step.bFlattens);
        EXPECT_EQ(Eval("RS_TerrainFlatten(house)"), "true");
        EXPECT_EQ(H(30, 30), step.bFlattens ? 1500 : 700);
    }
}

TEST_F(TerrainFlattening_Lua, PreparingBlocksBuildingsThatChangeTheTerrainHeight)
{
    const struct {
        const char* szName;
        const char* szValue;  // the script value of change_terrain_height
        // The value counts by Lua's own truth rule, in which the number 0 is true and only false
        // and nil are not.
        bool bBlocked;
    } cases[] = {{"true", "true", true}, {"a number", "0", true}, {"false", "false", false}, {"nil", "nil", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Dropping the tables makes the next script call prepare from scratch. Otherwise the marks
        // of the previous case could remain.
        TF::Release();
        TEST::CodeEntity entity("House");
        ORB::GameObject* pHouse = AddHouse(entity);
        ASSERT_EQ(luaL_dostring(L, (std::string("house.change_terrain_height = ") + c.szValue).c_str()), 0);
        // The call only serves to trigger the preparation; its point lies well away from the
        // house.
        EXPECT_EQ(Eval("RS_RoadTestPos(point(3000, 3000), 0)"), "none");
        EXPECT_EQ(TF::IsBlocked(30, 30), c.bBlocked);
        EXPECT_EQ(TF::IsBlocked(27, 33), c.bBlocked);
        EXPECT_FALSE(TF::IsBlocked(35, 30));
        // Preparing marks the vertices under the house but must not flatten them, so the whole map
        // is still at 1000.
        EXPECT_EQ(Heights(), std::vector<uint16_t>(kSide * kSide, 1000));
        // The house is removed before its entity leaves scope and before the next case adds
        // another at the same place.
        pHouse->Destroy(false, nullptr);
    }
}

}  // namespace
