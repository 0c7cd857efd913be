// The "LZIS" page codec: LZ77 with hash rings and lazy matching, then canonical Huffman codes sent with each page.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace TAV {

// Match-finder settings: each hash bucket keeps the last 2^uChainBits positions; a search stops
// early once a match of uGoodLen bytes is found; matches of at most uLazyLimit bytes are held back
// for one position to see whether the next one starts a longer match.
struct LZISParams {
    uint32_t uChainBits;
    uint32_t uGoodLen;
    uint32_t uLazyLimit;
};

constexpr uint8_t LZIS_DEFAULT_METHOD = 2;

// The settings of method 1, 2 or 3; null for any other method.
const LZISParams* GetLZISParams(uint8_t uMethod);

// Bytes an encoded page of uPageSize bytes may need in the worst case.
constexpr uint64_t LZISBufferSize(uint32_t uPageSize) { return uint64_t(uPageSize) * 4 / 3 + 218; }

// The most bytes uStored encoded bytes can decode to: a match gives at most 258 bytes for a
// length code and a distance code of one bit each.
constexpr uint64_t LZISMaxDecodedSize(uint32_t uStored) { return uint64_t(uStored) * 1032 + 258; }

// Encodes uSrcLen bytes into pDst, whose capacity is uDstLen on entry; on success uDstLen is the
// encoded length (0 for an empty input). Fails (false) for settings outside 1 <= uChainBits <= 8
// and uGoodLen >= uLazyLimit, a capacity of 5 bytes or less, or output that does not fit.
bool LZISEncode(const LZISParams& Params, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// Decodes uSrcLen bytes into pDst of capacity uDstLen; on success uDstLen is the decoded length.
// Fails (false) on any damage: code tables that are not prefix codes, a symbol without a code,
// a distance before the start of the output, output beyond the capacity, an input that ends
// before the end symbol or continues after it. Nothing is read or written outside the buffers.
bool LZISDecode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen);

// A new, empty "LZIS" stream in pInner (whatever it held is replaced): 32 KB pages, method 2.
// On success out holds the block with one reference; on failure out is empty.
const char* CreateLZISBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner);
// Opens the "LZIS" stream in pInner; a method other than 1 to 3 is "Invalid Format".
const char* OpenLZISBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner);

}  // namespace TAV
