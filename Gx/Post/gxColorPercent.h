// Colours whose channels are percentages, as object tints store them, turned into shader floats.
#pragma once

#include <cstdint>

namespace GX {

// uColor is 0x00RRGGBB with each byte a percentage: out = (R, G, B) × 0.01 (float products);
// the top byte is ignored.
void UnpackColorPercent(float (&out)[3], uint32_t uColor);

}  // namespace GX
