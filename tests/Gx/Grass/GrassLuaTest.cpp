// The scripts' Grass_Pack and Grass_Unpack: a box argument limits them to its cells, anything else means the whole map.
#include "Gx/Grass/gxGrassPack.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/ObjectScriptFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace GX::Grass;

// Runs script calls in a Lua state and counts the grass objects left on the map after each one.
// SetUp supplies a map of 48000 units, 10 × 10 cells, and a class flagged for baking; packing
// destroys its objects and unpacking makes them again, so CountTufts shows which cells a call
// reached.
bool ScriptFixtureMap(int32_t& w, int32_t& h)
{
    w = h = 48000;
    return true;
}

class GrassLua : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        SetMapSizeSource(ScriptFixtureMap);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        // With a null name luaL_register fills the table on top of the stack, here the globals.
        luaL_register(L, nullptr, GX::g_RendererCaptureLib);
        lua_pop(L, 1);
        m_pTuft = Class("LuaTuft", ORB::cfBakeInGrass, ORB::efVisible);
    }
    void TearDown() override
    {
        // The module's grid outlives the test, so its cells and names are emptied here.
        ReleaseLocked();
        ModuleGrid().m_Names.clear();
        SetMapSizeSource(nullptr);
        ObjectScriptFixture::TearDown();
    }
    int32_t CountTufts()
    {
        int32_t n = 0;
        m_pMap->ForEach([&](ORB::GameObject* p) {
            n += p->m_pClass == m_pTuft ? 1 : 0;
            return ORB::esContinue;
        }, 0, 0);
        return n;
    }
    ORB::ClassRecord* m_pTuft = nullptr;
};

TEST_F(GrassLua, ABoxLimitsTheCellsAnythingElseMeansTheWholeMap)
{
    Make(m_pTuft, TAV::Point(100, 100));                          // cell (0, 0)
    Make(m_pTuft, TAV::Point(3 * kCellSize + 100, 2 * kCellSize + 100));  // cell (3, 2)
    struct Case {
        const char* szCall;
        int32_t nLeft;
    } cases[] = {
        {"Grass_Pack(box(0, 0, 200, 200))", 1},
        {"Grass_Unpack()", 2},
        {"Grass_Pack(1, 2)", 0},  // two arguments: the whole map
        {"Grass_Unpack(box(14400, 9600, 14500, 9700))", 1},
        {"Grass_Unpack('x')", 2},
    };
    // The calls share one map, each starting from what the last one left. The box from (14400,
    // 9600) lies in cell (3, 2), as 14400 / 4800 = 3, so only that object returns.
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.szCall), "") << c.szCall;
        EXPECT_EQ(CountTufts(), c.nLeft) << c.szCall;
    }
}

}  // namespace
