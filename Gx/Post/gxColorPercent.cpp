// Percentage colour channels to floats.
#include "Gx/Post/gxColorPercent.h"

namespace GX {

void UnpackColorPercent(float (&out)[3], uint32_t uColor)
{
    out[0] = float((uColor >> 16) & 0xFF) * 0.01f;
    out[1] = float((uColor >> 8) & 0xFF) * 0.01f;
    out[2] = float(uColor & 0xFF) * 0.01f;
}

}  // namespace GX
