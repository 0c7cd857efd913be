// The Direct3D 9 device tests' fixture: a game window, the device made through the factory's default name and initialised on it.
#pragma once
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Gx/Backends/gxDeviceFactory.h"
#include "Platform/PlatformWindow.h"

class D3D9DeviceFixture : public DeviceFixture {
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
};
