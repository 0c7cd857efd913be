// Tests of the interface layer's animation: interpolation evaluation, sprite-frame selection and frame rectangles.
#include "Gx/UI/gxUILInterpolation.h"

#include <gtest/gtest.h>

namespace {

// The end value carries eight fraction bits: 1000 units times 256 is 256000. The half, three
// quarters, quarter and tenth used below are whole numbers, so exact comparison works.
constexpr int32_t kEnd = 1000 * 256;

// A start time of 1000 rather than 0 means that an evaluation which forgot to subtract it would
// give a wrong fraction.
GX::UILInterpolation Linear(int32_t nDuration, int32_t nFlags)
{
    GX::UILInterpolation rec;
    rec.type = GX::kIntAlpha;
    rec.start[0] = 0;
    rec.end[0] = kEnd;
    rec.startTime = 1000;
    rec.duration = nDuration;
    rec.flags = nFlags;
    return rec;
}

TEST(gxUILInterpolation, EvaluationOverTime)
{
    struct Case {
        const char* m_szName;
        int32_t m_nDuration, m_nFlags, m_nElapsed;
        int32_t m_nExpected;
    };
    const int32_t kNineHours = 9 * 3600 * 1000;
    // The flags change how elapsed time becomes a fraction: looping takes 2500 modulo 1000,
    // inverse at 250 gives 1 - 0.25, and ping-pong at 750 is half way back. With no duration the
    // value is where the run would have ended: the end value, or the start value for ping-pong.
    const Case cases[] = {
        {"before the start", 1000, 0, -5, 0},
        {"at the start", 1000, 0, 0, 0},
        {"half way", 1000, 0, 500, kEnd / 2},
        {"at the end", 1000, 0, 1000, kEnd},
        {"after the end", 1000, 0, 4000, kEnd},
        {"looping at 2.5 durations", 1000, GX::kIntfLooping, 2500, kEnd / 2},
        {"inverse at a quarter", 1000, GX::kIntfInverse, 250, kEnd * 3 / 4},
        {"ping-pong at three quarters", 1000, GX::kIntfPingPong, 750, kEnd / 2},
        {"ping-pong after the end", 1000, GX::kIntfPingPong, 1500, 0},
        {"back to start after the end", 1000, GX::kIntfBackToStart, 1001, 0},
        {"zero duration", 0, 0, 10, kEnd},
        {"zero duration, ping-pong", 0, GX::kIntfPingPong, 1, 0},
        // duration x 256 is beyond 32 bits here.
        {"nine hours at the midpoint", kNineHours, 0, kNineHours / 2, kEnd / 2},
        {"nine hours at a tenth", kNineHours, 0, kNineHours / 10, kEnd / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        GX::UILInterpolation rec = Linear(c.m_nDuration, c.m_nFlags);
        // Game time stays 0 here, so a record evaluated on the wrong clock fails the freeze check
        // even where the expected value is 0.
        GX::UILEvalInterpolation(rec, 1000 + c.m_nElapsed, 0);
        EXPECT_EQ(rec.current[0], c.m_nExpected);
        EXPECT_EQ(rec.freeze, 1000 + c.m_nElapsed);
    }
}

// The value tells which clock was read: game time 1500 is 500 past the start and gives a half,
// whereas 99999 would give the full end value. A frozen record uses its stored 1250 instead and
// must leave it unchanged.
TEST(gxUILInterpolation, TheClockFollowsTheFlags)
{
    GX::UILInterpolation game = Linear(1000, GX::kIntfGameTime);
    GX::UILEvalInterpolation(game, 99999, 1500);
    EXPECT_EQ(game.current[0], kEnd / 2);
    GX::UILInterpolation frozen = Linear(1000, GX::kIntfFrozen);
    frozen.freeze = 1250;
    GX::UILEvalInterpolation(frozen, 99999, 99999);
    EXPECT_EQ(frozen.current[0], kEnd / 4);
    EXPECT_EQ(frozen.freeze, 1250);
}

TEST(gxUILInterpolation, SpriteFrames)
{
    struct Case {
        const char* m_szName;
        GX::UILAnimParams m_Anim;
        int32_t m_nGameMs;
        int32_t m_nFrame;
    };
    auto sheet = [](int16_t nLoops) {
        GX::UILAnimParams a;
        a.columns = 4, a.rows = 2, a.loops = nLoops, a.startTime = 0;
        return a;
    };
    GX::UILAnimParams fast = sheet(0);
    fast.intervalFrames = 10, fast.intervalDuration = 500;
    GX::UILAnimParams reverse = sheet(0);
    reverse.flags = GX::kAnimReverse;
    GX::UILAnimParams noColumns = sheet(0);
    noColumns.columns = 0;
    GX::UILAnimParams noRows = sheet(0);
    noRows.rows = 0;
    GX::UILAnimParams noInterval = sheet(0);
    noInterval.intervalDuration = 0;
    GX::UILAnimParams noFrames = sheet(0);
    noFrames.activeFramesTotal = 0;
    // The numbers fit 24 frames per 1000 ms, counted from frame 1 on a sheet of 8. At 291 ms 6
    // steps have passed, giving frame 7; at 292 ms a seventh wraps it to 0. Reverse at 334 ms has
    // made 8 steps to position 9, place 1 of the odd second cycle, so it shows 7 - 1 = 6. A usable
    // sheet would show 5 at 500 ms, so the zeros of the last four cases are no accident.
    const Case cases[] = {
        {"at the start time", sheet(0), 0, 1},
        {"just before the wrap", sheet(0), 291, 7},
        {"from 292 ms", sheet(0), 292, 0},
        {"one loop ends on the last frame", sheet(1), 292, 7},
        {"and stays there", sheet(1), 60000, 7},
        {"10 frames per 500 ms", fast, 100, 3},
        {"reverse runs the odd cycles backwards", reverse, 292 + 42, 6},
        {"no columns", noColumns, 500, 0},
        {"no rows", noRows, 500, 0},
        {"no interval", noInterval, 500, 0},
        {"no frames", noFrames, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        GX::UILAnimParams anim = c.m_Anim;
        GX::UILUpdateAnimFrame(anim, c.m_nGameMs, 0);
        EXPECT_EQ(anim.currentFrame, c.m_nFrame);
    }
}

TEST(gxUILInterpolation, OnlyAnActiveFrameChangeAsksForARebuild)
{
    GX::UILAnimParams anim;
    anim.columns = 4, anim.rows = 2, anim.startTime = 0;
    std::vector<GX::UILAnimParams> anims{anim};
    EXPECT_FALSE(GX::UILUpdateAnimFrames(anims, 0, 0));
    anims[0].activeFrame = 2;
    EXPECT_FALSE(GX::UILUpdateAnimFrames(anims, 10, 0));  // still frame 1
    // The first step falls at 42 ms, when frame 1 becomes frame 2, the active frame set above.
    EXPECT_TRUE(GX::UILUpdateAnimFrames(anims, 42, 0));
}

TEST(gxUILInterpolation, FrameRectangles)
{
    // A 256 x 128 image in 4 x 2 cells has cells of 64 x 64, and frame 5 is column 1 of row 1. An
    // empty source box stands for the whole image; otherwise the box itself is divided, so 64 x 32
    // gives 16 x 16 cells offset by its left edge of 8.
    GX::UILAnimParams anim;
    anim.columns = 4, anim.rows = 2;
    EXPECT_EQ(GX::UILFrameRect(TAV::Box(), 256, 128, anim, 5), TAV::Box(TAV::Point(64, 64), TAV::Point(128, 128)));
    const TAV::Box source(TAV::Point(8, 0), TAV::Point(72, 32));
    EXPECT_EQ(GX::UILFrameRect(source, 256, 128, anim, 1), TAV::Box(TAV::Point(24, 0), TAV::Point(40, 16)));
    anim.columns = 0, anim.rows = 0;  // counted as one cell
    EXPECT_EQ(GX::UILFrameRect(TAV::Box(), 256, 128, anim, 0), TAV::Box(TAV::Point(0, 0), TAV::Point(256, 128)));
}

}  // namespace
