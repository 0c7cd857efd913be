// Tests of the default shell renderer under Xvfb: the window and its OpenGL device made at the start of loading, black frames presented by the device, video textures on the device, and the order of shut-down.
#include <gtest/gtest.h>

#include <memory>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glEntryPoints.h"
#include "Gx/Render/gxShellRenderer.h"
#include "Gx/Video/gxVideoDevice.h"
#include "Orb/World/ShellState.h"
#include "Platform/PlatformGLContext.h"
#include "Tav/Core/crTime.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/GLDriverPin.h"
#include "support/XvfbDisplay.h"

namespace {

TEST(gxShellRenderer, DrawsThroughTheDeviceItMakesWithTheWindow)
{
    TAV::InitTimer();
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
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
    EXPECT_EQ(GX::g_pVideoDevice->FindShaderParam(0, "tex_Y"), -1);
    GX::g_pVideoDevice->ReleaseResource(nTexture);
    EXPECT_EQ(dev.GetResourceType(nTexture), 0);

    renderer.Destroy();
    EXPECT_EQ(GX::g_pRenderDevice, nullptr);
    EXPECT_EQ(PLAT::GetCurrentGLContext(), nullptr);
    EXPECT_FALSE(TAV::Terminal::HasWindow());
    EXPECT_EQ(GX::g_pVideoDevice, GX::GetMemoryVideoDevice());
    PLAT::DoneVideo();
}

}  // namespace
