// Float values and bit patterns the grid tests compare results by.
#pragma once
#include <bit>
#include <cstdint>
#include <limits>

namespace TEST {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares floats bit for bit, so NaNs and signed zeros count.
inline uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

}  // namespace TEST
