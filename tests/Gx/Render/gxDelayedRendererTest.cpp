// Tests of the delayed debug shape queue: each adder's record, the list of the build parity, and clearing one parity only.
#include "Gx/Render/gxDelayedRenderer.h"

#include <gtest/gtest.h>

namespace {

using GX::DelayedRenderer;
using GX::DelayedShape;

// Both tests fill the one queue that Get returns and read it back through Snapshot. That queue
// outlives a test, so SetUp and TearDown each empty its two lists and select parity 0, and no
// shape is carried into the next test.
struct DelayedRendererTest : ::testing::Test {
    void SetUp() override
    {
        DelayedRenderer::Get().Clear(0);
        DelayedRenderer::Get().Clear(1);
        DelayedRenderer::Get().SetBuildParity(0);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DelayedRendererTest, AddersFillTheirRecords)
{
    auto& q = DelayedRenderer::Get();
    TAV::Matrix44 m = {};
    // The only non-zero element, so a stored matrix shows as 2 and an unused one as 0.
    m.m[0] = 2.0f;
    q.AddLine({1, 2, 3}, {4, 5, 6}, 0xFF00FF00u);
    q.AddSphere({{7, 8, 9}, 10}, 0x11u, false);
    q.AddBox({1, 1, 1}, {2, 2, 2}, m, 0x22u, true);
    q.AddCone(30.0f, 0.5f, m, 0x33u, false);
    q.AddAxes(m, 4.0f, true);

    const auto list = q.Snapshot(0);
    // Fatal, because the loop below uses the list's size to index the five rows.
    ASSERT_EQ(list.size(), 5u);
    // Slots 0, 3 and 5 tell the layouts apart: a line's second point {4, 5, 6} starts at slot 3
    // and gives 4 and 6, while a sphere's radius 10 sits in slot 3.
    struct Row {
        int32_t kind;
        uint32_t color;
        uint8_t depthTest;
        float d0, d3, d5;
        float m0;
    } rows[] = {
        {DelayedShape::Line, 0xFF00FF00u, 1, 1, 4, 6, 0},
        {DelayedShape::Sphere, 0x11u, 0, 7, 10, 0, 0},
        {DelayedShape::Box, 0x22u, 1, 1, 2, 2, 2},
        {DelayedShape::Cone, 0x33u, 0, 30, 0.5f, 0, 2},
        {DelayedShape::Axes, 0u, 1, 4, 0, 0, 2},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].kind, rows[i].kind);
        EXPECT_EQ(list[i].color, rows[i].color);
        EXPECT_EQ(list[i].depthTest, rows[i].depthTest);
        EXPECT_EQ(list[i].depthWrite, 0);
        EXPECT_EQ(list[i].data[0], rows[i].d0);
        EXPECT_EQ(list[i].data[3], rows[i].d3);
        EXPECT_EQ(list[i].data[5], rows[i].d5);
        EXPECT_EQ(list[i].matrix.m[0], rows[i].m0);
    }
}

TEST_F(DelayedRendererTest, ShapesGoToTheBuildParityAndClearTouchesOneList)
{
    auto& q = DelayedRenderer::Get();
    q.AddLine({0, 0, 0}, {1, 1, 1}, 1);
    q.SetBuildParity(1);
    q.AddLine({0, 0, 0}, {1, 1, 1}, 2);
    q.AddLine({0, 0, 0}, {1, 1, 1}, 3);
    EXPECT_EQ(q.Snapshot(0).size(), 1u);
    EXPECT_EQ(q.Snapshot(1).size(), 2u);

    // The build parity is still 1 here, so the clear must go by its argument.
    q.Clear(0);
    EXPECT_TRUE(q.Snapshot(0).empty());
    ASSERT_EQ(q.Snapshot(1).size(), 2u);
    EXPECT_EQ(q.Snapshot(1)[1].color, 3u);
}

} // namespace
