// Tests of the terrain patch quad tree: its shape, the detail-level hysteresis and switches, neighbour records, the redundancy pass, bounds updates and the water-presence pyramid.
#include "Gx/Terrain/gxTerrainQuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Orb/Script/luaConfigVars.h"
#include "TerrainGridFixture.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedFloat;
using TEST::ScopedInt;

// Writes the position, in metres, into camera slot 0 only. The tests pass parity 0 to
// SelectPatches and read m_Patches[0], so all three indices have to stay the same for a placed
// camera to have any effect.
void PlaceCamera(GX::TSceneDescr& scene, float x, float y, float z = 100.0f)
{
    scene.m_afCameraParity[0][0] = x;
    scene.m_afCameraParity[0][1] = y;
    scene.m_afCameraParity[0][2] = z;
}

// Patch records, without the band around the map.
std::vector<GX::TerrainPatch> PatchRecords(const GX::TSceneDescr& scene)
{
    // Selected and neighbour records both pass; only band records are dropped. The result is a
    // copy, so it stays valid when the next SelectPatches call refills the scene's list.
    std::vector<GX::TerrainPatch> out;
    for (const GX::TerrainPatch& rec : scene.m_Patches[0])
        if (!(rec.m_uFlags & GX::kPatchBand))
            out.push_back(rec);
    return out;
}

// Records with the selected bit, as (col, row, size).
std::vector<std::array<int32_t, 3>> Selected(const GX::TSceneDescr& scene)
{
    // The final sort is by column, then row, then size. Expected lists are therefore written in
    // that order, whatever order the tree or the distance sort gave the records.
    std::vector<std::array<int32_t, 3>> out;
    for (const GX::TerrainPatch& rec : scene.m_Patches[0])
        if (rec.m_uFlags & GX::kPatchSelected)
            out.push_back({rec.m_nCol, rec.m_nRow, rec.m_nSize});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TerrainQuadTreeShape, SideDepthNodesAndPyramidFollowTheTerrainSize)
{
    // Worked example for 513: 512 tiles in patches of 16 give 32 patches per side, halving 32 down
    // to 1 gives 6 tree levels, and 1 + 4 + 16 + 64 + 256 + 1024 = 1365 nodes. A pyramid cell
    // covers 4 tiles, hence 128 cells across. In these rows the pyramid halves its shorter side
    // down to one cell but stops at 7 levels, so 64 x 32 has 6 and both 128 and 256 have 7.
    struct Case {
        int32_t w, h, side, depth, nodes, perSide, pyrW, pyrH, levels;
    } cases[] = {
        {513, 513, 513, 6, 1365, 32, 128, 128, 7},
        {129, 129, 129, 4, 85, 8, 32, 32, 6},
        {17, 17, 17, 1, 1, 1, 4, 4, 3},
        {600, 600, 1025, 7, 5461, 64, 256, 256, 7},  // not 16n + 1: rounded up to 2^n + 1
        {257, 129, 257, 5, 341, 16, 64, 32, 6},
    };
    for (const Case& c : cases) {
        GridTerrain terrain(c.w, c.h);
        GX::TerrainQuadTree tree(terrain.Get());
        SCOPED_TRACE(c.w);
        EXPECT_EQ(tree.GetSide(), c.side);
        EXPECT_EQ(tree.GetDepth(), c.depth);
        EXPECT_EQ(tree.GetNodeCount(), c.nodes);
        EXPECT_EQ(tree.GetPatchesPerSide(), c.perSide);
        EXPECT_EQ(tree.GetPyramidWidth(), c.pyrW);
        EXPECT_EQ(tree.GetPyramidHeight(), c.pyrH);
        EXPECT_EQ(tree.GetPyramidLevels(), c.levels);
    }
}

TEST(TerrainQuadTreeShape, LeafBoundsAreInMetresWithTheVisibilityMargin)
{
    // Heights are in hundredths of a metre, so 1000 is 10 m. Vertices lie 300 units apart and a
    // patch is 16 tiles, or 4800 units, which puts vertex (20, 20) inside patch (1, 1), clear of
    // the edges it shares with its neighbours.
    GridTerrain terrain(129, 129, 1000);
    terrain.H(20, 20) = 3000;  // patch (1, 1)
    terrain.SetWater(0, 0, 4800 * 2, 4800, 2500);  // patches (0, 0) and (1, 0): water above the ground
    GX::TerrainQuadTree tree(terrain.Get());
    const int32_t nFirstLeaf = 21;  // depth 4: 1 + 4 + 16
    const GX::TerrainBoundsNode& dry = tree.GetNode(nFirstLeaf + 3);  // child 4 of the first quarter: patch (1, 1)
    EXPECT_FLOAT_EQ(dry.m_fMin, 10.0f);
    EXPECT_FLOAT_EQ(dry.m_fMax, 30.0f + 5.0f);
    // The water surface counts towards the upper bound: this leaf's ground is flat at 10 m, but
    // water at 25 m raises its maximum to 25 + 5 = 30 m.
    const GX::TerrainBoundsNode& wet = tree.GetNode(nFirstLeaf);
    EXPECT_FLOAT_EQ(wet.m_fMax, 25.0f + 5.0f);
    EXPECT_EQ(wet.m_bDrawnCoarse, 1);
    // The root spans the bounds of everything below it: the lowest minimum is 10 and the highest
    // maximum is 35, from patch (1, 1). The 5 m margin is already in the leaf values and is not
    // added again on the way up.
    EXPECT_FLOAT_EQ(tree.GetNode(0).m_fMin, 10.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(0).m_fMax, 35.0f);
    EXPECT_EQ(tree.GetNode(0).m_bDrawnCoarse, 0);
}

// The shared terrain has 8 x 8 patches of 48 m, 384 m on a side. Each test builds its own tree,
// since the tree remembers which squares it drew coarse and would carry that from one test into
// the next.
class TerrainSelection : public ::testing::Test {
protected:
    TerrainSelection() : m_Scene(0) {}
    GridTerrain m_Terrain{129, 129};
    GX::TSceneDescr m_Scene;
};

// One tree serves all the steps, because the result depends on the previous selection. A coarse
// square stays coarse at 251 m and splits by 240 m; once split it stays fine through 280 and 299 m
// and turns coarse again at 301 m. The order of the steps is therefore part of the test: 260 m
// gives coarse here only because the step before it was coarse.
TEST_F(TerrainSelection, TwoPatchSquareTurnsCoarseWithHysteresis)
{
    ScopedInt maxLod(GX::g_nMaxTerrainLOD, 2);
    GX::TerrainQuadTree tree(m_Terrain.Get());
    // Camera left of the map level with the first 2-square (cols 0-1, rows 0-1).
    struct Step {
        float fDistance;
        bool bCoarse;
    } steps[] = {{320, true}, {260, true}, {251, true}, {240, false}, {280, false}, {299, false}, {301, true}, {200, false}};
    for (const Step& s : steps) {
        // The 2-square is 96 m across, so y = 48 puts the camera level with the middle of its left
        // side, and x alone sets the distance to that side.
        PlaceCamera(m_Scene, -s.fDistance, 48.0f);
        tree.SelectPatches(m_Scene, 0);
        const auto sel = Selected(m_Scene);
        const bool bCoarse = std::find(sel.begin(), sel.end(), std::array<int32_t, 3>{0, 0, 2}) != sel.end();
        EXPECT_EQ(bCoarse, s.bCoarse) << "at " << s.fDistance << " m";
    }
}

TEST_F(TerrainSelection, SwitchesShapeTheSelection)
{
    {
        // With detail levels off, distance plays no part: a camera 5000 m off the map on both axes
        // still gets all 64 single patches.
        ScopedInt useLod(GX::g_nUseTerrainLOD, 0);
        GX::TerrainQuadTree tree(m_Terrain.Get());
        PlaceCamera(m_Scene, -5000.0f, -5000.0f);
        tree.SelectPatches(m_Scene, 0);
        const auto sel = Selected(m_Scene);
        EXPECT_EQ(sel.size(), 64u);  // every leaf of the 8 x 8 patches
        EXPECT_TRUE(std::all_of(sel.begin(), sel.end(), [](const auto& s) { return s[2] == 1; }));
    }
    {
        // A minimum of 4 leaves the 8 x 8 patches as four squares of 4 x 4. One camera stands
        // inside the map and one far outside, to show that closeness does not split a square below
        // the minimum.
        ScopedInt minLod(GX::g_nMinTerrainLOD, 4);
        GX::TerrainQuadTree tree(m_Terrain.Get());
        for (float fCam : {100.0f, -500.0f}) {
            PlaceCamera(m_Scene, fCam, fCam);
            tree.SelectPatches(m_Scene, 0);
            const std::vector<std::array<int32_t, 3>> expected = {{0, 0, 4}, {0, 4, 4}, {4, 0, 4}, {4, 4, 4}};
            EXPECT_EQ(Selected(m_Scene), expected) << "camera at " << fCam;
            EXPECT_EQ(PatchRecords(m_Scene).size(), 4u);  // nothing finer inside
        }
    }
    {
        // Setting both patch numbers narrows the selection to that one patch. (3, 5) is away from
        // the map's border, so all eight neighbours exist and the list holds 1 + 8 = 9 records.
        ScopedInt tx(GX::g_nTPatchX, 3), ty(GX::g_nTPatchY, 5), useLod(GX::g_nUseTerrainLOD, 0);
        GX::TerrainQuadTree tree(m_Terrain.Get());
        PlaceCamera(m_Scene, 0.0f, 0.0f);
        tree.SelectPatches(m_Scene, 0);
        const std::vector<std::array<int32_t, 3>> expected = {{3, 5, 1}};
        EXPECT_EQ(Selected(m_Scene), expected);
        // Its eight neighbours come as neighbour records (flag 8 alone).
        ASSERT_EQ(PatchRecords(m_Scene).size(), 9u);
        for (const GX::TerrainPatch& rec : PatchRecords(m_Scene)) {
            EXPECT_LE(std::abs(rec.m_nCol - 3), 1);
            EXPECT_LE(std::abs(rec.m_nRow - 5), 1);
            // The near flag depends on the camera's distance, so it is masked out. What remains is
            // 9 for the chosen patch, the selected bit plus 8, and 8 for a neighbour.
            EXPECT_EQ(rec.m_uFlags & ~GX::kPatchNear, (rec.m_nCol == 3 && rec.m_nRow == 5) ? 9 : 8);
        }
    }
}

// With gx.TerrainAABB set, the boxes of the selected patches go to the frame's debug shapes: the
// leaves white in a main view, the coarse squares in their level's colour except in a reflection.
TEST_F(TerrainSelection, TerrainAABBQueuesTheSelectedBoxes)
{
    auto* pAABB = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.TerrainAABB"));
    ASSERT_NE(pAABB, nullptr);
    const struct {
        const char* szName;
        int32_t nAABB, nFlags, nMinLod;
        size_t uBoxes;
        uint32_t uColor;
    } cases[] = {
        {"leaves of a main view", 1, 0x1, 1, 64, 0xFFFFFFFFu},
        {"leaves of another view", 1, 0x0, 1, 0, 0},
        {"coarse squares", 1, 0x0, 4, 4, 0xFF00FF00u},
        {"coarse squares of a reflection", 1, 0x2, 4, 0, 0},
        {"switched off", 0, 0x1, 1, 0, 0},
    };
    // The queue is one object shared by the whole program. Building, clearing and reading all use
    // parity 0, and it is cleared before each case so that boxes from the previous one are not
    // counted again.
    GX::DelayedRenderer& queue = GX::DelayedRenderer::Get();
    queue.SetBuildParity(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The leaf cases turn detail levels off to get all 64 patches at size 1. The coarse cases
        // need them on, with a minimum of 4, which gives the four squares.
        ScopedInt aabb(*pAABB, c.nAABB), useLod(GX::g_nUseTerrainLOD, c.nMinLod > 1 ? 1 : 0);
        ScopedInt minLod(GX::g_nMinTerrainLOD, c.nMinLod);
        queue.Clear(0);
        GX::TerrainQuadTree tree(m_Terrain.Get());
        PlaceCamera(m_Scene, 100.0f, 100.0f);
        m_Scene.m_nFlags = c.nFlags;
        tree.SelectPatches(m_Scene, 0);
        const std::vector<GX::DelayedShape> shapes = queue.Snapshot(0);
        EXPECT_EQ(shapes.size(), c.uBoxes);
        for (const GX::DelayedShape& shape : shapes) {
            EXPECT_EQ(shape.kind, GX::DelayedShape::Box);
            EXPECT_EQ(shape.color, c.uColor);
            // Boxes in metres, as the patches lie: a leaf is 48 m across, a square of four 192 m.
            EXPECT_FLOAT_EQ(shape.data[3] - shape.data[0], c.nMinLod * 48.0f);
        }
    }
    queue.Clear(0);
    m_Scene.m_nFlags = 0;
}

TEST_F(TerrainSelection, SortVisOrdersTheListNearestFirst)
{
    ScopedInt useLod(GX::g_nUseTerrainLOD, 0);
    GX::TerrainQuadTree tree(m_Terrain.Get());
    PlaceCamera(m_Scene, 300.0f, 10.0f);
    auto isSorted = [&] {
        const auto& list = m_Scene.m_Patches[0];
        return std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.m_fDist2 < b.m_fDist2; });
    };
    tree.SelectPatches(m_Scene, 0);
    EXPECT_TRUE(isSorted());
    {
        // The camera stands near the right side of the map at x = 300, while tree order begins
        // with the patches at the left, so an unsorted list cannot pass for a sorted one.
        ScopedInt sort(GX::g_nSortVis, 0);
        tree.SelectPatches(m_Scene, 0);
        EXPECT_FALSE(isSorted());  // tree order
        // The sort setting is still 0 in this scope: occlusion alone is enough to bring the
        // nearest-first order back.
        ScopedInt occlusion(GX::g_nOcclusion, 1);
        tree.SelectPatches(m_Scene, 0);
        EXPECT_TRUE(isSorted());
    }
}

TEST_F(TerrainSelection, FrustumAndNearDistanceShapeTheRecords)
{
    ScopedInt useLod(GX::g_nUseTerrainLOD, 0);
    GX::TerrainQuadTree tree(m_Terrain.Get());
    // Two planes: 0 <= x <= 100 m (patch columns 0 to 2).
    GX::Frustum& f = m_Scene.m_Frustum[0];
    f.m_nPlanes = 2;
    // A point is inside when a * x + b * y + c * z + d is not negative. The first plane gives x >=
    // 0, the second 100 - x >= 0. Columns of 48 m start at 0, 48, 96 and 144, so column 2 is cut
    // by the second plane and column 3 lies wholly outside.
    const float planes[2][4] = {{1, 0, 0, 0}, {-1, 0, 0, 100}};
    std::copy(&planes[0][0], &planes[0][0] + 8, &f.m_Planes[0][0]);
    m_Scene.m_fNearDistance = 60.0f;
    PlaceCamera(m_Scene, 24.0f, 24.0f);
    tree.SelectPatches(m_Scene, 0);
    for (const GX::TerrainPatch& rec : m_Scene.m_Patches[0]) {
        // Neighbour records are skipped, as they may lie beyond the planes; the limits below hold
        // for the selected ones.
        if (!(rec.m_uFlags & GX::kPatchSelected))
            continue;
        EXPECT_LE(rec.m_nCol, 2);
        // The near test counts 47 m per patch: patch (1, 1) lies 23 m away on each axis.
        const bool bNear = rec.m_nCol <= 1 && rec.m_nRow <= 1;
        // At 47 m per patch, patch (1, 1) is 23 m away on both axes, about 33 m in all and under
        // the 60 m limit. Column or row 2 starts at 94 m, 70 m from the camera, and is past it.
        EXPECT_EQ((rec.m_uFlags & GX::kPatchNear) != 0, bNear) << rec.m_nCol << "," << rec.m_nRow;
        // x = 100 m cuts column 2: only it keeps a plane to test.
        EXPECT_EQ(rec.m_uPlaneMask != 0, rec.m_nCol == 2) << rec.m_nCol;
    }
    EXPECT_EQ(Selected(m_Scene).size(), 3u * 8u);
    m_Scene.m_Frustum[0].Reset();
}

// A frame whose camera is not finite (a degenerate view) selects nothing and converts nothing;
// the next good camera selects as before.
TEST_F(TerrainSelection, ACameraThatIsNotFiniteSelectsNothing)
{
    GX::TerrainQuadTree tree(m_Terrain.Get());
    PlaceCamera(m_Scene, 24.0f, 24.0f);
    tree.SelectPatches(m_Scene, 0);
    const size_t uGood = Selected(m_Scene).size();
    ASSERT_GT(uGood, 0u);
    // The whole list has to be empty, band and neighbour records included, not just free of
    // selected ones.
    for (const float fBad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        PlaceCamera(m_Scene, fBad, 24.0f);
        tree.SelectPatches(m_Scene, 0);
        EXPECT_TRUE(m_Scene.m_Patches[0].empty());
    }
    PlaceCamera(m_Scene, 24.0f, 24.0f);
    tree.SelectPatches(m_Scene, 0);
    EXPECT_EQ(Selected(m_Scene).size(), uGood);
}

TEST_F(TerrainSelection, BandRecordsSurroundTheMap)
{
    ScopedInt band(GX::g_nRenderBandOutsideMap, 100);
    GX::TerrainQuadTree tree(m_Terrain.Get());
    PlaceCamera(m_Scene, -10.0f, 20.0f, 30.0f);
    tree.SelectPatches(m_Scene, 0);
    std::vector<GX::TerrainPatch> bands;
    for (const GX::TerrainPatch& rec : m_Scene.m_Patches[0])
        if (rec.m_uFlags & GX::kPatchBand)
            bands.push_back(rec);
    // The band makes a ring of eight boxes around the map: four sides and four corners.
    ASSERT_EQ(bands.size(), 8u);
    const GX::TerrainPatch& left = *std::find_if(bands.begin(), bands.end(), [](const auto& r) {
        return r.m_aBox[0] == -9999 && r.m_aBox[1] == 0;  // -100 m x 100 + 0.1, truncated
    });
    EXPECT_EQ(left.m_uFlags, GX::kPatchBand);
    // The box holds its minimum corner in entries 0 to 2 and its maximum in 3 to 5, in world
    // units. As with x, the lower height is -10 m x 100 + 0.1 = -999.9, truncated to -999, while
    // m_fZMin keeps the same height in metres. The upper height of 5000 is 50 m.
    EXPECT_EQ(left.m_aBox[2], -999);
    EXPECT_EQ(left.m_aBox[4], 38400);
    EXPECT_EQ(left.m_aBox[5], 5000);
    EXPECT_FLOAT_EQ(left.m_fDist2, 0.0f);  // the camera stands in it
    EXPECT_FLOAT_EQ(left.m_fZMin, -10.0f);
    EXPECT_EQ(left.m_nSize, 0);
}

TEST_F(TerrainSelection, GridRedundancyPassMatchesThePairwiseTest)
{
    std::mt19937 rng(7);
    GridTerrain terrain(513, 513);
    for (int32_t y = 0; y < 513; ++y)
        for (int32_t x = 0; x < 513; ++x)
            terrain.H(x, y) = uint16_t(1000 + (x * 37 + y * 91) % 4000);
    GX::TerrainQuadTree tree(terrain.Get());
    // The map is 1536 m across, so positions from -200 to 1700 also put some cameras outside it,
    // on either side.
    std::uniform_real_distribution<float> pos(-200.0f, 1700.0f), dir(-1.0f, 1.0f);
    ScopedInt band(GX::g_nRenderBandOutsideMap, 500);
    for (int32_t i = 0; i < 40; ++i) {
        PlaceCamera(m_Scene, pos(rng), pos(rng), 50.0f);
        GX::Frustum& f = m_Scene.m_Frustum[0];
        f.Reset();
        f.m_nPlanes = 3;
        for (uint32_t p = 0; p < 3; ++p) {
            const float a = dir(rng), b = dir(rng);
            f.m_Planes[p][0] = a, f.m_Planes[p][1] = b, f.m_Planes[p][2] = 0.0f;
            // This offset makes each plane evaluate to 100 at the camera, which keeps the camera
            // inside all three. With a = 0.6, b = 0.8 and the camera at (100, 200), the offset is
            // -(60 + 160) + 100 = -120, and 220 - 120 = 100.
            f.m_Planes[p][3] = -(a * m_Scene.m_afCameraParity[0][0] + b * m_Scene.m_afCameraParity[0][1]) + 100.0f;
        }
        m_Scene.m_nFlags = (i % 3 == 0) ? 0x2 : 0x1;
        tree.m_bPairwiseRedundancy = false;
        // Selection depends on the flags left by the previous one, so without this extra run the
        // grid pass and the pairwise pass could start from different states and differ for that
        // reason alone.
        tree.SelectPatches(m_Scene, 0);  // settles the drawn-coarse flags for this camera
        tree.SelectPatches(m_Scene, 0);
        // This has to be a copy, since the pairwise run below refills the same list.
        const std::vector<GX::TerrainPatch> grid = m_Scene.m_Patches[0];
        tree.m_bPairwiseRedundancy = true;
        tree.SelectPatches(m_Scene, 0);
        const std::vector<GX::TerrainPatch>& pairwise = m_Scene.m_Patches[0];
        ASSERT_EQ(grid.size(), pairwise.size()) << "view " << i;
        for (size_t r = 0; r < grid.size(); ++r) {
            EXPECT_EQ(grid[r].m_nCol, pairwise[r].m_nCol);
            EXPECT_EQ(grid[r].m_nRow, pairwise[r].m_nRow);
            EXPECT_EQ(grid[r].m_nSize, pairwise[r].m_nSize);
            EXPECT_EQ(grid[r].m_uFlags, pairwise[r].m_uFlags);
            EXPECT_EQ(grid[r].m_fDist2, pairwise[r].m_fDist2);
        }
    }
    m_Scene.m_Frustum[0].Reset();
    m_Scene.m_nFlags = 0;
}

TEST_F(TerrainSelection, NeighbourRecordInsideACoarseSquareIsRemoved)
{
    // A selected leaf next to a coarse square: its neighbour records that fall inside the square
    // are dropped, the coarse record stays.
    std::vector<GX::TerrainPatch> list(3);
    list[0].m_nCol = 1, list[0].m_nRow = 1, list[0].m_nSize = 1, list[0].m_uFlags = 9;
    list[1].m_nCol = 2, list[1].m_nRow = 1, list[1].m_nSize = 1, list[1].m_uFlags = 8;  // inside the square
    // The square covers columns 2 to 3 and rows 0 to 1. Patch (2, 1) lies within it, while patch
    // (1, 1) ends at column 2, exactly where the square begins.
    list[2].m_nCol = 2, list[2].m_nRow = 0, list[2].m_nSize = 2, list[2].m_uFlags = 9;
    GX::TerrainQuadTree::RemoveRedundantPairwise(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_nCol, 1);  // touching the square is not overlapping it
    EXPECT_EQ(list[1].m_nSize, 2);
}

TEST(TerrainQuadTreeHeights, UpdateWidensTouchedLeavesOnly)
{
    GridTerrain terrain(129, 129, 1000);
    GX::TerrainQuadTree tree(terrain.Get());
    std::vector<GX::TerrainBoundsNode> before;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        before.push_back(tree.GetNode(i));
    terrain.H(40, 8) = 5000;  // inside patch (2, 0), away from its edges
    // The tree learns of a height change only through this call, with a box in world units: vertex
    // 40 is at 40 x 300 = 12000. Nodes the box does not reach have to keep their bounds.
    tree.UpdateHeights(TAV::Box({40 * 300, 8 * 300, TAV::nInvalidZ}, {40 * 300 + 1, 8 * 300 + 1, TAV::nInvalidZ}));
    // Leaves: 21 + quarter order; patch (2, 0) is child 1 of the second quarter: 21 + 4.
    const int32_t nLeaf = 25, nParent = 6;
    // The children of node i are 4i + 1 to 4i + 4, so the path up from leaf 25 is 6, 1, 0. Each of
    // them takes the new maximum of 50 + 5 = 55 m, and no other node may change.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i) {
        const bool bChanged = i == nLeaf || i == nParent || i == 1 || i == 0;
        EXPECT_EQ(tree.GetNode(i).m_fMax != before[size_t(i)].m_fMax, bChanged) << "node " << i;
    }
    EXPECT_FLOAT_EQ(tree.GetNode(nLeaf).m_fMax, 55.0f);
    // Lowering never shrinks the bounds.
    terrain.H(40, 8) = 100;
    // The update only widens: the new height of 1 m lowers the minimum, but the maximum stays at
    // 55 m although the peak is gone.
    tree.UpdateHeights(TAV::Box({40 * 300, 8 * 300, TAV::nInvalidZ}, {40 * 300 + 1, 8 * 300 + 1, TAV::nInvalidZ}));
    EXPECT_FLOAT_EQ(tree.GetNode(nLeaf).m_fMax, 55.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(nLeaf).m_fMin, 1.0f);
}

TEST(TerrainQuadTreeOddSide, DrawsThePatchesThatFitAndReadsNothingPastTheGrid)
{
    // The tree's side rounds up to 65 vertices, room for four patches per side, but 39 tiles hold
    // only two whole patches of 16. The other tree leaves have no full patch of terrain beneath
    // them and must not be selected.
    GridTerrain terrain(40, 40, 700);  // 39 tiles: two whole patches per side
    GX::TerrainQuadTree tree(terrain.Get());
    EXPECT_EQ(tree.GetSide(), 65);
    EXPECT_EQ(tree.GetPatchesAcross(), 2);
    GX::TSceneDescr scene(0);
    ScopedInt useLod(GX::g_nUseTerrainLOD, 0), band(GX::g_nRenderBandOutsideMap, 0);
    tree.SelectPatches(scene, 0);
    const std::vector<std::array<int32_t, 3>> expected = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    EXPECT_EQ(Selected(scene), expected);
    // Nothing is checked after these two calls. Their boxes reach the last vertex, at 39 x 300,
    // and the point is that both run to the end on a grid smaller than the tree.
    tree.UpdateHeights(TAV::Box({0, 0, TAV::nInvalidZ}, {39 * 300, 39 * 300, TAV::nInvalidZ}));
    tree.BuildWaterPyramid(TAV::Box({0, 0, TAV::nInvalidZ}, {39 * 300, 39 * 300, TAV::nInvalidZ}));
}

TEST(WaterPyramid, DryMapHasNoWaterUnlessCullingIsOff)
{
    GridTerrain terrain(129, 129, 1000, 1000);  // water exactly at the ground: dry
    GX::TerrainQuadTree tree(terrain.Get());
    // A cell with dry ground and no water reads 2, and on a map that is dry throughout, merging
    // cells upwards has to keep that value on every level.
    for (int32_t k = 0; k < tree.GetPyramidLevels(); ++k)
        EXPECT_EQ(tree.GetPyramidCell(k, 0, 0), 2) << "level " << k;
    for (auto [x, y] : {std::pair{0, 0}, {-500, -500}, {20000, 20000}, {99999, 99999}})
        EXPECT_FALSE(tree.HasWaterAt(x, y));
    // With reflection culling off, the query reports water everywhere, even on this dry map.
    ScopedInt cull(GX::g_nCullReflection, 0);
    EXPECT_TRUE(tree.HasWaterAt(0, 0));
}

TEST(WaterPyramid, PondSetsWaterBitsUpThePyramid)
{
    GridTerrain terrain(129, 129, 1000);
    // The pond covers 2400 x 2400 units of a 4800-unit slot: 24000 / 4800 = 5, so it starts at the
    // corner of slot (5, 5) and leaves the rest of that slot dry.
    terrain.SetWater(24000, 24000, 26400, 26400, 1500);  // a pond around (25000, 25000)
    GX::TerrainQuadTree tree(terrain.Get());
    EXPECT_TRUE(tree.HasWaterAt(25000, 25000));
    EXPECT_FALSE(tree.HasWaterAt(1000, 1000));
    // Points off the map clamp to the edge cells.
    EXPECT_FALSE(tree.HasWaterAt(-100, -100));
    EXPECT_FALSE(tree.HasWaterAt(1 << 30, 1 << 30));
    // Map slot (5, 5) holds the pond; its block on level 2 is one slot.
    EXPECT_TRUE(tree.HasWaterInSlotBlock(5, 5, 0, false));
    EXPECT_TRUE(tree.HasWaterInSlotBlock(5, 5, 0, true));  // its banks are dry
    EXPECT_FALSE(tree.HasWaterInSlotBlock(0, 0, 0, false));
    EXPECT_TRUE(tree.HasWaterInSlotBlock(0, 0, 3, false));  // the 8 x 8 block holds it
}

TEST(WaterPyramid, BoxRebuildMatchesAFullBuild)
{
    GridTerrain terrain(129, 129, 1000);
    // Water at 900 lies below the ground at 1000, so the map starts out dry. Lowering three
    // vertices to 500 brings the water above the ground there.
    terrain.SetWater(0, 0, 38400, 38400, 900);
    GX::TerrainQuadTree tree(terrain.Get());
    // Lower a few vertices under the water, then rebuild only over their box.
    for (int32_t x = 50; x < 53; ++x)
        terrain.H(x, 70) = 500;
    tree.BuildWaterPyramid(TAV::Box({50 * 300, 70 * 300, TAV::nInvalidZ}, {52 * 300 + 1, 70 * 300 + 1, TAV::nInvalidZ}));
    // A tree built from the changed terrain serves as the reference. Every cell of every level is
    // compared, so a parent left stale by the partial rebuild shows up, as does a cell changed
    // outside the box.
    GX::TerrainQuadTree fresh(terrain.Get());
    for (int32_t k = 0; k < tree.GetPyramidLevels(); ++k)
        for (int32_t r = 0; r < (tree.GetPyramidHeight() >> k); ++r)
            for (int32_t c = 0; c < (tree.GetPyramidWidth() >> k); ++c)
                ASSERT_EQ(tree.GetPyramidCell(k, c, r), fresh.GetPyramidCell(k, c, r)) << k << ":" << c << "," << r;
    EXPECT_TRUE(tree.HasWaterAt(51 * 300, 70 * 300));
}

}  // namespace
