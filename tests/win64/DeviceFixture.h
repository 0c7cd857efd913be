// What the Direct3D device tests' fixtures share: the device on the game window, released with the
// window, and render targets to read pixels back from.
#pragma once
#include <gtest/gtest.h>

#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformWindow.h"

class DeviceFixture : public testing::Test {
protected:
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
