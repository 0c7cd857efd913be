// Tests of the frame drawing utilities: the dynamic ring's append and discard ranges and its refusal of oversize requests, memory draws through it, the screen-quad vertices and cache, and the depth pick.
#include "Gx/Render/gxFrameDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "Gx/Device/gxRenderDevice.h"
#include "Orb/World/ViewTypes.h"
#include "support/CapturedOutput.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Runs the drawing helpers against a recording device and compares the call strings it collects,
// the ring's record and the buffer bytes with expected values. SetUp installs the device as the
// global one before creating a ring of 1048576 bytes, and TearDown releases the ring before it
// clears that pointer. Tests that draw go through this fixture, while the vertex and depth-pick
// arithmetic is tested without a device. The screen-quad cache is reached through a global
// accessor and its counters are checked from zero, so it has to be empty when such a test starts.
class FrameDrawTest : public ::testing::Test {
protected:
    explicit FrameDrawTest(int32_t nType = GX::kDeviceOpenGL) : m_Device(640, 480, nType) {}
    void SetUp() override
    {
        m_Device.Init();
        GX::g_pRenderDevice = &m_Device;
        GX::CreateDynamicRing(m_Device, 1048576);
        // Drops the calls made by Init and the ring's creation, so that a test can compare the
        // whole call list with its own draws.
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        // In ReleaseForgetsTheBuffers this is the second release in a row, so releasing an already
        // released ring has to stay harmless.
        GX::ReleaseDynamicRing();
        GX::g_pRenderDevice = nullptr;
    }
    TEST::RecordingRenderDevice m_Device;
};

TEST_F(FrameDrawTest, RingAppendsWithinAFrameAndDiscardsOnANewFrameOrWhenFull)
{
    const GX::DynamicRingRecord& rec = GX::GetDynamicRingRecord(GX::kRingVertices);
    struct Step {
        int32_t nBytes;
        uint32_t nFrame;
        int32_t nOffset, nLockMode, nBufferIndex;
    };
    // The steps build on each other, so their order matters. With 1048576 bytes, 600000 + 600000
    // does not fit and the second request restarts at 0 in the same buffer; 600000 + 1000 does fit
    // and lands at 600000. Only the change to frame 2 switches buffers.
    const Step steps[] = {
        {600000, 1, 0, GX::kLockDiscard, 1},
        {600000, 1, 0, GX::kLockDiscard, 1},        // does not fit behind the first: starts over
        {1000, 1, 600000, GX::kLockNoOverwrite, 1},  // a smaller one appends
        {1000, 2, 0, GX::kLockDiscard, 0},           // a new frame, the other buffer
        {48, 2, 1000, GX::kLockNoOverwrite, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.nBytes << " bytes in frame " << s.nFrame);
        const GX::DynamicAlloc a = GX::DynamicVBAlloc(s.nBytes, s.nFrame, GX::kRingVertices);
        EXPECT_EQ(a.m_nOffset, s.nOffset);
        EXPECT_EQ(a.m_nLockMode, s.nLockMode);
        EXPECT_EQ(a.m_hBuffer, rec.m_hBuffer[s.nBufferIndex]);
    }
}

TEST_F(FrameDrawTest, OversizeRequestIsRefusedWithOneLogLineAndNothingDrawn)
{
    // One byte more than the ring holds, passed below as a single vertex with a stride of 1048577.
    std::vector<uint8_t> data(1048577);
    TEST::CapturedOutput err(2);
    EXPECT_FALSE(GX::DrawDynamicPrimitives(GX::kPrimLineList, 1, data.data(), 1048577));
    // The repeat must be refused as well but add no second log line. As the line appears once per
    // run, the test relies on no earlier refusal in the same process.
    EXPECT_FALSE(GX::DrawDynamicPrimitives(GX::kPrimLineList, 1, data.data(), 1048577));
    const std::string sLog = err.Text();
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty());
    EXPECT_TRUE(m_Device.CallsTo("UpdateBuffer").empty());
    const size_t uFirst = sLog.find("Dynamic draw of 1048577 bytes refused");
    EXPECT_NE(uFirst, std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Dynamic draw of", uFirst + 1), std::string::npos) << "one line per run";
    EXPECT_TRUE(GX::DrawDynamicPrimitives(GX::kPrimLineList, 2, data.data(), 12)) << "a request that fits still draws";
}

TEST_F(FrameDrawTest, PrimitivesAreUploadedBoundAndDrawn)
{
    const float aVertices[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(GX::DrawDynamicPrimitives(GX::kPrimLineList, 2, aVertices, 12));
    // Reading the handle from the record keeps the expected strings independent of how the device
    // numbers its resources.
    const int32_t h = GX::GetDynamicRingRecord(GX::kRingVertices).m_hBuffer[0];
    // The complete list in order: 2 vertices of 12 bytes make the 24 uploaded bytes, and the last
    // call unbinds stream 0 so that the ring's buffer does not stay bound after the draw.
    const std::vector<std::string> expected = {
        "UpdateBuffer(" + std::to_string(h) + ", 0, 24, 4, data)",
        "SetVertexBuffer(0, " + std::to_string(h) + ", 0, 12)",
        "Draw(2, 2, 0)",
        "SetVertexBuffer(0, -1, 0, 0)",
    };
    EXPECT_EQ(m_Device.Calls(), expected);
    EXPECT_EQ(std::memcmp(m_Device.BufferBytes(h)->data(), aVertices, sizeof(aVertices)), 0);
}

TEST_F(FrameDrawTest, ShapeUsesBothRecords)
{
    uint8_t aVertices[288] = {}, aIndices[84] = {};
    ASSERT_TRUE(GX::DrawDynamicShape(aVertices, aIndices));
    // The 84 index bytes are 42 indices of two bytes each.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed"), std::vector<std::string>{"DrawIndexed(0, 42, 0, 0, 1)"});
    EXPECT_EQ(m_Device.CallsTo("UpdateBuffer").size(), 2u);
    EXPECT_EQ(GX::GetDynamicRingRecord(GX::kRingIndices).m_nUsed, 84);
}

TEST_F(FrameDrawTest, ReleaseForgetsTheBuffers)
{
    GX::ReleaseDynamicRing();
    for (int32_t r : {GX::kRingVertices, GX::kRingIndices})
        for (int32_t i : {0, 1})
            EXPECT_EQ(GX::GetDynamicRingRecord(r).m_hBuffer[i], -1);
    // Two records with two buffers each; the calls from SetUp were already cleared.
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource").size(), 4u);
}

TEST(ScreenQuadVerticesTest, PositionsAndCoordinatesOfARectangle)
{
    struct Case {
        bool bHalfPixel;
        // Four corners of x, y, u, v in the order top left, top right, bottom left, bottom right.
        // Positions are in clip space with y up: s 0.25 gives x = 2 * 0.25 - 1 = -0.5, and p 0.25
        // gives y = 1 - 2 * 0.25 = 0.5.
        float expected[16];
    };
    // Rectangle (100, 50) - (300, 150) of a 400 x 200 target: s 0.25, t 0.75, p 0.25, q 0.75.
    const Case cases[] = {
        {false, {-0.5f, 0.5f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.25f, -0.5f, -0.5f, 0.25f, 0.75f, 0.5f, -0.5f, 0.75f, 0.75f}},
        // Direct3D 9 moves the positions half a pixel of an 800 x 400 bound target.
        {true, {-0.50125f, 0.5025f, 0.25f, 0.25f, 0.49875f, 0.5025f, 0.75f, 0.25f, -0.50125f, -0.4975f, 0.25f, 0.75f,
                0.49875f, -0.4975f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bHalfPixel);
        float out[16];
        // The bound target differs in size from the 400 x 200 one to show which of them sets the
        // shift: 1/800 = 0.00125 to the left and 1/400 = 0.0025 up. The texture coordinates do not
        // move.
        GX::ScreenQuadVertices(TAV::Box(TAV::Point(100, 50), TAV::Point(300, 150)), 400, 200, c.bHalfPixel, 800, 400, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
    }
}

TEST_F(FrameDrawTest, ScreenQuadCacheHitsAMissesOnResizeAndWrapsAfter24)
{
    GX::ScreenQuadCache& cache = GX::GetScreenQuadCache();
    const TAV::Box rect(TAV::Point(0, 0), TAV::Point(64, 64));
    cache.Draw(m_Device, rect, 640, 480);
    cache.Draw(m_Device, rect, 640, 480);
    EXPECT_EQ(cache.m_nMisses, 1);
    EXPECT_EQ(m_Device.CallsTo("Draw"), (std::vector<std::string>{"Draw(1, 4, 0)", "Draw(1, 4, 0)"}));
    cache.Draw(m_Device, rect, 800, 600);
    EXPECT_EQ(cache.m_nMisses, 2) << "a changed main-target size misses";
    // Two entries exist already, so i = 0 to 21 fill slots 2 to 23 and i = 22 wraps to slot 0,
    // which explains the rectangle expected there.
    for (int32_t i = 0; i < 23; ++i)
        cache.Draw(m_Device, TAV::Box(TAV::Point(i, 0), TAV::Point(i + 10, 10)), 640, 480);
    EXPECT_EQ(cache.m_nCount, 24);
    EXPECT_EQ(cache.m_aEntries[0].m_Rect, TAV::Box(TAV::Point(22, 0), TAV::Point(32, 10)))
        << "the 25th distinct quad replaces the first entry";
    // All the quads share one vertex buffer and one declaration, whether they hit, miss or replace
    // an entry.
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexDeclaration").size(), 1u);
}

class FrameDrawD3D9Test : public FrameDrawTest {
protected:
    FrameDrawD3D9Test() : FrameDrawTest(GX::kDeviceD3D9) {}
};

TEST_F(FrameDrawD3D9Test, ScreenQuadKeysOnTheBoundTargetAndShiftsHalfAPixel)
{
    GX::ScreenQuadCache& cache = GX::GetScreenQuadCache();
    cache.Draw(m_Device, TAV::Box(TAV::Point(0, 0), TAV::Point(640, 480)), 640, 480);
    EXPECT_EQ(cache.m_aEntries[0].m_nBoundWidth, 640);
    const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(cache.m_hVB);
    float x0 = 0;
    std::memcpy(&x0, bytes.data(), 4);
    // A pixel of a 640 wide target spans 2/640 of clip space, so half a pixel moves the left edge
    // from -1 by 1/640.
    EXPECT_FLOAT_EQ(x0, -1.0f - 1.0f / 640.0f);
}

// Ignores the pixel and reads the float behind the context, so the test changes the depth between
// picks by assigning d.
float ConstantDepth(int32_t, int32_t, void* pContext)
{
    return *static_cast<float*>(pContext);
}

TEST(DepthPickTest, FarPlaneCentreAndMissingView)
{
    GX::View view;
    view.m_fNear = 1.0f;
    view.m_fFar = 100.0f;
    // At 90 degrees the tangent of the half angle is 1, so the view reaches as far sideways as it
    // does forward.
    view.m_fFovX = view.m_fFovY = float(std::numbers::pi / 2);
    view.m_Camera.m_Translation[0] = 5.0f;
    view.m_Camera.m_Translation[1] = 0.0f;
    view.m_Camera.m_Translation[2] = 0.0f;
    // The pick position is scaled from the 100 x 50 area to the 200 x 100 target before a view is
    // sought: (50, 25) becomes (100, 50), the centre of this box.
    std::vector<GX::DepthPickView> views = {{TAV::Box(TAV::Point(0, 0), TAV::Point(200, 100)), &view}};
    float d = 1.0f;
    // The centre pixel at depth 1 lies on the far plane straight ahead (forward is row 2: z).
    TAV::Vec3f p = GX::ComputeDepthPick(50, 25, 100, 50, 200, 100, views, ConstantDepth, &d);
    EXPECT_NEAR(p.x, 5.0f, 1e-3f);
    EXPECT_NEAR(p.z, 100.0f, 1e-2f);
    d = 0.0f;
    p = GX::ComputeDepthPick(50, 25, 100, 50, 200, 100, views, ConstantDepth, &d);
    EXPECT_NEAR(p.z, 1.0f, 1e-4f) << "depth 0 is the near plane";
    // The left edge at the near plane: one near-distance to the left (90° across).
    p = GX::ComputeDepthPick(0, 25, 100, 50, 200, 100, views, ConstantDepth, &d);
    // The camera stands at x = 5 and the near plane is 1 away, so its left edge is at 5 - 1 = 4.
    EXPECT_NEAR(p.x, 4.0f, 1e-4f);
    p = GX::ComputeDepthPick(150, 25, 100, 50, 200, 100, views, ConstantDepth, &d);
    // A miss returns the zero vector and not the camera's position, whose x would be 5.
    EXPECT_EQ(p.x, 0.0f) << "no view contains (300, 50)";
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
}

}  // namespace
