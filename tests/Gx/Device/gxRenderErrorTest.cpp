// Tests of the render-error text: written only for failures, the render-target message, and the cut at its size.
#include "Gx/Device/gxRenderError.h"

#include <gtest/gtest.h>

#include "Gx/Device/gxTextureFormat.h"

namespace {

// Checks the single error text that the setters write and GetRenderErrorText reads back. A nonzero
// status, positive or negative, replaces the text with the formatted message and a newline, while
// status 0 leaves the earlier text standing. The text outlives a test, so each one sets its own
// before reading.
TEST(gxRenderError, WrittenOnlyForAFailureStatus)
{
    GX::SetRenderError(1, "first %d", 1);
    EXPECT_EQ(GX::GetRenderErrorText(), "first 1\n");
    GX::SetRenderError(0, "success %d", 2);
    EXPECT_EQ(GX::GetRenderErrorText(), "first 1\n");
    GX::SetRenderError(-2147024882, "second");
    EXPECT_EQ(GX::GetRenderErrorText(), "second\n");
}

TEST(gxRenderError, RenderTargetMessage)
{
    GX::SetRenderTargetError(5, true, "ShadowMap", 2048, 1024, GX::kFormatD24S8);
    EXPECT_EQ(GX::GetRenderErrorText(), "failed to allocate depth render target 'ShadowMap':\n\t2048 x 1024 x D24S8\n\n");
    GX::SetRenderTargetError(5, false, "scene", 640, 480, GX::kFormatDXT1);
    EXPECT_EQ(GX::GetRenderErrorText(), "failed to allocate color render target 'scene':\n\t640 x 480 x unknown\n\n");

    // "unknown" is not reserved for bad numbers: R16F is a defined format without a name here,
    // like DXT1 above.
    const std::pair<int32_t, const char*> names[] = {
        {GX::kFormatBGRA8, "BGRA8"}, {GX::kFormatBGR8, "BGR8"}, {GX::kFormatB5G6R5, "B5G6R5"},
        {GX::kFormatR32F, "R32F"},   {GX::kFormatD16, "D16"},   {GX::kFormatD24S8, "D24S8"},
        {GX::kFormatR8, "R8"},       {GX::kFormatR16F, "unknown"}, {-1, "unknown"},
    };
    for (const auto& [nFormat, szName] : names) {
        SCOPED_TRACE(nFormat);
        EXPECT_STREQ(GX::GetRenderTargetErrorFormatName(nFormat), szName);
    }
}

TEST(gxRenderError, LongTextIsCutToItsBuffer)
{
    const std::string sLong(3 * GX::kRenderErrorSize, 'x');
    GX::SetRenderError(1, "%s", sLong.c_str());
    // The terminator takes the last byte, and the newline that normally ends a message is lost in
    // the cut.
    EXPECT_EQ(GX::GetRenderErrorText(), std::string(GX::kRenderErrorSize - 1, 'x'));
}

}  // namespace
