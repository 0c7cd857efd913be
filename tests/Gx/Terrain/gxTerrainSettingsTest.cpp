// Tests of the terrain renderer's configuration variables: every one registered under its name with its default, none read-only.
#include "Gx/Terrain/gxTerrainSettings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The table pairs a script name with the value the variable must hold at start-up, and the loop
// looks each one up by that name and compares value, type name and read-only flag. The values are
// read live from the registered objects, so another test in the same process that changes one and
// leaves it changed would make this test fail.
TEST(TerrainSettings, EachVariableIsRegisteredWithItsDefault)
{
    const struct {
        const char* szName;
        int32_t nDefault;
    } vars[] = {
        {"gx.TerrainNoiseNear", 0},
        {"gx.GridOffset", 10},
        {"gx.RenderTerrainNear", 1},
        {"gx.GridMode", 2},
        {"gx.GridLineThickness", 200},
        {"gx.GridVisibilityTransitionSpeed", 200},
        {"gx.GridVisibilityTransitionAcceleration", 3000},
        {"gx.GridVisibilityTransitionArea", 1000},
        {"gx.GridInfluenceSelectorX", 0},
        {"gx.GridInfluenceSelectorY", 0},
        {"gx.ExplorationFogDownsampling", 4},
        {"gx.ExplorationRTDownsampling", 1},
        {"gx.StatsTerrain", 0},
        {"gx.TerrainAORes", 1024},
        {"gx.uiTriggerSaveSplatmaps", 0},
        {"gx.SplatFullCoef", 80},
        {"gx.SplatOptimize", 1},
        {"gx.ShoreRadius", 20},
        {"gx.ShoreSmooth", 0},
        {"gx.TerrainLODDistanceModifier", 100},
        {"gx.SortVis", 1},
        {"gx.RenderBandOutsideMap", 4800},
        {"gx.RenderBandOutsidersMinZ", -10},
        {"gx.RenderBandOutsidersMaxZ", 50},
        {"gx.TPatchX", 0},
        {"gx.TPatchY", 0},
    };
    for (const auto& v : vars) {
        // The cast gives null for a variable of another type as well as for a null lookup result,
        // so the assertion has to stop the test before the dereferences that follow.
        const auto* pVar = dynamic_cast<const ORB::LuaInt*>(ORB::FindLuaVar(v.szName));
        ASSERT_NE(pVar, nullptr) << v.szName;
        EXPECT_EQ(pVar->m_nValue, v.nDefault) << v.szName;
        EXPECT_STREQ(pVar->TypeName(), "int") << v.szName;
        EXPECT_EQ(pVar->m_bReadOnly, 0) << v.szName;
    }
    EXPECT_STREQ(GX::g_idTerrainEffect.c_str(), "Terrain.fx");
    EXPECT_STREQ(GX::g_idDeferredTerrainEffect.c_str(), "DL_Terrain.fx");
    EXPECT_STREQ(GX::g_idTerrainMiscEffect.c_str(), "TerrainMisc.fx");
}

}  // namespace
