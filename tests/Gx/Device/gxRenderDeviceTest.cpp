// Tests of the device contract as the recording device carries it: the shared core, Init, render-target lookups and the byte round-trips later callers rely on.
#include "Gx/Device/gxRenderDevice.h"

#include <gtest/gtest.h>

#include "Gx/Device/gxTextureFormat.h"
#include "Platform/PlatformThread.h"
#include "support/DeviceCoreChecks.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Runs the recording device through the parts of the device interface that other tests lean on.
// Creation returns a handle counted from 0, or -1 on failure, and later calls take that handle
// back. Calls are logged as text and compared as strings, while buffers and textures hold real
// bytes that are written, locked and read back. Failures are switched on through public flags,
// which must be set before the call they affect. Each test builds its own device, but Init also
// writes the global render thread id.
TEST(gxRenderDevice, SharedCore)
{
    TEST::RecordingRenderDevice device;
    ASSERT_TRUE(device.Init());
    TEST::CheckDeviceCore(device, GX::kFormatBGRA8);
    EXPECT_STREQ(device.GetName(), "");
}

TEST(gxRenderDevice, InitMakesTheDisplayTarget)
{
    TEST::RecordingRenderDevice device(800, 600);
    EXPECT_EQ(device.GetBackBuffer(), -1);
    // Cleared first, so that an id left by the Init of another test cannot satisfy the comparison
    // below.
    GX::g_nRenderThreadId = 0;
    ASSERT_TRUE(device.Init());
    EXPECT_EQ(GX::g_nRenderThreadId, PLAT::GetCurrentThreadId());
    const int32_t nDisplay = device.GetBackBuffer();
    EXPECT_EQ(device.FindRenderTarget("DISPLAY"), nDisplay);
    EXPECT_EQ(device.FindRenderTarget("scene"), -1);
    // Init does not just create the display target, it also leaves it bound in slot 0.
    EXPECT_EQ(device.GetRenderTarget(0), nDisplay);
    int32_t nWidth = 0, nHeight = 0;
    device.GetRenderTargetSize(nDisplay, &nWidth, &nHeight);
    EXPECT_EQ(nWidth, 800);
    EXPECT_EQ(nHeight, 600);
    // Queries on bad handles answer with a neutral value instead of failing: -1 for the format, 0
    // for the type of a handle far beyond the table.
    EXPECT_EQ(device.GetRenderTargetFormat(-1), -1);
    EXPECT_EQ(device.GetResourceType(1000), 0);

    TEST::RecordingRenderDevice failing;
    failing.m_bFailInit = true;
    EXPECT_FALSE(failing.Init());
}

TEST(gxRenderDevice, RenderTargetMarksAndNames)
{
    TEST::RecordingRenderDevice device;
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("Shadow");
    desc.m_nWidth = desc.m_nHeight = 256;
    desc.m_nFlags = GX::kRTDepth | GX::kRTTexture;
    desc.m_nFormat = GX::kFormatD24S8;
    desc.m_nUser = 7;
    const int32_t nTarget = device.CreateRenderTarget(&desc);
    // Filled and resolved are two separate marks. A new target is not filled; one call below sets
    // the first mark, the other the second.
    EXPECT_FALSE(device.IsRenderTargetFilled(nTarget));
    device.MarkRenderTargetFilled(nTarget);
    device.ResolveRenderTarget(nTarget, nullptr);
    EXPECT_TRUE(device.IsRenderTargetFilled(nTarget));
    EXPECT_TRUE(device.IsRenderTargetResolved(nTarget));
    device.SetRenderTarget(-1, nTarget);
    EXPECT_FALSE(device.IsRenderTargetResolved(nTarget)) << "binding for drawing clears the resolved mark";
    // The target was bound through slot -1 and is found through -5, so these negative slots lead
    // to the same binding.
    EXPECT_EQ(device.GetRenderTarget(-5), nTarget);

    device.SetRenderTargetName(nTarget, "Renamed");
    // The lookup ignores case, while the description read below returns the name in the spelling
    // it was given.
    EXPECT_EQ(device.FindRenderTarget("renamed"), nTarget);
    GX::RenderTargetDesc out;
    device.GetRenderTargetDesc(nTarget, &out);
    EXPECT_STREQ(out.m_Name.c_str(), "Renamed");
    EXPECT_EQ(out.m_nFlags, GX::kRTDepth | GX::kRTTexture);
    EXPECT_EQ(out.m_nUser, 7);

    // Releasing a bound target unbinds it.
    device.ReleaseResource(nTarget);
    // The binding, the name and the filled mark must all go with the target, or a later resource
    // that reuses the handle would inherit them.
    EXPECT_EQ(device.GetRenderTarget(-1), -1);
    EXPECT_EQ(device.FindRenderTarget("renamed"), -1);
    EXPECT_FALSE(device.IsRenderTargetFilled(nTarget));
}

TEST(gxRenderDevice, CallsAreRecordedWithTheirArguments)
{
    TEST::RecordingRenderDevice device;
    // The log prints the x and y of both corners, not a width and height, and leaves out z: {1, 2,
    // 30, 40}.
    const TAV::Box rect({1, 2, 0}, {30, 40, 0});
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    device.SetDepthState(-1, -1, 0);
    device.SetViewport(&rect);
    device.SetScissor(1, nullptr);
    device.ClearColor(-1, 0xFF102030u);
    device.ClearDepthStencil(GX::kKeepFloat, 0);
    device.SetBlendColor(colour);
    device.SetVSync(true);
    // Arguments are logged as passed. The -1 values and the keep value are neither dropped nor
    // replaced by the state they would keep, so a test sees exactly what its caller sent.
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{
                                  "SetDepthState(-1, -1, 0)",
                                  "SetViewport({1, 2, 30, 40})",
                                  "SetScissor(1, null)",
                                  "ClearColor(-1, 0xFF102030)",
                                  "ClearDepthStencil(-3e+38, 0)",
                                  "SetBlendColor({1, 0.5, 0.25, 0})",
                                  "SetVSync(true)",
                              }));
    EXPECT_EQ(device.CallsTo("SetVSync"), (std::vector<std::string>{"SetVSync(true)"}));
}

// The frame reads the failed-render state and depth-bounds support every time, so they answer
// what the test set without being recorded; the three actions are recorded.
TEST(gxRenderDevice, FailedRenderAndDeviceLossAreTheTestsToSet)
{
    TEST::RecordingRenderDevice device;
    EXPECT_FALSE(device.IsRenderFailed());
    device.m_bRenderFailed = true;
    device.m_bDepthBounds = true;
    EXPECT_TRUE(device.IsRenderFailed());
    EXPECT_TRUE(device.SupportsDepthBounds());
    device.SetMultisample(true);
    device.MarkDeviceLost();
    // Besides being logged, this call drops the flag the test set by hand, as the next check
    // shows.
    device.ClearRenderFailed();
    EXPECT_FALSE(device.IsRenderFailed());
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"SetMultisample(true)", "MarkDeviceLost()", "ClearRenderFailed()"}));
}

TEST(gxRenderDevice, BuffersRoundTrip)
{
    TEST::RecordingRenderDevice device;
    const int32_t nHandle = device.CreateVertexBuffer(16, GX::kBufferDynamic);
    const uint8_t data[4] = {1, 2, 3, 4};
    // Writes bytes 12 to 15, the last four of the buffer.
    device.UpdateBuffer(nHandle, 12, 4, 0, data);
    void* p = nullptr;
    // Lock calls return a status, with 0 for success. The pointer starts at byte 8, so the data
    // written at 12 lies 4 bytes further on. Size 0 is accepted here.
    ASSERT_EQ(device.LockBuffer(nHandle, 8, 0, GX::kLockRead, &p), 0);
    EXPECT_EQ(memcmp(static_cast<uint8_t*>(p) + 4, data, 4), 0);
    device.UnlockBuffer(nHandle);
    // 8 + 16 is 24, past the 16-byte end. The refusal also nulls the pointer, so the one from the
    // earlier lock cannot be used by mistake.
    EXPECT_NE(device.LockBuffer(nHandle, 8, 16, GX::kLockWrite, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(device.LockBuffer(-1, 0, 0, GX::kLockWrite, &p), 0);
    EXPECT_EQ(device.CreateVertexBuffer(0, 0), -1);
}

TEST(gxRenderDevice, TexturesRoundTrip)
{
    TEST::RecordingRenderDevice device;
    // Asking for 0 mips makes the full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1, which is the 4
    // checked below.
    const int32_t nTexture = device.CreateTexture(8, 4, 0, GX::kFormatBGRA8, 0);
    GX::TextureInfo info;
    device.GetTextureInfo(nTexture, &info);
    EXPECT_EQ(info.m_nType, GX::kResTexture);
    EXPECT_EQ(info.m_nMips, 4);
    EXPECT_EQ(info.m_nDepth, 1);
    EXPECT_EQ(info.m_nFormat, GX::kFormatBGRA8);

    // A 2 x 2 rectangle with a padded source pitch, read back whole.
    const uint32_t rect[2][3] = {{0x11111111, 0x22222222, 0xDEAD}, {0x33333333, 0x44444444, 0xDEAD}};
    // Puts the 2 x 2 rectangle at x 5, y 1. The pitch of 12 bytes is three pixels, so the third
    // value in each source row is padding and must be skipped.
    device.UpdateTexture(nTexture, 0, 0, 5, 1, 2, 2, 12, rect);
    uint32_t level[4][8] = {};
    // A width and height of 0 read the whole level; 32 is 8 pixels of 4 bytes.
    device.ReadTexture(nTexture, 0, 0, 0, 0, 0, 0, 32, level);
    EXPECT_EQ(level[1][5], 0x11111111u);
    EXPECT_EQ(level[2][6], 0x44444444u);
    // Column 7 is where the 0xDEAD padding would land if the copy followed the pitch instead of
    // the width.
    EXPECT_EQ(level[1][7], 0u);
    int32_t nPitch = 0;
    void* p = nullptr;
    ASSERT_EQ(device.LockTexture(nTexture, 0, 0, 6, 2, 1, 1, GX::kLockRead, &nPitch, &p), 0);
    // The pitch is that of the whole level even though a single pixel is locked, while the pointer
    // is already moved to x 6, y 2.
    EXPECT_EQ(nPitch, 32);
    EXPECT_EQ(*static_cast<uint32_t*>(p), 0x44444444u);
    device.UnlockTexture(nTexture, 0, 0);
    // The chain has levels 0 to 3, so level 4 is refused.
    EXPECT_NE(device.LockTexture(nTexture, 4, 0, 0, 0, 0, 0, GX::kLockRead, &nPitch, &p), 0);

    // Block formats: the pitch is a block row over four, the level whole blocks.
    const int32_t nDXT = device.CreateCubeTexture(8, 1, GX::kFormatDXT1, 0);
    // An 8 x 8 face holds 2 x 2 blocks of 8 bytes. A block row is 16 bytes, which gives a pitch of
    // 4. The lock at 4, 4 addresses the last block.
    ASSERT_EQ(device.LockTexture(nDXT, 0, 5, 4, 4, 4, 4, GX::kLockWrite, &nPitch, &p), 0);
    EXPECT_EQ(nPitch, 4);
    memset(p, 0x5A, 8);
    device.UnlockTexture(nDXT, 0, 5);
    uint8_t blocks[32] = {};
    device.ReadTexture(nDXT, 0, 5, 0, 0, 8, 8, 4, blocks);
    // The second block row starts at byte 16 and its second block at 24. Byte 23 belongs to the
    // block before and must stay 0.
    EXPECT_EQ(blocks[16 + 8], 0x5A);
    EXPECT_EQ(blocks[16 + 7], 0);
    EXPECT_EQ(device.CreateTexture(4, 4, 1, 99, 0), -1);
}

TEST(gxRenderDevice, FailedCreationTakesNoHandle)
{
    TEST::RecordingRenderDevice device;
    device.m_bFailCreate = true;
    EXPECT_EQ(device.CreateIndexBuffer(64, 0), -1);
    EXPECT_EQ(device.CreateTexture(4, 4, 1, GX::kFormatBGRA8, 0), -1);
    device.m_bFailCreate = false;
    // The first handle is still 0 after two failed creations, so a failure uses up no table entry.
    EXPECT_EQ(device.CreateIndexBuffer(64, 0), 0);
    const GX::VertexElement bad[] = {{0, 0, 12, 0, 0}};
    // The failure switch is off by now: the device itself refuses this declaration.
    EXPECT_EQ(device.CreateVertexDeclaration(1, bad), -1);
}

}  // namespace
