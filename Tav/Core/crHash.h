// The engine's 32-bit text and byte hash (xxHash, seed 0x12345678).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TAV {

constexpr uint32_t kHashSeed = 0x12345678;

uint32_t HashXX32(const void* p, size_t uBytes, uint32_t uSeed = kHashSeed);
inline uint32_t HashXX32(const char* sz)
{
    return HashXX32(sz, strlen(sz));
}

}  // namespace TAV
