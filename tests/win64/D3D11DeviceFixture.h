// The Direct3D 11 device tests' fixture: a game window, the device initialised on it.
#pragma once
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Gx/D3D11/d3d11RenderDevice.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"

class D3D11DeviceFixture : public DeviceFixture {
public:
    // Wine keeps top-level windows at least about 100 pixels wide.
    static constexpr int32_t kWidth = 160, kHeight = 120;

protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLAT::CreateGameWindow("d3d11", kWidth, kHeight, false, 0, 0));
        m_pDevice = GX::CreateD3D11RenderDevice();
        ASSERT_NE(m_pDevice, nullptr);
        ASSERT_TRUE(m_pDevice->Init());
        GX::g_pRenderDevice = m_pDevice;
    }
    void TearDown() override
    {
        DeviceFixture::TearDown();
        GX::g_nDisableDrawCalls.Set(0);
    }
};
