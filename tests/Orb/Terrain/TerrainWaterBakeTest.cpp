// Tests of the water-flow baking functions: the channels BakeWaterInit writes, the flow directions of BakeWaterPass and their checks.
#include "Orb/Terrain/TerrainWaterBake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/GridLuaFixture.h"

namespace {

// Globals D (distance grid of side N) and T (the four channel grids) for every case.
class TerrainWaterBake : public GridLuaFixture {
protected:
    void SetUp() override
    {
        GridLuaFixture::SetUp();
        lua_register(L, "BakeWaterInit", ORB::l_BakeWaterInit);
        lua_register(L, "BakeWaterPass", ORB::l_BakeWaterPass);
    }
    void MakeGrids(int n)
    {
        m_n = n;
        std::string s = "N = " + std::to_string(n) + " D = grid(N) T = {grid(N), grid(N), grid(N), grid(N)}";
        GridLuaFixture::Run(s.c_str());
    }
    // The cells of D (k = 0) or of channel k.
    float* Cells(int k)
    {
        std::string s = k == 0 ? "return D" : "return T[" + std::to_string(k) + "]";
        luaL_dostring(L, s.c_str());
        ORB::BaseGrid* pGrid = nullptr;
        EXPECT_EQ(ORB::CheckGridArg(L, -1, pGrid), nullptr);
        lua_settop(L, 0);
        return static_cast<float*>(pGrid->m_pData);
    }
    float& At(int k, int x, int y) { return Cells(k)[y * m_n + x]; }

    int m_n = 0;
};

}  // namespace

TEST_F(TerrainWaterBake, InitChannels)
{
    MakeGrids(256);
    At(0, 10, 10) = 1.0f;
    At(0, 100, 100) = 100.0f;
    EXPECT_EQ(Run("return BakeWaterInit(T, D, 12750)"), "2550000");
    EXPECT_EQ(At(1, 0, 0), 127.5f);
    EXPECT_EQ(At(2, 200, 3), 127.5f);
    EXPECT_EQ(At(3, 10, 10), 398.4375f);
    EXPECT_EQ(At(3, 100, 100), 25500.0f);
    EXPECT_EQ(At(3, 0, 0), 0.0f);
    // Falloff: at the water, two cells away diagonally (d = 8), and beyond the window.
    EXPECT_EQ(At(4, 10, 10), 25500.0f);
    EXPECT_EQ(At(4, 12, 12), expf(-8.0f * 0.22222222f) * 25500.0f);
    EXPECT_NEAR(At(4, 12, 12), 4309.84f, 0.01f);
    EXPECT_EQ(At(4, 14, 10), expf(-16.0f * 0.22222222f) * 25500.0f);
    EXPECT_EQ(At(4, 15, 10), 0.0f);
    // The result follows the scale: 7 × 25500.
    EXPECT_EQ(Run("return BakeWaterInit(T, D, 0, 7)"), "178500");
}

TEST_F(TerrainWaterBake, InitNearBorderAndDry)
{
    MakeGrids(8);
    EXPECT_EQ(Run("return BakeWaterInit(T, D, 0)"), "0");
    EXPECT_EQ(At(4, 3, 3), 0.0f);
    // Water in the corner: the window of its neighbour reaches past the border.
    At(0, 0, 0) = 0.5f;
    EXPECT_EQ(Run("return BakeWaterInit(T, D, 0)"), "637500");
    EXPECT_EQ(At(3, 0, 0), 0.5f * 100.0f * 1020.0f / 8.0f);
    EXPECT_EQ(At(4, 1, 0), expf(-1.0f * 0.22222222f) * 25500.0f);
}

TEST_F(TerrainWaterBake, PassFromDry)
{
    MakeGrids(8);
    // Cell (3, 3) at level 3, its left neighbour dry, every other cell far (distance 10).
    for (int i = 0; i < 64; ++i)
        Cells(0)[i] = 10.0f;
    At(0, 3, 3) = 3.0f;
    At(0, 2, 3) = 0.0f;
    for (const char* szRadius : {"1", "0", "-3"}) {
        SCOPED_TRACE(szRadius);
        At(1, 3, 3) = At(2, 3, 3) = 5.0f;
        EXPECT_EQ(Run((std::string("return select('#', BakeWaterPass(T, D, 0, 3, ") + szRadius + ", true))").c_str()), "0");
        EXPECT_EQ(At(1, 3, 3), 0.0f);
        EXPECT_EQ(At(2, 3, 3), 12750.0f);
    }
    // Level 5: no cell lies within 1 of it, nothing changes.
    At(1, 3, 3) = 5.0f;
    Run("BakeWaterPass(T, D, 0, 5, 1, true)");
    EXPECT_EQ(At(1, 3, 3), 5.0f);
}

TEST_F(TerrainWaterBake, PassFromFlow)
{
    MakeGrids(8);
    for (int i = 0; i < 64; ++i)
        Cells(0)[i] = 10.0f;
    At(0, 4, 4) = 2.5f;  // processed at level 3 (strictly between 2 and 4)
    At(0, 1, 1) = 2.0f;  // not processed: (2 − 3)² is not below 1
    // Flows that cancel: with value 12750 every channel cell equals v and sums to 0.
    for (int k = 1; k <= 2; ++k)
        for (int i = 0; i < 64; ++i)
            Cells(k)[i] = 127.5f;
    Run("BakeWaterPass(T, D, 12750, 3, 1)");
    EXPECT_EQ(At(1, 4, 4), 0.0f);
    EXPECT_EQ(At(2, 4, 4), 0.0f);
    EXPECT_EQ(At(1, 1, 1), 127.5f);
    // One neighbour below with flow in y: the cell's flow is (0, 1), mapped to (12750, 25500).
    At(0, 4, 4) = 3.0f;
    for (int k = 1; k <= 2; ++k)
        for (int i = 0; i < 64; ++i)
            Cells(k)[i] = 0.0f;
    At(2, 4, 5) = 7.0f;
    Run("BakeWaterPass(T, D, 0, 3, 1)");
    EXPECT_EQ(At(1, 4, 4), 12750.0f);
    EXPECT_EQ(At(2, 4, 4), 25500.0f);
    // A huge radius covers the grid and gives the same.
    At(1, 4, 4) = At(2, 4, 4) = 0.0f;
    Run("BakeWaterPass(T, D, 0, 3, 2000000000)");
    EXPECT_EQ(At(1, 4, 4), 12750.0f);
    EXPECT_EQ(At(2, 4, 4), 25500.0f);
}

TEST_F(TerrainWaterBake, Checks)
{
    MakeGrids(4);
    struct Case {
        const char* szCode;
        const char* szResults;
        const char* szReport;
    };
    const Case cases[] = {
        {"return BakeWaterInit({T[1], T[2], T[3]}, D, 0)", "0",
         "ORB::lua_BakeWaterInit: gChannel && gChannel->m_packing == TAV::Float32 && gChannel->m_uSize == s"},
        {"return BakeWaterInit({T[1], T[2], T[3], grid(4, 16)}, D, 0)", "0",
         "ORB::lua_BakeWaterInit: gChannel && gChannel->m_packing == TAV::Float32 && gChannel->m_uSize == s"},
        {"return BakeWaterInit({T[1], grid(2), T[3], T[4]}, D, 0)", "0",
         "ORB::lua_BakeWaterInit: gChannel && gChannel->m_packing == TAV::Float32 && gChannel->m_uSize == s"},
        {"return BakeWaterInit(T, grid(4, 8), 0)", "0", "ORB::lua_BakeWaterInit: gDist->m_packing == TAV::Float32"},
        {"return BakeWaterInit(T, D, 0, 0)", "0", "ORB::lua_BakeWaterInit: nScale > 0"},
        {"return BakeWaterInit(D, D, 0)", "0", "ORB::lua_BakeWaterInit: "},
        {"return BakeWaterPass(T, D, 0, 1)", "nil", "ORB::lua_BakeWaterPass: "},
        {"return BakeWaterPass(T, D, 0, 1, 1, false, 0)", "0", "ORB::lua_BakeWaterPass: nScale > 0"},
        {"return BakeWaterPass({}, D, 0, 1, 1)", "nil",
         "ORB::lua_BakeWaterPass: gChannel && gChannel->m_packing == TAV::Float32 && gChannel->m_uSize == s"},
    };
    // The channels keep their contents after a refused call.
    Cells(1)[5] = 3.0f;
    RunCases(cases);
    EXPECT_EQ(Cells(1)[5], 3.0f);
}
