// Byte-order reversal of 16-, 32- and 64-bit values (by width or by type) and unaligned little-endian loads and stores.
#pragma once

#include <cstdint>
#include <cstring>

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
// The reversal that fits the unsigned word U (16, 32 or 64 bits).
template <class U>
inline U SwapBytes(U v)
{
    if constexpr (sizeof(U) == 2)
        return SwapBytes16(v);
    else if constexpr (sizeof(U) == 4)
        return SwapBytes32(v);
    else
        return SwapBytes64(v);
}

// Unaligned loads and stores of the little-endian words that file formats and guard words use;
// the engine runs on little-endian machines only, so these are plain copies.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file formats are read as little-endian");
inline uint16_t LoadLE16(const void* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadLE32(const void* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void StoreLE16(void* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
inline void StoreLE32(void* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

}  // namespace TAV
