// Tests of the volcano shaping functions: the radial falloff of PrepareVolcano, the rim-and-crater profile of MakeVolcano and their preconditions.
#include "Orb/Terrain/TerrainVolcano.h"

#include <gtest/gtest.h>

#include <memory>

#include "Orb/Terrain/TerrainGenLua.h"
#include "support/GridLuaFixture.h"

namespace {

using GridOwner = std::unique_ptr<ORB::BaseGrid>;

// The cast holds only for Float32 grids, which is what both C++ tests create. The pointer belongs
// to the grid, so it must not outlive it.
float* VolcanoCells(ORB::BaseGrid& g) { return static_cast<float*>(g.m_pData); }

}  // namespace

TEST(TerrainVolcano, PrepareFalloff)
{
    struct Case {
        TAV::Point centre;
        int32_t nSpread;
        int x, y;
        float fWeight;
    };
    // The weights fit 1 - (d² / R²) · spread / 100, cut off at 0, where d is the distance to the
    // centre and R the larger of the centre's per-axis distances to the grid's edges. Centre (32,
    // 32) has R = 32, so (48, 32) gets 1 - 256 / 1024 = 0.75, while (63, 63) with d² = 1922 would
    // go negative and ends at 0.
    const Case cases[] = {
        {{32, 32}, 100, 32, 32, 1.0f},
        {{32, 32}, 100, 48, 32, 0.75f},
        {{32, 32}, 100, 32, 0, 0.0f},
        {{32, 32}, 100, 63, 63, 0.0f},
        // Spread 400 halves the reach: 16 cells away is already 0.
        {{32, 32}, 400, 40, 32, 0.75f},
        {{32, 32}, 400, 48, 32, 0.0f},
        // A centre at x = 0 measures R to the far edge (64).
        {{0, 0}, 100, 32, 0, 0.75f},
        // A centre beyond the grid: R = 96.
        {{96, 0}, 100, 48, 0, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << "," << c.centre.y << " spread " << c.nSpread << " at " << c.x
                                        << "," << c.y);
        GridOwner g(ORB::CreateGrid(TAV::Float32, 64));
        // Starting from 2 rather than 1 shows that the weight scales the existing cell instead of
        // replacing it.
        for (int i = 0; i < 64 * 64; ++i)
            VolcanoCells(*g)[i] = 2.0f;
        ORB::PrepareVolcanoGrid(*g, c.centre, c.nSpread);
        EXPECT_EQ(VolcanoCells(*g)[c.y * 64 + c.x], 2.0f * c.fWeight);
    }
}

TEST(TerrainVolcano, MakeProfile)
{
    // Defaults h = 0.01; a level of 1.0 under every cell.
    struct Case {
        int32_t nSlope;
        float fAbove;
        float fExpected;
    };
    // On the crater side a cell that starts a above the level ends at level + (h - a) · slope /
    // 100: 0.02 gives 1 - 0.01 = 0.99, and 0.008 at slope 50 gives 1 + 0.002 · 0.5 = 1.001. The
    // 0.005 row is still on the rise, where that formula would give 1.005.
    const Case cases[] = {
        {100, 0.005f, 1.0025f},
        {100, 0.01f, 1.0f},
        {100, 0.02f, 0.99f},
        {100, 0.0f, 1.0f},
        {100, -0.5f, 0.5f},
        // Slope 50: l = 0.0075; past it the crater descends at half the rate.
        {50, 0.008f, 1.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSlope << " " << c.fAbove);
        GridOwner src(ORB::CreateGrid(TAV::Float32, 4)), level(ORB::CreateGrid(TAV::Float32, 4));
        for (int i = 0; i < 16; ++i) {
            VolcanoCells(*level)[i] = 1.0f;
            VolcanoCells(*src)[i] = 1.0f + c.fAbove;
        }
        // MakeVolcanoGrid writes its result into src, so the starting value has to be read first.
        float fBefore = VolcanoCells(*src)[0];
        ORB::MakeVolcanoGrid(*src, *level, 1, c.nSlope, 100);
        for (int i = 0; i < 16; ++i) {
            // Cells at or below the level must stay exactly as they were; raised ones need a
            // tolerance because steps such as 0.01 have no exact float form.
            if (c.fAbove <= 0.0f)
                EXPECT_EQ(VolcanoCells(*src)[i], fBefore);
            else
                EXPECT_NEAR(VolcanoCells(*src)[i], c.fExpected, 1e-6f);
        }
    }
}

namespace {

class TerrainVolcanoLua : public GridLuaFixture {
protected:
    void SetUp() override
    {
        GridLuaFixture::SetUp();
        ORB::LuaRegisterTerrainGen(L);
    }
};

struct VolcanoLuaCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

}  // namespace

TEST_F(TerrainVolcanoLua, Preconditions)
{
    // In the first row R = 2, so the weights 1, 0.75, 0.75 and 0.5 times 4 give 4,3,3,2. In the
    // first MakeVolcano row a height of 1 over level 0 becomes 0.01 - 1 = -0.99, shown times 100.
    // The size 3 and packing 8 rows give both grids the same shape, so the source's own condition
    // is the one that fails.
    const VolcanoLuaCase cases[] = {
        {"local g = G(32, 2, {1, 1, 1, 1}) return select('#', PrepareVolcano(g, point(0, 0))), C(g, 4)", "0 4,3,3,2", ""},
        {"return PrepareVolcano(grid(4))", "nil", "ORB::l_PrepareVolcano: "},
        {"return PrepareVolcano(grid(3), point(1, 1))", "nil", "ORB::l_PrepareVolcano: gSrc->m_uSize % 2 == 0"},
        {"return PrepareVolcano(grid(4, 16), point(1, 1))", "nil", "ORB::l_PrepareVolcano: gSrc->m_packing == TAV::Float32"},
        {"return PrepareVolcano(grid(0), point(0, 0))", "nil", "ORB::l_PrepareVolcano: d2 > 0"},
        {"local g = G(32, 2, {1, 2, 3, 4}) return select('#', MakeVolcano(g, grid(2))), C(g, 100)", "0 -99,-199,-299,-399", ""},
        {"return MakeVolcano(grid(4))", "nil", "ORB::l_MakeVolcano: "},
        {"return MakeVolcano(grid(3), grid(3))", "nil", "ORB::l_MakeVolcano: gSrc->m_uSize % 2 == 0"},
        {"return MakeVolcano(grid(4, 8), grid(4, 8))", "nil", "ORB::l_MakeVolcano: gSrc->m_packing == TAV::Float32"},
        {"return MakeVolcano(grid(4), grid(4), 0)", "nil", "ORB::l_MakeVolcano: nBorder > 0"},
        {"return MakeVolcano(grid(4), grid(4), 1, 100, 0)", "nil", "ORB::l_MakeVolcano: nScale > 0"},
        {"return MakeVolcano(grid(4), grid(2))", "nil", "ORB::l_MakeVolcano: gLevel->m_uSize == gSrc->m_uSize"},
        {"return MakeVolcano(grid(4), grid(4, 16))", "nil", "ORB::l_MakeVolcano: gLevel->m_packing == gSrc->m_packing"},
    };
    RunCases(cases);
}
