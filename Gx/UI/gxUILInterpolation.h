// The interface layer's animation: evaluation of one interpolation record, the sprite-frame update of animation parameters and the source rectangle of a sprite frame.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/UI/gxUILTypes.h"

namespace GX {

// Evaluates the record at the real time nRealMs or, with kIntfGameTime, the game time nGameMs
// (a frozen record at its freeze time) into its current values; the time used is written to the
// freeze field. Durations too long for 1/256 steps in 32 bits are eased at a coarser step.
void UILEvalInterpolation(UILInterpolation& rec, int32_t nRealMs, int32_t nGameMs);

// Moves the animation to its frame at these times. Parameters without a frame to show (columns,
// rows, interval duration or frame total below 1) are refused with one report and show the
// first frame. True when the frame changed and the animation has an active frame, which needs
// a rebuild of the vertices.
bool UILUpdateAnimFrame(UILAnimParams& anim, int32_t nGameMs, int32_t nRealMs);
// The same over every record; true when any needs a rebuild.
bool UILUpdateAnimFrames(std::vector<UILAnimParams>& anims, int32_t nGameMs, int32_t nRealMs);

// The rectangle of sprite frame nFrame: the source box when it is valid and not empty, else the
// whole image (nWidth x nHeight), cut into columns x rows cells numbered row by row. Columns and
// rows below 1 count as 1.
TAV::Box UILFrameRect(const TAV::Box& source, int32_t nWidth, int32_t nHeight, const UILAnimParams& anim,
                      int32_t nFrame);

}  // namespace GX
