// The interface layer's animation: evaluation of one interpolation record, the sprite-frame update of animation parameters and the source rectangle of a sprite frame.
#include "Gx/UI/gxUILInterpolation.h"

#include <algorithm>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEasing.h"

namespace GX {

// Turns clock times into what the interface shows at that moment: the four blended values of an
// interpolation record, or the sprite cell of an animation. The two halves are independent. An
// interpolation is recomputed from its start time and leaves its result in the record, while an
// animation also depends on the currentFrame stored by the update before. The updates tell the
// caller whether vertices need rebuilding, and UILFrameRect maps a frame number to its rectangle
// in the sheet.
void UILEvalInterpolation(UILInterpolation& rec, int32_t nRealMs, int32_t nGameMs)
{
    int32_t nNow = nRealMs;
    if (rec.flags & kIntfFrozen)
        nNow = rec.freeze;
    else if (rec.flags & kIntfGameTime)
        nNow = nGameMs;
    // Storing the time used lets a record that is frozen later hold the values of its last
    // evaluation.
    rec.freeze = nNow;
    const int64_t d = rec.duration;
    int64_t t = int64_t(nNow) - rec.startTime;
    if ((rec.flags & kIntfLooping) && d > 0)
        t %= d;
    if (rec.flags & kIntfInverse)
        t = d - t;
    const int32_t* pFrom = rec.end;
    if (d != 0 && t < d) {
        if (t <= 0) {
            pFrom = rec.start;
        } else {
            if (rec.flags & kIntfPingPong) {
                // The first half runs to the end values and the second half back: with d = 1000, t
                // = 700 doubles to 1400 and folds to 600.
                t *= 2;
                if (t > d)
                    t = 2 * d - t;
            }
            // 1/256 steps while duration x 256 fits 32 bits; longer durations take the largest
            // step that still fits, so CalcEasing's arguments never overflow.
            const int64_t nScale = std::min<int64_t>(256, INT32_MAX / d);
            const int64_t nSpan = d * nScale;
            const int64_t e = TAV::CalcEasing(uint32_t(rec.easing), int32_t(nSpan), int32_t(t * nScale));
            // The product needs 64 bits; e equal to nSpan gives exactly the end value.
            for (int i = 0; i < 4; ++i)
                rec.current[i] = int32_t(rec.start[i] + (int64_t(rec.end[i]) - rec.start[i]) * e / nSpan);
            return;
        }
    } else if (t > d && (rec.flags & (kIntfPingPong | kIntfBackToStart))) {
        pFrom = rec.start;
    }
    std::copy(pFrom, pFrom + 4, rec.current);
}

bool UILUpdateAnimFrame(UILAnimParams& anim, int32_t nGameMs, int32_t nRealMs)
{
    const int32_t nTotal = anim.activeFramesTotal != -1 ? anim.activeFramesTotal : int32_t(anim.columns) * anim.rows;
    int32_t nFrame = 0;
    if (anim.columns < 1 || anim.rows < 1 || anim.intervalDuration < 1 || nTotal < 1) {
        // Nothing to divide by: the first frame, reported when the record is first seen.
        if (anim.currentFrame != 0)
            g_LogGX.Printf("UIL: animation refused (columns %d, rows %d, interval %d ms, frames %d)", anim.columns,
                           anim.rows, anim.intervalDuration, nTotal);
    } else {
        const bool bReal = (anim.flags & kAnimRealtime) || nGameMs < anim.startTime;
        const uint32_t uElapsed = uint32_t(bReal ? nRealMs : nGameMs) - uint32_t(anim.startTime);
        // With startFrame 0 and 25 frames per 1000 ms, 500 ms give 12; of 8 frames that is frame 4
        // in cycle 1, which kAnimReverse mirrors to 3.
        const uint32_t uF = uint32_t(uint64_t(uint32_t(int32_t(anim.intervalFrames))) * uElapsed /
                                     uint32_t(anim.intervalDuration)) +
                            uint32_t(int32_t(anim.startFrame));
        const uint32_t uN = uint32_t(nTotal);
        nFrame = int32_t(uF % uN);
        const uint32_t uCycle = uF / uN;
        // Moves one step per update so that a slow update skips nothing: at frame 2, with the
        // clock already at 5, frame 3 comes next.
        if ((anim.flags & kAnimSequential) && nFrame != anim.currentFrame)
            nFrame = int32_t((int64_t(anim.currentFrame) + 1) % nTotal);
        // Zero loops run without end. With kAnimReverse an even count finishes on a backward
        // cycle, so it rests on frame 0.
        if (anim.loops != 0 && int64_t(uCycle) >= anim.loops)
            nFrame = ((anim.flags & kAnimReverse) && anim.loops % 2 == 0) ? 0 : nTotal - 1;
        else if ((anim.flags & kAnimReverse) && (uCycle & 1))
            nFrame = nTotal - nFrame - 1;
    }
    if (nFrame == anim.currentFrame)
        return false;
    anim.currentFrame = int16_t(nFrame);
    return anim.activeFrame != -1;
}

bool UILUpdateAnimFrames(std::vector<UILAnimParams>& anims, int32_t nGameMs, int32_t nRealMs)
{
    bool bRebuild = false;
    for (UILAnimParams& anim : anims)
        bRebuild |= UILUpdateAnimFrame(anim, nGameMs, nRealMs);
    return bRebuild;
}

TAV::Box UILFrameRect(const TAV::Box& source, int32_t nWidth, int32_t nHeight, const UILAnimParams& anim,
                      int32_t nFrame)
{
    TAV::Box box(TAV::Point(0, 0), TAV::Point(nWidth, nHeight));
    if (source.max.x >= source.min.x && source.max.y >= source.min.y && !source.IsEmpty())
        box = source;
    const int32_t nColumns = std::max<int32_t>(1, anim.columns), nRows = std::max<int32_t>(1, anim.rows);
    // Division drops leftover pixels. A 256 x 128 sheet of 4 x 2 cells puts frame 5 at (64, 64).
    const int32_t w = (box.max.x - box.min.x) / nColumns, h = (box.max.y - box.min.y) / nRows;
    const int32_t f = std::max(0, nFrame);
    const int32_t x = box.min.x + w * (f % nColumns), y = box.min.y + h * (f / nColumns);
    return TAV::Box(TAV::Point(x, y, box.min.z), TAV::Point(x + w, y + h, box.max.z));
}

}  // namespace GX
