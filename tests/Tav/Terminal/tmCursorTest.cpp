// Tests of the cursor requests: the application cursor, hiding and relative mouse mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Tav/Terminal/tmCursor.h"
#include "Tav/Terminal/tmInput.h"

namespace {

using namespace TAV::Terminal;

// The image is 8 by 8 at 32 bits per pixel, so the 64 words hold one pixel each.
Cursor* MakeCursor()
{
    std::vector<uint32_t> pixels(8 * 8, 0xFF00FF00);
    return CreateCursor(1, 1, 8, 8, 32, pixels.data());
}

TEST(tmCursor, RequestsFollowTheApplicationCursorHidingAndRelativeMode)
{
    // Drops a request left over from before, so the next take can only report the arrow.
    TakeCursorRequest();
    Cursor* pArrow = MakeCursor();
    ASSERT_NE(pArrow, nullptr);
    SetApplicationCursor(pArrow);
    EXPECT_EQ(TakeCursorRequest(), pArrow);
    // Setting the cursor already in use makes no new request, hence the null.
    SetApplicationCursor(pArrow);
    EXPECT_EQ(TakeCursorRequest(), nullptr);

    HideCursor();
    // Hiding is asked for with a cursor of its own, kept here to recognise it again below.
    Cursor* pInvisible = TakeCursorRequest();
    EXPECT_NE(pInvisible, nullptr);
    EXPECT_NE(pInvisible, pArrow);
    ShowCursor();
    EXPECT_EQ(TakeCursorRequest(), pArrow);

    SetMouseRelative(true);
    EXPECT_EQ(TakeCursorRequest(), pInvisible);
    // Hidden while relative: nothing changes, and leaving relative mode keeps it invisible.
    HideCursor();
    EXPECT_EQ(TakeCursorRequest(), nullptr);
    SetMouseRelative(false);
    EXPECT_EQ(TakeCursorRequest(), nullptr);
    ShowCursor();
    EXPECT_EQ(TakeCursorRequest(), pArrow);
}

TEST(tmCursor, BadImagesGiveNoCursor)
{
    uint32_t pixel = 0;
    // A side of zero, 8 bits per pixel and null pixels are each refused.
    EXPECT_EQ(CreateCursor(0, 0, 0, 4, 16, &pixel), nullptr);
    EXPECT_EQ(CreateCursor(0, 0, 4, 4, 8, &pixel), nullptr);
    EXPECT_EQ(CreateCursor(0, 0, 4, 4, 16, nullptr), nullptr);
}

}  // namespace
