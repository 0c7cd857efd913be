// Baseline JPEG encoding of 32-bit images in storage blocks.
#pragma once
#include <cstdint>

#include "Tav/FS/fsBlock.h"

namespace TAV {

// Encodes an image of nWidth x nHeight pixels read row by row from pSource (row r at r * nPitch
// bytes; each pixel 4 bytes B, G, R, A, alpha ignored) as a baseline JPEG of the given quality
// (1 to 100, clamped) and appends it to pDest. 0 on success; non-zero, with pDest holding what was
// written, when a size is not positive, the pitch is shorter than a row, the source is shorter
// than the image, or reading, writing or the encoder fails.
int EncodeJpeg(IBlock* pSource, IBlock* pDest, int32_t nWidth, int32_t nHeight, int32_t nQuality, int32_t nPitch);

}  // namespace TAV
