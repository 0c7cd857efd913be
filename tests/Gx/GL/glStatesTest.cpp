// Tests of the OpenGL device's states and draws under Xvfb: calls skipped by the caches, draws switched off, depth-bias units, viewport-limited clears, stencil faces, sampler state in texture objects, vertex input and instancing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "support/GLCallCounter.h"
#include "support/GLShaderEntries.h"
#include "support/GLTestDevice.h"

namespace {

using GX::g_GL;

// The tests drive the render device through its own setters and draws on a live GL context, then
// judge the outcome in one of three ways: by counting GL calls, by asking GL for its state, or by
// reading pixels back. In the state setters -1, or kKeepFloat for floats, leaves a value as it
// was, and many checks rest on what the device remembers for such kept values. Device state
// outlives a single call, so the tests unbind a resource before releasing it and put masks,
// culling and entry points back. The draw switch is global, so the fixture itself resets it.
class glStates : public TEST::GLDeviceTest {
protected:
    void TearDown() override { GX::g_nDisableDrawCalls.Set(0); }

    // The display as the target, the viewport over all of it; its handle and size.
    int32_t DrawOnDisplay(int32_t& w, int32_t& h)
    {
        const int32_t hDisplay = Dev().GetBackBuffer();
        Dev().GetRenderTargetSize(hDisplay, &w, &h);
        Dev().SetRenderTarget(0, hDisplay);
        // Clears are limited to the viewport as draws are, so it has to span the whole display
        // before a test reads pixels anywhere on it.
        const TAV::Box full(TAV::Point(0, 0), TAV::Point(w, h));
        Dev().SetViewport(&full);
        return hDisplay;
    }
};

TEST_F(glStates, UnchangedStateCostsNoCall)
{
    TEST::GLCallCount count;
    Dev().SetBlendState(1, GX::kBlendSrcAlpha, GX::kBlendInvSrcAlpha, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
    EXPECT_EQ(count.Calls(), 3) << "enable, factors, operations";
    count.Restart();
    Dev().SetBlendState(1, GX::kBlendSrcAlpha, GX::kBlendInvSrcAlpha, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
    // Every value is kept here, so naming the alpha channel alone still changes nothing and costs
    // no call.
    Dev().SetBlendState(-1, -1, -1, -1, GX::kBlendAlphaOnly);
    EXPECT_EQ(count.Calls(), 0);
    // The alpha-only mode splits the two sources: colour keeps SRC_ALPHA from the first call while
    // alpha becomes ONE, which the two queries below confirm.
    Dev().SetBlendState(-1, GX::kBlendOne, -1, -1, GX::kBlendAlphaOnly);
    EXPECT_EQ(count.Calls(), 1) << "only the alpha source changed";
    GLint nColorSource = 0, nAlphaSource = 0;
    g_GL.glGetIntegerv(GL_BLEND_SRC_RGB, &nColorSource);
    g_GL.glGetIntegerv(GL_BLEND_SRC_ALPHA, &nAlphaSource);
    EXPECT_EQ(nColorSource, GL_SRC_ALPHA);
    EXPECT_EQ(nAlphaSource, GL_ONE);

    count.Restart();
    Dev().SetDepthState(-1, -1, 0);
    Dev().SetDepthState(-1, -1, 0);
    EXPECT_EQ(count.Calls(), 1);
    count.Restart();
    Dev().SetDepthBias(GX::kKeepFloat, GX::kKeepFloat);
    EXPECT_EQ(count.Calls(), 0);
    // GL still holds the same depth state, but the device has forgotten what it sent, so the next
    // identical request must go out.
    Dev().ResetStateCache();
    count.Restart();
    Dev().SetDepthState(-1, -1, 0);
    EXPECT_EQ(count.Calls(), 1) << "after a reset the value is sent again";
}

TEST_F(glStates, DrawCallsSwitchedOffMakeNoCall)
{
    auto pProgram = MakeProgram(TEST::kColorGlsl);
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    pProgram->Bind();
    // The switch is set after the bind and before the counter starts, so the count covers the two
    // draws alone.
    GX::g_nDisableDrawCalls.Set(GX::kDrawCallsNoProgram);
    TEST::GLCallCount count;
    Dev().Draw(GX::kPrimTriangleList, 3, 0);
    Dev().DrawIndexed(GX::kPrimTriangleList, 3, 0, 0, 1);
    EXPECT_EQ(count.Calls(), 0);
    GX::g_nDisableDrawCalls.Set(0);
    // The same draw with the switch back at 0 does reach GL, which shows that the zero count came
    // from the switch and not from missing state.
    Dev().Draw(GX::kPrimTriangleList, 3, 0);
    EXPECT_GT(count.Calls(), 0);
    Dev().ReleaseResource(hTarget);
}

TEST_F(glStates, DepthBiasUnitsFollowTheDepthFormat)
{
    GX::RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = 64;
    desc.m_nFlags = GX::kRTDepth;
    desc.m_nFormat = 24;
    const int32_t hDepth16 = Dev().CreateRenderTarget(&desc);
    desc.m_nFormat = 26;
    const int32_t hDepth24 = Dev().CreateRenderTarget(&desc);
    Dev().SetRenderTarget(-1, hDepth16);
    Dev().SetDepthBias(0.001f, 0.0f);
    GLfloat fUnits = 0.0f;
    g_GL.glGetFloatv(GL_POLYGON_OFFSET_UNITS, &fUnits);
    // The bias is a fraction of the depth range, while GL counts in steps of the depth buffer:
    // 0.001 × 65536 = 65.536 for 16 bits.
    EXPECT_NEAR(fUnits, 65.536f, 1e-3f);
    EXPECT_TRUE(g_GL.glIsEnabled(GL_POLYGON_OFFSET_FILL));
    // Only the target changes and the bias is not set again, so the device has to rescale the
    // value it kept: 0.001 × 16777216 = 16777.216 for 24 bits.
    Dev().SetRenderTarget(-1, hDepth24);
    g_GL.glGetFloatv(GL_POLYGON_OFFSET_UNITS, &fUnits);
    EXPECT_NEAR(fUnits, 16777.216f, 1e-1f) << "sent again with the new scale";
    // A zero bias must also switch the polygon offset off, not just send zero units.
    Dev().SetDepthBias(0.0f, 0.0f);
    EXPECT_FALSE(g_GL.glIsEnabled(GL_POLYGON_OFFSET_FILL));
    Dev().SetRenderTarget(-1, GX::kNoResource);
    Dev().ReleaseResource(hDepth16);
    Dev().ReleaseResource(hDepth24);
}

TEST_F(glStates, ClearsOnlyTheViewportAndKeepsTheScissor)
{
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF0000FF);
    // The box is given by two corners, whereas GL wants a corner and a size: (1, 2) to (5, 7)
    // becomes 1, 2, 4, 5 in the query below.
    const TAV::Box scissor(TAV::Point(1, 2), TAV::Point(5, 7));
    Dev().SetScissor(0, &scissor);
    const TAV::Box left(TAV::Point(0, 0), TAV::Point(32, 64));
    Dev().SetViewport(&left);
    Dev().SetColorWriteMask(0, 1);  // blue only: the clear still writes every channel
    // glClear ignores the viewport but obeys the scissor and the colour mask. A clear held to the
    // left half and writing every channel therefore has to leave the caller's scissor box, its
    // disabled test and the mask as they were, or later draws would be cut or masked wrongly.
    Dev().ClearColor(-1, 0xFFFF0000);
    EXPECT_FALSE(g_GL.glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    g_GL.glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 2);
    EXPECT_EQ(box[2], 4);
    EXPECT_EQ(box[3], 5);
    GLint mask[4] = {};
    g_GL.glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    // The device's blue bit arrives as GL's first channel, so index 0 is on and index 1 is off.
    EXPECT_TRUE(mask[0]);
    EXPECT_FALSE(mask[1]) << "the mask is sent again after the clear";
    Dev().SetColorWriteMask(0, 15);
    ExpectGolden("clear_left_half", ReadPixels(hTarget));
    Dev().ReleaseResource(hTarget);
}

TEST_F(glStates, StencilFacesShareKeptValues)
{
    // The last argument picks the face: 2 is the back, 1 the front and 0 both.
    Dev().SetStencilState(1, GX::kCmpLess, -1, -1, -1, -1, -1, -1, 2);
    GLint nBack = 0;
    g_GL.glGetIntegerv(GL_STENCIL_BACK_FUNC, &nBack);
    EXPECT_EQ(nBack, GL_LESS);
    Dev().SetStencilState(-1, GX::kCmpEqual, -1, -1, -1, -1, -1, -1, 1);
    // Only the reference is given, for both faces. The kept compare is one value shared by the
    // faces, and the front's call left it at EQUAL, so the back face loses its LESS although no
    // call named a new compare for it.
    Dev().SetStencilState(-1, -1, 5, -1, -1, -1, -1, -1, 0);
    GLint nFront = 0, nBackRef = 0;
    g_GL.glGetIntegerv(GL_STENCIL_FUNC, &nFront);
    g_GL.glGetIntegerv(GL_STENCIL_BACK_FUNC, &nBack);
    g_GL.glGetIntegerv(GL_STENCIL_BACK_REF, &nBackRef);
    EXPECT_EQ(nFront, GL_EQUAL);
    EXPECT_EQ(nBack, GL_EQUAL) << "the back face took the front's compare";
    EXPECT_EQ(nBackRef, 5);
    Dev().SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
}

TEST_F(glStates, SamplerStateIsCarriedIntoTheTexture)
{
    const int32_t h = Dev().CreateTexture(4, 4, 1, 3, 0);
    const GX::GLTexture* pTex = GX::GetGLTexture(h);
    // The sampler settings are made on the unit before it has this texture; SetTexture then has to
    // write them into the texture object.
    Dev().SetSamplerFilter(0, GX::kFilterAnisotropic);
    const float fEight = 8.0f;
    Dev().SetSamplerParam(0, GX::kSamplerMaxAnisotropy, &fEight);
    Dev().SetSamplerAddress(0, 0, 2, -1);
    Dev().SetTexture(0, h, GX::kStagePixel);
    const auto Param = [&](GLenum e) {
        GLfloat f = 0;
        // This bind bypasses the device. It names the texture already bound on unit 0, so the
        // device's record of the unit stays true.
        g_GL.glBindTexture(GL_TEXTURE_2D, pTex->m_uTexture);
        PFNGLGETTEXPARAMETERFVPROC pfnGet =
            reinterpret_cast<PFNGLGETTEXPARAMETERFVPROC>(GX::GetGLProc("glGetTexParameterfv"));
        pfnGet(GL_TEXTURE_2D, e, &f);
        return f;
    };
    EXPECT_EQ(Param(0x84FE), 8.0f);
    EXPECT_EQ(Param(GL_TEXTURE_WRAP_S), float(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(Param(GL_TEXTURE_WRAP_T), float(GL_MIRRORED_REPEAT));
    EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), float(GL_LINEAR_MIPMAP_LINEAR));
    // The texture is still bound, so a filter change must reach it at once. The unit keeps its
    // limit of 8, but that limit counts only under the anisotropic filter, and the texture falls
    // back to 1.
    Dev().SetSamplerFilter(0, GX::kFilterTrilinear);
    EXPECT_EQ(Param(0x84FE), 1.0f);
    // Bound again on another unit with the same sampler state: no parameter call.
    Dev().SetSamplerFilter(1, GX::kFilterTrilinear);
    Dev().SetSamplerAddress(1, 0, 2, -1);
    // Unit 1 now matches unit 0: its limit is 8 too, but trilinear filtering makes the effective
    // value 1, which the texture already holds.
    Dev().SetSamplerParam(1, GX::kSamplerMaxAnisotropy, &fEight);
    TEST::GLCallCount count;
    Dev().SetTexture(1, h, GX::kStagePixel);
    EXPECT_EQ(count.Calls(), 2) << "active unit and bind";
    Dev().SetTexture(0, -1, 0);
    Dev().SetTexture(1, -1, 0);
    Dev().ReleaseResource(h);
}

TEST_F(glStates, AttributesWithoutABufferStayDisabled)
{
    // Position reads stream 0 and the texture coordinate reads stream 1, which is left without a
    // buffer below.
    const GX::VertexElement elements[] = {{GX::kUsagePosition, 0, GX::kElemFloat2, 0, 0},
                                          {GX::kUsageTexCoord0, 1, GX::kElemFloat2, 0, 0}};
    const int32_t nDecl = Dev().CreateVertexDeclaration(2, elements);
    const int32_t nVB = Dev().CreateVertexBuffer(64, 0);
    Dev().SetVertexDeclaration(nDecl);
    Dev().SetVertexBuffer(0, nVB, 0, 8);
    Dev().SetVertexBuffer(1, GX::kNoResource, 0, 0);
    auto pProgram = MakeProgram(TEST::kColorGlsl);
    pProgram->Bind();
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    // The arrays are queried after a draw, so the vertex input has been applied. An array enabled
    // without a buffer could make the draw fetch from a null address.
    Dev().Draw(GX::kPrimPointList, 1, 0);
    PFNGLGETVERTEXATTRIBIVPROC pfnGet = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(GX::GetGLProc("glGetVertexAttribiv"));
    // Each variable starts at the opposite of its expected value, so a query that writes nothing
    // fails the test.
    GLint nOn0 = 0, nOn6 = 1;
    pfnGet(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &nOn0);
    pfnGet(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &nOn6);
    EXPECT_EQ(nOn0, 1);
    EXPECT_EQ(nOn6, 0);
    Dev().SetVertexDeclaration(GX::kNoResource);
    Dev().SetVertexBuffer(0, GX::kNoResource, 0, 0);
    for (int32_t h : {nDecl, nVB, hTarget})
        Dev().ReleaseResource(h);
}

// A triangle drawn into the upper half of the display (clip-space y above 0) is read back in the
// display's first rows: the window's top row is row 0 of its reads, as on the other back ends.
TEST_F(glStates, DisplayReadsStartAtTheWindowsTopRow)
{
    auto pProgram = MakeProgram(TEST::kColorGlsl);
    int32_t w = 0, h = 0;
    const int32_t hDisplay = DrawOnDisplay(w, h);
    Dev().ClearColor(-1, 0xFF000000);
    pProgram->Bind();
    Dev().SetCullMode(GX::kCullNone);
    // The red area runs from clip-space y 0.2 to 1, the top 40 percent of the display. Row h / 10
    // lies near y 0.8, inside it, and the mirrored row near -0.8 stays black.
    DrawColored({{-1.0f, 0.2f, 0xFFFF0000}, {1.0f, 0.2f, 0xFFFF0000}, {0.0f, 1.0f, 0xFFFF0000}});
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    Dev().ReadTexture(hDisplay, 0, 0, 0, 0, w, h, w * 4, rows.data());
    const auto Red = [&](int32_t x, int32_t y) { return (rows[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu) == 0xFF0000u; };
    EXPECT_TRUE(Red(w / 2, h / 10)) << "near the top";
    EXPECT_FALSE(Red(w / 2, h - 1 - h / 10)) << "near the bottom";
    // A region is taken from the same rows: its first row lies h / 10 rows from the top.
    std::vector<uint32_t> band(4 * 2);
    // The pitch of 16 bytes is 4 pixels of 4 bytes. GL counts window rows from the bottom, so a
    // region needs its start row turned over as well as the order of its rows.
    Dev().ReadTexture(hDisplay, 0, 0, w / 2 - 2, h / 10, 4, 2, 16, band.data());
    EXPECT_EQ(band[0] & 0xFFFFFFu, 0xFF0000u);
    Dev().ReadTexture(hDisplay, 0, 0, w / 2 - 2, h - 1 - h / 10, 4, 1, 16, band.data());
    EXPECT_EQ(band[0] & 0xFFFFFFu, 0u);
}

// The cull codes name the winding as the triangle shows on the display: one triangle drawn
// counter-clockwise and then clockwise (clip-space y up is the display's up) under each code.
TEST_F(glStates, CullCodesCullTheWindingTheyNameAsSeenOnTheDisplay)
{
    auto pProgram = MakeProgram(TEST::kColorGlsl);
    int32_t w = 0, h = 0;
    const int32_t hDisplay = DrawOnDisplay(w, h);
    // Bottom left, bottom right, top: a, b, c run counter-clockwise on the display.
    const TEST::ColorVertex a = {-1.0f, -1.0f, 0xFFFF0000}, b = {1.0f, -1.0f, 0xFFFF0000}, c = {0.0f, 1.0f, 0xFFFF0000};
    const struct {
        int32_t nCull;
        bool bClockwise, bDrawn;
    } kCases[] = {
        {GX::kCullNone, false, true},          {GX::kCullNone, true, true},
        {GX::kCullClockwise, false, true},     {GX::kCullClockwise, true, false},
        {GX::kCullCounterClockwise, false, false}, {GX::kCullCounterClockwise, true, true},
    };
    for (const auto& t : kCases) {
        SCOPED_TRACE(std::to_string(t.nCull) + (t.bClockwise ? " clockwise" : " counter-clockwise"));
        // Each case starts from black, otherwise a culled triangle would leave the red of the case
        // before it.
        Dev().ClearColor(-1, 0xFF000000);
        pProgram->Bind();
        Dev().SetCullMode(t.nCull);
        // Swapping b and c reverses the winding but covers the same pixels, so the centre pixel
        // tells whether the triangle was culled.
        DrawColored(t.bClockwise ? std::vector<TEST::ColorVertex>{a, c, b} : std::vector<TEST::ColorVertex>{a, b, c});
        uint32_t uPixel = 0;
        Dev().ReadTexture(hDisplay, 0, 0, w / 2, h / 2, 1, 1, 4, &uPixel);
        EXPECT_EQ((uPixel & 0xFFFFFFu) == 0xFF0000u, t.bDrawn) << std::hex << uPixel;
    }
    Dev().SetCullMode(GX::kCullNone);
}

// Two instances of one triangle, offset per instance, with the divisor loaded by its extension
// name only.
TEST_F(glStates, InstancingDrawsThroughTheExtensionDivisor)
{
    // The real lookup is kept in a static because the replacement has to be a plain function
    // pointer, and a lambda with captures does not convert to one.
    static GX::GLProcLookup s_pReal = GX::GetGLProc;
    GX::LoadGLEntryPoints([](const char* szName) -> void* {
        return std::strcmp(szName, "glVertexAttribDivisor") == 0 ? nullptr : s_pReal(szName);
    });
    auto pProgram = MakeProgram(TEST::kColorGlsl);
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000);
    pProgram->Bind();
    Dev().SetCullMode(GX::kCullNone);
    const std::vector<TEST::ColorVertex> triangle = {{-0.9f, -0.9f, 0xFFFF0000}, {-0.1f, -0.9f, 0xFF00FF00}, {-0.5f, -0.1f, 0xFF0000FF}};
    // The second argument holds one offset per instance: (0, 0) leaves the triangle in the lower
    // left quarter, and (1, 1) moves its corner from -0.9 to 0.1, into the upper right.
    DrawColored(triangle, {0.0f, 0.0f, 1.0f, 1.0f});
    ExpectGolden("instanced_triangles", ReadPixels(hTarget), 2, 24);
    // The entry points are shared by the whole process, so the full set is loaded again for the
    // tests that follow.
    GX::LoadGLEntryPoints();
    Dev().SetVertexBuffer(1, GX::kNoResource, 0, 0);
    Dev().ReleaseResource(hTarget);
}

// A DXT1 texture of four solid blocks (red, green, blue, white) over the whole target with
// point sampling: four quarters.
TEST_F(glStates, DrawsADxt1TexturedQuad)
{
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    uint8_t blocks[4][8] = {};
    // A DXT1 block is two 16-bit 5:6:5 colours followed by 2-bit indices. With both colours equal
    // and the indices left at zero, all 16 texels take the first colour.
    for (int i = 0; i < 4; ++i) {
        std::memcpy(&blocks[i][0], &colors[i], 2);
        std::memcpy(&blocks[i][2], &colors[i], 2);
    }
    const int32_t hTexture = Dev().CreateTexture(8, 8, 1, 0, 0);
    // Two blocks per block row: a pixel row of 8 pixels is 4 bytes.
    Dev().UpdateTexture(hTexture, 0, 0, 0, 0, 8, 8, 4, blocks);
    auto pProgram = MakeProgram(TEST::kTexturedGlsl);
    const int32_t hTex = pProgram->GetParameter(TAV::StrID("tex"), nullptr);
    // A handle of 0 means that the program offers no such parameter.
    ASSERT_NE(hTex, 0);
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000);
    Dev().SetCullMode(GX::kCullNone);
    Dev().SetSamplerFilter(0, GX::kFilterPointNoMips);
    Dev().SetSamplerAddress(0, 0, 0, 0);
    pProgram->SetTexture(hTex, hTexture);
    pProgram->Bind();
    // The corners are in strip order, and v grows with clip-space y, so the first block row, red
    // and green, lands in the half where y is negative.
    struct Vertex {
        float x, y, u, v;
    } quad[4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
    const GX::VertexElement elements[] = {{GX::kUsagePosition, 0, GX::kElemFloat2, 0, 0},
                                          {GX::kUsageTexCoord0, 0, GX::kElemFloat2, 8, 0}};
    const int32_t nDecl = Dev().CreateVertexDeclaration(2, elements);
    const int32_t nVB = Dev().CreateVertexBuffer(sizeof(quad), 0);
    Dev().UpdateBuffer(nVB, 0, 0, 0, quad);
    Dev().SetVertexDeclaration(nDecl);
    Dev().SetVertexBuffer(0, nVB, 0, sizeof(Vertex));
    Dev().Draw(GX::kPrimTriangleStrip, 4, 0);
    ExpectGolden("dxt1_quad", ReadPixels(hTarget), 2, 128);
    Dev().SetVertexBuffer(0, GX::kNoResource, 0, 0);
    Dev().SetVertexDeclaration(GX::kNoResource);
    pProgram->SetTexture(hTex, GX::kNoResource);
    for (int32_t h : {nDecl, nVB, hTarget, hTexture})
        Dev().ReleaseResource(h);
}

}  // namespace
