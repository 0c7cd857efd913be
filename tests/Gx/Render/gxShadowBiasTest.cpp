// Tests of the shadow bias classes: the default and terrain classes found and moved, the built-in pair, values and faces read from the script table, bad tables, the class lookup and the game classes' assignment.
#include "Gx/Render/gxShadowBias.h"

#include <gtest/gtest.h>

#include <string>

#include "support/LuaTestState.h"
#include "support/WorldFixture.h"

namespace {

class gxShadowBias : public ::testing::Test {
protected:
    void SetUp() override { L = NewTestLuaState(); }
    void TearDown() override { lua_close(L); }
    void Run(const char* szChunk)
    {
        ASSERT_EQ(luaL_dostring(L, szChunk), 0) << lua_tostring(L, -1);
    }
    lua_State* L = nullptr;
};

}  // namespace

TEST_F(gxShadowBias, DefaultAndTerrainBecomeClassesZeroAndOne)
{
    // The script numbers are integers: fractions come as strings.
    Run(R"(ShadowBias = {
        Trees = { ssdb = 1, sssb = "2.5", ssrb = 3, tsdb = 4, tssb = 5, tsrb = 6, faces = "BACK" },
        Terrain = { sssb = "0.5", faces = "front" },
        Walls = { faces = "sides" },
        DEFAULT = { ssdb = "0.125", tsdb = 2, faces = 2 },
        Rocks = { faces = "all" },
        Note = "not a class",
    })");
    GX::ShadowBias bias(L);
    bias.Init();
    ASSERT_EQ(bias.GetClassCount(), 5);
    EXPECT_EQ(bias.m_Classes[0].m_sName, "DEFAULT");
    EXPECT_EQ(bias.m_Classes[1].m_sName, "Terrain");
    bias.LoadValues();
    EXPECT_EQ(lua_gettop(L), 0);
    struct Case {
        const char* szName;
        float afValues[6];  // ssdb, sssb, ssrb, tsdb, tssb, tsrb
        int32_t nFaces;
    };
    const Case cases[] = {
        {"DEFAULT", {0.125f, 0, 0, 2, 0, 0}, 0},  // a number is no faces name
        {"Terrain", {0, 0.5f, 0, 0, 0, 0}, 2},
        {"Trees", {1, 2.5f, 3, 4, 5, 6}, 1},
        {"Walls", {0, 0, 0, 0, 0, 0}, 0},
        {"Rocks", {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const int32_t i = bias.FindClass(c.szName);
        ASSERT_GE(i, 0);
        const GX::ShadowBiasClass& r = bias.GetClass(i);
        const float got[6] = {r.m_fSSDB, r.m_fSSSB, r.m_fSSRB, r.m_fTSDB, r.m_fTSSB, r.m_fTSRB};
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(got[k], c.afValues[k]) << k;
        EXPECT_EQ(r.m_nFaces, c.nFaces);
        EXPECT_EQ(bias.m_Faces[size_t(i)], c.nFaces);
    }
    EXPECT_EQ(&bias.GetClass(-1), &bias.GetClass(0));
    EXPECT_EQ(&bias.GetClass(5), &bias.GetClass(0));
}

TEST_F(gxShadowBias, MissingClassesGiveTheBuiltInPair)
{
    const char* chunks[] = {
        "ShadowBias = nil",
        "ShadowBias = {}",
        "ShadowBias = { Default = {}, Trees = {} }",  // no terrain class
        "ShadowBias = { Terrain = {}, Trees = {} }",  // no default class
        "ShadowBias = 7",
    };
    for (const char* szChunk : chunks) {
        SCOPED_TRACE(szChunk);
        Run(szChunk);
        GX::ShadowBias bias(L);
        bias.Init();
        ASSERT_EQ(bias.GetClassCount(), 2);
        EXPECT_EQ(bias.m_Classes[0].m_sName, "Default");
        EXPECT_EQ(bias.m_Classes[1].m_sName, "Terrain");
        EXPECT_FLOAT_EQ(bias.m_Classes[1].m_fSSSB, 0.75f);
        EXPECT_FLOAT_EQ(bias.m_Classes[1].m_fSSRB, 0.01f);
        EXPECT_EQ(bias.m_Faces, (std::vector<int32_t>{2, 1}));
    }
}

TEST_F(gxShadowBias, BadTablesKeepTheValues)
{
    Run("ShadowBias = { default = { ssdb = 1 }, terrain = { ssdb = 2 }, trees = { ssdb = 3 } }");
    GX::ShadowBias bias(L);
    bias.Init();
    bias.LoadValues();
    const int32_t nTrees = bias.FindClass("TREES");
    ASSERT_EQ(nTrees, 2);
    // The class entry is no table, then the whole table is gone: nothing changes, nothing fails.
    for (const char* szChunk : {"ShadowBias.trees = 5; ShadowBias.default.ssdb = 9", "ShadowBias = nil"}) {
        SCOPED_TRACE(szChunk);
        Run(szChunk);
        bias.LoadValues();
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_FLOAT_EQ(bias.GetClass(nTrees).m_fSSDB, 3.0f);
        EXPECT_FLOAT_EQ(bias.GetClass(1).m_fSSDB, 2.0f);
    }
    EXPECT_FLOAT_EQ(bias.GetClass(0).m_fSSDB, 9.0f);
}

namespace {

class gxShadowBiasClasses : public TEST::WorldFixture {};

}  // namespace

TEST_F(gxShadowBiasClasses, GameClassesTakeTheirClassIndex)
{
    GX::ShadowBias bias;
    bias.m_Classes.resize(4);
    bias.m_Faces.resize(4);
    const char* names[] = {"Default", "Terrain", "Trees", "trees"};
    for (int i = 0; i < 4; ++i)
        bias.m_Classes[size_t(i)].m_sName = names[i];
    struct Case {
        const char* szClass;
        const char* szProperty;
        int32_t nExpected;
    };
    const Case cases[] = {
        {"Oak", "TREES", 3},   // the last of equal names
        {"Grass", "Terrain", 1},
        {"Rock", "default", 7},  // the default class leaves the index as it was
        {"Wall", "Unknown", 7},
        {"Plain", "", 7},
    };
    GX::SB_ClassEnum visitor(&bias);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClass);
        ORB::ClassRecord* pClass = MakeClass(c.szClass);
        pClass->m_ShadowBias = TAV::StrID(c.szProperty);
        pClass->m_nShadowBiasClass = 7;
        visitor.Visit(pClass->m_Name);
        EXPECT_EQ(pClass->m_nShadowBiasClass, c.nExpected);
    }
}
