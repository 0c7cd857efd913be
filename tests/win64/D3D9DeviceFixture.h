// The Direct3D 9 device tests' fixture: a game window, the device made through the factory's default name and initialised on it, and pixel reads.
#pragma once
#include <gtest/gtest.h>

#include "Gx/Device/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformWindow.h"

class D3D9DeviceFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLAT::CreateGameWindow("d3d9", 160, 120, false, 0, 0));
        m_pDevice = GX::CreateRenderDeviceForApi("");  // the default API is Direct3D 9
        ASSERT_NE(m_pDevice, nullptr);
        ASSERT_EQ(m_pDevice->GetDeviceType(), GX::kDeviceD3D9);
        ASSERT_TRUE(m_pDevice->Init());
        GX::g_pRenderDevice = m_pDevice;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = nullptr;
        delete m_pDevice;
        PLAT::DestroyGameWindow();
    }
    GX::RenderDevice& Dev() { return *m_pDevice; }
    int32_t ColorTarget(const char* szName = "color", int32_t nSize = 16, int32_t nFormat = 3)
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
