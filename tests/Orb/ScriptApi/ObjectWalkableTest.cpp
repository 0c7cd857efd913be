// Tests of the walkable-height and placement functions: heights over bare ground, summon points among obstacles and their guards, turning, lowering the terrain and walk states.
#include "Orb/ScriptApi/ObjectWalkable.h"

#include "Orb/ScriptApi/ObjectFunctions.h"
#include "support/MovementFixture.h"

#include <cstdio>
#include <string>

namespace {

using TAV::Point;

class ObjectWalkable : public TEST::MovementFixture {
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        ORB::LuaRegisterObjectFunctions(L);
        // Both tables end with an entry whose name is null, which stops the inner loop.
        // Registering each function under its own name lets the tests call it as a Lua global.
        for (const luaL_Reg* pTable : {ORB::g_ObjectWalkableEntityExports, ORB::g_ObjectWalkableExports})
            for (const luaL_Reg* r = pTable; r->name; ++r)
                lua_register(L, r->name, r->func);
        m_pA = Unit("a", Point(2000, 2000));
    }
    // The results and the report (without its "[LUA ERROR] " prefix) of a chunk.
    std::pair<std::string, std::string> Call(const std::string& sCode)
    {
        // The chunk is prefixed with "return", so an expression hands back its results. The prefix
        // is cut only when it stands at the very start; any other report comes back unchanged and
        // makes a comparison fail visibly.
        std::string sReport;
        const std::string sOut = Lua(("return " + sCode).c_str(), &sReport);
        const std::string sPrefix = "[LUA ERROR] ";
        return {sOut, sReport.rfind(sPrefix, 0) == 0 ? sReport.substr(sPrefix.size()) : sReport};
    }

    ORB::GameObject* m_pA = nullptr;
};

TEST_F(ObjectWalkable, HeightsOverBareGround)
{
    // Bare ground gives height 0 and no object, so GetWalkableObject returns nil followed by the
    // height. Wrong arguments give nil and a report that ends after the function's name.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"GetWalkableZ(point(100, 100))", "0", ""},
        {"GetWalkableObject(point(100, 100))", "nil 0", ""},
        {"GetWalkableZInRadius(point(1000, 1000), 200)", "0 0 false false", ""},
        {"GetWalkableZ(1)", "nil", "ORB::l_GetWalkableZ: "},
        {"GetWalkableZInRadius(point(1000, 1000))", "nil", "ORB::l_GetWalkableZInRadius: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        const auto [sOut, sReport] = Call(c.szExpr);
        EXPECT_EQ(sOut, c.szResult);
        EXPECT_EQ(sReport, c.szReport);
    }
}

TEST_F(ObjectWalkable, SummonPointsLieInTheQuarterDiscOnOpenLand)
{
    // The points are drawn at random, so one call proves little; fifty have to stay inside the
    // bounds. The last argument limits the tries.
    for (int i = 0; i < 50; ++i) {
        const auto [sOut, sReport] = Call("GetSummonPt({}, point(2000, 2000), 300, 'any', 0, 10)");
        ASSERT_EQ(sReport, "");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(sOut.c_str(), "(%d, %d)", &x, &y), 2) << sOut;
        EXPECT_GE(x, 2000);
        EXPECT_GE(y, 2000);
        // The squares are summed in 64 bits and the bound is strict: a point exactly 300 away does
        // not count as inside.
        EXPECT_LT(int64_t(x - 2000) * (x - 2000) + int64_t(y - 2000) * (y - 2000), 300 * 300);
    }
    ORB::GetPathRequest(m_pA)->m_nCollisionRadius = 1000;  // covers every candidate
    // Running out of tries gives an empty result without a report: at once with 0 tries, and after
    // 20 when the unit blocks each candidate. The unit stands at the centre, and no candidate is
    // as far as 300 from it. Bad arguments do report.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"GetSummonPt({}, point(2000, 2000), 300, 'any', 0, 0)", "", ""},
        {"GetSummonPt({a}, point(2000, 2000), 300, 'any', 0, 20)", "", ""},
        // A radius of 0 discards every draw without counting it: refused instead of never ending.
        {"GetSummonPt({}, point(2000, 2000), 0, 'any', 0, 5)", "", "ORB::l_GetSummonPt: nRadius > 0"},
        {"GetSummonPt({}, point(2000, 2000), 300, {}, 0, 5)", "", "ORB::l_GetSummonPt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        const auto [sOut, sReport] = Call(c.szExpr);
        EXPECT_EQ(sOut, c.szResult);
        EXPECT_EQ(sReport, c.szReport);
    }
    // The temporary string lives until the end of the whole statement, so the 64 pointers to it
    // remain valid while Draw reads them.
    Draw(std::vector<const char*>(64, std::string(64, '#').c_str()));
    EXPECT_EQ(Call("GetSummonPt({}, point(2000, 2000), 300, 'any', 0, 20)").first, "");
}

TEST_F(ObjectWalkable, TurningAndWalkStates)
{
    m_pA->SetAngle(0, 0, 0);
    // The offset (6, 8) has length 10, which is still too near to turn.
    EXPECT_EQ(Call("SetOrientaionTo(a, point(2006, 2008))").first, "");  // 10 units away: nothing
    EXPECT_EQ(m_pA->GetAngle(), 0);
    EXPECT_EQ(Call("SetOrientaionTo(a, point(2000, 3000))").second, "");
    // A target straight along y is a quarter turn from angle 0: 90 degrees at 60 units each.
    EXPECT_EQ(m_pA->GetAngle(), 5400);

    // The saved value in m_userData becomes the state, and the resting flag goes off in the same
    // call.
    m_pA->m_userData = 3;
    m_pA->m_enumFlags |= ORB::efResting;
    EXPECT_EQ(Call("CheckSetWalkState(a)").second, "");
    EXPECT_EQ(m_pA->m_state, 3);
    EXPECT_EQ(m_pA->m_enumFlags & ORB::efResting, 0u);
    EXPECT_EQ(Call("CheckSetWalkState(5)").second, "ORB::l_CheckSetWalkState: ");
}

TEST_F(ObjectWalkable, LoweringTheTerrainStopsAtZero)
{
    T().m_pHeightMap[0] = 50;
    T().m_pHeightMap[1] = 500;
    ORB::GameObject* pHigh = Unit("high", Point(1000, 1000, 1000));
    // Cleared first, so that the flag found afterwards can only come from the lowering.
    m_pA->m_gameFlags &= ~ORB::gofTransformChanged;
    EXPECT_EQ(Call("LowerTerrain(100)").second, "");
    EXPECT_EQ(T().m_pHeightMap[0], 0);  // not wrapped to 65486
    EXPECT_EQ(T().m_pHeightMap[1], 400);
    // A unit with a height of its own sinks with the ground, 1000 - 100 = 900.
    EXPECT_EQ(pHigh->m_ptPos.z, 900);
    EXPECT_NE(m_pA->m_gameFlags & ORB::gofTransformChanged, 0u);  // its ground height is stale
    // Taking the box also shows that the change was recorded for whoever follows the terrain
    // heights.
    EXPECT_FALSE(T().TakeHeightDirtyBox().IsEmpty());
    EXPECT_EQ(Call("LowerTerrain(1, 2)").second, "");  // other counts lower by 0
    EXPECT_EQ(T().m_pHeightMap[1], 400);
}

TEST_F(ObjectWalkable, ForcedPassabilityUpdatesAndRotations)
{
    // DebugSetBlockPassPos takes a point or nothing. RotateObjectsAroundCenter is called only in
    // forms it refuses: a list without its second argument, and a number in place of the list.
    const struct {
        const char* szExpr;
        const char* szReport;
    } cases[] = {
        {"DebugSetBlockPassPos()", ""},
        {"DebugSetBlockPassPos(point(100, 100))", ""},
        {"DebugSetBlockPassPos(5)", "ORB::l_DebugSetBlockPassPos: "},
        {"RotateObjectsAroundCenter({a})", "ORB::l_RotateObjectsAroundCenter: "},
        {"RotateObjectsAroundCenter(5, 5)", "ORB::l_RotateObjectsAroundCenter: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Call(c.szExpr).second, c.szReport);
    }
}

}  // namespace
