// The "LZSS" page codec: a bit-packed LZ77 with flag bits, whose window and match lengths come from one parameter byte.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace TAV {

// The parameter byte P holds the window bits in its high nibble (10 to 12) and the length bits in
// its low nibble (1 to 5): distances run from 1 to 2^W - 1, match lengths from 2 to 2^L + 1.
constexpr uint8_t LZSS_DEFAULT_PARAM = 0xC4;

bool IsLZSSParamSupported(uint8_t uParam);

// Bytes an encoded page of uPageSize bytes may need in the worst case.
constexpr uint64_t LZSSBufferSize(uint32_t uPageSize) { return uint64_t(uPageSize) * 9 / 8 + 2; }

// The most bytes uStored encoded bytes can decode to with parameter P (supported): a match token
// of 1 + W + L bits gives at most 2^L + 1 bytes, a literal of 9 bits one.
constexpr uint64_t LZSSMaxDecodedSize(uint8_t uParam, uint32_t uStored)
{
    const uint32_t uW = uParam >> 4, uL = uParam & 15;
    return (uint64_t(uStored) * 8 / (1 + uW + uL) + 1) * ((1u << uL) + 1);
}

// Encodes uSrcLen bytes into pDst, whose capacity is uDstLen on entry; on success uDstLen is the
// encoded length. Fails (false) when the output does not fit or P is unsupported. Every call keeps
// its state on its own, so any number of threads may encode at once; the output is the same for
// every caller.
bool LZSSEncode(uint8_t uParam, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// Decodes uSrcLen bytes into pDst of capacity uDstLen; on success uDstLen is the decoded length.
// Fails (false) for an unsupported P and for damaged data: a token cut off by the end of the
// input, a distance of 0 or one that reaches before the start of the output, or more output than
// the capacity. Nothing is ever read or written outside the two buffers.
bool LZSSDecode(uint8_t uParam, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// A new, empty "LZSS" stream in pInner (whatever it held is replaced): 32 KB pages, parameter
// 0xC4. On success out holds the block with one reference; on failure out is empty.
const char* CreateLZSSBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner);
// Opens the "LZSS" stream in pInner.
const char* OpenLZSSBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner);

}  // namespace TAV
