// Tests of the immediate drawer and the debug shapes drawn through it: formats and permutation defines, growth and its cap at the ring's size, ignored setters, the device calls of a flush with and without the drawer's own shader.
#include "Gx/Render/gxImmDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxSettings.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Feeds vertices through the immediate drawer into a recording device and reads the results back
// from the call strings and the uploaded bytes. A batch runs from Begin through the setters and
// Vertex to Flush, which uploads it to the dynamic ring and makes one draw. The drawer and the
// ring are global state, so SetUp creates the ring before the drawer is initialised and reset, and
// TearDown undoes this in reverse. A fake shader cache supplies the permutations, which lets tests
// count the programs made and inspect what was bound. The debug shapes use the same path and are
// checked by their vertex counts.
class ImmDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Device.Init();
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(m_Device, 1048576);
        GX::ImmDraw::Init();
        GX::ImmDraw::ResetState();
        m_Device.ClearCalls();
    }
    // Some tests write the wireframe and buffer-size settings directly, so both get their usual
    // values back here. The cache is detached from the device because, as the later member, it is
    // destroyed first.
    void TearDown() override
    {
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
        GX::g_nWireframe.m_nValue = 0;
        GX::g_nImmediateDrawBuffer.m_nValue = 1048576;
    }
    // The vertex count of the one draw the batch made; -1 when none or several.
    int32_t DrawnVertices(int32_t nKind) const
    {
        const std::vector<std::string> draws = m_Device.CallsTo("Draw");
        if (draws.size() != 1)
            return -1;
        int32_t nGotKind = -1, nCount = -1;
        sscanf(draws[0].c_str(), "Draw(%d, %d", &nGotKind, &nCount);
        // A draw of another primitive kind also gives -1, so comparing the count checks the kind
        // as well.
        return nGotKind == nKind ? nCount : -1;
    }
    // The vertex bytes of the last ring upload.
    std::vector<uint8_t> Uploaded() const
    {
        const std::vector<std::string> uploads = m_Device.CallsTo("UpdateBuffer");
        int32_t h = -1, nOffset = 0, nBytes = 0;
        // With no upload, or a call string that does not parse, the result is empty, and the size
        // checks in the tests then fail.
        if (uploads.empty() || sscanf(uploads.back().c_str(), "UpdateBuffer(%d, %d, %d", &h, &nOffset, &nBytes) != 3)
            return {};
        const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(h);
        // Batches append to the ring, so the data need not start at 0; the offset and size of the
        // recorded call cut out just this batch.
        return std::vector<uint8_t>(bytes.begin() + nOffset, bytes.begin() + nOffset + nBytes);
    }

    TEST::RecordingRenderDevice m_Device;
    // The program offers three parameters of the drawer's effect, so that its binder finds handles
    // for them.
    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"DiffuseMap", 1}, {"WorldViewProjection", 4}, {"ZFunc", 1}});
    }};
};

TEST_F(ImmDrawTest, FormatsStridesAndPermutationDefines)
{
    struct Case {
        int32_t nFormat, nSpace, nStride;
        const char* szDefines;
    };
    // Strides count four-byte units: 3 for the position, 1 more for a colour and 2 more for a
    // texture coordinate, so format 3 has 6. A negative format falls back to the position alone,
    // and 7 acts like 3.
    const Case cases[] = {
        {1, 0, 4, "|DIFFUSE|CLR_DIFF|ALPHA_DIFF"},
        {3, 2, 6, "|DIFFUSE|TEX0|PPSPACE|CLR_DIFF|ALPHA_DIFF"},
        {-5, 0, 3, "|CLR_DIFF|ALPHA_DIFF"},
        {7, 0, 6, "|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF"},
        {2, 0, 5, "|TEX0|CLR_DIFF|ALPHA_DIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szDefines);
        // Without this, binds[0] below would still be the bind of the first case.
        m_Device.ClearCalls();
        GX::ImmDraw::Begin(c.nFormat, c.nSpace, GX::kPrimLineList);
        EXPECT_EQ(GX::ImmDraw::GetStride(), c.nStride);
        GX::Shader* pShader = GX::ImmDraw::GetCurrentShader();
        ASSERT_NE(pShader, nullptr);
        EXPECT_STREQ(pShader->m_idEffect.c_str(), "Gr.fx");
        EXPECT_STREQ(pShader->m_Key.m_idDefines.c_str(), c.szDefines);
        GX::ImmDraw::Vertex(0, 0, 0);
        GX::ImmDraw::Vertex(1, 1, 1);
        GX::ImmDraw::Flush();
        const std::vector<std::string> binds = m_Device.CallsTo("SetVertexBuffer");
        ASSERT_FALSE(binds.empty());
        // The stride in bytes is the last argument of the bind. The first bind is the one to
        // check, since a flush ends by unbinding the stream.
        EXPECT_NE(binds[0].find(", " + std::to_string(c.nStride * 4) + ")"), std::string::npos) << binds[0];
    }
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    // The five cases have five different keys, and the extra Begin repeats the first of them
    // without making a sixth program.
    EXPECT_EQ(m_Cache.GetProgramCount(), 5) << "each key's permutation is made once";
}

TEST_F(ImmDrawTest, KeyCarriesFormatSpaceAndSources)
{
    GX::ImmDraw::SetColorSource(GX::ImmDraw::kClrTex);
    GX::ImmDraw::SetAlphaSource(GX::ImmDraw::kAlphaModulate);
    GX::ImmDraw::Begin(3, 2 | 1, GX::kPrimTriangleList);
    // The format fills the low two bits and space flag 2 becomes 0x4, while space flag 1 leaves no
    // trace in the key. The sources follow: 1 << 3 stands for CLR_TEX and 1 << 18 for
    // ALPHA_MODULATE.
    EXPECT_EQ(GX::ImmDraw::GetPermutationKey(), 0x3u | 0x4u | (1u << 3) | (1u << 18));
    EXPECT_EQ(GX::ImmDraw::DefineString(GX::ImmDraw::GetPermutationKey(), TAV::StrID("")),
              "|DIFFUSE|TEX0|PPSPACE|CLR_TEX|ALPHA_MODULATE");
    EXPECT_EQ(GX::ImmDraw::DefineString(0x1u | (1u << 4) | (1u << 17), TAV::StrID("bgra")),
              "|DIFFUSE|CLR_DIFF|ALPHA_DIFF|SWIZZLE bgra");
}

TEST_F(ImmDrawTest, The33rdVertexGrowsTheBufferAndAllAreDrawn)
{
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineStrip);
    // 128 units at a stride of 4 hold 32 vertices, so the 33rd doubles the capacity to 256.
    EXPECT_EQ(GX::ImmDraw::GetCapacity(), 128);
    for (int i = 0; i < 33; ++i)
        GX::ImmDraw::Vertex(float(i), 0, 0);
    EXPECT_EQ(GX::ImmDraw::GetCapacity(), 256);
    GX::ImmDraw::Flush();
    EXPECT_EQ(DrawnVertices(GX::kPrimLineStrip), 33);
    const std::vector<uint8_t> bytes = Uploaded();
    ASSERT_EQ(bytes.size(), 33u * 16u);
    float x = 0;
    std::memcpy(&x, bytes.data() + 32 * 16, 4);
    EXPECT_EQ(x, 32.0f) << "the copied vertices survive the growth";
}

TEST_F(ImmDrawTest, ABatchStopsGrowingAtTheRingsSize)
{
    GX::g_nImmediateDrawBuffer.m_nValue = 1024;  // 64 vertices of 16 bytes
    GX::ImmDraw::Begin(1, 0, GX::kPrimPointList);
    for (int i = 0; i < 1000; ++i)
        GX::ImmDraw::Vertex(0, 0, 0);
    // Vertices past the limit are dropped; the batch is neither flushed early nor split, as the
    // single draw of 64 shows.
    EXPECT_EQ(GX::ImmDraw::GetVertexCount(), 64);
    GX::ImmDraw::Flush();
    EXPECT_EQ(DrawnVertices(GX::kPrimPointList), 64);
}

TEST_F(ImmDrawTest, ColourAndCoordinateAreWrittenOnlyWhereTheFormatHasThem)
{
    GX::ImmDraw::Release();  // no vertex buffer: the setter is ignored
    GX::ImmDraw::SetColor(0x11223344u);
    GX::ImmDraw::Begin(0, 0, GX::kPrimPointList);
    GX::ImmDraw::SetColor(0x11223344u);  // format 0: ignored
    GX::ImmDraw::Flush();
    // Begin works again after Release without another Init.
    GX::ImmDraw::Begin(3, 0, GX::kPrimPointList);
    GX::ImmDraw::Vertex(1, 2, 3);
    // The setters apply to the vertex that the next Vertex call completes, so they come before it
    // and leave the first vertex as it was.
    GX::ImmDraw::SetColor(0x80FF0000u);
    GX::ImmDraw::SetTexCoord(0.5f, 0.25f);
    GX::ImmDraw::Vertex(4, 5, 6);
    GX::ImmDraw::Flush();
    const std::vector<uint8_t> bytes = Uploaded();
    // Two vertices of 24 bytes: the position at 0, the colour at 12 and the texture coordinate at
    // 16.
    ASSERT_EQ(bytes.size(), 48u);
    uint32_t c0 = 0, c1 = 0;
    float uv[2];
    std::memcpy(&c0, bytes.data() + 12, 4);
    std::memcpy(&c1, bytes.data() + 24 + 12, 4);
    std::memcpy(uv, bytes.data() + 24 + 16, 8);
    EXPECT_EQ(c0, 0xFFFFFFFFu) << "Begin resets the colour";
    EXPECT_EQ(c1, 0x80FF0000u);
    EXPECT_EQ(uv[0], 0.5f);
    EXPECT_EQ(uv[1], 0.25f);
}

TEST_F(ImmDrawTest, FlushAppliesTheShaderAndStates)
{
    GX::ImmDraw::ResetStateDepthWrite();
    GX::ImmDraw::SetDepthTest(true);
    GX::ImmDraw::SetBlend(true);
    GX::ImmDraw::SetColorSource(GX::ImmDraw::kClrStencil);
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    GX::ImmDraw::Vertex(0, 0, 0);
    GX::ImmDraw::Vertex(1, 0, 0);
    GX::ImmDraw::Flush();
    // Comparing with lists of one element also checks that the setters, Begin and Flush together
    // make just one call of each kind.
    EXPECT_EQ(m_Device.CallsTo("SetDepthState"), std::vector<std::string>{"SetDepthState(-1, 5, 1)"});
    EXPECT_EQ(m_Device.CallsTo("SetBlendState"), std::vector<std::string>{"SetBlendState(1, -1, -1, -1, 0)"});
    EXPECT_EQ(m_Device.CallsTo("SetCullMode"), std::vector<std::string>{"SetCullMode(0)"});
    EXPECT_EQ(m_Device.CallsTo("SetStencilState"),
              std::vector<std::string>{"SetStencilState(-1, 2, 1, 255, -1, -1, -1, -1, 0)"});
    GX::Shader* pShader = GX::ImmDraw::GetCurrentShader();
    ASSERT_NE(pShader, nullptr);
    const auto* pData = dynamic_cast<const GX::GrShaderData*>(pShader->GetShaderData());
    ASSERT_NE(pData, nullptr) << "the permutation got the drawer's binder";
    // A handle of 0 would mean that the binder had not found the parameter in the program.
    EXPECT_NE(pData->m_aHandles[GX::GrShaderData::kDiffuseMap], 0);
    EXPECT_NE(pData->m_aHandles[GX::GrShaderData::kZFunc], 0);
    EXPECT_EQ(TEST::ProgramOf(*pShader).m_Textures["DiffuseMap"], -1);
    EXPECT_EQ(DrawnVertices(GX::kPrimLineList), 2);
}

TEST_F(ImmDrawTest, OwnShaderFlushMakesOnlyDeclarationFillModeAndDraw)
{
    // Space flag 1 says that the caller has bound a shader of its own.
    GX::ImmDraw::Begin(1, 1, GX::kPrimLineList);
    EXPECT_EQ(m_Cache.GetProgramCount(), 0) << "no permutation is looked up";
    GX::ImmDraw::Vertex(0, 0, 0);
    GX::ImmDraw::Vertex(1, 0, 0);
    GX::ImmDraw::Flush();
    std::vector<std::string> ops;
    // Only the names and their order are compared, so the arguments are cut off at the
    // parenthesis.
    for (const std::string& s : m_Device.Calls())
        ops.push_back(s.substr(0, s.find('(')));
    // No depth, blend, cull or stencil call may appear here, because those states belong to the
    // caller along with the shader. The last SetVertexBuffer is the unbind.
    const std::vector<std::string> expected = {"CreateVertexDeclaration", "SetVertexDeclaration", "SetRasterState",
                                               "UpdateBuffer", "SetVertexBuffer", "Draw", "SetVertexBuffer"};
    EXPECT_EQ(ops, expected);
}

TEST_F(ImmDrawTest, WireframeUnlessTheBatchForbidsIt)
{
    GX::g_nWireframe.m_nValue = 1;
    // Space flag 4 keeps a batch solid while the global wireframe setting is on.
    for (int32_t nSpace : {0, 4}) {
        SCOPED_TRACE(nSpace);
        m_Device.ClearCalls();
        GX::ImmDraw::Begin(0, nSpace, GX::kPrimTriangleList);
        GX::ImmDraw::Vertex(0, 0, 0);
        GX::ImmDraw::Flush();
        EXPECT_EQ(m_Device.CallsTo("SetRasterState"),
                  std::vector<std::string>{nSpace ? "SetRasterState(0, 0)" : "SetRasterState(0, 1)"});
    }
}

TEST_F(ImmDrawTest, EmptyRepeatedOrShaderlessBatchesDrawNothing)
{
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    GX::ImmDraw::Flush();  // no vertex
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    GX::ImmDraw::Vertex(0, 0, 0);
    GX::ImmDraw::Flush();
    GX::ImmDraw::Flush();  // already closed
    EXPECT_EQ(m_Device.CallsTo("Draw").size(), 1u);

    // The batches above used the same key, so the drawer is released first; otherwise a shader
    // kept from them could serve the next batch.
    GX::ImmDraw::Release();
    m_Device.SetShaderCache(nullptr);  // the permutation has no shader
    m_Device.ClearCalls();
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    GX::ImmDraw::Vertex(0, 0, 0);
    GX::ImmDraw::Flush();
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty());
}

TEST_F(ImmDrawTest, DebugCircleAndSphereVertexCounts)
{
    GX::DbgDrawCircle({1, 2, 3}, 0.0f, 0xFF00FF00u);
    // 32 pieces need 33 points in a strip, the last closing the circle. A radius of 0 does not
    // shorten the batch.
    EXPECT_EQ(DrawnVertices(GX::kPrimLineStrip), 33);

    m_Device.ClearCalls();
    GX::DbgDrawSphere({{0, 0, 0}, 1.0f}, 0xFFFFFFFFu, 0);
    // Three rings a hemisphere of 32 pieces, eight meridians of 16 pieces a hemisphere.
    EXPECT_EQ(DrawnVertices(GX::kPrimLineList), 2 * (3 * 32 * 2 + 16 * 8 * 2));

    m_Device.ClearCalls();
    GX::ImmDraw::Begin(1, 0, GX::kPrimLineList);
    // The open flag makes the sphere add to the caller's batch, and the no-flush flag leaves that
    // batch open. The second sphere omits the latter, so it flushes both: 2 * 896 = 1792 vertices
    // in one draw.
    GX::DbgDrawSphere({{0, 0, 0}, 1.0f}, 0xFFFFFFFFu, GX::kDbgSphereBatchOpen | GX::kDbgSphereNoFlush);
    GX::DbgDrawSphere({{5, 0, 0}, 1.0f}, 0xFFFFFFFFu, GX::kDbgSphereBatchOpen);
    EXPECT_EQ(DrawnVertices(GX::kPrimLineList), 4 * (3 * 32 * 2 + 16 * 8 * 2)) << "two spheres in one batch";

    m_Device.ClearCalls();
    GX::DbgDrawPointMarker({100, 200, 300});
    EXPECT_EQ(DrawnVertices(GX::kPrimLineList), 2 * (3 * 32 * 2 + 16 * 8 * 2));
    float x = 0;
    std::memcpy(&x, Uploaded().data(), 4);
    // The point's x of 100 becomes 1 in renderer units. The tolerance leaves room for the marker's
    // radius, as the first vertex lies on the sphere and not at its centre.
    EXPECT_NEAR(x, 1.0f, 0.16f) << "around the point in renderer units";
}

}  // namespace
