// Tests of the display adapter read from a sysfs-shaped folder, and of the window handle without a window.
#include <gtest/gtest.h>

#include "Platform/PlatformWindow.h"
#include "support/TempFolder.h"

namespace {

TEST(PlatformWindow, AdapterFromSysfs)
{
    TEST::TempFolder dir;
    // A connector entry and a card without ids come before the first usable card.
    dir.WriteFile("card0-HDMI-A-1/status", "connected\n");
    dir.WriteFile("card0/device/uevent", "DRIVER=none\n");
    dir.WriteFile("card1/device/vendor", "0x1002\n");
    dir.WriteFile("card1/device/device", "0x73bf\n");
    dir.WriteFile("card1/device/uevent", "PCI_ID=1002:73BF\nDRIVER=amdgpu\n");
    dir.WriteFile("card1/device/mem_info_vram_total", "17163091968\n");
    PLAT::DisplayAdapter adapter;
    ASSERT_TRUE(PLAT::GetDisplayAdapter(dir.Root().c_str(), adapter));
    EXPECT_EQ(adapter.m_sHardwareId, "PCI\\VEN_1002&DEV_73BF");
    EXPECT_EQ(adapter.m_sDescription, "amdgpu");
    EXPECT_EQ(adapter.m_uVideoMemoryMB, 16368u);

    TEST::TempFolder empty;
    EXPECT_FALSE(PLAT::GetDisplayAdapter(empty.Root().c_str(), adapter));
    EXPECT_FALSE(PLAT::GetDisplayAdapter((empty.Root() + "missing").c_str(), adapter));
}

TEST(PlatformWindow, NoNativeWindowWithoutAWindow)
{
    EXPECT_FALSE(PLAT::HasGameWindow());
    EXPECT_EQ(PLAT::GetNativeWindow(), nullptr);
}

}  // namespace
