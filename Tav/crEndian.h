// Byte-order reversal of 16-, 32- and 64-bit values.
#pragma once

#include <cstdint>

namespace TAV {

inline uint16_t SwapBytes16(uint16_t v)
{
    return uint16_t(v << 8 | v >> 8);
}
inline uint32_t SwapBytes32(uint32_t v)
{
    return __builtin_bswap32(v);
}
inline uint64_t SwapBytes64(uint64_t v)
{
    return __builtin_bswap64(v);
}

} // namespace TAV
