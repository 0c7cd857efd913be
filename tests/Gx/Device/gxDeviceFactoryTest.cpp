// Tests of choosing the render device from the configured graphics API.
#include <gtest/gtest.h>

#include "Gx/Device/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"

namespace {

TEST(gxDeviceFactory, EveryKnownApiIsTheOpenGLDevice)
{
    struct Case {
        const char* szApi;
        bool bDevice;
    } cases[] = {{"opengl", true}, {"OpenGL", true}, {"d3d9", true}, {"D3D11", true}, {"", true},
                 {nullptr, true},  {"vulkan", false}, {"opengl ", false}, {"d3d", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szApi ? c.szApi : "null");
        GX::RenderDevice* pDevice = GX::CreateRenderDeviceForApi(c.szApi);
        EXPECT_EQ(pDevice != nullptr, c.bDevice);
        if (pDevice) {
            // Made without touching the graphics API: no context, no back buffer yet.
            EXPECT_EQ(pDevice->GetDeviceType(), GX::kDeviceOpenGL);
            EXPECT_EQ(pDevice->GetBackBuffer(), GX::kNoResource);
        }
        delete pDevice;
    }
}

}  // namespace
