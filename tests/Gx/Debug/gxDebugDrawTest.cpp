// Tests of the frame's debug drawing: the script debug lists and the delayed shape queue drawn through the immediate drawer, and the curve of a debug statistics graph.
#include "Gx/Debug/gxDebugDraw.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/Debug/gxDebugGraph.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxSettings.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// One drawn batch: its primitive kind and the positions of its vertices.
struct DrawnBatch {
    int32_t nKind = -1;
    std::vector<TAV::Vec3f> points;
};

// Runs the debug drawing against a recording device. Shapes go through the immediate drawer into
// the dynamic vertex ring, and Batches rebuilds the drawn vertices from the recorded calls. The
// device is a member while the drawer, ring, lists and queue are global, so they must be detached
// from it before the fixture dies.
class DebugFrameDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Device.Init();
        // The global device and its shader cache are in place before the ring and the drawer are
        // set up, since drawing relies on them.
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(m_Device, 1048576);
        // A drawer earlier tests used without a device keeps the permutations it found missing.
        GX::ImmDraw::Release();
        GX::ImmDraw::Init();
        GX::ImmDraw::ResetState();
        GX::DbgClearAll();
        GX::SetDbgVectorOffset(TAV::Point(0, 0, 0));
        // The delayed queue has one list for each parity, 0 and 1, and both must start empty.
        GX::DelayedRenderer::Get().Clear(0);
        GX::DelayedRenderer::Get().Clear(1);
        // Last, so that calls made during the setup do not turn up in Batches.
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        GX::DbgClearAll();
        // Restores the offset of 10 and, below, parity 0, since both outlive the fixture.
        GX::SetDbgVectorOffset(TAV::Point(0, 0, 10));
        GX::DelayedRenderer::Get().Clear(0);
        GX::DelayedRenderer::Get().Clear(1);
        GX::DelayedRenderer::Get().SetBuildParity(0);
        // The drawer and the ring are released while the global device is still set; the pointers
        // to the members are dropped after that.
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
    }
    // The draws in order, each with the vertices of the ring upload just before it.
    std::vector<DrawnBatch> Batches() const
    {
        std::vector<DrawnBatch> out;
        std::vector<uint8_t> last;
        for (const std::string& call : m_Device.Calls()) {
            int32_t h = -1, nOffset = 0, nBytes = 0, nKind = -1, nCount = 0;
            if (sscanf(call.c_str(), "UpdateBuffer(%d, %d, %d", &h, &nOffset, &nBytes) == 3) {
                // These are the buffer's bytes as they stand now, not at the time of the call. The
                // result is right as long as no later upload reuses the range, which holds for
                // these few kilobytes in a ring of 1048576 bytes.
                const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(h);
                last.assign(bytes.begin() + nOffset, bytes.begin() + nOffset + nBytes);
            } else if (sscanf(call.c_str(), "Draw(%d, %d", &nKind, &nCount) == 2) {
                DrawnBatch b;
                b.nKind = nKind;
                // A vertex takes 16 bytes: three floats of position, then four bytes that are
                // skipped. The size check stops at the end of the upload, so a draw that asks for
                // more vertices yields a shorter list and fails the count checks.
                for (int32_t i = 0; i < nCount && size_t(i + 1) * 16 <= last.size(); ++i) {
                    TAV::Vec3f p;
                    std::memcpy(&p.x, &last[size_t(i) * 16], 4);
                    std::memcpy(&p.y, &last[size_t(i) * 16 + 4], 4);
                    std::memcpy(&p.z, &last[size_t(i) * 16 + 8], 4);
                    b.points.push_back(p);
                }
                out.push_back(b);
            }
        }
        return out;
    }

    TEST::RecordingRenderDevice m_Device;
    // Ignores the shader's name and key, so any permutation the drawer asks for exists and offers
    // the same three parameters.
    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"DiffuseMap", 1}, {"WorldViewProjection", 4}, {"ZFunc", 1}});
    }};
};

void ExpectPoint(const TAV::Vec3f& got, float x, float y, float z, const char* szWhat)
{
    EXPECT_NEAR(got.x, x, 1e-4f) << szWhat;
    EXPECT_NEAR(got.y, y, 1e-4f) << szWhat;
    EXPECT_NEAR(got.z, z, 1e-4f) << szWhat;
}

TEST_F(DebugFrameDrawTest, ScriptListsDrawAsLinesInRendererUnits)
{
    // With an offset of 0, the start (1000, 2000, 300) becomes (10, 20, 3), and the end is start
    // plus vector, (1500, 2000, 400), or (15, 20, 4).
    GX::DbgVectorsRenderable::Get().Add(nullptr, {1000, 2000, 300}, {500, 0, 100}, 0xFFFF0000u);
    // Stored under a 2-D offset: no height, drawn on the ground plane.
    GX::SetDbgVectorOffset(TAV::Point(0, 0, INT_MAX));
    // The given height of 50 is dropped under this offset, so the line runs from (0, 0, 0) to (0,
    // 1, 0).
    GX::DbgVectorsRenderable::Get().Add(nullptr, {0, 0, 50}, {0, 100, 0}, 0xFF00FF00u);
    // The offset applies when a shape is added, so it must be back at 0 before the triangle is.
    GX::SetDbgVectorOffset(TAV::Point(0, 0, 0));
    const TAV::Point triangle[3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    GX::DbgPolygonesRenderable::Get().Add(nullptr, 3, triangle, 0xFF0000FFu);

    GX::DrawDebugShapes(0);
    const std::vector<DrawnBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 2u) << "one batch for every vector, one per polyline";

    EXPECT_EQ(batches[0].nKind, GX::kPrimLineList);
    ASSERT_EQ(batches[0].points.size(), 4u);
    ExpectPoint(batches[0].points[0], 10, 20, 3, "vector start");
    ExpectPoint(batches[0].points[1], 15, 20, 4, "vector end");
    ExpectPoint(batches[0].points[2], 0, 0, 0, "2-D start");
    ExpectPoint(batches[0].points[3], 0, 1, 0, "2-D end");

    EXPECT_EQ(batches[1].nKind, GX::kPrimLineStrip);
    ASSERT_EQ(batches[1].points.size(), 4u) << "the polygon is closed";
    ExpectPoint(batches[1].points[3], 0, 0, 0, "back at the first point");
}

TEST_F(DebugFrameDrawTest, EmptyListsDrawNothing)
{
    GX::DrawDebugShapes(0);
    EXPECT_TRUE(Batches().empty());
}

TEST_F(DebugFrameDrawTest, DelayedShapesOfTheGivenParityOnly)
{
    GX::DelayedRenderer& q = GX::DelayedRenderer::Get();
    // Shapes join the list of the parity set at the time they are added. The line added after the
    // switch to 0 must not appear when parity 1 is drawn.
    q.SetBuildParity(1);
    q.AddLine({1, 2, 3}, {4, 5, 6}, 0xFFFFFFFFu);
    q.AddBox({0, 0, 0}, {1, 1, 1}, TAV::Matrix44::Identity(), 0xFFFFFFFFu, true);
    q.AddSphere({{0, 0, 0}, 1.0f}, 0xFFFFFFFFu, true);
    q.SetBuildParity(0);
    q.AddLine({7, 7, 7}, {8, 8, 8}, 0xFFFFFFFFu);

    GX::DrawDebugShapes(1);
    const std::vector<DrawnBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 3u);
    ASSERT_EQ(batches[0].points.size(), 2u);
    // Delayed shapes are already in renderer units: the coordinates come out unscaled, unlike
    // those of the script lists.
    ExpectPoint(batches[0].points[0], 1, 2, 3, "line start");
    ExpectPoint(batches[0].points[1], 4, 5, 6, "line end");
    EXPECT_EQ(batches[1].points.size(), 24u) << "a box's twelve edges";
    // 192 + 256 = 448 vertices, two for each line.
    EXPECT_EQ(batches[2].points.size(), size_t(2 * (3 * 32 * 2 + 16 * 8 * 2))) << "the wire sphere";
}

TEST(DebugGraphCurve, ValuesFromOldestToNewest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GX::DebugGraphRecord g;
    g.x = 10;
    g.y = 100;
    g.height = 50;
    g.minimum = 0;
    g.maximum = 100;
    struct Case {
        const char* szName;
        std::vector<float> values;
        // Where the next value goes. The cases fill the whole ring, so this is also the index of
        // the oldest value.
        int32_t nWrite;
        float minimum, maximum;
        std::vector<float> ys;  // the pairs' y values in order
    };
    // Each pair of neighbouring values gives two vertices, so inner values appear twice. y grows
    // downwards: with top 100 and height 50, the value 0 lies at 150, 50 at 125 and 100 at 100.
    // Write index 1 reads {100, 0, 50} as 0, 50, 100. The NaN removes both segments that touch it,
    // leaving 50 to 100. Equal limits allow no scaling, so the curve runs at 125.
    const Case cases[] = {
        {"range onto the height", {0, 100, 50}, 0, 0, 100, {150, 100, 100, 125}},
        {"after a wrap the oldest is at the write index", {100, 0, 50}, 1, 0, 100, {150, 125, 125, 100}},
        {"missing values break the curve", {0, nan, 50, 100}, 0, 0, 100, {125, 100}},
        {"values beyond the range held at its edges", {-50, 200}, 0, 0, 100, {150, 100}},
        {"a range of no extent at mid-height", {5, 7}, 0, 3, 3, {125, 125}},
        {"a single value draws nothing", {5}, 0, 0, 100, {}},
    };
    for (const Case& c : cases) {
        g.values = c.values;
        g.count = int32_t(c.values.size());
        g.writeIndex = c.nWrite;
        g.minimum = c.minimum;
        g.maximum = c.maximum;
        const std::vector<TAV::Vec3f> curve = GX::DebugGraphCurve(g);
        ASSERT_EQ(curve.size(), c.ys.size()) << c.szName;
        for (size_t i = 0; i < curve.size(); ++i)
            EXPECT_FLOAT_EQ(curve[i].y, c.ys[i]) << c.szName << " vertex " << i;
    }
    // One pixel a value from the window's left edge.
    g.values = {1, 2, 3};
    g.count = 3;
    g.writeIndex = 0;
    const std::vector<TAV::Vec3f> curve = GX::DebugGraphCurve(g);
    // Three values make two segments, so vertex 3 is the third value, two pixels right of the
    // window's x of 10.
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_EQ(curve[0].x, 10.0f);
    EXPECT_EQ(curve[3].x, 12.0f);
}

}  // namespace
