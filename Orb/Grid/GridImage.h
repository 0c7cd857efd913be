// Image import into grids: a file decoded by the engine's image decoder, one Float32 grid per channel.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Grid/GridFile.h"

namespace ORB {

// Decodes a square PNG, JPEG, BMP, GIF, PSD, TGA, PIC or HDR image (TAV::DecodeImage) of 1, 3
// or 4 channels into that many new Float32 grids of its side (grids[k] for channel k; the rest
// stay empty): pixel p, row-major from the top-left, gives cell p, channel byte b the value
// b * 100. "Invalid Format" for a file that does not decode (or claims more pixels than it
// holds), a non-square or two-channel image or a side above kGridMaxSide; "Allocation Error"
// when the pixels or the grids cannot be had. The grids are set only on success.
const char* ImageToGrids(const std::vector<uint8_t>& file, GridHolder (&grids)[4], int& nChannels, int& nSide);

}  // namespace ORB
