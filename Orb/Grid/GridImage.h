// Image import into grids: the formats the game imports, decoded by stb_image, one Float32 grid per channel.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Grid/GridFile.h"

namespace ORB {

// True for the image formats the game imports: PNG (by its signature) and Targa (by a header
// no other format stb_image knows begins with). Only these reach the decoder, whose decoders of
// other formats fault on crafted files (a JPEG Huffman table of more than 256 codes is written
// past its end).
bool IsImportedImageFormat(const std::vector<uint8_t>& file);

// Decodes a square image of 1, 3 or 4 channels into that many new Float32 grids of its side
// (grids[k] for channel k; the rest stay empty): pixel p, row-major from the top-left, gives
// cell p, channel byte b the value b * 100. "Invalid Format" for another format, a file that
// does not decode, a non-square or two-channel image or a side above kGridMaxSide; "Allocation
// Error" when the grids cannot be had. The grids are set only on success.
const char* ImageToGrids(const std::vector<uint8_t>& file, GridHolder (&grids)[4], int& nChannels, int& nSide);

}  // namespace ORB
