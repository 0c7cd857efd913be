// Tests of the default shell renderer under Xvfb: the window and its OpenGL device made at the start of loading, black frames presented by the device, video textures on the device, and the order of shut-down.
#include <gtest/gtest.h>

#include <memory>

#include "Gx/Backends/gxRenderDeviceServices.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glEntryPoints.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Video/gxVideoDevice.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellState.h"
#include "Platform/PlatformGLContext.h"
#include "Tav/Core/crTime.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/FakeShaderProgram.h"
#include "support/GLDriverPin.h"
#include "support/XvfbDisplay.h"

namespace {

TEST(gxShellRenderer, DrawsThroughTheDeviceItMakesWithTheWindow)
{
    TAV::InitTimer();
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    // The back ends make the device, as the shell's installer lets them.
    ORB::GetEngineServices().SetRenderDevices(&GX::GetRenderDeviceServices());
    GX::DefaultShellRenderer renderer;
    renderer.OpenWindow();
    ASSERT_TRUE(TAV::Terminal::HasWindow());
    ASSERT_NE(GX::g_pRenderDevice, nullptr);
    TEST::PinGLDriver();
    GX::RenderDevice& dev = *GX::g_pRenderDevice;
    EXPECT_EQ(dev.GetDeviceType(), GX::kDeviceOpenGL);
    EXPECT_EQ(dev.GetRenderTarget(0), dev.GetBackBuffer());
    EXPECT_NE(PLAT::GetCurrentGLContext(), nullptr);

    // A red back buffer is cleared black by the next present.
    dev.ClearColor(-1, 0xFFFF0000);
    const uint32_t uFrame = ORB::g_nRenderFrame.load();
    renderer.Present();
    EXPECT_EQ(ORB::g_nRenderFrame.load(), uFrame + 1);
    uint8_t bgra[4] = {1, 1, 1, 1};
    dev.ReadTexture(dev.GetBackBuffer(), 0, 0, 10, 10, 1, 1, 4, bgra);
    EXPECT_EQ(bgra[0] + bgra[1] + bgra[2], 0);
    EXPECT_EQ(bgra[3], 255);

    // Video planes become device textures.
    ASSERT_NE(GX::g_pVideoDevice, GX::GetMemoryVideoDevice());
    const int32_t nTexture = GX::g_pVideoDevice->CreateTexture(16, 8, 1, 11, 1);
    EXPECT_EQ(dev.GetResourceType(nTexture), GX::kResTexture);
    const std::vector<uint8_t> plane(16 * 8, 0x80);
    EXPECT_TRUE(GX::g_pVideoDevice->UpdateTexture(nTexture, plane.data(), 16, 8, 16));
    EXPECT_FALSE(GX::g_pVideoDevice->UpdateTexture(nTexture, plane.data(), 17, 8, 17)) << "wider than the texture";
    EXPECT_EQ(GX::g_pVideoDevice->FindShaderParam(0, "tex_Y"), -1) << "no video draw under way";
    {
        // The planes bind by name on the shader of the video draw under way, and only then.
        GX::Shader shader;
        auto* pProgram = new TEST::FakeShaderProgram({{"tex_Y", 1}, {"tex_Cb", 1}, {"tex_Cr", 1}});
        shader.SetProgram(pProgram);
        shader.m_bPending = false;
        const int32_t nShader = GX::SetVideoDrawShader(&shader);
        const int32_t nParam = GX::g_pVideoDevice->FindShaderParam(nShader, "tex_Cb");
        ASSERT_NE(nParam, -1);
        EXPECT_EQ(GX::g_pVideoDevice->FindShaderParam(nShader, "tex"), -1);
        GX::g_pVideoDevice->SetShaderTexture(nShader, nParam, nTexture);
        ASSERT_FALSE(pProgram->m_Calls.empty());
        EXPECT_EQ(pProgram->m_Calls.back(), "SetTexture(tex_Cb, " + std::to_string(nTexture) + ")");
        EXPECT_EQ(GX::SetVideoDrawShader(nullptr), 0);
        EXPECT_EQ(GX::g_pVideoDevice->FindShaderParam(nShader, "tex_Cb"), -1);
    }
    GX::g_pVideoDevice->ReleaseResource(nTexture);
    EXPECT_EQ(dev.GetResourceType(nTexture), 0);

    // The scripts' view: the back buffer's size, full frames counted and marked, the pending
    // screenshot and pixel served by the next full frame.
    int32_t nWidth = 0, nHeight = 0, nBackWidth = 0, nBackHeight = 0;
    renderer.GetWindowDim(nWidth, nHeight);
    dev.GetRenderTargetSize(dev.GetBackBuffer(), &nBackWidth, &nBackHeight);
    EXPECT_EQ(nWidth, nBackWidth);
    EXPECT_EQ(nHeight, nBackHeight);
    EXPECT_GT(nWidth, 0);
    EXPECT_TRUE(renderer.InitRenderEngine());
    EXPECT_EQ(renderer.GetFrameMark(), 1u);
    EXPECT_EQ(renderer.GetFrameNo(), 0u);
    ORB::g_PixelRequest.m_uResult = 77;
    ORB::g_PixelRequest.m_bPending = true;
    ORB::g_ScreenshotRequest.m_sPath = "nowhere.png";
    ORB::g_ScreenshotRequest.m_bPending = true;
    renderer.RenderFullFrame();
    renderer.RenderFullFrame();
    EXPECT_EQ(renderer.GetFrameMark(), 3u);
    EXPECT_EQ(renderer.GetFrameNo(), 2u);
    EXPECT_FALSE(ORB::g_PixelRequest.m_bPending.load());
    EXPECT_EQ(ORB::g_PixelRequest.m_uResult, 0u);
    EXPECT_FALSE(ORB::g_ScreenshotRequest.m_bPending.load());

    renderer.Destroy();
    EXPECT_EQ(GX::g_pRenderDevice, nullptr);
    EXPECT_EQ(PLAT::GetCurrentGLContext(), nullptr);
    EXPECT_FALSE(TAV::Terminal::HasWindow());
    EXPECT_EQ(GX::g_pVideoDevice, GX::GetMemoryVideoDevice());
    PLAT::DoneVideo();
    ORB::GetEngineServices().SetRenderDevices(nullptr);
}

}  // namespace
