// Tests of the influence overlay: the reveal circle's growth, its selector and its restart, the grid's line mesh, and the pass's mesh buffer with its rebuild on a new grid offset.
#include "Gx/Terrain/gxInfluenceOverlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

class gxInfluenceCircle : public ::testing::Test {
protected:
    ScopedInt m_Speed{GX::g_nGridVisibilityTransitionSpeed, 200};
    ScopedInt m_Accel{GX::g_nGridVisibilityTransitionAcceleration, 3000};
    ScopedInt m_Area{GX::g_nGridVisibilityTransitionArea, 1000};
    ScopedInt m_SelX{GX::g_nGridInfluenceSelectorX, 0};
    ScopedInt m_SelY{GX::g_nGridInfluenceSelectorY, 0};
    GX::VisibilityTransition m_T;
};

TEST_F(gxInfluenceCircle, GrowsWithSpeedAndAccelerationAfterItsFirstStep)
{
    const float target[3] = {10.0f, 20.0f, 3.0f};
    GX::ResetVisibilityTransition(m_T, target);
    EXPECT_EQ(m_T.m_fX, 10.0f);
    EXPECT_EQ(m_T.m_fY, 20.0f);
    EXPECT_EQ(m_T.m_fZ, 3.0f);
    EXPECT_TRUE(GX::StepVisibilityTransition(m_T, 1000, 100.0f, 100.0f));
    EXPECT_EQ(m_T.m_fRadius, 0.0f) << "the first step only starts the clock";
    EXPECT_EQ(m_T.m_uLastMs, 1000u);
    EXPECT_TRUE(GX::StepVisibilityTransition(m_T, 1500, 100.0f, 100.0f));
    EXPECT_FLOAT_EQ(m_T.m_fSpeed, 200.0f + 3000.0f * 0.5f);
    EXPECT_FLOAT_EQ(m_T.m_fRadius, 1700.0f * 0.5f);
    // Once the circle reaches the area's margin beyond the map on both axes it stops.
    m_T.m_fRadius = 5000.0f;
    const float fSpeed = m_T.m_fSpeed;
    EXPECT_FALSE(GX::StepVisibilityTransition(m_T, 2000, 100.0f, 100.0f));
    EXPECT_EQ(m_T.m_fRadius, 5000.0f);
    EXPECT_EQ(m_T.m_fSpeed, fSpeed);
    EXPECT_EQ(m_T.m_uLastMs, 2000u);
}

TEST_F(gxInfluenceCircle, SelectorMovesARunningCircleAndIsSetBackToZero)
{
    GX::ResetVisibilityTransition(m_T, nullptr);
    GX::g_nGridInfluenceSelectorX.Set(5000);
    // Not running yet: the selector waits.
    GX::StepVisibilityTransition(m_T, 100, 100.0f, 100.0f);
    EXPECT_EQ(GX::g_nGridInfluenceSelectorX.m_nValue, 5000);
    EXPECT_EQ(m_T.m_fX, 0.0f);
    GX::StepVisibilityTransition(m_T, 200, 100.0f, 100.0f);
    EXPECT_FLOAT_EQ(m_T.m_fX, 50.0f);
    EXPECT_FLOAT_EQ(m_T.m_fY, 0.0f) << "a zero selector sets its coordinate to 0 with the other";
    EXPECT_EQ(GX::g_nGridInfluenceSelectorX.m_nValue, 0);
    EXPECT_EQ(GX::g_nGridInfluenceSelectorY.m_nValue, 0);
    EXPECT_GT(m_T.m_fRadius, 0.0f);
    // Back at 0 the centre stays where the selector put it.
    GX::StepVisibilityTransition(m_T, 300, 100.0f, 100.0f);
    EXPECT_FLOAT_EQ(m_T.m_fX, 50.0f);
}

class gxInfluenceOverlayPass : public gxInfluenceCircle {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    ScopedInt m_Show{GX::g_nShowInfluenceGrid, 1};
    ScopedInt m_Mode{GX::g_nGridMode, 2};
    ScopedInt m_Size{GX::g_nTerrainInfluenceTextureSize, 4};
    ScopedInt m_Offset{GX::g_nGridOffset, 10};
    GridTerrain m_Terrain{17, 17, 500};
    GX::InfluenceOverlay m_Overlay;
    const float m_afWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2.55f, 0, 0, 0, 0, 1};
    const float m_afTarget[3] = {24.0f, 24.0f, 5.0f};
    void Frame(uint32_t uNow) { m_Overlay.Render(m_Terrain.Get(), m_afWorld, 0.0f, uNow, m_afTarget); }
};

TEST_F(gxInfluenceOverlayPass, SwitchingOffAndOnRestartsTheCircleAtRadiusZero)
{
    Frame(1000);
    Frame(1400);
    EXPECT_GT(m_Overlay.GetTransition().m_fRadius, 0.0f);
    {
        ScopedInt off(GX::g_nShowInfluenceGrid, 0);
        Frame(1500);
        EXPECT_EQ(m_Overlay.GetTransition().m_fRadius, 0.0f);
        EXPECT_EQ(m_Overlay.GetTransition().m_uLastMs, 0u);
    }
    Frame(1600);
    EXPECT_EQ(m_Overlay.GetTransition().m_fRadius, 0.0f) << "the first frame back only starts the clock";
    Frame(1700);
    EXPECT_FLOAT_EQ(m_Overlay.GetTransition().m_fRadius, (200.0f + 3000.0f * 0.1f) * 0.1f);
    {
        ScopedInt legacy(GX::g_nGridMode, 1);  // the current overlay's bit is off too
        Frame(1800);
        EXPECT_EQ(m_Overlay.GetTransition().m_fRadius, 0.0f);
    }
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty()) << "without an influence texture nothing is drawn";
}

TEST_F(gxInfluenceOverlayPass, MeshBufferIsKeptUntilTheGridOffsetChanges)
{
    m_Overlay.BuildInfluenceGridMesh(m_Terrain.Get(), 0);
    const int32_t hFirst = m_Overlay.GetVertexBuffer();
    ASSERT_GE(hFirst, 0);
    EXPECT_EQ(m_Overlay.GetVertexCount(), 6 * 2 * 4 * 5);
    m_Overlay.BuildInfluenceGridMesh(m_Terrain.Get(), 0);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 1u);
    ScopedInt offset(GX::g_nGridOffset, 20);
    m_Overlay.BuildInfluenceGridMesh(m_Terrain.Get(), 0);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 2u);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexDeclaration").size(), 1u);
}

TEST(gxInfluenceLineMesh, EveryCellEdgeIsTwoTrianglesOverTheGround)
{
    GridTerrain t(17, 17, 500);
    t.SetWater(0, 0, 1200, 1200, 2000);  // water over the corner: ground = water - 300
    std::vector<GX::InfluenceLineVertex> mesh;
    GX::BuildInfluenceLineMesh(t.Get(), 3, 600, 0, mesh);
    ASSERT_EQ(mesh.size(), size_t(6 * (4 * 3 + 3 * 4)));
    // The first edge runs along x from corner (0, 0) to (1, 0); its far side is one up in y.
    const GX::InfluenceLineVertex& a = mesh[0];
    const GX::InfluenceLineVertex& b = mesh[1];
    const GX::InfluenceLineVertex& c = mesh[2];
    EXPECT_EQ(a.m_nX, 0);
    EXPECT_EQ(a.m_nY, 0);
    EXPECT_EQ(b.m_nX, 2);
    EXPECT_EQ(b.m_nY, 0);
    EXPECT_EQ(c.m_nX, 2);
    EXPECT_EQ(c.m_nY, 1);
    EXPECT_EQ(a.m_nHeight, 1700 - 32767);
    // The first edge along y (after the (n + 1) x n edges along x) has its far side in x.
    const GX::InfluenceLineVertex& y0 = mesh[size_t(6 * 4 * 3) + 2];
    EXPECT_EQ(y0.m_nX, 1);
    EXPECT_EQ(y0.m_nY, 2);
    // A corner away from the water stands on the ground; the rise is end less start.
    GX::BuildInfluenceLineMesh(t.Get(), 3, 1800, 0, mesh);
    EXPECT_EQ(mesh[1].m_nHeight, 500 - 32767);
    EXPECT_EQ(mesh[0].m_nRise, 500 - 1700);
    // The extent moves the grid's corner to (-k d, -k d), sampled as the map's edge.
    GX::BuildInfluenceLineMesh(t.Get(), 3, 600, 2, mesh);
    EXPECT_EQ(mesh[0].m_nHeight, 1700 - 32767);
}

}  // namespace
