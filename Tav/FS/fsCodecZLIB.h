// The "ZLIB" page codec: each page is one complete zlib stream made and read by the zlib library.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace TAV {

// Bytes an encoded page of uPageSize bytes may need in the worst case.
constexpr uint64_t ZlibBufferSize(uint32_t uPageSize)
{
    return 2 * (uint64_t(uPageSize) + uPageSize / 4096 + uPageSize / 16384) + 22;
}

// The most bytes uStored bytes of a stream can decode to: a deflate match gives at most 258 bytes
// for a length code and a distance code of one bit each.
constexpr uint64_t ZlibMaxDecodedSize(uint32_t uStored) { return uint64_t(uStored) * 1032 + 258; }

// One-shot compression at nLevel (-1 is zlib's default, 0 to 9 as in zlib) into pDst of capacity
// uDstLen; on success uDstLen is the stream's length. False on any zlib error.
bool ZlibEncode(int32_t nLevel, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// One-shot decompression into pDst of capacity uDstLen; on success uDstLen is the number of bytes
// produced. False on damaged data, a stream that needs a preset dictionary, or one that does not
// fit the capacity.
bool ZlibDecode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// A new, empty "ZLIB" stream in pInner (whatever it held is replaced) with pages of uPageSize
// bytes compressed at nLevel. On success out holds the block with one reference; on failure out
// is empty and the error is returned.
const char* CreateZlibBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner, uint32_t uPageSize, int32_t nLevel);
// Opens the "ZLIB" stream in pInner; pages changed later are compressed at zlib's default level.
const char* OpenZlibBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner);

}  // namespace TAV
