// The grass renderer's choices: copy per view direction, pass of a group, fade parameters, bending band and the cells a view draws.
#include "Gx/Grass/gxGrassRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace GX::Grass;

TEST(GrassDraw, CopyFollowsTheCamera)
{
    struct Case {
        const char* szWhat;
        float dx, dy, viewX, viewY;
        uint32_t uCopy;
    } cases[] = {
        // A camera due west of the centre: atan2 = π, t = 1, copy trunc(8.5) mod 8 = 0.
        {"due west", -500.0f, 0.0f, 1.0f, 0.0f, 0},
        {"due east", 500.0f, 0.0f, 1.0f, 0.0f, 4},
        {"due north", 0.0f, 500.0f, 1.0f, 0.0f, 6},
        {"due south", 0.0f, -500.0f, 1.0f, 0.0f, 2},
        // Inside the cell the view direction decides: looking east means the camera "comes from" west.
        {"inside, looking east", 10.0f, 10.0f, 1.0f, 0.0f, 0},
        {"inside, looking west", 10.0f, 10.0f, -1.0f, 0.0f, 4},
        {"inside, looking south", -20.0f, 5.0f, 0.0f, -1.0f, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyIndex(ViewT(c.dx, c.dy, c.viewX, c.viewY), 8), c.uCopy) << c.szWhat;
    EXPECT_FLOAT_EQ(ViewT(-500.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(CopyIndex(0.73f, 1), 0u);
}

TEST(GrassDraw, GroupsDrawInTheirPassOnly)
{
    for (int32_t nPass : {0, 1, 2, 6}) {
        EXPECT_EQ(DrawsInPass(false, nPass), nPass != kSortedPass) << nPass;
        EXPECT_EQ(DrawsInPass(true, nPass), nPass == kSortedPass) << nPass;
    }
}

TEST(GrassDraw, FadeParameters)
{
    float f[4];
    FadeParams(80.0f, 100.0f, f);
    const float d = 80.0f * 80.0f - 100.0f * 100.0f;
    EXPECT_FLOAT_EQ(f[0], -1.0f / d);
    EXPECT_FLOAT_EQ(f[1], 6400.0f / d);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 0.0f);
    // The squared distance max² fades to 0 and min² to 1.
    EXPECT_NEAR(f[0] * 6400.0f + f[1], 0.0f, 1e-6f);
    EXPECT_NEAR(f[0] * 10000.0f + f[1], 1.0f, 1e-6f);
    // Equal ranges: a hard cut, finite and whole up to it.
    FadeParams(50.0f, 50.0f, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.0f);
}

TEST(GrassDraw, EffectChoice)
{
    BendingState still;
    BendingState bending;
    bending.m_fLength = 3.0f;
    struct Case {
        const char* szWhat;
        float fMin, fDist;
        const BendingState* pBending;
        bool bInBand;
        GrassEffect want;
    } cases[] = {
        {"far cell", 100.0f, 40.0f, &still, false, GrassEffect::Far},
        {"near, nothing bends", 100.0f, 10.0f, &still, false, GrassEffect::Plain},
        {"near, in the band", 100.0f, 10.0f, &bending, true, GrassEffect::Bending},
        {"near, off the band", 100.0f, 10.0f, &bending, false, GrassEffect::Far},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseEffect(c.fMin, c.fDist, *c.pBending, c.bInBand), c.want) << c.szWhat;
}

TEST(GrassDraw, BendingBand)
{
    BendingState b;
    b.m_afBegin[0] = 24.0f;  // the middle of cell (1, 1), metres
    b.m_afBegin[1] = 24.0f;
    b.m_fLength = 2.0f;
    b.m_fWidth = 1.0f;
    EXPECT_TRUE(InBendingBand(1, 1, 0.5f, b));
    EXPECT_FALSE(InBendingBand(5, 5, 0.5f, b));
    EXPECT_FALSE(InBendingBand(1, 4, 0.5f, b));
}

// A 3 × 2 grid with groups in cells (0, 0), (2, 0) and (1, 1).
GX::Grass::Grid ThreeCells()
{
    Grid grid;
    ResetGrid(grid, 3 * kCellSize, 2 * kCellSize);
    for (size_t i : {size_t(0), size_t(2), size_t(4)})
        grid.m_Cells[i].m_Groups.resize(1);
    return grid;
}

TEST(GrassDraw, CellsOfTheView)
{
    Grid grid = ThreeCells();
    std::vector<GX::TerrainPatch> patches(3);
    patches[0].m_nSize = 2;  // covers (0..1, 0..1)
    patches[0].m_uFlags = GX::kPatchSelected;
    patches[1].m_nCol = 2;
    patches[1].m_nSize = 1;
    patches[1].m_uFlags = GX::kPatchSelected;
    patches[1].m_fDist2 = 90.0f * 90.0f;  // beyond the fade range
    patches[2].m_nCol = 2;
    patches[2].m_nSize = 1;  // not selected
    const float camera[3] = {0.0f, 0.0f, 0.0f};
    std::vector<Cell*> cells;
    CollectCells(grid, patches, camera, 80.0f, 0, cells);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], &grid.m_Cells[0]);
    EXPECT_EQ(cells[1], &grid.m_Cells[4]);
    // The opaque pass measures the distances too: the far effect is chosen by them.
    EXPECT_NEAR(cells[1]->m_fDistance, std::sqrt(72.0f * 72.0f * 2), 1e-3f);

    // Sorted pass: farthest first, with their distances.
    CollectCells(grid, patches, camera, 80.0f, kSortedPass, cells);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], &grid.m_Cells[4]);
    EXPECT_NEAR(cells[0]->m_fDistance, std::sqrt(72.0f * 72.0f * 2), 1e-3f);
    EXPECT_NEAR(cells[1]->m_fDistance, std::sqrt(24.0f * 24.0f * 2), 1e-3f);

    // A fade range of 0 draws nothing.
    CollectCells(grid, patches, camera, 0.0f, 0, cells);
    EXPECT_TRUE(cells.empty());
}

}  // namespace
