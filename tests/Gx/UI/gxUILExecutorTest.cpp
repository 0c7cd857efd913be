// Tests of the interface layer's executor: shared runs and their draw calls, blend modes, clipping, antialiased lines, interpolated items, buffer growth, masks and the palette.
#include "Gx/UI/gxUILExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Gx/Render/gxSettings.h"
#include "Gx/UI/gxUILFixture.h"
#include "Orb/Script/luaConfigVars.h"

namespace {

using TEST::UILFixture;

// The tests look at the layer from two sides: the vertices and batches it built, and the calls
// that reached the recording device. The fixture clears the calls after its own empty frame, so
// those of UILInit are not counted.
class gxUILExecutor : public UILFixture {};

const TAV::Box kSquare(TAV::Point(10, 10), TAV::Point(20, 20));

TEST_F(gxUILExecutor, EqualItemsShareARunAndALineStartsAnother)
{
    RecordWith([] {
        GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0);
        GX::UILDrawSolidRect(kSquare, 0xFF0000FF, 0);
        GX::UILDrawLine(-1, TAV::Point(0, 0), TAV::Point(9, 9), 0xFF00FF00, 0);
    });
    GX::UILRenderFrame();
    EXPECT_EQ(BatchKinds(), (std::vector<int32_t>{GX::kUILDisableMask, GX::kUILBatchTriangles, GX::kUILBatchLines}));
    // The two rectangles give 2 * 6 = 12 vertices in one draw although their colours differ, since
    // colour is stored per vertex. The line needs another primitive type, so its 2 vertices are a
    // second draw that starts at vertex 12.
    EXPECT_EQ(m_Device.CallsTo("Draw"), (std::vector<std::string>{"Draw(0, 12, 0)", "Draw(2, 2, 12)"}));
}

TEST_F(gxUILExecutor, BlendModesSetTheDestinationFactorOnly)
{
    struct Case {
        int32_t m_nMode;
        const char* m_szItemBlend;  // the rectangle's own call, null for none
    };
    const Case cases[] = {{1, "SetBlendState(-1, -1, 7, -1, 0)"}, {2, "SetBlendState(-1, -1, 1, -1, 0)"}, {3, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nMode);
        RecordWith([&] {
            GX::UILSetBlendMode(c.m_nMode);
            GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0);
            // The blend mode is layer state and not part of the rectangle, so it is put back to 1
            // for whatever is recorded next.
            GX::UILSetBlendMode(1);
        });
        m_Device.ClearCalls();
        GX::UILRenderFrame();
        std::vector<std::string> expected = {"SetBlendState(1, 6, 7, 0, 0)", "SetBlendState(-1, -1, 7, -1, 0)"};
        if (c.m_szItemBlend)
            expected.push_back(c.m_szItemBlend);
        expected.push_back("SetBlendState(0, -1, -1, -1, 0)");
        EXPECT_EQ(m_Device.CallsTo("SetBlendState"), expected);
        // Restarting the layer drops this case's renderer, which would otherwise record again in
        // the next case and add to its calls.
        GX::UILShutdown();
        GX::UILInit();
    }
}

TEST_F(gxUILExecutor, GeometryIsClippedToTheClipBox)
{
    const TAV::Box clip(TAV::Point(0, 0), TAV::Point(100, 100));
    struct Case {
        const char* m_szName;
        std::function<void()> m_Record;
        size_t m_uVertices;
    };
    // For the triangle across the corner the cuts at x = 100 are at y 56.25 and 90, and those at y
    // = 100 at x 56.25 and 90. With (50, 50) that makes five corners, so 3 * 3 = 9 vertices. The
    // half-outside rectangle merely shrinks to (50, 50, 100, 80) and keeps its 6.
    const Case cases[] = {
        {"triangle inside", [] { GX::UILDrawSolidTriangle({10, 10}, {50, 10}, {10, 50}, 0xFFFFFFFF, 0); }, 3},
        // Its far edge passes inside the corner: five corners left, a fan of three.
        {"triangle across the corner",
         [] { GX::UILDrawSolidTriangle({50, 50}, {130, 60}, {60, 130}, 0xFFFFFFFF, 0); }, 9},
        {"triangle outside", [] { GX::UILDrawSolidTriangle({110, 10}, {150, 10}, {110, 50}, 0xFFFFFFFF, 0); }, 0},
        {"rectangle half outside", [] { GX::UILDrawSolidRect({{50, 50}, {150, 80}}, 0xFFFFFFFF, 0); }, 6},
        {"rectangle outside", [] { GX::UILDrawSolidRect({{150, 50}, {250, 80}}, 0xFFFFFFFF, 0); }, 0},
        {"line across", [] { GX::UILDrawLine(-1, {50, 50}, {150, 50}, 0xFFFFFFFF, 0); }, 2},
        {"line outside", [] { GX::UILDrawLine(-1, {150, 50}, {250, 50}, 0xFFFFFFFF, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        RecordWith([&] {
            GX::UILSetClipRect(clip);
            c.m_Record();
        });
        GX::UILRenderFrame();
        // The span does not own the vertices, so it is read before the layer is shut down at the
        // end of the loop. For the cases with no vertices the size is the whole check.
        const std::span<const GX::UILVertex> v = GX::UILVertices();
        EXPECT_EQ(v.size(), c.m_uVertices);
        for (const GX::UILVertex& vertex : v) {
            EXPECT_GE(PixelX(vertex), -0.01f);
            EXPECT_LE(PixelX(vertex), 100.01f);
            EXPECT_LE(PixelY(vertex), 100.01f);
        }
        GX::UILShutdown();
        GX::UILInit();
    }
}

TEST_F(gxUILExecutor, PolygonClippingLeavesAtMostSevenCorners)
{
    // A triangle over all four corners of the box keeps the box's corners and its own cuts.
    float xy[14] = {-1000, -10, 1000, -10, 0, 1000};
    const int32_t n = GX::UILClipPolygon(xy, 3, 0, 0, 100, 100);
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 7);
    float segment[4] = {-50, 50, 150, 50};
    // The ends are passed by reference and moved to the box: x -50 becomes 0 and 150 becomes 100,
    // while y stays at 50.
    EXPECT_TRUE(GX::UILClipSegment(segment[0], segment[1], segment[2], segment[3], 0, 0, 100, 100));
    EXPECT_EQ(segment[0], 0.0f);
    EXPECT_EQ(segment[2], 100.0f);
}

TEST_F(gxUILExecutor, AnAntialiasedLineIsAQuadAroundItsSegment)
{
    RecordWith([] { GX::UILDrawLine(2, TAV::Point(100, 100), TAV::Point(200, 100), 0xFFFFFFFF, 0); });
    GX::UILRenderFrame();
    const std::span<const GX::UILVertex> v = GX::UILVertices();
    ASSERT_EQ(v.size(), 6u);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const GX::UILVertex& vertex : v) {
        x0 = std::min(x0, PixelX(vertex)), x1 = std::max(x1, PixelX(vertex));
        y0 = std::min(y0, PixelY(vertex)), y1 = std::max(y1, PixelY(vertex));
        // The quad reaches 3 pixels past the segment on all sides: 97 to 203 along it and 6 pixels
        // across. At the corners u is that 3, and v is 103, the length of 100 plus 3; the signs
        // tell the sides apart.
        EXPECT_FLOAT_EQ(std::abs(vertex.u), 3.0f);
        EXPECT_FLOAT_EQ(std::abs(vertex.v), 103.0f);
    }
    EXPECT_NEAR(x0, 97.0f, 0.01f);
    EXPECT_NEAR(x1, 203.0f, 0.01f);
    EXPECT_NEAR(y1 - y0, 6.0f, 0.01f);
    EXPECT_EQ(BatchKinds().back(), GX::kUILBatchAALines);
}

TEST_F(gxUILExecutor, Direct3D9PositionsTakeTheHalfPixelOffset)
{
    // The layer is shut down before the device is swapped, so that it releases its resources on
    // the device that made them. The same is done on the way back, as d3d9 is a local and TearDown
    // expects the layer on m_Device.
    GX::UILShutdown();
    TEST::RecordingRenderDevice d3d9(1024, 768, GX::kDeviceD3D9);
    GX::g_pRenderDevice = &d3d9;
    d3d9.Init();
    GX::UILInit();
    RecordWith([] { GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0); });
    GX::UILRenderFrame();
    ASSERT_FALSE(GX::UILVertices().empty());
    // Direct3D 9 puts pixel centres on whole coordinates, so positions move by half a pixel: the
    // left edge at 10 becomes 9.5.
    EXPECT_NEAR(PixelX(GX::UILVertices()[0]), 9.5f, 0.001f);
    GX::UILShutdown();
    GX::g_pRenderDevice = &m_Device;
    GX::UILInit();
}

TEST_F(gxUILExecutor, InterpolationsMoveAndFadeTheirItems)
{
    RecordWith([] {
        GX::UILInterpolation move;
        move.type = GX::kIntRect;
        // Values are in 1/256 units, so 100 * 256 stands for 100. Going by the positions expected
        // below, the third and fourth are a width and a height, not a second corner.
        move.start[0] = 0, move.start[1] = 0, move.start[2] = 100 * 256, move.start[3] = 100 * 256;
        move.end[0] = 50 * 256, move.end[1] = 0, move.end[2] = 200 * 256, move.end[3] = 100 * 256;
        move.duration = 1000;
        GX::UILPushInterpolation(move);
        GX::UILInterpolation fade;
        fade.type = GX::kIntAlpha;
        fade.start[0] = 255 * 256;
        fade.end[0] = 0;
        fade.duration = 1000;
        GX::UILPushInterpolation(fade);
        GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0);
    });
    // The list was recorded at time 0 and is not recorded again. Moving the clock alone changes
    // the vertices, because interpolations are worked out in the replay.
    s_nRealMs = 500;
    GX::UILRenderFrame();
    const std::span<const GX::UILVertex> v = GX::UILVertices();
    ASSERT_EQ(v.size(), 6u);
    // At half time: the start box (0, 0, 100, 100) is (25, 0, 150, 100).
    EXPECT_NEAR(PixelX(v[5]), 25.0f + 10.0f * 1.5f, 0.01f);
    EXPECT_NEAR(PixelX(v[1]), 25.0f + 20.0f * 1.5f, 0.01f);
    EXPECT_EQ(v[0].color >> 24, 127u);
}

TEST_F(gxUILExecutor, AFrameBeyondTheBufferGrowsItUnlessGrowthIsOff)
{
    // These settings are global, so their old values are kept and put back at the end for the
    // tests that follow.
    const int32_t nOldSize = GX::g_nUIL_NumVertices.m_nValue, nOldGrow = GX::g_nUIL_DoGrow.m_nValue;
    GX::g_nUIL_NumVertices.m_nValue = 1024;
    auto rects = [](int n) {
        return [n] {
            for (int i = 0; i < n; ++i)
                GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0);
        };
    };
    RecordWith(rects(250));  // 1,500 vertices
    GX::UILRenderFrame();
    // The 1,500 vertices do not fit in 1,024, and the new buffer has room for 1,500 + 1,024 =
    // 2,524. At 40 bytes a vertex that is 100,960 bytes.
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer(100960, 1)"}));
    // Growth off on a release setup: the buffer stays and uploads what it holds.
    GX::g_nUIL_DoGrow.m_nValue = 0;
    // These 500 rectangles alone need 3,000 vertices, more than the 2,524 the buffer holds. Both
    // the upload and the draw are therefore cut to 2,524.
    RecordWith(rects(500));
    m_Device.ClearCalls();
    GX::UILRenderFrame();
    EXPECT_TRUE(m_Device.CallsTo("CreateVertexBuffer").empty());
    const std::vector<std::string> uploads = m_Device.CallsTo("UpdateBuffer");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find(", 0, 100960, 6, data)"), std::string::npos) << uploads[0];
    EXPECT_EQ(m_Device.CallsTo("Draw"), (std::vector<std::string>{"Draw(0, 2524, 0)"}));
    GX::g_nUIL_NumVertices.m_nValue = nOldSize;
    GX::g_nUIL_DoGrow.m_nValue = nOldGrow;
}

TEST_F(gxUILExecutor, MaskItemsDriveTheStencil)
{
    RecordWith([] {
        GX::UILBeginMask();
        GX::UILDrawSolidTriangle({0, 0}, {50, 0}, {0, 50}, 0xFFFFFFFF, 0);
        GX::UILEndMask();
        GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0);
        GX::UILDisableMask();
    });
    GX::UILRenderFrame();
    // The mask items split the triangles into two runs (8), as the stencil state has to change
    // between the shape and what it masks.
    EXPECT_EQ(BatchKinds(), (std::vector<int32_t>{13, 11, 8, 12, 8, 13}));
    EXPECT_EQ(m_Device.CallsTo("SetStencilState"),
              (std::vector<std::string>{"SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)",
                                        "SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)",
                                        "SetStencilState(1, 0, 1, -1, 1, -1, -1, 2, 0)",
                                        "SetStencilState(1, 2, 1, -1, -1, 1, 1, 1, 0)",
                                        "SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)"}));
    // Colour writes are 0 while the mask shape is drawn, so it leaves its mark in the stencil
    // alone. They return to 15 when the mask ends, before the rectangle is drawn.
    EXPECT_EQ(m_Device.CallsTo("SetColorWriteMask"),
              (std::vector<std::string>{"SetColorWriteMask(0, 15)", "SetColorWriteMask(0, 0)", "SetColorWriteMask(0, 15)",
                                        "SetColorWriteMask(0, 15)"}));
}

TEST_F(gxUILExecutor, RunsBindTheAtlasPageToTheClampPass)
{
    RecordWith([] { GX::UILDrawSolidRect(kSquare, 0xFFFFFFFF, 0); });
    GX::UILRenderFrame();
    GX::Shader* pShader = m_Cache.GetShaderForDefines(TAV::StrID("UIL.fx"), TAV::StrID("|PASS_UI_CLAMP"));
    ASSERT_NE(pShader, nullptr);
    const TEST::FakeShaderProgram& program = TEST::ProgramOf(*pShader);
    EXPECT_GE(program.m_Textures.at("tex"), 0);
    // at() throws for a name that was never set, so a texture left unbound fails the test. Even a
    // solid rectangle binds one, and both samplers must get the same page.
    EXPECT_EQ(program.m_Textures.at("tex"), program.m_Textures.at("tex2clamp"));
}

TEST_F(gxUILExecutor, APaletteUploadsItsFirst256Colours)
{
    // The first replay clears the atlas page; the palette upload comes on its own after it.
    GX::UILRenderFrame();
    m_Device.ClearCalls();
    std::vector<uint32_t> colours(300, 0xFF102030u);
    GX::UILSetPalette(colours.data(), int32_t(colours.size()));
    GX::UILRenderFrame();
    const std::vector<std::string> updates = m_Device.CallsTo("UpdateTexture");
    ASSERT_EQ(updates.size(), 1u);
    // Of the 300 colours one row of 256 is sent, with a pitch of 256 * 4 = 1024 bytes. The replay
    // after it sends nothing, since the palette was not set again.
    EXPECT_NE(updates[0].find(", 0, 0, 0, 0, 256, 1, 1024, data)"), std::string::npos) << updates[0];
    m_Device.ClearCalls();
    GX::UILRenderFrame();
    EXPECT_TRUE(m_Device.CallsTo("UpdateTexture").empty());
}

}  // namespace
