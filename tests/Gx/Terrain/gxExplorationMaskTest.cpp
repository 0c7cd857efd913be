// Tests of the exploration mask's fog build: the distance formula over the 7 x 7 window, box updates, the fog flag, refusals and the fog height on non-square terrains.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Orb/Grid/Grid.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

template <class F>
std::unique_ptr<ORB::BaseGrid> ExploredGrid(uint32_t n, F pred)
{
    auto p = std::make_unique<ORB::CXMGrid<0>>(n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            p->SetInt(y * n + x, pred(int32_t(x), int32_t(y)) ? 1 : 0);
    return p;
}

// The fog of one cell searched the plain way: every cell of the window, the formula each time.
uint8_t PlainFog(const ORB::BaseGrid& grid, int32_t x, int32_t y)
{
    const int32_t n = int32_t(grid.GetSize());
    if (grid.GetInt(uint32_t(y * n + x)))
        return 0;
    int32_t nBest = -1;
    for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx) {
            const int32_t cx = std::clamp(x + dx, 0, n - 1), cy = std::clamp(y + dy, 0, n - 1);
            if (grid.GetInt(uint32_t(cy * n + cx)) && (nBest < 0 || dx * dx + dy * dy < nBest))
                nBest = dx * dx + dy * dy;
        }
    return nBest < 0 ? 255 : uint8_t(int32_t((1.0f - std::exp(-0.36734697f * float(nBest))) * 255.0f));
}

class gxExplorationMask : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    TEST::ScopedInt m_Size{GX::g_nExplorationTextureSize, 230};
    GX::ExplorationMask m_Mask;
    void TearDown() override { m_Mask.ReleaseTexture(); }
};

TEST_F(gxExplorationMask, FogRisesWithTheDistanceToTheNearestExploredCell)
{
    const auto grid = ExploredGrid(16, [](int32_t x, int32_t y) { return x == 5 && y == 5; });
    ASSERT_TRUE(m_Mask.Build(*grid));
    struct Case {
        int32_t x, y;
        uint8_t value;
    } cases[] = {
        {5, 5, 0}, {6, 5, 78}, {6, 6, 132}, {7, 5, 196}, {5, 3, 196}, {8, 8, 254}, {5, 9, 255}, {9, 5, 255}, {0, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Mask.GetValue(c.x, c.y), c.value) << c.x << ", " << c.y;
    EXPECT_EQ(m_Mask.GetValue(16, 5), 0) << "beyond the grid's side";
    EXPECT_EQ(m_Mask.GetValue(229, 229), 0);
    EXPECT_TRUE(m_Mask.HasFog());
}

TEST_F(gxExplorationMask, WholeAndBoxBuildsMatchThePlainSearch)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> cells(60 * 60);
    for (uint8_t& c : cells)
        c = rng() % 23 == 0;
    auto grid = ExploredGrid(60, [&](int32_t x, int32_t y) { return cells[size_t(y * 60 + x)] != 0; });
    ASSERT_TRUE(m_Mask.Build(*grid));
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(m_Mask.GetValue(x, y), PlainFog(*grid, x, y)) << x << ", " << y;

    // A changed region near the edge: only its box is rebuilt, with the same result.
    for (int32_t y = 50; y < 60; ++y)
        for (int32_t x = 0; x < 4; ++x)
            grid->SetInt(uint32_t(y * 60 + x), 1);
    const GX::ExplorationMask::Box box{0, 50, 4, 60};
    ASSERT_TRUE(m_Mask.Build(*grid, &box));
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(m_Mask.GetValue(x, y), PlainFog(*grid, x, y)) << x << ", " << y;

    // Cells changed outside the box are left for a later build.
    grid->SetInt(0, 1);
    const GX::ExplorationMask::Box far{40, 0, 45, 5};
    const uint8_t uBefore = m_Mask.GetValue(0, 0);
    ASSERT_TRUE(m_Mask.Build(*grid, &far));
    EXPECT_EQ(m_Mask.GetValue(0, 0), uBefore);
}

TEST_F(gxExplorationMask, FogFlagUploadAndRefusals)
{
    const auto explored = ExploredGrid(230, [](int32_t, int32_t) { return true; });
    ASSERT_TRUE(m_Mask.Build(*explored));
    EXPECT_FALSE(m_Mask.HasFog());
    m_Mask.Upload();
    EXPECT_EQ(m_Device.CallsTo("CreateTexture").size(), 1u);
    EXPECT_TRUE(m_Device.CallsTo("UpdateTexture").empty()) << "an explored map uploads nothing";

    const auto small = ExploredGrid(100, [](int32_t x, int32_t) { return x < 50; });
    ASSERT_TRUE(m_Mask.Build(*small));
    EXPECT_TRUE(m_Mask.HasFog());
    EXPECT_EQ(m_Mask.GetValue(99, 99), 255);
    EXPECT_EQ(m_Mask.GetValue(100, 10), 0);
    EXPECT_EQ(m_Mask.GetValue(10, 100), 0);
    m_Mask.Upload();
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u);

    // Refused: larger than the mask, or not a bit grid; the last mask stays.
    const auto tooBig = ExploredGrid(231, [](int32_t, int32_t) { return false; });
    const auto bytes = std::make_unique<ORB::CXMGrid<1>>(10);
    EXPECT_FALSE(m_Mask.Build(*tooBig));
    EXPECT_FALSE(m_Mask.Build(*bytes));
    EXPECT_EQ(m_Mask.GetValue(99, 99), 255);
    EXPECT_EQ(m_Mask.GetValue(10, 10), 0);

    // A new size makes a new mask, built whole even when a box is given.
    TEST::ScopedInt size(GX::g_nExplorationTextureSize, 32);
    const GX::ExplorationMask::Box box{0, 0, 1, 1};
    ASSERT_TRUE(m_Mask.Build(*ExploredGrid(32, [](int32_t x, int32_t) { return x < 2; }), &box));
    EXPECT_EQ(m_Mask.GetSize(), 32);
    EXPECT_EQ(m_Mask.GetValue(31, 31), 255);
}

TEST_F(gxExplorationMask, FogHeightMapsTheTerrainsOwnWidthAndHeight)
{
    EXPECT_EQ(m_Mask.SampleFogHeight(100.0f, 100.0f, 129, 257), 0.0f) << "no mask yet";
    // Rows up to 112 explored: row 113 has d^2 1, row 114 d^2 4, row 115 d^2 9.
    const auto grid = ExploredGrid(230, [](int32_t, int32_t y) { return y <= 112; });
    ASSERT_TRUE(m_Mask.Build(*grid));
    ASSERT_EQ(m_Mask.GetValue(0, 114), 196);
    ASSERT_EQ(m_Mask.GetValue(0, 115), 245);
    // Halfway up a 129 x 257 terrain is v = 114.5: rows 114 and 115, not the clamped far row.
    const float fHalf = 256.0f * 300.0f * 0.5f;
    EXPECT_NEAR(m_Mask.SampleFogHeight(0.0f, fHalf, 129, 257), (196.0f + 245.0f) * 0.5f / 255.0f * 40.0f, 1e-3f);
    EXPECT_NEAR(m_Mask.SampleFogHeight(128.0f * 300.0f, 256.0f * 300.0f, 129, 257), 40.0f, 1e-3f)
        << "the far corner reads cell (229, 229)";
}

}  // namespace
