// Tests of percentage colours turned into shader floats.
#include "Gx/Post/gxColorPercent.h"

#include <gtest/gtest.h>

namespace {

TEST(gxColorPercent, EachByteTimesOneHundredth)
{
    const struct {
        uint32_t uColor;
        float r, g, b;
    } cases[] = {
        {0x646464, 1.0f, 1.0f, 1.0f},        // exactly 1
        {0x0000FF, 0.0f, 0.0f, 255.0f * 0.01f},
        {0xAB0000FF, 0.0f, 0.0f, 255.0f * 0.01f},  // the top byte is ignored
        {0x320000, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uColor);
        float out[3] = {-1, -1, -1};
        GX::UnpackColorPercent(out, c.uColor);
        EXPECT_EQ(out[0], c.r);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.b);
    }
}

}  // namespace
