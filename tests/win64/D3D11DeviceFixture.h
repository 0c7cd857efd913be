// The Direct3D 11 device tests' fixture: a game window, the device initialised on it, and pixel reads.
#pragma once
#include <gtest/gtest.h>

#include "Gx/D3D11/d3d11RenderDevice.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"

class D3D11DeviceFixture : public testing::Test {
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
        GX::g_pRenderDevice = nullptr;
        delete m_pDevice;
        PLAT::DestroyGameWindow();
        GX::g_nDisableDrawCalls.Set(0);
    }
    GX::RenderDevice& Dev() { return *m_pDevice; }
    int32_t ColorTarget(int32_t nFormat = 3, int32_t nSize = 16, const char* szName = "color")
    {
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID(szName);
        desc.m_nWidth = desc.m_nHeight = nSize;
        desc.m_nFlags = GX::kRTTexture;
        desc.m_nFormat = nFormat;
        return Dev().CreateRenderTarget(&desc);
    }
    uint32_t Pixel(int32_t nHandle, int32_t nX, int32_t nY)
    {
        uint32_t u = 0;
        Dev().ReadTexture(nHandle, 0, 0, nX, nY, 1, 1, 4, &u);
        return u;
    }

    GX::RenderDevice* m_pDevice = nullptr;
};
