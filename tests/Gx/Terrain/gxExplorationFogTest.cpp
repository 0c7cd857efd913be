// Tests of the exploration fog: the fog mesh's size and shape, the filtered heights, the normal map, the task's hand-over to the fog pass and the thickness target's size.
#include "Gx/Terrain/gxExplorationFog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

// The count is 6 vertices per cell plus 6 for the base plane. Cells per side are (vertices - 1) /
// downsampling, rounded up: 18 vertices at 4 give 17 / 4, so 5 columns. The built mesh must match
// the count exactly, since the vertex buffer is sized by it.
TEST(gxExplorationFogMesh, VertexCountFollowsTheDownsampling)
{
    struct Case {
        int32_t w, h, d, count;
    } cases[] = {
        {17, 33, 1, 6 * 16 * 32 + 6},
        {17, 33, 0, 6 * 16 * 32 + 6},   // below 1 counts as 1
        {17, 33, -4, 6 * 16 * 32 + 6},
        {17, 33, 4, 6 * 4 * 8 + 6},
        {18, 34, 4, 6 * 5 * 9 + 6},     // a last, narrower row and column
        {17, 17, 100, 6 + 6},
        {1, 1, 1, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GX::GetExplorationFogVertexCount(c.w, c.h, c.d), c.count) << c.w << " " << c.h << " " << c.d;
        // The terrain is at least 2 by 2 so that its grids can be laid out. The 1 by 1 case
        // therefore checks the count alone and skips the mesh.
        GridTerrain t(std::max(c.w, 2), std::max(c.h, 2));
        if (c.w < 2)
            continue;
        std::vector<GX::FogVertex> filtered, mesh;
        GX::FilterExplorationHeights(t->m_pHeightMap, c.w, c.h, filtered);
        GX::BuildExplorationFogMesh(filtered, c.w, c.h, c.d, mesh);
        EXPECT_EQ(int32_t(mesh.size()), c.count) << c.w << " " << c.h << " " << c.d;
    }
    // The getters raise values below 1 to 1, so no caller divides by zero or steps backwards.
    ScopedInt d(GX::g_nExplorationFogDownsampling, 0);
    EXPECT_EQ(GX::GetExplorationFogDownsampling(), 1);
    ScopedInt rt(GX::g_nExplorationRTDownsampling, -2);
    EXPECT_EQ(GX::GetExplorationRTDownsampling(), 1);
}

TEST(gxExplorationFogMesh, CellsAreCutAtTheMapEdgeAndTheBasePlaneComesLast)
{
    GridTerrain t(6, 4, 700);
    std::vector<GX::FogVertex> filtered, mesh;
    GX::FilterExplorationHeights(t->m_pHeightMap, 6, 4, filtered);
    GX::BuildExplorationFogMesh(filtered, 6, 4, 4, mesh);
    // 5 columns at a step of 4 give two cells across, and 3 rows give one down: 2 * 6 vertices,
    // then 6 for the base.
    ASSERT_EQ(mesh.size(), 2u * 6u + 6u);
    const auto XY = [&](size_t i) { return std::pair<int, int>(mesh[i].m_uX, mesh[i].m_uY); };
    // The first cell spans 4 columns and the rows up to the last; the second only column 5.
    EXPECT_EQ(XY(0), std::make_pair(0, 0));
    EXPECT_EQ(XY(1), std::make_pair(4, 0));
    EXPECT_EQ(XY(2), std::make_pair(4, 3));
    EXPECT_EQ(XY(5), std::make_pair(0, 3));
    // Vertices 6 to 11 are the second cell: 7 and 8 are its right-hand corners, cut at column 5
    // where a full step would end at 8.
    EXPECT_EQ(XY(7), std::make_pair(5, 0));
    EXPECT_EQ(XY(8), std::make_pair(5, 3));
    // The base plane spans the whole map at height 0. Its triangles run the other way round from
    // the cells': a cell starts (0, 0), (4, 0), (4, 3), the base (0, 0), (5, 3), (5, 0).
    const std::pair<int, int> base[6] = {{0, 0}, {5, 3}, {5, 0}, {0, 0}, {0, 3}, {5, 3}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(XY(12 + i), base[i]) << i;
        EXPECT_EQ(mesh[12 + i].m_uHeight, 0u) << i;
    }
}

TEST(gxExplorationFogHeights, BorderRingIsZeroAndInnerVerticesTakeTheHighestWithinRadiusFive)
{
    GridTerrain t(20, 20, 100);
    t.H(10, 10) = 900;  // a peak
    t.H(0, 5) = 5000;   // on the border: never sampled
    std::vector<GX::FogVertex> f;
    GX::FilterExplorationHeights(t->m_pHeightMap, 20, 20, f);
    // The filtered grid is row by row, 20 vertices wide, just like the height map.
    const auto At = [&](int32_t x, int32_t y) { return f[size_t(y) * 20 + size_t(x)].m_uHeight; };
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(At(i, 0), 0u);
        EXPECT_EQ(At(i, 19), 0u);
        EXPECT_EQ(At(0, i), 0u);
        EXPECT_EQ(At(19, i), 0u);
    }
    // A height counts when dx^2 + dy^2 is strictly below 25, so the peak at (10, 10) reaches x =
    // 14 but not 15.
    struct Case {
        int32_t x, y;
        uint32_t h;
    } cases[] = {
        {10, 10, 900}, {14, 10, 900}, {15, 10, 100},  // 4^2 < 25, 5^2 is not
        {13, 13, 900}, {14, 13, 100},                 // 9 + 9 < 25, 16 + 9 is not
        {1, 5, 100},                                   // the border's height is not taken
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.x, c.y), c.h) << c.x << " " << c.y;
    // Each filtered vertex carries its own grid position, which the mesh relies on when it picks
    // vertices out by step.
    EXPECT_EQ(f[size_t(7) * 20 + 3].m_uX, 3);
    EXPECT_EQ(f[size_t(7) * 20 + 3].m_uY, 7);
}

TEST(gxExplorationFogNormals, FlatFogPointsUpAndASlopeTiltsTheGradient)
{
    GridTerrain flat(12, 12, 400);
    std::vector<GX::FogVertex> f;
    std::vector<uint8_t> n;
    GX::FilterExplorationHeights(flat->m_pHeightMap, 12, 12, f);
    // The filter leaves the border ring at 0; levelling all heights to 400 removes that step, so
    // the field is truly flat.
    for (GX::FogVertex& v : f)
        v.m_uHeight = 400;
    GX::BuildExplorationNormalMap(f, 12, 12, n);
    ASSERT_EQ(n.size(), 12u * 12u * 4u);
    const uint8_t up[4] = {254, 127, 127, 0};  // (1 + 1) x 0.5 x 255 less a rounding step, 0.5 x 255 truncated
    // Rounding may leave the first byte at 254 or 255, so the check is a lower bound; the two
    // gradient bytes are exact.
    EXPECT_GE(n[(5 * 12 + 5) * 4], up[0]);
    EXPECT_EQ(n[(5 * 12 + 5) * 4 + 1], up[1]);
    EXPECT_EQ(n[(5 * 12 + 5) * 4 + 2], up[2]);
    EXPECT_EQ(n[(5 * 12 + 5) * 4 + 3], 0);
    // Heights rising to the right tilt the x-gradient (third byte) up and the normal's z down.
    for (GX::FogVertex& v : f)
        v.m_uHeight = uint32_t(v.m_uX) * 400u;
    GX::BuildExplorationNormalMap(f, 12, 12, n);
    const uint8_t* p = &n[(5 * 12 + 5) * 4];
    EXPECT_LT(p[0], 254);
    EXPECT_GT(p[2], 127);
    // At the first column both side neighbours are the vertex itself: no x-gradient there.
    EXPECT_EQ(n[(5 * 12 + 0) * 4 + 2], 127);
}

// m_Current points at m_Device and so must be declared after it; it is then also destroyed first.
// Likewise the scoped settings are put back before the device goes away.
class gxExplorationFogPass : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device{640, 480};
    TEST::CurrentRenderDevice m_Current{&m_Device};
    ScopedInt m_Show{GX::g_nShowExplorationFog, 1};
    // 0 counts as 1, so the mesh is built at full resolution and a 9 by 5 terrain has 8 * 4 cells.
    ScopedInt m_Down{GX::g_nExplorationFogDownsampling, 0};
    ScopedInt m_Rt{GX::g_nExplorationRTDownsampling, 1};
};

TEST_F(gxExplorationFogPass, TheTaskBuildsTheMeshAndTheNextPassUploadsIt)
{
    GridTerrain t(9, 5, 300);
    GX::ExplorationFog fog;
    // Recreate makes the vertex buffer and the texture at once but leaves the mesh and the normals
    // to the task; the next Render uploads them.
    fog.Recreate(t.Get());
    const int32_t nCount = 6 * 8 * 4 + 6;
    ASSERT_EQ(fog.GetVertexCount(), nCount);
    ASSERT_GE(fog.GetVertexBuffer(), 0);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(m_Device.CallsTo("CreateTexture").size(), 1u);
    // Without the wait, Render could run before the task's results are ready and the buffer would
    // not hold the mesh yet.
    TAV::WaitForTask(&GX::GetExplorationTask());
    fog.Render(0.0f);
    const std::vector<uint8_t>* pBytes = m_Device.BufferBytes(fog.GetVertexBuffer());
    ASSERT_NE(pBytes, nullptr);
    // A fog vertex takes 8 bytes; the byte offsets below depend on that.
    ASSERT_EQ(pBytes->size(), size_t(nCount) * 8);
    GX::FogVertex v;
    std::memcpy(&v, pBytes->data() + 8, 8);  // the first cell's second corner
    EXPECT_EQ(v.m_uX, 1);
    EXPECT_EQ(v.m_uY, 0);
    EXPECT_EQ(v.m_uHeight, 0u) << "the border ring is 0";
    // Row 1, column 1 is cell 8 * 1 + 1 = 9, which starts at byte 9 * 6 * 8 = 432; 16 more skip
    // two vertices. (2, 2) lies inside the border ring, so it has the ground height 300.
    std::memcpy(&v, pBytes->data() + size_t(8 * 1 + 1) * 6 * 8 + 16, 8);  // row 1, column 1, third corner (2, 2)
    EXPECT_EQ(v.m_uHeight, 300u);
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u) << "the normal map";
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty()) << "without fog in the mask nothing is drawn";
    // The results are taken once.
    fog.Render(0.0f);
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u);
}

TEST_F(gxExplorationFogPass, SwitchedOffNothingIsRebuilt)
{
    // Overrides the fixture's value of 1 for this test; being the inner scope, it restores that 1
    // before the fixture restores the original.
    ScopedInt off(GX::g_nShowExplorationFog, 0);
    GridTerrain t(9, 9);
    GX::ExplorationFog fog;
    fog.Recreate(t.Get());
    EXPECT_EQ(fog.GetVertexBuffer(), -1);
    EXPECT_TRUE(m_Device.CallsTo("CreateVertexBuffer").empty());
}

TEST_F(gxExplorationFogPass, VolumeTargetFollowsTheBackBufferAndTheDownsampling)
{
    ASSERT_TRUE(m_Device.Init());  // the back buffer
    int32_t h = -1;
    // A new target is made only when the size changes: 0 counts as 1 and keeps the 640 by 480 one,
    // 2 halves both sides, and -1 counts as 1 again, which needs another new target.
    struct Case {
        int32_t d, w, hgt;
        bool bNew;
    } cases[] = {{1, 640, 480, true}, {0, 640, 480, false}, {2, 320, 240, true}, {-1, 640, 480, true}};
    for (const Case& c : cases) {
        ScopedInt d(GX::g_nExplorationRTDownsampling, c.d);
        const int32_t hBefore = h;
        // The device records calls across all cases, so each case looks at the difference from
        // here.
        const size_t uCreated = m_Device.CallsTo("CreateRenderTarget").size();
        ASSERT_GE(GX::EnsureExplorationVolumeTarget(&h), 0);
        int32_t w = 0, hh = 0;
        m_Device.GetRenderTargetSize(h, &w, &hh);
        EXPECT_EQ(w, c.w) << c.d;
        EXPECT_EQ(hh, c.hgt) << c.d;
        EXPECT_EQ(m_Device.CallsTo("CreateRenderTarget").size() - uCreated, c.bNew ? 1u : 0u) << c.d;
        if (!c.bNew) {
            EXPECT_EQ(h, hBefore);
        }
    }
    EXPECT_NE(m_Device.CallsTo("CreateRenderTarget").back().find("volume_rt"), std::string::npos)
        << m_Device.CallsTo("CreateRenderTarget").back();
    // The handle is held by the test, not by a fog object, so it is released here.
    m_Device.ReleaseResource(h);
}

}  // namespace
