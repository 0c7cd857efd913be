// Uncompressed Targa (TGA) images written into storage blocks: grid and passability exports and screenshots.
#pragma once
#include <cstdint>

#include "Tav/FS/fsBlock.h"

namespace ORB {

// Size of the header that starts every file written here.
constexpr uint32_t kTgaHeaderSize = 18;

// Writes an uncompressed Targa of the source image into pOut in one write. The source is given
// top row first: row r starts r * nStride bytes after pPixels and holds nWidth pixels of
// nBitsPerPixel / 8 bytes (8, 24 or 32; true colour already in blue, green, red, alpha order).
// A pixel is stored as its first 1, 3 or 4 bytes: 32-bit sources keep their fourth byte only
// with bKeepAlpha, which is refused for other depths. Rows are stored bottom-up (origin at the
// lower left), grey (type 3) for one byte, true colour (type 2) otherwise; descriptor 0.
// pOut is the caller's reference handed over: it is released on every path. Null or an error
// category: "Invalid Parameter" for no block, a depth not 8/24/32, keep alpha below 32 bits,
// a width or height outside 0..65535, a stride shorter than a source row, no pixels for a
// non-empty image or a file larger than a block can hold; else the block's write error.
const char* EncodeTga(int nBitsPerPixel, bool bKeepAlpha, TAV::RefPtr<TAV::IBlock> pOut, const void* pPixels,
    int32_t nWidth, int32_t nHeight, int32_t nStride);

// Streams a 32-bit Targa of nWidth x nHeight pixels (rows of exactly 4 * nWidth bytes, top row
// first) into pBlock, which is first cut to 0; the rows go out bottom-up. The caller keeps its
// reference. Null or an error category: "Invalid Parameter" as for EncodeTga, else the first
// error of the truncation or a write, the block then holding what was written.
const char* SaveTga(const void* pPixels, const TAV::RefPtr<TAV::IBlock>& pBlock, int32_t nWidth, int32_t nHeight);

}  // namespace ORB
