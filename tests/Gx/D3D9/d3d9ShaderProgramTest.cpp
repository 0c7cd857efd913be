// Tests of the Direct3D 9 shader program under Wine: compiling an effect for vs_3_0 and ps_3_0, the parameters gathered from both shaders, the blob it builds from, and blobs it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Gx/D3D9/d3d9ShaderProgram.h"
#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Platform/PlatformWindow.h"

namespace {

class d3d9ShaderProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLAT::CreateGameWindow("d3d9 programs", 160, 120, false, 0, 0));
        m_pDevice = GX::CreateRenderDeviceForApi("d3d9");
        ASSERT_NE(m_pDevice, nullptr);
        ASSERT_TRUE(m_pDevice->Init());
        GX::g_pRenderDevice = m_pDevice;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = nullptr;
        delete m_pDevice;
        PLAT::DestroyGameWindow();
    }

    GX::RenderDevice* m_pDevice = nullptr;
};

// A float used by both shaders keeps both registers; a name longer than 127 characters is kept
// whole. (Wine's shader model 3 compiler has no texture sampling, so samplers are not compiled
// here.)
TEST_F(d3d9ShaderProgram, CompilesAndGathersBothShadersParameters)
{
    const std::string sLong(140, 'L');
    const std::string sSource = "float4 Shared;\nfloat4 " + sLong + ";\n"
                                "float4 VertexShaderMain(float4 p : POSITION) : POSITION { return p * Shared; }\n"
                                "float4 PixelShaderMain() : COLOR { return Shared + " + sLong + "; }\n";
    GX::D3D9ShaderProgram program;
    void* pBlob = nullptr;
    int32_t nBytes = 0;
    ASSERT_TRUE(program.CompileEffect(sSource.c_str(), int32_t(sSource.size()), GX::ShaderKey(), &pBlob, &nBytes,
                                      "Params.fx"))
        << program.GetCompileReport();
    EXPECT_NE(program.GetVertexShader(), nullptr);
    EXPECT_NE(program.GetPixelShader(), nullptr);

    const GX::D3D9ParamRecord* pShared = program.GetRecord(program.GetParameter(TAV::StrID("Shared"), nullptr));
    ASSERT_NE(pShared, nullptr);
    EXPECT_GE(pShared->m_nVSRegister, 0);
    EXPECT_GE(pShared->m_nPSRegister, 0);
    EXPECT_EQ(pShared->m_nKind, GX::kD3D9ParamFloat);
    EXPECT_NE(program.GetParameter(TAV::StrID(sLong.c_str()), nullptr), 0) << "a long name is not cut or overrun";
    int32_t nRegisters = 77;
    EXPECT_EQ(program.GetParameter(TAV::StrID("Missing"), &nRegisters), 0);
    EXPECT_EQ(nRegisters, 77) << "left unchanged";

    // The blob builds the same program again; version 2 and a blob cut short are refused.
    GX::D3D9ShaderProgram second;
    EXPECT_TRUE(second.CreateFromData(pBlob, nBytes));
    EXPECT_NE(second.GetParameter(TAV::StrID("Shared"), nullptr), 0);
    EXPECT_FALSE(second.CreateFromData(pBlob, nBytes / 2));
    static_cast<uint8_t*>(pBlob)[0] = 2;
    EXPECT_FALSE(second.CreateFromData(pBlob, nBytes));
    std::free(pBlob);

    // Setters of handle 0 and of real handles reach the device without fault.
    const float afValue[4] = {1, 2, 3, 4};
    program.Bind();
    program.SetConstants(0, afValue, 1);
    program.SetConstants(program.GetParameter(TAV::StrID("Shared"), nullptr), afValue, 1);
}

TEST_F(d3d9ShaderProgram, CompileErrorsLeaveTheProgramEmpty)
{
    const char* szSource = "float4 VertexShaderMain() : POSITION { return undefined_thing; }\n";
    GX::D3D9ShaderProgram program;
    EXPECT_FALSE(program.CompileEffect(szSource, int32_t(std::strlen(szSource)), GX::ShaderKey(), nullptr, nullptr,
                                       "Broken.fx"));
    EXPECT_EQ(program.GetVertexShader(), nullptr);
    EXPECT_FALSE(program.GetCompileReport().empty());
}

// The committed fixture (tools/mkd3dblob wrote it from Fill.fx) builds a program whose colour
// covers what its triangle covers.
TEST_F(d3d9ShaderProgram, PrecompiledFixtureDraws)
{
    std::ifstream in(ENGINE_TEST_DATA_DIR "/d3d9/Fill.fxb", std::ios::binary);
    const std::vector<uint8_t> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(blob.empty());
    GX::D3D9ShaderProgram program;
    ASSERT_TRUE(program.CreateFromData(blob.data(), int32_t(blob.size())));
    const int32_t hColor = program.GetParameter(TAV::StrID("Color"), nullptr);
    ASSERT_NE(hColor, 0);

    GX::RenderDevice& dev = *m_pDevice;
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("fill");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = 3;
    const int32_t hTarget = dev.CreateRenderTarget(&desc);
    dev.SetRenderTarget(0, hTarget);
    dev.ClearColor(-1, 0xFF000000);
    const float afVertices[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const int32_t hVertices = dev.CreateVertexBuffer(sizeof(afVertices), 0);
    dev.UpdateBuffer(hVertices, 0, 0, 0, afVertices);
    const GX::VertexElement position = {GX::kUsagePosition, 0, GX::kElemFloat3, 0, 0};
    const int32_t hDecl = dev.CreateVertexDeclaration(1, &position);
    dev.SetVertexDeclaration(hDecl);
    dev.SetVertexBuffer(0, hVertices, 0, 12);
    dev.SetCullMode(GX::kCullNone);
    dev.SetDepthState(0, GX::kKeep, 0);
    program.Bind();
    const float afColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    program.SetConstants(hColor, afColor, 1);
    dev.Draw(GX::kPrimTriangleList, 3, 0);
    uint32_t uCentre = 0, uCorner = 0;
    dev.ReadTexture(hTarget, 0, 0, 8, 8, 1, 1, 4, &uCentre);
    dev.ReadTexture(hTarget, 0, 0, 0, 0, 1, 1, 4, &uCorner);
    EXPECT_EQ(uCentre, 0xFF00FF00u);
    EXPECT_EQ(uCorner, 0xFF000000u) << "outside the triangle";
    dev.SetRenderTarget(0, -1);
    for (int32_t h : {hDecl, hVertices, hTarget})
        dev.ReleaseResource(h);
}

}  // namespace
