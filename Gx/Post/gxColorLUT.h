// The colour look-up volume's content: a per-channel power curve from the scene's gamma register, or the image gx.ColorLUTImage names.
#pragma once

#include <cstdint>

namespace GX {

// Once per drawn frame with register 2 of the frame block: the named image when gx.ColorLUTImage
// is set, else the curve (written only when the register changed, or after the image was
// cleared).
void UpdateColorLUT(const float e[4]);
// Loads the image into the volume when its name or gx.ColorLUTImage's change count differ from
// the last load. An image narrower than 256 texels, lower than 16 rows or in a format without a
// conversion is refused with one report and leaves the volume as it was. True when it loaded.
bool LoadColorLUTImage(const char* szName);
// Slice z of the curve table: 16 rows of 16 texels, bytes blue, green, red, alpha.
void ComputeColorLUTSlice(const float e[4], int32_t z, uint8_t (&out)[1024]);
// Forgets the curve and the image loaded last (tests, device start).
void ResetColorLUTMemo();

}  // namespace GX
