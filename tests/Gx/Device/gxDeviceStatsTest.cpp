// Tests of the shared statistics pieces: bounded writing, per-frame rates and the render-target listing.
#include "Gx/Device/gxDeviceStats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Device/gxTextureFormat.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Sets "gx.PrintRT" for a scope.
class PrintRT {
public:
    // The lookup result is cast and used unchecked, so "gx.PrintRT" must already be registered as
    // an integer variable when a test builds this.
    explicit PrintRT(int32_t nValue) : m_pVar(static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.PrintRT")))
    {
        m_pVar->Set(nValue);
    }
    // Writes 0 rather than the value found at construction, so scopes do not nest: after the inner
    // one ends, the outer one's setting is gone.
    ~PrintRT() { m_pVar->Set(0); }

private:
    ORB::LuaInt* m_pVar;
};

// Returns the new handle so that a test can release the target again. Fields not set here keep the
// defaults of the description.
int32_t AddTarget(TEST::RecordingRenderDevice& device, const char* szName, int32_t nWidth, int32_t nHeight,
                  int32_t nFormat)
{
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID(szName);
    desc.m_nWidth = nWidth;
    desc.m_nHeight = nHeight;
    desc.m_nFormat = nFormat;
    return device.CreateRenderTarget(&desc);
}

TEST(gxDeviceStats, TextNeverRunsPastItsCapacity)
{
    // Length counts the terminator once the text has been cut. With capacity 5, "abc" takes 3,
    // "de" is cut to "d" and the length jumps to 5, while the readable text is the 4 characters
    // "abcd"; "f" then changes nothing.
    struct Case {
        uint32_t uCapacity;
        std::vector<const char*> pieces;
        uint32_t uLength;
        const char* szText;
    };
    const Case cases[] = {
        {16, {"abc", "de"}, 5, "abcde"},
        {4, {"abc", "", "x"}, 4, "abc"},  // "x" finds no room for its terminator: full
        {5, {"abc", "de", "f"}, 5, "abcd"},
        {1, {"a"}, 1, ""},
        {0, {"abc"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uCapacity);
        char buffer[32];
        // The filler makes a write past the capacity visible: the byte just behind it must still
        // be '#' at the end.
        memset(buffer, '#', sizeof(buffer));
        // Capacity 0 goes with a null buffer, so the writer must not store even a terminator.
        GX::StatsText text(c.uCapacity ? buffer : nullptr, c.uCapacity);
        for (const char* sz : c.pieces)
            text.Printf("%s", sz);
        EXPECT_EQ(text.Length(), c.uLength);
        // Full means length equal to capacity, so the null writer with 0 of 0 has no room from the
        // start.
        EXPECT_EQ(text.HasRoom(), c.uLength < c.uCapacity);
        if (c.szText) {
            EXPECT_STREQ(buffer, c.szText);
        }
        EXPECT_EQ(buffer[c.uCapacity], '#');
    }
}

TEST(gxDeviceStats, RatesWithoutFramesOrTimeAreZero)
{
    EXPECT_EQ(GX::MsPerFrame(2.0f, 0), 0.0f);
    // Time goes in as seconds and comes out as milliseconds: 2 s over 4 frames is 0.5 s, or 500
    // ms.
    EXPECT_EQ(GX::MsPerFrame(2.0f, 4), 500.0f);
    EXPECT_EQ(GX::FramesPerSecond(4, 2.0f), 2.0f);
    EXPECT_EQ(GX::FramesPerSecond(4, 0.0f), 0.0f);
}

TEST(gxDeviceStats, BytesPerPixelOfTheListing)
{
    // DXT1 packs 4 x 4 pixels into 8 bytes, hence 0.5. A result of 0.0 does not prove a bad
    // number: RGBA16F gets it just like -1 and 99.
    const std::pair<int32_t, double> cases[] = {
        {GX::kFormatDXT1, 0.5},   {GX::kFormatDXT3, 1.0},   {GX::kFormatDXT5, 1.0},  {GX::kFormatR8, 1.0},
        {GX::kFormatB5G6R5, 2.0}, {GX::kFormatR16F, 2.0},   {7, 2.0},                {24, 2.0},
        {GX::kFormatBGRA8, 4.0},  {GX::kFormatBGR8, 4.0},   {GX::kFormatR32F, 4.0},  {GX::kFormatD24S8, 4.0},
        {GX::kFormatC24S8, 4.0},  {GX::kFormatDF24, 4.0},   {GX::kFormatRAWZ, 4.0},  {GX::kFormatRGBA16F, 0.0},
        {GX::kFormatNULL, 0.0},   {-1, 0.0},                {99, 0.0},
    };
    for (const auto& [nFormat, fBytes] : cases) {
        SCOPED_TRACE(nFormat);
        EXPECT_EQ(GX::RenderTargetBytesPerPixel(nFormat), fBytes);
    }
}

TEST(gxDeviceStats, RenderTargetListing)
{
    TEST::RecordingRenderDevice device;
    AddTarget(device, "shadow", 1024, 1024, GX::kFormatDXT1);
    const int32_t nGone = AddTarget(device, "gone", 8, 8, GX::kFormatBGRA8);
    AddTarget(device, "sized later", 0, 0, GX::kFormatBGRA8);
    AddTarget(device, "scene", 512, 512, GX::kFormatBGRA8);
    // The release must come before the vertex buffer is made, so that the buffer lands between the
    // targets and the listing has to skip it by type.
    device.ReleaseResource(nGone);
    device.CreateVertexBuffer(64, 0);  // not a target: takes the released handle
    char buffer[512];
    {
        GX::StatsText text(buffer, sizeof(buffer));
        GX::WriteRenderTargetList(text, device.Table(), device);
        EXPECT_EQ(text.Length(), 0u) << "gx.PrintRT 0 lists nothing";
    }
    // Stays on until the test ends, so it covers the cut listing further down as well.
    PrintRT print(1);
    GX::StatsText text(buffer, sizeof(buffer));
    GX::WriteRenderTargetList(text, device.Table(), device);
    // Targets come in handle order. The one without a size is counted but shows only its name.
    // 1024 x 1024 x 0.5 is 524288 bytes, 0.5 mb, and 512 x 512 x 4 is 1048576 bytes, 1.0 mb.
    EXPECT_EQ(std::string(buffer, text.Length()),
              "Render targets:  3\n"
              "    shadow, 1024 x 1024, DXT1, 0.5 mb\n"
              "    sized later\n"
              "    scene, 512 x 512, BGRA8, 1.0 mb\n"
              "total size: 1.5 mb\n");

    // A small buffer takes what fits and reports itself full.
    GX::StatsText cut(buffer, 30);
    GX::WriteRenderTargetList(cut, device.Table(), device);
    // The heading line takes 19 characters and the indented name 10; with the terminator that
    // makes exactly 30.
    EXPECT_EQ(cut.Length(), 30u);
    EXPECT_STREQ(buffer, "Render targets:  3\n    shadow");
}

TEST(gxDeviceStats, ReportThroughTheDevice)
{
    TEST::RecordingRenderDevice device;
    char buffer[64];
    // No accumulated frames: 0 ms per frame, not a division by zero.
    uint32_t uLength = device.Report(2.0f, 0, 0, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, uLength), "0.00 fps 0.00 ms\n");
    // Four accumulated frames over the 2 seconds passed to the report give 2 fps and 500 ms each.
    for (int i = 0; i < 4; ++i)
        device.AccumulateFrameStats();
    uLength = device.Report(2.0f, 0, 0, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, uLength), "2.00 fps 500.00 ms\n");
    // The totals were zeroed by the report.
    uLength = device.Report(2.0f, 0, 0, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, uLength), "0.00 fps 0.00 ms\n");
    EXPECT_EQ(device.Report(2.0f, 0, 0, nullptr, 0), 0u);
}

}  // namespace
